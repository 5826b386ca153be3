// The touch-map view: which map the lower screen shows, and the conversion
// between world positions and pixels of that view with the rules for
// hiding a marker. In the adventure mode a zoomable map of the adventure
// services is attached, and the conversions hand over to it.
#include "guest.h"

namespace {

constexpr u32 VIEW_WORD = 0x027E0D3C, VIEW_SIZE = 76;
constexpr u32 TV_ZOOM_MAP = 0, TV_NAME = 4, TV_VALUE = 68, TV_NAME_INDEX = 72;
constexpr u32 ZM_ZOOM = 8, ZOOM_MAP_SIZE = 128;

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 GAME_MODE_WORD = 0x027E0618, ADVENTURE_MODE = 2;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 ADVENTURE_RECORD_WORD = 0x027E1054;
constexpr u32 MAP_X_OFFSET = 0x027E0C4C;
constexpr u32 AREA_HOLDER = 0x027E0E28;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 SLOT1_OVERLAY = 0x027E0904, ADVENTURE_OVERLAY = 3;
constexpr u32 SLIDE_RECORD = 0x027E080C;
constexpr u32 EXT_PLTT_SLOT3 = 0x6000;

constexpr u32 PARK_X = (u32)-128, PARK_Y = (u32)-32;
constexpr u32 FRAME_W_FX = 0x100000, FRAME_H_FX = 0xC0000;

u32 zoom_map_of(u32 view) { return mem_read32(view + TV_ZOOM_MAP); }
i32 map_x_offset() { return (i32)mem_read32(MAP_X_OFFSET); }

void park(u32 x, u32 y) {
    mem_write32(x, PARK_X);
    mem_write32(y, PARK_Y);
}

// The scene's map box: min x, min z, max x, max z.
struct Bounds {
    i32 min_x, min_z, max_x, max_z;
};
Bounds read_bounds(CpuContext *ctx, auto site_, u32 r1, u32 r2, u32 r3, u32 r4) {
    Bounds b;
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_info_word152, r1);
    b.min_x = (i32)R(0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_info_word160, r2);
    b.min_z = (i32)R(0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_info_word164, r3);
    b.max_x = (i32)R(0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_info_word172, r4);
    b.max_z = (i32)R(0);
    return b;
}

// map_view_scale(view, integer, xn, xd, yn, yd, out x, out y, local) with
// its stack words laid out by the caller's frame.
void call_scale(CpuContext *ctx, auto site_, u32 frame, u32 view, u32 integer, u32 xn, u32 xd, u32 yn, u32 yd,
                u32 out_x, u32 out_y, u32 local, u32 ret) {
    mem_write32(frame + 0, yn);
    mem_write32(frame + 4, yd);
    mem_write32(frame + 8, out_x);
    mem_write32(frame + 12, out_y);
    mem_write32(frame + 16, local);
    R(0) = view;
    R(1) = integer;
    R(2) = xn;
    R(3) = xd;
    CALL(map_view_scale, ret);
}

// The marker tests every screen position starts with: hidden while the
// adventure member is in its phases 3-5, while an area object with a number
// is held, and while the course flow's event runs.
bool hidden_by_state(CpuContext *ctx, auto site_, u32 r1, u32 r2, u32 r3) {
    CALL(mode_process_kind2_phase, r1);
    if (R(0) != 0) return true;
    R(0) = AREA_HOLDER;
    CALL(ptr_field64_valid, r2);
    if (R(0) != 0) return true;
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_event_first_byte, r3);
    return R(0) != 0;
}

}  // namespace

