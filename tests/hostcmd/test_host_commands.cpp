// Host commands as a client sends them and as the console types them: what
// each tells the sender, what it broadcasts, what it changes, and the
// refusals that leave everything as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "game/pr_cmds.h"
#include "game/sv_phys.h"
#include "net/net.h"
#include "render/render.h"
#include "tests/server/server_fixture.h"

namespace {

// Runs client and console commands against a four-slot server on the one-room level "hall" and
// checks their effects. A test seats players with Join, then sends a line through FromClient or
// Local. Answers turn up in three places: the client's own reliable message, the server's reliable
// datagram for broadcasts, and the console text since the last Mark. Both kinds of buffer keep
// growing, so a test clears them or calls Mark just before the step it compares exactly.
struct HostCommandTest : ServerTest {
    bsocket sockets[4] = {};

    void SetUp() override {
        // Equals the length of sockets, so Join may be given slots 0 to 3.
        maxclients = 4;
        ServerTest::SetUp();
        CL_Startup();
        WriteProgs([](ProgsAsm* as) {
            // Two spawn functions that share the start "mon", and the viewthing.
            for (const char* name : {"monster_imp", "monster_ogre"}) {
                // The bodies stay empty because create needs just a name to find; the position and
                // bounds checked later then cannot come from the spawn function.
                ProgsAsm_BeginFunction(as, name);
                ProgsAsm_EndFunction(as);
            }
            // A spawn function that ends in a host error: its model was never precached.
            ProgsAsm_BeginFunction(as, "broken_spawn");
            ProgsAsm_Call(as, "setmodel",
                          {ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_String(as, "models/never.mdl")});
            ProgsAsm_EndFunction(as);
            ProgsAsm_BeginFunction(as, "viewthing");
            ProgsAsm_Call(as, "setmodel",
                          {ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_String(as, "models/player.mdl")});
            ProgsAsm_EndFunction(as);
        });
        WriteRoom("hall", "{\n\"class_name\" \"worldspawn\"\n}\n"
                          "{\n\"class_name\" \"viewthing\"\n\"origin\" \"0 0 0\"\n}\n");
        SpawnServer("hall", nullptr);
        ASSERT_TRUE(SV_State.active) << Output();
        // Tests compare the whole datagram byte for byte, so whatever the level start wrote there
        // has to go first.
        SZ_Clear(&SV_State.reliable_datagram);
    }

    // Seats a player without the network accept or the signon exchange: the slot gets its socket,
    // is connected, and is then given a name, health and spawned state by hand. The name goes to
    // both the slot and the entity's net_name, as the name command itself keeps them equal. The
    // slot must be 0 to 3.
    ClientSlot* Join(int slot, const char* name) {
        ClientSlot* c = &SV_Persistent.clients[slot];
        c->connection = &sockets[slot];
        snprintf(sockets[slot].address_text, sizeof sockets[slot].address_text, "peer%d", slot);
        SV_ConnectClient(slot);
        snprintf(c->name, sizeof c->name, "%s", name);
        ED_Vars(c->player_entity)->net_name = PR_EngineString(c->name);
        ED_Vars(c->player_entity)->health = 100;
        c->spawned = 1;
        // Prints stops at the first message that is not a print, so the connection's own messages
        // must not stand in front of a command's answer.
        SZ_Clear(&c->message);
        return c;
    }

    // Handlers find their sender in these two globals, so both must point at the same client
    // before the line runs. They stay set afterwards, which lets the chat and kick tests check
    // that a command left Host_CurrentClient at the sender.
    static void FromClient(ClientSlot* c, const std::string& line) {
        Host_CurrentClient = c;
        SV_Player = c->player_entity;
        Cmd_ExecuteLine(line.c_str(), CMDSRC_CLIENT);
    }
    static void Local(const std::string& line) { Cmd_ExecuteLine(line.c_str(), CMDSRC_LOCAL); }

