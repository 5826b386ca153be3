// Drawing one emitter: parents and children in the order its effect asks,
// each list's texture loaded into the 3D engine once (and per particle when
// the texture animates), the textured unit quad every draw routine ends
// with, and the rotations the polygon draw types build their frame from.
#include "guest.h"
#include "particle.h"

using namespace particle;

namespace {

// The 3D engine's command ports.
constexpr u32 MTX_MODE = 0x04000440, MTX_IDENTITY = 0x04000454, MTX_SCALE = 0x0400046C;
constexpr u32 TEXCOORD = 0x04000488, VTX_10 = 0x04000490, TEXIMAGE_PARAM = 0x040004A8, PLTT_BASE = 0x040004AC;
constexpr u32 BEGIN_VTXS = 0x04000500, END_VTXS = 0x04000504;

constexpr u32 FLAG_TEXTURE_ANIM = 1u << 11, FLAG_CHILDREN_FIRST = 1u << 21, FLAG_NO_PARENTS = 1u << 22;

// A 20.12 coordinate in the 10-bit vertex command's 4.6 form.
u32 vtx10(u32 c) { return ((c & 0xFFFF) >> 6) & 0x3FF; }

// One quad of corners centre +-1.0 in the plane of `second_axis` (1: XY,
// 2: XZ), texture (0, 0) at the first corner to (S, T) at the third.
void send_quad(u32 s_extent, u32 t_extent, u32 x, u32 second, u32 second_axis) {
    const u32 s = ((u32)((i32)s_extent >> 8)) & 0xFFFF;
    const u32 t = (u32)((i32)t_extent >> 8) << 16;
    const u32 texcoords[4] = {0, s, t | s, t};
    const i32 dx[4] = {-4096, 4096, 4096, -4096}, dy[4] = {4096, 4096, -4096, -4096};
    mem_write32(BEGIN_VTXS, 1);
    for (u32 v = 0; v < 4; v++) {
        mem_write32(TEXCOORD, texcoords[v]);
        const u32 px = vtx10(x + (u32)dx[v]), p2 = vtx10(second + (u32)dy[v]);
        mem_write32(VTX_10, px | p2 << (10 * second_axis));
    }
    mem_write32(END_VTXS, 0);
}

void store_matrix(u32 out, const i32 (&w)[12]) {
    for (u32 i = 0; i < 12; i++) mem_write32(out + 4 * i, (u32)w[i]);
}

}  // namespace

// particle_draw_emitter(manager): the manager's current emitter.
GUEST_FN(main, 0x0201043C, ARM, particle_draw_emitter) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 em = mem_read32(R(4) + MGR_CURRENT);
    const u32 flags = mem_read32(mem_read32(mem_read32(em + EM_RESOURCE) + RES_HEADER) + HDR_FLAGS);
    if (flags & FLAG_CHILDREN_FIRST) {
        R(0) = R(4);
        CALL(particle_draw_children);
        if (!(flags & FLAG_NO_PARENTS)) {
            R(0) = R(4);
            CALL(particle_draw_parents);
        }
    } else {
        if (!(flags & FLAG_NO_PARENTS)) {
            R(0) = R(4);
            CALL(particle_draw_parents);
        }
        R(0) = R(4);
        CALL(particle_draw_children);
    }
    POP_RETURN();
}

// particle_draw_parents(manager): the emitter's texture once, then each
// parent through its draw type's routine, rebinding per particle only when
// the texture animates.
GUEST_FN(main, 0x0201027C, ARM, particle_draw_parents) {
    PUSH(4-8, LR);
    const u32 mgr = R(0);
    const u32 em = mem_read32(mgr + MGR_CURRENT);
    const u32 header = mem_read32(mem_read32(em + EM_RESOURCE) + RES_HEADER);
    const u32 flags = mem_read32(header + HDR_FLAGS);
    const u32 textures = mem_read32(mgr + MGR_TEXTURES);
    R(0) = textures + mem_read8(header + HDR_INTERVAL + 3) * TEX_SIZE;
    CALL(particle_texture_bind);
    static constexpr u32 routines[4] = {FN_PTR(particle_draw_billboard), FN_PTR(particle_draw_dir_billboard),
                                        FN_PTR(particle_draw_polygon), FN_PTR(particle_draw_dir_polygon)};
    const u32 draw = routines[(flags >> 4) & 3];
    const u32 bind = (flags & FLAG_TEXTURE_ANIM) ? FN_PTR(particle_texture_bind) : FN_PTR(particle_texture_bind_none);
    for (u32 p = mem_read32(em + EM_PARENTS + LIST_FIRST); p != 0; p = mem_read32(p + NODE_NEXT)) {
        LOOP_BACK();
        R(0) = textures + mem_read8(p + P_TEXTURE) * TEX_SIZE;
        CALL_REG(bind);
        R(0) = mgr;
        R(1) = p;
        CALL_REG(draw);
    }
    POP_RETURN();
}

