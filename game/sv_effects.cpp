// The effect table. Each type keeps its start parameters in a fixed order in
// the slot's values; the groups below share what is kept, the message
// payload, the save form, the expiry and the culling radius.
#include "game/sv_effects.h"

#include <cstring>

#include "core/common.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"

namespace {

// Keeps the table of running effects in SV_State.effects and turns it into network messages and
// save records. SV_StartEffect claims a slot, copies the program's call parameters into it and
// hands the slot to SV_SendEffect, which rereads it to build the message. SV_SendAllEffects and
// the save and load pair work from the same stored slots. A type number is first mapped to a
// group, and SV_KeepValues, SV_WritePayload and SV_SaveLayout each switch on that group. These
// three must agree on which value index holds what, and whether it is a float or an integer.
enum EffectGroup {
    GROUP_OTHER,    // position only
    GROUP_1,        // four vectors, two shorts, a float
    GROUP_2,        // position, angles, vector, short, byte
    GROUP_3,        // position and a float
    GROUP_ZERO,     // position, vector, float, 0
    GROUP_STEP,     // position, vector, 0.05, float
    GROUP_18,       // position, kept until ended
    GROUP_38,       // position
    GROUP_39,       // position, vector, float
    GROUP_40,       // position, two vectors, the first again
    GROUP_43,       // two positions, byte, position, byte
    GROUP_44,       // position, short, float
    GROUP_55,       // position, byte, position, byte
};

// Any number not listed lands in GROUP_OTHER, even one outside 1..62, so callers check
// SV_EffectTypeValid before relying on the group.
EffectGroup SV_EffectGroup(int32_t type) {
    switch (type) {
    case 1: return GROUP_1;
    case 2: return GROUP_2;
    case 3: return GROUP_3;
    case 4: case 20: case 21: case 22: case 23: case 26: case 27: case 35: case 37: return GROUP_ZERO;
    case 42: case 46: case 59: case 60: case 62: return GROUP_STEP;
    case 18: return GROUP_18;
    case 38: return GROUP_38;
    case 39: return GROUP_39;
    case 40: case 41: return GROUP_40;
    case 43: return GROUP_43;
    case 44: return GROUP_44;
    case 55: return GROUP_55;
    default: return GROUP_OTHER;
    }
}

bool SV_EffectTypeValid(int32_t type) { return type >= 1 && type <= EFFECT_TYPES; }

// Seconds an effect lasts before its slot may be reused; 0 until ended.
float SV_EffectLife(EffectGroup group) {
    // Groups that fall to the default get 0, which leaves expire_time at 0, so the slot search in
    // SV_StartEffect never reclaims them by time.
    switch (group) {
    case GROUP_40: return 10;
    case GROUP_55: return 3;
    case GROUP_ZERO: case GROUP_STEP: case GROUP_38: case GROUP_39: case GROUP_OTHER: return 1;
    default: return 0;
    }
}

// Culling radius before sv_ce_scale; 0 for effects every client must get.
float SV_EffectRadius(EffectGroup group) {
    switch (group) {
    case GROUP_3: return 700;
    case GROUP_ZERO: case GROUP_STEP: case GROUP_OTHER: return 250;
    case GROUP_38: case GROUP_39: return 350;
    case GROUP_40: case GROUP_55: return 600;
    default: return 0;
    }
}

int32_t ParmInt(int k) { return COM_SaturateInt(PR_Parm(k)[0]); }
// Keeps the low eight bits, so 257 becomes 1 and -1 becomes 255.
int32_t ParmByte(int k) { return ParmInt(k) & 0xff; }

// Appends the values of parameter vectors to the slot's values from `at`.
int32_t KeepVector(EffectSlot* slot, int32_t at, int k) {
    // Returning the index after the vector lets calls nest: the innermost runs first and hands its
    // end position to the next.
    for (int j = 0; j < 3; j++) slot->values[at + j].f = PR_Parm(k)[j];
    return at + 3;
}

void SV_KeepValues(EffectSlot* slot, EffectGroup group) {
    EffectValue* v = slot->values;
    switch (group) {
    case GROUP_1:
        // Parameters 1 to 4 land at 0..2, 3..5, 6..8 and 9..11, which is why the single values
        // start at 12.
        KeepVector(slot, KeepVector(slot, KeepVector(slot, KeepVector(slot, 0, 1), 2), 3), 4);
        v[12].i = ParmInt(5);
        v[13].i = ParmInt(6);
        v[14].f = PR_Parm(7)[0];
        break;
    case GROUP_2:
        KeepVector(slot, KeepVector(slot, KeepVector(slot, 0, 1), 2), 3);
        v[9].i = ParmInt(4);
        v[10].i = ParmInt(5);
        break;
    case GROUP_3:
        KeepVector(slot, 0, 1);
        v[3].f = PR_Parm(2)[0];
        break;
    case GROUP_ZERO:
        KeepVector(slot, KeepVector(slot, 0, 1), 2);
        v[6].f = PR_Parm(3)[0];
        v[7].f = 0;
        break;
    case GROUP_STEP:
        KeepVector(slot, KeepVector(slot, 0, 1), 2);
        // The constant takes index 6 and pushes the program's float to 7. That gives the same
        // eight-float shape as GROUP_ZERO, so both share one payload and one save layout.
        v[6].f = 0.05f;
        v[7].f = PR_Parm(3)[0];
        break;
    case GROUP_39:
        KeepVector(slot, KeepVector(slot, 0, 1), 2);
        v[6].f = PR_Parm(3)[0];
        break;
    case GROUP_40:
        // The outermost call runs last, so parameter 2 is stored twice, at 3..5 and again at
        // 9..11.
        KeepVector(slot, KeepVector(slot, KeepVector(slot, KeepVector(slot, 0, 1), 2), 3), 2);
        break;
    case GROUP_43:
        KeepVector(slot, KeepVector(slot, 0, 1), 2);
        v[6].i = ParmInt(3);
        KeepVector(slot, 7, 4);
        v[10].i = ParmInt(5);
        break;
    case GROUP_44:
        KeepVector(slot, 0, 1);
        v[3].i = ParmInt(2);
        v[4].f = PR_Parm(3)[0];
        break;
    case GROUP_55:
        KeepVector(slot, 0, 1);
        // Masked when kept, so the slot and the save hold the same 0..255 value that goes on the
        // wire.
        v[3].i = ParmByte(2);
        KeepVector(slot, 4, 3);
        v[7].i = ParmByte(4);
        break;
    case GROUP_18: case GROUP_38: case GROUP_OTHER:
        KeepVector(slot, 0, 1);
        break;
    }
}

void WriteCoords(sizebuf* buf, const EffectValue* v, int n) {
    for (int j = 0; j < n; j++) MSG_WriteCoord(buf, v[j].f);
}
void WriteFloats(sizebuf* buf, const EffectValue* v, int n) {
    for (int j = 0; j < n; j++) MSG_WriteFloat(buf, v[j].f);
}

// Writes the values in index order, each through the union member that SV_KeepValues stored. The
// order and width of the fields are the wire format, so a change here needs the same change in the
// client's parser.
void SV_WritePayload(sizebuf* buf, const EffectSlot* slot, EffectGroup group) {
    const EffectValue* v = slot->values;
    switch (group) {
    case GROUP_1:
        WriteCoords(buf, v, 12);
        MSG_WriteShort(buf, v[12].i);
        MSG_WriteShort(buf, v[13].i);
        MSG_WriteFloat(buf, v[14].f);
        break;
    case GROUP_2:
        WriteCoords(buf, v, 3);
        for (int j = 3; j < 6; j++) MSG_WriteAngle(buf, v[j].f);
        WriteCoords(buf, v + 6, 3);
        MSG_WriteShort(buf, v[9].i);
        MSG_WriteByte(buf, v[10].i);
        break;
    case GROUP_3:
        WriteCoords(buf, v, 3);
        MSG_WriteFloat(buf, v[3].f);
        break;
    case GROUP_ZERO: case GROUP_STEP:
        WriteCoords(buf, v, 3);
        // Five floats from index 3: the vector at 3..5, then the two single values at 6 and 7.
        WriteFloats(buf, v + 3, 5);
        break;
    case GROUP_39:
        WriteCoords(buf, v, 3);
        WriteFloats(buf, v + 3, 4);
        break;
    case GROUP_40:
        WriteCoords(buf, v, 3);
        WriteFloats(buf, v + 3, 9);
        break;
    case GROUP_43:
        WriteCoords(buf, v, 6);
        MSG_WriteByte(buf, v[6].i);
        WriteCoords(buf, v + 7, 3);
        MSG_WriteByte(buf, v[10].i);
        break;
    case GROUP_44:
        WriteCoords(buf, v, 3);
        MSG_WriteShort(buf, v[3].i);
        MSG_WriteFloat(buf, v[4].f);
        break;
    case GROUP_55:
        WriteCoords(buf, v, 3);
        MSG_WriteByte(buf, v[3].i);
        WriteCoords(buf, v + 4, 3);
        MSG_WriteByte(buf, v[7].i);
        break;
    case GROUP_18: case GROUP_38: case GROUP_OTHER:
        WriteCoords(buf, v, 3);
        break;
    }
}

// How a saved record lays out its values: 'f' a float, 'd' a whole number,
// '\n' a line end after the last value.
const char* SV_SaveLayout(EffectGroup group) {
    // Character k describes values[k], so a 'd' must sit exactly where SV_KeepValues stored an
    // integer: in "fffdf" that is index 3. Strings without a line end leave a space after their
    // last value; the loader accepts both, because its " Effect:" format skips any white space
    // first. Changing a string changes how existing saves are read.
    switch (group) {
    case GROUP_1: return "ffffffffffffddf\n";
    case GROUP_2: return "fffffffffdd\n";
    case GROUP_3: return "ffff\n";
    case GROUP_ZERO: case GROUP_STEP: return "ffffffff\n";
    case GROUP_40: return "ffffffffffff";
    case GROUP_43: return "ffffffdfffd";
    case GROUP_44: return "fffdf\n";
    case GROUP_55: return "fffdfffd";
    default: return "fff\n";  // position only, also for 39
    }
}

}  // namespace

