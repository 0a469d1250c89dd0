// The server's effect table: starting through the builtin, what each type
// keeps and sends, expiry and slot reuse, culling by distance and buffer
// fill, sending all to a joining client, and the saved block.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "game/protocol.h"
#include "game/sv_effects.h"
#include "tests/builtins/server_buffers_fixture.h"

namespace {

// The start-effect builtin's parameters: the type, then seven vectors whose
// first floats double as the whole numbers, bytes and floats.
const float kParm[8][3] = {
    {0, 0, 0},       {10, 20, 30},  {1.5f, 2.5f, 3.5f}, {4, 5, 6},
    {7.25f, 8, 9},   {300, 11, 12}, {77, 13, 14},       {0.75f, 15, 16},
};

// Drives the start and end builtins through a small test program and compares the bytes they
// queue. SetUp only declares the globals and calls; every test must call Begin before starting an
// effect, because that loads the program and fills in the parameters.
struct EffectsTest : ServerBuffersTest {
    // Locations of the program's globals: parm[0] is the effect type, and parm[k] is the vector
    // filled from row k of kParm.
    int32_t parm[8];

    void SetUp() override {
        ServerBuffersTest::SetUp();
        // Zero turns culling off, so effects go to the shared reliable datagram unless a test sets
        // a scale.
        sv_ce_scale.value = 0;
        sv_ce_max_size.value = 0;
        parm[0] = Global("etype", EV_FLOAT);
        for (int k = 1; k < 8; k++) parm[k] = Global(("ev" + std::to_string(k)).c_str(), EV_VECTOR);
        // Both builtins read the same globals. For the end call, the first float of ev1 is a slot
        // number, not an x coordinate.
        Calls("start", "PF_StartEffect", {parm[0], parm[1], parm[2], parm[3], parm[4], parm[5], parm[6], parm[7]});
        Calls("end", "PF_EndEffect", {parm[0], parm[1]});
    }

