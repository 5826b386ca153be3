// Guest functions of the island common-objects overlay that other code calls
// by name but whose bodies are not written yet: address and mode, so that the
// calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov018, 0x0216AB84, ARM, island_companion_run_records);
GUEST_EXTERN(ov018, 0x0216AC98, ARM, island_companion_finish);
