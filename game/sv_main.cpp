// Server: a thin stand-in until the server lands. No level ever runs.
#include "game/server.h"

ServerPersistent SV_Persistent;
ServerState SV_State;
ClientSlot* Host_CurrentClient;
Edict* SV_Player;

void SV_Init() {}
void SV_ClearDatagram() {}
void Host_CheckForNewClients() {}
void SV_RunClients() {}
void SV_Physics() {}
void SV_SendClientMessages() {}
void SV_BroadcastPrintf(const char* format, ...) {}
