// The command language: line splitting, the tokenizer's arguments, the
// buffer's limits, prepending, wait, aliases and their runaway expansion,
// the '+' switches, exec, echo and forwarding to the server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_sys.h"
#include "platform/dev_test.h"

namespace {

// Every run of the "rec" command: its arguments after the name joined by '|'.
std::vector<std::string> recorded;
// Rec_f pushes to this list and to recorded together, but some tests clear only one of them, so
// equal indexes mean the same run only while both were cleared together.
std::vector<std::string> recorded_args;
// Holds the source of the latest run only, and SetUp does not reset it, so a test must run "rec"
// before reading it.
CmdSource recorded_source;

// The '|' shows where the tokenizer split, which a blank could not, since a quoted argument may
// hold blanks. A bare "rec" records an empty string, so it still counts as a run.
void Rec_f() {
    std::string line;
    for (int i = 1; i < Cmd_Argc(); i++) {
        if (i > 1) line += '|';
        line += Cmd_Argv(i);
    }
    recorded.push_back(line);
    recorded_args.push_back(Cmd_Args());
    // Copied while the command runs, because Cmd_ExecuteLine puts the previous source back before
    // it returns.
    recorded_source = Cmd_Source;
}

// Gives each test its own temporary directory, memory block and set of commands. "rec" is the
// probe: a test feeds in text, then compares what Rec_f recorded and what the console printed.
class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char templ[] = "/tmp/torvi-cmd-XXXXXX";
        root_ = mkdtemp(templ);
        DevTest_Reset(root_.c_str());
        Args({});
        block_ = std::malloc(kMemory);
        Memory_Init(block_, kMemory);
        Cbuf_Init();
        Cmd_Init();
        // Registered after the built-in commands, so it stands ahead of them in the newest-first
        // list, an order the completion test relies on.
        Cmd_AddCommand("rec", Rec_f);
        // These lists are globals and outlive the fixture, so runs recorded by an earlier test
        // have to be cleared here.
        recorded.clear();
        recorded_args.clear();
        // Console text reaches the system console output on a dedicated
        // server, where the test reads it back.
        Sys_IsDedicated = 1;
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
    }
    void TearDown() override {
        std::system(("rm -rf '" + root_ + "'").c_str());
        std::free(block_);
    }

    // The first slot stands for the program's name and is left empty. The pointer table lives in a
    // member so that it outlasts the call, and the strings are not copied here, so callers pass
    // literals.
    void Args(std::vector<const char*> words) {
        args_ = {""};
        args_.insert(args_.end(), words.begin(), words.end());
        COM_InitArgv((int)args_.size(), args_.data());
    }
    // Console text printed since the last call.
    std::string Printed() {
        // The capture is read whole each time and seen_ marks how far earlier calls got, so the
        // text may only grow between calls. Tests also call this and ignore the result, to skip
        // what their preparation printed.
        const std::string all = DevTest_ConsoleText();
        const std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }
    // Makes a single pass over the buffer, so lines held back by "wait" stay there for the next
    // Cbuf_Execute. The text is appended with no newline before or after it; a last line without
    // one still runs.
    void Run(const std::string& text) {
        Cbuf_AddText(text.c_str());
        Cbuf_Execute();
    }
    // The length comes from cursize, because the buffer's text is counted and not ended by a null
    // character.
    std::string Pending() const { return std::string((const char*)Cmd_Text.data, (size_t)Cmd_Text.cursize); }
    // Scripts are found along the search path: one game directory.
    void WriteFile(const std::string& name, const std::string& data) {
        // The directory joins the search path on the first script only, so later calls just add
        // files to it.
        if (!game_dir_) {
            std::filesystem::create_directories(root_ + "/Torvi II/data1");
            COM_AddGameDirectory("/Torvi II/data1");
            game_dir_ = true;
        }
        // Binary mode keeps the byte count exact, which the size-limit tests need. The temporary
        // stream closes at the end of this statement, so the script is complete on disk before an
        // "exec" reads it.
        std::ofstream(root_ + "/Torvi II/data1/" + name, std::ios::binary) << data;
    }
    bool game_dir_ = false;

    static constexpr int32_t kMemory = 4 << 20;
    std::string root_;
    void* block_ = nullptr;
    std::vector<const char*> args_;
    size_t seen_ = 0;
};

using Lines = std::vector<std::string>;

// ---- Lines and arguments -------------------------------------------------------

