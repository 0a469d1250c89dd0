// 2D drawing and the picture cache.
//
// The frame is always 8-bit. Input rules: every picture read from a file is
// checked against the file's length before its header is trusted, the fonts
// and the border tile are checked once when they load, and every drawer cuts
// what it writes to its buffer, so a bad coordinate from a caller draws less
// instead of writing outside the frame.
#include "screen/draw.h"

#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "core/sys.h"
#include "core/wad.h"
#include "platform/dev_sys.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/sound.h"

CachedPicture menu_cachepics[MAX_CACHED_PICS];
int32_t menu_numcachepics;
DrawResources draw_res;

namespace {

constexpr int TINY_FONT_ROW = 128;
constexpr int TINY_FONT_BYTES = TINY_FONT_ROW * 32;
constexpr int TEXT_FONT_ROW = 256;
constexpr int TEXT_FONT_BYTES = TEXT_FONT_ROW * 128;
constexpr int CONBACK_WIDTH = 320;
constexpr int CONBACK_HEIGHT = 200;
constexpr int FADE_OFFSETS = 2048;
constexpr int FADE_FIRST_ROW = 164;
constexpr int FADE_ROWS = 6;

enum class BlitMode { Opaque, Transparent, Translate };

// A rectangle of source pixels and where it lands, already cut to the frame.
struct Blit {
    const uint8_t* src;
    int32_t src_stride;
    int32_t x, y, width, height;
};

void CopyRows(const Blit& b, BlitMode mode, const uint8_t* translation) {
    if (b.width <= 0 || b.height <= 0 || !vid.frame_buffer) return;
    uint8_t* dst = vid.frame_buffer + (intptr_t)b.y * vid.row_bytes + b.x;
    const uint8_t* src = b.src;
    for (int32_t r = 0; r < b.height; r++, dst += vid.row_bytes, src += b.src_stride) {
        if (mode == BlitMode::Opaque) {
            memcpy(dst, src, (size_t)b.width);
            continue;
        }
        for (int32_t c = 0; c < b.width; c++) {
            const uint8_t p = src[c];
            if (p == TRANSPARENT_INDEX) continue;
            dst[c] = mode == BlitMode::Translate ? translation[p] : p;
        }
    }
}

// Cuts a w x h source rectangle at (x, y) to the frame on every side.
Blit ClipToFrame(const uint8_t* src, int32_t stride, int x, int y, int w, int h) {
    Blit b{src, stride, x, y, w, h};
    if (b.x < 0) {
        b.src -= b.x;
        b.width += b.x;
        b.x = 0;
    }
    if (b.y < 0) {
        b.src -= (intptr_t)b.y * stride;
        b.height += b.y;
        b.y = 0;
    }
    if (b.x + (int64_t)b.width > vid.width) b.width = vid.width - b.x;
    if (b.y + (int64_t)b.height > vid.height) b.height = vid.height - b.y;
    return b;
}

// The clipped drawers' own rule: a negative x draws the picture's first
// columns from column 0; rows above the frame are cut.
Blit ClipPicture(int x, int y, const Picture* pic) {
    Blit b{Draw_PicPixels(pic), pic->width, x < 0 ? 0 : x, y, pic->width, pic->height};
    if (b.x + (int64_t)b.width > vid.width) b.width = vid.width - b.x;
    if (y >= vid.height || y + (int64_t)pic->height < 0) {
        b.height = 0;
        return b;
    }
    if (y < 0) {
        b.src += (intptr_t)(-y) * pic->width;
        b.height += y;
        b.y = 0;
    }
    if (b.y + (int64_t)b.height > vid.height) b.height = vid.height - b.y;
    return b;
}

// One 8 x 8 cell of a raw font into a buffer, index 0 transparent, cut to
// the buffer on every side.
void DrawFontCell(uint8_t* buffer, int32_t row_bytes, int32_t bw, int32_t bh, const uint8_t* cell,
                  int32_t font_row, int x, int y, int rows) {
    if (!buffer) return;
    for (int r = 0; r < rows; r++) {
        const int dy = y + r;
        if (dy < 0 || dy >= bh) continue;
        for (int c = 0; c < 8; c++) {
            const int dx = x + c;
            const uint8_t p = cell[r * font_row + c];
            if (p && dx >= 0 && dx < bw) buffer[(intptr_t)dy * row_bytes + dx] = p;
        }
    }
}

const Picture* LoadCheckedHunkPicture(const char* path, bool required) {
    int32_t length = -1;
    uint8_t* data = COM_LoadHunkFileSize(path, &length);
    if (!data) {
        if (required) Sys_FatalError("Draw_InitResources: couldn't load %s", path);
        return nullptr;
    }
    if (const char* why = Draw_CheckPicture(data, length)) Sys_FatalError("Draw_InitResources: %s %s", path, why);
    W_SwapPicHeader(data);
    return reinterpret_cast<const Picture*>(data);
}

// The entry for the path, added when it is new.
CachedPicture* FindEntry(const char* path) {
    for (int32_t i = 0; i < menu_numcachepics; i++)
        if (!strcmp(menu_cachepics[i].path, path)) return &menu_cachepics[i];
    if (menu_numcachepics == MAX_CACHED_PICS) Sys_FatalError("menu_numcachepics == MAX_CACHED_PICS");
    // A path the table could not hold whole would never match itself again.
    if (strlen(path) >= CACHED_PIC_PATH_SIZE) Sys_FatalError("Draw_CachePic: path too long: %s", path);
    CachedPicture* entry = &menu_cachepics[menu_numcachepics++];
    snprintf(entry->path, sizeof entry->path, "%s", path);
    entry->cache.data = nullptr;
    return entry;
}

void FadeSoundBreak() {
    VID_UnlockFrame();
    S_ExtraUpdate();
    VID_LockFrame();
}

}  // namespace