    // The client count is set before Load, and the vectors are written after it, when the
    // program's globals are in place.
    void Begin(int clients = 1) {
        maxclients = clients;
        Load();
        for (int k = 1; k < 8; k++)
            for (int j = 0; j < 3; j++) Vec(parm[k])[j] = kParm[k][j];
    }
    // Starts an effect of a type; gives the slot index the builtin returned.
    int Start(int type) {
        G(parm[0]).f = (float)type;
        Run("start");
        return (int)PR_Return()[0];
    }
    std::string StartError(int type) {
        G(parm[0]).f = (float)type;
        return ErrorOf("start");
    }
    // Replaces only ev1; the other vectors keep their kParm values.
    void SetPosition(float x, float y, float z) {
        Vec(parm[1])[0] = x, Vec(parm[1])[1] = y, Vec(parm[1])[2] = z;
    }
    // The server's reliable datagram, emptied.
    std::string TakeReliable() {
        // The bytes are copied before the clear, so each call returns just what was queued since
        // the last one.
        std::string bytes = Bytes(SV_State.reliable_datagram);
        SZ_Clear(&SV_State.reliable_datagram);
        return bytes;
    }
};

// Expected payloads, from the parameters above.
Wire& V(Wire& w, int k, bool coord) {
    // Returning w lets calls nest, innermost first: V(V(w, 1, true), 2, false) writes vector 1 as
    // coords, then vector 2 as floats.
    for (int j = 0; j < 3; j++) coord ? w.Coord(kParm[k][j]) : w.Float(kParm[k][j]);
    return w;
}

struct TypeCase {
    int type;
    float life;  // expire_time - time; 0 kept until ended
    // Writes only what follows the three header bytes (message, slot, type), which the test adds
    // itself.
    std::function<void(Wire&)> payload;
};

const TypeCase kTypes[] = {
    {1, 0, [](Wire& w) { V(V(V(V(w, 1, true), 2, true), 3, true), 4, true).Short(300).Short(77).Float(0.75f); }},
    {2, 0, [](Wire& w) {
         V(w, 1, true);
         // Type 2 sends its second vector as angles. After the third vector, 7.25 is cut to 7 for
         // the short.
         for (int j = 0; j < 3; j++) w.Angle(kParm[2][j]);
         V(w, 3, true).Short(7).Byte(44);  // 300 truncated to its byte
     }},
    {3, 0, [](Wire& w) { V(w, 1, true).Float(1.5f); }},
    {4, 1, [](Wire& w) { V(V(w, 1, true), 2, false).Float(4).Float(0); }},
    {37, 1, [](Wire& w) { V(V(w, 1, true), 2, false).Float(4).Float(0); }},
    {42, 1, [](Wire& w) { V(V(w, 1, true), 2, false).Float(0.05f).Float(4); }},
    {62, 1, [](Wire& w) { V(V(w, 1, true), 2, false).Float(0.05f).Float(4); }},
    {18, 0, [](Wire& w) { V(w, 1, true); }},
    {38, 1, [](Wire& w) { V(w, 1, true); }},
    {39, 1, [](Wire& w) { V(V(w, 1, true), 2, false).Float(4); }},
    {40, 10, [](Wire& w) { V(V(V(V(w, 1, true), 2, false), 3, false), 2, false); }},
    {41, 10, [](Wire& w) { V(V(V(V(w, 1, true), 2, false), 3, false), 2, false); }},
    {43, 0, [](Wire& w) { V(V(w, 1, true), 2, true).Byte(4); V(w, 4, true).Byte(44); }},
    {44, 0, [](Wire& w) { V(w, 1, true).Short(1).Float(4); }},
    {55, 3, [](Wire& w) { V(w, 1, true).Byte(1); V(w, 3, true).Byte(7); }},
    {5, 1, [](Wire& w) { V(w, 1, true); }},
    {61, 1, [](Wire& w) { V(w, 1, true); }},
};

TEST_F(EffectsTest, EachTypeKeepsExpiresAndSendsItsPayload) {
    Begin();
    // A non-zero clock tells the two kinds of expiry apart: type 40 must hold 12 + 10 = 22, while
    // a type without a lifetime holds 0, not 12. The clock stands still, so no slot expires and
    // the indexes simply count up.
    SV_State.time = 12;
    int expected_slot = 0;
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Start(c.type), expected_slot);
        const EffectSlot& slot = SV_State.effects[expected_slot];
        EXPECT_EQ(slot.type, c.type);
        EXPECT_FLOAT_EQ(slot.expire_time, c.life ? 12 + c.life : 0);
        Wire w;
        w.Byte(svc_start_effect).Byte(expected_slot).Byte(c.type);
        c.payload(w);
        EXPECT_EQ(TakeReliable(), w.Text());
        expected_slot++;
    }
}

TEST_F(EffectsTest, BadTypesStopTheProgramAndLeaveTheSlotFree) {
    Begin();
    // 62 is the highest type in the table above, so 63 is just past it; 256 + 63 = 319 is cut to
    // the byte 63 and fails the same way.
    for (int type : {0, 63, 256 + 63}) {
        SCOPED_TRACE(type);
        EXPECT_NE(StartError(type).find("SV_SendEffect: bad type"), std::string::npos);
        // The failed start must give its slot back, or the good start below would return 1 instead
        // of 0.
        EXPECT_EQ(SV_State.effects[0].type, 0);
        EXPECT_EQ(SV_State.reliable_datagram.cursize, 0);
    }
    // 256 + 5 wraps to its byte, type 5.
    EXPECT_EQ(Start(256 + 5), 0);
    // The slot keeps the wrapped type, not 261.
    EXPECT_EQ(SV_State.effects[0].type, 5);
}

TEST_F(EffectsTest, FullTableStopsUnlessASlotHasExpired) {
    Begin();
    SV_State.time = 5;
    // Type 1 has expire_time 0, which means kept until ended. It must not count as a time already
    // past, or the next start would find a slot.
    for (int i = 0; i < MAX_EFFECTS; i++) EXPECT_EQ(Start(1), i);
    EXPECT_NE(StartError(1).find("MAX_EFFECTS reached"), std::string::npos);

    // An expired slot is still in use, yet the next start takes it.
    SV_State.effects[7].type = 38;
    // Equal to the current time: the boundary already counts as expired.
    SV_State.effects[7].expire_time = 5;
    SV_State.effects[9].type = 38;
    SV_State.effects[9].expire_time = 4;
    // The lowest expired index wins, although slot 9 ran out earlier.
    EXPECT_EQ(Start(3), 7);
    EXPECT_EQ(SV_State.effects[7].type, 3);
    // Type 3 has no lifetime, so the old expiry must be reset; left at 5, slot 7 would be taken
    // again by the next start instead of 9.
    EXPECT_EQ(SV_State.effects[7].expire_time, 0);
    EXPECT_EQ(Start(3), 9);
    EXPECT_NE(StartError(1).find("MAX_EFFECTS reached"), std::string::npos);
}

