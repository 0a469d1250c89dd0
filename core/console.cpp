// The console.
#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/progs.h"
#include "platform/dev_fs.h"
#include "platform/dev_win.h"
#include "screen/screen.h"
#include "sound/sound.h"


// Formats messages, passes them to the system console in pieces, and stores them in a ring of
// fixed-width lines from which the pulled-down console and the notify lines are drawn. The print
// functions format into a local buffer and meet in Con_PrintText, which hands the text to
// Con_Print for wrapping and storing and may then force a screen update. Con_Setup has to run
// before anything is stored: it allocates the ring, and Con_CheckResize gives it a width and a
// line count. Line numbers keep growing while text is printed, and Con_Row maps them onto the ring
// for storing and drawing alike.
char* Con_Text;
// -1 means that no layout exists yet: it differs from every usable width, so the first
// Con_CheckResize lays out the ring, and it keeps that call from re-flowing old text.
int32_t Con_LineWidth = -1;
int32_t Con_TotalLines;
int32_t Con_CurrentLine;
int32_t Con_Column;
int32_t Con_BackScroll;
int32_t Con_VisibleLines;
int32_t Con_NotifyHeight;
int32_t Con_Initialized;
int32_t Con_CarriageReturn;
int32_t Con_DebugLogOn;
int32_t Con_ForcedUp;
// Indexed by line number mod 4, so starting a line replaces the stamp of the line four before it.
float Con_NotifyTimes[CON_NOTIFY_LINES];

Cvar con_notifytime = {"con_notifytime", const_cast<char*>("3"), 0, 0, 0.0f, nullptr};

void (*Con_GlyphDrawer)(int x, int y, int glyph) = Draw_Glyph;

static const char con_log_name[] = "/bconsole.log";
// Longest path of the debug log that start-up deletes.
constexpr int CON_LOG_PATH_SIZE = 1000;
// Pieces handed to the system console, which formats into 1024 bytes.
constexpr int CON_SYSTEM_PIECE = 1000;
// Glyphs of the notify box's frame line.
constexpr int CON_BOX_LEFT = 29;
constexpr int CON_BOX_MIDDLE = 30;
constexpr int CON_BOX_RIGHT = 31;
constexpr int CON_BOX_MAX = 79;

// Guards the forced screen update against prints made while it draws.
static int32_t con_updating;
// The old text while the ring is re-flowed to a new width.
static char con_reflow[CON_BUFFER_SIZE];

static int32_t Con_Row(int32_t line) {
    const int32_t row = line % Con_TotalLines;
    return row < 0 ? row + Con_TotalLines : row;
}

// The cursor glyph: 10 and 11 alternate every quarter second.
static int Con_CursorGlyph() { return 10 + (COM_SaturateInt(Host_RealTime * 4.0) & 1); }

// Ring lines have no terminator, so exactly Con_LineWidth glyphs are drawn. The x + 1 leaves one
// blank glyph cell at the left edge.
static void Con_DrawLine(int y, const char* text) {
    for (int x = 0; x < Con_LineWidth; x++) {
        Con_GlyphDrawer((x + 1) * 8, y, (signed char)text[x]);
    }
}

// --- start-up and resizing ------------------------------------------------------------

void Con_ClearNotify() {
    // Only the stamps go; the text stays in the ring and can still be seen in the console.
    for (float& t : Con_NotifyTimes) {
        t = 0.0f;
    }
}

void Con_CheckResize() {
    if (!Con_Text) {
        return;
    }
    // Two glyph cells are kept free as margins: a 320 pixel screen gives 38 characters. Below 24
    // pixels the result is under 1 and counts as no video.
    int32_t width = vid.width / 8 - 2;
    const bool no_video = width < 1;
    if (no_video) {
        width = CON_DEFAULT_WIDTH;
    }
    // Compared after the stand-in width is chosen, so that a missing video
    // does not blank the text on every call.
    if (width == Con_LineWidth) {
        return;
    }

    if (no_video) {
        Con_LineWidth = width;
        Con_TotalLines = CON_BUFFER_SIZE / width;
        memset(Con_Text, ' ', CON_BUFFER_SIZE);
    } else {
        const int32_t old_width = Con_LineWidth;
        const int32_t old_total = Con_TotalLines;
        const int32_t old_current = Con_CurrentLine;
        Con_LineWidth = width;
        Con_TotalLines = CON_BUFFER_SIZE / width;
        // Old and new rows have different lengths and overlap in the same memory, so the re-flow
        // has to read from a copy.
        memcpy(con_reflow, Con_Text, CON_BUFFER_SIZE);
        memset(Con_Text, ' ', CON_BUFFER_SIZE);
        if (old_width > 0 && old_total > 0) {
            const int32_t lines = old_total < Con_TotalLines ? old_total : Con_TotalLines;
            const int32_t chars = old_width < width ? old_width : width;
            // i counts back from the newest line, which lands on the last new row. Going from 38
            // to 78 columns shrinks the ring from 431 to 210 lines: the newest 210 survive, 38
            // characters each, and the rest of each row stays blank.
            for (int32_t i = 0; i < lines; i++) {
                int32_t old_row = (old_current - i) % old_total;
                if (old_row < 0) {
                    old_row += old_total;
                }
                memcpy(Con_Text + (Con_TotalLines - 1 - i) * width, con_reflow + old_row * old_width,
                       (size_t)chars);
            }
        }
        // The lines have just been renumbered, so the old stamps would belong to the wrong lines.
        Con_ClearNotify();
    }
    Con_BackScroll = 0;
    // Matches the re-flow above, which put the newest line on the last row.
    Con_CurrentLine = Con_TotalLines - 1;
    // A column beyond the new width would write past the line (and, on the
    // last row, past the text).
    if (Con_Column >= Con_LineWidth) {
        Con_Column = 0;
    }
}

