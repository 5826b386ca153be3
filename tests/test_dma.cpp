// DMA channels of both processors: start modes, address steps, unit counts,
// repeat, completion interrupts, unit sizes and the register interface.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime.h"

namespace {

const u32 CNT_REPEAT = 1u << 25;
const u32 CNT_WORDS = 1u << 26;
const u32 CNT_IRQ = 1u << 30;
const u32 CNT_ENABLE = 1u << 31;
const u32 INC = 0, DEC = 1, FIXED = 2, INC_RELOAD = 3;  // address steps

// The ARM7's memory as its DMA sees it, for these tests: 1 MiB mirrored
// over the whole address space, with a tally of the access widths.
std::vector<u8> ram7(1 << 20);
u32 reads7[5], writes7[5];
u32 if7;
u32 raises7[32];

u32 fake_read7(u32 address, int width) {
    reads7[width == 4 ? 4 : width == 2 ? 2 : 0]++;
    const u32 a = address & 0xFFFFF & ~(u32)(width - 1);
    return width == 4 ? host_load32(&ram7[a]) : host_load16(&ram7[a]);
}
void fake_write7(u32 address, u32 value, int width) {
    writes7[width == 4 ? 4 : width == 2 ? 2 : 0]++;
    const u32 a = address & 0xFFFFF & ~(u32)(width - 1);
    if (width == 4) host_store32(&ram7[a], value);
    else host_store16(&ram7[a], (u16)value);
}
void record_irq7(int n) {
    if (n >= 0 && n < 32) {
        if7 |= 1u << n;
        raises7[n]++;
    }
}

std::vector<u8> ram9(4 << 20);

// Guest memory of either CPU, as the tests fill and check it.
u32 load(int cpu, u32 address, u32 size) {
    if (cpu == 9) return size == 4 ? mem_read32(address) : mem_read16(address);
    const u32 a = address & 0xFFFFF;
    return size == 4 ? host_load32(&ram7[a]) : host_load16(&ram7[a]);
}
void store(int cpu, u32 address, u32 value, u32 size) {
    if (cpu == 9) {
        if (size == 4) mem_write32(address, value);
        else mem_write16(address, (u16)value);
        return;
    }
    const u32 a = address & 0xFFFFF;
    if (size == 4) host_store32(&ram7[a], value);
    else host_store16(&ram7[a], (u16)value);
}

u32 channel_base(int ch) { return 0xB0 + 12 * (u32)ch; }

// A control word. `start` is the CPU's own start field: bits 27-29 on the
// ARM9, bits 28-29 on the ARM7.
u32 control_word(int cpu, u32 count, u32 start, u32 dst_step, u32 src_step, u32 flags) {
    const u32 start_bits = cpu == 9 ? start << 27 : start << 28;
    return CNT_ENABLE | flags | start_bits | dst_step << 21 | src_step << 23 | count;
}

const int CPUS[] = {9, 7};
const u32 SRC = 0x02001000;
const u32 DST = 0x02002000;

class Dma : public testing::Test {
protected:
    void SetUp() override {
        main_ram = ram9.data();
        std::fill(ram9.begin(), ram9.end(), 0);
        std::fill(ram7.begin(), ram7.end(), 0);
        for (u32 &r : reads7) r = 0;
        for (u32 &w : writes7) w = 0;
        for (u32 &r : raises7) r = 0;
        if7 = 0;
        dma_reset();
        sched = SchedState{};
        sched_reset();
        machine.ime = machine.ie = machine.if_ = 0;
        machine.dispstat = 0;
        log_level = 0;
        arm7_device_port = Arm7DevicePort{fake_read7, fake_write7, record_irq7};
    }
    void TearDown() override {
        arm7_device_port_default();
        log_level = 0;
    }

