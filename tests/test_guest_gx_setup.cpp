// Graphics start-up, display control and the VRAM bank manager: the order
// and width of register writes, the remembered display mode, and after
// every bank call the VRAMCNT values and where the machine core's bank map
// shows each bank.
#include <map>
#include <string>
#include <vector>
#include "guest_math_fixture.h"
#include "io_recorder.h"
#include "vram.h"

namespace {

using namespace guest_math;

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISPSTAT = 0x04000004,
    DISP3DCNT = 0x04000060,
    POWCNT1 = 0x04000304,
    DISPCNT_B = 0x04001000,
    DISPLAY_ON = 0x02057280,
    REMEMBERED_MODE = 0x02058DC0,
    LOCK_ID = 0x02058DC2,
    REC_LCDC = 0x02058DC4,
    REC_BG = 0x02058DC6,
    REC_OBJ = 0x02058DC8,
    REC_TEX = 0x02058DCC,
    REC_OBJ_EXT_PLTT = 0x02058DD4,
    REC_SUB_BG = 0x02058DD6,
    GX_CHANNEL = 0x027E0000,
    LOCK_WORDS = 0x027FFFB0,
};

enum { A, B, C, D, E, F, G, H, I };
const u32 VRAMCNT[9] = {0x04000240, 0x04000241, 0x04000242, 0x04000243, 0x04000244,
                        0x04000245, 0x04000246, 0x04000248, 0x04000249};

u32 marker(int bank) { return 0xB0A00000u + (u32)bank * 0x1111; }

// Where the first word of a bank shows for the ARM9 with a VRAMCNT value,
// as the console lays the banks out; 0 where the ARM9 cannot see it.
u32 shown_at(int bank, u8 cnt) {
    if (!(cnt & 0x80)) return 0;
    const u32 mst = cnt & (bank <= B ? 3 : 7), ofs = (cnt >> 3) & 3;
    const u32 fg = (ofs & 1) * 0x4000 + (ofs >> 1) * 0x10000;
    static const u32 lcdc[9] = {0x06800000, 0x06820000, 0x06840000, 0x06860000, 0x06880000,
                                0x06890000, 0x06894000, 0x06898000, 0x068A0000};
    if (mst == 0) return lcdc[bank];
    switch (bank) {
    case A: case B: case C: case D:
        if (mst == 1) return 0x06000000 + ofs * 0x20000;
        if (mst == 2 && bank <= B) return 0x06400000 + (ofs & 1) * 0x20000;
        if (mst == 4 && bank == C) return 0x06200000;
        if (mst == 4 && bank == D) return 0x06600000;
        return 0;
    case E:
        return mst == 1 ? 0x06000000 : mst == 2 ? 0x06400000 : 0;
    case F: case G:
        return mst == 1 ? 0x06000000 + fg : mst == 2 ? 0x06400000 + fg : 0;
    case H:
        return mst == 1 ? 0x06200000 : 0;
    case I:
        return mst == 1 ? 0x06208000 : mst == 2 ? 0x06600000 : 0;
    }
    return 0;
}

// Texture slot (0-3) of a bank with a VRAMCNT value, or -1.
int texture_slot(int bank, u8 cnt) {
    if (!(cnt & 0x80) || bank > D || (cnt & 7) != 3) return -1;
    return (cnt >> 3) & 3;
}

