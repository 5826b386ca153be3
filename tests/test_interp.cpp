// Interpreter fallback: guest ARM and Thumb code without a translated
// function runs on the CPU emulator over the same guest memory, leaves at
// the first translated function it reaches, takes SWIs and interrupts, and
// refuses unmapped accesses. The snippets are our own (interp_fixtures/).
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "interp_fixtures.h"
#include "table_builder.h"

namespace {

const u32 HANDLER = 0x02031000;      // host interrupt handler
const u32 IRQ_STACK = 0x02380000;
const u32 NOWHERE = 0x02000F00;      // a return address nothing executes
const u32 MOV_R0_2 = 0xE3A00002;
const u32 SENTINEL = 0xFFFFFFF0;     // GuestTest's sentinel return address

int host_a_calls;
u32 host_a_lr[4];
int handler_calls;
int vblanks_wanted;  // the handler raises the flag at this many interrupts
u32 handler_pushed_r2, handler_spsr;

void host_a(CpuContext *ctx) {
    host_a_lr[host_a_calls++ & 3] = ctx->r[14];
    ctx->r[0] *= 3;
}
void host_b(CpuContext *) { mem_write32(fx::arm_patch_site, MOV_R0_2); }
void host_d(CpuContext *ctx) { rt_jump(ctx, SENTINEL, fx::arm_call_unwind + 4); }
void host_e(CpuContext *ctx) {
    ctx->r[14] = NOWHERE;
    rt_call(ctx, fx::arm_sum);
}
// The frame around arm_call_unwind: a dispatched call that expects the
// sentinel, calling the interpreted code from translated code.
void host_outer(CpuContext *ctx) {
    ctx->r[14] = NOWHERE;
    rt_call(ctx, fx::arm_call_unwind);
}
void host_listed_version(CpuContext *ctx) { ctx->r[0] = 0x5A5A; }

// Interrupt handler: records what the interrupted code had, acknowledges
// VBlank and raises the flag the interpreted code waits for.
void vblank_handler(CpuContext *ctx) {
    handler_calls++;
    handler_pushed_r2 = mem_read32(ctx->r[13] + 8);
    handler_spsr = ctx->spsr;
    mem_write32(0x04000214, 1);
    if (handler_calls == vblanks_wanted) mem_write32(fx::flag_word, 5);
}

class Interp : public GuestTest {
protected:
    TestTable t;
    void SetUp() override {
        GuestTest::SetUp();
        log_level = 0;
        loop_budget = 0;
        t.use();  // no table functions: only the host functions below dispatch
        for (size_t i = 0; i < sizeof fx::image; i++) mem_write8(fx::image_base + (u32)i, fx::image[i]);
        dispatch_register_host(fx::host_a, 0, host_a);
        dispatch_register_host(fx::host_b, 0, host_b);
        dispatch_register_host(fx::host_d, 0, host_d);
        dispatch_register_host(fx::host_e, 0, host_e);
        host_a_calls = 0;
        handler_calls = 0;
        vblanks_wanted = 1;
        ctx->banked_sp[2] = IRQ_STACK;
    }
    void TearDown() override {
        function_table_use(&guest_function_table);
        GuestTest::TearDown();
    }
    u32 run(u32 address, std::initializer_list<u32> args) {
        int i = 0;
        for (u32 a : args) ctx->r[i++] = a;
        call_address(address);
        return ctx->r[0];
    }
    // VBlank interrupts on, with the handler at `handler`.
    void vblank_irq(u32 handler) {
        mem_write32(dtcm_base + 0x3FFC, handler);
        mem_write16(0x04000004, 8);  // DISPSTAT: VBlank interrupt
        machine.ie = 1;
        machine.ime = 1;
        ctx->control = MODE_SYS;     // I and F clear
    }
};

struct RunCase {
    const char *name;
    u32 address;
    std::vector<u32> args;
    u32 result;
};

TEST_F(Interp, RunsArmAndThumbCode) {
    const RunCase cases[] = {
        {"arm loop", fx::arm_sum, {10}, 55},
        {"thumb loop", fx::thumb_sum | 1, {10}, 55},
        {"arm calls thumb", fx::arm_to_thumb, {10}, 56},
        {"thumb calls arm", fx::thumb_to_arm | 1, {10}, 56},
        {"straight line", fx::arm_straight, {0}, 7},
        {"arm swi divide", fx::arm_swi_divide, {100, 7}, 14 + (2 << 8)},
        {"thumb swi divide", fx::thumb_swi_divide | 1, {100, 7}, 14 + (2 << 8)},
        {"hardware divider", fx::arm_divider, {100, 7}, 14},
    };
    for (const RunCase &c : cases) {
        for (size_t i = 0; i < c.args.size(); i++) ctx->r[i] = c.args[i];
        call_address(c.address);
        EXPECT_EQ(ctx->r[0], c.result) << c.name;
        EXPECT_EQ(ctx->control & 0x3F, (u32)MODE_SYS) << c.name << ": back in ARM state, same mode";
    }
}

TEST_F(Interp, SwiCopyContinuesAfterTheService) {
    for (u32 i = 0; i < 3; i++) mem_write32(0x02001000 + 4 * i, 0x11110000 + i);
    EXPECT_EQ(run(fx::arm_swi_copy, {0x02001000, 0x02002000, 3}), 7u);
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(mem_read32(0x02002000 + 4 * i), 0x11110000 + i);
    EXPECT_EQ(mem_read32(0x0200200C), 0u);
}

// The interpreted code leaves the emulator at the first block that starts a
// translated function, which is called with the return address into the
// interpreted code, and the interpretation goes on from there.
TEST_F(Interp, LeavesAtTheFirstTranslatedFunction) {
    struct Case {
        u32 address;
        u32 lr1, lr2;
    } cases[] = {
        {fx::arm_call_host, fx::arm_call_host + 12, fx::arm_call_host + 20},
        {(fx::thumb_call_host & ~1u), (fx::thumb_call_host & ~1u) + 9, (fx::thumb_call_host & ~1u) + 15},
    };
    for (const Case &c : cases) {
        host_a_calls = 0;
        u32 entry = c.address | (c.address == fx::arm_call_host ? 0 : 1);
        EXPECT_EQ(run(entry, {2}), 36u);  // a = 3 * 3 = 9; 9 + 27
        EXPECT_EQ(host_a_calls, 2);
        EXPECT_EQ(host_a_lr[0], c.lr1);
        EXPECT_EQ(host_a_lr[1], c.lr2);
    }
}

TEST_F(Interp, BranchToTranslatedFunctionReturnsToTheCaller) {
    EXPECT_EQ(run(fx::arm_tail_host, {4}), 15u);
    EXPECT_EQ(host_a_calls, 1);
    EXPECT_EQ(host_a_lr[0], SENTINEL_LR);
}

TEST_F(Interp, TranslatedCodeCanInterpretAgainInside) {
    EXPECT_EQ(run(fx::arm_call_interp, {10}), 1055u);
}

TEST_F(Interp, UnwindFromInsideEndsTheFallback) {
    dispatch_register_host(0x02030500, 0, host_outer);
    check_sp = false;  // the unwound code never pops what it pushed
    ctx->r[0] = 1;
    call_address(0x02030500);
    EXPECT_NE(ctx->r[0], 0xEEu) << "code after the unwinding call ran";
}

TEST_F(Interp, TargetAtTheExpectedReturnRunsNothing) {
    ctx->r[0] = 10;
    EXPECT_EQ(interp_run(ctx, fx::arm_sum | 1, fx::arm_sum, "call to"), 1);
    EXPECT_EQ(ctx->r[0], 10u);
}

TEST_F(Interp, ReportsEachTargetOnce) {
    static u32 round;  // a target no other test (or earlier repetition) uses
    const u32 copy = 0x02020000 + 0x100 * round++;
    for (u32 i = 0; i < 8; i++) mem_write32(copy + 4 * i, mem_read32(fx::arm_sum + 4 * i));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(copy, {4}), 10u);
    EXPECT_EQ(run(copy, {5}), 15u);
    std::string out = testing::internal::GetCapturedStderr();
    char line[80];
    snprintf(line, sizeof line, "fallback: call to %08x runs on the interpreter (lr fffffff0)\n", copy);
    EXPECT_EQ(out, line);
}

