// Recording a short server session over the fake row and playing it back:
// the records' layout, a faithful replay, and recordings that were tampered
// with or cut short, which end the playback with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host.h"
#include "net/net.h"
#include "net/net_vcr.h"
#include "tests/net/net_fixture.h"
#include "tests/test_support.h"

namespace {

// What one session saw of the network.
struct Seen {
    std::vector<int> results;
    std::vector<std::string> messages;
    std::string address;
    bool operator==(const Seen&) const = default;
};

// Record offsets in the file: the header is the signature, the count and "-playback".
constexpr size_t HEADER = 4 + 4 + 4 + 10;
// Each later offset is the previous one plus that record's length, so they must follow the order
// of the calls. A head takes 16 bytes: the time at +0 (8 bytes), the operation at +8 and the
// connection at +12 (4 each). At +16 comes the result, or the address text of an accept. With
// HEADER at 22 this gives ACCEPT 38, RELIABLE 118, UNRELIABLE 150, NOTHING 184 and END 280.
constexpr size_t ACCEPT_NONE = HEADER;                  // 16
constexpr size_t ACCEPT = ACCEPT_NONE + 16;              // 16 + 64
constexpr size_t RELIABLE = ACCEPT + 16 + 64;            // 16 + 4 + 4 + 8
constexpr size_t UNRELIABLE = RELIABLE + 16 + 8 + 8;     // 16 + 4 + 4 + 10
constexpr size_t NOTHING = UNRELIABLE + 16 + 8 + 10;     // 16 + 4
constexpr size_t CAN_SEND = NOTHING + 20;                // 16 + 4
constexpr size_t SEND = CAN_SEND + 20;                   // 16 + 4
constexpr size_t SEND_UNRELIABLE = SEND + 20;            // 16 + 4
constexpr size_t LAST_ACCEPT = SEND_UNRELIABLE + 20;    // 16
constexpr size_t END = LAST_ACCEPT + 16;

// Record leaves the bytes of a session in file, and Playback runs the same Session over the bytes
// given to it, so a test can compare the two runs or alter the bytes in between.
class Recording : public NetTest {
protected:
    std::vector<uint8_t> file;

    // A dedicated server of two players with the fake row; with -record or -playback.
    void StartServer(const char* mode) {
        // The mode goes in first, because parms takes COM_Argc and COM_Argv as they are at that
        // moment.
        Args({mode});
        HostParameters parms{};
        parms.argc = COM_Argc;
        parms.argv = COM_Argv;
        Host_OpenVcrFile(&parms);
        Slots(2, true);
        NET_Init();
    }

    static std::string Text() { return std::string((char*)net_message.data, (size_t)net_message.cursize); }

    // The same calls at the same host times in both runs.
    static Seen Session() {
        // A full run gives the results 0, 1, 2, 0, 0, 1, 0: no connection, a reliable message, an
        // unreliable one, nothing, cannot send, sent, not sent. A playback compares the host times
        // and the operations with the records, so a change here must be the same for both runs.
        Seen seen;
        Host_Time = 1.0;
        seen.results.push_back(NET_CheckNewConnections() != nullptr);
        Host_Time = 1.05;
        bsocket* c = NET_CheckNewConnections();
        if (!c) return seen;
        seen.address = c->address_text;
        seen.results.push_back(NET_GetMessage(c));
        seen.messages.push_back(Text());
        Host_Time = 1.1;
        seen.results.push_back(NET_GetMessage(c));
        seen.messages.push_back(Text());
        seen.results.push_back(NET_GetMessage(c));
        seen.results.push_back(NET_CanSendMessage(c));
        uint8_t storage[8];
        sizebuf m = Message(storage, sizeof storage, "hi");
        seen.results.push_back(NET_SendMessage(c, &m));
        fake.send_result = 0;
        seen.results.push_back(NET_SendUnreliableMessage(c, &m));
        return seen;
    }

