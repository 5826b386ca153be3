// The effect manager over a small particle library kept in guest memory:
// bank selection by id, starts into slots and handles with the end request
// of the old emitter, groups, restarts, bursts, deletion by emitter and by
// mask, hiding and showing, the battle-mode id substitution and an unbuilt
// bank.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 EFFECT_MGR_WORD = 0x027E0E58, GAME_MODE = 0x027E0618;
constexpr u32 MGR = 0x02180000, PM0 = 0x02180100, PM1 = 0x02180110;
constexpr u32 SYS0 = 0x02180200, SYS1 = 0x02180300;
constexpr u32 TABLE0 = 0x02100000, TABLE1 = 0x02120000;  // 4096 effect entries of 32 bytes each
constexpr u32 EMITTERS = 0x02190000;                      // 256 bytes apart
constexpr u32 RES_PLAIN = 0x021A0000, RES_DETACHED = 0x021A0100, RES_ASKS = 0x021A0200;
constexpr u32 SLOTS = 0x021B0000, HANDLE = 0x021B0100, POS = 0x021B0200, IDS = 0x021B0300;
constexpr u32 USER_FN = 0x021C0000;
constexpr u32 RAISE_TABLE = 0x020D886C;
constexpr u32 ID_DETACHED = 77, ID_ASKS = 78;

struct Event {
    std::string what;
    u32 system, a, b;
    bool operator==(const Event &o) const { return what == o.what && system == o.system && a == o.a && b == o.b; }
};
std::vector<Event> events;

// Calls guest code from a stand-in, as the library calls its callbacks.
void call_back(CpuContext *c, u32 target, u32 r0, u32 r1) {
    const u32 saved[4] = {c->r[0], c->r[1], c->r[2], c->r[3]};
    const u32 lr = c->r[14];
    c->r[0] = r0;
    c->r[1] = r1;
    c->r[14] = 0xFFFFFFF0;
    rt_call(c, target);
    c->r[14] = lr;
    for (int i = 0; i < 4; i++) c->r[i] = saved[i];
}

u32 resource_of(u32 e) { return mem_read32(mem_read32(e + 32)); }

// The library's creation: the first free emitter, set up from the effect's
// entry, the callback, then the active list; 0 when none is free, and 0
// (but running) for an effect whose resource flag has bit 14.
void fake_create(CpuContext *c) {
    const u32 sys = c->r[0], id = c->r[1], pos = c->r[2], setup = c->r[3];
    const u32 callback = mem_read32(c->r[13]);
    events.push_back({"create", sys, id, 0});
    const u32 e = mem_read32(sys + 16);
    if (e == 0) {
        c->r[0] = 0;
        return;
    }
    mem_write32(sys + 16, mem_read32(e));
    const u32 entry = mem_read32(sys + 40) + 32 * (id < 4096 ? id : 0);
    mem_write32(e + 0, 0);
    mem_write32(e + 32, entry);
    mem_write32(e + 36, 0);
    const u32 res = mem_read32(entry);
    for (u32 k = 0; k < 12; k += 4) mem_write32(e + 40 + k, mem_read32(res + 4 + k) + mem_read32(pos + k));
    mem_write32(e + 156, 0);
    if (callback) call_back(c, callback, e, setup);
    u32 link = sys + 4;
    while (mem_read32(link) != 0) link = mem_read32(link);
    mem_write32(link, e);
    c->r[0] = (mem_read32(res) & 0x4000) ? 0 : e;
}
void fake_delete(CpuContext *c) {
    const u32 sys = c->r[0], e = c->r[1];
    events.push_back({"delete", sys, e, 0});
    for (u32 link = sys + 4; mem_read32(link) != 0; link = mem_read32(link))
        if (mem_read32(link) == e) {
            mem_write32(link, mem_read32(e));
            break;
        }
    mem_write32(e, mem_read32(sys + 16));
    mem_write32(sys + 16, e);
}
void fake_place_emit(CpuContext *c) {
    const u32 e = c->r[1];
    const u32 res = resource_of(e);
    for (u32 k = 0; k < 12; k += 4) mem_write32(e + 40 + k, mem_read32(res + 4 + k) + mem_read32(c->r[2] + k));
    events.push_back({"emit", c->r[0], e, mem_read32(e + 40)});
}

