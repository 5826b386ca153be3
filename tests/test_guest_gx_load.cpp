// Graphics data loaders and texture uploads: where each copy lands, the
// rule between DMA on the graphics channel and the CPU copy, the split of a
// texture block at the gap between non-adjacent banks, and the begin and end
// routines' records. Every check reads the data back from palette, OAM or
// VRAM: those drop 8-bit stores, so a byte store anywhere on the way would
// leave a hole.
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_irq_stand_in.h"
#include "io_recorder.h"
#include "program_data.h"

namespace {

enum : u32 {
    SRC = 0x02100000,
    GX_CHANNEL = 0x027E0000,
    NO_DMA = 0xFFFFFFFF,
    CH = 1,
    CH_CONTROL = 0x040000C4,  // channel 1's control register
    VRAMCNT_A = 0x04000240,
    VRAMCNT_E = 0x04000244,
    VRAMCNT_H = 0x04000248,
};

std::vector<std::string> trail;
u32 lcdc_mask;  // what the stood-in bank routines hand over

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// Only routines still without a body are stood in; a check on what a stand-in
// saw is made only while it is the one called.
bool stood_in(const GuestSym &s) { return s.fn == nullptr; }

// The CPU copies as their callers rely on them: 16- or 32-bit accesses only.
void fake_copy16(CpuContext *c) {
    trail.push_back("cpu16 " + hex(c->r[1]) + " " + hex(c->r[2]));
    for (u32 o = 0; o < c->r[2]; o += 2) mem_write16(c->r[1] + o, mem_read16(c->r[0] + o));
}
void fake_copy32(CpuContext *c) {
    trail.push_back("cpu32 " + hex(c->r[1]) + " " + hex(c->r[2]));
    for (u32 o = 0; o < c->r[2]; o += 4) mem_write32(c->r[1] + o, mem_read32(c->r[0] + o));
}

// Controls written to channel 1, in order.
std::vector<u32> dma_controls(const std::vector<std::string> &io) {
    std::vector<u32> out;
    for (const std::string &s : io) {
        unsigned v;
        if (sscanf(s.c_str(), "w32 040000c4=%x", &v) == 1) out.push_back(v);
    }
    return out;
}

class GuestGxLoad : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
        function_table_use(&guest_function_table);
        timers_reset();
        dma_reset();
        os_irq_stand_in::install(ctx);
        program_data::gx_texture_tables();
        dispatch_register_host(ADDR(cpu_copy16), 0, fake_copy16);
        dispatch_register_host(ADDR(cpu_copy32), 0, fake_copy32);
        for (u32 i = 0; i < 0x8000; i++) mem_write32(SRC + 4 * i, 0xC0000000 + i);
        // Bank routines: hand over `lcdc_mask`, record what comes back.
        for (const GuestSym *s : {&gx_bg_ext_pltt_bank_to_lcdc__sym, &gx_obj_ext_pltt_bank_to_lcdc__sym,
                                  &gx_sub_bg_ext_pltt_bank_to_lcdc__sym, &gx_sub_obj_ext_pltt_bank_to_lcdc__sym,
                                  &gx_tex_bank_to_lcdc__sym, &gx_tex_pltt_bank_to_lcdc__sym,
                                  &gx_clear_image_bank_to_lcdc__sym})
            dispatch_register_host(s->address, 0, [](CpuContext *c) { c->r[0] = lcdc_mask; });
        for (const GuestSym *s : {&gx_set_bank_for_bg_ext_pltt__sym, &gx_set_bank_for_obj_ext_pltt__sym,
                                  &gx_set_bank_for_sub_bg_ext_pltt__sym, &gx_set_bank_for_sub_obj_ext_pltt__sym,
                                  &gx_set_bank_for_tex__sym, &gx_set_bank_for_tex_pltt__sym,
                                  &gx_set_bank_for_clear_image__sym})
            dispatch_register_host(s->address, 0, [](CpuContext *c) {
                trail.push_back("give back " + hex(c->r[0]) + " busy " +
                                hex(mem_read32(CH_CONTROL) >> 31));
            });
    }
    void banks(u32 a, u32 b, u32 c, u32 d, u32 e = 0, u32 f = 0, u32 g = 0, u32 h = 0, u32 i = 0) {
        mem_write32(VRAMCNT_A, a | b << 8 | c << 16 | d << 24);
        mem_write8(VRAMCNT_E, (u8)e);
        mem_write8(VRAMCNT_E + 1, (u8)f);
        mem_write8(VRAMCNT_E + 2, (u8)g);
        mem_write16(VRAMCNT_H, (u16)(h | i << 8));
    }
    std::vector<std::string> load(GuestFn fn, u32 a0, u32 a1, u32 a2 = 0) {
        R(0) = a0;
        R(1) = a1;
        R(2) = a2;
        IoRecorder rec;
        rec.start();
        call(fn);
        return rec.stop();
    }
    // The words at `target` are those of SRC from word 0 on, for `size`
    // bytes, and the word after is untouched.
    void expect_landed(u32 target, u32 size, const std::string &what) {
        for (u32 o = 0; o < size; o += 4) {
            ASSERT_EQ(mem_read32(target + o), 0xC0000000 + o / 4) << what << " +" << std::hex << o;
        }
        EXPECT_EQ(mem_read32(target + size), 0u) << what;
    }
};

