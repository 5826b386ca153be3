// The camera base class's hardware side and the frustum: loading the view
// and the two projections into the 3D engine, the inverse of view times
// projection with the 4x4 inverse it needs, a screen pixel turned into a
// world ray, the four side planes of the view volume and the sphere and
// point tests against them, and the camera's backward axis.
#include <utility>
#include "camera_layout.h"

using namespace cam;

namespace {

constexpr u32 ONE = 4096;
constexpr u32 GX_MTX_MODE = 0x10, GX_MTX_STORE = 0x13, GX_MTX_LOAD_4x3 = 0x17;
constexpr u32 MTX_MODE_POSITION_VECTOR = 2;
constexpr u32 PLANE_SIZE = 16, PLANE_COUNT = 4;

// (e * q + 2^31) >> 32: a 20.12 value times a 32.32 reciprocal, rounded;
// the product wraps in 64 bits as the guest's does.
i32 mul_recip(i32 e, i64 q) { return (i32)((i64)((u64)(i64)e * (u64)q + 0x80000000ull) >> 32); }

}  // namespace

// (camera, word): builds the view through the camera's slot 6 and the
// frustum planes through slot 8; the word is not used.
GUEST_FN(ov000, 0x0208DEA4, ARM, camera_refresh) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL_REG(vslot(R(4), MGR_UPDATE_VIEW));
    R(0) = R(4);
    CALL_REG(vslot(R(4), MGR_FRUSTUM));
    POP_RETURN();
}

// Projection first, then the view matrix into the position and vector
// matrices.
GUEST_FN(ov000, 0x0208DECC, ARM, camera_load_view) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL_REG(vslot(R(4), MGR_PROJECTION));
    const u32 word = SP_ALLOC(8);
    mem_write32(word, MTX_MODE_POSITION_VECTOR);
    R(0) = GX_MTX_MODE;
    R(1) = word;
    R(2) = 1;
    CALL(gx_send_list);
    SP_FREE(8);
    R(0) = GX_MTX_LOAD_4x3;
    R(1) = R(4) + VIEW;
    R(2) = 12;
    CALL(gx_send_list);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208DF14, ARM, camera_base_method_nop_0208DF14) { RETURN(); }
GUEST_FN(ov000, 0x0208E3BC, ARM, camera_base_method_nop_0208E3BC) { RETURN(); }
GUEST_FN(ov000, 0x0208E494, ARM, camera_base_method_nop_0208E494) { RETURN(); }

// (camera, sx, sy, near out, far out or 0) -> 0 for a pixel on the screen,
// -1 otherwise; the points are written either way. Screen x 0..255 and y
// 191..0 map to 0..1, then to device coordinates -1..1 at depths -1 (near)
// and +1 (far), carried back through the inverse of view times projection.
GUEST_FN(ov000, 0x0208DF18, ARM, camera_screen_to_world) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    R(0) = R(5) << 12;
    R(1) = 0xFF000;
    CALL(fx_div);
    const i32 u = (i32)R(0);
    R(0) = (R(6) - 191) << 12;
    R(1) = (u32)-0xBF000;
    CALL(fx_div);
    const i32 v = (i32)R(0);
    const u32 result = (u >= 0 && u <= (i32)ONE && v >= 0 && v <= (i32)ONE) ? 0 : 0xFFFFFFFF;
    R(0) = R(4);
    CALL(camera_inverse_view_proj);
    const u32 mtx = R(0);
    auto m = [&](u32 row, u32 col) { return (i64)rd(mtx + 16 * row + 4 * col); };
    const i64 x = 2 * ((i64)u - 2048), y = 2 * ((i64)v - 2048);
    i32 b[4];
    for (u32 j = 0; j < 4; j++) b[j] = (i32)((u32)(i32)((x * m(0, j) + y * m(1, j)) >> 12) + (u32)m(3, j));

    // The reciprocal of w runs on the divider while the numerators are
    // formed; the far point's division starts only after the near one's.
    auto project = [&](bool far, u32 out) {
        auto at_depth = [&](u32 j) { return far ? (u32)b[j] + (u32)m(2, j) : (u32)b[j] - (u32)m(2, j); };
        R(0) = at_depth(3);
        CALL(fx_inv_start);
        i32 p[3];
        for (u32 j = 0; j < 3; j++) p[j] = (i32)at_depth(j);
        CALL(div_result64);
        const i64 q = (i64)((u64)R(1) << 32 | R(0));
        for (u32 j = 0; j < 3; j++) wr(out + 4 * j, mul_recip(p[j], q));
    };
    project(false, R(7));
    if (R(8) != 0) project(true, R(8));
    R(0) = result;
    POP_RETURN();
}

