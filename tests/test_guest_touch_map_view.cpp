// The touch-map view: its creation with and without the adventure mode's
// zoomable map, the picture load into engine B, and the map-view
// coordinates: world to view pixels and back, rounding, margins, the
// hiding rules and the parked position.
#include "guest_fixture.h"
#include <string>
#include <vector>

namespace {

constexpr u32 VIEW = 0x02100000, ZOOM_MAP = 0x02100100;
constexpr u32 HOLDER_WORD = 0x027E0E60, HOLDER = 0x02100200, INFO = 0x02100300;
constexpr u32 OFFSET = 0x027E0C4C;
constexpr u32 FLOW_WORD = 0x027E0D38, FLOW = 0x02100600;
constexpr u32 OUT = 0x02100700;
constexpr u32 POS = 0x02100740;

struct MapWorld {
    u32 event;
    u32 grid_marker;
    std::vector<std::string> calls;
    std::vector<u32> zoom_args;
};
MapWorld mw;

class TouchMapView : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mw = MapWorld{};
        mem_write32(HOLDER_WORD, HOLDER);
        mem_write32(HOLDER, INFO);
        // The map box: x 16.0 .. 272.0 (one world unit a pixel), z 0 .. 384.0.
        set_bounds(0x10000, 0, 0x110000, 0x180000);
        mem_write32(FLOW_WORD, FLOW);
        dispatch_register_host(ADDR(flow_event_first_byte), 0, [](CpuContext *ctx) { ctx->r[0] = mw.event; });
        dispatch_register_host(ADDR(scene_grid_marker_pos), 0, [](CpuContext *ctx) {
            if (mw.grid_marker) {
                mem_write32(ctx->r[1], 40);
                mem_write32(ctx->r[2], 50);
            }
            ctx->r[0] = mw.grid_marker;
        });
        dispatch_register_host(ADDR(scene_map_marker_pos), 0, [](CpuContext *ctx) {
            mem_write32(ctx->r[1], 64);
            mem_write32(ctx->r[2], 48);
            mw.calls.push_back("marker");
        });
        dispatch_register_host(ADDR(zoom_map_scale), 0, [](CpuContext *ctx) {
            const u32 sp = ctx->r[13];
            mw.zoom_args = {ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3], mem_read32(sp), mem_read32(sp + 4),
                            mem_read32(sp + 8), mem_read32(sp + 12)};
            ctx->r[0] = 7;
        });
    }
    void set_bounds(i32 min_x, i32 min_z, i32 max_x, i32 max_z) {
        mem_write32(INFO + 152, (u32)min_x);
        mem_write32(INFO + 160, (u32)min_z);
        mem_write32(INFO + 164, (u32)max_x);
        mem_write32(INFO + 172, (u32)max_z);
    }
    void pos(i32 x, i32 z) {
        mem_write32(POS + 0, (u32)x);
        mem_write32(POS + 4, 0x55555);
        mem_write32(POS + 8, (u32)z);
    }
    i32 ox() { return (i32)mem_read32(OUT); }
    i32 oy() { return (i32)mem_read32(OUT + 4); }
};

