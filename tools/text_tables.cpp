// Writers of strings.txt and infolist.txt.
#include "tools/text_tables.h"

#include <cstdio>

// Joins lines into one text with a chosen ending and writes it to disk. The two named writers
// share a helper that adds the fixed file name to the directory, then go through the same build
// and write path.
static const char* TextTable_Ending(TextLineEnd line_end) {
    switch (line_end) {
    case TEXT_LINE_LF: return "\n";
    case TEXT_LINE_CR: return "\r";
    default: return "\r\n";
    }
}

// With CRLF, {"a", "b"} becomes the six bytes "a\r\nb\r\n". An empty string still yields an
// ending, while an empty list yields empty text.
std::string TextTable_Build(const std::vector<std::string>& lines, TextLineEnd line_end) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += TextTable_Ending(line_end);
    }
    return text;
}

bool TextTable_WriteFile(const char* host_path, const std::vector<std::string>& lines, TextLineEnd line_end) {
    const std::string text = TextTable_Build(lines, line_end);
    // Binary mode keeps the C library from translating "\n" on Windows, which would alter the
    // chosen endings.
    FILE* f = fopen(host_path, "wb");
    if (!f) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so the file is closed even after a short write, and its result catches
    // errors in flushing buffered data.
    return fclose(f) == 0 && ok;
}

static bool TextTable_WriteNamed(const char* directory, const char* name, const std::vector<std::string>& lines,
                                 TextLineEnd line_end) {
    const std::string path = std::string(directory) + "/" + name;
    return TextTable_WriteFile(path.c_str(), lines, line_end);
}

bool TextTable_WriteStrings(const char* host_directory, const std::vector<std::string>& lines, TextLineEnd line_end) {
    return TextTable_WriteNamed(host_directory, STRINGS_TXT_NAME, lines, line_end);
}

bool TextTable_WriteInfoList(const char* host_directory, const std::vector<std::string>& lines, TextLineEnd line_end) {
    return TextTable_WriteNamed(host_directory, INFOLIST_TXT_NAME, lines, line_end);
}
