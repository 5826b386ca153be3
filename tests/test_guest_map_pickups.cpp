// Pickup drops over fakes of the adventure overlay's drop tables and a
// seeded random generator: the weighted roll, the sea variants, the drawn
// parameter, scatter and first throw, a failed spawn; the player-state
// tests; and the drop with the adventure overlay absent.
#include "guest_fixture.h"
#include <vector>

namespace {

constexpr u32 RANDOM = 0x027E0764;
constexpr u32 CHANCES = 0x020FFA0C, CODES = 0x020FF9C8, PARAMS = 0x020FF9A4;
constexpr u32 DROPPER = 0x02200000, ACTOR = 0x02201000;
constexpr u32 COURSE_FLOW = 0x02202000;
constexpr u32 CURRENCY = 0x4D554E54, SEA_CURRENCY = 0x4E524E54;
constexpr u32 NULL_CODE = 0x4E554C4C, HART = 0x48415254, SHRT = 0x53485254, FLTM = 0x464C544D, KOKO = 0x4B4F4B4F,
              BOMB = 0x424F4D42;
constexpr u64 MULT = 0x5851F42D4C957F2DULL, INC = 0x14057B7EF767814FULL;

struct Spawn {
    u32 code;
    i32 x, y, z;
    u32 param0, yaw, handle;
};
std::vector<Spawn> spawns;
i32 spawn_result;
u32 course_kind;

// The generator as the game steps it, mirrored to know the draws.
struct Mirror {
    u64 state;
    u32 below(u32 n) {
        state = state * MULT + INC;
        return (u32)(((u64)(u32)(state >> 32) * n) >> 32);
    }
};

class MapPickups : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        spawns.clear();
        spawn_result = 5;
        course_kind = 1;
        seed(0x1234567);
        // The adventure overlay's accessors, as its code does them.
        dispatch_register_host(ADDR(drop_chance_get), 0,
                               [](CpuContext *c) { c->r[0] = mem_read8(CHANCES + c->r[0] * 17 + c->r[1]); });
        dispatch_register_host(ADDR(drop_code_get), 0, [](CpuContext *c) { c->r[0] = mem_read32(CODES + 4 * c->r[0]); });
        dispatch_register_host(ADDR(drop_param_get), 0,
                               [](CpuContext *c) { c->r[0] = mem_read16(PARAMS + 2 * c->r[0]); });
        dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], COURSE_FLOW);
            c->r[0] = course_kind;
        });
        dispatch_register_host(ADDR(actor_spawn_info_ctor), 0, [](CpuContext *c) {
            for (u32 o = 0; o < 20; o += 4) mem_write32(c->r[0] + o, 0);
        });
        dispatch_register_host(ADDR(actor_spawn_params_init), 0, [](CpuContext *c) {
            for (u32 o = 20; o < 44; o += 4) mem_write32(c->r[0] + o, o == 24 || o == 28 || o == 32 ? ~0u : 0);
        });
        dispatch_register_host(ADDR(actor_spawn), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x02203000u);
            spawns.push_back({c->r[1], (i32)mem_read32(c->r[2]), (i32)mem_read32(c->r[2] + 4),
                              (i32)mem_read32(c->r[2] + 8), mem_read16(c->r[3]), mem_read16(c->r[3] + 20),
                              mem_read32(c->r[13])});
            for (u32 o = 0; o < 0x80; o += 4) mem_write32(ACTOR + o, 0);
            mem_write32(ACTOR + 4, c->r[1]);
            mem_write32(ACTOR + 100, 0x77);
            c->r[0] = (u32)spawn_result;
        });
        dispatch_register_host(ADDR(actor_from_id), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x02204000u);
            c->r[0] = c->r[1] == 5 ? ACTOR : 0;
        });
        mem_write32(0x027E0D38, COURSE_FLOW);
        mem_write32(0x027E0FE8, 0x02203000);
        mem_write32(0x027E0FE4, 0x02204000);
        mem_write16(DROPPER + 12, 0x1234);
        mem_write32(DROPPER + 24, 0x10000);
        mem_write32(DROPPER + 28, 0x2000);
        mem_write32(DROPPER + 32, 0x30000);
        for (u32 k = 0; k < 17; k++) mem_write16(PARAMS + 2 * k, (u16)(0x100 + k));
    }

    void seed(u64 state) {
        mem_write32(RANDOM + 0, (u32)state);
        mem_write32(RANDOM + 4, (u32)(state >> 32));
        mem_write32(RANDOM + 8, (u32)MULT);
        mem_write32(RANDOM + 12, (u32)(MULT >> 32));
        mem_write32(RANDOM + 16, (u32)INC);
        mem_write32(RANDOM + 20, (u32)(INC >> 32));
    }
    u64 state() { return (u64)mem_read32(RANDOM + 4) << 32 | mem_read32(RANDOM); }
    // Every draw gives the roll r (of 100): multiplier 0, the increment's
    // high word the smallest with that roll.
    void fixed_roll(u32 r) {
        mem_write32(RANDOM + 8, 0);
        mem_write32(RANDOM + 12, 0);
        mem_write32(RANDOM + 16, 0);
        mem_write32(RANDOM + 20, (u32)(((u64)r << 32) / 100 + 1));
    }
    void row(u32 r, std::initializer_list<u8> chances) {
        for (u32 k = 0; k < 17; k++) mem_write8(CHANCES + r * 17 + k, 0);
        u32 k = 0;
        for (u8 c : chances) mem_write8(CHANCES + r * 17 + k++, c);
    }
    // A row that always yields `kind`, whose code is `code`.
    void only(u32 r, u32 kind, u32 code) {
        row(r, {});
        mem_write8(CHANCES + r * 17 + kind, 100);
        mem_write32(CODES + 4 * kind, code);
    }
    void velocity_is(i32 x, i32 y, i32 z) {
        EXPECT_EQ((i32)mem_read32(ACTOR + 96), x);
        EXPECT_EQ((i32)mem_read32(ACTOR + 100), y);
        EXPECT_EQ((i32)mem_read32(ACTOR + 104), z);
    }
};

