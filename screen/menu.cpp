// The menu framework: the menu commands, the draw and key dispatch, the
// layout operations on the 320-wide menu layout, the big kerned font, the
// sliding title and side plaque, the player colour preview, and the step that
// readies the network driver before a game starts or is joined.
//
// Pictures come from files, so the big font's cells and the player colour
// data are checked against their real sizes before a pixel is read; the
// drawers that have no clipping of their own stay inside the frame.
#include "screen/menu.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "net/net.h"
#include "render/render.h"
#include "sound/sound.h"

// Runs one menu at a time: commands and keys change menu_state, and a draw paints the backdrop,
// calls the drawer for that state and then plays a pending enter sound. Keys go through a matching
// switch to the handler of the same state. The layout helpers add one x offset, so menus place
// text, boxes and pictures in layout coordinates and still land in the middle of a wider frame.
// Title and plaque keep their slide positions in shared floats between draws, so their movement
// advances only as menus are drawn.
int32_t menu_state;
char m_failure_reason[32];
int32_t m_failure_return;
int32_t m_failure_state;

int32_t m_enter_sound;
int32_t m_demo_resume;
int32_t m_nested_draw;
int8_t m_bigfont_kerning[27][27];
char m_title_path[64];
float m_title_pos;
float m_plaque_pos;
float m_title_target = 1;
float m_plaque_target = 1;
// Set when the title may be replaced. It starts at 1 so that the first draw takes its path at
// once, there being no old title to slide away.
int32_t m_title_switch = 1;
uint8_t m_identity_table[256];
uint8_t m_translation_table[256];
int32_t m_class;

const char* const m_class_names_big[M_CLASS_COUNT] = {"PALADIN", "CRUSADER", "NECROMANCER", "ASSASSIN",
                                                      "DEMONESS"};
const char* const m_class_names[M_CLASS_COUNT] = {"Paladin", "Crusader", "Necromancer", "Assassin", "Demoness"};
const char* const m_difficulty_names[M_CLASS_COUNT][4] = {
    {"APPRENTICE", "SQUIRE", "ADEPT", "LORD"},
    {"GALLANT", "HOLY AVENGER", "DIVINE HERO", "LEGEND"},
    {"SORCERER", "DARK SERVANT", "WARLOCK", "LICH KING"},
    {"ROGUE", "CUTTHROAT", "EXECUTIONER", "WIDOW MAKER"},
    {"LARVA", "SPAWN", "FIEND", "SHE BITCH"},
};

// A 640-wide frame with a 320-wide layout gives 160.
static int M_LayoutOffset() { return (vid.width - vid_layout_width) / 2; }

void M_Sound(const char* name) { S_LocalSound(name); }

int M_BlinkBit() { return COM_SaturateInt(Host_RealTime * 4) & 1; }

void M_DrawMenuDot(int x, int y) {
    char path[32];
    // Ten steps a second through eight pictures: at Host_Time 1.3 the count is 13, 13 % 8 is 5,
    // and menudot6.lmp is drawn.
    snprintf(path, sizeof path, "gfx/menu/menudot%i.lmp", COM_SaturateInt(Host_Time * 10) % 8 + 1);
    M_DrawTransPicLayout(x, y, Draw_CachePic(path));
}

// Callers supply the newline that ends the command. Text past 255 characters is cut, a closing
// newline with it, so lines must stay shorter than that. The text is only queued, so a menu must
// not count on its effect straight away.
void M_QueueCommand(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Cbuf_AddText(line);
}

void M_CloseMenus() {
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
}

// ---- Layout operations ----------------------------------------------------------------

void M_DrawGlyph(int x, int y, int code) { Draw_Glyph(x + M_LayoutOffset(), y, code); }

void M_DrawGlyphShifted(int x, int y, int code) { Draw_Glyph(x + M_LayoutOffset(), y - 20, code); }

void M_PrintPlain(int x, int y, const char* text) {
    if (!text) return;
    // The cast keeps bytes 128..255 positive; a signed char would turn them into negative glyph
    // codes.
    for (; *text; text++, x += 8) M_DrawGlyph(x, y, (uint8_t)*text);
}

void M_PrintHighlighted(int x, int y, const char* text) {
    if (!text) return;
    for (; *text; text++, x += 8) M_DrawGlyph(x, y, 256 + (uint8_t)*text);
}

