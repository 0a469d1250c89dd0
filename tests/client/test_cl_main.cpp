// The client's records, its answers to the signon stages, dropping the
// connection, the demo loop and the frame's reading and sending.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/files.h"
#include "game/server.h"
#include "tests/client/cl_fixture.h"

namespace {

// Checks the client's life around a connection: clearing the level records, answering signon
// stages, dropping, looping demos, and reading and writing once a frame. Most tests set the global
// cls and cl records, call one client function, and compare what was queued in cls.message, handed
// to the network or printed. Incoming messages are taken from a list in order, and outgoing ones
// are collected in sent with their reliable flag. The last test starts the whole program and
// follows the same signon stages through its printed lines.
struct ClientMainTest : ClientTest {
    void SetUp() override {
        ClientTest::SetUp();
        // The stage and disconnect lines that the tests search for are developer prints.
        developer.value = 1;
    }
    // The clc_command texts queued in cls.message, in order.
    static std::vector<std::string> QueuedCommands() {
        // Walks the queue as a run of commands, each a byte 4 followed by text ending in a zero.
        std::vector<std::string> out;
        const std::vector<uint8_t> q = Queued();
        for (size_t at = 0; at < q.size();) {
            // Other message types have lengths this reader does not know, so it cannot find the
            // next command. The marker makes the comparison with the expected list fail visibly.
            if (q[at] != 4) {
                out.push_back("<bad byte>");
                break;
            }
            std::string text;
            // Starts after the type byte and also stops at the end of the queue, so text without
            // its zero does not read past the vector.
            for (at++; at < q.size() && q[at]; at++) text += (char)q[at];
            at++;
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(ClientMainTest, ResetLevelStateChainsEveryFragmentAndSetsTheProtocolBytes) {
    cl.num_entities = 40;
    cl_entities[5].forcelink = 1;
    cl_lightstyles[3].length = 9;
    MSG_WriteByte(&cls.message, 1);
    SV_State.active = 1;  // the server has just loaded the level
    CL_ResetLevelState();
    EXPECT_EQ(0, cl.num_entities);
    EXPECT_EQ(0, cl_entities[5].forcelink);
    EXPECT_EQ(0, cl_lightstyles[3].length);
    EXPECT_EQ(0, cls.message.cursize);
    int count = 0;
    // The free list has to link the whole array in index order and end in null. Comparing
    // addresses catches a skipped or repeated fragment, and the count catches a chain that ends
    // early.
    for (EntityFragment* f = cl.free_efrags; f; f = f->entnext) {
        ASSERT_EQ(&cl_entity_fragments[count], f);
        count++;
    }
    EXPECT_EQ(MAX_ENTITY_FRAGMENTS, count);
    const uint8_t bytes[6] = {cl.ref_frame, cl.prev_ref_frame, cl.ack_frame,
                              cl.ref_sequence, cl.prev_ref_sequence, cl.record_state};
    // The values stand in the order of the array above: frame, previous frame, acknowledged frame,
    // sequence, previous sequence, record state.
    const uint8_t expected[6] = {99, 199, 199, 99, 199, 2};
    EXPECT_EQ(0, memcmp(expected, bytes, 6));
}

TEST_F(ClientMainTest, ResetLevelStateFreesTheLevelMemoryOnlyWithoutALocalServer) {
    // Freeing the level memory also clears the signon stage, so a stage other than 0 shows whether
    // it happened. With a local server that memory holds the level the server just loaded.
    cls.signon = 3;
    SV_State.active = 1;
    CL_ResetLevelState();
    EXPECT_EQ(3, cls.signon) << "the level memory was left alone";
    SV_State.active = 0;
    CL_ResetLevelState();
    EXPECT_EQ(0, cls.signon) << "the level memory was freed";
}

TEST_F(ClientMainTest, StartupRegistersTheVariablesWithTheirDefaults) {
    struct Case {
        const char* name;
        const char* text;
        int archive;
    } cases[] = {
        {"_cl_name", "player", 1},   {"_cl_color", "0", 1},       {"_cl_playerclass", "5", 1},
        {"cl_upspeed", "200", 0},    {"cl_forwardspeed", "200", 1}, {"cl_backspeed", "200", 1},
        {"cl_sidespeed", "225", 0},  {"cl_movespeedkey", "2.0", 0}, {"cl_yawspeed", "140", 0},
        {"cl_pitchspeed", "150", 0}, {"cl_anglespeedkey", "1.5", 0}, {"cl_shownet", "0", 0},
        {"cl_nolerp", "0", 0},       {"lookspring", "0", 1},      {"lookstrafe", "0", 1},
        {"sensitivity", "3", 1},     {"m_pitch", "0.022", 1},     {"m_yaw", "0.022", 1},
        {"m_forward", "1", 1},       {"m_side", "0.8", 1},        {"cl_prettylights", "1", 0},
    };
    for (const Case& c : cases) {
        const Cvar* v = Cvar_Find(c.name);
        // Stops here when a variable is missing, since the next checks read through the pointer.
        ASSERT_NE(nullptr, v) << c.name;
        // The text is compared and not the number, so 2.0 has to stay 2.0 and not become 2.
        EXPECT_STREQ(c.text, v->text) << c.name;
        EXPECT_EQ(c.archive, v->archive) << c.name;
        EXPECT_EQ(0, v->server) << c.name;
    }
    EXPECT_EQ(CL_MESSAGE_SIZE, cls.message.maxsize);
}

// ---- Signon ------------------------------------------------------------------------------

TEST_F(ClientMainTest, SignonStagesQueueTheirCommands) {
    // The quotes keep the name with its space together as one argument.
    Local("_cl_name \"Ana Lee\"");
    // The two colours share one number, the first in the high four bits: 35 = 2 x 16 + 3 is sent
    // as 2 3.
    Local("_cl_color 35");
    // The class is sent as a whole number, with 3.7 cut to 3.
    Local("_cl_playerclass 3.7");
    snprintf(cls.spawnparms, sizeof cls.spawnparms, "%s", "7 12 0");
    struct Case {
        int stage;
        std::vector<std::string> commands;
    } cases[] = {
        {0, {}},
        {1, {"prespawn"}},
        {2, {"name \"Ana Lee\"\n", "playerclass 3\n", "color 2 3\n", "spawn 7 12 0"}},
        {3, {"begin"}},
        {4, {}},
        {5, {}},
    };
    for (const Case& c : cases) {
        // Replies are appended to the queue, so without this a row would also see the commands of
        // the rows before it.
        SZ_Clear(&cls.message);
        cls.signon = c.stage;
        Mark();
        CL_SignonReply();
        EXPECT_EQ(c.commands, QueuedCommands()) << c.stage;
        EXPECT_NE(std::string::npos, Output().find("CL_SignonReply: " + std::to_string(c.stage) + "\n"));
    }
}

TEST_F(ClientMainTest, BeginPrintsTheFreeCacheAndTheLastStageEndsTheLoadingPlaque) {
    cls.signon = 3;
    Mark();
    CL_SignonReply();
    EXPECT_NE(std::string::npos, Output().find("megabyte data cache"));
    // Set by hand, so that the 0 below proves the last stage cleared it.
    scr_loading_freeze = 1;
    cls.signon = 4;
    CL_SignonReply();
    EXPECT_EQ(0, scr_loading_freeze);
}

TEST_F(ClientMainTest, LongSpawnParametersTakeTheMessageOverflowPath) {
    // The longest text that fits the array with its ending zero. Together with the rest of the
    // spawn command it no longer fits the message.
    std::string parms(sizeof cls.spawnparms - 1, 'x');
    memcpy(cls.spawnparms, parms.data(), parms.size());
    cls.spawnparms[parms.size()] = 0;
    cls.signon = 2;
    const std::string fatal = FatalOf([] { CL_SignonReply(); });
    EXPECT_NE(std::string::npos, fatal.find("SZ_GetSpace: overflow")) << fatal;
    // The overflow has to be noticed before the write, so the used size stays within the buffer.
    EXPECT_LE(cls.message.cursize, cls.message.maxsize);
}

TEST_F(ClientMainTest, SignonNumbersFromTheServerWalkTheStages) {
    Connect();
    for (int stage = 1; stage <= 3; stage++) incoming.push_back(MessageBuilder().Byte(svc_signonnum).Byte(stage).Data());
    CL_ReadFromServer();
    EXPECT_EQ(3, cls.signon);
    const std::vector<std::string> commands = QueuedCommands();
    // Stage 1 queues one command, stage 2 four and stage 3 one, so spawn is at index 4. It ends in
    // a space because no spawn parameters were set.
    ASSERT_EQ(6u, commands.size());
    EXPECT_EQ("prespawn", commands[0]);
    EXPECT_EQ("spawn ", commands[4]);
    EXPECT_EQ("begin", commands[5]);
}

// ---- Dropping --------------------------------------------------------------------------

TEST_F(ClientMainTest, DroppingAConnectionSendsTheDisconnectAndDeletesTheWorkingFiles) {
    WriteData("start.gip", {1, 2, 3});
    Connect(SIGNONS);
    cls.timedemo = 1;
    // A half-written command that must not go out: the drop clears the queue and sends the single
    // byte 2 in its place.
    MSG_WriteByte(&cls.message, 4);
    Mark();
    CL_DropConnection();
    ASSERT_EQ(1u, sent.size());
    EXPECT_FALSE(sent[0].reliable);
    EXPECT_EQ(std::vector<uint8_t>{2}, sent[0].bytes);
    EXPECT_EQ(0, cls.message.cursize);
    EXPECT_EQ(CS_DISCONNECTED, cls.state);
    EXPECT_EQ(nullptr, cls.netcon);
    EXPECT_EQ(0, cls.signon);
    EXPECT_EQ(0, cls.timedemo);
    EXPECT_NE(std::string::npos, Output().find("Sending clc_disconnect\n"));
    EXPECT_FALSE(std::filesystem::exists(DataPath("start.gip")));
}

TEST_F(ClientMainTest, DroppingWhileDisconnectedOrPlayingADemoSendsNothingAndKeepsTheFiles) {
    WriteData("start.gip", {1});
    CL_DropConnection();
    // A demo file opens with a line of text holding the track number, and -1 with its line end is
    // enough for playback to start.
    WriteData("demo.dem", {'-', '1', '\n'});
    Local("playdemo demo");
    ASSERT_EQ(1, cls.demoplayback);
    CL_DropConnection();
    EXPECT_EQ(0, cls.demoplayback);
    EXPECT_EQ(CS_DISCONNECTED, cls.state);
    EXPECT_TRUE(sent.empty());
    // Just a real connection deletes the working files; stopping a demo or dropping nothing leaves
    // them.
    EXPECT_TRUE(std::filesystem::exists(DataPath("start.gip")));
}

TEST_F(ClientMainTest, ConnectingDoesNothingOnADedicatedServerOrWhileADemoPlays) {
    // A dedicated server and a playing demo both turn the call into nothing, leaving the state and
    // the connection pointer as they were.
    cls.state = CS_DEDICATED;
    CL_EstablishConnection("local");
    EXPECT_EQ(CS_DEDICATED, cls.state);
    cls.state = CS_DISCONNECTED;
    cls.demoplayback = 1;
    CL_EstablishConnection("local");
    EXPECT_EQ(nullptr, cls.netcon);
    cls.demoplayback = 0;
}

// ---- Demo loop ---------------------------------------------------------------------------

TEST_F(ClientMainTest, DemoLoopWrapsAtTheEndOrAtAnEmptyName) {
    snprintf(cls.demos[0], sizeof cls.demos[0], "one");
    snprintf(cls.demos[1], sizeof cls.demos[1], "two");
    // The first call plays index 1 and moves to 2. The empty name there sends the second call back
    // to index 0, after which the number is 1.
    cls.demonum = 1;
    CL_PlayNextDemo();
    EXPECT_EQ(2, cls.demonum);
    CL_PlayNextDemo();
    EXPECT_EQ(1, cls.demonum) << "the empty third name went back to the first";
    // The command buffer ends each prepended text with a line end of its own.
    EXPECT_EQ("playdemo one\n\nplaydemo two\n\n", std::string((const char*)Cmd_Text.data, (size_t)Cmd_Text.cursize));

    for (int i = 0; i < CL_MAX_DEMOS; i++) snprintf(cls.demos[i], sizeof cls.demos[i], "d%d", i);
    // One past the last slot, so the number has to be checked before it is used as an index. The
    // loop starts again with d0.
    cls.demonum = CL_MAX_DEMOS;
    SZ_Clear(&Cmd_Text);
    CL_PlayNextDemo();
    EXPECT_EQ("playdemo d0\n\n", std::string((const char*)Cmd_Text.data, (size_t)Cmd_Text.cursize));
}

TEST_F(ClientMainTest, AnEmptyDemoListEndsTheLoop) {
    cls.demonum = 0;
    Mark();
    // Going back to the first name finds it empty too, so the loop ends with -1 and does not
    // search on.
    CL_PlayNextDemo();
    EXPECT_EQ("No demos listed with startdemos\n", Output());
    EXPECT_EQ(-1, cls.demonum);
    CL_PlayNextDemo();  // no loop: nothing at all
    EXPECT_EQ(0, Cmd_Text.cursize);
}

// ---- The frame ---------------------------------------------------------------------------

TEST_F(ClientMainTest, ReadingTakesEveryMessageAndSkipsKeepAlives) {
    Connect(2);
    Host_FrameTime = 0.05;
    Host_RealTime = 7.25;
    cl.time = 1.0;
    incoming.push_back(MessageBuilder().Byte(svc_time).Float(1.0f).Data());
    incoming.push_back({svc_nop});
    incoming.push_back(MessageBuilder().Byte(svc_print).String("hello\n").Byte(svc_time).Float(1.0625f).Data());
    // The time advances once for the call and not per message: 1.0 + 0.05 = 1.05, which lies
    // between the two server times 1.0 and 1.0625. The keepalive between them moves neither server
    // time.
    Mark();
    CL_ReadFromServer();
    EXPECT_EQ(3u, next_incoming);
    EXPECT_DOUBLE_EQ(1.0, cl.oldtime);
    EXPECT_DOUBLE_EQ(1.05, cl.time);
    EXPECT_DOUBLE_EQ(1.0625, cl.mtime[0]);
    EXPECT_DOUBLE_EQ(1.0, cl.mtime[1]);
    EXPECT_FLOAT_EQ(7.25f, cl.last_received_message);
    EXPECT_NE(std::string::npos, Output().find("<-- server to client keepalive\n"));
    EXPECT_NE(std::string::npos, Output().find("hello\n"));
}

TEST_F(ClientMainTest, ALostConnectionWhileReadingIsAHostError) {
    Connect(SIGNONS);
    // The receive gives this result once the incoming list is used up; -1 means the connection is
    // gone.
    after_incoming = -1;
    cls.state = CS_CONNECTED;
    const std::string error = HostErrorOf([] { CL_ReadFromServer(); });
    EXPECT_EQ("CL_ReadFromServer: lost server connection", error);
}

TEST_F(ClientMainTest, QueuedTextWaitsWhileTheConnectionCannotSend) {
    Connect(1);
    MSG_WriteByte(&cls.message, 4);
    MSG_WriteString(&cls.message, "prespawn");
    server.disconnected = 1;  // the connection cannot take reliable data yet
    Mark();
    CL_WriteToServer();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ("CL_WriteToServer: can't send\n", Output());
    server.disconnected = 0;
    // The text was kept while the connection was busy, and this call sends it whole, as one
    // reliable message.
    CL_WriteToServer();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(sent[0].reliable);
    EXPECT_EQ(CommandBytes("prespawn"), sent[0].bytes);
    EXPECT_EQ(0, cls.message.cursize);
    CL_WriteToServer();
    EXPECT_EQ(1u, sent.size()) << "nothing queued, nothing sent";
}

TEST_F(ClientMainTest, TextQueuedWhileADemoPlaysIsThrownAway) {
    Connect(SIGNONS);
    cls.demoplayback = 1;
    MSG_WriteByte(&cls.message, 4);
    // No server listens during a demo, so the queue is emptied without sending; otherwise it would
    // grow for as long as the demo lasts.
    CL_WriteToServer();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(0, cls.message.cursize);
    cls.demoplayback = 0;
}

TEST_F(ClientMainTest, WritingAtTheLastStageSendsTheMoveBeforeTheText) {
    Connect(SIGNONS);
    // Past the two moves held back at a level start, so this write sends its move at once.
    cl.movemessages = 5;
    MSG_WriteByte(&cls.message, 1);
    CL_WriteToServer();
    ASSERT_EQ(2u, sent.size());
    EXPECT_FALSE(sent[0].reliable);
    EXPECT_EQ(20u, sent[0].bytes.size());
    EXPECT_TRUE(sent[1].reliable);
}

// ---- sensitivity_save ------------------------------------------------------------------------

TEST_F(ClientMainTest, SensitivitySaveKeepsAndRestores) {
    Local("sensitivity_save restore");
    // A restore before a save writes the initial 0 over the current value.
    EXPECT_EQ(0, sensitivity.value) << "nothing was saved yet";
    Local("sensitivity 7");
    // The word is matched without regard to case, while an unknown word changes nothing.
    Local("sensitivity_save SAVE");
    Local("sensitivity 2");
    Local("sensitivity_save other");
    EXPECT_EQ(2, sensitivity.value);
    Local("sensitivity_save restore");
    EXPECT_EQ(7, sensitivity.value);
    Mark();
    Local("sensitivity_save");
    EXPECT_EQ("sensitivity_save <save/restore>\n", Output());
}

}  // namespace

#include "tests/program/program_support.h"

namespace {

// Adds nothing to the program fixture and just gives these tests a group name of their own.
struct ClientProgramTest : ProgramFixture {};

TEST_F(ClientProgramTest, MapOnTheHeadlessProgramSignsTheClientOn) {
    std::vector<std::string> args = {"-heapsize", "8000", "-noudp", "+developer", "1", "+map", "start"};
    // The virtual clock lets the script quit at 3.0 on the program's own time and not after a real
    // wait.
    const ProgramRun r = Start(args, {"TORVI_CLOCK=virtual", Script("3.0 quit\n")});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    // The order counts: connecting comes first, then stages 1 to 4, each printed when the client
    // answers it.
    EXPECT_TRUE(InOrder(r.out, {"CL_EstablishConnection: connected to local\n", "CL_SignonReply: 1\n",
                                "CL_SignonReply: 2\n", "CL_SignonReply: 3\n", "CL_SignonReply: 4\n"}))
        << r.out;
}

}  // namespace
