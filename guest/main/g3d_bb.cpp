// Billboard nodes (facing the viewer, or turning about their own Y axis)
// and environment and projection texture mapping: each reads the current
// matrices back from the geometry engine and honours the camera placement.
#include "g3d_lib.h"

using namespace g3d;

namespace {

constexpr u32 BB_TEMPLATE = 0x020572F4;
constexpr u32 BBY_TEMPLATE = 0x0205733C;
constexpr u32 ENV_TEXPARAM_CMD = BB_TEMPLATE + 144;
constexpr u32 PRJ_TEXPARAM_CMD = BB_TEMPLATE + 152;
constexpr u32 PRJ_TEMPLATE = 0x02057394;
constexpr u32 GLB_BASE_ROT = GLB_BASE_MTX;

// Where a material's effect matrix lies after its texture transform data.
u32 effect_matrix(u32 rec) {
    const u32 mf = mem_read16(rec + 30);
    u32 a = rec + ((mf & 0x2) ? 44 : 52);
    if (!(mf & 0x4)) a += 4;
    if (!(mf & 0x8)) a += 8;
    return a;
}

}  // namespace

// BB and BBY share everything but the rows they rebuild.
#define G3D_BILLBOARD(opcode_, tmpl_, y_axis_)                                                   \
    PUSH(4-7, LR);                                                                               \
    R(4) = R(0);                                                                                 \
    const u32 variant = R(1);                                                                    \
    const u32 cmd = mem_read32(R(4) + PASS_CMD);                                                 \
    const bool has_store = variant == 0x20 || variant == 0x60;                                  \
    const bool has_restore = variant == 0x40 || variant == 0x60;                                \
    const u32 length = 2 + (has_store ? 1 : 0) + (has_restore ? 1 : 0);                         \
    if (pass_flags(R(4)) & PF_NO_DRAW) {                                                         \
        advance(R(4), length);                                                                   \
        POP_RETURN();                                                                            \
    }                                                                                            \
    const u32 store_slot = mem_read8(cmd + 2);                                                   \
    const u32 restore_slot = mem_read8(cmd + (variant == 0x60 ? 3 : 2));                         \
    if (has_restore && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) G3D_SEND(MTX_RESTORE, restore_slot); \
    u32 t = cb_timing(R(4), opcode_);                                                            \
    bool skip = false;                                                                           \
    if (t == 1) {                                                                                \
        G3D_CALLBACK(R(4), opcode_);                                                             \
        t = cb_timing(R(4), opcode_);                                                            \
        skip = pass_flags(R(4)) & PF_SKIP;                                                       \
    }                                                                                            \
    if (!skip && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) {                                         \
        CALL(gx_flush_cmd_buffers);                                                              \
        mem_write32(REG_GXFIFO, 0x00151110);                                                     \
        mem_write32(REG_GXFIFO, 0);                                                              \
        mem_write32(REG_GXFIFO, 0);                                                              \
        R(5) = SP_ALLOC(128); /* clip matrix, widened camera */                                  \
        do {                                                                                     \
            LOOP_BACK();                                                                         \
            R(0) = R(5);                                                                         \
            CALL(g3_get_clip_matrix);                                                            \
        } while (R(0) != 0);                                                                     \
        const u32 gf = mem_read32(GLB_FLAGS);                                                    \
        if (gf & 0x3) {                                                                          \
            if (gf & 0x1) {                                                                      \
                CALL(g3d_glb_get_base_camera_mtx);                                               \
            } else {                                                                             \
                R(0) = GLB_CAMERA;                                                               \
            }                                                                                    \
            R(1) = R(5) + 64;                                                                    \
            CALL(mtx_copy43_to44);                                                               \
            R(0) = R(5);                                                                         \
            R(1) = R(5) + 64;                                                                    \
            R(2) = R(5);                                                                         \
            CALL(mtx_concat44);                                                                  \
        }                                                                                        \
        const u32 tm = (tmpl_);                                                                  \
        for (u32 i = 0; i < 3; i++) mem_write32(tm + 48 + 4 * i, mem_read32(R(5) + 48 + 4 * i)); \
        for (R(6) = 0; R(6) < 3; R(6)++) {                                                       \
            LOOP_BACK();                                                                         \
            R(0) = R(5) + 16 * R(6);                                                             \
            CALL(vec_length);                                                                    \
            mem_write32(tm + 60 + 4 * R(6), R(0));                                               \
        }                                                                                        \
        if (y_axis_) {                                                                           \
            if (mem_read32(R(5) + 20) != 0 || mem_read32(R(5) + 24) != 0) {                      \
                R(0) = R(5) + 16;                                                                \
                R(1) = tm + 24;                                                                  \
                CALL(vec_normalize);                                                             \
                mem_write32(tm + 40, 0u - mem_read32(tm + 32));                                  \
                mem_write32(tm + 44, mem_read32(tm + 28));                                       \
            } else {                                                                             \
                R(0) = R(5) + 32;                                                                \
                R(1) = tm + 36;                                                                  \
                CALL(vec_normalize);                                                             \
                mem_write32(tm + 28, mem_read32(tm + 44));                                       \
                mem_write32(tm + 32, 0u - mem_read32(tm + 40));                                  \
            }                                                                                    \
        }                                                                                        \
        if (gf & 0x3) {                                                                          \
            if (gf & 0x1) CALL(g3d_glb_get_inv_base_camera_mtx);                                 \
            else CALL(g3d_glb_get_inv_camera_mtx);                                               \
            R(7) = R(0);                                                                         \
            mem_write32(REG_GXFIFO, 0x00171012);                                                 \
            mem_write32(REG_GXFIFO, mem_read32(tm + 4));                                         \
            mem_write32(REG_GXFIFO, mem_read32(tm + 8));                                         \
            R(0) = R(7);                                                                         \
            R(1) = REG_GXFIFO;                                                                   \
            R(2) = 48;                                                                           \
            CALL(cpu_send32);                                                                    \
            mem_write32(REG_GXFIFO, 0x00001B19);                                                 \
            R(0) = tm + 12;                                                                      \
            R(1) = REG_GXFIFO;                                                                   \
            R(2) = 60;                                                                           \
            CALL(cpu_send32);                                                                    \
        } else {                                                                                 \
            R(0) = tm;                                                                           \
            R(1) = REG_GXFIFO;                                                                   \
            R(2) = 72;                                                                           \
            CALL(cpu_send32);                                                                    \
        }                                                                                        \
        SP_FREE(128);                                                                            \
    }                                                                                            \
    bool store_skip = false;                                                                     \
    if (t == 3) {                                                                                \
        G3D_CALLBACK(R(4), opcode_);                                                             \
        store_skip = pass_flags(R(4)) & PF_SKIP;                                                 \
    }                                                                                            \
    if (has_store && !store_skip && !(pass_flags(R(4)) & PF_NO_GEOMETRY))                       \
        G3D_SEND(MTX_STORE, store_slot);                                                         \
    advance(R(4), length);                                                                       \
    POP_RETURN()