// Every access goes through the guest memory functions or the same bytes:
// the interpreter reads what translated code reads.
TEST_F(Interp, LoadsSeeWhatTranslatedCodeSees) {
    machine.wramcnt = 0;
    for (u32 i = 0; i < 0x40; i++) {
        machine.itcm[i] = (u8)(0x10 + i);
        main_ram[i] = (u8)(0x20 + i);
        main_ram[0x3E4000 + i] = (u8)(0x30 + i);
        dtcm_mem[i] = (u8)(0x40 + i);
        machine.wram[i] = (u8)(0x50 + i);
        machine.palette[i] = (u8)(0x60 + i);
        machine.oam[i] = (u8)(0x70 + i);
        machine.sysmem[i] = (u8)(0x80 + i);
        machine.bios9[i] = (u8)(0x90 + i);
    }
    machine.keyinput = 0x3F5;
    const u32 addresses[] = {0x00000010, 0x01FF8014, 0x02400018, 0x027E001C, 0x027E4020, 0x03000024,
                             0x04000130, 0x05000028, 0x0700002C, 0x08000020, 0x09000000, 0x0B000030,
                             0xFFFF0034};
    for (u32 a : addresses) {
        EXPECT_EQ(run(fx::arm_load32, {a}), mem_read32(a)) << std::hex << a;
        EXPECT_EQ(run(fx::arm_load16, {a + 2}), mem_read16(a + 2)) << std::hex << a;
        EXPECT_EQ(run(fx::arm_load8, {a + 1}), mem_read8(a + 1)) << std::hex << a;
    }
    EXPECT_EQ(run(fx::arm_load32, {0x08000000}), 0xFFFFFFFFu);
    EXPECT_EQ(run(fx::arm_load32, {0x01FF8010}), run(fx::arm_load32, {0x00000010})) << "ITCM has one buffer";
}

