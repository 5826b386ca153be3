// The clock requests. The ARM7 owns the real-time clock: a one-word request
// on FIFO tag 5 (code 0x10 date and time, 0x11 date, 0x12 time) makes it
// place the clock's BCD registers in the system area and answer on the same
// tag; the reply handler turns them into records of plain numbers in the
// caller's memory and completes the request through its callback. One
// request is in flight at a time.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    // PxiReqState (the clock work record)
    RTC = 0x020767D0,
    RTC_INITIALISED = RTC + 0x00,  // u16
    RTC_BUSY = RTC + 0x04,
    RTC_CALLBACK = RTC + 0x08,
    RTC_FIRST = RTC + 0x0C,        // date record (time record for kind 1)
    RTC_SECOND = RTC + 0x10,       // time record of kind 2
    RTC_ARGUMENT = RTC + 0x14,
    RTC_KIND = RTC + 0x18,         // 0 date, 1 time, 2 both
    RTC_STEP = RTC + 0x1C,
    RTC_EXTRA = RTC + 0x20,
    RTC_SYNC_RESULT = RTC + 0x24,

    CLOCK_DATE = 0x027FFDE8,
    CLOCK_TIME = 0x027FFDEC,
    STATUS_TABLE = 0x020429F0,     // five s16 branch offsets, by status
    STATUS_TABLE_BASE = 0x020429F2,

    RTC_TAG = 5,
    CODE_DATE_TIME = 0x10,
    CODE_DATE = 0x11,
    CODE_TIME = 0x12,
    CODE_NOTICE = 0x30,
    RESULT_FIFO = 6,

    KIND_DATE = 0,
    KIND_TIME = 1,
    KIND_BOTH = 2,

    START_OK = 0,
    START_BUSY = 1,
    START_SEND_REFUSED = 3,
};

}  // namespace

// The start of a request: the busy word taken (1 when it was taken
// already), the request recorded and its code sent. A send the FIFO refuses
// gives the busy word back, so that the module can be asked again.
#define RTC_START(kind_, first_, second_, callback_, argument_, send_)  \
    do {                                                                \
        R(4) = IRQ_DISABLE();                                           \
        if (mem_read32(RTC_BUSY) != 0) {                                \
            IRQ_RESTORE(R(4));                                          \
            R(0) = START_BUSY;                                          \
            POP_RETURN();                                               \
        }                                                               \
        mem_write32(RTC_BUSY, 1);                                       \
        IRQ_RESTORE(R(4));                                              \
        mem_write32(RTC_KIND, (kind_));                                 \
        mem_write32(RTC_STEP, 0);                                       \
        mem_write32(RTC_FIRST, (first_));                               \
        if ((kind_) == KIND_BOTH) mem_write32(RTC_SECOND, (second_));   \
        mem_write32(RTC_CALLBACK, (callback_));                         \
        mem_write32(RTC_ARGUMENT, (argument_));                         \
        CALL(send_);                                                    \
        if (R(0) == 0) {                                                \
            R(4) = IRQ_DISABLE();                                       \
            mem_write32(RTC_BUSY, 0);                                   \
            IRQ_RESTORE(R(4));                                          \
            R(0) = START_SEND_REFUSED;                                  \
            POP_RETURN();                                               \
        }                                                               \
        R(0) = START_OK;                                                \
        POP_RETURN();                                                   \
    } while (0)

// The synchronous form: the start with the module's own callback, then the
// wait for the reply, whose result that callback stored.
#define RTC_SYNC(start_)                                   \
    do {                                                   \
        CALL(start_);                                      \
        mem_write32(RTC_SYNC_RESULT, R(0));                \
        if (R(0) == START_OK) CALL(pxi_req_wait);          \
        R(0) = mem_read32(RTC_SYNC_RESULT);                \
        POP_RETURN();                                      \
    } while (0)

// Once: state cleared, the FIFO up, the ARM7's receiver awaited, the reply
// handler installed.
GUEST_FN(main, 0x0204259C, THUMB, pxi_req_init) {
    PUSH(LR);
    if (mem_read16(RTC_INITIALISED) != 0) POP_RETURN();
    mem_write16(RTC_INITIALISED, 1);
    mem_write32(RTC_BUSY, 0);
    mem_write32(RTC_CALLBACK, 0);
    mem_write32(RTC_EXTRA, 0);
    mem_write32(RTC_FIRST, 0);
    mem_write32(RTC_SECOND, 0);
    CALL(veneer_02008A50);
    const u64 start = guest_wait_begin();
    for (;;) {
        LOOP_BACK();
        R(0) = RTC_TAG;
        R(1) = 1;
        CALL(pxi_is_callback_ready);
        if (R(0) != 0) break;
        guest_wait_round(start, "clock service to register tag 5");
    }
    R(0) = RTC_TAG;
    R(1) = FN_PTR(rtc_on_reply);
    CALL(pxi_set_fifo_callback);
    POP_RETURN();
}

