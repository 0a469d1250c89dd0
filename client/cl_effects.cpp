// The client's effect table: svc_start_effect and svc_end_effect, the pool
// of drawable entities the effects animate, and the release of an effect.
// Each record keeps its received values in the same places the server keeps
// them; the working values sit in cl_effect_work under the same index.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_effects.h"
#include "client/client.h"
#include "core/common.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/model.h"
#include "screen/vid.h"

// Turns effect messages into live records and gives their drawable entities back when they end.
// CL_ParseEffect reads an index and a type, releases whatever held that index, and lets
// StartEffect read the payload, take pool entities and set the working values that the per-step
// code carries on from. A slot in cl.effects and the cl_effect_work entry of the same index form
// one effect, so they are cleared together. Pool entities are owned through the indexes in
// EffectWork::entities, and CL_ReleaseEffect must return them before it wipes those indexes.
// CL_ResetEffectTable empties the records and the pool in one go.
EffectWork cl_effect_work[MAX_EFFECTS];
// Nonzero marks a taken pool entity. cl_effect_entity_count is the number of such marks, so the
// two have to change together, as they do in the allocate, release and reset functions.
int32_t cl_effect_entity_used[MAX_EFFECT_ENTITIES];
int32_t cl_effect_entity_count;

namespace {

constexpr int DRAW_TRANSLUCENT = 128;

struct ModelDraw {
    const char* name;
    int32_t drawflags;
    int32_t abslight;
};

// The puff types and the one-model sprite types; null for any other type.
const ModelDraw* PuffModel(int32_t type) {
    // These are static because the function returns their addresses; ordinary locals would be gone
    // by the time StartEffect reads them.
    static const ModelDraw white{"models/whtsmk1.spr", 128, 0}, green{"models/grnsmk1.spr", 128, 0},
        grey{"models/grysmk1.spr", 128, 0}, red{"models/redsmk1.spr", 128, 0}, tele1{"models/telesmk1.spr", 128, 0},
        tele2{"models/telesmk2.spr", 128, 0}, ghost{"models/ghost.spr", 135, 0}, cloud{"models/rcloud.spr", 0, 0},
        flame{"models/flamestr.spr", 135, 1}, muzzle{"models/muzzle1.spr", 135, 0},
        wall1{"models/firewal1.spr", 0, 0}, wall2{"models/firewal2.spr", 128, 0};
    switch (type) {
    case 4: case 23: return &white;
    case 20: return &green;
    case 21: return &grey;
    case 22: return &red;
    case 26: return &tele1;
    case 27: return &tele2;
    case 35: return &ghost;
    case 37: return &cloud;
    case 42: return &flame;
    case 46: return &muzzle;
    case 59: return &wall1;
    case 60: return &wall2;
    default: return nullptr;
    }
}

// This list, PuffModel and the types with their own case in StartEffect together cover 1 to 62,
// the range CL_ParseEffect lets through. A new type needs a place in one of them, or FindModel is
// handed a null name.
const char* SpriteModel(int32_t type) {
    switch (type) {
    case 5: return "models/bspark.spr";
    case 6: return "models/spark.spr";
    case 7: return "models/fcircle.spr";
    case 8: return "models/xplod29.spr";
    case 9: return "models/sm_white.spr";
    case 11: return "models/yr_flsh.spr";
    case 15: return "models/sm_expld.spr";
    case 16: return "models/bg_expld.spr";
    case 17: return "models/fl_expld.spr";
    case 19: return "models/xpspblue.spr";
    case 24: return "models/rspark.spr";
    case 25: return "models/gspark.spr";
    case 28: return "models/icehit.spr";
    case 29: return "models/medhit.spr";
    case 30: return "models/mezzoref.spr";
    case 31: return "models/flrexpl2.spr";
    case 32: return "models/xbowexpl.spr";
    case 33: return "models/gen_expl.spr";
    case 34: return "models/mm_expld.spr";
    case 36: return "models/bonexpld.spr";
    case 45: return "models/xplsn_1.spr";
    case 47: return "models/axplsn_2.spr";
    case 48: return "models/firewal1.spr";
    case 49: return "models/firewal5.spr";
    case 50: return "models/firewal4.spr";
    case 51: return "models/Bluexp3.spr";
    case 52: return "models/axplsn_1.spr";
    case 53: return "models/axplsn_5.spr";
    case 54: return "models/fboom.spr";
    case 56: return "models/pow.spr";
    case 57: return "models/spark.spr";
    case 58: return "models/vorpshok.mdl";
    case 61: return "models/biggy.spr";
    default: return nullptr;
    }
}

// Values come off the message in sequence, so the calls in StartEffect must follow the order in
// which they were sent. A value stored through f must be read back through f later, and one stored
// through i through i.
void ReadCoords(EffectValue* v, int n) {
    for (int i = 0; i < n; i++) v[i].f = MSG_ReadCoord();
}
void ReadFloats(EffectValue* v, int n) {
    for (int i = 0; i < n; i++) v[i].f = MSG_ReadFloat();
}
void ValueVector(const EffectValue* v, Vec3 out) {
    for (int i = 0; i < 3; i++) out[i] = v[i].f;
}

Model* FindModel(const char* name) { return Mod_FindAndLoad(name, 1); }

// One pool entity at the effect's origin with the model, or null.
ClientEntity* TakeEntity(EffectWork* w, int place, const EffectValue* origin, const char* model) {
    const int32_t index = CL_AllocEffectEntity();
    // The index is stored even when it is -1. A place left at its zeroed value would name pool
    // entity 0, which may belong to another effect, and the release would then free that one.
    w->entities[place] = index;
    if (index < 0) return nullptr;
    ClientEntity* e = &cl_effect_entities[index];
    ValueVector(origin, e->origin);
    e->model = FindModel(model);
    return e;
}

// ---- Debris ------------------------------------------------------------------------------

const char* PickByX(const char* const* names, const double* bounds, int count, double x) {
    // The first bound above x decides. With kQuarters and x = 0.30, 0.25 is passed over and 0.5 is
    // the first bound above it, so names[1] is returned. An x beyond the last bound falls out of
    // the loop to the last name.
    for (int i = 0; i < count - 1; i++)
        if (x < bounds[i]) return names[i];
    return names[count - 1];
}

// Limits for PickByX, one fewer than the models they divide: kQuarters goes with lists of 4,
// kSevenths with lists of 7. A list that grows or shrinks needs both its table and the count at
// the call changed.
const double kQuarters[] = {0.25, 0.5, 0.75};
const double kThirds[] = {0.33, 0.66};
const double kSevenths[] = {0.14, 0.28, 0.42, 0.56, 0.70, 0.84};
const double kEighths[] = {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875};
const double kFifths[] = {0.2, 0.4, 0.6, 0.8};

const char* const kSplinters[] = {"models/splnter1.mdl", "models/splnter2.mdl", "models/splnter3.mdl",
                                  "models/splnter4.mdl"};
const char* const kMetal[] = {"models/metlchk1.mdl", "models/metlchk2.mdl", "models/metlchk3.mdl",
                              "models/metlchk4.mdl"};
const char* const kFlesh[] = {"models/flesh1.mdl", "models/flesh2.mdl", "models/flesh3.mdl"};
const char* const kClay[] = {"models/clshard1.mdl", "models/clshard2.mdl", "models/clshard3.mdl",
                             "models/clshard4.mdl"};
const char* const kLeaves[] = {"models/leafchk1.mdl", "models/leafchk2.mdl", "models/leafchk3.mdl"};
const char* const kHay[] = {"models/hay1.mdl", "models/hay2.mdl", "models/hay3.mdl"};
const char* const kStone[] = {"models/schunk1.mdl", "models/schunk2.mdl", "models/schunk3.mdl",
                              "models/schunk4.mdl"};
const char* const kCloth[] = {"models/clthchk1.mdl", "models/clthchk2.mdl", "models/clthchk3.mdl"};
// The mixed lists alternate between two materials, so one draw picks both the material and the
// piece. Here four of the seven entries are splinters and three are leaves.
const char* const kWoodLeaf[] = {"models/splnter1.mdl", "models/leafchk1.mdl", "models/splnter2.mdl",
                                 "models/leafchk2.mdl", "models/splnter3.mdl", "models/leafchk3.mdl",
                                 "models/splnter4.mdl"};
const char* const kWoodMetal[] = {"models/splnter1.mdl", "models/metlchk1.mdl", "models/splnter2.mdl",
                                  "models/metlchk2.mdl", "models/splnter3.mdl", "models/metlchk3.mdl",
                                  "models/splnter4.mdl", "models/metlchk4.mdl"};
const char* const kWoodStone[] = {"models/splnter1.mdl", "models/schunk1.mdl", "models/splnter2.mdl",
                                  "models/schunk2.mdl", "models/splnter3.mdl", "models/schunk3.mdl",
                                  "models/splnter4.mdl", "models/schunk4.mdl"};
const char* const kMetalStone[] = {"models/metlchk1.mdl", "models/schunk1.mdl", "models/metlchk2.mdl",
                                   "models/schunk2.mdl", "models/metlchk3.mdl", "models/schunk3.mdl",
                                   "models/metlchk4.mdl", "models/schunk4.mdl"};
const char* const kMetalCloth[] = {"models/metlchk1.mdl", "models/clthchk1.mdl", "models/metlchk2.mdl",
                                   "models/clthchk2.mdl", "models/metlchk3.mdl", "models/clthchk3.mdl",
                                   "models/metlchk4.mdl"};
const char* const kShards[] = {"models/shard1.mdl", "models/shard2.mdl", "models/shard3.mdl", "models/shard4.mdl",
                               "models/shard5.mdl"};
const char* const kSmallFlesh[] = {"models/sflesh1.mdl", "models/sflesh2.mdl", "models/sflesh3.mdl"};

// Sets the chunk's model, skin and flags by the material and the draw x.
void ChunkModel(ClientEntity* e, int32_t material, double x) {
    const char* name;
    switch (material) {
    case 2: name = PickByX(kSplinters, kQuarters, 4, x); break;
    case 3: name = PickByX(kMetal, kQuarters, 4, x); break;
    case 4: name = PickByX(kFlesh, kThirds, 3, x); break;
    case 6: name = PickByX(kClay, kQuarters, 4, x); break;
    case 7: name = PickByX(kLeaves, kThirds, 3, x); break;
    case 8: name = PickByX(kHay, kThirds, 3, x); break;
    case 9:
        name = PickByX(kStone, kQuarters, 4, x);
        e->skin = 1;
        break;
    case 10: name = PickByX(kCloth, kThirds, 3, x); break;
    case 11: name = PickByX(kWoodLeaf, kSevenths, 7, x); break;
    case 12: name = PickByX(kWoodMetal, kEighths, 8, x); break;
    case 13: name = PickByX(kWoodStone, kEighths, 8, x); break;
    case 14: name = PickByX(kMetalStone, kEighths, 8, x); break;
    case 15: name = PickByX(kMetalCloth, kSevenths, 7, x); break;
    case 16: case 17: case 19: case 20: {
        name = PickByX(kShards, kFifths, 5, x);
        static const int32_t skins[] = {3, 0, 0, 1, 2};  // materials 16..20
        // The table is indexed by material less 16, so material 20 reads skins[4] and gets skin 2.
        // The entry for 18 only keeps the later ones in place, as that material has its own case
        // below.
        e->skin = skins[material - 16];
        // Adding the flag works like setting it only because the entity was zeroed when it was
        // taken; on an entity that already had the bit, the addition would carry into the next
        // one.
        if (material == 16 || material == 19) e->drawflags += DRAW_TRANSLUCENT;
        break;
    }
    case 18:
        name = "models/shard.mdl";
        e->frame = rand() % 2;
        e->drawflags |= 135;
        e->abslight = 0;
        break;
    case 21: name = "models/sucwp2p.mdl"; break;
    case 22: name = "models/tempmetr.mdl"; break;
    case 23: name = PickByX(kSmallFlesh, kThirds, 3, x); break;
    case 24:
        name = PickByX(kClay, kQuarters, 4, x);
        e->skin = 1;
        break;
    // Materials without a case, such as 0, 1 and 5, use the same stone pieces as 9 but keep skin 0
    // from the zeroed entity.
    default: name = PickByX(kStone, kQuarters, 4, x); break;
    }
    e->model = FindModel(name);
}

// Works from values StartEffect has already read: the origin in v[0..2], the material in v[3], the
// base velocity in v[4..6] and the chunk count in v[7]. Chunks that get no entity are skipped, and
// the effect exists even if none got one; RunDebris then only counts its life down.
void StartDebris(EffectValue* v, EffectWork* w) {
    const int32_t received = v[7].i;
    w->life = 4.0f;
    // The size grows with the count as received, before the clamp below. A count of 8 gives 30 +
    // 100 * 8 / 40 = 50, and each chunk then adds 0 to 39 of its own.
    w->scale_base = (float)(30.0 + 100.0 * received / 40.0);
    // The arrays in EffectWork have room for EFFECT_MAX_PLACES chunks, and a byte can ask for far
    // more. A count of -1 from a message cut short passes through, and the loops over the chunks
    // then do not run.
    w->count = received < EFFECT_MAX_PLACES ? received : EFFECT_MAX_PLACES;
    const int32_t material = v[3].i;
    for (int j = 0; j < w->count; j++) {
        const int32_t index = CL_AllocEffectEntity();
        w->entities[j] = index;
        if (index < 0) continue;
        ClientEntity* e = &cl_effect_entities[index];
        ValueVector(v, e->origin);
        // The factor is 0.8, 0.9, 1.0 or 1.1 and is shared by the three axes, so it changes the
        // speed but not the direction. The scatter of -70 to 69 added per axis afterwards is what
        // spreads the chunks. A base of 100 on one axis ends between 10 and 179.
        const double speed = 0.8 + (rand() % 4) / 10.0;
        for (int i = 0; i < 3; i++) w->velocities[j][i] = (float)(v[4 + i].f * speed);
        for (int i = 0; i < 3; i++) w->velocities[j][i] += (float)(rand() % 140 - 70);
        for (int i = 0; i < 3; i++) e->angles[i] = (float)(rand() % 360);
        e->scale = (int32_t)(w->scale_base + rand() % 40);
        const double x = (rand() % 100) * 0.01;
        ChunkModel(e, material, x);
    }
    // There are only three spins for up to sixteen chunks; RunDebris gives chunk j the spin j % 3.
    // Each axis turns at -425 to 424 degrees a second.
    for (Vec3& spin : w->spin)
        for (int i = 0; i < 3; i++) spin[i] = (float)(rand() % 850 - 425);
}

// ---- Starting an effect ----------------------------------------------------------------------

// Reads the payload of the type into the record and sets it up; false when
// the effect could not have its entity and does not exist.
bool StartEffect(EffectSlot* slot, EffectWork* w) {
    EffectValue* v = slot->values;
    const int32_t type = slot->type;
    // Each case reads its whole payload before it tries to take an entity. Were a failed
    // allocation to return earlier, the unread bytes would be taken for the next message.
    switch (type) {
    case 1:
        ReadCoords(v, 12);
        v[12].i = MSG_ReadShort();
        v[13].i = MSG_ReadShort();
        v[14].f = MSG_ReadFloat();
        return true;
    case 2: {
        ReadCoords(v, 3);
        for (int i = 3; i < 6; i++) v[i].f = MSG_ReadAngle();
        ReadCoords(v + 6, 3);
        v[9].i = MSG_ReadShort();
        v[10].i = MSG_ReadByte();
        Vec3 angles;
        // The axes are worked out once here, since the angles do not change afterwards; RunSpray
        // uses them on each step to turn its box of velocities.
        ValueVector(v + 3, angles);
        Vec_AngleVectors(angles, w->forward, w->right, w->up);
        return true;
    }
    case 3:
        ReadCoords(v, 3);
        v[3].f = MSG_ReadFloat();
        return true;
    case 10: case 12: case 13: case 14: {
        ReadCoords(v, 3);
        const char* name = type == 10   ? "models/gryspt.spr"
                           : type == 12 ? "models/bluflash.spr"
                           : type == 13 ? "models/sm_blue.spr"
                                        : "models/redspt.spr";
        ClientEntity* e = TakeEntity(w, 0, v, name);
        if (!e) return false;
        e->drawflags = DRAW_TRANSLUCENT;
        return true;
    }
    case 18:
        ReadCoords(v, 3);
        return true;
    case 38: {
        ReadCoords(v, 3);
        w->frame_time = 0.05f;
        int32_t angle = 0;
        // The eight sprites leave in a flat ring, 45 degrees apart: k = 2 gets 90 degrees and
        // moves by about (0, 10, 0) for each 0.05 s. A sprite without an entity is left out, and
        // the effect still starts; if all eight are missing, RunBurst releases it on its first
        // step.
        for (int k = 0; k < 8; k++) {
            ClientEntity* e = TakeEntity(w, k, v, "models/telesmk2.spr");
            if (!e) continue;
            e->drawflags = DRAW_TRANSLUCENT;
            const double a = angle * M_PI / 180;
            w->velocities[k][0] = (float)(10 * cos(a));
            w->velocities[k][1] = (float)(10 * sin(a));
            w->velocities[k][2] = 0;
            angle += 45;
        }
        return true;
    }
    case 39: {
        ReadCoords(v, 3);
        ReadFloats(v + 3, 4);
        w->frame_time = 0.05f;
        ClientEntity* e = TakeEntity(w, 0, v, "models/teleport.mdl");
        // Unlike the other types with a single entity, this one returns true without it. The
        // record stays until RunTeleportFlash finds the place empty and releases it.
        if (e) {
            e->drawflags = 136;
            e->scale = 100;
            e->skin = COM_SaturateInt(v[6].f);
        }
        return true;
    }
    case 40: case 41: {
        ReadCoords(v, 3);
        ReadFloats(v + 3, 9);
        ClientEntity* e = TakeEntity(w, 0, v, type == 40 ? "models/boneshot.mdl" : "models/boneshrd.mdl");
        return e != nullptr;
    }
    case 43:
        ReadCoords(v, 6);
        v[6].i = MSG_ReadByte();
        ReadCoords(v + 7, 3);
        v[10].i = MSG_ReadByte();
        return true;
    case 44:
        ReadCoords(v, 3);
        v[3].i = MSG_ReadShort();
        v[4].f = MSG_ReadFloat();
        return true;
    case 55:
        ReadCoords(v, 3);
        v[3].i = MSG_ReadByte();
        ReadCoords(v + 4, 3);
        v[7].i = MSG_ReadByte();
        StartDebris(v, w);
        return true;
    default:
        break;
    }

    const ModelDraw* puff = PuffModel(type);
    if (puff || type == 62) {
        ReadCoords(v, 3);
        ReadFloats(v + 3, 5);
        ModelDraw wall{nullptr, 128, 1};
        if (type == 62) {
            // Values 2 and 3 both give the third model, so it comes up half the time and the other
            // two a quarter each.
            const int r = rand() & 3;
            wall.name = r == 0 ? "models/firewal1.spr" : r == 1 ? "models/firewal2.spr" : "models/firewal3.spr";
            // Points at a local that lives to the end of the enclosing block, which takes in the
            // last use of puff.
            puff = &wall;
        }
        ClientEntity* e = TakeEntity(w, 0, v, puff->name);
        if (!e) return false;
        e->drawflags = puff->drawflags;
        e->abslight = puff->abslight;
        // The start frame comes from the server; the puff steps up from it to
        // its last frame, so one below 0 would step for ever.
        if (type == 42 || type == 62) e->frame = std::max(0, COM_SaturateInt(v[7].f));
        return true;
    }

    ReadCoords(v, 3);
    // The name cannot be null here: the types without a sprite have returned above, and
    // CL_ParseEffect has refused numbers outside 1 to 62.
    ClientEntity* e = TakeEntity(w, 0, v, SpriteModel(type));
    if (!e) return false;
    switch (type) {
    case 11: e->drawflags = DRAW_TRANSLUCENT; break;
    case 53:
        e->drawflags = 7;
        e->abslight = 1;
        break;
    case 58:
        e->drawflags = 3;
        e->angles[2] = 90;
        // RunShockWave takes 10 off this scale on each step and ends the effect once it is 10 or
        // less, so the start value also sets how long the effect lasts.
        e->scale = 255;
        break;
    default: break;
    }
    return true;
}

// The places of an effect that may hold a pool entity.
int32_t EntityPlaces(int32_t type, const EffectWork* w) {
    // Must agree with what StartEffect fills in. A type listed with too few places would leak pool
    // entities, and one with too many would release entity 0 through a zeroed index, whoever owned
    // it. Particle types take no entity, so they have no places.
    switch (type) {
    case 0: return 0;  // a free record's zeroed indexes name nothing
    case 1: case 2: case 3: case 18: case 43: case 44: return 0;
    case 38: return 8;
    case 55: return w->count;
    default: return 1;
    }
}

}  // namespace

