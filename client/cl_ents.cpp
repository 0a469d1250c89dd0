// Entity updates against the reference frames, and the per-frame relink.
//
// The server sends each entity as a delta against the state the client last
// acknowledged. Frame [0] holds that reference, frame [1] records the updates
// of the message that opened the current sequence, and when the server starts
// a new sequence (it adopted the acknowledged frame) the two are merged into
// [2], which becomes the new reference. All three stay sorted by entity number
// and within their arrays: a server that would overrun them is refused.
#include <cmath>
#include <cstring>

#include "client/chase.h"
#include "client/cl_parse.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "game/model.h"
#include "game/protocol.h"
#include "game/server.h"
#include "platform/dev_sys.h"
#include "render/r_alias.h"
#include "render/r_part.h"
#include "render/render.h"
#include "screen/screen.h"

namespace {

// Bit 0 of an entity's baseline flags: in the reference frame or in this message.
constexpr uint8_t ENTITY_PRESENT = 0x1;

// With recording off, CL_ParseModel decodes into a scratch snapshot. With it on, updates are
// appended to the recorded frame. Without a reference, the next CL_ParseReference empties all
// three frames and starts recording.
enum RecordState : uint8_t { RECORD_OFF = 0, RECORD_ON = 1, RECORD_NO_REFERENCE = 2 };
constexpr int REFERENCE = 0, RECORDED = 1, MERGED = 2;
// A recorded frame is merged only if its acknowledged number lies in this range. With another
// number, a new sequence drops the recorded updates and leaves the reference as it was.
constexpr int FIRST_MERGED_ACK = 1, LAST_MERGED_ACK = 5;

// Measured per axis between the last two origins, not as a straight-line distance.
constexpr float TELEPORT_DISTANCE = 100;
constexpr int32_t RANDOM_SYNC = 1;

// Entity effect bits.
constexpr int32_t EF_BRIGHTFIELD = 0x20;
constexpr int32_t EF_MUZZLEFLASH = 0x2;
constexpr int32_t EF_BRIGHTLIGHT = 0x4;
constexpr int32_t EF_DIMLIGHT = 0x8;
constexpr int32_t EF_DARKLIGHT = 0x10;
constexpr int32_t EF_LIGHT = 0x40;
constexpr int32_t EF_NODRAW = 0x80;

// Model flag bit, trail kind, and the light that goes with it.
enum TrailLight : uint8_t { TRAIL_NO_LIGHT, TRAIL_BRIGHT, TRAIL_DARK, TRAIL_SOMETIMES };
struct TrailRule {
    uint8_t bit;
    uint8_t kind;
    TrailLight light;
};
// The order is a priority: EntityTrail stops at the first row whose bit is set. A model with bits
// 0 and 4 set gets kind 3, because the row for bit 4 comes before the row for bit 0.
constexpr TrailRule TRAILS[] = {
    {2, 2, TRAIL_NO_LIGHT},  {5, 4, TRAIL_NO_LIGHT},   {23, 17, TRAIL_NO_LIGHT}, {4, 3, TRAIL_NO_LIGHT},
    {6, 5, TRAIL_NO_LIGHT},  {0, 0, TRAIL_NO_LIGHT},   {8, 7, TRAIL_BRIGHT},     {22, 16, TRAIL_BRIGHT},
    {9, 8, TRAIL_NO_LIGHT},  {11, 9, TRAIL_DARK},      {13, 10, TRAIL_NO_LIGHT}, {1, 1, TRAIL_NO_LIGHT},
    {7, 6, TRAIL_NO_LIGHT},  {17, 11, TRAIL_NO_LIGHT}, {18, 12, TRAIL_NO_LIGHT}, {19, 13, TRAIL_SOMETIMES},
    {20, 14, TRAIL_NO_LIGHT}, {21, 15, TRAIL_NO_LIGHT},
};

// The reference entry of an entity, found by halving (the frame is sorted).
EntitySnapshot* FindReference(int32_t number) {
    // The result points into the frame itself, so a write through it changes the reference;
    // CL_ParseModel relies on this when it clears an entity. An empty frame gives high = -1 and
    // falls through to null.
    EntityFrame* frame = &cl.ref_frames[REFERENCE];
    int32_t low = 0, high = frame->count - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const int32_t n = frame->states[mid].number;
        if (n == number) return &frame->states[mid];
        if (n < number) low = mid + 1;
        else high = mid - 1;
    }
    return nullptr;
}

