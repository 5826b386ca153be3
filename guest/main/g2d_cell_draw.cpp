// Drawing one cell's OAM entries on a surface pass: as finished sprite
// entries handed to the surface's OAM output (engine A or B), or as one
// textured quad per entry through the geometry engine's registers.
#include <utility>
#include "guest.h"

namespace {

enum : u32 {
    OPEN_CORE = 0x027E05F0,
    K_AFFINE_MODE = 4,
    K_IMAGE = 8,
    K_NAME_OFFSET = 16,
    K_TEX_OFFSET = 20,
    K_PLTT_OFFSET = 24,
    K_OAM_OUT = 28,
    K_AFF_OUT = 32,
    K_MIRROR = 36,
    K_SLOT = 40,
    K_MTX = 44,
    K_ALLOWED = 48,
    K_ATTRS = 56,
    K_MTX43 = 64,
    S_X = 0,
    S_Y = 4,
    S_KIND = 20,
    S_ENTRY = 32,
    S_ENTRY_DONE = 36,

    OBJ_WIDTH = 0x02055F20,
    OBJ_HEIGHT = 0x02055F38,
    OBJ_TEX_S = 0x02055F70,
    OBJ_TEX_T = 0x02055FA0,
    TEX_ROW_CHARS = 0x02055FD0,
    TEX_FORMAT_BY_DEPTH = 0x02055FF0,
    DEFAULT_MTX = 0x02056000,

    TEXCOORD_HOOK = 0x02061D20,
    DEPTH_STEPPING = 0x02061D24,
    DEPTH_ACC = 0x02061D28,
    DEPTH_STEP = 0x020573F4,

    GX_PORT = 0x04000400,
    GX_MTX_SCALE = 0x0400046C,
    GX_MTX_TRANS = 0x04000470,
    GX_TEXCOORD = 0x04000488,
    GX_VTX_10 = 0x04000490,
    GX_TEXIMAGE_PARAM = 0x040004A8,
    GX_TEXPLTT_BASE = 0x040004AC,
    GX_BEGIN_VTXS = 0x04000500,
    GX_END_VTXS = 0x04000504,
    MTX_LOAD_4X3 = 0x17,

    NOT_AFFINE = 0xFFFE,
};

// Dimensions of the entry whose attributes 0 and 1 are `w`.
u32 table_index(u32 w) { return ((w >> 14) & 3) * 4 + (w >> 30); }
i32 obj_width(u32 w) { return (i32)mem_read16(OBJ_WIDTH + 2 * table_index(w)); }
i32 obj_height(u32 w) { return (i32)mem_read16(OBJ_HEIGHT + 2 * table_index(w)); }
i32 sx9(u32 v) { return (i32)(v << 23) >> 23; }
i32 sx8(u32 v) { return (i32)(v << 24) >> 24; }

}  // namespace

// r0 = four s32 a, b, c, d; r1 = the attribute working copy; r2 = the
// translation {x, y}: the entry made affine and moved so that its centre
// lands where the matrix puts it.
GUEST_FN(main, 0x02026414, ARM, g2d_oam_transform) {
    const u32 m = R(0), p = R(1), t = R(2);
    const i32 a = (i32)mem_read32(m), b = (i32)mem_read32(m + 4), c = (i32)mem_read32(m + 8),
              d = (i32)mem_read32(m + 12);
    u32 w = mem_read32(p);
    const i32 width = obj_width(w), height = obj_height(w);
    i32 x = sx9(w >> 16) << 12, y = sx8(w) << 12;
    if ((w & 0x300) == 0x300) {
        x += width << 11;
        y += height << 11;
    }
    const i32 x1 = (i32)(((i64)x * a + (i64)y * c + 0x1000) >> 12);
    const i32 y1 = (i32)(((i64)x * b + (i64)y * d + 0x1000) >> 12);
    const u32 mode = mem_read32(mem_read32(OPEN_CORE) + K_AFFINE_MODE);
    if (mode != 0) w = (w & 0xC1FFFCFF) | (mode == 2 ? 0x300 : 0x100);
    const i32 hw = obj_width(w) >> 1, hh = obj_height(w) >> 1;
    i32 x2 = (i32)((u32)x1 + (u32)a * (u32)hw + (u32)c * (u32)hh - ((u32)hw << 12));
    i32 y2 = (i32)((u32)y1 + (u32)b * (u32)hw + (u32)d * (u32)hh - ((u32)hh << 12));
    if ((w & 0x300) == 0x300) {
        x2 -= hw << 12;
        y2 -= hh << 12;
    }
    x2 += (i32)mem_read32(t);
    y2 += (i32)mem_read32(t + 4);
    w = (w & 0xFE00FF00) | ((u32)(x2 >> 12) & 0x1FF) << 16 | ((u32)(y2 >> 12) & 0xFF);
    mem_write32(p, w);
    RETURN();
}

