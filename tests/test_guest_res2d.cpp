// 2D resource groups and the 2D resource manager: loading a mode's groups,
// resolving ids, sending graphics at once or queued, unloading by tag.
#include "guest_fixture.h"
#include "res2d_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace res2d;

namespace {

class Res2d : public Res2dTest {
protected:
    void SetUp() override {
        Res2dTest::SetUp();
        dispatch_register_host(ADDR(widget_pool_create), 1, [](CpuContext *) { log("widgets create"); });
        dispatch_register_host(ADDR(widget_pool_destroy), 1, [](CpuContext *) { log("widgets destroy"); });
        dispatch_register_host(ADDR(anim_pool_create), 1, [](CpuContext *) {
            log("anim create");
            mem_write32(0x027E0C50, 0x02170000);
        });
        dispatch_register_host(ADDR(anim_pool_destroy), 1, [](CpuContext *) { log("anim destroy"); });
        dispatch_register_host(ADDR(anim_slots_bind_mode), 1, [](CpuContext *c) {
            log("bind slots " + std::to_string(c->r[0] == 0x02170000));
        });
    }
    void start_mode(u32 mode) {
        mem_write32(GAME_MODE, mode);
        R(0) = MANAGER;
        call(res2d_mode_start);
    }
    u32 get(u32 id) {
        R(0) = MANAGER;
        R(1) = id;
        call(res2d_get);
        return R(0);
    }
    void frame(u32 held) {
        R(0) = MANAGER;
        R(1) = held;
        call(res2d_frame_step);
    }
    void send(u32 n, u32 deferred, u32 slot = 0xFFFFFFFF) {
        R(0) = MANAGER; R(1) = n; R(2) = deferred; R(3) = slot;
        call(res2d_send_graphics);
    }
    std::vector<std::string> take_log() {
        auto l = files().log;
        files().log.clear();
        return l;
    }
};

TEST_F(Res2d, EntryIdsLieStrictlyInsideTheGroupsRange) {
    desc(3, "menu", 40, 45, {{41, "a"}});
    desc(4, "bare", 40, 45, {});
    mem_write32(ACTIVE_DESCS + 12, mem_read32(GROUP_DESCS + 12));
    mem_write32(ACTIVE_DESCS + 16, mem_read32(GROUP_DESCS + 16));
    R(0) = 3;
    call(res2d_group_entry_count);
    EXPECT_EQ(R(0), 4u);
    R(0) = 4;
    call(res2d_group_entry_count);
    EXPECT_EQ(R(0), 0u);
    const u32 g = 0x02150000;
    mem_write16(g + 20, 3);
    mem_write32(g + 12, 0x02150100);
    const struct { u32 id, has, is; } cases[] = {{39, 0, 0}, {40, 1, 0}, {41, 1, 1}, {44, 1, 1}, {45, 1, 0}, {46, 0, 0}};
    for (const auto &c : cases) {
        R(0) = 3; R(1) = c.id;
        call(res2d_group_has_id);
        EXPECT_EQ(R(0), c.has) << c.id;
        R(0) = g; R(1) = c.id;
        call(res2d_group_is_entry);
        EXPECT_EQ(R(0), c.is) << c.id;
        R(0) = g; R(1) = c.id;
        call(res2d_group_entry);
        EXPECT_EQ(R(0), c.is ? 0x02150100 + 16 * (c.id - 41) : 0u) << c.id;
    }
    R(0) = 5; R(1) = 40;  // no descriptor
    call(res2d_group_has_id);
    EXPECT_EQ(R(0), 0u);
}

// A mode start loads the mode's groups, their cells, layout files and
// animations; ids resolve to the layout entries, the lowest group first.
TEST_F(Res2d, ModeStartLoadsTheListedGroupsAndIdsResolve) {
    desc(5, "menu", 100, 104, {{101, "top"}, {103, "list"}}, 1, true);
    desc(7, "hud", 100, 110, {});
    const u32 list = group_list({{5, 2}, {7, 4}});
    // The adventure list is the program's own list at 0x0211E040.
    for (u32 i = 0; i < 6; i++) mem_write8(ADVENTURE_LIST + i, mem_read8(list + i));
    files().cell_banks["gf:/cell_menu.ce"] = 0x021E0040;
    files().anim_banks["ld:/anim_menu.an"] = 0x021E8040;
    const u32 top_el = file("ld:/lay_top.el", element_file({{0, 0, 0}}));
    const u32 top_pt = file("ld:/lay_top.pt", point_file({{1, 2, 3, 4, 5}}));
    const u32 list_rc = file("ld:/lay_list.rc", rect_file({{1, 2, 3, 4}}));
    start_mode(2);
    const auto l = take_log();
    const std::vector<std::string> want = {
        "widgets create",
        "arc ld en/sub/menu.arc -4 1",
        "arc free 1",
        "arc ld main/hud.arc -4 1",
        "arc free 1",
        "anim create",
        "bind slots 1",
    };
    EXPECT_EQ(l, want);
    EXPECT_EQ(mem_read32(MANAGER), ADVENTURE_LIST);
    const u32 g5 = group(5), g7 = group(7);
    ASSERT_NE(g5, 0u);
    ASSERT_NE(g7, 0u);
    EXPECT_EQ(mem_read32(ACTIVE_DESCS + 20), mem_read32(GROUP_DESCS + 20));
    EXPECT_EQ(mem_read16(g5 + 20), 5u);
    EXPECT_EQ(mem_read8(g5 + 22), 1u);
    EXPECT_EQ(mem_read8(g5 + 23), 2u);
    EXPECT_EQ(mem_read8(g5 + 24), 0u);
    EXPECT_EQ(mem_read32(g5 + 4), 0x021E0040u);
    EXPECT_EQ(mem_read32(mem_read32(g5 + 8) + 4), 0x021E8040u);
    EXPECT_EQ(mem_read32(mem_read32(g5 + 8) + 8), g5);
    EXPECT_EQ(mem_read32(g7 + 8), 0u);  // no animation bank: holder dropped
    EXPECT_EQ(mem_read32(g7 + 12), 0u);  // no entry list: no array
    const u32 entries = mem_read32(g5 + 12);
    EXPECT_EQ(mem_read32(entries - 4), 3u);
    EXPECT_EQ(mem_read32(entries - 8), 16u);

    const u32 top = get(101), mid = get(102), bottom = get(103);
    EXPECT_EQ(top, entries);
    EXPECT_EQ(mid, entries + 16);
    EXPECT_EQ(bottom, entries + 32);
    EXPECT_EQ(mem_read32(top + 0), g5);
    EXPECT_EQ(mem_read32(top + 4), top_el);
    EXPECT_EQ(mem_read32(top + 8), 0u);  // no rectangle file
    EXPECT_EQ(mem_read32(top + 12), top_pt);
    EXPECT_EQ(mem_read32(mid + 0), 0u);  // listed by no item
    EXPECT_EQ(mem_read32(bottom + 8), list_rc);
    // 100 is group 5's own id: no entry; 105 lies in group 7 only.
    EXPECT_EQ(get(100), 0u);
    EXPECT_EQ(get(105), 0u);
    EXPECT_EQ(get(111), 0u);
}

TEST_F(Res2d, QueuedGraphicsGoOutOnceOnTheNextUnheldFrameAndBindASlot) {
    desc(5, "menu", 100, 104, {});
    desc(7, "hud", 110, 111, {});
    mem_write32(MODE_RECORDS + 28 * 3 + 24, group_list({{5, 0}, {7, 2}}));
    start_mode(3);
    take_log();
    files().char_bytes = 0x300;
    send(7, 1);
    send(7, 1);
    send(5, 1);
    EXPECT_EQ(mem_read8(MANAGER + 24), 2u);
    frame(1);
    EXPECT_TRUE(take_log().empty());
    EXPECT_EQ(mem_read8(MANAGER + 24), 2u);
    frame(0);
    const std::vector<std::string> want = {
        "gfx gf main/hud.arc",  "chars gf:/char_hud.ch at 0 engine 0 staging 0",
        "palette gf:/pal_hud.pl ranges 1 engine 0", "gfx close 1",
        "gfx gf main/menu.arc", "chars gf:/char_menu.ch at 0 engine 0 staging 0",
        "palette gf:/pal_menu.pl ranges 1 engine 0", "gfx close 1",
    };
    EXPECT_EQ(take_log(), want);
    EXPECT_EQ(mem_read8(MANAGER + 24), 0u);
    EXPECT_EQ(mem_read8(MANAGER + 12), 0xFFu);
    // The order-0 group took slot 0 and pushed the order-2 group out, whose
    // bit is clear again: it has to be sent once more.
    EXPECT_TRUE(sent(5));
    EXPECT_FALSE(sent(7));
    EXPECT_EQ(mem_read32(AREAS + 12 + 4), group(5));
    EXPECT_EQ(mem_read32(AREAS + 12 + 8), 0x300u);
    EXPECT_EQ(mem_read32(AREAS + 12 + 8 + 4), 0u);
    frame(0);
    EXPECT_TRUE(take_log().empty());

    // At once, into slot 2 of the area: the slot's base word.
    mem_write32(AREAS + 12 + 16, 0x1800);
    send(7, 0, 2);
    EXPECT_EQ(take_log()[1], "chars gf:/char_hud.ch at 6144 engine 0 staging 0");
    EXPECT_EQ(mem_read32(AREAS + 12 + 16 + 4), group(7));
    R(0) = MANAGER; R(1) = 7;
    call(res2d_reload_palette);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"gfx gf main/hud.arc", "palette gf:/pal_hud.pl ranges 1 engine 0",
                                                     "gfx close 1"}));
    R(0) = MANAGER; R(1) = 7;
    call(bitset_test);
    EXPECT_EQ(R(0), 1u);
}

