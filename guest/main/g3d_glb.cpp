// The 3D library's global render state (projection, camera, base
// transform, lights, default colours) with its lazily recomputed inverses,
// the command-buffer switches, the matrix read-back and the start-up.
#include "g3d_lib.h"

using namespace g3d;

namespace {

// Flag bits of the global state.
constexpr u32 GF_ALL_IN_PROJ = 0x1;
constexpr u32 GF_INV_CAMERA = 0x8;
constexpr u32 GF_INV_PROJ = 0x10;
constexpr u32 GF_INV_VIEW_PROJ = 0x40;
constexpr u32 GF_BASE_CAMERA = 0x80;
constexpr u32 BASE_KEEP = 0x5B;

void write_words(CpuContext *ctx, u32 a, std::initializer_list<u32> words) {
    for (u32 w : words) {
        LOOP_BACK();
        mem_write32(a, w);
        a += 4;
    }
}

void glb_set_flags(u32 mask_keep, u32 set) {
    mem_write32(GLB_FLAGS, (mem_read32(GLB_FLAGS) & mask_keep) | set);
}

}  // namespace

GUEST_FN(main, 0x0201823C, ARM, g3d_cmdbuf_begin) {
    if (mem_read32(GX_CMD_BUFFER) == 0) {
        mem_write32(R(0), 0);
        mem_write32(GX_CMD_BUFFER, R(0));
    }
    RETURN();
}

GUEST_FN(main, 0x0201825C, ARM, g3d_cmdbuf_end) {
    PUSH(4, LR);
    CALL(gx_flush_cmd_buffers);
    R(0) = mem_read32(GX_CMD_BUFFER);
    mem_write32(GX_CMD_BUFFER, 0);
    POP_RETURN();
}

// Completion of an asynchronous display-list transfer: the in-flight word.
GUEST_FN(main, 0x0201827C, ARM, gx_dl_transfer_done) {
    mem_write32(R(0), 0);
    RETURN();
}

GUEST_FN(main, 0x02018288, ARM, g3d_set_dl_async) {
    mem_write32(GX_DL_ASYNC, R(0));
    RETURN();
}

GUEST_FN(main, 0x02018298, THUMB, g3d_glb_init) {
    mem_write32(GLB + 0, 0x17101610);
    mem_write32(GLB + 4, 0);
    write_words(ctx, GLB_PROJ, {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096});
    mem_write32(GLB + 72, 2);
    write_words(ctx, GLB_CAMERA, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0});
    write_words(ctx, GLB + 124, {0x32323232, 0x2D8B62D8, 0x40000200, 0x800001FF, 0xC0080000});
    write_words(ctx, GLB + 144, {0x60293130, 0x4210C210, 0x4210C210, 0x001F008F, 0xBFFF0000});
    write_words(ctx, GLB + 164, {0x33333333, 0x7FFF, 0x4000001F, 0x800003E0, 0xC0007C00});
    mem_write32(GLB + 184, 0x002A1B19);
    write_words(ctx, GLB_BASE_MTX, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0});
    write_words(ctx, GLB_BASE_SCALE, {4096, 4096, 4096, 0, 0});
    write_words(ctx, GLB_LOOKAT, {0, 0, 0, 0, 4096, 0, 0, 0, (u32)-4096});
    RETURN();
}

GUEST_FN(main, 0x0201838C, ARM, g3d_glb_set_base_trans) {
    for (u32 i = 0; i < 3; i++) mem_write32(GLB_BASE_TRANS + 4 * i, mem_read32(R(0) + 4 * i));
    glb_set_flags(BASE_KEEP, 0);
    RETURN();
}

GUEST_FN(main, 0x020183B4, ARM, g3d_glb_set_base_scale) {
    for (u32 i = 0; i < 3; i++) mem_write32(GLB_BASE_SCALE + 4 * i, mem_read32(R(0) + 4 * i));
    glb_set_flags(BASE_KEEP, 0);
    RETURN();
}

// Components as 10-bit fractions (20.12 >> 3), the light number on top.
GUEST_FN(main, 0x020183DC, ARM, g3d_glb_set_light_vector) {
    const u32 word = ((R(1) >> 3) & 0x3FF) | (((R(2) >> 3) & 0x3FF) << 10) |
                     (((R(3) >> 3) & 0x3FF) << 20) | (R(0) << 30);
    mem_write32(GLB + 128 + 4 * R(0), word);
    RETURN();
}

GUEST_FN(main, 0x02018418, ARM, g3d_glb_set_light_color) {
    mem_write32(GLB + 168 + 4 * R(0), (R(0) << 30) | R(1));
    RETURN();
}

