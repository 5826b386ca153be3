// Animation controllers stepping through one sequence of an animation bank
// in 20.12 time with four play modes and callbacks; cell animations that
// turn a controller's shown frame into a cell, a transform and a transfer
// request; and the conversion of a cell into OAM entries.
#include "guest.h"

namespace {

enum : u32 {
    // G2dAnimCtrl
    A_CURRENT = 0,
    A_SHOWN = 4,
    A_REVERSE = 8,
    A_ACTIVE = 12,
    A_TIME = 16,
    A_SPEED = 20,
    A_MODE = 24,
    A_SEQUENCE = 28,
    A_CB_KIND = 32,
    A_CB_PARAM = 36,
    A_CB_FN = 40,
    A_CB_FRAME = 44,
    // Sequence and frame records
    Q_COUNT = 0,
    Q_LOOP_START = 2,
    Q_RESULT_TYPE = 4,
    Q_PLAY_MODE = 8,
    Q_FIRST = 12,
    F_DURATION = 4,
    FRAME_SIZE = 8,
    // G2dCellAnim
    CA_CELL = 48,
    CA_BANK = 52,
    CA_SLOT = 56,
    CA_SRT = 60,
    // G2dSrt
    T_ENABLED = 0,
    T_SCALE_X = 4,
    T_SCALE_Y = 8,
    T_X = 12,
    T_Y = 14,
    T_ANGLE = 16,
    T_FLAGS = 18,

    TRANSFER_TABLE = 0x02062CCC,
    TRANSFER_SIZE = 48,
    OPEN_CORE = 0x027E05F0,
    S_ENABLED = 16,
    S_KIND = 20,
    S_PRE = 24,
    S_POST = 28,
    K_ALLOWED = 48,

    OBJ_WIDTH = 0x02055F20,
    OBJ_HEIGHT = 0x02055F38,
};

u32 first_frame(u32 c) { return mem_read32(mem_read32(c + A_SEQUENCE) + Q_FIRST); }
u32 frame_count(u32 c) { return mem_read16(mem_read32(c + A_SEQUENCE) + Q_COUNT); }
u32 loop_start(u32 c) { return mem_read16(mem_read32(c + A_SEQUENCE) + Q_LOOP_START); }
u32 duration(u32 frame) { return mem_read16(frame + F_DURATION); }
u32 play_mode(u32 c) {
    const u32 o = mem_read32(c + A_MODE);
    return o != 0 ? o : mem_read32(mem_read32(c + A_SEQUENCE) + Q_PLAY_MODE);
}
// Forward when the reverse flag differs from (speed > 0).
bool forward(u32 c) { return mem_read32(c + A_REVERSE) != ((i32)mem_read32(c + A_SPEED) > 0 ? 1u : 0u); }

// A looping sequence needs a frame that takes time, or restarting it
// would pass its frames and end again at once, without end.
bool all_frames_instant(CpuContext *ctx, u32 c) {
    const u32 first = first_frame(c), n = frame_count(c);
    for (u32 j = 0; j < n; j++) {
        LOOP_BACK();
        if (duration(first + FRAME_SIZE * j) != 0) return false;
    }
    return true;
}

}  // namespace

// ---- Animation controller ---------------------------------------------------------

// r0 = controller: the end of the sequence was passed.
GUEST_FN(main, 0x020280C0, ARM, g2d_anim_ctrl_on_end) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 c = R(4);
    const u32 mode = play_mode(c);
    bool finish = true;
    if (mode == 3 || mode == 4) {
        mem_write32(c + A_REVERSE, mem_read32(c + A_REVERSE) ^ 1);
        finish = mem_read32(c + A_CURRENT) <= first_frame(c) + FRAME_SIZE * loop_start(c) - FRAME_SIZE;
    }
    if (finish) {
        if (mem_read32(c + A_CB_KIND) == 1 && mem_read32(c + A_CB_FN) != 0) {
            R(0) = mem_read32(c + A_CB_PARAM);
            R(1) = mem_read32(c + A_TIME);
            CALL_REG(mem_read32(c + A_CB_FN));
        }
        const u32 again = play_mode(c);
        if (again == 2 || again == 4) {
            if (all_frames_instant(ctx, c)) {
                mem_write32(c + A_ACTIVE, 0);
            } else {
                R(0) = c;
                CALL(g2d_anim_ctrl_reset);
            }
        } else if (again == 1 || again == 3) {
            mem_write32(c + A_ACTIVE, 0);
        }
    }
    const u32 first = first_frame(c), last = first + FRAME_SIZE * (frame_count(c) - 1);
    const u32 cur = mem_read32(c + A_CURRENT);
    if (cur > last) mem_write32(c + A_CURRENT, last);
    else if (cur < first) mem_write32(c + A_CURRENT, first);
    POP_RETURN();
}

