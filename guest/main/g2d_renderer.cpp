// The 2D renderer: its records (the renderer with its draw core, and the
// surfaces it draws on), the one matrix stack that places every item, and
// the frame and item flow that opens one pass per enabled surface and runs
// the surface's handlers around each item and each of its OAM entries.
#include "guest.h"

namespace {

enum : u32 {
    // G2dRenderCore (the renderer's first 112 bytes)
    K_SURFACE = 0,
    K_AFFINE_MODE = 4,
    K_IMAGE = 8,
    K_PALETTE = 12,
    K_NAME_OFFSET = 16,
    K_TEX_OFFSET = 20,
    K_PLTT_OFFSET = 24,
    K_OAM_OUT = 28,
    K_AFF_OUT = 32,
    K_MIRROR = 36,
    K_SLOT = 40,
    K_MTX = 44,
    K_ALLOWED = 48,
    K_DEPTH = 52,
    K_ATTR0 = 56,
    K_ATTR1 = 58,
    K_ATTR2 = 60,
    K_MTX43 = 64,
    CORE_SIZE = 112,
    // G2dRenderer
    R_SURFACES = 112,
    R_OPEN_SURFACE = 116,
    R_PALETTE_MAP = 120,
    R_DEPTH_STEP = 128,
    R_OVERRIDE = 132,
    R_PRIORITY = 136,
    R_PALETTE = 138,
    R_OBJ_MODE = 140,
    R_MOSAIC = 144,
    R_PALETTE_INC = 148,
    // G2dSurface
    S_X = 0,
    S_Y = 4,
    S_ENABLED = 16,
    S_KIND = 20,
    S_PRE = 24,
    S_POST = 28,
    S_ENTRY = 32,
    S_ENTRY_DONE = 36,
    S_OAM_OUT = 40,
    S_AFF_OUT = 44,
    S_NEXT = 48,
    S_CULL = 52,
    S_CB_PRE = 56,
    S_CB_POST = 60,
    S_CB_ENTRY = 64,
    S_CB_ENTRY_DONE = 68,
    SURFACE_SIZE = 72,

    FRAME_RENDERER = 0x027E05EC,
    OPEN_CORE = 0x027E05F0,

    // The matrix stack.
    LEVEL = 0x02061D2C,
    SLOT_COUNT = 0x02061D34,
    ID_COUNTER = 0x02061D36,
    ENTRIES = 0x02062140,
    SLOTS = 0x02062240,
    DEPTHS = 0x02062640,
    AFFINE = 0x020626C0,
    FORWARD = 0x020629C0,
    LOWEST_ROTATED = 0x020573F8,
    NONE_ROTATED = 0xFFFE,
    TOP_LEVEL = 31,
    E_SLOT = 0,
    E_ID = 2,
    E_STATE = 4,
    E_SPARE = 6,

    CELL_TRANSFER_WORD = 0x02057414,

    // Geometry engine registers.
    GX_MTX_MODE = 0x04000440,
    GX_MTX_PUSH = 0x04000444,
    GX_MTX_POP = 0x04000448,
    GX_MTX_IDENTITY = 0x04000454,
    GX_MTX_TRANS = 0x04000470,
};

u32 level() { return mem_read32(LEVEL); }
u32 forward(u32 l) { return FORWARD + 24 * l; }
u32 affine(u32 l) { return AFFINE + 24 * l; }
u32 entry(u32 l) { return ENTRIES + 8 * l; }

void write_identity(u32 m) {
    const u32 id[6] = {4096, 0, 0, 4096, 0, 0};
    for (u32 i = 0; i < 6; i++) mem_write32(m + 4 * i, id[i]);
}

// Every frame starts at level 0 with empty entries; the slot caches of the
// slots handed out (all of them at init) go back to "not output".
void stack_reset(CpuContext *ctx, bool all) {
    mem_write32(LEVEL, 0);
    mem_write16(LOWEST_ROTATED, NONE_ROTATED);
    const u32 n = all ? 32 : mem_read16(SLOT_COUNT);
    for (u32 s = 0; s < n; s++) {
        LOOP_BACK();
        for (u32 i = 16; i < 32; i += 4) mem_write32(SLOTS + 32 * s + i, 0xFFFFFFFF);
    }
    mem_write16(SLOT_COUNT, 0);
    mem_write16(ID_COUNTER, 0);
    for (u32 i = 0; i < 256; i += 4) mem_write32(ENTRIES + i, 0);
}

// After a rotation or scale: the level gets its own identifier.
void mark_level() {
    if (mem_read16(LOWEST_ROTATED) == NONE_ROTATED) mem_write16(LOWEST_ROTATED, level());
    const u32 e = entry(level());
    const u32 state = mem_read16(e + E_STATE);
    if (state == 0 || state == 2 || state == 3) {
        const u32 id = mem_read16(ID_COUNTER);
        mem_write16(e + E_ID, id);
        mem_write16(ID_COUNTER, id + 1);
        mem_write16(e + E_STATE, 1);
    }
}

}  // namespace

