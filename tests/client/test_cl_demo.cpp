// Demos: recording what the server sends, playing it back through the
// parser's input, timedemo reports and the refusal of bad files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/keys.h"
#include "tests/client/cl_fixture.h"
#include "tools/pak_writer.h"

namespace {

// The lowest byte goes first whatever machine runs the test. The cast to unsigned makes a negative
// value shift as plain bits, so -5 is written as FB FF FF FF.
void PutLong(std::vector<uint8_t>* out, int32_t v) {
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
// Copies the float's bit pattern unchanged into an integer, so 1.0f, which is 3F800000, goes out
// as 00 00 80 3F.
void PutFloat(std::vector<uint8_t>* out, float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    PutLong(out, bits);
}

// A demo file: the header line, then each block with its angles.
struct DemoBytes {
    std::vector<uint8_t> bytes;
    // The default header is what a recording without a forced track writes. An empty header gives
    // bare blocks, which the pack test uses for the member behind the demo.
    explicit DemoBytes(const std::string& header = "-1\n") : bytes(header.begin(), header.end()) {}
    // Takes the length from the message itself, so the block is always well formed. Use Raw() for
    // a length that disagrees with the bytes.
    DemoBytes& Block(const std::vector<uint8_t>& message, float pitch = 0, float yaw = 0, float roll = 0) {
        return Raw((int32_t)message.size(), message, pitch, yaw, roll);
    }
    // Writes the length as given, without checking it against the message, so a test can claim a
    // negative, oversized or unfulfilled length. The length and three angles put 16 bytes ahead of
    // the message.
    DemoBytes& Raw(int32_t length, const std::vector<uint8_t>& message, float pitch = 0, float yaw = 0,
                   float roll = 0) {
        PutLong(&bytes, length);
        PutFloat(&bytes, pitch);
        PutFloat(&bytes, yaw);
        PutFloat(&bytes, roll);
        bytes.insert(bytes.end(), message.begin(), message.end());
        return *this;
    }
};

// While recording, CL_GetMessage() draws on the fixture's incoming queue; during playback it draws
// on the demo file. Both leave the message in net_message, so one comparison serves both
// directions.
struct DemoTest : ClientTest {
    std::vector<uint8_t> ReadData(const std::string& name) {
        std::ifstream f(DataPath(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Returns a copy, because the next message read overwrites the shared receive buffer.
    static std::vector<uint8_t> Received() { return {net_message.data, net_message.data + net_message.cursize}; }
};

// ---- Recording -----------------------------------------------------------------------------

TEST_F(DemoTest, RecordRefusesBadUses) {
    struct Case {
        const char* line;
        const char* output;
    } cases[] = {
        {"record", "record <demoname> [<map> [cd track]]\n"},
        {"record a b c d", "record <demoname> [<map> [cd track]]\n"},
        {"record ../up", "Relative pathnames are not allowed.\n"},
        {"record sub/../../up", "Relative pathnames are not allowed.\n"},
    };
    // Marking before each line limits the compared output to what that line printed.
    for (const Case& c : cases) {
        Mark();
        Local(c.line);
        EXPECT_EQ(c.output, Output()) << c.line;
        EXPECT_EQ(0, cls.demorecording);
    }
    Connect();
    Mark();
    Local("record here");
    EXPECT_EQ("Can not record - already connected to server\nClient demo recording must be started before connecting\n",
              Output());
    EXPECT_EQ(0, cls.demorecording);
}

TEST_F(DemoTest, RecordingWithTheNameOnlyWritesTheHeaderAtOnce) {
    Mark();
    Local("record first");
    EXPECT_EQ(1, cls.demorecording);
    EXPECT_EQ(-1, cls.forcetrack);
    EXPECT_NE(std::string::npos, Output().find("recording to "));
    EXPECT_NE(std::string::npos, Output().find("/first.dem.\n"));
    // The demo is still open for writing, so the header may sit in the stdio buffer. Without the
    // flush, ReadData(), which opens the file separately, could find it empty.
    fflush(cls.demofile);
    EXPECT_EQ(std::vector<uint8_t>({'-', '1', '\n'}), ReadData("first.dem"));
}

TEST_F(DemoTest, RecordingWithAMapAndTrackForcesTheTrack) {
    Mark();
    Local("record second nowhere 5");
    EXPECT_NE(std::string::npos, Output().find("Forcing CD track to 5\n"));
    EXPECT_EQ(5, cls.forcetrack);
    fflush(cls.demofile);
    EXPECT_EQ(std::vector<uint8_t>({'5', '\n'}), ReadData("second.dem"));
    Local("stop");
    Local("playdemo second");
    EXPECT_EQ(5, cls.forcetrack) << "the header's track comes back on playback";
}

TEST_F(DemoTest, ServerMessagesAreRecordedWithTheViewAnglesAndKeepAlivesAreNot) {
    // A name that already has the extension is used as it is: the file read back below is
    // third.dem, while the plain "first" above had .dem added.
    Local("record third.dem");
    Connect();
    cl.viewangles[0] = 10;
    cl.viewangles[1] = 20;
    cl.viewangles[2] = 30;
    const std::vector<uint8_t> a = MessageBuilder().Byte(svc_time).Float(1.0f).Data();
    // One call passes over the lone nop and returns the time message behind it. The queue is then
    // empty, so the second call returns 0.
    incoming = {{svc_nop}, a};
    EXPECT_EQ(1, CL_GetMessage());
    EXPECT_EQ(a, Received());
    EXPECT_EQ(0, CL_GetMessage());
    Mark();
    Local("stop");
    EXPECT_EQ("Completed demo\n", Output());
    EXPECT_EQ(0, cls.demorecording);
    EXPECT_EQ(nullptr, cls.demofile);
    // Stopping adds a last block holding only svc_disconnect, with the current view angles. The
    // whole file is 41 bytes: 3 of header, 16 + 5 for the time message and 16 + 1 for the closing
    // block.
    const std::vector<uint8_t> expected = DemoBytes().Block(a, 10, 20, 30).Block({svc_disconnect}, 10, 20, 30).bytes;
    EXPECT_EQ(expected, ReadData("third.dem"));
    Mark();
    Local("stop");
    EXPECT_EQ("Not recording a demo.\n", Output());
}

TEST_F(DemoTest, DisconnectingStopsTheRecording) {
    Local("record fourth");
    Connect();
    Mark();
    CL_DropConnection();
    EXPECT_EQ(0, cls.demorecording);
    EXPECT_NE(std::string::npos, Output().find("Completed demo\n"));
}

TEST_F(DemoTest, ADropWhileTheServerRunsAClientsLineStillEndsTheRecording) {
    Local("record fifth");
    Connect();
    // The last line run came from a client, as after its "begin".
    Cmd_ExecuteLine("begin", CMDSRC_CLIENT);
    // A "stop" coming from a client is ignored, so the drop has to end the recording even though
    // the last command source is a client. The closing block in the file shows that it was
    // finished properly.
    CL_DropConnection();
    EXPECT_EQ(0, cls.demorecording);
    EXPECT_EQ(DemoBytes().Block({svc_disconnect}).bytes, ReadData("fifth.dem"));
}

TEST_F(DemoTest, CommandsFromAClientDoNothing) {
    for (const char* line : {"record x", "playdemo x", "timedemo x", "stop"}) {
        Mark();
        // Even the usage and "Not recording a demo." lines must stay away, so the source is
        // checked before anything is printed.
        Cmd_ExecuteLine(line, CMDSRC_CLIENT);
        EXPECT_EQ("", Output()) << line;
    }
    EXPECT_EQ(0, cls.demorecording);
    EXPECT_EQ(0, cls.demoplayback);
}

// ---- Playback --------------------------------------------------------------------------------

TEST_F(DemoTest, ARecordedDemoPlaysBackTheSameMessagesByteForByte) {
    Local("record round");
    Connect();
    std::vector<std::vector<uint8_t>> messages;
    for (int i = 0; i < 5; i++) {
        MessageBuilder m;
        m.Byte(svc_print).String(("line " + std::to_string(i) + "\n").c_str());
        // The filler makes each message longer than the one before, from none to 1200 nops, so a
        // wrong length would throw off the blocks that follow.
        for (int k = 0; k < i * 300; k++) m.Byte(svc_nop);
        messages.push_back(m.Data());
    }
    incoming = messages;
    for (size_t i = 0; i < messages.size(); i++) {
        // A different yaw for each message shows on playback which block the angles came from.
        cl.viewangles[1] = (float)i * 10;
        ASSERT_EQ(1, CL_GetMessage());
    }
    Local("stop");
    CL_DropConnection();
    // Forgets what was sent up to here, so the final check covers the playback alone.
    sent.clear();

    Mark();
    Local("playdemo round");
    EXPECT_NE(std::string::npos, Output().find("Playing demo from round.dem.\n"));
    EXPECT_EQ(CS_CONNECTED, cls.state);
    EXPECT_EQ(1, cls.demoplayback);
    for (size_t i = 0; i < messages.size(); i++) {
        ASSERT_EQ(1, CL_GetMessage()) << i;
        EXPECT_EQ(messages[i], Received()) << i;
        EXPECT_FLOAT_EQ((float)i * 10, cl.mviewangles[0][1]) << i;
        // Slot 0 holds the newest block's angles and slot 1 those of the block before: at i = 3
        // the yaws are 30 and 20. The first block has no predecessor to compare.
        if (i) {
            EXPECT_FLOAT_EQ((float)(i - 1) * 10, cl.mviewangles[1][1]) << i;
        }
    }
    // The closing block written by "stop" arrives as an ordinary message. Only the read after it
    // meets the end of the file.
    ASSERT_EQ(1, CL_GetMessage());
    EXPECT_EQ(std::vector<uint8_t>{svc_disconnect}, Received());
    EXPECT_EQ(0, CL_GetMessage()) << "the end of the file ends the demo";
    EXPECT_EQ(0, cls.demoplayback);
    EXPECT_EQ(CS_DISCONNECTED, cls.state);
    EXPECT_TRUE(sent.empty());
}

TEST_F(DemoTest, PlaybackWaitsUntilTheClientTimePassesTheLastServerTime) {
    WriteData("paced.dem", DemoBytes().Block({svc_nop}).Block({svc_nop}).bytes);
    Local("playdemo paced");
    cls.signon = SIGNONS;
    // Equal times still wait: at 2.0 against 2.0 no block is read, and at 2.01 the next one is.
    cl.time = 2.0;
    cl.mtime[0] = 2.0;
    EXPECT_EQ(0, CL_GetMessage());
    cl.time = 2.01;
    EXPECT_EQ(1, CL_GetMessage());
}

TEST_F(DemoTest, AMissingDemoIsReportedAndStopsTheLoop) {
    cls.demonum = 3;
    Mark();
    Local("playdemo absent");
    EXPECT_EQ(0u, Output().find("Playing demo from absent.dem.\n"));
    EXPECT_NE(std::string::npos, Output().find("ERROR: couldn't open.\n"));
    EXPECT_EQ(-1, cls.demonum);
    EXPECT_EQ(CS_DISCONNECTED, cls.state);
    Mark();
    Local("playdemo");
    EXPECT_EQ("play <demoname> : plays a demo\n", Output());
}

TEST_F(DemoTest, TheIntroDemoIsKnownByItsNameInAnyCase) {
    WriteData("t9.dem", DemoBytes().bytes);
    Local("playdemo T9");
    EXPECT_EQ(1, cl_intro_demo);
    EXPECT_EQ(0, CL_GetMessage());
    EXPECT_EQ(0, cl_intro_demo) << "cleared when the demo ends";
    // The longer name shows that the whole name is compared, not just its beginning.
    WriteData("t90.dem", DemoBytes().bytes);
    Local("playdemo t90");
    EXPECT_EQ(0, cl_intro_demo);
}

TEST_F(DemoTest, BadBlockLengthsEndThePlaybackOrStopTheProgram) {
    struct Case {
        const char* name;
        DemoBytes demo;
        const char* printed;  // null: no message
    } cases[] = {
        {"negative", DemoBytes().Raw(-5, {1, 1, 1}), "Demo message of -5 bytes does not fit 0..16384; playback ends\n"},
        {"over the buffer", DemoBytes().Raw(16385, std::vector<uint8_t>(16385, 1)),
         "Demo message of 16385 bytes does not fit 0..16384; playback ends\n"},
        {"truncated", DemoBytes().Raw(40, {1, 1, 1}), nullptr},
        {"cut inside the angles", DemoBytes("-1\n12345678"), nullptr},
    };
    for (Case& c : cases) {
        WriteData("bad.dem", c.demo.bytes);
        Local("playdemo bad");
        ASSERT_EQ(1, cls.demoplayback) << c.name;
        // Marked after playdemo, so its own "Playing demo from" line does not count as output of
        // the failed read.
        Mark();
        EXPECT_EQ(0, CL_GetMessage()) << c.name;
        EXPECT_EQ(0, cls.demoplayback) << c.name;
        EXPECT_EQ(CS_DISCONNECTED, cls.state) << c.name;
        EXPECT_EQ(c.printed ? c.printed : "", Output()) << c.name;
    }

    // A length just over the buffer, 16385, only ends the playback, but this larger one is a fatal
    // error. No message bytes follow it, so the length alone triggers the error.
    WriteData("huge.dem", DemoBytes().Raw(20001, {}).bytes);
    Local("playdemo huge");
    // The expected text is 25 characters long; whatever the error adds after it is not compared.
    EXPECT_EQ("Demo message > MAX_MSGLEN", FatalOf([] { CL_GetMessage(); }).substr(0, 25));
}

TEST_F(DemoTest, ADemoInsideAPackEndsAtItsOwnLength) {
    const std::vector<uint8_t> message = {svc_nop, svc_nop};
    std::vector<uint8_t> demo = DemoBytes().Block(message).bytes;
    // The member after it looks like a block that would follow.
    const std::vector<uint8_t> next = DemoBytes("").Block({svc_print, 'x', 0}).bytes;
    ASSERT_TRUE(PakWriter_WriteFile(DataPath("pak0.pak"), {{"inpack.dem", demo}, {"zz.bin", next}}, false));
    // The pack was written after the fixture had set up the file system, so the search paths are
    // built again to take it in.
    COM_ResetFilesystem();
    HostParameters parms{};
    parms.base_directory = "/Torvi II";
    COM_InitFilesystem(&parms);

    Local("playdemo inpack");
    ASSERT_EQ(1, cls.demoplayback);
    ASSERT_EQ(1, CL_GetMessage());
    EXPECT_EQ(message, Received());
    // The pack file itself goes on after the demo, so the physical end of the file cannot stop the
    // playback here. Reading on would return the svc_print block.
    EXPECT_EQ(0, CL_GetMessage());
    EXPECT_EQ(0, cls.demoplayback);
}

// ---- Timedemo --------------------------------------------------------------------------------

TEST_F(DemoTest, TimedemoTakesOneBlockAFrameAndReportsTheRate) {
    DemoBytes demo;
    for (int i = 0; i < 6; i++) demo.Block({svc_nop});
    WriteData("timed.dem", demo.bytes);
    // Starts in the console so that the switch to the game is visible.
    key_dest = KEYDEST_CONSOLE;
    Host_FrameCount = 100;
    Host_RealTime = 50.0;
    Local("timedemo timed");
    EXPECT_EQ(KEYDEST_GAME, key_dest);
    EXPECT_EQ(1, cls.timedemo);
    EXPECT_EQ(100, cls.td_startframe);
    cls.signon = SIGNONS;
    cl.time = 0;
    cl.mtime[0] = 1000;  // a timedemo does not wait for the server time
    Mark();
    for (int frame = 101; cls.demoplayback; frame++) {
        Host_FrameCount = frame;
        // Each frame takes half a second, so frame 101 falls at 50.0 and frame 107 at 53.0.
        Host_RealTime = 50.0 + (frame - 101) * 0.5;
        const int got = CL_GetMessage();
        if (frame == 101) {
            EXPECT_EQ(1, got);
        }
        // The frame that finds the end has already stopped the demo, so a second read is tried
        // only while it still plays.
        if (cls.demoplayback) {
            EXPECT_EQ(0, CL_GetMessage()) << "one block a frame";
        }
        // Keeps a playback that never ends from looping forever.
        ASSERT_LT(frame, 120);
    }
    // Six blocks over frames 101..106, the end found in frame 107: 6 frames in 3 seconds.
    EXPECT_EQ("6 frames   3.0 seconds   2.0 fps\n", Output());
    EXPECT_EQ(0, cls.timedemo);
}

TEST_F(DemoTest, TimedemoOfNoTimeReportsOneSecond) {
    WriteData("quick.dem", DemoBytes().bytes);
    Host_FrameCount = 10;
    Host_RealTime = 5.0;
    Local("timedemo quick");
    cls.signon = SIGNONS;
    Host_FrameCount = 14;
    Host_RealTime = 5.0;
    // The start time is set by hand to equal the current time, giving an elapsed time of zero. It
    // is reported as one second, which keeps the rate finite: 14 - 10 - 1 = 3 frames, so 3.0 fps.
    cls.td_starttime = 5.0f;
    Mark();
    CL_GetMessage();
    EXPECT_EQ("3 frames   1.0 seconds   3.0 fps\n", Output());
    Mark();
    Local("timedemo");
    EXPECT_EQ("timedemo <demoname> : gets demo speeds\n", Output());
    Local("timedemo absent");
    EXPECT_EQ(0, cls.timedemo) << "nothing plays, so the frame-rate gate stays";
}

}  // namespace
