// Whole-program runs of torvi starting levels on the sample data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/program/program_support.h"

namespace {

// Each test builds a command line of "+" console commands, runs the whole program with it and
// judges the run by its exit code, its console text and the entity list read back from edicts.txt.
// Frames and Append add commands in the order they are to run, so "+sv_edicts" stands after the
// waits that give the level time to run. Start puts the run on the virtual clock before handing it
// to the base fixture. Find takes a start position, which lets a test demand that one message
// follows another.
struct ServerSpawnProgramTest : ProgramFixture {
    // On the virtual clock unless the environment says otherwise.
    ProgramRun Start(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        // Goes to the front, so a TORVI_CLOCK entry given by a test comes later in the list than
        // this one.
        env.insert(env.begin(), "TORVI_CLOCK=virtual");
        return ProgramFixture::Start(args, env);
    }

    // "+wait" n times: n host frames pass before the next command.
    static std::vector<std::string> Frames(std::vector<std::string> args, int n) {
        for (int i = 0; i < n; i++) args.push_back("+wait");
        return args;
    }
    static void Append(std::vector<std::string>* args, std::initializer_list<const char*> more) {
        for (const char* a : more) args->push_back(a);
    }
    static size_t Find(const std::string& text, const std::string& what, size_t from = 0) {
        return text.find(what, from);
    }
    // Gives -1 when the text has no clock line, so a check for a time above some limit fails on an
    // empty or missing list as well.
    static double ServerTime(const std::string& edict_list) {
        const size_t at = edict_list.find("Server Time: ");
        // 13 is the length of "Server Time: ", so the number is read from the first character
        // after it.
        return at == std::string::npos ? -1 : atof(edict_list.c_str() + at + 13);
    }
};

TEST_F(ServerSpawnProgramTest, DedicatedServerSpawnsTheSampleLevelAndRunsUntilQuit) {
    std::vector<std::string> args = Frames({"-dedicated", "-noudp", "+map", "start"}, 30);
    Append(&args, {"+sv_edicts", "+quit"});
    const ProgramRun r = Start(args);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(InOrder(r.out, {"SpawnServer: start\n", "Loaded progs.dat (26905 crc: 1.12)\n",
                                "PackFile: /Torvi II/data1/pak0.pak : maps/start.bsp\n",
                                "PackFile: /Torvi II/data1/pak0.pak : models/player.mdl\n",
                                "0 entities inhibited\n", "Server spawned.\n"}));
    EXPECT_EQ(std::string::npos, Find(r.out, "No spawn function")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "No classname")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "is not a field")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "not precached")) << r.out;
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_EQ(std::string::npos, Find(r.out, "rror")) << r.out;

    // The level kept running server steps: its clock went on past the two
    // settle frames, and every entity of the level text is in the list.
    const std::string list = ReadAll(root + "/edicts.txt");
    // Fails too when the list was not written, since ServerTime then gives -1.
    EXPECT_GT(ServerTime(list), 1.5) << list.substr(0, 80);
    for (const char* entity : {"info_player_start", "light", "func_door", "misc_figure"})
        EXPECT_NE(std::string::npos, list.find(entity)) << entity;
    // The column after the class name holds the entity's model: "*1" is a submodel of the level
    // itself, while the figure below names a model file.
    EXPECT_NE(std::string::npos, list.find("func_door                      *1 ")) << list;
    EXPECT_NE(std::string::npos, list.find("misc_figure                    models/player.mdl")) << list;
}

TEST_F(ServerSpawnProgramTest, AMissingOrOverlongLevelLeavesTheServerReadyForTheNextMap) {
    // The first "+sv_edicts" comes while no level runs and must be refused; the name of 70
    // characters is the one that is too long.
    std::vector<std::string> args = {"-dedicated", "+map", "nothere", "+wait", "+sv_edicts",
                                     "+map", std::string(70, 'x'), "+wait", "+map", "start"};
    args = Frames(args, 3);
    Append(&args, {"+sv_edicts", "+quit"});
    const ProgramRun r = Start(args);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    const size_t missing = Find(r.out, "Couldn't spawn server maps/nothere.bsp\n");
    ASSERT_NE(std::string::npos, missing) << r.out;
    // Each search starts at the message found before it, so the texts must come in the order of
    // the commands and not merely be present.
    const size_t refused = Find(r.out, "This command can only be executed on a server running a map\n", missing);
    ASSERT_NE(std::string::npos, refused) << r.out;
    const size_t too_long = Find(r.out, "Map name too long: " + std::string(70, 'x') + "\n", refused);
    ASSERT_NE(std::string::npos, too_long) << r.out;
    // The long name has to be turned down before a spawn begins, not part of the way through it.
    EXPECT_EQ(std::string::npos, Find(r.out, "SpawnServer: xxx")) << r.out;
    const size_t spawned = Find(r.out, "SpawnServer: start\n", too_long);
    ASSERT_NE(std::string::npos, spawned) << r.out;
    EXPECT_NE(std::string::npos, Find(r.out, "Server spawned.\n", spawned)) << r.out;
    // The first listing was refused, so the figure can only come from the one asked for after
    // "start" was loaded.
    EXPECT_NE(std::string::npos, ReadAll(root + "/edicts.txt").find("misc_figure"));
}

TEST_F(ServerSpawnProgramTest, DedicatedLevelStaysUpUntilTheQuitMessage) {
    // Without "+quit" on the command line the end has to come from the script, so the level must
    // stay up until then.
    const ProgramRun r = Start({"-dedicated", "+map", "start"}, {Script("3.0 quit\n")});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, Find(r.out, "Server spawned.\n")) << r.out;
}

TEST_F(ServerSpawnProgramTest, TheHeadlessProgramSpawnsTheSampleLevel) {
    std::vector<std::string> args = Frames({"-heapsize", "8000", "+map", "start"}, 5);
    // No "+quit" here either: the list is written after five frames and the script ends the run at
    // 3.0.
    Append(&args, {"+sv_edicts"});
    const ProgramRun r = Start(args, {Script("3.0 quit\n")});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    const std::string list = ReadAll(root + "/edicts.txt");
    // 32 before the level's own: its 18 entities and the trigger the lift
    // spawns, less the two flames, which become static and free their edicts
    // for the entities spawned after them.
    EXPECT_EQ(0u, list.find("Number of Edicts: 49\n")) << list.substr(0, 80);
    for (const char* entity : {"func_door", "func_plat", "plat_trigger", "trigger_changelevel"})
        EXPECT_NE(std::string::npos, list.find(entity)) << entity << list;
}

}  // namespace
