// Common utilities: ring links, memory and string primitives, numbers from
// text, byte order, path names, the tokenizer and the program's arguments.
#include "core/common.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/sys.h"

// ---- Ring links ------------------------------------------------------------

void Link_Clear(LinkNode* node) {
    // A node linked to itself is an empty ring. A ring head must be set up this way before
    // anything is inserted next to it, because the inserts follow its links.
    node->prev = node;
    node->next = node;
}

// Only the neighbours are changed. The node keeps its old links, so clear or insert it again
// before removing it a second time.
void Link_Remove(LinkNode* node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}

void Link_InsertAfter(LinkNode* node, LinkNode* after) {
    node->prev = after;
    node->next = after->next;
    // Must run while after->next still names the old neighbour; swapping this with the next line
    // would make the node its own predecessor.
    after->next->prev = node;
    after->next = node;
}

// Given a ring's head, this adds the node at the tail, as the head's prev is the last node.
void Link_InsertBefore(LinkNode* node, LinkNode* before) {
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
}

// ---- Memory and strings ----------------------------------------------------

static bool COM_WordAligned(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

// Only the low byte of fill is used: 0x1FF stores 0xFF. A count of zero or less writes nothing.
void COM_Memset(void* dest, int fill, int32_t count) {
    if (count <= 0) {
        return;
    }
    auto* d = static_cast<uint8_t*>(dest);
    if (COM_WordAligned(d) && (count & 3) == 0) {
        uint32_t b = static_cast<uint32_t>(fill) & 0xFFu;
        // Repeats the byte in all four positions, so 0x12 becomes 0x12121212 and byte order makes
        // no difference.
        uint32_t word = b | (b << 8) | (b << 16) | (b << 24);
        for (int32_t i = 0; i < count; i += 4) {
            std::memcpy(d + i, &word, 4);
        }
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        d[i] = static_cast<uint8_t>(fill);
    }
}

// Copies upward from the first byte. Where the ranges overlap, the result is right only if dest
// does not lie above src.
void COM_Memcpy(void* dest, const void* src, int32_t count) {
    if (count <= 0) {
        return;
    }
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(src);
    if (COM_WordAligned(d) && COM_WordAligned(s) && (count & 3) == 0) {
        for (int32_t i = 0; i < count; i += 4) {
            uint32_t word;
            std::memcpy(&word, s + i, 4);
            std::memcpy(d + i, &word, 4);
        }
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        d[i] = s[i];
    }
}

// Tells equal from different and nothing more: any difference gives -1, so the result cannot be
// used for sorting. A count of zero or less compares equal.
int32_t COM_Memcmp(const void* a, const void* b, int32_t count) {
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (int32_t i = count - 1; i >= 0; i--) {
        if (pa[i] != pb[i]) {
            return -1;
        }
    }
    return 0;
}

// The assignment that copies the terminator also ends the loop. There is no bound, so dest must
// have room for the whole text.
void COM_Strcpy(char* dest, const char* src) {
    while ((*dest++ = *src++) != 0) {
    }
}

// Writes up to n characters and then a terminator, so dest needs n + 1 bytes. Cmd_Alias_f
// therefore passes its array size less one. Unlike the standard strncpy, it always terminates and
// does not pad.
void COM_Strncpy(char* dest, const char* src, int32_t n) {
    int32_t i = 0;
    for (; i < n && src[i]; i++) {
        dest[i] = src[i];
    }
    dest[i < 0 ? 0 : i] = 0;
}

int32_t COM_Strlen(const char* text) {
    int32_t n = 0;
    while (text[n]) {
        n++;
    }
    return n;
}

// The terminator is not searched, so looking for 0 gives null, where the standard strrchr would
// return the end of the text.
const char* COM_Strrchr(const char* text, int c) {
    const char* found = nullptr;
    const char ch = static_cast<char>(c);
    for (; *text; text++) {
        if (*text == ch) {
            found = text;
        }
    }
    return found;
}

char* COM_Strrchr(char* text, int c) {
    return const_cast<char*>(COM_Strrchr(static_cast<const char*>(text), c));
}

void COM_Strcat(char* dest, const char* src) {
    COM_Strcpy(dest + COM_Strlen(dest), src);
}

// Returns 0 for equal and -1 for any difference, whichever text sorts first.
int32_t COM_Strcmp(const char* a, const char* b) {
    for (;;) {
        if (*a != *b) {
            return -1;
        }
        if (!*a) {
            return 0;
        }
        a++;
        b++;
    }
}

// With n set to the length of a, this is a prefix test, which is how Cmd_CompleteName uses it. An
// n of 0 matches anything.
int32_t COM_Strncmp(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            return -1;
        }
        if (!a[i]) {
            return 0;
        }
    }
    return 0;
}

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
static char COM_Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