void M_PrintHighlightedShifted(int x, int y, const char* text) {
    if (!text) return;
    for (; *text; text++, x += 8) M_DrawGlyphShifted(x, y, 256 + (uint8_t)*text);
}

void M_DrawTransPicLayout(int x, int y, const Picture* pic) { Draw_PicTransparent(x + M_LayoutOffset(), y, pic); }

void M_DrawPicLayout(int x, int y, const Picture* pic) { Draw_PicAt(x + M_LayoutOffset(), y, pic); }

void M_DrawTransPicClipped(int x, int y, const Picture* pic) {
    Draw_PicTransparentClipped(x + M_LayoutOffset(), y, pic);
}

void M_DrawTransPicCentred(int x, int y, const Picture* pic) {
    Draw_PicTransparent(x + M_LayoutOffset(), y + (vid.height - 200) / 2, pic);
}

void M_DrawTranslatedPic(int x, int y, const Picture* pic) {
    // Uses the table as last built, so M_BuildPlayerTranslation has to run first. The shifted x
    // and y must not be negative, which the drawer treats as fatal.
    Draw_TransPicTranslate(x + M_LayoutOffset(), y, pic, m_translation_table);
}

// One column of box pieces: top, `lines` middles (the first may differ), bottom.
static void M_DrawBoxColumn(int x, int y, int lines, const char* top, const char* first_middle,
                            const char* middle, const char* bottom, bool centred) {
    // Each piece is fetched right before it is drawn, because loading the next one may move the
    // cache and end the life of the earlier pointer.
    auto place = [&](int py, const char* path) {
        if (centred) M_DrawTransPicCentred(x, py, Draw_CachePic(path));
        else M_DrawTransPicLayout(x, py, Draw_CachePic(path));
    };
    place(y, top);
    for (int i = 1; i <= lines; i++) place(y + 8 * i, i == 1 ? first_middle : middle);
    place(y + 8 * (lines + 1), bottom);
}

static void M_DrawBoxPieces(int x, int y, int width, int lines, bool centred) {
    M_DrawBoxColumn(x, y, lines, "gfx/box_tl.lmp", "gfx/box_ml.lmp", "gfx/box_ml.lmp", "gfx/box_bl.lmp", centred);
    x += 8;
    // `width` counts 8-pixel characters and a middle column spans two, so odd widths round up: 16
    // gives 8 columns with the right edge at x + 136 from the box's corner, and 1 still gives one
    // column.
    for (; width > 0; width -= 2, x += 16)
        M_DrawBoxColumn(x, y, lines, "gfx/box_tm.lmp", "gfx/box_mm.lmp", "gfx/box_mm2.lmp", "gfx/box_bm.lmp",
                        centred);
    M_DrawBoxColumn(x, y, lines, "gfx/box_tr.lmp", "gfx/box_mr.lmp", "gfx/box_mr.lmp", "gfx/box_br.lmp", centred);
}

void M_DrawBox(int x, int y, int width, int lines) { M_DrawBoxPieces(x, y, width, lines, false); }

// The flag works in reverse: zero centres the box vertically for frames higher than 200, non-zero
// leaves y as given.
void M_DrawBoxFramed(int x, int y, int width, int lines, int flag) { M_DrawBoxPieces(x, y, width, lines, !flag); }

// ---- Big font -------------------------------------------------------------------------

constexpr int BIGFONT_CELL = 20;
constexpr int BIGFONT_GLYPH = 19;
constexpr int BIGFONT_GLYPHS = 27;

// A to Z give 0..25 and the slash 26. Lower-case letters give 32 or more and fail the callers'
// range check, so big text has to be in capitals.
static int M_BigGlyphIndex(int c) { return c == '/' ? 26 : c - 'A'; }

