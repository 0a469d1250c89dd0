// Each spawned client's view of the level, written into its frame datagram:
// the entity updates, as changes against the frame the client last
// acknowledged, and the client data of its player (damage, forced angles,
// view values, and the inventory words, which go reliably).
//
// The server keeps seven frames per client: frame 0 is what the client is
// known to hold, frames 1..6 were built since. An acknowledgement of one of
// them within the current sequence makes it the reference and starts a new
// sequence. A frame records exactly what the client holds once it has read
// that frame: an entity that is not written (its update group is not due, or
// the datagram is full) is carried unchanged when the client holds it and is
// left out when it does not, so it is sent in a later frame. A removal that
// finds no room in the list leaves the entity in the frame as the client
// holds it, to be removed later.
//
// Entity words come from the game logic: entity references go through the
// checked conversion, and a bad string reference reads as an empty text.
#include "game/sv_ents.h"

#include <cstring>

#include "core/common.h"
#include "core/host.h"
#include "core/msg.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "game/sv_send.h"
#include "game/sv_user.h"
#include "game/world.h"

uint8_t sv_fatpvs[SV_FATPVS_SIZE];
int32_t sv_fatbytes;
int32_t sv_clientdata_calls;
int32_t sv_clientdata_refresh;

static_assert(MAX_CLIENT_SLOTS <= EDICT_BASELINE_CLIENTS, "every client slot has a new-entity counter");

// ---- The fat PVS ------------------------------------------------------------------------

// Visibility rows are (leaf count + 7) / 8 bytes; the fat row is longer, and
// the bytes past a visibility row hold nothing of it.
static int32_t sv_fat_or_bytes;

void SV_AddToFatPVS(const Vec3 point, BspNode* node) {
    for (;;) {
        if (node->contents < 0) {
            if (node->contents != CONTENTS_SOLID) {
                const uint8_t* pvs = Mod_LeafPVS(reinterpret_cast<BspLeaf*>(node), SV_State.worldmodel);
                for (int32_t i = 0; i < sv_fat_or_bytes; i++) sv_fatpvs[i] |= pvs[i];
            }
            return;
        }
        const BspPlane* plane = node->plane;
        const float d = Vec_DotProduct(point, plane->normal) - plane->dist;
        if (d > 8) {
            node = node->children[0];
        } else if (d < -8) {
            node = node->children[1];
        } else {
            SV_AddToFatPVS(point, node->children[0]);
            node = node->children[1];
        }
    }
}

uint8_t* SV_FatPVS(const Vec3 point) {
    int32_t leafs = SV_State.worldmodel->numleafs;
    if (leafs < 0) leafs = 0;
    if (leafs > MAX_MAP_LEAFS) leafs = MAX_MAP_LEAFS;
    sv_fatbytes = (leafs + 31) >> 3;
    sv_fat_or_bytes = (leafs + 7) >> 3;
    memset(sv_fatpvs, 0, (size_t)sv_fatbytes);
    SV_AddToFatPVS(point, SV_State.worldmodel->nodes);
    return sv_fatpvs;
}

// ---- Entity updates ------------------------------------------------------------------------

