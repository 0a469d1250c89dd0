// The message codec: writing and reading back a typical server update (time,
// client data, a few entity updates with coordinates and angles, a print).
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/common.h"
#include "core/msg.h"

namespace {

// Times writing, reading, and both in turn, over one shared static buffer. The writer and the
// reader must list the same fields in the same order, since the reader follows a fixed sequence
// and does not branch on the values it gets. Reading goes through the global net_message, which a
// benchmark must point at the written buffer first.
constexpr int ENTITY_COUNT = 24;
uint8_t message_storage[8192];

void WriteTypicalMessage(sizebuf* buf, int frame) {
    SZ_Clear(buf);
    MSG_WriteByte(buf, 7);  // time
    MSG_WriteFloat(buf, 12.5f + frame * 0.05f);
    MSG_WriteByte(buf, 15);  // client data
    MSG_WriteShort(buf, 0x1234);
    MSG_WriteChar(buf, -3);
    MSG_WriteByte(buf, 100);
    MSG_WriteLong(buf, 0x00FF00FF);
    for (int e = 0; e < ENTITY_COUNT; e++) {
        MSG_WriteByte(buf, 0x80 | 0x0F);
        MSG_WriteShort(buf, e + 1);
        MSG_WriteCoord(buf, -512.25f + e * 16.0f);
        // Angles run from 0 to 23 * 15 = 345 degrees, short of a full turn.
        MSG_WriteAngle(buf, static_cast<float>(e * 15));
        MSG_WriteCoord(buf, 128.5f);
        MSG_WriteAngle(buf, 90.0f);
        MSG_WriteCoord(buf, 24.0f + e);
    }
    MSG_WriteByte(buf, 8);  // print
    MSG_WriteString(buf, "You got the shells\n");
}

// Reads it back and gives a sum so nothing is optimised away.
float ReadTypicalMessage() {
    // Goes back to the start, so the same message can be read on every pass.
    MSG_BeginReading();
    float sum = 0;
    // One read per statement fixes their order; C++ may evaluate the operands of a single long sum
    // in any order.
    sum += MSG_ReadByte();
    sum += MSG_ReadFloat();
    sum += MSG_ReadByte();
    sum += MSG_ReadShort();
    sum += MSG_ReadChar();
    sum += MSG_ReadByte();
    sum += static_cast<float>(MSG_ReadLong());
    for (int e = 0; e < ENTITY_COUNT; e++) {
        sum += MSG_ReadByte();
        sum += MSG_ReadShort();
        sum += MSG_ReadCoord();
        sum += MSG_ReadAngle();
        sum += MSG_ReadCoord();
        sum += MSG_ReadAngle();
        sum += MSG_ReadCoord();
    }
    sum += MSG_ReadByte();
    sum += static_cast<float>(std::strlen(MSG_ReadString()));
    return sum;
}

sizebuf MakeBuffer() {
    sizebuf buf{};
    buf.data = message_storage;
    buf.maxsize = sizeof(message_storage);
    return buf;
}

void BM_WriteTypicalMessage(benchmark::State& state) {
    // Each benchmark does this itself, because a filter may run any one of them alone.
    COM_InitByteOrder();
    sizebuf buf = MakeBuffer();
    int frame = 0;
    for (auto _ : state) {
        WriteTypicalMessage(&buf, frame++);
        benchmark::DoNotOptimize(buf.data);
        benchmark::ClobberMemory();
    }
    // The size of the last message stands for all: frame changes only the value of the float, not
    // the length.
    state.SetBytesProcessed(state.iterations() * buf.cursize);
}
BENCHMARK(BM_WriteTypicalMessage);

void BM_ReadTypicalMessage(benchmark::State& state) {
    COM_InitByteOrder();
    sizebuf buf = MakeBuffer();
    WriteTypicalMessage(&buf, 0);
    net_message = buf;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadTypicalMessage());
    }
    // Checks the last pass: a read count short of cursize means that writer and reader have
    // drifted apart.
    if (MSG_BadRead || MSG_ReadCount != buf.cursize) {
        state.SkipWithError("message did not read back whole");
    }
    state.SetBytesProcessed(state.iterations() * buf.cursize);
}
BENCHMARK(BM_ReadTypicalMessage);

void BM_WriteAndReadTypicalMessage(benchmark::State& state) {
    COM_InitByteOrder();
    sizebuf buf = MakeBuffer();
    int frame = 0;
    for (auto _ : state) {
        WriteTypicalMessage(&buf, frame++);
        // Copies the struct, not the bytes, so it must follow the write to pick up the final
        // cursize.
        net_message = buf;
        benchmark::DoNotOptimize(ReadTypicalMessage());
    }
    state.SetBytesProcessed(state.iterations() * buf.cursize);
}
BENCHMARK(BM_WriteAndReadTypicalMessage);

}  // namespace
