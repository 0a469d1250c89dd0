// Wad files: the graphics wad "gfx.wad" of named lumps, loaded once at
// start-up onto the hunk and handed out by name for the whole run.
//
// The reader checks the whole image (header, lump table, every lump's place
// and every picture header) before it changes a byte, so a bad file is a clear
// load error and no later look-up reads outside the loaded block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int WAD_NAME_SIZE = 16;
// A lump whose data begins with a picture header (32-bit width, 32-bit height).
constexpr uint8_t WAD_TYPE_PICTURE = 'B';

// File records; all numbers little-endian.
struct WadHeader {
    char identification[4];  // "WAD2"
    int32_t numlumps;
    int32_t infotableofs;    // from the start of the file
};
static_assert(sizeof(WadHeader) == 12, "wad header layout");
static_assert(offsetof(WadHeader, numlumps) == 4 && offsetof(WadHeader, infotableofs) == 8, "wad header layout");

struct WadLumpInfo {
    int32_t filepos;   // host order after loading
    int32_t disksize;  // left as stored
    int32_t size;      // host order after loading
    uint8_t type;
    uint8_t compression;  // not used
    uint8_t pad[2];
    char name[WAD_NAME_SIZE];  // zero-padded, lower case after loading; not
                               // terminated when it holds 16 characters
};
static_assert(sizeof(WadLumpInfo) == 32, "wad lump record layout");
static_assert(offsetof(WadLumpInfo, filepos) == 0 && offsetof(WadLumpInfo, disksize) == 4 &&
                  offsetof(WadLumpInfo, size) == 8 && offsetof(WadLumpInfo, type) == 12 &&
                  offsetof(WadLumpInfo, compression) == 13 && offsetof(WadLumpInfo, name) == 16,
              "wad lump record layout");

// The loaded wad: its bytes, their number, and the lump table inside them.
extern uint8_t* W_WadBase;
extern int32_t W_WadSize;
extern int32_t W_NumLumps;
extern WadLumpInfo* W_Lumps;

// Loads the file onto the hunk and prepares it (W_PrepareWad); a missing or
// bad file is fatal.
void W_LoadWadFile(const char* path);
// Checks a wad image of `size` bytes and prepares it in place: the table's
// numbers in host order, names normalized, picture headers in host order. On
// success the image becomes the loaded wad and the result is null; otherwise
// the result is a message (static buffer; `name` names the file in it) and
// neither the image nor the loaded wad has changed.
const char* W_PrepareWad(uint8_t* data, int32_t size, const char* name);

// Copies at most 16 characters into a 16-byte field, 'A'..'Z' to lower case,
// and zero-fills the rest; in and out may be the same field.
void W_NormalizeLumpName(const char* in, char* out);
// First lump in table order whose name equals the normalized name; null when
// there is none.
WadLumpInfo* W_FindLumpinfo(const char* name);
// As W_FindLumpinfo; a missing lump is fatal.
WadLumpInfo* W_GetLumpinfo(const char* name);
void* W_LumpDataByName(const char* name);
// Data of lump number n; a number outside the table is fatal.
void* W_GetLumpNum(int32_t number);
// Converts a picture's width and height from little-endian to host order in
// place. The header need not be aligned.
void W_SwapPicHeader(void* picture);
