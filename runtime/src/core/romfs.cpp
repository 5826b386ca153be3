// Cartridge file system, LZ77 and archives for host-side readers. Every
// offset read from the image is checked against it: a table that points
// outside the image reads as "not found", never as a crash.
#include <cstdlib>
#include <cstring>
#include "romfs.h"

const u8 *rom_image;
u32 rom_size;

void rom_image_set(const u8 *image, u32 size) {
    rom_image = image;
    rom_size = size;
}

static const u32 MIN_IMAGE = 512;

static bool rom_u32(u32 offset, u32 *out) {
    if (!rom_image || offset > rom_size || rom_size - offset < 4) return false;
    memcpy(out, rom_image + offset, 4);
    return true;
}
static bool rom_u16(u32 offset, u16 *out) {
    if (!rom_image || offset > rom_size || rom_size - offset < 2) return false;
    memcpy(out, rom_image + offset, 2);
    return true;
}

// One directory's entry list: walks entries, keeping file IDs as it goes.
struct DirWalk {
    u32 pos;       // image offset of the next entry
    u32 file_id;   // ID the next file entry gets
};

static bool dir_open(u32 fnt, u32 dir_id, DirWalk *w) {
    if (dir_id < 0xF000) return false;
    u32 entry = fnt + (dir_id - 0xF000) * 8;
    u32 list;
    u16 first;
    if (entry < fnt || !rom_u32(entry, &list) || !rom_u16(entry + 4, &first)) return false;
    w->pos = fnt + list;
    if (w->pos < fnt) return false;
    w->file_id = first;
    return true;
}

// Reads the next entry. Returns 1 for an entry, 0 at the end, -1 when the
// table runs outside the image.
static int dir_next(DirWalk *w, const u8 **name, u32 *len, bool *is_dir, u16 *dir_id) {
    if (w->pos >= rom_size) return -1;
    u8 head = rom_image[w->pos];
    if (head == 0) return 0;
    *len = head & 0x7F;
    *is_dir = (head & 0x80) != 0;
    u32 name_at = w->pos + 1;
    if (name_at > rom_size || rom_size - name_at < *len) return -1;
    *name = rom_image + name_at;
    w->pos = name_at + *len;
    if (*is_dir) {
        if (!rom_u16(w->pos, dir_id)) return -1;
        w->pos += 2;
    }
    return 1;
}

int romfs_lookup(u32 fnt, const char *path, int *directory_out) {
    u32 dir = 0xF000;
    const char *p = path;
    for (;;) {
        const char *slash = strchr(p, '/');
        size_t clen = slash ? (size_t)(slash - p) : strlen(p);
        bool last = !slash || slash[1] == 0;
        DirWalk w;
        if (!dir_open(fnt, dir, &w)) return -1;
        bool descended = false;
        for (;;) {
            const u8 *name;
            u32 len;
            bool is_dir;
            u16 sub = 0;
            int r = dir_next(&w, &name, &len, &is_dir, &sub);
            if (r <= 0) return -1;
            bool match = len == clen && memcmp(name, p, clen) == 0;
            if (is_dir) {
                if (match) {
                    if (last) {
                        if (directory_out) *directory_out = sub;
                        return -2;
                    }
                    dir = sub;
                    descended = true;
                    break;
                }
            } else {
                if (match && last) return (int)w.file_id;
                w.file_id++;
            }
        }
        if (!descended) return -1;
        p = slash + 1;
    }
}

static u32 rom_fnt() {
    u32 v = 0;
    rom_u32(0x40, &v);
    return v;
}

const u8 *romfs_file(const char *path, u32 *size_out) {
    if (!rom_image || rom_size < MIN_IMAGE) return nullptr;
    int id = romfs_lookup(rom_fnt(), path, nullptr);
    if (id < 0) return nullptr;
    u32 fat = 0, start, end;
    rom_u32(0x48, &fat);
    u32 entry = fat + (u32)id * 8;
    if (entry < fat || !rom_u32(entry, &start) || !rom_u32(entry + 4, &end)) return nullptr;
    if (end < start || end > rom_size) return nullptr;
    if (size_out) *size_out = end - start;
    return rom_image + start;
}

