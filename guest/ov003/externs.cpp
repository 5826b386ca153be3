// Guest functions of the adventure-services overlay that other code calls by
// name but whose bodies are not written yet: address and mode, so that the
// calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov003, 0x020F055C, ARM, zoomable_map_ctor);
GUEST_EXTERN(ov003, 0x020F0610, ARM, zoomable_map_dtor);
GUEST_EXTERN(ov003, 0x020F064C, ARM, zoom_map_scale);
GUEST_EXTERN(ov003, 0x020F07E4, ARM, zoom_map_to_world);
GUEST_EXTERN(ov003, 0x020F0A48, ARM, zoom_map_place_scene);
GUEST_EXTERN(ov003, 0x020F0B2C, ARM, zoom_map_update);
GUEST_EXTERN(ov003, 0x020F3914, THUMB, calendar_object_ctor);
GUEST_EXTERN(ov003, 0x020F3BC8, THUMB, calendar_object_flag_set);
GUEST_EXTERN(ov003, 0x020F3F34, ARM, obj_child_index_valid);
GUEST_EXTERN(ov003, 0x020F4700, ARM, adv_start_once);
GUEST_EXTERN(ov003, 0x020F4814, THUMB, course_request_41);
GUEST_EXTERN(ov003, 0x020F4B1C, ARM, obj_name_differs_current);
GUEST_EXTERN(ov003, 0x020FA7E8, ARM, apply_id_byte_list);
GUEST_EXTERN(ov003, 0x020FB354, ARM, drop_code_get);
GUEST_EXTERN(ov003, 0x020FB364, ARM, drop_param_get);
GUEST_EXTERN(ov003, 0x020FB378, ARM, drop_chance_get);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(adv_prompt_event, course_request_41);
