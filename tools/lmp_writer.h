// Pictures (.lmp): a little-endian 32-bit width and height, then width x height
// palette indices row by row (255 is transparent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; empty when the sizes are negative or the pixels do not
// number width x height.
std::vector<uint8_t> LmpWriter_Picture(int32_t width, int32_t height, const std::vector<uint8_t>& pixels);
// Writes the picture to a host file; false when the picture is malformed or
// the file cannot be written.
bool LmpWriter_WriteFile(const std::string& host_path, int32_t width, int32_t height,
                         const std::vector<uint8_t>& pixels);

// Little-endian stores shared by the writers.
void LmpWriter_PutLong(std::vector<uint8_t>* out, int32_t value);
void LmpWriter_SetLong(std::vector<uint8_t>* out, size_t at, int32_t value);
void LmpWriter_PutShort(std::vector<uint8_t>* out, int32_t value);  // the low 16 bits
void LmpWriter_PutFloat(std::vector<uint8_t>* out, float value);
// Writes bytes to a host file; false on any failure.
bool LmpWriter_WriteBytes(const std::string& host_path, const std::vector<uint8_t>& bytes);
