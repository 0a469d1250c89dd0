// Host: start-up in its fixed order, the host frame with its sub-steps, the
// error and end-of-game paths, shutdown, the configuration file, the
// recording header, the client slots and the host-side server services.
#include "core/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/wad.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "net/net.h"
#include "platform/dev_fs.h"
#include "render/render.h"
#include "screen/screen.h"
#include "sound/sound.h"

// Runs the program from start-up to shutdown. Host_Init brings the subsystems up and marks the
// hunk level that Host_ResetLevelMemory later frees back to. Host_RunFrame then drives a frame:
// elapsed time, queued commands, server and client steps, display, sound. Host_Error and
// Host_EndGame stop the local server and throw HostAbort, which Host_RunFrame catches, so the rest
// of that frame is skipped; during start-up they are fatal instead. Host_CurrentClient is shared
// state: the removal and per-client text functions act on it, so callers set it first.
HostParameters Host_Params;
double Host_RealTime;
double Host_OldRealTime;
double Host_FrameTime;
double Host_Time;
int32_t Host_FrameCount;
int32_t Host_Initialized;
int32_t Host_LevelMark;
uint8_t* Host_BasePalette;
uint8_t* Host_Colormap;
int32_t Host_InError;
int32_t Host_ShutdownStarted;
int32_t Host_MinimumMemory;

// Times taken after the substeps [0], after the display update [1] and after sound [2]. Entry [2]
// is carried into the next frame, so the printed server figure also covers the time spent between
// two frames.
static double host_speeds_marks[3];
static double host_profile_total;
static int32_t host_profile_count;
// Set while Host_Init runs: an error then has no frame to return to.
static bool host_starting;