// The game appends without a check; a 13th group waits for a later frame.
TEST_F(Res2d, QueueHoldsTwelveGroups) {
    std::vector<std::pair<u32, u32>> l;
    for (u32 n = 0; n < 13; n++) {
        desc(n, "g" + std::to_string(n), 200 + 2 * (i32)n, 201 + 2 * (i32)n, {});
        l.push_back({n, 0});
    }
    mem_write32(MODE_RECORDS + 28 * 3 + 24, group_list(l));
    start_mode(3);
    for (u32 n = 0; n < 13; n++) send(n, 1);
    EXPECT_EQ(mem_read8(MANAGER + 24), 12u);
    EXPECT_EQ(mem_read32(MANAGER + 28), 0u);  // the word after the queue untouched
    R(0) = MANAGER + 12; R(1) = 12;
    call(res2d_pending_contains);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(Res2d, ModeEndFreesOnlyTheModesOwnTag) {
    desc(5, "menu", 100, 104, {{101, "top"}});
    desc(9, "extra", 120, 121, {});
    const u32 el = file("ld:/lay_top.el", element_file({{0, 0, 0}}));
    mem_write32(MODE_RECORDS + 28 * 0 + 24, group_list({{5, 0}}));
    start_mode(0);
    R(0) = MANAGER; R(1) = group_list({{9, 1}}); R(2) = 3;
    call(res2d_load_list);
    const u32 g5 = group(5), g9 = group(9);
    take_log();
    R(0) = MANAGER; R(1) = 4;
    call(res2d_unload_tag);
    EXPECT_EQ(group(5), g5);
    EXPECT_EQ(group(9), g9);
    EXPECT_TRUE(take_log().empty());
    R(0) = MANAGER;
    call(res2d_mode_end);
    EXPECT_EQ(group(5), 0u);
    EXPECT_EQ(mem_read32(ACTIVE_DESCS + 20), 0u);
    EXPECT_EQ(group(9), g9);
    EXPECT_EQ(mem_read32(MANAGER), 0u);
    const auto l = take_log();
    EXPECT_EQ(l.front(), "anim destroy");
    EXPECT_NE(std::find(l.begin(), l.end(), "file free " + std::to_string(el)), l.end());
    EXPECT_EQ(l.back(), "widgets destroy");
    const auto &freed = sprite2d::heap().freed;
    EXPECT_NE(std::find(freed.begin(), freed.end(), g5), freed.end());
}

TEST_F(Res2d, AnEmptyListStillBecomesTheModesList) {
    const u32 list = group_list({});
    mem_write32(MODE_RECORDS + 28 * 4 + 24, list);
    start_mode(4);
    EXPECT_EQ(mem_read32(MANAGER), list);
    for (u32 n = 0; n < 106; n++) EXPECT_EQ(group(n), 0u);
    R(0) = MANAGER;
    call(res2d_mode_list);
    EXPECT_EQ(R(0), list);
}

TEST_F(Res2d, GroupOneInAdventureRefreshesTheFieldGraphics) {
    desc(1, "field", 300, 301, {});
    for (u32 i = 0; i < 4; i++) mem_write8(ADVENTURE_LIST + i, mem_read8(group_list({{1, 0}}) + i));
    start_mode(2);
    take_log();
    send(1, 0);
    const auto l = take_log();
    EXPECT_EQ(l.back(), "ov014 refresh");
}

}  // namespace
