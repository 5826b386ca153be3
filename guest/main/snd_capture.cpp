// Output capture: capture units 0 and 1 record the left and right mix into
// two buffers that channels 1 and 3 play back, and a driver alarm reports
// each filled portion, which a callback processes in place (on the capture
// thread when there is one); and the game's effects over it: surround, cross
// echo and mono.
#include <initializer_list>
#include "guest.h"

namespace {
enum : u32 {
    CAPTURE = 0x0205E050,
    C_ACTIVE = 0,
    C_TYPE = 4,
    C_FORMAT = 8,
    C_BUFFER0 = 12,
    C_BUFFER1 = 16,
    C_SIZE = 20,
    C_PORTION_SIZE = 24,
    C_PORTION = 28,
    C_LOCKED = 32,
    C_TIMERS = 36,
    C_CAPTURES = 40,
    C_ALARM = 44,
    C_PORTIONS = 48,
    C_CALLBACK = 52,
    C_ARG = 56,
    C_RAMP = 60,
    C_STOP_AT_END = 76,
    C_SENT_VOLUME = 80,

    THREAD_EXISTS = 0x0205DAA8,
    MESSAGE_SLOT = 0x0205DAAC,
    MESSAGES = 0x0205DAB0,  // 8 x 20 bytes
    MESSAGE_BUFFER = 0x0205DB50,
    QUEUE = 0x0205DB70,
    THREAD = 0x0205DF90,  // its stack lies below

    FX = 0x020574BC,
    FX_MODE = 0,
    FX_ROUTINE = 4,
    FX_PRE = 8,
    FX_PRE_ARG = 12,
    FX_POST = 16,
    FX_POST_ARG = 20,
    FX_WORK = 24,
    FX_WORK_SIZE = 192,
    ECHO = 24,
};

inline i32 sat16(i32 x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }
inline i32 sample(u32 a) { return (i16)mem_read16(a); }
inline u32 alarm_mask() {
    const i32 alarm = (i32)mem_read32(CAPTURE + C_ALARM);
    return alarm >= 0 ? lsl_reg(1, (u32)alarm) : 0;
}
}  // namespace

// ---- Capture ---------------------------------------------------------------------

// r0 = buffer, r1 = size, r2 = format, r3 = sample rate, stack: portion
// count, callback, argument: an effect capture over the two halves.
GUEST_FN(main, 0x0201E6B4, ARM, snd_capture_start_effect) {
    const u32 count = STACK_ARG(4), callback = STACK_ARG(5), argument = STACK_ARG(6);
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(snd_capture_stop_effect);
    if (mem_read32(CAPTURE + C_ACTIVE) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = 0;
    R(1) = R(4);
    R(2) = R(5);
    CALL(cpu_fill32);
    R(0) = R(4);
    R(1) = R(5);
    CALL(dc_flush_range);
    const u32 half = R(5) / 2;
    SP_ALLOC(48);
    const u32 args[11] = {R(6), 0, 0, 1, R(7), 127, 0, 127, count, callback, argument};
    for (u32 i = 0; i < 11; i++) mem_write32(SP + 4 * i, args[i]);
    R(0) = 1;
    R(1) = R(4);
    R(2) = R(4) + half;
    R(3) = half;
    CALL(snd_capture_start);
    SP_FREE(48);
    POP_RETURN();
}

GUEST_FN(main, 0x0201E760, ARM, snd_capture_stop_effect) {
    if (mem_read32(CAPTURE + C_ACTIVE) != 0 && mem_read32(CAPTURE + C_TYPE) == 1) {
        TAIL(snd_capture_stop);
    }
    RETURN();
}

// r0 = priority: the capture thread, once.
GUEST_FN(main, 0x0201E78C, ARM, snd_capture_create_thread) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(THREAD_EXISTS) != 0) POP_RETURN();
    mem_write32(MESSAGE_SLOT, 0);
    R(0) = QUEUE;
    R(1) = MESSAGE_BUFFER;
    R(2) = 8;
    CALL(os_init_message_queue);
    SP_ALLOC(8);
    mem_write32(SP + 0, 1024);
    mem_write32(SP + 4, R(4));
    R(0) = THREAD;
    R(1) = FN_PTR(snd_capture_thread_main);
    R(2) = 0;
    R(3) = THREAD;
    CALL(os_create_thread);
    SP_FREE(8);
    mem_write32(THREAD_EXISTS, 1);
    R(0) = THREAD;
    CALL(os_wakeup_thread);
    POP_RETURN();
}

