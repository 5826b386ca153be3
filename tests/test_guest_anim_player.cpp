// The animation player over the real frame counter and 3D animation object:
// its tick, end and mode tables, the three loop-flag places, entries,
// binding and copying; the players that own their object (buffered sizes,
// the array release) and the embedded classes' destructor pairs.
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 PLAYER = 0x02180000, OTHER = 0x02180100, TARGET = 0x02181000, TARGET2 = 0x02181100;
constexpr u32 MODEL = 0x02182000, RES = 0x02183000, RENDER_OBJ = 0x02184000;
constexpr u32 VTABLE = 0x020E7138, BUFFERED_VTABLE = 0x020E5808;
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4, SCENE_HEAP = 0x02190000;
constexpr i32 F = 4096;

std::vector<u32> frees;  // {kind, block}: 1 mem_free, 2 mem_free_array
std::vector<u32> allocs;  // {size, heap, alignment}

class AnimPlayer : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        frees.clear();
        allocs.clear();
        // A joint animation of 10 frames for a model of 5 nodes, 3 materials.
        mem_write8(RES + 0, 'J');
        mem_write16(RES + 4, 10);
        mem_write8(MODEL + 23, 5);
        mem_write8(MODEL + 24, 3);
        mem_write32(SCENE_HEAP_WORD, SCENE_HEAP);
        dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) { frees.insert(frees.end(), {1, c->r[0]}); });
        dispatch_register_host(ADDR(mem_free_array), 0,
                               [](CpuContext *c) { frees.insert(frees.end(), {2, c->r[0]}); });
        dispatch_register_host(ADDR(mem_alloc_array), 0, [](CpuContext *c) {
            allocs.insert(allocs.end(), {c->r[0], c->r[1], c->r[2]});
            c->r[0] = TARGET2;
        });
        construct(PLAYER, TARGET);
    }
    void construct(u32 p, u32 target) { call_with(anim_player_ctor, {p, target, MODEL}); }
    void start(u32 mode) { call_with(anim_player_start, {PLAYER, RES, 0x0BAD, mode}); }
    u32 current() { return mem_read32(PLAYER + 20); }
    u32 state() { return mem_read16(PLAYER + 14); }
    u32 end() { return mem_read32(PLAYER + 28); }
};

TEST_F(AnimPlayer, ConstructionBindsNothing) {
    mem_write32(TARGET2 + 8, 0x1234);
    construct(OTHER, TARGET2);
    EXPECT_EQ(mem_read32(OTHER), VTABLE);
    EXPECT_EQ(mem_read32(OTHER + 4), TARGET2);
    EXPECT_EQ(mem_read32(OTHER + 8), MODEL);
    EXPECT_EQ(mem_read32(TARGET2 + 8), 0u);
    EXPECT_EQ(mem_read32(OTHER + 16), 4096u) << "the frame counter steps one frame";
}

TEST_F(AnimPlayer, TickTable) {
    struct Case { u32 mode, ticks; i32 frame; u32 state; };
    const Case cases[] = {
        {1, 0, 0, 0},
        {1, 8, 8 * F, 0},
        {1, 9, 9 * F, 0xC},   // stops on the last frame
        {1, 10, 9 * F, 0x8},  // and rests there: bit 2 only for the tick that stopped
        {1, 14, 9 * F, 0x8},
        {0, 9, 9 * F, 0},
        {0, 10, 0, 0x3},      // wraps from 10.0 back to 0
        {0, 11, F, 0x2},      // bit 1 stays
        {0, 25, 5 * F, 0x2},
        {2, 30, 30 * F, 0},   // free-running: neither wraps nor stops
    };
    for (const auto &c : cases) {
        start(c.mode);
        EXPECT_EQ(end(), (u32)(c.mode == 1 ? 9 * F : 10 * F));
        for (u32 i = 0; i < c.ticks; i++) call_with(anim_player_tick, {PLAYER});
        EXPECT_EQ((i32)current(), c.frame) << c.mode << "/" << c.ticks;
        EXPECT_EQ(state(), c.state) << c.mode << "/" << c.ticks;
        EXPECT_EQ((i32)mem_read32(TARGET), c.frame) << "published to the animation object";
    }
    EXPECT_EQ(mem_read32(TARGET + 8), RES);
    EXPECT_EQ(mem_read32(TARGET + 20), 0x0BADu) << "texture resource";
    // A start with no resource changes nothing.
    call_with(anim_player_start, {PLAYER, 0, 0, 1});
    EXPECT_EQ(current(), (u32)(30 * F));
}

