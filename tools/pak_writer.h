// Data toolkit: pack files. A pack is the header "PACK" with the directory's
// offset and length, the members' bytes, then one 64-byte directory entry per
// member (a zero-terminated name of at most 55 characters, position, length),
// all little-endian. A ".pak.gz" is the whole pack compressed with gzip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PakMember {
    std::string name;           // relative path with '/' separators
    std::vector<uint8_t> data;
};

constexpr int PAK_WRITER_NAME_MAX = 55;
constexpr int PAK_WRITER_MAX_FILES = 2048;

// The pack's bytes. False (with the reason in `error` when given) when a name
// is empty or longer than 55 characters, there are more than 2048 members, or
// the pack would not fit the format's 32-bit offsets.
bool PakWriter_Build(const std::vector<PakMember>& members, std::vector<uint8_t>* out,
                     std::string* error = nullptr);

// Compresses bytes as one gzip stream.
bool PakWriter_Gzip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);

// Writes the pack to a host file, gzip-compressed when `gzip` is set (name it
// "pakN.pak.gz" then). Creates missing parent folders.
bool PakWriter_WriteFile(const std::string& host_path, const std::vector<PakMember>& members, bool gzip,
                         std::string* error = nullptr);

// Shorthand for members given as text.
PakMember PakWriter_Text(const std::string& name, const std::string& text);
