// The sample data loads with the engine's own readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "sound/snd_mem.h"
#include "platform/dev_test.h"
#include "tools/sample_data.h"

namespace {

// Writes the complete sample game to a temporary root and loads it with the engine: picture files,
// wad, program, models and sounds. The order matters: the files are written first, then the engine
// gets its memory, and then the file system is opened on the game directory that the later loads
// go through. The second test needs no engine state and checks the tint table computed from the
// palette.
TEST(SampleDataTest, EveryFileLoadsAndTheProgramRuns) {
    char templ[] = "/tmp/torvi-sample-XXXXXX";
    std::string root = mkdtemp(templ);
    DevTest_Reset(root.c_str());
    Sys_IsDedicated = 1;
    Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
    DevTest_CaptureConsole(true);
    std::string error;
    ASSERT_TRUE(SampleData_Write(root, true, &error)) << error;
    // Static, because 8 MB on the stack could exceed the usual limit.
    static uint8_t block[8 << 20];
    Memory_Init(block, sizeof block);
    HostParameters parms{};
    parms.base_directory = "/Torvi II";
    COM_InitFilesystem(&parms);

    uint8_t* palette = COM_LoadHunkFile("gfx/palette.lmp");
    ASSERT_NE(nullptr, palette);
    // 256 colours of three bytes each. COM_FileSize describes the latest load, so it is checked
    // before the next one.
    EXPECT_EQ(768, COM_FileSize);
    uint8_t* colormap = COM_LoadHunkFile("gfx/colormap.lmp");
    ASSERT_NE(nullptr, colormap);
    EXPECT_EQ(64 * 256 + 4, COM_FileSize);
    W_LoadWadFile("gfx.wad");
    EXPECT_NE(nullptr, W_LumpDataByName("tinyfont"));
    // The digit lumps have lower-case names (num_), so this lookup must ignore case.
    EXPECT_NE(nullptr, W_LumpDataByName("NUM_MINUS"));

    PR_LoadProgs();
    ProgsFunction* frame = ED_FindFunction("StartFrame");
    ASSERT_NE(nullptr, frame);
    PR_ExecuteProgram(PR_FunctionIndex(frame));
    // Globals keep their values between calls, so the program's own counter must reach 2 after the
    // second run.
    PR_ExecuteProgram(PR_FunctionIndex(frame));
    EXPECT_EQ(2.0f, pr_globals[ED_FindGlobal("frames_run")->ofs]);

    Mod_Init();
    Model* level = Mod_FindAndLoad("maps/start.bsp", 1);
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(MODEL_BRUSH, level->type);
    // The level's entity keys name the program's fields.
    ASSERT_NE(nullptr, level->entities);
    EXPECT_NE(nullptr, strstr(level->entities, "\"class_name\" \"worldspawn\""));
    EXPECT_NE(nullptr, ED_FindField("class_name"));
    Model* player = Mod_FindAndLoad("models/player.mdl", 1);
    ASSERT_NE(nullptr, player);
    EXPECT_EQ(MODEL_ALIAS, player->type);

    for (const char* name : {"misc/menu1.wav", "misc/comm.wav", "ambience/water1.wav"}) {
        sfx_t sfx{};
        snprintf(sfx.name, sizeof sfx.name, "%s", name);
        EXPECT_NE(nullptr, S_LoadSound(&sfx)) << name;
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(SampleDataTest, TheTintTableKeepsBrightnessInTheTintsHue) {
    const std::vector<uint8_t> palette = SampleData_Palette();
    const std::vector<uint8_t> tint = SampleData_TintTable(palette);
    // One row of 256 colours for each of 256 tints; an entry is found at tint * 256 + colour.
    ASSERT_EQ(65536u, tint.size());
    // Under white every grey stays itself; under the brightest red, white turns red.
    for (int k = 0; k < 16; k++) EXPECT_EQ(k, tint[15 * 256 + k]) << k;
    // The palette runs in rows of 16 from dark to bright, so the brightest red is 4 * 16 + 15 =
    // 79. Shifting the result right by 4 leaves its row, so any brightness of red passes.
    const int red = 4 * 16 + 15, white = 15;
    EXPECT_EQ(4, tint[red * 256 + white] >> 4);
    // Black stays black under any tint.
    for (int t = 0; t < 256; t++) EXPECT_EQ(0, tint[t * 256 + 0]) << t;
}

}  // namespace
