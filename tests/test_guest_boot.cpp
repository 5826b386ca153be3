// The guest's start-up code, its system reset from fast memory and the BIOS
// call stubs, run on synthetic memory layouts.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "io_recorder.h"
#include "guest_wait.h"

namespace {

// ---- Helpers ---------------------------------------------------------------

int count_of(const std::vector<std::string> &v, const std::string &s) {
    int n = 0;
    for (const auto &x : v) n += x == s;
    return n;
}

std::vector<std::string> trail;
jmp_buf escape;

std::vector<u8> read_bytes(u32 address, u32 size) {
    std::vector<u8> v(size);
    for (u32 i = 0; i < size; i++) v[i] = mem_read8(address + i);
    return v;
}

// A hand-built backward-compressed image at `bottom`. Its stream, in the
// order the decoder reads it (from the top down): a flag byte 0x10 with the
// literals A, B, C, a back-reference of 18 bytes at distance 3 (H 0xF0,
// L 0), the literals x, y, z, w; then a flag byte 0x80 whose first token, a
// back-reference of 3 bytes at distance 5 (H 0x00, L 0x02), exhausts the
// region in the middle of the flag byte. Four padding bytes lie between the
// stream and the 8-byte footer. As in a real image, the output never
// overtakes the input it still has to read.
struct Image {
    u32 bottom, end, out_end;
    std::vector<u8> expected;  // [bottom, out_end) after decompression
};
Image build_image(u32 bottom) {
    const std::vector<u8> stream = {0x10, 'A', 'B', 'C', 0xF0, 0x00, 'x', 'y', 'z', 'w', 0x80, 0x00, 0x02};
    const u32 footer_length = 12;
    Image img;
    img.bottom = bottom;
    const u32 compressed = (u32)stream.size() + footer_length;
    img.end = bottom + compressed;
    // The text the decoder produces, from the highest address down.
    const std::string top_down = "ABC" "ABCABCABCABCABCABC" "xyzw" "Cxy";
    const u32 growth = (u32)top_down.size() - compressed;
    img.out_end = img.end + growth;
    for (size_t i = 0; i < stream.size(); i++) mem_write8(bottom + (u32)(stream.size() - 1 - i), stream[i]);
    for (u32 i = 0; i < 4; i++) mem_write8(bottom + (u32)stream.size() + i, 0xEE);
    mem_write32(img.end - 8, compressed | footer_length << 24);
    mem_write32(img.end - 4, growth);
    img.expected.assign(top_down.rbegin(), top_down.rend());
    return img;
}

class GuestBoot : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
        function_table_use(&guest_function_table);
    }
    void TearDown() override {
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        card_set_image(nullptr, 0);
        dispatch_reset();
        GuestTest::TearDown();
    }
};

// ---- Backward decompression and autoload ------------------------------------

TEST_F(GuestBoot, UncompressBackwardRestoresAHandBuiltImage) {
    const u32 bottom = 0x02100000;
    for (u32 a = bottom - 16; a < bottom + 64; a++) mem_write8(a, 0x5A);
    Image img = build_image(bottom);
    ctx->r[0] = img.end;
    call(uncompress_backward);
    EXPECT_EQ(read_bytes(bottom, img.out_end - bottom), img.expected);
    // Nothing outside the decompressed range is touched.
    EXPECT_EQ(read_bytes(bottom - 16, 16), std::vector<u8>(16, 0x5A));
    EXPECT_EQ(read_bytes(img.out_end, 8), std::vector<u8>(8, 0x5A));
}

TEST_F(GuestBoot, UncompressBackwardOfZeroDoesNothing) {
    for (u32 a = 0; a < 64; a += 4) mem_write32(0x02100000 + a, 0x11111111);
    IoRecorder rec;
    rec.start();
    ctx->r[0] = 0;
    call(uncompress_backward);
    EXPECT_TRUE(rec.stop().empty());
    for (u32 a = 0; a < 64; a += 4) EXPECT_EQ(mem_read32(0x02100000 + a), 0x11111111u);
}

