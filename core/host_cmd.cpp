// Host commands: what the player, scripts and connected clients use to drive
// the game. One handler serves both a line typed here (CMDSRC_LOCAL) and the
// same line sent by a client (CMDSRC_CLIENT, with Host_CurrentClient and
// SV_Player set to the sender); a player command typed here forwards itself
// to the server, which acts on it when it comes back from the client.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_save.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/model.h"
#include "game/pr_cmds.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/sv_effects.h"
#include "game/sv_phys.h"
#include "game/sv_send.h"
#include "net/net.h"
#include "render/render.h"
#include "screen/screen.h"

// One flag for the whole server, not one per client: Host_Noclip_f sets or clears it on every
// toggle, whichever client sent the command.
int32_t Host_NoclipActive;

static constexpr float HOST_VERSION = 1.12f;
// Bits inside the player's flags field. That field is a float, so Host_ToggleFlag turns it into an
// integer, flips the bit and stores the result back as a float.
static constexpr int32_t FLAG_GODMODE = 0x40;
static constexpr int32_t FLAG_NOTARGET = 0x80;
static constexpr int MAX_DEMOS = 8;
// Size of a chat line buffer with its terminator: 62 characters of prefix and text, the newline
// and the zero byte fill it exactly.
static constexpr int CHAT_LINE = 64;

// Indexed by class number minus one, so the order of the names is part of the meaning.
static const char* const host_class_names[] = {"Paladin", "Crusader", "Necromancer", "Assassin", "Demoness"};

// The class name of a class number, null outside the table.
static const char* Host_ClassName(int value) {
    // The bound comes from the table itself, so a name added at the end is accepted without
    // another change. Class 1 gives the first name, 5 the last, and 0 or 6 gives null.
    if (value < 1 || value > (int)(sizeof host_class_names / sizeof host_class_names[0])) return nullptr;
    return host_class_names[value - 1];
}

// Needs Host_CurrentClient set to a client that has an entity, so handlers call it only once they
// know they are acting for a client.
static EntityFields* Host_PlayerVars() { return ED_Vars(Host_CurrentClient->player_entity); }

// The slot's index by pointer distance, so the client must be an element of the server's own
// array. Slot 0 owns entity 1, as Host_Spawn_f shows when it adds one.
static int32_t Host_SlotNumber(const ClientSlot* client) { return (int32_t)(client - SV_Persistent.clients); }

// A command that acts only when a client sends it: typed here it goes to the server.
static bool Host_ForwardedLocally() {
    // A true result means the line has been passed on and the handler must return at once. When
    // the same line comes back with CMDSRC_CLIENT this gives false and the handler does its work.
    if (Cmd_Source != CMDSRC_LOCAL) return false;
    Cmd_ForwardToServer_f();
    return true;
}

// Cheats are for single-player games at the lower skills, or privileged clients.
static bool Host_CheatAllowed(bool test_coop) {
    // Privilege overrides every other condition. Otherwise deathmatch forbids cheats, skill may be
    // at most 2, and cooperative play forbids only the commands that pass test_coop: god and
    // noclip do, notarget and give do not. The game modes are read from the program's globals, the
    // skill from the variable.
    if (Host_CurrentClient->privileged) return true;
    return PR_GLOBAL(deathmatch_mode) == 0 && (!test_coop || PR_GLOBAL(coop_mode) == 0) && skill.value <= 2;
}

static void Host_Status_f() {
    // The report is written once and sent through this pointer: to the console for a typed
    // command, to the asking client otherwise. A typed status with no server running here is
    // forwarded instead.
    void (*print)(const char*, ...) = Con_Printf;
    if (Cmd_Source == CMDSRC_LOCAL) {
        if (!SV_State.active) {
            Cmd_ForwardToServer_f();
            return;
        }
    } else {
        print = Host_PrintToClient;
    }
    print("host:    %s\n", Cvar_GetString("hostname"));
    print("version: %4.2f\n", HOST_VERSION);
    if (tcpip_available) print("tcp/ip:  %s\n", my_tcpip_address);
    print("map:     %s\n", SV_State.name);
    print("players: %i active (%i max)\n\n", net_accepted_count, SV_Persistent.maxclients);
    for (int j = 0; j < SV_Persistent.maxclients; j++) {
        const ClientSlot* client = &SV_Persistent.clients[j];
        if (!client->active) continue;
        // A slot without a connection counts as connected just now, so its time shows as zero.
        const double connect_time = client->connection ? client->connection->connect_time : net_clock;
        // Splits the seconds step by step: 3725 gives 62 minutes and 5 seconds, then 1 hour and 2
        // minutes, printed as 1:02:05.
        int seconds = COM_SaturateInt(net_clock - connect_time);
        int minutes = seconds / 60, hours = 0;
        if (minutes) {
            seconds -= 60 * minutes;
            hours = minutes / 60;
            if (hours) minutes -= 60 * hours;
        }
        const int frags = client->player_entity ? COM_SaturateInt(ED_Vars(client->player_entity)->frags) : 0;
        // The number shown is the slot plus one, which is the number that "kick #" expects. The
        // name is padded or cut to 16 characters to keep the columns aligned.
        print("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", (unsigned)(j + 1), client->name, frags, hours, minutes,
              seconds);
        print("   %s\n", client->connection ? client->connection->address_text : "");
    }
}

static void Host_Quit_f() {
    // Outside the console a player is sent to the quit menu first. A dedicated server has no menu
    // to show and exits directly.
    if (key_dest != KEYDEST_CONSOLE && cls.state != CS_DEDICATED) {
        M_MenuQuit_f();
        return;
    }
    // The local client leaves first, then the server is shut down in the orderly way (crash is
    // false), and the process ends last.
    CL_DropConnection();
    Host_ShutdownServer(false);
    Sys_ExitProgram();
}