void Con_Setup() {
    if (COM_CheckParm("-condebug")) {
        Con_DebugLogOn = 1;
        char path[CON_LOG_PATH_SIZE];
        const int n = snprintf(path, sizeof path, "%s%s", COM_GameDir, con_log_name);
        // A path that was cut to fit would name a different file, so nothing is deleted then.
        if (n > 0 && n < CON_LOG_PATH_SIZE) {
            DevWChar wide[CON_LOG_PATH_SIZE];
            DevSys_MultiToWide(path, wide, CON_LOG_PATH_SIZE);
            DevFs_DeleteFile(wide);
        }
    }

    Con_Text = static_cast<char*>(Hunk_Alloc(CON_BUFFER_SIZE, "context"));
    memset(Con_Text, ' ', CON_BUFFER_SIZE);
    Con_LineWidth = -1;
    Con_CheckResize();

    // Con_Initialized is still 0 here, so this message reaches the system console but is not
    // stored in the ring.
    Con_Printf("Console initialized.\n");

    Cvar_RegisterVariable(&con_notifytime);
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("messagemode", Con_MessageMode_f);
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
    Cmd_AddCommand("clear", Con_Clear_f);
    Con_Initialized = 1;
}

void Con_Init() {
    Con_Setup();
    // The game's text tables live for the whole run from here on.
    PR_LoadStrings();
    PR_LoadInfoStrings();
}

// --- storing text ----------------------------------------------------------------------

static void Con_Linefeed() {
    Con_Column = 0;
    Con_CurrentLine++;
    // Once the ring has wrapped, this row still holds its oldest line, which is dropped here.
    memset(Con_Text + Con_Row(Con_CurrentLine) * Con_LineWidth, ' ', (size_t)Con_LineWidth);
}

// Line feeds are delayed: '\n' only sets the column to 0, and the next character opens the new
// line. After "ab\n" the current line is still the one holding "ab", so no empty line shows below
// it.
void Con_Print(const char* text) {
    if (!Con_Initialized || !text) {
        return;
    }
    Con_BackScroll = 0;

    // A first byte of 1 plays a sound and a first byte of 2 does not; neither is stored.
    if (text[0] == 1) {
        S_LocalSound("misc/comm.wav");
        text++;
    } else if (text[0] == 2) {
        text++;
    }

    for (const char* start = text; *text; text++) {
        const char c = *text;

        // Word wrap: a word that fits on a line but not in the rest of this
        // one starts a new line; a longer one is broken at the line's end.
        // Words are measured where they begin: measured again further in, the
        // tail of a long word would look short and move to a line of its own.
        if (text == start || (signed char)text[-1] <= ' ') {
            int32_t word = 0;
            while (word < Con_LineWidth && (signed char)text[word] > ' ') {
                word++;
            }
            // At width 38, a 5-letter word at column 35 would end at 40, so it moves to a new
            // line. A count equal to the width means the scan hit its limit, and that word is left
            // to break at the line's end.
            if (word != Con_LineWidth && Con_Column + word > Con_LineWidth) {
                Con_Column = 0;
            }
        }

        if (Con_CarriageReturn) {
            Con_CurrentLine--;
            Con_CarriageReturn = 0;
        }

        if (!Con_Column) {
            Con_Linefeed();
            if (Con_CurrentLine >= 0) {
                Con_NotifyTimes[Con_CurrentLine % CON_NOTIFY_LINES] = (float)Host_RealTime;
            }
        }

        switch (c) {
        case '\n':
            Con_Column = 0;
            break;
        case '\r':
            Con_Column = 0;
            Con_CarriageReturn = 1;
            break;
        default:
            Con_Text[Con_Row(Con_CurrentLine) * Con_LineWidth + Con_Column] = c;
            Con_Column++;
            // A full line only resets the column; the next character opens the new line, so the
            // write above stays inside its row.
            if (Con_Column >= Con_LineWidth) {
                Con_Column = 0;
            }
            break;
        }
    }
}

