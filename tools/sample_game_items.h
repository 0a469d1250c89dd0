// The sample game's items part beyond its program: the texts its program
// shows by number and the puzzle pieces it knows, which the sample data
// writes as strings.txt, infolist.txt and puzzles.txt.
#pragma once

#include <string>
#include <vector>

#include "tools/pak_writer.h"

// A puzzle piece: the id the level and the program use (also its model
// "models/puzzle/<id>.mdl" and picture "gfx/puzzle/<id>.lmp") and its name.
struct SamplePuzzlePiece {
    const char* id;
    const char* name;
};
inline constexpr SamplePuzzlePiece SAMPLE_PUZZLE_PIECES[] = {
    {"gem1", "Storm Gem"},
};

// The plaque of the keep: a trigger_plaque's "message_index" (line 2 of strings.txt).
constexpr int SAMPLE_PLAQUE_KEEP = 3;
// The line of strings.txt that the unit's closing screen (intermission 4) types out.
constexpr int SAMPLE_CLOSING_LINE = 398;

// strings.txt: the plaques and the unit's closing text.
std::vector<std::string> SampleGameItems_Strings();
// infolist.txt: the objectives, line n being bit n of the objective masks.
std::vector<std::string> SampleGameItems_Objectives();
// The status bar's pictures of the pieces, "gfx/puzzle/<id>.lmp".
std::vector<PakMember> SampleGameItems_Pictures();
// puzzles.txt: the count's line, then "<id> <name>" per piece, lines ended by CR LF.
std::string SampleGameItems_PuzzleList();
