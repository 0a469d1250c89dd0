// Wad files: checking, preparing and looking up lumps.
#include "core/wad.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/files.h"
#include "core/sys.h"

// Validates a wad image in memory, converts it in place and answers look-ups by name or number
// with pointers into that same block. W_PrepareWad runs W_CheckWad first, and writes to the image
// and the four globals below only once every check has passed. Look-ups read those globals, so
// they need a prepared wad; until then the count is 0 and no lump is found. Lump data is not
// copied out, so the block must outlive every pointer handed out.
uint8_t* W_WadBase = nullptr;
int32_t W_WadSize = 0;
int32_t W_NumLumps = 0;
WadLumpInfo* W_Lumps = nullptr;

// Shared by all check failures: the next one overwrites the text, and snprintf cuts a message that
// is too long.
static char w_error[256];

// Goes through memcpy because a picture may start at any byte offset, where a direct int32_t read
// could be misaligned.
static int32_t W_ReadLittleLong(const uint8_t* at) {
    int32_t value;
    memcpy(&value, at, sizeof value);
    return COM_LittleLong(value);
}

// Ranges are half-open, so neighbours that merely touch do not overlap: 92..100 and 100..164 give
// false.
static bool W_RangesOverlap(int64_t a_start, int64_t a_end, int64_t b_start, int64_t b_end) {
    return a_start < b_end && b_start < a_end;
}

// Every check of the image, on copies of its numbers; nothing is written.
static const char* W_CheckWad(const uint8_t* data, int32_t size, const char* name) {
    if (size < 4 || memcmp(data, "WAD2", 4) != 0) {
        snprintf(w_error, sizeof w_error, "Wad file %s doesn't have WAD2 id\n", name);
        return w_error;
    }
    if (size < (int32_t)sizeof(WadHeader)) {
        snprintf(w_error, sizeof w_error, "W_LoadWadFile: %s is too short for its header", name);
        return w_error;
    }
    const int32_t numlumps = W_ReadLittleLong(data + offsetof(WadHeader, numlumps));
    const int32_t tableofs = W_ReadLittleLong(data + offsetof(WadHeader, infotableofs));
    // Computed in 64 bits: 134217728 lumps of 32 bytes would wrap to 0 in 32 bits and pass the
    // size test.
    const int64_t table_end = (int64_t)tableofs + (int64_t)numlumps * (int64_t)sizeof(WadLumpInfo);
    if (numlumps < 0 || tableofs < 0 || table_end > size) {
        snprintf(w_error, sizeof w_error, "W_LoadWadFile: %s has a bad lump table (%i lumps at offset %i)", name,
                 numlumps, tableofs);
        return w_error;
    }
    // The table is used in place, so it has to be aligned for its records.
    if (reinterpret_cast<uintptr_t>(data + tableofs) % alignof(WadLumpInfo) != 0) {
        snprintf(w_error, sizeof w_error, "W_LoadWadFile: %s has its lump table at unaligned offset %i", name,
                 tableofs);
        return w_error;
    }

    for (int32_t i = 0; i < numlumps; i++) {
        const uint8_t* record = data + tableofs + (int64_t)i * (int64_t)sizeof(WadLumpInfo);
        WadLumpInfo lump;
        memcpy(&lump, record, sizeof lump);
        const int32_t filepos = COM_LittleLong(lump.filepos);
        const int32_t disksize = COM_LittleLong(lump.disksize);
        const int32_t lumpsize = COM_LittleLong(lump.size);
        // Both sizes must fit. In a 100-byte file a lump at 90 may hold 10 bytes but not 11.
        if (filepos < 0 || disksize < 0 || lumpsize < 0 || (int64_t)filepos + disksize > size ||
            (int64_t)filepos + lumpsize > size) {
            // The precision in %.16s is needed because a raw name may fill its field without a
            // terminator.
            snprintf(w_error, sizeof w_error, "W_LoadWadFile: lump %i (%.16s) of %s lies outside the file", i,
                     lump.name, name);
            return w_error;
        }
        if (lump.type != WAD_TYPE_PICTURE) continue;

        if (lumpsize < 8) {
            snprintf(w_error, sizeof w_error, "W_LoadWadFile: picture %.16s of %s is too small for its header",
                     lump.name, name);
            return w_error;
        }
        // Preparing the table rewrites its names; a picture header inside it
        // would change after it was checked.
        if (W_RangesOverlap(filepos, (int64_t)filepos + 8, tableofs, table_end)) {
            snprintf(w_error, sizeof w_error, "W_LoadWadFile: picture %.16s of %s overlaps the lump table",
                     lump.name, name);
            return w_error;
        }
        const int32_t width = W_ReadLittleLong(data + filepos);
        const int32_t height = W_ReadLittleLong(data + filepos + 4);
        // One byte per pixel follows the 8-byte header, so 24x24 needs a lump of at least 584
        // bytes. Signs are tested first, since two negative sides would give a positive product.
        if (width < 0 || height < 0 || 8 + (int64_t)width * height > lumpsize) {
            snprintf(w_error, sizeof w_error, "W_LoadWadFile: picture %.16s of %s has bad dimensions %ix%i",
                     lump.name, name, width, height);
            return w_error;
        }
    }
    return nullptr;
}