TEST_F(MapPickups, WeightedRoll) {
    row(1, {30, 30, 40});
    row(2, {});
    row(3, {100});
    const struct {
        u32 row, roll, kind;
    } cases[] = {{1, 0, 0}, {1, 29, 0}, {1, 30, 1}, {1, 59, 1}, {1, 60, 2}, {1, 99, 2},
                 {2, 0, 0}, {2, 99, 0}, {3, 0, 0}, {3, 99, 0}};
    for (const auto &c : cases) {
        fixed_roll(c.roll);
        EXPECT_EQ(call_with(drop_kind_roll, {0, c.row}), c.kind) << c.row << "/" << c.roll;
    }
}

TEST_F(MapPickups, DropsByCode) {
    struct Case {
        const char *what;
        u32 course, code, spawned;
    } const cases[] = {
        {"heart: the table's parameter, no throw", 1, HART, HART},
        {"currency: drawn parameter and a throw", 1, CURRENCY, CURRENCY},
        {"field pickup: scatter and straight up", 1, FLTM, FLTM},
        {"liftable object: thrown up", 1, KOKO, KOKO},
        {"another code: as the actor is", 1, BOMB, BOMB},
        {"sea heart", 2, HART, SHRT},
        {"sea currency: parameter, no throw", 2, CURRENCY, SEA_CURRENCY},
        {"sea: other codes give nothing", 2, FLTM, 0},
        {"no drop", 1, NULL_CODE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        spawns.clear();
        course_kind = c.course;
        only(4, 6, c.code);
        const u64 seed_state = 0x9E3779B97F4A7C15ULL ^ c.code;
        seed(seed_state);
        Mirror m{seed_state};
        call_with(pickup_spawn, {DROPPER, 4});
        m.below(100);
        if (c.spawned == 0) {
            EXPECT_TRUE(spawns.empty());
            EXPECT_EQ(state(), m.state) << "only the roll was drawn";
            continue;
        }
        ASSERT_EQ(spawns.size(), 1u);
        const Spawn &s = spawns[0];
        EXPECT_EQ(s.code, c.spawned);
        EXPECT_EQ(s.yaw, 0x1234u);
        EXPECT_EQ(s.handle, 0u);
        i32 x = 0x10000, z = 0x30000;
        u32 param = 0x106;
        if (c.spawned == CURRENCY || c.spawned == SEA_CURRENCY) param = m.below(10) <= 3 ? 1 : 0;
        if (c.spawned == FLTM) {
            x += (i32)m.below(821) - 410;
            z += (i32)m.below(821) - 410;
        }
        EXPECT_EQ(s.param0, param);
        EXPECT_EQ(s.x, x);
        EXPECT_EQ(s.y, 0x2000);
        EXPECT_EQ(s.z, z);
        if (c.spawned == CURRENCY) {
            const i32 a = (i32)m.below(8193), b = (i32)m.below(410), cc = (i32)m.below(8193);
            velocity_is((cc - 4096) / 50, 819 + b, (a - 4096) / 50);
        } else if (c.spawned == FLTM || c.spawned == KOKO) {
            velocity_is(0, 819 + (i32)m.below(410), 0);
        } else {
            velocity_is(0, 0x77, 0);
        }
        EXPECT_EQ(state(), m.state) << "the draws, in order, and no more";
    }
}

TEST_F(MapPickups, FailedSpawnDrawsNothingAfter) {
    only(4, 2, CURRENCY);
    spawn_result = -1;
    seed(77);
    Mirror m{77};
    call_with(pickup_spawn, {DROPPER, 4});
    m.below(100);
    m.below(10);
    EXPECT_EQ(state(), m.state);
    EXPECT_EQ(mem_read32(ACTOR + 96), 0u);
}

TEST_F(MapPickups, PlayerFreeTests) {
    static constexpr u32 HUD = 0x02205000, BODY = 0x02206000, CONTROLLER = 0x02207000, PROGRESS = 0x02208000;
    static u32 hud_answer, fade_answer;
    dispatch_register_host(ADDR(entry_kind_not_256), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], HUD);
        c->r[0] = hud_answer;
    });
    dispatch_register_host(ADDR(flag95_is_clear), 0, [](CpuContext *c) { c->r[0] = mem_read8(c->r[0] + 95) == 0; });
    dispatch_register_host(ADDR(screen_fade_busy), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], PROGRESS);
        c->r[0] = fade_answer;
    });
    mem_write32(0x027E103C, HUD);
    mem_write32(0x027E0F90, BODY);
    mem_write32(0x027E0F74, PROGRESS);
    struct Case {
        u32 current, requested, hud;
        i16 health;
        u32 controller;
        u8 flag95;
        u32 fade, message, free, free_no_fade;
    } const cases[] = {
        {1, 1, 0, 3, 0, 0, 0, 0, 1, 1},          {1, 1, 0, 3, CONTROLLER, 0, 0, 0, 1, 1},
        {1, 1, 0, 3, CONTROLLER, 1, 0, 0, 0, 0}, {2, 1, 0, 3, 0, 0, 0, 0, 0, 0},
        {1, 0, 0, 3, 0, 0, 0, 0, 0, 0},          {1, 1, 1, 3, 0, 0, 0, 0, 0, 0},
        {1, 1, 0, 0, 0, 0, 0, 0, 0, 0},          {1, 1, 0, -2, 0, 0, 0, 0, 0, 0},
        {1, 1, 0, 3, 0, 0, 1, 0, 1, 0},          {1, 1, 0, 3, 0, 0, 0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        mem_write32(0x027E077C, c.current);
        mem_write32(0x027E0780, c.requested);
        hud_answer = c.hud;
        mem_write16(BODY + 10, (u16)c.health);
        mem_write32(0x027E0FC8, c.controller);
        mem_write8(CONTROLLER + 95, c.flag95);
        fade_answer = c.fade;
        mem_write8(0x027E0C6C, (u8)c.message);
        EXPECT_EQ(call_with(player_free_test, {}), c.free);
        EXPECT_EQ(call_with(player_free_test_no_fade, {}), c.free_no_fade);
    }
}

using MapPickupsDeath = MapPickups;

// The drop tables belong to the adventure overlay. Without it loaded the
// call by address must not run whatever lies there: the dispatcher stops
// with a message naming the address.
TEST_F(MapPickupsDeath, AdventureOverlayMissingIsFatal) {
    dispatch_clear_host();
    for (u32 a = ADDR(drop_code_get); a < ADDR(drop_chance_get) + 16; a += 4) mem_write32(a, 0xE7F000F0);
    setenv("QM_NOCRASHFILE", "1", 1);
    EXPECT_EXIT(call_with(pickup_spawn, {DROPPER, 4}), testing::ExitedWithCode(2),
                "FATAL: call to 020fb378: no recompiled function there");
}

}  // namespace
