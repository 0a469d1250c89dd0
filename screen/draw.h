// 2D drawing: pictures, glyphs, the console background, tiles, fills, the
// menu backdrop and the loading disc, all as 8-bit palette indices written
// into vid's frame (glyphs into its console buffer), and the picture cache
// through which menus, screen and status bar fetch ".lmp" pictures by path.
//
// Every drawer stays inside its buffer whatever the caller passes: the
// drawers without a clipping contract of their own cut to the frame too.
// Pictures from files are checked (header and pixel count against the file's
// length) before any drawer sees them.
#pragma once

#include <cstdint>

#include "core/zone.h"

// The layout of a ".lmp" picture and of a picture lump of "gfx.wad"; the
// width x height pixels follow the header.
struct Picture {
    int32_t width;
    int32_t height;
};
static_assert(sizeof(Picture) == 8, "picture header layout");

inline const uint8_t* Draw_PicPixels(const Picture* pic) { return reinterpret_cast<const uint8_t*>(pic + 1); }
inline uint8_t* Draw_PicPixels(Picture* pic) { return reinterpret_cast<uint8_t*>(pic + 1); }

constexpr int MAX_CACHED_PICS = 256;
constexpr int CACHED_PIC_PATH_SIZE = 128;
constexpr int LOADING_DISC_FRAMES = 18;
constexpr int TRANSPARENT_INDEX = 255;

struct CachedPicture {
    char path[CACHED_PIC_PATH_SIZE];
    CacheHandle cache;
};
extern CachedPicture menu_cachepics[MAX_CACHED_PICS];
extern int32_t menu_numcachepics;

// Resources loaded once for the run (null until Draw_InitResources).
struct DrawResources {
    const uint8_t* tiny_font;      // 128 pixels a row, 64 glyphs of 8 x 8
    const uint8_t* text_font;      // 256 pixels a row, 512 glyphs of 8 x 8
    const Picture* disc[LOADING_DISC_FRAMES];
    int32_t disc_frame;
    const Picture* back_tile;
};
extern DrawResources draw_res;

// Checks that `length` bytes hold a picture: a header, no negative size and
// width x height pixels. Null when they do, else what is wrong (static text).
const char* Draw_CheckPicture(const void* data, int64_t length);

void Draw_InitResources();
const Picture* Draw_WadPic(const char* name);
// The picture of a ".lmp" path through the table; fatal when it cannot be
// loaded or is malformed. Valid only until the cache next moves.
const Picture* Draw_CachePic(const char* path);
// As Draw_CachePic; a picture it loads itself is stored at 75% of its width.
const Picture* Draw_CachePicResize(const char* path);

// Glyphs into the console buffer: codes 0..511, 256 up the highlighted half.
void Draw_Glyph(int x, int y, int code);
// Bytes as signed values: 128..255 draw the highlighted upper half (384..511).
void Draw_GlyphString(int x, int y, const char* text);
void Draw_TinyGlyph(int x, int y, int character);
void Draw_TinyString(int x, int y, const char* text);

void Draw_PicAt(int x, int y, const Picture* pic);
void Draw_PicClipped(int x, int y, const Picture* pic);
void Draw_PicTransparent(int x, int y, const Picture* pic);
void Draw_PicTransparentClipped(int x, int y, const Picture* pic);
// Every index but 255 through the 256-byte translation; negative x or y is fatal.
void Draw_TransPicTranslate(int x, int y, const Picture* pic, const uint8_t* translation);

void Draw_ConsoleBack(int lines);
// Writes glyph pixel p + 96 over every pixel of a 320-wide picture that the
// glyph at (x, y) covers with a non-zero pixel.
void Draw_StampConsoleGlyph(uint8_t* pixels, int x, int y, int code);
void Draw_TileBackground(int x, int y, int width, int height);
void Draw_FillRect(int x, int y, int width, int height, int colour);
void Draw_FadeBackdrop();
void Draw_ShowLoadingDisc();
void Draw_HideLoadingDisc();
