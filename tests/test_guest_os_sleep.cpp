// Sleep mode and the system reset against a scripted ARM7: the power
// manager answers on FIFO tag 8 and wakes the console with a FIFO word; the
// reset channel is tag 12. Last, one run from start-up through the arenas,
// the system information and the printer to a sleep and back.
#include <cstdlib>
#include <cstring>
#include <string>
#include "guest_arm7_peer.h"
#include "guest_os_standins.h"

namespace {

using os_standins::calls;

constexpr u32 PM_TAG = 8;
constexpr u32 RESET_TAG = 12;
constexpr u32 PRE_SLEEP = 0x0205AA8C;
constexpr u32 POST_SLEEP = 0x0205AA94;
constexpr u32 VBLANK_COUNT = 0x027FFC3C;
constexpr u32 BOOT_TYPE = 0x027FFC40;
constexpr u32 POWCNT1 = 0x04000304;
constexpr u32 DISPCNT_A = 0x04000000;
constexpr u32 DISPCNT_B = 0x04001000;
constexpr u32 IME = 0x04000208;
constexpr u32 IE = 0x04000210;
constexpr u32 IF = 0x04000214;
constexpr u32 RECORDS = 0x02101000;  // callback records: function, argument, next
constexpr u32 RECORDER = 0x020E0100;

u32 cartridge_present;
void exp_cartridge_present_standin(CpuContext *c) { c->r[0] = cartridge_present; }
void init_mutex_standin(CpuContext *c) {
    for (u32 k = 0; k < 16; k += 4) mem_write32(c->r[0] + k, 0);
}
void disabled_bit_standin(CpuContext *c) { c->r[0] = cpu_read_psr(c, 0) & 0x80; }
void record_callback(CpuContext *c) { calls().push_back(c->r[0] == 1 ? "pre" : "post"); }

u32 reply_data(u32 command, u32 result) { return 0x01000000u | command << 8 | result; }

class Sleep : public PeerTest {
protected:
    u32 backlight_register = 0x0C;  // both backlights on
    bool backlight_read_fails = false;
    bool sleeping = false;
    bool wake = true;               // the ARM7 wakes the console
    bool pull_card = false;         // the card goes at wake-up
    int slept_at = 0;
    u32 ie_asleep = 0, display_a_asleep = 0, display_b_asleep = 0;

