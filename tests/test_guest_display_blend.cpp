// Display register queries, the blend record and dual-view tests, priority
// slots and the key-state records.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

class DisplayQuery : public GuestTest {
protected:
    u32 run(GuestFn fn, u32 a, u32 b = 0) {
        R(0) = a;
        R(1) = b;
        call(fn);
        return R(0);
    }
};

TEST_F(DisplayQuery, UnitBytesFromTheMappingBits) {
    const struct { u32 bits, bytes, is_2d; } cases[] = {{0, 32, 1},          {0x10, 32, 0},       {0x00100010, 64, 0},
                                                       {0x00200010, 128, 0}, {0x00300010, 256, 0}, {0x00100000, 0, 0}};
    for (const auto &c : cases) {
        df::obj_mapping(1, c.bits);
        df::obj_mapping(0, 0x10);
        EXPECT_EQ(run(obj_char_unit_bytes, 1), c.bytes) << std::hex << c.bits;
        EXPECT_EQ(run(obj_mapping_is_2d, 1), c.is_2d);
        EXPECT_EQ(run(obj_char_unit_bytes, 0), 32u);
    }
}

TEST_F(DisplayQuery, BlockBytesTwoDimensionalWhenEitherEngineIs) {
    df::obj_mapping(0, 0);
    df::obj_mapping(1, 0x10);
    EXPECT_EQ(run(obj_char_block_bytes, 4, 2), 4096u);
    df::obj_mapping(0, 0x10);
    df::obj_mapping(1, 0);
    EXPECT_EQ(run(obj_char_block_bytes, 4, 2), 4096u);
    df::obj_mapping(1, 0x00100010);
    EXPECT_EQ(run(obj_char_block_bytes, 4, 2), 256u);
}

TEST_F(DisplayQuery, ShapeSizes) {
    const struct { u32 code, w, h; } cases[] = {
        {0x00000000, 8, 8},   {0x00004000, 16, 8},  {0x00008000, 8, 16},  {0x40000000, 16, 16},
        {0x40004000, 32, 8},  {0x40008000, 8, 32},  {0x80000000, 32, 32}, {0x80004000, 32, 16},
        {0x80008000, 16, 32}, {0xC0000000, 64, 64}, {0xC0004000, 64, 32}, {0xC0008000, 32, 64},
        {0x0000C000, 64, 64}, {0x00000001, 64, 64}};
    for (const auto &c : cases) {
        EXPECT_EQ(run(obj_shape_width, c.code), c.w) << std::hex << c.code;
        EXPECT_EQ(run(obj_shape_height, c.code), c.h) << std::hex << c.code;
    }
}

TEST_F(DisplayQuery, BackgroundBasesPickTheEnginesGetter) {
    // Engine A: display control screen/char offsets 0; BG1 char base block 2,
    // screen base block 5. Engine B: BG3 char block 1, screen block 3.
    mem_write16(0x0400000A, 2 << 2 | 5 << 8);
    mem_write16(0x0400100E, 1 << 2 | 3 << 8);
    EXPECT_EQ(run(bg_char_base_address, 1, 0), 0x06000000u + 2 * 0x4000);
    EXPECT_EQ(run(bg_screen_base_address, 1, 0), 0x06000000u + 5 * 0x800);
    EXPECT_EQ(run(bg_char_base_address, 3, 1), 0x06200000u + 0x4000);
    EXPECT_EQ(run(bg_screen_base_address, 3, 7), 0x06200000u + 3 * 0x800);
    EXPECT_EQ(run(bg_char_base_address, 4, 0), 0u);
    EXPECT_EQ(run(bg_screen_base_address, 7, 1), 0u);
}

class Blend : public GuestTest {
protected:
    static constexpr u32 REC = 0x027E0C38, FLAGS = 0x021A0000;
    void apply(u16 flags) {
        mem_write16(0x04000052, 0xEEEE);
        mem_write16(0x04001052, 0xEEEE);
        mem_write16(FLAGS, flags);
        R(0) = REC;
        R(1) = FLAGS;
        call(blend_alpha_apply);
    }
    u32 match(u32 screen, u16 flags) {
        mem_write16(FLAGS, flags);
        R(0) = screen;
        R(1) = FLAGS;
        call(screen_flags_match);
        return R(0);
    }
};

TEST_F(Blend, ResetAndApply) {
    mem_write32(REC + 20, 9);
    R(0) = REC;
    call(blend_alpha_ctor);
    EXPECT_EQ(R(0), REC);
    EXPECT_EQ(mem_read32(REC + 20), 0u);
    apply(0x5);
    EXPECT_EQ(mem_read16(0x04000052), 0x0010u);
    EXPECT_EQ(mem_read16(0x04001052), 0x0010u);
    mem_write32(REC + 0, 4);
    apply(0x2);
    EXPECT_EQ(mem_read16(0x04000052), 0x0C04u);
    EXPECT_EQ(mem_read16(0x04001052), 0xEEEEu) << "no sub bits, no sub write";
    // The frame keeps the weights only when asked to.
    R(0) = REC;
    R(1) = 1;
    call(blend_alpha_frame);
    EXPECT_EQ(mem_read32(REC), 4u);
    R(0) = REC;
    R(1) = 0;
    call(blend_alpha_frame);
    EXPECT_EQ(mem_read32(REC), 16u);
}

TEST_F(Blend, DualViewServesTheCourseSide) {
    mem_write32(REC + 0, 4);
    mem_write32(REC + 8, 10);
    df::dual_view(1);
    df::course(5, 1);
    apply(0x2);
    EXPECT_EQ(mem_read16(0x04000052), 0x060Au) << "sub weight";
    apply(0x1);
    EXPECT_EQ(mem_read16(0x04000052), 0x0C04u) << "main weight";
    df::course(5, 0);
    apply(0x1);
    EXPECT_EQ(mem_read16(0x04000052), 0x060Au);
}

