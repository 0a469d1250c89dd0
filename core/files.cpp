// File system: the search path over directories and pack files, whole-file
// loads, writing and copying files.
#include "core/files.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "platform/dev_fs.h"
#include "screen/screen.h"

// Resolves game-relative names against a linked list of directories and packs, and loads, writes
// or copies whole files. COM_InitFilesystem builds the list by pushing entries at its head, and
// COM_FindFile walks it from there, so what was added last wins. COM_LoadFile opens through that
// look-up, takes memory according to its mode, reads and closes. A listed pack keeps one open slot
// whose read position its members share, so a member found by handle should be read before the
// next look-up in that pack. COM_FileSize carries the length of the latest look-up, or -1 after a
// failed one.
SearchPath* COM_SearchPaths;
char COM_GameDir[COM_PATH_SIZE];
// Set once a numbered pack has been added. From then on COM_AddGameDirectory leaves COM_GameDir
// alone, so the first directory with a pack stays the one written to; with no pack found, the last
// directory added is kept.
int32_t COM_PakFound;
char COM_SaveDir[COM_PATH_SIZE];
char COM_CacheDir[COM_PATH_SIZE];
int32_t COM_FileSize = -1;
// Nonzero makes COM_FindFile pass over the head of the search path when asked for progs.dat.
int32_t COM_ProgHack;

// The settings for the next LOAD_CACHE and LOAD_BUFFER.
static CacheHandle* com_load_cache;
// Set only while COM_LoadIntoBuffer runs. When null, a LOAD_BUFFER load takes temporary hunk
// memory instead.
static uint8_t* com_load_buffer;
static int32_t com_load_buffer_size;

// Not archived, but changes are announced to clients. The literal can stand behind a char* because
// the variable code frees only texts that lie in the zone.
static Cvar com_gamedir_var = {"*gamedir", const_cast<char*>("T2save"), 0, 1, 0.0f, nullptr};

// One pack directory at a time is read here before it is checked.
static uint8_t com_pack_directory[PACK_MAX_FILES * PACK_DIR_ENTRY_SIZE];

// ============================================================================
// Checked paths
// ============================================================================

static bool COM_IsSeparator(char c) { return c == '/' || c == '\\'; }

// Calls `check` on every component of the path; false as soon as it does.
template <typename F>
static bool COM_EachComponent(const char* path, F check) {
    // Components are passed as a start and a length, without a terminator: "a/bc" gives "a" with 1
    // and "bc" with 2. An empty path or a doubled separator gives a component of length 0.
    const char* start = path;
    for (const char* p = path;; p++) {
        if (!*p || COM_IsSeparator(*p)) {
            if (!check(start, (size_t)(p - start))) return false;
            // The end is tested after the check, so the last component is checked too.
            if (!*p) return true;
            start = p + 1;
        }
    }
}

// Only a component of exactly two dots matches; names such as "..." or "..a" are ordinary ones.
static bool COM_IsParentComponent(const char* part, size_t length) {
    return length == 2 && part[0] == '.' && part[1] == '.';
}

// Absolute paths and drive letters pass here, which is why command-line directories use this test
// while look-up names use the stricter one below. Null fails.
bool COM_HasNoParentReference(const char* path) {
    if (!path) return false;
    return COM_EachComponent(path, [](const char* part, size_t length) { return !COM_IsParentComponent(part, length); });
}

// Accepts "maps/a.bsp" and refuses null, "", "/a", "c:a" and "a/../b". The colon is refused
// anywhere in the name, not just after a drive letter.
bool COM_IsSafeRelativePath(const char* name) {
    if (!name || !name[0] || COM_IsSeparator(name[0])) return false;
    if (strchr(name, ':')) return false;
    return COM_HasNoParentReference(name);
}

// A bounded format that fails instead of cutting.
static bool COM_FormatPath(char* out, size_t out_size, const char* format, ...) DEV_PRINTF(3, 4);
// The result must leave room for its terminator: with out_size 8, seven characters fit and eight
// fail. On failure out becomes empty, so a cut path cannot name some other file.
static bool COM_FormatPath(char* out, size_t out_size, const char* format, ...) {
    if (!out_size) return false;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, out_size, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= out_size) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The output is cleared before the inputs are read, so out must not be the same buffer as
