// The options menu, the key binding menu, the video modes menu (the video
// layer's hooks), the help pages and the quit screen with its credits roll.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "screen/menu.h"
#include "sound/cd_audio.h"
#include "sound/sound.h"

// These positions are kept between visits: the entry operations leave the key menu's cursor and
// scroll alone, and only the help page starts over. While m_keys_waiting is nonzero, the next key
// is taken as a binding and not as a menu command.
int32_t m_options_cursor, m_keys_cursor, m_keys_first, m_keys_waiting, m_help_page;
// Filled by M_MenuQuit_f and then advanced by M_QuitDraw, which keeps the scroll position, the
// pass count and the current roll here from one frame to the next.
QuitScreen m_quit;

// The command text is compared exactly with a key's binding, so it must be spelled as it would be
// bound. The order here is the order on screen, and m_keys_cursor indexes the table.
// M_BINDING_ROWS has to equal the number of entries, because a larger value would leave rows
// without text.
const MenuBinding m_bindings[M_BINDING_ROWS] = {
    {"+attack", "attack"},           {"impulse 10", "change weapon"},   {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},    {"+back", "backpedal"},            {"+left", "turn left"},
    {"+right", "turn right"},        {"+speed", "run"},                 {"+moveleft", "step left"},
    {"+moveright", "step right"},    {"+strafe", "sidestep"},           {"+crouch", "crouch"},
    {"+lookup", "look up"},          {"+lookdown", "look down"},        {"centerview", "center view"},
    {"+mlook", "mouse look"},        {"+klook", "keyboard look"},       {"+moveup", "swim up"},
    {"+movedown", "swim down"},      {"impulse 13", "lift object"},     {"invuse", "use inv item"},
    {"impulse 44", "drop inv item"}, {"+showinfo", "full inventory"},   {"+showdm", "info / frags"},
    {"toggle_dm", "toggle frags"},   {"+infoplaque", "objectives"},     {"invleft", "inv move left"},
    {"invright", "inv move right"},  {"impulse 100", "inv:torch"},      {"impulse 101", "inv:qrtz flask"},
    {"impulse 102", "inv:mystic urn"}, {"impulse 103", "inv:krater"},   {"impulse 104", "inv:chaos devc"},
    {"impulse 105", "inv:tome power"}, {"impulse 106", "inv:summon stn"}, {"impulse 107", "inv:invisiblty"},
    {"impulse 108", "inv:glyph"},    {"impulse 109", "inv:boots"},      {"impulse 110", "inv:repulsion"},
    {"impulse 111", "inv:bo peep"},  {"impulse 112", "inv:flight"},     {"impulse 113", "inv:force cube"},
    {"impulse 114", "inv:icon defn"},
};

// The display of this system is never windowed.
static bool M_Windowed() { return false; }
// Decides whether row 15 of the options menu is drawn and whether the cursor may rest on it.
static bool M_VideoHookInstalled() { return vid_menu_draw_hook != nullptr; }

// ---- Entry operations -----------------------------------------------------------------------

void M_MenuOptions_f() {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_OPTIONS;
    m_enter_sound = 1;
    // The cursor survives from the last visit, so it is moved off the windowed-only row, which
    // would have no label beside it.
    if (m_options_cursor == 16 && !M_Windowed()) m_options_cursor = 0;
}

void M_MenuKeys_f() {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_KEYS;
    m_enter_sound = 1;
}

void M_MenuVideo_f() {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_VIDEO;
    m_enter_sound = 1;
}

void M_MenuHelp_f() {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_HELP;
    m_enter_sound = 1;
    // Each opening starts at the first page, whatever page was showing last.
    m_help_page = 0;
}