    Seen Record() {
        // The first poll finds nobody and the second a connection; the three receives then give 1,
        // 2 and 0.
        fake.pending = {false, true};
        fake.results = {1, 2, 0};
        fake.can_send = 0;
        StartServer("-record");
        Seen seen = Session();
        // This extra poll is not part of Session. Its record keeps a playback going through
        // Session's last call, since a playback ends in the call that uses up the final record.
        Host_Time = 2.0;
        NET_CheckNewConnections();
        NET_Shutdown();
        std::ifstream in(root + "/brill.vcr", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        return seen;
    }

    // Plays the bytes back on a fresh engine; "" when the session ran to its end.
    std::string Playback(const std::vector<uint8_t>& bytes, Seen* seen = nullptr) {
        TestEngine_Stop();
        SetUp();
        // Written under the fresh engine's root before StartServer needs it. The stream is a
        // temporary, so it is closed, and its bytes are in the file, at the end of this statement.
        std::ofstream(root + "/brill.vcr", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        // StartServer is inside the try too, so a fatal error at start-up is also returned as
        // text. After a fatal error seen keeps what it held.
        try {
            StartServer("-playback");
            Seen s = Session();
            if (seen) *seen = s;
        } catch (const DeviceExit& exit) {
            return exit.message;
        }
        return "";
    }

    // Lowest byte first: 20000, which is 0x4E20, becomes 20 4E 00 00, and -1 becomes four FF
    // bytes. The four bytes must already exist, as nothing here grows the vector.
    static void PutLong(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
        for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)((uint32_t)value >> (8 * i));
    }
    static int32_t Long(const std::vector<uint8_t>& bytes, size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= (uint32_t)bytes[at + i] << (8 * i);
        return (int32_t)v;
    }
    static double Time(const std::vector<uint8_t>& bytes, size_t at) {
        double t;
        memcpy(&t, &bytes[at], sizeof t);  // the device's byte order is the host's
        return t;
    }
};

TEST_F(Recording, EveryCallLeavesItsRecord) {
    Record();
    // Stops the test on a wrong size, because the reads below use fixed offsets without looking at
    // the size.
    ASSERT_EQ(END, file.size());
    EXPECT_EQ(1.0, Time(file, ACCEPT_NONE));
    EXPECT_EQ(1, Long(file, ACCEPT_NONE + 8));
    EXPECT_EQ(0, Long(file, ACCEPT_NONE + 12));  // none came: the head alone
    EXPECT_EQ(1.05, Time(file, ACCEPT));
    const int32_t identity = Long(file, ACCEPT + 12);
    EXPECT_NE(0, identity);
    EXPECT_EQ("10.0.0.5:26900", std::string((const char*)&file[ACCEPT + 16]));
    struct Expected {
        size_t at;
        int32_t op;
        int32_t result;
    } records[] = {{RELIABLE, 2, 1},  {UNRELIABLE, 2, 2}, {NOTHING, 2, 0},
                   {CAN_SEND, 4, 0},  {SEND, 3, 1},       {SEND_UNRELIABLE, 3, 0}};
    // The result stands right after the 16-byte head. A receive with result 0 ends there at 20
    // bytes, while a message adds its length at +20 and its bytes from +24.
    for (const Expected& r : records) {
        EXPECT_EQ(r.op, Long(file, r.at + 8)) << r.at;
        EXPECT_EQ(identity, Long(file, r.at + 12)) << r.at;
        EXPECT_EQ(r.result, Long(file, r.at + 16)) << r.at;
    }
    EXPECT_EQ(8, Long(file, RELIABLE + 20));
    EXPECT_EQ("unreliable", std::string((const char*)&file[UNRELIABLE + 24], 10));
    EXPECT_EQ(1.1, Time(file, UNRELIABLE));
}

// A receive that closes a silent connection writes no record: the file holds
// the accept and nothing after it.
TEST_F(Recording, ASilenceTimeoutCloseLeavesNoRecord) {
    fake.pending = {true};
    StartServer("-record");
    Host_Time = 1.0;
    bsocket* c = NET_CheckNewConnections();
    ASSERT_NE(nullptr, c);
    c->last_message_time = net_clock - net_messagetimeout.value - 1;
    EXPECT_EQ(-1, NET_GetMessage(c));
    EXPECT_EQ(1, c->disconnected) << "closed for silence";
    NET_Shutdown();
    std::ifstream in(root + "/brill.vcr", std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(HEADER + 16 + 64, file.size());
    EXPECT_EQ(1, Long(file, HEADER + 8)) << "the accept is the last record";
}

TEST_F(Recording, PlaybackGivesTheRecordedResultsAndEndsWithTheRecords) {
    const Seen recorded = Record();
    // Guards the comparison below: two runs that both broke off without a connection would be
    // equal as well.
    ASSERT_EQ(7u, recorded.results.size());
    Seen replayed;
    ASSERT_EQ("", Playback(file, &replayed));
    EXPECT_EQ(recorded, replayed);
    EXPECT_EQ(1, net_numdrivers);
    EXPECT_EQ(0, net_reliable_received);  // replayed connections are the loopback row's
    // Session left the poll at 2.0 unplayed. This call matches that record, finds none behind it
    // and ends the playback.
    Host_Time = 2.0;
    EXPECT_EQ("=== END OF PLAYBACK===\n", FatalMessage([] { NET_CheckNewConnections(); }));
}

TEST_F(Recording, ATamperedOrShortRecordingEndsThePlayback) {
    Record();
    const std::vector<uint8_t> original = file;
    // The offsets choose which check is met. Operation 2 is valid but not the accept due there, so
    // it mismatches, while 9 is refused as unknown. RELIABLE + 26 leaves 2 of the 8 message bytes,
    // UNRELIABLE + 9 the time and one byte of the operation, and ACCEPT + 40 leaves 24 of the 64
    // address bytes. NOTHING falls exactly between two records, which is an ordinary end.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> tamper;
        const char* message;
    } cases[] = {
        {"another host time", [](auto& f) { f[RELIABLE] ^= 1; }, "VCR missmatch"},
        {"first record's time", [](auto& f) { f[ACCEPT_NONE] ^= 1; }, "VCR missmatch"},
        {"another operation", [](auto& f) { PutLong(f, ACCEPT + 8, 2); }, "VCR missmatch"},
        {"another connection", [](auto& f) { PutLong(f, NOTHING + 12, 99); }, "VCR missmatch"},
        {"an unknown operation", [](auto& f) { PutLong(f, ACCEPT_NONE + 8, 9); }, "VCR_ReadNext: bad op"},
        {"a length beyond a message", [](auto& f) { PutLong(f, RELIABLE + 20, 20000); },
         "VCR: bad message length 20000\n"},
        {"a negative length", [](auto& f) { PutLong(f, RELIABLE + 20, -1); }, "VCR: bad message length -1\n"},
        {"an unterminated address", [](auto& f) { memset(&f[ACCEPT + 16], 'a', 64); },
         "VCR: an address text without its terminator\n"},
        {"an impossible result", [](auto& f) { PutLong(f, RELIABLE + 16, 7); }, "VCR: bad result 7 for operation 2\n"},
        {"a can-send of 2", [](auto& f) { PutLong(f, CAN_SEND + 16, 2); }, "VCR: bad result 2 for operation 4\n"},
        {"cut inside a message", [](auto& f) { f.resize(RELIABLE + 26); }, "VCR: the recording ends inside a record\n"},
        {"cut inside a head", [](auto& f) { f.resize(UNRELIABLE + 9); }, "VCR: the recording ends inside a record\n"},
        {"cut inside an address", [](auto& f) { f.resize(ACCEPT + 40); }, "VCR: the recording ends inside a record\n"},
        {"cut after a record", [](auto& f) { f.resize(NOTHING); }, "=== END OF PLAYBACK===\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = original;
        c.tamper(bytes);
        EXPECT_EQ(c.message, Playback(bytes)) << c.what;
    }
}

TEST_F(Recording, AReplayedAcceptWithoutAFreeRecordStops) {
    Record();
    // Playback's steps by hand, as the count has to be changed between StartServer and the first
    // poll.
    TestEngine_Stop();
    SetUp();
    std::ofstream(root + "/brill.vcr", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), (std::streamsize)file.size());
    StartServer("-playback");
    net_accepted_count = 2;  // full: the recorded connection cannot be made
    Host_Time = 1.0;
    // The first record says that none came, so the full count does not matter yet.
    EXPECT_EQ(nullptr, NET_CheckNewConnections());
    Host_Time = 1.05;
    EXPECT_EQ("VCR: no free connection for the recorded one\n", FatalMessage([] { NET_CheckNewConnections(); }));
}

}  // namespace
