// Cell sprites (frames from the counter's time, starting, updating, the
// option byte) and the 2D animation pool's slots.
#include "guest_fixture.h"
#include "res2d_fixture.h"

#include <vector>

using namespace res2d;

namespace {

constexpr u32 SPRITE = 0x02150000;
constexpr u32 SEQ = 0x02151000;   // sequences of the bank, 16 bytes each
constexpr u32 COURSE = 0x027E077C;

std::vector<u32> &frames_set() {
    static std::vector<u32> v;
    return v;
}

class CellSprite : public Res2dTest {
protected:
    void SetUp() override {
        Res2dTest::SetUp();
        frames_set().clear();
        dispatch_register_host(ADDR(g2d_anim_bank_get_sequence), 1,
                               [](CpuContext *c) { c->r[0] = SEQ + 16 * c->r[1]; });
        dispatch_register_host(ADDR(g2d_cell_anim_init), 0, [](CpuContext *c) { mem_write32(c->r[0] + 28, c->r[1]); });
        dispatch_register_host(ADDR(g2d_cell_anim_set_sequence), 0,
                               [](CpuContext *c) { mem_write32(c->r[0] + 28, c->r[1]); });
        dispatch_register_host(ADDR(g2d_cell_anim_set_frame), 0, [](CpuContext *c) { frames_set().push_back(c->r[1]); });
        mem_write16(0x027E070A, 1);
        // Sequence 1: frames of 2 and 3 frames' duration.
        const u32 records = 0x02152000;
        mem_write16(SEQ + 16 + 0, 2);
        mem_write32(SEQ + 16 + 4, 2);
        mem_write32(SEQ + 16 + 12, records);
        mem_write16(records + 4, 2);
        mem_write16(records + 12, 3);
        // Group 6 with an animation bank.
        const u32 g = 0x02153000, holder = 0x02153100;
        mem_write32(holder + 4, 0x02154000);
        mem_write32(holder + 8, g);
        mem_write32(g + 8, holder);
        mem_write32(g + 4, 0x02155000);
        mem_write32(TABLE + 24, g);
        R(0) = SPRITE;
        call(cell_sprite_ctor);
        stack_args({12, 34});
        R(0) = SPRITE; R(1) = 6; R(2) = 1; R(3) = 0;
        call(cell_sprite_init);
        SP += 8;
    }
    void start(u32 one_shot, u32 reverse, u32 keep) {
        stack_args({0});
        R(0) = SPRITE; R(1) = one_shot; R(2) = reverse; R(3) = keep;
        call(cell_sprite_start_sequence);
        SP += 4;
    }
};

TEST_F(CellSprite, TimeMapsToFramesAndStartsWaitOneUpdate) {
    EXPECT_EQ(mem_read32(SPRITE + 124), 20480u);
    EXPECT_EQ(mem_read16(SPRITE + 130), 12u);
    EXPECT_EQ(mem_read32(SPRITE + 32), SEQ + 16);
    start(1, 0, 0);
    EXPECT_EQ(mem_read32(SPRITE + 124), 16384u);
    EXPECT_EQ(mem_read16(SPRITE + 92), 1u);
    EXPECT_EQ(mem_read32(SPRITE + 28), 1u);  // play mode: one-shot forward
    EXPECT_EQ(mem_read8(SPRITE + 134), 1u);
    const struct { i32 t; u32 frame, in_frame; } cases[] = {
        {8191, 0, 8191}, {8192, 1, 0}, {30000, 1, 30000 - 8192 - 3 * 4095}, {-5, 0, 0}};
    for (const auto &c : cases) {
        mem_write32(SPRITE + 20, 0);
        mem_write32(SPRITE + 100, (u32)c.t);
        R(0) = SPRITE;
        call(cell_sprite_apply_frame);
        EXPECT_EQ(mem_read16(SPRITE + 128), c.frame) << c.t;
        if (c.t >= 0) EXPECT_EQ(mem_read32(SPRITE + 20), c.in_frame) << c.t;
    }
    start(0, 0, 0);
    R(0) = SPRITE;
    call(cell_sprite_update);
    EXPECT_EQ(mem_read32(SPRITE + 100), 0u);
    EXPECT_EQ(mem_read8(SPRITE + 134), 0u);
    R(0) = SPRITE;
    call(cell_sprite_update);
    EXPECT_EQ(mem_read32(SPRITE + 100), 4096u);
}

TEST_F(CellSprite, KeepTimeAndReverse) {
    start(0, 0, 0);
    mem_write32(SPRITE + 100, 9000);
    start(0, 0, 1);
    EXPECT_EQ(mem_read32(SPRITE + 100), 9000u);
    EXPECT_EQ(mem_read8(SPRITE + 134), 0u);
    start(1, 1, 0);
    EXPECT_EQ(mem_read32(SPRITE + 28), 3u);
    EXPECT_EQ(mem_read32(SPRITE + 96), 4096u);
    start(0, 1, 0);
    EXPECT_EQ(mem_read32(SPRITE + 28), 4u);
}

TEST_F(CellSprite, OptionByteHidesByCourseAndAdjustsTheTransform) {
    const struct { u32 option, course, flag, visible; } cases[] = {
        {0x04, 8, 0, 0}, {0x04, 11, 0, 1}, {0x08, 15, 0, 0}, {0x0C, 16, 0, 1},
        {0x00, 2, 1, 0}, {0x02, 2, 1, 1}, {0x04, 6, 0, 1}};
    for (const auto &c : cases) {
        mem_write32(COURSE, c.course);
        mem_write8(0x027E0719, c.flag);
        R(0) = c.option;
        call(sprite_option_visible);
        EXPECT_EQ(R(0), c.visible) << c.option << " " << c.course;
    }
    mem_write8(0x027E0719, 0);
    const u32 t = 0x02156000;
    for (u32 course : {6u, 7u}) {
        mem_write8(t + 8, 0);
        mem_write32(COURSE, course);
        R(0) = 0x10; R(1) = t;
        call(sprite_option_adjust);
        EXPECT_EQ(mem_read8(t + 8), course == 7 ? 1u : 0u);
    }
    dispatch_register_host(ADDR(hud_member36_query), 0, [](CpuContext *c) { c->r[0] = 1; });
    mem_write32(0x027E0900 + 16, 14);
    R(0) = 0x01; R(1) = t;
    call(sprite_option_adjust);
    EXPECT_EQ(mem_read32(t + 12), 0x1000u);
}

TEST_F(CellSprite, PoolSlotsBindGroupCellsAndLayoutElements) {
    call(anim_pool_create);
    const u32 pool = mem_read32(0x027E0C50);
    ASSERT_NE(pool, 0u);
    call(anim_pool_create);
    EXPECT_EQ(mem_read32(0x027E0C50), pool);
    // Group 6: ids 600 (itself) .. 603; entry 601 with an element file.
    desc(6, "pool", 600, 603, {{601, "a"}});
    mem_write32(ACTIVE_DESCS + 24, mem_read32(GROUP_DESCS + 24));
    const u32 g = mem_read32(TABLE + 24);
    const u32 bank = 0x02155000;
    mem_write16(bank, 8);
    mem_write16(bank + 2, 0);
    mem_write32(bank + 4, 0x02157000);
    const u32 entries = 0x02158000;
    mem_write32(g + 12, entries);
    mem_write16(g + 20, 6);
    mem_write8(g + 22, 1);
    mem_write32(entries + 0, g);
    mem_write32(entries + 4, file("el", element_file({{0, 0, 5}, {0, 0, 6}, {0, 0, 7}})));
    const struct { u32 id, index, option, course; u32 cell, shown; } cases[] = {
        {600, 3, 0, 2, 0x02157000 + 8 * 3, 1}, {601, 2, 0, 2, 0x02157000 + 8 * 7, 1}, {601, 2, 0x04, 8, 0x02157000 + 8 * 7, 0}};
    const u32 out = 0x02159000;
    for (const auto &c : cases) {
        mem_write32(COURSE, c.course);
        stack_args({c.option});
        R(0) = pool; R(1) = 9; R(2) = c.id; R(3) = c.index;
        call(anim_slot_bind);
        SP += 4;
        for (u32 k = 0; k < 16; k += 4) mem_write32(out + k, 0xEEEEEEEE);
        R(0) = pool; R(1) = 9; R(2) = out; R(3) = 0;
        call(anim_slot_resolve);
        EXPECT_EQ(R(0), 0u);  // the group's character base: the area's start
        EXPECT_EQ(mem_read32(out), c.cell) << c.id;
        EXPECT_EQ(mem_read32(out + 4), 0u);
        EXPECT_EQ(mem_read8(out + 12), 1u);
        EXPECT_EQ(mem_read8(out + 13), c.shown) << c.id;
        EXPECT_EQ(mem_read8(pool + 12 * 9 + 10), 9u);
    }
    // An id no group covers leaves the slot; an empty slot resolves to -1.
    stack_args({0});
    R(0) = pool; R(1) = 9; R(2) = 999; R(3) = 1;
    call(anim_slot_bind);
    SP += 4;
    EXPECT_EQ(mem_read32(pool + 12 * 9), g);
    R(0) = pool; R(1) = 10; R(2) = out; R(3) = 0;
    call(anim_slot_resolve);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
    call(anim_pool_destroy);
    EXPECT_EQ(mem_read32(0x027E0C50), 0u);
}

}  // namespace
