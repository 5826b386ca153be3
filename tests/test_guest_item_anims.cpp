// Animation drivers: an item's main animation with the extra set its
// upgrade adds (real players and frame controllers), the switch of a player
// to a holder's entry that keeps the frame, and a listed animation started
// on a model owner.
#include "guest_fixture.h"
#include <string>
#include <vector>

namespace {

constexpr u32 ITEM = 0x02100000, PLAYERS = 0x02100100, TARGETS = 0x02100400, HOLDER = 0x02110000,
              OWNER = 0x02120000, MODEL_VTABLE = 0x02121000, FAKES = 0x02122000;
constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4;

u32 level = 0;
std::vector<std::string> *log_ = nullptr;

class ItemAnims : public GuestTest {
protected:
    std::vector<std::string> calls;
    void SetUp() override {
        GuestTest::SetUp();
        log_ = &calls;
        mem_write32(ITEM_MANAGER_WORD, 0x02130000);
        dispatch_register_host(ADDR(itemmgr_current_upgrade_level), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[1], 2u);
            c->r[0] = level;
        });
    }
    void TearDown() override {
        log_ = nullptr;
        GuestTest::TearDown();
    }
    // Player i: looping over 10 frames (mode 0) or one-shot (mode 1).
    u32 player(u32 i, u32 mode, i32 frame) {
        const u32 p = PLAYERS + 36 * i;
        mem_write32(p + 4, TARGETS + 32 * i);
        mem_write16(p + 12, (u16)mode);
        mem_write16(p + 14, 0);
        mem_write32(p + 16, 4096);
        mem_write32(p + 20, (u32)frame);
        mem_write32(p + 24, 0);
        mem_write32(p + 28, mode == 1 ? 9 * 4096 : 10 * 4096);
        mem_write32(p + 32, 0);
        return p;
    }
    i32 frame(u32 i) { return (i32)mem_read32(PLAYERS + 36 * i + 20); }
    void item(u8 hold, u8 running) {
        mem_write32(ITEM + 20, player(0, 0, 0));
        for (u32 k = 0; k < 3; k++) mem_write32(ITEM + 32 + 4 * k, player(1 + k, k == 0 ? 1 : 0, 0));
        mem_write8(ITEM + 9, 1);
        mem_write8(ITEM + 11, hold);
        mem_write8(ITEM + 12, running);
    }
};

TEST_F(ItemAnims, HeldExtraSetStaysWhileTheMainAnimationRuns) {
    item(1, 1);
    call_with(itemobj_anims_update, {ITEM});
    EXPECT_EQ(frame(0), 4096);
    for (u32 k = 1; k <= 3; k++) EXPECT_EQ(frame(k), 0);
    EXPECT_EQ(mem_read8(ITEM + 9), 0u);
    mem_write8(ITEM + 11, 0);
    call_with(itemobj_anims_update, {ITEM});
    for (u32 k = 1; k <= 3; k++) EXPECT_EQ(frame(k), 4096);
    EXPECT_EQ(mem_read32(TARGETS + 32 * 2), 4096u) << "the frame reaches the animation object";
}

TEST_F(ItemAnims, FinishedExtraSetStopsForGood) {
    item(0, 1);
    // The first extra player one-shot at its last frame, finished.
    mem_write32(PLAYERS + 36 + 20, 9 * 4096);
    mem_write16(PLAYERS + 36 + 14, 0xC);
    call_with(itemobj_anims_update, {ITEM});
    EXPECT_EQ(mem_read8(ITEM + 12), 0u);
    EXPECT_EQ(frame(2), 0);
    EXPECT_EQ(frame(3), 0);
    call_with(itemobj_anims_update, {ITEM});
    EXPECT_EQ(frame(2), 0) << "nor later";
    EXPECT_EQ(frame(0), 2 * 4096);
}

TEST_F(ItemAnims, RestartKeepsARunningExtraSet) {
    const struct {
        u8 running;
        u32 level;
        u8 expect;
    } cases[] = {{1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {0, 3, 1}};
    for (const auto &c : cases) {
        item(1, c.running);
        for (u32 k = 0; k < 4; k++) mem_write32(PLAYERS + 36 * k + 20, 5 * 4096);
        level = c.level;
        call_with(itemobj_anims_reset, {ITEM});
        EXPECT_EQ(mem_read8(ITEM + 10), 1u);
        EXPECT_EQ(mem_read8(ITEM + 11), 0u);
        EXPECT_EQ(mem_read8(ITEM + 12), c.expect);
        EXPECT_EQ(frame(0), 0);
        for (u32 k = 1; k <= 3; k++) EXPECT_EQ(frame(k), c.expect ? 0 : 5 * 4096);
    }
}

TEST_F(ItemAnims, SameEntryTwiceDoesNothingUnlessTheHolderReloaded) {
    const u32 p = player(0, 0, 3 * 4096);
    dispatch_register_host(ADDR(anim_bank_entry_resource), 0, [](CpuContext *c) {
        c->r[0] = 0x03000000 + c->r[1];
    });
    dispatch_register_host(ADDR(anim_player_play_c), 0, [](CpuContext *c) {
        mem_write32(mem_read32(c->r[0] + 4) + 8, c->r[1]);
        mem_write32(c->r[0] + 20, 0);
        log_->push_back("play " + std::to_string(c->r[1] & 0xFF));
    });
    dispatch_register_host(ADDR(anim_player_set_mode), 0, [](CpuContext *c) {
        log_->push_back("mode " + std::to_string(c->r[1]));
    });
    mem_write16(0x020DC9C8 + 24 * 5 + 20, 1);
    mem_write8(HOLDER + 20916, 0);
    call_with(anim_bank_play_entry, {HOLDER, p, 0});
    EXPECT_TRUE(calls.empty()) << "entry 0 is no animation";
    call_with(anim_bank_play_entry, {HOLDER, p, 5});
    EXPECT_EQ(calls, (std::vector<std::string>{"play 5", "mode 1"}));
    EXPECT_EQ(frame(0), 3 * 4096) << "the new animation goes on at the old frame";
    call_with(anim_bank_play_entry, {HOLDER, p, 5});
    EXPECT_EQ(calls.size(), 2u);
    mem_write8(HOLDER + 20916, 1);
    call_with(anim_bank_play_entry, {HOLDER, p, 5});
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(ItemAnims, ListedAnimationRebindsTheOwnersModel) {
    static u32 started_res, started_mode;
    mem_write32(0x020E674C, 0x02140000);
    mem_write32(0x020DC7C8 + 20 * 2 + 16, 1);
    dispatch_register_host(ADDR(g3d_file_find_res), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x02140000u);
        c->r[0] = c->r[1] == 0x020DC7C8 + 40 ? 0x03000002 : 0;
    });
    dispatch_register_host(ADDR(anim_player_start), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], OWNER + 464);
        EXPECT_EQ(c->r[2], 0u);
        started_res = c->r[1];
        started_mode = c->r[3];
    });
    mem_write32(OWNER + 360, MODEL_VTABLE);
    mem_write32(MODEL_VTABLE + 40, FAKES + 40);
    mem_write32(MODEL_VTABLE + 36, FAKES + 36);
    dispatch_register_host(FAKES + 40, 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], OWNER + 360);
        log_->push_back("remove all");
    });
    dispatch_register_host(FAKES + 36, 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[1], OWNER + 464);
        log_->push_back("bind");
    });
    call_with(model_anim_start_listed, {OWNER, 2});
    EXPECT_EQ(started_res, 0x03000002u);
    EXPECT_EQ(started_mode, 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"remove all", "bind"}));
}

}  // namespace