EntitySnapshot BaselineSnapshot(const ClientEntity* ent, int32_t number) {
    EntitySnapshot s = ent->baseline;
    // The baseline's flags say where the entity is known, not how it was sent.
    s.flags = 0;
    s.spare0 = 0;
    memset(s.spare1, 0, sizeof s.spare1);
    s.number = (int16_t)number;
    return s;
}

// The index comes from the server, hence the range check before it is used. The entry found may
// itself be null, and CL_ParseModel handles that case.
Model* PrecachedModel(int32_t index) {
    if (index < 0 || index >= MAX_PRECACHE) Host_Error("CL_ParseModel: bad modnum");
    return cl.model_precache[index];
}

// The old snapshots stay in the array but are out of reach, since readers stop at count.
void EmptyFrame(EntityFrame* frame) { frame->count = 0; }

// Folds the recorded updates into the reference: recorded entries win,
// cleared entities drop out, the rest of the reference stays.
void MergeRecorded() {
    // Walks the entity numbers upward with one cursor per list. With reference {1, 3, 5}, recorded
    // {3, 4} and cleared {5}, the result is 1 from the reference and 3 and 4 from the recorded
    // frame. All three lists must ascend without duplicates: a cursor left on a number already
    // passed would stay there, and the rest of its list would be ignored. Entries at or above
    // cl.num_entities are dropped.
    const EntityFrame* reference = &cl.ref_frames[REFERENCE];
    const EntityFrame* recorded = &cl.ref_frames[RECORDED];
    EntityFrame* merged = &cl.ref_frames[MERGED];
    merged->count = 0;
    int32_t cleared = 0, r0 = 0, r1 = 0;
    for (int32_t n = 0; n < cl.num_entities; n++) {
        const EntitySnapshot* take = nullptr;
        const bool in0 = r0 < reference->count && reference->states[r0].number == n;
        const bool in1 = r1 < recorded->count && recorded->states[r1].number == n;
        // Tested first, so a clear beats an update recorded for the same entity.
        if (cleared < cl.cleared_count && cl.cleared_entities[cleared] == n) cleared++;
        else if (in1) take = &recorded->states[r1];
        else if (in0) take = &reference->states[r0];
        if (take) {
            if (merged->count == MAX_FRAME_SNAPSHOTS)
                Host_Error("CL_ParseReference: the merged frame holds more than %i entities", MAX_FRAME_SNAPSHOTS);
            merged->states[merged->count++] = *take;
        }
        // Both cursors move past n even when its entry was replaced or cleared; otherwise they
        // would stop matching from here on.
        if (in0) r0++;
        if (in1) r1++;
    }
    // The result is built apart and copied back because recorded entries can add to the list, and
    // writing in place could overwrite reference entries not yet read.
    EntityFrame* target = &cl.ref_frames[REFERENCE];
    memcpy(target->states, merged->states, (size_t)merged->count * sizeof merged->states[0]);
    target->count = merged->count;
}

// CL_GetDynamicLight returns a zeroed slot, so decay stays 0 and the light keeps its radius until
// it dies. The key is the entity number: a second light for the same entity replaces the first
// instead of adding to it.
void AddLight(int32_t key, const Vec3 origin, float radius, float minlight, float lives, int32_t dark) {
    DynamicLight* dl = CL_GetDynamicLight(key);
    Vec_Copy(origin, dl->origin);
    dl->radius = radius;
    dl->minlight = minlight;
    dl->die = (float)(cl.time + lives);
    dl->dark = dark;
}

void EntityLights(int32_t number, ClientEntity* ent) {
    const int32_t effects = ent->effects;
    // Comes before the cl_prettylights test, so turning the lights off keeps this burst.
    if (effects & EF_BRIGHTFIELD) R_SpawnCubeBurst(ent);
    if (!cl_prettylights.value) return;
    if (effects & EF_MUZZLEFLASH) {
        // Puts the flash 16 units above the origin and 18 along the view direction, with a radius
        // from 200 to 231.
        Vec3 forward, right, up, at;
        Vec_AngleVectors(ent->angles, forward, right, up);
        Vec_Copy(ent->origin, at);
        at[2] += 16;
        Vec_MultiplyAdd(at, 18, forward, at);
        AddLight(number, at, (float)(200 + (DevSys_Rand() & 31)), 32, 0.1f, 0);
    }
    if (effects & EF_BRIGHTLIGHT) {
        Vec3 at;
        Vec_Copy(ent->origin, at);
        at[2] += 16;
        AddLight(number, at, (float)(400 + (DevSys_Rand() & 31)), 0, 0.001f, 0);
    }
    if (effects & EF_DIMLIGHT) AddLight(number, ent->origin, (float)(200 + (DevSys_Rand() & 31)), 0, 0.001f, 0);
    if (effects & EF_DARKLIGHT) AddLight(number, ent->origin, (float)(200 + (DevSys_Rand() & 31)), 0, 0.001f, 1);
    if (effects & EF_LIGHT) AddLight(number, ent->origin, 200, 0, 0.001f, 0);
}

