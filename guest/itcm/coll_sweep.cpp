// Moving a sphere against the map: the yes/no sweep queries, the short-move
// resolution (placed at the end and pushed out), the long-move resolution
// (swept from the start), the sweep that chooses between them, and the
// actors' per-frame map collision.
#include "guest.h"
#include <algorithm>
#include "coll_map.h"

using namespace coll_map;

namespace {

// One guest stack frame serves each routine: outgoing stack arguments at the
// bottom, then the records whose addresses go to callees.
enum : u32 {
    F_ARGS = 0,     // up to five stack words
    F_P = 24,       // working centre
    F_PC = 36,      // copy of the centre handed to a push
    F_SC = 48,      // copy of the start handed to a push
    F_N = 60,       // normal written by a push
    F_Q = 72,       // second centre
    F_SPH = 84,     // Sphere {centre, radius}
    F_INFO = 100,   // contact info {u16 index; vec3}
    F_TRI = 116,    // local copy of a triangle (76 bytes)
    F_WORD = 192,   // depth or attribute word
    F_WORD2 = 196,  // fraction
    F_BOX = 200,    // box {min, max}
    F_MOVE = 224,   // move vector
    F_CELL = 236,   // cell bytes or pairs
    F_CELL2 = 240,
    FRAME_SIZE = 248,
};

i32 rd(u32 a) { return (i32)mem_read32(a); }
void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }

void put_box_bounds(u32 box, V3 a, V3 b) {
    store(box, {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)});
    store(box + 12, {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)});
}

void put_info(u32 info, u32 index, V3 v) {
    mem_write16(info, (u16)index);
    store(info + 4, v);
}

void copy_triangle(u32 dst, u32 src) {
    for (u32 i = 0; i < TRI_SIZE; i += 4) mem_write32(dst + i, mem_read32(src + i));
}

// Appends a wall to the hit's list: the list holds 16 indices; further walls
// are counted but not stored, so nothing after the list is overwritten.
void record_wall(u32 hit, u32 idx, V3 normal) {
    mem_write8(hit + HIT_WALL, 1);
    mem_write16(hit + HIT_WALL_TRI, (u16)idx);
    const u32 count = mem_read16(hit + HIT_WALL_COUNT);
    if (count < WALL_LIST_ROOM) mem_write16(hit + HIT_WALL_LIST + 2 * count, (u16)idx);
    mem_write16(hit + HIT_WALL_COUNT, (u16)(count + 1));
    store(hit + HIT_SIDE_NORMAL, normal);
}

}  // namespace

// coll_sweep_query(mc, target, start, radius, stack: mover, u16 flags,
// filter) -> 1 at the first accepted hit of a wall or a collider.
GUEST_FN(itcm, 0x01FFF510, ARM, coll_sweep_query) {
    PUSH(LR);
    const u32 mc = R(0), target = R(1), start = R(2);
    const i32 radius = (i32)R(3);
    const u32 mover = STACK_ARG(4), flags = STACK_ARG(5) & 0xFFFF, filter = STACK_ARG(6);
    const u32 f = SP_ALLOC(FRAME_SIZE);
    auto leave = [&](u32 result) {
        SP_FREE(FRAME_SIZE);
        R(0) = result;
    };
    store(f + F_BOX, load(start));
    store(f + F_BOX + 12, load(start));
    R(0) = f + F_BOX;
    R(1) = target;
    CALL(box_extend);                        // entry + 4
    R(0) = f + F_BOX;
    R(1) = (u32)radius;
    CALL(box_inflate);                       // entry + 8
    store(f + F_MOVE, sub(load(target), load(start)));
    store(f + F_SPH, load(start));
    wr(f + F_SPH + 12, radius);

    if (flags & 0x51) {
        const u32 grid = mc + MC_TRIANGLE_GRID;
        R(0) = grid; R(1) = f + F_CELL; R(2) = f + F_BOX;
        CALL(coll_grid_cell_of_point);       // entry + 12
        R(0) = grid; R(1) = f + F_CELL2; R(2) = f + F_BOX + 12;
        CALL(coll_grid_cell_of_point);       // entry + 16
        const u32 c0 = mem_read16(f + F_CELL), r0 = mem_read16(f + F_CELL + 2);
        const u32 c1 = mem_read16(f + F_CELL2), r1 = mem_read16(f + F_CELL2 + 2);
        for (u32 x = c0; x <= c1; x++) {
            for (u32 z = r0; z <= r1; z++) {
                LOOP_BACK();
                mem_write16(f + F_TRI, (u16)x);
                mem_write16(f + F_TRI + 2, (u16)z);
                R(0) = grid; R(1) = f + F_TRI;
                CALL(coll_grid_cell_at);     // entry + 20
                const u32 cell = R(0);
                const u32 count = mem_read32(cell + 4), list = mem_read32(cell + 8);
                for (u32 j = 0; j < (count & 0xFFFF); j++) {
                    LOOP_BACK();
                    const u32 idx = mem_read16(list + 2 * j);
                    R(0) = f + F_WORD; R(1) = mc; R(2) = idx;
                    CALL(coll_tri_attr);     // entry + 24
                    const u32 attr = mem_read32(f + F_WORD);
                    if (tri_normal_y(mc, idx) != 0 || !(flags & 0x01)) continue;
                    if (!kind_accepts(attr, flags) || !class_accepts(attr, mover)) continue;
                    mem_write32(f + F_ARGS, f + F_WORD2);
                    R(0) = triangle_at(mc, idx); R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD;
                    CALL(tri_sphere_sweep);  // entry + 28
                    if (R(0) == 0) continue;
                    if (filter == 0) { leave(1); POP_RETURN(); }
                    mem_write16(f + F_INFO, (u16)idx);
                    store(f + F_INFO + 4, load(start));
                    R(0) = filter; R(1) = f + F_INFO;
                    CALL_REG(vslot(filter, 2));  // entry + 32
                    if (R(0) != 0) { leave(1); POP_RETURN(); }
                }
            }
        }
    }

    if (flags & 0x08) {
        const u32 grid = mc + MC_COLLIDER_GRID;
        R(0) = grid; R(1) = f + F_CELL; R(2) = f + F_BOX;
        CALL(coll_grid_cell_of_point);       // entry + 36
        R(0) = grid; R(1) = f + F_CELL2; R(2) = f + F_BOX + 12;
        CALL(coll_grid_cell_of_point);       // entry + 40
        const u32 c0 = mem_read16(f + F_CELL), r0 = mem_read16(f + F_CELL + 2);
        const u32 c1 = mem_read16(f + F_CELL2), r1 = mem_read16(f + F_CELL2 + 2);
        for (u32 x = c0; x <= c1; x++) {
            for (u32 z = r0; z <= r1; z++) {
                LOOP_BACK();
                mem_write16(f + F_TRI, (u16)x);
                mem_write16(f + F_TRI + 2, (u16)z);
                R(0) = grid; R(1) = f + F_TRI;
                CALL(coll_grid_cell_at);     // entry + 44
                const u32 cell = R(0);
                const u32 count = mem_read32(cell + 4), list = mem_read32(cell + 8);
                for (u32 j = 0; j < count; j++) {
                    LOOP_BACK();
                    const u32 idx = mem_read16(list + 2 * j);
                    const u32 col = collider_at(mc, idx);
                    if (col == 0) continue;
                    const u32 attr = mem_read32(col + COL_ATTR);
                    if (!kind_accepts(attr, flags) || !class_accepts(attr, mover)) continue;
                    const u32 owner = mem_read32(col + COL_OWNER);
                    if (owner == mover) continue;
                    R(0) = col; R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD;
                    CALL_REG(vslot(col, 21));    // entry + 48
                    if (R(0) == 0) continue;
                    if (filter == 0) { leave(1); POP_RETURN(); }
                    put_info(f + F_INFO, idx, {0, 0, 0});
                    R(0) = filter; R(1) = f + F_INFO; R(2) = owner;
                    CALL_REG(vslot(filter, 5));  // entry + 52
                    if (R(0) != 0) { leave(1); POP_RETURN(); }
                }
            }
        }
    }
    leave(0);
    POP_RETURN();
}