// The variable's own name becomes its console name. The number starts at 0 whatever the text says,
// so skill reads 0 here although its text is "1".
#define HOST_CVAR(name, text, archive, server) Cvar name = {#name, const_cast<char*>(text), archive, server, 0.0f, nullptr}
HOST_CVAR(host_framerate, "0", 0, 0);
HOST_CVAR(host_speeds, "0", 0, 0);
HOST_CVAR(sys_ticrate, "0.05", 0, 0);
HOST_CVAR(serverprofile, "0", 0, 0);
HOST_CVAR(fraglimit, "0", 0, 1);
HOST_CVAR(timelimit, "0", 0, 1);
HOST_CVAR(teamplay, "0", 0, 1);
HOST_CVAR(samelevel, "0", 0, 0);
HOST_CVAR(noexit, "0", 0, 1);
HOST_CVAR(skill, "1", 0, 0);
// Starts at 1 so developer prints work before the variable is registered.
Cvar developer = {"developer", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
HOST_CVAR(deathmatch, "0", 0, 0);
HOST_CVAR(randomclass, "0", 0, 0);
HOST_CVAR(coop, "0", 0, 0);
HOST_CVAR(pausable, "1", 0, 0);
HOST_CVAR(sys_adaptive, "1", 1, 0);
HOST_CVAR(temp1, "0", 0, 0);
#undef HOST_CVAR

// --- start-up ------------------------------------------------------------------------

void Host_Init(HostParameters* parms) {
    host_starting = true;
    Host_MinimumMemory = MIN_GAME_MEMORY;
    if (COM_CheckParm("-minmemory")) parms->memory_size = Host_MinimumMemory;
    // Copied after the memory size has been settled, so Host_Params carries the reduced size too.
    Host_Params = *parms;
    if (parms->memory_size < Host_MinimumMemory)
        Sys_FatalError("Only %4.1f megs of memory available, can't execute game", parms->memory_size / (float)0x100000);
    COM_Argc = parms->argc;
    COM_Argv = parms->argv;

    // The heap has to exist before the steps below, since the client slots and the loaded files
    // are placed on the hunk.
    Memory_Init(parms->memory_base, parms->memory_size);
    Cbuf_Init();
    Cmd_Init();
    V_Startup();
    Chase_RegisterCvars();
    // With -playback this replaces COM_Argc and COM_Argv, so it must run before the search path is
    // built and before Host_SetupClientSlots looks for -dedicated and -listen.
    Host_OpenVcrFile(parms);
    COM_Init(&Host_Params);
    Host_RegisterVariables();
    W_LoadWadFile("gfx.wad");
    Key_Init();
    Con_Init();
    M_InitMenus();
    PR_Init();
    Mod_Init();
    NET_Init();
    SV_Init();

    Con_Printf("Exe: 09:00:13 Jul 10 2007\n");
    Con_Printf("%4.1f megabyte heap\n", parms->memory_size / (1024 * 1024.0));
    R_InitDefaultTexture();

    // cls.state was decided by Host_SetupClientSlots, called through Host_RegisterVariables. A
    // dedicated server skips palette, video, sound and input altogether.
    if (cls.state != CS_DEDICATED) {
        int32_t palette_size = 0;
        Host_BasePalette = COM_LoadHunkFileSize("gfx/palette.lmp", &palette_size);
        if (!Host_BasePalette) Sys_FatalError("Couldn't load gfx/palette.lmp");
        // Every reader takes 256 colours of three bytes.
        if (palette_size < 768) Sys_FatalError("gfx/palette.lmp: %d bytes, 768 needed", palette_size);
        Host_Colormap = COM_LoadHunkFile("gfx/colormap.lmp");
        if (!Host_Colormap) Sys_FatalError("Couldn't load gfx/colormap.lmp");
        VID_Init(Host_BasePalette);
        SCR_InitScreen();
        R_InitRenderer();
        CDAudio_Init();
        SB_Init();
        CL_Startup();
        IN_Startup();
    }

    // The working level-state files of the game directory go now that it is
    // known (never the device root's).
    CL_DeleteSaveFiles(nullptr);

    // This is only queued, ahead of any text already waiting; the Cbuf_Execute call in the frame
    // runs it.
    Cbuf_PrependText("exec torvi.rc\n");
    // The empty block labels the boundary. What lies below the mark taken next (client slots,
    // palette, colormap) survives a level change, so permanent hunk data must be allocated before
    // this point.
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    Host_LevelMark = Hunk_CurrentLowMark();
    // Host_SaveConfigFile does nothing until this is set, so a shutdown halfway through start-up
    // leaves an existing config.cfg alone.
    Host_Initialized = 1;
    host_starting = false;
    Sys_WriteConsoleText("======== Torvi II Initialized =========\n");
}

void Host_RegisterVariables() {
    Cmd_AddCommand("saveconfig", Host_SaveConfig_f);
    Host_RegisterCommands();
    Cvar* vars[] = {&host_framerate, &host_speeds, &sys_ticrate, &serverprofile, &fraglimit, &timelimit,
                    &teamplay, &samelevel, &noexit, &skill, &developer, &deathmatch,
                    &randomclass, &coop, &pausable, &sys_adaptive, &temp1};
    for (Cvar* v : vars) Cvar_RegisterVariable(v);
    // Must follow the registration loop, because it sets deathmatch through Cvar_SetValue.
    Host_SetupClientSlots();
    Host_Time = 1.0;
}

// Settles the role of this process and the size of the client table. COM_CheckParm gives the
// switch's position, 0 when absent; the argument after it is the client count, and a switch in
// last place means 8.
void Host_SetupClientSlots() {
    SV_Persistent.maxclients = 1;
    int d = COM_CheckParm("-dedicated");
    if (d) {
        cls.state = CS_DEDICATED;
        SV_Persistent.maxclients = (d == COM_Argc - 1) ? 8 : atoi(COM_Argv[d + 1]);
    } else {
        cls.state = CS_DISCONNECTED;
    }
    int l = COM_CheckParm("-listen");
    if (l) {
        if (cls.state == CS_DEDICATED) Sys_FatalError("Only one of -dedicated or -listen can be specified");
        SV_Persistent.maxclients = (l == COM_Argc - 1) ? 8 : COM_Atoi(COM_Argv[l + 1]);
    }
    // Zero, negative or non-numeric counts fall back to 8 rather than to 1: "-dedicated 0" gives 8
    // clients.
    if (SV_Persistent.maxclients < 1) SV_Persistent.maxclients = 8;
    else if (SV_Persistent.maxclients > MAX_CLIENT_SLOTS) SV_Persistent.maxclients = MAX_CLIENT_SLOTS;
    // At least four slots are allocated even for one client. Loops over clients run to maxclients,
    // while clearing the table uses slot_count.
    SV_Persistent.slot_count = SV_Persistent.maxclients < 4 ? 4 : SV_Persistent.maxclients;
    SV_Persistent.clients = static_cast<ClientSlot*>(
        Hunk_Alloc((int64_t)SV_Persistent.slot_count * (int64_t)sizeof(ClientSlot), "clients"));
    Cvar_SetValue("deathmatch", SV_Persistent.maxclients > 1 ? 1.0f : 0.0f);
}

// --- the recording header ------------------------------------------------------------------

static bool ReadInt(int slot, int32_t* value) {
    uint8_t b[4];
    // A short read fails and leaves the output untouched.
    if (Sys_ReadFile(slot, b, 4) != 4) return false;
    *value = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
    return true;
}

// Counterpart of ReadInt: low byte first whatever the machine's order, so 258 is stored as 2, 1,
// 0, 0.
static void WriteInt(int slot, int32_t value) {
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    Sys_WriteFile(slot, b, 4);
}

// The rebuilt argument table and its texts live as long as the process.
static const char** vcr_argv;
static char* vcr_texts;

// Reads signature, argument count, then for each argument its length (terminating zero included)
// and its bytes. Returns null on success, else the error text, with the outputs and any earlier
// table unchanged.
const char* Host_ReadVcrHeader(int slot, const char* argv0, int* argc_out, const char*** argv_out) {
    int32_t signature, count;
    if (!ReadInt(slot, &signature) || (uint32_t)signature != VCR_SIGNATURE) return "Invalid signature in vcr file\n";
    // A recording holds at most the table's arguments and the safe-mode switches.
    if (!ReadInt(slot, &count) || count < 0 || count > COM_MAX_ARGV + 8) return "Bad argument count in vcr file\n";
    // One block for every text, each at most an argument buffer long.
    char* texts = static_cast<char*>(DevSys_Malloc((size_t)(count ? count : 1) * ARG_BUFFER_SIZE));
    // Two entries more than the count: the program name in front and the closing " " behind. A
    // count of 3 gives a table of 5 and an argc of 4, so the closing entry is not counted as an
    // argument.
    const char** table = static_cast<const char**>(DevSys_Malloc(sizeof(char*) * (size_t)(count + 2)));
    if (!texts || !table) {
        DevSys_Free(texts);
        DevSys_Free(table);
        return "Not enough memory for the vcr arguments\n";
    }
    table[0] = argv0;
    for (int32_t i = 0; i < count; i++) {
        int32_t length;
        char* text = texts + (size_t)i * ARG_BUFFER_SIZE;
        // The lower bound keeps text[length - 1] valid, the upper one keeps the text inside its
        // own slice of the block.
        if (!ReadInt(slot, &length) || length < 1 || length > ARG_BUFFER_SIZE ||
            Sys_ReadFile(slot, text, length) != length) {
            DevSys_Free(texts);
            DevSys_Free(table);
            return "Bad argument in vcr file\n";
        }
        // The last byte is forced to zero, so a recorded text without a terminator cannot run on
        // into the next one.
        text[length - 1] = 0;
        table[i + 1] = text;
    }
    table[count + 1] = " ";
    // The previous table is released only now that the whole header has been read; a failure above
    // leaves it usable.
    DevSys_Free(vcr_texts);
    DevSys_Free(vcr_argv);
    vcr_texts = texts;
    vcr_argv = table;
    *argc_out = count + 1;
    *argv_out = table;
    return nullptr;
}

void Host_OpenVcrFile(HostParameters* parms) {
    if (COM_CheckParm("-playback")) {
        // Two means the program name and the switch itself; the other arguments come from the
        // recording.
        if (COM_Argc != 2) Sys_FatalError("No other parameters allowed with -playback\n");
        Sys_OpenReadFile("brill.vcr", &vcr_file);
        if (vcr_file == -1) Sys_FatalError("playback file not found\n");
        int argc;
        const char** argv;
        const char* error = Host_ReadVcrHeader(vcr_file, COM_Argv[0], &argc, &argv);
        if (error) Sys_FatalError("%s", error);
        COM_Argc = argc;
        COM_Argv = argv;
        parms->argc = argc;
        parms->argv = argv;
    }
    // Looked up again after a possible playback, so it sees the recorded arguments, not the typed
    // ones.
    int r = COM_CheckParm("-record");
    if (r) {
        vcr_file = Sys_OpenWriteFile("brill.vcr");
        if (vcr_file == -1) Sys_FatalError("Couldn't create brill.vcr for -record");
        WriteInt(vcr_file, (int32_t)VCR_SIGNATURE);
        WriteInt(vcr_file, COM_Argc - 1);
        for (int i = 1; i < COM_Argc; i++) {
            // Storing -record as -playback keeps the search above from finding -record on replay,
            // which would open the recording for writing.
            const char* text = (i == r) ? "-playback" : COM_Argv[i];
            // Counts the zero byte: "-playback" is stored with length 10.
            int32_t length = (int32_t)strlen(text) + 1;
            WriteInt(vcr_file, length);
            Sys_WriteFile(vcr_file, text, length);
        }
    }
}

// --- the frame ----------------------------------------------------------------------------

int Host_ComputeFrameTime(float interval) {
    // Added even when the frame is refused below, so short intervals pile up until they reach the
    // minimum. A timed demo is not held back.
    Host_RealTime += (double)interval;
    if (!cls.timedemo && Host_RealTime - Host_OldRealTime < FRAME_MIN_INTERVAL) return 0;
    Host_FrameTime = Host_RealTime - Host_OldRealTime;
    Host_OldRealTime = Host_RealTime;
    // A positive host_framerate is the frame length in seconds, not a rate, and bypasses both
    // limits: 0.1 makes the frame a tenth of a second long.
    if (host_framerate.value > 0) {
        Host_FrameTime = host_framerate.value;
    } else if (Host_FrameTime > FRAME_TIME_MAX) {
        // Host_OldRealTime has already moved to the present, so time above the limit is dropped
        // and the game slows down instead of leaping.
        Host_FrameTime = FRAME_TIME_MAX;
    } else if (Host_FrameTime < FRAME_TIME_MIN) {
        Host_FrameTime = FRAME_TIME_MIN;
    }
    return 1;
}

void Host_RunServerTick() {
    // pr_globals is null while no game program is loaded.
    if (pr_globals) PR_GLOBAL(frame_interval) = (float)Host_FrameTime;
    // Emptied at the start of the tick, so that it collects only what this tick adds.
    SV_ClearDatagram();
    Host_CheckForNewClients();
    SV_RunClients();
    // With one client the world stands still while the menu or console has the keys; with more it
    // goes on for the others.
    if (!SV_State.paused && (SV_Persistent.maxclients > 1 || key_dest == KEYDEST_GAME)) SV_Physics();
    SV_SendClientMessages();
}

void Host_ReadSystemConsole() {
    while (const char* line = Sys_ReadConsoleLine()) Cbuf_AddText(line);
}

// Advances the game by the frame's time. With sys_adaptive on, a long frame is cut into steps of
// SUBSTEP_TIME: a frame of 2.5 steps runs two and hands the remaining half to the next frame. With
// it off, one step takes the whole time.
static void Host_Substeps() {
    double saved = Host_FrameTime;
    double remaining = Host_FrameTime;
    if (sys_adaptive.value != 0 && Host_FrameTime > SUBSTEP_TIME) Host_FrameTime = SUBSTEP_TIME;
    // After a very long frame just one step is run; catching up with many would make the next
    // frame late as well.
    if (remaining > SUBSTEP_RESET_LIMIT) remaining = SUBSTEP_TIME;
    for (;;) {
        if (SV_State.active) Host_RunServerTick();
        else CL_WriteToServer();
        Host_Time += Host_FrameTime;
        if (cls.state == CS_CONNECTED) CL_ReadFromServer();
        R_UpdateParticles();
        CL_RunEffects();
        if (sys_adaptive.value == 0) break;
        remaining -= SUBSTEP_TIME;
        // A leftover smaller than a step is not simulated now. Moving Host_OldRealTime back makes
        // the next Host_ComputeFrameTime count it again, and saved shrinks by the same amount so
        // it is not counted twice.
        if (remaining > 0 && remaining < SUBSTEP_TIME) {
            saved -= remaining;
            Host_OldRealTime -= remaining;
            break;
        }
        if (remaining <= 0) break;
    }
    // Display and sound code that follows sees the length of the whole frame, not of the last
    // step.
    Host_FrameTime = saved;
}

static void Host_FrameBody(float interval) {
    // The result is unused; the call advances the random sequence even when the frame is then
    // refused.
    DevSys_Rand();
    if (!Host_ComputeFrameTime(interval)) return;
    Sys_PumpMessages();
    IN_JoystickButtonEvents();
    Cbuf_Execute();
    NET_RunPollProcedures();
    // Written before the substeps so that the local server's tick can use this frame's input.
    if (SV_State.active) CL_WriteToServer();
    // These lines are queued after this frame's Cbuf_Execute, so they wait for a later one.
    Host_ReadSystemConsole();
    Host_Substeps();

    if (host_speeds.value != 0) host_speeds_marks[0] = Sys_Seconds();
    SCR_UpdateDisplay();
    if (host_speeds.value != 0) host_speeds_marks[1] = Sys_Seconds();
    // Before sign-on is complete there is no view to listen from, so the sound code gets zero
    // vectors.
    if (cls.signon == 4) {
        S_Update(R_ViewOrigin, R_ViewForward, R_ViewRight, R_ViewUp);
        CL_FadeDynamicLights();
    } else {
        static const float zero[3] = {0, 0, 0};
        S_Update(zero, zero, zero, zero);
    }
    CDAudio_Update();
    if (host_speeds.value != 0) {
        int server = (int)((host_speeds_marks[0] - host_speeds_marks[2]) * 1000);
        host_speeds_marks[2] = Sys_Seconds();
        int graphics = (int)((host_speeds_marks[1] - host_speeds_marks[0]) * 1000);
        int sound = (int)((host_speeds_marks[2] - host_speeds_marks[1]) * 1000);
        Con_Printf("%3i tot %3i server %3i gfx %3i snd\n", server + graphics + sound, server, graphics, sound);
    }
    Host_FrameCount++;
}

void Host_RunFrame(float interval) {
    try {
        Host_FrameBody(interval);
    } catch (const HostAbort&) {
        // The frame ends here; Host_Error or Host_EndGame has done its work.
    }
}

// Times Host_RunFrame and prints the average after PROFILE_FRAMES calls. Calls refused as too
// early count as well and pull the average down.
void Host_ProfiledFrame(float interval) {
    if (serverprofile.value == 0) {
        Host_RunFrame(interval);
        return;
    }
    double before = Sys_Seconds();
    Host_RunFrame(interval);
    host_profile_total += Sys_Seconds() - before;
    if (++host_profile_count < PROFILE_FRAMES) return;
    // Seconds to whole milliseconds per call, truncated: 2.5 seconds over 1000 calls prints 2.
    int milliseconds = (int)(host_profile_total * 1000 / host_profile_count);
    host_profile_total = 0;
    host_profile_count = 0;
    int clients = 0;
    for (int i = 0; i < SV_Persistent.maxclients; i++)
        if (SV_Persistent.clients && SV_Persistent.clients[i].active) clients++;
    Con_Printf("serverprofile: %2i clients %2i msec\n", clients, milliseconds);
}

// --- errors ---------------------------------------------------------------------------------

void Host_Error(const char* format, ...) {
    // Set while the clean-up below runs; an error raised by that clean-up ends the program instead
    // of recursing.
    if (Host_InError) Sys_FatalError("Host_Error: recursively entered");
    Host_InError = 1;
    SCR_HideLoadingPlaque();
    char message[1024];
    va_list args;
    va_start(args, format);
    // Formatted before the server goes down, as the arguments may point into state that the
    // shutdown clears. Longer text is cut at 1023 characters.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Con_Printf("Host_Error: %s\n", message);
    if (SV_State.active) Host_ShutdownServer(false);
    if (cls.state == CS_DEDICATED) Sys_FatalError("Host_Error: %s\n", message);
    CL_DropConnection();
    // Stops the demo loop: Host_EndGame goes on to another demo only while this is not -1.
    cls.demonum = -1;
    // Cleared before leaving, or the next ordinary error would count as recursive.
    Host_InError = 0;
    // During start-up there is no frame to return to.
    if (host_starting) Sys_FatalError("Host_Error: %s\n", message);
    throw HostAbort(message);
}

// Ends the game without treating it as a fault: the demo loop continues if one is running,
// otherwise the connection is dropped. Like Host_Error it does not return to its caller.
void Host_EndGame(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Con_DevPrintf("Host_EndGame: %s\n", message);
    if (SV_State.active) Host_ShutdownServer(false);
    if (cls.state == CS_DEDICATED) Sys_FatalError("Host_EndGame: %s\n", message);
    if (cls.demonum != -1) CL_PlayNextDemo();
    else CL_DropConnection();
    if (host_starting) Sys_FatalError("Host_EndGame: %s\n", message);
    throw HostAbort(message);
}

// --- shutdown and configuration -----------------------------------------------------------------

void Host_ShutdownSubsystems() {
    if (Host_ShutdownStarted) {
        printf("recursive shutdown\n");
        fflush(stdout);
        return;
    }
    // Set before the first step, so an error during shutdown that leads back here returns at once.
    Host_ShutdownStarted = 1;
    scr_loading_freeze = 1;
    Host_SaveConfigFile("config.cfg");
    CDAudio_Shutdown();
    NET_Shutdown();
    S_Shutdown();
    IN_Teardown();
    // A dedicated server did not start the display.
    if (cls.state != CS_DEDICATED) VID_ShutdownDisplay();
}

void Host_SaveConfigFile(const char* name) {
    if (!Host_Initialized || Sys_IsDedicated) return;
    char path[COM_PATH_SIZE];
    FILE* f = nullptr;
    // An unsafe or overlong name leaves f null, so it ends in the same message as a failed open.
    if (COM_JoinPath(path, sizeof path, COM_GameDir, name)) f = DevFs_FOpen(path, "w");
    if (!f) {
        Con_Printf("Couldn't write %s.\n", name);
        return;
    }
    Key_WriteBindings(f);
    Cvar_WriteArchived(f);
    // Mouse look is a held-button state, neither a binding nor a variable, so it is saved as the
    // command that turns it on again.
    if (in_mlook_state & 1) fprintf(f, "+mlook\n");
    fclose(f);
}

void Host_SaveConfig_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    if (Cmd_Argc() != 2) {
        Con_Printf("saveConfig <savename> : save a config file\n");
        return;
    }
    // A name from a script must stay inside the game directory.
    if (strstr(Cmd_Argv(1), "..") || !COM_IsSafeRelativePath(Cmd_Argv(1))) {
        // The plain search for two dots is stricter than the path helper: "old..cfg" is refused
        // although it has no parent component.
        Con_Printf("Relative pathnames are not allowed.\n");
        return;
    }
    Host_SaveConfigFile(Cmd_Argv(1));
}

