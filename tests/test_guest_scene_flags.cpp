// Event flags of the four classes and the current map's flag arrays through
// the scene holder: which store each reaches, number 0 and classes past 3,
// negative numbers of the guarded pairs, flags that follow the current map,
// and a map without its state record.
#include "guest_fixture.h"
#include "map_state_records.h"

using namespace map_state_records;

namespace {

class SceneFlags : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(4, 4);
        make_holder();
        install_records();
        go_to(0, 0);
    }
    void go_to(u32 x, u32 y) {
        mem_write8(INFO + SI_MAP_X, (u8)x);
        mem_write8(INFO + SI_MAP_Y, (u8)y);
    }
    void set(u32 n, u32 cls, u32 v) { call_with(scene_flag_set, {HOLDER, n, cls, v}); }
    u32 get(u32 n, u32 cls) { return call_with(scene_flag_get, {HOLDER, n, cls}); }
};

TEST_F(SceneFlags, ClassesReachTheirStores) {
    struct Case {
        u32 n, cls, word;
        u32 bit;
    } const cases[] = {
        {5, 0, MAP + 384, 5},   {37, 0, MAP + 388, 5}, {63, 0, MAP + 388, 31}, {1, 1, REC_A + 32, 1},
        {31, 1, REC_A + 32, 31}, {9, 2, INFO + 612, 9}, {31, 2, INFO + 612, 31}, {3, 3, INFO + 616, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.n << " class " << c.cls);
        const u32 before = mem_read32(c.word);
        set(c.n, c.cls, 1);
        EXPECT_EQ(mem_read32(c.word), before | (1u << c.bit));
        EXPECT_EQ(get(c.n, c.cls), 1u);
        set(c.n, c.cls, 0);
        EXPECT_EQ(mem_read32(c.word), before);
        EXPECT_EQ(get(c.n, c.cls), 0u);
    }
}

TEST_F(SceneFlags, NumberZeroAndClassesPastThreeAreNoFlags) {
    mem_write32(MAP + 384, 1);
    mem_write32(REC_A + 32, 1);
    mem_write32(INFO + 612, 1);
    mem_write32(INFO + 616, 1);
    for (u32 cls = 0; cls < 4; cls++) EXPECT_EQ(get(0, cls), 0u) << cls;
    for (u32 cls : {4u, 0x80000000u, 0xFFFFFFFFu}) {
        set(2, cls, 1);
        EXPECT_EQ(get(2, cls), 0u);
    }
    EXPECT_EQ(mem_read32(MAP + 384), 1u);
    EXPECT_EQ(mem_read32(REC_A + 32), 1u);
    EXPECT_EQ(mem_read32(INFO + 612), 1u);
    EXPECT_EQ(mem_read32(INFO + 616), 1u);
}

TEST_F(SceneFlags, PerMapPairs) {
    struct Pair {
        GuestFn set, get;
        u32 array;
        bool guarded;
    } const pairs[] = {
        {scene_kill_flag_set, scene_kill_flag_get, 36, false},
        {scene_map_flag68_set, scene_map_flag68_get, 68, true},
        {scene_map_flag_set, scene_map_flag_get, 76, true},
        {scene_map_flag84_set, scene_map_flag84_get, 84, true},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.array);
        call_with(p.set, {HOLDER, 0, 1});
        EXPECT_EQ(mem_read32(REC_A + p.array), 1u);
        EXPECT_EQ(call_with(p.get, {HOLDER, 0}), 1u);
        call_with(p.set, {HOLDER, 31, 7});
        EXPECT_EQ(call_with(p.get, {HOLDER, 31}), 1u);
        if (p.guarded) {
            const u32 before = mem_read32(REC_A + p.array);
            call_with(p.set, {HOLDER, 0xFFFFFFFF, 1});
            EXPECT_EQ(mem_read32(REC_A + p.array), before);
            EXPECT_EQ(call_with(p.get, {HOLDER, 0xFFFFFFFF}), 0u);
        }
        call_with(p.set, {HOLDER, 0, 0});
        EXPECT_EQ(call_with(p.get, {HOLDER, 0}), 0u);
    }
    call_with(scene_kill_flag_set, {HOLDER, 255, 1});
    EXPECT_EQ(mem_read32(REC_A + 64), 0x80000000u);
    EXPECT_EQ(call_with(scene_kill_flag_get, {HOLDER, 255}), 1u);
}

TEST_F(SceneFlags, MapFlagsFollowTheCurrentMap) {
    set(4, 1, 1);
    call_with(scene_map_flag_set, {HOLDER, 40, 1});
    go_to(0, 1);
    EXPECT_EQ(get(4, 1), 0u);
    EXPECT_EQ(call_with(scene_map_flag_get, {HOLDER, 40}), 0u);
    set(6, 1, 1);
    EXPECT_EQ(mem_read32(REC_B + 32), 1u << 6);
    go_to(0, 0);
    EXPECT_EQ(get(4, 1), 1u);
    EXPECT_EQ(get(6, 1), 0u);
    EXPECT_EQ(call_with(scene_map_flag_get, {HOLDER, 40}), 1u);
}

// A map whose record is missing: writes go nowhere, reads give 0, and the
// record routines never see a null record.
TEST_F(SceneFlags, MapWithoutStateRecord) {
    dispatch_register_host(ADDR(map_record_event_flag_set), 0, [](CpuContext *) { FAIL() << "null record"; });
    dispatch_register_host(ADDR(map_record_flag_c_get), 0, [](CpuContext *) { FAIL() << "null record"; });
    go_to(1, 1);  // slot 255: no record
    set(4, 1, 1);
    EXPECT_EQ(get(4, 1), 0u);
    call_with(scene_map_flag_set, {HOLDER, 3, 1});
    EXPECT_EQ(call_with(scene_map_flag_get, {HOLDER, 3}), 0u);
    call_with(scene_kill_flag_set, {HOLDER, 3, 1});
    EXPECT_EQ(call_with(scene_kill_flag_get, {HOLDER, 3}), 0u);
    for (u32 o = 0; o < 88; o += 4) EXPECT_EQ(mem_read32(REC_A + o), o == 0 ? 0x300u : 0u) << o;
}

TEST_F(SceneFlags, ByteAccessors) {
    mem_write8(INFO + 605, 0xA5);
    mem_write8(MAP + 9, 0x5A);
    EXPECT_EQ(call_with(scene_record_byte605, {HOLDER}), 0xA5u);
    EXPECT_EQ(call_with(scene_map_byte9, {HOLDER}), 0x5Au);
}

}  // namespace