// directory or name. A refused or oversized join leaves it empty.
bool COM_JoinPath(char* out, size_t out_size, const char* directory, const char* name) {
    if (!out_size) return false;
    out[0] = 0;
    if (!directory || !COM_IsSafeRelativePath(name)) return false;
    return COM_FormatPath(out, out_size, "%s/%s", directory, name);
}

// ============================================================================
// Packs
// ============================================================================

static int32_t COM_ReadLong(const uint8_t* p) {
    // Copied byte by byte because p may have any alignment inside the header or directory buffer.
    int32_t value;
    memcpy(&value, p, 4);
    return COM_LittleLong(value);
}

static void COM_PackError(char* error, size_t error_size, const char* format, ...) DEV_PRINTF(3, 4);
static void COM_PackError(char* error, size_t error_size, const char* format, ...) {
    // Unlike a path, a message may be cut to fit, since it is only shown.
    if (!error_size) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, error_size, format, args);
    va_end(args);
}

// A null result has two meanings, told apart by the error text: empty when the file could not be
// opened, filled when the pack was refused. The whole directory is checked before anything is
// taken from the hunk, so a refused pack leaves no allocation behind.
Pack* COM_OpenPackFile(const char* path, char* error, size_t error_size) {
    if (error_size) error[0] = 0;
    if (strlen(path) >= (size_t)COM_PATH_SIZE) {
        COM_PackError(error, error_size, "%s: pack path too long", path);
        return nullptr;
    }
    int slot;
    const int32_t file_length = Sys_OpenReadFile(path, &slot);
    // No message is set here: a missing file is the normal way for the scan of numbered packs to
    // end.
    if (slot == -1) return nullptr;
    // A gzip stream cannot tell its length; its members are then checked only
    // against the format's range, and reading them checks the rest.
    const int64_t known_length = Sys_FileSlots[slot].compressed ? -1 : file_length;

    uint8_t header[PACK_HEADER_SIZE];
    bool bad = false;
    int32_t count = 0;
    if (Sys_ReadFile(slot, header, PACK_HEADER_SIZE) != PACK_HEADER_SIZE || memcmp(header, "PACK", 4) != 0) {
        COM_PackError(error, error_size, "%s is not a packfile", path);
        bad = true;
    } else {
        const int32_t dirofs = COM_ReadLong(header + 4);
        const int32_t dirlen = COM_ReadLong(header + 8);
        count = dirlen / PACK_DIR_ENTRY_SIZE;
        // This limit keeps the read below within com_pack_directory. A negative length gives a
        // count of zero or less, passes here and is caught by the next test.
        if (count > PACK_MAX_FILES) {
            COM_PackError(error, error_size, "%s has %i files", path, count);
            // The remainder test makes dirlen exactly count entries long. The sum is taken in 64
            // bits so that two large offsets cannot wrap below the file's length.
            bad = true;
        } else if (dirofs < 0 || dirlen < 0 || dirlen % PACK_DIR_ENTRY_SIZE != 0 ||
                   (known_length >= 0 && (int64_t)dirofs + dirlen > known_length)) {
            COM_PackError(error, error_size, "%s has a bad directory (offset %i, length %i)", path, dirofs, dirlen);
            bad = true;
        } else {
            Sys_SeekFile(slot, dirofs);
            // An empty directory skips the read, and its 0 bytes count as complete.
            const int32_t got = dirlen ? Sys_ReadFile(slot, com_pack_directory, dirlen) : 0;
            if (got != dirlen) {
                COM_PackError(error, error_size, "%s: short read of its directory (%i of %i bytes)", path, got, dirlen);
                bad = true;
            }
        }
    }

    for (int32_t i = 0; !bad && i < count; i++) {
        const uint8_t* entry = com_pack_directory + (size_t)i * PACK_DIR_ENTRY_SIZE;
        // A zero inside the name field is what lets the name be printed here and compared with
        // strcmp in COM_FindFile.
        if (!memchr(entry, 0, PACK_NAME_SIZE)) {
            COM_PackError(error, error_size, "%s: file %i has an unterminated name", path, i);
            bad = true;
            break;
        }
        const int32_t pos = COM_ReadLong(entry + PACK_NAME_SIZE);
        const int32_t len = COM_ReadLong(entry + PACK_NAME_SIZE + 4);
        // Added in 64 bits: position 2147483647 with length 1 gives 2147483648, which exceeds the
        // limit instead of turning negative. A member may end exactly at the limit.
        const int64_t end = (int64_t)pos + len;
        const int64_t limit = known_length >= 0 ? known_length : INT32_MAX;
        if (pos < 0 || len < 0 || end > limit) {
            COM_PackError(error, error_size, "%s: file %i (%s) lies outside the pack (position %i, length %i)", path, i,
                          reinterpret_cast<const char*>(entry), pos, len);
            bad = true;
        }
    }
    if (bad) {
        Sys_CloseFile(slot);
        return nullptr;
    }

    // The entries are copied out in host byte order because com_pack_directory is overwritten by
    // the next pack opened.
    packfile* files = static_cast<packfile*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(packfile), "packfile"));
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* entry = com_pack_directory + (size_t)i * PACK_DIR_ENTRY_SIZE;
        memcpy(files[i].name, entry, PACK_NAME_SIZE);  // terminated: checked above
        files[i].filepos = COM_ReadLong(entry + PACK_NAME_SIZE);
        files[i].filelen = COM_ReadLong(entry + PACK_NAME_SIZE + 4);
    }
    Pack* pack = static_cast<Pack*>(Hunk_Alloc(sizeof(Pack), "pack"));
    // The path is kept because COM_OpenMemberStream opens the pack again by name for callers that
    // want a FILE. Its length was checked on entry.
    memcpy(pack->filename, path, strlen(path) + 1);
    // The slot stays open and now belongs to the pack; COM_ClearSearchPaths or COM_ResetFilesystem
    // closes it.
    pack->slot = slot;
    pack->numfiles = count;
    pack->files = files;
    Sys_WriteConsoleText("Added packfile %s (%i files)\n", path, count);
    return pack;
}

