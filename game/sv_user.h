// Client moves on the server: the reader of what each client sent, the filter
// on the commands a client may run here, and the player's movement from its
// newest move, before physics moves the player.
#pragma once

#include "game/server.h"

// False when Host_CurrentClient is to be dropped.
bool SV_ReadClientMessage();
void SV_ReadClientMove(MoveCommand* move);
// Moves SV_Player from the move of Host_CurrentClient.
void SV_ClientThink();
// The ideal pitch of SV_Player on a slope; the client data writer calls it.
void SV_SetIdealPitch();
