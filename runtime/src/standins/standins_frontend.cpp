// Stand-ins until the game layer's steering lands: same signatures, no
// behaviour. Delete each when its area provides it.
#include "devices.h"
#include "services.h"

void qm_steer_frame(u16 *, u16 *, i32 *, i32 *, i32 *) {}
void dialogue_frame() {}
