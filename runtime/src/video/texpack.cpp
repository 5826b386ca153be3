// Texture keys and texture packs: a folder of PNG pictures named after the
// keys of the textures they replace, and the dump of every texture drawn.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "control.h"
#include "log.h"
#include "platform/platform.h"
#include "png.h"
#include "settings.h"
#include "texture.h"

#define STBI_ONLY_PNG
// A replacement picture is a texture: one larger than this is refused as
// unreadable rather than decoded into gigabytes.
#define STBI_MAX_DIMENSIONS 8192
#define STBI_NO_STDIO_WARNINGS
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

const u64 FNV_PRIME = 0x100000001b3ull;
const int TEXELS_BITS[8] = {0, 8, 2, 4, 8, 2, 8, 16};

inline u8 image_byte(u32 address) { return tex_image_pages[(address >> 14) & 31][address & 0x3FFF]; }

// Hashes count bytes of a paged space, wrapping at its size.
u64 hash_paged(u64 key, const u8 *const *pages, u32 mask_pages, u32 address, u32 count) {
    while (count > 0) {
        const u8 *page = pages[(address >> 14) & mask_pages];
        u32 in_page = address & 0x3FFF;
        u32 n = 0x4000 - in_page;
        if (n > count) n = count;
        for (u32 i = 0; i < n; i++) key = (key ^ page[in_page + i]) * FNV_PRIME;
        address += n;
        count -= n;
    }
    return key;
}

// ---- The pack table ----
enum { PACK_CELLS = 8192, DUMP_MAX = 8192, PACK_NAME = 21 };

struct TexturePackEntry {
    u64 key;
    i32 state;  // 0 empty, 1 listed, 2 loaded, 3 unreadable
    ReplacementPicture picture;
    char name[PACK_NAME];  // the file's name as listed
};

TexturePackEntry *pack_cells;
int pack_count;
bool pack_scanned;
char pack_folder[1100];
bool pack_own_folder;  // QM_TEXTURES names the folder

u64 dump_keys[DUMP_MAX];
int dump_count;

bool builtins_made;
ReplacementPicture builtin_a, builtin_b, builtin_c;

int cell_find(u64 key, bool insert) {
    u32 cell = (u32)((key * 0x9E3779B97F4A7C15ull) >> 51);
    for (int probe = 0; probe < PACK_CELLS; probe++) {
        TexturePackEntry &c = pack_cells[cell];
        if (c.state == 0) return insert ? (int)cell : -1;
        if (c.key == key) return (int)cell;
        cell = (cell + 1) & (PACK_CELLS - 1);
    }
    return -1;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void pack_scan() {
    pack_scanned = true;
    const char *env = getenv("QM_TEXTURES");
    if (control_mode && !env) return;
    pack_own_folder = env != nullptr;
    if (env) buf_printf(pack_folder, sizeof pack_folder, "%s", env);
    else buf_printf(pack_folder, sizeof pack_folder, "%stextures", exe_dir());
    if (!pack_cells) pack_cells = (TexturePackEntry *)calloc(PACK_CELLS, sizeof(TexturePackEntry));
    if (!pack_cells) return;
    DIR *dir = opendir(pack_folder);
    if (!dir) return;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (strlen(name) != 20 || strcasecmp(name + 16, ".png") != 0) continue;
        u64 key = 0;
        bool ok = true;
        for (int i = 0; i < 16 && ok; i++) {
            int v = hex_value(name[i]);
            if (v < 0) ok = false;
            key = key << 4 | (u64)(v & 15);
        }
        if (!ok) {
            if (log_level >= 1) log_printf("texture pack: %s is not named by a texture key\n", name);
            continue;
        }
        int cell = cell_find(key, true);
        if (cell < 0 || pack_cells[cell].state != 0) continue;
        pack_cells[cell].key = key;
        pack_cells[cell].state = 1;
        memcpy(pack_cells[cell].name, name, PACK_NAME);
        pack_count++;
    }
    closedir(dir);
    if (pack_count > 0 && log_level >= 0)
        log_printf("texture pack: %d replacement textures in %s\n", pack_count, pack_folder);
}

void picture_load(TexturePackEntry &c) {
    // The file is opened under the name it was listed with, so a pack made
    // with upper-case names works on file systems that tell case apart.
    char path[1200];
    buf_printf(path, sizeof path, "%s/%s", pack_folder, c.name);
    FILE *f = fopen(path, "rb");
    int w = 0, h = 0, channels = 0;
    u8 *pixels = f ? stbi_load_from_file(f, &w, &h, &channels, 4) : nullptr;
    if (f) fclose(f);
    if (!pixels || w <= 0 || h <= 0) {
        if (pixels) stbi_image_free(pixels);
        c.state = 3;
        if (log_level >= 0) log_printf("texture pack: cannot read %s\n", path);
        return;
    }
    c.picture = {pixels, w, h};
    c.state = 2;
}

