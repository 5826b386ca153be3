// The game's start in crt0's order: game_init (which loads the start-up
// overlay and makes the heaps and the random generator), the resident
// static initialisers in their table's order, then game_main's last set-up
// step. The heaps, the generator, the message manager with message file 1,
// the game state and the destructor chain come out as the game expects.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 HEAP_RECORD = 0x027E0CE0;
constexpr u32 RANDOM = 0x027E0764;
constexpr u32 MGR = 0x027E0C68;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 ARENA_LO = 0x027FFDA0, ARENA_HI = 0x027FFDC4;
constexpr u32 MAIN_LO = 0x02080000, MAIN_HI = 0x023E0000;
constexpr u32 DTCM_LO = 0x027E1100, DTCM_HI = 0x027E3F00;
constexpr u32 FRAME_HEAP_SIZE = 0x30000;
constexpr u32 INIT_TABLE = 0x02057214;
constexpr u32 DTOR_CHAIN = 0x02076D48;
constexpr u32 STATUS_BYTE = 0x02075E5C;

std::vector<std::string> calls;
u32 tick_lo, tick_hi;

class Startup : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        tick_lo = 0x12345678;
        tick_hi = 0x9ABC;
        mem_write32(ARENA_LO + 0, MAIN_LO);
        mem_write32(ARENA_HI + 0, MAIN_HI);
        mem_write32(ARENA_LO + 16, DTCM_LO);
        mem_write32(ARENA_HI + 16, DTCM_HI);
        // The overlay's data: the two frame-heap sizes, the view position.
        mem_write32(0x021200C4, 0x10000);
        mem_write32(0x021200C8, FRAME_HEAP_SIZE);
        mem_write32(0x021200B4, 0);
        mem_write32(0x021200B8, 0);
        // The initialiser table in address order, ended by 0.
        const u32 inits[] = {0x02050C5C, 0x02050C70, 0x02050C9C, 0x02050CC8, 0x02050CDC, 0x02050CF0, 0x02050D04,
                             0x02050D18, 0x02050D2C, 0x02050D44, 0x02050D58, 0x02050D74, 0x02050D88, 0x02050D9C,
                             0x02050DB0, 0x02050DCC, 0x02050DE0, 0x02050DF4, 0x02050E20, 0x02050E4C, 0x02050E60,
                             0x02050E74, 0x02050EA0, 0x02050EBC, 0x02050EFC, 0};
        for (u32 i = 0; i < sizeof inits / 4; i++) mem_write32(INIT_TABLE + 4 * i, inits[i]);

        const auto quiet = [](CpuContext *c) { c->r[0] = 0; };
        for (auto a : {ADDR(os_init), ADDR(os_init_tick), ADDR(os_init_alarm), ADDR(gx_init), ADDR(fs_init),
                       ADDR(g3d_init), ADDR(sys_text_init), ADDR(os_set_stack_warning_offset)})
            dispatch_register_host(a, a == ADDR(os_set_stack_warning_offset) ? 0 : 1, quiet);
        dispatch_register_host(ADDR(gx_set_master_brightness), 0, quiet);
        dispatch_register_host(ADDR(overlay_load), 1, [](CpuContext *c) {
            calls.push_back("overlay_load " + std::to_string(c->r[0]) + " " + std::to_string(c->r[1]));
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(os_get_tick), 0, [](CpuContext *c) {
            calls.push_back("tick");
            c->r[0] = tick_lo;
            c->r[1] = tick_hi;
        });
        dispatch_register_host(ADDR(os_create_thread), 1, [](CpuContext *c) {
            calls.push_back("thread " + std::to_string(mem_read32(c->r[13] + 4)));
        });
        dispatch_register_host(ADDR(os_wakeup_thread), 0, [](CpuContext *c) {
            calls.push_back(c->r[0] == GAME_STATE + 12 ? "wake frame thread" : "wake");
        });
        dispatch_register_host(ADDR(obj_char_staging_ctor), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(irq_enable), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(rom_set_dma_channel), 1, quiet);
        dispatch_register_host(ADDR(rom_load_table), 1, [](CpuContext *c) {
            c->r[0] = c->r[0] == 0 ? 0x400 : 1;
            if (c->r[1] != 0) calls.push_back("file table loaded");
        });
        dispatch_register_host(ADDR(font_slot_load), 1, [](CpuContext *c) {
            char b[64];
            snprintf(b, sizeof b, "font %08x %08x %u", c->r[0], c->r[1], c->r[2]);
            calls.push_back(b);
        });
        dispatch_register_host(ADDR(msg_file_load), 1, [](CpuContext *c) {
            char b[64];
            snprintf(b, sizeof b, "msg_file_load %08x %u %u", c->r[0], c->r[1], c->r[2]);
            calls.push_back(b);
            c->r[0] = 1;
        });
    }

    // crt0's order: game_init, then each word of the initialiser table.
    void start() {
        call(game_init);
        calls.push_back("initialisers");
        for (u32 p = INIT_TABLE; mem_read32(p) != 0; p += 4) call_address(mem_read32(p));
        calls.push_back("game_main");
        call_with(startup_init_core, {FN_PTR(vblank_handler)});
    }
    static size_t index_of(const std::string &s) {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i] == s) return i;
        return calls.size();
    }
};

