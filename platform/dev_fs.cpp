// Device layer: device paths below the root, streams, find, delete, copy,
// directories and storage cards.
#include "platform/dev_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dev_internal.h"

// Maps device paths onto a folder of the host and carries out the file calls there. A path is
// split by Components, which resolves "." and "..", and joined below the root. When something that
// should already exist is not found as spelled, CaseInsensitive searches for it folder by folder.
// Searches read a whole folder at the start and hand out the stored entries one by one. The root
// is chosen on first use and is shared by all calls, as is the list of open searches.
static std::string root;

// The first use picks TORVI_ROOT, then the current folder, then "."; the choice holds until
// DevFs_SetRoot. Trailing slashes are dropped because Join adds its own, but a root of "/" stays.
static void EnsureRoot() {
    if (!root.empty()) return;
    const char* env = getenv("TORVI_ROOT");
    if (env && *env) {
        root = env;
    } else {
        char cwd[4096];
        root = getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
}

// The pointer is into the root string itself, so it does not outlive a later DevFs_SetRoot.
const char* DevFs_Root() {
    EnsureRoot();
    return root.c_str();
}

void DevFs_SetRoot(const char* host_folder) {
    // Null or an empty text leaves the root empty, which makes the next use choose it afresh from
    // the environment.
    root = host_folder ? host_folder : "";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
}

void Dev_ResetFs() {}

// Splits a device path into its components; false when ".." would climb
// above the root.
static bool Components(const char* device_path, std::vector<std::string>* out) {
    std::string part;
    auto flush = [&]() -> bool {
        // Empty and "." parts add nothing, so leading, doubled and trailing separators vanish:
        // "/game//./maps/../cfg" gives "game" and "cfg".
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // Nothing left to step back from means the path would leave the root, so the whole
            // path is refused.
            if (out->empty()) return false;
            out->pop_back();
        } else {
            out->push_back(part);
        }
        part.clear();
        return true;
    };
    for (const char* p = device_path; *p; p++) {
        if (*p == '/' || *p == '\\') {
            if (!flush()) return false;
        } else {
            part += *p;
        }
    }
    // The last component has no separator after it and is still waiting in part.
    return flush();
}

// With a count of 0 the result is the root itself.
static std::string Join(const std::vector<std::string>& parts, size_t count) {
    std::string path = DevFs_Root();
    for (size_t i = 0; i < count; i++) {
        path += '/';
        path += parts[i];
    }
    return path;
}

// Works on the text alone: neither existence nor case is checked. On failure the buffer holds an
// empty string, provided it has any room.
bool DevFs_HostPath(const char* device_path, char* host_path, size_t host_size) {
    if (host_size) host_path[0] = 0;
    std::vector<std::string> parts;
    if (!device_path || !Components(device_path, &parts)) return false;
    std::string path = Join(parts, parts.size());
    // The extra 1 is the terminator; a path that does not fit is refused, not cut.
    if (path.size() + 1 > host_size) return false;
    memcpy(host_path, path.c_str(), path.size() + 1);
    return true;
}

static bool Exists(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return stat(path.c_str(), &st) == 0;
}

// The device's file system ignores case: find each component that does not
// match exactly by a case-insensitive look at its folder.
static bool CaseInsensitive(const char* device_path, std::string* found) {
    // The output is written only on success; callers count on that to keep the plain path they put
    // there before.
    std::vector<std::string> parts;
    if (!Components(device_path, &parts)) return false;
    std::string path = DevFs_Root();
    for (const std::string& part : parts) {
        std::string exact = path + "/" + part;
        // An exact spelling wins, so the folder is read only when there is none.
        if (Exists(exact)) {
            path = exact;
            continue;
        }
        DIR* d = opendir(path.c_str());
        if (!d) return false;
        bool matched = false;
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, part.c_str()) == 0) {
                path += "/";
                // Takes the name as the host spells it, so the next component is looked up in the
                // real folder.
                path += e->d_name;
                matched = true;
                break;
            }
        }
        closedir(d);
        if (!matched) return false;
    }
    *found = path;
    return true;
}

static bool ReadOnlyMode(const char* mode) {
    // "r" and "rb" qualify; "r+" does not, since it can write.
    return mode && mode[0] == 'r' && !strchr(mode, '+');
}

static bool ResolveForOpen(const char* device_path, const char* mode, std::string* out) {
    char host[4096];
    if (!DevFs_HostPath(device_path, host, sizeof host)) return false;
    *out = host;
    // Only read-only opens try other spellings; one that writes uses the name as given. If the
    // search finds nothing, the exact path stays and the open fails in the usual way.
    if (ReadOnlyMode(mode) && !Exists(*out)) CaseInsensitive(device_path, out);
    return true;
}

FILE* DevFs_FOpen(const char* device_path, const char* mode) {
    std::string path;
    if (!ResolveForOpen(device_path, mode, &path)) return nullptr;
    struct stat st;
    // The host lets a folder be opened for reading and fails only on the first read, so folders
    // are refused up front.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    return fopen(path.c_str(), mode);
}

