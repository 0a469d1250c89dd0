// What each client is told it sees: the fat visibility row of a view point,
// and the state the entity update and client data writers keep between calls.
// The two writers are declared with the other sends in sv_send.h.
#pragma once

#include <cstdint>

#include "core/mathlib.h"
#include "game/model.h"

// The row is (world leaf count + 31) / 8 bytes long; the buffer holds the
// longest a level may have.
constexpr int SV_FATPVS_SIZE = (MAX_MAP_LEAFS + 31) / 8;
extern uint8_t sv_fatpvs[SV_FATPVS_SIZE];
// Bytes of sv_fatpvs the last SV_FatPVS cleared.
extern int32_t sv_fatbytes;

// The client data refresh cycle, one for all clients: calls since the last
// forced field, and the position of that field in the refresh list.
extern int32_t sv_clientdata_calls;
extern int32_t sv_clientdata_refresh;

// Every leaf seen from within 8 units of the point, as one bit row over the
// world's leaves (leaf 0 not counted); valid until the next call.
uint8_t* SV_FatPVS(const Vec3 point);
// The recursive step of SV_FatPVS, from a node of the world model.
void SV_AddToFatPVS(const Vec3 point, BspNode* node);
