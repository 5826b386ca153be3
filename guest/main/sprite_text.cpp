// Sprite text surfaces: text surfaces whose characters live in OBJ
// character memory, drawn in a staging block, copied to OBJ VRAM at the
// surface's character name in the display phase, and shown as a group of up
// to 23 OBJ cells anywhere on either screen.
#include "guest.h"

namespace {

enum : u32 {
    VTABLE = 0x0205800C,
    HEAP_WORD = 0x027E0CE4,
    AREAS = 0x02075D4C,
    RENDERER = 0x02063DEC,
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    OBJ_MAP_BITS = 0x300010,
    // TextSurface
    T_CHAR_BASE = 16,
    T_WIDTH_CHARS = 20,
    T_HEIGHT_CHARS = 24,
    T_CANVAS = 40,
    T_SPACING = 48,
    T_LINE_SPACING = 52,
    T_WIDTH = 74,
    T_HEIGHT = 76,
    T_ENGINE = 80,
    // SpriteTextSurface
    S_CELLS = 84,
    CELL_SLOTS = 24,
    S_HOLDER = 276,
    S_NAME = 280,
    S_BLOCK_BYTES = 284,
    S_CLEAR = 286,
    S_CELL_COUNT = 287,
    S_AREA_KIND = 288,
    S_AREA_SELECT = 289,
    S_DRAWN = 290,
    // virtual slots (byte offsets)
    V_CLEAR = 16,
    V_SET_SIZE = 20,
    V_SLOT12 = 48,
    H_DELETE = 4,
    H_ACQUIRE = 8,
    H_RELEASE = 12,
};

// The class-table entry at a byte offset (the offsets above are in bytes).
u32 vslot_at(u32 obj, u32 off) { return mem_read32(mem_read32(obj) + off); }

}  // namespace

GUEST_FN(main, 0x0203DA9C, THUMB, sprite_text_ctor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1) & 0xFF;
    CALL(text_surface_ctor);
    mem_write32(R(4), VTABLE);
    mem_write32(R(4) + S_HOLDER, 0);
    mem_write32(R(4) + S_NAME, 0xFFFFFFFF);
    mem_write16(R(4) + S_BLOCK_BYTES, 0);
    mem_write8(R(4) + S_CLEAR, 0);
    mem_write8(R(4) + S_CELL_COUNT, 0);
    mem_write8(R(4) + S_AREA_KIND, 1);
    mem_write8(R(4) + S_AREA_SELECT, R(5));
    mem_write8(R(4) + S_DRAWN, 0);
    for (u32 k = 0; k < 8 * CELL_SLOTS; k += 4) mem_write32(R(4) + S_CELLS + k, 0);
    R(0) = 8;
    R(1) = mem_read32(HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) {
        if (R(5) != 0) CALL(char_block_holder_high_ctor);
        else CALL(char_block_holder_low_ctor);
    }
    mem_write32(R(4) + S_HOLDER, R(0));
    R(0) = R(4);
    POP_RETURN();
}

namespace {

void destroy(CpuContext *ctx, auto site_, u32 s, u32 r1, u32 r2) {
    mem_write32(s, VTABLE);
    const u32 holder = mem_read32(s + S_HOLDER);
    if (holder != 0) {
        R(0) = holder;
        CALL_REG(vslot_at(holder, H_DELETE), r1);
        mem_write32(s + S_HOLDER, 0);
    }
    R(0) = s;
    CALL(nop_thumb_b, r2);
}

}  // namespace

