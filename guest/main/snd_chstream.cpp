// A channel stream: a ring buffer played in a loop by a set of hardware
// channels, one part per channel, cut into equal intervals; a driver alarm
// with the period of one interval hands each played interval back to the
// owner to refill. Its timers stop before the console sleeps and start again
// after it wakes.
//
// SndChannelStream (92 bytes): +0 list node, +8 and +20 the sleep callback
// records, +32 wave format, +36 flags (bit 0 set up, bit 1 running), +40
// bytes per channel, +44 intervals, +48 callback, +52 its argument, +56 next
// interval, +60 volume, +64 alarm, +68 channel mask, +72 channel count, +76
// channel numbers.
#include "guest.h"

GUEST_ALIAS(snd_attenuation_to_channel_volume, snd_level_to_volume);

namespace {
enum : u32 {
    LIST_READY = 0x02061C40,
    INTERVAL_ADDRESSES = 0x02061C44,
    STREAMS = 0x02061C84,
    CHANNEL_RECORDS = 0x02061C90,  // per channel: part address, volume offset

    CS_PRE_SLEEP = 8,
    CS_POST_SLEEP = 20,
    CS_FORMAT = 32,
    CS_FLAGS = 36,
    CS_BYTES = 40,
    CS_INTERVALS = 44,
    CS_CALLBACK = 48,
    CS_ARG = 52,
    CS_NEXT = 56,
    CS_VOLUME = 60,
    CS_ALARM = 64,
    CS_MASK = 68,
    CS_COUNT = 72,
    CS_CHANNELS = 76,

    SET_UP = 1,
    RUNNING = 2,
};

inline u32 alarm_bit(u32 cs) { return lsl_reg(1, mem_read32(cs + CS_ALARM)); }
}  // namespace

GUEST_FN(main, 0x02022F7C, ARM, snd_chstream_init) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(LIST_READY) == 0) {
        R(0) = STREAMS;
        R(1) = 0;
        CALL(obj_list_init);
        mem_write32(LIST_READY, 1);
    }
    mem_write32(R(4) + CS_PRE_SLEEP + 0, FN_PTR(snd_chstream_before_sleep));
    mem_write32(R(4) + CS_PRE_SLEEP + 4, R(4));
    mem_write32(R(4) + CS_POST_SLEEP + 0, FN_PTR(snd_chstream_after_sleep));
    mem_write32(R(4) + CS_POST_SLEEP + 4, R(4));
    mem_write32(R(4) + CS_MASK, 0);
    mem_write32(R(4) + CS_COUNT, 0);
    mem_write32(R(4) + CS_FLAGS, mem_read32(R(4) + CS_FLAGS) & ~3u);
    POP_RETURN();
}

// r0 = stream, r1 = count, r2 = channel numbers.
GUEST_FN(main, 0x02022FF4, ARM, snd_chstream_alloc_channels) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = 0;  // mask
    for (u32 i = 0; i < R(5); i++) {
        LOOP_BACK();
        const u32 ch = mem_read8(R(2) + i);
        mem_write8(R(4) + CS_CHANNELS + i, (u8)ch);
        R(6) |= lsl_reg(1, ch);
    }
    R(0) = R(6);
    CALL(snd_lock_channels);
    if (R(0) != 0) {
        mem_write32(R(4) + CS_COUNT, R(5));
        mem_write32(R(4) + CS_MASK, R(6));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02023054, ARM, snd_chstream_free_channels) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + CS_MASK) == 0) POP_RETURN();
    R(0) = mem_read32(R(4) + CS_MASK);
    CALL(snd_unlock_channels);
    mem_write32(R(4) + CS_MASK, 0);
    mem_write32(R(4) + CS_COUNT, 0);
    POP_RETURN();
}