int M_DrawBigGlyph(int x, int y, int c, int n) {
    if (c == ' ') return 32;
    const int g = M_BigGlyphIndex(c);
    if (g < 0 || g >= BIGFONT_GLYPHS) return 0;
    const int next = M_BigGlyphIndex(n);
    const Picture* font = Draw_CachePic("gfx/menu/bigfont.lmp");
    // The sheet holds 8 cells a row: 'M' is glyph 12, so its cell starts at x 80, y 20.
    const int cell_x = BIGFONT_CELL * (g % 8), cell_y = BIGFONT_CELL * (g / 8);
    const uint8_t* pixels = Draw_PicPixels(font);
    for (int row = 0; row < BIGFONT_GLYPH; row++) {
        const int sy = cell_y + row, dy = y + row;
        if (sy >= font->height || dy < 0 || dy >= vid.height) continue;
        for (int col = 0; col < BIGFONT_GLYPH; col++) {
            const int sx = cell_x + col, dx = x + col;
            if (sx >= font->width || dx < 0 || dx >= vid.width) continue;
            // Index 0 is the see-through one in this font, not 255 as in the transparent pictures.
            const uint8_t p = pixels[(size_t)sy * font->width + sx];
            if (p) vid.frame_buffer[(size_t)dy * vid.row_bytes + dx] = p;
        }
    }
    // A glyph before a space or the end advances by 0. In "NEW GAME" the W adds nothing and the
    // space then adds 32, which has to cover the W as well as the gap.
    if (next < 0 || next >= BIGFONT_GLYPHS) return 0;
    return m_bigfont_kerning[g][next] + (c == 'C' && n == 'P' ? 3 : 0);
}

void M_DrawBigString(int x, int y, const char* text) {
    x += M_LayoutOffset();
    for (; *text; text++) x += M_DrawBigGlyph(x, y, (uint8_t)text[0], (uint8_t)text[1]);
}

void M_LoadBigFontKerning() {
    uint8_t buffer[730];
    memset(m_bigfont_kerning, 0, sizeof m_bigfont_kerning);
    const uint8_t* data = COM_LoadIntoBuffer("gfx/menu/fontsize.lmp", buffer, sizeof buffer);
    // A larger file lands on the temporary hunk instead: the table stays zero.
    // A shorter one fills only the rows it holds.
    if (data != buffer || COM_FileSize <= 0) return;
    const size_t length = (size_t)COM_FileSize < sizeof m_bigfont_kerning ? (size_t)COM_FileSize
                                                                           : sizeof m_bigfont_kerning;
    memcpy(m_bigfont_kerning, buffer, length);
}

// ---- Title and plaque -----------------------------------------------------------------

static float M_Step(float distance, float seconds, float least) {
    // The step shrinks with the distance left, and `least` keeps it from creeping without end.
    // With 1 left over 0.5 seconds a 0.05 second frame moves 0.1; with 0.01 left that would be
    // 0.001, so a `least` of 0.004 is used.
    const float step = distance / seconds * (float)Host_FrameTime;
    return step < least ? least : step;
}

// A new title waits for the old one to leave. A different `path` drops the target to 0, later
// draws slide the old title up, and arriving at 0 sets m_title_switch, which copies the new path
// and sends the target back to 1. A menu therefore has to pass its path on each draw for the
// change to finish.
void M_DrawTitleAndPlaque(const char* path) {
    if (m_title_pos < m_title_target) {
        m_title_pos += M_Step(m_title_target - m_title_pos, 0.5f, 0.004f);
        if (m_title_pos > m_title_target) m_title_pos = m_title_target;
    } else if (m_title_pos > m_title_target) {
        m_title_pos -= M_Step(m_title_pos - m_title_target, 0.15f, 0.02f);
        if (m_title_pos <= m_title_target) {
            m_title_pos = m_title_target;
            m_title_switch = 1;
        }
    }
    if (m_plaque_pos < m_plaque_target) {
        m_plaque_pos += M_Step(m_plaque_target - m_plaque_pos, 0.15f, 0.02f);
        if (m_plaque_pos > m_plaque_target) m_plaque_pos = m_plaque_target;
    }
    if (strcasecmp(path, m_title_path) != 0 && m_title_target != 0) m_title_target = 0;
    // Tested after the path comparison, so a switch that is already due overrides the target of 0
    // just set and the new title comes down.
    if (m_title_switch) {
        snprintf(m_title_path, sizeof m_title_path, "%s", path);
        m_title_switch = 0;
        m_title_target = 1;
    }
    const Picture* title = Draw_CachePic(m_title_path);
    // At position 0 the picture lies just above the frame and at 1 its top is at y 0: a 60-high
    // title at 0.5 is drawn at -30. It is drawn before the plaque is fetched, as that may move the
    // cache.
    M_DrawTransPicClipped((vid_layout_width - title->width) / 2,
                          COM_SaturateInt(title->height * m_title_pos - title->height), title);
    if (menu_state != MENU_KEYS) {
        const Picture* plaque = Draw_CachePic("gfx/menu/hplaque.lmp");
        M_DrawTransPicClipped(10, COM_SaturateInt(plaque->height * m_plaque_pos - plaque->height), plaque);
    }
}