// (src 4x4, dst 4x4) -> 0, or -1 for a singular matrix with dst holding the
// partly reduced identity. Gauss-Jordan elimination with partial pivoting in
// 20.12: the first of equally large pivots stays.
GUEST_FN(ov000, 0x0208E168, ARM, mtx44_inverse) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    i32 w[4][4], d[4][4];
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 4; c++) {
            w[r][c] = rd(R(4) + 16 * r + 4 * c);
            d[r][c] = r == c ? (i32)ONE : 0;
        }
    auto store = [&] {
        for (u32 r = 0; r < 4; r++)
            for (u32 c = 0; c < 4; c++) wr(R(5) + 16 * r + 4 * c, d[r][c]);
    };
    for (u32 k = 0; k < 4; k++) {
        LOOP_BACK();
        u32 pivot = k;
        u32 largest = (u32)abs32(w[k][k]);
        for (u32 r = k + 1; r < 4; r++) {
            const u32 size = (u32)abs32(w[r][k]);
            if (size > largest) largest = size, pivot = r;
        }
        if (largest == 0) {
            store();
            R(0) = 0xFFFFFFFF;
            POP_RETURN();
        }
        if (pivot != k)
            for (u32 c = 0; c < 4; c++) {
                std::swap(w[k][c], w[pivot][c]);
                std::swap(d[k][c], d[pivot][c]);
            }
        R(0) = (u32)w[k][k];
        CALL(fx_inv_wait64);
        const i64 q = (i64)((u64)R(1) << 32 | R(0));
        for (u32 c = 0; c < 4; c++) {
            w[k][c] = mul_recip(w[k][c], q);
            d[k][c] = mul_recip(d[k][c], q);
        }
        for (u32 r = 0; r < 4; r++) {
            if (r == k) continue;
            const i64 f = w[r][k];
            for (u32 c = 0; c < 4; c++) {
                w[r][c] = (i32)((u32)w[r][c] - (u32)(i32)(((i64)w[k][c] * f) >> 12));
                d[r][c] = (i32)((u32)d[r][c] - (u32)(i32)(((i64)d[k][c] * f) >> 12));
            }
        }
    }
    store();
    R(0) = 0;
    POP_RETURN();
}

// (camera) -> the address of its freshly computed inverse of view times
// the stored projection: the projection's inverse times the view's.
GUEST_FN(ov000, 0x0208E370, ARM, camera_inverse_view_proj) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 frame = SP_ALLOC(48 + 64 + 64);
    const u32 view_inv = frame, view_inv44 = frame + 48, proj_inv = frame + 112;
    R(0) = R(4) + VIEW;
    R(1) = view_inv;
    CALL(mtx43_inverse);
    R(0) = R(4) + PROJ_STORED;
    R(1) = proj_inv;
    CALL(mtx44_inverse);
    R(0) = view_inv;
    R(1) = view_inv44;
    CALL(mtx43_to_mtx44);
    R(0) = proj_inv;
    R(1) = view_inv44;
    R(2) = R(4) + INV_VIEW_PROJ;
    CALL(mtx44_concat);
    SP_FREE(48 + 64 + 64);
    R(0) = R(4) + INV_VIEW_PROJ;
    POP_RETURN();
}

// The stored projection (never loaded) and the loaded one, which also goes
// to the projection stack's slot 0.
GUEST_FN(ov000, 0x0208E3C0, ARM, camera_build_projection) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 fov = mem_read16(R(4) + FOV);
    const u32 frame = SP_ALLOC(16);
    auto perspective = [&](u32 scale, u32 load, u32 out, u32 ret) {
        R(0) = (u32)sine_table::sin_of(fov);
        R(1) = (u32)sine_table::cos_of(fov);
        R(2) = mem_read32(R(4) + ASPECT);
        R(3) = mem_read32(R(4) + NEAR);
        mem_write32(frame + 0, mem_read32(R(4) + FAR));
        mem_write32(frame + 4, scale);
        mem_write32(frame + 8, load);
        mem_write32(frame + 12, out);
        CALL(g3_perspective_mtx, ret);
    };
    perspective(mem_read32(R(4) + SCALE_W_STORED), 0, R(4) + PROJ_STORED, 0x0208E414);
    CALL(gx_flush_cmd_buffers, 0x0208E418);
    perspective(mem_read32(R(4) + SCALE_W), 1, R(4) + PROJ, 0x0208E460);
    mem_write32(frame, 0);
    R(0) = GX_MTX_STORE;
    R(1) = frame;
    R(2) = 1;
    CALL(gx_send_list, 0x0208E484);
    SP_FREE(16);
    POP_RETURN();
}