namespace {

constexpr uint8_t SNAPSHOT_NEW = 0x2;
// A counter below this means the client may not have the entity yet.
constexpr uint8_t ENTITY_KNOWN = 2;
constexpr uint8_t ACK_USED = 254;
constexpr int LAST_FRAME_SLOT = CLIENT_FRAMES - 1;
// Any of these flag bits makes the flags word unusable.
constexpr uint32_t FLAGS_INVALID = 0xFF000000u;
// The class digit replaces this character, counted back from the end.
constexpr size_t CLASS_DIGIT_BACK = 5;
constexpr float EFFECTS_HIDDEN = 128;
// Drift the client is not told of.
constexpr float ORIGIN_SLACK = 0.1f;

enum UpdateGroup { GROUP_PLAYER, GROUP_MONSTER, GROUP_MISSILE, GROUP_MISC, GROUP_COUNT };

uint8_t SV_Byte(float value) { return (uint8_t)(COM_SaturateInt(value) & 0xff); }

int SV_ClientIndex(const ClientSlot* client) { return (int)(client - SV_Persistent.clients); }

const char* SV_TextOrEmpty(int32_t value) {
    const char* text = PR_StringTextOrNull(value);
    return text ? text : "";
}

// Adopts the acknowledged frame as the reference when the client reports one
// of this sequence, and picks the slot the new frame goes to.
void SV_UpdateReference(ClientSlot* client, SentFrame* frames, int index) {
    const int ack = client->acknowledged_frame;
    const bool this_sequence = client->acknowledged_sequence == client->frame_sequence;
    bool restart = false;
    if (!this_sequence) {
        // An acknowledgement of an older sequence names frames since rebuilt.
    } else if (ack == 0 || ack == LAST_FRAME_SLOT || ack == 255) {
        restart = true;  // a new sequence on the old reference
    } else if (ack >= 1 && ack <= client->current_frame_slot) {
        frames[0] = frames[ack];
        // A new entity stays new until two adopted references held it.
        for (int32_t i = 0; i < frames[0].count; i++) {
            EntitySnapshot* s = &frames[0].entities[i];
            if (!(s->flags & SNAPSHOT_NEW)) continue;
            uint8_t* counter = &EDICT_NUM(s->number)->baseline.client_sent[index];
            if (*counter < ENTITY_KNOWN) {
                (*counter)++;
            } else if (*counter == ENTITY_KNOWN) {
                *counter = ENTITY_KNOWN + 1;
                s->flags &= (uint8_t)~SNAPSHOT_NEW;
            }
        }
        restart = true;
    }
    if (restart) {
        client->current_frame_slot = 1;
        client->frame_sequence = (uint8_t)(client->frame_sequence + 1);
    } else if (client->current_frame_slot < LAST_FRAME_SLOT) {
        client->current_frame_slot++;
    }
}

bool SV_GroupDue(const Cvar& period, int sequence) {
    const int32_t n = COM_SaturateInt(period.value);
    return n != 0 && sequence % n == 0;
}

UpdateGroup SV_GroupOf(const EntityFields* v) {
    const int32_t flags = COM_SaturateInt(v->flags);
    if (flags & FL_CLIENT) return GROUP_PLAYER;
    if (flags & FL_MONSTER) return GROUP_MONSTER;
    if (v->movetype == MOVETYPE_FLYMISSILE || v->movetype == MOVETYPE_BOUNCE || v->movetype == MOVETYPE_BOUNCEMISSILE)
        return GROUP_MISSILE;
    return GROUP_MISC;
}

bool SV_InFatPVS(const Edict* ent) {
    for (int32_t i = 0; i < ent->num_leafs; i++) {
        const int32_t leaf = ent->leafnums[i];
        if (leaf >= 0 && leaf < sv_fatbytes * 8 && (sv_fatpvs[leaf >> 3] & (1 << (leaf & 7)))) return true;
    }
    return false;
}

bool SV_Hidden(Edict* ent, Edict* player) {
    const EntityFields* v = ED_Vars(ent);
    if (v->effects == EFFECTS_HIDDEN) return true;
    if (ent == player) return false;
    return v->model_index == 0 || !*SV_TextOrEmpty(v->model_name) || !SV_InFatPVS(ent);
}

EntitySnapshot SV_BaselineSnapshot(const Edict* ent, int32_t number) {
    const EdictBaseline& b = ent->baseline;
    EntitySnapshot s{};
    s.number = (int16_t)number;
    memcpy(s.origin, b.origin, sizeof s.origin);
    memcpy(s.angles, b.angles, sizeof s.angles);
    s.modelindex = b.modelindex;
    s.frame = b.frame;
    s.colormap = b.colormap;
    s.skin = b.skin;
    s.effects = b.effects;
    s.scale = b.scale;
    s.drawflags = b.drawflags;
    s.abslight = b.abslight;
    return s;
}

// The model index the client is sent: for class models the name with the
// player's class digit, when the name is long enough to hold one.
int32_t SV_EntityModelIndex(const EntityFields* v, int32_t flags, const ClientSlot* client) {
    const int32_t index = COM_SaturateInt(v->model_index);
    const char* name = SV_TextOrEmpty(v->model_name);
    if (!(flags & FL_CLASS_MODEL) || !*name) return index;
    char classed[MODEL_NAME_SIZE];
    const size_t length = strlen(name);
    if (length < CLASS_DIGIT_BACK || length >= sizeof classed) return SV_ModelIndex(name);
    memcpy(classed, name, length + 1);
    classed[length - CLASS_DIGIT_BACK] = (char)(COM_SaturateInt(client->player_class) + '0');
    return SV_ModelIndex(classed);
}

// svc_clear_edicts with its count and a short per removed entity.
int32_t SV_RemovalListSize(int32_t removals) { return 2 + 2 * removals; }

int SV_FastUpdateSize(uint32_t bits) {
    int size = 1;
    if (bits & EU_MOREBITS1) size++;
    if (bits & EU_MOREBITS2) size++;
    size += (bits & EU_LONGENTITY) ? 2 : 1;
    if (bits & EU_MODEL) size += 2;
    if (bits & EU_FRAME) size++;
    if (bits & EU_COLORMAP) size++;
    if (bits & EU_SKIN) size += 2;
    if (bits & EU_EFFECTS) size++;
    for (int i = 0; i < 3; i++) {
        if (bits & EU_ORIGIN_BITS[i]) size += 2;
        if (bits & EU_ANGLE_BITS[i]) size++;
    }
    if (bits & EU_SCALE) size += 2;
    return size;
}

void SV_WriteFastUpdate(sizebuf* msg, uint32_t bits, const EntitySnapshot& s) {
    MSG_WriteByte(msg, (int32_t)((bits & 0xff) | EU_SIGNAL));
    if (bits & EU_MOREBITS1) MSG_WriteByte(msg, (int32_t)((bits >> 8) & 0xff));
    if (bits & EU_MOREBITS2) MSG_WriteByte(msg, (int32_t)((bits >> 16) & 0xff));
    if (bits & EU_LONGENTITY) MSG_WriteShort(msg, s.number);
    else MSG_WriteByte(msg, s.number);
    if (bits & EU_MODEL) MSG_WriteShort(msg, s.modelindex);
    if (bits & EU_FRAME) MSG_WriteByte(msg, s.frame);
    if (bits & EU_COLORMAP) MSG_WriteByte(msg, s.colormap);
    if (bits & EU_SKIN) {
        MSG_WriteByte(msg, s.skin);
        MSG_WriteByte(msg, s.drawflags);
    }
    if (bits & EU_EFFECTS) MSG_WriteByte(msg, s.effects);
    for (int i = 0; i < 3; i++) {
        if (bits & EU_ORIGIN_BITS[i]) MSG_WriteCoord(msg, s.origin[i]);
        if (bits & EU_ANGLE_BITS[i]) MSG_WriteAngle(msg, s.angles[i]);
    }
    if (bits & EU_SCALE) {
        MSG_WriteByte(msg, s.scale);
        MSG_WriteByte(msg, s.abslight);
    }
}

// The entity's state against the base: `out` takes the base with every field
// that the returned bits mark changed.
uint32_t SV_DeltaBits(Edict* ent, const ClientSlot* client, const EntitySnapshot& base, EntitySnapshot* out) {
    EntityFields* v = ED_Vars(ent);
    *out = base;
    uint32_t bits = 0;
    for (int i = 0; i < 3; i++) {
        const float miss = v->origin[i] - base.origin[i];
        if (miss < -ORIGIN_SLACK || miss > ORIGIN_SLACK) {
            bits |= EU_ORIGIN_BITS[i];
            out->origin[i] = v->origin[i];
        }
        if (v->angles[i] != base.angles[i]) {
            bits |= EU_ANGLE_BITS[i];
            out->angles[i] = v->angles[i];
        }
    }
    if (v->movetype == MOVETYPE_STEP) bits |= EU_NOLERP;
    out->colormap = SV_Byte(v->colormap);
    if (out->colormap != base.colormap) bits |= EU_COLORMAP;
    out->skin = SV_Byte(v->skin);
    out->drawflags = SV_Byte(v->draw_flags);
    if (out->skin != base.skin || out->drawflags != base.drawflags) bits |= EU_SKIN;
    out->frame = SV_Byte(v->frame);
    if (out->frame != base.frame) bits |= EU_FRAME;
    out->effects = SV_Byte(v->effects);
    if (out->effects != base.effects) bits |= EU_EFFECTS;

    const int32_t flags = COM_SaturateInt(v->flags);
    if ((uint32_t)flags & FLAGS_INVALID)
        Host_Error("Invalid flags setting for class %s", SV_TextOrEmpty(v->class_name));

    out->modelindex = (int16_t)SV_EntityModelIndex(v, flags, client);
    if (out->modelindex != base.modelindex) bits |= EU_MODEL;
    out->scale = SV_Byte(v->scale * 100.0f);
    out->abslight = SV_Byte(v->abs_light * 255.0f);
    if (out->scale != base.scale || out->abslight != base.abslight) bits |= EU_SCALE;
    return bits;
}

// The view point: the camera entity's origin, or the player's eye.
void SV_ViewPoint(Edict* player, Vec3 out) {
    EntityFields* v = ED_Vars(player);
    const int32_t camera = ED_Words(player)[ED_FIELD_WORD(inventory_words140) + 22].i;
    if (camera) {
        Vec_Copy(ED_Vars(PROG_TO_EDICT(camera))->origin, out);
        return;
    }
    Vec_Add(v->origin, v->view_offset, out);
}

}  // namespace

