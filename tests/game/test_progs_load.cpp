// Program loading: both layouts of the system globals and the load report,
// the checks that refuse a damaged progs.dat, string values of program and
// engine texts, look-ups by name, the field cache, the text tables and the
// console variables of the virtual machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/crc.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "platform/dev_test.h"
#include "tests/engine_fixture.h"
#include "tools/progs_asm.h"
#include "tools/text_tables.h"

namespace {

// Assembles the word lowest byte first, so it works at any byte offset, aligned or not, and on a
// host of either byte order. Bytes FC FF FF FF give -4. There is no range check: the caller keeps
// at + 3 inside the vector.
int32_t GetLong(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)bytes[at + i] << (8 * i);
    return (int32_t)v;
}
// The inverse of GetLong. The value goes through unsigned so that a negative one splits into its
// two's complement bytes. It overwrites four bytes in place and leaves the size of the image
// alone.
void PutLong(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)((uint32_t)value >> (8 * i));
}
// For the 16-bit members of statement and definition records, where a full PutLong would overwrite
// the neighbour as well.
void PutShort(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}

// Header words by number.
enum { H_VERSION, H_CRC, H_OFS_ST, H_NUM_ST, H_OFS_GD, H_NUM_GD, H_OFS_FD, H_NUM_FD, H_OFS_FN, H_NUM_FN,
       // A word's byte position is four times its number, so H_FIELDS, number 14, starts at byte
       // 56. The order here has to match the file's header, since the tests use these numbers as
       // positions.
       H_OFS_STR, H_NUM_STR, H_OFS_GL, H_NUM_GL, H_FIELDS };

// Fixture for tests that build a program in `as`, write it out as progs.dat and let the engine
// load it. Whatever a test adds to `as` before it calls Sample() ends up in the same file.
struct LoadTest : EngineTest {
    ProgsAsm as;

    // The constructor runs before SetUp, so these settings are in place when EngineTest::SetUp
    // runs.
    LoadTest() {
        engine.memory = 8 << 20;
        engine.virtual_clock = false;
        engine.tag = "prload";
    }
    // Each test starts from an empty program in layout 1.11. A test for layout 1.12 calls
    // ProgsAsm_Init again before it adds anything.
    void SetUp() override {
        EngineTest::SetUp();
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
    }

    void WriteFile(const char* name, const std::vector<uint8_t>& bytes) { WriteData(name, bytes); }
    // The text is written byte for byte, without a closing zero or any change to its line breaks,
    // which the line rule tests depend on.
    void WriteText(const char* name, const std::string& text) {
        WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A small program with a function, a field and a saved global.
    std::vector<uint8_t> Sample() {
        ProgsAsm_Global(&as, "counter", EV_FLOAT, true);
        ProgsAsm_Field(&as, "gravity", EV_FLOAT);
        ProgsAsm_BeginFunction(&as, "main", {{"n", EV_FLOAT}});
        // Computes counter = n + n, so a run with 21 in the first parameter leaves 42 in counter.
        ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "n"), ProgsAsm_Sym(&as, "n"), ProgsAsm_Sym(&as, "counter"));
        ProgsAsm_EndFunction(&as);
        std::vector<uint8_t> bytes = ProgsAsm_Write(&as);
        // An EXPECT rather than an ASSERT, because gtest's ASSERT macros return without a value
        // and this function has to return the bytes.
        EXPECT_TRUE(as.error.empty()) << as.error;
        return bytes;
    }
    // Runs the action, expects it to end in the engine's fatal exit and returns the text of that
    // exit, so that a test can compare the message. The test device reports the exit as a
    // DeviceExit exception, which is what lets one test provoke many fatal errors in a row.
    std::string FatalMessage(const std::function<void()>& action) {
        Sys_IsDedicated = 0;  // the fatal path then answers a message box instead of waiting
        try {
            action();
        } catch (const DeviceExit& exit) {
            Sys_IsDedicated = 1;
            EXPECT_EQ(exit.code, 1);
            return exit.message;
        }
        Sys_IsDedicated = 1;
        // Reached only if the action came back normally. The failure is recorded here, and the
        // empty text then also fails the caller's comparison with a real message.
        ADD_FAILURE() << "no fatal error";
        return "";
    }
    // Replaces the progs.dat of an earlier call, so a test can try one damaged image after
    // another.
    std::string LoadFails(const std::vector<uint8_t>& bytes) {
        WriteFile("progs.dat", bytes);
        return FatalMessage(PR_LoadProgs);
    }
};

// ---- Layouts ----------------------------------------------------------------------

