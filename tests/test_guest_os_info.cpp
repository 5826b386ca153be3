// System information, VRAM bank owners, the exception handler and the
// protection-unit helpers of the guest operating system.
#include <cstdlib>
#include <string>
#include "guest_os_standins.h"

namespace {

constexpr u32 DEST = 0x02100000;
constexpr u32 BUSY = 0x0205AD48;
constexpr u32 OWNERS = 0x0205AD4C;

class OsInfo : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        OS_STANDIN(cpu_copy8, os_standins::copy_bytes);
        OS_STANDIN(cpu_copy16, os_standins::copy16);
        OS_STANDIN(count_leading_zeros, os_standins::count_leading_zeros);
        OS_STANDIN(os_get_tick_lo, os_standins::tick_lo);
    }
};

// ---- Owner settings and hardware address --------------------------------------------

TEST_F(OsInfo, OwnerInfoFromTheFirmwareCopy) {
    const char16_t nick[10] = {u'P', u'l', u'a', u'y', u'e', u'r', 0x1111, 0x2222, 0x3333, 0x4444};
    for (u32 i = 0; i < 10; i++) mem_write16(0x027FFC86 + 2 * i, nick[i]);
    for (u32 i = 0; i < 26; i++) mem_write16(0x027FFC9C + 2 * i, (u16)(0x3000 + i));
    mem_write16(0x027FFC9A, 0x0706);  // length 6 in the low byte
    mem_write16(0x027FFCD0, 0x051A);  // length 26
    mem_write16(0x027FFCE4, 0x000D);
    mem_write8(0x027FFC82, 0x1F);
    mem_write8(0x027FFC83, 12);
    mem_write8(0x027FFC84, 31);
    for (u32 i = 0; i < 84; i++) mem_write8(DEST + i, 0xEE);

    ctx->r[0] = DEST;
    call(os_get_owner_info);
    EXPECT_EQ(mem_read8(DEST + 0), 5u) << "language: bits 0-2";
    EXPECT_EQ(mem_read8(DEST + 1), 15u) << "colour: low four bits";
    EXPECT_EQ(mem_read8(DEST + 2), 12u);
    EXPECT_EQ(mem_read8(DEST + 3), 31u);
    for (u32 i = 0; i < 10; i++) EXPECT_EQ(mem_read16(DEST + 4 + 2 * i), (u32)nick[i]) << i;
    EXPECT_EQ(mem_read16(DEST + 24), 0u);
    EXPECT_EQ(mem_read16(DEST + 26), 6u);
    for (u32 i = 0; i < 26; i++) EXPECT_EQ(mem_read16(DEST + 28 + 2 * i), 0x3000u + i) << i;
    EXPECT_EQ(mem_read16(DEST + 80), 0u);
    EXPECT_EQ(mem_read16(DEST + 82), 26u);
    EXPECT_EQ(mem_read8(DEST + 84), 0u) << "nothing past the record";
}

TEST_F(OsInfo, HardwareAddressIsSixBytesAtAnyAlignment) {
    const u8 mac[6] = {0x00, 0x09, 0xBF, 0x12, 0x34, 0x56};
    for (u32 i = 0; i < 6; i++) mem_write8(0x027FFCF4 + i, mac[i]);
    for (u32 offset = 0; offset < 4; offset++) {
        for (u32 i = 0; i < 12; i++) mem_write8(DEST + i, 0xEE);
        ctx->r[0] = DEST + 1 + offset;
        call(os_get_mac_address);
        EXPECT_EQ(mem_read8(DEST + offset), 0xEEu);
        for (u32 i = 0; i < 6; i++) EXPECT_EQ(mem_read8(DEST + 1 + offset + i), mac[i]) << offset;
        EXPECT_EQ(mem_read8(DEST + 7 + offset), 0xEEu) << offset;
    }
}

