// The connection layer. Every operation on a connection refreshes the network
// clock, calls the driver row the connection belongs to, keeps the silence
// timeout and the message counters of non-loopback connections and, while
// recording, appends the call's record.
//
// Connection records live in one pool built at start-up and move between two
// lists, always at the head:
//
//   free (disconnected 1) --NET_NewBSocket--> active (disconnected 0)
//   active --NET_FreeBSocket (directly from a driver, or by NET_Close)--> free
//
// A record a client slot still holds stays out of NET_NewBSocket's reach even
// once freed: a driver may close a connection under the server (a client that
// comes back on its old address and port), and handing that record to a
// second slot would let the first slot read the second's messages and close
// its connection when it goes.
#include "net/net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/server.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "net/net_vcr.h"
#include "net/net_wins.h"

// Routes calls on connections through a table of driver rows, loopback in row 0 and datagram in
// row 1. NET_Init must run first: it builds the pool and marks the rows whose Init succeeded, and
// the later loops skip the others. Those loops count with the global current_driver, which is how
// NET_NewBSocket, called from inside a driver, knows which row to store in the record; later calls
// on that record go straight to that row. A server search runs as two poll procedures that
// reschedule themselves, and NET_Connect drives them until search_running drops to 0.
NetDriver net_drivers[MAX_NET_DRIVERS] = {
    {.name = "Loopback",
     .initialised = 0,
     .Init = Loop_Init,
     .Listen = Loop_Listen,
     .SearchForHosts = Loop_SearchForHosts,
     .Connect = Loop_Connect,
     .CheckNewConnections = Loop_CheckNewConnections,
     .GetMessage = Loop_GetMessage,
     .SendMessage = Loop_SendMessage,
     .SendUnreliableMessage = Loop_SendUnreliableMessage,
     .CanSendMessage = Loop_CanSendMessage,
     .CanSendUnreliableMessage = Loop_CanSendUnreliableMessage,
     .Close = Loop_Close,
     .Shutdown = Loop_Shutdown,
     .control_socket = 0},
    {.name = "Datagram",
     .initialised = 0,
     .Init = Datagram_Init,
     .Listen = Datagram_Listen,
     .SearchForHosts = Datagram_SearchForHosts,
     .Connect = Datagram_Connect,
     .CheckNewConnections = Datagram_CheckNewConnections,
     .GetMessage = Datagram_GetMessage,
     .SendMessage = Datagram_SendMessage,
     .SendUnreliableMessage = Datagram_SendUnreliableMessage,
     .CanSendMessage = Datagram_CanSendMessage,
     .CanSendUnreliableMessage = Datagram_CanSendUnreliableMessage,
     .Close = Datagram_Close,
     .Shutdown = Datagram_Shutdown,
     .control_socket = 0},
};
int net_numdrivers = 2;

HostCacheEntry server_list[HOSTCACHESIZE];
int server_list_count;

bsocket* active_connections;
bsocket* free_connections;
// Indexed by identity - 1, so a record's identity can be checked against its own address. Unlike
// the two lists, this array keeps its order after NET_BuildPool has filled it.
bsocket* net_connection_pool[NET_MAX_CONNECTIONS];
int32_t net_connection_count;
PollProcedure* net_poll_list;

double net_clock;
// Doubles as the loop counter over the rows and as an input to NET_NewBSocket. Code that calls a
// driver's Connect or CheckNewConnections must set it to that driver's row first, or a new record
// would be bound to the wrong driver.
int32_t current_driver;
int32_t net_accepted_count;
int32_t net_accepting;
int32_t net_recording;
int net_port = 26900;
// The port from the command line or the port command; net_port is set from the same value in both
// places, so the two stay equal.
int default_port = 26900;
int32_t search_running;
int32_t search_quiet;
int32_t search_include_local = 1;
double search_start_time;
// Index of the first server-list entry not yet printed, which lets repeated calls of
// NET_PrintServerList during one search show only the new rows.
int32_t search_rows_printed;
int udp_available;
int ipx_available;
int serial_available;
int tcpip_available;
char my_tcpip_address[64] = "INADDR_ANY";
int32_t net_reliable_sent;
int32_t net_reliable_received;
int32_t net_unreliable_sent;
int32_t net_unreliable_received;
int vcr_file = -1;

