// The server-message parser: bytes in, client state or the refusal out, for
// every message type; the level start from a server info with a level built by
// the box compiler; inventory, scoreboard colours, the keep-alive loop while a
// level loads, and the debugging print.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "client/cl_effects.h"
#include "client/cl_parse.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "net/net.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"
#include "screen/sbar.h"
#include "screen/screen.h"
#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tests/client/message_builder.h"
#include "tests/client/parse_fixture.h"
#include "tests/client/sound_ring.h"
#include "tests/test_support.h"
#include "tools/box_compiler.h"
#include "tools/mdl_writer.h"
#include "tools/text_tables.h"
#include "tools/wav_writer.h"

namespace {

// Feeds hand-built server messages to the parser and checks the client state, or the error text,
// that they leave. Messages are written with MessageBuilder and run through Parse; a closing time
// message with this value arrives intact just when the payload before it was read to its exact
// length. Table tests call Restart before each row, because the parser works on global records.
// Later fixtures add player colour data, a compiled level on disk and a scripted network, so that
// a server info can load a level and run the keep-alive loop.
constexpr float kSentinel = 77.5f;

// One message type: its payload after the type byte, and what it must leave.
struct TypeCase {
    const char* name;
    int type;
    // Writes the bytes that follow the type; the loop of the test writes the type itself.
    std::function<void(MessageBuilder&)> payload;
    std::function<void()> check;
    // Runs after the restart and before the parse, to place what the message acts on. The empty
    // default lets a row leave it out.
    std::function<void()> before = [] {};
};

// A particle pool of the default size, emptied for each case that spawns particles.
std::vector<Particle> particle_pool(2048);
// Points the renderer at the vector, which lives as long as the program, and returns its particles
// to the free list. What is active after a parse was therefore made by that message.
void UseParticlePool() {
    r_particles = particle_pool.data();
    r_num_particles = (int32_t)particle_pool.size();
    R_ResetParticlePool();
}

// These have to outlive a single test, since channels and precache slots keep their addresses.
sfx_t sound_a, sound_b;

// The sound core started on a small simulated ring, with sound_a (looping)
// and sound_b in the cache, so the sound messages reach real channels.
void StartTestSound() {
    // The samples of the last call go first: a sound record reset below
    // would leave its cache block linked without an owner to free it.
    Cache_Flush_f();
    TestSound_StartRing();
    WavWriterSound w;
    // Sixty-four equal samples are enough, because the tests look at channel fields and not at
    // mixed output.
    w.samples.assign(64, 1000);
    const std::vector<uint8_t> plain = WavWriter_Bytes(&w);
    // Setting a loop start turns the second image into a looping one, so the plain bytes have to
    // be taken first.
    w.loop_start = 0;
    const std::vector<uint8_t> looped = WavWriter_Bytes(&w);
    sound_a = sfx_t{};
    sound_b = sfx_t{};
    snprintf(sound_a.name, sizeof sound_a.name, "a.wav");
    snprintf(sound_b.name, sizeof sound_b.name, "b.wav");
    S_LoadSoundImage(&sound_a, looped.data(), (int32_t)looped.size());
    S_LoadSoundImage(&sound_b, plain.data(), (int32_t)plain.size());
}

// The dynamic channel playing for the entity and entity channel, or null.
const SoundChannel* DynamicChannel(int32_t entity, int32_t entchannel) {
    // Searches between the ambient channels and the first static one, so a static sound is not
    // mistaken for a started one.
    for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++)
        if (snd_channels[i].entnum == entity && snd_channels[i].entchannel == entchannel) return &snd_channels[i];
    return nullptr;
}

// Gives table tests a way to return the level, sound and signon state to a known start inside a
// single test.
class ParserTest : public ParseTest {
protected:
    // A fresh level for each case, as a new server info would give.
    void Restart(int32_t maxclients = 2) {
        TestEngine_ResetErrors();
        // Has to come before StartLevel, since clearing afterwards would wipe the level just set
        // up.
        CL_ResetLevelState();
        StartLevel(maxclients);
        // A status bar update sets this to 0, so starting from 1 shows whether a message asked for
        // a redraw.
        sb_redraw_count = 1;
        StartTestSound();
        // The signon case sends stage 1, and a stage already reached would be refused.
        cls.signon = 0;
    }
};

