// Test data for the 3D model library: the resident program's tables and
// DTCM words it reads (synthetic contents that follow each table's rule),
// host stand-ins for the matrix and vector routines, and builders for the
// cartridge's 3D files (dictionaries with their search tree, model sets
// with a command-stream assembler, texture blocks, animation files).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "guest.h"
#include "runtime.h"

namespace g3d_data {

// ---- Program data and DTCM words ------------------------------------------------
enum : u32 {
    CMD_LENGTHS = 0x02055D18,
    PIVOT_POSITIONS = 0x02055E18,
    NODE_PIVOT_POSITIONS = 0x01FFB36C,
    MAT_SOURCE_MASKS = 0x01FFAD34,
    ANM_KIND_TABLE = 0x020572A0,
    TEXMTX_CALCS = 0x020573D4,
    XFER_LOADERS = 0x02055C88,
    BB_TEMPLATE = 0x020572F4,
    BBY_TEMPLATE = 0x0205733C,
    PRJ_TEMPLATE = 0x02057394,
    GLB = 0x027E037C,
    CURRENT_PASS = 0x027E05E0,
};

// Command byte lengths: positive, 0 for the computed NODEMIX length, -1 for
// bytes that are no command.
inline i8 command_length(u32 b) {
    switch (b) {
    case 0x00: case 0x01: case 0x0B: case 0x2B: return 1;
    case 0x03: case 0x04: case 0x24: case 0x44: case 0x05: case 0x07: return 2;
    case 0x02: case 0x27: case 0x47: case 0x08 + 0x20: case 0x48: case 0x0C: case 0x0D: return 3;
    case 0x08: return 2;
    case 0x67: case 0x68: return 4;
    case 0x06: return 4;
    case 0x26: case 0x46: return 5;
    case 0x66: return 6;
    case 0x09: return 0;
    case 0x0A: return 9;
    default: return -1;
    }
}

// For pivot position p (row p / 3, column p % 3) the four elements of the
// other rows and columns, in reading order.
inline void pivot_table(u32 address) {
    for (u32 p = 0; p < 9; p++) {
        u32 j = 0;
        for (u32 e = 0; e < 9; e++)
            if (e / 3 != p / 3 && e % 3 != p % 3) mem_write8(address + 4 * p + j++, e);
    }
}

// Diffuse/ambient and specular/emission source masks: set bits come from
// the material, clear bits from the global defaults.
inline const u32 MAT_MASKS[8] = {0xFFFFFFFF, 0x00007FFF, 0x7FFF0000, 0x00000000,
                                 0x001F001F, 0x03E003E0, 0x7C007C00, 0x80008000};

inline void tables() {
    for (u32 b = 0; b < 256; b++) mem_write8(CMD_LENGTHS + b, (u8)command_length(b));
    pivot_table(PIVOT_POSITIONS);
    pivot_table(NODE_PIVOT_POSITIONS);
    for (u32 i = 0; i < 8; i++) mem_write32(MAT_SOURCE_MASKS + 4 * i, MAT_MASKS[i]);
}

// The words that name the library's own kinds, blends and texture matrix
// functions once their bodies exist; set by tests that need them.
inline void word(u32 address, u32 value) { mem_write32(address, value); }

// ---- Matrix and vector stand-ins --------------------------------------------------
namespace math {
inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i64 v) { mem_write32(a, (u32)(i32)v); }
// a (rows x 3 + translation) x b, both 4x3.
inline void concat43(CpuContext *c) {
    i32 A[12], B[12], D[12];
    for (int i = 0; i < 12; i++) { A[i] = rd(c->r[0] + 4 * i); B[i] = rd(c->r[1] + 4 * i); }
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 3; k++) {
            i64 s = 0;
            for (int j = 0; j < 3; j++) s += (i64)A[3 * r + j] * B[3 * j + k];
            D[3 * r + k] = (i32)(s >> 12) + (r == 3 ? B[9 + k] : 0);
        }
    for (int i = 0; i < 12; i++) wr(c->r[2] + 4 * i, D[i]);
}
inline void concat44(CpuContext *c) {
    i32 A[16], B[16], D[16];
    for (int i = 0; i < 16; i++) { A[i] = rd(c->r[0] + 4 * i); B[i] = rd(c->r[1] + 4 * i); }
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++) {
            i64 s = 0;
            for (int j = 0; j < 4; j++) s += (i64)A[4 * r + j] * B[4 * j + k];
            D[4 * r + k] = (i32)(s >> 12);
        }
    for (int i = 0; i < 16; i++) wr(c->r[2] + 4 * i, D[i]);
}
inline void inverse43(CpuContext *c) {
    double m[12];
    for (int i = 0; i < 12; i++) m[i] = rd(c->r[0] + 4 * i) / 4096.0;
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    double inv[9] = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                     (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                     (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                     (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                     (m[0] * m[4] - m[1] * m[3]) / det};
    for (int i = 0; i < 9; i++) wr(c->r[1] + 4 * i, std::llround(inv[i] * 4096));
    for (int k = 0; k < 3; k++) {
        double t = 0;
        for (int j = 0; j < 3; j++) t -= m[9 + j] * inv[3 * j + k];
        wr(c->r[1] + 36 + 4 * k, std::llround(t * 4096));
    }
    c->r[0] = 0;
}
inline void scale_rows43(CpuContext *c) {
    const i32 s[3] = {(i32)c->r[2], (i32)c->r[3], rd(c->r[13])};
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) wr(c->r[1] + 12 * r + 4 * k, ((i64)rd(c->r[0] + 12 * r + 4 * k) * s[r]) >> 12);
    for (int k = 0; k < 3; k++) wr(c->r[1] + 36 + 4 * k, rd(c->r[0] + 36 + 4 * k));
}
inline void copy43_to44(CpuContext *c) {
    for (int r = 0; r < 4; r++) {
        for (int k = 0; k < 3; k++) wr(c->r[1] + 16 * r + 4 * k, rd(c->r[0] + 12 * r + 4 * k));
        wr(c->r[1] + 16 * r + 12, r == 3 ? 4096 : 0);
    }
}
inline void copy44_to43(CpuContext *c) {
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 3; k++) wr(c->r[1] + 12 * r + 4 * k, rd(c->r[0] + 16 * r + 4 * k));
}
inline void mult_vec(CpuContext *c) {
    i32 v[3];
    for (int i = 0; i < 3; i++) v[i] = rd(c->r[0] + 4 * i);
    for (int k = 0; k < 3; k++) {
        i64 s = 0;
        for (int j = 0; j < 3; j++) s += (i64)v[j] * rd(c->r[1] + 12 * j + 4 * k);
        wr(c->r[2] + 4 * k, (s >> 12) + rd(c->r[1] + 36 + 4 * k));
    }
}
inline void cross(CpuContext *c) {
    const i64 ax = rd(c->r[0]), ay = rd(c->r[0] + 4), az = rd(c->r[0] + 8);
    const i64 bx = rd(c->r[1]), by = rd(c->r[1] + 4), bz = rd(c->r[1] + 8);
    wr(c->r[2], (ay * bz - az * by) >> 12);
    wr(c->r[2] + 4, (az * bx - ax * bz) >> 12);
    wr(c->r[2] + 8, (ax * by - ay * bx) >> 12);
}
inline i64 length_of(u32 a) {
    const double x = rd(a), y = rd(a + 4), z = rd(a + 8);
    return (i64)std::sqrt(x * x + y * y + z * z);
}
inline void length(CpuContext *c) { c->r[0] = (u32)length_of(c->r[0]); }
inline void normalize(CpuContext *c) {
    const i64 len = length_of(c->r[0]);
    i32 v[3];
    for (int i = 0; i < 3; i++) v[i] = rd(c->r[0] + 4 * i);
    for (int i = 0; i < 3; i++) wr(c->r[1] + 4 * i, len ? (i64)v[i] * 4096 / len : 0);
}
// The engine's read-back registers: busy while status bit 27 is set.
inline void clip_matrix(CpuContext *c) {
    if (mem_read32(0x04000600) & (1u << 27)) { c->r[0] = (u32)-1; return; }
    for (int i = 0; i < 16; i++) mem_write32(c->r[0] + 4 * i, mem_read32(0x04000640 + 4 * i));
    c->r[0] = 0;
}
inline void vector_matrix(CpuContext *c) {
    if (mem_read32(0x04000600) & (1u << 27)) { c->r[0] = (u32)-1; return; }
    for (int i = 0; i < 9; i++) mem_write32(c->r[0] + 4 * i, mem_read32(0x04000680 + 4 * i));
    c->r[0] = 0;
}
inline void nothing(CpuContext *) {}
}  // namespace math