// Builds the console name from the C++ identifier, so the two cannot drift apart; the const_cast
// is needed because the text member is not const.
#define NET_CVAR(name, text, archive) Cvar name = {#name, const_cast<char*>(text), archive, 0, 0.0f, nullptr}
// Seconds of silence NET_GetMessage tolerates on a non-loopback connection before closing it.
NET_CVAR(net_messagetimeout, "300", 0);
NET_CVAR(hostname, "UNNAMED", 0);
static NET_CVAR(_config_com_port, "0x3f8", 1);
static NET_CVAR(_config_com_irq, "4", 1);
static NET_CVAR(_config_com_baud, "57600", 1);
static NET_CVAR(_config_com_modem, "1", 1);
static NET_CVAR(_config_modem_dialtype, "T", 1);
static NET_CVAR(_config_modem_clear, "ATZ", 1);
static NET_CVAR(_config_modem_init, "", 1);
static NET_CVAR(_config_modem_hangup, "AT H", 1);
static NET_CVAR(net_allowmultiple, "0", 1);
#undef NET_CVAR

constexpr int NET_PORT_MIN = 1;
constexpr int NET_PORT_MAX = 65534;
constexpr double SEARCH_RESEND_WINDOW = 0.5;
constexpr double SEARCH_RESEND_DELAY = 0.75;
constexpr double SEARCH_LISTEN_WINDOW = 1.5;
constexpr double SEARCH_LISTEN_DELAY = 0.1;

// Test seam: while a test sets one of these, records it made itself (outside
// the pool) bypass the drivers, the pool checks and the recording: the source
// hands out connections and messages, the observer sees every send, and
// sends succeed.
bsocket* (*NET_NewConnectionSource)();
int (*NET_MessageSource)(bsocket* connection);
void (*NET_SendObserver)(bsocket* connection, const sizebuf* data, bool reliable);

// Identity 0 is refused before the array is indexed, since 0 - 1 would wrap to a huge unsigned
// index. The pointer comparison then rejects a foreign record that merely carries a number in the
// pool's range.
static bool NET_IsPoolRecord(const bsocket* connection) {
    const uint32_t identity = connection->identity;
    return identity >= 1 && identity <= (uint32_t)net_connection_count &&
           net_connection_pool[identity - 1] == connection;
}

// With the three hooks null this is false even for a record outside the pool, so such a record
// takes the normal driver path.
static bool NET_IsSeamRecord(const bsocket* connection) {
    return (NET_NewConnectionSource || NET_MessageSource || NET_SendObserver) && !NET_IsPoolRecord(connection);
}

double NET_RefreshTime() {
    net_clock = Sys_Seconds();
    return net_clock;
}

// --- the pool ----------------------------------------------------------------------------

static bool NET_HeldByClientSlot(const bsocket* connection) {
    if (!SV_Persistent.clients) return false;
    for (int32_t i = 0; i < SV_Persistent.slot_count; i++)
        if (SV_Persistent.clients[i].connection == connection) return true;
    return false;
}