// An absent pack returns null for the caller to judge, but one that exists and is malformed stops
// the program.
Pack* COM_LoadPackFile(const char* path) {
    char error[COM_PATH_SIZE + 128];
    Pack* pack = COM_OpenPackFile(path, error, sizeof error);
    if (!pack && error[0]) Sys_FatalError("%s", error);
    return pack;
}

// ============================================================================
// Search path
// ============================================================================

static SearchPath* COM_NewSearchPath() {
    // Callers fill in only their own fields. A directory entry leaves pack unset and look-ups
    // recognise it by that null, so this memory has to arrive zeroed.
    return static_cast<SearchPath*>(Hunk_Alloc(sizeof(SearchPath), "searchpath"));
}

static void COM_AddDirectoryEntry(const char* directory) {
    SearchPath* search = COM_NewSearchPath();
    snprintf(search->filename, sizeof search->filename, "%s", directory);
    search->next = COM_SearchPaths;
    COM_SearchPaths = search;
}

static void COM_AddPackEntry(Pack* pack) {
    SearchPath* search = COM_NewSearchPath();
    search->pack = pack;
    search->next = COM_SearchPaths;
    COM_SearchPaths = search;
}

// Returns 1 when at least one pack came from a .gz file, which tells COM_InitFilesystem to try no
// further bases. The directory goes in before its packs, so with pak0 and pak1 the search order is
// pak1, pak0, then loose files.
int COM_AddGameDirectory(const char* directory) {
    if (strlen(directory) >= (size_t)COM_PATH_SIZE) {
        Sys_WriteConsoleText("COM_AddGameDirectory: path too long: %s\n", directory);
        return 0;
    }
    if (!COM_PakFound) snprintf(COM_GameDir, sizeof COM_GameDir, "%s", directory);
    COM_AddDirectoryEntry(directory);

    int compressed = 0;
    for (int i = 0; i < PACK_MAX_NUMBER; i++) {
        char path[COM_PATH_SIZE];
        if (!COM_FormatPath(path, sizeof path, "%s/pak%i.pak", directory, i)) break;
        Pack* pack = COM_LoadPackFile(path);
        if (!pack) {
            if (!COM_FormatPath(path, sizeof path, "%s/pak%i.pak.gz", directory, i)) break;
            pack = COM_LoadPackFile(path);
            // The first number with neither form ends the scan: with pak0 and pak2 present, pak2
            // is not loaded. For each number the plain pack is tried before the compressed one.
            if (!pack) break;
            compressed = 1;
        }
        COM_AddPackEntry(pack);
        COM_PakFound = 1;
    }
    return compressed;
}

