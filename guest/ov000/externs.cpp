// Guest functions of the common engine overlay that other code calls by name
// but whose bodies are not written yet: address and mode, so that the calls
// reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov000, 0x02078B28, ARM, flow_event_first_byte);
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

// Names other parts of the program use for the same functions.
GUEST_ALIAS(box_inflate, box_pad_uniform);
GUEST_ALIAS(coll_grid_cell, coll_grid_cell_at);
GUEST_ALIAS(coll_grid_cell_append, coll_grid_cell_push);
GUEST_ALIAS(coll_grid_clear, coll_grid_clear_counts);
GUEST_ALIAS(coll_tri_attr, obj_word_table_load_for_record);
GUEST_ALIAS(collider_push_sphere, coll_shape_overlap_contact);
GUEST_ALIAS(collider_push_sphere_swept, coll_shape_sweep_contact);
GUEST_ALIAS(map_hit_reset, map_hit_result_reset);
