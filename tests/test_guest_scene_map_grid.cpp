// The scene map's grid geometry and cell marks, and the base class's small
// methods, over the fixture map whose derived class keeps its cells in
// guest memory.
#include <chrono>
#include <cstdio>
#include <vector>
#include "scene_map_fixture.h"

using namespace scene_fixture;

namespace {

class SceneMapGrid : public SceneMapTest {};

constexpr u32 CELL_ARG = 0x02230000, OUT = 0x02230100, POS = 0x02230200;
constexpr u32 OBJ_VTABLE = 0x02232000, OBJ_CODE = 0x02233000;

void put_cell(u32 c, u32 r) {
    mem_write8(CELL_ARG + 0, (u8)c);
    mem_write8(CELL_ARG + 1, (u8)r);
}

TEST_F(SceneMapGrid, ColumnsRowsAndPositions) {
    make_map(64, 48);
    EXPECT_EQ((i32)mem_read32(MAP + SM_GRID_MIN), -131072);
    const struct { i32 x; u32 clamped; i32 unclamped; } cases[] = {
        {-131072, 0, 0}, {-131073, 0, -1}, {131071, 63, 63}, {131072, 63, 64}, {-400000, 0, -66},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(scene_map_column_of_x, MAP, (u32)c.x), c.clamped) << c.x;
        EXPECT_EQ((i32)run(scene_map_column_of_x_unclamped, MAP, (u32)c.x), c.unclamped) << c.x;
    }
    EXPECT_EQ(run(scene_map_row_of_z, MAP, (u32)-98304), 0u);
    EXPECT_EQ(run(scene_map_row_of_z, MAP, 98304), 47u);
    EXPECT_EQ((i32)run(scene_map_column_min_x, MAP, 1), -126976);
    EXPECT_EQ((i32)run(scene_map_row_max_z, MAP, 0), -94208);
    // The larger-x edge of the last column lies outside the grid.
    const struct { i32 x, z; u32 inside; } pos[] = {
        {131071, 0, 1}, {131072, 0, 0}, {0, -98305, 0}, {-131072, -98304, 1},
    };
    for (const auto &p : pos) {
        mem_write32(POS + 0, (u32)p.x);
        mem_write32(POS + 4, 0x7FFFFFFF);
        mem_write32(POS + 8, (u32)p.z);
        EXPECT_EQ(run(scene_map_pos_in_grid, MAP, POS), p.inside) << p.x << "," << p.z;
    }
}

TEST_F(SceneMapGrid, CellBox) {
    make_map(7, 5);  // grid_min (-12288, 0, -8192)
    mem_write8(cell_word(2, 1) + 1, 3);  // height step 3: top 3072 in the fixture
    put_cell(2, 1);
    run(scene_map_cell_box, MAP, CELL_ARG, OUT);
    const i32 expect[6] = {-12288 + 8192, -4915, -8192 + 4096, -12288 + 12288, 3072, -8192 + 8192};
    for (int i = 0; i < 6; i++) EXPECT_EQ((i32)mem_read32(OUT + 4 * i), expect[i]) << i;
}

