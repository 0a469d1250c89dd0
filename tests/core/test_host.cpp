// The host: start-up, the frame's time and sub-steps, errors, shutdown,
// the configuration file, the recording header and the client slots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "platform/dev_test.h"
#include "tests/test_support.h"
#include "tools/pak_writer.h"
#include "tools/sample_data.h"

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does. Tests that
// compare with "" therefore accept both "missing" and "empty".
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test gets a temporary directory of its own, filled with sample data before the body runs
// and deleted afterwards. The body calls Args first, because Start reads the command line that
// Args installed.
struct HostTest : ::testing::Test {
    std::string root;
    // Kept between Args and Start so that Start can append to the same list and install it again.
    std::vector<const char*> argv;
    // Stays null in tests that never call Start; free accepts that in TearDown.
    void* heap = nullptr;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/torvi-host-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
        DevTest_UseVirtualClock(1000000, 10);
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    }
    void TearDown() override {
        // The quotes are needed because the shell splits unquoted paths at blanks.
        std::system(("rm -rf '" + root + "'").c_str());
        free(heap);
    }

    // The console's text, its wrapped lines joined by blanks.
    std::string Log() {
        std::string text;
        for (int32_t i = Con_CurrentLine - Con_TotalLines + 1; i <= Con_CurrentLine; i++) {
            if (i < 0) continue;
            std::string line(Con_Text + (i % Con_TotalLines) * Con_LineWidth, (size_t)Con_LineWidth);
            // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the
            // whole row is erased and then left out.
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty()) text += line + " ";
        }
        // A wrapped line may begin with the blank it broke at.
        std::string words;
        // Keeps the first blank of each run, so "a  b" becomes "a b". Text searched for in the
        // result must therefore contain single blanks only.
        for (char c : text)
            if (c != ' ' || words.empty() || words.back() != ' ') words += c;
        return words;
    }
    // Index 0 holds an empty program name, so the first given word lands at index 1, as it would
    // in main. COM_InitArgv publishes the list as COM_Argc and COM_Argv, which Start and the
    // recording tests read back.
    void Args(std::vector<const char*> words) {
        argv = {""};
        argv.insert(argv.end(), words.begin(), words.end());
        COM_InitArgv((int)argv.size(), argv.data());
    }
    // Host_Init on a fresh 8 MB heap with the arguments given to Args.
    void Start() {
        static const char base[] = "/Torvi II";
        // A dedicated server without the network: tests running side by side
        // would share its port.
        if (COM_CheckParm("-dedicated") && !COM_CheckParm("-noudp")) {
            // Appending may move the vector's storage and changes its count, so the list has to be
            // installed again before COM_Argc and COM_Argv are copied into the parameters.
            argv.push_back("-noudp");
            COM_InitArgv((int)argv.size(), argv.data());
        }
        HostParameters p{};
        p.base_directory = base;
        p.argc = COM_Argc;
        p.argv = COM_Argv;
        p.memory_size = 8 << 20;
        // Held here too: a start-up that fails may leave nothing pointing at it.
        p.memory_base = heap = malloc((size_t)p.memory_size);
        // The mode and the console output are set up ahead of Host_Init, so that they are already
        // in place for whatever start-up prints or decides.
        Sys_IsDedicated = COM_CheckParm("-dedicated") != 0;
        if (Sys_IsDedicated) Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        Sys_InitTimer();
        Host_Init(&p);
    }
};

// --- frame time ---------------------------------------------------------------------------

TEST_F(HostTest, FrameGateAndClamps) {
    Args({"-dedicated"});
    Start();
    // The refused 0.01 s is not lost. The next 0.01 s brings the total to 0.02 s, which is above
    // 1/72 s (about 0.0139), so that call returns 1 with a frame time of 0.02 and not 0.01.
    EXPECT_EQ(0, Host_ComputeFrameTime(0.01f));  // below 1/72 s
    EXPECT_EQ(1, Host_ComputeFrameTime(0.01f));
    EXPECT_NEAR(0.02, Host_FrameTime, 1e-6);
    EXPECT_EQ(1, Host_ComputeFrameTime(0.5f));
    EXPECT_DOUBLE_EQ(FRAME_TIME_MAX, Host_FrameTime);
    cls.timedemo = 1;  // no gate: a tiny step is raised to the minimum
    EXPECT_EQ(1, Host_ComputeFrameTime(0.0001f));
    EXPECT_DOUBLE_EQ(FRAME_TIME_MIN, Host_FrameTime);
    cls.timedemo = 0;
    // The 0.02 s that passed only has to get through the gate; the frame time itself is then taken
    // from the variable.
    Cvar_Set("host_framerate", "0.25");
    EXPECT_EQ(1, Host_ComputeFrameTime(0.02f));
    EXPECT_NEAR(0.25, Host_FrameTime, 1e-6);
}

