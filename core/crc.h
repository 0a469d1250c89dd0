// CRC-16 over the CCITT polynomial 0x1021, most significant bit first, starting
// at 0xFFFF with no final XOR. Program loading uses it to tell the game logic's
// globals layout.
#pragma once

#include <cstdint>

constexpr uint16_t CRC_INIT_VALUE = 0xFFFF;

void CRC_Init(uint16_t* crc);
void CRC_ProcessByte(uint16_t* crc, uint8_t data);
uint16_t CRC_Value(uint16_t crc);
// The CRC of a whole block, from the initial value.
uint16_t CRC_Block(const void* data, int32_t length);
