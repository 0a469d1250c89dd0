// Saved games: the comment, a save and load round trip of a running level,
// info.dat's refusals and settings, the save command's refusals and its slot
// directory, the level file reader's limits and checks, changelevel2's
// visited levels with the travelling players, restart restore, the working
// file helpers and the retry prompt of a failing write.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "client/client.h"
#include "tests/hostcmd/save_fixture.h"

using save_test::Lines;
using save_test::Names;
using save_test::prompt;
using save_test::ReadFile;
using save_test::WriteFile;

namespace {

// --- the comment -------------------------------------------------------------------------

struct CommentCase {
    const char* level;
    int killed, monsters;
    const char* want;
};

TEST(SaveComment, LevelNameAndKillsMakeOneWordOf39Characters) {
    const CommentCase cases[] = {
        {"", 0, 0, "________________kills:__0/__0__________"},
        {"Stone Hall", 5, 20, "Stone_Hall______kills:__5/_20__________"},
        // The kills overwrite a long name from column 16.
        {"The Long Hall of Grey Stone", 3, 141, "The_Long_Hall_ofkills:__3/141__________"},
        // Kills too wide for the rest are cut at 39.
        {"x", 123456789, 123456789, "x_______________kills:123456789/1234567"},
        // A line end in a level name would split info.dat's lines.
        {"Two\nLines", 1, 2, "Two_Lines_______kills:__1/__2__________"},
    };
    for (const CommentCase& c : cases) {
        memset(&cl, 0, sizeof cl);
        snprintf(cl.levelname, sizeof cl.levelname, "%s", c.level);
        cl.stats[14] = c.killed;
        cl.stats[12] = c.monsters;
        char comment[SAVEGAME_COMMENT_LENGTH + 1];
        memset(comment, '#', sizeof comment);
        Host_BuildSaveComment(comment);
        std::string want = c.want;
        want.resize(SAVEGAME_COMMENT_LENGTH, '_');
        EXPECT_EQ(want, std::string(comment)) << c.level;
        EXPECT_EQ((size_t)SAVEGAME_COMMENT_LENGTH, strlen(comment)) << c.level;
    }
}

// --- save and load ---------------------------------------------------------------------------

TEST_F(SaveTest, ALoadedGameIsTheSavedLevelAtTheSaveFormsPrecision) {
    Cvar_SetValue("skill", 2);
    StartGame();
    ASSERT_EQ(2, SV_CurrentSkill);
    const std::vector<int32_t> figures = OfClass("misc_figure");
    ASSERT_EQ(2u, figures.size());
    EntityFields* figure = ED_Vars(EDICT_NUM(figures[0]));
    const float moved[3] = {12.5f, -3.25f, 40.123456f};
    memcpy(figure->origin, moved, sizeof moved);
    figure->frame = 3;
    // An entity the level made after its start, beyond the fresh level's count.
    Edict* extra = ED_Alloc();
    const int32_t extra_number = NUM_FOR_EDICT(extra);
    ED_Vars(extra)->class_name = PR_EngineString(ED_NewString("spark"));
    ED_Vars(extra)->origin[0] = 7;
    // The second figure goes; it must stay gone.
    ED_Free(EDICT_NUM(figures[1]));

    pr_globals[ED_FindGlobal("frames_run")->ofs] = 42;
    char* style = static_cast<char*>(Hunk_AllocUnnamed(5));
    strcpy(style, "abcz");
    SV_State.lightstyles[3] = style;
    EffectSlot* effect = &SV_State.effects[5];
    effect->type = 2;
    effect->expire_time = 0;
    for (int k = 0; k < 9; k++) effect->values[k].f = 0.5f * (float)k - 1.25f;
    effect->values[9].i = 300;
    effect->values[10].i = 7;
    for (int k = 0; k < SPAWN_PARMS; k++) SV_Persistent.clients[0].spawn_parameters[k] = 1.5f * (float)k;
    SV_State.time = 12.345678;
    SV_ObjectiveMask[0] = 0x12345678u;
    SV_ObjectiveMask[1] = 0x80000001u;

    Mark();
    Run("save s1");
    EXPECT_NE(std::string::npos, Output().find("Saving game to /Torvi II/data1/s1/...\n")) << Output();
    EXPECT_EQ((std::vector<std::string>{"first.gip", "info.dat"}), Names(Working("s1")));

    const std::vector<std::string> info = Lines(ReadFile(Working("s1/info.dat")));
    ASSERT_EQ(29u, info.size());
    EXPECT_EQ("5", info[0]);
    EXPECT_EQ("________________kills:__0/__0__________", info[1]);
    EXPECT_EQ("0.000000", info[2]);
    EXPECT_EQ("1.500000", info[3]);
    EXPECT_EQ("22.500000", info[17]);
    EXPECT_EQ("2", info[18]);
    EXPECT_EQ("first", info[19]);
    EXPECT_EQ("12.345678", info[20]);
    EXPECT_EQ("1", info[21]);
    EXPECT_EQ("305419896", info[27]);
    EXPECT_EQ("-2147483647", info[28]);

    // Everything changes before the load puts it back.
    Cvar_SetValue("skill", 0);
    memset(figure->origin, 0, sizeof figure->origin);
    pr_globals[ED_FindGlobal("frames_run")->ofs] = 0;
    SV_ObjectiveMask[0] = SV_ObjectiveMask[1] = 0;
    SV_State.time = 99;

    Mark();
    Run("load s1");
    ASSERT_TRUE(SV_State.active) << Output();
    EXPECT_NE(std::string::npos, Output().find("Loading game from /Torvi II/data1/s1...\n")) << Output();
    EXPECT_STREQ("first", SV_State.name);
    EXPECT_EQ(1, SV_State.paused);
    EXPECT_EQ(1, SV_State.loadgame);
    EXPECT_EQ(2, SV_CurrentSkill);
    EXPECT_EQ(2.0f, skill.value);
    EXPECT_NEAR(12.345678, SV_State.time, 1e-5);
    EXPECT_EQ(0x12345678u, SV_ObjectiveMask[0]);
    EXPECT_EQ(0x80000001u, SV_ObjectiveMask[1]);
    EXPECT_EQ(42.0f, Global("frames_run"));

    Edict* restored = EDICT_NUM(figures[0]);
    EXPECT_FALSE(restored->free);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(moved[i], ED_Vars(restored)->origin[i], 1e-5) << i;
    EXPECT_EQ(3.0f, ED_Vars(restored)->frame);
    EXPECT_EQ(1.0f, ED_Vars(restored)->level_restored);
    EXPECT_STREQ("models/player.mdl", PR_StringText(ED_Vars(restored)->model_name));
    // Linked into the world where it was saved.
    EXPECT_GT(restored->num_leafs, 0);
    EXPECT_FLOAT_EQ(ED_Vars(restored)->origin[0] + ED_Vars(restored)->mins[0] - 1, ED_Vars(restored)->abs_min[0]);
    EXPECT_TRUE(EDICT_NUM(figures[1])->free);
    EXPECT_EQ(nullptr, EDICT_NUM(figures[1])->area.prev);
    ASSERT_LT(extra_number, SV_State.num_edicts);
    EXPECT_STREQ("spark", PR_StringText(ED_Vars(EDICT_NUM(extra_number))->class_name));
    EXPECT_EQ(7.0f, ED_Vars(EDICT_NUM(extra_number))->origin[0]);

    ASSERT_NE(nullptr, SV_State.lightstyles[3]);
    EXPECT_STREQ("abcz", SV_State.lightstyles[3]);
    EXPECT_STREQ("m", SV_State.lightstyles[0]);
    EXPECT_EQ(2, SV_State.effects[5].type);
    for (int k = 0; k < 9; k++) EXPECT_EQ(0.5f * (float)k - 1.25f, SV_State.effects[5].values[k].f) << k;
    EXPECT_EQ(300, SV_State.effects[5].values[9].i);
    EXPECT_EQ(7, SV_State.effects[5].values[10].i);
    EXPECT_EQ(0, SV_State.effects[4].type);
    // The working files are the slot's again.
    EXPECT_TRUE(std::filesystem::exists(Working("first.gip")));
}

TEST_F(SaveTest, ARefusedLoadLeavesTheRunningGameAndItsWorkingFiles) {
    StartGame();
    Run("save good");
    ASSERT_TRUE(std::filesystem::exists(Working("good/first.gip")));
    const std::string good_info = ReadFile(Working("good/info.dat"));
    // info.dat with line 20, the map name, replaced.
    auto info_with_map = [&](const std::string& map) {
        std::vector<std::string> lines = Lines(good_info);
        lines[19] = map;
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    };
    struct Case {
        const char* slot;
        std::string info;   // "" writes no info.dat
        std::string level;  // the slot's first.gip; "" writes none
        const char* want;
    } cases[] = {
        {"absent", "", "", "ERROR: couldn't open.\n"},
        {"old", "4\nsome_comment\n", "5\n", "Savegame is version 4, not 5\n"},
        {"far", info_with_map("../../first"), "5\n", "Couldn't load map\n"},
        {"long", info_with_map(std::string(70, 'm')), "5\n", "Couldn't load map\n"},
        {"bare", good_info, "", "ERROR: couldn't open.\n"},
        {"stale", good_info, "4\n", "Savegame is version 4, not 5\n"},
    };
    WriteFile(Working("second.gip"), "5\n");  // a level visited earlier in this game
    for (const Case& c : cases) {
        if (!c.info.empty() || !c.level.empty()) std::filesystem::create_directories(Working(c.slot));
        if (!c.info.empty()) WriteFile(Working(std::string(c.slot) + "/info.dat"), c.info);
        if (!c.level.empty()) WriteFile(Working(std::string(c.slot) + "/first.gip"), c.level);
        Mark();
        Run(("load " + std::string(c.slot)).c_str());
        EXPECT_NE(std::string::npos, Output().find(c.want)) << c.slot << ": " << Output();
        EXPECT_EQ(std::string::npos, Output().find("SpawnServer")) << c.slot;
        EXPECT_TRUE(SV_State.active) << c.slot;
        EXPECT_TRUE(SV_Persistent.clients[0].active) << c.slot << ": the player stays";
        EXPECT_TRUE(std::filesystem::exists(Working("second.gip"))) << c.slot << ": the working files stay";
        EXPECT_TRUE(std::filesystem::exists(Working("first.gip"))) << c.slot;
    }
    // The good slot still loads.
    Run("load good");
    EXPECT_TRUE(SV_State.active) << Output();
    EXPECT_FALSE(std::filesystem::exists(Working("second.gip")));
}

// Strings that hold the tokenizer's own characters save and load: a brace
// or a comment start inside a quoted string is text, and a '"' (which the
// tokenizer cannot hold inside quotes) comes back as '\''.
TEST_F(SaveTest, StringsHoldingBracesQuotesAndCommentsSaveAndLoad) {
    StartGame();
    const struct {
        const char* saved;
        const char* loaded;
    } cases[] = {
        {"a}b", "a}b"},   {"}", "}"},     {"}x", "}x"},     {"{", "{"},
        {"x\"y", "x'y"},  {"\"", "'"},    {"// no comment", "// no comment"},
        {"a // b } c { d", "a // b } c { d"}, {"two\nlines}", "two\nlines}"},
    };
    std::vector<int32_t> numbers;
    for (const auto& c : cases) {
        Edict* e = ED_Alloc();
        numbers.push_back(NUM_FOR_EDICT(e));
        ED_Vars(e)->class_name = PR_EngineString(ED_NewString("spark"));
        char* text = static_cast<char*>(Hunk_AllocUnnamed((int64_t)strlen(c.saved) + 1));
        strcpy(text, c.saved);
        ED_Vars(e)->net_name = PR_EngineString(text);
        ED_Vars(e)->frags = 5;  // a field after the string: the rest of the block still reads
    }
    snprintf(SV_Persistent.clients[0].name, sizeof SV_Persistent.clients[0].name, "a}b");
    ED_Vars(EDICT_NUM(1))->net_name = PR_EngineString(SV_Persistent.clients[0].name);

    Run("save quoted");
    Mark();
    Run("load quoted");
    ASSERT_TRUE(SV_State.active) << Output();
    EXPECT_STREQ("a}b", PR_StringText(ED_Vars(EDICT_NUM(1))->net_name));
    for (size_t k = 0; k < numbers.size(); k++) {
        const EntityFields* v = ED_Vars(EDICT_NUM(numbers[k]));
        EXPECT_STREQ(cases[k].loaded, PR_StringText(v->net_name)) << cases[k].saved;
        EXPECT_EQ(5.0f, v->frags) << cases[k].saved;
        EXPECT_STREQ("spark", PR_StringText(v->class_name)) << cases[k].saved;
    }
}

TEST_F(SaveTest, InfoSkillIsTruncatedAfterAddingATenthAndSettingsApplyWhenNotNegative) {
    StartGame();
    Run("save s2");
    std::vector<std::string> info = Lines(ReadFile(Working("s2/info.dat")));
    ASSERT_EQ(29u, info.size());
    // The level file keeps the skill variable, which the spawn settles again.
    info[18] = "1.95";
    std::vector<std::string> level = Lines(ReadFile(Working("s2/first.gip")));
    level[2] = "1.95";
    std::string level_text;
    for (const std::string& line : level) level_text += line + "\n";
    WriteFile(Working("s2/first.gip"), level_text);
    info[21] = "9";       // more players than slots: as many as there are
    info[22] = "-1";      // deathmatch left as the load reset it
    info[23] = "1";       // coop
    info[24] = "-3";      // teamplay
    info[25] = "2";       // randomclass
    std::string text;
    for (const std::string& line : info) text += line + "\n";
    WriteFile(Working("s2/info.dat"), text);
    Cvar_SetValue("deathmatch", 1);
    Cvar_SetValue("teamplay", 1);

    Run("load s2");
    ASSERT_TRUE(SV_State.active) << Output();
    EXPECT_EQ(2, SV_CurrentSkill);
    EXPECT_EQ(2.0f, skill.value);
    ASSERT_LT(1, SV_Persistent.slot_count);
    EXPECT_EQ(SV_Persistent.slot_count, SV_Persistent.maxclients);
    EXPECT_EQ(0.0f, deathmatch.value);
    EXPECT_EQ(1.0f, coop.value);
    EXPECT_EQ(0.0f, teamplay.value);
    EXPECT_EQ(2.0f, randomclass.value);
}

TEST_F(SaveTest, SaveRefusesInItsOrderAndWritesNothing) {
    struct Case {
        bool server, intermission, dead;
        const char* line;
        const char* want;
    } cases[] = {
        {false, true, true, "save ..", "Not playing a local game.\n"},
        {true, true, true, "save", "Can't save in intermission.\n"},
        {true, false, true, "save a b", "save <savename> : save a game\n"},
        {true, false, true, "save ..", "Relative pathnames are not allowed.\n"},
        {true, false, false, "save up/../s0", "Relative pathnames are not allowed.\n"},
        {true, false, false, "save sub/s0", "Relative pathnames are not allowed.\n"},
        {true, false, false, "save sub\\s0", "Relative pathnames are not allowed.\n"},
        {true, false, false, "save /s0", "Relative pathnames are not allowed.\n"},
        {true, false, false, "save \"\"", "Relative pathnames are not allowed.\n"},
        {true, false, true, "save s0", "Can't savegame with a dead player\n"},
    };
    StartGame();
    for (const auto& c : cases) {
        SV_State.active = c.server;
        cl.intermission = c.intermission ? 1 : 0;
        ED_Vars(EDICT_NUM(1))->health = c.dead ? 0 : 100;
        Mark();
        Run(c.line);
        EXPECT_EQ(c.want, Output()) << c.line;
    }
    EXPECT_EQ((std::vector<std::string>{"maps", "models", "progs.dat"}), Names(Working()))
        << "no slot and no level file written";
}

TEST_F(SaveTest, LoadRefusesANameThatLeavesTheSaveDirectory) {
    for (const char* line : {"load ..", "load a/b", "load \\b"}) {
        Mark();
        Run(line);
        EXPECT_EQ("Relative pathnames are not allowed.\n", Output()) << line;
    }
    Mark();
    Run("load");
    EXPECT_EQ("load <savename> : load a game\n", Output());
}

TEST_F(SaveTest, SavingOverASlotLeavesNoFileOfTheOlderSave) {
    StartGame();
    std::filesystem::create_directories(Working("s0"));
    WriteFile(Working("s0/older.gip"), "5\n");
    WriteFile(Working("s0/clients.gip"), "5\n");
    WriteFile(Working("s0/notes.txt"), "kept");
    WriteFile(Working("clients.gip"), "5\n");
    Run("save s0");
    EXPECT_EQ((std::vector<std::string>{"first.gip", "info.dat", "notes.txt"}), Names(Working("s0")));
    EXPECT_FALSE(std::filesystem::exists(Working("clients.gip"))) << "the working clients file is not saved";
}

TEST_F(SaveTest, FromAClientSaveAndLoadDoNothing) {
    StartGame();
    Mark();
    Cmd_ExecuteLine("save s0", CMDSRC_CLIENT);
    Cmd_ExecuteLine("load s0", CMDSRC_CLIENT);
    EXPECT_EQ("", Output());
    EXPECT_FALSE(std::filesystem::exists(Working("s0")));
    EXPECT_TRUE(SV_State.active);
}

// --- the level file reader ---------------------------------------------------------------------

struct LevelFileTest : SaveTest {
    std::string level;  // the first level's file as written

