// Network recording and playback. The recording is outside input: every
// length, result and text read back is checked, and a recording that does
// not fit what this run does ends the playback with a fatal message.
#include "net/net_vcr.h"

#include <cstdint>
#include <cstring>

#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"

// Writes the results of network calls to a file and later feeds them back in place of a real
// driver. Playback holds one record header read ahead in vcr_next: each call checks that the
// header matches it, reads the rest of that record and then loads the next header. The write and
// read methods must therefore agree on the exact order and size of the fields. VCR_Init hooks the
// playback into row 0 of the driver table and loads the first header.
VcrHeader vcr_next;

// --- byte order ---------------------------------------------------------------------

static void PutLong(uint8_t* out, int32_t value) {
    const uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++) out[i] = (uint8_t)(v >> (8 * i));
}

static int32_t GetLong(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)in[i] << (8 * i);
    return (int32_t)v;
}

// Copies the bit pattern instead of a rounded text form, so the time reads back exactly;
// VCR_Expect compares it with ==.
static void PutDouble(uint8_t* out, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; i++) out[i] = (uint8_t)(bits >> (8 * i));
}

static double GetDouble(const uint8_t* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits |= (uint64_t)in[i] << (8 * i);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// --- recording ----------------------------------------------------------------------------

uint32_t VCR_Identity(const bsocket* connection) { return connection ? connection->identity : 0; }

// Lays out the time in bytes 0 to 7, the operation in 8 to 11 and the identity in 12 to 15, the
// offsets VCR_ReadNext uses.
static void VCR_WriteHeader(int32_t op, uint32_t identity) {
    uint8_t head[VCR_HEADER_SIZE];
    PutDouble(head, Host_Time);
    PutLong(head + 8, op);
    PutLong(head + 12, (int32_t)identity);
    Sys_WriteFile(vcr_file, head, sizeof head);
}

static void VCR_WriteLong(int32_t value) {
    uint8_t b[4];
    PutLong(b, value);
    Sys_WriteFile(vcr_file, b, sizeof b);
}

void VCR_RecordNewConnection(const bsocket* connection) {
    VCR_WriteHeader(VCR_OP_CONNECT, VCR_Identity(connection));
    // An address follows only when there is a connection; identity 0 in the header tells playback
    // that none was written.
    if (connection) Sys_WriteFile(vcr_file, connection->address_text, VCR_ADDRESS_SIZE);
}

void VCR_RecordGetMessage(const bsocket* connection, int result) {
    VCR_WriteHeader(VCR_OP_GETMESSAGE, VCR_Identity(connection));
    VCR_WriteLong(result);
    // Length and bytes exist only for a positive result, and VCR_GetMessage reads them under the
    // same condition.
    if (result <= 0) return;
    VCR_WriteLong(net_message.cursize);
    if (net_message.cursize > 0) Sys_WriteFile(vcr_file, net_message.data, net_message.cursize);
}

void VCR_RecordSendMessage(const bsocket* connection, int result) {
    VCR_WriteHeader(VCR_OP_SENDMESSAGE, VCR_Identity(connection));
    VCR_WriteLong(result);
}

void VCR_RecordCanSendMessage(const bsocket* connection, int result) {
    VCR_WriteHeader(VCR_OP_CANSENDMESSAGE, VCR_Identity(connection));
    VCR_WriteLong(result);
}

// --- playback -------------------------------------------------------------------------------

static void VCR_ReadExactly(void* buffer, int32_t count) {
    if (Sys_ReadFile(vcr_file, buffer, count) != count) Sys_FatalError("VCR: the recording ends inside a record\n");
}

static int32_t VCR_ReadLong() {
    uint8_t b[4];
    VCR_ReadExactly(b, sizeof b);
    return GetLong(b);
}

// A recorded result outside what the operation can give does not fit this run.
static int32_t VCR_ReadResult(int lowest, int highest) {
    const int32_t result = VCR_ReadLong();
    if (result < lowest || result > highest)
        Sys_FatalError("VCR: bad result %d for operation %d\n", (int)result, (int)vcr_next.op);
    return result;
}

// Must be called only after the current record's body has been consumed, or body bytes would be
// taken for a header. Reading nothing is the normal end of the recording; a partial header is a
// damaged one.
void VCR_ReadNext() {
    uint8_t head[VCR_HEADER_SIZE];
    const int32_t got = Sys_ReadFile(vcr_file, head, sizeof head);
    if (got <= 0) Sys_FatalError("=== END OF PLAYBACK===\n");
    if (got != (int32_t)sizeof head) Sys_FatalError("VCR: the recording ends inside a record\n");
    vcr_next.time = GetDouble(head);
    vcr_next.op = GetLong(head + 8);
    vcr_next.identity = GetLong(head + 12);
    if (vcr_next.op < VCR_OP_CONNECT || vcr_next.op > VCR_OP_CANSENDMESSAGE) Sys_FatalError("VCR_ReadNext: bad op");
}

// The next record must be this call: same host time, operation and connection.
static void VCR_Expect(int32_t op, const bsocket* connection) {
    bool same = vcr_next.time == Host_Time && vcr_next.op == op;
    // During playback driver_data holds the recorded identity as a number, not a pointer, since
    // the record drawn from the pool now may have a different identity. A null connection skips
    // this test.
    if (connection) same = same && (uint32_t)vcr_next.identity == (uint32_t)(uintptr_t)connection->driver_data;
    if (!same) Sys_FatalError("VCR missmatch");
}

// Replaces the loopback's functions in place; those not assigned here, such as Listen, stay as
// they were.
int VCR_Init() {
    NetDriver* row = &net_drivers[0];
    row->SearchForHosts = VCR_SearchForHosts;
    row->Connect = VCR_Connect;
    row->CheckNewConnections = VCR_CheckNewConnections;
    row->GetMessage = VCR_GetMessage;
    row->SendMessage = VCR_SendMessage;
    row->SendUnreliableMessage = VCR_SendMessage;
    row->CanSendMessage = VCR_CanSendMessage;
    row->Close = VCR_Close;
    row->Shutdown = VCR_Shutdown;
    VCR_ReadNext();
    return 0;
}

void VCR_SearchForHosts(int send) {}

bsocket* VCR_Connect(const char* host) { return nullptr; }

bsocket* VCR_CheckNewConnections() {
    VCR_Expect(VCR_OP_CONNECT, nullptr);
    if (vcr_next.identity == 0) {
        VCR_ReadNext();
        return nullptr;
    }
    // The run must have the connection the recording had; going on without it would diverge unseen.
    bsocket* connection = NET_NewBSocket();
    if (!connection) Sys_FatalError("VCR: no free connection for the recorded one\n");
    // Must be set before later calls on this connection, because VCR_Expect matches their records
    // by it.
    connection->driver_data = reinterpret_cast<void*>((uintptr_t)(uint32_t)vcr_next.identity);
    char text[VCR_ADDRESS_SIZE];
    VCR_ReadExactly(text, sizeof text);
    if (!memchr(text, 0, sizeof text)) Sys_FatalError("VCR: an address text without its terminator\n");
    static_assert(sizeof connection->address_text == VCR_ADDRESS_SIZE, "the address text is recorded whole");
    memcpy(connection->address_text, text, sizeof text);
    VCR_ReadNext();
    return connection;
}

int VCR_GetMessage(bsocket* connection) {
    VCR_Expect(VCR_OP_GETMESSAGE, connection);
    const int32_t result = VCR_ReadResult(-1, 2);
    if (result > 0) {
        const int32_t length = VCR_ReadLong();
        // Checked before reading, so that a recorded length can overrun neither the message limit
        // nor the buffer net_message really has.
        if (length < 0 || length > NET_MAXMESSAGE || length > net_message.maxsize)
            Sys_FatalError("VCR: bad message length %d\n", (int)length);
        VCR_ReadExactly(net_message.data, length);
        net_message.cursize = length;
    }
    VCR_ReadNext();
    return result;
}

// Serves both reliable and unreliable sends, which are recorded under one operation. The data is
// ignored; only the recorded result is returned.
int VCR_SendMessage(bsocket* connection, sizebuf* data) {
    VCR_Expect(VCR_OP_SENDMESSAGE, connection);
    const int32_t result = VCR_ReadResult(-1, 1);
    VCR_ReadNext();
    return result;
}

int VCR_CanSendMessage(bsocket* connection) {
    VCR_Expect(VCR_OP_CANSENDMESSAGE, connection);
    const int32_t result = VCR_ReadResult(0, 1);
    VCR_ReadNext();
    return result;
}

// Nothing to release here: NET_Close frees the record itself after this call.
void VCR_Close(bsocket* connection) {}

void VCR_Shutdown() {}

void VCR_EmptyHook(int argument) {}