TEST_F(TouchMapView, CreatedWithTheZoomableMapInAdventureModeOnly) {
    static std::vector<std::string> calls;
    calls.clear();
    static u32 next_block;
    next_block = 0x02110000;
    dispatch_register_host(ADDR(mem_alloc), 0, [](CpuContext *ctx) {
        calls.push_back("alloc " + std::to_string(ctx->r[0]));
        EXPECT_EQ(ctx->r[1], 0x02200000u);
        ctx->r[0] = next_block;
        next_block += 0x100;
    });
    dispatch_register_host(ADDR(zoomable_map_ctor), 0, [](CpuContext *) { calls.push_back("map ctor"); });
    dispatch_register_host(ADDR(zoomable_map_dtor), 0, [](CpuContext *) { calls.push_back("map dtor"); });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *ctx) {
        calls.push_back("free " + std::to_string(ctx->r[0] - 0x02110000));
    });
    mem_write32(0x027E0CE4, 0x02200000);

    mem_write32(0x027E0618, 6);
    call_with(touch_map_view_create);
    const u32 view = mem_read32(0x027E0D3C);
    EXPECT_EQ(view, 0x02110000u);
    EXPECT_EQ(mem_read32(view), 0u);
    EXPECT_EQ(mem_read8(view + 4), 0u);
    EXPECT_EQ(mem_read32(view + 68), 0u);
    EXPECT_EQ(mem_read32(view + 72), 0xFFFFFFFFu);
    // Without a zoomable map the name test answers 0 without reading the
    // adventure services' record.
    mem_write32(0x027E1054, 0xDEAD0000);
    EXPECT_EQ(call_with(touch_map_shows_other, {view}), 0u);
    call_with(touch_map_view_delete);
    call_with(touch_map_view_delete);
    EXPECT_EQ(mem_read32(0x027E0D3C), 0u);

    mem_write32(0x027E0618, 2);
    call_with(touch_map_view_create);
    EXPECT_EQ(mem_read32(mem_read32(0x027E0D3C)), 0x02110200u);
    call_with(touch_map_view_delete);
    EXPECT_EQ(calls, (std::vector<std::string>{"alloc 76", "free 0", "alloc 76", "alloc 128", "map ctor",
                                               "map dtor", "free 512", "free 256"}));
}

TEST_F(TouchMapView, PictureLoadIntoEngineB) {
    static std::vector<std::string> calls;
    calls.clear();
    dispatch_register_host(ADDR(dc_flush_all), 0, [](CpuContext *) { calls.push_back("flush"); });
    dispatch_register_host(ADDR(gx_load_sub_bg3_char), 0, [](CpuContext *ctx) {
        calls.push_back("chr " + std::to_string(ctx->r[2]));
    });
    dispatch_register_host(ADDR(gx_load_sub_bg3_scr), 0, [](CpuContext *ctx) {
        calls.push_back("scr " + std::to_string(ctx->r[2]));
    });
    dispatch_register_host(ADDR(gx_begin_load_sub_bg_ext_pltt), 0, [](CpuContext *) { calls.push_back("["); });
    dispatch_register_host(ADDR(gx_load_sub_bg_ext_pltt), 0, [](CpuContext *ctx) {
        calls.push_back("ext " + std::to_string(ctx->r[1]) + " " + std::to_string(ctx->r[2]));
    });
    dispatch_register_host(ADDR(gx_end_load_sub_bg_ext_pltt), 0, [](CpuContext *) { calls.push_back("]"); });
    call_with(touch_map_vram_load, {0x02120000, 100, 0x02130000, 200}, {0x02140000, 30, 0});
    mem_write8(0x027E0C54, 1);
    call_with(touch_map_vram_load, {0x02120000, 100, 0x02130000, 200}, {0x02140000, 30, 1});
    EXPECT_EQ(calls, (std::vector<std::string>{"flush", "chr 100", "scr 200", "flush", "[", "ext 24576 32", "]"}));
}

