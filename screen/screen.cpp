// The screen update and what it owns: the view rectangle, the console slide,
// the overlays in their fixed order, centre prints, the loading plaque with
// its freeze and bars, the modal prompt, the icons, the pause picture and
// PCX screenshots.
//
// The update is re-entered from long operations (console prints while
// loading, the plaque, the prompt); the freeze and the plaque and prompt
// flags make the nested calls draw the right thing. The console height is
// kept within the screen so no clear or fill is ever given a negative size.
#include "screen/screen.h"

#include <cstdio>
#include <cstring>

#include "client/cl_parse.h"
#include "client/client.h"
#include "client/view.h"
#include "client/view_shift.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "render/r_local.h"
#include "render/render.h"
#include "sound/sound.h"

// Builds each displayed frame in SCR_UpdateDisplay: background clears, console height, world view,
// overlays, palette, then presentation. Redraws are requested through shared counters: setting one
// to zero asks for a clear on each of the next vid.page_count frames, so that every page gets it.
// Centre text is stored by SCR_StartCenterText, timed by SCR_CheckCenterText and split into the
// shared line table that SCR_BreakLines overwrites on each call. The loading plaque and the yes/no
// prompt raise a flag, run one update and drop the flag again. Nothing is drawn before
// SCR_InitScreen has run.
void V_RecalcPalette();

// Raised by the main loop while the game is paused in the background.
int scr_skip_update;

// ---- Screen state -----------------------------------------------------------------------

