// The camera manager's visible ground with its cell range, the point box
// kept on screen, the eye pulled in front of walls, and the animation keys.
#include "camera_modes_fixture.h"

namespace {

using namespace camfx;

constexpr i32 ONE = 4096;
constexpr u32 M = MANAGER0;
constexpr u32 CELL = SCRATCH + 0x800, OUT = SCRATCH + 0x810, KEY = SCRATCH + 0x840, PT_SCRATCH = SCRATCH + 0x880;

// The scene as the ground routines ask it: a map 20 columns by 16 rows from
// the origin, level words, points on the map when inside that grid.
struct Scene {
    i32 level = 0;
    std::vector<std::pair<u32, u32>> casts;  // (x, y) of each ray
    i32 plane_y[8];
    // Ray hits: screen corner (x, y) on plane p -> a point; made up so each
    // corner is told apart.
    int hits = 0;
};
Scene scene;

i32 column_of(i32 x) { i32 c = x >> 12; return c < 0 ? 0 : c > 19 ? 19 : c; }
i32 row_of(i32 z) { i32 r = z >> 12; return r < 0 ? 0 : r > 15 ? 15 : r; }

class CameraGround : public CameraModeTest {
protected:
    void SetUp() override {
        CameraModeTest::SetUp();
        scene = Scene{};
        dispatch_register_host(ADDR(scene_map_width), 0, [](CpuContext *c) { c->r[0] = 20; });
        dispatch_register_host(ADDR(scene_map_height), 0, [](CpuContext *c) { c->r[0] = 16; });
        dispatch_register_host(ADDR(scene_world_x_to_column), 0, [](CpuContext *c) { c->r[0] = (u32)column_of((i32)c->r[1]); });
        dispatch_register_host(ADDR(scene_world_z_to_row), 0, [](CpuContext *c) { c->r[0] = (u32)row_of((i32)c->r[1]); });
        dispatch_register_host(ADDR(scene_map_word68_64_copy), 0, [](CpuContext *c) {
            wr(c->r[0], 0);
            wr(c->r[0] + 4, scene.level);
        });
        dispatch_register_host(ADDR(scene_world_in_grid), 0, [](CpuContext *c) {
            const i32 x = rd(c->r[1]), z = rd(c->r[1] + 8);
            c->r[0] = (x >= 0 && x < 20 * ONE && z >= 0 && z < 16 * ONE) ? 1 : 0;
        });
        // The ray cast: corner points spread around (4, 4) on the plane; the
        // stack words are checked by the test through `casts`.
        dispatch_register_host(ADDR(screen_to_axis_plane), 0, [](CpuContext *c) {
            const u32 sp = c->r[13];
            EXPECT_EQ(c->r[3], 89u);
            EXPECT_EQ(mem_read32(sp + 0), 4096u);  // fov, sign-extended
            EXPECT_EQ(mem_read32(sp + 4), 5461u);
            EXPECT_EQ(mem_read32(sp + 8), M + M_EYE);
            EXPECT_EQ(mem_read32(sp + 12), M + M_VIEW);
            EXPECT_EQ(mem_read32(sp + 20), 0u);
            scene.casts.push_back({c->r[0], c->r[1]});
            const i32 x = c->r[0] == 0 ? 2 * ONE : 9 * ONE;
            const i32 z = c->r[1] == 0 ? 3 * ONE : 11 * ONE;
            put3(mem_read32(sp + 16), x, (i32)c->r[2], z);
        });
    }
};

TEST_F(CameraGround, BoxAtTheHorizonIsTheTargetGrownByEight) {
    put3(M + M_TARGET, 10 * ONE, ONE, 6 * ONE);
    const struct { i16 pitch; bool horizon; } cases[] = {{4096, true}, {-200, true}, {4097, false}};
    for (const auto &c : cases) {
        scene.casts.clear();
        mem_write16(M + M_PITCH, (u16)c.pitch);
        EXPECT_EQ(call_with(camera_view_reaches_horizon, {M}), c.horizon ? 1u : 0u);
        call_with(camera_visible_box_update, {M});
        if (c.horizon) {
            EXPECT_EQ(vec3(M + M_GROUND_BOX), (std::vector<i32>{2 * ONE, ONE, -2 * ONE}));
            EXPECT_EQ(vec3(M + M_GROUND_BOX + 12), (std::vector<i32>{18 * ONE, ONE, 14 * ONE}));
            EXPECT_TRUE(scene.casts.empty());
            // Columns 2..18 + 2 (held to 19), rows 0..14 + 1.
            EXPECT_EQ(mem_read8(M + M_CELLS + 0), 2);
            EXPECT_EQ(mem_read8(M + M_CELLS + 1), 0);
            EXPECT_EQ(mem_read8(M + M_CELLS + 2), 19);
            EXPECT_EQ(mem_read8(M + M_CELLS + 3), 15);
        } else {
            EXPECT_EQ(scene.casts.size(), 8u);
        }
    }
}

TEST_F(CameraGround, CornerRaysAtGroundAndAtTheHigherOfLevelAndPlayer) {
    put3(M + M_TARGET, 5 * ONE, ONE, 5 * ONE);
    mem_write16(M + M_PITCH, 8000);
    scene.level = 2 * ONE;
    player(0, 5 * ONE, 0);  // above the level: the player's height counts
    call_with(camera_visible_box_update, {M});
    const std::vector<std::pair<u32, u32>> order = {{0, 0}, {255, 0}, {0, 191}, {255, 191}};
    ASSERT_EQ(scene.casts.size(), 8u);
    for (u32 k = 0; k < 8; k++) EXPECT_EQ(scene.casts[k], order[k % 4]) << k;
    // x 2..9, z 3..11 from the rays and 5 from the target; y from -1.0 (the
    // lower right corner of the ground pass) to 5.0 + 3.0 (the upper left
    // corner of the player-height pass).
    EXPECT_EQ(vec3(M + M_GROUND_BOX), (std::vector<i32>{2 * ONE, -ONE, 3 * ONE}));
    EXPECT_EQ(vec3(M + M_GROUND_BOX + 12), (std::vector<i32>{9 * ONE, 8 * ONE, 11 * ONE}));
    EXPECT_EQ(mem_read8(M + M_CELLS + 0), 2);
    EXPECT_EQ(mem_read8(M + M_CELLS + 1), 3);
    EXPECT_EQ(mem_read8(M + M_CELLS + 2), 11);  // column 9 + 2
    EXPECT_EQ(mem_read8(M + M_CELLS + 3), 12);  // row 11 + 1

    // A map level above the player: the second plane is the level.
    scene.casts.clear();
    player(0, -3 * ONE, 0);
    call_with(camera_visible_box_update, {M});
    EXPECT_EQ(rd(M + M_GROUND_BOX + 16), 5 * ONE);
}

TEST_F(CameraGround, CellRangeTests) {
    mem_write8(M + M_CELLS + 0, 5);
    mem_write8(M + M_CELLS + 1, 5);
    mem_write8(M + M_CELLS + 2, 5);
    mem_write8(M + M_CELLS + 3, 5);
    const struct { u8 col, row; u32 margin; u32 in, in_margin; } cases[] = {
        {5, 5, 0, 1, 1}, {4, 5, 0, 0, 0}, {5, 6, 0, 0, 0}, {4, 6, 1, 0, 1}, {8, 5, 2, 0, 0}};
    for (const auto &c : cases) {
        mem_write8(CELL, c.col);
        mem_write8(CELL + 1, c.row);
        EXPECT_EQ(call_with(camera_byte_range_test, {M, CELL}), c.in) << (int)c.col << "," << (int)c.row;
        EXPECT_EQ(call_with(camera_cell_range_test_margin, {M, CELL, c.margin}), c.in_margin)
            << (int)c.col << "," << (int)c.row;
    }
    // The margin reaches below column 0.
    mem_write8(M + M_CELLS + 0, 0);
    mem_write8(CELL, 0);
    mem_write8(CELL + 1, 5);
    EXPECT_EQ(call_with(camera_cell_range_test_margin, {M, CELL, 2}), 1u);
    mem_write8(M + M_CELLS + 2, 7);
    mem_write8(M + M_CELLS + 3, 9);
    call_with(camera_cell_range_x, {OUT, M});
    call_with(camera_cell_range_z, {OUT + 2, M});
    EXPECT_EQ(mem_read32(OUT), 0x09050700u);
}

TEST_F(CameraGround, PointBoxCollectsPointsOnTheMap) {
    player(ONE, 0, 2 * ONE);
    call_with(camera_point_box_reset, {M});
    EXPECT_EQ(vec3(M + M_POINT_BOX), vec3(PLAYER_POS));
    EXPECT_EQ(vec3(M + M_POINT_BOX + 12), vec3(PLAYER_POS));
    put3(PT_SCRATCH, -ONE, 0, ONE);  // off the map
    EXPECT_EQ(call_with(camera_box_add_point, {M, PT_SCRATCH}), 0u);
    EXPECT_EQ(mem_read8(M + M_BOX_VALID), 0);
    put3(PT_SCRATCH, 5 * ONE, ONE, ONE);
    EXPECT_EQ(call_with(camera_box_add_point, {M, PT_SCRATCH}), 1u);
    EXPECT_EQ(mem_read8(M + M_BOX_VALID), 1);
    EXPECT_EQ(vec3(M + M_POINT_BOX), (std::vector<i32>{ONE, 0, ONE}));
    EXPECT_EQ(vec3(M + M_POINT_BOX + 12), (std::vector<i32>{5 * ONE, ONE, 2 * ONE}));
    // The margin of the follow mode: 2.0 in x and z, twice.
    call_with(camera_point_box_widen, {M});
    call_with(camera_point_box_widen, {M});
    EXPECT_EQ(vec3(M + M_POINT_BOX), (std::vector<i32>{-3 * ONE, 0, -3 * ONE}));
    EXPECT_EQ(vec3(M + M_POINT_BOX + 12), (std::vector<i32>{9 * ONE, ONE, 6 * ONE}));
    // The reset leaves the valid flag to the modes.
    call_with(camera_point_box_reset, {M});
    EXPECT_EQ(mem_read8(M + M_BOX_VALID), 1);
}

// Screen positions the projection stand-in gives for the two corners.
i32 corner_x[2], corner_y[2];

TEST_F(CameraGround, FitBoxBacksOffAtOnceAndClosesInAfterFortyFiveFrames) {
    dispatch_register_host(ADDR(cam_project_point), 0, [](CpuContext *c) {
        const u32 k = rd(c->r[1]) == 0 ? 0 : 1;  // min corner at x 0
        EXPECT_EQ(mem_read32(c->r[13]), 0u);
        wr(c->r[2], corner_x[k]);
        wr(c->r[3], corner_y[k]);
    });
    const u32 box = M + M_POINT_BOX;
    put3(box, 0, 0, 0);
    put3(box + 12, ONE, 0, ONE);
    wr(M + M_MODE_ID, 7);
    wr(param(7) + P_DISTANCE, 8 * ONE);
    wr(param(7) + P_FAR, 0);
    wr(M + M_DISTANCE_GOAL, 9 * ONE);
    corner_x[0] = 10; corner_y[0] = 10; corner_x[1] = 255; corner_y[1] = 191;
    for (int i = 0; i < 45; i++) call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 9 * ONE);
    call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 9 * ONE - 614);
    // One corner off screen (the projection's off-volume marker counts):
    // back off by 0.2 and count again from 0; with the far word 0 the
    // record's distance is the limit, so a goal beyond it comes back to it.
    corner_x[1] = (i32)0x80000000;
    wr(param(7) + P_FAR, 10 * ONE);
    call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 9 * ONE - 614 + 819);
    wr(param(7) + P_FAR, 0);
    call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 8 * ONE);
    EXPECT_EQ(rd(M + M_FIT_FRAMES), 0);
    wr(M + M_DISTANCE_GOAL, 8 * ONE - 100);
    call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 8 * ONE);
    wr(param(7) + P_FAR, 12 * ONE);
    for (int i = 0; i < 40; i++) call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 12 * ONE);
    // Closing in stops at the record's distance.
    corner_x[1] = 200;
    wr(M + M_DISTANCE_GOAL, 8 * ONE + 100);
    for (int i = 0; i < 47; i++) call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 8 * ONE);
    // An inverted box is left alone.
    put3(box, 2 * ONE, 0, 0);
    wr(M + M_FIT_FRAMES, 3);
    call_with(camera_fit_box, {M, box});
    EXPECT_EQ(rd(M + M_FIT_FRAMES), 3);
}