// Returns null when the accepted count has reached maxclients or when no free record is outside
// the client slots. The link pointer addresses either the list head or a previous record's next
// field, so unlinking needs no special case for the head.
bsocket* NET_NewBSocket() {
    if (net_accepted_count >= SV_Persistent.maxclients) return nullptr;
    bsocket** link = &free_connections;
    while (*link && NET_HeldByClientSlot(*link)) link = &(*link)->next;
    bsocket* connection = *link;
    if (!connection) return nullptr;
    *link = connection->next;
    connection->next = active_connections;
    active_connections = connection;

    // Records are reused, so the state of the last connection must be cleared here. The identity
    // is left alone, because it is the record's place in the pool and must stay the same for its
    // whole life.
    connection->disconnected = 0;
    connection->connect_time = net_clock;
    // Starts the silence timeout at the moment of creation; a value left from the record's earlier
    // use could make NET_GetMessage close the new connection at once.
    connection->last_message_time = net_clock;
    snprintf(connection->address_text, sizeof connection->address_text, "%s", "UNSET ADDRESS");
    connection->driver = current_driver;
    connection->socket = 0;
    connection->driver_data = nullptr;
    // A fresh connection has no reliable message outstanding, so the first send may go out
    // immediately.
    connection->can_send = 1;
    connection->send_next = 0;
    connection->ack_sequence = 0;
    connection->send_sequence = 0;
    connection->unreliable_send_sequence = 0;
    connection->send_length = 0;
    connection->receive_sequence = 0;
    connection->unreliable_receive_sequence = 0;
    connection->receive_length = 0;
    return connection;
}

void NET_FreeBSocket(bsocket* connection) {
    bsocket** link = &active_connections;
    while (*link && *link != connection) link = &(*link)->next;
    // Reached for null and for a record that is already free. Stopping here keeps a record from
    // being linked into the free list twice, which would let two connections share it.
    if (!*link) Sys_FatalError("NET_FreeBSocket: not active\n");
    *link = connection->next;
    connection->next = free_connections;
    free_connections = connection;
    connection->disconnected = 1;
}

static void NET_BuildPool() {
    // One record for each client slot, plus one for this program's own client end unless it is a
    // dedicated server. With 4 slots that gives 5 records, or 4 when dedicated, before the cap to
    // the array's size.
    int32_t count = SV_Persistent.slot_count + (cls.state != CS_DEDICATED ? 1 : 0);
    if (count > NET_MAX_CONNECTIONS) count = NET_MAX_CONNECTIONS;
    net_connection_count = count;
    for (int32_t i = 0; i < count; i++) {
        bsocket* connection = static_cast<bsocket*>(Hunk_Alloc((int64_t)sizeof(bsocket), "bsocket"));
        // Numbering from 1 leaves 0 free to mean no connection, which the recording relies on.
        connection->identity = (uint32_t)(i + 1);
        connection->disconnected = 1;
        // Each record goes in at the head, so the highest identity is handed out first: a pool of
        // 3 starts as 3, 2, 1.
        connection->next = free_connections;
        free_connections = connection;
        net_connection_pool[i] = connection;
    }
}

// --- start-up and shutdown ------------------------------------------------------------------

// The port a switch gives; one outside 1..65534 keeps the default, as the port command would.
static void NET_ReadPortSwitch() {
    // The first switch found wins, in the order -port, -udpport, -ipxport; the others are then not
    // looked at.
    int i = COM_CheckParm("-port");
    if (!i) i = COM_CheckParm("-udpport");
    if (!i) i = COM_CheckParm("-ipxport");
    if (i) {
        // The value is the argument after the switch, so the switch must not be the last one. With
        // COM_Argc 3, a switch at index 1 reads index 2, while one at index 2 is fatal.
        if (i >= COM_Argc - 1) Sys_FatalError("NET_Init: you must specify a number after -port");
        // Text without a leading number parses as 0, which fails the range test and leaves
        // default_port as it was.
        const long port = strtol(COM_Argv[i + 1], nullptr, 10);
        if (port < NET_PORT_MIN || port > NET_PORT_MAX) Con_Printf("Bad value, must be between 1 and 65534\n");
        else default_port = (int)port;
    }
    net_port = default_port;
}

