// The client's records, its connection to a server, the answers to the
// server's signon stages, the demo loop and the client's share of each host
// frame.
#include "client/client.h"

#include <cstdio>
#include <cstring>

#include "client/cl_parse.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/zone.h"
#include "game/server.h"
#include "net/net.h"
#include "render/render.h"
#include "screen/screen.h"

// Holds the client's global records and runs a connection from connect to disconnect. CL_Startup
// has to come first, because it allocates cls.message, the buffer for everything bound for the
// server. A new connection starts at signon 0; the parser raises the stage and calls
// CL_SignonReply, which queues the answer in that buffer. Per frame, CL_ReadFromServer advances
// the clock and parses the waiting messages, while CL_WriteToServer sends the buffer and adds
// movement once signon equals SIGNONS. cls survives a level change, whereas CL_ResetLevelState
// wipes cl.
ClientPersistent cls = [] {
    ClientPersistent c{};
    c.state = CS_DISCONNECTED;
    c.demonum = 0;  // not -1: a start-up script's startdemos starts the loop
    // -1 means no forced track. ParseCdTrack compares against it, so the 0 left by c{} would force
    // track 0 while a demo plays or records.
    c.forcetrack = -1;
    return c;
}();
ClientState cl;
int32_t cl_intro_demo;

// Indexed by the server's entity number. Slot 0 is the world and receives the world model when a
// level starts.
ClientEntity cl_entities[MAX_CLIENT_ENTITIES];
ClientEntity cl_static_entities[MAX_STATIC_ENTITIES];
ClientEntity cl_temp_entities[MAX_TEMP_ENTITIES];
ClientEntity cl_effect_entities[MAX_EFFECT_ENTITIES];
ClientEntity* cl_visible_entities[MAX_VISIBLE_ENTITIES];
int32_t cl_num_visible_entities;
DynamicLight cl_dynamic_lights[MAX_DYNAMIC_LIGHTS];
LightStyle cl_lightstyles[MAX_CLIENT_LIGHTSTYLES];
EntityFragment cl_entity_fragments[MAX_ENTITY_FRAGMENTS];

#define CL_CVAR(var, name, text, archive) Cvar var = {name, const_cast<char*>(text), archive, 0, 0.0f, nullptr}

// The signon variables are reached by name from the host, the menus and the
// game logic; their records stay private.
static CL_CVAR(cl_name, "_cl_name", "player", 1);
// Holds two colours in one number, the top one in bits 4 to 7 and the bottom one in bits 0 to 3.
static CL_CVAR(cl_color, "_cl_color", "0", 1);
static CL_CVAR(cl_playerclass, "_cl_playerclass", "5", 1);
CL_CVAR(cl_upspeed, "cl_upspeed", "200", 0);
CL_CVAR(cl_forwardspeed, "cl_forwardspeed", "200", 1);
CL_CVAR(cl_backspeed, "cl_backspeed", "200", 1);
CL_CVAR(cl_sidespeed, "cl_sidespeed", "225", 0);
CL_CVAR(cl_movespeedkey, "cl_movespeedkey", "2.0", 0);
CL_CVAR(cl_yawspeed, "cl_yawspeed", "140", 0);
CL_CVAR(cl_pitchspeed, "cl_pitchspeed", "150", 0);
CL_CVAR(cl_anglespeedkey, "cl_anglespeedkey", "1.5", 0);
CL_CVAR(cl_shownet, "cl_shownet", "0", 0);
CL_CVAR(cl_nolerp, "cl_nolerp", "0", 0);
CL_CVAR(lookspring, "lookspring", "0", 1);
CL_CVAR(lookstrafe, "lookstrafe", "0", 1);
CL_CVAR(sensitivity, "sensitivity", "3", 1);
CL_CVAR(m_pitch, "m_pitch", "0.022", 1);
CL_CVAR(m_yaw, "m_yaw", "0.022", 1);
CL_CVAR(m_forward, "m_forward", "1", 1);
CL_CVAR(m_side, "m_side", "0.8", 1);
CL_CVAR(cl_prettylights, "cl_prettylights", "1", 0);

float cl_saved_sensitivity;

// Services of modules still to come; each goes once its module defines it.
void CL_PrecacheTempSounds();
void CL_EffectsStartup();
void CL_ClearStreams();
void CL_UpdateStreams();
void CL_ResetEffectTable();
void SB_ResetInventory();
void S_StopAllSounds(bool clear);
void SCR_ClearPlaque();