TEST_F(CmdTest, BufferSplitsLinesAtNewlinesAndAtSemicolonsOutsideQuotes) {
    // In the row with \xff, the literal is broken up because a hex escape swallows every hex digit
    // after it, so an 'a' or 'b' directly behind would become part of the number. The row expects
    // those bytes to separate words just as blanks do.
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"rec a;rec b", {"a", "b"}},
        {"rec a\nrec b\n", {"a", "b"}},
        {"rec \"a;b\" c", {"a;b|c"}},
        // A newline ends the line even inside quotes; the rest is a line of its own.
        {"rec \"a\nrec b\"", {"a", "b\""}},
        // A quote inside a word still counts for the splitting.
        {"rec x\"y;z\" w", {"x\"y;z\"|w"}},
        {"rec a;;\n;rec b;", {"a", "b"}},
        // A comment runs to the end of its line, which a semicolon still ends.
        {"rec a // note\nrec b", {"a", "b"}},
        {"rec a // note; rec b", {"a", "b"}},
        {"// rec a\nrec c", {"c"}},
        {"rec \"http://x\"", {"http://x"}},
        // The tokenizer's single-character tokens and its blanks.
        {"rec {a} (b) c:d 'e", {"{|a|}|(|b|)|c|:|d|'|e"}},
        {"rec\xff" "a\x01\x80" "b", {"a|b"}},
        {"rec \"unclosed text", {"unclosed text"}},
        {"REC caps", {"caps"}},
        {"  \t rec   spaced   ", {"spaced"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        recorded.clear();
        Run(c.text);
        EXPECT_EQ(recorded, c.lines);
        // Several rows have no final newline, so this also checks that an unended last line is
        // taken out of the buffer.
        EXPECT_EQ(Cmd_Text.cursize, 0);
    }
}

TEST_F(CmdTest, ArgumentTextIsTheRestOfTheLineAsWritten) {
    // Blanks between the name and the first argument are skipped, but later ones, the quotes and
    // trailing blanks are kept. The last row shows that a comment stays in this raw text although
    // the tokenizer makes no argument of it.
    const struct {
        const char* line;
        const char* args;
    } cases[] = {
        {"rec  a  \"b c\"  ", "a  \"b c\"  "},
        {"rec", ""},
        {"rec   ", ""},
        {"rec // only a comment", "// only a comment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        recorded_args.clear();
        // Goes straight to the line executor, so the buffer's splitting has no part in the result.
        Cmd_ExecuteLine(c.line, CMDSRC_LOCAL);
        ASSERT_EQ(recorded_args.size(), 1u);
        EXPECT_EQ(recorded_args[0], c.args);
    }
}

TEST_F(CmdTest, TokenizerKeepsEightyArgumentsAndStopsAtANewline) {
    // The name and 84 words make 85 tokens. With 80 kept, the name is argument 0 and "w79" is the
    // last one; "w80" to "w84" are dropped.
    std::string line = "rec";
    for (int i = 1; i <= 84; i++) line += " w" + std::to_string(i);
    Cmd_Tokenize(line.c_str());
    EXPECT_EQ(Cmd_Argc(), CMD_MAX_ARGS);
    EXPECT_STREQ(Cmd_Argv(79), "w79");
    // An index outside the range yields an empty string and not a null pointer, so commands may
    // read a missing argument without checking the count first.
    EXPECT_STREQ(Cmd_Argv(80), "");
    EXPECT_STREQ(Cmd_Argv(-1), "");
    // The argument text still holds the dropped words.
    EXPECT_EQ(std::string(Cmd_Args()), line.substr(4));

    Cmd_Tokenize("one two\nthree");
    EXPECT_EQ(Cmd_Argc(), 2);
    EXPECT_STREQ(Cmd_Argv(1), "two");

    Cmd_Tokenize("");
    EXPECT_EQ(Cmd_Argc(), 0);
    EXPECT_STREQ(Cmd_Argv(0), "");
    EXPECT_STREQ(Cmd_Args(), "");

    // A token longer than the tokenizer's buffer is cut.
    const std::string word(1500, 'x');
    Cmd_Tokenize(("rec " + word + " y").c_str());
    // Three arguments and not more: the cut-off tail of the long word is skipped and does not turn
    // up as a further token.
    EXPECT_EQ(Cmd_Argc(), 3);
    EXPECT_EQ(std::string(Cmd_Argv(1)), word.substr(0, COM_TOKEN_SIZE - 1));
    EXPECT_STREQ(Cmd_Argv(2), "y");

    // Eighty tokens of the longest kind fit the argument store.
    std::string big;
    // The letter changes from token to token, so an argument that was overwritten or mixed up with
    // its neighbour would show. Token 79 is made of 'b', as 79 % 26 is 1.
    for (int i = 0; i < CMD_MAX_ARGS; i++) big += std::string(COM_TOKEN_SIZE - 1, (char)('a' + i % 26)) + " ";
    Cmd_Tokenize(big.c_str());
    ASSERT_EQ(Cmd_Argc(), CMD_MAX_ARGS);
    EXPECT_EQ(std::string(Cmd_Argv(79)), std::string(COM_TOKEN_SIZE - 1, (char)('a' + 79 % 26)));
}

TEST_F(CmdTest, BufferLinesOfUpTo1023CharactersRunAndLongerOnesAreDropped) {
    // The 4 is the length of "rec ", so this line has 1023 characters in all and the next one
    // 1024, one on each side of the limit.
    const std::string fits = "rec " + std::string(CMD_LINE_SIZE - 1 - 4, 'a');
    const std::string too_long = "rec " + std::string(CMD_LINE_SIZE - 4, 'b');
    // The semicolon after the long line matters: only that line is dropped, and the one behind it
    // must still run.
    Run(fits + "\n" + too_long + ";rec after");
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0], fits.substr(4));
    EXPECT_EQ(recorded[1], "after");
    EXPECT_NE(Printed().find("too long"), std::string::npos);
}

