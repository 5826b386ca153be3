#include "guest_fixture.h"

namespace {

class Cpu : public GuestTest {
protected:
    static constexpr u32 HANDLER = 0x02010000;
    void SetUp() override {
        GuestTest::SetUp();
        mem_write32(dtcm_base + 0x3FFC, HANDLER);
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
    }
};

TEST_F(Cpu, BankSwitchingFollowsTheMode) {
    ctx->r[13] = 0x1000;
    ctx->r[14] = 0x2000;
    cpu_set_cpsr(ctx, MODE_USR);  // SYS -> USR: same bank
    EXPECT_EQ(ctx->r[13], 0x1000u);
    EXPECT_EQ(ctx->r[14], 0x2000u);
    ctx->banked_sp[2] = 0x3000;
    ctx->banked_lr[2] = 0x4000;
    cpu_set_cpsr(ctx, 0x92);  // -> IRQ
    EXPECT_EQ(ctx->r[13], 0x3000u);
    EXPECT_EQ(ctx->r[14], 0x4000u);
    ctx->r[13] = 0x3100;
    cpu_set_cpsr(ctx, 0xF0000000u | MODE_SYS);
    EXPECT_EQ(ctx->r[13], 0x1000u);
    EXPECT_EQ(ctx->banked_sp[2], 0x3100u);
    EXPECT_EQ(cpu_read_psr(ctx, 0), 0xF000001Fu);
    EXPECT_EQ(cpu_bank_index(0x14), 0);  // undefined mode codes use the user bank
    EXPECT_EQ(cpu_bank_index(MODE_UND), 5);
}

TEST_F(Cpu, MsrFieldsAndTheThumbBit) {
    cpu_set_cpsr(ctx, 0xDF);
    cpu_write_psr(ctx, 0xA8000010, 8, 0);  // flags only
    EXPECT_EQ(ctx->n, 1u);
    EXPECT_EQ(ctx->z, 0u);
    EXPECT_EQ(ctx->c, 1u);
    EXPECT_EQ(ctx->q, 1u);
    EXPECT_EQ(ctx->control & 0xFF, 0xDFu);
    cpu_write_psr(ctx, 0x3F, 1, 0);  // cannot set T
    EXPECT_EQ(ctx->control & 0xFF, 0x1Fu);
    ctx->control |= PSR_T;
    cpu_write_psr(ctx, 0x1F, 1, 0);  // can clear it
    EXPECT_EQ(ctx->control & PSR_T, 0u);
    cpu_write_psr(ctx, 0x12345678, 0xF, 1);
    EXPECT_EQ(ctx->spsr, 0x12345678u);
    EXPECT_EQ(cpu_read_psr(ctx, 1), 0x12345678u);
}

struct Seen {
    int calls;
    u32 mode, r0, lr, sp;
    u32 frame[6];
};
Seen seen;
void record_handler(CpuContext *ctx) {
    seen.calls++;
    seen.mode = ctx->control & 0xFF;
    seen.r0 = ctx->r[0];
    seen.lr = ctx->r[14];
    seen.sp = ctx->r[13];
    for (int i = 0; i < 6; i++) seen.frame[i] = mem_read32(ctx->r[13] + 4 * (u32)i);
    ctx->r[0] = ctx->r[1] = ctx->r[2] = ctx->r[3] = ctx->r[12] = 0xDEAD;
    machine.if_ = 0;
}

TEST_F(Cpu, InterruptEntersTheHandlerLikeTheBootProgram) {
    dispatch_register_host(HANDLER, 0, record_handler);
    seen = {};
    ctx->banked_sp[2] = 0x02380000;
    for (u32 i = 0; i < 4; i++) ctx->r[i] = 0x100 + i;
    ctx->r[12] = 0x112;
    cpu_set_cpsr(ctx, 0x1F);  // SYS, interrupts on
    machine.ime = 1;
    machine.ie = 1;
    machine.if_ = 1;
    irq_check(ctx);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.mode, 0x92u);
    EXPECT_EQ(seen.r0, 0x04000000u);
    EXPECT_EQ(seen.lr, 0xFFFF0298u);
    EXPECT_EQ(seen.sp, 0x02380000u - 24);
    const u32 frame[6] = {0x100, 0x101, 0x102, 0x103, 0x112, 0xFFFF029C};
    for (int i = 0; i < 6; i++) EXPECT_EQ(seen.frame[i], frame[i]) << i;
    // Back in the interrupted mode with its registers.
    EXPECT_EQ(ctx->control & 0xFF, 0x1Fu);
    EXPECT_EQ(ctx->r[13], STACK_TOP);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(ctx->r[i], 0x100 + i);
    EXPECT_EQ(ctx->r[12], 0x112u);
    EXPECT_EQ(ctx->banked_sp[2], 0x02380000u);
    EXPECT_EQ(last_irq_handler, HANDLER);
}