    static DmaChannel &channel(int cpu, int ch) { return dma_channels[cpu == 9 ? 0 : 1][ch]; }
    static void setup(int cpu, int ch, u32 source, u32 destination) {
        dma_reg_write(cpu, channel_base(ch), source, 4);
        dma_reg_write(cpu, channel_base(ch) + 4, destination, 4);
    }
    static void write_control(int cpu, int ch, u32 control) { dma_reg_write(cpu, channel_base(ch) + 8, control, 4); }
    static u32 irq_flags(int cpu) { return cpu == 9 ? machine.if_ : if7; }
    // Fills `units` units from `base` with 0xA000 + i (16-bit) or 0xA0000000 + i.
    static void fill_pattern(int cpu, u32 base, u32 units, u32 size) {
        for (u32 i = 0; i < units; i++) store(cpu, base + i * size, pattern(i, size), size);
    }
    static u32 pattern(u32 i, u32 size) { return size == 4 ? 0xA0000000u + i : 0xA000u + i; }
};

// ---- Address steps and unit sizes --------------------------------------------------

TEST_F(Dma, StepModesOfSourceAndDestination) {
    // Four units from SRC (+ start offset) to DST. `window` is what the units
    // DST-4 .. DST+4 hold afterwards: the index of the source unit, or -1
    // for untouched.
    struct Case {
        u32 dst_step, src_step;
        int src_start;   // source start, in units from SRC
        int window[9];   // units DST-4 .. DST+4
        int src_end, dst_end;  // current addresses afterwards, in units
    } cases[] = {
        {INC, INC, 0, {-1, -1, -1, -1, 0, 1, 2, 3, -1}, 4, 4},
        {DEC, INC, 0, {-1, 3, 2, 1, 0, -1, -1, -1, -1}, 4, -4},
        {FIXED, INC, 0, {-1, -1, -1, -1, 3, -1, -1, -1, -1}, 4, 0},
        {INC_RELOAD, INC, 0, {-1, -1, -1, -1, 0, 1, 2, 3, -1}, 4, 4},  // no repeat: like increment
        {INC, DEC, 3, {-1, -1, -1, -1, 3, 2, 1, 0, -1}, -1, 4},
        {INC, FIXED, 2, {-1, -1, -1, -1, 2, 2, 2, 2, -1}, 2, 4},
        {INC, 3, 1, {-1, -1, -1, -1, 1, 1, 1, 1, -1}, 1, 4},  // source step 3 is fixed too
        {DEC, DEC, 3, {-1, 0, 1, 2, 3, -1, -1, -1, -1}, -1, -4},
    };
    for (int cpu : CPUS) {
        for (u32 size : {2u, 4u}) {
            for (const Case &c : cases) {
                SetUp();
                SCOPED_TRACE(testing::Message() << "cpu " << cpu << " size " << size << " dst step " << c.dst_step
                                                << " src step " << c.src_step);
                fill_pattern(cpu, SRC, 8, size);
                const u32 src = SRC + (u32)(c.src_start * (int)size);
                setup(cpu, 1, src, DST);
                write_control(cpu, 1, control_word(cpu, 4, 0, c.dst_step, c.src_step, size == 4 ? CNT_WORDS : 0));
                for (int i = 0; i < 9; i++) {
                    const u32 at = DST + (u32)((i - 4) * (int)size);
                    const u32 want = c.window[i] < 0 ? 0 : pattern((u32)c.window[i], size);
                    EXPECT_EQ(load(cpu, at, size), want) << "unit " << i - 4;
                }
                EXPECT_EQ(channel(cpu, 1).current_source, SRC + (u32)(c.src_end * (int)size));
                EXPECT_EQ(channel(cpu, 1).current_destination, DST + (u32)(c.dst_end * (int)size));
                EXPECT_EQ(channel(cpu, 1).remaining, 0u);
                EXPECT_EQ(channel(cpu, 1).active, 0u);
                EXPECT_EQ(channel(cpu, 1).control & CNT_ENABLE, 0u);
            }
        }
    }
}

TEST_F(Dma, UnitSizeDecidesHowManyBytesMove) {
    for (int cpu : CPUS) {
        for (u32 size : {2u, 4u}) {
            SetUp();
            for (u32 i = 0; i < 16; i++) {
                if (cpu == 9) mem_write8(SRC + i, (u8)(0x10 + i));
                else ram7[(SRC + i) & 0xFFFFF] = (u8)(0x10 + i);
            }
            setup(cpu, 0, SRC, DST);
            write_control(cpu, 0, control_word(cpu, 3, 0, INC, INC, size == 4 ? CNT_WORDS : 0));
            for (u32 i = 0; i < 16; i++) {
                const u8 got = cpu == 9 ? mem_read8(DST + i) : ram7[(DST + i) & 0xFFFFF];
                EXPECT_EQ(got, i < 3 * size ? 0x10 + i : 0) << "cpu " << cpu << " size " << size << " byte " << i;
            }
            if (cpu == 7) {
                // The ARM7 bus is asked for units of the channel's width.
                EXPECT_EQ(reads7[size], 3u);
                EXPECT_EQ(writes7[size], 3u);
                EXPECT_EQ(reads7[6 - size], 0u);
            }
        }
    }
}

// ---- Unit count ---------------------------------------------------------------

TEST_F(Dma, CountFieldAndItsZeroRule) {
    struct Case {
        int cpu, ch;
        u32 field;   // the control word's low 21 bits
        u32 units;
    } cases[] = {
        {9, 0, 1, 1},
        {9, 1, 0x1FFFFF, 0x1FFFFF},
        {9, 2, 0, 0x200000},
        {9, 3, 0, 0x200000},
        {7, 0, 1, 1},
        {7, 0, 0, 0x4000},
        {7, 1, 0x3FFF, 0x3FFF},
        {7, 2, 0x4005, 5},  // channels 0-2 see bits 0-13 only
        {7, 2, 0x1C000, 0x4000},
        {7, 3, 0, 0x10000},
        {7, 3, 0xFFFF, 0xFFFF},
        {7, 3, 0x4005, 0x4005},
        {7, 3, 0x10000, 0x10000},  // bit 16 is not part of channel 3's count
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(testing::Message() << "cpu " << c.cpu << " channel " << c.ch << " field " << std::hex << c.field);
        // Fixed source, incrementing destination: the destination tells the units.
        setup(c.cpu, c.ch, SRC, DST);
        const u32 control = (control_word(c.cpu, 0, 0, INC, FIXED, 0) & ~0x1FFFFFu) | c.field;
        // A waiting (VBlank) start shows the count before anything moves.
        write_control(c.cpu, c.ch, control | (c.cpu == 9 ? 1u << 27 : 1u << 28));
        EXPECT_EQ(channel(c.cpu, c.ch).remaining, c.units);
        dma_trigger(c.cpu, DMA_START_VBLANK);
        EXPECT_EQ(channel(c.cpu, c.ch).current_destination - DST, 2 * c.units);
        EXPECT_EQ(channel(c.cpu, c.ch).active, 0u);
        // The immediate start moves the same number.
        SetUp();
        setup(c.cpu, c.ch, SRC, DST);
        write_control(c.cpu, c.ch, control);
        EXPECT_EQ(channel(c.cpu, c.ch).current_destination - DST, 2 * c.units);
    }
}

// ---- Start modes --------------------------------------------------------------

TEST_F(Dma, EveryStartMode) {
    struct Case {
        int cpu;
        u32 field;     // the CPU's start field
        int mode;      // the mode it stands for; -1: started when written
        u32 per_run;   // units one start moves (card: one)
    } cases[] = {
        {9, 0, -1, 4}, {9, 1, DMA_START_VBLANK, 4}, {9, 2, DMA_START_HBLANK, 4},
        {9, 3, DMA_START_DISPLAY, 0}, {9, 4, DMA_START_MAIN_DISPLAY, 0}, {9, 5, DMA_START_CARD, 1},
        {9, 6, DMA_START_SLOT2, 0}, {9, 7, -1, 4},  // geometry FIFO: all at once, like immediate
        {7, 0, -1, 4}, {7, 1, DMA_START_VBLANK, 4}, {7, 2, DMA_START_CARD, 1},
        {7, 3, DMA_START_ARM7_OTHER, 0},
    };
    const int raised[] = {DMA_START_IMMEDIATE, DMA_START_VBLANK, DMA_START_HBLANK, DMA_START_DISPLAY,
                          DMA_START_MAIN_DISPLAY, DMA_START_CARD, DMA_START_SLOT2, DMA_START_GXFIFO};
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(testing::Message() << "cpu " << c.cpu << " start field " << c.field);
        fill_pattern(c.cpu, SRC, 4, 2);
        setup(c.cpu, 2, SRC, DST);
        write_control(c.cpu, 2, control_word(c.cpu, 4, c.field, INC, INC, 0));
        const DmaChannel &ch = channel(c.cpu, 2);
        if (c.mode < 0) {
            EXPECT_EQ(ch.remaining, 0u);
            EXPECT_EQ(ch.active, 0u);
            EXPECT_EQ(load(c.cpu, DST + 6, 2), pattern(3, 2));
            continue;
        }
        EXPECT_EQ(ch.active, 1u);
        EXPECT_EQ(dma_card_waiting(c.cpu), c.mode == DMA_START_CARD ? 1 : 0);
        // No other start condition moves it.
        for (int other : raised)
            if (other != c.mode) dma_trigger(c.cpu, other);
        dma_trigger(c.cpu == 9 ? 7 : 9, c.mode);  // nor the other CPU's
        EXPECT_EQ(ch.remaining, 4u);
        EXPECT_EQ(load(c.cpu, DST, 2), 0u);

        if (c.per_run == 0) {
            // Modes nothing in the machine raises: the channel just waits.
            EXPECT_EQ(ch.control & CNT_ENABLE, CNT_ENABLE);
            EXPECT_EQ(ch.active, 1u);
            if (c.mode == DMA_START_ARM7_OTHER) {
                // Asked for by its own number it would move whole.
                dma_trigger(7, DMA_START_ARM7_OTHER);
                EXPECT_EQ(ch.remaining, 0u);
                EXPECT_EQ(load(7, DST + 6, 2), pattern(3, 2));
            }
            continue;
        }
        dma_trigger(c.cpu, c.mode);
        EXPECT_EQ(ch.remaining, 4u - c.per_run);
        EXPECT_EQ(load(c.cpu, DST, 2), pattern(0, 2));
        EXPECT_EQ(load(c.cpu, DST + 2, 2), c.per_run > 1 ? pattern(1, 2) : 0u);
    }
}