void NET_Init() {
    // Playback keeps only row 0 and swaps just its Init; VCR_Init then replaces more of the row
    // when the loop below calls it. It also reads the first record there, so vcr_file has to be
    // open before this method runs.
    if (COM_CheckParm("-playback")) {
        net_numdrivers = 1;
        net_drivers[0].Init = VCR_Init;
    }
    if (COM_CheckParm("-record")) net_recording = 1;
    NET_ReadPortSwitch();
    if (COM_CheckParm("-listen") || cls.state == CS_DEDICATED) net_accepting = 1;

    // The pool, net_message and the port are set up before the rows start, so a driver's Init and
    // Listen find them ready.
    NET_BuildPool();
    SZ_Alloc(&net_message, NET_MAXMESSAGE);
    Cvar* variables[] = {&net_messagetimeout,  &hostname,           &_config_com_port,       &_config_com_irq,
                         &_config_com_baud,    &_config_com_modem,  &_config_modem_dialtype, &_config_modem_clear,
                         &_config_modem_init,  &_config_modem_hangup, &net_allowmultiple};
    for (Cvar* v : variables) Cvar_RegisterVariable(v);
    Cmd_AddCommand("slist", NET_Slist_f);
    Cmd_AddCommand("listen", NET_Listen_f);
    Cmd_AddCommand("maxplayers", NET_MaxPlayers_f);
    Cmd_AddCommand("port", NET_Port_f);

    for (current_driver = 0; current_driver < net_numdrivers; current_driver++) {
        NetDriver* row = &net_drivers[current_driver];
        const int control = row->Init();
        // The row keeps initialised 0 and is passed over from then on; a driver that fails to
        // start does not stop the remaining ones.
        if (control == -1) continue;
        row->initialised = 1;
        row->control_socket = control;
        if (net_accepting) row->Listen(1);
    }
    if (local_ip_text[0]) Con_DevPrintf("TCP/IP address %s\n", local_ip_text);
}

void NET_Shutdown() {
    NET_RefreshTime();
    for (bsocket* connection = active_connections; connection;) {
        // Taken before the close, because NET_FreeBSocket relinks the record into the free list
        // and its next field would then lead there.
        bsocket* next = connection->next;
        NET_Close(connection);
        connection = next;
    }
    // Drivers stop only after the connections are closed, since NET_Close still calls into the
    // connection's row.
    for (int i = 0; i < net_numdrivers; i++) {
        if (!net_drivers[i].initialised) continue;
        net_drivers[i].Shutdown();
        net_drivers[i].initialised = 0;
    }
    if (vcr_file != -1) {
        Con_Printf("Closing vcrfile.\n");
        Sys_CloseFile(vcr_file);
        vcr_file = -1;
    }
}

// --- poll procedures -------------------------------------------------------------------------

void NET_SchedulePoll(PollProcedure* poll, double delay) {
    // Scheduling a listed procedure again moves it rather than linking it twice.
    for (PollProcedure** link = &net_poll_list; *link; link = &(*link)->next) {
        if (*link == poll) {
            *link = poll->next;
            break;
        }
    }
    poll->due_time = Sys_Seconds() + delay;
    // Keeps the list sorted by due time, which NET_RunPollProcedures depends on. With entries due
    // at 1.0 and 2.0, one due at 1.5 lands between them; one that ties with an existing entry goes
    // in front of it.
    PollProcedure** link = &net_poll_list;
    while (*link && (*link)->due_time < poll->due_time) link = &(*link)->next;
    poll->next = *link;
    *link = poll;
}

void NET_RunPollProcedures() {
    NET_RefreshTime();
    for (PollProcedure* poll = net_poll_list; poll;) {
        // The list is sorted, so the first entry that is not yet due ends the run.
        if (poll->due_time > net_clock) break;
        // Unlinked before the call, so that the procedure can put itself back with
        // NET_SchedulePoll, as both search procedures do.
        net_poll_list = poll->next;
        poll->procedure(poll->argument);
        poll = poll->next;
    }
}

