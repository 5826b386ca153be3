// What the text printer asks while it walks a message: the texts that
// insertion control codes stand for, whether a code moves the cursor by its
// icon width, and the width of a line; and the six font slots.
#include "guest.h"

namespace {
constexpr u32 GAME_MODE_WORD = 0x027E0618;
constexpr u32 ADVENTURE_NAME_TEXT = 0x020EC738;
constexpr u32 MAIN_HEAP_WORD = 0x027E0CE0, SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 FONT_LOAD_TAG = 136;
constexpr u32 MODE3_FONT_PATH = 0x02057B04, MODE6_FONT_PATH = 0x02057AE8;
constexpr u32 SLOT_RESOLVE = 6, SLOT_NUMBER = 7;
}  // namespace

// (surface, control code) -> 1 when a string was produced into +12.
GUEST_FN(main, 0x02033AC8, ARM, text_resolve_insert) {
    PUSH(4, LR);
    const u32 s = R(0), tag = R(1);
    const u32 code = (u32)mem_read8(tag + 3) << 16 | mem_read16(tag + 4);
    const u32 p = mem_read16(tag + 6);
    u32 r = 0;
    const u32 local = SP_ALLOC(8);
    if ((code >> 4) == 0xFE000) {
        const u32 t = code & 0xF;
        if (t == 0) {
            mem_write32(s + 12, mem_read32(GAME_MODE_WORD) == 2 ? ADVENTURE_NAME_TEXT : 0);
            r = 1;
        } else if (t <= 8) {
            const u32 callback = mem_read32(s + 4);
            if (callback != 0) {
                mem_write32(local, 0);
                R(0) = local;
                R(1) = p;
                R(2) = t;
                CALL_REG(callback);
                mem_write32(s + 12, mem_read32(local));
                r = 1;
            }
        } else if (t >= 11) {
            const u32 table = mem_read32(s + 56), resolver = mem_read32(s + 8);
            u32 value = 0;
            if (table != 0) {
                value = mem_read32(table + 4 * p);
            } else if (resolver != 0) {
                R(0) = resolver;
                R(1) = p;
                CALL_REG(mem_read32(mem_read32(resolver) + 4 * SLOT_NUMBER));
                value = R(0);
            }
            R(0) = s + 62;
            R(1) = value;
            R(2) = (u32)((i32)value >> 31);
            CALL(u64_to_text16);
            mem_write32(s + 12, s + 62);
            r = 1;
        }
    }
    // The resolver has the last word on every code.
    const u32 resolver = mem_read32(s + 8);
    if (resolver != 0) {
        mem_write32(local, 0);
        R(0) = local;
        R(1) = resolver;
        R(2) = tag;
        CALL_REG(mem_read32(mem_read32(resolver) + 4 * SLOT_RESOLVE));
        if (mem_read32(local) != 0) {
            mem_write32(s + 12, mem_read32(local));
            r = 1;
        }
    }
    SP_FREE(8);
    R(0) = r;
    POP_RETURN();
}

// (surface) -> 1 while an inserted text has units left.
GUEST_FN(main, 0x02033C28, ARM, text_insert_pending) {
    const u32 text = mem_read32(R(0) + 12);
    R(0) = text != 0 && mem_read16(text) != 0 ? 1 : 0;
    RETURN();
}

// (surface, code) -> 0 for the inline icons on a sub-engine surface.
GUEST_FN(main, 0x02033C44, ARM, text_code_takes_space) {
    const u32 code = R(1);
    if (code != 0x10015 && code != 0x10018) {
        R(0) = 1;
        RETURN();
    }
    PUSH(4, LR);
    CALL(surface_engine_get);
    R(0) = R(0) == 1 ? 0 : 1;
    POP_RETURN();
}