TEST_F(SceneMapGrid, HalfCells) {
    make_map(8, 8);
    const struct { i32 x; i16 h; } of_pos[] = {{3000, 1}, {4096, 2}, {-1000, 0}, {1024, 1}, {1023, 0}};
    dispatch_register_host(ADDR(fx_div), 0, [](CpuContext *c) {
        c->r[0] = (u32)(i32)(((int64_t)(i32)c->r[0] << 12) / (i32)c->r[1]);
    });
    for (const auto &c : of_pos) {
        mem_write32(POS + 0, (u32)c.x);
        mem_write32(POS + 8, (u32)(c.x * 2));
        R(0) = OUT;
        R(1) = MAP;
        R(2) = POS;
        call(scene_map_half_cell_of_pos);
        EXPECT_EQ((i16)mem_read16(OUT), c.h) << c.x;
    }
    put_cell(3, 7);
    const struct { u32 q; u16 hx, hz; } from[] = {{0, 6, 14}, {1, 7, 14}, {2, 6, 15}, {3, 7, 15}, {4, 0, 0}};
    for (const auto &c : from) {
        run(scene_map_half_cell_from_cell, OUT, MAP, CELL_ARG, c.q);
        EXPECT_EQ(mem_read16(OUT), c.hx) << c.q;
        EXPECT_EQ(mem_read16(OUT + 2), c.hz) << c.q;
    }
    mem_write16(OUT, 5);
    mem_write16(OUT + 2, 3);
    run(scene_map_half_cell_to_pos, MAP, OUT, POS);
    EXPECT_EQ(mem_read32(POS), 10240u);
    EXPECT_EQ(mem_read32(POS + 4), 0u);
    EXPECT_EQ(mem_read32(POS + 8), 6144u);
    // {5, 2} tests cell (2, 1) quarter 1; {4, 3} tests cell (2, 1) quarter 2.
    mem_write8(cell_word(2, 1) + 2, 1u << 1);
    const struct { u16 hx, hz; u32 expect; } tests[] = {{5, 2, 1}, {4, 3, 0}, {4, 2, 0}};
    for (const auto &t : tests) {
        mem_write16(OUT, t.hx);
        mem_write16(OUT + 2, t.hz);
        EXPECT_EQ(run(scene_map_half_cell_flag_test, MAP, OUT), t.expect) << t.hx << "," << t.hz;
    }
    mem_write8(cell_word(2, 1) + 2, 1u << 2);
    mem_write16(OUT, 4);
    mem_write16(OUT + 2, 3);
    EXPECT_EQ(run(scene_map_half_cell_flag_test, MAP, OUT), 1u);
}

u32 attr_changed_calls = 0, attr_changed_value = 0;

TEST_F(SceneMapGrid, AttributeTwentySinksTheCell) {
    make_map(8, 8);
    const u32 obj = 0x02234000;
    mem_write32(obj, OBJ_VTABLE);
    mem_write32(OBJ_VTABLE + 17 * 4, OBJ_CODE);
    dispatch_register_host(OBJ_CODE, 0, [](CpuContext *c) {
        attr_changed_calls++;
        attr_changed_value = c->r[1];
    });
    put_object(4, 4, obj);
    mem_write8(cell_word(4, 4) + 1, 2);
    put_cell(4, 4);
    const struct { u32 attr; i8 step; u32 calls; } steps[] = {{20, -1, 1}, {5, 2, 2}, {5, 2, 2}, {7, 2, 3}, {20, -1, 4}, {20, -1, 4}};
    attr_changed_calls = 0;
    for (const auto &s : steps) {
        run(scene_map_cell_attr_set, MAP, CELL_ARG, s.attr);
        EXPECT_EQ(mem_read8(cell_word(4, 4)), s.attr);
        EXPECT_EQ((i8)mem_read8(cell_word(4, 4) + 1), s.step) << s.attr;
        EXPECT_EQ(attr_changed_calls, s.calls) << s.attr;
        EXPECT_EQ(attr_changed_value, s.attr);
    }
}

// Objects of type 66 hold marks; their type comes from word +8 here.
void obj_type(CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 8); }

