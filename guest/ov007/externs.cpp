// Guest functions of the network mode's overlay 7 that the resident program
// calls by name but whose bodies are not written yet: address and mode, so
// that the calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov007, 0x02102820, ARM, ov007_heap_teardown);