TEST_F(GuestBoot, AutoloadCopiesBlocksAndClearsTheirZeroData) {
    const u32 list = 0x02060F60, data = 0x02058DC0;
    mem_write32(0x02000B64 + 0, list);
    mem_write32(0x02000B64 + 4, list + 24);
    mem_write32(0x02000B64 + 8, data);
    // Entry 0: two words of data, two words of zero data. Entry 1: only
    // zero data (three words).
    mem_write32(list + 0, 0x02120000);
    mem_write32(list + 4, 8);
    mem_write32(list + 8, 8);
    mem_write32(list + 12, 0x02130000);
    mem_write32(list + 16, 0);
    mem_write32(list + 20, 12);
    mem_write32(data + 0, 0xA0A0A0A0);
    mem_write32(data + 4, 0xA1A1A1A1);
    mem_write32(data + 8, 0xA2A2A2A2);  // would be entry 1's, which stores none
    for (u32 i = 0; i < 6; i++) {
        mem_write32(0x02120000 + 4 * i, 0xCCCCCCCC);
        mem_write32(0x02130000 + 4 * i, 0xCCCCCCCC);
    }
    call(autoload_copy);
    const u32 want0[6] = {0xA0A0A0A0, 0xA1A1A1A1, 0, 0, 0xCCCCCCCC, 0xCCCCCCCC};
    const u32 want1[6] = {0, 0, 0, 0xCCCCCCCC, 0xCCCCCCCC, 0xCCCCCCCC};
    for (u32 i = 0; i < 6; i++) {
        EXPECT_EQ(mem_read32(0x02120000 + 4 * i), want0[i]) << i;
        EXPECT_EQ(mem_read32(0x02130000 + 4 * i), want1[i]) << i;
    }

    // An empty list copies nothing.
    mem_write32(0x02000B64 + 4, list);
    mem_write32(0x02120000, 0x77777777);
    call(autoload_copy);
    EXPECT_EQ(mem_read32(0x02120000), 0x77777777u);
}

TEST_F(GuestBoot, InitCacheAndProtectionPlacesTheTightlyCoupledMemories) {
    itcm_size = 0x8000;
    call(init_cache_and_protection);
    EXPECT_EQ(itcm_size, 0x02000000u);
    EXPECT_EQ(dtcm_base, 0x027E0000u);
}

TEST_F(GuestBoot, FillWordsEndWithR1AtTheEnd) {
    for (GuestFn fn : {boot_fill_words, reset_fill_words}) {
        for (u32 i = 0; i < 6; i++) mem_write32(0x02110000 + 4 * i, 1);
        ctx->r[0] = 0xABCD0123;
        ctx->r[1] = 0x02110004;
        ctx->r[2] = 12;
        call(fn);
        EXPECT_EQ(ctx->r[1], 0x02110010u);
        const u32 want[6] = {1, 0xABCD0123, 0xABCD0123, 0xABCD0123, 1, 1};
        for (u32 i = 0; i < 6; i++) EXPECT_EQ(mem_read32(0x02110000 + 4 * i), want[i]) << i;
    }
}

// ---- The entry point ---------------------------------------------------------

struct Seen {
    u32 r0, r1, sp, lr_saved, mode;
    u64 frame;
    u32 line;
};
Seen at_loop;