int32_t COM_Strncasecmp(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        char ca = a[i];
        char cb = b[i];
        if (ca != cb && COM_Upper(ca) != COM_Upper(cb)) {
            return -1;
        }
        if (!ca) {
            return 0;
        }
    }
    return 0;
}

// The limit stands in for no limit: texts that agree over their first 99999 characters count as
// equal.
int32_t COM_Strcasecmp(const char* a, const char* b) {
    return COM_Strncasecmp(a, b, 99999);
}

// Index of the first match, or -1. Only the low byte of value is compared.
int32_t COM_FindByte(const void* buffer, int32_t length, int value) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    const auto v = static_cast<uint8_t>(value);
    for (int32_t i = 0; i < length; i++) {
        if (p[i] == v) {
            return i;
        }
    }
    return -1;
}

// ---- Numbers from text -----------------------------------------------------

static int COM_HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Being negative, this ends the digit loops of COM_Atoi and COM_Atof at the first character
    // that is not a hex digit.
    return -1;
}

// Configuration files and clients hand us arbitrary digit strings, so the
// value wraps in unsigned arithmetic instead of overflowing a signed one.
int32_t COM_Atoi(const char* text) {
    if (!text) {
        return 0;
    }
    bool negative = false;
    if (*text == '-') {
        negative = true;
        text++;
    }
    uint32_t value = 0;
    // Hex digits follow the prefix: "0x1F" gives 1 * 16 + 15 = 31. The sign was taken off earlier,
    // so "-0x10" gives -16.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        for (int d; (d = COM_HexDigit(*text)) >= 0; text++) {
            value = value * 16u + static_cast<uint32_t>(d);
        }
    } else if (text[0] == '\'') {
        // A quote gives the code of the next character, so 'A yields 65. The character is taken as
        // signed: byte 200 yields -56.
        value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[1])));
    } else {
        // Stops at the first character that is not a digit. Leading blanks and '+' are not
        // skipped, so " 12" gives 0.
        for (; *text >= '0' && *text <= '9'; text++) {
            value = value * 10u + static_cast<uint32_t>(*text - '0');
        }
    }
    if (negative) {
        // Negating in unsigned arithmetic is defined for every value, 0x80000000 included.
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

// Takes the same three forms as COM_Atoi, but gathers the value in a double. There is no exponent
// form: "1e3" stops at the 'e' and gives 1.
float COM_Atof(const char* text) {
    if (!text) {
        return 0.0f;
    }
    double sign = 1.0;
    if (*text == '-') {
        sign = -1.0;
        text++;
    }
    double value = 0.0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        for (int d; (d = COM_HexDigit(*text)) >= 0; text++) {
            value = value * 16.0 + d;
        }
    } else if (text[0] == '\'') {
        value = static_cast<signed char>(text[1]);
    } else {
        int64_t digits = 0;
        int64_t point = -1;
        for (;; text++) {
            if (*text == '.') {
                // Remembers how many digits came before the point. In "12.34" that is 2 of 4, so
                // the 1234 gathered is divided by ten twice to give 12.34.
                point = digits;
            } else if (*text >= '0' && *text <= '9') {
                value = value * 10.0 + (*text - '0');
                digits++;
            } else {
                break;
            }
        }
        if (point >= 0) {
            for (int64_t i = point; i < digits; i++) {
                value /= 10.0;
            }
        }
    }
    value *= sign;
    // A huge digit string must not make a double that no float holds.
    if (value > FLT_MAX) {
        // Converting a double beyond the range of float is undefined, so such values become an
        // infinity of the right sign instead.
        return HUGE_VALF;
    }
    if (value < -FLT_MAX) {
        return -HUGE_VALF;
    }
    return static_cast<float>(value);
}

