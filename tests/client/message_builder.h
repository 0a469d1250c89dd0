// Server messages built over the engine's own codec, for the client tests:
// chain the primitives, then Deliver() puts the bytes into net_message as a
// receive would. EntityUpdate writes a fast entity update from a flags word,
// adding the extension and long-number bits the way the server does.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/msg.h"

// The fields of one fast entity update; only those its flags name are written.
struct UpdateFields {
    int model = 0;
    int frame = 0;
    int colormap = 0;
    int skin = 0;
    int drawflags = 0;
    int effects = 0;
    float origin[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    int scale = 0;
    int abslight = 0;
};

// Flag bits of the fast entity update, as the wire carries them.
namespace wire {
constexpr uint32_t MOREBITS1 = 0x1;
constexpr uint32_t ORIGIN_X = 0x2;
constexpr uint32_t ORIGIN_Y = 0x4;
constexpr uint32_t ORIGIN_Z = 0x8;
constexpr uint32_t ANGLE_Y = 0x10;
constexpr uint32_t NOLERP = 0x20;
constexpr uint32_t FRAME = 0x40;
constexpr uint32_t SIGNAL = 0x80;
constexpr uint32_t ANGLE_X = 0x100;
constexpr uint32_t ANGLE_Z = 0x200;
constexpr uint32_t MODEL = 0x400;
constexpr uint32_t CLEARENT = 0x800;
constexpr uint32_t LONGENTITY = 0x4000;
constexpr uint32_t MOREBITS2 = 0x8000;
constexpr uint32_t SKIN = 0x10000;
constexpr uint32_t EFFECTS = 0x20000;
constexpr uint32_t SCALE = 0x40000;
constexpr uint32_t COLORMAP = 0x80000;
constexpr uint32_t ORIGIN = ORIGIN_X | ORIGIN_Y | ORIGIN_Z;
constexpr uint32_t ANGLES = ANGLE_X | ANGLE_Y | ANGLE_Z;
}  // namespace wire

struct MessageBuilder {
    static constexpr int32_t kCapacity = 16384;
    std::vector<uint8_t> storage = std::vector<uint8_t>(kCapacity);
    sizebuf buf{0, 0, storage.data(), kCapacity, 0};

    MessageBuilder& Byte(int v) { return MSG_WriteByte(&buf, v), *this; }
    MessageBuilder& Char(int v) { return MSG_WriteChar(&buf, v), *this; }
    MessageBuilder& Short(int v) { return MSG_WriteShort(&buf, v), *this; }
    MessageBuilder& Long(int32_t v) { return MSG_WriteLong(&buf, v), *this; }
    MessageBuilder& Float(float v) { return MSG_WriteFloat(&buf, v), *this; }
    MessageBuilder& String(const std::string& s) { return MSG_WriteString(&buf, s.c_str()), *this; }
    MessageBuilder& Coord(float v) { return MSG_WriteCoord(&buf, v), *this; }
    MessageBuilder& Angle(float v) { return MSG_WriteAngle(&buf, v), *this; }
    MessageBuilder& Coords(float x, float y, float z) { return Coord(x).Coord(y).Coord(z); }
    MessageBuilder& Bytes(std::initializer_list<int> bytes) {
        for (int b : bytes) Byte(b);
        return *this;
    }

    // A fast entity update: the signal bit, the extension bytes the flags need
    // and a short number from 256 up are added here.
    MessageBuilder& EntityUpdate(uint32_t bits, int number, const UpdateFields& f = {}) {
        if (number >= 256) bits |= wire::LONGENTITY;
        if (bits >= 0x10000) bits |= wire::MOREBITS2;
        if (bits >= 0x100) bits |= wire::MOREBITS1;
        Byte((int)((bits & 0x7f) | wire::SIGNAL));
        if (bits & wire::MOREBITS1) Byte((int)((bits >> 8) & 0xff));
        if (bits & wire::MOREBITS2) Byte((int)((bits >> 16) & 0xff));
        if (bits & wire::LONGENTITY) Short(number);
        else Byte(number);
        if (bits & wire::MODEL) Short(f.model);
        if (bits & wire::FRAME) Byte(f.frame);
        if (bits & wire::COLORMAP) Byte(f.colormap);
        if (bits & wire::SKIN) Byte(f.skin).Byte(f.drawflags);
        if (bits & wire::EFFECTS) Byte(f.effects);
        const uint32_t origin_bits[3] = {wire::ORIGIN_X, wire::ORIGIN_Y, wire::ORIGIN_Z};
        const uint32_t angle_bits[3] = {wire::ANGLE_X, wire::ANGLE_Y, wire::ANGLE_Z};
        for (int i = 0; i < 3; i++) {
            if (bits & origin_bits[i]) Coord(f.origin[i]);
            if (bits & angle_bits[i]) Angle(f.angles[i]);
        }
        if (bits & wire::SCALE) Byte(f.scale).Byte(f.abslight);
        return *this;
    }

    // The baseline fields of svc_spawnbaseline and svc_spawnstatic.
    MessageBuilder& BaselineFields(int model, int frame, int colormap, int skin, int scale, int drawflags,
                                   int abslight, const float origin[3], const float angles[3]) {
        Short(model).Byte(frame).Byte(colormap).Byte(skin).Byte(scale).Byte(drawflags).Byte(abslight);
        for (int i = 0; i < 3; i++) Coord(origin[i]).Angle(angles[i]);
        return *this;
    }

    int32_t Size() const { return buf.cursize; }
    std::vector<uint8_t> Data() const { return std::vector<uint8_t>(storage.begin(), storage.begin() + buf.cursize); }
    MessageBuilder& Clear() { return buf.cursize = 0, *this; }

    // net_message now holds these bytes, read from the start.
    void Deliver() {
        net_message = sizebuf{0, 0, storage.data(), kCapacity, buf.cursize};
        MSG_BeginReading();
    }
};