// r0 = surface, r1 = cell: each entry finished and handed to the OAM output.
GUEST_FN(main, 0x020266D4, ARM, g2d_draw_cell_oam) {
    PUSH(4-10, LR);
    R(4) = R(0);  // surface
    R(5) = R(1);  // cell
    R(6) = mem_read32(OPEN_CORE);
    u32 m = mem_read32(R(6) + K_MTX);
    if (m == 0) m = DEFAULT_MTX;
    R(7) = m;
    // The translation and the affine flag hold for the whole cell; both live
    // on the stack, where the transform reads the translation.
    const u32 tr = SP_ALLOC(32);  // +0 translation, +8 matrix copy, +24 spare
    mem_write32(tr + 0, mem_read32(m + 16) - mem_read32(R(4) + S_X));
    mem_write32(tr + 4, mem_read32(m + 20) - mem_read32(R(4) + S_Y));
    const bool affine = mem_read32(R(6) + K_MIRROR) == 0 && mem_read32(R(6) + K_SLOT) != 0;
    for (R(8) = 0; (R(8) & 0xFFFF) < mem_read16(R(5)); R(8)++) {
        LOOP_BACK();
        const u32 i = R(8) & 0xFFFF;
        const u32 k = R(6);
        mem_write32(k + K_ALLOWED, 1);
        const u32 src = mem_read32(R(5) + 4) + 6 * i;
        for (u32 h = 0; h < 6; h += 2) mem_write16(k + K_ATTRS + h, mem_read16(src + h));
        if (mem_read32(R(4) + S_ENTRY) != 0) {
            R(0) = k;
            R(1) = R(5);
            R(2) = i;
            CALL_REG(mem_read32(R(4) + S_ENTRY));
        }
        if (mem_read32(k + K_ALLOWED) == 0) continue;
        const u32 a2 = mem_read16(k + K_ATTRS + 4);
        mem_write16(k + K_ATTRS + 4, (a2 & 0xFC00) | ((a2 + mem_read32(k + K_NAME_OFFSET)) & 0x3FF));
        u32 index;
        if (!affine) {
            index = NOT_AFFINE;
            u32 w = mem_read32(k + K_ATTRS);
            if (mem_read32(k + K_MIRROR) != 0) {
                R(0) = k;
                CALL(g2d_core_mirror_x);
                R(9) = R(0);
                R(0) = k;
                CALL(g2d_core_mirror_y);
                R(10) = R(0);
                const u32 h = ((w >> 28) & 1) ^ R(9), v = ((w >> 29) & 1) ^ R(10);
                w = (w & ~(3u << 28)) | h << 28 | v << 29;
                if (R(9)) w = (w & ~(0x1FFu << 16)) | ((0u - (((w >> 16) & 0x1FF) + (u32)obj_width(w))) & 0x1FF) << 16;
                if (R(10)) w = (w & ~0xFFu) | ((0u - ((w & 0xFF) + (u32)obj_height(w))) & 0xFF);
            }
            const u32 x = (((w >> 16) & 0x1FF) + (u32)((i32)mem_read32(tr) >> 12)) & 0x1FF;
            const u32 y = ((w & 0xFF) + (u32)((i32)mem_read32(tr + 4) >> 12)) & 0xFF;
            w = (w & 0xFE00FF00) | x << 16 | y;
            mem_write32(k + K_ATTRS, w);
        } else {
            const u32 w = mem_read32(k + K_ATTRS);
            const u32 f = ((w >> 29) & 1) << 1 | ((w >> 28) & 1);
            const u32 slot = mem_read32(k + K_SLOT);
            const u32 cache = slot + 16 + 4 * f + 2 * (mem_read32(R(4) + S_KIND) - 1);
            index = mem_read16(cache);
            if (index == 0xFFFF) {
                const u32 copy = tr + 8;
                if (f == 0) {
                    R(0) = slot;
                } else {
                    for (u32 j = 0; j < 4; j++) {
                        u32 v = mem_read32(slot + 4 * j);
                        if (((f & 1) && j < 2) || ((f & 2) && j >= 2)) v = 0u - v;
                        mem_write32(copy + 4 * j, v);
                    }
                    R(0) = copy;
                }
                CALL_REG(mem_read32(k + K_AFF_OUT));
                index = R(0) & 0xFFFF;
                mem_write16(cache, index);
            }
            const u32 copy = tr + 8;
            for (u32 j = 0; j < 4; j++) mem_write32(copy + 4 * j, mem_read32(R(7) + 4 * j));
            R(0) = copy;
            R(1) = k + K_ATTRS;
            R(2) = tr;
            CALL(g2d_oam_transform);
        }
        R(0) = k + K_ATTRS;
        R(1) = index;
        R(2) = 0;
        CALL_REG(mem_read32(k + K_OAM_OUT));
        if (R(0) != 1) break;  // refused: the rest of the cell is dropped
        if (mem_read32(R(4) + S_ENTRY_DONE) != 0) {
            R(0) = k;
            R(1) = R(5);
            R(2) = i;
            CALL_REG(mem_read32(R(4) + S_ENTRY_DONE));
        }
    }
    SP_FREE(32);
    POP_RETURN();
}