inline void math_standins() {
    dispatch_register_host(ADDR(mtx_concat43), 0, math::concat43);
    dispatch_register_host(ADDR(mtx_concat44), 0, math::concat44);
    dispatch_register_host(ADDR(mtx_inverse43), 0, math::inverse43);
    dispatch_register_host(ADDR(mtx_scale_apply43), 0, math::scale_rows43);
    dispatch_register_host(ADDR(mtx_copy43_to44), 0, math::copy43_to44);
    dispatch_register_host(ADDR(mtx_copy44_to43), 0, math::copy44_to43);
    dispatch_register_host(ADDR(mtx_mult_vec), 0, math::mult_vec);
    dispatch_register_host(ADDR(vec_cross), 0, math::cross);
    dispatch_register_host(ADDR(vec_length), 0, math::length);
    dispatch_register_host(ADDR(vec_normalize), 0, math::normalize);
    dispatch_register_host(ADDR(g3_get_clip_matrix), 0, math::clip_matrix);
    dispatch_register_host(ADDR(g3_get_vector_matrix), 0, math::vector_matrix);
    dispatch_register_host(ADDR(g3_init), 1, math::nothing);
    dispatch_register_host(ADDR(dc_flush_range), 0, math::nothing);
}

// ---- Writing guest data ----------------------------------------------------------
// A cursor that lays bytes out in guest memory.
struct Out {
    u32 pos;
    explicit Out(u32 at) : pos(at) {}
    u32 u8_(u32 v) { mem_write8(pos, v); return pos++ ; }
    u32 u16_(u32 v) { const u32 a = pos; mem_write8(pos, v); mem_write8(pos + 1, v >> 8); pos += 2; return a; }
    u32 u32_(u32 v) { const u32 a = pos; for (int i = 0; i < 4; i++) mem_write8(pos + i, v >> (8 * i)); pos += 4; return a; }
    u32 bytes(const std::vector<u8> &b) { const u32 a = pos; for (u8 x : b) mem_write8(pos++, x); return a; }
    void zeros(u32 n) { while (n--) mem_write8(pos++, 0); }
    void align(u32 n) { while (pos % n) mem_write8(pos++, 0); }
};