TEST_F(HostTest, SubStepsOfAFrame) {
    Args({"-dedicated"});
    Start();
    // Worked rows: with sys_adaptive on, 0.07 s advances the game by 0.05 and carries 0.02 over,
    // while 0.1 s is twice 0.05 and leaves nothing. With it off, the same 0.07 s is simulated
    // whole. A host_framerate of 0.5 is simulated in full, but with 2 the game advances only 0.05
    // although Host_FrameTime still reads 2.
    struct Case {
        const char* framerate;
        const char* adaptive;
        float interval;
        double simulated;    // Host_Time advance
        double frame_after;  // Host_FrameTime afterwards
        double carried;      // taken back from Host_OldRealTime
    } cases[] = {
        {"0", "1", 0.03f, 0.03, 0.03, 0.0},
        {"0", "1", 0.07f, 0.05, 0.05, 0.02},
        {"0", "1", 0.1f, 0.1, 0.1, 0.0},
        {"0.5", "1", 0.02f, 0.5, 0.5, 0.0},
        {"2", "1", 0.02f, 0.05, 2.0, 0.0},
        {"0", "0", 0.07f, 0.07, 0.07, 0.0},
    };
    for (const Case& c : cases) {
        Cvar_Set("host_framerate", c.framerate);
        Cvar_Set("sys_adaptive", c.adaptive);
        // Both clocks restart at 10 so that time carried over by one row cannot leak into the
        // next. Host_Time is left running, which is why only its difference is compared.
        Host_RealTime = Host_OldRealTime = 10.0;
        double time_before = Host_Time;
        Host_RunFrame(c.interval);
        EXPECT_NEAR(c.simulated, Host_Time - time_before, 1e-5) << c.framerate << " " << c.interval;
        EXPECT_NEAR(c.frame_after, Host_FrameTime, 1e-5) << c.framerate << " " << c.interval;
        // In the second row this expects 10 + 0.07 - 0.02 = 10.05, so the old time lies 0.02 s
        // behind the real time of 10.07.
        EXPECT_NEAR(10.0 + c.interval - c.carried, Host_OldRealTime, 1e-5) << c.framerate << " " << c.interval;
    }
}

// --- start-up and shutdown --------------------------------------------------------------------

TEST_F(HostTest, DedicatedStartUpRunsTheScriptInTheFirstFrame) {
    Args({"-dedicated"});
    // Capture has to begin before Start, because the banner checked below is printed during
    // Host_Init.
    DevTest_CaptureConsole(true);
    Start();
    EXPECT_EQ(1, Host_Initialized);
    EXPECT_EQ(CS_DEDICATED, cls.state);
    EXPECT_NE(std::string::npos, DevTest_ConsoleText().find("======== Torvi II Initialized =========\n"));
    Host_RunFrame(0.1f);
    EXPECT_NE(std::string::npos, DevTest_ConsoleText().find("execing torvi.rc"));
    EXPECT_EQ(1, Host_FrameCount);
}

TEST_F(HostTest, ShutdownWritesTheConfigurationOnceAndOnlyInteractive) {
    Args({});
    Start();
    // The line is only queued here. The frame that follows executes it, and without that frame the
    // binding would not exist when the configuration is written.
    Cbuf_AddText("bind k \"say hi\"\n");
    Host_RunFrame(0.1f);
    Host_ShutdownSubsystems();
    // Capturing starts after the first shutdown, so the message found can only come from the
    // second call, which is turned away.
    testing::internal::CaptureStdout();
    Host_ShutdownSubsystems();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("recursive shutdown\n"));
    std::string config = ReadAll(root + "/Torvi II/data1/config.cfg");
    EXPECT_NE(std::string::npos, config.find("bind \"k\" \"say hi\"\n")) << config;
    EXPECT_NE(std::string::npos, config.find("developer \"1\"\n")) << config;
    EXPECT_NE(std::string::npos, config.find("sys_adaptive \"1\"\n")) << config;
}

