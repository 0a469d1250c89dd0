// Wad files.
#include "tools/wad_writer.h"

#include "tools/lmp_writer.h"

// Collects named lumps and lays them out as a wad image. Lumps are checked as they are added, and
// WadWriter_Bytes then makes two passes over the list: the first writes the data and remembers
// each position, the second writes the table from those positions. The header's table offset is
// patched between the passes, once the data's length is known.
static constexpr size_t WAD_WRITER_NAME_SIZE = 16;
static constexpr size_t WAD_WRITER_RECORD_SIZE = 32;

static void WadWriter_Align(std::vector<uint8_t>* out) {
    while (out->size() % 4 != 0) out->push_back(0);
}

bool WadWriter_AddLump(WadWriter* wad, const std::string& name, uint8_t type, const std::vector<uint8_t>& data) {
    // A 16-character name fills its field with no terminator. An embedded zero is refused because
    // it would look like the end of a shorter name.
    if (name.empty() || name.size() > WAD_WRITER_NAME_SIZE || name.find('\0') != std::string::npos) return false;
    wad->lumps.push_back(WadWriterLump{name, type, data});
    return true;
}

bool WadWriter_AddPicture(WadWriter* wad, const std::string& name, int32_t width, int32_t height,
                          const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> picture = LmpWriter_Picture(width, height, pixels);
    // An empty result from LmpWriter_Picture counts as failure, so no lump is added.
    if (picture.empty()) return false;
    return WadWriter_AddLump(wad, name, WAD_WRITER_TYPE_PICTURE, picture);
}

std::vector<uint8_t> WadWriter_Bytes(const WadWriter* wad) {
    std::vector<uint8_t> out = {'W', 'A', 'D', '2'};
    LmpWriter_PutLong(&out, (int32_t)wad->lumps.size());
    LmpWriter_PutLong(&out, 0);  // table offset, set below

    std::vector<int32_t> positions;
    for (const WadWriterLump& lump : wad->lumps) {
        WadWriter_Align(&out);
        // The position is taken after padding, so it points at the data itself. A single 5-byte
        // lump sits at 12 and ends at 17, which puts the table at 20.
        positions.push_back((int32_t)out.size());
        out.insert(out.end(), lump.data.begin(), lump.data.end());
    }
    WadWriter_Align(&out);
    LmpWriter_SetLong(&out, 8, (int32_t)out.size());

    for (size_t i = 0; i < wad->lumps.size(); i++) {
        const WadWriterLump& lump = wad->lumps[i];
        const size_t record = out.size();
        LmpWriter_PutLong(&out, positions[i]);
        LmpWriter_PutLong(&out, (int32_t)lump.data.size());  // on disk
        LmpWriter_PutLong(&out, (int32_t)lump.data.size());  // in memory
        out.push_back(lump.type);
        out.push_back(0);  // no compression
        out.push_back(0);
        out.push_back(0);
        // The fields so far take 16 bytes; growing the record to 32 zero-fills the name field
        // before the name is copied in.
        out.resize(record + WAD_WRITER_RECORD_SIZE, 0);
        for (size_t c = 0; c < lump.name.size(); c++) out[record + 16 + c] = (uint8_t)lump.name[c];
    }
    return out;
}

bool WadWriter_WriteFile(const WadWriter* wad, const std::string& host_path) {
    return LmpWriter_WriteBytes(host_path, WadWriter_Bytes(wad));
}
