// The scene holder's forwarders, accessors and small composites: every
// forwarder reaches its method (or the map's virtual slot) with the holder
// swapped for what the method takes and every other argument and the
// result unchanged; accessors read and write the fields they name.
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include "scene_holder_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 OUT = 0x02250000, ENV = 0x02251000, ZONE = 0x02252000, ACTOR = 0x02253000;
constexpr u32 OBJECT_LIST = 0x02254000, RECORD_LIST = 0x02254100, COURSE_LIST = 0x02254200;
constexpr u32 OBJECT_LIST_WORD = 0x027E0F68, RECORD_LIST_WORD = 0x027E0F70, COURSE_LIST_WORD = 0x027E0F7C;
constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4, ACTOR_MANAGER = 0x02254300;

// What the holder is swapped for on the way to the target.
enum Swap { TO_INFO, TO_MAP, TO_OBJECT_LIST, TO_RECORD_LIST, TO_SECOND_ARG, INFO_IN_R1 };

struct Forwarder {
    const char *name;
    GuestFn fn;
    u32 target;   // a routine's address, or a virtual slot below 64
    Swap swap;
    bool stack;   // the caller's stack arguments reach the target where it looks
};

#define TO(fwd, target, swap) {#fwd, fwd, ADDR(target), swap, true}
#define SLOT(fwd, slot) {#fwd, fwd, slot, TO_MAP, false}

const Forwarder forwarders[] = {
    TO(scene_course_settings_get, scene_info_course_settings_get, TO_INFO),
    TO(scene_map_record_export, scene_info_map_record_export, TO_INFO),
    TO(scene_show_current_map_number, scene_info_show_current_map_number, TO_INFO),
    TO(scene_slot_in_window, scene_info_slot_in_window, TO_INFO),
    TO(scene_key_table_word0, scene_info_key_table_word0, TO_INFO),
    TO(scene_key_table_word4, scene_info_key_table_word4, TO_INFO),
    TO(scene_map_key_lookup, scene_info_map_key_lookup, TO_INFO),
    TO(scene_map_key_value, scene_info_map_key_value, TO_INFO),
    TO(scene_map_key_exists, scene_info_map_key_exists, TO_INFO),
    TO(scene_map_key_mark_get, scene_info_map_key_mark_get, TO_INFO),
    TO(scene_find_map_slot, scene_record_find_map_slot, INFO_IN_R1),
    TO(scene_environment_call_a, scene_map_environment_call_a, TO_MAP),
    TO(scene_environment_call_b, scene_map_environment_call_b, TO_MAP),
    TO(scene_material_tex_params, scene_map_material_tex_params, TO_MAP),
    TO(scene_material_tex_index, scene_map_material_tex_index, TO_MAP),
    TO(scene_material_pltt_index, scene_map_material_pltt_index, TO_MAP),
    TO(scene_env_select, scene_map_env_select, TO_MAP),
    TO(scene_env_anim_call_a, scene_map_env_anim_call_a, TO_MAP),
    TO(scene_env_apply_preset, scene_map_env_apply_preset, TO_MAP),
    TO(scene_env_anim_call_b, scene_map_env_anim_call_b, TO_MAP),
    TO(scene_map_object_delete_fwd, scene_map_object_delete, TO_MAP),
    TO(scene_area_box_of_kind, scene_map_area_box_of_kind, TO_MAP),
    TO(scene_area_boxes_of_kind, scene_map_area_boxes_of_kind, TO_MAP),
    TO(scene_area_kind_test, scene_map_area_kind_test, TO_MAP),
    TO(scene_area_kind_at, scene_map_area_kind_at, TO_MAP),
    TO(scene_area_add, scene_map_area_add, TO_MAP),
    TO(scene_area_remove, scene_map_area_remove, TO_MAP),
    TO(scene_zone_add, scene_map_zone_add, TO_MAP),
    TO(scene_zone_remove, scene_map_zone_remove, TO_MAP),
    TO(scene_destination_get, scene_map_destination_get, TO_MAP),
    TO(scene_destination_register, scene_map_destination_register, TO_MAP),
    TO(scene_map_camera_get, map_camera_record_find, TO_MAP),
    TO(scene_map_camera_get_by_key, scene_map_camera_find_by_key, TO_MAP),
    TO(scene_map_camera_select, scene_map_camera_for_index, TO_MAP),
    TO(scene_camera_key_for_index, scene_map_camera_key_for_index, TO_MAP),
    TO(scene_region_get, scene_map_region_get, TO_MAP),
    TO(scene_camera_id_restore, scene_map_camera_id_restore, TO_MAP),
    TO(scene_attachment_word_get, scene_map_attachment_word_get, TO_MAP),
    TO(scene_attachment_word_set, scene_map_attachment_word_set, TO_MAP),
    TO(scene_objlist_call_a, objlist_walk_a, TO_OBJECT_LIST),
    TO(scene_objlist_call_b, objlist_walk_b, TO_OBJECT_LIST),
    TO(scene_record_list_refresh, record_list_refresh, TO_RECORD_LIST),
    TO(scene_course_code_fwd, course_code_lookup, TO_SECOND_ARG),
    TO(scene_current_map_in_window_unless_travel, scene_info_current_map_in_window, TO_INFO),
    SLOT(scene_vcall_slot17, 17),
    SLOT(scene_vcall_slot21, 21),
    SLOT(scene_vcall_slot22, 22),
    SLOT(scene_vcall_slot24, 24),
    SLOT(vcall_slot26_thunk, 26),
    SLOT(scene_vcall_slot27, 27),
    SLOT(scene_vcall_slot28, 28),
    SLOT(scene_vcall_slot30, 30),
    {"scene_vcall_slot31", scene_vcall_slot31, 31, TO_MAP, true},
    SLOT(scene_vcall_slot33, 33),
    SLOT(scene_vcall_slot39, 39),
    SLOT(scene_vcall_slot41, 41),
    SLOT(scene_vcall_slot44, 44),
    SLOT(scene_vcall_slot45, 45),
};
constexpr u32 FORWARDER_COUNT = sizeof forwarders / sizeof forwarders[0];

