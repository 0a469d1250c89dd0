// mkdata: writes the sample game's data directory below a device root.
//   mkdata [--gzip] ROOT
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sample_data.h"

// Parses the command line and has SampleData_Write do the work. Options may stand before or after
// ROOT, and exactly one ROOT is needed. The exit code is 0 on success, 1 when writing fails and 2
// whenever the usage text is shown, --help included.
static int Usage(FILE* to, int code) {
    fprintf(to, "usage: mkdata [--gzip] ROOT\n"
                "  writes the sample game below ROOT (\"ROOT/Torvi II/data1/pak0.pak\")\n"
                "  --gzip  writes the pack gzip-compressed (pak0.pak.gz)\n");
    return code;
}

int main(int argc, char** argv) {
    bool gzip = false;
    const char* root = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!strcmp(a, "--gzip")) {
            gzip = true;
        } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            return Usage(stdout, 2);
        } else if (a[0] == '-') {
            // A mistyped switch must not become a folder of that name.
            fprintf(stderr, "mkdata: unknown option %s\n", a);
            return Usage(stderr, 2);
        } else if (root) {
            fprintf(stderr, "mkdata: one ROOT only (%s and %s)\n", root, a);
            return Usage(stderr, 2);
        } else {
            root = a;
        }
    }
    if (!root) return Usage(stderr, 2);
    std::string error;
    // SampleData_Write reports failure by returning false, with the reason in error; that text
    // goes to stderr so stdout carries nothing but the success line.
    if (!SampleData_Write(root, gzip, &error)) {
        fprintf(stderr, "mkdata: %s\n", error.c_str());
        return 1;
    }
    printf("mkdata: wrote %s/Torvi II/data1/pak0.pak%s\n", root, gzip ? ".gz" : "");
    return 0;
}
