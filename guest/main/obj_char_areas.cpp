// OBJ character areas: each engine's sprite character memory split into a
// lower and an upper area. 2D resource groups get packed slots in an area in
// the order of their order bytes (moving a group re-sends the groups behind
// it), and sprite text surfaces take character names from an area's top,
// afresh every frame.
#include "guest.h"

namespace {

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    OBJ_MAP_BITS = 0x300010,
    GAME_MODE = 0x027E0618,
    COURSE_FLOW = 0x027E0D38,
    DUAL_VIEW = 0x027E0C54,
    RES2D_MANAGER = 0x027E0CBC,
    // ObjCharArea
    A_TOP = 0,
    A_ENGINE = 2,
    A_START = 4,
    A_SIZE = 8,
    A_SLOTS = 12,
    SLOT_COUNT = 7,
    RECORD = 68,
    KIND_STRIDE = 136,
    // Res2dGroup
    G_CHAR_SIZE = 16,
    G_INDEX = 20,
    G_ENGINE = 22,
    G_ORDER = 23,
    // SpriteTextSurface
    T_CHAR_BASE = 16,
    T_AREA_KIND = 288,
};

u32 slot_offset_at(u32 rec, u32 i) { return rec + A_SLOTS + 8 * i; }
u32 slot_group(u32 rec, u32 i) { return mem_read32(rec + A_SLOTS + 8 * i + 4); }
i32 order_of(u32 group) { return (i8)mem_read8(group + G_ORDER); }

// The area kind of an order byte; kind 2 lies past the manager's records.
u32 order_area(i32 order) { return order >= 0 && order <= 3 ? 0 : order >= 4 && order <= 5 ? 1 : 2; }

u32 area_record(u32 areas, u32 group) {
    return areas + KIND_STRIDE * order_area(order_of(group)) + RECORD * mem_read8(group + G_ENGINE);
}

// Slot the group belongs at, or -1.
i32 slot_of(u32 areas, u32 group) {
    const u32 rec = area_record(areas, group);
    const i32 o = order_of(group);
    for (u32 i = 0; i < SLOT_COUNT; i++) {
        const u32 owner = slot_group(rec, i);
        if (owner != 0 && order_of(owner) == 1 && owner != group) continue;
        if (owner == 0) return (i32)i;
        if (order_of(owner) == -1) return (i32)i;
        if (o <= order_of(owner)) return (i32)i;
    }
    return -1;
}

u32 unit_of(u32 dispcnt) {
    switch (mem_read32(dispcnt) & OBJ_MAP_BITS) {
    case 0x100010: return 64;
    case 0x200010: return 128;
    case 0x300010: return 256;
    default: return 32;
    }
}

bool main_m128() { return (mem_read32(DISPCNT_A) & OBJ_MAP_BITS) == 0x200010; }

// Bits of the 2D resource manager's sent-groups set, cleared or set when a
// group's place in an area changes.
template <typename Site>
void group_bit(CpuContext *ctx, Site site_, u32 group, u32 value, u32 ret) {
    R(0) = RES2D_MANAGER;
    R(1) = (u32)(i32)(i16)mem_read16(group + G_INDEX);
    R(2) = value;
    CALL(bitset_set, ret);
}

// S: an adventure course whose flow event asks for the small areas.
template <typename Site>
bool small_areas(CpuContext *ctx, Site site_, u32 ret) {
    if (mem_read32(GAME_MODE) != 2) return false;
    const u32 flow = mem_read32(COURSE_FLOW);
    if (flow == 0) return false;
    R(0) = flow;
    CALL(flow_event_first_byte, ret);
    return R(0) != 0;
}

}  // namespace

