// The sprite ordering buffer: collection per list, affine slots, and the
// rotation that shares the hardware's room fairly over the frames.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_program_data.h"

namespace {

enum : u32 {
    BUF = 0x02200000,
    LISTS = 0x02200100,
    POOL = 0x02201000,
    AFF_POOL = 0x02202000,
    CBS = 0x02203000,
    ENTRY = 0x02203100,
    SET = 0x02203200,
    CB_OAM_CAP = 0x02380000,
    CB_AFF_CAP = 0x02380010,
    CB_STORE = 0x02380020,
    CB_STORE_AFF = 0x02380030,
};

u32 oam_cap, aff_cap;
std::vector<std::pair<u32, u32>> stored;  // (first word of the entry, index)
std::vector<std::pair<u32, u32>> sets_stored;  // (first word of the set, slot index)

void cb_oam_cap(CpuContext *c) { c->r[0] = oam_cap; }
void cb_aff_cap(CpuContext *c) { c->r[0] = aff_cap; }
void cb_store(CpuContext *c) { stored.push_back({mem_read32(c->r[0]), c->r[1]}); }
void cb_store_aff(CpuContext *c) {
    sets_stored.push_back({mem_read32(c->r[0]), c->r[1]});
    c->r[0] = 10 + c->r[1];  // the hardware slot given to it
}

}  // namespace

class OamOrder : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        g2d_data::sprite_tables();
        stored.clear();
        sets_stored.clear();
        oam_cap = 4;
        aff_cap = 2;
        dispatch_register_host(CB_OAM_CAP, 0, cb_oam_cap);
        dispatch_register_host(CB_AFF_CAP, 0, cb_aff_cap);
        dispatch_register_host(CB_STORE, 0, cb_store);
        dispatch_register_host(CB_STORE_AFF, 0, cb_store_aff);
    }
    void init(u32 lists, u32 chunks, u32 affs, bool back = false) {
        R(0) = BUF; R(1) = LISTS; R(2) = lists; R(3) = chunks;
        stack_args({POOL, affs, AFF_POOL});
        call(oam_order_init);
        SP += 12;
        EXPECT_EQ(R(0), 1u);
        mem_write32(CBS + 0, CB_OAM_CAP);
        mem_write32(CBS + 4, CB_AFF_CAP);
        mem_write32(CBS + 8, CB_STORE);
        mem_write32(CBS + 12, CB_STORE_AFF);
        R(0) = BUF; R(1) = CBS;
        call(oam_order_set_callbacks);
        if (back) mem_write32(BUF + 44, 1);
    }
    u32 add(u32 word, u32 list) {
        mem_write32(ENTRY, word);
        mem_write32(ENTRY + 4, 0);
        R(0) = BUF; R(1) = ENTRY; R(2) = list;
        call(oam_order_add);
        return R(0);
    }
    u32 add_affine(u32 word, u32 list, u32 set) {
        mem_write32(ENTRY, word);
        R(0) = BUF; R(1) = ENTRY; R(2) = list; R(3) = set;
        call(oam_order_add_affine);
        return R(0);
    }
    u32 add_set(u32 tag) {
        for (u32 i = 0; i < 16; i += 4) mem_write32(SET + i, tag + i);
        R(0) = BUF; R(1) = SET;
        call(oam_order_add_affine_set);
        return R(0);
    }
    std::vector<u32> flush() {
        stored.clear();
        R(0) = BUF;
        call(oam_order_flush);
        std::vector<u32> out;
        for (u32 i = 0; i < stored.size(); i++) {
            EXPECT_EQ(stored[i].second, i);
            out.push_back(stored[i].first);
        }
        R(0) = BUF;
        call(oam_order_reset);
        return out;
    }
    static constexpr u32 BLANK = 0x0200;  // the blank entry's first word
};

TEST_F(OamOrder, EmptyFlushWritesBlanks) {
    init(2, 8, 0);
    EXPECT_EQ(flush(), (std::vector<u32>{BLANK, BLANK, BLANK, BLANK}));
}

TEST_F(OamOrder, RotationWhenMoreAskThanFit) {
    init(1, 8, 0, true);
    const std::vector<std::vector<u32>> frames = {{'A', 'B', 'C', 'D'}, {'E', 'F', 'A', 'B'}, {'C', 'D', 'E', 'F'},
                                                  {'A', 'B', 'C', 'D'}};
    for (auto &want : frames) {
        for (u32 c = 'A'; c <= 'F'; c++) EXPECT_EQ(add(c, 0), 1u);
        EXPECT_EQ(flush(), want);
    }
}