TEST_F(GuestGxLoad, DirectLoadersPickDmaOrCpuByChannelAndSize) {
    // Engine A's BG VRAM from bank A, engine A's sprite VRAM from B, engine
    // B's BG from C and sprites from D.
    banks(0x81, 0x82, 0x84, 0x84);
    // The register getters: one address per background.
    dispatch_register_host(ADDR(g2_get_bg0_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06000000; });
    dispatch_register_host(ADDR(g2_get_bg1_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06001000; });
    dispatch_register_host(ADDR(g2_get_bg2_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06002000; });
    dispatch_register_host(ADDR(g2_get_bg3_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06003000; });
    dispatch_register_host(ADDR(g2_get_bg0_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06004000; });
    dispatch_register_host(ADDR(g2_get_bg1_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06008000; });
    dispatch_register_host(ADDR(g2_get_bg2_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x0600C000; });
    dispatch_register_host(ADDR(g2_get_bg3_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06010000; });
    dispatch_register_host(ADDR(g2_sub_get_bg0_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06200000; });
    dispatch_register_host(ADDR(g2_sub_get_bg1_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06201000; });
    dispatch_register_host(ADDR(g2_sub_get_bg2_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06202000; });
    dispatch_register_host(ADDR(g2_sub_get_bg3_scr_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06203000; });
    dispatch_register_host(ADDR(g2_sub_get_bg0_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06204000; });
    dispatch_register_host(ADDR(g2_sub_get_bg1_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06208000; });
    dispatch_register_host(ADDR(g2_sub_get_bg2_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x0620C000; });
    dispatch_register_host(ADDR(g2_sub_get_bg3_char_ptr), 0, [](CpuContext *c) { c->r[0] = 0x06210000; });
    struct Loader {
        const char *name;
        GuestFn fn;
        const GuestSym *getter;
        u32 base;
        bool wide;
    };
    const std::vector<Loader> loaders = {
        {"bg_pltt", gx_load_bg_pltt, nullptr, 0x05000000, false},
        {"sub_bg_pltt", gx_load_sub_bg_pltt, nullptr, 0x05000400, false},
        {"obj_pltt", gx_load_obj_pltt, nullptr, 0x05000200, false},
        {"sub_obj_pltt", gx_load_sub_obj_pltt, nullptr, 0x05000600, false},
        {"oam", gx_load_oam, nullptr, 0x07000000, true},
        {"sub_oam", gx_load_sub_oam, nullptr, 0x07000400, true},
        {"obj_char", gx_load_obj_char, nullptr, 0x06400000, true},
        {"sub_obj_char", gx_load_sub_obj_char, nullptr, 0x06600000, true},
        {"bg0_scr", gx_load_bg0_scr, &g2_get_bg0_scr_ptr__sym, 0x06000000, false},
        {"sub_bg0_scr", gx_load_sub_bg0_scr, &g2_sub_get_bg0_scr_ptr__sym, 0x06200000, false},
        {"bg1_scr", gx_load_bg1_scr, &g2_get_bg1_scr_ptr__sym, 0x06001000, false},
        {"sub_bg1_scr", gx_load_sub_bg1_scr, &g2_sub_get_bg1_scr_ptr__sym, 0x06201000, false},
        {"bg2_scr", gx_load_bg2_scr, &g2_get_bg2_scr_ptr__sym, 0x06002000, false},
        {"sub_bg2_scr", gx_load_sub_bg2_scr, &g2_sub_get_bg2_scr_ptr__sym, 0x06202000, false},
        {"bg3_scr", gx_load_bg3_scr, &g2_get_bg3_scr_ptr__sym, 0x06003000, false},
        {"sub_bg3_scr", gx_load_sub_bg3_scr, &g2_sub_get_bg3_scr_ptr__sym, 0x06203000, false},
        {"bg0_char", gx_load_bg0_char, &g2_get_bg0_char_ptr__sym, 0x06004000, true},
        {"sub_bg0_char", gx_load_sub_bg0_char, &g2_sub_get_bg0_char_ptr__sym, 0x06204000, true},
        {"bg1_char", gx_load_bg1_char, &g2_get_bg1_char_ptr__sym, 0x06008000, true},
        {"sub_bg1_char", gx_load_sub_bg1_char, &g2_sub_get_bg1_char_ptr__sym, 0x06208000, true},
        {"bg2_char", gx_load_bg2_char, &g2_get_bg2_char_ptr__sym, 0x0600C000, true},
        {"sub_bg2_char", gx_load_sub_bg2_char, &g2_sub_get_bg2_char_ptr__sym, 0x0620C000, true},
        {"bg3_char", gx_load_bg3_char, &g2_get_bg3_char_ptr__sym, 0x06010000, true},
        {"sub_bg3_char", gx_load_sub_bg3_char, &g2_sub_get_bg3_char_ptr__sym, 0x06210000, true},
    };
    for (const Loader &l : loaders) {
        const u32 threshold = l.wide ? 48 : 28, unit = l.wide ? 4 : 2;
        struct Case {
            u32 channel, size;
            bool dma;
        };
        for (Case c : {Case{NO_DMA, 0x100, false}, Case{CH, threshold, false}, Case{CH, threshold + unit, true}}) {
            if (l.getter && !stood_in(*l.getter)) continue;  // the real getter reads registers this test leaves alone
            trail.clear();
            for (u32 o = 0; o < 0x140; o += 4) mem_write32(l.base + 0x20 + o, 0);
            mem_write32(GX_CHANNEL, c.channel);
            const std::vector<std::string> io = load(l.fn, SRC, 0x20, c.size);
            const std::string what = std::string(l.name) + " " + hex(c.size);
            if (c.size % 4 == 0) {
                expect_landed(l.base + 0x20, c.size, what);
            } else {
                // A last halfword: the low half of the next source word.
                const u32 words = c.size / 4 * 4;
                for (u32 o = 0; o < words; o += 4) EXPECT_EQ(mem_read32(l.base + 0x20 + o), 0xC0000000 + o / 4) << what;
                EXPECT_EQ(mem_read16(l.base + 0x20 + words), (0xC0000000 + words / 4) & 0xFFFF) << what;
                EXPECT_EQ(mem_read16(l.base + 0x20 + words + 2), 0u) << what;
            }
            const u32 control = (l.wide ? 0x84000000 : 0x80000000) | c.size / unit;
            EXPECT_EQ(dma_controls(io), c.dma ? std::vector<u32>{control} : std::vector<u32>{}) << what;
            if (stood_in(cpu_copy16__sym) && !c.dma) {
                EXPECT_EQ(trail, (std::vector<std::string>{std::string(l.wide ? "cpu32 " : "cpu16 ") +
                                                           hex(l.base + 0x20) + " " + hex(c.size)}))
                    << what;
            }
        }
    }
}