GUEST_FN(main, 0x0203DB34, THUMB, sprite_text_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    destroy(ctx, site_, R(4), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203DB64, THUMB, sprite_text_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    destroy(ctx, site_, R(4), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203DB9C, THUMB, sprite_text_dtor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    destroy(ctx, site_, R(4), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203DBCC, ARM, sprite_text_prepare) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + S_HOLDER);
    if (R(1) != 0) {
        const u32 bytes = mem_read16(R(4) + S_BLOCK_BYTES);
        if (bytes != 0) {
            R(0) = R(5);
            R(1) = R(4);
            R(2) = bytes;
            CALL_REG(vslot_at(R(5), H_ACQUIRE));
            if (R(0) != 0) {
                R(0) = R(5);
                CALL(char_block_address);
                mem_write32(R(4) + T_CHAR_BASE, R(0));
            }
        }
        mem_write8(R(4) + S_DRAWN, 1);
    } else {
        R(0) = R(5);
        CALL_REG(vslot_at(R(5), H_RELEASE));
        mem_write8(R(4) + S_DRAWN, 0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203DC30, ARM, sprite_text_resize) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(sprite_text_drop_block);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    CALL_REG(vslot_at(R(4), V_SET_SIZE));
    mem_write16(R(4) + S_BLOCK_BYTES, 0);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203DC70, ARM, sprite_text_set_size) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 wh = SP_ALLOC(8);
    mem_write32(wh, R(1));
    mem_write32(wh + 4, R(2));
    CALL(surface_engine_get);
    R(1) = wh;
    R(2) = wh + 4;
    CALL(obj_cell_size_round);
    R(0) = R(4);
    R(1) = mem_read32(wh);
    R(2) = mem_read32(wh + 4);
    CALL(text_surface_set_size);
    mem_write32(R(4) + T_CHAR_BASE, 0);
    SP_FREE(8);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203DCB8, ARM, sprite_text_setup) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(2);  // priority
    R(6) = R(3);  // clear colour
    R(7) = STACK_ARG(4);  // character spacing
    mem_write8(R(4) + T_ENGINE, R(1));
    R(0) = R(4);
    R(1) = mem_read16(R(4) + T_WIDTH);
    R(2) = mem_read8(R(4) + T_HEIGHT);
    CALL_REG(vslot_at(R(4), V_SET_SIZE));
    R(0) = mem_read32(R(4) + T_HEIGHT_CHARS);
    R(1) = mem_read32(R(4) + T_WIDTH_CHARS);
    CALL(obj_char_block_bytes);
    mem_write16(R(4) + S_BLOCK_BYTES, R(0));
    R(0) = R(4);
    R(1) = 1;
    CALL(sprite_text_prepare);
    R(0) = R(4);
    CALL(sprite_text_block_address);
    R(8) = R(0);
    R(0) = R(4);
    CALL(surface_engine_get);
    CALL(obj_mapping_is_2d);
    const u32 two_d = R(0);
    SP_ALLOC(8);
    mem_write32(SP, 4);
    R(0) = R(4) + T_CHAR_BASE;
    R(1) = R(8);
    R(2) = mem_read32(R(4) + T_WIDTH_CHARS);
    R(3) = mem_read32(R(4) + T_HEIGHT_CHARS);
    if (two_d != 0) CALL(g2d_canvas_init_obj_2d);
    else CALL(g2d_canvas_init_obj_1d);
    SP_FREE(8);
    mem_write32(R(4) + T_CANVAS, R(4) + T_CHAR_BASE);
    mem_write32(R(4) + T_SPACING, R(7));
    mem_write32(R(4) + T_LINE_SPACING, 3);
    R(0) = R(4);
    R(1) = R(6);
    CALL_REG(vslot_at(R(4), V_CLEAR));
    R(0) = R(4);
    R(1) = R(5);
    CALL(sprite_text_build_cells);
    POP_RETURN();
}

GUEST_FN(main, 0x0203DDA8, ARM, sprite_text_block_address) {
    R(0) = mem_read32(R(0) + S_HOLDER);
    TAIL(char_block_address);
}

GUEST_FN(main, 0x0203DDB8, ARM, sprite_text_drop_block) {
    mem_write32(mem_read32(R(0) + S_HOLDER) + 4, 0);
    mem_write16(R(0) + S_BLOCK_BYTES, 0);
    RETURN();
}

GUEST_FN(main, 0x0203DDD0, ARM, sprite_text_screen_match) {
    R(0) = mem_read8(R(0) + T_ENGINE);
    TAIL(screen_flags_match);
}

GUEST_FN(main, 0x0203DDE0, ARM, sprite_text_block_bytes) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(surface_engine_get);
    CALL(obj_mapping_is_2d);
    const u32 w = mem_read32(R(4) + T_WIDTH_CHARS), h = mem_read32(R(4) + T_HEIGHT_CHARS);
    R(0) = R(0) != 0 ? h * 1024 : w * h * 32;
    POP_RETURN();
}

