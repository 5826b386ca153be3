// Direct control of the 3D geometry engine from the resident program:
// start-up and reset, matrix loads and products through the command FIFO
// and the command ports, the projection and camera matrices in 20.12
// fixed point, the clear colour, fog, edge, fog-density and toon tables,
// read-back of the matrix stack levels and the current matrices, and the
// scroll of the 3D layer.
#include "guest.h"
#include <initializer_list>
#include "guest_wait.h"

namespace {

enum : u32 {
    BG0HOFS = 0x04000010,  // BG0 horizontal (low half) and vertical offset: the 3D layer's scroll
    BG0CNT = 0x04000008,
    DISP3DCNT = 0x04000060,
    DIV_NUMER = 0x04000290,
    DIV_DENOM = 0x04000298,
    EDGE_COLOR = 0x04000330,
    CLEAR_COLOR = 0x04000350,
    CLEAR_DEPTH = 0x04000354,
    CLEAR_IMAGE_OFFSET = 0x04000356,
    FOG_COLOR = 0x04000358,
    FOG_OFFSET = 0x0400035C,
    FOG_TABLE = 0x04000360,
    TOON_TABLE = 0x04000380,
    GXFIFO = 0x04000400,
    MTX_MODE = 0x04000440,
    MTX_POP = 0x04000448,
    MTX_IDENTITY = 0x04000454,
    MTX_LOAD_4x4 = 0x04000458,
    MTX_LOAD_4x3 = 0x0400045C,
    MTX_MULT_3x3 = 0x04000468,
    POLYGON_ATTR = 0x040004A4,
    TEXIMAGE_PARAM = 0x040004A8,
    PLTT_BASE = 0x040004AC,
    SHININESS = 0x040004D0,
    END_VTXS = 0x04000504,
    GXSTAT = 0x04000600,
    CLIPMTX_RESULT = 0x04000640,
    VECMTX_RESULT = 0x04000680,
    GX_DMA_CHANNEL = 0x027E0000,

    GXSTAT_STACK_BUSY = 1u << 14,
    GXSTAT_STACK_ERROR = 1u << 15,
    GXSTAT_BUSY = 1u << 27,
    NO_DMA = 0xFFFFFFFF,
    DEFAULT_POLYGON_ATTR = 0x001F0080,  // alpha 31, front faces, no lights, modulation
    ONE = 4096,
};

// The geometry engine ends these waits by working through its queue; one
// that never does is reported, not a silent hang. Returns the status read
// last, with the busy bit clear.
u32 wait_engine_idle(CpuContext *ctx) {
    u32 status = mem_read32(GXSTAT);
    if (!(status & GXSTAT_BUSY)) return status;
    const u64 start = guest_wait_begin();
    while ((status = mem_read32(GXSTAT)) & GXSTAT_BUSY) {
        LOOP_BACK();
        guest_wait_round(start, "geometry engine to finish its commands");
    }
    return status;
}

inline void rmw16(u32 a, u32 and_mask, u32 or_bits) { mem_write16(a, (u16)((mem_read16(a) & and_mask) | or_bits)); }

inline void default_polygon_state() {
    mem_write32(POLYGON_ATTR, DEFAULT_POLYGON_ATTR);
    mem_write32(TEXIMAGE_PARAM, 0);
    mem_write32(PLTT_BASE, 0);
}

inline void mult_3x3(std::initializer_list<u32> words) {
    for (u32 w : words) mem_write32(MTX_MULT_3x3, w);
}

}  // namespace

// ---- Matrices through the FIFO: r0 = matrix ------------------------------------

#define FIFO_MATRIX(command_, sender_) \
    do {                               \
        mem_write32(GXFIFO, command_); \
        R(1) = GXFIFO;                 \
        TAIL(sender_);                 \
    } while (0)

GUEST_FN(main, 0x02005628, ARM, g3_load_mtx44) { FIFO_MATRIX(0x16, cpu_send_16_words); }
GUEST_FN(main, 0x02005644, ARM, g3_load_mtx43) { FIFO_MATRIX(0x17, cpu_send_12_words); }
GUEST_FN(main, 0x02005660, ARM, g3_mult_mtx44) { FIFO_MATRIX(0x18, cpu_send_16_words); }
GUEST_FN(main, 0x0200567C, ARM, g3_mult_mtx43) { FIFO_MATRIX(0x19, cpu_send_12_words); }
// The nine words go to 0x04000400-0x04000420: every address of the window
// feeds the same FIFO.
GUEST_FN(main, 0x02005698, ARM, g3_mult_mtx33) { FIFO_MATRIX(0x1A, mtx_copy33); }