// r0 = stream, r1 = format, r2 = buffer, r3 = size; stack: timer, intervals,
// callback, argument. Programs the channels and the alarm and hands the
// whole buffer to the callback once; 1, or 0 when no alarm is free.
GUEST_FN(main, 0x0202307C, ARM, snd_chstream_setup) {
    const u32 timer = STACK_ARG(4), intervals = STACK_ARG(5), callback = STACK_ARG(6), argument = STACK_ARG(7);
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (mem_read32(R(4) + CS_FLAGS) & SET_UP) {
        R(0) = R(4);
        CALL(snd_chstream_shutdown);
    }
    const u32 count = mem_read32(R(4) + CS_COUNT);
    const u32 bytes = udiv32(R(7), intervals * 32 * count) * intervals * 32;
    mem_write32(R(4) + CS_BYTES, bytes);
    const u32 samples = R(5) == 0 ? bytes : bytes / 2;
    const u32 period = udiv32(samples * timer, intervals);
    CALL(snd_alloc_alarm);
    mem_write32(R(4) + CS_ALARM, R(0));
    if ((i32)R(0) < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(24);
    for (R(8) = 0; R(8) < count; R(8)++) {
        LOOP_BACK();
        const u32 ch = mem_read8(R(4) + CS_CHANNELS + R(8));
        const u32 part = R(6) + R(8) * bytes;
        mem_write32(CHANNEL_RECORDS + 8 * ch, part);
        mem_write32(CHANNEL_RECORDS + 8 * ch + 4, 0);
        mem_write32(SP + 0, 0);           // loop start
        mem_write32(SP + 4, bytes / 4);   // length in words
        mem_write32(SP + 8, 127);         // volume
        mem_write32(SP + 12, 0);          // shift
        mem_write32(SP + 16, timer * 32);
        mem_write32(SP + 20, 64);         // pan
        R(0) = ch;
        R(1) = R(5);
        R(2) = part;
        R(3) = 1;
        CALL(snd_cmd_setup_pcm_channel);
    }
    mem_write32(SP + 0, R(4));
    R(0) = mem_read32(R(4) + CS_ALARM);
    R(1) = period;
    R(2) = period;
    R(3) = FN_PTR(snd_chstream_alarm_handler);
    CALL(snd_cmd_setup_alarm);
    SP_FREE(24);
    R(0) = STREAMS;
    R(1) = R(4);
    CALL(obj_list_append);
    mem_write32(R(4) + CS_FORMAT, R(5));
    mem_write32(R(4) + CS_INTERVALS, intervals);
    mem_write32(R(4) + CS_CALLBACK, callback);
    mem_write32(R(4) + CS_ARG, argument);
    mem_write32(R(4) + CS_NEXT, 0);
    mem_write32(R(4) + CS_VOLUME, 0);
    mem_write32(R(4) + CS_FLAGS, mem_read32(R(4) + CS_FLAGS) | SET_UP);
    R(9) = IRQ_DISABLE();
    mem_write32(R(4) + CS_INTERVALS, 1);
    R(0) = R(4);
    R(1) = 0;
    CALL(snd_chstream_interval);
    mem_write32(R(4) + CS_INTERVALS, intervals);
    IRQ_RESTORE(R(9));
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0202321C, ARM, snd_chstream_start) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(R(4) + CS_MASK);
    R(1) = 0;
    R(2) = alarm_bit(R(4));
    R(3) = 0;
    CALL(snd_cmd_start_timers);
    if ((mem_read32(R(4) + CS_FLAGS) & RUNNING) == 0) {
        R(0) = R(4) + CS_PRE_SLEEP;
        CALL(sleep_callback_add_pre);
        R(0) = R(4) + CS_POST_SLEEP;
        CALL(sleep_callback_add_post);
        mem_write32(R(4) + CS_FLAGS, mem_read32(R(4) + CS_FLAGS) | RUNNING);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02023270, ARM, snd_chstream_shutdown) {
    if (mem_read32(R(0) + CS_FLAGS) & SET_UP) {
        TAIL(snd_chstream_stop_free);
    }
    RETURN();
}

// r0 = stream, r1 = attenuation: every channel's volume, with its offset.
GUEST_FN(main, 0x0202328C, ARM, snd_chstream_set_volume) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write32(R(4) + CS_VOLUME, R(5));
    for (R(6) = 0; R(6) < mem_read32(R(4) + CS_COUNT); R(6)++) {
        LOOP_BACK();
        const u32 ch = mem_read8(R(4) + CS_CHANNELS + R(6));
        R(0) = R(5) + mem_read32(CHANNEL_RECORDS + 8 * ch + 4);
        CALL(snd_attenuation_to_channel_volume);
        const u32 v = R(0);
        R(0) = lsl_reg(1, ch);
        R(1) = v & 0xFF;
        R(2) = v >> 8;
        CALL(snd_cmd_channel_volume);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020232F8, ARM, snd_chstream_set_pan) {
    if ((i32)R(1) > (i32)mem_read32(R(0) + CS_COUNT) - 1) RETURN();
    const u32 ch = mem_read8(R(0) + CS_CHANNELS + R(1));
    R(0) = lsl_reg(1, ch);
    R(1) = R(2);
    TAIL(snd_cmd_channel_pan);
}

namespace {
// Stops the timers and waits until the driver has done so. Calls return to
// the four addresses given.
void stop_and_wait(CpuContext *ctx, auto site_, u32 cs, const u32 ret[4]) {
    R(0) = mem_read32(cs + CS_MASK);
    R(1) = 0;
    R(2) = alarm_bit(cs);
    R(3) = 0;
    CALL(snd_cmd_stop_timers, ret[0]);
    CALL(snd_cmd_current_tag, ret[1]);
    const u32 tag = R(0);
    R(0) = 1;
    CALL(snd_cmd_flush, ret[2]);
    R(0) = tag;
    CALL(snd_cmd_wait, ret[3]);
}
}  // namespace

// Stops a running stream and waits until the driver no longer plays its
// buffer; a stream only set up just lets go of its alarm.
GUEST_FN(main, 0x02023328, ARM, snd_chstream_stop_free) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + CS_FLAGS) & RUNNING) {
        R(0) = mem_read32(R(4) + CS_MASK);
        R(1) = 0;
        R(2) = alarm_bit(R(4));
        R(3) = 0;
        CALL(snd_cmd_stop_timers);
        R(0) = R(4) + CS_PRE_SLEEP;
        CALL(sleep_callback_remove_pre);
        R(0) = R(4) + CS_POST_SLEEP;
        CALL(sleep_callback_remove_post);
        mem_write32(R(4) + CS_FLAGS, mem_read32(R(4) + CS_FLAGS) & ~RUNNING);
        CALL(snd_cmd_current_tag);
        const u32 tag = R(0);
        R(0) = 1;
        CALL(snd_cmd_flush);
        R(0) = tag;
        CALL(snd_cmd_wait);
    }
    R(0) = R(4);
    CALL(snd_chstream_free);
    POP_RETURN();
}