// ---- Records -------------------------------------------------------------------

GUEST_FN(main, 0x02025B54, ARM, g2d_renderer_init) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(g2d_core_init);
    for (u32 o = R_SURFACES; o <= R_OVERRIDE; o += 4) mem_write32(R(4) + o, 0);
    mem_write16(R(4) + R_PRIORITY, 0);
    mem_write16(R(4) + R_PALETTE, 0);
    mem_write32(R(4) + R_OBJ_MODE, 0);
    mem_write32(R(4) + R_MOSAIC, 0);
    mem_write16(R(4) + R_PALETTE_INC, 0);
    stack_reset(ctx, true);
    POP_RETURN();
}

// r0 = renderer, r1 = surface: the newest surface is drawn first.
GUEST_FN(main, 0x02025C10, ARM, g2d_renderer_add_surface) {
    mem_write32(R(1) + S_NEXT, mem_read32(R(0) + R_SURFACES));
    mem_write32(R(0) + R_SURFACES, R(1));
    RETURN();
}

GUEST_FN(main, 0x02025C20, ARM, g2d_surface_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = R(0);
    R(0) = 0;
    R(2) = SURFACE_SIZE;
    CALL(cpu_fill16);
    mem_write32(R(4) + S_ENABLED, 1);
    mem_write32(R(4) + S_KIND, 3);
    mem_write32(R(4) + S_PRE, FN_PTR(g2d_renderer_on_pre_draw));
    mem_write32(R(4) + S_POST, FN_PTR(g2d_renderer_on_post_draw));
    mem_write32(R(4) + S_ENTRY, FN_PTR(g2d_renderer_on_entry));
    mem_write32(R(4) + S_ENTRY_DONE, FN_PTR(g2d_renderer_on_entry_done));
    POP_RETURN();
}

GUEST_FN(main, 0x020263F8, ARM, g2d_renderer_set_palette_map) {
    mem_write32(R(0) + R_PALETTE_MAP, R(1));
    RETURN();
}

GUEST_FN(main, 0x02026400, ARM, g2d_renderer_get_palette_map) {
    R(0) = mem_read32(R(0) + R_PALETTE_MAP);
    RETURN();
}

// The branch stub its callers reach the proxy setter through.
GUEST_FN(main, 0x02026408, ARM, g2d_core_set_proxies_stub) { TAIL(g2d_core_set_proxies); }

GUEST_FN(main, 0x02026E0C, ARM, g2d_core_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = R(0);
    R(0) = 0;
    R(2) = CORE_SIZE;
    CALL(cpu_fill16);
    mem_write32(R(4) + K_SURFACE, 0);
    mem_write32(R(4) + K_AFFINE_MODE, 2);
    mem_write32(R(4) + K_IMAGE, 0);
    mem_write32(R(4) + K_PALETTE, 0);
    mem_write32(R(4) + K_MIRROR, 0);
    mem_write32(R(4) + K_ALLOWED, 1);
    mem_write32(R(4) + K_SLOT, 0);
    POP_RETURN();
}

