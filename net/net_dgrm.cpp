// The datagram driver: row "Datagram" of the network-driver table.
//
// Data path of an established connection. Every packet starts with two
// big-endian words, flags and total length, then a sequence number:
//
//   reliable: the message goes out in fragments of at most 1024 bytes, one at
//   a time; the peer acknowledges each by its sequence number, which frees the
//   next, and the latest is resent while it stays unacknowledged for 1 s.
//   unreliable: one packet per message with its own sequence; older ones than
//   the last delivered are stale and dropped.
//
// Control messages (the 0x80000000 flag) carry the connectionless part: server,
// player and rule queries, connect requests and their replies. A server answers
// them on its accept socket and gives every accepted client a socket of its own.
#include "net/net_dgrm.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "net/net_wins.h"
#include "platform/dev_net.h"
#include "screen/screen.h"

// Index into net_landrivers for the control-message code. The loops in
// Datagram_CheckNewConnections, Datagram_SearchForHosts and Datagram_Connect step it, and
// Datagram_CurrentLan reads it, so helpers built on that must run inside such a loop. After a full
// pass it equals net_numlandrivers and is no valid row.
int32_t current_lan_driver;
// This driver's own row number, kept from current_driver at start-up so that Datagram_QueryTarget
// can later pick the server-list entries this driver found.
int32_t datagram_driver;
// An address of 0 means that no ban is active. The mask says which bits of a sender must match,
// and all ones bans a single address.
uint32_t ban_address;
uint32_t ban_mask = 0xFFFFFFFFu;

// These counters run over all connections together and are printed by "net_stats".
int32_t packetsSent;
int32_t packetsReSent;
int32_t packetsReceived;
// Reliable fragments that came with another sequence than the expected one. They are acknowledged
// but not delivered.
int32_t receivedDuplicateCount;
// Counts packets shorter than a header and also those whose length field disagrees with the bytes
// received.
int32_t shortPacketCount;
int32_t droppedDatagrams;

// Each query has its own socket and poll record, so a "test" and a "test2" can run at the same
// time, but not two of the same kind.
DatagramQuery datagram_test;
DatagramQuery datagram_test2;

// One packet buffer serves every send and receive of the data path.
static uint8_t packet_buffer[MAX_PACKET];

// An established connection finds its LAN driver through its own record, so the data path does not
// depend on current_lan_driver.
static LanDriver* Datagram_Lan(const bsocket* connection) { return &net_landrivers[connection->landriver]; }
static LanDriver* Datagram_CurrentLan() { return &net_landrivers[current_lan_driver]; }
// Views the raw address bytes kept in a connection, server entry or query as the type the LAN
// drivers take. No copy is made, so writes through the result change the record.
static NetAddress* Datagram_Address(uint8_t* address) { return reinterpret_cast<NetAddress*>(address); }

// The client's handshake asks again after this long without a reply. The
// server re-sends a lost accept to a retry that comes within the resend
// window, counted from the first request; the margin absorbs the frame
// timing of both ends, and the window stays short of the 3 s after which a
// request from the same port means a client that started over.
static constexpr double CONNECT_RETRY_SECONDS = 2.5;
// This comes to 2.75 s: a retry sent 2.5 s after the first request still finds its connection
// young enough for the accept to be repeated.
static constexpr double ACCEPT_RESEND_SECONDS = CONNECT_RETRY_SECONDS + 0.25;
// Stops the build if someone changes the retry time so that a retry would miss the window, or so
// that the window would reach the 3 s of a restarted client.
static_assert(ACCEPT_RESEND_SECONDS > CONNECT_RETRY_SECONDS && ACCEPT_RESEND_SECONDS < 3.0);

// Writes the most significant byte first by shifting, so the result does not depend on the host's
// byte order: 0x80000010 becomes the bytes 80 00 00 10.
static void Datagram_PutWord(uint8_t* to, uint32_t word) {
    to[0] = (uint8_t)(word >> 24);
    to[1] = (uint8_t)(word >> 16);
    to[2] = (uint8_t)(word >> 8);
    to[3] = (uint8_t)word;
}

// Each byte is widened to unsigned before the shift. A plain int would overflow for a top byte of
// 0x80 or more, which every control packet has.
static uint32_t Datagram_GetWord(const uint8_t* from) {
    return ((uint32_t)from[0] << 24) | ((uint32_t)from[1] << 16) | ((uint32_t)from[2] << 8) | (uint32_t)from[3];
}

// Texts from replies go into fixed fields: cut to fit, always terminated.
static void Datagram_CopyText(char* to, size_t size, const char* text) {
    // The size must be at least 1. A 64-byte field takes at most 63 characters, and no more than
    // that is read from the text.
    const size_t length = strnlen(text, size - 1);
    memcpy(to, text, length);
    to[length] = 0;
}

// The text lives in one static buffer that the next call overwrites, so callers print one address
// per Con_Printf rather than two in the same call.
const char* Datagram_HexDumpAddr(const uint8_t* address) {
    static char text[NET_ADDRESS_SIZE * 2 + 1];
    // Each step writes two digits and a terminator, and the next step overwrites that terminator.
    // The last one lands on byte 32 of the 33.
    for (int i = 0; i < NET_ADDRESS_SIZE; i++) snprintf(text + i * 2, 3, "%02x", address[i]);
    return text;
}

void Datagram_PrintSocketStats(bsocket* connection) {
    Con_Printf("canSend = %4u   \n", (unsigned)connection->can_send);
    Con_Printf("sendSeq = %4u   ", connection->send_sequence);
    Con_Printf("recvSeq = %4u   \n", connection->receive_sequence);
    Con_Printf("\n");
}

// --- the data path -------------------------------------------------------------------------

// The first (at most 1024) bytes of the send buffer with the given sequence.
static int Datagram_WriteFragment(bsocket* connection, uint32_t sequence) {
    int length = connection->send_length;
    uint32_t flags = NETFLAG_DATA;
    // What is left fits into one packet, so this fragment ends the message. A message of 2500
    // bytes goes out as 1024, 1024 and 452 bytes, with the end flag on the last; one of exactly
    // 1024 is a single flagged fragment.
    if (length <= MAX_DATAGRAM_PAYLOAD) {
        flags |= NETFLAG_EOM;
    } else {
        length = MAX_DATAGRAM_PAYLOAD;
    }
    const int packet_length = length + NET_HEADERSIZE;
    Datagram_PutWord(packet_buffer, flags | (uint32_t)packet_length);
    Datagram_PutWord(packet_buffer + 4, sequence);
    memcpy(packet_buffer + NET_HEADERSIZE, connection->send_buffer, (size_t)length);
    if (Datagram_Lan(connection)->Write(connection->socket, packet_buffer, packet_length,
                                        Datagram_Address(connection->address)) == -1)
        return -1;
    // Restarts the 1 s resend timer. A failed write returns before this, so the timer then still
    // counts from the last packet that went out.
    connection->last_send_time = net_clock;
    return 1;
}

