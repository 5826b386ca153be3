// The controls a prompt asks for, drawn as the player sees them on the
// device in hand: keyboard key caps with the bound key's name, or Xbox- or
// PlayStation-style buttons, sticks and D-pads; and the small compositions
// built from them (prompt chips, prompt panels, shop buttons, menu rows).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "bindings.h"
#include "compositor.h"
#include "control.h"

namespace {

struct SlotInfo {
    int key_action;  // -1: slot 6 (two keys) or 7 (movement keys)
    int pad_action;  // -1: none
};
const SlotInfo slots[PROMPT_SLOTS] = {{4, 0},   {6, 2},  {7, 3},   {5, 1},  {15, 14}, {12, 9},
                                      {-1, -1}, {-1, -1}, {11, 12}, {8, 4}, {18, 5},  {26, 17}};

const u32 xbox_face[4] = {0xFF3F9B3Au, 0xFFC8392Eu, 0xFF2F6FD0u, 0xFFD9A422u};
const u32 ps_symbol[4] = {0xFF9CC2F5u, 0xFFF08A8Au, 0xFFE59AC8u, 0xFF6FD6B8u};

// Controller buttons as the bindings number them.
enum { PAD_BUTTON_R3 = 8, PAD_BUTTON_UP = 11, PAD_BUTTON_DOWN = 12 };

enum Special { NONE, DPAD_DOWN, DPAD_UP, STICK_R3, STICK_RIGHT, STICK_LEFT };

bool bound_alone(int action, int button) {
    const PadBinding &p = padbind_table()[action];
    return p.first == button && p.second == -1;
}

// The special controller glyph of a slot, when it applies.
Special special_of(int slot) {
    switch (slot) {
    case 4: return bound_alone(PB_DOWN, PAD_BUTTON_DOWN) ? DPAD_DOWN : NONE;
    case 5: return bound_alone(PB_MAP_PEEK, PAD_BUTTON_R3) ? STICK_R3 : NONE;
    case 6: return STICK_RIGHT;
    case 7: return STICK_LEFT;
    case 11: return bound_alone(PB_PARTNER, PAD_BUTTON_UP) ? DPAD_UP : NONE;
    default: return slot >= 0 && slot < PROMPT_SLOTS ? NONE : STICK_LEFT;
    }
}

inline int text_opacity(int opacity) { return std::clamp(opacity, 0, 255); }
inline float measured(const char *text, float scale) { return (float)text_width(text) * text_scale_snap(scale); }

void centred_text(float x, float w, float top, float scale, const char *text, u32 colour, int opacity) {
    text_draw(x + (w - measured(text, scale)) / 2, top, scale, text, colour, text_opacity(opacity));
}

float stick_draw(float x, float y, float f, const char *label, float label_scale, int opacity) {
    disc_draw(x, y, f, 0xFF2C2F38u, opacity);
    dot_ring(x + f / 2, y + f / 2, 0.47f * f, 0.06f * f, 0xFF8E99A8u, opacity);
    const float s = label_scale;
    centred_text(x, f, y + (f - 14 * s) / 2 - s, s, label, 0xFFFFFFFFu, opacity);
    return f;
}

// ---- Chip icons: seven 16 x 16 pictures made once from simple shapes ----------

u32 icons[CHIP_ICONS][256];
bool icons_made;

const u32 OUTLINE = 0xFF2A1E14u;

// Shape colour at a pixel centre (u, v in 0..16), 0 for outside.
u32 icon_fill(int icon, float u, float v) {
    const float cx = u - 8, cy = v - 8, r = std::sqrt(cx * cx + cy * cy);
    switch (icon) {
    case 0:  // map sheet with a route and a cross
        if (u < 2 || u > 14 || v < 3 || v > 13) return 0;
        if (std::fabs(u - 10.5f) < 0.8f && std::fabs(v - 6.5f) < 0.8f) return 0xFFC8281Eu;
        if (std::fabs((u - 3.5f) - (v - 4) * 0.9f) < 0.5f && u < 9) return 0xFF8A6A3Au;
        return u > 8 && u < 9 ? 0xFFD8C8A0u : 0xFFF2E6C0u;
    case 1:  // ship's wheel: rim, spokes, hub
        if (r > 7.2f) return 0;
        if (r > 5.2f && r < 6.8f) return 0xFF9A6A38u;
        if (r < 1.8f) return 0xFFC89A5Au;
        if (r < 7.2f && (std::fabs(cx) < 0.6f || std::fabs(cy) < 0.6f || std::fabs(cx - cy) < 0.8f ||
                         std::fabs(cx + cy) < 0.8f))
            return 0xFF7A5028u;
        return 0;
    case 2:  // anchor: ring, shaft, stock, curved arms
        if (std::fabs(u - 8) < 1 && v > 3 && v < 13) return 0xFF7A8A9Au;
        if (std::sqrt(cx * cx + (v - 2.5f) * (v - 2.5f)) < 1.8f) return 0xFF7A8A9Au;
        if (std::fabs(v - 5.5f) < 0.8f && std::fabs(cx) < 3.5f) return 0xFF7A8A9Au;
        if (v > 8 && std::fabs(std::sqrt(cx * cx + (v - 7) * (v - 7)) - 5.5f) < 0.9f) return 0xFFB0BCC8u;
        return 0;
    case 3:  // cannonball with a highlight
        if (r > 6.5f) return 0;
        if (std::sqrt((cx + 2) * (cx + 2) + (cy + 2) * (cy + 2)) < 1.6f) return 0xFFB8C0C8u;
        return 0xFF3A4048u;
    case 4:  // arrow rising over waves
        if (v > 11 && std::fabs(v - 12.5f - std::sin(u * 0.9f)) < 0.9f) return 0xFF3F8FD0u;
        if (v >= 6 && v < 11 && std::fabs(cx) < 1.3f) return 0xFFFFC23Cu;
        if (v >= 1.5f && v < 6 && std::fabs(cx) < (v - 1.5f) * 1.1f) return 0xFFFFC23Cu;
        return 0;
    case 5: {  // eye: almond, iris, pupil
        const float half = 4.5f * (1 - (cx * cx) / 49.0f);
        if (std::fabs(cx) > 7 || std::fabs(cy) > half) return 0;
        if (r < 1.2f) return 0xFF101010u;
        if (r < 3) return 0xFF3F8F6Au;
        return 0xFFF6F1E4u;
    }
    case 6: {  // four arrows around a dot
        if (r < 1.6f) return 0xFFFFC23Cu;
        const float a = std::fabs(cx), b = std::fabs(cy);
        if (a < 1 && b > 3 && b < 7.5f) return 0xFFF6F1E4u;
        if (b < 1 && a > 3 && a < 7.5f) return 0xFFF6F1E4u;
        if (b > 4.5f && b < 7.5f && a < (7.5f - b)) return 0xFFF6F1E4u;
        if (a > 4.5f && a < 7.5f && b < (7.5f - a)) return 0xFFF6F1E4u;
        return 0;
    }
    }
    return 0;
}

void icons_make() {
    for (int i = 0; i < CHIP_ICONS; i++) {
        u32 fill[16][16];
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) fill[y][x] = icon_fill(i, (float)x + 0.5f, (float)y + 0.5f);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                u32 c = fill[y][x];
                if (!c) {
                    // Dark outline around every filled shape.
                    for (int dy = -1; dy <= 1 && !c; dy++)
                        for (int dx = -1; dx <= 1 && !c; dx++) {
                            const int nx = x + dx, ny = y + dy;
                            if (nx >= 0 && ny >= 0 && nx < 16 && ny < 16 && fill[ny][nx]) c = OUTLINE;
                        }
                }
                icons[i][y * 16 + x] = c;
            }
    }
    icons_made = true;
}

}  // namespace

