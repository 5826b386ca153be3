// The views of the Single screen picture and what they share within one
// compositor frame; the game layer's answers they read.
#pragma once
#include <vector>
#include "compositor.h"

// What the compositor frame found out about this frame, for the views.
struct FrameFacts {
    int a_top;         // engine A drives the upper screen
    int shown_3d;      // engine A shows 3D (BG0 on and 3D)
    int capture;       // a display capture ran within the last 8 frames
    int mode31;        // adventure with overlay play mode 31
    int shop_capture;  // capture with a shop record of at least one item
    int shop_kept;     // the saved shop picture was put back
    int menu_layers_last, board_last;
    int a2d_coverage;  // samples of engine A's 2D picture, of 12,288
};
extern FrameFacts frame_facts;
extern int corner_map_gimmick_brightness;
extern int shop_capture_flag;
extern int map_hidden_by_marker;

u32 display_control(int engine);
int brightness_factor(int engine);
int compositor_active_layout();

// The game layer's answers (stand-ins until it lands).
int game_mode();
int scene_byte_flag();
u32 scene_extra_pointer();
u32 scene_room_key();
int overlay_play_mode();
int steer_flag();
int steer_hint();
int ui_panel_state(int *state, int *special);
int list_row_selected(float *x, float *y);
int focus_box(int *x0, int *y0, int *x1, int *y1, int *dx);
void last_pen_point(float *x, float *y);
int action_prompt(float *x, float *y, const char **text);
int target_marker_pos(float *x, float *y, int *kind);
int list_row_count();
int title_menu_active();
int shop_overlay_fill(ShopOverlayInfo *info);
int nav_state();
int pad_style_get();
int aim_state(int *locked);
int seam_suitable_flag();

// Columns x0 .. x0 + width of the high-resolution 3D picture of o (all its
// 192 x o.scale rows) in canvas colours, converted into buf, with empty where
// the 3D drew nothing; null when buf cannot grow. The picture may stay
// pending as the frame's background, so each view keeps its own buf.
struct HdOutput;
const u32 *hd_output_picture(const HdOutput &o, int x0, int width, u32 empty, std::vector<u32> &buf);

// Two-screen 3D views and the title.
void hd_snapshot();
void two_screen_modes();
int title_zoom_on();
int opening_zoom_on();
int seam_or_one_camera_on();
int one_view_mode_on();
i64 three_d_converted_frame(int screen);
void view_title();
void view_one();
void view_pov();
void view_2d(const char *name);
void view_stitched();
void seam_view_draw(int screen);
void title_prompt_draw();
void title_prompt_draw_at(double seconds);

// Field views.
void field_view_step();
// A text panel cut out of a screen, centred near the top or the bottom.
void text_panel_draw(const u32 *panel, int w, int h, int bottom);
void edge_cover_draw();

// Menu, map, ship and file-select views and the shop ledger.
void view_menu_side();
void view_menu_tiled();
void view_map();
void view_ship();
void view_fileselect(const u32 *board, int board_width);
int shop_ledger_decide(int capture);

// HUD lines and overlays.
void hud_draw();
int remark_draw(int ink);
void storybook_draw(const u32 *other);
void target_marker_draw();

// Overlays drawn by later work (stand-ins until then).
void adventure_overlays_draw();
void gimmick_prompts_draw();
void shop_view_draw();
void shipyard_draw();
void map_marks_draw(int a, int b);
void remark_shown_picture();
// The shop picture kept between frames (the ledger decision and the shop view).
extern std::vector<u32> shop_saved_canvas;
extern int shop_saved_width, shop_saved_height, shop_saved_valid;
extern u32 shop_saved_key, shop_current_key;
extern ShopOverlayInfo shop_current_info;
extern i64 shop_change_frame;
void action_prompt_draw();
void map_pen_prompt();
void pen_tools_prompt();
void map_button_hint();
u32 fps_colour(float fps);
float volume_box_opacity(double t);
int hud_arc_count(int volume, int muted);
void hud_draw_at(double now);
void hud_volume_note(int volume, int muted, double when);
void shop_draw(const ShopOverlayInfo &info, int measure);
int shop_ware_picture(int i, const u32 **pixels, int *width, int *height);
int ship_part_sets(int sets[8]);
int stick_overlay(float *x, float *y, int *pressing, int *line_set, float *lx, float *ly);
int stick_mode();
extern int map_button_visible;
void pen_marker(float ox, float oy, float scale, int widened, float px, float py, int pressed, int line, float sx,
                float sy);
int pen_line_squares(float length, float scale);
int action_prompt_opacity();
int pen_hint_pos(float *x, float *y);
int mic_prompt_level(float *level);
int dungeon_main_test(int *remaining);
int power_scene_test(int *partner);
int steer_status_b();
int sea_target_near();
extern int steer_salvage_flag, steer_fishing_flag, steer_sea_minigame_flag;
extern int steer_icon_row_count, steer_icon_rightmost;
extern int timer_box_bottom;
extern i64 item_icons_drawn_frame;
int sand_timer_text(int remaining, char *text, size_t size);
float corner_map_fade_get();
float title_zoom_value();
bool corner_patch(const u32 *obj, int side, int *lo, int *hi, int *top, std::vector<u8> &taken);
int corner_map_hidden_get();
