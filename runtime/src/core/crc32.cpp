// CRC-32 (reflected polynomial 0xEDB88320), shared by the function table,
// the PNG writer and anything else that checks bytes.
#include "dispatch.h"

namespace {

struct CrcTable {
    u32 entry[256];
    CrcTable() {
        for (u32 n = 0; n < 256; n++) {
            u32 c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};

// Built on first use; a function-local static is initialised exactly once
// even when worker threads write pictures at the same time.
const CrcTable &crc_table() {
    static const CrcTable table;
    return table;
}

}  // namespace

u32 crc32_bytes(const u8 *data, size_t size, u32 crc) {
    const CrcTable &table = crc_table();
    crc = ~crc;
    for (size_t i = 0; i < size; i++) crc = table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