TEST_F(Interp, StoresGoWhereTranslatedCodeStores) {
    machine.wramcnt = 0;
    struct Case {
        const char *name;
        u32 snippet, address, value;
        u32 check_address;
        int width;
        u32 expect;
    } cases[] = {
        {"ITCM upper alias", fx::arm_store32, 0x01FF8020, 0xA1B2C3D4, 0x00000020, 4, 0xA1B2C3D4},
        {"main memory mirror", fx::arm_store32, 0x02400024, 0x01020304, 0x02000024, 4, 0x01020304},
        {"DTCM", fx::arm_store16, 0x027E0028, 0xBEEF, 0x027E0028, 2, 0xBEEF},
        {"main memory above DTCM", fx::arm_store8, 0x027E402A, 0x5A, 0x023E402A, 1, 0x5A},
        {"shared WRAM", fx::arm_store32, 0x0300002C, 0xCAFEF00D, 0x0300002C, 4, 0xCAFEF00D},
        {"palette byte write dropped", fx::arm_store8, 0x05000030, 0x77, 0x05000030, 2, 0},
        {"palette halfword", fx::arm_store16, 0x05000032, 0x7C1F, 0x05000032, 2, 0x7C1F},
        {"I/O register IE", fx::arm_store32, 0x04000210, 0x00040001, 0x04000210, 4, 0x00040001},
        {"add-on slot write dropped", fx::arm_store32, 0x08000000, 0x12345678, 0x08000000, 4, 0xFFFFFFFF},
        {"system region", fx::arm_store32, 0x0B000034, 0x600DF00D, 0x0B000034, 4, 0x600DF00D},
    };
    for (const Case &c : cases) {
        run(c.snippet, {c.address, c.value});
        u32 got = c.width == 4 ? mem_read32(c.check_address)
                  : c.width == 2 ? mem_read16(c.check_address)
                                 : mem_read8(c.check_address);
        EXPECT_EQ(got, c.expect) << c.name;
    }
}

