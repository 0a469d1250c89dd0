// The toolkit's effect art against the effects: every effect type, debris
// material and beam stream starts and runs on the generated files, so each
// model the client names exists and loads.
#include <gtest/gtest.h>

#include "client/cl_effects.h"
#include "client/client.h"
#include "tests/client/test_cl_effects_fixture.h"
#include "tools/sample_fx_art.h"

namespace {

class EffectArtTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        for (const PakMember& m : SampleFxArt_Members()) ASSERT_TRUE(TestEngine_WriteData(m.name, m.data)) << m.name;
    }

    // A start message of the type with a plausible payload of its shape.
    static MessageBuilder StartMessage(int index, int type, int material = 0) {
        MessageBuilder b;
        b.Byte(index).Byte(type).Coords(0, 0, 0);
        switch (type) {
        case 1: b.Coords(64, 64, 64).Coords(64, 64, 128).Coords(1, 1, 0).Short(200).Short(10).Float(0.1f); break;
        case 2: b.Angle(0).Angle(45).Angle(0).Coords(1, 1, 1).Short(100).Byte(4); break;
        case 3: b.Float(30); break;
        case 4: case 20: case 21: case 22: case 23: case 26: case 27: case 35: case 37: case 42: case 46: case 59:
        case 60: case 62:
            b.Float(1).Float(0).Float(2).Float(0.05f).Float(0);
            break;
        case 39: b.Float(0).Float(0).Float(0).Float(1); break;
        case 40: case 41: b.Float(10).Float(0).Float(0).Float(0).Float(0).Float(0).Float(90).Float(0).Float(0); break;
        case 43: b.Coords(64, 64, 64).Byte(0x11).Coords(0, 0, -20).Byte(10); break;
        case 44: b.Short(100).Float(1e6f); break;
        case 55: b.Byte(material).Coords(0, 0, 200).Byte(16); break;
        default: break;
        }
        return b;
    }
};

TEST_F(EffectArtTest, EveryEffectTypeStartsAndRunsOnTheArt) {
    for (int type = 1; type <= 62; type++) {
        SCOPED_TRACE(type);
        MessageBuilder b = StartMessage(type, type);
        Read(b, CL_ParseEffect);
        EXPECT_EQ(type, cl.effects[type].type);
    }
    // The fire wall's three sprites and every debris model come by chance:
    // enough starts to draw them all.
    for (int n = 0; n < 24; n++) {
        MessageBuilder b = StartMessage(100, 62);
        Read(b, CL_ParseEffect);
    }
    for (int material = 0; material <= 25; material++) {
        SCOPED_TRACE(material);
        for (int n = 0; n < 24; n++) {
            MessageBuilder b = StartMessage(101, 55, material);
            Read(b, CL_ParseEffect);
        }
        Step();
    }
    for (int i = 0; i < 300; i++) Step();  // past the vortex's fourteen seconds
    // Everything that ends by itself has ended; the lasting kinds remain.
    for (int type = 1; type <= 62; type++) {
        SCOPED_TRACE(type);
        const bool lasting = type == 1 || type == 2 || type == 3 || type == 40 || type == 41 || type == 43 || type == 44;
        EXPECT_EQ(lasting ? type : 0, cl.effects[type].type);
    }
    EXPECT_EQ(2, cl_effect_entity_count);  // the two bones
}

TEST_F(EffectArtTest, EveryStreamTypeDrawsOnTheArt) {
    for (int type = 24; type <= 32; type++) {
        SCOPED_TRACE(type);
        MessageBuilder b;
        b.Byte(type).Short(type).Byte(0).Byte(40);
        if (type == 29) b.Byte(1);
        b.Coords(0, 0, 0).Coords(0, 100, 50);
        Read(b, CL_ParseTEnt);
    }
    cl_num_visible_entities = 0;
    CL_UpdateStreams();
    // Four segments a beam, the sun beams' glow and caps besides.
    EXPECT_EQ(9 * 4 + 4 + 2 + 2, cl_num_temp_entities);
    for (int i = 0; i < cl_num_temp_entities; i++) {
        const ClientEntity& e = cl_temp_entities[i];
        ASSERT_NE(nullptr, e.model);
        EXPECT_LT(e.frame, e.model->numframes) << e.model->name;
    }
}

}  // namespace