TEST_F(TouchMapView, WorldToViewPixels) {
    mem_write32(OFFSET, 10);
    const struct { i32 x, z; i32 px, py; } cases[] = {
        {0x10000, 0, -10, 0},              // the minimum corner
        {0x110000, 0x180000, 246, 192},    // the maximum corner
        {0x90000, 0xC0000, 118, 96},
        {0x10000 + 0x800, 0x1080, -9, 1},  // half a pixel rounds up
        {0x10000 - 0x800, 0x800, -10, 0},  // minus a half rounds up to 0
    };
    for (const auto &c : cases) {
        pos(c.x, c.z);
        call_with(map_view_from_world_rec, {VIEW, POS, OUT, 0});
        EXPECT_EQ(ox(), c.px) << std::hex << c.x;
        EXPECT_EQ(oy(), c.py) << std::hex << c.z;
    }
    // Fixed form: 20.12 pixels, the offset scaled.
    pos(0x10000 + 0x800, 0x180000);
    call_with(map_view_from_world_fx, {VIEW, POS, OUT, 0});
    EXPECT_EQ(ox(), 0x800 - 10 * 4096);
    EXPECT_EQ(oy(), 192 * 4096);

    // The zoomable map takes over unless the local flag is set.
    mem_write32(VIEW, ZOOM_MAP);
    pos(0x90000, 0xC0000);
    EXPECT_EQ(call_with(map_view_from_world, {VIEW, POS, OUT, OUT + 4}, {0}), 7u);
    EXPECT_EQ(mw.zoom_args, (std::vector<u32>{ZOOM_MAP, 1, 0x80000, 0x100000, 0xC0000, 0x180000, OUT, OUT + 4}));
    EXPECT_EQ(call_with(map_view_from_world, {VIEW, POS, OUT, OUT + 4}, {1}), 1u);
    EXPECT_EQ(ox(), 118);
    // Outputs of 0 are not written.
    mem_write32(OUT, 0x1234);
    EXPECT_EQ(call_with(map_view_scale, {VIEW, 1, 1, 2}, {1, 2, 0, OUT + 4, 1}), 1u);
    EXPECT_EQ(ox(), 0x1234);
    EXPECT_EQ(oy(), 96);
}

// A degenerate map box (max equal to min) divides by zero: the divider's
// answer, never a trap of the host.
TEST_F(TouchMapView, EmptyMapBoxGoesThroughTheDivider) {
    set_bounds(0x10000, 0, 0x10000, 0);
    pos(0x20000, 0x1000);
    call_with(map_view_from_world_rec, {VIEW, POS, OUT, 0});
    mem_write32(OUT, 5);
    mem_write32(OUT + 4, 6);
    call_with(map_view_to_world_rec, {VIEW, OUT, POS});
    EXPECT_EQ(mem_read32(POS + 4), 0u);
}

TEST_F(TouchMapView, ViewPixelsToWorld) {
    mem_write32(OFFSET, 10);
    mem_write32(OUT, 6);
    mem_write32(OUT + 4, 96);
    pos(-1, -1);
    call_with(map_view_to_world_rec, {VIEW, OUT, POS});
    EXPECT_EQ((i32)mem_read32(POS + 0), 16 * 4096 + 1 * 4096 * 16);
    EXPECT_EQ((i32)mem_read32(POS + 4), 0);
    EXPECT_EQ((i32)mem_read32(POS + 8), 96 * 8192);
    // Fixed form: products rounded.
    call_with(map_view_to_world, {VIEW, 0, (u32)(6 * 4096 + 2048), 96 * 4096}, {POS});
    EXPECT_EQ((i32)mem_read32(POS + 0), 0x10000 + (16 * 4096 + 2048) * 4096 / 4096);
    EXPECT_EQ((i32)mem_read32(POS + 8), 96 * 8192);
}

TEST_F(TouchMapView, ClipMarginsAndParking) {
    const struct { u32 zoom; u32 margin_flag; i32 x, y; bool shown; } cases[] = {
        {4096, 0, -8, 0, true},     {4096, 0, -9, 0, false},    {4096, 0, 263, 199, true},
        {4096, 0, 264, 0, false},   {4096, 0, 0, 200, false},   {8192, 1, -16, 207, true},
        {8192, 1, -17, 0, false},   {8192, 0, -16, 0, false},   {4096 * 100, 1, 511, 255, true},
        {4096 * 100, 1, 512, 0, false}, {4096 * 100, 1, 0, 256, false}, {4096 * 100, 1, 0, -65, false},
        {4096 * 100, 1, -257, 0, false}, {4096 * 100, 1, -256, -64, true}};
    mem_write32(VIEW, ZOOM_MAP);
    for (const auto &c : cases) {
        mem_write32(ZOOM_MAP + 8, c.zoom);
        mem_write32(OUT, (u32)c.x);
        mem_write32(OUT + 4, (u32)c.y);
        EXPECT_EQ(call_with(map_view_clip, {VIEW, OUT, OUT + 4, c.margin_flag}), c.shown ? 1u : 0u)
            << c.zoom << " " << c.x << "," << c.y;
        EXPECT_EQ(ox(), c.shown ? c.x : -128);
        EXPECT_EQ(oy(), c.shown ? c.y : -32);
    }
}

