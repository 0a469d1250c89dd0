// Client input on the server: the reading of client messages (moves, commands
// and their filter, inventory, frame acknowledgements), what a malformed
// message does, the per-step run over the clients, and the player's movement
// (friction, acceleration, flying, swimming, the water jump, punch, roll and
// the ideal pitch on slopes) on box levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "game/protocol.h"
#include "game/sv_phys.h"
#include "game/sv_user.h"
#include "net/net.h"
#include "tests/physics/physics_fixture.h"

namespace {

// ---- Incoming messages ------------------------------------------------------------------

struct Incoming {
    int result;  // what NET_GetMessage gives for it
    std::string bytes;
};
std::map<bsocket*, std::deque<Incoming>> incoming;
uint8_t message_storage[16384];

int NextMessage(bsocket* connection) {
    std::deque<Incoming>& queue = incoming[connection];
    if (queue.empty()) return 0;
    const Incoming next = queue.front();
    queue.pop_front();
    memcpy(message_storage, next.bytes.data(), next.bytes.size());
    net_message = sizebuf{0, 0, message_storage, (int32_t)sizeof message_storage, (int32_t)next.bytes.size()};
    return next.result;
}

// A clc_usermove: time stamp, view angles, speeds, buttons, impulse, light level.
Wire& UserMove(Wire& w, float stamp, Vec3 angles, int forward, int side, int up, int buttons, int impulse, int light) {
    w.Byte(clc_usermove).Float(stamp).Angle(angles[0]).Angle(angles[1]).Angle(angles[2]);
    return w.Short(forward).Short(side).Short(up).Byte(buttons).Byte(impulse).Byte(light);
}

// What a command handler saw: name, arguments and source.
std::vector<std::string> commands_run;
void RecordCommand() {
    commands_run.push_back(std::string(Cmd_Argv(0)) + "|" + Cmd_Args() + "|" +
                           (Cmd_Source == CMDSRC_CLIENT ? "client" : "local"));
}
// A client command that removes the client sending it.
void RemoveSender() { Host_RemoveClient(false); }

struct UserTest : PhysicsTest {
    bsocket sockets[2] = {};

    void SetUp() override {
        PhysicsTest::SetUp();
        for (Cvar* v : {&sv_friction, &sv_edgefriction, &sv_stopspeed, &sv_maxspeed, &sv_accelerate,
                        &sv_idealpitchscale})
            Cvar_RegisterVariable(v);
        V_Startup();
        incoming.clear();
        commands_run.clear();
        NET_MessageSource = NextMessage;
        key_dest = KEYDEST_GAME;
    }
    void TearDown() override {
        incoming.clear();
        PhysicsTest::TearDown();
    }

