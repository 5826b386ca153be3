// The calendar clock, the display set-up by game mode, the frame counters
// and draw attributes, and the area-object holder with the 2D list switch.
#include "guest_fixture.h"
#include <string>
#include <vector>
#include "io_recorder.h"

namespace {

constexpr u32 CLOCK = 0x027E0DBC;
constexpr u32 VBLANK_COUNT = 0x027FFC3C;

// The resident date conversions, as the system layer has them (the month
// tables are the cartridge's; these are the calendar's).
const i32 days_before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
i32 to_day(i32 y, i32 m, i32 d, i32 wd) {
    if (y < 0 || y >= 100 || m < 1 || m > 12 || d < 1 || d > 31 || wd < 0 || wd >= 7) return -1;
    return y * 365 + (y + 3) / 4 + days_before[m - 1] + d - 1 + (m >= 3 && y % 4 == 0 ? 1 : 0);
}
void from_day(i32 n, i32 out[4]) {
    if (n < 0) n = 0;
    if (n > 36524) n = 36524;
    out[3] = (n + 6) % 7;
    i32 y = 0;
    while (true) {
        const i32 len = y % 4 == 0 ? 366 : 365;
        if (n < len) break;
        n -= len;
        y++;
    }
    i32 m = 11;
    while (m > 0 && days_before[m] + (m >= 2 && y % 4 == 0 ? 1 : 0) > n) m--;
    out[0] = y;
    out[1] = m + 1;
    out[2] = n - days_before[m] - (m >= 2 && y % 4 == 0 ? 1 : 0) + 1;
}

struct Clock {
    i32 f[7];  // year, month, day, weekday, hour, minute, second
    u32 frames, last;
};

// The game's own tick: one second and one day at a time.
void reference_tick(Clock &c, u32 now) {
    c.frames += now - c.last;
    while (c.frames >= 60) {
        c.frames -= 60;
        if (++c.f[6] > 59) {
            c.f[6] = 0;
            if (++c.f[5] > 59) {
                c.f[5] = 0;
                if (++c.f[4] > 23) {
                    c.f[4] = 0;
                    i32 out[4];
                    from_day(to_day(c.f[0], c.f[1], c.f[2], c.f[3]) + 1, out);
                    for (int i = 0; i < 4; i++) c.f[i] = out[i];
                }
            }
        }
    }
    c.last = now;
}

class FlowServices : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(date_to_day_number), 1, [](CpuContext *ctx) {
            const u32 d = ctx->r[0];
            ctx->r[0] = (u32)to_day((i32)mem_read32(d), (i32)mem_read32(d + 4), (i32)mem_read32(d + 8),
                                    (i32)mem_read32(d + 12));
        });
        dispatch_register_host(ADDR(day_number_to_date), 1, [](CpuContext *ctx) {
            i32 out[4];
            from_day((i32)ctx->r[1], out);
            for (int i = 0; i < 4; i++) mem_write32(ctx->r[0] + 4 * i, (u32)out[i]);
        });
    }
    void set_clock(const Clock &c) {
        for (int i = 0; i < 7; i++) mem_write32(CLOCK + 4 * i, (u32)c.f[i]);
        mem_write32(CLOCK + 28, c.frames);
        mem_write32(CLOCK + 32, c.last);
    }
    Clock get_clock() {
        Clock c;
        for (int i = 0; i < 7; i++) c.f[i] = (i32)mem_read32(CLOCK + 4 * i);
        c.frames = mem_read32(CLOCK + 28);
        c.last = mem_read32(CLOCK + 32);
        return c;
    }
    void tick(u32 now) {
        mem_write32(VBLANK_COUNT, now);
        call_with(calendar_clock_tick, {CLOCK});
    }
};

std::string show(const Clock &c) {
    char b[128];
    snprintf(b, sizeof b, "%d-%d-%d wd%d %d:%d:%d +%u @%u", c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5], c.f[6],
             c.frames, c.last);
    return b;
}

