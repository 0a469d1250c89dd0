// The client's records: the persistent state `cls`, the per-level state `cl`,
// the fixed entity, light and fragment arrays beside them, and the services
// the core, the host and the server call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "client/input.h"
#include "core/msg.h"
#include "game/protocol.h"
#include "game/server.h"

struct Model;
struct BspLeaf;
struct BspNode;
struct sfx_t;
struct bsocket;

// ---- Limits ---------------------------------------------------------------------

constexpr int CL_MAX_DEMOS = 8;
constexpr int MAX_DEMONAME = 16;
constexpr int SIGNONS = 4;
constexpr int CL_STAT_COUNT = 32;
constexpr int MAX_PRECACHE = 512;
constexpr int MAX_CLIENT_ENTITIES = 600;
constexpr int MAX_STATIC_ENTITIES = 256;
constexpr int MAX_TEMP_ENTITIES = 128;
constexpr int MAX_EFFECT_ENTITIES = 256;
constexpr int MAX_VISIBLE_ENTITIES = 256;
constexpr int MAX_DYNAMIC_LIGHTS = 32;
constexpr int MAX_CLIENT_LIGHTSTYLES = 64;
constexpr int MAX_ENTITY_FRAGMENTS = 640;
constexpr int MAX_FRAME_SNAPSHOTS = 300;
constexpr int MAX_CLEARED_ENTITIES = 150;
constexpr int MAX_PUZZLE_PIECES = 8;
constexpr int INVENTORY_KINDS = 15;
constexpr int PLAYER_VAR_COUNT = 180;
constexpr int COLOR_SHIFT_COUNT = 5;
constexpr int MAX_MSGLEN = 20000;         // the largest demo block
constexpr int CL_MESSAGE_SIZE = 1024;     // the outgoing reliable message

constexpr int STAT_GUNMODEL = 2;
constexpr int STAT_GUNFRAME = 5;
constexpr int STAT_SECRETSFOUND = 13;
constexpr int STAT_MONSTERSKILLED = 14;

// Elements of player_vars the client itself reads.
constexpr int PV_MOVETYPE = 41;
constexpr int PV_HEALTH = 90;
constexpr int PV_SPEED_FACTOR = 178;
constexpr int PV_INVENTORY_SELECTION = 179;

// ---- Persistent state -----------------------------------------------------------

enum ClientConnState { CS_DEDICATED = 0, CS_DISCONNECTED = 1, CS_CONNECTED = 2 };

struct ClientPersistent {
    ClientConnState state;
    char mapstring[128];            // the last map command line
    char spawnparms[2048];          // sent with "spawn" at signon stage 2
    int32_t demonum;                // next demo of the loop; -1 = no loop
    char demos[CL_MAX_DEMOS][MAX_DEMONAME];
    int32_t demorecording;
    int32_t demoplayback;
    int32_t timedemo;
    int32_t forcetrack;             // -1 none
    FILE* demofile;
    int32_t td_lastframe;
    int32_t td_startframe;
    float td_starttime;
    int32_t signon;                 // 0..SIGNONS
    bsocket* netcon;
    sizebuf message;                // reliable client-to-server data waiting to be sent
    // Bytes of the played demo not yet read: a demo inside a pack ends at its
    // member's length, not at the end of the pack.
    int32_t demo_remaining;
};
extern ClientPersistent cls;

// Set while the intro demo plays.
extern int32_t cl_intro_demo;

// ---- Per-level state ------------------------------------------------------------

// One of the palette tints; percent 0 = no effect.
struct ColorShift {
    int32_t red;
    int32_t green;
    int32_t blue;
    int32_t percent;
};
enum { CSHIFT_CONTENTS = 0, CSHIFT_DAMAGE = 1, CSHIFT_BONUS = 2, CSHIFT_POWERUP = 3 };

// The held-item strip.
struct InventoryState {
    int32_t order[INVENTORY_KINDS];
    int32_t count;
    int32_t first;
    int32_t selected;  // -1 none
};

// The client's copy of the player entity's game-logic fields: element n is
// entity field word n - 33.
struct PlayerVars {
    float v[PLAYER_VAR_COUNT];
};