TEST_F(GuestBoot, EntryPreparesTheMachineAndReachesTheGamesMainLoop) {
    // Module parameters: a compressed part, one autoload block, a BSS.
    const u32 params = 0x02000B64;
    Image img = build_image(0x02040000);
    const u32 list = 0x02060F60, data = 0x02058DC0;
    mem_write32(params + 0x00, list);
    mem_write32(params + 0x04, list + 12);
    mem_write32(params + 0x08, data);
    mem_write32(params + 0x0C, 0x02070000);
    mem_write32(params + 0x10, 0x02070010);
    mem_write32(params + 0x14, img.end);
    mem_write32(list + 0, 0x01FF8000);  // an ITCM block
    mem_write32(list + 4, 4);
    mem_write32(list + 8, 4);
    mem_write32(data, 0x12345678);
    for (u32 i = 0; i < 6; i++) mem_write32(0x0206FFFC + 4 * i, 0x99999999);
    // Static initialisers: two, then the end of the table.
    mem_write32(0x02057214, 0x02090000);
    mem_write32(0x02057218, 0x02090100);
    mem_write32(0x0205721C, 0);
    mem_write32(0x02057220, 0x02090200);  // behind the end: never called
    // Memory the entry clears or fills.
    mem_write32(0x027E0100, 0xDEADBEEF);
    mem_write32(0x05000010, 0xFFFF);
    mem_write32(0x027FFF9C, 0xFFFFFFFF);
    machine.ime = 1;
    sched.line = 100;

    dispatch_register_host(ADDR(game_init), 1, [](CpuContext *) {
        trail.push_back("game_init");
        at_loop.frame = sched.frame;
        at_loop.line = sched.line;
    });
    dispatch_register_host(0x02090000, 0, [](CpuContext *) { trail.push_back("init 1"); });
    dispatch_register_host(0x02090100, 0, [](CpuContext *) { trail.push_back("init 2"); });
    dispatch_register_host(0x02090200, 0, [](CpuContext *) { trail.push_back("init 3"); });
    dispatch_register_host(ADDR(startup_init_core), 0, [](CpuContext *c) {
        trail.push_back("startup_init_core " + std::to_string(c->r[0]));
    });
    dispatch_register_host(ADDR(overlay_unload), 1, [](CpuContext *c) {
        trail.push_back("overlay_unload " + std::to_string(c->r[0]) + " " + std::to_string(c->r[1]));
    });
    dispatch_register_host(ADDR(game_main_loop), 0, [](CpuContext *c) {
        trail.push_back("game_main_loop");
        at_loop = Seen{c->r[0], c->r[1], c->r[13], mem_read32(c->r[13] + 4), c->control & 0x1F, at_loop.frame,
                       at_loop.line};
        longjmp(escape, 1);
    });

    const u64 frame0 = sched.frame;
    ctx->r[14] = SENTINEL_LR;
    if (setjmp(escape) == 0) crt0_start(ctx);

    EXPECT_EQ(trail, (std::vector<std::string>{"game_init", "init 1", "init 2",
                                               "startup_init_core " + std::to_string(ADDR(vblank_handler)),
                                               "overlay_unload 0 16", "game_main_loop"}));
    // Interrupts off at the master enable; the wait for line 0 let a frame
    // end before the set-up went on.
    EXPECT_EQ(machine.ime, 0u);
    EXPECT_EQ(at_loop.frame, frame0 + 1);
    EXPECT_LT(at_loop.line, 20u);
    // Stacks: system mode at 0x027E3A7C, lowered to 8-byte alignment, then
    // game_main's push of r3 and lr (lr = the boot program's reset vector).
    EXPECT_EQ(at_loop.mode, (u32)MODE_SYS);
    EXPECT_EQ(at_loop.sp, 0x027E3A78u - 8);
    EXPECT_EQ(at_loop.lr_saved, 0xFFFF0000u);
    EXPECT_EQ(at_loop.r0, 0x027E0618u);
    EXPECT_EQ(ctx->banked_sp[cpu_bank_index(MODE_SVC)], 0x027E3FC0u);
    EXPECT_EQ(ctx->banked_sp[cpu_bank_index(MODE_IRQ)], 0x027E3F7Cu);
    // Memories: DTCM cleared, palettes cleared, every object hidden.
    EXPECT_EQ(mem_read32(0x027E0100), 0u);
    EXPECT_EQ(mem_read32(0x05000010), 0u);
    for (u32 a = 0x07000000; a < 0x07000400; a += 4) ASSERT_EQ(mem_read32(a), 0x200u) << std::hex << a;
    EXPECT_EQ(mem_read32(0x07000400), 0u);
    // Module: decompressed, autoload block in ITCM with its zero word, BSS
    // cleared, system word, interrupt entry.
    EXPECT_EQ(read_bytes(img.bottom, img.out_end - img.bottom), img.expected);
    EXPECT_EQ(mem_read32(0x01FF8000), 0x12345678u);
    EXPECT_EQ(mem_read32(0x01FF8004), 0u);
    EXPECT_EQ(mem_read32(0x0206FFFC), 0x99999999u);
    for (u32 a = 0x02070000; a < 0x02070010; a += 4) EXPECT_EQ(mem_read32(a), 0u);
    EXPECT_EQ(mem_read32(0x02070010), 0x99999999u);
    EXPECT_EQ(mem_read32(0x027FFF9C), 0u);
    EXPECT_EQ(mem_read32(0x027E3FFC), ADDR(irq_entry));
    EXPECT_EQ(dtcm_base, 0x027E0000u);
}

TEST_F(GuestBoot, NopStubAndAutoloadDoneReturnAtOnce) {
    for (GuestFn fn : {nop_stub, autoload_done}) {
        ctx->r[0] = 5;
        call(fn);
        EXPECT_EQ(ctx->r[0], 5u);
    }
}

// ---- Polled card reads and the system reset ---------------------------------

std::vector<u8> card_image_bytes;