    // The program with a disconnect function that says it ran, the level, and
    // the client slots in play with their connections.
    void Start() {
        Printer("bye", "disconnect\n");
        Bind("on_client_disconnect", "bye");
        Load();
        for (int i = 0; i < maxclients && i < 2; i++) {
            ClientSlot* c = Connect(i);
            c->connection = &sockets[i];
            snprintf(c->name, sizeof c->name, "player%d", i + 1);
            EntityFields* v = Ent(i + 1);
            v->movetype = MOVETYPE_WALK;
            v->health = 100;
        }
        net_accepted_count = maxclients;
    }
    ClientSlot* Client(int slot) { return &SV_Persistent.clients[slot]; }
    void Send(int slot, const Wire& w, int result = 1) { incoming[&sockets[slot]].push_back({result, w.Text()}); }
    // SV_ReadClientMessage for a slot, as SV_RunClients calls it.
    bool Read(int slot) {
        Host_CurrentClient = Client(slot);
        SV_Player = Client(slot)->player_entity;
        return SV_ReadClientMessage();
    }
    // One command line from a slot.
    bool Command(int slot, const char* line) {
        Wire w;
        w.Byte(clc_command).String(line);
        Send(slot, w);
        return Read(slot);
    }
};

// ---- Reading messages --------------------------------------------------------------------

TEST_F(UserTest, AUserMoveFillsThePingSlotAnglesSpeedsButtonsAndLight) {
    Start();
    SV_State.time = 10;
    ClientSlot* c = Client(0);
    c->ping_count = 17;
    EntityFields* v = Ent(1);
    v->more_flags = 0x3;
    Vec3 angles = {90, -45, 180};
    Wire first;
    first.Byte(clc_keepalive);
    UserMove(first, 9.75f, angles, 200, -100, 50, 0x7, 9, 77);
    Send(0, first);
    ASSERT_TRUE(Read(0));

    EXPECT_FLOAT_EQ(0.25f, c->ping_times[1]);
    EXPECT_EQ(18, c->ping_count);
    EXPECT_FLOAT_EQ(90, v->view_angles[0]);
    EXPECT_FLOAT_EQ(-45, v->view_angles[1]);
    EXPECT_FLOAT_EQ(-180, v->view_angles[2]);  // a byte angle reads back signed
    EXPECT_EQ(200, c->move.forwardmove);
    EXPECT_EQ(-100, c->move.sidemove);
    EXPECT_EQ(50, c->move.upmove);
    EXPECT_EQ(1, v->button0);
    EXPECT_EQ(1, v->button2);
    EXPECT_EQ(0x1003, (int)v->more_flags);
    EXPECT_EQ(9, v->impulse);
    EXPECT_EQ(77, v->light_level);

    // Impulse 0 leaves the last one; released buttons clear their words.
    Wire second;
    UserMove(second, 9.9f, angles, 0, 0, 0, 0x2, 0, 12);
    Send(0, second);
    ASSERT_TRUE(Read(0));
    EXPECT_EQ(0, v->button0);
    EXPECT_EQ(1, v->button2);
    EXPECT_EQ(0x3, (int)v->more_flags);
    EXPECT_EQ(9, v->impulse);
    EXPECT_EQ(12, v->light_level);
    EXPECT_EQ(19, c->ping_count);
    EXPECT_NEAR(0.1f, c->ping_times[2], 1e-6);
}

TEST_F(UserTest, PingSlotsGoRoundSixteenEvenWhenTheCountWraps) {
    Start();
    ClientSlot* c = Client(0);
    c->ping_count = INT32_MAX;
    SV_State.time = 3;
    Vec3 angles = {0, 0, 0};
    for (float stamp : {2.5f, 2.0f}) {
        Wire w;
        UserMove(w, stamp, angles, 0, 0, 0, 0, 0, 0);
        Send(0, w);
        ASSERT_TRUE(Read(0));
    }
    EXPECT_FLOAT_EQ(0.5f, c->ping_times[15]);  // INT32_MAX % 16
    EXPECT_FLOAT_EQ(1.0f, c->ping_times[0]);
}

TEST_F(UserTest, InventoryAndFrameAcknowledgementsAreStored) {
    Start();
    Wire w;
    w.Byte(clc_inventory).Byte(12).Byte(clc_frameack).Byte(3).Byte(200);
    Send(0, w);
    Wire later;
    later.Byte(clc_frameack).Byte(5).Byte(201);
    Send(0, later, 2);
    ASSERT_TRUE(Read(0));
    EXPECT_EQ(12, ED_Words(EDICT_NUM(1))[146].f);
    EXPECT_EQ(5, Client(0)->acknowledged_frame);  // the newest message wins
    EXPECT_EQ(201, Client(0)->acknowledged_sequence);
}

TEST_F(UserTest, DisconnectEndsTheReadWithFalse) {
    Start();
    Wire w;
    w.Byte(clc_keepalive).Byte(clc_disconnect).Byte(clc_inventory).Byte(7);
    Send(0, w);
    EXPECT_FALSE(Read(0));
    EXPECT_EQ(0, ED_Words(EDICT_NUM(1))[146].f);  // nothing after it is read
    EXPECT_TRUE(Client(0)->active);               // removing is the caller's
}

// Each malformed message drops its sender, with its line, and nothing else.
TEST_F(UserTest, AMalformedMessageDropsOnlyItsSender) {
    const struct {
        const char* name;
        std::string bytes;
        int result;
        const char* line;
    } cases[] = {
        {"type 0", std::string(1, '\0'), 1, "SV_ReadClientMessage: unknown command char\n"},
        {"type 7", "\x07", 1, "SV_ReadClientMessage: unknown command char\n"},
        {"type -2", "\xfe", 1, "SV_ReadClientMessage: unknown command char\n"},
        {"short move", std::string("\x03\x00\x00\x20\x41\x10", 6), 1, "SV_ReadClientMessage: badread\n"},
        {"open command", "\x04say hi", 1, "SV_ReadClientMessage: badread\n"},
        {"empty inventory", "\x05", 1, "SV_ReadClientMessage: badread\n"},
        {"half acknowledgement", "\x06\x02", 1, "SV_ReadClientMessage: badread\n"},
        {"failed connection", "", -1, "SV_ReadClientMessage: NET_GetMessage failed\n"},
    };
    maxclients = 2;
    Cmd_AddCommand("say", RecordCommand);
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; i++) {
            Connect(i);
            Client(i)->connection = &sockets[i];
            snprintf(Client(i)->name, sizeof Client(i)->name, "player%d", i + 1);
            Ent(i + 1)->movetype = MOVETYPE_WALK;
            Ent(i + 1)->health = 100;
            Client(i)->ping_count = 0;
        }
        net_accepted_count = 2;
        incoming[&sockets[0]].push_back({c.result, c.bytes});
        Wire good;
        Vec3 angles = {45, 0, 0};
        UserMove(good, 0, angles, 0, 0, 0, 0, 0, 55);
        Send(1, good);
        Mark();
        SV_RunClients();