void SV_ClearEffects() { memset(SV_State.effects, 0, sizeof SV_State.effects); }

// The slot is filled completely before it is sent, since SV_SendEffect takes everything from the
// table. The error paths count on PR_RuntimeError not returning: with a full table, index would
// otherwise point past the end.
void SV_StartEffect(sizebuf* buffer) {
    const int32_t type = ParmByte(0);
    int32_t index = 0;
    for (; index < MAX_EFFECTS; index++) {
        const EffectSlot& slot = SV_State.effects[index];
        // Expired slots are reclaimed only here. An effect started at time 12 with a life of 1
        // expires at 13, and its slot can be taken from time 13 on; until then its type stays set.
        if (!slot.type || (slot.expire_time != 0 && slot.expire_time <= SV_State.time)) break;
    }
    if (index == MAX_EFFECTS) PR_RuntimeError("MAX_EFFECTS reached");
    EffectSlot* slot = &SV_State.effects[index];
    // A reclaimed slot still holds the previous effect's values, and not every group writes all
    // fifteen.
    memset(slot, 0, sizeof *slot);
    PR_Return()[0] = (float)index;
    // A bad type leaves the slot free: kept, it would stop every later join
    // and save with the same error.
    if (!SV_EffectTypeValid(type)) PR_RuntimeError("SV_SendEffect: bad type");
    slot->type = type;
    const EffectGroup group = SV_EffectGroup(type);
    SV_KeepValues(slot, group);
    const float life = SV_EffectLife(group);
    // Absolute level time, not a duration; a life of 0 leaves the cleared 0 in place.
    if (life != 0) slot->expire_time = (float)(SV_State.time + life);
    SV_SendEffect(buffer, index);
}