TEST_F(SceneMapGrid, MarksStopAtNinetySixAndEvictTheFarthest) {
    make_map(16, 16);
    mem_write32(OBJ_VTABLE + 7 * 4, OBJ_CODE + 7 * 4);
    dispatch_register_host(OBJ_CODE + 7 * 4, 0, obj_type);
    for (u32 i = 0; i < 96; i++) {
        put_cell(i % 16, i / 16);
        run(scene_map_cell_mark, MAP, CELL_ARG);
    }
    EXPECT_EQ(mem_read16(MAP + 48), 96u);
    // Marking a marked cell again changes nothing.
    put_cell(0, 0);
    run(scene_map_cell_mark, MAP, CELL_ARG);
    EXPECT_EQ(mem_read16(MAP + 48), 96u);
    // No type-66 object anywhere: the 97th cell stays unmarked.
    put_cell(15, 15);
    run(scene_map_cell_mark, MAP, CELL_ARG);
    EXPECT_EQ(mem_read16(MAP + 48), 96u);
    EXPECT_EQ(mem_read8(cell_word(15, 15) + 2) & 0x10, 0);
    // Two type-66 objects at equal largest distance from (15, 15), one of
    // another type farther away: the first met in column-major order loses.
    const u32 a = 0x02235000, b = 0x02235100, other = 0x02235200;
    for (u32 o : {a, b, other}) {
        mem_write32(o, OBJ_VTABLE);
        mem_write32(o + 4, 0xFF);
        mem_write32(o + 8, 66);
    }
    mem_write32(other + 8, 65);
    put_object(1, 0, b);   // distance 29, column 1
    put_object(0, 1, a);   // distance 29, column 0: met first
    put_object(0, 0, other);
    run(scene_map_cell_mark, MAP, CELL_ARG);
    EXPECT_EQ(mem_read16(MAP + 48), 96u);
    EXPECT_EQ(mem_read8(cell_word(15, 15) + 2) & 0x10, 0x10);
    EXPECT_EQ(mem_read8(cell_word(0, 1) + 2) & 0x50, 0x40);  // mark gone, flag 6 set
    EXPECT_EQ(mem_read32(a + 4), 0xFEu);
    EXPECT_EQ(mem_read8(cell_word(1, 0) + 2) & 0x10, 0x10);
    EXPECT_EQ(mem_read32(b + 4), 0xFFu);
    // Unmarking: a marked cell loses its mark, an unmarked one changes nothing.
    put_cell(1, 0);
    run(scene_map_cell_unmark, MAP, CELL_ARG);
    EXPECT_EQ(mem_read16(MAP + 48), 95u);
    EXPECT_EQ(mem_read8(cell_word(1, 0) + 2) & 0x50, 0x40);
    run(scene_map_cell_unmark, MAP, CELL_ARG);
    EXPECT_EQ(mem_read16(MAP + 48), 95u);
}

TEST_F(SceneMapGrid, ObjectForwardAndDelete) {
    make_map(8, 8);
    static u32 seen_cell, deleted;
    set_slot(32, [](CpuContext *c) { seen_cell = mem_read16(c->r[1]); });
    run(scene_map_object_cell_forward, MAP, [] {
        mem_write8(0x02236000 + 20, 3);
        mem_write8(0x02236000 + 21, 6);
        return 0x02236000u;
    }());
    EXPECT_EQ(seen_cell, 0x0603u);
    mem_write32(0x027E0F68, 0x02237000);
    dispatch_register_host(ADDR(object_list_delete), 0, [](CpuContext *c) {
        deleted = c->r[1];
        c->r[0] = 1;
    });
    for (u32 may : {0u, 1u}) {
        deleted = 0;
        static u32 answer;
        answer = may;
        set_slot(33, [](CpuContext *c) { c->r[0] = answer; });
        EXPECT_EQ(run(scene_map_object_delete, MAP, 0x02236000), may);
        EXPECT_EQ(deleted, may ? 0x02236000u : 0u);
    }
}

TEST_F(SceneMapGrid, HitResultReset) {
    for (u32 o = 0; o < 96; o++) mem_write8(OUT + o, 0x5A);
    run(map_hit_result_reset, OUT);
    EXPECT_EQ(mem_read16(OUT + 36), 0xFFFFu);
    EXPECT_EQ(mem_read16(OUT + 42), 0xFFFFu);
    EXPECT_EQ(mem_read16(OUT + 44), 0u);
    EXPECT_EQ(mem_read32(OUT + 84), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read8(OUT + 93), 0u);
    EXPECT_EQ(mem_read8(OUT + 94), 0x5A);
    EXPECT_EQ(mem_read16(OUT + 46), 0x5A5Au);
}

// ---- Small methods of the base class and the shared defaults ----------------

TEST_F(SceneMapGrid, CameraRestoreAttachmentAndBattleValue) {
    make_map(8, 8);
    mem_write8(MAP + 22, 9);
    mem_write8(MAP + 23, 8);
    mem_write8(MAP + 25, 3);
    run(scene_map_camera_id_restore, MAP, 1);
    EXPECT_EQ(mem_read8(MAP + 23), 3);
    EXPECT_EQ(mem_read8(MAP + 22), 9);

    EXPECT_EQ(run(scene_map_attachment_word_get, MAP), 0u);
    run(scene_map_attachment_word_set, MAP, 77);  // no attachment: nothing stored
    mem_write32(MAP + 320, 0x02238000);
    run(scene_map_attachment_word_set, MAP, 77);
    EXPECT_EQ(mem_read32(0x02238000 + 96), 77u);
    EXPECT_EQ(run(scene_map_attachment_word_get, MAP), 77u);

    static u32 process_word;
    dispatch_register_host(ADDR(mode_process_kind6_word), 0, [](CpuContext *c) { c->r[0] = process_word; });
    const struct { u32 mode, word, expect; } cases[] = {{6, 1, 28}, {6, 0, 0}, {5, 1, 0}, {0, 99, 0}};
    for (const auto &c : cases) {
        mem_write32(0x027E0618, c.mode);
        process_word = c.word;
        EXPECT_EQ(run(scene_map_battle_value, MAP), c.expect) << c.mode << "," << c.word;
    }
}