// ---- Byte order -------------------------------------------------------------

int16_t COM_ShortSwap(int16_t value) {
    // Worked on as unsigned, so the right shift brings in zeros and not copies of the sign bit:
    // 0x1234 becomes 0x3412.
    uint16_t v = static_cast<uint16_t>(value);
    return static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
}

int16_t COM_ShortNoSwap(int16_t value) {
    return value;
}

int32_t COM_LongSwap(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    // Each byte is moved to its mirrored place and masked so that no neighbour comes along:
    // 0x11223344 becomes 0x44332211.
    v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return static_cast<int32_t>(v);
}

int32_t COM_LongNoSwap(int32_t value) {
    return value;
}

// Reverses the stored bytes through memcpy, as shifts do not work on a float and a pointer cast
// would break the aliasing rules.
float COM_FloatSwap(float value) {
    uint8_t in[4];
    uint8_t out[4];
    std::memcpy(in, &value, 4);
    out[0] = in[3];
    out[1] = in[2];
    out[2] = in[1];
    out[3] = in[0];
    float result;
    std::memcpy(&result, out, 4);
    return result;
}

float COM_FloatNoSwap(float value) {
    return value;
}

static constexpr bool COM_BuildBigEndian = std::endian::native == std::endian::big;

int32_t COM_HostBigEndian = COM_BuildBigEndian ? 1 : 0;
// The function pointers have the right values from the start, so they can be used before
// COM_InitByteOrder runs. On a little-endian machine the Little calls change nothing and the Big
// calls swap.
int16_t (*COM_LittleShort)(int16_t) = COM_BuildBigEndian ? COM_ShortSwap : COM_ShortNoSwap;
int16_t (*COM_BigShort)(int16_t) = COM_BuildBigEndian ? COM_ShortNoSwap : COM_ShortSwap;
int32_t (*COM_LittleLong)(int32_t) = COM_BuildBigEndian ? COM_LongSwap : COM_LongNoSwap;
int32_t (*COM_BigLong)(int32_t) = COM_BuildBigEndian ? COM_LongNoSwap : COM_LongSwap;
float (*COM_LittleFloat)(float) = COM_BuildBigEndian ? COM_FloatSwap : COM_FloatNoSwap;
float (*COM_BigFloat)(float) = COM_BuildBigEndian ? COM_FloatNoSwap : COM_FloatSwap;

void COM_InitByteOrder() {
    // These two bytes read back as 1 on a little-endian machine and as 256 on a big-endian one.
    const uint8_t probe[2] = {1, 0};
    int16_t value;
    std::memcpy(&value, probe, 2);
    if (value == 1) {
        COM_HostBigEndian = 0;
        COM_LittleShort = COM_ShortNoSwap;
        COM_BigShort = COM_ShortSwap;
        COM_LittleLong = COM_LongNoSwap;
        COM_BigLong = COM_LongSwap;
        COM_LittleFloat = COM_FloatNoSwap;
        COM_BigFloat = COM_FloatSwap;
    } else {
        COM_HostBigEndian = 1;
        COM_LittleShort = COM_ShortSwap;
        COM_BigShort = COM_ShortNoSwap;
        COM_LittleLong = COM_LongSwap;
        COM_BigLong = COM_LongNoSwap;
        COM_LittleFloat = COM_FloatSwap;
        COM_BigFloat = COM_FloatNoSwap;
    }
}

// ---- Paths -----------------------------------------------------------------

// Copies count characters of src and a terminator, cut to what out holds.
static void COM_CopyCut(char* out, size_t out_size, const char* src, size_t count) {
    // Without this check out_size - 1 would wrap to a huge size and the copy would not be cut at
    // all.
    if (out_size == 0) {
        return;
    }
    if (count > out_size - 1) {
        count = out_size - 1;
    }
    std::memcpy(out, src, count);
    out[count] = 0;
}

// Returns a pointer into path, not a copy: "maps/start.bsp" gives "start.bsp". A path without '/'
// comes back whole, and one ending in '/' gives an empty text.
const char* COM_SkipPath(const char* path) {
    const char* last = path;
    for (; *path; path++) {
        if (*path == '/') {
            last = path + 1;
        }
    }
    return last;
}