void M_MenuQuit_f() {
    // A second request while the quit screen is up would store MENU_QUIT as the covered state and
    // lose the menu underneath.
    if (menu_state == MENU_QUIT) return;
    // Must be read before key_dest is overwritten. It tells M_QuitDraw whether there is a menu to
    // draw beneath the credits.
    m_quit.was_in_menu = key_dest == KEYDEST_MENU;
    key_dest = KEYDEST_MENU;
    m_quit.covered_state = menu_state;
    menu_state = MENU_QUIT;
    m_enter_sound = 1;
    // Every opening begins the first roll from its start, even if the last visit had reached the
    // second one.
    m_quit.position = 0;
    m_quit.passes = 0;
    m_quit.roll = m_credits_roll;
    m_quit.roll_lines = M_CREDITS_LINES;
    m_quit.sound_played = 0;
}

// ---- Options ----------------------------------------------------------------------------------

void M_DrawSlider(int x, int y, float value) {
    // Variables can hold values outside the menu's range, so the clamp keeps the knob on the
    // track.
    if (value < 0) value = 0;
    if (value > 1) value = 1;
    M_DrawGlyph(x - 8, y, 256);
    for (int i = 0; i < 10; i++) M_DrawGlyph(x + 8 * i, y, 257);
    M_DrawGlyph(x + 80, y, 258);
    // The knob travels 72 pixels, from the first of the ten middle glyphs to the last: 0 puts it
    // at x, 0.5 at x + 36 and 1 at x + 72.
    M_DrawGlyph(COM_SaturateInt(x + 72 * value), y, 259);
}

void M_DrawOnOff(int x, int y, int on) { M_PrintHighlighted(x, y, on ? "on" : "off"); }

static float M_Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

// Any nonzero value counts as on and becomes 0, so a value such as 0.5 needs two toggles to reach
// 1.
static void M_ToggleVariable(const char* name) { Cvar_SetValue(name, Cvar_GetValue(name) == 0 ? 1.0f : 0.0f); }

// The case of the stored text is ignored, and an unknown value shows as "None". M_AdjustOption
// treats unknown values the same way.
static const char* M_MusicTypeName() {
    const char* t = Cvar_GetString("bgmtype");
    if (strcasecmp(t, "midi") == 0) return "MIDI";
    if (strcasecmp(t, "cd") == 0) return "CD";
    return "None";
}

// Changes the row under the cursor by one step, with direction being -1 or 1. The on/off rows
// ignore the direction and flip either way. Rows that hold no setting reach the default case and
// only play the sound.
void M_AdjustOption(int direction) {
    M_Sound("fenwick/menu3.wav");
    switch (m_options_cursor) {
    case 3:
        // The limits 30 and 120 belong with the slider formula in M_OptionsDraw, so change both
        // together. At 120 a further step gives 130, which is clamped back to 120.
        Cvar_SetValue("viewsize", M_Clamp(Cvar_GetValue("viewsize") + 10 * direction, 30, 120));
        SB_SnapBarHeight();
        vid.view_changed = 1;
        break;
    // The step is subtracted because brightness rises as gamma falls. From 1, a step right gives
    // 0.95, which the slider shows as (1 - 0.95) / 0.5 = 0.1.
    case 4: Cvar_SetValue("gamma", M_Clamp(Cvar_GetValue("gamma") - 0.05f * direction, 0.5f, 1)); break;
    case 5: Cvar_SetValue("sensitivity", M_Clamp(Cvar_GetValue("sensitivity") + 0.5f * direction, 1, 11)); break;
    // Stepping right goes none, midi, cd and back to none; stepping left goes the other way round.
    case 6: {
        const char* t = Cvar_GetString("bgmtype");
        const char* next;
        if (strcasecmp(t, "midi") == 0) next = direction < 0 ? "none" : "cd";
        else if (strcasecmp(t, "cd") == 0) next = direction < 0 ? "midi" : "none";
        else next = direction < 0 ? "cd" : "midi";
        Cvar_Set("bgmtype", next);
        break;
    }
    case 7: Cvar_SetValue("bgmvolume", M_Clamp(Cvar_GetValue("bgmvolume") + 0.1f * direction, 0, 1)); break;
    case 8: Cvar_SetValue("volume", M_Clamp(Cvar_GetValue("volume") + 0.1f * direction, 0, 1)); break;
    case 9: {
        // Anything above 200 counts as running, the same test the "Always Run" row uses for its
        // display. Both speeds get the same new value, so they cannot drift apart here: 400
        // becomes 200, and 200 becomes 400.
        const float speed = Cvar_GetValue("cl_forwardspeed") > 200 ? 200.0f : 400.0f;
        Cvar_SetValue("cl_forwardspeed", speed);
        Cvar_SetValue("cl_backspeed", speed);
        break;
    }
    // Only the sign changes, so the strength of the pitch setting is kept. A negative value is
    // shown as "on".
    case 10: Cvar_SetValue("m_pitch", -Cvar_GetValue("m_pitch")); break;
    case 11: M_ToggleVariable("lookspring"); break;
    case 12: M_ToggleVariable("lookstrafe"); break;
    // The record is not in the variable list (the command took the name).
    case 13: crosshair.value = crosshair.value == 0 ? 1.0f : 0.0f; break;
    case 14: Cbuf_AddText((in_mlook.state & 1) ? "-mlook" : "+mlook"); break;
    case 16: M_ToggleVariable("_windowed_mouse"); break;
    default: break;
    }
}

