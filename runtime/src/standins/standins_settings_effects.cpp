// Stand-ins until the compositor's corner map and the graphics card's 3D
// renderer land: same signatures, nothing behind them beyond keeping the
// values the settings read back. Delete each function when its area
// provides the real one, and this file when none is left.
#include "settings.h"

namespace {
int corner_map_hidden;
}  // namespace

void corner_map_hidden_set(int hidden) { corner_map_hidden = hidden != 0; }
int corner_map_hidden_get() { return corner_map_hidden; }