// Starts a reliable message. The whole of it is copied into the connection, so the caller may
// reuse its buffer at once. The caller must see can_send set first, because one message at a time
// is in flight and a second would overwrite the bytes kept for resending.
int Datagram_SendMessage(bsocket* connection, sizebuf* data) {
    if (data->cursize == 0) Sys_FatalError("Datagram_SendMessage: zero length message\n");
    if (data->cursize > NET_MAXMESSAGE) Sys_FatalError("Datagram_SendMessage: message too big %u\n", (unsigned)data->cursize);
    if (!connection->can_send) Sys_FatalError("SendMessage: called with canSend == false\n");
    memcpy(connection->send_buffer, data->data, (size_t)data->cursize);
    connection->send_length = data->cursize;
    // Stays 0 until Datagram_TakeAck has seen the last fragment acknowledged.
    connection->can_send = 0;
    // The sequence is used up even if the write fails. The fragment stays in send_buffer under
    // send_sequence - 1, which is the number Datagram_ResendFragment uses.
    if (Datagram_WriteFragment(connection, connection->send_sequence++) == -1) return -1;
    packetsSent++;
    return 1;
}

// Sends the fragment that the last acknowledgement moved to the front of send_buffer, under a new
// sequence number.
int Datagram_SendNextFragment(bsocket* connection) {
    connection->send_next = 0;
    if (Datagram_WriteFragment(connection, connection->send_sequence++) == -1) return -1;
    packetsSent++;
    return 1;
}

// Repeats the fragment in flight with the number it already had, so that a receiver that got the
// first copy recognises the second as a duplicate.
int Datagram_ResendFragment(bsocket* connection) {
    // The front fragment is going out now, so no separate send of it may stay pending.
    connection->send_next = 0;
    if (Datagram_WriteFragment(connection, connection->send_sequence - 1) == -1) return -1;
    packetsReSent++;
    return 1;
}

// Asking also moves a pending fragment along. That send leaves can_send as it was: the answer is 0
// until the whole message has been acknowledged.
int Datagram_CanSendMessage(bsocket* connection) {
    if (connection->send_next) Datagram_SendNextFragment(connection);
    return connection->can_send;
}

// Unreliable packets wait for no acknowledgement and keep nothing for a resend, so there is no
// state that could hold one back.
int Datagram_CanSendUnreliableMessage(bsocket* connection) { return 1; }

// Returns 1 when sent, 0 when the message is too big for one packet and -1 when the write fails.
// It does not touch send_buffer or can_send, so it may run while a reliable message is still in
// flight.
int Datagram_SendUnreliableMessage(bsocket* connection, sizebuf* data) {
    if (data->cursize == 0) Sys_FatalError("Datagram_SendUnreliableMessage: zero length message\n");
    // More than one packet carries is dropped, not fatal: the caller's frame
    // datagram can grow with the game, and losing it is what unreliable means.
    if (data->cursize > MAX_DATAGRAM_PAYLOAD) return 0;
    const int packet_length = data->cursize + NET_HEADERSIZE;
    Datagram_PutWord(packet_buffer, NETFLAG_UNRELIABLE | (uint32_t)packet_length);
    // The number advances before the write, so a packet lost on the way, or one that failed to go
    // out, shows up at the receiver as a gap.
    Datagram_PutWord(packet_buffer + 4, connection->unreliable_send_sequence++);
    memcpy(packet_buffer + NET_HEADERSIZE, data->data, (size_t)data->cursize);
    if (Datagram_Lan(connection)->Write(connection->socket, packet_buffer, packet_length,
                                        Datagram_Address(connection->address)) == -1)
        return -1;
    packetsSent++;
    return 1;
}

// Puts a finished message into net_message from two pieces: the fragments collected so far and the
// payload still lying in packet_buffer. An empty piece is skipped, so its pointer may be null.
static void Datagram_FillMessage(const uint8_t* first, int first_length, const uint8_t* rest, int rest_length) {
    SZ_Clear(&net_message);
    if (first_length) SZ_Write(&net_message, first, first_length);
    if (rest_length) SZ_Write(&net_message, rest, rest_length);
}

// An acknowledgement of the reliable fragment whose sequence a packet carried.
static void Datagram_Acknowledge(bsocket* connection, uint32_t sequence, NetAddress* to) {
    // Built in a buffer of its own, because packet_buffer still holds the payload that
    // Datagram_GetMessage is about to deliver or store.
    uint8_t ack[NET_HEADERSIZE];
    Datagram_PutWord(ack, NETFLAG_ACK | (uint32_t)NET_HEADERSIZE);
    Datagram_PutWord(ack + 4, sequence);
    Datagram_Lan(connection)->Write(connection->socket, ack, NET_HEADERSIZE, to);
}

// Handles the peer's receipt for the fragment in flight. It moves the rest of the message up and
// marks it for sending, or opens the connection for a new message; the actual send is left to
// Datagram_GetMessage or Datagram_CanSendMessage.
static void Datagram_TakeAck(bsocket* connection, uint32_t sequence) {
    // The fragment in flight has the number send_sequence - 1. With send_sequence at 5, an
    // acknowledgement of 4 passes and one of 3 is stale.
    if (sequence != connection->send_sequence - 1) {
        Con_DevPrintf("Stale ACK received\n");
        return;
    }
    // ack_sequence is the number still to be acknowledged. After the first receipt for 4 it is 5,
    // so a second receipt for 4 passes the check above and stops here. Without this the message
    // would be shifted twice and a fragment lost.
    if (sequence != connection->ack_sequence) {
        Con_DevPrintf("Duplicate ACK received\n");
        return;
    }
    connection->ack_sequence++;
    if (connection->ack_sequence != connection->send_sequence) Con_DevPrintf("ack sequencing error\n");
    // Takes off a full fragment even when the last was shorter. A length of 2500 goes to 1476,
    // then 452, then -572, and a result of zero or less means that the message is done.
    connection->send_length -= MAX_DATAGRAM_PAYLOAD;
    if (connection->send_length > 0) {
        // The ranges overlap when more than one fragment is left, so this has to be memmove.
        memmove(connection->send_buffer, connection->send_buffer + MAX_DATAGRAM_PAYLOAD,
                (size_t)connection->send_length);
        connection->send_next = 1;
    } else {
        connection->send_length = 0;
        connection->can_send = 1;
    }
}