        EXPECT_EQ(std::string(c.line) + "disconnect\nClient player1 removed\n", Output());
        EXPECT_FALSE(Client(0)->active);
        EXPECT_EQ(0, Client(0)->ping_count);  // a cut move is not applied
        EXPECT_TRUE(commands_run.empty());
        EXPECT_EQ(1, net_accepted_count);
        EXPECT_TRUE(Client(1)->active);
        EXPECT_EQ(55, Ent(2)->light_level);
        EXPECT_FLOAT_EQ(-15, Ent(2)->angles[0]);  // and the other player moved
    }
}

// ---- Commands ----------------------------------------------------------------------------

TEST_F(UserTest, TheFilterMatchesEachAllowedWordAsAPrefixInAnyCase) {
    for (const char* name : sv_client_commands) {
        EXPECT_TRUE(SV_ClientCommandAllowed(name)) << name;
        std::string upper = name;
        for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
        EXPECT_TRUE(SV_ClientCommandAllowed((upper + " x").c_str())) << upper;
    }
    for (const char* line : {"SAY hello", "sayx", "say_team go", "Kick 3", "pingpong", "statusbar"})
        EXPECT_TRUE(SV_ClientCommandAllowed(line)) << line;
    for (const char* line : {"quit", "map e1m1", "exec autoexec.cfg", " say x", "sa", "", "alias say quit",
                             "\"say\" x", "bind k quit", "sv_gravity 0"})
        EXPECT_FALSE(SV_ClientCommandAllowed(line)) << line;
}

TEST_F(UserTest, ClientCommandsRunAsTheClientsOrAreReported) {
    for (const char* name : {"say", "say_team", "quit"}) Cmd_AddCommand(name, RecordCommand);
    Start();
    const struct {
        const char* line;
        const char* ran;     // "" for nothing run
        const char* printed;
    } cases[] = {
        {"SAY hello", "SAY|hello|client", ""},
        {"say_team come here", "say_team|come here|client", ""},
        {"sayx", "", "Unknown command \"sayx\"\n"},  // through the filter, but no such command
        {"quit", "", "player1 tried to quit\n"},
        {"quit %s%s%n", "", "player1 tried to quit %s%s%n\n"},
    };
    for (const auto& c : cases) {
        commands_run.clear();
        Mark();
        EXPECT_TRUE(Command(0, c.line)) << c.line;
        EXPECT_EQ(c.printed, Output()) << c.line;
        EXPECT_EQ(c.ran[0] ? std::vector<std::string>{c.ran} : std::vector<std::string>{}, commands_run) << c.line;
    }
    EXPECT_EQ("", CommandText());
}

