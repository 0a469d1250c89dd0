// Common utilities: ring links, memory and string primitives, numbers from
// text, byte order, path names, the tokenizer, the program's arguments and a
// formatting helper. Nothing here allocates; several results live in one
// static buffer that the next call overwrites.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dev_sys.h"

// ---- Ring links ------------------------------------------------------------

// A ring has a head node that holds no entry; an empty ring is a head that
// points to itself both ways.
struct LinkNode {
    LinkNode* prev;
    LinkNode* next;
};

void Link_Clear(LinkNode* node);
// Unhooks the node; its own pointers are left as they were.
void Link_Remove(LinkNode* node);
void Link_InsertAfter(LinkNode* node, LinkNode* after);
void Link_InsertBefore(LinkNode* node, LinkNode* before);

// ---- Memory and strings ----------------------------------------------------
// Every comparison gives 0 when equal and -1 otherwise, never an order.

void COM_Memset(void* dest, int fill, int32_t count);
// Forward copy; the blocks must not overlap.
void COM_Memcpy(void* dest, const void* src, int32_t count);
int32_t COM_Memcmp(const void* a, const void* b, int32_t count);
void COM_Strcpy(char* dest, const char* src);
// Copies at most n characters and a terminator: dest holds n + 1 bytes.
void COM_Strncpy(char* dest, const char* src, int32_t n);
int32_t COM_Strlen(const char* text);
const char* COM_Strrchr(const char* text, int c);
char* COM_Strrchr(char* text, int c);
void COM_Strcat(char* dest, const char* src);
int32_t COM_Strcmp(const char* a, const char* b);
int32_t COM_Strncmp(const char* a, const char* b, int32_t n);
// Folds only 'a'..'z' to upper case.
int32_t COM_Strncasecmp(const char* a, const char* b, int32_t n);
int32_t COM_Strcasecmp(const char* a, const char* b);
// Index of the first occurrence of the byte, -1 when absent.
int32_t COM_FindByte(const void* buffer, int32_t length, int value);

// ---- Numbers from text -----------------------------------------------------
// Decimal, "0x" hexadecimal or a quoted character ('A), an optional leading
// '-'; no blanks are skipped and '+' is not accepted. Overflow wraps.

int32_t COM_Atoi(const char* text);
float COM_Atof(const char* text);

// Float to integer with truncation toward zero, saturated to the 32-bit range
// (NaN gives 0). Every float-to-integer conversion of outside or computed
// values goes through this before any mask, so no cast sees an unrepresentable
// value. Inline: the renderer's per-span and per-vertex work makes many.
inline int32_t COM_SaturateInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// ---- Byte order -------------------------------------------------------------

int16_t COM_ShortSwap(int16_t value);
int16_t COM_ShortNoSwap(int16_t value);
int32_t COM_LongSwap(int32_t value);
int32_t COM_LongNoSwap(int32_t value);
float COM_FloatSwap(float value);
float COM_FloatNoSwap(float value);

// 1 when the host stores the most significant byte first.
extern int32_t COM_HostBigEndian;
// Readers of stored or received values convert through these. They start out
// right for the build host; COM_InitByteOrder makes the choice from a probe.
extern int16_t (*COM_LittleShort)(int16_t value);
extern int16_t (*COM_BigShort)(int16_t value);
extern int32_t (*COM_LittleLong)(int32_t value);
extern int32_t (*COM_BigLong)(int32_t value);
extern float (*COM_LittleFloat)(float value);
extern float (*COM_BigFloat)(float value);

// Probes the host's byte order and chooses the six conversions; run once at
// start-up before any file is read.
void COM_InitByteOrder();

// ---- Paths -----------------------------------------------------------------
// Functions that write into a caller's buffer take its size and never write
// past it; a result that does not fit is cut (and still terminated).

// The text after the last '/', or the whole path.
const char* COM_SkipPath(const char* path);
// Copies the path up to its first '.'.
void COM_StripExtension(const char* in, char* out, size_t out_size);
// At most 7 characters after the first '.', "" without one; static buffer.
char* COM_FileExtension(const char* path);
// The file's base name ("maps/e1m1.bsp" gives "e1m1"), "?model?" when empty.
void COM_FileBase(const char* path, char* out, size_t out_size);
// Appends the extension (with its dot) unless the last component of the path
// already holds a '.'. path_size is the size of the buffer holding the path.
void COM_DefaultExtension(char* path, size_t path_size, const char* extension);

// ---- Tokenizer -------------------------------------------------------------

constexpr int COM_TOKEN_SIZE = 1024;
// The last token read, zero-terminated.
extern char COM_Token[COM_TOKEN_SIZE];

// Reads one token into COM_Token: a quoted string, one of { } ( ) ' : or a
// word; "//" starts a comment to the end of the line. Gives the position after
// the token, or null at the end of the text. A longer token than the buffer
// holds is cut; the rest of it is still consumed.
const char* COM_ParseToken(const char* text);

// ---- Program arguments -----------------------------------------------------

extern int32_t COM_Argc;
extern const char** COM_Argv;
extern char COM_CommandLine[256];

// Keeps at most the first 50 arguments (argument 0 included; the strings are
// not copied) and adds the switches that "-safe" implies.
void COM_InitArgv(int argc, const char** argv);
// Index (1 to COM_Argc - 1) of the first argument equal to the name, 0 when
// absent; a switch's value is the entry after it.
int COM_CheckParm(const char* name);

// ---- Formatting ------------------------------------------------------------

constexpr int COM_FORMAT_SIZE = 1024;
// Formats into one static buffer (a longer text is cut) that the next call
// overwrites.
char* COM_Format(const char* format, ...) DEV_PRINTF(1, 2);
