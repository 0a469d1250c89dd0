// The server's records and the server calls the host makes.
#pragma once

#include <cstdint>

#include "core/msg.h"
#include "game/pr_edict.h"
#include "net/net.h"

struct Model;

struct MoveCommand {
    float viewangles[3];
    float forwardmove;
    float sidemove;
    float upmove;
    uint8_t lightlevel;
};

constexpr int MAX_CLIENT_MESSAGE = 20000;
constexpr int MAX_DATAGRAM = 16384;

struct ClientSlot {
    int32_t active;
    int32_t spawned;
    int32_t drop_soon;
    int32_t privileged;
    int32_t signon_pending;
    double last_message_time;
    bsocket* connection;
    MoveCommand move;
    sizebuf message;
    uint8_t message_buffer[MAX_CLIENT_MESSAGE];
    sizebuf datagram;
    uint8_t datagram_buffer[MAX_DATAGRAM];
    Edict* player_entity;
    char name[32];
    int32_t colours;
    float player_class;
    float ping_times[16];
    int32_t ping_count;
    float spawn_parameters[16];
    int32_t previous_frags;
    int32_t previous_player_fields[166];
    int32_t send_all;
    uint8_t current_frame_slot;
};

struct ServerPersistent {
    int32_t maxclients;
    int32_t slot_count;
    ClientSlot* clients;
    int32_t serverflags;
    int32_t changelevel_issued;
};
extern ServerPersistent SV_Persistent;

constexpr int MAX_SERVER_MODELS = 512;
constexpr int MAX_SERVER_SOUNDS = 512;
constexpr int MAX_LIGHTSTYLES = 64;

// The per-level server state, so far as it is built; cleared at every level
// start. The edict array, its count and maximum and the state word are the
// ones the virtual machine addresses as ed_edicts, ed_num_edicts,
// ed_max_edicts and ed_server_active.
struct ServerState {
    int32_t active;
    int32_t paused;
    int32_t loadgame;
    double time;
    int32_t lastcheck;
    double lastchecktime;
    char name[64];
    char midi_name[128];
    uint8_t cd_track;
    char startspot[64];
    char modelname[64];
    Model* worldmodel;
    const char* model_precache[MAX_SERVER_MODELS];
    Model* models[MAX_SERVER_MODELS];
    const char* sound_precache[MAX_SERVER_SOUNDS];
    const char* lightstyles[MAX_LIGHTSTYLES];
    int32_t num_edicts;
    int32_t max_edicts;
    uint8_t* edicts;  // max_edicts records of pr_edict_size bytes
    int32_t state;    // 0 loading, 1 active
};
extern ServerState SV_State;

extern ClientSlot* Host_CurrentClient;
extern Edict* SV_Player;
// Skill 0..4, fixed at level spawn.
extern int32_t SV_CurrentSkill;

void SV_Init();
void SV_ClearDatagram();
void Host_CheckForNewClients();
void SV_RunClients();
void SV_Physics();
void SV_SendClientMessages();
void SV_BroadcastPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
