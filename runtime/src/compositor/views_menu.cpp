// The views without the 3D field: the menus side by side or spread over a
// wider copy of their own background, the map screen, the ship viewer and
// the file-select screen; and the decision whether an unchanged shop
// picture can be put back instead of drawn again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "control.h"
#include "png.h"
#include "services.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "scheduler.h"
#include "settings.h"

int shop_capture_flag;
// Shared with the shop view: the picture it drew last and its key.
std::vector<u32> shop_saved_canvas;
int shop_saved_width, shop_saved_height, shop_saved_valid;
u32 shop_saved_key;
i64 shop_change_frame = -1;  // the shop's change marker (-1 none)
u32 shop_current_key;
ShopOverlayInfo shop_current_info;
extern int shop_analysis_counter;

namespace {
u32 virtual_bg[768 * 400];
u32 working[256 * 192];
int hold_counter;
int remembered_focus = -1;


const u32 *lower_full() { return layer_picture_ready(LAYER_LOWER_FULL, nullptr); }
const u32 *upper_full() { return upper_full_picture(); }

}  // namespace

// Grows a corner patch of the sprite layer from its seeds; returns whether
// it is accepted and its columns and top row.
bool corner_patch(const u32 *obj, int side, int *lo, int *hi, int *top, std::vector<u8> &taken) {
    taken.assign(256 * 192, 0);
    std::vector<int> stack;
    for (int y = 164; y < 192; y++)
        for (int x = side ? 250 : 0; x < (side ? 256 : 6); x++)
            if (obj[y * 256 + x] >> 24) {
                taken[y * 256 + x] = 1;
                stack.push_back(y * 256 + x);
            }
    int count = (int)stack.size();
    bool limit = false;
    int l = 256, h = -1, t = 192;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i & 255, y = i >> 8;
        l = std::min(l, x);
        h = std::max(h, x);
        t = std::min(t, y);
        for (int dy = -2; dy <= 2 && !limit; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || nx > 255 || ny < 0 || ny > 191) continue;
                const int j = ny * 256 + nx;
                if (taken[j] || !(obj[j] >> 24)) continue;
                if (count >= 4000) {
                    limit = true;
                    break;
                }
                taken[j] = 1;
                count++;
                stack.push_back(j);
            }
        if (limit) break;
    }
    *lo = l;
    *hi = h;
    *top = t;
    // The rule: at most 48 between the outermost columns, so a patch of 49
    // columns is still taken.
    return h >= 0 && !limit && h - l <= 48 && t > 139;
}

void view_menu_side() {
    compositor_view = "menu";
    const float W = (float)canvas.width, H = (float)canvas.height, m = 0.03f * H;
    const u32 *lo = lower_full(), *up = upper_full();
    blit_batch_begin();
    if (lo) backdrop_blur(lo, 256, 192, 110);
    float w = (W - 3 * m) / 2, h = w * 192 / 256;
    if (h > H - 2 * m) {
        h = H - 2 * m;
        w = h * 256 / 192;
    }
    const float y = (H - h) / 2, x1 = (W - 2 * w - m) / 2, x2 = x1 + w + m;
    if (up) framed_picture(up, 256, 0, 0, 256, 192, x1, y, w, h, 256);
    if (lo) framed_picture(lo, 256, 0, 0, 256, 192, x2, y, w, h, 256);
    blit_batch_end();
    touch_placement = {1, x2, y, w / 256, 256, 192, 1, 0};
}

