// Console variables: registration, values from text, setting, the console's
// show-and-set, completion, the archived config lines and the server flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/server.h"
#include "platform/dev_sys.h"
#include "platform/dev_test.h"

namespace {

// These tests drive console variables through their public calls and through console text,
// checking the stored text, the parsed number, the list and the printed messages. CvarTest gives
// each test fresh memory, a command buffer, two recording commands and a captured console;
// ServerFlagTest adds one hand-built client slot. The variables are static locals because the list
// links the records themselves, so they must outlive the registering call. Commands that run leave
// their names in a shared vector, which shows when text meant as a value was executed instead.
std::vector<std::string> ran;
void Ran_f() { ran.push_back(Cmd_Argv(0)); }

// The cast only fits the literal to the field's type. Registration replaces the pointer with a
// zone copy, which the first test checks by comparing addresses.
Cvar MakeVar(const char* name, const char* text, int32_t archive = 0, int32_t server = 0) {
    return Cvar{name, const_cast<char*>(text), archive, server, 0.0f, nullptr};
}

class CvarTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevTest_Reset();
        COM_InitArgv(1, args_);
        block_ = std::malloc(kMemory);
        Memory_Init(block_, kMemory);
        Cbuf_Init();
        Cmd_Init();
        // "quit" is what the quoting test tries to smuggle in, and "taken" is a command name for a
        // variable to collide with.
        Cmd_AddCommand("quit", Ran_f);
        Cmd_AddCommand("taken", Ran_f);
        // The vector is a global, so names recorded by an earlier test would still be there.
        ran.clear();
        Sys_IsDedicated = 1;
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
    }
    void TearDown() override { std::free(block_); }

    // The captured text keeps growing, so this returns just the part added since the last call and
    // moves the mark. Tests call it and drop the result to skip registration output.
    std::string Printed() {
        const std::string all = DevTest_ConsoleText();
        const std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }
    void Run(const std::string& text) {
        Cbuf_AddText(text.c_str());
        Cbuf_Execute();
    }
    // EXPECT is used because gtest's ASSERT macros need a function returning void, so the null
    // stream is handled by the explicit return.
    static std::string Archived() {
        FILE* file = tmpfile();
        EXPECT_NE(file, nullptr);
        if (!file) return "";
        Cvar_WriteArchived(file);
        std::string text;
        // C requires a reposition between writing and reading on one stream; it also takes the
        // read back to the first byte.
        rewind(file);
        // The int keeps EOF distinct from a real 0xFF byte, which a char could not do.
        for (int c; (c = fgetc(file)) != EOF;) text += (char)c;
        fclose(file);
        return text;
    }

    static constexpr int32_t kMemory = 2 << 20;
    const char* args_[1] = {""};
    void* block_ = nullptr;
    size_t seen_ = 0;
};

TEST_F(CvarTest, RegistrationCopiesTheDefaultAndLinksNewestFirst) {
    // This is a writable array and not a literal because the test changes its first character at
    // the end.
    static char first_default[] = "12.5";
    static Cvar first = MakeVar("first", first_default);
    static Cvar second = MakeVar("second", "word");
    Cvar_RegisterVariable(&first);
    Cvar_RegisterVariable(&second);

    // EXPECT_NE compares the two addresses here, while EXPECT_STREQ below compares the characters.
    EXPECT_NE(first.text, first_default);
    EXPECT_STREQ(first.text, "12.5");
    EXPECT_FLOAT_EQ(first.value, 12.5f);
    EXPECT_EQ(second.value, 0.0f);
    EXPECT_EQ(Cvar_Variables, &second);
    EXPECT_EQ(second.next, &first);
    EXPECT_EQ(Cvar_Find("first"), &first);
    EXPECT_EQ(Cvar_Find("FIRST"), nullptr);
    EXPECT_EQ(Cvar_Find("firs"), nullptr);
    // The zone copy is the variable's own: changing the default does nothing.
    first_default[0] = '9';
    EXPECT_STREQ(Cvar_GetString("first"), "12.5");
}

TEST_F(CvarTest, DuplicateAndCommandNamedRegistrationsStayUnlinked) {
    static Cvar original = MakeVar("dup", "1");
    static Cvar again = MakeVar("dup", "2");
    static Cvar command = MakeVar("taken", "3");
    // The pointer is taken before registration, so comparing it later shows that a refused record
    // keeps its own default and gets no zone copy.
    static const char* again_default = again.text;
    Cvar_RegisterVariable(&original);
    Printed();

    Cvar_RegisterVariable(&again);
    EXPECT_EQ(Printed(), "Can't register variable dup, allready defined\n");
    EXPECT_EQ(again.text, again_default);
    EXPECT_EQ(Cvar_Find("dup"), &original);

    Cvar_RegisterVariable(&command);
    EXPECT_EQ(Printed(), "Cvar_RegisterVariable: taken is a command\n");
    EXPECT_EQ(Cvar_Find("taken"), nullptr);
    EXPECT_EQ(Cvar_Variables, &original);

    // Registering the same record twice does not loop the list.
    Cvar_RegisterVariable(&original);
    // Linking the head again would make its next pointer refer to itself, and each walk of the
    // list would then run forever.
    EXPECT_EQ(original.next, nullptr);
}