// --- the local server ------------------------------------------------------------------------------

void Host_ShutdownServer(bool crash) {
    if (!SV_State.active) return;
    // Cleared first, so that a nested call, for example from a Host_Error raised further down,
    // returns at once.
    SV_State.active = 0;
    if (cls.state == CS_CONNECTED) CL_DropConnection();

    // Delivers messages still pending before the connections close. A client that cannot take one
    // yet is read from and tried again on the next pass, until none is waiting or
    // SHUTDOWN_FLUSH_SECONDS have gone by.
    double start = Sys_Seconds();
    int waiting;
    do {
        waiting = 0;
        for (int i = 0; i < SV_Persistent.maxclients; i++) {
            Host_CurrentClient = &SV_Persistent.clients[i];
            if (!Host_CurrentClient->active || !Host_CurrentClient->message.cursize) continue;
            if (NET_CanSendMessage(Host_CurrentClient->connection)) {
                NET_SendMessage(Host_CurrentClient->connection, &Host_CurrentClient->message);
                SZ_Clear(&Host_CurrentClient->message);
            } else {
                NET_GetMessage(Host_CurrentClient->connection);
                waiting++;
            }
        }
    } while (waiting && Sys_Seconds() - start <= SHUTDOWN_FLUSH_SECONDS);

    uint8_t data[4];
    sizebuf notice = {0, 0, data, sizeof data, 0};
    MSG_WriteByte(&notice, svc_disconnect);
    int missed = NET_SendToAll(&notice, SHUTDOWN_NOTIFY_SECONDS);
    if (missed) Con_Printf("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", (unsigned)missed);

    // Host_RemoveClient works on Host_CurrentClient and needs the entities and slots, so it runs
    // before both are wiped.
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        Host_CurrentClient = &SV_Persistent.clients[i];
        if (Host_CurrentClient->active) Host_RemoveClient(crash);
    }
    memset(&SV_State, 0, sizeof SV_State);
    // Only the contents are cleared; the table itself stays on the hunk for the next server, with
    // its pointer and counts.
    memset(SV_Persistent.clients, 0, (size_t)SV_Persistent.slot_count * sizeof(ClientSlot));
}