const char* W_PrepareWad(uint8_t* data, int32_t size, const char* name) {
    // With size 0 a null pointer fails the id test before any byte is read.
    if (!data) size = 0;
    const char* error = W_CheckWad(data, size, name);
    if (error) return error;

    const int32_t numlumps = W_ReadLittleLong(data + offsetof(WadHeader, numlumps));
    const int32_t tableofs = W_ReadLittleLong(data + offsetof(WadHeader, infotableofs));
    WadLumpInfo* lumps = reinterpret_cast<WadLumpInfo*>(data + tableofs);
    for (int32_t i = 0; i < numlumps; i++) {
        WadLumpInfo* lump = &lumps[i];
        lump->filepos = COM_LittleLong(lump->filepos);
        lump->size = COM_LittleLong(lump->size);
        W_NormalizeLumpName(lump->name, lump->name);
        // Needs filepos already in host order, so it comes after the conversion above.
        if (lump->type == WAD_TYPE_PICTURE) W_SwapPicHeader(data + lump->filepos);
    }

    W_WadBase = data;
    W_WadSize = size;
    W_NumLumps = numlumps;
    W_Lumps = numlumps > 0 ? lumps : nullptr;
    return nullptr;
}

void W_LoadWadFile(const char* path) {
    uint8_t* data = COM_LoadHunkFile(path);
    if (!data) Sys_FatalError("W_LoadWadFile: couldn't load %s", path);
    const char* error = W_PrepareWad(data, COM_FileSize, path);
    // Passed as an argument, not as the format, because the message contains file and lump names
    // that could hold a percent sign.
    if (error) Sys_FatalError("%s", error);
}

// Reads in[i] before writing out[i], which is what lets both be one field. After the first zero it
// stops reading the input, so a short string is not read past its end: "AbC" becomes "abc" and 13
// zeros.
void W_NormalizeLumpName(const char* in, char* out) {
    bool ended = false;
    for (int i = 0; i < WAD_NAME_SIZE; i++) {
        char c = ended ? '\0' : in[i];
        if (c == '\0') ended = true;
        else if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        out[i] = c;
    }
}

// Scans linearly on each call. Only the first 16 characters of a longer name count.
WadLumpInfo* W_FindLumpinfo(const char* name) {
    char clean[WAD_NAME_SIZE];
    W_NormalizeLumpName(name, clean);
    // Both sides are normalized 16-byte fields, so the whole width compares.
    for (int32_t i = 0; i < W_NumLumps; i++) {
        if (memcmp(W_Lumps[i].name, clean, WAD_NAME_SIZE) == 0) return &W_Lumps[i];
    }
    return nullptr;
}

WadLumpInfo* W_GetLumpinfo(const char* name) {
    WadLumpInfo* lump = W_FindLumpinfo(name);
    if (!lump) Sys_FatalError("W_GetLumpinfo: %s not found", name);
    return lump;
}

// A missing name ends in the fatal error, so the result needs no null test. For a picture it
// points at the header, not the pixels.
void* W_LumpDataByName(const char* name) {
    return W_WadBase + W_GetLumpinfo(name)->filepos;
}

// Valid numbers run from 0 to W_NumLumps - 1; with no wad loaded every number is fatal.
void* W_GetLumpNum(int32_t number) {
    if (number < 0 || number >= W_NumLumps) Sys_FatalError("W_GetLumpNum: bad number: %i", number);
    return W_WadBase + W_Lumps[number].filepos;
}

void W_SwapPicHeader(void* picture) {
    uint8_t* header = static_cast<uint8_t*>(picture);
    // Word 0 is the width and word 1 the height; the pixels after byte 8 stay as they are.
    for (int word = 0; word < 2; word++) {
        int32_t value;
        memcpy(&value, header + 4 * word, sizeof value);
        value = COM_LittleLong(value);
        memcpy(header + 4 * word, &value, sizeof value);
    }
}
