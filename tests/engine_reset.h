// Puts the engine back as it was at program start, so a test program runs
// whole in one process: each module's own reset for the state it keeps to
// itself, and the first values of the globals the modules share, kept before
// the first test runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "client/cl_parse.h"
#include "client/chase.h"
#include "client/cl_stubs.h"
#include "client/client.h"
#include "client/input.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/host_save.h"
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
#include "game/sv_ents.h"
#include "game/sv_user.h"
#include "game/world.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "net/net_vcr.h"
#include "net/net_wins.h"
#include "client/cl_effects.h"
#include "render/r_alias.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "render/r_part.h"
#include "render/render.h"
#include "screen/menu.h"
#include "screen/sbar.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/snd_mem.h"
#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tests/net_stub.h"

struct TestEngineGlobal {
    void* where;
    std::vector<uint8_t> first;  // the bytes it held before the first test
};
inline std::vector<TestEngineGlobal> test_engine_globals;

template <typename T>
void TestEngine_KeepOne(T& global) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain records can be put back byte for byte");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&global);
    test_engine_globals.push_back({&global, std::vector<uint8_t>(bytes, bytes + sizeof(T))});
}
// Keeps the present bytes of each global, for TestEngine_ResetState to put back.
template <typename... T>
void TestEngine_Keep(T&... globals) {
    // An initialiser list rather than a comma fold: clang nests a fold's
    // operands and refuses one of more than 256.
    const int kept[] = {0, (TestEngine_KeepOne(globals), 0)...};
    (void)kept;
}
#define TEST_ENGINE_KEEP(global) TestEngine_Keep(global)

