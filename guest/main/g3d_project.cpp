// Screen projection (world points to 3D-screen pixels and pixels back to
// points on the near and far planes) and drawing a single shape of a model
// outside the render engine.
#include "g3d_lib.h"

using namespace g3d;

namespace {

// a / w in 20.12 from q = 2^44 / w: bits 32-63 of a x q + 2^31.
i32 mulq(i32 a, u64 q) { return (i32)(((u64)(i64)a * q + 0x80000000u) >> 32); }

i32 dot_shift(i64 s) { return (i32)(s >> 12); }

i32 half_toward_zero(i32 v) { return v / 2; }

}  // namespace

// Projects a world position to a pixel; 0 inside the view, -1 outside (the
// pixel is written either way).
GUEST_FN(main, 0x0201B5E4, ARM, g3d_world_to_screen) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = SP_ALLOC(12 + 16);  // v, then the viewport words
    R(1) = GLB_CAMERA;
    R(2) = R(6);
    CALL(mtx_mult_vec);
    const i64 vx = (i32)mem_read32(R(6)), vy = (i32)mem_read32(R(6) + 4), vz = (i32)mem_read32(R(6) + 8);
    auto P = [](u32 r, u32 c) { return (i64)(i32)mem_read32(GLB_PROJ + 16 * r + 4 * c); };
    const i32 w = dot_shift(vx * P(0, 3) + vy * P(1, 3) + vz * P(2, 3)) + (i32)P(3, 3);
    R(0) = (u32)w;
    CALL(fx_inv_start);
    const i32 xc = dot_shift(vx * P(0, 0) + vy * P(1, 0) + vz * P(2, 0)) + (i32)P(3, 0);
    const i32 yc = dot_shift(vx * P(0, 1) + vy * P(1, 1) + vz * P(2, 1)) + (i32)P(3, 1);
    CALL(div_result_64);
    const u64 q = ((u64)R(1) << 32) | R(0);
    const i32 sx = half_toward_zero(mulq(xc, q) + 4096);
    const i32 sy = half_toward_zero(mulq(yc, q) + 4096);
    const u32 result = (sx < 0 || sy < 0 || sx > 4096 || sy > 4096) ? 0xFFFFFFFF : 0;
    const u32 vp = R(6) + 12;
    R(0) = vp;
    R(1) = vp + 4;
    R(2) = vp + 8;
    R(3) = vp + 12;
    CALL(g3d_glb_get_viewport);
    const i32 x1 = (i32)mem_read32(vp), y1 = (i32)mem_read32(vp + 4);
    const i32 x2 = (i32)mem_read32(vp + 8), y2 = (i32)mem_read32(vp + 12);
    mem_write32(R(4), (u32)(((i32)((u32)(x2 - x1) * (u32)sx + 2048) >> 12) + x1));
    mem_write32(R(5), (u32)(191 - ((i32)((u32)(y2 - y1) * (u32)sy + 2048) >> 12) - y1));
    SP_FREE(12 + 16);
    R(0) = result;
    POP_RETURN();
}

