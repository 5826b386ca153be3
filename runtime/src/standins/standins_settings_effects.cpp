// Stand-ins until the graphics card's 3D renderer lands: same signatures,
// nothing behind them. Delete each function when its area provides the
// real one, and this file when none is left.
#include "settings.h"

int gl3d_state() { return -1; }
