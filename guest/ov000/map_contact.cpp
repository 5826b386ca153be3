// Contacts between a moving sphere and one hit body, for the collision
// engine: the overlap contact pushes the sphere's centre out of a sphere,
// upright cylinder or box (or sets it down on a top that may be stood on),
// the swept contact places it where the move first touched. Every record a
// body fills lives on the guest stack; nothing is kept between calls.
#include "guest.h"

namespace {

// HitBody members these contacts use.
constexpr u32 HB_CAN_STAND_ON = 5;
constexpr u32 SLOT_KIND = 2, SLOT_SPHERE = 9, SLOT_CYLINDER = 10, SLOT_BOX = 11;
enum : u32 { KIND_SPHERE = 0, KIND_CYLINDER = 1, KIND_BOX = 2 };

// The mover may land on body tops.
constexpr u32 OPTION_LAND = 0x80;
constexpr i32 ONE = 4096;

// Stack frame: the body's shape record (up to 24 bytes) and three vectors.
constexpr u32 FRAME = 64, F_SHAPE = 0, F_A = 24, F_B = 36, F_C = 48;

i32 rd(u32 a) { return (i32)mem_read32(a); }
void put3(u32 a, i32 x, i32 y, i32 z) {
    mem_write32(a + 0, (u32)x);
    mem_write32(a + 4, (u32)y);
    mem_write32(a + 8, (u32)z);
}

// Pushes centre C out of a round shape about A: out = C + unit(C - A) *
// (reach - |C - A|), reach being the two radii together; a zero direction
// counts as +z. `v` is a vector of the caller's frame.
void push_out(CpuContext *ctx, auto site_, u32 c, u32 a, u32 reach, u32 v, u32 out, u32 ret_distance, u32 ret_sub,
              u32 ret_normalize, u32 ret_scale, u32 ret_add) {
    R(0) = c;
    R(1) = a;
    CALL(vec_distance, ret_distance);
    const u32 depth = reach - R(0);
    R(0) = c;
    R(1) = a;
    R(2) = v;
    CALL(vec_sub, ret_sub);
    R(0) = v;
    CALL(vec_normalize_nonzero, ret_normalize);
    if (R(0) == 0) put3(v, 0, 0, ONE);
    R(0) = v;
    R(1) = depth;
    CALL(vec_scale_inplace, ret_scale);
    R(0) = c;
    R(1) = v;
    R(2) = out;
    CALL(vec_add, ret_add);
}

}  // namespace