void SV_WriteEntityUpdates(ClientSlot* client, Edict* player, sizebuf* msg) {
    const int index = SV_ClientIndex(client);
    SentFrame* frames = &SV_State.frames[index * CLIENT_FRAMES];
    SV_UpdateReference(client, frames, index);

    const int sequence = client->frame_sequence;
    bool due[GROUP_COUNT];
    due[GROUP_PLAYER] = SV_GroupDue(sv_update_player, sequence);
    due[GROUP_MONSTER] = SV_GroupDue(sv_update_monsters, sequence);
    due[GROUP_MISSILE] = SV_GroupDue(sv_update_missiles, sequence);
    due[GROUP_MISC] = SV_GroupDue(sv_update_misc, sequence);

    SentFrame* reference = &frames[0];
    SentFrame* current = &frames[client->current_frame_slot];
    current->count = 0;
    client->acknowledged_frame = ACK_USED;

    MSG_WriteByte(msg, svc_reference);
    MSG_WriteByte(msg, client->current_frame_slot);
    MSG_WriteByte(msg, client->frame_sequence);

    Vec3 view;
    SV_ViewPoint(player, view);
    SV_FatPVS(view);

    int16_t removed[MAX_SENT_ENTITIES];
    int removed_count = 0;
    int32_t cursor = 0;
    // Once an update does not fit, the rest wait for a later frame.
    bool full = false;
    for (int32_t e = 1; e < SV_State.num_edicts; e++) {
        Edict* ent = EDICT_NUM(e);
        const bool hidden = SV_Hidden(ent, player);
        bool skip = !hidden && !due[SV_GroupOf(ED_Vars(ent))];

        while (cursor < reference->count && reference->entities[cursor].number < e) cursor++;
        const bool known = cursor < reference->count && reference->entities[cursor].number == e;
        EntitySnapshot base;
        if (known) {
            if (hidden) {
                // A frame without room for one more removal lets the client
                // keep the entity until a later frame lists it.
                if (msg->cursize + SV_RemovalListSize(removed_count + 1) <= msg->maxsize) {
                    removed[removed_count++] = (int16_t)e;
                    continue;
                }
                current->entities[current->count++] = reference->entities[cursor];
                if (current->count == MAX_SENT_ENTITIES) break;
                continue;
            }
            base = reference->entities[cursor];
        } else {
            if (hidden || skip) continue;
            base = SV_BaselineSnapshot(ent, e);
        }

        const bool is_new = ent->baseline.client_sent[index] < ENTITY_KNOWN;
        if (is_new) {
            base = EntitySnapshot{};
            base.number = (int16_t)e;
        }

        EntitySnapshot built;
        uint32_t bits = 0;
        if (!skip) {
            bits = SV_DeltaBits(ent, client, base, &built);
            if (is_new) {
                bits |= EU_CLEARENT;
                built.flags |= SNAPSHOT_NEW;
            }
            if (!bits && known) skip = true;  // the client holds it as it is
        }
        if (!skip) {
            if (e >= 256) bits |= EU_LONGENTITY;
            if (bits >= 0x10000) bits |= EU_MOREBITS2;
            if (bits >= 0x100) bits |= EU_MOREBITS1;
            // Room is kept for the removal list, as long as every reference
            // entity not yet passed might still join it.
            const int32_t list = SV_RemovalListSize(removed_count + (reference->count - cursor));
            if (!full && msg->cursize + SV_FastUpdateSize(bits) + list > msg->maxsize) full = true;
            if (full) {
                if (!known) continue;
                skip = true;
            }
        }
        if (skip) {
            current->entities[current->count++] = base;
        } else {
            SV_WriteFastUpdate(msg, bits, built);
            current->entities[current->count++] = built;
        }
        if (current->count == MAX_SENT_ENTITIES) break;
    }

    MSG_WriteByte(msg, svc_clear_edicts);
    MSG_WriteByte(msg, removed_count);
    for (int i = 0; i < removed_count; i++) MSG_WriteShort(msg, removed[i]);
}