TEST_F(HostTest, DedicatedServerWritesNoConfiguration) {
    Args({"-dedicated"});
    Start();
    Host_ShutdownSubsystems();
    EXPECT_EQ("", ReadAll(root + "/Torvi II/data1/config.cfg"));
}

TEST_F(HostTest, SaveConfigChecksItsName) {
    Args({});
    Start();
    // One command for each outcome: no name prints the usage, a name with ".." and a name starting
    // with a slash are both refused, and a plain name is written.
    Cbuf_AddText("saveconfig\nsaveconfig ../escape.cfg\nsaveconfig /abs.cfg\nsaveconfig mine.cfg\n");
    Host_RunFrame(0.1f);
    std::string out = Log();
    EXPECT_NE(std::string::npos, out.find("saveConfig <savename> : save a config file")) << out;
    size_t first = out.find("Relative pathnames are not allowed.");
    ASSERT_NE(std::string::npos, first);
    // Searching on from just past the first match proves that the message appeared twice, once for
    // each refused name.
    EXPECT_NE(std::string::npos, out.find("Relative pathnames are not allowed.", first + 1));
    // From data1, "../escape.cfg" would end up one directory higher, so that is where a file must
    // not appear.
    EXPECT_EQ("", ReadAll(root + "/Torvi II/escape.cfg"));
    EXPECT_NE("", ReadAll(root + "/Torvi II/data1/mine.cfg"));
}

TEST_F(HostTest, PaletteIsNeededInteractive) {
    // The pack has the wad and both text files but no palette, so start-up gets past the other
    // data and stops at the palette.
    std::vector<PakMember> members = {{"gfx.wad", SampleData_GfxWad()},
                                      PakWriter_Text("strings.txt", "\r\n"), PakWriter_Text("infolist.txt", "\r\n")};
    ASSERT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak0.pak", members, false));
    Args({});
    // A fatal exit arrives here as a DeviceExit exception. If Start returns normally, FAIL reports
    // it and leaves the test.
    try {
        Start();
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ("Couldn't load gfx/palette.lmp", e.message);
    }
}

TEST_F(HostTest, AShortPaletteIsRefused) {
    // The palette is present but one byte short of the 768 needed, which tests the size check and
    // not the missing-file path above.
    std::vector<PakMember> members = {{"gfx.wad", SampleData_GfxWad()},
                                      {"gfx/palette.lmp", std::vector<uint8_t>(767, 1)},
                                      PakWriter_Text("strings.txt", "\r\n"), PakWriter_Text("infolist.txt", "\r\n")};
    ASSERT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak0.pak", members, false));
    Args({});
    try {
        Start();
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ("gfx/palette.lmp: 767 bytes, 768 needed", e.message);
    }
}

TEST_F(HostTest, TooLittleMemoryIsFatal) {
    // Host_Init is called directly because Start would supply 8 MB. One byte below the minimum is
    // enough to be refused, and memory_base may stay null since the size is judged first.
    Args({"-dedicated"});
    HostParameters p{};
    p.memory_size = MIN_GAME_MEMORY - 1;
    try {
        Host_Init(&p);
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ("Only  5.3 megs of memory available, can't execute game", e.message);
    }
}

// --- errors -----------------------------------------------------------------------------------

void RaiseHostError() { Host_Error("bad %s", "thing"); }
// Registered as a console command, so that the call happens while a frame is executing its command
// buffer.
void RaiseEndGame() { Host_EndGame("over"); }