TEST_F(LoadTest, Layout111ReportsItsCrcAndPlacesTheGlobals) {
    const std::vector<uint8_t> bytes = Sample();
    WriteFile("progs.dat", bytes);
    // Output() is compared from this mark on, so it is set directly before the load whose report
    // is wanted.
    Mark();
    PR_LoadProgs();
    EXPECT_NE(Output().find("Loaded progs.dat (38488 crc: 1.11)\n"), std::string::npos) << Output();
    EXPECT_EQ(pr_layout, PROGS_LAYOUT_111);
    EXPECT_NE(pr_globals_111, nullptr);
    EXPECT_EQ(pr_globals_112, nullptr);
    EXPECT_EQ(PR_PlayerClassGlobal(), nullptr);
    // Written through the layout's named member and read back by raw word number, which pins the
    // member's position: server_flags is word 40 in this layout.
    PR_GLOBAL(server_flags) = 3;
    EXPECT_EQ(pr_globals[40], 3);
    PR_GLOBAL(on_class_change) = 9;
    // Function values are integers, so the word is read as one. Word 104 is the last of the 105
    // globals that the loader demands of this layout.
    EXPECT_EQ(reinterpret_cast<int32_t*>(pr_globals)[104], 9);
    // The checksum covers every byte of the file, header included, so any change to the image
    // changes it.
    EXPECT_EQ(pr_crc, CRC_Block(bytes.data(), (int32_t)bytes.size()));
    // The size is the header plus four bytes for each field, rounded up to the header's alignment:
    // never below the sum, and less than one alignment step above it. With an alignment of 8 and
    // an odd number of fields, for example, 4 bytes are added.
    EXPECT_EQ(pr_edict_size % (int32_t)alignof(EdictHeader), 0);
    EXPECT_GE(pr_edict_size, (int32_t)sizeof(EdictHeader) + 4 * pr_header.entityfields);
    EXPECT_LT(pr_edict_size, (int32_t)(sizeof(EdictHeader) + alignof(EdictHeader)) + 4 * pr_header.entityfields);
}

TEST_F(LoadTest, Layout112TakesThePlayerClassAndShiftsTheGlobals) {
    // Static, so that the variable outlives the test body: registration is handed its address, not
    // a copy. It has to be registered before the load, which takes the class from it.
    static Cvar playerclass = {"_cl_playerclass", const_cast<char*>("3"), 1, 0, 0.0f, nullptr};
    Cvar_RegisterVariable(&playerclass);
    ProgsAsm_Init(&as, PROGS_LAYOUT_112);
    WriteFile("progs.dat", Sample());
    Mark();
    PR_LoadProgs();
    EXPECT_NE(Output().find("Loaded progs.dat (26905 crc: 1.12)\n"), std::string::npos) << Output();
    EXPECT_EQ(pr_layout, PROGS_LAYOUT_112);
    // Word 40 holds the player class here, where layout 1.11 has server_flags. The inserted word
    // pushes server_flags to 41.
    EXPECT_EQ(pr_globals[40], 3);
    ASSERT_NE(PR_PlayerClassGlobal(), nullptr);
    EXPECT_EQ(*PR_PlayerClassGlobal(), 3);
    PR_GLOBAL(server_flags) = 5;
    EXPECT_EQ(pr_globals[41], 5);
    PR_GLOBAL(frame_cycle_wrapped) = 1;
    EXPECT_EQ(pr_globals[87], 1);
    PR_GLOBAL(on_frame_start) = 2;
    EXPECT_EQ(reinterpret_cast<int32_t*>(pr_globals)[93], 2);
    // Words up to 39 sit where layout 1.11 has them.
    PR_GLOBAL(coop_mode) = 1;
    EXPECT_EQ(pr_globals[38], 1);
}

TEST_F(LoadTest, ReloadReplacesTheProgramAndItsLayout) {
    WriteFile("progs.dat", Sample());
    PR_LoadProgs();
    // Starting the assembler afresh drops "main" from it, so if the name is still found after the
    // second load, it was left over from the first program.
    ProgsAsm_Init(&as, PROGS_LAYOUT_112);
    ProgsAsm_BeginFunction(&as, "other");
    ProgsAsm_EndFunction(&as);
    WriteFile("progs.dat", ProgsAsm_Write(&as));
    PR_LoadProgs();
    EXPECT_EQ(pr_layout, PROGS_LAYOUT_112);
    // The pointer of the layout not in use has to be cleared by the load. Left set, it would still
    // lead to the replaced program's globals.
    EXPECT_EQ(pr_globals_111, nullptr);
    EXPECT_EQ(ED_FindFunction("main"), nullptr);
    EXPECT_NE(ED_FindFunction("other"), nullptr);
}

