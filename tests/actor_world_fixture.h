// The actor world of the common engine, laid out as a running scene has it:
// a scene heap, the actor manager with its table, spawner, actor heap and
// hit-shape registry as the scene loader builds them, actor profiles entered
// as the overlays' static initialisers enter theirs, class tables in guest
// memory whose slots lead to host fakes, a scene holder, and a driver that
// runs the manager's per-frame steps (update with the registry swap and the
// frame-end deletion, scene pass, draw pass). The gtest class on top adds
// the scene map fixture; benchmarks define ACTOR_WORLD_CORE_ONLY and use the
// core alone.
#pragma once
#ifndef ACTOR_WORLD_CORE_ONLY
#include "scene_map_fixture.h"
#endif
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "guest.h"
#include "program_data.h"
#include "runtime.h"

namespace actor_world {

// DTCM words of the scene's singletons.
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0, MANAGER_WORD = 0x027E0FE4, SPAWNER_WORD = 0x027E0FE8;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60, INTERACTION_WORD = 0x027E0FB8;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, PLAYER_POS = 0x027E0F94;

// The program's data the world relies on.
constexpr u32 ACTOR_VTABLE = 0x020E7194, PLAIN_VTABLE = 0x020E6CE4;
constexpr u32 LIST_OVERLAPPED = 0x020DD388, LIST_ATTACH = 0x020DD390;
constexpr u32 DRAW_SORT_LIST = 0x020E9C28, CALLBACK_SLOTS = 0x027E0DE4;

// Fixture memory (clear of the scene map fixture's 0x02100000-0x0222FFFF).
constexpr u32 HEAP_ARENA = 0x02100000, HEAP_ARENA_SIZE = 0x80000;
constexpr u32 CLASS_TABLES = 0x02240000;  // class k's table at + 0x100 k (64 slots)
constexpr u32 FAKE_CODE = 0x02250000;     // the fake of slot s at + 4 s
constexpr u32 CREATE_CODE = 0x02250400;   // class k's create function at + 4 k
constexpr u32 PROFILES = 0x02258000;      // profile nodes, 32 bytes apart
constexpr u32 SCENE_HOLDER = 0x02260000, SCENE_INFO = 0x02260100;
constexpr u32 INTERACTION = 0x02260400, CAMERA_HOLDER = 0x02260800, CAMERA0 = 0x02261000,
              CAMERA1 = 0x02262000;
constexpr u32 SCRATCH = 0x02264000;      // host-driven argument records
constexpr u32 SENTINEL_LR = 0xFFFFFFF0;

constexpr u32 fourcc(const char *s) {
    return (u32)(u8)s[0] << 24 | (u32)(u8)s[1] << 16 | (u32)(u8)s[2] << 8 | (u32)(u8)s[3];
}
constexpr u32 CODE_NULL = fourcc("NULL"), CODE_PLAIN = fourcc("ACOB");

// ActorBase fields the tests read.
enum : u32 {
    AB_TYPE = 4, AB_ID = 8, AB_SLOT = 12, AB_HIT_ACTOR = 64, AB_POS = 72, AB_VEL = 96, AB_YAW = 120,
    AB_BODY = 124, AB_RADIUS = 136, AB_ALIVE = 280, AB_SHOWN = 282, AB_HEALTH = 288, AB_COUNTED = 296,
};
// ActorManager fields.
enum : u32 { AM_SLOTS = 0, AM_LIVE = 2, AM_HIGH = 4, AM_LAST = 8, AM_NEXT_ID = 12, AM_TABLE = 16,
             AM_REGISTRY = 20, AM_DRAW_ALL = 24 };

// Calls a translated function (or a guest address through the dispatcher)
// from host code with arguments in r0-r3 and words on the stack; lr is put
// back afterwards, so stand-ins may use it too. Returns r0.
inline u32 guest_call(GuestFn fn, std::initializer_list<u32> args, std::initializer_list<u32> stack = {}) {
    CpuContext *ctx = cpu_ctx;
    u32 i = 0;
    for (u32 a : args) ctx->r[i++] = a;
    const u32 saved_lr = ctx->r[14], saved_sp = ctx->r[13];
    u32 sp = (saved_sp - 4 * (u32)stack.size()) & ~7u;
    ctx->r[13] = sp;
    for (u32 w : stack) { mem_write32(sp, w); sp += 4; }
    ctx->r[14] = SENTINEL_LR;
    fn(ctx);
    ctx->r[13] = saved_sp;
    ctx->r[14] = saved_lr;
    return ctx->r[0];
}
inline u32 guest_call_at(u32 address, std::initializer_list<u32> args) {
    CpuContext *ctx = cpu_ctx;
    u32 i = 0;
    for (u32 a : args) ctx->r[i++] = a;
    const u32 saved_lr = ctx->r[14];
    ctx->r[14] = SENTINEL_LR;
    rt_call(ctx, address);
    ctx->r[14] = saved_lr;
    return ctx->r[0];
}

// One call a fake slot received: the slot, the actor and its id then, r1.
struct SlotCall {
    u32 slot, actor, id, arg;
};

struct World;
inline World *current = nullptr;

struct World {
    // The fake classes: their codes, object sizes and whether create fails.
    struct Class {
        u32 code;
        u32 size = 344;
        bool create_fails = false;
    };
    std::vector<Class> classes;
    std::vector<SlotCall> calls;
    bool record = true;  // benchmarks switch the call log off
    // Behaviour of a fake slot of one class (default: record and answer 0,
    // or 1 for slot 2). Key: class index << 8 | slot.
    std::map<u32, std::function<u32(u32 actor, u32 arg)>> behaviour;
    u32 manager = 0;