TEST_F(UserTest, APrivilegedClientsOtherLinesGoAheadOfTheLocalCommands) {
    for (const char* name : {"say", "quit"}) Cmd_AddCommand(name, RecordCommand);
    Start();
    Client(0)->privileged = 1;
    Cbuf_AddText("echo later\n");
    Mark();
    EXPECT_TRUE(Command(0, "quit"));
    EXPECT_TRUE(Command(0, "say hi"));
    EXPECT_EQ("", Output());
    EXPECT_EQ(std::vector<std::string>{"say|hi|client"}, commands_run);
    EXPECT_EQ("quit\necho later\n", CommandText());
}

TEST_F(UserTest, ACommandThatRemovesItsSenderEndsTheReadAndIsNotRemovedTwice) {
    Cmd_AddCommand("kick", RemoveSender);
    Start();
    Wire w;
    Vec3 angles = {60, 0, 0};
    w.Byte(clc_command).String("kick");
    UserMove(w, 0, angles, 0, 0, 0, 0, 0, 99);
    Send(0, w);
    Mark();
    SV_RunClients();
    EXPECT_EQ("disconnect\nClient player1 removed\n", Output());
    EXPECT_EQ(0, net_accepted_count);
    EXPECT_EQ(0, Client(0)->ping_count);  // the move after the command is not read
}

// ---- The run over the clients ------------------------------------------------------------

TEST_F(UserTest, AnUnspawnedClientsMoveIsClearedButItsMessagesAreRead) {
    Start();
    ClientSlot* c = Client(0);
    c->spawned = 0;
    Wire w;
    Vec3 angles = {45, 90, 0};
    UserMove(w, 0, angles, 100, 20, 30, 0, 0, 40);
    Send(0, w);
    SV_RunClients();
    EXPECT_EQ(0, c->move.forwardmove);
    EXPECT_EQ(0, c->move.sidemove);
    EXPECT_EQ(0, c->move.upmove);
    EXPECT_FLOAT_EQ(45, Ent(1)->view_angles[0]);
    EXPECT_EQ(40, Ent(1)->light_level);
    EXPECT_EQ(0, Ent(1)->angles[0]);  // no think
}

TEST_F(UserTest, APausedServerOrASinglePlayerOutOfTheGameKeysDoesNotMovePlayers) {
    const struct {
        int32_t maxclients;
        KeyDest keys;
        int32_t paused;
        bool thinks;
    } cases[] = {
        {1, KEYDEST_GAME, 0, true},    {1, KEYDEST_CONSOLE, 0, false}, {1, KEYDEST_MENU, 0, false},
        {2, KEYDEST_CONSOLE, 0, true}, {1, KEYDEST_GAME, 1, false},    {2, KEYDEST_GAME, 1, false},
    };
    maxclients = 2;
    Start();
    Client(1)->active = 0;
    for (const auto& c : cases) {
        SV_Persistent.maxclients = c.maxclients;
        key_dest = c.keys;
        SV_State.paused = c.paused;
        EntityFields* v = Ent(1);
        Vec_Clear(v->angles);
        v->view_angles[0] = 30;
        v->view_angles[1] = 90;
        SV_RunClients();
        EXPECT_FLOAT_EQ(c.thinks ? -10 : 0, v->angles[0]) << c.maxclients << " " << c.keys << " " << c.paused;
        EXPECT_FLOAT_EQ(c.thinks ? 90 : 0, v->angles[1]) << c.maxclients << " " << c.keys << " " << c.paused;
    }
}

// ---- Movement ------------------------------------------------------------------------------

struct MoveTest : UserTest {
    // Player 1 with a walker's box, given origin, velocity and flags.
    EntityFields* Player(Vec3 origin, Vec3 velocity = nullptr, int flags = 0, float movetype = MOVETYPE_WALK) {
        ED_ClearEdict(EDICT_NUM(1));
        Shape(1, {.class_name = "player", .movetype = movetype, .solid = SOLID_SLIDEBOX,
                  .origin = {origin[0], origin[1], origin[2]}, .mins = {-16, -16, -24}, .maxs = {16, 16, 32},
                  .flags = flags});
        EntityFields* v = Ent(1);
        if (velocity) Vec_Copy(velocity, v->velocity);
        v->health = 100;
        return v;
    }
    // One think of player 1 with the move, after a frame of that time.
    void Think(float forward, float side = 0, float up = 0, double frametime = 0.1) {
        Host_FrameTime = frametime;
        ClientSlot* c = Client(0);
        c->move = MoveCommand{};
        c->move.forwardmove = forward;
        c->move.sidemove = side;
        c->move.upmove = up;
        Host_CurrentClient = c;
        SV_Player = c->player_entity;
        SV_ClientThink();
    }
};

