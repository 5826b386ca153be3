// Small 20.12 geometry of the common engine: axis boxes (measures,
// containment, growth), spheres and upright cylinders (containment and
// overlap), moving spheres against boxes, spheres and cylinders (the time of
// first contact as a fraction of the move, 0 = start, 4096 = end), segments
// and lines against spheres, and the planes of a map triangle. Boxes count
// their minimum as inside and their maximum as outside.
#include "guest.h"

namespace {

enum : u32 {
    SECTION_TABLES_WORD = 0x027E0F6C,
    // MapSectionRecord.
    R_CORNER_A = 0, R_CORNER_B = 2, R_CORNER_C = 4, R_WORD_INDEX = 6,
    R_FACE_NORMAL = 8, R_FACE_DIST = 20, R_EDGE_AB = 24, R_EDGE_BC = 40, R_EDGE_CA = 56,
    PLANE_DIST = 12, R_OWNER = 72,
    T_POINTS = 8,
    // AxisBox
    B_MIN = 0, B_MAX = 12,
    // Sphere {centre, radius}; cylinder {base centre, radius, height}.
    S_RADIUS = 12, C_RADIUS = 12, C_HEIGHT = 16,
};

constexpr i32 ONE = 4096;

struct V3 {
    i32 x, y, z;
};

inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
inline V3 load(u32 a) { return {rd(a), rd(a + 4), rd(a + 8)}; }
inline void store(u32 a, V3 v) { wr(a, v.x); wr(a + 4, v.y); wr(a + 8, v.z); }
inline i32 add(i32 a, i32 b) { return (i32)((u32)a + (u32)b); }
inline i32 sub(i32 a, i32 b) { return (i32)((u32)a - (u32)b); }
inline V3 vsub(V3 a, V3 b) { return {sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)}; }
inline i32 comp(V3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// (a · q + 2^31) >> 32 with q a 32.32 reciprocal: a / w rounded, low word.
inline i32 mul_recip(i32 a, u64 q) { return (i32)(u32)(((u64)(i64)a * q + 0x80000000ull) >> 32); }

inline bool in_unit(i32 t) { return t >= 0 && t <= ONE; }

}  // namespace

// r0 = out, r1 = record: the triangle's attribute word through the
// section tables' word array.
GUEST_FN(ov000, 0x0208E498, ARM, map_record_word) {
    R(2) = mem_read16(R(1) + R_WORD_INDEX);
    R(1) = mem_read32(SECTION_TABLES_WORD);
    TAIL(ptr_array_get);
}