// Each word of the synthetic card holds its own offset.
void make_card(u32 size) {
    card_image_bytes.assign(size, 0);
    for (u32 o = 0; o < size; o += 4) memcpy(&card_image_bytes[o], &o, 4);
    card_set_image(card_image_bytes.data(), card_image_bytes.size());
}

TEST_F(GuestBoot, CardReadKeepsOnlyTheRequestedWordsOfWholeBlocks) {
    make_card(0x20000);
    mem_write32(0x027FFE60, 0x00586000);
    struct Case {
        u32 offset, length;
        int blocks;
    };
    for (Case c : {Case{0x81FC, 8, 2}, Case{0x8000, 0x400, 2}, Case{0x8010, 0x10, 1}, Case{0x8200, 0, 0}}) {
        for (u32 i = 0; i < 0x410; i += 4) mem_write32(0x02200000 + i, 0xCAFEF00D);
        IoRecorder rec;
        rec.start();
        ctx->r[0] = c.offset;
        ctx->r[1] = 0x02200000;
        ctx->r[2] = c.length;
        call(card_read_polled);
        std::vector<std::string> io = rec.stop();
        EXPECT_EQ(count_of(io, "w32 040001a4=a1586000"), c.blocks) << std::hex << c.offset;
        EXPECT_EQ(count_of(io, "w8 040001a1=00000080"), 1);
        if (c.blocks > 0) {
            EXPECT_EQ(io[1], "w8 040001a8=000000b7");
        }
        for (u32 i = 0; i < 0x410; i += 4) {
            const u32 want = i < c.length ? c.offset + i : 0xCAFEF00D;
            ASSERT_EQ(mem_read32(0x02200000 + i), want) << std::hex << c.offset << " +" << i;
        }
    }
}

// The header copy at the top of main memory: ARM9 and ARM7 programs.
void write_header(u32 base, u32 arm9_rom, u32 arm9_entry, u32 arm9_load, u32 arm9_size, u32 arm7_rom, u32 arm7_load,
                  u32 arm7_size) {
    mem_write32(base + 0x20, arm9_rom);
    mem_write32(base + 0x24, arm9_entry);
    mem_write32(base + 0x28, arm9_load);
    mem_write32(base + 0x2C, arm9_size);
    mem_write32(base + 0x30, arm7_rom);
    mem_write32(base + 0x38, arm7_load);
    mem_write32(base + 0x3C, arm7_size);
    mem_write32(base + 0x60, 0x00586000);
}

void register_cache_routines() {
    for (u32 a : {ADDR(dc_invalidate_all), ADDR(dc_store_all), ADDR(wb_drain), ADDR(ic_invalidate_all)})
        dispatch_register_host(a, 0, [](CpuContext *) {});
}

TEST_F(GuestBoot, ReloadBelowTheSecureAreaKeepsTheHeaderAndSkipsToIt) {
    make_card(0x40000);
    mem_write32(0x027FFC2C, 0);  // below 0x8000: the header copy stays
    write_header(0x027FFE00, 0x4000, ADDR(crt0_start), 0x02100000, 0x8000, 0x10000, 0x02180000, 0x100);
    call(reset_reload_programs);
    // The ARM9 program from 0x8000 on (its first 0x4000 bytes cannot be read).
    EXPECT_EQ(mem_read32(0x02104000), 0x8000u);
    EXPECT_EQ(mem_read32(0x02107FFC), 0xBFFCu);
    EXPECT_EQ(mem_read32(0x02103FFC), 0u);
    EXPECT_EQ(mem_read32(0x02108000), 0u);
    EXPECT_EQ(mem_read32(0x02180000), 0x10000u);
    EXPECT_EQ(mem_read32(0x021800FC), 0x100FCu);
    EXPECT_EQ(mem_read32(0x02180100), 0u);
    EXPECT_EQ(mem_read32(0x027FFE28), 0x02100000u);  // the header copy is unchanged
}

