// The sound library's start-up, its frame step, the stop of everything, the
// sleep callbacks and the reservations of hardware channels, capture units
// and driver alarms; and the linear value ramps its fades run on.
//
// The library never touches the sound hardware: every action is a command
// record for the ARM7 driver, queued through the command builders and handed
// over once a frame without blocking. Wherever memory the driver may still
// read is about to be reused, the library flushes and waits for the driver.
#include "guest.h"

// The names the library gives the command system's routines.
GUEST_ALIAS(snd_system_init, snd_init);
GUEST_ALIAS(snd_cmd_current_tag, snd_current_tag);
GUEST_ALIAS(snd_cmd_is_done, snd_is_tag_finished);
GUEST_ALIAS(snd_cmd_flush, snd_flush_commands);
GUEST_ALIAS(snd_cmd_receive_replies, snd_recv_reply);
GUEST_ALIAS(snd_cmd_wait, snd_wait_tag);
GUEST_ALIAS(snd_driver_player_status, snd_shared_status_read);
GUEST_ALIAS(snd_cmd_stop_seq, snd_cmd_01);
GUEST_ALIAS(snd_cmd_prepare_seq, snd_cmd_02);
GUEST_ALIAS(snd_cmd_start_prepared_seq, snd_cmd_03);
GUEST_ALIAS(snd_cmd_pause_seq, snd_cmd_04);
GUEST_ALIAS(snd_cmd_player_param, snd_cmd_06);
GUEST_ALIAS(snd_cmd_player_channel_prio, snd_cmd_06_at4);
GUEST_ALIAS(snd_cmd_player_volume, snd_cmd_06_at6);
GUEST_ALIAS(snd_cmd_player_tempo, snd_cmd_06_at26);
GUEST_ALIAS(snd_cmd_track_param, snd_cmd_07);
GUEST_ALIAS(snd_cmd_track_volume, snd_cmd_07_at10);
GUEST_ALIAS(snd_cmd_track_pitch, snd_cmd_07_at12);
GUEST_ALIAS(snd_cmd_track_pan, snd_cmd_07_at9);
GUEST_ALIAS(snd_cmd_mute_tracks, snd_cmd_08);
GUEST_ALIAS(snd_cmd_track_channels, snd_cmd_09);
GUEST_ALIAS(snd_cmd_player_variable, snd_cmd_10);
GUEST_ALIAS(snd_cmd_global_variable, snd_cmd_11);
GUEST_ALIAS(snd_cmd_start_timers, snd_cmd_12);
GUEST_ALIAS(snd_cmd_stop_timers, snd_cmd_13);
GUEST_ALIAS(snd_cmd_setup_pcm_channel, snd_cmd_14);
GUEST_ALIAS(snd_cmd_setup_capture, snd_cmd_17);
GUEST_ALIAS(snd_cmd_setup_alarm, snd_cmd_18);
GUEST_ALIAS(snd_cmd_channel_volume, snd_cmd_20);
GUEST_ALIAS(snd_cmd_channel_pan, snd_cmd_21);
GUEST_ALIAS(snd_cmd_surround_decay, snd_cmd_22);
GUEST_ALIAS(snd_cmd_master_volume, snd_cmd_23);
GUEST_ALIAS(snd_cmd_master_pan, snd_cmd_24);
GUEST_ALIAS(snd_cmd_reset_master_pan, snd_cmd_24_all);
GUEST_ALIAS(snd_cmd_output_select, snd_cmd_25);
GUEST_ALIAS(snd_cmd_lock_channels, snd_cmd_26);
GUEST_ALIAS(snd_cmd_unlock_channels, snd_cmd_27);
GUEST_ALIAS(snd_cmd_invalidate_seq, snd_cmd_30);
GUEST_ALIAS(snd_cmd_invalidate_bank, snd_cmd_31);
GUEST_ALIAS(snd_cmd_invalidate_wave, snd_cmd_32);
// The library's start-up under the names other modules give it.
GUEST_ALIAS(snd_lib_start, snd_init_0201F378);

namespace {
enum : u32 {
    SND_LIB_STARTED = 0x0205E0C0,
    SND_POST_SLEEP_RECORD = 0x020604A0,  // {function, argument, next}
    SND_PRE_SLEEP_RECORD = 0x020604AC,
    SND_ALARMS_TAKEN = 0x02060D90,
    SND_CAPTURES_TAKEN = 0x02060D94,
    SND_CHANNELS_LOCKED = 0x02060D98,
    SND_ALARM_COUNT = 8,
};
}  // namespace