// A frame of entity states, sorted by entity number.
struct EntityFrame {
    EntitySnapshot states[MAX_FRAME_SNAPSHOTS];
    int32_t count;
};

struct EntityFragment;

// One drawable entity.
struct ClientEntity {
    int32_t forcelink;
    EntitySnapshot baseline;
    double msgtime;
    float msg_origins[2][3];
    float origin[3];
    float msg_angles[2][3];
    float angles[3];
    Model* model;
    EntityFragment* efrag;
    int32_t frame;
    float syncbase;
    uint8_t* colormap;
    uint8_t* base_colormap;
    int32_t colorshade;
    int32_t effects;
    int32_t skin;
    int32_t scale;
    int32_t drawflags;
    int32_t abslight;
    // The renderer's working words.
    int32_t visframe;      // frame at which it was last put on the visible list
    int32_t dlightframe;
    int32_t dlightbits;
    int32_t trivial_accept;
    BspNode* topnode;      // first world node splitting its box
    int32_t keynum;
};

// Links one entity into one world leaf.
struct EntityFragment {
    BspLeaf* leaf;
    EntityFragment* leafnext;
    ClientEntity* entity;
    EntityFragment* entnext;
};

struct DynamicLight {
    float origin[3];
    float radius;     // negative darkens
    float die;        // client time after which it is dead
    float decay;      // radius units per second toward 0
    float minlight;
    int32_t key;      // the owning entity, 0 none
    int32_t dark;
};

struct LightStyle {
    int32_t length;
    char map[64];
};

struct PlayerScore {
    char name[32];
    int32_t frags;
    int32_t colors;   // top colour in bits 4..7, bottom in 0..3
    uint8_t translations[64 * 256];
    float playerclass;  // 0 none
};

struct ClientState {
    int32_t movemessages;           // moves built since the level began
    MoveCommand cmd;                // the last move sent
    int32_t stats[CL_STAT_COUNT];
    InventoryState inventory;
    PlayerVars player_vars;
    float item_counts[INVENTORY_KINDS];
    int32_t camera_mode;
    ColorShift cshifts[COLOR_SHIFT_COUNT];
    ColorShift prev_cshifts[COLOR_SHIFT_COUNT];
    char puzzle_names[MAX_PUZZLE_PIECES][10];
    float mviewangles[2][3];        // view angles of the last two demo blocks
    float viewangles[3];
    float mvelocity[2][3];
    float velocity[3];
    float punchangle[3];
    float idealroll;
    float roll_drift_speed;
    float idealpitch;
    float pitch_drift_speed;
    int32_t no_drift;
    float drift_move_time;
    double last_drift_stop;
    float viewheight;
    int32_t paused;
    int32_t onground;
    int32_t inwater;
    int32_t intermission;           // 0 in play, else the intermission screen
    int32_t completed_time;
    double mtime[2];                // server times of the last two time messages, [0] newest
    double time;
    double oldtime;
    float last_received_message;
    Model* model_precache[MAX_PRECACHE];
    sfx_t* sound_precache[MAX_PRECACHE];
    char levelname[40];
    int32_t viewentity;
    int32_t player_entity;          // the local player's own entity: its slot + 1
    int32_t maxclients;
    int32_t gametype;
    Model* worldmodel;
    EntityFragment* free_efrags;
    int32_t num_entities;
    int32_t num_statics;
    ClientEntity viewent;           // the view weapon
    EffectSlot effects[MAX_EFFECTS];
    int32_t cdtrack;
    int32_t looptrack;
    char midi_name[128];
    uint8_t ref_frame;
    uint8_t prev_ref_frame;
    uint8_t ack_frame;
    uint8_t ref_sequence;
    uint8_t prev_ref_sequence;
    uint8_t record_state;
    PlayerScore* scores;
    int32_t light_level;
    EntityFrame ref_frames[3];      // the reference, the one being recorded, the merge buffer
    int16_t cleared_entities[MAX_CLEARED_ENTITIES];
    int16_t cleared_count;
    uint32_t objectives[2];
};
extern ClientState cl;

