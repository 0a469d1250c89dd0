// Wad files: prepares arbitrary bytes as a wad. A refused image must be left
// as it was; an accepted one must keep every lump, every picture's pixels and
// every look-up inside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/crc.h"
#include "core/wad.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) {
        return 0;
    }
    // A block of exactly the input's size: any read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    const std::vector<uint8_t> original = image;
    W_WadBase = nullptr;
    W_WadSize = 0;
    W_NumLumps = 0;
    W_Lumps = nullptr;

    const char* error = W_PrepareWad(image.empty() ? nullptr : image.data(), (int32_t)size, "fuzz.wad");
    if (error) {
        Check(image == original);
        Check(W_NumLumps == 0);
        Check(std::strlen(error) > 0);
        return 0;
    }

    Check(W_WadBase == image.data() && W_WadSize == (int32_t)size && W_NumLumps >= 0);
    uint16_t crc;
    CRC_Init(&crc);
    for (int32_t i = 0; i < W_NumLumps; i++) {
        const WadLumpInfo* lump = &W_Lumps[i];
        const uint8_t* table = reinterpret_cast<const uint8_t*>(W_Lumps);
        Check(table >= image.data() && table + (size_t)W_NumLumps * sizeof(WadLumpInfo) <= image.data() + size);
        Check(lump->filepos >= 0 && lump->size >= 0 && (int64_t)lump->filepos + lump->size <= (int64_t)size);

        const uint8_t* bytes = static_cast<const uint8_t*>(W_GetLumpNum(i));
        Check(bytes == image.data() + lump->filepos);
        // Touch every byte of the lump.
        for (int32_t b = 0; b < lump->size; b++) CRC_ProcessByte(&crc, bytes[b]);

        if (lump->type == WAD_TYPE_PICTURE) {
            int32_t width, height;
            std::memcpy(&width, bytes, 4);
            std::memcpy(&height, bytes + 4, 4);
            Check(width >= 0 && height >= 0 && 8 + (int64_t)width * height <= lump->size);
        }

        // Normalized names find the first lump of that name, within the 16 bytes.
        char name[WAD_NAME_SIZE + 1] = {};
        std::memcpy(name, lump->name, WAD_NAME_SIZE);
        for (int c = 0; c < WAD_NAME_SIZE; c++) Check(!(name[c] >= 'A' && name[c] <= 'Z'));
        const WadLumpInfo* found = W_FindLumpinfo(name);
        Check(found != nullptr && found <= lump && found >= W_Lumps);
        Check(W_GetLumpinfo(name) == found);
        Check(static_cast<const uint8_t*>(W_LumpDataByName(name)) == image.data() + found->filepos);
    }
    (void)CRC_Value(crc);
    return 0;
}