void CL_EffectsStartup() {}

void CL_ResetEffectTable() {
    memset(cl.effects, 0, sizeof cl.effects);
    memset(cl_effect_work, 0, sizeof cl_effect_work);
    memset(cl_effect_entity_used, 0, sizeof cl_effect_entity_used);
    cl_effect_entity_count = 0;
}

int32_t CL_AllocEffectEntity() {
    // The pool also refuses when the visible list is already full, as a new entity could not be
    // drawn then. Callers must handle -1 even while pool entities are free.
    if (cl_num_visible_entities >= MAX_VISIBLE_ENTITIES || cl_effect_entity_count >= MAX_EFFECT_ENTITIES) return -1;
    for (int32_t i = 0; i < MAX_EFFECT_ENTITIES; i++) {
        if (cl_effect_entity_used[i]) continue;
        cl_effect_entity_used[i] = 1;
        cl_effect_entity_count++;
        ClientEntity* e = &cl_effect_entities[i];
        // Wiping the entity clears the model, frame, skin, scale and flags of its last user.
        // StartEffect and ChunkModel rely on this and set only the fields that differ from zero.
        memset(e, 0, sizeof *e);
        e->colormap = vid.colour_map;
        return i;
    }
    return -1;
}

void CL_ReleaseEffectEntity(int32_t index) {
    // An index that is out of range or already free is ignored. Without the check on the mark, a
    // second release would lower the count again and let it drift from the number of marks.
    if (index < 0 || index >= MAX_EFFECT_ENTITIES || !cl_effect_entity_used[index]) return;
    cl_effect_entity_used[index] = 0;
    cl_effect_entity_count--;
}