GUEST_FN(main, 0x02026E4C, ARM, g2d_core_set_proxies) {
    mem_write32(R(0) + K_IMAGE, R(1));
    mem_write32(R(0) + K_PALETTE, R(2));
    RETURN();
}

GUEST_FN(main, 0x02026E58, ARM, g2d_core_set_oam_output) {
    mem_write32(R(0) + K_OAM_OUT, R(1));
    mem_write32(R(0) + K_AFF_OUT, R(2));
    RETURN();
}

// r0 = 2x3 matrix: the open core's 4x3 matrix for quads, at the core's depth.
GUEST_FN(main, 0x02026E64, ARM, g2d_core_set_mtx_3d) {
    const u32 k = mem_read32(OPEN_CORE), m = R(0);
    mem_write32(k + K_MTX, m);
    const u32 v[12] = {mem_read32(m + 0), mem_read32(m + 4), 0, mem_read32(m + 8), mem_read32(m + 12), 0,
                       0, 0, 4096, mem_read32(m + 16), mem_read32(m + 20), mem_read32(k + K_DEPTH)};
    for (u32 i = 0; i < 12; i++) mem_write32(k + K_MTX43 + 4 * i, v[i]);
    RETURN();
}

GUEST_FN(main, 0x02026ECC, ARM, g2d_core_set_mtx_2d) {
    const u32 k = mem_read32(OPEN_CORE);
    mem_write32(k + K_MTX, R(0));
    mem_write32(k + K_SLOT, R(1));
    RETURN();
}

GUEST_FN(main, 0x02026EE4, ARM, g2d_core_set_depth) {
    mem_write32(R(0) + K_DEPTH, R(1));
    RETURN();
}

GUEST_FN(main, 0x02026EEC, ARM, g2d_core_set_surface) {
    mem_write32(R(0) + K_SURFACE, R(1));
    RETURN();
}

GUEST_FN(main, 0x02026EF4, ARM, g2d_core_mirror_x) {
    R(0) = mem_read32(R(0) + K_MIRROR) & 1;
    RETURN();
}

GUEST_FN(main, 0x02026F08, ARM, g2d_core_mirror_y) {
    R(0) = (mem_read32(R(0) + K_MIRROR) >> 1) & 1;
    RETURN();
}

// ---- Matrix stack ----------------------------------------------------------------

GUEST_FN(main, 0x020250C4, ARM, g2d_mtx_load_identity) {
    const u32 l = level();
    write_identity(forward(l));
    write_identity(affine(l));
    mem_write32(DEPTHS + 4 * l, 0);
    RETURN();
}

// Gives the current level an affine slot when it was rotated or scaled and
// has none yet; the levels below that still hold the same matrix share it.
GUEST_FN(main, 0x02025164, ARM, g2d_mtx_assign_affine) {
    const u32 l = level();
    const u32 e = entry(l);
    const u32 state = mem_read16(e + E_STATE);
    if (state != 1 && state != 2) RETURN();
    const u32 n = mem_read16(SLOT_COUNT);
    if (n <= 30) mem_write16(SLOT_COUNT, n + 1);
    const u32 slot = SLOTS + 32 * n;
    for (u32 i = 16; i < 32; i += 4) mem_write32(slot + i, 0xFFFFFFFF);
    for (u32 i = 0; i < 16; i += 4) mem_write32(slot + i, mem_read32(affine(l) + i));
    const u32 id = mem_read16(e + E_ID);
    for (i32 k = (i32)l; k >= 0; k--) {
        LOOP_BACK();
        const u32 ek = entry((u32)k);
        if (mem_read16(ek + E_ID) != id) break;
        mem_write16(ek + E_STATE, 3);
        mem_write16(ek + E_SLOT, n);
    }
    RETURN();
}

