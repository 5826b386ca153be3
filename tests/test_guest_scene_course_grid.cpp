// The course's map grid in the scene record: slot positions, the map
// window and its squares, neighbours; per-map records and the scene flag
// words, with class-3 flag numbers of 32 and more kept inside the record.
#include "guest_fixture.h"

namespace {

constexpr u32 INFO = 0x02200000;  // 620-byte SceneInfo
constexpr u32 AFTER = INFO + 620;  // what the heap holds next
constexpr u32 RECORDS = 0x02210000, OUT = 0x02220000;

class SceneCourseGrid : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        for (u32 o = 0; o < 640; o += 4) mem_write32(INFO + o, 0);
        for (u32 i = 0; i < 100; i++) mem_write8(INFO + 32 + i, 255);
        mem_write8(INFO + 134, 1);
        mem_write8(INFO + 135, 1);
    }
    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
    void slot_at(u32 x, u32 y, u32 slot) { mem_write8(INFO + 32 + x * 10 + y, (u8)slot); }
    void current(u32 x, u32 y) {
        mem_write8(INFO + 28, (u8)x);
        mem_write8(INFO + 29, (u8)y);
    }
    void window(u32 x, u32 y, u32 w, u32 h, i32 sx, i32 sy) {
        mem_write8(INFO + 604, 1);
        mem_write8(INFO + 132, (u8)x);
        mem_write8(INFO + 133, (u8)y);
        mem_write8(INFO + 134, (u8)w);
        mem_write8(INFO + 135, (u8)h);
        mem_write32(INFO + 136, (u32)sx);
        mem_write32(INFO + 140, (u32)sy);
    }
    u32 record(u32 i, u32 slot) {
        const u32 r = RECORDS + 0x60 * i;
        for (u32 o = 0; o < 88; o += 4) mem_write32(r + o, 0);
        mem_write8(r + 1, (u8)slot);
        mem_write16(r + 4, (u16)(0x100 + i));
        mem_write32(r + 8, 0xA000 + i);
        mem_write32(r + 12, 0xB000 + i);
        mem_write32(INFO + 204 + 4 * i, r);
        if (mem_read8(INFO + 176) <= i) mem_write8(INFO + 176, (u8)(i + 1));
        return r;
    }
};