GUEST_FN(main, 0x0203E8C8, ARM, obj_main_total_bytes) {
    PUSH(LR);
    if (main_m128()) CALL(obj_area_total_bytes);
    else R(0) = 0x8000;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E8F8, ARM, obj_main_lower_bytes) {
    PUSH(LR);
    if (main_m128()) CALL(obj_area_lower_bytes);
    else R(0) = 0x4500;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E928, ARM, obj_main_upper_bytes) {
    PUSH(LR);
    if (main_m128()) {
        CALL(obj_area_upper_bytes);
    } else {
        CALL(obj_main_total_bytes);
        const u32 total = R(0);
        CALL(obj_main_lower_bytes);
        R(0) = total - R(0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203E968, ARM, obj_main_upper_start) {
    PUSH(LR);
    if (main_m128()) CALL(obj_area_lower_bytes);
    else R(0) = 0x4500;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E99C, ARM, obj_area_total_bytes) {
    PUSH(LR);
    R(0) = small_areas(ctx, site_, NEXT_SITE()) ? 0x4000 : 0x20000;
    POP_RETURN();
}

GUEST_FN(main, 0x0203E9E0, ARM, obj_area_lower_bytes) {
    PUSH(LR);
    R(0) = small_areas(ctx, site_, NEXT_SITE()) ? 0 : 0x16800;
    POP_RETURN();
}

GUEST_FN(main, 0x0203EA24, ARM, obj_area_reserved_bytes) {
    PUSH(LR);
    R(0) = small_areas(ctx, site_, NEXT_SITE()) ? 0x1400 : 0x5000;
    POP_RETURN();
}

GUEST_FN(main, 0x0203EA68, ARM, obj_area_upper_bytes) {
    PUSH(LR);
    CALL(obj_area_total_bytes);
    u32 v = R(0);
    CALL(obj_area_lower_bytes);
    v -= R(0);
    CALL(obj_area_reserved_bytes);
    R(0) = v - R(0);
    POP_RETURN();
}

GUEST_FN(main, 0x0203EA8C, ARM, obj_area_lower_bytes_b) { TAIL(obj_area_lower_bytes); }

GUEST_FN(main, 0x0203EA98, ARM, obj_order_area) {
    R(0) = order_area((i8)R(0));
    RETURN();
}

GUEST_FN(main, 0x0203EAC8, ARM, obj_char_unit_bytes_main) {
    R(0) = unit_of(DISPCNT_A);
    RETURN();
}

GUEST_FN(main, 0x0203F624, ARM, obj_char_area_take_top) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = mem_read8(R(4) + A_ENGINE);
    CALL(obj_char_unit_bytes);
    const u32 unit = R(0);
    const u32 steps = (u32)sdiv32((i32)(unit + R(5) - 1), (i32)unit);
    const u32 top = (mem_read16(R(4) + A_TOP) - steps) & 0xFFFF;
    mem_write16(R(4) + A_TOP, (u16)top);
    R(0) = top;
    POP_RETURN();
}

GUEST_FN(main, 0x0203F66C, ARM, obj_char_area_reset_top) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read8(R(4) + A_ENGINE);
    CALL(obj_char_unit_bytes);
    const u32 end = mem_read32(R(4) + A_START) + mem_read32(R(4) + A_SIZE);
    mem_write16(R(4) + A_TOP, (u16)sdiv32((i32)end, (i32)R(0)));
    POP_RETURN();
}

GUEST_FN(main, 0x0203F698, ARM, obj_char_area_clear_slots) {
    const u32 rec = R(0);
    const u32 start = mem_read32(rec + A_START);
    for (u32 i = 0; i < SLOT_COUNT; i++) {
        LOOP_BACK();
        mem_write32(slot_offset_at(rec, i), start);
        mem_write32(slot_offset_at(rec, i) + 4, 0);
    }
    RETURN();
}

// An index of -1 (no slot left for the group) is used as the game uses it:
// slot -1 overlays the area's start and size words, all inside guest memory.
GUEST_FN(main, 0x0203F6C0, ARM, obj_char_slot_put) {
    PUSH(4-6, LR);
    R(4) = R(0);  // record
    R(5) = R(1);  // group
    R(6) = R(2);  // index
    const i32 i = (i32)R(6);
    const u32 start = mem_read32(R(4) + A_START);
    const u32 old = slot_group(R(4), (u32)i);
    if (old != 0) group_bit(ctx, site_, old, 0, NEXT_SITE());
    mem_write32(slot_offset_at(R(4), (u32)i) + 4, R(5));
    group_bit(ctx, site_, R(5), 1, NEXT_SITE());
    for (i32 j = i + 1; j < (i32)SLOT_COUNT; j++) {
        LOOP_BACK();
        const u32 g = slot_group(R(4), (u32)j);
        if (g == 0) break;
        group_bit(ctx, site_, g, 0, NEXT_SITE());
        mem_write32(slot_offset_at(R(4), (u32)j), start);
        mem_write32(slot_offset_at(R(4), (u32)j) + 4, 0);
    }
    if (i <= 5)
        mem_write32(slot_offset_at(R(4), (u32)(i + 1)),
                    mem_read32(slot_offset_at(R(4), (u32)i)) + mem_read32(R(5) + G_CHAR_SIZE));
    POP_RETURN();
}

