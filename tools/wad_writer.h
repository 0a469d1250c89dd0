// Wad files ("WAD2"): a 12-byte header, the lumps' data, then the table of
// 32-byte lump records. Every lump and the table start on a 4-byte boundary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WadWriterLump {
    std::string name;  // 1 to 16 characters, stored as given
    uint8_t type;
    std::vector<uint8_t> data;
};

struct WadWriter {
    std::vector<WadWriterLump> lumps;  // in table order
};

// Lump types the engine knows by letter.
constexpr uint8_t WAD_WRITER_TYPE_PALETTE = '@';
constexpr uint8_t WAD_WRITER_TYPE_PICTURE = 'B';

// False (and nothing added) for an empty name or one longer than 16 characters.
bool WadWriter_AddLump(WadWriter* wad, const std::string& name, uint8_t type, const std::vector<uint8_t>& data);
// A 'B' lump holding the picture as a .lmp holds it; false when the name or
// the picture is malformed.
bool WadWriter_AddPicture(WadWriter* wad, const std::string& name, int32_t width, int32_t height,
                          const std::vector<uint8_t>& pixels);
// The file's bytes.
std::vector<uint8_t> WadWriter_Bytes(const WadWriter* wad);
bool WadWriter_WriteFile(const WadWriter* wad, const std::string& host_path);