// r0 = controller, r1 = index: 1 and the frame made current, or 0.
GUEST_FN(main, 0x020281D4, ARM, g2d_anim_ctrl_set_frame) {
    const u32 c = R(0), index = R(1);
    if (index >= frame_count(c)) {
        R(0) = 0;
        RETURN();
    }
    const u32 f = first_frame(c) + FRAME_SIZE * index;
    mem_write32(c + A_CURRENT, f);
    if (duration(f) != 0) mem_write32(c + A_SHOWN, f);
    R(0) = 1;
    RETURN();
}

GUEST_FN(main, 0x0202820C, ARM, g2d_anim_ctrl_current_data) {
    R(0) = mem_read32(mem_read32(R(0) + A_SHOWN));
    RETURN();
}

GUEST_FN(main, 0x02028218, ARM, g2d_anim_ctrl_next_data) {
    const u32 c = R(0);
    const u32 first = first_frame(c), last = first + FRAME_SIZE * (frame_count(c) - 1);
    u32 f = mem_read32(c + A_CURRENT) + (forward(c) ? FRAME_SIZE : 0u - FRAME_SIZE);
    if (f > last) f = last;
    if (f < first) f = first;
    R(0) = mem_read32(f);
    RETURN();
}

GUEST_FN(main, 0x0202826C, ARM, g2d_anim_ctrl_frame_progress) {
    PUSH(4, LR);
    const u32 c = R(0);
    R(0) = mem_read32(c + A_TIME);
    R(1) = duration(mem_read32(c + A_CURRENT)) << 12;
    CALL(fx_div);
    POP_RETURN();
}

// r0 = controller, r1 = step (20.12 frames): 1 when a frame change happened.
GUEST_FN(main, 0x02028288, ARM, g2d_anim_ctrl_tick) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 c = R(4);
    if (mem_read32(c + A_ACTIVE) != 1) {
        R(0) = 0;
        POP_RETURN();
    }
    i32 delta = (i32)(((i64)(i32)mem_read32(c + A_SPEED) * (i32)R(1) + 2048) >> 12);
    if (delta < 0) delta = -delta;
    mem_write32(c + A_TIME, mem_read32(c + A_TIME) + (u32)delta);
    R(5) = 0;  // changed
    while (mem_read32(c + A_ACTIVE) != 0 &&
           (i32)mem_read32(c + A_TIME) >= (i32)(duration(mem_read32(c + A_CURRENT)) << 12)) {
        LOOP_BACK();
        R(5) = 1;
        mem_write32(c + A_TIME, mem_read32(c + A_TIME) - duration(mem_read32(c + A_CURRENT)) * 4096);
        const bool fwd = forward(c);
        const u32 cur = mem_read32(c + A_CURRENT) + (fwd ? FRAME_SIZE : 0u - FRAME_SIZE);
        mem_write32(c + A_CURRENT, cur);
        const u32 first = first_frame(c);
        if (fwd ? cur >= first + FRAME_SIZE * frame_count(c)
                : cur <= first + FRAME_SIZE * loop_start(c) - FRAME_SIZE) {
            R(0) = c;
            CALL(g2d_anim_ctrl_on_end);
        }
        const u32 now = mem_read32(c + A_CURRENT);
        if (duration(now) != 0) mem_write32(c + A_SHOWN, now);
        const u32 kind = mem_read32(c + A_CB_KIND);
        const u32 index = ((now - first_frame(c)) / FRAME_SIZE) & 0xFFFF;
        if (((kind == 2 && index == mem_read16(c + A_CB_FRAME)) || kind == 3) && mem_read32(c + A_CB_FN) != 0) {
            R(0) = mem_read32(c + A_CB_PARAM);
            R(1) = index;
            CALL_REG(mem_read32(c + A_CB_FN));
        }
    }
    R(0) = R(5);
    POP_RETURN();
}