TEST_F(HostTest, HostErrorEndsTheFrameAndTheNextOneRuns) {
    Args({});
    Cmd_AddCommand("raise", RaiseHostError);
    Start();
    Host_RunFrame(0.1f);
    // Taken after one good frame. The frame that raises the error must leave this count unchanged,
    // and the one after it must add exactly one.
    int frames = Host_FrameCount;
    cls.demonum = 3;
    Cbuf_AddText("raise\n");
    Host_RunFrame(0.1f);
    EXPECT_EQ(frames, Host_FrameCount);  // abandoned
    EXPECT_EQ(-1, cls.demonum);
    // The flag has to be cleared again; if it stayed set, a later, separate error would look like
    // one raised inside Host_Error.
    EXPECT_EQ(0, Host_InError);
    Host_RunFrame(0.1f);
    EXPECT_EQ(frames + 1, Host_FrameCount);
    std::string out = Log();
    EXPECT_NE(std::string::npos, out.find("Host_Error: bad thing"));
}

TEST_F(HostTest, MissingDataDuringStartUpIsFatal) {
    // A start-up script line is not run before the first frame; a failing
    // wad is, inside Host_Init.
    std::system(("rm -rf '" + root + "/Torvi II'").c_str());
    Args({"-dedicated"});
    EXPECT_THROW(Start(), DeviceExit);
}

// Raises the error only when the window is destroyed. The other messages get default handling, so
// both windows can be created without setting it off.
intptr_t RaiseHostErrorOnDestroy(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == DEV_WM_DESTROY) Host_Error("notice %s", "gone");
    return DevWin_DefWindowProc(window, message, wparam, lparam);
}

// Interactive, where Host_Error would otherwise end a frame: during Host_Init
// there is none to end. The start-up notice closes inside Host_Init, and its
// window procedure stands in for any start-up code that raises the error.
TEST_F(HostTest, HostErrorDuringStartUpIsFatal) {
    DevWndClass window_class{};
    window_class.window_proc = RaiseHostErrorOnDestroy;
    window_class.class_name = u"HostTestNotice";
    ASSERT_NE(0, DevWin_RegisterClass(&window_class));
    DevWnd owner = DevWin_CreateWindow(0, u"HostTestNotice", u"owner", 0, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr);
    // Storing the window in Sys_StartupNotice is what makes Host_Init close it, so this must be
    // done before Start.
    Sys_StartupNotice = DevWin_CreateWindow(0, u"HostTestNotice", u"notice", 0, 0, 0, 10, 10, owner, nullptr,
                                            nullptr, nullptr);
    ASSERT_NE(nullptr, Sys_StartupNotice);
    Args({});
    EXPECT_EQ("Host_Error: notice gone\n", FatalMessage([&] { Start(); }));
    // The error cut Host_Init short, so the host must not count as initialized.
    EXPECT_EQ(0, Host_Initialized);
}

// An error raised while Host_Error stops the local server: here the game
// logic's disconnect function is missing, so removing the spawned player
// raises a second Host_Error from inside the first.
TEST_F(HostTest, HostErrorInsideHostErrorIsFatal) {
    Args({});
    Cmd_AddCommand("raise", RaiseHostError);
    Start();
    // The order matters: the globals and pr_edict_size used below are only available once the
    // progs are loaded.
    PR_LoadProgs();
    PR_GLOBAL(on_client_disconnect) = 0;
    // Room for two entities, so that index 1 is valid as the player's entity.
    ed_edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)2 * pr_edict_size, "edicts"));
    ed_max_edicts = ed_num_edicts = 2;
    // An active server with one active, spawned client is what makes Host_Error go through client
    // removal and reach the missing function.
    SV_State.active = 1;
    ClientSlot* c = &SV_Persistent.clients[0];
    c->active = 1;
    c->spawned = 1;
    c->player_entity = EDICT_NUM(1);
    c->message = {1, 0, c->message_buffer, MAX_CLIENT_MESSAGE, 0};
    Cbuf_AddText("raise\n");
    EXPECT_EQ("Host_Error: recursively entered", FatalMessage([] { Host_RunFrame(0.1f); }));
    // The exit carries only the second error's message; the first must still be readable in the
    // console.
    std::string out = Log();
    EXPECT_NE(std::string::npos, out.find("Host_Error: bad thing"));
}

TEST_F(HostTest, HostErrorOnADedicatedServerIsFatal) {
    // With -dedicated the error ends the program with code 1, where the interactive tests above
    // only lose a frame.
    Args({"-dedicated"});
    Cmd_AddCommand("raise", RaiseHostError);
    Start();
    Cbuf_AddText("raise\n");
    try {
        Host_RunFrame(0.1f);
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ(1, e.code);
        EXPECT_EQ("Host_Error: bad thing\n", e.message);
    }
}