gzFile DevFs_GzOpen(const char* device_path, const char* mode) {
    std::string path;
    if (!ResolveForOpen(device_path, mode, &path)) return nullptr;
    struct stat st;
    // A missing file is an error only for reading; in the other modes gzopen may create it.
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        if (ReadOnlyMode(mode)) return nullptr;
    }
    return gzopen(path.c_str(), mode);
}

static std::string Narrow(const DevWChar* text) {
    char buf[4096];
    DevSys_WideToMulti(text, buf, sizeof buf);
    return buf;
}

static void Widen(const std::string& text, DevWChar* out, int count) {
    DevSys_MultiToWide(text.c_str(), out, count);
}

// One running search: the entries gathered at its start and the index of the next one to hand out.
struct FindState {
    uint32_t magic;
    std::vector<DevFindData> entries;
    size_t next;
};
// Marks a live search; Find turns down a handle whose state does not carry it.
static constexpr uint32_t FIND_MAGIC = 0x46494E44;
// Searches the caller never closes (the storage-card enumeration has no
// close) stay reachable here.
static std::vector<FindState*>& open_finds = *new std::vector<FindState*>;

static FindState* NewFind() {
    FindState* f = new FindState{FIND_MAGIC, {}, 0};
    open_finds.push_back(f);
    return f;
}

static void DeleteFind(FindState* f) {
    f->magic = 0;
    open_finds.erase(std::remove(open_finds.begin(), open_finds.end(), f), open_finds.end());
    delete f;
}

static FindState* Find(DevFindHandle h) {
    // The cast alone reads nothing; null and the invalid handle are ruled out before magic is
    // looked at.
    FindState* f = static_cast<FindState*>(h);
    return (h && h != DEV_INVALID_FIND_HANDLE && f->magic == FIND_MAGIC) ? f : nullptr;
}

static DevFindData EntryFor(const std::string& folder, const char* name) {
    DevFindData d{};
    struct stat st;
    std::string full = folder + "/" + name;
    // If the entry cannot be examined, for instance because it was deleted meanwhile, it is still
    // listed by name, with attributes and size 0.
    if (stat(full.c_str(), &st) == 0) {
        d.attributes = S_ISDIR(st.st_mode) ? DEV_FILE_ATTRIBUTE_DIRECTORY : DEV_FILE_ATTRIBUTE_NORMAL;
        d.size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
    }
    Widen(name, d.file_name, 260);
    return d;
}

static DevFindHandle StartFind(FindState* f, DevFindData* data) {
    // An empty search is freed here, so the caller gets the invalid handle and has nothing to
    // close.
    if (f->entries.empty()) {
        DeleteFind(f);
        return DEV_INVALID_FIND_HANDLE;
    }
    *data = f->entries[0];
    // Entry 0 goes out with this call, so the next call begins at 1.
    f->next = 1;
    return f;
}

DevFindHandle DevFs_FindFirstFile(const DevWChar* pattern, DevFindData* data) {
    std::string text = Narrow(pattern);
    std::replace(text.begin(), text.end(), '\\', '/');
    size_t slash = text.rfind('/');
    std::string folder_part = slash == std::string::npos ? "" : text.substr(0, slash);
    std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string folder;
    if (!CaseInsensitive(folder_part.c_str(), &folder)) return DEV_INVALID_FIND_HANDLE;
    DIR* d = opendir(folder.c_str());
    if (!d) return DEV_INVALID_FIND_HANDLE;
    // Created only once the folder is open, so the early returns above leave no search behind.
    FindState* f = NewFind();
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) == 0) names.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives no particular order; sorting makes the results repeatable, in byte order, with
    // capitals ahead of small letters.
    std::sort(names.begin(), names.end());
    for (auto& n : names) f->entries.push_back(EntryFor(folder, n.c_str()));
    return StartFind(f, data);
}

bool DevFs_FindNextFile(DevFindHandle handle, DevFindData* data) {
    FindState* f = Find(handle);
    // At the end the data is left as it was, and the search stays open until DevFs_FindClose.
    if (!f || f->next >= f->entries.size()) return false;
    *data = f->entries[f->next++];
    return true;
}

bool DevFs_FindClose(DevFindHandle handle) {
    FindState* f = Find(handle);
    if (!f) return false;
    DeleteFind(f);
    return true;
}

// for_reading is set for whatever must already exist, such as a file to delete or the source of a
// rename, not just for files to be read.
static bool HostOf(const DevWChar* path, bool for_reading, std::string* out) {
    std::string device = Narrow(path);
    char host[4096];
    if (!DevFs_HostPath(device.c_str(), host, sizeof host)) return false;
    *out = host;
    if (for_reading && !Exists(*out)) CaseInsensitive(device.c_str(), out);
    return true;
}

