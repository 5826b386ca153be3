// One frame of the Single screen picture: what the two console screens
// show decides the view, the view is drawn, the PC overlays go on top, and
// the layer pictures the next frame will need are asked for.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "control.h"
#include "png.h"
#include "services.h"
#include "compositor.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "frontend.h"
#include "gx.h"
#include "io9.h"
#include "machine.h"
#include "scheduler.h"
#include "settings.h"

const char *compositor_view = "-";
u32 saved_slots[4][256 * 192];
int touch_brightness = 256;
int wide_override_next = -1;
int widened_hud_width;
int corner_map_gimmick_brightness;
FrameFacts frame_facts;

namespace {
u32 widened_hud[768 * 192];
double prof_slots[COMP_PROF_SLOTS], prof_total;
int prof_frames;
double prof_frame_start;
}  // namespace

int comp_profiling() {
    static const bool on = getenv("QM_COMPPROF") != nullptr;
    return on;
}
void comp_profile_add(int slot, double seconds) {
    if (slot >= 0 && slot < COMP_PROF_SLOTS) prof_slots[slot] += seconds;
}

const u32 *widened_hud_picture(int *width) {
    *width = widened_hud_width;
    return widened_hud_width > 0 ? widened_hud : nullptr;
}
const u32 *upper_full_picture() { return layer_picture_ready(LAYER_UPPER_FULL, nullptr); }
int lid_is_closed() { return machine.lid_closed != 0; }
int compositor_active_layout() { return settings_values.layout == LAYOUT_SINGLE; }

u32 display_control(int engine) { return io9_read(engine ? 0x04001000 : 0x04000000, 4); }

// (16 - factor) x 16 while a master-brightness fade is set, else 256.
int brightness_factor(int engine) {
    const u32 m = io9_read(engine ? 0x0400106C : 0x0400006C, 2);
    const u32 mode = (m >> 14) & 3;
    if (mode == 1 || mode == 2) return (16 - (int)std::min(m & 31u, 16u)) * 16;
    return 256;
}

int wide_override_for(int W, int H, int one_view, int capture, int shop_capture, int boss_pluck) {
    if (H <= 0) return -1;
    int n;
    if (one_view) {
        n = (int)((double)W * 192 / H + 0.5) + 2;
    } else if (!capture || boss_pluck) {
        return shop_capture ? 0 : -1;
    } else {
        n = (int)((double)W * 384 / H + 0.5);
    }
    if (shop_capture) return 0;
    if (n < 0) return -1;
    // A canvas taller than the screens would ask for a negative extra width.
    if (n <= 769) return std::max(0, (n - 256) / 2);
    return 256;
}

namespace {

void saved_slots_update(int a_top) {
    int w;
    if (const u32 *a = layer_picture_ready(LAYER_A_2D, &w)) memcpy(saved_slots[a_top ? 0 : 1], a, sizeof saved_slots[0]);
    if (const u32 *b = layer_picture_ready(LAYER_B_FULL, &w)) memcpy(saved_slots[a_top ? 3 : 2], b, sizeof saved_slots[0]);
}

bool recent(int s) {
    const i64 f = three_d_converted_frame(s);
    return f >= 0 && (i64)sched.frame - f <= 5;
}

// The 3D and capture views (the capture branch of the view tree).
void view_capture_branch(bool title_branch) {
    const FrameFacts &F = frame_facts;
    if (title_branch && title_zoom_on() && recent(0)) {
        view_title();
        return;
    }
    if (opening_zoom_on() && recent(1)) {
        view_one();
    } else if (seam_or_one_camera_on() && (recent(0) || recent(1))) {
        seam_view_draw(F.a_top ? 0 : 1);
    } else if (!F.capture) {
        view_2d("2d");
    } else if (recent(0) && recent(1)) {
        view_stitched();
    } else {
        view_2d("dual-3d");
    }
}

void view_t() {
    if (frame_facts.shop_capture) {
        shop_view_draw();
        return;
    }
    view_capture_branch(true);
}

void view_m(bool flag) {
    const FrameFacts &F = frame_facts;
    const bool cov_high = F.a2d_coverage > 8724;
    int uw = 0;
    const u32 *upper_back = layer_picture_ready(LAYER_BACK0, &uw);
    if ((cov_high || F.mode31) && F.menu_layers_last && upper_back && uw > 0 &&
        coverage_count(upper_back, 256, 4) >= 2919 && coverage_count(layer_picture(LAYER_BACK1), 256, 4) >= 2919) {
        view_menu_tiled();
        return;
    }
    if (!F.a_top) {
        if (!F.shown_3d) view_menu_side();
        else if (flag) view_map();
        else view_t();
    } else {
        if (cov_high) view_menu_side();
        else if (!flag || !F.shown_3d) view_t();
        else view_map();
    }
}

void view_tree() {
    static const bool no_yard = getenv("QM_NOYARD") != nullptr;  // the shipyard and ship views off
    const FrameFacts &F = frame_facts;
    int bw = 0;
    const u32 *board = F.board_last ? layer_picture_ready(LAYER_BOARD1, &bw) : nullptr;
    if (board && bw > 0) {
        if (!F.capture) {
            int opaque = 0;
            for (int y = 0; y < 192; y += 4)
                for (int x = 0; x < bw; x += 4)
                    if ((board[(size_t)y * bw + x] >> 24) == 255) opaque++;
            const int samples = 48 * ((bw + 3) / 4);
            if (game_mode() == 3 && opaque * 16 >= samples * 15) {
                view_fileselect(board, bw);
                return;
            }
        }
    }
    if (F.capture) {
        // C
        if (F.shop_capture) shop_view_draw();
        else if (scene_is("boss_pluck")) {
            if (recent(0)) view_pov();
            else view_capture_branch(false);
        } else {
            view_t();
        }
        return;
    }
    // N
    if (F.a_top) {
        if (F.shown_3d && overlay_play_mode() == 21) {
            if (no_yard) view_m(true);
            else shipyard_draw();
        } else {
            view_m(true);
        }
        return;
    }
    if (!F.shown_3d) {
        if (F.mode31) view_m(false);
        else view_menu_side();
        return;
    }
    if (steer_flag() != 0 && !no_yard) {
        view_ship();
        return;
    }
    if (F.mode31) view_m(false);
    else field_view_step();
}

int coverage_percent(const u32 *p, int width, int step, int of) {
    if (!p) return 0;
    return coverage_count(p, width, step) * 100 / of;
}

}  // namespace

