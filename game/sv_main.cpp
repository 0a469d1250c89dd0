// Server: its variables, the model precache look-up, the reconnect before a
// level change, the server flags carried across levels, the edict list, and
// the taking of new connections into client slots with their server info.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "net/net.h"
#include "platform/dev_fs.h"

// Holds the server's global state and carries a new network connection up to the first stage of
// signing on. Host_CheckForNewClients gives each waiting connection the lowest free slot,
// SV_ConnectClient wipes and refills that slot, and SV_SendServerInfo queues the level description
// in the slot's own message buffer. The model and sound precache tables are read up to their first
// null entry, so they must be filled without gaps.
ServerPersistent SV_Persistent;
ServerState SV_State;
ClientSlot* Host_CurrentClient;
Edict* SV_Player;
int32_t sv_kingofhill;
uint32_t SV_ObjectiveMask[2];
// Five bytes hold the star, up to three digits and the terminator: index 12 gives "*12", and a
// four-digit index would be cut short.
char sv_localmodels[MAX_SERVER_MODELS][5];

// The float in each entry starts at 0 whatever the default text says. The const_cast only fits the
// literal to the field's type; the literal itself must not be written to.
Cvar sv_maxvelocity = {"sv_maxvelocity", const_cast<char*>("2000"), 0, 0, 0.0f, nullptr};
Cvar sv_gravity = {"sv_gravity", const_cast<char*>("800"), 0, 1, 0.0f, nullptr};
Cvar sv_friction = {"sv_friction", const_cast<char*>("4"), 0, 1, 0.0f, nullptr};
Cvar sv_edgefriction = {"edgefriction", const_cast<char*>("2"), 0, 0, 0.0f, nullptr};
Cvar sv_stopspeed = {"sv_stopspeed", const_cast<char*>("100"), 0, 0, 0.0f, nullptr};
Cvar sv_maxspeed = {"sv_maxspeed", const_cast<char*>("640"), 0, 1, 0.0f, nullptr};
Cvar sv_accelerate = {"sv_accelerate", const_cast<char*>("10"), 0, 0, 0.0f, nullptr};
Cvar sv_idealpitchscale = {"sv_idealpitchscale", const_cast<char*>("0.8"), 0, 0, 0.0f, nullptr};
Cvar sv_idealrollscale = {"sv_idealrollscale", const_cast<char*>("0.8"), 0, 0, 0.0f, nullptr};
Cvar sv_aim = {"sv_aim", const_cast<char*>("0.93"), 0, 0, 0.0f, nullptr};
Cvar sv_nostep = {"sv_nostep", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar sv_walkpitch = {"sv_walkpitch", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar sv_flypitch = {"sv_flypitch", const_cast<char*>("20"), 0, 0, 0.0f, nullptr};
Cvar sv_sound_distance = {"sv_sound_distance", const_cast<char*>("800"), 1, 0, 0.0f, nullptr};
Cvar sv_update_player = {"sv_update_player", const_cast<char*>("1"), 1, 0, 0.0f, nullptr};
Cvar sv_update_monsters = {"sv_update_monsters", const_cast<char*>("1"), 1, 0, 0.0f, nullptr};
Cvar sv_update_missiles = {"sv_update_missiles", const_cast<char*>("1"), 1, 0, 0.0f, nullptr};
Cvar sv_update_misc = {"sv_update_misc", const_cast<char*>("1"), 1, 0, 0.0f, nullptr};
Cvar sv_ce_scale = {"sv_ce_scale", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
Cvar sv_ce_max_size = {"sv_ce_max_size", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};

void SV_Init() {
    // A variable defined above is registered only if it is listed here too.
    Cvar* vars[] = {&sv_maxvelocity,     &sv_gravity,        &sv_friction,        &sv_edgefriction,
                    &sv_stopspeed,       &sv_maxspeed,       &sv_accelerate,      &sv_idealpitchscale,
                    &sv_idealrollscale,  &sv_aim,            &sv_nostep,          &sv_walkpitch,
                    &sv_flypitch,        &sv_sound_distance, &sv_update_player,   &sv_update_monsters,
                    &sv_update_missiles, &sv_update_misc,    &sv_ce_scale,        &sv_ce_max_size};
    for (Cvar* v : vars) Cvar_RegisterVariable(v);
    Cmd_AddCommand("sv_edicts", SV_Edicts_f);
    for (int i = 0; i < MAX_SERVER_MODELS; i++)
        snprintf(sv_localmodels[i], sizeof sv_localmodels[i], "*%i", i);
    sv_kingofhill = 0;
}

// Linear, case-sensitive search. A result of 0 can mean an empty name as well as a missing model,
// and only the missing one is reported on the console.
int32_t SV_ModelIndex(const char* name) {
    if (!name || !name[0]) return 0;
    for (int32_t i = 0; i < MAX_SERVER_MODELS && SV_State.model_precache[i]; i++)
        if (!strcmp(SV_State.model_precache[i], name)) return i;
    Con_Printf("SV_ModelIndex: model %s not precached\n", name);
    return 0;
}

void SV_SendReconnect() {
    uint8_t data[128];
    sizebuf msg = {0, 0, data, sizeof data, 0};
    MSG_WriteByte(&msg, svc_stufftext);
    MSG_WriteString(&msg, "reconnect\n");
    NET_SendToAll(&msg, 5);
    // A dedicated server has no local client to reconnect, so the command is queued here only for
    // the other states.
    if (cls.state != CS_DEDICATED) Cbuf_PrependText("reconnect\n");
}

// Only the server flags are kept; the clients' spawn_parameters are not touched. The flags are a
// float in the game logic, so an out-of-range value is clamped instead of converted directly.
void SV_SaveSpawnParms() { SV_Persistent.serverflags = COM_SaturateInt(PR_GLOBAL(server_flags)); }

// The name of the function a function word holds; a word outside the table
// (the game logic may store anything there) names nothing rather than reading
// past the table.
static const char* SV_FunctionName(int32_t fnum) {
    if (!pr_functions || fnum < 0 || fnum >= pr_header.num_functions) return "";
    const char* name = PR_StringTextOrNull(pr_functions[fnum].s_name);
    return name ? name : "";
}

// Gives an empty string for a value without text, because the result goes straight to a %s.
static const char* SV_StringOrEmpty(int32_t value) {
    const char* text = PR_StringTextOrNull(value);
    return text ? text : "";
}

void SV_WriteEdictList(const char* path) {
    FILE* f = DevFs_FOpen(path, "w");
    if (!f) {
        Con_Printf("Could not open %s\n", path);
        return;
    }
    fprintf(f, "Number of Edicts: %d\n", SV_State.num_edicts);
    fprintf(f, "Server Time: %f\n", SV_State.time);
    fprintf(f, "\n");
    fprintf(f, "Num.     Time Class Name                     Model                          Think                 "
               "                   Touch                                    Use\n");
    // The column widths add up to 192, and six separating spaces and the terminator make 199
    // bytes, within the 256. Widening a column means checking this sum and changing the row format
    // below to match.
    char rule[256];
    int at = 0;
    const int widths[] = {4, 8, 30, 30, 40, 40, 40};
    for (size_t w = 0; w < sizeof widths / sizeof widths[0]; w++) {
        if (w) rule[at++] = ' ';
        for (int i = 0; i < widths[w]; i++) rule[at++] = '-';
    }
    rule[at] = 0;
    fprintf(f, "%s\n", rule);
    // Starts after the world, edict 0, which the count in the heading includes: a count of 10
    // gives rows 1 to 9. Slots are not filtered, so freed ones would be listed too.
    for (int32_t i = 1; i < SV_State.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        EntityFields* v = ED_Vars(e);
        fprintf(f, "%3d. %8.2f %-30s %-30s %-40s %-40s %-40s\n", i, v->next_think, SV_StringOrEmpty(v->class_name),
                SV_StringOrEmpty(v->model_name), SV_FunctionName(v->on_think), SV_FunctionName(v->on_touch),
                SV_FunctionName(v->word47));
    }
    fclose(f);
}

void SV_Edicts_f() {
    if (!SV_State.active) {
        Con_Printf("This command can only be executed on a server running a map\n");
        return;
    }
    SV_WriteEdictList(Cmd_Argc() > 1 ? Cmd_Argv(1) : "edicts.txt");
}

void SV_ClearDatagram() { SZ_Clear(&SV_State.datagram); }

static constexpr float SERVER_VERSION = 1.12f;
static constexpr int GAME_TYPE_DEATHMATCH = 1;

// Appends to the client's message buffer and sends nothing itself. That buffer and player_entity
// must already be set, and the reader depends on the order of the writes.
void SV_SendServerInfo(ClientSlot* client) {
    sizebuf* msg = &client->message;
    char text[64];
    snprintf(text, sizeof text, "%c\nVERSION %4.2f SERVER (%i CRC)", 2, SERVER_VERSION, (int)pr_crc);
    MSG_WriteByte(msg, svc_print);
    MSG_WriteString(msg, text);

    MSG_WriteByte(msg, svc_serverinfo);
    MSG_WriteLong(msg, GAME_PROTOCOL);
    MSG_WriteByte(msg, SV_Persistent.maxclients);
    // Coop wins when both variables are set. The short follows only the deathmatch byte, so a
    // reader must test that byte before going on.
    if (coop.value == 0 && deathmatch.value != 0) {
        MSG_WriteByte(msg, GAME_TYPE_DEATHMATCH);
        MSG_WriteShort(msg, sv_kingofhill);
    } else {
        MSG_WriteByte(msg, 0);
    }
    EntityFields* world = ED_Vars(EDICT_NUM(0));
    const char* level_name = nullptr;
    if (world->message_index > 0 && world->message_index <= (float)pr_string_table.count)
        level_name = PR_TableLine(&pr_string_table, COM_SaturateInt(world->message_index) - 1);
    else
        level_name = PR_StringTextOrNull(world->net_name);
    MSG_WriteString(msg, level_name ? level_name : "");
    // Entries are sent without numbers: the first string is index 1, and an empty string closes
    // the list.
    for (int i = 1; i < MAX_SERVER_MODELS && SV_State.model_precache[i]; i++)
        MSG_WriteString(msg, SV_State.model_precache[i]);
    MSG_WriteString(msg, "");
    for (int i = 1; i < MAX_SERVER_SOUNDS && SV_State.sound_precache[i]; i++)
        MSG_WriteString(msg, SV_State.sound_precache[i]);
    MSG_WriteString(msg, "");

    MSG_WriteByte(msg, svc_cdtrack);
    MSG_WriteByte(msg, SV_State.cd_track);
    MSG_WriteByte(msg, SV_State.cd_track);
    MSG_WriteByte(msg, svc_midi_name);
    MSG_WriteString(msg, SV_State.midi_name);
    MSG_WriteByte(msg, svc_setview);
    MSG_WriteShort(msg, NUM_FOR_EDICT(client->player_entity));
    MSG_WriteByte(msg, svc_signonnum);
    MSG_WriteByte(msg, 1);
    client->signon_pending = 1;
    // Also takes a slot that was already in play back to the unspawned state.
    client->spawned = 0;
}

// The caller must have stored the connection in the slot, since it is read from there before the
// wipe.
void SV_ConnectClient(int32_t slot) {
    ClientSlot* client = &SV_Persistent.clients[slot];
    bsocket* connection = client->connection;
    Con_DevPrintf("Client %s connected\n", connection->address_text);

    // A saved game being loaded gives the returning player what it carried.
    float spawn_parameters[SPAWN_PARMS];
    if (SV_State.loadgame) memcpy(spawn_parameters, client->spawn_parameters, sizeof spawn_parameters);

    // Clears the whole slot, so whatever must survive, the connection and a loaded game's
    // parameters, is copied out above and put back below.
    memset(client, 0, sizeof *client);
    client->send_all = 1;
    client->connection = connection;
    snprintf(client->name, sizeof client->name, "unconnected");
    client->active = 1;
    client->spawned = 0;
    // Edict 0 is the world, so slot 0 plays edict 1, slot 1 edict 2, and so on.
    client->player_entity = EDICT_NUM(slot + 1);
    // Both buffers point into the slot itself, so a slot copied elsewhere would still write into
    // the old one.
    client->message = {1, 0, client->message_buffer, MAX_CLIENT_MESSAGE, 0};
    client->datagram = {0, 0, client->datagram_buffer, MAX_DATAGRAM, 0};
    // All clients share one array, with slot 2 starting at 2 * CLIENT_FRAMES; clearing the range
    // drops records of the slot's previous user.
    if (SV_State.frames) memset(&SV_State.frames[slot * CLIENT_FRAMES], 0, CLIENT_FRAMES * sizeof(SentFrame));
    client->privileged = 0;
    if (SV_State.loadgame) memcpy(client->spawn_parameters, spawn_parameters, sizeof spawn_parameters);
    SV_SendServerInfo(client);
}

void Host_CheckForNewClients() {
    while (bsocket* connection = NET_CheckNewConnections()) {
        int32_t slot = 0;
        while (slot < SV_Persistent.maxclients && SV_Persistent.clients[slot].active) slot++;
        // Running out of slots is fatal, so the network layer must not accept more connections
        // than maxclients.
        if (slot == SV_Persistent.maxclients) Sys_FatalError("Host_CheckForNewClients: no free clients");
        SV_Persistent.clients[slot].connection = connection;
        // Marks the slot active, so the next connection in this loop moves on to another one.
        SV_ConnectClient(slot);
        net_accepted_count++;
    }
}
