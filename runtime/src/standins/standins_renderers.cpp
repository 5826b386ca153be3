// Stand-ins until the frontend's notices land: same signatures. Delete each function when its area provides the real one.
#include "raster.h"

void hd_scale_lowered(int) {}
