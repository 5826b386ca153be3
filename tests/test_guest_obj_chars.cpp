// The OBJ character staging buffer and its block holders, sprite character
// loading and the palette stage, and the OBJ character areas.
#include "guest_fixture.h"
#include "sprite_2d_standins.h"

#include <string>
#include <vector>

namespace {

constexpr u32 STAGING = 0x02068E70;
constexpr u32 AREAS = 0x02075D4C;
constexpr u32 MANAGER = 0x027E0CBC;
constexpr u32 BITSET = 0x02190000;
constexpr u32 DISPCNT_A = 0x04000000, DISPCNT_B = 0x04001000;

std::vector<std::string> &log() {
    static std::vector<std::string> v;
    return v;
}

class ObjChars : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log().clear();
        sprite2d::install_heap();
        sprite2d::install_staging();
        sprite2d::install_display_queries();
        // bitset_set on the 2D resource manager's sent-groups set.
        mem_write32(MANAGER + 8, BITSET);
        dispatch_register_host(ADDR(bitset_set), 0, [](CpuContext *c) {
            const u32 w = mem_read32(c->r[0] + 8) + 4 * (c->r[1] >> 5);
            const u32 bit = 1u << (c->r[1] & 31);
            mem_write32(w, c->r[2] ? mem_read32(w) | bit : mem_read32(w) & ~bit);
        });
    }
    bool bit(u32 n) { return (mem_read32(BITSET + 4 * (n >> 5)) >> (n & 31)) & 1; }
    void setup_staging(u32 mode) {
        // Constructed areas: the entries free, current -1.
        for (u32 a = 0; a < 2; a++) {
            const u32 area = STAGING + 8 + 340 * a;
            for (u32 i = 0; i < 20; i++) sprite2d::entry_clear(area + 16 * i);
            mem_write32(area + 332, 0xFFFFFFFF);
        }
        R(0) = STAGING;
        R(1) = mode;
        call(obj_char_staging_setup);
    }
};

TEST_F(ObjChars, SetupSizesTheBufferByMode) {
    const struct { u32 mode, bytes; } cases[] = {{3, 0x5400}, {6, 0x5400}, {2, 0x4700}, {0, 0x4700}};
    for (const auto &c : cases) {
        sprite2d::heap() = sprite2d::Heap{};
        setup_staging(c.mode);
        EXPECT_EQ(mem_read32(STAGING + 4), c.bytes);
        EXPECT_EQ(mem_read32(STAGING + 0), 0x02200000u);
        EXPECT_EQ(sprite2d::heap().sizes.back(), c.bytes);
        EXPECT_EQ(mem_read32(STAGING + 8 + 324), 0u);
        EXPECT_EQ(mem_read32(STAGING + 8 + 332), 0u);
        EXPECT_EQ(mem_read32(STAGING + 348 + 324), 1u);
        EXPECT_EQ(mem_read32(STAGING + 348 + 332), c.bytes / 4);
    }
    R(0) = STAGING;
    call(obj_char_staging_release);
    EXPECT_EQ(mem_read32(STAGING), 0u);
    EXPECT_EQ(sprite2d::heap().freed.back(), 0x02200000u);
}

TEST_F(ObjChars, HoldersTakeOneWholeWordBlockEach) {
    setup_staging(2);
    const u32 low = 0x02150000, high = 0x02150010, owner = 0x02150100;
    mem_write8(owner + 80, 1);
    R(0) = low;
    call(char_block_holder_low_ctor);
    R(0) = high;
    call(char_block_holder_high_ctor);
    EXPECT_EQ(mem_read32(low), 0x02057FDCu);
    EXPECT_EQ(mem_read32(high), 0x02057FC4u);

    R(0) = low;
    call(char_block_address);
    EXPECT_EQ(R(0), 0u);

    R(0) = low; R(1) = owner; R(2) = 5;
    call(char_block_holder_low_acquire);
    EXPECT_EQ(R(0), 1u);
    const u32 entry = mem_read32(low + 4);
    EXPECT_EQ(mem_read32(entry + 0), 0u);
    EXPECT_EQ(mem_read32(entry + 4), 2u);  // 5 bytes take 2 words
    EXPECT_EQ(mem_read32(entry + 8), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read8(entry + 12), 1u);
    R(0) = low; R(1) = owner; R(2) = 64;
    call(char_block_holder_low_acquire);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(low + 4), entry);

    R(0) = high; R(1) = owner; R(2) = 64;
    call(char_block_holder_high_acquire);
    R(0) = high;
    call(char_block_address);
    EXPECT_EQ(R(0), 0x02200000u + 4 * (0x4700 / 4 - 16));

    R(0) = low;
    call(char_block_holder_release);
    EXPECT_EQ(mem_read32(low + 4), 0u);
    EXPECT_EQ(mem_read32(entry), 0xFFFFFFFFu);
    R(0) = low;
    call(char_block_holder_release);  // empty: nothing
    EXPECT_EQ(mem_read32(low + 4), 0u);
}

