// Operating-system start-up and the memory arenas: the start-up order on a
// synthetic layout with the other modules' initialisers standing in, the
// default bounds, allocation from the low end, and one run of start-up,
// system information, formatted printing and sleep together.
#include <cstdlib>
#include <string>
#include "guest_arm7_peer.h"
#include "guest_os_standins.h"

namespace {

using os_standins::calls;

constexpr u32 ARENA_LO = 0x027FFDA0;
constexpr u32 ARENA_HI = 0x027FFDC4;
constexpr u32 ARENA_FLAG = 0x0205AC7C;
constexpr u32 EXT_SWITCH = 0x0205AC80;

u32 console_type = 0x82000001;
void console_type_standin(CpuContext *c);
void init_mutex_standin(CpuContext *c) {
    for (u32 k = 0; k < 16; k += 4) mem_write32(c->r[0] + k, 0);
}

// Each start-up step of another module records its name and what of our
// own steps has happened by then: arenas, exception vector, VRAM owners,
// reset channel, power manager.
std::string progress() {
    std::string s;
    s += mem_read32(ARENA_FLAG) ? 'a' : '-';
    s += mem_read32(0x027FFD9C) == ADDR(os_exception_entry) ? 'e' : '-';
    s += mem_read32(0x0205AD48) == 0 ? 'v' : '-';
    s += mem_read16(0x0205AD46) ? 'r' : '-';
    s += mem_read16(0x0205AA80) ? 'p' : '-';
    return s;
}
template <const char *Name>
void init_step(CpuContext *c) {
    calls().push_back(std::string(Name) + " " + progress());
    if (std::string(Name) == "os_init_mutex") init_mutex_standin(c);
    if (std::string(Name) == "dma_stop") calls().back() += " " + std::to_string(c->r[0]);
    if (std::string(Name) == "wram") calls().back() += " " + std::to_string(c->r[0]);
}
void console_type_standin(CpuContext *c) {
    calls().push_back("os_get_console_type " + progress());
    c->r[0] = console_type;
}
constexpr char LOCK[] = "os_init_lock", IRQ_TABLE[] = "os_init_irq_table", GUARD[] = "os_init_irq_stack_guard",
               WRAM[] = "wram", DMA_STOP[] = "dma_stop", VALARM[] = "os_init_valarm", THREAD[] = "os_init_thread",
               EXP[] = "exp_cartridge_init", CARD[] = "card_init", MUTEX[] = "os_init_mutex";

class OsInit : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        setenv("QM_NOCRASHFILE", "1", 1);
        calls().clear();
        console_type = 0x82000001;
        OS_STANDIN(os_init_lock, init_step<LOCK>);
        OS_STANDIN(os_init_irq_table, init_step<IRQ_TABLE>);
        OS_STANDIN(os_init_irq_stack_guard, init_step<GUARD>);
        OS_STANDIN(wramcnt_set, init_step<WRAM>);
        OS_STANDIN(dma_stop, init_step<DMA_STOP>);
        OS_STANDIN(os_init_valarm, init_step<VALARM>);
        OS_STANDIN(os_init_thread, init_step<THREAD>);
        OS_STANDIN(exp_cartridge_init, init_step<EXP>);
        OS_STANDIN(card_init, init_step<CARD>);
        OS_STANDIN(os_init_mutex, init_step<MUTEX>);
        OS_STANDIN(os_get_console_type, console_type_standin);
        arm7_listens(8);
        arm7_listens(12);
        mem_write32(0x0205AD48, 0x1FF);  // VRAM owners as a previous run left them
    }
    u32 lo(u32 id) { return mem_read32(ARENA_LO + 4 * id); }
    u32 hi(u32 id) { return mem_read32(ARENA_HI + 4 * id); }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0) {
        ctx->r[0] = r0;
        ctx->r[1] = r1;
        ctx->r[2] = r2;
        call(fn);
        return ctx->r[0];
    }
};