// ---- Frustum -----------------------------------------------------------------------

// The four side planes in view space from the vertical half-angle and the
// aspect: top and bottom lean by the half-angle, left and right by the
// horizontal half-angle whose tangent is aspect times the vertical one's.
GUEST_FN(ov000, 0x02087070, ARM, camera_frustum_update) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = ONE;
    R(1) = mem_read32(R(4) + ASPECT);
    CALL(fx_div);
    const i32 ia = (i32)R(0);
    const u32 fov = mem_read16(R(4) + FOV);
    const i32 s = sine_table::sin_of(fov), c = sine_table::cos_of(fov);
    i32 t = 0;
    if (c != 0) {
        R(0) = (u32)s;
        R(1) = (u32)c;
        CALL(fx_div);
        t = (i32)R(0);
    }
    R(0) = ONE;
    R(1) = (u32)t;
    CALL(fx_div);
    const i32 ct = (i32)R(0);
    const i32 h = rmul(ct, ia);
    const i32 h2 = rmul(h, h), ia2 = rmul(ia, ia);
    R(0) = (u32)h2 + (u32)ia2;
    CALL(fx_sqrt);
    CALL(fx_inv_wait64);
    const i64 r1 = (i64)((u64)R(1) << 32 | R(0));
    R(0) = (u32)h2 + ONE;
    CALL(fx_sqrt);
    CALL(fx_inv_wait64);
    const i64 r2 = (i64)((u64)R(1) << 32 | R(0));
    const i32 a = mul_recip(h, r1), b = mul_recip(ia, r1), cc = mul_recip(h, r2);
    const i32 dd = (i32)(((u64)r2 + 0x80000) >> 20);
    const i32 planes[4][4] = {{0, -a, -b, 0}, {0, a, -b, 0}, {cc, 0, -dd, 0}, {-cc, 0, -dd, 0}};
    for (u32 p = 0; p < PLANE_COUNT; p++)
        for (u32 j = 0; j < 4; j++) wr(R(4) + PLANES + PLANE_SIZE * p + 4 * j, planes[p][j]);
    POP_RETURN();
}

// (camera, out): the third column of the view rotation, the direction from
// the target toward the eye.
GUEST_FN(ov000, 0x02087D98, ARM, camera_view_axis_z) {
    mem_write32(R(1) + 0, mem_read32(R(0) + VIEW + 8));
    mem_write32(R(1) + 4, mem_read32(R(0) + VIEW + 20));
    mem_write32(R(1) + 8, mem_read32(R(0) + VIEW + 32));
    RETURN();
}

// (camera, sphere {x, y, z, radius}) -> 0 when the sphere lies wholly
// outside one of the four planes, else 1.
GUEST_FN(ov000, 0x02088014, ARM, camera_sphere_visible) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 v = SP_ALLOC(16);
    R(0) = R(5);
    R(1) = R(4) + VIEW;
    R(2) = v;
    CALL(mtx_mult_vec);
    const i32 radius = rd(R(5) + 12);
    u32 visible = 1;
    for (R(6) = 0; R(6) < PLANE_COUNT; R(6)++) {
        LOOP_BACK();
        const u32 plane = R(4) + PLANES + PLANE_SIZE * R(6);
        R(0) = plane;
        R(1) = v;
        CALL(vec_dot);
        const i32 e = (i32)(R(0) - mem_read32(plane + 12));
        if ((i32)((u32)e + (u32)radius) < 0) {
            visible = 0;
            break;
        }
    }
    SP_FREE(16);
    R(0) = visible;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02088098, ARM, camera_point_visible) {
    PUSH(LR);
    const u32 sphere = SP_ALLOC(16);
    copy_vec(sphere, R(1));
    mem_write32(sphere + 12, 0);
    R(1) = sphere;
    CALL(camera_sphere_visible);
    SP_FREE(16);
    POP_RETURN();
}