TEST_F(CmdTest, LookupRunsCommandsThenAliasesThenVariables) {
    // Registration is handed the variable's address, so static storage keeps it valid after the
    // test body has returned.
    static Cvar shade = {"shade", const_cast<char*>("1"), 0, 0, 0.0f, nullptr};
    Cvar_RegisterVariable(&shade);
    Run("alias echo rec from-alias");
    // This alias shares its name with the variable, and the one above with a built-in command, so
    // each pair shows which kind is looked up first.
    Run("alias shade rec shadowed");
    Run("alias Mixed rec mixed");
    recorded.clear();
    Printed();

    Run("echo plain");
    EXPECT_EQ(Printed(), "plain \n");
    EXPECT_TRUE(recorded.empty());

    Run("shade 5");
    EXPECT_EQ(recorded, Lines{"shadowed"});
    // The unchanged text proves that "shade 5" went to the alias alone and did not also set the
    // variable.
    EXPECT_STREQ(shade.text, "1");

    Run("MIXED;EXEC");
    EXPECT_EQ(recorded, (Lines{"shadowed", "mixed"}));
    EXPECT_EQ(Printed(), "exec <filename> : execute a script file\n");

    // Variables match exactly; an unknown word is reported and the rest runs.
    Run("nosuch a b;rec next");
    EXPECT_EQ(Printed(), "Unknown command \"nosuch\"\n");
    EXPECT_EQ(recorded.back(), "next");
}

