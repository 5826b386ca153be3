// Guest functions of overlay ov005 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov005, 0x02100A60, THUMB, scene_goto_checked);
GUEST_EXTERN(ov005, 0x02100D8C, ARM, scene_travel_transition_start);
GUEST_EXTERN(ov005, 0x02101000, ARM, travel_fade_end);
GUEST_EXTERN(ov005, 0x02101030, ARM, travel_fade_dark);
GUEST_EXTERN(ov005, 0x0210106C, ARM, travel_fade_shown);
GUEST_EXTERN(ov005, 0x02102BAC, ARM, draw_request_add);
GUEST_EXTERN(ov005, 0x02103E08, ARM, hud_draw_hook);
GUEST_EXTERN(ov005, 0x02103E20, ARM, hud_point_free);
GUEST_EXTERN(ov005, 0x02103ECC, ARM, entry_kind_not_256);
GUEST_EXTERN(ov005, 0x02103F0C, ARM, hud_member_set_text);
GUEST_EXTERN(ov005, 0x02103FA8, ARM, hud_set_byte41);
GUEST_EXTERN(ov005, 0x02106900, ARM, player_mode_1_target);
GUEST_EXTERN(ov005, 0x021108FC, ARM, control_mode_anim_setup_alt);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(hud_draw, hud_draw_hook);
GUEST_ALIAS(hud_set_name_text, hud_member_set_text);
GUEST_ALIAS(hud_set_prompt_flag, hud_set_byte41);