TEST_F(Dma, CardModeMovesOneUnitPerEvent) {
    for (int cpu : CPUS) {
        SetUp();
        fill_pattern(cpu, SRC, 3, 4);
        setup(cpu, 1, SRC, DST);
        write_control(cpu, 1, control_word(cpu, 3, cpu == 9 ? 5 : 2, INC, INC, CNT_WORDS | CNT_IRQ));
        for (u32 event = 1; event <= 3; event++) {
            EXPECT_EQ(dma_card_waiting(cpu), 1);
            dma_trigger(cpu, DMA_START_CARD);
            EXPECT_EQ(channel(cpu, 1).remaining, 3 - event);
            EXPECT_EQ(load(cpu, DST + 4 * (event - 1), 4), pattern(event - 1, 4));
            EXPECT_EQ(irq_flags(cpu), event == 3 ? 1u << 9 : 0u) << "event " << event;
        }
        EXPECT_EQ(dma_card_waiting(cpu), 0);
        EXPECT_EQ(channel(cpu, 1).active, 0u);
    }
}

TEST_F(Dma, ChannelsRunInOrderOnOneStartCondition) {
    // Channel 0 copies SRC to DST, channel 1 then copies DST on: it sees
    // what channel 0 wrote.
    fill_pattern(9, SRC, 2, 4);
    setup(9, 1, DST, DST + 0x100);
    write_control(9, 1, control_word(9, 2, 1, INC, INC, CNT_WORDS));
    setup(9, 0, SRC, DST);
    write_control(9, 0, control_word(9, 2, 1, INC, INC, CNT_WORDS));
    dma_trigger(9, DMA_START_VBLANK);
    EXPECT_EQ(load(9, DST + 0x104, 4), pattern(1, 4));
}