// The model must not be null, which CL_LinkEntities checks before the call. A light made here
// takes over the slot EntityLights has just filled for the same entity.
void EntityTrail(int32_t number, ClientEntity* ent, const Vec3 old_origin) {
    const uint32_t flags = (uint32_t)ent->model->flags;
    for (const TrailRule& rule : TRAILS) {
        if (!(flags & (1u << rule.bit))) continue;
        // Goes on only when the low two random bits are both 0, one of their four values.
        // Otherwise it returns, so later rows are not tried either.
        if (rule.light == TRAIL_SOMETIMES && (DevSys_Rand() & 3)) return;
        Vec3 start;
        Vec_Copy(old_origin, start);
        R_SpawnTrail(start, ent->origin, rule.kind);
        if (!cl_prettylights.value) return;
        if (rule.light == TRAIL_BRIGHT) AddLight(number, ent->origin, (float)(120 - DevSys_Rand() % 20), 0, 0.01f, 0);
        // The negative radius is intended: CL_FadeDynamicLights has a branch that brings such a
        // radius up towards 0.
        if (rule.light == TRAIL_DARK) AddLight(number, ent->origin, (float)(-120 - DevSys_Rand() % 20), 0, 0.05f, 0);
        return;
    }
}

// Into [-180, 180] by one turn.
float AngleDelta(float d) {
    // Gives the shorter way round: from 10 to 350 the difference is 340, which becomes -20. A
    // single turn is enough for differences within 540 either way.
    if (d > 180) return d - 360;
    if (d < -180) return d + 360;
    return d;
}

}  // namespace

// ---- Fast entity updates ------------------------------------------------------------------

