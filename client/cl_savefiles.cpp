// The working level-state files on the client's side: deleting a
// directory's "*.gip" files and copying a save slot's files between the
// working directory and the slot, through the device's find and file calls.
//
// A found name is taken whole: cutting it (the device's entries were once
// read as 14 characters) would name another file, and a copy or delete of a
// level with a long map name would fail every time.
#include <cstdio>

#include "client/client.h"
#include "core/files.h"
#include "platform/dev_fs.h"
#include "platform/dev_sys.h"

// "directory + found name" in the device's characters; false when it does not fit.
static bool CL_JoinFound(const char* directory, const DevFindData* found, DevWChar* out) {
    char name[COM_PATH_SIZE];
    char path[COM_PATH_SIZE];
    DevSys_WideToMulti(found->file_name, name, sizeof name);
    const int n = snprintf(path, sizeof path, "%s%s", directory, name);
    if (n < 0 || n >= (int)sizeof path) return false;
    DevSys_MultiToWide(path, out, COM_PATH_SIZE);
    return true;
}

void CL_DeleteSaveFiles(const char* directory) {
    // Before the game directory is known there are no working files to
    // clear, and "/" would be the device's root.
    if (!directory && !COM_GameDir[0]) return;
    char dir[COM_PATH_SIZE];
    char pattern[COM_PATH_SIZE];
    const int d = directory ? snprintf(dir, sizeof dir, "%s", directory)
                            : snprintf(dir, sizeof dir, "%s/", COM_GameDir);
    if (d < 0 || d >= (int)sizeof dir) return;
    const int p = snprintf(pattern, sizeof pattern, "%s*.gip", dir);
    if (p < 0 || p >= (int)sizeof pattern) return;

    DevWChar wide_pattern[COM_PATH_SIZE];
    DevSys_MultiToWide(pattern, wide_pattern, COM_PATH_SIZE);
    DevFindData found;
    DevFindHandle search = DevFs_FindFirstFile(wide_pattern, &found);
    if (search == DEV_INVALID_FIND_HANDLE) return;
    do {
        if (found.attributes & DEV_FILE_ATTRIBUTE_DIRECTORY) continue;
        DevWChar path[COM_PATH_SIZE];
        if (CL_JoinFound(dir, &found, path)) DevFs_DeleteFile(path);
    } while (DevFs_FindNextFile(search, &found));
    DevFs_FindClose(search);
}

int CL_CopySaveFiles(const char* source, const char* pattern, const char* destination) {
    DevWChar wide_pattern[COM_PATH_SIZE];
    DevSys_MultiToWide(pattern, wide_pattern, COM_PATH_SIZE);
    DevFindData found;
    DevFindHandle search = DevFs_FindFirstFile(wide_pattern, &found);
    if (search == DEV_INVALID_FIND_HANDLE) return 0;
    int result = 0;
    do {
        if (found.attributes & DEV_FILE_ATTRIBUTE_DIRECTORY) continue;
        DevWChar from[COM_PATH_SIZE];
        DevWChar to[COM_PATH_SIZE];
        if (!CL_JoinFound(source, &found, from) || !CL_JoinFound(destination, &found, to) ||
            !DevFs_CopyFile(from, to, false))
            result = 1;
    } while (DevFs_FindNextFile(search, &found));
    DevFs_FindClose(search);
    return result;
}
