// The touch-panel library. The ARM7 reads the panel and answers requests on
// FIFO tag 6: one sample now, start automatic sampling into a ring, stop it.
// Replies and the ARM7's notices of new ring samples come back through
// tp_fifo_callback in the FIFO receive interrupt. Raw 12-bit readings become
// screen coordinates through a two-point calibration taken from the
// console's user settings.
//
// Message data (26 bits): bit 25 first packet, bit 24 last packet (on a
// reply: the reply flag), bits 16-23 packet number, bits 8-14 command, bits
// 0-7 a parameter byte (a reply's result), later packets bits 0-15.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    // TpWork
    TP_WORK = 0x0205AA24,
    TP_INITIALISED = TP_WORK + 0,   // u16
    TP_CALLBACK = TP_WORK + 4,      // callback(command, result, argument) or 0
    TP_SAMPLE = TP_WORK + 8,        // TpSample: the newest single sample, raw
    TP_INDEX = TP_WORK + 16,        // u16 ring index of the newest automatic sample
    TP_FREQUENCY = TP_WORK + 18,    // u16
    TP_BUFFER = TP_WORK + 20,       // ring of TpSample
    TP_SIZE = TP_WORK + 24,         // u16 ring entries
    TP_X0 = TP_WORK + 28,           // raw x at screen x 0, times 4
    TP_XDOT = TP_WORK + 32,         // raw units per dot, times 256
    TP_XSCALE = TP_WORK + 36,       // 0x10000000 / xDotSize
    TP_Y0 = TP_WORK + 40,
    TP_YDOT = TP_WORK + 44,
    TP_YSCALE = TP_WORK + 48,
    TP_CALIBRATED = TP_WORK + 52,   // u16
    TP_STATE = TP_WORK + 54,        // u16: 2 while automatic sampling runs
    TP_ERROR = TP_WORK + 56,        // u16, bit per command
    TP_BUSY = TP_WORK + 58,         // u16, bit per command

    // TpSample offsets
    S_X = 0, S_Y = 2, S_TOUCH = 4, S_VALID = 6,
    // TpCalibParam offsets
    C_X0 = 0, C_Y0 = 2, C_XDOT = 4, C_YDOT = 6,

    // The raw touch word, written by the ARM7 as two halfwords.
    RAW_LOW = 0x027FFFAA,
    RAW_HIGH = 0x027FFFAC,
    // The owner's calibration points in the user settings.
    USER_SETTINGS = 0x027FFC80,

    REG_DIVCNT = 0x04000280,
    REG_DIV_NUMER = 0x04000290,
    REG_DIV_DENOM = 0x04000298,
    REG_DIV_DENOM_HIGH = 0x0400029C,
    REG_DIV_RESULT = 0x040002A0,
    DIVCNT_BUSY = 0x8000,

    TP_TAG = 6,
    CMD_SAMPLE = 0,
    CMD_AUTO_START = 1,
    CMD_AUTO_STOP = 2,
    CMD_AUTO_NOTICE = 16,
    REPLY_FLAG = 0x01000000,
    RESULT_SEND_FAILED = 4,
};

// Reads the raw word the ARM7 left in the system area through an aligned
// stack word and stores it decoded into the TpSample at `out`: x bits 0-11,
// y bits 12-23, touch bit 24, validity bits 25-26.
void store_raw_sample(CpuContext *ctx, u32 out) {
    SP -= 4;
    mem_write16(SP, mem_read16(RAW_LOW));
    mem_write16(SP + 2, mem_read16(RAW_HIGH));
    const u32 raw = mem_read32(SP);
    SP += 4;
    mem_write16(out + S_X, (u16)(raw & 0xFFF));
    mem_write16(out + S_Y, (u16)((raw >> 12) & 0xFFF));
    mem_write16(out + S_TOUCH, (u16)((raw >> 24) & 1));
    mem_write16(out + S_VALID, (u16)((raw >> 25) & 3));
}

