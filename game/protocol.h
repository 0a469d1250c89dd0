// Message types of the protocol between server and client.
#pragma once

constexpr int PROTOCOL_VERSION = 19;

// Server to client.
enum : int {
    svc_bad = 0,
    svc_nop = 1,
    svc_disconnect = 2,
    svc_print = 8,
    svc_stufftext = 9,
    svc_updatename = 13,
    svc_updatefrags = 14,
    svc_updatecolors = 17,
};

// Client to server.
enum : int {
    clc_keepalive = 1,
    clc_disconnect = 2,
    clc_usermove = 3,
    clc_command = 4,
    clc_inventory = 5,
    clc_frameack = 6,
};