// The game checks neither the entry table nor the room between the areas; a
// refused request would leave the text drawn at guest address 0, so either
// limit stops the program with a message, and the last request within the
// limits still succeeds.
TEST_F(ObjChars, AllocationPastTheTableOrIntoTheOtherAreaIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto request = [&](u32 area, u32 bytes) {
        stack_args({0});
        R(0) = STAGING; R(1) = area; R(2) = bytes; R(3) = 0xFFFFFFFF;
        call(obj_char_staging_alloc);
        SP += 4;
        return R(0);
    };
    setup_staging(2);
    for (u32 i = 0; i < 20; i++) EXPECT_NE(request(0, 4), 0u);
    EXPECT_EQ(mem_read16(STAGING + 8 + 320), 20u);
    EXPECT_DEATH(request(0, 4), "area 0 has no free entry");

    // 20 words used below; the high area may come down to word 20, not past it.
    const u32 room = 4 * (0x4700 / 4 - 20);
    EXPECT_DEATH(request(1, room + 1), "would cross the other area");
    EXPECT_NE(request(1, room), 0u);
    EXPECT_EQ(mem_read32(STAGING + 348 + 332), 20u);
}

TEST_F(ObjChars, FlushUploadsBothAreasThenEmptiesTheHighOne) {
    setup_staging(2);
    stack_args({0});
    R(0) = STAGING; R(1) = 1; R(2) = 32; R(3) = 0xFFFFFFFF;
    call(obj_char_staging_alloc);
    SP += 4;
    dispatch_register_host(ADDR(widget_pool_get), 0, [](CpuContext *c) {
        log().push_back("pool");
        c->r[0] = 0x02170000;
    });
    dispatch_register_host(ADDR(widget_pool_display_update), 0, [](CpuContext *c) {
        log().push_back("display " + std::to_string(c->r[0] == 0x02170000));
    });
    call(display_phase_2d_step);
    EXPECT_EQ(log(), (std::vector<std::string>{"pool", "display 1"}));
    EXPECT_EQ(sprite2d::uploads(), (std::vector<u32>{STAGING + 8, STAGING + 348}));
    EXPECT_EQ(mem_read16(STAGING + 348 + 320), 0u);
    EXPECT_EQ(mem_read32(STAGING + 348 + 332), 0x4700u / 4);
}

TEST_F(ObjChars, CharacterNamesMoveByTheOffsetInUnits) {
    const struct { u32 mapping, offset, delta; } cases[] = {
        {0x200010, 0x1000, 32}, {0x10, 0x1000, 128}, {0x300010, 0x1000, 16}, {0x100010, 0x40, 1}};
    for (const auto &c : cases) {
        mem_write32(DISPCNT_B, c.mapping);
        const u32 list = 0x02150000;
        mem_write16(list + 4, 0xF405);
        mem_write16(list + 12, 0x0C10);
        R(0) = list; R(1) = 2; R(2) = 1; R(3) = c.offset;
        call(oam_list_add_char_offset);
        EXPECT_EQ(mem_read16(list + 4), (0xF400 | (5 + c.delta)));
        EXPECT_EQ(mem_read16(list + 12), (0x0C00 | (0x10 + c.delta)));
    }
    const u32 list = 0x02150000;
    mem_write16(list + 4, 7);
    R(0) = list; R(1) = 0; R(2) = 0; R(3) = 0x1000;
    call(oam_list_add_char_offset);
    EXPECT_EQ(mem_read16(list + 4), 7u);
}

