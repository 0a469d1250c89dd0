// Host commands: a thin stand-in until the host commands land; quit and a
// first map.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "game/server.h"
#include "screen/screen.h"

static void Host_Quit_f() {
    if (key_dest != KEYDEST_CONSOLE && cls.state != CS_DEDICATED) {
        M_MenuQuit_f();
        return;
    }
    CL_DropConnection();
    Host_ShutdownServer(false);
    Sys_ExitProgram();
}

// Appends the words from `first` on, each followed by one blank, as far as
// the buffer holds whole words.
static void Host_JoinWords(char* out, size_t size, int first) {
    size_t used = strlen(out);
    for (int i = first; i < Cmd_Argc(); i++) {
        const char* word = Cmd_Argv(i);
        const size_t length = strlen(word);
        if (used + length + 1 >= size) break;
        memcpy(out + used, word, length);
        out[used + length] = ' ';
        used += length + 1;
        out[used] = 0;
    }
}

static constexpr uint32_t OBJECTIVE_DEATHMATCH_BIT = 0x80000000u;

static void Host_Map_f() {
    if (Cmd_Argc() < 2) {
        Con_Printf("map <levelname>: start a new server\nCurrently on: %s\n", cl.levelname);
        Con_Printf("%s\n", cls.mapstring);
        return;
    }
    if (Cmd_Source != CMDSRC_LOCAL) return;
    // A name the server cannot hold leaves the running level alone.
    if (!SV_SpawnNamesFit(Cmd_Argv(1), nullptr)) return;

    cls.demonum = -1;
    CL_DropConnection();
    Host_ShutdownServer(false);
    key_dest = KEYDEST_GAME;
    SCR_ShowLoadingPlaque();

    SV_ObjectiveMask[0] = 0;
    SV_ObjectiveMask[1] = (coop.value == 0 && deathmatch.value != 0) ? OBJECTIVE_DEATHMATCH_BIT : 0;

    cls.mapstring[0] = 0;
    Host_JoinWords(cls.mapstring, sizeof cls.mapstring - 1, 0);
    strcat(cls.mapstring, "\n");

    SV_Persistent.serverflags = 0;
    char name[sizeof SV_State.name];
    snprintf(name, sizeof name, "%s", Cmd_Argv(1));
    SpawnServer(name, nullptr);

    if (SV_State.active && cls.state != CS_DEDICATED) {
        loading_stage = 2;
        cls.spawnparms[0] = 0;
        Host_JoinWords(cls.spawnparms, sizeof cls.spawnparms, 2);
        Cmd_ExecuteLine("connect local", CMDSRC_LOCAL);
    }
}

void Host_RegisterCommands() {
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("map", Host_Map_f);
}
