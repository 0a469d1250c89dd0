// Client moves on the server: the reader of what each client sent, the filter
// on the commands a client may run here, and the player's movement from its
// newest move, before physics moves the player.
#pragma once

#include "core/mathlib.h"
#include "game/server.h"

// The commands a client may run here unless its slot is privileged; each
// matches a line that begins with it in any case.
constexpr int SV_CLIENT_COMMAND_COUNT = 20;
extern const char* const sv_client_commands[SV_CLIENT_COMMAND_COUNT];

// The working state of the player being moved; valid only inside
// SV_ClientThink (and the steps it runs).
extern MoveCommand sv_player_move;
extern float* sv_player_origin;
extern float* sv_player_velocity;
extern float* sv_player_angles;
extern int32_t sv_player_onground;
extern Vec3 sv_wishdir;
extern float sv_wishspeed;

// False when Host_CurrentClient is to be dropped.
bool SV_ReadClientMessage();
// One clc_usermove payload into the move and SV_Player; a payload cut short
// changes nothing.
void SV_ReadClientMove(MoveCommand* move);
// True when a client's command line passes the filter of sv_client_commands.
bool SV_ClientCommandAllowed(const char* line);
// Moves SV_Player from the move of Host_CurrentClient.
void SV_ClientThink();
// The ideal pitch of SV_Player on a slope; the client data writer calls it.
void SV_SetIdealPitch();

// The steps of SV_ClientThink, on SV_Player and the working state.
void SV_DropPunchAngle();
void SV_UserFriction();
void SV_Accelerate();
// `wishveloc` is made unit.
void SV_AirAccelerate(Vec3 wishveloc);
void SV_ClientFlyMove();
void SV_WaterMove();
void SV_WaterJump();
void SV_AirMove();