TEST_F(Interp, UnmappedAccessesRefuseTheCode) {
    struct Case {
        u32 snippet;
        const char *lines;
    } cases[] = {
        {fx::arm_unmapped_read, "fallback: unmapped read at 0c000000\n"
                                "fallback: Invalid memory read (UC_ERR_READ_UNMAPPED) at"},
        {fx::arm_unmapped_write, "fallback: unmapped write at 0c000000\n"
                                 "fallback: Invalid memory write (UC_ERR_WRITE_UNMAPPED) at"},
        {fx::arm_unmapped_fetch, "fallback: unmapped fetch at 0c000000\n"
                                 "fallback: Invalid memory fetch (UC_ERR_FETCH_UNMAPPED) at"},
    };
    for (const Case &c : cases) {
        ctx->r[14] = SENTINEL_LR;
        testing::internal::CaptureStderr();
        EXPECT_EQ(interp_run(ctx, c.snippet, SENTINEL_LR, "call to"), 0);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.lines), std::string::npos) << out;
        char from[32];
        snprintf(from, sizeof from, "(from %08x)\n", c.snippet);
        EXPECT_NE(out.find(from), std::string::npos) << out;
    }
    // The emulator is still usable afterwards.
    EXPECT_EQ(run(fx::arm_sum, {3}), 6u);
}

// Every test's runs stop at the sentinel, an unmapped address; a run that
// goes there when another address is expected must still fail there.
TEST_F(Interp, UnmappedFetchAtAFormerStopAddress) {
    EXPECT_EQ(run(fx::arm_sum, {3}), 6u);
    ctx->r[0] = 3;
    ctx->r[14] = SENTINEL_LR;
    testing::internal::CaptureStderr();
    EXPECT_EQ(interp_run(ctx, fx::arm_sum, NOWHERE, "jump to"), 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("fallback: unmapped fetch at fffffff0\n"), std::string::npos) << out;
}

TEST_F(Interp, UnmappedAccessThroughTheDispatcherIsFatal) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            ctx->r[14] = SENTINEL_LR;
            rt_call(ctx, fx::arm_unmapped_read);
        },
        testing::ExitedWithCode(2), "call to 0201[0-9a-f]{4}: no recompiled function there \\(lr=fffffff0\\)");
}

TEST_F(Interp, OtherExceptionsRefuseTheCode) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(interp_run(ctx, fx::arm_bkpt, SENTINEL_LR, "jump to"), 0);
    std::string out = testing::internal::GetCapturedStderr();
    char line[64];
    snprintf(line, sizeof line, "fallback: exception 7 at %08x\n", fx::arm_bkpt);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST_F(Interp, RegisterBanksGoBothWays) {
    ctx->banked_sp[3] = 0x02300100;  // SVC's sp, loaded into the emulator
    EXPECT_EQ(run(fx::arm_modes, {0x02300200}), 0x02300100u);
    EXPECT_EQ(ctx->banked_sp[2], 0x02300200u);
    EXPECT_EQ(ctx->banked_lr[2], 0x02300201u);
    EXPECT_EQ(ctx->banked_spsr[2], 0x10u);
    EXPECT_EQ(ctx->control & 0x1F, (u32)MODE_SYS);
}

