// Networking: a thin stand-in until the connection layer lands. There are no
// drivers: nothing connects, nothing is received, sends go nowhere.
#include "net/net.h"

#include "core/sys.h"

double net_time;
int net_port = 26900;
int udp_available;
int tcpip_available;
char my_tcpip_address[64] = "INADDR_ANY";
Cvar hostname = {"hostname", const_cast<char*>("UNNAMED"), 0, 0, 0.0f, nullptr};
int vcr_file = -1;
int NET_ActiveConnectionCount;

void NET_Init() {
    SZ_Alloc(&net_message, 16384);
    Cvar_RegisterVariable(&hostname);
}

void NET_Shutdown() {
    if (vcr_file != -1) {
        Sys_CloseFile(vcr_file);
        vcr_file = -1;
    }
}

void NET_RunPollProcedures() { net_time = Sys_Seconds(); }
// Tests set these to hand the server connections and messages (the source
// fills net_message and returns what NET_GetMessage would) and to see what
// the server hands over.
bsocket* (*NET_NewConnectionSource)();
int (*NET_MessageSource)(bsocket* connection);
void (*NET_SendObserver)(bsocket* connection, const sizebuf* data, bool reliable);
bsocket* NET_CheckNewConnections() { return NET_NewConnectionSource ? NET_NewConnectionSource() : nullptr; }
int NET_GetMessage(bsocket* connection) {
    if (!connection) return -1;
    return NET_MessageSource ? NET_MessageSource(connection) : 0;
}
int NET_SendMessage(bsocket* connection, sizebuf* data) {
    if (connection && NET_SendObserver) NET_SendObserver(connection, data, true);
    return connection ? 1 : -1;
}
int NET_SendUnreliableMessage(bsocket* connection, sizebuf* data) {
    if (connection && NET_SendObserver) NET_SendObserver(connection, data, false);
    return connection ? 1 : -1;
}
bool NET_CanSendMessage(bsocket* connection) { return connection && !connection->disconnected; }
int NET_SendToAll(sizebuf* data, int seconds) { return 0; }
void NET_Close(bsocket* connection) {}
