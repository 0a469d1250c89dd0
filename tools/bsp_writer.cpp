// Level files (BSP version 29), raw lumps.
#include "tools/bsp_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>

// Turns lumps held as byte vectors into a level file, and edits such a file in memory afterwards.
// The setters replace one lump of a BspWriter and can run in whatever order; BspWriter_Bytes then
// lays the lumps out behind the header, and BspWriter_WriteFile stores that. The patch functions
// work on the finished bytes instead and find a lump through the header's own records. Numbers and
// records are copied with memcpy, so the host's byte order becomes the file's and a big-endian
// build has to stop here.
static_assert(std::endian::native == std::endian::little, "the toolkit writes the files' little-endian records directly");

void BspWriter_SetEntities(BspWriter* bsp, const std::string& text) {
    std::vector<uint8_t>& lump = bsp->lumps[LUMP_ENTITIES];
    lump.assign(text.begin(), text.end());
    lump.push_back(0);
}

std::vector<uint8_t> BspWriter_MiptexPixels(const std::string& name, uint32_t width, uint32_t height) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    const uint8_t a = (uint8_t)(16 + hash % 200);
    // The tones stay in 16..215 and 17..245 and differ by 1 to 30, so neither can be 0, the value
    // that marks an open sky texel.
    const uint8_t b = (uint8_t)(a + 1 + (hash >> 8) % 30);
    const bool sky = name.compare(0, 3, "sky") == 0;

    std::vector<uint8_t> mip0((size_t)width * height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint8_t texel = (((x >> 3) ^ (y >> 3)) & 1) ? a : b;
            // The front layer of a sky: every fourth block is open.
            if (sky && x < width / 2 && ((x >> 4) + (y >> 4)) % 4 == 0) texel = 0;
            mip0[(size_t)y * width + x] = texel;
        }
    }
    std::vector<uint8_t> pixels = mip0;
    for (int m = 1; m < MIPLEVELS; m++) {
        for (uint32_t y = 0; y < (height >> m); y++) {
            // Texels come straight from mip 0 in steps of 2^m, unblended, so no new palette index
            // appears. A 64 x 64 texture gives 4096 + 1024 + 256 + 64 = 5440 bytes.
            for (uint32_t x = 0; x < (width >> m); x++) pixels.push_back(mip0[(size_t)(y << m) * width + (x << m)]);
        }
    }
    return pixels;
}

static void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    std::memcpy(out->data() + at, &value, 4);
}

void BspWriter_SetTextures(BspWriter* bsp, const std::vector<BspWriterTexture>& textures) {
    std::vector<uint8_t>& lump = bsp->lumps[LUMP_TEXTURES];
    lump.assign(4 + 4 * textures.size(), 0);
    Put32(&lump, 0, (uint32_t)textures.size());
    for (size_t i = 0; i < textures.size(); i++) {
        const BspWriterTexture& t = textures[i];
        if (!t.present) {
            Put32(&lump, 4 + 4 * i, 0xFFFFFFFFu);
            continue;
        }
        while (lump.size() % 4) lump.push_back(0);
        // Taken after the padding, and kept as an index because the resize below may move the
        // buffer. Directory offsets count from the start of the lump, those in mt from the
        // texture's own header.
        const size_t at = lump.size();
        Put32(&lump, 4 + 4 * i, (uint32_t)at);

        BspDiskMiptex mt{};
        std::memcpy(mt.name, t.name.data(), std::min(t.name.size(), sizeof mt.name));
        mt.width = t.width;
        mt.height = t.height;
        const uint32_t area = t.width * t.height;
        mt.offsets[0] = (uint32_t)sizeof(BspDiskMiptex);
        mt.offsets[1] = mt.offsets[0] + area;
        mt.offsets[2] = mt.offsets[1] + area / 4;
        mt.offsets[3] = mt.offsets[2] + area / 16;
        const std::vector<uint8_t> pixels = t.pixels.empty() ? BspWriter_MiptexPixels(t.name, t.width, t.height) : t.pixels;
        lump.resize(at + sizeof mt + pixels.size());
        std::memcpy(lump.data() + at, &mt, sizeof mt);
        if (!pixels.empty()) std::memcpy(lump.data() + at + sizeof mt, pixels.data(), pixels.size());
    }
}

std::vector<uint8_t> BspWriter_CompressVis(const std::vector<uint8_t>& row) {
    std::vector<uint8_t> out;
    for (size_t j = 0; j < row.size(); j++) {
        out.push_back(row[j]);
        if (row[j]) continue;
        int rep = 1;
        for (j++; j < row.size(); j++) {
            // A count must fit in a byte, so a longer run is split: 300 zeros become 0, 255, 0,
            // 45.
            if (row[j] || rep == 255) break;
            rep++;
        }
        out.push_back((uint8_t)rep);
        // Steps back because the outer loop's j++ would otherwise skip the byte that ended the
        // run.
        j--;
    }
    return out;
}

std::vector<uint8_t> BspWriter_Bytes(const BspWriter* bsp) {
    BspHeader header{};
    header.version = bsp->version;
    std::vector<uint8_t> file(sizeof header);
    for (int i = 0; i < BSP_HEADER_LUMPS; i++) {
        while (file.size() % 4) file.push_back(0);
        header.lumps[i].fileofs = (int32_t)file.size();
        header.lumps[i].filelen = (int32_t)bsp->lumps[i].size();
        file.insert(file.end(), bsp->lumps[i].begin(), bsp->lumps[i].end());
    }
    // The header's space was reserved up front; its records are complete only once the last lump
    // is placed.
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

bool BspWriter_WriteFile(const BspWriter* bsp, const std::string& host_path) {
    const std::vector<uint8_t> bytes = BspWriter_Bytes(bsp);
    FILE* f = std::fopen(host_path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the test so that it also happens after a short write; it can itself
    // fail when buffered bytes are flushed.
    return std::fclose(f) == 0 && ok;
}

BspLump BspWriter_LumpOf(const std::vector<uint8_t>& file, int lump) {
    BspLump l{};
    std::memcpy(&l, file.data() + 4 + 8 * lump, sizeof l);
    return l;
}

void BspWriter_PatchLumpRecord(std::vector<uint8_t>* file, int lump, int32_t fileofs, int32_t filelen) {
    const BspLump l{fileofs, filelen};
    std::memcpy(file->data() + 4 + 8 * lump, &l, sizeof l);
}

void BspWriter_PatchBytes(std::vector<uint8_t>* file, int lump, int64_t offset, const void* data, size_t size) {
    // The lump's start is read from the header as it stands now, so an earlier
    // BspWriter_PatchLumpRecord moves the target. Growing the file leaves the recorded filelen as
    // it was.
    const size_t at = (size_t)(BspWriter_LumpOf(*file, lump).fileofs + offset);
    if (file->size() < at + size) file->resize(at + size);
    std::memcpy(file->data() + at, data, size);
}
