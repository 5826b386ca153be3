// OAM cell drawing: cells of 2D cell banks, single OBJ attribute sets and
// animation-pool slots registered with the sprite renderer's OAM managers,
// adjusted from a draw-parameter record (culling, blending, mosaic,
// priority, palette), or drawn rotated and scaled through the 2D library's
// renderer.
#include "guest.h"

namespace {

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    OBJ_MAP_BITS = 0x300010,
    ANIM_POOL_WORD = 0x027E0C50,
    SIN_COS = 0x02050F10,
    ENGINE_SET_BYTES = 8916,
    SET_SURFACE = 8844,
    RND_INSTANCE = 18740,
    RND_PALETTE_PROXY = 18928,
    RND_ORDER_KEY = 18948,
    RND_IDENTITY_TABLE = 18950,
    RND_OVERRIDE_TABLE = 18982,
    // CellTransform
    T_MATRIX = 0,
    T_ORDER_MODE = 4,
    T_PRIORITY = 8,
    T_PALETTE = 9,
    T_CULL = 10,
    T_DOUBLE = 11,
    T_OR_BITS = 12,
    T_BLEND = 16,
    T_AFFINE = 20,
    T_BOTH = 21,
    T_ANGLE = 22,
    T_SCALE_X = 24,
    T_SCALE_Y = 28,
    NO_MATRIX = 0xFFFE,
    MAX_OBJS = 128,
};

// Signed 9-bit x and 8-bit y of an attribute word, in 20.12.
i32 attr_x(u32 w) { return ((i32)(w << 7) >> 23) * 4096; }
i32 attr_y(u32 w) { return ((i32)(w << 24) >> 24) * 4096; }

template <typename Site>
u32 matrix_index(CpuContext *ctx, Site site_, u32 set, u32 m, u32 ret) {
    R(0) = set;
    R(1) = m;
    CALL(affine_cache_add, ret);
    return (i32)R(0) < 0 ? NO_MATRIX : R(0) & 0xFFFF;
}

template <typename Site>
u32 order_key(CpuContext *ctx, Site site_, u32 y, u32 mode, u32 ret) {
    R(1) = y;
    R(2) = mode;
    CALL(oam_order_key, ret);
    return R(0);
}

// Registers one set: affine with a matrix index, plain otherwise.
template <typename Site>
u32 add_set(CpuContext *ctx, Site site_, u32 set, u32 a, u32 key, u32 mi, bool affine, u32 ret_a, u32 ret_p) {
    R(0) = set;
    R(1) = a;
    R(2) = key;
    if (affine) {
        R(3) = mi;
        CALL(oam_order_add_affine, ret_a);
    } else {
        CALL(oam_order_add, ret_p);
    }
    return R(0);
}

}  // namespace

GUEST_FN(main, 0x0203105C, ARM, oam_bitmap_grid_draw) {
    PUSH(4-6, LR);
    R(4) = R(0);
    SP_ALLOC(40);
    for (R(5) = 0; R(5) < 192; R(5) += 64) {
        LOOP_BACK();
        for (R(6) = 0; R(6) < 256; R(6) += 64) {
            LOOP_BACK();
            const u32 args[10] = {3, 0, 0, 0xC0000000, 0, 256 * (R(5) / 64) + 8 * (R(6) / 64), 15, 0, 2, 1};
            for (u32 k = 0; k < 10; k++) mem_write32(SP + 4 * k, args[k]);
            R(0) = R(4);
            R(1) = R(6);
            R(2) = R(5);
            R(3) = 0;
            CALL(oam_attr_draw_values);
        }
    }
    SP_FREE(40);
    POP_RETURN();
}