bool DevFs_DeleteFile(const DevWChar* path) {
    std::string host;
    if (!HostOf(path, true, &host)) return false;
    struct stat st;
    // Folders are refused here; DevFs_RemoveDirectory takes those.
    if (stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(host.c_str()) == 0;
}

bool DevFs_CopyFile(const DevWChar* from, const DevWChar* to, bool fail_if_exists) {
    std::string src, dst;
    if (!HostOf(from, true, &src) || !HostOf(to, false, &dst)) return false;
    // Must come before the destination is opened, since "wb" empties an existing file at once.
    if (fail_if_exists && Exists(dst)) return false;
    // The source is opened first, so a missing one leaves the destination untouched.
    FILE* in = fopen(src.c_str(), "rb");
    if (!in) return false;
    FILE* out = fopen(dst.c_str(), "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char buf[8192];
    bool ok = true;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        if (fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    fclose(in);
    // Closing writes out the last buffered bytes, so a full disk may show only here.
    if (fclose(out) != 0) ok = false;
    return ok;
}

bool DevFs_CreateDirectory(const DevWChar* path) {
    std::string host;
    if (!HostOf(path, false, &host)) return false;
    // Makes the last component only: the parent must exist, and a name already taken gives false.
    return mkdir(host.c_str(), 0777) == 0;
}

bool DevFs_RemoveDirectory(const DevWChar* path) {
    std::string host;
    if (!HostOf(path, true, &host)) return false;
    // Succeeds only on an empty folder; RemoveTree is the one that deletes contents.
    return rmdir(host.c_str()) == 0;
}

// Deletes a folder and everything in it; symbolic links are removed, never followed.
static bool RemoveTree(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, so a link to a folder takes the unlink branch instead of being
    // entered.
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    bool ok = true;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            // The recursive call stands before "&& ok" so that one failure does not stop the rest
            // from being deleted.
            ok = RemoveTree(path + "/" + e->d_name) && ok;
        }
        closedir(d);
    }
    return rmdir(path.c_str()) == 0 && ok;
}

bool DevFs_Rename(const DevWChar* from, const DevWChar* to) {
    std::string src, dst;
    if (!HostOf(from, true, &src) || !HostOf(to, false, &dst)) return false;
    struct stat from_st, to_st;
    if (lstat(src.c_str(), &from_st) != 0) return false;
    const bool replacing = lstat(dst.c_str(), &to_st) == 0;
    // With nothing at the target, or something other than a folder, a plain rename is enough and
    // replaces it in one step.
    if (!replacing || !S_ISDIR(to_st.st_mode)) return rename(src.c_str(), dst.c_str()) == 0;
    // A file may not take the place of a folder.
    if (!S_ISDIR(from_st.st_mode)) return false;
    // rename() takes only an empty folder's place: swap the two folders in
    // one step instead, then delete the old one where the new one was.
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_EXCHANGE) == 0) {
        // After the swap the source name holds the old folder, so that is the one to delete. The
        // rename has already happened by then, so leftovers do not make it fail.
        RemoveTree(src);
        return true;
    }
    // These two errors mean that swapping is not supported; with any other, nothing has moved and
    // the rename fails.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot swap: move the old folder aside first,
    // which leaves a moment with neither in place.
    std::string aside = dst + ".replaced-XXXXXX";
    // Fills in the X's to make a new empty folder next to the target. Being on the same file
    // system and empty, it can be replaced by the rename below.
    if (!mkdtemp(aside.data())) return false;
    if (rename(dst.c_str(), aside.c_str()) != 0) {
        rmdir(aside.c_str());
        return false;
    }
    if (rename(src.c_str(), dst.c_str()) != 0) {
        // Puts the old folder back when the new one could not be moved in.
        rename(aside.c_str(), dst.c_str());
        return false;
    }
    RemoveTree(aside);
    return true;
}

// Storage cards: "Storage Card", "Storage Card2", ... in that order.
static bool CardOrder(const std::string& a, const std::string& b) {
    // 12 is the length of "Storage Card"; a name without a number counts as 1. Comparing numbers
    // puts "Storage Card2" before "Storage Card10", which a text sort would reverse.
    auto number = [](const std::string& s) { return s.size() > 12 ? atoi(s.c_str() + 12) : 1; };
    return number(a) < number(b);
}

DevFindHandle DevFs_FindFirstFlashCard(DevFindData* data) {
    DIR* d = opendir(DevFs_Root());
    if (!d) return DEV_INVALID_FIND_HANDLE;
    std::vector<std::string> cards;
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, "Storage Card", 12) != 0) continue;
        const char* rest = e->d_name + 12;
        // Only digits worth 2 or more may follow the prefix, so "Storage Card1" and "Storage Card
        // 2" are passed over.
        bool numbered = *rest && strspn(rest, "0123456789") == strlen(rest) && atoi(rest) >= 2;
        if (*rest && !numbered) continue;
        std::string full = std::string(DevFs_Root()) + "/" + e->d_name;
        struct stat st;
        // A plain file with a card's name is not a card.
        if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) cards.push_back(e->d_name);
    }
    closedir(d);
    std::sort(cards.begin(), cards.end(), CardOrder);
    FindState* f = NewFind();
    for (auto& c : cards) f->entries.push_back(EntryFor(DevFs_Root(), c.c_str()));
    return StartFind(f, data);
}

// Card searches use the same state as file searches, so DevFs_FindClose accepts their handles too.
bool DevFs_FindNextFlashCard(DevFindHandle handle, DevFindData* data) { return DevFs_FindNextFile(handle, data); }
