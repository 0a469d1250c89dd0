// A client ready to read server messages: the engine fixture's heap and data
// folder, the command buffer, the model manager, a host colour map and a
// level state reset as a server info would leave it, with blank model records
// in the precache slots. Parse() hands a built message to the real parser.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_parse.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/zone.h"
#include "game/model.h"
#include "render/r_alias.h"
#include "screen/screen.h"
#include "tests/client/message_builder.h"
#include "tests/engine_fixture.h"

class ParseTest : public EngineTest {
protected:
    static constexpr int kModels = 8;
    Model models[kModels];
    std::vector<uint8_t> colour_map = std::vector<uint8_t>(64 * 256);
    std::vector<uint8_t> shade = std::vector<uint8_t>(64 * 256);

    void SetUp() override {
        EngineTest::SetUp();
        Cbuf_Init();
        Cmd_Init();
        Mod_Init();
        SZ_Alloc(&cls.message, CL_MESSAGE_SIZE);
        Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
        Host_LevelMark = Hunk_CurrentLowMark();
        for (size_t i = 0; i < colour_map.size(); i++) colour_map[i] = (uint8_t)(i * 7 + i / 256);
        vid.colour_map = colour_map.data();
        shade_colormap = shade.data();
        cl_prettylights.value = 1;  // its default, as registration would parse it
        CL_ResetLevelState();
    }
    void TearDown() override {
        Host_LevelMark = 0;
        EngineTest::TearDown();
    }

    // The level a server info would have set up: scoreboard slots and models
    // in precache slots 1..kModels-1 ("m1" ...; slot 1 is the world).
    BspLeaf world_leaf{};
    void StartLevel(int32_t maxclients = 1) {
        cl.maxclients = maxclients;
        cl.scores = static_cast<PlayerScore*>(Hunk_Alloc((int64_t)maxclients * (int64_t)sizeof(PlayerScore), "scores"));
        for (int i = 1; i < kModels; i++) {
            models[i] = Model{};
            snprintf(models[i].name, sizeof models[i].name, "m%d", i);
            cl.model_precache[i] = &models[i];
        }
        // The world is one open leaf, so static entities link into it.
        world_leaf = BspLeaf{};
        world_leaf.contents = CONTENTS_EMPTY;
        models[1].type = 0;
        models[1].nodes = reinterpret_cast<BspNode*>(&world_leaf);
        models[1].leafs = &world_leaf;
        cl.worldmodel = &models[1];
        cl_entities[0].model = &models[1];
    }

    void Parse(MessageBuilder& b) {
        b.Deliver();
        CL_ParseServerMessage();
    }
    std::string ParseError(MessageBuilder& b) {
        return HostErrorOf([&] { Parse(b); });
    }
};