// ---- Pictures and their cache ------------------------------------------------------

const char* Draw_CheckPicture(const void* data, int64_t length) {
    if (!data || length < (int64_t)sizeof(Picture)) return "is too short for a picture";
    Picture header;
    memcpy(&header, data, sizeof header);
    // The header is still little-endian here; the engine only runs on
    // little-endian hosts, where it reads as it is.
    if (header.width < 0 || header.height < 0) return "has a negative size";
    if ((int64_t)sizeof(Picture) + (int64_t)header.width * header.height > length)
        return "holds fewer pixels than its size";
    return nullptr;
}

// The wad checks the size of picture lumps only: a lump of another kind
// under a picture's name is checked here before it is drawn.
const Picture* Draw_WadPic(const char* name) {
    const WadLumpInfo* info = W_GetLumpinfo(name);
    const void* data = W_WadBase + info->filepos;
    if (const char* why = Draw_CheckPicture(data, info->size)) Sys_FatalError("Draw_WadPic: %s %s", name, why);
    return static_cast<const Picture*>(data);
}

const Picture* Draw_CachePic(const char* path) {
    CachedPicture* entry = FindEntry(path);
    if (void* data = Cache_Lookup(&entry->cache)) return static_cast<const Picture*>(data);
    COM_LoadCacheFile(path, &entry->cache);
    void* data = entry->cache.data;
    if (!data) Sys_FatalError("Draw_CachePic: failed to load %s", path);
    if (const char* why = Draw_CheckPicture(data, COM_FileSize)) {
        Cache_Free(&entry->cache);
        Sys_FatalError("Draw_CachePic: %s %s", path, why);
    }
    W_SwapPicHeader(data);
    return static_cast<const Picture*>(data);
}

const Picture* Draw_CachePicResize(const char* path) {
    CachedPicture* entry = FindEntry(path);
    if (void* data = Cache_Lookup(&entry->cache)) return static_cast<const Picture*>(data);
    const uint8_t* file = COM_LoadTempFile(path);
    if (!file) Sys_FatalError("Draw_CachePic: failed to load %s", path);
    if (const char* why = Draw_CheckPicture(file, COM_FileSize)) Sys_FatalError("Draw_CachePic: %s %s", path, why);
    Picture source;
    memcpy(&source, file, sizeof source);
    const int32_t width = (int32_t)(source.width * 0.75);
    const int32_t height = source.height;
    Picture* pic = static_cast<Picture*>(
        Cache_Alloc(&entry->cache, (int64_t)sizeof(Picture) + (int64_t)width * height, path));
    pic->width = width;
    pic->height = height;
    const uint8_t* src = file + sizeof(Picture);
    uint8_t* dst = Draw_PicPixels(pic);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            dst[(intptr_t)y * width + x] = src[(intptr_t)y * source.width + (int64_t)x * source.width / width];
    return pic;
}