// map_grid_trace_segment(holder, target, start, radius, stack: mover, u16
// flags, filter): the world query, then (flag 0x04) the map objects' colliders
// of the scene cells under the segment.
GUEST_FN(itcm, 0x01FFE1CC, ARM, map_grid_trace_segment) {
    PUSH(LR);
    const u32 holder = R(0), target = R(1), start = R(2);
    const i32 radius = (i32)R(3);
    const u32 mover = STACK_ARG(4), flags = STACK_ARG(5) & 0xFFFF, filter = STACK_ARG(6);
    const u32 f = SP_ALLOC(FRAME_SIZE);
    mem_write32(f + 0, mover);
    mem_write32(f + 4, flags);
    mem_write32(f + 8, filter);
    R(0) = mem_read32(MAP_COLLISION_WORD); R(1) = target; R(2) = start; R(3) = (u32)radius;
    CALL(coll_sweep_query);                  // entry + 4
    if (R(0) != 0 || !(flags & 0x04)) {
        const u32 r = R(0) != 0 ? 1 : 0;
        SP_FREE(FRAME_SIZE);
        R(0) = r;
        POP_RETURN();
    }
    store(f + F_BOX, load(start));
    store(f + F_BOX + 12, load(start));
    R(0) = f + F_BOX; R(1) = target;
    CALL(box_extend);                        // entry + 8
    R(0) = f + F_BOX; R(1) = (u32)radius;
    CALL(box_inflate);                       // entry + 12
    store(f + F_MOVE, sub(load(target), load(start)));
    store(f + F_SPH, load(start));
    wr(f + F_SPH + 12, radius);
    R(0) = holder; R(1) = mem_read32(f + F_BOX);
    CALL(scene_world_x_to_column);           // entry + 16
    const i32 c0 = (i32)R(0);
    R(0) = holder; R(1) = mem_read32(f + F_BOX + 12);
    CALL(scene_world_x_to_column);           // entry + 20
    const i32 c1 = (i32)R(0);
    R(0) = holder; R(1) = mem_read32(f + F_BOX + 8);
    CALL(scene_world_z_to_row);              // entry + 24
    const i32 r0 = (i32)R(0);
    R(0) = holder; R(1) = mem_read32(f + F_BOX + 20);
    CALL(scene_world_z_to_row);              // entry + 28
    const i32 r1 = (i32)R(0);
    R(0) = holder;
    CALL(scene_map_width);                   // entry + 32
    const i32 width = (i32)R(0);
    R(0) = holder;
    CALL(scene_map_height);                  // entry + 36
    const i32 height = (i32)R(0);
    u32 result = 0;
    for (i32 r = r0; r <= r1 && !result; r++) {
        for (i32 c = c0; c <= c1; c++) {
            LOOP_BACK();
            if (c < 0 || c > width - 1 || r < 0 || r > height - 1) continue;
            mem_write8(f + F_CELL, (u8)c);
            mem_write8(f + F_CELL + 1, (u8)r);
            R(0) = holder; R(1) = f + F_CELL;
            CALL(scene_vcall_slot30);        // entry + 40
            const u32 obj = R(0);
            if (obj == 0) continue;
            R(0) = obj;
            CALL_REG(vslot(obj, 21));        // entry + 44
            const u32 col = R(0);
            if (col == 0 || mem_read8(col + COL_SOLID) == 0) continue;
            const u32 attr = mem_read32(col + COL_ATTR);
            if (!class_accepts(attr, mover)) continue;
            if (!(flags & 0x10) && (attr & 31) == 0) continue;
            R(0) = col; R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD;
            CALL_REG(vslot(col, 21));        // entry + 48
            if (R(0) == 0) continue;
            if (filter == 0) { result = 1; break; }
            R(0) = filter; R(1) = obj;
            CALL_REG(vslot(filter, 4));      // entry + 52
            if (R(0) != 0) { result = 1; break; }
        }
    }
    SP_FREE(FRAME_SIZE);
    R(0) = result;
    POP_RETURN();
}