TEST_F(GuestBoot, ReloadFromABaseReadsTheHeaderThere) {
    make_card(0x40000);
    mem_write32(0x027FFC2C, 0x20000);
    write_header(0x027FFE00, 0, 0, 0, 0, 0, 0, 0);
    // The synthetic card's words are their offsets, so the header read from
    // 0x20000 is 0x20000, 0x20004, ...; its program sizes are patched to 0
    // so that no program is stored.
    const u32 zero = 0;
    memcpy(&card_image_bytes[0x2002C], &zero, 4);
    memcpy(&card_image_bytes[0x2003C], &zero, 4);
    IoRecorder rec;
    rec.start();
    call(reset_reload_programs);
    std::vector<std::string> io = rec.stop();
    EXPECT_EQ(mem_read32(0x027FFE24), 0x20024u);
    EXPECT_EQ(mem_read32(0x027FFE28), 0x20028u);
    EXPECT_EQ(mem_read32(0x027FFE2C), 0u);
    EXPECT_EQ(mem_read32(0x027FFF5C), 0x2015Cu);  // the last word of the 0x160 bytes
    EXPECT_EQ(mem_read32(0x027FFF60), 0u);
    // The header block and then one block of each (empty) program, read at
    // base + ROM offset: block addresses 0x20000, 0x40000 and 0x40000.
    EXPECT_EQ(count_of(io, "w8 040001aa=00000002"), 1);
    EXPECT_EQ(count_of(io, "w8 040001aa=00000004"), 2);
}

u32 peer_state;
// The ARM7's side of the reset: it answers the reset request, presents 1
// on the sync register, and once it sees the ARM9's 1 it presents 0.
void reset_peer() {
    switch (peer_state) {
    case 0:
        mem_write16(0x0205AD44, 1);
        peer_state = 1;
        break;
    case 1:
        ipc_write(7, 0x180, 1u << 8, 2);
        peer_state = 2;
        break;
    case 2:
        if ((ipc_read(7, 0x180, 2) & 0xF) == 1) {
            ipc_write(7, 0x180, 0, 2);
            peer_state = 3;
        }
        break;
    default: break;
    }
}

u32 entry_regs[16];

TEST_F(GuestBoot, SystemResetReloadsBothProgramsAndRestartsAtTheEntry) {
    make_card(0x40000);
    ipc_reset();
    mem_write32(0x027FFC2C, 0);
    write_header(0x027FFE00, 0x8000, ADDR(crt0_start), 0x02100000, 0x200, 0x9000, 0x02180000, 0x200);
    mem_write32(0x027E3FFC, ADDR(irq_entry));
    machine.ime = 1;
    // System words: kept, cleared, and the boot register block.
    for (u32 a = 0x027FFD80; a < 0x02800000; a += 4) mem_write32(a, 0x5A5A0000 | (a & 0xFFFF));
    write_header(0x027FFE00, 0x8000, ADDR(crt0_start), 0x02100000, 0x200, 0x9000, 0x02180000, 0x200);
    peer_state = 0;
    guest_wait_peer = reset_peer;
    dispatch_register_host(ADDR(crt0_start), 0, [](CpuContext *c) {
        memcpy(entry_regs, c->r, sizeof entry_regs);
        longjmp(escape, 1);
    });

    IoRecorder rec;
    rec.start();
    ctx->r[14] = SENTINEL_LR;
    if (setjmp(escape) == 0) reset_system_itcm(ctx);
    std::vector<std::string> io = rec.stop();

    EXPECT_EQ(peer_state, 3u);
    EXPECT_EQ(machine.ime, 0u);
    EXPECT_EQ(mem_read32(0x027E3FFC), 0u);
    // Both programs are back.
    EXPECT_EQ(mem_read32(0x02100000), 0x8000u);
    EXPECT_EQ(mem_read32(0x021001FC), 0x81FCu);
    EXPECT_EQ(mem_read32(0x02180000), 0x9000u);
    // System words: 0x027FFD80-0x027FFDFF cleared but 0x027FFD9C, then
    // 0x027FFF80-0x027FFF99 and 0x027FFF9C-0x027FFFFF cleared.
    for (u32 a = 0x027FFD80; a < 0x027FFE00; a += 4)
        EXPECT_EQ(mem_read32(a), a == 0x027FFD9C ? 0x5A5AFD9Cu : 0u) << std::hex << a;
    EXPECT_EQ(mem_read32(0x027FFF7C), 0x5A5AFF7Cu);
    EXPECT_EQ(mem_read32(0x027FFF98), 0x5A5A0000u);
    for (u32 a = 0x027FFF80; a < 0x02800000; a += 4)
        if (a != 0x027FFF98) {
            EXPECT_EQ(mem_read32(a), 0u) << std::hex << a;
        }
    // The handshake's writes, in order, and the entry's registers: r0-r10
    // from the cleared block (r6 keeps the halfword that was not cleared),
    // r11 = 0, lr = the entry.
    std::vector<std::string> sync;
    for (const auto &s : io)
        if (s.find(" 04000180=") != std::string::npos) sync.push_back(s);
    EXPECT_EQ(sync, (std::vector<std::string>{"w16 04000180=00000100", "w16 04000180=00000000"}));
    for (int i = 0; i <= 11; i++) EXPECT_EQ(entry_regs[i], i == 6 ? 0x5A5A0000u : 0u) << "r" << i;
    EXPECT_EQ(entry_regs[14], ADDR(crt0_start));
}