GUEST_FN(main, 0x02031218, ARM, oam_attr_draw_values) {
    PUSH(4-6, LR);
    const u32 r = R(0), x = R(1), y = R(2), prio = R(3);
    const u32 mode = STACK_ARG(4), mosaic = STACK_ARG(5), a0bits = STACK_ARG(6), a1high = STACK_ARG(7);
    const u32 colour = STACK_ARG(8), name = STACK_ARG(9), pal = STACK_ARG(10), m = STACK_ARG(11);
    const u32 order_mode = STACK_ARG(12), engine = STACK_ARG(13) & 0xFF;
    const u32 set = r + ENGINE_SET_BYTES * engine;
    u32 word;
    if (mode == 3) word = (y & 0xFF) | mosaic << 12 | 0xC00 | a0bits | a1high | (x & 0x1FF) << 16;
    else word = (y & 0xFF) | mode << 10 | mosaic << 12 | colour << 13 | a0bits | a1high | (x & 0x1FF) << 16;
    R(4) = SP_ALLOC(8);
    mem_write32(R(4), word);
    mem_write16(R(4) + 4, (name | prio << 10 | pal << 12) & 0xFFFF);
    mem_write16(R(4) + 6, 0);
    R(5) = order_key(ctx, site_, y, order_mode, NEXT_SITE());
    u32 mi = NO_MATRIX;
    if (word & 0x100) mi = m != 0 ? matrix_index(ctx, site_, set, m, NEXT_SITE()) : NO_MATRIX;
    R(0) = add_set(ctx, site_, set, R(4), R(5), mi, mi != NO_MATRIX, NEXT_SITE(), NEXT_SITE()) != 0;
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x020313C4, ARM, anim_slot_draw_at) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    if (mem_read8(R(8) + T_AFFINE) == 1) {
        SP_ALLOC(8);
        mem_write32(SP, R(8));
        R(0) = R(4); R(1) = R(5); R(2) = R(6); R(3) = R(7);
        CALL(anim_slot_draw_affine);
        SP_FREE(8);
        POP_RETURN();
    }
    if ((R(7) & 0xFFFF) == 0xFFFF) {
        R(0) = 0;
        POP_RETURN();
    }
    // sp+0..7: stack arguments; +8: the transform copy; +40: the slot's cell;
    // +56: the position.
    const u32 frame = SP_ALLOC(64);
    const u32 local = frame + 8, result = frame + 40, pos = frame + 56;
    R(0) = R(8);
    R(1) = local;
    R(2) = 32;
    CALL(cpu_copy_fast);
    for (u32 k = 0; k < 16; k += 4) mem_write32(result + k, 0);
    R(0) = mem_read32(ANIM_POOL_WORD);
    R(1) = R(7) & 0xFFFF;
    R(2) = result;
    R(3) = local;
    CALL(anim_slot_resolve);
    const u32 char_base = R(0);
    if (mem_read8(result + 13) != 0) {
        mem_write32(pos + 0, (mem_read32(result + 4) + R(5)) * 4096);
        mem_write32(pos + 4, (mem_read32(result + 8) + R(6)) * 4096);
        mem_write32(SP + 0, char_base);
        mem_write32(SP + 4, local);
        R(0) = R(4);
        R(1) = mem_read32(result + 0);
        R(2) = pos;
        R(3) = mem_read8(result + 12);
        CALL(oam_cell_draw);
    }
    SP_FREE(64);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x020314B8, ARM, oam_cell_draw) {
    PUSH(4-11, LR);
    R(4) = R(0);  // renderer
    R(5) = R(1);  // cell
    R(6) = R(2);  // position
    R(7) = R(3);  // engine
    R(8) = STACK_ARG(4);  // character base
    R(9) = STACK_ARG(5);  // transform
    const u32 set = R(4) + ENGINE_SET_BYTES * R(7);
    // sp+0..15: stack arguments; +16: the expanded OBJs; +1040: their own
    // offsets for culling.
    const u32 frame = SP_ALLOC(16 + 2048);
    const u32 local = frame + 16, local2 = local + 8 * MAX_OBJS;
    const u32 m = R(9) != 0 ? mem_read32(R(9) + T_MATRIX) : 0;
    const u32 dbl = R(9) != 0 ? mem_read8(R(9) + T_DOUBLE) : 0;
    mem_write32(SP + 0, R(6));
    mem_write32(SP + 4, 0);
    mem_write32(SP + 8, dbl);
    R(0) = local;
    R(1) = MAX_OBJS;
    R(2) = R(5);
    R(3) = m;
    CALL(g2d_cell_make_oam);
    R(10) = R(0);  // n
    R(11) = 0;     // order key
    u32 mi = NO_MATRIX;
    if (R(9) != 0) {
        if (m != 0) mi = matrix_index(ctx, site_, set, m, NEXT_SITE());
        R(11) = order_key(ctx, site_, (u32)((i32)mem_read32(R(6) + 4) >> 12), mem_read32(R(9) + T_ORDER_MODE),
                          NEXT_SITE());
    }
    if (R(8) != 0) {
        R(0) = local;
        R(1) = R(10);
        R(2) = R(7);
        R(3) = R(8);
        CALL(oam_list_add_char_offset);
    }
    u32 result = 1;
    if (R(9) == 0) {
        for (i32 i = (i32)R(10) - 1; i >= 0; i--) {
            LOOP_BACK();
            R(0) = set;
            R(1) = local + 8 * (u32)i;
            R(2) = 0;
            CALL(oam_order_add);
            if (R(0) == 0) {
                result = 0;
                break;
            }
        }
    } else {
        const bool cull = mem_read8(R(9) + T_CULL) != 0;
        if (cull) {
            mem_write32(SP + 0, 0);
            mem_write32(SP + 4, 0);
            mem_write32(SP + 8, dbl);
            R(0) = local2;
            R(1) = MAX_OBJS;
            R(2) = R(5);
            R(3) = m;
            CALL(g2d_cell_make_oam);
        }
        for (i32 i = (i32)R(10) - 1; i >= 0; i--) {
            LOOP_BACK();
            const u32 a = local + 8 * (u32)i;
            i32 ox = 0, oy = 0;
            if (cull) {
                const u32 w = mem_read32(local2 + 8 * (u32)i);
                ox = attr_x(w);
                oy = attr_y(w);
            }
            mem_write32(SP + 0, mem_read32(R(6) + 4) + (u32)oy);
            R(1) = a;
            R(2) = R(9);
            R(3) = mem_read32(R(6)) + (u32)ox;
            CALL(oam_attr_adjust);
            if (R(0) == 0) continue;
            if (add_set(ctx, site_, set, a, R(11), mi, m != 0, NEXT_SITE(), NEXT_SITE()) == 0) {
                result = 0;
                break;
            }
        }
    }
    SP_FREE(16 + 2048);
    R(0) = result;
    POP_RETURN();
}

