// Can a sphere travel between two points of the current map? The touch-map
// path probe sweeps the collision world in half-radius steps between two
// points of the touch-map view and reports where the sphere came to rest;
// the sweep test answers yes or no from the cells higher than the start
// cell and the map objects in the cells the move covers.
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 TOUCH_VIEW_WORD = 0x027E0D3C, HOLDER_WORD = 0x027E0E60;
constexpr u32 CR_POSITION = 0, CR_WALL_NORMAL = 12, CR_VIEW_X = 96, CR_VIEW_Y = 100;
constexpr u32 CR_SIZE = 104;
// The steps a probe takes: a clamped target lies at most 24 half-radius
// steps away.
constexpr u32 PROBE_STEP_LIMIT = 32;
constexpr u32 SLOT_PROBE_TAKES_PART = 22;


void copy3(u32 to, u32 from) {
    for (u32 i = 0; i < 3; i++) mem_write32(to + 4 * i, mem_read32(from + 4 * i));
}

// A result record as the collision engine wants it fresh.
void fresh_result(u32 r) {
    for (u32 o = 0; o < CR_SIZE; o += 4) mem_write32(r + o, 0);
    for (u32 o = 36; o <= 42; o += 2) mem_write16(r + o, 0xFFFF);
    mem_write32(r + CR_VIEW_X, 0xFFFFFFFF);
    mem_write32(r + CR_VIEW_Y, 0xFFFFFFFF);
}

}  // namespace