// --- the server search -------------------------------------------------------------------------

static void NET_SearchSendPoll(void* argument);
static void NET_SearchReceivePoll(void* argument);
static PollProcedure search_send_poll = {nullptr, 0.0, NET_SearchSendPoll, nullptr};
static PollProcedure search_receive_poll = {nullptr, 0.0, NET_SearchReceivePoll, nullptr};

static void NET_SearchAllDrivers(int send) {
    for (current_driver = 0; current_driver < net_numdrivers; current_driver++) {
        // Lets a search leave out this program's own server; the flag returns to 1 when the search
        // ends, so it holds for one search only.
        if (current_driver == 0 && !search_include_local) continue;
        if (net_drivers[current_driver].initialised) net_drivers[current_driver].SearchForHosts(send);
    }
}

static void NET_SearchSendPoll(void* argument) {
    NET_SearchAllDrivers(1);
    // The first call runs near 0 seconds and, being under 0.5, schedules another 0.75 later. That
    // one finds at least 0.75 elapsed and schedules nothing, so a search normally sends its query
    // twice.
    if (Sys_Seconds() - search_start_time < SEARCH_RESEND_WINDOW) NET_SchedulePoll(&search_send_poll, SEARCH_RESEND_DELAY);
}

// Runs about every 0.1 seconds, collecting replies and printing the new rows, until 1.5 seconds
// have passed since the start. The final call resets the search flags; clearing search_running is
// what ends the wait in NET_Connect.
static void NET_SearchReceivePoll(void* argument) {
    NET_SearchAllDrivers(0);
    if (!search_quiet) NET_PrintServerList();
    if (Sys_Seconds() - search_start_time < SEARCH_LISTEN_WINDOW) {
        NET_SchedulePoll(&search_receive_poll, SEARCH_LISTEN_DELAY);
        return;
    }
    if (!search_quiet) NET_PrintServerListTrailer();
    search_running = 0;
    search_quiet = 0;
    search_include_local = 1;
}

// Only starts the search; the work happens later, when NET_RunPollProcedures is called. A caller
// that wants no output sets search_quiet beforehand. While a search is running the call does
// nothing, so its start time and list are not reset.
void NET_Slist_f() {
    if (search_running) return;
    if (!search_quiet) {
        Con_Printf("Looking for Torvi II servers...\n");
        NET_PrintServerListHeader();
    }
    search_running = 1;
    search_start_time = Sys_Seconds();
    NET_SchedulePoll(&search_send_poll, 0.0);
    NET_SchedulePoll(&search_receive_poll, SEARCH_LISTEN_DELAY);
    // Clearing after scheduling is fine because NET_SchedulePoll runs nothing itself: no driver
    // can add an entry before this line.
    server_list_count = 0;
}

void NET_PrintServerListHeader() {
    Con_Printf("Server      Connect  Map         Users\n");
    Con_Printf("----------- -------- ----------- -----\n");
    search_rows_printed = 0;
}

// The kind of connection shown for an entry: its LAN driver's name, or for
// the loopback its network driver's.
static const char* NET_ConnectionKind(const HostCacheEntry* entry) {
    if (entry->driver != 0) {
        // The index is checked against the registered LAN drivers, and an entry outside them gets
        // an empty kind instead of a read past the table.
        if (entry->landriver >= 0 && entry->landriver < net_numlandrivers) return net_landrivers[entry->landriver].name;
        return "";
    }
    return net_drivers[0].name;
}