TEST_F(Cpu, InterruptIsTakenOnlyWhenDue) {
    dispatch_register_host(HANDLER, 0, record_handler);
    struct Case { u32 ime, ie, if_, control; int taken; } cases[] = {
        {1, 1, 1, 0x1F, 1}, {0, 1, 1, 0x1F, 0}, {1, 0, 1, 0x1F, 0},
        {1, 2, 1, 0x1F, 0}, {1, 1, 1, 0x9F, 0}, {1, 0x40000, 0x40000, 0x1F, 1},
    };
    for (const Case &c : cases) {
        seen = {};
        ctx->banked_sp[2] = 0x02380000;
        cpu_set_cpsr(ctx, c.control);
        machine.ime = c.ime;
        machine.ie = c.ie;
        machine.if_ = c.if_;
        irq_check(ctx);
        EXPECT_EQ(seen.calls, c.taken) << c.ime << " " << c.ie << " " << c.if_ << " " << c.control;
    }
    irq_check(nullptr);  // no context: nothing
}

TEST_F(Cpu, ClearingIWithAPendingInterruptEntersAtOnce) {
    dispatch_register_host(HANDLER, 0, record_handler);
    seen = {};
    ctx->banked_sp[2] = 0x02380000;
    cpu_set_cpsr(ctx, 0x9F);
    machine.ime = 1;
    machine.ie = machine.if_ = 4;
    cpu_write_psr(ctx, 0x1F, 1, 0);
    EXPECT_EQ(seen.calls, 1);
    cpu_write_psr(ctx, 0x9F, 1, 0);
    machine.if_ = 4;
    cpu_write_psr(ctx, 0x9F, 1, 0);  // I stays set: nothing
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(Cpu, InterruptInIrqModePushesBelowTheCurrentStack) {
    dispatch_register_host(HANDLER, 0, record_handler);
    seen = {};
    cpu_set_cpsr(ctx, 0x12);  // IRQ mode, I clear
    ctx->r[13] = 0x02370000;
    machine.ime = machine.ie = machine.if_ = 1;
    irq_check(ctx);
    EXPECT_EQ(seen.sp, 0x02370000u - 24);
    EXPECT_EQ(ctx->r[13], 0x02370000u);
    EXPECT_EQ(ctx->control & 0xFF, 0x12u);
}

TEST_F(Cpu, InterruptCostIsChargedFromTheEnvironment) {
    dispatch_register_host(HANDLER, 0, record_handler);
    struct Case { const char *value; u64 cycles; } cases[] = {
        {"0", 0}, {nullptr, 512}, {"100", 100}, {"-5", 512}, {"junk", 512}, {"99999999999", 512},
    };
    for (const Case &c : cases) {
        if (c.value) setenv("QM_IRQCOST", c.value, 1); else unsetenv("QM_IRQCOST");
        irq_cost = -1;
        sched_reset();
        cpu_set_cpsr(ctx, 0x1F);
        ctx->banked_sp[2] = 0x02380000;
        machine.ime = machine.ie = machine.if_ = 1;
        irq_check(ctx);
        EXPECT_EQ(sched.cycles, c.cycles) << (c.value ? c.value : "unset");
    }
}

TEST_F(Cpu, Cp15ReadsAndWrites) {
    auto mrc = [](u32 crn, u32 crm, u32 op2) { return 0xEE100F10u | crn << 16 | crm | op2 << 5; };
    EXPECT_EQ(cp15_read(ctx, mrc(0, 0, 0)), 0x41059461u);
    EXPECT_EQ(cp15_read(ctx, mrc(0, 0, 1)), 0x0F0D2112u);
    EXPECT_EQ(cp15_read(ctx, mrc(1, 0, 0)), 0x00012078u);
    EXPECT_EQ(cp15_read(ctx, mrc(9, 1, 0)), 0x027E000Au);
    EXPECT_EQ(cp15_read(ctx, mrc(9, 1, 1)), 0x20u);
    EXPECT_EQ(cp15_read(ctx, mrc(6, 0, 0)), 0u);
    cp15_write(ctx, mrc(9, 1, 0), 0x0B00000A, 0);
    EXPECT_EQ(dtcm_base, 0x0B000000u);
    EXPECT_EQ(cp15_read(ctx, mrc(9, 1, 0)), 0x0B00000Au);
    cp15_write(ctx, mrc(9, 1, 1), 0x0C, 0);
    EXPECT_EQ(itcm_size, 512u << 6);
    cp15_write(ctx, 0xEE000E10u | 9 << 16 | 1, 0x0C000000, 0);  // another coprocessor: ignored
    EXPECT_EQ(dtcm_base, 0x0B000000u);
}

TEST_F(Cpu, Cp15WaitForInterruptHalts) {
    dispatch_register_host(HANDLER, 0, record_handler);
    seen = {};
    ctx->banked_sp[2] = 0x02380000;
    cpu_set_cpsr(ctx, 0x1F);
    machine.ime = 1;
    machine.ie = 1;  // VBlank
    machine.dispstat = 8;
    cp15_write(ctx, 0xEE070F90u, 0, 0x02000000);  // c7, c0, 4
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(sched.line, 192u);
}

}  // namespace