class EffectManager : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        events.clear();
        dispatch_register_host(ADDR(particle_emitter_create), 0, fake_create);
        dispatch_register_host(ADDR(particle_emitter_delete), 0, fake_delete);
        dispatch_register_host(ADDR(particle_emitter_place_emit), 0, fake_place_emit);
        // The end request: bit 0 set, bit 2 cleared, the slot emptied.
        dispatch_register_host(ADDR(emitter_handle_end), 0, [](CpuContext *c) {
            const u32 e = mem_read32(c->r[0]);
            if (e == 0) return;
            mem_write32(e + 36, (mem_read32(e + 36) & ~4u) | 1u);
            mem_write32(c->r[0], 0);
        });
        dispatch_register_host(USER_FN, 0, [](CpuContext *c) { events.push_back({"user", 0, c->r[0], c->r[1]}); });
        // Resources: base offset {100, 200, 300}; one runs detached (bit
        // 14), one asks for the manager's value (+88 bit 7).
        for (u32 r : {RES_PLAIN, RES_DETACHED, RES_ASKS}) {
            mem_write32(r + 0, r == RES_DETACHED ? 0x4000 : 0);
            mem_write32(r + 4, 100);
            mem_write32(r + 8, 200);
            mem_write32(r + 12, 300);
            mem_write8(r + 88, r == RES_ASKS ? 0x80 : 0x7F);
        }
        for (u32 t : {TABLE0, TABLE1})
            for (u32 i = 0; i < 4096; i++)
                mem_write32(t + 32 * i, i == ID_DETACHED ? RES_DETACHED : i == ID_ASKS ? RES_ASKS : RES_PLAIN);
        make_system(SYS0, TABLE0, 0);
        make_system(SYS1, TABLE1, 8);
        mem_write32(PM0, SYS0);
        mem_write32(PM1, SYS1);
        mem_write32(MGR + 0, 3);
        mem_write32(MGR + 4, 5);
        mem_write32(MGR + 16, PM0);
        mem_write32(MGR + 20, PM1);
        mem_write16(MGR + 34, 0x2A2A);
        mem_write32(EFFECT_MGR_WORD, MGR);
        put3(POS, 1000, 2000, 3000);
    }
    // Eight free emitters per system.
    void make_system(u32 sys, u32 table, u32 first) {
        mem_write32(sys + 4, 0);
        mem_write32(sys + 40, table);
        mem_write32(sys + 16, 0);
        for (u32 i = 8; i-- > 0;) {
            const u32 e = EMITTERS + 256 * (first + i);
            mem_write32(e, mem_read32(sys + 16));
            mem_write32(sys + 16, e);
        }
    }
    static void put3(u32 a, i32 x, i32 y, i32 z) {
        mem_write32(a, (u32)x);
        mem_write32(a + 4, (u32)y);
        mem_write32(a + 8, (u32)z);
    }
    std::vector<u32> active(u32 sys) {
        std::vector<u32> v;
        for (u32 e = mem_read32(sys + 4); e != 0; e = mem_read32(e)) v.push_back(e);
        return v;
    }
    u32 emit(u32 id, u32 user, u32 arg = 0, u32 fn = 0) {
        return call_with(effect_mgr_emit, {MGR, id, POS, user}, {arg, fn});
    }
    u32 emit_to(u32 slot, u32 id, u32 user) { return call_with(effect_mgr_emit_to_handle, {MGR, slot, id, POS}, {user}); }
    u32 free_emitters(u32 sys) {
        u32 n = 0;
        for (u32 e = mem_read32(sys + 16); e != 0; e = mem_read32(e)) n++;
        return n;
    }
};