// The light keyboard key cap with a name (prompt glyphs and panels).
float light_keycap(float x, float y, float f, const char *name, int opacity, int shadow_opacity, int draw) {
    const float s = 0.05f * f;
    const float w = std::max(f, 0.7f * f + measured(name, s));
    if (draw) {
        fill_rect(x, y + 0.08f * f, w, f, 0xFF15130Fu, shadow_opacity, 0.22f * f);
        fill_rect(x, y, w, 0.92f * f, 0xFFEDE6D2u, opacity, 0.22f * f);
        centred_text(x, w, y + (0.92f * f - 16 * s) / 2 + s, s, name, 0xFF2A241Au, opacity);
    }
    return w;
}


const u32 *chip_icon(int icon) {
    if (icon < 0 || icon >= CHIP_ICONS) return nullptr;
    if (!icons_made) icons_make();
    return icons[icon];
}

const char *prompt_key_name(int slot) {
    static char text[48];
    if (slot == 6) {
        snprintf(text, sizeof text, "%s %s", keybind_primary_name(18), keybind_primary_name(19));
        return text;
    }
    if (slot == 7) return movement_keys_text();
    if (slot < 0 || slot >= PROMPT_SLOTS) return "";
    return keybind_primary_name(slots[slot].key_action);
}

float keycap_draw(float x, float y, float f, int action, int opacity, int draw) {
    const int ps = pad_style_get() == 2;
    const int face = padbind_face_button(action);
    const char *label = padbind_text(action, ps);
    if (face < 0) {
        const float s = 0.05f * f;
        const float w = std::max(f, 0.7f * f + measured(label, s));
        if (draw) {
            fill_rect(x, y, w, f, 0xFF2C2F38u, opacity, 0.3f * f);
            centred_text(x, w, y + (f - 16 * s) / 2 + s, s, label, 0xFFFFFFFFu, opacity);
        }
        return w;
    }
    if (draw) {
        disc_draw(x, y, f, ps ? 0xFF262A33u : xbox_face[face], opacity);
        const float s = 0.62f * f / 16;
        centred_text(x, f, y + (f - 14 * s) / 2 - s, s, label, ps ? ps_symbol[face] : 0xFFFFFFFFu, opacity);
    }
    return f;
}

