// One-shot events of svc_temp_entity (sparks, explosions, splashes) and the
// beam streams: rows of model segments 30 units apart between two points,
// rebuilt into the temp entities every frame while the stream lives.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_effects.h"
#include "client/cl_parse.h"
#include "client/client.h"
#include "core/console.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/model.h"
#include "screen/vid.h"
#include "sound/sound.h"

// Turns temp-entity messages into particles, sounds and lights at once, or into a beam stream kept
// in cl_streams. CL_ParseTEnt fills a slot when a message arrives. CL_UpdateStreams then lays the
// live slots out again as model segments in cl_temp_entities, each also entered in the visible
// list. That list is only appended to here, so its count has to be reset elsewhere before the
// frame's update. CL_PrecacheTempSounds must have run before an event that plays a sound.
BeamStream cl_streams[MAX_BEAM_STREAMS];
int32_t cl_num_temp_entities;

namespace {

constexpr int DRAW_ABSOLUTE_LIGHT = 7;
constexpr int DRAW_TRANSLUCENT = 128;
constexpr float SEGMENT_LENGTH = 30;
// Seconds that types 24 and 28 stay drawn after their end time. It bounds the light formula in
// DrawStream, which falls from 128 to 80 over this span.
constexpr float FADE_TIME = 0.25f;

sfx_t* sfx_tink1;
sfx_t* sfx_ric1;
sfx_t* sfx_ric2;
sfx_t* sfx_ric3;
sfx_t* sfx_r_exp3;

void ReadPosition(Vec3 out) {
    for (int i = 0; i < 3; i++) out[i] = MSG_ReadCoord();
}

void StartSound(sfx_t* sfx, const Vec3 origin) { S_StartSound(-1, 0, sfx, origin, 1, 1); }

// Four hits in five give the tink. The rest pick a ricochet from 0..3, where 0 and 3 both fall to
// the default, so ric3 is twice as likely as ric1 or ric2.
void ImpactSound(const Vec3 origin) {
    if (rand() % 5) {
        StartSound(sfx_tink1, origin);
        return;
    }
    switch (rand() & 3) {
    case 1: StartSound(sfx_ric1, origin); break;
    case 2: StartSound(sfx_ric2, origin); break;
    default: StartSound(sfx_ric3, origin); break;
    }
}

// The models of a stream type: segment, second segment, two end caps.
void StreamModels(int32_t type, Model* models[4]) {
    static const char* const names[9][4] = {
        {"models/stltng2.mdl", nullptr, nullptr, nullptr},
        {"models/stchain.mdl", nullptr, nullptr, nullptr},
        {"models/stsunsf1.mdl", "models/stsunsf2.mdl", "models/stsunsf3.mdl", "models/stsunsf4.mdl"},
        {"models/stsunsf5.mdl", nullptr, "models/stsunsf3.mdl", "models/stsunsf4.mdl"},
        {"models/stlghtng.mdl", nullptr, nullptr, nullptr},
        {"models/stclrbm.mdl", nullptr, nullptr, nullptr},
        {"models/stice.mdl", nullptr, nullptr, nullptr},
        {"models/stmedgaz.mdl", nullptr, nullptr, nullptr},
        {"models/fambeam.mdl", nullptr, nullptr, nullptr},
    };
    for (int i = 0; i < 4; i++) {
        // Rows start at type 24, so the type must already be known to lie in 24..32. Type 26 reads
        // row 2, the one row with a second segment model.
        const char* name = names[type - 24][i];
        models[i] = name ? Mod_FindAndLoad(name, 1) : nullptr;
    }
}

void ParseStream(int32_t type) {
    const int32_t entity = MSG_ReadShort();
    const int32_t flags = MSG_ReadByte();
    // The byte counts steps of a twentieth of a second: 20 lasts one second, and 255, the longest,
    // 12.75.
    const float duration = MSG_ReadByte() * 0.05f;
    // Type 29 alone carries this extra byte. Reading it for another type would shift both
    // positions that follow.
    const int32_t skin = type == 29 ? MSG_ReadByte() : 0;
    Vec3 source, dest;
    ReadPosition(source);
    ReadPosition(dest);
    // The entity number indexes the client's entities only for a stream that follows one.
    if ((flags & STREAM_FOLLOW) && (entity < 0 || entity >= MAX_CLIENT_ENTITIES))
        Host_Error("CL_ParseTEnt: bad stream entity %d", entity);

    Model* models[4];
    StreamModels(type, models);
    // The low four bits tell apart up to 16 streams of one entity. A new message with the same
    // entity and tag takes over the old stream's slot.
    const int32_t tag = flags & 15;
    // The slot is sought after the whole message has been read, so a full list drops the stream
    // but leaves the reader at the next command.
    BeamStream* s = CL_FindStreamSlot(entity, tag);
    if (!s) {
        Con_Printf("stream list overflow\n");
        return;
    }
    s->type = type;
    s->tag = tag;
    s->flags = flags;
    s->entity = entity;
    s->skin = skin;
    for (int i = 0; i < 4; i++) s->models[i] = models[i];
    s->endtime = (float)(cl.time + duration);
    s->lasttime = 0;
    Vec_Copy(source, s->source);
    Vec_Copy(dest, s->dest);
    // Keeps the start point relative to the entity, so DrawStream can move it along each frame.
    // The far end stays where the message put it.
    if (flags & STREAM_FOLLOW) Vec_Subtract(source, cl_entities[entity].origin, s->offset);
}

// Whole degrees of atan2, turned into 0..359.
int32_t WholeDegrees(double y, double x) {
    // The cast cuts toward zero: -45.7 becomes -45 and then 315, while -0.5 becomes 0 and needs no
    // turn.
    int32_t d = (int32_t)(atan2(y, x) * 180 / M_PI);
    if (d < 0) d += 360;
    return d;
}

ClientEntity* NewSegment(const Vec3 org, Model* model, float pitch, float yaw, float roll) {
    ClientEntity* e = CL_NewTempEntity();
    if (!e) return nullptr;
    Vec_Copy(org, e->origin);
    e->model = model;
    e->angles[0] = pitch;
    e->angles[1] = yaw;
    e->angles[2] = roll;
    e->drawflags = DRAW_ABSOLUTE_LIGHT;
    e->abslight = 128;
    return e;
}

// The segments (and end caps) of one live stream; false when the temp
// entities or the visible list ran out, which ends the frame's update.
bool DrawStream(BeamStream* s) {
    const bool fading = s->endtime < cl.time;
    // Once the stream is fading the start is no longer recomputed, so the beam stays where it was
    // last drawn even if the entity moves on.
    if ((s->flags & STREAM_FOLLOW) && !fading) Vec_Add(cl_entities[s->entity].origin, s->offset, s->source);

    Vec3 dist;
    Vec_Subtract(s->dest, s->source, dist);
    float yaw, pitch;
    if (dist[0] == 0 && dist[1] == 0) {
        yaw = 0;
        pitch = dist[2] > 0 ? 90 : 270;
    } else {
        yaw = (float)WholeDegrees(dist[1], dist[0]);
        pitch = (float)WholeDegrees(dist[2], std::sqrt((double)dist[0] * dist[0] + (double)dist[1] * dist[1]));
    }

    Vec3 org;
    Vec_Copy(s->source, org);
    // From here dist is a unit direction and d the length still to cover.
    float d = Vec_Normalize(dist);
    const int32_t t10 = (int32_t)(cl.time * 10);
    const int32_t t40 = (int32_t)(cl.time * 40);
    if (s->type == 30) {
        // Slides the row forward 40 units a second in whole units 0..29. It wraps after one
        // segment length, so the row seems to flow without a jump.
        const float crawl = (float)(t40 % 30);
        for (int i = 0; i < 3; i++) org[i] += dist[i] * crawl;
    }

    // A started segment is drawn whole: a length of 100 gives segments at 0, 30, 60 and 90, while
    // exactly 60 gives two. A zero length gives none.
    while (d > 0) {
        ClientEntity* e = NewSegment(org, s->models[0], pitch, yaw, 0);
        if (!e) return false;
        switch (s->type) {
        case 24: case 28:
            if (fading) {
                e->drawflags = DRAW_ABSOLUTE_LIGHT | DRAW_TRANSLUCENT;
                // The time difference is negative here, so the light sinks: 0.125 seconds past the
                // end gives 128 - 24 = 104.
                e->abslight = (int32_t)(128 + 192 * (s->endtime - cl.time));
            } else {
                e->angles[2] = (float)(rand() % 360);
                e->frame = rand() % 6;
            }
            break;
        case 26: {
            e->angles[2] = (float)(t10 % 360);
            ClientEntity* glow = NewSegment(org, s->models[1], pitch, yaw, (float)((int32_t)(cl.time * 50) % 360));
            if (!glow) return false;
            glow->drawflags = DRAW_ABSOLUTE_LIGHT | DRAW_TRANSLUCENT;
            break;
        }
        case 27:
            e->angles[2] = (float)(t10 % 360);
            e->frame = t10 % 8;
            break;
        case 29: e->skin = s->skin; break;
        case 30:
            e->angles[2] = (float)(rand() % 360);
            e->frame = rand() % 5;
            break;
        case 31: e->frame = t40 % 36; break;
        case 32: e->angles[2] = (float)(rand() % 360); break;
        default: break;
        }
        for (int i = 0; i < 3; i++) org[i] += dist[i] * SEGMENT_LENGTH;
        d -= SEGMENT_LENGTH;
    }

    if (s->type == 26 || s->type == 27) {
        // Limits the particle line to about five a second, however high the frame rate.
        if (s->lasttime + 0.2 < cl.time) {
            s->lasttime = (float)cl.time;
            R_SpawnParticleLine(s->source, s->dest);
        }
        ClientEntity* inner = NewSegment(s->dest, s->models[2], 0, 0, 0);
        if (!inner) return false;
        // OR-ing 0..15 into 0x50 gives a scale of 80..95, drawn anew each frame so the cap
        // flickers. The outer cap below varies over 150..165.
        inner->scale = (rand() & 15) | 0x50;
        ClientEntity* outer = NewSegment(s->dest, s->models[3], 0, 0, 0);
        if (!outer) return false;
        outer->drawflags = DRAW_ABSOLUTE_LIGHT | DRAW_TRANSLUCENT;
        outer->scale = (rand() & 15) + 150;
    }
    return true;
}

}  // namespace