GUEST_FN(main, 0x02025E08, ARM, g2d_mtx_push) {
    const u32 l = level();
    u32 now = l;
    if (l < TOP_LEVEL) {
        for (u32 i = 0; i < 24; i += 4) {
            mem_write32(forward(l + 1) + i, mem_read32(forward(l) + i));
            mem_write32(affine(l + 1) + i, mem_read32(affine(l) + i));
        }
        mem_write32(DEPTHS + 4 * (l + 1), mem_read32(DEPTHS + 4 * l));
        now = l + 1;
        mem_write32(LEVEL, now);
    }
    for (u32 i = 0; i < 8; i += 2) mem_write16(entry(now) + i, mem_read16(entry(l) + i));
    if (mem_read16(entry(now) + E_STATE) == 1) mem_write16(entry(now) + E_STATE, 2);
    RETURN();
}

GUEST_FN(main, 0x02026038, ARM, g2d_mtx_pop) {
    const i32 l = (i32)level();
    if (l > 0) {
        mem_write32(LEVEL, (u32)(l - 1));
        if ((i32)mem_read16(LOWEST_ROTATED) > l - 1) mem_write16(LOWEST_ROTATED, NONE_ROTATED);
    }
    RETURN();
}

// Applies a matrix built on the guest stack to one of the current level's
// matrices: m = concat(new, m), the new transform acting first.
#define G2D_APPLY(a_, b_, c_, d_, tx_, ty_, target_)                         \
    do {                                                                   \
        const u32 t_ = SP_ALLOC(24);                                       \
        const u32 v_[6] = {(u32)(a_), (u32)(b_), (u32)(c_), (u32)(d_), (u32)(tx_), (u32)(ty_)}; \
        for (u32 i_ = 0; i_ < 6; i_++) mem_write32(t_ + 4 * i_, v_[i_]);   \
        R(0) = t_;                                                         \
        R(1) = (target_);                                                  \
        R(2) = (target_);                                                  \
        CALL(g2d_mtx_concat);                                              \
        SP_FREE(24);                                                       \
    } while (0)

// r0 x, r1 y, r2 z (20.12).
GUEST_FN(main, 0x02026088, ARM, g2d_mtx_translate) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    G2D_APPLY(4096, 0, 0, 4096, R(4), R(5), forward(level()));
    G2D_APPLY(4096, 0, 0, 4096, R(4), R(5), affine(level()));
    const u32 d = DEPTHS + 4 * level();
    mem_write32(d, mem_read32(d) + R(6));
    POP_RETURN();
}

// r0 scale x, r1 scale y (20.12); the affine matrix takes the reciprocals.
GUEST_FN(main, 0x02026184, ARM, g2d_mtx_scale) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    G2D_APPLY(R(4), 0, 0, R(5), 0, 0, forward(level()));
    R(0) = R(4);
    CALL(fx_inv);
    R(6) = R(0);
    R(0) = R(5);
    CALL(fx_inv);
    G2D_APPLY(R(6), 0, 0, R(0), 0, 0, affine(level()));
    mark_level();
    POP_RETURN();
}

// r0 sine, r1 cosine (20.12).
GUEST_FN(main, 0x020262D8, ARM, g2d_mtx_rotate) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    G2D_APPLY(R(5), R(4), 0u - R(4), R(5), 0, 0, forward(level()));
    G2D_APPLY(R(5), R(4), 0u - R(4), R(5), 0, 0, affine(level()));
    mark_level();
    POP_RETURN();
}

// ---- Frame and item flow -------------------------------------------------------------

GUEST_FN(main, 0x020250B8, ARM, g2d_u16_at) {
    R(0) = mem_read16(R(0) + 2 * R(1));
    RETURN();
}

// r0 = renderer: starts a frame.
GUEST_FN(main, 0x02025C7C, ARM, g2d_renderer_begin) {
    PUSH(4, LR);
    mem_write32(FRAME_RENDERER, R(0));
    stack_reset(ctx, false);
    mem_write32(GX_MTX_PUSH, 0);
    mem_write32(GX_MTX_IDENTITY, 0);
    CALL(g2d_mtx_load_identity);
    POP_RETURN();
}