GUEST_FN(main, 0x0201E820, ARM, snd_capture_reset) {
    mem_write32(THREAD_EXISTS, 0);
    mem_write32(CAPTURE + C_ACTIVE, 0);
    RETURN();
}

// The frame step: only a type-0 capture fades its output volume.
GUEST_FN(main, 0x0201E840, ARM, snd_capture_update) {
    PUSH(4, LR);
    if (mem_read32(CAPTURE + C_ACTIVE) == 0 || mem_read32(CAPTURE + C_TYPE) != 0) POP_RETURN();
    R(0) = CAPTURE + C_RAMP;
    CALL(snd_ramp_step);
    if (mem_read32(CAPTURE + C_STOP_AT_END) != 0) {
        R(0) = CAPTURE + C_RAMP;
        CALL(snd_ramp_is_done);
        if (R(0) != 0) {
            CALL(snd_capture_stop);
            POP_RETURN();
        }
    }
    R(0) = CAPTURE + C_RAMP;
    CALL(snd_ramp_get);
    R(4) = (u32)((i32)R(0) >> 8);
    if (R(4) != mem_read32(CAPTURE + C_SENT_VOLUME)) {
        R(0) = mem_read32(CAPTURE + C_TIMERS);
        R(1) = R(4);
        R(2) = 0;
        CALL(snd_cmd_channel_volume);
        mem_write32(CAPTURE + C_SENT_VOLUME, R(4));
    }
    POP_RETURN();
}