void Draw_InitResources() {
    WadLumpInfo* tiny = W_GetLumpinfo("tinyfont");
    if (tiny->size < TINY_FONT_BYTES) Sys_FatalError("Draw_InitResources: tinyfont is too small");
    draw_res.tiny_font = static_cast<const uint8_t*>(W_LumpDataByName("tinyfont"));

    int32_t length = -1;
    const uint8_t* font = COM_LoadHunkFileSize("gfx/menu/conchars.lmp", &length);
    if (!font) Sys_FatalError("Draw_InitResources: couldn't load gfx/menu/conchars.lmp");
    if (length < TEXT_FONT_BYTES) Sys_FatalError("Draw_InitResources: gfx/menu/conchars.lmp is too small");
    draw_res.text_font = font;

    // Loaded last to first, so the disc only turns once frame 0 is in.
    for (int i = LOADING_DISC_FRAMES - 1; i >= 0; i--) {
        char path[64];
        snprintf(path, sizeof path, "gfx/menu/skull%d.lmp", i);
        draw_res.disc[i] = LoadCheckedHunkPicture(path, false);
    }

    const Picture* tile = LoadCheckedHunkPicture("gfx/menu/backtile.lmp", true);
    // The tiler steps by the tile's size; an empty tile would never advance.
    if (tile->width <= 0 || tile->height <= 0)
        Sys_FatalError("Draw_InitResources: gfx/menu/backtile.lmp has no pixels");
    draw_res.back_tile = tile;
}

// ---- Glyphs --------------------------------------------------------------------------

void Draw_Glyph(int x, int y, int code) {
    if (y <= -8 || !draw_res.text_font) return;
    code &= 511;
    const uint8_t* cell = draw_res.text_font + (code >> 5) * 8 * TEXT_FONT_ROW + (code & 31) * 8;
    DrawFontCell(vid.console_frame, vid.console_row_bytes, vid.console_width, vid.console_height, cell,
                 TEXT_FONT_ROW, x, y, 8);
}

void Draw_GlyphString(int x, int y, const char* text) {
    for (; *text; text++, x += 8) Draw_Glyph(x, y, (signed char)*text);
}

void Draw_TinyGlyph(int x, int y, int c) {
    if (y >= vid.height || !draw_res.tiny_font) return;
    int index;
    if (c < 32 || c == 96 || c > 122) index = 0;
    else if (c >= 97) index = c - 64;
    else index = c - 32;
    const int rows = vid.height - y < 5 ? vid.height - y : 5;
    const uint8_t* cell = draw_res.tiny_font + (index >> 4) * 8 * TINY_FONT_ROW + (index & 15) * 8;
    DrawFontCell(vid.frame_buffer, vid.row_bytes, vid.width, vid.height, cell, TINY_FONT_ROW, x, y, rows);
}

void Draw_TinyString(int x, int y, const char* text) {
    for (; *text; text++, x += 6) Draw_TinyGlyph(x, y, (signed char)*text);
}

// ---- Pictures --------------------------------------------------------------------------

void Draw_PicTransparent(int x, int y, const Picture* pic) {
    CopyRows(ClipToFrame(Draw_PicPixels(pic), pic->width, x, y, pic->width, pic->height), BlitMode::Transparent,
             nullptr);
}

void Draw_PicAt(int x, int y, const Picture* pic) { Draw_PicTransparent(x, y, pic); }

void Draw_PicClipped(int x, int y, const Picture* pic) { CopyRows(ClipPicture(x, y, pic), BlitMode::Opaque, nullptr); }

void Draw_PicTransparentClipped(int x, int y, const Picture* pic) {
    CopyRows(ClipPicture(x, y, pic), BlitMode::Transparent, nullptr);
}

void Draw_TransPicTranslate(int x, int y, const Picture* pic, const uint8_t* translation) {
    if (x < 0 || y < 0) Sys_FatalError("Draw_TransPicTranslate: bad coordinates");
    CopyRows(ClipToFrame(Draw_PicPixels(pic), pic->width, x, y, pic->width, pic->height), BlitMode::Translate,
             translation);
}

// ---- Console background ---------------------------------------------------------------

void Draw_StampConsoleGlyph(uint8_t* pixels, int x, int y, int code) {
    if (!draw_res.text_font) return;
    code &= 511;
    const uint8_t* cell = draw_res.text_font + (code >> 5) * 8 * TEXT_FONT_ROW + (code & 31) * 8;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const uint8_t p = cell[r * TEXT_FONT_ROW + c];
            const int dx = x + c, dy = y + r;
            if (p && dx >= 0 && dx < CONBACK_WIDTH && dy >= 0 && dy < CONBACK_HEIGHT)
                pixels[dy * CONBACK_WIDTH + dx] = (uint8_t)(p + 96);
        }
}