TEST_F(FlowServices, CalendarRollovers) {
    const struct { Clock start; u32 now; Clock end; } cases[] = {
        {{{10, 5, 5, 3, 12, 0, 0}, 0, 1000}, 1150, {{10, 5, 5, 3, 12, 0, 2}, 30, 1150}},
        {{{10, 5, 5, 3, 23, 59, 59}, 0, 0}, 60, {{10, 5, 6, 4, 0, 0, 0}, 0, 60}},
        {{{99, 12, 31, 4, 23, 59, 59}, 0, 0}, 60, {{99, 12, 31, 4, 0, 0, 0}, 0, 60}},
        {{{4, 2, 28, 6, 23, 59, 59}, 0, 0}, 60, {{4, 2, 29, 0, 0, 0, 0}, 0, 60}},
        {{{3, 2, 28, 5, 23, 59, 59}, 0, 0}, 60, {{3, 3, 1, 6, 0, 0, 0}, 0, 60}},
        {{{7, 0, 9, 2, 23, 59, 59}, 0, 0}, 60, {{0, 1, 1, 6, 0, 0, 0}, 0, 60}},
        {{{10, 5, 5, 3, 12, 0, 0}, 59, 0xFFFFFFF0}, 0x10, {{10, 5, 5, 3, 12, 0, 1}, 31, 0x10}},
    };
    for (const auto &c : cases) {
        set_clock(c.start);
        tick(c.now);
        EXPECT_EQ(show(get_clock()), show(c.end)) << "from " << show(c.start);
    }
}

// A large jump of the frame counter gives what counting out every second
// and every day gives, also from fields outside their ranges.
TEST_F(FlowServices, CalendarJumpsMatchCountingOut) {
    const struct { Clock start; u32 now; } cases[] = {
        {{{10, 5, 5, 3, 12, 0, 0}, 0, 0}, 0xFFFFFFF0},
        {{{98, 11, 30, 1, 22, 58, 30}, 59, 100}, 100 + 60 * 86400 * 40},
        {{{10, 5, 5, 3, 30, 75, -5}, 0, 0}, 60 * 4000},
        {{{10, 5, 5, 9, 23, 59, 59}, 0, 0}, 60 * 86400 * 3},
        {{{10, 5, 5, 3, -3, 59, 59}, 0, 0}, 60 * 3600 * 30},
    };
    for (const auto &c : cases) {
        Clock expected = c.start;
        reference_tick(expected, c.now);
        set_clock(c.start);
        tick(c.now);
        EXPECT_EQ(show(get_clock()), show(expected)) << "from " << show(c.start);
    }
}

TEST_F(FlowServices, CalendarObjectLifecycleAndFlags) {
    static std::vector<std::string> calls;
    calls.clear();
    dispatch_register_host(ADDR(mem_alloc), 0, [](CpuContext *ctx) {
        calls.push_back("alloc " + std::to_string(ctx->r[0]));
        EXPECT_EQ(ctx->r[1], 0x02200000u);
        ctx->r[0] = 0x02180000;
    });
    dispatch_register_host(ADDR(calendar_object_ctor), 1, [](CpuContext *ctx) {
        EXPECT_EQ(ctx->r[1], CLOCK);
        calls.push_back("ctor");
    });
    dispatch_register_host(ADDR(bg_job_obj_start), 1, [](CpuContext *ctx) {
        EXPECT_EQ(ctx->r[0], 0x027E0D54u);
        calls.push_back("save " + std::to_string(ctx->r[1]) + std::to_string(ctx->r[2]));
    });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *) { calls.push_back("free"); });
    dispatch_register_host(ADDR(calendar_object_flag_set), 1, [](CpuContext *ctx) {
        calls.push_back("flag " + std::to_string(ctx->r[1]) + "=" + std::to_string(ctx->r[2]));
        EXPECT_EQ(ctx->r[0], 0x02180000u);
    });
    mem_write32(0x027E0CE0, 0x02200000);

    call_with(calendar_clock_mode_init, {CLOCK, 6});
    EXPECT_TRUE(calls.empty());
    mem_write32(0x027E061C, 3);
    call_with(calendar_clock_mode_init, {CLOCK, 2});
    EXPECT_EQ(calls, (std::vector<std::string>{"alloc 80", "ctor", "save 10"}));
    EXPECT_EQ(call_with(obj_field36, {CLOCK}), 0x02180000u);

    calls.clear();
    call_with(calendar_clock_flag_notify, {CLOCK, 50, 1});
    mem_write32(0x027E0904, 3);
    call_with(calendar_clock_flag_notify, {CLOCK, 51, 1});
    EXPECT_EQ(calls, (std::vector<std::string>{"flag 51=1"}));

    calls.clear();
    call_with(calendar_clock_mode_free, {CLOCK});
    call_with(calendar_clock_mode_free, {CLOCK});
    EXPECT_EQ(calls, (std::vector<std::string>{"free"}));
    EXPECT_EQ(mem_read32(CLOCK + 36), 0u);
}