// ---- Client data ------------------------------------------------------------------------

namespace {

constexpr int32_t CD_ALL_DATA = 0x71FF;

constexpr int CLIENTDATA_REFRESH_CALLS = 3;
// Forced in turn, one every CLIENTDATA_REFRESH_CALLS calls over all clients,
// so a lost datagram never leaves a field stale for long.
constexpr int32_t CLIENTDATA_REFRESH[] = {0x1, 0x2, 0x100, 0x20, 0x40, 0x80, 0x4, 0x8, 0x10, 0x1000, 0x2000, 0x4000};
constexpr int CLIENTDATA_REFRESH_COUNT = (int)(sizeof CLIENTDATA_REFRESH / sizeof CLIENTDATA_REFRESH[0]);

constexpr int WORD_STAT4 = 116;
constexpr int WORD_CAMERA = 162;

// The data bits and the entity word each one carries.
struct DataField {
    int32_t bit;
    int16_t word;
};
constexpr DataField CLIENTDATA_FIELDS[] = {
    {CD_VIEWHEIGHT, ED_FIELD_WORD(view_offset) + 2},
    {CD_IDEALPITCH, ED_FIELD_WORD(ideal_pitch)},
    {CD_PUNCH1, ED_FIELD_WORD(punch_angle)},
    {CD_PUNCH1 << 1, ED_FIELD_WORD(punch_angle) + 1},
    {CD_PUNCH1 << 2, ED_FIELD_WORD(punch_angle) + 2},
    {CD_VELOCITY1, ED_FIELD_WORD(velocity)},
    {CD_VELOCITY1 << 1, ED_FIELD_WORD(velocity) + 1},
    {CD_VELOCITY1 << 2, ED_FIELD_WORD(velocity) + 2},
    {CD_IDEALROLL, ED_FIELD_WORD(client_word104)},
    {CD_GUNFRAME, ED_FIELD_WORD(weapon_frame)},
    {CD_STAT4, WORD_STAT4},
};
static_assert(ED_FIELD_WORD(client_word104) == 104 && ED_FIELD_WORD(weapon_model) == 55 &&
                  ED_FIELD_WORD(client_word116) == WORD_STAT4 && ED_FIELD_WORD(damage_inflictor) == 128 &&
                  ED_FIELD_WORD(inventory_words140) + 22 == WORD_CAMERA,
              "client data words");

enum InventoryWidth : uint8_t { INV_BYTE, INV_SHORT, INV_LONG, INV_FLOAT, INV_STRING, INV_REFERENCE, INV_OBJECTIVE };

// One inventory bit: the entity word it carries (for objectives, which half
// of the objective mask) and how it goes on the wire.
struct InventoryField {
    int16_t word;
    InventoryWidth width;
};
constexpr InventoryField INVENTORY1[32] = {
    {57, INV_SHORT}, {67, INV_BYTE},  {68, INV_BYTE},  {69, INV_BYTE},  {71, INV_BYTE},
    {70, INV_BYTE},  {54, INV_BYTE},  {60, INV_BYTE},  {61, INV_BYTE},  {72, INV_LONG},
    {147, INV_BYTE}, {148, INV_BYTE}, {149, INV_BYTE}, {150, INV_BYTE}, {151, INV_BYTE},
    {152, INV_BYTE}, {153, INV_BYTE}, {154, INV_BYTE}, {155, INV_BYTE}, {156, INV_BYTE},
    {157, INV_BYTE}, {158, INV_BYTE}, {159, INV_BYTE}, {160, INV_BYTE}, {161, INV_BYTE},
    {143, INV_FLOAT}, {144, INV_FLOAT}, {8, INV_BYTE}, {WORD_CAMERA, INV_REFERENCE}, {145, INV_FLOAT},
    {146, INV_BYTE}, {140, INV_FLOAT},
};
constexpr int INVENTORY2_COUNT = 24;
constexpr InventoryField INVENTORY2[INVENTORY2_COUNT] = {
    {141, INV_FLOAT}, {63, INV_BYTE},   {64, INV_BYTE},   {65, INV_BYTE},   {66, INV_BYTE},   {73, INV_BYTE},
    {74, INV_BYTE},   {75, INV_BYTE},   {76, INV_BYTE},   {77, INV_FLOAT},  {78, INV_FLOAT},  {79, INV_STRING},
    {80, INV_STRING}, {81, INV_STRING}, {82, INV_STRING}, {83, INV_STRING}, {84, INV_STRING}, {85, INV_STRING},
    {86, INV_STRING}, {58, INV_SHORT},  {62, INV_BYTE},   {108, INV_FLOAT}, {0, INV_OBJECTIVE}, {1, INV_OBJECTIVE},
};

float SV_PreviousFloat(const ClientSlot* client, int word) {
    float f;
    memcpy(&f, &client->previous_player_fields[word], sizeof f);
    return f;
}

bool SV_InventoryChanged(const ClientSlot* client, const ProgsEval* words, const InventoryField& field) {
    switch (field.width) {
    case INV_OBJECTIVE:
        return SV_ObjectiveMask[field.word] != client->objective_mask_sent[field.word];
    case INV_STRING:
    case INV_REFERENCE:
        return words[field.word].i != client->previous_player_fields[field.word];
    default:
        return words[field.word].f != SV_PreviousFloat(client, field.word);
    }
}

uint32_t SV_InventoryMask(const ClientSlot* client, const ProgsEval* words, const InventoryField* table, int count) {
    uint32_t mask = 0;
    for (int bit = 0; bit < count; bit++)
        if (SV_InventoryChanged(client, words, table[bit])) mask |= 1u << bit;
    return mask;
}

void SV_WriteInventoryField(sizebuf* msg, ClientSlot* client, const ProgsEval* words, const InventoryField& field) {
    const ProgsEval w = words[field.word];
    switch (field.width) {
    case INV_BYTE: MSG_WriteByte(msg, COM_SaturateInt(w.f)); break;
    case INV_SHORT: MSG_WriteShort(msg, COM_SaturateInt(w.f)); break;
    case INV_LONG: MSG_WriteLong(msg, COM_SaturateInt(w.f)); break;
    case INV_FLOAT: MSG_WriteFloat(msg, w.f); break;
    case INV_STRING: MSG_WriteString(msg, SV_TextOrEmpty(w.i)); break;
    // The client only asks whether it is zero.
    case INV_REFERENCE: MSG_WriteByte(msg, w.i & 0xff); break;
    case INV_OBJECTIVE:
        MSG_WriteLong(msg, (int32_t)SV_ObjectiveMask[field.word]);
        client->objective_mask_sent[field.word] = SV_ObjectiveMask[field.word];
        break;
    }
}

void SV_WriteInventory(ClientSlot* inv, const ProgsEval* words) {
    uint32_t masks[2];
    if (inv->send_all) {
        masks[0] = masks[1] = 0xFFFFFFFFu;
        inv->send_all = 0;
    } else {
        masks[0] = SV_InventoryMask(inv, words, INVENTORY1, 32);
        masks[1] = SV_InventoryMask(inv, words, INVENTORY2, INVENTORY2_COUNT);
    }
    if (!masks[0] && !masks[1]) return;

    sizebuf* msg = &inv->message;
    int header = 0;
    for (int m = 0; m < 2; m++)
        for (int b = 0; b < 4; b++)
            if ((masks[m] >> (8 * b)) & 0xff) header |= 1 << (4 * m + b);
    MSG_WriteByte(msg, svc_update_inv);
    MSG_WriteByte(msg, header);
    for (int m = 0; m < 2; m++)
        for (int b = 0; b < 4; b++)
            if (header & (1 << (4 * m + b))) MSG_WriteByte(msg, (int32_t)((masks[m] >> (8 * b)) & 0xff));
    for (int bit = 0; bit < 32; bit++)
        if (masks[0] & (1u << bit)) SV_WriteInventoryField(msg, inv, words, INVENTORY1[bit]);
    for (int bit = 0; bit < INVENTORY2_COUNT; bit++)
        if (masks[1] & (1u << bit)) SV_WriteInventoryField(msg, inv, words, INVENTORY2[bit]);
}

int32_t SV_ClientDataBits(const ClientSlot* client, Edict* player) {
    const ProgsEval* words = ED_Words(player);
    int32_t bits = 0;
    if (client->send_all) {
        bits = CD_ALL_DATA;
    } else {
        for (const DataField& f : CLIENTDATA_FIELDS)
            if (words[f.word].f != SV_PreviousFloat(client, f.word)) bits |= f.bit;
        if (words[ED_FIELD_WORD(weapon_model)].i != client->previous_player_fields[ED_FIELD_WORD(weapon_model)])
            bits |= CD_GUNMODEL;
    }
    if (COM_SaturateInt(ED_Vars(player)->flags) & FL_ONGROUND) bits |= CD_ONGROUND;
    if (++sv_clientdata_calls == CLIENTDATA_REFRESH_CALLS) {
        sv_clientdata_calls = 0;
        sv_clientdata_refresh = (sv_clientdata_refresh + 1) % CLIENTDATA_REFRESH_COUNT;
        bits |= CLIENTDATA_REFRESH[sv_clientdata_refresh];
    }
    return bits;
}

void SV_WriteDamage(Edict* player, sizebuf* msg) {
    EntityFields* v = ED_Vars(player);
    if (v->damage_taken == 0 && v->damage_saved == 0) return;
    const EntityFields* from = ED_Vars(PROG_TO_EDICT(v->damage_inflictor));
    MSG_WriteByte(msg, svc_damage);
    MSG_WriteByte(msg, COM_SaturateInt(v->damage_saved));
    MSG_WriteByte(msg, COM_SaturateInt(v->damage_taken));
    for (int i = 0; i < 3; i++)
        MSG_WriteCoord(msg, (float)(from->origin[i] + 0.5 * ((double)from->mins[i] + from->maxs[i])));
    v->damage_taken = 0;
    v->damage_saved = 0;
}

}  // namespace

