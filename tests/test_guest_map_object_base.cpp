// The numbered map-object base: construction from a placement record, the
// switch flags it names, the packed key, the flag-3 hook, the draw request,
// the heading to the player and the hit-body forwarders with and without a
// body.
#include "guest_fixture.h"
#include "scene_holder_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 OBJ = 0x02260000;
constexpr u32 OBJ_TABLE = 0x02260100;
constexpr u32 OBJ_CODE = 0x02260200;  // object slot n's stand-in at OBJ_CODE + 4n
constexpr u32 BODY = 0x02261000;
constexpr u32 BODY_TABLE = 0x02261100;
constexpr u32 BODY_CODE = 0x02261200;
constexpr u32 PLACEMENT = 0x02262002;  // halfword-aligned only: the word field is read bytewise
constexpr u32 BUF = 0x02263000;

u32 body_result;       // what slot 21 of the object returns
u32 last_body_args[4];
u32 draw_args[10];

void record_body_call(CpuContext *c) {
    for (u32 i = 0; i < 4; i++) last_body_args[i] = c->r[i];
    c->r[0] = 0x77;
}

class MapObjectBase : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(4, 4);
        make_holder();
        for (u32 s = 0; s < 40; s++) {
            mem_write32(OBJ_TABLE + 4 * s, OBJ_CODE + 4 * s);
            mem_write32(BODY_TABLE + 4 * s, BODY_CODE + 4 * s);
        }
        mem_write32(BODY, BODY_TABLE);
        mem_write8(BODY + 4, 3);
        body_result = BODY;
        dispatch_register_host(OBJ_CODE + 4 * 21, 0, [](CpuContext *c) { c->r[0] = body_result; });
        dispatch_register_host(OBJ_CODE + 4 * 31, 0, record_body_call);
        for (u32 s : {15u, 16u, 18u, 20u, 21u}) dispatch_register_host(BODY_CODE + 4 * s, 0, record_body_call);
        dispatch_register_host(ADDR(draw_request_add), 0, [](CpuContext *c) {
            for (u32 i = 0; i < 4; i++) draw_args[i] = c->r[i];
            for (u32 i = 0; i < 6; i++) draw_args[4 + i] = mem_read32(c->r[13] + 4 * i);
        });
    }

    void construct() {
        const u8 rec[20] = {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40, 0, 2, 5, 0,
                            0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x99, 0xEE};
        for (u32 i = 0; i < 20; i++) mem_write8(PLACEMENT + i, rec[i]);
        for (u32 o = 0; o < 64; o += 4) mem_write32(OBJ + o, 0xAAAAAAAA);
        EXPECT_EQ(call_with(map_object_base_ctor, {OBJ, PLACEMENT}), OBJ);
        mem_write32(OBJ, OBJ_TABLE);  // as a derived constructor does
    }
};

TEST_F(MapObjectBase, ConstructionLeavesTheDocumentedLayout) {
    for (u32 o = 0; o < 64; o += 4) mem_write32(OBJ + o, 0xAAAAAAAA);
    const u8 rec[20] = {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40, 0, 2, 5, 0,
                        0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x99, 0xEE};
    for (u32 i = 0; i < 20; i++) mem_write8(PLACEMENT + i, rec[i]);
    call_with(map_object_base_ctor, {OBJ, PLACEMENT});
    const struct {
        u32 offset, width, value;
    } fields[] = {
        {0, 4, 0x020E277C}, {4, 4, 9},       {8, 4, 0},       {12, 2, 0},      {14, 2, 0},      {16, 2, 0},
        {18, 1, 0},         {19, 1, 0xAA},   {20, 1, 0},      {21, 1, 0},      {22, 1, 0},      {23, 1, 0xAA},
        {24, 4, 0},         {28, 4, 0},      {32, 4, 0},      {36, 2, 0x1001}, {38, 2, 0x2002}, {40, 2, 0x3003},
        {42, 2, 0x4004},    {44, 1, 0},      {45, 1, 2},      {46, 1, 5},      {47, 1, 0},      {48, 4, 0x12345678},
        {52, 2, 0xFFFE},    {54, 1, 0x99},   {55, 1, 0xAA},
    };
    for (const auto &f : fields) {
        const u32 v = f.width == 4 ? mem_read32(OBJ + f.offset)
                      : f.width == 2 ? mem_read16(OBJ + f.offset)
                                     : mem_read8(OBJ + f.offset);
        EXPECT_EQ(v, f.value) << "+" << f.offset;
    }
}

