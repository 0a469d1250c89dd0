// The status bar: it slides between its heights, draws the top bar (health
// with its chain, mana vials, armour class, the selected item), the lower
// information panel, the mini bar while hidden, the icons of active rings
// and artifacts, and the scoreboards and puzzle pieces.
//
// Everything in the bar is placed relative to its top-left corner through
// the clipped drawers, so a bar sliding off the bottom simply loses rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "client/cl_parse.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "game/progs.h"
#include "game/server.h"
#include "render/render.h"
#include "screen/draw.h"
#include "screen/sbar.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/sound.h"

// Draws the status bar and the score and puzzle overlays from the client's player variables.
// SB_Draw is the per-frame path: it eases sb_height towards sb_target_height, draws the bar at
// that height, then the ring and artifact icons and an overlay if one is wanted. The key commands
// only change the target and the flags, which the next draw picks up. Bar coordinates count from
// the bar's top-left corner, and the SB_Draw helpers turn them into screen positions. SB_SortFrags
// has to run before sb_frag_order is read.
float sb_height;
float sb_target_height;
int32_t sb_redraw_count;
int32_t sb_info_shown;
int32_t sb_scores_shown;
// Entries 0 to 9 are the digits and entry 10 is the minus sign.
const Picture* sb_digits[11];
const Picture* sb_colon;
const Picture* sb_slash;
// The gem's current offset along the chain; it trails the real health and catches up over several
// frames.
float sb_chain_pos;
// Player slots by falling frags; only the first sb_frag_count entries are valid.
int32_t sb_frag_order[SB_MAX_FRAGS];
int32_t sb_frag_count;
// The y for the next ring icon. A value of 1 after the rings are drawn means that none is active,
// which SB_DrawActiveArtifacts relies on.
int32_t sb_ring_icon_y;
int32_t sb_artifact_x;
// The artifact bits of the previous draw, kept to notice an artifact that has just ended.
int32_t sb_prev_artifact_flags;

Cvar sb_barspeed = {"barspeed", const_cast<char*>("5"), 0, 0, 5.0f, nullptr};
Cvar sb_dm_mode = {"dm_mode", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};