static void Host_ToggleFlag(int32_t bit, bool test_coop, const char* on, const char* off) {
    if (Host_ForwardedLocally() || !Host_CheatAllowed(test_coop)) return;
    EntityFields* v = Host_PlayerVars();
    // The exclusive or makes the same command switch on and off. Flags of 8 with bit 0x40 become
    // 72 and print the "on" text; the next use gives 8 again and prints "off".
    const int32_t flags = COM_SaturateInt(v->flags) ^ bit;
    v->flags = (float)flags;
    Host_PrintToClient("%s", (flags & bit) ? on : off);
}

static void Host_God_f() { Host_ToggleFlag(FLAG_GODMODE, true, "godmode ON\n", "godmode OFF\n"); }
static void Host_Notarget_f() { Host_ToggleFlag(FLAG_NOTARGET, false, "notarget ON\n", "notarget OFF\n"); }

static void Host_Noclip_f() {
    if (Host_ForwardedLocally() || !Host_CheatAllowed(true)) return;
    EntityFields* v = Host_PlayerVars();
    // Any movement type other than noclip counts as off. Leaving noclip sets walking and does not
    // bring back an earlier movement type.
    if (v->movetype != MOVETYPE_NOCLIP) {
        Host_NoclipActive = 1;
        v->movetype = MOVETYPE_NOCLIP;
        Host_PrintToClient("noclip ON\n");
    } else {
        Host_NoclipActive = 0;
        v->movetype = MOVETYPE_WALK;
        Host_PrintToClient("noclip OFF\n");
    }
}

static void Host_Give_f() {
    if (Host_ForwardedLocally() || !Host_CheatAllowed(false)) return;
    // Only the first character of the item word counts.
    const char item = Cmd_Argv(1)[0];
    EntityFields* v = Host_PlayerVars();
    if (item >= '2' && item <= '9') {
        // The digits 2 to 9 map to item bits 0 to 7, so '2' adds 1 and '9' adds 128. The bit is
        // or-ed in, so items already held stay and giving one twice changes nothing.
        v->items = (float)(COM_SaturateInt(v->items) | (1 << (item - '2')));
    } else if (item == 'h') {
        // The amount replaces the current health and is not added to it. Text that is not a number
        // reads as 0.
        v->health = (float)atoi(Cmd_Argv(2));
    }
}

static void Host_Ping_f() {
    if (Host_ForwardedLocally()) return;
    Host_PrintToClient("Client ping times:\n");
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        const ClientSlot* client = &SV_Persistent.clients[i];
        if (!client->active) continue;
        float total = 0;
        for (float sample : client->ping_times) total += sample;
        // Averages the samples and turns seconds into milliseconds: sixteen samples of 0.125 add
        // up to 2 and print as 125.
        Host_PrintToClient("%4i %s\n", COM_SaturateInt(total / 16 * 1000), client->name);
    }
}

// Appends the words from `first` on, each followed by one blank, as far as
// the buffer holds whole words.
static void Host_JoinWords(char* out, size_t size, int first) {
    // The buffer must already hold a terminated string, since the words go after what is there.
    // Callers that want a fresh list put a zero in the first byte before the call.
    size_t used = strlen(out);
    for (int i = first; i < Cmd_Argc(); i++) {
        const char* word = Cmd_Argv(i);
        const size_t length = strlen(word);
        // The word, its blank and the terminator must all fit. With 8 bytes and nothing used, a
        // word of 6 letters fits and one of 7 does not. The first word that does not fit ends the
        // list, so a shorter one after it is never taken out of turn.
        if (used + length + 1 >= size) break;
        memcpy(out + used, word, length);
        out[used + length] = ' ';
        used += length + 1;
        out[used] = 0;
    }
}

static constexpr uint32_t OBJECTIVE_DEATHMATCH_BIT = 0x80000000u;

static void Host_Map_f() {
    if (Cmd_Argc() < 2) {
        Con_Printf("map <levelname>: start a new server\nCurrently on: %s\n", cl.levelname);
        Con_Printf("%s\n", cls.mapstring);
        return;
    }
    // A client may ask for the usage text above but cannot start a new server.
    if (Cmd_Source != CMDSRC_LOCAL) return;
    // A name the server cannot hold leaves the running level alone.
    if (!SV_SpawnNamesFit(Cmd_Argv(1), nullptr)) return;

    // The value -1 switches the demo loop off, and Host_Startdemos_f will not start playback while
    // it stands.
    cls.demonum = -1;
    CL_DropConnection();
    // The old connection and server have to be gone before the new level is spawned below. From
    // here on the command has no way back to the previous game.
    Host_ShutdownServer(false);
    key_dest = KEYDEST_GAME;
    SCR_ShowLoadingPlaque();

    SV_ObjectiveMask[0] = 0;
    // Cooperative play wins when both variables are set: the deathmatch bit goes in only with coop
    // at 0.
    SV_ObjectiveMask[1] = (coop.value == 0 && deathmatch.value != 0) ? OBJECTIVE_DEATHMATCH_BIT : 0;

    cls.mapstring[0] = 0;
    // One byte less than the buffer is offered, which leaves room for the newline appended next.
    // Joining from word 0 keeps the command name too, so the string is a complete line.
    Host_JoinWords(cls.mapstring, sizeof cls.mapstring - 1, 0);
    strcat(cls.mapstring, "\n");

    SV_Persistent.serverflags = 0;
    char name[sizeof SV_State.name];
    snprintf(name, sizeof name, "%s", Cmd_Argv(1));
    SpawnServer(name, nullptr);

    // Only a server that really came up is joined, and a dedicated one has no local client to join
    // with.
    if (SV_State.active && cls.state != CS_DEDICATED) {
        loading_stage = 2;
        cls.spawnparms[0] = 0;
        // The words after the level name become the client's spawn parameters text, stored before
        // the local connection is made.
        Host_JoinWords(cls.spawnparms, sizeof cls.spawnparms, 2);
        Cmd_ExecuteLine("connect local", CMDSRC_LOCAL);
    }
}