GUEST_FN(main, 0x0203176C, ARM, oam_attr_draw) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);  // attribute set
    const u32 dx = R(2), dy = R(3);
    R(6) = STACK_ARG(4);  // transform
    const u32 char_offset = STACK_ARG(5), engine = STACK_ARG(6) & 0xFF;
    const u32 set = R(4) + ENGINE_SET_BYTES * engine;
    const u32 w = mem_read32(R(5));
    const u32 ux = (w >> 16) & 0x1FF, uy = w & 0xFF;
    SP_ALLOC(8);
    mem_write32(SP, (dy + uy) * 4096);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = (dx + ux) * 4096;
    CALL(oam_attr_adjust);
    SP_FREE(8);
    if (R(0) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    const u32 w2 = mem_read32(R(5));
    const u32 yfield = (uy + dy) & 0xFF;
    mem_write32(R(5), (w2 & 0xFE00FF00) | ((ux + dx) & 0x1FF) << 16 | yfield);
    const u32 a2 = mem_read16(R(5) + 4);
    mem_write16(R(5) + 4, (a2 & 0xFC00) | ((a2 + char_offset) & 0x3FF));
    R(7) = order_key(ctx, site_, yfield, mem_read32(R(6) + T_ORDER_MODE), NEXT_SITE());
    u32 mi = NO_MATRIX;
    if (w2 & 0x100) {
        const u32 m = mem_read32(R(6) + T_MATRIX);
        if (m != 0) mi = matrix_index(ctx, site_, set, m, NEXT_SITE());
    }
    R(0) = add_set(ctx, site_, set, R(5), R(7), mi, mi != NO_MATRIX, NEXT_SITE(), NEXT_SITE()) != 0;
    POP_RETURN();
}