class GuestGxSetup : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        dma_reset();
        register_system_layer();
        vram_map_rebuild();
        for (int b = 0; b < 9; b++) memset(machine.vram[b], 0, VRAM_BANK_SLOT);
        for (int b = 0; b < 9; b++) host_store32(machine.vram[b], marker(b));
        mem_write32(GX_CHANNEL, 0xFFFFFFFF);
        mem_write32(LOCK_WORDS, 0xFFFFFFFF);
        mem_write32(LOCK_WORDS + 4, 0xFFFF0000);
    }
    u8 cnt(int bank) { return mem_read8(VRAMCNT[bank]); }
    std::vector<u8> all_cnt() {
        std::vector<u8> v;
        for (int b = 0; b < 9; b++) v.push_back(cnt(b));
        return v;
    }
    // Every bank shows where its VRAMCNT value puts it, in the machine
    // core's bank map.
    void expect_layout(const std::string &what) {
        for (int b = 0; b < 9; b++) {
            const u8 v = cnt(b);
            const u32 at = shown_at(b, v);
            if (at) {
                EXPECT_EQ(mem_read32(at), marker(b)) << what << ": bank " << b << " cnt " << std::hex << (int)v;
            }
            const int slot = texture_slot(b, v);
            if (slot >= 0) {
                const u8 *pages[32];
                vram_tex_pages(1, pages, 32);
                EXPECT_EQ(host_load32(pages[8 * slot]), marker(b)) << what << ": texture slot " << slot;
            }
        }
    }
    u32 call1(GuestFn fn, u32 r0) {
        R(0) = r0;
        call(fn);
        return R(0);
    }
    void reset_banks() {
        call(gx_reset_banks);
        calls.clear();
    }
};

// One line of the I/O recorder.
std::string io_line(u32 bits, u32 address, u32 value) {
    char b[40];
    snprintf(b, sizeof b, "w%u %08x=%08x", bits, address, value);
    return b;
}

std::vector<std::string> only(const std::vector<std::string> &io, u32 from, u32 to) {
    std::vector<std::string> out;
    for (const std::string &s : io) {
        unsigned bits, address, value;
        if (sscanf(s.c_str(), "w%u %x=%x", &bits, &address, &value) == 3 && address >= from && address < to)
            out.push_back(s);
    }
    return out;
}

// ---- Start-up ------------------------------------------------------------------------------

TEST_F(GuestGxSetup, InitPowersResetsAndClearsInOrder) {
    for (u32 a = 0x04000008; a < 0x04000068; a += 4) mem_write32(a, 0x12345678);
    for (u32 a = 0x04001000; a < 0x04001070; a += 4) mem_write32(a, 0x12345678);
    mem_write8(VRAMCNT[C], 0x84);
    IoRecorder rec;
    rec.start();
    call(gx_init);
    const auto io = rec.stop();

    std::vector<std::string> want = {
        io_line(16, POWCNT1, 0x8000), io_line(16, POWCNT1, 0x820E), io_line(16, POWCNT1, 0x820F),
        io_line(32, 0x04000240, 0),   io_line(8, 0x04000244, 0),    io_line(8, 0x04000245, 0),
        io_line(8, 0x04000246, 0),    io_line(16, 0x04000248, 0),   io_line(16, DISPSTAT, 0),
        io_line(32, DISPCNT_A, 0),
    };
    for (u32 a = 0x04000008; a < 0x04000068; a += 4) want.push_back(io_line(32, a, 0));
    want.push_back(io_line(16, 0x0400006C, 0));
    for (u32 a = 0x04001000; a < 0x04001070; a += 4) want.push_back(io_line(32, a, 0));
    for (u32 a : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u, 0x04001020u, 0x04001026u, 0x04001030u, 0x04001036u})
        want.push_back(io_line(16, a, 0x100));
    EXPECT_EQ(io, want);
    EXPECT_EQ(mem_read16(LOCK_ID), 0x40) << "the first free lock id";
    EXPECT_EQ(cnt(C), 0) << "every bank off";
    EXPECT_EQ(mem_read16(0x04000020), 0x100);
}

TEST_F(GuestGxSetup, InitKeepsALockIdItHas) {
    mem_write16(LOCK_ID, 0x47);
    call(gx_init);
    EXPECT_EQ(mem_read16(LOCK_ID), 0x47);
    EXPECT_EQ(mem_read32(LOCK_WORDS), 0xFFFFFFFFu) << "no id taken";
}

TEST_F(GuestGxSetup, InitStopsWithoutAFreeLockId) {
    mem_write32(LOCK_WORDS, 0);
    mem_write32(LOCK_WORDS + 4, 0);
    call(gx_init);
    EXPECT_EQ(calls, (std::vector<std::string>{"os_terminate"}));
}

