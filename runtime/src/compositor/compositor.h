// The Single screen picture: one canvas the size of the window into which
// the compositor and the settings menu draw, the bookkeeping of what changed
// since the last upload, the drawing primitives, the cartridge font and the
// text drawn with it, and the button glyphs of the PC prompts.
#pragma once
#include "types.h"

// ---- Canvas and dirty regions -----------------------------------------------

// Per channel (a x (256 - f) + b x f) / 256, rounded down; f in 0-256. The
// four channels are spread to 16-bit lanes of a 64-bit word, so one multiply
// weighs all four: with weights summing to 256 a lane holds at most
// 255 x 256 and never carries into its neighbour, which keeps the result
// equal to weighing each channel on its own.
inline u32 pixel_lerp(u32 a, u32 b, int f) {
    auto lanes = [](u32 p) { return (u64)(p & 0xFF00FF00u) << 24 | (p & 0x00FF00FFu); };
    const u64 e = (lanes(a) * (u64)(256 - f) + lanes(b) * (u64)f) >> 8 & 0x00FF00FF00FF00FFull;
    return ((u32)e & 0x00FF00FFu) | ((u32)(e >> 24) & 0xFF00FF00u);
}

enum {
    CANVAS_MAX_WIDTH = 4096,
    // Taller canvases are allowed but always uploaded whole; the bound keeps
    // width x height far from overflow and from absurd allocations.
    CANVAS_MAX_HEIGHT = 8192,
    DIRTY_BAND_ROWS = 16,
    DIRTY_BANDS = 256,  // 4,096 rows of bands
};

struct Canvas {
    u32 *pixels;  // 0xAARRGGBB, row-major; null before the first resize or after a failed one
    i32 width;
    i32 height;
};

struct DirtySpan {
    i16 x0, x1;  // empty when x0 >= x1
};

// One span per half (0 left, 1 right) and band of 16 rows.
struct DirtySpanTable {
    DirtySpan span[2][DIRTY_BANDS];
};

struct DirtyRect {
    i32 x, y, w, h;
};

extern Canvas canvas;
extern DirtySpanTable dirty_drawn, dirty_pending, dirty_shown;
extern int dirty_full_redraw;       // whole canvas is to be cleared and redrawn
extern int dirty_recording;         // primitives add to the drawn table
extern int dirty_whole_now;         // next take reports the whole canvas
extern int dirty_whole_previous;
extern int canvas_whole_clear_request;  // next clear wipes everything (set by the shop)

void canvas_resize(int width, int height);
int canvas_size_get(int *width, int *height);
u32 *canvas_pixels_get(int *width, int *height);
const u32 *canvas_for_present(int *width, int *height);
int dirty_rects_take(DirtyRect *rects, int capacity);
int layer_picture_width(const u32 *picture);
// The layer request carried out this frame that drew into picture, or null.
struct LayerPassRequest;
const LayerPassRequest *layer_request_done(const u32 *picture);
// End of a compositor frame: recording off, the frame's spans into pending.
void dirty_frame_end();
void dirty_table_empty(DirtySpanTable *t);

// ---- Primitives and scaled blits ----------------------------------------------

struct BlitJob {
    const u32 *pixels;
    int stride;
    int sx, sy, sw, sh;
    float dx, dy, dw, dh;
    float vscale;  // sh / dh
    float radius;
    int opacity;  // 0-256
    int ellipse, sharp, integer;
    int x0, x1, y0, y1;  // clipped destination
    const i32 *col_left, *col_right;  // source columns of each destination column
    const u16 *col_frac;              // and the weight of the right one (0-256);
                                      // a sharp blit's nearer one is in col_left
    u32 colour;                       // a one-pixel source kept with the job
};

enum { SPRITE_PARALLEL_PIXELS = 150000 };

// The brightness factor (0-256) the compositor derives from the game's
// master brightness each frame; the focus frame fades with it.
extern int focus_brightness;

void canvas_clear(int transparent);
// The pixels the frame drew so far (by the dirty bands) set back: copied
// from a picture of the canvas's size, or made transparent when from is null.
void canvas_drawn_reset(const u32 *from);
// Set while a compositor frame draws: its whole-canvas clear may wait for the
// first blit (canvas_clear_waiting); canvas_settle() carries a waiting clear
// out and must come before any direct access to canvas.pixels.
extern int canvas_clear_may_wait;
extern int canvas_clear_waiting;
void canvas_settle();
// Between these, blits are drawn together in one pass over the render
// workers when the batch ends (or anything else touches the canvas); the
// pictures they read must stay unchanged until then.
void blit_batch_begin();
void blit_batch_end();
void dirty_mark(int x0, int y0, int x1, int y1);
void sprite_draw(const u32 *pixels, int stride, int sx, int sy, int sw, int sh, float dx, float dy, float dw,
                 float dh, int opacity, float radius, int ellipse, int sharp);