TEST_F(EffectsTest, EndingFreesTheSlotAndTellsTheClients) {
    Begin();
    Start(18);
    Start(18);
    TakeReliable();
    // Selects slot 0 for the end call; the loaded value would have ended slot 10.
    Vec(parm[1])[0] = 0;
    Run("end");
    EXPECT_EQ(SV_State.effects[0].type, 0);
    EXPECT_EQ(SV_State.effects[1].type, 18);
    EXPECT_EQ(TakeReliable(), Wire().Byte(svc_end_effect).Byte(0).Text());
    // Ending a free slot sends nothing.
    Run("end");
    EXPECT_EQ(SV_State.reliable_datagram.cursize, 0);
    // The freed slot is reused first, even though slot 1 is still in use.
    EXPECT_EQ(Start(5), 0);
}

TEST_F(EffectsTest, CullingReachesOnlyClientsWithinTheScaledRadius) {
    Begin(4);
    for (int i = 0; i < 3; i++) Connect(i);
    Ent(1)->origin[0] = 1400;  // exactly at 700 x 2
    Ent(2)->origin[1] = 1401;
    Ent(3)->origin[2] = -1000;
    // Slot 3 is inactive though close.
    sv_ce_scale.value = 2;
    // Putting the effect at the origin makes each client's distance equal to its single offset:
    // 1400 is just inside the limit, 1401 just outside, and 1000 along z well within.
    SetPosition(0, 0, 0);
    Start(3);
    // With a scale set, a cullable type goes to each client's own datagram and leaves the shared
    // one empty.
    EXPECT_EQ(SV_State.reliable_datagram.cursize, 0);
    const std::string msg = Wire().Byte(svc_start_effect).Byte(0).Byte(3).Coords(0, 0, 0).Float(1.5f).Text();
    EXPECT_EQ(Bytes(SV_Persistent.clients[0].datagram), msg);
    EXPECT_EQ(SV_Persistent.clients[1].datagram.cursize, 0);
    EXPECT_EQ(Bytes(SV_Persistent.clients[2].datagram), msg);
    EXPECT_EQ(SV_Persistent.clients[3].datagram.cursize, 0);

    // A type never culled goes to everyone through the reliable datagram.
    Start(1);
    EXPECT_GT(SV_State.reliable_datagram.cursize, 0);
    // Unchanged since the first effect, so type 1 was not sent to this client twice.
    EXPECT_EQ(Bytes(SV_Persistent.clients[0].datagram), msg);
}

TEST_F(EffectsTest, CullingSkipsClientsWhoseDatagramIsFull) {
    Begin(3);
    for (int i = 0; i < 3; i++) Connect(i);
    sv_ce_scale.value = 1;
    sv_ce_max_size.value = 500;
    // The limit is exclusive: a fill of 501 is over 500 and is skipped, while exactly 500 still
    // gets the effect.
    SV_Persistent.clients[0].datagram.cursize = 501;
    SV_Persistent.clients[1].datagram.cursize = 500;
    // No room for the message at all: dropped, never an overflow.
    SV_Persistent.clients[2].datagram.cursize = SV_Persistent.clients[2].datagram.maxsize - 4;
    SetPosition(0, 0, 0);
    Start(5);
    EXPECT_EQ(SV_Persistent.clients[0].datagram.cursize, 501);
    // Only the length matters here, so a dummy message of the same shape, three bytes and three
    // coords, gives the expected growth.
    EXPECT_EQ(SV_Persistent.clients[1].datagram.cursize, 500 + Wire().Byte(0).Byte(0).Byte(0).Coords(0, 0, 0).buf.cursize);
    EXPECT_EQ(SV_Persistent.clients[2].datagram.cursize, SV_Persistent.clients[2].datagram.maxsize - 4);

    // With the fill test off the first client gets it too; the one without
    // room still does not.
    sv_ce_max_size.value = 0;
    Start(5);
    EXPECT_GT(SV_Persistent.clients[0].datagram.cursize, 501);
    EXPECT_EQ(SV_Persistent.clients[2].datagram.cursize, SV_Persistent.clients[2].datagram.maxsize - 4);
}