// A 16-byte name: the text padded with zeros.
struct Name {
    u8 b[16] = {};
    Name() = default;
    Name(const char *s) { strncpy((char *)b, s, 16); }
    bool bit(u32 i) const { return (b[i / 8] >> (i % 8)) & 1; }
    bool operator==(const Name &o) const { return memcmp(b, o.b, 16) == 0; }
};
// Writes a name at an aligned guest address (for queries).
inline u32 put_name(u32 at, const Name &n) {
    for (int i = 0; i < 16; i++) mem_write8(at + i, n.b[i]);
    return at;
}

// A name dictionary with entries of `entry_size` bytes (data zero; fill it
// with dict_data). From 16 entries on the lookup walks the tree, which is
// built by bit-test insertion; duplicates are left out of the tree.
// Returns the dictionary's address.
inline u32 put_dict(Out &o, const std::vector<Name> &names, u32 entry_size) {
    o.align(4);
    const u32 n = (u32)names.size();
    struct Node { u32 ref, left, right, entry; };
    std::vector<Node> nodes(1, Node{127, 0, 0, 0});
    std::vector<Name> keys(1);  // the head's key: zeros
    for (u32 i = 0; i < n; i++) {
        const Name &v = names[i];
        u32 p = 0, t = nodes[0].left;
        while (nodes[p].ref > nodes[t].ref) { p = t; t = v.bit(nodes[t].ref) ? nodes[t].right : nodes[t].left; }
        if (t != 0 && keys[t] == v) continue;
        int diff = 126;
        while (diff >= 0 && v.bit(diff) == keys[t].bit(diff)) diff--;
        if (diff < 0) continue;  // equal to the head's key: not representable
        p = 0;
        u32 x = nodes[0].left;
        while (nodes[p].ref > nodes[x].ref && nodes[x].ref > (u32)diff) { p = x; x = v.bit(nodes[x].ref) ? nodes[x].right : nodes[x].left; }
        const u32 z = (u32)nodes.size();
        nodes.push_back(Node{(u32)diff, 0, 0, i});
        keys.push_back(v);
        if (v.bit(diff)) { nodes[z].right = z; nodes[z].left = x; }
        else { nodes[z].left = z; nodes[z].right = x; }
        if (p == 0) nodes[0].left = z;
        else if (v.bit(nodes[p].ref)) nodes[p].right = z;
        else nodes[p].left = z;
    }
    const u32 d = o.pos;
    const u32 node_count = std::max<u32>((u32)nodes.size(), n + 1);
    const u32 entry_block_off = 8 + 4 * node_count;
    const u32 names_off = (4 + n * entry_size + 3) & ~3u;
    const u32 total = entry_block_off + names_off + 16 * n;
    o.u8_(0);
    o.u8_(n);
    o.u16_(total);
    o.u16_(8);
    o.u16_(entry_block_off);
    for (u32 k = 0; k < node_count; k++) {
        const Node nd = k < nodes.size() ? nodes[k] : Node{0, 0, 0, 0};
        o.u8_(nd.ref); o.u8_(nd.left); o.u8_(nd.right); o.u8_(nd.entry);
    }
    o.u16_(entry_size);
    o.u16_(names_off);
    o.zeros(names_off - 4);
    for (const Name &nm : names) o.bytes(std::vector<u8>(nm.b, nm.b + 16));
    return d;
}
inline u32 dict_data(u32 dict, u32 i) {
    const u32 block = dict + mem_read16(dict + 6);
    return block + 4 + i * mem_read16(block);
}