// Cuts at the first '.', not the last, so "a.b.c" gives "a".
void COM_StripExtension(const char* in, char* out, size_t out_size) {
    size_t n = 0;
    while (in[n] && in[n] != '.') {
        n++;
    }
    COM_CopyCut(out, out_size, in, n);
}

// Holds seven characters and a terminator. Every call of COM_FileExtension overwrites it, so keep
// a copy if the result must last.
static char COM_ExtensionBuffer[8];

// Takes what follows the first '.', without the dot: "a.b.c" gives "b.c". A path without a '.'
// gives an empty text.
char* COM_FileExtension(const char* path) {
    while (*path && *path != '.') {
        path++;
    }
    if (!*path) {
        COM_ExtensionBuffer[0] = 0;
        return COM_ExtensionBuffer;
    }
    path++;
    int i = 0;
    for (; i < 7 && path[i]; i++) {
        COM_ExtensionBuffer[i] = path[i];
    }
    COM_ExtensionBuffer[i] = 0;
    return COM_ExtensionBuffer;
}

// Takes the name between the last '/' before the last '.' and that dot. For "progs/ogre.mdl" the
// dot is at 10 and the slash at 5, so the 4 characters from 6 on give "ogre".
void COM_FileBase(const char* path, char* out, size_t out_size) {
    static const char empty_name[] = "?model?";
    const ptrdiff_t length = static_cast<ptrdiff_t>(std::strlen(path));
    if (length == 0) {
        COM_CopyCut(out, out_size, empty_name, sizeof(empty_name) - 1);
        return;
    }
    ptrdiff_t dot = length - 1;
    while (dot > 0 && path[dot] != '.') {
        dot--;
    }
    // The start of the path counts as a '/' just before the first character.
    ptrdiff_t slash = dot;
    while (slash >= 0 && path[slash] != '/') {
        slash--;
    }
    // A gap of 1 means there is no character between slash and dot. A path with no '.' also ends
    // here, because the search for the dot then stops at index 0.
    if (dot - slash < 2) {
        COM_CopyCut(out, out_size, empty_name, sizeof(empty_name) - 1);
        return;
    }
    COM_CopyCut(out, out_size, path + slash + 1, static_cast<size_t>(dot - slash - 1));
}

void COM_DefaultExtension(char* path, size_t path_size, const char* extension) {
    const size_t length = std::strlen(path);
    // Looks back through the last path component only, so a '.' in a directory name does not count
    // as an extension. The first character is not examined either, so a name like ".cfg" still
    // gets one.
    for (size_t i = length; i > 1; i--) {
        char c = path[i - 1];
        if (c == '/') {
            break;
        }
        if (c == '.') {
            return;
        }
    }
    // Keeps the subtraction below from wrapping when the text already fills its buffer.
    if (length >= path_size) {
        return;
    }
    COM_CopyCut(path + length, path_size - length, extension, std::strlen(extension));
}

// ---- Tokenizer -------------------------------------------------------------

char COM_Token[COM_TOKEN_SIZE];

// Characters are signed here, so bytes 128..255 count as blanks.
static bool COM_IsBlank(char c) {
    // The terminator counts as blank too. The word loop in COM_ParseToken relies on that to stop
    // at the end of the text.
    return static_cast<signed char>(c) <= 32;
}