// Values are read afresh on each draw and none are cached, so a change made from the console or a
// config shows up here as well. Rows are 8 pixels apart from y 32, and their numbers must agree
// with the cases in M_AdjustOption and M_OptionsEnter.
void M_OptionsDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title3.lmp");
    auto row = [](int i) { return 32 + 8 * i; };
    M_PrintHighlighted(16, row(0), "    controls");
    M_PrintHighlighted(16, row(1), "    console");
    M_PrintHighlighted(16, row(2), "    defaults");
    M_PrintHighlighted(16, row(3), "           Screen size");
    // Maps the 30 to 120 range onto 0 to 1, so a view size of 75 puts the knob in the middle.
    M_DrawSlider(148, row(3), (Cvar_GetValue("viewsize") - 30) / 90);
    M_PrintHighlighted(16, row(4), "    Brightness");
    M_DrawSlider(148, row(4), (1 - Cvar_GetValue("gamma")) / 0.5f);
    M_PrintHighlighted(16, row(5), "   Mouse Speed");
    M_DrawSlider(148, row(5), (Cvar_GetValue("sensitivity") - 1) / 10);
    M_PrintHighlighted(16, row(6), "            Music Type");
    M_PrintHighlighted(148, row(6), M_MusicTypeName());
    M_PrintHighlighted(16, row(7), "          Music Volume");
    M_DrawSlider(148, row(7), Cvar_GetValue("bgmvolume"));
    M_PrintHighlighted(16, row(8), "  Sound Volume");
    M_DrawSlider(148, row(8), Cvar_GetValue("volume"));
    M_PrintHighlighted(16, row(9), "    Always Run");
    M_DrawOnOff(140, row(9), Cvar_GetValue("cl_forwardspeed") > 200);
    M_PrintHighlighted(16, row(10), "    Invert Mouse");
    M_DrawOnOff(148, row(10), Cvar_GetValue("m_pitch") < 0);
    M_PrintHighlighted(16, row(11), "    Lookspring");
    M_DrawOnOff(140, row(11), Cvar_GetValue("lookspring") != 0);
    M_PrintHighlighted(16, row(12), "    Lookstrafe");
    M_DrawOnOff(140, row(12), Cvar_GetValue("lookstrafe") != 0);
    M_PrintHighlighted(16, row(13), "    Show Crosshair");
    M_DrawOnOff(148, row(13), crosshair.value != 0);
    M_PrintHighlighted(16, row(14), "    Mouse Look");
    M_DrawOnOff(148, row(14), in_mlook.state & 1);
    // Without the hook the row stays blank, and M_OptionsKey moves the cursor past it.
    if (M_VideoHookInstalled()) M_PrintHighlighted(16, row(15), "         Video");
    if (M_Windowed()) {
        M_PrintHighlighted(16, row(16), "     Use Mouse");
        M_DrawOnOff(148, row(16), Cvar_GetValue("_windowed_mouse") != 0);
    }
    M_DrawGlyph(132, row(m_options_cursor), 12 + M_BlinkBit());
}