// Calls the user callback, when there is one, with (command, result,
// argument).
void notify(CpuContext *ctx, auto site_, u32 command, u32 result, u32 argument, u32 ret) {
    R(3) = mem_read32(TP_CALLBACK);
    if (R(3) == 0) return;
    R(0) = command;
    R(1) = result;
    R(2) = argument;
    CALL_REG(R(3), ret);
}

// Sends the packets of one request on tag 6 with interrupts off, stopping
// at the first that the FIFO refuses. Sent: the command is busy and its
// error bit clear. Refused: its error bit is set and the callback hears
// result 4; the busy bit is left alone. Uses r4 (saved by the caller).
void send_request(CpuContext *ctx, auto site_, u32 command, const u32 *packets, int count, u32 ret) {
    R(4) = IRQ_DISABLE(ret);
    bool sent = true;
    for (int k = 0; k < count; k++) {
        R(0) = TP_TAG;
        R(1) = packets[k];
        R(2) = 0;
        CALL(pxi_send_word, ret + 4 + 8 * (u32)k);
        if ((i32)R(0) < 0) {
            sent = false;
            break;
        }
        if (k + 1 < count) LOOP_BACK();
    }
    const u32 bit = lsl_reg(1, command);
    if (sent) {
        mem_write16(TP_BUSY, (u16)(mem_read16(TP_BUSY) | bit));
        mem_write16(TP_ERROR, (u16)(mem_read16(TP_ERROR) & ~bit));
        IRQ_RESTORE(R(4), ret + 0x20);
        return;
    }
    IRQ_RESTORE(R(4), ret + 0x24);
    mem_write16(TP_ERROR, (u16)(mem_read16(TP_ERROR) | bit));
    notify(ctx, site_, command, RESULT_SEND_FAILED, 0, ret + 0x28);
}

// Starts one 32-by-32-bit division (DIVCNT mode 0).
void divide_start(u32 numerator, u32 denominator) {
    mem_write16(REG_DIVCNT, 0);
    mem_write32(REG_DIV_NUMER, numerator);
    mem_write32(REG_DIV_DENOM, denominator);
    mem_write32(REG_DIV_DENOM_HIGH, 0);
}

u32 divide_result(CpuContext *ctx) {
    while (mem_read16(REG_DIVCNT) & DIVCNT_BUSY) LOOP_BACK();
    return mem_read32(REG_DIV_RESULT);
}

// Bits 7 to 22 of ((raw1 + raw2) << 8) - (screen1 + screen2) x dot, as a
// signed 16-bit value: the raw reading at screen 0, times 4.
u16 calibration_origin(u32 raw1, u32 raw2, u32 screen1, u32 screen2, u32 dot) {
    const u32 d = ((raw1 + raw2) << 8) - (screen1 + screen2) * dot;
    return (u16)((i32)(d << 9) >> 16);
}

// One axis of tp_calibrate_point: bits 22 to 53 of (raw x 4 - origin) x
// scale, its low halfword clamped to 0..limit.
u16 calibrate_axis(u32 raw, u32 origin, u32 scale, i32 limit) {
    const i64 product = (i64)(i32)(raw * 4 - origin) * (i64)(i32)scale;
    const i32 v = (i16)(u16)(u32)(product >> 22);
    if (v < 0) return 0;
    if (v > limit) return (u16)limit;
    return (u16)v;
}

}  // namespace

// ---- Receiving ---------------------------------------------------------------