TEST_F(EffectManager, TheIdChoosesTheBank) {
    const struct { u32 id, system, local, user; } cases[] = {
        {4095, SYS0, 4095, 2}, {4096, SYS1, 0, 0x8002}, {8191, SYS1, 4095, 0x8002}, {(u32)-3, SYS0, (u32)-3, 2},
        {0, SYS0, 0, 2}};
    for (const auto &c : cases) {
        events.clear();
        const u32 e = emit(c.id, 2, 0x55, USER_FN);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(events[0], (Event{"create", c.system, c.local, 0})) << c.id;
        EXPECT_EQ(mem_read32(e + 156), c.user);
        EXPECT_EQ(events.back(), (Event{"user", 0, e, 0x55})) << "the caller's function with its argument";
        EXPECT_EQ(mem_read32(e + 40), 1100u);
    }
}

TEST_F(EffectManager, BattleModeSubstitutesTheLocalId) {
    dispatch_register_host(ADDR(battle_effect_id_map), 0, [](CpuContext *c) { c->r[0] += 1000; });
    for (u32 mode : {6u, 2u}) {
        mem_write32(GAME_MODE, mode);
        events.clear();
        emit(4100, 0);
        emit_to(SLOTS, 5, 0);
        EXPECT_EQ(events[0].a, mode == 6 ? 1004u : 4u);
        EXPECT_EQ(events[1].a, mode == 6 ? 1005u : 5u);
    }
}

TEST_F(EffectManager, SetupCallbackGivesTheManagersValueToEffectsThatAsk) {
    mem_write16(EMITTERS + 118, 0);
    const u32 asks = emit(ID_ASKS, 0);
    EXPECT_EQ(mem_read16(asks + 118), 0x2A2Au);
    mem_write16(EMITTERS + 256 + 118, 0x1111);
    const u32 plain = emit(5, 0);
    EXPECT_EQ(mem_read16(plain + 118), 0x1111u);
}

TEST_F(EffectManager, StartingIntoASlotEndsTheOldEmitter) {
    const u32 old = emit_to(SLOTS, 10, 2);
    ASSERT_NE(old, 0u);
    mem_write32(old + 36, 0x4);
    const u32 now = emit_to(SLOTS, 11, 2);
    EXPECT_NE(now, old);
    EXPECT_EQ(mem_read32(SLOTS), now);
    EXPECT_EQ(mem_read32(old + 36), 0x1u) << "end requested, bit 2 cleared";
    EXPECT_EQ(active(SYS0).size(), 2u) << "the old one is not deleted here";
    // No free emitter: the old one still ends and the slot is emptied.
    mem_write32(SYS0 + 16, 0);
    EXPECT_EQ(emit_to(SLOTS, 12, 2), 0u);
    EXPECT_EQ(mem_read32(SLOTS), 0u);
    EXPECT_EQ(mem_read32(now + 36) & 1, 1u);
}

TEST_F(EffectManager, GroupsGiveEachSlotItsOwnBank) {
    mem_write32(IDS + 0, 10);
    mem_write32(IDS + 4, 5000);
    call_with(effect_mgr_emit_group, {MGR, SLOTS, SLOTS, IDS}, {POS, 2});
    EXPECT_TRUE(events.empty()) << "first slot = end slot";
    call_with(effect_mgr_emit_group, {MGR, SLOTS, SLOTS + 8, IDS}, {POS, 2});
    const u32 e0 = mem_read32(SLOTS), e1 = mem_read32(SLOTS + 4);
    EXPECT_EQ(events[0], (Event{"create", SYS0, 10, 0}));
    EXPECT_EQ(events[1], (Event{"create", SYS1, 904, 0}));
    EXPECT_EQ(mem_read32(e0 + 156), 2u);
    EXPECT_EQ(mem_read32(e1 + 156), 0x8002u);
    // The wrappers: ids 0-1 in registers, the rest, pos and user word on the stack.
    events.clear();
    call_with(effect_mgr_emit_group3, {MGR, SLOTS + 16, 4097, 3}, {4098, POS, 8});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (Event{"create", SYS1, 1, 0}));
    EXPECT_EQ(events[1], (Event{"create", SYS0, 3, 0}));
    EXPECT_EQ(events[2], (Event{"create", SYS1, 2, 0}));
    EXPECT_EQ(mem_read32(mem_read32(SLOTS + 24) + 156), 0x8008u);
    events.clear();
    call_with(effect_mgr_emit_group7, {MGR, SLOTS + 32, 1, 2}, {3, 4, 5, 6, 7, POS, 1});
    ASSERT_EQ(events.size(), 7u);
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(events[i].a, i < 6 ? i + 1 : 7u);
    EXPECT_EQ(mem_read32(SLOTS + 60), 0u) << "eight free emitters per bank: the seventh of bank 0 is refused";
}