    u32 class_table(u32 k) const { return CLASS_TABLES + 0x100 * k; }
    u32 class_of(u32 actor) const { return (mem_read32(actor) - CLASS_TABLES) / 0x100; }
    bool is_fixture_class(u32 actor) const {
        const u32 t = mem_read32(actor);
        return t >= CLASS_TABLES && t < CLASS_TABLES + 0x100 * (u32)classes.size();
    }

    // Host memory and the runtime's stand-ins. The scene heap exists when
    // make_heap is false (the gtest fixture's scene map made it).
    void init(bool make_heap) {
        current = this;
        if (make_heap) {
            dispatch_register_host(ADDR(cpu_fill32), 0, fill32);
            dispatch_register_host(ADDR(cpu_fill_fast), 0, fill32);
            const u32 heap = guest_call(exp_heap_create, {HEAP_ARENA, HEAP_ARENA_SIZE, 0});
            mem_write32(SCENE_HEAP_WORD, heap);
        }
        register_fakes(std::make_integer_sequence<u32, 64>{});
        // The scene holder: the spawn map row and column come from here.
        mem_write32(SCENE_HOLDER_WORD, SCENE_HOLDER);
        mem_write32(SCENE_HOLDER + 0, SCENE_INFO);
        mem_write8(SCENE_INFO + 28, 3);
        mem_write8(SCENE_INFO + 29, 5);
        dispatch_register_host(ADDR(scene_map_row), 0,
                               [](CpuContext *c) { c->r[0] = mem_read8(mem_read32(c->r[0]) + 28); });
        dispatch_register_host(ADDR(scene_map_col), 0,
                               [](CpuContext *c) { c->r[0] = mem_read8(mem_read32(c->r[0]) + 29); });
        // The player's target record, targeting nothing.
        mem_write32(INTERACTION_WORD, INTERACTION);
        mem_write32(INTERACTION + 132, 0xFFFFFFFF);
        mem_write32(INTERACTION + 136, 0xFFFFFFFF);
        dispatch_register_host(ADDR(target_handles_reset), 0, [](CpuContext *c) {
            mem_write32(c->r[0] + 132, 0xFFFFFFFF);
            mem_write32(c->r[0] + 136, 0xFFFFFFFF);
            mem_write8(c->r[0] + 129, 0);
            mem_write32(c->r[0] + 160, 0);
        });
        // Two camera managers with their eyes at the origin.
        mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
        mem_write32(CAMERA_HOLDER + 4, CAMERA0);
        mem_write32(CAMERA_HOLDER + 8, CAMERA1);
        // The program's class tables: base routines in slots 0-2, fakes elsewhere.
        lay_out_table(ACTOR_VTABLE);
        lay_out_table(PLAIN_VTABLE);
    }

    static void fill32(CpuContext *c) {
        for (u32 a = c->r[1]; a < c->r[1] + c->r[2]; a += 4) mem_write32(a, c->r[0]);
    }

    static void lay_out_table(u32 table) {
        for (u32 s = 0; s < 64; s++) mem_write32(table + 4 * s, FAKE_CODE + 4 * s);
        mem_write32(table + 0, FN_PTR(actor_dtor));
        mem_write32(table + 4, FN_PTR(actor_delete));
        mem_write32(table + 8, FN_PTR(actor_default_true));
    }

    // A class with a table of fakes, its create function and its profile,
    // registered as an overlay's static initialiser does.
    u32 add_class(const char *code, u32 size = 344) {
        const u32 k = (u32)classes.size();
        classes.push_back({fourcc(code), size});
        lay_out_table(class_table(k));
        mem_write32(class_table(k) + 8, FAKE_CODE + 8);  // init: a fake that answers 1
        guest_call(actor_profile_register, {PROFILES + 32 * k, fourcc(code), CREATE_CODE + 4 * k, 0});
        return k;
    }
    // The plain type, registered with its own create function.
    void add_plain_profile() {
        guest_call(actor_profile_register, {PROFILES + 32 * 63, CODE_PLAIN, FN_PTR(actor_plain_create), 0});
    }