// Disconnects Host_CurrentClient, which must point into the client table. With crash set, the
// farewell message and the game program are skipped and only the bookkeeping is done.
void Host_RemoveClient(bool crash) {
    ClientSlot* client = Host_CurrentClient;
    if (!crash) {
        if (NET_CanSendMessage(client->connection)) {
            MSG_WriteByte(&client->message, svc_disconnect);
            NET_SendMessage(client->connection, &client->message);
        }
        if (client->player_entity && client->spawned && pr_globals) {
            // The removal may happen while game code is running, so the entity it was working on
            // is put back afterwards.
            int32_t saved = PR_GLOBAL(subject_entity);
            PR_GLOBAL(subject_entity) = EDICT_TO_PROG(client->player_entity);
            PR_ExecuteProgram(PR_GLOBAL(on_client_disconnect));
            PR_GLOBAL(subject_entity) = saved;
        }
        Sys_WriteConsoleText("Client %s removed\n", client->name);
    }
    NET_Close(client->connection);
    client->connection = nullptr;
    // Must precede the loop below, which skips inactive slots and so does not write to the client
    // just removed.
    client->active = 0;
    client->name[0] = 0;
    client->previous_frags = -999999;
    memset(client->previous_player_fields, 0, sizeof client->previous_player_fields);
    // Cleared after the disconnect program, which still reads the entity.
    if (client->player_entity) ED_ClearEdict(client->player_entity);
    client->send_all = 1;
    net_accepted_count--;

    // The distance from the start of the table is the client's number: the third slot gives 2. The
    // remaining clients get an empty name, zero frags and zero colours for it.
    int number = (int)(client - SV_Persistent.clients);
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* other = &SV_Persistent.clients[i];
        if (!other->active) continue;
        MSG_WriteByte(&other->message, svc_updatename);
        MSG_WriteByte(&other->message, number);
        MSG_WriteString(&other->message, "");
        MSG_WriteByte(&other->message, svc_updatefrags);
        MSG_WriteByte(&other->message, number);
        MSG_WriteShort(&other->message, 0);
        MSG_WriteByte(&other->message, svc_updatecolors);
        MSG_WriteByte(&other->message, number);
        MSG_WriteByte(&other->message, 0);
    }
}