TEST_F(SceneMapGrid, CourseFlagAndEnvironmentForwarders) {
    make_map(8, 8);
    mem_write32(0x027E0D38, 0x02239000);
    static u32 course;
    dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x02239000u + 12);
        c->r[0] = course;
    });
    for (u32 id : {42u, 48u, 17u, 0u}) {
        course = id;
        run(scene_map_set_course_flag, MAP);
        EXPECT_EQ(mem_read8(MAP + 5), (id == 42 || id == 48) ? 0 : 1) << id;
    }
    mem_write32(MAP + 324, 0x0223A000);
    static u32 seen[4];
    const GuestFn recorders[] = {[](CpuContext *c) { seen[0] = c->r[0] ^ c->r[1] ^ c->r[2]; },
                                 [](CpuContext *c) { seen[1] = c->r[0] ^ c->r[1] ^ c->r[2]; },
                                 [](CpuContext *c) { seen[2] = c->r[0] ^ c->r[1] ^ c->r[2]; },
                                 [](CpuContext *c) { seen[3] = c->r[0] ^ c->r[1] ^ c->r[2]; }};
    dispatch_register_host(ADDR(map_env_select), 0, recorders[0]);
    dispatch_register_host(ADDR(map_env_anim_signal), 0, recorders[1]);
    dispatch_register_host(ADDR(map_env_apply_preset), 0, recorders[2]);
    dispatch_register_host(ADDR(map_env_anim_forward), 0, recorders[3]);
    const GuestFn forwarders[] = {scene_map_env_select, scene_map_env_anim_call_a,
                                  scene_map_env_apply_preset, scene_map_env_anim_call_b};
    for (int i = 0; i < 4; i++) {
        run(forwarders[i], MAP, 12, 30);
        EXPECT_EQ(seen[i], 0x0223A000u ^ 12u ^ 30u) << i;
    }
}

u32 reactions = 0;

TEST_F(SceneMapGrid, VisitorsReactOnlyToListedTypes) {
    const u32 obj = 0x0223B000;
    mem_write32(obj, OBJ_VTABLE);
    mem_write32(OBJ_VTABLE + 7 * 4, OBJ_CODE + 7 * 4);
    mem_write32(OBJ_VTABLE + 8 * 4, OBJ_CODE + 8 * 4);
    dispatch_register_host(OBJ_CODE + 7 * 4, 0, obj_type);
    dispatch_register_host(OBJ_CODE + 8 * 4, 0, [](CpuContext *) { reactions++; });
    const struct { i32 type; u32 a, b; } cases[] = {
        {1, 1, 0}, {56, 1, 0}, {3, 1, 1}, {28, 1, 1}, {2, 0, 0}, {55, 0, 0}, {-3, 0, 0}, {23, 1, 1},
    };
    for (const auto &c : cases) {
        mem_write32(obj + 8, (u32)c.type);
        reactions = 0;
        EXPECT_EQ(run(scene_obj_visit_notify_a, 0, obj), 1u);
        EXPECT_EQ(reactions, c.a) << c.type;
        reactions = 0;
        EXPECT_EQ(run(scene_obj_visit_notify_b, 0, obj), 1u);
        EXPECT_EQ(reactions, c.b) << c.type;
    }
}