void compositor_frame() {
    // 1.
    touch_frame_start();
    if (!canvas.pixels) return;
    const double t_start = comp_profiling() ? host_seconds() : 0;
    prof_frame_start = t_start;
    FrameFacts &F = frame_facts;
    canvas_clear_may_wait = 1;
    F.menu_layers_last = menu_layers_wanted;
    F.board_last = board_wanted;
    // 2.
    const u32 dA = display_control(0);
    F.a_top = display_swap();
    F.shown_3d = (dA & 0x100) && (dA & 8);
    F.capture = capture_last_frame && sched.frame + 1 - capture_last_frame <= 7;
    F.mode31 = game_mode() == 2 && overlay_play_mode() == 31;
    // 3.
    corner_map_gimmick_brightness = 0;
    corner_map_drawn_frame = 0;
    pending_background.pending = 0;
    // 5.
    saved_slots_update(F.a_top);
    // 6-7.
    F.shop_capture = shop_ledger_decide(F.capture);
    shop_capture_flag = F.shop_capture;
    if (comp_profiling()) comp_profile_add(COMP_PROF_CLEAR, host_seconds() - t_start);
    // 8.
    two_screen_modes();
    // 9.
    int ww = 0;
    if (!F.a_top) {
        if (const u32 *wp = layer_picture_ready(LAYER_A_2D_WIDE, &ww); wp && ww > 0) {
            widened_hud_width = std::min(ww, 768);
            memcpy(widened_hud, wp, (size_t)widened_hud_width * 192 * sizeof(u32));
        }
    }
    // 10.
    int a2w = 0;
    const u32 *a2d = layer_picture_ready(LAYER_A_2D, &a2w);
    F.a2d_coverage = a2d ? coverage_count(a2d, 256, 2) : 0;
    static const bool single_log = getenv("QM_SINGLELOG") != nullptr;
    if (single_log) {
        int w0 = 0, w1 = 0;
        const u32 *b0 = layer_picture_ready(LAYER_BACK0, &w0), *b1 = layer_picture_ready(LAYER_BACK1, &w1);
        fprintf(stderr, "[single] f%llu menu want=%d bg=%d,%d w=%d,%d cov=%d,%d a2d=%d\n",
                (unsigned long long)sched.frame, menu_layers_wanted, back_layer_chosen[0], back_layer_chosen[1], w0,
                w1, coverage_percent(b0, 256, 4, 3072), coverage_percent(b1, 256, 4, 3072),
                F.a2d_coverage * 100 / 12288);
    }
    // 11.
    view_tree();
    // 12.
    const bool shop_like = !strcmp(compositor_view, "shop") || !strcmp(compositor_view, "shipyard");
    touch_brightness = brightness_factor(shop_like || F.a_top ? 1 : 0);
    focus_brightness = touch_brightness;
    // 13.
    const TouchPlacement &p = touch_placement;
    if (p.valid) {
        const float H = (float)canvas.height;
        float x, y;
        if (list_row_selected(&x, &y) && touch_brightness > 0) {
            float cx, cy;
            touch_to_canvas(p, x - 52, y - 13, &cx, &cy);
            focus_frame(cx, cy, 104 * p.scale, 26 * p.scale, H * 0.007f);
        }
        int x0, y0, x1, y1, dx;
        if (focus_box(&x0, &y0, &x1, &y1, &dx)) {
            float cx0, cy0;
            touch_to_canvas(p, (float)x0, (float)y0, &cx0, &cy0);
            float cw = (float)(x1 - x0) * p.scale, ch = (float)(y1 - y0) * p.scale;
            for (int i = 0; i < touch_rect_count; i++) {
                const TouchRect &r = touch_rects[i];
                if (x0 >= r.x0 - 2 && x1 <= r.x1 + 2 && y0 >= r.y0 - 2 && y1 <= r.y1 + 2) {
                    cx0 = (float)(x0 - r.x0) * r.scale + r.canvas_x;
                    cy0 = (float)(y0 - r.y0) * r.scale + r.canvas_y;
                    cw = (float)(x1 - x0) * r.scale;
                    ch = (float)(y1 - y0) * r.scale;
                    break;
                }
            }
            const float g = H * 0.006f;
            if (touch_brightness > 0) focus_frame(cx0 - g, cy0 - g, cw + 2 * g, ch + 2 * g, H * 0.008f);
        }
    }
    // 14.
    if (game_mode() == 2) {
        adventure_overlays_draw();
        const double t = comp_profiling() ? host_seconds() : 0;
        gimmick_prompts_draw();
        if (comp_profiling()) comp_profile_add(COMP_PROF_FIELDHUD, host_seconds() - t);
    } else {
        map_hint_flag = 0;
    }
    // 15.
    lid_effect();
    hud_draw();
    // 16.
    const int a = F.a_top ? 0 : 1;
    if (!F.capture) {
        board_wanted = game_mode() == 3;
        if (!F.a_top && !F.mode31) menu_layers_wanted = 0;
        else menu_layers_wanted = game_mode() == 2;
        const int kind = screen_kind_detect(nullptr, nullptr, nullptr, nullptr);
        u32 w;
        if (F.a_top) {
            w = 0x13;
        } else {
            w = 0x10;
            if (!F.shown_3d) w |= 0x01;
            if (kind == 2) w |= 0x04;
        }
        if (strcmp(compositor_view, "storybook") != 0) w |= F.a_top ? 0x02 : 0x04;
        layer_request_word = w;
        dual3d_flag = 0;
    } else {
        board_wanted = 0;
        menu_layers_wanted = 0;
        layer_request_word = F.a_top ? 0x0C : 0x06;
        dual3d_flag = !strcmp(compositor_view, "dual-3d");
    }
    layer_list_build(a);
    // 17.
    if (comp_profiling()) {
        prof_total += host_seconds() - t_start;
        if (++prof_frames >= 300) {
            static const char *names[COMP_PROF_SLOTS] = {"clear", "main", "hdpic", "minimap", "fieldhud"};
            char line[400];
            int n = snprintf(line, sizeof line, "[comp] %dx%d %s:", canvas.width, canvas.height, compositor_view);
            double covered = 0;
            for (int i = 0; i < COMP_PROF_SLOTS && n < (int)sizeof line; i++) {
                n += snprintf(line + n, sizeof line - n, " %s %.2f", names[i], prof_slots[i] * 1000 / prof_frames);
                covered += prof_slots[i];
            }
            fprintf(stderr, "%s, other %.2f, total %.2f ms\n", line, (prof_total - covered) * 1000 / prof_frames,
                    prof_total * 1000 / prof_frames);
            std::fill(prof_slots, prof_slots + COMP_PROF_SLOTS, 0.0);
            prof_total = 0;
            prof_frames = 0;
        }
    }
    // 18.
    canvas_settle();
    canvas_clear_may_wait = 0;
    dirty_frame_end();
    // 19.
    wide_override_next = wide_override_for(canvas.width, canvas.height, one_view_mode_on(), F.capture,
                                           F.shop_capture, scene_is("boss_pluck"));
    wide_override_set(wide_override_next);
}