// Reads packets until one completes a message, leaving it in net_message. Returns 1 for a reliable
// message, 2 for an unreliable one, 0 when there is nothing to deliver and -1 when the connection
// has failed. Acknowledgements and resends are also handled here, so a reliable send makes
// progress only while this keeps being called.
int Datagram_GetMessage(bsocket* connection) {
    int result = 0;
    LanDriver* lan = Datagram_Lan(connection);
    // A fragment is in flight and has gone unanswered for more than a second. The result is not
    // needed: after a failed write last_send_time is unchanged, so the next call tries again.
    if (!connection->can_send && net_clock - connection->last_send_time > 1.0) Datagram_ResendFragment(connection);

    for (;;) {
        NetAddress from;
        const int length = lan->Read(connection->socket, packet_buffer, MAX_PACKET, &from);
        if (length == 0) break;
        if (length == -1) {
            Con_Printf("Read error\n");
            return -1;
        }
        // The sender is checked before anything in the packet is used, so packets from other
        // addresses change no sequence number or counter.
        if (lan->AddrCompare(&from, Datagram_Address(connection->address)) != 0) {
            Con_DevPrintf("Forged packet received\n");
            Con_DevPrintf("Expected: %s\n", Datagram_HexDumpAddr(connection->address));
            Con_DevPrintf("Received: %s\n", Datagram_HexDumpAddr(reinterpret_cast<const uint8_t*>(&from)));
            continue;
        }
        if (length < NET_HEADERSIZE) {
            shortPacketCount++;
            continue;
        }
        const uint32_t word = Datagram_GetWord(packet_buffer);
        // Connectionless messages have a different layout without a sequence number and mean
        // nothing on an established connection.
        if (word & NETFLAG_CTL) continue;
        // The length field must tell the bytes that came; anything else is
        // not a packet of ours and its payload length could not be trusted.
        const int field = (int)(word & NETFLAG_LENGTH_MASK);
        if (field < NET_HEADERSIZE || field > MAX_PACKET || field != length) {
            shortPacketCount++;
            continue;
        }
        // With the length masked off, the remaining bits are the packet kind and the
        // end-of-message flag.
        const uint32_t flags = word & ~NETFLAG_LENGTH_MASK;
        const uint32_t sequence = Datagram_GetWord(packet_buffer + 4);
        const uint8_t* payload = packet_buffer + NET_HEADERSIZE;
        const int payload_length = field - NET_HEADERSIZE;
        packetsReceived++;

        if (flags & NETFLAG_UNRELIABLE) {
            // A number below the next expected one was overtaken by a newer packet. This ends the
            // call without a message, and packets still waiting are left for the next call.
            if (sequence < connection->unreliable_receive_sequence) {
                Con_DevPrintf("Got a stale datagram\n");
                result = 0;
                break;
            }
            if (sequence != connection->unreliable_receive_sequence) {
                // The gap counts the missing packets: expecting 5 and getting 8 means that 5, 6
                // and 7 are missing, so 3 are added and 9 is expected next.
                const uint32_t dropped = sequence - connection->unreliable_receive_sequence;
                // Added as unsigned because the gap comes from the peer and may be huge. Signed
                // overflow would be undefined, whereas this wraps.
                droppedDatagrams = (int32_t)((uint32_t)droppedDatagrams + dropped);
                Con_DevPrintf("Dropped %u datagram(s)\n", dropped);
            }
            connection->unreliable_receive_sequence = sequence + 1;
            Datagram_FillMessage(payload, payload_length, nullptr, 0);
            result = 2;
            break;
        }

        if (flags & NETFLAG_ACK) {
            // Reading goes on after an acknowledgement, since it carries no message for the
            // caller.
            Datagram_TakeAck(connection, sequence);
            continue;
        }

        if (flags & NETFLAG_DATA) {
            // Only the expected fragment will be stored, so only it has to fit. The test comes
            // before the acknowledgement, so a fragment that cannot be kept is not confirmed to
            // the peer.
            if (sequence == connection->receive_sequence) {
                // A message longer than the receive buffer (or the message
                // buffer it ends in) cannot be delivered whole: the peer is
                // broken, so the connection ends rather than lose a message.
                const int total = connection->receive_length + payload_length;
                if (total > NET_MAXMESSAGE || total > net_message.maxsize) {
                    Con_Printf("Reliable message too long from %s\n", connection->address_text);
                    return -1;
                }
            }
            // Duplicates are acknowledged as well. A repeat usually means that our earlier receipt
            // was lost, and without a new one the peer would keep resending and never get to its
            // next fragment.
            Datagram_Acknowledge(connection, sequence, &from);
            if (sequence != connection->receive_sequence) {
                receivedDuplicateCount++;
                continue;
            }
            connection->receive_sequence++;
            if (flags & NETFLAG_EOM) {
                // The last fragment goes straight from packet_buffer into net_message behind the
                // stored ones. A message of one fragment finds receive_length 0 and is taken from
                // the packet alone.
                Datagram_FillMessage(connection->receive_buffer, connection->receive_length, payload, payload_length);
                connection->receive_length = 0;
                result = 1;
                break;
            }
            memcpy(connection->receive_buffer + connection->receive_length, payload, (size_t)payload_length);
            connection->receive_length += payload_length;
            continue;
        }
    }

    // Sends the fragment that an acknowledgement read above made ready, without waiting for the
    // next call. This overwrites packet_buffer, which is fine here because any message has already
    // been copied to net_message.
    if (connection->send_next) Datagram_SendNextFragment(connection);
    return result;
}

// Closes the socket and leaves the connection record as it is.
void Datagram_Close(bsocket* connection) { Datagram_Lan(connection)->CloseSocket(connection->socket); }

void Datagram_Listen(int on) {
    for (int i = 0; i < net_numlandrivers; i++)
        if (net_landrivers[i].initialised) net_landrivers[i].Listen(on != 0);
}

void Datagram_Shutdown() {
    for (int i = 0; i < net_numlandrivers; i++) {
        if (!net_landrivers[i].initialised) continue;
        net_landrivers[i].Shutdown();
        // Clearing the flag makes the loops over the LAN drivers pass this row by, and a second
        // shutdown does nothing.
        net_landrivers[i].initialised = 0;
    }
}

// --- control messages --------------------------------------------------------------------