TEST_F(LoadTest, TablesAtUnalignedOffsetsStillLoad) {
    std::vector<uint8_t> bytes = Sample();
    // Two bytes after the header move every table off the word grid.
    bytes.insert(bytes.begin() + (long)sizeof(ProgsHeader), 2, 0xEE);
    // Only the six table offsets move by the two inserted bytes. The counts between them in the
    // header stay as they are.
    for (int w : {H_OFS_ST, H_OFS_GD, H_OFS_FD, H_OFS_FN, H_OFS_STR, H_OFS_GL})
        PutLong(bytes, 4 * (size_t)w, GetLong(bytes, 4 * (size_t)w) + 2);
    WriteFile("progs.dat", bytes);
    PR_LoadProgs();
    // The file offsets are no longer multiples of four, yet the tables the engine works on must
    // be, because they are read as whole words.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pr_globals) % 4, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pr_functions) % 4, 0u);
    ProgsFunction* f = ED_FindFunction("main");
    ASSERT_NE(f, nullptr);
    pr_globals[OFS_PARM0] = 21;
    PR_ExecuteProgram(PR_FunctionIndex(f));
    EXPECT_EQ(pr_globals[ED_FindGlobal("counter")->ofs], 42);
}

// ---- Refused files ----------------------------------------------------------------------

TEST_F(LoadTest, MissingVersionAndCrcAreFatal) {
    // No progs.dat has been written at this point, so this has to stay ahead of the first
    // LoadFails.
    EXPECT_EQ(FatalMessage(PR_LoadProgs), "PR_LoadProgs: couldn't load progs.dat");
    const std::vector<uint8_t> good = Sample();
    std::vector<uint8_t> bytes = good;
    PutLong(bytes, 4 * H_VERSION, 7);
    EXPECT_EQ(LoadFails(bytes), "progs.dat has wrong version number (7 should be 6)");
    bytes = good;
    PutLong(bytes, 4 * H_CRC, 12345);
    EXPECT_EQ(LoadFails(bytes), "progs.dat system vars have been modified, progdefs is out of date");
    // Forty bytes end inside the header, whose last used word starts at byte 56. The image still
    // carries the wrong checksum from above, so this also shows that the length is checked before
    // the header's contents.
    EXPECT_EQ(LoadFails(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)), "PR_LoadProgs: progs.dat has no header");
}

// One way to spoil a good image. The edit gets a private copy, and its message has to appear
// somewhere in the fatal text.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* message;  // a part of the fatal message
};

