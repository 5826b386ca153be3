// Small game-core services: the frame's key sample, the mode state record
// and its list, block checksums, the game language and the sub engine's
// background transform.
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 PAD = 0x027E05F8;
constexpr u32 EXT_KEYS = 0x027FFFA8;
constexpr u32 MODE_STATE = 0x027E077C;
constexpr u32 GAME_MODE = 0x027E0618;

// The pad-edge routines as their owner describes them.
void fake_pad_clear(CpuContext *ctx) {
    mem_write16(ctx->r[0] + 2, 0);
    mem_write16(ctx->r[0] + 4, 0);
}
void fake_pad_update(CpuContext *ctx) {
    const u32 p = ctx->r[0], now = ctx->r[1] & 0xFFFF, held = mem_read16(p);
    mem_write16(p + 2, (u16)(now & ~held));
    mem_write16(p + 4, (u16)(held & ~now));
    mem_write16(p, (u16)now);
}
void fake_lid(CpuContext *ctx) { ctx->r[0] = (mem_read16(EXT_KEYS) >> 15) & 1; }

class GameBasics : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(pad_edges_clear), 0, fake_pad_clear);
        dispatch_register_host(ADDR(pad_edges_update), 0, fake_pad_update);
        dispatch_register_host(ADDR(lid_is_closed), 0, fake_lid);
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
    // keys: active-high button bits in the PadState layout.
    void sample(u32 keys, bool lid_closed, u32 skip = 0) {
        machine.keyinput = (u16)(~keys & 0x3FF);
        mem_write16(EXT_KEYS, (u16)((~keys & 0x7C00) | (lid_closed ? 0x8000 : 0)));
        run(read_keys, PAD, 1, skip);
    }
    std::vector<u32> pad() { return {mem_read16(PAD), mem_read16(PAD + 2), mem_read16(PAD + 4)}; }
};

TEST_F(GameBasics, KeysTable) {
    const u32 A = 1, START = 8, X = 0x400, DEBUG = 0x2000;
    const struct { u32 keys; bool lid; u32 skip; std::vector<u32> want; } steps[] = {
        {A, false, 0, {A, A, 0}},                       // pressed on the first sample only
        {A, false, 0, {A, 0, 0}},
        {A | X, false, 0, {A | X, X, 0}},
        {A | X, false, 1, {A | X, 0, 0}},               // skipped frame: held kept, no edges
        {A, false, 0, {A, 0, X}},
        {A, true, 0, {0, 0, A}},                         // lid closed: everything released
        {A, false, 0, {A, A, 0}},                        // opened with A still down
        {0xFFFF, false, 0, {0x2FFF, 0x2FFE, 0}},         // bits 12, 14, 15 never reported
        {START | DEBUG, false, 0, {START | DEBUG, 0, 0x2FFF & ~(START | DEBUG)}},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        sample(steps[i].keys, steps[i].lid, steps[i].skip);
        EXPECT_EQ(pad(), steps[i].want) << "step " << i;
    }
}

