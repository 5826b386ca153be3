// Vector, sphere and projection primitives of the fast memory, and the three
// tests of one collision triangle against a segment, a sphere standing still
// and a sphere moving along a vector.
#include "guest.h"
#include "coll_geom.h"

using namespace coll_geom;

namespace {

constexpr u32 NOT_PROJECTED = 0x80000000;
constexpr i32 EDGE_TOLERANCE = 4;
constexpr u32 SHARED_CORNER_TABLE = 0x020DAFA8;  // u16, indexed by edge i + edge j

// CollTriangle fields.
enum : u32 { TRI_FACE = 8, TRI_EDGES = 24, TRI_VERTICES = 72 };

u32 edge_plane(u32 tri, u32 i) { return tri + TRI_EDGES + 16 * i; }

V3 corner(u32 tri, u32 i) {
    const u32 array = mem_read32(mem_read32(tri + TRI_VERTICES) + 8);
    return load(array + 12 * mem_read16(tri + 2 * i));
}

// Bits 32-63 of the low 64 bits of inv x value, rounded.
i32 scaled_high(i64 inv, i32 value) {
    const u64 p = (u64)inv * (u64)(i64)value;
    return (i32)(u32)((p + 0x80000000ull) >> 32);
}

}  // namespace

// cam_project_point(camera manager, world point, s32 *x, s32 *y, stack: u8
// depth check) -> 1 with screen pixels (not clamped), 0 for a point in the
// camera plane or, with the check, outside the depth range.
GUEST_FN(itcm, 0x01FFE468, ARM, cam_project_point) {
    PUSH(LR);
    const u32 cam = R(0), point = R(1), out_x = R(2), out_y = R(3);
    const bool depth_check = (STACK_ARG(4) & 0xFF) != 0;
    const u32 v = SP_ALLOC(16);
    R(0) = point;
    R(1) = cam + 28;
    R(2) = v;
    CALL(mtx_mult_vec);                      // entry + 4
    const V3 view = load(v);
    SP_FREE(16);
    if (view.z == 0) {
        mem_write32(out_x, NOT_PROJECTED);
        mem_write32(out_y, NOT_PROJECTED);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = 0u - (u32)view.z;
    CALL(fx_inv_wait64);                     // entry + 8
    const i64 inv = (i64)((u64)R(1) << 32 | R(0));
    const i32 m00 = (i32)mem_read32(cam + 140), m11 = (i32)mem_read32(cam + 160);
    const i32 m20 = (i32)mem_read32(cam + 172), m21 = (i32)mem_read32(cam + 176);
    const i32 m22 = (i32)mem_read32(cam + 180), m32 = (i32)mem_read32(cam + 196);
    const i32 zc = (i32)((u32)rmul(m22, view.z) + (u32)m32);
    const i32 d = scaled_high(inv, zc);
    if (depth_check && (d < -4096 || d > 4096)) {
        mem_write32(out_x, NOT_PROJECTED);
        mem_write32(out_y, NOT_PROJECTED);
        R(0) = 0;
        POP_RETURN();
    }
    const i32 xc = (i32)((u32)rmul(m20, view.z) + (u32)rmul(m00, view.x));
    const u32 px = (u32)scaled_high(inv, xc);
    mem_write32(out_x, (u32)((i32)((px + 4096) * 128 + 2048) >> 12));
    const i32 yc = (i32)((u32)rmul(m11, view.y) + (u32)rmul(m21, view.z));
    const u32 py = (u32)scaled_high(inv, yc);
    mem_write32(out_y, 192u - (u32)((i32)((py + 4096) * 96 + 2048) >> 12));
    R(0) = 1;
    POP_RETURN();
}

// ray_plane_intersect(plane, point, direction, s32 *t) -> 1 with the line
// parameter at the plane (not range-checked), 0 for a parallel direction.
GUEST_FN(itcm, 0x01FFE61C, ARM, ray_plane_intersect) {
    PUSH(LR);
    const u32 plane = R(0), point = R(1), dir = R(2), out = R(3);
    const i32 den = dot(load(plane), load(dir));
    if (den == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(plane + 12) - (u32)dot(load(plane), load(point));
    R(1) = (u32)den;
    CALL(fx_div);                            // entry + 4
    mem_write32(out, R(0));
    R(0) = 1;
    POP_RETURN();
}

// vec_normalize_nonzero(v) -> 0 for the zero vector (left alone), else 1.
GUEST_FN(itcm, 0x01FFFB4C, ARM, vec_normalize_nonzero) {
    PUSH(LR);
    const u32 v = R(0);
    if (mem_read32(v) == 0 && mem_read32(v + 4) == 0 && mem_read32(v + 8) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(1) = v;
    CALL(vec_normalize);                     // entry + 4
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(itcm, 0x01FFFB80, ARM, vec_distance_sq) {
    R(0) = (u32)distance_sq(load(R(0)), load(R(1)));
    RETURN();
}

// sphere_contains_point(sphere, point): on the surface counts as inside.
GUEST_FN(itcm, 0x01FFEBE0, ARM, sphere_contains_point) {
    const i32 r = (i32)mem_read32(R(0) + 12);
    R(0) = distance_sq(load(R(0)), load(R(1))) <= rmul(r, r) ? 1 : 0;
    RETURN();
}

// sphere_overlap(a, b): touching spheres overlap.
GUEST_FN(itcm, 0x01FFEC34, ARM, sphere_overlap) {
    const i32 s = (i32)(mem_read32(R(0) + 12) + mem_read32(R(1) + 12));
    R(0) = distance_sq(load(R(0)), load(R(1))) <= rmul(s, s) ? 1 : 0;
    RETURN();
}

GUEST_FN(itcm, 0x01FFFBEC, ARM, vec_scale_inplace) {
    const u32 v = R(0);
    const i32 k = (i32)R(1);
    mem_write32(v + 0, (u32)rmul((i32)mem_read32(v + 0), k));
    mem_write32(v + 4, (u32)rmul((i32)mem_read32(v + 4), k));
    mem_write32(v + 8, (u32)rmul((i32)mem_read32(v + 8), k));
    RETURN();
}

// tri_normal(out, a, b, c): unit normal of (b - a) x (c - a); 0 and the zero
// vector for a degenerate triangle.
GUEST_FN(itcm, 0x01FFFC44, ARM, tri_normal) {
    PUSH(LR);
    const u32 out = R(0), a = R(1), b = R(2), c = R(3);
    const u32 e = SP_ALLOC(24);
    R(0) = b;
    R(1) = a;
    R(2) = e;
    CALL(vec_sub);                           // entry + 4
    R(0) = c;
    R(1) = a;
    R(2) = e + 12;
    CALL(vec_sub);                           // entry + 8
    R(0) = e;
    R(1) = e + 12;
    R(2) = out;
    CALL(vec_cross);                         // entry + 12
    SP_FREE(24);
    R(0) = out;
    CALL(vec_normalize_nonzero);             // entry + 16
    POP_RETURN();
}

// vec_angle_between(a, b) -> 0..pi in 20.12 radians.
GUEST_FN(itcm, 0x01FFFC94, ARM, vec_angle_between) {
    PUSH(LR);
    const u32 a = R(0), b = R(1);
    const u32 w = SP_ALLOC(16);
    R(2) = w;
    CALL(vec_cross);                         // entry + 4
    R(0) = w;
    CALL(vec_length);                        // entry + 8
    SP_FREE(16);
    const u32 s = R(0);
    R(1) = (u32)dot(load(a), load(b));
    R(0) = s;
    CALL(fx_atan2_rad);                      // entry + 12
    POP_RETURN();
}

// tri_sphere_overlap(triangle, sphere, s32 *depth) -> 1 with the depth when
// the sphere standing still touches the triangle from its front.
GUEST_FN(itcm, 0x01FFE668, ARM, tri_sphere_overlap) {
    PUSH(LR);
    const u32 tri = R(0), sphere = R(1), out = R(2);
    const V3 c = load(sphere);
    const i32 r = (i32)mem_read32(sphere + 12);
    const i32 dist = plane_distance(tri + TRI_FACE, c);
    R(0) = 0;
    if (dist > r || dist < 0) POP_RETURN();
    i32 best = 0;
    u32 bi = 0, prev = 0, cnt = 0;
    for (u32 i = 0; i < 3; i++) {
        LOOP_BACK();
        const i32 e = plane_distance(edge_plane(tri, i), c);
        if (e >= r) {
            R(0) = 0;
            POP_RETURN();
        }
        if (e > best) {
            prev = bi;
            bi = i;
            best = e;
        }
        if (e > 0) cnt++;
    }
    if (best == 0) {
        mem_write32(out, (u32)(r - dist));
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = (u32)rmul(r, r) - (u32)rmul(dist, dist);
    CALL(fx_sqrt);                           // entry + 4
    const i32 h = (i32)R(0);
    if (best > h) {
        R(0) = 0;
        POP_RETURN();
    }
    if (cnt == 1) {
        const V3 a = corner(tri, bi), b = corner(tri, bi == 2 ? 0 : bi + 1);
        const V3 e = sub(a, b), w = sub(a, c);
        const i32 k = dot(e, w);
        if (k <= 0 || k > dot(e, e)) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = (u32)rmul(best, best) + (u32)rmul(dist, dist);
        CALL(fx_sqrt);                       // entry + 8
        mem_write32(out, (u32)r - R(0));
        R(0) = 1;
        POP_RETURN();
    }
    if (bi + prev == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 shared = mem_read16(SHARED_CORNER_TABLE + 2 * (bi + prev));
    const u32 centre = SP_ALLOC(8 + 24);
    const u32 vtx = centre + 12;
    store(centre, c);
    store(vtx, corner(tri, shared));
    R(0) = vtx;
    R(1) = centre;
    CALL(vec_distance);                      // entry + 12
    SP_FREE(8 + 24);
    const i32 dv = (i32)R(0);
    if (dv >= h) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = (u32)rmul(dv, dv) + (u32)rmul(dist, dist);
    CALL(fx_sqrt);                           // entry + 16
    mem_write32(out, (u32)r - R(0));
    R(0) = 1;
    POP_RETURN();
}

// tri_segment_hit(triangle, origin, vector, s32 *t) -> 1 when origin + t x
// vector (t in 0..1.0) lies on the triangle, edges with a tolerance of 4.
GUEST_FN(itcm, 0x01FFE904, ARM, tri_segment_hit) {
    PUSH(LR);
    const u32 tri = R(0), origin = R(1), vec = R(2), out = R(3);
    R(0) = tri + TRI_FACE;
    CALL(ray_plane_intersect);               // entry + 4
    if (R(0) == 0) POP_RETURN();
    const i32 t = (i32)mem_read32(out);
    R(0) = 0;
    if (t < 0 || t > 4096) POP_RETURN();
    const V3 p = add(load(origin), scale(load(vec), t));
    for (u32 i = 0; i < 3; i++) {
        LOOP_BACK();
        if (plane_distance(edge_plane(tri, i), p) > EDGE_TOLERANCE) {
            R(0) = 0;
            POP_RETURN();
        }
    }
    R(0) = 1;
    POP_RETURN();
}

// tri_sphere_sweep(triangle, sphere at the start, move, s32 *depth, stack:
// s32 *t) -> 1 when the sphere moving toward the front of the face meets the
// triangle; the depth is how far the end position reaches behind the face.
GUEST_FN(itcm, 0x01FFEA18, ARM, tri_sphere_sweep) {
    PUSH(LR);
    const u32 tri = R(0), sphere = R(1), move = R(2), out_depth = R(3);
    const u32 out_t = STACK_ARG(4);
    R(0) = tri + TRI_FACE;
    R(1) = sphere;
    R(2) = move;
    R(3) = out_t;
    CALL(ray_plane_intersect);               // entry + 4
    if (R(0) == 0) POP_RETURN();
    const V3 c = load(sphere);
    const V3 m = load(move);
    const i32 r = (i32)mem_read32(sphere + 12);
    const i32 t = (i32)mem_read32(out_t);
    R(0) = 0;
    if (plane_distance(tri + TRI_FACE, c) < 0) POP_RETURN();
    const V3 n = load(tri + TRI_FACE);
    R(0) = (u32)r;
    R(1) = 0u - (u32)dot(n, m);
    CALL(fx_div);                            // entry + 8
    const i32 s = (i32)R(0);
    R(0) = 0;
    if (t < (i32)(0u - (u32)s) || t > (i32)((u32)s + 4096)) POP_RETURN();
    const V3 q = add(c, scale(m, t));
    if (plane_distance(tri + TRI_FACE, q) > r) POP_RETURN();
    for (u32 i = 0; i < 3; i++) {
        LOOP_BACK();
        if (plane_distance(edge_plane(tri, i), q) >= r) {
            R(0) = 0;
            POP_RETURN();
        }
    }
    const V3 end = add(c, m);
    mem_write32(out_depth, (u32)r + mem_read32(tri + TRI_FACE + 12) - (u32)dot(n, end));
    R(0) = 1;
    POP_RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(col_segment_test, tri_segment_hit);
