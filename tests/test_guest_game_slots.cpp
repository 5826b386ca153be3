// Overlay slots across modes, the console start-up order of game_init, and
// the halt notification that reaches the mode object before a sleep.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 SLOTS = 0x027E0900;
constexpr u32 MODE_TABLE = 0x020561B0;
constexpr u32 GAME_STATE = 0x027E0618;

std::vector<std::string> calls;
void fake_load(CpuContext *ctx) { calls.push_back("load " + std::to_string((i32)ctx->r[1])); }
void fake_unload(CpuContext *ctx) { calls.push_back("unload " + std::to_string((i32)ctx->r[1])); }
template <int N>
void named(CpuContext *ctx) {
    static const char *const names[] = {"os_init", "os_init_tick", "os_init_alarm", "gx_init", "bright", "fs_init",
                                        "startup_heaps", "append_pre", "halt"};
    std::string s = names[N];
    if (N == 4 || N == 5) s += " " + std::to_string((i32)ctx->r[N == 4 ? 1 : 0]);
    if (N == 7) s += " " + std::to_string(mem_read32(ctx->r[0])) + " " + std::to_string(mem_read32(ctx->r[0] + 4));
    calls.push_back(s);
}

class GameSlots : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        dispatch_register_host(ADDR(overlay_load), 1, fake_load);
        dispatch_register_host(ADDR(overlay_unload), 1, fake_unload);
        for (u32 i = 0; i < 13; i++) mem_write32(SLOTS + 4 * i, 0xFFFFFFFF);
    }
    void record(u32 mode, u32 s1, u32 s2, u32 s3, u32 s12) {
        const u32 r = MODE_TABLE + 28 * mode;
        mem_write32(r + 4, s1);
        mem_write32(r + 8, s2);
        mem_write32(r + 12, s3);
        mem_write32(r + 16, s12);
    }
    void set_mode(u32 mode) {
        R(0) = SLOTS;
        R(1) = mode;
        call(ovl_slots_set_mode);
    }
};

TEST_F(GameSlots, SlotsAcrossModes) {
    record(2, 3, 5, 0xFFFFFFFF, 0xFFFFFFFF);
    record(3, 3, 4, 9, 14);
    set_mode(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"load 3", "load 5"}));
    calls.clear();
    set_mode(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"unload 5", "load 4", "load 9", "load 14"}));
    EXPECT_EQ(mem_read32(SLOTS + 12), 9u);
    EXPECT_EQ(mem_read32(SLOTS + 48), 14u);
    // Online battle takes overlay 61 into slot 12 whatever the record says.
    for (const u32 i : {3u, 12u}) mem_write32(SLOTS + 4 * i, 0xFFFFFFFF);
    record(6, 3, 4, 0xFFFFFFFF, 20);
    mem_write32(0x020EE664, 2);
    calls.clear();
    set_mode(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"load 61"}));
    EXPECT_EQ(mem_read32(SLOTS + 12), 0xFFFFFFFFu);
    // ovl_slot_load forgets what the slot held.
    calls.clear();
    R(0) = SLOTS; R(1) = 1; R(2) = 7;
    call(ovl_slot_load);
    EXPECT_EQ(calls, (std::vector<std::string>{"load 7"}));
    R(0) = SLOTS; R(1) = 1;
    call(ovl_slot_unload);
    R(0) = SLOTS; R(1) = 1;
    call(ovl_slot_unload);
    EXPECT_EQ(calls, (std::vector<std::string>{"load 7", "unload 7"}));
}

TEST_F(GameSlots, StartUpOrderAndHaltNotification) {
    dispatch_register_host(ADDR(os_init), 1, named<0>);
    dispatch_register_host(ADDR(os_init_tick), 1, named<1>);
    dispatch_register_host(ADDR(os_init_alarm), 1, named<2>);
    dispatch_register_host(ADDR(gx_init), 1, named<3>);
    dispatch_register_host(ADDR(gx_set_master_brightness), 0, named<4>);
    dispatch_register_host(ADDR(fs_init), 1, named<5>);
    dispatch_register_host(ADDR(startup_init_heap_and_random), 0, named<6>);
    dispatch_register_host(ADDR(sleep_callback_append_pre), 1, named<7>);
    call(game_init);
    EXPECT_EQ(calls, (std::vector<std::string>{"os_init", "os_init_tick", "os_init_alarm", "gx_init", "bright 16",
                                               "bright 16", "fs_init -1", "load 16", "startup_heaps"}));
    calls.clear();
    call(game_sleep_callback_register);
    EXPECT_EQ(calls, (std::vector<std::string>{"append_pre " + std::to_string(FN_PTR(game_pre_sleep_veneer)) + " " +
                                               std::to_string(GAME_STATE)}));
    // The callback reaches slot 6 of the mode object, and nothing without one.
    dispatch_register_host(0x02111000, 0, named<8>);
    mem_write32(0x02110000, 0x02110100);
    mem_write32(0x02110100 + 24, 0x02111000);
    calls.clear();
    R(0) = GAME_STATE;
    call(game_pre_sleep_veneer);
    EXPECT_TRUE(calls.empty());
    mem_write32(GAME_STATE + 8, 0x02110000);
    R(0) = GAME_STATE;
    call(game_pre_sleep_veneer);
    EXPECT_EQ(calls, (std::vector<std::string>{"halt"}));
}

}  // namespace
