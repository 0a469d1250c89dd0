// File system: the search path over directories and pack files, whole-file
// loads into every memory kind, writing and copying files, and the checked
// path helpers that every name from outside goes through before it becomes a
// device path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/sys.h"
#include "core/zone.h"

constexpr int COM_PATH_SIZE = 512;
constexpr int PACK_MAX_FILES = 2048;
constexpr int PACK_NAME_SIZE = 56;
constexpr int PACKFILE_NAME_SIZE = 128;
constexpr int PACK_HEADER_SIZE = 12;
constexpr int PACK_DIR_ENTRY_SIZE = 64;
// pak0 .. pak9 in each game directory.
constexpr int PACK_MAX_NUMBER = 10;
// The device's base plus the storage cards.
constexpr int COM_MAX_BASES = 8;
constexpr int COM_COPY_PIECE = 4096;

// The records as stored in a pack file (little-endian).
struct PackHeader {
    char id[4];        // "PACK"
    int32_t dirofs;
    int32_t dirlen;
};
static_assert(sizeof(PackHeader) == PACK_HEADER_SIZE, "pack header is 12 bytes");

struct PackDirEntry {
    char name[PACK_NAME_SIZE];  // zero-terminated within the field
    int32_t filepos;
    int32_t filelen;
};
static_assert(sizeof(PackDirEntry) == PACK_DIR_ENTRY_SIZE, "pack directory entries are 64 bytes");

// In memory, on the hunk for the whole run.
struct packfile {
    char name[PACKFILE_NAME_SIZE];
    int32_t filepos;
    int32_t filelen;
};

struct Pack {
    char filename[COM_PATH_SIZE];
    int slot;          // file slot, open for the whole run
    int32_t numfiles;
    packfile* files;
};

struct SearchPath {
    char filename[COM_PATH_SIZE];  // directory; empty for a pack
    Pack* pack;                    // null for a directory
    SearchPath* next;
};

enum LoadKind : int {
    LOAD_ZONE = 0,
    LOAD_HUNK = 1,
    LOAD_TEMP = 2,
    LOAD_CACHE = 3,
    LOAD_BUFFER = 4,
};

// Head of the search path: what was added last is searched first.
extern SearchPath* COM_SearchPaths;
// Where the game writes (saves, demos, config.cfg, screenshots).
extern char COM_GameDir[COM_PATH_SIZE];
extern int32_t COM_PakFound;
extern char COM_SaveDir[COM_PATH_SIZE];
// Copies of loose files are kept below it; empty when none is used.
extern char COM_CacheDir[COM_PATH_SIZE];
// Length of the file most recently found, -1 after a failed look-up.
extern int32_t COM_FileSize;
// "progs.dat" skips the newest search path entry.
extern int32_t COM_ProgHack;

// ---- Checked paths -----------------------------------------------------------
// Every name that comes from outside (a server, a script, a saved game, the
// command line) goes through these before it is joined to a directory.

// True when the name is non-empty, relative (no leading '/' or '\\'), names
// no drive (no ':') and has no ".." component ('/' and '\\' both separate),
// so joined to a directory it stays below that directory.
bool COM_IsSafeRelativePath(const char* name);
// "%s/%s" of the directory and the name into out. False, with out empty,
// when the name is not a safe relative path or the result does not fit:
// nothing is ever cut.
bool COM_JoinPath(char* out, size_t out_size, const char* directory, const char* name);
// True when no component of the path is "..": for device paths given on the
// command line, which may start at the root.
bool COM_HasNoParentReference(const char* path);

// ---- Start-up ----------------------------------------------------------------

// Chooses the byte order, registers "*gamedir" and "path", builds the search
// path from the parameters' base directory, the storage cards and the switches.
void COM_Init(const HostParameters* parms);
void COM_InitFilesystem(const HostParameters* parms);
// Adds the directory and its pak0..pak9 (up to the first missing one) at the
// head; 1 when one of them was a ".pak.gz".
int COM_AddGameDirectory(const char* directory);
// Opens a pack and reads its directory; null when the file cannot be opened,
// fatal when it is not a valid pack.
Pack* COM_LoadPackFile(const char* path);
// The same without the fatal error: null with error[0] == 0 when the file
// cannot be opened, null with the reason in error when it is not a valid pack.
Pack* COM_OpenPackFile(const char* path, char* error, size_t error_size);
// Console command "path".
void COM_Path_f();
// Forgets the search path without reading it (its heap may be gone) and closes every
// file slot, so a new heap can start a new file system (tests, fuzzing).
void COM_ResetFilesystem();

// ---- Finding and loading -------------------------------------------------------

// Exactly one of handle and file is given. The file's length, or -1.
int32_t COM_FindFile(const char* name, int* handle, FILE** file);
int32_t COM_OpenFile(const char* name, int* handle);
// The stream reads the file from its first byte; the caller closes it with
// fclose, whether it is a loose file or a member of a pack.
int32_t COM_FOpenFile(const char* name, FILE** file);
// Leaves the slots of the search path's packs open.
void COM_CloseFile(int handle);

// The whole file followed by a zero byte, in the memory `usehunk` names; null
// when the file does not exist. The length (-1 when missing) goes to `length`.
uint8_t* COM_LoadFile(const char* path, int usehunk, int32_t* length);
uint8_t* COM_LoadHunkFile(const char* path);
uint8_t* COM_LoadHunkFileSize(const char* path, int32_t* length);
uint8_t* COM_LoadTempFile(const char* path);
void COM_LoadCacheFile(const char* path, CacheHandle* handle);
// In the buffer when the length plus one fits its size, else on the temporary hunk.
uint8_t* COM_LoadIntoBuffer(const char* path, uint8_t* buffer, int32_t size);

// ---- Writing -------------------------------------------------------------------

// Writes the bytes to the name below COM_GameDir; false (reported on the system
// console) when the name is not safe or the file cannot be written.
bool COM_WriteFile(const char* name, const void* data, int32_t length);
// Creates every directory named by a prefix of the path that ends in a
// separator; the last component is not created. Failures are ignored.
void COM_CreatePath(const char* path);
// Copies a file, creating the destination's directories; false when the source
// cannot be opened or the destination cannot be written.
bool COM_CopyFile(const char* from, const char* to);