// Starts a control message in net_message: a placeholder for the header, then the code.
static void Control_Begin(int code) {
    SZ_Clear(&net_message);
    MSG_WriteLong(&net_message, 0);
    MSG_WriteByte(&net_message, code);
}

// Fills the placeholder once the size is known. It has to run after the last field is written, and
// it stores the word directly because the header is big-endian.
static void Control_End() { Datagram_PutWord(net_message.data, NETFLAG_CTL | ((uint32_t)net_message.cursize & NETFLAG_LENGTH_MASK)); }

// A control message of `length` bytes now in net_message: true when it is one
// of ours, with the read position after its header.
static bool Control_Accept(int length) {
    // Also catches the 0 and -1 that a read returns for no packet and for an error.
    if (length < 4) return false;
    const uint32_t word = Datagram_GetWord(net_message.data);
    if (word == 0xFFFFFFFFu) return false;
    // The upper half must be exactly the control flag, so a data packet or one with additional
    // flags there is refused. A word of 0x8000000C is accepted for a message of 12 bytes.
    if ((word >> 16) != (NETFLAG_CTL >> 16)) return false;
    if ((int)(word & NETFLAG_LENGTH_MASK) != length) return false;
    // Control_Read put the bytes straight into the buffer, so the size has to be set by hand
    // before the reading functions can use them.
    net_message.cursize = length;
    MSG_BeginReading();
    // Steps over the header; the next byte read is the message code.
    MSG_ReadLong();
    return true;
}

// Returns what the LAN driver's read returns: the length, 0 for nothing waiting or -1 for an
// error. The message still has to pass Control_Accept before its fields are read.
static int Control_Read(int socket, NetAddress* from) {
    SZ_Clear(&net_message);
    return Datagram_CurrentLan()->Read(socket, net_message.data, net_message.maxsize, from);
}

// The outcome of the write is not reported. A request or reply that gets lost is made up for by
// the asking side, as in the retries of Datagram_ConnectOneLan.
static void Control_Send(int socket, NetAddress* to) {
    Control_End();
    Datagram_CurrentLan()->Write(socket, net_message.data, net_message.cursize, to);
}

static void Control_Reject(int socket, NetAddress* to, const char* reason) {
    Control_Begin(CCREP_REJECT);
    MSG_WriteString(&net_message, reason);
    Control_Send(socket, to);
}

// The address is copied into the platform's structure rather than cast, which avoids alignment and
// aliasing trouble. The value means something only for IPv4 addresses, so Datagram_IsIPv4 has to
// be asked first.
static uint32_t Datagram_IPv4(const NetAddress* address) {
    DevSockAddrIn in;
    memcpy(&in, address, sizeof in);
    return in.addr;
}

static bool Datagram_IsIPv4(const NetAddress* address) {
    DevSockAddrIn in;
    memcpy(&in, address, sizeof in);
    return in.family == DEV_AF_INET;
}

// --- the server side ---------------------------------------------------------------------------

static void Datagram_ReplyServerInfo(int accept_socket, NetAddress* to) {
    LanDriver* lan = Datagram_CurrentLan();
    NetAddress own;
    lan->GetSocketAddr(accept_socket, &own);
    Control_Begin(CCREP_SERVER_INFO);
    MSG_WriteString(&net_message, lan->AddrToString(&own));
    MSG_WriteString(&net_message, hostname.text);
    MSG_WriteString(&net_message, SV_State.name);
    MSG_WriteByte(&net_message, net_accepted_count);
    MSG_WriteByte(&net_message, SV_Persistent.maxclients);
    MSG_WriteByte(&net_message, NET_PROTOCOL_VERSION);
    Control_Send(accept_socket, to);
}

// The number asked for counts active clients, not slots: with slots 0, 2 and 3 active, player 1 is
// the client in slot 2. A number past the last active client gets no reply.
static void Datagram_ReplyPlayerInfo(int accept_socket, NetAddress* to, int player) {
    if (!SV_Persistent.clients) return;
    int active = 0;
    for (int i = 0; i < SV_Persistent.slot_count; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        if (!client->active) continue;
        // The count goes up for every active client, whether or not it is the one wanted.
        if (active++ != player) continue;
        const int32_t frags = client->player_entity ? COM_SaturateInt(ED_Vars(client->player_entity)->frags) : 0;
        const bsocket* connection = client->connection;
        Control_Begin(CCREP_PLAYER_INFO);
        MSG_WriteByte(&net_message, player);
        MSG_WriteString(&net_message, client->name);
        MSG_WriteLong(&net_message, client->colours);
        MSG_WriteLong(&net_message, frags);
        MSG_WriteLong(&net_message, connection ? COM_SaturateInt(net_clock - connection->connect_time) : 0);
        MSG_WriteString(&net_message, connection ? connection->address_text : "");
        Control_Send(accept_socket, to);
        return;
    }
}

// Answers with the first server variable after the named one, so the server keeps no state between
// requests and the asker walks the list by sending back the last name it got. An empty name starts
// at the head, and an unknown one gets no reply.
static void Datagram_ReplyRuleInfo(int accept_socket, NetAddress* to, const char* previous) {
    Cvar* variable;
    if (!previous[0]) {
        variable = Cvar_Variables;
    } else {
        variable = Cvar_Find(previous);
        if (!variable) return;
        variable = variable->next;
    }
    while (variable && !variable->server) variable = variable->next;
    // With no variable left the reply has no fields, and the asker reads that as an empty name and
    // stops.
    Control_Begin(CCREP_RULE_INFO);
    if (variable) {
        MSG_WriteString(&net_message, variable->name);
        MSG_WriteString(&net_message, variable->text);
    }
    Control_Send(accept_socket, to);
}

static bool Datagram_Banned(const NetAddress* sender) {
    if (ban_address == 0 || !Datagram_IsIPv4(sender)) return false;
    return (Datagram_IPv4(sender) & ban_mask) == (ban_address & ban_mask);
}