// ---- Quads -----------------------------------------------------------------------

GUEST_FN(main, 0x02024F0C, THUMB, g2d_quad_depth_enable) {
    mem_write32(DEPTH_STEPPING, R(0));
    RETURN();
}

GUEST_FN(main, 0x02024F18, THUMB, g2d_quad_depth_reset) {
    mem_write32(DEPTH_ACC, 0);
    RETURN();
}

GUEST_FN(main, 0x02024F24, THUMB, g2d_quad_set_depth_step) {
    mem_write32(DEPTH_STEP, R(0));
    RETURN();
}

GUEST_FN(main, 0x02024F30, THUMB, g2d_quad_get_depth_step) {
    R(0) = mem_read32(DEPTH_STEP);
    RETURN();
}

// r0 attributes, r1 image attribute block, r2 texture offset, r3 palette
// offset, stack +0 the quad texture record: the texture and palette
// registers written and the record filled.
GUEST_FN(main, 0x02024D64, THUMB, g2d_oam_tex_params) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 rec = STACK_ARG(4);
    const u32 w = mem_read32(R(4));
    const u32 a2 = mem_read16(R(4) + 4);
    const u32 b = R(5);
    u32 name = a2 & 0x3FF;
    const u32 width = (u32)obj_width(w), height = (u32)obj_height(w);
    mem_write32(rec + 16, width);
    mem_write32(rec + 20, height);
    const u32 format = mem_read32(b + 8);
    const u32 common = lsl_reg(format, 26) | 0x40000000 | lsl_reg(mem_read32(b + 16), 29);
    i32 s0, t0;
    if (mem_read32(b + 20) != 0) {
        const u32 shift = ((mem_read32(b + 20) >> 20) & 7) + 5;
        const u32 i = table_index(w);
        mem_write32(GX_TEXIMAGE_PARAM, ((R(6) + lsl_reg(name, shift)) >> 3) | common |
                                           lsl_reg(mem_read32(OBJ_TEX_S + 4 * i), 20) |
                                           lsl_reg(mem_read32(OBJ_TEX_T + 4 * i), 23));
        s0 = t0 = 0;
    } else {
        const u32 scode = mem_read32(b + 0);
        mem_write32(GX_TEXIMAGE_PARAM,
                    (R(6) >> 3) | common | lsl_reg(scode, 20) | lsl_reg(mem_read32(b + 4), 23));
        if (format == 4) name >>= 1;
        const u32 n = mem_read32(TEX_ROW_CHARS + 4 * scode);
        s0 = (i32)(((n - 1) & name) << 15);
        t0 = (i32)(lsr_reg(name, scode & 0xFF) << 15);
    }
    i32 s1 = s0 + (i32)(width << 12), t1 = t0 + (i32)(height << 12);
    if (w & (1u << 28)) std::swap(s0, s1);
    if (w & (1u << 29)) std::swap(t0, t1);
    mem_write32(rec + 0, (u32)s0);
    mem_write32(rec + 4, (u32)t0);
    mem_write32(rec + 8, (u32)s1);
    mem_write32(rec + 12, (u32)t1);
    const u32 hook = mem_read32(TEXCOORD_HOOK);
    if (hook != 0) {
        SP_ALLOC(8);
        mem_write32(SP + 0, (w >> 28) & 1);
        mem_write32(SP + 4, (w >> 29) & 1);
        R(0) = rec + 0;
        R(1) = rec + 4;
        R(2) = rec + 8;
        R(3) = rec + 12;
        CALL_REG(hook);
        SP_FREE(8);
    }
    const u32 fmt = mem_read32(TEX_FORMAT_BY_DEPTH + 4 * ((w >> 13) & 1));
    const u32 pal = a2 >> 12;
    const u32 off = mem_read32(b + 12) != 0 ? pal * 512 : fmt == 4 ? 0 : pal * 32;
    mem_write32(GX_TEXPLTT_BASE, (R(7) + off) >> (fmt == 2 ? 3 : 4));
    POP_RETURN();
}