void CL_ParseModel(int32_t bits) {
    // The first entity update received at the last-but-one signon stage completes the signon.
    if (cls.signon == SIGNONS - 1) {
        cls.signon = SIGNONS;
        CL_SignonReply();
    }
    // The low seven flag bits come from the command byte and up to two more bytes follow. The
    // second test sees the bits the first extra byte added, so the reads must stay in this order,
    // ahead of the entity number.
    uint32_t flags = (uint32_t)bits & 0x7f;
    if (flags & EU_MOREBITS1) flags |= (uint32_t)(MSG_ReadByte() & 0xff) << 8;
    if (flags & EU_MOREBITS2) flags |= (uint32_t)(MSG_ReadByte() & 0xff) << 16;
    const int32_t number = (flags & EU_LONGENTITY) ? MSG_ReadShort() : MSG_ReadByte();
    ClientEntity* ent = CL_EntityNum(number);
    ent->baseline.flags |= ENTITY_PRESENT;

    EntitySnapshot from_baseline;
    EntitySnapshot* ref = FindReference(number);
    if (!ref) {
        from_baseline = BaselineSnapshot(ent, number);
        ref = &from_baseline;
    }
    // Lets the code below write through state whether or not it is recording; the scratch copy is
    // dropped on return.
    EntitySnapshot scratch;
    EntitySnapshot* state = &scratch;
    if (cl.record_state != RECORD_OFF) {
        EntityFrame* recorded = &cl.ref_frames[RECORDED];
        if (recorded->count == MAX_FRAME_SNAPSHOTS)
            Host_Error("CL_ParseModel: more than %i entity updates to record", MAX_FRAME_SNAPSHOTS);
        state = &recorded->states[recorded->count++];
    }
    // Zeroing the reference too makes fields that are not sent fall back to 0 instead of their old
    // values. The number is put back because the reference frame is searched and merged by it.
    if (flags & EU_CLEARENT) {
        memset(ent, 0, sizeof *ent);
        memset(ref, 0, sizeof *ref);
        ref->number = (int16_t)number;
    }
    *state = *ref;

    // True when the entity was not in the previous message, so its older sample is no fit start
    // for interpolation. The test must come before msgtime is overwritten.
    bool snap = ent->msgtime != cl.mtime[1];
    ent->msgtime = cl.mtime[0];

    const int32_t modnum = (flags & EU_MODEL) ? MSG_ReadShort() : ref->modelindex;
    Model* model = PrecachedModel(modnum);
    state->modelindex = (int16_t)modnum;
    if (model != ent->model) {
        ent->model = model;
        // A random syncbase from 0 to 1 keeps entities with the same model from running in step. A
        // lost model forces a snap instead, and the forcelink this sets makes CL_LinkEntities
        // remove the entity's fragments.
        if (model) ent->syncbase = model->synctype == RANDOM_SYNC ? DevSys_Rand() / 32767.0f : 0.0f;
        else snap = true;
    }

    // The fields below follow one pattern: a value that was sent goes to the entity and the
    // record, and one that was not comes from ref, which the record already copied. The reads
    // follow the order of the message, so moving one would misread the rest.
    if (flags & EU_FRAME) ent->frame = state->frame = (uint8_t)MSG_ReadByte();
    else ent->frame = ref->frame;

    int32_t shade = ref->colormap;
    if (flags & EU_COLORMAP) shade = state->colormap = (uint8_t)MSG_ReadByte();
    // Entities 1 to maxclients are the players and use the translation table of their score slot.
    // A nonzero shade replaces colormap below, while base_colormap keeps the unshaded table.
    if (number >= 1 && number <= cl.maxclients) {
        ent->base_colormap = ent->colormap = cl.scores[number - 1].translations;
    } else {
        ent->base_colormap = vid.colour_map;
    }
    if (shade) {
        ent->colorshade = shade;
        ent->colormap = shade_colormap;
    } else {
        ent->colorshade = 0;
        ent->colormap = ent->base_colormap;
    }

    if (flags & EU_SKIN) {
        ent->skin = state->skin = (uint8_t)MSG_ReadByte();
        ent->drawflags = state->drawflags = (uint8_t)MSG_ReadByte();
    } else {
        ent->skin = ref->skin;
        ent->drawflags = ref->drawflags;
    }
    if (flags & EU_EFFECTS) ent->effects = state->effects = (uint8_t)MSG_ReadByte();
    else ent->effects = ref->effects;

    // The newest sample moves to [1] before the loop fills [0]. CL_LinkEntities interpolates
    // between the two.
    memcpy(ent->msg_origins[1], ent->msg_origins[0], sizeof ent->msg_origins[1]);
    memcpy(ent->msg_angles[1], ent->msg_angles[0], sizeof ent->msg_angles[1]);
    for (int i = 0; i < 3; i++) {
        if (flags & EU_ORIGIN_BITS[i]) ent->msg_origins[0][i] = state->origin[i] = MSG_ReadCoord();
        else ent->msg_origins[0][i] = ref->origin[i];
        if (flags & EU_ANGLE_BITS[i]) ent->msg_angles[0][i] = state->angles[i] = MSG_ReadAngle();
        else ent->msg_angles[0][i] = ref->angles[i];
    }

    if (flags & EU_SCALE) {
        ent->scale = state->scale = (uint8_t)MSG_ReadByte();
        ent->abslight = state->abslight = (uint8_t)MSG_ReadByte();
    } else {
        ent->scale = ref->scale;
        ent->abslight = ref->abslight;
    }

    if (flags & EU_NOLERP) ent->forcelink = 1;
    // With both samples equal there is no distance to glide over, so the entity appears in place
    // rather than sliding from an outdated position.
    if (snap) {
        memcpy(ent->msg_origins[1], ent->msg_origins[0], sizeof ent->msg_origins[1]);
        memcpy(ent->origin, ent->msg_origins[0], sizeof ent->origin);
        memcpy(ent->msg_angles[1], ent->msg_angles[0], sizeof ent->msg_angles[1]);
        memcpy(ent->angles, ent->msg_angles[0], sizeof ent->angles);
        ent->forcelink = 1;
    }
}

// ---- The reference frames ------------------------------------------------------------------

