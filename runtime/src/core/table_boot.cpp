// Completes the function table from the user's cartridge image at boot:
// the first words, sizes and CRC-32 of every function and the signature
// words of every overlay come from the module bytes as they are loaded.
#include <cstdlib>
#include <cstring>
#include <vector>
#include "runtime.h"

// Backward in-place decompression of a module image whose compressed form
// ends at buffer offset end. Every read and write stays inside the buffer;
// a footer that does not fit makes it fail.
int uncompress_backward_host(u8 *buf, u32 buf_size, u32 end, u32 *out_end) {
    if (end < 8 || end > buf_size) return -1;
    u32 w0, growth;
    memcpy(&w0, buf + end - 8, 4);
    memcpy(&growth, buf + end - 4, 4);
    u32 length = w0 & 0xFFFFFF, footer = w0 >> 24;
    if (length > end || footer > length || (u64)end + growth > buf_size) return -1;
    i64 src = (i64)end - footer, bottom = (i64)end - length, dst = (i64)end + growth;
    while (src > bottom) {
        u8 flags = buf[--src];
        for (int bit = 7; bit >= 0 && src > bottom; bit--) {
            if (!(flags & (1 << bit))) {
                if (dst <= 0) return -1;
                buf[--dst] = buf[--src];
                continue;
            }
            if (src - 2 < 0) return -1;
            u8 h = buf[--src];
            u8 l = buf[--src];
            u32 n = (h >> 4) + 3, dist = (u32)((h & 0x0F) << 8 | l) + 3;
            for (u32 i = 0; i < n; i++) {
                if (dst <= 0 || dst - 1 + dist >= buf_size) return -1;
                dst--;
                buf[dst] = buf[dst + dist];
            }
        }
    }
    if (out_end) *out_end = end + growth;
    return 0;
}

struct ImageModules {
    const u8 *image;
    u32 size;
    u32 arm9_load, arm9_offset, arm9_size;
    u32 table, count, fat;
    std::vector<u32> record_of;  // per overlay id, its record + 1 (0 none)
    std::vector<u8> buffer;      // the overlay being read, reused for each
};

static u32 rd32(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }

// One overlay's bytes as they are at load, decompressed into the shared
// buffer; 0 when its record or file does not describe a loadable overlay.
static int overlay_bytes(ImageModules *m, u32 id, u32 *load, const u8 **bytes, u32 *length) {
    if (id >= m->record_of.size() || !m->record_of[id]) return 0;
    const u8 *rec = m->image + m->table + (m->record_of[id] - 1) * 32;
    u32 ram = rd32(rec + 4), ram_size = rd32(rec + 8), file = rd32(rec + 24), flags = rd32(rec + 28);
    if (ram_size == 0 || ram_size > MAIN_RAM_SIZE) return 0;
    u64 fe = (u64)m->fat + (u64)file * 8;
    if (fe + 8 > m->size) return 0;
    u32 start = rd32(m->image + fe), end = rd32(m->image + fe + 4);
    if (end < start || end > m->size) return 0;
    u32 loaded = (flags & 0x1000000) ? (flags & 0xFFFFFF) : ram_size;
    if (loaded > end - start || loaded > ram_size) return 0;
    m->buffer.assign(ram_size, 0);
    // An empty overlay has nothing to copy (and memcpy takes no null).
    if (loaded) memcpy(m->buffer.data(), m->image + start, loaded);
    if ((flags & 0x1000000) && uncompress_backward_host(m->buffer.data(), ram_size, loaded, nullptr) != 0) {
        if (log_level >= 0) log_printf("overlay %u: its compressed image is damaged\n", id);
        return 0;
    }
    *load = ram;
    *bytes = m->buffer.data();
    *length = ram_size;
    return 1;
}

static int read_module(void *user, int module, u32 *load, const u8 **bytes, u32 *length) {
    ImageModules *m = (ImageModules *)user;
    const char *name = function_table->module_names[module];
    if (strcmp(name, "main") == 0) {
        *load = m->arm9_load;
        *bytes = m->image + m->arm9_offset;
        *length = m->arm9_size;
        return 1;
    }
    if (name[0] != 'o') return 0;
    int id = atoi(name + 2);
    if (id < 0) return 0;
    return overlay_bytes(m, (u32)id, load, bytes, length);
}

void function_table_complete_from_image(const u8 *image, u32 size) {
    if (!function_table || size < 0x60) return;
    ImageModules m;
    m.image = image;
    m.size = size;
    m.arm9_offset = rd32(image + 0x20);
    m.arm9_load = rd32(image + 0x28);
    m.arm9_size = rd32(image + 0x2C);
    if ((u64)m.arm9_offset + m.arm9_size > size) m.arm9_size = 0;
    u32 table = rd32(image + 0x50), table_size = rd32(image + 0x54);
    m.table = table;
    m.fat = rd32(image + 0x48);
    m.count = (u64)table + table_size <= size ? table_size / 32 : 0;
    // Only the record of each id is noted here (the last one wins); the
    // bytes are read when the table asks for that module.
    m.record_of.assign(m.count, 0);
    for (u32 i = 0; i < m.count; i++) {
        u32 id = rd32(image + table + i * 32);
        if (id < m.count) m.record_of[id] = i + 1;
    }
    function_table_complete(function_table, read_module, &m);
}
