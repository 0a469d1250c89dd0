// Host commands: a thin stand-in until the host commands land; only quit.
#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/keys.h"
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

void Host_RegisterCommands() { Cmd_AddCommand("quit", Host_Quit_f); }