// ---- Built-in pictures ----
void put(ReplacementPicture &p, int x, int y, const u8 rgb[3]) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    u8 *d = p.pixels + ((size_t)y * p.width + x) * 4;
    d[0] = rgb[0];
    d[1] = rgb[1];
    d[2] = rgb[2];
    d[3] = 255;
}

void fill_rect(ReplacementPicture &p, int x0, int y0, int x1, int y1, const u8 rgb[3]) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) put(p, x, y, rgb);
}

double edge(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

void fill_triangle(ReplacementPicture &p, int ax, int ay, int bx, int by, int cx, int cy, const u8 rgb[3]) {
    int x0 = std::min(ax, std::min(bx, cx)), x1 = std::max(ax, std::max(bx, cx));
    int y0 = std::min(ay, std::min(by, cy)), y1 = std::max(ay, std::max(by, cy));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            double px = x + 0.5, py = y + 0.5;
            double e0 = edge(ax, ay, bx, by, px, py), e1 = edge(bx, by, cx, cy, px, py), e2 = edge(cx, cy, ax, ay, px, py);
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) put(p, x, y, rgb);
        }
}

void fill_rounded(ReplacementPicture &p, int x0, int y0, int x1, int y1, const u8 rgb[3]) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            int dx = x < x0 + 12 ? x0 + 12 - x : x > x1 - 13 ? x - (x1 - 13) : 0;
            int dy = y < y0 + 12 ? y0 + 12 - y : y > y1 - 13 ? y - (y1 - 13) : 0;
            if (dx > 0 && dy > 0 && dx * dx + dy * dy > 144) continue;
            put(p, x, y, rgb);
        }
}

void fill_ellipse(ReplacementPicture &p, double cy, double rx, double ry, const u8 rgb[3]) {
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            double u = (x + 0.5 - 64) / rx, v = (y + 0.5 - cy) / ry;
            if (u * u + v * v <= 1.0) put(p, x, y, rgb);
        }
}

void glyph(ReplacementPicture &p, const char *rows, int x0, int y0, const u8 rgb[3]) {
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 5; c++)
            if (rows[r * 5 + c] == '1') fill_rect(p, x0 + c * 6, y0 + r * 6, x0 + c * 6 + 5, y0 + r * 6 + 5, rgb);
}

bool picture_new(ReplacementPicture &p, int w, int h) {
    p.pixels = (u8 *)calloc((size_t)w * h, 4);
    p.width = w;
    p.height = h;
    return p.pixels != nullptr;
}

void builtins_make() {
    builtins_made = true;
    const u8 orange[3] = {255, 199, 128}, brown[3] = {104, 44, 14}, cream[3] = {255, 248, 236};
    if (picture_new(builtin_a, 256, 256)) {
        ReplacementPicture &a = builtin_a;
        fill_triangle(a, 4, 72, 48, 44, 48, 100, orange);
        fill_triangle(a, 240, 72, 196, 44, 196, 100, orange);
        fill_rect(a, 47, 60, 196, 82, orange);
        fill_rounded(a, 12, 168, 244, 240, brown);
        const char *S = "01111100001000001110000010000111110", *H = "10001100011000111111100011000110001",
                   *A = "01110100011000111111100011000110001", *K = "10001100101010011000101001001010001",
                   *E = "11111100001000011110100001000011111", *X = "00100001000010000100001000000000100";
        const char *letters[6] = {S, H, A, K, E, X};
        const int xs[6] = {32, 68, 104, 140, 176, 200};
        for (int i = 0; i < 6; i++) glyph(a, letters[i], xs[i], 183, cream);
    }
    if (picture_new(builtin_b, 128, 256)) {
        ReplacementPicture &b = builtin_b;
        const u8 c1[3] = {40, 40, 46}, c2[3] = {58, 58, 66}, c3[3] = {30, 30, 36}, c4[3] = {92, 92, 104},
                 c5[3] = {122, 122, 136};
        fill_ellipse(b, 184, 40, 20, c1);
        fill_rect(b, 52, 120, 75, 183, c2);
        fill_ellipse(b, 104, 40, 28, c3);
        fill_ellipse(b, 100, 36, 24, c4);
        fill_ellipse(b, 98, 24, 16, c5);
    }
    if (picture_new(builtin_c, 128, 256)) {
        ReplacementPicture &c = builtin_c;
        const u8 c1[3] = {60, 60, 68}, c2[3] = {236, 236, 240}, c3[3] = {50, 50, 58};
        fill_rounded(c, 20, 72, 108, 176, c1);
        fill_rounded(c, 24, 72, 104, 164, c2);
        fill_triangle(c, 32, 118, 56, 100, 56, 136, c3);
        fill_triangle(c, 96, 118, 72, 100, 72, 136, c3);
    }
}