// File framing: header, block offset table, then the blocks the caller
// writes (patch the offsets with set_block).
struct File {
    u32 base;
    u32 blocks;
};
inline File begin_file(Out &o, const char *magic, u32 blocks) {
    o.align(4);
    File f{o.pos, blocks};
    for (int i = 0; i < 4; i++) o.u8_(magic[i]);
    o.u16_(0xFEFF);
    o.u16_(1);
    o.u32_(0);
    o.u16_(16);
    o.u16_(blocks);
    for (u32 i = 0; i < blocks; i++) o.u32_(0);
    return f;
}
inline u32 set_block(Out &o, const File &f, u32 n, const char *tag) {
    o.align(4);
    mem_write32(f.base + 16 + 4 * n, o.pos - f.base);
    const u32 b = o.pos;
    for (int i = 0; i < 4; i++) o.u8_(tag[i]);
    o.u32_(0);
    return b;
}
inline void end_file(Out &o, const File &f) {
    o.align(4);
    mem_write32(f.base + 8, o.pos - f.base);
}

// ---- Command stream assembler -------------------------------------------------
struct Stream {
    std::vector<u8> b;
    Stream &op(std::initializer_list<u32> bytes) { for (u32 x : bytes) b.push_back((u8)x); return *this; }
    Stream &nop() { return op({0x00}); }
    Stream &end() { return op({0x01}); }
    Stream &node(u32 id, u32 visible) { return op({0x02, id, visible}); }
    Stream &mtx(u32 slot) { return op({0x03, slot}); }
    Stream &mat(u32 id, u32 variant = 0) { return op({0x04 | variant, id}); }
    Stream &shp(u32 id) { return op({0x05, id}); }
    Stream &nodedesc(u32 id, u32 parent, u32 flags, int store = -1, int restore = -1) {
        const u32 v = (store >= 0 ? 0x20 : 0) | (restore >= 0 ? 0x40 : 0);
        op({0x06 | v, id, parent, flags});
        if (store >= 0) b.push_back((u8)store);
        if (restore >= 0) b.push_back((u8)restore);
        return *this;
    }
    Stream &bb(u32 y_axis, u32 id, int store = -1, int restore = -1) {
        const u32 v = (store >= 0 ? 0x20 : 0) | (restore >= 0 ? 0x40 : 0);
        op({(y_axis ? 0x08u : 0x07u) | v, id});
        if (store >= 0) b.push_back((u8)store);
        if (restore >= 0) b.push_back((u8)restore);
        return *this;
    }
    Stream &nodemix(u32 dest, std::initializer_list<std::array<u32, 3>> src) {
        op({0x09, dest, (u32)src.size()});
        for (auto &s : src) op({s[0], s[1], s[2]});
        return *this;
    }
    Stream &calldl(u32 offset, u32 size) {
        op({0x0A});
        for (int i = 0; i < 4; i++) b.push_back((u8)(offset >> (8 * i)));
        for (int i = 0; i < 4; i++) b.push_back((u8)(size >> (8 * i)));
        return *this;
    }
    Stream &posscale(bool inverse) { return op({inverse ? 0x2Bu : 0x0Bu}); }
    Stream &envmap(u32 mat) { return op({0x0C, mat, 0}); }
    Stream &prjmap(u32 mat) { return op({0x0D, mat, 0}); }
};

