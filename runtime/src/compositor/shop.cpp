// The shop screen: a paper sheet with the shopkeeper's picture, the text
// panel of the upper screen, the wallet and the list of wares, each with
// its picture cut out of the high-resolution 3D by object id. The static
// sheet is saved and put back while nothing changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "compositor_views.h"
#include "engine2d.h"
#include "scheduler.h"

namespace {

struct WarePicture {
    std::vector<u32> pixels;
    int width, height, valid, id;
    float cx, cy, w, h;  // the box in console pixels of the grab rectangle
};

WarePicture analysis_set[16], display_set[16];

struct Analysis {
    int has_key;
    i32 count, icon_width;
    u32 hash;
    i64 ledger_frame = -1;
    int analyses;
    i64 last_frame = -1000;
    i32 flag_at_last;
    i64 last_request = -1000;
} an;

// The names of the wares are the cartridge's; neutral ones stand in.
const char *ware_name(int id) {
    static char names[23][16];
    if (id == 1) return "Sold out";
    if (id <= 0 || id > 22) return "?";
    if (!names[id][0]) snprintf(names[id], sizeof names[id], "Ware %d", id);
    return names[id];
}

void ware_picture_draw(const WarePicture &w, float x, float y, float sc, int opacity) {
    const int x0 = (int)std::floor(x), y0 = (int)std::floor(y), off = (int)std::lround(3 * sc);
    canvas_settle();
    for (int pass = 0; pass < 2; pass++) {
        const int dx = pass == 0 ? off : 0;
        for (int j = 0; j < w.height; j++) {
            const int cy = y0 + j + dx;
            if (cy < 0 || cy >= canvas.height) continue;
            for (int i = 0; i < w.width; i++) {
                const int cx = x0 + i + dx;
                if (cx < 0 || cx >= canvas.width) continue;
                const u32 p = w.pixels[(size_t)j * w.width + i];
                const int alpha = (int)(p >> 24);
                if (!alpha) continue;
                int a = opacity * (alpha + 1) >> 8;
                u32 c = p;
                if (pass == 0) {
                    a = a * 70 >> 8;
                    c = 0xFF3A2A16u;
                }
                u32 &q = canvas.pixels[(size_t)cy * canvas.width + cx];
                q = pixel_lerp(q, c | 0xFF000000u, a);  // alpha moves toward opaque
            }
        }
    }
    dirty_mark(x0, y0, x0 + w.width + off + 1, y0 + w.height + off + 1);
}

// Separates ware i in ledger entry 1; false when it cannot be told apart.
bool ware_analyse(const ShopOverlayInfo &info, int i, int iw, int ih, WarePicture &out) {
    const LedgerEntry &e = ledger[1];
    const int S = std::max(1, e.scale), PW = e.width, PH = e.height;
    const float ex = info.x[i] - 16, ey = info.y[i] + 3 - 16;
    // Histogram of ids around the expected point.
    int hist[64] = {};
    const int step = S < 3 ? 1 : 2, half = 9 * S;
    const int cx = (int)(ex * S), cy = (int)(ey * S);
    for (int y = cy - half; y <= cy + half; y += step)
        for (int x = cx - half; x <= cx + half; x += step) {
            if (x < 0 || y < 0 || x >= PW || y >= PH) continue;
            const u32 a = e.pixels[(size_t)y * PW + x] >> 24;
            if ((a & 0x80) && (a & 63)) hist[a & 63]++;
        }
    int id = 0;
    for (int k = 1; k < 64; k++)
        if (hist[k] > hist[id]) id = k;
    out.valid = 0;
    out.id = id;
    if (id == 0 || hist[id] < 8) return false;
    const u32 want = 0x80u | (u32)id;
    int bx0 = PW, by0 = PH, bx1 = -1, by1 = -1;
    const int reach = 46 * S;
    for (int y = std::max(0, cy - reach); y <= std::min(PH - 1, cy + reach); y++)
        for (int x = std::max(0, cx - reach); x <= std::min(PW - 1, cx + reach); x++)
            if ((e.pixels[(size_t)y * PW + x] >> 24) == want) {
                bx0 = std::min(bx0, x);
                bx1 = std::max(bx1, x);
                by0 = std::min(by0, y);
                by1 = std::max(by1, y);
            }
    if (bx1 < 0) return false;
    const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
    // The ware's mask: its own pixels, and pixels of other objects held
    // between its pixels along the row or the column.
    std::vector<u8> own((size_t)bw * bh), mask((size_t)bw * bh);
    for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++) own[(size_t)y * bw + x] = (e.pixels[(size_t)(by0 + y) * PW + bx0 + x] >> 24) == want;
    auto o = [&](int x, int y) { return x >= 0 && y >= 0 && x < bw && y < bh && own[(size_t)y * bw + x]; };
    for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++) {
            if (own[(size_t)y * bw + x]) {
                mask[(size_t)y * bw + x] = 1;
                continue;
            }
            if (!((e.pixels[(size_t)(by0 + y) * PW + bx0 + x] >> 24) & 0x80)) continue;
            bool l = false, r = false, u = false, d = false;
            for (int k = 1; k <= S; k++) {
                l |= o(x - k, y);
                r |= o(x + k, y);
                u |= o(x, y - k);
                d |= o(x, y + k);
            }
            mask[(size_t)y * bw + x] = (l && r) || (u && d);
        }
    out.cx = (bx0 + bw / 2.0f) / S;
    out.cy = (by0 + bh / 2.0f) / S;
    out.w = (float)bw / S;
    out.h = (float)bh / S;
    if (iw > 3 && ih > 3) {
        const float a = 1.0f / std::min(0.9f * ih / bh, 0.9f * iw / bw);
        out.width = iw;
        out.height = ih;
        try {
            out.pixels.assign((size_t)iw * ih, 0);
        } catch (...) {
            out.width = out.height = 0;
            return false;
        }
        const float ox = bx0 + bw / 2.0f - iw * a / 2, oy = by0 + bh / 2.0f - ih * a / 2;
        for (int j = 0; j < ih; j++)
            for (int i2 = 0; i2 < iw; i2++) {
                const float sx0 = ox + i2 * a, sy0 = oy + j * a, sx1 = sx0 + a, sy1 = sy0 + a;
                double area = 0, r = 0, g = 0, b = 0;
                for (int y = (int)std::floor(sy0); y < (int)std::ceil(sy1); y++) {
                    if (y < by0 || y > by1) continue;
                    const double hy = std::min<double>(sy1, y + 1) - std::max<double>(sy0, y);
                    for (int x = (int)std::floor(sx0); x < (int)std::ceil(sx1); x++) {
                        if (x < bx0 || x > bx1 || !mask[(size_t)(y - by0) * bw + x - bx0]) continue;
                        const double wgt = hy * (std::min<double>(sx1, x + 1) - std::max<double>(sx0, x));
                        const u32 p = e.pixels[(size_t)y * PW + x];
                        area += wgt;
                        r += wgt * (p >> 16 & 0xFF);
                        g += wgt * (p >> 8 & 0xFF);
                        b += wgt * (p & 0xFF);
                    }
                }
                if (area <= 0) continue;
                const u32 al = (u32)std::min(255, (int)(area / (a * a) * 255 + 0.5));
                out.pixels[(size_t)j * iw + i2] = al << 24 | (u32)std::lround(r / area) << 16 |
                                                  (u32)std::lround(g / area) << 8 | (u32)std::lround(b / area);
            }
        out.valid = 1;
    }
    return std::fabs(out.cx - ex) <= 14 && std::fabs(out.cy - ey) <= 16 && out.w <= 90 && out.h <= 90;
}