// An ASSERT inside a check returns from that lambda alone, so the loop still goes on to the next
// row.
TEST_F(ParserTest, EveryAcceptedTypeLandsInTheClientStateAndConsumesItsPayload) {
    const float origin[3] = {16, -32, 48.5f};
    const float angles[3] = {0, 90, 0};
    const TypeCase cases[] = {
        {"nop", svc_nop, [](MessageBuilder&) {}, [] {}},
        {"updatestat", svc_updatestat, [](MessageBuilder& b) { b.Byte(7).Long(-12345); },
         [] { EXPECT_EQ(-12345, cl.stats[7]); }},
        {"version", svc_version, [](MessageBuilder& b) { b.Long(GAME_PROTOCOL); }, [] {}},
        {"setview", svc_setview, [](MessageBuilder& b) { b.Short(599); }, [] { EXPECT_EQ(599, cl.viewentity); }},
        {"sound", svc_sound,
         [](MessageBuilder& b) {
             // The entity and its channel share one short, entity x 8 + channel, so 5 x 8 + 2 is
             // channel 2 of entity 5. The high-sound flag adds 255 to the sound byte: 3 + 255 =
             // 258, the slot filled before the parse.
             b.Byte(SPF_VOLUME | SPF_ATTENUATION | SPF_HIGHSOUND).Byte(128).Byte(128).Short(5 * 8 + 2).Byte(3);
             b.Coords(8, 16, -24);
         },
         [] {
             const SoundChannel* c = DynamicChannel(5, 2);
             ASSERT_NE(nullptr, c);
             EXPECT_EQ(&sound_b, c->sfx);
             // The volume becomes a fraction and then a whole number again, so the expected value
             // goes through the same float steps and rounding.
             EXPECT_EQ((int32_t)(128 / 255.0f * 255), c->master_vol);
             // Attenuation is sent in 64ths, so 128 means 2.0, and the falloff is that over 1000.
             EXPECT_FLOAT_EQ(2.0f / 1000.0f, c->dist_mult);
             EXPECT_FLOAT_EQ(-24, c->origin[2]);
         },
         [] { cl.sound_precache[258] = &sound_b; }},
        {"time", svc_time, [](MessageBuilder& b) { b.Float(1.5f); }, [] { EXPECT_EQ(1.5, cl.mtime[1]); }},
        {"print", svc_print, [](MessageBuilder& b) { b.String("the gate opens\n"); }, [] {}},
        {"stufftext", svc_stufftext, [](MessageBuilder& b) { b.String("echo hi\n"); },
         [] { EXPECT_NE(std::string::npos, std::string((char*)Cmd_Text.data, Cmd_Text.cursize).find("echo hi\n")); }},
        {"setangle", svc_setangle, [](MessageBuilder& b) { b.Angle(90).Angle(-45).Angle(180); },
         [] {
             EXPECT_FLOAT_EQ(90, cl.viewangles[0]);
             EXPECT_FLOAT_EQ(-45, cl.viewangles[1]);
             // An angle comes back as a signed byte of 256 steps to the turn. 180 is step 128,
             // which reads as -128 and so as -180 degrees.
             EXPECT_FLOAT_EQ(-180, cl.viewangles[2]);
         }},
        {"lightstyle", svc_lightstyle, [](MessageBuilder& b) { b.Byte(63).String(std::string(100, 'm')); },
         [] {
             // Style 63 is the last one allowed. Of the 100 letters 63 are kept, which leaves room
             // for the ending zero.
             EXPECT_EQ(63, cl_lightstyles[63].length);
             EXPECT_EQ(std::string(63, 'm'), cl_lightstyles[63].map);
         }},
        {"updatename", svc_updatename, [](MessageBuilder& b) { b.Byte(1).String(std::string(40, 'n')); },
         [] {
             // A name is cut to 31 letters and its zero. The rest of the 40 is still read, or the
             // closing time message would be lost.
             EXPECT_EQ(std::string(31, 'n'), cl.scores[1].name);
             EXPECT_EQ(0, sb_redraw_count);
         }},
        {"updatefrags", svc_updatefrags, [](MessageBuilder& b) { b.Byte(0).Short(-3); },
         [] { EXPECT_EQ(-3, cl.scores[0].frags); }},
        {"clientdata", svc_clientdata,
         [](MessageBuilder& b) {
             // The word tells which fields follow. Bits 0x400 and 0x800 are the ground and water
             // flags themselves and add no bytes.
             b.Short(0x1 | 0x2 | 0x100 | 0x4 | 0x20 | 0x10 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000);
             b.Char(22).Char(-10).Char(5);  // view height, ideal pitch, ideal roll
             // Punch and velocity alternate axis by axis, so the x velocity stands between the
             // punch values of axes 0 and 2.
             b.Char(3).Char(-2).Char(-7);   // punch 0, velocity x, punch 2
             b.Byte(7).Byte(9).Short(4);    // weapon frame, stat 4, weapon model
         },
         [] {
             EXPECT_EQ(22, cl.viewheight);
             EXPECT_EQ(-10, cl.idealpitch);
             EXPECT_EQ(5, cl.idealroll);
             EXPECT_EQ(3, cl.punchangle[0]);
             EXPECT_EQ(-7, cl.punchangle[2]);
             // Velocity is sent in steps of 16, so -2 becomes -32.
             EXPECT_EQ(-32, cl.mvelocity[0][0]);
             EXPECT_EQ(1, cl.onground);
             EXPECT_EQ(1, cl.inwater);
             EXPECT_EQ(7, cl.stats[STAT_GUNFRAME]);
             EXPECT_EQ(9, cl.stats[4]);
             EXPECT_EQ(4, cl.stats[STAT_GUNMODEL]);
             EXPECT_EQ(0, sb_redraw_count);
         }},
        {"stopsound", svc_stopsound, [](MessageBuilder& b) { b.Short(9 * 8 + 4); },
         [] {
             // The channel is found by entity 9 and entity channel 4, packed in one short as for a
             // started sound. It was placed by hand just before the parse.
             EXPECT_EQ(nullptr, snd_channels[6].sfx);
             EXPECT_EQ(0, snd_channels[6].end);
         },
         [] { snd_channels[6] = SoundChannel{&sound_b, 10, 10, 64, 0, 9, 4, {0, 0, 0}, 0, 10}; }},
        {"updatecolors", svc_updatecolors, [](MessageBuilder& b) { b.Byte(1).Byte(0x3a); },
         [] { EXPECT_EQ(0x3a, cl.scores[1].colors); }},
        {"particle", svc_particle, [](MessageBuilder& b) { b.Coords(1, 2, 3).Bytes({0xf0, 0x10, 0, 40, 73}); }, [] {}},
        {"damage", svc_damage, [](MessageBuilder& b) { b.Byte(5).Byte(10).Coords(1, 2, 3); },
         [] { EXPECT_EQ(30, cl.cshifts[CSHIFT_DAMAGE].percent); }},
        {"spawnstatic", svc_spawnstatic, [&](MessageBuilder& b) { b.BaselineFields(3, 2, 0, 1, 100, 0, 0, origin, angles); },
         [] {
             // The checks below read the first static entity, so they need exactly one to have
             // been added.
             ASSERT_EQ(1, cl.num_statics);
             const ClientEntity& e = cl_static_entities[0];
             EXPECT_EQ(cl.model_precache[3], e.model);
             EXPECT_EQ(2, e.frame);
             EXPECT_EQ(1, e.skin);
             EXPECT_EQ(100, e.scale);
             EXPECT_FLOAT_EQ(48.5f, e.origin[2]);
             EXPECT_FLOAT_EQ(90, e.angles[1]);
             // Colour map 0 in the message selects the shared map of the display.
             EXPECT_EQ(vid.colour_map, e.colormap);
             ASSERT_NE(nullptr, e.efrag);  // linked into the world's leaf
             EXPECT_EQ(&e, e.efrag->entity);
         }},
        {"raineffect", svc_raineffect,
         [](MessageBuilder& b) { b.Coords(1, 2, 3).Coords(64, 64, 128).Angle(45).Angle(-90).Short(200).Short(50); },
         [] {
             int drops = 0;
             // Counts the active list while checking it. The pool was emptied beforehand, so the
             // total has to match the 50 drops asked for.
             for (const Particle* p = r_active_particles; p; p = p->next, drops++) {
                 EXPECT_EQ(PT_RAIN, p->type);
                 EXPECT_FLOAT_EQ(45, p->vel[0]);
                 EXPECT_FLOAT_EQ(-90, p->vel[1]);
                 EXPECT_FLOAT_EQ(200, p->color);
                 EXPECT_FLOAT_EQ(3, p->org[2]);
                 // The drops spread from the first corner over the width of 64, so x runs from 1
                 // up to but not including 65.
                 EXPECT_GE(p->org[0], 1);
                 EXPECT_LT(p->org[0], 65);
             }
             EXPECT_EQ(50, drops);
         },
         UseParticlePool},
        {"spawnbaseline", svc_spawnbaseline,
         [&](MessageBuilder& b) { b.Short(12).BaselineFields(5, 3, 4, 2, 50, 7, 9, origin, angles); },
         [] {
             const EntitySnapshot& s = cl_entities[12].baseline;
             // The count is one above the highest entity number used, so a baseline for entity 12
             // raises it to 13.
             EXPECT_EQ(13, cl.num_entities);
             EXPECT_EQ(5, s.modelindex);
             EXPECT_EQ(3, s.frame);
             EXPECT_EQ(4, s.colormap);
             EXPECT_EQ(2, s.skin);
             EXPECT_EQ(50, s.scale);
             EXPECT_EQ(7, s.drawflags);
             EXPECT_EQ(9, s.abslight);
             // The baseline message has no effects field, so the record gets 0.
             EXPECT_EQ(0, s.effects);
             EXPECT_FLOAT_EQ(-32, s.origin[1]);
         }},
        {"temp_entity", svc_temp_entity, [](MessageBuilder& b) { b.Byte(3).Coords(1, 2, 3); },
         [] { EXPECT_FLOAT_EQ(350, cl_dynamic_lights[0].radius); }},
        {"setpause", svc_setpause, [](MessageBuilder& b) { b.Byte(1); },
         [] {
             EXPECT_EQ(1, cl.paused);
         }},
        {"signonnum", svc_signonnum, [](MessageBuilder& b) { b.Byte(1); },
         [] {
             // The stage is stored and answered within the same parse, leaving the reply in the
             // outgoing queue.
             EXPECT_EQ(1, cls.signon);
             EXPECT_GT(cls.message.cursize, 0);  // the reply to the stage
         }},
        {"centerprint", svc_centerprint, [](MessageBuilder& b) { b.String("Welcome"); },
         [] { EXPECT_STREQ("Welcome", scr_center_text); }},
        {"killedmonster", svc_killedmonster, [](MessageBuilder&) {}, [] { EXPECT_EQ(1, cl.stats[STAT_MONSTERSKILLED]); }},
        {"foundsecret", svc_foundsecret, [](MessageBuilder&) {}, [] { EXPECT_EQ(1, cl.stats[STAT_SECRETSFOUND]); }},
        {"spawnstaticsound", svc_spawnstaticsound, [](MessageBuilder& b) { b.Coords(4, 5, 6).Short(2).Byte(200).Byte(3); },
         [] {
             const SoundChannel& c = snd_channels[SND_FIRST_STATIC];
             EXPECT_EQ(&sound_a, c.sfx);
             EXPECT_EQ(200, c.master_vol);
             // The same 64ths as for a started sound: byte 3 is 3 / 64, then over 1000.
             EXPECT_FLOAT_EQ(3.0f / 64 / 1000.0f, c.dist_mult);
             EXPECT_FLOAT_EQ(6, c.origin[2]);
         },
         [] { cl.sound_precache[2] = &sound_a; }},
        {"intermission", svc_intermission, [](MessageBuilder& b) { b.Byte(4); },
         [] {
             EXPECT_EQ(4, cl.intermission);
             // The time is cut to whole seconds, so 12.7 is kept as 12.
             EXPECT_EQ(12, cl.completed_time);
             EXPECT_EQ(1, vid.view_changed);
         },
         [] {
             cl.time = 12.7;
             vid.view_changed = 0;
         }},
        {"cdtrack", svc_cdtrack, [](MessageBuilder& b) { b.Byte(5).Byte(6); },
         [] {
             EXPECT_EQ(5, cl.cdtrack);
             EXPECT_EQ(6, cl.looptrack);
         }},
        {"particle2", svc_particle2,
         [](MessageBuilder& b) {
             // One position, two float vectors, then a short and two bytes. There is no state to
             // check here, so the closing time message alone proves the length.
             b.Coords(1, 2, 3).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6).Short(100).Byte(8).Byte(2);
         },
         [] {}},
        {"midi_name", svc_midi_name, [](MessageBuilder& b) { b.String(std::string(200, 'q')); },
         [] { EXPECT_EQ(std::string(127, 'q'), cl.midi_name); }},
        {"updateclass", svc_updateclass, [](MessageBuilder& b) { b.Byte(1).Byte(2); },
         [] { EXPECT_EQ(2.0f, cl.scores[1].playerclass); }},
        {"particle3", svc_particle3, [](MessageBuilder& b) { b.Coords(1, 2, 3).Bytes({1, 2, 3}).Short(7).Byte(8).Byte(2); }, [] {}},
        {"particle4", svc_particle4, [](MessageBuilder& b) { b.Coords(1, 2, 3).Byte(30).Short(7).Byte(8).Byte(2); }, [] {}},
        {"set_view_flags", svc_set_view_flags, [](MessageBuilder& b) { b.Byte(0x81); },
         [] { EXPECT_EQ(0x83, cl.viewent.drawflags); }, [] { cl.viewent.drawflags = 0x2; }},
        {"clear_view_flags", svc_clear_view_flags, [](MessageBuilder& b) { b.Byte(0x81); },
         [] { EXPECT_EQ(0x2, cl.viewent.drawflags); }, [] { cl.viewent.drawflags = 0x83; }},
        {"start_effect", svc_start_effect, [](MessageBuilder& b) { b.Byte(4).Byte(3).Coords(0, 0, 0).Float(40); },
         [] { EXPECT_EQ(3, cl.effects[4].type); }},
        {"end_effect", svc_end_effect, [](MessageBuilder& b) { b.Byte(4); },
         [] { EXPECT_EQ(0, cl.effects[4].type); }, [] { cl.effects[4].type = 3; }},
        {"plaque", svc_plaque, [](MessageBuilder& b) { b.Short(0); }, [] { EXPECT_EQ(nullptr, cl_plaque_text); }},
        {"particle_explosion", svc_particle_explosion, [](MessageBuilder& b) { b.Coords(1, 2, 3).Short(250).Short(40).Short(12); },
         [] {
             // Like the rain check, this counts the active list from an emptied pool. The pieces
             // have one of two particle types and start within 40 units of the centre.
             int made = 0;
             for (const Particle* p = r_active_particles; p; p = p->next, made++) {
                 EXPECT_TRUE(p->type == 10 || p->type == 11);
                 EXPECT_FLOAT_EQ(250, p->color);
                 EXPECT_LE(std::fabs(p->org[0] - 1), 40);
             }
             EXPECT_EQ(12, made);
         },
         UseParticlePool},
        {"set_view_tint", svc_set_view_tint, [](MessageBuilder& b) { b.Byte(9); }, [] { EXPECT_EQ(9, cl.viewent.colorshade); }},
        {"reference", svc_reference, [](MessageBuilder& b) { b.Byte(1).Byte(7); },
         [] {
             EXPECT_EQ(1, cl.ref_frame);
             EXPECT_EQ(7, cl.ref_sequence);
             // The new frame is taken over as the acknowledged one too, which the next move packet
             // reports back.
             EXPECT_EQ(1, cl.ack_frame);
             EXPECT_EQ(1, cl.record_state);
         }},
        {"clear_edicts", svc_clear_edicts, [](MessageBuilder& b) { b.Byte(2).Short(3).Short(4); },
         [] {
             EXPECT_EQ(2, cl.cleared_count);
             EXPECT_EQ(4, cl.cleared_entities[1]);
             // Entities 3 and 4 are listed, and the entity count rises to one above the higher
             // number.
             EXPECT_EQ(5, cl.num_entities);
         }},
        {"update_inv", svc_update_inv, [](MessageBuilder& b) { b.Byte(0x1).Byte(0x1).Short(77); },
         [] { EXPECT_EQ(77, cl.player_vars.v[PV_HEALTH]); }},
        {"setangle_interpolate", svc_setangle_interpolate, [](MessageBuilder& b) { b.Byte(0).Byte(248).Byte(0); },
         [] { EXPECT_FLOAT_EQ(10 - 21.25f / 8, cl.viewangles[1]); }, [] { cl.viewangles[1] = 10; }},
        {"update_kingofhill", svc_update_kingofhill, [](MessageBuilder& b) { b.Short(3); },
         [] { EXPECT_EQ(2, sv_kingofhill); }},
        {"toggle_statbar", svc_toggle_statbar, [](MessageBuilder&) {}, [] {}},
        {"sound_update_pos", svc_sound_update_pos, [](MessageBuilder& b) { b.Short(600 * 8 + 1).Coords(1, 2, 3); },
         [] {
             // The channel is matched by entity 600 and entity channel 1, and its old position of
             // zeros is replaced.
             EXPECT_FLOAT_EQ(1, snd_channels[5].origin[0]);
             EXPECT_FLOAT_EQ(3, snd_channels[5].origin[2]);
         },
         [] { snd_channels[5] = SoundChannel{&sound_b, 10, 10, 64, 0, 600, 1, {0, 0, 0}, 0, 10}; }},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the row's own preparation, which it would otherwise undo.
        Restart();
        c.before();
        MessageBuilder b;
        b.Byte(c.type);
        c.payload(b);
        b.Byte(svc_time).Float(kSentinel);  // lands only when the payload was read exactly
        Parse(b);
        // Compared before the state, so a misread length is reported as such and not just through
        // odd field values.
        EXPECT_EQ(kSentinel, cl.mtime[0]);
        c.check();
    }
}

