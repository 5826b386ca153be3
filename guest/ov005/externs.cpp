// Guest functions of overlay ov005 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov005, 0x02100A60, THUMB, scene_goto_checked);
GUEST_EXTERN(ov005, 0x02102BAC, ARM, draw_request_add);
GUEST_EXTERN(ov005, 0x02103E08, ARM, hud_draw_hook);
GUEST_EXTERN(ov005, 0x02103E20, ARM, hud_point_free);
GUEST_EXTERN(ov005, 0x02103ECC, ARM, entry_kind_not_256);
GUEST_EXTERN(ov005, 0x02103F0C, ARM, hud_member_set_text);
GUEST_EXTERN(ov005, 0x02103FA8, ARM, hud_set_byte41);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(hud_draw, hud_draw_hook);