// Handles a connect request whose code byte has been read. Returns the new connection, or null
// when the request was refused, ignored or belonged to a connection that already exists.
static bsocket* Datagram_AcceptClient(int accept_socket, NetAddress* sender) {
    LanDriver* lan = Datagram_CurrentLan();
    // A request for another game gets no answer at all, while one for another version of this
    // protocol is told why it was refused.
    if (strcmp(MSG_ReadString(), NET_GAME_NAME) != 0) return nullptr;
    if (MSG_ReadByte() != NET_PROTOCOL_VERSION) {
        Control_Reject(accept_socket, sender, "Incompatible version.\n");
        return nullptr;
    }
    if (Datagram_Banned(sender)) {
        Control_Reject(accept_socket, sender, "You have been banned.\n");
        return nullptr;
    }

    // A request from the address and port of a connection: while the
    // connection is young, our accept got lost and the client's retry asks
    // again; later it is a client restarted on its old port (after a crash,
    // say), whose old connection goes so that its next try gets in. Another
    // port of the same host is another client and gets its own connection.
    for (bsocket* s = active_connections; s; s = s->next) {
        if (s->driver != current_driver) continue;
        if (lan->AddrCompare(sender, Datagram_Address(s->address)) != 0) continue;
        if (net_clock - s->connect_time < ACCEPT_RESEND_SECONDS) {
            NetAddress own;
            lan->GetSocketAddr(s->socket, &own);
            // Repeats the accept with the port of the socket the connection already has. No new
            // record is made, so the client does not take up a second slot.
            Control_Begin(CCREP_ACCEPT);
            MSG_WriteLong(&net_message, lan->GetSocketPort(&own));
            Control_Send(accept_socket, sender);
        } else {
            // The function returns right after this, so the loop does not go on through the link
            // of a closed record.
            NET_Close(s);
        }
        return nullptr;
    }

    bsocket* connection = NET_NewBSocket();
    if (!connection) {
        Control_Reject(accept_socket, sender, "Server is full.\n");
        return nullptr;
    }
    // From here on each failure gives back what was taken so far, the socket and then the record,
    // and sends no reply. The client then asks again after its retry time.
    const int socket = lan->OpenSocket(0);
    if (socket == -1) {
        NET_FreeBSocket(connection);
        return nullptr;
    }
    if (lan->Connect(socket, sender) == -1) {
        lan->CloseSocket(socket);
        NET_FreeBSocket(connection);
        return nullptr;
    }
    connection->socket = socket;
    connection->landriver = current_lan_driver;
    memcpy(connection->address, sender, NET_ADDRESS_SIZE);
    Datagram_CopyText(connection->address_text, sizeof connection->address_text, lan->AddrToString(sender));

    NetAddress own;
    // The socket was opened with port 0, so the number to tell the client has to be read back from
    // it.
    lan->GetSocketAddr(socket, &own);
    Control_Begin(CCREP_ACCEPT);
    MSG_WriteLong(&net_message, lan->GetSocketPort(&own));
    // Sent from the accept socket, not from the new one: the client is waiting for an answer from
    // the address it asked and discards others.
    Control_Send(accept_socket, sender);
    return connection;
}

// Handles at most one control message of the current LAN driver per call. Queries are answered on
// the spot and return null, and only a connect request can return a connection.
bsocket* Datagram_ServeControlRequests() {
    LanDriver* lan = Datagram_CurrentLan();
    const int accept_socket = lan->CheckNewConnections();
    if (accept_socket == -1) return nullptr;
    NetAddress sender;
    const int length = Control_Read(accept_socket, &sender);
    if (!Control_Accept(length)) return nullptr;

    switch (MSG_ReadByte()) {
    case CCREQ_SERVER_INFO:
        if (!strcmp(MSG_ReadString(), NET_GAME_NAME)) Datagram_ReplyServerInfo(accept_socket, &sender);
        return nullptr;
    case CCREQ_PLAYER_INFO: {
        const int player = MSG_ReadByte();
        // A request that was cut off before the number reads as a negative value and is ignored.
        if (player >= 0) Datagram_ReplyPlayerInfo(accept_socket, &sender, player);
        return nullptr;
    }
    case CCREQ_RULE_INFO: {
        char previous[64];
        Datagram_CopyText(previous, sizeof previous, MSG_ReadString());
        Datagram_ReplyRuleInfo(accept_socket, &sender, previous);
        return nullptr;
    }
    case CCREQ_CONNECT:
        return Datagram_AcceptClient(accept_socket, &sender);
    default:
        return nullptr;
    }
}

bsocket* Datagram_CheckNewConnections() {
    for (current_lan_driver = 0; current_lan_driver < net_numlandrivers; current_lan_driver++) {
        if (!net_landrivers[current_lan_driver].initialised) continue;
        // Stops at the first new connection, so requests on the remaining LAN drivers wait for the
        // next call.
        if (bsocket* connection = Datagram_ServeControlRequests()) return connection;
    }
    return nullptr;
}

// --- the server search -----------------------------------------------------------------------

// Only "a.b.c.d:port" with each number in range: a reply's address text must
// never make us look a name up (or reach anything but the address it says).
static bool Datagram_IsNumericAddress(const char* text) {
    for (int part = 0; part < 5; part++) {
        int digits = 0;
        long value = 0;
        while (*text >= '0' && *text <= '9') {
            // Five digits at most keep the value below 100000, so it cannot overflow however long
            // the text is.
            if (++digits > 5) return false;
            value = value * 10 + (*text++ - '0');
        }
        if (digits == 0) return false;
        if (part < 4) {
            if (digits > 3 || value > 255) return false;
            if (*text++ != (part < 3 ? '.' : ':')) return false;
        } else {
            // The port must end the text, so nothing can follow it unseen.
            return *text == 0 && value >= 1 && value <= 65535;
        }
    }
    return false;
}

// Makes the newest entry's name differ from every other: a second "srv" becomes
// "srv0", a third "srv1".
static void Datagram_UniqueName(int index) {
    char* name = server_list[index].name;
    for (int i = 0; i < server_list_count; i++) {
        if (i == index || strcasecmp(name, server_list[i].name) != 0) continue;
        const size_t length = strlen(name);
        if (length == 0) {
            name[0] = '0';
            name[1] = 0;
        } else if (length < 15 && name[length - 1] > '8') {
            name[length] = '0';
            name[length + 1] = 0;
        } else {
            unsigned char last = (unsigned char)name[length - 1] + 1;
            // A last byte of 255 would wrap to 0 and cut the name short, so 1 takes its place.
            name[length - 1] = (char)(last ? last : 1);
        }
        // The changed name may now equal one that was already passed, so the comparison starts
        // again from the first entry.
        i = -1;
    }
}

