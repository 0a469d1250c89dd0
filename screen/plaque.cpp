// The framed text plaques (the server's plaque text, the modal prompt, the
// intro demo's captions, the objectives), the objectives text and the
// intermission screens with their typed-out text. All of them lay text out
// with SCR_BreakLines, whose line table gives positions into the text.
#include <cstdio>
#include <cstring>

#include "client/cl_parse.h"
#include "client/client.h"
#include "core/console.h"
#include "game/progs.h"
#include "screen/draw.h"
#include "screen/menu.h"
#include "screen/sbar.h"
#include "screen/screen.h"
#include "screen/vid.h"

// Breaks texts into lines and draws them in framed boxes or over the intermission pictures.
// SCR_BreakLines fills one shared line table, so a text has to be broken, measured and drawn
// before the next one is broken. Intermission text appears through a character budget that grows
// from draw to draw and is spent line by line. The objectives text is built from two words of bits
// and kept in a fixed buffer.
char scr_objectives[1024];
float scr_finale_budget;

namespace {

constexpr int MESSAGE_WIDTH = 26;
constexpr int INFO_WIDTH = 24;
constexpr int INTRO_WIDTH = 20;
constexpr int INTERMISSION_WIDTH = 38;
// Added once per draw rather than per second, so a new character takes four draws.
constexpr float FINALE_BUDGET_STEP = 0.25f;
constexpr float FINALE_BUDGET_LIMIT = 500.0f;
constexpr int ENDING_HOLD_CHARS = 300;  // 15 s at 20 characters a second

bool ConsoleCoversScreen() { return scr_con_lines >= (float)vid.height; }

// Line l of the last break, cut to at most `limit` characters, as a zero-ended
// text.
int CopyLine(const char* text, int l, int limit, char* out, int size) {
    int length = scr_line_ends[l] - scr_line_starts[l];
    if (length > limit) length = limit;
    if (length > size - 1) length = size - 1;
    // Comes last, so a negative length or limit ends as 0 and never reaches memcpy as a huge size.
    if (length < 0) length = 0;
    memcpy(out, text + scr_line_starts[l], (size_t)length);
    out[length] = 0;
    return length;
}

// `centre` is twice the x of the middle: with 224, a line of 10 characters starts at (224 - 80) /
// 2 = 72.
void DrawShiftedLines(const char* text, int centre, int y) {
    char line[64];
    for (int l = 0; l < scr_line_count; l++, y += 8) {
        const int length = CopyLine(text, l, 9999, line, sizeof line);
        M_PrintHighlightedShifted((centre - 8 * length) / 2, y, line);
    }
}

struct IntermissionScreen {
    const char* picture;
    int32_t text_line;
    char budget;
};

const IntermissionScreen INTERMISSION_SCREENS[12] = {
    {"gfx/meso.lmp", 395, 'A'},   {"gfx/egypt.lmp", 396, 'A'},  {"gfx/roman.lmp", 397, 'A'},
    {"gfx/castle.lmp", 398, 'A'}, {"gfx/castle.lmp", 411, 'A'}, {"gfx/end-1.lmp", 392, 'B'},
    {"gfx/end-2.lmp", 393, 'B'},  {"gfx/end-3.lmp", 394, 'B'},  {"gfx/castle.lmp", 391, 'A'},
    {"gfx/mpend.lmp", 538, 'A'},  {"gfx/mpmid.lmp", 545, 'A'},  {"gfx/end-3.lmp", 561, 'C'},
};

// Characters that may be shown by now. Kind A gives 20 a second; B does the same after a pause of
// 2.5 seconds, so 4 seconds give 80 - 50 = 30; any other kind counts draws.
int IntermissionBudget(char kind) {
    const double t = cl.time - cl.completed_time;
    switch (kind) {
        case 'A':
            return (int)(t * 20);
        case 'B': {
            const int b = (int)(t * 20) - 50;
            return b < 0 ? 0 : b;
        }
        default: {
            const int b = (int)scr_finale_budget;
            if (scr_finale_budget < FINALE_BUDGET_LIMIT) scr_finale_budget += FINALE_BUDGET_STEP;
            return b;
        }
    }
}

// Appends at most what fits, so an overlong list is cut rather than overrun.
void AppendObjective(const char* text) {
    const size_t used = strlen(scr_objectives);
    snprintf(scr_objectives + used, sizeof scr_objectives - used, "@@%s", text ? text : "");
}

}  // namespace

void SCR_ClearPlaque() { cl_plaque_text = nullptr; }

void SCR_DrawMessagePlaque(const char* text, int force) {
    if ((ConsoleCoversScreen() && !force) || !text || !text[0]) return;
    scr_plaque_drawn = 1;
    SCR_BreakLines(text, MESSAGE_WIDTH);
    // Needs the line count from the break above. Ten lines give y = (256 - 80) / 2 = 88, and the
    // box starts 16 higher to leave a margin.
    const int y = (256 - 8 * scr_line_count) / 2;
    M_DrawBoxFramed(10, y - 16, MESSAGE_WIDTH, scr_line_count + 2, 0);
    DrawShiftedLines(text, 224, y);
}