void CL_AddToVisibleList(ClientEntity* ent) {
    // When the list is full the entity is just not drawn this time; it keeps its pool place and is
    // offered again on the next step.
    if (cl_num_visible_entities < MAX_VISIBLE_ENTITIES) cl_visible_entities[cl_num_visible_entities++] = ent;
}

void CL_ReleaseEffect(int32_t index) {
    EffectSlot* slot = &cl.effects[index];
    EffectWork* w = &cl_effect_work[index];
    // The number of places depends on the type and, for debris, on w->count, so it has to be found
    // before the two memsets below wipe them.
    const int32_t places = EntityPlaces(slot->type, w);
    for (int32_t k = 0; k < places; k++)
        if (w->entities[k] != -1) CL_ReleaseEffectEntity(w->entities[k]);
    memset(slot, 0, sizeof *slot);
    memset(w, 0, sizeof *w);
}

// The slot a message names; a message cut short reads its byte as -1.
static int32_t CL_ReadEffectIndex() {
    const int32_t index = MSG_ReadByte();
    if (index < 0 || index >= MAX_EFFECTS) Host_Error("CL_ParseServerMessage: Bad server message");
    return index;
}

void CL_ParseEffect() {
    const int32_t index = CL_ReadEffectIndex();
    EffectSlot* slot = &cl.effects[index];
    // A start for an index still in use replaces the old effect. Its entities must go back to the
    // pool first, because clearing the record loses the only indexes that lead to them.
    if (slot->type) CL_ReleaseEffect(index);
    memset(slot, 0, sizeof *slot);
    EffectWork* w = &cl_effect_work[index];
    memset(w, 0, sizeof *w);

    slot->type = MSG_ReadByte();
    if (slot->type < 1 || slot->type > 62) Sys_FatalError("CL_ParseEffect: bad type");
    // False comes only from types with a single place whose allocation failed, so no pool entity
    // is held and clearing the two records is enough. Type 0 then marks the index as free.
    if (!StartEffect(slot, w)) {
        memset(slot, 0, sizeof *slot);
        memset(w, 0, sizeof *w);
    }
}

// An end for an index that is already free does no harm to the pool: type 0 has no places, so only
// the zeroed records are cleared again.
void CL_ParseEndEffectMsg() { CL_ReleaseEffect(CL_ReadEffectIndex()); }