void NET_PrintServerList() {
    int count = server_list_count < HOSTCACHESIZE ? server_list_count : HOSTCACHESIZE;
    // Continues after the rows already shown: with 2 printed and 5 now listed, it prints entries
    // 2, 3 and 4.
    for (int i = search_rows_printed < 0 ? 0 : search_rows_printed; i < count; i++) {
        const HostCacheEntry* entry = &server_list[i];
        // The fields come from other machines' replies: printed only within their size.
        char name[sizeof entry->name + 1], map[sizeof entry->map + 1];
        snprintf(name, sizeof name, "%.*s", (int)sizeof entry->name, entry->name);
        snprintf(map, sizeof map, "%.*s", (int)sizeof entry->map, entry->map);
        // An entry with a maximum of 0 users is printed without the users column.
        if (entry->max_users)
            Con_Printf("%-11.11s %-8.8s %-10.10s %2u/%2u\n", name, NET_ConnectionKind(entry), map,
                       (unsigned)entry->users, (unsigned)entry->max_users);
        else
            Con_Printf("%-11.11s %-8.8s %-10.10s\n", name, NET_ConnectionKind(entry), map);
    }
    search_rows_printed = server_list_count;
}

void NET_PrintServerListTrailer() {
    if (server_list_count) Con_Printf("== end list ==\n\n");
    else Con_Printf("No Torvi II servers found.\n\n");
}

// --- connections ---------------------------------------------------------------------------------

// The server-list entry of that name (ignoring case), or none.
static const HostCacheEntry* NET_FindServer(const char* host) {
    for (int i = 0; i < server_list_count && i < HOSTCACHESIZE; i++)
        if (!COM_Strcasecmp(host, server_list[i].name)) return &server_list[i];
    return nullptr;
}

// Turns the name into a connect name, then offers it to each initialised row until one returns a
// connection. A listed server's name is replaced by its connect name at once; an unknown name
// starts a silent search first, and no name at all starts a visible one.
bsocket* NET_Connect(const char* host) {
    NET_RefreshTime();
    // An empty name counts as no name, so it leads to the search for a single server.
    if (host && !*host) host = nullptr;
    // A connect name of a listed server, kept while the search rewrites the list.
    char connect_name[sizeof server_list[0].connect_name + 1];
    int rows = net_numdrivers;

    if (host && !COM_Strcasecmp(host, "local")) {
        // Limits the driver loop to the loopback, so "local" never reaches the datagram row.
        rows = 1;
    } else if (const HostCacheEntry* entry = host ? NET_FindServer(host) : nullptr) {
        snprintf(connect_name, sizeof connect_name, "%.*s", (int)sizeof entry->connect_name, entry->connect_name);
        host = connect_name;
    } else {
        search_quiet = host ? 1 : 0;
        NET_Slist_f();
        while (search_running) NET_RunPollProcedures();
        if (!host) {
            // Without a name the choice must be unambiguous: with no server or with several found,
            // nothing is connected.
            if (server_list_count != 1) return nullptr;
            snprintf(connect_name, sizeof connect_name, "%.*s", (int)sizeof server_list[0].connect_name,
                     server_list[0].connect_name);
            host = connect_name;
            char name[sizeof server_list[0].name + 1];
            snprintf(name, sizeof name, "%.*s", (int)sizeof server_list[0].name, server_list[0].name);
            Con_Printf("Connecting to...\n%s @ %s\n\n", name, host);
        } else if (const HostCacheEntry* found = NET_FindServer(host)) {
            snprintf(connect_name, sizeof connect_name, "%.*s", (int)sizeof found->connect_name, found->connect_name);
            host = connect_name;
        }
    }

    for (current_driver = 0; current_driver < rows; current_driver++) {
        if (!net_drivers[current_driver].initialised) continue;
        if (bsocket* connection = net_drivers[current_driver].Connect(host)) return connection;
    }
    if (host) {
        Con_Printf("\n");
        // Printing the header also sets search_rows_printed back to 0, so the whole list appears
        // again after a failed connect, not just new rows.
        NET_PrintServerListHeader();
        NET_PrintServerList();
        NET_PrintServerListTrailer();
    }
    return nullptr;
}