TEST_F(CvarTest, ValuesFollowTheNumberSyntaxOfText) {
    static Cvar v = MakeVar("v", "0");
    Cvar_RegisterVariable(&v);
    // "0x10" is hexadecimal, "'A" gives the character code 65, and "7abc" stops at the first
    // non-digit. " 5" gives 0 because leading blanks are not skipped, unlike with atof.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"letters", 0.0f}, {"0x10", 16.0f}, {"'A", 65.0f}, {"-2.5", -2.5f},
        {"1.25", 1.25f},   {"7abc", 7.0f},  {"", 0.0f},    {" 5", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar_Set("v", c.text);
        EXPECT_STREQ(v.text, c.text);
        EXPECT_FLOAT_EQ(v.value, c.value);
        EXPECT_FLOAT_EQ(Cvar_GetValue("v"), c.value);
    }
    // The value by name is parsed from the text again, not the stored number.
    v.value = 99.0f;
    // The text is still " 5" from the last case, so parsing gives 0 although the stored number was
    // just set to 99.
    EXPECT_FLOAT_EQ(Cvar_GetValue("v"), 0.0f);
    EXPECT_EQ(Cvar_GetValue("nosuch"), 0.0f);
    EXPECT_STREQ(Cvar_GetString("nosuch"), "");
}

TEST_F(CvarTest, SetReplacesTheTextAndReportsUnknownNames) {
    static Cvar v = MakeVar("v", "start");
    Cvar_RegisterVariable(&v);
    Printed();

    Cvar_Set("nosuch", "1");
    EXPECT_EQ(Printed(), "Cvar_Set: variable nosuch not found\n");
    Cvar_Set("V", "1");
    EXPECT_EQ(Printed(), "Cvar_Set: variable V not found\n");
    EXPECT_STREQ(v.text, "start");

    // Setting the variable to its own text reads it before it is freed.
    const char* before = v.text;
    Cvar_Set("v", v.text);
    EXPECT_STREQ(v.text, "start");
    // A different address means the new copy was allocated while the old text was still held.
    EXPECT_NE(v.text, before);

    // Every set gives back the old text: many sets leave the zone as it was.
    for (int i = 0; i < 10000; i++) Cvar_Set("v", std::string(1 + i % 300, 'a').c_str());
    // The lengths cycle from 1 to 300, about 1.5 million characters in all, so blocks of many
    // sizes were taken and returned before this check.
    Z_CheckHeap();
}