GUEST_FN(main, 0x02019C14, ARM, g3d_cmd_bb) { G3D_BILLBOARD(7, BB_TEMPLATE, false); }

GUEST_FN(main, 0x02019F1C, ARM, g3d_cmd_bby) { G3D_BILLBOARD(8, BBY_TEMPLATE, true); }

// Sets the texture coordinate source of the current material state and
// sends the texture parameter with it.
#define G3D_TEXCOORD_SOURCE(state_, source_, cmd_word_)                                \
    do {                                                                               \
        const u32 tp_ = mem_read32((state_) + 16);                                     \
        if ((tp_ >> 30) != (source_)) {                                                \
            const u32 ntp_ = (tp_ & 0x3FFFFFFF) | ((u32)(source_) << 30);              \
            mem_write32((state_) + 16, ntp_);                                          \
            mem_write32((cmd_word_) + 4, ntp_);                                        \
            G3D_SEND_AT(mem_read32(cmd_word_), (cmd_word_) + 4, 1);                    \
        }                                                                              \
    } while (0)

// The material's effect matrix, when it has one.
#define G3D_EFFECT_MATRIX(pass_, cmd_)                                                 \
    do {                                                                               \
        const u32 block_ = mem_read32((pass_) + PASS_MAT_BLOCK);                       \
        const u32 rec_ = block_ + dict_offset(block_ + 4, mem_read8((cmd_) + 1));      \
        if (mem_read16(rec_ + 30) & 0x2000) G3D_SEND_AT(MTX_MULT_4x4, effect_matrix(rec_), 16); \
    } while (0)

GUEST_FN(main, 0x0201AB28, ARM, g3d_cmd_envmap) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 cmd = mem_read32(R(4) + PASS_CMD);
    const u32 f = pass_flags(R(4));
    if ((f & PF_NO_DRAW) || !(f & PF_VISIBLE)) {
        advance(R(4), 3);
        POP_RETURN();
    }
    R(5) = mem_read32(R(4) + PASS_MAT_STATE);
    G3D_TEXCOORD_SOURCE(R(5), 2, ENV_TEXPARAM_CMD);
    G3D_SEND(MTX_MODE, 3);
    u32 t = cb_timing(R(4), 12);
    bool skip = false;
    if (t == 1) {
        G3D_CALLBACK(R(4), 12);
        t = cb_timing(R(4), 12);
        skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip) {
        const u32 w = mem_read16(R(5) + 44), h = mem_read16(R(5) + 46);
        G3D_SEND(MTX_SCALE, w << 15, 0u - (h << 15), 0x10000);
        G3D_SEND(TEXCOORD, ((w * 8) & 0xFFFF) | ((h * 8) << 16));
    }
    bool skip2 = false;
    if (t == 2) {
        G3D_CALLBACK(R(4), 12);
        t = cb_timing(R(4), 12);
        skip2 = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip2) G3D_EFFECT_MATRIX(R(4), cmd);
    bool skip3 = false;
    if (t == 3) {
        G3D_CALLBACK(R(4), 12);
        skip3 = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip3) {
        G3D_SEND(MTX_MODE, 2);
        R(6) = SP_ALLOC(36);
        R(0) = 0;
        R(1) = R(6);
        CALL(g3d_get_current_mtx);
        G3D_SEND(MTX_MODE, 3);
        const u32 gf = mem_read32(GLB_FLAGS);
        if (gf & 0x1) {
            G3D_SEND_AT(MTX_MULT_3x3, GLB_CAMERA, 9);
            G3D_SEND_AT(MTX_MULT_3x3, GLB_BASE_ROT, 9);
        } else if (gf & 0x2) {
            G3D_SEND_AT(MTX_MULT_3x3, GLB_CAMERA, 9);
        }
        G3D_SEND_AT(MTX_MULT_3x3, R(6), 9);
        SP_FREE(36);
    }
    G3D_SEND(MTX_MODE, 2);
    advance(R(4), 3);
    POP_RETURN();
}

