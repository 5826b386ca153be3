// The in-course map switch: the light re-entry and the full switch with
// their calls in order, the reload decided by the maps' groups (and by a
// map without its state record), and the flags of the course that follow
// the current map across switches and back.
#include "guest_fixture.h"
#include <string>
#include <vector>
#include "map_state_records.h"

using namespace map_state_records;

namespace {

constexpr u32 REQUEST = 0x02290000;  // DestinationRequest
constexpr u32 COURSE_FLOW = 0x02290100, PROGRESS = 0x02290200, CAMERA_HOLDER = 0x02290300;
constexpr u32 ACTORS = 0x02290400, OBJECT_LIST = 0x02290500, SECTIONS = 0x02290600, MARKER = 0x02290700;
constexpr u32 PLAYER = 0x02290800, PLAYER_TABLE = 0x02290900, PLAYER_CODE = 0x02290A00, HUD = 0x02290B00;

std::vector<std::string> trace;
std::vector<u32> area_start;

void note(const char *what) { trace.push_back(what); }

class SceneMapSwitch : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(4, 4);
        make_holder();
        install_records();
        trace.clear();
        area_start.clear();
        mem_write32(0x027E0D38, COURSE_FLOW);
        mem_write32(0x027E0F74, PROGRESS);
        mem_write32(0x027E0F64, CAMERA_HOLDER);
        mem_write32(0x027E0FE4, ACTORS);
        mem_write32(0x027E0F68, OBJECT_LIST);
        mem_write32(0x027E0F6C, SECTIONS);
        mem_write32(0x027E0F78, MARKER);
        mem_write32(0x027E0F90, PLAYER);
        mem_write32(0x027E103C, HUD);
        mem_write32(PLAYER, PLAYER_TABLE);
        for (u32 s = 0; s < 20; s++) mem_write32(PLAYER_TABLE + 4 * s, PLAYER_CODE + 4 * s);
        dispatch_register_host(PLAYER_CODE + 4 * 14, 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], PLAYER);
            EXPECT_EQ(c->r[2], 0u);
            trace.push_back("place " + std::to_string(c->r[1]));
        });
        set_slot(6, [](CpuContext *c) { EXPECT_EQ(c->r[0], MAP); note("map reenter"); });
        set_slot(11, [](CpuContext *c) { EXPECT_EQ(c->r[0], MAP); note("map leave"); });
        dispatch_register_host(ADDR(progress_obj_map_reset), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], PROGRESS);
            note("progress reset");
        });
        dispatch_register_host(ADDR(camera_holder_active_slot7), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], CAMERA_HOLDER);
            note("camera notify");
        });
        dispatch_register_host(ADDR(map_object_list_clear), 1, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], OBJECT_LIST);
            note("objects clear");
        });
        dispatch_register_host(ADDR(map_section_tables_reset), 1, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], SECTIONS);
            note("sections reset");
        });
        dispatch_register_host(ADDR(map_aux_reset), 1, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], MARKER);
            note("aux reset");
        });
        dispatch_register_host(ADDR(msg_mgr_reset_windows), 1, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x027E0C68u);
            note("messages reset");
        });
        dispatch_register_host(ADDR(hud_map_change_refresh), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], HUD);
            note("hud refresh");
        });
        dispatch_register_host(ADDR(actor_manager_leave_map), 1, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], ACTORS);
            // The coordinates of the target, the slot of the map being left
            // (still the current one).
            trace.push_back("actors leave " + std::to_string(c->r[1]) + "," + std::to_string(c->r[2]) + " from " +
                            std::to_string(c->r[3]) + " at " + std::to_string(mem_read8(INFO + 29)));
        });
        dispatch_register_host(ADDR(scene_area_start), 1, [](CpuContext *c) {
            area_start = {c->r[0], c->r[1], c->r[2], c->r[3], mem_read8(INFO + 28), mem_read8(INFO + 29)};
            note("area start");
        });
        dispatch_register_host(ADDR(actor_manager_enter_map), 1, [](CpuContext *c) {
            trace.push_back("actors enter " + std::to_string(c->r[1]));
        });
        for (u32 o = 0; o < 24; o += 4) mem_write32(REQUEST + o, 0);
        mem_write16(REC_A + 4, 1);
        mem_write16(REC_B + 4, 1);
    }

    void request(u32 slot, u32 entrance, u32 kind = 0, u32 full = 0) {
        mem_write32(REQUEST + 8, kind);
        mem_write8(REQUEST + 18, (u8)slot);
        mem_write8(REQUEST + 19, (u8)entrance);
        mem_write8(REQUEST + 21, (u8)full);
    }
    u32 run_switch() {
        trace.clear();
        area_start.clear();
        return call_with(scene_map_switch, {HOLDER, REQUEST});
    }
};

using Trace = std::vector<std::string>;

