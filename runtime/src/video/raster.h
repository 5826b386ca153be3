// The software rasteriser: draws a frame's ordered polygon list the way the
// console's rendering engine does, at the console's size and, for the
// high-resolution picture, at 2x to 4x.
#pragma once
#include "gx.h"
#include "types.h"

enum {
    RASTER_STRIDE = 3584,  // pixels of a line in every plane
    RASTER_LINES = 1536,   // lines the planes have room for
    NATIVE_WIDE_MAX = 768, // widened native line
};

// The request of a frame for the graphics card's renderer.
struct Gl3dFrame {
    u32 disp3dcnt;
    i32 scale;
    i32 extra;
    const u8 *regs;  // register image from 0x04000300
    u16 (*sample)(const PolygonRecord *record, i32 s, i32 t, int *alpha);
    u64 (*key)(const PolygonRecord *record);
    u16 *colour;
    u8 *alpha;
    i32 stride;
    i32 output;
    i32 read_back;
};

// One high-resolution output: colour (bit 15 = drawn) and alpha planes.
struct HdOutput {
    u16 *colour;
    u8 *alpha;
    i32 scale;  // 0 = none
    i32 width;
    i32 extra;
    i32 gl;     // drawn by the graphics card
};

// The per-pixel planes of the last pass, for the display capture, the
// polygon-id picture and the band reader.
struct RasterBuffers {
    u16 *colour, *colour2;
    u8 *alpha, *alpha2;
    u32 *depth, *depth2;
    u8 *opaque_id, *trans_id, *flags, *coverage, *stencil;
    i32 lines;   // lines allocated
    i32 scale;   // scale of the last pass drawn into them
    i32 width;
};
extern RasterBuffers raster_buffers;

// Outputs
extern u16 native_picture[256 * 192];
extern u8 native_alpha[256 * 192];
extern u16 native_wide[192 * NATIVE_WIDE_MAX];
extern u8 native_wide_alpha[192 * NATIVE_WIDE_MAX];
extern i32 raster_last_extra;
extern HdOutput hd_output[2];
extern i32 hd_parity, hd_parity_previous;
extern u64 hd_frames_drawn;
extern u64 hd_last_use_frame;  // the last frame a consumer took the high-resolution picture (+1; 0 never)

void raster_frame(const PolygonRecord *const *order, int count, u16 disp3dcnt, int scale, int extra);
// The same split into a given number of bands.
void raster_frame_bands(const PolygonRecord *const *order, int count, u16 disp3dcnt, int scale, int extra, int bands);
void raster_band(void *data, int band, int bands);
bool raster_span_x(const PolygonRecord *record, float y, int *x0, int *x1);
// The high-resolution scale in use.
int raster_hd_scale();
// Times of the last pass in seconds: bands, then the passes after them.
void raster_last_times(double *band_seconds, double *post_seconds);
// Scratch blocks that states leave out.
int raster_state_blocks(void **addresses, size_t *sizes, int capacity);

// Display capture, the 3D frame trigger and the high-resolution bridges.
// The 3D skip parity set by the compositor: a pending swap is dropped in
// frames whose number has this low bit (0 or 1); -1 never.
extern i32 skip_parity3d;
void hd_submit_lines();
int hd_draw_band(int x, int y, int w, int h, u32 *out, int capacity, int *scale_out);

// Services of renderers that come later (stand-ins until then).
int gl3d_draw_frame(const PolygonRecord *const *order, int count, const Gl3dFrame *frame);
int gl3d_read_slot(int slot, u16 *colour, u8 *alpha, int stride, int *width, int *scale, int *extra);
int gl3d_read_rect(int slot, int x, int y, int width, int height, u32 *pixels, int capacity, int *scale);
// In-between 3D frames: snapshots of the lists the graphics card drew, the
// gap and age of the newer one in frames, and an interpolated picture drawn
// at fraction t from the older to the newer (into output slot 2).
void tween_snapshot(int slot, const PolygonRecord *const *order, int count, const Gl3dFrame *params);
void tween_reset(int slot);
int tween_gap();
int tween_age();
int tween_draw(double t);
void hd_scale_lowered(int scale);
// The graphics card's renderer: state (-1 not started, 0 off, 1 running),
// its start-up, and its running totals of texture uploads and draw calls.
int gl3d_init();
int gl3d_state();
int gl3d_upload_count();
long gl3d_draw_count();
const char *gl3d_status_text();
int gl3d_output_slot(int slot, u32 *texture, int *width, int *height, int *scale, int *extra, u64 *frame);
