// The client's reading of server messages: the dispatch over every message
// type, the level start (server info), client data, inventory, scoreboard and
// sounds, and the entity updates against the reference frames with the
// per-frame relink of the entities (cl_ents.cpp).
//
// Every index a message carries is checked before it reaches an array: a bad
// one ends the connection with a host error naming the message.
#pragma once

#include <cstdint>

#include "client/client.h"

// The largest server message seen; the frame-time graph reads and resets it.
extern int32_t largest_message_size;
// The server's plaque text: a line of the level strings, or null for none.
extern const char* cl_plaque_text;
// "puzzles.txt" of the level as loaded onto the hunk (zero-ended), or null.
extern const char* cl_puzzle_list;
// Real time of the last cl_shownet 1 line, and Sys_Seconds of the last keep-alive sent.
extern double cl_shownet_time;
extern float cl_keepalive_time;

// ---- The parser (cl_parse.cpp) --------------------------------------------------

// Reads the whole of net_message and applies every command in it.
void CL_ParseServerMessage();
void CL_ReadServerInfo();
void CL_ReadClientData(int32_t bits);
void CL_ReadBaseline(ClientEntity* ent);
void CL_ReadStaticEntity();
void CL_ReadStaticSound();
void CL_ReadPlaque();
void CL_ReadParticleExplosion();
void CL_ReadRainEffect();
void CL_ParseStartSoundPacket();
void CL_ReadInventory();
void CL_ReadAngleInterpolate();
// The entity of a number 0..599, counting it into cl.num_entities.
ClientEntity* CL_EntityNum(int32_t number);
// Rebuilds a scoreboard slot's colour translation from its colours and class.
void CL_NewTranslation(int32_t slot);
// While a level loads from a remote server: reads and drops what the server
// sends meanwhile and sends a keep-alive every 5 seconds.
void CL_KeepaliveMessage();

// ---- Entity updates and the relink (cl_ents.cpp) --------------------------------

// A fast entity update whose first flag byte's low 7 bits are `bits`.
void CL_ParseModel(int32_t bits);
// svc_reference and svc_clear_edicts.
void CL_ParseReference();
void CL_ParseClearEdicts();
// The interpolation fraction 0..1 between the last two server times; may move cl.time.
float CL_LerpFraction();
// Moves every entity between its last two positions, spawns its lights and
// trails and fills the visible-entity list.
void CL_LinkEntities();
// A zeroed light carrying the key (the entity that owns it, 0 none).
DynamicLight* CL_GetDynamicLight(int32_t key);
void CL_FadeDynamicLights();
void CL_ListEntities_f();
