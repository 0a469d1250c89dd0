// Client: a thin stand-in until the client lands. It keeps the connection
// state the host and console read and never connects.
#include "client/client.h"

#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"

ClientPersistent cls = [] {
    ClientPersistent c{};
    c.state = CS_DISCONNECTED;
    c.demonum = -1;
    return c;
}();
ClientState cl;
int32_t in_mlook_state;

static uint8_t cls_message_data[1024];
static Cvar cl_name = {"_cl_name", const_cast<char*>("player"), 1, 0, 0.0f, nullptr};
static Cvar cl_color = {"_cl_color", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
static Cvar cl_playerclass = {"_cl_playerclass", const_cast<char*>("1"), 1, 0, 0.0f, nullptr};

void V_Startup() {}
void Chase_RegisterCvars() {}

void CL_Startup() {
    cls.message.data = cls_message_data;
    cls.message.maxsize = sizeof cls_message_data;
    cls.message.cursize = 0;
    cls.demonum = -1;
    Cvar_RegisterVariable(&cl_name);
    Cvar_RegisterVariable(&cl_color);
    Cvar_RegisterVariable(&cl_playerclass);
}

void CL_WriteToServer() {}
int CL_ReadFromServer() { return 0; }
void CL_RunEffects() {}
void CL_FadeDynamicLights() {}

void CL_EstablishConnection(const char* host) {
    if (cls.state == CS_DEDICATED) return;
    Host_Error("CL_Connect: connect failed\n");
}

void CL_DropConnection() {
    cls.demoplayback = 0;
    cls.timedemo = 0;
    cls.signon = 0;
}

void CL_Disconnect_f() { CL_DropConnection(); }
void CL_EndDemoPlayback() { cls.state = CS_DISCONNECTED; }
void CL_PlayNextDemo() {}
void CL_DeleteSaveFiles(const char* directory) {}
int CL_CopySaveFiles(const char* source, const char* pattern, const char* destination) { return 0; }
float V_RollFromVelocity(const float* angles, const float* velocity) { return 0.0f; }
void V_WhiteFlash_f() {}