// coll_resolve_short(holder, hit, end, start, stack: radius, mover, flags,
// filter) -> 1 when a contact was recorded: the sphere placed at the end and
// pushed out of map objects, colliders, walls, then lifted onto a floor.
GUEST_FN(itcm, 0x01FFC118, ARM, coll_resolve_short) {
    PUSH(LR);
    const u32 holder = R(0), hit = R(1), end = R(2), start = R(3);
    const i32 radius = (i32)STACK_ARG(4);
    const u32 mover = STACK_ARG(5), flags = STACK_ARG(6) & 0xFFFF, filter = STACK_ARG(7);
    const u32 mc = mem_read32(MAP_COLLISION_WORD);
    const u32 f = SP_ALLOC(FRAME_SIZE);
    const u32 P = f + F_P;
    store(P, load(end));
    u32 result = 0;
    auto set_sphere = [&](u32 centre) {
        store(f + F_SPH, load(centre));
        wr(f + F_SPH + 12, radius);
    };
    // collider_push_sphere(holder, col, copy of centre, copy of start, radius,
    // flags, centre out, normal out).
    auto push = [&](u32 col, u32 centre) {
        store(f + F_PC, load(centre));
        store(f + F_SC, load(start));
        mem_write32(f + F_ARGS + 0, (u32)radius);
        mem_write32(f + F_ARGS + 4, flags);
        mem_write32(f + F_ARGS + 8, centre);
        mem_write32(f + F_ARGS + 12, f + F_N);
        R(0) = holder; R(1) = col; R(2) = f + F_PC; R(3) = f + F_SC;
        CALL(collider_push_sphere);          // entry + 4
        return R(0);
    };

    if (flags & 0x04) {
        const V3 p = load(P);
        R(0) = holder; R(1) = (u32)p.x;
        CALL(scene_world_x_to_column);       // entry + 8
        const i32 c0 = (i32)R(0);
        R(0) = holder; R(1) = (u32)p.z;
        CALL(scene_world_z_to_row);          // entry + 12
        const i32 r0 = (i32)R(0);
        R(0) = holder;
        CALL(scene_map_width);               // entry + 16
        const i32 width = (i32)R(0);
        R(0) = holder;
        CALL(scene_map_height);              // entry + 20
        const i32 height = (i32)R(0);
        const i32 n = ((radius + 2048) >> 12) + 2;
        for (i32 r = r0 - n; r <= r0 + n; r++) {
            for (i32 c = c0 - n; c <= c0 + n; c++) {
                LOOP_BACK();
                if (c < 0 || c > width - 1 || r < 0 || r > height - 1) continue;
                mem_write8(f + F_CELL, (u8)c);
                mem_write8(f + F_CELL + 1, (u8)r);
                R(0) = holder; R(1) = f + F_CELL;
                CALL(scene_vcall_slot30);    // entry + 24
                const u32 obj = R(0);
                if (obj == 0 || !(mem_read8(obj + 4) & 1)) continue;
                R(0) = obj;
                CALL_REG(vslot(obj, 21));    // entry + 28
                const u32 col = R(0);
                if (col == 0) continue;
                const u32 attr = mem_read32(col + COL_ATTR);
                if (!class_accepts(attr, mover)) continue;
                if (!(flags & 0x10) && (attr & 31) == 0) continue;
                if (mover == 1 && (attr & ATTR_NOT_MOVER1)) continue;
                set_sphere(P);
                R(0) = col; R(1) = f + F_SPH;
                CALL_REG(vslot(col, 20));    // entry + 32
                if (R(0) == 0) continue;
                if (filter != 0) {
                    R(0) = filter; R(1) = obj;
                    CALL_REG(vslot(filter, 4));  // entry + 36
                    if (R(0) == 0) continue;
                }
                put_info(f + F_INFO, 0, load(start));
                R(0) = col; R(1) = f + F_INFO; R(2) = mover; R(3) = 1;
                CALL_REG(vslot(col, 22));    // entry + 40
                if (R(0) == 0) continue;
                store(f + F_MOVE, sub(load(end), load(start)));
                R(0) = obj; R(1) = mover; R(2) = f + F_MOVE;
                CALL_REG(vslot(obj, 18));    // entry + 44
                if (R(0) == 0) continue;
                if (mem_read8(col + COL_SOLID) == 0) continue;
                R(0) = obj;
                CALL_REG(vslot(obj, 7));     // entry + 48
                mem_write32(hit + HIT_CELL_ID, R(0));
                result = 1;
                const u32 b20 = mem_read8(obj + 20), b21 = mem_read8(obj + 21);
                if (push(col, P) != 0) {
                    mem_write8(hit + HIT_FLOOR, 1);
                    mem_write8(hit + HIT_CELL_TOP, 1);
                    mem_write8(hit + HIT_CELL_TOP_BYTES, (u8)b20);
                    mem_write8(hit + HIT_CELL_TOP_BYTES + 1, (u8)b21);
                    store(hit + HIT_TOP_NORMAL, load(f + F_N));
                } else {
                    mem_write8(hit + HIT_CELL_SIDE, 1);
                    mem_write8(hit + HIT_CELL_SIDE_BYTES, (u8)b20);
                    mem_write8(hit + HIT_CELL_SIDE_BYTES + 1, (u8)b21);
                    store(hit + HIT_SIDE_NORMAL, load(f + F_N));
                }
            }
        }
    }

    if (flags & 0x08) {
        put_box_bounds(f + F_BOX, load(P), load(start));
        R(0) = f + F_BOX; R(1) = (u32)radius;
        CALL(box_inflate);                   // entry + 52
        mem_write32(f + F_ARGS + 0, CANDIDATE_CAPACITY);
        mem_write32(f + F_ARGS + 4, mover);
        R(0) = mc; R(1) = f + F_BOX; R(2) = flags; R(3) = COLL_CANDIDATES;
        CALL(coll_gather_colliders);         // entry + 56
        const i32 m = (i32)R(0);
        for (i32 i = 0; i < m; i++) {
            LOOP_BACK();
            const u32 k = mem_read16(COLL_CANDIDATES + 2 * i);
            const u32 col = collider_at(mc, k);
            if (col == 0) continue;
            const u32 owner = mem_read32(col + COL_OWNER);
            if (owner == mover) continue;
            set_sphere(P);
            R(0) = col; R(1) = f + F_SPH;
            CALL_REG(vslot(col, 20));        // entry + 60
            if (R(0) == 0) continue;
            if (filter != 0) {
                put_info(f + F_INFO, k, load(start));
                R(0) = filter; R(1) = f + F_INFO; R(2) = owner;
                CALL_REG(vslot(filter, 5));  // entry + 64
                if (R(0) == 0) continue;
            }
            if (mem_read8(col + COL_SOLID) == 0) {
                put_info(f + F_INFO, k, load(start));
                R(0) = col; R(1) = f + F_INFO; R(2) = mover; R(3) = 1;
                CALL_REG(vslot(col, 22));    // entry + 68
                continue;
            }
            store(f + F_Q, load(P));
            const u32 top = push(col, f + F_Q);
            put_info(f + F_INFO, k, load(start));
            R(0) = col; R(1) = f + F_INFO; R(2) = mover; R(3) = top != 0 ? 0 : 1;
            CALL_REG(vslot(col, 22));        // entry + 72
            if (R(0) == 0) continue;
            store(P, load(f + F_Q));
            result = 1;
            if (top != 0) {
                mem_write8(hit + HIT_FLOOR, 1);
                mem_write8(hit + HIT_COLLIDER_TOP, 1);
                mem_write16(hit + HIT_TOP_COLLIDER, (u16)k);
                store(hit + HIT_TOP_NORMAL, load(f + F_N));
            } else {
                mem_write8(hit + HIT_COLLIDER_SIDE, 1);
                mem_write16(hit + HIT_SIDE_COLLIDER, (u16)k);
                store(hit + HIT_SIDE_NORMAL, load(f + F_N));
            }
        }
    }

    if (result) {
        if (distance_sq(load(P), load(start)) >= rmul(radius, radius)) {
            mem_write32(f + F_ARGS + 0, (u32)radius);
            mem_write32(f + F_ARGS + 4, mover);
            mem_write32(f + F_ARGS + 8, flags & 0x73);
            mem_write32(f + F_ARGS + 12, filter);
            mem_write32(f + F_ARGS + 16, 1);
            R(0) = holder; R(1) = hit; R(2) = P; R(3) = start;
            CALL(coll_sweep_sphere);         // entry + 76
            if (R(0) == 0) store(hit + HIT_POS, load(P));
            SP_FREE(FRAME_SIZE);
            R(0) = 1;
            POP_RETURN();
        }
    }

    put_box_bounds(f + F_BOX, load(end), load(start));
    R(0) = f + F_BOX; R(1) = (u32)radius;
    CALL(box_inflate);                       // entry + 80
    mem_write32(f + F_ARGS + 0, CANDIDATE_CAPACITY);
    mem_write32(f + F_ARGS + 4, mover);
    R(0) = mc; R(1) = f + F_BOX; R(2) = flags; R(3) = COLL_CANDIDATES;
    CALL(coll_gather_triangles);             // entry + 84
    const i32 t = (i32)R(0);

    if ((flags & 0x51) && t > 0) {
        for (i32 i = 0; i < t; i++) {
            LOOP_BACK();
            const u32 idx = mem_read16(COLL_CANDIDATES + 2 * i);
            copy_triangle(f + F_TRI, triangle_at(mc, idx));
            const V3 normal = load(f + F_TRI + TRI_NORMAL);
            if (normal.y != 0) continue;
            set_sphere(P);
            R(0) = f + F_TRI; R(1) = f + F_SPH; R(2) = f + F_WORD;
            CALL(tri_sphere_overlap);        // entry + 88
            if (R(0) == 0) continue;
            const V3 pushed = add(load(P), scale(normal, rd(f + F_WORD)));
            if (filter != 0) {
                put_info(f + F_INFO, idx, pushed);
                R(0) = filter; R(1) = f + F_INFO;
                CALL_REG(vslot(filter, 2));  // entry + 92
                if (R(0) == 0) continue;
            }
            record_wall(hit, idx, normal);
            result = 1;
            store(P, pushed);
        }
    }

    if ((flags & 0x02) && t > 0) {
        i32 best_f = 0;
        i32 best = -1;
        bool best_level = false;
        for (i32 i = 0; i < t; i++) {
            LOOP_BACK();
            const u32 idx = mem_read16(COLL_CANDIDATES + 2 * i);
            copy_triangle(f + F_TRI, triangle_at(mc, idx));
            const V3 normal = load(f + F_TRI + TRI_NORMAL);
            if (normal.y == 0) continue;
            const V3 p = load(P);
            const bool level = normal.x == 0 && normal.z == 0;
            if (level) {
                store(f + F_Q, p);
                store(f + F_MOVE, {0, -radius, 0});
            } else {
                store(f + F_Q, {p.x, (i32)((u32)p.y + (u32)radius), p.z});
                store(f + F_MOVE, {0, (i32)(0u - 2u * (u32)radius), 0});
            }
            R(0) = f + F_TRI; R(1) = f + F_Q; R(2) = f + F_MOVE; R(3) = f + F_WORD2;
            CALL(tri_segment_hit);           // entry + 96
            if (R(0) == 0) continue;
            const i32 fr = rd(f + F_WORD2);
            if (fr > best_f) {
                best_f = fr;
                best = (i32)idx;
                best_level = level;
            }
        }
        if (best >= 0) {
            V3 q = load(P);
            if (best_level)
                q.y = (i32)((u32)q.y + (u32)radius + (u32)rmul(-radius, best_f));
            else
                q.y = (i32)((u32)q.y + 2u * (u32)radius + (u32)rmul((i32)(0u - 2u * (u32)radius), best_f));
            bool keep = true;
            if (filter != 0) {
                put_info(f + F_INFO, (u32)best, q);
                R(0) = filter; R(1) = f + F_INFO;
                CALL_REG(vslot(filter, 3));  // entry + 100
                keep = R(0) != 0;
            }
            if (keep) {
                result = 1;
                mem_write8(hit + HIT_FLOOR, 1);
                mem_write16(hit + HIT_FLOOR_TRI, (u16)best);
                store(hit + HIT_TOP_NORMAL, load(triangle_at(mc, (u32)best) + TRI_NORMAL));
                store(P, q);
            }
        }
    }

    const u32 info = mem_read32(holder + 0);
    if (mem_read32(info + 4) == 2) {
        const u32 map = mem_read32(holder + 4);
        R(0) = map; R(1) = end;
        CALL_REG(vslot(map, 20));            // entry + 104
        const i32 h = (i32)R(0);
        const i32 top = (i32)((u32)h + (u32)radius);
        if ((flags & 0x02) && rd(end + 4) <= top) {
            wr(P + 4, top);
            result = 1;
            mem_write8(hit + HIT_FLOOR, 1);
            store(hit + HIT_TOP_NORMAL, {0, 4096, 0});
        }
    }
    if (result) store(hit + HIT_POS, load(P));
    SP_FREE(FRAME_SIZE);
    R(0) = result;
    POP_RETURN();
}

