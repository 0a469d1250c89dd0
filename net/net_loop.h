// The loopback driver, row 0 of the network-driver table: the client and the
// server of one program joined without a network. Each end's sends append a
// record to the other end's receive buffer; reliable sends wait until the
// peer has read the last one, unreliable ones are dropped when it is full.
#pragma once

#include <cstdint>

#include "net/net.h"

extern bsocket* loopback_client;
extern bsocket* loopback_server;
// A local connect waits for the server to accept it.
extern int32_t loopback_pending;

// A record's size in a receive buffer: the message plus its 4-byte head,
// rounded up to a multiple of 4.
int Loop_RoundUp4(int n);

// -1 on a dedicated server, else 0.
int Loop_Init();
void Loop_Listen(int on);
// Puts the running local server into the server list as its only entry.
void Loop_SearchForHosts(int send);
// The client end for exactly "local", else none.
bsocket* Loop_Connect(const char* host);
// The server end once per pending connect, else none.
bsocket* Loop_CheckNewConnections();
// 0 nothing waiting, 1 reliable, 2 unreliable (left in net_message).
int Loop_GetMessage(bsocket* connection);
// 1 sent, -1 without a peer.
int Loop_SendMessage(bsocket* connection, sizebuf* data);
// 1 sent, 0 dropped (the peer's buffer is full), -1 without a peer.
int Loop_SendUnreliableMessage(bsocket* connection, sizebuf* data);
// The can-send flag; 0 without a peer.
int Loop_CanSendMessage(bsocket* connection);
int Loop_CanSendUnreliableMessage(bsocket* connection);
// Detaches the peer; the connection layer then gives the record back.
void Loop_Close(bsocket* connection);
void Loop_Shutdown();