TEST_F(GuestGxLoad, ExtendedPalettesLoadIntoTheirBanksInLcdcMode) {
    banks(0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80);  // E-I in LCDC mode
    struct Case {
        const char *name;
        GuestFn begin, fn, end;
        u32 mask;
        u32 offset, target;
        std::vector<u32> state_words;  // all cleared by the end
    };
    const std::vector<Case> cases = {
        {"bg E", gx_begin_load_bg_ext_pltt, gx_load_bg_ext_pltt, gx_end_load_bg_ext_pltt, 0x10, 0x100, 0x06880100,
         {0x02058DEC, 0x02058DF0, 0x02058DF4}},
        {"bg F", gx_begin_load_bg_ext_pltt, gx_load_bg_ext_pltt, gx_end_load_bg_ext_pltt, 0x20, 0x100, 0x06890100,
         {0x02058DEC, 0x02058DF0, 0x02058DF4}},
        {"bg G holds slots 2 and 3", gx_begin_load_bg_ext_pltt, gx_load_bg_ext_pltt, gx_end_load_bg_ext_pltt, 0x40,
         0x4000, 0x06894000, {0x02058DEC, 0x02058DF0, 0x02058DF4}},
        {"bg G at 0x5000", gx_begin_load_bg_ext_pltt, gx_load_bg_ext_pltt, gx_end_load_bg_ext_pltt, 0x40, 0x5000,
         0x06895000, {0x02058DEC, 0x02058DF0, 0x02058DF4}},
        {"bg F and G", gx_begin_load_bg_ext_pltt, gx_load_bg_ext_pltt, gx_end_load_bg_ext_pltt, 0x60, 0x4100,
         0x06894100, {0x02058DEC, 0x02058DF0, 0x02058DF4}},
        {"obj F", gx_begin_load_obj_ext_pltt, gx_load_obj_ext_pltt, gx_end_load_obj_ext_pltt, 0x20, 0x200,
         0x06890200, {0x02058DE4, 0x02058DE8}},
        {"obj G", gx_begin_load_obj_ext_pltt, gx_load_obj_ext_pltt, gx_end_load_obj_ext_pltt, 0x40, 0x200,
         0x06894200, {0x02058DE4, 0x02058DE8}},
        {"sub bg H", gx_begin_load_sub_bg_ext_pltt, gx_load_sub_bg_ext_pltt, gx_end_load_sub_bg_ext_pltt, 0x80, 0x300,
         0x06898300, {0x02058DE0}},
        {"sub obj I", gx_begin_load_sub_obj_ext_pltt, gx_load_sub_obj_ext_pltt, gx_end_load_sub_obj_ext_pltt, 0x100,
         0x300, 0x068A0300, {0x02058DF8}},
    };
    for (const Case &c : cases) {
        for (u32 channel : {CH, NO_DMA}) {
            for (u32 size : {4u, 0x40u}) {
                trail.clear();
                lcdc_mask = c.mask;
                mem_write32(GX_CHANNEL, channel);
                for (u32 o = 0; o < 0x48; o += 4) mem_write32(c.target + o, 0);
                load(c.begin, 0, 0);
                const std::vector<std::string> io = load(c.fn, SRC, c.offset, size);
                const std::string what = std::string(c.name) + " " + hex(channel) + " " + hex(size);
                expect_landed(c.target, size, what);
                // Any size goes by DMA when there is a channel.
                EXPECT_EQ(dma_controls(io),
                          channel == CH ? std::vector<u32>{0x84000000 | size / 4} : std::vector<u32>{})
                    << what;
                trail.clear();
                load(c.end, 0, 0);
                if (stood_in(gx_set_bank_for_tex__sym)) {
                    EXPECT_EQ(trail, (std::vector<std::string>{"give back " + hex(c.mask) + " busy 0"})) << what;
                }
                for (u32 w : c.state_words) EXPECT_EQ(mem_read32(w), 0u) << what << " " << std::hex << w;
            }
        }
    }
}