// The names the frontend and the control commands know these by.
int compositor_present() { return 1; }
const char *canvas_layout_name() { return view_name_get(); }
void compositor_pre_step() { hd_snapshot(); }
void compositor_redraw() { compositor_frame(); }
int canvas_size(int *width, int *height) { return canvas_size_get(width, height); }
// The presenter lays the canvas over the pending background itself.
const u32 *canvas_get(int *width, int *height) { return canvas_pixels_get(width, height); }
// Screenshots and the control command "shots" want the whole picture.
const u32 *canvas_pixels(int *width, int *height) { return canvas_for_present(width, height); }
int canvas_dirty_boxes(CanvasBox *boxes, int capacity) {
    DirtyRect rects[64];
    const int n = dirty_rects_take(rects, std::min(capacity, 64));
    for (int i = 0; i < n; i++) boxes[i] = {rects[i].x, rects[i].y, rects[i].w, rects[i].h};
    return n;
}
int hd_placement(const u32 **pixels, int *width, int *height, float *x, float *y, float *w, float *h) {
    return pending_background_get(pixels, width, height, x, y, w, h);
}
int hud_menu_request_take() { return menu_request_take(); }
u16 hud_keys_held() { return (u16)hud_key_mask(); }
int hud_down_is_map() { return map_hint_shown(); }
