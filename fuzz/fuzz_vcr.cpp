// Fuzz target: the "-playback" recording header.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/host.h"
#include "core/sys.h"
#include "platform/dev_test.h"

// Writes the input to brill.vcr in a temporary folder made once per process, opens it through the
// engine's file layer and runs Host_ReadVcrHeader on it. After a zero result, argv entries 0
// through argc must be non-null or the process aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string root;
    if (root.empty()) {
        char templ[] = "/tmp/torvi-fuzz-vcr-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
    }
    FILE* f = fopen((root + "/brill.vcr").c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    int slot;
    if (Sys_OpenReadFile("brill.vcr", &slot) < 0) return 0;
    int argc = 0;
    const char** argv = nullptr;
    if (!Host_ReadVcrHeader(slot, "", &argc, &argv)) {
        for (int i = 0; i <= argc; i++)
            if (!argv[i]) abort();
    }
    Sys_CloseFile(slot);
    return 0;
}