TEST_F(GuestGxSetup, InitClearsByDmaOnTheGraphicsChannel) {
    for (u32 a = 0x04000008; a < 0x04000068; a += 4) mem_write32(a, 0x12345678);
    for (u32 a = 0x04001000; a < 0x04001070; a += 4) mem_write32(a, 0x12345678);
    mem_write16(0x0400006C, 0x401F);
    mem_write32(GX_CHANNEL, 2);
    IoRecorder rec;
    rec.start();
    call(gx_init);
    const auto io = rec.stop();
    // The channel's destination register takes engine A's block, then
    // engine B's, with MASTER_BRIGHT cleared between the two fills.
    const u32 DMA2DAD = 0x040000CC;
    const auto dad = only(io, DMA2DAD, DMA2DAD + 4);
    EXPECT_EQ(dad, (std::vector<std::string>{io_line(32, DMA2DAD, 0x04000008), io_line(32, DMA2DAD, 0x04001000)}));
    size_t first_b = 0, bright = 0;
    for (size_t i = 0; i < io.size(); i++) {
        if (io[i] == io_line(32, DMA2DAD, 0x04001000)) first_b = i;
        if (io[i] == io_line(16, 0x0400006C, 0)) bright = i;
    }
    EXPECT_LT(bright, first_b);
    // Everything cleared but the identity affine diagonals.
    const auto cleared = [](u32 a) {
        const u32 r = a & 0xFFF;
        return r == 0x20 || r == 0x30 ? 0x100u : r == 0x24 || r == 0x34 ? 0x01000000u : 0u;
    };
    for (u32 a = 0x04000008; a < 0x04000068; a += 4) EXPECT_EQ(mem_read32(a), cleared(a)) << std::hex << a;
    for (u32 a = 0x04001000; a < 0x04001070; a += 4) EXPECT_EQ(mem_read32(a), cleared(a)) << std::hex << a;
    EXPECT_EQ(calls, (std::vector<std::string>{"dma_fill32 2 4000008 0 60", "dma_fill32 2 4001000 0 70"}));
}

// ---- Display control ---------------------------------------------------------------------------

TEST_F(GuestGxSetup, MasterBrightness) {
    const struct {
        i32 level;
        u16 reg;
    } sets[] = {{-5, 0x8005}, {40, 0x4028}, {0, 0}, {16, 0x4010}, {-16, 0x8010}};
    for (const auto &c : sets) {
        R(0) = 0x0400106C;
        R(1) = (u32)c.level;
        IoRecorder rec;
        rec.start();
        call(gx_set_master_brightness);
        EXPECT_EQ(rec.stop(), (std::vector<std::string>{io_line(16, 0x0400106C, c.reg)}));
    }
    const struct {
        u16 reg;
        i32 level;
    } gets[] = {{0x8007, -7}, {0x40FF, 31}, {0xC01F, 0}, {0x001F, 0}, {0x4000, 0}};
    for (const auto &c : gets) {
        mem_write16(0x0400006C, c.reg);
        EXPECT_EQ((i32)call1(gx_get_master_brightness, 0x0400006C), c.level) << std::hex << c.reg;
    }
}

TEST_F(GuestGxSetup, GraphicsModeIsRememberedWhileTheDisplayIsOff) {
    mem_write32(DISPCNT_A, 0xFFFFFFFF);
    mem_write16(DISPLAY_ON, 1);
    R(0) = 1; R(1) = 5; R(2) = 1;
    call(gx_set_graphics_mode);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0xFFF1FFFDu) << "bits 0-3 and 16-19 replaced";

    call(gx_disp_off);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0xFFF0FFFDu);
    EXPECT_EQ(mem_read16(REMEMBERED_MODE), 1);
    EXPECT_EQ(mem_read16(DISPLAY_ON), 0);

    R(0) = 2; R(1) = 0; R(2) = 0;
    call(gx_set_graphics_mode);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0xFFF0FFF0u) << "display mode written as 0 while off";
    EXPECT_EQ(mem_read16(REMEMBERED_MODE), 2);
    call(gx_disp_on);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0xFFF2FFF0u);
    EXPECT_EQ(mem_read16(DISPLAY_ON), 1);

    // Mode 0 clears the display-on flag; switching on then shows mode 1.
    R(0) = 0; R(1) = 2; R(2) = 0;
    call(gx_set_graphics_mode);
    EXPECT_EQ(mem_read16(DISPLAY_ON), 0);
    call(gx_disp_on);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0xFFF1FFF2u);

    mem_write32(DISPCNT_B, 0xFFFFFFFF);
    call1(gx_sub_set_bg_mode, 0x12);
    EXPECT_EQ(mem_read32(DISPCNT_B), 0xFFFFFFFAu) << "not masked";
}