GUEST_FN(main, 0x020318F0, ARM, oam_attr_adjust) {
    const u32 a = R(1), t = R(2);
    const i32 x = (i32)R(3), y = (i32)STACK_ARG(4);
    if (mem_read8(t + T_CULL) != 0) {
        const i32 px = (i32)((u32)x + 0x800) >> 12, py = (i32)((u32)y + 0x800) >> 12;
        if (px > 255 || px < -64 || py > 191 || py < -64) {
            R(0) = 0;
            RETURN();
        }
    }
    u32 w = mem_read32(a) | mem_read32(t + T_OR_BITS);
    const u32 blend = mem_read32(t + T_BLEND);
    if (blend == 1) w = (w & ~0xC00u) | 0x400;
    else if (blend == 2) w &= ~0xC00u;
    mem_write32(a, w);
    u32 a2 = mem_read16(a + 4);
    const i32 offset = (i8)mem_read8(t + T_PRIORITY);
    if (offset != 0) {
        i32 p = (i32)((a2 >> 10) & 3) + offset;
        p = p < 0 ? 0 : p > 3 ? 3 : p;
        a2 = (a2 & ~0xC00u) | (u32)p << 10;
    }
    const i32 pal = (i8)mem_read8(t + T_PALETTE);
    if (pal >= 0 && pal <= 15) a2 = (a2 & 0x0FFF) | (u32)pal << 12;
    mem_write16(a + 4, a2);
    R(0) = 1;
    RETURN();
}

