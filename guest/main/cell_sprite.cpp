// Cell sprites: one cell-animation sequence of a 2D resource group played by
// a frame counter and drawn as an OAM cell; the sprite option byte that hides
// sprites on some courses and adjusts their draw parameters; and the 2D
// animation pool, 115 slots each naming one cell by resource id.
#include "guest.h"

namespace {

enum : u32 {
    VTABLE = 0x02057AE0,
    RENDERER = 0x02063DEC,
    FLAG_BYTE = 0x027E0719,
    COURSE = 0x027E077C,
    OVERLAY_SLOTS = 0x027E0900,
    HUD_WORD = 0x027E103C,
    FRAME_STEP = 0x027E070A,
    GROUP_TABLE_WORD = 0x027E0CC0,
    ANIM_POOL_WORD = 0x027E0C50,
    HEAP_WORD = 0x027E0CE4,
    // CellSprite
    S_ANIM = 4,
    // words of the cell animation at +4, by their offset in the sprite
    S_ANIM_TIME = 20,
    S_PLAY_MODE = 28,
    S_BOUND_SEQ = 32,
    S_CUR_CELL = 52,
    S_TRANS_X = 76,
    S_TRANS_Y = 78,
    S_CTRL = 92,
    S_CTRL_FLAGS = 94,
    S_SPEED = 96,
    S_TIME = 100,
    S_SEQ = 116,
    S_ANIMS = 120,
    S_LENGTH = 124,
    S_FRAME = 128,
    S_X = 130,
    S_Y = 132,
    S_RESTART = 134,
    S_OPTION = 135,
    // Res2dGroup
    G_CELL_BANK = 4,
    G_ANIMS = 8,
    G_ENGINE = 22,
    // AnimSequence
    Q_FRAMES = 0,
    Q_TYPE = 4,
    Q_RECORDS = 12,
    // AnimSlot
    SLOT_BYTES = 12,
    POOL_SLOTS = 115,
};

bool dim_course(i32 c) { return (c >= 3 && c <= 5) || (c >= 7 && c <= 10); }

// Sum of the frame durations of a sequence, in 20.12.
u32 sequence_length(u32 seq) {
    const u32 frames = mem_read16(seq + Q_FRAMES), records = mem_read32(seq + Q_RECORDS);
    u32 sum = 0;
    for (u32 i = 0; i < frames; i++) sum += mem_read16(records + 8 * i + 4) * 4096;
    return sum;
}

}  // namespace

GUEST_FN(main, 0x020349D8, ARM, cell_sprite_draw) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (mem_read32(R(4) + S_ANIMS) == 0) POP_RETURN();
    R(0) = mem_read8(R(4) + S_OPTION);
    CALL(sprite_option_visible);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4);
    CALL_REG(mem_read32(mem_read32(R(4)) + 0));
    R(8) = R(0);
    R(0) = R(4);
    CALL_REG(mem_read32(mem_read32(R(4)) + 4));
    const u32 X = (R(8) + R(5) + (u32)(i32)(i16)mem_read16(R(4) + S_X)) * 4096;
    const u32 Y = (R(0) + R(6) + (u32)(i32)(i16)mem_read16(R(4) + S_Y)) * 4096;
    // sp+0..7: stack arguments; +8: the position; +16: the transform.
    const u32 frame = SP_ALLOC(48);
    const u32 pos = frame + 8, local = frame + 16;
    mem_write32(pos, X);
    mem_write32(pos + 4, Y);
    R(0) = local;
    CALL(init_scaled_record);
    if (R(7) != 0) {
        R(0) = R(7);
        R(1) = local;
        R(2) = 32;
        CALL(cpu_copy_fast);
    }
    R(0) = mem_read8(R(4) + S_OPTION);
    R(1) = local;
    CALL(sprite_option_adjust);
    const u32 group = mem_read32(mem_read32(R(4) + S_ANIMS) + 8);
    R(0) = group;
    CALL(res2d_group_char_base);
    mem_write32(SP + 0, R(0));
    mem_write32(SP + 4, local);
    R(0) = RENDERER;
    R(1) = mem_read32(R(4) + S_CUR_CELL);
    R(2) = pos;
    R(3) = mem_read8(group + G_ENGINE);
    CALL(oam_cell_draw);
    SP_FREE(48);
    POP_RETURN();
}