// Rows 0, 1, 2 and 15 open or run something. On the others Enter acts like the right arrow, so on
// a slider it raises the value by one step.
static void M_OptionsEnter() {
    m_enter_sound = 1;
    switch (m_options_cursor) {
    case 0: M_MenuKeys_f(); break;
    case 1:
        // The menu state is cleared first, so that the console toggle does not run with the
        // options menu still active.
        menu_state = MENU_NONE;
        Con_ToggleConsole_f();
        break;
    // The text is only queued, so the menu stays open and shows the defaults once the command
    // buffer has run.
    case 2: Cbuf_AddText("exec default.cfg\n"); break;
    case 15: M_MenuVideo_f(); break;
    default: M_AdjustOption(1); break;
    }
}

void M_OptionsKey(int key) {
    switch (key) {
    case KEY_ESCAPE: M_MenuMain_f(); break;
    case KEY_ENTER: M_OptionsEnter(); break;
    case KEY_UPARROW:
        M_Sound("fenwick/menu1.wav");
        if (--m_options_cursor < 0) m_options_cursor = M_OPTION_ROWS - 1;
        break;
    case KEY_DOWNARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_options_cursor >= M_OPTION_ROWS) m_options_cursor = 0;
        break;
    case KEY_LEFTARROW: M_AdjustOption(-1); break;
    case KEY_RIGHTARROW: M_AdjustOption(1); break;
    default: break;
    }
    // The windowed-only row first, so an UPARROW that lands on a missing
    // video row goes on to the row above it.
    if (m_options_cursor == 16 && !M_Windowed()) m_options_cursor = key == KEY_UPARROW ? 15 : 0;
    // This check must follow the row 16 check. Moving up onto row 16 with no video hook gives 15
    // and then 14 in the same call, while moving down from 14 lands on 15 and wraps to 0.
    if (m_options_cursor == 15 && !M_VideoHookInstalled()) m_options_cursor = key == KEY_UPARROW ? 14 : 0;
}

// ---- Key bindings ----------------------------------------------------------------------------

void M_FindKeysForCommand(const char* command, int keys[2]) {
    // Slots fill in key number order, so keys[0] == -1 means the command is unbound and keys[1] !=
    // -1 means it has at least two keys. Further keys are not reported.
    keys[0] = keys[1] = -1;
    int found = 0;
    for (int k = 0; k < KEY_COUNT && found < 2; k++)
        if (Key_Bindings[k] && strcmp(Key_Bindings[k], command) == 0) keys[found++] = k;
}

// Clears every key holding the command, including any beyond the two that the menu can show.
void M_UnbindCommand(const char* command) {
    for (int k = 0; k < KEY_COUNT; k++)
        if (Key_Bindings[k] && strcmp(Key_Bindings[k], command) == 0) Key_SetBinding(k, "");
}