// coll_resolve_long(holder, hit, end, start, stack: radius, mover, flags,
// filter) -> 1 when a contact was recorded: the sphere swept from the start,
// stopped one radius before the first wall met head-on, landed on the ground
// under the deepest floor contact.
GUEST_FN(itcm, 0x01FFD1E0, ARM, coll_resolve_long) {
    PUSH(LR);
    const u32 holder = R(0), hit = R(1), end = R(2), start = R(3);
    const i32 radius = (i32)STACK_ARG(4);
    const u32 mover = STACK_ARG(5), flags = STACK_ARG(6) & 0xFFFF, filter = STACK_ARG(7);
    const u32 mc = mem_read32(MAP_COLLISION_WORD);
    const u32 f = SP_ALLOC(FRAME_SIZE);
    const u32 E = f + F_P;
    const V3 S = load(start);
    store(E, load(end));
    V3 D = sub(load(E), S);
    u32 result = 0;
    store(f + F_SPH, S);
    wr(f + F_SPH + 12, radius);
    // collider_push_sphere_swept(holder, col, copy of centre, copy of start,
    // radius, fraction, flags, centre out, normal out).
    auto push_swept = [&](u32 col, u32 centre, i32 fraction) {
        store(f + F_PC, load(centre));
        store(f + F_SC, S);
        mem_write32(f + F_ARGS + 0, (u32)radius);
        mem_write32(f + F_ARGS + 4, (u32)fraction);
        mem_write32(f + F_ARGS + 8, flags);
        mem_write32(f + F_ARGS + 12, centre);
        mem_write32(f + F_ARGS + 16, f + F_N);
        R(0) = holder; R(1) = col; R(2) = f + F_PC; R(3) = f + F_SC;
        CALL(collider_push_sphere_swept);    // entry + 4
    };
    auto make_box = [&](V3 a, V3 b) {
        store(f + F_BOX, a);
        store(f + F_BOX + 12, a);
        store(f + F_Q, b);
        R(0) = f + F_BOX; R(1) = f + F_Q;
        CALL(box_extend);                    // entry + 8
        R(0) = f + F_BOX; R(1) = (u32)radius;
        CALL(box_inflate);                   // entry + 12
    };

    if (flags & 0x04) {
        make_box(S, load(E));
        R(0) = holder; R(1) = mem_read32(f + F_BOX + 8);
        CALL(scene_world_z_to_row);          // entry + 16
        const i32 r0 = (i32)R(0) - 1;
        R(0) = holder; R(1) = mem_read32(f + F_BOX + 20);
        CALL(scene_world_z_to_row);          // entry + 20
        const i32 r1 = (i32)R(0) + 1;
        R(0) = holder; R(1) = mem_read32(f + F_BOX);
        CALL(scene_world_x_to_column);       // entry + 24
        const i32 c0 = (i32)R(0) - 1;
        R(0) = holder; R(1) = mem_read32(f + F_BOX + 12);
        CALL(scene_world_x_to_column);       // entry + 28
        const i32 c1 = (i32)R(0) + 1;
        R(0) = holder;
        CALL(scene_map_width);               // entry + 32
        const i32 width = (i32)R(0);
        R(0) = holder;
        CALL(scene_map_height);              // entry + 36
        const i32 height = (i32)R(0);
        D = sub(load(E), S);
        for (i32 r = r0; r <= r1; r++) {
            for (i32 c = c0; c <= c1; c++) {
                LOOP_BACK();
                if (c < 0 || c > width - 1 || r < 0 || r > height - 1) continue;
                mem_write8(f + F_CELL, (u8)c);
                mem_write8(f + F_CELL + 1, (u8)r);
                R(0) = holder; R(1) = f + F_CELL;
                CALL(scene_vcall_slot30);    // entry + 40
                const u32 obj = R(0);
                if (obj == 0 || !(mem_read8(obj + 4) & 1)) continue;
                R(0) = obj;
                CALL_REG(vslot(obj, 21));    // entry + 44
                const u32 col = R(0);
                if (col == 0) continue;
                const u32 attr = mem_read32(col + COL_ATTR);
                if (!class_accepts(attr, mover)) continue;
                if (!(flags & 0x10) && (attr & 31) == 0) continue;
                if (mover == 1 && (attr & ATTR_NOT_MOVER1)) continue;
                store(f + F_MOVE, D);
                R(0) = col; R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD2;
                CALL_REG(vslot(col, 21));    // entry + 48
                if (R(0) == 0) continue;
                const i32 fraction = rd(f + F_WORD2);
                if (filter != 0) {
                    R(0) = filter; R(1) = obj;
                    CALL_REG(vslot(filter, 4));  // entry + 52
                    if (R(0) == 0) continue;
                }
                put_info(f + F_INFO, 0, S);
                R(0) = col; R(1) = f + F_INFO; R(2) = mover; R(3) = 1;
                CALL_REG(vslot(col, 22));    // entry + 56
                if (R(0) == 0) continue;
                store(f + F_MOVE, sub(load(end), S));
                R(0) = obj; R(1) = mover; R(2) = f + F_MOVE;
                CALL_REG(vslot(obj, 18));    // entry + 60
                if (R(0) == 0) continue;
                if (mem_read8(col + COL_SOLID) == 0) continue;
                R(0) = obj;
                CALL_REG(vslot(obj, 7));     // entry + 64
                mem_write32(hit + HIT_CELL_ID, R(0));
                result = 1;
                push_swept(col, E, fraction);
                mem_write8(hit + HIT_CELL_SIDE, 1);
                mem_write8(hit + HIT_CELL_SIDE_BYTES, mem_read8(obj + 20));
                mem_write8(hit + HIT_CELL_SIDE_BYTES + 1, mem_read8(obj + 21));
                store(hit + HIT_SIDE_NORMAL, load(f + F_N));
            }
        }
    }

    if (flags & 0x08) {
        make_box(load(E), S);
        mem_write32(f + F_ARGS + 0, CANDIDATE_CAPACITY);
        mem_write32(f + F_ARGS + 4, mover);
        R(0) = mc; R(1) = f + F_BOX; R(2) = flags; R(3) = COLL_CANDIDATES;
        CALL(coll_gather_colliders);         // entry + 68
        const i32 m = (i32)R(0);
        D = sub(load(E), S);
        for (i32 i = 0; i < m; i++) {
            LOOP_BACK();
            const u32 k = mem_read16(COLL_CANDIDATES + 2 * i);
            const u32 col = collider_at(mc, k);
            if (col == 0) continue;
            const u32 owner = mem_read32(col + COL_OWNER);
            if (owner == mover) continue;
            store(f + F_MOVE, D);
            R(0) = col; R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD2;
            CALL_REG(vslot(col, 21));        // entry + 72
            if (R(0) == 0) continue;
            const i32 fraction = rd(f + F_WORD2);
            if (filter != 0) {
                put_info(f + F_INFO, k, S);
                R(0) = filter; R(1) = f + F_INFO; R(2) = owner;
                CALL_REG(vslot(filter, 5));  // entry + 76
                if (R(0) == 0) continue;
            }
            if (mem_read8(col + COL_SOLID) == 0) {
                put_info(f + F_INFO, k, S);
                R(0) = col; R(1) = f + F_INFO; R(2) = mover; R(3) = 1;
                CALL_REG(vslot(col, 22));    // entry + 80
                continue;
            }
            store(f + F_Q, load(E));
            push_swept(col, f + F_Q, fraction);
            put_info(f + F_INFO, k, S);
            R(0) = col; R(1) = f + F_INFO; R(2) = mover; R(3) = 1;
            CALL_REG(vslot(col, 22));        // entry + 84
            if (R(0) == 0) continue;
            store(E, load(f + F_Q));
            result = 1;
            mem_write8(hit + HIT_COLLIDER_SIDE, 1);
            mem_write16(hit + HIT_SIDE_COLLIDER, (u16)k);
            store(hit + HIT_SIDE_NORMAL, load(f + F_N));
        }
    }

    make_box(S, load(end));
    mem_write32(f + F_ARGS + 0, CANDIDATE_CAPACITY);
    mem_write32(f + F_ARGS + 4, mover);
    R(0) = mc; R(1) = f + F_BOX; R(2) = flags; R(3) = COLL_CANDIDATES;
    CALL(coll_gather_triangles);             // entry + 88
    const i32 t = (i32)R(0);

    if ((flags & 0x51) && t > 0) {
        for (i32 i = 0; i < t; i++) {
            LOOP_BACK();
            const u32 idx = mem_read16(COLL_CANDIDATES + 2 * i);
            copy_triangle(f + F_TRI, triangle_at(mc, idx));
            const V3 normal = load(f + F_TRI + TRI_NORMAL);
            if (normal.y != 0) continue;
            store(f + F_MOVE, D);
            mem_write32(f + F_ARGS, f + F_WORD2);
            R(0) = f + F_TRI; R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD;
            CALL(tri_sphere_sweep);          // entry + 92
            if (R(0) == 0) continue;
            const i32 fraction = rd(f + F_WORD2);
            R(0) = f + F_MOVE; R(1) = f + F_TRI + TRI_NORMAL;
            CALL(vec_angle_between);         // entry + 96
            if ((i32)R(0) < 0x1922) continue;
            const V3 cross = add(S, scale(D, fraction));
            if (filter != 0) {
                put_info(f + F_INFO, idx, cross);
                R(0) = filter; R(1) = f + F_INFO;
                CALL_REG(vslot(filter, 2));  // entry + 100
                if (R(0) == 0) continue;
            }
            record_wall(hit, idx, normal);
            result = 1;
            store(E, add(cross, scale(normal, radius)));
            D = sub(load(E), S);
        }
    }

    if ((flags & 0x02) && t > 0) {
        D = sub(load(E), S);
        i32 best_depth = 0, best_f = 0, best = -1;
        for (i32 i = 0; i < t; i++) {
            LOOP_BACK();
            const u32 idx = mem_read16(COLL_CANDIDATES + 2 * i);
            copy_triangle(f + F_TRI, triangle_at(mc, idx));
            if (rd(f + F_TRI + TRI_NORMAL + 4) == 0) continue;
            store(f + F_MOVE, D);
            mem_write32(f + F_ARGS, f + F_WORD2);
            R(0) = f + F_TRI; R(1) = f + F_SPH; R(2) = f + F_MOVE; R(3) = f + F_WORD;
            CALL(tri_sphere_sweep);          // entry + 104
            if (R(0) == 0) continue;
            const i32 depth = rd(f + F_WORD);
            if (depth > best_depth) {
                best_depth = depth;
                best = (i32)idx;
                best_f = rd(f + F_WORD2);
            }
        }
        if (best >= 0) {
            V3 q = load(E);
            store(f + F_Q, S);
            R(0) = holder; R(1) = E; R(2) = f + F_Q; R(3) = 0;
            CALL(scene_ground_height_from);  // entry + 108
            const i32 top = (i32)(R(0) + (u32)radius);
            if (q.y <= top) q.y = top;
            bool keep = true;
            if (filter != 0) {
                put_info(f + F_INFO, (u32)best, add(S, scale(D, best_f)));
                R(0) = filter; R(1) = f + F_INFO;
                CALL_REG(vslot(filter, 3));  // entry + 112
                keep = R(0) != 0;
            }
            if (keep) {
                result = 1;
                mem_write8(hit + HIT_FLOOR, 1);
                mem_write16(hit + HIT_FLOOR_TRI, (u16)best);
                store(hit + HIT_TOP_NORMAL, load(triangle_at(mc, (u32)best) + TRI_NORMAL));
                wr(E + 4, q.y);
            }
        }
    }
    if (result) store(hit + HIT_POS, load(E));
    SP_FREE(FRAME_SIZE);
    R(0) = result;
    POP_RETURN();
}