TEST_F(TouchMapView, ScreenPositionsAndTheirHidingRules) {
    auto screen_pos = [&](u32 other_map, u32 same_map) {
        return call_with(map_view_screen_pos, {VIEW, POS, 3, 4}, {OUT, OUT + 4, other_map, same_map});
    };
    pos(0x90000, 0xC0000);
    EXPECT_EQ(screen_pos(0, 0), 1u);
    EXPECT_EQ(ox(), 128 + 3);
    EXPECT_EQ(oy(), 96 + 4);

    // Hidden while the flow's event runs, while an area object with a number
    // is held, and when the grid gives a marker.
    mw.event = 1;
    EXPECT_EQ(screen_pos(0, 0), 0u);
    EXPECT_EQ(ox(), -128);
    EXPECT_EQ(oy(), -32);
    mw.event = 0;
    mem_write32(0x027E0E28, 0x02100900);
    mem_write32(0x02100900 + 64, 2);
    EXPECT_EQ(screen_pos(0, 0), 0u);
    mem_write32(0x027E0E28, 0);
    mw.grid_marker = 1;
    EXPECT_EQ(screen_pos(0, 0), 0u);
    mw.grid_marker = 0;

    // A scene of kind -2 parks unless the other-map flag asks for its marker.
    mem_write32(INFO + 8, (u32)-2);
    EXPECT_EQ(screen_pos(0, 0), 0u);
    EXPECT_TRUE(mw.calls.empty());
    EXPECT_EQ(screen_pos(1, 0), 1u);
    EXPECT_EQ(ox(), 64 + 3);
    EXPECT_EQ(oy(), 48 + 4);

    // Frame pixels through the view: the picture offset applies.
    mem_write32(OFFSET, 20);
    mem_write32(OUT, 100);
    mem_write32(OUT + 4, 191);
    EXPECT_EQ(call_with(map_view_screen_pos_plain, {VIEW, OUT, OUT + 4, 0}), 1u);
    EXPECT_EQ(ox(), 80);
    EXPECT_EQ(oy(), 191);
    mem_write32(OUT, 300);
    EXPECT_EQ(call_with(map_view_screen_pos_plain, {VIEW, OUT, OUT + 4, 0}), 0u);

    // The scene's grid marker: offset and vertical slide subtracted.
    dispatch_register_host(ADDR(screen_transition_line_shift), 0, [](CpuContext *ctx) {
        EXPECT_EQ(ctx->r[1], 50u);
        ctx->r[0] = 5;
    });
    EXPECT_EQ(call_with(map_view_screen_pos_scene, {VIEW, 1, 2, OUT}, {OUT + 4}), 0u);  // no grid marker
    mw.grid_marker = 1;
    EXPECT_EQ(call_with(map_view_screen_pos_scene, {VIEW, 1, 2, OUT}, {OUT + 4}), 1u);
    EXPECT_EQ(ox(), 40 - 20 + 1);
    EXPECT_EQ(oy(), 50 - 5 + 2);
}

// ---- Choosing the shown map ------------------------------------------------------

struct Loads {
    std::vector<std::string> calls;
};
Loads ld;

void put_string(u32 a, const std::string &s) {
    for (size_t i = 0; i < s.size(); i++) mem_write8(a + (u32)i, (u8)s[i]);
    mem_write8(a + (u32)s.size(), 0);
}
std::string get_string(u32 a) {
    std::string s;
    for (u32 c; (c = mem_read8(a + (u32)s.size())) != 0;) s += (char)c;
    return s;
}