    void SetUp() override {
        PeerTest::SetUp();
        setenv("QM_NOCRASHFILE", "1", 1);  // the reported deadlocks leave no crash files
        calls().clear();
        cartridge_present = 1;
        OS_STANDIN(os_init_mutex, init_mutex_standin);
        OS_STANDIN(irq_get_disabled_bit, disabled_bit_standin);
        OS_STANDIN(os_spin_wait, os_standins::spin_wait);
        OS_STANDIN(os_halt, os_standins::halt);
        OS_STANDIN(os_set_irq_mask, os_standins::set_irq_mask);
        OS_STANDIN(os_disable_irq_mask, os_standins::disable_irq_mask);
        OS_STANDIN(os_reset_irq_request, os_standins::reset_irq_request);
        OS_STANDIN(exp_cartridge_present, exp_cartridge_present_standin);
        OS_STANDIN(os_terminate, os_standins::terminate);
        dispatch_register_host(RECORDER, 0, record_callback);
        arm7_listens(PM_TAG);
        call(pm_init);

        // One callback in each list: argument 1 before, 2 after.
        mem_write32(RECORDS + 0, RECORDER);
        mem_write32(RECORDS + 4, 1);
        mem_write32(RECORDS + 8, 0);
        mem_write32(RECORDS + 16, RECORDER);
        mem_write32(RECORDS + 20, 2);
        mem_write32(RECORDS + 24, 0);
        mem_write32(PRE_SLEEP, RECORDS);
        mem_write32(POST_SLEEP, RECORDS + 16);

        mem_write16(POWCNT1, 0x820F);
        mem_write32(DISPCNT_A, 0x00031F13);
        mem_write32(DISPCNT_B, 0x00011F10);
        mem_write32(VBLANK_COUNT, 100);
        mem_write32(IE, 0x00040019);  // FIFO, timers 0 and 1, VBlank
        // The power manager: every request answered on its last packet, the
        // backlight register read, the sleep request not answered until the
        // console wakes up.
        auto command = std::make_shared<u32>(0);
        script = [this, command](const PeerWord &m) {
            if (m.tag != PM_TAG) return;
            if (m.data & 0x02000000) *command = (m.data >> 8) & 0x7F;
            if (!(m.data & 0x01000000)) return;
            if (*command == 0x65 && backlight_read_fails) {
                reply(PM_TAG, m.data, 1);  // back without a receiver: result 2
            } else if (*command == 0x65) {
                reply(PM_TAG, reply_data(0x70, backlight_register));
            } else if (*command == 0x61) {
                calls().push_back("sleep request");
                ie_asleep = mem_read32(IE);
                display_a_asleep = mem_read32(DISPCNT_A);
                display_b_asleep = mem_read32(DISPCNT_B);
                sleeping = true;
                slept_at = rounds;
            } else {
                reply(PM_TAG, reply_data(*command, 0));
            }
        };
        // The ARM7 keeps the vertical-blank count going while the ARM9 has
        // only the FIFO interrupt, and wakes the console after a while.
        on_round = [this](int n) {
            mem_write32(VBLANK_COUNT, mem_read32(VBLANK_COUNT) + 1);
            if (sleeping && wake && n > slept_at + 20) {
                sleeping = false;
                calls().push_back("wake");
                if (pull_card) machine.if_ |= 1u << 20;
                reply(PM_TAG, 0x62u << 8);
            }
        };
    }

    void go_sleep(u32 triggers, u32 logic, u32 pattern) {
        ctx->r[0] = triggers;
        ctx->r[1] = logic;
        ctx->r[2] = pattern;
        call(pm_go_sleep);
    }

    // The two words of the sleep request: the trigger byte and the key word.
    std::vector<u32> sleep_request() const {
        std::vector<u32> v;
        const std::vector<u32> d = sent_data(PM_TAG);
        for (size_t i = 0; i + 1 < d.size(); i++)
            if ((d[i] & 0xFFFFFF00) == 0x02006100) v = {d[i] & 0xFF, d[i + 1] & 0xFFFF};
        return v;
    }
};

TEST_F(Sleep, CardProgramWakesWithEverythingRestored) {
    go_sleep(12, 0x8000, 0x0103);
    EXPECT_EQ(sleep_request(), (std::vector<u32>{12 | 0x20 | 0x40, 0x8103}));
    EXPECT_EQ(ie_asleep, 0x40000u) << "only the FIFO interrupt while asleep";
    EXPECT_EQ(display_a_asleep, 0x00001F13u);
    EXPECT_EQ(display_b_asleep, 0x00001F10u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pre", "sleep request", "wake", "os_halt", "os_spin_wait 2681088",
                                                  "post"}));
    EXPECT_EQ(mem_read32(IE), 0x00040019u);
    EXPECT_EQ(mem_read16(IME), 1u);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0x00031F13u);
    EXPECT_EQ(mem_read32(DISPCNT_B), 0x00011F10u);
    EXPECT_EQ(mem_read16(POWCNT1) & 1, 1u) << "the LCDs powered again";
    // Backlights off before sleeping; the LED back to state 1 after it.
    const std::vector<u32> d = sent_data(PM_TAG);
    ASSERT_GE(d.size(), 4u);
    EXPECT_EQ(d[0], 0x03006500u) << "backlight register read";
    EXPECT_EQ(d[2], 0x01010009u) << "both backlights off";
    EXPECT_EQ(d[d.size() - 1], 0x01010001u) << "LED state 1";
    EXPECT_EQ(ctx->control & 0x80, 0u);
}