TEST_F(Interp, RunsInTheContextsModeWithItsSpsr) {
    cpu_set_cpsr(ctx, MODE_SVC | PSR_I);
    ctx->r[13] = STACK_TOP;
    ctx->spsr = 0x6000001F;
    ctx->banked_sp[0] = 0x02340000;
    EXPECT_EQ(run(fx::arm_sum, {4}), 10u);
    EXPECT_EQ(ctx->control & 0xFF, (u32)(MODE_SVC | PSR_I));
    EXPECT_EQ(ctx->spsr, 0x6000001Fu);
    EXPECT_EQ(ctx->banked_sp[0], 0x02340000u);
}

// Code changed behind the emulator's back is translated again: between
// fallbacks, and by translated code that the interpreted code calls.
TEST_F(Interp, PatchedCodeRunsPatched) {
    EXPECT_EQ(run(fx::arm_patch_site, {}), 1u);
    mem_write32(fx::arm_patch_site, MOV_R0_2);
    EXPECT_EQ(run(fx::arm_patch_site, {}), 2u);
}

TEST_F(Interp, CodePatchedByATranslatedCalleeRunsPatched) {
    EXPECT_EQ(run(fx::arm_patch_call, {}), 0x12u);
}

// The stop address lies in the middle of code already translated.
TEST_F(Interp, StopsAtAnExpectedAddressInsideTranslatedCode) {
    EXPECT_EQ(run(fx::arm_straight, {0}), 7u);
    ctx->r[0] = 0;
    EXPECT_EQ(interp_run(ctx, fx::arm_straight, fx::arm_straight_mid, "jump to"), 1);
    EXPECT_EQ(ctx->r[0], 3u);
}

// A loop without I/O still takes interrupts: time moves every 50,000
// instructions and the handler runs between slices.
TEST_F(Interp, LongLoopsTakeInterrupts) {
    const struct {
        const char *name;
        u32 snippet;
    } cases[] = {{"arm", fx::arm_spin_flag}, {"thumb", fx::thumb_spin_flag | 1}};
    for (const auto &c : cases) {
        SetUp();
        dispatch_register_host(HANDLER, 0, vblank_handler);
        vblank_irq(HANDLER);
        vblanks_wanted = 3;
        const u64 frame = sched.frame;
        u32 spins = run(c.snippet, {fx::flag_word});
        EXPECT_EQ(handler_calls, 3) << c.name;
        EXPECT_EQ(sched.frame - frame, 3u) << c.name;
        EXPECT_GT(spins, 300000u) << c.name;
        EXPECT_EQ(ctx->control & 0xFF, (u32)MODE_SYS) << c.name << ": back in the interrupted mode";
        EXPECT_EQ(handler_spsr & 0x9F, (u32)MODE_SYS) << c.name << ": interrupted with I clear";
        EXPECT_EQ((handler_spsr >> 5) & 1, c.snippet & 1) << c.name << ": interrupted state";
    }
}

TEST_F(Interp, InterpretedInterruptHandler) {
    vblank_irq(fx::arm_irq_handler);
    run(fx::arm_spin_flag, {fx::flag_word});
    EXPECT_EQ(mem_read32(fx::flag_word), 1u);
    EXPECT_EQ(machine.if_ & 1, 0u);
}

// A polling loop lets time pass with every read of the display status; the
// interrupt is taken at the next block, with the loop's live registers, and
// no read happens twice.
TEST_F(Interp, PollingLoopTakesTheInterruptAtOnce) {
    dispatch_register_host(HANDLER, 0, vblank_handler);
    vblank_irq(HANDLER);
    u32 polls = run(fx::arm_poll_flag, {fx::flag_word});
    EXPECT_EQ(handler_calls, 1);
    const u32 cycles_per_poll = 64;
    const u32 polls_to_vblank = (VBLANK_LINE * CYCLES_PER_LINE + cycles_per_poll - 1) / cycles_per_poll;
    EXPECT_EQ(polls, polls_to_vblank + 1) << "interrupt taken right after the read that reached VBlank";
    EXPECT_EQ(sched.cycles, (u64)polls * cycles_per_poll + 512) << "one time step per read, plus the entry";
    EXPECT_EQ(handler_pushed_r2, 0x04000004u) << "the handler saw the loop's registers";
    EXPECT_EQ(handler_spsr & PSR_I, 0u);
}

