// Stylus touches on world spheres and the camera-facing quad. The HUD, the
// camera holder and the projection are stood in: the projection puts view
// x, y (whole units) around the screen centre and rejects points behind z = 0.
#include <algorithm>
#include <cstdio>
#include "guest_fixture.h"
#include "io_recorder.h"
#include "program_data.h"

namespace {

constexpr u32 TOUCH = 0x027E0D78;
constexpr u32 CAMERA = 0x02100000;   // the active camera manager
constexpr u32 CENTRE = 0x02100400;
constexpr u32 SPHERE = 0x02100500;

u32 hud_answer;
int hud_calls, projections;

GUEST_BODY(fake_hud_point_free) { hud_calls++; R(0) = hud_answer; }
GUEST_BODY(fake_camera_holder_active) { R(0) = CAMERA; }
GUEST_BODY(fake_cam_project_point) {
    projections++;
    const i32 x = (i32)mem_read32(R(1)), y = (i32)mem_read32(R(1) + 4), z = (i32)mem_read32(R(1) + 8);
    if (z < 0) { R(0) = 0; return; }
    mem_write32(R(2), (u32)(128 + (x >> 12)));
    mem_write32(R(3), (u32)(96 - (y >> 12)));
    R(0) = 1;
}

class WorldTouch : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        dispatch_register_host(ADDR(hud_point_free), 0, fake_hud_point_free);
        dispatch_register_host(ADDR(camera_holder_active), 0, fake_camera_holder_active);
        dispatch_register_host(ADDR(cam_project_point), 0, fake_cam_project_point);
        mem_write32(0x027E103C, 0x02200000);
        mem_write32(0x027E0F64, 0x02200100);
        hud_answer = 1;
        hud_calls = projections = 0;
        // Centre 10 units ahead; radius 1: the square spans (127, 95)-(129, 97).
        mem_write32(CENTRE + 8, 10 * 4096);
        mem_write32(SPHERE + 8, 10 * 4096);
        mem_write32(SPHERE + 12, 4096);
    }
    u32 box(i32 radius, i32 x, i32 y, i32 margin) {
        R(0) = CENTRE; R(1) = (u32)radius; R(2) = (u32)x; R(3) = (u32)y;
        stack_args({(u32)margin & 0xFF});
        call(screen_point_in_sphere_box);
        SP += 4;
        return R(0);
    }
    void touch(u8 down, i32 x, i32 y, i32 px, i32 py, u16 events) {
        mem_write8(TOUCH + 12, down);
        mem_write32(TOUCH + 16, (u32)x);
        mem_write32(TOUCH + 20, (u32)y);
        mem_write32(TOUCH + 28, (u32)px);
        mem_write32(TOUCH + 32, (u32)py);
        mem_write16(TOUCH + 52, events);
    }
};

TEST_F(WorldTouch, ScreenSquareEdgesAndMargin) {
    const struct { i32 x, y, margin; u32 hit; } cases[] = {
        {127, 95, 0, 1}, {129, 97, 0, 1}, {126, 95, 0, 0}, {130, 96, 0, 0},
        {126, 96, 1, 1}, {128, 98, 1, 1}, {127, 96, -2, 0}, {128, 96, -1, 1}};
    for (const auto &c : cases) EXPECT_EQ(box(4096, c.x, c.y, c.margin), c.hit) << c.x << "," << c.y << " m" << c.margin;
}

TEST_F(WorldTouch, RefusalsComeBeforeTheProjection) {
    EXPECT_EQ(box(-1, 128, 96, 0), 0u);
    EXPECT_EQ(hud_calls, 0);
    hud_answer = 0;
    EXPECT_EQ(box(4096, 128, 96, 0), 0u);
    EXPECT_EQ(projections, 0);
    hud_answer = 1;
    mem_write32(CENTRE + 8, (u32)(-10 * 4096));   // behind the camera
    EXPECT_EQ(box(4096, 128, 96, 0), 0u);
    EXPECT_EQ(projections, 1);                    // the second corner is not projected
}

TEST_F(WorldTouch, CameraTurnMovesTheSquare) {
    // A heading of a quarter turn carries the offsets (-r, 0) and (r, 0) onto
    // z; both corners then sit on the screen centre column.
    mem_write16(CAMERA + 550, 0x4000);
    EXPECT_EQ(box(4096, 128, 96, 0), 1u);
    EXPECT_EQ(box(4096, 127, 96, 0), 0u);
}

TEST_F(WorldTouch, FirstContactHoldAndRelease) {
    const struct { u8 down; i32 x, y, px, py; u16 events; u32 started, on; } frames[] = {
        {1, 128, 96, -1, -1, 1, 1, 1},   // touch begins on the sphere
        {1, 128, 96, 128, 96, 0, 0, 1},  // held
        {0, -1, -1, 128, 96, 2, 0, 1},   // lifted: the previous frame's point
        {0, -1, -1, -1, -1, 0, 0, 0},
        {1, 20, 20, -1, -1, 1, 0, 0},    // begins elsewhere
    };
    for (const auto &f : frames) {
        touch(f.down, f.x, f.y, f.px, f.py, f.events);
        R(0) = CENTRE; R(1) = 4096; R(2) = 0;
        call(touch_started_on_sphere);
        EXPECT_EQ(R(0), f.started);
        R(0) = SPHERE; R(1) = 0;
        call(touch_on_sphere_rec);
        EXPECT_EQ(R(0), f.on);
    }
}

