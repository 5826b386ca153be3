// A real main dialogue box in guest memory, for tests and the benchmark: the
// class table laid out where the program keeps it, with the class methods
// that are not translated yet (update, page start, character step,
// position, text-row lookup) as small host fakes; the text surface, sprite,
// layout, HUD and sound routines below the box as recording stand-ins.
// Include guest_fixture.h (or guest.h) first.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "guest.h"

namespace mwin {

constexpr u32 MGR = 0x027E0C68;
constexpr u32 CLASS_TABLE = 0x02057E14;
constexpr u32 WINDOW = 0x02110000;
constexpr u32 WINDOW2 = 0x02111000;
constexpr u32 COMPANION = 0x02112000;
constexpr u32 POPUP = 0x02113000;
constexpr u32 PLAIN_TABLE = 0x02180400;  // companion and pop-up
constexpr u32 FAKES = 0x02190000;
constexpr u32 NOP = FAKES, UPDATE = FAKES + 0x10, PAGE_START = FAKES + 0x20, PRINT_UNIT = FAKES + 0x30,
              POSITION = FAKES + 0x40, ROW_AT_Y = FAKES + 0x50, MESSAGE_END = FAKES + 0x60, CLOSE_PLAIN = FAKES + 0x70;
constexpr u32 STYLE_TABLE = 0x020569BC;
constexpr u32 COUNTDOWN_TABLE = 0x02056BE0;
constexpr u32 HUD = 0x02120000;
constexpr u32 TOUCH = 0x027E0D78;

struct State {
    std::vector<std::string> log;
    u32 printed = 0;
    u32 lines_per_page = 3;
    i32 row_height = 16;         // the fake text-row lookup: row = y / height
    u32 base_x = 0, base_y = 0;  // the fake position before the window offset
    u32 course_entry = 0, child_valid = 1, kind2_phase = 0;
    u32 sent_groups = 0xFFFFFFFF;  // bit n: group n's graphics are in VRAM (n < 32)
    u32 message_ends = 0;
    std::vector<std::pair<i32, i32>> glyphs;  // where each drawn glyph went
    u32 choice_box = 0;                          // the box build_choice_box made
    u32 released_button = 0xFF;                  // its button the pen is lifted from
};
inline State &st() {
    static State s;
    return s;
}
inline void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void note(const char *fmt, ...) {
    char b[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    st().log.push_back(b);
}
inline bool logged(const std::string &s) {
    for (const auto &l : st().log)
        if (l == s) return true;
    return false;
}
inline i32 sx(u32 v) { return (i32)v; }
// A sprite by its field offset in the window it belongs to.
inline u32 part(u32 a) { return (a >= WINDOW && a < WINDOW + 0x1000) ? a - WINDOW : a; }

// The character step the class gives the printer: characters count, a line
// feed counts a line and fills the page when the page's lines are used.
inline void print_unit(CpuContext *ctx) {
    const u32 w = ctx->r[0], p = ctx->r[1];
    const u32 t = mem_read32(p + 4);
    const u16 unit = mem_read16(t);
    if (unit == 0x1A) {
        mem_write32(p + 4, t + mem_read8(t + 2));
    } else {
        mem_write32(p + 4, t + 2);
        if (unit == 0x0A) {
            const u16 lines = (u16)(mem_read16(w + 1396) + 1);
            mem_write16(w + 1396, lines);
            if (lines % st().lines_per_page == 0) mem_write8(w + 339, 1);
        } else {
            if (unit != 0x20) mem_write8(w + 338, 1);
            ++st().printed;
        }
    }
    ctx->r[0] = 1;
}

inline void install_standins() {
    st() = State{};
    auto zero = [](CpuContext *c) { c->r[0] = 0; };
    dispatch_register_host(NOP, 0, zero);
    dispatch_register_host(CLOSE_PLAIN, 0, [](CpuContext *c) { note("closed %08x", c->r[0]); });
    dispatch_register_host(PRINT_UNIT, 0, print_unit);
    // Glyphs: drawn ones count as printed; every glyph is 8 wide.
    dispatch_register_host(ADDR(g2d_draw_glyph), 0, [](CpuContext *c) {
        ++st().printed;
        st().glyphs.push_back({(i32)c->r[2], (i32)c->r[3]});
    });
    dispatch_register_host(ADDR(font_glyph_index), 0, [](CpuContext *c) { c->r[0] = c->r[1]; });
    dispatch_register_host(ADDR(font_glyph_widths), 0, [](CpuContext *c) {
        mem_write8(FAKES + 0x200, 0);
        mem_write8(FAKES + 0x201, 8);
        mem_write8(FAKES + 0x202, 8);
        c->r[0] = FAKES + 0x200;
    });
    dispatch_register_host(UPDATE, 0, [](CpuContext *c) {
        // The class's update: the base's, then the arrow hold counted down
        // and the companion kept in step.
        const u32 w = c->r[0], lr = c->r[14];
        c->r[14] = FAKES + 0x100;
        msg_window_update(c);
        const i16 hold = (i16)mem_read16(w + 1388);
        if (hold > 0) mem_write16(w + 1388, (u16)(hold - 1));
        c->r[0] = w;
        main_window_companion_update(c);
        c->r[14] = lr;
    });
    dispatch_register_host(PAGE_START, 0, [](CpuContext *c) {
        const u32 w = c->r[0], lr = c->r[14];
        c->r[14] = FAKES + 0x100;
        msg_window_begin_page(c);
        c->r[14] = lr;
        mem_write8(w + 337, 1);  // waits for the player at the page end
    });
    dispatch_register_host(POSITION, 0, [](CpuContext *c) {
        mem_write32(c->r[1], st().base_x + (u32)(i32)(i16)mem_read16(c->r[0] + 1390));
        mem_write32(c->r[2], st().base_y + (u32)(i32)(i16)mem_read16(c->r[0] + 1392));
    });
    dispatch_register_host(ROW_AT_Y, 0, [](CpuContext *c) {
        const i32 y = (i32)c->r[1];
        c->r[0] = y < 0 ? 0xFFFFFFFF : (u32)(y / st().row_height);
    });
    dispatch_register_host(MESSAGE_END, 0, [](CpuContext *c) { ++st().message_ends; note("message end %08x", c->r[0]); });

    for (u32 a : {ADDR(text_cursor_ctor), ADDR(text_cursor_begin), ADDR(sprite_text_prepare),
                  ADDR(sprite_text_call_slot12), ADDR(sound_is_playing), ADDR(hud_call_adv_pair)})
        dispatch_register_host(a, 0, zero);
    // The anchor opens at once: printing may start in the first update.
    dispatch_register_host(ADDR(window_anchor_step), window_anchor_step__sym.thumb, [](CpuContext *c) {
        mem_write8(c->r[0] + 41, 2);
        mem_write16(c->r[0] + 4, 8);
    });
    dispatch_register_host(ADDR(sprite_text_ctor), sprite_text_ctor__sym.thumb, [](CpuContext *) {});
    dispatch_register_host(ADDR(sprite_text_setup), 0, [](CpuContext *c) { mem_write8(c->r[0] + 80, (u8)c->r[1]); });
    dispatch_register_host(ADDR(text_count_lines), 0, [](CpuContext *c) { c->r[0] = st().lines_per_page; });
    dispatch_register_host(ADDR(text_height_of_lines), 0, [](CpuContext *c) { c->r[0] = 12 * c->r[1]; });
    dispatch_register_host(ADDR(range16_init), 0, [](CpuContext *c) {
        mem_write16(c->r[0], 0);
        mem_write16(c->r[0] + 2, 0);
        mem_write16(c->r[0] + 4, 8);
    });
    dispatch_register_host(ADDR(range16_set_doubled), 0, [](CpuContext *c) {
        mem_write16(c->r[0], (u16)(2 * c->r[1]));
        mem_write16(c->r[0] + 2, (u16)(2 * c->r[2]));
        mem_write16(c->r[0] + 4, (u16)(2 * c->r[3]));
    });
    dispatch_register_host(ADDR(cell_sprite_init), 0, [](CpuContext *c) {
        note("init +%u group %u seq %u option %u", part(c->r[0]), c->r[1], c->r[2], c->r[3]);
    });
    dispatch_register_host(ADDR(cell_sprite_start_sequence), 0, [](CpuContext *c) {
        note("start +%u once %u", part(c->r[0]), c->r[1]);
    });
    dispatch_register_host(ADDR(cell_sprite_apply_frame), 0, [](CpuContext *c) {
        note("apply +%u time %d", part(c->r[0]), (i32)mem_read32(c->r[0] + 100));
    });
    dispatch_register_host(ADDR(cell_sprite_draw), 0, [](CpuContext *c) {
        note("sprite +%u at %d,%d cull %d", part(c->r[0]), sx(c->r[1]), sx(c->r[2]),
             c->r[3] ? (int)mem_read8(c->r[3] + 10) : -1);
    });
    dispatch_register_host(ADDR(cell_sprite_draw_at_element), 0, [](CpuContext *c) {
        note("icon layout %u element %u", c->r[1], c->r[2]);
    });
    dispatch_register_host(ADDR(sprite_group_draw), 0, [](CpuContext *c) {
        note("text at %d,%d", sx(c->r[1]), sx(c->r[2]));
    });
    // Layouts: point (10, 4), element positions (20 + 2e, 30), rectangle
    // centres (100, 50), whatever the id.
    dispatch_register_host(ADDR(layout_point_by_id), 0, [](CpuContext *c) {
        mem_write32(c->r[2], 10);
        mem_write32(c->r[3], 4);
    });
    dispatch_register_host(ADDR(layout_element_pos_by_id), 0, [](CpuContext *c) {
        mem_write32(c->r[2], 20 + 2 * c->r[1]);
        mem_write32(c->r[3], 30);
    });
    dispatch_register_host(ADDR(layout_rect_anchor_by_id), 0, [](CpuContext *c) {
        mem_write32(c->r[2], 100);
        mem_write32(c->r[3], 50);
    });
    dispatch_register_host(ADDR(layout_draw_cell_at_by_id), 0, [](CpuContext *c) {
        const u32 t = mem_read32(c->r[13]);
        note("cell layout %u element %u at %d,%d cull %d", c->r[0], c->r[1], sx(c->r[2]), sx(c->r[3]),
             t ? (int)mem_read8(t + 10) : -1);
    });
    dispatch_register_host(ADDR(bitset_test), 0, [](CpuContext *c) {
        c->r[0] = c->r[1] < 32 ? (st().sent_groups >> c->r[1]) & 1 : 1;
    });
    dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *c) { note("sound %u", c->r[1]); });
    dispatch_register_host(ADDR(mode_process_kind2_phase), 0, [](CpuContext *c) { c->r[0] = st().kind2_phase; });
    dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) { c->r[0] = st().course_entry; });
    dispatch_register_host(ADDR(obj_child_index_valid), 0, [](CpuContext *c) { c->r[0] = st().child_valid; });
    dispatch_register_host(ADDR(ptr_field64_valid), 0, [](CpuContext *c) { c->r[0] = 0; });
    dispatch_register_host(ADDR(word_popup_set_text), 0, [](CpuContext *c) {
        std::string s;
        for (u32 i = 0; i < c->r[2]; i++) s += (char)mem_read16(c->r[1] + 2 * i);
        note("popup text '%s' (%u, terminated %d) engine %u", s.c_str(), c->r[2],
             mem_read16(c->r[1] + 2 * c->r[2]) == 0, c->r[3]);
        c->r[0] = 1;
    });
    dispatch_register_host(ADDR(sprite_text_hline), 0, [](CpuContext *c) {
        note("hline %d..%d y %d colour %u", sx(c->r[1]), sx(c->r[2]), sx(c->r[3]), mem_read32(c->r[13]));
    });
    dispatch_register_host(ADDR(hud_flag_bits), 0, [](CpuContext *c) { note("hud_flag_bits %x %u", c->r[1], c->r[2]); });
    dispatch_register_host(ADDR(hud_signal_member), 0, [](CpuContext *c) { note("hud_signal_member %u", c->r[1]); });
    dispatch_register_host(ADDR(hud_flags_all), 0, [](CpuContext *c) { note("hud_flags_all %u", c->r[1]); });
    dispatch_register_host(ADDR(hud_mode_not_8), 0, [](CpuContext *c) { c->r[0] = mem_read8(c->r[0] + 38) != 8; });
    dispatch_register_host(ADDR(hud_mode_valid), 0, [](CpuContext *c) { c->r[0] = mem_read8(c->r[0] + 38) <= 4; });
    dispatch_register_host(ADDR(hud_active_member), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 8); });
    dispatch_register_host(ADDR(hud_member_release), 0, [](CpuContext *) { note("hud_member_release"); });
    dispatch_register_host(ADDR(hud_set_byte151), 0, [](CpuContext *c) { note("hud_set_byte151 %u %u", c->r[1], c->r[2]); });
    dispatch_register_host(ADDR(hud_panel_set), 0, [](CpuContext *c) { note("hud_panel_set %u %u", c->r[1], c->r[2]); });
    dispatch_register_host(ADDR(hud_set_byte41), 0, [](CpuContext *c) { note("hud_set_byte41 %u", c->r[1]); });
    dispatch_register_host(ADDR(hud_member_b), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 12); });
    dispatch_register_host(ADDR(course_request_41), course_request_41__sym.thumb, [](CpuContext *) { note("course_request_41"); });
    dispatch_register_host(ADDR(hud_member_set_text), 0, [](CpuContext *c) { note("hud_member_set_text %08x", c->r[1]); });
}