TEST_F(EffectsTest, AJoiningClientGetsEverySlotInUseUnculled) {
    Begin();
    Connect(0);
    SV_State.time = 3;
    Start(38);
    Start(44);
    Start(40);
    // This overwrites the x of ev1 to name slot 1. Slots 0 and 2 copied their values when they
    // started, so the message still carries 10 there.
    Vec(parm[1])[0] = 1;
    Run("end");
    SV_State.time = 100;  // slot 0 has expired: still sent
    // Far outside the 700-unit radius that a scale of 1 gives, so culling would drop both effects
    // if it applied to a joining client.
    Ent(1)->origin[0] = 99999;
    sv_ce_scale.value = 1;
    SZ_Clear(&SV_State.reliable_datagram);
    sizebuf* message = &SV_Persistent.clients[0].message;
    SV_SendAllEffects(message);
    Wire w;
    w.Byte(svc_start_effect).Byte(0).Byte(38);
    V(w, 1, true);
    w.Byte(svc_start_effect).Byte(2).Byte(40);
    V(V(V(V(w, 1, true), 2, false), 3, false), 2, false);
    EXPECT_EQ(Bytes(*message), w.Text());
    EXPECT_EQ(SV_Persistent.clients[0].datagram.cursize, 0);
}

// ---- The saved block ----------------------------------------------------------------

