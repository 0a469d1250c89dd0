// Client services the core, the host and the server use.
#pragma once

#include <cstdint>

#include "client/input.h"
#include "core/msg.h"

struct Model;

enum ClientConnState { CS_DEDICATED = 0, CS_DISCONNECTED = 1, CS_CONNECTED = 2 };

struct ClientPersistent {
    ClientConnState state;
    int32_t signon;                 // 0..4; 4 = fully in a level
    int32_t demonum;                // -1: no demo loop
    char demos[8][16];
    int32_t demoplayback;
    int32_t timedemo;
    char mapstring[1024];
    char spawnparms[1024];
    sizebuf message;                // outgoing reliable message
};
extern ClientPersistent cls;

struct ClientState {
    int32_t paused;
    char levelname[40];
    int32_t intermission;           // 0 none, 1..12 the intermission screen shown
    int32_t stats[32];
    Model* model_precache[256];
    int32_t nodrift;
    float driftmove;
    float viewangles[3];
};
extern ClientState cl;

// The mouse-look button: bit 0 set while +mlook is held.
extern int32_t in_mlook_state;

void V_Startup();
void Chase_RegisterCvars();
void CL_Startup();
void CL_WriteToServer();
int CL_ReadFromServer();
void CL_RunEffects();
void CL_FadeDynamicLights();
void CL_EstablishConnection(const char* host);
void CL_DropConnection();
void CL_Disconnect_f();
void CL_EndDemoPlayback();
void CL_PlayNextDemo();
// Deletes the working level-state files ("*.gip") of a directory given with
// its trailing separator, or of the game directory when null.
void CL_DeleteSaveFiles(const char* directory);
// 0 when every file matching the pattern was copied, 1 when any failed.
int CL_CopySaveFiles(const char* source, const char* pattern, const char* destination);
float V_RollFromVelocity(const float* angles, const float* velocity);
void V_WhiteFlash_f();
