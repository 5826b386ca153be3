// The console's 3D engine on the processor: the register interface and the
// geometry FIFO, the geometry engine, polygon set-up and the per-frame
// polygon lists. The rasteriser, texture sampling, texture packs and the
// display capture have their own headers.
#pragma once
#include "types.h"

// One vertex in clip space, then on the screen. Shared by the polygon
// lists, the rasteriser and the graphics card's renderer.
struct ClipVertex {
    i32 x, y, z, w;    // clip space (4.12 scaled by the matrices)
    i32 r, g, b;       // 0-31
    i32 s, t;          // 1/16 texel
    float sx, sy;      // screen position (filled by polygon set-up)
    float depth;       // 24-bit depth, or w under w-buffering
};
static_assert(sizeof(ClipVertex) == 48, "ClipVertex is twelve words");

enum {
    POLY_MAX = 2048,          // polygons of one list
    POLY_VERTEX_BUDGET = 6144,
    CLIP_MAX = 10,            // vertices after clipping
};

// One polygon of a frame's list; a flat record, copied whole.
struct PolygonRecord {
    i32 count;                      // vertices after clipping, 3-10
    ClipVertex v[CLIP_MAX];
    u32 attr;                       // POLYGON_ATTR latched at BEGIN_VTXS
    u32 texparam;                   // TEXIMAGE_PARAM
    u32 pltt_base;                  // PLTT_BASE, 13 bits
    i32 translucent;
    float top_y, bottom_y;
    i32 wbuffer;                    // SWAP_BUFFERS parameter AND 2
    u64 replacement;                // ReplacementPicture * for this frame, or 0
    u64 key;                        // PolygonKey
    u8 clipped;
    float vp_width, vp_height, x_offset, y_offset;
    ClipVertex submitted[4];
    u8 submitted_count;
    i16 clip_width;
};
static_assert(sizeof(PolygonRecord) == 744, "PolygonRecord layout");

struct PolygonList {
    i32 poly_count;
    i32 vertex_count;
    i32 extra;  // widescreen extra width per side when the list was begun
    PolygonRecord records[POLY_MAX];
};

// The geometry engine and its register interface: plain memory, saved with
// the machine.
struct GeometryState {
    i32 mtx_mode;
    i32 proj[16], pos[16], vec[16], tex[16], clip[16];
    i32 clip_dirty;
    i32 proj_saved[16];
    i32 proj_level;
    i32 tex_saved[16];
    i32 tex_level;
    i32 pos_stack[32][16];
    i32 vec_stack[32][16];
    i32 stack_ptr;  // 6 bits
    i32 stack_error;

    i32 vx, vy, vz;
    i32 cr, cg, cb;
    i32 s0, t0, s, t;
    u16 diffuse, ambient, specular, emission;
    i32 shininess_on;
    u8 shininess[128];
    i32 light_dir[4][3];
    u16 light_color[4];

    u32 attr_pending, attr_latched, texparam, pltt_base;
    i32 prim;  // -1 before the first BEGIN_VTXS
    ClipVertex vbuf[4];
    i32 vcount, parity, strip_cont;
    u32 viewport;
    u32 swap_param;
    i32 swap_pending;
    i32 list_index;  // the list being filled
    i32 clip_width;
    i32 wide_extra;     // stored widescreen width per side
    i32 wide_override;  // -1 = none

    // View adjustments set by the compositor.
    float zoom, xdiv, ydiv, yshift;
    i32 two_screen;
    i32 list_screen[2];
    i32 screen_selector;  // list whose screen gx_set_list_screen sets; -1 none

    // Register interface
    u32 irq_mode;  // GXSTAT bits 30-31
    u32 fifo_packed;
    i32 fifo_left;
    i32 fifo_cmd, fifo_need, fifo_got;
    u32 fifo_params[32];
    i32 port_cmd, port_got;
    u32 port_params[32];
    u8 regs[1024];  // mirrors 0x04000300-0x040006FF
    u64 cmd_count;
};

extern GeometryState gx;
extern PolygonList poly_lists[2];
// Rejection counters of the list being filled: cull, far, clip, overflow.
extern i32 poly_rejects[4];

// The state as it is at power-on (identity matrices, white vertex colour,
// full-screen viewport, no primitive).
GeometryState gx_state_initial();

// Register interface (GXSTAT, FIFO, command ports, results).
u32 gx_reg_read(u32 address, int size);
void gx_reg_write(u32 address, u32 value, int size);
void gx_fifo_irq_check();
u64 gx_cmd_count();
// Register image access for the rasteriser (offset from 0x04000300).
static inline u8 gx_reg8(u32 address) { return gx.regs[(address - 0x04000300u) & 0x3FF]; }
static inline u16 gx_reg16(u32 address) {
    u32 o = (address - 0x04000300u) & 0x3FE;
    return (u16)(gx.regs[o] | gx.regs[o + 1] << 8);
}
static inline u32 gx_reg32(u32 address) {
    u32 o = (address - 0x04000300u) & 0x3FC;
    return (u32)gx.regs[o] | (u32)gx.regs[o + 1] << 8 | (u32)gx.regs[o + 2] << 16 | (u32)gx.regs[o + 3] << 24;
}

// Geometry engine
void gx_reset();
void gx_command(int code, const u32 *params);
// Parameter words of a command, or -1 when the code is not a command.
int gx_param_count(int code);
void gx_clip_update();
void mtx_mult(i32 *dst, const i32 *a, const i32 *b);
void wide_extra_set(int n);
int wide_extra_get();
void gx_set_list_screen(int screen);

// Polygon set-up and the per-frame list
void poly_submit(const ClipVertex *v, int count);
int poly_clip_plane(const ClipVertex *in, int count, ClipVertex *out, int axis, int side);
int poly_clip_test(PolygonRecord *record, const ClipVertex *v, int count);
// Exact sign of the facing value: <0 front, >0 back, 0 edge-on.
int poly_facing(const ClipVertex *v);
// Total order of the drawing sort: bottom y, then top y (NaN after every
// number), then place. Returns <0, 0 or >0.
int poly_sort_compare(const PolygonRecord *a, int place_a, const PolygonRecord *b, int place_b);
void gx_frame_render();
// The drawing order of the last drawn frame and its length.
extern const PolygonRecord *draw_order[POLY_MAX];
extern i32 draw_count;
u16 disp3dcnt_get();