// ---- Model sets ------------------------------------------------------------------
struct Material {
    Name name;
    u32 dif_amb = 0x7FFF7FFF, spe_emi = 0, poly_attr = 0x001F00C0, poly_mask = 0xFFFFFFFF;
    u32 tex_image = 0, pltt = 0, flags = 0, width = 0, height = 0;
    i32 fw = 4096, fh = 4096;
    std::vector<u32> transform;  // words of the texture transform data
    const char *texture = nullptr, *palette = nullptr;
};
struct NodeDef {
    Name name;
    u32 flags = 0x7;  // translation zero, rotation identity, scale one
    std::vector<u32> data;  // s16 first rotation element at +2 goes in rot0
    i16 rot0 = 0;
};
struct Shape {
    Name name;
    std::vector<u32> display_list;
};
struct ModelDef {
    Name name;
    Stream stream;
    std::vector<Material> materials;
    std::vector<NodeDef> nodes;
    std::vector<Shape> shapes;
    u32 scaling_rule = 0, texmtx_rule = 0;
    i32 pos_scale = 4096, inv_pos_scale = 4096;
    std::vector<std::vector<u32>> inv_bind;  // 21 words per node
};

// Writes one model record; returns its address.
inline u32 put_model(Out &o, const ModelDef &m) {
    o.align(4);
    const u32 base = o.pos;
    o.zeros(64);
    mem_write8(base + 21, m.scaling_rule);
    mem_write8(base + 22, m.texmtx_rule);
    mem_write8(base + 23, (u32)m.nodes.size());
    mem_write8(base + 24, (u32)m.materials.size());
    mem_write8(base + 25, (u32)m.shapes.size());
    mem_write32(base + 28, (u32)m.pos_scale);
    mem_write32(base + 32, (u32)m.inv_pos_scale);
    std::vector<Name> node_names;
    for (auto &n : m.nodes) node_names.push_back(n.name);
    const u32 nd = put_dict(o, node_names, 4);
    for (u32 i = 0; i < m.nodes.size(); i++) {
        o.align(4);
        mem_write32(dict_data(nd, i), o.pos - nd);
        o.u16_(m.nodes[i].flags);
        o.u16_((u16)m.nodes[i].rot0);
        for (u32 w : m.nodes[i].data) o.u32_(w);
    }
    mem_write32(base + 4, o.pos - base);
    o.bytes(m.stream.b);
    // Material block.
    o.align(4);
    const u32 mb = o.pos;
    mem_write32(base + 8, mb - base);
    o.u16_(0);
    o.u16_(0);
    std::vector<Name> mat_names;
    for (auto &mt : m.materials) mat_names.push_back(mt.name);
    const u32 md = put_dict(o, mat_names, 4);
    // Texture- and palette-name dictionaries: one entry per distinct name.
    for (int kind = 0; kind < 2; kind++) {
        std::vector<Name> names;
        std::vector<std::vector<u32>> users;
        for (u32 i = 0; i < m.materials.size(); i++) {
            const char *s = kind == 0 ? m.materials[i].texture : m.materials[i].palette;
            if (!s) continue;
            auto it = std::find(names.begin(), names.end(), Name(s));
            if (it == names.end()) { names.push_back(Name(s)); users.push_back({i}); }
            else users[it - names.begin()].push_back(i);
        }
        const u32 d = put_dict(o, names, 4);
        mem_write16(mb + 2 * kind, d - mb);
        for (u32 e = 0; e < names.size(); e++) {
            const u32 list = o.pos;
            for (u32 u : users[e]) o.u8_(u);
            mem_write16(dict_data(d, e), list - mb);
            mem_write8(dict_data(d, e) + 2, (u32)users[e].size());
        }
    }
    for (u32 i = 0; i < m.materials.size(); i++) {
        const Material &mt = m.materials[i];
        o.align(4);
        mem_write32(dict_data(md, i), o.pos - mb);
        o.u16_(0); o.u16_(0);
        o.u32_(mt.dif_amb); o.u32_(mt.spe_emi); o.u32_(mt.poly_attr); o.u32_(mt.poly_mask);
        o.u32_(mt.tex_image); o.u32_(0); o.u16_(mt.pltt); o.u16_(mt.flags);
        o.u16_(mt.width); o.u16_(mt.height); o.u32_((u32)mt.fw); o.u32_((u32)mt.fh);
        for (u32 w : mt.transform) o.u32_(w);
    }
    // Shape block.
    o.align(4);
    const u32 sb = o.pos;
    mem_write32(base + 12, sb - base);
    std::vector<Name> shp_names;
    for (auto &s : m.shapes) shp_names.push_back(s.name);
    const u32 sd = put_dict(o, shp_names, 4);
    (void)sd;
    for (u32 i = 0; i < m.shapes.size(); i++) {
        o.align(4);
        const u32 rec = o.pos;
        mem_write32(dict_data(sb, i), rec - sb);
        o.zeros(16);
        mem_write32(rec + 8, 16);
        mem_write32(rec + 12, 4 * (u32)m.shapes[i].display_list.size());
        for (u32 w : m.shapes[i].display_list) o.u32_(w);
    }
    // Inverse bind matrices.
    o.align(4);
    mem_write32(base + 16, o.pos - base);
    for (auto &ib : m.inv_bind) for (u32 w : ib) o.u32_(w);
    mem_write32(base + 0, o.pos - base);
    return base;
}