// r0 x, r1 y, r2 z (pixels), r3 attributes; stack +0 image attribute block,
// +4 texture offset, +8 palette offset.
GUEST_FN(main, 0x02024F3C, THUMB, g2d_draw_oam_quad) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 frame = SP_ALLOC(32);  // +0 the record argument, +4 the record
    const u32 rec = frame + 4;
    mem_write32(frame, rec);
    R(0) = R(7);
    R(1) = STACK_ARG(4);
    R(2) = STACK_ARG(5);
    R(3) = STACK_ARG(6);
    CALL(g2d_oam_tex_params);
    const u32 w = mem_read32(R(7));
    u32 z = R(6) << 12;
    const bool stepping = mem_read32(DEPTH_STEPPING) != 0;
    if (stepping) z += mem_read32(DEPTH_ACC);
    i32 x = (i32)R(4), y = (i32)R(5);
    if ((w & 0x300) == 0x300) {
        x += obj_width(w) >> 1;
        y += obj_height(w) >> 1;
    }
    mem_write32(GX_MTX_TRANS, (u32)x << 12);
    mem_write32(GX_MTX_TRANS, (u32)y << 12);
    mem_write32(GX_MTX_TRANS, z);
    mem_write32(GX_MTX_SCALE, mem_read32(rec + 16) << 12);
    mem_write32(GX_MTX_SCALE, mem_read32(rec + 20) << 12);
    mem_write32(GX_MTX_SCALE, 4096);
    const i32 s0 = (i32)mem_read32(rec), t0 = (i32)mem_read32(rec + 4), s1 = (i32)mem_read32(rec + 8),
              t1 = (i32)mem_read32(rec + 12);
    auto texcoord = [](i32 s, i32 t) { return ((u32)(s >> 8) & 0xFFFF) | (u32)(t >> 8) << 16; };
    mem_write32(GX_BEGIN_VTXS, 1);
    const struct { i32 s, t; u32 v; } verts[4] = {{s0, t1, 0x10000}, {s1, t1, 0x10040}, {s1, t0, 0x40}, {s0, t0, 0}};
    for (const auto &v : verts) {
        mem_write32(GX_TEXCOORD, texcoord(v.s, v.t));
        mem_write32(GX_VTX_10, v.v);
    }
    mem_write32(GX_END_VTXS, 0);
    if (stepping) mem_write32(DEPTH_ACC, mem_read32(DEPTH_ACC) + mem_read32(DEPTH_STEP));
    SP_FREE(32);
    POP_RETURN();
}

