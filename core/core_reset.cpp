// The core's reset between tests.
#include "core/host.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_save.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "core/state_snapshot.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"

// Puts the core's globals back to the values they held when this was first called. The static
// snapshot is built on that first call, which therefore only records; each later call closes
// files, resets the system layer, restores the snapshot and then clears the variable and command
// registries. The first call has to come before a run changes anything, because whatever it finds
// becomes the starting state.
void Core_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        Cmd_Text, Cmd_WaitFlag, Cmd_Functions, Cmd_Aliases, Cmd_Source, COM_HostBigEndian, COM_Token,
        COM_Argc, COM_Argv, COM_CommandLine, Con_Text, Con_LineWidth, Con_TotalLines, Con_CurrentLine,
        Con_Column, Con_BackScroll, Con_VisibleLines, Con_NotifyHeight, Con_Initialized,
        Con_CarriageReturn, Con_DebugLogOn, Con_ForcedUp, Con_NotifyTimes, con_notifytime,
        Cvar_Variables, COM_SearchPaths, COM_GameDir, COM_PakFound, COM_SaveDir, COM_CacheDir,
        COM_FileSize, COM_ProgHack, Host_Params, Host_RealTime, Host_OldRealTime, Host_FrameTime,
        Host_Time, Host_FrameCount, Host_Initialized, Host_LevelMark, Host_BasePalette, Host_Colormap,
        Host_InError, Host_ShutdownStarted, Host_MinimumMemory, host_framerate, host_speeds,
        sys_ticrate, serverprofile, fraglimit, timelimit, teamplay, samelevel, noexit, skill, developer,
        deathmatch, randomclass, coop, pausable, sys_adaptive, temp1, key_dest, Key_Bindings, Key_Down,
        Key_Repeats, Key_ConsoleKeys, Key_MenuBound, Key_ShiftTable, Key_ShiftDown, Key_Lines,
        Key_EditLine, Key_HistoryLine, Key_LinePos, Key_ChatBuffer, Key_ChatLength, Key_TeamMessage,
        Key_EventCount, Key_LastPress, Vec_ValueLog, Vec_ValueLogCount, net_message, MSG_ReadCount,
        MSG_BadRead, Sys_FileSlots, Sys_ClockShift, Sys_TickPeriod, Sys_ClockTicks, Sys_FirstClockRead,
        Sys_Clock, Sys_LastClock, Sys_SameTimeCount, Sys_IsDedicated, Sys_MainWindow, Sys_AppInstance,
        Sys_StartupNotice, Sys_LoopTime, Sys_Event, Sys_ConsoleOutput, Sys_ConsoleInput, GXOpenDisplay,
        GXCloseDisplay, GXGetDisplayProperties, GXBeginDraw, GXEndDraw, GXOpenInput, GXCloseInput,
        GXGetDefaultKeys, Sys_DisplayProps, Sys_PixelStepX, Sys_PixelStepY, W_WadBase, W_WadSize,
        W_NumLumps, W_Lumps, Hunk_Base, Hunk_Size, Hunk_LowUsed, Hunk_HighUsed, Hunk_TempActive,
        Hunk_TempMark, Zone_Main, Cache_Head, Host_NoclipActive, Host_WorkingSaveDir,
        Host_PreviousLevelTime, Host_SaveAskYesNo);
    // On the call that built the snapshot the globals already hold the recorded values, so there
    // is nothing to undo.
    if (first_values.JustKept()) return;
    // Files are closed while Sys_FileSlots still describes the open ones; restoring first would
    // overwrite that table.
    COM_ResetFilesystem();
    Sys_ResetState();
    first_values.Restore();
    // This follows the restore so that the variable list ends up empty and every remembered
    // variable has its declared text, whatever pointers the snapshot put back.
    Cvar_ResetVariables();
    Cmd_ResetCommands();
}