TEST_F(ParserTest, RefusedMessagesGiveTheirHostErrors) {
    struct Case {
        const char* name;
        // Rows made of plain bytes use this list, while rows that need shorts, longs or
        // coordinates use build. The loop writes the list first and then runs build when it is
        // set.
        std::vector<int> bytes;
        std::function<void(MessageBuilder&)> build;
        std::string error;
    };
    const std::string illegible = "CL_ParseServerMessage: Illegible server message\n";
    // The values lie just outside their limits where there is one: slot 2 with two players, entity
    // 600 or 601, model and sound 512, 151 cleared entities. Messages cut short matter too, since
    // a failed read gives -1, which must not be used as an index. Type 127 is the last number
    // below the fast entity updates.
    const Case cases[] = {
        {"bad", {svc_bad}, nullptr, illegible},
        {"finale", {svc_finale}, nullptr, illegible},
        {"sellscreen", {svc_sellscreen}, nullptr, illegible},
        {"cutscene", {svc_cutscene}, nullptr, illegible},
        {"first past the table", {54}, nullptr, illegible},
        {"last type", {127}, nullptr, illegible},
        {"disconnect", {svc_disconnect}, nullptr, "Server disconnected\n"},
        {"version", {}, [](MessageBuilder& b) { b.Byte(svc_version).Long(18); },
         "CL_ParseServerMessage: Server is protocol 18 instead of 19\n"},
        {"read past the end", {}, [](MessageBuilder& b) { b.Byte(svc_time).Short(0); },
         "CL_ParseServerMessage: Bad server message"},
        {"signon repeated", {svc_signonnum, 0}, nullptr, "Received signon 0 when at 0"},
        {"sound entity", {}, [](MessageBuilder& b) { b.Byte(svc_sound).Byte(0).Short(601 * 8).Byte(1).Coords(0, 0, 0); },
         "CL_ParseStartSoundPacket: ent = 601"},
        {"sound position entity", {}, [](MessageBuilder& b) { b.Byte(svc_sound_update_pos).Short(601 * 8).Coords(0, 0, 0); },
         "svc_sound_update_pos: ent = 601"},
        {"name slot", {svc_updatename, 2, 0}, nullptr, "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
        {"name slot cut short", {svc_updatename}, nullptr, "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
        {"frags slot", {svc_updatefrags, 2, 0, 0}, nullptr, "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"},
        {"colours slot", {svc_updatecolors, 2, 0}, nullptr, "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD"},
        {"class slot", {svc_updateclass, 2, 1}, nullptr, "CL_ParseServerMessage: svc_updateclass > MAX_SCOREBOARD"},
        {"baseline entity", {}, [](MessageBuilder& b) { b.Byte(svc_spawnbaseline).Short(600); },
         "CL_EntityNum: 600 is an invalid number"},
        {"fast update entity", {}, [](MessageBuilder& b) { b.EntityUpdate(wire::LONGENTITY, -1); }, "CL_EntityNum: -1 is an invalid number"},
        {"cleared count", {svc_clear_edicts, 151}, nullptr, "CL_ParseClearEdicts: 151 entities is more than 150"},
        // Indexes the client would use to reach its arrays.
        {"view entity", {}, [](MessageBuilder& b) { b.Byte(svc_setview).Short(600); }, "svc_setview: 600 is an invalid entity"},
        {"negative view entity", {}, [](MessageBuilder& b) { b.Byte(svc_setview).Short(-1); },
         "svc_setview: -1 is an invalid entity"},
        {"baseline model", {}, [](MessageBuilder& b) { b.Byte(svc_spawnbaseline).Short(1).Short(512); },
         "CL_ReadBaseline: bad modnum 512"},
        {"static entity model", {}, [](MessageBuilder& b) { b.Byte(svc_spawnstatic).Short(-1); },
         "CL_ReadBaseline: bad modnum -1"},
        {"static sound", {}, [](MessageBuilder& b) { b.Byte(svc_spawnstaticsound).Coords(0, 0, 0).Short(512).Byte(1).Byte(1); },
         "CL_ReadStaticSound: bad sound number 512"},
        {"sound cut short", {}, [](MessageBuilder& b) { b.Byte(svc_sound).Byte(0).Short(8); },
         "CL_ParseStartSoundPacket: bad sound number -1"},
        {"weapon model", {}, [](MessageBuilder& b) { b.Byte(svc_clientdata).Short(0x4000).Short(512); },
         "CL_ParseServerMessage: bad weapon model 512"},
        {"weapon model as a stat", {}, [](MessageBuilder& b) { b.Byte(svc_updatestat).Byte(STAT_GUNMODEL).Long(-1); },
         "CL_ParseServerMessage: bad weapon model -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two players make slots 0 and 1 valid, so slot 2 is the first one refused.
        Restart(2);
        MessageBuilder b;
        for (int v : c.bytes) b.Byte(v);
        if (c.build) c.build(b);
        // The whole text is compared, including line ends and the number that was refused.
        EXPECT_EQ(c.error, ParseError(b));
    }
}

TEST_F(ParserTest, OutOfRangeTablesAreFatal) {
    struct Case {
        std::vector<int> bytes;
        std::string error;
    };
    // Unlike the refusals above, these stop through the fatal error path. Stat 32 and light style
    // 64 are the first numbers past their tables, and a style cut off before its number is refused
    // as well.
    const Case cases[] = {
        {{svc_updatestat, 32, 0, 0, 0, 0}, "svc_updatestat: 32 is invalid"},
        {{svc_lightstyle, 64, 0}, "svc_lightstyle > MAX_LIGHTSTYLES"},
        {{svc_lightstyle}, "svc_lightstyle > MAX_LIGHTSTYLES"},
        {{svc_temp_entity, 4}, "CL_ParseTEnt: bad type"},
        {{svc_start_effect, 0, 63}, "CL_ParseEffect: bad type"},
    };
    for (const Case& c : cases) {
        Restart();
        MessageBuilder b;
        for (int v : c.bytes) b.Byte(v);
        EXPECT_EQ(c.error, FatalMessage([&] { Parse(b); }));
    }
}

TEST_F(ParserTest, StaticEntitiesStopAtTheirArray) {
    StartLevel();
    // Pretends the array is full, so the next static entity has to be refused before it is
    // written.
    cl.num_statics = MAX_STATIC_ENTITIES;
    MessageBuilder b;
    const float zero[3] = {0, 0, 0};
    b.Byte(svc_spawnstatic).BaselineFields(1, 0, 0, 0, 0, 0, 0, zero, zero);
    EXPECT_EQ("Too many static entities", ParseError(b));
}

TEST_F(ParserTest, MessageEdges) {
    StartLevel();
    StartTestSound();
    cl.sound_precache[1] = &sound_b;
    // Ending exactly after a command is the normal end.
    MessageBuilder exact;
    exact.Byte(svc_setview).Short(4);
    Parse(exact);
    EXPECT_EQ(4, cl.viewentity);

    // The statusbar toggle has no payload: the next byte is a command.
    MessageBuilder toggle;
    // If the parser took a byte for the toggle it would swallow the next type, and the view entity
    // would stay 4.
    toggle.Byte(svc_toggle_statbar).Byte(svc_setview).Short(5);
    Parse(toggle);
    EXPECT_EQ(5, cl.viewentity);

    // King of the hill 0 means nobody.
    MessageBuilder king;
    // The sent number is one above the stored one, so 0 becomes -1.
    king.Byte(svc_update_kingofhill).Short(0);
    Parse(king);
    EXPECT_EQ(-1, sv_kingofhill);

    // A sound on entity 600 passes; only numbers above it are refused.
    MessageBuilder sound;
    // 600 is the highest entity number accepted here, and 7 is the highest channel that fits in
    // the low three bits.
    sound.Byte(svc_sound).Byte(0).Short(600 * 8 + 7).Byte(1).Coords(0, 0, 0);
    Parse(sound);
    EXPECT_NE(nullptr, DynamicChannel(600, 7));

    // An empty static sound slot is passed over.
    MessageBuilder empty;
    // Slot 3 has no sound, so no static channel is used and the total stays at the first static
    // index.
    empty.Byte(svc_spawnstaticsound).Coords(0, 0, 0).Short(3).Byte(255).Byte(1);
    Parse(empty);
    EXPECT_EQ(SND_FIRST_STATIC, total_channels);

    // The record keeps the largest size seen and not the last one, so the two long messages are
    // compared with each other.
    EXPECT_EQ(sound.Size() > empty.Size() ? sound.Size() : empty.Size(), largest_message_size);
}

TEST_F(ParserTest, ClientDataClearsTheGroundAndKeepsWhatWasNotSent) {
    StartLevel();
    cl.punchangle[1] = 4;
    cl.mvelocity[0][1] = 160;
    cl.onground = 1;
    cl.inwater = 1;
    MessageBuilder b;
    // Sends the x velocity and nothing else: 10 x 16 = 160. The missing ground and water bits
    // count as cleared flags, while missing number fields keep their old values.
    b.Byte(svc_clientdata).Short(0x20).Char(10);
    Parse(b);
    EXPECT_EQ(0, cl.onground);
    EXPECT_EQ(0, cl.inwater);
    EXPECT_EQ(4, cl.punchangle[1]);
    EXPECT_EQ(160, cl.mvelocity[0][1]);  // unchanged component
    // The current velocity moves to the older slot before the new one is read, which leaves both
    // available for the time between two messages.
    EXPECT_EQ(160, cl.mvelocity[1][1]);  // the previous message's velocity
    EXPECT_EQ(160, cl.mvelocity[0][0]);

    // A message without client data still leaves the player off the ground.
    cl.onground = 1;
    MessageBuilder nothing;
    // The flag is cleared at the start of a message and not by the client data, so even a nop
    // clears it.
    nothing.Byte(svc_nop);
    Parse(nothing);
    EXPECT_EQ(0, cl.onground);
}

TEST_F(ParserTest, PrintsAreDroppedDuringTheIntroDemo) {
    StartLevel();
    MessageBuilder b;
    b.Byte(svc_print).String("first line\n");
    Mark();
    Parse(b);
    EXPECT_NE(std::string::npos, Output().find("first line\n"));
    cl_intro_demo = 1;
    Mark();
    MessageBuilder quiet;
    // The view entity after the text shows that the dropped string was still read from the
    // message.
    quiet.Byte(svc_print).String("second line\n").Byte(svc_setview).Short(3);
    Parse(quiet);
    EXPECT_EQ(std::string::npos, Output().find("second line"));
    EXPECT_EQ(3, cl.viewentity);
}

TEST_F(ParserTest, PlaqueTakesALevelStringCountingFromOne) {
    StartLevel();
    // Static because the global string table keeps these addresses.
    static char text[] = "first\0second";
    // Start offsets of the two strings: "first" takes six bytes with its zero, so the second
    // starts at 6 and ends at 13.
    static int32_t index[] = {0, 6, 13};
    pr_string_table = StringTable{text, index, 2};
    const struct {
        int index;
        const char* text;
    } cases[] = {{1, "first"}, {2, "second"}, {0, nullptr}, {3, nullptr}, {-1, nullptr}};
    // Number 1 selects entry 0. Zero, negative numbers and numbers past the count give no plaque
    // instead of an index outside the table.
    for (const auto& c : cases) {
        MessageBuilder b;
        b.Byte(svc_plaque).Short(c.index);
        Parse(b);
        if (c.text) EXPECT_STREQ(c.text, cl_plaque_text) << c.index;
        else EXPECT_EQ(nullptr, cl_plaque_text) << c.index;
    }
}

// The difference is brought into half a turn before it is divided. From 170 to -168.75 it is
// -338.75, which becomes 21.25, so the step is 2.65625 upwards across 180.
TEST_F(ParserTest, SetAngleInterpolateTurnsAnEighthOfTheShortestWay) {
    StartLevel();
    // Targets as angle bytes: 248 is -11.25 degrees, 136 is -168.75, 120 is 168.75.
    const struct {
        float current;
        int target;
        float expected;
    } cases[] = {
        {10, 248, 10 - 21.25f / 8},   // across 0
        {170, 136, 172.65625f},       // across 180, the short way round
        {-170, 120, -172.65625f},
        {350, 0, -8.75f},             // the current angle comes into (-180, 180] too
    };
    for (const auto& c : cases) {
        cl.viewangles[1] = c.current;
        MessageBuilder b;
        // The yaw is the middle of the three angle bytes.
        b.Byte(svc_setangle_interpolate).Byte(0).Byte(c.target).Byte(0);
        Parse(b);
        EXPECT_FLOAT_EQ(c.expected, cl.viewangles[1]) << c.current << " to " << c.target;
    }
}

TEST_F(ParserTest, InventoryFieldsArriveInBitOrderWithTheirWidths) {
    StartLevel();
    MessageBuilder b;
    // Each bit of this byte says that one byte of the two 32-bit words follows. 0x7F therefore
    // announces seven bytes: four for the first word and three for the second.
    b.Byte(svc_update_inv).Byte(0xFF & ~0x80);  // every byte but the last of the second word
    // With these bits set the first 32 fields and 24 of the second word are sent. The parser has
    // to read them in rising bit order, since nothing else marks where one ends.
    b.Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // First word.
    b.Short(-150);                                // 0 health
    // Many of the values repeat the index or the last digits of the index where they should land,
    // so a swapped field shows at once.
    b.Bytes({10, 11, 12, 14, 13, 87});            // 1..6
    b.Byte(93).Byte(94);                          // 7, 8 mana
    b.Long(123456);                               // 9 experience
    // Fifteen different counts above zero, so each item kind is held and a shifted index is
    // noticed.
    for (int i = 0; i < 15; i++) b.Byte(100 + i); // 10..24 items
    b.Float(1.25f).Float(2.5f);                   // 25, 26
    b.Byte(5);                                    // 27 move type
    b.Byte(1);                                    // 28 camera
    b.Float(0.75f).Byte(3).Float(8.5f);           // 29, 30, 31
    // Second word.
    b.Float(9.5f);                                // 0
    b.Bytes({96, 97, 98, 99, 106, 107, 108, 109});// 1..8
    b.Float(110.5f).Float(111.5f);                // 9, 10
    // Eight strings for bits 11 to 18. The long one checks that cutting it does not disturb the
    // names after it.
    for (int i = 0; i < 8; i++) b.String(i == 3 ? "a_long_puzzle_name" : "p" + std::to_string(i));
    b.Short(300).Byte(95).Float(141.5f);          // 19, 20, 21
    b.Long(0x12345678).Long(-1);                  // 22, 23 objectives
    b.Byte(svc_time).Float(kSentinel);
    sb_redraw_count = 1;
    Parse(b);

    const float* v = cl.player_vars.v;
    EXPECT_EQ(kSentinel, cl.mtime[0]);
    // Health is read as a signed short, so a negative value survives.
    EXPECT_EQ(-150, v[90]);
    EXPECT_EQ(10, v[100]);
    EXPECT_EQ(12, v[102]);
    // Fields 4 and 5 do not follow the index order: the value for 104 is sent before the one for
    // 103.
    EXPECT_EQ(14, v[104]);
    EXPECT_EQ(13, v[103]);
    EXPECT_EQ(87, v[87]);
    EXPECT_EQ(94, v[94]);
    EXPECT_EQ(123456, v[105]);
    EXPECT_EQ(100, cl.item_counts[0]);
    EXPECT_EQ(114, cl.item_counts[14]);
    EXPECT_EQ(1.25f, v[176]);
    EXPECT_EQ(2.5f, v[177]);
    EXPECT_EQ(5, v[PV_MOVETYPE]);
    EXPECT_EQ(1, cl.camera_mode);
    EXPECT_EQ(0.75f, v[PV_SPEED_FACTOR]);
    // The rebuild after the items selects the first kind held and sends it.
    EXPECT_EQ(1, v[PV_INVENTORY_SELECTION]);
    EXPECT_EQ(8.5f, v[173]);
    EXPECT_EQ(9.5f, v[174]);
    EXPECT_EQ(99, v[99]);
    EXPECT_EQ(106, v[106]);
    EXPECT_EQ(111.5f, v[111]);
    EXPECT_STREQ("p0", cl.puzzle_names[0]);
    // A puzzle name is cut to nine characters and its zero.
    EXPECT_STREQ("a_long_pu", cl.puzzle_names[3]);
    EXPECT_STREQ("p7", cl.puzzle_names[7]);
    EXPECT_EQ(300, v[91]);
    EXPECT_EQ(95, v[95]);
    EXPECT_EQ(141.5f, v[141]);
    EXPECT_EQ(0x12345678u, cl.objectives[0]);
    // The -1 sent as a long is kept as 32 set bits and not turned into a number with a sign.
    EXPECT_EQ(0xFFFFFFFFu, cl.objectives[1]);
    EXPECT_EQ(0, sb_redraw_count);
    // The item fields rebuild the carried list: fifteen kinds held, with the first one, index 0,
    // selected.
    EXPECT_EQ(15, cl.inventory.count);
    EXPECT_EQ(0, cl.inventory.selected);
}

TEST_F(ParserTest, InventoryTellsTheStatusBarOnlyOfWhatItShows) {
    StartLevel();
    const struct {
        // Picks which byte of the two words follows: 0x02 is the second byte of the first word, so
        // 0x02 within it is bit 9 and 0x04 is bit 10. 0x10 is the first byte of the second word.
        int marks;
        std::vector<int> bytes;
        // Changes says whether a redraw is expected. Rebuilds is compared with the number of item
        // kinds listed, which is 1 just where an item count is sent.
        int changes, rebuilds;
    } cases[] = {
        {0x10, {0x02, 1}, 0, 0},        // second word only: an armour piece
        {0x02, {0x02, 0, 0, 0, 1}, 1, 0},  // experience (a long)
        {0x02, {0x04, 7}, 1, 1},        // item 0
        {0x08, {0x08, 0}, 0, 0},  // bit 27, the move type, is past the status bar's bits
    };
    for (const auto& c : cases) {
        // Without this the item from one row would still be counted in the next.
        SB_ResetInventory();
        sb_redraw_count = 1;
        MessageBuilder b;
        b.Byte(svc_update_inv).Byte(c.marks);
        for (int v : c.bytes) b.Byte(v);
        b.Byte(svc_time).Float(kSentinel);
        Parse(b);
        EXPECT_EQ(kSentinel, cl.mtime[0]) << c.marks;
        // The counter starts at 1, and a change that the status bar shows sets it to 0.
        EXPECT_EQ(c.changes ? 0 : 1, sb_redraw_count) << c.marks;
        EXPECT_EQ(c.rebuilds, cl.inventory.count) << c.marks;
    }
}

// ---- Scoreboard colours ---------------------------------------------------------------------------

class TranslationTest : public ParserTest {
protected:
    std::vector<uint8_t> player;  // the player colour data
    void SetUp() override {
        ParserTest::SetUp();
        StartLevel(2);
        // Class 2's block starts right after the first 256 bytes.
        player.assign(256 + 7168 + 12 * 256, 255);
        // The block has twelve rows of 256: the top region, the bottom region, and then one row
        // for each of the colours 1 to 10.
        uint8_t* block = player.data() + 256;
        // In the region rows 255 means outside and 0, as written here, means inside. Index 11 is
        // put into both regions to test which one wins.
        block[10] = 0;        // top region: 10, 11
        block[11] = 0;
        block[256 + 11] = 0;  // bottom region: 11, 12
        block[256 + 12] = 0;
        // Colour c gets row 1 + c filled with 100 + c, so a translated index tells which colour
        // was applied. Colour 10 fills the last row, 11.
        for (int c = 1; c <= 10; c++) memset(block + (1 + c) * 256, 100 + c, 256);
        R_PlayerColours = player.data();
        R_PlayerColoursLength = (int32_t)player.size();
    }
    // A translation is the colour map looked up at the replaced index, one row of 256 for each
    // light level.
    uint8_t Expected(int row, int index) { return colour_map[row * 256 + index]; }
    // The class selects the block and the colour byte the rows within it, top colour in the high
    // four bits and bottom colour in the low four.
    void SetColours(int slot, int player_class, int colours) {
        MessageBuilder b;
        b.Byte(svc_updateclass).Byte(slot).Byte(player_class).Byte(svc_updatecolors).Byte(slot).Byte(colours);
        Parse(b);
    }
};

TEST_F(TranslationTest, TopThenBottomRegionsTakeTheirColoursRows) {
    SetColours(1, 2, 0x35);
    const uint8_t* t = cl.scores[1].translations;
    // First, middle and last of the 64 light rows, to show that the regions are replaced in the
    // whole table.
    for (int row : {0, 31, 63}) {
        // 0x35 is top 3 and bottom 5, so index 10 becomes 103 and index 12 becomes 105. Index 13
        // is in neither region and stays itself.
        EXPECT_EQ(Expected(row, 103), t[row * 256 + 10]) << row;
        EXPECT_EQ(Expected(row, 105), t[row * 256 + 11]) << row;  // in both: bottom wins
        EXPECT_EQ(Expected(row, 105), t[row * 256 + 12]) << row;
        EXPECT_EQ(Expected(row, 13), t[row * 256 + 13]) << row;
    }
}

TEST_F(TranslationTest, ColoursAboveTenLeaveTheirRegionAndAboveElevenAreReported) {
    Mark();
    // 0xC5 is top 12 and bottom 5. The top colour is reported and skipped, yet the bottom colour
    // is still applied.
    SetColours(0, 2, 0xC5);
    EXPECT_NE(std::string::npos, Output().find("Invalid Player Color: 12,5\n"));
    const uint8_t* t = cl.scores[0].translations;
    EXPECT_EQ(Expected(7, 10), t[7 * 256 + 10]);
    EXPECT_EQ(Expected(7, 105), t[7 * 256 + 12]);

    Mark();
    MessageBuilder eleven;
    eleven.Byte(svc_updatecolors).Byte(0).Byte(0xB0);  // 11 counts as none, without a report
    // The class is kept from the earlier message, so this colour byte rebuilds the table alone and
    // undoes the old colours.
    Parse(eleven);
    EXPECT_EQ(std::string::npos, Output().find("Invalid"));
    EXPECT_EQ(Expected(7, 10), cl.scores[0].translations[7 * 256 + 10]);
}

TEST_F(TranslationTest, ClassNoneLeavesTheTableAndShortColourDataOnlyCopies) {
    SetColours(0, 0, 0x35);
    // The cleared level left the table at zero, so a single written entry would show.
    for (int i = 0; i < 64 * 256; i++) ASSERT_EQ(0, cl.scores[0].translations[i]) << i;

    // Class 2's block runs from 256 to 256 + 3072, far past this length. The check has to come
    // before the read and leave the plain colour map.
    R_PlayerColoursLength = 256 + 100;  // class 2's block would run past it
    SetColours(1, 2, 0x35);
    EXPECT_EQ(0, memcmp(cl.scores[1].translations, colour_map.data(), colour_map.size()));
}

// A class the colour data has no block for is kept as sent; its table is the
// plain colour map, and the message goes on.
TEST_F(TranslationTest, ClassesAboveFiveAreKeptAndGetNoColours) {
    // The first class number without a block and the largest one a byte can carry.
    for (int player_class : {6, 255}) {
        SetColours(1, player_class, 0x35);
        EXPECT_EQ(player_class, (int)cl.scores[1].playerclass);
        EXPECT_EQ(0x35, cl.scores[1].colors) << "the next message was read";
        EXPECT_EQ(0, memcmp(cl.scores[1].translations, colour_map.data(), colour_map.size())) << player_class;
    }
}

struct KeepaliveScript {
    // A return code paired with the bytes to place in net_message. Code 1 is a reliable message, 2
    // a datagram and -1 a failed connection.
    std::vector<std::pair<int, std::vector<uint8_t>>> results;  // what each receive returns
    // Index of the next result; it also tells a test how many receives were made.
    size_t next = 0;
    // Copies of the reliable sends, in order.
    std::vector<std::vector<uint8_t>> sent;
};
// Global because ScriptedReceive and RecordSend get just the connection and the data, with no
// place for the script.
KeepaliveScript keepalive_script;

int ScriptedReceive(bsocket*) {
    KeepaliveScript& s = keepalive_script;
    // A script that has run out answers 0, meaning nothing is waiting, which lets the keep-alive
    // loop stop.
    if (s.next == s.results.size()) return 0;
    const auto& r = s.results[s.next++];
    // Overwrites the shared message just as a real receive would, even while a server info is
    // being read from it. The bytes of a script have to fit that buffer. An empty result skips the
    // copy, since an empty vector may have a null pointer.
    if (!r.second.empty()) memcpy(net_message.data, r.second.data(), r.second.size());
    net_message.cursize = (int32_t)r.second.size();
    return r.first;
}

void RecordSend(bsocket*, const sizebuf* data, bool reliable) {
    // Takes a copy, because the client clears its message buffer after sending. Unreliable data is
    // ignored.
    if (reliable) keepalive_script.sent.emplace_back(data->data, data->data + data->cursize);
}

// ---- The level start -------------------------------------------------------------------------------

// A remote server behind the network's test seam: its receives follow the
// script (none by default) and its reliable sends are kept.
class ServerInfoTest : public ParserTest {
protected:
    // Stands in for a connection by its address alone; both hooks ignore its contents.
    bsocket connection{};
    void SetUp() override {
        ParserTest::SetUp();
        StartTestSound();
        // The script is global, so results and sends from an earlier test have to be dropped
        // before the hooks are set.
        keepalive_script = KeepaliveScript{};
        cls.netcon = &connection;
        NET_MessageSource = ScriptedReceive;
        NET_SendObserver = RecordSend;
        // Builds a real one-room level on disk, so the world goes through the normal model loader.
        WriteData("maps/room.bsp", BoxCompiler_Compile(BoxCompiler_OneRoom()));
        WriteData("models/player.mdl", MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION)));
        // The level start reads these tables from disk when no local server runs; without them the
        // plaque and puzzle checks would have no text.
        ASSERT_TRUE(TextTable_WriteStrings(DataPath().c_str(), {"A lever moves somewhere", "The door is locked"},
                                           TEXT_LINE_CRLF));
        ASSERT_TRUE(TextTable_WriteInfoList(DataPath().c_str(), {"Find the key"}, TEXT_LINE_CRLF));
        const std::string puzzles = "1\r\nkey1 Bronze Key\r\n";
        WriteData("puzzles.txt", std::vector<uint8_t>(puzzles.begin(), puzzles.end()));
    }
    // A server info for maxclients players of a deathmatch with the models and sounds.
    static void ServerInfo(MessageBuilder& b, const std::vector<std::string>& models,
                           const std::vector<std::string>& sounds, int protocol = GAME_PROTOCOL, int maxclients = 4) {
        // The order is fixed: protocol, player limit, game type 1 for deathmatch, then the king of
        // the hill number.
        b.Byte(svc_serverinfo).Long(protocol).Byte(maxclients).Byte(1).Short(3);
        b.String("The Hall of Many Pillars and Rather Long Names");
        for (const std::string& m : models) b.String(m);
        // An empty string ends a list, so it has to be sent even when the list has no names.
        b.String("");
        for (const std::string& s : sounds) b.String(s);
        b.String("");
    }
    // Searches the loader's table of known models, which also shows models that are in no precache
    // slot of the client.
    static bool ModelSlotTaken(const char* name) {
        for (int i = 0; i < mod_numknown; i++)
            if (!strcmp(mod_known[i].name, name)) return true;
        return false;
    }
};

TEST_F(ServerInfoTest, LoadsTheLevelAndItsPrecacheLists) {
    // Set by hand, like the view flag below, so the checks can tell that the level start changed
    // them.
    Host_NoclipActive = 1;
    vid.view_changed = 0;
    Con_LineWidth = 40;
    MessageBuilder b;
    ServerInfo(b, {"maps/room.bsp", "models/player.mdl"}, {"weapons/hit.wav", "misc/door.wav"});
    b.Byte(svc_time).Float(kSentinel);
    Mark();
    Parse(b);

    EXPECT_EQ(kSentinel, cl.mtime[0]);
    EXPECT_EQ(4, cl.maxclients);
    ASSERT_NE(nullptr, cl.scores);
    EXPECT_EQ(1, cl.gametype);
    // The server info stores the number as sent, whereas the update message stores one less.
    EXPECT_EQ(3, sv_kingofhill);
    // The sent name is longer than the record; 39 characters and the zero are kept.
    EXPECT_STREQ("The Hall of Many Pillars and Rather Lon", cl.levelname);
    ASSERT_NE(nullptr, cl.worldmodel);
    EXPECT_STREQ("maps/room.bsp", cl.worldmodel->name);
    // Slots count from 1 and the first model is the world, which entity 0 shares.
    EXPECT_EQ(cl.worldmodel, cl.model_precache[1]);
    EXPECT_EQ(cl.worldmodel, cl_entities[0].model);
    ASSERT_NE(nullptr, cl.model_precache[2]);
    EXPECT_STREQ("models/player.mdl", cl.model_precache[2]->name);
    ASSERT_NE(nullptr, cl.sound_precache[2]);
    EXPECT_STREQ("weapons/hit.wav", cl.sound_precache[1]->name);
    EXPECT_STREQ("misc/door.wav", cl.sound_precache[2]->name);
    // The slot after the last sound stays null, so the empty string ended the list and took no
    // slot.
    EXPECT_EQ(nullptr, cl.sound_precache[3]);
    // Neither model is in the sent list; the client asks for the player class models by itself.
    EXPECT_TRUE(ModelSlotTaken("models/paladin.mdl"));
    EXPECT_TRUE(ModelSlotTaken("models/succubus.mdl"));
    EXPECT_EQ(0, loading_stage);
    EXPECT_EQ(0, loading_steps_total);
    // The renderer sized its storage for the level and forgot the last view leaf.
    EXPECT_NE(nullptr, r_surface_backup);
    EXPECT_NE(nullptr, r_edge_backup);
    EXPECT_EQ(nullptr, r_viewleaf);
    EXPECT_EQ(1, vid.view_changed);
    EXPECT_EQ(0, Host_NoclipActive);
    const std::string out = Output();
    EXPECT_NE(std::string::npos, out.find("\x02The Hall of Many Pillars and Rather Lon\n"));
    // The separator fills the console width of 40: one left end, 38 middle characters and one
    // right end. It comes before the level name.
    EXPECT_NE(std::string::npos, out.find("\n\n\x1d" + std::string(38, '\x1e') + "\x1f\n\x02The Hall"));

    // Without a local server the client loads the level's text tables itself.
    ASSERT_NE(nullptr, cl_puzzle_list);
    EXPECT_STREQ("1\r\nkey1 Bronze Key\r\n", cl_puzzle_list);
    MessageBuilder plaque;
    // String 2 is the second line of the table written in the setup, since plaque numbers count
    // from one.
    plaque.Byte(svc_plaque).Short(2);
    Parse(plaque);
    EXPECT_STREQ("The door is locked", cl_plaque_text);
}

TEST_F(ServerInfoTest, TheSeparatorIsAtMost79Wide) {
    Con_LineWidth = 100;
    MessageBuilder b;
    ServerInfo(b, {"maps/room.bsp"}, {});
    Mark();
    Parse(b);
    // Although the console is 100 wide, the line stops at 77 middle characters plus its two ends.
    EXPECT_NE(std::string::npos, Output().find("\x1d" + std::string(77, '\x1e') + "\x1f\n"));
}

TEST_F(ServerInfoTest, WithoutPrecacheOnlyTheWorldIsLoaded) {
    precache.value = 0;
    MessageBuilder b;
    ServerInfo(b, {"maps/room.bsp", "models/absent.mdl"}, {});
    Parse(b);
    ASSERT_NE(nullptr, cl.model_precache[2]);
    // The absent model gets a slot with its name but is not read from disk, so the missing file
    // causes no refusal.
    EXPECT_STREQ("models/absent.mdl", cl.model_precache[2]->name);
    EXPECT_NE(nullptr, cl.worldmodel);
}

TEST_F(ServerInfoTest, ServerInfoRefusals) {
    struct Case {
        const char* name;
        std::vector<std::string> models;
        int protocol, maxclients;
        // Refusals come in two forms: some print a line and return from the server info, others
        // raise a host error. A row fills in one of the two texts.
        std::string printed;    // "" when a host error is expected
        std::string error;
    };
    std::vector<std::string> too_many = {"maps/room.bsp"};
    // Makes MAX_PRECACHE names with the world. As slots count from 1, the last name would need the
    // slot just past the array.
    for (int i = 2; i <= MAX_PRECACHE; i++) too_many.push_back("models/player.mdl");
    const Case cases[] = {
        {"protocol", {"maps/room.bsp"}, 18, 4, "Server returned version 18, not 19", ""},
        {"no players", {"maps/room.bsp"}, GAME_PROTOCOL, 0, "Bad maxclients (0) from server\n", ""},
        {"too many players", {"maps/room.bsp"}, GAME_PROTOCOL, 17, "Bad maxclients (17) from server\n", ""},
        {"too many models", too_many, GAME_PROTOCOL, 4, "Server sent too many model precaches\n", ""},
        {"missing model", {"maps/room.bsp", "models/absent.mdl"}, GAME_PROTOCOL, 4, "Model models/absent.mdl not found\n", ""},
        {"missing world", {"maps/absent.bsp"}, GAME_PROTOCOL, 4, "", "CL_ReadServerInfo: world model maps/absent.bsp not found"},
        {"no world", {}, GAME_PROTOCOL, 4, "", "CL_ReadServerInfo: the server sent no world model"},
        {"world not a level", {"models/player.mdl"}, GAME_PROTOCOL, 4, "",
         "CL_ReadServerInfo: world model models/player.mdl is not a level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        cls.netcon = &connection;
        MessageBuilder b;
        ServerInfo(b, c.models, {}, c.protocol, c.maxclients);
        // What follows a refused field is read as commands: leave nothing there.
        if (c.protocol != GAME_PROTOCOL) b.Clear().Byte(svc_serverinfo).Long(c.protocol);
        else if (c.maxclients < 1 || c.maxclients > 16) b.Clear().Byte(svc_serverinfo).Long(c.protocol).Byte(c.maxclients);
        else if ((int)c.models.size() >= MAX_PRECACHE) b.buf.cursize -= 2;  // the two list ends
        Mark();
        // A host error leaves the parser at once, so no bytes after the refused field are read and
        // the message needs no trimming.
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, ParseError(b));
            continue;
        }
        Parse(b);
        EXPECT_NE(std::string::npos, Output().find(c.printed)) << Output();
        // A printed refusal must not leave a half-started level behind, so the world is still
        // missing.
        EXPECT_EQ(nullptr, cl.worldmodel);
    }
}