    // The texts of the svc_print messages in a client's reliable message.
    static std::string Prints(const ClientSlot* c) {
        std::string out;
        // Reads from the start of the buffer and consumes nothing: a second call returns the old
        // text again plus anything added, unless the test clears the message in between.
        MessageCursor m(c->message);
        while (!m.AtEnd() && !m.bad) {
            if (m.Byte() != svc_print) break;
            out += m.String();
        }
        return out;
    }
    static std::vector<uint8_t> Bytes(const sizebuf& buf) { return {buf.data, buf.data + buf.cursize}; }
    // Builds the expected bytes of a string update: type, slot, the text and its closing zero. For
    // slot 1 and "ab" that is type, 1, 'a', 'b', 0.
    static std::vector<uint8_t> Update(int type, int slot, const std::string& text) {
        std::vector<uint8_t> out = {(uint8_t)type, (uint8_t)slot};
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return out;
    }
    static EntityFields* Vars(ClientSlot* c) { return ED_Vars(c->player_entity); }
};

TEST_F(HostCommandTest, NameIsCutAtFifteenAndAtABraceAndBroadcast) {
    // The starting name matters: leaving "unconnected" prints no rename line, which is why the
    // first case changes the name yet expects renamed to be false.
    ClientSlot* c = Join(1, "unconnected");
    struct Case {
        const char* line;
        const char* name;
        bool warned, renamed;
    };
    const Case cases[] = {
        {"name abcdefghijklmnopqrst", "abcdefghijklmno", false, false},
        {"name ab{cd", "ab", true, true},
        {"name ab", "ab", false, false},  // the same name: broadcast, no rename line
        {"name two words", "two words", false, true},
    };
    // The cases run in order on one client, each starting from the name the previous one left. The
    // second therefore expects "abcdefghijklmno renamed to ab", and the third sends the name
    // already held.
    for (const Case& k : cases) {
        SZ_Clear(&SV_State.reliable_datagram);
        Mark();
        // Copied before the command runs, because the command overwrites c->name and the rename
        // line needs the old text.
        const std::string old = c->name;
        FromClient(c, k.line);
        EXPECT_STREQ(k.name, c->name) << k.line;
        std::string expect;
        if (k.warned) expect += "Illegal char in name removed!\n";
        if (k.renamed) expect += old + " renamed to " + k.name + "\n";
        EXPECT_EQ(expect, Output()) << k.line;
        EXPECT_EQ(Update(svc_updatename, 1, k.name), Bytes(SV_State.reliable_datagram)) << k.line;
        EXPECT_STREQ(c->name, PR_StringText(Vars(c)->net_name));
    }
}

TEST_F(HostCommandTest, NameTypedHereSetsTheVariableAndPrintsIt) {
    Local("name  Wanderer");
    EXPECT_STREQ("Wanderer", Cvar_GetString("_cl_name"));
    Mark();
    Local("name");
    EXPECT_EQ("\"name\" is \"Wanderer\"\n", Output());
    // A name typed at the console goes to the client's variable and leaves the server's broadcast
    // buffer untouched.
    EXPECT_EQ(0, SV_State.reliable_datagram.cursize);
}

TEST_F(HostCommandTest, PlayerClassRefusesFiveAndAPlayerWithAClassKeepsIt) {
    ClientSlot* c = Join(0, "hero");
    Mark();
    FromClient(c, "playerclass 5");
    EXPECT_EQ("That class is only available in the mission pack.\n", Output());
    EXPECT_EQ(0, c->player_class);
    for (float value : {7.0f, 0.0f}) {
        // Both fields go back to 0 each round, since a slot that already has a class ignores the
        // request. The values 7 and 0 show that the command accepts numbers outside the named
        // classes.
        c->player_class = 0;
        Vars(c)->class_number = 0;
        SZ_Clear(&SV_State.reliable_datagram);
        FromClient(c, "playerclass " + std::to_string((int)value));
        EXPECT_EQ(value, c->player_class);
        EXPECT_EQ(value, Vars(c)->class_number);
        EXPECT_EQ((std::vector<uint8_t>{svc_updateclass, 0, (uint8_t)value}), Bytes(SV_State.reliable_datagram));
    }
    // A non-zero class in the slot wins over the request: asking for 3 leaves 2 in place and
    // copies that 2 into the entity's class_number, which is zeroed here so that the write shows.
    c->player_class = 2;
    Vars(c)->class_number = 0;
    FromClient(c, "playerclass 3");
    EXPECT_EQ(2, c->player_class);
    EXPECT_EQ(2, Vars(c)->class_number);

    Local("playerclass 3");
    EXPECT_EQ(3, Cvar_GetValue("_cl_playerclass"));
    EXPECT_EQ(3, *PR_PlayerClassGlobal());
    Mark();
    Local("playerclass");
    // Setting a class prints nothing, so the expected output holds just the two queries; 9 is
    // stored as given and named "unknown".
    Local("playerclass 9");
    Local("playerclass");
    EXPECT_EQ("\"playerclass\" is 3 (\"Necromancer\")\n\"playerclass\" is 9 (\"unknown\")\n", Output());
}

TEST_F(HostCommandTest, ColourIsMaskedThenLimitedToThirteen) {
    ClientSlot* c = Join(2, "hero");
    struct Case {
        const char* line;
        int colours;
    };
    // Each number is masked with 15 first and capped at 13 second. For "color 15 20", 15 stays 15
    // and drops to 13, while 20 becomes 4, giving 13 * 16 + 4 = 212; capping first would have
    // turned 20 into 13. A single number sets both halves, and 17 wraps to 1.
    for (const Case& k : {Case{"color 15 20", 13 * 16 + 4}, Case{"color 3", 3 * 16 + 3}, Case{"color 17 1", 16 + 1}}) {
        SZ_Clear(&SV_State.reliable_datagram);
        FromClient(c, k.line);
        EXPECT_EQ(k.colours, c->colours) << k.line;
        // The team is the low half plus one, so 212 gives team 5.
        EXPECT_EQ((k.colours & 15) + 1, Vars(c)->team) << k.line;
        EXPECT_EQ((std::vector<uint8_t>{svc_updatecolors, 2, (uint8_t)k.colours}), Bytes(SV_State.reliable_datagram));
    }
    Local("color 4 5");
    Mark();
    Local("color");
    EXPECT_EQ("\"color\" is \"4 5\"\ncolor <0-10> [0-10]\n", Output());
}

TEST_F(HostCommandTest, ChatReachesSpawnedPlayersWithoutQuotesAndCutToTheLine) {
    ClientSlot* a = Join(0, "ann");
    ClientSlot* b = Join(1, "bob");
    ClientSlot* waiting = Join(2, "cy");
    // Chat goes to spawned clients, so this connected one must receive nothing.
    waiting->spawned = 0;
    Mark();
    FromClient(a, "say \"hello there\"");
    EXPECT_EQ("\001ann: hello there\n", Prints(a));
    EXPECT_EQ("\001ann: hello there\n", Prints(b));
    EXPECT_EQ("", Prints(waiting));
    EXPECT_EQ(a, Host_CurrentClient);
    EXPECT_EQ("ann: hello there\n", Output());

    SZ_Clear(&b->message);
    FromClient(a, "say " + std::string(100, 'x'));
    const std::string line = Prints(b);
    // The line is cut to 63 characters including its ending: the \001 byte, five for "ann: ", 56
    // of the 100 x's and the newline. The newline survives the cut.
    EXPECT_EQ(63u, line.size());
    EXPECT_EQ("\001ann: " + std::string(56, 'x') + "\n", line);

    // A lone quote leaves nothing to cut; a client's format text is only text.
    SZ_Clear(&b->message);
    FromClient(a, "say \"");
    EXPECT_EQ("\001ann: \n", Prints(b));
    SZ_Clear(&b->message);
    FromClient(a, "say %n%s%n");
    EXPECT_EQ("\001ann: %n%s%n\n", Prints(b));
}

TEST_F(HostCommandTest, TeamChatKeepsToTheTeamOnlyUnderTeamplay) {
    ClientSlot* a = Join(0, "ann");
    ClientSlot* b = Join(1, "bob");
    ClientSlot* c = Join(2, "cy");
    Vars(a)->team = 1;
    Vars(b)->team = 1;
    Vars(c)->team = 2;
    FromClient(a, "say_team go");
    // The same command runs twice with the same teams, so the teamplay variable alone accounts for
    // cy hearing the first line and not the second.
    EXPECT_EQ("\001ann: go\n", Prints(c));  // no teamplay: everyone
    Cvar_SetValue("teamplay", 1);
    SZ_Clear(&b->message);
    SZ_Clear(&c->message);
    FromClient(a, "say_team go");
    EXPECT_EQ("\001ann: go\n", Prints(b));
    EXPECT_EQ("", Prints(c));
}

TEST_F(HostCommandTest, TellReachesTheNamedPlayerOnly) {
    ClientSlot* a = Join(0, "ann");
    ClientSlot* b = Join(1, "bob");
    ClientSlot* c = Join(2, "cy");
    FromClient(a, "tell BOB hi");
    // The name is matched without regard to case, and the text sent is everything after the
    // command word, so the typed "BOB" is part of it.
    EXPECT_EQ("ann: BOB hi\n", Prints(b));
    EXPECT_EQ("", Prints(a));
    EXPECT_EQ("", Prints(c));
    FromClient(a, "tell bob");
    // A tell without a message sends nothing. The buffer was not cleared, so the first line is
    // still there and must stand alone.
    EXPECT_EQ("ann: BOB hi\n", Prints(b));
}

TEST_F(HostCommandTest, KickByNumberOrNameTellsTheReason) {
    ClientSlot* a = Join(0, "ann");
    ClientSlot* b = Join(1, "bob");
    Join(2, "cy");
    // Player numbers count from 1, so 0 lies below the range and 9 above the four slots. These
    // four refusals are silent, as the sender's empty message confirms.
    FromClient(a, "kick # 0");
    FromClient(a, "kick # 9");
    FromClient(a, "kick nobody");
    FromClient(a, "kick ann");  // itself
    EXPECT_TRUE(SV_Persistent.clients[0].active && SV_Persistent.clients[1].active && SV_Persistent.clients[2].active);
    EXPECT_EQ(0, a->message.cursize);

    // Static so that the lambda, which captures nothing, can reach it. Each send replaces the
    // text, so it holds the last message sent.
    static std::string told;
    told.clear();
    NET_SendObserver = [](bsocket*, const sizebuf* data, bool) {
        told.assign((const char*)data->data, (size_t)data->cursize);
    };
    // Number 2 is slot 1, bob. The spaces before the reason are dropped, while those inside it are
    // kept.
    FromClient(a, "kick # 2   too   loud");
    EXPECT_FALSE(b->active);
    EXPECT_EQ(a, Host_CurrentClient);
    // The length is passed because the text contains a zero byte that would otherwise end it: 1 +
    // 15 for "Kicked by ann: " + 10 for the reason + newline, zero and the last byte make 29.
    EXPECT_EQ(std::string("\x08Kicked by ann: too   loud\n\0\x02", 29), told);

    cls.state = CS_DEDICATED;
    Local("kick CY");
    EXPECT_FALSE(SV_Persistent.clients[2].active);
    const std::string tail("\x08Kicked by Console\n\0\x02", 21);
    ASSERT_GE(told.size(), tail.size());
    // Just the end is compared, as cy's message may already hold what earlier steps sent.
    EXPECT_EQ(tail, told.substr(told.size() - tail.size()));

    // In deathmatch only a privileged client may kick.
    ClientSlot* d = Join(3, "dee");
    PR_GLOBAL(deathmatch_mode) = 1;
    FromClient(a, "kick dee");
    EXPECT_TRUE(d->active);
    a->privileged = 1;
    FromClient(a, "kick dee");
    EXPECT_FALSE(d->active);
}

TEST_F(HostCommandTest, StatusListsEveryPlayerWithItsTimeOnTheServer) {
    ClientSlot* a = Join(0, "ann");
    Join(2, "bob");
    net_clock = 10000;
    // Time on the server is net_clock minus connect_time: 3725 seconds is 1 hour, 2 minutes and 5
    // seconds, shown as 1:02:05.
    sockets[0].connect_time = 10000 - 3725;
    sockets[2].connect_time = 10000 - 59;
    Vars(a)->frags = 7;
    // Set by hand because Join bypasses the accept path; status takes its count of active players
    // from here. The listed numbers are slot plus one, so slot 2 appears as #3.
    net_accepted_count = 2;
    FromClient(a, "status");
    EXPECT_EQ("host:    UNNAMED\n"
              "version: 1.12\n"
              "map:     hall\n"
              "players: 2 active (4 max)\n\n"
              "#1  ann                 7   1:02:05\n"
              "   peer0\n"
              "#3  bob                 0   0:00:59\n"
              "   peer2\n",
              Prints(a));
    Mark();
    Local("status");
    EXPECT_EQ(0u, Output().find("host:    UNNAMED\n")) << Output();
}

TEST_F(HostCommandTest, CheatsToggleAndAreRefusedOutsideSinglePlayer) {
    ClientSlot* a = Join(0, "ann");
    FromClient(a, "god");
    FromClient(a, "notarget");
    FromClient(a, "noclip");
    EXPECT_EQ("godmode ON\nnotarget ON\nnoclip ON\n", Prints(a));
    // An exact match: god and notarget set one flag bit each, while noclip changes the movetype
    // and the Host_NoclipActive global instead.
    EXPECT_EQ(0x40 | 0x80, (int)Vars(a)->flags);
    EXPECT_EQ(MOVETYPE_NOCLIP, Vars(a)->movetype);
    EXPECT_EQ(1, Host_NoclipActive);
    SZ_Clear(&a->message);
    FromClient(a, "god");
    FromClient(a, "noclip");
    EXPECT_EQ("godmode OFF\nnoclip OFF\n", Prints(a));
    EXPECT_EQ(MOVETYPE_WALK, Vars(a)->movetype);
    EXPECT_EQ(0, Host_NoclipActive);

    struct Case {
        const char* line;
        float items, health;
    };
    // Items add up from case to case, so the order counts: 9 adds 128, 2 adds 1 to make 129, and 1
    // changes nothing here. "give h 50" sets the health to 50 rather than adding to it.
    const Case gives[] = {{"give 9", 128, 100}, {"give 2", 129, 100}, {"give 1", 129, 100}, {"give h 50", 129, 50}};
    for (const Case& k : gives) {
        FromClient(a, k.line);
        EXPECT_EQ(k.items, Vars(a)->items) << k.line;
        EXPECT_EQ(k.health, Vars(a)->health) << k.line;
    }

    // Coop stops god and noclip but not notarget or give; skill 3 stops them all.
    SZ_Clear(&a->message);
    PR_GLOBAL(coop_mode) = 1;
    FromClient(a, "god");
    FromClient(a, "noclip");
    FromClient(a, "notarget");
    FromClient(a, "give 3");
    EXPECT_EQ("notarget OFF\n", Prints(a));
    EXPECT_EQ(131, Vars(a)->items);
    // Coop is switched off again so that the refusals below come from the skill alone. The
    // privileged flag then lifts the refusal while skill is still 3.
    PR_GLOBAL(coop_mode) = 0;
    Cvar_SetValue("skill", 3);
    SZ_Clear(&a->message);
    FromClient(a, "god");
    FromClient(a, "give h 1");
    EXPECT_EQ("", Prints(a));
    EXPECT_EQ(50, Vars(a)->health);
    a->privileged = 1;
    FromClient(a, "god");
    EXPECT_EQ("godmode ON\n", Prints(a));
}

TEST_F(HostCommandTest, PingAveragesTheSamples) {
    ClientSlot* a = Join(0, "ann");
    ClientSlot* b = Join(1, "bob");
    // With every sample at 0.05 seconds the average is 0.05 too, printed as 50 milliseconds; ann's
    // samples are left alone and print as 0.
    for (float& t : b->ping_times) t = 0.05f;
    FromClient(a, "ping");
    EXPECT_EQ("Client ping times:\n   0 ann\n  50 bob\n", Prints(a));
}

TEST_F(HostCommandTest, KillAndPauseTellTheSenderWhyNot) {
    ClientSlot* a = Join(0, "ann");
    ClientSlot* b = Join(1, "bob");
    Vars(a)->health = 0;
    FromClient(a, "kill");
    FromClient(a, "pause");
    EXPECT_EQ("Can't suicide -- allready dead!\nann paused the game\n", Prints(a));
    EXPECT_EQ(1, SV_State.paused);
    EXPECT_EQ("ann paused the game\n", Prints(b));
    EXPECT_EQ((std::vector<uint8_t>{svc_setpause, 1}), Bytes(SV_State.reliable_datagram));
    // Pause is a toggle shared by the server, so bob can end the pause that ann started.
    FromClient(b, "pause");
    EXPECT_EQ(0, SV_State.paused);
    Cvar_SetValue("pausable", 0);
    SZ_Clear(&b->message);
    FromClient(b, "pause");
    EXPECT_EQ("Pause not allowed.\n", Prints(b));
    EXPECT_EQ(0, SV_State.paused);
}

TEST_F(HostCommandTest, SignonCommandsAnswerInTheReliableMessage) {
    ClientSlot* a = Join(1, "ann");
    // Join marks the player as spawned, and prespawn and spawn refuse such a client, so that is
    // undone before the signon sequence.
    a->spawned = 0;
    a->colours = 0x35;
    a->player_class = 2;
    // Each parameter gets its own index as value, so a 15 in the last program global shows that
    // the entries were copied to their own places.
    for (int i = 0; i < SPAWN_PARMS; i++) a->spawn_parameters[i] = (float)i;
    SV_State.paused = 1;
    Mark();
    for (const char* line : {"prespawn", "spawn", "begin"}) Local(line);
    EXPECT_EQ("prespawn is not valid from the console\nspawn is not valid from the console\n"
              "begin is not valid from the console\n",
              Output());

    FromClient(a, "prespawn");
    std::vector<uint8_t> expect = Bytes(SV_State.signon);
    expect.push_back(svc_signonnum);
    expect.push_back(2);
    EXPECT_EQ(expect, Bytes(a->message));

    FromClient(a, "spawn 1 2 3");
    EXPECT_EQ(0, SV_State.paused);
    EXPECT_EQ(1, a->signon_pending);
    // The program's spawn function gave the rebuilt player its model.
    EXPECT_STREQ("models/player.mdl", PR_StringText(Vars(a)->model_name));
    // The low half of 0x35 is 5, and the team is that plus one.
    EXPECT_EQ(6, Vars(a)->team);
    EXPECT_EQ(2, Vars(a)->class_number);
    EXPECT_STREQ("ann", PR_StringText(Vars(a)->net_name));
    EXPECT_EQ(15, PR_GLOBAL(spawn_parms)[15]);
    // Reading starts at the front of the message and finds svc_time there, although the test did
    // not clear the prespawn answer: spawn discards it before writing its own. The values skipped
    // below are still read, to keep the cursor in step.
    MessageCursor m(a->message);
    EXPECT_EQ(svc_time, m.Byte());
    m.Long();
    // All four slots are described, including the empty ones, which send an empty name, class 0
    // and colours 0.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(svc_updatename, m.Byte());
        EXPECT_EQ(i, m.Byte());
        EXPECT_EQ(i == 1 ? "ann" : "", m.String());
        EXPECT_EQ(svc_updateclass, m.Byte());
        EXPECT_EQ(i, m.Byte());
        EXPECT_EQ(i == 1 ? 2 : 0, m.Byte());
        EXPECT_EQ(svc_updatefrags, m.Byte());
        EXPECT_EQ(i, m.Byte());
        m.Short();
        EXPECT_EQ(svc_updatecolors, m.Byte());
        EXPECT_EQ(i, m.Byte());
        EXPECT_EQ(i == 1 ? 0x35 : 0, m.Byte());
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        EXPECT_EQ(svc_lightstyle, m.Byte());
        EXPECT_EQ(i, m.Byte());
        // A style that was never set is a null pointer on the server and must arrive as an empty
        // string, so every style number is still sent.
        EXPECT_EQ(SV_State.lightstyles[i] ? SV_State.lightstyles[i] : "", m.String());
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(svc_updatestat, m.Byte());
        EXPECT_EQ(11 + i, m.Byte());
        m.Long();
    }
    EXPECT_EQ(svc_setangle, m.Byte());
    m.Byte();
    m.Byte();
    EXPECT_EQ(0, m.Byte());
    EXPECT_FALSE(m.bad);
    // Further messages may follow the angles, so the closing signon number is checked from the end
    // of the buffer instead of through the cursor.
    EXPECT_EQ(svc_signonnum, a->message.data[a->message.cursize - 2]);
    EXPECT_EQ(3, a->message.data[a->message.cursize - 1]);