// The class table of the box (the untranslated methods as fakes) and a
// plain table for the companion and the pop-up, whose close method only
// notes the call.
inline void lay_out_tables() {
    for (u32 n = 0; n < 32; ++n) {
        mem_write32(CLASS_TABLE + 4 * n, NOP);
        mem_write32(PLAIN_TABLE + 4 * n, NOP);
    }
    const struct { u32 slot, fn; } slots[] = {
        {6, FN_PTR(text_printer_step)}, {7, FN_PTR(main_window_print_char)},
        {8, FN_PTR(main_window_control_code)}, {11, FN_PTR(main_window_update)},
        {13, ROW_AT_Y},          {15, FN_PTR(main_window_draw_pass)},
        {16, FN_PTR(main_window_draw)}, {17, FN_PTR(main_window_touch)},
        {18, FN_PTR(main_window_close)}, {20, FN_PTR(main_window_open)},
        {21, FN_PTR(main_window_begin_page)}, {22, MESSAGE_END},
        {26, FN_PTR(msg_window_lines_top)}, {27, FN_PTR(main_window_text_origin)}};
    for (const auto &s : slots) mem_write32(CLASS_TABLE + 4 * s.slot, s.fn);
    mem_write32(PLAIN_TABLE + 4 * 18, CLOSE_PLAIN);
    // Style 0: group 5, layout 77, frame element 3, frame position element
    // 6, arrow rectangle 9, reference point 1.
    mem_write32(STYLE_TABLE + 0, 5);
    mem_write32(STYLE_TABLE + 4, 77);
    mem_write8(STYLE_TABLE + 8, 3);
    mem_write16(STYLE_TABLE + 14, 6);
    mem_write16(STYLE_TABLE + 16, 9);
    mem_write16(STYLE_TABLE + 22, 1);
    mem_write8(COUNTDOWN_TABLE + 0, 30);
    mem_write8(COUNTDOWN_TABLE + 1, 0);
}