void SV_SendEffect(sizebuf* buffer, int32_t index) {
    if (index < 0 || index >= MAX_EFFECTS) PR_RuntimeError("SV_SendEffect: bad slot %d", index);
    const EffectSlot* slot = &SV_State.effects[index];
    if (!SV_EffectTypeValid(slot->type)) PR_RuntimeError("SV_SendEffect: bad type");
    const EffectGroup group = SV_EffectGroup(slot->type);

    // The message is built once and the same bytes are copied to each receiver. The longest is
    // group 40: 3 header bytes, 3 coordinates of two bytes and 9 floats, 45 in all.
    uint8_t data[128];
    sizebuf msg{};
    msg.data = data;
    msg.maxsize = (int32_t)sizeof data;
    MSG_WriteByte(&msg, svc_start_effect);
    // MAX_EFFECTS is 256, so the index just fits a byte; a larger table would need a wider field
    // here.
    MSG_WriteByte(&msg, index);
    MSG_WriteByte(&msg, slot->type);
    SV_WritePayload(&msg, slot, group);

    const float radius = SV_EffectRadius(group) * sv_ce_scale.value;
    // Culling depends on which buffer was passed: any other buffer gets the effect whatever the
    // distance. A scale of 0 or a group radius of 0 also sends it to everyone.
    const bool culled = buffer == &SV_State.reliable_datagram && sv_ce_scale.value > 0 && radius > 0;
    if (!culled) {
        SZ_Write(buffer, msg.data, msg.cursize);
        return;
    }
    // Distances are compared squared, which saves a square root: radius 250 at scale 2 gives 500,
    // so the limit is 250000.
    const float range = radius * radius;
    for (int32_t i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        if (!client->active || !client->player_entity) continue;
        const float* origin = ED_Vars(client->player_entity)->origin;
        float distance = 0;
        for (int j = 0; j < 3; j++) {
            // Every culled group keeps its position in values 0..2, so this needs no switch on the
            // group.
            const float d = origin[j] - slot->values[j].f;
            distance += d * d;
        }
        if (distance > range) continue;
        // Tests the size before this message is added, so one effect may still carry the datagram
        // past the limit; 0 or less turns the limit off.
        if (sv_ce_max_size.value > 0 && client->datagram.cursize > sv_ce_max_size.value) continue;
        // The unreliable datagram may drop it; overflowing it would stop the server.
        if (client->datagram.cursize + msg.cursize > client->datagram.maxsize) continue;
        SZ_Write(&client->datagram, msg.data, msg.cursize);
    }
}

