// The texture and palette frame managers: keys, search order, the compressed
// pairs, failures and saving and restoring the marks.
#include "guest_fixture.h"
#include "program_data.h"

namespace {

constexpr u32 STATE = 0x02100000;

class VramFrm : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::vram_texture_regions();
    }
    u32 tex(u32 size, u32 compressed) {
        R(0) = size; R(1) = compressed;
        call(vram_tex_frm_alloc);
        return R(0);
    }
    u32 pltt(u32 size, u32 four, u32 low) {
        R(0) = size; R(1) = four; R(2) = low;
        call(vram_pltt_frm_alloc);
        return R(0);
    }
    void tex_init(u32 slots) {
        R(0) = slots; R(1) = 1;
        call(vram_tex_frm_init);
    }
};

u32 tkey(u32 size, u32 address, bool compressed = false) {
    return (size / 16) << 16 | (address / 8 & 0xFFFF) | (compressed ? 0x80000000u : 0);
}

TEST_F(VramFrm, OneSlotTakesPlainTexturesFromItsTop) {
    tex_init(1);
    EXPECT_EQ(mem_read32(0x020574B4), FN_PTR(vram_tex_frm_alloc));
    EXPECT_EQ(mem_read32(0x020574B8), FN_PTR(vram_tex_frm_free));
    EXPECT_EQ(tex(0x100, 1), 0u);                      // index region not in use
    EXPECT_EQ(tex(0x100, 0), tkey(0x100, 0x1FF00));
    EXPECT_EQ(tex(0, 0), tkey(16, 0x1FEF0));          // 0 bytes take 16
    EXPECT_EQ(tex(0x20000, 0), 0u);                    // no room left for a slot
    EXPECT_EQ(tex(0x7FFF0, 0), 0u);
}

TEST_F(VramFrm, TwoSlotsFillRegionTwoFirstAndPairCompressedData) {
    tex_init(2);                                       // order 4, 3, 2, 0, 1; regions 0-2 in use
    EXPECT_EQ(tex(0x8000, 0), tkey(0x8000, 0x30000 + 0x8000));
    EXPECT_EQ(tex(0x8000, 0), tkey(0x8000, 0x30000));
    EXPECT_EQ(tex(0x8000, 0), tkey(0x8000, 0x20000 - 0x8000));  // region 2 full: region 0
    // Compressed: bottom of region 0, index data in region 1.
    EXPECT_EQ(tex(0x1000, 1), tkey(0x1000, 0, true));
    EXPECT_EQ(mem_read32(program_data::VRAM_TEX_REGIONS + 24 + 0), 0x800u);
    // get, allocate, set: the next allocation repeats the first key.
    R(0) = STATE;
    call(vram_tex_frm_get_state);
    const u32 first = tex(0x40, 0);
    tex(0x40, 0);
    R(0) = STATE;
    call(vram_tex_frm_set_state);
    EXPECT_EQ(tex(0x40, 0), first);
}

TEST_F(VramFrm, PaletteKeysAlignmentAndTheFourColourLimit) {
    R(0) = 0x18000; R(1) = 1;
    call(vram_pltt_frm_init);
    EXPECT_EQ(mem_read32(0x020574AC), FN_PTR(vram_pltt_frm_alloc));
    EXPECT_EQ(pltt(0, 0, 1), (1u << 16) | 0);          // 0 bytes take 8
    EXPECT_EQ(pltt(0x20, 0, 1), (4u << 16) | (16 / 8)); // aligned to 16 after 8
    EXPECT_EQ(pltt(8, 1, 1), (1u << 16) | (0x30 / 8));  // 4-colour: aligned to 8
    // High end: a 4-colour palette fails while the high mark is above 64 KiB.
    EXPECT_EQ(pltt(8, 1, 0), 0u);
    // 0x7FF8 from 0x18000 pads by 8 to keep 16-byte alignment: high mark 0x10000.
    EXPECT_EQ(pltt(0x8000 - 8, 0, 0), ((0x8000u - 8) / 8) << 16 | (0x10000 / 8 & 0xFFFF));
    R(0) = STATE;
    call(vram_pltt_frm_get_state);
    EXPECT_EQ(mem_read32(STATE + 4), 0x10000u);
    EXPECT_EQ(pltt(8, 1, 0), (1u << 16) | (0xFFF8 / 8));   // at 64 KiB it fits
    EXPECT_EQ(pltt(8, 0, 0), (1u << 16) | (0xFFF0 / 8));
    R(0) = STATE;
    call(vram_pltt_frm_set_state);
    EXPECT_EQ(pltt(0x7FFF8, 0, 1), 0u);
    R(0) = 5;
    call(vram_pltt_frm_free);
    EXPECT_EQ(R(0), 0u);
    call(vram_stub_fail_b);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
}

}  // namespace