// The quad: register writes and the matrix calls in order.
GUEST_BODY(note_flush) { fprintf(stderr, "@flush\n"); }
GUEST_BODY(note_mult44) {
    fprintf(stderr, "@mult44 %d %d %d %d\n", (i32)mem_read32(R(0)), (i32)mem_read32(R(0) + 48),
            (i32)mem_read32(R(0) + 52), (i32)mem_read32(R(0) + 60));
}
GUEST_BODY(note_rotz) { fprintf(stderr, "@rotz %d %d\n", (i32)R(0), (i32)R(1)); }

class Billboard : public GuestTest {
protected:
    static constexpr u32 HOLDER = 0x02200100, MANAGER = 0x02201000, TABLE = 0x02202000;
    static constexpr u32 POS = 0x02100000, DESC = 0x02100100;
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        program_data::game_core_constants();
        dispatch_register_host(ADDR(gx_flush_cmd_buffers), 0, note_flush);
        dispatch_register_host(ADDR(g3_mult_mtx44), 0, note_mult44);
        dispatch_register_host(ADDR(g3_mult_rot_z), 0, note_rotz);
        mem_write32(0x027E0F64, HOLDER);
        mem_write32(HOLDER + 8, MANAGER);
        for (u32 i = 0; i < 9; i++) mem_write32(MANAGER + 28 + 4 * i, i == 0 || i == 4 || i == 8 ? 4096 : 0);
        mem_write32(MANAGER + 28 + 4, 7);                 // m(0,1): shows the transpose
        mem_write32(0x027E0D44, TABLE);
        mem_write16(TABLE + 8 + 8 * 5, 0x1234);           // slot 5: texture
        mem_write16(TABLE + 8 + 8 * 5 + 4, 0x0060);       // palette
        mem_write32(POS + 0, 4096);
        mem_write32(POS + 4, 8192);
        mem_write32(POS + 8, 12288);
        mem_write16(DESC + 0, 0x7C1F);
        mem_write8(DESC + 2, 31);
        mem_write8(DESC + 3, 9);
        mem_write32(DESC + 8, 1);     // 16 texels
        mem_write32(DESC + 12, 2);    // 32 texels
        mem_write32(DESC + 20, 2048);
        mem_write32(DESC + 24, 3 * 4096);
    }
    std::vector<std::string> draw(i32 slot, u32 format, u16 roll, bool mirror_s = false) {
        mem_write32(DESC + 4, format);
        mem_write8(DESC + 16, mirror_s);
        IoRecorder rec;
        rec.start();
        R(0) = 1; R(1) = POS; R(2) = (u32)slot; R(3) = DESC;
        stack_args({roll});
        call(gx_draw_billboard);
        SP += 4;
        return rec.stop();
    }
};

TEST_F(Billboard, SlotOutsideTheTableDrawsNothing) {
    EXPECT_TRUE(draw(86, 2, 0).empty());
    EXPECT_TRUE(draw(-1, 2, 0).empty());
}

TEST_F(Billboard, PalettedQuadWithRoll) {
    const std::vector<std::string> want = {
        "@flush",
        "w32 040004c0=0000fc1f",
        "w32 040004a4=091f0080",  // id 9, alpha 31
        "w32 040004a8=29101234",  // texture 0x1234, format 2, 32 x 16 texels
        "w32 040004ac=00000060",
        "w32 04000444=00000000",
        "@mult44 4096 4096 14336 4096",  // translation y = 2.0 + 3.0 / 2
        "@rotz 4096 0",
        "w32 0400046c=00001000",
        "w32 0400046c=00003000",
        "w32 0400046c=00000000",
        "w32 04000500=00000001",
        "w32 04000488=02000100", "w32 04000490=000f8020",  // (s1, t1) = (16.0, 32.0)
        "w32 04000488=00000100", "w32 04000494=08000800",
        "w32 04000488=00000000", "w32 04000494=0800f800",
        "w32 04000488=02000000", "w32 04000494=f800f800",
        "w32 04000504=00000000",
        "w32 04000448=00000001",
    };
    auto got = draw(5, 2, 0x4000);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(Billboard, FlatAndDirectColourQuads) {
    auto flat = draw(5, 0, 0);
    for (const auto &w : flat) {
        EXPECT_EQ(w.find("04000488"), std::string::npos);  // no texture coordinates
        EXPECT_EQ(w.find("040004ac"), std::string::npos);  // no palette base
        EXPECT_EQ(w.find("@rotz"), std::string::npos);
    }
    auto direct = draw(5, 7, 0, true);
    bool param = false;
    for (const auto &w : direct) {
        EXPECT_EQ(w.find("040004ac"), std::string::npos);
        if (w.find("040004a8") != std::string::npos) param = true;
    }
    EXPECT_TRUE(param);
    // Mirrored across: the first vertex takes s0 = 0.
    EXPECT_NE(std::find(direct.begin(), direct.end(), "w32 04000488=02000000"), direct.end());
}

}  // namespace