    void on(u32 k, u32 slot, std::function<u32(u32, u32)> fn) { behaviour[k << 8 | slot] = std::move(fn); }

    // create(): no argument; class k's object from the actor heap, or 0.
    template <u32 K>
    static void fake_create(CpuContext *c) {
        World &w = *current;
        const Class &cls = w.classes[K];
        if (cls.create_fails) {
            c->r[0] = 0;
            return;
        }
        const u32 obj = guest_call(mem_alloc, {cls.size, mem_read32(mem_read32(ACTOR_HEAP_WORD)), 4});
        guest_call(actor_ctor, {obj});
        mem_write32(obj, w.class_table(K));
        c->r[0] = obj;
    }

    // Slot S of any fixture class: recorded, then the class's behaviour (or
    // 1 for the init slot, 0 otherwise).
    template <u32 S>
    static void fake_slot(CpuContext *c) {
        World &w = *current;
        const u32 actor = c->r[0];
        if (w.record) w.calls.push_back({S, actor, mem_read32(actor + AB_ID), c->r[1]});
        const u32 k = w.is_fixture_class(actor) ? w.class_of(actor) : 0xFF;
        auto it = w.behaviour.find(k << 8 | S);
        const u32 arg = c->r[1];
        c->r[0] = it != w.behaviour.end() ? it->second(actor, arg) : (S == 2 ? 1 : 0);
    }

    template <u32... S>
    static void register_fakes(std::integer_sequence<u32, S...>) {
        (dispatch_register_host(FAKE_CODE + 4 * S, 0, fake_slot<S>), ...);
        (dispatch_register_host(CREATE_CODE + 4 * (S & 7), 0, fake_create<(S & 7)>), ...);
    }

    // The calls of one slot, in order, as actor ids.
    std::vector<u32> ids_called(u32 slot) const {
        std::vector<u32> v;
        for (const auto &c : calls)
            if (c.slot == slot) v.push_back(c.id);
        return v;
    }

    // ---- The manager, as the scene loader builds it --------------------------------
    void make_manager(u32 slot_count, u32 heap_units = 64) {
        const u32 heap = mem_read32(SCENE_HEAP_WORD);
        manager = guest_call(mem_alloc, {196, heap, 4});
        for (u32 o = 0; o < 196; o += 4) mem_write32(manager + o, 0);
        mem_write32(manager + AM_LAST, 0xFFFFFFFF);
        mem_write32(manager + AM_NEXT_ID, 11);
        mem_write8(manager + AM_DRAW_ALL, 1);
        mem_write32(MANAGER_WORD, manager);
        guest_call(actor_spawner_create, {});
        mem_write16(manager + AM_SLOTS, (u16)slot_count);
        guest_call(actor_heap_create, {heap_units});
        const u32 table = guest_call(mem_alloc, {4 * slot_count, heap, 4});
        for (u32 i = 0; i < slot_count; i++) mem_write32(table + 4 * i, 0);
        mem_write32(manager + AM_TABLE, table);
        // The registry: two frame buffers, each a cleared bit set and the
        // shape records.
        const u32 reg = guest_call(mem_alloc, {12, heap, 4});
        mem_write16(reg + 0, (u16)slot_count);
        mem_write8(reg + 2, 0);
        mem_write8(reg + 3, 1);
        const u32 words = (slot_count + 31) >> 5;
        for (u32 b = 0; b < 2; b++) {
            const u32 buf = guest_call(mem_alloc, {12, heap, 4});
            const u32 bits = guest_call(mem_alloc, {4 * words, heap, 4});
            for (u32 w = 0; w < words; w++) mem_write32(bits + 4 * w, 0);
            const u32 recs = guest_call(mem_alloc_array, {16 * slot_count, heap, 4});
            mem_write16(buf + 0, (u16)words);
            mem_write32(buf + 4, bits);
            mem_write32(buf + 8, recs);
            mem_write32(reg + 4 + 4 * b, buf);
        }
        mem_write32(manager + AM_REGISTRY, reg);
    }