void CL_ParseReference() {
    const uint8_t frame = (uint8_t)MSG_ReadByte();
    const uint8_t sequence = (uint8_t)MSG_ReadByte();
    cl.prev_ref_frame = cl.ref_frame;
    cl.prev_ref_sequence = cl.ref_sequence;
    cl.ref_frame = frame;
    cl.ref_sequence = sequence;

    // Nothing held so far can serve as a base, so the entities of this message are decoded against
    // their baselines.
    if (cl.record_state == RECORD_NO_REFERENCE) {
        for (EntityFrame& f : cl.ref_frames) EmptyFrame(&f);
        cl.record_state = RECORD_ON;
        cl.ack_frame = frame;
    } else if (sequence == cl.prev_ref_sequence) {
        // The sequence is still open and its first message is already recorded. Later ones update
        // the entities but not the frames, and ack_frame keeps naming the recorded message.
        cl.record_state = RECORD_OFF;
    } else {
        // The merge must run before the recorded frame is emptied and while ack_frame still holds
        // the old number.
        if (cl.ack_frame >= FIRST_MERGED_ACK && cl.ack_frame <= LAST_MERGED_ACK) MergeRecorded();
        EmptyFrame(&cl.ref_frames[RECORDED]);
        EmptyFrame(&cl.ref_frames[MERGED]);
        cl.record_state = RECORD_ON;
        cl.ack_frame = frame;
    }

    // Presence is rebuilt from the reference; updates later in the message set it again for their
    // own entities. The model is restored as well, since CL_LinkEntities nulls it on entities that
    // were absent.
    for (int32_t i = 1; i < cl.num_entities; i++) cl_entities[i].baseline.flags &= (uint8_t)~ENTITY_PRESENT;
    const EntityFrame* reference = &cl.ref_frames[REFERENCE];
    for (int32_t i = 0; i < reference->count; i++) {
        const EntitySnapshot& s = reference->states[i];
        ClientEntity* ent = CL_EntityNum(s.number);
        ent->model = PrecachedModel(s.modelindex);
        ent->baseline.flags |= ENTITY_PRESENT;
    }
}

void CL_ParseClearEdicts() {
    const int32_t count = MSG_ReadByte();
    if (count < 0 || count > MAX_CLEARED_ENTITIES)
        Host_Error("CL_ParseClearEdicts: %i entities is more than %i", count, MAX_CLEARED_ENTITIES);
    // Outside recording the numbers are still read, to keep the message in step, but the list that
    // MergeRecorded uses stays as it was. Presence is removed in both cases.
    const bool recording = cl.record_state != RECORD_OFF;
    if (recording) cl.cleared_count = (int16_t)count;
    for (int32_t i = 0; i < count; i++) {
        const int32_t number = MSG_ReadShort();
        if (recording) cl.cleared_entities[i] = (int16_t)number;
        CL_EntityNum(number)->baseline.flags &= (uint8_t)~ENTITY_PRESENT;
    }
}

// ---- Interpolation and the relink ------------------------------------------------------------

float CL_LerpFraction() {
    // Returns how far cl.time lies between the last two message times, from 0 to 1, and may
    // correct cl.time on the way. The values that equal 1 up front show the newest state without
    // interpolation.
    float f = (float)(cl.mtime[0] - cl.mtime[1]);
    if (f == 0 || cl_nolerp.value || cls.timedemo || SV_State.active) {
        cl.time = cl.mtime[0];
        return 1;
    }
    // A long gap is treated as its last 0.1 seconds. With messages at 9.5 and 10.0, mtime[1]
    // becomes 9.9, and a client time of 9.95 gives 0.5.
    if (f > 0.1f) {
        cl.mtime[1] = cl.mtime[0] - 0.1;
        f = 0.1f;
    }
    // Outside 0 to 1 the fraction is held at the end, but the clock is moved only when it is off
    // by more than 1%. Over a 0.1 second gap, running 0.0005 ahead is tolerated and 0.002 ahead
    // pulls cl.time back.
    const float frac = (float)(cl.time - cl.mtime[1]) / f;
    if (frac < 0) {
        if (frac < -0.01f) cl.time = cl.mtime[1];
        return 0;
    }
    if (frac > 1) {
        if (frac > 1.01f) cl.time = cl.mtime[0];
        return 1;
    }
    return frac;
}

