// Numbered map objects for tests: a map-object list over the scene heap, a
// test class whose create function a fake static initialiser registers in
// the id-profile table, and a class table of stand-ins answering from the
// object's own fields (kind at +56, second-array wish at +60). Calls to the
// deleting destructor, init and warp slots are logged.
#pragma once
#include <vector>
#include "scene_holder_fixture.h"

namespace map_object_fixture {

using namespace scene_fixture;

constexpr u32 LIST_WORD = 0x027E0F68;
constexpr u32 LIST = 0x02270000;         // 36-byte MapObjectList
constexpr u32 SETS = 0x02270040;         // its resource-set list
constexpr u32 PROFILE = 0x02270080;      // one IdProfile per kind: PROFILE + 8 * kind
constexpr u32 CLASS_TABLE = 0x02271000;
constexpr u32 CLASS_CODE = 0x02271200;   // slot n's stand-in at CLASS_CODE + 4n
constexpr u32 CREATE_FN = 0x02271400;
constexpr u32 PLACEMENT = 0x02271500;
constexpr u32 POSITION = 0x02271540;
constexpr u32 ID_PROFILE_TABLE = 0x020EC978;
constexpr u32 OBJ_SIZE = 72;
constexpr u32 OBJ_KIND = 56, OBJ_WANTS_B = 60, OBJ_CELL = 64;  // test class fields

struct Log {
    std::vector<u32> deleted, inited, warped;
    u32 next_kind = 0;     // kind the next created object reports
    u32 next_wants_b = 0;  // its slot 29 answer
    bool fail_create = false;
};
inline Log &log_() {
    static Log l;
    return l;
}

// The create function of the test class: allocation from the scene heap,
// the base constructor, the test class's table and fields.
inline void create_object(CpuContext *c) {
    if (log_().fail_create) {
        c->r[0] = 0;
        return;
    }
    const u32 placement = c->r[0];
    const u32 lr = c->r[14];
    c->r[0] = OBJ_SIZE;
    c->r[1] = mem_read32(SCENE_HEAP_WORD);
    c->r[2] = 4;
    c->r[14] = CREATE_FN + 4;
    mem_alloc(c);
    const u32 obj = c->r[0];
    c->r[0] = obj;
    c->r[1] = placement;
    c->r[14] = CREATE_FN + 8;
    map_object_base_ctor(c);
    mem_write32(obj, CLASS_TABLE);
    mem_write32(obj + OBJ_KIND, log_().next_kind);
    mem_write32(obj + OBJ_WANTS_B, log_().next_wants_b);
    c->r[0] = obj;
    c->r[14] = lr;
}

class MapObjectTest : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(8, 8);
        make_holder();
        log_() = Log{};
        for (u32 s = 0; s < 48; s++) mem_write32(CLASS_TABLE + 4 * s, CLASS_CODE + 4 * s);
        dispatch_register_host(CREATE_FN, 0, create_object);
        slot(1, [](CpuContext *c) { log_().deleted.push_back(c->r[0]); });
        slot(2, [](CpuContext *c) { log_().inited.push_back(c->r[0]); });
        slot(7, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + OBJ_KIND); });
        slot(19, [](CpuContext *c) { log_().warped.push_back(c->r[0]); });
        slot(29, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + OBJ_WANTS_B); });
        for (u32 o = 0; o < 36; o += 4) mem_write32(LIST + o, 0);
        mem_write32(LIST + 0, SETS);
        mem_write8(LIST + 10, 1);
        mem_write32(LIST_WORD, LIST);
        for (u32 o = 0; o < 20; o += 4) mem_write32(PLACEMENT + o, 0);
        for (u32 k = 0; k < 222; k++) mem_write32(ID_PROFILE_TABLE + 4 * k, 0);
    }

    void slot(u32 n, GuestFn fn) { dispatch_register_host(CLASS_CODE + 4 * n, 0, fn); }

    // What an overlay's static initialiser does for one kind.
    void register_kind(u32 kind) { call_with(id_profile_register, {PROFILE + 8 * kind, kind, CREATE_FN}); }
    void unregister_kind(u32 kind) { call_with(id_profile_dtor, {PROFILE + 8 * kind}); }

    void set_limit(u32 limit) { mem_write16(LIST + 8, (u16)limit); }

    // kind_table_create_and_add with the object's cell and a position.
    u32 create(u32 kind, u32 column, u32 row, u32 reported_kind, u32 wants_b = 0, i32 x = 0) {
        log_().next_kind = reported_kind;
        log_().next_wants_b = wants_b;
        mem_write32(POSITION + 0, (u32)x);
        mem_write32(POSITION + 4, 0x1000);
        mem_write32(POSITION + 8, 0x2000);
        return call_with(kind_table_create_and_add, {LIST, kind, 0x42, column}, {row, POSITION, 0x4000, PLACEMENT});
    }

    u32 count_a() { return mem_read32(LIST + 16); }
    u32 count_b() { return mem_read32(LIST + 28); }
    u32 entry_a(u32 i) { return mem_read32(mem_read32(LIST + 12) + 4 * i); }
    u32 entry_b(u32 i) { return mem_read32(mem_read32(LIST + 24) + 4 * i); }
};

}  // namespace map_object_fixture