GUEST_FN(main, 0x02034AC8, ARM, cell_sprite_draw_at_element) {
    PUSH(4-7, LR);
    R(4) = R(0);
    const u32 dx = STACK_ARG(4), dy = STACK_ARG(5);
    R(7) = STACK_ARG(6);
    const u32 out = SP_ALLOC(8);
    mem_write32(out, 0);
    mem_write32(out + 4, 0);
    R(0) = R(1);
    R(1) = R(2);
    R(2) = out;
    R(3) = out + 4;
    CALL(layout_element_pos_by_id);
    R(0) = R(4);
    R(1) = mem_read32(out) + dx;
    R(2) = mem_read32(out + 4) + dy;
    R(3) = R(7);
    SP_FREE(8);
    CALL(cell_sprite_draw);
    POP_RETURN();
}

GUEST_FN(main, 0x02034E24, ARM, sprite_option_visible) {
    const u32 option = R(0) & 0xFF;
    if (mem_read8(FLAG_BYTE) != 0 && !(option & 0x02)) {
        R(0) = 0;
        RETURN();
    }
    const i32 course = (i32)mem_read32(COURSE);
    if (dim_course(course)) R(0) = (option & 0x04) ? 0 : 1;
    else if (course >= 11 && course <= 15) R(0) = (option & 0x08) ? 0 : 1;
    else R(0) = 1;
    RETURN();
}

GUEST_FN(main, 0x02034EC0, ARM, sprite_option_adjust) {
    PUSH(4, 5, LR);
    R(4) = R(0) & 0xFF;
    R(5) = R(1);
    if (mem_read32(OVERLAY_SLOTS + 16) == 14 && (R(4) & 0x01)) {
        R(0) = mem_read32(HUD_WORD);
        CALL(hud_member36_query);
        if ((i32)R(0) > 0) mem_write32(R(5) + 12, mem_read32(R(5) + 12) | 0x1000);
    }
    if ((R(4) & 0x10) && dim_course((i32)mem_read32(COURSE))) mem_write8(R(5) + 8, 1);
    POP_RETURN();
}

namespace {

void sprite_construct(CpuContext *ctx, auto site_, u32 s, u32 ret) {
    mem_write32(s, VTABLE);
    R(0) = s + S_CTRL;
    CALL(anim_ctrl_init, ret);
    mem_write32(s + S_SEQ, 0);
    mem_write32(s + S_ANIMS, 0);
    mem_write32(s + S_LENGTH, 0);
    mem_write16(s + S_FRAME, 0);
    mem_write16(s + S_X, 0);
    mem_write16(s + S_Y, 0);
    mem_write8(s + S_RESTART, 0);
    mem_write8(s + S_OPTION, 0);
    R(0) = s;
}

}  // namespace