// r0 = type, r1 = buffer 0, r2 = buffer 1, r3 = size; stack: format, input,
// output, repeat, sample rate, volume, pan 1, pan 3, portion count,
// callback, argument. 1 when the capture runs; a failed start gives back
// whatever it had reserved.
GUEST_FN(main, 0x0201E8C0, ARM, snd_capture_start) {
    const u32 format = STACK_ARG(4), input = STACK_ARG(5), output = STACK_ARG(6), repeat = STACK_ARG(7),
              rate = STACK_ARG(8), volume = STACK_ARG(9), pan1 = STACK_ARG(10), pan3 = STACK_ARG(11),
              count = STACK_ARG(12), callback = STACK_ARG(13), argument = STACK_ARG(14);
    PUSH(4-11, LR);
    R(4) = R(0);  // type
    R(5) = R(1);  // buffer 0
    R(6) = R(2);  // buffer 1
    R(7) = R(3);  // size
    for (u32 b : {R(5), R(6)}) {
        R(0) = b;
        R(1) = R(7);
        CALL(dc_flush_range);
    }
    u32 timer = (u32)sdiv32(16756991, (i32)rate);
    const u32 wave = format == 0 ? 1 : 0;
    u32 period = 0, lead = 0;
    R(8) = 0xFFFFFFFFu;  // alarm
    if (callback != 0) {
        timer = (timer + 16) & ~31u;
        const u32 u = (u32)((i32)timer >> 5);
        const u32 samples = format == 1 ? R(7) : R(7) / 2;
        period = u * udiv32(samples, count);
        lead = format == 1 ? u * 32 : u * 16;
        CALL(snd_alloc_alarm);
        R(8) = R(0);
        if ((i32)R(8) < 0) {
            R(0) = 0;
            POP_RETURN();
        }
    }
    const u32 timers = R(4) == 2 ? 0 : 0xA;
    R(0) = 3;
    CALL(snd_alloc_captures);
    if (R(0) == 0) {
        if ((i32)R(8) >= 0) {
            R(0) = R(8);
            CALL(snd_free_alarm);
        }
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = 0xA;
    CALL(snd_lock_channels);
    if (R(0) == 0) {
        if ((i32)R(8) >= 0) {
            R(0) = R(8);
            CALL(snd_free_alarm);
        }
        R(0) = 3;
        CALL(snd_free_captures);
        R(0) = 0;
        POP_RETURN();
    }
    const u32 words = R(7) >> 2;
    SP_ALLOC(24);
    for (u32 unit = 0; unit < 2; unit++) {
        const u32 buf = unit ? R(6) : R(5);
        // Channel 1 plays buffer 0, channel 3 buffer 1; capture unit n
        // records into buffer n.
        mem_write32(SP + 0, 0);  // loop start
        mem_write32(SP + 4, words);
        mem_write32(SP + 8, volume);
        mem_write32(SP + 12, 0);  // volume shift
        mem_write32(SP + 16, timer);
        mem_write32(SP + 20, unit ? pan3 : pan1);
        R(0) = unit ? 3 : 1;
        R(1) = wave;
        R(2) = buf;
        R(3) = repeat ? 1 : 2;
        CALL(snd_cmd_setup_pcm_channel);
        mem_write32(SP + 0, repeat);
        mem_write32(SP + 4, input);
        mem_write32(SP + 8, output);
        R(0) = unit;
        R(1) = format;
        R(2) = buf;
        R(3) = words;
        CALL(snd_cmd_setup_capture);
    }
    if ((i32)R(8) >= 0) {
        mem_write32(SP + 0, CAPTURE);
        R(0) = R(8);
        R(1) = period + lead;
        R(2) = period;
        R(3) = FN_PTR(snd_capture_alarm_handler);
        CALL(snd_cmd_setup_alarm);
    }
    SP_FREE(24);
    if (R(4) == 1) {
        R(0) = 1;
        R(1) = 2;
        R(2) = 1;
        R(3) = 1;
        CALL(snd_cmd_output_select);
    }
    R(0) = timers;
    R(1) = 3;
    R(2) = (i32)R(8) >= 0 ? lsl_reg(1, R(8)) : 0;
    R(3) = 0;
    CALL(snd_cmd_start_timers);

    mem_write32(CAPTURE + C_TYPE, R(4));
    mem_write32(CAPTURE + C_ACTIVE, 1);
    mem_write32(CAPTURE + C_FORMAT, format);
    mem_write32(CAPTURE + C_BUFFER0, R(5));
    mem_write32(CAPTURE + C_BUFFER1, R(6));
    mem_write32(CAPTURE + C_SIZE, R(7));
    mem_write32(CAPTURE + C_PORTION_SIZE, udiv32(R(7), count));
    mem_write32(CAPTURE + C_PORTION, 0);
    mem_write32(CAPTURE + C_LOCKED, 0xA);
    mem_write32(CAPTURE + C_TIMERS, timers);
    mem_write32(CAPTURE + C_CAPTURES, 3);
    mem_write32(CAPTURE + C_ALARM, R(8));
    mem_write32(CAPTURE + C_PORTIONS, count);
    mem_write32(CAPTURE + C_CALLBACK, callback);
    mem_write32(CAPTURE + C_ARG, argument);
    mem_write32(CAPTURE + C_SENT_VOLUME, volume);
    R(0) = CAPTURE + C_RAMP;
    CALL(snd_ramp_init);
    R(0) = CAPTURE + C_RAMP;
    R(1) = volume << 8;
    R(2) = 1;
    CALL(snd_ramp_set);
    mem_write32(CAPTURE + C_STOP_AT_END, 0);
    R(0) = 1;
    POP_RETURN();
}

// Stops the running capture; with an alarm it waits for the driver and then
// drops every portion still queued, so nothing of it is processed later.
GUEST_FN(main, 0x0201EC2C, ARM, snd_capture_stop) {
    PUSH(4, LR);
    if (mem_read32(CAPTURE + C_ACTIVE) == 0) POP_RETURN();
    R(0) = mem_read32(CAPTURE + C_TIMERS);
    R(1) = mem_read32(CAPTURE + C_CAPTURES);
    R(2) = alarm_mask();
    R(3) = 0;
    CALL(snd_cmd_stop_timers);
    const i32 alarm = (i32)mem_read32(CAPTURE + C_ALARM);
    if (alarm >= 0) {
        CALL(snd_driver_wait_idle);
        do {
            LOOP_BACK();
            R(0) = QUEUE;
            R(1) = 0;
            R(2) = 0;
            CALL(os_receive_message);
        } while (R(0) != 0);
    }
    if (mem_read32(CAPTURE + C_CAPTURES) != 0) {
        R(0) = mem_read32(CAPTURE + C_CAPTURES);
        CALL(snd_free_captures);
    }
    if (mem_read32(CAPTURE + C_LOCKED) != 0) {
        R(0) = mem_read32(CAPTURE + C_LOCKED);
        CALL(snd_unlock_channels);
    }
    if (alarm >= 0) {
        R(0) = (u32)alarm;
        CALL(snd_free_alarm);
    }
    if (mem_read32(CAPTURE + C_TYPE) == 1) {
        R(0) = 0;
        R(1) = 0;
        R(2) = 0;
        R(3) = 0;
        CALL(snd_cmd_output_select);
    }
    mem_write32(CAPTURE + C_ACTIVE, 0);
    POP_RETURN();
}

GUEST_FN(main, 0x0201ED14, ARM, snd_capture_before_sleep) {
    PUSH(LR);
    if (mem_read32(CAPTURE + C_ACTIVE) == 0) POP_RETURN();
    R(0) = mem_read32(CAPTURE + C_TIMERS);
    R(1) = mem_read32(CAPTURE + C_CAPTURES);
    R(2) = alarm_mask();
    R(3) = 0;
    CALL(snd_cmd_stop_timers);
    CALL(snd_driver_wait_idle);
    POP_RETURN();
}

GUEST_FN(main, 0x0201ED6C, ARM, snd_capture_after_sleep) {
    PUSH(LR);
    if (mem_read32(CAPTURE + C_ACTIVE) == 0) POP_RETURN();
    mem_write32(CAPTURE + C_PORTION, 0);
    const u32 size = mem_read32(CAPTURE + C_SIZE);
    for (u32 b : {C_BUFFER0, C_BUFFER1}) {
        R(0) = 0;
        R(1) = mem_read32(CAPTURE + b);
        R(2) = size;
        CALL(cpu_fill32);
    }
    for (u32 b : {C_BUFFER0, C_BUFFER1}) {
        R(0) = mem_read32(CAPTURE + b);
        R(1) = size;
        CALL(dc_flush_range);
    }
    R(0) = mem_read32(CAPTURE + C_TIMERS);
    R(1) = mem_read32(CAPTURE + C_CAPTURES);
    R(2) = alarm_mask();
    R(3) = 0;
    CALL(snd_cmd_start_timers);
    POP_RETURN();
}

// r0 = the SndCapture; at interrupt time from the driver's alarm: the
// finished portion goes to the capture thread, or to the callback at once.
GUEST_FN(main, 0x0201EDE8, ARM, snd_capture_alarm_handler) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 size = mem_read32(R(4) + C_PORTION_SIZE);
    const u32 offset = mem_read32(R(4) + C_PORTION) * size;
    const u32 p0 = mem_read32(R(4) + C_BUFFER0) + offset, p1 = mem_read32(R(4) + C_BUFFER1) + offset;
    if (mem_read32(THREAD_EXISTS) != 0) {
        const u32 k = mem_read32(MESSAGE_SLOT);
        const u32 m = MESSAGES + 20 * k;
        mem_write32(m + 0, R(4));
        mem_write32(m + 4, size);
        mem_write32(m + 8, offset);
        mem_write32(m + 12, p0);
        mem_write32(m + 16, p1);
        R(0) = QUEUE;
        R(1) = m;
        R(2) = 0;
        CALL(os_send_message);
        mem_write32(MESSAGE_SLOT, k + 1 >= 8 ? 0 : k + 1);
    } else {
        R(0) = p0;
        R(1) = size;
        CALL(dc_invalidate_range);
        R(0) = p1;
        R(1) = size;
        CALL(dc_invalidate_range);
        SP_ALLOC(8);
        mem_write32(SP, mem_read32(R(4) + C_ARG));
        R(0) = p0;
        R(1) = p1;
        R(2) = size;
        R(3) = mem_read32(R(4) + C_FORMAT);
        CALL_REG(mem_read32(R(4) + C_CALLBACK));
        SP_FREE(8);
    }
    const u32 next = mem_read32(R(4) + C_PORTION) + 1;
    mem_write32(R(4) + C_PORTION, next >= mem_read32(R(4) + C_PORTIONS) ? 0 : next);
    POP_RETURN();
}