TEST_F(Sleep, TriggersDroppedThatCannotFire) {
    const struct {
        const char *name;
        u32 triggers, boot_type, cartridge, backlights, sent;
    } cases[] = {
        {"card trigger of a downloaded program", 0x0C, 2, 1, 0x00, 0x04},
        {"cartridge trigger without a cartridge", 0x13, 0, 0, 0x00, 0x03},
        {"cartridge trigger with a cartridge", 0x13, 0, 1, 0x08, 0x33},
        {"other bits pass", 0x81, 0, 0, 0x04, 0xC1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        mem_write16(BOOT_TYPE, (u16)c.boot_type);
        cartridge_present = c.cartridge;
        backlight_register = c.backlights;
        go_sleep(c.triggers, 0, 0);
        EXPECT_EQ(sleep_request(), (std::vector<u32>{c.sent, 0}));
    }
}

// A failed backlight read leaves the two state words as they were: they
// start as off, so no stale stack contents reach the trigger word.
TEST_F(Sleep, FailedBacklightReadCountsAsOff) {
    for (u32 a = ctx->r[13] - 0x400; a < ctx->r[13]; a += 4) mem_write32(a, 0xFFFFFFFF);
    backlight_read_fails = true;
    go_sleep(0x01, 0, 0);
    EXPECT_EQ(sleep_request(), (std::vector<u32>{0x01, 0}));
    EXPECT_EQ(mem_read32(IE), 0x00040019u);
}

TEST_F(Sleep, UnpoweredLcdsStayUnpowered) {
    mem_write16(POWCNT1, 0x820E);
    go_sleep(1, 0, 0);
    EXPECT_EQ(mem_read16(POWCNT1) & 1, 0u);
    const std::vector<u32> d = sent_data(PM_TAG);
    EXPECT_EQ(d[d.size() - 1], 0x01010001u) << "only the LCD request";
    EXPECT_EQ(mem_read32(DISPCNT_A), 0x00031F13u);
}

TEST_F(Sleep, CardPulledOutWhileAsleepPowersOff) {
    mem_write16(0x04000004, (u16)(mem_read16(0x04000004) | 8));  // VBlank interrupts count frames
    pull_card = true;
    go_sleep(0x08, 0, 0);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0x00001F13u) << "the displays stay off";
    EXPECT_EQ(mem_read32(DISPCNT_B), 0x00001F10u);
    EXPECT_EQ(mem_read32(IE), 0x00040019u);
    EXPECT_EQ(mem_read16(IME), 1u);
    const std::vector<u32> d = sent_data(PM_TAG);
    EXPECT_EQ(d[d.size() - 1], 0x0101000Eu) << "power off";
    EXPECT_EQ(calls().back(), "post");
}

TEST_F(Sleep, RemovalWithoutTheCardTriggerIsIgnored) {
    pull_card = true;
    go_sleep(0x01, 0, 0);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0x00031F13u);
    const std::vector<u32> d = sent_data(PM_TAG);
    EXPECT_EQ(d[d.size() - 1], 0x01010001u);
}

TEST_F(Sleep, AWakeUpThatNeverComesIsReported) {
    wake = false;
    EXPECT_EXIT(
        {
            guest_wait_limit = 2000000;
            go_sleep(1, 0, 0);
        },
        testing::ExitedWithCode(2), "FATAL: .*wake-up from sleep");
}

// ---- Reset ------------------------------------------------------------------------------

class Reset : public Sleep {};