GUEST_FN(main, 0x02034FD8, ARM, cell_sprite_ctor2) {
    PUSH(4, LR);
    R(4) = R(0);
    sprite_construct(ctx, site_, R(4), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x02035020, ARM, cell_sprite_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    sprite_construct(ctx, site_, R(4), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x02035068, ARM, nop_func) { RETURN(); }
GUEST_FN(main, 0x0203506C, ARM, cell_sprite_dtor2) { RETURN(); }

GUEST_FN(main, 0x02035070, ARM, cell_sprite_init) {
    PUSH(4-7, LR);
    R(4) = R(0);
    const u32 g = R(1);
    R(5) = R(2);  // sequence index
    mem_write8(R(4) + S_OPTION, R(3));
    const u32 x = STACK_ARG(4), y = STACK_ARG(5);
    R(6) = mem_read32(mem_read32(GROUP_TABLE_WORD) + 4 * g);
    R(7) = mem_read32(R(6) + G_ANIMS);
    mem_write32(R(4) + S_ANIMS, R(7));
    R(0) = mem_read32(R(7) + 4);
    R(1) = 0;
    CALL(g2d_anim_bank_get_sequence);
    R(1) = R(0);
    R(0) = R(4) + S_ANIM;
    R(2) = mem_read32(R(6) + G_CELL_BANK);
    CALL(g2d_cell_anim_init);
    R(0) = mem_read32(R(7) + 4);
    R(1) = R(5);
    CALL(g2d_anim_bank_get_sequence);
    mem_write32(R(4) + S_SEQ, R(0));
    R(1) = R(0);
    R(0) = R(4) + S_ANIM;
    CALL(g2d_cell_anim_set_sequence);
    mem_write32(R(4) + S_LENGTH, sequence_length(mem_read32(R(4) + S_SEQ)));
    mem_write16(R(4) + S_X, x);
    mem_write16(R(4) + S_Y, y);
    POP_RETURN();
}

GUEST_FN(main, 0x02035128, ARM, cell_sprite_update) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + S_ANIMS) == 0) POP_RETURN();
    if (mem_read8(R(4) + S_RESTART) != 0) {
        mem_write8(R(4) + S_RESTART, 0);
        POP_RETURN();
    }
    R(0) = R(4) + S_CTRL;
    CALL(anim_ctrl_advance);
    R(0) = R(4);
    CALL(cell_sprite_apply_frame);
    POP_RETURN();
}

GUEST_FN(main, 0x02035164, ARM, cell_sprite_offset_x) {
    R(0) = (u32)(i32)(i16)mem_read16(R(0) + S_TRANS_X);
    RETURN();
}

GUEST_FN(main, 0x0203516C, ARM, cell_sprite_offset_y) {
    R(0) = (u32)(i32)(i16)mem_read16(R(0) + S_TRANS_Y);
    RETURN();
}

GUEST_FN(main, 0x02035174, ARM, cell_sprite_start_sequence) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);  // one-shot
    R(6) = R(2);  // reverse
    R(7) = R(3);  // keep time
    R(8) = STACK_ARG(4) & 0xFF;
    u32 length = sequence_length(mem_read32(R(4) + S_SEQ));
    if (R(5) != 0) length -= 4096;
    mem_write32(R(4) + S_LENGTH, length);
    const u32 kept = mem_read32(R(4) + S_TIME);
    R(0) = R(4) + S_CTRL;
    R(1) = length;
    CALL(anim_ctrl_init_end);
    mem_write16(R(4) + S_CTRL, R(5));
    if (R(6) != 0) {
        R(0) = R(4) + S_CTRL;
        CALL(anim_ctrl_reverse);
    }
    if (R(7) != 0) {
        mem_write32(R(4) + S_TIME, kept);
        R(0) = R(4);
        CALL(cell_sprite_apply_frame);
        mem_write8(R(4) + S_RESTART, 0);
    } else {
        if (R(8) != 0) {
            R(0) = R(4) + S_CTRL;
            CALL(anim_ctrl_random_frame);
        } else {
            mem_write32(R(4) + S_TIME, 0);
            R(0) = R(4);
            CALL(cell_sprite_apply_frame);
        }
        mem_write8(R(4) + S_RESTART, 1);
    }
    mem_write32(R(4) + S_SPEED, mem_read16(FRAME_STEP) * 4096);
    const u32 mode = R(6) != 0 ? (R(5) != 0 ? 3 : 4) : (R(5) != 0 ? 1 : 2);
    mem_write32(R(4) + S_PLAY_MODE, mode);
    R(0) = R(4);
    CALL(cell_sprite_apply_frame);
    POP_RETURN();
}

