// Video layer: the three screen modes, the 8-bit frame and the mode's
// z-buffer and surface cache, the palette as 16-bit display pixels, and the
// copy of every frame into display memory, rotated for the mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/state_snapshot.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/r_local.h"
#include "render/render.h"
#include "screen/draw.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/cd_audio.h"
#include "sound/sound.h"

// Holds one 8-bit frame of palette indices and puts it on the display as 16-bit pixels, turned for
// the screen mode in force. VID_Init fills the mode table, picks the pixel packing and makes the
// first VID_SwitchMode call. A switch rebuilds the frame and `vid`, then the z-buffer and surface
// cache, and last the copy plan, because each step takes sizes or pointers from the one before.
// Per frame, VID_PresentFrame copies through `pixel_table` by the plan and only then acts on a
// changed `vid_mode`. The menu and the console commands reach the same VID_SwitchMode.
VideoState vid = [] {
    VideoState v{};
    v.row_bytes = VID_ROW_BYTES;
    v.width = v.console_width = 240;
    v.height = v.console_height = 160;
    v.page_count = 1;
    v.aspect = 1.0f;
    v.console_row_bytes = VID_ROW_BYTES;
    v.warp_width = 320;
    v.warp_height = 200;
    return v;
}();

VideoMode video_modes[VID_MODE_COUNT];
int32_t video_mode_count;
// Stands in for a mode number outside the table, so VID_GetModeRecord can return a pointer that is
// never null. Its size stays 0 by 0, and VID_Init gives it its name.
static VideoMode bad_mode;
int32_t current_mode = -1;
// The mode VID_PresentFrame last settled on. It is compared with `vid_mode` every frame, while
// `current_mode` changes inside the switch itself.
int32_t presented_mode = -1;
// Display pixel for each palette index, packed by `pack_pixel`. The entries are 32 bits wide but
// hold 16-bit values, which is why the copy loop casts them down.
uint32_t pixel_table[256];
uint16_t (*pack_pixel)(uint8_t r, uint8_t g, uint8_t b) = VID_PackRGB565;
uint16_t* display_base;
CopyPlan copy_plan;
// Nonzero while `copy_plan` matches the held display pointer. VID_EndDirectDraw clears it, because
// the plan's first pixel is an address inside that display memory.
int32_t copy_plan_valid;
uint8_t* zbuffer_base;
uint8_t* surface_cache_base;
int32_t surface_cache_size;
// High hunk mark taken just before the mode's block was allocated. Freeing back to it releases the
// z-buffer and surface cache together.
int32_t video_hunk_mark;
int32_t vid_layout_width = 240;
int32_t video_initialised;
int32_t force_mode_set;
int32_t mode_change_active;
VideoModeMenuItem video_menu_items[VID_MODE_COUNT];
int32_t video_menu_count;
int32_t video_menu_cursor;
double vid_last_clock_time;
void (*vid_menu_draw_hook)();
void (*vid_menu_key_hook)(int key);

// The window-state word: 4 from start-up, never changed, so the minimise
// command and the pause hook never act.
static int32_t vid_window_state = 4;
// Nonzero while the hunk block behind `zbuffer_base` and `surface_cache_base` is allocated.
// VID_SwitchMode reads it after a failed allocation to learn whether the old buffers survived.
static int32_t vid_have_video_block;
// The frame block this layer allocated (tests may point the frame elsewhere).
static uint8_t* vid_frame_block;
static int32_t vid_dib_only;