// ---- The keep-alive loop ----------------------------------------------------------------------------

class KeepaliveTest : public ServerInfoTest {
protected:
    void SetUp() override {
        ServerInfoTest::SetUp();
        // Far enough in the past that the first keep-alive of a test is due at once.
        cl_keepalive_time = -100;
    }
};

TEST_F(KeepaliveTest, DatagramsWhileLoadingAreDroppedAndTheServerInfoReadsOn) {
    // Two datagrams that begin with a nop, one with more bytes behind it. Both are dropped whole,
    // as just the first byte decides.
    keepalive_script.results = {{2, {svc_nop, svc_nop}}, {2, {svc_nop, svc_print, 'x', 0}}};
    MessageBuilder b;
    ServerInfo(b, {"maps/room.bsp", "models/player.mdl"}, {"weapons/hit.wav"});
    b.Byte(svc_time).Float(kSentinel);
    Mark();
    // The receives overwrite the message being parsed. The loop has to put its bytes and read
    // position back, or the sound names and the closing time would be lost.
    Parse(b);
    EXPECT_EQ(kSentinel, cl.mtime[0]);
    ASSERT_NE(nullptr, cl.sound_precache[1]);
    EXPECT_STREQ("weapons/hit.wav", cl.sound_precache[1]->name);
    ASSERT_EQ(1u, keepalive_script.sent.size());  // the next within 5 seconds sends nothing
    // The send is a single byte, and the outgoing queue is empty again afterwards, so it is not
    // repeated with the next real message.
    EXPECT_EQ(std::vector<uint8_t>{clc_keepalive}, keepalive_script.sent[0]);
    EXPECT_EQ(0, cls.message.cursize);
    EXPECT_NE(std::string::npos, Output().find("--> client to server keepalive\n"));
}

