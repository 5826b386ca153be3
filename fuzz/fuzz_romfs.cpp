// The cartridge's file-name and file-allocation tables: look-ups, listings
// and file reads on an image built from the input.
#include <cstring>
#include <vector>
#include "runtime.h"

static void count_name(const char *name, void *context) { *(size_t *)context += strlen(name); }

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    std::vector<u8> image(data, data + size);
    rom_image_set(image.data(), (u32)size);
    static const char *const paths[] = {"", "/", "a", "data/a.bin", "/data/sub/b", "data/", "x/y/z/w", ".."};
    size_t total = 0;
    for (const char *p : paths) {
        int directory = 0;
        u32 fnt = size >= 0x44 ? (u32)(data[0x40] | data[0x41] << 8 | data[0x42] << 16 | (u32)data[0x43] << 24) : 0;
        romfs_lookup(fnt, p, &directory);
        u32 length = 0;
        if (const u8 *file = romfs_file(p, &length)) {
            for (u32 i = 0; i < length; i += 4096) total += file[i];
        }
        romfs_list(p, count_name, &total);
    }
    rom_image_set(nullptr, 0);
    return total == 1 ? 1 : 0;
}