GUEST_FN(main, 0x02025D2C, ARM, g2d_renderer_end) {
    mem_write32(GX_MTX_POP, 1);
    mem_write32(FRAME_RENDERER, 0);
    RETURN();
}

// r0 = item: drawn on every enabled surface, quads stepped in depth when
// the renderer asks for it.
GUEST_FN(main, 0x02025DA0, ARM, g2d_renderer_draw) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = mem_read32(FRAME_RENDERER);
    if (mem_read32(R(5) + R_DEPTH_STEP) == 0) {
        R(0) = R(4);
        CALL(g2d_renderer_draw_item);
        POP_RETURN();
    }
    CALL(g2d_quad_get_depth_step);
    R(6) = R(0);
    R(0) = 1;
    CALL(g2d_quad_depth_enable);
    R(0) = mem_read32(R(5) + R_DEPTH_STEP);
    CALL(g2d_quad_set_depth_step);
    R(0) = R(4);
    CALL(g2d_renderer_draw_item);
    R(0) = 0;
    CALL(g2d_quad_depth_enable);
    R(0) = R(6);
    CALL(g2d_quad_set_depth_step);
    CALL(g2d_quad_depth_reset);
    POP_RETURN();
}

GUEST_FN(main, 0x020256F0, ARM, g2d_renderer_draw_item) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = mem_read32(FRAME_RENDERER);
    for (R(6) = mem_read32(R(5) + R_SURFACES); R(6) != 0; R(6) = mem_read32(R(6) + S_NEXT)) {
        LOOP_BACK();
        if (mem_read32(R(6) + S_ENABLED) == 0) continue;
        mem_write32(R(5) + R_OPEN_SURFACE, R(6));
        R(0) = R(5);
        R(1) = R(6);
        CALL(g2d_core_set_surface);
        const u32 l = level();
        if (mem_read32(R(6) + S_KIND) != 0) {
            R(0) = R(5);
            R(1) = mem_read32(R(6) + S_OAM_OUT);
            R(2) = mem_read32(R(6) + S_AFF_OUT);
            CALL(g2d_core_set_oam_output);
            R(0) = R(5);
            CALL(g2d_core_begin_surface);
            u32 slot = 0;
            if (mem_read16(LOWEST_ROTATED) != NONE_ROTATED) {
                CALL(g2d_mtx_assign_affine);
                slot = SLOTS + 32 * mem_read16(entry(level()) + E_SLOT);
            }
            R(0) = forward(level());
            R(1) = slot;
            CALL(g2d_core_set_mtx_2d);
        } else {
            R(0) = R(5);
            CALL(g2d_core_begin_surface);
            R(0) = R(5);
            R(1) = mem_read32(DEPTHS + 4 * l);
            CALL(g2d_core_set_depth);
            R(0) = forward(level());
            CALL(g2d_core_set_mtx_3d);
        }
        const u32 transfer = mem_read32(CELL_TRANSFER_WORD);
        R(0) = R(4);
        if (transfer == 0xFFFFFFFF) {
            CALL(g2d_core_draw_cell);
        } else {
            R(1) = transfer;
            CALL(g2d_render_cell_anim);
        }
        mem_write32(R(5) + R_OPEN_SURFACE, 0);
        CALL(g2d_core_end_surface);
    }
    POP_RETURN();
}