static void Host_Changelevel_f() {
    if (Cmd_Argc() < 2) {
        Con_Printf("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    // During demo playback the level belongs to the recording, so there is nothing here to change.
    if (!SV_State.active || cls.demoplayback) {
        Con_Printf("Only the server may changelevel\n");
        return;
    }
    // A start spot that was not typed stays null through to SpawnServer, which can thus tell it
    // from an empty name.
    const char* startspot = Cmd_Argc() >= 3 ? Cmd_Argv(2) : nullptr;
    if (!SV_SpawnNamesFit(Cmd_Argv(1), startspot)) return;
    // The level's own commands may run while it spawns: keep the names.
    char name[sizeof SV_State.name], spot[sizeof SV_State.startspot];
    snprintf(name, sizeof name, "%s", Cmd_Argv(1));
    snprintf(spot, sizeof spot, "%s", startspot ? startspot : "");
    // Must come before the spawn, while the players of the old level still exist. Host_Spawn_f
    // later copies each client's spawn_parameters into the program's globals when the player
    // enters the new level.
    SV_SaveSpawnParms();
    SpawnServer(name, startspot ? spot : nullptr);
}

static void Host_Restart_f() {
    if (Cmd_Source != CMDSRC_LOCAL || !SV_State.active || cls.demoplayback) return;
    char name[sizeof SV_State.name], spot[sizeof SV_State.startspot];
    // The names are copied out because SpawnServer sets up the very state they live in.
    snprintf(name, sizeof name, "%s", SV_State.name);
    snprintf(spot, sizeof spot, "%s", SV_State.startspot);
    if (Cmd_Argc() == 2 && !COM_Strcasecmp(Cmd_Argv(1), "restore")) {
        // "restart restore" first tries the stored state of this level. A result other than zero
        // means that it could not be used: the level is then spawned afresh and the saved clients
        // are put back into it.
        if (Host_ReadLevelState(name, spot, LEVEL_READ_RESTART_RESTORE) != 0) {
            SpawnServer(name, spot);
            Host_ReenterSavedClients();
        }
        return;
    }
    // Unlike changelevel, this does not save spawn parameters first, so the ones stored earlier
    // stay in force for the restarted level.
    SpawnServer(name, spot);
}

// Serves as a command and as the last step of connect. It opens no connection itself and only
// resets the client's side.
void Host_Reconnect_f() {
    R_ResetParticlePool();
    SCR_ShowLoadingPlaque();
    cls.signon = 0;
}

static void Host_Connect_f() {
    cls.demonum = -1;
    // A running demo occupies the client, so it is ended and its connection dropped before a real
    // one is opened.
    if (cls.demoplayback) {
        CL_EndDemoPlayback();
        CL_DropConnection();
    }
    char host[128];
    snprintf(host, sizeof host, "%s", Cmd_Argv(1));
    CL_EstablishConnection(host);
    Host_Reconnect_f();
}

static void Host_Name_f() {
    if (Cmd_Argc() == 1) {
        Con_Printf("\"name\" is \"%s\"\n", Cvar_GetString("_cl_name"));
        return;
    }
    // Names hold 15 characters and a terminator; the rest is cut. With several words the whole
    // argument text is taken as the name.
    char name[16];
    snprintf(name, sizeof name, "%s", Cmd_Argc() == 2 ? Cmd_Argv(1) : Cmd_Args());
    // Everything from the brace on is lost, not just the brace: "ab{cd" becomes "ab".
    if (char* brace = strchr(name, '{')) {
        *brace = 0;
        Con_Printf("Illegal char in name removed!\n");
    }
    if (Cmd_Source == CMDSRC_LOCAL) {
        // An unchanged name stops here, so nothing is sent to the server. The comparison uses the
        // cut name, which is also the form that is stored.
        if (!strcmp(Cvar_GetString("_cl_name"), name)) return;
        Cvar_Set("_cl_name", name);
        // The line goes out as it was typed, and the server's run of this same handler applies the
        // same cuts to it.
        if (cls.state == CS_CONNECTED) Cmd_ForwardToServer_f();
        return;
    }
    ClientSlot* client = Host_CurrentClient;
    if (client->name[0] && strcmp(client->name, "unconnected") && strcmp(client->name, name))
        Con_Printf("%s renamed to %s\n", client->name, name);
    snprintf(client->name, sizeof client->name, "%s", name);
    // Taken from the slot's own buffer, so it must follow the copy into client->name.
    Host_PlayerVars()->net_name = PR_EngineString(client->name);
    // Goes into the server's shared reliable datagram, not one client's message: the slot number
    // first, then the name.
    MSG_WriteByte(&SV_State.reliable_datagram, svc_updatename);
    MSG_WriteByte(&SV_State.reliable_datagram, Host_SlotNumber(client));
    MSG_WriteString(&SV_State.reliable_datagram, client->name);
}

static void Host_Playerclass_f() {
    if (Cmd_Argc() == 1) {
        const int current = COM_SaturateInt(Cvar_GetValue("_cl_playerclass"));
        const char* name = Host_ClassName(current);
        if (name) Con_Printf("\"playerclass\" is %d (\"%s\")\n", current, name);
        else Con_Printf("\"playerclass\" is %d (\"unknown\")\n", current);
        return;
    }
    float value = (float)atof(Cmd_Argc() == 2 ? Cmd_Argv(1) : Cmd_Args());
    // Tested before the source is looked at, so class 5 is refused both when typed here and when a
    // client sends it, although the name table lists it.
    if (value == 5) {
        Con_Printf("That class is only available in the mission pack.\n");
        return;
    }
    if (Cmd_Source == CMDSRC_LOCAL) {
        Cvar_SetValue("_cl_playerclass", value);
        // The program's own copy of the class is kept in step with the variable, but only when a
        // program is loaded and has such a global.
        if (float* global = pr_globals ? PR_PlayerClassGlobal() : nullptr) *global = value;
        if (cls.state == CS_CONNECTED) Cmd_ForwardToServer_f();
        return;
    }
    ClientSlot* client = Host_CurrentClient;
    EntityFields* v = Host_PlayerVars();
    // A player who has a class keeps it.
    if (SV_State.loadgame || client->player_class != 0) value = v->class_number != 0 ? v->class_number : client->player_class;
    // The value may no longer be the one asked for. With player_class 2 and an entity class of 3,
    // a request for 1 ends as 3; with an entity class of 0 it ends as 2. Slot and entity are made
    // equal before the program sees them.
    client->player_class = value;
    v->class_number = value;
    // The program finds the player it acts on through this global, so it has to be set before the
    // call. The function runs even when the class stayed the same.
    PR_GLOBAL(subject_entity) = EDICT_TO_PROG(client->player_entity);
    PR_ExecuteProgram(PR_GLOBAL(on_class_change));
    MSG_WriteByte(&SV_State.reliable_datagram, svc_updateclass);
    MSG_WriteByte(&SV_State.reliable_datagram, Host_SlotNumber(client));
    MSG_WriteByte(&SV_State.reliable_datagram, COM_SaturateInt(client->player_class));
}

static void Host_Version_f() {
    Con_Printf("Version %4.2f\n", HOST_VERSION);
    Con_Printf("Exe: 09:00:13 Jul 10 2007\n");
}

// The text of a chat command: the argument text without its surrounding
// quotes, cut so that it fits after `prefix` in a line of 62 characters.
static void Host_ChatLine(char* line, const char* prefix) {
    // The size passed is one less than the buffer, which limits the prefix to 62 characters and
    // keeps a byte for the newline. Passing it as an argument to "%s" keeps percent signs in a
    // name as plain text.
    snprintf(line, CHAT_LINE - 1, "%s", prefix);
    char text[1024];
    snprintf(text, sizeof text, "%s", Cmd_Args());
    char* p = text;
    if (*p == '"') {
        p++;
        const size_t length = strlen(p);
        // The length test covers a text that is a single quote: nothing follows it, and index -1
        // must not be written.
        if (length) p[length - 1] = 0;
    }
    // What the prefix leaves of the 62 characters. A prefix of 6 leaves 56, and the newline and
    // terminator then bring a full line to exactly 64 bytes.
    const size_t room = CHAT_LINE - 2 - strlen(line);
    if (strlen(p) > room) p[room] = 0;
    strcat(line, p);
    strcat(line, "\n");
}

static void Host_SendChat(bool team_only) {
    bool from_server = false;
    if (Cmd_Source == CMDSRC_LOCAL) {
        // A player's own machine passes the line to the server. A dedicated server has no client
        // to send through, so it speaks under its host name, and to everyone even for say_team.
        if (cls.state != CS_DEDICATED) {
            Cmd_ForwardToServer_f();
            return;
        }
        from_server = true;
        team_only = false;
    }
    if (Cmd_Argc() < 2) return;

    ClientSlot* sender = Host_CurrentClient;
    char prefix[CHAT_LINE];
    if (from_server) snprintf(prefix, sizeof prefix, "\001<%s> ", Cvar_GetString("hostname"));
    else snprintf(prefix, sizeof prefix, "\001%s: ", sender->name);
    char line[CHAT_LINE];
    Host_ChatLine(line, prefix);

    const float team = from_server ? 0 : ED_Vars(sender->player_entity)->team;
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        if (!client->active || !client->spawned) continue;
        // Teams matter only while teamplay is on; with it off, say_team reaches the same players
        // as say.
        if (teamplay.value != 0 && team_only && ED_Vars(client->player_entity)->team != team) continue;
        // Host_PrintToClient takes its receiver from this global, so the loop points it at each
        // listener in turn and the sender is put back afterwards.
        Host_CurrentClient = client;
        Host_PrintToClient("%s", line);
    }
    Host_CurrentClient = sender;
    // The server's own console gets the line without its leading control byte.
    Sys_WriteConsoleText("%s", line + 1);
}

static void Host_Say_f() { Host_SendChat(false); }
static void Host_SayTeam_f() { Host_SendChat(true); }

static void Host_Tell_f() {
    if (Host_ForwardedLocally() || Cmd_Argc() < 3) return;
    ClientSlot* sender = Host_CurrentClient;
    char prefix[CHAT_LINE];
    snprintf(prefix, sizeof prefix, "%s: ", sender->name);
    char line[CHAT_LINE];
    Host_ChatLine(line, prefix);
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        // Names are compared ignoring case, and the loop ends at the first match, so of two
        // players with the same name only the one in the lower slot hears it.
        if (!client->active || !client->spawned || COM_Strcasecmp(client->name, Cmd_Argv(1))) continue;
        Host_CurrentClient = client;
        Host_PrintToClient("%s", line);
        break;
    }
    // Restored on every path out of the loop, since the rest of the command handling still acts
    // for the sender.
    Host_CurrentClient = sender;
}

