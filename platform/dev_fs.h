// Device layer: files. Device paths ("/Torvi II/data1/pak0.pak", bare names
// such as "brill.vcr") map below the device root, the host folder TORVI_ROOT
// (default: the current directory). Backslash and '/' are one separator, and
// no path can leave the root. Storage cards are the root's subfolders
// "Storage Card", "Storage Card2" ...
#pragma once

#include <cstdio>
#include <zlib.h>

#include "platform/dev_sys.h"

// The host folder that is the device root (no trailing separator).
const char* DevFs_Root();
void DevFs_SetRoot(const char* host_folder);

// Maps a device path to a host path below the root. False (and an empty
// output) when the path would leave the root or does not fit.
bool DevFs_HostPath(const char* device_path, char* host_path, size_t host_size);

// C run-time streams on device paths. Opening for reading falls back to a
// case-insensitive match of each component, as the device's file system does.
FILE* DevFs_FOpen(const char* device_path, const char* mode);
// zlib gzip streams on device paths.
gzFile DevFs_GzOpen(const char* device_path, const char* mode);

// Wide-character file operations of the device.
enum : uint32_t { DEV_FILE_ATTRIBUTE_DIRECTORY = 0x10, DEV_FILE_ATTRIBUTE_NORMAL = 0x80,
                  DEV_FILE_ATTRIBUTE_TEMPORARY = 0x100 };
struct DevFindData {
    uint32_t attributes;
    uint64_t size;
    DevWChar file_name[260];
};
typedef void* DevFindHandle;
#define DEV_INVALID_FIND_HANDLE ((DevFindHandle)(intptr_t)-1)
// Pattern: a device path whose last component may hold '*' and '?'.
DevFindHandle DevFs_FindFirstFile(const DevWChar* pattern, DevFindData* data);
bool DevFs_FindNextFile(DevFindHandle handle, DevFindData* data);
bool DevFs_FindClose(DevFindHandle handle);
bool DevFs_DeleteFile(const DevWChar* path);
bool DevFs_CopyFile(const DevWChar* from, const DevWChar* to, bool fail_if_exists);
bool DevFs_CreateDirectory(const DevWChar* path);
// Removes a folder that is empty.
bool DevFs_RemoveDirectory(const DevWChar* path);
// Gives a file or folder a new path. A destination that exists is replaced
// in one step, a file by a file or a folder by a folder with everything in
// it: whoever looks finds the old one or the new one, never neither. The
// replaced folder is deleted afterwards. False when nothing moved.
bool DevFs_Rename(const DevWChar* from, const DevWChar* to);

// Storage cards ("Note_prj.dll" ordinals 7 and 8): the first card gives a
// search handle or DEV_INVALID_FIND_HANDLE, the next ones true while there is one.
// The card's folder name is in file_name.
DevFindHandle DevFs_FindFirstFlashCard(DevFindData* data);
bool DevFs_FindNextFlashCard(DevFindHandle handle, DevFindData* data);