TEST_F(ObjChars, StagedCharacterFileIsCopiedIntoTheFrameArea) {
    setup_staging(2);
    const u32 chars = 0x02160000, bytes = 0x02160100;
    mem_write32(chars + 16, 64);
    mem_write32(chars + 20, bytes);
    for (u32 i = 0; i < 64; i += 4) mem_write32(bytes + i, 0xA0000000 + i);
    dispatch_register_host(ADDR(g2d_load_char_file_std), 1, [](CpuContext *c) {
        log().push_back("load " + std::to_string(c->r[1]));
        c->r[0] = 0x02160000;
    });
    dispatch_register_host(ADDR(cpu_copy32), 0, [](CpuContext *c) {
        for (u32 i = 0; i < c->r[2]; i += 4) mem_write32(c->r[1] + i, mem_read32(c->r[0] + i));
    });
    R(0) = 0x02161000; R(1) = 0x800; R(2) = 1; R(3) = 1;
    call(obj_char_file_load);
    EXPECT_EQ(R(0), 64u);
    const u32 at = 0x02200000 + 0x4700 - 64;
    EXPECT_EQ(mem_read32(at), 0xA0000000u);
    EXPECT_EQ(mem_read32(at + 60), 0xA000003Cu);
    const u32 entry = STAGING + 348;
    EXPECT_EQ(mem_read8(entry + 12), 0u);
    EXPECT_EQ(mem_read32(entry + 8), 0xFFFFFFFFu);
}

TEST_F(ObjChars, DirectCharacterLoadPicksTheLoaderByMapping) {
    mem_write32(0x02160000 + 16, 96);
    dispatch_register_host(ADDR(g2d_load_char_file_std), 1, [](CpuContext *c) { c->r[0] = 0x02160000; });
    dispatch_register_host(ADDR(g2d_load_image), 0, [](CpuContext *c) {
        log().push_back("1d " + std::to_string(c->r[1]) + " " + std::to_string(c->r[2]));
    });
    dispatch_register_host(ADDR(g2d_load_image_alt), 0, [](CpuContext *c) {
        log().push_back("2d " + std::to_string(c->r[1]) + " " + std::to_string(c->r[2]));
    });
    mem_write32(DISPCNT_A, 0x10);
    mem_write32(DISPCNT_B, 0);
    R(0) = 0x02161000; R(1) = 0x40; R(2) = 0; R(3) = 0;
    call(obj_char_file_load);
    EXPECT_EQ(R(0), 96u);
    R(0) = 0x02161000; R(1) = 0x80; R(2) = 1; R(3) = 0;
    call(obj_char_file_load);
    EXPECT_EQ(log(), (std::vector<std::string>{"1d 64 1", "2d 128 2"}));
}

class PaletteStage : public ObjChars {
protected:
    static constexpr u32 STAGE = 0x02068834;
    static constexpr u32 PALETTE = 0x02160000;
    void SetUp() override {
        ObjChars::SetUp();
        dispatch_register_host(ADDR(cpu_fill16), 0, [](CpuContext *c) {
            for (u32 i = 0; i < c->r[2]; i += 2) mem_write16(c->r[1] + i, c->r[0]);
        });
        dispatch_register_host(ADDR(cpu_copy16), 0, [](CpuContext *c) {
            for (u32 i = 0; i < c->r[2]; i += 2) mem_write16(c->r[1] + i, mem_read16(c->r[0] + i));
        });
        dispatch_register_host(ADDR(g2d_load_palette_file), 1, [](CpuContext *c) { c->r[0] = PALETTE; });
        dispatch_register_host(ADDR(g2d_load_palette), 0, [](CpuContext *c) {
            log().push_back("load " + std::to_string(c->r[0] - STAGE) + " " + std::to_string(c->r[2]));
        });
        mem_write32(PALETTE + 0, 0);
        mem_write32(PALETTE + 4, 0);
        mem_write32(PALETTE + 8, 512);
        mem_write32(PALETTE + 12, PALETTE + 16);
        for (u32 i = 0; i < 256; i++) mem_write16(PALETTE + 16 + 2 * i, 0x1000 + i);
        for (u32 e = 0; e < 2; e++) {
            R(0) = STAGE + 528 * e;
            call(palette_stage_buffer_init);
        }
    }
};