TEST_F(Interp, WaitForInterruptHalts) {
    dispatch_register_host(HANDLER, 0, vblank_handler);
    vblank_irq(HANDLER);
    u32 halts = sched.halt_count;
    EXPECT_EQ(run(fx::arm_wfi_flag, {fx::flag_word}), 5u);
    EXPECT_EQ(sched.halt_count, halts + 1);
    EXPECT_EQ(sched.line, (u32)VBLANK_LINE);
}

TEST_F(Interp, BuiltInListRunsTranslatedAddressesOnTheInterpreter) {
    const u32 list[] = {0x02000000, fx::arm_listed, 0x02300000};
    t.table.interp_list = list;
    t.table.interp_count = 3;
    t.use();
    dispatch_register_host(fx::arm_listed, 0, host_listed_version);
    EXPECT_EQ(interp_listed(fx::arm_listed | 1), 1);
    EXPECT_EQ(interp_listed(fx::arm_listed + 4), 0);
    // Loops back to its own entry, then leaves at host_a.
    EXPECT_EQ(run(fx::arm_listed, {3, 0}), 9u);
    EXPECT_EQ(host_a_calls, 1);
    t.table.interp_count = 0;
    t.use();
    EXPECT_EQ(run(fx::arm_listed, {3, 0}), 0x5A5Au);
}

// Environment switches are read once per process, so these run in a fresh
// process of their own.
class InterpEnv : public Interp {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        Interp::SetUp();
    }
};

TEST_F(InterpEnv, ListedAddressRunsOnTheInterpreter) {
    EXPECT_EXIT(
        {
            char list[128];
            snprintf(list, sizeof list, "zz, -5, 0x%x, %x", fx::arm_listed | 1, 0x02300000);
            setenv("QM_INTERP", list, 1);
            dispatch_register_host(fx::arm_listed, 0, host_listed_version);
            u32 r = run(fx::arm_listed, {3, 0});
            fprintf(stderr, "result %x listed %d %d %d\n", r, interp_listed(fx::arm_listed),
                    interp_listed(0x02300001), interp_listed(0x02300004));
            exit(0);
        },
        testing::ExitedWithCode(0), "result 9 listed 1 1 0");
}

TEST_F(InterpEnv, TraceAndDump) {
    EXPECT_EXIT(
        {
            char dump[64];
            snprintf(dump, sizeof dump, "%x,10", fx::arm_call_host);
            setenv("QM_IDUMP", dump, 1);
            setenv("QM_ITRACE", "1", 1);
            testing::internal::CaptureStderr();
            run(fx::arm_call_host, {2});
            std::string out = testing::internal::GetCapturedStderr();
            char block[64];
            char native[64];
            snprintf(block, sizeof block, "itrace %08x r0 00000002 r1 ", fx::arm_call_host);
            snprintf(native, sizeof native, "itrace native %08x (lr %08x)\n", fx::host_a, fx::arm_call_host + 12);
            u8 bytes[32] = {};
            FILE *f = fopen("idump.bin", "rb");
            size_t n = f ? fread(bytes, 1, sizeof bytes, f) : 0;
            if (f) fclose(f);
            unlink("idump.bin");
            int dump_ok = n == 16;
            for (size_t i = 0; i < n; i++) dump_ok &= bytes[i] == mem_read8(fx::arm_call_host + (u32)i);
            fprintf(stderr, "block %d native %d dump %d\n", out.find(block) != std::string::npos,
                    out.find(native) != std::string::npos, dump_ok);
            exit(0);
        },
        testing::ExitedWithCode(0), "block 1 native 1 dump 1");
}

}  // namespace