// ---- Repeat and completion --------------------------------------------------

TEST_F(Dma, RepeatRule) {
    struct Case {
        int cpu;
        u32 field;       // start field
        u32 flags;       // repeat or not
        int trigger;     // start condition to raise, -1: none (started by the write)
        u32 triggers;    // how many times
        bool stays;      // enabled and active with a fresh count afterwards
    } cases[] = {
        {9, 0, CNT_REPEAT, -1, 0, false},  // immediate never repeats
        {9, 1, CNT_REPEAT, DMA_START_VBLANK, 1, true},
        {9, 1, 0, DMA_START_VBLANK, 1, false},
        {9, 2, CNT_REPEAT, DMA_START_HBLANK, 1, true},
        {9, 5, CNT_REPEAT, DMA_START_CARD, 4, true},
        {9, 5, 0, DMA_START_CARD, 4, false},
        {9, 7, CNT_REPEAT, -1, 0, true},  // not immediate: it waits for more
        {9, 7, 0, -1, 0, false},
        {7, 0, CNT_REPEAT, -1, 0, false},
        {7, 1, CNT_REPEAT, DMA_START_VBLANK, 1, true},
        {7, 1, 0, DMA_START_VBLANK, 1, false},
        {7, 2, CNT_REPEAT, DMA_START_CARD, 4, true},
        {7, 3, CNT_REPEAT, DMA_START_ARM7_OTHER, 1, true},
        {7, 3, 0, DMA_START_ARM7_OTHER, 1, false},
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(testing::Message() << "cpu " << c.cpu << " field " << c.field << " repeat "
                                        << (c.flags != 0));
        setup(c.cpu, 3, SRC, DST);
        write_control(c.cpu, 3, control_word(c.cpu, 4, c.field, INC, INC, c.flags | CNT_IRQ));
        for (u32 i = 0; i < c.triggers; i++) dma_trigger(c.cpu, c.trigger);
        const DmaChannel &ch = channel(c.cpu, 3);
        EXPECT_EQ(irq_flags(c.cpu), 1u << 11);  // one transfer ended either way
        EXPECT_EQ(ch.active, c.stays ? 1u : 0u);
        EXPECT_EQ(ch.control & CNT_ENABLE, c.stays ? CNT_ENABLE : 0u);
        EXPECT_EQ(ch.remaining, c.stays ? 4u : 0u);
        // The register shows the cleared enable bit.
        EXPECT_EQ(dma_reg_read(c.cpu, channel_base(3) + 11, 1) & 0x80, c.stays ? 0x80u : 0u);
    }
}