// ---- Display set-up -----------------------------------------------------------

constexpr u32 FLOW = 0x02100000;
struct Display {
    u32 event_flag;
    u32 ext_size;
    std::vector<std::string> calls;
};
Display d;

class DisplaySetup : public FlowServices {
protected:
    void SetUp() override {
        FlowServices::SetUp();
        d = Display{};
        mem_write32(0x027E0D38, FLOW);
        mem_write32(FLOW + 24, (u32)-2);
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *ctx) {
            ctx->r[0] = mem_read32(ctx->r[0]);
        });
        dispatch_register_host(ADDR(flow_event_first_byte), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], FLOW);
            ctx->r[0] = d.event_flag;
        });
        dispatch_register_host(ADDR(file_load_align16), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x020E1FE4u);
            EXPECT_EQ(ctx->r[1], 0x02069140u);
            EXPECT_EQ(ctx->r[2], 0xCC00u);
            d.calls.push_back("load");
            ctx->r[0] = 0x02069140;
        });
        dispatch_register_host(ADDR(g2d_get_palette_data), 1, [](CpuContext *ctx) {
            mem_write32(0x02110000 + 8, 0x1FE);
            mem_write32(0x02110000 + 12, 0x02069180);
            mem_write32(ctx->r[1], 0x02110000);
            ctx->r[0] = 1;
        });
        dispatch_register_host(ADDR(dc_flush_range), 0, [](CpuContext *ctx) {
            d.calls.push_back("flush " + std::to_string(ctx->r[1]));
        });
        dispatch_register_host(ADDR(gx_load_sub_bg_pltt), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x02069180u);
            d.calls.push_back("pltt " + std::to_string(ctx->r[2]));
        });
        dispatch_register_host(ADDR(gx_get_size_of_sub_bg_ext_pltt), 0, [](CpuContext *ctx) {
            ctx->r[0] = d.ext_size;
        });
        dispatch_register_host(ADDR(gx_begin_load_sub_bg_ext_pltt), 0, [](CpuContext *) { d.calls.push_back("ext["); });
        dispatch_register_host(ADDR(gx_load_sub_bg_ext_pltt), 0, [](CpuContext *ctx) {
            d.calls.push_back("ext " + std::to_string(ctx->r[1]) + " " + std::to_string(ctx->r[2]));
        });
        dispatch_register_host(ADDR(gx_end_load_sub_bg_ext_pltt), 0, [](CpuContext *) { d.calls.push_back("]"); });
        dispatch_register_host(ADDR(clear_color_reset_for_mode), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x027E0618u);
            d.calls.push_back("colour");
        });
        dispatch_register_host(ADDR(hud_map_view_refresh), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x02120000u);
            EXPECT_EQ(ctx->r[1], 0u);
            d.calls.push_back("hud");
        });
        mem_write32(0x027E103C, 0x02120000);
    }
    void mode(u32 m) { mem_write32(0x027E0618, m); }
};