// The capture thread: one portion per message; a null message ends it.
GUEST_FN(main, 0x0201EEDC, ARM, snd_capture_thread_main) {
    PUSH(4, LR);
    const u32 slot = SP_ALLOC(8);
    for (;;) {
        LOOP_BACK();
        R(0) = QUEUE;
        R(1) = slot;
        R(2) = 1;
        CALL(os_receive_message);
        R(4) = mem_read32(slot);
        if (R(4) == 0) break;
        const u32 capture = mem_read32(R(4) + 0), size = mem_read32(R(4) + 4);
        const u32 p0 = mem_read32(R(4) + 12), p1 = mem_read32(R(4) + 16);
        R(0) = p0;
        R(1) = size;
        CALL(dc_invalidate_range);
        R(0) = p1;
        R(1) = size;
        CALL(dc_invalidate_range);
        SP_ALLOC(8);
        mem_write32(SP, mem_read32(capture + C_ARG));
        R(0) = p0;
        R(1) = p1;
        R(2) = size;
        R(3) = mem_read32(capture + C_FORMAT);
        CALL_REG(mem_read32(capture + C_CALLBACK));
        SP_FREE(8);
    }
    SP_FREE(8);
    POP_RETURN();
}

// ---- Effects -------------------------------------------------------------------------