#undef FIFO_MATRIX

// ---- Start-up and reset ------------------------------------------------------------

GUEST_FN(main, 0x020056B4, THUMB, g3_init) {
    PUSH(LR);
    CALL(g3_drain_fifo);
    mem_write32(END_VTXS, 0);
    wait_engine_idle(ctx);

    mem_write16(DISP3DCNT, 0);
    mem_write32(GXSTAT, 0);
    mem_write32(BG0HOFS, 0);

    rmw16(DISP3DCNT, 0xFFFF, 0x2000);                 // acknowledge both status bits
    rmw16(DISP3DCNT, 0xFFFF, 0x1000);
    rmw16(DISP3DCNT, ~0x3002u & 0xFFFF, 0);           // toon shading
    rmw16(DISP3DCNT, ~0x3000u & 0xFFFF, 0x10);        // anti-aliasing on
    rmw16(DISP3DCNT, 0xCFFB, 0);                      // alpha test off

    mem_write32(GXSTAT, mem_read32(GXSTAT) | GXSTAT_STACK_ERROR);
    mem_write32(GXSTAT, (mem_read32(GXSTAT) & 0x3FFFFFFF) | 0x80000000);  // FIFO interrupt condition 2

    CALL(g3_reset_matrices);

    mem_write32(CLEAR_COLOR, 0);
    mem_write16(CLEAR_DEPTH, 0x7FFF);
    mem_write16(CLEAR_IMAGE_OFFSET, 0);
    mem_write32(FOG_COLOR, 0);
    mem_write16(FOG_OFFSET, 0);
    rmw16(BG0CNT, ~3u & 0xFFFF, 0);  // the 3D layer in front

    CALL(g3_clear_tables);
    default_polygon_state();
    POP_RETURN();
}

// Back to a known state, keeping the projection matrix.
GUEST_FN(main, 0x02005778, ARM, g3_reset) {
    PUSH(LR);
    const u32 status = wait_engine_idle(ctx);
    mem_write32(GXSTAT, status | GXSTAT_STACK_ERROR);
    rmw16(DISP3DCNT, 0xFFFF, 0x2000);
    rmw16(DISP3DCNT, 0xFFFF, 0x1000);
    CALL(g3_reset_matrices_keep_projection);
    default_polygon_state();
    POP_RETURN();
}

GUEST_FN(main, 0x020057E4, ARM, g3_drain_fifo) {
    PUSH(LR);
    R(0) = GXFIFO;
    CALL(g3_send_nops);
    wait_engine_idle(ctx);
    POP_RETURN();
}

namespace {

// Identity texture matrix, the projection stack popped (and its matrix
// made the identity unless kept), the position and vector stacks popped
// and made the identity. The stack levels are read again until the engine
// is not busy with its stacks.
template <typename Site>
void reset_matrices(CpuContext *ctx, Site site_, bool keep_projection) {
    mem_write32(GXSTAT, mem_read32(GXSTAT) | GXSTAT_STACK_ERROR);
    const u32 level = SP_ALLOC(8);
    const u64 start = guest_wait_begin();
    do {
        LOOP_BACK();
        guest_wait_round(start, "matrix stacks to settle");
        R(0) = level;
        CALL(g3_get_position_stack_level, site_.entry + 4);
    } while (R(0) != 0);
    do {
        LOOP_BACK();
        guest_wait_round(start, "matrix stacks to settle");
        R(0) = level + 4;
        CALL(g3_get_projection_stack_level, site_.entry + 8);
    } while (R(0) != 0);
    const u32 p = mem_read32(level), j = mem_read32(level + 4);
    SP_FREE(8);

    mem_write32(MTX_MODE, 3);
    mem_write32(MTX_IDENTITY, 0);
    mem_write32(MTX_MODE, 0);
    if (j != 0) mem_write32(MTX_POP, j);
    if (!keep_projection) mem_write32(MTX_IDENTITY, 0);
    mem_write32(MTX_MODE, 2);
    mem_write32(MTX_POP, p);
    mem_write32(MTX_IDENTITY, 0);
}

}  // namespace

GUEST_FN(main, 0x0200580C, ARM, g3_reset_matrices) {
    PUSH(LR);
    reset_matrices(ctx, site_, false);
    POP_RETURN();
}