TEST_F(SceneMapSwitch, LightReEntryPlacesThePlayerOnly) {
    request(SLOT_A, 4);
    EXPECT_EQ(run_switch(), 1u);
    EXPECT_EQ(trace, (Trace{"progress reset", "place 4", "messages reset", "map reenter"}));
    EXPECT_EQ(mem_read8(HOLDER + 12), 4u);
    EXPECT_EQ(mem_read8(INFO + 28), 0u);
    EXPECT_EQ(mem_read8(INFO + 29), 0u);
    // A slot the table does not hold names the current map too.
    request(42, 2);
    run_switch();
    EXPECT_EQ(trace.size(), 4u);
}

TEST_F(SceneMapSwitch, FullSwitchInOrder) {
    request(SLOT_B, 1);
    EXPECT_EQ(run_switch(), 1u);
    EXPECT_EQ(trace, (Trace{"progress reset", "camera notify", "actors leave 0,1 from 3 at 0", "map leave",
                            "objects clear", "sections reset", "aux reset", "area start", "actors enter 7",
                            "hud refresh"}));
    // Same group: no reload; the area starts with the new coordinates.
    EXPECT_EQ(area_start, (std::vector<u32>{HOLDER, REQUEST, 0, 0, 0, 1}));
    EXPECT_EQ(mem_read8(HOLDER + 12), 0u) << "the entrance is the area start's business";
}

TEST_F(SceneMapSwitch, CurrentMapTakesTheFullPathWhenAsked) {
    const struct {
        u32 kind, flow_kind, full;
        bool full_path;
    } cases[] = {{0, 0, 1, true}, {1, 1, 0, true}, {1, 0, 0, false}, {0, 1, 0, false}};
    for (const auto &c : cases) {
        mem_write32(COURSE_FLOW + 20, c.flow_kind);
        request(SLOT_A, 3, c.kind, c.full);
        run_switch();
        EXPECT_EQ(trace.size() == 10, c.full_path) << c.kind << c.flow_kind << c.full;
        if (c.full_path) EXPECT_EQ(area_start[2], 0u) << "same record: no reload";
    }
}

TEST_F(SceneMapSwitch, ReloadFollowsTheGroups) {
    const struct {
        u16 group_b;
        bool b_has_record, a_has_record;
        u32 reload;
    } cases[] = {{1, true, true, 0}, {2, true, true, 1}, {1, false, true, 1}, {1, true, false, 1}};
    for (const auto &c : cases) {
        install_records();
        mem_write16(REC_A + 4, 1);
        mem_write16(REC_B + 4, c.group_b);
        if (!c.b_has_record) mem_write32(INFO + SI_RECORDS + 4, 0);
        if (!c.a_has_record) mem_write32(INFO + SI_RECORDS + 0, 0);
        // Without either record both group numbers would read 0xFFFF.
        if (!c.a_has_record) mem_write32(INFO + SI_RECORDS + 4, 0);
        request(SLOT_B, 0);
        run_switch();
        ASSERT_EQ(area_start.size(), 6u);
        EXPECT_EQ(area_start[2], c.reload) << c.group_b << c.b_has_record << c.a_has_record;
    }
}

// Flags of the course follow the current map through switches: class 1
// and the per-map arrays are the map's own, classes 2 and 3 the course's.
TEST_F(SceneMapSwitch, FlagsEndToEnd) {
    auto set = [&](u32 n, u32 cls, u32 v) { call_with(scene_flag_set, {HOLDER, n, cls, v}); };
    auto get = [&](u32 n, u32 cls) { return call_with(scene_flag_get, {HOLDER, n, cls}); };
    set(3, 1, 1);
    set(4, 2, 1);
    set(5, 3, 1);
    call_with(scene_map_flag_set, {HOLDER, 10, 1});
    call_with(scene_kill_flag_set, {HOLDER, 200, 1});

    request(SLOT_B, 0);
    run_switch();
    EXPECT_EQ(get(3, 1), 0u);
    EXPECT_EQ(get(4, 2), 1u);
    EXPECT_EQ(get(5, 3), 1u);
    EXPECT_EQ(call_with(scene_map_flag_get, {HOLDER, 10}), 0u);
    EXPECT_EQ(call_with(scene_kill_flag_get, {HOLDER, 200}), 0u);
    set(3, 1, 1);
    set(6, 1, 1);
    call_with(scene_map_flag84_set, {HOLDER, 2, 1});

    // Back with a group change: a reload, the first map's flags as left.
    mem_write16(REC_A + 4, 9);
    request(SLOT_A, 1);
    run_switch();
    EXPECT_EQ(area_start[2], 1u);
    EXPECT_EQ(get(3, 1), 1u);
    EXPECT_EQ(get(6, 1), 0u);
    EXPECT_EQ(call_with(scene_map_flag_get, {HOLDER, 10}), 1u);
    EXPECT_EQ(call_with(scene_kill_flag_get, {HOLDER, 200}), 1u);
    EXPECT_EQ(call_with(scene_map_flag84_get, {HOLDER, 2}), 0u);
    EXPECT_EQ(mem_read32(REC_B + 32), (1u << 3) | (1u << 6));
    EXPECT_EQ(mem_read32(REC_B + 84), 1u << 2);
}

}  // namespace
