// Guest functions in fast instruction memory that other code calls by
// name but whose bodies are not written yet (see guest/main/externs.cpp).
#include "guest.h"

// Names other parts of the program use for the same functions.
GUEST_ALIAS(frame_wake_all, wait_list_wake_all);
GUEST_ALIAS(screen_transition_hblank, hblank_screen_effect);
GUEST_ALIAS(transition_section_apply, screen_effect_apply_upper);
GUEST_ALIAS(vblank_irq_handler, vblank_handler);
