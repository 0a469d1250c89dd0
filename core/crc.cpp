// CRC-16: a byte at a time through a table built at compile time.
#include "core/crc.h"

struct CrcTable {
    uint16_t entry[256];
};

// Entry i is the CRC of the byte i shifted into an empty register.
static constexpr CrcTable CRC_MakeTable() {
    CrcTable table{};
    for (int i = 0; i < 256; i++) {
        uint16_t value = (uint16_t)(i << 8);
        for (int bit = 0; bit < 8; bit++) {
            value = (value & 0x8000) ? (uint16_t)((value << 1) ^ 0x1021) : (uint16_t)(value << 1);
        }
        table.entry[i] = value;
    }
    return table;
}

static constexpr CrcTable crc_table = CRC_MakeTable();
static_assert(crc_table.entry[1] == 0x1021 && crc_table.entry[2] == 0x2042 && crc_table.entry[3] == 0x3063,
              "the table is the polynomial's standard one");

void CRC_Init(uint16_t* crc) {
    *crc = CRC_INIT_VALUE;
}

void CRC_ProcessByte(uint16_t* crc, uint8_t data) {
    *crc = (uint16_t)((uint16_t)(*crc << 8) ^ crc_table.entry[(*crc >> 8) ^ data]);
}

uint16_t CRC_Value(uint16_t crc) {
    return crc;
}

uint16_t CRC_Block(const void* data, int32_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint16_t crc;
    CRC_Init(&crc);
    for (int32_t i = 0; i < length; i++) CRC_ProcessByte(&crc, bytes[i]);
    return CRC_Value(crc);
}