void M_KeysDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title6.lmp");
    if (m_keys_waiting) M_PrintPlain(12, 32, "Press a key or button for this action");
    else M_PrintPlain(18, 32, "Enter to change, backspace to clear");
    // The two marks show that there are more rows above or below the visible part.
    if (m_keys_first > 0) M_DrawGlyph(6, 48, 128);
    if (m_keys_first + M_BINDING_VISIBLE < M_BINDING_ROWS) M_DrawGlyph(6, 152, 129);
    for (int r = 0; r < M_BINDING_VISIBLE; r++) {
        const int t = m_keys_first + r;
        if (t >= M_BINDING_ROWS) break;
        const int y = 48 + 8 * r;
        M_PrintHighlighted(16, y, m_bindings[t].label);
        int keys[2];
        M_FindKeysForCommand(m_bindings[t].command, keys);
        if (keys[0] == -1) {
            M_PrintPlain(140, y, "???");
            continue;
        }
        char first[32];
        snprintf(first, sizeof first, "%s", Key_KeynumToString(keys[0]));
        M_PrintPlain(140, y, first);
        // Characters are 8 pixels wide. A six-letter name gives 48, so "or" starts at 196 and the
        // second key at 220, with one blank character on each side of "or".
        const int width = 8 * (int)strlen(first);
        if (keys[1] != -1) {
            M_PrintPlain(148 + width, y, "or");
            M_PrintPlain(172 + width, y, Key_KeynumToString(keys[1]));
        }
    }
    // The cursor is an index into the whole table, so the scroll offset is subtracted to get its
    // screen row. While a key is awaited it turns into '='.
    M_DrawGlyph(130, 48 + 8 * (m_keys_cursor - m_keys_first), m_keys_waiting ? '=' : 12 + M_BlinkBit());
}

// Takes a single key and ends the wait whatever it was. Escape and the backquote cancel without
// binding, so neither can be bound from this menu.
static void M_KeysWaitingKey(int key) {
    M_Sound("fenwick/menu1.wav");
    if (key != KEY_ESCAPE && key != '`') {
        char line[160];
        // The quotes keep a command with a space, such as "impulse 10", together as one argument.
        snprintf(line, sizeof line, "bind \"%s\" \"%s\"\n", Key_KeynumToString(key), m_bindings[m_keys_cursor].command);
        // Put at the front of the buffer, so the binding is made before any commands already
        // queued.
        Cbuf_PrependText(line);
    }
    m_keys_waiting = 0;
}

void M_KeysKey(int key) {
    // Comes before the switch so that arrows, Enter and Backspace can themselves be bound while a
    // key is awaited.
    if (m_keys_waiting) {
        M_KeysWaitingKey(key);
        return;
    }
    switch (key) {
    case KEY_ESCAPE: M_MenuOptions_f(); break;
    case KEY_UPARROW:
    case KEY_LEFTARROW:
        M_Sound("fenwick/menu1.wav");
        if (--m_keys_cursor < 0) m_keys_cursor = M_BINDING_ROWS - 1;
        break;
    case KEY_DOWNARROW:
    case KEY_RIGHTARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_keys_cursor >= M_BINDING_ROWS) m_keys_cursor = 0;
        break;
    case KEY_ENTER: {
        int keys[2];
        M_FindKeysForCommand(m_bindings[m_keys_cursor].command, keys);
        M_Sound("fenwick/menu2.wav");
        // The menu shows two keys per command. With one key bound, the new key becomes the second;
        // with two, all are cleared at once, before the new key is known, so cancelling then
        // leaves the command unbound.
        if (keys[1] != -1) M_UnbindCommand(m_bindings[m_keys_cursor].command);
        m_keys_waiting = 1;
        break;
    }
    case KEY_BACKSPACE:
    case KEY_DEL:
        M_Sound("fenwick/menu2.wav");
        M_UnbindCommand(m_bindings[m_keys_cursor].command);
        break;
    default: break;
    }
    // Scrolls just far enough to keep the cursor visible. Wrapping from the first row to the last
    // therefore puts the last row at the bottom of the window, and wrapping back sets the offset
    // to 0.
    if (m_keys_cursor < m_keys_first) m_keys_first = m_keys_cursor;
    else if (m_keys_cursor >= m_keys_first + M_BINDING_VISIBLE) m_keys_first = m_keys_cursor - (M_BINDING_VISIBLE - 1);
}