// A platform 64 high over the room's -x half, its edge at x = 0.
BoxLevel LedgeLevel() {
    BoxLevel level = BoxCompiler_OneRoom();
    level.brushes.push_back(BoxCompiler_Box(-256, -256, 0, 0, 256, 64));
    return level;
}

TEST_F(MoveTest, GroundFrictionDoublesAtALedgeAndUsesTheStopSpeedWhenSlow) {
    const struct {
        float x, speed, after;
    } cases[] = {
        {-100, 300, 180},  // 300 - 0.1 x 300 x 4
        {-8, 300, 60},     // 16 ahead there is no floor within 34: x edgefriction 2
        {-100, 50, 10},    // 50 - 0.1 x 100 (sv_stopspeed) x 4
        {-100, 20, 0},     // never below 0
    };
    level = LedgeLevel();
    Start();
    for (const auto& c : cases) {
        Vec3 origin = {c.x, 0, 88}, velocity = {c.speed, 0, 0};
        EntityFields* v = Player(origin, velocity, FL_ONGROUND);
        v->friction = 0.25f;  // the older programs' factor is always 1
        v->hull_choice = 2;   // set aside for the trace: a large hull would find the platform
        Think(0);
        EXPECT_NEAR(c.after, v->velocity[0], 1e-3) << c.x << " " << c.speed;
        EXPECT_EQ(0, v->velocity[1]);
        EXPECT_EQ(1.0f, v->friction);
        EXPECT_EQ(2, v->hull_choice);
    }
}

TEST_F(MoveTest, NewerProgramsSetTheirOwnFrictionFactor) {
    UseLayout(PROGS_LAYOUT_112);
    Start();
    Vec3 origin = {0, 0, 24}, velocity = {300, 0, 0};
    EntityFields* v = Player(origin, velocity, FL_ONGROUND);
    v->friction = 0.5f;
    Think(0);
    EXPECT_NEAR(240, v->velocity[0], 1e-3);
    EXPECT_EQ(0.5f, v->friction);
}

TEST_F(MoveTest, OnGroundThePlayerAcceleratesTowardTheWishSpeedAfterFriction) {
    Start();
    Vec3 origin = {0, 0, 24};
    EntityFields* v = Player(origin, nullptr, FL_ONGROUND);
    Think(200, 0, 0, 0.05);
    EXPECT_NEAR(100, v->velocity[0], 1e-3);  // 10 x 0.05 x 200
    Think(200, 0, 0, 0.05);
    EXPECT_NEAR(180, v->velocity[0], 1e-3);  // 100 - 0.05 x 100 x 4, then + 100
    EXPECT_NEAR(0, v->velocity[1], 1e-3);
    EXPECT_EQ(0, v->velocity[2]);

    // The wish speed is held at sv_maxspeed; the up speed does not lift a walker.
    Vec_Clear(v->velocity);
    Think(1000, 0, 300, 0.05);
    EXPECT_NEAR(320, v->velocity[0], 1e-3);
    EXPECT_EQ(0, v->velocity[2]);

    // Just out of the water the player may not walk backwards.
    Vec_Clear(v->velocity);
    v->teleport_time = (float)SV_State.time + 1;
    Think(-200, 0, 0, 0.05);
    EXPECT_EQ(0, v->velocity[0]);
}

TEST_F(MoveTest, AirAccelerationStopsThirtyAboveTheCurrentSpeedButStepsByTheWholeWishSpeed) {
    const struct {
        double frametime;
        float start, after;
    } cases[] = {
        {0.05, 0, 30},     // step 10 x 320 x 0.05 = 160, held at 30
        {0.05, 20, 30},    // only 10 to add
        {0.005, 0, 16},    // step 10 x 320 x 0.005; with 30 in place of 320 it would be 1.5
        {0.05, 40, 40},    // already above 30 along the wish
    };
    Start();
    for (const auto& c : cases) {
        Vec3 origin = {0, 0, 100}, velocity = {c.start, 0, 0};
        EntityFields* v = Player(origin, velocity);
        Think(320, 0, 0, c.frametime);
        EXPECT_NEAR(c.after, v->velocity[0], 1e-3) << c.frametime << " " << c.start;
        EXPECT_NEAR(0, v->velocity[1], 1e-3);
        EXPECT_EQ(0, v->velocity[2]);
    }
}