    FromClient(a, "begin");
    EXPECT_EQ(1, a->spawned);
    SZ_Clear(&a->message);
    Mark();
    FromClient(a, "prespawn");
    FromClient(a, "spawn");
    EXPECT_EQ("prespawn not valid -- already spawned\nSpawn not valid -- already spawned\n", Output());
    // These refusals go to the server console; nothing is written to the client.
    EXPECT_EQ(0, a->message.cursize);
}

TEST_F(HostCommandTest, CreateCompletesASharedPrefixOrSpawnsBeforeTheView) {
    SV_Persistent.maxclients = 1;
    Mark();
    Local("create mon");
    EXPECT_EQ("   monster_imp\n   monster_ogre\n", Output());
    // Both names match "mon" and agree up to "monster_", so that much is placed on the edit line
    // after the prompt character. The cursor lands behind it: 1 for the prompt, 7 for "create "
    // and 8 for "monster_" make 16.
    EXPECT_STREQ(">create monster_", Key_Lines[Key_EditLine]);
    EXPECT_EQ(16, Key_LinePos);

    Mark();
    Local("create zzz");
    EXPECT_EQ("Could not find spawn function\n", Output());

    // The view looks along y from x = 10, and the entity goes 80 units ahead of it: origin (10,
    // 80), with bounds 16 to either side, 64 to 96 in y.
    R_ViewOrigin[0] = 10;
    R_ViewForward[0] = 0;
    R_ViewForward[1] = 1;
    Mark();
    Local("create MONSTER_OGRE");
    EXPECT_EQ("Executing monster_ogre...\n", Output());
    EntityFields* v = nullptr;
    for (int i = 1; i < SV_State.num_edicts && !v; i++)
        if (!EDICT_NUM(i)->free && !strcmp(PR_StringText(ED_Vars(EDICT_NUM(i))->class_name), "monster_ogre"))
            v = ED_Vars(EDICT_NUM(i));
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("monster_ogre", PR_StringText(v->class_name));
    EXPECT_EQ(10, v->origin[0]);
    EXPECT_EQ(80, v->origin[1]);
    EXPECT_EQ(64, v->abs_min[1]);
    EXPECT_EQ(96, v->abs_max[1]);
    EXPECT_EQ(0, PR_PrecacheAnytime);

    Cvar_SetValue("skill", 3);
    Mark();
    Local("create monster_imp");
    EXPECT_EQ("can't cheat anymore!\n", Output());
}