TEST_F(Dma, RepeatingVBlankDmaWithReloadWritesTheSameBlockEveryFrame) {
    struct Case {
        u32 dst_step;
        u32 second_frame_at;  // where the second frame's block lands, relative to DST
    } cases[] = {{INC_RELOAD, 0}, {INC, 8}};
    for (int cpu : CPUS) {
        for (const Case &c : cases) {
            SetUp();
            SCOPED_TRACE(testing::Message() << "cpu " << cpu << " dst step " << c.dst_step);
            setup(cpu, 0, SRC, DST);
            // The source goes on from frame to frame; only the destination reloads.
            write_control(cpu, 0, control_word(cpu, 2, 1, c.dst_step, INC, CNT_WORDS | CNT_REPEAT | CNT_IRQ));
            store(cpu, SRC, 0x11111111, 4);
            store(cpu, SRC + 4, 0x22222222, 4);
            store(cpu, SRC + 8, 0x33333333, 4);
            store(cpu, SRC + 12, 0x44444444, 4);

            sched_advance((u64)VBLANK_LINE * CYCLES_PER_LINE - 1);
            EXPECT_EQ(load(cpu, DST, 4), 0u);  // not before line 192
            sched_advance(1);
            EXPECT_EQ(load(cpu, DST, 4), 0x11111111u);
            EXPECT_EQ(load(cpu, DST + 4, 4), 0x22222222u);
            EXPECT_EQ(irq_flags(cpu) & (1u << 8), 1u << 8);

            sched_advance(CYCLES_PER_FRAME);
            EXPECT_EQ(load(cpu, DST + c.second_frame_at, 4), 0x33333333u);
            EXPECT_EQ(load(cpu, DST + c.second_frame_at + 4, 4), 0x44444444u);
            EXPECT_EQ(load(cpu, DST + 16, 4), 0u);
            EXPECT_EQ(channel(cpu, 0).active, 1u);
            EXPECT_EQ(channel(cpu, 0).remaining, 2u);
            if (cpu == 7) {
                EXPECT_EQ(raises7[8], 2u);  // one per frame
            }
        }
    }
}

