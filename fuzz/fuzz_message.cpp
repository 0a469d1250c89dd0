// Received messages: reads every primitive of the codec from arbitrary bytes,
// chosen by the bytes themselves, until a read runs past the end. Checks that
// the read position never leaves the message and that a bad read leaves it
// where it was; values read are written again and must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/msg.h"

namespace {

uint8_t echo_storage[1 << 16];

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// The last n bytes written to echo equal the n bytes read from position at.
void CheckEchoed(const sizebuf& echo, int32_t at, int32_t n) {
    Check(std::memcmp(echo.data + echo.cursize - n, net_message.data + at, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 15) {
        return 0;
    }
    // A block of exactly the message's size: any read past it is caught.
    std::vector<uint8_t> block(data, data + size);
    net_message = sizebuf{};
    net_message.data = block.empty() ? nullptr : block.data();
    net_message.maxsize = static_cast<int32_t>(size);
    net_message.cursize = static_cast<int32_t>(size);
    MSG_BeginReading();

    sizebuf echo{};
    echo.data = echo_storage;
    echo.maxsize = sizeof(echo_storage);

    for (int steps = 0; steps < 100000; steps++) {
        const int32_t selector = MSG_ReadByte();
        if (MSG_BadRead) {
            break;
        }
        const int32_t before = MSG_ReadCount;
        bool ok = true;
        switch (selector % 10) {
        case 0: {
            int32_t v = MSG_ReadChar();
            if ((ok = !MSG_BadRead)) {
                Check(v >= -128 && v <= 127);
                MSG_WriteChar(&echo, v);
                CheckEchoed(echo, before, 1);
            }
            break;
        }
        case 1: {
            int32_t v = MSG_ReadByte();
            if ((ok = !MSG_BadRead)) {
                Check(v >= 0 && v <= 255);
                MSG_WriteByte(&echo, v);
                CheckEchoed(echo, before, 1);
            }
            break;
        }
        case 2: {
            int32_t v = MSG_ReadShort();
            if ((ok = !MSG_BadRead)) {
                Check(v >= -32768 && v <= 32767);
                MSG_WriteShort(&echo, v);
                CheckEchoed(echo, before, 2);
            }
            break;
        }
        case 3: {
            int32_t v = MSG_ReadLong();
            if ((ok = !MSG_BadRead)) {
                MSG_WriteLong(&echo, v);
                CheckEchoed(echo, before, 4);
            }
            break;
        }
        case 4: {
            float v = MSG_ReadFloat();
            if ((ok = !MSG_BadRead)) {
                MSG_WriteFloat(&echo, v);
                CheckEchoed(echo, before, 4);
            }
            break;
        }
        case 5: {
            float v = MSG_ReadCoord();
            if ((ok = !MSG_BadRead)) {
                Check(v >= -4096.0f && v <= 4095.875f);
                MSG_WriteCoord(&echo, v);
                CheckEchoed(echo, before, 2);
            }
            break;
        }
        case 6: {
            float v = MSG_ReadAngle();
            if ((ok = !MSG_BadRead)) {
                Check(v >= -180.0f && v < 180.0f);
                MSG_WriteAngle(&echo, v);
            }
            break;
        }
        case 7:
        case 8: {
            const char* s = selector % 10 == 7 ? MSG_ReadString() : MSG_ReadStringLine();
            const size_t len = std::strlen(s);
            Check(len < static_cast<size_t>(MSG_STRING_SIZE));
            Check(MSG_ReadCount - before >= static_cast<int32_t>(len));
            ok = !MSG_BadRead;
            break;
        }
        default: {
            // Writers fed by message bytes: coordinates and angles of any float.
            float v = MSG_ReadFloat();
            if ((ok = !MSG_BadRead)) {
                MSG_WriteCoord(&echo, v);
                MSG_WriteAngle(&echo, v);
                MSG_WriteString(&echo, nullptr);
            }
            break;
        }
        }
        Check(MSG_ReadCount >= 0 && MSG_ReadCount <= net_message.cursize);
        if (!ok) {
            // Fixed-size reads past the end leave the position where it was.
            if (selector % 10 != 7 && selector % 10 != 8) {
                Check(MSG_ReadCount == before);
            }
            break;
        }
        if (echo.cursize > echo.maxsize - 64) {
            SZ_Clear(&echo);
        }
    }
    return 0;
}