TEST_F(SceneMapGrid, SharedDefaultsAndFreeSelf) {
    for (GuestFn fn : {scene_shared_true_a, scene_shared_true_b, scene_shared_true_c,
                       scene_shared_true_d, scene_shared_true_e, scene_shared_true_f, scene_map_true}) {
        EXPECT_EQ(run(fn, 0x1234), 1u);
    }
    for (GuestFn fn : {scene_map_false_a, scene_map_false_b, scene_map_false_c}) EXPECT_EQ(run(fn, 0x1234), 0u);
    const u32 base = heap_free();
    for (GuestFn fn : {scene_shared_free_self_a, scene_shared_free_self_b, scene_shared_free_self_c,
                       scene_map_free_self}) {
        const u32 block = run(mem_alloc, 64, heap, 4);
        EXPECT_EQ(run(fn, block), block);
        EXPECT_EQ(heap_free(), base);
    }
}

TEST_F(SceneMapGrid, EvicSpawnAndRemove) {
    mem_write32(0x027E0FE8, 0x0223C000);
    mem_write32(0x027E0FE4, 0x0223D000);
    static u32 spawn_a, spawn_b, spawn_code, spawn_pos, spawn_handle;
    dispatch_register_host(ADDR(actor_spawn_info_ctor), 0, [](CpuContext *c) { mem_write32(c->r[0], 0x11); });
    dispatch_register_host(ADDR(actor_spawn_params_init), 0, [](CpuContext *c) {
        mem_write32(c->r[0] + 36, 0);
        mem_write32(c->r[0] + 40, 0);
    });
    dispatch_register_host(ADDR(actor_spawn), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x0223C000u);
        spawn_code = c->r[1];
        spawn_pos = c->r[2];
        spawn_a = mem_read32(c->r[3] + 36);
        spawn_b = mem_read32(c->r[3] + 40);
        spawn_handle = mem_read32(c->r[13]);
        c->r[0] = 7;
    });
    EXPECT_EQ(run(actor_spawn_evic, 0, POS, 0xAAAA, 0xBBBB), 7u);
    EXPECT_EQ(spawn_code, 0x45564943u);
    EXPECT_EQ(spawn_pos, POS);
    EXPECT_EQ(spawn_a, 0xAAAAu);
    EXPECT_EQ(spawn_b, 0xBBBBu);
    EXPECT_EQ(spawn_handle, 0u);

    const u32 evic = 0x0223E000, other = 0x0223E200;
    mem_write32(evic + 4, 0x45564943);
    mem_write32(other + 4, 0x52415453);
    mem_write8(evic + 280, 1);
    mem_write8(other + 280, 1);
    dispatch_register_host(ADDR(actor_from_id), 0, [](CpuContext *c) {
        c->r[0] = c->r[1] == 1 ? 0x0223E000u : c->r[1] == 2 ? 0x0223E200u : 0;
    });
    EXPECT_EQ(run(actor_evic_remove, 2), 0u);
    EXPECT_EQ(mem_read8(other + 280), 1);
    EXPECT_EQ(run(actor_evic_remove, 3), 0u);
    EXPECT_EQ(run(actor_evic_remove, 1), 1u);
    EXPECT_EQ(mem_read8(evic + 280), 0);
}

}  // namespace

namespace {

// A full grid query sweep over a 64 x 64 map, translated: every cell's
// centre through the column, row, in-grid and cell-box routines. Prints the
// host time; checks only that every centre maps back to its own cell.
TEST_F(SceneMapGrid, BenchmarkGridSweep) {
    make_map(64, 64);
    const auto start = std::chrono::steady_clock::now();
    u32 wrong = 0;
    for (u32 r = 0; r < 64; r++) {
        for (u32 c = 0; c < 64; c++) {
            const i32 x = -131072 + (i32)c * 4096 + 2048, z = -131072 + (i32)r * 4096 + 2048;
            mem_write32(POS + 0, (u32)x);
            mem_write32(POS + 8, (u32)z);
            wrong += run(scene_map_column_of_x, MAP, (u32)x) != c;
            wrong += run(scene_map_row_of_z, MAP, (u32)z) != r;
            wrong += run(scene_map_pos_in_grid, MAP, POS) != 1;
            put_cell(c, r);
            run(scene_map_cell_box, MAP, CELL_ARG, OUT);
            wrong += (i32)mem_read32(OUT) != x - 2048;
        }
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(wrong, 0u);
    printf("grid sweep 64x64 (4 queries per cell): %lld host microseconds\n", (long long)us.count());
}

}  // namespace
