// The local player's entity and the view entity: the view named while signing
// on is the player, a later svc_setview moves the view to a camera, and the
// player's own sounds stay unattenuated and protected while it looks away.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/cl_parse.h"
#include "client/client.h"
#include "game/protocol.h"
#include "sound/sound.h"
#include "tests/client/message_builder.h"
#include "tests/client/parse_fixture.h"
#include "tests/client/sound_ring.h"
#include "tools/wav_writer.h"

namespace {

sfx_t tone;

struct CameraTest : ParseTest {
    void SetUp() override {
        ParseTest::SetUp();
        StartLevel(4);
        Cache_Flush_f();
        TestSound_StartRing();
        WavWriterSound w;
        w.samples.assign(4000, 1000);
        const std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
        tone = sfx_t{};
        snprintf(tone.name, sizeof tone.name, "tone.wav");
        S_LoadSoundImage(&tone, bytes.data(), (int32_t)bytes.size());
        cl.sound_precache[1] = &tone;
        // The listener at the origin facing +x; its right is -y.
        const float zero[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
        memcpy(listener_origin, zero, sizeof listener_origin);
        memcpy(listener_forward, forward, sizeof listener_forward);
        memcpy(listener_right, right, sizeof listener_right);
        memcpy(listener_up, up, sizeof listener_up);
    }

    void SetView(int entity) {
        MessageBuilder b;
        b.Byte(svc_setview).Short(entity);
        Parse(b);
    }
    // A sound of the entity on its channel 1 from 600 units ahead.
    void Sound(int entity) {
        MessageBuilder b;
        b.Byte(svc_sound).Byte(0).Short(entity * 8 + 1).Byte(1).Coords(600, 0, 0);
        Parse(b);
    }
    static const SoundChannel* ChannelOf(int entity) {
        for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++)
            if (snd_channels[i].sfx && snd_channels[i].entnum == entity) return &snd_channels[i];
        return nullptr;
    }

    // Signs on as player 3 (entity 3), then the game turns the view to a camera.
    void CameraView() {
        cls.signon = 0;
        SetView(3);
        cls.signon = SIGNONS;
        SetView(40);
    }
};

TEST_F(CameraTest, TheViewNamedWhileSigningOnIsThePlayerAndALaterOneACamera) {
    CameraView();
    EXPECT_EQ(40, cl.viewentity);
    EXPECT_EQ(3, cl.player_entity);
    // Back to the player: both agree again.
    SetView(3);
    EXPECT_EQ(3, cl.viewentity);
    EXPECT_EQ(3, cl.player_entity);
}

TEST_F(CameraTest, ThroughACameraThePlayersSoundsStayFullAndTheCamerasAreAttenuated) {
    CameraView();
    Sound(3);
    Sound(40);
    const SoundChannel* player = ChannelOf(3);
    const SoundChannel* camera = ChannelOf(40);
    ASSERT_NE(nullptr, player);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(255, player->leftvol);
    EXPECT_EQ(255, player->rightvol);
    EXPECT_LT(camera->leftvol, 255);
    EXPECT_LT(camera->rightvol, 255);
}

TEST_F(CameraTest, ThroughACameraOtherEntitiesDoNotTakeThePlayersChannels) {
    CameraView();
    Sound(3);
    // Every other dynamic channel busy with sounds ending later than the player's.
    for (int e = 0; e < SND_FIRST_STATIC - SND_AMBIENT_CHANNELS - 1; e++) Sound(50 + e);
    for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++)
        if (snd_channels[i].entnum != 3) snd_channels[i].end += 100000;
    Sound(40);
    EXPECT_NE(nullptr, ChannelOf(3)) << "a camera's sound took the player's channel";
    EXPECT_NE(nullptr, ChannelOf(40));
}

TEST_F(CameraTest, ALocalSoundPlaysOnThePlayerNotOnTheCamera) {
    CameraView();
    WavWriterSound w;
    w.samples.assign(100, 500);
    WriteData("sound/misc/menu1.wav", WavWriter_Bytes(&w));
    S_LocalSound("misc/menu1.wav");
    const SoundChannel* ch = ChannelOf(3);
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(-1, ch->entchannel);
    EXPECT_EQ(nullptr, ChannelOf(40));
}

}  // namespace
