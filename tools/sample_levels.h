// The levels the menus start by name: the first level of a new mission and
// every level of the multiplayer game options' episodes. Each is a small
// walled court of its own shape (pillars, steps, a ramp, lamps), named after
// its description, with a glowing gate that leads to the next level of its
// episode (the last one back to the first).
#pragma once

#include <string>
#include <vector>

#include "tools/box_compiler.h"
#include "tools/pak_writer.h"

// The court of the `index`th level named `map`, leading to `next`.
BoxLevel SampleLevels_Court(int index, const std::string& description, const std::string& next);

// "maps/<name>.bsp" for every level the menus name; empty with the reason in
// `error` when one does not compile.
std::vector<PakMember> SampleLevels_Members(std::string* error);