class TouchMapLoad : public TouchMapView {
protected:
    static constexpr u32 NAME = 0x02100800;
    void SetUp() override {
        TouchMapView::SetUp();
        ld = Loads{};
        mem_write32(FLOW + 12, 5);
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *ctx) { ctx->r[0] = mem_read32(ctx->r[0]); });
        dispatch_register_host(ADDR(map_name_index), 1, [](CpuContext *ctx) { ctx->r[0] = 42; });
        dispatch_register_host(ADDR(touch_map_special_setup), 0, [](CpuContext *) { ld.calls.push_back("special"); });
        dispatch_register_host(ADDR(touch_map_load_named), 1, [](CpuContext *ctx) {
            ld.calls.push_back("named " + std::to_string(ctx->r[2] - 0x020E1F6C) + " " + std::to_string(ctx->r[3]));
        });
        dispatch_register_host(ADDR(arc_load_align16), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x020E1F84u);
            EXPECT_EQ(ctx->r[1], VIEW + 4);
            EXPECT_EQ(mem_read32(ctx->r[13]) & 0xFF, 1u);
            ld.calls.push_back("mount");
            ctx->r[0] = 0x02150000;
        });
        dispatch_register_host(ADDR(file_load_with_size), 1, [](CpuContext *ctx) {
            const u32 which = (ctx->r[0] - 0x020E1F88) / 16;
            mem_write32(ctx->r[1], 100 + which);
            ctx->r[0] = 0x02160000 + 0x1000 * which;
        });
        dispatch_register_host(ADDR(touch_map_vram_load), 1, [](CpuContext *ctx) {
            const u32 sp = ctx->r[13];
            char b[128];
            snprintf(b, sizeof b, "vram %x/%u %x/%u %x/%u %u", ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3],
                     mem_read32(sp), mem_read32(sp + 4), mem_read32(sp + 8) & 0xFF);
            ld.calls.push_back(b);
        });
        dispatch_register_host(ADDR(arc_unmount), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x02150000u);
            ld.calls.push_back("unmount");
        });
        dispatch_register_host(ADDR(bg_screen_clear_rows), 1, [](CpuContext *ctx) {
            ld.calls.push_back("rows " + std::to_string(ctx->r[0]) + std::to_string(ctx->r[1]));
        });
    }
    void load(const std::string &name, u32 value) {
        put_string(NAME, name);
        call_with(touch_map_load, {VIEW, NAME, value});
    }
};

TEST_F(TouchMapLoad, FixedPictureAndTheSameNameAgain) {
    load("map/a", 7);
    EXPECT_EQ(get_string(VIEW + 4), "map/a");
    EXPECT_EQ(mem_read32(VIEW + 68), 7u);
    EXPECT_EQ(mem_read32(VIEW + 72), 0xFFFFFFFFu);
    EXPECT_EQ(ld.calls, (std::vector<std::string>{"mount", "vram 2160000/100 2161000/101 2162000/102 1", "unmount",
                                                  "rows 31"}));
    // The same map again: no palette upload unless the menu overlay holds slot 1.
    ld.calls.clear();
    load("map/a", 8);
    EXPECT_EQ(ld.calls[1], "vram 2160000/100 2161000/101 2162000/102 0");
    mem_write32(0x027E0904, 2);
    ld.calls.clear();
    load("map/a", 8);
    EXPECT_EQ(ld.calls[1], "vram 2160000/100 2161000/101 2162000/102 1");
    // In dual view the screen rows stay.
    mem_write32(0x027E0904, 0);
    mem_write8(0x027E0C54, 1);
    ld.calls.clear();
    load("map/b", 8);
    EXPECT_EQ(ld.calls.size(), 3u);
}

TEST_F(TouchMapLoad, LongNamesAndTheNamedMap) {
    const std::string long_name(70, 'q');
    load(long_name, 1);
    EXPECT_EQ(get_string(VIEW + 4), long_name.substr(0, 63));
    ld.calls.clear();
    load(long_name, 1);  // compared over 64 characters: a different name
    EXPECT_EQ(ld.calls[1].back(), '1');

    mem_write32(0x020D872C, NAME);
    ld.calls.clear();
    load("named", 2);
    EXPECT_EQ(ld.calls, (std::vector<std::string>{"named 0 1"}));
}