// Drops every entry, closing the packs' slots: nothing can reach them again.
static void COM_ClearSearchPaths() {
    // The Pack structures stay on the hunk, so the slot is set to -1 to keep a closed number,
    // which may be reused, from being taken for the pack's.
    for (SearchPath* s = COM_SearchPaths; s; s = s->next)
        if (s->pack && s->pack->slot > 0) {
            Sys_CloseFile(s->pack->slot);
            s->pack->slot = -1;
        }
    COM_SearchPaths = nullptr;
}

// Closes slots by number, from 1 up, instead of walking the search path, so it does not read
// entries in hunk memory.
void COM_ResetFilesystem() {
    for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
    COM_SearchPaths = nullptr;
    COM_GameDir[0] = COM_SaveDir[0] = COM_CacheDir[0] = 0;
    COM_PakFound = 0;
    COM_FileSize = -1;
    COM_ProgHack = 0;
    // These three are static to the file, so the core's snapshot cannot cover them and they are
    // cleared here.
    com_load_cache = nullptr;
    com_load_buffer = nullptr;
    com_load_buffer_size = 0;
}

// Signatures of the two library functions fetched by ordinal below. The compiler cannot check them
// against the library, so they must match it exactly.
typedef DevFindHandle (*FirstCardFn)(DevFindData* data);
typedef bool (*NextCardFn)(DevFindHandle handle, DevFindData* data);

// Adds "\\<card>/Torvi II" for each storage card while there is room.
static int COM_AddCardBases(char bases[COM_MAX_BASES][COM_PATH_SIZE], int count) {
    // Without the library, or without either function, count comes back unchanged and the base
    // directory stands alone.
    DevModule library = DevSys_LoadLibrary(u"Note_prj.dll");
    if (!library) return count;
    FirstCardFn first = reinterpret_cast<FirstCardFn>(DevSys_GetProcAddressOrdinal(library, 7));
    NextCardFn next = reinterpret_cast<NextCardFn>(DevSys_GetProcAddressOrdinal(library, 8));
    if (first && next) {
        DevFindData data;
        DevFindHandle search = first(&data);
        if (search != DEV_INVALID_FIND_HANDLE) {
            bool more = true;
            while (more && count < COM_MAX_BASES) {
                char card[COM_PATH_SIZE];
                DevSys_WideToMulti(data.file_name, card, COM_PATH_SIZE);
                // A name that does not fit is skipped, never cut into another folder's.
                if (COM_FormatPath(bases[count], COM_PATH_SIZE, "\\%s/Torvi II", card)) count++;
                // Refills data for the next round, and is skipped once the array is full. A card
                // whose name did not fit still advances the search.
                if (count < COM_MAX_BASES) more = next(search, &data);
            }
            DevFs_FindClose(search);
        }
    }
    DevSys_FreeLibrary(library);
    return count;
}