GUEST_FN(main, 0x020058A4, ARM, g3_reset_matrices_keep_projection) {
    PUSH(LR);
    reset_matrices(ctx, site_, true);
    POP_RETURN();
}

// ---- Fog and tables --------------------------------------------------------------------

// r0 = on, r1 = fog of alpha only, r2 = fog shift, r3 = fog offset. The
// status bits 12 and 13 are written as 0.
GUEST_FN(main, 0x02005934, ARM, g3_set_fog) {
    if (R(0)) {
        mem_write16(FOG_OFFSET, (u16)R(3));
        rmw16(DISP3DCNT, ~0x3F40u & 0xFFFF, (R(1) << 6 | R(2) << 8 | 0x80) & 0xFFFF);
    } else {
        rmw16(DISP3DCNT, 0xCF7F, 0);
    }
    RETURN();
}

// r0 = 4x4 matrix: the current clip matrix; -1 while the engine is busy.
GUEST_FN(main, 0x0200598C, ARM, g3_get_clip_matrix) {
    PUSH(LR);
    if (mem_read32(GXSTAT) & GXSTAT_BUSY) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    R(1) = R(0);
    R(0) = CLIPMTX_RESULT;
    CALL(mtx_copy44);
    R(0) = 0;
    POP_RETURN();
}

// r0 = 3x3 matrix: the current vector matrix; -1 while the engine is busy.
GUEST_FN(main, 0x020059BC, ARM, g3_get_vector_matrix) {
    PUSH(LR);
    if (mem_read32(GXSTAT) & GXSTAT_BUSY) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    R(1) = R(0);
    R(0) = VECMTX_RESULT;
    CALL(mtx_copy33);
    R(0) = 0;
    POP_RETURN();
}

// r0 = 8 edge colours.
GUEST_FN(main, 0x020059EC, ARM, g3_set_edge_colors) {
    R(1) = EDGE_COLOR;
    R(2) = 16;
    TAIL(cpu_copy16);
}

// r0 = 32 fog density bytes.
GUEST_FN(main, 0x02005A04, ARM, g3_set_fog_table) {
    R(1) = FOG_TABLE;
    TAIL(cpu_copy_8_words);
}

// r0 = 32 toon colours.
GUEST_FN(main, 0x02005A18, ARM, g3_set_toon_table) {
    R(1) = TOON_TABLE;
    R(2) = 64;
    TAIL(cpu_copy16);
}

// r0 = colour, r1 = alpha, r2 = depth, r3 = polygon id, stack = fog flag.
// Nothing is masked; the fog flag adds 0x8000 to the whole word.
GUEST_FN(main, 0x02005A30, ARM, g3_set_clear_color) {
    u32 v = R(0) | R(1) << 16 | R(3) << 24;
    if (STACK_ARG(4)) v += 0x8000;
    mem_write32(CLEAR_COLOR, v);
    mem_write16(CLEAR_DEPTH, (u16)R(2));
    RETURN();
}

// Edge colours, fog table and toon table cleared (by DMA on the graphics
// channel when there is one), then the shininess table.
GUEST_FN(main, 0x02005A58, ARM, g3_clear_tables) {
    PUSH(LR);
    if (mem_read32(GX_DMA_CHANNEL) == NO_DMA) {
        R(0) = 0;
        R(1) = EDGE_COLOR;
        R(2) = 0x10;
        CALL(cpu_fill32);
        R(0) = 0;
        R(1) = FOG_TABLE;
        R(2) = 0x60;
        CALL(cpu_fill32);
    } else {
        SP_ALLOC(8);
        mem_write32(SP, 0);      // no completion callback
        mem_write32(SP + 4, 0);
        R(0) = mem_read32(GX_DMA_CHANNEL);
        R(1) = EDGE_COLOR;
        R(2) = 0;
        R(3) = 0x10;
        CALL(dma_fill32_async);
        SP_FREE(8);
        R(0) = mem_read32(GX_DMA_CHANNEL);
        R(1) = FOG_TABLE;
        R(2) = 0;
        R(3) = 0x60;
        CALL(dma_fill32);
    }
    for (u32 i = 0; i < 32; i++) {
        LOOP_BACK();
        mem_write32(SHININESS, 0);
    }
    POP_RETURN();
}

// ---- Stack levels and the 3D layer's scroll ----------------------------------------------

