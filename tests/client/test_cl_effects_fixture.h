// The client of the parse tests with what the temporary entities and effects
// need around it: model files written into the data folder on demand, a
// particle pool of the test's own, a connected client at a running time,
// and steps of the effect update the way the host frame takes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_effects.h"
#include "client/client.h"
#include "core/msg.h"
#include "game/model.h"
#include "render/r_model.h"
#include "render/r_part.h"
#include "tests/client/message_builder.h"
#include "tests/client/parse_fixture.h"
#include "tools/mdl_writer.h"
#include "tools/spr_writer.h"

class EffectsTest : public ParseTest {
protected:
    static constexpr int kParticles = 4096;
    std::vector<Particle> pool = std::vector<Particle>(kParticles);

    void SetUp() override {
        ParseTest::SetUp();
        r_pixbytes = 1;
        StartLevel();
        cl.worldmodel->numnodes = 1;  // the one open leaf, found by a point
        r_particles = pool.data();
        r_num_particles = kParticles;
        R_ResetParticlePool();
        snow_active.value = 1;
        cls.state = CS_CONNECTED;
        cl.time = cl.oldtime = 10;
    }
    // The pool goes with the fixture: nothing may keep pointing into it.
    void TearDown() override {
        r_particles = r_free_particles = r_active_particles = nullptr;
        r_num_particles = 0;
        ParseTest::TearDown();
    }

    // A sprite of `frames` single pictures at models/<name>.
    static void WriteSprite(const std::string& name, int frames) {
        SprWriterSprite s;
        for (int f = 0; f < frames; f++) {
            SprWriterFrame frame;
            frame.pictures.push_back(SprWriter_Picture(4, 4));
            s.frames.push_back(frame);
        }
        ASSERT_TRUE(TestEngine_WriteData(name, SprWriter_Bytes(s)));
    }
    static void WriteModel(const std::string& name, int frames = 1) {
        ASSERT_TRUE(TestEngine_WriteData(name, MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION, frames))));
    }

    // Delivers the message and runs the reader on it; the reader must take
    // exactly the bytes that were built.
    template <typename Reader>
    void Read(MessageBuilder& b, Reader reader) {
        b.Deliver();
        reader();
        EXPECT_EQ(b.Size(), MSG_ReadCount);
        EXPECT_EQ(0, MSG_BadRead);
    }

    // One simulation step: the relink empties the visible list, then the effects run.
    void Step(double seconds = 0.05) {
        cl.oldtime = cl.time;
        cl.time += seconds;
        cl_num_visible_entities = 0;
        CL_RunEffects();
    }

    static int ActiveParticles() {
        int n = 0;
        for (Particle* p = r_active_particles; p; p = p->next) n++;
        return n;
    }
    static bool Visible(const ClientEntity* e) {
        for (int i = 0; i < cl_num_visible_entities; i++)
            if (cl_visible_entities[i] == e) return true;
        return false;
    }
    static ClientEntity* EffectEntity(int32_t effect, int place = 0) {
        const int32_t index = cl_effect_work[effect].entities[place];
        return index < 0 ? nullptr : &cl_effect_entities[index];
    }
    static void FillVisibleList() {
        static ClientEntity filler;
        for (int i = 0; i < MAX_VISIBLE_ENTITIES; i++) cl_visible_entities[i] = &filler;
        cl_num_visible_entities = MAX_VISIBLE_ENTITIES;
    }
};
