// The ARM7 on the CPU emulator with our own test boot program and ARM7
// program (tests/fixtures), its I/O registers and its SPI devices.
//
// Each Unicorn engine reserves about 1 GiB of address space and is slow to
// create, so this program creates one and gives every test a fresh machine
// in it.
#include <unistd.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "romfs.h"
#include "runtime.h"
#include "test_files.h"

namespace {

const u32 PROGRAM_BASE = 0x02380000;
const u32 SNIPPET_BASE = 0x02000000;

// Words of the test program's status block.
enum : u32 {
    ST_MAGIC = 0x04,
    ST_VBLANKS = 0x08,
    ST_FIFO_WORDS = 0x0C,
    ST_THUMB_HALT = 0x10,
    ST_NAPS = 0x14,
    ST_IRQS = 0x18,
    ST_SAMPLE = 0x1C,
};

alignas(4096) u8 ram[MAIN_RAM_SIZE];
u8 header[0x200];

void write_file(const std::string &path, size_t size) {
    std::vector<u8> data(size, 0xEA);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (size) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

u32 ram32(u32 address) { return host_load32(ram + (address & 0x3FFFFF)); }
u32 status(u32 offset) { return ram32(PROGRAM_BASE + offset); }

// One emulator for the whole program; the cartridge header names the test
// program's entry.
void engine_once() {
    static int state;
    if (!state) {
        main_ram = ram;
        host_store32(header + 0x34, PROGRAM_BASE);
        rom_image_set(header, sizeof header);
        state = arm7_init(ARM7_TEST_BIOS) == 0 ? 1 : -1;
    }
    ASSERT_EQ(state, 1) << "the ARM7 could not be set up with " << ARM7_TEST_BIOS;
}

// A machine as at power-on with the test program in main memory and the
// ARM7 at its entry, stacks as arm7_init leaves them.
void machine_fresh() {
    engine_once();
    if (testing::Test::HasFatalFailure()) return;
    memset(ram, 0, sizeof ram);
    memset(arm7_wram, 0, sizeof arm7_wram);
    memset(machine.wram, 0, sizeof machine.wram);
    memset(machine.io9, 0, sizeof machine.io9);
    std::vector<u8> program = file_bytes(ARM7_TEST_PROGRAM);
    ASSERT_FALSE(program.empty()) << ARM7_TEST_PROGRAM;
    memcpy(ram + (PROGRAM_BASE & 0x3FFFFF), program.data(), program.size());
    arm7_code_changed(0x02000000, 0x01000000);
    firmware_build();
    sched = SchedState{};
    sched_reset();
    io7_reset();
    ipc_reset();
    timers_reset();
    dma_reset();
    spu_reset();
    machine.keyinput = 0x3FF;
    machine.extkeyinput = 0x7F;
    machine.pen = 0;
    machine.touch_x = machine.touch_y = 0;
    machine.lid_closed = 0;
    machine.wramstat7 = 0;
    arm7 = Arm7State{};
    unsetenv("QM_A7CPI");
    for (int n = 0; n <= 12; n++) arm7_reg_set(n, 0);
    const u32 stacks[3][2] = {{0xD3, 0x0380FFDC}, {0xD2, 0x0380FFB0}, {0xDF, 0x0380FF00}};
    for (const auto &s : stacks) {
        arm7_reg_set(16, s[0]);
        arm7_reg_set(13, s[1]);
        arm7_reg_set(17, 0);
    }
    arm7_reg_set(15, PROGRAM_BASE);
    // The ARM9 side of the FIFO: on, errors acknowledged.
    ipc_write(9, 0x184, 0xC008, 2);
}

// ARM code at SNIPPET_BASE, entered in the given mode with the given words.
void snippet(std::initializer_list<u32> words, u32 cpsr = 0xDF) {
    machine_fresh();
    if (testing::Test::HasFatalFailure()) return;
    u32 at = SNIPPET_BASE;
    for (u32 w : words) {
        host_store32(ram + (at & 0x3FFFFF), w);
        at += 4;
    }
    arm7_code_changed(SNIPPET_BASE, at - SNIPPET_BASE);
    arm7_reg_set(16, cpsr);
    arm7_reg_set(15, SNIPPET_BASE);
}

void run_frames(u32 n) { sched_advance((u64)n * CYCLES_PER_FRAME); }

void send(u32 word) { ipc_write(9, 0x188, word, 4); }

std::vector<u32> receive_all() {
    std::vector<u32> words;
    while (!(fifocnt_read(9) & FIFOCNT_RECV_EMPTY)) words.push_back(ipc_read(9, 0x100000, 4));
    return words;
}

u32 cpsr() { return arm7_reg(16); }

// ---------------------------------------------------------------------------
// The test program in scheduler slices

class Arm7Program : public testing::Test {
protected:
    void SetUp() override {
        machine_fresh();
        if (testing::Test::HasFatalFailure()) return;
        run_frames(2);
    }
};

TEST_F(Arm7Program, BootsAndSleepsInTheInterruptWait) {
    EXPECT_EQ(status(ST_MAGIC), 0x50543751u);  // "Q7TP"
    // The program installed its handler where the boot program's stub looks.
    EXPECT_EQ(host_load32(arm7_wram + 0xFFFC) & 0xFF000000u, 0x02000000u);
    // Two frames, two VBlanks, each through the stub at 0x18 to the handler.
    EXPECT_EQ(status(ST_VBLANKS), 2u);
    EXPECT_EQ(status(ST_IRQS), 2u);
    // Asleep inside the boot program's interrupt wait, in system mode.
    EXPECT_EQ(arm7.halted, 1);
    EXPECT_LT(arm7_pc(), ARM7_BIOS_SIZE);
    EXPECT_EQ(cpsr() & 0x1F, MODE_SYS);
    EXPECT_EQ(arm7.ime, 1u);
    EXPECT_EQ(arm7.ie, 0x00040001u);
}

TEST_F(Arm7Program, EchoesFifoWordsInOrder) {
    const u32 words[] = {0x00000001, 0x12345678, 0xFFFFFFFF, 0x0BADF00D};
    for (u32 w : words) send(w);
    run_frames(1);
    std::vector<u32> got = receive_all();
    EXPECT_EQ(got, std::vector<u32>(std::begin(words), std::end(words)));
    EXPECT_EQ(status(ST_FIFO_WORDS), 4u);
    EXPECT_EQ(arm7.halted, 1);
}

TEST_F(Arm7Program, HaltedArm7RunsNothingUntilAnEnabledInterrupt) {
    ASSERT_EQ(arm7.halted, 1);
    const u64 before = arm7.instructions;
    sched_advance(20 * CYCLES_PER_LINE);  // lines without an enabled interrupt
    EXPECT_EQ(arm7.instructions, before);
    irq_raise7(5);                        // requested but not enabled
    sched_advance(20 * CYCLES_PER_LINE);
    EXPECT_EQ(arm7.instructions, before);
    EXPECT_EQ(arm7.halted, 1);
    send(0x77);                           // FIFO not empty: enabled
    sched_advance(20 * CYCLES_PER_LINE);
    EXPECT_GT(arm7.instructions, before);
    EXPECT_EQ(receive_all(), std::vector<u32>{0x77});
    EXPECT_EQ(arm7.halted, 1);
}

TEST_F(Arm7Program, ThumbHaltResumesAtTheNextThumbInstruction) {
    send(0x5A000000);
    sched_advance(10 * CYCLES_PER_LINE);  // far from the next VBlank
    ASSERT_EQ(arm7.halted, 1);
    EXPECT_EQ(arm7_pc(), status(ST_THUMB_HALT) + 2);
    EXPECT_TRUE(cpsr() & PSR_T);
    EXPECT_EQ(status(ST_NAPS), 0u);
    // Two VBlanks wake it: once after the HALTCNT store, once after the
    // boot program's halt called from Thumb code.
    run_frames(2);
    EXPECT_EQ(status(ST_NAPS), 2u);
    EXPECT_EQ(receive_all(), std::vector<u32>{0x5A000002});
    EXPECT_FALSE(cpsr() & PSR_T);
}

TEST_F(Arm7Program, TouchAnswersTheRawValuesOfThePoint) {
    struct Case {
        i32 pen, x, y;
        u32 raw_x, raw_y;
    } cases[] = {
        {1, 128, 96, 2061, 2057},
        {1, 32, 32, 735, 812},
        {1, 224, 160, 3387, 3303},
        {0, 128, 96, 0, 4095},
    };
    for (const Case &c : cases) {
        machine.pen = c.pen;
        machine.touch_x = c.x;
        machine.touch_y = c.y;
        send(0x7C000000);
        run_frames(1);
        EXPECT_EQ(receive_all(), std::vector<u32>{0x7C000000u | c.raw_y << 12 | c.raw_x})
            << "pen " << c.pen << " at " << c.x << "," << c.y;
    }
}

TEST_F(Arm7Program, ReadsTheClockThroughItsSerialLines) {
    rtc_set_from_arg("2009-3-1 10:0:0");
    send(0xC1000000);
    run_frames(1);
    // 2009-03-01 (a Sunday, weekday 0), 10:00:00 in 12-hour mode.
    EXPECT_EQ(receive_all(), (std::vector<u32>{0x00010309, 0xC1000010}));
}

TEST_F(Arm7Program, PlaysItsPcmChannel) {
    const u32 written = sound_ring.write_count;
    send(0x50000000);
    run_frames(1);
    // Running (bit 31) and looped (bit 27), read back through the ARM7's bus.
    EXPECT_EQ(receive_all(), std::vector<u32>{0x50000088});
    EXPECT_EQ(spu.channel[0].source, status(ST_SAMPLE));
    run_frames(2);
    // The square wave (+0x40, -0x40 in PCM8) at volume 127, pan 64 and
    // master volume 127 reaches the ring as +-0x2000 on both sides: the
    // sound unit fetched it from main memory through the ARM7's map.
    bool high = false, low = false;
    for (u32 i = written; i != sound_ring.write_count; i++) {
        const SoundFrame &f = sound_ring.frames[i % SOUND_RING_FRAMES];
        high |= f.left == 0x2000 && f.right == 0x2000;
        low |= f.left == -0x2000 && f.right == -0x2000;
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(low);
}

TEST_F(Arm7Program, ContextSurvivesSaveAndRestore) {
    // Capture what a save state keeps: the emulator's context, the ARM7's
    // machine state and its memories.
    void *context = arm7_context_save(nullptr);
    ASSERT_NE(context, nullptr);
    // A state file stores the context's own block of that many bytes.
    void *data = nullptr;
    EXPECT_GT(arm7_context_size(context, &data), 0u);
    EXPECT_EQ(data, context);
    u32 regs[18];
    for (int n = 0; n < 18; n++) regs[n] = arm7_reg(n);
    const Arm7State saved = arm7;
    std::vector<u8> wram(arm7_wram, arm7_wram + sizeof arm7_wram);
    std::vector<u8> main_copy(ram, ram + sizeof ram);

    // Away from there: a nap leaves the ARM7 halted inside Thumb code.
    send(0x5A000000);
    sched_advance(10 * CYCLES_PER_LINE);
    const u32 nap_pc = arm7_pc();
    ASSERT_TRUE(cpsr() & PSR_T);

    // Back: every register as saved, and the machine runs on from there.
    arm7_context_restore(context);
    arm7 = saved;
    memcpy(arm7_wram, wram.data(), wram.size());
    memcpy(ram, main_copy.data(), main_copy.size());
    for (int n = 0; n < 18; n++) EXPECT_EQ(arm7_reg(n), regs[n]) << "register " << n;
    // The same request takes the same path again and finishes.
    send(0x5A000000);
    sched_advance(10 * CYCLES_PER_LINE);
    EXPECT_EQ(arm7_pc(), nap_pc);
    run_frames(2);
    EXPECT_EQ(receive_all(), std::vector<u32>{0x5A000002});
    send(0x1234);
    run_frames(1);
    EXPECT_EQ(receive_all(), std::vector<u32>{0x1234});
    // A given context is reused.
    EXPECT_EQ(arm7_context_save(context), context);
    uc_context_free((uc_context *)context);
}

TEST_F(Arm7Program, OpeningTheLidRaisesInterrupt22Once) {
    machine.lid_closed = 1;
    sched_advance(CYCLES_PER_LINE);
    EXPECT_FALSE(arm7.if_ & (1u << 22));
    EXPECT_EQ(io7_read(0x04000136, 2), 0xF7u);
    machine.lid_closed = 0;
    arm7_run(2);
    EXPECT_TRUE(arm7.if_ & (1u << 22));
    arm7.if_ &= ~(1u << 22);
    sched_advance(CYCLES_PER_LINE);
    EXPECT_FALSE(arm7.if_ & (1u << 22));
}

TEST_F(Arm7Program, StatusDumpAndStateFile) {
    testing::internal::CaptureStderr();
    arm7_status_dump();
    std::string out = testing::internal::GetCapturedStderr();
    char expected[256];
    snprintf(expected, sizeof expected, "ARM7 IRQ handler [0380fffc] %08x, check flags [0380fff8] %08x\n",
             host_load32(arm7_wram + 0xFFFC), host_load32(arm7_wram + 0xFFF8));
    EXPECT_NE(out.find("halted 1 IME 1 IE 00040001"), std::string::npos) << out;
    EXPECT_NE(out.find(expected), std::string::npos) << out;

    std::string path = testing::TempDir() + "arm7_state-" + std::to_string(getpid()) + ".bin";
    arm7_state_write(path.c_str());
    std::vector<u8> file = file_bytes(path.c_str());
    ASSERT_EQ(file.size(), 18u * 4 + 8 * 4 + 65536 + 32768);
    EXPECT_EQ(host_load32(file.data() + 15 * 4), arm7_pc());
    EXPECT_EQ(host_load32(file.data() + 18 * 4), 1u);  // halted
    EXPECT_EQ(host_load32(file.data() + 18 * 4 + 16), (u32)arm7.instructions);
    EXPECT_EQ(host_load32(file.data() + 18 * 4 + 24), (u32)sched.cycles);
    EXPECT_EQ(memcmp(file.data() + 104, arm7_wram, 65536), 0);
    remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Slices, halts and exceptions with small pieces of code

const u32 HALT_AND_COUNT[] = {
    0xE3A00301,  // mov r0, #0x04000000
    0xE3A01080,  // mov r1, #0x80
    0xE5C01301,  // strb r1, [r0, #0x301]   HALTCNT
    0xE2822001,  // add r2, r2, #1
    0xEAFFFFFE,  // b .
};

TEST(Arm7Run, OneCycleSlicesCarryTheRest) {
    snippet({0xE2822001, 0xE2822001, 0xE2822001, 0xEAFFFFFE});  // add r2, #1 x3; b .
    if (testing::Test::HasFatalFailure()) return;
    arm7_run(1);
    EXPECT_EQ(arm7.instructions, 0u);
    EXPECT_EQ(arm7.leftover, 1u);
    EXPECT_EQ(arm7_reg(2), 0u);
    arm7_run(1);
    EXPECT_EQ(arm7.instructions, 1u);
    EXPECT_EQ(arm7.leftover, 0u);
    EXPECT_EQ(arm7_reg(2), 1u);
    arm7_run(5);  // two instructions, one cycle carried
    EXPECT_EQ(arm7.instructions, 3u);
    EXPECT_EQ(arm7.leftover, 1u);
    EXPECT_EQ(arm7_reg(2), 3u);
}

TEST(Arm7Run, CyclesPerInstructionFromTheEnvironment) {
    struct Case {
        const char *value;
        u32 cpi;
    } cases[] = {{nullptr, 2}, {"0", 2}, {"3", 3}, {"-4", 2}, {"junk", 2}, {"99999999999", 1024}};
    for (const Case &c : cases) {
        snippet({0xEAFFFFFE});
        if (testing::Test::HasFatalFailure()) return;
        if (c.value) setenv("QM_A7CPI", c.value, 1);
        arm7_run(12);
        EXPECT_EQ(arm7.cycles_per_instruction, c.cpi) << (c.value ? c.value : "unset");
        EXPECT_EQ(arm7.instructions, 12u / c.cpi) << (c.value ? c.value : "unset");
    }
    unsetenv("QM_A7CPI");
}

TEST(Arm7Run, HaltcntSleepsUntilAnInterruptIsEnabledAndRequested) {
    snippet({HALT_AND_COUNT[0], HALT_AND_COUNT[1], HALT_AND_COUNT[2], HALT_AND_COUNT[3], HALT_AND_COUNT[4]});
    if (testing::Test::HasFatalFailure()) return;
    arm7.ie = 1;
    arm7_run(100);
    ASSERT_EQ(arm7.halted, 1);
    EXPECT_EQ(arm7_pc(), SNIPPET_BASE + 12);  // after the store, not on it
    const u64 ran = arm7.instructions;
    arm7.if_ = 2;  // requested, not enabled
    arm7_run(100);
    EXPECT_EQ(arm7.instructions, ran);
    EXPECT_EQ(arm7_reg(2), 0u);
    arm7.if_ = 1;
    arm7_run(100);
    EXPECT_EQ(arm7.halted, 0);
    EXPECT_EQ(arm7_reg(2), 1u);  // the add after the store ran exactly once
}

// With IME set and an enabled request pending, the CPSR I bit decides:
// clear, the ARM7 enters its IRQ vector (the boot program's stub calls the
// handler at 0x0380FFFC); set, the request only ends the halt.
TEST(Arm7Run, InterruptEntryFollowsTheCpsrIBit) {
    const u32 handler = SNIPPET_BASE + 0x100;
    const u32 handler_code[] = {
        0xE3A00301,  // mov r0, #0x04000000
        0xE3A01001,  // mov r1, #1
        0xE5801214,  // str r1, [r0, #0x214]   acknowledge IF bit 0
        0xE2844001,  // add r4, r4, #1
        0xE12FFF1E,  // bx lr
    };
    struct Case {
        u32 cpsr;
        u32 entered;
    } cases[] = {{0x1F, 1}, {0x9F, 0}};
    for (const Case &c : cases) {
        snippet({HALT_AND_COUNT[0], HALT_AND_COUNT[1], HALT_AND_COUNT[2], HALT_AND_COUNT[3], HALT_AND_COUNT[4]},
                c.cpsr);
        if (testing::Test::HasFatalFailure()) return;
        for (u32 i = 0; i < 5; i++) host_store32(ram + (handler & 0x3FFFFF) + 4 * i, handler_code[i]);
        arm7_code_changed(handler, sizeof handler_code);
        host_store32(arm7_wram + 0xFFFC, handler);
        arm7.ime = 1;
        arm7.ie = 1;
        arm7_run(100);
        ASSERT_EQ(arm7.halted, 1);
        irq_raise7(0);
        arm7_run(200);
        EXPECT_EQ(arm7.halted, 0);
        EXPECT_EQ(arm7_reg(4), c.entered) << "cpsr " << c.cpsr;
        EXPECT_EQ(arm7.if_, c.entered ? 0u : 1u) << "cpsr " << c.cpsr;
        // Either way the interrupted code goes on where it stopped, in its mode.
        EXPECT_EQ(arm7_reg(2), 1u);
        EXPECT_EQ(arm7_pc(), SNIPPET_BASE + 16);
        EXPECT_EQ(cpsr() & 0xFF, c.cpsr);
    }
}

TEST(Arm7Run, SoftwareInterruptGoesThroughTheBiosVector) {
    snippet({
        0xE3A0000A,  // mov r0, #10
        0xEF030000,  // swi 0x030000   wait by loop
        0xE2822001,  // add r2, r2, #1
        0xEAFFFFFE,  // b .
    });
    if (testing::Test::HasFatalFailure()) return;
    arm7_run(400);
    EXPECT_EQ(arm7_reg(0), 0u);  // the boot program counted it down
    EXPECT_EQ(arm7_reg(2), 1u);
    EXPECT_EQ(arm7_pc(), SNIPPET_BASE + 12);
    EXPECT_EQ(cpsr() & 0xFF, 0xDFu);
    EXPECT_EQ(arm7_reg(13), 0x0380FF00u);
}

// Code changed through a host pointer is not seen by the emulator until its
// translation is dropped: at once for a named range, for everything every
// 300 frames.
TEST(Arm7Run, ChangedCodeRunsOnceItsTranslationIsDropped) {
    snippet({0xE3A03001, 0xEAFFFFFE});  // mov r3, #1; b .
    if (testing::Test::HasFatalFailure()) return;
    auto rerun = [] {
        arm7_reg_set(3, 0);
        arm7_reg_set(15, SNIPPET_BASE);
        arm7_run(20);
        return arm7_reg(3);
    };
    EXPECT_EQ(rerun(), 1u);
    host_store32(ram, 0xE3A03002);  // mov r3, #2
    arm7_code_changed(SNIPPET_BASE, 4);
    EXPECT_EQ(rerun(), 2u);

    host_store32(ram, 0xE3A03003);  // mov r3, #3, nobody told
    sched.frame = 299;
    EXPECT_EQ(rerun(), 2u);
    sched.frame = 300;
    EXPECT_EQ(rerun(), 3u);
    EXPECT_EQ(arm7.last_flush_frame, 300u);
}

// An immediate DMA started by the ARM7's own register write moves memory
// through the ARM7's bus in the middle of a run.
TEST(Arm7Run, DmaStartedByTheProgramMovesThroughItsBus) {
    snippet({
        0xE3A00301,  // mov r0, #0x04000000
        0xE28000D4,  // add r0, r0, #0xD4        DMA3SAD
        0xE3A01402,  // mov r1, #0x02000000
        0xE2811C01,  // add r1, r1, #0x100
        0xE3A0250E,  // mov r2, #0x03800000
        0xE2822C02,  // add r2, r2, #0x200
        0xE3A03321,  // mov r3, #0x84000000     enabled, 32-bit, immediate
        0xE2833004,  // add r3, r3, #4          four units
        0xE880000E,  // stmia r0, {r1, r2, r3}
        0xE2844001,  // add r4, r4, #1
        0xEAFFFFFE,  // b .
    });
    if (testing::Test::HasFatalFailure()) return;
    const u32 words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    memcpy(ram + 0x100, words, sizeof words);
    arm7_run(60);
    EXPECT_EQ(memcmp(arm7_wram + 0x200, words, sizeof words), 0);
    EXPECT_EQ(arm7_reg(4), 1u);
}

TEST(Arm7Run, VideoMemoryOnlyWhileGivenToTheArm7) {
    struct Case {
        u32 address;
        int bank;
        u8 vramcnt;
        bool lands;
    } cases[] = {
        {0x06000000, 2, 0x82, true},  {0x06000000, 2, 0x8A, true},  {0x06000000, 2, 0x81, false},
        {0x06000000, 2, 0x02, false}, {0x06020000, 3, 0x82, true},  {0x06020000, 3, 0x83, false},
    };
    for (const Case &c : cases) {
        snippet({
            0xE3A00406,                                           // mov r0, #0x06000000
            c.address == 0x06000000 ? 0xE2800000u : 0xE2800802u,  // add r0, r0, #0 / #0x20000
            0xE3A01C5A,                                           // mov r1, #0x5A00
            0xE5801000,  // str r1, [r0]
            0xE5902000,  // ldr r2, [r0]
            0xEAFFFFFE,  // b .
        });
        if (testing::Test::HasFatalFailure()) return;
        memset(machine.vram[c.bank], 0, 16);
        machine.io9[0x240 + c.bank] = c.vramcnt;
        arm7_run(20);
        const u32 stored = host_load32(machine.vram[c.bank]);
        EXPECT_EQ(stored, c.lands ? 0x5A00u : 0u) << std::hex << c.address << " cnt " << (int)c.vramcnt;
        EXPECT_EQ(arm7_reg(2), c.lands ? 0x5A00u : 0u) << std::hex << c.address << " cnt " << (int)c.vramcnt;
    }
}

TEST(Arm7RunDeath, UnmappedAccessStopsTheRun) {
    snippet({0xE3A00405, 0xE5902000, 0xEAFFFFFE});  // mov r0, #0x05000000; ldr r2, [r0]; b .
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            arm7_run(20);
        },
        testing::ExitedWithCode(2), "ARM7 unmapped access at 05000000 \\(size 4\\) pc=02000004.*ARM7 stopped: ");
}

TEST(Arm7RunDeath, ExceptionOtherThanSwiIsFatal) {
    snippet({0xE2822001, 0xE1200070, 0xEAFFFFFE});  // add r2, #1; bkpt; b .
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            arm7_run(20);
        },
        testing::ExitedWithCode(2), "ARM7 exception 7 at pc=02000004 cpsr=");
}

