// Level start: tear-down of the old level, the program, the world model and
// its precaches, the entities spawned through the game logic, the settle
// frames, the baselines and the news to every connected client.
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_save.h"
#include "core/msg.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/sv_effects.h"
#include "game/world.h"
#include "net/net.h"
#include "screen/screen.h"

// Replaces the running level in a fixed order: names are checked and the old level is saved before
// its memory is reset, then the program, entity array and world model are set up so that the
// entity text can be spawned against them. Two physics frames follow, and the baselines record the
// result in SV_State.signon. Most of the work fills SV_State, while SV_Persistent carries client
// slots and flags across levels. A missing world model ends the start halfway, with the server
// inactive.
static constexpr float FREE_AT_ONCE = -999.0f;
static const char MAP_MODEL_FORMAT[] = "maps/%s.bsp";

// A null map name is refused, but a null start spot is accepted and later becomes an empty one.
bool SV_SpawnNamesFit(const char* name, const char* startspot) {
    // The model name is built from the map name, so it bounds the name too.
    char modelname[sizeof SV_State.modelname];
    // snprintf returns the length the full text would need even when it is cut, so comparing `n`
    // with the buffer size detects a path that is too long. An eight-letter map name needs 17
    // characters and the terminator.
    const int n = snprintf(modelname, sizeof modelname, MAP_MODEL_FORMAT, name ? name : "");
    if (!name || strlen(name) >= sizeof SV_State.name || n < 0 || (size_t)n >= sizeof modelname) {
        Con_Printf("Map name too long: %s\n", name ? name : "");
        return false;
    }
    if (startspot && strlen(startspot) >= sizeof SV_State.startspot) {
        Con_Printf("Start spot name too long: %s\n", startspot);
        return false;
    }
    return true;
}

// The game logic reads its texts only from the heap block; the server state
// lives outside it.
static const char* SV_HunkCopy(const char* text) {
    // The extra byte is the terminator, so even an empty text gets an allocation of its own.
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(Hunk_Alloc((int64_t)length + 1, "spawn"));
    memcpy(copy, text, length + 1);
    return copy;
}

static void SV_AddLoadingSteps(int steps) {
    loading_steps_done += steps;
    VID_RedrawLoadingProgress();
}