void CL_PrecacheTempSounds() {
    sfx_tink1 = S_PrecacheSound("weapons/tink1.wav");
    sfx_ric1 = S_PrecacheSound("weapons/ric1.wav");
    sfx_ric2 = S_PrecacheSound("weapons/ric2.wav");
    sfx_ric3 = S_PrecacheSound("weapons/ric3.wav");
    sfx_r_exp3 = S_PrecacheSound("weapons/r_exp3.wav");
}

// Zeroing makes models[0] null, which is the mark of a free slot for both the slot search and the
// frame update.
void CL_ClearStreams() { memset(cl_streams, 0, sizeof cl_streams); }

// The first pass looks for the same entity and tag through the whole list, so a repeated message
// renews its stream instead of adding a second one. The next takes an empty or expired slot, which
// may be one still fading. Null means that all slots are live.
BeamStream* CL_FindStreamSlot(int32_t entity, int32_t tag) {
    for (BeamStream& s : cl_streams)
        if (s.entity == entity && s.tag == tag) return &s;
    for (BeamStream& s : cl_streams)
        if (!s.models[0] || s.endtime < cl.time) return &s;
    return nullptr;
}

// Both limits are tested before either count moves, so a null return changes nothing. The entity
// comes back zeroed, and its storage is handed out again after the next CL_UpdateStreams.
ClientEntity* CL_NewTempEntity() {
    if (cl_num_visible_entities >= MAX_VISIBLE_ENTITIES || cl_num_temp_entities >= MAX_TEMP_ENTITIES) return nullptr;
    ClientEntity* e = &cl_temp_entities[cl_num_temp_entities++];
    memset(e, 0, sizeof *e);
    cl_visible_entities[cl_num_visible_entities++] = e;
    e->colormap = vid.colour_map;
    return e;
}