GUEST_FN(main, 0x0201842C, ARM, g3d_glb_set_dif_amb) {
    mem_write32(GLB_DIF_AMB, R(0) | (R(1) << 16) | (R(2) != 0 ? 0x8000u : 0u));
    RETURN();
}

GUEST_FN(main, 0x02018450, ARM, g3d_glb_get_inv_camera_mtx) {
    PUSH(4, LR);
    if (!(mem_read32(GLB_FLAGS) & GF_INV_CAMERA)) {
        R(0) = GLB_CAMERA;
        R(1) = GLB_INV_CAMERA;
        CALL(mtx_inverse43);
        glb_set_flags(0xFFFFFFFF, GF_INV_CAMERA);
    }
    R(0) = GLB_INV_CAMERA;
    POP_RETURN();
}

// Gauss-Jordan elimination with partial pivoting on a working copy; the
// destination holds the partial result when the matrix is singular.
GUEST_FN(main, 0x02018494, ARM, mtx_inverse44) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 w = SP_ALLOC(64);
    for (u32 i = 0; i < 16; i++) {
        LOOP_BACK();
        mem_write32(w + 4 * i, mem_read32(R(4) + 4 * i));
        mem_write32(R(5) + 4 * i, (i % 5) == 0 ? 4096 : 0);
    }
    auto W = [&](u32 r, u32 c) { return w + 16 * r + 4 * c; };
    auto D = [&](u32 r, u32 c) { return R(5) + 16 * r + 4 * c; };
    for (u32 i = 0; i < 4; i++) {
        LOOP_BACK();
        // Ties keep the upper row: a later row wins only when strictly larger.
        u32 pivot = i;
        u32 best = 0;
        for (u32 j = i; j < 4; j++) {
            LOOP_BACK();
            const i32 v = (i32)mem_read32(W(j, i));
            const u32 mag = v < 0 ? 0u - (u32)v : (u32)v;
            if (j == i || mag > best) {
                best = mag;
                pivot = j;
            }
        }
        if (best == 0) {
            SP_FREE(64);
            R(0) = 0xFFFFFFFF;
            POP_RETURN();
        }
        if (pivot != i) {
            for (u32 k = 0; k < 4; k++) {
                LOOP_BACK();
                u32 t = mem_read32(W(i, k));
                mem_write32(W(i, k), mem_read32(W(pivot, k)));
                mem_write32(W(pivot, k), t);
                t = mem_read32(D(i, k));
                mem_write32(D(i, k), mem_read32(D(pivot, k)));
                mem_write32(D(pivot, k), t);
            }
        }
        R(0) = mem_read32(W(i, i));
        CALL(fx_inv_wait64);
        const i64 r = (i64)(((u64)R(1) << 32) | R(0));
        for (u32 k = 0; k < 4; k++) {
            LOOP_BACK();
            // Signed 64-bit products kept to 64 bits, as the processor does.
            mem_write32(W(i, k), (u32)(((u64)(i64)(i32)mem_read32(W(i, k)) * (u64)r + 0x80000000u) >> 32));
            mem_write32(D(i, k), (u32)(((u64)(i64)(i32)mem_read32(D(i, k)) * (u64)r + 0x80000000u) >> 32));
        }
        for (u32 j = 0; j < 4; j++) {
            LOOP_BACK();
            if (j == i) continue;
            const i32 f = (i32)mem_read32(W(j, i));
            for (u32 k = 0; k < 4; k++) {
                LOOP_BACK();
                mem_write32(W(j, k), mem_read32(W(j, k)) - (u32)mul_shift12_64(f, (i32)mem_read32(W(i, k))));
                mem_write32(D(j, k), mem_read32(D(j, k)) - (u32)mul_shift12_64(f, (i32)mem_read32(D(i, k))));
            }
        }
    }
    SP_FREE(64);
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0201869C, ARM, g3d_glb_get_inv_projection_mtx) {
    PUSH(4, LR);
    if (!(mem_read32(GLB_FLAGS) & GF_INV_PROJ)) {
        R(0) = GLB_PROJ;
        R(1) = GLB_INV_PROJ;
        CALL(mtx_inverse44);
        glb_set_flags(0xFFFFFFFF, GF_INV_PROJ);
    }
    R(0) = GLB_INV_PROJ;
    POP_RETURN();
}