static int Host_LimitColour(int value) {
    // Keeps the low four bits, then caps at 13: 14 and 15 give 13, 16 wraps to 0, and -1 becomes
    // 15 and so 13.
    value &= 15;
    return value > 13 ? 13 : value;
}

static void Host_Color_f() {
    if (Cmd_Argc() == 1) {
        const int current = COM_SaturateInt(Cvar_GetValue("_cl_color"));
        Con_Printf("\"color\" is \"%i %i\"\n", current >> 4, current & 15);
        Con_Printf("color <0-10> [0-10]\n");
        return;
    }
    const int top = Host_LimitColour(atoi(Cmd_Argv(1)));
    // A single number sets both halves.
    const int bottom = Host_LimitColour(Cmd_Argc() == 2 ? atoi(Cmd_Argv(1)) : atoi(Cmd_Argv(2)));
    // Top colour in the high four bits, bottom in the low four: "color 3 4" is stored as 52, and
    // the query above splits it back into 3 and 4.
    const int colours = top * 16 + bottom;
    if (Cmd_Source == CMDSRC_LOCAL) {
        Cvar_SetValue("_cl_color", (float)colours);
        if (cls.state == CS_CONNECTED) Cmd_ForwardToServer_f();
        return;
    }
    ClientSlot* client = Host_CurrentClient;
    client->colours = colours;
    // The bottom colour decides the team, counted from 1, so teams run from 1 to 14. Host_Spawn_f
    // derives it the same way, and the two must agree.
    Host_PlayerVars()->team = (float)(bottom + 1);
    MSG_WriteByte(&SV_State.reliable_datagram, svc_updatecolors);
    MSG_WriteByte(&SV_State.reliable_datagram, Host_SlotNumber(client));
    MSG_WriteByte(&SV_State.reliable_datagram, colours);
}