TEST_F(PaletteStage, RangeCopiesWholeRowsAndTakesTheHeaderOnce) {
    stack_args({3, 15});
    R(0) = STAGE; R(1) = PALETTE; R(2) = 2; R(3) = 0;
    call(palette_stage_copy_range);
    SP += 8;
    EXPECT_EQ(mem_read16(STAGE + 16 + 62), 0u);
    EXPECT_EQ(mem_read16(STAGE + 16 + 64), 0x1020u);
    EXPECT_EQ(mem_read16(STAGE + 16 + 126), 0x103Fu);
    EXPECT_EQ(mem_read16(STAGE + 16 + 128), 0u);
    EXPECT_EQ(mem_read32(STAGE + 8), 512u);
    EXPECT_EQ(mem_read32(STAGE + 12), STAGE + 16);
    // A second copy keeps the header once the size word is set.
    mem_write32(PALETTE + 8, 32);
    stack_args({0, 1});
    R(0) = STAGE; R(1) = PALETTE; R(2) = 0; R(3) = 1;
    call(palette_stage_copy_range);
    SP += 8;
    EXPECT_EQ(mem_read32(STAGE + 8), 512u);
    EXPECT_EQ(mem_read16(STAGE + 16 + 0), 0u);
    EXPECT_EQ(mem_read16(STAGE + 16 + 2), 0x1001u);
}

TEST_F(PaletteStage, TwoLoadsInAFrameCommitOnceForTheirEngineOnly) {
    const u32 ranges = 0x02161000;
    mem_write32(ranges + 0, 0x00000000);  // row 0 colour 0 .. row 0 colour 0
    mem_write32(ranges + 4, 0x0F050005);  // row 5 colour 0 .. row 5 colour 15
    for (u32 k = 0; k < 2; k++) {
        stack_args({1});
        R(0) = STAGE; R(1) = 0x02162000; R(2) = ranges + 4 * k; R(3) = 1;
        call(palette_stage_load_file);
        SP += 4;
    }
    EXPECT_EQ(mem_read8(STAGE + 1057), 1u);
    EXPECT_EQ(mem_read8(STAGE + 1056), 0u);
    R(0) = STAGE;
    call(palette_stage_commit);
    EXPECT_EQ(log(), (std::vector<std::string>{"load 528 2"}));
    EXPECT_EQ(mem_read16(STAGE + 528 + 16), 0x1000u);
    EXPECT_EQ(mem_read16(STAGE + 528 + 16 + 5 * 32 + 30), 0x105Fu);
    EXPECT_EQ(mem_read8(STAGE + 1057), 0u);
    R(0) = STAGE;
    call(palette_stage_commit);
    EXPECT_EQ(log().size(), 1u);
}

class Areas : public ObjChars {
protected:
    u32 next_group = 0x02180000;
    u32 group(i32 order, u32 engine, u32 index, u32 size) {
        const u32 g = next_group;
        next_group += 32;
        mem_write32(g + 16, size);
        mem_write16(g + 20, index);
        mem_write8(g + 22, engine);
        mem_write8(g + 23, (u32)order);
        return g;
    }
    void init(u32 mapping) {
        mem_write32(DISPCNT_A, mapping);
        R(0) = AREAS;
        call(obj_char_areas_init);
    }
    u32 slot_group(u32 rec, u32 i) { return mem_read32(AREAS + rec + 12 + 8 * i + 4); }
    u32 slot_offset(u32 rec, u32 i) { return mem_read32(AREAS + rec + 12 + 8 * i); }
    void bind(u32 g, u32 index = 0xFFFFFFFF) {
        R(0) = AREAS; R(1) = g; R(2) = index;
        call(obj_char_bind);
    }
};