// r0 = record: face plane from the three corners, then the three edge
// planes, each normal in the face plane pointing away from the triangle.
GUEST_FN(ov000, 0x0208E4B4, ARM, map_record_build_planes) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r = R(4);
    const u32 points = mem_read32(mem_read32(r + R_OWNER) + T_POINTS);
    const u32 a = points + 12 * mem_read16(r + R_CORNER_A);
    const u32 b = points + 12 * mem_read16(r + R_CORNER_B);
    const u32 c = points + 12 * mem_read16(r + R_CORNER_C);
    const u32 edge = SP_ALLOC(16);
    R(0) = r + R_FACE_NORMAL; R(1) = a; R(2) = b; R(3) = c;
    CALL(tri_normal);
    R(0) = r + R_FACE_NORMAL; R(1) = a;
    CALL(vec_dot);
    wr(r + R_FACE_DIST, (i32)R(0));
    const struct { u32 from, to, plane; } edges[3] = {{a, b, R_EDGE_AB}, {b, c, R_EDGE_BC}, {c, a, R_EDGE_CA}};
    for (const auto &e : edges) {
        store(edge, vsub(load(e.to), load(e.from)));
        R(0) = edge; R(1) = r + R_FACE_NORMAL; R(2) = r + e.plane;
        CALL(vec_cross);
        R(0) = r + e.plane;
        CALL(vec_normalize_nonzero);
        R(0) = r + e.plane; R(1) = e.from;
        CALL(vec_dot);
        wr(r + e.plane + PLANE_DIST, (i32)R(0));
    }
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208E620, ARM, box_is_valid) {
    const V3 lo = load(R(0) + B_MIN), hi = load(R(0) + B_MAX);
    R(0) = (hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0208E650, ARM, box_center) {
    const V3 lo = load(R(0) + B_MIN), hi = load(R(0) + B_MAX);
    store(R(1), {add(lo.x, hi.x) >> 1, add(lo.y, hi.y) >> 1, add(lo.z, hi.z) >> 1});
    RETURN();
}

GUEST_FN(ov000, 0x0208E690, ARM, box_width_x) {
    R(0) = (u32)abs32(sub(rd(R(0) + B_MAX), rd(R(0) + B_MIN)));
    RETURN();
}

GUEST_FN(ov000, 0x0208E6A4, ARM, box_depth_z) {
    R(0) = (u32)abs32(sub(rd(R(0) + B_MAX + 8), rd(R(0) + B_MIN + 8)));
    RETURN();
}

GUEST_FN(ov000, 0x0208E6B8, ARM, box_height_y) {
    R(0) = (u32)abs32(sub(rd(R(0) + B_MAX + 4), rd(R(0) + B_MIN + 4)));
    RETURN();
}

namespace {
inline bool within(i32 lo, i32 v, i32 hi) { return lo <= v && v < hi; }
}  // namespace

GUEST_FN(ov000, 0x0208E6CC, ARM, point_in_box) {
    const V3 lo = load(R(0) + B_MIN), hi = load(R(0) + B_MAX), p = load(R(1));
    R(0) = (within(lo.x, p.x, hi.x) && within(lo.y, p.y, hi.y) && within(lo.z, p.z, hi.z)) ? 1 : 0;
    RETURN();
}

// Seen from above: x and z only.
GUEST_FN(ov000, 0x0208E744, ARM, box_overlap_test) {
    const V3 lo = load(R(0) + B_MIN), hi = load(R(0) + B_MAX), p = load(R(1));
    R(0) = (within(lo.x, p.x, hi.x) && within(lo.z, p.z, hi.z)) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0208E788, ARM, point_in_box_xy) {
    const V3 lo = load(R(0) + B_MIN), hi = load(R(0) + B_MAX), p = load(R(1));
    R(0) = (within(lo.x, p.x, hi.x) && within(lo.y, p.y, hi.y)) ? 1 : 0;
    RETURN();
}

// r0 = box, r1 = sphere: its centre in the box grown by the radius.
GUEST_FN(ov000, 0x0208E7CC, ARM, sphere_in_box) {
    PUSH(LR);
    const u32 sphere = R(1);
    const u32 grown = SP_ALLOC(24);
    store(grown + B_MIN, load(R(0) + B_MIN));
    store(grown + B_MAX, load(R(0) + B_MAX));
    R(0) = grown;
    R(1) = mem_read32(sphere + S_RADIUS);
    CALL(box_pad_uniform);
    R(0) = grown;
    R(1) = sphere;
    CALL(point_in_box);
    SP_FREE(24);
    POP_RETURN();
}

// r0 = box, r1 = sphere, r2 = move, r3 = out time: the first face of the
// grown box (in a fixed order, not the earliest) that the centre crosses
// during the move. A centre that starts inside reports nothing.
GUEST_FN(ov000, 0x0208E81C, ARM, sphere_sweep_box) {
    PUSH(4-6, LR);
    R(4) = R(1);  // sphere
    R(5) = R(2);  // move
    R(6) = R(3);  // out time
    const u32 frame = SP_ALLOC(40);  // grown box, then a face normal
    const u32 grown = frame, normal = frame + 24;
    store(grown + B_MIN, load(R(0) + B_MIN));
    store(grown + B_MAX, load(R(0) + B_MAX));
    R(0) = grown;
    R(1) = mem_read32(R(4) + S_RADIUS);
    CALL(box_pad_uniform);
    const V3 centre = load(R(4));
    const V3 lo = load(grown + B_MIN), hi = load(grown + B_MAX);
    const V3 move = load(R(5));
    const struct { int axis; bool at_max; } faces[6] = {{2, true}, {2, false}, {0, true}, {0, false}, {1, true}, {1, false}};
    u32 result = 0;
    for (const auto &f : faces) {
        LOOP_BACK();
        const i32 sign = f.at_max ? -ONE : ONE;
        store(normal, {f.axis == 0 ? sign : 0, f.axis == 1 ? sign : 0, f.axis == 2 ? sign : 0});
        R(0) = R(5);
        R(1) = normal;
        CALL(vec_dot);
        if ((i32)R(0) <= 0) continue;
        const i32 face = comp(f.at_max ? hi : lo, f.axis);
        R(0) = (u32)sub(face, comp(centre, f.axis));
        R(1) = (u32)comp(move, f.axis);
        CALL(fx_div);
        const i32 u = (i32)R(0);
        if (!in_unit(u)) continue;
        bool inside = true;
        for (int other = 0; other < 3; other++) {
            if (other == f.axis) continue;
            const i32 q = add(comp(centre, other), rmul(comp(move, other), u));
            if (!within(comp(lo, other), q, comp(hi, other))) inside = false;
        }
        if (!inside) continue;
        wr(R(6), u);
        result = 1;
        break;
    }
    SP_FREE(40);
    R(0) = result;
    POP_RETURN();
}

// r0 = box, r1 = point: per axis, the point becomes the minimum when at or
// below it and the maximum when at or above it.
GUEST_FN(ov000, 0x0208ED14, ARM, box_extend) {
    for (u32 k = 0; k < 3; k++) {
        const i32 p = rd(R(1) + 4 * k);
        if (p <= rd(R(0) + B_MIN + 4 * k)) wr(R(0) + B_MIN + 4 * k, p);
        if (p >= rd(R(0) + B_MAX + 4 * k)) wr(R(0) + B_MAX + 4 * k, p);
    }
    RETURN();
}

GUEST_FN(ov000, 0x0208ED78, ARM, box_pad) {
    for (u32 k = 0; k < 3; k++) {
        const i32 d = rd(R(1) + 4 * k);
        wr(R(0) + B_MIN + 4 * k, sub(rd(R(0) + B_MIN + 4 * k), d));
        wr(R(0) + B_MAX + 4 * k, add(rd(R(0) + B_MAX + 4 * k), d));
    }
    RETURN();
}

GUEST_FN(ov000, 0x0208EDA0, ARM, box_pad_uniform) {
    const i32 d = (i32)R(1);
    for (u32 k = 0; k < 3; k++) {
        wr(R(0) + B_MIN + 4 * k, sub(rd(R(0) + B_MIN + 4 * k), d));
        wr(R(0) + B_MAX + 4 * k, add(rd(R(0) + B_MAX + 4 * k), d));
    }
    RETURN();
}

// r0 = sphere a (standing still), r1 = sphere b, r2 = b's move, r3 = out
// first contact time.
GUEST_FN(ov000, 0x0208EDEC, ARM, sphere_sweep_fixed) {
    PUSH(LR);
    const u32 frame = SP_ALLOC(24);  // stack args: t_first, t_second; zero move; second time
    const u32 zero = frame + 8, second = frame + 20;
    store(zero, {0, 0, 0});
    mem_write32(frame + 0, R(3));
    mem_write32(frame + 4, second);
    R(3) = R(2);
    R(2) = R(1);
    R(1) = zero;
    CALL(sphere_sweep_sphere);
    SP_FREE(24);
    POP_RETURN();
}

// r0 = sphere a, r1 = a's move, r2 = sphere b, r3 = b's move; stack: out
// first time, out second time. Spheres already touching meet at 0.
GUEST_FN(ov000, 0x0208EE30, ARM, sphere_sweep_sphere) {
    PUSH(4-5, LR);
    const u32 sa = R(0), va = R(1), sb = R(2), vb = R(3);
    R(4) = STACK_ARG(4);
    R(5) = STACK_ARG(5);
    const u32 frame = SP_ALLOC(24);  // D, V
    const u32 d = frame, v = frame + 12;
    store(d, vsub(load(sb), load(sa)));
    store(v, vsub(load(vb), load(va)));
    const i32 rr = add(rd(sa + S_RADIUS), rd(sb + S_RADIUS));
    const i32 r2 = rmul(rr, rr);
    u32 result = 0;
    R(0) = d; R(1) = d;
    CALL(vec_dot);
    const i32 c = (i32)R(0);
    if (c <= r2) {
        wr(R(4), 0);
        wr(R(5), 0);
        result = 1;
    } else {
        R(0) = v; R(1) = v;
        CALL(vec_dot);
        const i32 a = (i32)R(0);
        if (a > 0) {
            R(0) = d; R(1) = v;
            CALL(vec_dot);
            const i32 b = (i32)((u32)R(0) * 2);
            const i32 disc = sub(rmul(b, b), (i32)(4u * (u32)rmul(a, sub(c, r2))));
            if (disc >= 0) {
                R(0) = (u32)disc;
                CALL(fx_sqrt);
                const i32 s = (i32)R(0);
                R(0) = (u32)a * 2;
                CALL(fx_inv_wait64);
                const u64 q = (u64)R(1) << 32 | R(0);
                const i32 ta = mul_recip(sub(s, b), q);
                const i32 tb = mul_recip(sub(sub(0, s), b), q);
                if (in_unit(ta) || in_unit(tb)) {
                    wr(R(4), ta < tb ? ta : tb);
                    wr(R(5), ta < tb ? tb : ta);
                    result = 1;
                }
            }
        }
    }
    SP_FREE(24);
    R(0) = result;
    POP_RETURN();
}

namespace {

// Steps shared by the segment and line tests up to the discriminant. A
// zero-length segment is answered by the overlap of a same-sized sphere at
// p0 (`zero` set, `result` holding it); otherwise `disc`, `b` and `a`.
struct SegmentTerms {
    bool zero;
    u32 result;
    i32 a, b, disc;
};

inline SegmentTerms segment_terms(CpuContext *ctx, auto site_, u32 sphere, u32 p0, u32 p1, i32 extra, u32 scratch,
                                  u32 ret_overlap, u32 ret_dot1, u32 ret_dot2, u32 ret_dot3) {
    const i32 r = add(rd(sphere + S_RADIUS), extra);
    const u32 w = scratch, d = scratch + 12;
    store(w, vsub(load(p0), load(sphere)));
    store(d, vsub(load(p1), load(p0)));
    R(0) = d; R(1) = d;
    CALL(vec_dot, ret_dot1);
    const i32 a = (i32)R(0);
    if (a == 0) {
        store(scratch + 24, load(p0));
        wr(scratch + 36, rd(sphere + S_RADIUS));
        R(0) = sphere;
        R(1) = scratch + 24;
        CALL(sphere_overlap, ret_overlap);
        return {true, R(0), 0, 0, 0};
    }
    R(0) = d; R(1) = w;
    CALL(vec_dot, ret_dot2);
    const i32 b = (i32)R(0);
    R(0) = w; R(1) = w;
    CALL(vec_dot, ret_dot3);
    const i32 c = (i32)R(0);
    const i32 disc = sub(rmul(b, b), rmul(sub(c, rmul(r, r)), a));
    return {false, 0, a, b, disc};
}

}  // namespace

// r0 = sphere, r1 = p0, r2 = p1, r3 = extra radius: 1 when the segment
// crosses the grown sphere's surface. A segment wholly inside crosses none.
GUEST_FN(ov000, 0x0208EFD0, ARM, sphere_segment_hit) {
    PUSH(LR);
    const u32 scratch = SP_ALLOC(40);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE(), r3 = NEXT_SITE(), r4 = NEXT_SITE();
    const SegmentTerms t = segment_terms(ctx, site_, R(0), R(1), R(2), (i32)R(3), scratch, r1, r2, r3, r4);
    u32 result = t.result;
    if (!t.zero) {
        result = 0;
        if (t.disc >= 0) {
            R(0) = (u32)t.disc;
            CALL(fx_sqrt);
            const i32 root = (i32)R(0);
            R(0) = (u32)t.a;
            CALL(fx_inv);
            const i32 k = (i32)R(0);
            const i32 t1 = rmul(sub(sub(0, t.b), root), k);
            const i32 t2 = rmul(sub(root, t.b), k);
            result = (in_unit(t1) || in_unit(t2)) ? 1 : 0;
        }
    }
    SP_FREE(40);
    R(0) = result;
    POP_RETURN();
}

// r0 = sphere, r1 = p0, r2 = p1, r3 = extra radius: 1 when the line through
// the two points passes within the grown radius.
GUEST_FN(ov000, 0x0208F140, ARM, sphere_line_hit) {
    PUSH(LR);
    const u32 scratch = SP_ALLOC(40);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE(), r3 = NEXT_SITE(), r4 = NEXT_SITE();
    const SegmentTerms t = segment_terms(ctx, site_, R(0), R(1), R(2), (i32)R(3), scratch, r1, r2, r3, r4);
    SP_FREE(40);
    R(0) = t.zero ? t.result : (t.disc >= 0 ? 1u : 0u);
    POP_RETURN();
}

// r0 = cylinder, r1 = point: inside the height span (both ends included)
// and within the radius.
GUEST_FN(ov000, 0x0208F234, ARM, cylinder_contains_point) {
    PUSH(LR);
    const i32 dy = sub(rd(R(1) + 4), rd(R(0) + 4));
    if (dy > rd(R(0) + C_HEIGHT) || dy < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    CALL(cylinder_contains_point_xz);
    POP_RETURN();
}

// r0 = cylinder, r1 = point: the point's horizontal distance from the axis
// is within the radius.
GUEST_FN(ov000, 0x0208F2B8, ARM, cylinder_contains_point_xz) {
    PUSH(LR);
    const u32 cyl = R(0);
    const u32 q = SP_ALLOC(16);
    store(q, {rd(R(1)), rd(cyl + 4), rd(R(1) + 8)});
    R(0) = cyl;
    R(1) = q;
    CALL(vec_distance_sq);
    const i32 r = rd(cyl + C_RADIUS);
    SP_FREE(16);
    R(0) = (i32)R(0) <= rmul(r, r) ? 1 : 0;
    POP_RETURN();
}

// r0 = cylinder, r1 = sphere: flat ends widened by the sphere's radius.
GUEST_FN(ov000, 0x0208F314, ARM, cylinder_sphere_overlap) {
    PUSH(LR);
    const u32 cyl = R(0), sphere = R(1);
    const i32 sr = rd(sphere + S_RADIUS);
    const i32 dy = sub(rd(sphere + 4), rd(cyl + 4));
    if (dy < sub(0, sr) || dy > add(rd(cyl + C_HEIGHT), sr)) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 q = SP_ALLOC(16);
    store(q, {rd(sphere), rd(cyl + 4), rd(sphere + 8)});
    R(0) = cyl;
    R(1) = q;
    CALL(vec_distance_sq);
    const i32 rr = add(rd(cyl + C_RADIUS), sr);
    SP_FREE(16);
    R(0) = (i32)R(0) <= rmul(rr, rr) ? 1 : 0;
    POP_RETURN();
}

// r0 = cylinder, r1 = sphere, r2 = move, r3 = out time. A sphere already
// within reach horizontally answers by its height alone, whatever the move.
GUEST_FN(ov000, 0x0208F418, ARM, sphere_sweep_cylinder) {
    PUSH(4-5, LR);
    const u32 cyl = R(0), sphere = R(1), move = R(2);
    R(4) = R(3);
    const i32 rr = add(rd(cyl + C_RADIUS), rd(sphere + S_RADIUS));
    const i32 r2 = rmul(rr, rr);
    const V3 dv = vsub(load(sphere), load(cyl));
    const i32 base = rd(cyl + 4), top = add(base, rd(cyl + C_HEIGHT));
    const i32 sy = rd(sphere + 4);
    if (add(rmul(dv.x, dv.x), rmul(dv.z, dv.z)) <= r2) {
        const u32 hit = (base <= sy && sy <= top) ? 1 : 0;
        if (hit) wr(R(4), 0);
        R(0) = hit;
        POP_RETURN();
    }
    const u32 d = SP_ALLOC(16);
    R(5) = move;
    store(d, dv);
    u32 result = 0;
    R(0) = R(5); R(1) = R(5);
    CALL(vec_dot);
    const i32 a = (i32)R(0);
    R(0) = d; R(1) = R(5);
    CALL(vec_dot);
    const i32 b = (i32)((u32)R(0) * 2);
    R(0) = d; R(1) = d;
    CALL(vec_dot);
    const i32 c3 = (i32)R(0);
    const i32 disc = sub(rmul(b, b), (i32)(4u * (u32)rmul(a, sub(c3, r2))));
    if (disc >= 0) {
        R(0) = (u32)disc;
        CALL(fx_sqrt);
        const i32 root = (i32)R(0);
        R(0) = (u32)a * 2;
        CALL(fx_inv_wait64);
        const u64 q = (u64)R(1) << 32 | R(0);
        const i32 u1 = mul_recip(sub(sub(0, root), b), q);
        const i32 u2 = mul_recip(sub(root, b), q);
        const bool ok1 = in_unit(u1), ok2 = in_unit(u2);
        if (ok1 || ok2) {
            const i32 u = ok1 ? u1 : u2;
            const i32 y = add(sy, rmul(u, rd(R(5) + 4)));
            if (base <= y && y <= top) {
                wr(R(4), u);
                result = 1;
            }
        }
    }
    SP_FREE(16);
    R(0) = result;
    POP_RETURN();
}
