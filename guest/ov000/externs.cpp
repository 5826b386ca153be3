// Functions of the common engine overlay that the resident program calls,
// not written yet (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(ov000, 0x020D710C, ARM, music_stop);
