// Data toolkit: pack file writer.
#include "tools/pak_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Turns a list of named byte blobs into one pack image in memory, optionally a gzip stream of it,
// and then a host file. The build goes over the members twice: first to check the names and sum
// the sizes, so the buffer is allocated once at its final length, then to fill in data and
// directory entries side by side. Bad members and failed compression are reported before the host
// file is opened, so they leave an existing one untouched.
void PutLong(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*out)[at + i] = (uint8_t)(value >> (8 * i));
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool PakWriter_Build(const std::vector<PakMember>& members, std::vector<uint8_t>* out, std::string* error) {
    if (members.size() > (size_t)PAK_WRITER_MAX_FILES)
        return Fail(error, "too many members: " + std::to_string(members.size()));
    uint64_t total = 12;
    for (const PakMember& m : members) {
        if (m.name.empty() || m.name.size() > (size_t)PAK_WRITER_NAME_MAX)
            return Fail(error, "bad member name \"" + m.name + "\"");
        total += m.data.size();
    }
    // The directory begins where the data ends: members of 5 and 7 bytes put it at 12 + 5 + 7 =
    // 24, and their two entries bring the total to 152.
    const uint64_t dir_offset = total;
    total += 64 * (uint64_t)members.size();
    if (total > INT32_MAX) return Fail(error, "pack too large");

    // The zero fill also ends the names: one of 55 characters leaves byte 55 of its entry zero,
    // just before the position at 56.
    out->assign((size_t)total, 0);
    memcpy(out->data(), "PACK", 4);
    PutLong(out, 4, (uint32_t)dir_offset);
    PutLong(out, 8, (uint32_t)(64 * members.size()));
    size_t pos = 12;
    size_t entry = (size_t)dir_offset;
    for (const PakMember& m : members) {
        if (!m.data.empty()) memcpy(out->data() + pos, m.data.data(), m.data.size());
        memcpy(out->data() + entry, m.name.data(), m.name.size());
        PutLong(out, entry + 56, (uint32_t)pos);
        PutLong(out, entry + 60, (uint32_t)m.data.size());
        pos += m.data.size();
        entry += 64;
    }
    return true;
}

bool PakWriter_Gzip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // Window bits 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound gives the worst case, so the single Z_FINISH call can complete.
    out->assign(deflateBound(&z, (uLong)in.size()) + 64, 0);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int rc = deflate(&z, Z_FINISH);
    size_t produced = out->size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
    out->resize(produced);
    return true;
}

bool PakWriter_WriteFile(const std::string& host_path, const std::vector<PakMember>& members, bool gzip,
                         std::string* error) {
    std::vector<uint8_t> bytes;
    if (!PakWriter_Build(members, &bytes, error)) return false;
    if (gzip) {
        std::vector<uint8_t> packed;
        if (!PakWriter_Gzip(bytes, &packed)) return Fail(error, "compression failed");
        bytes.swap(packed);
    }
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(host_path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    FILE* f = fopen(host_path.c_str(), "wb");
    if (!f) return Fail(error, "cannot create " + host_path);
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show up only here.
    if (fclose(f) != 0) ok = false;
    return ok ? true : Fail(error, "cannot write " + host_path);
}

PakMember PakWriter_Text(const std::string& name, const std::string& text) {
    return PakMember{name, std::vector<uint8_t>(text.begin(), text.end())};
}