TEST_F(LoadTest, DamagedFilesAreRefusedWithAClearMessage) {
    // Added before Sample() writes the image, so that the file holds a builtin's record next to
    // that of "main".
    ProgsAsm_Builtin(&as, "print", 1, 1);
    const std::vector<uint8_t> good = Sample();
    // Positions are read from the finished image, so the cases keep working if the assembler
    // places its tables differently.
    const int32_t ofs_st = GetLong(good, 4 * H_OFS_ST);
    const int32_t num_st = GetLong(good, 4 * H_NUM_ST);
    const int32_t ofs_fn = GetLong(good, 4 * H_OFS_FN);
    const int32_t ofs_gd = GetLong(good, 4 * H_OFS_GD);
    const int32_t ofs_fd = GetLong(good, 4 * H_OFS_FD);
    const int32_t num_gl = GetLong(good, 4 * H_NUM_GL);
    const int32_t main_fn = ProgsAsm_FunctionIndex(&as, "main");
    // A function record takes 36 bytes. The cases below use its first statement at +0, parameter
    // start at +4, number of locals at +8, name at +16, source file name at +20, parameter count
    // at +24 and one size byte for each parameter from +28.
    const size_t main_rec = (size_t)ofs_fn + 36 * (size_t)main_fn;
    const int32_t main_first = GetLong(good, main_rec);
    const size_t builtin_rec = (size_t)ofs_fn + 36 * (size_t)ProgsAsm_FunctionIndex(&as, "print");
    // A negative first statement is what marks a function as a builtin.
    EXPECT_GT(0, GetLong(good, builtin_rec)) << "a builtin's record";
    // A statement takes 8 bytes: the opcode at +0 and the three operands at +2, +4 and +6.
    const size_t main_st = (size_t)ofs_st + 8 * (size_t)main_first;  // ADD_F n n counter
    const size_t length = good.size();

    const Damage cases[] = {
        {"statements past the end", [&](auto& b) { PutLong(b, 4 * H_NUM_ST, num_st + 1000); }, "statements lie outside"},
        {"negative count", [&](auto& b) { PutLong(b, 4 * H_NUM_FN, -1); }, "functions lie outside"},
        {"huge count", [&](auto& b) { PutLong(b, 4 * H_NUM_GL, 0x40000000); }, "globals lie outside"},
        {"offset inside the header", [&](auto& b) { PutLong(b, 4 * H_OFS_GD, 8); }, "global definitions lie outside"},
        {"negative offset", [&](auto& b) { PutLong(b, 4 * H_OFS_STR, -4); }, "strings lie outside"},
        {"globals over the functions", [&](auto& b) { PutLong(b, 4 * H_OFS_GL, ofs_fn); }, "overlap"},
        {"strings not ending in zero", [&](auto& b) { b[length - 1] = 'x'; }, "does not end in a zero"},
        {"no strings", [&](auto& b) { PutLong(b, 4 * H_NUM_STR, 0); }, "does not end in a zero"},
        {"too few globals", [&](auto& b) { PutLong(b, 4 * H_NUM_GL, 100); }, "has 100 globals, the engine uses 105"},
        {"too few entity fields", [&](auto& b) { PutLong(b, 4 * H_FIELDS, 164); }, "has 164 entity fields"},
        {"too many entity fields", [&](auto& b) { PutLong(b, 4 * H_FIELDS, 1 << 20); }, "entity fields"},
        {"operand past the globals", [&](auto& b) { PutShort(b, main_st + 2, (uint16_t)num_gl); },
         "(ADD_F) has an operand out of range"},
        {"vector operand at the end", [&](auto& b) {
             // The result of a vector addition fills three words. Starting at num_gl - 2 it would
             // reach word num_gl, one past the last, while a float would still fit there.
             PutShort(b, main_st, OP_ADD_V);
             PutShort(b, main_st + 6, (uint16_t)(num_gl - 2));
         }, "(ADD_V) has an operand out of range"},
        {"jump before the first statement", [&](auto& b) {
             // Jump distances count from the jumping statement itself: main_first + (-main_first -
             // 1) = -1, one before the first statement.
             PutShort(b, main_st, OP_GOTO);
             PutShort(b, main_st + 2, (uint16_t)(int16_t)(-main_first - 1));
         }, "(GOTO) has an operand out of range"},
        {"jump past the last statement", [&](auto& b) {
             // An IF keeps its distance in the second operand, the first being the word it tests.
             // The target is main_first + (num_st - main_first) = num_st, one past the last
             // statement.
             PutShort(b, main_st, OP_IF);
             PutShort(b, main_st + 4, (uint16_t)(num_st - main_first));
         }, "(IF) has an operand out of range"},
        {"array fetch without its limit word", [&](auto& b) {
             // The fetch needs a limit word in front of the array, and an array that starts at
             // word 0 has none.
             PutShort(b, main_st, OP_FETCH_GBL_F);
             PutShort(b, main_st + 2, 0);
         }, "(OP_FETCH_GBL_F) has an operand out of range"},
        {"last statement falls through", [&](auto& b) {
             // The last statement has to be one that does not continue to the next. An ADD_F there
             // would carry the run on to statement num_st, which does not exist.
             PutShort(b, (size_t)ofs_st + 8 * (size_t)(num_st - 1), OP_ADD_F);
         }, "can run off the end"},
        {"function starts past the statements", [&](auto& b) { PutLong(b, main_rec, num_st); },
         "starts outside the statements"},
        {"locals past the globals", [&](auto& b) { PutLong(b, main_rec + 8, num_gl); }, "locals outside the globals"},
        {"negative parameter start", [&](auto& b) { PutLong(b, main_rec + 4, -1); }, "locals outside the globals"},
        {"nine parameters", [&](auto& b) { PutLong(b, main_rec + 24, 9); }, "has 9 parameters"},
        {"negative parameter count", [&](auto& b) { PutLong(b, main_rec + 24, -1); }, "has -1 parameters"},
        // A builtin's count is checked too: preparing the program reads its sizes.
        {"builtin with nine parameters", [&](auto& b) { PutLong(b, builtin_rec + 24, 9); }, "has 9 parameters"},
        {"builtin with a huge parameter count", [&](auto& b) { PutLong(b, builtin_rec + 24, 1 << 30); },
         "has 1073741824 parameters"},
        {"builtin with a negative parameter count", [&](auto& b) { PutLong(b, builtin_rec + 24, -1); },
         "has -1 parameters"},
        {"parameter of four words", [&](auto& b) { b[main_rec + 28] = 4; }, "bad parameter size"},
        {"parameters past the globals", [&](auto& b) {
             // Two parameters of one word each, from num_gl - 1 on, put the second at num_gl. The
             // locals are set to 0 so that the parameter check is the one to refuse the file, not
             // the check of the locals.
             PutLong(b, main_rec + 4, num_gl - 1);
             PutLong(b, main_rec + 8, 0);
             PutLong(b, main_rec + 24, 2);
             b[main_rec + 28] = 1;
             b[main_rec + 29] = 1;
         }, "parameters outside the globals"},
        {"function name outside the strings", [&](auto& b) { PutLong(b, main_rec + 16, 1 << 24); }, "bad name"},
        {"source file name negative", [&](auto& b) { PutLong(b, main_rec + 20, -5); }, "bad name"},
        {"global definition name", [&](auto& b) { PutLong(b, (size_t)ofs_gd + 8 + 4, 1 << 24); },
         "global definition 1 has a bad name"},
        {"global definition past the globals", [&](auto& b) {
             // Definition records take 8 bytes, so + 8 selects number 1, with its type at +0,
             // offset at +2 and name at +4. A vector at the last global has two of its three words
             // outside.
             PutShort(b, (size_t)ofs_gd + 8, EV_VECTOR);
             PutShort(b, (size_t)ofs_gd + 8 + 2, (uint16_t)(num_gl - 1));
         }, "global definition 1 lies outside the globals"},
        {"field definition past the fields", [&](auto& b) { PutShort(b, (size_t)ofs_fd + 8 + 2, 60000); },
         "field definition 1 lies outside the entity fields"},
    };
    for (const Damage& k : cases) {
        // A fresh copy for every case, so that one damage cannot hide behind the message of
        // another.
        std::vector<uint8_t> bytes = good;
        k.apply(bytes);
        const std::string message = LoadFails(bytes);
        EXPECT_NE(message.find(k.message), std::string::npos) << k.name << ": " << message;
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the loader's name.
        EXPECT_EQ(message.rfind("PR_LoadProgs: ", 0), 0u) << k.name << ": " << message;
    }
}

