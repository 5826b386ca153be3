// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

u32 card_read(int, u32, int) { return 0; }
void card_write(int, u32, u32, int) {}