void Info_Plaque_Draw(const char* text) {
    if (ConsoleCoversScreen() || !text || !text[0]) return;
    scr_plaque_drawn = 1;
    SCR_BreakLines(text, INFO_WIDTH);
    // A full table is treated as an overflow, and its last line is dropped.
    if (scr_line_count == SCR_MAX_LINES) {
        Con_DevPrintf("Info_Plaque_Draw: line overflow error\n");
        scr_line_count = SCR_MAX_LINES - 1;
    }
    const int y = (200 - 8 * scr_line_count) / 2;
    M_DrawBoxFramed(15, y - 16, 28, scr_line_count + 2, 0);
    DrawShiftedLines(text, 200, y);
}

void SCR_DrawIntroPlaque(const char* text) {
    if (!text || !text[0]) return;
    scr_plaque_drawn = 1;
    SCR_BreakLines(text, INTRO_WIDTH);
    // Measured in rows of 8 up from the bottom: height 200 and 3 lines give (25 - 3 - 2) * 8 =
    // 160.
    int y = (vid.height / 8 - scr_line_count - 2) * 8;
    M_DrawBoxFramed(32, y - 16, 30, scr_line_count + 2, 1);
    char line[64];
    for (int l = 0; l < scr_line_count; l++, y += 8) {
        const int length = CopyLine(text, l, 9999, line, sizeof line);
        M_PrintHighlighted((320 - 8 * length) / 2, y, line);
    }
}

void SCR_BuildObjectives() {
    snprintf(scr_objectives, sizeof scr_objectives, "Objectives:");
    if (!pr_info_string_table.text) return;
    for (int i = 0; i < 32; i++)
        if (cl.objectives[0] & (1u << i)) AppendObjective(PR_TableLine(&pr_info_string_table, i));
    for (int i = 0; i < 32; i++)
        if (cl.objectives[1] & (1u << i)) AppendObjective(PR_TableLine(&pr_info_string_table, 32 + i));
}

// Centres the 320 x 200 layout on the screen; at 640 x 480 the offsets are 160 and 140.
void SCR_DrawLayoutGlyph(int x, int y, int glyph) {
    Draw_Glyph(x + (vid.width - 320) / 2, y + (vid.height - 200) / 2, glyph);
}

void SCR_PrintLayoutHighlighted(int x, int y, const char* text) {
    for (; *text; text++, x += 8) SCR_DrawLayoutGlyph(x, y, (uint8_t)*text + 256);
}

void SB_IntermissionOverlay() {
    scr_full_clears = 0;
    if (cl.gametype == 1) {
        SB_DrawDeathmatchScores();
        return;
    }
    const int n = cl.intermission;
    // Keeps n - 1 inside the 12 entries of the table.
    if (n < 1 || n > 12) return;
    const IntermissionScreen& screen = INTERMISSION_SCREENS[n - 1];
    // The drawer clips, so the 320 x 200 picture only loses its edges in
    // portrait.
    Draw_PicAt((vid.width - 320) / 2, (vid.height - 200) / 2, Draw_CachePic(screen.picture));

    const char* text = PR_TableLine(&pr_string_table, screen.text_line);
    if (!text) text = "";
    int budget = IntermissionBudget(screen.budget);
    SCR_BreakLines(text, INTERMISSION_WIDTH);
    int y = n == 8 ? 16 : (200 - 8 * scr_line_count) / 2;
    const bool plain = n >= 6 && n <= 9;
    bool all_drawn = true;
    char line[64];
    for (int l = 0; l < scr_line_count; l++, y += 8) {
        // A budget of 50 over two lines of 30 shows the first in full and 20 characters of the
        // second, which also clears all_drawn.
        const int length = CopyLine(text, l, budget < 0 ? 0 : budget, line, sizeof line);
        if (length < scr_line_ends[l] - scr_line_starts[l]) all_drawn = false;
        // Uses the length shown so far, so a line stays centred while it is being typed.
        const int x = (320 - 8 * length) / 2;
        if (plain)
            M_PrintPlain(x, y, line);
        else
            SCR_PrintLayoutHighlighted(x, y, line);
        budget -= length;
        if (budget < 1) {
            if (l < scr_line_count - 1) all_drawn = false;
            break;
        }
    }
    // What remains of the budget after the last character measures the waiting time. Screens 6 and
    // 7 then move on by themselves, and the new completed_time makes the next text start from its
    // beginning.
    if ((n == 6 || n == 7) && all_drawn && budget >= ENDING_HOLD_CHARS) {
        cl.intermission = n + 1;
        cl.completed_time = (int32_t)cl.time;
    }
}