// Each variable gives its starting value twice, as text and as a number, and the two must agree:
// "800" goes with 800.0f. Change both together.
Cvar vid_mode = {"vid_mode", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
static Cvar vid_wait = {"vid_wait", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
static Cvar _vid_wait_override = {"_vid_wait_override", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar _vid_default_mode = {"_vid_default_mode", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar _vid_default_mode_win = {"_vid_default_mode_win", const_cast<char*>("3"), 1, 0, 3.0f, nullptr};
static Cvar vid_config_x = {"vid_config_x", const_cast<char*>("800"), 1, 0, 800.0f, nullptr};
static Cvar vid_config_y = {"vid_config_y", const_cast<char*>("600"), 1, 0, 600.0f, nullptr};
static Cvar vid_stretch_by_2 = {"vid_stretch_by_2", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
Cvar _windowed_mouse = {"_windowed_mouse", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar vid_fullscreen_mode = {"vid_fullscreen_mode", const_cast<char*>("3"), 1, 0, 3.0f, nullptr};
static Cvar vid_windowed_mode = {"vid_windowed_mode", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar block_switch = {"block_switch", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar vid_window_x = {"vid_window_x", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar vid_window_y = {"vid_window_y", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
Cvar in_autoyawrate = {"in_autoyawrate", const_cast<char*>("15"), 1, 0, 15.0f, nullptr};

// ---- Palette ------------------------------------------------------------------------

uint16_t VID_PackRGB565(uint8_t r, uint8_t g, uint8_t b) {
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Green loses one bit more than in the 565 form and red sits one bit lower: 255, 128, 0 gives 31
// << 10 plus 16 << 5, or 0x7E00.
uint16_t VID_PackRGB555(uint8_t r, uint8_t g, uint8_t b) {
    return (uint16_t)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// Reads 256 triples of red, green and blue, so the palette must hold 768 bytes. A null palette
// leaves the table as it is. The table is packed with whatever `pack_pixel` is set at the time, so
// a change of packing needs a reload.
void VID_LoadPalette(const uint8_t* palette) {
    if (!palette) return;
    for (int i = 0; i < 256; i++) pixel_table[i] = pack_pixel(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
}

void VID_ApplyShiftedPalette(const uint8_t* palette) { VID_LoadPalette(palette); }

// ---- Mode table ---------------------------------------------------------------------

int VID_ModeCount() { return video_mode_count; }

const VideoMode* VID_GetModeRecord(int mode) {
    if (mode < 0 || mode >= video_mode_count) return &bad_mode;
    return &video_modes[mode];
}

const char* VID_GetModeName(int mode) {
    if (mode < 0 || mode >= video_mode_count) return nullptr;
    return video_modes[mode].name;
}

// Counts two z-buffer bytes per pixel plus the surface cache against the host's memory, with
// 0xF0000 bytes of allowance on top. At 320 by 240 the z-buffer part is 153600 bytes. The sums are
// done in 64 bits so a large size cannot wrap and seem to fit.
int VID_ModeFitsMemory(int32_t width, int32_t height) {
    const int64_t size = (int64_t)width * height * 2 + D_CacheSizeForResolution(width, height);
    return (int64_t)Host_Params.memory_size - size + 0xF0000 >= (int64_t)MIN_GAME_MEMORY;
}

// Null has two causes: the mode does not fit, or its number is outside the table. The second
// passes through the spare record's size before VID_GetModeName turns it down.
const char* VID_GetModeNameIfFits(int mode) {
    const VideoMode* m = VID_GetModeRecord(mode);
    if (!VID_ModeFitsMemory(m->width, m->height)) return nullptr;
    return VID_GetModeName(mode);
}

// A mode that does not fit still has its own name to show; one outside the
// table has the spare record's.
static const char* VID_DescriptionName(int mode) {
    const char* name = VID_GetModeNameIfFits(mode);
    return name ? name : VID_GetModeRecord(mode)->name;
}

// The text lives in one static buffer, so the next call overwrites it; copy it to keep it. A
// number outside the table has kind 0 and reads as "Bad mode windowed" once VID_Init has run.
const char* VID_ModeDescription(int mode) {
    static char text[80];
    const VideoMode* m = VID_GetModeRecord(mode);
    snprintf(text, sizeof text, (m->kind == 1 || m->kind == 2) ? "%s fullscreen" : "%s windowed",
             VID_DescriptionName(mode));
    return text;
}

const char* VID_ModeDescriptionDIB(int mode) {
    static char text[80];
    const VideoMode* m = VID_GetModeRecord(mode);
    snprintf(text, sizeof text, m->kind == 2 ? "%s fullscreen DIB" : "%s windowed", VID_DescriptionName(mode));
    return text;
}

// Kind 2 is what makes the describing functions say "fullscreen". The size given here serves the
// fit tests of the lists and the menu; the buffers of a switch are sized from `vid` instead. A
// name over 51 characters is cut.
static void VID_FillModeRow(int mode, int32_t width, int32_t height, const char* name) {
    VideoMode& m = video_modes[mode];
    memset(&m, 0, sizeof m);
    m.kind = 2;
    m.width = width;
    m.height = height;
    m.mode = mode;
    const int32_t words[6] = {0, 0, 1, 1, 12, 0};
    memcpy(m.unused, words, sizeof words);
    snprintf(m.name, sizeof m.name, "%s", name);
}

// ---- Buffers of a mode ----------------------------------------------------------------

// Frees the old frame and fills `vid` for the mode; the frame's size follows
// the mode number.
static void VID_SetupFrameBuffer(int mode) {
    const bool landscape = mode != VID_MODE_PORTRAIT;
    const size_t bytes = landscape ? (size_t)VID_ROW_BYTES * 241 : (size_t)VID_ROW_BYTES * 240;
    // Only the block this layer allocated is freed, never `vid.frame_buffer`, which may point
    // elsewhere.
    free(vid_frame_block);
    vid_frame_block = static_cast<uint8_t*>(calloc(1, bytes));
    if (!vid_frame_block) Sys_FatalError("Not enough memory for the video frame");
    vid.frame_buffer = vid_frame_block;
    vid.row_bytes = VID_ROW_BYTES;
    vid.width = landscape ? 320 : 240;
    vid.height = landscape ? 240 : 160;
    vid.aspect = ((float)vid.height / (float)vid.width) * (4.0f / 3.0f);
    vid.page_count = 1;
    vid.console_frame = vid.frame_buffer;
    vid.console_row_bytes = VID_ROW_BYTES;
    vid.console_width = vid.width;
    vid.console_height = vid.height;
    vid.warp_width = 320;
    vid.warp_height = 200;
    vid.direct = vid.frame_buffer;
}

// Returns 1 with a fresh block, or 0 after printing why. A failed fit test returns before anything
// is touched, so the old buffers still stand; a failed hunk allocation comes after they were freed
// and leaves the pointers null. VID_SwitchMode handles both outcomes.
int VID_AllocModeBuffers(int32_t width, int32_t height) {
    const int32_t cache = D_CacheSizeForResolution(width, height);
    const int64_t size = (int64_t)width * height * 2 + cache;
    if (!VID_ModeFitsMemory(width, height)) {
        Con_PrintfNoRedraw("Not enough memory for video mode\n");
        return 0;
    }
    surface_cache_size = cache;
    if (vid_have_video_block) {
        // The cached surfaces live in the block about to be released, so the cache is flushed
        // while that memory is still valid.
        D_FlushSurfaceCache();
        Hunk_FreeToHighMark(video_hunk_mark);
        vid_have_video_block = 0;
        zbuffer_base = surface_cache_base = nullptr;
        d_raster.zbuffer = nullptr;
    }
    video_hunk_mark = Hunk_CurrentHighMark();
    uint8_t* block = static_cast<uint8_t*>(Hunk_HighAllocName(size, "video"));
    if (!block) {
        Con_PrintfNoRedraw("Not enough memory for video mode\n");
        return 0;
    }
    vid_have_video_block = 1;
    zbuffer_base = block;
    // The z-buffer comes first with one 16-bit depth per pixel, and the cache fills the rest. In
    // portrait, 240 by 160, the cache starts 76800 bytes into the block.
    surface_cache_base = block + (size_t)width * height * 2;
    d_raster.zbuffer = reinterpret_cast<int16_t*>(zbuffer_base);
    return 1;
}

// What a mode switch does while the old mode's buffers still stand: the
// frame and `vid` for the mode, and the mode in force.
static void VID_TakeMode(int mode) {
    VID_SetupFrameBuffer(mode);
    current_mode = mode;
    Cvar_SetValue("vid_mode", (float)mode);
    // Layout width for centring, at most 320: 240 in portrait and 320 in landscape.
    vid_layout_width = vid.width < 320 ? vid.width : 320;
}

// A quit met here is left for the main loop, which ends the program in order.
static void VID_DispatchPending() {
    DevMsg msg;
    while (DevWin_PeekMessage(&msg, nullptr, 0, 0, DEV_PM_REMOVE)) {
        if (msg.message == DEV_WM_QUIT) {
            // The peek has already removed the quit message, so it is posted again for the main
            // loop. Returning at once keeps this loop from picking it up a second time.
            DevWin_PostQuitMessage((int)msg.wparam);
            return;
        }
        DevWin_TranslateMessage(&msg);
        DevWin_DispatchMessage(&msg);
    }
}

// Returns 1 when the wanted mode is in force and 0 when the number was refused or its buffers did
// not fit. After a 0 the earlier mode is in force and `vid_mode` names it again. With no earlier
// mode to return to, failing buffers are fatal.
int VID_SwitchMode(int mode, const uint8_t* palette) {
    // A number out of range is refused while a mode is in force. Before the first mode it becomes
    // 0 and the test runs again; the fatal error for an empty table is what stops this from
    // looping forever.
    while (mode < 0 || mode >= video_mode_count) {
        if (current_mode >= 0) {
            Cvar_SetValue("vid_mode", (float)current_mode);
            return 0;
        }
        mode = 0;
        Cvar_SetValue("vid_mode", 0.0f);
        if (video_mode_count <= 0) Sys_FatalError("VID_SwitchMode: no video modes");
    }
    if (!force_mode_set && mode == current_mode) return 1;

    const int previous = current_mode;
    // The caller's freeze value is kept and put back, since a switch may start while loading has
    // already frozen the screen.
    const int freeze = scr_loading_freeze;
    scr_loading_freeze = 1;
    mode_change_active = 1;
    CDAudio_Pause();
    S_ClearBuffer();
    VID_TakeMode(mode);
    CDAudio_Resume();
    scr_loading_freeze = freeze;

    if (!VID_AllocModeBuffers(vid.width, vid.height)) {
        // Frame, z-buffer, surface cache and copy plan must belong to one
        // mode: go back to the one that fitted before.
        if (previous < 0) Sys_FatalError("Not enough memory for video mode %d", mode);
        VID_TakeMode(previous);
        // The old block still counts if it was never freed and its cache size is the one the
        // earlier mode needs. Then only the frame had to be rebuilt, and the surface cache needs
        // no new start.
        const bool buffers_kept = vid_have_video_block && surface_cache_size == D_CacheSizeForResolution(vid.width, vid.height);
        if (!buffers_kept) {
            if (!VID_AllocModeBuffers(vid.width, vid.height))
                Sys_FatalError("Not enough memory for video mode %d", previous);
            D_InitSurfaceCache(surface_cache_base, surface_cache_size);
        }
        mode_change_active = 0;
        vid.view_changed = 1;
        // The plan is recomputed even if marked valid, because its end pointer belongs to the
        // frame block that VID_TakeMode replaced.
        VID_BeginDirectDraw(1);
        return 0;
    }
    D_InitSurfaceCache(surface_cache_base, surface_cache_size);
    VID_DispatchPending();
    Con_PrintfNoRedraw("%s\n", video_modes[mode].name);
    // Switches from the menu, the commands and `vid_mode` pass null and so keep the colours
    // already in `pixel_table`.
    if (palette) VID_LoadPalette(palette);
    if (Sys_MainWindow) {
        DevWin_InvalidateRect(Sys_MainWindow, nullptr, false);
        DevWin_UpdateWindow(Sys_MainWindow);
    }
    mode_change_active = 0;
    vid.view_changed = 1;
    VID_BeginDirectDraw(1);
    if (mode == VID_MODE_PORTRAIT)
        DevWin_ReleaseCapture();
    else if (Sys_MainWindow)
        DevWin_SetCapture(Sys_MainWindow);
    VID_SetStylusEdges(mode);
    return 1;
}

// ---- The frame's way to the display -------------------------------------------------------

int VID_BeginDirectDraw(int recompute) {
    if (!display_base) {
        if (!GXBeginDraw) return 0;
        display_base = static_cast<uint16_t*>(GXBeginDraw());
        if (!display_base) return 0;
    }
    if (!recompute && copy_plan_valid) return 1;
    // With no mode chosen this still returns 1 but leaves the plan invalid, so callers must test
    // `copy_plan_valid` before copying.
    if (current_mode < 0) return 1;
    const intptr_t xp = Sys_PixelStepX, yp = Sys_PixelStepY;
    CopyPlan& p = copy_plan;
    switch (current_mode) {
    case VID_MODE_PORTRAIT:
        // The view starts below the 24-row top bar and its 160 rows end at row 184, where the
        // keypad begins. With steps of 1 and 240 the row step is 0, since 240 pixels already lead
        // to the next display row.
        p.first = display_base + VID_TOP_BAR_HEIGHT * yp;
        p.pixel_step = xp;
        p.row_step = yp - 240 * xp;
        p.source_end = vid.frame_buffer + 51200;
        p.source_width = 240;
        p.source_skip = 80;
        break;
    case VID_MODE_LANDSCAPE_RIGHT:
        // Each frame row runs up one display column, starting at the bottom left. With steps of 1
        // and 240 the first pixel is at 76560; 320 steps of -240 move back 76800, and the row step
        // of 76801 lands one column to the right.
        p.first = display_base + 319 * yp;
        p.pixel_step = -yp;
        p.row_step = 320 * yp + xp;
        p.source_end = vid.frame_buffer + 76800;
        p.source_width = 320;
        p.source_skip = 0;
        break;
    default:
        // The reverse turn: frame rows run down the display columns, starting at the top right.
        // With steps of 1 and 240 the first pixel is at 239, and after 320 steps down the row step
        // of -76801 returns to the top, one column to the left.
        p.first = display_base + 239 * xp;
        p.pixel_step = yp;
        p.row_step = -(320 * yp + xp);
        p.source_end = vid.frame_buffer + 76800;
        p.source_width = 320;
        p.source_skip = 0;
        break;
    }
    copy_plan_valid = 1;
    return 1;
}

// Drops the pointer and the plan together, so the next VID_PresentFrame fetches the display again
// and rebuilds the plan from the new address.
void VID_EndDirectDraw() {
    if (display_base && GXEndDraw) GXEndDraw();
    display_base = nullptr;
    copy_plan_valid = 0;
}

// One table look-up and one store per pixel; the display position moves as
// an offset from the plan's first pixel so no pointer leaves display memory
// between rows.
static void VID_CopyFrame(const CopyPlan& p, const uint8_t* source) {
    uint16_t* const first = p.first;
    const intptr_t step = p.pixel_step;
    const int32_t width = p.source_width;
    intptr_t at = 0;
    // The end is tested once per row, so it must lie a whole number of rows past the source. In
    // portrait each row reads 240 bytes and skips 80, and 160 rows reach 51200 exactly. The source
    // must be the frame the plan was built for.
    for (; source < p.source_end; source += p.source_skip) {
        for (int32_t i = 0; i < width; i++) {
            first[at] = (uint16_t)pixel_table[source[i]];
            at += step;
        }
        source += width;
        at += p.row_step;
    }
}

// Copies first and changes mode afterwards, so a new `vid_mode` shows from the next frame on.
// Without display memory it returns early, and neither the mode nor the clock is looked at.
void VID_PresentFrame() {
    if (!display_base && !VID_BeginDirectDraw(0)) return;
    // Covers a display that is already held while the plan is not valid.
    if (!copy_plan_valid && !VID_BeginDirectDraw(1)) return;
    if (copy_plan_valid && vid.frame_buffer) VID_CopyFrame(copy_plan, vid.frame_buffer);
    if (!video_initialised) return;

    const int32_t wanted = COM_SaturateInt(vid_mode.value);
    if (wanted != presented_mode) {
        VID_SwitchMode(wanted, nullptr);
        // Writes back the mode really in force. If `vid_mode` was 7, the switch refuses it, the
        // variable returns to the current mode, and the request is not tried again on every frame.
        // A mode set through the menu is already current, so here the switch returns at once.
        Cvar_SetValue("vid_mode", (float)current_mode);
        presented_mode = current_mode;
    }
    if (presented_mode == VID_MODE_PORTRAIT && Sys_LoopTime > vid_last_clock_time + 60.0) {
        DevDC dc = DevGdi_GetDC(Sys_MainWindow);
        if (dc) {
            VID_DrawClock(dc, &vid_clock_rect);
            DevGdi_ReleaseDC(Sys_MainWindow, dc);
        }
        // Advanced even when no device context was had, so a failed clock drawing waits for the
        // next interval instead of repeating each frame.
        vid_last_clock_time = Sys_LoopTime;
    }
}

void VID_PresentFrame(const ViewRect&) { VID_PresentFrame(); }

void VID_LockFrame() {}
void VID_UnlockFrame() {}
void VID_DirectRect(int, int, const uint8_t*, int) {}

// Draws the loading picture with `vid.frame_buffer` pointed at `vid.direct`. The whole of `vid` is
// saved and put back, so nothing changed in it during the drawing outlasts the call.
void VID_RedrawLoadingProgress() {
    if (!video_initialised) return;
    const VideoState saved = vid;
    if (vid.page_count == 1) {
        if (!vid.direct) Sys_FatalError("NULL vid.direct pointer");
        vid.frame_buffer = vid.direct;
        SCR_DrawLoadingPic();
    }
    vid = saved;
}

void VID_ShutdownDisplay() { VID_EndDirectDraw(); }

// Does nothing before VID_Init has reached its first switch, and the switch itself returns early
// if portrait is already in force.
void VID_ResetForError() {
    if (video_initialised) VID_SwitchMode(VID_MODE_PORTRAIT, nullptr);
}

// ---- Video modes menu ---------------------------------------------------------------------

void VID_ModesMenuDraw() {
    video_menu_count = video_mode_count;
    for (int i = 0; i < video_menu_count; i++) {
        VideoModeMenuItem& item = video_menu_items[i];
        item.mode = i;
        item.name = VID_GetModeNameIfFits(i);
        item.is_current = i == current_mode;
        item.spare = 0;
        item.width = video_modes[i].width;
    }
    const Picture* pic = Draw_CachePic("gfx/vidmodes.lmp");
    Draw_PicTransparent((int)((uint32_t)(vid_layout_width - pic->width) >> 1), 4, pic);
    // The widths subtracted for centring are 8 per character: 15 characters here make 120, so the
    // title starts at 60 in portrait and 100 in landscape. Changing a text means changing its
    // number too.
    M_PrintPlain((int)((uint32_t)(vid.width - 120) >> 1), 36, "Vuruva PC Modes");
    for (int i = 0; i < video_menu_count; i++) {
        const VideoModeMenuItem& item = video_menu_items[i];
        // A mode that does not fit memory has no name: its row stays empty.
        if (!item.name) continue;
        if (item.is_current)
            M_PrintPlain(16, 52 + 16 * i, item.name);
        else
            M_PrintHighlighted(16, 52 + 16 * i, item.name);
    }
    M_PrintPlain((int)((uint32_t)(vid.width - 184) >> 1), 132, "Press Enter to set mode");
    M_PrintPlain((int)((uint32_t)(vid.width - 88) >> 1), 148, "Esc to exit");
    // The cursor alternates between glyphs 12 and 13 four times per unit of host time: at 2.3 the
    // product is 9, which is odd, so glyph 13 shows.
    M_DrawGlyph(6, 52 + 16 * video_menu_cursor, 12 + (COM_SaturateInt(Host_RealTime * 4) & 1));
}

void VID_ModesMenuKey(int key) {
    // The item count is 0 until the menu has been drawn once, so the mode table's count is used
    // for wrapping until then.
    const int rows = video_menu_count > 0 ? video_menu_count : video_mode_count;
    switch (key) {
    case 13:
    case 'T':
    case 't':
        S_LocalSound("misc/menu1.wav");
        // An empty row can still be chosen; VID_SwitchMode then finds that the buffers do not fit
        // and goes back to the earlier mode.
        if (video_menu_cursor >= 0 && video_menu_cursor < video_mode_count)
            VID_SwitchMode(video_menu_cursor, nullptr);
        break;
    case 27:
        S_LocalSound("misc/menu1.wav");
        M_MenuOptions_f();
        break;
    case 128:
    case 130:
        S_LocalSound("misc/menu1.wav");
        // Wraps at both ends: with 3 rows, going back from 0 leads to 2, and going on from 2 leads
        // to 0.
        if (--video_menu_cursor < 0) video_menu_cursor = rows - 1;
        break;
    case 129:
    case 131:
        S_LocalSound("misc/menu1.wav");
        if (++video_menu_cursor >= rows) video_menu_cursor = 0;
        break;
    default:
        break;
    }
}

// ---- Commands and start-up -----------------------------------------------------------------

static void VID_NumModes_f() {
    if (video_mode_count == 1)
        Con_Printf("%d video mode is available\n", video_mode_count);
    else
        Con_Printf("%d video modes are available\n", video_mode_count);
}

static void VID_DescribeCurrentMode_f() { Con_Printf("%s\n", VID_ModeDescriptionDIB(current_mode)); }

static void VID_DescribeMode_f() { Con_Printf("%s\n", VID_ModeDescriptionDIB(COM_Atoi(Cmd_Argv(1)))); }

// Modes that fail the fit test are listed with "**" in place of their number, and the legend is
// printed only if that happened.
static void VID_DescribeModes_f() {
    bool any_failed = false;
    for (int i = 0; i < video_mode_count; i++) {
        if (VID_ModeFitsMemory(video_modes[i].width, video_modes[i].height)) {
            Con_Printf("%2d: %s\n", i, VID_ModeDescriptionDIB(i));
        } else {
            Con_Printf("**: %s\n", VID_ModeDescriptionDIB(i));
            any_failed = true;
        }
    }
    if (any_failed) Con_Printf("\n[**: not enough system RAM for mode]\n");
}

// These two commands are plain switches to mode 0, portrait, and mode 1, landscape right.
static void VID_Windowed_f() { VID_SwitchMode(0, nullptr); }
static void VID_Fullscreen_f() { VID_SwitchMode(1, nullptr); }

static void VID_Minimize_f() {
    if (vid_window_state == 0 && Sys_MainWindow) DevWin_ShowWindow(Sys_MainWindow, DEV_SW_MINIMIZE);
}

// Fills in the text when the box opens and ends it on a command or a close, whichever control sent
// it. Every message is then passed on to the default window procedure as well.
intptr_t VID_AboutDialogProc(DevWnd dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case DEV_WM_INITDIALOG: {
        DevWChar text[256];
        DevSys_MultiToWide(VID_AboutText(), text, 256);
        DevWin_SetDlgItemText(dialog, VID_ABOUT_TEXT_ITEM, text);
        break;
    }
    case DEV_WM_COMMAND:
    case DEV_WM_CLOSE:
        DevWin_EndDialog(dialog, 0);
        break;
    default:
        break;
    }
    return DevWin_DefWindowProc(dialog, message, wparam, lparam);
}

// The windowed mouse's pause hook. The window-state word is 4 on this
// device, so it never acts; with a windowed mouse it would let the mouse go
// while paused and take it back after.
void VID_HandlePause(int32_t paused) {
    if (vid_window_state != 0 || !_windowed_mouse.value) return;
    if (paused) {
        DevWin_ReleaseCapture();
        DevWin_ShowCursor(true);
    } else {
        if (Sys_MainWindow) DevWin_SetCapture(Sys_MainWindow);
        DevWin_ShowCursor(false);
    }
}

// The first call records the variables and later ones restore them; the rest is reset on every
// call. The z-buffer and cache pointers are only forgotten, not freed, and the display pointer is
// dropped without GXEndDraw, which VID_EndDirectDraw would call. With the mode count at 0, mode
// look-ups give the spare record until VID_Init runs again.
void VID_ResetState() {
    // The variables' strings point into the hunk a finished run freed.
    static StateSnapshot variables(vid_mode, vid_wait, _vid_wait_override, _vid_default_mode, _vid_default_mode_win,
                                   vid_config_x, vid_config_y, vid_stretch_by_2, _windowed_mouse, vid_fullscreen_mode,
                                   vid_windowed_mode, block_switch, vid_window_x, vid_window_y, in_autoyawrate);
    if (!variables.JustKept()) variables.Restore();
    free(vid_frame_block);
    vid_frame_block = nullptr;
    vid = VideoState{};
    vid.row_bytes = vid.console_row_bytes = VID_ROW_BYTES;
    vid.width = vid.console_width = 240;
    vid.height = vid.console_height = 160;
    vid.page_count = 1;
    vid.aspect = 1.0f;
    vid.warp_width = 320;
    vid.warp_height = 200;
    video_mode_count = 0;
    current_mode = presented_mode = -1;
    pack_pixel = VID_PackRGB565;
    display_base = nullptr;
    copy_plan = CopyPlan{};
    copy_plan_valid = 0;
    zbuffer_base = surface_cache_base = nullptr;
    surface_cache_size = video_hunk_mark = 0;
    vid_have_video_block = 0;
    vid_layout_width = 240;
    video_initialised = force_mode_set = mode_change_active = 0;
    video_menu_count = video_menu_cursor = 0;
    vid_last_clock_time = 0;
    vid_menu_draw_hook = nullptr;
    vid_menu_key_hook = nullptr;
    VID_ResetWindowState();
}

// Must run after the host has loaded the colour map. The order inside matters too: variables are
// registered before the switch sets `vid_mode`, the table is filled before a mode is chosen, and
// the packing is picked before the palette is loaded.
void VID_Init(uint8_t* palette) {
    static Cvar* const variables[] = {
        &vid_mode, &vid_wait, &_vid_wait_override, &_vid_default_mode, &_vid_default_mode_win,
        &vid_config_x, &vid_config_y, &vid_stretch_by_2, &_windowed_mouse, &vid_fullscreen_mode,
        &vid_windowed_mode, &block_switch, &vid_window_x, &vid_window_y, &in_autoyawrate,
    };
    for (Cvar* v : variables) Cvar_RegisterVariable(v);
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
    Cmd_AddCommand("vid_windowed", VID_Windowed_f);
    Cmd_AddCommand("vid_fullscreen", VID_Fullscreen_f);
    Cmd_AddCommand("vid_minimize", VID_Minimize_f);
    vid_dib_only = COM_CheckParm("-dibonly") != 0;

    VID_FillModeRow(0, 240, 180, "240 x 180 Portrait");
    VID_FillModeRow(1, 320, 240, "320 x 240 Landscape Right");
    VID_FillModeRow(2, 320, 240, "320 x 240 Landscape Left");
    video_mode_count = VID_MODE_COUNT;
    vid.warp_width = 320;
    vid.warp_height = 200;
    vid.colour_map = Host_Colormap;
    vid.colour_map16 = nullptr;
    // The colour map is the file the host loaded just before starting us.
    if (vid.colour_map) {
        // The size is that of the file loaded last, so no other file may be loaded between the
        // colour map and this test.
        if (COM_FileSize < VID_COLOUR_MAP_BYTES)
            Sys_FatalError("gfx/colormap.lmp: %d bytes, %d needed", (int)COM_FileSize, (int)VID_COLOUR_MAP_BYTES);
        const uint8_t* w = vid.colour_map + 8192;
        // Put together byte by byte, low byte first, so it depends on neither alignment nor the
        // machine's byte order. A word of 32 gives a full-bright start of 224.
        const int32_t word = (int32_t)((uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24);
        vid.fullbright_start = (int32_t)(256u - (uint32_t)word);
    }

    if (Sys_StartupNotice) {
        DevWin_DestroyWindow(Sys_StartupNotice);
        Sys_StartupNotice = nullptr;
    }
    DevWin_DialogBox(Sys_AppInstance, VID_DIALOG_ABOUT, Sys_MainWindow, VID_AboutDialogProc);

    if (Sys_DisplayProps.ffFormat & kfDirect565)
        pack_pixel = VID_PackRGB565;
    else if (Sys_DisplayProps.ffFormat & kfDirect555)
        pack_pixel = VID_PackRGB555;
    else
        pack_pixel = VID_PackRGB565;  // any other format: the device's usual packing

    // Sound is started before the first switch, because VID_SwitchMode clears the sound buffer.
    S_Init();

    video_initialised = 1;
    // Forces the full switch even if mode 0 is already the current one, so that the buffers and
    // the plan are built here in any case.
    force_mode_set = 1;
    VID_SwitchMode(0, palette);
    force_mode_set = 0;
    // Marks the mode as settled. A value given to `vid_mode` later differs from this and is picked
    // up by VID_PresentFrame.
    presented_mode = current_mode;
    VID_LoadPalette(palette);

    vid_menu_draw_hook = VID_ModesMenuDraw;
    vid_menu_key_hook = VID_ModesMenuKey;
    snprintf(bad_mode.name, sizeof bad_mode.name, "%s", "Bad mode");

    Draw_InitResources();
    Cvar_SetValue("gamma", 1.0f);
}
