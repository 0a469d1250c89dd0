// mkdata: writes the sample game's data directory below a device root.
//   mkdata [--gzip] ROOT
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sample_data.h"

int main(int argc, char** argv) {
    bool gzip = false;
    const char* root = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--gzip")) gzip = true;
        else if (!root) root = argv[i];
    }
    if (!root) {
        fprintf(stderr, "usage: mkdata [--gzip] ROOT\n");
        return 2;
    }
    std::string error;
    if (!SampleData_Write(root, gzip, &error)) {
        fprintf(stderr, "mkdata: %s\n", error.c_str());
        return 1;
    }
    printf("mkdata: wrote %s/Torvi II/data1/pak0.pak%s\n", root, gzip ? ".gz" : "");
    return 0;
}