// Runs the analysis over all wares; true when every ware was told apart.
bool wares_analyse(const ShopOverlayInfo &info, int iw, int ih) {
    static const bool log = getenv("QM_LEDGERLOG") != nullptr;
    const int n = std::min(info.count, 16);
    bool good = true;
    for (int i = 0; i < n; i++) {
        const bool ok = ware_analyse(info, i, iw, ih, analysis_set[i]);
        for (int k = 0; k < i && ok; k++)
            if (analysis_set[k].id == analysis_set[i].id) good = false;
        good = good && ok;
        if (log)
            fprintf(stderr, "[ware] %d at %.0f,%.0f ok %d id %d box %.0f,%.0f %.0fx%.0f good %d\n", i, info.x[i] - 16,
                    info.y[i] + 3 - 16.0f, analysis_set[i].valid, analysis_set[i].id, analysis_set[i].cx,
                    analysis_set[i].cy, analysis_set[i].w, analysis_set[i].h, good);
    }
    return good;
}

void display_empty() {
    for (WarePicture &w : display_set) w.valid = 0;
}

}  // namespace

int shop_analysis_counter;

void shop_draw(const ShopOverlayInfo &info, int measure) {
    compositor_view = "shop";
    const float W = (float)canvas.width, H = (float)canvas.height;
    const float sc = std::min(W / 1280, H / 720), ox = (W - 1280 * sc) / 2, oy = (H - 720 * sc) / 2;
    auto X = [&](float u) { return ox + u * sc; };
    auto Y = [&](float u) { return oy + u * sc; };
    const i64 now = (i64)sched.frame;
    // 1.
    const bool fresh0 = ledger[0].pixels && ledger[0].frame >= 0 && now - ledger[0].frame < 30;
    // 2.
    int pw = 0, ph = 0;
    const u32 *panel = panel_find(saved_slots[0], &pw, &ph);
    if (!panel) panel = panel_find(saved_slots[2], &pw, &ph);
    if (!panel) pw = ph = 0;
    const int n = std::clamp(info.count, 0, 16);
    const float rh = n > 0 ? std::min(92.0f, 460.0f / n) : 80.0f, v = rh - 22;
    const int iw = (int)(1.25f * v * sc), ih = (int)(v * sc);
    // 3.
    int b_width = 0;
    const u32 *b_pic = screen_picture_for(1, &b_width);
    if (b_pic && b_width && !(measure && !split_on())) backdrop_blur(b_pic, b_width, 192, 150);
    // 4.
    const LedgerEntry &e1 = ledger[1];
    const bool fresh = e1.pixels && e1.frame >= 0 && e1.frame != an.ledger_frame && now - e1.frame <= 3;
    const bool old = now - an.last_frame > 40;
    const int flag = info.stable;
    auto request = [&] {
        if (now - an.last_request > 5) {
            ledger_grab_request = 1;
            an.last_request = now;
        }
    };
    u32 key = 0;
    for (int i = 0; i < n; i++) key = key * 31 + (u32)info.item[i];
    const bool same_key = an.has_key && an.count == n && an.icon_width == iw && an.hash == key;
    bool analyse = false;
    if (!same_key) {
        an.analyses = 0;
        if (fresh) analyse = true;
        else {
            request();
            display_empty();
        }
    } else if (an.analyses == 1) {
        if (flag && old) {
            if (fresh) analyse = true;
            else request();
        } else if (flag) {
            if (fresh && !an.flag_at_last) analyse = true;
            else if (!an.flag_at_last) request();
        }
    } else {
        if (fresh && flag && !an.flag_at_last) analyse = true;
        else if (!fresh && flag && !an.flag_at_last) request();
    }
    if (analyse) {
        if (wares_analyse(info, iw, ih)) {
            for (int i = 0; i < n; i++) std::swap(display_set[i], analysis_set[i]);
            for (int i = n; i < 16; i++) display_set[i].valid = 0;
            an.has_key = 1;
            an.count = n;
            an.icon_width = iw;
            an.hash = key;
            an.ledger_frame = e1.frame;
            an.flag_at_last = flag;
            an.last_frame = now;
            an.analyses++;
            shop_analysis_counter++;
            shop_change_frame = now;
        } else if (!same_key || an.analyses == 0) {
            request();
            display_empty();
        }
    }
    // 6.
    if (!measure) {
        fill_rect(X(70), Y(54), 1140 * sc, 640 * sc, 0xFF000000u, 110, 34 * sc);
        fill_rect(X(70), Y(40), 1140 * sc, 640 * sc, 0xFF5A3C22u, 256, 30 * sc);
        fill_rect(X(84), Y(54), 1112 * sc, 612 * sc, 0xFFF1E3C0u, 256, 22 * sc);
        fill_rect(X(112), Y(82), 380 * sc, 290 * sc, 0xFF8A6A3Au, 256, 18 * sc);
        fill_rect(X(117), Y(87), 370 * sc, 280 * sc, 0xFFD9C79Au, 256, 13 * sc);
        // 7.
        if (info.money >= 0) {
            money_icon_draw(X(116), Y(606), 36 * sc, 256);
            char amount[16];
            snprintf(amount, sizeof amount, "%d", info.money);
            const float ax = X(116) + 8.0f * std::max(1.0f, std::floor(36 * sc / 13)) + 12 * sc;
            const float aw = text_draw(ax, Y(606) + (36 * sc - 30 * sc) / 2, 30 * sc / 14, amount, 0xFF2E2416u, 255);
            text_draw(ax + aw + 12 * sc, Y(606) + (36 * sc - 19 * sc) / 2, 19 * sc / 14, "in your wallet", 0xFF7A6648u,
                      255);
        }
        // 8.
        text_draw(X(524), Y(76), 32 * sc / 14, "Wares", 0xFF5A3C22u, 255);
    }
    // 9-10.
    for (int j = 0; j < n; j++) {
        const float y = 132 + j * rh;
        const int id = info.item[j];
        const bool dim = id == 0 || id == 1;
        bool high;
        int op;
        if (info.picked) {
            high = j == info.pick_index;
            op = high ? (dim ? 150 : 256) : (dim ? 150 : 190);
        } else {
            high = j == info.focus_index;
            op = dim ? 150 : 256;
        }
        if (!measure) {
            if (high) {
                fill_rect(X(514), Y(y - 6), 660 * sc, (rh + 12) * sc, 0xFFFFC23Cu, 70, 20 * sc);
                fill_rect(X(520), Y(y), 648 * sc, (rh - 10) * sc, 0xFFFFC23Cu, op, 16 * sc);
                fill_rect(X(524), Y(y + 4), 640 * sc, (rh - 18) * sc, 0xFFFFF8E2u, op, 12 * sc);
            }
            fill_rect(X(528), Y(y + 6), 1.25f * v * sc, v * sc, high ? 0xFFF3E6C2u : 0xFFE6D5ABu, op, 12 * sc);
            const float b = rh - 10, ts = (b > 60 ? 27 : 0.45f * b) / 14;
            const float ty = Y(y) + (b * sc - 14 * ts * sc) / 2 - ts * sc;
            text_draw(X(528 + 1.25f * v + 20), ty, ts * sc, ware_name(id), 0xFF2E2416u, op > 255 ? 255 : op);
            if (id > 1 && info.price[j] > 0) {
                char price[16];
                snprintf(price, sizeof price, "%d", info.price[j]);
                const float pw2 = text_width(price) * text_scale_snap(ts * sc);
                text_draw(X(1148) - pw2, ty, ts * sc, price, 0xFF2E7D32u, op > 255 ? 255 : op);
                const float icon_w = 8.0f * std::max(1.0f, std::floor(26 * sc / 13));
                money_icon_draw(X(1148) - pw2 - 8 * sc - icon_w, Y(y) + (b - 26) / 2 * sc, 26 * sc, op);
            }
        }
        // The wares' pictures belong to the saved sheet: drawn again over a
        // restored sheet their soft edges and shadows would darken twice.
        const WarePicture &w = display_set[j];
        if (!measure && w.valid && w.width > 0)
            ware_picture_draw(w, X(528) + (1.25f * v * sc - w.width) / 2, Y(y + 6) + (v * sc - w.height) / 2, sc,
                              op > 256 ? 256 : op);
        if (!info.picked && id > 1) hud_button_add(X(520), Y(y), 648 * sc, (rh - 10) * sc, 100 + j);
    }
    // 11.
    struct Button {
        int slot;
        const char *label;
        int high, kind;
    } buttons[2];
    int nb = 0;
    if (info.message_waits) {
        buttons[nb++] = {0, "Continue", 0, 202};
        if (panel) hud_button_add(X(112), Y(390), 380 * sc, 380 * sc * ph / std::max(1, pw), 202);
    } else if (info.picked) {
        buttons[nb++] = {0, "Buy", info.button == 0, 200};
        buttons[nb++] = {3, "Put back", info.button == 1, 201};
    } else {
        const int focused = info.focus_index >= 0 && info.focus_index < n ? 100 + info.focus_index : -1;
        buttons[nb++] = {0, "Pick", 0, focused};
        buttons[nb++] = {3, "Leave", 0, 201};
    }
    float right = X(1168);
    for (int i = nb - 1; i >= 0; i--) {
        const float bw = shop_button(0, 0, 52 * sc, buttons[i].slot, buttons[i].label, buttons[i].high, 0);
        right -= bw;
        if (!measure) shop_button(right, Y(612), 52 * sc, buttons[i].slot, buttons[i].label, buttons[i].high, 1);
        if (buttons[i].kind >= 0) hud_button_add(right, Y(612), bw, 52 * sc, buttons[i].kind);
        right -= 16 * sc;
    }
    // 12.
    if (!measure) {
        const size_t words = (size_t)canvas.width * canvas.height;
        canvas_settle();
        try {
            shop_saved_canvas.assign(canvas.pixels, canvas.pixels + words);
            shop_saved_width = canvas.width;
            shop_saved_height = canvas.height;
            shop_saved_key = ui_state_hash(&info, pw, ph, fresh0);
            shop_saved_valid = 1;
        } catch (...) {
            shop_saved_valid = 0;
        }
        canvas_whole_clear_request = 1;
    }
    // 13.
    if (fresh0) {
        const LedgerEntry &e0 = ledger[0];
        int sx = 0, sy = 0, sw = e0.width, sh = e0.height;
        if (sw * 280 > sh * 370) {
            sw = sh * 370 / 280;
            sx = (e0.width - sw) / 2;
        } else {
            sh = sw * 280 / 370;
        }
        sprite_draw(e0.pixels, e0.width, sx, sy, sw, sh, X(117), Y(87), 370 * sc, 280 * sc, 256, 13 * sc, 0, 0);
    }
    if (panel) sprite_draw(panel, pw, 0, 0, pw, ph, X(112), Y(390), 380 * sc, 380 * sc * ph / pw, 256, 0, 0, 1);
}

void shop_view_draw() { shop_draw(shop_current_info, frame_facts.shop_kept); }

// For the tests: the display set's pictures.
int shop_ware_picture(int i, const u32 **pixels, int *width, int *height) {
    if (i < 0 || i >= 16 || !display_set[i].valid) return 0;
    *pixels = display_set[i].pixels.data();
    *width = display_set[i].width;
    *height = display_set[i].height;
    return 1;
}
