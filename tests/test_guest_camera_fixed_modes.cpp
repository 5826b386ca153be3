// The scripted, fixed-point and stylus look camera modes.
#include "camera_modes_fixture.h"

namespace {

using namespace camfx;

constexpr i32 ONE = 4096;
constexpr u32 M = MANAGER0;
constexpr u32 SHOT = SCRATCH + 0x800;
enum : u32 { SL_DRAG = 24, SL_PITCH_STEP = 28, SL_HEADING_STEP = 30, FX_EYE_POINT = 24 };

class CameraModes : public CameraModeTest {
protected:
    void SetUp() override {
        CameraModeTest::SetUp();
        lay_out_class_tables();
        class_table(MODE_VTABLES[2], {{0, ADDR(cam_fixed_dtor)}, {1, ADDR(cam_fixed_delete)}, {2, ADDR(cam_fixed_enter)},
                                      {3, ADDR(cam_fixed_pre_update)}, {5, ADDR(cam_look_from_eye_0209116C)},
                                      {14, ADDR(cam_fixed_prepare)}});
        class_table(MODE_VTABLES[3], {{2, ADDR(cam_stylus_enter)}, {3, ADDR(cam_stylus_pre_update)},
                                      {4, ADDR(cam_stylus_spare)}, {5, ADDR(cam_stylus_update_view)},
                                      {8, ADDR(cam_stylus_touch_start)}, {9, ADDR(cam_stylus_touch_drag)},
                                      {10, ADDR(cam_stylus_touch_end)}});
    }
    void shot(std::initializer_list<i32> eye, std::initializer_list<i32> target, i16 fov) {
        u32 o = 0;
        for (i32 v : eye) { wr(SHOT + o, v); o += 4; }
        for (i32 v : target) { wr(SHOT + o, v); o += 4; }
        mem_write16(SHOT + 24, (u16)fov);
    }
};

TEST_F(CameraModes, ScriptedShotPlacesEyeTargetAndFov) {
    put3(M + M_EYE, 1, 2, 3);
    put3(M + M_TARGET, 4, 5, 6);
    mem_write16(M + M_FOV, 0x0800);
    // Eye and target at one point: both kept, the field of view still taken.
    shot({7, 7, 7}, {7, 7, 7}, 0x0900);
    call_with(cam_scripted_apply_shot, {mode(4), SHOT});
    EXPECT_EQ(vec3(M + M_EYE), (std::vector<i32>{1, 2, 3}));
    EXPECT_EQ(vec3(M + M_TARGET), (std::vector<i32>{4, 5, 6}));
    EXPECT_EQ(rd16(M + M_FOV), 0x0900);
    // Differing in one coordinate: placed; a field of view of 0 keeps it.
    shot({7, 7, 7}, {7, 7, 8}, 0);
    call_with(cam_scripted_apply_shot, {mode(4), SHOT});
    EXPECT_EQ(vec3(M + M_EYE), (std::vector<i32>{7, 7, 7}));
    EXPECT_EQ(vec3(M + M_TARGET), (std::vector<i32>{7, 7, 8}));
    EXPECT_EQ(rd16(M + M_FOV), 0x0900);
}

TEST_F(CameraModes, LookFromEyeKeepsDistanceAndAnglesInStep) {
    const struct { i32 dx, dy, dz; i32 distance; i16 pitch, heading; u32 axis; } cases[] = {
        {0, 0, ONE, ONE, 0, 0, 60}, {ONE, 0, 0, ONE, 0, 16384, 36}, {0, 0, -2 * ONE, 2 * ONE, 0, -32768, 60}};
    for (const auto &c : cases) {
        for (u32 fn : {ADDR(cam_look_from_eye), ADDR(cam_look_from_eye_0209116C)}) {
            put3(M + M_TARGET, ONE, 2 * ONE, 3 * ONE);
            put3(M + M_EYE, ONE + c.dx, 2 * ONE + c.dy, 3 * ONE + c.dz);
            for (u32 o = 0; o < 48; o += 4) wr(M + M_VIEW + o, 0);
            ctx->r[0] = mode(4);
            ctx->r[1] = M + M_VIEW;
            call_address(fn);
            EXPECT_EQ(rd(M + M_DISTANCE), c.distance) << c.dx << "," << c.dz;
            EXPECT_EQ(rd16(M + M_PITCH), c.pitch) << c.dx << "," << c.dz;
            EXPECT_EQ(rd16(M + M_HEADING), c.heading) << c.dx << "," << c.dz;
            // The view's backward axis points from the target to the eye.
            EXPECT_NEAR(rd(M + c.axis), c.dx + c.dz > 0 ? ONE : -ONE, 2) << c.dx << "," << c.dz;
        }
    }
}

TEST_F(CameraModes, FixedPointWatchesThePlayerFromTheRequestedPoint) {
    wr(param(30) + P_OBJECT, 2);
    wr(param(30) + P_OFFSET_Y, ONE);
    wr(param(30) + P_TARGET_RATE, ONE / 2);
    player(2 * ONE, 0, 2 * ONE);
    ASSERT_EQ(enter(M, 30, 0, {10 * ONE, 5 * ONE, -ONE}), 1u);
    EXPECT_EQ(vec3(mode(2) + FX_EYE_POINT), (std::vector<i32>{10 * ONE, 5 * ONE, -ONE}));
    for (int f = 0; f < 8; f++) {
        frame();
        EXPECT_EQ(vec3(M + M_EYE), (std::vector<i32>{10 * ONE, 5 * ONE, -ONE})) << f;
        EXPECT_EQ(vec3(M + M_AUX_POINT), vec3(M + M_EYE)) << f;
        EXPECT_EQ(vec3(M + M_TARGET_GOAL), (std::vector<i32>{2 * ONE, ONE, 2 * ONE})) << f;
    }
    EXPECT_NEAR(rd(M + M_TARGET), 2 * ONE, 40);
    const double dx = 8.0, dy = -4.0, dz = -3.0;
    EXPECT_NEAR(rd(M + M_DISTANCE), std::sqrt(dx * dx + dy * dy + dz * dz) * ONE, 200);
    // A request at the origin puts the eye there; nothing checks it.
    ASSERT_EQ(enter(M, 30, 0, {0, 0, 0}), 1u);
    EXPECT_EQ(vec3(M + M_EYE), (std::vector<i32>{0, 0, 0}));
}

TEST_F(CameraModes, StylusDragStepsPastTheDeadZones) {
    wr(M + M_MODE_ID, 40);
    wr(param(40) + P_PITCH_RATE, 1);
    wr(param(40) + P_HEADING_RATE, 1);
    const struct { u32 x, y; i16 pitch, heading; } cases[] = {
        {128, 96, 0, 0}, {131, 94, 0, 0}, {124, 98, 0, 0}, {128, 93, 6, 0}, {128, 99, -6, 0},
        {132, 96, 0, 0}, {133, 96, 0, -1}, {123, 96, 0, 1}};
    for (const auto &c : cases) {
        call_with(cam_stylus_touch_start, {mode(3), 1, 1});
        call_with(cam_stylus_touch_drag, {mode(3), c.x, c.y});
        EXPECT_EQ(rd16(mode(3) + SL_PITCH_STEP), c.pitch) << c.x << "," << c.y;
        EXPECT_EQ(rd16(mode(3) + SL_HEADING_STEP), c.heading) << c.x << "," << c.y;
        EXPECT_EQ(rd(mode(3) + SL_DRAG), 1);
    }
    // The corner: the products cut to 16 bits.
    wr(param(40) + P_PITCH_RATE, 300);
    wr(param(40) + P_HEADING_RATE, 400);
    call_with(cam_stylus_touch_drag, {mode(3), 255, 0});
    EXPECT_EQ(mem_read16(mode(3) + SL_PITCH_STEP), (u16)(300 * 99));
    EXPECT_EQ(mem_read16(mode(3) + SL_HEADING_STEP), (u16)(-400 * 123));
    // A drag count set to -1 elsewhere: the first drag frame counts 0 and
    // gives no steps; below that the drag is ignored.
    wr(mode(3) + SL_DRAG, -1);
    call_with(cam_stylus_touch_drag, {mode(3), 255, 0});
    EXPECT_EQ(rd16(mode(3) + SL_PITCH_STEP), 0);
    EXPECT_EQ(rd16(mode(3) + SL_HEADING_STEP), 0);
    mem_write16(mode(3) + SL_PITCH_STEP, 9);
    wr(mode(3) + SL_DRAG, -5);
    call_with(cam_stylus_touch_drag, {mode(3), 255, 0});
    EXPECT_EQ(rd16(mode(3) + SL_PITCH_STEP), 9);
    EXPECT_EQ(rd(mode(3) + SL_DRAG), -4);
    call_with(cam_stylus_touch_end, {mode(3), 0, 0});
    EXPECT_EQ(rd16(mode(3) + SL_PITCH_STEP), 0);
    EXPECT_EQ(rd(mode(3) + SL_DRAG), 0);
}

TEST_F(CameraModes, StylusEntryTurnsFromTheModeLeft) {
    mem_write16(PLAYER_FACING, 0x2222);
    const struct { u32 prev; i32 heading; i16 goal; } cases[] = {
        {0, 0x1000, (i16)0x9000}, {3, 0x1000, 0x1000}, {16, 0x1000, 0x2222}, {5, -0x7000, 0x1000}};
    for (const auto &c : cases) {
        wr(M + M_PREV_STATE + 4, (i32)c.prev);
        wr(M + M_PREV_STATE + 20, c.heading);
        mem_write16(M + M_HEADING, 0x0123);
        mem_write16(mode(3) + SL_PITCH_STEP, 5);
        call_with(cam_stylus_enter, {mode(3), 1, 0});
        EXPECT_EQ(rd16(M + M_HEADING_GOAL), c.goal) << c.prev;
        EXPECT_EQ(rd16(M + M_HEADING), 0x0123) << c.prev;  // a glide keeps the heading
        EXPECT_EQ(rd16(mode(3) + SL_PITCH_STEP), 0);
        call_with(cam_stylus_enter, {mode(3), 0, 0});
        EXPECT_EQ(rd16(M + M_HEADING), c.goal) << c.prev;
    }
}

TEST_F(CameraModes, StylusFramesLookOutFromThePlayer) {
    wr(M + M_MODE_ID, 40);
    wr(M + M_ACTIVE, 3);
    wr(param(40) + P_OBJECT, 3);
    wr(param(40) + P_FOV, 0x1100);
    wr(param(40) + P_DISTANCE, 2 * ONE);
    wr(param(40) + P_OFFSET_Y, ONE);  // height offset
    wr(param(40) + P_LOW, -2000);
    wr(param(40) + P_HIGH, 2000);
    wr(param(40) + P_PITCH_RATE, 300);
    player(3 * ONE, 0, 3 * ONE);
    mem_write16(M + M_HEADING, 0);
    call_with(cam_stylus_touch_drag, {mode(3), 128, 0});  // pitch step 300 x 99
    for (int f = 0; f < 3; f++) frame();
    EXPECT_EQ(rd16(M + M_FOV), 0x1100);
    EXPECT_EQ(rd(M + M_DISTANCE), 2 * ONE);
    EXPECT_EQ(vec3(M + M_EYE), (std::vector<i32>{3 * ONE, ONE, 3 * ONE}));
    EXPECT_EQ(vec3(M + M_AUX_POINT), vec3(M + M_EYE));
    // The steps carry the pitch and its goal to the record's highest pitch.
    EXPECT_EQ(rd16(M + M_PITCH), 2000);
    EXPECT_EQ(rd16(M + M_PITCH_GOAL), 2000);
    // The target lies 2.0 from the eye along the angles (heading 0: +z).
    const i32 s = sin16(2000), c = cos16(2000);
    EXPECT_EQ(vec3(M + M_TARGET), (std::vector<i32>{3 * ONE, ONE + rmul(2 * ONE, s), 3 * ONE + rmul(rmul(2 * ONE, c), cos16(0))}));
}

}  // namespace