Cvar scr_fov = {"fov", const_cast<char*>("90"), 0, 0, 90.0f, nullptr};
// SCR_RecalcViewRect holds this within 30 to 120; from 110 up no rows are kept for the status bar.
Cvar viewsize = {"viewsize", const_cast<char*>("100"), 1, 0, 100.0f, nullptr};
// Rows per second: at 300, a frame of 0.05 seconds moves the console 15 rows.
Cvar scr_conspeed = {"scr_conspeed", const_cast<char*>("300"), 0, 0, 300.0f, nullptr};
Cvar showram = {"showram", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar showturtle = {"showturtle", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar showpause = {"showpause", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar scr_centertime = {"scr_centertime", const_cast<char*>("4"), 0, 0, 4.0f, nullptr};
Cvar scr_printspeed = {"scr_printspeed", const_cast<char*>("8"), 0, 0, 8.0f, nullptr};
int32_t scr_sb_lines;
ScreenRect scr_view_rect;

// While set, SCR_UpdateDisplay returns without drawing, which leaves the last presented frame up
// until the flag is dropped or FREEZE_LIMIT seconds pass.
int scr_loading_freeze;
float scr_freeze_time;
int scr_loading_plaque;
int scr_modal_active;
const char* scr_modal_text;
int scr_initialised;
// Zero shows no bars, 1 fills the first bar, and 2 keeps the first full and fills the second.
int loading_stage;
int loading_steps_total;
int loading_steps_done;
float scr_con_lines;
float scr_con_target;
int scr_full_clears;
int scr_top_clears;
int scr_console_clears;
int scr_notify_clears;
int scr_copy_top;
char scr_center_text[1024];
float scr_center_time_left;
float scr_center_start;
int32_t scr_center_lines;
int scr_plaque_drawn;
int scr_pause_started;
float scr_pause_target;
float scr_pause_position;
int32_t scr_turtle_count;

ScreenChecks scr_last_check;
ScreenIcons scr_icons;

// Offsets into the text last given to SCR_BreakLines; the end is one past the line's last
// character.
int32_t scr_line_starts[SCR_MAX_LINES];
int32_t scr_line_ends[SCR_MAX_LINES];
int32_t scr_line_count;

namespace {

constexpr float FREEZE_LIMIT = 60.0f;
constexpr int STATUS_BAR_LINES = 46;
constexpr int TOP_CLEAR_ROWS = 100;
constexpr int CENTER_WIDTH = 23;
constexpr int LOADING_BAR_LENGTH = 106;
constexpr int KEY_YES = 'y';
constexpr int KEY_NO = 'n';
constexpr int KEY_ESC = 27;
constexpr int PCX_HEADER_BYTES = 128;
constexpr int PCX_RUN_FLAG = 0xC0;

// A value above 12 fails this test and gets the ordinary view and overlays, although plain tests
// of cl.intermission still count it as an intermission.
bool InIntermissionScreen() { return cl.intermission >= 1 && cl.intermission <= 12; }

ViewRect FullScreen() { return ViewRect{0, 0, vid.width, vid.height}; }

// Below the page count means one more clearing is due.
bool ClearDue(int* counter) { return (*counter)++ < vid.page_count; }

void DrawIcon(const Picture* pic, int dx) {
    if (pic) Draw_PicAt(scr_view_rect.x + dx, scr_view_rect.y, pic);
}

void DrawRam() {
    if (showram.value && r_cache_thrash) DrawIcon(scr_icons.ram, 32);
}

void DrawTurtle() {
    if (!showturtle.value) return;
    // One frame under a tenth of a second restarts the count, so the icon needs three slow frames
    // in a row.
    if (Host_FrameTime < 0.1) {
        scr_turtle_count = 0;
        return;
    }
    if (++scr_turtle_count >= 3) DrawIcon(scr_icons.turtle, 0);
}

void DrawNet() {
    if (Host_RealTime - cl.last_received_message < 0.3 || cls.demoplayback) return;
    DrawIcon(scr_icons.net, 64);
}

void DrawCenterOrIntro() {
    if (!SCR_CheckCenterText()) return;
    if (cl_intro_demo) SCR_DrawIntroPlaque(scr_center_text);
    else SCR_DrawCenterText();
}

// The branch order is a priority: the prompt hides the plaque, and either one hides the rest.
// Within a branch, later calls paint over earlier ones, so the menu lands on top of the console.
// Intermission 12 draws neither console nor menu.
void DrawOverlays() {
    if (scr_modal_active) {
        SB_Draw();
        Draw_FadeBackdrop();
        SCR_DrawMessagePlaque(scr_modal_text, 1);
    } else if (scr_loading_plaque) {
        SB_Draw();
        Draw_FadeBackdrop();
        SCR_DrawLoadingPic();
    } else if (!InIntermissionScreen()) {
        DrawRam();
        DrawNet();
        DrawTurtle();
        SCR_DrawPause();
        DrawCenterOrIntro();
        SB_Draw();
        if (cl_plaque_text) SCR_DrawMessagePlaque(cl_plaque_text, 0);
        SCR_DrawConsoleOrNotify();
        M_DrawActiveMenu();
        if (info_plaque_held) {
            SCR_BuildObjectives();
            Info_Plaque_Draw(scr_objectives);
        }
    } else {
        SB_IntermissionOverlay();
        if (cl.intermission < 12) {
            SCR_DrawConsoleOrNotify();
            M_DrawActiveMenu();
        }
    }
}

void DrawBar(int x, int length, int top, int edge, int middle) {
    Draw_FillRect(x, top, length, 1, edge);
    Draw_FillRect(x, top + 1, length, 4, middle);
    Draw_FillRect(x, top + 5, length, 1, edge);
}

// Low byte first, as PCX expects on any host: 320 is stored as 64, 1.
void PutShort(uint8_t* at, int value) {
    at[0] = (uint8_t)(value & 255);
    at[1] = (uint8_t)((value >> 8) & 255);
}

}  // namespace

// ---- Start-up and commands ------------------------------------------------------------

void SCR_InitScreen() {
    Cvar* const variables[] = {&scr_fov, &viewsize, &scr_conspeed, &showram, &showturtle, &showpause,
                               &scr_centertime, &scr_printspeed};
    for (Cvar* v : variables) Cvar_RegisterVariable(v);
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    Cmd_AddCommand("sizeup", SCR_SizeUp_f);
    Cmd_AddCommand("sizedown", SCR_SizeDown_f);
    // Start-up always has the wad by now; code that starts the screen
    // without one (the renderer's own tests) draws no icons.
    if (W_WadBase) {
        scr_icons.ram = Draw_WadPic("ram");
        scr_icons.net = Draw_WadPic("net");
        scr_icons.turtle = Draw_WadPic("turtle");
    }
    // Set last, because SCR_UpdateDisplay refuses to draw until then and a nested update must not
    // meet half-loaded icons.
    scr_initialised = 1;
}

void SCR_SizeUp_f() {
    // The value may leave the allowed range here; view_changed makes the next update that draws
    // run SCR_RecalcViewRect, which clamps it.
    Cvar_SetValue("viewsize", viewsize.value + 10);
    SB_SnapBarHeight();
    vid.view_changed = 1;
}

void SCR_SizeDown_f() {
    Cvar_SetValue("viewsize", viewsize.value - 10);
    SB_SnapBarHeight();
    vid.view_changed = 1;
}

// ---- The frame ----------------------------------------------------------------------------

void SCR_UpdateDisplay() {
    if (scr_skip_update) return;
    if (scr_loading_freeze) {
        if (Host_RealTime - scr_freeze_time <= FREEZE_LIMIT) return;
        // The freeze is dropped before printing, since a console print can re-enter this function
        // and would otherwise land in this same branch again.
        scr_loading_freeze = 0;
        loading_steps_total = 0;
        loading_stage = 0;
        Con_Printf("load failed.\n");
    }
    if (cls.state == CS_DEDICATED || !scr_initialised || !Con_Initialized) return;

    ScreenChecks& last = scr_last_check;
    // Compares with the values seen by the previous frame, so a variable changed from anywhere is
    // noticed without a callback.
    if (viewsize.value != last.viewsize || scr_fov.value != last.fov || lcd_x.value != last.lcd_x) {
        last = {viewsize.value, scr_fov.value, lcd_x.value};
        vid.view_changed = 1;
    }
    // Runs ahead of the clears because it zeroes scr_full_clears, so the background around a
    // resized view is repainted in this same frame.
    if (vid.view_changed) SCR_RecalcViewRect();

    D_BeginBufferAccess();
    if (scr_plaque_drawn) {
        if (!cl_plaque_text || !cl_plaque_text[0]) scr_full_clears = 0;
        else if (!SCR_CheckCenterText()) scr_full_clears = 0;
    }
    // A full clear covers the top rows too, so the top counter waits until no full clear is due.
    // Either clear may paint over the status bar, hence the change mark.
    if (ClearDue(&scr_full_clears)) {
        Draw_TileBackground(0, 0, vid.width, vid.height);
        SB_MarkChanged();
    } else if (ClearDue(&scr_top_clears)) {
        Draw_TileBackground(0, 0, vid.width, TOP_CLEAR_ROWS);
        SB_MarkChanged();
    }
    SCR_SetupConsole();
    D_EndBufferAccess();

    if (!InIntermissionScreen()) V_DrawView();

    D_BeginBufferAccess();
    DrawOverlays();
    if (loading_stage) SCR_DrawLoadingPic();
    D_EndBufferAccess();
    V_RecalcPalette();
    VID_PresentFrame();
}

void SCR_UpdateFull() {
    scr_full_clears = 0;
    SCR_UpdateDisplay();
}

void SCR_RecalcViewRect() {
    scr_full_clears = 0;
    vid.view_changed = 0;
    if (viewsize.value < 30) Cvar_Set("viewsize", "30");
    if (viewsize.value > 120) Cvar_Set("viewsize", "120");
    if (scr_fov.value < 10) Cvar_Set("fov", "10");
    if (scr_fov.value > 110) Cvar_Set("fov", "110");
    SB_SnapBarHeight();
    SB_MarkChanged();
    // An intermission counts as size 110, which gives the view the status bar's rows whatever the
    // player's setting.
    const float size = cl.intermission ? 110.0f : viewsize.value;
    scr_sb_lines = size >= 110 ? 0 : STATUS_BAR_LINES;
    ViewRect rect{};
    R_ComputeViewRect(FullScreen(), &rect, scr_sb_lines);
    scr_view_rect = ScreenRect{rect.x, rect.y, rect.width, rect.height};
    // A switch to a smaller mode can leave the console taller than the screen.
    if (scr_con_lines > vid.height) scr_con_lines = (float)vid.height;
    // The renderer gets the same screen and bar rows as the computation above, so its view and
    // scr_view_rect agree.
    R_SetViewGeometry(FullScreen(), scr_sb_lines, vid.aspect);
}

// ---- Console ---------------------------------------------------------------------------------

void SCR_SetupConsole() {
    Con_CheckResize();
    // SCR_ShowLoadingPlaque has just set the console height to zero; going on could force it back
    // to full height.
    if (scr_loading_plaque) return;
    const float height = (float)vid.height;
    // Until the world is loaded and sign-on is complete there is no view to show, so the console
    // fills the screen at once instead of sliding.
    Con_ForcedUp = !(cl.worldmodel && cls.signon == SIGNONS);
    if (Con_ForcedUp) {
        scr_con_target = scr_con_lines = height;
    } else {
        scr_con_target = key_dest == KEYDEST_CONSOLE ? (float)(vid.height / 2) : 0.0f;
    }
    const float step = (float)(scr_conspeed.value * Host_FrameTime);
    // Each direction stops at the target, so a long frame cannot overshoot and make the console
    // swing back and forth.
    if (scr_con_target < scr_con_lines) {
        scr_con_lines -= step;
        if (scr_con_lines < scr_con_target) scr_con_lines = scr_con_target;
    } else if (scr_con_target > scr_con_lines) {
        scr_con_lines += step;
        if (scr_con_lines > scr_con_target) scr_con_lines = scr_con_target;
    }
    // A mode change or a negative speed may leave the height outside the screen.
    if (scr_con_lines > height) scr_con_lines = height;
    if (scr_con_lines < 0) scr_con_lines = 0;

    const int rows = (int)scr_con_lines;
    // Only the rows below the console are tiled. SCR_DrawConsoleOrNotify zeroes this counter on
    // each frame it draws the console, so clearing goes on for vid.page_count frames after the
    // console has closed.
    if (ClearDue(&scr_console_clears)) {
        Draw_TileBackground(0, rows, vid.width, vid.height - rows);
        SB_MarkChanged();
    } else if (ClearDue(&scr_notify_clears)) {
        Draw_TileBackground(0, 0, vid.width, Con_NotifyHeight);
    } else {
        Con_NotifyHeight = 0;
    }
}

void SCR_DrawConsoleOrNotify() {
    if (scr_con_lines) {
        Con_DrawConsole((int)scr_con_lines, true);
        // Keeps the clear in SCR_SetupConsole due for as long as the console is visible.
        scr_console_clears = 0;
    } else if (key_dest == KEYDEST_GAME || key_dest == KEYDEST_MESSAGE) {
        Con_DrawNotify();
    }
}

// ---- Centre print -----------------------------------------------------------------------------

void SCR_BreakLines(const char* text, int width) {
    // Breaks at '@', at the last space once a line reaches width, or in mid-word if it had no
    // space. With width 5, "AB CD EF" gives "AB" and "CD EF": the sixth character overflows, so
    // the break goes back to the first space. The breaking space or '@' belongs to neither line.
    // Empty text yields one empty line, and text beyond SCR_MAX_LINES lines is dropped.
    scr_line_count = 0;
    int32_t start = 0, space = -1, i = 0;
    for (;;) {
        const char c = text[i];
        const bool ends = c == 0 || c == '@';
        if (!ends && i - start < width) {
            if (c == ' ') space = i;
            i++;
            continue;
        }
        const bool at_space = !ends && space >= 0;
        scr_line_starts[scr_line_count] = start;
        scr_line_ends[scr_line_count] = at_space ? space : i;
        scr_line_count++;
        if (c == 0 || scr_line_count == SCR_MAX_LINES) return;
        start = c == '@' ? i + 1 : at_space ? space + 1 : i;
        i = start;
        space = -1;
    }
}

void SCR_StartCenterText(const char* text) {
    snprintf(scr_center_text, sizeof scr_center_text, "%s", text);
    scr_center_time_left = scr_centertime.value;
    scr_center_start = (float)cl.time;
    SCR_BreakLines(scr_center_text, CENTER_WIDTH);
    // Kept apart from scr_line_count, which the next SCR_BreakLines call for another text
    // replaces.
    scr_center_lines = scr_line_count;
}

bool SCR_CheckCenterText() {
    // Each call takes one frame's time off, so this is a countdown as well as a test. During an
    // intermission the text does not expire, but it still shows only while keys go to the game.
    scr_center_time_left = (float)(scr_center_time_left - Host_FrameTime);
    if (scr_center_time_left <= 0 && !cl.intermission) return false;
    return key_dest == KEYDEST_GAME;
}

void SCR_DrawCenterText() {
    // In an intermission the text appears gradually: at 8 characters a second, two seconds allow
    // 16. Elsewhere 9999 exceeds the text buffer, so all of it shows.
    int budget = cl.intermission ? COM_SaturateInt(scr_printspeed.value * (cl.time - scr_center_start)) : 9999;
    // Split again on each draw because the shared table may hold another text's lines by now.
    SCR_BreakLines(scr_center_text, CENTER_WIDTH);
    // Centres the block in 200 rows: three lines start at row 88.
    int y = (200 - 8 * scr_line_count) / 2;
    for (int32_t l = 0; l < scr_line_count && budget > 0; l++, y += 8) {
        int length = scr_line_ends[l] - scr_line_starts[l];
        if (length > budget) length = budget;
        char line[CENTER_WIDTH + 1];
        if (length > CENTER_WIDTH) length = CENTER_WIDTH;
        memcpy(line, scr_center_text + scr_line_starts[l], (size_t)length);
        line[length] = 0;
        M_PrintHighlightedShifted((200 - 8 * length) / 2, y, line);
        budget -= length;
    }
}

// ---- Pause, loading plaque and bars --------------------------------------------------------

void SCR_DrawPause() {
    if (!showpause.value) return;
    if (!cl.paused) {
        // Lets the next pause start its slide from the top again.
        scr_pause_started = 0;
        return;
    }
    if (!scr_pause_started) {
        scr_pause_started = 1;
        scr_pause_target = 1.0f;
        scr_pause_position = 0;
    }
    const Picture* pic = Draw_CachePic("gfx/menu/paused.lmp");
    if (scr_pause_position < scr_pause_target) {
        // The step is a share of the remaining distance, so the slide slows down: a 0.05 second
        // frame moves it 0.1 at first. Very small steps become 0.004, as a shrinking share alone
        // would hardly ever arrive.
        const float step = (float)((scr_pause_target - scr_pause_position) / 0.5 * Host_FrameTime);
        scr_pause_position += step < 0.001f ? 0.004f : step;
        if (scr_pause_position > scr_pause_target) scr_pause_position = scr_pause_target;
    }
    // Position 0 puts the picture wholly above the screen and 1 puts its top at row 0; a 24-row
    // picture at 0.5 is drawn from -12.
    Draw_PicTransparentClipped((vid.width - pic->width) / 2, (int)(pic->height * scr_pause_position - pic->height),
                               pic);
}

void SCR_DrawLoadingPic() {
    if (!scr_loading_plaque && !loading_stage) return;
    const Picture* pic = Draw_CachePic("gfx/menu/loading.lmp");
    const int x = (vid.width - pic->width) / 2;
    Draw_PicAt(x, 0, pic);
    if (!loading_stage) return;
    // The product is taken in 64 bits because large step counts would overflow an int. 30 of 60
    // steps give 53, and a total of zero gives an empty bar instead of a division by zero.
    int length = loading_steps_total ? (int)((int64_t)loading_steps_done * LOADING_BAR_LENGTH / loading_steps_total) : 0;
    // More steps done than announced must not run the bar out of its box.
    if (length < 0) length = 0;
    if (length > LOADING_BAR_LENGTH) length = LOADING_BAR_LENGTH;
    const int first = loading_stage == 1 ? length : LOADING_BAR_LENGTH;
    const int second = loading_stage == 2 ? length : 0;
    DrawBar(x + 42, first, 87, 136, 138);
    DrawBar(x + 42, second, 97, 168, 170);
}

void SCR_ShowLoadingPlaque() {
    S_StopAllSounds(true);
    // Sounds stop in any case, but the plaque and the freeze need a fully signed-on connection.
    if (cls.state != CS_CONNECTED || cls.signon != SIGNONS) return;
    Con_ClearNotify();
    scr_center_time_left = 0;
    scr_con_lines = 0;
    scr_loading_plaque = 1;
    scr_full_clears = 0;
    SB_MarkChanged();
    // Must run between the two flags: the plaque flag makes this update draw the picture, and the
    // freeze, if set earlier, would make it return without drawing.
    SCR_UpdateDisplay();
    scr_loading_plaque = 0;
    scr_loading_freeze = 1;
    scr_freeze_time = (float)Host_RealTime;
}

void SCR_HideLoadingPlaque() {
    scr_loading_freeze = 0;
    scr_full_clears = 0;
    scr_top_clears = 0;
    Con_ClearNotify();
}

// ---- Modal prompt -------------------------------------------------------------------------------

int SCR_AskYesNo(const char* message) {
    // A dedicated server has no screen to ask on, so the answer is yes.
    if (cls.state == CS_DEDICATED) return 1;
    // Only the pointer is kept, so the message must stay valid while the prompt is drawn.
    scr_modal_text = message;
    scr_full_clears = 0;
    scr_modal_active = 1;
    SCR_UpdateDisplay();
    // The prompt is drawn once and stays on screen during the wait; with the flag down, the update
    // after the answer paints over it.
    scr_modal_active = 0;
    S_ClearBuffer();
    // The wait sleeps between pumps as the main loop does, so the clock (the
    // virtual one too) moves on and timed input reaches the prompt.
    for (;;) {
        Key_EventCount = -1;
        Sys_PumpMessages();
        if (Key_LastPress == KEY_YES || Key_LastPress == KEY_NO || Key_LastPress == KEY_ESC) break;
        Sys_SleepBriefly();
    }
    scr_full_clears = 0;
    SCR_UpdateDisplay();
    // No and Escape both return 0; other keys never leave the loop.
    return Key_LastPress == KEY_YES;
}

// ---- Screenshots ----------------------------------------------------------------------------------

bool SCR_WritePCX(const char* name, const uint8_t* frame, int width, int height, int row_bytes,
                  const uint8_t* palette) {
    // Worst case: every pixel takes two bytes. The extra 1000 covers the 128-byte header, the
    // palette marker and 768 palette bytes, 897 in all.
    const int64_t capacity = (int64_t)width * height * 2 + 1000;
    uint8_t* out = static_cast<uint8_t*>(Hunk_AllocTemporary(capacity));
    if (!out) {
        Con_Printf("SCR_ScreenShot_f: not enough memory\n");
        return false;
    }
    memset(out, 0, PCX_HEADER_BYTES);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The window's corners are inclusive, so a width of 320 is stored as 319.
    PutShort(out + 8, width - 1);
    PutShort(out + 10, height - 1);
    PutShort(out + 12, width);
    PutShort(out + 14, height);
    out[65] = 1;
    PutShort(out + 66, width);
    PutShort(out + 68, 2);
    uint8_t* p = out + PCX_HEADER_BYTES;
    for (int y = 0; y < height; y++) {
        // Rows are row_bytes apart, which may be more than width; the padding is not written.
        const uint8_t* row = frame + (intptr_t)y * row_bytes;
        for (int x = 0; x < width; x++) {
            // Bytes of 192 and up would read as run counts: each goes as a run of one.
            if (row[x] >= PCX_RUN_FLAG) *p++ = PCX_RUN_FLAG | 1;
            *p++ = row[x];
        }
    }
    *p++ = 0x0C;
    // The palette follows the marker byte as 256 colours of three bytes; without one, all are
    // black.
    for (int i = 0; i < 768; i++) *p++ = palette ? palette[i] : 0;
    return COM_WriteFile(name, out, (int32_t)(p - out));
}

void SCR_ScreenShot_f() {
    char path[COM_PATH_SIZE + 32];
    snprintf(path, sizeof path, "%s/shots", COM_GameDir);
    Sys_MakeDirectory(path);
    char name[] = "shots/torvi00.pcx";
    int n = 0;
    for (; n < 100; n++) {
        // Positions 11 and 12 are the two digits in the name, so 37 gives torvi37. Changing the
        // prefix means changing both indexes.
        name[11] = (char)('0' + n / 10);
        name[12] = (char)('0' + n % 10);
        snprintf(path, sizeof path, "%s/%s", COM_GameDir, name);
        // A stamp of -1 is taken to mean that no such file exists, so the first free number is
        // used and earlier shots are kept.
        if (Sys_FileStamp(path) == -1) break;
    }
    if (n == 100) {
        Con_Printf("SCR_ScreenShot_f: Couldn't create a PCX file\n");
        return;
    }
    if (!vid.frame_buffer) return;
    D_BeginBufferAccess();
    const bool written =
        SCR_WritePCX(name, vid.frame_buffer, vid.width, vid.height, vid.row_bytes, Host_BasePalette);
    D_EndBufferAccess();
    if (written) Con_Printf("Wrote %s\n", name);
}