namespace {

constexpr int CLASS_COUNT = 5;
constexpr int DIGIT_STEP = 13;
constexpr int PLAYER_COLOURS_HEAD = 256;
constexpr int PLAYER_COLOUR_ROWS = 12;

const char* const CLASS_NAMES[CLASS_COUNT] = {"Paladin", "Crusader", "Necromancer", "Assassin", "Demoness"};

// Armour class added per piece (elements 96..99), by player class.
const int ARMOR_CLASS_TABLE[4][CLASS_COUNT] = {
    {8, 4, 2, 6, 6},
    {6, 8, 4, 2, 2},
    {2, 6, 8, 4, 4},
    {4, 2, 6, 8, 8},
};

// Where each class's block of "gfx/player.lmp" starts behind its head.
const int PLAYER_CLASS_OFFSET[CLASS_COUNT] = {7168, 0, 3584, 7168, 7168};

float Var(int element) { return cl.player_vars.v[element]; }

bool ConsoleCoversScreen() { return scr_con_lines >= (float)vid.height; }

// The player class 1..5 (anything else counts as the first).
int PlayerClass() {
    const int c = COM_SaturateInt(Cvar_GetValue("_cl_playerclass"));
    return c < 1 || c > CLASS_COUNT ? 1 : c;
}

// The height to return to when the information panel closes: hidden in an intermission or at a
// view size of 110 and more, normal otherwise.
float RestingHeight() { return cl.intermission || viewsize.value >= 110 ? SB_HEIGHT_HIDDEN : SB_HEIGHT_NORMAL; }

int LayoutOffset() { return (vid.width - vid_layout_width) / 2; }

const Picture* Pic(const char* path) { return Draw_CachePic(path); }
const Picture* Narrow(const char* path) { return Draw_CachePicResize(path); }

int ClampMana(int element) {
    const int max = COM_SaturateInt(Var(PV_MAX_MANA));
    int v = COM_SaturateInt(Var(element));
    if (v > max) v = max;
    // Tested after the upper limit, so a negative maximum also ends at 0.
    if (v < 0) v = 0;
    return v;
}

void DrawMana(int element, int x, const char* vial, const char* cover) {
    const int max = COM_SaturateInt(Var(PV_MAX_MANA));
    const int v = ClampMana(element);
    char text[16];
    snprintf(text, sizeof text, "%d", v);
    SB_DrawString(x + 8, 22, text);
    // A maximum of 0 would divide by zero below; with no mana, just the number is shown.
    if (v == 0 || max <= 0) return;
    // The vial rises with the mana, by 18 rows when full, from y 26 to 8. The cover is drawn after
    // it to hide the lower part.
    SB_DrawPic(x, 26 - COM_SaturateInt(v * 18.0f / max + 0.5f), Pic(vial));
    SB_DrawPic(x, 27, Pic(cover));
}

// A flashing icon's frame 1..16.
int IconFrame() { return (COM_SaturateInt(cl.time * 16) & 15) + 1; }

void DrawFrameIcon(const char* stem, int x, int y) {
    char path[64];
    snprintf(path, sizeof path, "%s%d.lmp", stem, IconFrame());
    Draw_PicTransparentClipped(x, y, Pic(path));
}

// A name from the server becomes a picture path: one with a separator or a
// dot could name a file outside "gfx/puzzle/", so such a piece is not shown.
bool PlainPuzzleName(const char* name) {
    // An empty name marks a slot without a piece.
    if (!name[0]) return false;
    for (; *name; name++)
        if (*name == '/' || *name == '\\' || *name == '.' || *name == ':') return false;
    return true;
}

// The j-th held puzzle piece's slot, -1 when fewer are held.
int NthPuzzle(int j) {
    // j goes down only for a slot that passes the name test, because && skips the decrement
    // otherwise; gaps between held pieces are thus not counted.
    for (int i = 0; i < MAX_PUZZLE_PIECES; i++)
        if (PlainPuzzleName(cl.puzzle_names[i]) && j-- == 0) return i;
    return -1;
}

void PuzzlePath(int slot, char* path, int size) {
    // The precision bounds how much of the name is read and keeps the path well within the
    // callers' 64 bytes.
    snprintf(path, (size_t)size, "gfx/puzzle/%.9s.lmp", cl.puzzle_names[slot]);
}

// Only x is shifted into the centred layout; y is a screen row, unlike in the SB_Draw helpers.
void PrintPlainLayout(int x, int y, const char* text) {
    for (; *text; text++, x += 8) Draw_Glyph(x + LayoutOffset(), y, (uint8_t)*text);
}

// Slots count from 0 and player entities from 1.
bool IsLocalPlayer(int slot) { return cl.viewentity == slot + 1; }

void DrawFragDigits(int x, int y, int frags, int highlight) {
    char text[16];
    snprintf(text, sizeof text, "%3i", frags);
    for (int i = 0; i < 3 && text[i]; i++) Draw_Glyph(x + 8 * i, y, (uint8_t)text[i] + highlight);
}

// ---- Commands
// -------------------------------------------------------------------------------

void ShowInfoDown_f() {
    // A second press while the panel is up would replay the sound, so it is ignored.
    if (sb_info_shown || cl.intermission) return;
    S_LocalSound("misc/barmovup.wav");
    sb_target_height = SB_HEIGHT_INFO;
    sb_info_shown = 1;
    sb_redraw_count = 0;
}

void ShowInfoUp_f() {
    sb_target_height = RestingHeight();
    S_LocalSound("misc/barmovdn.wav");
    sb_info_shown = 0;
    sb_redraw_count = 0;
}

void ShowScoresDown_f() { sb_scores_shown = 1; }
void ShowScoresUp_f() { sb_scores_shown = 0; }

void ToggleDmMode_f() {
    const int mode = COM_SaturateInt(sb_dm_mode.value);
    // Steps through 0, 1, 2 and back to 0; a value above 2 also returns to 0.
    Cvar_SetValue("dm_mode", (float)(mode >= 2 ? 0 : mode + 1));
}

}  // namespace

