// The area-clear watcher over a faked actor base and counts: created from
// the actor heap, waiting while counted actors remain (on the map or in the
// boxes of its filter), then setting its result flag in the scene's flags
// and removing itself; nothing happens in another game state.
#include "guest_fixture.h"
#include "scene_holder_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 ACTOR_HEAP_RECORD = 0x02296000, MANAGER = 0x02296100;
u32 counted_on_map, counted_in_boxes, last_filter, counts_asked;

class AreaWatcher : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(4, 4);
        make_holder();
        counts_asked = 0;
        last_filter = 0;
        mem_write32(0x027E0FE0, ACTOR_HEAP_RECORD);
        mem_write32(ACTOR_HEAP_RECORD, heap);
        mem_write32(0x027E0FE4, MANAGER);
        mem_write8(0x027E0C54, 3);  // the game state
        // The actor base as its constructor leaves it.
        dispatch_register_host(ADDR(actor_ctor), 0, [](CpuContext *c) {
            for (u32 o = 0; o < 344; o += 4) mem_write32(c->r[0] + o, 0);
            mem_write32(c->r[0] + 4, 0x4E554C4C);
            mem_write32(c->r[0] + 8, ~0u);
            mem_write32(c->r[0] + 12, ~0u);
            mem_write8(c->r[0] + 280, 1);
            mem_write32(c->r[0] + 304, ~0u);
        });
        dispatch_register_host(ADDR(actor_default_true), 0, [](CpuContext *c) { c->r[0] = 1; });
        dispatch_register_host(ADDR(actor_default_method_nop), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(global_mode_byte_equals), 0,
                               [](CpuContext *c) { c->r[0] = mem_read8(0x027E0C54) == c->r[1]; });
        dispatch_register_host(ADDR(actor_count_alive), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], MANAGER);
            EXPECT_EQ(c->r[1], 0u);
            counts_asked++;
            c->r[0] = counted_on_map;
        });
        dispatch_register_host(ADDR(actors_in_map_boxes), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], MANAGER);
            EXPECT_EQ(c->r[2], 0u);
            last_filter = c->r[1];
            counts_asked++;
            c->r[0] = counted_in_boxes;
        });
        // The actor's spawn flag: the scene flag of its class and number.
        dispatch_register_host(ADDR(actor_spawn_flag_set), 0, [](CpuContext *c) {
            const u32 actor = c->r[0], index = c->r[1], value = c->r[2];
            c->r[0] = HOLDER;
            c->r[1] = mem_read8(actor + 42 + index);
            c->r[2] = mem_read8(actor + 40 + index);
            c->r[3] = value;
            scene_flag_set(c);
        });
    }

    u32 make(u16 filter) {
        const u32 w = call_with(area_watcher_create, {0});
        EXPECT_NE(w, 0u);
        EXPECT_EQ(mem_read32(w), 0x020E298Cu);
        mem_write16(w + 32, filter);
        mem_write8(w + 40, 2);   // result flag: class 2, number 6
        mem_write8(w + 42, 6);
        EXPECT_EQ(call_with(area_watcher_init, {w}), 1u);
        EXPECT_EQ(mem_read32(w + 304), 0u);
        return w;
    }
    void update(u32 w, u32 pass = 3) { call_with(area_watcher_update, {w, pass}); }
    bool flag() { return (mem_read32(INFO + 612) >> 6) & 1; }
};

TEST_F(AreaWatcher, WholeMapClearsWhenNoCountedActorIsLeft) {
    const u32 w = make(0);
    counted_on_map = 2;
    update(w);
    update(w, 4);  // another game state: nothing counted
    EXPECT_EQ(counts_asked, 1u);
    EXPECT_EQ(mem_read32(w + 304), 0u);
    EXPECT_FALSE(flag());
    counted_on_map = 0;
    update(w, 4);
    EXPECT_EQ(mem_read8(w + 280), 1u);
    update(w);
    EXPECT_EQ(mem_read32(w + 304), 1u);
    EXPECT_TRUE(flag());
    EXPECT_EQ(mem_read8(w + 280), 0u) << "removed after this update";
    update(w);
    EXPECT_EQ(counts_asked, 2u) << "done: nothing more counted";
    EXPECT_EQ(call_with(area_watcher_delete, {w}), w);
}

TEST_F(AreaWatcher, BoxesOfTheFilter) {
    const u32 w = make(9);
    counted_on_map = 5;  // outside the boxes: no matter
    counted_in_boxes = 1;
    update(w);
    EXPECT_EQ(last_filter, 9u);
    EXPECT_FALSE(flag());
    counted_in_boxes = 0;
    update(w);
    EXPECT_TRUE(flag());
    EXPECT_EQ(mem_read8(w + 280), 0u);
}

TEST_F(AreaWatcher, SetStateOnlyFinishesOnOne) {
    const u32 w = make(0);
    EXPECT_EQ(call_with(area_watcher_set_state, {w, 2}), 1u);
    EXPECT_EQ(mem_read32(w + 304), 2u);
    EXPECT_FALSE(flag());
    EXPECT_EQ(mem_read8(w + 280), 1u);
    EXPECT_EQ(call_with(area_watcher_dtor, {w}), w);
}

}  // namespace