TEST_F(GuestGxSetup, BlankInterruptEnablesReturnTheirOldBit) {
    mem_write16(DISPSTAT, 0);
    EXPECT_EQ(call1(gx_set_hblank_irq, 1), 0u);
    EXPECT_EQ(mem_read16(DISPSTAT), 0x10);
    EXPECT_EQ(call1(gx_set_vblank_irq, 7), 0u);
    EXPECT_EQ(mem_read16(DISPSTAT), 0x18);
    EXPECT_EQ(call1(gx_set_hblank_irq, 0), 0x10u);
    EXPECT_EQ(call1(gx_set_vblank_irq, 0), 0x08u);
    EXPECT_EQ(mem_read16(DISPSTAT), 0);
}

TEST_F(GuestGxSetup, DmaChannelChangeWaitsForTheOldChannel) {
    mem_write32(GX_CHANNEL, 3);
    const u32 control = ctx->control;
    EXPECT_EQ(call1(gx_set_dma_channel, 0xFFFFFFFF), 3u);
    EXPECT_EQ(mem_read32(GX_CHANNEL), 0xFFFFFFFFu);
    EXPECT_EQ(call1(gx_set_dma_channel, 1), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(GX_CHANNEL), 1u);
    EXPECT_EQ(ctx->control, control) << "the interrupt state restored";
    EXPECT_EQ(calls, (std::vector<std::string>{"dma_wait 3"})) << "no wait for no channel";
}

// ---- VRAM banks -----------------------------------------------------------------------------------

struct Setter {
    const char *name;
    GuestFn fn;
    u32 record;
    std::vector<std::pair<u32, std::map<int, u8>>> accepted;
};

std::vector<std::pair<u32, std::map<int, u8>>> abcd(u8 first) {
    std::vector<std::pair<u32, std::map<int, u8>>> v;
    for (u32 s = 1; s < 16; s++) {
        std::map<int, u8> m;
        u8 k = 0;
        for (int b = 0; b < 4; b++)
            if (s & (1u << b)) m[b] = (u8)(first + 8 * k++);
        v.push_back({s, m});
    }
    return v;
}