// ---- Start-up and the marks
// ------------------------------------------------------------------

void SB_Init() {
    for (int i = 0; i < 10; i++) {
        char name[16];
        snprintf(name, sizeof name, "num_%i", i);
        sb_digits[i] = Draw_WadPic(name);
    }
    sb_digits[10] = Draw_WadPic("num_minus");
    sb_colon = Draw_WadPic("num_colon");
    sb_slash = Draw_WadPic("num_slash");

    Cmd_AddCommand("+showinfo", ShowInfoDown_f);
    Cmd_AddCommand("-showinfo", ShowInfoUp_f);
    Cmd_AddCommand("+showdm", ShowScoresDown_f);
    Cmd_AddCommand("-showdm", ShowScoresUp_f);
    Cmd_AddCommand("toggle_dm", ToggleDmMode_f);
    Cmd_AddCommand("invleft", SB_InvLeft_f);
    Cmd_AddCommand("invright", SB_InvRight_f);
    Cmd_AddCommand("invuse", SB_InvUse_f);
    Cmd_AddCommand("invoff", SB_InvOff_f);
    Cvar_RegisterVariable(&sb_dm_mode);
    Cvar_RegisterVariable(&sb_barspeed);
    // Equal heights mean that the bar starts in place instead of sliding in.
    sb_height = sb_target_height = SB_HEIGHT_NORMAL;
}

void SB_MarkChanged() { sb_redraw_count = 0; }

// Sets both heights at once, so the next draw has no distance left to slide.
void SB_SnapBarHeight() { sb_height = sb_target_height = RestingHeight(); }

// ---- Bar drawing
// --------------------------------------------------------------------------------

void SB_DrawPic(int x, int y, const Picture* pic) {
    // sb_height is the number of rows showing above the screen's bottom edge. At height 40 on a
    // 200-row screen, y 0 lands on row 160; a negative height puts the corner below the screen.
    Draw_PicClipped(x + LayoutOffset(), y + vid.height - (int)sb_height, pic);
}

void SB_DrawTransPic(int x, int y, const Picture* pic) {
    Draw_PicTransparentClipped(x + LayoutOffset(), y + vid.height - (int)sb_height, pic);
}

void SB_DrawString(int x, int y, const char* text) {
    Draw_TinyString(x + LayoutOffset(), y + vid.height - (int)sb_height, text);
}

// `text` must hold 12 bytes, enough for "-2147483648" and its terminator.
int SB_IntToDigits(int value, char* text) { return snprintf(text, 12, "%d", value); }

void SB_DrawBigNumber(int x, int y, int value, int digits) {
    char text[12];
    int length = SB_IntToDigits(value, text);
    const char* at = text;
    if (length > digits) {
        // Too long a number keeps its last characters: 1234 in three places shows 234. A minus
        // sign would be lost the same way, which is why callers hold health at -99 or more.
        at += length - digits;
        length = digits;
    } else {
        // Centres a short number in its field: one digit in three places moves right by 2 * 13 / 2
        // = 13.
        x += (digits - length) * DIGIT_STEP / 2;
    }
    for (; *at; at++, x += DIGIT_STEP) {
        const Picture* pic = *at == '-' ? sb_digits[10] : sb_digits[*at - '0'];
        if (pic) SB_DrawTransPic(x, y, pic);
    }
}

void SB_UpdateHealthChain(float health, float max) {
    if (health > max) health = max;
    if (health < 0) health = 0;
    // A zero maximum would divide by zero: the gem then rests at the start.
    const float goal = max > 0 ? health * SB_CHAIN_LENGTH / max : 0.0f;
    const float distance = goal - sb_chain_pos;
    // Close enough counts as arrived, so the gem does not creep over tiny differences.
    if (distance >= -0.1f && distance <= 0.1f) return;
    // Covers five times the remaining distance per second, so the gem slows as it nears the goal:
    // 40 away with a frame of 0.02 s gives a step of 4.
    float step = (distance < 0 ? -distance : distance) * 5.0f * (float)Host_FrameTime;
    // The least step makes sure that the gem arrives; the limits below stop it from overshooting.
    if (step < 0.5f) step = 0.5f;
    if (distance > 0)
        sb_chain_pos = sb_chain_pos + step > goal ? goal : sb_chain_pos + step;
    else
        sb_chain_pos = sb_chain_pos - step < goal ? goal : sb_chain_pos - step;
}