TEST_F(LoadTest, UnknownOpcodesLoadAndStopWhenReached) {
    std::vector<uint8_t> bytes = Sample();
    const int32_t ofs_st = GetLong(bytes, 4 * H_OFS_ST);
    const size_t record = (size_t)GetLong(bytes, 4 * H_OFS_FN) + 36 * (size_t)ProgsAsm_FunctionIndex(&as, "main");
    const int32_t first = GetLong(bytes, record);
    // The loader lets an opcode it does not know pass. Its operands have no known meaning, so even
    // 65535 in the next line is not refused as out of range.
    PutShort(bytes, (size_t)ofs_st + 8 * (size_t)first, 999);
    PutShort(bytes, (size_t)ofs_st + 8 * (size_t)first + 2, 65535);
    WriteFile("progs.dat", bytes);
    PR_LoadProgs();
    Sys_IsDedicated = 0;
    // FatalMessage does not fit here, because the stop may arrive as either of two exceptions:
    // HostAbort, or DeviceExit when no host frame is there to catch the error.
    try {
        PR_ExecuteProgram(PR_FunctionIndex(ED_FindFunction("main")));
        ADD_FAILURE() << "the run went on";
    } catch (const HostAbort& abort) {
        EXPECT_STREQ(abort.what(), "Program error");
    } catch (const DeviceExit& exit) {
        EXPECT_EQ(exit.message, "Host_Error: Program error\n");  // outside a host frame
    }
}

TEST_F(LoadTest, LoadingWhileTheProgramRunsIsFatal) {
    WriteFile("progs.dat", Sample());
    PR_LoadProgs();
    // Set by hand to look like a run in progress. A load at that moment would replace the
    // statements and globals the run is using, so it has to be refused.
    pr_call_depth = 1;
    EXPECT_EQ(FatalMessage(PR_LoadProgs), "PR_LoadProgs: the program is running");
}

// ---- Strings -------------------------------------------------------------------------------