TEST_F(Dma, HBlankDmaRunsOnEachVisibleLine) {
    // One unit per line from an incrementing source into a fixed register-like spot.
    for (u32 i = 0; i < 263; i++) store(9, SRC + 2 * i, i, 2);
    setup(9, 2, SRC, DST);
    write_control(9, 2, control_word(9, 1, 2, FIXED, INC, CNT_REPEAT));
    sched_advance(HBLANK_START - 1);
    EXPECT_EQ(channel(9, 2).current_source, SRC);
    sched_advance(1);
    EXPECT_EQ(load(9, DST, 2), 0u);
    EXPECT_EQ(channel(9, 2).current_source, SRC + 2);
    sched_advance(CYCLES_PER_FRAME);
    // Lines 1-191 of the first frame and line 0 of the next, 193 lines in
    // all; the last of them moved unit 192. Lines 192-262 moved nothing.
    EXPECT_EQ(channel(9, 2).current_source, SRC + 2 * (192 + 1));
    EXPECT_EQ(load(9, DST, 2), 192u);
}

TEST_F(Dma, CompletionInterruptPerChannel) {
    for (int cpu : CPUS) {
        for (int ch = 0; ch < 4; ch++) {
            for (u32 irq : {0u, CNT_IRQ}) {
                SetUp();
                setup(cpu, ch, SRC, DST);
                write_control(cpu, ch, control_word(cpu, 2, 0, INC, INC, irq));
                EXPECT_EQ(irq_flags(cpu), irq ? 1u << (8 + ch) : 0u) << "cpu " << cpu << " channel " << ch;
                EXPECT_EQ(cpu == 9 ? if7 : machine.if_, 0u);  // never the other CPU
            }
        }
    }
}

// ---- Register writes while a channel runs ---------------------------------------

TEST_F(Dma, WritesToARunningChannel) {
    for (int cpu : CPUS) {
        SetUp();
        SCOPED_TRACE(testing::Message() << "cpu " << cpu);
        fill_pattern(cpu, SRC, 8, 2);
        setup(cpu, 1, SRC, DST);
        const u32 card = cpu == 9 ? 5 : 2;
        write_control(cpu, 1, control_word(cpu, 6, card, INC, INC, 0));
        dma_trigger(cpu, DMA_START_CARD);
        // A new source does not move the transfer under way.
        dma_reg_write(cpu, channel_base(1), 0x02005000, 4);
        dma_trigger(cpu, DMA_START_CARD);
        EXPECT_EQ(channel(cpu, 1).current_source, SRC + 4);
        EXPECT_EQ(load(cpu, DST + 2, 2), pattern(1, 2));
        // A control write that keeps the enable bit does not restart, but its
        // step bits govern the units that remain: destination now fixed.
        write_control(cpu, 1, control_word(cpu, 6, card, FIXED, INC, 0));
        EXPECT_EQ(channel(cpu, 1).remaining, 4u);
        dma_trigger(cpu, DMA_START_CARD);
        dma_trigger(cpu, DMA_START_CARD);
        EXPECT_EQ(channel(cpu, 1).current_destination, DST + 4);
        EXPECT_EQ(load(cpu, DST + 4, 2), pattern(3, 2));
        // Clearing the enable bit stops it where it is.
        dma_reg_write(cpu, channel_base(1) + 10, 0x0000, 2);
        EXPECT_EQ(channel(cpu, 1).active, 0u);
        EXPECT_EQ(dma_card_waiting(cpu), 0);
        dma_trigger(cpu, DMA_START_CARD);
        EXPECT_EQ(channel(cpu, 1).remaining, 2u);
        // Enabling again starts over from the stored addresses with a fresh count.
        write_control(cpu, 1, control_word(cpu, 6, card, INC, INC, 0));
        EXPECT_EQ(channel(cpu, 1).current_source, 0x02005000u);
        EXPECT_EQ(channel(cpu, 1).current_destination, DST);
        EXPECT_EQ(channel(cpu, 1).remaining, 6u);
    }
}