int SB_ArmorClassValue() {
    const int c = COM_SaturateInt(Cvar_GetValue("_cl_playerclass"));
    // A class outside 1..5 uses column 1 here, whereas PlayerClass falls back to class 1, which is
    // column 0.
    const int column = c < 1 || c > CLASS_COUNT ? 1 : c - 1;
    int r = 0;
    for (int piece = 0; piece < 4; piece++) {
        const float v = Var(PV_ARMOR_FIRST + piece);
        // A piece counts only while its value is above 0. It adds its class bonus and a fifth of
        // the value: the first piece at 20 for class 1 gives 8 + 4 = 12.
        if (v > 0) r = COM_SaturateInt((float)r + (float)ARMOR_CLASS_TABLE[piece][column] + v / 5.0f);
    }
    return r;
}

void SB_DrawMiniBar() {
    // SB_DrawTransPic subtracts sb_height again, so the two cancel and the mini bar stays about 37
    // rows above the bottom edge while the main bar is off screen.
    const int y = (int)(sb_height - 37);
    SB_DrawTransPic(3, y, Pic("gfx/bmmana.lmp"));
    SB_DrawTransPic(3, y + 18, Pic("gfx/gmmana.lmp"));
    char text[16];
    snprintf(text, sizeof text, "%d", ClampMana(PV_BLUE_MANA));
    SB_DrawString(10, y + 6, text);
    snprintf(text, sizeof text, "%d", ClampMana(PV_GREEN_MANA));
    SB_DrawString(10, y + 24, text);
    int health = COM_SaturateInt(Var(PV_HEALTH));
    if (health < -99) health = -99;
    SB_DrawBigNumber(38, y + 18, health, 3);
    if (cl.inventory.selected >= 0 && cl.inventory.selected < cl.inventory.count)
        SB_DrawInventoryIcon(288, y + 7, cl.inventory.order[cl.inventory.selected]);
}