// The order of the steps sets precedence: data1 goes in first, -game lands ahead of it, and -path
// throws both away and starts a new list. COM_GameDir is not touched by -path, so writes still go
// where the earlier steps put it.
void COM_InitFilesystem(const HostParameters* parms) {
    static char bases[COM_MAX_BASES][COM_PATH_SIZE];
    int base_count = 0;

    const char* base = parms && parms->base_directory ? parms->base_directory : "";
    snprintf(bases[0], COM_PATH_SIZE, "%s", base);
    size_t n = strlen(bases[0]);
    // Later formats add their own slash, so one trailing separator is dropped: "/t2/" becomes
    // "/t2" and then "/t2/data1".
    if (n && COM_IsSeparator(bases[0][n - 1])) bases[0][n - 1] = 0;
    base_count = 1;
    base_count = COM_AddCardBases(bases, base_count);

    COM_CacheDir[0] = 0;
    int p = COM_CheckParm("-cachedir");
    // The option counts only when an argument follows it. With COM_Argc 3 and the option at 2, 2 <
    // 2 fails and the host's own cache directory is used.
    if (p && p < COM_Argc - 1) {
        const char* value = COM_Argv[p + 1];
        // A following option is not taken as the value; the cache directory then stays empty and
        // loose files are read in place.
        if (value[0] == '-') {
        } else if (!COM_HasNoParentReference(value) || strlen(value) >= (size_t)COM_PATH_SIZE) {
            Sys_WriteConsoleText("COM_InitFilesystem: bad cache directory %s\n", value);
        } else {
            snprintf(COM_CacheDir, sizeof COM_CacheDir, "%s", value);
        }
    } else if (parms && parms->cache_directory && parms->cache_directory[0]) {
        snprintf(COM_CacheDir, sizeof COM_CacheDir, "%s", parms->cache_directory);
    }

    // Every base that fits is added until one supplies a compressed pack, so later bases are
    // searched before earlier ones.
    for (int i = 0; i < base_count; i++) {
        char directory[COM_PATH_SIZE];
        if (!COM_FormatPath(directory, sizeof directory, "%s/data1", bases[i])) continue;
        if (COM_AddGameDirectory(directory)) break;
    }

    p = COM_CheckParm("-game");
    if (p && p < COM_Argc - 1) {
        const char* game = COM_Argv[p + 1];
        // The game's name is joined to every base: it must stay below them.
        if (!COM_IsSafeRelativePath(game)) {
            Sys_WriteConsoleText("COM_InitFilesystem: bad game directory %s\n", game);
        } else {
            for (int i = 0; i < base_count; i++) {
                char directory[COM_PATH_SIZE];
                if (!COM_JoinPath(directory, sizeof directory, bases[i], game)) continue;
                if (COM_AddGameDirectory(directory)) break;
            }
        }
    }

    // Each argument goes to the head of the list, so "-path a b" searches b before a. The list
    // ends at the first argument starting with + or -.
    p = COM_CheckParm("-path");
    if (p) {
        COM_ClearSearchPaths();
        for (int i = p + 1; i < COM_Argc; i++) {
            const char* arg = COM_Argv[i];
            if (!arg || arg[0] == '+' || arg[0] == '-') break;
            if (!COM_HasNoParentReference(arg) || strlen(arg) >= (size_t)COM_PATH_SIZE) {
                Sys_WriteConsoleText("COM_InitFilesystem: bad search path %s\n", arg);
                continue;
            }
            if (!strcmp(COM_FileExtension(arg), "pak")) {
                Pack* pack = COM_LoadPackFile(arg);
                // A pack named explicitly has to exist, unlike the numbered ones, where absence
                // just ends the scan.
                if (!pack) Sys_FatalError("Couldn't load packfile: %s", arg);
                COM_AddPackEntry(pack);
            } else {
                COM_AddDirectoryEntry(arg);
            }
        }
    }

    if (COM_CheckParm("-proghack")) COM_ProgHack = 1;

    // Used as a plain switch: it selects data1 under the first base. Otherwise saves go to
    // COM_GameDir, so this must run after the game directories are settled.
    if (COM_CheckParm("-savedir")) {
        if (!COM_FormatPath(COM_SaveDir, sizeof COM_SaveDir, "%s/data1", bases[0]))
            snprintf(COM_SaveDir, sizeof COM_SaveDir, "%s", COM_GameDir);
    } else {
        snprintf(COM_SaveDir, sizeof COM_SaveDir, "%s", COM_GameDir);
    }
}

void COM_Init(const HostParameters* parms) {
    // Byte order comes first because opening packs in COM_InitFilesystem decodes little-endian
    // fields.
    COM_InitByteOrder();
    Cvar_RegisterVariable(&com_gamedir_var);
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitFilesystem(parms);
}

// Prints entries in the order look-ups try them.
void COM_Path_f() {
    Con_Printf("Current search path:\n");
    for (SearchPath* s = COM_SearchPaths; s; s = s->next) {
        if (s->pack) Con_Printf("%s (%i files)\n", s->pack->filename, s->pack->numfiles);
        else Con_Printf("%s\n", s->filename);
    }
}

// ============================================================================
// Finding files
// ============================================================================

// A member of a compressed pack read as one C stream: the gzip stream below,
// positioned at the member and stopping at its end.
struct CompressedMember {
    gzFile stream;
    // Uncompressed bytes of the member not yet handed out.
    int64_t left;
};