// base matrix x camera, rows scaled by the base scale, and its inverse.
GUEST_FN(main, 0x020186E0, ARM, g3d_glb_calc_base_camera) {
    PUSH(4, LR);
    R(0) = GLB_BASE_MTX;
    R(1) = GLB_CAMERA;
    R(2) = GLB_BASE_CAMERA;
    CALL(mtx_concat43);
    SP_ALLOC(8);
    mem_write32(SP, mem_read32(GLB_BASE_SCALE + 8));
    R(0) = GLB_BASE_CAMERA;
    R(1) = GLB_BASE_CAMERA;
    R(2) = mem_read32(GLB_BASE_SCALE);
    R(3) = mem_read32(GLB_BASE_SCALE + 4);
    CALL(mtx_scale_apply43);
    SP_FREE(8);
    R(0) = GLB_BASE_CAMERA;
    R(1) = GLB_INV_BASE_CAMERA;
    CALL(mtx_inverse43);
    POP_RETURN();
}

GUEST_FN(main, 0x02018738, ARM, g3d_glb_get_base_camera_mtx) {
    PUSH(4, LR);
    if (!(mem_read32(GLB_FLAGS) & GF_BASE_CAMERA)) {
        CALL(g3d_glb_calc_base_camera);
        glb_set_flags(0xFFFFFFFF, GF_BASE_CAMERA);
    }
    R(0) = GLB_BASE_CAMERA;
    POP_RETURN();
}

GUEST_FN(main, 0x02018770, ARM, g3d_glb_get_inv_base_camera_mtx) {
    PUSH(4, LR);
    if (!(mem_read32(GLB_FLAGS) & GF_BASE_CAMERA)) {
        CALL(g3d_glb_calc_base_camera);
        glb_set_flags(0xFFFFFFFF, GF_BASE_CAMERA);
    }
    R(0) = GLB_INV_BASE_CAMERA;
    POP_RETURN();
}

// inverse projection x (inverse camera widened to 4x4).
GUEST_FN(main, 0x020187A8, ARM, g3d_glb_get_inv_view_projection_mtx) {
    PUSH(4, LR);
    if (!(mem_read32(GLB_FLAGS) & GF_INV_VIEW_PROJ)) {
        CALL(g3d_glb_get_inv_camera_mtx);
        CALL(g3d_glb_get_inv_projection_mtx);
        const u32 wide = SP_ALLOC(64);
        R(0) = GLB_INV_CAMERA;
        R(1) = wide;
        CALL(mtx_copy43_to44);
        R(0) = GLB_INV_PROJ;
        R(1) = wide;
        R(2) = GLB_INV_VIEW_PROJ;
        CALL(mtx_concat44);
        SP_FREE(64);
        glb_set_flags(0xFFFFFFFF, GF_INV_VIEW_PROJ);
    }
    R(0) = GLB_INV_VIEW_PROJ;
    POP_RETURN();
}

GUEST_FN(main, 0x02018810, ARM, g3d_glb_get_viewport) {
    const u32 vp = mem_read32(GLB_VIEWPORT);
    const u32 out[4] = {R(0), R(1), R(2), R(3)};
    for (u32 i = 0; i < 4; i++)
        if (out[i] != 0) mem_write32(out[i], (vp >> (8 * i)) & 0xFF);
    RETURN();
}

// Reads the current position and direction matrices back: with the
// projection pushed and set to identity the clip matrix is the position
// matrix.
GUEST_FN(main, 0x0201B1BC, ARM, g3d_get_current_mtx) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(gx_flush_cmd_buffers);
    mem_write32(REG_MTX_MODE, 0);
    mem_write32(REG_MTX_PUSH, 0);
    mem_write32(REG_MTX_IDENTITY, 0);
    const u32 clip = SP_ALLOC(64);
    if (R(4) != 0) {
        do {
            LOOP_BACK();
            R(0) = clip;
            CALL(g3_get_clip_matrix);
        } while (R(0) != 0);
        R(0) = clip;
        R(1) = R(4);
        CALL(mtx_copy44_to43);
    }
    if (R(5) != 0) {
        do {
            LOOP_BACK();
            R(0) = R(5);
            CALL(g3_get_vector_matrix);
        } while (R(0) != 0);
    }
    SP_FREE(64);
    mem_write32(REG_MTX_POP, 1);
    mem_write32(REG_MTX_MODE, 2);
    POP_RETURN();
}

GUEST_FN(main, 0x0201B248, THUMB, g3d_init) {
    PUSH(LR);
    CALL(g3_init);
    CALL(g3d_glb_init);
    mem_write32(REG_GXSTAT, (mem_read32(REG_GXSTAT) & 0x3FFFFFFF) | 0x80000000);
    POP_RETURN();
}