TEST_F(HostCommandTest, CreateClosesLatePrecachingWhenItsSpawnFunctionFails) {
    SV_Persistent.maxclients = 1;
    Mark();
    EXPECT_EQ("Program error", HostErrorOf([] { Local("create broken_spawn"); })) << Output();
    // The error leaves the spawn function midway, so the flag that permits late precaching must be
    // reset on that path too, or it would stay open for later code.
    EXPECT_EQ(0, PR_PrecacheAnytime);
}

TEST_F(HostCommandTest, ViewCommandsStepTheViewthingsFramesWithinItsModel) {
    Edict* thing = nullptr;
    for (int i = 0; i < SV_State.num_edicts && !thing; i++)
        if (!strcmp(PR_StringText(ED_Vars(EDICT_NUM(i))->class_name), "viewthing")) thing = EDICT_NUM(i);
    ASSERT_NE(nullptr, thing);
    Mark();
    Local("viewmodel models/nothing.mdl");
    EXPECT_NE(std::string::npos, Output().find("Can't load models/nothing.mdl\n")) << Output();
    Local("viewmodel models/player.mdl");
    // The view commands need a loaded client model at the viewthing's model index; viewmodel put
    // it there, and the frame steps below depend on it.
    ASSERT_NE(nullptr, cl.model_precache[(int)ED_Vars(thing)->model_index]);
    Mark();
    Local("viewnext");
    Local("viewnext");
    // The model has two frames, 0 and 1, so the second viewnext stays at 1. The same limits apply
    // to viewprev and to viewframe, where 7 becomes 1 and -3 becomes 0.
    EXPECT_EQ(1, ED_Vars(thing)->frame);
    Local("viewprev");
    Local("viewprev");
    EXPECT_EQ("frame 1: frame1\nframe 1: frame1\nframe 0: frame0\nframe 0: frame0\n", Output());
    Local("viewframe 7");
    EXPECT_EQ(1, ED_Vars(thing)->frame);
    Local("viewframe -3");
    EXPECT_EQ(0, ED_Vars(thing)->frame);
}