void SB_DrawLowerBar() {
    const int player_class = PlayerClass();
    SB_DrawPic(0, 46, Narrow("gfx/btmbar1.lmp"));
    SB_DrawPic(120, 46, Narrow("gfx/btmbar2.lmp"));
    SB_DrawString(10, 113, cl.levelname);
    SB_DrawString(10, 48, CLASS_NAMES[player_class - 1]);

    const struct {
        const char* label;
        int x, y, element, width;
    } attributes[] = {
        {"int", 7, 58, PV_INTELLIGENCE, 2}, {"wis", 7, 64, PV_WISDOM, 2}, {"dex", 7, 70, PV_DEXTERITY, 2},
        {"str", 45, 58, PV_STRENGTH, 2},    {"lvl", 45, 64, PV_LEVEL, 2}, {"exp", 45, 70, PV_EXPERIENCE, 6},
    };
    for (const auto& a : attributes) {
        char text[24];
        SB_DrawString(a.x, a.y, a.label);
        // The width pads with zeros, so a level of 7 reads "07".
        snprintf(text, sizeof text, "%0*d", a.width, COM_SaturateInt(Var(a.element)));
        SB_DrawString(a.x + 21, a.y, text);
    }

    SB_DrawString(10, 79, "abilities");
    // Each class has two neighbouring lines in the string table: class 1 uses 400 and 401, class 5
    // uses 408 and 409. The test below checks the higher one.
    const int k = player_class * 2 + 398;
    if (k + 1 < pr_string_table.count) {
        const int abilities = COM_SaturateInt(Var(PV_ABILITIES));
        const char* first = PR_TableLine(&pr_string_table, k);
        const char* second = PR_TableLine(&pr_string_table, k + 1);
        if ((abilities & 0x400000) && first) SB_DrawString(8, 89, first);
        if ((abilities & 0x800000) && second) SB_DrawString(8, 96, second);
    }

    char path[64];
    snprintf(path, sizeof path, "gfx/cport%d.lmp", player_class);
    SB_DrawPic(101, 50, Narrow(path));

    // Listed from left to right on the panel, which is not the order of the element numbers.
    const struct {
        int element;
        const char* picture;
        int x, text_x;
    } armour[] = {
        {99, "gfx/armor1.lmp", 123, 126},
        {96, "gfx/armor2.lmp", 154, 156},
        {98, "gfx/armor3.lmp", 186, 187},
        {97, "gfx/armor4.lmp", 214, 216},
    };
    for (const auto& a : armour) {
        const int v = COM_SaturateInt(Var(a.element));
        if (v <= 0) continue;
        char text[16];
        SB_DrawPic(a.x, 115, Pic(a.picture));
        snprintf(text, sizeof text, "+%d", v);
        SB_DrawString(a.text_x, 136, text);
    }

    const struct {
        const char* icon;
        int x, base;
    } rings[] = {
        {"gfx/ring_f.lmp", 5, 26},
        {"gfx/ring_w.lmp", 33, 55},
        {"gfx/ring_t.lmp", 61, 83},
        {"gfx/ring_r.lmp", 89, 111},
    };
    for (int r = 0; r < 4; r++) {
        float c = Var(PV_RING_FIRST + r);
        if (c <= 0) continue;
        // Values above 100 would push the gauge beyond its 26 pixels.
        if (c > 100) c = 100;
        SB_DrawTransPic(rings[r].x, 119, Narrow(rings[r].icon));
        // The gauge slides left out from under its cover: 50 moves it 13 pixels from the base. The
        // cover has to be drawn after it to hide the rest.
        SB_DrawPic(rings[r].base - COM_SaturateInt(26 * c / 100), 142, Narrow("gfx/ringhlth.lmp"));
        if (r < 3)
            SB_DrawPic(rings[r].base, 142, Narrow("gfx/rhlthcvr.lmp"));
        else
            SB_DrawPic(rings[r].base, 142, Pic("gfx/rhlthcv2.lmp"));
    }

    for (int j = 0;; j++) {
        const int slot = NthPuzzle(j);
        if (slot < 0) break;
        PuzzlePath(slot, path, sizeof path);
        // Four pieces to a row, the second row starting with j = 4. The positions are scaled by
        // three quarters, so j = 1 gives 225 * 0.75, cut to 168.
        SB_DrawPic((int)((194 + (j % 4) * 31) * 0.75), j < 4 ? 51 : 82, Narrow(path));
    }
}

void SB_DrawActiveRings() {
    if (ConsoleCoversScreen()) return;
    // Started afresh for each draw, then moved down 33 rows per active ring.
    sb_ring_icon_y = 1;
    const int flags = COM_SaturateInt(Var(PV_ACTIVE_RINGS));
    const struct {
        int bit;
        const char* stem;
    } rings[] = {{8, "gfx/rngtrn"}, {2, "gfx/rngwtr"}, {1, "gfx/rngfly"}};
    for (const auto& r : rings) {
        if (!(flags & r.bit)) continue;
        DrawFrameIcon(r.stem, vid.width - 50, sb_ring_icon_y);
        sb_ring_icon_y += 33;
    }
}

void SB_DrawActiveArtifacts() {
    if (ConsoleCoversScreen()) return;
    // Ring icons take up the rightmost column, so with a ring active the artifacts start one
    // column of 50 further left.
    sb_artifact_x = sb_ring_icon_y == 1 ? 50 : 100;
    const int flags = COM_SaturateInt(Var(PV_ACTIVE_ARTIFACTS));
    const struct {
        int bit;
        const char* stem;
    } artifacts[] = {{4, "gfx/pwrbook"}, {1, "gfx/durhst"}, {2, "gfx/durshd"}};
    for (const auto& a : artifacts) {
        if (flags & a.bit) {
            DrawFrameIcon(a.stem, vid.width - sb_artifact_x, 1);
            sb_artifact_x += 50;
            scr_top_clears = 0;
        } else if (sb_prev_artifact_flags & a.bit) {
            // The artifact was active at the last draw and is not now. Its icon needs this one
            // more refresh to disappear, after which the saved flags no longer hold the bit.
            scr_top_clears = 0;
        }
    }
    sb_prev_artifact_flags = flags;
}