TEST_F(Startup, HeapsGeneratorAndMessageFileComeOutInCrt0Order) {
    // Fast data memory is cleared at power-on; a word the manager's
    // constructor does not write keeps what it had.
    mem_write16(MGR + 16, 0x1234);
    mem_write32(0x027E0C48, 5);  // the blend record's mirror word
    start();

    // Order: the overlay first, then the tick (the generator), the
    // initialisers, and the last step's font, message file and frame thread.
    const size_t overlay = index_of("overlay_load 0 16"), tick = index_of("tick"),
                 inits = index_of("initialisers"), font = index_of("font 02068e04 021200e0 1"),
                 wake = index_of("wake frame thread");
    EXPECT_LT(overlay, tick);
    EXPECT_LT(tick, inits);
    EXPECT_LT(inits, font);
    EXPECT_LT(font, wake);
    EXPECT_LT(wake, calls.size());

    // Heap record: frame heap at the top of arena 0, the sound heap right
    // below it, the expanded heap over the rest; arena 0 is left empty.
    const u32 frame_heap = MAIN_HI - FRAME_HEAP_SIZE, sound = frame_heap - 0xBE000;
    EXPECT_EQ(mem_read32(HEAP_RECORD + 0), frame_heap);
    EXPECT_EQ(mem_read32(frame_heap), 0x46524D48u);  // 'FRMH'
    EXPECT_EQ(mem_read32(HEAP_RECORD + 8), 0u);
    EXPECT_NE(mem_read32(HEAP_RECORD + 12), 0u);
    EXPECT_GE(mem_read32(HEAP_RECORD + 12), sound);
    EXPECT_LT(mem_read32(HEAP_RECORD + 12), frame_heap);
    EXPECT_EQ(mem_read32(HEAP_RECORD + 24), MAIN_LO);
    EXPECT_EQ(mem_read32(HEAP_RECORD + 28), sound);
    EXPECT_EQ(mem_read32(HEAP_RECORD + 32), 0u);
    EXPECT_EQ(mem_read32(ARENA_LO), sound);
    EXPECT_EQ(mem_read32(ARENA_HI), sound);
    const u32 exp_heap = mem_read32(HEAP_RECORD + 4);
    EXPECT_EQ(mem_read32(exp_heap), 0x45585048u);  // 'EXPH'
    EXPECT_GT(mem_read32(HEAP_RECORD + 16), FRAME_HEAP_SIZE - 0x1000);
    EXPECT_GT(mem_read32(HEAP_RECORD + 20), sound - MAIN_LO - 0x1000);

    // The generator: seeded from the tick, the game's multiplier and step.
    const u32 expect_random[6] = {0x12345678, 0x9ABC, 0x6C078965, 0x5D588B65, 0x269EC3, 0};
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(mem_read32(RANDOM + 4 * i), expect_random[i]) << i;

    // The message manager and its 34-slot file list, file 1 loaded.
    EXPECT_EQ(mem_read8(MGR + 2), 32u);
    EXPECT_EQ(mem_read16(MGR + 14), 1u);
    EXPECT_EQ(mem_read16(MGR + 16), 0x1234u);
    for (u32 off = 24; off < 84; off += 4) EXPECT_EQ(mem_read32(MGR + off), 0u) << off;
    const u32 list = mem_read32(MGR + 20);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(mem_read32(list + 4), 34u);
    const u32 records = mem_read32(list);
    for (u32 i = 0; i < 34; i++) EXPECT_EQ(mem_read16(records + 28 * i + 26), i) << i;
    char load[64];
    snprintf(load, sizeof load, "msg_file_load %08x 1 1", list);
    EXPECT_LT(index_of(load), index_of("wake frame thread"));
    EXPECT_GT(index_of(load), inits);

    // The values made before the initialisers survive their empty
    // constructors; the game state starts in mode 1 with frame step 1.
    EXPECT_EQ(mem_read8(STATUS_BYTE), 0u);
    EXPECT_EQ(mem_read32(GAME_STATE + 0), 1u);
    EXPECT_EQ(mem_read32(GAME_STATE + 4), 1u);
    EXPECT_EQ(mem_read16(GAME_STATE + 242), 1u);
    EXPECT_EQ(mem_read32(0x027E077C), 1u);  // course 1
    for (u32 i = 0; i < 13; i++) EXPECT_EQ(mem_read32(0x027E0900 + 4 * i), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(0x027E0D18 + 8), 256u);
    EXPECT_EQ(mem_read32(0x027E0D18 + 12), 192u);
    EXPECT_EQ(mem_read32(0x027E0C48), 0u);  // the blend record, built once here
    EXPECT_EQ(mem_read32(0x027E0CBC + 28), 0xFFFFFFFFu);
    EXPECT_NE(mem_read32(0x027E0CBC + 4), 0u);  // the group table, from the frame heap
    // The frame thread (priority 10) and the background worker (14).
    for (const char *t : {"thread 10", "thread 14"}) {
        EXPECT_GT(index_of(t), inits) << t;
        EXPECT_LT(index_of(t), index_of("game_main")) << t;
    }

    // The five destructors, the last registered first.
    const u32 expect_nodes[5] = {0x02075D40, 0x02068E64, 0x027E0C5C, 0x027E060C, 0x027E0600};
    const u32 expect_objects[5] = {0x02075D4C, 0x02068E70, MGR, GAME_STATE, 0x027E05F8};
    u32 node = mem_read32(DTOR_CHAIN);
    for (u32 i = 0; i < 5; i++) {
        EXPECT_EQ(node, expect_nodes[i]) << i;
        EXPECT_EQ(mem_read32(node + 8), expect_objects[i]) << i;
        node = mem_read32(node);
    }
    EXPECT_EQ(node, 0u);
    EXPECT_EQ(mem_read32(0x027E060C + 4), FN_PTR(game_state_fade_detach));
}