struct EffectFilesTest : EffectsTest {
    std::string path;
    void SetUp() override {
        EffectsTest::SetUp();
        path = DataPath() + "/effects.txt";
    }
    // Writes the block to disk and returns its text, leaving the file in place for Load_ to read
    // back.
    std::string Save() {
        FILE* f = fopen(path.c_str(), "w");
        SV_SaveEffect(f);
        fclose(f);
        return ReadText();
    }
    std::string ReadText() {
        std::string text;
        FILE* f = fopen(path.c_str(), "r");
        // c is an int so that EOF stays distinct from every byte value.
        for (int c; (c = fgetc(f)) != EOF;) text += (char)c;
        fclose(f);
        return text;
    }
    void WriteText(const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
    void Load_() {
        FILE* f = fopen(path.c_str(), "r");
        SV_LoadEffects(f);
        fclose(f);
    }
    // The host error says only "Program error"; the detail is printed, so the output since Mark is
    // returned for the caller to search. The file is closed here because the load stops midway.
    std::string LoadError() {
        FILE* f = fopen(path.c_str(), "r");
        Mark();
        EXPECT_EQ(HostErrorOf([&] { SV_LoadEffects(f); }), "Program error");
        fclose(f);
        return Output();
    }
};

TEST_F(EffectFilesTest, EveryTypeComesBackAsSaved) {
    Begin();
    SV_State.time = 2;
    for (const TypeCase& c : kTypes) Start(c.type);
    Vec(parm[1])[0] = 3;
    Run("end");  // a gap in the slots
    Vec(parm[1])[0] = 10;
    EffectSlot before[MAX_EFFECTS];
    // Taken after the end call, so the gap at slot 3 is part of what must come back.
    memcpy(before, SV_State.effects, sizeof before);
    Save();
    // Fills every slot with a non-zero type, so one the file does not mention passes only if
    // loading cleared it.
    memset(SV_State.effects, 0xff, sizeof SV_State.effects);  // loading frees every slot
    Load_();
    for (int i = 0; i < MAX_EFFECTS; i++) {
        SCOPED_TRACE(i);
        const EffectSlot& a = before[i];
        const EffectSlot& b = SV_State.effects[i];
        EXPECT_EQ(b.type, a.type);
        if (!a.type) continue;  // an ended slot keeps stale values; they are not saved
        EXPECT_EQ(b.expire_time, a.expire_time);
        // Fifteen words cover the largest record, type 1: four vectors and three single values.
        // Comparing them as integers demands the same bits, for floats as well.
        for (int k = 0; k < 15; k++) {
            // Of type 39 only the position is saved.
            const int32_t want = a.type == 39 && k >= 3 ? 0 : a.values[k].i;
            EXPECT_EQ(b.values[k].i, want) << "value " << k;
        }
    }
}

TEST_F(EffectFilesTest, TheBlockIsTextInTheSavedForm) {
    Begin();
    // With the lifetimes added, types 39, 40 and 55 are saved with expiry 3, 12 and 5; types 44
    // and 43 keep 0.
    SV_State.time = 2;
    Start(39);
    Start(44);
    Start(40);
    Start(55);
    Start(43);
    // Records of types 40, 55 and 43 end in a space, not a line end, so the next record follows on
    // the same line. Type 39 saves its position without the velocity it sends to clients.
    EXPECT_EQ(Save(),
              "Effects: 5\n"
              "Effect: 0 39 3.000000: 10.000000 20.000000 30.000000\n"
              "Effect: 1 44 0.000000: 10.000000 20.000000 30.000000 1 4.000000\n"
              "Effect: 2 40 12.000000: 10.000000 20.000000 30.000000 1.500000 2.500000 3.500000 4.000000 5.000000 "
              "6.000000 1.500000 2.500000 3.500000 "
              "Effect: 3 55 5.000000: 10.000000 20.000000 30.000000 1 4.000000 5.000000 6.000000 7 "
              "Effect: 4 43 0.000000: 10.000000 20.000000 30.000000 1.500000 2.500000 3.500000 4 7.250000 8.000000 "
              "9.000000 300 ");
    // Type 44 comes back whole; records without a line end read back too.
    Load_();
    // Values 0 to 2 are the position; the whole number follows, cut from 1.5 to 1, then the float.
    EXPECT_EQ(SV_State.effects[1].values[3].i, 1);
    EXPECT_EQ(SV_State.effects[1].values[4].f, 4);
    // The slot keeps the full 300 and the file stores it; only the network message cuts it to the
    // byte 44.
    EXPECT_EQ(SV_State.effects[4].values[10].i, 300);
    EXPECT_EQ(SV_State.effects[5].type, 0);
}

TEST_F(EffectFilesTest, BadBlocksStopWithAClearError) {
    Begin();
    // Each case breaks one thing: the slot range, the type, a record missing or malformed, or the
    // count. A bad type is reported under the name SV_SaveEffect even while loading.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"Effects: 1\nEffect: 256 5 0.000000: 1 2 3\n", "SV_LoadEffects: bad slot 256"},
        {"Effects: 1\nEffect: -1 5 0.000000: 1 2 3\n", "SV_LoadEffects: bad slot -1"},
        {"Effects: 1\nEffect: 3 63 0.000000: 1 2 3\n", "SV_SaveEffect: bad type"},
        {"Effects: 1\nEffect: 3 0 0.000000: 1 2 3\n", "SV_SaveEffect: bad type"},
        {"Effects: 2\nEffect: 3 5 0.000000: 1 2 3\n", "SV_LoadEffects: bad effect record"},
        {"Effects: 1\nEffect: 3 44 0.000000: 1 2 3 x 4\n", "SV_LoadEffects: bad effect record"},
        {"Effects: 257\n", "SV_LoadEffects: bad effect count"},
        {"Effects: -1\n", "SV_LoadEffects: bad effect count"},
        {"", "SV_LoadEffects: bad effect count"},
    };
    // All cases run on the same table, so an earlier failed load must not keep a later one from
    // reporting its own error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(c.text);
        EXPECT_NE(LoadError().find(c.error), std::string::npos);
    }
    // A good block after them loads.
    WriteText("Effects: 1\nEffect: 255 18 0.000000: 1 2 3\n");
    Load_();
    // 255 is the last valid slot; 256 was refused above.
    EXPECT_EQ(SV_State.effects[255].type, 18);
    EXPECT_EQ(SV_State.effects[255].values[2].f, 3);
}

TEST_F(EffectFilesTest, SavingABadTypeStops) {
    Begin();
    // Slots 0 to 3 are free, so the save has to pass over them before it meets the bad type.
    SV_State.effects[4].type = 70;
    FILE* f = fopen(path.c_str(), "w");
    Mark();
    EXPECT_EQ(HostErrorOf([&] { SV_SaveEffect(f); }), "Program error");
    // The error leaves SV_SaveEffect with the file still open, so the test closes it.
    fclose(f);
    EXPECT_NE(Output().find("SV_SaveEffect: bad type"), std::string::npos);
}

}  // namespace
