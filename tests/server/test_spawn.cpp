// Level spawn: the order of SpawnServer's steps as their results show, the
// variables it settles, the precaches, the baselines, the failure paths and
// the map command's first form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "client/client.h"
#include "core/cmd.h"
#include "screen/screen.h"
#include "tests/server/server_fixture.h"
#include "tests/test_support.h"
#include "tools/text_tables.h"

namespace {

// Binary mode keeps the line endings as they are on disk, so a comparison sees the exact bytes. A
// file that cannot be opened gives an empty string rather than an error, so a caller has to check
// for expected content as well.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// SampleLevel writes the program and the level but spawns nothing, which leaves a test free to set
// variables or call Mark before its own SpawnServer.
struct SpawnTest : ServerTest {
    void SampleLevel() {
        WriteProgs();
        WriteLevel("sample", SampleData_Level());
    }
};

TEST_F(SpawnTest, TheSampleLevelSpawnsThroughTheProgramSettlesAndRecordsBaselines) {
    SampleLevel();
    // The mark is set after the files are written and right before the spawn, because a check
    // below wants SpawnServer's line at offset 0 of the output.
    Mark();
    SpawnServer("sample", nullptr);
    // The checks further down follow model and entity pointers of the running level, so a failed
    // spawn has to end the test here, with the output as the explanation.
    ASSERT_EQ(1, SV_State.active) << Output();
    EXPECT_EQ(SERVER_ACTIVE, SV_State.state);
    EXPECT_STREQ("sample", SV_State.name);
    EXPECT_STREQ("", SV_State.startspot);
    EXPECT_STREQ("maps/sample.bsp", SV_State.modelname);
    // Two settle frames of 0.1 s after the level starts at 1.0.
    EXPECT_DOUBLE_EQ(1.2, SV_State.time);
    // The program counts its own frames, and its count must agree with the clock: (1.2 - 1.0) /
    // 0.1 = 2.
    EXPECT_EQ(2.0f, Global("frames_run"));
    EXPECT_EQ(0, loading_stage);
    EXPECT_EQ(0, loading_steps_total);

    const std::string out = Output();
    EXPECT_EQ(0u, out.find("SpawnServer: sample\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Server spawned.\n")) << out;
    // Neither complaint may appear: either one would mean that the level and the program written
    // by SampleLevel no longer fit each other in a class name or a key.
    EXPECT_EQ(std::string::npos, out.find("No spawn function")) << out;
    EXPECT_EQ(std::string::npos, out.find("is not a field")) << out;

    // Precaches: the world, its door, then what worldspawn asked for.
    EXPECT_STREQ("", SV_State.model_precache[0]);
    // Slot 0 holds the empty name, so index 0 can stand for no model. The world is therefore 1 and
    // submodel n is n + 1, which puts the door's "*1" in slot 2.
    EXPECT_STREQ("maps/sample.bsp", SV_State.model_precache[1]);
    EXPECT_STREQ("*1", SV_State.model_precache[2]);
    EXPECT_STREQ("models/player.mdl", SV_State.model_precache[3]);
    // A null pointer, unlike the empty string in slot 0, marks the first unused slot.
    EXPECT_EQ(nullptr, SV_State.model_precache[4]);
    // The loaded models run parallel to the names: the same index serves both arrays.
    EXPECT_EQ(SV_State.worldmodel, SV_State.models[1]);
    ASSERT_NE(nullptr, SV_State.models[2]);
    EXPECT_STREQ("*1", SV_State.models[2]->name);
    EXPECT_STREQ("", SV_State.sound_precache[0]);
    EXPECT_STREQ("misc/comm.wav", SV_State.sound_precache[1]);
    EXPECT_STREQ("ambience/water1.wav", SV_State.sound_precache[2]);

    // The world as the engine sets it up, seen through the program.
    EntityFields* world = ED_Vars(EDICT_NUM(0));
    EXPECT_STREQ("maps/sample.bsp", PR_StringText(world->model_name));
    EXPECT_STREQ("worldspawn", PR_StringText(world->class_name));
    // The world's index is its precache slot, so this must stay in step with model_precache[1]
    // above.
    EXPECT_EQ(1.0f, world->model_index);
    EXPECT_EQ(SOLID_BSP, world->solid);
    EXPECT_EQ(MOVETYPE_PUSH, world->movetype);
    EXPECT_STREQ("sample", PR_StringText(PR_GLOBAL(map_name)));
    EXPECT_STREQ("", PR_StringText(PR_GLOBAL(start_spot)));
    EXPECT_EQ(2, SV_State.cd_track);

    // One client and 30 temporary slots: edicts 2..31 wait free, the level's
    // five entities follow from 32.
    EXPECT_EQ(EDICT_NUM(1), SV_Persistent.clients[0].player_entity);
    EXPECT_EQ(1, SV_Persistent.clients[0].send_all);
    // The slots are set aside although they are free, so they still count in num_edicts and push
    // the level's own entities up to 32.
    for (int e = 2; e < 32; e++) {
        EXPECT_TRUE(EDICT_NUM(e)->free) << e;
        EXPECT_EQ(-999.0f, EDICT_NUM(e)->free_time) << e;
    }
    // 1 world + 1 player + 30 temporary slots + 5 level entities = 37. The loop below indexes
    // edicts 32 to 36, hence the assert.
    ASSERT_EQ(37, SV_State.num_edicts);
    // This order fixes the numbers that other tests on the sample level use: the door is edict 35
    // and the figure edict 36.
    const char* classes[] = {"info_player_start", "light", "light", "func_door", "misc_figure"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(classes[i], PR_StringText(ED_Vars(EDICT_NUM(32 + i))->class_name)) << i;
    // The lookup gives the address of the field's raw value, so the cast holds only because
    // light_lev is a float. Edict 33 is the first of the two lights.
    EXPECT_EQ(250.0f, *reinterpret_cast<float*>(ED_FieldValueByName(EDICT_NUM(33), "light_lev")));

    // Baselines: the world, the player slot, and the two entities with a
    // model; the start spot and the lights have none.
    const std::vector<Baseline> b = SignonBaselines();
    // The count is asserted first because b[0] to b[3] are indexed without further checks.
    ASSERT_EQ(4u, b.size());
    EXPECT_EQ(0, b[0].entity);
    EXPECT_EQ(1, b[0].model);
    EXPECT_EQ(1, b[1].entity);
    // The player slot gets its baseline even with model 0, while other entities need a model. Its
    // colormap is 1, the same as its entity number; the figure's, below, is 0.
    EXPECT_EQ(0, b[1].model);
    EXPECT_EQ(1, b[1].colormap);
    EXPECT_EQ(35, b[2].entity);
    // Baselines carry precache indexes: 2 is the door's "*1", and the figure's 3 is
    // models/player.mdl.
    EXPECT_EQ(2, b[2].model);
    // Exact equality works here because 90 degrees is a whole number of byte-angle steps: 90 x 256
    // / 360 = 64.
    EXPECT_EQ(90.0f, b[2].angles[1]);
    EXPECT_EQ(36, b[3].entity);
    EXPECT_EQ(3, b[3].model);
    EXPECT_EQ(0, b[3].colormap);
    EXPECT_EQ(-448.0f, b[3].origin[0]);
    EXPECT_EQ(24.0f, b[3].origin[2]);
    for (int e : {0, 1, 35, 36})
        for (int c = 0; c < EDICT_BASELINE_CLIENTS; c++) ASSERT_EQ(99, EDICT_NUM(e)->baseline.client_sent[c]) << e;
    // The start spot got no baseline, so its record stays zero. That shows the 99 above comes from
    // recording a baseline and not from setting up the edict.
    EXPECT_EQ(0, EDICT_NUM(32)->baseline.client_sent[0]);
}

// One row: the three variables as set before the spawn, then what the spawn must leave in the
// deathmatch variable, the skill and the program's two mode globals.
struct ModeCase {
    float coop, deathmatch, skill;
    float want_deathmatch;
    int32_t want_skill;
    float want_coop_mode, want_deathmatch_mode;
};

// The skill rows pin down the rounding: 0.95 gives 1, so it is not plain truncation, yet 2.5 gives
// 2, so a half does not go up. After that the result is held between 0 and 4.
TEST_F(SpawnTest, CoopClearsDeathmatchAndSkillIsRoundedAndClamped) {
    SampleLevel();
    const ModeCase cases[] = {
        {1, 1, 1, 0, 1, 1, 0},      // co-op wins; only its mode reaches the program
        {0, 1, 1, 1, 1, 0, 1},      // deathmatch alone
        {0, 0, 4.95f, 0, 4, 0, 0},  // 5 before the clamp
        {0, 0, -1, 0, 0, 0, 0},
        {0, 0, 0.95f, 0, 1, 0, 0},
        {0, 0, 2.5f, 0, 2, 0, 0},
    };
    // Each round sets all three variables again because the spawn writes back to them: the first
    // row leaves deathmatch at 0, and the 4.95 row leaves skill at 4.
    for (const ModeCase& c : cases) {
        Cvar_SetValue("coop", c.coop);
        Cvar_SetValue("deathmatch", c.deathmatch);
        Cvar_SetValue("skill", c.skill);
        SpawnServer("sample", nullptr);
        ASSERT_TRUE(SV_State.active);
        const std::string label = "coop " + std::to_string(c.coop) + " dm " + std::to_string(c.deathmatch) +
                                  " skill " + std::to_string(c.skill);
        // The variable itself must change, not just the mode handed to the program.
        EXPECT_EQ(c.want_deathmatch, deathmatch.value) << label;
        EXPECT_EQ(c.want_skill, SV_CurrentSkill) << label;
        // The settled skill is written back to the variable, so 4.95 reads as 4 afterwards.
        EXPECT_EQ((float)c.want_skill, skill.value) << label;
        EXPECT_EQ(c.want_coop_mode, PR_GLOBAL(coop_mode)) << label;
        EXPECT_EQ(c.want_deathmatch_mode, PR_GLOBAL(deathmatch_mode)) << label;
    }
}

// A level is spawned first so that the inactive state after the failure is a real change, and the
// last spawn shows that the failure leaves nothing behind that blocks a new level.
TEST_F(SpawnTest, AMissingLevelLeavesTheServerInactiveAndTheNextSpawnWorks) {
    SampleLevel();
    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    Mark();
    SpawnServer("nowhere", "gate");
    EXPECT_FALSE(SV_State.active);
    EXPECT_NE(std::string::npos, Output().find("Couldn't spawn server maps/nowhere.bsp\n")) << Output();
    // The failure path must reset the loading counters too, just as a completed spawn does.
    EXPECT_EQ(0, loading_steps_total);
    EXPECT_EQ(0, loading_stage);
    EXPECT_EQ(std::string::npos, Output().find("Server spawned.")) << Output();

    SpawnServer("sample", "gate");
    EXPECT_TRUE(SV_State.active);
    // The second argument ends up both in the server's state and in the program's global; a null
    // one gave an empty string in the first test.
    EXPECT_STREQ("gate", SV_State.startspot);
    EXPECT_STREQ("gate", PR_StringText(PR_GLOBAL(start_spot)));
}

TEST_F(SpawnTest, SubmodelsTakePrecacheSlotsTwoAndUp) {
    WriteProgs();
    BoxLevel level = BoxCompiler_Submodels(4);
    // The entity text is cut down to worldspawn, so no entity refers to a submodel. The slots must
    // come from the level's model count, not from entities that use them.
    level.entities = "{\n\"class_name\" \"worldspawn\"\n}\n";
    WriteLevel("doors", level);
    SpawnServer("doors", nullptr);
    ASSERT_TRUE(SV_State.active);
    // The world counts as a submodel itself: 1 + 4 = 5.
    ASSERT_EQ(5, SV_State.worldmodel->numsubmodels);
    for (int i = 1; i <= 4; i++) {
        const std::string name = "*" + std::to_string(i);
        EXPECT_STREQ(name.c_str(), SV_State.model_precache[i + 1]) << i;
        ASSERT_NE(nullptr, SV_State.models[i + 1]) << i;
        EXPECT_STREQ(name.c_str(), SV_State.models[i + 1]->name);
    }
    // The first name that worldspawn asks for follows the submodels: slot 1 for the world, 2 to 5
    // for "*1" to "*4", then 6.
    EXPECT_STREQ("models/player.mdl", SV_State.model_precache[6]);
}

TEST_F(SpawnTest, NamesTooLongForTheServerAreRefusedAndTheLevelRuns) {
    SampleLevel();
    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    // The address of the figure's words is kept to show that a refusal leaves the edicts in place.
    // A respawn might reuse the same address, so the class name is compared as well.
    ProgsEval* const words = ED_Words(EDICT_NUM(36));
    struct Case {
        std::string name, spot;
    };
    // "maps/" and ".bsp" add 9 characters. A name of 56 gives a path of 65, while 54 gives 63,
    // which with its terminating zero makes 64.
    const Case cases[] = {
        {std::string(64, 'm'), ""},  // the name's own field
        {std::string(56, 'm'), ""},  // fits the name, not "maps/%s.bsp"
        {"sample", std::string(64, 's')},
    };
    for (const Case& c : cases) {
        Mark();
        // An empty spot in the table is passed as null, the form for a spawn without a start spot.
        SpawnServer(c.name.c_str(), c.spot.empty() ? nullptr : c.spot.c_str());
        EXPECT_NE(std::string::npos, Output().find("too long")) << Output();
        // SpawnServer's opening line must be missing: the lengths have to be checked before the
        // spawn announces itself and gives up the running level.
        EXPECT_EQ(std::string::npos, Output().find("SpawnServer:")) << Output();
        EXPECT_TRUE(SV_State.active);
        EXPECT_STREQ("sample", SV_State.name);
        EXPECT_EQ(words, ED_Words(EDICT_NUM(36)));
        EXPECT_STREQ("misc_figure", PR_StringText(ED_Vars(EDICT_NUM(36))->class_name));
    }
    // The longest name whose model path fits still spawns (and fails only for
    // want of the file).
    const std::string longest(54, 'm');
    Mark();
    SpawnServer(longest.c_str(), nullptr);
    EXPECT_NE(std::string::npos, Output().find("Couldn't spawn server maps/" + longest + ".bsp\n")) << Output();

    // The map command refuses before it stops the running level.
    SpawnServer("sample", nullptr);
    // The missing file of the 54-letter name ended the running level, so a new one is needed to
    // show that the map command leaves it alone.
    ASSERT_TRUE(SV_State.active);
    Mark();
    Cmd_ExecuteLine(("map " + std::string(60, 'x')).c_str(), CMDSRC_LOCAL);
    EXPECT_NE(std::string::npos, Output().find("too long")) << Output();
    EXPECT_TRUE(SV_State.active);
    EXPECT_STREQ("sample", SV_State.name);
}

// Null and the empty name give 0 silently, a precached name gives its slot, and an unknown name
// gives 0 with a message. The comparison is case-sensitive, as "models/Player.mdl" shows.
TEST_F(SpawnTest, ModelIndexLooksUpThePrecache) {
    SampleLevel();
    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    Mark();
    EXPECT_EQ(0, SV_ModelIndex(nullptr));
    EXPECT_EQ(0, SV_ModelIndex(""));
    EXPECT_EQ("", Output());
    EXPECT_EQ(1, SV_ModelIndex("maps/sample.bsp"));
    EXPECT_EQ(2, SV_ModelIndex("*1"));
    EXPECT_EQ(3, SV_ModelIndex("models/player.mdl"));
    EXPECT_EQ(0, SV_ModelIndex("models/Player.mdl"));
    // The whole text since the mark is compared, so the three successful lookups must have printed
    // nothing either.
    EXPECT_EQ("SV_ModelIndex: model models/Player.mdl not precached\n", Output());
}

TEST_F(SpawnTest, BaselinesTakeTheEntityFieldsAsBytes) {
    // The sample program has func_shape added as a class with a spawn function, so that the entity
    // below can give itself a model and the remaining fields through its keys.
    WriteProgs([](ProgsAsm* as) { SampleProgs_AddModelSpawn(as, "func_shape"); });
    WriteRoom("shapes",
              "{\n\"class_name\" \"worldspawn\"\n}\n"
              "{\n\"class_name\" \"func_shape\"\n\"model_name\" \"maps/shapes.bsp\"\n\"origin\" \"16 -8 32.5\"\n"
              "\"angles\" \"10 90 -45\"\n\"frame\" \"300\"\n\"skin\" \"2\"\n\"scale\" \"0.5\"\n"
              "\"abs_light\" \"0.5\"\n\"draw_flags\" \"4\"\n}\n"
              "{\n\"class_name\" \"info_player_start\"\n}\n");
    SpawnServer("shapes", nullptr);
    ASSERT_TRUE(SV_State.active);
    const std::vector<Baseline> b = SignonBaselines();
    ASSERT_EQ(3u, b.size());
    // b[0] is the world and b[1] the player slot. The shape is the first level entity, edict 32,
    // and the start spot adds no baseline because it has no model.
    const Baseline& s = b[2];
    EXPECT_EQ(32, s.entity);
    EXPECT_EQ(1, s.model);
    // The frame keeps its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(300 & 0xff, s.frame);
    EXPECT_EQ(2, s.skin);
    // The scale is sent in hundredths: 0.5 x 100 = 50.
    EXPECT_EQ(50, s.scale);
    // The light is sent in 255ths with the fraction dropped: 0.5 x 255 = 127.5 gives 127.
    EXPECT_EQ(127, s.abslight);
    EXPECT_EQ(4, s.drawflags);
    EXPECT_EQ(0, s.colormap);
    EXPECT_EQ(16.0f, s.origin[0]);
    EXPECT_EQ(-8.0f, s.origin[1]);
    EXPECT_EQ(32.5f, s.origin[2]);
    // One step of a byte angle is 360 / 256 = 1.40625 degrees, so a tolerance of 1.5 allows for
    // the loss of one step.
    EXPECT_NEAR(90.0f, s.angles[1], 1.5f);
    EXPECT_NEAR(-45.0f, s.angles[2], 1.5f);
    // The copy kept on the edict is not reduced to bytes: its pitch is exactly 10, which lies
    // between two byte steps (9.84 and 11.25).
    const EdictBaseline& kept = EDICT_NUM(32)->baseline;
    EXPECT_EQ(32.5f, kept.origin[2]);
    EXPECT_EQ(10.0f, kept.angles[0]);
    EXPECT_EQ(1, kept.modelindex);
}

TEST_F(SpawnTest, TheEdictListNamesEveryEdictAndItsFunctions) {
    SampleLevel();
    // With no level spawned yet, the command must print its refusal and nothing else.
    Mark();
    Cmd_ExecuteLine("sv_edicts", CMDSRC_LOCAL);
    EXPECT_EQ("This command can only be executed on a server running a map\n", Output());

    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    EntityFields* door = ED_Vars(EDICT_NUM(35));
    // The door gets a think time and three different functions, so each column of its row has a
    // known value and swapped columns would show. No frame runs before the listing, so none of
    // them is called.
    door->next_think = 2.5f;
    door->on_think = PR_FunctionIndex(ED_FindFunction("StartFrame"));
    door->on_touch = PR_FunctionIndex(ED_FindFunction("light"));
    door->word47 = PR_FunctionIndex(ED_FindFunction("main"));
    ED_Vars(EDICT_NUM(36))->on_think = 1 << 20;  // no such function: named as none

    // Without an argument the list goes to edicts.txt, with one to the named file. Nothing changes
    // between the two calls, so the files must be equal byte for byte.
    Cmd_ExecuteLine("sv_edicts", CMDSRC_LOCAL);
    Cmd_ExecuteLine("sv_edicts list.txt", CMDSRC_LOCAL);
    const std::string text = ReadFile(root + "/edicts.txt");
    EXPECT_EQ(text, ReadFile(root + "/list.txt"));

    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    // The count includes the world, although the rows below start at edict 1.
    EXPECT_EQ("Number of Edicts: 37", line);
    std::getline(lines, line);
    EXPECT_EQ("Server Time: 1.200000", line);
    std::getline(lines, line);
    EXPECT_EQ("", line);
    std::getline(lines, line);
    EXPECT_EQ(0u, line.find("Num.     Time Class Name")) << line;
    std::getline(lines, line);
    // The dashes give the column widths of the row format further down: "%3d." takes 4 characters,
    // "%8.2f" takes 8, then come two columns of 30 and three of 40.
    EXPECT_EQ(std::string(4, '-') + " " + std::string(8, '-') + " " + std::string(30, '-') + " " +
                  std::string(30, '-') + " " + std::string(40, '-') + " " + std::string(40, '-') + " " +
                  std::string(40, '-'),
              line);
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_EQ(36u, rows.size());  // edicts 1..36, free ones included
    char want[512];
    snprintf(want, sizeof want, "%3d. %8.2f %-30s %-30s %-40s %-40s %-40s", 35, 2.5, "func_door", "*1",
             "StartFrame", "light", "main");
    // Edict n is in rows[n - 1], so the door, 35, is row 34.
    EXPECT_EQ(want, rows[34]);
    EXPECT_EQ(0u, rows[35].find(" 36.     0.00 misc_figure"));
    // A free edict still gets a row, with time 0.00.
    EXPECT_EQ(0u, rows[1].find("  2.     0.00 "));

    Mark();
    // A file that cannot be opened costs one message with the path as given; the call then
    // returns.
    SV_WriteEdictList("no/such/folder/edicts.txt");
    EXPECT_EQ("Could not open no/such/folder/edicts.txt\n", Output());
}

TEST_F(SpawnTest, AFullEdictArrayWritesTheEdictListBeforeItsFatalError) {
    SampleLevel();
    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    // The loop has no exit of its own: it ends when ED_Alloc raises the fatal error whose text
    // FatalMessage hands back.
    const std::string message = FatalMessage([] {
        for (;;) ED_Alloc();
    });
    EXPECT_EQ("ED_Alloc: no free edicts", message);
    const std::string text = ReadFile(root + "/edicts.txt");
    // The list exists by the time the error has been raised, and its count of 600 is the full
    // array.
    EXPECT_EQ(0u, text.find("Number of Edicts: 600\n")) << text.substr(0, 80);
}

TEST_F(SpawnTest, ConnectedClientsHearOfTheNewLevel) {
    ASSERT_TRUE(TextTable_WriteStrings(DataPath().c_str(), {"The First Hall", "The Second Hall"}, TEXT_LINE_CRLF));
    PR_LoadStrings();
    Host_LevelMark = Hunk_CurrentLowMark();  // the table stays, as at host start-up
    WriteProgs();
    struct Case {
        const char* world_keys;
        const char* level_name;
    };
    // The level's name comes from the string table when message_index points into it, counting
    // from 1, and otherwise from net_name. The table has two lines, so index 2 gives the second,
    // while index 3 falls back to "Pool Room".
    const Case cases[] = {
        {"\"net_name\" \"Pool Room\"\n", "Pool Room"},
        {"\"net_name\" \"Pool Room\"\n\"message_index\" \"2\"\n", "The Second Hall"},
        {"\"net_name\" \"Pool Room\"\n\"message_index\" \"3\"\n", "Pool Room"},
        {"\"message_index\" \"1\"\n\"MIDI\" \"tune\"\n\"CD\" \"5\"\n", "The First Hall"},
    };
    for (const Case& c : cases) {
        WriteRoom("hall", std::string("{\n\"class_name\" \"worldspawn\"\n") + c.world_keys + "}\n");
        ClientSlot* client = &SV_Persistent.clients[0];
        // The clear has to come before the message is set up, since the buffer and the record
        // pointing to it both lie inside the client.
        memset(client, 0, sizeof *client);
        client->active = 1;
        client->message = sizebuf{1, 0, client->message_buffer, MAX_CLIENT_MESSAGE, 0};
        SpawnServer("hall", nullptr);
        ASSERT_TRUE(SV_State.active);
        // A new level sends a connected client through sign-on again, so it counts as not spawned
        // until that is done.
        EXPECT_EQ(1, client->signon_pending);
        EXPECT_EQ(0, client->spawned);

        // Each read moves the cursor on, so the reads must follow the order of sending exactly;
        // one missing or extra read would shift every check after it.
        MessageCursor m(client->message);
        EXPECT_EQ(svc_print, m.Byte());
        char version[64];
        // The checksum is that of the program the spawn has just loaded, so the expected text can
        // be built only after SpawnServer.
        snprintf(version, sizeof version, "\x02\nVERSION 1.12 SERVER (%i CRC)", (int)pr_crc);
        EXPECT_EQ(version, m.String());
        EXPECT_EQ(svc_serverinfo, m.Byte());
        EXPECT_EQ(GAME_PROTOCOL, m.Long());
        EXPECT_EQ(1, m.Byte());
        EXPECT_EQ(0, m.Byte());  // not deathmatch: no king-of-hill value
        EXPECT_EQ(c.level_name, m.String()) << c.world_keys;
        EXPECT_EQ("maps/hall.bsp", m.String());
        EXPECT_EQ("models/player.mdl", m.String());
        // An empty name ends the model list, and another ends the sound list. Both lists start
        // from slot 1, as the empty slot 0 would end them at once.
        EXPECT_EQ("", m.String());
        EXPECT_EQ("misc/comm.wav", m.String());
        EXPECT_EQ("ambience/water1.wav", m.String());
        EXPECT_EQ("", m.String());
        EXPECT_EQ(svc_cdtrack, m.Byte());
        EXPECT_EQ(SV_State.cd_track, m.Byte());
        EXPECT_EQ(SV_State.cd_track, m.Byte());
        EXPECT_EQ(svc_midi_name, m.Byte());
        EXPECT_EQ(SV_State.midi_name, m.String());
        EXPECT_EQ(svc_setview, m.Byte());
        EXPECT_EQ(1, m.Short());
        EXPECT_EQ(svc_signonnum, m.Byte());
        EXPECT_EQ(1, m.Byte());
        // Together these show that the message holds nothing more and that no read ran past its
        // end.
        EXPECT_TRUE(m.AtEnd());
        EXPECT_FALSE(m.bad);
    }
    // These values come from the last row's "MIDI" and "CD" keys, as that level is still running
    // after the loop.
    EXPECT_STREQ("tune", SV_State.midi_name);
    EXPECT_EQ(5, SV_State.cd_track);
}

TEST_F(SpawnTest, DeathmatchServerInfoCarriesTheKingOfHill) {
    WriteProgs();
    WriteRoom("arena", "{\n\"class_name\" \"worldspawn\"\n}\n");
    Cvar_SetValue("deathmatch", 1);
    sv_kingofhill = 3;
    ClientSlot* client = &SV_Persistent.clients[0];
    client->active = 1;
    client->message = sizebuf{1, 0, client->message_buffer, MAX_CLIENT_MESSAGE, 0};
    SpawnServer("arena", nullptr);
    MessageCursor m(client->message);
    // The reads without a check step over the version print and, further down, the protocol number
    // and the byte after it, to reach the deathmatch byte.
    m.Byte();
    m.String();
    EXPECT_EQ(svc_serverinfo, m.Byte());
    m.Long();
    m.Byte();
    EXPECT_EQ(1, m.Byte());
    // The king-of-hill value follows the deathmatch byte as a short. Without deathmatch it is left
    // out, and the level name comes next.
    EXPECT_EQ(3, m.Short());
}

TEST_F(SpawnTest, ANewLevelReplacesTheOldAndCarriesTheServerFlags) {
    SampleLevel();
    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    // The program file is replaced while the old program is still running, so finding
    // second_program after the spawn proves that the program was loaded anew.
    WriteProgs([](ProgsAsm* as) { ProgsAsm_Global(as, "second_program", EV_FLOAT); });
    WriteRoom("next", "{\n\"class_name\" \"worldspawn\"\n}\n");
    PR_GLOBAL(server_flags) = 6.7f;
    // The flags live in the running program, so they must be saved before the next spawn replaces
    // it. The saved value is a whole number: 6.7 becomes 6.
    SV_SaveSpawnParms();
    EXPECT_EQ(6, SV_Persistent.serverflags);
    SV_Persistent.changelevel_issued = 1;

    SpawnServer("next", "north");
    ASSERT_TRUE(SV_State.active);
    EXPECT_NE(nullptr, ED_FindGlobal("second_program"));
    EXPECT_EQ(6.0f, PR_GLOBAL(server_flags));
    EXPECT_EQ(0, SV_Persistent.changelevel_issued);
    // 1 world + 1 player + 30 temporary slots = 32: nothing of the old level's five entities
    // remains.
    EXPECT_EQ(32, SV_State.num_edicts);
    // A room without submodels has slot 2 free for worldspawn's first model, which was in slot 3
    // on the sample level.
    EXPECT_STREQ("models/player.mdl", SV_State.model_precache[2]);
    EXPECT_STREQ("north", PR_StringText(PR_GLOBAL(start_spot)));
}

TEST_F(SpawnTest, ALevelChangeTellsTheLocalClientToReconnect) {
    SampleLevel();
    cls.state = CS_DISCONNECTED;
    SpawnServer("sample", nullptr);
    EXPECT_EQ(0, Cmd_Text.cursize);  // nothing to reconnect to yet
    SpawnServer("sample", nullptr);
    ASSERT_TRUE(SV_State.active);
    // The command buffer is counted rather than zero-terminated, so the string is built from its
    // size.
    const std::string pending(reinterpret_cast<char*>(Cmd_Text.data), (size_t)Cmd_Text.cursize);
    EXPECT_EQ(0u, pending.find("reconnect\n")) << pending;

    // A dedicated server has no local client to tell.
    Cmd_Text.cursize = 0;
    cls.state = CS_DEDICATED;
    SpawnServer("sample", nullptr);
    EXPECT_EQ(0, Cmd_Text.cursize);
}

TEST_F(SpawnTest, TheMapCommandStartsALevel) {
    SampleLevel();
    WriteRoom("start", "{\n\"class_name\" \"worldspawn\"\n}\n");
    cls.state = CS_DEDICATED;
    Cvar_SetValue("deathmatch", 1);
    // The flags are set beforehand to show that the map command clears them, whereas a level
    // change carries them over.
    SV_Persistent.serverflags = 9;
    Cmd_ExecuteLine("map start extra words", CMDSRC_LOCAL);
    ASSERT_TRUE(SV_State.active);
    EXPECT_STREQ("start", SV_State.name);
    // The command line is rebuilt from its arguments with a space after each and a newline at the
    // end, hence the space before the newline.
    EXPECT_STREQ("map start extra words \n", cls.mapstring);
    EXPECT_EQ(0, SV_Persistent.serverflags);
    EXPECT_EQ(0.0f, PR_GLOBAL(server_flags));
    EXPECT_EQ(0u, SV_ObjectiveMask[0]);
    EXPECT_EQ(0x80000000u, SV_ObjectiveMask[1]);
    EXPECT_EQ(-1, cls.demonum);

    Mark();
    Cmd_ExecuteLine("map", CMDSRC_LOCAL);
    // The stored line brings its own newline, so the usage text ends with two.
    EXPECT_EQ("map <levelname>: start a new server\nCurrently on: \nmap start extra words \n\n", Output());
    EXPECT_TRUE(SV_State.active);

    // From a client the command does nothing but print.
    Cmd_ExecuteLine("map sample", CMDSRC_CLIENT);
    EXPECT_STREQ("start", SV_State.name);
}

}  // namespace
