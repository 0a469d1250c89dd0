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
bsocket* NET_CheckNewConnections() { return nullptr; }
int NET_GetMessage(bsocket* connection) { return connection ? 0 : -1; }
// Tests set this to see what the server hands over.
void (*NET_SendObserver)(bsocket* connection, const sizebuf* data, bool reliable);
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
