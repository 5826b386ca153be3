// The game window drawn with OpenGL: picture slots drawn as rectangles,
// filled rectangles, frame start, read-back and swap, and the
// high-resolution 3D picture composed with engine A's 2D picture on the
// graphics card by the same rules as on the processor.
#pragma once
#include "types.h"

struct SDL_Window;

int glshow_init(SDL_Window *window);
int glshow_active();
// The presenter's window and context, shared with the 3D renderer (0 when
// the presenter is not active).
int glshow_context(SDL_Window **window, void **context);
const char *glshow_reason();
void glshow_frame_begin(int width, int height);
int glshow_tex_ensure(int slot, int width, int height);
void glshow_tex_update(int slot, int x, int y, int width, int height, const u32 *pixels, int row_length);
void glshow_tex_draw(int slot, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh,
                     int blend, int alpha, int smooth);
void glshow_rect_fill(float x, float y, float width, float height, u32 colour);
// The back buffer is undefined after a swap: read the window before it.
void glshow_swap();
int glshow_read_window(u32 *pixels, int width, int height);
int glshow_present_hd(int slot, const u32 *picture, int width_2d, int extra, const u32 *marks, const u32 *below,
                      int *width, int *height, int *scale);
// The combine step itself, on a 3D output texture of scale S (width_2d x S
// by 192 x S); 1 when the composite was drawn.
int glshow_combine(u32 hd_texture, int scale, const u32 *picture, int width_2d, const u32 *marks,
                   const u32 *below);
void glshow_draw_hd(float x, float y, float width, float height, int smooth);
const u32 *glshow_read_hd(int *width, int *height);
// Leaves the window: deletes the context (tests and shutdown).
void glshow_shutdown();

// The graphics card's 3D renderer's output slots: texture, size, scale,
// extra width and the frame it was drawn in; 0 when the slot holds nothing.
int gl3d_state();
int gl3d_output_slot(int slot, u32 *texture, int *width, int *height, int *scale, int *extra, u64 *frame);