// Adds the server whose reply is being read to the list. The caller must have made sure that there
// is room, since the entry is written at server_list_count without another check.
static void Datagram_TakeServerInfo() {
    LanDriver* lan = Datagram_CurrentLan();
    char address_text[64];
    Datagram_CopyText(address_text, sizeof address_text, MSG_ReadString());
    char name[64], map[64];
    Datagram_CopyText(name, sizeof name, MSG_ReadString());
    Datagram_CopyText(map, sizeof map, MSG_ReadString());
    const int users = MSG_ReadByte();
    const int max_users = MSG_ReadByte();
    const int version = MSG_ReadByte();
    // One test after all the fields is enough: a reply that ended early anywhere is dropped before
    // the list is touched.
    if (MSG_BadRead) return;
    if (!Datagram_IsNumericAddress(address_text)) return;
    NetAddress address;
    if (lan->GetAddrFromName(address_text, &address) == -1) return;
    // A server may answer several broadcasts of one search, and it is listed once.
    for (int i = 0; i < server_list_count; i++)
        if (lan->AddrCompare(&address, Datagram_Address(server_list[i].address)) == 0) return;

    HostCacheEntry* entry = &server_list[server_list_count];
    memset(entry, 0, sizeof *entry);
    // A server with another protocol version is still shown, marked by a star. The star, 14
    // characters and the terminator fill the 16 bytes exactly.
    if (version != NET_PROTOCOL_VERSION)
        snprintf(entry->name, sizeof entry->name, "*%.14s", name);
    else
        Datagram_CopyText(entry->name, sizeof entry->name, name);
    Datagram_CopyText(entry->map, sizeof entry->map, map);
    entry->users = users;
    entry->max_users = max_users;
    memcpy(entry->address, &address, NET_ADDRESS_SIZE);
    entry->driver = current_driver;
    entry->landriver = current_lan_driver;
    Datagram_CopyText(entry->connect_name, sizeof entry->connect_name, lan->AddrToString(&address));
    server_list_count++;
    Datagram_UniqueName(server_list_count - 1);
}

// Broadcasts a request if asked to and then takes the replies that have arrived so far. It does
// not wait, so later replies are picked up by calls with send at 0.
void Datagram_SearchOneLan(int send) {
    LanDriver* lan = Datagram_CurrentLan();
    NetAddress own;
    lan->GetSocketAddr(lan->control_socket, &own);
    if (send) {
        Control_Begin(CCREQ_SERVER_INFO);
        MSG_WriteString(&net_message, NET_GAME_NAME);
        MSG_WriteByte(&net_message, NET_PROTOCOL_VERSION);
        // Control_Send cannot be used because it writes to a single address, so the header is
        // finished here by hand.
        Control_End();
        lan->Broadcast(lan->control_socket, net_message.data, net_message.cursize);
    }
    for (;;) {
        NetAddress from;
        const int length = Control_Read(lan->control_socket, &from);
        if (length <= 0) break;
        if (length < 4) continue;
        if (lan->AddrCompare(&from, &own) >= 0) continue;  // our own request, or this host's server
        // Replies that come after the list is full are still read off the socket, not left waiting
        // there.
        if (server_list_count == HOSTCACHESIZE) continue;
        if (!Control_Accept(length)) continue;
        if (MSG_ReadByte() != CCREP_SERVER_INFO) continue;
        Datagram_TakeServerInfo();
    }
}

void Datagram_SearchForHosts(int send) {
    for (current_lan_driver = 0; current_lan_driver < net_numlandrivers; current_lan_driver++) {
        if (server_list_count == HOSTCACHESIZE) break;
        if (net_landrivers[current_lan_driver].initialised) Datagram_SearchOneLan(send);
    }
}

// --- the client handshake --------------------------------------------------------------------

static void Datagram_ConnectFailed(const char* reason) {
    Con_Printf("%s\n", reason);
    Datagram_CopyText(m_failure_reason, sizeof m_failure_reason, reason);
}

// Asks one LAN driver's server for a connection and waits for the answer, drawing the screen
// between steps. The server's accept names the port of a socket made for this client, and the
// connection is then pointed there. Returns null on failure, with record and socket given back.
bsocket* Datagram_ConnectOneLan(const char* host) {
    LanDriver* lan = Datagram_CurrentLan();
    NetAddress server;
    if (lan->GetAddrFromName(host, &server) == -1) return nullptr;
    const int socket = lan->OpenSocket(0);
    if (socket == -1) return nullptr;

    bsocket* connection = NET_NewBSocket();
    if (connection) {
        connection->socket = socket;
        connection->landriver = current_lan_driver;
        if (lan->Connect(socket, &server) != -1) {
            Con_Printf("trying...\n");
            SCR_UpdateDisplay();
            double start = net_clock;
            int length = 0;
            // Three requests with up to 2.5 s each give about 7.5 s before "No Response".
            for (int tries = 0; tries < 3; tries++) {
                Control_Begin(CCREQ_CONNECT);
                MSG_WriteString(&net_message, NET_GAME_NAME);
                MSG_WriteByte(&net_message, NET_PROTOCOL_VERSION);
                Control_Send(socket, &server);
                do {
                    NetAddress from;
                    length = Control_Read(socket, &from);
                    if (length > 0) {
                        if (lan->AddrCompare(&from, &server) != 0) {
                            Con_Printf("wrong reply address\n");
                            Con_Printf("Expected: %s\n", Datagram_HexDumpAddr(reinterpret_cast<uint8_t*>(&server)));
                            Con_Printf("Received: %s\n", Datagram_HexDumpAddr(reinterpret_cast<uint8_t*>(&from)));
                            SCR_UpdateDisplay();
                            // A reply from elsewhere or one that is malformed counts as none, so
                            // the wait goes on and does not end the attempt.
                            length = 0;
                        } else if (!Control_Accept(length)) {
                            length = 0;
                        }
                    }
                } while (length == 0 && NET_RefreshTime() - start < CONNECT_RETRY_SECONDS);
                if (length) break;
                Con_Printf("still trying...\n");
                SCR_UpdateDisplay();
                start = NET_RefreshTime();
            }

            if (length == 0) {
                Datagram_ConnectFailed("No Response");
            } else if (length == -1) {
                Datagram_ConnectFailed("Network Error");
            } else {
                // Control_Accept left the read position at the code, so the reply can be taken
                // apart from here.
                const int code = MSG_ReadByte();
                if (code == CCREP_REJECT) {
                    const char* reason = MSG_ReadString();
                    // The server's reasons bring their own line end, so none is added, and the
                    // text is passed as an argument so that a percent sign in it is not taken as a
                    // format.
                    Con_Printf("%s", reason);
                    Datagram_CopyText(m_failure_reason, sizeof m_failure_reason, reason);
                } else if (code == CCREP_ACCEPT) {
                    const int32_t port = MSG_ReadLong();
                    // A reply that is cut short, or a port outside 1 to 65535, is refused before
                    // it becomes part of an address.
                    if (MSG_BadRead || port < 1 || port > 65535) {
                        Datagram_ConnectFailed("Bad Response");
                    } else {
                        memcpy(connection->address, &server, NET_ADDRESS_SIZE);
                        // Same host, but the port of the client's own socket on the server.
                        // Datagram_GetMessage compares senders with this address, so leaving the
                        // old port would make it drop every packet.
                        lan->SetSocketPort(Datagram_Address(connection->address), port);
                        char name[64];
                        lan->GetNameFromAddr(&server, name);
                        Datagram_CopyText(connection->address_text, sizeof connection->address_text, name);
                        Con_Printf("Connection accepted\n");
                        // The time of the last message starts now, as nothing has been received on
                        // the connection yet.
                        connection->last_message_time = net_clock;
                        if (lan->Connect(socket, Datagram_Address(connection->address)) == -1) {
                            Datagram_ConnectFailed("Connect to Game failed");
                        } else {
                            // The attempt succeeded, so the request to return to the menu on
                            // failure is withdrawn.
                            m_failure_return = 0;
                            return connection;
                        }
                    }
                } else {
                    Datagram_ConnectFailed("Bad Response");
                }
            }
        }
        NET_FreeBSocket(connection);
    }

    // Also reached when no record could be had, where the socket is the only thing to give back.
    lan->CloseSocket(socket);
    // Set when the attempt was started from a menu, which is then shown again in the state it
    // asked for. The flag is cleared so that it works once.
    if (m_failure_return) {
        key_dest = KEYDEST_MENU;
        menu_state = m_failure_state;
        m_failure_return = 0;
    }
    return nullptr;
}