void sprite_rows(const BlitJob *job, int first, int end);
// Number of blits that went to the render workers (for tests and profiles).
extern u64 sprite_parallel_count;
void band_draw(float x, float y, float w, float h, float radius, float inner, float outer, float feather,
               u32 colour, int opacity);
void fill_rect(float x, float y, float w, float h, u32 colour, int opacity, float radius);
void disc_draw(float x, float y, float size, u32 colour, int opacity);
void dot_ring(float cx, float cy, float radius, float size, u32 colour, int opacity);
void rect_outline(float x, float y, float w, float h, float t, u32 colour, int opacity);
void framed_picture(const u32 *pixels, int stride, int sx, int sy, int sw, int sh, float dx, float dy, float dw,
                    float dh, int opacity);
void focus_frame(float x, float y, float w, float h, float unit);
void focus_frame_at(float x, float y, float w, float h, float unit, double seconds);
void money_icon_draw(float x, float y, float height, int opacity);
void seam_blend(int row, int half);

// ---- Font resources -------------------------------------------------------------

struct GlyphBitmap {
    i32 cell_width, cell_height;
    i32 left, glyph_width, advance;
    u8 coverage[32][32];
};

int font_glyph(u32 code, GlyphBitmap *out);
u32 utf8_next(const char **cursor);
int text_width(const char *text);
int font_line_height();
// Parses font bytes into the program's font (the loader's second step).
// Returns 1 when a font is loaded.
int font_parse(const u8 *bytes, u32 size);
// Loads the cartridge font unless that was tried already.
void font_load();

// ---- Text drawing and glyph cache -----------------------------------------------

struct GlyphCacheEntry {
    i32 code;
    float scale;
    u8 x_phase, y_phase, valid;
    i32 width, height;
    u8 *coverage;
};

enum { GLYPH_CACHE_SLOTS = 4096, TITLE_CACHE_SLOTS = 8 };

struct TitleTextEntry {
    char text[64];
    float scale, outline;
    i32 width, height;
    u8 *fill, *edge;
};

extern GlyphCacheEntry glyph_cache[GLYPH_CACHE_SLOTS];
extern TitleTextEntry title_cache[TITLE_CACHE_SLOTS];

float text_scale_snap(float scale);
GlyphCacheEntry *glyph_cache_get(u32 code, const GlyphBitmap *glyph, float scale, float x, float y);
float text_draw(float x, float y, float scale, const char *text, u32 colour, int opacity);
int rich_text_draw(float x, float y, float scale, const char *text, int draw);
void title_text_draw(float x, float y, float scale, const char *text, u32 top, u32 bottom, u32 outline_colour,
                     float outline, int opacity);

// ---- Button glyphs and prompt chips ------------------------------------------------

enum { PROMPT_SLOTS = 12, CHIP_ICONS = 7 };

float keycap_draw(float x, float y, float size, int pad_action, int opacity, int draw);
float glyph_width(float size, int slot);
float action_glyph_width(float size);
float slot_glyph_width(float size, int slot);
float prompt_glyph_draw(float x, float y, float size, int slot, int opacity);
const char *prompt_key_name(int slot);
float prompt_chip(float x, float y, float height, int icon, int slot, const char *text, int opacity, int draw);
float prompt_panel(float x, float width, const int *slots, const char *const *labels, int count, int top);
float shop_button(float x, float y, float height, int slot, const char *label, int highlighted, int draw);
float menu_key_row(float x, float y, float size, int kind, const char *key_name, const char *label, int draw);
// The 16 x 16 picture of a chip icon (0-6), null for any other number.
const u32 *chip_icon(int icon);
// The light keyboard key cap with a name; returns its width.
float light_keycap(float x, float y, float size, const char *name, int opacity, int shadow_opacity, int draw);

// ---- Touch mapping and HUD buttons ---------------------------------------------------

struct TouchPlacement {
    i32 valid;
    float origin_x, origin_y;
    float scale;
    i32 width, height;
    i32 screen;
    i32 widened;
};

struct TouchRect {
    i32 x0, y0, x1, y1;  // touch-screen pixels, x1 and y1 exclusive
    float canvas_x, canvas_y;
    float scale;
};