void Draw_ConsoleBack(int lines) {
    Picture* pic = const_cast<Picture*>(Draw_CachePic("gfx/menu/conback.lmp"));
    // The stamp and the row mapping assume the whole 320 x 200 layout.
    if (pic->width < CONBACK_WIDTH || pic->height < CONBACK_HEIGHT)
        Sys_FatalError("Draw_ConsoleBack: gfx/menu/conback.lmp is %dx%d, smaller than %dx%d", pic->width,
                       pic->height, CONBACK_WIDTH, CONBACK_HEIGHT);
    uint8_t* pixels = Draw_PicPixels(pic);
    char version[40];
    const int n = snprintf(version, sizeof version, "(Vuruva Torvi II) %4.2f", 1.0);
    for (int i = 0; i < n; i++) Draw_StampConsoleGlyph(pixels, 309 - 8 * n + 8 * i, 186, version[i]);

    const int32_t height = vid.console_height;
    const int32_t width = vid.console_width;
    if (!vid.console_frame || height <= 0 || width <= 0) return;
    if (lines > height) lines = height;
    uint8_t* dst = vid.console_frame;
    for (int i = 0; i < lines; i++, dst += vid.console_row_bytes) {
        const uint32_t row = (uint32_t)(height - lines + i) * CONBACK_HEIGHT / (uint32_t)height;
        const uint8_t* src = pixels + row * CONBACK_WIDTH;
        if (width == CONBACK_WIDTH) {
            memcpy(dst, src, CONBACK_WIDTH);
            continue;
        }
        const uint32_t step = ((uint32_t)CONBACK_WIDTH << 16) / (uint32_t)width;
        uint32_t f = 0;
        for (int x = 0; x < width; x++, f += step) dst[x] = src[f >> 16];
    }
}

// ---- Tiles, fills, backdrop, disc --------------------------------------------------------

void Draw_TileBackground(int x, int y, int w, int h) {
    const Picture* tile = draw_res.back_tile;
    if (!tile || !vid.frame_buffer) return;
    const Blit area = ClipToFrame(nullptr, 0, x, y, w, h);
    if (area.width <= 0 || area.height <= 0) return;
    const int32_t tw = tile->width, th = tile->height;
    const uint8_t* pixels = Draw_PicPixels(tile);
    for (int32_t py = area.y, left_h = area.height; left_h > 0;) {
        const int32_t ty = py % th;
        const int32_t band = th - ty < left_h ? th - ty : left_h;
        for (int32_t px = area.x, left_w = area.width; left_w > 0;) {
            const int32_t tx = px % tw;
            const int32_t piece = tw - tx < left_w ? tw - tx : left_w;
            CopyRows(Blit{pixels + (intptr_t)ty * tw + tx, tw, px, py, piece, band}, BlitMode::Opaque, nullptr);
            px += piece;
            left_w -= piece;
        }
        py += band;
        left_h -= band;
    }
}

void Draw_FillRect(int x, int y, int w, int h, int colour) {
    const Blit b = ClipToFrame(nullptr, 0, x, y, w, h);
    if (b.width <= 0 || b.height <= 0 || !vid.frame_buffer) return;
    for (int32_t r = 0; r < b.height; r++)
        memset(vid.frame_buffer + (intptr_t)(b.y + r) * vid.row_bytes + b.x, colour & 255, (size_t)b.width);
}

void Draw_FadeBackdrop() {
    FadeSoundBreak();
    if (!vid.frame_buffer || !r_blend_table) return;
    static int32_t offsets[FADE_OFFSETS];
    for (int32_t& o : offsets) o = 256 * (FADE_FIRST_ROW + DevSys_Rand() % FADE_ROWS);
    for (int32_t y = 0; y < vid.height; y++) {
        int32_t k = DevSys_Rand() % 256;
        if (y % 128 == 127) FadeSoundBreak();
        uint8_t* row = vid.frame_buffer + (intptr_t)y * vid.row_bytes;
        for (int32_t x = 0; x < vid.width; x++) {
            row[x] = r_blend_table[offsets[k] + row[x]];
            k = (k + 1) % FADE_OFFSETS;
        }
    }
    FadeSoundBreak();
}

void Draw_ShowLoadingDisc() {
    if (!draw_res.disc[draw_res.disc_frame] || loading_stage != 0) return;
    draw_res.disc_frame = (draw_res.disc_frame + 1) % LOADING_DISC_FRAMES;
    // The device's direct copy of the disc to the display draws nothing, so
    // the disc is never handed over; the top of the screen is cleared at the
    // next update all the same.
    scr_top_clears = 0;
}

void Draw_HideLoadingDisc() {}