void view_menu_tiled() {
    compositor_view = "menu";
    const float W = (float)canvas.width, H = (float)canvas.height;
    const u32 *ub = layer_picture(LAYER_BACK0), *lb = layer_picture(LAYER_BACK1);
    const u32 *uf = layer_picture(LAYER_FRONT0), *lf = layer_picture(LAYER_FRONT1), *obj = layer_picture(LAYER_OBJ);
    // 1.
    const float s = std::min(W / 544, H / 224);
    const int vw = std::min((int)(W / s + 0.999f), 768), vh = std::min((int)(H / s + 0.999f), 400);
    // 2. The source column of each column is the same on every row.
    int source_column[768];
    for (int c = 0; c < vw; c++) {
        if (c < 24) {
            source_column[c] = c;
        } else if (c >= vw - 24) {
            source_column[c] = std::clamp(256 - vw + c, 0, 255);
        } else {
            const int mm = (c - 24) % 416;
            source_column[c] = mm <= 207 ? mm + 24 : 439 - mm;
        }
    }
    for (int r = 0; r < vh; r++) {
        const u32 *src;
        if (r < 36) {
            src = ub + r * 256;
        } else if (r >= vh - 36) {
            src = lb + std::clamp(192 - vh + r, 0, 191) * 256;
        } else {
            const int mm = (r - 36) % 240;
            src = lb + (mm < 120 ? mm + 36 : 275 - mm) * 256;
        }
        u32 *out = virtual_bg + (size_t)r * vw;
        for (int c = 0; c < vw; c++) out[c] = src[source_column[c]] | 0xFF000000u;
    }
    // 3.
    blit_batch_begin();
    sprite_draw(virtual_bg, vw, 0, 0, vw, vh, 0, 0, vw * s, vh * s, 256, 0, 0, 0);
    const float fy = (vh - 192) / 2.0f * s;
    sprite_draw(uf, 256, 0, 0, 256, 192, (vw / 4.0f - 128) * s, fy, 256 * s, 192 * s, 256, 0, 0, 1);
    blit_batch_end();
    // 4-5.
    memcpy(working, lf, sizeof working);
    static const bool log = getenv("QM_SINGLELOG") != nullptr;
    std::vector<u8> taken;
    static u32 patch[256 * 192];
    for (int side = 0; side < 2; side++) {
        int lo, hi, top;
        const bool ok = corner_patch(obj, side, &lo, &hi, &top, taken);
        if (log) {
            int l = 256, h = -1, t = 192;
            for (int y = 140; y < 192; y++)
                for (int x = side ? 216 : 0; x < (side ? 256 : 40); x++)
                    if (obj[y * 256 + x] >> 24) {
                        l = std::min(l, x);
                        h = std::max(h, x);
                        t = std::min(t, y);
                    }
            fprintf(stderr, "[single] corner %d ok=%d lo=%d hi=%d top=%d\n", side, ok, l, h, t);
        }
        if (!ok) continue;
        const int pw = hi - lo + 1, ph = 192 - top;
        for (int y = top; y < 192; y++)
            for (int x = lo; x <= hi; x++) {
                const int i = y * 256 + x;
                patch[(y - top) * 256 + (x - lo)] = taken[i] ? obj[i] : 0;
                if (taken[i]) working[i] = 0;
            }
        const float px = side ? W - 0.035f * H - pw * s : 0.035f * H, py = H - 0.035f * H - ph * s;
        sprite_draw(patch, 256, 0, 0, pw, ph, px, py, pw * s, ph * s, 256, 0, 0, 1);
        touch_rect_add(lo, top, hi + 1, 192, px, py, s);
    }
    // 7.
    const float wx = (3 * vw / 4.0f - 128) * s;
    sprite_draw(working, 256, 0, 0, 256, 192, wx, fy, 256 * s, 192 * s, 256, 0, 0, 1);
    touch_placement = {1, wx, fy, s, 256, 192, 1, 0};
}

void view_map() {
    compositor_view = "map";
    const float W = (float)canvas.width, H = (float)canvas.height, s = H / 192, ws = 256 * s;
    const u32 *up = upper_full(), *lo = lower_full();
    blit_batch_begin();
    if (up) backdrop_blur(up, 256, 192, 150);
    if (lo) sprite_draw(lo, 256, 0, 0, 256, 192, 0, 0, ws, H, 256, 0, 0, 0);
    touch_placement = {1, 0, 0, s, 256, 192, 1, 0};
    const float r = W - ws;
    if (r > 0.2f * H && up) {
        const float r2 = r - 0.05f * H;
        framed_picture(up, 256, 0, 0, 256, 192, ws + (r - r2) / 2, 0.04f * H, r2, 0.75f * r2, 256);
    }
    blit_batch_end();
}