// (unused, body, new centre P, previous centre Q; radius, option word,
// output centre O, output normal N) -> 1 for a landing on the body's top.
GUEST_FN(ov000, 0x02086224, ARM, coll_shape_overlap_contact) {
    PUSH(4-11, LR);
    const u32 body = R(1), p = R(2), q = R(3);
    const i32 r = (i32)STACK_ARG(4);
    const u32 option = STACK_ARG(5) & 0xFFFF;
    const u32 out = STACK_ARG(6), nrm = STACK_ARG(7);
    const u32 frame = SP_ALLOC(FRAME);
    const u32 shape = frame + F_SHAPE, va = frame + F_A, vb = frame + F_B, vc = frame + F_C;
    const bool may_land = mem_read8(body + HB_CAN_STAND_ON) != 0 && (option & OPTION_LAND) != 0;

    R(0) = body;
    CALL_REG(vslot(body, SLOT_KIND));
    const u32 kind = R(0);
    u32 result = 0;

    // Normalises v in place; a zero direction falls back to +z.
    const u32 ret_direction = NEXT_SITE();
    auto direction = [&](u32 v) {
        R(0) = v;
        CALL(vec_normalize_nonzero, ret_direction);
        if (R(0) == 0) put3(v, 0, 0, ONE);
    };

    if (kind == KIND_SPHERE) {
        R(0) = body;
        R(1) = shape;
        CALL_REG(vslot(body, SLOT_SPHERE));
        push_out(ctx, site_, p, shape, mem_read32(shape + 12) + (u32)r, va, out, NEXT_SITE(), NEXT_SITE(),
                 ret_direction, NEXT_SITE(), NEXT_SITE());
        R(0) = q;
        R(1) = shape;
        R(2) = nrm;
        CALL(vec_sub);
        R(0) = nrm;
        CALL(vec_normalize_nonzero);
    } else if (kind == KIND_CYLINDER) {
        put3(shape, 0, 0, 0);
        mem_write32(shape + 12, 0);
        R(0) = body;
        R(1) = shape;
        CALL_REG(vslot(body, SLOT_CYLINDER));
        const i32 ax = rd(shape + 0), base = rd(shape + 4), az = rd(shape + 8);
        const i32 radius = rd(shape + 12), height = rd(shape + 16);
        const i32 top = (i32)((u32)base + (u32)height);
        put3(vb, ax, rd(p + 4), az);  // the horizontal foot of P
        bool landed = false;
        if (may_land) {
            R(0) = vb;
            R(1) = p;
            CALL(vec_distance);
            if ((i32)R(0) <= radius && rd(q + 4) >= top && rd(p + 4) <= (i32)((u32)top + (u32)r)) {
                mem_write32(out + 4, (u32)top + (u32)r);
                put3(nrm, 0, ONE, 0);
                landed = true;
            }
        }
        if (landed) {
            result = 1;
        } else {
            push_out(ctx, site_, p, vb, (u32)r + (u32)radius, va, out, NEXT_SITE(), NEXT_SITE(), ret_direction,
                     NEXT_SITE(), NEXT_SITE());
            put3(vc, ax, rd(q + 4), az);  // the horizontal foot of Q
            R(0) = q;
            R(1) = vc;
            R(2) = nrm;
            CALL(vec_sub);
            R(0) = nrm;
            CALL(vec_normalize_nonzero);
        }
    } else if (kind == KIND_BOX) {
        R(0) = body;
        R(1) = shape;
        CALL_REG(vslot(body, SLOT_BOX));
        R(0) = shape;
        R(1) = vc;
        CALL(box_center);
        const i32 cx = rd(vc + 0), cz = rd(vc + 8);
        const i32 px = rd(p + 0), pz = rd(p + 8);
        const i32 hx = (i32)((u32)px - (u32)cx), hz = (i32)((u32)pz - (u32)cz);
        put3(va, hx, 0, hz);
        put3(vb, hx, 0, hz);
        direction(vb);
        const i32 min_x = rd(shape + 0), min_z = rd(shape + 8);
        const i32 max_x = rd(shape + 12), max_y = rd(shape + 16), max_z = rd(shape + 20);
        const bool in_x = min_x <= px && px < max_x;
        const bool in_z = min_z <= pz && pz < max_z;
        const bool inside = in_x && in_z;
        const i32 land_y = (i32)((u32)max_y + (u32)r);
        if (may_land && (inside || rd(q + 4) >= land_y)) {
            // Inside the footprint the sphere lands whatever its height.
            mem_write32(out + 4, (u32)land_y);
            put3(nrm, 0, ONE, 0);
            result = 1;
        } else {
            const i32 off_x = abs32((i32)((u32)cx - (u32)px)), off_z = abs32((i32)((u32)cz - (u32)pz));
            bool along_x;
            if (inside) {
                R(0) = shape;
                CALL(box_width_x);
                const i32 w = (i32)R(0);
                R(0) = shape;
                CALL(box_depth_z);
                const i32 k = (i32)R(0);
                along_x = w == k ? off_x > off_z : w < k;
            } else if (in_x) {
                along_x = false;
            } else if (in_z) {
                along_x = true;
            } else {
                along_x = off_x > off_z;  // a tie goes to z
            }
            if (along_x) {
                R(0) = shape;
                CALL(box_width_x);
                const u32 reach = (R(0) >> 1) + (u32)r;
                const u32 h = (u32)abs32(rd(va + 0));
                const u32 ox = mem_read32(out + 0);
                if (rd(vb + 0) < 0) {
                    mem_write32(out + 0, ox + h - reach);
                    put3(nrm, -ONE, 0, 0);
                } else {
                    mem_write32(out + 0, ox + reach - h);
                    put3(nrm, ONE, 0, 0);
                }
            } else {
                R(0) = shape;
                CALL(box_depth_z);
                const u32 reach = (R(0) >> 1) + (u32)r;
                const u32 h = (u32)abs32(rd(va + 8));
                const u32 oz = mem_read32(out + 8);
                if (rd(vb + 8) < 0) {
                    mem_write32(out + 8, oz + h - reach);
                    put3(nrm, 0, 0, -ONE);
                } else {
                    mem_write32(out + 8, oz + reach - h);
                    put3(nrm, 0, 0, ONE);
                }
            }
        }
    }
    SP_FREE(FRAME);
    R(0) = result;
    POP_RETURN();
}

