// The builtins by the names the sample game's program calls them.
#include "tools/sample_game.h"

namespace {

// Declares the engine's builtins to the assembler, so that game functions can call them by name,
// as the combat part does with "trace_line" or "damage"'s call of "ceil". A constant table pairs
// each builtin's number with its name and a parameter count, and one loop hands the entries to the
// assembler in table order. The table is read only, so the assembler passed in is what changes.
struct BuiltinName {
    int32_t number;
    const char* name;
    // Not a strict argument count for callers: start_effect is listed with 8 yet the combat part
    // calls it with 2 or 3, and broadcast_print is listed with 1 yet gets up to 4 strings to print
    // in a row.
    int32_t parms;
};

// The number is written out in each entry because the sequence has gaps: 38 is followed by 40, 74
// by 78, 95 by 99. Deriving it from the array index would shift entries after a gap, giving
// check_bottom 39 instead of 40. The names must match the strings used in calls, so a rename here
// needs the same change there.
constexpr BuiltinName BUILTINS[] = {
    {1, "make_vectors", 1},           {2, "setorigin", 2},              {3, "setmodel", 2},
    {4, "setsize", 3},                {5, "light_style_static", 2},     {6, "break", 0},
    {7, "random", 0},                 {8, "sound", 5},                  {9, "normalize", 1},
    {10, "error", 1},                 {11, "object_error", 1},          {12, "vlen", 1},
    {13, "vector_to_yaw", 1},         {14, "spawn", 0},                 {15, "remove", 1},
    {16, "trace_line", 4},            {17, "check_client", 0},          {18, "find", 3},
    {19, "precache_sound", 1},        {20, "precache_model", 1},        {21, "stuff_command", 2},
    {22, "find_radius", 2},           {23, "broadcast_print", 1},       {24, "client_print", 2},
    {25, "debug_print", 1},           {26, "float_to_string", 1},       {27, "vector_to_string", 1},
    {28, "print_all_edicts", 0},      {29, "trace_on", 0},              {30, "trace_off", 0},
    {31, "print_edict", 1},           {32, "walk_move", 2},             {33, "trace_area", 6},
    {34, "drop_to_floor", 0},         {35, "lightstyle", 2},            {36, "round", 1},
    {37, "floor", 1},                 {38, "ceil", 1},                  {40, "check_bottom", 1},
    {41, "point_contents", 1},        {42, "particle2", 6},             {43, "fabs", 1},
    {44, "aim", 2},                   {45, "cvar_value", 1},            {46, "local_command", 1},
    {47, "next_entity", 1},           {48, "particle", 4},              {49, "change_yaw", 0},
    {50, "horizontal_length", 1},     {51, "vector_to_angles", 1},      {52, "write_byte", 2},
    {53, "write_char", 2},            {54, "write_short", 2},           {55, "write_long", 2},
    {56, "write_coord", 2},           {57, "write_angle", 2},           {58, "write_string", 2},
    {59, "write_entity", 2},          {60, "debug_print_float", 1},     {61, "cos", 1},
    {62, "sin", 1},                   {63, "advance_frame", 2},         {64, "debug_print_vector", 1},
    {65, "rewind_frame", 2},          {66, "set_player_class", 2},      {67, "move_to_goal", 1},
    {68, "precache_file", 1},         {69, "makestatic", 1},            {70, "changelevel", 2},
    {71, "light_style_value", 1},     {72, "cvar_set", 2},              {73, "center_print", 2},
    {74, "ambient_sound", 4},         {78, "set_spawn_parms", 1},       {79, "plaque_draw", 2},
    {80, "rain_effect", 6},           {81, "particle_explosion", 4},    {82, "move_step", 3},
    {83, "advance_weapon_frame", 2},  {84, "sqrt", 1},                  {85, "particle3", 5},
    {86, "particle4", 5},             {87, "set_puzzle_model", 2},      {88, "start_effect", 8},
    {89, "end_effect", 2},            {90, "precache_puzzle_model", 1}, {91, "clamp_vector", 3},
    {92, "get_string", 1},            {93, "spawn_temp", 0},            {94, "vector_in_view_basis", 1},
    {95, "random_vector_in_view_basis", 2}, {99, "tilt_to_normal", 1}, {100, "toggle_mask_bit", 3},
    {104, "white_flash", 1},          {105, "update_sound_pos", 2},     {106, "stop_sound", 2},
};

}  // namespace

void SampleGame_DeclareBuiltins(ProgsAsm* as) {
    // The call takes the name before the number, the reverse of the struct's order.
    for (const BuiltinName& b : BUILTINS) ProgsAsm_Builtin(as, b.name, b.number, b.parms);
}