// A BMD0 file with one model set (and a texture block when `with_tex`).
// Returns the file; models[i] receives model i's address.
inline u32 put_model_file(Out &o, const std::vector<ModelDef> &models, std::vector<u32> *addresses,
                          bool with_tex = false) {
    File f = begin_file(o, "BMD0", with_tex ? 2 : 1);
    const u32 blk = set_block(o, f, 0, "MDL0");
    std::vector<Name> names;
    for (auto &m : models) names.push_back(m.name);
    const u32 d = put_dict(o, names, 4);
    for (u32 i = 0; i < models.size(); i++) {
        const u32 a = put_model(o, models[i]);
        mem_write32(dict_data(d, i), a - blk);
        if (addresses) addresses->push_back(a);
    }
    end_file(o, f);
    return f.base;
}

// ---- Texture blocks ----------------------------------------------------------------
struct Texture {
    Name name;
    u32 param;  // texture image parameter (offset bits 0-15 relative to its image)
    u32 width, height;
};
struct Palette {
    Name name;
    u32 offset;  // in 8-byte units
    u32 flags;
};
struct TexBlockDef {
    std::vector<Texture> textures;
    std::vector<Palette> palettes;
    u32 plain_size = 0, compressed_size = 0, pltt_size = 0;  // bytes
    u32 flags4x4 = 0;
};
// Writes a texture block (its data filled with a byte pattern); returns it.
inline u32 put_tex_block(Out &o, const TexBlockDef &t, const File *f = nullptr, u32 n = 0) {
    const u32 b = f ? set_block(o, *f, n, "TEX0") : (o.align(4), o.pos);
    if (!f) { o.u32_(0x30584554); o.u32_(0); }
    o.zeros(52);
    mem_write16(b + 12, t.plain_size / 8);
    mem_write16(b + 28, t.compressed_size / 8);
    mem_write16(b + 32, t.flags4x4);
    mem_write16(b + 48, t.pltt_size / 8);
    std::vector<Name> tn, pn;
    for (auto &x : t.textures) tn.push_back(x.name);
    for (auto &x : t.palettes) pn.push_back(x.name);
    const u32 td = put_dict(o, tn, 8);
    for (u32 i = 0; i < t.textures.size(); i++) {
        mem_write32(dict_data(td, i), t.textures[i].param);
        mem_write32(dict_data(td, i) + 4, t.textures[i].width | t.textures[i].height << 11);
    }
    const u32 pd = put_dict(o, pn, 4);
    mem_write16(b + 52, pd - b);
    for (u32 i = 0; i < t.palettes.size(); i++) {
        mem_write16(dict_data(pd, i), t.palettes[i].offset);
        mem_write16(dict_data(pd, i) + 2, t.palettes[i].flags);
    }
    auto data = [&](u32 off_field, u32 size, u8 seed) {
        o.align(8);
        mem_write32(b + off_field, o.pos - b);
        for (u32 i = 0; i < size; i++) o.u8_((u8)(seed + i));
    };
    data(20, t.plain_size, 0x10);
    data(36, t.compressed_size, 0x40);
    data(40, t.compressed_size / 2, 0x80);
    data(56, t.pltt_size, 0xC0);
    return b;
}

