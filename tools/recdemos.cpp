// recdemos: records the sample demos into a device root that holds the
// sample data (written by mkdata), running the given torvi headless.
//   recdemos TORVI ROOT
#include <cstdio>
#include <string>

#include "tools/sample_demos.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: recdemos TORVI ROOT\n");
        return 2;
    }
    std::string error;
    if (!SampleDemos_Record(argv[1], argv[2], &error)) {
        fprintf(stderr, "recdemos: %s\n", error.c_str());
        return 1;
    }
    for (const SampleDemo& demo : SAMPLE_DEMOS) printf("recdemos: wrote %s/Torvi II/data1/%s.dem\n", argv[2], demo.name);
    return 0;
}