std::vector<Setter> setters() {
    auto bg = abcd(0x81);
    for (auto x : std::vector<std::pair<u32, std::map<int, u8>>>{
             {0x10, {{E, 0x81}}}, {0x20, {{F, 0x81}}}, {0x30, {{E, 0x81}, {F, 0x91}}}, {0x40, {{G, 0x81}}},
             {0x50, {{E, 0x81}, {G, 0x91}}}, {0x60, {{F, 0x81}, {G, 0x89}}}, {0x70, {{E, 0x81}, {F, 0x91}, {G, 0x99}}}})
        bg.push_back(x);
    return {
        {"bg", gx_set_bank_for_bg, REC_BG, bg},
        {"obj", gx_set_bank_for_obj, REC_OBJ,
         {{0x1, {{A, 0x82}}}, {0x2, {{B, 0x82}}}, {0x3, {{A, 0x82}, {B, 0x8A}}}, {0x10, {{E, 0x82}}},
          {0x20, {{F, 0x82}}}, {0x30, {{E, 0x82}, {F, 0x92}}}, {0x40, {{G, 0x82}}}, {0x50, {{E, 0x82}, {G, 0x92}}},
          {0x60, {{F, 0x82}, {G, 0x8A}}}, {0x70, {{E, 0x82}, {F, 0x92}, {G, 0x9A}}}}},
        {"bg ext pltt", gx_set_bank_for_bg_ext_pltt, 0x02058DD2,
         {{0x10, {{E, 0x84}}}, {0x20, {{F, 0x84}}}, {0x40, {{G, 0x8C}}}, {0x60, {{F, 0x84}, {G, 0x8C}}}}},
        {"obj ext pltt", gx_set_bank_for_obj_ext_pltt, REC_OBJ_EXT_PLTT, {{0x20, {{F, 0x85}}}, {0x40, {{G, 0x85}}}}},
        {"tex", gx_set_bank_for_tex, REC_TEX, abcd(0x83)},
        {"tex pltt", gx_set_bank_for_tex_pltt, 0x02058DCE,
         {{0x10, {{E, 0x83}}}, {0x20, {{F, 0x83}}}, {0x30, {{E, 0x83}, {F, 0x93}}}, {0x40, {{G, 0x83}}},
          {0x60, {{F, 0x83}, {G, 0x8B}}}, {0x70, {{E, 0x83}, {F, 0x93}, {G, 0x9B}}}}},
        {"clear image", gx_set_bank_for_clear_image, 0x02058DD0,
         {{0x1, {{A, 0x9B}}}, {0x2, {{B, 0x9B}}}, {0x3, {{A, 0x93}, {B, 0x9B}}}, {0x4, {{C, 0x9B}}},
          {0x8, {{D, 0x9B}}}, {0xC, {{C, 0x93}, {D, 0x9B}}}}},
        {"arm7", gx_set_bank_for_arm7, 0x02058DCA, {{0x4, {{C, 0x82}}}, {0x8, {{D, 0x82}}}, {0xC, {{C, 0x82}, {D, 0x8A}}}}},
        {"sub bg", gx_set_bank_for_sub_bg, REC_SUB_BG, {{0x4, {{C, 0x84}}}, {0x80, {{H, 0x81}}}, {0x180, {{H, 0x81}, {I, 0x81}}}}},
        {"sub obj", gx_set_bank_for_sub_obj, 0x02058DD8, {{0x8, {{D, 0x84}}}, {0x100, {{I, 0x82}}}}},
        {"sub bg ext pltt", gx_set_bank_for_sub_bg_ext_pltt, 0x02058DDA, {{0x80, {{H, 0x82}}}}},
        {"sub obj ext pltt", gx_set_bank_for_sub_obj_ext_pltt, 0x02058DDC, {{0x100, {{I, 0x83}}}}},
    };
}

TEST_F(GuestGxSetup, EveryAcceptedSettingMapsItsBanks) {
    for (const Setter &s : setters())
        for (const auto &[setting, banks] : s.accepted) {
            reset_banks();
            const std::string what = std::string(s.name) + " " + hex(setting);
            IoRecorder rec;
            rec.start();
            call1(s.fn, setting);
            const auto io = only(rec.stop(), 0x04000240, 0x0400024A);
            std::vector<std::string> want;
            for (const auto &[bank, value] : banks) want.push_back(io_line(8, VRAMCNT[bank], value));
            EXPECT_EQ(io, want) << what << ": one byte write per bank, in bank order";
            for (int b = 0; b < 9; b++) EXPECT_EQ(cnt(b), banks.count(b) ? banks.at(b) : 0) << what << " bank " << b;
            EXPECT_EQ(mem_read16(s.record), setting) << what;
            EXPECT_EQ(mem_read16(REC_LCDC), 0) << what;
            expect_layout(what);
        }
}