GUEST_FN(ov000, 0x02078CAC, THUMB, touch_map_view_create) {
    PUSH(LR);
    R(0) = VIEW_SIZE;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) CALL(touch_map_view_ctor);
    mem_write32(VIEW_WORD, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078CD0, THUMB, touch_map_view_delete) {
    PUSH(4, LR);
    R(4) = mem_read32(VIEW_WORD);
    if (R(4) != 0) {
        R(0) = R(4);
        CALL(touch_map_view_dtor);
        R(0) = R(4);
        CALL(mem_free);
    }
    mem_write32(VIEW_WORD, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078CF4, THUMB, touch_map_view_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    u32 map = 0;
    if (mem_read32(GAME_MODE_WORD) == ADVENTURE_MODE) {
        R(0) = ZOOM_MAP_SIZE;
        R(1) = mem_read32(SCENE_HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc);
        if (R(0) != 0) {
            CALL(zoomable_map_ctor);
            map = R(0);
        }
    }
    mem_write32(R(4) + TV_ZOOM_MAP, map);
    mem_write32(R(4) + TV_VALUE, 0);
    mem_write32(R(4) + TV_NAME_INDEX, 0xFFFFFFFFu);
    mem_write8(R(4) + TV_NAME, 0);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078D30, THUMB, touch_map_view_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    if (zoom_map_of(R(4)) != 0) {
        R(0) = zoom_map_of(R(4));
        CALL(zoomable_map_dtor);
        R(0) = zoom_map_of(R(4));
        CALL(mem_free);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078D4C, THUMB, touch_map_vram_load) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(dc_flush_all);
    if (mem_read8(DUAL_VIEW_BYTE) == 0) {
        R(0) = R(4);
        R(1) = 0;
        R(2) = R(5);
        CALL(gx_load_sub_bg3_char);
        R(0) = R(6);
        R(1) = 0;
        R(2) = R(7);
        CALL(gx_load_sub_bg3_scr);
    }
    if ((STACK_ARG(6) & 0xFF) != 0) {
        CALL(gx_begin_load_sub_bg_ext_pltt);
        R(0) = STACK_ARG(4);
        R(1) = EXT_PLTT_SLOT3;
        R(2) = (STACK_ARG(5) + 3) & ~3u;
        CALL(gx_load_sub_bg_ext_pltt);
        CALL(gx_end_load_sub_bg_ext_pltt);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078EF4, ARM, touch_map_shows_other) {
    PUSH(LR);
    if (zoom_map_of(R(0)) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(mem_read32(ADVENTURE_RECORD_WORD) + 4);
    CALL(obj_name_differs_current);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078F20, ARM, touch_map_record_changed) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_current_map_record_word8);
    R(0) = mem_read32(R(4) + TV_VALUE) != R(0) ? 1 : 0;
    POP_RETURN();
}

// World ratios to view pixels: x over 256, y over 192; the map picture's
// horizontal offset applies to x only. The ratios go through the divider.
GUEST_FN(ov000, 0x02078FC4, ARM, map_view_scale) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);  // integer form
    const u32 yn = STACK_ARG(4), yd = STACK_ARG(5);
    R(6) = STACK_ARG(6);  // out x
    R(7) = STACK_ARG(7);  // out y
    R(8) = STACK_ARG(8) & 0xFF;
    if (R(8) == 0 && zoom_map_of(R(4)) != 0) {
        const u32 frame = SP_ALLOC(16);
        mem_write32(frame + 0, yn);
        mem_write32(frame + 4, yd);
        mem_write32(frame + 8, R(6));
        mem_write32(frame + 12, R(7));
        R(0) = zoom_map_of(R(4));
        R(1) = R(5);
        CALL(zoom_map_scale);
        SP_FREE(16);
        POP_RETURN();
    }
    if (R(6) != 0) {
        R(0) = R(2);
        R(1) = R(3);
        CALL(fx_div);
        const i32 x = (i32)(R(0) << 8);
        if (R(5) != 0) mem_write32(R(6), (u32)(((x + 2048) >> 12) - map_x_offset()));
        else mem_write32(R(6), (u32)x - (u32)map_x_offset() * 4096);
    }
    if (R(7) != 0) {
        R(0) = yn;
        R(1) = yd;
        CALL(fx_div);
        const i32 y = rmul((i32)R(0), 786432);
        mem_write32(R(7), R(5) != 0 ? (u32)((y + 2048) >> 12) : (u32)y);
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020790EC, ARM, map_view_from_world) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4) & 0xFF;
    const Bounds b = read_bounds(ctx, site_, NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    const u32 frame = SP_ALLOC(24);
    call_scale(ctx, site_, frame, R(4), 1, mem_read32(R(5)) - (u32)b.min_x, (u32)(b.max_x - b.min_x),
               mem_read32(R(5) + 8) - (u32)b.min_z, (u32)(b.max_z - b.min_z), R(6), R(7), R(8), NEXT_SITE());
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207917C, ARM, map_view_from_world_rec) {
    PUSH(LR);
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, R(3) & 0xFF);
    R(3) = R(2) + 4;
    CALL(map_view_from_world);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020791AC, ARM, map_view_from_world_fx) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3) & 0xFF;
    const Bounds b = read_bounds(ctx, site_, NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    const u32 frame = SP_ALLOC(24);
    call_scale(ctx, site_, frame, R(4), 0, mem_read32(R(5)) - (u32)b.min_x, (u32)(b.max_x - b.min_x),
               mem_read32(R(5) + 8) - (u32)b.min_z, (u32)(b.max_z - b.min_z), R(6), R(6) + 4, R(7), NEXT_SITE());
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079240, ARM, map_view_to_world) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    if (zoom_map_of(R(4)) != 0) {
        const u32 frame = SP_ALLOC(8);
        mem_write32(frame, R(8));
        R(0) = zoom_map_of(R(4));
        R(1) = R(5);
        R(2) = R(6);
        R(3) = R(7);
        CALL(zoom_map_to_world);
        SP_FREE(8);
        POP_RETURN();
    }
    i32 mx = (i32)R(6);
    const i32 my = (i32)R(7);
    mx = (i32)((u32)mx + (R(5) != 0 ? (u32)map_x_offset() : (u32)map_x_offset() * 4096));
    const Bounds b = read_bounds(ctx, site_, NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    const i32 sx = (b.max_x - b.min_x) / 256;
    R(0) = (u32)(b.max_z - b.min_z);
    R(1) = 192;
    CALL(int_div);
    const i32 sz = (i32)R(0);
    if (R(5) != 0) {
        mem_write32(R(8) + 0, (u32)mx * (u32)sx + (u32)b.min_x);
        mem_write32(R(8) + 8, (u32)my * (u32)sz + (u32)b.min_z);
    } else {
        mem_write32(R(8) + 0, (u32)rmul(mx, sx) + (u32)b.min_x);
        mem_write32(R(8) + 8, (u32)rmul(my, sz) + (u32)b.min_z);
    }
    mem_write32(R(8) + 4, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079358, ARM, map_view_to_world_rec) {
    PUSH(LR);
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, R(2));
    const u32 pair = R(1);
    R(1) = 1;
    R(2) = mem_read32(pair);
    R(3) = mem_read32(pair + 4);
    CALL(map_view_to_world);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079370, ARM, map_view_clip) {
    const u32 view = R(0), px = R(1), py = R(2);
    i32 m = 8;
    if (R(3) != 0 && zoom_map_of(view) != 0) {
        m = rmul((i32)mem_read32(zoom_map_of(view) + ZM_ZOOM), 8);
    }
    const i32 x = (i32)mem_read32(px), y = (i32)mem_read32(py);
    const i32 x_low = -m > -256 ? -m : -256, x_high = 256 + m < 512 ? 256 + m : 512;
    const i32 y_low = -m > -64 ? -m : -64, y_high = 192 + m < 256 ? 192 + m : 256;
    if (x >= x_low && x < x_high && y >= y_low && y < y_high) {
        R(0) = 1;
    } else {
        park(px, py);
        R(0) = 0;
    }
    RETURN();
}