GUEST_FN(main, 0x0202843C, ARM, g2d_anim_ctrl_seek_frame) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(g2d_anim_ctrl_set_frame);
    if (R(0) == 1) mem_write32(R(4) + A_TIME, 0);
    POP_RETURN();
}

GUEST_FN(main, 0x02028458, ARM, g2d_anim_ctrl_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + A_CB_KIND;
    CALL(g2d_anim_ctrl_clear_callback);
    const u32 c = R(4);
    mem_write32(c + A_CURRENT, 0);
    mem_write32(c + A_SHOWN, 0);
    mem_write32(c + A_REVERSE, 0);
    mem_write32(c + A_ACTIVE, 1);
    mem_write32(c + A_TIME, 0);
    mem_write32(c + A_SPEED, 4096);
    mem_write32(c + A_MODE, 0);
    mem_write32(c + A_SEQUENCE, 0);
    POP_RETURN();
}

GUEST_FN(main, 0x02028498, ARM, g2d_anim_ctrl_clear_callback) {
    mem_write32(R(0) + 0, 0);
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 8, 0);
    mem_write16(R(0) + 12, 0);
    RETURN();
}

// r0 = controller: on its start frame, then a tick of 0.
GUEST_FN(main, 0x020284B0, ARM, g2d_anim_ctrl_reset) {
    const u32 c = R(0);
    const u32 first = first_frame(c);
    const u32 f = forward(c) ? first + FRAME_SIZE * loop_start(c) : first + FRAME_SIZE * (frame_count(c) - 1);
    mem_write32(c + A_CURRENT, f);
    mem_write32(c + A_SHOWN, f);
    mem_write32(c + A_TIME, 0);
    R(1) = 0;
    TAIL(g2d_anim_ctrl_tick);
}

GUEST_FN(main, 0x02028510, ARM, g2d_anim_ctrl_set_sequence) {
    mem_write32(R(0) + A_SEQUENCE, R(1));
    TAIL(g2d_anim_ctrl_reset);
}

// ---- Transform record ---------------------------------------------------------

GUEST_FN(main, 0x02027C04, ARM, g2d_srt_set_trans) {
    if (mem_read32(R(0) + T_ENABLED) != 1) RETURN();
    mem_write16(R(0) + T_FLAGS, mem_read16(R(0) + T_FLAGS) | 8);
    mem_write16(R(0) + T_X, R(1));
    mem_write16(R(0) + T_Y, R(2));
    RETURN();
}

GUEST_FN(main, 0x02027C28, ARM, g2d_srt_set_rot) {
    if (mem_read32(R(0) + T_ENABLED) != 1) RETURN();
    mem_write16(R(0) + T_FLAGS, mem_read16(R(0) + T_FLAGS) | 4);
    mem_write16(R(0) + T_ANGLE, R(1));
    RETURN();
}

GUEST_FN(main, 0x02027C48, ARM, g2d_srt_set_scale) {
    if (mem_read32(R(0) + T_ENABLED) != 1) RETURN();
    mem_write16(R(0) + T_FLAGS, mem_read16(R(0) + T_FLAGS) | 2);
    mem_write32(R(0) + T_SCALE_X, R(1));
    mem_write32(R(0) + T_SCALE_Y, R(2));
    RETURN();
}

GUEST_FN(main, 0x02027C68, ARM, g2d_srt_init) {
    mem_write32(R(0) + T_ENABLED, R(1));
    TAIL(g2d_srt_reset);
}

GUEST_FN(main, 0x02027C78, ARM, g2d_srt_reset) {
    for (u32 o = 4; o < 28; o += 4) mem_write32(R(0) + o, 0);
    mem_write32(R(0) + T_SCALE_X, 4096);
    mem_write32(R(0) + T_SCALE_Y, 4096);
    RETURN();
}

// ---- Cell animation -----------------------------------------------------------------