// (surface, text) -> advances plus spacing up to a 0 or a line feed, less
// one spacing. Control codes are counted unit by unit.
GUEST_FN(main, 0x02033C78, ARM, text_line_width) {
    PUSH(4, LR);
    const u32 s = R(0);
    u32 p = R(1);
    const u32 font = mem_read32(s + 44);
    const i32 spacing = (i32)mem_read32(s + 48);
    i32 sum = 0;
    for (u32 u; (u = mem_read16(p)) != 0 && u != 10; p += 2) {
        LOOP_BACK();
        R(0) = font;
        R(1) = u;
        CALL(font_glyph_index);
        u32 glyph = R(0) & 0xFFFF;
        if (glyph == 0xFFFF) glyph = mem_read16(mem_read32(font) + 2);
        R(0) = font;
        R(1) = glyph;
        CALL(font_glyph_widths);
        sum += (i8)mem_read8(R(0) + 2) + spacing;
    }
    R(0) = (u32)(sum - spacing);
    POP_RETURN();
}

// (slot): no kind, no file, no font.
GUEST_FN(main, 0x0203553C, THUMB, font_slot_clear) {
    PUSH(4, LR);
    const u32 slot = R(0);
    mem_write32(slot + 0, 0);
    mem_write32(slot + 4, 0);
    R(0) = 0;
    R(1) = slot + 8;
    R(2) = 8;
    CALL(cpu_fill32);
    POP_RETURN();
}

// (slot, path, kind): the font file into the kind's heap and the font object
// over it.
GUEST_FN(main, 0x02035550, THUMB, font_slot_load) {
    PUSH(4, LR);
    const u32 slot = R(0), path = R(1), kind = R(2);
    mem_write32(slot + 0, kind);
    SP_ALLOC(8);
    mem_write32(SP + 0, 16);
    mem_write32(SP + 4, 0);
    R(0) = FONT_LOAD_TAG;
    R(1) = mem_read32(kind == 1 ? MAIN_HEAP_WORD : SCENE_HEAP_WORD);
    R(2) = path;
    R(3) = 0;
    CALL(file_load_default);
    SP_FREE(8);
    mem_write32(slot + 4, R(0));
    R(1) = R(0);
    R(0) = slot + 8;
    CALL(font_init);
    POP_RETURN();
}
GUEST_ALIAS(font_holder_load, font_slot_load);

GUEST_FN(main, 0x0203558C, THUMB, font_slot_release) {
    PUSH(4, LR);
    const u32 slot = R(0);
    R(0) = mem_read32(slot + 4);
    CALL(file_buffer_free);
    R(0) = slot;
    CALL(font_slot_clear);
    POP_RETURN();
}

// (slots, kind): every slot of the kind released.
GUEST_FN(main, 0x020355A0, THUMB, font_slots_release_kind) {
    PUSH(4, LR);
    const u32 slots = R(0), kind = R(1);
    for (u32 i = 0; i < 6; i++) {
        LOOP_BACK();
        if (mem_read32(slots + 16 * i) != kind) continue;
        R(0) = slots + 16 * i;
        CALL(font_slot_release);
    }
    POP_RETURN();
}
GUEST_ALIAS(font_set_release_kind, font_slots_release_kind);
GUEST_ALIAS(mode_ui_sets_end, font_slots_release_kind);
GUEST_ALIAS(widget_group_release, font_slots_release_kind);

// (slots, game mode): the fonts a mode needs, kind 2.
GUEST_FN(main, 0x020355C0, THUMB, font_slots_load_mode) {
    PUSH(4, LR);
    const u32 slots = R(0), mode = R(1);
    if (mode == 6) {
        R(0) = slots + 48;
        R(1) = MODE6_FONT_PATH;
        R(2) = 2;
        CALL(font_slot_load);
    }
    if (mode == 3 || mode == 6) {
        R(0) = slots + 16;
        R(1) = MODE3_FONT_PATH;
        R(2) = 2;
        CALL(font_slot_load);
    }
    POP_RETURN();
}
GUEST_ALIAS(mode_ui_sets_begin, font_slots_load_mode);