GUEST_FN(main, 0x0203F788, ARM, obj_char_slot_drop) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    u32 i = 0;
    for (;; i++) {
        LOOP_BACK();
        if (i >= SLOT_COUNT) POP_RETURN();
        const u32 g = slot_group(R(4), i);
        if (g == 0) POP_RETURN();
        if (g == R(5)) break;
    }
    group_bit(ctx, site_, R(5), 0, NEXT_SITE());
    const u32 start = mem_read32(R(4) + A_START);
    for (u32 j = i; j < SLOT_COUNT; j++) {
        LOOP_BACK();
        const u32 g = slot_group(R(4), j);
        if (j > i && g != 0) group_bit(ctx, site_, g, 0, NEXT_SITE());
        mem_write32(slot_offset_at(R(4), j), start);
        mem_write32(slot_offset_at(R(4), j) + 4, 0);
    }
    // Slots before i are untouched, so slot i - 1 still names its group.
    if (i != 0) {
        const u32 prev = slot_group(R(4), i - 1);
        mem_write32(slot_offset_at(R(4), i),
                    mem_read32(slot_offset_at(R(4), i - 1)) + mem_read32(prev + G_CHAR_SIZE));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203F858, ARM, obj_char_slot_invalidate) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const i32 i = (i32)R(6);
    if (slot_group(R(4), (u32)i) == R(5)) POP_RETURN();
    if (i >= (i32)SLOT_COUNT) POP_RETURN();
    for (i32 j = i; j < (i32)SLOT_COUNT; j++) {
        LOOP_BACK();
        const u32 g = slot_group(R(4), (u32)j);
        if (g == 0) break;
        group_bit(ctx, site_, g, 0, NEXT_SITE());
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203F8C0, THUMB, obj_char_areas_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    // Main engine: its own split, which depends on its OBJ mapping.
    CALL(obj_main_lower_bytes);
    const u32 main_lower = R(0);
    CALL(obj_main_upper_start);
    const u32 main_upper_start = R(0);
    CALL(obj_main_upper_bytes);
    const u32 main_upper = R(0);
    CALL(obj_area_lower_bytes_b);
    const u32 lower = R(0);
    CALL(obj_area_upper_bytes);
    const u32 upper = R(0);
    const struct { u32 off, engine, start, size; } recs[4] = {
        {0, 0, 0, main_lower},
        {RECORD, 1, 0, lower},
        {KIND_STRIDE, 0, main_upper_start, main_upper},
        {KIND_STRIDE + RECORD, 1, lower, upper},
    };
    for (const auto &r : recs) {
        mem_write8(R(4) + r.off + A_ENGINE, r.engine);
        mem_write32(R(4) + r.off + A_START, r.start);
        mem_write32(R(4) + r.off + A_SIZE, r.size);
    }
    R(0) = R(4);
    CALL(obj_char_areas_reset_tops);
    R(0) = R(4);
    R(1) = 1;
    R(2) = 1;
    CALL(obj_char_areas_clear_slots);
    POP_RETURN();
}

GUEST_FN(main, 0x0203F930, ARM, obj_char_areas_reset_tops) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4);
    CALL(obj_char_area_reset_top);
    R(0) = R(4) + RECORD;
    CALL(obj_char_area_reset_top);
    R(0) = R(4) + KIND_STRIDE;
    CALL(obj_char_area_reset_top);
    R(0) = R(4) + KIND_STRIDE + RECORD;
    CALL(obj_char_area_reset_top);
    POP_RETURN();
}

GUEST_FN(main, 0x0203F974, ARM, obj_char_area_name) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(5);
    CALL(surface_engine_get);
    const u32 e = R(0);
    const i32 k = (i8)mem_read8(R(5) + T_AREA_KIND);
    if (mem_read32(R(5) + T_CHAR_BASE) == 0) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    if (e == 0) {
        CALL(gx_get_bank_for_obj);
        if (R(0) == 0) {
            R(0) = 0xFFFFFFFF;
            POP_RETURN();
        }
    } else {
        bool none = mem_read8(DUAL_VIEW) != 0;
        if (!none) {
            CALL(gx_get_bank_for_sub_obj);
            none = R(0) == 0;
        }
        if (none) {
            R(0) = 0xFFFFFFFF;
            POP_RETURN();
        }
    }
    R(0) = R(5);
    CALL(sprite_text_block_bytes);
    R(1) = R(0);
    R(0) = R(4) + (u32)(KIND_STRIDE * k) + RECORD * e;
    CALL(obj_char_area_take_top);
    POP_RETURN();
}

