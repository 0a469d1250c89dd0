// The loopback driver. A receive buffer holds records one after another from
// its start: byte 0 the type (1 reliable, 2 unreliable), bytes 1-2 the
// message length (low byte first), byte 3 unused, then the message, padded
// to a multiple of 4. The receive length counts the padding too.
#include "net/net_loop.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/server.h"

// The two ends of the single local session. While connected, each end's driver_data points at the
// other, so a send writes straight into the peer's receive buffer.
bsocket* loopback_client;
bsocket* loopback_server;
// Raised by Loop_Connect and consumed by the next Loop_CheckNewConnections, so one connect is
// reported to the server side once.
int32_t loopback_pending;

constexpr int LOOP_RELIABLE = 1;
constexpr int LOOP_UNRELIABLE = 2;
constexpr int LOOP_RECORD_HEAD = 4;

// Adding 3 and clearing the low two bits rounds up: 9 gives 12, and 12 stays 12.
int Loop_RoundUp4(int n) { return (n + 3) & ~3; }

// A dedicated server gets -1; any other client state gets 0.
int Loop_Init() { return cls.state == CS_DEDICATED ? -1 : 0; }

void Loop_Listen(int on) {}

void Loop_Shutdown() {}

// Answers from this process's own server state, so send is ignored. The entry goes into slot 0 and
// the count becomes 1, which discards any hosts listed before.
void Loop_SearchForHosts(int send) {
    if (!SV_State.active) return;
    HostCacheEntry* entry = &server_list[0];
    memset(entry, 0, sizeof *entry);
    server_list_count = 1;
    const char* name = strcmp(hostname.text, "UNNAMED") ? hostname.text : "local";
    snprintf(entry->name, sizeof entry->name, "%.*s", (int)sizeof entry->name - 1, name);
    snprintf(entry->map, sizeof entry->map, "%.*s", (int)sizeof entry->map - 1, SV_State.name);
    entry->users = net_accepted_count;
    entry->max_users = SV_Persistent.maxclients;
    entry->driver = current_driver;
    // This must match the string Loop_Connect compares against, or the listed game could not be
    // joined.
    snprintf(entry->connect_name, sizeof entry->connect_name, "%s", "local");
}

// Takes a record for an end that has none yet, then empties it for a new session.
static bool Loop_PrepareEnd(bsocket** end, const char* address_text) {
    // A record kept from an earlier connect is reused with its address text; only its buffers and
    // send flag are reset.
    if (!*end) {
        *end = NET_NewBSocket();
        if (!*end) {
            Con_Printf("Loop_Connect: no bsocket available\n");
            return false;
        }
        snprintf((*end)->address_text, sizeof (*end)->address_text, "%s", address_text);
    }
    (*end)->receive_length = 0;
    (*end)->send_length = 0;
    (*end)->can_send = 1;
    return true;
}

bsocket* Loop_Connect(const char* host) {
    if (strcmp(host, "local")) return nullptr;
    loopback_pending = 1;
    if (!Loop_PrepareEnd(&loopback_client, "localhost")) return nullptr;
    if (!Loop_PrepareEnd(&loopback_server, "LOCAL")) return nullptr;
    loopback_client->driver_data = loopback_server;
    loopback_server->driver_data = loopback_client;
    return loopback_client;
}

bsocket* Loop_CheckNewConnections() {
    if (!loopback_pending) return nullptr;
    loopback_pending = 0;
    for (bsocket* end : {loopback_client, loopback_server}) {
        // An end can be null because Loop_Connect raises the pending flag before it obtains the
        // records, and Loop_Close clears the pointers.
        if (!end) continue;
        // Anything queued between the connect and this call is dropped, so both ends start empty.
        end->send_length = 0;
        end->receive_length = 0;
        end->can_send = 1;
    }
    return loopback_server;
}

// Takes the oldest record off the front of the buffer into net_message and returns its type, or 0
// when nothing is waiting.
int Loop_GetMessage(bsocket* connection) {
    if (connection->receive_length == 0) return 0;
    const uint8_t* record = connection->receive_buffer;
    const int type = record[0];
    const int length = record[1] | (record[2] << 8);
    SZ_Clear(&net_message);
    SZ_Write(&net_message, record + LOOP_RECORD_HEAD, length);

    // Must equal the step Loop_AppendRecord advanced by, or the next record's header would be
    // misread. A 5-byte message takes 9 bytes with its head, so 12 are removed.
    const int size = Loop_RoundUp4(length + LOOP_RECORD_HEAD);
    connection->receive_length -= size;
    if (connection->receive_length > 0)
        memmove(connection->receive_buffer, connection->receive_buffer + size, (size_t)connection->receive_length);

    bsocket* peer = static_cast<bsocket*>(connection->driver_data);
    // Reading a reliable message acts as its acknowledgement: the sender, blocked since
    // Loop_SendMessage, may send again. Unreliable records leave the flag alone.
    if (type == LOOP_RELIABLE && peer) peer->can_send = 1;
    return type;
}

// Appends a record to the peer's receive buffer; the caller checked that it fits.
static void Loop_AppendRecord(bsocket* peer, int type, const sizebuf* data) {
    uint8_t* record = peer->receive_buffer + peer->receive_length;
    record[0] = (uint8_t)type;
    // A length of 300 is stored as 44 then 1, which Loop_GetMessage rebuilds as 44 + 256.
    record[1] = (uint8_t)(data->cursize & 0xFF);
    record[2] = (uint8_t)(data->cursize >> 8);
    if (data->cursize > 0) memcpy(record + LOOP_RECORD_HEAD, data->data, (size_t)data->cursize);
    peer->receive_length = Loop_RoundUp4(peer->receive_length + data->cursize + LOOP_RECORD_HEAD);
}

static bool Loop_Fits(const bsocket* peer, const sizebuf* data) {
    // The sum is widened to 64 bits so that a huge cursize cannot overflow int and pass the check.
    return (int64_t)peer->receive_length + data->cursize + LOOP_RECORD_HEAD <= NET_MAXMESSAGE;
}

// Does not test can_send itself, so callers need to ask Loop_CanSendMessage first. A full peer
// buffer is fatal here, whereas an unreliable message is just dropped with a result of 0.
int Loop_SendMessage(bsocket* connection, sizebuf* data) {
    bsocket* peer = static_cast<bsocket*>(connection->driver_data);
    if (!peer) return -1;
    if (!Loop_Fits(peer, data)) Sys_FatalError("Loop_SendMessage: overflow\n");
    Loop_AppendRecord(peer, LOOP_RELIABLE, data);
    connection->can_send = 0;
    return 1;
}

int Loop_SendUnreliableMessage(bsocket* connection, sizebuf* data) {
    bsocket* peer = static_cast<bsocket*>(connection->driver_data);
    if (!peer) return -1;
    if (!Loop_Fits(peer, data)) return 0;
    Loop_AppendRecord(peer, LOOP_UNRELIABLE, data);
    return 1;
}

int Loop_CanSendMessage(bsocket* connection) { return connection->driver_data ? connection->can_send : 0; }

int Loop_CanSendUnreliableMessage(bsocket* connection) { return 1; }

void Loop_Close(bsocket* connection) {
    bsocket* peer = static_cast<bsocket*>(connection->driver_data);
    // Unlinks the surviving end: its sends then return -1 and Loop_CanSendMessage gives 0, though
    // it can still read records already queued.
    if (peer) peer->driver_data = nullptr;
    connection->receive_length = 0;
    connection->send_length = 0;
    connection->can_send = 1;
    if (connection == loopback_client) loopback_client = nullptr;
    else loopback_server = nullptr;
}