#undef TO
#undef SLOT

// One recording stand-in per table row, so the row that was reached is known.
struct Seen {
    int row;
    u32 r[4];
    u32 stack0;
};
Seen seen;

template <int I>
void recorder(CpuContext *c) {
    seen = {I, {c->r[0], c->r[1], c->r[2], c->r[3]}, mem_read32(c->r[13])};
    c->r[0] = 0xA0000000u + I;
}

template <std::size_t... I>
constexpr auto make_recorders(std::index_sequence<I...>) {
    return std::array<GuestFn, sizeof...(I)>{recorder<(int)I>...};
}
const auto recorders = make_recorders(std::make_index_sequence<FORWARDER_COUNT>{});

class SceneHolder : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(16, 8);
        make_holder();
        mem_write32(OBJECT_LIST_WORD, OBJECT_LIST);
        mem_write32(RECORD_LIST_WORD, RECORD_LIST);
        mem_write32(COURSE_LIST_WORD, COURSE_LIST);
        mem_write32(ACTOR_MANAGER_WORD, ACTOR_MANAGER);
    }
};

TEST_F(SceneHolder, EveryForwarderReachesItsTargetWithItsArguments) {
    for (u32 i = 0; i < FORWARDER_COUNT; i++) {
        const Forwarder &f = forwarders[i];
        const u32 target = f.target < 64 ? SLOT_CODE + 4 * f.target : f.target;
        dispatch_register_host(target, f.target < 64 ? 0 : target == ADDR(course_code_lookup), recorders[i]);
        seen = {-1, {}, 0};
        const u32 holder_arg = f.swap == INFO_IN_R1 ? 1 : 0;
        u32 args[4] = {0x10101010, 0x11111111, 0x12121212, 0x13131313};
        args[holder_arg] = HOLDER;
        const u32 sp = SP;
        const u32 r0 = call_with(f.fn, {args[0], args[1], args[2], args[3]}, {0x55555555});
        EXPECT_EQ(SP, sp) << f.name;
        ASSERT_EQ(seen.row, (int)i) << f.name;
        u32 want[4] = {args[0], args[1], args[2], args[3]};
        switch (f.swap) {
        case TO_INFO: want[0] = INFO; break;
        case TO_MAP: want[0] = MAP; break;
        case TO_OBJECT_LIST: want[0] = OBJECT_LIST; break;
        case TO_RECORD_LIST: want[0] = RECORD_LIST; break;
        case TO_SECOND_ARG: want[0] = args[1]; break;
        case INFO_IN_R1: want[1] = INFO; break;
        }
        // The travel test reads one argument only; the rest is not passed on.
        const u32 checked = f.fn == scene_current_map_in_window_unless_travel ? 1 : 4;
        for (u32 r = 0; r < checked; r++) EXPECT_EQ(seen.r[r], want[r]) << f.name << " r" << r;
        if (f.stack) EXPECT_EQ(seen.stack0, 0x55555555u) << f.name;
        EXPECT_EQ(r0, 0xA0000000u + i) << f.name;
    }
}