TEST_F(TouchMapLoad, WithTheZoomableMap) {
    mem_write32(VIEW, ZOOM_MAP);
    mem_write32(ZOOM_MAP, 1);
    load("zoom", 3);
    EXPECT_EQ(mem_read32(VIEW + 72), 42u);
    EXPECT_EQ(ld.calls, (std::vector<std::string>{"named 12 1"}));

    // The flow's event: no map and value 0.
    mw.event = 1;
    load("other", 4);
    EXPECT_EQ(get_string(VIEW + 4), "");
    EXPECT_EQ(mem_read32(VIEW + 68), 0u);
    mw.event = 0;
    // Courses 49 and 51: the special set-up, the value kept, no name.
    for (u32 course : {49u, 51u}) {
        ld.calls.clear();
        mem_write32(FLOW + 12, course);
        load("other", 5);
        EXPECT_EQ(ld.calls, (std::vector<std::string>{"special"}));
        EXPECT_EQ(get_string(VIEW + 4), "");
        EXPECT_EQ(mem_read32(VIEW + 68), 5u);
    }
}

TEST_F(TouchMapLoad, AccessorsAndUpdates) {
    static std::vector<u32> updates;
    updates.clear();
    dispatch_register_host(ADDR(zoom_map_update), 0, [](CpuContext *ctx) {
        updates.insert(updates.end(), {ctx->r[0], ctx->r[1], ctx->r[2], mem_read32(ctx->r[0] + 108)});
    });
    EXPECT_EQ(call_with(ptr_field4_or_null, {VIEW}), 0u);
    EXPECT_EQ(call_with(ptr_half104_or_one, {VIEW}), 1u);
    EXPECT_EQ(call_with(ptr_half106_or_zero, {VIEW}), 0u);
    EXPECT_EQ(call_with(ptr_field108_or_minus1, {VIEW}), 0xFFFFFFFFu);
    EXPECT_EQ(call_with(ptr_payload, {VIEW}), 8u);
    EXPECT_EQ(call_with(array16_at_or_default, {VIEW, 3}), 0x027E0184u);
    call_with(touch_map_update_mode0, {VIEW, 9});
    call_with(touch_map_update_mode2, {VIEW, 1, 9});
    call_with(touch_map_update_unselect, {VIEW, 9});
    EXPECT_TRUE(updates.empty());

    mem_write32(VIEW, ZOOM_MAP);
    mem_write32(ZOOM_MAP + 4, 11);
    mem_write16(ZOOM_MAP + 104, 12);
    mem_write16(ZOOM_MAP + 106, 13);
    EXPECT_EQ(call_with(ptr_field4_or_null, {VIEW}), 11u);
    EXPECT_EQ(call_with(ptr_half104_or_one, {VIEW}), 12u);
    EXPECT_EQ(call_with(ptr_half106_or_zero, {VIEW}), 13u);
    EXPECT_EQ(call_with(ptr_payload, {VIEW}), ZOOM_MAP + 8);
    EXPECT_EQ(call_with(array16_at_or_default, {VIEW, 3}), ZOOM_MAP + 72 + 48);
    call_with(touch_map_update_mode2, {VIEW, 6, 9});
    EXPECT_EQ(call_with(ptr_field108_or_minus1, {VIEW}), 6u);
    call_with(touch_map_update_unselect, {VIEW, 8});
    call_with(touch_map_update_mode0, {VIEW, 7});
    EXPECT_EQ(updates, (std::vector<u32>{ZOOM_MAP, 2, 9, 6, ZOOM_MAP, 0, 8, 0xFFFFFFFF, ZOOM_MAP, 0, 7, 0xFFFFFFFF}));
}

}  // namespace