static void Host_Kill_f() {
    if (Host_ForwardedLocally()) return;
    if (Host_PlayerVars()->health <= 0) {
        Host_PrintToClient("Can't suicide -- allready dead!\n");
        return;
    }
    // The program reads the time and the player from globals, so both are set before its kill
    // function runs.
    PR_GLOBAL(level_time) = (float)SV_State.time;
    PR_GLOBAL(subject_entity) = EDICT_TO_PROG(Host_CurrentClient->player_entity);
    PR_ExecuteProgram(PR_GLOBAL(on_client_kill));
}

static void Host_Pause_f() {
    if (Host_ForwardedLocally()) return;
    if (pausable.value == 0) {
        Host_PrintToClient("Pause not allowed.\n");
        return;
    }
    // The pause belongs to the server, not to the player who asked, so another client can lift it
    // with the same command.
    SV_State.paused ^= 1;
    const char* name = PR_StringTextOrNull(Host_PlayerVars()->net_name);
    // A null must not reach the "%s" below.
    if (!name) name = "";
    if (SV_State.paused) Host_PrintToAllClients("%s paused the game\n", name);
    else Host_PrintToAllClients("%s unpaused the game\n", name);
    MSG_WriteByte(&SV_State.reliable_datagram, svc_setpause);
    MSG_WriteByte(&SV_State.reliable_datagram, SV_State.paused);
}

static void Host_Prespawn_f() {
    if (Cmd_Source == CMDSRC_LOCAL) {
        Con_Printf("prespawn is not valid from the console\n");
        return;
    }
    ClientSlot* client = Host_CurrentClient;
    if (client->spawned) {
        Con_Printf("prespawn not valid -- already spawned\n");
        return;
    }
    // First of three steps by which a client enters: the level's stored signon data goes out,
    // marked as stage 2. The spawn command follows with stage 3, and begin then marks the client
    // as spawned.
    SZ_Write(&client->message, SV_State.signon.data, SV_State.signon.cursize);
    MSG_WriteByte(&client->message, svc_signonnum);
    MSG_WriteByte(&client->message, 2);
    client->signon_pending = 1;
}

static void Host_Spawn_f() {
    if (Cmd_Source == CMDSRC_LOCAL) {
        Con_Printf("spawn is not valid from the console\n");
        return;
    }
    ClientSlot* client = Host_CurrentClient;
    if (client->spawned) {
        Con_Printf("Spawn not valid -- already spawned\n");
        return;
    }
    // Drops what is still queued for this client; the full state is written into the empty buffer
    // below.
    SZ_Clear(&client->message);
    // A player entering lifts any pause for the whole server.
    SV_State.paused = 0;
    Edict* player = client->player_entity;
    EntityFields* v = ED_Vars(player);
    // A player read back from a saved level keeps what it had, outside deathmatch.
    if (!SV_State.loadgame && (v->level_restored == 0 || deathmatch.value != 0)) {
        // Clears the fields behind the edict header and leaves the header itself alone. Team, name
        // and class are wiped with the rest, so they can only be filled in after this.
        memset(ED_Words(player), 0, (size_t)(pr_edict_size - (int32_t)sizeof(EdictHeader)));
        v->team = (float)((client->colours & 15) + 1);
        v->net_name = PR_EngineString(client->name);
        v->class_number = client->player_class;
        // The globals must hold this client's parameters, the time and the player before the
        // connect function runs. The spawn function comes after it and uses the same settings.
        memcpy(PR_GLOBAL(spawn_parms), client->spawn_parameters, sizeof client->spawn_parameters);
        PR_GLOBAL(level_time) = (float)SV_State.time;
        PR_GLOBAL(subject_entity) = EDICT_TO_PROG(player);
        PR_ExecuteProgram(PR_GLOBAL(on_client_connect));
        // Announces only clients that connected since this level began. Connected 30 seconds ago
        // on a level 200 seconds old, the player is announced; connected 300 seconds ago on a
        // level 20 seconds old, the player came over from an earlier level and is not.
        if (client->connection && Sys_Seconds() - client->connection->connect_time <= SV_State.time)
            Sys_WriteConsoleText("%s entered the game\n", client->name);
        PR_ExecuteProgram(PR_GLOBAL(on_client_spawn));
    }

    sizebuf* msg = &client->message;
    MSG_WriteByte(msg, svc_time);
    MSG_WriteFloat(msg, (float)SV_State.time);
    // Every slot is sent, empty ones too, so that nothing stale from an earlier game remains in
    // the client's table.
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        const ClientSlot* other = &SV_Persistent.clients[i];
        MSG_WriteByte(msg, svc_updatename);
        MSG_WriteByte(msg, i);
        MSG_WriteString(msg, other->name);
        MSG_WriteByte(msg, svc_updateclass);
        MSG_WriteByte(msg, i);
        MSG_WriteByte(msg, COM_SaturateInt(other->player_class));
        MSG_WriteByte(msg, svc_updatefrags);
        MSG_WriteByte(msg, i);
        MSG_WriteShort(msg, other->previous_frags);
        MSG_WriteByte(msg, svc_updatecolors);
        MSG_WriteByte(msg, i);
        MSG_WriteByte(msg, other->colours);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        MSG_WriteByte(msg, svc_lightstyle);
        MSG_WriteByte(msg, i);
        // An unset style is sent as an empty string, so each entry of the client's table is
        // written.
        MSG_WriteString(msg, SV_State.lightstyles[i] ? SV_State.lightstyles[i] : "");
    }
    for (int i = 0; i < 4; i++) {
        MSG_WriteByte(msg, svc_updatestat);
        // Four totals from the program's globals go out under the consecutive stat numbers 11 to
        // 14.
        MSG_WriteByte(msg, 11 + i);
        MSG_WriteLong(msg, COM_SaturateInt(PR_GLOBAL(level_stats)[i]));
    }
    SV_SendAllEffects(msg);
    // Player entities start at 1, so slot 0 looks at entity 1.
    const EntityFields* own = ED_Vars(EDICT_NUM(Host_SlotNumber(client) + 1));
    MSG_WriteByte(msg, svc_setangle);
    MSG_WriteAngle(msg, own->angles[0]);
    MSG_WriteAngle(msg, own->angles[1]);
    // The third angle is sent as 0 whatever the entity holds.
    MSG_WriteAngle(msg, 0);
    SV_WriteClientData(client, player, msg);
    MSG_WriteByte(msg, svc_signonnum);
    MSG_WriteByte(msg, 3);
    client->signon_pending = 1;
}