bsocket* NET_CheckNewConnections() {
    if (NET_NewConnectionSource) return NET_NewConnectionSource();
    NET_RefreshTime();
    for (current_driver = 0; current_driver < net_numdrivers; current_driver++) {
        if (!net_drivers[current_driver].initialised) continue;
        // The loopback is asked even when listening is off, so a local game can still be joined by
        // its own client.
        if (current_driver != 0 && !net_accepting) continue;
        if (bsocket* connection = net_drivers[current_driver].CheckNewConnections()) {
            if (net_recording) VCR_RecordNewConnection(connection);
            return connection;
        }
    }
    // The absence of a connection is recorded too, because playback expects one record for each
    // such call.
    if (net_recording) VCR_RecordNewConnection(nullptr);
    return nullptr;
}

// Returns -1 for a null, closed or timed-out connection; otherwise the driver's result, with 0 for
// no message.
int NET_GetMessage(bsocket* connection) {
    if (!connection) return -1;
    if (NET_IsSeamRecord(connection)) return NET_MessageSource ? NET_MessageSource(connection) : 0;
    if (connection->disconnected) {
        Con_Printf("NET_GetMessage: disconnected socket\n");
        return -1;
    }
    NET_RefreshTime();
    const int result = net_drivers[connection->driver].GetMessage(connection);
    if (connection->driver != 0) {
        // The timeout applies only when nothing was read in this call. With the default 300, a
        // last message at 100 seconds closes the connection on the first empty read after 400.
        if (result == 0 && net_clock - connection->last_message_time > net_messagetimeout.value) {
            NET_Close(connection);
            return -1;
        }
        if (result > 0) {
            connection->last_message_time = net_clock;
            if (result == 1) net_reliable_received++;
            else net_unreliable_received++;
        }
    }
    if (net_recording) VCR_RecordGetMessage(connection, result);
    return result;
}