TEST_F(LoadTest, StringValuesOfProgramAndEngineTexts) {
    const int32_t hello = ProgsAsm_StringOffset(&as, "hello");
    WriteFile("progs.dat", Sample());
    PR_LoadProgs();
    EXPECT_STREQ(PR_StringText(hello), "hello");
    EXPECT_STREQ(PR_StringText(0), "");
    // A pointer into the program's own strings turns back into its plain offset, and a null
    // pointer into 0, the offset of the empty string.
    EXPECT_EQ(PR_EngineString(pr_strings + hello), hello);
    EXPECT_EQ(PR_EngineString(nullptr), 0);

    // Engine texts on the hunk, in the zone and at the heap's last byte.
    char* level = static_cast<char*>(Hunk_Alloc(16, "map"));
    strcpy(level, "e1m1");
    char* zone_text = static_cast<char*>(Z_Malloc(8));
    strcpy(zone_text, "zone");
    for (const char* text : {(const char*)level, (const char*)zone_text}) {
        // Engine texts get negative values, which keeps them apart from program offsets. The round
        // trip compares addresses, so the same text has to come back, not a copy of it.
        const int32_t value = PR_EngineString(text);
        EXPECT_LT(value, 0) << "never an offset into the program's block";
        EXPECT_EQ(PR_StringText(value), text);
    }
    char* last = reinterpret_cast<char*>(Hunk_Base) + Hunk_Size - 1;
    // The byte belongs to the engine's heap, so it is saved here and put back once both checks are
    // done.
    const char saved = *last;
    *last = 0;
    // A zero in the very last byte is a complete empty text, so the value is accepted.
    EXPECT_EQ(PR_StringTextOrNull(PR_EngineString(last)), last);
    *last = 'x';  // not ended inside the heap: refused
    EXPECT_EQ(PR_StringTextOrNull(PR_EngineString(last)), nullptr);
    *last = saved;

    // Values that point nowhere: the first offset after the program's strings, a negative value
    // beyond the heap's Hunk_Size bytes, and the lowest integer, which has no positive counterpart
    // in 32 bits and so catches a careless negation.
    EXPECT_EQ(PR_StringTextOrNull(pr_header.num_strings), nullptr);
    EXPECT_EQ(PR_StringTextOrNull(-1 - Hunk_Size), nullptr);
    EXPECT_EQ(PR_StringTextOrNull(INT32_MIN), nullptr);
    // This array lies in the executable's own data, outside the heap, so no value can stand for it
    // and the call has to end in a fatal error.
    static const char outside[] = "static";
    EXPECT_EQ(FatalMessage([] { PR_EngineString(outside); }), "PR_EngineString: text outside the heap block");
}

// ---- Look-ups --------------------------------------------------------------------------------

TEST_F(LoadTest, LookUpsByNameAndOffset) {
    const int32_t a1 = ProgsAsm_Global(&as, "alias_one", EV_FLOAT);
    WriteFile("progs.dat", Sample());
    PR_LoadProgs();

    ProgsDef* counter = ED_FindGlobal("counter");
    ASSERT_NE(counter, nullptr);
    // The save flag is a bit in the type word, so code that compares types has to mask it off
    // first. The flag comes from the `true` passed to ProgsAsm_Global in Sample().
    EXPECT_EQ(counter->type, EV_FLOAT | DEF_SAVEGLOBAL);
    EXPECT_EQ(ED_FindGlobal("Counter"), nullptr);
    EXPECT_EQ(ED_FindGlobal("server_flags")->ofs, 40);
    EXPECT_EQ(ED_GlobalDefAtOffset(a1), ED_FindGlobal("alias_one"));
    EXPECT_EQ(ED_GlobalDefAtOffset(60000), nullptr);

    ProgsDef* origin = ED_FindField("origin");
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->ofs, 10);
    EXPECT_EQ(origin->type, EV_VECTOR);
    // The parts of a vector have definitions of their own inside it: origin covers words 10 to 12
    // and origin_y is word 11.
    EXPECT_EQ(ED_FindField("origin_y")->ofs, 11);
    EXPECT_EQ(ED_FieldDefAtOffset(10), origin) << "the first definition in file order";
    // Fields a program adds follow the engine's own, so the first one gets the number
    // ENGINE_ENTITY_FIELDS.
    EXPECT_EQ(ED_FindField("gravity")->ofs, ENGINE_ENTITY_FIELDS);
    EXPECT_EQ(ED_FindField("nothing"), nullptr);

    ProgsFunction* main_fn = ED_FindFunction("main");
    ASSERT_NE(main_fn, nullptr);
    EXPECT_EQ(ED_FindFunction("MAIN"), nullptr);
    EXPECT_EQ(ED_FindFunctionNoCase("MAIN"), main_fn);
    // Ignoring case does not mean matching a prefix: the whole name has to agree.
    EXPECT_EQ(ED_FindFunctionNoCase("mains"), nullptr);
}