TEST_F(AnimPlayer, SetFrameClampsAndClearsTheState) {
    start(1);
    for (int i = 0; i < 9; i++) call_with(anim_player_tick, {PLAYER});
    const struct { i32 in, out; } cases[] = {{-5, 0}, {100000, 9 * F}, {3 * F + 7, 3 * F + 7}};
    for (const auto &c : cases) {
        mem_write16(PLAYER + 14, 0xF);
        call_with(anim_player_set_frame, {PLAYER, (u32)c.in});
        EXPECT_EQ((i32)current(), c.out);
        EXPECT_EQ(state(), 0u);
        EXPECT_EQ((i32)mem_read32(TARGET), c.out);
    }
    EXPECT_EQ(call_with(anim_player_frame, {PLAYER}), (u32)(3 * F + 7));
    EXPECT_EQ(call_with(anim_player_target, {PLAYER}), TARGET);
    EXPECT_EQ(call_with(anim_player_length, {PLAYER}), (u32)(10 * F));
}

TEST_F(AnimPlayer, EndAndModeTables) {
    const struct { u32 mode; i32 asked, end; } ends[] = {
        {0, 100000, 10 * F}, {1, 100000, 9 * F}, {2, 100000, 9 * F}, {0, 20000, 20000}, {1, 9 * F - 1, 9 * F - 1},
        {0, 10 * F, 10 * F}, {1, 9 * F, 9 * F}};
    for (const auto &e : ends) {
        start(e.mode);
        call_with(anim_player_set_end, {PLAYER, (u32)e.asked});
        EXPECT_EQ((i32)end(), e.end) << e.mode << " " << e.asked;
    }
    mem_write32(TARGET + 8, 0);
    call_with(anim_player_set_end, {PLAYER, 20000});
    EXPECT_EQ(end(), 4096u) << "no resource bound";
    // Loop and one-shot move the end by one frame; the same mode again does nothing.
    start(1);
    call_with(anim_player_set_mode, {PLAYER, 0});
    EXPECT_EQ(end(), (u32)(10 * F));
    EXPECT_EQ(mem_read16(PLAYER + 12), 0u);
    call_with(anim_player_set_mode, {PLAYER, 0});
    EXPECT_EQ(end(), (u32)(10 * F));
    call_with(anim_player_set_mode, {PLAYER, 1});
    EXPECT_EQ(end(), (u32)(9 * F));
}

TEST_F(AnimPlayer, EachResourceKindKeepsItsLoopFlagElsewhere) {
    const struct { GuestFn play; u32 offset, width; } kinds[] = {
        {anim_player_play_c, 8, 4}, {anim_player_play_a, 6, 2}, {anim_player_play_b, 6, 1}};
    for (const auto &k : kinds)
        for (u32 flag : {0u, 2u, 0xFDu}) {
            mem_write32(RES + 6, 0);
            mem_write32(RES + 8, 0);
            if (k.width == 4) mem_write32(RES + k.offset, flag);
            else if (k.width == 2) mem_write16(RES + k.offset, (u16)flag);
            else mem_write8(RES + k.offset, (u8)flag);
            call_with(k.play, {PLAYER, RES});
            EXPECT_EQ(mem_read16(PLAYER + 12), flag & 2 ? 0u : 1u) << k.offset << " " << flag;
            EXPECT_EQ(mem_read32(TARGET + 20), 0u);
        }
}

TEST_F(AnimPlayer, EntriesBindingAndCopy) {
    start(0);
    mem_write8(TARGET + 25, 3);
    mem_write16(TARGET + 26, 0x100);
    mem_write16(TARGET + 28, 0x000);
    mem_write16(TARGET + 30, 0x300);
    mem_write16(TARGET + 32, 0x100);  // beyond the count
    EXPECT_EQ(call_with(anim_player_entry_count, {PLAYER}), 3u);
    for (u32 i : {0u, 1u, 3u, 0xFFFFFFFFu}) call_with(anim_player_set_entry_enabled, {PLAYER, i, 0});
    EXPECT_EQ(mem_read16(TARGET + 26), 0x300u);
    EXPECT_EQ(mem_read16(TARGET + 28), 0x000u) << "no entry bit: unchanged";
    EXPECT_EQ(mem_read16(TARGET + 32), 0x100u) << "index equal to the count: unchanged";
    call_with(anim_player_set_entry_enabled, {PLAYER, 2, 1});
    EXPECT_EQ(mem_read16(TARGET + 30), 0x100u);
    // Binding clears the next pointer and puts the object on the joint list.
    mem_write32(TARGET + 16, 0xDEAD);
    call_with(anim_player_bind, {PLAYER, RENDER_OBJ});
    EXPECT_EQ(mem_read32(TARGET + 16), 0u);
    EXPECT_EQ(mem_read32(RENDER_OBJ + 16), TARGET);
    // Copy: the other's object over this one, sized for its resource and
    // this model (5 nodes: 36 bytes); the counters stay.
    construct(OTHER, TARGET2);
    for (u32 o = 0; o < 40; o += 4) mem_write32(TARGET2 + o, 0x1000 + o);
    mem_write32(TARGET2 + 8, RES);
    call_with(anim_player_copy_state, {PLAYER, OTHER});
    for (u32 o = 0; o < 36; o += 4) EXPECT_EQ(mem_read32(TARGET + o), o == 8 ? RES : 0x1000 + o);
    EXPECT_NE(mem_read32(TARGET + 36), 0x1024u);
    EXPECT_EQ(mem_read32(PLAYER + 28), (u32)(10 * F));
}