// The sweep the collision adjustment asks for.
struct Sweep {
    u32 holder, end, start_x, start_y, start_z, radius, mover, kind, filter_vt, step;
    bool hit_prepared;
};
Sweep last_sweep;

TEST_F(CameraGround, CollisionSweepsFromASafePointNearTheTarget) {
    dispatch_register_host(ADDR(coll_sweep_sphere), 0, [](CpuContext *c) {
        const u32 sp = c->r[13], hit = c->r[1];
        last_sweep = {c->r[0], c->r[2], mem_read32(c->r[3]), mem_read32(c->r[3] + 4), mem_read32(c->r[3] + 8),
                      mem_read32(sp), mem_read32(sp + 4), mem_read32(sp + 8), mem_read32(mem_read32(sp + 12)),
                      mem_read32(sp + 16),
                      mem_read16(hit + 36) == 0xFFFF && mem_read16(hit + 42) == 0xFFFF && mem_read16(hit + 44) == 0 &&
                          mem_read32(hit + 96) == 0xFFFFFFFF};
        rec.sweeps++;
        if (rec.sweep_hits) put3(hit, rec.sweep_contact[0], rec.sweep_contact[1], rec.sweep_contact[2]);
        c->r[0] = rec.sweep_hits;
    });
    dispatch_register_host(ADDR(fade_mgr_current_busy), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x027E071Cu);
        c->r[0] = rec.fade_busy;
    });
    mem_write32(SCENE_HOLDER_WORD, SCENE_HOLDER);
    put3(M + M_PREV_TARGET, ONE, 0, ONE);
    put3(M + M_TARGET, 30 * ONE, 0, 2 * ONE);
    const u32 eye = SCRATCH + 0x900;

    // Below ground, nothing in the way: lifted to 0, result 1.
    put3(eye, 3 * ONE, -5 * ONE, ONE);
    EXPECT_EQ(call_with(camera_collision_adjust, {M, eye}), 1u);
    EXPECT_EQ(vec3(eye), (std::vector<i32>{3 * ONE, 0, ONE}));
    EXPECT_EQ(last_sweep.holder, SCENE_HOLDER);
    EXPECT_EQ(last_sweep.end, eye);
    EXPECT_EQ((i32)last_sweep.start_x, ONE);  // last frame's target at the eye's height
    EXPECT_EQ((i32)last_sweep.start_y, 0);
    EXPECT_EQ(last_sweep.radius, 0x3000u);
    EXPECT_EQ(last_sweep.mover, 0xFFFFFFFFu);
    EXPECT_EQ(last_sweep.kind, 104u);
    EXPECT_EQ(last_sweep.filter_vt, 0x020E2F54u);
    EXPECT_EQ(last_sweep.step, 1u);
    EXPECT_TRUE(last_sweep.hit_prepared);

    // An eye 12.0 from last frame's target: the sweep starts at the current
    // target; a hit moves the eye and answers 0; course 48 sweeps kind 105.
    rec.course = 48;
    rec.sweep_hits = true;
    rec.sweep_contact[0] = 7; rec.sweep_contact[1] = 8; rec.sweep_contact[2] = 9;
    put3(eye, 13 * ONE, ONE, ONE);
    EXPECT_EQ(call_with(camera_collision_adjust, {M, eye}), 0u);
    EXPECT_EQ((i32)last_sweep.start_x, 30 * ONE);
    EXPECT_EQ((i32)last_sweep.start_z, 2 * ONE);
    EXPECT_EQ(last_sweep.kind, 105u);
    EXPECT_EQ(vec3(eye), (std::vector<i32>{7, 8, 9}));

    // A course travel or a fade also starts from the current target.
    rec.sweep_hits = false;
    const struct { u8 travel; u32 fade; i32 start_x; } safe[] = {{0, 0, ONE}, {1, 0, 30 * ONE}, {0, 1, 30 * ONE}};
    for (const auto &s : safe) {
        mem_write8(TRAVEL + 52, s.travel);
        rec.fade_busy = s.fade;
        put3(eye, 3 * ONE, ONE, ONE);
        call_with(camera_collision_adjust, {M, eye});
        EXPECT_EQ((i32)last_sweep.start_x, s.start_x) << (int)s.travel << s.fade;
    }
    // Beyond 300.0 in x no sweep is made.
    mem_write8(TRAVEL + 52, 0);
    rec.fade_busy = 0;
    const int before = rec.sweeps;
    put3(M + M_PREV_TARGET, 0x12C000, 0, 0);
    call_with(camera_collision_adjust, {M, eye});
    EXPECT_EQ(rec.sweeps, before + 1);
    put3(M + M_PREV_TARGET, 0x12C001, 0, 0);
    put3(eye, 3 * ONE, -ONE, ONE);
    EXPECT_EQ(call_with(camera_collision_adjust, {M, eye}), 1u);
    EXPECT_EQ(rec.sweeps, before + 1);
    EXPECT_EQ(rd(eye + 4), 0);
}