TEST_F(DisplaySetup, ControlValuesByMode) {
    const struct { u32 mode, dual, course; u32 bg0, bg1, bg2, bg3; } cases[] = {
        {2, 0, 5, 0xFFFF, 0x0F43, 0x4F4B, 0x4E57},
        {2, 0, 50, 0xFFFF, 0x0F43, 0x4F4B, 0x6E57},
        {2, 1, 50, 0xFFFF, 0x0F43, 0x4F4B, 0x40C7},
        {6, 0, 50, 0x1843, 0x1947, 0x194F, 0x5A57},
    };
    for (const auto &c : cases) {
        mode(c.mode);
        mem_write32(FLOW + 12, c.course);
        for (u32 r = 0x04001008; r <= 0x0400100E; r += 2) mem_write16(r, 0xFFFF);
        call_with(engine_b_bg0_control_set);
        call_with(engine_b_bg1_control_set);
        call_with(engine_b_bg2_control_set);
        call_with(engine_b_bg3_control_set, {c.dual});
        EXPECT_EQ(mem_read16(0x04001008), c.bg0) << c.mode << c.dual << c.course;
        EXPECT_EQ(mem_read16(0x0400100A), c.bg1);
        EXPECT_EQ(mem_read16(0x0400100C), c.bg2);
        EXPECT_EQ(mem_read16(0x0400100E), c.bg3);
    }
}

TEST_F(DisplaySetup, LayersByModeEventAndKind) {
    const struct { u32 mode, dual, event_flag; i32 event; u32 kind; bool flow; u32 layers; } cases[] = {
        {6, 0, 1, 20, 0, true, 0x1F00},  {2, 1, 1, 20, 0, true, 0x1800},  {2, 0, 1, 20, 0, true, 0x1200},
        {2, 0, 1, 3, 0, true, 0x1000},   {2, 0, 0, -2, 1, true, 0x1C00},  {2, 0, 0, -2, 0, true, 0x1E00},
        {2, 0, 1, 20, 1, false, 0x1E00},  // no course flow: no event, kind 0
    };
    for (const auto &c : cases) {
        mode(c.mode);
        d.event_flag = c.event_flag;
        mem_write32(0x027E0D38, c.flow ? FLOW : 0);
        mem_write32(FLOW + 24, (u32)c.event);
        mem_write32(FLOW + 20, c.kind);
        mem_write32(0x04001000, 0xFFFFFFFF);
        call_with(engine_b_layers_set, {c.dual});
        EXPECT_EQ(mem_read32(0x04001000), 0xFFFFE0FFu | c.layers) << c.mode << c.dual << c.event << c.kind;
    }
    // Without a course flow the course is none of the special ones either.
    mode(2);
    mem_write16(0x0400100E, 0);
    call_with(engine_b_bg3_control_set, {0});
    EXPECT_EQ(mem_read16(0x0400100E), 0x4E14u);
}

TEST_F(DisplaySetup, WholeSetUpInAdventureMode) {
    mode(2);
    d.ext_size = 0x8000;
    mem_write32(0x027E0D38, FLOW);
    mem_write32(FLOW + 20, 0);
    mem_write16(0x04000008, 0x1234);
    mem_write16(0x0400100A, 0xFFFF);
    IoRecorder rec;
    rec.start();
    call_with(display_setup_for_mode);
    const auto io = rec.stop();
    auto has = [&](const std::string &w) { return std::find(io.begin(), io.end(), w) != io.end(); };
    EXPECT_TRUE(has("w32 04000050=040c3140"));
    EXPECT_TRUE(has("w32 04001050=040c3f40"));
    EXPECT_TRUE(has("w16 04000008=00001237"));
    EXPECT_TRUE(has("w16 0400100a=00000f42"));
    EXPECT_TRUE(has("w32 04001010=00000000"));
    EXPECT_TRUE(has("w32 04001014=00000000"));
    EXPECT_TRUE(has("w32 04000010=00000000"));
    EXPECT_EQ(d.calls, (std::vector<std::string>{"load", "flush 512", "pltt 510", "ext[", "ext 16384 512", "]",
                                                 "colour", "hud"}));

    // The extended palette only in adventure mode and only with room for slot 2.
    for (const auto &[m, size] : {std::pair{6u, 0x8000u}, {2u, 0x4000u}}) {
        d.calls.clear();
        mode(m);
        d.ext_size = size;
        call_with(engine_b_palette_load);
        EXPECT_EQ(d.calls, (std::vector<std::string>{"load", "flush 512", "pltt 510"})) << m;
    }
}