TEST_F(Reset, ChannelOpensOnceTheArm7Listens) {
    mem_write32(0x02058E30 + 4 * RESET_TAG, 0);
    on_round = [this](int n) {
        if (n == 40) arm7_listens(RESET_TAG);
    };
    call(os_init_reset_channel);
    EXPECT_GE(rounds, 40);
    EXPECT_EQ(mem_read16(0x0205AD46), 1u);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * RESET_TAG), FN_PTR(os_reset_channel_callback));
    mem_write32(0x02058E30 + 4 * RESET_TAG, 0);
    call(os_init_reset_channel);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * RESET_TAG), 0u) << "once only";
}

TEST_F(Reset, ChannelWithoutTheArm7IsReported) {
    EXPECT_EXIT(
        {
            guest_wait_limit = 200000;
            call(os_init_reset_channel);
        },
        testing::ExitedWithCode(2), "FATAL: .*ARM7 to listen on the reset tag");
}

TEST_F(Reset, AnswerSetsTheAcknowledge) {
    ctx->r[0] = RESET_TAG;
    ctx->r[1] = 0x1000;
    ctx->r[2] = 0;
    call(os_reset_channel_callback);
    EXPECT_EQ(mem_read16(0x0205AD44), 1u);
    ctx->r[1] = 0x1100;
    EXPECT_EXIT(call(os_reset_channel_callback), testing::ExitedWithCode(7), "os_terminate");
}

TEST_F(Reset, CommandWaitsForFifoRoom) {
    for (int i = 0; i < 16; i++) ipc_write(9, 0x188, 0x11111111, 4);
    paused = true;
    on_round = [this](int n) {
        if (n == 30) paused = false;
    };
    ctx->r[0] = 16;
    call(os_send_reset_command);
    EXPECT_GE(rounds, 30);
    step();
    EXPECT_EQ(sent_data(RESET_TAG), std::vector<u32>{0x1000});
}

std::vector<u32> dma_stops;
void dma_stop_standin(CpuContext *c) { dma_stops.push_back(c->r[0]); }
u32 card_lock_id;
void card_lock_rom_standin(CpuContext *c) { card_lock_id = c->r[0]; }
void lock_id_standin(CpuContext *c) { c->r[0] = 0xFFFF0041; }

TEST_F(Reset, DownloadedProgramStopsInstead) {
    mem_write16(BOOT_TYPE, 2);
    EXPECT_EXIT(call(os_reset_system), testing::ExitedWithCode(7), "os_terminate");
}

// The reset runs up to the reboot code, which waits for the ARM7's answer;
// the state is checked when the reset command reaches the ARM7, and a
// silent ARM7 then ends the run with a report.
TEST_F(Reset, SystemResetSequence) {
    dma_stops.clear();
    OS_STANDIN(dma_stop, dma_stop_standin);
    OS_STANDIN(card_lock_rom, card_lock_rom_standin);
    OS_STANDIN(os_get_lock_id, lock_id_standin);
    machine.if_ = 0x00100009;
    script = [this](const PeerWord &m) {
        if (m.tag != RESET_TAG) return;
        EXPECT_EQ(m.data, 0x1000u);
        EXPECT_EQ(card_lock_id, 0x41u);
        EXPECT_EQ(dma_stops, (std::vector<u32>{0, 1, 2, 3}));
        EXPECT_EQ(mem_read32(IE), 0x40000u);
        EXPECT_EQ(mem_read32(IF), 0u);
        EXPECT_EQ(mem_read32(0x027FFC20), 0x5A5Au);
        fprintf(stderr, "reset state %s\n", testing::Test::HasFailure() ? "wrong" : "right");
    };
    EXPECT_EXIT(
        {
            guest_wait_limit = 200000;
            ctx->r[0] = 0x5A5A;
            call(os_reset_system);
        },
        testing::ExitedWithCode(2), "reset state right\n(.|\n)*FATAL: .*answer to the reset request");
}

}  // namespace

// ---- Start-up, system information, printing and sleep together ------------------

void nothing(CpuContext *) {}