TEST_F(GameBasics, ModeStateRequestsAndList) {
    for (u32 off = 12; off < 144; off += 4) mem_write32(MODE_STATE + off, 0);
    mem_write32(MODE_STATE + 12, 1);
    mem_write32(MODE_STATE + 16, 0xAAAA);
    run(mode_state_init, MODE_STATE, 7);
    EXPECT_EQ(mem_read32(MODE_STATE), 7u);
    EXPECT_EQ(mem_read32(MODE_STATE + 4), 7u);
    EXPECT_EQ(mem_read16(MODE_STATE + 8), 0xFFFFu);
    EXPECT_EQ(mem_read32(MODE_STATE + 12), 1u) << "the list is left alone";
    mem_write32(MODE_STATE + 12, 0);

    mem_write32(GAME_MODE, 3);
    EXPECT_EQ(run(adv_request_value, MODE_STATE, 4), 0u);
    EXPECT_EQ(mem_read32(MODE_STATE + 4), 7u);
    mem_write32(GAME_MODE, 2);
    EXPECT_EQ(run(adv_request_value, MODE_STATE, 4), 1u);
    EXPECT_EQ(mem_read32(MODE_STATE + 4), 4u);
    EXPECT_EQ(run(adv_request_value, MODE_STATE, 5), 0u) << "one request pending";

    const u32 E = 0x02100000;
    auto entry = [&](u32 a, u32 b) { mem_write32(E, a); mem_write32(E + 4, b); return E; };
    EXPECT_EQ(run(obj_ptr_list_add, MODE_STATE, entry(1, 10)), 1u);
    EXPECT_EQ(run(obj_ptr_list_add, MODE_STATE, entry(2, 20)), 1u);
    EXPECT_EQ(run(obj_ptr_list_add, MODE_STATE, entry(1, 11)), 1u) << "second word differs";
    EXPECT_EQ(run(obj_ptr_list_add, MODE_STATE, entry(2, 20)), 0u) << "duplicate";
    EXPECT_EQ(run(obj_ptr_list_remove, MODE_STATE, entry(9, 9)), 0u);
    EXPECT_EQ(run(obj_ptr_list_remove, MODE_STATE, entry(1, 10)), 1u);
    EXPECT_EQ(mem_read32(MODE_STATE + 12), 2u);
    EXPECT_EQ(mem_read32(MODE_STATE + 16), 2u);
    EXPECT_EQ(mem_read32(MODE_STATE + 24), 1u);
    EXPECT_EQ(mem_read32(MODE_STATE + 28), 11u);
    for (u32 i = 2; i < 16; i++) EXPECT_EQ(run(obj_ptr_list_add, MODE_STATE, entry(100 + i, 0)), 1u);
    EXPECT_EQ(run(obj_ptr_list_add, MODE_STATE, entry(999, 0)), 0u) << "full at 16";
    // Duplicates are allowed when the caller says so.
    mem_write32(0x02100100, 1);
    mem_write32(0x02100104, 11);
    stack_args({1});
    R(0) = 0x02100100; R(1) = 32; R(2) = MODE_STATE + 12; R(3) = MODE_STATE + 16;
    call(pair_array_add);
    SP += 4;
    EXPECT_EQ(R(0), 1u);
}

TEST_F(GameBasics, BlockChecksums) {
    const u32 B = 0x02100000;
    for (u32 i = 0; i < 128; i++) mem_write8(B + i, 0);
    run(block_set_checksum, B, 128);
    EXPECT_EQ(mem_read16(B + 126), 0xFFFFu);
    EXPECT_EQ(run(block_verify_checksum, B, 128), 1u);
    for (u32 i = 0; i < 126; i++) mem_write8(B + i, (u8)(i * 7 + 3));
    run(block_set_checksum, B, 128);
    EXPECT_EQ(run(block_verify_checksum, B, 128), 1u);
    const u32 w = mem_read16(B + 10);
    mem_write16(B + 10, mem_read16(B + 20));
    mem_write16(B + 20, (u16)w);
    EXPECT_EQ(run(block_verify_checksum, B, 128), 1u) << "swapped words keep the sum";
    mem_write8(B + 5, mem_read8(B + 5) ^ 0x10);
    EXPECT_EQ(run(block_verify_checksum, B, 128), 0u);
    mem_write16(B + 126, 0);
    EXPECT_EQ(run(block_verify_checksum, B, 128), 0u) << "never sealed";
}

u8 owner_language;
void fake_owner_info(CpuContext *ctx) {
    for (u32 i = 0; i < 84; i++) mem_write8(ctx->r[0] + i, 0xEE);
    mem_write8(ctx->r[0], owner_language);
}

TEST_F(GameBasics, LanguageCodesAndPrefix) {
    dispatch_register_host(ADDR(os_get_owner_info), 0, fake_owner_info);
    const struct { u8 owner; u32 code; } cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 1}, {4, 1}, {5, 5}, {6, 1}, {200, 1}};
    for (const auto &c : cases) {
        owner_language = c.owner;
        EXPECT_EQ(run(game_language), c.code) << (int)c.owner;
        mem_write32(0x02100000, 0);
        EXPECT_EQ(run(game_language_store, 0x02100000), 0x02100000u);
        EXPECT_EQ(mem_read32(0x02100000), c.code);
    }
    for (u32 i = 0; i < 6; i++) mem_write32(0x02056148 + 4 * i, 0x02057000 + i);
    mem_write32(0x027E05F4, 3);
    EXPECT_EQ(run(language_path_prefix, 0x027E05F4), 0x02057003u);
    for (const i32 k : {0, 1, 4, -1}) EXPECT_EQ(run(save_error_index, (u32)k), 0u) << k;
    EXPECT_EQ(run(save_error_index, 2), 1u);
    EXPECT_EQ(run(save_error_index, 3), 2u);
    EXPECT_EQ(run(error_kind_is_save_error, 3), 1u);
    EXPECT_EQ(run(error_kind_is_save_error, 1), 0u);
}

