// Functions of the common engine overlay that the resident program calls,
// not written yet (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(ov000, 0x0207ABC4, THUMB, touch_tracker_init);
GUEST_EXTERN(ov000, 0x0207AED8, ARM, touch_tracker_frame_update);
GUEST_EXTERN(ov000, 0x0207B228, THUMB, control_lock_init);
GUEST_EXTERN(ov000, 0x0207B318, ARM, control_lock_update);
GUEST_EXTERN(ov000, 0x0207B3DC, ARM, control_lock_apply_window);
GUEST_EXTERN(ov000, 0x0207B928, THUMB, calendar_clock_mode_init);
GUEST_EXTERN(ov000, 0x0207B968, THUMB, calendar_clock_mode_free);
GUEST_EXTERN(ov000, 0x0207B97C, ARM, calendar_clock_tick);
GUEST_EXTERN(ov000, 0x0207BC54, THUMB, transition_reset);
GUEST_EXTERN(ov000, 0x0207BE24, ARM, transition_update);
GUEST_EXTERN(ov000, 0x0207C090, THUMB, save_entries_take_for_mode);
GUEST_EXTERN(ov000, 0x020D63D8, ARM, sound_system_set_mode);
GUEST_EXTERN(ov000, 0x020D6428, ARM, sound_system_leave_mode);
GUEST_EXTERN(ov000, 0x020D644C, ARM, sound_system_tick);
GUEST_EXTERN(ov000, 0x020D6558, ARM, sound_system_sleep);
GUEST_EXTERN(ov000, 0x020D6590, ARM, sound_system_wake);
GUEST_EXTERN(ov000, 0x020D65C0, ARM, sound_system_stop_all);
GUEST_EXTERN(ov000, 0x020D660C, ARM, sound_system_freeze);
GUEST_EXTERN(ov000, 0x020D6A2C, ARM, mic_restart_wait);
GUEST_EXTERN(ov000, 0x020D710C, ARM, music_stop);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(control_lock_vblank, control_lock_apply_window);
GUEST_ALIAS(sound_sleep_mute, sound_system_sleep);
GUEST_ALIAS(sound_sleep_unmute, sound_system_wake);
GUEST_ALIAS(sound_stop_all, sound_system_freeze);
GUEST_ALIAS(sound_delay_start, mic_restart_wait);
GUEST_ALIAS(touch_state_init, touch_tracker_init);
GUEST_ALIAS(touch_state_update, touch_tracker_frame_update);
GUEST_ALIAS(play_time_begin, calendar_clock_mode_init);
GUEST_ALIAS(play_time_end, calendar_clock_mode_free);
GUEST_ALIAS(play_time_update, calendar_clock_tick);
GUEST_ALIAS(transition_init, transition_reset);
GUEST_ALIAS(engine_defaults_copy, save_entries_take_for_mode);
GUEST_ALIAS(sound_objects_begin, sound_system_set_mode);
GUEST_ALIAS(sound_objects_end, sound_system_leave_mode);
GUEST_ALIAS(sound_objects_update, sound_system_tick);
GUEST_ALIAS(sound_stop_now, sound_system_stop_all);