TEST_F(Areas, SizesFollowTheMainMappingAndTheSmallState) {
    struct Rec { u32 start, size; };
    const struct {
        u32 mapping;
        bool small;
        Rec main_lo, main_hi, sub_lo, sub_hi;
    } cases[] = {
        {0x200010, false, {0, 0x16800}, {0x16800, 0x4800}, {0, 0x16800}, {0x16800, 0x4800}},
        {0x10, false, {0, 0x4500}, {0x4500, 0x3B00}, {0, 0x16800}, {0x16800, 0x4800}},
        {0x200010, true, {0, 0}, {0, 0x2C00}, {0, 0}, {0, 0x2C00}},
    };
    dispatch_register_host(ADDR(flow_event_first_byte), 0, [](CpuContext *c) { c->r[0] = 1; });
    for (const auto &c : cases) {
        mem_write32(0x027E0618, c.small ? 2 : 0);
        mem_write32(0x027E0D38, 0x02170000);
        init(c.mapping);
        const Rec got[4] = {{mem_read32(AREAS + 4), mem_read32(AREAS + 8)},
                            {mem_read32(AREAS + 136 + 4), mem_read32(AREAS + 136 + 8)},
                            {mem_read32(AREAS + 68 + 4), mem_read32(AREAS + 68 + 8)},
                            {mem_read32(AREAS + 204 + 4), mem_read32(AREAS + 204 + 8)}};
        const Rec want[4] = {c.main_lo, c.main_hi, c.sub_lo, c.sub_hi};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(got[i].start, want[i].start) << c.mapping << " record " << i;
            EXPECT_EQ(got[i].size, want[i].size) << c.mapping << " record " << i;
        }
        EXPECT_EQ(mem_read8(AREAS + 68 + 2), 1u);
        EXPECT_EQ(mem_read8(AREAS + 136 + 2), 0u);
        EXPECT_EQ(slot_offset(136, 6), want[1].start);
    }
    // The top of the main lower area, in 128-byte names.
    init(0x200010);
    mem_write32(0x027E0618, 0);
    init(0x200010);
    EXPECT_EQ(mem_read16(AREAS), 0x16800u / 128);
}

TEST_F(Areas, GroupsStayPackedInOrderAndDisplacedOnesLoseTheirBit) {
    init(0x200010);
    const u32 g0 = group(0, 0, 3, 0x1000), g2 = group(2, 0, 4, 0x800), g1 = group(1, 0, 5, 0x400);
    bind(g0);
    bind(g2);
    EXPECT_EQ(slot_group(0, 0), g0);
    EXPECT_EQ(slot_group(0, 1), g2);
    EXPECT_EQ(slot_offset(0, 1), 0x1000u);
    EXPECT_EQ(slot_offset(0, 2), 0x1800u);
    EXPECT_TRUE(bit(3) && bit(4));
    bind(g1);
    EXPECT_EQ(slot_group(0, 1), g1);
    EXPECT_EQ(slot_group(0, 2), 0u);
    EXPECT_FALSE(bit(4));
    EXPECT_TRUE(bit(5));
    EXPECT_EQ(slot_offset(0, 2), 0x1400u);
    bind(g2);
    EXPECT_EQ(slot_group(0, 2), g2);
    R(0) = AREAS; R(1) = g2;
    call(obj_char_base);
    EXPECT_EQ(R(0), 0x1400u);

    // Releasing the first group frees every slot from it on.
    R(0) = AREAS; R(1) = g0;
    call(obj_char_release);
    EXPECT_FALSE(bit(3) || bit(5) || bit(4));
    EXPECT_EQ(slot_group(0, 0), 0u);
    EXPECT_EQ(slot_offset(0, 0), 0u);
    EXPECT_EQ(slot_offset(0, 2), 0u);
}