void CL_Startup() {
    SZ_Alloc(&cls.message, CL_MESSAGE_SIZE);
    CL_RegisterInputCommands();
    CL_PrecacheTempSounds();
    CL_EffectsStartup();

    Cvar* const variables[] = {&cl_name,         &cl_color,         &cl_playerclass, &cl_upspeed,    &cl_forwardspeed,
                               &cl_backspeed,    &cl_sidespeed,     &cl_movespeedkey, &cl_yawspeed,  &cl_pitchspeed,
                               &cl_anglespeedkey, &cl_shownet,      &cl_nolerp,      &lookspring,    &lookstrafe,
                               &sensitivity,     &m_pitch,          &m_yaw,          &m_forward,     &m_side,
                               &cl_prettylights};
    for (Cvar* v : variables) Cvar_RegisterVariable(v);

    Cmd_AddCommand("entities", CL_ListEntities_f);
    Cmd_AddCommand("disconnect", CL_Disconnect_f);
    Cmd_AddCommand("record", CL_RecordDemo_f);
    Cmd_AddCommand("stop", CL_StopRecording_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cmd_AddCommand("sensitivity_save", CL_SensitivitySave_f);
}

void CL_ResetEntityFragments() {
    memset(cl_entity_fragments, 0, sizeof cl_entity_fragments);
    // The loop stops one short of the end, so the last fragment keeps the null from the memset,
    // which ends the free list.
    for (int i = 0; i < MAX_ENTITY_FRAGMENTS - 1; i++) cl_entity_fragments[i].entnext = &cl_entity_fragments[i + 1];
    cl.free_efrags = cl_entity_fragments;
}

void CL_ResetLevelState() {
    // With a server active in this process the level memory is left alone; otherwise it is
    // released here, and pointers into it die with it.
    if (!SV_State.active) Host_ResetLevelMemory();
    // The wipe has to precede CL_ResetEntityFragments, which stores the head of the free list in
    // cl, and the start values set further down.
    memset(&cl, 0, sizeof cl);
    SZ_Clear(&cls.message);
    CL_ResetEntityFragments();
    memset(cl_entities, 0, sizeof cl_entities);
    memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
    memset(cl_lightstyles, 0, sizeof cl_lightstyles);
    CL_ClearStreams();
    CL_ResetEffectTable();
    // These start values replace the zeros of the wipe. The current and previous numbers differ
    // (99 and 199), so the two do not match before the first reference arrives.
    cl.ref_frame = 99;
    cl.prev_ref_frame = 199;
    cl.ack_frame = 199;
    cl.ref_sequence = 99;
    cl.prev_ref_sequence = 199;
    cl.record_state = 2;
    SCR_ClearPlaque();
    SB_ResetInventory();
}

// ---- Connection -------------------------------------------------------------------------

void CL_EstablishConnection(const char* host) {
    if (cls.state == CS_DEDICATED || cls.demoplayback) return;
    CL_DropConnection();
    cls.netcon = NET_Connect(host);
    if (!cls.netcon) Host_Error("CL_Connect: connect failed\n");
    Con_DevPrintf("CL_EstablishConnection: connected to %s\n", host);
    // -1 switches the demo loop off: CL_PlayNextDemo returns at once when it sees it.
    cls.demonum = -1;
    cls.state = CS_CONNECTED;
    cls.signon = 0;
}

// Ends either a demo playback or a live connection. With neither, it still clears particles,
// sounds, the loading stage and the playback and signon fields.
void CL_DropConnection() {
    R_ResetParticlePool();
    S_StopAllSounds(true);
    loading_stage = 0;
    if (cls.demoplayback) {
        CL_EndDemoPlayback();
    } else if (cls.state == CS_CONNECTED) {
        if (cls.demorecording) CL_StopRecording();
        Con_DevPrintf("Sending clc_disconnect\n");
        // Commands still queued are thrown away, so the disconnect byte travels alone. It goes out
        // unreliably and must be sent before NET_Close.
        SZ_Clear(&cls.message);
        MSG_WriteByte(&cls.message, clc_disconnect);
        NET_SendUnreliableMessage(cls.netcon, &cls.message);
        SZ_Clear(&cls.message);
        NET_Close(cls.netcon);
        cls.netcon = nullptr;
        cls.state = CS_DISCONNECTED;
        // The state is already CS_DISCONNECTED here, so a nested CL_DropConnection would not enter
        // this branch again.
        if (SV_State.active) Host_ShutdownServer(false);
        CL_DeleteSaveFiles(nullptr);
    }
    cls.timedemo = 0;
    cls.demoplayback = 0;
    cls.signon = 0;
}

void CL_Disconnect_f() {
    CL_DropConnection();
    // Covers a local server that is still active although the client was not connected to it, when
    // CL_DropConnection does not reach its own shutdown call.
    if (SV_State.active) Host_ShutdownServer(false);
}

// Queues one string command for the server.
static void CL_QueueCommand(const char* text) {
    MSG_WriteByte(&cls.message, clc_command);
    MSG_WriteString(&cls.message, text);
}

// ParseSignon calls this after storing the new stage. Stages 1 to 3 queue commands that go out
// with the next send; stage 4 just takes the loading plaque down.
void CL_SignonReply() {
    char text[sizeof cls.spawnparms + 16];
    Con_DevPrintf("CL_SignonReply: %i\n", cls.signon);
    switch (cls.signon) {
    case 1:
        CL_QueueCommand("prespawn");
        break;
    case 2: {
        snprintf(text, sizeof text, "name \"%s\"\n", cl_name.text);
        CL_QueueCommand(text);
        snprintf(text, sizeof text, "playerclass %i\n", (int)cl_playerclass.value);
        CL_QueueCommand(text);
        // Unpacks the two colours: 37 is sent as "color 2 5", since 37 >> 4 is 2 and 37 & 15 is 5.
        const int color = (int)cl_color.value;
        snprintf(text, sizeof text, "color %i %i\n", color >> 4, color & 15);
        CL_QueueCommand(text);
        // The whole spawn text reaches the message, whose own overflow rule
        // then decides; nothing is cut or written past a fixed buffer here.
        snprintf(text, sizeof text, "spawn %s", cls.spawnparms);
        CL_QueueCommand(text);
        break;
    }
    case 3:
        CL_QueueCommand("begin");
        Cache_PrintFreeSpace();
        break;
    case 4:
        SCR_HideLoadingPlaque();
        break;
    default:
        break;
    }
}

// demonum is the index of the demo to play next. Past the end of the list or at an empty name it
// wraps to 0, and if slot 0 is empty too the loop turns itself off.
void CL_PlayNextDemo() {
    if (cls.demonum == -1) return;
    SCR_ShowLoadingPlaque();
    if (cls.demonum < 0 || cls.demonum >= CL_MAX_DEMOS || !cls.demos[cls.demonum][0]) {
        cls.demonum = 0;
        if (!cls.demos[0][0]) {
            Con_Printf("No demos listed with startdemos\n");
            cls.demonum = -1;
            return;
        }
    }
    char text[MAX_DEMONAME + 16];
    // The precision stops the read after MAX_DEMONAME characters, even if a name fills its slot
    // without a terminator.
    snprintf(text, sizeof text, "playdemo %.*s\n", MAX_DEMONAME, cls.demos[cls.demonum]);
    Cbuf_PrependText(text);
    cls.demonum++;
}

// ---- The frame ----------------------------------------------------------------------------

int CL_ReadFromServer() {
    cl.oldtime = cl.time;
    // The clock moves before the messages are read. A server info among them wipes cl, both times
    // included.
    cl.time += Host_FrameTime;
    // The state is tested again on each turn, so a message that ends the connection ends the loop
    // too.
    while (cls.state == CS_CONNECTED) {
        const int ret = CL_GetMessage();
        if (ret == -1) Host_Error("CL_ReadFromServer: lost server connection");
        if (ret == 0) break;
        cl.last_received_message = (float)Host_RealTime;
        CL_ParseServerMessage();
    }
    if (cl_shownet.value != 0) Con_Printf("\n");
    CL_LinkEntities();
    CL_UpdateStreams();
    return 0;
}

void CL_WriteToServer() {
    if (cls.state != CS_CONNECTED) return;
    if (cls.signon == SIGNONS) {
        MoveCommand cmd;
        CL_BuildMove(&cmd);
        IN_AddDeviceMoves(&cmd);
        CL_SendMove(&cmd);
    }
    // Playback sends nothing but still reaches the SZ_Clear below, because signon messages in a
    // demo queue replies as well. When the connection cannot send yet, the early return keeps the
    // buffer for a later frame.
    if (!cls.demoplayback) {
        if (!cls.message.cursize) return;
        if (!NET_CanSendMessage(cls.netcon)) {
            Con_DevPrintf("CL_WriteToServer: can't send\n");
            return;
        }
        if (NET_SendMessage(cls.netcon, &cls.message) == -1)
            Host_Error("CL_WriteToServer: lost server connection");
    }
    SZ_Clear(&cls.message);
}

void CL_SensitivitySave_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("sensitivity_save <save/restore>\n");
        return;
    }
    if (!COM_Strcasecmp(Cmd_Argv(1), "save")) cl_saved_sensitivity = sensitivity.value;
    else if (!COM_Strcasecmp(Cmd_Argv(1), "restore")) Cvar_SetValue("sensitivity", cl_saved_sensitivity);
}