GUEST_FN(main, 0x02035294, ARM, cell_sprite_apply_frame) {
    PUSH(4, LR);
    R(4) = R(0);
    const i32 t = (i32)mem_read32(R(4) + S_TIME);
    if (t < 0) {
        mem_write16(R(4) + S_FRAME, 0);
        POP_RETURN();
    }
    const u32 records = mem_read32(mem_read32(R(4) + S_BOUND_SEQ) + Q_RECORDS);
    const u32 frames = mem_read16(mem_read32(R(4) + S_SEQ) + Q_FRAMES);
    i32 acc = 0;
    u32 i = 0;
    while (i < frames) {
        LOOP_BACK();
        const i32 d = (i32)mem_read16(records + 8 * i + 4) * 4096;
        if (acc <= t && t < acc + d) break;
        if (i + 1 < frames) {
            acc += d;
            i++;
        } else {
            // At the last frame a time at or past the length stays there.
            acc += (i32)mem_read16(records + 8 * i + 4) * 4095;
            break;
        }
    }
    mem_write16(R(4) + S_FRAME, i);
    R(0) = R(4) + S_ANIM;
    R(1) = i;
    CALL(g2d_cell_anim_set_frame);
    mem_write32(R(4) + S_ANIM_TIME, (u32)(t - acc));
    POP_RETURN();
}

GUEST_FN(main, 0x0203532C, ARM, cell_sprite_set_speed) {
    mem_write32(R(0) + S_SPEED, mem_read16(FRAME_STEP) * R(1));
    RETURN();
}

namespace {

// The translation interpolated toward the frame the animation moves to.
i32 lerp_offset(CpuContext *ctx, auto site_, u32 s, u32 cur_off, u32 el_type2, u32 el_other, u32 r1, u32 r2,
                u32 r3) {
    R(0) = s + S_ANIM;
    CALL(g2d_anim_ctrl_next_data, r1);
    const u32 e = R(0);
    const u32 type = mem_read32(mem_read32(s + S_BOUND_SEQ) + Q_TYPE) & 0xFF;
    const i32 target = (i16)mem_read16(e + (type == 2 ? el_type2 : el_other));
    R(0) = s + S_ANIM;
    CALL(g2d_anim_ctrl_frame_progress, r2);
    const u32 t = R(0);
    R(0) = (u32)((i32)(i16)mem_read16(s + cur_off) * 4096);
    R(1) = (u32)(target * 4096);
    R(2) = t;
    CALL(fx_lerp, r3);
    return (i32)(R(0) + 2048) >> 12;
}

}  // namespace