TEST_F(CmdTest, ClientLinesReachCommandsButNotAliasesOrVariables) {
    static Cvar secret = {"secret", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
    Cvar_RegisterVariable(&secret);
    Run("alias grant rec granted");
    recorded.clear();
    Printed();

    Cmd_ExecuteLine("rec hi", CMDSRC_CLIENT);
    EXPECT_EQ(recorded, Lines{"hi"});
    EXPECT_EQ(recorded_source, CMDSRC_CLIENT);

    Cmd_ExecuteLine("grant", CMDSRC_CLIENT);
    Cmd_ExecuteLine("secret 1", CMDSRC_CLIENT);
    EXPECT_EQ(Printed(), "Unknown command \"grant\"\nUnknown command \"secret\"\n");
    // An alias runs by putting its value into the buffer, so an empty buffer shows that "grant"
    // was not expanded.
    EXPECT_EQ(Cmd_Text.cursize, 0);
    EXPECT_STREQ(secret.text, "0");

    // Text run from the buffer counts as local, even right after lines that came from a client.
    Run("rec local");
    EXPECT_EQ(recorded_source, CMDSRC_LOCAL);
}

// A line's source lasts while it runs: afterwards, and after a host error
// out of it, the source is what it was before, so code that runs next (a
// drop, say) is not taken for the client's.
TEST_F(CmdTest, ALinePutsThePreviousSourceBackOnEveryWayOut) {
    // A lambda without captures converts to a plain function pointer, the same kind of handler as
    // Rec_f. The exception leaves through Cmd_ExecuteLine, which therefore has to restore the
    // source during unwinding too.
    Cmd_AddCommand("fail", [] { throw HostAbort("failed"); });
    Cmd_ExecuteLine("rec hi", CMDSRC_CLIENT);
    EXPECT_EQ(recorded_source, CMDSRC_CLIENT);
    EXPECT_EQ(Cmd_Source, CMDSRC_LOCAL);

    EXPECT_THROW(Cmd_ExecuteLine("fail", CMDSRC_CLIENT), HostAbort);
    EXPECT_EQ(Cmd_Source, CMDSRC_LOCAL);

    // Nested: a client's line inside a local one leaves the local source on.
    Cmd_Source = CMDSRC_CLIENT;
    Cmd_ExecuteLine("rec nested", CMDSRC_LOCAL);
    EXPECT_EQ(recorded_source, CMDSRC_LOCAL);
    EXPECT_EQ(Cmd_Source, CMDSRC_CLIENT);
    // Cmd_Source is a global that was set by hand above, so the test puts it back itself.
    Cmd_Source = CMDSRC_LOCAL;
}

// ---- Buffer --------------------------------------------------------------------

TEST_F(CmdTest, AppendTakesUpTo8191CharactersAndRefusesMoreWhole) {
    // An append can use all but one byte of the buffer: 8191 of 8192. The single "b" that follows
    // would be the 8192nd and is refused.
    Cbuf_AddText(std::string(CMD_BUFFER_SIZE - 1, 'a').c_str());
    EXPECT_EQ(Cmd_Text.cursize, CMD_BUFFER_SIZE - 1);
    EXPECT_EQ(Printed(), "");
    Cbuf_AddText("b");
    EXPECT_EQ(Cmd_Text.cursize, CMD_BUFFER_SIZE - 1);
    EXPECT_EQ(Printed(), "Cbuf_AddText: overflow\n");

    SZ_Clear(&Cmd_Text);
    Cbuf_AddText(std::string(CMD_BUFFER_SIZE, 'a').c_str());
    // Nothing was stored, not even the part that would have fitted, so a command cannot run with
    // its end cut off.
    EXPECT_EQ(Cmd_Text.cursize, 0);
    EXPECT_EQ(Printed(), "Cbuf_AddText: overflow\n");
}

TEST_F(CmdTest, PrependGoesAheadOfPendingTextOrIsRefusedWhole) {
    Cbuf_AddText("rec pending\n");
    Cbuf_PrependText("rec first");
    // The prepend adds a newline of its own; without it the two lines would merge into "rec
    // firstrec pending".
    EXPECT_EQ(Pending(), "rec first\nrec pending\n");
    Cbuf_Execute();
    EXPECT_EQ(recorded, (Lines{"first", "pending"}));

    // Text that no longer fits with what is pending is refused and the pending
    // text is kept as it was.
    const std::string pending(8000, ';');
    Cbuf_AddText(pending.c_str());
    Printed();
    // The 8000 pending characters, these 200 and the added newline come to 8201, which is more
    // than 8192.
    Cbuf_PrependText(std::string(200, 'x').c_str());
    EXPECT_EQ(Printed(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(Pending(), pending);

    // Alone, 8191 characters and the newline fill the buffer exactly.
    SZ_Clear(&Cmd_Text);
    Cbuf_PrependText(std::string(CMD_BUFFER_SIZE - 1, 'y').c_str());
    EXPECT_EQ(Cmd_Text.cursize, CMD_BUFFER_SIZE);
    EXPECT_EQ(Printed(), "");
    SZ_Clear(&Cmd_Text);
    Cbuf_PrependText(std::string(CMD_BUFFER_SIZE, 'y').c_str());
    EXPECT_EQ(Cmd_Text.cursize, 0);
    EXPECT_EQ(Printed(), "Cbuf_AddText: overflow\n");
}

TEST_F(CmdTest, WaitHoldsTheRestUntilTheNextExecute) {
    // The first pass stops at the first "wait" and the second runs "rec 2" and stops again. The
    // third meets only the other "wait", so "rec 3" needs a fourth pass.
    Run("rec 1;wait;rec 2;wait;wait;rec 3");
    EXPECT_EQ(recorded, Lines{"1"});
    // The flag is already down when the pass ends; left up, it could hold back the next one as
    // well.
    EXPECT_EQ(Cmd_WaitFlag, 0);
    Cbuf_Execute();
    EXPECT_EQ(recorded, (Lines{"1", "2"}));
    Cbuf_Execute();
    EXPECT_EQ(recorded, (Lines{"1", "2"}));
    Cbuf_Execute();
    EXPECT_EQ(recorded, (Lines{"1", "2", "3"}));
    EXPECT_EQ(Cmd_Text.cursize, 0);

    // Text added by a line runs in the same pass unless the line waited.
    Run("alias later \"rec a;wait;rec b\"");
    recorded.clear();
    // The alias text goes in front of "rec c", so its "wait" also holds back "rec c", which was on
    // the original line.
    Run("later;rec c");
    EXPECT_EQ(recorded, Lines{"a"});
    Cbuf_Execute();
    EXPECT_EQ(recorded, (Lines{"a", "b", "c"}));
}

// ---- Aliases -------------------------------------------------------------------

TEST_F(CmdTest, AliasExpandsAheadOfTheRestOfTheBuffer) {
    Run("alias two \"rec 1;rec 2\"");
    // When "two" runs, "rec 3" is still pending. The value is put ahead of it, which gives the
    // order 1, 2, 3 where an append would give 3, 1, 2.
    Run("two;rec 3");
    EXPECT_EQ(recorded, (Lines{"1", "2", "3"}));

    // Arguments are joined by single blanks; nested aliases expand in place.
    Run("alias inner rec   in    side");
    Run("alias outer \"inner;rec out\"");
    recorded.clear();
    Run("outer;rec last");
    EXPECT_EQ(recorded, (Lines{"in|side", "out", "last"}));
}

TEST_F(CmdTest, AliasListsDefinesAndRedefines) {
    Run("alias first echo one");
    Run("alias bare");
    Run("alias first echo uno");
    int count = 0;
    // Two entries after three definitions: defining "first" again replaced the value of the
    // existing entry and added no second one.
    for (CommandAlias* a = Cmd_Aliases; a; a = a->next) count++;
    EXPECT_EQ(count, 2);
    // Names are compared exactly when defining: another case is another alias.
    Run("alias FIRST echo other");
    count = 0;
    for (CommandAlias* a = Cmd_Aliases; a; a = a->next) count++;
    EXPECT_EQ(count, 3);
    Printed();

    Run("alias");
    // A value is stored with its newline and the listing adds another, hence the empty line after
    // each entry. "bare" has a value of just the newline. New aliases go to the head of the list,
    // so the newest comes first.
    EXPECT_EQ(Printed(), "Current alias commands:\nFIRST : echo other\n\nbare : \n\nfirst : echo uno\n\n");
    Run("first");
    EXPECT_EQ(Printed(), "other \n");  // the newest of the names that match ignoring case
}

TEST_F(CmdTest, AliasNameAndValueLimits) {
    // A value counts its joining blanks and its newline. For v3 that is 600 + 1 + 421 + 1 = 1023,
    // which fits; v4 has one character more and is refused.
    const struct {
        std::string line;
        const char* printed;
        bool defined;
    } cases[] = {
        {"alias " + std::string(31, 'n') + " rec x", "", true},
        {"alias " + std::string(32, 'm') + " rec x", "Alias name is too long\n", false},
        // The value with its newline holds at most 1023 characters.
        {"alias v1 " + std::string(1022, 'a'), "", true},
        {"alias v2 " + std::string(1023, 'a'), "Alias value is too long\n", false},
        {"alias v3 " + std::string(600, 'a') + " " + std::string(421, 'b'), "", true},
        {"alias v4 " + std::string(600, 'a') + " " + std::string(422, 'b'), "Alias value is too long\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        CommandAlias* before = Cmd_Aliases;
        // Run would not do here: the v lines are longer than the 1023 characters the buffer
        // accepts for a line, so they would be dropped before "alias" saw them.
        Cmd_ExecuteLine(c.line.c_str(), CMDSRC_LOCAL);
        EXPECT_EQ(Printed(), c.printed);
        // A new alias becomes the head of the list, so a changed head means it was defined, and a
        // refused one must leave the head alone.
        EXPECT_EQ(Cmd_Aliases != before, c.defined);
        if (c.defined) {
            EXPECT_EQ(Cmd_Aliases->value[strlen(Cmd_Aliases->value) - 1], '\n');
        }
    }
}

TEST_F(CmdTest, SelfExpandingAliasesEndWithinOnePass) {
    // Each expansion leaves one more empty line behind, so the buffer fills
    // and the next expansion is refused, or the line limit stops it first.
    const char* loops[] = {
        "alias loop loop",
        "alias grow \"grow;grow\"",
        "alias ping pong;alias pong ping",
        "alias deep \"rec d;deep\"",
    };
    const char* starts[] = {"loop", "grow", "ping", "deep"};
    // The count covers both tables, in which the same index holds a definition and the name that
    // starts it; a new loop needs an entry in each and a higher bound.
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(loops[i]);
        Run(loops[i]);
        Printed();
        Run(starts[i]);
        // Whichever limit ends the loop, no leftover text may remain to start it again on the next
        // pass.
        EXPECT_EQ(Cmd_Text.cursize, 0);
        const std::string printed = Printed();
        EXPECT_TRUE(printed.find("Cbuf_AddText: overflow\n") != std::string::npos ||
                    printed.find("Cbuf_Execute: more than") != std::string::npos);
        // The buffer works normally again.
        recorded.clear();
        Run("rec ok");
        EXPECT_EQ(recorded, Lines{"ok"});
    }
}

// Kept outside the handler because a command takes no parameters through which it could report; it
// starts at zero by static initialisation.
int again_runs;
// Each run uses up one line and puts one back, so the buffer neither drains nor grows. Overflow
// cannot end this loop, which leaves the line limit as the only stop.
void Again_f() {
    again_runs++;
    Cbuf_PrependText("again");
}

TEST_F(CmdTest, ACommandThatKeepsRequeueingItselfIsStoppedAndTheRestDropped) {
    Cmd_AddCommand("again", Again_f);
    Run("again;rec never");
    EXPECT_EQ(again_runs, CBUF_MAX_LINES_PER_EXECUTE);
    EXPECT_EQ(Cmd_Text.cursize, 0);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(Printed(), "Cbuf_Execute: more than 16384 lines at once, the rest of the command text is dropped\n");
    Run("rec ok");
    EXPECT_EQ(recorded, Lines{"ok"});
}

TEST_F(CmdTest, AFullBufferOfShortLinesRunsInOnePass) {
    // Each line takes 6 characters, so the loop ends at 1365 lines and 8190 characters. That is
    // within the 8191 an append accepts and far below the 16384 lines allowed in a pass.
    std::string text;
    while (text.size() + 6 < (size_t)CMD_BUFFER_SIZE) text += "rec x;";
    Run(text);
    EXPECT_EQ(recorded.size(), text.size() / 6);
    EXPECT_EQ(Printed(), "");
}

// ---- Built-in commands -----------------------------------------------------------

TEST_F(CmdTest, EchoPrintsEachArgumentWithABlank) {
    // Every argument is followed by a blank, the last one included. The row with percent signs
    // checks that the text is printed as it stands and is not taken for a format string.
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"echo", "\n"},
        {"echo a", "a \n"},
        {"echo a \"b  c\" d", "a b  c d \n"},
        {"echo 100% %s", "100% %s \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(CmdTest, StuffCmdsTurnsPlusSwitchesIntoLines) {
    // The arguments are joined by blanks and a line runs from a '+' to the next '+' or '-', even
    // inside a word: "my-host" is cut to "my", and "a+b" gives two lines. The blank before the
    // next switch stays, as in "map demo1 ".
    const struct {
        std::vector<const char*> args;
        const char* lines;  // prepended text, without the prepend's newline
    } cases[] = {
        {{"+map", "demo1", "-dedicated", "+skill", "2"}, "map demo1 \nskill 2\n"},
        {{"-dedicated", "8"}, ""},
        {{"+connect", "my-host"}, "connect my\n"},
        {{"+exec", "a+b"}, "exec a\nb\n"},
        {{"-x", "+god"}, "god\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Args(c.args);
        SZ_Clear(&Cmd_Text);
        Cbuf_AddText("rec pending\n");
        Cmd_ExecuteLine("stuffcmds", CMDSRC_LOCAL);
        // Without any '+' switch nothing is prepended, not even the newline.
        const std::string expected = *c.lines ? std::string(c.lines) + "\n" : "";
        EXPECT_EQ(Pending(), expected + "rec pending\n");
    }

    // Null entries of the argument table are skipped.
    static const char* table[] = {"", "+a", nullptr, "+b"};
    // Set directly, not through Args, so that the null entry is in the table when "stuffcmds"
    // walks it. The table is static because the global pointer outlives this scope.
    COM_Argv = table;
    COM_Argc = 4;
    SZ_Clear(&Cmd_Text);
    Cmd_ExecuteLine("stuffcmds", CMDSRC_LOCAL);
    // The second newline at the end is the one the prepend adds to whatever it is given.
    EXPECT_EQ(Pending(), "a \nb\n\n");

    Printed();
    SZ_Clear(&Cmd_Text);
    Cmd_ExecuteLine("stuffcmds now", CMDSRC_LOCAL);
    EXPECT_EQ(Printed(), "stuffcmds : execute command line parameters\n");
    EXPECT_EQ(Cmd_Text.cursize, 0);
}

TEST_F(CmdTest, StuffCmdsRunsTheSwitchesBeforeTheRestOfTheScript) {
    Args({"+rec", "one", "+rec", "two"});
    Run("stuffcmds;rec three");
    EXPECT_EQ(recorded, (Lines{"one", "two", "three"}));
}

TEST_F(CmdTest, ExecRunsAScriptAheadOfThePendingText) {
    WriteFile("a.cfg", "rec a1\n// a comment\nrec \"a;2\";rec a3");
    const int32_t mark = Hunk_CurrentLowMark();
    // The script has no newline at its end, so "rec a3" and "rec after" stay separate lines only
    // if one is put between them.
    Run("exec a.cfg;rec after");
    EXPECT_EQ(recorded, (Lines{"a1", "a;2", "a3", "after"}));
    EXPECT_NE(Printed().find("execing a.cfg\n"), std::string::npos);
    // Loading a script must leave nothing on the low hunk, or every "exec" would use up memory for
    // good.
    EXPECT_EQ(Hunk_CurrentLowMark(), mark);

    // Scripts exec others; each runs in place.
    WriteFile("outer.cfg", "rec o1\nexec a.cfg\nrec o2\n");
    recorded.clear();
    Run("exec outer.cfg");
    EXPECT_EQ(recorded, (Lines{"o1", "a1", "a;2", "a3", "o2"}));
}

TEST_F(CmdTest, ExecRefusesWhatItCannotRunWhole) {
    WriteFile("big.cfg", std::string(CMD_BUFFER_SIZE, ';'));
    // This file does exist, one level above the game directory, so the "../" rows are refused for
    // their path and not because nothing is there.
    std::ofstream(root_ + "/Torvi II/outside.cfg") << "rec outside";
    // The 8 is the length of "rec full", which makes the script 8191 characters. With the newline
    // added by the prepend it fills the 8192 bytes exactly, while big.cfg would need 8193.
    WriteFile("full.cfg", std::string(CMD_BUFFER_SIZE - 1 - 8, ';') + "rec full");
    const int32_t mark = Hunk_CurrentLowMark();
    // The row with "c:" needs its quotes, because a bare ':' is a token of its own. The name would
    // fall into three arguments and the usage text would be printed instead.
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"exec", "exec <filename> : execute a script file\n"},
        {"exec a b", "exec <filename> : execute a script file\n"},
        {"exec missing.cfg", "couldn't exec missing.cfg\n"},
        {"exec ../outside.cfg", "couldn't exec ../outside.cfg: not a relative path\n"},
        {"exec sub/../../outside.cfg", "couldn't exec sub/../../outside.cfg: not a relative path\n"},
        {"exec /etc/passwd", "couldn't exec /etc/passwd: not a relative path\n"},
        {"exec \\\\host\\share.cfg", "couldn't exec \\\\host\\share.cfg: not a relative path\n"},
        {"exec \"c:autoexec.cfg\"", "couldn't exec c:autoexec.cfg: not a relative path\n"},
        {"exec big.cfg", "couldn't exec big.cfg: 8192 characters do not fit the command buffer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        const std::string printed = Printed();
        // The file system may add its own diagnostics before ours.
        ASSERT_GE(printed.size(), strlen(c.printed));
        EXPECT_EQ(printed.substr(printed.size() - strlen(c.printed)), c.printed);
        EXPECT_EQ(Cmd_Text.cursize, 0);
        EXPECT_EQ(Hunk_CurrentLowMark(), mark);
    }
    // Checked once after the loop, so it covers all the refused rows: none of them ran even a part
    // of a script.
    EXPECT_TRUE(recorded.empty());

    // The largest script that fits runs.
    Run("exec full.cfg");
    EXPECT_EQ(recorded, Lines{"full"});
}

// ---- Forwarding ------------------------------------------------------------------

class ForwardTest : public CmdTest {
protected:
    void SetUp() override {
        CmdTest::SetUp();
        // A command registered without a handler is forwarded to the server under its own name.
        Cmd_AddCommand("kill", nullptr);
        // The client's message is pointed at 64 bytes inside the fixture, small enough to fill
        // exactly in a test and valid only while the fixture lives.
        cls.message = sizebuf{};
        cls.message.data = storage_;
        cls.message.maxsize = sizeof storage_;
    }
    // Built from the counted length because the message contains null terminators, at which a
    // plain C string would stop.
    std::string Sent() const { return std::string((const char*)cls.message.data, (size_t)cls.message.cursize); }
    uint8_t storage_[64];
};

TEST_F(ForwardTest, NothingIsSentUnlessConnected) {
    cls.state = CS_DISCONNECTED;
    Run("cmd say hi;kill");
    EXPECT_EQ(Printed(), "Can't \"cmd\", not connected\nCan't \"kill\", not connected\n");
    EXPECT_EQ(cls.message.cursize, 0);

    cls.state = CS_CONNECTED;
    // While a demo plays the client counts as connected, yet the lines are swallowed without being
    // sent and without a complaint.
    cls.demoplayback = 1;
    Run("cmd say hi;kill");
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(cls.message.cursize, 0);
}

TEST_F(ForwardTest, ConnectedLinesGoOutAsOneStringCommandEach) {
    cls.state = CS_CONNECTED;
    // Each message is the byte 4, the text and a null terminator. "cmd" sends only what follows
    // it, while "kill" sends its own name as typed. Without arguments a newline takes the place of
    // the argument text.
    const struct {
        const char* line;
        std::string sent;
    } cases[] = {
        {"cmd say  \"hi there\"", std::string("\x04say  \"hi there\"", 16) + '\0'},
        {"CMD", std::string("\x04\n", 2) + '\0'},
        {"kill", std::string("\x04kill \n", 7) + '\0'},
        {"KILL me now", std::string("\x04KILL me now", 12) + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SZ_Clear(&cls.message);
        Run(c.line);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(ForwardTest, ALineThatDoesNotFitTheMessageIsDropped) {
    cls.state = CS_CONNECTED;
    // Sixty-two characters, the type byte and the terminator make 64 and fill the message to its
    // last byte.
    Run("cmd " + std::string(sizeof storage_ - 2, 'x'));  // type byte, text, terminator
    EXPECT_EQ((size_t)cls.message.cursize, sizeof storage_);
    SZ_Clear(&cls.message);
    Printed();
    Run("cmd " + std::string(sizeof storage_ - 1, 'x'));
    // The size is checked before anything is written: a lone type byte left behind would garble
    // whatever is added to the message next.
    EXPECT_EQ(cls.message.cursize, 0);
    EXPECT_EQ(Printed(), "Can't \"cmd\", the message to the server is full\n");
}

// ---- Registration and queries --------------------------------------------------------

TEST_F(CmdTest, AddCommandRefusesDuplicatesAndVariableNames) {
    static Cvar named = {"named", const_cast<char*>("x"), 0, 0, 0.0f, nullptr};
    static Cvar blank = {"blank", const_cast<char*>(""), 0, 0, 0.0f, nullptr};
    Cvar_RegisterVariable(&named);
    Cvar_RegisterVariable(&blank);
    Printed();
    const struct {
        const char* name;
        const char* printed;
        int registered;
    } cases[] = {
        {"rec", "Cmd_AddCommand: rec already defined\n", 1},
        {"named", "Cmd_AddCommand: named already defined as a var\n", 0},
        {"blank", "", 1},   // a variable with empty text does not block
        {"Rec", "", 1},     // the check is case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCommand* before = Cmd_Functions;
        Cmd_AddCommand(c.name, Rec_f);
        EXPECT_EQ(Printed(), c.printed);
        EXPECT_EQ(Cmd_IsCommand(c.name), c.registered);
        // Accepted commands go to the head of the list, so the head must change in exactly the
        // rows that print nothing.
        EXPECT_EQ(Cmd_Functions != before, *c.printed == 0);
    }
}

TEST_F(CmdTest, AddCommandAfterStartUpIsFatal) {
    Sys_IsDedicated = 0;  // a dedicated server's fatal error waits for a minute
    Host_Initialized = 1;
    // In the tests a fatal error arrives as a DeviceExit exception carrying its message. The line
    // after the call is reached only if no error was raised.
    try {
        Cmd_AddCommand("late", Rec_f);
        ADD_FAILURE() << "no fatal error";
    } catch (const DeviceExit& exit) {
        EXPECT_EQ(exit.message, "Cmd_AddCommand after host_initialized");
    }
    // Has to go back to 0, since the SetUp of any later test adds commands and would hit the same
    // fatal error.
    Host_Initialized = 0;
}

TEST_F(CmdTest, CompletionAndQueriesFollowListOrder) {
    Cmd_AddCommand("echoes", Rec_f);
    EXPECT_STREQ(Cmd_CompleteName("ech"), "echoes");  // newest first
    // The first name in the list with this prefix wins, even though the older "echo" matches
    // exactly.
    EXPECT_STREQ(Cmd_CompleteName("echo"), "echoes");
    EXPECT_STREQ(Cmd_CompleteName("ex"), "exec");
    EXPECT_EQ(Cmd_CompleteName("ECH"), nullptr);       // case-sensitive
    EXPECT_EQ(Cmd_CompleteName(""), nullptr);
    EXPECT_EQ(Cmd_CompleteName("zzz"), nullptr);
    EXPECT_EQ(Cmd_IsCommand("exec"), 1);
    EXPECT_EQ(Cmd_IsCommand("EXEC"), 0);

    Printed();
    // Unlike completion, this listing ignores case and shows every match, still in list order.
    Cmd_PrintMatching("EC");
    EXPECT_EQ(Printed(), "echoes\necho\n");
    Cmd_PrintMatching("E");
    EXPECT_EQ(Printed(), "echoes\necho\nexec\n");

    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    Cmd_WriteNames(file);
    // A stream that was just written must be repositioned before it is read, and the reading has
    // to start at the beginning.
    rewind(file);
    char text[64] = {};
    ASSERT_NE(fgets(text, sizeof text, file), nullptr);
    EXPECT_STREQ(text, "   echoes\n");
    ASSERT_NE(fgets(text, sizeof text, file), nullptr);
    EXPECT_STREQ(text, "   rec\n");
    fclose(file);
}

TEST_F(CmdTest, CheckParmFindsArgumentsIgnoringCase) {
    Cmd_Tokenize("rec Alpha beta ALPHA");
    // Gives the position of the first match, so 1 for "Alpha" and not 3 for "ALPHA". Zero can mean
    // "not found" because the search starts behind the command's name.
    EXPECT_EQ(Cmd_CheckParm("alpha"), 1);
    EXPECT_EQ(Cmd_CheckParm("BETA"), 2);
    EXPECT_EQ(Cmd_CheckParm("rec"), 0);  // the command's own name is not searched
    EXPECT_EQ(Cmd_CheckParm("gamma"), 0);
    Sys_IsDedicated = 0;
    try {
        Cmd_CheckParm(nullptr);
        ADD_FAILURE() << "no fatal error";
    } catch (const DeviceExit& exit) {
        EXPECT_EQ(exit.message, "Cmd_CheckParm: NULL");
    }

    char* copy = Cmd_CopyString("kept");
    EXPECT_STREQ(copy, "kept");
    // The copy belongs to the caller and comes from the zone allocator, so it goes back through
    // Z_Free and not through free.
    Z_Free(copy);
}

}  // namespace
