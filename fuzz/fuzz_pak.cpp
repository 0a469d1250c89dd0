// Pack directories: arbitrary bytes as a pak file, read once as a plain pak and
// once through the gzip stream (which passes bytes that are not gzip through
// unchanged, and inflates those that are). A refused pack must give its slot
// back; an accepted one must describe only bytes inside the file, and every
// member is then found and read through the search path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"

namespace {

constexpr int32_t kMemory = 4 << 20;
constexpr int32_t kReadLimit = 1 << 16;

bool ready;
int32_t low_mark;
char root_folder[64];
uint8_t read_buffer[kReadLimit];

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void RemoveFiles() {
    std::string root = root_folder;
    unlink((root + "/fuzz.pak").c_str());
    unlink((root + "/fuzz.pak.gz").c_str());
    rmdir(root.c_str());
}

void Setup() {
    snprintf(root_folder, sizeof root_folder, "/tmp/torvi-fuzz-pak-XXXXXX");
    if (!mkdtemp(root_folder)) abort();
    atexit(RemoveFiles);
    DevTest_Reset(root_folder);
    static const char* argv[] = {""};
    COM_InitArgv(1, argv);
    COM_InitByteOrder();
    void* block = malloc(kMemory);
    Memory_Init(block, kMemory);
    low_mark = Hunk_CurrentLowMark();
    ready = true;
}

int OpenSlots() {
    int n = 0;
    for (int i = 0; i < MAX_FILE_SLOTS; i++)
        if (Sys_FileSlots[i].stream) n++;
    return n;
}

void ReadPack(const char* path, const uint8_t* data, size_t size, bool compressed) {
    FILE* f = DevFs_FOpen(path, "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    const int slots = OpenSlots();
    char error[1024];
    Pack* pack = COM_OpenPackFile(path, error, sizeof error);
    if (!pack) {
        Check(error[0] != 0);
        Check(OpenSlots() == slots);
        return;
    }
    Check(pack->numfiles >= 0 && pack->numfiles <= PACK_MAX_FILES);
    for (int32_t i = 0; i < pack->numfiles; i++) {
        const packfile& m = pack->files[i];
        Check(memchr(m.name, 0, sizeof m.name) != nullptr);
        Check(m.filepos >= 0 && m.filelen >= 0);
        const int64_t end = (int64_t)m.filepos + m.filelen;
        Check(end <= (compressed ? INT32_MAX : (int64_t)size));
    }

    // Every member through the search path, by handle and by stream.
    SearchPath entry{};
    entry.pack = pack;
    COM_SearchPaths = &entry;
    int64_t budget = 1 << 20;
    for (int32_t i = 0; i < pack->numfiles && budget > 0; i++) {
        const packfile& m = pack->files[i];
        int handle = 0;
        const int32_t length = COM_OpenFile(m.name, &handle);
        if (length < 0) {
            Check(handle == -1);
            continue;
        }
        Check(handle == pack->slot);
        const int32_t want = length < kReadLimit ? length : kReadLimit;
        const int32_t got = Sys_ReadFile(handle, read_buffer, want);
        Check(got >= 0 && got <= want);
        if (!compressed) Check(got == want);
        COM_CloseFile(handle);
        budget -= want + 1;

        FILE* stream = nullptr;
        if (COM_FOpenFile(m.name, &stream) >= 0) {
            Check(stream != nullptr);
            const size_t n = fread(read_buffer, 1, (size_t)want, stream);
            if (!compressed) Check(n == (size_t)want);
            fclose(stream);
        }
    }
    COM_SearchPaths = nullptr;
    Check(OpenSlots() == slots + 1);
    Sys_CloseFile(pack->slot);
    Hunk_FreeToLowMark(low_mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    if (!ready) Setup();
    ReadPack("/fuzz.pak", data, size, false);
    ReadPack("/fuzz.pak.gz", data, size, true);
    return 0;
}