// r0 = tag, r1 = data, r2 = flag. Runs in the FIFO receive interrupt.
GUEST_FN(main, 0x02009FBC, ARM, tp_fifo_callback) {
    PUSH(4, 5, LR);
    R(4) = (R(1) >> 8) & 0x7F;  // command
    R(5) = R(1);
    const u32 bit = lsl_reg(1, R(4));

    // A word of ours that found no receiver on the ARM7 came back flagged.
    if (R(2) != 0) {
        mem_write16(TP_ERROR, (u16)(mem_read16(TP_ERROR) | bit));
        notify(ctx, site_, R(4), RESULT_SEND_FAILED, 0, 0x02009FF8);
        POP_RETURN(0x02009FFC);
    }

    // A new automatic sample: the index moves on first, then the entry is
    // written, so the first sample after a start lands in entry 1.
    if (R(4) == CMD_AUTO_NOTICE) {
        u32 index = mem_read16(TP_INDEX) + 1u;
        if (index >= mem_read16(TP_SIZE)) index = 0;
        mem_write16(TP_INDEX, (u16)index);
        store_raw_sample(ctx, mem_read32(TP_BUFFER) + 8 * mem_read16(TP_INDEX));
        notify(ctx, site_, CMD_AUTO_NOTICE, 0, mem_read16(TP_INDEX) & 0xFF, 0x0200A0C0);
        POP_RETURN(0x0200A0C4);
    }

    if ((R(5) & REPLY_FLAG) == 0) POP_RETURN(0x0200A0D0);

    const u32 result = R(5) & 0xFF;
    if (result == 1 || result > 4) {
        // The ARM7 reports a state it cannot have: stop for good.
        CALL(os_terminate, 0x0200A0F0);
        POP_RETURN(0x0200A0F4);
    }
    if (result != 0) {
        // ARM7 results 2, 3 and 4 reach the callback as 1, 2 and 3.
        mem_write16(TP_ERROR, (u16)(mem_read16(TP_ERROR) | bit));
        mem_write16(TP_BUSY, (u16)(mem_read16(TP_BUSY) & ~bit));
        notify(ctx, site_, R(4), result - 1, 0, 0x0200A148);
        POP_RETURN(0x0200A14C);
    }

    switch (R(4)) {
    case CMD_SAMPLE:
        store_raw_sample(ctx, TP_SAMPLE);
        mem_write16(TP_STATE, 0);
        break;
    case CMD_AUTO_START: mem_write16(TP_STATE, 2); break;
    case CMD_AUTO_STOP: mem_write16(TP_STATE, 0); break;
    default: break;
    }
    mem_write16(TP_BUSY, (u16)(mem_read16(TP_BUSY) & ~bit));
    notify(ctx, site_, R(4), 0, 0, 0x0200A230);
    POP_RETURN(0x0200A234);
}

// ---- Start-up --------------------------------------------------------------------

// Once: the FIFO layer, a cleared work area, then a wait until the ARM7
// listens on tag 6 before the receiver is installed.
GUEST_FN(main, 0x0200A23C, THUMB, tp_init) {
    PUSH(LR);
    if (mem_read16(TP_INITIALISED) != 0) POP_RETURN(0x0200A244);
    mem_write16(TP_INITIALISED, 1);
    CALL(veneer_02008A50, 0x0200A24C);
    mem_write16(TP_INDEX, 0);
    mem_write32(TP_CALLBACK, 0);
    mem_write32(TP_BUFFER, 0);
    mem_write16(TP_STATE, 0);
    mem_write16(TP_CALIBRATED, 0);
    mem_write16(TP_BUSY, 0);
    mem_write16(TP_ERROR, 0);

    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = TP_TAG;
        R(1) = 1;
        CALL(pxi_is_callback_ready, 0x0200A26A);
        if (R(0) != 0) break;
        LOOP_BACK();
        guest_wait_round(start, "touch panel to register tag 6");
    }
    R(0) = TP_TAG;
    R(1) = FN_PTR(tp_fifo_callback);
    CALL(pxi_set_fifo_callback, 0x0200A278);
    POP_RETURN(0x0200A27A);
}

// ---- Calibration -------------------------------------------------------------------