// ---- Animation files ------------------------------------------------------------
// A file whose block 0 holds a dictionary of animation resources at +8;
// add_res places resource i.
struct AnimFile {
    File f;
    u32 block, dict;
};
inline AnimFile begin_anim_file(Out &o, const char *magic, const char *tag, const std::vector<Name> &names) {
    AnimFile a;
    a.f = begin_file(o, magic, 1);
    a.block = set_block(o, a.f, 0, tag);
    a.dict = put_dict(o, names, 4);
    return a;
}
inline void add_res(const AnimFile &a, u32 i, u32 res) { mem_write32(dict_data(a.dict, i), res - a.block); }

// Common resource head: category, kind code, frame count.
inline u32 anim_head(Out &o, u32 category, u32 kind, u32 frames) {
    o.align(4);
    const u32 r = o.pos;
    o.u8_(category);
    o.u8_(0);
    o.u16_(kind);
    o.u16_(frames);
    o.u16_(0);
    return r;
}

// Material colour (entry size 20) and texture transform (entry size 40)
// resources: a dictionary of material names at +8 whose entries the caller
// fills (offsets of value arrays count from the resource).
inline u32 put_mat_anim(Out &o, u32 kind, u32 frames, const std::vector<Name> &materials, u32 entry_size) {
    const u32 r = anim_head(o, 0x4D, kind, frames);
    put_dict(o, materials, entry_size);
    return r;
}

// Texture-pattern resource: per material track, keys {frame, texture
// index, palette index}.
struct PatTrack {
    Name material;
    i16 factor;
    std::vector<std::array<u32, 3>> keys;
};
inline u32 put_texpat_anim(Out &o, u32 kind, u32 frames, const std::vector<PatTrack> &tracks,
                           const std::vector<Name> &textures, const std::vector<Name> &palettes) {
    const u32 r = anim_head(o, 0x4D, kind, frames);
    o.zeros(4);
    std::vector<Name> names;
    for (auto &t : tracks) names.push_back(t.material);
    const u32 d = put_dict(o, names, 8);
    for (u32 i = 0; i < tracks.size(); i++) {
        o.align(4);
        const u32 e = dict_data(d, i);
        mem_write16(e, (u32)tracks[i].keys.size());
        mem_write16(e + 4, (u16)tracks[i].factor);
        mem_write16(e + 6, o.pos - r);
        for (auto &k : tracks[i].keys) { o.u16_(k[0]); o.u8_(k[1]); o.u8_(k[2]); }
    }
    o.align(4);
    mem_write16(r + 8, o.pos - r);
    for (auto &n : textures) o.bytes(std::vector<u8>(n.b, n.b + 16));
    mem_write16(r + 10, o.pos - r);
    for (auto &n : palettes) o.bytes(std::vector<u8>(n.b, n.b + 16));
    return r;
}