TEST_F(DisplaySetup, VramBanks) {
    static std::vector<std::string> calls;
    calls.clear();
    dispatch_register_host(ADDR(gx_sub_bg_bank_to_lcdc), 0, [](CpuContext *) { calls.push_back("bg lcdc"); });
    dispatch_register_host(ADDR(gx_sub_obj_bank_to_lcdc), 0, [](CpuContext *) { calls.push_back("obj lcdc"); });
    dispatch_register_host(ADDR(gx_set_bank_for_sub_bg), 0, [](CpuContext *ctx) {
        calls.push_back("bg " + std::to_string(ctx->r[0]));
    });
    dispatch_register_host(ADDR(gx_set_bank_for_sub_obj), 0, [](CpuContext *ctx) {
        calls.push_back("obj " + std::to_string(ctx->r[0]));
    });
    call_with(engine_b_vram_banks_setup);
    EXPECT_EQ(calls, (std::vector<std::string>{"bg lcdc", "obj lcdc", "bg 4", "obj 8"}));
}

// ---- Frame counters and draw attributes ------------------------------------------

TEST_F(FlowServices, FrameCounters) {
    constexpr u32 SET = 0x02100000, TABLE = 0x02100100;
    mem_write32(SET, TABLE);
    // Entries: {loop, end}: 0 {2, 4}; 1 {7, 7}; 2 {250, 255}.
    const u8 table[] = {0xEE, 2, 4, 7, 7, 250, 255};
    for (u32 i = 0; i < sizeof table; i++) mem_write8(TABLE + i, table[i]);
    const struct { u32 index; u8 start; std::vector<u32> seen; } cases[] = {
        {0, 1, {1, 2, 3, 4, 2, 3}}, {1, 5, {5, 6, 7, 7, 7}}, {2, 254, {254, 255, 250, 251}}, {0, 0, {0, 0}}};
    for (const auto &c : cases) {
        mem_write8(SET + 4 + c.index, c.start);
        std::vector<u32> seen;
        for (size_t k = 0; k < c.seen.size(); k++) seen.push_back(call_with(frame_counter_step, {SET, c.index}));
        EXPECT_EQ(seen, c.seen) << c.index;
    }

    const struct { u8 start, ret, stored; } bytes[] = {{0, 0, 1}, {62, 62, 63}, {63, 63, 8}, {200, 200, 8}, {255, 255, 0}};
    for (const auto &b : bytes) {
        mem_write8(SET + 15, b.start);
        EXPECT_EQ(call_with(counter15_step, {SET}), b.ret);
        EXPECT_EQ(mem_read8(SET + 15), b.stored) << int(b.start);
    }

    for (u32 i = 0; i < 28; i++) mem_write8(SET + 32 + i, 0xAA);
    call_with(draw_attr_init, {SET + 32});
    EXPECT_EQ(mem_read16(SET + 32), 0x7FFFu);
    EXPECT_EQ(mem_read8(SET + 34), 31u);
    EXPECT_EQ(mem_read8(SET + 35), 0u);
    EXPECT_EQ(mem_read32(SET + 36), 4u);
    EXPECT_EQ(mem_read32(SET + 40), 1u);
    EXPECT_EQ(mem_read32(SET + 44), 1u);
    EXPECT_EQ(mem_read16(SET + 48), 0u);
    EXPECT_EQ(mem_read32(SET + 52), 2048u);
    EXPECT_EQ(mem_read32(SET + 56), 4096u);
}