void SB_Draw() {
    if (cl_intro_demo) {
        scr_full_clears = 0;
        return;
    }
    if (ConsoleCoversScreen()) return;

    // The share of the remaining way covered in this frame: speed 5 and a frame of 0.02 s give a
    // tenth, so 50 rows to go means a step of 5.
    const float speed = sb_barspeed.value * (float)Host_FrameTime;
    if (sb_height < sb_target_height) {
        float step = (sb_target_height - sb_height) * speed;
        // Without a least step the bar would only approach its target and never reach it.
        if (step < 0.5f) step = 0.5f;
        // Stops exactly on the target. SB_DrawMiniFrags compares the height for equality and
        // depends on that.
        sb_height = sb_height + step > sb_target_height ? sb_target_height : sb_height + step;
        scr_full_clears = 0;
    } else if (sb_height > sb_target_height) {
        float step = (sb_height - sb_target_height) * speed;
        if (step < 0.5f) step = 0.5f;
        sb_height = sb_height - step < sb_target_height ? sb_target_height : sb_height - step;
        scr_full_clears = 0;
    }

    sb_redraw_count++;
    // A negative height means that the bar is hidden. The drawing below still runs, but the top
    // bar's corner is then below the screen.
    if (sb_height < 0) SB_DrawMiniBar();

    SB_DrawPic(0, 0, Narrow("gfx/topbar1.lmp"));
    SB_DrawPic(120, 0, Narrow("gfx/topbar2.lmp"));
    SB_DrawTransPic(0, -23, Narrow("gfx/topbumpl.lmp"));
    SB_DrawTransPic(104, -8, Narrow("gfx/topbumpm.lmp"));
    SB_DrawTransPic(202, -23, Narrow("gfx/topbumpr.lmp"));

    DrawMana(PV_BLUE_MANA, 143, "gfx/bmana.lmp", "gfx/bmanacov.lmp");
    DrawMana(PV_GREEN_MANA, 174, "gfx/gmana.lmp", "gfx/gmanacov.lmp");

    int health = COM_SaturateInt(Var(PV_HEALTH));
    if (health < -99) health = -99;
    SB_DrawBigNumber(42, 14, health, 3);

    SB_UpdateHealthChain(Var(PV_HEALTH), Var(PV_MAX_HEALTH));
    // The chain picture moves only by the offset modulo 8 while the gem takes the full offset: at
    // 20 the chain is drawn at 38 and the gem at 54. The end covers come last, to hide both where
    // they run under the frame.
    SB_DrawTransPic((COM_SaturateInt(sb_chain_pos) & 7) + 34, 38, Narrow("gfx/hpchain.lmp"));
    SB_DrawTransPic(COM_SaturateInt(sb_chain_pos) + 34, 36, Narrow("gfx/hpgem.lmp"));
    SB_DrawPic(32, 36, Pic("gfx/chnlcov.lmp"));
    SB_DrawPic(173, 36, Pic("gfx/chnrcov.lmp"));

    SB_DrawBigNumber(78, 14, SB_ArmorClassValue(), 2);

    if (sb_height > SB_HEIGHT_NORMAL) SB_DrawLowerBar();

    if (cl.inventory.selected >= 0 && cl.inventory.selected < cl.inventory.count)
        SB_DrawInventoryIcon(108, 3, cl.inventory.order[cl.inventory.selected]);

    SB_DrawInventoryStrip();
    // Must come before the artifacts, which read sb_ring_icon_y to find their column.
    SB_DrawActiveRings();
    SB_DrawActiveArtifacts();

    // The held key takes precedence over the small frag list, so the two are not drawn over each
    // other.
    if (sb_scores_shown) {
        if (cl.gametype == 1)
            SB_DrawDeathmatchScores();
        else
            SB_DrawPuzzlePieces();
    } else if (cl.gametype == 1 && sb_dm_mode.value != 0) {
        SB_DrawMiniFrags();
    }
}