TEST_F(OsInfo, LowEntropyWords) {
    mem_write16(0x04000100, 0x1234);  // timer 0 counter as stored; the timer is stopped
    mem_write32(0x0205AD1C, 0x01020304);
    mem_write32(0x0205AD20, 0x10203040);
    for (u32 i = 0; i < 6; i++) mem_write8(0x027FFCF4 + i, (u8)(0xA1 + i));
    mem_write32(0x027FFC3C, 0x00000777);
    mem_write32(0x027FFDE8, 0x11111111);
    mem_write32(0x027FFDEC, 0x22222222);
    mem_write32(0x027FFF90, 0x33333333);
    mem_write16(0x027FFF94, 0x4444);
    mem_write16(0x027FFF98, 0x5555);
    mem_write16(0x027FFFA8, 0x0040);
    mem_write16(0x027FFFAA, 0x6666);
    mem_write16(0x027FFFAC, 0x7777);
    const u32 line = mem_read16(0x04000006);
    const u32 gxstat = mem_read32(0x04000600);
    const u32 keys = mem_read16(0x04000130);

    ctx->r[0] = DEST;
    call(os_get_low_entropy_data);
    EXPECT_EQ(mem_read32(DEST + 0), line << 16 | mem_read16(0x04000100));
    EXPECT_EQ(mem_read32(DEST + 4), (0xA6A5u << 16) ^ 0x01020304u);
    EXPECT_EQ(mem_read32(DEST + 8), gxstat ^ 0xA4A3A2A1u ^ 0x10203040u ^ 0x777u);
    EXPECT_EQ(mem_read32(DEST + 12), 0x11111111u);
    EXPECT_EQ(mem_read32(DEST + 16), 0x22222222u);
    EXPECT_EQ(mem_read32(DEST + 20), (0x4444u << 16) ^ 0x33333333u);
    EXPECT_EQ(mem_read32(DEST + 24), 0x66667777u);
    EXPECT_EQ(mem_read32(DEST + 28), 0x55550000u | keys | 0x40u);
}

// ---- VRAM bank owners ------------------------------------------------------------------

TEST_F(OsInfo, InitClearsEveryOwner) {
    mem_write32(BUSY, 0x1FF);
    for (u32 b = 0; b < 10; b++) mem_write16(OWNERS + 2 * b, 0x41);
    call(os_init_vram_owner);
    EXPECT_EQ(mem_read32(BUSY), 0u);
    for (u32 b = 0; b < 9; b++) EXPECT_EQ(mem_read16(OWNERS + 2 * b), 0u) << b;
    EXPECT_EQ(mem_read16(OWNERS + 18), 0x41u) << "nothing past bank I";
}

