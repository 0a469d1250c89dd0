// The game side's reset between tests.
#include "game/server.h"

#include "core/state_snapshot.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/sv_ents.h"
#include "game/sv_user.h"
#include "game/world.h"

void SV_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        mod_known, mod_numknown, loadmodel, mod_loadname, mod_entitylength, ed_writing_class,
        ed_writing_field, ed_writing_save, pr_layout, pr_globals_111, pr_globals_112, pr_progs,
        pr_progs_size, pr_header, pr_statements, pr_statement_forms, pr_function_parm_kinds,
        pr_globaldefs, pr_fielddefs, pr_functions, pr_strings, pr_globals, pr_edict_size, pr_crc,
        max_temp_edicts, pr_string_table, pr_info_string_table, pr_call_stack, pr_call_depth,
        pr_locals_stack, pr_locals_used, pr_current_function, pr_current_statement, pr_arg_count,
        pr_trace_on, pr_builtin_table, pr_builtin_count, SV_Persistent, SV_State, Host_CurrentClient,
        SV_Player, SV_CurrentSkill, sv_kingofhill, SV_ObjectiveMask, sv_localmodels, sv_areanodes,
        sv_numareanodes, sv_currentmovetype, sv_player_move, sv_player_origin, sv_player_velocity,
        sv_player_angles, sv_player_onground, sv_wishdir, sv_wishspeed, sv_fatpvs, sv_fatbytes,
        sv_clientdata_calls, sv_clientdata_refresh);
    if (first_values.JustKept()) return;
    first_values.Restore();
}