TEST_F(GuestGxLoad, BeginsRecordNoBaseForMasksTheyDoNotKnow) {
    for (u32 w = 0x02058DE0; w < 0x02058E1C; w += 4) mem_write32(w, 0xEEEEEEEE);
    lcdc_mask = 0x30;  // E and F: not a BG extended-palette set
    load(gx_begin_load_bg_ext_pltt, 0, 0);
    EXPECT_EQ(mem_read32(0x02058DF4), 0x30u);
    EXPECT_EQ(mem_read32(0x02058DF0), 0xEEEEEEEEu);
    EXPECT_EQ(mem_read32(0x02058DEC), 0xEEEEEEEEu);
    lcdc_mask = 0;
    load(gx_begin_load_obj_ext_pltt, 0, 0);
    EXPECT_EQ(mem_read32(0x02058DE8), 0u);
    EXPECT_EQ(mem_read32(0x02058DE4), 0xEEEEEEEEu);
    // The end clears both words all the same.
    mem_write32(GX_CHANNEL, NO_DMA);
    load(gx_end_load_obj_ext_pltt, 0, 0);
    EXPECT_EQ(mem_read32(0x02058DE8), 0u);
    EXPECT_EQ(mem_read32(0x02058DE4), 0u);
    lcdc_mask = 0x10;  // E alone: not a clear-image bank
    load(gx_begin_load_clear_image, 0, 0);
    EXPECT_EQ(mem_read32(0x02058DFC), 0x10u);
    EXPECT_EQ(mem_read32(0x02058E0C), 0xEEEEEEEEu);
}