// Keeps the first values of the shared globals; runs once, before any test changes them.
inline void TestEngine_KeepFirstValues() {
    if (!test_engine_globals.empty()) return;
    TestEngine_Keep(
        Cmd_Text, Cmd_WaitFlag, Cmd_Functions, Cmd_Aliases, Cmd_Source, COM_HostBigEndian, COM_Token, COM_Argc,
        COM_Argv, COM_CommandLine, Con_Text, Con_LineWidth, Con_TotalLines, Con_CurrentLine, Con_Column,
        Con_BackScroll, Con_VisibleLines, Con_NotifyHeight, Con_Initialized, Con_CarriageReturn, Con_DebugLogOn,
        Con_ForcedUp, Con_NotifyTimes, con_notifytime, Cvar_Variables, COM_SearchPaths, COM_GameDir,
        COM_PakFound, COM_SaveDir, COM_CacheDir, COM_FileSize, COM_ProgHack, Host_Params, Host_RealTime,
        Host_OldRealTime, Host_FrameTime, Host_Time, Host_FrameCount, Host_Initialized, Host_LevelMark,
        Host_BasePalette, Host_Colormap, Host_InError, Host_ShutdownStarted, Host_MinimumMemory, host_framerate,
        host_speeds, sys_ticrate, serverprofile, fraglimit, timelimit, teamplay, samelevel, noexit, skill,
        developer, deathmatch, randomclass, coop, pausable, sys_adaptive, temp1, key_dest, Key_Bindings,
        Key_Down, Key_Repeats, Key_ConsoleKeys, Key_MenuBound, Key_ShiftTable, Key_ShiftDown, Key_Lines,
        Key_EditLine, Key_HistoryLine, Key_LinePos, Key_ChatBuffer, Key_ChatLength, Key_TeamMessage,
        Key_EventCount, Key_LastPress, Vec_ValueLog, Vec_ValueLogCount, net_message, MSG_ReadCount, MSG_BadRead,
        Sys_FileSlots, Sys_ClockShift, Sys_TickPeriod, Sys_ClockTicks, Sys_FirstClockRead, Sys_Clock,
        Sys_LastClock, Sys_SameTimeCount, Sys_IsDedicated, Sys_MainWindow, Sys_AppInstance, Sys_StartupNotice,
        Sys_LoopTime, Sys_Event, Sys_ConsoleOutput, Sys_ConsoleInput, GXOpenDisplay, GXCloseDisplay,
        GXGetDisplayProperties, GXBeginDraw, GXEndDraw, GXOpenInput, GXCloseInput, GXGetDefaultKeys,
        Sys_DisplayProps, Sys_PixelStepX, Sys_PixelStepY, W_WadBase, W_WadSize, W_NumLumps, W_Lumps, Hunk_Base,
        Hunk_Size, Hunk_LowUsed, Hunk_HighUsed, Hunk_TempActive, Hunk_TempMark, Zone_Main, Cache_Head,
        mod_known, mod_numknown, loadmodel, mod_loadname, mod_entitylength, ed_writing_class, ed_writing_field,
        ed_writing_save, pr_layout, pr_globals_111, pr_globals_112, pr_progs, pr_progs_size, pr_header,
        pr_statements, pr_statement_forms, pr_function_parm_kinds, pr_globaldefs, pr_fielddefs, pr_functions, pr_strings, pr_globals,
        pr_edict_size, pr_crc,
        max_temp_edicts, pr_string_table, pr_info_string_table, pr_call_stack, pr_call_depth, pr_locals_stack,
        pr_locals_used, pr_current_function, pr_current_statement, pr_arg_count, pr_trace_on, pr_builtin_table,
        pr_builtin_count, SV_Persistent, SV_State, Host_CurrentClient, SV_Player, SV_CurrentSkill,
        sv_kingofhill, SV_ObjectiveMask, sv_localmodels, sv_areanodes, sv_numareanodes, sv_currentmovetype,
        net_clock, net_port, udp_available, tcpip_available, my_tcpip_address, hostname, vcr_file,
        NET_NewConnectionSource, NET_MessageSource, NET_SendObserver, net_landrivers, net_numlandrivers,
        net_drivers, net_numdrivers, server_list, server_list_count, active_connections, free_connections,
        net_connection_pool, net_connection_count, net_poll_list, current_driver, net_accepting, net_recording,
        default_port, search_running, search_quiet, search_include_local, search_start_time,
        search_rows_printed, ipx_available, serial_available, net_reliable_sent, net_reliable_received,
        net_unreliable_sent, net_unreliable_received, net_messagetimeout, loopback_client, loopback_server,
        loopback_pending, vcr_next, net_accepted_count,
        winsock_users, local_address, local_ip_text, cls, cl, in_mlook_state,
        in_mouse, in_joystick, joyadvanced, joyname, r_defaulttexture, r_transwater, r_pixbytes, r_colortable16,
        r_skysource, R_LightStyleValues, R_ViewOrigin, R_ViewForward, R_ViewRight, R_ViewUp, vid,
        scr_loading_freeze, scr_copy_top, scr_notify_clears, scr_center_time_left, loading_stage,
        loading_steps_total, loading_steps_done, vid_minimized, scr_skip_update, loadas8bit, snd_dma,
        snd_wave_dma, snd_blocked, snd_blocks_sent, snd_blocks_done, snd_device_open, snd_headers,
        cl_rollspeed, cl_rollangle, v_forward, v_right, v_up, sv_player_move, sv_player_origin,
        sv_player_velocity, sv_player_angles, sv_player_onground, sv_wishdir, sv_wishspeed);
    TestEngine_Keep(Host_NoclipActive);
    // The client's arrays and buttons (a separate call: one fold has a nesting limit).
    TestEngine_Keep(cl_intro_demo, cl_entities, cl_static_entities, cl_temp_entities, cl_effect_entities,
                    cl_visible_entities, cl_num_visible_entities, cl_dynamic_lights, cl_lightstyles,
                    cl_entity_fragments, cl_saved_sensitivity, in_moveup, in_movedown, in_left, in_right,
                    in_forward, in_back, in_lookup, in_lookdown, in_strafe, in_moveleft, in_moveright,
                    in_speed, in_attack, in_use, in_jump, in_klook, in_mlook, in_crouch, in_infoplaque,
                    in_impulse, info_plaque_held);
    TestEngine_Keep(Host_WorkingSaveDir, Host_PreviousLevelTime, Host_SaveAskYesNo);
    TestEngine_Keep(current_lan_driver, datagram_driver, ban_address, ban_mask, packetsSent, packetsReSent,
                    packetsReceived, receivedDuplicateCount, shortPacketCount, droppedDatagrams, datagram_test,
                    datagram_test2, m_failure_reason, m_failure_return, m_failure_state, menu_state);
    TestEngine_Keep(sv_fatpvs, sv_fatbytes, sv_clientdata_calls, sv_clientdata_refresh);
    TestEngine_Keep(largest_message_size, cl_plaque_text, cl_puzzle_list, cl_shownet_time, cl_keepalive_time,
                    precache, bgmtype, chase_active, shade_colormap, R_PlayerColours, R_PlayerColoursLength,
                    cl_shownet, cl_nolerp, cl_prettylights);
    // The view and the chase camera.
    TestEngine_Keep(lcd_x, lcd_yaw, v_centermove, v_centerspeed, v_centerrollspeed, v_iyaw_cycle, v_iroll_cycle,
                    v_ipitch_cycle, v_iyaw_level, v_iroll_level, v_ipitch_level, v_idlescale, crosshair, cl_crossx,
                    cl_crossy, gl_cshiftpercent, scr_ofsx, scr_ofsy, scr_ofsz, cl_bob, cl_bobcycle, cl_bobup,
                    v_kicktime, v_kickroll, v_kickpitch, v_gamma, v_state, v_cshift_empty, v_cshift_water,
                    v_cshift_slime, v_cshift_lava, scr_view_rect, viewsize, stylus_down, stylus_yaw_rate,
                    stylus_base_yaw, chase_back, chase_up, chase_right, chase_dest, R_View);
    // The renderer (the blend table stays: it lives outside the heap for the run).
    TestEngine_Keep(r_viewleaf, r_oldviewleaf, r_last_surfaces_used, r_last_surfaces_end, r_last_edges_used, r_visframecount, r_framecount, r_surface_count, r_surfaces_on_stack,
                    r_hunk_surfaces, r_hunk_surfaces_end, r_surface_backup, r_surface_backup_bytes, r_edge_count,
                    r_hunk_edges, r_edge_backup, r_edge_backup_bytes, r_backup_valid, r_proj, r_base_planes,
                    r_view_clip_planes, r_warp_on, r_warp_was_on, r_view_changed, r_numsurfs_max, r_numedges_max,
                    currententity, r_current_key, r_in_submodel, d_raster, d_alias_resolution_scale, efrag_topnode,
                    r_last_speeds_time, r_view_start_time, r_surfaces_built, scr_fov, scr_sb_lines,
                    D_SpanFlushObserver, d_fixed, r_skytime, r_sky_composed, r_sky_shift, d_cache, r_cache_thrash,
                    dlight_frame);
    // 2D drawing, the screen update and the colour shifts.
    TestEngine_Keep(menu_cachepics, menu_numcachepics, draw_res, scr_freeze_time, scr_loading_plaque,
                    scr_modal_active, scr_modal_text, scr_initialised, scr_con_lines, scr_con_target,
                    scr_full_clears, scr_top_clears, scr_console_clears, scr_center_text, scr_center_start,
                    scr_center_lines, scr_plaque_drawn, scr_pause_started, scr_pause_target, scr_pause_position,
                    scr_turtle_count, scr_last_check, scr_icons, scr_line_count, v_gamma_table, v_gamma_built,
                    v_shifted_palette);
    TestEngine_Keep(snd_channels, total_channels, known_sfx, known_sound_count, ambient_sfx, mix_time, play_time,
                    snd_wraps, snd_old_device_pos, sound_available, sound_set_up, simulated_device, snd_ambient_on,
                    snd_play_entity, snd_playvol_entity, listener_origin, listener_forward, listener_right,
                    listener_up, nosound, volume, bgmvolume, bgmbuffer, ambient_level, ambient_fade,
                    snd_noextraupdate, snd_show, _snd_mixahead);
    // Particles, sprites and alias models; the status bar, inventory, plaques and menus; the
    // client's temporary entities and effects. Their pointers point into the hunk of the
    // test that set them (the tint table lives outside the hunk for the whole run).
    TestEngine_Keep(r_particles, r_num_particles, r_free_particles, r_active_particles,
                    r_convergence_point, r_tracer_count, r_sprite_desc, d_alias_colormap, r_shade_built_shade,
                    r_shade_built_source, r_alias_header, r_alias_model);
    TestEngine_Keep(sb_height, sb_target_height, sb_redraw_count, sb_info_shown, sb_scores_shown, sb_digits,
                    sb_colon, sb_slash, sb_chain_pos, sb_frag_order, sb_frag_count, sb_ring_icon_y, sb_artifact_x,
                    sb_prev_artifact_flags, inv_strip_open, inv_strip_until, scr_objectives, scr_finale_budget,
                    menu_state, m_title_pos, m_demo_resume);
    TestEngine_Keep(cl_streams, cl_num_temp_entities, cl_effect_work, cl_effect_entity_used, cl_effect_entity_count);
}

// Closes what the engine holds open and gives every module and shared global its
// first state back, reading nothing in the heap (a test may have freed it already).
inline void TestEngine_ResetState() {
    COM_ResetFilesystem();
    S_ResetDeviceState();
    WINS_ResetState();
    VID_ResetState();
    Sys_ResetState();
    for (const TestEngineGlobal& g : test_engine_globals) memcpy(g.where, g.first.data(), g.first.size());
    Cvar_ResetVariables();
    Cmd_ResetCommands();
}