// Shared by both kinds of send. Only a result of 1 raises a counter, so dropped and failed
// messages are not counted as sent.
static int NET_Send(bsocket* connection, sizebuf* data, bool reliable) {
    if (!connection) return -1;
    if (NET_IsSeamRecord(connection)) {
        if (NET_SendObserver) NET_SendObserver(connection, data, reliable);
        return 1;
    }
    if (connection->disconnected) {
        Con_Printf("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    NET_RefreshTime();
    NetDriver* row = &net_drivers[connection->driver];
    const int result = reliable ? row->SendMessage(connection, data) : row->SendUnreliableMessage(connection, data);
    if (result == 1 && connection->driver != 0) {
        if (reliable) net_reliable_sent++;
        else net_unreliable_sent++;
    }
    if (net_recording) VCR_RecordSendMessage(connection, result);
    return result;
}

int NET_SendMessage(bsocket* connection, sizebuf* data) { return NET_Send(connection, data, true); }

int NET_SendUnreliableMessage(bsocket* connection, sizebuf* data) { return NET_Send(connection, data, false); }

int NET_CanSendMessage(bsocket* connection) {
    if (!connection) return 0;
    if (NET_IsSeamRecord(connection)) return !connection->disconnected;
    if (connection->disconnected) return 0;
    NET_RefreshTime();
    const int result = net_drivers[connection->driver].CanSendMessage(connection);
    if (net_recording) VCR_RecordCanSendMessage(connection, result);
    return result;
}

void NET_Close(bsocket* connection) {
    // Makes a second close harmless: without this test the record would reach NET_FreeBSocket
    // while no longer active, which is fatal.
    if (!connection || connection->disconnected) return;
    if (NET_IsSeamRecord(connection)) return;
    NET_RefreshTime();
    // The driver goes first, while the record is still active and its driver data intact; freeing
    // it makes it available for reuse.
    net_drivers[connection->driver].Close(connection);
    NET_FreeBSocket(connection);
}

// Sends a reliable message to the active clients and waits until each non-loopback one can send
// again, which is taken as confirmation. Returns 0 when the waiting finished, else the number of
// clients still being handled in the last pass.
int NET_SendToAll(sizebuf* data, int seconds) {
    bool sent[MAX_CLIENT_SLOTS], confirmed[MAX_CLIENT_SLOTS];
    const int slots = SV_Persistent.maxclients < MAX_CLIENT_SLOTS ? SV_Persistent.maxclients : MAX_CLIENT_SLOTS;
    int count = 0;
    for (int i = 0; i < slots; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        // Slots that are empty, inactive or on the loopback keep these true values, so the waiting
        // loop passes over them.
        sent[i] = confirmed[i] = true;
        if (!client->connection || !client->active) continue;
        if (client->connection->driver == 0) {
            NET_SendMessage(client->connection, data);
            continue;
        }
        sent[i] = confirmed[i] = false;
        count++;
    }

    const double start = Sys_Seconds();
    while (count) {
        count = 0;
        for (int i = 0; i < slots; i++) {
            bsocket* connection = SV_Persistent.clients[i].connection;
            if (!sent[i]) {
                if (NET_CanSendMessage(connection)) {
                    sent[i] = true;
                    NET_SendMessage(connection, data);
                } else {
                    NET_GetMessage(connection);
                }
                // Counted even when the step succeeded, so another pass follows. One client that
                // is ready at once is sent to in pass 1, confirmed in pass 2, and pass 3 counts 0
                // and ends the loop.
                count++;
            } else if (!confirmed[i]) {
                if (NET_CanSendMessage(connection)) confirmed[i] = true;
                else NET_GetMessage(connection);
                count++;
            }
        }
        // Tested after a full pass, so even a limit of 0 seconds gives each waiting client one
        // attempt.
        if (Sys_Seconds() - start > seconds) break;
    }
    return count;
}

// --- commands --------------------------------------------------------------------------------------

void NET_Listen_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("\"listen\" is \"%u\"\n", net_accepting ? 1u : 0u);
        return;
    }
    net_accepting = COM_Atoi(Cmd_Argv(1)) ? 1 : 0;
    // A row that failed to start is skipped, so Listen reaches only drivers whose Init succeeded.
    for (current_driver = 0; current_driver < net_numdrivers; current_driver++)
        if (net_drivers[current_driver].initialised) net_drivers[current_driver].Listen(net_accepting);
}

void NET_MaxPlayers_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("\"maxplayers\" is \"%u\"\n", (unsigned)SV_Persistent.maxclients);
        return;
    }
    if (SV_State.active) {
        Con_Printf("maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = COM_Atoi(Cmd_Argv(1));
    if (n < 1) n = 1;
    // The slot count is the ceiling because NET_BuildPool sized the records from it at start-up.
    // With 16 slots, a request for 20 becomes 16 and is reported.
    if (n > SV_Persistent.slot_count) {
        n = SV_Persistent.slot_count;
        Con_Printf("\"maxplayers\" set to \"%u\"\n", (unsigned)n);
    }
    // Listening follows the player count: one player turns it off, more turn it on, and nothing is
    // queued when it already matches.
    if (n == 1 && net_accepting) Cbuf_AddText("listen 0\n");
    if (n > 1 && !net_accepting) Cbuf_AddText("listen 1\n");
    SV_Persistent.maxclients = n;
    Cvar_Set("deathmatch", n == 1 ? "0" : "1");
}

void NET_Port_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("\"port\" is \"%u\"\n", (unsigned)net_port);
        return;
    }
    const int n = COM_Atoi(Cmd_Argv(1));
    if (n < NET_PORT_MIN || n > NET_PORT_MAX) {
        Con_Printf("Bad value, must be between 1 and 65534\n");
        return;
    }
    default_port = n;
    net_port = n;
    // Switching listening off and on again makes the drivers go through Listen once more, now with
    // the new net_port in place.
    if (net_accepting) {
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText("listen 1\n");
    }
}