TEST_F(SceneCourseGrid, SlotsAndWindow) {
    slot_at(3, 4, 7);
    current(1, 2);
    run(scene_record_find_map_slot, OUT, INFO, 7);
    EXPECT_EQ(mem_read16(OUT), 0x0403u);
    // A slot not in the grid (and one above 255) answers the current map.
    for (u32 slot : {9u, 7u + 256}) {
        run(scene_record_find_map_slot, OUT, INFO, slot);
        EXPECT_EQ(mem_read16(OUT), 0x0201u) << slot;
    }
    // No window: every position is inside, x = 20 too.
    EXPECT_EQ(run(scene_info_map_in_window, INFO, 20, 0), 1u);
    EXPECT_EQ(run(scene_info_map_exists_at, INFO, 20, 0), 0u);
    window(2, 3, 3, 2, 10, 20);
    const struct { i32 x, y; u32 in; } cases[] = {{2, 3, 1}, {4, 4, 1}, {5, 4, 0}, {1, 3, 0}, {2, 5, 0}, {-1, 3, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(run(scene_info_map_in_window, INFO, (u32)c.x, (u32)c.y), c.in) << c.x << "," << c.y;
    EXPECT_EQ(run(scene_info_slot_in_window, INFO, 7), 1u);
    EXPECT_EQ(run(scene_info_current_map_in_window, INFO), 0u);
    EXPECT_EQ(run(scene_info_slot_in_window, INFO, 9), 0u);  // tests the current map
    // Squares of 85 by 64 pixels (n = 3).
    mem_write32(OUT, 0xEEEE);
    EXPECT_EQ(run(scene_info_slot_screen_pos, INFO, 7, OUT, OUT + 4), 1u);
    EXPECT_EQ((i32)mem_read32(OUT), 10 + 85);
    EXPECT_EQ((i32)mem_read32(OUT + 4), 20 + 64);
    mem_write32(OUT, 0xEEEE);
    EXPECT_EQ(run(scene_info_slot_screen_pos, INFO, 255, OUT, OUT + 4), 0u);
    EXPECT_EQ(run(scene_info_slot_screen_pos, INFO, 9, OUT, OUT + 4), 0u);
    EXPECT_EQ(mem_read32(OUT), 0xEEEEu);
    const u32 quarter = 4096 * 4 / 3;
    EXPECT_NEAR((double)run(scene_info_window_scale_x, INFO), quarter, 2.0);
    EXPECT_EQ(run(scene_info_window_scale_x, INFO), run(scene_info_window_scale_y, INFO));
}

TEST_F(SceneCourseGrid, Neighbours) {
    current(0, 5);
    slot_at(0, 5, 1);
    slot_at(1, 5, 2);
    slot_at(0, 6, 3);
    const struct { u32 dir; i32 x, y; u32 slot; } cases[] = {
        {0, 1, 5, 2}, {1, -1, 5, 255}, {2, 0, 6, 3}, {3, 0, 4, 255}, {7, 0, 5, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((i32)run(scene_info_neighbour_x, INFO, c.dir), c.x) << c.dir;
        EXPECT_EQ((i32)run(scene_info_neighbour_y, INFO, c.dir), c.y) << c.dir;
        EXPECT_EQ(run(scene_info_neighbour_slot, INFO, c.dir), c.slot) << c.dir;
    }
    window(0, 5, 1, 1, 0, 0);  // the neighbours now lie outside the window
    EXPECT_EQ(run(scene_info_neighbour_exists, INFO, 0), 0u);
    EXPECT_EQ(run(scene_info_neighbour_slot, INFO, 7), 1u);
}

TEST_F(SceneCourseGrid, RecordsBySlot) {
    record(0, 4);
    mem_write32(INFO + 204 + 4, 0);  // a null entry in between
    mem_write8(INFO + 176, 2);
    const u32 b = record(2, 6), c = record(3, 6);
    (void)c;
    EXPECT_EQ(run(scene_map_record_by_slot, INFO, 6), b);  // lower index wins
    EXPECT_EQ(run(scene_map_record_by_slot, INFO, 9), 0u);
    EXPECT_EQ(run(scene_info_map_record_number, INFO, 9), 0xFFFFu);
    EXPECT_EQ(run(scene_info_map_record_key, INFO, 9), 0u);
    EXPECT_EQ(run(scene_info_map_record_word12, INFO, 9), 0u);
    EXPECT_EQ(run(scene_info_map_record_number, INFO, 6), 0x102u);
    EXPECT_EQ(run(scene_info_map_record_key, INFO, 4), 0xA000u);
    EXPECT_EQ(run(scene_info_map_record_word12, INFO, 6), 0xB002u);
    EXPECT_EQ(run(scene_info_map_record_position, INFO, 6), b + 20);
    current(2, 2);
    slot_at(2, 2, 6);
    EXPECT_EQ(run(scene_map_record_for_current_map, INFO), b);
    EXPECT_EQ(run(scene_info_current_map_number, INFO), 0x102u);
    slot_at(2, 2, 255);
    EXPECT_EQ(run(scene_map_record_for_current_map, INFO), 0u);

    static u32 mark_key, mark_value, shown;
    mem_write32(INFO + 200, 0x02230000);
    dispatch_register_host(ADDR(map_key_table_set_mark), 0, [](CpuContext *cx) {
        mark_key = cx->r[1];
        mark_value = cx->r[2];
    });
    run(scene_info_map_record_set_state, INFO, 6, 0x1FF);
    EXPECT_EQ(mem_read8(b), 0xFF);
    EXPECT_EQ(mark_key, 0xA002u);
    EXPECT_EQ(mark_value, 1u);
    mark_key = 0;
    run(scene_info_map_record_set_state, INFO, 9, 1);
    EXPECT_EQ(mark_key, 0u);

    slot_at(2, 2, 6);
    mem_write32(0x027E103C, 0x02231000);
    mem_write32(0x02231000, 0x02232000);
    mem_write32(0x02232000 + 19 * 4, 0x02233000);
    dispatch_register_host(0x02233000, 0, [](CpuContext *cx) { shown = cx->r[1]; });
    run(scene_info_show_current_map_number, INFO);
    EXPECT_EQ(shown, 0x102u);

    static u32 flag_rec, flag_n, flag_v;
    dispatch_register_host(ADDR(map_record_flag_b_set), 0, [](CpuContext *cx) {
        flag_rec = cx->r[0];
        flag_n = cx->r[1];
        flag_v = cx->r[2];
    });
    dispatch_register_host(ADDR(map_record_event_flag_get), 0, [](CpuContext *cx) { cx->r[0] = cx->r[0] + cx->r[1]; });
    run(scene_cur_map_flag_b_set, INFO, 40, 1);
    EXPECT_EQ(flag_rec, b);
    EXPECT_EQ(flag_n, 40u);
    EXPECT_EQ(flag_v, 1u);
    EXPECT_EQ(run(scene_cur_map_event_flag_get, INFO, 3), b + 3);

    static u32 export_args[4];
    dispatch_register_host(ADDR(map_record_export), 0, [](CpuContext *cx) {
        for (int i = 0; i < 4; i++) export_args[i] = cx->r[i];
    });
    for (u32 kind : {3u, 1u}) {
        mem_write32(INFO + 4, kind);
        run(scene_info_map_record_export, INFO, 2, OUT, OUT + 4);
        EXPECT_EQ(export_args[0], b);
        EXPECT_EQ(export_args[1], OUT);
        EXPECT_EQ(export_args[2], OUT + 4);
        EXPECT_EQ(export_args[3], kind == 3 ? 1u : 0u);
    }
}

TEST_F(SceneCourseGrid, SceneFlagsAndCourseSettings) {
    run(scene_info_flag2_set, INFO, 31, 1);
    EXPECT_EQ(mem_read32(INFO + 612), 0x80000000u);
    EXPECT_EQ(run(scene_info_flag2_get, INFO, 31), 1u);
    run(scene_info_flag2_set, INFO, 31, 0);
    EXPECT_EQ(run(scene_info_flag2_get, INFO, 31), 0u);
    run(scene_info_flag3_set, INFO, 5, 7);
    EXPECT_EQ(mem_read32(INFO + 616), 0x20u);
    EXPECT_EQ(run(scene_info_flag3_get, INFO, 5), 1u);
    // Class 3 numbers of 32 and more would land past the record: ignored.
    mem_write32(AFTER, 0x5A5A5A5A);
    mem_write32(AFTER + 4, 0);
    for (u32 n : {32u, 33u, 63u, 200u, 0xFFFFFFFFu}) {
        run(scene_info_flag3_set, INFO, n, 1);
        run(scene_info_flag3_set, INFO, n, 0);
        EXPECT_EQ(run(scene_info_flag3_get, INFO, n), 0u) << n;
    }
    EXPECT_EQ(mem_read32(AFTER), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(AFTER + 4), 0u);
    EXPECT_EQ(mem_read32(INFO + 616), 0x20u);
    // Class 2's numbers 32 to 63 reach the class-3 word, inside the record,
    // as the game has them.
    run(scene_info_flag2_set, INFO, 32 + 9, 1);
    EXPECT_EQ(mem_read32(INFO + 616), 0x220u);

    mem_write32(INFO + 608, 0x1234);
    mem_write8(INFO + 605, 0x56);
    mem_write32(OUT + 4, 0xEEEEEEEE);
    mem_write32(INFO + 4, 3);
    run(scene_info_course_settings_get, INFO, OUT);
    EXPECT_EQ(mem_read32(OUT), 0x220u);
    EXPECT_EQ(mem_read32(OUT + 4), 0xEEEEEEEEu);
    mem_write32(INFO + 4, 0);
    run(scene_info_course_settings_get, INFO, OUT);
    EXPECT_EQ(mem_read32(OUT + 4), 0xEEEE5634u);
}

}  // namespace