TEST_F(CvarTest, SetValueWritesSixDecimals) {
    static Cvar v = MakeVar("v", "0");
    Cvar_RegisterVariable(&v);
    // The longest case has a sign, 39 digits, a point and six decimals: 47 characters and a
    // terminator. The digits after 1e30 are those of the nearest float.
    const struct {
        float number;
        const char* text;
    } cases[] = {
        {1.0f, "1.000000"},
        {0.05f, "0.050000"},
        {-3.5f, "-3.500000"},
        // Far beyond what callers use, the text is still whole.
        {1e30f, "1000000015047466219876688855040.000000"},
        {-3.4028235e38f, "-340282346638528859811704183484516925440.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar_SetValue("v", c.number);
        EXPECT_STREQ(v.text, c.text);
    }
}

TEST_F(CvarTest, ConsoleShowsAndSetsByExactName) {
    static Cvar gravity = MakeVar("sv_gravity", "800");
    Cvar_RegisterVariable(&gravity);
    Printed();

    Run("sv_gravity");
    EXPECT_EQ(Printed(), "\"sv_gravity\" is \"800\"\n");
    Run("sv_gravity 100 200");
    // Just the first argument is used; the 200 is dropped. Quotes are what keep blanks inside one
    // value.
    EXPECT_STREQ(gravity.text, "100");
    Run("sv_gravity \"with blanks\"");
    EXPECT_STREQ(gravity.text, "with blanks");
    EXPECT_EQ(Printed(), "");
    Run("SV_GRAVITY 5");
    EXPECT_EQ(Printed(), "Unknown command \"SV_GRAVITY\"\n");
    EXPECT_STREQ(gravity.text, "with blanks");

    // Tokenizing directly skips command dispatch, so the return value can be seen: 0 means the
    // name is no variable, 1 that the line was handled.
    Cmd_Tokenize("nosuch 1");
    EXPECT_EQ(Cvar_ConsoleCommand(), 0);
    Cmd_Tokenize("sv_gravity");
    EXPECT_EQ(Cvar_ConsoleCommand(), 1);
}

TEST_F(CvarTest, CompletionIsAPrefixInListOrder) {
    static Cvar a = MakeVar("sv_gravity", "800");
    static Cvar b = MakeVar("sv_friction", "4");
    static Cvar c = MakeVar("cl_speed", "1");
    Cvar_RegisterVariable(&a);
    Cvar_RegisterVariable(&b);
    Cvar_RegisterVariable(&c);
    EXPECT_STREQ(Cvar_Complete("sv_"), "sv_friction");  // newest first
    EXPECT_STREQ(Cvar_Complete("sv_g"), "sv_gravity");
    EXPECT_STREQ(Cvar_Complete("cl_speed"), "cl_speed");
    EXPECT_EQ(Cvar_Complete("SV_"), nullptr);
    EXPECT_EQ(Cvar_Complete("cl_speeds"), nullptr);
    // An empty prefix would match the first variable, so it is expected to give no completion at
    // all.
    EXPECT_EQ(Cvar_Complete(""), nullptr);
    EXPECT_EQ(Cvar_Complete(nullptr), nullptr);
}

TEST_F(CvarTest, ArchivedVariablesAreWrittenNewestFirst) {
    static Cvar a = MakeVar("name", "player", 1);
    static Cvar b = MakeVar("hidden", "1", 0);
    static Cvar c = MakeVar("volume", "0.7", 1);
    Cvar_RegisterVariable(&a);
    Cvar_RegisterVariable(&b);
    Cvar_RegisterVariable(&c);
    // The list runs volume, hidden, name; the middle record lacks the archive flag and is passed
    // over.
    EXPECT_EQ(Archived(), "volume \"0.7\"\nname \"player\"\n");
}

TEST_F(CvarTest, ArchivedValuesCannotBreakOutOfTheirQuotes) {
    static Cvar v = MakeVar("_cl_name", "", 1);
    Cvar_RegisterVariable(&v);
    // Double quotes and newlines are dropped, since either could end the quoted value. Semicolons,
    // slashes and high bytes stay, because inside quotes they are plain text.
    const struct {
        const char* text;
        const char* kept;   // what the written line sets again
    } cases[] = {
        {"a\" ; quit ; \"", "a ; quit ; "},
        {"x\nquit", "xquit"},
        {"\";quit;//", ";quit;//"},
        {"semi;colon", "semi;colon"},
        {"//not a comment", "//not a comment"},
        {"\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar_Set("_cl_name", c.text);
        const std::string written = Archived();
        // The reset proves that the kept text comes from running the written line and not from the
        // earlier set.
        Cvar_Set("_cl_name", "reset");
        ran.clear();
        Run(written);
        EXPECT_TRUE(ran.empty());
        EXPECT_STREQ(v.text, c.kept);
        // An empty buffer shows that the whole line was consumed, with nothing waiting to run
        // later.
        EXPECT_EQ(Cmd_Text.cursize, 0);
    }
}

// Adds one active, spawned client to the base fixture, so that server notices land in a buffer the
// test can read.
class ServerFlagTest : public CvarTest {
protected:
    void SetUp() override {
        CvarTest::SetUp();
        std::memset(&slot_, 0, sizeof slot_);
        slot_.active = 1;
        slot_.spawned = 1;
        // The message points into the slot's own array, so the slot must not be copied or moved
        // after this. The memset has to come first or it would wipe the pointer.
        slot_.message.data = slot_.message_buffer;
        slot_.message.maxsize = sizeof slot_.message_buffer;
        SV_Persistent.maxclients = 1;
        SV_Persistent.slot_count = 1;
        SV_Persistent.clients = &slot_;
    }
    // Whether a changed-to notice for the text went to the client.
    bool Announced(const std::string& text) const {
        // The length comes from cursize because the buffer holds message bytes, not a terminated
        // string.
        const std::string sent((const char*)slot_.message.data, (size_t)slot_.message.cursize);
        return sent.find(text) != std::string::npos;
    }
    ClientSlot slot_;
};

TEST_F(ServerFlagTest, OnlyRealChangesOfServerVariablesReachTheClientsWhileAServerRuns) {
    static Cvar shared = MakeVar("teamplay", "0", 0, 1);
    static Cvar local = MakeVar("crosshair", "0");
    Cvar_RegisterVariable(&shared);
    Cvar_RegisterVariable(&local);
    SV_State.active = 1;

    // Setting "0" over "0" is no change, and crosshair has no server flag, so neither may write to
    // the client.
    Cvar_Set("teamplay", "0");
    Cvar_Set("crosshair", "1");
    EXPECT_EQ(slot_.message.cursize, 0);

    Cvar_Set("teamplay", "1");
    EXPECT_TRUE(Announced("\"teamplay\" changed to \"1\"\n"));

    // Without this the notice for "1" would still be in the buffer and the next size check would
    // fail.
    SZ_Clear(&slot_.message);
    SV_State.active = 0;
    Cvar_Set("teamplay", "2");
    EXPECT_EQ(slot_.message.cursize, 0);
    EXPECT_STREQ(shared.text, "2");
}

}  // namespace
