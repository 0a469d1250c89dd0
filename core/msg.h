// Message buffers and the wire codec. Every message the program builds, and
// the command buffer's text, is a sizebuf filled from the front; the readers
// take the primitives back out of the one received message, net_message.
// Multi-byte values are little-endian whatever the host.
#pragma once

#include <cstdint>

struct sizebuf {
    int32_t allowoverflow;  // a write that does not fit empties the buffer instead of ending the program
    int32_t overflowed;     // set by such a write; only the owner clears it
    uint8_t* data;
    int32_t maxsize;
    int32_t cursize;
};

constexpr int32_t SZ_MIN_ALLOC = 256;
constexpr int32_t MSG_STRING_SIZE = 2048;

// The received message: the network layer gives it its data block at start-up
// and every receive refills it (cursize = the message's length).
extern sizebuf net_message;
// Position of the next byte to read in net_message.
extern int32_t MSG_ReadCount;
// Set when a read ran past net_message's cursize; parsers test it afterwards.
extern int32_t MSG_BadRead;

// ---- Buffers ---------------------------------------------------------------

// A data block of max(size, 256) bytes from the hunk; the overflow flags are
// the owner's to set.
void SZ_Alloc(sizebuf* buf, int32_t size);
// Releases nothing; the block lives as long as the hunk below it.
void SZ_Free(sizebuf* buf);
void SZ_Clear(sizebuf* buf);
// Reserves length bytes at the end. Overflow is fatal unless allowoverflow is
// set, in which case the buffer is emptied, marked overflowed, and the space
// comes from its front.
void* SZ_GetSpace(sizebuf* buf, int32_t length);
void SZ_Write(sizebuf* buf, const void* data, int32_t length);
// Appends text so that repeated prints build one zero-terminated text.
void SZ_Print(sizebuf* buf, const char* text);

// ---- Writers ---------------------------------------------------------------

void MSG_WriteChar(sizebuf* buf, int32_t c);
void MSG_WriteByte(sizebuf* buf, int32_t c);
void MSG_WriteShort(sizebuf* buf, int32_t c);
void MSG_WriteLong(sizebuf* buf, int32_t c);
void MSG_WriteFloat(sizebuf* buf, float f);
// The characters and a zero byte; a null text is one zero byte.
void MSG_WriteString(sizebuf* buf, const char* text);
// A short of the value times 8: -4096 .. 4095.875 in steps of 1/8; values
// beyond are held at the ends, NaN is 0.
void MSG_WriteCoord(sizebuf* buf, float f);
// A byte of whole degrees times 256 / 360, wrapping with the turn; NaN and
// infinities are 0.
void MSG_WriteAngle(sizebuf* buf, float f);

// ---- Readers (of net_message) ------------------------------------------------
// Past the end the integer readers give -1, the read position stays and
// MSG_BadRead is set.

void MSG_BeginReading();
int32_t MSG_ReadChar();
int32_t MSG_ReadByte();
int32_t MSG_ReadShort();
int32_t MSG_ReadLong();
// Fewer than 4 bytes left: -1, as the integer readers.
float MSG_ReadFloat();
// Up to a zero byte, a byte 255 or the end, at most 2047 characters; the text
// stays valid until the next string read of the same kind.
const char* MSG_ReadString();
// As MSG_ReadString, also ending at a newline (consumed, not stored).
const char* MSG_ReadStringLine();
float MSG_ReadCoord();
float MSG_ReadAngle();