struct PictureTouchArea {
    i32 valid;
    const u32 *picture;  // alpha marks touchable pixels
    float origin_x, origin_y;
    float scale;
    i32 width;
    i32 widened;
    i32 screen;
};

struct HudButton {
    float x, y, w, h;
    i32 kind;
};

enum { TOUCH_RECTS_MAX = 4, HUD_BUTTONS_MAX = 24, MAP_PEEK_SHORT_FRAMES = 11, HUD_KEY_HOLD_FRAMES = 8 };

extern TouchPlacement touch_placement;
extern TouchRect touch_rects[TOUCH_RECTS_MAX];
extern int touch_rect_count;
extern PictureTouchArea picture_touch_area;
extern HudButton hud_buttons[HUD_BUTTONS_MAX];
extern int hud_button_count;
extern int map_peek_long_hold;

int window_to_touch(float x, float y, int *tx, int *ty);
// Where touch-screen point (x, y) lies on the canvas under placement p (a
// widened picture's extra columns come before the screen's own).
void touch_to_canvas(const TouchPlacement &p, float x, float y, float *cx, float *cy);
int hud_click(float x, float y);
int hud_button_add(float x, float y, float w, float h, int kind);
int touch_rect_add(int x0, int y0, int x1, int y1, float canvas_x, float canvas_y, float scale);
void map_peek_button(int pressed);
int hud_key_mask();
void hud_key_hold_start();
int menu_request_take();
// Start of a compositor frame: the last frame's geometry is dropped, the
// long hold and the key hold advance.
void touch_frame_start();

// ---- Pending background and picture operations --------------------------------------

struct PendingBackground {
    i32 pending;
    i32 refresh;   // the pixels come from the OpenGL renderer when needed
    i32 backdrop;  // a blurred backdrop
    const u32 *pixels;
    i32 width, height;
    float x, y, w, h;  // destination in canvas pixels
};

extern PendingBackground pending_background;
// Set by the menu while it draws its own backdrop: drawn at once, not deferred.
extern int backdrop_immediate;

int split_on();
void background_or_blit(const u32 *pixels, int w, int h, float dx, float dy, float dw, float dh);
const u32 *canvas_over_background();
const u32 *background_compose();
void background_flatten();
void backdrop_blur(const u32 *pixels, int w, int h, int darken);
float corner_map_height_fraction();
float corner_map_x(float width);
// The corner map's top edge in a picture H high (nearer the top at sea).
float corner_map_y(float H);
int scene_is(const char *name);

// ---- Menu drawing ------------------------------------------------------------------------

struct MenuItem {
    const char *label;
    char value[49];  // empty = no value
    i32 arrows;      // "<" and ">" around the value
    const char *help;
    i32 slider;      // percent, negative = not a slider
};

struct MenuState {
    i32 page, page_count;
    const char *const *page_names;
    i32 item_count, selected;
    const MenuItem *items;
    float open;      // 0-1
    i32 map_beside;  // the page wants the corner map visible beside the panel
    const u32 *preview;
    i32 preview_width, preview_height;
    const char *preview_caption;  // no preview box when null
};

struct MenuRect {
    float x, y, w, h;
};

enum { MENU_SLIDERS_MAX = 16 };

extern MenuRect menu_panel_rect;
extern MenuRect menu_slider_rects[MENU_SLIDERS_MAX];

void menu_draw(u32 *pixels, int width, int height, const u32 *snapshot, int snapshot_width, int snapshot_height,
               const MenuState *menu, MenuRect *tab_rects, MenuRect *item_rects, MenuRect *close_rect);

// ---- Accessors and notices ----------------------------------------------------------------

enum { NOTICE_TEXT_MAX = 95 };

const char *view_name_get();
double notice_short(const char *text);
double notice_long(const char *text);
const char *notice_get(u32 *counter);
// The running notice's start (seconds) and duration, for the HUD.
void notice_timing(double *start, double *duration);
void fps_value_set(float fps);
float fps_value_get();
double volume_changed(int volume, int muted);
int map_hint_shown();
extern int map_hint_flag;
int pending_background_get(const u32 **pixels, int *width, int *height, float *x, float *y, float *w, float *h);
const char *corner_map_size_name(int size);
void state_thumbnail(u32 *out, int columns, int rows);

// ---- Screen pictures and the corner map ----------------------------------------------------

