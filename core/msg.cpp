// Message buffers and the wire codec.
#include "core/msg.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/zone.h"

sizebuf net_message;
int32_t MSG_ReadCount;
int32_t MSG_BadRead;

// ---- Buffers ---------------------------------------------------------------

void SZ_Alloc(sizebuf* buf, int32_t size) {
    if (size < SZ_MIN_ALLOC) {
        size = SZ_MIN_ALLOC;
    }
    buf->data = static_cast<uint8_t*>(Hunk_Alloc(size, "sizebuf"));
    buf->maxsize = size;
    buf->cursize = 0;
}

void SZ_Free(sizebuf* buf) {
    buf->cursize = 0;
}

void SZ_Clear(sizebuf* buf) {
    buf->cursize = 0;
}

void* SZ_GetSpace(sizebuf* buf, int32_t length) {
    if (length < 0) {
        Sys_FatalError("SZ_GetSpace: bad length %i\n", length);
    }
    if (static_cast<int64_t>(buf->cursize) + length > buf->maxsize) {
        if (!buf->allowoverflow) {
            Sys_FatalError("SZ_GetSpace: overflow without allowoverflow set\n");
        }
        if (length > buf->maxsize) {
            Sys_FatalError("SZ_GetSpace: %i is > full buffer size\n", length);
        }
        buf->overflowed = 1;
        Con_Printf("SZ_GetSpace: overflow\nCurrently %d of %d, requested %d\n", buf->cursize,
                   buf->maxsize, length);
        SZ_Clear(buf);
    }
    void* space = buf->data + buf->cursize;
    buf->cursize += length;
    return space;
}

void SZ_Write(sizebuf* buf, const void* data, int32_t length) {
    COM_Memcpy(SZ_GetSpace(buf, length), data, length);
}

void SZ_Print(sizebuf* buf, const char* text) {
    const int32_t n = COM_Strlen(text);
    if (buf->cursize > 0 && buf->data[buf->cursize - 1] == 0) {
        auto* space = static_cast<uint8_t*>(SZ_GetSpace(buf, n));
        if (space != buf->data) {
            // Over the old terminator.
            COM_Memcpy(space - 1, text, n + 1);
            return;
        }
        // The reservation emptied an overflowing buffer: there is no old
        // terminator to write over, so the text's own needs a byte of its own.
        if (n + 1 > buf->maxsize) {
            Sys_FatalError("SZ_GetSpace: %i is > full buffer size\n", n + 1);
        }
        buf->cursize = n + 1;
        COM_Memcpy(buf->data, text, n + 1);
        return;
    }
    COM_Memcpy(SZ_GetSpace(buf, n + 1), text, n + 1);
}

// ---- Writers ---------------------------------------------------------------

void MSG_WriteChar(sizebuf* buf, int32_t c) {
    auto* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 1));
    p[0] = static_cast<uint8_t>(c);
}

void MSG_WriteByte(sizebuf* buf, int32_t c) {
    auto* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 1));
    p[0] = static_cast<uint8_t>(c);
}

void MSG_WriteShort(sizebuf* buf, int32_t c) {
    const auto v = static_cast<uint32_t>(c);
    auto* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 2));
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void MSG_WriteLong(sizebuf* buf, int32_t c) {
    const auto v = static_cast<uint32_t>(c);
    auto* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 4));
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void MSG_WriteFloat(sizebuf* buf, float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    bits = COM_LittleLong(bits);
    SZ_Write(buf, &bits, 4);
}

void MSG_WriteString(sizebuf* buf, const char* text) {
    if (!text) {
        SZ_Write(buf, "", 1);
        return;
    }
    SZ_Write(buf, text, COM_Strlen(text) + 1);
}

void MSG_WriteCoord(sizebuf* buf, float f) {
    // Held to what 16 bits carry, so a far coordinate arrives at the edge of
    // the range instead of on the other side of the world (NaN arrives as 0).
    int32_t units = COM_SaturateInt(static_cast<double>(f) * 8.0);
    if (units > INT16_MAX) {
        units = INT16_MAX;
    } else if (units < INT16_MIN) {
        units = INT16_MIN;
    }
    MSG_WriteShort(buf, units);
}

void MSG_WriteAngle(sizebuf* buf, float f) {
    // An angle has no direction without a finite value.
    if (!std::isfinite(f)) {
        MSG_WriteByte(buf, 0);
        return;
    }
    // Whole turns drop out of the byte anyway (360 degrees are 256 steps),
    // and taking them off first keeps any finite angle in integer range.
    // fmod keeps the sign, so the truncations below are those of the
    // unreduced angle.
    const auto degrees = static_cast<int32_t>(std::fmod(std::trunc(static_cast<double>(f)), 360.0));
    MSG_WriteByte(buf, (degrees * 256 / 360) & 0xFF);
}

// ---- Readers ---------------------------------------------------------------

void MSG_BeginReading() {
    MSG_ReadCount = 0;
    MSG_BadRead = 0;
}

// The n bytes at the read position, or null (with the bad-read flag set and
// the position kept) when fewer remain below cursize.
static const uint8_t* MSG_Take(int32_t n) {
    if (MSG_ReadCount < 0 || !net_message.data ||
        static_cast<int64_t>(MSG_ReadCount) + n > net_message.cursize) {
        MSG_BadRead = 1;
        return nullptr;
    }
    const uint8_t* p = net_message.data + MSG_ReadCount;
    MSG_ReadCount += n;
    return p;
}

int32_t MSG_ReadChar() {
    const uint8_t* p = MSG_Take(1);
    if (!p) {
        return -1;
    }
    return static_cast<int8_t>(p[0]);
}

int32_t MSG_ReadByte() {
    const uint8_t* p = MSG_Take(1);
    if (!p) {
        return -1;
    }
    return p[0];
}

int32_t MSG_ReadShort() {
    const uint8_t* p = MSG_Take(2);
    if (!p) {
        return -1;
    }
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t MSG_ReadLong() {
    const uint8_t* p = MSG_Take(4);
    if (!p) {
        return -1;
    }
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

float MSG_ReadFloat() {
    const uint8_t* p = MSG_Take(4);
    if (!p) {
        return -1.0f;
    }
    int32_t bits;
    std::memcpy(&bits, p, 4);
    bits = COM_LittleLong(bits);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

static const char* MSG_ReadText(char* out, bool stop_at_newline) {
    int32_t len = 0;
    while (len < MSG_STRING_SIZE - 1) {
        const int32_t c = MSG_ReadChar();
        if (c == -1 || c == 0 || (stop_at_newline && c == '\n')) {
            break;
        }
        out[len++] = static_cast<char>(c);
    }
    out[len] = 0;
    return out;
}

const char* MSG_ReadString() {
    static char text[MSG_STRING_SIZE];
    return MSG_ReadText(text, false);
}

const char* MSG_ReadStringLine() {
    static char text[MSG_STRING_SIZE];
    return MSG_ReadText(text, true);
}

float MSG_ReadCoord() {
    return static_cast<float>(MSG_ReadShort()) * 0.125f;
}

float MSG_ReadAngle() {
    return static_cast<float>(MSG_ReadChar()) * (360.0f / 256.0f);
}