TEST_F(KeepaliveTest, AnythingButANopDatagramEndsTheConnection) {
    const struct {
        int result;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {1, {svc_nop, svc_nop}, "CL_KeepaliveMessage: received a message"},
        {2, {svc_print, 'x', 0}, "CL_KeepaliveMessage: datagram wasn't a nop"},
        {-1, {}, "CL_KeepaliveMessage: CL_GetMessage failed"},
    };
    for (const auto& c : cases) {
        Restart();
        cls.netcon = &connection;
        // A host error leaves in the middle of the script, so each row starts with a new one.
        keepalive_script = KeepaliveScript{};
        keepalive_script.results = {{c.result, c.bytes}};
        MessageBuilder b;
        ServerInfo(b, {"maps/room.bsp", "models/player.mdl"}, {});
        EXPECT_EQ(c.error, ParseError(b));
    }
}

TEST_F(KeepaliveTest, ALocalServerOrADemoNeedsNoKeepalive) {
    for (int demo : {0, 1}) {
        Restart();
        cls.netcon = &connection;
        // Just one of the two reasons holds in each round: the local server first, then the demo.
        SV_State.active = !demo;
        cls.demoplayback = demo;
        keepalive_script = KeepaliveScript{};
        keepalive_script.results = {{1, {svc_nop}}};
        CL_KeepaliveMessage();
        // The call returns before its first receive, so the scripted message, which would be an
        // error, stays unread.
        EXPECT_EQ(0u, keepalive_script.next);
        EXPECT_TRUE(keepalive_script.sent.empty());
    }
    // Both flags are globals, and the second round leaves the demo flag set.
    SV_State.active = 0;
    cls.demoplayback = 0;
}

// ---- The debugging print ----------------------------------------------------------------------------

TEST_F(ParserTest, ShownetPrintsTheMessageLayout) {
    StartLevel();
    MessageBuilder b;
    b.Byte(svc_time).Float(1);
    UpdateFields f;
    f.origin[0] = 8;
    // One changed coordinate for entity 5 keeps the update short, which makes the printed offsets
    // easy to follow.
    b.EntityUpdate(wire::ORIGIN_X, 5, f);

    cl_shownet.value = 2;
    Mark();
    Parse(b);
    // The numbers are read offsets: a type byte and a float end at 5, and the update takes three
    // more bytes, up to 8.
    EXPECT_NE(std::string::npos, Output().find("------------------\n  0:svc_time\n  5:fast update\n  8:END OF MESSAGE\n"))
        << Output();

    cl_shownet.value = 1;
    Host_RealTime = 3.25;
    // The printed time counts from here: 3.25 - 1 = 2.25.
    cl_shownet_time = 1;
    Mark();
    Parse(b);
    EXPECT_EQ("Time: 2.25 Pck: 9 Ent: 1 (4 bytes)", Output());
}

}  // namespace