// The system console formats into a smaller buffer: hand it the text in
// pieces so that nothing is cut.
static void Con_SystemOutput(const char* text) {
    char piece[CON_SYSTEM_PIECE + 1];
    size_t length = strlen(text);
    while (length > 0) {
        // A text of 2500 characters goes out as 1000, 1000 and 500.
        const size_t n = length < CON_SYSTEM_PIECE ? length : CON_SYSTEM_PIECE;
        memcpy(piece, text, n);
        piece[n] = 0;
        // Passed through "%s" so that percent signs in the message are not taken as format
        // directives.
        Sys_WriteConsoleText("%s", piece);
        text += n;
        length -= n;
    }
}

static void Con_PrintText(const char* text) {
    Con_SystemOutput(text);

    if (Con_DebugLogOn) {
        char name[CON_LOG_PATH_SIZE];
        snprintf(name, sizeof name, "%s%s", COM_GameDir, con_log_name);
        Con_DebugLog(name, "%s", text);
    }

    // The system console and the log come before this test, so they also get messages printed
    // during start-up or on a dedicated server.
    if (!Con_Initialized || cls.state == CS_DEDICATED) {
        return;
    }
    Con_Print(text);

    // While a level loads, messages show at once.
    if (cls.signon != 4 && !scr_loading_freeze && !con_updating) {
        con_updating = 1;
        // Without the reset on an exception, the flag would stay set and later prints could no
        // longer force an update.
        try {
            SCR_UpdateDisplay();
        } catch (...) {
            con_updating = 0;
            throw;
        }
        con_updating = 0;
    }
}

