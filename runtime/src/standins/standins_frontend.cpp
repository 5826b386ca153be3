// Stand-ins until the game layer's steering, the first-run file search and
// the self-test land: same signatures, no behaviour. Delete each when its
// area provides it.
#include "devices.h"
#include "services.h"

void qm_steer_frame(u16 *, u16 *, i32 *, i32 *, i32 *) {}
void dialogue_frame() {}
int first_run_files(char *, char *, char *, char *, int) { return 0; }
void selftest_prepare(char *, int) {}