// r0 = word: the position stack level; -1 (word untouched) while busy.
GUEST_FN(main, 0x02005AF8, ARM, g3_get_position_stack_level) {
    const u32 v = mem_read32(GXSTAT);
    if (v & GXSTAT_STACK_BUSY) {
        R(0) = 0xFFFFFFFF;
        RETURN();
    }
    mem_write32(R(0), (v >> 8) & 0x1F);
    R(0) = 0;
    RETURN();
}

// r0 = word: the projection stack level; -1 (word untouched) while busy.
GUEST_FN(main, 0x02005B28, ARM, g3_get_projection_stack_level) {
    const u32 v = mem_read32(GXSTAT);
    if (v & GXSTAT_STACK_BUSY) {
        R(0) = 0xFFFFFFFF;
        RETURN();
    }
    mem_write32(R(0), (v >> 13) & 1);
    R(0) = 0;
    RETURN();
}

GUEST_FN(main, 0x02005B58, ARM, g3_set_bg0_offset) {
    mem_write32(BG0HOFS, R(0));
    RETURN();
}

// r0 = FIFO address: 128 empty packed commands, four words at a time.
GUEST_FN(main, 0x02005B68, ARM, g3_send_nops) {
    const u32 fifo = R(0);
    for (u32 i = 0; i < 32; i++) {
        LOOP_BACK();
        mem_write32(fifo, 0);
        mem_write32(fifo + 4, 0);
        mem_write32(fifo + 8, 0);
        mem_write32(fifo + 12, 0);
    }
    RETURN();
}

// ---- Projection and camera -------------------------------------------------------------------

// r0 = sine and r1 = cosine of half the vertical field of view, r2 =
// aspect, r3 = near; stack: far, scale, load flag, 4x4 output or 0. Rows
// (a, 0, 0, 0), (0, cot, 0, 0), (0, 0, b, -scale), (0, 0, d, 0). The two
// divisions after the first reuse the divider's 64-by-32 mode that fx_div
// left, writing only the operands; a sine of 0 or near = far gets the
// divider's answer for a zero divisor.
GUEST_FN(main, 0x02005BFC, ARM, g3_perspective_mtx) {
    PUSH(4-8, LR);
    const u32 sine = R(0), cosine = R(1);
    R(4) = R(2);                 // aspect
    R(5) = R(3);                 // near
    R(6) = STACK_ARG(4);         // far
    R(7) = STACK_ARG(5);         // scale
    R(8) = STACK_ARG(7);         // output or 0
    const bool load = STACK_ARG(6) != 0;
    const i32 near = (i32)R(5), far = (i32)R(6), scale = (i32)R(7);
    const u32 out = R(8);

    R(0) = cosine;
    R(1) = sine;
    CALL(fx_div);
    i32 cot = (i32)R(0);
    if (scale != ONE) cot = (i32)((u32)cot * (u32)scale) / ONE;

    mem_write32(DIV_NUMER, 0);
    mem_write32(DIV_NUMER + 4, (u32)cot);
    mem_write32(DIV_DENOM, R(4));
    mem_write32(DIV_DENOM + 4, 0);
    if (load) mem_write32(MTX_MODE, 0);
    if (out) {
        for (u32 i : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 12u, 13u, 15u}) mem_write32(out + 4 * i, 0);
        mem_write32(out + 44, 0u - (u32)scale);
    }
    CALL(div_result);
    const u32 a = R(0);

    mem_write32(DIV_NUMER, 0);
    mem_write32(DIV_NUMER + 4, ONE);
    mem_write32(DIV_DENOM, (u32)near - (u32)far);
    mem_write32(DIV_DENOM + 4, 0);
    if (load)
        for (u32 w : {a, 0u, 0u, 0u, 0u, (u32)cot, 0u, 0u, 0u, 0u}) mem_write32(MTX_LOAD_4x4, w);
    if (out) {
        mem_write32(out + 0, a);
        mem_write32(out + 20, (u32)cot);
    }

    CALL(div_result_64);
    i64 q = (i64)((u64)R(1) << 32 | R(0));
    if (scale != ONE) q = (i64)((u64)q * (u64)(i64)scale) / ONE;
    const auto high_rounded = [](u64 product) { return (u32)((i64)(product + 0x80000000ull) >> 32); };
    const i32 sum = (i32)((u32)near + (u32)far);
    const u32 b = high_rounded((u64)(i64)sum * (u64)q);
    const i32 twice_near = (i32)((u32)near * 2);
    const i32 h = (i32)(((i64)twice_near * far + 2048) >> 12);
    const u32 d = high_rounded((u64)(i64)h * (u64)q);
    if (load)
        for (u32 w : {b, 0u - (u32)scale, 0u, 0u, d, 0u}) mem_write32(MTX_LOAD_4x4, w);
    if (out) {
        mem_write32(out + 40, b);
        mem_write32(out + 56, d);
    }
    POP_RETURN();
}