// r0 = date record, r1 = callback, r2 = argument.
GUEST_FN(main, 0x020425DC, THUMB, pxi_req17_start) {
    PUSH(4-7, LR);
    R(5) = R(0);
    R(6) = R(1);
    R(7) = R(2);
    RTC_START(KIND_DATE, R(5), 0, R(6), R(7), pxi_req_send17);
}

GUEST_FN(main, 0x02042624, THUMB, pxi_req17_sync) {
    PUSH(LR);
    R(1) = FN_PTR(pxi_req_store_result);
    R(2) = 0;
    RTC_SYNC(pxi_req17_start);
}

// r0 = time record, r1 = callback, r2 = argument.
GUEST_FN(main, 0x02042648, THUMB, pxi_req18_start) {
    PUSH(4-7, LR);
    R(5) = R(0);
    R(6) = R(1);
    R(7) = R(2);
    RTC_START(KIND_TIME, R(5), 0, R(6), R(7), pxi_req_send18);
}

GUEST_FN(main, 0x02042690, THUMB, pxi_req18_sync) {
    PUSH(LR);
    R(1) = FN_PTR(pxi_req_store_result);
    R(2) = 0;
    RTC_SYNC(pxi_req18_start);
}

// r0 = date record, r1 = time record, r2 = callback, r3 = argument.
GUEST_FN(main, 0x020426B4, THUMB, pxi_req16_start) {
    PUSH(4-7, LR);
    R(5) = R(0);
    R(6) = R(2);
    R(7) = R(3);
    const u32 time = R(1);
    RTC_START(KIND_BOTH, R(5), time, R(6), R(7), pxi_req_send16);
}

GUEST_FN(main, 0x02042700, THUMB, pxi_req16_sync) {
    PUSH(LR);
    R(2) = FN_PTR(pxi_req_store_result);
    R(3) = 0;
    RTC_SYNC(pxi_req16_start);
}

namespace {

// One BCD field converted, through the guest's own routine.
u32 bcd_field(CpuContext *ctx, auto site_, u32 value, u32 ret) {
    R(0) = value;
    CALL(bcd_to_int, ret);
    return R(0);
}

}  // namespace

// Tag 5 receiver (interrupt context): r0 = tag, r1 = data (command in bits
// 8-14, status in bits 0-7), r2 = error flag. Fills the request's records
// from the clock words and completes it through its callback.
GUEST_FN(main, 0x02042724, THUMB, rtc_on_reply) {
    PUSH(4-7, LR);
    if (R(2) != 0) {
        if (mem_read32(RTC_STEP) != 0) mem_write32(RTC_STEP, 0);
        if (mem_read32(RTC_BUSY) != 0) mem_write32(RTC_BUSY, 0);
        const u32 callback = mem_read32(RTC_CALLBACK);
        if (callback != 0) {
            mem_write32(RTC_CALLBACK, 0);
            R(0) = RESULT_FIFO;
            R(1) = mem_read32(RTC_ARGUMENT);
            CALL_REG(callback, site_.entry + 0x10);
        }
        POP_RETURN(site_.entry + 0x12);
    }
    const u32 command = (R(1) >> 8) & 0x7F;
    const u32 status = R(1) & 0xFF;
    if (command == CODE_NOTICE) POP_RETURN(site_.entry + 0x20);
    R(7) = 0;  // result
    if (status != 0) {
        mem_write32(RTC_STEP, 0);
        if (status > 4) {
            R(7) = RESULT_FIFO;
        } else {
            const u32 target = STATUS_TABLE_BASE + (u32)(i32)(i16)mem_read16(STATUS_TABLE + 2 * status);
            switch (target) {
            case 0x020429FA: R(7) = 4; break;
            case 0x020429FE: R(7) = 5; break;
            case 0x02042A02: R(7) = 1; break;
            case 0x02042A06: R(7) = 6; break;
            default: COMPUTED_JUMP_FAIL(target, site_.entry + 0x30); POP_RETURN(site_.entry + 0x32);
            }
        }
    } else {
        const u32 kind = mem_read32(RTC_KIND);
        if (kind == KIND_DATE || kind == KIND_BOTH) {
            R(4) = mem_read32(RTC_FIRST);
            const u32 date = mem_read32(CLOCK_DATE);
            mem_write32(R(4) + 0, bcd_field(ctx, site_, date & 0xFF, site_.entry + 0x40));
            mem_write32(R(4) + 4, bcd_field(ctx, site_, (date >> 8) & 0x1F, site_.entry + 0x42));
            mem_write32(R(4) + 8, bcd_field(ctx, site_, (date >> 16) & 0x3F, site_.entry + 0x44));
            R(0) = R(4);
            CALL(rtc_day_of_week, site_.entry + 0x46);
            mem_write32(R(4) + 12, R(0));
        }
        if (kind == KIND_TIME || kind == KIND_BOTH) {
            R(4) = mem_read32(kind == KIND_TIME ? RTC_FIRST : RTC_SECOND);
            const u32 time = mem_read32(CLOCK_TIME);
            mem_write32(R(4) + 0, bcd_field(ctx, site_, time & 0x3F, site_.entry + 0x50));
            mem_write32(R(4) + 4, bcd_field(ctx, site_, (time >> 8) & 0x7F, site_.entry + 0x52));
            mem_write32(R(4) + 8, bcd_field(ctx, site_, (time >> 16) & 0x7F, site_.entry + 0x54));
        }
    }
    if (mem_read32(RTC_STEP) != 0) POP_RETURN(site_.entry + 0x60);
    if (mem_read32(RTC_BUSY) != 0) mem_write32(RTC_BUSY, 0);
    const u32 callback = mem_read32(RTC_CALLBACK);
    if (callback != 0) {
        mem_write32(RTC_CALLBACK, 0);
        R(0) = R(7);
        R(1) = mem_read32(RTC_ARGUMENT);
        CALL_REG(callback, site_.entry + 0x70);
    }
    POP_RETURN(site_.entry + 0x72);
}