// r0 = cell to draw, r1 = transfer slot or -1: drawn on the open pass, the
// slot marked with the surface's kind.
GUEST_FN(main, 0x02027140, ARM, g2d_render_cell_anim) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(OPEN_CORE);
    R(7) = mem_read32(R(6));
    if (mem_read32(R(7) + S_ENABLED) == 0) POP_RETURN();
    mem_write32(R(6) + K_ALLOWED, 1);
    if (mem_read32(R(7) + S_PRE) != 0) {
        R(0) = R(6);
        R(1) = R(4);
        CALL_REG(mem_read32(R(7) + S_PRE));
    }
    if (mem_read32(R(6) + K_ALLOWED) != 0) {
        const u32 kind = mem_read32(R(7) + S_KIND);
        if (R(5) != 0xFFFFFFFF) {
            R(0) = R(5);
            CALL(g2d_cell_transfer_state);
            mem_write32(R(0) + 32, mem_read32(R(0) + 32) | lsl_reg(1, kind));
        }
        R(0) = R(7);
        R(1) = R(4);
        if (kind == 0) CALL(g2d_draw_cell_quads);
        else if (kind == 1 || kind == 2) CALL(g2d_draw_cell_oam);
    }
    if (mem_read32(R(7) + S_POST) != 0) {
        R(0) = R(6);
        R(1) = R(4);
        CALL_REG(mem_read32(R(7) + S_POST));
    }
    POP_RETURN();
}

// r0 = cell animation: the shown frame's cell, transform and transfer.
GUEST_FN(main, 0x02028520, ARM, g2d_cell_anim_apply_frame) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (duration(mem_read32(R(4) + A_SHOWN)) == 0) POP_RETURN();
    CALL(g2d_anim_ctrl_current_data);
    R(5) = R(0);
    R(0) = mem_read32(R(4) + CA_BANK);
    R(1) = mem_read16(R(5));
    CALL(g2d_cell_bank_get_cell);
    mem_write32(R(4) + CA_CELL, R(0));
    R(0) = R(4) + CA_SRT;
    R(1) = 1;
    CALL(g2d_srt_init);
    const u32 type = mem_read32(mem_read32(R(4) + A_SEQUENCE) + Q_RESULT_TYPE) & 0xFF;
    if (type == 2) {
        R(0) = R(4) + CA_SRT;
        R(1) = (u32)(i32)(i16)mem_read16(R(5) + 4);
        R(2) = (u32)(i32)(i16)mem_read16(R(5) + 6);
        CALL(g2d_srt_set_trans);
    } else if (type != 0) {
        R(0) = R(4) + CA_SRT;
        R(1) = mem_read32(R(5) + 4);
        R(2) = mem_read32(R(5) + 8);
        CALL(g2d_srt_set_scale);
        R(0) = R(4) + CA_SRT;
        R(1) = mem_read16(R(5) + 2);
        CALL(g2d_srt_set_rot);
        R(0) = R(4) + CA_SRT;
        R(1) = (u32)(i32)(i16)mem_read16(R(5) + 12);
        R(2) = (u32)(i32)(i16)mem_read16(R(5) + 14);
        CALL(g2d_srt_set_trans);
    }
    const u32 transfers = mem_read32(mem_read32(R(4) + CA_BANK) + 12);
    const u32 slot = mem_read32(R(4) + CA_SLOT);
    if (transfers != 0 && slot != 0xFFFFFFFF) {
        const u32 e = mem_read32(transfers + 4) + 8 * mem_read16(R(5));
        R(0) = slot;
        R(1) = mem_read32(e);
        R(2) = mem_read32(e + 4);
        CALL(g2d_cell_transfer_request);
    }
    POP_RETURN();
}

// r0 = cell animation, r1 = sequence, r2 = cell bank.
GUEST_FN(main, 0x02028610, ARM, g2d_cell_anim_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write32(R(4) + CA_BANK, R(2));
    mem_write32(R(4) + CA_SLOT, 0xFFFFFFFF);
    R(0) = R(4) + CA_SRT;
    R(1) = 1;
    CALL(g2d_srt_init);
    R(0) = R(4);
    CALL(g2d_anim_ctrl_init);
    R(0) = R(4);
    R(1) = R(5);
    CALL(g2d_cell_anim_set_sequence);
    POP_RETURN();
}