// These characters end a word as well as being tokens themselves, so "a:b" gives three tokens.
static bool COM_IsSingleCharToken(char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

// Leaves the token in COM_Token and returns where to go on, or null when no token is left. An
// empty quoted string is a token: COM_Token is empty but the result is not null. The next call
// overwrites COM_Token, so Cmd_Tokenize copies each one.
const char* COM_ParseToken(const char* text) {
    COM_Token[0] = 0;
    if (!text) {
        return nullptr;
    }
    for (;;) {
        while (*text && COM_IsBlank(*text)) {
            text++;
        }
        if (!*text) {
            return nullptr;
        }
        // Comments are recognised only where a token could start; "a//b" is a single word. The
        // loop goes round again, as blanks or another comment may follow.
        if (text[0] == '/' && text[1] == '/') {
            while (*text && *text != '\n') {
                text++;
            }
            continue;
        }
        break;
    }

    int len = 0;
    // Between quotes, blanks, newlines and the single-character tokens are ordinary text. There is
    // no escape character, and a missing closing quote takes everything up to the end.
    if (*text == '"') {
        text++;
        for (; *text && *text != '"'; text++) {
            // Characters past the limit are dropped while text still moves on, so the tail of a
            // long token is not returned as a token of its own.
            if (len < COM_TOKEN_SIZE - 1) {
                COM_Token[len++] = *text;
            }
        }
        COM_Token[len] = 0;
        if (*text == '"') {
            text++;
        }
        return text;
    }

    if (COM_IsSingleCharToken(*text)) {
        COM_Token[0] = *text;
        COM_Token[1] = 0;
        return text + 1;
    }

    for (; !COM_IsBlank(*text) && !COM_IsSingleCharToken(*text); text++) {
        if (len < COM_TOKEN_SIZE - 1) {
            COM_Token[len++] = *text;
        }
    }
    COM_Token[len] = 0;
    return text;
}

// ---- Program arguments -----------------------------------------------------

static constexpr int COM_SAFE_SWITCH_COUNT = 7;
static const char* const COM_SafeSwitches[COM_SAFE_SWITCH_COUNT] = {
    "-nomidi", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly",
};
// Room for the most arguments kept, all the safe switches and the end marker.
static const char* COM_ArgTable[COM_MAX_ARGV + COM_SAFE_SWITCH_COUNT + 1];
static const char COM_ArgEnd[] = " ";

int32_t COM_Argc;
const char** COM_Argv;
char COM_CommandLine[256];

// Builds the printable command line first, then the argument table. The switches that "-safe" adds
// go into the table only, so COM_CommandLine shows just what was passed.
void COM_InitArgv(int argc, const char** argv) {
    const int kept = argc < 0 ? 0 : (argc > COM_MAX_ARGV ? COM_MAX_ARGV : argc);
    constexpr int line_limit = static_cast<int>(sizeof(COM_CommandLine)) - 1;

    int n = 0;
    for (int i = 0; i < kept; i++) {
        const char* arg = argv[i] ? argv[i] : "";
        for (int j = 0; arg[j] && n < line_limit; j++) {
            COM_CommandLine[n++] = arg[j];
        }
        // At the limit of 255 characters the rest is cut, leaving the last byte for the
        // terminator.
        if (n >= line_limit) {
            break;
        }
        COM_CommandLine[n++] = ' ';
    }
    COM_CommandLine[n] = 0;

    bool safe = false;
    COM_Argc = 0;
    for (int i = 0; i < kept; i++) {
        // A null argument keeps its place so that the indexes still match argv; readers of the
        // table must therefore test each entry, as COM_CheckParm does.
        COM_ArgTable[COM_Argc++] = argv[i];
        if (argv[i] && std::strcmp(argv[i], "-safe") == 0) {
            safe = true;
        }
    }
    // The switches are appended as if they had been typed, so COM_CheckParm finds "-nosound" and
    // the others with no special case.
    if (safe) {
        for (const char* sw : COM_SafeSwitches) {
            COM_ArgTable[COM_Argc++] = sw;
        }
    }
    // The marker is a blank text just past the last argument and is not counted in COM_Argc, so
    // COM_Argv[COM_Argc] can be read as a string.
    COM_ArgTable[COM_Argc] = COM_ArgEnd;
    COM_Argv = COM_ArgTable;
}

// The search starts at 1, past the program's name, which leaves 0 free to mean absent. Before
// COM_InitArgv has run, the answer is 0 as well.
int COM_CheckParm(const char* name) {
    if (!COM_Argv || !name) {
        return 0;
    }
    for (int i = 1; i < COM_Argc; i++) {
        if (COM_Argv[i] && std::strcmp(COM_Argv[i], name) == 0) {
            return i;
        }
    }
    return 0;
}

// ---- Formatting ------------------------------------------------------------

char* COM_Format(const char* format, ...) {
    // All calls share this buffer, so a result lasts only until the next call and must not be
    // passed back in as an argument. Longer text is cut by vsnprintf, which still terminates it.
    static char buffer[COM_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}