GUEST_FN(main, 0x0203DE14, ARM, sprite_text_build_cells) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);  // priority
    for (u32 k = 0; k < 8 * CELL_SLOTS; k += 4) mem_write32(R(4) + S_CELLS + k, 0);
    CALL(surface_engine_get);
    R(6) = R(0);  // engine
    const u32 w = mem_read32(R(4) + T_WIDTH_CHARS), h = mem_read32(R(4) + T_HEIGHT_CHARS);
    R(0) = w;
    R(1) = h;
    R(2) = R(6);
    CALL(obj_cell_count);
    R(7) = R(0);
    if ((i32)R(7) >= (i32)CELL_SLOTS) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write8(R(4) + S_CELL_COUNT, R(7));
    const u32 word = (mem_read8(R(4) + S_CLEAR) & 0x80) ? 0x400 : 0;
    const u32 attr2 = 0xF000 | ((R(5) & 0x3F) << 10);
    for (u32 i = 0; i < R(7); i++) {
        LOOP_BACK();
        mem_write32(R(4) + S_CELLS + 8 * i, word);
        mem_write16(R(4) + S_CELLS + 8 * i + 4, attr2 & 0xFFFF);
    }
    const u32 mapping = mem_read32(R(6) == 0 ? DISPCNT_A : DISPCNT_B) & OBJ_MAP_BITS;
    SP_ALLOC(16);
    mem_write32(SP + 0, 0);
    mem_write32(SP + 4, 0);
    mem_write32(SP + 8, 0);
    R(0) = R(4) + S_CELLS;
    R(1) = w;
    R(2) = h;
    R(3) = 0;
    if (mapping == 0) {
        CALL(g2d_canvas_make_oam_2d);
    } else if (mapping == 0x10 || mapping == 0x100010 || mapping == 0x200010 || mapping == 0x300010) {
        mem_write32(SP + 12, mapping >> 20);
        CALL(g2d_canvas_make_oam_1d);
    }
    SP_FREE(16);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E01C, ARM, sprite_text_clear) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(1) = 1;
    CALL(sprite_text_prepare);
    mem_write8(R(4) + S_CLEAR, R(5));
    mem_write32(R(4) + S_NAME, 0xFFFFFFFF);
    R(0) = R(4);
    R(1) = R(5);
    CALL(text_surface_clear);
    POP_RETURN();
}

GUEST_FN(main, 0x0203E04C, ARM, sprite_text_resolve_chars) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = R(4);
    R(0) = AREAS;
    CALL(obj_char_area_name);
    const u32 old = mem_read32(R(4) + S_NAME);
    mem_write32(R(4) + S_NAME, R(0));
    if (R(0) != old) {
        R(0) = R(4);
        R(1) = 1;
        CALL(sprite_text_prepare);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203E084, ARM, sprite_text_display_pass) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + S_DRAWN) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    CALL(sprite_text_upload);
    R(0) = R(4);
    R(1) = 0;
    CALL(sprite_text_prepare);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E0B4, ARM, sprite_text_upload) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 base = mem_read32(R(4) + T_CHAR_BASE);
    if (base == 0 || mem_read32(R(4) + S_NAME) == 0xFFFFFFFF) {
        R(0) = 0;
        POP_RETURN();
    }
    CALL(sprite_text_block_bytes);
    R(5) = R(0);
    R(0) = base;
    R(1) = R(5);
    CALL(dc_flush_range);
    R(0) = R(4);
    CALL(surface_engine_get);
    R(6) = R(0);
    CALL(obj_char_unit_bytes);
    R(1) = mem_read32(R(4) + S_NAME) * R(0);
    R(0) = mem_read32(R(4) + T_CHAR_BASE);
    R(2) = R(5);
    if (R(6) == 0) CALL(gx_load_obj_char);
    else CALL(gx_load_sub_obj_char);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E158, ARM, sprite_text_call_slot12) {
    PUSH(LR);
    CALL_REG(vslot_at(R(0), V_SLOT12));
    POP_RETURN();
}