// Fills n bytes with a pattern in which every byte differs from its
// neighbours, so a wrong offset or width reads a different value.
void pattern(u32 base, u32 n) {
    for (u32 o = 0; o < n; o++) mem_write8(base + o, (u8)(o * 37 + 11));
}

TEST_F(SceneHolder, AccessorsReadTheirFields) {
    enum Base { I, M, E };
    const struct {
        const char *name;
        GuestFn fn;
        Base base;
        u32 offset, width, shift;
    } reads[] = {
        {"record count", scene_map_record_count, I, 176, 1, 0},
        {"map x", scene_current_map_x, I, 28, 1, 0},
        {"map y", scene_current_map_y, I, 29, 1, 0},
        {"window active", scene_window_active, I, 604, 1, 0},
        {"window width", scene_window_width, I, 134, 1, 0},
        {"window height", scene_window_height, I, 135, 1, 0},
        {"word152", scene_info_word152, I, 152, 4, 0},
        {"word160", scene_info_word160, I, 160, 4, 0},
        {"word164", scene_info_word164, I, 164, 4, 0},
        {"word172", scene_info_word172, I, 172, 4, 0},
        {"word608", scene_info_word608, I, 608, 4, 0},
        {"width", scene_map_width, M, 40, 2, 0},
        {"height", scene_map_height, M, 42, 2, 0},
        {"width fx", scene_map_width_fx, M, 40, 2, 12},
        {"height fx", scene_map_height_fx, M, 42, 2, 12},
        {"origin x", scene_origin_x, M, 208, 4, 0},
        {"origin z", scene_origin_z, M, 216, 4, 0},
        {"bounds min x", scene_bounds_min_x, M, 220, 4, 0},
        {"bounds min z", scene_bounds_min_z, M, 228, 4, 0},
        {"bounds max x", scene_bounds_max_x, M, 232, 4, 0},
        {"bounds max z", scene_bounds_max_z, M, 240, 4, 0},
        {"word56", scene_map_word56, M, 56, 4, 0},
        {"word72", scene_map_word72, M, 72, 4, 0},
        {"word76", scene_map_word76, M, 76, 4, 0},
        {"byte6", scene_map_byte6, M, 6, 1, 0},
        {"byte7", scene_map_byte7, M, 7, 1, 0},
        {"byte10", scene_map_byte10, M, 10, 1, 0},
        {"byte11", scene_map_byte11, M, 11, 1, 0},
        {"byte17", scene_map_byte17, M, 17, 1, 0},
        {"environment word12", scene_env_word12, E, 12, 4, 0},
    };
    pattern(INFO, 620);
    pattern(MAP, 392);
    pattern(ENV, 284);
    mem_write32(MAP + SM_ENVIRONMENT, ENV);
    for (const auto &r : reads) {
        const u32 a = (r.base == I ? INFO : r.base == M ? MAP : ENV) + r.offset;
        const u32 field = r.width == 1 ? mem_read8(a) : r.width == 2 ? mem_read16(a) : mem_read32(a);
        EXPECT_EQ(call_with(r.fn, {HOLDER}), field << r.shift) << r.name;
    }
    // Three-word copies; the two-word copy takes its result pointer first.
    const struct { GuestFn fn; u32 offset; } copies[] = {
        {scene_origin_copy, 208}, {scene_bounds_min_copy, 220}, {scene_bounds_max_copy, 232}};
    for (const auto &c : copies) {
        for (u32 k = 0; k < 4; k++) mem_write32(OUT + 4 * k, 0xEEEEEEEE);
        call_with(c.fn, {HOLDER, OUT});
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(mem_read32(OUT + 4 * k), mem_read32(MAP + c.offset + 4 * k)) << c.offset;
        EXPECT_EQ(mem_read32(OUT + 12), 0xEEEEEEEEu);
    }
    call_with(scene_map_word68_64_copy, {OUT, HOLDER});
    EXPECT_EQ(mem_read32(OUT + 0), mem_read32(MAP + 68));
    EXPECT_EQ(mem_read32(OUT + 4), mem_read32(MAP + 64));
}

TEST_F(SceneHolder, AccessorsWriteTheirFields) {
    pattern(INFO, 620);
    call_with(scene_info_word608_set, {HOLDER, 0x89ABCDEF});
    EXPECT_EQ(mem_read32(INFO + 608), 0x89ABCDEFu);
    const u32 before = mem_read32(INFO + 604);
    call_with(scene_info_byte605_set, {HOLDER, 0x1234});
    EXPECT_EQ(mem_read32(INFO + 604), (before & 0xFFFF00FF) | 0x3400);
    // Only the low byte of the id reaches camera_ids[index].
    mem_write16(MAP + 22, 0x0707);
    call_with(scene_map_camera_slot_set, {HOLDER, 0x1A5, 1});
    EXPECT_EQ(mem_read8(MAP + 22), 0x07u);
    EXPECT_EQ(mem_read8(MAP + 23), 0xA5u);
}

