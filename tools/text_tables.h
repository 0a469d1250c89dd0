// Writers of the text tables: strings.txt (lines the game logic shows by
// number) and infolist.txt (the objectives), one line per entry, each ended
// by the chosen line ending.
#pragma once

#include <string>
#include <vector>

enum TextLineEnd { TEXT_LINE_CRLF, TEXT_LINE_LF, TEXT_LINE_CR };

constexpr const char* STRINGS_TXT_NAME = "strings.txt";
constexpr const char* INFOLIST_TXT_NAME = "infolist.txt";

// The file's bytes: every line followed by the line ending.
std::string TextTable_Build(const std::vector<std::string>& lines, TextLineEnd line_end);
// Writes the table at a host path; false when it cannot be written.
bool TextTable_WriteFile(const char* host_path, const std::vector<std::string>& lines, TextLineEnd line_end);
// strings.txt and infolist.txt in a host directory.
bool TextTable_WriteStrings(const char* host_directory, const std::vector<std::string>& lines, TextLineEnd line_end);
bool TextTable_WriteInfoList(const char* host_directory, const std::vector<std::string>& lines, TextLineEnd line_end);
