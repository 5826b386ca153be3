// Program data of the message and text layers as tests lay it out: the
// message files' path parts and name table, the text-surface classes'
// virtual tables with the base routines in their slots, the flow runner's
// class table, the music and sound-effect number tables of event commands,
// the capitalisation tables and the system font's double-byte code table. The cartridge's own
// contents never come with the project; these follow the layouts the
// readers rely on, with synthetic contents.
#pragma once
#include <string>
#include "fake_romfs.h"
#include "guest_fixture.h"

namespace text_program_data {

constexpr u32 LANGUAGE_PREFIX = 0x02056148;
constexpr u32 MSG_FILE_NAMES = 0x02056914, MSG_FOLDER = 0x02057C5C, MSG_EXTENSION = 0x02057C68;
constexpr u32 MSG_NAME_TEXTS = 0x02056A00;  // 16 bytes per name
constexpr u32 VT_TEXT_SURFACE = 0x02057980, VT_BG_TEXT_SURFACE = 0x02057910;
constexpr u32 CLASS_TABLE = 0x02056F88, UPPER_TABLE = 0x02057088;
constexpr u32 SYS_TEXT_CODES = 0x020562E0;
constexpr u32 VT_FLOW_RUNNER = 0x02057CF4;
constexpr u32 MUSIC_NUMBERS = 0x0205699C, EFFECT_NUMBERS = 0x020569A8;

// "<prefix>Msg/f<n>.bmg" for file n, or the given name for file n.
inline void message_paths(const std::string &prefix = "en/") {
    fake_romfs::put_string(LANGUAGE_PREFIX, prefix);
    fake_romfs::put_string(MSG_FOLDER, "Msg/");
    fake_romfs::put_string(MSG_EXTENSION, ".bmg");
    for (u32 n = 0; n < 34; n++) {
        fake_romfs::put_string(MSG_NAME_TEXTS + 16 * n, "f" + std::to_string(n));
        mem_write32(MSG_FILE_NAMES + 4 * n, MSG_NAME_TEXTS + 16 * n);
    }
    dispatch_register_host(ADDR(language_path_prefix), 1, [](CpuContext *c) { c->r[0] = LANGUAGE_PREFIX; });
}
inline void message_name(u32 n, const std::string &name) { fake_romfs::put_string(MSG_NAME_TEXTS + 16 * n, name); }

// Both surface tables with the base routines in slots 3 to 9.
inline void text_surface_vtables() {
    const u32 slots[] = {0, 0, 0, ADDR(text_surface_draw_char), ADDR(text_surface_clear), ADDR(text_surface_set_size),
                         ADDR(text_print_unit), ADDR(text_print_char_unit), ADDR(text_print_control_unit),
                         ADDR(text_is_line_break)};
    for (u32 vt : {VT_TEXT_SURFACE, VT_BG_TEXT_SURFACE})
        for (u32 i = 0; i < 10; i++) mem_write32(vt + 4 * i, slots[i]);
}

// The base flow runner's table: start at a position in slot 2, a step of
// the flow when the course's window shows no text (slot 4; slot 3, with a
// text showing, does nothing), the base node methods in slots 9 to 12.
inline void flow_runner_vtable() {
    for (u32 i = 0; i < 16; i++) mem_write32(VT_FLOW_RUNNER + 4 * i, ADDR(msg_vfunc_nop));
    mem_write32(VT_FLOW_RUNNER + 4 * 0, ADDR(flow_runner_dtor));
    mem_write32(VT_FLOW_RUNNER + 4 * 1, ADDR(msg_client_free));
    mem_write32(VT_FLOW_RUNNER + 4 * 2, ADDR(flow_runner_set_position));
    mem_write32(VT_FLOW_RUNNER + 4 * 4, ADDR(msg_flow_step));
    mem_write32(VT_FLOW_RUNNER + 4 * 9, ADDR(flow_runner_on_message));
    mem_write32(VT_FLOW_RUNNER + 4 * 10, ADDR(flow_runner_on_branch));
    mem_write32(VT_FLOW_RUNNER + 4 * 11, ADDR(event_cmd_exec));
    mem_write32(VT_FLOW_RUNNER + 4 * 12, ADDR(flow_runner_window_idle));
}

// Music number i = 0x40 + i (three entries), effect number i = 0x80 + i.
inline void event_sound_tables() {
    for (u32 i = 0; i < 3; i++) mem_write32(MUSIC_NUMBERS + 4 * i, 0x40 + i);
    for (u32 i = 0; i < 16; i++) mem_write32(EFFECT_NUMBERS + 4 * i, 0x80 + i);
}

// 'a'-'z' marked lower case, upper-cased by the second table.
inline void capitalisation_tables() {
    for (u16 c = 'a'; c <= 'z'; c++) {
        mem_write16(CLASS_TABLE + 2 * c, 0x10);
        mem_write16(UPPER_TABLE + 2 * c, (u16)(c - 32));
    }
}

// Glyphs 128-131: 0x834A, the voiced mark, 0x836E, the semi-voiced mark;
// the other entries are codes no test prints.
inline void sys_text_codes() {
    const u16 codes[] = {0x834A, 0x814A, 0x836E, 0x814B};
    for (u32 i = 0; i < 64; i++) mem_write16(SYS_TEXT_CODES + 2 * i, i < 4 ? codes[i] : (u16)(0x8140 + i));
}

}  // namespace text_program_data
