// A hand-built map collision world for the fast collision code: a level floor
// under everything, two walls meeting in a corner, a slope, and one box
// collider with a test virtual table; a scene holder over a 4 x 4 map grid.
// The common-engine routines the collision code calls (grids, boxes,
// attribute lookup, hit reset, scene map, the collider's push-out) are host
// stand-ins that do what their descriptions say on this data. No gtest here:
// the benchmark uses it too.
#pragma once
#include <algorithm>
#include <cmath>
#include "guest.h"
#include "program_data.h"

namespace coll_fixture {

constexpr i32 U = 4096;  // one unit

enum : u32 {
    MC = 0x02180000,
    ATTRS = 0x02181000,
    TRIS = 0x02182000,
    VERTEX_RECORD = 0x02183000,
    VERTICES = 0x02183100,
    COLLIDER_TABLE = 0x02184000,
    TRI_CELLS = 0x02185000,     // 16 cells
    TRI_LISTS = 0x02185100,     // 16 entries per cell
    COL_CELLS = 0x02186000,
    COL_LISTS = 0x02186100,
    COLLIDER = 0x02187000,      // the box collider
    COLLIDER_VTABLE = 0x02187100,
    FILTER = 0x02187400,
    FILTER_VTABLE = 0x02187500,
    HOLDER = 0x02188000,
    SCENE_INFO = 0x02188100,
    SCENE_MAP = 0x02188200,
    SCENE_MAP_VTABLE = 0x02188300,
    SHARED_CORNERS = 0x020DAFA8,
    // Addresses of the test virtual functions.
    FN_COL_CENTRE = 0x02189000,
    FN_COL_EXTENT = 0x02189010,
    FN_COL_OVERLAP = 0x02189020,
    FN_COL_SWEEP = 0x02189030,
    FN_COL_CONTACT = 0x02189040,
    FN_FILTER = 0x02189050,
    FN_SCENE_FLOOR = 0x02189060,
};

enum : u32 { T_FLOOR = 0, T_WALL_X = 1, T_WALL_Z = 2, T_SLOPE = 3, TRI_COUNT = 4 };
constexpr u32 GRID_N = 4;
constexpr i32 CELL = 4 * U;

// Wall x at 10 units (front toward -x), wall z at 12 units (front toward -z),
// the box collider around (4, 1, 4) with half size 1.
constexpr i32 WALL_X = 10 * U, WALL_Z = 12 * U;
constexpr i32 BOX_X = 4 * U, BOX_Y = 1 * U, BOX_Z = 4 * U, BOX_E = 1 * U;

struct D3 {
    double x, y, z;
};
inline D3 dsub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 dcross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline D3 dunit(D3 a) {
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}
inline i32 fx(double v) { return (i32)std::lround(v * U); }

// A plane {unit normal, d} through point p, in 20.12.
inline void put_plane(u32 a, D3 n, D3 p) {
    const i32 nx = fx(n.x), ny = fx(n.y), nz = fx(n.z);
    mem_write32(a + 0, (u32)nx);
    mem_write32(a + 4, (u32)ny);
    mem_write32(a + 8, (u32)nz);
    const i64 dot = (i64)nx * fx(p.x) + (i64)ny * fx(p.y) + (i64)nz * fx(p.z);
    mem_write32(a + 12, (u32)(i32)((dot + 0x800) >> 12));
}

// Triangle i with corners in units (vertex indices 3i .. 3i + 2).
inline void put_triangle(u32 i, D3 a, D3 b, D3 c, u16 attr_index) {
    const u32 t = TRIS + 76 * i;
    const D3 corner[3] = {a, b, c};
    for (u32 k = 0; k < 3; k++) {
        const u32 v = VERTICES + 12 * (3 * i + k);
        mem_write32(v + 0, (u32)fx(corner[k].x));
        mem_write32(v + 4, (u32)fx(corner[k].y));
        mem_write32(v + 8, (u32)fx(corner[k].z));
        mem_write16(t + 2 * k, (u16)(3 * i + k));
    }
    mem_write16(t + 6, attr_index);
    const D3 n = dunit(dcross(dsub(b, a), dsub(c, a)));
    put_plane(t + 8, n, a);
    for (u32 k = 0; k < 3; k++) {
        const D3 e = dsub(corner[(k + 1) % 3], corner[k]);
        put_plane(t + 24 + 16 * k, dunit(dcross(e, n)), corner[k]);
    }
    mem_write32(t + 72, VERTEX_RECORD);
}

inline void cell_add(u32 cells, u32 lists, u32 col, u32 row, u16 value) {
    const u32 cell = cells + 12 * (row * GRID_N + col);
    const u32 n = mem_read32(cell + 4);
    mem_write16(lists + 32 * (row * GRID_N + col) + 2 * n, value);
    mem_write32(cell + 4, n + 1);
}

inline void put_grid(u32 grid, u32 cells, u32 lists) {
    mem_write16(grid + 2, GRID_N);
    mem_write16(grid + 4, GRID_N);
    mem_write32(grid + 8, cells);
    mem_write32(grid + 12, (u32)CELL);
    mem_write32(grid + 16, (u32)CELL);
    for (u32 i = 0; i < GRID_N * GRID_N; i++) {
        mem_write32(cells + 12 * i + 4, 0);
        mem_write32(cells + 12 * i + 8, lists + 32 * i);
    }
}

// Scripted answers of the test collider and filter.
struct Script {
    u32 contact_answer = 1;     // slot 22
    u32 filter_answer = 1;      // every filter slot
    int contact_calls = 0;
    u32 last_contact_kind = 0;
    int filter_calls = 0;
    u32 filter_slots_seen = 0;  // bit per slot
    i32 scene_floor = 0;        // slot 20 of the scene map
};
inline Script script;

inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
inline i32 clamp_i(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }
inline i32 floor_div(i32 a, i32 b) { return (i32)std::floor((double)a / b); }

// Squared distance from a point to the box, in units, against the radius.
inline bool sphere_touches_box(double x, double y, double z, double r) {
    auto gap = [](double v, double c, double e) { return std::max(0.0, std::fabs(v - c) - e); };
    const double gx = gap(x, BOX_X, BOX_E), gy = gap(y, BOX_Y, BOX_E), gz = gap(z, BOX_Z, BOX_E);
    return gx * gx + gy * gy + gz * gz <= r * r;
}

template <u32 SLOT>
void filter_slot(CpuContext *c) {
    script.filter_calls++;
    script.filter_slots_seen |= 1u << SLOT;
    c->r[0] = script.filter_answer;
}

// Lays out the world and registers the stand-ins. Needs the sine table for
// the actor's yaw.
inline void setup() {
    program_data::sine_table();
    script = Script{};
    mem_write32(0x027E0F6C, MC);
    mem_write32(0x027E0E60, HOLDER);
    mem_write32(MC + 20, ATTRS);
    mem_write32(MC + 32, TRIS);
    mem_write32(MC + 56, 4);
    mem_write32(MC + 60, 2);
    mem_write32(MC + 64, COLLIDER_TABLE);
    mem_write32(VERTEX_RECORD + 8, VERTICES);
    // Attributes: 0 kind 0 class 0; 1 kind 1; 2 kind 2; 3 class 3; 4 kind 0 with bit 27.
    const u32 attrs[] = {0, 1, 2, 3u << 13, 1u << 27};
    for (u32 i = 0; i < 5; i++) mem_write32(ATTRS + 4 * i, attrs[i]);
    for (u32 i = 1; i <= 3; i++) mem_write16(SHARED_CORNERS + 2 * i, (u16)(i == 1 ? 1 : i == 2 ? 0 : 2));

    put_triangle(T_FLOOR, {-64, 0, -64}, {-64, 0, 128}, {128, 0, -64}, 0);
    put_triangle(T_WALL_X, {10, -8, -8}, {10, -8, 32}, {10, 32, -8}, 0);
    put_triangle(T_WALL_Z, {-8, -8, 12}, {-8, 32, 12}, {32, -8, 12}, 0);
    put_triangle(T_SLOPE, {12, 0, 0}, {12, 0, 4}, {16, 2, 0}, 2);

    put_grid(MC + 36, TRI_CELLS, TRI_LISTS);
    for (u32 row = 0; row < GRID_N; row++)
        for (u32 col = 0; col < GRID_N; col++) {
            cell_add(TRI_CELLS, TRI_LISTS, col, row, T_FLOOR);
            if (col == 2) cell_add(TRI_CELLS, TRI_LISTS, col, row, T_WALL_X);
            if (row == 2 || row == 3) cell_add(TRI_CELLS, TRI_LISTS, col, row, T_WALL_Z);
        }
    cell_add(TRI_CELLS, TRI_LISTS, 3, 0, T_SLOPE);
    put_grid(MC + 68, COL_CELLS, COL_LISTS);

    // Collider slot 0 empty, slot 1 the box: solid, owner 77, kind 0 class 0.
    mem_write32(COLLIDER_TABLE + 0, 0);
    mem_write32(COLLIDER_TABLE + 4, COLLIDER);
    mem_write32(COLLIDER + 0, COLLIDER_VTABLE);
    mem_write8(COLLIDER + 4, 1);
    mem_write32(COLLIDER + 8, 77);
    mem_write32(COLLIDER + 12, 0);
    mem_write32(COLLIDER_VTABLE + 4 * 15, FN_COL_CENTRE);
    mem_write32(COLLIDER_VTABLE + 4 * 16, FN_COL_EXTENT);
    mem_write32(COLLIDER_VTABLE + 4 * 20, FN_COL_OVERLAP);
    mem_write32(COLLIDER_VTABLE + 4 * 21, FN_COL_SWEEP);
    mem_write32(COLLIDER_VTABLE + 4 * 22, FN_COL_CONTACT);
    mem_write32(FILTER, FILTER_VTABLE);
    for (u32 slot = 2; slot <= 5; slot++) mem_write32(FILTER_VTABLE + 4 * slot, FN_FILTER + 4 * slot);

    mem_write32(HOLDER + 0, SCENE_INFO);
    mem_write32(HOLDER + 4, SCENE_MAP);
    mem_write32(SCENE_INFO + 4, 0);
    mem_write32(SCENE_MAP, SCENE_MAP_VTABLE);
    mem_write32(SCENE_MAP_VTABLE + 4 * 20, FN_SCENE_FLOOR);

    dispatch_register_host(FN_COL_CENTRE, 0, [](CpuContext *c) {
        mem_write32(c->r[1], (u32)BOX_X);
        mem_write32(c->r[1] + 4, (u32)BOX_Y);
        mem_write32(c->r[1] + 8, (u32)BOX_Z);
    });
    dispatch_register_host(FN_COL_EXTENT, 0, [](CpuContext *c) { c->r[0] = (u32)BOX_E; });
    dispatch_register_host(FN_COL_OVERLAP, 0, [](CpuContext *c) {
        const u32 s = c->r[1];
        c->r[0] = sphere_touches_box(rd(s), rd(s + 4), rd(s + 8), rd(s + 12)) ? 1 : 0;
    });
    // The first of 64 samples along the move at which the sphere touches.
    dispatch_register_host(FN_COL_SWEEP, 0, [](CpuContext *c) {
        const u32 s = c->r[1], m = c->r[2];
        c->r[0] = 0;
        for (int i = 0; i <= 64; i++) {
            const double t = i / 64.0;
            if (sphere_touches_box(rd(s) + t * rd(m), rd(s + 4) + t * rd(m + 4), rd(s + 8) + t * rd(m + 8),
                                   rd(s + 12))) {
                wr(c->r[3], (i32)(t * U));
                c->r[0] = 1;
                return;
            }
        }
    });
    dispatch_register_host(FN_COL_CONTACT, 0, [](CpuContext *c) {
        script.contact_calls++;
        script.last_contact_kind = c->r[3];
        c->r[0] = script.contact_answer;
    });
    dispatch_register_host(FN_FILTER + 8, 0, filter_slot<2>);
    dispatch_register_host(FN_FILTER + 12, 0, filter_slot<3>);
    dispatch_register_host(FN_FILTER + 16, 0, filter_slot<4>);
    dispatch_register_host(FN_FILTER + 20, 0, filter_slot<5>);
    dispatch_register_host(FN_SCENE_FLOOR, 0, [](CpuContext *c) { c->r[0] = (u32)script.scene_floor; });

    // Grids: origin 0, cells of the grid's size, clamped.
    dispatch_register_host(ADDR(coll_grid_cell_of_point), 0, [](CpuContext *c) {
        const u32 grid = c->r[0], out = c->r[1], p = c->r[2];
        const i32 cols = mem_read16(grid + 2), rows = mem_read16(grid + 4);
        mem_write16(out, (u16)clamp_i(floor_div(rd(p), rd(grid + 12)), 0, cols - 1));
        mem_write16(out + 2, (u16)clamp_i(floor_div(rd(p + 8), rd(grid + 16)), 0, rows - 1));
    });
    dispatch_register_host(ADDR(coll_grid_cell_at), 0, [](CpuContext *c) {
        const u32 grid = c->r[0];
        c->r[0] = mem_read32(grid + 8) + 12 * (mem_read16(c->r[1] + 2) * mem_read16(grid + 2) + mem_read16(c->r[1]));
    });
    dispatch_register_host(ADDR(coll_grid_clear_counts), 0, [](CpuContext *c) {
        const u32 grid = c->r[0];
        for (u32 i = 0; i < (u32)mem_read16(grid + 2) * mem_read16(grid + 4); i++)
            mem_write32(mem_read32(grid + 8) + 12 * i + 4, 0);
    });
    dispatch_register_host(ADDR(coll_grid_cell_push), 0, [](CpuContext *c) {
        const u32 grid = c->r[0];
        const u32 cell = mem_read32(grid + 8) + 12 * (c->r[2] * mem_read16(grid + 2) + c->r[1]);
        const u32 n = mem_read32(cell + 4);
        mem_write16(mem_read32(cell + 8) + 2 * n, (u16)c->r[3]);
        mem_write32(cell + 4, n + 1);
    });
    dispatch_register_host(ADDR(obj_word_table_load_for_record), 0, [](CpuContext *c) {
        const u32 mc = c->r[1];
        const u32 index = mem_read16(mem_read32(mc + 32) + 76 * c->r[2] + 6);
        mem_write32(c->r[0], mem_read32(mem_read32(mc + 20) + 4 * index));
    });
    dispatch_register_host(ADDR(box_extend), 0, [](CpuContext *c) {
        for (u32 k = 0; k < 12; k += 4) {
            const i32 v = rd(c->r[1] + k);
            if (v <= rd(c->r[0] + k)) wr(c->r[0] + k, v);
            if (v >= rd(c->r[0] + 12 + k)) wr(c->r[0] + 12 + k, v);
        }
    });
    dispatch_register_host(ADDR(box_pad_uniform), 0, [](CpuContext *c) {
        for (u32 k = 0; k < 12; k += 4) {
            wr(c->r[0] + k, rd(c->r[0] + k) - (i32)c->r[1]);
            wr(c->r[0] + 12 + k, rd(c->r[0] + 12 + k) + (i32)c->r[1]);
        }
    });
    dispatch_register_host(ADDR(map_hit_result_reset), 0, [](CpuContext *c) {
        const u32 hit = c->r[0];
        for (u32 k = 36; k <= 42; k += 2) mem_write16(hit + k, 0xFFFF);
        mem_write16(hit + 44, 0);
        mem_write32(hit + 84, 0xFFFFFFFF);
        for (u32 k = 88; k <= 93; k++) mem_write8(hit + k, 0);
    });
    dispatch_register_host(ADDR(vec3_rotate_y), 0, [](CpuContext *c) {
        const u32 v = c->r[0];
        const u32 i = (c->r[1] >> 4) & 0xFFF;
        const i32 s = (i16)mem_read16(program_data::SINE_TABLE + 4 * i);
        const i32 co = (i16)mem_read16(program_data::SINE_TABLE + 4 * i + 2);
        const i32 x = rd(v), z = rd(v + 8);
        wr(v, rmul(x, co) + rmul(z, s));
        wr(v + 8, rmul(z, co) - rmul(x, s));
    });
    dispatch_register_host(ADDR(scene_world_x_to_column), 0, [](CpuContext *c) {
        c->r[0] = (u32)clamp_i(floor_div((i32)c->r[1], U), 0, (i32)GRID_N - 1);
    });
    dispatch_register_host(ADDR(scene_world_z_to_row), 0, [](CpuContext *c) {
        c->r[0] = (u32)clamp_i(floor_div((i32)c->r[1], U), 0, (i32)GRID_N - 1);
    });
    dispatch_register_host(ADDR(scene_map_width), 0, [](CpuContext *c) { c->r[0] = GRID_N; });
    dispatch_register_host(ADDR(scene_map_height), 0, [](CpuContext *c) { c->r[0] = GRID_N; });
    dispatch_register_host(ADDR(scene_vcall_slot30), 0, [](CpuContext *c) { c->r[0] = 0; });
    dispatch_register_host(ADDR(vcall_slot26_thunk), 0, [](CpuContext *c) { c->r[0] = 0; });
    dispatch_register_host(ADDR(scene_ground_height_from), 0, [](CpuContext *c) { c->r[0] = 0; });
    // Push-out from the box: onto its top when the centre is above it, else
    // out along x to the side the centre is on.
    dispatch_register_host(ADDR(coll_shape_overlap_contact), 0, [](CpuContext *c) {
        const u32 centre = c->r[2], sp = c->r[13];
        const i32 r = rd(sp), x = rd(centre), y = rd(centre + 4), z = rd(centre + 8);
        const u32 out = mem_read32(sp + 8), normal = mem_read32(sp + 12);
        if (y >= BOX_Y + BOX_E) {
            wr(out, x); wr(out + 4, BOX_Y + BOX_E + r); wr(out + 8, z);
            wr(normal, 0); wr(normal + 4, U); wr(normal + 8, 0);
            c->r[0] = 1;
            return;
        }
        const bool left = x < BOX_X;
        wr(out, left ? BOX_X - BOX_E - r : BOX_X + BOX_E + r); wr(out + 4, y); wr(out + 8, z);
        wr(normal, left ? -U : U); wr(normal + 4, 0); wr(normal + 8, 0);
        c->r[0] = 0;
    });
    dispatch_register_host(ADDR(coll_shape_sweep_contact), 0, [](CpuContext *c) {
        const u32 centre = c->r[2], sp = c->r[13];
        const i32 r = rd(sp);
        const u32 out = mem_read32(sp + 12), normal = mem_read32(sp + 16);
        wr(out, BOX_X - BOX_E - r); wr(out + 4, rd(centre + 4)); wr(out + 8, rd(centre + 8));
        wr(normal, -U); wr(normal + 4, 0); wr(normal + 8, 0);
        c->r[0] = 0;
    });
}

}  // namespace coll_fixture