TEST_F(MoveTest, NoclipTakesTheWishVelocityEvenUnderWater) {
    Start();
    for (float water_level : {0.0f, 3.0f}) {
        Vec3 origin = {0, 0, 100}, velocity = {500, 0, 0};
        EntityFields* v = Player(origin, velocity, 0, MOVETYPE_NOCLIP);
        v->water_level = water_level;
        v->view_angles[1] = 90;
        Think(100, 0, 50);
        EXPECT_NEAR(0, v->velocity[0], 1e-3) << water_level;
        EXPECT_NEAR(100, v->velocity[1], 1e-3) << water_level;
        EXPECT_NEAR(50, v->velocity[2], 1e-3) << water_level;
    }
}

TEST_F(MoveTest, FlyingHasFrictionOnTheWholeVelocityAndClearsTheLocalPitchDrift) {
    Start();
    Vec3 origin = {0, 0, 100}, velocity = {100, 0, 0};
    EntityFields* v = Player(origin, velocity, 0, MOVETYPE_FLY);
    cls.state = CS_DISCONNECTED;
    cl.no_drift = 1;
    cl.drift_move_time = 5;
    Think(0);
    EXPECT_NEAR(60, v->velocity[0], 1e-3);  // 100 - 0.1 x 100 x 4
    EXPECT_EQ(0, cl.no_drift);
    EXPECT_EQ(0, cl.drift_move_time);

    Think(200);
    EXPECT_NEAR(200, v->velocity[0], 1e-3);  // 36 after friction, then up to the wish speed

    // Up along the view: looking straight down, "up" is +x.
    Vec_Clear(v->velocity);
    v->view_angles[0] = 90;
    Think(0, 0, 100);
    EXPECT_NEAR(100, v->velocity[0], 1e-3);
    EXPECT_NEAR(0, v->velocity[2], 1e-3);

    // A dedicated server has no drift state to clear.
    cls.state = CS_DEDICATED;
    cl.no_drift = 1;
    Think(0);
    EXPECT_EQ(1, cl.no_drift);
}

TEST_F(MoveTest, SwimmingSpeedFollowsThePlayerClass) {
    const struct {
        float player_class, level, factor;
    } cases[] = {
        {5, 0, 0.5f},  {1, 1, 0.75f}, {1, 2, 0.8f},  {1, 3, 0.85f}, {1, 4, 0.85f}, {1, 5, 0.9f},
        {1, 6, 0.9f},  {1, 7, 0.95f}, {1, 8, 0.95f}, {1, 9, 1.0f},  {1, 0, 1.0f},  {2, 8, 0.7f},
        {3, 1, 0.7f},  {4, 0, 0.7f},  {0, 0, 0.7f},
    };
    Start();
    for (const auto& c : cases) {
        Vec3 origin = {0, 0, 100};
        EntityFields* v = Player(origin);
        v->water_level = 2;
        v->class_number = c.player_class;
        ED_Words(EDICT_NUM(1))[67].f = c.level;
        Think(200, 0, 0, 0.05);
        // From rest: a step of 10 x wish speed x 0.05, half the factored wish speed.
        EXPECT_NEAR(100 * c.factor, v->velocity[0], 1e-3) << c.player_class << " " << c.level;
        EXPECT_NEAR(0, v->velocity[2], 1e-3);
    }
}