void Con_Printf(const char* format, ...) {
    char text[CON_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Con_PrintText(text);
}

void Con_DevPrintf(const char* format, ...) {
    // Tested before formatting, so a switched-off message costs almost nothing.
    if (!developer.value) {
        return;
    }
    char text[CON_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Con_PrintText(text);
}

void Con_PrintfNoRedraw(const char* format, ...) {
    char text[CON_NOREDRAW_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The old value is put back instead of 0, because the freeze may already be on when this is
    // called.
    const int old_freeze = scr_loading_freeze;
    scr_loading_freeze = 1;
    try {
        Con_PrintText(text);
    } catch (...) {
        scr_loading_freeze = old_freeze;
        throw;
    }
    scr_loading_freeze = old_freeze;
}

void Con_DebugLog(const char* file, const char* format, ...) {}

// --- drawing --------------------------------------------------------------------------------

void Con_DrawInput() {
    if (key_dest != KEYDEST_CONSOLE && !Con_ForcedUp) {
        return;
    }
    const char* line = Key_Lines[Key_EditLine];
    int32_t pos = Key_LinePos;
    if (pos < 1) {
        pos = 1;
    } else if (pos > KEY_LINE_SIZE - 1) {
        pos = KEY_LINE_SIZE - 1;
    }
    // Past the line's end the visible part scrolls so the cursor stays in
    // the last column.
    const int32_t start = pos >= Con_LineWidth ? pos - Con_LineWidth + 1 : 0;
    const int cursor = Con_CursorGlyph();
    // Relies on Con_VisibleLines, which Con_DrawConsole sets before it calls this.
    const int y = Con_VisibleLines - 16;
    for (int32_t column = 0; column < Con_LineWidth; column++) {
        const int32_t i = start + column;
        int glyph;
        if (i < pos) {
            glyph = (signed char)line[i];
        } else if (i == pos) {
            glyph = cursor;
        } else {
            glyph = ' ';
        }
        Con_GlyphDrawer(8 * (column + 1), y, glyph);
    }
}

void Con_DrawConsole(int lines, bool draw_input) {
    if (lines <= 0 || !Con_Text) {
        return;
    }
    Draw_ConsoleBack(lines);
    Con_VisibleLines = lines;

    // The bottom 16 pixels are kept for the input line. With 100 pixels there are 10 rows starting
    // at y = 4, so the last ends at 84, where the input line begins. Under 24 pixels the count is
    // 0 or less and the loop draws no text.
    const int32_t rows = (lines - 16) >> 3;
    int y = lines & 7;
    for (int32_t i = Con_CurrentLine - rows + 1; i <= Con_CurrentLine; i++, y += 8) {
        int32_t j = i - Con_BackScroll;
        if (j < 0) {
            j = 0;
        }
        Con_DrawLine(y, Con_Text + Con_Row(j) * Con_LineWidth);
    }

    if (draw_input) {
        Con_DrawInput();
    }
}

void Con_DrawNotify() {
    if (!Con_Text) {
        return;
    }
    int y = 0;
    for (int32_t i = Con_CurrentLine - (CON_NOTIFY_LINES - 1); i <= Con_CurrentLine; i++) {
        if (i < 0) {
            continue;
        }
        const float started = Con_NotifyTimes[i % CON_NOTIFY_LINES];
        if (started == 0.0f) {
            continue;
        }
        // With the default of 3, a line started at 10.0 shows until 13.0. y grows only for lines
        // that are drawn, so the remaining ones close up at the top.
        if (Host_RealTime - (double)started > (double)con_notifytime.value) {
            continue;
        }
        scr_notify_clears = 0;
        scr_copy_top = 1;
        Con_DrawLine(y, Con_Text + Con_Row(i) * Con_LineWidth);
        y += 8;
    }

    if (key_dest == KEYDEST_MESSAGE) {
        scr_notify_clears = 0;
        scr_copy_top = 1;
        static const char say[] = "say:";
        for (int i = 0; say[i]; i++) {
            Con_GlyphDrawer(8 + 8 * i, y, say[i]);
        }
        int x = 0;
        // "say:" covers x = 8 to 39, so the typed text starts at 40. The size limit stops the loop
        // even if the buffer has no terminator.
        for (; x < CHAT_BUFFER_SIZE && Key_ChatBuffer[x]; x++) {
            Con_GlyphDrawer(40 + 8 * x, y, (signed char)Key_ChatBuffer[x]);
        }
        Con_GlyphDrawer(40 + 8 * x, y, Con_CursorGlyph());
        y += 8;
    }

    // Only ever raised here, so it keeps the largest height even after the lines have expired.
    if (y > Con_NotifyHeight) {
        Con_NotifyHeight = y;
    }
}

// --- the notify box ------------------------------------------------------------------------

void Con_NotifyBox(const char* text) {
    // Held between 2 and 79 so that both corners exist, the memset count is not negative, and the
    // frame with its terminator fits the array. At 38 columns the frame fills its line, so the
    // text after it starts a new line without a '\n'.
    int32_t length = Con_LineWidth;
    if (length > CON_BOX_MAX) {
        length = CON_BOX_MAX;
    }
    if (length < 2) {
        length = 2;
    }
    char box[CON_BOX_MAX + 2];
    box[0] = (char)CON_BOX_LEFT;
    memset(box + 1, CON_BOX_MIDDLE, (size_t)(length - 2));
    box[length - 1] = (char)CON_BOX_RIGHT;
    box[length] = 0;

    Con_Printf("\n\n");
    Con_Printf("%s", box);
    Con_Printf("%s", text);
    Con_Printf("Press a key.\n");
    Con_Printf("%s", box);

    Key_EventCount = -2;  // the press and the release are swallowed
    key_dest = KEYDEST_CONSOLE;
    // The normal host frame does not run during this wait, so the loop itself has to redraw, fetch
    // the key messages that end it, and advance Host_RealTime.
    do {
        const double before = Sys_Seconds();
        SCR_UpdateDisplay();
        Sys_PumpMessages();
        // The cursor keeps blinking while the host frame waits.
        if (Key_EventCount < 0) Sys_SleepBriefly();
        Host_RealTime += Sys_Seconds() - before;
    } while (Key_EventCount < 0);

    Con_Printf("\n");
    // Input goes to the game afterwards, whatever had it before the box.
    key_dest = KEYDEST_GAME;
}

// --- commands -----------------------------------------------------------------------------------

void Con_ToggleConsole_f() {
    // Closing returns to the game only when connected; otherwise there is no game to show and the
    // menu opens. The on-screen keyboard is lowered on closing and raised on opening.
    if (key_dest == KEYDEST_CONSOLE) {
        DevWin_SHSipPreference(Sys_MainWindow, DEV_SIP_FORCEDOWN);
        if (cls.state == CS_CONNECTED) {
            key_dest = KEYDEST_GAME;
            // Character 0 is kept and the typed rest dropped; position 1 is also the lowest that
            // Con_DrawInput accepts.
            Key_Lines[Key_EditLine][1] = 0;
            Key_LinePos = 1;
        } else {
            M_MenuMain_f();
        }
    } else {
        key_dest = KEYDEST_CONSOLE;
        DevWin_SHSipPreference(Sys_MainWindow, DEV_SIP_UP);
    }
    SCR_HideLoadingPlaque();
    Con_ClearNotify();
}

void Con_Clear_f() {
    if (Con_Text) {
        // The current line, column and stamps are left alone, so printing carries on from the same
        // position in the blanked ring.
        memset(Con_Text, ' ', CON_BUFFER_SIZE);
    }
}

void Con_MessageMode_f() {
    key_dest = KEYDEST_MESSAGE;
    Key_TeamMessage = 0;
}

void Con_MessageMode2_f() {
    key_dest = KEYDEST_MESSAGE;
    Key_TeamMessage = 1;
}
