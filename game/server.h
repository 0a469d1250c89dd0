// The server's records, its console variables and the server calls the host
// makes.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/msg.h"
#include "game/pr_edict.h"
#include "game/protocol.h"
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
constexpr int MAX_SERVER_MODELS = 512;
constexpr int MAX_SERVER_SOUNDS = 512;
constexpr int MAX_LIGHTSTYLES = 64;
constexpr int MAX_EFFECTS = 256;
constexpr int MAX_SENT_ENTITIES = 150;
constexpr int CLIENT_FRAMES = 7;  // frame 0 the reference, 1..6 built since
constexpr int SPAWN_PARMS = 16;
constexpr int CLIENT_PLAYER_FIELDS = 166;

// One frame of a client's entity history: snapshots in ascending entity number.
struct SentFrame {
    EntitySnapshot entities[MAX_SENT_ENTITIES];
    int32_t count;
};

struct ClientSlot {
    int32_t active;
    int32_t spawned;
    int32_t drop_soon;
    int32_t privileged;
    int32_t signon_pending;
    double last_message_time;
    bsocket* connection;
    MoveCommand move;
    sizebuf message;  // reliable; overflow allowed
    uint8_t message_buffer[MAX_CLIENT_MESSAGE];
    sizebuf datagram;
    uint8_t datagram_buffer[MAX_DATAGRAM];
    Edict* player_entity;
    char name[32];
    int32_t colours;
    float player_class;
    float ping_times[16];
    int32_t ping_count;
    float spawn_parameters[SPAWN_PARMS];
    int32_t previous_frags;
    int32_t previous_player_fields[CLIENT_PLAYER_FIELDS];
    int32_t send_all;
    uint8_t current_frame_slot;
    uint8_t acknowledged_frame;
    uint8_t frame_sequence;
    uint8_t acknowledged_sequence;
    uint32_t objective_mask_sent[2];
};

// Lives across levels; filled by Host_SetupClientSlots.
struct ServerPersistent {
    int32_t maxclients;
    int32_t slot_count;
    ClientSlot* clients;
    int32_t serverflags;
    int32_t changelevel_issued;
};
extern ServerPersistent SV_Persistent;

// One lasting effect the game logic started; values are kept as its type
// says (vectors as three floats, whole numbers and bytes as integers).
union EffectValue {
    float f;
    int32_t i;
};
struct EffectSlot {
    int32_t type;       // 1..62; 0 free
    float expire_time;  // 0: kept until ended
    EffectValue values[15];
};

// The per-level server state; cleared at every level start. The edict array,
// its count and maximum and the state word are the ones the virtual machine
// addresses as ed_edicts, ed_num_edicts, ed_max_edicts and ed_server_active.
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
    EffectSlot effects[MAX_EFFECTS];
    SentFrame* frames;  // maxclients x CLIENT_FRAMES, hunk "states"
    int32_t num_edicts;
    int32_t max_edicts;
    uint8_t* edicts;  // max_edicts records of pr_edict_size bytes
    int32_t state;    // 0 loading, 1 active
    sizebuf datagram;
    uint8_t datagram_buffer[MAX_DATAGRAM];
    sizebuf reliable_datagram;
    uint8_t reliable_datagram_buffer[MAX_DATAGRAM];
    sizebuf signon;
    uint8_t signon_buffer[MAX_DATAGRAM];
};
extern ServerState SV_State;

constexpr int32_t SERVER_LOADING = 0;
constexpr int32_t SERVER_ACTIVE = 1;

extern ClientSlot* Host_CurrentClient;
extern Edict* SV_Player;
// Skill 0..4, fixed at level spawn.
extern int32_t SV_CurrentSkill;
// Sent in the server info of a deathmatch game; the client's parser writes it too.
extern int32_t sv_kingofhill;
// 64 objective bits: bits 0-31, bits 32-63.
extern uint32_t SV_ObjectiveMask[2];
// "*0" .. "*511", the submodel names precache slots 2 and up point at.
extern char sv_localmodels[MAX_SERVER_MODELS][5];

extern Cvar sv_maxvelocity;
extern Cvar sv_gravity;
extern Cvar sv_friction;
extern Cvar sv_edgefriction;
extern Cvar sv_stopspeed;
extern Cvar sv_maxspeed;
extern Cvar sv_accelerate;
extern Cvar sv_idealpitchscale;
extern Cvar sv_idealrollscale;
extern Cvar sv_aim;
extern Cvar sv_nostep;
extern Cvar sv_walkpitch;
extern Cvar sv_flypitch;
extern Cvar sv_sound_distance;
extern Cvar sv_update_player;
extern Cvar sv_update_monsters;
extern Cvar sv_update_missiles;
extern Cvar sv_update_misc;
extern Cvar sv_ce_scale;
extern Cvar sv_ce_max_size;

// Registers the server's variables and sv_edicts; once, at host start-up.
void SV_Init();
// Starts a level; on failure SV_State is left inactive. The start spot may be null.
void SpawnServer(const char* name, const char* startspot);
// False, with a message, when the map name (with its model path) or the start
// spot does not fit the server's fields; checked before a level is torn down.
bool SV_SpawnNamesFit(const char* name, const char* startspot);
// The model precache slot of a name; 0 for null, empty or not precached.
int32_t SV_ModelIndex(const char* name);
void SV_CreateBaselines();
void SV_SendReconnect();
void SV_SaveSpawnParms();
void SV_WriteEdictList(const char* path);
void SV_Edicts_f();
// The server info sequence, appended to the client's reliable message.
void SV_SendServerInfo(ClientSlot* client);

void SV_ClearDatagram();
// Takes every pending connection into the first free client slot.
void Host_CheckForNewClients();
// Prepares the slot for the connection stored in it and sends the server info.
void SV_ConnectClient(int32_t slot);
void SV_RunClients();
void SV_Physics();
void SV_SendClientMessages();
void SV_BroadcastPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts the game side (models, programs, edicts, the server, the world) back as it was at program
// start. The first call keeps the first values (call it before the engine runs) and changes nothing;
// it reads nothing in the heap.
void SV_ResetState();