// (unused, body, end E, start S; radius, fraction t of the first touch,
// option word, output centre O, output normal N) -> 0: always a wall contact.
GUEST_FN(ov000, 0x02086A24, ARM, coll_shape_sweep_contact) {
    PUSH(4-11, LR);
    const u32 body = R(1), e = R(2), s = R(3);
    const i32 r = (i32)STACK_ARG(4), t = (i32)STACK_ARG(5);
    const u32 out = STACK_ARG(7), nrm = STACK_ARG(8);
    const u32 frame = SP_ALLOC(FRAME);
    const u32 shape = frame + F_SHAPE, move = frame + F_A, vb = frame + F_B, vc = frame + F_C;

    R(0) = e;
    R(1) = s;
    R(2) = move;
    CALL(vec_sub);
    R(0) = body;
    CALL_REG(vslot(body, SLOT_KIND));
    const u32 kind = R(0);

    // O = S + M t: the centre where the move first touched.
    auto place_at_touch = [&]() {
        R(0) = move;
        R(1) = (u32)t;
        CALL(vec_scale_inplace);
        R(0) = s;
        R(1) = move;
        R(2) = out;
        CALL(vec_add);
    };
    // N = S - X, normalised (a zero normal stays zero).
    auto normal_from = [&](u32 x) {
        R(0) = s;
        R(1) = x;
        R(2) = nrm;
        CALL(vec_sub);
        R(0) = nrm;
        CALL(vec_normalize_nonzero);
    };

    if (kind == KIND_SPHERE) {
        R(0) = body;
        R(1) = shape;
        CALL_REG(vslot(body, SLOT_SPHERE));
        if (t == 0) {
            // Touching from the very start: push the end point out radially.
            push_out(ctx, site_, e, shape, (u32)r + mem_read32(shape + 12), vb, out, NEXT_SITE(), NEXT_SITE(),
                     NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
        } else {
            place_at_touch();
        }
        normal_from(shape);
    } else if (kind == KIND_CYLINDER) {
        put3(shape, 0, 0, 0);
        mem_write32(shape + 12, 0);
        R(0) = body;
        R(1) = shape;
        CALL_REG(vslot(body, SLOT_CYLINDER));
        place_at_touch();
        put3(vb, rd(shape + 0), rd(s + 4), rd(shape + 8));  // the horizontal foot of S
        normal_from(vb);
    } else if (kind == KIND_BOX) {
        R(0) = body;
        R(1) = shape;
        CALL_REG(vslot(body, SLOT_BOX));
        R(0) = shape;
        R(1) = vc;
        CALL(box_center);
        place_at_touch();
        normal_from(vc);
    }
    SP_FREE(FRAME);
    R(0) = 0;
    POP_RETURN();
}