TEST_F(GuestGxLoad, TexturesSplitAtTheGapBetweenTheirBanks) {
    banks(0x80, 0x80, 0x80, 0x80);
    struct Case {
        const char *name;
        u32 mask, offset, size;
        std::vector<std::pair<u32, u32>> parts;  // target, bytes
        u32 channel;
        std::vector<u32> controls;
    };
    const std::vector<Case> cases = {
        {"A+C straddling, DMA", 0x5, 0x1FF80, 0x100, {{0x0681FF80, 0x80}, {0x06840000, 0x80}}, CH,
         {0x84000020, 0x84000020}},
        {"A+C straddling, CPU", 0x5, 0x1FF80, 0x100, {{0x0681FF80, 0x80}, {0x06840000, 0x80}}, NO_DMA, {}},
        {"A+C small first part by CPU", 0x5, 0x1FFD0, 0x100, {{0x0681FFD0, 0x30}, {0x06840000, 0xD0}}, CH,
         {0x84000034}},
        {"A+C ending at the gap", 0x5, 0x1FF00, 0x100, {{0x0681FF00, 0x100}}, CH, {0x84000040}},
        {"A+C after the gap", 0x5, 0x20100, 0x40, {{0x06840100, 0x40}}, CH, {0x84000010}},
        {"A+C before the gap", 0x5, 0x100, 0x40, {{0x06800100, 0x40}}, CH, {0x84000010}},
        {"B+C contiguous", 0x6, 0x1FF80, 0x100, {{0x0683FF80, 0x100}}, CH, {0x84000040}},
        {"A+B+D", 0xB, 0x3FFC0, 0x80, {{0x0683FFC0, 0x40}, {0x06860000, 0x40}}, NO_DMA, {}},
    };
    for (const Case &c : cases) {
        trail.clear();
        for (const auto &p : c.parts)
            for (u32 o = 0; o < p.second + 4; o += 4) mem_write32(p.first + o, 0);
        lcdc_mask = c.mask;
        mem_write32(GX_CHANNEL, c.channel);
        load(gx_begin_load_tex, 0, 0);
        EXPECT_EQ(mem_read32(0x02058E10), c.mask) << c.name;
        const std::vector<std::string> io = load(gx_load_tex, SRC, c.offset, c.size);
        u32 done = 0;
        for (const auto &p : c.parts) {
            for (u32 o = 0; o < p.second; o += 4)
                ASSERT_EQ(mem_read32(p.first + o), 0xC0000000 + (done + o) / 4) << c.name << " " << std::hex << p.first;
            EXPECT_EQ(mem_read32(p.first + p.second), 0u) << c.name;
            done += p.second;
        }
        EXPECT_EQ(dma_controls(io), c.controls) << c.name;
        trail.clear();
        load(gx_end_load_tex, 0, 0);
        if (stood_in(gx_set_bank_for_tex__sym)) {
            EXPECT_EQ(trail, (std::vector<std::string>{"give back " + hex(c.mask) + " busy 0"})) << c.name;
        }
        for (u32 w : {0x02058E00u, 0x02058E10u, 0x02058E14u, 0x02058E18u}) EXPECT_EQ(mem_read32(w), 0u) << c.name;
    }
}