TEST_F(GuestBoot, AResetTheArm7NeverAnswersIsReported) {
    setenv("QM_NOCRASHFILE", "1", 1);
    guest_wait_limit = 2000000;
    EXPECT_EXIT(
        {
            ctx->r[14] = SENTINEL_LR;
            reset_system_itcm(ctx);
        },
        testing::ExitedWithCode(2), "FATAL: ARM9 waited .* for the ARM7 \\(answer to the reset request\\)");
    ipc_reset();
    EXPECT_EXIT(
        {
            ctx->r[14] = SENTINEL_LR;
            reset_enter_entry(ctx);
        },
        testing::ExitedWithCode(2), "FATAL: ARM9 waited .* for the ARM7 \\(ARM7 ready for the reset\\)");
}

// ---- BIOS call stubs ---------------------------------------------------------

TEST_F(GuestBoot, StubsPerformTheirServicesAndReturnToArmAndThumbCallers) {
    // Called through the dispatcher from ARM code and from Thumb code.
    for (u32 lr : {0x02030000u, 0x02030001u}) {
        ctx->r[0] = (u32)-7;
        ctx->r[1] = 2;
        ctx->r[14] = lr;
        rt_call(ctx, ADDR(bios_div));
        EXPECT_EQ((i32)ctx->r[0], -3);
        EXPECT_EQ((i32)ctx->r[1], -1);
        EXPECT_EQ(ctx->r[3], 3u);
    }
    ctx->r[0] = 1000000;
    call(bios_sqrt);
    EXPECT_EQ(ctx->r[0], 1000u);
    ctx->r[0] = 0x12345678;
    call(bios_is_debugger);
    EXPECT_EQ(ctx->r[0], 0u);
    // A 32-bit fill of three words.
    mem_write32(0x02100000, 0xFEEDFACE);
    ctx->r[0] = 0x02100000;
    ctx->r[1] = 0x02100100;
    ctx->r[2] = 3 | 1u << 24 | 1u << 26;
    call(bios_cpu_set);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read32(0x02100100 + 4 * i), i < 3 ? 0xFEEDFACEu : 0u);
    const u64 before = sched.cycles;
    ctx->r[0] = 1000;
    call(bios_wait_by_loop);
    EXPECT_GE(sched.cycles - before, 2000u);
}

TEST_F(GuestBoot, ModReturnsTheRemainderWithItsFlags) {
    struct Case {
        i32 numerator, denominator, remainder;
        u32 n, z;
    };
    for (Case c : {Case{-7, 2, -1, 1, 0}, Case{7, 2, 1, 0, 0}, Case{6, 3, 0, 0, 1}}) {
        ctx->c = ctx->v = 1;
        ctx->r[0] = (u32)c.numerator;
        ctx->r[1] = (u32)c.denominator;
        call(bios_mod);
        EXPECT_EQ((i32)ctx->r[0], c.remainder) << c.numerator;
        EXPECT_EQ(ctx->n, c.n) << c.numerator;
        EXPECT_EQ(ctx->z, c.z) << c.numerator;
        EXPECT_EQ(ctx->c, 0u);
        EXPECT_EQ(ctx->v, 0u);
    }
}

TEST_F(GuestBoot, UnservedStubsStopWithTheServicesMessage) {
    setenv("QM_NOCRASHFILE", "1", 1);
    EXPECT_EXIT(call(bios_swi_00), testing::ExitedWithCode(2), "FATAL: unhandled SWI 00 at 0200078b");
    EXPECT_EXIT(call(bios_swi_13), testing::ExitedWithCode(2), "FATAL: unhandled SWI 13 at 0200025f");
    EXPECT_EXIT(call(bios_lz77_uncomp_vram), testing::ExitedWithCode(2),
                "FATAL: SWI 12 \\(LZ77 via callbacks\\) not implemented, at 0200062d");
}

}  // namespace