void view_ship() {
    compositor_view = "view ship";
    const float W = (float)canvas.width, H = (float)canvas.height;
    fill_rect(0, 0, W, H, 0xFF24190Fu, 256, 0);
    fill_rect(0.015f * W, 0.025f * H, 0.97f * W, 0.95f * H, 0xFF35261Au, 256, 0.03f * H);
    int pw = 0;
    const u32 *pic = screen_picture_for(0, &pw);
    const float m = 0.05f * H, aw = W - 0.27f * W - 3 * m;
    const float s = std::min((H - 2 * m) / 192, aw / pw);
    const float x = (aw - pw * s) / 2 + m, y = (H - 192 * s) / 2;
    int hw, hh, S;
    const u32 *hd = hd_compose_picture(&hw, &hh, &S);
    if (hd && S > 1 && hw == pw * S) framed_picture(hd, hw, 0, 0, hw, hh, x, y, pw * s, 192 * s, 256);
    else if (pic) framed_picture(pic, pw, 0, 0, pw, 192, x, y, pw * s, 192 * s, 256);
    touch_placement = {1, x, y, s, pw, 192, 0, 1};
    const float x2 = x + pw * s + m, q = 0.056f * H, top = (H - 5.6f * q) / 2;
    fill_rect(x2, top, W - x2 - m, 5.6f * q, 0xFF1B140Cu, 210, 0.4f * q);
    const float unit = 0.48f * q / 14;
    text_draw(x2 + 0.5f * q, top + 0.35f * q, unit * 1.25f, "Your ship", 0xFFF6F1E4u, 255);
    const char *zoom = pad_style_get() == 0 ? "Zoom out / in" : "Zoom (or the D-pad)";
    const struct {
        int slot;
        const char *label;
    } rows[3] = {{7, "Turn it (or drag it)"}, {6, zoom}, {3, "Back"}};
    for (int i = 0; i < 3; i++) {
        const float ry = top + 1.45f * q + i * 1.35f * q, gh = 0.8f * q;
        const float gw = prompt_glyph_draw(x2 + 0.5f * q, ry, gh, rows[i].slot, 256);
        text_draw(x2 + 0.5f * q + gw + 0.3f * q, ry + (gh - 14 * unit) / 2 - unit, unit, rows[i].label, 0xFFF6F1E4u,
                  255);
    }
}

void view_fileselect(const u32 *board, int w) {
    compositor_view = "fileselect";
    const float W = (float)canvas.width, H = (float)canvas.height;
    // 1.
    static const char *dump = getenv("DM_FSBGDUMP");
    static bool dumped = false;
    if (dump && !dumped) {
        dumped = true;
        png_write(dump, board, w, 192, 1);
        fprintf(stderr, "[fs] board %d wide\n", w);
    }
    // 2.
    const float c = std::max(W / w, H / 192);
    sprite_draw(board, w, 0, 0, w, 192, (W - w * c) / 2, (H - 192 * c) / 2, w * c, 192 * c, 256, 0, 0, 0);
    // 3.
    const u32 *touch = layer_picture(LAYER_BOARD3), *slot = layer_picture(LAYER_BOARD2);
    const bool narrow = W < 1.6f * H;
    float t, tx, ty;
    if (narrow) {
        t = 0.66f * H / 192;
        tx = (W - 256 * t) / 2;
        ty = H - 0.04f * H - 192 * t;
    } else {
        t = 0.8f * H / 192;
        tx = W - 0.04f * H - 256 * t;
        ty = (H - 192 * t) / 2;
    }
    sprite_draw(touch, 256, 0, 0, 256, 192, tx, ty, 256 * t, 192 * t, 256, 0, 0, 1);
    touch_placement = {1, tx, ty, t, 256, 192, frame_facts.a_top ? 1 : 0, 0};
    // 4.
    int bx0, by0, bx1, by1;
    if (drawn_box(slot, 256, 256, 192, 1, &bx0, &by0, &bx1, &by1)) {
        const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
        const float ah = narrow ? ty - 0.08f * H : H - 0.08f * H, awd = narrow ? W - 0.08f * H : tx - 0.08f * H;
        const float k = std::min({ah / bh, awd / bw, 1.15f * t});
        float x, y;
        if (narrow) {
            x = (W - bw * k) / 2;
            y = (ah - bh * k) / 2 + 0.04f * H;
        } else {
            x = (awd - bw * k) / 2 + 0.04f * H;
            y = (H - bh * k) * 0.46f;
        }
        sprite_draw(slot, 256, bx0, by0, bw, bh, x, y, bw * k, bh * k, 256, 0, 0, 1);
    }
    // 5.
    const int style = pad_style_get();
    const char *key = style == 0 ? "Esc" : style == 2 ? "PS" : "Guide";
    const float h = 0.062f * H, bx = 0.03f * H, by = 0.03f * H, unit = 0.5f * h / 16;
    const float kw = text_width(key) * text_scale_snap(unit), cap = std::max(0.7f * h, kw + 0.4f * h);
    const float bw = 0.2f * h + cap + 0.25f * h + text_width("Settings") * text_scale_snap(unit) + 0.3f * h;
    fill_rect(bx, by, bw, h, 0xFF1B1D24u, 200, 0.3f * h);
    const float cx = bx + 0.15f * h, cy = by + 0.15f * h, ch = 0.7f * h;
    fill_rect(cx, cy + 0.06f * h, cap, ch, 0xFF15130Fu, 190, 0.2f * h);
    fill_rect(cx, cy, cap, ch, 0xFFEDE6D2u, 256, 0.2f * h);
    text_draw(cx + (cap - kw) / 2, cy + (ch - 14 * unit) / 2 - unit, unit, key, 0xFF1B1D24u, 255);
    text_draw(cx + cap + 0.25f * h, by + (h - 14 * unit) / 2 - unit, unit, "Settings", 0xFFF6F1E4u, 255);
    hud_button_add(bx, by, bw, h, 3);
}