TEST_F(MoveTest, WithoutInputASwimmerSinksAtUpToSixty) {
    Start();
    for (float player_class : {1.0f, 2.0f}) {
        Vec3 origin = {0, 0, 100};
        EntityFields* v = Player(origin);
        v->water_level = 3;
        v->class_number = player_class;
        ED_Words(EDICT_NUM(1))[67].f = 9;
        const float limit = player_class == 1 ? 60 : 42;
        for (int step = 0; step < 10; step++) {
            Think(0);
            EXPECT_NEAR(-limit, v->velocity[2], 1e-3) << player_class << " step " << step;
        }
        // Any input, the up speed among it, replaces the sinking.
        Vec_Clear(v->velocity);
        Think(0, 0, 100);
        EXPECT_GT(v->velocity[2], 0) << player_class;
    }
}

TEST_F(MoveTest, AWaterJumpKeepsItsVelocityUntilItsTimeOrTheWaterEnds) {
    Start();
    const struct {
        double time_left;
        float water_level;
        bool ends;
    } cases[] = {{1, 1, false}, {0, 1, false}, {-0.1, 1, true}, {1, 0, true}};
    for (const auto& c : cases) {
        Vec3 origin = {0, 0, 100}, velocity = {0, 0, 250};
        EntityFields* v = Player(origin, velocity, FL_WATERJUMP | FL_CLIENT);
        v->teleport_time = (float)(SV_State.time + c.time_left);
        v->water_level = c.water_level;
        v->move_dir[0] = 50;
        v->move_dir[1] = -60;
        Think(200, 100);
        EXPECT_EQ(50, v->velocity[0]);
        EXPECT_EQ(-60, v->velocity[1]);
        EXPECT_EQ(250, v->velocity[2]);
        EXPECT_EQ(c.ends ? FL_CLIENT : FL_WATERJUMP | FL_CLIENT, Flags(1)) << c.time_left << " " << c.water_level;
        if (c.ends) {
            EXPECT_EQ(0, v->teleport_time);
        }
    }
}

TEST_F(MoveTest, ThePunchDecaysTenPerSecondEvenWhenDeadButADeadPlayerDoesNotMove) {
    Start();
    Vec3 origin = {0, 0, 100};
    EntityFields* v = Player(origin);
    v->punch_angle[0] = 6;
    v->punch_angle[1] = 8;
    v->health = 0;
    v->view_angles[1] = 90;
    Think(320);
    EXPECT_NEAR(5.4f, v->punch_angle[0], 1e-4);  // length 10 -> 9, same direction
    EXPECT_NEAR(7.2f, v->punch_angle[1], 1e-4);
    EXPECT_EQ(0, v->velocity[0]);
    EXPECT_EQ(0, v->angles[1]);

    v->health = 1;
    v->punch_angle[0] = 0.3f;
    v->punch_angle[1] = 0.4f;
    Think(0);
    EXPECT_EQ(0, v->punch_angle[0]);  // never past zero
    EXPECT_EQ(0, v->punch_angle[1]);

    // A player without a movetype is left alone entirely.
    v->movetype = MOVETYPE_NONE;
    v->punch_angle[0] = 5;
    Think(320);
    EXPECT_EQ(5, v->punch_angle[0]);
    EXPECT_EQ(0, v->velocity[0]);
}

TEST_F(MoveTest, TheViewTurnsThePlayerUnlessFixedAndSidewaysSpeedRollsItFourfold) {
    const struct {
        float vy;
        float fix_angle;
        float roll;
    } cases[] = {
        {-100, 0, 4},  // along the right vector at yaw 0: 100 x 2.0 / 200, x 4
        {100, 0, -4},
        {-300, 0, 8},  // beyond cl_rollspeed: the full 2.0, x 4
        {0, 0, 0},
        {-100, 1, 4},
    };
    Start();
    for (const auto& c : cases) {
        Vec3 origin = {0, 0, 100}, velocity = {0, c.vy, 0};
        EntityFields* v = Player(origin, velocity);
        v->view_angles[0] = 30;
        v->view_angles[1] = 45;
        v->punch_angle[0] = 3;
        v->fix_angle = c.fix_angle;
        Think(0, 0, 0, 0.0);
        EXPECT_NEAR(c.roll, v->angles[2], 1e-4) << c.vy;
        // Pitch and yaw follow the view and its punch, the pitch a third and turned over.
        EXPECT_FLOAT_EQ(c.fix_angle ? 0 : -11, v->angles[0]) << c.vy;
        EXPECT_FLOAT_EQ(c.fix_angle ? 0 : 45, v->angles[1]) << c.vy;
    }
}