TEST(Arm7RunDeath, UndefinedInstructionStopsTheRun) {
    snippet({0xE2822001, 0xE7F000F0, 0xEAFFFFFE});  // add r2, #1; undefined; b .
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            arm7_run(20);
        },
        testing::ExitedWithCode(2), "ARM7 stopped: Invalid instruction \\(UC_ERR_INSN_INVALID\\) at pc=02000004");
}

// ---------------------------------------------------------------------------
// Boot program file

TEST(Arm7Init, RefusesABootProgramOfTheWrongSize) {
    engine_once();
    if (testing::Test::HasFatalFailure()) return;
    std::vector<u8> bios(arm7_bios, arm7_bios + ARM7_BIOS_SIZE);
    const std::string dir = testing::TempDir();
    struct Case {
        size_t size;
        const char *message;
    } cases[] = {
        {16383, "has 16383 bytes; it must have exactly 16384\n"},
        {16385, "has 16385 bytes; it must have exactly 16384\n"},
        {0, "has 0 bytes; it must have exactly 16384\n"},
    };
    for (const Case &c : cases) {
        const std::string path = dir + "bios7_" + std::to_string(getpid()) + "_" + std::to_string(c.size) + ".bin";
        write_file(path, c.size);
        testing::internal::CaptureStderr();
        EXPECT_EQ(arm7_init(path.c_str()), -1);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "ARM7 BIOS " + path + " " + c.message);
        remove(path.c_str());
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(arm7_init((dir + "no_such_bios7.bin").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open ARM7 BIOS " + dir + "no_such_bios7.bin\n");
    // Nothing of the running ARM7 was touched.
    EXPECT_TRUE(arm7_present());
    EXPECT_EQ(memcmp(bios.data(), arm7_bios, ARM7_BIOS_SIZE), 0);
}

// ---------------------------------------------------------------------------
// Memory as the ARM7's DMA and sound unit see it

TEST(Arm7Memory, HostPointersAndBus) {
    machine_fresh();
    if (testing::Test::HasFatalFailure()) return;
    struct Case {
        u32 address;
        u8 *expected;
    } cases[] = {
        {0x02000010, ram + 0x10},          {0x02C00010, ram + 0x10},
        {0x023FFFFC, ram + 0x3FFFFC},      {0x03000010, machine.wram + 0x10},
        {0x037F8010, machine.wram + 0x10}, {0x03800010, arm7_wram + 0x10},
        {0x03FFFFFC, arm7_wram + 0xFFFC},  {0x04000000, nullptr},
        {0x00000000, nullptr},             {0x06000000, nullptr},
    };
    for (const Case &c : cases) EXPECT_EQ(arm7_host_pointer(c.address), c.expected) << std::hex << c.address;

    arm7_bus_write(0x02001000, 0xCAFEF00D, 4);
    EXPECT_EQ(ram32(0x02001000), 0xCAFEF00Du);
    EXPECT_EQ(arm7_bus_read(0x02401000, 4), 0xCAFEF00Du);  // mirror
    arm7_bus_write(0x0380FFF0, 0xBEEF, 2);
    EXPECT_EQ(arm7_bus_read(0x03FFFFF0, 2), 0xBEEFu);
    EXPECT_EQ(arm7_bus_read(0x08000000, 4), 0xFFFFFFFFu);
    EXPECT_EQ(arm7_bus_read(0x09000000, 2), 0xFFFFu);
    arm7_bus_write(0x04000208, 1, 4);
    EXPECT_EQ(arm7.ime, 1u);
    arm7_bus_write(0x04808010, 0x11223344, 4);  // the wireless buffer
    EXPECT_EQ(io7_read(0x04808010, 4), 0x11223344u);
    EXPECT_EQ(arm7_bus_read(0x04808012, 2), 0x1122u);
    arm7_bus_write(0x00000000, 0, 4);  // the boot program takes no writes
    EXPECT_EQ(host_load32(arm7_bios), arm7_bus_read(0, 4));
    EXPECT_NE(arm7_bus_read(0, 4), 0u);
    // The FIFO word through the bus, as the ARM7's DMA reads it.
    ipc_write(7, 0x184, 0x8000, 2);
    send(0xA5A5A5A5);
    EXPECT_EQ(arm7_bus_read(0x04100000, 4), 0xA5A5A5A5u);
}

// ---------------------------------------------------------------------------
// I/O registers

class Io7 : public testing::Test {
protected:
    void SetUp() override {
        io7_reset();
        arm7 = Arm7State{};
        firmware_build();
        machine.keyinput = 0x3FF;
        machine.extkeyinput = 0x7F;
        machine.pen = 0;
        machine.lid_closed = 0;
        memset(machine.io9, 0, sizeof machine.io9);
        machine.wramstat7 = 0;
    }
};

TEST_F(Io7, Registers) {
    EXPECT_EQ(io7_read(0x04000300, 1), 1u);  // POSTFLG
    EXPECT_EQ(io7_read(0x04000304, 2), 1u);  // POWCNT2
    io7_write(0x04000304, 0xFFFF, 2);
    EXPECT_EQ(io7_read(0x04000304, 2), 3u);

    dispstat7_status_set(1, 0, 1);
    io7_write(0x04000004, 0xFFFFFFFF, 4);  // VCOUNT and the status bits stay
    sched.line = 200;
    EXPECT_EQ(io7_read(0x04000004, 4), 200u << 16 | 0xFFF8u | 5u);
    EXPECT_EQ(io7_read(0x04000006, 2), 200u);
    EXPECT_EQ(dispstat7_get(), 0xFFFDu);

    io7_write(0x04000208, 0xFFFFFFFE, 4);
    EXPECT_EQ(arm7.ime, 0u);
    io7_write(0x04000208, 3, 1);
    EXPECT_EQ(io7_read(0x04000208, 4), 1u);
    io7_write(0x04000211, 0x12, 1);
    EXPECT_EQ(arm7.ie, 0x1200u);
    irq_raise7(3);
    irq_raise7(18);
    io7_write(0x04000214, 0x08, 1);
    EXPECT_EQ(io7_read(0x04000214, 4), 1u << 18);
    io7_write(0x04000216, 0x4, 2);
    EXPECT_EQ(arm7.if_, 0u);

    host_store16(machine.io9 + 0x204, 0x6880);  // the ARM9's EXMEMCNT
    EXPECT_EQ(io7_read(0x04000204, 2), 0x6880u);
    machine.io9[0x242] = 0x82;
    machine.io9[0x243] = 0x8A;
    machine.wramstat7 = 2;
    EXPECT_EQ(io7_read(0x04000240, 2), 0x0203u);
    EXPECT_EQ(io7_read(0x04000241, 1), 2u);
    machine.io9[0x243] = 0x83;
    EXPECT_EQ(io7_read(0x04000240, 1), 1u);

    machine.keyinput = 0x3FE;
    EXPECT_EQ(io7_read(0x04000130, 2), 0x3FEu);
    EXPECT_EQ(io7_read(0x04000139, 1), 0u);
    EXPECT_EQ(io7_read(0x0400013A, 2), 0u);

    io7_write(0x04000010, 0x11223344, 4);  // plain register file, merged bytes
    io7_write(0x04000012, 0xAABB, 2);
    EXPECT_EQ(io7_read(0x04000010, 4), 0xAABB3344u);
    EXPECT_EQ(io7_read(0x04000011, 1), 0x33u);
    EXPECT_EQ(io7_read(0x04000800, 4), 0u);
}

TEST_F(Io7, ExtraKeysPenAndLid) {
    struct Case {
        u16 extkeys;
        i32 pen, lid;
        u32 expected;
    } cases[] = {
        {0x7F, 0, 0, 0x77}, {0x7F, 0, 1, 0xF7}, {0x7E, 0, 0, 0x76},
        {0x7D, 0, 0, 0x75}, {0x7F, 1, 0, 0x37}, {0x7C, 1, 1, 0xB4},
    };
    for (const Case &c : cases) {
        machine.extkeyinput = c.extkeys;
        machine.pen = c.pen;
        machine.lid_closed = c.lid;
        EXPECT_EQ(io7_read(0x04000136, 2), c.expected);
        EXPECT_EQ(io7_read(0x04000134, 4), 0x8000u | c.expected << 16);
    }
}

TEST_F(Io7, HaltcntWrites) {
    struct Case {
        u32 address, value;
        int width;
        u8 halts;
        u8 postflg;
    } cases[] = {
        {0x04000301, 0x80, 1, 1, 1},   {0x04000301, 0x40, 1, 1, 1},   {0x04000301, 0x3F, 1, 0, 1},
        {0x04000300, 0x8000, 2, 1, 0}, {0x04000300, 0x4001, 2, 1, 1}, {0x04000300, 0x0001, 2, 0, 1},
        {0x04000300, 0xC0, 1, 0, 0},   {0x04000300, 0x80000000, 4, 0, 0},
    };
    for (const Case &c : cases) {
        arm7.halted = 0;
        io7.postflg = 1;
        io7_write(c.address, c.value, c.width);
        EXPECT_EQ(arm7.halted, c.halts) << std::hex << c.address << " " << c.value;
        EXPECT_EQ(io7.postflg, c.postflg) << std::hex << c.address << " " << c.value;
        arm7.halted = 0;
        arm7.resume_pc = 0;
    }
}

// ---------------------------------------------------------------------------
// SPI devices

void spi_select(int device, bool hold, bool irq = false) {
    io7_write(0x040001C0, 0x8000u | (hold ? 0x800u : 0u) | (irq ? 0x4000u : 0u) | (u32)device << 8, 2);
}
void spi_release() { io7_write(0x040001C0, 0, 2); }
u8 spi(u8 byte) {
    io7_write(0x040001C2, byte, 2);
    return (u8)io7_read(0x040001C2, 1);
}
u16 touch_convert(u8 control) {
    spi_select(2, true);
    spi(control);
    u32 high = spi(0);
    spi_select(2, false);
    u32 low = spi(0);
    return (u16)(high << 5 | low >> 3);
}

TEST_F(Io7, TouchControllerChannels) {
    machine.pen = 1;
    machine.touch_x = 128;
    machine.touch_y = 96;
    struct Case {
        u8 control;
        u16 result;
    } pen_down[] = {{0xD4, 2061}, {0x94, 2057}, {0x84, 2048}, {0xA4, 4095}, {0xF4, 4095}};
    for (const Case &c : pen_down) EXPECT_EQ(touch_convert(c.control), c.result) << std::hex << (int)c.control;
    machine.pen = 0;
    EXPECT_EQ(touch_convert(0xD4), 0u);
    EXPECT_EQ(touch_convert(0x94), 4095u);
    // Bytes after the two result bytes answer 0; the transfer ends when the
    // chip select is no longer held.
    spi_select(2, true);
    spi(0x94);
    spi(0);
    spi(0);
    EXPECT_EQ(spi(0), 0u);
    spi_select(2, false);
    spi(0);
    EXPECT_EQ(io7.spi.device, -1);
}

TEST_F(Io7, SpiByteRaisesInterrupt23WhenAsked) {
    spi_select(2, true, false);
    spi(0x84);
    EXPECT_EQ(arm7.if_, 0u);
    spi_select(2, true, true);
    spi(0);
    EXPECT_EQ(arm7.if_, 1u << 23);
    // With SPICNT bit 15 clear nothing is transferred.
    arm7.if_ = 0;
    io7_write(0x040001C0, 0x4A00, 2);
    io7_write(0x040001C2, 0x84, 1);
    EXPECT_EQ(arm7.if_, 0u);
    EXPECT_EQ(io7_read(0x040001C0, 2), 0x4A00u);
}

TEST_F(Io7, SpicntThirtyTwoBitWriteSendsItsDataByte) {
    io7_write(0x040001C0, 0x8900u | 0x9Fu << 16, 4);  // firmware, hold; read ID
    EXPECT_EQ(io7_read(0x040001C0, 4) >> 16, 0u);
    EXPECT_EQ(spi(0), 0x20u);
}

TEST_F(Io7, PowerManagerRegisters) {
    spi_select(0, true);
    spi(0x82);  // read register 2
    EXPECT_EQ(spi(0), 0x01u);
    spi_release();
    spi_select(0, true);
    spi(0x00);  // write register 0
    spi(0x4D);
    spi_release();
    spi_select(0, true);
    spi(0x80);
    EXPECT_EQ(spi(0), 0x4Du);
    spi_release();
}

u32 firmware_read_bytes(u32 address, u8 *out, u32 count, bool fast = false) {
    spi_select(1, true);
    spi(fast ? 0x0B : 0x03);
    spi((u8)(address >> 16));
    spi((u8)(address >> 8));
    spi((u8)address);
    if (fast) spi(0);
    for (u32 i = 0; i < count; i++) out[i] = spi(0);
    spi_release();
    return count;
}
u8 firmware_status() {
    spi_select(1, true);
    spi(0x05);
    u8 s = spi(0);
    spi_release();
    return s;
}
void firmware_command(u8 command) {
    spi_select(1, true);
    spi(command);
    spi_release();
}
void firmware_program(u8 command, u32 address, std::initializer_list<u8> bytes) {
    spi_select(1, true);
    spi(command);
    spi((u8)(address >> 16));
    spi((u8)(address >> 8));
    spi((u8)address);
    for (u8 b : bytes) spi(b);
    spi_release();
}

TEST_F(Io7, FirmwareAnswersIdStatusAndReads) {
    spi_select(1, true);
    EXPECT_EQ(spi(0x9F), 0u);
    EXPECT_EQ(spi(0), 0x20u);
    EXPECT_EQ(spi(0), 0x40u);
    EXPECT_EQ(spi(0), 0x12u);
    EXPECT_EQ(spi(0), 0x12u);
    spi_release();

    u8 settings[0x74];
    firmware_read_bytes(0x3FE00, settings, sizeof settings);
    EXPECT_EQ(memcmp(settings, firmware_user_settings(), sizeof settings), 0);
    u8 fast[4];
    firmware_read_bytes(0x000008, fast, 4, true);
    EXPECT_EQ(memcmp(fast, "MACP", 4), 0);
    u8 wrapped[2];
    firmware[0x3FFFF] = 0xA5;
    firmware[0] = 0x5A;
    firmware_read_bytes(0x3FFFFF, wrapped, 2);  // the address wraps at 256 KiB
    EXPECT_EQ(wrapped[0], 0xA5u);
    EXPECT_EQ(wrapped[1], 0x5Au);
    EXPECT_EQ(firmware_status(), 0u);
}

TEST_F(Io7, FirmwareWritesNeedTheWriteEnableLatch) {
    const u32 a = 0x001000;
    firmware_program(0x0A, a, {0x5A});  // no latch: refused
    EXPECT_EQ(firmware[a], 0xFFu);

    firmware_command(0x06);
    EXPECT_EQ(firmware_status(), 0x02u);
    firmware_program(0x0A, a, {0x5A});
    EXPECT_EQ(firmware[a], 0x5Au);
    EXPECT_EQ(firmware_status(), 0u);  // the end of the transfer clears the latch

    firmware_command(0x06);
    firmware_program(0x02, a, {0x0F});  // page program can only clear bits
    EXPECT_EQ(firmware[a], 0x0Au);

    firmware_command(0x06);
    firmware_program(0x0A, a + 0xFF, {0x11, 0x22});  // stays inside the page
    EXPECT_EQ(firmware[a + 0xFF], 0x11u);
    EXPECT_EQ(firmware[a], 0x22u);
    EXPECT_EQ(firmware[a + 0x100], 0xFFu);

    firmware_command(0x06);
    firmware_command(0x04);  // write disable
    EXPECT_EQ(firmware_status(), 0u);

    firmware[0x20000] = 0;
    firmware[0x2FFFF] = 0;
    firmware[0x30000] = 0;
    firmware_program(0xD8, 0x020000, {});  // sector erase without the latch
    EXPECT_EQ(firmware[0x20000], 0u);
    firmware_command(0x06);
    firmware_program(0xDB, a + 0x34, {});  // page erase
    EXPECT_EQ(firmware[a], 0xFFu);
    EXPECT_EQ(firmware[a + 0xFF], 0xFFu);
    firmware_command(0x06);
    firmware_program(0xD8, 0x02ABCD, {});
    EXPECT_EQ(firmware[0x20000], 0xFFu);
    EXPECT_EQ(firmware[0x2FFFF], 0xFFu);
    EXPECT_EQ(firmware[0x30000], 0u);
    EXPECT_EQ(firmware_status(), 0u);
}

TEST(Firmware, CrcIsTheReflectedA001Kind) {
    const u8 check[] = "123456789";
    EXPECT_EQ(crc16_a001(0x0000, check, 9), 0xBB3Du);  // CRC-16/ARC check value
    EXPECT_EQ(crc16_a001(0xFFFF, check, 9), 0x4B37u);  // CRC-16/MODBUS check value
}

TEST(Firmware, ImageHeaderAndUserSettings) {
    firmware_build();
    EXPECT_EQ(memcmp(firmware + 0x08, "MACP", 4), 0);
    EXPECT_EQ(host_load16(firmware + 0x20), 0x7FC0u);
    EXPECT_EQ(host_load16(firmware + 0x2C), 0x0138u);
    EXPECT_EQ(firmware[0x1D], 0xFFu);
    EXPECT_EQ(firmware[0x2F], 5u);
    EXPECT_EQ(host_load16(firmware + 0x3C), 0x3FFEu);
    EXPECT_EQ(host_load16(firmware + 0x2A), crc16_a001(0, firmware + 0x2C, 0x138));
    EXPECT_EQ(firmware_mac_address(), firmware + 0x36);
    EXPECT_EQ(firmware[0x1FF], 0u);
    EXPECT_EQ(firmware[0x200], 0xFFu);
    EXPECT_EQ(firmware_user_settings(), firmware + 0x3FE00);

    for (u32 copy = 0; copy < 2; copy++) {
        const u8 *u = firmware + 0x3FE00 + 0x100 * copy;
        EXPECT_EQ(host_load16(u + 0x00), 5u);
        EXPECT_EQ(u[0x02], 1u);
        EXPECT_EQ(u[0x03], 1u);
        EXPECT_EQ(u[0x04], 1u);
        const char16_t name[] = u"Player";
        for (int i = 0; i < 10; i++) EXPECT_EQ(host_load16(u + 0x06 + 2 * i), i < 6 ? (u16)name[i] : 0u);
        EXPECT_EQ(host_load16(u + 0x1A), 6u);
        EXPECT_EQ(host_load16(u + 0x58), 735u);
        EXPECT_EQ(host_load16(u + 0x5A), 812u);
        EXPECT_EQ(u[0x5C], 32u);
        EXPECT_EQ(u[0x5D], 32u);
        EXPECT_EQ(host_load16(u + 0x5E), 3387u);
        EXPECT_EQ(host_load16(u + 0x60), 3303u);
        EXPECT_EQ(u[0x62], 224u);
        EXPECT_EQ(u[0x63], 160u);
        EXPECT_EQ(host_load16(u + 0x64), 0x0071u);
        EXPECT_EQ(u[0x70], copy);
        EXPECT_EQ(host_load16(u + 0x72), crc16_a001(0xFFFF, u, 0x70));
        EXPECT_EQ(u[0x74], 0u);
    }
}

// ---------------------------------------------------------------------------
// Microphone channel

std::vector<u16> mic_samples(int n) {
    std::vector<u16> out;
    for (int i = 0; i < n; i++) out.push_back(touch_convert(0xE4));
    return out;
}

TEST_F(Io7, MicrophoneWithoutLevelIsSilence) {
    // No level and no frontend sample: the noise has no amplitude.
    for (u16 v : mic_samples(8)) EXPECT_EQ(v, 2048u);
    u32 seed = 12345;
    for (int i = 0; i < 8; i++) seed = seed * 1103515245u + 12345u;
    EXPECT_EQ(io7.mic.seed, seed);  // one step of the generator per sample
}

TEST_F(Io7, MicrophoneLevelOneIsNearFullScale) {
    mic_level_set(1);
    for (u16 v : mic_samples(32)) EXPECT_TRUE(v <= 16 || v >= 4080) << v;
}

TEST_F(Io7, MicrophoneStaysInTwelveBits) {
    const i32 levels[] = {2, 100, 255, 1000, 0x7FFFFFFF, -5};
    for (i32 level : levels) {
        mic_level_set(level);
        for (u16 v : mic_samples(16)) EXPECT_LE(v, 4095u) << "level " << level;
    }
}

TEST_F(Io7, MicrophoneTestWaves) {
    mic_level_set(1);
    mic_wave_set(1, 4, 100, 0);  // square
    EXPECT_EQ(mic_samples(8), (std::vector<u16>{2148, 1948, 1948, 2148, 2148, 1948, 1948, 2148}));
    io7.mic.wave_counter = 0;
    mic_wave_set(2, 8, 800, 0);  // triangle: steps 1-7, 0
    EXPECT_EQ(mic_samples(8), (std::vector<u16>{2448, 2848, 2448, 2048, 1648, 1248, 1648, 2048}));
    mic_wave_set(4, 1, 5000, 0);  // constant, clamped
    EXPECT_EQ(mic_samples(2), (std::vector<u16>{4095, 4095}));
    mic_wave_set(4, 1, 10, 3);  // noise within +-3
    for (u16 v : mic_samples(32)) EXPECT_TRUE(v >= 2055 && v <= 2061) << v;
}

TEST_F(Io7, MicrophoneTestWaveWithPeriodZeroOrLess) {
    // The period comes from a control command: 0 or a negative value must
    // not divide by zero.
    mic_level_set(1);
    const i32 kinds[] = {1, 2, 3};
    const i32 periods[] = {0, -1, -100};
    for (i32 kind : kinds) {
        for (i32 period : periods) {
            mic_wave_set(kind, period, 700, 0);
            for (u16 v : mic_samples(4)) EXPECT_LE(v, 4095u) << kind << " " << period;
        }
    }
    mic_wave_set(3, 5, 20, 0);  // random walk stays within the amplitude
    for (u16 v : mic_samples(64)) EXPECT_TRUE(v >= 2028 && v <= 2068) << v;
}

}  // namespace