// Follows the cookie stream's convention: 0 is end of file and -1 an error. Requests are cut to
// what is left, so with 10 bytes left a request for 4096 gives at most 10, and once those are read
// the next call returns 0 although the gzip stream goes on.
static ssize_t COM_MemberRead(void* cookie, char* buffer, size_t size) {
    CompressedMember* m = static_cast<CompressedMember*>(cookie);
    if ((int64_t)size > m->left) size = (size_t)m->left;
    if (!size) return 0;
    // gzread returns its count as an int, so one request is capped well below that type's maximum;
    // the C library simply asks again.
    int n = gzread(m->stream, buffer, (unsigned)(size > 0x40000000 ? 0x40000000 : size));
    if (n < 0) return -1;
    m->left -= n;
    return n;
}

static int COM_MemberClose(void* cookie) {
    CompressedMember* m = static_cast<CompressedMember*>(cookie);
    int rc = gzclose(m->stream) == Z_OK ? 0 : EOF;
    free(m);
    return rc;
}

// The stream has its own position, apart from the pack's shared slot. For a plain pack it is the
// whole file placed at the member, so the caller must stop after the returned length; a compressed
// member ends by itself.
static FILE* COM_OpenMemberStream(const Pack* pack, const packfile* file) {
    if (!Sys_FileSlots[pack->slot].compressed) {
        FILE* f = DevFs_FOpen(pack->filename, "rb");
        if (f && fseek(f, file->filepos, SEEK_SET) != 0) {
            fclose(f);
            f = nullptr;
        }
        return f;
    }
    gzFile gz = DevFs_GzOpen(pack->filename, "rb");
    if (!gz) return nullptr;
    // The offset counts uncompressed bytes, and zlib reaches it by decompressing forward, so
    // members late in a pack cost more to open.
    if (gzseek(gz, file->filepos, SEEK_SET) < 0) {
        gzclose(gz);
        return nullptr;
    }
    CompressedMember* m = static_cast<CompressedMember*>(malloc(sizeof(CompressedMember)));
    if (!m) {
        gzclose(gz);
        return nullptr;
    }
    m->stream = gz;
    m->left = file->filelen;
    // With no seek function the stream can only be read forward.
    cookie_io_functions_t io = {COM_MemberRead, nullptr, nullptr, COM_MemberClose};
    FILE* f = fopencookie(m, "rb", io);
    // The close function does not run when no stream was made, so both resources are released
    // here.
    if (!f) {
        gzclose(gz);
        free(m);
    }
    return f;
}

static void COM_FileNotFound(const char* name, int* handle, FILE** file) {
    Sys_WriteConsoleText("FindFile: can't find %s\n", name);
    if (handle) *handle = -1;
    else *file = nullptr;
    COM_FileSize = -1;
}

// Gives the cache copy's path for a loose file, making the copy when there is
// none yet; false to read the source itself.
static bool COM_CachedPath(const char* source, char* out, size_t out_size) {
    // A drive prefix is dropped before joining: with cache "/c", source "D:/x/a" becomes "/c/x/a".
    const char* rest = source;
    if (source[0] && source[1] == ':') rest = source + 2;
    if (!COM_FormatPath(out, out_size, "%s%s", COM_CacheDir, rest)) return false;
    // A missing file's stamp is -1, so an absent copy counts as older than its source. A source
    // newer than its copy is copied again; equal stamps keep the copy.
    if (Sys_FileStamp(out) < Sys_FileStamp(source)) {
        if (!COM_CopyFile(source, out)) return false;
    }
    return true;
}