// r0 = core: opens the pass on the surface in core +0.
GUEST_FN(main, 0x02026F1C, ARM, g2d_core_begin_surface) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write32(OPEN_CORE, R(4));
    R(5) = mem_read32(R(4) + K_SURFACE);
    const u32 kind = mem_read32(R(5) + S_KIND);
    const u32 image = mem_read32(R(4) + K_IMAGE);
    if (kind == 1 || kind == 2) {
        R(0) = image;
        R(1) = kind;
        CALL(g2d_image_proxy_is_loaded);
        u32 name = 0;
        if (R(0) != 0) {
            R(0) = image;
            R(1) = kind;
            CALL(g2d_image_proxy_get_location);
            name = R(0) >> (((mem_read32(image + 32) >> 20) & 7) + 5);
        }
        mem_write32(R(4) + K_NAME_OFFSET, name);
    } else if (kind == 0) {
        mem_write32(GX_MTX_MODE, 0);
        mem_write32(GX_MTX_PUSH, 0);
        mem_write32(GX_MTX_TRANS, 0u - mem_read32(R(5) + S_X));
        mem_write32(GX_MTX_TRANS, 0u - mem_read32(R(5) + S_Y));
        mem_write32(GX_MTX_TRANS, 0);
        mem_write32(GX_MTX_MODE, 1);
        u32 tex = 0, pltt = 0;
        R(0) = image;
        R(1) = 0;
        CALL(g2d_image_proxy_is_loaded);
        if (R(0) != 0) {
            R(0) = image;
            R(1) = 0;
            CALL(g2d_image_proxy_get_location);
            tex = R(0);
        }
        const u32 palette = mem_read32(R(4) + K_PALETTE);
        R(0) = palette;
        R(1) = 0;
        CALL(g2d_palette_proxy_is_loaded);
        if (R(0) != 0) {
            R(0) = palette;
            R(1) = 0;
            CALL(g2d_palette_proxy_get_location);
            pltt = R(0);
        }
        mem_write32(R(4) + K_TEX_OFFSET, tex);
        mem_write32(R(4) + K_PLTT_OFFSET, pltt);
    } else {
        // No sprite engine behind the surface: it draws nothing.
        mem_write32(R(4) + K_NAME_OFFSET, 0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02027028, ARM, g2d_core_end_surface) {
    const u32 k = mem_read32(OPEN_CORE);
    const u32 s = mem_read32(k + K_SURFACE);
    if (mem_read32(s + S_KIND) != 0) {
        mem_write32(k + K_NAME_OFFSET, 0);
        mem_write32(k + K_MTX, 0);
        mem_write32(k + K_SLOT, 0);
    } else {
        mem_write32(GX_MTX_MODE, 0);
        mem_write32(GX_MTX_POP, 1);
        mem_write32(GX_MTX_MODE, 1);
    }
    mem_write32(OPEN_CORE, 0);
    RETURN();
}

// r0 = item, a cell: drawn on the open pass's surface between its handlers.
GUEST_FN(main, 0x0202708C, ARM, g2d_core_draw_cell) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = mem_read32(OPEN_CORE);
    R(6) = mem_read32(R(5) + K_SURFACE);
    if (mem_read32(R(6) + S_ENABLED) == 0) POP_RETURN();
    mem_write32(R(5) + K_ALLOWED, 1);
    if (mem_read32(R(6) + S_PRE) != 0) {
        R(0) = R(5);
        R(1) = R(4);
        CALL_REG(mem_read32(R(6) + S_PRE));
    }
    if (mem_read32(R(5) + K_ALLOWED) != 0) {
        const u32 kind = mem_read32(R(6) + S_KIND);
        R(0) = R(6);
        R(1) = R(4);
        if (kind == 0) CALL(g2d_draw_cell_quads);
        else if (kind == 1 || kind == 2) CALL(g2d_draw_cell_oam);
    }
    if (mem_read32(R(6) + S_POST) != 0) {
        R(0) = R(5);
        R(1) = R(4);
        CALL_REG(mem_read32(R(6) + S_POST));
    }
    POP_RETURN();
}