TEST_F(GuestGxSetup, ASettingGivesUpItsOldBanksToLcdc) {
    reset_banks();
    call1(gx_set_bank_for_bg, 0x3);
    EXPECT_EQ(all_cnt(), (std::vector<u8>{0x81, 0x89, 0, 0, 0, 0, 0, 0, 0}));
    call1(gx_set_bank_for_bg, 0x1);
    EXPECT_EQ(all_cnt(), (std::vector<u8>{0x81, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mem_read16(REC_LCDC), 0x2);
    EXPECT_EQ(mem_read16(REC_BG), 0x1);
    expect_layout("B in LCDC");
    // Taking B back for sprites takes it out of the LCDC record.
    call1(gx_set_bank_for_obj, 0x2);
    EXPECT_EQ(mem_read16(REC_LCDC), 0);
    EXPECT_EQ(cnt(B), 0x82);
    expect_layout("B for sprites");
}

TEST_F(GuestGxSetup, UnacceptedSettingsAreRecordedButNotMapped) {
    reset_banks();
    call1(gx_set_bank_for_bg, 0x4);  // C for backgrounds
    IoRecorder rec;
    rec.start();
    call1(gx_set_bank_for_bg, 0x11);  // A + E is no layout
    auto io = only(rec.stop(), 0x04000240, 0x0400024A);
    EXPECT_EQ(mem_read16(REC_BG), 0x11);
    EXPECT_EQ(mem_read16(REC_LCDC), 0x4) << "the old bank C joins LCDC";
    EXPECT_EQ(io, (std::vector<std::string>{io_line(8, 0x04000242, 0x80)})) << "only the LCDC banks are written";
    expect_layout("A+E");

    mem_write16(DISP3DCNT, 0x3000);
    rec.start();
    call1(gx_set_bank_for_tex, 0x10);  // E for textures: not accepted
    io = rec.stop();
    EXPECT_EQ(mem_read16(REC_TEX), 0x10);
    EXPECT_EQ(only(io, 0x04000060, 0x04000062), (std::vector<std::string>{io_line(16, DISP3DCNT, 1)}))
        << "texture mapping on, the status bits written as 0";
    EXPECT_EQ(only(io, 0x04000244, 0x04000245), std::vector<std::string>{});

    mem_write16(DISP3DCNT, 0x3001);
    call1(gx_set_bank_for_tex, 0x3);
    rec.start();
    call1(gx_set_bank_for_tex, 0);
    io = rec.stop();
    EXPECT_EQ(only(io, 0x04000060, 0x04000062), (std::vector<std::string>{io_line(16, DISP3DCNT, 0)}));
    EXPECT_EQ(mem_read16(REC_LCDC) & 0x3, 0x3) << "the old texture banks go to LCDC";
    EXPECT_EQ(cnt(A), 0x80);
    EXPECT_EQ(cnt(B), 0x80);
    expect_layout("textures given up");
}

TEST_F(GuestGxSetup, DisplayBitsFollowTheSetters) {
    const struct {
        GuestFn fn;
        u32 reg, bit, good, bad;
    } cases[] = {
        {gx_set_bank_for_bg_ext_pltt, DISPCNT_A, 1u << 30, 0x10, 0x30},
        {gx_set_bank_for_obj_ext_pltt, DISPCNT_A, 1u << 31, 0x20, 0x60},
        {gx_set_bank_for_sub_bg_ext_pltt, DISPCNT_B, 1u << 30, 0x80, 0x100},
        {gx_set_bank_for_sub_obj_ext_pltt, DISPCNT_B, 1u << 31, 0x100, 0x80},
    };
    for (const auto &c : cases) {
        reset_banks();
        mem_write32(c.reg, 0x1234);
        call1(c.fn, c.good);
        EXPECT_EQ(mem_read32(c.reg), 0x1234 | c.bit);
        call1(c.fn, c.bad);
        EXPECT_EQ(mem_read32(c.reg), 0x1234 | c.bit) << "other values leave it";
        call1(c.fn, 0);
        EXPECT_EQ(mem_read32(c.reg), 0x1234u);
    }
    reset_banks();
    mem_write16(DISP3DCNT, 0x0001);
    call1(gx_set_bank_for_clear_image, 0xC);
    EXPECT_EQ(mem_read16(DISP3DCNT), 0x4001);
    call1(gx_set_bank_for_clear_image, 0x5);
    EXPECT_EQ(mem_read16(DISP3DCNT), 0x4001);
    call1(gx_set_bank_for_clear_image, 0);
    EXPECT_EQ(mem_read16(DISP3DCNT), 0x0001);
}

TEST_F(GuestGxSetup, TexturesMoveToCpuAccessAndBack) {
    reset_banks();
    call1(gx_set_bank_for_tex, 0x3);
    expect_layout("textures in slots 0 and 1");
    EXPECT_EQ(call1(gx_tex_bank_to_lcdc, 0), 0x3u);
    EXPECT_EQ(mem_read16(REC_TEX), 0);
    EXPECT_EQ(mem_read16(REC_LCDC), 0x3);
    EXPECT_EQ(all_cnt(), (std::vector<u8>{0x80, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    expect_layout("textures open to the CPU");
    // The CPU writes the banks at their LCDC addresses.
    mem_write32(0x06800004, 0xCAFE0001);
    mem_write32(0x06820004, 0xCAFE0002);
    call1(gx_set_bank_for_tex, 0x3);
    EXPECT_EQ(all_cnt(), (std::vector<u8>{0x83, 0x8B, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mem_read16(REC_LCDC), 0);
    expect_layout("textures back");
    const u8 *pages[32];
    vram_tex_pages(1, pages, 32);
    EXPECT_EQ(host_load32(pages[8] + 4), 0xCAFE0002u) << "what the CPU wrote is in texture slot 1";
}

TEST_F(GuestGxSetup, MovesToLcdcClearTheirDisplayBits) {
    const struct {
        GuestFn set, to_lcdc;
        u32 setting, reg, bit;
    } cases[] = {
        {gx_set_bank_for_bg_ext_pltt, gx_bg_ext_pltt_bank_to_lcdc, 0x10, DISPCNT_A, 1u << 30},
        {gx_set_bank_for_obj_ext_pltt, gx_obj_ext_pltt_bank_to_lcdc, 0x40, DISPCNT_A, 1u << 31},
        {gx_set_bank_for_sub_bg_ext_pltt, gx_sub_bg_ext_pltt_bank_to_lcdc, 0x80, DISPCNT_B, 1u << 30},
        {gx_set_bank_for_sub_obj_ext_pltt, gx_sub_obj_ext_pltt_bank_to_lcdc, 0x100, DISPCNT_B, 1u << 31},
        {gx_set_bank_for_bg, gx_bg_bank_to_lcdc, 0x70, 0, 0},
        {gx_set_bank_for_obj, gx_obj_bank_to_lcdc, 0x3, 0, 0},
        {gx_set_bank_for_tex_pltt, gx_tex_pltt_bank_to_lcdc, 0x30, 0, 0},
        {gx_set_bank_for_clear_image, gx_clear_image_bank_to_lcdc, 0xC, 0, 0},
        {gx_set_bank_for_arm7, gx_arm7_bank_to_lcdc, 0xC, 0, 0},
        {gx_set_bank_for_sub_bg, gx_sub_bg_bank_to_lcdc, 0x180, 0, 0},
        {gx_set_bank_for_sub_obj, gx_sub_obj_bank_to_lcdc, 0x100, 0, 0},
    };
    for (const auto &c : cases) {
        reset_banks();
        call1(c.set, c.setting);
        const u16 d3 = mem_read16(DISP3DCNT);
        EXPECT_EQ(call1(c.to_lcdc, 0), c.setting);
        EXPECT_EQ(mem_read16(REC_LCDC), c.setting);
        for (int b = 0; b < 9; b++) EXPECT_EQ(cnt(b), (c.setting >> b) & 1 ? 0x80 : 0) << hex(c.setting);
        if (c.reg) {
            EXPECT_EQ(mem_read32(c.reg) & c.bit, 0u);
        }
        EXPECT_EQ(mem_read16(DISP3DCNT), d3) << "DISP3DCNT untouched";
        expect_layout("to LCDC " + hex(c.setting));
    }
}

TEST_F(GuestGxSetup, ReleaseSwitchesBanksOffAndGivesThemBack) {
    reset_banks();
    mem_write16(LOCK_ID, 0x42);
    call1(gx_set_bank_for_obj_ext_pltt, 0x40);
    call1(gx_set_bank_for_lcdc, 0x1);
    EXPECT_EQ(mem_read32(DISPCNT_A) >> 31, 1u);
    calls.clear();
    IoRecorder rec;
    rec.start();
    EXPECT_EQ(call1(gx_release_bank_for_obj_ext_pltt, 0), 0x40u);
    const auto io = rec.stop();
    EXPECT_EQ(only(io, 0x04000000, 0x04000004), (std::vector<std::string>{io_line(32, DISPCNT_A, 0)}));
    EXPECT_EQ(only(io, 0x04000240, 0x0400024A), (std::vector<std::string>{io_line(8, 0x04000246, 0)}));
    EXPECT_EQ(mem_read16(REC_OBJ_EXT_PLTT), 0);
    EXPECT_EQ(mem_read16(REC_LCDC), 0x1) << "the LCDC record keeps A";
    EXPECT_EQ(calls, (std::vector<std::string>{"os_release_vram_banks 40 42"}));
    // Releasing the LCDC record switches A off and empties it.
    EXPECT_EQ(call1(gx_release_bank_for_lcdc, 0), 0x1u);
    EXPECT_EQ(cnt(A), 0);
    EXPECT_EQ(mem_read16(REC_LCDC), 0);
    // H and I of engine B, off in bank order.
    call1(gx_set_bank_for_sub_bg, 0x180);
    rec.start();
    EXPECT_EQ(call1(gx_release_bank_for_sub_bg, 0), 0x180u);
    EXPECT_EQ(only(rec.stop(), 0x04000240, 0x0400024A),
              (std::vector<std::string>{io_line(8, 0x04000248, 0), io_line(8, 0x04000249, 0)}));
    expect_layout("released");
}

TEST_F(GuestGxSetup, AnLcdcBankMayStillBeNamedByAUse) {
    reset_banks();
    call1(gx_set_bank_for_sub_bg, 0x4);
    expect_layout("C for engine B");
    call1(gx_set_bank_for_lcdc, 0x4);
    EXPECT_EQ(cnt(C), 0x80);
    EXPECT_EQ(mem_read16(REC_SUB_BG), 0x4);
    EXPECT_EQ(mem_read16(REC_LCDC), 0x4);
    expect_layout("C in LCDC");
}

TEST_F(GuestGxSetup, BankSizesAndQueries) {
    EXPECT_EQ(call1(gx_get_bank_size, 0x1FF), 671744u);
    EXPECT_EQ(call1(gx_get_bank_size, 0x60), 32768u);
    EXPECT_EQ(call1(gx_get_bank_size, 0xFFFFFF80), 0x8000u + 0x4000u) << "bits 9-31 ignored";
    reset_banks();
    call1(gx_set_bank_for_tex, 0xF);
    call1(gx_set_bank_for_tex_pltt, 0x60);
    call1(gx_set_bank_for_sub_bg, 0x180);
    call1(gx_set_bank_for_sub_bg_ext_pltt, 0x80);
    call1(gx_set_bank_for_obj, 0x10);
    call1(gx_set_bank_for_bg_ext_pltt, 0x40);
    call1(gx_set_bank_for_sub_obj, 0x8);
    EXPECT_EQ(call1(gx_get_size_of_tex, 0), 0x80000u);
    EXPECT_EQ(call1(gx_get_size_of_tex_pltt, 0), 0x8000u);
    EXPECT_EQ(call1(gx_get_size_of_sub_bg, 0), 0xC000u);
    EXPECT_EQ(call1(gx_get_size_of_sub_bg_ext_pltt, 0), 0x8000u);
    EXPECT_EQ(call1(gx_get_bank_for_obj, 0), 0x10u);
    EXPECT_EQ(call1(gx_get_bank_for_bg_ext_pltt, 0), 0x40u);
    EXPECT_EQ(call1(gx_get_bank_for_sub_obj, 0), 0x8u);
}

}  // namespace
