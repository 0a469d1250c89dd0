// The third group of builtins through programs from the assembler on a box
// level: particles and sounds with what they send, line and box traces into
// the trace globals, the visible-client check, command text, console
// variables and entity search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/cvar.h"
#include "game/sv_move.h"
#include "tests/builtins/server_buffers_fixture.h"

namespace {

using BuiltinsWorld = ServerBuffersTest;

// Writes three consecutive floats, so `v` must point at a whole vector: an edict field or, as in
// the area trace, an EV_VECTOR global.
void SetVec(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// ---- Sounds --------------------------------------------------------------------------

struct BuiltinsSound : BuiltinsWorld {
    // Offsets of the program's globals, resolved through G(). The calls take their arguments from
    // these globals, so one loaded program can be run again with other values.
    int32_t e = 0, channel = 0, volume = 0, attenuation = 0;
    int32_t source = 0;
    // Globals and calls are declared before Load(), while the precache table and the edict are
    // filled after it, on the loaded server state. The box is deliberately uneven: its middle is 4
    // above the origin, so a sound from (10, 20, 30) has to be sent from (10, 20, 34).
    void Build() {
        e = Global("e", EV_ENTITY);
        channel = Global("channel", EV_FLOAT);
        volume = Global("volume", EV_FLOAT);
        attenuation = Global("attenuation", EV_FLOAT);
        Calls("sound", "PF_Sound", {e, channel, Str("misc/bell.wav"), volume, attenuation});
        Calls("stop", "PF_StopSound", {e, channel});
        Calls("update", "PF_UpdateSoundPos", {e, channel});
        Load();
        SV_State.sound_precache[1] = "misc/bell.wav";
        source = NewEntity();
        EntityFields* v = Ent(source);
        SetVec(v->origin, 10, 20, 30);
        SetVec(v->mins, -2, -4, 0);
        SetVec(v->maxs, 2, 4, 8);
        G(e).i = EntValue(source);
    }
    void Set(float ch, float vol, float att) {
        G(channel).f = ch;
        G(volume).f = vol;
        G(attenuation).f = att;
    }
};

TEST_F(BuiltinsSound, SoundWritesOnlyTheFieldsThatDifferFromTheDefaults) {
    Build();
    // Entity and channel share one short: the entity number times 8, with the channel in the low
    // three bits.
    const int word = source * 8 + 2;
    // Volume is scaled by 255 and attenuation by 64, both cut to whole numbers: 0.5 gives 127 and
    // 3 gives 192. A value of 1 for either is the default, so its byte is left out and its flag
    // stays clear.
    const struct {
        float volume, attenuation;
        std::string expect;
    } cases[] = {
        {1, 1, Wire().Byte(svc_sound).Byte(0).Short(word).Byte(1).Coords(10, 20, 34).Text()},
        {0.5f, 1, Wire().Byte(svc_sound).Byte(SPF_VOLUME).Byte(127).Short(word).Byte(1).Coords(10, 20, 34).Text()},
        {1, 3, Wire().Byte(svc_sound).Byte(SPF_ATTENUATION).Byte(192).Short(word).Byte(1).Coords(10, 20, 34).Text()},
    };
    for (const auto& c : cases) {
        // Messages are appended, so without the clear the second case would be compared with two
        // messages.
        SZ_Clear(&SV_State.datagram);
        Set(2, c.volume, c.attenuation);
        Run("sound");
        EXPECT_EQ(Bytes(SV_State.datagram), c.expect) << c.volume << " " << c.attenuation;
    }
}

TEST_F(BuiltinsSound, SoundParametersOutOfRangeAreFatal) {
    Build();
    // Both ends of the accepted ranges are covered: channel 0 to 7, attenuation 0 to 4. Volume is
    // checked after scaling, which is why the messages show 2 * 255 = 510 and -0.01 * 255 = -2.55
    // cut to -2.
    const struct {
        float channel, volume, attenuation;
        const char* fatal;  // "" when accepted
    } cases[] = {
        {7, 1, 4, ""},
        {0, 0, 0, ""},
        {0, 2, 1, "SV_StartSound: volume = 510"},
        {0, -0.01f, 1, "SV_StartSound: volume = -2"},
        {0, 1, 4.5f, "SV_StartSound: attenuation = 4.500000"},
        {0, 1, -0.5f, "SV_StartSound: attenuation = -0.500000"},
        {8, 1, 1, "SV_StartSound: channel = 8"},
        {-1, 1, 1, "SV_StartSound: channel = -1"},
    };
    for (const auto& c : cases) {
        Set(c.channel, c.volume, c.attenuation);
        if (!*c.fatal) {
            Run("sound");
            continue;
        }
        EXPECT_EQ(FatalOf("sound"), c.fatal);
    }
    // Stop and update apply the same channel limit and report it under the same function name.
    // With three bits for the channel, an 8 would spill into the entity number and read as channel
    // 0 of the next entity.
    Set(8, 1, 1);
    EXPECT_EQ(FatalOf("stop"), "SV_StartSound: channel = 8");
    EXPECT_EQ(FatalOf("update"), "SV_StartSound: channel = 8");
}

TEST_F(BuiltinsSound, HighPrecacheSlotsAreSentAboveTwoHundredFiftyFive) {
    Build();
    // Static because the precache table is given pointers into this array, which must not dangle
    // once the test body returns.
    static char names[MAX_SERVER_SOUNDS][16];
    // Fills slots 1 to 300 without a gap and overwrites the bell that Build() put in slot 1, so
    // the only match left is the one set at 300 below.
    for (int i = 1; i < 301; i++) {
        snprintf(names[i], sizeof names[i], "s%d.wav", i);
        SV_State.sound_precache[i] = names[i];
    }
    SV_State.sound_precache[300] = "misc/bell.wav";
    // Channel 0 leaves the entity word at `source * 8`. Slot 300 does not fit a byte, so it goes
    // out as 300 - 255 = 45 with SPF_HIGHSOUND set.
    Set(0, 1, 1);
    Run("sound");
    EXPECT_EQ(Bytes(SV_State.datagram),
              Wire().Byte(svc_sound).Byte(SPF_HIGHSOUND).Short(source * 8).Byte(45).Coords(10, 20, 34).Text());

    SZ_Clear(&SV_State.datagram);
    // Slot 300 gets its own name back so that the bell is found in one place only. Slot 255 is the
    // last that fits the plain byte, and no flag is sent for it.
    SV_State.sound_precache[300] = names[300];
    SV_State.sound_precache[255] = "misc/bell.wav";
    Run("sound");
    EXPECT_EQ(Bytes(SV_State.datagram),
              Wire().Byte(svc_sound).Byte(0).Short(source * 8).Byte(255).Coords(10, 20, 34).Text());
}

TEST_F(BuiltinsSound, UnprecachedSoundsPrintAndStopAndUpdateWriteTheChannel) {
    Build();
    // Replaces the only entry that matched; the sound then prints its complaint and leaves the
    // datagram empty.
    SV_State.sound_precache[1] = "misc/other.wav";
    Set(3, 1, 1);
    EXPECT_EQ(Printed("sound"), "SV_StartSound: misc/bell.wav not precached\n");
    EXPECT_EQ(SV_State.datagram.cursize, 0);

    // Neither call names a sample, so both work although the bell is not precached. Stop sends
    // only the entity and channel word; update adds the middle of the box.
    Run("stop");
    Run("update");
    EXPECT_EQ(Bytes(SV_State.datagram), Wire()
                                            .Byte(svc_stopsound)
                                            .Short(source * 8 + 3)
                                            .Byte(svc_sound_update_pos)
                                            .Short(source * 8 + 3)
                                            .Coords(10, 20, 34)
                                            .Text());
}

TEST_F(BuiltinsWorld, AmbientSoundGoesIntoTheSignonWhenPrecached) {
    Calls("ambient", "PF_AmbientSound", {Vector(1, 2, 3), Str("amb/wind.wav"), Num(1), Num(3)});
    Load();
    // Slot 1 holds another sound, so the lookup fails at first and nothing may reach the signon
    // buffer. Once slot 2 matches, its index is sent with volume 1 * 255 and attenuation 3 * 64 =
    // 192.
    SV_State.sound_precache[1] = "amb/fire.wav";
    EXPECT_EQ(Printed("ambient"), "no precache: amb/wind.wav\n");
    EXPECT_EQ(SV_State.signon.cursize, 0);

    SV_State.sound_precache[2] = "amb/wind.wav";
    Run("ambient");
    EXPECT_EQ(Bytes(SV_State.signon),
              Wire().Byte(svc_spawnstaticsound).Coords(1, 2, 3).Short(2).Byte(255).Byte(192).Text());
}

// ---- Particles -----------------------------------------------------------------------

TEST_F(BuiltinsWorld, ParticleBuiltinsWriteTheirMessages) {
    // The direction is scaled by 16 and clamped to a signed char: 10 becomes 160 and is sent as
    // 127, -10 is sent as -128, and 0.5 as 8. Count 20 goes out before colour 73, the reverse of
    // the argument order.
    Calls("p1", "PF_Particle", {Vector(1, 2, 3), Vector(10, -10, 0.5f), Num(73), Num(20)});
    // In this and the next two calls the last two arguments swap places on the wire: 7, 9 is sent
    // as 9, 7. The value 300 needs a short.
    Calls("p2", "PF_Particle2", {Vector(1, 2, 3), Vector(-1, -2, -3), Vector(4, 5, 6), Num(300), Num(7), Num(9)});
    // Box sizes and the radius of the next call are sent as bytes with the fraction cut off: 16.7
    // becomes 16 and 40.9 becomes 40.
    Calls("p3", "PF_Particle3", {Vector(1, 2, 3), Vector(16.7f, 8, 4), Num(300), Num(7), Num(9)});
    Calls("p4", "PF_Particle4", {Vector(1, 2, 3), Num(40.9f), Num(300), Num(7), Num(9)});
    Load();
    const struct {
        const char* fn;
        std::string expect;
    } cases[] = {
        {"p1", Wire().Byte(svc_particle).Coords(1, 2, 3).Char(127).Char(-128).Char(8).Byte(20).Byte(73).Text()},
        {"p2", Wire()
                   .Byte(svc_particle2)
                   .Coords(1, 2, 3)
                   .Float(-1).Float(-2).Float(-3)
                   .Float(4).Float(5).Float(6)
                   .Short(300).Byte(9).Byte(7)
                   .Text()},
        {"p3", Wire().Byte(svc_particle3).Coords(1, 2, 3).Byte(16).Byte(8).Byte(4).Short(300).Byte(9).Byte(7).Text()},
        {"p4", Wire().Byte(svc_particle4).Coords(1, 2, 3).Byte(40).Short(300).Byte(9).Byte(7).Text()},
    };
    for (const auto& c : cases) {
        SZ_Clear(&SV_State.datagram);
        Run(c.fn);
        EXPECT_EQ(Bytes(SV_State.datagram), c.expect) << c.fn;
    }
}

TEST_F(BuiltinsWorld, AFullDatagramDropsParticlesByTheirOwnLimits) {
    Calls("p1", "PF_Particle", {Vector(1, 2, 3), Vector(0, 0, 0), Num(1), Num(1)});
    Calls("p2", "PF_Particle2", {Vector(1, 2, 3), Vector(0, 0, 0), Vector(1, 1, 1), Num(1), Num(1), Num(1)});
    Calls("p3", "PF_Particle3", {Vector(1, 2, 3), Vector(1, 1, 1), Num(1), Num(1), Num(1)});
    Calls("p4", "PF_Particle4", {Vector(1, 2, 3), Num(1), Num(1), Num(1), Num(1)});
    Load();
    // Each pair brackets one limit: at the first fill level the message is still written, one byte
    // more and it is dropped whole. The limit is lowest for PF_Particle2, whose message carries
    // six floats.
    const struct {
        const char* fn;
        int32_t fill;
        bool writes;
    } cases[] = {{"p1", 1008, true},  {"p1", 1009, false}, {"p2", 988, true},   {"p2", 989, false},
                 {"p3", 1009, true},  {"p3", 1010, false}, {"p4", 1011, true},  {"p4", 1012, false}};
    for (const auto& c : cases) {
        // Only the fill level matters to the check, so it is set directly without writing any
        // bytes.
        SV_State.datagram.cursize = c.fill;
        Run(c.fn);
        EXPECT_EQ(SV_State.datagram.cursize > c.fill, c.writes) << c.fn << " at " << c.fill;
    }
}

// ---- Traces --------------------------------------------------------------------------

struct BuiltinsTrace : BuiltinsWorld, ::testing::WithParamInterface<ProgsLayout> {};

TEST_P(BuiltinsTrace, TraceLineUsesThePointHullAndPutsTheHullChoiceBack) {
    // The layout decides where the trace globals lie, so it is chosen before anything is declared
    // or loaded.
    UseLayout(GetParam());
    const int32_t e = Global("e", EV_ENTITY);
    Calls("line", "PF_TraceLine", {Vector(0, 0, 50), Vector(400, 0, 50), Num(MOVE_NORMAL), e});
    Load();
    const int32_t passed = NewEntity();
    // A choice other than the point hull, so the test can tell whether the builtin sets it aside
    // for the trace and restores it afterwards.
    Ent(passed)->hull_choice = 3;
    G(e).i = EntValue(passed);
    Run("line");
    EXPECT_EQ(Ent(passed)->hull_choice, 3);
    // Toward the wall at x 256 with the point hull.
    EXPECT_NEAR(PR_GLOBAL(trace_end)[0], 256, 0.05);
    EXPECT_NEAR(PR_GLOBAL(trace_fraction), 256.0 / 400, 0.001);
    EXPECT_EQ(PR_GLOBAL(trace_normal)[0], -1);
    // For a normal of (-1, 0, 0) the plane through x 256 has distance -256; the absolute value
    // accepts either sign convention.
    EXPECT_NEAR(std::fabs(PR_GLOBAL(trace_distance)), 256, 0.001);
    EXPECT_EQ(PR_GLOBAL(trace_entity), 0);
    EXPECT_EQ(PR_GLOBAL(trace_all_solid), 0);
    EXPECT_EQ(PR_GLOBAL(trace_start_solid), 0);
    EXPECT_EQ(PR_GLOBAL(trace_in_open), 1);
    EXPECT_EQ(PR_GLOBAL(trace_in_water), 0);

    // The hull the entity's choice names would have stopped short of the wall.
    const Vec3 start = {0, 0, 50}, end = {400, 0, 50};
    // The same line traced directly, with the choice still in force, ends before x 250. This shows
    // the entity's choice does affect a trace, so the 256 above came from the builtin's override.
    const TraceResult chosen = SV_Move(start, Vec_Origin, Vec_Origin, end, MOVE_NORMAL, EDICT_NUM(passed));
    EXPECT_LT(chosen.endpos[0], 250);
}

TEST_P(BuiltinsTrace, TraceAreaTracesTheBoxAndStartsInSolidOutsideTheRoom) {
    UseLayout(GetParam());
    // The start is a global rather than a constant, so the same call can be run from two places.
    const int32_t e = Global("e", EV_ENTITY), start = Global("start", EV_VECTOR);
    Calls("area", "PF_TraceArea",
          {start, Vector(0, 0, -100), Vector(-16, -16, -24), Vector(16, 16, 32), Num(MOVE_NORMAL), e});
    Load();
    const int32_t passed = NewEntity();
    G(e).i = EntValue(passed);
    SetVec(Vec(start), 0, 0, 100);
    Run("area");
    // The box reaches 24 below its origin, so the origin comes to rest at z 24 when the bottom
    // touches the floor at z 0.
    EXPECT_NEAR(PR_GLOBAL(trace_end)[2], 24, 0.05);
    EXPECT_EQ(PR_GLOBAL(trace_start_solid), 0);

    // From z -300 to -100 the whole path lies in solid below the room, so both flags are set.
    SetVec(Vec(start), 0, 0, -300);
    Run("area");
    EXPECT_EQ(PR_GLOBAL(trace_all_solid), 1);
    EXPECT_EQ(PR_GLOBAL(trace_start_solid), 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BuiltinsTrace, ::testing::Values(PROGS_LAYOUT_111, PROGS_LAYOUT_112));

// ---- The visible client ----------------------------------------------------------------

struct BuiltinsCheckClient : BuiltinsWorld {
    int32_t monster = 0;
    // Edicts 1 to `clients` are the player slots, so the monster is created after them. Clients
    // stand at x 100 with y -140, -80, -20 and z 50; the monster's eye is also at z 50, since its
    // view offset adds 10 to 40.
    void Build(int clients) {
        maxclients = clients;
        Calls("check", "PF_CheckClient");
        Load();
        for (int i = 1; i <= clients; i++) {
            Ent(i)->health = 100;
            SetVec(Ent(i)->origin, 100, -200.0f + 60 * i, 50);
        }
        monster = NewEntity();
        SetVec(Ent(monster)->origin, -100, 0, 40);
        SetVec(Ent(monster)->view_offset, 0, 0, 10);
    }
    int32_t Check() {
        Run("check", monster);
        // Entity values are byte offsets into the edict array; dividing by the edict size gives
        // the number. Edict 0, the world, means no client was returned.
        return reinterpret_cast<ProgsEval*>(PR_Return())->i / pr_edict_size;
    }
};

TEST_F(BuiltinsCheckClient, AChoiceLastsATenthOfASecond) {
    Build(2);
    SV_State.time = 1.0;
    EXPECT_EQ(Check(), 2);  // the client after the last (none yet)
    EXPECT_EQ(SV_State.lastcheck, 2);
    EXPECT_EQ(SV_State.lastchecktime, 1.0);

    // Within 0.1 s the same client, even dead, while another is alive.
    Ent(2)->health = 0;
    SV_State.time = 1.05;
    EXPECT_EQ(Check(), 0);
    // A tenth of a second after the choice the search runs again. It goes on after client 2, wraps
    // round to client 1, and the time of the choice is moved on.
    SV_State.time = 1.1;
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(SV_State.lastchecktime, 1.1);
}

TEST_F(BuiltinsCheckClient, ASingleClientIsAlwaysChosenAndYieldsTheWorldWhenDeadOrFree) {
    Build(1);
    // Steps of 0.2 s exceed the time a choice lasts, so every pass makes a new choice and must
    // come back to the only client.
    for (double t : {1.0, 1.2, 1.4}) {
        SV_State.time = t;
        EXPECT_EQ(Check(), 1) << t;
    }
    Ent(1)->health = -5;
    SV_State.time = 1.6;
    EXPECT_EQ(Check(), 0);
    // Health is restored first, so that the result below depends on the edict being free and not
    // on the death tested before.
    Ent(1)->health = 100;
    ED_Free(EDICT_NUM(1));
    SV_State.time = 1.8;
    EXPECT_EQ(Check(), 0);
}

TEST_F(BuiltinsCheckClient, TheChoicePassesOverHiddenAndDeadClients) {
    Build(3);
    // The search begins after client 1. Client 2 is passed over because of FL_NOTARGET, which has
    // to be tested as a bit since another flag is set beside it.
    SV_State.lastcheck = 1;
    Ent(2)->flags = FL_NOTARGET | FL_ONGROUND;
    SV_State.time = 1.0;
    EXPECT_EQ(Check(), 3);

    // Nobody else qualifies: the current client again.
    SV_State.time = 1.2;
    Ent(1)->health = 0;
    EXPECT_EQ(Check(), 3);
}

TEST_F(BuiltinsCheckClient, AClientBehindAWallIsNotSeen) {
    // Added before Build(), which loads the program and places the entities. The wall runs the
    // full 512 units in y and up to z 192, so the sight line at z 50 from x -100 to x 100 must
    // cross it.
    level.brushes.push_back(BoxCompiler_Box(-8, -256, 0, 8, 256, 192));
    Build(1);
    SV_State.time = 1.0;
    EXPECT_EQ(Check(), 0);  // the client at x 100, the monster at x -100
    // The time is unchanged, so the choice is kept and only the visibility is worked out anew from
    // the monster's new place.
    SetVec(Ent(monster)->origin, 60, 0, 40);
    EXPECT_EQ(Check(), 1);  // same choice, now in the client's half
}

// ---- Commands and console variables ----------------------------------------------------

TEST_F(BuiltinsWorld, StuffCommandSendsTheTextAsItIs) {
    maxclients = 2;
    const int32_t e = Global("e", EV_ENTITY);
    // The percent signs show that the text is not used as a format; they must arrive unchanged.
    Calls("stuff", "PF_StuffCommand", {e, Str("echo 100%s %d\n")});
    Load();
    // Client entities count from 1 and the client array from 0, so entity 2 writes to clients[1].
    G(e).i = EntValue(2);
    Run("stuff");
    EXPECT_EQ(Bytes(SV_Persistent.clients[1].message), Wire().Byte(svc_stufftext).String("echo 100%s %d\n").Text());
    EXPECT_EQ(SV_Persistent.clients[0].message.cursize, 0);
    EXPECT_EQ(Host_CurrentClient, nullptr);

    // These are the numbers just outside the valid 1 to 2: the world, and the first entity past
    // the clients, which has to be created before it can be passed.
    for (int32_t bad : {0, 3}) {
        if (bad == 3) NewEntity();
        G(e).i = EntValue(bad);
        EXPECT_NE(ErrorOf("stuff").find("Parm 0 not a client"), std::string::npos) << bad;
    }
}

// At file scope because registration is given its address. The number starts at 0, so the 2.5 read
// later can only come from the string.
Cvar test_gravity = {"test_gravity", const_cast<char*>("2.5"), 0, 0, 0.0f, nullptr};

TEST_F(BuiltinsWorld, LocalCommandAndConsoleVariables) {
    Calls("local", "PF_LocalCommand", {Str("map start\n")});
    Calls("value", "PF_CvarValue", {Str("test_gravity")});
    Calls("missing", "PF_CvarValue", {Str("no_such_variable")});
    Calls("set", "PF_CvarSet", {Str("test_gravity"), Str("7")});
    Load();
    Cvar_RegisterVariable(&test_gravity);
    Run("local");
    EXPECT_EQ(CommandText(), "map start\n");
    Run("value");
    EXPECT_EQ(PR_Return()[0], 2.5f);
    // An unknown variable reads as 0 and raises no error.
    Run("missing");
    EXPECT_EQ(PR_Return()[0], 0);
    Run("set");
    EXPECT_EQ(test_gravity.value, 7);
    Run("value");
    EXPECT_EQ(PR_Return()[0], 7);
}

// ---- Entity search -----------------------------------------------------------------------

TEST_F(BuiltinsWorld, FindRadiusChainsSolidEntitiesWithinReachHighestFirst) {
    const int32_t radius = Global("radius", EV_FLOAT);
    Calls("find", "PF_FindRadius", {Vector(0, 0, 0), radius});
    Load();
    // With origin z -4 and a box from 0 to 8, the centre lies at z 0, so the distance from the
    // search point is simply the absolute value of x.
    auto place = [&](float x, float solid) {
        const int32_t n = NewEntity();
        SetVec(Ent(n)->origin, x, 0, -4);
        SetVec(Ent(n)->mins, -2, -2, 0);
        SetVec(Ent(n)->maxs, 2, 2, 8);  // centre 4 above the origin
        Ent(n)->solid = solid;
        return n;
    };
    // Exactly 50 away is still within a radius of 50, while 50.01 is not. The entity at 0 fails
    // for not being solid, and the one at 1 because it is freed.
    const int32_t at_radius = place(50, SOLID_BBOX);
    const int32_t beyond = place(50.01f, SOLID_TRIGGER);
    const int32_t not_solid = place(0, SOLID_NOT);
    const int32_t near = place(-10, SOLID_SLIDEBOX);
    const int32_t freed = place(1, SOLID_BBOX);
    ED_Free(EDICT_NUM(freed));
    (void)beyond;
    (void)not_solid;

    G(radius).f = 50;
    Run("find");
    // The result is the head of a list linked through `chain`. `near` was created after
    // `at_radius` and comes first; the world, value 0, ends the list.
    const int32_t first = reinterpret_cast<ProgsEval*>(PR_Return())->i;
    EXPECT_EQ(first, EntValue(near));
    EXPECT_EQ(Ent(near)->chain, EntValue(at_radius));
    EXPECT_EQ(Ent(at_radius)->chain, 0);

    // Nothing qualifies now: `near` is 10 away and no longer solid, and the entity at distance 0
    // never was solid. The world is returned.
    G(radius).f = 5;
    Ent(near)->solid = SOLID_NOT;
    Run("find");
    EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, 0);
}

TEST_F(BuiltinsWorld, FindSearchesAStringFieldAfterTheStart) {
    const int32_t start = Global("start", EV_ENTITY), field = Global("field", EV_FIELD),
                  search = Global("search", EV_STRING);
    Calls("find", "PF_Find", {start, field, search});
    // String fields hold offsets into the program's strings, so the offsets are taken from the
    // assembler before Load() and then stored in the edicts.
    const int32_t door = ProgsAsm_StringOffset(&as, "door");
    const int32_t light = ProgsAsm_StringOffset(&as, "light");
    Load();
    const int32_t a = NewEntity(), b = NewEntity(), c = NewEntity(), d = NewEntity();
    Ent(a)->class_name = door;
    Ent(b)->class_name = light;
    Ent(c)->class_name = door;
    Ent(d)->class_name = door;
    ED_Free(EDICT_NUM(c));  // keeps its fields, but is passed over
    G(field).i = ED_FIELD_WORD(class_name);
    G(search).i = door;
    // The start itself is never returned: from `a` the search skips `b` by name and the freed `c`,
    // and finds `d`. With no match left it yields the world.
    const struct {
        int32_t start, found;
    } cases[] = {{0, a}, {a, d}, {b, d}, {d, 0}};
    for (const auto& k : cases) {
        G(start).i = EntValue(k.start);
        Run("find");
        EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, EntValue(k.found)) << "from " << k.start;
    }

    G(start).i = 0;
    // An offset far beyond the program's strings. Each bad value is put right again before the
    // next is tried, so that each error has one cause.
    G(search).i = 0x7fffff00;
    EXPECT_NE(ErrorOf("find").find("PF_Find: bad search string"), std::string::npos);
    G(search).i = door;
    // Valid field offsets run from 0 to entityfields - 1; these are the two values just outside.
    for (int32_t bad : {-1, pr_header.entityfields}) {
        G(field).i = bad;
        EXPECT_NE(ErrorOf("find").find("bad field offset"), std::string::npos) << bad;
    }
    G(field).i = ED_FIELD_WORD(class_name);
    // Four bytes past the start of an edict, so the value is not a whole multiple of the edict
    // size and must be refused.
    G(start).i = EntValue(a) + 4;  // not an edict
    EXPECT_NE(ErrorOf("find").find("bad entity value"), std::string::npos);
}

}  // namespace