TEST_F(MapObjectBase, SwitchFlagsOfThePlacement) {
    construct();  // flag 0: class 0 number 5; flag 1: class 2 number 0
    call_with(map_object_flag_set, {OBJ, 0, 1});
    EXPECT_EQ(mem_read32(MAP + 384), 1u << 5);
    EXPECT_EQ(call_with(map_object_flag_get, {OBJ, 0}), 1u);
    call_with(map_object_flag_set, {OBJ, 1, 1});  // number 0: no flag
    EXPECT_EQ(call_with(map_object_flag_get, {OBJ, 1}), 0u);
    EXPECT_EQ(mem_read32(INFO + 612), 0u);
    mem_write8(OBJ + 47, 9);
    call_with(map_object_flag_set, {OBJ, 1, 1});
    EXPECT_EQ(mem_read32(INFO + 612), 1u << 9);
    EXPECT_EQ(call_with(map_object_flag_get, {OBJ, 1}), 1u);
    call_with(map_object_flag_set, {OBJ, 0, 0});
    EXPECT_EQ(call_with(map_object_flag_get, {OBJ, 0}), 0u);
}

TEST_F(MapObjectBase, KeysAndKeyMatch) {
    construct();
    EXPECT_EQ(call_with(obj_packed_key_20_21, {OBJ}), 0xFFFFFFFFu);
    mem_write8(OBJ + 20, 1);
    mem_write8(OBJ + 21, 2);
    EXPECT_EQ(call_with(obj_packed_key_20_21, {OBJ}), 0xFFFEFFFDu);
    mem_write16(BUF, 0x0201);
    EXPECT_EQ(call_with(map_object_key_matches, {BUF, OBJ}), 1u);
    mem_write16(BUF, 0x0102);
    EXPECT_EQ(call_with(map_object_key_matches, {BUF, OBJ}), 0u);
}

TEST_F(MapObjectBase, Flag3HookOnlyWhileTheBitIsSet) {
    construct();
    last_body_args[1] = 0;
    call_with(map_object_flag3_hook, {OBJ, 0x1234});
    EXPECT_EQ(last_body_args[0], OBJ);
    EXPECT_EQ(last_body_args[1], 0x1234u);
    mem_write32(OBJ + 4, 1);
    last_body_args[1] = 0;
    call_with(map_object_flag3_hook, {OBJ, 0x5678});
    EXPECT_EQ(last_body_args[1], 0u);
}

TEST_F(MapObjectBase, DrawRequestAtTheObject) {
    construct();
    mem_write16(OBJ + 12, 0x8000);
    call_with(map_object_add_draw_request, {OBJ, 0xDEAD, 3 * 4096, 2 * 4096}, {4, 17});
    const u32 expect[10] = {0x020E9310, 4, OBJ + 24, 3 * 4096, 2 * 4096, 0xFFFF8000, 17, 1, 1, 1};
    for (u32 i = 0; i < 10; i++) EXPECT_EQ(draw_args[i], expect[i]) << i;
}

