// Network recording and playback. With "-record" every accept, receive,
// send and can-send query of the connection layer appends a record to
// "brill.vcr"; with "-playback" row 0's operations are replaced by ones that
// give the recorded results back in order, each checked against the host
// time and the connection it belongs to.
//
// A record (little-endian) is a 16-byte head, the host time as a double, the
// operation and the connection's identity as 32-bit words, followed by the
// operation's data: 1 accept (the 64-byte address text when the identity is
// not 0), 2 receive (the result, and for a message its length and bytes),
// 3 send and 4 can-send (the result).
#pragma once

#include <cstdint>

#include "net/net.h"

constexpr int32_t VCR_OP_CONNECT = 1;
constexpr int32_t VCR_OP_GETMESSAGE = 2;
constexpr int32_t VCR_OP_SENDMESSAGE = 3;
constexpr int32_t VCR_OP_CANSENDMESSAGE = 4;
constexpr int VCR_HEADER_SIZE = 16;
constexpr int VCR_ADDRESS_SIZE = 64;

struct VcrHeader {
    double time;
    int32_t op;
    int32_t identity;
};
// During playback: the head of the next record.
extern VcrHeader vcr_next;

// The identity a record gives a connection: its place in the pool while
// recording, the recorded identity during playback.
uint32_t VCR_Identity(const bsocket* connection);

// Recording, called by the connection layer while net_recording is 1.
void VCR_RecordNewConnection(const bsocket* connection);  // null: none came
void VCR_RecordGetMessage(const bsocket* connection, int result);
void VCR_RecordSendMessage(const bsocket* connection, int result);
void VCR_RecordCanSendMessage(const bsocket* connection, int result);

// Playback: row 0's operations.
int VCR_Init();
void VCR_ReadNext();
void VCR_SearchForHosts(int send);
bsocket* VCR_Connect(const char* host);
bsocket* VCR_CheckNewConnections();
int VCR_GetMessage(bsocket* connection);
int VCR_SendMessage(bsocket* connection, sizebuf* data);
int VCR_CanSendMessage(bsocket* connection);
void VCR_Close(bsocket* connection);
void VCR_Shutdown();
void VCR_EmptyHook(int argument);