int romfs_list(const char *directory_path, void (*fn)(const char *name, void *context), void *context) {
    if (!rom_image || rom_size < MIN_IMAGE) return 0;
    u32 fnt = rom_fnt();
    int dir = 0xF000;
    if (directory_path[0] && strcmp(directory_path, "/") != 0) {
        if (romfs_lookup(fnt, directory_path, &dir) != -2) return 0;
    }
    DirWalk w;
    if (!dir_open(fnt, (u32)dir, &w)) return 0;
    int count = 0;
    for (;;) {
        const u8 *name;
        u32 len;
        bool is_dir;
        u16 sub;
        if (dir_next(&w, &name, &len, &is_dir, &sub) <= 0) break;
        if (is_dir) continue;
        char buf[128];
        memcpy(buf, name, len);
        buf[len] = 0;
        fn(buf, context);
        count++;
    }
    return count;
}

u8 *lz77_decompress(const u8 *src, u32 length, u32 *size_out) {
    if (length < 4 || src[0] != 0x10) return nullptr;
    u32 size = src[1] | src[2] << 8 | src[3] << 16;
    u8 *out = (u8 *)malloc(size ? size : 1);
    if (!out) return nullptr;
    u32 in = 4, n = 0;
    while (in < length && n < size) {
        u8 flags = src[in++];
        for (int bit = 7; bit >= 0 && n < size; bit--) {
            if (!(flags & (1 << bit))) {
                if (in >= length) goto fail;
                out[n++] = src[in++];
                continue;
            }
            if (length - in < 2) goto fail;
            u8 b0 = src[in], b1 = src[in + 1];
            in += 2;
            u32 len = (b0 >> 4) + 3;
            u32 dist = ((u32)(b0 & 0x0F) << 8 | b1) + 1;
            if (dist > n) goto fail;
            for (u32 i = 0; i < len && n < size; i++, n++) out[n] = out[n - dist];
        }
    }
    if (size_out) *size_out = n;
    return out;
fail:
    free(out);
    return nullptr;
}

static u32 arc_u32(const u8 *a, u32 off) {
    u32 v;
    memcpy(&v, a + off, 4);
    return v;
}

static bool arc_blocks(const u8 *a, u32 size, u32 *fatb, u32 *fimg) {
    *fatb = *fimg = 0;
    if (!a || size <= 15 || memcmp(a, "QARC", 4) != 0) return false;
    u16 hs;
    memcpy(&hs, a + 12, 2);
    u32 pos = hs;
    bool have_fatb = false, have_fimg = false;
    while (pos <= size && size - pos >= 8) {
        u32 tag = arc_u32(a, pos), bsize = arc_u32(a, pos + 4);
        if (bsize < 8) break;
        if (tag == 0x46415442) { *fatb = pos; have_fatb = true; }        // "BTAF" in the file
        else if (tag == 0x46494D47) { *fimg = pos; have_fimg = true; }   // "GMIF" in the file
        if (size - pos < bsize) break;
        pos += bsize;
    }
    return have_fatb && have_fimg;
}

u32 arc_member_count(const u8 *archive, u32 size) {
    u32 fatb, fimg;
    if (!arc_blocks(archive, size, &fatb, &fimg)) return 0;
    if (size - fatb < 10) return 0;
    u16 count;
    memcpy(&count, archive + fatb + 8, 2);
    return count;
}

const u8 *arc_member(const u8 *archive, u32 size, u32 index, u32 *size_out) {
    u32 fatb, fimg;
    if (!arc_blocks(archive, size, &fatb, &fimg)) return nullptr;
    u32 count = arc_member_count(archive, size);
    if (index >= count) return nullptr;
    // The whole entry table must lie inside the archive before it is read.
    u64 entry = (u64)fatb + 12 + (u64)index * 8;
    if (entry + 8 > size) return nullptr;
    u32 start = arc_u32(archive, (u32)entry), end = arc_u32(archive, (u32)entry + 4);
    if (end < start || (u64)fimg + 8 + end > size) return nullptr;
    if (size_out) *size_out = end - start;
    return archive + fimg + 8 + start;
}