// ---- Scoreboards
// -----------------------------------------------------------------------------------

void SB_SortFrags() {
    sb_frag_count = 0;
    if (!cl.scores) return;
    // Keeps the list within sb_frag_order however many clients the server allows.
    const int slots = cl.maxclients < SB_MAX_FRAGS ? cl.maxclients : SB_MAX_FRAGS;
    for (int i = 0; i < slots; i++)
        if (cl.scores[i].name[0]) sb_frag_order[sb_frag_count++] = i;
    // A bubble sort that swaps only on a strict difference, so players with equal frags stay in
    // slot order.
    for (int i = 0; i < sb_frag_count; i++)
        for (int j = 0; j < sb_frag_count - 1 - i; j++)
            if (cl.scores[sb_frag_order[j]].frags < cl.scores[sb_frag_order[j + 1]].frags) {
                const int t = sb_frag_order[j];
                sb_frag_order[j] = sb_frag_order[j + 1];
                sb_frag_order[j + 1] = t;
            }
}

void SB_PlayerBarColors(int slot, int* top, int* bottom) {
    *top = *bottom = 0;
    const PlayerScore& s = cl.scores[slot];
    const int player_class = COM_SaturateInt(s.playerclass);
    if (player_class == 0) return;
    // The high four bits colour the top and the low four the bottom: 0x4A gives 4 and 10. Values
    // above 10 become 0, the unchanged colours.
    int t = (s.colors >> 4) & 15, b = s.colors & 15;
    if (t > 10) t = 0;
    if (b > 10) b = 0;
    if (player_class < 1 || player_class > CLASS_COUNT) return;
    const int block = PLAYER_COLOURS_HEAD + PLAYER_CLASS_OFFSET[player_class - 1];
    // Colour 10 reads row 11 of the block, so all 12 rows of 256 bytes must be there; otherwise
    // both colours stay 0.
    if (!R_PlayerColours || R_PlayerColoursLength < block + PLAYER_COLOUR_ROWS * 256) return;
    const uint8_t* rows = R_PlayerColours + block;
    for (int i = 0; i < 256; i++) {
        // Row 0 marks the columns that belong to the top, with 255 for the others, and row 1 does
        // the same for the bottom. The replacement comes from row 1 + t, and the last marked
        // column decides the result.
        if (rows[i] != 255) *top = t ? rows[(1 + t) * 256 + i] : rows[i];
        if (rows[256 + i] != 255) *bottom = b ? rows[(1 + b) * 256 + i] : rows[256 + i];
    }
}

void SB_DrawDeathmatchScores() {
    scr_full_clears = 0;
    const Picture* title = Pic("gfx/menu/title8.lmp");
    Draw_PicTransparentClipped((320 - title->width) / 2 + LayoutOffset(), 0, title);
    SB_SortFrags();
    const int x = LayoutOffset() + 80;
    int y = 62;
    // Stops while a whole row of 10 still fits on the screen.
    for (int i = 0; i < sb_frag_count && y + 10 < vid.height; i++, y += 10) {
        const int slot = sb_frag_order[i];
        const PlayerScore& s = cl.scores[slot];
        if (!s.name[0]) continue;
        int top, bottom;
        SB_PlayerBarColors(slot, &top, &bottom);
        Draw_FillRect(x, y, 40, 4, top);
        Draw_FillRect(x, y + 4, 40, 4, bottom);
        DrawFragDigits(x + 8, y - 1, s.frags, 0);
        if (slot == sv_kingofhill) Draw_Glyph(x - 12, y - 1, 130);
        if (IsLocalPlayer(slot)) Draw_Glyph(x - 8, y - 1, 12);
        for (int c = 0; s.name[c]; c++) Draw_Glyph(x + 64 + 8 * c, y, (uint8_t)s.name[c]);
    }
}

