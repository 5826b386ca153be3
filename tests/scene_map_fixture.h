// A scene map laid out as the base constructor leaves it, over a real
// scene heap, with a derived class made of host stand-ins: cells kept in
// guest memory (attribute, height step, flag byte, standing object) and the
// grid's virtual slots answering from them. Shared by the scene-map tests.
#pragma once
#include "guest_fixture.h"

namespace scene_fixture {

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 ARENA = 0x02100000, ARENA_SIZE = 0x80000;
constexpr u32 MAP = 0x02200000;         // the SceneMap object (derived size room)
constexpr u32 VTABLE = 0x02201000;      // 64 slots
constexpr u32 SLOT_CODE = 0x02202000;   // slot n's stand-in at SLOT_CODE + 4n
constexpr u32 BASE_VTABLE = 0x020E22E8;  // the program's base-class table
constexpr u32 CELLS = 0x02210000;       // 4 bytes per cell: attr, step, flags, -
constexpr u32 OBJECTS = 0x02220000;     // 4 bytes per cell: standing object

// SceneMap fields the fixture sets.
constexpr u32 SM_GRID_W = 40, SM_GRID_H = 42, SM_GRID_MIN = 244;
constexpr u32 SM_START_POINTS = 256, SM_AREAS = 268, SM_DESTINATIONS = 280, SM_CAMERAS = 292,
              SM_ZONES = 304;

inline u32 cell_index(u32 map, u32 cell) {
    return mem_read8(cell + 1) * mem_read16(map + SM_GRID_W) + mem_read8(cell);
}
inline u32 cell_addr(u32 map, u32 cell) { return CELLS + 4 * cell_index(map, cell); }

// Slot stand-ins of the derived class.
inline void slot_attr(CpuContext *c) { c->r[0] = mem_read8(cell_addr(c->r[0], c->r[1])); }
inline void slot_flag_test(CpuContext *c) {
    c->r[0] = (mem_read8(cell_addr(c->r[0], c->r[1]) + 2) >> c->r[2]) & 1;
}
inline void slot_height_step(CpuContext *c) {
    c->r[0] = (u32)(i32)(i8)mem_read8(cell_addr(c->r[0], c->r[1]) + 1);
}
inline void slot_cell_top(CpuContext *c) {
    c->r[0] = (u32)((i32)(i8)mem_read8(cell_addr(c->r[0], c->r[1]) + 1) * 1024);
}
inline void slot_object_at(CpuContext *c) {
    c->r[0] = mem_read32(OBJECTS + 4 * cell_index(c->r[0], c->r[1]));
}
inline void slot_flag_set(CpuContext *c) {
    const u32 a = cell_addr(c->r[0], c->r[1]) + 2;
    u8 f = mem_read8(a);
    f = c->r[3] ? (u8)(f | (1u << c->r[2])) : (u8)(f & ~(1u << c->r[2]));
    mem_write8(a, f);
}
inline void slot_attr_store(CpuContext *c) { mem_write8(cell_addr(c->r[0], c->r[1]), (u8)c->r[2]); }
inline void slot_height_store(CpuContext *c) {
    mem_write8(cell_addr(c->r[0], c->r[1]) + 1, (u8)c->r[2]);
}

class SceneMapTest : public GuestTest {
protected:
    u32 heap = 0;

    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(cpu_fill32), 0, [](CpuContext *c) {
            for (u32 a = c->r[1]; a < c->r[1] + c->r[2]; a += 4) mem_write32(a, c->r[0]);
        });
        dispatch_register_host(ADDR(cpu_fill_fast), 0, [](CpuContext *c) {
            for (u32 a = c->r[1]; a < c->r[1] + c->r[2]; a += 4) mem_write32(a, c->r[0]);
        });
        heap = run(exp_heap_create, ARENA, ARENA_SIZE, 0);
        ASSERT_NE(heap, 0u);
        mem_write32(SCENE_HEAP_WORD, heap);
        // The derived class's table and, as the program's data, the base
        // class's (synthetic: both lead to the same stand-ins).
        for (u32 s = 0; s < 64; s++) {
            mem_write32(VTABLE + 4 * s, SLOT_CODE + 4 * s);
            mem_write32(BASE_VTABLE + 4 * s, SLOT_CODE + 4 * s);
        }
        set_slot(21, slot_attr);
        set_slot(22, slot_flag_test);
        set_slot(23, slot_height_step);
        set_slot(24, slot_cell_top);
        set_slot(30, slot_object_at);
        set_slot(38, slot_flag_set);
        set_slot(47, slot_attr_store);
        set_slot(48, slot_height_store);
    }

    void set_slot(u32 slot, GuestFn fn) { dispatch_register_host(SLOT_CODE + 4 * slot, 0, fn); }

    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }

    u32 heap_free() { return run(exp_heap_total_free, heap); }

    // Reserves a list's storage as the constructor does.
    void reserve(u32 list, u32 n, u32 size) {
        const u32 block = run(mem_alloc, n * size, heap, 4);
        mem_write32(list + 0, block);
        mem_write32(list + 4, 0);
        mem_write32(list + 8, n);
    }

    // The base part as the constructor leaves it, grid w x h, lists
    // reserved (64, 64, 64, 8, 32), cells cleared.
    void make_map(u32 w, u32 h) {
        for (u32 o = 0; o < 392; o += 4) mem_write32(MAP + o, 0);
        mem_write32(MAP, VTABLE);
        mem_write16(MAP + SM_GRID_W, (u16)w);
        mem_write16(MAP + SM_GRID_H, (u16)h);
        mem_write32(MAP + 52, 0xFFFFFFFF);
        mem_write32(MAP + 72, 4915);
        mem_write32(MAP + SM_GRID_MIN + 0, (u32)(-(i32)(w / 2) * 4096));
        mem_write32(MAP + SM_GRID_MIN + 8, (u32)(-(i32)(h / 2) * 4096));
        reserve(MAP + SM_START_POINTS, 64, 20);
        reserve(MAP + SM_AREAS, 64, 4);
        reserve(MAP + SM_DESTINATIONS, 64, 24);
        reserve(MAP + SM_CAMERAS, 8, 28);
        reserve(MAP + SM_ZONES, 32, 4);
        for (u32 i = 0; i < w * h; i++) {
            mem_write32(CELLS + 4 * i, 0);
            mem_write32(OBJECTS + 4 * i, 0);
        }
    }

    u32 cell_word(u32 c, u32 r) const { return CELLS + 4 * (r * mem_read16(MAP + SM_GRID_W) + c); }
    void put_object(u32 c, u32 r, u32 obj) {
        mem_write32(OBJECTS + 4 * (r * mem_read16(MAP + SM_GRID_W) + c), obj);
        mem_write8(obj + 20, (u8)c);
        mem_write8(obj + 21, (u8)r);
    }
};

}  // namespace scene_fixture