// The box built by the constructor the manager's set-up uses, with its
// companion and the shared pop-up window as plain windows; a 24 x 4
// character text area centred at (128, 96).
inline void build(CpuContext *ctx, u32 window = WINDOW) {
    const u32 lr = ctx->r[14];
    ctx->r[14] = FAKES + 0x100;
    ctx->r[0] = window;
    main_window_ctor_b(ctx);
    mem_write32(window + 20, 24);
    mem_write32(window + 24, 4);
    mem_write16(window + 344, 128);
    mem_write16(window + 346, 96);
    mem_write32(COMPANION, PLAIN_TABLE);
    mem_write32(POPUP, PLAIN_TABLE);
    mem_write32(POPUP + 20, 6);
    mem_write32(window + 356, COMPANION);
    mem_write32(window + 1048, POPUP);
    ctx->r[14] = lr;
}

// A real choice box at `box`, built by its constructor and set as the
// window's companion and the manager's box: the class table where the
// program keeps it, with the box's own methods the window calls, and four
// touch buttons of which only st().released_button reports a release (8).
constexpr u32 BOX_TABLE = 0x02057F48;
constexpr u32 BUTTON_TABLE = FAKES + 0x800, BUTTON_STATE = FAKES + 0x80;
inline void build_choice_box(CpuContext *ctx, u32 box, u32 window = WINDOW) {
    dispatch_register_host(ADDR(ui_widget_ctor), 0, [](CpuContext *c) { mem_write32(c->r[0], BUTTON_TABLE); });
    dispatch_register_host(ADDR(ui_widget_setup), 0, [](CpuContext *) {});
    dispatch_register_host(BUTTON_STATE, 0, [](CpuContext *c) {
        c->r[0] = (c->r[0] - st().choice_box - 384) / 16 == st().released_button ? 8 : 0;
    });
    mem_write32(BUTTON_TABLE, BUTTON_STATE);
    for (u32 n = 0; n < 32; ++n) mem_write32(BOX_TABLE + 4 * n, NOP);
    mem_write32(BOX_TABLE + 4 * 9, FN_PTR(choice_box_is_break));
    mem_write32(BOX_TABLE + 4 * 17, FN_PTR(choice_box_touch_update));
    st().choice_box = box;
    st().released_button = 0xFF;
    const u32 lr = ctx->r[14];
    ctx->r[14] = FAKES + 0x100;
    ctx->r[0] = box;
    choice_box_ctor(ctx);
    ctx->r[14] = lr;
    mem_write32(window + 356, box);
    mem_write32(MGR + 44, box);
}

}  // namespace mwin