TEST_F(OsInfo, ReleaseFreesOnlyTheCallersBanks) {
    struct Case {
        const char *name;
        u32 mask, id;
        u32 busy_after;
        u16 owners_after[9];
    };
    // Before every case: banks A, C, E, I owned by 0x41, B and D by 0x42,
    // F busy without owner id, G, H free.
    const u16 owners[9] = {0x41, 0x42, 0x41, 0x42, 0x41, 0, 0, 0, 0x41};
    const u32 busy = 0x13F;
    const Case cases[] = {
        {"A and B: only A is ours", 0x3, 0x41, 0x13E, {0, 0x42, 0x41, 0x42, 0x41, 0, 0, 0, 0x41}},
        {"every bit: A-I at most", 0xFFFF, 0x41, 0x02A, {0, 0x42, 0, 0x42, 0, 0, 0, 0, 0}},
        {"the other id", 0x1FF, 0x42, 0x135, {0x41, 0, 0x41, 0, 0x41, 0, 0, 0, 0x41}},
        {"bits above I only", 0xFE00, 0x41, busy, {0x41, 0x42, 0x41, 0x42, 0x41, 0, 0, 0, 0x41}},
        {"an id compared as a whole word", 0x1FF, 0x10041, busy, {0x41, 0x42, 0x41, 0x42, 0x41, 0, 0, 0, 0x41}},
        {"id 0 frees a busy bank without owner", 0x20, 0, 0x11F, {0x41, 0x42, 0x41, 0x42, 0x41, 0, 0, 0, 0x41}},
        {"free banks are not looked at", 0xC0, 0, busy, {0x41, 0x42, 0x41, 0x42, 0x41, 0, 0, 0, 0x41}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mem_write32(BUSY, busy);
        for (u32 b = 0; b < 9; b++) mem_write16(OWNERS + 2 * b, owners[b]);
        ctx->control = 0x1F;
        ctx->r[0] = c.mask;
        ctx->r[1] = c.id;
        call(os_release_vram_banks);
        EXPECT_EQ(mem_read32(BUSY), c.busy_after);
        for (u32 b = 0; b < 9; b++) EXPECT_EQ(mem_read16(OWNERS + 2 * b), c.owners_after[b]) << b;
        EXPECT_EQ(ctx->control & 0x80, 0u) << "interrupts restored";
    }
}

// ---- Exception handler ------------------------------------------------------------------

constexpr u32 VECTOR = 0x027FFD9C;
constexpr u32 DTCM_VECTOR = 0x027E3FDC;
constexpr u32 RECORD = 0x0205AC90;
constexpr u32 SAVE_AREA = 0x01FFFFE8;

TEST_F(OsInfo, InitKeepsADebuggerVector) {
    const struct {
        u32 vector;
        bool debugger;
    } cases[] = {{0x02600000, true}, {0x027FFFFC, true}, {0x027FFFFF, true}, {0x025FFFFC, false},
                 {0x02800000, false}, {0, false}, {0xFFFF0000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vector);
        mem_write32(VECTOR, c.vector);
        mem_write32(DTCM_VECTOR, 0x1234);
        mem_write32(0x0205AC84, 0x5678);
        call(os_init_exception);
        EXPECT_EQ(mem_read32(0x0205AC8C), c.debugger ? c.vector : 0u);
        EXPECT_EQ(mem_read32(VECTOR), c.debugger ? c.vector : ADDR(os_exception_entry));
        EXPECT_EQ(mem_read32(DTCM_VECTOR), c.debugger ? 0x1234u : ADDR(os_exception_entry));
        EXPECT_EQ(mem_read32(0x0205AC84), 0u) << "no user handler";
    }
    ctx->r[0] = 0x02123457;
    ctx->r[1] = 99;
    call(os_set_user_exception_handler);
    EXPECT_EQ(mem_read32(0x0205AC84), 0x02123457u);
    EXPECT_EQ(mem_read32(0x0205AC88), 99u);
}

// An abort taken in system mode: the BIOS frame on the abort stack, the
// entry save area filled as the entry does, the interrupted mode's sp and
// lr in its bank.
class ExceptionContext : public OsInfo {
protected:
    static constexpr u32 ABORT_SP = 0x02200000;
    static constexpr u32 FRAME = ABORT_SP - 16;
    void SetUp() override {
        OsInfo::SetUp();
        setenv("QM_NOCRASHFILE", "1", 1);  // the stopped runs leave no crash files
        cpu_write_psr(ctx, 0xD7 | 0x20000000, 15, 0);  // abort mode, C set
        ctx->banked_sp[cpu_bank_index(MODE_SYS)] = 0x02280000;
        ctx->banked_lr[cpu_bank_index(MODE_SYS)] = 0x02001235;
        ctx->r[13] = FRAME;
        mem_write32(FRAME + 0, 0x0005707D);    // coprocessor-15 control
        mem_write32(FRAME + 4, 0x6000003F);    // interrupted: system mode, Thumb, Z and C
        mem_write32(FRAME + 8, 0x12121212);    // r12
        mem_write32(FRAME + 12, 0x02004568);   // return address
        const u32 save[6] = {0xA0, 0xA1, 0xA2, 0xA3, FRAME | 1, 0x0200ABCD};
        for (u32 i = 0; i < 6; i++) mem_write32(SAVE_AREA + 4 * i, save[i]);
        for (u32 i = 0; i < 128; i += 4) mem_write32(RECORD + i, 0xEEEEEEEE);
        ctx->r[0] = 1;
        ctx->r[12] = SAVE_AREA;
        check_sp = true;
    }
    void expect_record() {
        EXPECT_EQ(mem_read32(RECORD + 0), 0x6000003Fu);
        for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read32(RECORD + 4 + 4 * i), 0xA0u + i);
        for (u32 i = 0; i < 8; i++) EXPECT_EQ(mem_read32(RECORD + 20 + 4 * i), 0xC0DE0004u + i);
        EXPECT_EQ(mem_read32(RECORD + 52), 0x12121212u);
        EXPECT_EQ(mem_read32(RECORD + 56), 0x02280000u);
        EXPECT_EQ(mem_read32(RECORD + 60), 0x02001235u);
        EXPECT_EQ(mem_read32(RECORD + 64), 0x02004568u);
        EXPECT_EQ(mem_read32(RECORD + 68), 0xEEEEEEEEu) << "not written";
        EXPECT_EQ(mem_read32(RECORD + 100), 0x0005707Du);
        EXPECT_EQ(mem_read32(RECORD + 108), 1u);
        EXPECT_EQ(mem_read32(RECORD + 112), SAVE_AREA);
        EXPECT_EQ(mem_read32(RECORD + 116), 0x200000D7u);
    }
};