void make_folder(const char *path) { mkdir(path, 0777); }

}  // namespace

u64 tex_key_params(u32 P, u32 B) {
    const u32 f = (P >> 26) & 7;
    const u64 w = 8u << ((P >> 20) & 7), h = 8u << ((P >> 23) & 7);
    u64 key = 0xcbf29ce484222325ull ^ ((u64)((P >> 29) & 1) << 56) ^ ((u64)f << 32) ^ (h << 48) ^ (w << 40);
    const u32 image = (P & 0xFFFF) * 8;
    key = hash_paged(key, tex_image_pages, 31, image, (u32)(w * h * TEXELS_BITS[f] / 8));
    switch (f) {
    case 2: key = hash_paged(key, tex_palette_pages, 7, B * 8, 8); break;
    case 1: key = hash_paged(key, tex_palette_pages, 7, B * 16, 64); break;
    case 3: key = hash_paged(key, tex_palette_pages, 7, B * 16, 32); break;
    case 4: key = hash_paged(key, tex_palette_pages, 7, B * 16, 512); break;
    case 6: key = hash_paged(key, tex_palette_pages, 7, B * 16, 16); break;
    case 5: {
        const u32 index = 0x20000 + (((P & 0xFFFF) * 4) & 0xFFFF) + ((P >> 15) & 1) * 0x10000;
        const u32 count = (u32)((w / 4) * (h / 4) * 2);
        key = hash_paged(key, tex_image_pages, 31, index, count);
        u32 largest = 0;
        for (u32 i = 0; i < count; i += 2) {
            u32 e = image_byte(index + i) | (u32)image_byte(index + i + 1) << 8;
            u32 n = (e & 0x3FFF) * 4 + 8;
            if (n > largest) largest = n;
        }
        if (largest > 16384) largest = 16384;
        key = hash_paged(key, tex_palette_pages, 7, B * 16, largest);
        break;
    }
    default: break;
    }
    return key;
}

u64 tex_key(const PolygonRecord *record) { return tex_key_params(record->texparam, record->pltt_base); }

const ReplacementPicture *texpack_lookup(u64 key) {
    if (!builtins_made) builtins_make();
    if (key == 0x82FD5FF86F8C9913ull && builtin_a.pixels) return &builtin_a;
    if (key == 0xB9A075E5CA9B96FCull) {
        const ReplacementPicture &p = pad_style_get() ? builtin_b : builtin_c;
        if (p.pixels) return &p;
    }
    if (!settings_values.texture_pack) return nullptr;
    if (!pack_scanned) pack_scan();
    if (pack_count == 0) return nullptr;
    int cell = cell_find(key, false);
    if (cell < 0) return nullptr;
    TexturePackEntry &c = pack_cells[cell];
    if (c.state == 1) picture_load(c);
    return c.state == 2 ? &c.picture : nullptr;
}

int texpack_dumped(u64 key) {
    for (int i = 0; i < dump_count; i++)
        if (dump_keys[i] == key) return 1;
    return 0;
}

void texpack_dump(u64 key, const u32 *pixels, int width, int height) {
    if (dump_count >= DUMP_MAX || texpack_dumped(key)) return;
    dump_keys[dump_count++] = key;
    char folder[1100], path[1200], temp[1220];
    const char *env = getenv("QM_TEXTURES");
    if (env) {
        make_folder(env);
        buf_printf(folder, sizeof folder, "%s/dump", env);
    } else {
        char parent[1100];
        buf_printf(parent, sizeof parent, "%stextures", exe_dir());
        make_folder(parent);
        buf_printf(folder, sizeof folder, "%stextures/dump", exe_dir());
    }
    make_folder(folder);
    buf_printf(path, sizeof path, "%s/%016llx.png", folder, (unsigned long long)key);
    struct stat st;
    if (stat(path, &st) == 0) return;
    // Written under a temporary name and linked into place, which fails when
    // a file of that name appeared meanwhile: a dump never replaces a file.
    buf_printf(temp, sizeof temp, "%s.%d.tmp", path, (int)getpid());
    if (png_write_rgba(temp, pixels, width, height) != 0) return;
    if (link(temp, path) != 0 && errno != EEXIST && log_level >= 1)
        log_printf("texture dump: cannot write %s\n", path);
    unlink(temp);
}

void texpack_forget() {
    if (pack_cells) {
        for (int i = 0; i < PACK_CELLS; i++)
            if (pack_cells[i].state == 2) stbi_image_free(pack_cells[i].picture.pixels);
        memset(pack_cells, 0, sizeof(TexturePackEntry) * PACK_CELLS);
    }
    pack_count = 0;
    pack_scanned = false;
    dump_count = 0;
}
