// A small synthetic model for the render engine's tests and benchmark: three
// nodes (a root, a scaled child with a pivot rotation, a grandchild with a
// full rotation), two materials (plain, and textured with a transform when
// asked), two shapes, and a command stream that walks them; plus the
// expected geometry words built from the model's own numbers.
#pragma once
#include <cstdio>
#include <string>
#include <vector>
#include "g3d_render_data.h"

namespace g3d_scene {
using namespace g3d_data;

constexpr u32 AREA = 0x02100000;
constexpr u32 ROBJ = 0x020F0000;

inline const std::vector<u32> DL0 = {0x40, 0x1, 0x41};  // BEGIN_VTXS 1, END_VTXS
inline const std::vector<u32> DL1 = {0x00002321, 0x00100010, 0x00200020, 0x00000000};

inline std::vector<u32> node1_data() {
    // translation (1, 2, 3), pivot rotation: a = 0.5, b = 0.25; scale 2,
    // inverse scale 0.5
    return {4096, 8192, 12288, (u32)(2048 | (1024 << 16)), 8192, 8192, 8192, 2048, 2048, 2048};
}
inline std::vector<u32> node2_data() {
    // translation (-1, 0, 5); full rotation rows (1, 0, -1), (0, 1, 0),
    // (0, 0, -1): the first element sits at +2, the other eight follow
    return {(u32)-4096, 0, 20480, 0xF0000000, 0x10000000, 0, 0xF0000000};
}

inline ModelDef model(bool textured = false) {
    ModelDef m;
    m.name = "scene";
    m.nodes.resize(3);
    m.nodes[0].name = "root";
    m.nodes[0].flags = 0x7;
    m.nodes[1].name = "arm";
    m.nodes[1].flags = 0x8 | (4 << 4);
    m.nodes[1].data = node1_data();
    m.nodes[2].name = "hand";
    m.nodes[2].flags = 0x4;
    m.nodes[2].rot0 = 4096;
    m.nodes[2].data = node2_data();
    m.materials.resize(2);
    m.materials[0].name = "plain";
    m.materials[0].dif_amb = 0x12345678;
    m.materials[0].spe_emi = 0x0BCD0123;
    m.materials[0].poly_attr = 0x3F1F00CF;
    m.materials[1].name = "skin";
    m.materials[1].dif_amb = 0x7C1F03E0;
    m.materials[1].spe_emi = 0x00007FFF;
    m.materials[1].poly_attr = 0x010A0080;
    m.materials[1].poly_mask = 0x3F1F0000;
    m.materials[1].flags = (1 << 6) | (2 << 9);  // diffuse and emission from the material
    m.materials[1].tex_image = 0x1C8A0000;
    m.materials[1].pltt = 0x0040;
    m.materials[1].width = 16;
    m.materials[1].height = 32;
    if (textured) {
        // scale (2, 1), rotation (sin 0.5, cos 0.866), translation (0.25, 0)
        m.materials[1].flags |= 0x1;
        m.materials[1].transform = {8192, 4096, (u32)(2048 | (3547 << 16)), 1024, 0};
    }
    m.shapes.resize(2);
    m.shapes[0].name = "body";
    m.shapes[0].display_list = DL0;
    m.shapes[1].name = "finger";
    m.shapes[1].display_list = DL1;
    m.pos_scale = 2 * 4096;
    m.inv_pos_scale = 2048;
    m.stream.nodedesc(0, 0, 0, 0)
        .node(0, 1)
        .mat(0)
        .shp(0)
        .nodedesc(1, 0, 0, 1, 0)
        .mat(1)
        .shp(1)
        .nodedesc(2, 1, 0, 2, 1)
        .posscale(false)
        .shp(1)
        .posscale(true)
        .end();
    return m;
}

// Expected geometry output, built from the numbers above.
struct Expect {
    std::vector<std::string> lines;
    Expect &w(u32 v) {
        char b[40];
        snprintf(b, sizeof b, "w32 04000400=%08x", v);
        lines.push_back(b);
        return *this;
    }
    Expect &ws(std::initializer_list<u32> v) { for (u32 x : v) w(x); return *this; }
    Expect &words(const std::vector<u32> &v) { for (u32 x : v) w(x); return *this; }
    Expect &note(const char *s) { lines.push_back(s); return *this; }
    Expect &reg(u32 a, u32 v) {
        char b[40];
        snprintf(b, sizeof b, "w32 %08x=%08x", a, v);
        lines.push_back(b);
        return *this;
    }
    Expect &store(u32 s) { return ws({0x13, s}); }
    Expect &restore(u32 s) { return ws({0x14, s}); }
    Expect &material(u32 difamb, u32 speemi, u32 poly, u32 tex, u32 pltt) {
        return ws({0x00293130, difamb, speemi, poly, 0x2B2A, tex, pltt});
    }
    Expect &node1() {
        // pivot 4: 4096 in the centre; a, b, b, a at 0, 2, 6, 8
        ws({0x19, 2048, 0, 1024, 0, 4096, 0, 1024, 0, 2048, 4096, 8192, 12288});
        return ws({0x1B, 8192, 8192, 8192});
    }
    Expect &node2() {
        return ws({0x19, 4096, 0, (u32)-4096, 0, 4096, 0, 0, 0, (u32)-4096, (u32)-4096, 0, 20480});
    }
    Expect &scale(u32 s) { return ws({0x1B, s, s, s}); }
};

// Material words as the engine derives them with the initial globals
// (diffuse/ambient 0x4210C210, specular/emission 0x4210C210, polygon
// attributes 0x001F008F).
inline u32 mat0_dif() { return 0x12345678; }
inline u32 mat0_spe() { return 0x0BCD0123; }
inline u32 mat0_poly() { return 0x3F1F00CF; }
inline u32 mat1_dif() { return (0x4210C210 & ~0x00007FFFu) | (0x7C1F03E0 & 0x00007FFF); }
inline u32 mat1_spe() { return (0x4210C210 & ~0x7FFF0000u) | (0x00007FFF & 0x7FFF0000); }
inline u32 mat1_poly() { return (0x001F008F & ~0x3F1F0000u) | (0x010A0080 & 0x3F1F0000); }

// The whole static draw.
inline Expect static_draw() {
    Expect e;
    e.store(0);
    e.material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0);
    e.restore(0).node1().store(1);
    e.material(mat1_dif(), mat1_spe(), mat1_poly(), 0x1C8A0000, 0x40).words(DL1);
    e.restore(1).node2().store(2);
    e.scale(8192).words(DL1).scale(2048);
    return e;
}

// Keeps only the geometry port and matrix register writes and '@' notes.
inline std::vector<std::string> geometry(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const auto &l : log) {
        if (l[0] == '@') { out.push_back(l); continue; }
        unsigned bits, a, v;
        if (sscanf(l.c_str(), "w%u %x=%x", &bits, &a, &v) == 3 && a >= 0x04000400 && a < 0x04000600) out.push_back(l);
    }
    return out;
}

// Fresh machine state for a draw: tables, globals, stand-ins, CPU sends.
inline void prepare(CpuContext *ctx) {
    (void)ctx;
    function_table_use(&guest_function_table);
    render_tables();
    math_standins();
    mem_write32(0x027E0000, 0xFFFFFFFF);
}

}  // namespace g3d_scene