TEST_F(Sleep, StartUpToSleepAndBack) {
    for (const GuestSym *s : {&os_init_lock__sym, &os_init_irq_table__sym, &os_init_irq_stack_guard__sym,
                              &wramcnt_set__sym, &dma_stop__sym, &os_init_valarm__sym, &os_init_thread__sym,
                              &exp_cartridge_init__sym, &card_init__sym})
        os_standins::use(*s, nothing);
    OS_STANDIN(cpu_copy8, os_standins::copy_bytes);
    OS_STANDIN(cpu_copy16, os_standins::copy16);
    OS_STANDIN(count_leading_zeros, os_standins::count_leading_zeros);
    arm7_listens(RESET_TAG);
    const u8 mac[6] = {0x00, 0x09, 0xBF, 0x0A, 0x1B, 0x2C};
    for (u32 i = 0; i < 6; i++) mem_write8(0x027FFCF4 + i, mac[i]);
    mem_write16(0x027FFC86, 'Q');
    mem_write16(0x027FFC9A, 1);
    mem_write32(0x0205AD48, 1);  // bank A owned by lock id 0x41
    mem_write16(0x0205AD4C, 0x41);

    call(os_init);
    EXPECT_EQ(mem_read32(0x0205AD48), 0u) << "start-up forgets the owners";
    EXPECT_EQ(mem_read32(0x027FFD9C), ADDR(os_exception_entry));

    // The start-up code takes the whole DTCM arena as one block.
    const u32 lo = mem_read32(0x027FFDA0 + 16), hi = mem_read32(0x027FFDC4 + 16);
    ctx->r[0] = 4;
    ctx->r[1] = hi - lo;
    ctx->r[2] = 32;
    call(os_alloc_from_arena_lo);
    const u32 block = ctx->r[0];
    EXPECT_EQ(block, 0x027E10C0u);
    EXPECT_EQ(mem_read32(0x027FFDA0 + 16), hi);
    ctx->r[0] = 4;
    ctx->r[1] = 4;
    ctx->r[2] = 4;
    call(os_alloc_from_arena_lo);
    EXPECT_EQ(ctx->r[0], 0u) << "nothing left";

    // Owner and address into the block, printed with the system's printer.
    ctx->r[0] = block;
    call(os_get_owner_info);
    ctx->r[0] = block + 0x60;
    call(os_get_mac_address);
    const u32 fmt = block + 0x80, text = block + 0x100;
    const char *f = "%c%d %02x:%02x:%02x:%02x:%02x:%02X";
    for (u32 i = 0; f[i]; i++) mem_write8(fmt + i, (u8)f[i]);
    mem_write8(fmt + (u32)strlen(f), 0);
    ctx->r[0] = text;
    ctx->r[1] = 64;
    ctx->r[2] = fmt;
    ctx->r[3] = mem_read16(block + 4);
    stack_args({mem_read16(block + 26), mem_read8(block + 0x60), mem_read8(block + 0x61), mem_read8(block + 0x62),
                mem_read8(block + 0x63), mem_read8(block + 0x64), mem_read8(block + 0x65)});
    call(os_snprintf);
    ctx->r[13] += 28;
    std::string printed;
    for (u32 i = 0; mem_read8(text + i); i++) printed += (char)mem_read8(text + i);
    EXPECT_EQ(printed, "Q1 00:09:bf:0a:1b:2C");

    // A sleep and a wake-up, then the graphics layer gives bank B back.
    mem_write32(0x0205AD48, 2);
    mem_write16(0x0205AD4E, 0x41);
    go_sleep(0x04, 0, 0x0C00);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pre", "sleep request", "wake", "os_halt", "os_spin_wait 2681088",
                                                  "post"}));
    EXPECT_EQ(mem_read32(IE), 0x00040019u);
    ctx->r[0] = 0x2;
    ctx->r[1] = 0x41;
    call(os_release_vram_banks);
    EXPECT_EQ(mem_read32(0x0205AD48), 0u);
}