// ---- Start-up and the frame step ---------------------------------------------

// Once: the command system, the sleep callbacks, the reservations, the
// capture and the sequence players.
GUEST_FN(main, 0x0201F378, ARM, snd_init_0201F378) {
    PUSH(LR);
    if (mem_read32(SND_LIB_STARTED) != 0) POP_RETURN();
    mem_write32(SND_LIB_STARTED, 1);
    CALL(snd_system_init);

    mem_write32(SND_PRE_SLEEP_RECORD + 0, FN_PTR(snd_before_sleep));
    mem_write32(SND_PRE_SLEEP_RECORD + 4, 0);
    mem_write32(SND_POST_SLEEP_RECORD + 0, FN_PTR(snd_after_sleep));
    mem_write32(SND_POST_SLEEP_RECORD + 4, 0);
    R(0) = SND_PRE_SLEEP_RECORD;
    CALL(sleep_callback_add_pre);
    R(0) = SND_POST_SLEEP_RECORD;
    CALL(sleep_callback_add_post);

    CALL(snd_resources_init);
    CALL(snd_capture_reset);
    CALL(snd_players_init);
    POP_RETURN();
}

// Once a frame on the main thread: takes back every finished batch, steps the
// players, the capture and the streams, and hands the frame's commands over
// without blocking (a refused transfer stays queued for the next frame).
GUEST_FN(main, 0x0201F40C, ARM, snd_main) {
    PUSH(LR);
    do {
        LOOP_BACK();
        R(0) = 0;
        CALL(snd_cmd_receive_replies);
    } while (R(0) != 0);
    CALL(snd_seqs_update);
    CALL(snd_capture_update);
    CALL(snd_stream_update);
    R(0) = 0;
    CALL(snd_cmd_flush);
    POP_RETURN();
}

GUEST_FN(main, 0x0201F43C, ARM, snd_set_master_volume) { TAIL(snd_cmd_master_volume); }

// Mono output is the master pan held in the middle.
GUEST_FN(main, 0x0201F448, ARM, snd_set_mono) {
    if (R(0) != 0) {
        R(0) = 64;
        TAIL(snd_cmd_master_pan);
        return;
    }
    TAIL(snd_cmd_reset_master_pan);
}

// Every sequence, stream, the capture and every timer stop at once; returns
// when the driver has processed all of it.
GUEST_FN(main, 0x0201F468, ARM, snd_stop_everything) {
    PUSH(LR);
    R(0) = 0;
    CALL(snd_stop_all_seqs);
    R(0) = 0;
    CALL(snd_stream_stop_all);
    CALL(snd_capture_stop);
    R(0) = 0;
    CALL(snd_cmd_surround_decay);
    R(0) = 0xFFFF;
    R(1) = 0xFFFF;
    R(2) = 0xFFFF;
    R(3) = 0;
    CALL(snd_cmd_stop_timers);
    CALL(snd_driver_wait_idle);
    POP_RETURN();
}

// A blocking flush, then a wait until the driver has processed everything
// queued up to now.
GUEST_FN(main, 0x0201F358, ARM, snd_driver_wait_idle) {
    PUSH(4, LR);
    CALL(snd_cmd_current_tag);
    R(4) = R(0);
    R(0) = 1;
    CALL(snd_cmd_flush);
    R(0) = R(4);
    CALL(snd_cmd_wait);
    POP_RETURN();
}

GUEST_FN(main, 0x0201F4BC, ARM, snd_before_sleep) {
    PUSH(LR);
    CALL(snd_capture_before_sleep);
    R(0) = 0;
    R(1) = 0;
    R(2) = 0;
    R(3) = 0;
    CALL(snd_cmd_stop_timers);
    CALL(snd_driver_wait_idle);
    POP_RETURN();
}

GUEST_FN(main, 0x0201F4F4, ARM, snd_after_sleep) { TAIL(snd_capture_after_sleep); }

// ---- Reservations ---------------------------------------------------------------