TEST(ViewRoll, RollGrowsWithSidewaysSpeedUpToTheFullAngle) {
    TestEngine_Start();
    V_Startup();
    const Vec3 angles = {0, 90, 0};  // facing +y, right is +x
    const struct {
        float vx, speed_limit, roll;
    } cases[] = {
        {50, 200, 0.5f}, {-50, 200, -0.5f}, {200, 200, 2.0f}, {1000, 200, 2.0f}, {0, 200, 0}, {50, 0, 2.0f},
    };
    for (const auto& c : cases) {
        cl_rollspeed.value = c.speed_limit;
        Vec3 velocity = {c.vx, 0, 0};
        const float roll = V_RollFromVelocity(angles, velocity);
        EXPECT_NEAR(c.roll, roll, 1e-5) << c.vx << " " << c.speed_limit;
        EXPECT_NEAR(1, v_right[0], 1e-6);
        EXPECT_NEAR(1, v_forward[1], 1e-6);
        EXPECT_NEAR(1, v_up[2], 1e-6);
    }
    EXPECT_STREQ("200", Cvar_GetString("cl_rollspeed"));
    EXPECT_STREQ("2.0", Cvar_GetString("cl_rollangle"));
    TestEngine_Stop();
}

// ---- Ideal pitch -----------------------------------------------------------------------------

// Around a player at the origin: stairs rising 8 per 12 units along +x, a
// slope of uneven steps along -x, one step along -y and flat floor along +y.
BoxLevel SlopesLevel() {
    BoxLevel level = BoxCompiler_OneRoom();
    for (int k = 0; k < 6; k++)
        level.brushes.push_back(BoxCompiler_Box(30 + 12.0f * k, -20, 0, 256, 20, 8.0f * (k + 1)));
    const float uneven[6] = {8, 16, 16, 32, 40, 48};
    for (int k = 0; k < 6; k++) level.brushes.push_back(BoxCompiler_Box(-256, -20, 0, -30 - 12.0f * k, 20, uneven[k]));
    level.brushes.push_back(BoxCompiler_Box(-20, -256, 0, 20, -66, 8));
    return level;
}

TEST_F(MoveTest, TheIdealPitchFollowsEvenStairsAndIgnoresUnevenSlopes) {
    const struct {
        float yaw;
        int flags;
        float movetype;
        float pitch;
    } cases[] = {
        {0, FL_ONGROUND, MOVETYPE_WALK, -8 * 0.8f},  // five steps of 8
        {180, FL_ONGROUND, MOVETYPE_WALK, 99},       // 8, 0, 16: unchanged
        {270, FL_ONGROUND, MOVETYPE_WALK, 99},       // one step only: unchanged
        {90, FL_ONGROUND, MOVETYPE_WALK, 0},         // no step: level
        {0, 0, MOVETYPE_WALK, 99},                   // in the air
        {0, FL_ONGROUND, MOVETYPE_FLY, 99},
    };
    level = SlopesLevel();
    Start();
    for (const auto& c : cases) {
        Vec3 origin = {0, 0, 24};
        EntityFields* v = Player(origin, nullptr, c.flags, c.movetype);
        v->angles[1] = c.yaw;
        v->view_offset[2] = 80;
        v->ideal_pitch = 99;
        v->hull_choice = 3;
        SV_Player = EDICT_NUM(1);
        SV_SetIdealPitch();
        EXPECT_NEAR(c.pitch, v->ideal_pitch, 1e-4) << c.yaw << " " << c.flags << " " << c.movetype;
        EXPECT_EQ(3, v->hull_choice);
    }
}

TEST_F(MoveTest, AWallAheadLeavesTheIdealPitch) {
    level.brushes.push_back(BoxCompiler_Box(60, -256, 0, 256, 256, 192));
    Start();
    Vec3 origin = {0, 0, 24};
    EntityFields* v = Player(origin, nullptr, FL_ONGROUND);
    v->view_offset[2] = 22;
    v->ideal_pitch = 5;
    SV_Player = EDICT_NUM(1);
    SV_SetIdealPitch();
    EXPECT_EQ(5, v->ideal_pitch);
}

}  // namespace