TEST_F(OamOrder, ListsInOrderAndTheRestBlank) {
    init(3, 8, 0, true);
    oam_cap = 6;
    mem_write16(BUF + 40, 2);  // the rotation start does not change the order
    add(1, 2); add(2, 0); add(3, 1); add(4, 0);
    EXPECT_EQ(flush(), (std::vector<u32>{2, 4, 3, 1, BLANK, BLANK}));
}

TEST_F(OamOrder, ListsTheRoomDoesNotReachOutputNothing) {
    init(3, 8, 0, true);
    oam_cap = 3;
    add(1, 0); add(2, 0); add(3, 1); add(4, 1); add(5, 2);
    // List 0 fits (2), list 1 gets 1 of 2, list 2 is not reached.
    EXPECT_EQ(flush(), (std::vector<u32>{1, 2, 3}));
    EXPECT_EQ(mem_read16(LISTS + 48 + 6), 0u);
    // The next frame serves list 1 first, where the rotation stopped: lists
    // 1 and 2 fit whole and list 0 gets no room.
    add(1, 0); add(2, 0); add(3, 1); add(4, 1); add(5, 2);
    EXPECT_EQ(flush(), (std::vector<u32>{3, 4, 5}));
    EXPECT_EQ(mem_read16(LISTS + 4), 0u);
}

TEST_F(OamOrder, FrontAndBackInsertion) {
    for (bool back : {false, true}) {
        init(1, 8, 0, back);
        add(1, 0); add(2, 0); add(3, 0);
        EXPECT_EQ(flush(), back ? (std::vector<u32>{1, 2, 3, BLANK}) : (std::vector<u32>{3, 2, 1, BLANK}));
    }
}

TEST_F(OamOrder, AffineSetsShareTheSlotsInRotation) {
    init(1, 8, 4, true);
    oam_cap = 8;
    for (int frame = 0; frame < 2; frame++) {
        sets_stored.clear();
        EXPECT_EQ(add_set(0x100), 0u);
        EXPECT_EQ(add_set(0x200), 1u);
        EXPECT_EQ(add_set(0x300), 2u);
        add(7, 0);
        for (u32 s = 0; s < 3; s++) add_affine(0x100 + s, 0, s);
        const std::vector<u32> out = flush();
        if (frame == 0) {
            EXPECT_EQ(sets_stored, (std::vector<std::pair<u32, u32>>{{0x100, 0}, {0x200, 1}}));
            // Affine sprites first, with their slot in bits 25-29; set 2's is dropped.
            EXPECT_EQ(out, (std::vector<u32>{0x100 | 10u << 25, 0x101 | 11u << 25, 7, BLANK, BLANK, BLANK, BLANK,
                                             BLANK}));
        } else {
            EXPECT_EQ(sets_stored, (std::vector<std::pair<u32, u32>>{{0x300, 0}, {0x100, 1}}));
            EXPECT_EQ(out, (std::vector<u32>{0x100 | 11u << 25, 0x102 | 10u << 25, 7, BLANK, BLANK, BLANK, BLANK,
                                             BLANK}));
            EXPECT_EQ(mem_read16(BUF + 18), 1u);
        }
    }
}

TEST_F(OamOrder, FullPools) {
    init(1, 2, 1, true);
    EXPECT_EQ(add(1, 0), 1u);
    EXPECT_EQ(add_set(0x100), 0u);
    EXPECT_EQ(add_set(0x200), 0xFFFEu);
    EXPECT_EQ(add_affine(2, 0, 0xFFFE), 1u);  // a full affine pool: shown as a plain sprite
    EXPECT_EQ(add(3, 0), 0u);
    EXPECT_EQ(mem_read16(BUF + 6), 2u);
    EXPECT_EQ(flush(), (std::vector<u32>{1, 2, BLANK, BLANK}));
}

// The two capacity readings of a flush can differ (the owner's callback
// answers twice): the output never goes past the first one.
namespace {
u32 cap_calls;
void cb_oam_cap_growing(CpuContext *c) { c->r[0] = cap_calls++ == 0 ? 2 : 4; }
}  // namespace

TEST_F(OamOrder, OutputStopsAtTheHardwareCapacity) {
    init(2, 8, 0, true);
    cap_calls = 0;
    dispatch_register_host(CB_OAM_CAP, 0, cb_oam_cap_growing);
    add(1, 0); add(2, 1); add(3, 1);
    EXPECT_EQ(flush(), (std::vector<u32>{1, 2}));
    cap_calls = 0;
    mem_write16(BUF + 40, 0);
    add(1, 0); add(2, 0); add(3, 1);
    EXPECT_EQ(flush(), (std::vector<u32>{1, 2}));  // list 1 gets room but no output
}