void SB_DrawMiniFrags() {
    const int mode = COM_SaturateInt(sb_dm_mode.value);
    // The compact list sits beside the bar, so it waits until the bar rests at its normal height
    // and is absent during a slide.
    if (mode == 2 && sb_height != SB_HEIGHT_NORMAL) return;
    scr_full_clears = 0;
    SB_SortFrags();
    const int limit = mode == 2 ? 4 : 8;
    // Four rows of 10 fit into the 46 above the bottom edge; the longer list of eight starts at 46
    // from the top.
    int y = mode == 2 ? vid.height - 46 : 46;
    const int x = 10;
    for (int i = 0; i < sb_frag_count && i < limit; i++) {
        const int slot = sb_frag_order[i];
        const PlayerScore& s = cl.scores[slot];
        if (!s.name[0]) continue;
        int top, bottom;
        SB_PlayerBarColors(slot, &top, &bottom);
        Draw_FillRect(x, y, 28, 4, top);
        Draw_FillRect(x, y + 4, 28, 4, bottom);
        DrawFragDigits(x + 2, y - 1, s.frags, IsLocalPlayer(slot) ? 256 : 0);
        if (slot == sv_kingofhill) Draw_Glyph(x + 30, y - 1, 130);
        y += 10;
    }
}

// ---- Puzzle pieces
// -------------------------------------------------------------------------------------

void SB_LookupPuzzleName(const char* id, char* name) {
    // Set first, so that every early return leaves a usable name.
    snprintf(name, SB_PUZZLE_NAME_SIZE, "Unknown");
    const char* at = cl_puzzle_list;
    if (!at) return;
    // The list starts with a line holding the number of entries. Each entry is then an id, a space
    // and a name, ended by a carriage return with an optional line feed.
    const int entries = atoi(at);
    // Past the count's line.
    const char* cr = strchr(at, '\r');
    if (!cr) return;
    at = cr + 1;
    if (*at == '\n') at++;
    for (int i = 0; i < entries; i++) {
        const char* space = strchr(at, ' ');
        const char* end = strchr(at, '\r');
        // A space found beyond the line's end belongs to a later entry, so this line has no name
        // and the search stops.
        if (!space || !end || space > end) return;
        const size_t id_length = (size_t)(space - at);
        // Comparing the lengths first keeps an id from matching one that merely starts with it,
        // such as "key" and "key2"; upper and lower case count as the same.
        if (id_length == strlen(id) && strncasecmp(at, id, id_length) == 0) {
            // The length leaves out the space and the carriage return: for "k1 Gold Key" they are
            // at 2 and 11, which gives 8 characters. A longer name is cut to the buffer.
            snprintf(name, SB_PUZZLE_NAME_SIZE, "%.*s", (int)(end - space - 1), space + 1);
            return;
        }
        at = end + 1;
        if (*at == '\n') at++;
    }
}

void SB_DrawPuzzlePieces() {
    scr_full_clears = 0;
    int y = 40;
    char path[64], name[SB_PUZZLE_NAME_SIZE];
    for (int j = 0;; j++, y += 32) {
        const int slot = NthPuzzle(j);
        if (slot < 0) break;
        // The fifth piece starts the right-hand column back at the top, where y would otherwise
        // have reached 168.
        if (j == 4) y = 40;
        SB_LookupPuzzleName(cl.puzzle_names[slot], name);
        PuzzlePath(slot, path, sizeof path);
        const Picture* pic = Pic(path);
        if (j < 4) {
            Draw_PicTransparentClipped(10 + LayoutOffset(), y, pic);
            PrintPlainLayout(45, y, name);
        } else {
            Draw_PicTransparentClipped(278 + LayoutOffset(), y, pic);
            // Names on the right end at x 275, just before the picture at 278: six characters
            // start at 275 - 48 = 227.
            PrintPlainLayout(275 - 8 * (int)strlen(name), y + 18, name);
        }
    }
}