void CL_LinkEntities() {
    const float frac = CL_LerpFraction();
    cl_num_visible_entities = 0;

    for (int i = 0; i < 3; i++)
        cl.velocity[i] = cl.mvelocity[1][i] + frac * (cl.mvelocity[0][i] - cl.mvelocity[1][i]);

    if (cls.demoplayback && !cl_intro_demo) {
        for (int i = 0; i < 3; i++) {
            float d = cl.mviewangles[0][i] - cl.mviewangles[1][i];
            if (d > 180) d -= 360;
            else if (d < -180) d += 360;
            cl.viewangles[i] = cl.mviewangles[1][i] + frac * d;
        }
    }

    for (int32_t number = 1; number < cl.num_entities; number++) {
        ClientEntity* ent = &cl_entities[number];
        if (!ent->model) {
            if (ent->forcelink) R_RemoveEntityFragments(ent);
            continue;
        }
        const bool current = ent->msgtime == cl.mtime[0];
        // Neither in the latest message nor known to be present, so the entity is dropped.
        // CL_ParseReference gives it a model again if the reference still holds it.
        if (!current && !(ent->baseline.flags & ENTITY_PRESENT)) {
            ent->model = nullptr;
            continue;
        }

        // Kept from before the move, because the trail runs from here to the new origin.
        Vec3 old_origin;
        Vec_Copy(ent->origin, old_origin);
        if (ent->forcelink || !current) {
            Vec_Copy(ent->msg_origins[0], ent->origin);
            Vec_Copy(ent->msg_angles[0], ent->angles);
        } else {
            // One axis beyond the limit sets f to 1 for the whole entity: a delta of (0, 120, 3)
            // jumps on all axes and turns at once. The check therefore has to finish before the
            // second loop uses f.
            float f = frac;
            Vec3 delta;
            for (int i = 0; i < 3; i++) {
                delta[i] = ent->msg_origins[0][i] - ent->msg_origins[1][i];
                if (delta[i] > TELEPORT_DISTANCE || delta[i] < -TELEPORT_DISTANCE) f = 1;
            }
            for (int i = 0; i < 3; i++) {
                ent->origin[i] = ent->msg_origins[1][i] + f * delta[i];
                const float d = AngleDelta(ent->msg_angles[0][i] - ent->msg_angles[1][i]);
                ent->angles[i] = ent->msg_angles[1][i] + f * d;
            }
        }

        EntityLights(number, ent);
        EntityTrail(number, ent, old_origin);
        ent->forcelink = 0;

        // Lights and trails are done by now, so the player's own entity and undrawn ones still
        // cast them.
        if (number == cl.viewentity && !chase_active.value) continue;
        if (ent->effects & EF_NODRAW) continue;
        // When the list is full, further entities are left out of drawing without an error, so the
        // highest numbers go first.
        if (cl_num_visible_entities < MAX_VISIBLE_ENTITIES) cl_visible_entities[cl_num_visible_entities++] = ent;
    }
}

// ---- Dynamic lights -------------------------------------------------------------------------

DynamicLight* CL_GetDynamicLight(int32_t key) {
    // Prefers the slot with the same key, then an expired one, and finally takes slot 0 even if it
    // is still lit, so the result is never null. Key 0 matches no slot. The slot comes back
    // zeroed, and the caller has to set die for the light to last.
    DynamicLight* found = nullptr;
    if (key) {
        for (DynamicLight& dl : cl_dynamic_lights)
            if (dl.key == key) {
                found = &dl;
                break;
            }
    }
    if (!found) {
        for (DynamicLight& dl : cl_dynamic_lights)
            if (dl.die < cl.time) {
                found = &dl;
                break;
            }
    }
    if (!found) found = &cl_dynamic_lights[0];
    memset(found, 0, sizeof *found);
    found->key = key;
    return found;
}

// Moves the radius towards 0 from either side and stops there, so it cannot change sign. With a
// decay of 300 over 0.05 seconds, 100 becomes 85 and -130 becomes -115.
void CL_FadeDynamicLights() {
    const float t = (float)(cl.time - cl.oldtime);
    for (DynamicLight& dl : cl_dynamic_lights) {
        if (dl.die < cl.time || !dl.radius) continue;
        if (dl.radius > 0) {
            dl.radius -= t * dl.decay;
            if (dl.radius < 0) dl.radius = 0;
        } else {
            dl.radius += t * dl.decay;
            if (dl.radius > 0) dl.radius = 0;
        }
    }
}

void CL_ListEntities_f() {
    for (int32_t i = 0; i < cl.num_entities; i++) {
        const ClientEntity* ent = &cl_entities[i];
        Con_Printf("%3i:", i);
        // Empty slots are printed too, so the listing keeps its numbering, and the model's name is
        // not read through null.
        if (!ent->model) {
            Con_Printf("EMPTY\n");
            continue;
        }
        Con_Printf("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", ent->model->name, ent->frame,
                   ent->origin[0], ent->origin[1], ent->origin[2], ent->angles[0], ent->angles[1], ent->angles[2]);
    }
}
