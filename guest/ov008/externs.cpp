// Guest functions of the multiplayer start-up overlay that other code calls
// by name but whose bodies are not written yet: address and mode, so that
// the calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov008, 0x02112E08, ARM, ov008_startup_init);