// r0 = BCD word: the number its eight digits encode, or 0 when a digit is
// above 9.
GUEST_FN(main, 0x02042A40, THUMB, bcd_to_int) {
    const u32 w = R(0);
    u32 value = 0;
    u32 scale = 1;
    for (u32 i = 0; i < 8; i++) {
        LOOP_BACK();
        const u32 digit = (w >> (4 * i)) & 0xF;
        if (digit > 9) {
            value = 0;
            break;
        }
        value += digit * scale;
        scale *= 10;
    }
    R(0) = value;
    RETURN();
}

// The synchronous forms' callback: r0 = result.
GUEST_FN(main, 0x02042A88, THUMB, pxi_req_store_result) {
    mem_write32(RTC_SYNC_RESULT, R(0));
    RETURN();
}

// Spins until the reply handler has ended the request.
GUEST_FN(main, 0x02042A94, ARM, pxi_req_wait) {
    const u64 start = guest_wait_begin();
    while (mem_read32(RTC_BUSY) == 1) {
        LOOP_BACK();
        guest_wait_round(start, "clock reply");
    }
    RETURN();
}

GUEST_FN(main, 0x02042AAC, THUMB, pxi_req_send16) {
    R(0) = CODE_DATE_TIME;
    TAIL(pxi_req_send);
}

GUEST_FN(main, 0x02042AB8, THUMB, pxi_req_send17) {
    R(0) = CODE_DATE;
    TAIL(pxi_req_send);
}

GUEST_FN(main, 0x02042AC4, THUMB, pxi_req_send18) {
    R(0) = CODE_TIME;
    TAIL(pxi_req_send);
}

GUEST_FN(main, 0x02042AD0, THUMB, pxi_req_send39) {
    R(0) = 0x27;
    TAIL(pxi_req_send);
}

// r0 = code: one request word on tag 5; 1 when the FIFO took it.
GUEST_FN(main, 0x02042ADC, THUMB, pxi_req_send) {
    PUSH(LR);
    R(1) = (R(0) & 0x7F) << 8;
    R(0) = RTC_TAG;
    R(2) = 0;
    CALL(pxi_send_word);
    R(0) = (i32)R(0) >= 0 ? 1 : 0;
    POP_RETURN();
}

// r0 = RtcDate: the day of the week (0 Sunday) by Zeller's congruence in
// Gauss's form, January and February counted as months of the year before.
GUEST_FN(main, 0x02042C58, THUMB, rtc_day_of_week) {
    // The record's words are used as they stand: arithmetic wraps as the
    // guest's does.
    const u32 year = mem_read32(R(0) + 0);
    const u32 month = mem_read32(R(0) + 4);
    const u32 day = mem_read32(R(0) + 8);
    i32 y = (i32)(2000u + year);
    i32 m = (i32)(month - 2);
    if ((i32)month < 3) {
        m = (i32)(month + 10);
        y = (i32)((u32)y - 1);
    }
    const i32 c = y / 100;
    const i32 k = y % 100;
    const u32 sum = (u32)(c / 4) + (u32)k + (u32)((i32)(26u * (u32)m - 2u) / 10) + day + (u32)(k / 4) + 5u * (u32)c;
    R(0) = (u32)((i32)sum % 7);
    RETURN();
}

// Names the clock's other users give these routines.
GUEST_ALIAS(pxi_req_receive, rtc_on_reply);
GUEST_ALIAS(rtc_init, pxi_req_init);
GUEST_ALIAS(rtc_read_date_async, pxi_req17_start);
GUEST_ALIAS(rtc_read_datetime_async, pxi_req16_start);
