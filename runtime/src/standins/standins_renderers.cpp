// Stand-ins until the graphics card's 3D renderer, the in-between frames and
// the frontend's notices land: same signatures. The renderer never draws
// (so the high-resolution 3D is drawn in software) and nothing is
// snapshotted. Delete each function when its area provides the real one.
#include "raster.h"

int gl3d_draw_frame(const PolygonRecord *const *, int, const Gl3dFrame *) { return 0; }
int gl3d_read_slot(int, u16 *, u8 *, int, int *, int *, int *) { return 0; }
int gl3d_read_rect(int, int, int, int, int, u32 *, int, int *) { return 0; }
void tween_snapshot(int, const PolygonRecord *const *, int, const Gl3dFrame *) {}
void tween_reset(int) {}
const char *gl3d_status_text() { return "not started yet"; }
// No output slots until the renderer lands: the presenter composes nothing.
int gl3d_output_slot(int, u32 *, int *, int *, int *, int *, u64 *) { return 0; }
// The in-between frames: none until they land.
int tween_gap() { return 0; }
int tween_age() { return 0; }
int tween_draw(double) { return 0; }