// r0 = buffer, r1 = size, r2 = mode.
GUEST_FN(main, 0x0202A56C, ARM, snd_fx_start) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(2);
    CALL(snd_fx_set_mode);
    SP_ALLOC(16);
    mem_write32(SP + 0, 2);
    mem_write32(SP + 4, FN_PTR(snd_fx_capture_callback));
    mem_write32(SP + 8, FX);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = 0;
    R(3) = 32000;
    CALL(snd_capture_start_effect);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x0202A5C0, ARM, snd_fx_stop) {
    PUSH(LR);
    if (mem_read32(FX + FX_MODE) == 1) {
        R(0) = 0;
        CALL(snd_cmd_surround_decay);
    }
    CALL(snd_capture_stop_effect);
    POP_RETURN();
}

GUEST_FN(main, 0x0202A5E8, ARM, snd_fx_set_mode) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (R(4) == mem_read32(FX + FX_MODE)) POP_RETURN();
    if (mem_read32(FX + FX_MODE) == 1) {
        R(0) = 0;
        CALL(snd_cmd_surround_decay);
    }
    R(5) = IRQ_DISABLE();
    R(0) = 0;
    R(1) = FX + FX_WORK;
    R(2) = FX_WORK_SIZE;
    CALL(cpu_fill16);
    mem_write32(FX + FX_MODE, R(4));
    u32 routine;
    switch (R(4)) {
    case 1: routine = FN_PTR(snd_fx_surround); break;
    case 2: routine = FN_PTR(snd_fx_cross_echo); break;
    case 3: routine = FN_PTR(snd_fx_mono_mix); break;
    default: routine = FN_PTR(snd_fx_none); break;
    }
    mem_write32(FX + FX_ROUTINE, routine);
    IRQ_RESTORE(R(5));
    if (R(4) == 1) {
        R(0) = 0x3000;
        CALL(snd_cmd_surround_decay);
    }
    POP_RETURN();
}

// r0 = left, r1 = right, r2 = size, r3 = format, stack = SndFxState.
GUEST_FN(main, 0x0202A6BC, ARM, snd_fx_capture_callback) {
    const u32 state = STACK_ARG(4);
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = state;
    auto hook = [&](u32 fn_word, u32 arg_word) {
        const u32 fn = mem_read32(R(8) + fn_word);
        if (fn == 0) return false;
        SP_ALLOC(8);
        mem_write32(SP, mem_read32(R(8) + arg_word));
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        R(3) = R(7);
        CALL_REG(fn);
        SP_FREE(8);
        return true;
    };
    hook(FX_PRE, FX_PRE_ARG);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(8);
    CALL_REG(mem_read32(R(8) + FX_ROUTINE));
    hook(FX_POST, FX_POST_ARG);
    R(0) = R(4);
    R(1) = R(6);
    CALL(dc_flush_range);
    R(0) = R(5);
    R(1) = R(6);
    CALL(dc_flush_range);
    POP_RETURN();
}