TEST_F(Blend, ScreenFlagsMatch) {
    EXPECT_EQ(match(1, 0x4), 1u);
    EXPECT_EQ(match(0, 0x4), 0u);
    EXPECT_EQ(match(0, 0x2), 1u);
    df::dual_view(1);
    df::course(2, 0);
    EXPECT_EQ(match(1, 0x4), 0u) << "in dual view bits 2 and 3 are not consulted";
    EXPECT_EQ(match(0, 0x2), 1u);
    EXPECT_EQ(match(1, 0x1), 1u);
    df::course(2, 1);
    EXPECT_EQ(match(0, 0x1), 1u);
    EXPECT_EQ(match(0, 0x2), 0u);
    EXPECT_EQ(match(1, 0x2), 1u);
    R(0) = 0x55;
    call(dual_view_gate);
    EXPECT_EQ(R(0), 0u);
    df::dual_view(0);
    R(0) = 0x55;
    call(dual_view_gate);
    EXPECT_EQ(R(0), 0x55u);
}

TEST_F(Blend, PrioritySlots) {
    constexpr u32 TABLE = 0x021A1000;
    mem_write32(TABLE + 8, 0x11);
    mem_write32(TABLE + 12, 5);
    const struct { i32 prio; u32 value, kept_value; i32 kept_prio; } cases[] = {
        {5, 0x22, 0x22, 5}, {4, 0x33, 0x22, 5}, {-1, 0x44, 0x22, 5}, {9, 0x55, 0x55, 9}};
    for (const auto &c : cases) {
        R(0) = TABLE;
        R(1) = (u32)c.prio;
        R(2) = c.value;
        R(3) = 1;
        call(prio_slot_offer);
        EXPECT_EQ(mem_read32(TABLE + 8), c.kept_value);
        EXPECT_EQ((i32)mem_read32(TABLE + 12), c.kept_prio);
    }
}

std::vector<u32> fades;

TEST_F(Blend, ModeDisplayFollowsTheModeTable) {
    constexpr u32 MD = 0x027E0C54, MODE_TABLE = 0x020561B0;
    mem_write8(MODE_TABLE + 28 * 3 + 1, 1);
    mem_write8(MODE_TABLE + 28 * 3 + 2, 0);
    mem_write8(MODE_TABLE + 28 * 4 + 1, 0);
    mem_write8(MODE_TABLE + 28 * 4 + 2, 1);
    mem_write32(0x027E0CE4, 0x02300100);
    fades.clear();
    dispatch_register_host(ADDR(mem_alloc), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 72u);
        EXPECT_EQ(c->r[1], 0x02300100u);
        c->r[0] = 0x021A2000;
    });
    dispatch_register_host(ADDR(fade_obj_ctor), 1, [](CpuContext *c) { fades.push_back(c->r[0]); });
    dispatch_register_host(ADDR(fade_obj_restart), 0, [](CpuContext *c) { fades.push_back(c->r[0] + 1); });
    R(0) = MD;
    call(mode_display_ctor);
    mem_write32(MD + 4, 0x1234);
    R(0) = MD;
    R(1) = 3;
    call(mode_display_set);
    EXPECT_EQ(mem_read8(MD), 1u);
    EXPECT_EQ(mem_read32(MD + 4), 0x1234u);
    R(0) = MD;
    R(1) = 4;
    call(mode_display_set);
    EXPECT_EQ(mem_read8(MD), 0u);
    EXPECT_EQ(mem_read32(MD + 4), 0x021A2000u);
    EXPECT_EQ(fades, (std::vector<u32>{0x021A2000, 0x021A2001}));
}

class KeyState : public GuestTest {
protected:
    static constexpr u32 PAD = 0x027E05F8;
    void update(u16 keys) {
        R(0) = PAD;
        R(1) = keys;
        call(pad_edges_update);
    }
    std::vector<u16> state() { return {mem_read16(PAD), mem_read16(PAD + 2), mem_read16(PAD + 4)}; }
};

TEST_F(KeyState, EdgesAcrossUpdatesAndHoldFrames) {
    mem_write16(PAD, 7);
    R(0) = PAD;
    call(pad_edges_clear_all);
    EXPECT_EQ(state(), (std::vector<u16>{0, 0, 0}));
    update(0x3);
    EXPECT_EQ(state(), (std::vector<u16>{3, 3, 0}));
    update(0x3);
    EXPECT_EQ(state(), (std::vector<u16>{3, 0, 0}));
    update(0x6);
    EXPECT_EQ(state(), (std::vector<u16>{6, 4, 1}));
    // A hold frame clears the edges and keeps the held keys, so the next
    // update does not see them pressed again.
    R(0) = PAD;
    call(pad_edges_clear);
    EXPECT_EQ(state(), (std::vector<u16>{6, 0, 0}));
    update(0x6);
    EXPECT_EQ(state(), (std::vector<u16>{6, 0, 0}));
    update(0);
    EXPECT_EQ(state(), (std::vector<u16>{0, 0, 6}));
}

TEST_F(KeyState, LidIsBit15OfTheSystemWord) {
    for (u16 w : {0x8000, 0x7FFF, 0xFFFF}) {
        mem_write16(0x027FFFA8, w);
        call(lid_is_closed);
        EXPECT_EQ(R(0), (u32)(w >> 15));
    }
}

}  // namespace