GUEST_FN(main, 0x0203FA10, ARM, obj_char_area) {
    R(0) = area_record(R(0), R(1));
    RETURN();
}

GUEST_FN(main, 0x0203FA3C, ARM, obj_char_area_reserve) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(obj_char_slot_of);
    const u32 index = R(0);
    R(0) = R(4);
    R(1) = R(5);
    CALL(obj_char_area_b);
    R(1) = R(5);
    R(2) = index;
    CALL(obj_char_slot_invalidate);
    POP_RETURN();
}

GUEST_FN(main, 0x0203FA6C, ARM, obj_char_areas_clear_slots) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(5) != 0) {
        R(0) = R(4);
        CALL(obj_char_area_clear_slots);
        R(0) = R(4) + KIND_STRIDE;
        CALL(obj_char_area_clear_slots);
    }
    if (R(6) != 0) {
        R(0) = R(4) + RECORD;
        CALL(obj_char_area_clear_slots);
        R(0) = R(4) + KIND_STRIDE + RECORD;
        CALL(obj_char_area_clear_slots);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203FAD4, ARM, obj_char_bind) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if ((i32)R(6) == -1) {
        CALL(obj_char_slot_of);
        R(6) = R(0);
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL(obj_char_area_b);
    R(1) = R(5);
    R(2) = R(6);
    CALL(obj_char_slot_put);
    POP_RETURN();
}

GUEST_FN(main, 0x0203FB14, ARM, obj_char_release) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(obj_char_area_b);
    R(1) = R(4);
    CALL(obj_char_slot_drop);
    POP_RETURN();
}

// An index of -1 reads the record's start word (at slots - 8), as the game
// does.
GUEST_FN(main, 0x0203FB2C, ARM, obj_char_base) {
    const i32 i = slot_of(R(0), R(1));
    const u32 rec = area_record(R(0), R(1));
    R(0) = i < 0 ? mem_read32(rec + A_START) : mem_read32(slot_offset_at(rec, (u32)i));
    RETURN();
}

GUEST_FN(main, 0x0203FB58, ARM, obj_char_slot_of) {
    R(0) = (u32)slot_of(R(0), R(1));
    RETURN();
}

GUEST_FN(main, 0x0203FBC4, ARM, obj_char_area_b) {
    R(0) = area_record(R(0), R(1));
    RETURN();
}

GUEST_FN(main, 0x0203FBEC, ARM, obj_cell_count) {
    PUSH(LR);
    CALL(g2d_canvas_obj_count_1d);
    POP_RETURN();
}

GUEST_FN(main, 0x0203FC34, ARM, obj_cell_size_round) {
    PUSH(4-8, LR);
    R(4) = R(0);  // engine
    R(5) = R(1);  // &w
    R(6) = R(2);  // &h
    const i32 w = (i32)mem_read32(R(5)), h = (i32)mem_read32(R(6));
    const i32 wc = sdiv32(w + 7, 8), hc = sdiv32(h + 7, 8);
    const u32 mapping = mem_read32(R(4) == 0 ? DISPCNT_A : DISPCNT_B) & OBJ_MAP_BITS;
    if (mapping == 0x300010) {
        if (wc & 1) mem_write32(R(5), (u32)(w + 8));
        if (hc & 1) mem_write32(R(6), (u32)(h + 8));
    } else if (mapping == 0x200010) {
        if (((wc & 1) && smod32(hc, 4) == 3) || ((hc & 1) && smod32(wc, 4) == 3)) {
            R(0) = (u32)(wc + 1);
            R(1) = (u32)hc;
            R(2) = R(4);
            CALL(obj_cell_count);
            R(7) = R(0);
            R(0) = (u32)wc;
            R(1) = (u32)(hc + 1);
            R(2) = R(4);
            CALL(obj_cell_count);
            R(8) = R(0);
            if ((i32)R(7) >= (i32)R(8)) mem_write32(R(6), (u32)(h + 8));
            else mem_write32(R(5), (u32)(w + 8));
        }
    }
    POP_RETURN();
}