struct Affine { u32 block, matrix, cx, cy, ox, oy; };
std::vector<Affine> affines;
void fake_bg_affine(CpuContext *ctx) {
    affines.push_back({ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3], mem_read32(ctx->r[13]), mem_read32(ctx->r[13] + 4)});
}

TEST_F(GameBasics, SubscreenTransformAndTableAccessors) {
    dispatch_register_host(ADDR(g2_set_bg_affine), 0, fake_bg_affine);
    affines.clear();
    const u32 R0 = 0x02100000;
    const u32 words[10] = {0x3FF, (u32)-1, 0x1000, 0, 0, 0x1000, 128, 96, 5, (u32)-7};
    for (u32 i = 0; i < 10; i++) mem_write32(R0 + 4 * i, words[i]);
    run(subscreen_bg_apply, R0);
    EXPECT_EQ(mem_read32(0x04001014), 0x1FFu | (0x1FFu << 16));
    ASSERT_EQ(affines.size(), 2u);
    EXPECT_EQ(affines[0].block, 0x04001020u);
    EXPECT_EQ(affines[1].block, 0x04001030u);
    for (const auto &a : affines) {
        EXPECT_EQ(a.matrix, R0 + 8);
        EXPECT_EQ(a.cx, 128u);
        EXPECT_EQ(a.cy, 96u);
        EXPECT_EQ(a.ox, 5u);
        EXPECT_EQ(a.oy, (u32)-7);
    }
    mem_write32(0x027E0FDC, 0x02110000);
    mem_write32(0x02110000 + 4 * 6, 0xABCD);
    EXPECT_EQ(run(player_mode_get, 6), 0xABCDu);
    mem_write32(0x027E0FB4, 0x02120000);
    mem_write32(0x02120000 + 172, 0x02130000);
    mem_write32(0x02130000 + 4 * 10, 0x1234);
    EXPECT_EQ(run(itemmgr_item_object, 10), 0x1234u);
}

// The segment test hands the map grid copies of the two points, the second
// first, with the scene holder of the moment; a negative radius answers 0
// without asking.
TEST_F(GameBasics, SegmentTestAsksTheGridWithCopiesReversed) {
    static std::vector<u32> seen;
    dispatch_register_host(ADDR(map_sweep_blocked), 0, [](CpuContext *c) {
        seen = {c->r[0], c->r[3]};
        for (u32 i = 0; i < 3; i++) seen.push_back(mem_read32(c->r[1] + 4 * i));
        for (u32 i = 0; i < 3; i++) seen.push_back(mem_read32(c->r[2] + 4 * i));
        seen.push_back(c->r[1] != 0x02100000 && c->r[2] != 0x02100010);
        mem_write32(c->r[1], 0xDEAD);        // a copy, not the caller's point
        c->r[0] = 1;
    });
    const u32 a = 0x02100000, b = 0x02100010;
    for (u32 i = 0; i < 3; i++) {
        mem_write32(a + 4 * i, 10 + i);
        mem_write32(b + 4 * i, 20 + i);
    }
    mem_write32(0x027E0E60, 0x02140000);
    seen.clear();
    EXPECT_EQ(run(scene_segment_test_rev, (u32)-1, a, b), 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(run(scene_segment_test_rev, 410, a, b), 1u);
    EXPECT_EQ(seen, (std::vector<u32>{0x02140000, 410, 20, 21, 22, 10, 11, 12, 1}));
    EXPECT_EQ(mem_read32(b), 20u);
    EXPECT_EQ(run(scene_segment_test_rev, 0, a, b), 1u) << "radius 0 still asks";
}

}  // namespace
