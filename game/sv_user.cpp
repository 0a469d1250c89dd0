// Client moves on the server: reading what each client sent and turning its
// newest move into the player's wish velocity, before physics moves the
// player. Not written yet: no client message is read and no player is
// steered, so players move only by what physics and the game logic give them.
#include "game/sv_user.h"

void SV_RunClients() {}
void SV_SetIdealPitch() {}