TEST_F(Dma, ATransferThatSwitchesItsOwnChannelOffStopsThere) {
    // ARM9 channel 0 copies words onto its own control register: the first
    // word clears the enable bit, the second would start it afresh.
    store(9, SRC, 0x00000000, 4);
    store(9, SRC + 4, control_word(9, 4, 0, INC, INC, CNT_WORDS), 4);
    store(9, SRC + 8, 0x12345678, 4);
    setup(9, 0, SRC, 0x040000B8);
    write_control(9, 0, control_word(9, 3, 0, FIXED, INC, CNT_WORDS | CNT_IRQ));
    const DmaChannel &ch = channel(9, 0);
    EXPECT_EQ(ch.control, 0u);
    EXPECT_EQ(ch.active, 0u);
    EXPECT_EQ(ch.remaining, 2u);
    EXPECT_EQ(ch.current_source, SRC + 4);
    EXPECT_EQ(machine.if_, 0u);  // it did not end, it was stopped
}

// ---- Register interface -------------------------------------------------------

TEST_F(Dma, RegisterReadsAndWritesAtEveryWidth) {
    for (int cpu : CPUS) {
        SetUp();
        const u32 base = channel_base(2);
        dma_reg_write(cpu, base, 0x11223344, 4);
        dma_reg_write(cpu, base + 6, 0xAABB, 2);
        dma_reg_write(cpu, base + 5, 0xCC, 1);
        dma_reg_write(cpu, base + 8, 0x1234, 2);  // count only, not enabled
        const struct {
            u32 offset;
            int width;
            u32 value;
        } reads[] = {
            {base, 4, 0x11223344}, {base + 2, 2, 0x1122}, {base + 3, 1, 0x11}, {base + 4, 4, 0xAABBCC00},
            {base + 5, 1, 0xCC},   {base + 8, 4, 0x1234}, {base + 10, 2, 0},
        };
        for (const auto &r : reads)
            EXPECT_EQ(dma_reg_read(cpu, r.offset, r.width), r.value) << "cpu " << cpu << " offset " << std::hex
                                                                     << r.offset;
        EXPECT_EQ(channel(cpu, 2).active, 0u);
        // Writes to other channels' fields land in those.
        EXPECT_EQ(dma_reg_read(cpu, channel_base(1), 4), 0u);
        EXPECT_EQ(dma_reg_read(cpu, channel_base(3), 4), 0u);
    }
    // The ARM9's fill words are stored and read back; the ARM7 has none.
    dma_reg_write(9, 0xE4, 0xCAFEF00D, 4);
    dma_reg_write(9, 0xEE, 0xBEEF, 2);
    EXPECT_EQ(dma_reg_read(9, 0xE4, 4), 0xCAFEF00Du);
    EXPECT_EQ(dma_reg_read(9, 0xE6, 1), 0xFEu);
    EXPECT_EQ(dma_reg_read(9, 0xEC, 4), 0xBEEF0000u);
    EXPECT_EQ(dma_fill[1], 0xCAFEF00Du);
    dma_reg_write(7, 0xE0, 0x12345678, 4);
    EXPECT_EQ(dma_reg_read(7, 0xE0, 4), 0u);
    EXPECT_EQ(dma_fill[0], 0u);
    // Outside the DMA block: nothing, and no harm.
    dma_reg_write(9, 0xF0, 0xFFFFFFFF, 4);
    dma_reg_write(7, 0xAC, 0xFFFFFFFF, 4);
    EXPECT_EQ(dma_reg_read(9, 0xF0, 4), 0u);
    EXPECT_EQ(dma_reg_read(9, 0xAC, 4), 0u);
    dma_run(9, 4, 10);
    dma_run(7, -1, 10);
}

TEST_F(Dma, StartIsLoggedFromLevelTwo) {
    for (int level : {1, 2}) {
        SetUp();
        log_level = level;
        setup(9, 1, 0x02000000, 0x02000100);
        setup(7, 3, 0x02000000, 0x0380F000);
        testing::internal::CaptureStderr();
        write_control(9, 1, 0x88000004);
        write_control(7, 3, 0x94000000);
        const std::string out = testing::internal::GetCapturedStderr();
        if (level < 2) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out,
                      "dma9.1 start mode 1 02000000 -> 02000100 len 4 cnt 88000004\n"
                      "dma7.3 start mode 1 02000000 -> 0380f000 len 10000 cnt 94000000\n");
        }
    }
}

}  // namespace
