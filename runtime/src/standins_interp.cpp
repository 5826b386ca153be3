// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

int interp_run(CpuContext *, u32, u32, const char *) { return 0; }
int interp_listed(u32) { return 0; }