TEST_F(ExceptionContext, SavedWithoutAUserHandler) {
    mem_write32(0x0205AC84, 0);
    call(os_exception_report);
    expect_record();
    EXPECT_EQ(cpu_read_psr(ctx, 0), 0x200000D7u) << "back in the abort mode";
    EXPECT_EQ(ctx->r[0], 1u);
}

u32 handler_r0, handler_r1, handler_mode;
void user_handler(CpuContext *c) {
    handler_r0 = c->r[0];
    handler_r1 = c->r[1];
    handler_mode = cpu_read_psr(c, 0) & 0xFF;
}

TEST_F(ExceptionContext, UserHandlerRunsInSystemModeOnTheSameStack) {
    dispatch_register_host(0x02120000, 0, user_handler);
    mem_write32(0x0205AC84, 0x02120000);
    mem_write32(0x0205AC88, 0x77);
    handler_mode = 0;
    call(os_exception_report);
    expect_record();
    EXPECT_EQ(handler_r0, RECORD);
    EXPECT_EQ(handler_r1, 0x77u);
    EXPECT_EQ(handler_mode, 0x9Fu);
    EXPECT_EQ(ctx->r[0], 1u);
}

// The handler never returns: the run stops with a report, after the
// context and the user handler for an abort, at once from any other mode.
TEST_F(ExceptionContext, EntryStopsTheRun) {
    dispatch_register_host(0x02120000, 0, [](CpuContext *c) {
        fprintf(stderr, "user handler r0=%08x mode=%02x\n", c->r[0], cpu_read_psr(c, 0) & 0xFF);
    });
    mem_write32(0x0205AC84, 0x02120000);
    mem_write32(0x0205AC8C, 0);
    ctx->r[0] = 0xA0;
    ctx->r[1] = 0xA1;
    EXPECT_EXIT(call(os_exception_entry), testing::ExitedWithCode(2),
                "user handler r0=0205ac90 mode=9f\n(.|\n)*guest exception \\(mode 17, return address 02004568\\)");
    cpu_write_psr(ctx, 0xD2, 15, 0);  // entered from IRQ mode
    EXPECT_EXIT(call(os_exception_entry), testing::ExitedWithCode(2), "^(FATAL: )?guest exception \\(mode 12");
}

TEST_F(OsInfo, ProtectionUnitHelpers) {
    call(os_get_dtcm_base);
    EXPECT_EQ(ctx->r[0], 0x027E0000u);
    // The others only program coprocessor 15, which the machine accepts.
    call(os_enable_protection_unit);
    call(os_disable_protection_unit);
    ctx->r[0] = 0xF0;
    ctx->r[1] = 0x30;
    call(os_set_data_permissions);
    ctx->r[0] = 0x0200002B;
    call(os_set_protection_region1);
    call(os_set_protection_region2);
    call(os_get_dtcm_base);
    EXPECT_EQ(ctx->r[0], 0x027E0000u) << "the DTCM stays where it is";
}

}  // namespace
