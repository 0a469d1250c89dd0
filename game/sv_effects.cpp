// The effect table, so far as the start and end builtins need it: a start
// takes a slot and hands its index back. What each type keeps, its expiry,
// its message payload and its saving are not written yet, so a started effect
// reaches no client.
#include "game/sv_effects.h"

#include <cstring>

#include "core/common.h"
#include "game/progs.h"
#include "game/server.h"

void SV_StartEffect(sizebuf* buffer) {
    const int32_t type = COM_SaturateInt(PR_Parm(0)[0]) & 0xff;
    int32_t index = 0;
    for (; index < MAX_EFFECTS; index++) {
        const EffectSlot& slot = SV_State.effects[index];
        if (!slot.type || (slot.expire_time != 0 && slot.expire_time <= SV_State.time)) break;
    }
    if (index == MAX_EFFECTS) PR_RuntimeError("MAX_EFFECTS reached");
    EffectSlot* slot = &SV_State.effects[index];
    memset(slot, 0, sizeof *slot);
    slot->type = type;
    PR_Return()[0] = (float)index;
    if (type < 1 || type > EFFECT_TYPES) PR_RuntimeError("SV_SendEffect: bad type");
}