// r0 = TpCalibParam to fill from the owner's calibration points. All-zero
// or unusable points give a zeroed record. Returns 1 in every case.
GUEST_FN(main, 0x0200A284, ARM, tp_get_user_calibration) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 raw_x1 = mem_read16(USER_SETTINGS + 0x58);
    const u32 raw_y1 = mem_read16(USER_SETTINGS + 0x5A);
    const u32 raw_x2 = mem_read16(USER_SETTINGS + 0x5E);
    const u32 raw_y2 = mem_read16(USER_SETTINGS + 0x60);
    bool usable = false;
    if (raw_x1 != 0 || raw_x2 != 0 || raw_y1 != 0 || raw_y2 != 0) {
        SP -= 20;
        mem_write32(SP + 0, mem_read8(USER_SETTINGS + 0x5D));   // screen y1
        mem_write32(SP + 4, raw_x2);
        mem_write32(SP + 8, raw_y2);
        mem_write32(SP + 12, mem_read8(USER_SETTINGS + 0x62));  // screen x2
        mem_write32(SP + 16, mem_read8(USER_SETTINGS + 0x63));  // screen y2
        R(0) = R(4);
        R(1) = raw_x1;
        R(2) = raw_y1;
        R(3) = mem_read8(USER_SETTINGS + 0x5C);                  // screen x1
        CALL(tp_calc_calibration, 0x0200A2F0);
        SP += 20;
        usable = R(0) == 0;
    }
    if (!usable) {
        mem_write16(R(4) + C_X0, 0);
        mem_write16(R(4) + C_Y0, 0);
        mem_write16(R(4) + C_XDOT, 0);
        mem_write16(R(4) + C_YDOT, 0);
    }
    R(0) = 1;
    POP_RETURN(0x0200A314);
}

// r0 = TpCalibParam or 0. A record's dot sizes become the scales the point
// conversion multiplies with (0x10000000 / dot size, through the divider
// with interrupts off); null makes the conversion pass raw values through.
GUEST_FN(main, 0x0200A318, ARM, tp_set_calibration) {
    if (R(0) == 0) {
        mem_write16(TP_CALIBRATED, 0);
        RETURN_TO(LR, 0x0200A328);
    }
    PUSH(4, 5, LR);
    R(5) = R(0);
    R(4) = IRQ_DISABLE(0x0200A338);

    struct Axis { u32 origin_field, dot_field, work_origin, work_dot, work_scale; };
    const Axis axes[2] = {{C_X0, C_XDOT, TP_X0, TP_XDOT, TP_XSCALE}, {C_Y0, C_YDOT, TP_Y0, TP_YDOT, TP_YSCALE}};
    for (const Axis &a : axes) {
        const u32 dot = (u32)(i32)(i16)mem_read16(R(5) + a.dot_field);
        if (dot != 0) {
            divide_start(0x10000000, dot);
            mem_write32(a.work_origin, (u32)(i32)(i16)mem_read16(R(5) + a.origin_field));
            mem_write32(a.work_dot, dot);
            mem_write32(a.work_scale, divide_result(ctx));
        } else {
            mem_write32(a.work_origin, 0);
            mem_write32(a.work_dot, 0);
            mem_write32(a.work_scale, 0);
        }
    }

    IRQ_RESTORE(R(4), 0x0200A428);
    mem_write16(TP_CALIBRATED, 1);
    POP_RETURN(0x0200A43C);
}