TEST_F(GuestGxLoad, TexturePalettesAndTheClearImageLoadByDmaAtAnySize) {
    banks(0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80);
    mem_write32(GX_CHANNEL, CH);
    struct Pltt {
        u32 mask, offset, target;
    };
    for (Pltt p : {Pltt{0x10, 0x20, 0x06880020}, Pltt{0x60, 0x4000, 0x06894000}, Pltt{0x40, 0x10, 0x06894010}}) {
        lcdc_mask = p.mask;
        load(gx_begin_load_tex_pltt, 0, 0);
        const std::vector<std::string> io = load(gx_load_tex_pltt, SRC, p.offset, 4);
        expect_landed(p.target, 4, "palette " + hex(p.mask));
        EXPECT_EQ(dma_controls(io), (std::vector<u32>{0x84000001}));
        load(gx_end_load_tex_pltt, 0, 0);
        EXPECT_EQ(mem_read32(0x02058E04), 0u);
        EXPECT_EQ(mem_read32(0x02058E08), 0u);
    }
    struct Clear {
        u32 mask, color, depth;
    };
    for (Clear c : {Clear{0x04, 0x06820000, 0x06840000}, Clear{0x03, 0x06800000, 0x06820000},
                    Clear{0x0C, 0x06840000, 0x06860000}, Clear{0x02, 0x06800000, 0x06820000}}) {
        lcdc_mask = c.mask;
        for (u32 o = 0; o < 16; o += 4) {
            mem_write32(c.color + o, 0);
            mem_write32(c.depth + o, 0);
        }
        load(gx_begin_load_clear_image, 0, 0);
        EXPECT_EQ(mem_read32(0x02058E0C), c.color);
        std::vector<std::string> io = load(gx_load_clear_depth, SRC, 8);
        expect_landed(c.depth, 8, "depth " + hex(c.mask));
        EXPECT_EQ(dma_controls(io), (std::vector<u32>{0x84000002}));
        io = load(gx_load_clear_color, SRC, 8);
        expect_landed(c.color, 8, "colour " + hex(c.mask));
        load(gx_end_load_clear_image, 0, 0);
        EXPECT_EQ(mem_read32(0x02058DFC), 0u);
        EXPECT_EQ(mem_read32(0x02058E0C), 0u);
    }
}

}  // namespace
