// The renderer's measuring tools: the speed lines, the time graph,
// "timerefresh", and the cache flush when full-bright changes.
#include <cmath>

#include "client/client.h"
#include "client/cl_parse.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "render/r_local.h"
#include "screen/screen.h"

// Turns time stamps and counters into console text and an on-screen graph. The speed printers
// measure against r_view_start_time and the stage arrays, so these must be stamped before they
// run. R_DrawTimeGraph stores one sample per call in a ring of 100 and hands the stored values to
// R_DrawLineGraph, which writes pixels straight into the frame buffer.
double r_view_start_time;
double r_last_speeds_time;
double r_stage_start[STAGE_COUNT], r_stage_end[STAGE_COUNT];
int32_t r_surfaces_drawn;
int32_t r_surfaces_built;
int32_t r_alias_drawn;

namespace {

constexpr int GRAPH_SAMPLES = 100;
uint8_t graph_ring[GRAPH_SAMPLES];
int graph_position;
float previous_fullbright;

float StageMs(RenderStage stage) { return (float)(1000 * (r_stage_end[stage] - r_stage_start[stage])); }

}  // namespace

void R_PrintSpeeds() {
    const float now = (float)Sys_Seconds();
    r_last_speeds_time = now;
    const float ms = 1000 * (now - (float)r_view_start_time);
    const float fps = 1000 / ms;
    Con_Printf("%3.1f fps %5.0f ms\n%3i/%3i/%3i poly %3i surf\n", fps, ms, r_faces_tried, r_surfaces_made,
               r_surfaces_drawn, r_surfaces_built);
    // Cleared after printing, so the next report starts counting from zero.
    r_surfaces_built = 0;
}

void R_PrintDetailSpeeds() {
    const double now = Sys_Seconds();
    Con_Printf("%3i %4.1fp %3iw %4.1fb %3is %4.1fe %4.1fv\n", (int)(1000 * (now - r_view_start_time)),
               StageMs(STAGE_PARTICLES), (int)StageMs(STAGE_WORLD), StageMs(STAGE_BRUSH), (int)StageMs(STAGE_SPANS),
               StageMs(STAGE_ENTITIES), StageMs(STAGE_VIEWMODEL));
}

void R_PrintAliasCount() { Con_Printf("%3i polygon model drawn\n", r_alias_drawn); }

void R_DrawLineGraph(int x, int y, int height, int flags, int mark) {
    const ViewRect& view = R_View.view_rect;
    int s = COM_SaturateInt(r_graphheight.value);
    // The limit is at most the view height, and height is cut to it in turn; a limit of zero or
    // less draws nothing.
    if (s > view.height) s = view.height;
    if (height > s) height = s;
    const int row_bytes = vid.row_bytes;
    uint8_t* column = vid.frame_buffer + (view.y + y) * row_bytes + view.x + x;
    // The graph grows upwards and never passes the view's top row.
    uint8_t* const top = vid.frame_buffer + view.y * row_bytes + view.x + x;
    auto put = [&](uint8_t colour) {
        if (column >= top) *column = colour;
    };
    auto put_above = [&](uint8_t colour) {
        if (column - row_bytes >= top) column[-row_bytes] = colour;
    };
    auto rise = [&]() {
        // Without flag 1 a sample takes two rows, the second dark unless flag 2 leaves it
        // untouched; a height of 10 then spans 20 rows, which is why each write checks top.
        if (!(flags & 1)) {
            if (!(flags & 2)) put_above(53);
            column -= row_bytes;
        }
        column -= row_bytes;
    };
    for (int i = 0; i < height; i++) {
        put(mark && (i + 1) % mark == 0 ? 143 : 255);
        rise();
    }
    if (flags & 4) return;
    for (int i = height; i < s; i++) {
        put(53);
        rise();
    }
}

void R_DrawTimeGraph() {
    const int mode = (int)r_timegraph.value;
    if (mode != 1 && mode != 2) return;
    // The first decimal holds the flags: 1.2 gives (0.2 + 0.001) * 10 = 2.01, so 2. The 0.001
    // stops float rounding from dropping it to 1.
    const int flags = (int)((r_timegraph.value - std::floor(r_timegraph.value) + 0.001) * 10);
    int sample;
    if (mode == 1) {
        sample = COM_SaturateInt((Sys_Seconds() - r_view_start_time) / 0.01);
    } else {
        sample = largest_message_size / 10;
        largest_message_size = 0;
    }
    // Only the low eight bits are kept, so a sample of 300 is stored as 44.
    graph_ring[graph_position] = (uint8_t)(sample & 0xFF);

    const int width = R_View.view_rect.width;
    // Centres the 100 columns: a width of 320 starts at 210 and runs left to 111, newest sample
    // first.
    int x = width <= 100 ? width - 1 : width - (width - 100) / 2;
    // Stored heights end at 255, so a mark of 10000 never shows in mode 1.
    const int mark = mode == 1 ? 10000 : 10;
    int a = graph_position;
    for (int drawn = 0; drawn < GRAPH_SAMPLES && x >= 0; drawn++) {
        R_DrawLineGraph(x, R_View.view_rect.height - 2, graph_ring[a], flags, mark);
        if (x == 0) break;
        x--;
        a = a == 0 ? GRAPH_SAMPLES - 1 : a - 1;
    }
    graph_position = (graph_position + 1) % GRAPH_SAMPLES;
}

void R_TimeRefreshSpin_f() {
    const int yaw = (int)R_View.view_angles[1];
    const double start = Sys_Seconds();
    for (int i = 0; i < 128; i++) {
        // Steps of 2.8125 degrees, ending at 357.1875.
        R_View.view_angles[1] = i / 128.0f * 360.0f;
        VID_LockFrame();
        R_RenderViewChecked();
        VID_UnlockFrame();
        VID_PresentFrame(R_View.view_rect);
    }
    const float t = (float)(Sys_Seconds() - start);
    Con_Printf("%f seconds (%f fps)\n", t, 128 / t);
    R_View.view_angles[1] = (float)yaw;
}

void R_CheckFullbrightChange() {
    // The remembered value starts at zero, so a nonzero setting flushes on the first call.
    if (r_fullbright.value == previous_fullbright) return;
    previous_fullbright = r_fullbright.value;
    D_FlushSurfaceCache();
}