TEST_F(LoadTest, FieldCacheKeepsTwoNamesAndForgetsAtTheNextLoad) {
    // The extra names are stored as strings now, so that the test can later rename a field by
    // pointing its s_name at one of them. A renamed field shows whether an answer came from the
    // cache or from a new search.
    const int32_t renamed = ProgsAsm_StringOffset(&as, "late");
    const int32_t renamed2 = ProgsAsm_StringOffset(&as, "later");
    const std::string long_name(64, 'q');
    const int32_t long_offset = ProgsAsm_StringOffset(&as, long_name.c_str());
    const std::vector<uint8_t> bytes = Sample();
    WriteFile("progs.dat", bytes);
    PR_LoadProgs();
    // Allocated after the load, because pr_edict_size is only known from then on.
    ed_edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)4 * pr_edict_size, "edicts"));
    ed_max_edicts = ed_num_edicts = 4;
    Edict* e = EDICT_NUM(1);

    ProgsEval* gravity = ED_FieldValueByName(e, "gravity");
    ASSERT_NE(gravity, nullptr);
    EXPECT_EQ(gravity, ED_Words(e) + ENGINE_ENTITY_FIELDS);
    EXPECT_EQ(ED_FieldValueByName(e, "late"), nullptr);   // cached as none
    ProgsDef* g = ED_FindField("gravity");
    g->s_name = renamed;                                 // a field named "late" now exists
    EXPECT_EQ(ED_FieldValueByName(e, "late"), nullptr) << "still the cached none";
    EXPECT_EQ(ED_FieldValueByName(e, "gravity"), gravity) << "still the cached definition";

    // A third name replaces the older entry, a fourth the next one.
    EXPECT_EQ(ED_FieldValueByName(e, "origin"), ED_Words(e) + 10);
    // The look-up of "origin" has pushed out "gravity", the older entry. This new search finds
    // nothing and takes the place of "late", so the next line searches again too and now finds the
    // renamed field.
    EXPECT_EQ(ED_FieldValueByName(e, "gravity"), nullptr) << "looked up again: renamed";
    EXPECT_EQ(ED_FieldValueByName(e, "late"), ED_Words(e) + ENGINE_ENTITY_FIELDS);

    // Names of 64 characters or more are never cached.
    g->s_name = renamed2;
    // If this miss were cached, the look-up after the rename below would still find nothing.
    EXPECT_EQ(ED_FieldValueByName(e, long_name.c_str()), nullptr);
    g->s_name = long_offset;
    EXPECT_EQ(ED_FieldValueByName(e, long_name.c_str()), ED_Words(e) + ENGINE_ENTITY_FIELDS);

    // A load empties the cache.
    ED_FieldValueByName(e, "later");
    WriteFile("progs.dat", bytes);
    PR_LoadProgs();
    // "late" was in the cache with a definition before the load. The reloaded file has the field
    // under its first name again, so a kept entry would show up here as a hit.
    EXPECT_EQ(ED_FieldValueByName(e, "late"), nullptr);
    EXPECT_NE(ED_FieldValueByName(e, "gravity"), nullptr);
}

// ---- Text tables -------------------------------------------------------------------------------

TEST_F(LoadTest, TextTablesInEveryLineEnding) {
    const std::vector<std::string> lines = {"First line", "", "Third, with more"};
    for (TextLineEnd end : {TEXT_LINE_CRLF, TEXT_LINE_LF, TEXT_LINE_CR}) {
        ASSERT_TRUE(TextTable_WriteStrings(DataPath().c_str(), lines, end));
        Mark();
        PR_LoadStrings();
        EXPECT_EQ(Output().substr(Output().find("Read in")), "Read in 3 string lines\n");
        ASSERT_EQ(pr_string_table.count, 3);
        // The empty middle line has to survive as a line of its own, or the lines after it would
        // change their numbers.
        for (int i = 0; i < 3; i++) EXPECT_STREQ(PR_TableLine(&pr_string_table, i), lines[(size_t)i].c_str()) << end;
        EXPECT_EQ(PR_TableLine(&pr_string_table, 3), nullptr);
        EXPECT_EQ(PR_TableLine(&pr_string_table, -1), nullptr);
    }
    ASSERT_TRUE(TextTable_WriteInfoList(DataPath().c_str(), {"Find the key", "Open the gate"}, TEXT_LINE_CRLF));
    Mark();
    PR_LoadInfoStrings();
    EXPECT_NE(Output().find("Read in 2 objectives\n"), std::string::npos);
    EXPECT_STREQ(PR_TableLine(&pr_info_string_table, 1), "Open the gate");
}