TEST_F(HostTest, EndGameDropsTheConnectionWithoutAnError) {
    Args({});
    Cmd_AddCommand("over", RaiseEndGame);
    Start();
    Cbuf_AddText("over\n");
    // No frame has run yet, but the count is still read and compared, since ending the game also
    // abandons the frame.
    int frames = Host_FrameCount;
    Host_RunFrame(0.1f);
    EXPECT_EQ(frames, Host_FrameCount);
    std::string out = Log();
    EXPECT_NE(std::string::npos, out.find("Host_EndGame: over"));
    EXPECT_EQ(std::string::npos, out.find("Host_Error"));
}

// --- client slots -------------------------------------------------------------------------------

TEST_F(HostTest, ClientSlotsFromTheCommandLine) {
    // Expected results: "2" allows two clients but still makes four slots, and no option gives one
    // client with four slots. "40" is cut to 16. A missing number, "0" and "0x10" all end at 8, so
    // hexadecimal is not read as 16. Deathmatch is 1 with either server option and 0 without.
    struct Case {
        std::vector<const char*> args;
        int maxclients, slots;
        float deathmatch;
    } cases[] = {
        {{"-dedicated"}, 8, 8, 1},
        {{"-dedicated", "2"}, 2, 4, 1},
        {{"-dedicated", "0x10"}, 8, 8, 1},
        {{"-listen", "40"}, 16, 16, 1},
        {{"-listen", "0"}, 8, 8, 1},
        {{"-listen"}, 8, 8, 1},
        {{}, 1, 4, 0},
    };
    // Static because a block of 8 MB could overflow the stack.
    static uint8_t block[8 << 20];
    Memory_Init(block, sizeof block);
    Cvar_RegisterVariable(&deathmatch);
    int32_t mark = Hunk_CurrentLowMark();
    for (const Case& c : cases) {
        // Releases the slots of the previous case, so each case allocates from the same starting
        // point and the block does not fill up.
        Hunk_FreeToLowMark(mark);
        Args(c.args);
        Host_SetupClientSlots();
        // The label is guarded because the last case has no arguments, and indexing an empty
        // vector is undefined.
        EXPECT_EQ(c.maxclients, SV_Persistent.maxclients) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(c.slots, SV_Persistent.slot_count);
        EXPECT_EQ(c.deathmatch, deathmatch.value);
        ASSERT_NE(nullptr, SV_Persistent.clients);
    }
}

TEST_F(HostTest, DedicatedAndListenTogetherIsFatal) {
    static uint8_t block[1 << 20];
    Memory_Init(block, sizeof block);
    Args({"-dedicated", "-listen"});
    try {
        Host_SetupClientSlots();
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ("Only one of -dedicated or -listen can be specified", e.message);
    }
}

TEST_F(HostTest, RemovingAClientTellsTheOthers) {
    static uint8_t block[1 << 20];
    Memory_Init(block, sizeof block);
    Cvar_RegisterVariable(&deathmatch);
    Args({"-listen", "3"});
    Host_SetupClientSlots();
    for (int i = 0; i < 3; i++) {
        ClientSlot* c = &SV_Persistent.clients[i];
        c->active = 1;
        // Each client gets an empty message buffer of its own, so that what the removal writes can
        // be read back per slot.
        c->message = {1, 0, c->message_buffer, MAX_CLIENT_MESSAGE, 0};
        snprintf(c->name, sizeof c->name, "p%d", i);
    }
    // Host_RemoveClient takes no slot; it works on Host_CurrentClient, which must be set first.
    Host_CurrentClient = &SV_Persistent.clients[1];
    Host_RemoveClient(true);
    EXPECT_EQ(0, SV_Persistent.clients[1].active);
    EXPECT_EQ(-999999, SV_Persistent.clients[1].previous_frags);
    // Slots 0 and 2 must both receive exactly these ten bytes. Slot 1 is the one removed and is
    // left out of the loop.
    const uint8_t expect[] = {13, 1, 0, 14, 1, 0, 0, 17, 1, 0};
    for (int i : {0, 2}) {
        const sizebuf& m = SV_Persistent.clients[i].message;
        // The size is asserted first, so memcmp compares only bytes that were really written.
        ASSERT_EQ((int)sizeof expect, m.cursize) << i;
        EXPECT_EQ(0, memcmp(expect, m.data, sizeof expect)) << i;
    }
}