// coll_sweep_sphere(holder, hit, end, start, stack: radius, mover, flags,
// filter, u8 step) -> 1 on contact: a move no longer than the radius is
// resolved at its end; a longer one in steps of three quarters of the radius
// (step flag) or swept whole.
GUEST_FN(itcm, 0x01FFBF5C, ARM, coll_sweep_sphere) {
    PUSH(LR);
    const u32 holder = R(0), hit = R(1), end = R(2), start = R(3);
    const i32 radius = (i32)STACK_ARG(4);
    const u32 mover = STACK_ARG(5), flags = STACK_ARG(6), filter = STACK_ARG(7);
    const bool step_flag = (STACK_ARG(8) & 0xFF) != 0;
    if (radius < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    // sp + 0: four stack arguments; +16: D; +28: P; +40: Q.
    const u32 f = SP_ALLOC(56);
    const u32 P = f + 28, Q = f + 40;
    auto resolve = [&](u32 e, u32 s, bool shortmove) {
        mem_write32(f + 0, (u32)radius);
        mem_write32(f + 4, mover);
        mem_write32(f + 8, flags);
        mem_write32(f + 12, filter);
        R(0) = holder; R(1) = hit; R(2) = e; R(3) = s;
        if (shortmove) CALL(coll_resolve_short);   // entry + 4
        else CALL(coll_resolve_long);              // entry + 8
        return R(0);
    };
    R(0) = end; R(1) = start; R(2) = f + 16;
    CALL(vec_sub);                           // entry + 12
    R(0) = f + 16; R(1) = f + 16;
    CALL(vec_dot);                           // entry + 16
    const i32 dd = (i32)R(0);
    const i32 rr = (i32)(u32)(((i64)radius * radius + 2048) >> 12);
    u32 result;
    if (dd <= rr) {
        result = resolve(end, start, true);
    } else if (step_flag && radius > 0) {
        const i32 step = (i32)(3u * (u32)radius) / 4;
        store(P, load(start));
        store(Q, load(start));
        result = 0;
        for (;;) {
            LOOP_BACK();
            R(0) = P; R(1) = end; R(2) = (u32)step;
            CALL(vec_approach);              // entry + 20
            const bool more = R(0) == 0;
            if (resolve(P, Q, true) != 0) {
                result = 1;
                break;
            }
            if (!more) break;
            store(Q, load(P));
        }
    } else {
        result = resolve(end, start, false);
    }
    SP_FREE(56);
    R(0) = result;
    POP_RETURN();
}

// coll_sweep_sphere_from(holder, hit, end position, start position, stack:
// Sphere *shape, mover, u16 flags, filter, u8 step): the sweep of a sphere
// held at an offset from a position; on contact the hit gives the position.
GUEST_FN(itcm, 0x01FFBE78, ARM, coll_sweep_sphere_from) {
    PUSH(LR);
    const u32 holder = R(0), hit = R(1), end = R(2), start = R(3);
    const u32 shape = STACK_ARG(4), mover = STACK_ARG(5), flags = STACK_ARG(6) & 0xFFFF;
    const u32 filter = STACK_ARG(7), step = STACK_ARG(8) & 0xFF;
    // sp + 0: five stack arguments; +24: A; +36: B.
    const u32 f = SP_ALLOC(48);
    R(0) = end; R(1) = shape; R(2) = f + 24;
    CALL(vec_add);                           // entry + 4
    R(0) = start; R(1) = shape; R(2) = f + 36;
    CALL(vec_add);                           // entry + 8
    mem_write32(f + 0, mem_read32(shape + 12));
    mem_write32(f + 4, mover);
    mem_write32(f + 8, flags);
    mem_write32(f + 12, filter);
    mem_write32(f + 16, step);
    R(0) = holder; R(1) = hit; R(2) = f + 24; R(3) = f + 36;
    CALL(coll_sweep_sphere);                 // entry + 12
    SP_FREE(48);
    if (R(0) == 0) POP_RETURN();
    store(hit + HIT_POS, sub(load(hit + HIT_POS), load(shape)));
    R(0) = 1;
    POP_RETURN();
}

// actor_map_collide(ActorBase *actor, mode) -> 1 on a side contact: the
// actor's sphere swept from its previous to its new position, the position
// corrected, the horizontal correction accumulated, a landing's fall stopped.
GUEST_FN(itcm, 0x01FFFD04, ARM, actor_map_collide) {
    PUSH(LR);
    const u32 actor = R(0), mode = R(1);
    enum : u32 {
        A_ID = 8, A_POS = 72, A_PREV = 84, A_VEL_Y = 100, A_GRAVITY = 108, A_YAW = 120,
        A_SPHERE = 140, A_SETTINGS = 156, A_STOP_FALL = 158, A_LOWER = 159, A_FILTER = 160,
        A_HIT = 184, A_PUSH = 328,
    };
    const u32 settings = mem_read16(actor + A_SETTINGS);
    if (rd(actor + A_SPHERE + 12) < 0 || settings == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 hit = actor + A_HIT;
    R(0) = hit;
    CALL(map_hit_reset);                     // entry + 4
    u32 flags = settings;
    if (mode == 1) flags &= 0xFFAF;
    // sp + 0: five stack arguments; +24: the shape; +40: the probe point.
    const u32 f = SP_ALLOC(56);
    const u32 shape = f + 24, probe = f + 40;
    for (u32 i = 0; i < 16; i += 4) mem_write32(shape + i, mem_read32(actor + A_SPHERE + i));
    R(0) = shape; R(1) = mem_read16(actor + A_YAW);
    CALL(vec3_rotate_y);                     // entry + 8
    const V3 pos = load(actor + A_POS);
    if (mem_read8(actor + A_LOWER) != 0) {
        const i32 off_y = rd(shape + 4), r = rd(shape + 12);
        store(probe, {pos.x, (i32)((u32)pos.y + (u32)off_y), pos.z});
        R(0) = mem_read32(SCENE_HOLDER_WORD); R(1) = probe; R(2) = (flags & 0x04) ? 1 : 0;
        CALL(vcall_slot26_thunk);            // entry + 12
        const i32 h = (i32)R(0);
        const i32 bottom = (i32)((u32)pos.y + (u32)off_y - (u32)r);
        const i32 floor = (i32)((u32)h + 256);
        if (bottom > floor) wr(shape + 4, (i32)((u32)floor + (u32)r - (u32)pos.y));
    }
    mem_write32(f + 0, shape);
    mem_write32(f + 4, mem_read32(actor + A_ID));
    mem_write32(f + 8, flags);
    mem_write32(f + 12, mem_read32(actor + A_FILTER));
    mem_write32(f + 16, 0);
    R(0) = mem_read32(SCENE_HOLDER_WORD); R(1) = hit; R(2) = actor + A_POS; R(3) = actor + A_PREV;
    CALL(coll_sweep_sphere_from);            // entry + 16
    SP_FREE(56);
    u32 result = 0;
    if (R(0) != 0) {
        const V3 now = load(hit + HIT_POS);
        V3 corr = sub(now, load(actor + A_POS));
        corr.y = 0;
        store(actor + A_PUSH, add(load(actor + A_PUSH), corr));
        store(actor + A_POS, now);
        result = (mem_read8(hit + HIT_WALL) || mem_read8(hit + HIT_CELL_SIDE) ||
                  mem_read8(hit + HIT_COLLIDER_SIDE)) ? 1 : 0;
    }
    if (mem_read8(actor + A_STOP_FALL) != 0 && (settings & 0x02) && rd(actor + A_GRAVITY) > 0 &&
        mem_read8(hit + HIT_FLOOR) != 0)
        mem_write32(actor + A_VEL_Y, 0);
    R(0) = result;
    POP_RETURN();
}