bsocket* Datagram_Connect(const char* host) {
    for (current_lan_driver = 0; current_lan_driver < net_numlandrivers; current_lan_driver++) {
        if (!net_landrivers[current_lan_driver].initialised) continue;
        if (bsocket* connection = Datagram_ConnectOneLan(host)) return connection;
    }
    return nullptr;
}

// --- start-up and commands -------------------------------------------------------------------

int Datagram_Init() {
    datagram_driver = current_driver;
    Cmd_AddCommand("net_stats", Datagram_NetStats_f);
    if (COM_CheckParm("-nolan")) return -1;
    for (int i = 0; i < net_numlandrivers; i++) {
        const int control = net_landrivers[i].Init();
        if (control == -1) continue;
        net_landrivers[i].initialised = 1;
        net_landrivers[i].control_socket = control;
    }
    Cmd_AddCommand("ban", Datagram_Ban_f);
    Cmd_AddCommand("test", Datagram_Test_f);
    Cmd_AddCommand("test2", Datagram_Test2_f);
    return 0;
}

// Without an argument it prints the totals, with "*" the state of every record in both lists, and
// otherwise that of the first record whose address text matches, active ones first. No match
// prints nothing.
void Datagram_NetStats_f() {
    if (Cmd_Argc() == 1) {
        Con_Printf("unreliable messages sent   = %i\n", net_unreliable_sent);
        Con_Printf("unreliable messages recv   = %i\n", net_unreliable_received);
        Con_Printf("reliable messages sent     = %i\n", net_reliable_sent);
        Con_Printf("reliable messages received = %i\n", net_reliable_received);
        Con_Printf("packetsSent                = %i\n", packetsSent);
        Con_Printf("packetsReSent              = %i\n", packetsReSent);
        Con_Printf("packetsReceived            = %i\n", packetsReceived);
        Con_Printf("receivedDuplicateCount     = %i\n", receivedDuplicateCount);
        Con_Printf("shortPacketCount           = %i\n", shortPacketCount);
        Con_Printf("droppedDatagrams           = %i\n", droppedDatagrams);
        return;
    }
    if (!strcmp(Cmd_Argv(1), "*")) {
        for (bsocket* s = active_connections; s; s = s->next) Datagram_PrintSocketStats(s);
        for (bsocket* s = free_connections; s; s = s->next) Datagram_PrintSocketStats(s);
        return;
    }
    bsocket* found = nullptr;
    for (bsocket* s = active_connections; s && !found; s = s->next)
        if (!strcasecmp(Cmd_Argv(1), s->address_text)) found = s;
    for (bsocket* s = free_connections; s && !found; s = s->next)
        if (!strcasecmp(Cmd_Argv(1), s->address_text)) found = s;
    if (found) Datagram_PrintSocketStats(found);
}

// Shows, sets or clears the ban. Typed on a machine that runs no server, it is forwarded to the
// server, where it arrives as a client's command and the answer goes to that client.
void Datagram_Ban_f() {
    void (*print)(const char*, ...) = Con_Printf;
    if (Cmd_Source == CMDSRC_LOCAL) {
        if (!SV_State.active) {
            Cmd_ForwardToServer_f();
            return;
        }
    } else {
        if (!Host_CurrentClient) return;
        // In deathmatch a client needs the privilege to use the command; in other modes any client
        // may.
        if (PR_GLOBAL(deathmatch_mode) != 0 && !Host_CurrentClient->privileged) return;
        print = Host_PrintToClient;
    }

    switch (Cmd_Argc()) {
    case 1:
        if (ban_address) {
            char address[32];
            // Copied out first so that the line does not rely on the texts of two conversions
            // staying valid side by side.
            Datagram_CopyText(address, sizeof address, DevNet_InetNtoa(ban_address));
            print("Banning %s [%s]\n", address, DevNet_InetNtoa(ban_mask));
        } else {
            print("Banning not active\n");
        }
        break;
    case 2:
        // "off" stores 0, the value Datagram_Banned treats as no ban. The mask is set back to all
        // ones so that an earlier, wider one does not carry over to a single address.
        ban_address = !strcasecmp(Cmd_Argv(1), "off") ? 0 : DevNet_InetAddr(Cmd_Argv(1));
        ban_mask = 0xFFFFFFFFu;
        break;
    case 3:
        ban_address = DevNet_InetAddr(Cmd_Argv(1));
        ban_mask = DevNet_InetAddr(Cmd_Argv(2));
        break;
    default:
        print("BAN ip_address [mask]\n");
        break;
    }
}

