// The map-view marker ('EVIC'): an animated 2D sprite on the touch-screen
// map at a world position. It goes away when the player reaches it, when the
// player walks off after a while, when its animation ends or after 600
// frames, as its behaviour kind says.
#include <initializer_list>
#include "guest.h"

namespace {

constexpr u32 CLASS_TABLE = 0x020E2A48;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0, TOUCH_MAP_VIEW_WORD = 0x027E0D3C, PROGRESS_WORD = 0x027E0F74;
constexpr u32 PLAYER_POS = 0x027E0F94;
constexpr u32 MARKER_SIZE = 488;
// ActorBase fields.
constexpr u32 AB_POS = 72, AB_PREV_POS = 84, AB_BODY = 124, AB_MAP_SPHERE = 140, AB_ALIVE = 280, AB_STATE = 304;
// Marker fields.
constexpr u32 MM_KIND = 320, MM_LOOK = 324, MM_TIMEOUT = 344, MM_Y_OFFSET = 348, MM_SPRITE = 352;
// The sprite's frame controller and current frame, as marker offsets.
constexpr u32 MM_FRAMES = MM_SPRITE + 92, MM_FRAME_TIME = MM_SPRITE + 100, MM_FRAME_INDEX = MM_SPRITE + 128;
enum : u32 { SHOWN = 0, FINISHED = 1 };
enum : u32 { KIND_REACH = 0, KIND_STAY = 1, KIND_WALK_AWAY = 2 };
constexpr i32 REACH_DISTANCE = 0x1000, WALK_AWAY_AFTER = 0x5A000;
constexpr u32 TIMEOUT_FRAMES = 600;
constexpr u32 MAP_PASSES = 4 | 8;

}  // namespace

GUEST_FN(ov000, 0x02090494, ARM, map_marker_create) {
    PUSH(LR);
    R(0) = MARKER_SIZE;
    R(1) = mem_read32(mem_read32(ACTOR_HEAP_WORD));
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) CALL(map_marker_ctor);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020904C4, ARM, map_marker_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 marker = R(4);
    CALL(actor_ctor);
    mem_write32(marker, CLASS_TABLE);
    mem_write32(marker + MM_TIMEOUT, 0);
    mem_write32(marker + MM_Y_OFFSET, 0);
    R(0) = marker + MM_SPRITE;
    CALL(cell_sprite_ctor);
    // Body and map sphere: 4.0 up, radius 4.0.
    for (u32 shape : {AB_BODY, AB_MAP_SPHERE}) {
        mem_write32(marker + shape + 0, 0);
        mem_write32(marker + shape + 4, 0x4000);
        mem_write32(marker + shape + 8, 0);
        mem_write32(marker + shape + 12, 0x4000);
    }
    R(0) = marker;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090520, ARM, map_marker_init) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 marker = R(4);
    const u32 look = mem_read32(marker + MM_LOOK);
    const bool arrow = look == 1 || look == 2;
    mem_write32(marker + MM_Y_OFFSET, arrow ? u32(-14) : u32(-12));
    const u32 args = SP_ALLOC(8);
    mem_write32(args + 0, 0);
    mem_write32(args + 4, 0);
    R(0) = marker + MM_SPRITE;
    R(1) = 3;
    R(2) = arrow ? 3 : 0;
    R(3) = 25;
    CALL(cell_sprite_init);
    mem_write32(args + 0, 0);
    R(0) = marker + MM_SPRITE;
    R(1) = arrow ? 1 : 0;
    R(2) = 0;
    R(3) = 0;
    CALL(cell_sprite_start_sequence);
    SP_FREE(8);
    R(0) = marker;
    R(1) = SHOWN;
    CALL(map_marker_set_state);
    R(0) = 1;
    POP_RETURN();
}

// The two update slots of the class table: the same update.
GUEST_FN(ov000, 0x020905D0, ARM, map_marker_update_a) { TAIL(map_marker_update); }
GUEST_FN(ov000, 0x020905DC, ARM, map_marker_update_b) { TAIL(map_marker_update); }