TEST_F(HostCommandTest, StartdemosKeepsEightNamesAndLeavesTheRest) {
    Mark();
    Local("startdemos a b c d e f g h i j");
    EXPECT_EQ("Max 8 demos in demoloop\n8 demo(s) in loop\n", Output());
    EXPECT_STREQ("h", cls.demos[7]);
    // A shorter list overwrites the first two entries and does not clear the others, so c to h
    // remain from the earlier command.
    Local("startdemos x y");
    EXPECT_STREQ("x", cls.demos[0]);
    EXPECT_STREQ("y", cls.demos[1]);
    EXPECT_STREQ("c", cls.demos[2]);
    EXPECT_STREQ("h", cls.demos[7]);
    EXPECT_EQ(-1, cls.demonum);  // a server is running
}

TEST_F(HostCommandTest, UsageLinesAndRefusals) {
    SV_Persistent.maxclients = 1;
    struct Case {
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"changelevel", "changelevel <levelname> : continue game on a new level\n"},
        {"version", "Version 1.12\nExe: 09:00:13 Jul 10 2007\n"},
        {"create", "create <brill-ed spawn function>\n"},
    };
    for (const Case& k : cases) {
        Mark();
        Local(k.line);
        EXPECT_EQ(k.output, Output()) << k.line;
    }
    SV_State.active = 0;
    for (const char* line : {"changelevel hall", "create x"}) {
        Mark();
        Local(line);
        // The second letter tells the two commands apart: 'h' in "changelevel", 'r' in "create".
        EXPECT_EQ(line[1] == 'h' ? "Only the server may changelevel\n" : "server is not active!\n", Output());
    }
}

TEST_F(HostCommandTest, ChangelevelKeepsTheSpawnParametersAndTakesAStartSpot) {
    WriteRoom("yard", "{\n\"class_name\" \"worldspawn\"\n}\n");
    Local("changelevel yard east");
    EXPECT_TRUE(SV_State.active);
    EXPECT_STREQ("yard", SV_State.name);
    EXPECT_STREQ("east", SV_State.startspot);
    // Restart must reuse both the level name and the start spot, even though the server is spawned
    // anew from them.
    Local("restart");
    EXPECT_STREQ("yard", SV_State.name);
    EXPECT_STREQ("east", SV_State.startspot);
}

}  // namespace