// The address, LAN driver and player count a "test" command asks: a server
// this driver found, or the first LAN driver that resolves the name.
static bool Datagram_QueryTarget(const char* host, DatagramQuery* query, int* players) {
    *players = 16;
    for (int i = 0; i < server_list_count; i++) {
        const HostCacheEntry* entry = &server_list[i];
        if (entry->driver != datagram_driver) continue;
        // Either the listed name or the address text may be typed, in any case.
        if (strcasecmp(host, entry->name) != 0 && strcasecmp(host, entry->connect_name) != 0) continue;
        query->landriver = entry->landriver;
        *players = entry->max_users;
        memcpy(query->address, entry->address, NET_ADDRESS_SIZE);
        return true;
    }
    for (int i = 0; i < net_numlandrivers; i++) {
        if (!net_landrivers[i].initialised) continue;
        // Reached for hosts that are not in the list; their player limit is unknown, so the count
        // stays at 16.
        if (net_landrivers[i].GetAddrFromName(host, Datagram_Address(query->address)) == -1) continue;
        query->landriver = i;
        return true;
    }
    return false;
}

// Frees the socket and lets the command be used again. The poll must not be scheduled after this.
static void Datagram_EndQuery(DatagramQuery* query) {
    net_landrivers[query->landriver].CloseSocket(query->socket);
    query->running = 0;
}

// The next waiting control message on a query's socket from the queried
// server; replies from anyone else are passed over. Its length, 0 for none.
static int Datagram_QueryRead(DatagramQuery* query) {
    LanDriver* lan = &net_landrivers[query->landriver];
    for (;;) {
        NetAddress from;
        SZ_Clear(&net_message);
        const int length = lan->Read(query->socket, net_message.data, net_message.maxsize, &from);
        // An error, an empty socket and a packet too short for a header all end the reading for
        // this poll.
        if (length < 4) return 0;
        if (lan->AddrCompare(&from, Datagram_Address(query->address)) != 0) continue;
        return length;
    }
}

void Datagram_Test_f() {
    DatagramQuery* query = &datagram_test;
    // The poll record is part of the query, so it cannot be set up again while it is still in the
    // pending list.
    if (query->running) return;
    int players;
    if (!Datagram_QueryTarget(Cmd_Argv(1), query, &players)) return;
    LanDriver* lan = &net_landrivers[query->landriver];
    query->socket = lan->OpenSocket(0);
    if (query->socket == -1) return;
    query->running = 1;
    query->polls_left = 20;
    // Asks for every possible player number at once. The server answers those that exist, and the
    // rest simply bring no reply.
    for (int n = 0; n < players; n++) {
        Control_Begin(CCREQ_PLAYER_INFO);
        MSG_WriteByte(&net_message, n);
        Control_End();
        lan->Write(query->socket, net_message.data, net_message.cursize, Datagram_Address(query->address));
    }
    query->poll = PollProcedure{nullptr, 0.0, Datagram_PlayerInfoPoll, query};
    // With 20 polls 0.1 s apart, replies are collected for about 2 s.
    NET_SchedulePoll(&query->poll, 0.1);
}

// Prints all the player replies waiting and schedules itself again until the polls run out. The
// number of replies is not known in advance, so time and not a count ends the query.
void Datagram_PlayerInfoPoll(void* argument) {
    DatagramQuery* query = static_cast<DatagramQuery*>(argument);
    for (;;) {
        const int length = Datagram_QueryRead(query);
        if (length == 0 || !Control_Accept(length)) break;
        if (MSG_ReadByte() != CCREP_PLAYER_INFO) {
            // A test that can be pointed at any host ends quietly on a reply it
            // did not ask for.
            Con_Printf("Unexpected repsonse to Player Info request\n");
            Datagram_EndQuery(query);
            return;
        }
        MSG_ReadByte();  // the player number
        char name[32], address[64];
        Datagram_CopyText(name, sizeof name, MSG_ReadString());
        const uint32_t colours = (uint32_t)MSG_ReadLong();
        const int32_t frags = MSG_ReadLong();
        const uint32_t seconds = (uint32_t)MSG_ReadLong();
        Datagram_CopyText(address, sizeof address, MSG_ReadString());
        // Two colours share one number, the first in the upper bits and the second in the low
        // four: 0x4D prints as 4 and 13. The time is shown in whole minutes.
        Con_Printf("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name, frags, colours >> 4, colours & 15,
                   seconds / 60, address);
    }
    if (--query->polls_left > 0) {
        NET_SchedulePoll(&query->poll, 0.1);
        return;
    }
    Datagram_EndQuery(query);
}

// Asks for the rule after the named one, or for the first one when the name is empty.
static void Datagram_SendRuleRequest(DatagramQuery* query, const char* previous) {
    Control_Begin(CCREQ_RULE_INFO);
    MSG_WriteString(&net_message, previous);
    Control_End();
    net_landrivers[query->landriver].Write(query->socket, net_message.data, net_message.cursize,
                                           Datagram_Address(query->address));
}

// Begins a walk through the server's rules. Unlike "test", it has one request open at a time,
// because each one needs the name from the reply before it.
void Datagram_Test2_f() {
    DatagramQuery* query = &datagram_test2;
    if (query->running) return;
    int players;
    if (!Datagram_QueryTarget(Cmd_Argv(1), query, &players)) return;
    query->socket = net_landrivers[query->landriver].OpenSocket(0);
    if (query->socket == -1) return;
    query->running = 1;
    Datagram_SendRuleRequest(query, "");
    query->poll = PollProcedure{nullptr, 0.0, Datagram_RuleInfoPoll, query};
    NET_SchedulePoll(&query->poll, 0.05);
}

// Handles one reply per poll: it prints the rule, asks for the next one by name and schedules
// itself again.
void Datagram_RuleInfoPoll(void* argument) {
    DatagramQuery* query = static_cast<DatagramQuery*>(argument);
    const int length = Datagram_QueryRead(query);
    if (length == 0) {
        NET_SchedulePoll(&query->poll, 0.05);
        return;
    }
    if (!Control_Accept(length) || MSG_ReadByte() != CCREP_RULE_INFO) {
        Con_Printf("Unexpected repsonse to Rule Info request\n");
        Datagram_EndQuery(query);
        return;
    }
    char name[64], value[64];
    Datagram_CopyText(name, sizeof name, MSG_ReadString());
    // The server has no rule after the last one named, so the walk is complete.
    if (!name[0]) {
        Datagram_EndQuery(query);
        return;
    }
    Datagram_CopyText(value, sizeof value, MSG_ReadString());
    // The columns show at most 16 characters, but the next request sends the name as it was read,
    // since the server looks it up by its full text.
    Con_Printf("%-16.16s  %-16.16s\n", name, value);
    Datagram_SendRuleRequest(query, name);
    NET_SchedulePoll(&query->poll, 0.05);
}