TEST_F(LoadTest, TextTableLineRules) {
    // Only one of the two break characters counts lines in each text: "a\r\nb\r\n" holds four of
    // them but gives two lines. In the fourth text the stray "\r" costs the second line its
    // content, so it comes out empty.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a"}},                       // text after the last terminator is no line
        {"a\n\rb\n", {"a", "b"}},              // the other break character moves the start on
        {"x\ny\rz\n", {"x", ""}},              // ... even inside a line
        {"\n\n", {"", ""}},
    };
    for (const auto& k : cases) {
        WriteText("strings.txt", k.text);
        PR_LoadStrings();
        // An ASSERT, so that a wrong count ends the test before the loop asks for lines that are
        // not there.
        ASSERT_EQ(pr_string_table.count, (int32_t)k.lines.size()) << k.text;
        for (size_t i = 0; i < k.lines.size(); i++) EXPECT_STREQ(PR_TableLine(&pr_string_table, (int32_t)i), k.lines[i].c_str());
    }
    // Has to come before infolist.txt is written below. A missing file and an empty one give
    // different messages.
    EXPECT_EQ(FatalMessage(PR_LoadInfoStrings), "PR_LoadInfoStrings: couldn't load infolist.txt");
    WriteText("strings.txt", "no break at all");
    // Without any line break no line is ever completed, so the text counts as having none, and
    // that is fatal.
    EXPECT_EQ(FatalMessage(PR_LoadStrings), "PR_LoadStrings: no string lines found");
    WriteText("infolist.txt", "");
    EXPECT_EQ(FatalMessage(PR_LoadInfoStrings), "PR_LoadInfoStrings: no string lines found");
}

// ---- Start-up ----------------------------------------------------------------------------------

TEST_F(LoadTest, InitRegistersTheCommandsAndVariables) {
    PR_Init();
    for (const char* name : {"edict", "edicts", "edictcount", "profile"}) EXPECT_TRUE(Cmd_IsCommand(name)) << name;
    const struct {
        const char* name;
        const char* value;
        // The last column tells whether the variable is marked to be archived: the saved ones and
        // max_temp_edicts are, the others are not.
        int archive;
    } vars[] = {{"nomonsters", "0", 0}, {"gamecfg", "0", 0},    {"scratch1", "0", 0},     {"scratch4", "0", 0},
                {"savedgamecfg", "0", 1}, {"saved1", "0", 1},   {"saved4", "0", 1},       {"max_temp_edicts", "30", 1}};
    for (const auto& v : vars) {
        Cvar* c = Cvar_Find(v.name);
        ASSERT_NE(c, nullptr) << v.name;
        EXPECT_STREQ(c->text, v.value) << v.name;
        EXPECT_EQ(c->archive, v.archive) << v.name;
    }
}

TEST_F(LoadTest, EdictCommandsPrintTheArray) {
    PR_Init();
    WriteFile("progs.dat", Sample());
    PR_LoadProgs();
    // The load does not provide the entity array that the commands walk, so the test sets it up,
    // once the load has fixed the size of an entry.
    ed_edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)MAX_EDICTS * pr_edict_size, "edicts"));
    ed_max_edicts = MAX_EDICTS;
    ed_num_edicts = 3;
    EDICT_NUM(2)->free = 1;
    ED_Vars(EDICT_NUM(1))->movetype = 4;
    ED_Vars(EDICT_NUM(1))->solid = 2;
    ED_Vars(EDICT_NUM(1))->origin[2] = 8;
    Mark();
    Cmd_ExecuteLine("edictcount", CMDSRC_LOCAL);
    // Entity 2 is free, which leaves two of three active. Entity 1 alone makes up the other
    // counts: its solid value is counted under touch and its movetype of 4 under step.
    EXPECT_EQ(Output(), "num_edicts:  3\nactive    :  2\nview      :  0\ntouch     :  1\nstep      :  1\n");
    Mark();
    Cmd_ExecuteLine("edict 700", CMDSRC_LOCAL);
    EXPECT_EQ(Output(), "Bad edict number\n");
    Mark();
    Cmd_ExecuteLine("edict 1", CMDSRC_LOCAL);
    // Fields that are zero are left out, so only the three set above appear. A vector is printed
    // whole as soon as one of its parts is set.
    EXPECT_EQ(Output(), "\nEDICT 1:\nmovetype         4.0\nsolid            2.0\norigin         '  0.0   0.0   8.0'\n");
    Mark();
    Cmd_ExecuteLine("edicts", CMDSRC_LOCAL);
    EXPECT_EQ(Output().rfind("3 entities\n\nEDICT 0:\n", 0), 0u) << Output();
    EXPECT_NE(Output().find("FREE\n"), std::string::npos);
    // A bad number passed to EDICT_NUM is fatal, while the console command above answers one with
    // a printed line and carries on.
    EXPECT_EQ(FatalMessage([] { EDICT_NUM(600); }), "EDICT_NUM: bad number 600");
    EXPECT_EQ(FatalMessage([] { EDICT_NUM(-1); }), "EDICT_NUM: bad number -1");
}

}  // namespace