TEST_F(Areas, SlotSearchPassesOverOtherOrderOneGroups) {
    init(0x200010);
    const u32 g1 = group(1, 0, 1, 0x100), g2 = group(2, 0, 2, 0x100), g0 = group(0, 0, 3, 0x100);
    bind(g1);
    R(0) = AREAS; R(1) = g2;
    call(obj_char_slot_of);
    EXPECT_EQ(R(0), 1u);
    R(0) = AREAS; R(1) = g0;
    call(obj_char_slot_of);
    EXPECT_EQ(R(0), 1u);
    R(0) = AREAS; R(1) = g1;
    call(obj_char_slot_of);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(Areas, ReserveClearsTheBitsFromTheGroupsSlotOn) {
    init(0x200010);
    const u32 a = group(0, 0, 1, 0x100), b = group(2, 0, 2, 0x100), c = group(3, 0, 3, 0x100);
    bind(a);
    bind(b);
    bind(c);
    const u32 n = group(1, 0, 4, 0x100);
    R(0) = AREAS; R(1) = n;
    call(obj_char_area_reserve);
    EXPECT_TRUE(bit(1));
    EXPECT_FALSE(bit(2) || bit(3));
    EXPECT_EQ(slot_group(0, 1), b);  // the slots themselves stay
    // Reserving a group in its own slot changes nothing.
    mem_write32(BITSET, 0xFF);
    R(0) = AREAS; R(1) = a;
    call(obj_char_area_reserve);
    EXPECT_EQ(mem_read32(BITSET), 0xFFu);
}

// Seven groups that sort before an eighth leave it no slot (-1); the game
// binds it anyway at slot -1, whose group word is the area's size word.
TEST_F(Areas, AGroupWithNoSlotLeftIsBoundAtSlotMinusOneAsTheGameDoes) {
    init(0x200010);
    for (u32 i = 0; i < 7; i++) bind(group(0, 0, i, 0x10), i);
    const u32 last = group(3, 0, 20, 0x10);
    R(0) = AREAS; R(1) = last;
    call(obj_char_slot_of);
    EXPECT_EQ((i32)R(0), -1);
    R(0) = AREAS; R(1) = last;
    call(obj_char_base);
    EXPECT_EQ(R(0), 0u);  // the area's start
    mem_write32(AREAS + 8, 0);  // an empty size word reads as a free slot
    bind(last);
    EXPECT_EQ(mem_read32(AREAS + 8), last);
    EXPECT_TRUE(bit(20));
    EXPECT_EQ(slot_group(0, 0), 0u);  // the slots after it are emptied
    EXPECT_EQ(slot_offset(0, 0), 0x10u);
}

TEST_F(Areas, SurfacesTakeNamesFromTheTop) {
    init(0x200010);
    dispatch_register_host(ADDR(sprite_text_block_bytes), 0, [](CpuContext *c) { c->r[0] = 32; });
    dispatch_register_host(ADDR(gx_get_bank_for_obj), 0, [](CpuContext *c) { c->r[0] = 1; });
    dispatch_register_host(ADDR(gx_get_bank_for_sub_obj), 0, [](CpuContext *c) { c->r[0] = 0; });
    const u32 s = 0x02150000;
    mem_write8(s + 288, 1);
    mem_write32(s + 16, 0x02200000);
    const u32 top = mem_read16(AREAS + 136);
    for (u32 k = 1; k <= 2; k++) {
        R(0) = AREAS; R(1) = s;
        call(obj_char_area_name);
        EXPECT_EQ(R(0), top - k);
    }
    mem_write32(s + 16, 0);
    R(0) = AREAS; R(1) = s;
    call(obj_char_area_name);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read16(AREAS + 136), top - 2);
    mem_write32(s + 16, 0x02200000);
    mem_write8(s + 80, 1);  // sub engine without OBJ bank
    R(0) = AREAS; R(1) = s;
    call(obj_char_area_name);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
    R(0) = AREAS;
    call(obj_char_areas_reset_tops);
    EXPECT_EQ(mem_read16(AREAS + 136), top);
    // One byte takes one whole step.
    R(0) = AREAS + 136; R(1) = 1;
    call(obj_char_area_take_top);
    EXPECT_EQ(R(0), top - 1);
}

TEST_F(Areas, CellSizeRoundingFollowsTheSubEngineMapping) {
    static std::vector<std::pair<u32, u32>> asked;
    asked.clear();
    dispatch_register_host(ADDR(g2d_canvas_obj_count_1d), 0, [](CpuContext *c) {
        asked.push_back({c->r[0], c->r[1]});
        c->r[0] = c->r[0] == 4 ? 2 : 3;  // 4x1 takes fewer cells than 3x2
    });
    const u32 w = 0x02150000, h = 0x02150004;
    const struct { u32 mapping, w, h, w2, h2; } cases[] = {
        {0x200010, 24, 8, 32, 8}, {0x300010, 24, 8, 32, 16}, {0x300010, 16, 16, 16, 16},
        {0x100010, 24, 8, 24, 8}, {0, 24, 8, 24, 8}, {0x200010, 16, 8, 16, 8}};
    for (const auto &c : cases) {
        mem_write32(DISPCNT_B, c.mapping);
        mem_write32(w, c.w);
        mem_write32(h, c.h);
        R(0) = 1; R(1) = w; R(2) = h;
        call(obj_cell_size_round);
        EXPECT_EQ(mem_read32(w), c.w2) << c.mapping;
        EXPECT_EQ(mem_read32(h), c.h2) << c.mapping;
    }
    EXPECT_EQ(asked, (std::vector<std::pair<u32, u32>>{{4, 1}, {3, 2}}));
}

}  // namespace
