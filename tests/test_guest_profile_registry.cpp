// The actor profile list and the map-object id table, filled by overlay
// static initialisers and emptied by the destructors they register.
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 HEAD = 0x02069120, LAST = 0x02069124;
constexpr u32 ID_TABLE = 0x020EC978;
constexpr u32 NODE_A = 0x02180000, NODE_B = 0x02180020, NODE_C = 0x02180040, NODE_D = 0x02180060;
constexpr u32 CREATE = 0x02181000, RESOURCES = 0x02181100;

int resource_calls;

class ProfileRegistry : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        resource_calls = 0;
        // The id table belongs to the common engine's data.
        dispatch_register_host(ADDR(id_profile_table_set), 0,
                               [](CpuContext *c) { mem_write32(ID_TABLE + 4 * c->r[0], c->r[1]); });
        dispatch_register_host(ADDR(id_profile_table_clear), 0,
                               [](CpuContext *c) { mem_write32(ID_TABLE + 4 * c->r[0], 0); });
        dispatch_register_host(RESOURCES, 0, [](CpuContext *c) {
            resource_calls++;
            c->r[0] = 0x02182000;
        });
    }
    void reg(u32 node, u32 code, u32 resources = 0) {
        R(0) = node;
        R(1) = code;
        R(2) = CREATE;
        R(3) = resources;
        call(actor_profile_register);
        EXPECT_EQ(R(0), node);
    }
    u32 find(u32 code) {
        R(0) = code;
        call(actor_profile_find);
        return R(0);
    }
    void dtor(u32 node) {
        R(0) = node;
        call(actor_profile_dtor);
        EXPECT_EQ(R(0), node);
    }
    std::vector<u32> list() {
        std::vector<u32> v;
        for (u32 n = mem_read32(HEAD); n && v.size() < 10; n = mem_read32(n + 16)) v.push_back(n);
        return v;
    }
};

TEST_F(ProfileRegistry, RegistrationAppendsInOrder) {
    EXPECT_EQ(find('AAAA'), 0u);
    mem_write32(NODE_A + 12, 0x55);
    mem_write32(NODE_A + 16, 0x66);
    reg(NODE_A, 'AAAA', RESOURCES);
    reg(NODE_B, 'BBBB');
    reg(NODE_C, 'CCCC');
    EXPECT_EQ(list(), (std::vector<u32>{NODE_A, NODE_B, NODE_C}));
    EXPECT_EQ(mem_read32(LAST), NODE_C);
    EXPECT_EQ(mem_read32(NODE_A + 4), CREATE);
    EXPECT_EQ(mem_read32(NODE_A + 8), RESOURCES);
    EXPECT_EQ(mem_read32(NODE_A + 12), 0u);
    EXPECT_EQ(find('BBBB'), NODE_B);
    EXPECT_EQ(find('CCCC'), NODE_C);
    EXPECT_EQ(find('ZZZZ'), 0u);

    R(0) = NODE_A;
    call(actor_profile_resources);
    EXPECT_EQ(R(0), 0x02182000u);
    R(0) = NODE_B;
    call(actor_profile_resources);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(resource_calls, 1);
}

TEST_F(ProfileRegistry, RemovalUnlinksFromAnyPlace) {
    const struct { u32 removed; std::vector<u32> left; } cases[] = {
        {NODE_B, {NODE_A, NODE_C}}, {NODE_A, {NODE_B, NODE_C}}, {NODE_C, {NODE_A, NODE_B}}, {NODE_D, {NODE_A, NODE_B, NODE_C}}};
    for (const auto &c : cases) {
        mem_write32(HEAD, 0);
        reg(NODE_A, 'AAAA');
        reg(NODE_B, 'BBBB');
        reg(NODE_C, 'CCCC');
        dtor(c.removed);
        EXPECT_EQ(list(), c.left);
        EXPECT_EQ(mem_read32(LAST), NODE_C) << "removal leaves the last-registered word";
    }
    mem_write32(HEAD, 0);
    reg(NODE_A, 'AAAA');
    dtor(NODE_A);
    EXPECT_EQ(mem_read32(HEAD), 0u);
}

TEST_F(ProfileRegistry, EarlierOfTwoEqualCodesWinsUntilRemoved) {
    reg(NODE_A, 'SAME');
    reg(NODE_B, 'SAME');
    EXPECT_EQ(find('SAME'), NODE_A);
    dtor(NODE_A);
    EXPECT_EQ(find('SAME'), NODE_B);
}

TEST_F(ProfileRegistry, IdTableClearedByIdWhoeverRegisteredLast) {
    R(0) = NODE_A;
    R(1) = 12;
    R(2) = CREATE;
    call(id_profile_register);
    EXPECT_EQ(R(0), NODE_A);
    EXPECT_EQ(mem_read32(ID_TABLE + 48), NODE_A);
    EXPECT_EQ(mem_read32(NODE_A), 12u);
    EXPECT_EQ(mem_read32(NODE_A + 4), CREATE);
    R(0) = NODE_B;
    R(1) = 12;
    R(2) = CREATE;
    call(id_profile_register);
    R(0) = NODE_A;
    call(id_profile_dtor);
    EXPECT_EQ(R(0), NODE_A);
    EXPECT_EQ(mem_read32(ID_TABLE + 48), 0u);
}

// An overlay's static initialisers register an actor class and a map-object
// class with their destructors; unloading runs the destructors, last first.
TEST_F(ProfileRegistry, OverlayLoadAndUnload) {
    struct Dtor { u32 fn, object; };
    std::vector<Dtor> chain;
    auto load_overlay = [&](u32 base, u32 code, u32 id) {
        reg(base, code);
        chain.push_back({ADDR(actor_profile_dtor), base});
        R(0) = base + 0x20;
        R(1) = id;
        R(2) = CREATE;
        call(id_profile_register);
        chain.push_back({ADDR(id_profile_dtor), base + 0x20});
    };
    auto unload_overlay = [&] {
        while (!chain.empty()) {
            R(0) = chain.back().object;
            call_address(chain.back().fn);
            chain.pop_back();
        }
    };
    reg(NODE_A, 'CORE');  // the common engine's own class stays
    load_overlay(0x02190000, 'OV_A', 3);
    EXPECT_EQ(find('OV_A'), 0x02190000u);
    EXPECT_EQ(mem_read32(ID_TABLE + 12), 0x02190020u);
    unload_overlay();
    EXPECT_EQ(find('OV_A'), 0u);
    EXPECT_EQ(mem_read32(ID_TABLE + 12), 0u);
    load_overlay(0x02190000, 'OV_B', 157);
    EXPECT_EQ(list(), (std::vector<u32>{NODE_A, 0x02190000}));
    EXPECT_EQ(mem_read32(ID_TABLE + 4 * 157), 0x02190020u);
}

}  // namespace