TEST_F(EffectManager, AGroupThatNeverReachesItsEndStopsNamingTheCaller) {
    EXPECT_DEATH(call_with(effect_mgr_emit_group, {MGR, SLOTS + 8, SLOTS, IDS}, {POS, 2}),
                 "effect_mgr_emit_group: end slot .* is never reached");
    EXPECT_DEATH(call_with(effect_mgr_emit_group, {MGR, SLOTS, SLOTS + 6, IDS}, {POS, 2}), "never reached");
}

TEST_F(EffectManager, HandleFollowsOrRestarts) {
    mem_write32(HANDLE + 0, 0);
    mem_write32(HANDLE + 4, 5000);
    mem_write32(HANDLE + 8, 2);
    call_with(effect_handle_place_or_emit, {MGR, HANDLE, POS});
    const u32 e = mem_read32(HANDLE);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(events, (std::vector<Event>{{"create", SYS1, 904, 0}}));
    EXPECT_EQ(mem_read32(e + 156), 0x8002u);
    EXPECT_EQ(mem_read32(HANDLE + 4), 5000u);
    EXPECT_EQ(mem_read32(HANDLE + 8), 2u);
    mem_write32(e + 36, 0x10);
    put3(POS, -50, 0, 7);
    call_with(effect_handle_place_or_emit, {MGR, HANDLE, POS});
    EXPECT_EQ(events.size(), 1u) << "a held emitter only moves";
    EXPECT_EQ(mem_read32(e + 40), 50u);
    EXPECT_EQ(mem_read32(e + 44), 200u);
    EXPECT_EQ(mem_read32(e + 48), 307u);
    EXPECT_EQ(mem_read32(e + 36), 0x10u);
    // A detached effect never stays in the handle: each call starts another.
    mem_write32(HANDLE + 0, 0);
    mem_write32(HANDLE + 4, ID_DETACHED);
    call_with(effect_handle_place_or_emit, {MGR, HANDLE, POS});
    call_with(effect_handle_place_or_emit, {MGR, HANDLE, POS});
    EXPECT_EQ(mem_read32(HANDLE), 0u);
    EXPECT_EQ(active(SYS0).size(), 2u);
}