// ---- Arrays beside the records ----------------------------------------------------

extern ClientEntity cl_entities[MAX_CLIENT_ENTITIES];
extern ClientEntity cl_static_entities[MAX_STATIC_ENTITIES];
extern ClientEntity cl_temp_entities[MAX_TEMP_ENTITIES];
extern ClientEntity cl_effect_entities[MAX_EFFECT_ENTITIES];
extern ClientEntity* cl_visible_entities[MAX_VISIBLE_ENTITIES];
extern int32_t cl_num_visible_entities;
extern DynamicLight cl_dynamic_lights[MAX_DYNAMIC_LIGHTS];
extern LightStyle cl_lightstyles[MAX_CLIENT_LIGHTSTYLES];
extern EntityFragment cl_entity_fragments[MAX_ENTITY_FRAGMENTS];

// ---- Buttons ------------------------------------------------------------------------

// One console button: the keys holding it (0 none, -1 typed at the console)
// and its state bits: 1 held, 2 pressed since the last reading, 4 released
// since the last reading.
struct ButtonState {
    int32_t keys[2];
    int32_t state;
};
extern ButtonState in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown,
    in_strafe, in_moveleft, in_moveright, in_speed, in_attack, in_use, in_jump, in_klook, in_mlook, in_crouch,
    in_infoplaque;
// The state word of the mouse-look button, bit 0 set while +mlook is held.
extern int32_t& in_mlook_state;
extern int32_t in_impulse;
extern int32_t info_plaque_held;

// ---- Console variables ------------------------------------------------------------

// (_cl_name, _cl_color and _cl_playerclass are reached by name.)
extern Cvar cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed,
    cl_movespeedkey, cl_yawspeed, cl_pitchspeed, cl_anglespeedkey, cl_shownet, cl_nolerp, lookspring, lookstrafe,
    sensitivity, m_pitch, m_yaw, m_forward, m_side, cl_prettylights;

// ---- Records and connection ---------------------------------------------------------

void V_Startup();
void Chase_RegisterCvars();
void CL_Startup();
// Every entity fragment cleared and on the free list.
void CL_ResetEntityFragments();
void CL_ResetLevelState();
void CL_EstablishConnection(const char* host);
void CL_DropConnection();
void CL_Disconnect_f();
void CL_SignonReply();
void CL_PlayNextDemo();
int CL_ReadFromServer();
void CL_WriteToServer();
void CL_SensitivitySave_f();
// The sensitivity kept by "sensitivity_save save".
extern float cl_saved_sensitivity;
void CL_RunEffects();
void CL_FadeDynamicLights();
// Deletes the working level-state files ("*.gip") of a directory given with
// its trailing separator, or of the game directory when null.
void CL_DeleteSaveFiles(const char* directory);
// 0 when every file matching the pattern was copied, 1 when any failed.
int CL_CopySaveFiles(const char* source, const char* pattern, const char* destination);
float V_RollFromVelocity(const float* angles, const float* velocity);
void V_WhiteFlash_f();

// ---- Input and moves ----------------------------------------------------------------

void CL_RegisterInputCommands();
void CL_ButtonPress(ButtonState* b);
void CL_ButtonRelease(ButtonState* b);
float CL_ButtonFraction(ButtonState* b);
void CL_TurnView();
void CL_BuildMove(MoveCommand* cmd);
void CL_SendMove(const MoveCommand* cmd);
// Writes the 20-byte move packet for the move into buf.
void CL_WriteMovePacket(sizebuf* buf, const MoveCommand* cmd);

// ---- Demos ----------------------------------------------------------------------------

// The next server message into net_message: 0 none now, 1 reliable or a demo
// block, 2 unreliable, -1 connection lost.
int CL_GetMessage();
void CL_WriteDemoBlock();
void CL_EndDemoPlayback();
void CL_ReportTimeDemo();
void CL_RecordDemo_f();
void CL_StopRecording_f();
// Ends a recording with its disconnect block, whoever runs the line asking.
void CL_StopRecording();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