// Exactly one of handle and file must be given. A handle may be a pack's shared slot placed at the
// member or a fresh slot for a loose file; COM_CloseFile tells them apart. Returns the length, or
// -1 when nothing was found.
int32_t COM_FindFile(const char* name, int* handle, FILE** file) {
    if (handle && file) Sys_FatalError("COM_FindFile: both handle and file set");
    if (!handle && !file) Sys_FatalError("COM_FindFile: neither handle or file set");

    // Every look-up stays below the entries of the search path.
    if (!COM_IsSafeRelativePath(name)) {
        Sys_WriteConsoleText("FindFile: refused %s\n", name ? name : "");
        COM_FileNotFound(name ? name : "", handle, file);
        return -1;
    }

    SearchPath* search = COM_SearchPaths;
    if (COM_ProgHack && search && !strcmp(name, "progs.dat")) search = search->next;

    for (; search; search = search->next) {
        if (search->pack) {
            Pack* pack = search->pack;
            if (pack->slot <= 0) continue;
            for (int32_t i = 0; i < pack->numfiles; i++) {
                packfile* member = &pack->files[i];
                // Names must match exactly, including case and the direction of slashes.
                if (strcmp(member->name, name) != 0) continue;
                Sys_WriteConsoleText("PackFile: %s : %s\n", pack->filename, name);
                if (handle) {
                    *handle = pack->slot;
                    Sys_SeekFile(pack->slot, member->filepos);
                } else {
                    *file = COM_OpenMemberStream(pack, member);
                    // A pack that cannot be reopened ends the look-up rather than letting a lower
                    // entry supply a different version of the file.
                    if (!*file) {
                        Sys_WriteConsoleText("FindFile: couldn't reopen %s\n", pack->filename);
                        COM_FileSize = -1;
                        return -1;
                    }
                }
                COM_FileSize = member->filelen;
                return member->filelen;
            }
            continue;
        }

        char path[COM_PATH_SIZE];
        if (!COM_JoinPath(path, sizeof path, search->filename, name)) continue;
        if (Sys_FileStamp(path) == -1) continue;
        if (COM_CacheDir[0]) {
            char cached[COM_PATH_SIZE];
            // The path changes only when a usable copy exists; otherwise the source is opened
            // directly.
            if (COM_CachedPath(path, cached, sizeof cached)) memcpy(path, cached, strlen(cached) + 1);
        }
        Sys_WriteConsoleText("FindFile: %s\n", path);
        int slot;
        const int32_t length = Sys_OpenReadFile(path, &slot);
        if (slot == -1) continue;
        COM_FileSize = length;
        if (handle) {
            *handle = slot;
        } else {
            // For a FILE caller the slot served only to learn the length, and it is released
            // before the file is opened again as a stream.
            Sys_CloseFile(slot);
            *file = DevFs_FOpen(path, "rb");
            if (!*file) continue;
        }
        return length;
    }

    COM_FileNotFound(name, handle, file);
    return -1;
}

int32_t COM_OpenFile(const char* name, int* handle) { return COM_FindFile(name, handle, nullptr); }

int32_t COM_FOpenFile(const char* name, FILE** file) { return COM_FindFile(name, nullptr, file); }

void COM_CloseFile(int handle) {
    if (handle <= 0) return;
    // A slot owned by a pack on the search path stays open, since later look-ups in that pack need
    // it.
    for (SearchPath* s = COM_SearchPaths; s; s = s->next)
        if (s->pack && s->pack->slot == handle) return;
    Sys_CloseFile(handle);
}

// ============================================================================
// Loading
// ============================================================================

uint8_t* COM_LoadFile(const char* path, int usehunk, int32_t* length) {
    // Returns null only when the file is not found; lack of memory or a short read is fatal, so
    // callers need no other check.
    int handle;
    const int32_t len = COM_OpenFile(path, &handle);
    if (length) *length = len;
    if (handle == -1) return nullptr;

    // A length read from a file plus the terminator, in 64 bits: it cannot wrap.
    const int64_t size = (int64_t)len + 1;
    uint8_t* buffer = nullptr;
    switch (usehunk) {
    case LOAD_ZONE:
        buffer = static_cast<uint8_t*>(Z_Malloc(size));
        break;
    case LOAD_HUNK:
        buffer = static_cast<uint8_t*>(Hunk_Alloc(size, path));
        break;
    case LOAD_TEMP:
        buffer = static_cast<uint8_t*>(Hunk_AllocTemporary(size));
        break;
    case LOAD_CACHE:
        if (!com_load_cache) Sys_FatalError("COM_LoadFile: no cache handle for %s", path);
        buffer = static_cast<uint8_t*>(Cache_Alloc(com_load_cache, size, path));
        break;
    case LOAD_BUFFER:
        // The size includes the terminator, so a 100-byte file needs a 101-byte buffer. A larger
        // file goes to temporary hunk memory.
        if (com_load_buffer && size <= com_load_buffer_size) buffer = com_load_buffer;
        else buffer = static_cast<uint8_t*>(Hunk_AllocTemporary(size));
        break;
    default:
        Sys_FatalError("COM_LoadFile: bad usehunk");
    }
    if (!buffer) Sys_FatalError("COM_LoadFile: not enough space for %s", path);

    // The extra byte ends the data with a zero, so text files can be parsed as C strings.
    buffer[len] = 0;
    Draw_ShowLoadingDisc();
    const int32_t got = len ? Sys_ReadFile(handle, buffer, len) : 0;
    COM_CloseFile(handle);
    Draw_HideLoadingDisc();
    // What a damaged or cut file would leave in the buffer is never handed on.
    if (got != len) Sys_FatalError("COM_LoadFile: couldn't read %s (%i of %i bytes)", path, got, len);
    return buffer;
}