void CL_ParseTEnt() {
    const int32_t type = MSG_ReadByte();
    Vec3 pos;
    switch (type) {
    case 0: case 1: {
        ReadPosition(pos);
        R_SpawnParticleEffect(pos, Vec_Origin, 0, type == 0 ? 10 : 20);
        ImpactSound(pos);
        return;
    }
    case 2:
        ReadPosition(pos);
        R_SpawnParticleEffect(pos, Vec_Origin, 0, 20);
        return;
    case 3: {
        ReadPosition(pos);
        R_SpawnExplosionParticles(pos);
        // Key 0 ties the light to no entity. Shrinking by 300 a second from 350, it is still about
        // 200 when it dies after half a second.
        DynamicLight* dl = CL_GetDynamicLight(0);
        Vec_Copy(pos, dl->origin);
        dl->radius = 350;
        dl->die = (float)(cl.time + 0.5);
        dl->decay = 300;
        StartSound(sfx_r_exp3, pos);
        return;
    }
    case 5: case 6: case 9:
        // These types show nothing, but their short and six coordinates must still be consumed, or
        // the next command would be read from the middle of this one.
        MSG_ReadShort();
        ReadPosition(pos);
        ReadPosition(pos);
        return;
    case 7:
        ReadPosition(pos);
        R_SpawnParticleEffect(pos, Vec_Origin, 20, 30);
        return;
    case 8:
        ReadPosition(pos);
        R_SpawnParticleEffect(pos, Vec_Origin, 226, 20);
        return;
    case 10:
        ReadPosition(pos);
        R_SpawnLavaSplash(pos);
        return;
    case 11:
        ReadPosition(pos);
        R_SpawnTeleportSplash(pos);
        return;
    default:
        break;
    }
    // Also guards the model table, which is indexed by type - 24.
    if (type < 24 || type > 32) Sys_FatalError("CL_ParseTEnt: bad type");
    ParseStream(type);
}

void CL_UpdateStreams() {
    cl_num_temp_entities = 0;
    for (BeamStream& s : cl_streams) {
        if (!s.models[0]) continue;
        const bool fades = s.type == 24 || s.type == 28;
        // With an end time of 10, type 24 is drawn until 10.25 but type 26 only until 10.
        const bool live = s.endtime >= cl.time || (fades && s.endtime + FADE_TIME >= cl.time);
        if (!live) continue;
        // Out of entities: the remaining streams are skipped for this frame but keep their slots,
        // so they can appear in the next.
        if (!DrawStream(&s)) return;
    }
}