// Turns a pixel into the points where its viewing ray crosses the near and
// (when asked) the far plane.
GUEST_FN(main, 0x0201B76C, ARM, g3d_screen_to_world) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = SP_ALLOC(16);
    R(0) = R(8);
    R(1) = R(8) + 4;
    R(2) = R(8) + 8;
    R(3) = R(8) + 12;
    CALL(g3d_glb_get_viewport);
    const i32 x1 = (i32)mem_read32(R(8)), y1 = (i32)mem_read32(R(8) + 4);
    const i32 x2 = (i32)mem_read32(R(8) + 8), y2 = (i32)mem_read32(R(8) + 12);
    SP_FREE(16);
    R(0) = (R(4) - (u32)x1) << 12;
    R(1) = (u32)(x2 - x1) << 12;
    CALL(fx_div);
    const i32 nx = (i32)R(0);
    R(0) = (R(5) + (u32)y1 - 191) << 12;
    R(1) = (u32)(-(y2 - y1)) << 12;
    CALL(fx_div);
    const i32 ny = (i32)R(0);
    const u32 result = (nx >= 0 && nx <= 4096 && ny >= 0 && ny <= 4096) ? 0 : 0xFFFFFFFF;
    const i64 cx = 2 * nx - 4096, cy = 2 * ny - 4096;
    CALL(g3d_glb_get_inv_view_projection_mtx);
    const u32 m = R(0);
    auto M = [&](u32 r, u32 c) { return (i64)(i32)mem_read32(m + 16 * r + 4 * c); };
    i32 b[4];
    for (u32 c = 0; c < 4; c++) b[c] = dot_shift(cx * M(0, c) + cy * M(1, c)) + (i32)M(3, c);
    R(0) = (u32)(b[3] - (i32)M(2, 3));
    CALL(fx_inv_start);
    i32 far[4];
    if (R(7) != 0)
        for (u32 c = 0; c < 4; c++) far[c] = b[c] + (i32)M(2, c);
    CALL(div_result_64);
    u64 q = ((u64)R(1) << 32) | R(0);
    for (u32 c = 0; c < 3; c++) mem_write32(R(6) + 4 * c, (u32)mulq(b[c] - (i32)M(2, c), q));
    if (R(7) != 0) {
        R(0) = (u32)far[3];
        CALL(fx_inv_start);
        CALL(div_result_64);
        q = ((u64)R(1) << 32) | R(0);
        for (u32 c = 0; c < 3; c++) mem_write32(R(7) + 4 * c, (u32)mulq(far[c], q));
    }
    R(0) = result;
    POP_RETURN();
}

// One shape with one material, bracketed by the model's position scale.
GUEST_FN(main, 0x02023548, ARM, g3d_draw_one_shape) {
    PUSH(4-8, LR);
    R(4) = R(0);  // model
    R(5) = R(1);  // material index
    R(6) = R(2);  // shape index
    R(7) = R(3);  // send the material
    const u32 scale = mem_read32(R(4) + 28);
    if (scale != 4096) G3D_SEND(MTX_SCALE, scale, scale, scale);
    bool draw_shape = true;
    if (R(7) != 0) {
        const u32 mb = R(4) + mem_read32(R(4) + 8);
        R(8) = mb + dict_offset(mb + 4, R(5));
        u32 pa = mem_read32(R(8) + 12);
        if ((pa & 0x1F0000) == 0) {
            draw_shape = false;
        } else {
            const u32 mf = mem_read16(R(8) + 30);
            if (mf & 0x20) pa &= ~0x1F0000u;
            G3D_SEND(0x00293130, mem_read32(R(8) + 4), mem_read32(R(8) + 8), pa, 0x00002B2A, mem_read32(R(8) + 20),
                     mem_read16(R(8) + 28));
            if (mf & 0x1) {
                const u32 s = SP_ALLOC(56);
                u32 sf = 0x8;
                u32 p = R(8) + 44;
                if (mf & 0x2) sf |= 0x1;
                else {
                    mem_write32(s + 24, mem_read32(p));
                    mem_write32(s + 28, mem_read32(p + 4));
                    p += 8;
                }
                if (mf & 0x4) sf |= 0x2;
                else {
                    mem_write16(s + 32, mem_read16(p));
                    mem_write16(s + 34, mem_read16(p + 2));
                    p += 4;
                }
                if (mf & 0x8) sf |= 0x4;
                else {
                    mem_write32(s + 36, mem_read32(p));
                    mem_write32(s + 40, mem_read32(p + 4));
                }
                mem_write32(s, sf);
                mem_write16(s + 44, mem_read16(R(8) + 32));
                mem_write16(s + 46, mem_read16(R(8) + 34));
                mem_write32(s + 48, mem_read32(R(8) + 36));
                mem_write32(s + 52, mem_read32(R(8) + 40));
                R(0) = s;
                CALL_REG(mem_read32(TEXMTX_FNS + 4 * mem_read8(R(4) + 22)));
                SP_FREE(56);
            }
        }
    }
    if (draw_shape) {
        const u32 sb = R(4) + mem_read32(R(4) + 12);
        const u32 shape = sb + dict_offset(sb, R(6));
        R(0) = shape + mem_read32(shape + 8);
        R(1) = mem_read32(shape + 12);
        CALL(gx_send_display_list);
    }
    const u32 inverse = mem_read32(R(4) + 32);
    if (inverse != 4096) G3D_SEND(MTX_SCALE, inverse, inverse, inverse);
    POP_RETURN();
}