// Visibility resource: visible[g][node].
inline u32 put_vis_anim(Out &o, u32 kind, const std::vector<std::vector<bool>> &visible) {
    const u32 frames = (u32)visible.size(), nodes = frames ? (u32)visible[0].size() : 0;
    const u32 r = anim_head(o, 0x56, kind, frames);
    mem_write16(r + 6, nodes);
    o.zeros(4);
    std::vector<u32> words((frames * nodes + 31) / 32 + 1, 0);
    for (u32 g = 0; g < frames; g++)
        for (u32 n = 0; n < nodes; n++)
            if (visible[g][n]) words[(g * nodes + n) / 32] |= 1u << ((g * nodes + n) % 32);
    for (u32 w : words) o.u32_(w);
    return r;
}

// Raw value arrays inside a resource; returns the offset from `res`.
inline u32 put_u16s(Out &o, u32 res, const std::vector<u32> &v) {
    o.align(4);
    const u32 off = o.pos - res;
    for (u32 x : v) o.u16_(x);
    return off;
}
inline u32 put_u8s(Out &o, u32 res, const std::vector<u32> &v) {
    o.align(4);
    const u32 off = o.pos - res;
    for (u32 x : v) o.u8_(x);
    return off;
}
inline u32 put_u32s(Out &o, u32 res, const std::vector<u32> &v) {
    o.align(4);
    const u32 off = o.pos - res;
    for (u32 x : v) o.u32_(x);
    return off;
}

// Joint animation resource. Track items are words; an item with arr >= 0
// is the offset (from the resource) of value array `arr`. Arrays are laid
// out as the given words (pack 16-bit values two to a word).
struct JItem {
    u32 v;
    int arr = -1;
};
inline JItem ref(int arr) { return JItem{0, arr}; }
inline u32 put_joint_anim(Out &o, u32 kind, u32 frames, u32 flags, const std::vector<std::array<i16, 3>> &pivots,
                          const std::vector<std::array<i16, 5>> &packed,
                          const std::vector<std::vector<u32>> &arrays,
                          const std::vector<std::vector<JItem>> &tracks) {
    const u32 r = anim_head(o, 0x4A, kind, frames);
    mem_write16(r + 6, (u32)tracks.size());
    o.u32_(flags);
    o.u32_(0);
    o.u32_(0);
    o.zeros(2 * (u32)tracks.size());
    o.align(4);
    mem_write32(r + 12, o.pos - r);
    for (auto &p : pivots) for (i16 v : p) o.u16_((u16)v);
    o.align(4);
    mem_write32(r + 16, o.pos - r);
    for (auto &p : packed) for (i16 v : p) o.u16_((u16)v);
    std::vector<u32> offs;
    for (auto &a : arrays) offs.push_back(put_u32s(o, r, a));
    for (u32 i = 0; i < tracks.size(); i++) {
        o.align(4);
        mem_write16(r + 20 + 2 * i, o.pos - r);
        for (const JItem &it : tracks[i]) o.u32_(it.arr >= 0 ? offs[it.arr] : it.v);
    }
    return r;
}
// Track info word: limit, 16-bit values, step 1, 2 or 4.
inline u32 tinfo(u32 limit, bool half, u32 step) {
    return limit << 16 | (half ? 1u << 29 : 0) | (step == 2 ? 1u << 30 : step == 4 ? 2u << 30 : 0);
}

}  // namespace g3d_data