TEST_F(OsInit, StartUpOrder) {
    for (u32 id = 0; id < 9; id++) {
        mem_write32(ARENA_LO + 4 * id, 0xEEEEEEEE);
        mem_write32(ARENA_HI + 4 * id, 0xEEEEEEEE);
    }
    mem_write32(EXT_SWITCH, 1);  // the console type decides: standard memory only
    mem_write32(0x04000208, 1);
    call(os_init);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "os_init_lock a----",
                           "os_get_console_type a----",  // extended arena: high, low, then the regions
                           "os_get_console_type a----",
                           "os_get_console_type a----",
                           "os_init_irq_table a----",
                           "os_init_irq_stack_guard a----",
                           "wram ae--- 3",
                           "dma_stop ae--- 0",
                           "os_init_valarm ae---",
                           "os_init_thread aev--",
                           "exp_cartridge_init aevr-",
                           "card_init aevr-",
                           "os_init_mutex aevrp",
                       }));
    EXPECT_EQ(mem_read16(0x04000006), 0u) << "returns at line 0";
    EXPECT_EQ(mem_read32(0x04000208), 1u) << "IME as it was";
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * 12), FN_PTR(os_reset_channel_callback));

    const u32 bounds[9][2] = {{0x0219B120, 0x023E0000}, {0xEEEEEEEE, 0xEEEEEEEE}, {0, 0},
                              {0x01FFFFA0, 0x02000000}, {0x027E10C0, 0x027E18C0}, {0x027FF000, 0x027FF680},
                              {0x037F8000, 0x037F8000}, {0xEEEEEEEE, 0xEEEEEEEE}, {0xEEEEEEEE, 0xEEEEEEEE}};
    for (u32 id = 0; id < 9; id++) {
        EXPECT_EQ(lo(id), bounds[id][0]) << id;
        EXPECT_EQ(hi(id), bounds[id][1]) << id;
    }

    // A second start-up leaves the arenas the game has moved alone.
    mem_write32(ARENA_LO, 0x02200000);
    calls().clear();
    call(os_init);
    EXPECT_EQ(lo(0), 0x02200000u);
}

TEST_F(OsInit, DefaultBounds) {
    const struct {
        u32 id, lo, hi;
    } cases[] = {{0, 0x0219B120, 0x023E0000}, {1, 0, 0},          {2, 0, 0},
                 {3, 0x01FFFFA0, 0x02000000}, {4, 0x027E10C0, 0x027E18C0}, {5, 0x027FF000, 0x027FF680},
                 {6, 0x037F8000, 0x037F8000}, {7, 0, 0},          {8, 0, 0},
                 {9, 0, 0},                   {0xFFFFFFFF, 0, 0}};
    for (u32 ext : {0u, 1u}) {
        mem_write32(EXT_SWITCH, ext);
        for (const auto &c : cases) {
            EXPECT_EQ(run(os_get_init_arena_lo, c.id), c.lo) << c.id;
            EXPECT_EQ(run(os_get_init_arena_hi, c.id), c.hi) << c.id;
        }
    }
    // Extended memory only with the switch on and a console type with more
    // memory than the standard size.
    console_type = 0x82000002;
    mem_write32(EXT_SWITCH, 0);
    EXPECT_EQ(run(os_get_init_arena_lo, 2), 0u);
    mem_write32(EXT_SWITCH, 1);
    EXPECT_EQ(run(os_get_init_arena_lo, 2), 0x023E0000u);
    EXPECT_EQ(run(os_get_init_arena_hi, 2), 0x02700000u);
    call(os_init_arena_ex);
    EXPECT_EQ(lo(2), 0x023E0000u);
    EXPECT_EQ(hi(2), 0x02700000u);
}

TEST_F(OsInit, SettersAndGettersTakeAnyId) {
    run(os_set_arena_lo, 9, 0x12345678);
    run(os_set_arena_hi, 9, 0x9ABCDEF0);
    EXPECT_EQ(mem_read32(ARENA_LO + 36), 0x12345678u) << "the word of high bound 0";
    EXPECT_EQ(run(os_get_arena_hi, 0), 0x12345678u);
    EXPECT_EQ(run(os_get_arena_lo, 9), 0x12345678u);
    EXPECT_EQ(run(os_get_arena_hi, 9), 0x9ABCDEF0u);
}

TEST_F(OsInit, AllocationFromTheLowEnd) {
    const struct {
        const char *name;
        u32 id, lo, hi, size, align, result, lo_after;
    } cases[] = {
        {"aligned start and size", 4, 0x027E10C0, 0x027E18C0, 0x40, 0x20, 0x027E10C0, 0x027E1100},
        {"alignment above the size", 4, 0x027E10C4, 0x027E18C0, 0x10, 0x100, 0x027E1100, 0x027E1200},
        {"end rounded up", 0, 0x02100001, 0x02200000, 5, 4, 0x02100004, 0x0210000C},
        {"fills the arena exactly", 4, 0x027E10C0, 0x027E18C0, 0x800, 4, 0x027E10C0, 0x027E18C0},
        {"one byte too many", 4, 0x027E10C0, 0x027E18C0, 0x801, 4, 0, 0x027E10C0},
        {"empty arena", 2, 0, 0x02700000, 4, 4, 0, 0},
        {"size 0", 5, 0x027FF000, 0x027FF680, 0, 32, 0x027FF000, 0x027FF000},
        {"a size that wraps is the caller's fault", 0, 0x02100000, 0x02200000, 0xFFFFFFF0, 4, 0x02100000,
         0x020FFFF0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mem_write32(ARENA_LO + 4 * c.id, c.lo);
        mem_write32(ARENA_HI + 4 * c.id, c.hi);
        EXPECT_EQ(run(os_alloc_from_arena_lo, c.id, c.size, c.align), c.result);
        EXPECT_EQ(lo(c.id), c.lo_after);
        EXPECT_EQ(hi(c.id), c.hi);
    }
}

}  // namespace