// (holder, result, target view point A, origin view point B; radius, id
// word, option word, filter) -> 0 clear, 1 met something
GUEST_FN(ov000, 0x02085C00, ARM, touch_map_path_probe) {
    PUSH(4-11, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 world = R(4), result = R(5), a = R(2), b = R(3);
    const i32 r = (i32)STACK_ARG(4);
    const u32 id = STACK_ARG(5), option = STACK_ARG(6), filter = STACK_ARG(7);
    if (r == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    // Stack: five outgoing arguments, then Wa, Wb, P, Q, a vector, the
    // mover record and a fresh result record.
    const u32 frame = SP_ALLOC(24 + 5 * 12 + 16 + CR_SIZE);
    const u32 wa = frame + 24, wb = wa + 12, p = wb + 12, q = p + 12, v = q + 12, mover = v + 12,
              settle = mover + 16;
    const u32 view = mem_read32(TOUCH_VIEW_WORD);
    auto to_world = [&](u32 point, u32 out) {
        mem_write32(frame + 0, out);
        R(0) = view;
        R(1) = 0;
        R(2) = mem_read32(point);
        R(3) = mem_read32(point + 4);
        CALL(map_view_to_world);
    };
    to_world(a, wa);
    to_world(b, wb);

    // v = Wa - Wb, its length d.
    auto difference = [&]() {
        R(0) = wa;
        R(1) = wb;
        R(2) = v;
        CALL(vec_sub);
        R(0) = v;
        CALL(vec_length);
        return (i32)R(0);
    };
    // out = Wb + normalize(v) scaled by s.
    auto along = [&](u32 out, i32 s) {
        R(0) = v;
        R(1) = v;
        CALL(vec_normalize);
        R(0) = v;
        R(1) = (u32)s;
        CALL(vec_scale_inplace);
        R(0) = wb;
        R(1) = v;
        R(2) = out;
        CALL(vec_add);
    };
    const i32 reach = rmul(r, 0xC000);
    if (difference() > reach) along(wa, reach);
    const i32 half = rmul(r, 0x800);
    if (difference() >= r) along(p, half);
    else copy3(p, wa);
    copy3(q, wb);
    mem_write32(mover + 0, 0);
    mem_write32(mover + 4, 2 * (u32)r);
    mem_write32(mover + 8, 0);
    mem_write32(mover + 12, (u32)r);

    // Sweeps from `from` to `to` into `rec`: non-zero on contact.
    auto sweep = [&](u32 rec, u32 to, u32 from) {
        mem_write32(frame + 0, mover);
        mem_write32(frame + 4, id);
        mem_write32(frame + 8, option);
        mem_write32(frame + 12, filter);
        mem_write32(frame + 16, 0);
        R(0) = world;
        R(1) = rec;
        R(2) = to;
        R(3) = from;
        CALL(coll_sweep_sphere_from);
        return R(0) != 0;
    };
    auto view_of = [&](u32 point) {
        R(0) = view;
        R(1) = point;
        R(2) = result + CR_VIEW_X;
        R(3) = 0;
        CALL(map_view_from_world_in);
    };

    bool contact = false;
    for (u32 steps = 0;; steps++) {
        LOOP_BACK();
        if (steps == PROBE_STEP_LIMIT) {
            // A negative radius gives steps that never reach the target.
            log_printf("touch_map_path_probe: radius %d does not reach the target in %u steps: stopped there\n", r,
                       PROBE_STEP_LIMIT);
            break;
        }
        if (sweep(result, p, q)) {
            contact = true;
            break;
        }
        copy3(q, p);
        R(0) = p;
        R(1) = wa;
        R(2) = (u32)half;
        CALL(vec_approach);
        if (R(0) != 0) break;
    }
    if (!contact) {
        copy3(result + CR_POSITION, wa);
        view_of(wa);
        SP_FREE(24 + 5 * 12 + 16 + CR_SIZE);
        R(0) = 0;
        POP_RETURN();
    }
    // Back off one radius from the wall, then let the sphere settle there.
    copy3(v, result + CR_WALL_NORMAL);
    R(0) = v;
    R(1) = v;
    CALL(vec_normalize);
    R(0) = v;
    R(1) = (u32)r;
    CALL(vec_scale_inplace);
    R(0) = result + CR_POSITION;
    R(1) = v;
    R(2) = p;
    CALL(vec_add);
    copy3(result + CR_POSITION, p);
    fresh_result(settle);
    if (sweep(settle, p, p)) copy3(p, settle + CR_POSITION);
    view_of(p);
    SP_FREE(24 + 5 * 12 + 16 + CR_SIZE);
    R(0) = 1;
    POP_RETURN();
}

// (holder, destination T, start F, radius) -> 1 when blocked
GUEST_FN(ov000, 0x02085FE4, ARM, map_sweep_blocked) {
    PUSH(4-11, LR);
    R(4) = R(0);
    const u32 holder = R(4), t = R(1), f = R(2), r = R(3);
    // Stack: the move box, a cell box, the sphere, the move, a fraction, a cell.
    const u32 frame = SP_ALLOC(96);
    const u32 box = frame, cell_box = frame + 24, sphere = frame + 48, move = frame + 64, fraction = frame + 76,
              cell = frame + 80;
    copy3(box, f);
    copy3(box + 12, f);
    R(0) = box;
    R(1) = t;
    CALL(box_extend);
    R(0) = box;
    R(1) = r;
    CALL(box_pad_uniform);
    auto column_of = [&](u32 x) {
        R(0) = holder;
        R(1) = x;
        CALL(scene_world_x_to_column);
        return (i32)R(0);
    };
    auto row_of = [&](u32 z) {
        R(0) = holder;
        R(1) = z;
        CALL(scene_world_z_to_row);
        return (i32)R(0);
    };
    const i32 c0 = column_of(mem_read32(box + 0)), c1 = column_of(mem_read32(box + 12));
    const i32 w0 = row_of(mem_read32(box + 8)), w1 = row_of(mem_read32(box + 20));
    const u32 fc = (u32)column_of(mem_read32(f + 0)), fw = (u32)row_of(mem_read32(f + 8));
    auto height = [&](u32 c, u32 w) {
        R(0) = holder;
        R(1) = c;
        R(2) = w;
        CALL(scene_vcall_slot24_bytes);
        return (i32)R(0);
    };
    const i32 base = height(fc, fw);
    R(0) = t;
    R(1) = f;
    R(2) = move;
    CALL(vec_sub);
    copy3(sphere, f);
    mem_write32(sphere + 12, r);
    u32 blocked = 0;
    for (i32 c = c0; c <= c1 && !blocked; c++) {
        LOOP_BACK();
        for (i32 w = w0; w <= w1; w++) {
            LOOP_BACK();
            mem_write8(cell, (u8)c);
            mem_write8(cell + 1, (u8)w);
            if (height((u32)c, (u32)w) > base) {
                R(0) = mem_read32(HOLDER_WORD);
                R(1) = cell;
                R(2) = cell_box;
                CALL(scene_cell_box_world);
                R(0) = cell_box;
                R(1) = sphere;
                R(2) = move;
                R(3) = fraction;
                CALL(sphere_sweep_box);
                if (R(0) != 0) {
                    blocked = 1;
                    break;
                }
            }
            R(0) = holder;
            R(1) = cell;
            CALL(scene_vcall_slot30);
            const u32 obj = R(0);
            if (obj == 0) continue;
            R(0) = obj;
            CALL_REG(vslot(obj, SLOT_PROBE_TAKES_PART));
            if (R(0) == 0) continue;
            R(0) = obj;
            R(1) = sphere;
            R(2) = move;
            CALL(map_object_hit_sweep);
            if (R(0) != 0) {
                blocked = 1;
                break;
            }
        }
    }
    SP_FREE(96);
    R(0) = blocked;
    POP_RETURN();
}