// r0 = eye, r1 = up, r2 = target, r3 = load flag, stack = 4x3 output or 0.
// z points from the target to the eye, x = up x z, y = z x x (not
// normalised again); the translation is minus the eye along each axis.
GUEST_FN(main, 0x02005DCC, ARM, g3_look_at) {
    PUSH(4-8, LR);
    R(4) = R(0);  // eye
    R(5) = R(1);  // up
    R(6) = R(3);  // load flag
    R(7) = STACK_ARG(4);
    const u32 axes = SP_ALLOC(36);
    const u32 x = axes, y = axes + 12, z = axes + 24;
    R(8) = axes;

    R(0) = R(4);
    R(1) = R(2);
    R(2) = z;
    CALL(vec_sub);
    R(0) = z;
    R(1) = z;
    CALL(vec_normalize);
    R(0) = R(5);
    R(1) = z;
    R(2) = x;
    CALL(vec_cross);
    R(0) = x;
    R(1) = x;
    CALL(vec_normalize);
    R(0) = z;
    R(1) = x;
    R(2) = y;
    CALL(vec_cross);

    u32 words[12];
    for (u32 row = 0; row < 3; row++)
        for (u32 col = 0; col < 3; col++) words[3 * row + col] = mem_read32(axes + 12 * col + 4 * row);
    if (R(6)) {
        mem_write32(MTX_MODE, 2);
        for (u32 i = 0; i < 9; i++) mem_write32(MTX_LOAD_4x3, words[i]);
    }
    R(0) = R(4);
    R(1) = x;
    CALL(vec_dot);
    words[9] = 0u - R(0);
    R(0) = R(4);
    R(1) = y;
    CALL(vec_dot);
    words[10] = 0u - R(0);
    R(0) = R(4);
    R(1) = z;
    CALL(vec_dot);
    words[11] = 0u - R(0);
    if (R(6))
        for (u32 i = 9; i < 12; i++) mem_write32(MTX_LOAD_4x3, words[i]);
    if (R(7))
        for (u32 i = 0; i < 12; i++) mem_write32(R(7) + 4 * i, words[i]);
    SP_FREE(36);
    POP_RETURN();
}

// ---- Rotations through the 3x3 product port: r0 = sine, r1 = cosine ----------------

GUEST_FN(main, 0x02005F58, ARM, g3_mult_rot_x) {
    const u32 s = R(0), c = R(1);
    mult_3x3({ONE, 0, 0, 0, c, s, 0, 0u - s, c});
    RETURN();
}

GUEST_FN(main, 0x02005F94, ARM, g3_mult_rot_y) {
    const u32 s = R(0), c = R(1);
    mult_3x3({c, 0, 0u - s, 0, ONE, 0, s, 0, c});
    RETURN();
}

GUEST_FN(main, 0x02005FD0, ARM, g3_mult_rot_z) {
    const u32 s = R(0), c = R(1);
    mult_3x3({c, s, 0, 0u - s, c, 0, 0, 0, ONE});
    RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(gx_load_matrix44, g3_load_mtx44);
GUEST_ALIAS(gx_mtx_mult44, g3_mult_mtx44);
GUEST_ALIAS(g3_hw_init, g3_init);
GUEST_ALIAS(gx_set_fog, g3_set_fog);
GUEST_ALIAS(g3_get_clip_mtx, g3_get_clip_matrix);
GUEST_ALIAS(g3_get_vec_mtx, g3_get_vector_matrix);
GUEST_ALIAS(gx_set_edge_colours, g3_set_edge_colors);
GUEST_ALIAS(gx_set_fog_table, g3_set_fog_table);
GUEST_ALIAS(toon_table_copy, g3_set_toon_table);
GUEST_ALIAS(gx_set_clear_color, g3_set_clear_color);
GUEST_ALIAS(gx_bg0_offset_set, g3_set_bg0_offset);
GUEST_ALIAS(gx_set_bg0_offset, g3_set_bg0_offset);
GUEST_ALIAS(g3_rot_x, g3_mult_rot_x);
GUEST_ALIAS(g3_rot_y, g3_mult_rot_y);
GUEST_ALIAS(g3_rot_z, g3_mult_rot_z);