// ---- Video modes -------------------------------------------------------------------------------

void M_VideoDraw() {
    if (vid_menu_draw_hook) vid_menu_draw_hook();
}

// The hook handles the whole key, Escape included. The options menu checks only the draw hook
// before offering this screen, so the two hooks belong together.
void M_VideoKey(int key) {
    if (vid_menu_key_hook) vid_menu_key_hook(key);
}

// ---- Help --------------------------------------------------------------------------------------

void M_HelpDraw() {
    char path[32];
    // Pages count from 0 but the file names from 1, so page 0 loads help01.lmp.
    snprintf(path, sizeof path, "gfx/menu/help%02i.lmp", m_help_page + 1);
    M_DrawPicLayout(0, 0, Draw_CachePic(path));
}

// Up and right go forward, down and left go back, and both ends wrap round.
void M_HelpKey(int key) {
    switch (key) {
    case KEY_ESCAPE: M_MenuMain_f(); break;
    case KEY_UPARROW:
    case KEY_RIGHTARROW:
        m_enter_sound = 1;
        if (++m_help_page >= M_HELP_PAGES) m_help_page = 0;
        break;
    case KEY_DOWNARROW:
    case KEY_LEFTARROW:
        m_enter_sound = 1;
        if (--m_help_page < 0) m_help_page = M_HELP_PAGES - 1;
        break;
    default: break;
    }
}

// ---- Quit screen -------------------------------------------------------------------------------

constexpr float QUIT_LINES_PER_SECOND = 1.75f;

// Draws back to front: the covered menu, the moving text, then the borders. Drawing also advances
// the roll, so the credits move only while this is called.
void M_QuitDraw() {
    if (m_quit.was_in_menu) {
        // M_DrawActiveMenu picks the menu by menu_state, so the covered state is put in place for
        // the call. It must be set back afterwards, or the quit screen would be gone on the next
        // frame.
        menu_state = m_quit.covered_state;
        m_nested_draw = 1;
        M_DrawActiveMenu();
        menu_state = MENU_QUIT;
    }
    // Position is counted in text lines and scaled by frame time, so the speed does not depend on
    // the frame rate.
    m_quit.position += (float)Host_FrameTime * QUIT_LINES_PER_SECOND;
    // The last line leaves the window when the position reaches roll_lines + 18, so the limit of
    // 20 leaves a short empty pause before the restart.
    if (m_quit.position > m_quit.roll_lines + 20) {
        m_quit.position = 0;
        m_quit.sound_played = 0;
        m_quit.passes++;
        // The first roll runs twice. After that the second roll is used until the screen is
        // reopened, and the track is started again at each of its restarts.
        if (m_quit.passes >= 2) {
            m_quit.roll = m_second_roll;
            m_quit.roll_lines = M_SECOND_ROLL_LINES;
            CDAudio_Play(12, false);
        }
    }
    // The flag limits the sound to once per pass of the second roll; the restart above clears it.
    if (m_quit.position > 55 && !m_quit.sound_played && m_quit.roll == m_second_roll) {
        M_Sound("zx/wobble.wav");
        m_quit.sound_played = 1;
    }
    const int s = COM_SaturateInt(m_quit.position);
    // The fraction of a line becomes a pixel shift. At position 20.25, s is 20 and y starts at 36
    // - 2 = 34.
    int y = 36 - COM_SaturateInt((m_quit.position - s) * 8);
    for (int i = 0; i < 18 && s + i - 18 < m_quit.roll_lines; i++, y += 8) {
        // These slots are still waiting for the first line. The loop header moves y on even when a
        // slot is skipped, so later lines keep their places.
        if (s + i < 18) continue;
        const char* line = m_quit.roll[s + i - 18];
        // A leading space marks an ordinary line; a line without one is a heading and is
        // highlighted.
        if (line[0] == ' ') M_PrintPlain(24, y, line);
        else M_PrintHighlighted(24, y, line);
    }
    // Drawn after the text so that the strips lie over the rows where lines slide in and out.
    for (int x = 24; x <= 288; x += 8) {
        M_DrawPicLayout(x, 28, Draw_CachePic("gfx/box_mm2.lmp"));
        M_DrawPicLayout(x, 172, Draw_CachePic("gfx/box_mm2.lmp"));
    }
    M_PrintPlain(16, 180, "          Press y to exit           ");
}