TEST_F(CameraGround, AnimationKeysAddSetAndClear) {
    const u32 anim = ANIM0;
    mem_write32(anim + 4, 0);
    mem_write32(anim + 8, 2);  // room for two: the third add grows the array
    static u32 grown_block;
    grown_block = SCRATCH + 0xA00;
    dispatch_register_host(ADDR(mem_alloc_default), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 4u * 40u);
        c->r[0] = grown_block;
    });
    static u32 freed;
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) { freed = c->r[0]; });
    for (u32 i = 0; i < 5; i++) {
        for (u32 o = 0; o < 40; o += 4) mem_write32(KEY + o, 0x100 * (i + 1) + o);
        call_with(camera_anim_key_add, {M, KEY});
    }
    EXPECT_EQ(mem_read32(anim + 4), 4u);  // the fifth is refused
    EXPECT_EQ(mem_read32(anim + 8), 4u);
    EXPECT_EQ(mem_read32(anim), grown_block);
    EXPECT_EQ(freed, ANIM0 + 0x400);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read32(grown_block + 40 * i + 36), 0x100 * (i + 1) + 36) << i;

    for (u32 o = 0; o < 40; o += 4) mem_write32(KEY + o, 0xAA00 + o);
    for (u32 index : {4u, 9u}) call_with(camera_anim_key_set, {M, index, KEY});  // past the count: nothing
    EXPECT_EQ(mem_read32(grown_block + 40 * 3), 0x400u);
    call_with(camera_anim_key_set, {M, 2, KEY});
    EXPECT_EQ(mem_read32(grown_block + 40 * 2 + 8), 0xAA08u);
    call_with(camera_anim_keys_clear, {M});
    EXPECT_EQ(mem_read32(anim + 4), 0u);
    call_with(camera_anim_keys_clear, {M});
    call_with(camera_anim_key_set, {M, 0, KEY});
    EXPECT_EQ(mem_read32(anim + 4), 0u);

    // No animation object: every key routine leaves the manager alone.
    mem_write32(M + M_ANIM, 0);
    call_with(camera_anim_key_add, {M, KEY});
    call_with(camera_anim_key_set, {M, 0, KEY});
    call_with(camera_anim_keys_clear, {M});
    EXPECT_EQ(mem_read32(M + M_ANIM), 0u);
}

}  // namespace
