// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

const char *save_dir() { return ""; }
const u8 *save_image() { return nullptr; }
u32 save_image_size() { return 0; }