float glyph_width(float f, int slot) {
    if (pad_style_get() != 0) {
        if (special_of(slot) != NONE || slot < 0 || slot >= PROMPT_SLOTS || slots[slot].pad_action < 0) return f;
        return keycap_draw(0, 0, f, slots[slot].pad_action, 0, 0);
    }
    if (slot < 0 || slot >= PROMPT_SLOTS) return f;
    return std::max(f, 0.7f * f + measured(prompt_key_name(slot), 0.05f * f));
}

float action_glyph_width(float f) { return glyph_width(f, 0); }

float slot_glyph_width(float f, int slot) { return glyph_width(f, std::clamp(slot, 0, 3)); }

float prompt_glyph_draw(float x, float y, float f, int slot, int opacity) {
    const int style = pad_style_get();
    if (style != 0) {
        const Special sp = special_of(slot);
        const float cx = x + f / 2, cy = y + f / 2, t = 0.14f * f, u = 0.4f * f;
        if (sp == DPAD_DOWN || sp == DPAD_UP) {
            fill_rect(x, y, f, f, 0xFF2A2420u, opacity * 15 / 16, 0.22f * f);
            fill_rect(cx - t, cy - u, 2 * t, 2 * u, 0xFFE4DCC8u, opacity, 0);
            fill_rect(cx - u, cy - t, 2 * u, 2 * t, 0xFFE4DCC8u, opacity, 0);
            if (sp == DPAD_DOWN)
                fill_rect(cx - t, cy + t, 2 * t, u - t, 0xFFFFC23Cu, opacity, 0);
            else
                fill_rect(cx - t, cy - u, 2 * t, u - t, 0xFFFFC23Cu, opacity, 0);
            return f;
        }
        if (sp == STICK_R3) return stick_draw(x, y, f, "R3", 0.48f * f / 16, opacity);
        if (sp == STICK_RIGHT || sp == STICK_LEFT) {
            const bool right = sp == STICK_RIGHT;
            if (style == 2) return stick_draw(x, y, f, right ? "R" : "L", 0.6f * f / 16, opacity);
            return stick_draw(x, y, f, right ? "RS" : "LS", 0.48f * f / 16, opacity);
        }
        return keycap_draw(x, y, f, slots[slot].pad_action, opacity, 1);
    }
    if (slot < 0 || slot >= PROMPT_SLOTS) return f;
    return light_keycap(x, y, f, prompt_key_name(slot), opacity, opacity * 3 / 4, 1);
}

float prompt_chip(float x, float y, float c, int icon, int slot, const char *text, int opacity, int draw) {
    const float p = 0.2f * c, g = 0.74f * c, m = 0.56f * c / 16;
    const u32 *pic = chip_icon(icon);
    const float iw = pic ? p + g : 0;
    const float gw = glyph_width(g, slot);
    const float tw = text ? measured(text, m) + p : 0;
    const float width = iw + p + gw + tw + p;
    if (draw) {
        fill_rect(x, y, width, c, 0xFF1B1D24u, opacity * 200 / 256, 0.3f * c);
        if (pic) sprite_draw(pic, 16, 0, 0, 16, 16, x + p, y + (c - g) / 2, g, g, opacity, 0, 0, 1);
        prompt_glyph_draw(x + p + iw, y + (c - g) / 2, g, slot, opacity);
        if (text)
            text_draw(x + p + iw + gw + p, y + (c - 14 * m) / 2 - m, m, text, 0xFFF6F1E4u, text_opacity(opacity));
    }
    return width;
}