void SpawnServer(const char* name, const char* startspot) {
    // Checked before anything is touched: a name that does not fit leaves the current level
    // running.
    if (!SV_SpawnNamesFit(name, startspot)) return;

    if (!hostname.text || !hostname.text[0]) Cvar_Set("hostname", "UNNAMED");
    scr_center_time_left = 0;
    Con_DevPrintf("SpawnServer: %s\n", name);

    // Both the save and the reconnect notice depend on the old level's state, so they must come
    // before Host_ResetLevelMemory.
    if (SV_Persistent.changelevel_issued) Host_WriteLevelState(1);
    if (SV_State.active) SV_SendReconnect();

    // Cooperative play wins when both variables are set.
    if (coop.value != 0) Cvar_SetValue("deathmatch", 0);
    // The result is held to 0 to 4, so 7 becomes 4 and -1 becomes 0. It is then written back to
    // the variable, which keeps `skill` and SV_CurrentSkill in agreement.
    int32_t current_skill = COM_SaturateInt(skill.value + 0.1);
    if (current_skill < 0) current_skill = 0;
    if (current_skill > 4) current_skill = 4;
    SV_CurrentSkill = current_skill;
    Cvar_SetValue("skill", (float)current_skill);

    // Copies first: the names may point into the state the reset clears.
    char name_copy[sizeof SV_State.name];
    char spot_copy[sizeof SV_State.startspot] = "";
    snprintf(name_copy, sizeof name_copy, "%s", name);
    if (startspot) snprintf(spot_copy, sizeof spot_copy, "%s", startspot);

    Host_ResetLevelMemory();
    snprintf(SV_State.name, sizeof SV_State.name, "%s", name_copy);
    snprintf(SV_State.startspot, sizeof SV_State.startspot, "%s", spot_copy);

    loading_steps_total = 100;
    loading_steps_done = 0;
    loading_stage = 1;

    PR_LoadProgs();
    SV_AddLoadingSteps(10);
    SV_AddLoadingSteps(5);

    SV_ClearEffects();
    const int64_t frame_count = (int64_t)SV_Persistent.maxclients * CLIENT_FRAMES;
    // One block holds CLIENT_FRAMES records for every client slot, used or not. The count is
    // 64-bit so that the size product cannot overflow an int.
    SV_State.frames = static_cast<SentFrame*>(Hunk_Alloc(frame_count * (int64_t)sizeof(SentFrame), "states"));
    memset(SV_State.frames, 0, (size_t)frame_count * sizeof(SentFrame));

    SV_State.max_edicts = MAX_EDICTS;
    // Entities are pr_edict_size bytes apart, a size known only at run time, so slots must be
    // reached through EDICT_NUM and not by indexing an Edict array.
    SV_State.edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)MAX_EDICTS * pr_edict_size, "edicts"));

    sizebuf* buffers[] = {&SV_State.datagram, &SV_State.reliable_datagram, &SV_State.signon};
    uint8_t* areas[] = {SV_State.datagram_buffer, SV_State.reliable_datagram_buffer, SV_State.signon_buffer};
    for (int i = 0; i < 3; i++) *buffers[i] = sizebuf{0, 0, areas[i], MAX_DATAGRAM, 0};

    // The temporary slots are kept inside the array whatever the variable holds.
    const int32_t temps = ED_TempSlotCount();
    // Slot 0 is the world, then come the players, then the temporary slots. With 4 clients and 16
    // temporaries, players hold 1 to 4, temporaries 5 to 20, and num_edicts is 21.
    SV_State.num_edicts = SV_Persistent.maxclients + 1 + temps;
    for (int32_t i = 0; i < SV_Persistent.maxclients; i++) {
        // Client i owns entity i + 1 for the whole level, whether or not anyone is connected.
        // SV_CreateBaselines relies on this numbering.
        SV_Persistent.clients[i].player_entity = EDICT_NUM(i + 1);
        SV_Persistent.clients[i].send_all = 1;
    }
    for (int32_t i = 0; i < temps; i++) {
        Edict* e = EDICT_NUM(SV_Persistent.maxclients + 1 + i);
        ED_ClearEdict(e);
        e->free = 1;
        // The level clock starts at 1.0, so a free time of -999 looks a thousand seconds old.
        e->free_time = FREE_AT_ONCE;
    }

    SV_State.state = SERVER_LOADING;
    SV_State.paused = 0;
    SV_State.time = 1.0;

    // The name was checked to leave room for the model path.
    char path[sizeof SV_State.name + sizeof MAP_MODEL_FORMAT];
    snprintf(path, sizeof path, MAP_MODEL_FORMAT, SV_State.name);
    size_t path_length = strlen(path);
    // The earlier name check already guarantees the fit; this cap keeps the copy and its
    // terminator inside modelname regardless.
    if (path_length >= sizeof SV_State.modelname) path_length = sizeof SV_State.modelname - 1;
    memcpy(SV_State.modelname, path, path_length);
    SV_State.modelname[path_length] = 0;
    SV_State.worldmodel = Mod_FindAndLoad(SV_State.modelname, 0);
    // By now the old level is gone, so there is nothing to return to. The server is marked
    // inactive and the loading display is reset.
    if (!SV_State.worldmodel) {
        Con_Printf("Couldn't spawn server %s\n", SV_State.modelname);
        SV_State.active = 0;
        loading_steps_total = 0;
        loading_stage = 0;
        return;
    }

    SV_State.models[1] = SV_State.worldmodel;
    SV_ClearWorld();
    const char* modelname = SV_HunkCopy(SV_State.modelname);
    // Points at the terminator of the world model's name, which gives an empty string inside the
    // heap block without another allocation. Slot 0 thus means no sound or no model.
    SV_State.sound_precache[0] = modelname + strlen(modelname);
    SV_State.model_precache[0] = modelname + strlen(modelname);
    SV_State.model_precache[1] = modelname;
    // Submodel 0 is the world itself, already in slot 1, so submodel 1 goes to slot 2 and so on.
    // The second condition stops before the precache table runs out.
    for (int32_t i = 1; i < SV_State.worldmodel->numsubmodels && i + 1 < MAX_SERVER_MODELS; i++) {
        SV_State.model_precache[i + 1] = sv_localmodels[i];
        SV_State.models[i + 1] = Mod_FindAndLoad(sv_localmodels[i], 0);
    }

    Edict* world = EDICT_NUM(0);
    EntityFields* wv = ED_Vars(world);
    // Clears only the fields that follow the header, hence the subtraction of its size.
    memset(ED_Words(world), 0, (size_t)(pr_edict_size - (int32_t)sizeof(EdictHeader)));
    world->free = 0;
    wv->model_name = PR_EngineString(modelname);
    wv->model_index = 1;
    wv->solid = SOLID_BSP;
    wv->movetype = MOVETYPE_PUSH;

    // The globals must be set before ED_LoadFromFile, as the game logic it runs may read them
    // while spawning. Only one of the two mode globals is written.
    if (coop.value != 0) PR_GLOBAL(coop_mode) = coop.value;
    else PR_GLOBAL(deathmatch_mode) = deathmatch.value;
    PR_GLOBAL(random_class) = randomclass.value;
    PR_GLOBAL(map_name) = PR_EngineString(SV_HunkCopy(SV_State.name));
    PR_GLOBAL(start_spot) = PR_EngineString(SV_HunkCopy(SV_State.startspot));
    PR_GLOBAL(server_flags) = (float)SV_Persistent.serverflags;
    SV_AddLoadingSteps(5);

    // A world model without entity text is loaded as if the text were empty.
    ED_LoadFromFile(SV_State.worldmodel->entities ? SV_State.worldmodel->entities : "");

    SV_State.active = 1;
    SV_State.state = SERVER_ACTIVE;

    // Two steps of 0.1 seconds let entities move into place first, so the baselines below record
    // where they came to rest.
    Host_FrameTime = 0.1;
    SV_Physics();
    SV_Physics();

    SV_CreateBaselines();

    for (int32_t i = 0; i < SV_Persistent.maxclients; i++) {
        Host_CurrentClient = &SV_Persistent.clients[i];
        if (Host_CurrentClient->active) SV_SendServerInfo(Host_CurrentClient);
    }

    // Cleared only once the new level is up; the save near the top depends on this flag.
    SV_Persistent.changelevel_issued = 0;
    Con_DevPrintf("Server spawned.\n");
    loading_steps_total = 0;
    loading_stage = 0;
}