    void SetUp() override {
        SaveTest::SetUp();
        StartGame();
        ASSERT_EQ(0, Host_WriteLevelState(0));
        level = ReadFile(Working("first.gip"));
        ASSERT_FALSE(level.empty());
    }
    int Restore(const std::string& text) {
        WriteFile(Working("first.gip"), text);
        return Host_ReadLevelState("first", nullptr, LEVEL_READ_RESTART_RESTORE);
    }
    // An entity block of `length` characters from its brace to its brace.
    static std::string BlockOf(size_t length) {
        const std::string head = "{\n\"class_name\" \"padded\"\n";
        return head + std::string(length - head.size() - 1, ' ') + "}";
    }
};

TEST_F(LevelFileTest, ABlockOf32766CharactersIsReadAndOneMoreIsRefused) {
    const int32_t number = SV_State.num_edicts + 3;
    ASSERT_EQ(0, Restore(level + std::to_string(number) + "\n" + BlockOf(32766) + "\n")) << Output();
    ASSERT_LT(number, SV_State.num_edicts);
    EXPECT_STREQ("padded", PR_StringText(ED_Vars(EDICT_NUM(number))->class_name));
    // The numbers between were never saved.
    EXPECT_TRUE(EDICT_NUM(number - 1)->free);

    ASSERT_EQ(0, Host_WriteLevelState(0));
    level = ReadFile(Working("first.gip"));
    EXPECT_EQ("Loadgame: buffer overflow",
              HostErrorOf([&] { Restore(level + std::to_string(number) + "\n" + BlockOf(32767) + "\n"); }));
}

// A saved game is outside input: damaged entity text refuses the load and
// the program runs on.
TEST_F(LevelFileTest, DamagedEntityTextIsARefusedLoad) {
    const struct {
        const char* blocks;
        const char* want;
    } cases[] = {
        {"40\n\"class_name\" \"x\"\n}\n", "Loadgame: first token isn't a brace"},
        {"40\n{\n\"class_name\" \"x\"\n", "Loadgame: EOF without closing brace"},
        {"40\n{\n\"class_name\"\n", "Loadgame: EOF without closing brace"},
        {"40\n{\n\"class_name\" }\n", "Loadgame: closing brace without data"},
        {"40\n{\n\"class_name\" \"x\n}\n", "Loadgame: EOF without closing brace"},
        {"-1\n{\n\"frames_run\" }\n", "Loadgame: closing brace without data"},
        {"-1\n{\n\"frames_run\" \"1\"\n", "Loadgame: EOF without closing brace"},
        {"40\n{\n\"on_touch\" \"no_such_function\"\n}\n", "Loadgame: ED_ParseEdict: parse error"},
    };
    for (const auto& c : cases) {
        TestEngine_ResetErrors();
        EXPECT_EQ(c.want, HostErrorOf([&] { Restore(level + c.blocks); })) << c.blocks;
        EXPECT_EQ(0, ed_reading_save);
        if (!SV_State.active) {
            SpawnServer("first", nullptr);
            ASSERT_TRUE(SV_State.active);
        }
    }
}

TEST_F(LevelFileTest, AnEntityNumberOutsideTheTableIsAHostError) {
    for (const char* number : {"0", "600", "-2", "99999999999"}) {
        TestEngine_ResetErrors();
        const std::string text = level + number + "\n{\n\"class_name\" \"x\"\n}\n";
        const char* shown = strcmp(number, "99999999999") ? number : "2147483647";
        const std::string want = std::string("Loadgame: bad entity number ") + shown;
        EXPECT_EQ(want, HostErrorOf([&] { Restore(text); })) << number;
        if (!SV_State.active) {
            SpawnServer("first", nullptr);
            ASSERT_TRUE(SV_State.active);
        }
    }
}

TEST_F(LevelFileTest, AModelIndexThatMovedIsCorrectedWithOneDeveloperMessage) {
    // Both figures were saved with the player model's index, 2.
    const std::string saved = "\"model_index\" \"2.000000\"";
    std::string moved = level;
    int replaced = 0;
    for (size_t at = moved.find(saved); at != std::string::npos; at = moved.find(saved, at + 1), replaced++)
        moved.replace(at, saved.size(), "\"model_index\" \"3.000000\"");
    ASSERT_EQ(2, replaced) << level;
    Mark();
    ASSERT_EQ(0, Restore(moved));
    for (int32_t e : OfClass("misc_figure")) EXPECT_EQ(2.0f, ED_Vars(EDICT_NUM(e))->model_index) << e;
    const std::string out = Output();
    const std::string message = "*** Auto-corrected model indexes!\n";
    EXPECT_NE(std::string::npos, out.find(message)) << out;
    EXPECT_EQ(out.find(message), out.rfind(message)) << out;

    Mark();
    ASSERT_EQ(0, Restore(level));
    EXPECT_EQ(std::string::npos, Output().find(message));
}

TEST_F(LevelFileTest, ALevelFileOfAnotherVersionOrMissingIsNotRead) {
    Mark();
    EXPECT_EQ(-1, Restore("4\n" + level.substr(2)));
    EXPECT_EQ("Savegame is version 4, not 5\n", Output());
    Mark();
    EXPECT_EQ(-1, Host_ReadLevelState("never", nullptr, LEVEL_READ_RESTART_RESTORE));
    EXPECT_EQ(-1, Host_ReadLevelState("never", nullptr, LEVEL_READ_REVISIT));
    EXPECT_EQ("Loading game from /Torvi II/data1\\never.gip...\n", Output());
    Mark();
    EXPECT_EQ(-1, Host_ReadLevelState("never", nullptr, LEVEL_READ_LOAD_GAME));
    EXPECT_EQ("ERROR: couldn't open.\n", Output());
}

TEST_F(LevelFileTest, AMapNameTheServerCannotHoldLeavesTheRunningLevel) {
    std::vector<std::string> lines = Lines(level);
    lines[3] = std::string(100, 'q');
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    Mark();
    EXPECT_EQ(-1, Restore(text));
    EXPECT_NE(std::string::npos, Output().find("Couldn't load map\n")) << Output();
    EXPECT_TRUE(SV_State.active);
    EXPECT_STREQ("first", SV_State.name);
}

TEST_F(LevelFileTest, OverlongTextLinesAreCutAndTheLinesAfterThemStillLineUp) {
    std::vector<std::string> lines = Lines(level);
    lines[1] = std::string(5000, 'c');   // the comment
    lines[5] = std::string(3000, 'a');   // light style 0
    lines[6] = "bcd";
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    ASSERT_EQ(0, Restore(text)) << Output();
    EXPECT_STREQ("first", SV_State.name);
    ASSERT_NE(nullptr, SV_State.lightstyles[0]);
    EXPECT_EQ(std::string(255, 'a'), SV_State.lightstyles[0]);
    EXPECT_STREQ("bcd", SV_State.lightstyles[1]);
    EXPECT_STREQ("m", SV_State.lightstyles[63]);
    EXPECT_EQ(2u, OfClass("misc_figure").size());
}

TEST_F(LevelFileTest, RestartRestoreGivesTheStateBackAndReentersTheSavedClients) {
    const int32_t figure = OfClass("misc_figure")[0];
    ED_Vars(EDICT_NUM(figure))->origin[1] = 33;
    ED_Vars(EDICT_NUM(1))->health = 55;
    SV_State.time = 4.5;
    ASSERT_EQ(0, Host_WriteLevelState(0));
    ASSERT_EQ(0, Host_WriteLevelState(1));
    SV_Persistent.serverflags = 6;
    Host_PreviousLevelTime = 1.5;

    ASSERT_EQ(0, Host_ReadLevelState("first", nullptr, LEVEL_READ_RESTART_RESTORE)) << Output();
    EXPECT_EQ(33.0f, ED_Vars(EDICT_NUM(figure))->origin[1]);
    EXPECT_EQ(1.0f, ED_Vars(EDICT_NUM(figure))->level_restored);
    EXPECT_EQ(55.0f, ED_Vars(EDICT_NUM(1))->health);
    EXPECT_EQ(4.5, SV_State.time);
    EXPECT_EQ(0, SV_State.paused);
    EXPECT_EQ(6.0f, PR_GLOBAL(server_flags));
    EXPECT_EQ(1.0f, Global("reenter_calls"));
    EXPECT_EQ(3.0f, Global("reenter_elapsed"));
}

// --- changelevel2 and the travelling players -----------------------------------------------------

TEST_F(SaveTest, Changelevel2SpawnsANewLevelAndRestoresAVisitedOnePaused) {
    StartGame();
    ClientSlot* slot = &SV_Persistent.clients[0];
    snprintf(slot->name, sizeof slot->name, "traveller");
    slot->colours = 0x35;
    slot->player_class = 3;
    for (int k = 0; k < SPAWN_PARMS; k++) slot->spawn_parameters[k] = (float)(k + 10);
    ED_Vars(EDICT_NUM(1))->health = 77;
    const int32_t figure = OfClass("misc_figure")[0];
    ED_Vars(EDICT_NUM(figure))->origin[0] = 100;
    SV_State.time = 5;

    // As the change-level builtin leaves it.
    SV_Persistent.changelevel_issued = 1;
    Mark();
    Run("changelevel2 second");
    ASSERT_TRUE(SV_State.active) << Output();
    EXPECT_STREQ("second", SV_State.name);
    EXPECT_NE(std::string::npos, Output().find("Loading game from /Torvi II/data1\\second.gip...\n")) << Output();
    EXPECT_EQ(0, SV_State.paused);
    EXPECT_EQ(5.0, Host_PreviousLevelTime);
    EXPECT_TRUE(std::filesystem::exists(Working("first.gip")));
    EXPECT_TRUE(std::filesystem::exists(Working("clients.gip")));
    // The player came along through clients.gip and was re-entered.
    EntityFields* player = ED_Vars(EDICT_NUM(1));
    EXPECT_EQ(77.0f, player->health);
    EXPECT_EQ(1.0f, player->level_restored);
    EXPECT_EQ(6.0f, player->team);
    EXPECT_STREQ("traveller", PR_StringText(player->net_name));
    EXPECT_EQ(3.0f, player->class_number);
    EXPECT_EQ(15.0f, PR_GLOBAL(spawn_parms)[5]);
    EXPECT_EQ(1.0f, Global("reenter_calls"));
    EXPECT_FLOAT_EQ((float)(SV_State.time - 5.0), Global("reenter_elapsed"));

    player->health = 64;
    SV_State.time = 9;
    SV_Persistent.changelevel_issued = 1;
    Mark();
    Run("changelevel2 first");
    ASSERT_TRUE(SV_State.active) << Output();
    EXPECT_STREQ("first", SV_State.name);
    EXPECT_NE(std::string::npos, Output().find("Loading game from /Torvi II/data1\\first.gip...\n")) << Output();
    EXPECT_EQ(1, SV_State.paused) << "until the player spawns";
    EXPECT_EQ(5.0, SV_State.time);
    EXPECT_EQ(100.0f, ED_Vars(EDICT_NUM(figure))->origin[0]);
    EXPECT_EQ(0.0f, ED_Vars(EDICT_NUM(figure))->level_restored) << "a revisit is not a restore";
    EXPECT_EQ(64.0f, ED_Vars(EDICT_NUM(1))->health);
    EXPECT_EQ(1.0f, Global("reenter_calls"));
    EXPECT_FLOAT_EQ(-4.0f, Global("reenter_elapsed"));
    EXPECT_TRUE(std::filesystem::exists(Working("second.gip")));
}

TEST_F(SaveTest, Changelevel2RefusesWithoutALevelOrAServer) {
    Mark();
    Run("changelevel2");
    EXPECT_EQ("changelevel2 <levelname> : continue game on a new level in the unit\n", Output());
    Mark();
    Run("changelevel2 second");
    EXPECT_EQ("Only the server may changelevel\n", Output());
}

TEST_F(SaveTest, TheClientsFileHoldsTheActivePlayersOnly) {
    StartGame();
    ED_Vars(EDICT_NUM(1))->health = 42;
    ASSERT_EQ(0, Host_WriteLevelState(1));
    const std::string text = ReadFile(Working("clients.gip"));
    EXPECT_EQ(0u, text.find("5\n1\n{\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"health\" \"42.000000\"")) << text;

    // Not saved: a flagged player, or an empty slot.
    ED_Vars(EDICT_NUM(1))->flags = (float)SAVEGAME_FLAG_NOT_SAVED;
    ASSERT_EQ(0, Host_WriteLevelState(1));
    EXPECT_EQ("5\n", ReadFile(Working("clients.gip")));
    ED_Vars(EDICT_NUM(1))->flags = 0;
    SV_Persistent.clients[0].active = 0;
    ASSERT_EQ(0, Host_WriteLevelState(1));
    EXPECT_EQ("5\n", ReadFile(Working("clients.gip")));
}

// --- the working file helpers ----------------------------------------------------------------------

TEST_F(SaveTest, CopyAndDeleteTakeEveryGipFileWholeAndNothingElse) {
    std::filesystem::create_directories(Working("from/inner.gip"));
    std::filesystem::create_directories(Working("to"));
    const char* files[] = {"a.gip", "LOUD.GIP", "a_very_long_level_name.gip", "notes.txt", "gip"};
    for (const char* f : files) WriteFile(Working(std::string("from/") + f), f);
    WriteFile(Working("to/a.gip"), "older");

    EXPECT_EQ(0, CL_CopySaveFiles("/Torvi II/data1/from/", "/Torvi II/data1/from/*.gip", "/Torvi II/data1/to/"));
    EXPECT_EQ((std::vector<std::string>{"LOUD.GIP", "a.gip", "a_very_long_level_name.gip"}), Names(Working("to")));
    EXPECT_EQ("a.gip", ReadFile(Working("to/a.gip"))) << "an existing file is replaced";
    EXPECT_EQ("a_very_long_level_name.gip", ReadFile(Working("to/a_very_long_level_name.gip")));
    // Into a folder that is not there, every copy fails; nothing matching is no failure.
    EXPECT_EQ(1, CL_CopySaveFiles("/Torvi II/data1/from/", "/Torvi II/data1/from/*.gip", "/Torvi II/data1/none/"));
    EXPECT_EQ(0, CL_CopySaveFiles("/Torvi II/data1/to/", "/Torvi II/data1/to/*.sav", "/Torvi II/data1/from/"));

    CL_DeleteSaveFiles("/Torvi II/data1/from/");
    EXPECT_EQ((std::vector<std::string>{"gip", "inner.gip", "notes.txt"}), Names(Working("from")));

    // Without a directory: the game directory's own.
    WriteFile(Working("level.gip"), "5\n");
    CL_DeleteSaveFiles(nullptr);
    EXPECT_FALSE(std::filesystem::exists(Working("level.gip")));
    EXPECT_TRUE(std::filesystem::exists(Working("to/a.gip")));

    // Before the game directory is known, files elsewhere stay.
    WriteFile(root + "/outside.gip", "5\n");
    WriteFile(Working("level.gip"), "5\n");
    COM_GameDir[0] = 0;
    CL_DeleteSaveFiles(nullptr);
    EXPECT_TRUE(std::filesystem::exists(root + "/outside.gip"));
    EXPECT_TRUE(std::filesystem::exists(Working("level.gip")));
}

// --- a failing write -------------------------------------------------------------------------------

struct FailingWriteTest : SaveTest {
    void SetUp() override {
        SaveTest::SetUp();
        StartGame();
        // A folder where the level's file goes: opening it for writing fails.
        std::filesystem::create_directories(Working("first.gip"));
        Key_LastPress = 'q';
    }
};

TEST_F(FailingWriteTest, TheLevelWriterAsksFirstThenOfThePreviousAttemptWithNoKeyPending) {
    cls.state = CS_DISCONNECTED;
    prompt.answers = {1, 1, 0};
    Mark();
    EXPECT_EQ(1, Host_WriteLevelState(0));
    ASSERT_EQ(3u, prompt.asked.size());
    EXPECT_EQ(0u, prompt.asked[0].find("The level could not be saved properly.  You may be out")) << prompt.asked[0];
    for (int i : {1, 2})
        EXPECT_EQ(0u, prompt.asked[i].find("The level could not be saved properly on the previous attempt.  "))
            << prompt.asked[i];
    EXPECT_NE(std::string::npos, prompt.asked[0].find("otherwise 'N' to ignore."));
    for (int32_t seen : prompt.last_press_seen) EXPECT_EQ(0, seen);
    EXPECT_EQ("ERROR: couldn't open.\nERROR: couldn't open.\nERROR: couldn't open.\n", Output());

    // Saving stops when the level was not written and no retry was wanted.
    prompt = save_test::Prompt();
    Run("save s3");
    EXPECT_EQ(1u, prompt.asked.size());
    EXPECT_FALSE(std::filesystem::exists(Working("s3")));
}

TEST_F(FailingWriteTest, ADedicatedServerRetriesABoundedNumberOfTimes) {
    ASSERT_EQ(CS_DEDICATED, cls.state);
    Host_SaveAskYesNo = SCR_AskYesNo;  // the server's own prompt: yes at once
    Mark();
    EXPECT_EQ(1, Host_WriteLevelState(0));
    const std::string out = Output();
    size_t opens = 0;
    const std::string open_error = "ERROR: couldn't open.\n";
    for (size_t at = out.find(open_error); at != std::string::npos; at = out.find(open_error, at + 1)) opens++;
    EXPECT_EQ((size_t)SAVEGAME_DEDICATED_ATTEMPTS, opens);
    EXPECT_NE(std::string::npos, out.find("ERROR: giving up after 3 attempts.\n")) << out;
}

TEST_F(FailingWriteTest, ASaveThatFailsPartWayAsksAgainAndKeepsTheOldSlot) {
    std::filesystem::remove(Working("first.gip"));
    Run("save s4");
    const std::string old_info = ReadFile(Working("s4/info.dat"));
    const std::string old_level = ReadFile(Working("s4/first.gip"));
    ASSERT_FALSE(old_info.empty());
    ASSERT_FALSE(old_level.empty());
    SV_State.time += 10;  // the next save differs
    // Where the level's copy goes in the folder the save is written into
    // stands a folder: the copy fails.
    std::filesystem::create_directories(Working("s4..new/first.gip"));
    cls.state = CS_DISCONNECTED;
    prompt.answers = {1, 0};
    Run("save s4");
    ASSERT_EQ(2u, prompt.asked.size());
    EXPECT_EQ(0u, prompt.asked[0].find("The game could not be saved properly.  You may")) << prompt.asked[0];
    EXPECT_EQ(0u, prompt.asked[1].find("The game could not be saved properly on the previous attempt.  "));
    EXPECT_NE(std::string::npos, prompt.asked[1].find("re-save the game, otherwise 'N' to ignore."));
    EXPECT_EQ(old_info, ReadFile(Working("s4/info.dat")));
    EXPECT_EQ(old_level, ReadFile(Working("s4/first.gip")));

    // info.dat cannot be opened: the command ends, the old slot stays.
    std::filesystem::remove_all(Working("s4..new"));
    std::filesystem::create_directories(Working("s4..new/info.dat"));
    prompt = save_test::Prompt();
    Mark();
    Run("save s4");
    EXPECT_NE(std::string::npos, Output().find("ERROR: couldn't open.\n")) << Output();
    EXPECT_EQ(old_info, ReadFile(Working("s4/info.dat")));
    EXPECT_EQ(old_level, ReadFile(Working("s4/first.gip")));

    // Once nothing is in the way, the new save takes the slot's place whole.
    std::filesystem::remove_all(Working("s4..new"));
    Run("save s4");
    EXPECT_NE(old_info, ReadFile(Working("s4/info.dat")));
    EXPECT_EQ((std::vector<std::string>{"first.gip", "info.dat"}), Names(Working("s4")));
    EXPECT_FALSE(std::filesystem::exists(Working("s4..new")));
}

TEST_F(FailingWriteTest, ACopyBackThatFailsAsksToLoadAgainAndNoAbortsTheLoad) {
    std::filesystem::remove(Working("first.gip"));
    Run("save s5");
    ASSERT_TRUE(std::filesystem::exists(Working("s5/first.gip")));
    // A folder in the working directory where the copy must go.
    std::filesystem::remove(Working("first.gip"));
    std::filesystem::create_directories(Working("first.gip"));
    cls.state = CS_DISCONNECTED;
    prompt.answers = {1, 0};
    Mark();
    Run("load s5");
    ASSERT_EQ(2u, prompt.asked.size());
    EXPECT_EQ(0u, prompt.asked[0].find("The game could not be loaded properly.  You may")) << prompt.asked[0];
    EXPECT_EQ(0u, prompt.asked[1].find("The game could not be loaded properly on the previous attempt.  "));
    EXPECT_NE(std::string::npos, prompt.asked[1].find("re-load the game, otherwise 'N' to abort."));
    EXPECT_EQ(std::string::npos, Output().find("SpawnServer")) << Output();
}

}  // namespace