// --- the recording header -------------------------------------------------------------------------

TEST_F(HostTest, RecordWritesTheHeaderAndPlaybackRebuildsTheArguments) {
    Args({"-record", "-dedicated", "4"});
    static uint8_t block[1 << 20];
    Memory_Init(block, sizeof block);
    HostParameters p{};
    p.argc = COM_Argc;
    p.argv = COM_Argv;
    Host_OpenVcrFile(&p);
    Sys_CloseFile(vcr_file);
    vcr_file = -1;
    std::string file = ReadAll(root + "/brill.vcr");
    // The header is the signature, a count, then a length and the text for each argument, with the
    // zero counted: "-dedicated" has length 11. The program name is not stored, and -record is
    // stored as -playback. The explicit total of 43 keeps the embedded zeros, and "4\0" is a
    // literal of its own because \0 followed by 4 would be read as one octal escape.
    std::string expect("\x31\x52\x43\x56\x03\0\0\0\x0a\0\0\0-playback\0\x0b\0\0\0-dedicated\0\x02\0\0\0" "4\0", 8 + 4 + 10 + 4 + 11 + 4 + 2);
    EXPECT_EQ(expect, file);

    // Playback starts from -playback alone, so "-dedicated" and "4" below can only have come from
    // the file.
    Args({"-playback"});
    p.argc = COM_Argc;
    p.argv = COM_Argv;
    Host_OpenVcrFile(&p);
    // Three stored arguments plus the program name make four. The entry after the last one is a
    // single blank, and the count in p is updated to match.
    ASSERT_EQ(4, COM_Argc);
    EXPECT_STREQ("-playback", COM_Argv[1]);
    EXPECT_STREQ("-dedicated", COM_Argv[2]);
    EXPECT_STREQ("4", COM_Argv[3]);
    EXPECT_STREQ(" ", COM_Argv[4]);
    EXPECT_EQ(4, p.argc);
}

// A stored header of `count` arguments, each `length` bytes of 'a' with the
// last byte zero.
std::string VcrHeader(int32_t count, int32_t length) {
    // Writes the lowest byte first, so 10 becomes 0a 00 00 00. The cast to unsigned keeps the
    // shifts well defined for negative values.
    auto word = [](int32_t v) {
        std::string w(4, 0);
        for (int i = 0; i < 4; i++) w[i] = (char)(uint8_t)((uint32_t)v >> (8 * i));
        return w;
    };
    std::string bytes = "1RCV" + word(count);
    // length must be at least 1, because length - 1 would otherwise wrap to a huge size.
    // VcrHeader(1, 3) gives 4 + 4 + 4 + 3 = 15 bytes, ending in "aa" and a zero.
    for (int32_t i = 0; i < count; i++) bytes += word(length) + std::string((size_t)length - 1, 'a') + '\0';
    return bytes;
}