GUEST_FN(main, 0x02031A00, ARM, anim_slot_draw_affine) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    if ((R(7) & 0xFFFF) == 0xFFFF) {
        R(0) = 0;
        POP_RETURN();
    }
    // sp+0..15: stack arguments; +16: the transform copy; +48: the slot's cell.
    const u32 frame = SP_ALLOC(64);
    const u32 local = frame + 16, result = frame + 48;
    R(0) = R(8);
    R(1) = local;
    R(2) = 32;
    CALL(cpu_copy_fast);
    for (u32 k = 0; k < 16; k += 4) mem_write32(result + k, 0);
    R(0) = mem_read32(ANIM_POOL_WORD);
    R(1) = R(7) & 0xFFFF;
    R(2) = result;
    R(3) = local;
    CALL(anim_slot_resolve);
    const u32 char_base = R(0);
    if (mem_read8(result + 13) != 0) {
        mem_write32(SP + 0, mem_read8(result + 12));
        mem_write32(SP + 4, char_base);
        mem_write32(SP + 8, R(8));
        R(0) = R(4);
        R(1) = mem_read32(result + 0);
        R(2) = (mem_read32(result + 4) + R(5)) * 4096;
        R(3) = (mem_read32(result + 8) + R(6)) * 4096;
        CALL(oam_cell_draw_affine);
    }
    SP_FREE(64);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02031AD4, ARM, oam_cell_draw_affine) {
    PUSH(4-9, LR);
    R(4) = R(0);  // renderer
    R(5) = R(1);  // cell
    const u32 engine = STACK_ARG(4) & 0xFF, char_base = STACK_ARG(5);
    R(6) = STACK_ARG(6);  // transform
    // sp+0..7: stack arguments; +8: the position; +16: the image proxy.
    const u32 frame = SP_ALLOC(56);
    const u32 pos = frame + 8, proxy = frame + 16;
    mem_write32(pos + 0, R(2));
    mem_write32(pos + 4, R(3));
    mem_write32(SP, char_base);
    R(1) = proxy;
    R(2) = pos;
    R(3) = engine;
    CALL(renderer_image_setup);
    R(7) = mem_read32(pos + 0);
    R(8) = mem_read32(pos + 4);
    mem_write32(SP, R(6));
    R(0) = R(4);
    R(1) = R(7);
    R(2) = R(8);
    R(3) = engine;
    CALL(renderer_surface_setup);
    R(0) = R(4) + RND_INSTANCE;
    R(1) = proxy;
    R(2) = R(4) + RND_PALETTE_PROXY;
    CALL(g2d_core_set_proxies_stub);
    CALL(g2d_mtx_push);
    R(0) = R(7);
    R(1) = R(8);
    R(2) = 0;
    CALL(g2d_mtx_translate);
    const u32 angle = mem_read16(R(6) + T_ANGLE);
    if (angle != 0) {
        const u32 entry = SIN_COS + 4 * (angle >> 4);
        R(0) = (u32)(i32)(i16)mem_read16(entry + 2);
        R(1) = (u32)(i32)(i16)mem_read16(entry + 0);
        CALL(g2d_mtx_rotate);
    }
    const u32 sx = mem_read32(R(6) + T_SCALE_X), sy = mem_read32(R(6) + T_SCALE_Y);
    if (!(sx == 4096 && sy == 4096)) {
        R(0) = sx;
        R(1) = sy;
        R(2) = 4096;
        CALL(g2d_mtx_scale);
    }
    R(0) = R(5);
    CALL(g2d_renderer_draw);
    CALL(g2d_mtx_pop);
    SP_FREE(56);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02031BC8, ARM, renderer_image_setup) {
    PUSH(4-7, LR);
    R(4) = R(1);  // proxy
    R(5) = R(2);  // position
    R(6) = R(3);  // engine
    R(7) = STACK_ARG(4);
    R(0) = R(4);
    CALL(g2d_image_proxy_init);
    mem_write32(R(4) + 24, 0);
    u32 mapping;
    if (R(6) == 1) {
        mem_write32(R(5) + 4, mem_read32(R(5) + 4) + 0xC0000);
        mem_write32(R(4) + 8, R(7));
        mapping = mem_read32(DISPCNT_B) & OBJ_MAP_BITS;
    } else {
        mem_write32(R(4) + 4, R(7));
        mapping = mem_read32(DISPCNT_A) & OBJ_MAP_BITS;
    }
    mem_write32(R(4) + 32, mapping);
    POP_RETURN();
}

GUEST_FN(main, 0x02031C44, ARM, renderer_surface_setup) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(3) & 0xFF;   // engine
    R(6) = STACK_ARG(4);  // transform
    mem_write8(R(4) + RND_ORDER_KEY,
               order_key(ctx, site_, (u32)((i32)R(2) >> 12), mem_read32(R(6) + T_ORDER_MODE), NEXT_SITE()));
    const u32 own = R(4) + ENGINE_SET_BYTES * R(5) + SET_SURFACE;
    const u32 other = R(4) + ENGINE_SET_BYTES * (R(5) == 0 ? 1 : 0) + SET_SURFACE;
    mem_write32(own + 64, mem_read8(R(6) + T_CULL) != 0 ? FN_PTR(cull_oam_callback) : 0);
    mem_write32(own + 16, 1);
    mem_write32(other + 16, mem_read8(R(6) + T_BOTH) != 0 ? 1 : 0);
    const i32 pal = (i8)mem_read8(R(6) + T_PALETTE);
    u32 table = R(4) + RND_IDENTITY_TABLE;
    if (pal >= 0) {
        table = R(4) + RND_OVERRIDE_TABLE;
        for (u32 i = 0; i < 16; i++) mem_write16(table + 2 * i, (u32)pal);
    }
    R(0) = R(4) + RND_INSTANCE;
    R(1) = table;
    CALL(g2d_renderer_set_palette_map);
    POP_RETURN();
}
