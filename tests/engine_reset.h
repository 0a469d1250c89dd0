// Puts the engine back as it was at program start, so a test program runs
// whole in one process: each module's own reset for the state it keeps to
// itself, and the first values of the globals the modules share, kept before
// the first test runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "net/net.h"
#include "net/net_wins.h"
#include "render/r_model.h"
#include "render/render.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/snd_mem.h"
#include "sound/snd_win.h"

struct TestEngineGlobal {
    void* where;
    std::vector<uint8_t> first;  // the bytes it held before the first test
};
inline std::vector<TestEngineGlobal> test_engine_globals;

template <typename T>
void TestEngine_Keep(T& global) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain records can be put back byte for byte");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&global);
    test_engine_globals.push_back({&global, std::vector<uint8_t>(bytes, bytes + sizeof(T))});
}
#define TEST_ENGINE_KEEP(global) TestEngine_Keep(global)

// Keeps the first values of the shared globals; runs once, before any test changes them.
inline void TestEngine_KeepFirstValues() {
    if (!test_engine_globals.empty()) return;
    TEST_ENGINE_KEEP(Cmd_Text); TEST_ENGINE_KEEP(Cmd_WaitFlag); TEST_ENGINE_KEEP(Cmd_Functions);
    TEST_ENGINE_KEEP(Cmd_Aliases); TEST_ENGINE_KEEP(Cmd_Source); TEST_ENGINE_KEEP(COM_HostBigEndian);
    TEST_ENGINE_KEEP(COM_Token); TEST_ENGINE_KEEP(COM_Argc); TEST_ENGINE_KEEP(COM_Argv);
    TEST_ENGINE_KEEP(COM_CommandLine); TEST_ENGINE_KEEP(Con_Text); TEST_ENGINE_KEEP(Con_LineWidth);
    TEST_ENGINE_KEEP(Con_TotalLines); TEST_ENGINE_KEEP(Con_CurrentLine); TEST_ENGINE_KEEP(Con_Column);
    TEST_ENGINE_KEEP(Con_BackScroll); TEST_ENGINE_KEEP(Con_VisibleLines); TEST_ENGINE_KEEP(Con_NotifyHeight);
    TEST_ENGINE_KEEP(Con_Initialized); TEST_ENGINE_KEEP(Con_CarriageReturn); TEST_ENGINE_KEEP(Con_DebugLogOn);
    TEST_ENGINE_KEEP(Con_ForcedUp); TEST_ENGINE_KEEP(Con_NotifyTimes); TEST_ENGINE_KEEP(con_notifytime);
    TEST_ENGINE_KEEP(Cvar_Variables); TEST_ENGINE_KEEP(COM_SearchPaths); TEST_ENGINE_KEEP(COM_GameDir);
    TEST_ENGINE_KEEP(COM_PakFound); TEST_ENGINE_KEEP(COM_SaveDir); TEST_ENGINE_KEEP(COM_CacheDir);
    TEST_ENGINE_KEEP(COM_FileSize); TEST_ENGINE_KEEP(COM_ProgHack); TEST_ENGINE_KEEP(Host_Params);
    TEST_ENGINE_KEEP(Host_RealTime); TEST_ENGINE_KEEP(Host_OldRealTime); TEST_ENGINE_KEEP(Host_FrameTime);
    TEST_ENGINE_KEEP(Host_Time); TEST_ENGINE_KEEP(Host_FrameCount); TEST_ENGINE_KEEP(Host_Initialized);
    TEST_ENGINE_KEEP(Host_LevelMark); TEST_ENGINE_KEEP(Host_BasePalette); TEST_ENGINE_KEEP(Host_Colormap);
    TEST_ENGINE_KEEP(Host_InError); TEST_ENGINE_KEEP(Host_ShutdownStarted);
    TEST_ENGINE_KEEP(Host_MinimumMemory); TEST_ENGINE_KEEP(host_framerate); TEST_ENGINE_KEEP(host_speeds);
    TEST_ENGINE_KEEP(sys_ticrate); TEST_ENGINE_KEEP(serverprofile); TEST_ENGINE_KEEP(fraglimit);
    TEST_ENGINE_KEEP(timelimit); TEST_ENGINE_KEEP(teamplay); TEST_ENGINE_KEEP(samelevel);
    TEST_ENGINE_KEEP(noexit); TEST_ENGINE_KEEP(skill); TEST_ENGINE_KEEP(developer);
    TEST_ENGINE_KEEP(deathmatch); TEST_ENGINE_KEEP(randomclass); TEST_ENGINE_KEEP(coop);
    TEST_ENGINE_KEEP(pausable); TEST_ENGINE_KEEP(sys_adaptive); TEST_ENGINE_KEEP(temp1);
    TEST_ENGINE_KEEP(key_dest); TEST_ENGINE_KEEP(Key_Bindings); TEST_ENGINE_KEEP(Key_Down);
    TEST_ENGINE_KEEP(Key_Repeats); TEST_ENGINE_KEEP(Key_ConsoleKeys); TEST_ENGINE_KEEP(Key_MenuBound);
    TEST_ENGINE_KEEP(Key_ShiftTable); TEST_ENGINE_KEEP(Key_ShiftDown); TEST_ENGINE_KEEP(Key_Lines);
    TEST_ENGINE_KEEP(Key_EditLine); TEST_ENGINE_KEEP(Key_HistoryLine); TEST_ENGINE_KEEP(Key_LinePos);
    TEST_ENGINE_KEEP(Key_ChatBuffer); TEST_ENGINE_KEEP(Key_ChatLength); TEST_ENGINE_KEEP(Key_TeamMessage);
    TEST_ENGINE_KEEP(Key_EventCount); TEST_ENGINE_KEEP(Key_LastPress); TEST_ENGINE_KEEP(Vec_ValueLog);
    TEST_ENGINE_KEEP(Vec_ValueLogCount); TEST_ENGINE_KEEP(net_message); TEST_ENGINE_KEEP(MSG_ReadCount);
    TEST_ENGINE_KEEP(MSG_BadRead); TEST_ENGINE_KEEP(Sys_FileSlots); TEST_ENGINE_KEEP(Sys_ClockShift);
    TEST_ENGINE_KEEP(Sys_TickPeriod); TEST_ENGINE_KEEP(Sys_ClockTicks); TEST_ENGINE_KEEP(Sys_FirstClockRead);
    TEST_ENGINE_KEEP(Sys_Clock); TEST_ENGINE_KEEP(Sys_LastClock); TEST_ENGINE_KEEP(Sys_SameTimeCount);
    TEST_ENGINE_KEEP(Sys_IsDedicated); TEST_ENGINE_KEEP(Sys_MainWindow); TEST_ENGINE_KEEP(Sys_AppInstance);
    TEST_ENGINE_KEEP(Sys_StartupNotice); TEST_ENGINE_KEEP(Sys_LoopTime); TEST_ENGINE_KEEP(Sys_Event);
    TEST_ENGINE_KEEP(Sys_ConsoleOutput); TEST_ENGINE_KEEP(Sys_ConsoleInput); TEST_ENGINE_KEEP(GXOpenDisplay);
    TEST_ENGINE_KEEP(GXCloseDisplay); TEST_ENGINE_KEEP(GXGetDisplayProperties); TEST_ENGINE_KEEP(GXBeginDraw);
    TEST_ENGINE_KEEP(GXEndDraw); TEST_ENGINE_KEEP(GXOpenInput); TEST_ENGINE_KEEP(GXCloseInput);
    TEST_ENGINE_KEEP(GXGetDefaultKeys); TEST_ENGINE_KEEP(Sys_DisplayProps); TEST_ENGINE_KEEP(Sys_PixelStepX);
    TEST_ENGINE_KEEP(Sys_PixelStepY); TEST_ENGINE_KEEP(W_WadBase); TEST_ENGINE_KEEP(W_WadSize);
    TEST_ENGINE_KEEP(W_NumLumps); TEST_ENGINE_KEEP(W_Lumps); TEST_ENGINE_KEEP(Hunk_Base);
    TEST_ENGINE_KEEP(Hunk_Size); TEST_ENGINE_KEEP(Hunk_LowUsed); TEST_ENGINE_KEEP(Hunk_HighUsed);
    TEST_ENGINE_KEEP(Hunk_TempActive); TEST_ENGINE_KEEP(Hunk_TempMark); TEST_ENGINE_KEEP(Zone_Main);
    TEST_ENGINE_KEEP(Cache_Head); TEST_ENGINE_KEEP(mod_known); TEST_ENGINE_KEEP(mod_numknown);
    TEST_ENGINE_KEEP(loadmodel); TEST_ENGINE_KEEP(mod_loadname); TEST_ENGINE_KEEP(mod_entitylength);
    TEST_ENGINE_KEEP(ed_writing_class);
    TEST_ENGINE_KEEP(ed_writing_field); TEST_ENGINE_KEEP(ed_writing_save); TEST_ENGINE_KEEP(pr_layout);
    TEST_ENGINE_KEEP(pr_globals_111); TEST_ENGINE_KEEP(pr_globals_112); TEST_ENGINE_KEEP(pr_progs);
    TEST_ENGINE_KEEP(pr_progs_size); TEST_ENGINE_KEEP(pr_header); TEST_ENGINE_KEEP(pr_statements);
    TEST_ENGINE_KEEP(pr_globaldefs); TEST_ENGINE_KEEP(pr_fielddefs); TEST_ENGINE_KEEP(pr_functions);
    TEST_ENGINE_KEEP(pr_strings); TEST_ENGINE_KEEP(pr_globals); TEST_ENGINE_KEEP(pr_edict_size);
    TEST_ENGINE_KEEP(pr_crc); TEST_ENGINE_KEEP(max_temp_edicts); TEST_ENGINE_KEEP(pr_string_table);
    TEST_ENGINE_KEEP(pr_info_string_table); TEST_ENGINE_KEEP(pr_call_stack); TEST_ENGINE_KEEP(pr_call_depth);
    TEST_ENGINE_KEEP(pr_locals_stack); TEST_ENGINE_KEEP(pr_locals_used);
    TEST_ENGINE_KEEP(pr_current_function); TEST_ENGINE_KEEP(pr_current_statement);
    TEST_ENGINE_KEEP(pr_arg_count); TEST_ENGINE_KEEP(pr_trace_on); TEST_ENGINE_KEEP(pr_builtin_table);
    TEST_ENGINE_KEEP(pr_builtin_count); TEST_ENGINE_KEEP(SV_Persistent); TEST_ENGINE_KEEP(SV_State);
    TEST_ENGINE_KEEP(Host_CurrentClient); TEST_ENGINE_KEEP(SV_Player); TEST_ENGINE_KEEP(SV_CurrentSkill);
    TEST_ENGINE_KEEP(sv_kingofhill); TEST_ENGINE_KEEP(SV_ObjectiveMask); TEST_ENGINE_KEEP(sv_localmodels);
    TEST_ENGINE_KEEP(sv_areanodes); TEST_ENGINE_KEEP(sv_numareanodes); TEST_ENGINE_KEEP(sv_currentmovetype);
    TEST_ENGINE_KEEP(net_time); TEST_ENGINE_KEEP(net_port); TEST_ENGINE_KEEP(udp_available);
    TEST_ENGINE_KEEP(tcpip_available); TEST_ENGINE_KEEP(my_tcpip_address); TEST_ENGINE_KEEP(hostname);
    TEST_ENGINE_KEEP(vcr_file); TEST_ENGINE_KEEP(net_landrivers); TEST_ENGINE_KEEP(net_numlandrivers);
    TEST_ENGINE_KEEP(winsock_users); TEST_ENGINE_KEEP(local_address); TEST_ENGINE_KEEP(local_ip_text);
    TEST_ENGINE_KEEP(cls); TEST_ENGINE_KEEP(cl); TEST_ENGINE_KEEP(in_mlook_state); TEST_ENGINE_KEEP(in_mouse);
    TEST_ENGINE_KEEP(in_joystick); TEST_ENGINE_KEEP(joyadvanced); TEST_ENGINE_KEEP(joyname);
    TEST_ENGINE_KEEP(r_defaulttexture); TEST_ENGINE_KEEP(r_transwater); TEST_ENGINE_KEEP(r_pixbytes);
    TEST_ENGINE_KEEP(r_colortable16); TEST_ENGINE_KEEP(r_skysource); TEST_ENGINE_KEEP(R_LightStyleValues);
    TEST_ENGINE_KEEP(R_ViewOrigin); TEST_ENGINE_KEEP(R_ViewForward); TEST_ENGINE_KEEP(R_ViewRight);
    TEST_ENGINE_KEEP(R_ViewUp); TEST_ENGINE_KEEP(vid); TEST_ENGINE_KEEP(scr_loading_freeze);
    TEST_ENGINE_KEEP(scr_copy_top); TEST_ENGINE_KEEP(scr_notify_clears);
    TEST_ENGINE_KEEP(scr_center_time_left); TEST_ENGINE_KEEP(loading_stage);
    TEST_ENGINE_KEEP(loading_steps_total); TEST_ENGINE_KEEP(loading_steps_done);
    TEST_ENGINE_KEEP(vid_minimized); TEST_ENGINE_KEEP(scr_skip_update); TEST_ENGINE_KEEP(loadas8bit);
    TEST_ENGINE_KEEP(snd_dma); TEST_ENGINE_KEEP(snd_wave_dma); TEST_ENGINE_KEEP(snd_blocked);
    TEST_ENGINE_KEEP(snd_blocks_sent); TEST_ENGINE_KEEP(snd_blocks_done); TEST_ENGINE_KEEP(snd_device_open);
    TEST_ENGINE_KEEP(snd_headers);
}

// Closes what the engine holds open and gives every module and shared global its
// first state back, reading nothing in the heap (a test may have freed it already).
inline void TestEngine_ResetState() {
    COM_ResetFilesystem();
    S_ResetDeviceState();
    WINS_ResetState();
    Sys_ResetState();
    for (const TestEngineGlobal& g : test_engine_globals) memcpy(g.where, g.first.data(), g.first.size());
    Cvar_ResetVariables();
    Cmd_ResetCommands();
}