// The renderer's own handlers: cull and the game's callbacks around each
// item, palette map and overrides around each OAM entry. The surface is the
// frame renderer's open one, not taken from r0.
GUEST_FN(main, 0x020252A8, ARM, g2d_renderer_on_pre_draw) {
    PUSH(4-6, LR);
    R(4) = R(0);  // core
    R(5) = R(1);  // item
    const u32 r = mem_read32(FRAME_RENDERER);
    R(6) = mem_read32(r + R_OPEN_SURFACE);
    if (mem_read32(R(6) + S_CULL) != 0) {
        R(0) = R(5);
        R(1) = forward(level());
        R(2) = R(6);
        CALL_REG(mem_read32(R(6) + S_CULL));
        if (R(0) == 0) {
            mem_write32(R(4) + K_ALLOWED, 0);
            POP_RETURN();
        }
        mem_write32(R(4) + K_ALLOWED, 1);
    }
    if (mem_read32(R(6) + S_CB_PRE) != 0) {
        R(0) = mem_read32(FRAME_RENDERER);
        R(1) = R(6);
        R(2) = R(5);
        R(3) = forward(level());
        CALL_REG(mem_read32(R(6) + S_CB_PRE));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020253CC, ARM, g2d_renderer_on_post_draw) {
    PUSH(4, LR);
    const u32 r = mem_read32(FRAME_RENDERER);
    R(4) = mem_read32(r + R_OPEN_SURFACE);
    if (mem_read32(R(4) + S_CB_POST) != 0) {
        R(2) = R(1);
        R(0) = r;
        R(1) = R(4);
        R(3) = forward(level());
        CALL_REG(mem_read32(R(4) + S_CB_POST));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02025458, ARM, g2d_renderer_on_entry) {
    PUSH(4-8, LR);
    R(4) = R(0);  // core
    R(5) = R(1);  // cell
    R(6) = R(2);  // index
    R(7) = mem_read32(FRAME_RENDERER);
    R(8) = mem_read32(R(7) + R_OPEN_SURFACE);
    R(0) = R(7);
    CALL(g2d_renderer_get_palette_map);
    if (R(0) != 0) {
        R(1) = mem_read16(R(4) + K_ATTR2) >> 12;
        CALL(g2d_u16_at);
        mem_write16(R(4) + K_ATTR2, (mem_read16(R(4) + K_ATTR2) & 0x0FFF) | (R(0) & 15) << 12);
    }
    const u32 mask = mem_read32(R(7) + R_OVERRIDE);
    if (mask != 0) {
        u32 a2 = mem_read16(R(4) + K_ATTR2);
        u32 a0 = mem_read16(R(4) + K_ATTR0);
        if (mask & 1) a2 = (a2 & ~0x0C00u) | (mem_read16(R(7) + R_PRIORITY) & 3) << 10;
        if (mask & 2) a2 = (a2 & 0x0FFF) | (mem_read16(R(7) + R_PALETTE) & 15) << 12;
        if (mask & 16) a2 = (a2 & 0x0FFF) | (((a2 >> 12) + mem_read16(R(7) + R_PALETTE_INC)) & 15) << 12;
        if (mask & 4) a0 = (a0 & ~0x1000u) | (mem_read32(R(7) + R_MOSAIC) != 0 ? 0x1000u : 0);
        if (mask & 8) a0 = (a0 & ~0x0C00u) | mem_read32(R(7) + R_OBJ_MODE) << 10;
        mem_write16(R(4) + K_ATTR2, a2);
        mem_write16(R(4) + K_ATTR0, a0);
    }
    if (mem_read32(R(8) + S_CB_ENTRY) != 0) {
        SP_ALLOC(8);
        mem_write32(SP, forward(level()));
        R(0) = R(7);
        R(1) = R(8);
        R(2) = R(5);
        R(3) = R(6);
        CALL_REG(mem_read32(R(8) + S_CB_ENTRY));
        SP_FREE(8);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0202564C, ARM, g2d_renderer_on_entry_done) {
    PUSH(4, LR);
    const u32 r = mem_read32(FRAME_RENDERER);
    R(4) = mem_read32(r + R_OPEN_SURFACE);
    if (mem_read32(R(4) + S_CB_ENTRY_DONE) != 0) {
        SP_ALLOC(8);
        mem_write32(SP, forward(level()));
        R(3) = R(2);
        R(2) = R(1);
        R(0) = r;
        R(1) = R(4);
        CALL_REG(mem_read32(R(4) + S_CB_ENTRY_DONE));
        SP_FREE(8);
    }
    POP_RETURN();
}