GUEST_FN(main, 0x0203E16C, ARM, sprite_group_draw) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 name = mem_read32(R(4) + S_NAME);
    if (name == 0xFFFFFFFF) {
        R(0) = 0;
        POP_RETURN();
    }
    // sp+0..15: stack arguments; +16: the default transform; +48: a cell.
    const u32 frame = SP_ALLOC(56);
    const u32 local = frame + 16, cell = frame + 48;
    if (R(7) == 0) {
        R(0) = local;
        CALL(init_scaled_record);
        mem_write8(local + 10, 1);
        R(7) = local;
    }
    R(0) = R(4);
    CALL(surface_engine_get);
    R(8) = R(0);
    u32 result = 1;
    for (R(9) = 0; (i32)R(9) < (i8)mem_read8(R(4) + S_CELL_COUNT); R(9)++) {
        LOOP_BACK();
        mem_write32(cell, mem_read32(R(4) + S_CELLS + 8 * R(9)));
        mem_write32(cell + 4, mem_read32(R(4) + S_CELLS + 8 * R(9) + 4));
        mem_write32(SP + 0, R(7));
        mem_write32(SP + 4, name);
        mem_write32(SP + 8, R(8));
        R(0) = RENDERER;
        R(1) = cell;
        R(2) = R(5);
        R(3) = R(6);
        CALL(oam_attr_draw);
        if (R(0) == 0) {
            result = 0;
            break;
        }
    }
    SP_FREE(56);
    R(0) = result;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E240, ARM, sprite_text_print_unit) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    CALL(text_print_unit);
    R(5) = R(0);
    if (R(5) != 0) {
        R(0) = R(4);
        R(1) = 1;
        CALL(sprite_text_prepare);
    }
    R(0) = R(5);
    POP_RETURN();
}

GUEST_FN(main, 0x0203E268, ARM, sprite_text_draw_line) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 colour = STACK_ARG(4);
    R(1) = 1;
    CALL(sprite_text_prepare);
    SP_ALLOC(8);
    mem_write32(SP, colour);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(text_draw_line);
    SP_FREE(8);
    POP_RETURN();
}

// ---- pixel access and horizontal lines ------------------------------------------------

namespace {

enum : u32 {
    L_ADDR = 0,
    L_X = 4,
    L_Y = 6,
    L_CELL = 8,
    LOC_BYTES = 12,
    NO_CELL = 0xFFFF,
};

// Sets nibbles first..last of a row word to c.
void set_nibbles(u32 word, u32 first, u32 last, u32 c) {
    if (first > last) return;
    u32 v = mem_read32(word);
    for (u32 k = first; k <= last; k++) v = (v & ~(0xFu << (4 * k))) | c << (4 * k);
    mem_write32(word, v);
}

u32 row_word(u32 loc) { return mem_read32(loc + L_ADDR) + 4 * (mem_read16(loc + L_Y) & 7); }

}  // namespace