TEST_F(SceneHolder, SlotsAndTravelStates) {
    for (u32 i = 0; i < 100; i++) mem_write8(INFO + SI_SLOT_GRID + i, (u8)i);
    EXPECT_EQ(call_with(scene_slot_at, {HOLDER, 3, 4}), 34u);
    mem_write8(INFO + SI_MAP_X, 0);
    mem_write8(INFO + SI_MAP_Y, 9);
    EXPECT_EQ(call_with(scene_current_map_slot, {HOLDER}), 9u);
    // The map id: the current slot at sea, byte +177 elsewhere.
    mem_write8(INFO + 177, 61);
    const struct { u32 kind, id; } ids[] = {{2, 9}, {0, 61}, {1, 61}, {3, 61}, {4, 61}};
    for (const auto &c : ids) {
        mem_write32(INFO + SI_KIND, c.kind);
        EXPECT_EQ(call_with(scene_current_map_id, {HOLDER}), c.id) << c.kind;
    }
    const struct { i32 state; u32 minus2, minus3; } states[] = {{-2, 1, 0}, {-3, 0, 1}, {-1, 0, 0}, {16, 0, 0}};
    for (const auto &s : states) {
        mem_write32(INFO + SI_TRAVEL_STATE, (u32)s.state);
        EXPECT_EQ(call_with(scene_record_word8_is_minus2, {HOLDER}), s.minus2) << s.state;
        EXPECT_EQ(call_with(scene_record_word8_is_minus3, {HOLDER}), s.minus3) << s.state;
    }
    // The find routine keeps its result pointer and takes the record second.
    for (u32 i = 0; i < 100; i++) mem_write8(INFO + SI_SLOT_GRID + i, 255);
    grid_slot(3, 4, 7);
    mem_write8(INFO + SI_MAP_X, 1);
    mem_write8(INFO + SI_MAP_Y, 2);
    call_with(scene_find_map_slot, {OUT, HOLDER, 7});
    EXPECT_EQ(mem_read16(OUT), 0x0403u);
}

TEST_F(SceneHolder, CurrentMapComposites) {
    // The current map (1, 2) holds slot 5; the window shows columns 1-2.
    grid_slot(1, 2, 5);
    mem_write8(INFO + SI_MAP_X, 1);
    mem_write8(INFO + SI_MAP_Y, 2);
    mem_write8(INFO + SI_WINDOW_ACTIVE, 1);
    mem_write8(INFO + SI_WINDOW + 0, 1);
    mem_write8(INFO + SI_WINDOW + 1, 2);
    EXPECT_EQ(call_with(scene_current_map_in_window, {HOLDER}), 1u);
    EXPECT_EQ(call_with(scene_current_map_in_window_unless_travel, {HOLDER}), 1u);
    mem_write32(INFO + SI_TRAVEL_STATE, (u32)-2);
    EXPECT_EQ(call_with(scene_current_map_in_window_unless_travel, {HOLDER}), 0u);
    mem_write8(INFO + SI_WINDOW + 0, 2);
    EXPECT_EQ(call_with(scene_current_map_in_window, {HOLDER}), 0u);
    // The key of the current map's record; 0 without one.
    EXPECT_EQ(call_with(scene_current_map_record_word8, {HOLDER}), 0u);
    const u32 rec = 0x02255000;
    for (u32 o = 0; o < 88; o += 4) mem_write32(rec + o, 0);
    mem_write8(rec + 1, 5);
    mem_write32(rec + 8, 0xCAFE0005);
    mem_write32(INFO + 204, rec);
    mem_write8(INFO + 176, 1);
    EXPECT_EQ(call_with(scene_current_map_record_word8, {HOLDER}), 0xCAFE0005u);
}

// The path builders receive (record, number, 0, buffer) and the kind on the
// stack.
u32 path_args[5];
void record_path(CpuContext *c) {
    for (int i = 0; i < 4; i++) path_args[i] = c->r[i];
    path_args[4] = mem_read32(c->r[13]);
    c->r[0] = 1;
}