TEST_F(MapObjectBase, HeadingAndVectorToThePlayer) {
    construct();
    const struct {
        i32 dx, dz;
        u32 heading;
    } cases[] = {{4096, 0, 0x4000}, {0, -4096, 0xFFFF8000}, {0, 4096, 0}, {-4096, 0, 0xFFFFC000}};
    for (const auto &c : cases) {
        mem_write32(OBJ + 24, 0x1000);
        mem_write32(OBJ + 32, 0x2000);
        mem_write32(PLAYER_POSITION + 0, (u32)(0x1000 + c.dx));
        mem_write32(PLAYER_POSITION + 8, (u32)(0x2000 + c.dz));
        EXPECT_EQ(call_with(map_object_angle_to_player, {OBJ}), c.heading) << c.dx << "," << c.dz;
    }
    mem_write32(PLAYER_POSITION + 4, 0x500);
    mem_write32(OBJ + 28, 0x100);
    call_with(map_object_vector_to_player, {OBJ, BUF});
    EXPECT_EQ(mem_read32(BUF + 0), (u32)-4096);
    EXPECT_EQ(mem_read32(BUF + 4), 0x400u);
    EXPECT_EQ(mem_read32(BUF + 8), 0u);
}

TEST_F(MapObjectBase, HitBodyForwarders) {
    construct();
    mem_write32(BUF + 0, 11);
    mem_write32(BUF + 4, 22);
    mem_write32(BUF + 8, 33);
    mem_write32(BUF + 12, 44);
    EXPECT_EQ(call_with(map_object_body_simple_shape, {OBJ}), 3u);
    EXPECT_EQ(call_with(map_object_hit_sphere, {OBJ, BUF}), 0x77u);
    EXPECT_EQ(last_body_args[1], BUF);
    EXPECT_EQ(call_with(map_object_hit_point, {OBJ, BUF}), 0x77u);
    EXPECT_NE(last_body_args[1], BUF);  // a sphere of radius 0 on the stack
    EXPECT_EQ(call_with(map_object_hit_sweep, {OBJ, BUF, BUF + 16}), 0x77u);
    EXPECT_EQ(last_body_args[2], BUF + 16);
    EXPECT_EQ(call_with(map_object_body_slot18, {OBJ, 5}), 0x77u);
    EXPECT_EQ(last_body_args[1], 5u);
    EXPECT_EQ(call_with(map_object_body_slot16_a, {OBJ}), 0x77u);
    EXPECT_EQ(call_with(map_object_body_slot16_b, {OBJ}), 0x77u);
    EXPECT_EQ(call_with(map_object_body_vector, {OBJ, BUF}), 0x77u);

    body_result = 0;
    const GuestFn forwarders[] = {map_object_body_simple_shape, map_object_hit_point, map_object_hit_sphere,
                                  map_object_hit_sweep,         map_object_body_slot18, map_object_body_slot16_a,
                                  map_object_body_slot16_b,     map_object_body_vector};
    for (GuestFn f : forwarders) EXPECT_EQ(call_with(f, {OBJ, BUF, BUF + 16}), 0u);
    EXPECT_EQ(mem_read32(BUF + 0), 0u);
    EXPECT_EQ(mem_read32(BUF + 4), 0u);
    EXPECT_EQ(mem_read32(BUF + 8), 0u);
}

// The radius-0 sphere the point test builds.
TEST_F(MapObjectBase, PointTestIsASphereOfRadiusZero) {
    construct();
    dispatch_register_host(BODY_CODE + 4 * 20, 0, [](CpuContext *c) {
        c->r[0] = mem_read32(c->r[1]) == 11 && mem_read32(c->r[1] + 8) == 33 && mem_read32(c->r[1] + 12) == 0;
    });
    mem_write32(BUF + 0, 11);
    mem_write32(BUF + 4, 22);
    mem_write32(BUF + 8, 33);
    mem_write32(BUF + 12, 44);
    EXPECT_EQ(call_with(map_object_hit_point, {OBJ, BUF}), 1u);
}

TEST_F(MapObjectBase, DeleteFreesTheObject) {
    const u32 obj = run(mem_alloc, 56, heap, 4);
    const u32 before = heap_free();
    EXPECT_EQ(call_with(map_object_base_delete, {obj}), obj);
    EXPECT_GT(heap_free(), before);
    const u32 obj2 = run(mem_alloc, 64, heap, 4);
    EXPECT_EQ(call_with(map_object_small_delete_b, {obj2}), obj2);
    EXPECT_EQ(call_with(map_object_member56_c, {obj2}), obj2 + 56);
}

}  // namespace