// ---- Area-object holder and 2D list switch ---------------------------------------

TEST_F(FlowServices, AreaObjectHolder) {
    static constexpr u32 HOLDER = 0x027E0E28, OBJECT = 0x02100000;
    static std::vector<std::string> calls;
    calls.clear();
    dispatch_register_host(ADDR(area_object_dtor), 0, [](CpuContext *ctx) {
        calls.push_back("dtor");
        EXPECT_EQ(ctx->r[0], OBJECT);
    });
    dispatch_register_host(ADDR(area_object_frame), 0, [](CpuContext *ctx) {
        calls.push_back("frame");
        EXPECT_EQ(ctx->r[0], OBJECT);
    });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *ctx) {
        calls.push_back("free");
        EXPECT_EQ(ctx->r[0], OBJECT);
    });
    EXPECT_EQ(call_with(ptr_field64_valid, {HOLDER}), 0u);
    EXPECT_EQ(call_with(ptr_field64_or_minus1, {HOLDER}), 0xFFFFFFFFu);
    call_with(area_object_update, {HOLDER});
    call_with(area_object_delete, {HOLDER});
    EXPECT_TRUE(calls.empty());

    mem_write32(HOLDER, OBJECT);
    mem_write32(OBJECT + 64, 0xFFFFFFFF);
    EXPECT_EQ(call_with(ptr_field64_valid, {HOLDER}), 0u);
    mem_write32(OBJECT + 64, 4);
    EXPECT_EQ(call_with(ptr_field64_valid, {HOLDER}), 1u);
    EXPECT_EQ(call_with(ptr_field64_or_minus1, {HOLDER}), 4u);
    call_with(area_object_update, {HOLDER});
    call_with(area_object_delete, {HOLDER});
    EXPECT_EQ(calls, (std::vector<std::string>{"frame", "dtor", "free"}));
    EXPECT_EQ(mem_read32(HOLDER), 0u);
}

TEST_F(FlowServices, ListSwitchAndRestore) {
    static constexpr u32 MANAGER = 0x027E0CBC, SAVED = 0x02100000;
    static std::vector<std::string> applied;
    applied.clear();
    dispatch_register_host(ADDR(apply_id_byte_list), 0, [](CpuContext *ctx) {
        EXPECT_EQ(ctx->r[0], MANAGER);
        applied.push_back(std::to_string(ctx->r[1]) + "/" + std::to_string(ctx->r[2]));
        mem_write32(MANAGER + 32, mem_read32(MANAGER + 28));
        mem_write32(MANAGER + 28, ctx->r[1]);
    });
    mem_write32(MANAGER + 28, 3);
    mem_write32(SAVED, 77);
    call_with(screen2d_list_switch, {SAVED, 0xFFFFFFFF, 1});
    EXPECT_EQ(mem_read32(SAVED), 77u);
    call_with(screen2d_list_switch, {SAVED, 5, 1});
    EXPECT_EQ(mem_read32(SAVED), 3u);
    call_with(screen2d_list_restore, {SAVED, 0});
    EXPECT_EQ(mem_read32(SAVED), 0xFFFFFFFFu);
    call_with(screen2d_list_restore, {SAVED, 0});
    // The id already current: saved, nothing applied; the restore applies it.
    call_with(screen2d_list_switch, {SAVED, 3, 1});
    EXPECT_EQ(mem_read32(SAVED), 3u);
    call_with(screen2d_list_restore, {SAVED, 2});
    EXPECT_EQ(applied, (std::vector<std::string>{"5/1", "3/0", "3/2"}));
}

}  // namespace