static void Host_Begin_f() {
    if (Cmd_Source == CMDSRC_LOCAL) {
        Con_Printf("begin is not valid from the console\n");
        return;
    }
    // From here on chat reaches this client, and a further prespawn or spawn from it is refused.
    Host_CurrentClient->spawned = 1;
}

static void Host_Kick_f() {
    if (Cmd_Source == CMDSRC_LOCAL) {
        if (!SV_State.active) {
            Cmd_ForwardToServer_f();
            return;
        }
    } else if (PR_GLOBAL(deathmatch_mode) != 0 && !Host_CurrentClient->privileged) {
        return;
    }
    ClientSlot* saved = Host_CurrentClient;
    ClientSlot* target = nullptr;
    bool by_number = false;
    // The "#" must be a word of its own, as in "kick # 3".
    if (Cmd_Argc() > 2 && !strcmp(Cmd_Argv(1), "#")) {
        // Turns the number shown by status into a slot: 3 means slot 2. Text that is not a number
        // reads as 0, becomes -1 and is turned away by the range test.
        const int slot = COM_SaturateInt(atof(Cmd_Argv(2))) - 1;
        if (slot < 0 || slot >= SV_Persistent.maxclients || !SV_Persistent.clients[slot].active) return;
        target = &SV_Persistent.clients[slot];
        by_number = true;
    } else {
        for (int i = 0; i < SV_Persistent.maxclients && !target; i++) {
            ClientSlot* client = &SV_Persistent.clients[i];
            if (client->active && !COM_Strcasecmp(client->name, Cmd_Argv(1))) target = client;
        }
        if (!target) return;
    }
    // The client the command acts for cannot be its own target.
    if (target == saved) return;

    char kicker[32];
    if (Cmd_Source == CMDSRC_LOCAL)
        snprintf(kicker, sizeof kicker, "%s", cls.state == CS_DEDICATED ? "Console" : Cvar_GetString("_cl_name"));
    else snprintf(kicker, sizeof kicker, "%s", saved->name);

    const char* reason = nullptr;
    if (Cmd_Argc() > 2) {
        // Steps over the first word and leaves the rest of the line as the reason: the name in the
        // plain form, only the "#" in the numbered one.
        reason = COM_ParseToken(Cmd_Args());
        if (!reason) reason = "";
        // The number has to be skipped as well. From "# 3 too loud", " 3 too loud" is left;
        // passing the blank and the one digit leaves " too loud", and the last loop removes the
        // blank.
        if (by_number) {
            if (*reason) reason++;
            while (*reason == ' ') reason++;
            const size_t skip = strlen(Cmd_Argv(2)), left = strlen(reason);
            // The step is limited to what is left, so the pointer cannot run past the terminator.
            reason += skip < left ? skip : left;
        }
        while (*reason == ' ') reason++;
    }
    // Both calls below act on the current client. The message has to go first, while the target
    // can still be written to.
    Host_CurrentClient = target;
    if (reason && *reason) Host_PrintToClient("Kicked by %s: %s\n", kicker, reason);
    else Host_PrintToClient("Kicked by %s\n", kicker);
    Host_RemoveClient(false);
    Host_CurrentClient = saved;
}

int Host_CommonPrefixLength(const char* a, const char* b) {
    // Stops at the first difference or at the end of the shorter name: "SpawnOgre" and "spawnorc"
    // share 6.
    int n = 0;
    while (a[n] && b[n] && COM_Strncasecmp(a + n, b + n, 1) == 0) n++;
    return n;
}