// Builds the projection in the position matrix and copies it into the
// texture matrix; the node's matrix waits in stack slot 30 meanwhile.
GUEST_FN(main, 0x0201AE3C, ARM, g3d_cmd_prjmap) {
    PUSH(4-7, LR);
    R(4) = R(0);
    const u32 cmd = mem_read32(R(4) + PASS_CMD);
    const u32 f = pass_flags(R(4));
    if ((f & PF_NO_DRAW) || !(f & PF_VISIBLE)) {
        advance(R(4), 3);
        POP_RETURN();
    }
    R(5) = mem_read32(R(4) + PASS_MAT_STATE);
    R(6) = SP_ALLOC(48 + 64);  // P (4x3), then the clip matrix
    R(0) = R(6);
    R(1) = 0;
    CALL(g3d_get_current_mtx);
    G3D_SEND(MTX_STORE, 30);
    G3D_TEXCOORD_SOURCE(R(5), 3, PRJ_TEXPARAM_CMD);
    u32 t = cb_timing(R(4), 13);
    bool skip = false;
    if (t == 1) {
        G3D_CALLBACK(R(4), 13);
        t = cb_timing(R(4), 13);
        skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip) {
        const u32 w = mem_read16(R(5) + 44), h = mem_read16(R(5) + 46);
        mem_write32(PRJ_TEMPLATE + 0, w << 15);
        mem_write32(PRJ_TEMPLATE + 20, 0u - (h << 15));
        mem_write32(PRJ_TEMPLATE + 48, w << 15);
        mem_write32(PRJ_TEMPLATE + 52, h << 15);
        G3D_SEND_AT(MTX_LOAD_4x4, PRJ_TEMPLATE, 16);
    }
    bool skip2 = false;
    if (t == 2) {
        G3D_CALLBACK(R(4), 13);
        t = cb_timing(R(4), 13);
        skip2 = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip2) G3D_EFFECT_MATRIX(R(4), cmd);
    bool skip3 = false;
    if (t == 3) {
        G3D_CALLBACK(R(4), 13);
        skip3 = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip3) {
        const u32 gf = mem_read32(GLB_FLAGS);
        if (gf & 0x1) {
            G3D_SEND_AT(MTX_TRANS, GLB_BASE_TRANS, 3);
            G3D_SEND_AT(MTX_MULT_3x3, GLB_BASE_ROT, 9);
            G3D_SEND_AT(MTX_MULT_4x3, R(6), 12);
        } else if (gf & 0x2) {
            G3D_SEND_AT(MTX_MULT_4x3, R(6), 12);
        } else {
            CALL(g3d_glb_get_inv_camera_mtx);
            G3D_SEND_AT(MTX_MULT_4x3, R(0), 12);
            G3D_SEND_AT(MTX_MULT_4x3, R(6), 12);
        }
        CALL(gx_flush_cmd_buffers);
        mem_write32(REG_MTX_MODE, 0);
        mem_write32(REG_MTX_PUSH, 0);
        mem_write32(REG_MTX_IDENTITY, 0);
        R(7) = R(6) + 48;
        do {
            LOOP_BACK();
            R(0) = R(7);
            CALL(g3_get_clip_matrix);
        } while (R(0) != 0);
        mem_write32(REG_MTX_POP, 1);
        mem_write32(REG_MTX_MODE, 3);
        G3D_SEND_AT(MTX_LOAD_4x4, R(7), 16);
        const u32 s = (u32)((i32)mem_read32(R(7) + 48) >> 12) & 0xFFFF;
        const u32 tc = (u32)((i32)mem_read32(R(7) + 52) >> 12) << 16;
        G3D_SEND(TEXCOORD, s | tc);
    }
    SP_FREE(48 + 64);
    G3D_SEND(MTX_MODE, 2);
    G3D_SEND(MTX_RESTORE, 30);
    advance(R(4), 3);
    POP_RETURN();
}