TEST_F(SceneHolder, PathBuildersPassTheKind) {
    dispatch_register_host(ADDR(scene_info_build_own_map_path), 0, record_path);
    dispatch_register_host(ADDR(scene_info_build_map_key_path), 0, record_path);
    call_with(scene_build_own_map_path, {HOLDER, OUT, 47});
    const u32 own[5] = {INFO, 47, 0, OUT, 4};
    for (int i = 0; i < 5; i++) EXPECT_EQ(path_args[i], own[i]) << i;
    EXPECT_EQ(call_with(scene_build_map_key_path, {HOLDER, 0xBEEF, OUT}), 1u);
    const u32 key[5] = {INFO, 0xBEEF, 0, OUT, 3};
    for (int i = 0; i < 5; i++) EXPECT_EQ(path_args[i], key[i]) << i;
}

TEST_F(SceneHolder, CourseNameIsPrintedTwice) {
    const char *format = "%s/%s.bin";
    for (u32 i = 0; i <= strlen(format); i++) mem_write8(0x020E24C8 + i, (u8)format[i]);
    const u32 record = 0x02255100;
    const char *name = "Isle";
    for (u32 i = 0; i <= strlen(name); i++) mem_write8(record + i, (u8)name[i]);
    dispatch_register_host(ADDR(courselist_record), 0, [](CpuContext *c) {
        c->r[0] = c->r[0] == COURSE_LIST && c->r[1] == 12 ? 0x02255100u : 0u;
    });
    call_with(scene_format_course_name_by_id, {HOLDER, 12, OUT});
    std::string text;
    for (u32 a = OUT; mem_read8(a) != 0 && text.size() < 64; a++) text += (char)mem_read8(a);
    EXPECT_EQ(text, "Isle/Isle.bin");
}

// scene_map_area_kind_test stands in: records the position it is asked
// about and accepts it.
u32 asked_kind, asked_pos, asked_count;
void record_area_test(CpuContext *c) {
    asked_kind = c->r[1];
    asked_pos = c->r[2];
    asked_count++;
    c->r[0] = 1;
}

TEST_F(SceneHolder, AreaKindTestAtActor) {
    dispatch_register_host(ADDR(scene_map_area_kind_test), 0, record_area_test);
    dispatch_register_host(ADDR(actor_from_id), 0, [](CpuContext *c) {
        c->r[0] = c->r[0] == ACTOR_MANAGER && c->r[1] == 7 ? ACTOR : 0;
    });
    // Ids 0 and 1 are the player, whatever actor 1 is; 7 is a live actor.
    const struct { u32 who, pos, result, asked; } cases[] = {
        {0, PLAYER_POSITION, 1, 1}, {1, PLAYER_POSITION, 1, 1}, {7, ACTOR + 72, 1, 1}, {9, 0, 0, 0}};
    for (const auto &c : cases) {
        asked_count = 0;
        asked_pos = 0;
        EXPECT_EQ(call_with(scene_area_kind_test_at_actor, {HOLDER, 3, c.who}), c.result) << c.who;
        EXPECT_EQ(asked_count, c.asked) << c.who;
        EXPECT_EQ(asked_pos, c.pos) << c.who;
        if (c.asked) EXPECT_EQ(asked_kind, 3u);
    }
}

TEST_F(SceneHolder, ZonePositionAt) {
    // One zone whose slot 0 accepts positions with x below 100.
    const u32 zone_vtable = 0x02252100;
    mem_write32(ZONE, zone_vtable);
    mem_write32(zone_vtable, 0x02252200);
    dispatch_register_host(0x02252200, 0, [](CpuContext *c) { c->r[0] = (i32)mem_read32(c->r[1]) < 100; });
    put_vec(ZONE + 8, 11, 22, 33);
    call_with(scene_zone_add, {HOLDER, ZONE});
    put_vec(OUT + 0x40, 50, 0, 0);
    for (u32 k = 0; k < 3; k++) mem_write32(OUT + 4 * k, 0xEEEEEEEE);
    EXPECT_EQ(call_with(scene_zone_pos_at, {HOLDER, OUT + 0x40, OUT}), 1u);
    EXPECT_EQ(mem_read32(OUT + 0), 11u);
    EXPECT_EQ(mem_read32(OUT + 4), 22u);
    EXPECT_EQ(mem_read32(OUT + 8), 33u);
    put_vec(OUT + 0x40, 500, 0, 0);
    for (u32 k = 0; k < 3; k++) mem_write32(OUT + 4 * k, 0xEEEEEEEE);
    EXPECT_EQ(call_with(scene_zone_pos_at, {HOLDER, OUT + 0x40, OUT}), 0u);
    EXPECT_EQ(mem_read32(OUT), 0xEEEEEEEEu);
}

}  // namespace
