// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

u32 ipc_read(int, u32, int) { return 0; }
void ipc_write(int, u32, u32, int) {}
void ipc_status_log() {}