// particle_draw_children(manager): the child texture once, then each child.
GUEST_FN(main, 0x0201036C, ARM, particle_draw_children) {
    PUSH(4-6, LR);
    const u32 mgr = R(0);
    const u32 em = mem_read32(mgr + MGR_CURRENT);
    const u32 resource = mem_read32(em + EM_RESOURCE);
    const u32 flags = mem_read32(mem_read32(resource + RES_HEADER) + HDR_FLAGS);
    if (!(flags & FLAG_CHILDREN)) POP_RETURN();
    const u32 child = mem_read32(resource + RES_CHILD);
    R(0) = mem_read32(mgr + MGR_TEXTURES) + mem_read8(child + 15) * TEX_SIZE;
    CALL(particle_texture_bind);
    static constexpr u32 routines[4] = {FN_PTR(particle_draw_billboard_child),
                                        FN_PTR(particle_draw_dir_billboard_child),
                                        FN_PTR(particle_draw_polygon_child), FN_PTR(particle_draw_dir_polygon_child)};
    const u32 draw = routines[(mem_read16(child) >> 7) & 3];
    for (u32 p = mem_read32(em + EM_CHILDREN + LIST_FIRST); p != 0; p = mem_read32(p + NODE_NEXT)) {
        LOOP_BACK();
        R(0) = mgr;
        R(1) = p;
        CALL_REG(draw);
    }
    POP_RETURN();
}

// particle_texture_bind(texture entry): image, palette, and a texture
// matrix that makes texture coordinates of 1.0 span the whole image.
GUEST_FN(main, 0x0200F658, ARM, particle_texture_bind) {
    const u32 entry = R(0);
    const u32 params = mem_read32(entry + TEX_PARAMS);
    const u32 image = mem_read32(entry + TEX_IMAGE), palette = mem_read32(entry + TEX_PALETTE);
    const u32 format = params & 15;
    mem_write32(TEXIMAGE_PARAM, image >> 3 | ((params >> 12) & 15) << 16 | ((params >> 4) & 15) << 20 |
                                    ((params >> 8) & 15) << 23 | format << 26 | ((params >> 16) & 1) << 29 | 1u << 30);
    mem_write32(PLTT_BASE, format == 2 ? palette >> 3 : palette >> 4);
    mem_write32(MTX_MODE, 3);
    mem_write32(MTX_IDENTITY, 0);
    mem_write32(MTX_SCALE, (u32)mem_read16(entry + TEX_WIDTH) << 12);
    mem_write32(MTX_SCALE, (u32)mem_read16(entry + TEX_HEIGHT) << 12);
    mem_write32(MTX_SCALE, 0);
    mem_write32(MTX_MODE, 1);
    RETURN();
}

// The per-particle binding of emitters whose texture does not animate.
GUEST_FN(main, 0x0200F730, ARM, particle_texture_bind_none) { RETURN(); }

// particle_quad_xy(S extent, T extent, x, y).
GUEST_FN(main, 0x0201298C, ARM, particle_quad_xy) {
    send_quad(R(0), R(1), R(2), R(3), 1);
    RETURN();
}

// particle_quad_xz(S extent, T extent, x, z): the same quad lying flat.
GUEST_FN(main, 0x02012A3C, ARM, particle_quad_xz) {
    send_quad(R(0), R(1), R(2), R(3), 2);
    RETURN();
}

// particle_mtx_rot_y43(sine, cosine, out).
GUEST_FN(main, 0x02012AEC, ARM, particle_mtx_rot_y43) {
    const i32 s = (i32)R(0), c = (i32)R(1);
    store_matrix(R(2), {c, 0, (i32)(0u - (u32)s), 0, 4096, 0, s, 0, c, 0, 0, 0});
    RETURN();
}

// particle_mtx_rot_diagonal43(sine, cosine, out): about (1, 1, 1) / sqrt 3.
GUEST_FN(main, 0x02012B2C, ARM, particle_mtx_rot_diagonal43) {
    const i32 s = (i32)R(0), c = (i32)R(1);
    const u32 k = (u32)rmul((i32)(4096u - (u32)c), 1365), q = (u32)rmul(s, 2365);
    const i32 d = (i32)((u32)c + k), m = (i32)(k - q), p = (i32)(k + q);
    store_matrix(R(2), {d, m, p, p, d, m, m, p, d, 0, 0, 0});
    RETURN();
}

// particle_mtx_rot_diagonal_select43(sine, cosine, out): the out matrix's
// first word picks one of five diagonal axes before it is overwritten.
GUEST_FN(main, 0x02012BC4, ARM, particle_mtx_rot_diagonal_select43) {
    PUSH(4, LR);
    const u32 s = R(0), c = R(1), out = R(2);
    const u32 w = mem_read32(out);
    constexpr i32 D = 2365;
    i32 axis[3] = {-D, D, -D};
    if (w & 1) axis[0] = D, axis[2] = D;
    else if (w & 0x10) axis[2] = D;
    else if (w & 0x100) axis[0] = D, axis[1] = -D, axis[2] = D;
    else if (w & 0x1000) axis[0] = D;
    const u32 a = SP_ALLOC(16);
    for (u32 i = 0; i < 3; i++) mem_write32(a + 4 * i, (u32)axis[i]);
    R(0) = out;
    R(1) = a;
    R(2) = s;
    R(3) = c;
    CALL(mtx_rot_axis43);
    SP_FREE(16);
    POP_RETURN();
}
