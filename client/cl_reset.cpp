// The client's reset between tests.
#include "client/client.h"

#include "client/chase.h"
#include "client/cl_effects.h"
#include "client/cl_parse.h"
#include "client/input.h"
#include "client/view.h"
#include "client/view_shift.h"
#include "core/state_snapshot.h"

// Puts the client's globals back to the values held in one snapshot, so that a test does not see
// what an earlier one left behind. The snapshot is a function-local static, so it is built on the
// first call and not again. That first call must therefore come before a test has changed
// anything, or the changed values become the ones later calls return to.
void CL_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        cls, cl, in_mlook_state, in_mouse, in_joystick, joyadvanced, joyname, cl_rollspeed,
        cl_rollangle, v_forward, v_right, v_up, cl_intro_demo, cl_entities, cl_static_entities,
        cl_temp_entities, cl_effect_entities, cl_visible_entities, cl_num_visible_entities,
        cl_dynamic_lights, cl_lightstyles, cl_entity_fragments, cl_saved_sensitivity, in_moveup,
        in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_strafe,
        in_moveleft, in_moveright, in_speed, in_attack, in_use, in_jump, in_klook, in_mlook, in_crouch,
        in_infoplaque, in_impulse, info_plaque_held, largest_message_size, cl_plaque_text,
        cl_puzzle_list, cl_shownet_time, cl_keepalive_time, chase_active, cl_shownet, cl_nolerp,
        cl_prettylights, lcd_x, lcd_yaw, v_centermove, v_centerspeed, v_centerrollspeed, v_iyaw_cycle,
        v_iroll_cycle, v_ipitch_cycle, v_iyaw_level, v_iroll_level, v_ipitch_level, v_idlescale,
        crosshair, cl_crossx, cl_crossy, gl_cshiftpercent, scr_ofsx, scr_ofsy, scr_ofsz, cl_bob,
        cl_bobcycle, cl_bobup, v_kicktime, v_kickroll, v_kickpitch, v_gamma, v_state, v_cshift_empty,
        v_cshift_water, v_cshift_slime, v_cshift_lava, chase_back, chase_up, chase_right, chase_dest,
        v_gamma_table, v_gamma_built, v_shifted_palette, cl_streams, cl_num_temp_entities,
        cl_effect_work, cl_effect_entity_used, cl_effect_entity_count);
    // The call that builds the snapshot has nothing to put back and leaves here, with the globals
    // as they stand. Later calls go on to restore them.
    if (first_values.JustKept()) return;
    first_values.Restore();
}
