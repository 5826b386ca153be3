// Guest functions of the common engine overlay that other code calls by name
// but whose bodies are not written yet: address and mode, so that the calls
// reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov000, 0x02078B28, ARM, flow_event_first_byte);
GUEST_EXTERN(ov000, 0x0207A688, THUMB, fade_obj_ctor);
GUEST_EXTERN(ov000, 0x0207A794, ARM, fade_obj_restart);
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
GUEST_EXTERN(ov000, 0x02081E94, ARM, map_hit_result_reset);
GUEST_EXTERN(ov000, 0x020832FC, ARM, scene_map_width);
GUEST_EXTERN(ov000, 0x02083308, ARM, scene_map_height);
GUEST_EXTERN(ov000, 0x02083974, ARM, scene_world_x_to_column);
GUEST_EXTERN(ov000, 0x02083998, ARM, scene_world_z_to_row);
GUEST_EXTERN(ov000, 0x02083E80, ARM, vcall_slot26_thunk);
GUEST_EXTERN(ov000, 0x02083E98, ARM, scene_ground_height_from);
GUEST_EXTERN(ov000, 0x02084064, ARM, scene_vcall_slot30);
GUEST_EXTERN(ov000, 0x02086224, ARM, coll_shape_overlap_contact);
GUEST_EXTERN(ov000, 0x02086A24, ARM, coll_shape_sweep_contact);
GUEST_EXTERN(ov000, 0x0208B120, ARM, camera_holder_active);
GUEST_EXTERN(ov000, 0x0208CA88, ARM, id_profile_table_set);
GUEST_EXTERN(ov000, 0x0208CA98, ARM, id_profile_table_clear);
GUEST_EXTERN(ov000, 0x0208ED14, ARM, box_extend);
GUEST_EXTERN(ov000, 0x0208EDA0, ARM, box_pad_uniform);
GUEST_EXTERN(ov000, 0x020939BC, ARM, obj_word_table_load_for_record);
GUEST_EXTERN(ov000, 0x02095174, ARM, coll_grid_clear_counts);
GUEST_EXTERN(ov000, 0x020951C4, ARM, coll_grid_cell_push);
GUEST_EXTERN(ov000, 0x020951F8, ARM, coll_grid_cell_at);
GUEST_EXTERN(ov000, 0x02095218, ARM, coll_grid_cell_of_point);
GUEST_EXTERN(ov000, 0x020A614C, ARM, vec3_rotate_y);
GUEST_EXTERN(ov000, 0x020CFE48, ARM, hud_member36_query);
GUEST_EXTERN(ov000, 0x020D0364, ARM, fx_lerp);
GUEST_EXTERN(ov000, 0x020D14D0, ARM, digit_count);
GUEST_EXTERN(ov000, 0x020D1690, ARM, u64_to_text16);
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
GUEST_ALIAS(box_inflate, box_pad_uniform);
GUEST_ALIAS(coll_grid_cell, coll_grid_cell_at);
GUEST_ALIAS(coll_grid_cell_append, coll_grid_cell_push);
GUEST_ALIAS(coll_grid_clear, coll_grid_clear_counts);
GUEST_ALIAS(coll_tri_attr, obj_word_table_load_for_record);
GUEST_ALIAS(collider_push_sphere, coll_shape_overlap_contact);
GUEST_ALIAS(collider_push_sphere_swept, coll_shape_sweep_contact);
GUEST_ALIAS(control_lock_vblank, control_lock_apply_window);
GUEST_ALIAS(engine_defaults_copy, save_entries_take_for_mode);
GUEST_ALIAS(map_hit_reset, map_hit_result_reset);
GUEST_ALIAS(play_time_begin, calendar_clock_mode_init);
GUEST_ALIAS(play_time_end, calendar_clock_mode_free);
GUEST_ALIAS(play_time_update, calendar_clock_tick);
GUEST_ALIAS(sound_delay_start, mic_restart_wait);
GUEST_ALIAS(sound_objects_begin, sound_system_set_mode);
GUEST_ALIAS(sound_objects_end, sound_system_leave_mode);
GUEST_ALIAS(sound_objects_update, sound_system_tick);
GUEST_ALIAS(sound_sleep_mute, sound_system_sleep);
GUEST_ALIAS(sound_sleep_unmute, sound_system_wake);
GUEST_ALIAS(sound_stop_all, sound_system_freeze);
GUEST_ALIAS(sound_stop_now, sound_system_stop_all);
GUEST_ALIAS(touch_state_init, touch_tracker_init);
GUEST_ALIAS(touch_state_update, touch_tracker_frame_update);
GUEST_ALIAS(transition_init, transition_reset);