TEST_F(Startup, EveryStartSeedsTheGeneratorFromTheTick) {
    u32 states[2][2];
    for (u32 run = 0; run < 2; run++) {
        SetUp();
        tick_lo = 1000 + run;
        tick_hi = run;
        call(game_init);
        states[run][0] = mem_read32(RANDOM);
        states[run][1] = mem_read32(RANDOM + 4);
        EXPECT_EQ(mem_read32(RANDOM + 8), 0x6C078965u);
        EXPECT_EQ(mem_read32(RANDOM + 16), 0x269EC3u);
    }
    EXPECT_NE(states[0][0], states[1][0]);
    EXPECT_NE(states[0][1], states[1][1]);
}

TEST_F(Startup, AResetIntoTheDownloadPathStartsItsOverlays) {
    for (u32 parameter : {0u, 2u}) {
        SetUp();
        calls.clear();
        mem_write32(0x027FFC20, parameter);
        dispatch_register_host(ADDR(ovl_slots_set_mode), 1, [](CpuContext *c) {
            calls.push_back("slots mode " + std::to_string(c->r[1]));
        });
        dispatch_register_host(ADDR(ov008_startup_init), 0, [](CpuContext *) { calls.push_back("ov008"); });
        dispatch_register_host(ADDR(ovl_slots_unload_mode), 1, [](CpuContext *) { calls.push_back("unload"); });
        mem_write32(GAME_STATE + 0, 1);
        mem_write32(GAME_STATE + 4, 1);
        call_with(game_state_start, {GAME_STATE});
        const std::vector<std::string> reset = {"slots mode 1", "ov008", "unload", "wake frame thread"};
        if (parameter == 2) {
            EXPECT_EQ(calls, reset);
            EXPECT_EQ(mem_read32(GAME_STATE + 0), 3u);
            EXPECT_EQ(mem_read32(GAME_STATE + 4), 4u);
        } else {
            EXPECT_EQ(calls, std::vector<std::string>{"wake frame thread"});
            EXPECT_EQ(mem_read32(GAME_STATE + 0), 1u);
            EXPECT_EQ(mem_read32(GAME_STATE + 4), 1u);
        }
        EXPECT_EQ(mem_read32(0x027E071C + 68), GAME_STATE + 204);  // the current fade
    }
}

}  // namespace