TEST_F(HostTest, PlaybackRefusesBadFiles) {
    // The hand-written rows cover an empty file, a wrong signature, a count of -1, a length of
    // 4096 with no text behind it, a length of 5 with only two bytes left, and a length of zero.
    // Their sizes are given explicitly because a plain literal would stop at its first zero.
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        // Complete files, so that only the checks stand between them and the
        // argument buffers.
        {VcrHeader(1, ARG_BUFFER_SIZE + 1), "Bad argument in vcr file\n"},
        {VcrHeader(2, 4000), "Bad argument in vcr file\n"},
        {VcrHeader(COM_MAX_ARGV + 9, 2), "Bad argument count in vcr file\n"},
        {std::string("1RCV\xff\xff\xff\x7f", 8), "Bad argument count in vcr file\n"},
        {"", "Invalid signature in vcr file\n"},
        {std::string("RCV1\0\0\0\0", 8), "Invalid signature in vcr file\n"},
        {std::string("1RCV\xff\xff\xff\xff", 8), "Bad argument count in vcr file\n"},
        {std::string("1RCV\x01\0\0\0\x00\x10\0\0", 12), "Bad argument in vcr file\n"},
        {std::string("1RCV\x01\0\0\0\x05\0\0\0ab", 14), "Bad argument in vcr file\n"},
        {std::string("1RCV\x01\0\0\0\0\0\0\0", 12), "Bad argument in vcr file\n"},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the file is opened for reading.
        std::ofstream(root + "/brill.vcr", std::ios::binary) << c.bytes;
        int slot;
        ASSERT_GE(Sys_OpenReadFile("brill.vcr", &slot), 0);
        int argc;
        const char** argv;
        const char* error = Host_ReadVcrHeader(slot, "", &argc, &argv);
        // Closed before the assertions, so a failing case does not leave the slot open.
        Sys_CloseFile(slot);
        ASSERT_NE(nullptr, error);
        EXPECT_STREQ(c.message, error);
    }
    // A stored argument without its terminator still ends within its length.
    std::ofstream(root + "/brill.vcr", std::ios::binary) << std::string("1RCV\x01\0\0\0\x03\0\0\0abc", 15);
    int slot, argc;
    const char** argv;
    Sys_OpenReadFile("brill.vcr", &slot);
    ASSERT_EQ(nullptr, Host_ReadVcrHeader(slot, "", &argc, &argv));
    // The stored length is 3 and the text "abc" has no zero, so the last byte gives way to the
    // terminator and "ab" remains.
    EXPECT_STREQ("ab", argv[1]);
    Sys_CloseFile(slot);
    // The largest argument and the largest count are still taken.
    std::ofstream(root + "/brill.vcr", std::ios::binary) << VcrHeader(COM_MAX_ARGV + 8, ARG_BUFFER_SIZE);
    Sys_OpenReadFile("brill.vcr", &slot);
    ASSERT_EQ(nullptr, Host_ReadVcrHeader(slot, "", &argc, &argv));
    Sys_CloseFile(slot);
    // The stored COM_MAX_ARGV + 8 arguments plus the program name. The last one therefore sits at
    // index COM_MAX_ARGV + 8, with ARG_BUFFER_SIZE - 1 letters before its zero.
    EXPECT_EQ(COM_MAX_ARGV + 9, argc);
    EXPECT_EQ(std::string(ARG_BUFFER_SIZE - 1, 'a'), argv[COM_MAX_ARGV + 8]);
}

// Through start-up's own step, the refusal is fatal with the reader's message.
TEST_F(HostTest, PlaybackOfABadFileIsFatal) {
    static uint8_t block[1 << 20];
    Memory_Init(block, sizeof block);
    std::ofstream(root + "/brill.vcr", std::ios::binary) << VcrHeader(1, ARG_BUFFER_SIZE + 1);
    Args({"-playback"});
    HostParameters p{};
    EXPECT_EQ("Bad argument in vcr file\n", FatalMessage([&] { Host_OpenVcrFile(&p); }));
}

// No header write may go to a slot that did not open.
TEST_F(HostTest, RecordWithoutACreatableFileIsFatal) {
    static uint8_t block[1 << 20];
    Memory_Init(block, sizeof block);
    // A directory under the file's name makes creating the file fail for every user, including
    // root, whom permission bits would not stop.
    ASSERT_EQ(0, mkdir((root + "/brill.vcr").c_str(), 0755));
    Args({"-record"});
    HostParameters p{};
    EXPECT_EQ("Couldn't create brill.vcr for -record", FatalMessage([&] { Host_OpenVcrFile(&p); }));
    // The slot number must still say that no recording is open.
    EXPECT_EQ(-1, vcr_file);
}

TEST_F(HostTest, PlaybackTakesNoOtherArguments) {
    // There is no brill.vcr in this directory either, so getting the message about parameters
    // shows that the arguments are checked before the file is looked for.
    Args({"-playback", "-dedicated"});
    static uint8_t block[1 << 20];
    Memory_Init(block, sizeof block);
    HostParameters p{};
    try {
        Host_OpenVcrFile(&p);
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ("No other parameters allowed with -playback\n", e.message);
    }
    // With the extra argument gone, the same call gets as far as the missing file.
    Args({"-playback"});
    try {
        Host_OpenVcrFile(&p);
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ("playback file not found\n", e.message);
    }
}

}  // namespace