// r0 = the core's attribute working copy: one quad in the item's matrix.
GUEST_FN(main, 0x02026B00, ARM, g2d_draw_entry_quad) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = mem_read32(OPEN_CORE);
    mem_write32(GX_PORT, MTX_LOAD_4X3);
    for (u32 i = 0; i < 12; i++) mem_write32(GX_PORT, mem_read32(R(5) + K_MTX43 + 4 * i));
    u32 w = mem_read32(R(4));
    i32 x = sx9(w >> 16), y = sx8(w);
    if (mem_read32(R(5) + K_MIRROR) != 0) {
        R(0) = R(5);
        CALL(g2d_core_mirror_x);
        R(6) = R(0);
        R(0) = R(5);
        CALL(g2d_core_mirror_y);
        R(7) = R(0);
        if (R(6)) x = -obj_width(w) - x;
        if (R(7)) y = -obj_height(w) - y;
        w ^= R(6) << 28 | R(7) << 29;
        mem_write32(R(4), w);
    }
    SP_ALLOC(16);
    mem_write32(SP + 0, mem_read32(R(5) + K_IMAGE) + 12);
    mem_write32(SP + 4, mem_read32(R(5) + K_TEX_OFFSET));
    mem_write32(SP + 8, mem_read32(R(5) + K_PLTT_OFFSET));
    R(0) = (u32)x;
    R(1) = (u32)y;
    R(2) = 0xFFFFFFFF;
    R(3) = R(4);
    CALL(g2d_draw_oam_quad);
    SP_FREE(16);
    POP_RETURN();
}

// r0 = surface, r1 = cell: one quad per entry.
GUEST_FN(main, 0x02026D44, ARM, g2d_draw_cell_quads) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(OPEN_CORE);
    for (R(7) = 0; (R(7) & 0xFFFF) < mem_read16(R(5)); R(7)++) {
        LOOP_BACK();
        const u32 i = R(7) & 0xFFFF;
        mem_write32(R(6) + K_ALLOWED, 1);
        const u32 src = mem_read32(R(5) + 4) + 6 * i;
        for (u32 h = 0; h < 6; h += 2) mem_write16(R(6) + K_ATTRS + h, mem_read16(src + h));
        if (mem_read32(R(4) + S_ENTRY) != 0) {
            R(0) = R(6);
            R(1) = R(5);
            R(2) = i;
            CALL_REG(mem_read32(R(4) + S_ENTRY));
        }
        if (mem_read32(R(6) + K_ALLOWED) != 0) {
            R(0) = R(6) + K_ATTRS;
            CALL(g2d_draw_entry_quad);
        }
        if (mem_read32(R(4) + S_ENTRY_DONE) != 0) {
            R(0) = R(6);
            R(1) = R(5);
            R(2) = i;
            CALL_REG(mem_read32(R(4) + S_ENTRY_DONE));
        }
    }
    POP_RETURN();
}