uint8_t* COM_LoadHunkFile(const char* path) { return COM_LoadFile(path, LOAD_HUNK, nullptr); }

uint8_t* COM_LoadHunkFileSize(const char* path, int32_t* length) { return COM_LoadFile(path, LOAD_HUNK, length); }

uint8_t* COM_LoadTempFile(const char* path) { return COM_LoadFile(path, LOAD_TEMP, nullptr); }

// The data is reached through the handle, not a return value. When the file is not found,
// COM_LoadFile returns before allocating.
void COM_LoadCacheFile(const char* path, CacheHandle* handle) {
    com_load_cache = handle;
    COM_LoadFile(path, LOAD_CACHE, nullptr);
    com_load_cache = nullptr;
}

// Callers must use the returned pointer, which differs from buffer when the file did not fit and
// is null when it was not found.
uint8_t* COM_LoadIntoBuffer(const char* path, uint8_t* buffer, int32_t size) {
    com_load_buffer = buffer;
    com_load_buffer_size = size;
    uint8_t* data = COM_LoadFile(path, LOAD_BUFFER, nullptr);
    com_load_buffer = nullptr;
    com_load_buffer_size = 0;
    return data;
}

// ============================================================================
// Writing
// ============================================================================

bool COM_WriteFile(const char* name, const void* data, int32_t length) {
    // The target is under COM_GameDir, not COM_SaveDir, and the name must pass the same
    // relative-path rules as a look-up.
    char path[COM_PATH_SIZE];
    if (!COM_JoinPath(path, sizeof path, COM_GameDir, name)) {
        Sys_WriteConsoleText("COM_WriteFile: failed on %s\n", name ? name : "");
        return false;
    }
    int slot = Sys_OpenWriteFile(path);
    if (slot == -1) {
        Sys_WriteConsoleText("COM_WriteFile: failed on %s\n", path);
        return false;
    }
    Sys_WriteConsoleText("COM_WriteFile: %s\n", path);
    // A length of zero or less writes nothing and succeeds, leaving an empty file.
    const int32_t written = length > 0 ? Sys_WriteFile(slot, data, length) : 0;
    Sys_CloseFile(slot);
    if (written != (length > 0 ? length : 0)) {
        Sys_WriteConsoleText("COM_WriteFile: failed on %s\n", path);
        return false;
    }
    return true;
}

// Creates each parent in turn by ending the string at every separator: "a/b/c.txt" makes "a", then
// "a/b". The last component is left to the caller. Starting at index 1 avoids an empty name for a
// leading separator.
void COM_CreatePath(const char* path) {
    char prefix[COM_PATH_SIZE];
    size_t n = strlen(path);
    if (n >= sizeof prefix) return;
    memcpy(prefix, path, n + 1);
    for (size_t i = 1; i < n; i++) {
        if (!COM_IsSeparator(prefix[i])) continue;
        const char kept = prefix[i];
        prefix[i] = 0;
        Sys_MakeDirectory(prefix);
        prefix[i] = kept;
    }
}

bool COM_CopyFile(const char* from, const char* to) {
    int in;
    int32_t remaining = Sys_OpenReadFile(from, &in);
    if (in == -1) return false;
    // The target's directories may not exist yet: a cache copy repeats the source's whole path
    // below the cache directory.
    COM_CreatePath(to);
    int out = Sys_OpenWriteFile(to);
    if (out == -1) {
        Sys_CloseFile(in);
        return false;
    }
    bool ok = true;
    uint8_t piece[COM_COPY_PIECE];
    while (remaining > 0) {
        // Full pieces are copied until less than one remains, and the last read takes just that
        // remainder. A short read or write ends the copy with false.
        const int32_t count = remaining < COM_COPY_PIECE ? remaining : COM_COPY_PIECE;
        if (Sys_ReadFile(in, piece, count) != count || Sys_WriteFile(out, piece, count) != count) {
            ok = false;
            break;
        }
        remaining -= count;
    }
    Sys_CloseFile(in);
    Sys_CloseFile(out);
    return ok;
}