void SV_SendAllEffects(sizebuf* buffer) {
    for (int32_t i = 0; i < MAX_EFFECTS; i++)
        if (SV_State.effects[i].type) SV_SendEffect(buffer, i);
}

void SV_SaveEffect(FILE* f) {
    int32_t used = 0;
    // Counted beforehand because the loader reads exactly as many records as this header
    // announces.
    for (const EffectSlot& slot : SV_State.effects)
        if (slot.type) used++;
    fprintf(f, "Effects: %d\n", used);
    for (int32_t i = 0; i < MAX_EFFECTS; i++) {
        const EffectSlot* slot = &SV_State.effects[i];
        if (!slot->type) continue;
        if (!SV_EffectTypeValid(slot->type)) PR_RuntimeError("SV_SaveEffect: bad type");
        // The slot number is saved with the record, so an index the program got from
        // SV_StartEffect names the same effect after a load.
        fprintf(f, "Effect: %d %d %f: ", i, slot->type, slot->expire_time);
        const char* layout = SV_SaveLayout(SV_EffectGroup(slot->type));
        // The line end in a layout is no value of its own; it only selects the separator printed
        // after the value before it.
        for (int32_t k = 0; layout[k] && layout[k] != '\n'; k++) {
            const bool last = layout[k + 1] == '\n';
            if (layout[k] == 'd')
                fprintf(f, last ? "%d\n" : "%d ", slot->values[k].i);
            else
                fprintf(f, last ? "%f\n" : "%f ", slot->values[k].f);
        }
    }
}

void SV_LoadEffects(FILE* f) {
    SV_ClearEffects();
    int32_t count = 0;
    // Zero is a valid count and leaves the table empty.
    if (fscanf(f, " Effects: %d", &count) != 1 || count < 0 || count > MAX_EFFECTS)
        PR_RuntimeError("SV_LoadEffects: bad effect count");
    for (int32_t n = 0; n < count; n++) {
        int32_t index = 0;
        int32_t type = 0;
        float expire = 0;
        if (fscanf(f, " Effect: %d", &index) != 1 || fscanf(f, " %d %f:", &type, &expire) != 2)
            PR_RuntimeError("SV_LoadEffects: bad effect record");
        // The index comes from the file: it must name a slot of the table.
        if (index < 0 || index >= MAX_EFFECTS) PR_RuntimeError("SV_LoadEffects: bad slot %d", index);
        if (!SV_EffectTypeValid(type)) PR_RuntimeError("SV_SaveEffect: bad type");
        EffectSlot* slot = &SV_State.effects[index];
        // If two records name the same slot, the later one replaces the earlier completely.
        memset(slot, 0, sizeof *slot);
        const char* layout = SV_SaveLayout(SV_EffectGroup(type));
        for (int32_t k = 0; layout[k] && layout[k] != '\n'; k++) {
            // Both conversions skip leading white space, so spaces and line ends between values
            // read alike.
            const int read = layout[k] == 'd' ? fscanf(f, "%d", &slot->values[k].i) : fscanf(f, "%f", &slot->values[k].f);
            if (read != 1) {
                memset(slot, 0, sizeof *slot);
                PR_RuntimeError("SV_LoadEffects: bad effect record");
            }
        }
        // Set only after every value has been read, so a record that breaks off never leaves a
        // slot marked as used.
        slot->type = type;
        slot->expire_time = expire;
    }
}
