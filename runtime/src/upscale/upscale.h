// Texture upscaling: xBR 2x-4x and hq2x/hq3x/hq4x for the OpenGL 3D
// renderer's textures.
#pragma once
#include "types.h"

// Scales a texture of texels (4 bytes: red, green, blue, alpha, each 0-31)
// with filter 2-4 (xBR 2x-4x) or 5-7 (hq2x-hq4x). Returns 1 with the result
// (owned by the upscaler, valid until the next call) in the out parameters,
// 0 when nothing was produced (other filter, empty texture, no memory).
int texture_upscale(int filter, const u8 *texels, int width, int height, int binary_alpha,
                    u8 **out_texels, int *out_width, int *out_height);
// Scale of a filter number: 2-4 for filters 2-7, 1 for anything else.
int texture_filter_scale(int filter);
// Frees the working buffers (they are allocated again on the next call).
void texture_upscale_release();
// Called once per drawn frame: the working buffers are freed after
// UPSCALE_IDLE_FRAMES frames without a call, so a burst of large textures
// does not pin their memory for the rest of the run.
enum { UPSCALE_IDLE_FRAMES = 300 };
void texture_upscale_idle_tick();
// Bytes held by the working buffers (for the memory bound and tests).
size_t texture_upscale_held_bytes();

// Filters on 0xAARRGGBB pixels.
void xbr_upscale(const u32 *src, u32 *dst, int width, int height, int scale);
// Source rows y0 .. y1 - 1 only (the whole picture is read as context), so
// that bands of one picture can run on several threads.
void xbr_upscale_band(const u32 *src, u32 *dst, int width, int height, int scale, int y0, int y1);
void hqx_upscale_band(int scale, const u32 *src, u32 *dst, i32 width, i32 height, i32 y0, i32 y1);
// Textures whose output has at least this many pixels are filtered in bands
// on the render worker pool: a 256 x 256 texture at 4x costs more than a
// frame on one core.
enum { UPSCALE_PARALLEL_PIXELS = 128 * 128 * 4 };

int yuv_differ(u32 a, u32 b);
int pixels_differ(u32 a, u32 b);
u32 blend_3_1(u32 a, u32 b);
u32 blend_7_1(u32 a, u32 b);
u32 blend_1_1(u32 a, u32 b);
u32 blend_5_3(u32 a, u32 b);
u32 blend_2_1_1(u32 a, u32 b, u32 c);
u32 blend_5_2_1(u32 a, u32 b, u32 c);
u32 blend_6_1_1(u32 a, u32 b, u32 c);
u32 blend_2_7_7(u32 a, u32 b, u32 c);
u32 blend_2_3_3(u32 a, u32 b, u32 c);
u32 blend_14_1_1(u32 a, u32 b, u32 c);

void hq2x_upscale_rows(const u32 *src, u32 src_row_bytes, u32 *dst, u32 dst_row_bytes, i32 width, i32 height);
void hq3x_upscale_rows(const u32 *src, u32 src_row_bytes, u32 *dst, u32 dst_row_bytes, i32 width, i32 height);
void hq4x_upscale_rows(const u32 *src, u32 src_row_bytes, u32 *dst, u32 dst_row_bytes, i32 width, i32 height);
void hq2x_upscale(const u32 *src, u32 *dst, i32 width, i32 height);
void hq3x_upscale(const u32 *src, u32 *dst, i32 width, i32 height);
void hq4x_upscale(const u32 *src, u32 *dst, i32 width, i32 height);

// One entry of an hqx rule table: the pair test (0 none, 1 w4/w2, 2 w2/w6,
// 3 w8/w4, 4 w6/w8) and the forms taken when the pair differs and when not.
struct HqxRule {
    u8 test, form_differ, form_same;
};
// The rule table of hq<scale>x (scale 2-4): 256 patterns x scale*scale
// sub-pixels, and its forms (weights in sixteenths of w1..w9).
const HqxRule *hqx_rule_table(int scale);
const u8 (*hqx_form_table(int scale, int *count))[9];