GUEST_FN(main, 0x0202864C, ARM, g2d_cell_anim_set_sequence) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(g2d_anim_ctrl_set_sequence);
    R(0) = R(4);
    CALL(g2d_cell_anim_apply_frame);
    POP_RETURN();
}

GUEST_FN(main, 0x02028664, ARM, g2d_cell_anim_set_frame) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(g2d_anim_ctrl_seek_frame);
    if (R(0) == 1) {
        R(0) = R(4);
        CALL(g2d_cell_anim_apply_frame);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020289E8, ARM, g2d_cell_transfer_state) {
    R(0) = mem_read32(TRANSFER_TABLE) + TRANSFER_SIZE * R(0);
    RETURN();
}

GUEST_FN(main, 0x02028A00, ARM, g2d_cell_transfer_request) {
    PUSH(4-6, LR);
    R(5) = R(1);
    R(6) = R(2);
    CALL(g2d_cell_transfer_state);
    mem_write32(R(0) + 36, 0xFFFFFFFF);
    mem_write32(R(0) + 40, R(5));
    mem_write32(R(0) + 44, R(6));
    POP_RETURN();
}

// ---- Cell to OAM ---------------------------------------------------------------------

// r0 OAM buffer, r1 maximum, r2 cell, r3 matrix or 0; stack +0 offset or 0,
// +4 affine index, +8 double-size flag: the number of entries written.
GUEST_FN(main, 0x02028684, ARM, g2d_cell_make_oam) {
    const u32 out = R(0), cell = R(2), m = R(3);
    const u32 offset = STACK_ARG(4), index = STACK_ARG(5) & 0xFFFF, dbl = STACK_ARG(6);
    const u32 n = R(1) < mem_read16(cell) ? R(1) : mem_read16(cell);
    const u32 list = mem_read32(cell + 4);
    for (u32 i = 0; (i & 0xFFFF) < n; i++) {
        LOOP_BACK();
        const u32 src = list + 6 * i, dst = out + 8 * i;
        for (u32 h = 0; h < 6; h += 2) mem_write16(dst + h, mem_read16(src + h));
        if (m == 0 && offset == 0) continue;
        u32 w = mem_read32(dst);
        i32 x = ((i32)(w << 7) >> 23) * 4096, y = ((i32)(w << 24) >> 24) * 4096;
        if (m != 0) {
            const u32 t = ((w >> 14) & 3) * 4 + (w >> 30);
            const i32 width = (i32)mem_read16(OBJ_WIDTH + 2 * t), height = (i32)mem_read16(OBJ_HEIGHT + 2 * t);
            if ((w & 0x300) == 0x300) {
                x += width * 2048;
                y += height * 2048;
            }
            const i64 m00 = (i32)mem_read32(m), m01 = (i32)mem_read32(m + 4), m10 = (i32)mem_read32(m + 8),
                      m11 = (i32)mem_read32(m + 12);
            const i32 x1 = (i32)((m00 * x + m10 * y + 4096) >> 12);
            const i32 y1 = (i32)((m01 * x + m11 * y + 4096) >> 12);
            w = (w & 0xC1FFFCFF) | (dbl != 0 ? 0x300 : 0x100) | index << 25;
            mem_write32(dst, w);
            const i32 hw = width >> 1, hh = height >> 1;
            x = (i32)((u32)x1 + (u32)hw * (u32)(m00 - 4096) + (u32)hh * (u32)m10);
            y = (i32)((u32)y1 + (u32)hw * (u32)m01 + (u32)hh * (u32)(m11 - 4096));
            if (dbl != 0) {
                x -= hw * 4096;
                y -= hh * 4096;
            }
        }
        if (offset != 0) {
            x += (i32)mem_read32(offset);
            y += (i32)mem_read32(offset + 4);
        }
        w = (w & 0xFE00FF00) | ((u32)((y + 2048) >> 12) & 0xFF) | (((u32)(x + 2048) << 4) & 0x01FF0000);
        mem_write32(dst, w);
    }
    R(0) = n;
    RETURN();
}