static void Host_Create_f() {
    if (!SV_State.active) {
        Con_Printf("server is not active!\n");
        return;
    }
    // Stricter than Host_CheatAllowed: it looks at the server's size and the skill, and privilege
    // does not help.
    if (SV_Persistent.maxclients > 1 || skill.value > 2) {
        Con_Printf("can't cheat anymore!\n");
        return;
    }
    if (Cmd_Argc() == 1) {
        Con_Printf("create <brill-ed spawn function>\n");
        return;
    }
    const char* typed = Cmd_Argv(1);
    // A complete name, in any case, wins at once, even if longer names begin with it. Only without
    // one is the text treated as an abbreviation.
    ProgsFunction* found = ED_FindFunctionNoCase(typed);
    if (!found) {
        const int32_t typed_length = (int32_t)strlen(typed);
        ProgsFunction* previous = nullptr;
        int candidates = 0, common = 999;
        for (int32_t i = 0; i < pr_header.num_functions; i++) {
            const char* name = PR_StringTextOrNull(pr_functions[i].s_name);
            if (!name || COM_Strncasecmp(name, typed, typed_length)) continue;
            candidates++;
            if (previous) {
                // The first match is held back until a second turns up, so a single match prints
                // no list.
                if (candidates == 2) Con_Printf("   %s\n", PR_StringTextOrNull(previous->s_name));
                Con_Printf("   %s\n", name);
                // Comparing neighbours is enough: the shortest overlap along the chain is what all
                // candidates share. For item_a1, item_a2 and item_b the overlaps are 6 and 5, so 5
                // remains.
                const int length = Host_CommonPrefixLength(PR_StringTextOrNull(previous->s_name), name);
                if (length < common) common = length;
            }
            previous = &pr_functions[i];
        }
        if (!candidates) {
            Con_Printf("Could not find spawn function\n");
            return;
        }
        if (candidates > 1) {
            // The edit line becomes the longest start all candidates share.
            char* line = Key_Lines[Key_EditLine];
            snprintf(line, KEY_LINE_SIZE, ">create %s", PR_StringTextOrNull(previous->s_name));
            // The prompt, the command and its blank take 8 characters. With 5 shared letters the
            // cut is at 13, which leaves ">create item_" ready for more typing.
            const size_t cut = (size_t)(8 + common);
            if (cut < strlen(line)) line[cut] = 0;
            Key_LinePos = (int32_t)strlen(line);
            return;
        }
        // Exactly one function starts with the typed text, so it is used as if it had been typed
        // in full.
        found = previous;
    }
    const char* name = PR_StringTextOrNull(found->s_name);
    Con_Printf("Executing %s...\n", name ? name : "");
    Edict* e = ED_Alloc();
    EntityFields* v = ED_Vars(e);
    v->class_name = found->s_name;
    for (int i = 0; i < 3; i++) {
        // Places the entity 80 units ahead along the view direction, with bounds of 16 units to
        // either side of that point on each axis.
        v->origin[i] = R_ViewOrigin[i] + 80 * R_ViewForward[i];
        v->abs_min[i] = v->origin[i] - 16;
        v->abs_max[i] = v->origin[i] + 16;
    }
    PR_GLOBAL(subject_entity) = EDICT_TO_PROG(e);
    // Late precaching stays open for this one call only, however it ends: a
    // host error from the spawn function must not leave it open for the run.
    struct PrecacheWindow {
        // A host error leaves by throwing HostAbort, and unwinding destroys this local object. A
        // plain reset after PR_ExecuteProgram would be skipped in that case.
        PrecacheWindow() { PR_PrecacheAnytime = 1; }
        // Copying is forbidden because a copy's destructor would close the window while the
        // original is still in use.
        PrecacheWindow(const PrecacheWindow&) = delete;
        PrecacheWindow& operator=(const PrecacheWindow&) = delete;
        ~PrecacheWindow() { PR_PrecacheAnytime = 0; }
    } window;
    // The program is started by function number, which is the entry's position in the table.
    PR_ExecuteProgram((int32_t)(found - pr_functions));
}

static Edict* Host_FindViewthingEntity() {
    for (int32_t i = 0; i < SV_State.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        const char* name = PR_StringTextOrNull(ED_Vars(e)->class_name);
        if (name && !strcmp(name, "viewthing")) return e;
    }
    // The message is printed here, so callers simply return on null.
    Con_Printf("No viewthing on map\n");
    return nullptr;
}

// The client's model slot the viewthing's model index names, null when the
// index lies outside the table.
static Model** Host_ViewthingModelSlot(Edict* e) {
    const float index = ED_Vars(e)->model_index;
    const int n = sizeof cl.model_precache / sizeof cl.model_precache[0];
    // Written as a negated range test so that a NaN, which fails every comparison, is rejected too
    // and never converted to an index.
    if (!(index >= 0 && index < n)) return nullptr;
    return &cl.model_precache[(int)index];
}

static void Host_ShowFrameName(Model* m, int frame) {
    // Only alias models carry frame names. Anything else, or a frame outside the model, is passed
    // over without a message.
    if (!m || m->type != MODEL_ALIAS || frame < 0 || frame >= m->numframes) return;
    const AliasHeader* header = static_cast<const AliasHeader*>(Mod_Extradata(m));
    if (!header) return;
    // At most 16 characters are read, so the name needs no terminator within them.
    Con_Printf("frame %i: %.16s\n", frame, header->frames[frame].name);
}

static void Host_Viewmodel_f() {
    Edict* e = Host_FindViewthingEntity();
    if (!e) return;
    Model** slot = Host_ViewthingModelSlot(e);
    Model* m = Mod_FindAndLoad(Cmd_Argv(1), 0);
    if (!m) {
        Con_Printf("Can't load %s\n", Cmd_Argv(1));
        return;
    }
    // The old frame number may not exist in the new model, so the display starts again at 0.
    ED_Vars(e)->frame = 0;
    // The swap is made in the client's model table. The entity's model index is untouched and now
    // leads to the new model.
    if (slot) *slot = m;
}