// ---- Player colour preview --------------------------------------------------------------

static const int32_t CLASS_BLOCK_OFFSET[M_CLASS_COUNT] = {7168, 0, 3584, 7168, 7168};

void M_BuildPlayerTranslation(int top, int bottom) {
    for (int i = 0; i < 256; i++) m_identity_table[i] = (uint8_t)i;
    memcpy(m_translation_table, m_identity_table, 256);
    // Colour 0 means no recolouring and becomes -1 below; colours 1..10 become rows 0..9.
    if (top > 10) top = 0;
    if (bottom > 10) bottom = 0;
    top--;
    bottom--;
    const int cls_index = (m_class >= 1 && m_class <= M_CLASS_COUNT) ? m_class - 1 : M_CLASS_COUNT - 1;
    // A class block holds two 256-byte masks and then the colour rows. For class 3 it starts at
    // 256 + 3584 = 3840, and top colour 4 (row 3) is read from 3840 + 512 + 768 = 5120.
    const int64_t block = 256 + CLASS_BLOCK_OFFSET[cls_index];
    const uint8_t* data = R_PlayerColours;
    // The rows the colours select must lie inside the file; else the preview stays plain.
    const int64_t need = block + 512 + 256 * (int64_t)(1 + (top > bottom ? top : bottom));
    if (!data || need > R_PlayerColoursLength) return;
    const uint8_t* top_mask = data + block;
    const uint8_t* bottom_mask = top_mask + 256;
    const uint8_t* top_row = bottom_mask + 256 + 256 * (top < 0 ? 0 : top);
    const uint8_t* bottom_row = bottom_mask + 256 + 256 * (bottom < 0 ? 0 : bottom);
    // A mask entry of 255 leaves its index alone. The bottom colour is applied second, so it wins
    // where both masks cover an index.
    for (int i = 0; i < 256; i++) {
        if (top >= 0 && top_mask[i] != 255) m_translation_table[i] = m_identity_table[top_row[i]];
        if (bottom >= 0 && bottom_mask[i] != 255) m_translation_table[i] = m_identity_table[bottom_row[i]];
    }
}

// ---- Network driver ----------------------------------------------------------------------

void M_ConfigureNetDriver() {
    Cbuf_AddText("stopdemo\n");
    // Types 0 and 1 are the serial ones. The others take the port from the LAN screen, and
    // net_port changes at once while the console text still waits in the queue.
    if (m_net_cursor <= 1) Cbuf_AddText("com1 enable\n");
    else net_port = m_lan_port;
}

// ---- Commands and dispatch -----------------------------------------------------------------

void M_ToggleMenu_f() {
    m_enter_sound = 1;
    if (key_dest == KEYDEST_MENU) {
        // From a submenu the toggle leads to the main menu, and from there it closes the menus.
        // Positions set back to 0 make title and plaque slide in again.
        if (menu_state != MENU_MAIN) {
            m_title_target = m_plaque_target = 1;
            m_title_pos = m_plaque_pos = 0;
            M_MenuMain_f();
            return;
        }
        M_CloseMenus();
        return;
    }
    if (key_dest == KEYDEST_CONSOLE) {
        Con_ToggleConsole_f();
        return;
    }
    m_title_target = m_plaque_target = 1;
    m_title_pos = m_plaque_pos = 0;
    M_MenuMain_f();
}

void M_InitMenus() {
    Cmd_AddCommand("togglemenu", M_ToggleMenu_f);
    Cmd_AddCommand("menu_main", M_MenuMain_f);
    Cmd_AddCommand("menu_singleplayer", M_MenuSinglePlayer_f);
    Cmd_AddCommand("menu_load", M_MenuLoad_f);
    Cmd_AddCommand("menu_save", M_MenuSave_f);
    Cmd_AddCommand("menu_multiplayer", M_MenuMultiplayer_f);
    Cmd_AddCommand("menu_setup", M_MenuSetup_f);
    Cmd_AddCommand("menu_options", M_MenuOptions_f);
    Cmd_AddCommand("menu_keys", M_MenuKeys_f);
    Cmd_AddCommand("menu_video", M_MenuVideo_f);
    Cmd_AddCommand("help", M_MenuHelp_f);
    Cmd_AddCommand("menu_quit", M_MenuQuit_f);
    Cmd_AddCommand("menu_class", M_MenuClass_f);
    M_LoadBigFontKerning();
}