GUEST_FN(main, 0x02035344, ARM, cell_sprite_offset_x_lerp) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = (u32)lerp_offset(ctx, site_, R(4), S_TRANS_X, 4, 12, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x02035394, ARM, cell_sprite_offset_y_lerp) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = (u32)lerp_offset(ctx, site_, R(4), S_TRANS_Y, 6, 14, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// ---- the 2D animation pool ----------------------------------------------------------

GUEST_FN(main, 0x02035D94, ARM, anim_slot_engine) {
    R(0) = mem_read8(mem_read32(R(0)) + G_ENGINE);
    RETURN();
}

GUEST_FN(main, 0x02035DA0, THUMB, anim_pool_create) {
    PUSH(LR);
    if (mem_read32(ANIM_POOL_WORD) == 0) {
        R(0) = SLOT_BYTES * POOL_SLOTS;
        R(1) = mem_read32(HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc);
        const u32 pool = R(0);
        if (pool != 0) {
            for (u32 n = 0; n < POOL_SLOTS; n++) {
                LOOP_BACK();
                const u32 s = pool + SLOT_BYTES * n;
                mem_write32(s + 0, 0);
                mem_write32(s + 4, 0);
                mem_write8(s + 8, 0);
                mem_write8(s + 9, 0);
                mem_write8(s + 10, 0);
            }
        }
        mem_write32(ANIM_POOL_WORD, pool);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02035DE4, THUMB, anim_pool_destroy) {
    PUSH(LR);
    const u32 pool = mem_read32(ANIM_POOL_WORD);
    if (pool != 0) {
        R(0) = pool;
        CALL(mem_free);
        mem_write32(ANIM_POOL_WORD, 0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02035E00, ARM, anim_slot_resolve) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);  // out
    R(7) = R(3);  // transform
    R(8) = R(4) + SLOT_BYTES * R(5);
    const u32 group = mem_read32(R(8));
    if (group == 0) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    R(0) = R(8);
    CALL(anim_slot_engine);
    mem_write8(R(6) + 12, R(0));
    const u32 entry = mem_read32(R(8) + 4), index = mem_read8(R(8) + 8);
    if (entry == 0) {
        R(0) = group;
        R(1) = index;
        CALL(res2d_group_cell);
        mem_write32(R(6) + 0, R(0));
        mem_write32(R(6) + 4, 0);
        mem_write32(R(6) + 8, 0);
    } else {
        R(0) = entry;
        R(1) = index;
        CALL(layout_element_cell);
        mem_write32(R(6) + 0, R(0));
        R(0) = R(4);
        R(1) = R(6) + 4;
        R(2) = R(6) + 8;
        CALL(anim_slot_offsets);
    }
    if (R(7) != 0) {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(7);
        CALL(anim_slot_adjust_transform);
    }
    R(0) = mem_read8(R(8) + 9);
    CALL(sprite_option_visible);
    mem_write8(R(6) + 13, R(0));
    R(0) = group;
    CALL(res2d_group_char_base);
    POP_RETURN();
}

GUEST_FN(main, 0x02035ECC, ARM, anim_slot_adjust_transform) {
    R(0) = mem_read8(R(0) + SLOT_BYTES * R(1) + 9);
    R(1) = R(2);
    TAIL(sprite_option_adjust);
}

GUEST_FN(main, 0x02035EE8, ARM, anim_slot_offsets) {
    mem_write32(R(1), 0);
    mem_write32(R(2), 0);
    RETURN();
}

GUEST_FN(main, 0x02035EF8, ARM, anim_slot_set) {
    const u32 slot = R(0);
    mem_write8(slot + 10, R(1));
    mem_write8(slot + 8, R(2));
    mem_write32(slot + 0, R(3));
    mem_write32(slot + 4, STACK_ARG(4));
    mem_write8(slot + 9, STACK_ARG(5));
    RETURN();
}

GUEST_FN(main, 0x02035F18, ARM, anim_slot_bind) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = (u32)(i32)(i16)R(2);  // id
    R(7) = R(3);                 // index
    R(8) = STACK_ARG(4) & 0xFF;  // option
    for (R(9) = 0; R(9) < 106; R(9)++) {
        LOOP_BACK();
        R(0) = R(9);
        R(1) = R(6);
        CALL(res2d_group_has_id);
        if (R(0) != 0) break;
    }
    if (R(9) >= 106) POP_RETURN();
    const u32 group = mem_read32(mem_read32(GROUP_TABLE_WORD) + 4 * R(9));
    if (group == 0) POP_RETURN();
    R(9) = group;
    R(0) = group;
    R(1) = R(6);
    CALL(res2d_group_is_entry);
    u32 entry = 0;
    if (R(0) == 1) {
        R(0) = R(9);
        R(1) = R(6);
        CALL(res2d_group_entry);
        entry = R(0);
    }
    SP_ALLOC(8);
    mem_write32(SP, entry);
    mem_write32(SP + 4, R(8));
    R(0) = R(4) + SLOT_BYTES * R(5);
    R(1) = R(5);
    R(2) = R(7);
    R(3) = R(9);
    CALL(anim_slot_set);
    SP_FREE(8);
    POP_RETURN();
}