// r0 = channel mask: 1 when every channel of the mask was free and is now
// locked for direct playback; 0 (and nothing sent) when one is held already.
GUEST_FN(main, 0x02020010, ARM, snd_lock_channels) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(4) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    if (mem_read32(SND_CHANNELS_LOCKED) & R(4)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = 0;
    CALL(snd_cmd_lock_channels);
    mem_write32(SND_CHANNELS_LOCKED, mem_read32(SND_CHANNELS_LOCKED) | R(4));
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02020058, ARM, snd_unlock_channels) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(4) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = 0;
    CALL(snd_cmd_unlock_channels);
    mem_write32(SND_CHANNELS_LOCKED, mem_read32(SND_CHANNELS_LOCKED) & ~R(4));
    POP_RETURN();
}

GUEST_FN(main, 0x02020088, ARM, snd_alloc_captures) {
    const u32 taken = mem_read32(SND_CAPTURES_TAKEN);
    if (taken & R(0)) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(SND_CAPTURES_TAKEN, taken | R(0));
    R(0) = 1;
    RETURN();
}

GUEST_FN(main, 0x020200AC, ARM, snd_free_captures) {
    mem_write32(SND_CAPTURES_TAKEN, mem_read32(SND_CAPTURES_TAKEN) & ~R(0));
    RETURN();
}

// The lowest free driver alarm, now taken, or -1 when all eight are.
GUEST_FN(main, 0x020200C8, ARM, snd_alloc_alarm) {
    const u32 taken = mem_read32(SND_ALARMS_TAKEN);
    for (u32 n = 0; n < SND_ALARM_COUNT; n++) {
        LOOP_BACK();
        if ((taken & (1u << n)) == 0) {
            mem_write32(SND_ALARMS_TAKEN, taken | (1u << n));
            R(0) = n;
            RETURN();
        }
    }
    R(0) = 0xFFFFFFFFu;
    RETURN();
}

GUEST_FN(main, 0x02020110, ARM, snd_free_alarm) {
    mem_write32(SND_ALARMS_TAKEN, mem_read32(SND_ALARMS_TAKEN) & ~lsl_reg(1, R(0)));
    RETURN();
}

GUEST_FN(main, 0x02020130, ARM, snd_resources_init) {
    mem_write32(SND_ALARMS_TAKEN, 0);
    mem_write32(SND_CAPTURES_TAKEN, 0);
    mem_write32(SND_CHANNELS_LOCKED, 0);
    RETURN();
}

// ---- Value ramps ------------------------------------------------------------------
// {s32 start, s32 target, s32 frames done, s32 frames in total}: volumes run
// as volume x 256 so the steps keep their fraction.

GUEST_FN(main, 0x0201EF5C, ARM, snd_ramp_init) {
    for (u32 k = 0; k < 16; k += 4) mem_write32(R(0) + k, 0);
    RETURN();
}

// r0 = ramp, r1 = target, r2 = frames: restarts from the value it has now.
GUEST_FN(main, 0x0201EF74, ARM, snd_ramp_set) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(snd_ramp_get);
    mem_write32(R(4) + 0, R(0));
    mem_write32(R(4) + 4, R(5));
    mem_write32(R(4) + 12, R(6));
    mem_write32(R(4) + 8, 0);
    POP_RETURN();
}

// The target once done >= total, else start + (target - start) x done /
// total (a 32-bit product, the quotient truncated toward zero).
GUEST_FN(main, 0x0201EF9C, ARM, snd_ramp_get) {
    const u32 ramp = R(0);
    const i32 done = (i32)mem_read32(ramp + 8), total = (i32)mem_read32(ramp + 12);
    const u32 start = mem_read32(ramp + 0), target = mem_read32(ramp + 4);
    if (done >= total) {
        R(0) = target;
        RETURN();
    }
    const u32 product = (target - start) * (u32)done;
    R(0) = start + (u32)sdiv32((i32)product, total);
    RETURN();
}

GUEST_FN(main, 0x0201EFD0, ARM, snd_ramp_step) {
    const i32 done = (i32)mem_read32(R(0) + 8);
    if (done < (i32)mem_read32(R(0) + 12)) mem_write32(R(0) + 8, (u32)(done + 1));
    RETURN();
}

GUEST_FN(main, 0x0201EFE8, ARM, snd_ramp_is_done) {
    R(0) = (i32)mem_read32(R(0) + 8) >= (i32)mem_read32(R(0) + 12) ? 1 : 0;
    RETURN();
}