// The viewthing and its model; false when either is missing.
static bool Host_Viewthing(Edict** e, Model** m) {
    *e = Host_FindViewthingEntity();
    if (!*e) return false;
    Model** slot = Host_ViewthingModelSlot(*e);
    *m = slot ? *slot : nullptr;
    // A missing model ends the command silently, while a missing entity has already been reported.
    return *m != nullptr;
}

static void Host_Viewframe_f() {
    Edict* e;
    Model* m;
    if (!Host_Viewthing(&e, &m)) return;
    int frame = atoi(Cmd_Argv(1));
    // The upper limit comes first: a model with no frames gives -1 here, which the next test lifts
    // to 0.
    if (frame >= m->numframes) frame = m->numframes - 1;
    if (frame < 0) frame = 0;
    ED_Vars(e)->frame = (float)frame;
}

static void Host_Viewnext_f() {
    Edict* e;
    Model* m;
    if (!Host_Viewthing(&e, &m)) return;
    int frame = COM_SaturateInt(ED_Vars(e)->frame) + 1;
    // Stops at the last frame and does not wrap round to the first.
    if (frame >= m->numframes) frame = m->numframes - 1;
    if (frame < 0) frame = 0;
    ED_Vars(e)->frame = (float)frame;
    Host_ShowFrameName(m, frame);
}

static void Host_Viewprev_f() {
    Edict* e;
    Model* m;
    if (!Host_Viewthing(&e, &m)) return;
    int frame = COM_SaturateInt(ED_Vars(e)->frame) - 1;
    // Only the lower end is limited here; Host_ShowFrameName checks the upper end itself before it
    // reads a name.
    if (frame < 0) frame = 0;
    ED_Vars(e)->frame = (float)frame;
    Host_ShowFrameName(m, frame);
}

static void Host_Startdemos_f() {
    if (cls.state == CS_DEDICATED) {
        // A dedicated server plays no demos and uses this command to bring up its first level,
        // unless one is already running.
        if (!SV_State.active) Cbuf_AddText("map start\n");
        return;
    }
    int count = Cmd_Argc() - 1;
    if (count > MAX_DEMOS) {
        Con_Printf("Max %i demos in demoloop\n", MAX_DEMOS);
        count = MAX_DEMOS;
    }
    Con_Printf("%i demo(s) in loop\n", count);
    for (int i = 1; i <= count; i++) snprintf(cls.demos[i - 1], sizeof cls.demos[i - 1], "%s", Cmd_Argv(i));
    // The names are stored in any case, but playback starts only when no server runs, no demo
    // plays and the loop has not been switched off by map or connect.
    if (!SV_State.active && cls.demonum != -1 && !cls.demoplayback) {
        cls.demonum = 0;
        CL_PlayNextDemo();
    } else {
        cls.demonum = -1;
    }
}

static void Host_Demos_f() {
    if (cls.state == CS_DEDICATED) return;
    // Takes the loop out of its switched-off state, at index 1; a loop that is already on keeps
    // its place.
    if (cls.demonum == -1) cls.demonum = 1;
    CL_Disconnect_f();
    CL_PlayNextDemo();
}

static void Host_Stopdemo_f() {
    if (cls.state == CS_DEDICATED || !cls.demoplayback) return;
    // The loop position is left as it is, so the demos command can go on from there.
    CL_EndDemoPlayback();
    CL_DropConnection();
}

void Host_RegisterCommands() {
    // Registration does not say who may send a command; each handler tests Cmd_Source itself where
    // that matters. A new player command should therefore start with Host_ForwardedLocally, or it
    // will act on Host_CurrentClient for a line typed here.
    Cmd_AddCommand("status", Host_Status_f);
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("god", Host_God_f);
    Cmd_AddCommand("notarget", Host_Notarget_f);
    Cmd_AddCommand("map", Host_Map_f);
    Cmd_AddCommand("restart", Host_Restart_f);
    Cmd_AddCommand("changelevel", Host_Changelevel_f);
    Cmd_AddCommand("changelevel2", Host_Changelevel2_f);
    Cmd_AddCommand("connect", Host_Connect_f);
    Cmd_AddCommand("reconnect", Host_Reconnect_f);
    Cmd_AddCommand("name", Host_Name_f);
    Cmd_AddCommand("playerclass", Host_Playerclass_f);
    Cmd_AddCommand("noclip", Host_Noclip_f);
    Cmd_AddCommand("version", Host_Version_f);
    Cmd_AddCommand("say", Host_Say_f);
    Cmd_AddCommand("say_team", Host_SayTeam_f);
    Cmd_AddCommand("tell", Host_Tell_f);
    Cmd_AddCommand("color", Host_Color_f);
    Cmd_AddCommand("kill", Host_Kill_f);
    Cmd_AddCommand("pause", Host_Pause_f);
    Cmd_AddCommand("spawn", Host_Spawn_f);
    Cmd_AddCommand("begin", Host_Begin_f);
    Cmd_AddCommand("prespawn", Host_Prespawn_f);
    Cmd_AddCommand("kick", Host_Kick_f);
    Cmd_AddCommand("ping", Host_Ping_f);
    Cmd_AddCommand("load", Host_Load_f);
    Cmd_AddCommand("save", Host_Save_f);
    Cmd_AddCommand("give", Host_Give_f);
    Cmd_AddCommand("startdemos", Host_Startdemos_f);
    Cmd_AddCommand("demos", Host_Demos_f);
    Cmd_AddCommand("stopdemo", Host_Stopdemo_f);
    Cmd_AddCommand("viewmodel", Host_Viewmodel_f);
    Cmd_AddCommand("viewframe", Host_Viewframe_f);
    Cmd_AddCommand("viewnext", Host_Viewnext_f);
    Cmd_AddCommand("viewprev", Host_Viewprev_f);
    Cmd_AddCommand("mcache", Mod_PrintCachedModels_f);
    Cmd_AddCommand("create", Host_Create_f);
}