TEST_F(EffectManager, BurstEmitsAtEachPointThroughOneEmitter) {
    mem_write32(HANDLE + 0, 0);
    mem_write32(HANDLE + 4, 4100);
    mem_write32(HANDLE + 8, 1);
    put3(POS, 10, 0, 0);
    call_with(effect_handle_emit_burst, {MGR, HANDLE, POS});
    const u32 e = mem_read32(HANDLE);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(mem_read32(e + 156), 0xC001u);
    EXPECT_EQ(mem_read32(e + 36), 0x2u) << "emits on request only";
    put3(POS, 20, 0, 0);
    call_with(effect_handle_emit_burst, {MGR, HANDLE, POS});
    EXPECT_EQ(events, (std::vector<Event>{{"create", SYS1, 4, 0}, {"emit", SYS1, e, 110}, {"emit", SYS1, e, 120}}));
    // No emitter to be had: nothing is emitted.
    events.clear();
    mem_write32(HANDLE, 0);
    mem_write32(SYS1 + 16, 0);
    call_with(effect_handle_emit_burst, {MGR, HANDLE, POS});
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(EffectManager, DeletingOneEmitterTakesTheBankFromItsUserWord) {
    mem_write32(HANDLE + 4, 12);  // the handle's id says bank 0
    const u32 e = emit_to(HANDLE, 4200, 0);
    call_with(effect_mgr_delete_emitter, {MGR, HANDLE});
    EXPECT_EQ(events.back(), (Event{"delete", SYS1, e, 0}));
    EXPECT_EQ(mem_read32(HANDLE), 0u);
    events.clear();
    call_with(effect_mgr_delete_emitter, {MGR, HANDLE});
    EXPECT_TRUE(events.empty());
}

TEST_F(EffectManager, MaskedDeleteHideAndShow) {
    const u32 a = emit(1, 2), b = emit(2, 4), c = emit(4097, 2), d = emit(3, 6);
    call_with(effect_mgr_show_masked, {MGR, 2, 0});
    EXPECT_EQ(mem_read32(a + 36), 8u);
    EXPECT_EQ(mem_read32(b + 36), 0u);
    EXPECT_EQ(mem_read32(c + 36), 8u) << "bank 1 too";
    EXPECT_EQ(mem_read32(d + 36), 8u);
    mem_write32(a + 36, 0x8 | 0x5);
    call_with(effect_mgr_show_masked, {MGR, 2, 1});
    EXPECT_EQ(mem_read32(a + 36), 0x5u) << "only bit 3 changes";
    EXPECT_EQ(mem_read32(c + 36), 0u);
    call_with(effect_mgr_show_masked, {MGR, 0, 0});
    EXPECT_EQ(mem_read32(b + 36), 0u);
    // Bank 1 not built: skipped by the masked routines.
    mem_write32(MGR + 4, 0xFFFFFFFF);
    call_with(effect_mgr_delete_masked, {MGR, 2});
    EXPECT_EQ(active(SYS0), std::vector<u32>{b});
    EXPECT_EQ(active(SYS1), std::vector<u32>{c});
    mem_write32(MGR + 4, 5);
    call_with(effect_mgr_delete_masked, {MGR, 0xFFFF});
    EXPECT_TRUE(active(SYS0).empty());
    EXPECT_TRUE(active(SYS1).empty());
    EXPECT_EQ(free_emitters(SYS0), 8u);
}

TEST_F(EffectManager, AnUnbuiltBankCreatesNothing) {
    // The set number says the bank was not built; its pointer word holds
    // whatever the heap left there.
    mem_write32(MGR + 4, 0xFFFFFFFF);
    mem_write32(MGR + 20, PM1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(emit(5000, 2), 0u);
    mem_write32(SLOTS, 0x1234);
    EXPECT_EQ(emit_to(SLOTS, 5000, 2), 0u);
    EXPECT_EQ(mem_read32(SLOTS), 0u);
    mem_write32(HANDLE + 0, 0);
    mem_write32(HANDLE + 4, 4097);
    call_with(effect_handle_place_or_emit, {MGR, HANDLE, POS});
    call_with(effect_handle_emit_burst, {MGR, HANDLE, POS});
    EXPECT_EQ(mem_read32(HANDLE), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("effect bank not built"), std::string::npos);
    EXPECT_EQ(said.find("effect bank not built"), said.rfind("effect bank not built")) << "said once";
    EXPECT_TRUE(events.empty());
    EXPECT_NE(emit(5, 2), 0u) << "the other bank still works";
}

TEST_F(EffectManager, RaiseToTableByte) {
    for (u32 i = 0; i < 4; i++) mem_write8(RAISE_TABLE + i, (u8)(10 * i + 5));
    const struct { u16 before; u32 n; u16 after; } cases[] = {{0, 2, 25}, {25, 2, 25}, {200, 1, 200}, {0xFFFF, 3, 0xFFFF}};
    for (const auto &c : cases) {
        mem_write16(POS, c.before);
        call_with(u16_raise_to_table, {POS, c.n});
        EXPECT_EQ(mem_read16(POS), c.after);
    }
}

}  // namespace
