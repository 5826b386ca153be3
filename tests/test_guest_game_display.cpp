// Display set-up of the game core: the memories cleared with every sprite
// off screen, the 2D-only and 3D set-ups, the clear-colour hand-over and the
// window register setters.
#include "guest_fixture.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618;

int g3d_inits;
void fake_g3d_init(CpuContext *) { g3d_inits++; }

class GameDisplay : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(g3d_init), 1, fake_g3d_init);
        g3d_inits = 0;
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
};

TEST_F(GameDisplay, MemoryClearHidesEverySprite) {
    for (u32 i = 0; i < 1024; i += 4) {
        mem_write32(0x07000000 + i, 0x12345678);
        mem_write32(0x07000400 + i, 0x12345678);
        mem_write32(0x05000000 + i, 0x7FFF7FFF);
        mem_write32(0x05000400 + i, 0x7FFF7FFF);
    }
    run(display_memory_clear);
    for (u32 i = 0; i < 1024; i += 8) {
        EXPECT_EQ(mem_read32(0x07000000 + i), 0xC0u) << i;
        EXPECT_EQ(mem_read32(0x07000400 + i), 0xC0u) << i;
    }
    for (u32 i = 0; i < 1024; i += 4) {
        EXPECT_EQ(mem_read32(0x05000000 + i), 0u);
        EXPECT_EQ(mem_read32(0x05000400 + i), 0u);
    }
}

TEST_F(GameDisplay, SetUpWithoutThreeDLeavesTheThreeDRegisters) {
    mem_write16(0x04000060, 0x3001);
    mem_write32(0x04000580, 0x12345678);
    mem_write16(0x0400000C, 0x0040);     // BG2CNT with mosaic
    mem_write32(0x04000000, 0xFFFFFFFF);
    mem_write16(0x04000048, 0x3F3F);
    run(display_setup_main, 0, 0x1234);
    EXPECT_EQ(g3d_inits, 0);
    EXPECT_EQ(mem_read16(0x04000060), 0x3001u);
    EXPECT_EQ(mem_read16(0x0400000C), 3u) << "priority 3, mosaic off";
    EXPECT_EQ(mem_read32(0x04000000) & 0xFF00u, 0u) << "layers and windows off";
    EXPECT_EQ(mem_read32(0x04000000) & 0x300010u, 0x10u);
    EXPECT_EQ(mem_read32(0x04001000) & 0x300010u, 0x200010u);
    EXPECT_EQ(mem_read16(0x04000048), 0x2020u) << "no planes, effect bit set";
    run(display_setup_main, 1, 0x1234);
    EXPECT_EQ(g3d_inits, 1);
    EXPECT_EQ(mem_read32(0x027E041C), 0xBFFF0000u);
    EXPECT_EQ(mem_read16(0x04000060) & 0x3008u, 8u);
}

TEST_F(GameDisplay, ClearColourForTheMode) {
    for (const u32 mode : {2u, 6u, 3u}) {
        mem_write32(GAME_STATE, mode);
        mem_write32(0x04000350, 0);
        run(clear_color_reset_for_mode, GAME_STATE);
        const u32 want = mode == 3 ? 0 : 0x7F72;
        EXPECT_EQ(mem_read16(GAME_STATE + 254), want);
        EXPECT_EQ(mem_read16(GAME_STATE + 252), want);
        EXPECT_EQ(mem_read32(0x04000350) & 0x7FFF, want) << mode;
    }
}

TEST_F(GameDisplay, WindowSetters) {
    run(g2_set_window0_rect, 10, 20, 200, 150);
    EXPECT_EQ(mem_read16(0x04000040), 0x0AC8u);
    EXPECT_EQ(mem_read16(0x04000044), 0x1496u);
    run(g2s_set_window1_rect, 1, 2, 0x1FF, 3);
    EXPECT_EQ(mem_read16(0x04001042), 0x01FFu);
    EXPECT_EQ(mem_read16(0x04001046), 0x0203u);
    mem_write16(0x04000048, 0x3F3F);
    run(g2_set_window0_inside, 0x1F, 0);
    EXPECT_EQ(mem_read16(0x04000048), 0x3F1Fu);
    run(g2_set_window0_inside, 0x1F, 1);
    EXPECT_EQ(mem_read16(0x04000048), 0x3F3Fu);
    run(g2_set_window1_inside, 0x01, 0);
    EXPECT_EQ(mem_read16(0x04000048), 0x013Fu);
    run(g2_set_window0_inside, 0x7F, 0);
    EXPECT_EQ(mem_read16(0x04000048), 0x017Fu) << "a wide mask spills past the field";
    mem_write16(0x0400104A, 0);
    run(g2s_set_objwindow_inside, 0x11, 1);
    EXPECT_EQ(mem_read16(0x0400104A), 0x3100u);
    mem_write32(0x04001000, 0x12345678);
    run(g2s_set_window_enables, 5);
    EXPECT_EQ(mem_read32(0x04001000), (0x12345678u & ~0xE000u) | 0xA000u);
}

}  // namespace