// Returns memory to its state after start-up. The surface cache and models are dropped first, then
// the hunk above the mark, then the server and client state that may point into it.
void Host_ResetLevelMemory() {
    Con_DevPrintf("Clearing memory\n");
    D_FlushSurfaceCache();
    Mod_ClearAll();
    // The mark is 0 until Host_Init has set it; freeing to 0 would discard the whole low hunk.
    if (Host_LevelMark) Hunk_FreeToLowMark(Host_LevelMark);
    cls.signon = 0;
    memset(&SV_State, 0, sizeof SV_State);
    memset(&cl, 0, sizeof cl);
}

// --- text to clients ---------------------------------------------------------------------------------

static void Host_WriteText(ClientSlot* client, int type, const char* text) {
    // Only appended to the client's message buffer; a later send delivers it.
    MSG_WriteByte(&client->message, type);
    MSG_WriteString(&client->message, text);
}

void Host_PrintToClient(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Host_WriteText(Host_CurrentClient, svc_print, text);
}

void Host_PrintToAllClients(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted a second time.
    SV_BroadcastPrintf("%s", text);
}

void Host_StuffTextToClient(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Same route as Host_PrintToClient, but marked svc_stufftext instead of svc_print.
    Host_WriteText(Host_CurrentClient, svc_stufftext, text);
}