void SV_WriteClientData(ClientSlot* client, Edict* player, sizebuf* msg) {
    EntityFields* v = ED_Vars(player);
    SV_WriteDamage(player, msg);

    // Each client's own player, whoever was moved last.
    Edict* moved = SV_Player;
    SV_Player = player;
    SV_SetIdealPitch();
    SV_Player = moved;

    if (v->fix_angle != 0) {
        MSG_WriteByte(msg, svc_setangle);
        for (int i = 0; i < 3; i++) MSG_WriteAngle(msg, v->angles[i]);
        v->fix_angle = 0;
    }

    const int32_t bits = SV_ClientDataBits(client, player);
    MSG_WriteByte(msg, svc_clientdata);
    MSG_WriteShort(msg, bits);
    if (bits & CD_VIEWHEIGHT) MSG_WriteChar(msg, COM_SaturateInt(v->view_offset[2]));
    if (bits & CD_IDEALPITCH) MSG_WriteChar(msg, COM_SaturateInt(v->ideal_pitch));
    if (bits & CD_IDEALROLL) MSG_WriteChar(msg, COM_SaturateInt(v->client_word104));
    for (int i = 0; i < 3; i++) {
        if (bits & (CD_PUNCH1 << i)) MSG_WriteChar(msg, COM_SaturateInt(v->punch_angle[i]));
        if (bits & (CD_VELOCITY1 << i)) MSG_WriteChar(msg, COM_SaturateInt(v->velocity[i] / 16));
    }
    if (bits & CD_GUNFRAME) MSG_WriteByte(msg, COM_SaturateInt(v->weapon_frame));
    if (bits & CD_STAT4) MSG_WriteByte(msg, COM_SaturateInt(v->client_word116));
    if (bits & CD_GUNMODEL) MSG_WriteShort(msg, SV_ModelIndex(PR_StringTextOrNull(v->weapon_model)));

    ClientSlot* inv = Host_CurrentClient ? Host_CurrentClient : client;
    SV_WriteInventory(inv, ED_Words(player));

    // A program may hold fewer words than the copy; the rest read as zero.
    int32_t words = pr_header.entityfields < CLIENT_PLAYER_FIELDS ? pr_header.entityfields : CLIENT_PLAYER_FIELDS;
    memset(client->previous_player_fields, 0, sizeof client->previous_player_fields);
    memcpy(client->previous_player_fields, ED_Words(player), (size_t)words * 4);
}