    // The manager's teardown: every occupied slot deleted, then the table,
    // registry, spawner hook, actor heap, spawner and the manager freed.
    void destroy_manager() {
        const u32 table = mem_read32(manager + AM_TABLE);
        for (u32 i = 0; i < mem_read16(manager + AM_SLOTS); i++)
            if (mem_read32(table + 4 * i) != 0) guest_call(actor_delete_at, {manager, i, 1});
        guest_call(mem_free, {table});
        const u32 reg = mem_read32(manager + AM_REGISTRY);
        for (u32 b = 0; b < 2; b++) {
            const u32 buf = mem_read32(reg + 4 + 4 * b);
            guest_call(mem_free, {mem_read32(buf + 4)});
            guest_call(mem_free_array, {mem_read32(buf + 8)});
            guest_call(mem_free, {buf});
        }
        guest_call(mem_free, {reg});
        guest_call(actor_spawner_on_teardown, {mem_read32(SPAWNER_WORD)});
        guest_call(actor_heap_destroy, {});
        guest_call(actor_spawner_destroy, {});
        guest_call(mem_free, {manager});
        mem_write32(MANAGER_WORD, 0);
        manager = 0;
    }

    u32 table_at(u32 i) const { return mem_read32(mem_read32(manager + AM_TABLE) + 4 * i); }
    u32 slot_count() const { return mem_read16(manager + AM_SLOTS); }

    // actor_spawn with a fresh spawn request (yaw, kill flag, words A/B as
    // given); the handle comes back through `handle` when it is not 0.
    i32 spawn(u32 code, i32 x = 0, i32 y = 0, i32 z = 0, u32 handle = 0, u32 kill_flag = 0xFFFFFFFF,
              u16 yaw = 0) {
        const u32 params = SCRATCH, pos = SCRATCH + 64;
        guest_call(actor_spawn_info_ctor, {params});
        guest_call(actor_spawn_params_init, {params});
        mem_write16(params + 20, yaw);
        mem_write32(params + 24, kill_flag);
        mem_write32(pos + 0, (u32)x);
        mem_write32(pos + 4, (u32)y);
        mem_write32(pos + 8, (u32)z);
        return (i32)guest_call(actor_spawn, {mem_read32(SPAWNER_WORD), code, pos, params}, {handle});
    }

    // ---- The running scene's per-frame steps --------------------------------------
    // Update: the registry swaps, slot 6 of every live actor in slot order,
    // then the dead are deleted; the scene pass (slot 7) reaches the live,
    // shown actors; then the frame draw.
    void frame() {
        guest_call(shape_registry_swap, {mem_read32(manager + AM_REGISTRY)});
        for (u32 i = 0; i < slot_count(); i++) {
            const u32 a = table_at(i);
            if (a != 0 && mem_read8(a + AB_ALIVE) != 0) guest_call_at(vslot(a, 6), {a, 0});
        }
        for (u32 i = 0; i < slot_count(); i++) {
            const u32 a = table_at(i);
            if (a != 0 && mem_read8(a + AB_ALIVE) == 0) guest_call(actor_delete_at, {manager, i, 0});
        }
        for (u32 i = 0; i < slot_count(); i++) {
            const u32 a = table_at(i);
            if (a != 0 && mem_read8(a + AB_ALIVE) != 0 && mem_read8(a + AB_SHOWN) != 0)
                guest_call_at(vslot(a, 7), {a, 0});
        }
        frame_draw();
    }

    // The frame draw as far as the actors go: the sorted list and the
    // callback slots emptied, the draw pass (slot 8 of the live, shown
    // actors as the manager's selector says), the sorted list drawn
    // farthest first, the callback slots last.
    void frame_draw() {
        mem_write32(DRAW_SORT_LIST + 384, 0);
        mem_write32(CALLBACK_SLOTS, 0);
        for (u32 s = 0; s < 8; s++) mem_write32(CALLBACK_SLOTS + 4 + 4 * s, 0);
        for (u32 i = 0; i < slot_count(); i++) {
            const u32 a = table_at(i);
            if (a != 0 && mem_read8(a + AB_ALIVE) != 0 && mem_read8(a + AB_SHOWN) != 0 &&
                (mem_read8(manager + AM_DRAW_ALL) != 0 || mem_read8(a + 298) != 0))
                guest_call_at(vslot(a, 8), {a, 0});
        }
        guest_call(draw_sort_list_draw, {DRAW_SORT_LIST});
        guest_call(callback_slots_run, {CALLBACK_SLOTS});
    }
};

}  // namespace actor_world

#ifndef ACTOR_WORLD_CORE_ONLY
// The actor world over the scene map fixture: its scene heap, its map as the
// scene holder's current map, the sine table for the geometry.
class ActorWorldTest : public scene_fixture::SceneMapTest {
protected:
    actor_world::World world;

    void SetUp() override {
        scene_fixture::SceneMapTest::SetUp();
        world.init(false);
        program_data::sine_table();
        mem_write32(actor_world::SCENE_HOLDER + 4, scene_fixture::MAP);
        make_map(16, 16);
    }
    void TearDown() override {
        actor_world::current = nullptr;
        scene_fixture::SceneMapTest::TearDown();
    }
};
#endif
