// The hooks of the networking stand-in: tests hand the server new connections
// and incoming messages through them and watch what it sends.
#pragma once

#include "core/msg.h"
#include "net/net.h"

// Returns the next pending connection, or null when none waits.
extern bsocket* (*NET_NewConnectionSource)();
// Fills net_message with the connection's next message; returns 1 for a
// message, 0 for none, -1 for a failed connection.
extern int (*NET_MessageSource)(bsocket* connection);
extern void (*NET_SendObserver)(bsocket* connection, const sizebuf* data, bool reliable);
