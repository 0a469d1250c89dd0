// Server-to-client messages: arbitrary bytes are read by the client's parser
// as what a remote server sent during one level, message after message, each
// followed by the relink. The input is a series of messages, each behind a
// 2-byte little-endian length, each in a receive buffer of exactly its size.
// Host errors and the fatal errors the parser is allowed end a message; checks
// that every array the messages reach stays within its bounds, the reference
// frame stays sorted, and no read leaves the message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_parse.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/zone.h"
#include "game/model.h"
#include "net/net.h"
#include "render/r_alias.h"
#include "render/render.h"
#include "screen/screen.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"
#include "tools/box_compiler.h"
#include "tools/mdl_writer.h"
#include "tools/text_tables.h"

namespace {

constexpr int32_t kMemory = 24 << 20;
constexpr int kModels = 8;
constexpr size_t kMaxMessages = 16;

bool ready;
Model models[kModels];
// The world is one open leaf, so static entities link into it.
BspLeaf world_leaf;
sfx_t sounds[4];
uint8_t colour_map[64 * 256];
uint8_t shade[64 * 256];
std::vector<uint8_t> player_colours(256 + 7168 + 12 * 256, 255);
bsocket connection;
std::vector<uint8_t> current;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int NoMessages(bsocket*) { return 0; }

void Setup() {
    TestEngine_StartForFuzzing(kMemory, "fuzz-svc");
    Cbuf_Init();
    Cmd_Init();
    Host_RegisterVariables();
    Mod_Init();
    CL_Startup();
    // A level and the text tables, so a server info can load.
    TestEngine_WriteData("maps/fuzz.bsp", BoxCompiler_Compile(BoxCompiler_OneRoom()));
    TestEngine_WriteData("models/player.mdl", MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION)));
    TextTable_WriteStrings(TestEngine_DataPath().c_str(), {"one", "two"}, TEXT_LINE_CRLF);
    TextTable_WriteInfoList(TestEngine_DataPath().c_str(), {"goal"}, TEXT_LINE_CRLF);
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    Host_LevelMark = Hunk_CurrentLowMark();
    for (size_t i = 0; i < sizeof colour_map; i++) colour_map[i] = (uint8_t)i;
    vid.colour_map = colour_map;
    shade_colormap = shade;
    for (int i = 0; i < 256; i += 3) player_colours[256 + 3584 + i] = 0;
    R_PlayerColours = player_colours.data();
    R_PlayerColoursLength = (int32_t)player_colours.size();
    // A remote server that sends nothing while a level loads.
    cls.netcon = &connection;
    NET_MessageSource = NoMessages;
    ready = true;
}

// The level a server info leaves: scoreboard slots, models with trail and
// light flags, a few sounds.
void StartLevel() {
    CL_ResetLevelState();
    // Names from many inputs would fill the model table.
    if (mod_numknown > MAX_MOD_KNOWN / 2) {
        Cache_Flush_f();  // the cached models' owners go with the table
        for (Model& m : mod_known) m = Model{};
        mod_numknown = 0;
    }
    cl.maxclients = 4;
    cl.scores = static_cast<PlayerScore*>(Hunk_Alloc(4 * (int64_t)sizeof(PlayerScore), "scores"));
    for (int i = 1; i < kModels; i++) {
        models[i] = Model{};
        models[i].flags = (int32_t)(0x9u << (3 * i));
        models[i].synctype = i & 1;
        cl.model_precache[i] = &models[i];
    }
    for (int i = 1; i < 4; i++) cl.sound_precache[i] = &sounds[i];
    world_leaf = BspLeaf{};
    world_leaf.contents = CONTENTS_EMPTY;
    models[1].nodes = reinterpret_cast<BspNode*>(&world_leaf);
    models[1].leafs = &world_leaf;
    cl.worldmodel = &models[1];
    cl_entities[0].model = &models[1];
}

void CheckState() {
    Check(MSG_ReadCount >= 0 && MSG_ReadCount <= net_message.cursize);
    Check(cl.num_entities >= 0 && cl.num_entities <= MAX_CLIENT_ENTITIES);
    Check(cl.num_statics >= 0 && cl.num_statics <= MAX_STATIC_ENTITIES);
    Check(cl.cleared_count >= 0 && cl.cleared_count <= MAX_CLEARED_ENTITIES);
    Check(cl_num_visible_entities >= 0 && cl_num_visible_entities <= MAX_VISIBLE_ENTITIES);
    Check(cl.viewentity >= 0 && cl.viewentity < MAX_CLIENT_ENTITIES);
    Check(cl.stats[STAT_GUNMODEL] >= 0 && cl.stats[STAT_GUNMODEL] < MAX_PRECACHE);
    for (const EntityFrame& f : cl.ref_frames) Check(f.count >= 0 && f.count <= MAX_FRAME_SNAPSHOTS);
    const EntityFrame& reference = cl.ref_frames[0];
    for (int32_t i = 1; i < reference.count; i++) Check(reference.states[i - 1].number < reference.states[i].number);
    for (int32_t i = 0; i < reference.count; i++)
        Check(reference.states[i].modelindex >= 0 && reference.states[i].modelindex < MAX_PRECACHE);
    for (int32_t i = 0; i < cl.num_statics; i++)
        Check(cl_static_entities[i].baseline.modelindex >= 0 && cl_static_entities[i].baseline.modelindex < MAX_PRECACHE);
}

// One message through the parser and the relink; false when it was refused.
bool ReadOne(const uint8_t* data, size_t size) {
    current.assign(data, data + size);
    net_message = sizebuf{0, 0, current.empty() ? nullptr : current.data(), (int32_t)current.size(),
                          (int32_t)current.size()};
    try {
        CL_ParseServerMessage();
        CheckState();
        cl.time += 0.05;
        CL_LinkEntities();
        CL_FadeDynamicLights();
        return true;
    } catch (const HostAbort&) {
    } catch (const DeviceExit&) {
        TestEngine_ResetErrors();
    }
    CheckState();
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size > 1 << 16) return 0;
    StartLevel();
    cls.signon = 0;
    cls.state = CS_DISCONNECTED;
    size_t messages = 0;
    for (size_t at = 0; at + 2 <= size && messages < kMaxMessages; messages++) {
        const size_t length = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        if (take > NET_MAXMESSAGE) break;
        const bool read = ReadOne(data + at, take);
        at += take;
        // A server info replaced the level; a refused one leaves it half made.
        if (!read || !cl.scores) StartLevel();
    }
    SZ_Clear(&Cmd_Text);
    SZ_Clear(&cls.message);
    return 0;
}