GUEST_FN(main, 0x0202339C, ARM, snd_chstream_free) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(R(4) + CS_ALARM);
    CALL(snd_free_alarm);
    R(0) = STREAMS;
    R(1) = R(4);
    CALL(obj_list_remove);
    mem_write32(R(4) + CS_FLAGS, mem_read32(R(4) + CS_FLAGS) & ~SET_UP);
    POP_RETURN();
}

GUEST_FN(main, 0x020233CC, ARM, snd_chstream_alarm_handler) {
    R(1) = 1;
    TAIL(snd_chstream_interval);
}

// r0 = stream, r1 = status: the current interval of every part to the
// callback, then on to the next.
GUEST_FN(main, 0x020233DC, ARM, snd_chstream_interval) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 length = udiv32(mem_read32(R(4) + CS_BYTES), mem_read32(R(4) + CS_INTERVALS));
    const u32 offset = length * mem_read32(R(4) + CS_NEXT);
    const u32 count = mem_read32(R(4) + CS_COUNT);
    for (u32 i = 0; i < count; i++) {
        LOOP_BACK();
        const u32 ch = mem_read8(R(4) + CS_CHANNELS + i);
        mem_write32(INTERVAL_ADDRESSES + 4 * i, mem_read32(CHANNEL_RECORDS + 8 * ch) + offset);
    }
    SP_ALLOC(8);
    mem_write32(SP + 0, mem_read32(R(4) + CS_FORMAT));
    mem_write32(SP + 4, mem_read32(R(4) + CS_ARG));
    R(0) = R(5);
    R(1) = count;
    R(2) = INTERVAL_ADDRESSES;
    R(3) = length;
    CALL_REG(mem_read32(R(4) + CS_CALLBACK));
    SP_FREE(8);
    const u32 next = mem_read32(R(4) + CS_NEXT) + 1;
    mem_write32(R(4) + CS_NEXT, next >= mem_read32(R(4) + CS_INTERVALS) ? 0 : next);
    POP_RETURN();
}

GUEST_FN(main, 0x0202348C, ARM, snd_chstream_before_sleep) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((mem_read32(R(4) + CS_FLAGS) & RUNNING) == 0) POP_RETURN();
    const u32 rets[4] = {NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE()};
    stop_and_wait(ctx, site_, R(4), rets);
    POP_RETURN();
}

// The rest of the pass is handed out first, so the channels restart at the
// start of their parts with every interval refilled.
GUEST_FN(main, 0x020234D8, ARM, snd_chstream_after_sleep) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if ((mem_read32(R(4) + CS_FLAGS) & RUNNING) == 0) POP_RETURN();
    R(5) = IRQ_DISABLE();
    while (mem_read32(R(4) + CS_NEXT) != 0) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = 1;
        CALL(snd_chstream_interval);
    }
    IRQ_RESTORE(R(5));
    R(0) = mem_read32(R(4) + CS_MASK);
    R(1) = 0;
    R(2) = alarm_bit(R(4));
    R(3) = 0;
    CALL(snd_cmd_start_timers);
    POP_RETURN();
}