TEST_F(AnimPlayer, APlayerWithoutAnimationObjectStopsNamingTheCall) {
    construct(OTHER, 0);
    EXPECT_DEATH(call_with(anim_player_tick, {OTHER}), "anim_player_tick: animation player 02180100 has no animation object");
    EXPECT_DEATH(call_with(anim_player_start, {OTHER, RES, 0, 0}), "anim_player_start: .* no animation object");
    EXPECT_DEATH(call_with(anim_player_set_frame, {OTHER, 0}), "anim_player_set_frame");
}

// ---- Players that own their animation object ------------------------------------------------

TEST_F(AnimPlayer, BufferedPlayerSizesItsObjectForTheModel) {
    const struct { u8 nodes; u32 size; } cases[] = {{5, 36}, {4, 36}, {6, 40}, {0, 28}};
    for (const auto &c : cases) {
        allocs.clear();
        mem_write8(MODEL + 23, c.nodes);
        mem_write32(TARGET2 + 8, 0x77);
        EXPECT_EQ(call_with(anim_player_buffered_ctor, {OTHER, MODEL, 32}), OTHER);
        EXPECT_EQ(allocs, (std::vector<u32>{c.size, SCENE_HEAP, 32})) << (int)c.nodes;
        EXPECT_EQ(mem_read32(OTHER), BUFFERED_VTABLE);
        EXPECT_EQ(mem_read32(OTHER + 4), TARGET2);
        EXPECT_EQ(mem_read32(TARGET2 + 8), 0u);
        EXPECT_EQ(mem_read16(OTHER + 12), 1u) << "one-shot before any animation";
    }
}

TEST_F(AnimPlayer, BufferedPlayerReleasesItsObjectAsAnArray) {
    call_with(anim_player_buffered_ctor, {OTHER, MODEL, 4});
    EXPECT_EQ(call_with(anim_player_buffered_dtor, {OTHER}), OTHER);
    EXPECT_EQ(frees, (std::vector<u32>{2, TARGET2}));
    frees.clear();
    mem_write32(OTHER + 4, 0);
    call_with(anim_player_buffered_dtor, {OTHER});
    EXPECT_TRUE(frees.empty()) << "no object, nothing freed";
    call_with(anim_player_buffered_ctor, {OTHER, MODEL, 4});
    EXPECT_EQ(call_with(anim_player_buffered_delete, {OTHER}), OTHER);
    EXPECT_EQ(frees, (std::vector<u32>{2, TARGET2, 1, OTHER}));
    // A target for a material animation: sized by the material count.
    allocs.clear();
    mem_write8(RES, 'M');
    EXPECT_EQ(call_with(anim_player_alloc_target, {PLAYER, RES, 8}), TARGET2);
    EXPECT_EQ(allocs, (std::vector<u32>{(2 * 3 + 28) & ~3u, SCENE_HEAP, 8}));
    EXPECT_EQ(mem_read32(PLAYER + 4), TARGET2);
    EXPECT_EQ(frees.size(), 4u) << "the previous target is not freed";
}

TEST_F(AnimPlayer, EmbeddedPlayersOnlyFinishTheChain) {
    const GuestFn dtors[] = {component_dtor_a, component_dtor_b, component_dtor_c, component_dtor_d,
                             component_dtor_e, component_dtor_f, component_dtor_g};
    const GuestFn deletes[] = {component_delete_a, component_delete_b, component_delete_c, component_delete_d,
                               component_delete_e, component_delete_f, component_delete_g};
    for (u32 i = 0; i < 7; i++) {
        frees.clear();
        EXPECT_EQ(call_with(dtors[i], {OTHER}), OTHER);
        EXPECT_TRUE(frees.empty());
        EXPECT_EQ(call_with(deletes[i], {OTHER}), OTHER);
        EXPECT_EQ(frees, (std::vector<u32>{1, OTHER}));
    }
    EXPECT_EQ(call_with(anim_player_dtor, {OTHER}), OTHER);
    frees.clear();
    EXPECT_EQ(call_with(anim_player_delete, {OTHER}), OTHER);
    EXPECT_EQ(frees, (std::vector<u32>{1, OTHER}));
}

}  // namespace
