// Level files (BSP version 29), raw: the 124-byte header with the version and
// fifteen lump records, then each lump's bytes on a 4-byte boundary. Every
// lump is kept as bytes, so a test can set any lump to anything; the typed
// setters lay out the records of the engine's disk layouts (game/model.h).
// Patching helpers rewrite a header record or bytes inside a lump of a file
// already written, for malformed cases.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/model.h"

struct BspWriter {
    int32_t version = BSP_VERSION;
    std::vector<uint8_t> lumps[BSP_HEADER_LUMPS];
};

// One texture of the textures lump. Without pixels a pattern is generated
// (BspWriter_MiptexPixels); a texture that is not present gets the directory
// entry -1.
struct BspWriterTexture {
    std::string name;  // at most 16 characters
    uint32_t width = 64;
    uint32_t height = 64;
    std::vector<uint8_t> pixels;  // all four mip levels: width * height / 64 * 85 bytes
    bool present = true;
};

// The file is written for a little-endian host, as the engine reads it.
template <typename T>
void BspWriter_SetLump(BspWriter* bsp, int lump, const std::vector<T>& records) {
    bsp->lumps[lump].resize(records.size() * sizeof(T));
    if (!records.empty()) std::memcpy(bsp->lumps[lump].data(), records.data(), records.size() * sizeof(T));
}

template <typename T>
std::vector<T> BspWriter_GetLump(const BspWriter& bsp, int lump) {
    std::vector<T> records(bsp.lumps[lump].size() / sizeof(T));
    if (!records.empty()) std::memcpy(records.data(), bsp.lumps[lump].data(), records.size() * sizeof(T));
    return records;
}

inline void BspWriter_SetPlanes(BspWriter* bsp, const std::vector<BspDiskPlane>& r) { BspWriter_SetLump(bsp, LUMP_PLANES, r); }
inline void BspWriter_SetVertexes(BspWriter* bsp, const std::vector<BspDiskVertex>& r) { BspWriter_SetLump(bsp, LUMP_VERTEXES, r); }
inline void BspWriter_SetNodes(BspWriter* bsp, const std::vector<BspDiskNode>& r) { BspWriter_SetLump(bsp, LUMP_NODES, r); }
inline void BspWriter_SetTexinfo(BspWriter* bsp, const std::vector<BspDiskTexinfo>& r) { BspWriter_SetLump(bsp, LUMP_TEXINFO, r); }
inline void BspWriter_SetFaces(BspWriter* bsp, const std::vector<BspDiskFace>& r) { BspWriter_SetLump(bsp, LUMP_FACES, r); }
inline void BspWriter_SetClipnodes(BspWriter* bsp, const std::vector<BspDiskClipNode>& r) { BspWriter_SetLump(bsp, LUMP_CLIPNODES, r); }
inline void BspWriter_SetLeafs(BspWriter* bsp, const std::vector<BspDiskLeaf>& r) { BspWriter_SetLump(bsp, LUMP_LEAFS, r); }
inline void BspWriter_SetMarksurfaces(BspWriter* bsp, const std::vector<int16_t>& r) { BspWriter_SetLump(bsp, LUMP_MARKSURFACES, r); }
inline void BspWriter_SetEdges(BspWriter* bsp, const std::vector<BspDiskEdge>& r) { BspWriter_SetLump(bsp, LUMP_EDGES, r); }
inline void BspWriter_SetSurfedges(BspWriter* bsp, const std::vector<int32_t>& r) { BspWriter_SetLump(bsp, LUMP_SURFEDGES, r); }
inline void BspWriter_SetModels(BspWriter* bsp, const std::vector<BspDiskModel>& r) { BspWriter_SetLump(bsp, LUMP_MODELS, r); }

// The entity text and its terminating zero byte.
void BspWriter_SetEntities(BspWriter* bsp, const std::string& text);
// The directory (count, offsets) and each texture's header and mip levels.
void BspWriter_SetTextures(BspWriter* bsp, const std::vector<BspWriterTexture>& textures);
// Four mip levels of a pattern that depends on the name: mip 0 is a two-tone
// tiling, each further level samples every second texel of the one above. A
// "sky" texture's left half (the front layer) has transparent texels.
std::vector<uint8_t> BspWriter_MiptexPixels(const std::string& name, uint32_t width, uint32_t height);

// Visibility rows run-length coded: a zero byte is followed by the count of
// zero bytes it stands for (at most 255).
std::vector<uint8_t> BspWriter_CompressVis(const std::vector<uint8_t>& row);

std::vector<uint8_t> BspWriter_Bytes(const BspWriter* bsp);
bool BspWriter_WriteFile(const BspWriter* bsp, const std::string& host_path);

// ---- Patching a written file ---------------------------------------------------------

BspLump BspWriter_LumpOf(const std::vector<uint8_t>& file, int lump);
void BspWriter_PatchLumpRecord(std::vector<uint8_t>* file, int lump, int32_t fileofs, int32_t filelen);
// Overwrites bytes at an offset inside a lump (the file grows when they reach past its end).
void BspWriter_PatchBytes(std::vector<uint8_t>* file, int lump, int64_t offset, const void* data, size_t size);
template <typename T>
void BspWriter_Patch(std::vector<uint8_t>* file, int lump, int64_t offset, T value) {
    BspWriter_PatchBytes(file, lump, offset, &value, sizeof value);
}
