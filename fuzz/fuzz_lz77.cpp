// The two decompressors of outside data: the console's LZ77 format (files
// of the cartridge) and the backward in-place format of its overlays.
#include <cstdlib>
#include <cstring>
#include <vector>
#include "runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 1 || size > 0x100000) return 0;
    // The first byte picks the decompressor; for the backward one it also
    // gives the room behind the packed image, in KiB.
    const u8 pick = data[0];
    data++;
    size--;
    if (pick & 1) {
        std::vector<u8> source(data, data + size);
        u32 out_size = 0;
        u8 *out = lz77_decompress(source.data(), (u32)size, &out_size);
        if (out && out_size) out[out_size - 1] ^= 1;
        free(out);
    } else {
        std::vector<u8> buffer(size + (size_t)(pick >> 1) * 1024);
        if (size) memcpy(buffer.data(), data, size);
        u32 end = 0;
        uncompress_backward_host(buffer.data(), (u32)buffer.size(), (u32)size, &end);
    }
    return 0;
}