GUEST_FN(ov000, 0x02079410, ARM, map_view_screen_pos) {
    PUSH(4-11, LR);
    R(4) = R(0);   // view
    R(5) = R(1);   // world position
    R(6) = R(2);   // offset x
    R(7) = R(3);   // offset y
    R(8) = STACK_ARG(4);   // out x
    R(9) = STACK_ARG(5);   // out y
    R(10) = STACK_ARG(6) & 0xFF;  // other-map flag
    R(11) = STACK_ARG(7) & 0xFF;  // same-map flag
    const u32 frame = SP_ALLOC(24);
    auto hide = [&]() {
        park(R(8), R(9));
        SP_FREE(24);
        R(0) = 0;
    };
    if (hidden_by_state(ctx, site_, NEXT_SITE(), NEXT_SITE(), NEXT_SITE())) {
        hide();
        POP_RETURN();
    }
    bool frame_pixels = false;
    u32 result = 0;
    u32 shows_other = 0;
    if (R(11) == 0) {
        R(0) = R(4);
        CALL(touch_map_shows_other);
        shows_other = R(0);
    }
    if (shows_other != 0) {
        bool placed = false;
        if (R(10) != 0 && zoom_map_of(R(4)) != 0 && mem_read32(SLOT1_OVERLAY) == ADVENTURE_OVERLAY) {
            R(0) = zoom_map_of(R(4));
            R(1) = R(8);
            R(2) = R(9);
            CALL(zoom_map_place_scene);
            placed = R(0) != 0;
        }
        if (!placed) {
            hide();
            POP_RETURN();
        }
        frame_pixels = true;
    } else {
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        R(1) = R(8);
        R(2) = R(9);
        CALL(scene_grid_marker_pos);
        if (R(0) != 0) {
            hide();
            POP_RETURN();
        }
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_record_word8_is_minus2);
        if (R(0) == 0) {
            mem_write32(frame, 0);
            R(0) = R(4);
            R(1) = R(5);
            R(2) = R(8);
            R(3) = R(9);
            CALL(map_view_from_world);
            result = R(0);
        } else if (R(10) != 0) {
            R(0) = mem_read32(SCENE_HOLDER_WORD);
            R(1) = R(8);
            R(2) = R(9);
            CALL(scene_map_marker_pos);
            frame_pixels = true;
        } else {
            hide();
            POP_RETURN();
        }
    }
    if (frame_pixels) {
        call_scale(ctx, site_, frame, R(4), 1, mem_read32(R(8)) << 12, FRAME_W_FX, mem_read32(R(9)) << 12, FRAME_H_FX,
                   R(8), R(9), 0, NEXT_SITE());
        result = R(0);
    }
    if (result == 0) {
        hide();
        POP_RETURN();
    }
    mem_write32(R(8), mem_read32(R(8)) + R(6));
    mem_write32(R(9), mem_read32(R(9)) + R(7));
    SP_FREE(24);
    R(0) = R(4);
    R(1) = R(8);
    R(2) = R(9);
    R(3) = 0;
    CALL(map_view_clip);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079620, ARM, map_view_screen_pos_plain) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 frame = SP_ALLOC(24);
    auto hide = [&]() {
        park(R(5), R(6));
        SP_FREE(24);
        R(0) = 0;
    };
    if (hidden_by_state(ctx, site_, NEXT_SITE(), NEXT_SITE(), NEXT_SITE())) {
        hide();
        POP_RETURN();
    }
    if (R(7) == 0) {
        R(0) = R(4);
        CALL(touch_map_shows_other);
        if (R(0) != 0) {
            hide();
            POP_RETURN();
        }
    }
    call_scale(ctx, site_, frame, R(4), 1, mem_read32(R(5)) << 12, FRAME_W_FX, mem_read32(R(6)) << 12, FRAME_H_FX,
               R(5), R(6), 0, NEXT_SITE());
    if (R(0) == 0) {
        hide();
        POP_RETURN();
    }
    SP_FREE(24);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = 1;
    CALL(map_view_clip);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207971C, ARM, map_view_screen_pos_scene) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);  // offset x
    R(6) = R(2);  // offset y
    R(7) = R(3);  // x
    R(8) = STACK_ARG(4);  // y
    auto hide = [&]() {
        park(R(7), R(8));
        R(0) = 0;
    };
    if (hidden_by_state(ctx, site_, NEXT_SITE(), NEXT_SITE(), NEXT_SITE())) {
        hide();
        POP_RETURN();
    }
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = R(7);
    R(2) = R(8);
    CALL(scene_grid_marker_pos);
    if (R(0) == 0) {
        hide();
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(touch_map_shows_other);
    if (R(0) != 0) {
        hide();
        POP_RETURN();
    }
    mem_write32(R(7), mem_read32(R(7)) - (u32)map_x_offset());
    const u32 y = mem_read32(R(8));
    R(0) = SLIDE_RECORD;
    R(1) = y;
    CALL(screen_transition_line_shift);
    mem_write32(R(8), y - R(0));
    mem_write32(R(7), mem_read32(R(7)) + R(5));
    mem_write32(R(8), mem_read32(R(8)) + R(6));
    R(0) = R(4);
    R(1) = R(7);
    R(2) = R(8);
    R(3) = 0;
    CALL(map_view_clip);
    POP_RETURN();
}
