// The scene holder's virtual calls on the map: cells built from integer
// arguments, the flag number put in as a constant, the object type behind a
// cell, and the sea-only questions that go into the sea overlay only when
// the map says it is the sea map.
#include <cstdlib>
#include "scene_holder_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 CELL_ARG = 0x02250000, OBJ = 0x02251000, OBJ_VTABLE = 0x02251100, OBJ_TYPE_CODE = 0x02251200;
constexpr u32 SEA_WORD428 = 428, SEA_FOCUS = 416;

u32 map_kind;
u32 object_type_calls;
i32 object_type;
u32 pair_seen;
u32 sea_args[3], sea_calls;

class SceneVcalls : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(8, 8);
        make_holder();
        map_kind = 1;
        set_slot(19, [](CpuContext *c) { c->r[0] = map_kind; });
        mem_write32(OBJ, OBJ_VTABLE);
        mem_write32(OBJ_VTABLE + 7 * 4, OBJ_TYPE_CODE);
        object_type_calls = 0;
        dispatch_register_host(OBJ_TYPE_CODE, 0, [](CpuContext *c) {
            object_type_calls++;
            c->r[0] = (u32)object_type;
        });
        sea_calls = 0;
        auto sea = [](CpuContext *c) {
            sea_calls++;
            for (int i = 0; i < 3; i++) sea_args[i] = c->r[i];
            c->r[0] = 0x5EA0 + c->r[1];
        };
        for (u32 a : {ADDR(sea_map_member_call_a), ADDR(sea_map_member_call_b), ADDR(sea_map_member_call_c),
                      ADDR(sea_map_member_word40_neg)})
            dispatch_register_host(a, 0, sea);
    }

    void cell(u32 c, u32 r) {
        mem_write8(CELL_ARG + 0, (u8)c);
        mem_write8(CELL_ARG + 1, (u8)r);
    }
};

TEST_F(SceneVcalls, ObjectTypeOnACell) {
    cell(2, 3);
    EXPECT_EQ(call_with(scene_vcall_slot30_then_slot7, {HOLDER, CELL_ARG}), 0xFFFFFFFFu);
    EXPECT_EQ(object_type_calls, 0u);
    put_object(2, 3, OBJ);
    for (i32 type : {66, 0, -5}) {
        object_type = type;
        EXPECT_EQ((i32)call_with(scene_vcall_slot30_then_slot7, {HOLDER, CELL_ARG}), type);
    }
    EXPECT_EQ(object_type_calls, 3u);
}

TEST_F(SceneVcalls, IntegerCellsKeepTheLowBytes) {
    // Column 300 reaches the map as 44.
    set_slot(21, [](CpuContext *c) {
        pair_seen = mem_read16(c->r[1]);
        c->r[0] = 21;
    });
    set_slot(24, [](CpuContext *c) {
        pair_seen = mem_read16(c->r[1]);
        c->r[0] = 24;
    });
    EXPECT_EQ(call_with(scene_vcall_slot21_bytes, {HOLDER, 300, 2}), 21u);
    EXPECT_EQ(pair_seen, 0x022Cu);
    EXPECT_EQ(call_with(scene_vcall_slot24_bytes, {HOLDER, 5, 0x107}), 24u);
    EXPECT_EQ(pair_seen, 0x0705u);
}

TEST_F(SceneVcalls, FlagRoutinesPutTheirFlagNumberIn) {
    cell(4, 5);
    mem_write8(cell_word(4, 5) + 2, 0xFF);
    call_with(scene_vcall_slot38_kind5, {HOLDER, CELL_ARG, 0});
    EXPECT_EQ(mem_read8(cell_word(4, 5) + 2), 0xDFu);
    call_with(scene_vcall_slot38_kind7, {HOLDER, CELL_ARG, 0});
    EXPECT_EQ(mem_read8(cell_word(4, 5) + 2), 0x5Fu);
    call_with(scene_vcall_slot38_kind5, {HOLDER, CELL_ARG, 1});
    EXPECT_EQ(mem_read8(cell_word(4, 5) + 2), 0x7Fu);
    EXPECT_EQ(call_with(scene_vcall_slot22, {HOLDER, CELL_ARG, 7}), 0u);
    EXPECT_EQ(call_with(scene_vcall_slot22, {HOLDER, CELL_ARG, 5}), 1u);
}

TEST_F(SceneVcalls, SeaQuestionsOnlyOnTheSeaMap) {
    mem_write16(MAP + SEA_WORD428, 0x8001);
    // A land map: nothing goes into the sea overlay.
    map_kind = 1;
    EXPECT_EQ(call_with(scene_sea_word428, {HOLDER}), 0u);
    EXPECT_EQ(call_with(scene_camera_focus_pos, {HOLDER}), PLAYER_POSITION);
    EXPECT_EQ(call_with(scene_map_kind2_call, {HOLDER}), 0u);
    EXPECT_EQ(call_with(scene_sea_call_a, {HOLDER, 1, 2}), 0u);
    EXPECT_EQ(call_with(scene_sea_call_b, {HOLDER, 1}), 0u);
    EXPECT_EQ(call_with(scene_sea_call_c, {HOLDER, 1}), 0u);
    EXPECT_EQ(sea_calls, 0u);
    // The sea map: the member routines get the map and the arguments.
    map_kind = 2;
    EXPECT_EQ(call_with(scene_sea_word428, {HOLDER}), 0xFFFF8001u);
    EXPECT_EQ(call_with(scene_camera_focus_pos, {HOLDER}), MAP + SEA_FOCUS);
    const struct { GuestFn fn; u32 a, b; u32 args; } calls[] = {
        {scene_sea_call_a, 7, 8, 3}, {scene_sea_call_b, 9, 0, 2}, {scene_sea_call_c, 10, 0, 2}, {scene_map_kind2_call, 0, 0, 1}};
    for (const auto &c : calls) {
        sea_args[1] = sea_args[2] = 0xEEEE;
        const u32 r = call_with(c.fn, {HOLDER, c.a, c.b});
        EXPECT_EQ(sea_args[0], MAP);
        if (c.args > 1) EXPECT_EQ(sea_args[1], c.a);
        if (c.args > 2) EXPECT_EQ(sea_args[2], c.b);
        EXPECT_EQ(r, 0x5EA0 + sea_args[1]);
    }
    EXPECT_EQ(sea_calls, 4u);
}

using SceneVcallsDeath = SceneVcalls;

// The sea routines are reached only on a sea map, when the sea overlay is
// loaded; the calls go by address through the dispatcher. With the
// overlay's code absent and nothing there the fallback can run, the game
// stops with the dispatcher's message naming the address.
TEST_F(SceneVcallsDeath, SeaOverlayMissingIsFatal) {
    dispatch_clear_host();
    set_slot(19, [](CpuContext *c) { c->r[0] = 2; });
    // Not the sea overlay's code: words the fallback cannot run.
    for (u32 a = ADDR(sea_map_member_call_a); a < ADDR(sea_map_member_call_a) + 16; a += 4) mem_write32(a, 0xE7F000F0);
    setenv("QM_NOCRASHFILE", "1", 1);
    EXPECT_EXIT(call_with(scene_sea_call_a, {HOLDER, 1, 2}), testing::ExitedWithCode(2),
                "FATAL: call to 02129ba4: no recompiled function there");
}

}  // namespace