// r0 = TpCalibParam to fill, r1 raw x1, r2 raw y1, r3 screen x1, stack:
// screen y1, raw x2, raw y2, screen x2, screen y2 (low halfwords). Returns 1
// and leaves the record alone when the points cannot give a calibration,
// 1 when a dot size does not fit 16 bits, else 0.
GUEST_FN(main, 0x0200A6E4, ARM, tp_calc_calibration) {
    const u32 raw_x1 = R(1) & 0xFFFF, raw_y1 = R(2) & 0xFFFF, sx1 = R(3) & 0xFFFF;
    const u32 sy1 = mem_read32(SP + 0) & 0xFFFF;
    const u32 raw_x2 = mem_read32(SP + 4) & 0xFFFF;
    const u32 raw_y2 = mem_read32(SP + 8) & 0xFFFF;
    const u32 sx2 = mem_read32(SP + 12) & 0xFFFF;
    const u32 sy2 = mem_read32(SP + 16) & 0xFFFF;
    if (raw_x1 >= 4096 || raw_y1 >= 4096 || raw_x2 >= 4096 || raw_y2 >= 4096 || sx1 >= 256 || sx2 >= 256 ||
        sy1 >= 192 || sy2 >= 192 || sx1 == sx2 || sy1 == sy2 || raw_x1 == raw_x2 || raw_y1 == raw_y2) {
        R(0) = 1;
        RETURN_TO(LR, 0x0200A7A8);
    }

    PUSH(4, 5, LR);
    R(5) = R(0);
    R(4) = IRQ_DISABLE(0x0200A7B4);

    divide_start((raw_x1 - raw_x2) << 8, sx1 - sx2);
    const i32 x_dot = (i32)divide_result(ctx);
    // The y division runs while the x values are stored.
    divide_start((raw_y1 - raw_y2) << 8, sy1 - sy2);
    if (x_dot >= 0x8000 || x_dot < -0x8000) {
        IRQ_RESTORE(R(4), 0x0200A830);
        R(0) = 1;
        POP_RETURN(0x0200A838);
    }
    mem_write16(R(5) + C_XDOT, (u16)x_dot);
    mem_write16(R(5) + C_X0, calibration_origin(raw_x1, raw_x2, sx1, sx2, (u32)x_dot));

    const i32 y_dot = (i32)divide_result(ctx);
    IRQ_RESTORE(R(4), 0x0200A888);
    if (y_dot >= 0x8000 || y_dot < -0x8000) {
        R(0) = 1;
        POP_RETURN(0x0200A894);
    }
    mem_write16(R(5) + C_YDOT, (u16)y_dot);
    mem_write16(R(5) + C_Y0, calibration_origin(raw_y1, raw_y2, sy1, sy2, (u32)y_dot));
    R(0) = 0;
    POP_RETURN(0x0200A8CC);
}

// r0 = output TpSample, r1 = input TpSample (may be the same): screen
// coordinates clamped to 0-255 and 0-191; a pen-up sample gives (0, 0).
// Without a calibration the raw values pass through.
GUEST_FN(main, 0x0200A8D0, ARM, tp_calibrate_point) {
    if (mem_read16(TP_CALIBRATED) == 0) {
        mem_write16(R(0) + S_X, mem_read16(R(1) + S_X));
        mem_write16(R(0) + S_Y, mem_read16(R(1) + S_Y));
        mem_write16(R(0) + S_TOUCH, mem_read16(R(1) + S_TOUCH));
        mem_write16(R(0) + S_VALID, mem_read16(R(1) + S_VALID));
        RETURN_TO(LR, 0x0200A90C);
    }
    mem_write16(R(0) + S_TOUCH, mem_read16(R(1) + S_TOUCH));
    mem_write16(R(0) + S_VALID, mem_read16(R(1) + S_VALID));
    if (mem_read16(R(1) + S_TOUCH) == 0) {
        mem_write16(R(0) + S_X, 0);
        mem_write16(R(0) + S_Y, 0);
        RETURN_TO(LR, 0x0200A938);
    }
    mem_write16(R(0) + S_X, calibrate_axis(mem_read16(R(1) + S_X), mem_read32(TP_X0), mem_read32(TP_XSCALE), 255));
    mem_write16(R(0) + S_Y, calibrate_axis(mem_read16(R(1) + S_Y), mem_read32(TP_Y0), mem_read32(TP_YSCALE), 191));
    RETURN_TO(LR, 0x0200A9F0);
}

// ---- Requests ---------------------------------------------------------------------

// One sample now; the reply stores it as the newest single sample.
GUEST_FN(main, 0x0200A440, ARM, tp_request_sample_async) {
    PUSH(4, LR);
    const u32 packets[1] = {0x03000000};
    send_request(ctx, site_, CMD_SAMPLE, packets, 1, 0x0200A450);
    POP_RETURN(0x0200A4D0);
}