static void M_ExtraSoundUpdate() {
    // The frame is unlocked just for the sound update and locked again before returning, because
    // the caller may go on drawing into it.
    VID_UnlockFrame();
    S_ExtraUpdate();
    VID_LockFrame();
}

void M_DrawActiveMenu() {
    if (menu_state == MENU_NONE || key_dest != KEYDEST_MENU) return;
    // The flag lasts for one draw and keeps what is already on the frame from being painted over
    // by the backdrop.
    if (m_nested_draw) {
        m_nested_draw = 0;
    } else {
        if (scr_con_lines != 0) {
            Draw_ConsoleBack(vid.height);
            M_ExtraSoundUpdate();
        } else {
            Draw_FadeBackdrop();
        }
        scr_full_clears = 0;
    }
    switch (menu_state) {
    case MENU_MAIN: M_MainDraw(); break;
    case MENU_SINGLE_PLAYER: M_SinglePlayerDraw(); break;
    case MENU_LOAD:
    case MENU_MP_LOAD: M_LoadDraw(); break;
    case MENU_SAVE:
    case MENU_MP_SAVE: M_SaveDraw(); break;
    case MENU_MULTIPLAYER: M_MultiplayerDraw(); break;
    case MENU_SETUP: M_SetupDraw(); break;
    case MENU_NET: M_NetDraw(); break;
    case MENU_OPTIONS: M_OptionsDraw(); break;
    case MENU_VIDEO: M_VideoDraw(); break;
    case MENU_KEYS: M_KeysDraw(); break;
    case MENU_HELP: M_HelpDraw(); break;
    case MENU_QUIT: M_QuitDraw(); break;
    case MENU_LAN_CONFIG: M_LanConfigDraw(); break;
    case MENU_GAME_OPTIONS: M_GameOptionsDraw(); break;
    case MENU_SEARCH: M_SearchDraw(); break;
    case MENU_SERVER_LIST: M_ServerListDraw(); break;
    case MENU_CLASS: M_ClassDraw(); break;
    case MENU_DIFFICULTY: M_DifficultyDraw(); break;
    default: break;  // the serial and modem screens are never offered
    }
    // Comes after the drawer, so when a drawer itself opens another screen, as the search does on
    // finding games, the sound plays in the same update.
    if (m_enter_sound) {
        M_Sound("fenwick/menu2.wav");
        m_enter_sound = 0;
    }
    M_ExtraSoundUpdate();
}

void M_HandleKey(int key) {
    // The first joystick button acts as Enter, except while the keys menu waits for a key to bind;
    // translated there, the button could not be bound.
    if (key == KEY_JOY1 && !(menu_state == MENU_KEYS && m_keys_waiting)) key = KEY_ENTER;
    switch (menu_state) {
    case MENU_MAIN: M_MainKey(key); break;
    case MENU_SINGLE_PLAYER: M_SinglePlayerKey(key); break;
    case MENU_LOAD: M_LoadKey(key); break;
    case MENU_SAVE: M_SaveKey(key); break;
    case MENU_MP_LOAD: M_MultiplayerLoadKey(key); break;
    case MENU_MP_SAVE: M_MultiplayerSaveKey(key); break;
    case MENU_MULTIPLAYER: M_MultiplayerKey(key); break;
    case MENU_SETUP: M_SetupKey(key); break;
    case MENU_NET: M_NetKey(key); break;
    case MENU_OPTIONS: M_OptionsKey(key); break;
    case MENU_VIDEO: M_VideoKey(key); break;
    case MENU_KEYS: M_KeysKey(key); break;
    case MENU_HELP: M_HelpKey(key); break;
    case MENU_QUIT: M_QuitKey(key); break;
    case MENU_LAN_CONFIG: M_LanConfigKey(key); break;
    case MENU_GAME_OPTIONS: M_GameOptionsKey(key); break;
    case MENU_SEARCH: M_SearchKey(key); break;
    case MENU_SERVER_LIST: M_ServerListKey(key); break;
    case MENU_CLASS: M_ClassKey(key); break;
    case MENU_DIFFICULTY: M_DifficultyKey(key); break;
    default: break;
    }
}
