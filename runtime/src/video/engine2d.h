// The console's two 2D engines, the widened picture and the frame
// composition that runs them at the vertical blank.
#pragma once
#include "types.h"

enum {
    WIDE_LINE_MAX = 768,        // widest line: 256 + 2 x 256
    SLICES_MAX = 192,  // one line each
    OAM_ENTRIES = 128,
    EXTRA_OBJECTS_MAX = 64,
    WIDE_BOXES_MAX = 128,
    LAYER_REQUESTS_MAX = 20,
    HD_PICTURE_W = 3584,
    HD_PICTURE_H = 1536,
};

// One layer's pixel as the line is built: the top cell and the one beneath.
struct PixelCell {
    u16 colour;    // BGR555
    u8 priority;   // 0-3, 4 for the backdrop
    u8 layer;      // 0-3 BG0-BG3, 4 OBJ, 5 backdrop
    u8 alpha;      // 0-31 (0-15 for bitmap objects)
    u8 semi;       // semi-transparent object
    u8 is3d;
    u8 rank;       // drawing order, lower in front (cell_rank)
};

// Per output pixel of engine A, what the high-resolution 3D picture needs
// to be composed with the 2D layers again.
struct CompositionMarks {
    u16 second[192 * WIDE_LINE_MAX];
    u8 effect[192 * WIDE_LINE_MAX];
    u8 eva[192 * WIDE_LINE_MAX];
    u8 evb[192 * WIDE_LINE_MAX];
    u8 mode[192 * WIDE_LINE_MAX];
    u16 master[192];
};

struct ExtraObject {
    u16 attr0, attr1, attr2;
    i16 x;  // in line coordinates
};

struct WideBox {
    i16 x0, y0, x1, y1, dx;
};

// The state of the widened picture (cuts and strips persist for the run).
struct WidePicture {
    i32 frame_extra;
    i32 frame_width;
    i32 cut_left[2], cut_right[2];
    i32 strip_left[2], strip_right[2];
    i32 per_line_left[2], per_line_right[2];
    i16 edge_left[2][192], edge_right[2][192];
    i16 column_map[WIDE_LINE_MAX];
    i16 shift[OAM_ENTRIES];
    i16 saved_shift[2][OAM_ENTRIES];
    i32 saved_extra[2];
    ExtraObject extra_objects[EXTRA_OBJECTS_MAX];
    i32 extra_count;
    WideBox boxes[2][WIDE_BOXES_MAX];
    i32 box_count[2];
};
extern WidePicture wide;

// Options of the next engine render, set by the frame composition.
struct RenderOptions {
    i32 layer_mask;        // bits 0-4: BG0-BG3, OBJ
    i32 alpha_output;      // backdrop-transparent output
    i32 leave_out_bitmaps;
    i32 marks_wanted;
    i32 line_width;        // 256 + 2 x extra
    i32 extra;
    i32 wide3d;            // the wide 3D picture exists at this extra width
    u8 *mask_target;       // object-top mask rows of line_width, or none
    // A native-size copy of the picture (columns taken back through the
    // cuts), made by each slice from its own fresh lines; or none.
    u32 *native_copy = nullptr;
    u8 *native_copy_mask = nullptr;
};
extern RenderOptions render_options;
extern CompositionMarks *composition_marks;

// From the game layer: per-engine dim level and OAM entries not drawn.
extern i32 dim_level[2];
extern u64 oam_hide_mask[2][2];

struct LayerPassRequest {
    i32 engine;
    i32 layer_mask;
    i32 pass;
    i32 opaque;
    i32 leave_out_bitmaps;
    u32 *target;
    u32 result_width;
    i32 result_extra;
    i32 done;
};
extern LayerPassRequest layer_requests[LAYER_REQUESTS_MAX];
extern i32 layer_request_count;

// 2D engines
void engine_render(int engine, u32 *target, int width);
void engine_render_slice(void *job, int s, int n);
// The same split into a given number of slices (1-192).
void engine_render_slices(int engine, u32 *target, int width, int slices);
// Between these two, engine_render only latches its render; the second
// runs them all at once (the targets are written when it returns).
void engine_batch_begin();
void engine_batch_run();
int oam_sprite_bounds(int engine, int index, int *x0, int *y0, int *x1, int *y1);
int oam_sprite_image(int engine, int index, u32 *pixels, int capacity_w, int capacity_h, int *width, int *height);
// Advances the frame counter that the sprite box cache is keyed on.
extern i32 compose_frame_counter;
// The QM_LAYERS and QM_FORCEBG masks (read once).
void layer_env_read();
// Makes the next render read them again (tests).
void layer_env_forget();
// Object width and height by shape and size (shape 3 gives 8 x 8).
void obj_size(int shape, int size, int *w, int *h);

// Widened picture
void wide_reset();
void wide_column_map_build(int engine, int extra);
void wide_edge_analyse(int engine, const u32 *picture, const u8 *object_mask);
i32 wide_strip_cost(const u32 *picture, const u8 *object_mask, int column, int width, int direction);
void wide_edge_columns(const u32 *picture, const u8 *object_mask, int start, int end, i16 *columns);
void wide_hud_extend(int engine, int extra);
int wide_x_to_native(int engine, int x, int y);
int oam_x_offset(int engine, int index);

// Frame composition
void frame_compose();
int display_swap();
void screenshot_native();
void layer_passes_run(int engine, int pass);
void layer_passes_finish();
const u32 *hd_compose_picture(int *width, int *height, int *scale);
void hd_compose_slice(void *job, int s, int n);
int hd_show_state(int *width, int *height, int *scale);
int hd_frame_sample(double x);
// Packs the marks of the last composition into the two textures the
// graphics card composes with (rows of marks_width), and hands them out.
void hd_marks_pack(int marks_width);
void hd_marks_textures(const u32 **marks, const u32 **below);
int video2d_state_blocks(void **addresses, size_t *sizes, int n);
int frame_extra_width();
const u32 *screen_picture_native(int engine);
const u32 *screen_picture_wide(int engine, int *width);
// The object-top masks of the last composition (rows of 256, or of the
// frame width for the wide ones).
const u8 *screen_object_mask_native(int engine);
// The native-size copy of an engine's wide picture that the edge analysis
// reads, or none before one was made.
const u32 *screen_picture_native_copy(int engine);
// Forgets the pictures, copies and marks of earlier frames.
void frame_compose_reset();
const u8 *screen_object_mask_wide(int engine);
// The frame in which a display capture last ran (+1; 0 never).
extern u64 capture_last_frame;
