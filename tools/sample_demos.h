// The sample game's demos, recorded by running torvi headless on the virtual
// clock with a scripted walk: "t9" (the intro: through the Gate Hall) and
// "tour" (round the Lower Court), the demo loop's second demo.
#pragma once

#include <string>

struct SampleDemo {
    const char* name;    // "<name>.dem" in the game directory
    const char* map;     // the level it walks through
    const char* script;  // the walk, as TORVI_SCRIPT events
};
extern const SampleDemo SAMPLE_DEMOS[2];

// Records every sample demo into "Torvi II/data1" below the host folder
// `root`, which holds the sample data, by running the executable `torvi`.
// A "config.cfg" there is left as it was. False with the reason in `error`.
bool SampleDemos_Record(const std::string& torvi, const std::string& root, std::string* error);