GUEST_FN(main, 0x0203E2A4, ARM, sprite_text_hline) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const i32 x1 = (i32)R(1), x2 = (i32)R(2);
    R(5) = R(3);  // y
    R(6) = STACK_ARG(4) & 15;
    R(1) = 1;
    CALL(sprite_text_prepare);
    const u32 frame = SP_ALLOC(2 * LOC_BYTES + 8);
    const u32 a = frame, b = frame + LOC_BYTES + 4;
    const i32 lo = x2 < x1 ? x2 : x1, hi = x2 < x1 ? x1 : x2;
    // A point no cell covers leaves its location unset: such a run is
    // skipped rather than written through an unset address.
    const u32 locs[2] = {a, b};
    for (const u32 loc : locs) {
        mem_write32(loc + L_ADDR, 0);
        mem_write16(loc + L_CELL, NO_CELL);
    }
    R(0) = R(4);
    R(1) = a;
    R(2) = (u32)lo;
    R(3) = R(5);
    CALL(sprite_text_char_locate);
    R(0) = R(4);
    R(1) = b;
    R(2) = (u32)hi;
    R(3) = R(5);
    CALL(sprite_text_char_locate);
    if (mem_read16(a + L_CELL) == NO_CELL || mem_read16(b + L_CELL) == NO_CELL) {
        SP_FREE(2 * LOC_BYTES + 8);
        POP_RETURN();
    }
    const u32 c = R(6), pattern = c * 0x11111111u;
    if (mem_read32(a + L_ADDR) != mem_read32(b + L_ADDR)) {
        if (mem_read16(a + L_X) & 7) {
            set_nibbles(row_word(a), mem_read16(a + L_X) & 7, 7, c);
            R(0) = R(4);
            R(1) = a;
            R(2) = 1;
            CALL(sprite_text_char_advance);
        }
        while (mem_read32(a + L_ADDR) != mem_read32(b + L_ADDR) && mem_read16(a + L_X) <= mem_read16(b + L_X)) {
            LOOP_BACK();
            mem_write32(row_word(a), pattern);
            R(0) = R(4);
            R(1) = a;
            R(2) = 1;
            CALL(sprite_text_char_advance);
        }
        mem_write16(a + L_X, mem_read16(a + L_X) & ~7u);
    }
    set_nibbles(row_word(a), mem_read16(a + L_X) & 7, mem_read16(b + L_X) & 7, c);
    SP_FREE(2 * LOC_BYTES + 8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203E4CC, ARM, sprite_text_char_locate) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);  // x
    R(7) = R(3);  // y
    const u32 cx = (u32)sdiv32((i32)R(6), 8), cy = (u32)sdiv32((i32)R(7), 8);
    CALL(surface_engine_get);
    R(8) = R(0);
    CALL(obj_mapping_is_2d);
    if (R(0) != 0) {
        mem_write32(R(5) + L_ADDR, mem_read32(R(4) + T_CHAR_BASE) + cy * 1024 + cx * 32);
        mem_write16(R(5) + L_CELL, 24);
    } else {
        const i32 n = (i8)mem_read8(R(4) + S_CELL_COUNT);
        for (i32 i = 0; i < n; i++) {
            LOOP_BACK();
            R(0) = R(4);
            R(1) = R(6);
            R(2) = R(7);
            R(3) = (u32)i;
            CALL(sprite_text_cell_hit);
            if (R(0) == 0) continue;
            const u32 cell = R(4) + S_CELLS + 8 * (u32)i;
            const u32 word = mem_read32(cell);
            R(0) = word & 0xC000C000;
            CALL(obj_shape_width);
            const u32 tiles = R(0) / 8;
            R(0) = R(8);
            CALL(obj_char_unit_bytes);
            const u32 x0 = (word >> 16) & 0x1FF, y0 = word & 0xFF;
            const u32 name = mem_read16(cell + 4) & 0x3FF;
            const u32 dx = (u32)sdiv32((i32)(R(6) - x0), 8), dy = (u32)sdiv32((i32)(R(7) - y0), 8);
            mem_write32(R(5) + L_ADDR, mem_read32(R(4) + T_CHAR_BASE) + name * R(0) + (dx + dy * tiles) * 32);
            mem_write16(R(5) + L_CELL, (u32)i);
            break;
        }
    }
    mem_write16(R(5) + L_X, R(6));
    mem_write16(R(5) + L_Y, R(7));
    POP_RETURN();
}

GUEST_FN(main, 0x0203E5E8, ARM, sprite_text_char_advance) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(surface_engine_get);
    CALL(obj_mapping_is_2d);
    if (R(0) != 0) {
        mem_write32(R(5) + L_ADDR, mem_read32(R(5) + L_ADDR) + R(6) * 32);
        mem_write16(R(5) + L_X, mem_read16(R(5) + L_X) + R(6) * 8);
        POP_RETURN();
    }
    const u32 nx = (mem_read16(R(5) + L_X) + R(6) * 8) & 0xFFFF;
    const u32 cell = R(4) + S_CELLS + 8 * mem_read16(R(5) + L_CELL);
    const u32 word = mem_read32(cell);
    R(0) = word & 0xC000C000;
    CALL(obj_shape_width);
    const u32 x0 = (word >> 16) & 0x1FF;
    if (x0 <= nx && nx < x0 + R(0)) {
        mem_write32(R(5) + L_ADDR, mem_read32(R(5) + L_ADDR) + R(6) * 32);
        mem_write16(R(5) + L_X, nx);
    } else {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = nx;
        R(3) = mem_read16(R(5) + L_Y);
        CALL(sprite_text_char_locate);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203E6A0, ARM, sprite_text_cell_hit) {
    PUSH(4-7, LR);
    R(4) = R(1);  // x
    R(5) = R(2);  // y
    const u32 word = mem_read32(R(0) + S_CELLS + 8 * R(3));
    R(6) = word;
    R(0) = word & 0xC000C000;
    CALL(obj_shape_width);
    R(7) = R(0);
    R(0) = R(6) & 0xC000C000;
    CALL(obj_shape_height);
    const u32 x0 = (R(6) >> 16) & 0x1FF, y0 = R(6) & 0xFF;
    R(0) = (x0 <= R(4) && R(4) < x0 + R(7) && y0 <= R(5) && R(5) < y0 + R(0)) ? 1 : 0;
    POP_RETURN();
}