// r0 = output TpSample: the newest single sample, calibrated; returns 1 and
// leaves the output alone when the last single-sample request failed.
GUEST_FN(main, 0x0200A4D4, ARM, tp_get_calibrated_sample) {
    if (mem_read16(TP_ERROR) & (1u << CMD_SAMPLE)) {
        R(0) = 1;
        RETURN_TO(LR, 0x0200A4EC);
    }
    PUSH(LR);
    mem_write16(R(0) + S_X, mem_read16(TP_SAMPLE + S_X));
    mem_write16(R(0) + S_Y, mem_read16(TP_SAMPLE + S_Y));
    mem_write16(R(0) + S_TOUCH, mem_read16(TP_SAMPLE + S_TOUCH));
    mem_write16(R(0) + S_VALID, mem_read16(TP_SAMPLE + S_VALID));
    R(1) = R(0);
    CALL(tp_calibrate_point, 0x0200A514);
    R(0) = 0;
    POP_RETURN(0x0200A51C);
}

// r0 = output TpSample: waits for the single-sample reply, then as
// tp_get_calibrated_sample.
GUEST_FN(main, 0x0200A520, ARM, tp_wait_calibrated_sample) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = 1u << CMD_SAMPLE;
    CALL(tp_wait_busy, 0x0200A530);
    R(0) = R(4);
    CALL(tp_get_calibrated_sample, 0x0200A538);
    POP_RETURN(0x0200A538);
}

// r0 = timing value, r1 = frequency, r2 = ring buffer, r3 = ring entries.
// The ring is emptied (touch fields 0) before the request goes out.
GUEST_FN(main, 0x0200A53C, ARM, tp_request_auto_sampling_start_async) {
    PUSH(4-6, LR);
    R(5) = R(0) & 0xFFFF;  // timing value
    R(6) = R(1) & 0xFFFF;  // frequency
    mem_write32(TP_BUFFER, R(2));
    mem_write16(TP_INDEX, 0);
    mem_write16(TP_FREQUENCY, (u16)R(6));
    mem_write16(TP_SIZE, (u16)R(3));
    for (u32 i = 0; i < (R(3) & 0xFFFF); i++) {
        mem_write16(R(2) + 8 * i + S_TOUCH, 0);
        LOOP_BACK();
    }
    const u32 packets[2] = {0x02000100u | (R(6) & 0xFF), 0x01010000u | R(5)};
    send_request(ctx, site_, CMD_AUTO_START, packets, 2, 0x0200A588);
    POP_RETURN(0x0200A638);
}

GUEST_FN(main, 0x0200A63C, ARM, tp_request_auto_sampling_stop_async) {
    PUSH(4, LR);
    const u32 packets[1] = {0x03000200};
    send_request(ctx, site_, CMD_AUTO_STOP, packets, 1, 0x0200A64C);
    POP_RETURN(0x0200A6D0);
}

// The ring index of the newest automatic sample.
GUEST_FN(main, 0x0200A6D4, ARM, tp_get_latest_index) {
    R(0) = mem_read16(TP_INDEX);
    RETURN_TO(LR, 0x0200A6E0);
}

// r0 = command bit mask: waits until none of those requests is outstanding.
// Only the ARM7's reply, taken by the FIFO receive interrupt, ends the wait.
GUEST_FN(main, 0x0200A9F4, ARM, tp_wait_busy) {
    const u64 start = guest_wait_begin();
    while (mem_read16(TP_BUSY) & R(0)) {
        LOOP_BACK();
        guest_wait_round(start, "touch panel reply");
    }
    RETURN_TO(LR, 0x0200AA08);
}

// r0 = command bit mask: the commands among them whose last request failed.
GUEST_FN(main, 0x0200AA0C, ARM, tp_check_error) {
    R(0) = R(0) & mem_read16(TP_ERROR);
    RETURN_TO(LR, 0x0200AA1C);
}