GUEST_FN(main, 0x0202A750, ARM, snd_fx_none) { RETURN(); }

// A two-sample delayed cross-feed of the side signal; the last two
// differences carry over to the next portion. Portions of fewer than two
// samples are not something the capture makes.
GUEST_FN(main, 0x0202A754, ARM, snd_fx_surround) {
    const u32 left = R(0), right = R(1), n = R(2) / 2, state = R(3);
    auto L = [&](u32 i) { return left + 2 * i; };
    auto Rt = [&](u32 i) { return right + 2 * i; };
    auto D = [&](u32 i) { return sample(L(i)) - sample(Rt(i)); };
    const i32 t0 = sat16(D(n - 2)), t1 = sat16(D(n - 1));
    for (u32 i = n - 1; i >= 2 && i < n; i--) {
        LOOP_BACK();
        const i32 d = D(i - 2);
        mem_write16(L(i), (u16)sat16(sample(L(i)) + d));
        mem_write16(Rt(i), (u16)sat16(sample(Rt(i)) - d));
    }
    for (i32 i = 1; i >= 0; i--) {
        const i32 h = (i32)mem_read32(state + ECHO + 4 * (u32)i);
        mem_write16(L((u32)i), (u16)sat16(sample(L((u32)i)) + h));
        mem_write16(Rt((u32)i), (u16)sat16(sample(Rt((u32)i)) - h));
    }
    mem_write32(state + ECHO + 0, (u32)t0);
    mem_write32(state + ECHO + 4, (u32)t1);
    RETURN();
}

// Each channel hears a quarter of the other's output 24 samples later,
// through a delay line that runs across portions.
GUEST_FN(main, 0x0202A8DC, ARM, snd_fx_cross_echo) {
    const u32 left = R(0), right = R(1), n = R(2) / 2, state = R(3);
    auto a = [&](u32 k) { return state + ECHO + 8 * k; };
    auto b = [&](u32 k) { return state + ECHO + 8 * k + 4; };
    u32 p = 0;
    if (n > 24) {
        for (;;) {
            for (u32 k = 0; k < 24; k++) {
                LOOP_BACK();
                const u32 i = p + k;
                const u32 l = (u32)sample(left + 2 * i) + mem_read32(a(k));
                const u32 r = (u32)sample(right + 2 * i) + mem_read32(b(k));
                mem_write16(left + 2 * i, (u16)sat16((i32)l));
                mem_write16(right + 2 * i, (u16)sat16((i32)r));
                mem_write32(a(k), (u32)(((i32)r + 1) >> 2));
                mem_write32(b(k), (u32)(((i32)l + 1) >> 2));
            }
            if (n > p + 48)
                p += 24;
            else {
                p += 24;
                break;
            }
        }
    }
    const u32 m = n - p;
    for (u32 k = 0; k < m; k++) {
        LOOP_BACK();
        const u32 i = p + k;
        mem_write16(left + 2 * i, (u16)sat16(sample(left + 2 * i) + (i32)mem_read32(a(k))));
        mem_write16(right + 2 * i, (u16)sat16(sample(right + 2 * i) + (i32)mem_read32(b(k))));
    }
    for (u32 k = 0; k + m < 24; k++) {
        LOOP_BACK();
        mem_write32(a(k), mem_read32(a(k + m)));
        mem_write32(b(k), mem_read32(b(k + m)));
    }
    for (u32 k = 0; k < m && k < 24; k++) {
        LOOP_BACK();
        mem_write32(a(24 - m + k), (u32)((sample(right + 2 * (p + k)) + 1) >> 2));
        mem_write32(b(24 - m + k), (u32)((sample(left + 2 * (p + k)) + 1) >> 2));
    }
    RETURN();
}

GUEST_FN(main, 0x0202AAA8, ARM, snd_fx_mono_mix) {
    PUSH(LR);
    const u32 left = R(0), right = R(1), size = R(2), n = size / 2;
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        mem_write16(left + 2 * i, (u16)((sample(left + 2 * i) + sample(right + 2 * i) + 1) >> 1));
    }
    R(0) = left;
    R(1) = right;
    R(2) = size;
    CALL(cpu_copy_fast);
    POP_RETURN();
}
