// Stand-ins for temporary entities and client effects: the readers take
// exactly the bytes the server writes for their message, so the parser stays
// in step, and count their calls for the client tests.
#include "client/cl_stubs.h"
#include "client/client.h"
#include "core/msg.h"
#include "core/sys.h"

namespace {

// Walks over temp-entity and effect messages field by field and discards the values, leaving only
// the call counters in cl_stand_in_calls changed. The type byte selects the layout, so the kind
// and number of reads in each branch are what matter: one too many or too few and the following
// command is misread. A type outside the accepted range goes to Sys_FatalError, since its length
// cannot be known. The per-frame and startup functions do nothing.
void ReadCoords(int n) {
    for (int i = 0; i < n; i++) MSG_ReadCoord();
}

void ReadFloats(int n) {
    for (int i = 0; i < n; i++) MSG_ReadFloat();
}

}  // namespace

void CL_RunEffects() {}
void CL_PrecacheTempSounds() {}
void CL_EffectsStartup() {}
void CL_ClearStreams() {}
void CL_UpdateStreams() {}
void CL_ResetEffectTable() {}

// ---- Temporary entities and client effects ---------------------------------------------

void CL_ParseTEnt() {
    cl_stand_in_calls.temp_entities++;
    const int32_t type = MSG_ReadByte();
    switch (type) {
    case 0: case 1: case 2: case 3: case 7: case 8: case 10: case 11:
        ReadCoords(3);
        return;
    case 5: case 6: case 9:
        MSG_ReadShort();
        ReadCoords(6);
        return;
    default:
        break;
    }
    if (type < 24 || type > 32) Sys_FatalError("CL_ParseTEnt: bad type");
    // Stream layout: entity, flags, duration, a skin byte for type 29 alone, then two points of
    // three coordinates each.
    MSG_ReadShort();
    MSG_ReadByte();
    MSG_ReadByte();
    if (type == 29) MSG_ReadByte();
    ReadCoords(6);
}

void CL_ParseEffect() {
    cl_stand_in_calls.effects_started++;
    // This byte precedes the type and has to be taken first, or it would be mistaken for it.
    MSG_ReadByte();
    const int32_t type = MSG_ReadByte();
    if (type < 1 || type > 62) Sys_FatalError("CL_ParseEffect: bad type");
    switch (type) {
    case 1:
        ReadCoords(12);
        MSG_ReadShort();
        MSG_ReadShort();
        ReadFloats(1);
        return;
    case 2:
        ReadCoords(3);
        for (int i = 0; i < 3; i++) MSG_ReadAngle();
        ReadCoords(3);
        MSG_ReadShort();
        MSG_ReadByte();
        return;
    case 3:
        ReadCoords(3);
        ReadFloats(1);
        return;
    // These types share one layout, a point and five floats; 39 has four floats, and 40 and 41
    // have nine.
    case 4: case 20: case 21: case 22: case 23: case 26: case 27: case 35: case 37: case 42: case 46: case 59:
    case 60: case 62:
        ReadCoords(3);
        ReadFloats(5);
        return;
    case 39:
        ReadCoords(3);
        ReadFloats(4);
        return;
    case 40: case 41:
        ReadCoords(3);
        ReadFloats(9);
        return;
    case 43:
        ReadCoords(6);
        MSG_ReadByte();
        ReadCoords(3);
        MSG_ReadByte();
        return;
    case 44:
        ReadCoords(3);
        MSG_ReadShort();
        ReadFloats(1);
        return;
    case 55:
        ReadCoords(3);
        MSG_ReadByte();
        ReadCoords(3);
        MSG_ReadByte();
        return;
    default:
        // Reached by in-range types without a case of their own, such as 5, which carry just a
        // point.
        ReadCoords(3);
        return;
    }
}

void CL_ParseEndEffectMsg() {
    cl_stand_in_calls.effects_ended++;
    MSG_ReadByte();
}