int shop_ledger_decide(int capture) {
    static ShopOverlayInfo info;
    const char *previous_view = compositor_view;
    static const bool log = getenv("QM_LEDGERLOG") != nullptr, full = getenv("QM_LEDGERFULL") != nullptr;
    const int filled = capture ? shop_overlay_fill(&info) : 0;
    frame_facts.shop_kept = 0;
    if (!capture || !filled || info.count < 1) {
        if (log && sched.frame % 20 == 0)
            fprintf(stderr, "[ledger] f%llu none: capture %d shop %d n %d picked %d\n", (unsigned long long)sched.frame,
                    capture, filled, filled ? info.count : -1, filled ? info.picked : -1);
        canvas_clear(split_on());
        shop_saved_valid = 0;
        shop_saved_canvas.clear();

        return 0;
    }
    const int n = std::min(info.count, 16);
    if (info.message_waits == 0 && hold_counter > 0) {
        info.message_waits = 1;
        hold_counter--;
    } else if (info.message_waits == 1) {
        hold_counter = 4;
    }
    if (!info.stable && !info.picked && remembered_focus >= 0 && remembered_focus < n) {
        info.focus_index = remembered_focus;
        info.message_waits = 1;
    } else if (info.stable && !info.picked) {
        remembered_focus = info.focus_index;
    }
    const bool usable = shop_saved_valid && !shop_saved_canvas.empty() && shop_saved_width == canvas.width &&
                        shop_saved_height == canvas.height && !strcmp(previous_view, "shop");
    int pw = 0, ph = 0;
    if (!panel_find(saved_slots[0], &pw, &ph) && !panel_find(saved_slots[2], &pw, &ph)) pw = ph = 0;
    const int fresh = shop_change_frame >= 0 && (i64)sched.frame - shop_change_frame <= 29;
    const u32 key = ui_state_hash(&info, pw, ph, fresh);
    const int kept = usable && key == shop_saved_key && !full;
    if (log)
        fprintf(stderr, "[ledger] f%llu kept %d: n %d picked %d pick %d focus %d btn %d talking %d still %d\n",
                (unsigned long long)sched.frame, kept, n, info.picked, info.pick_index, info.focus_index, info.button,
                info.message_waits, info.stable);
    shop_current_key = key;
    shop_current_info = info;
    if (kept) {
        canvas_settle();
        const int W = canvas.width, H = canvas.height;
        if (H <= DIRTY_BANDS * DIRTY_BAND_ROWS && !dirty_full_redraw)
            canvas_drawn_reset(shop_saved_canvas.data());
        else
            memcpy(canvas.pixels, shop_saved_canvas.data(), (size_t)W * H * sizeof(u32));
        dirty_recording = 1;
        dirty_table_empty(&dirty_drawn);
        canvas_whole_clear_request = 1;
        frame_facts.shop_kept = 1;
    } else {
        canvas_clear(split_on());
    }
    return 1;
}