// 15-bit renderer colour (bit 15 drawn) to an opaque canvas colour.
u32 rgb15_to_argb(u16 p);
int widescreen_active();
const u32 *screen_picture_for(int screen, int *width);
void screen_draw(int screen, float cx, float top, float height);
void view_draw(int screen, float dx, float dy, float dw, float dh);
int wide_picture_fit(int screen);
void corner_map_draw(int large, int opacity);
void lid_effect();
float lid_fade_get();
extern int corner_map_drawn_frame;
extern int corner_map_cache_valid;
extern u32 corner_map_kept[244 * 170];

// ---- Layer requests, picture ledger and picture analysis ----------------------------------

struct ShopOverlayInfo {
    i32 count;
    i32 item[16];
    i32 price[16];
    float x[16], y[16];
    u32 actor[16];
    i32 picked, pick_index, focus_index, button, money, message_waits, stable;
};
static_assert(sizeof(ShopOverlayInfo) == 352, "the game layer's shop record");

enum {
    LAYER_UPPER_FULL,
    LAYER_LOWER_FULL,
    LAYER_A_2D,
    LAYER_B_FULL,
    LAYER_A_2D_WIDE,
    LAYER_CAPTURE,
    LAYER_BACK0,
    LAYER_BACK1,
    LAYER_FRONT0,
    LAYER_FRONT1,
    LAYER_OBJ,
    LAYER_BOARD1,
    LAYER_BOARD2,
    LAYER_BOARD3,
    LAYER_SINGLE_BG0,
    LAYER_OBJ2 = LAYER_SINGLE_BG0 + 4,
    LAYER_PICTURES
};

struct LedgerEntry {
    u32 *pixels;
    size_t capacity;
    i32 width, height, scale;
    i64 frame;
};

// The compositor's wishes for the next frame's layer pictures.
extern u32 layer_request_word;
extern int menu_layers_wanted, board_wanted, dual3d_flag;
extern int capture_engine;
extern u32 capture_mask;
extern int back_layer_chosen[2];
extern LedgerEntry ledger[2];
extern int ledger_grab_request;

u32 *layer_picture(int which);
// The picture when its request was carried out this frame (width in *width).
const u32 *layer_picture_ready(int which, int *width);
void layer_list_build(int upper_engine);
int ledger_grab(int index);
int screen_kind_detect(int *x0, int *y0, int *x1, int *y1);
const u32 *panel_find(const u32 *picture, int *width, int *height);
const u32 *panel_extract(const u32 *picture, int *width, int *height);
int circle_fit(const u32 *picture, int stride, int c0, float *cx, float *cy, float *radius);
int edge_column_find(const u32 *picture, int width, int limit, int right, int first, int end);
u32 ui_state_hash(const ShopOverlayInfo *info, int panel_width, int panel_height, int fresh);
// A pixel's red, green and blue added up (0-765).
inline int sum3(u32 p) { return (int)(p >> 16 & 0xFF) + (int)(p >> 8 & 0xFF) + (int)(p & 0xFF); }
// Non-transparent samples of every step-th pixel of every step-th row.
int coverage_count(const u32 *picture, int width, int step);
// The box (inclusive) of the non-transparent samples of every step-th pixel
// of every step-th row of a w x h picture; false when there are none.
bool drawn_box(const u32 *picture, int stride, int w, int h, int step, int *x0, int *y0, int *x1, int *y1);

// ---- Compositor frame -------------------------------------------------------------------------

enum { COMP_PROF_CLEAR, COMP_PROF_MAIN, COMP_PROF_HDPIC, COMP_PROF_MINIMAP, COMP_PROF_FIELDHUD, COMP_PROF_SLOTS };
int comp_profiling();
void comp_profile_add(int slot, double seconds);
// The view drawn last ("-" before the first frame); a static string.
extern const char *compositor_view;
extern u32 saved_slots[4][256 * 192];
extern int touch_brightness;
extern int wide_override_next;
extern int widened_hud_width;
const u32 *widened_hud_picture(int *width);
const u32 *upper_full_picture();
int lid_is_closed();
int three_d_seen_frame(int screen);
void compositor_frame();
// The widescreen override for a canvas of w x h (Part of the frame end):
// one_view: a one-view 3D mode is on.
int wide_override_for(int w, int h, int one_view, int capture, int shop_capture, int boss_pluck);

// ---- Layer pictures for the control commands and the steering ----------------------------

void layer_job_set(int engine, u32 mask);
const u32 *layer_job_picture();
const u32 *capture_picture(int k);
const u32 *sprite_capture_picture();
const u32 *menu_layer_picture(int n);
const u32 *board_picture(int *width);
u32 bottom_pixel_get(int x, u32 y);