// Saturates to an integer first, since converting an out-of-range float directly is undefined,
// then keeps the low eight bits: 300 becomes 44 and -1 becomes 255.
static uint8_t SV_Byte(float value) { return (uint8_t)(COM_SaturateInt(value) & 0xff); }

void SV_CreateBaselines() {
    for (int32_t e = 0; e < SV_State.num_edicts; e++) {
        Edict* ent = EDICT_NUM(e);
        if (ent->free) continue;
        EntityFields* v = ED_Vars(ent);
        // The world and the player slots get a baseline even without a model; other entities with
        // no model are skipped.
        if (e > SV_Persistent.maxclients && v->model_index == 0) continue;

        EdictBaseline* b = &ent->baseline;
        memcpy(b->origin, v->origin, sizeof b->origin);
        memcpy(b->angles, v->angles, sizeof b->angles);
        b->frame = SV_Byte(v->frame);
        b->skin = SV_Byte(v->skin);
        b->drawflags = SV_Byte(v->draw_flags);
        // Scale is kept in hundredths, so 1.5 becomes 150, and light as a share of 255, so 1.0
        // becomes 255.
        b->scale = SV_Byte(v->scale * 100.0f);
        b->abslight = SV_Byte(v->abs_light * 255.0f);
        if (e > 0 && e <= SV_Persistent.maxclients) {
            // A player's colormap is its own entity number, and its model index is left at 0.
            // Other entities have their model looked up by name.
            b->colormap = (uint8_t)e;
            b->modelindex = 0;
        } else {
            b->colormap = 0;
            b->modelindex = (int16_t)SV_ModelIndex(PR_StringTextOrNull(v->model_name));
        }
        memset(b->client_sent, 99, sizeof b->client_sent);

        // The client reads these fields by position, so order and widths must match its parser.
        // The model index is a short where its neighbours are bytes, and the loop alternates one
        // coordinate with one angle per axis.
        sizebuf* msg = &SV_State.signon;
        MSG_WriteByte(msg, svc_spawnbaseline);
        MSG_WriteShort(msg, e);
        MSG_WriteShort(msg, b->modelindex);
        MSG_WriteByte(msg, b->frame);
        MSG_WriteByte(msg, b->colormap);
        MSG_WriteByte(msg, b->skin);
        MSG_WriteByte(msg, b->scale);
        MSG_WriteByte(msg, b->drawflags);
        MSG_WriteByte(msg, b->abslight);
        for (int i = 0; i < 3; i++) {
            MSG_WriteCoord(msg, b->origin[i]);
            MSG_WriteAngle(msg, b->angles[i]);
        }
    }
}