void M_QuitKey(int) {
    // Input is taken away from the menu before the command runs, and the command runs directly
    // instead of waiting in the buffer.
    key_dest = KEYDEST_CONSOLE;
    Cmd_ExecuteLine("quit\n", CMDSRC_LOCAL);
}

// ---- The rolls ---------------------------------------------------------------------------------

// The rolls repeat one reel, each repeat's headings marked by `tag`; a roll
// can stop part-way through its last reel.
#define M_ROLL_TESTERS(tag) \
    "Torvi II" tag, \
    " A Torvi II production", \
    " for the pocket handheld", \
    "", \
    "Programming" tag, \
    " The engine workshop", \
    " The network bench", \
    " The renderer corner", \
    " The sound room", \
    "", \
    "Level Design" tag, \
    " The Marsh Gate crew", \
    " The Old Mill crew", \
    " The Market Square crew", \
    " The Stables crew", \
    "", \
    "Art" tag, \
    " The brush and pixel guild", \
    " The model makers", \
    " The skin painters", \
    "", \
    "Sound" tag, \
    " The bell tower", \
    " The drum cellar", \
    "", \
    "Music" tag, \
    " The quiet chapel choir", \
    "", \
    "Writing" tag, \
    " The scribes of the hall", \
    "", \
    "Testing" tag, \
    " Everyone who fell", \
    " into the water room"
// The first line finishes the sentence that ends M_ROLL_TESTERS, so this part has to follow it
// directly. The first roll stops at that split.
#define M_ROLL_TOOLS(tag) \
    " more than once", \
    "", \
    "Device Port" tag, \
    " The small screen team", \
    " The keypad wranglers", \
    " The stylus tamers", \
    "", \
    "Tools" tag, \
    " The box compiler", \
    " The progs assembler", \
    " The pack writer", \
    ""
// Ends with a blank line to separate it from the heading of the next reel.
#define M_ROLL_THANKS(tag) \
    "Special Thanks" tag, \
    " Our families", \
    " Our friends", \
    " The night shift", \
    " Strong tea", \
    ""
// The tag must be a string literal, because it is joined to each heading by literal concatenation:
// "Art" with " Reel 2" becomes "Art Reel 2".
#define M_ROLL_REEL(tag) M_ROLL_TESTERS(tag), M_ROLL_TOOLS(tag), M_ROLL_THANKS(tag)

// A full reel is 34 + 12 + 6 = 52 lines, so this roll has 52 + 52 + 34 = 138. M_CREDITS_LINES must
// match: a larger value would leave null entries that M_QuitDraw reads through.
const char* const m_credits_roll[M_CREDITS_LINES] = {
    M_ROLL_REEL(""), M_ROLL_REEL(" Reel 2"), M_ROLL_TESTERS(" Reel 3"),
};

// Has the 12 lines of the tools part more than the first roll, 150 in all, and M_SECOND_ROLL_LINES
// must match that.
const char* const m_second_roll[M_SECOND_ROLL_LINES] = {
    M_ROLL_REEL(""), M_ROLL_REEL(" Encore 2"), M_ROLL_TESTERS(" Encore 3"), M_ROLL_TOOLS(" Encore 3"),
};

#undef M_ROLL_REEL
#undef M_ROLL_THANKS
#undef M_ROLL_TOOLS
#undef M_ROLL_TESTERS