// (marker, pass value)
GUEST_FN(ov000, 0x020905E8, ARM, map_marker_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 marker = R(4);
    CALL(global_mode_byte_equals);
    if (R(0) == 0) POP_RETURN();
    for (u32 o = 0; o < 12; o += 4) mem_write32(marker + AB_PREV_POS + o, mem_read32(marker + AB_POS + o));
    if (mem_read32(marker + AB_STATE) == SHOWN) {
        const u32 kind = mem_read32(marker + MM_KIND);
        if (kind == KIND_REACH) {
            R(0) = marker + AB_POS;
            R(1) = PLAYER_POS;
            CALL(vec_distance);
            if (i32(R(0)) <= REACH_DISTANCE) {
                R(0) = marker;
                R(1) = FINISHED;
                CALL(map_marker_set_state);
                POP_RETURN();
            }
        } else if (kind == KIND_WALK_AWAY && i32(mem_read32(marker + MM_FRAME_TIME)) >= WALK_AWAY_AFTER) {
            R(0) = marker + AB_POS;
            R(1) = PLAYER_POS;
            CALL(vec_distance);
            if (i32(R(0)) > REACH_DISTANCE) {
                R(0) = marker;
                R(1) = FINISHED;
                CALL(map_marker_set_state);
                POP_RETURN();
            }
        }
        if (mem_read16(marker + MM_FRAMES) == 1) {
            R(0) = marker + MM_FRAMES;
            CALL(anim_ctrl_is_done);
            if (R(0) != 0) {
                R(0) = marker;
                R(1) = FINISHED;
                CALL(map_marker_set_state);
            }
        } else {
            // Frames spent under a screen fade do not count.
            R(0) = mem_read32(PROGRESS_WORD);
            CALL(screen_fade_busy);
            if (R(0) == 0) mem_write32(marker + MM_TIMEOUT, mem_read32(marker + MM_TIMEOUT) + 1);
            if (mem_read32(marker + MM_TIMEOUT) >= TIMEOUT_FRAMES) {
                R(0) = marker;
                R(1) = FINISHED;
                CALL(map_marker_set_state);
            }
        }
    }
    R(0) = marker + MM_SPRITE;
    CALL(cell_sprite_update);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090714, ARM, map_marker_set_state) {
    mem_write32(R(0) + AB_STATE, R(1));
    if (R(1) == SHOWN) mem_write32(R(0) + MM_TIMEOUT, 0);
    // The actor manager deletes a finished marker after this update.
    if (R(1) == FINISHED) mem_write8(R(0) + AB_ALIVE, 0);
    R(0) = 1;
    RETURN();
}

// (marker, draw pass record)
GUEST_FN(ov000, 0x02090740, ARM, map_marker_draw) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 marker = R(4);
    if ((mem_read16(R(1)) & MAP_PASSES) == 0) POP_RETURN();
    // sp+0..15: the stack arguments; +16 x, +20 y.
    const u32 f = SP_ALLOC(24);
    mem_write32(f + 0, f + 16);
    mem_write32(f + 4, f + 20);
    mem_write32(f + 8, 0);
    mem_write32(f + 12, 0);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = marker + AB_POS;
    R(2) = 0;
    R(3) = 0;
    CALL(map_view_screen_pos);
    if (R(0) != 0) {
        u32 x = mem_read32(f + 16), y = mem_read32(f + 20);
        const u32 look = mem_read32(marker + MM_LOOK);
        const i32 frame = i16(mem_read16(marker + MM_FRAME_INDEX));
        if (look == 1) {
            y -= frame < 8 ? 14 : 8;
        } else if (look == 2) {
            x += 1;
            y -= frame < 8 ? 17 : 11;
        } else {
            y += mem_read32(marker + MM_Y_OFFSET);
        }
        R(0) = marker + MM_SPRITE;
        R(1) = x;
        R(2) = y;
        R(3) = 0;
        CALL(cell_sprite_draw);
    }
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090850, ARM, map_marker_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + MM_SPRITE;
    CALL(nop_func);
    R(0) = R(4);
    CALL(actor_default_method_nop);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090870, ARM, map_marker_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + MM_SPRITE;
    CALL(nop_func);
    R(0) = R(4);
    CALL(actor_default_method_nop);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