float prompt_panel(float x, float width, const int *slot_list, const char *const *labels, int n, int top) {
    const float H = (float)canvas.height;
    const float d = 0.05f * H, e = 0.35f * d;
    const float q = (float)(n + 1) * e + (float)n * d;
    const float y = top ? 0.04f * H : H - q - 0.04f * H;
    fill_rect(x, y, width, q, 0xFF1B1D24u, 225, 0.4f * d);
    const float s = 0.6f * d / 16;
    float right = x;
    for (int i = 0; i < n; i++) {
        const float ry = y + e + (float)i * (d + e);
        float gw;
        const int slot = slot_list[i];
        if (pad_style_get() != 0)
            gw = slot >= 0 && slot < PROMPT_SLOTS && slots[slot].pad_action >= 0
                     ? keycap_draw(x + e, ry, d, slots[slot].pad_action, 256, 1)
                     : prompt_glyph_draw(x + e, ry, d, slot, 256);
        else
            gw = light_keycap(x + e, ry, d, prompt_key_name(slot), 256, 200, 1);
        const float lx = x + 2 * e + gw;
        right = lx + text_draw(lx, ry + (d - 14 * s) / 2 - s, s, labels[i] ? labels[i] : "", 0xFFF6F1E4u, 255);
    }
    return right;
}

float shop_button(float x, float y, float c, int slot, const char *label, int highlighted, int draw) {
    const float e = 0.72f * c, g = 0.44f * c / 14 * 1.25f;
    const float gw = glyph_width(e, slot);
    const float width = gw + 0.16f * c + 0.24f * c + measured(label ? label : "", g) + 0.42f * c;
    if (draw) {
        if (highlighted)
            fill_rect(x - 0.09f * c, y - 0.09f * c, width + 0.18f * c, c + 0.18f * c, 0xFFFFC23Cu, 256, 0.59f * c);
        fill_rect(x, y, width, c, 0xFF5A3C22u, 256, 0.5f * c);
        prompt_glyph_draw(x + 0.16f * c, y + (c - e) / 2, e, slot, 256);
        if (label)
            text_draw(x + 0.16f * c + gw + 0.24f * c, y + (c - 14 * g) / 2 - 0.5f * g, g, label, 0xFFF6F1E4u, 255);
    }
    return width;
}

float menu_key_row(float x, float y, float c, int kind, const char *key_name, const char *label, int draw) {
    const float s = 0.62f * c / 16;
    const int style = pad_style_get();
    float gw;
    if (style != 0 && kind >= 0) {
        gw = c;
        if (draw) {
            const bool back = kind == 3;
            if (style == 2) {
                disc_draw(x, y, c, 0xFF262A33u, 256);
                const float ls = 0.62f * c / 16;
                centred_text(x, c, y + (c - 14 * ls) / 2 - ls, ls, button_name(back ? 1 : 0, 1),
                             back ? 0xFFF08A8Au : 0xFF9CC2F5u, 256);
            } else {
                disc_draw(x, y, c, back ? 0xFFC8392Eu : 0xFF3F9B3Au, 256);
                const float ls = 0.62f * c / 16;
                centred_text(x, c, y + (c - 14 * ls) / 2 - ls, ls, back ? "B" : "A", 0xFFFFFFFFu, 256);
            }
        }
    } else {
        const char *name = key_name ? key_name : "";
        const float ks = 0.05f * c;
        gw = std::max(c, 0.7f * c + measured(name, ks));
        if (draw) {
            fill_rect(x, y + 0.08f * c, gw, c, 0xFF15130Fu, 160, 0.22f * c);
            fill_rect(x, y, gw, 0.92f * c, 0xFFF7F0DCu, 256, 0.22f * c);
            centred_text(x, gw, y + (0.92f * c - 16 * ks) / 2 + ks, ks, name, 0xFF3A2A18u, 256);
        }
    }
    const char *text = label ? label : "";
    if (draw) text_draw(x + gw + 0.3f * c, y + (c - 14 * s) / 2 - s, s, text, 0xFF4A3622u, 255);
    return gw + 0.3f * c + measured(text, s) + 0.9f * c;
}
