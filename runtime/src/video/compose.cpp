// The frame composition at the vertical blank: both 2D engines drawn at
// native width, widened, and for the compositor's layer-pass requests; and
// the high-resolution 3D picture composed with engine A's 2D layers again,
// on the processor or on the graphics card.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "cmdline.h"
#include "engine2d.h"
#include "glshow.h"
#include "gx.h"
#include "io9.h"
#include "log.h"
#include "machine.h"
#include "raster.h"
#include "render_pool.h"
#include "scheduler.h"
#include "settings.h"
#include "vram.h"

// The compositor's and the in-between frames' services.
void layer_requests_build();
extern const char *compositor_view;

QM_STATE u64 capture_last_frame;
// The compositor's requests hold its own buffers: host state, rebuilt
// every frame.
LayerPassRequest layer_requests[LAYER_REQUESTS_MAX];
i32 layer_request_count;

namespace {

// Pictures and masks: rebuilt every frame, host-side.
u32 native_pictures[2][256 * 192];
u8 native_masks[2][256 * 192];
u32 wide_pictures[2][192 * WIDE_LINE_MAX];
u8 wide_masks[2][192 * WIDE_LINE_MAX];
u32 native_copies[2][256 * 192];
u8 native_copy_masks[2][256 * 192];
CompositionMarks marks_store;
u32 hd_picture[HD_PICTURE_W * HD_PICTURE_H];
u32 marks_texture[192 * WIDE_LINE_MAX];
u32 below_texture[192 * WIDE_LINE_MAX];

struct Compose {
    i32 native_copy_exists[2];
    i32 pictures_exist[2];
    i32 marks_width, marks_extra, marks_wide3d;
    i32 hd_shown;
    const u32 *saved_source;
    i32 saved_marks_width, saved_extra;
    i32 wide_width[2];
};
Compose cs;

int gldbg = -1;
bool gl_debug() {
    if (gldbg < 0) gldbg = getenv("QM_GLDBG") ? 1 : 0;
    return gldbg;
}

// The column map and HUD extension the renders read. An engine's are kept
// as its wide render used them, for its layer passes once the other
// engine's have been built; a native screenshot keeps the frame's around
// its own renders.
struct Widening {
    i16 column_map[WIDE_LINE_MAX];
    i16 shift[OAM_ENTRIES];
    ExtraObject extra_objects[EXTRA_OBJECTS_MAX];
    i32 extra_count;
};
Widening widenings[2];

void widening_keep(Widening &k) {
    memcpy(k.column_map, wide.column_map, sizeof k.column_map);
    memcpy(k.shift, wide.shift, sizeof k.shift);
    k.extra_count = std::clamp(wide.extra_count, 0, (int)EXTRA_OBJECTS_MAX);
    memcpy(k.extra_objects, wide.extra_objects, sizeof(ExtraObject) * (size_t)k.extra_count);
}

void widening_restore(const Widening &k) {
    memcpy(wide.column_map, k.column_map, sizeof k.column_map);
    memcpy(wide.shift, k.shift, sizeof wide.shift);
    wide.extra_count = k.extra_count;
    memcpy(wide.extra_objects, k.extra_objects, sizeof(ExtraObject) * (size_t)k.extra_count);
}

void render_state_reset() {
    render_options.line_width = 256;
    render_options.extra = 0;
    render_options.wide3d = 0;
    wide.extra_count = 0;
    wide_column_map_build(0, 0);
    memset(wide.shift, 0, sizeof wide.shift);
}

void draw(int engine, u32 *target, u8 *mask, bool marks) {
    render_options.mask_target = mask;
    render_options.marks_wanted = marks;
    engine_render(engine, target, render_options.line_width);
    render_options.mask_target = nullptr;
    render_options.marks_wanted = 0;
}

// The wide render that also leaves the native-size copy the edge analysis
// of a later frame reads.
void draw_with_copy(int engine) {
    render_options.native_copy = native_copies[engine];
    render_options.native_copy_mask = native_copy_masks[engine];
    draw(engine, wide_pictures[engine], wide_masks[engine], engine == 0);
    render_options.native_copy = nullptr;
    render_options.native_copy_mask = nullptr;
}

void request_draw(LayerPassRequest &r, int width, int extra) {
    render_options.layer_mask = r.layer_mask & 31;
    render_options.alpha_output = r.opaque == 0;
    render_options.leave_out_bitmaps = r.leave_out_bitmaps != 0;
    draw(r.engine & 1, r.target, nullptr, false);
    r.done = 1;
    r.result_width = (u32)width;
    r.result_extra = extra;
    render_options.layer_mask = 31;
    render_options.alpha_output = 0;
    render_options.leave_out_bitmaps = 0;
}

int request_count() { return std::clamp(layer_request_count, 0, (int)LAYER_REQUESTS_MAX); }

// The high-resolution output whose native picture engine A showed in this
// frame's composition.
int hd_slot() { return hd_parity_previous & 1; }

struct HdJob {
    const HdOutput *out;
    const u32 *source;
    int marks_width;
    int S;
};

inline u16 bgr(u32 p) { return (u16)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10); }

}  // namespace

int video_present() { return 1; }

int display_swap() { return (io9_read(0x04000304, 2) >> 15) & 1; }

void frame_compose() {
    // 1.
    ext_palettes_rebuild();
    layer_env_read();
    compose_frame_counter++;
    composition_marks = &marks_store;
    // 2.
    const u32 capcnt = io9_read(0x04000064, 4);
    const bool capture = (capcnt & 0x80000000u) || (capture_last_frame && sched.frame + 1 - capture_last_frame <= 7);
    const int E = std::clamp((int)gx.wide_extra, 0, 256);
    const bool native_first = capture || E == 0;
    // 3.
    render_state_reset();
    // The frame's renders are only latched until the end (or until their
    // pictures are read), then drawn together.
    engine_batch_begin();
    bool copy_wanted[2] = {false, false};
    // 4.
    if (native_first) {
        draw(0, native_pictures[0], native_masks[0], true);
        cs.marks_width = 256;
        cs.marks_extra = 0;
        cs.marks_wide3d = 0;
        draw(1, native_pictures[1], native_masks[1], false);
        cs.pictures_exist[0] = cs.pictures_exist[1] = 1;
    }
    // 5.
    for (int i = 0; i < request_count(); i++) layer_requests[i].done = 0;
    // 6.
    bool widened = false;
    wide.box_count[0] = wide.box_count[1] = 0;
    if (!capture || single_screen) {
        wide.frame_extra = E;
        wide.frame_width = 256 + 2 * E;
        widened = E > 0;
    } else {
        wide.frame_extra = 0;
        wide.frame_width = 256;
    }
    // 7.
    if (widened) {
        if (native_first) {
            engine_batch_run();
            engine_batch_begin();
        }
        render_options.line_width = 256 + 2 * E;
        render_options.extra = E;
        const bool odd = sched.frame & 1;
        for (int e = 0; e < 2; e++) {
            render_options.wide3d = e == 0 && E == raster_last_extra;
            if (native_first) wide_edge_analyse(e, native_pictures[e], native_masks[e]);
            else if (cs.native_copy_exists[e] && (e == 0 ? !odd : odd))
                wide_edge_analyse(e, native_copies[e], native_copy_masks[e]);
            wide_column_map_build(e, E);
            wide_hud_extend(e, E);
            memcpy(wide.saved_shift[e], wide.shift, sizeof wide.shift);
            wide.saved_extra[e] = E;
            widening_keep(widenings[e]);
            const bool want = !single_screen || (e == display_swap() && compositor_view &&
                                                 strcmp(compositor_view, "dual-3d") == 0);
            if (want) {
                copy_wanted[e] = e == 0 ? odd : !odd;
                if (copy_wanted[e]) draw_with_copy(e);
                else draw(e, wide_pictures[e], wide_masks[e], e == 0);
                cs.wide_width[e] = 256 + 2 * E;
                if (e == 0) {
                    cs.marks_width = render_options.line_width;
                    cs.marks_extra = E;
                    cs.marks_wide3d = render_options.wide3d;
                }
            }
        }
        render_options.wide3d = E == raster_last_extra;
        widening_restore(widenings[0]);
        layer_passes_run(0, 1);
        render_options.wide3d = 0;
        widening_restore(widenings[1]);
        layer_passes_run(1, 1);
        render_state_reset();
    } else {
        // 9.
        memset(wide.saved_shift, 0, sizeof wide.saved_shift);
        wide.saved_extra[0] = wide.saved_extra[1] = 0;
    }
    // 10.
    layer_passes_finish();
    engine_batch_run();
    for (int e = 0; e < 2; e++)
        if (copy_wanted[e]) cs.native_copy_exists[e] = 1;
}

void layer_passes_run(int engine, int pass) {
    for (int i = 0; i < request_count(); i++) {
        LayerPassRequest &r = layer_requests[i];
        if (r.engine != engine || r.pass != pass || r.done || !r.target) continue;
        request_draw(r, render_options.line_width, render_options.extra);
    }
}

void layer_passes_finish() {
    render_state_reset();
    for (int e = 0; e < 2; e++) {
        layer_passes_run(e, 0);
        for (int i = 0; i < request_count(); i++) {
            LayerPassRequest &r = layer_requests[i];
            if (r.engine != e || r.done || !r.target) continue;
            request_draw(r, 256, 0);
        }
    }
}

void screenshot_native() {
    const RenderOptions saved = render_options;
    Widening frame;
    widening_keep(frame);
    render_state_reset();
    draw(0, native_pictures[0], native_masks[0], false);
    draw(1, native_pictures[1], native_masks[1], false);
    cs.pictures_exist[0] = cs.pictures_exist[1] = 1;
    render_options = saved;
    widening_restore(frame);
}

int frame_extra_width() { return wide.frame_extra; }

const u32 *screen_picture_native(int engine) {
    return cs.pictures_exist[engine & 1] ? native_pictures[engine & 1] : nullptr;
}
const u32 *screen_picture_native_copy(int engine) {
    return cs.native_copy_exists[engine & 1] ? native_copies[engine & 1] : nullptr;
}
void frame_compose_reset() { cs = Compose{}; }
const u8 *screen_object_mask_native(int engine) { return native_masks[engine & 1]; }
const u8 *screen_object_mask_wide(int engine) { return wide_masks[engine & 1]; }

const u32 *screen_picture_wide(int engine, int *width) {
    engine &= 1;
    if (wide.frame_extra < 1 || cs.wide_width[engine] != wide.frame_width) {
        *width = 0;
        return nullptr;
    }
    *width = cs.wide_width[engine];
    return wide_pictures[engine];
}

namespace {

// A channel after the 2D layers' effect code and the line's master
// brightness, as the 8-bit value shown, for every channel value 0-31.
struct ChannelFinish {
    u8 value[32];
};

void channel_finish_build(ChannelFinish &t, int effect, u16 master) {
    const int f = std::min(master & 31, 16);
    for (int C0 = 0; C0 < 32; C0++) {
        int C = C0;
        if (effect) C = (effect & 32) ? C + ((31 - C) * (effect & 31) >> 4) : C - (C * (effect & 31) >> 4);
        if (master >= 0x4000 && master <= 0x7FFF) C = C + ((31 - C) * f >> 4);
        else if (master >= 0x8000 && master <= 0xBFFF) C = C - (C * f >> 4);
        C = std::clamp(C, 0, 31);
        t.value[C0] = (u8)((C << 3) | (C >> 2));
    }
}

inline u32 channels_finish(const ChannelFinish &t, int r, int g, int b) {
    return 0xFF000000u | (u32)t.value[r] << 16 | (u32)t.value[g] << 8 | t.value[b];
}

}  // namespace

void hd_compose_slice(void *data, int s, int n) {
    const HdJob &j = *(const HdJob *)data;
    const int S = j.S, mw = j.marks_width, W = S * mw;
    const CompositionMarks &m = marks_store;
    // The finishing tables of the effect codes met on a line, built on
    // first use.
    ChannelFinish finish[256];
    bool built[256];
    for (int y = s * 192 / n; y < (s + 1) * 192 / n; y++) {
        const u16 MB = m.master[y];
        memset(built, 0, sizeof built);
        for (int x = 0; x < mw; x++) {
            const size_t mi = (size_t)y * WIDE_LINE_MAX + x;
            const u8 mode = m.mode[mi];
            const u32 P = j.source[(size_t)y * mw + x];
            if (mode == 0) {
                for (int sy = 0; sy < S; sy++) {
                    u32 *row = hd_picture + (size_t)(y * S + sy) * W + (size_t)x * S;
                    for (int sx = 0; sx < S; sx++) row[sx] = P;
                }
                continue;
            }
            const u8 effect = m.effect[mi];
            if (!built[effect]) {
                channel_finish_build(finish[effect], effect, MB);
                built[effect] = true;
            }
            const ChannelFinish &t = finish[effect];
            const u16 B = m.second[mi];
            const int br = B & 31, bg = (B >> 5) & 31, bb = (B >> 10) & 31;
            // A 3D pixel that is not there shows the layer beneath.
            const u32 beneath = channels_finish(t, br, bg, bb);
            const int eva = m.eva[mi], evb = m.evb[mi];
            for (int sy = 0; sy < S; sy++) {
                u32 *row = hd_picture + (size_t)(y * S + sy) * W + (size_t)x * S;
                const size_t hrow = (size_t)(y * S + sy) * RASTER_STRIDE + (size_t)x * S;
                for (int sx = 0; sx < S; sx++) {
                    const u16 h = j.out->colour[hrow + sx];
                    if (!(h & 0x8000)) {
                        row[sx] = beneath;
                        continue;
                    }
                    const int a = j.out->alpha[hrow + sx];
                    const int hr = h & 31, hg = (h >> 5) & 31, hb = (h >> 10) & 31;
                    int r, g, b;
                    if ((mode == 2 && a <= 30) || (mode == 1 && a >= 1 && a <= 30)) {
                        r = (hr * (a + 1) + br * (31 - a)) >> 5;
                        g = (hg * (a + 1) + bg * (31 - a)) >> 5;
                        b = (hb * (a + 1) + bb * (31 - a)) >> 5;
                    } else if (mode == 3) {
                        r = std::min(31, (hr * eva + br * evb) >> 4);
                        g = std::min(31, (hg * eva + bg * evb) >> 4);
                        b = std::min(31, (hb * eva + bb * evb) >> 4);
                    } else {
                        r = hr, g = hg, b = hb;
                    }
                    row[sx] = channels_finish(t, r, g, b);
                }
            }
        }
    }
}

const u32 *hd_compose_picture(int *width, int *height, int *scale) {
    *width = *height = *scale = 0;
    hd_last_use_frame = sched.frame + 1;
    hd_submit_lines();
    const HdOutput &out = hd_output[hd_slot()];
    const int S = out.scale;
    if (S <= 1 || cs.marks_width == 0 || !out.colour || !out.alpha) return nullptr;
    const u32 *source;
    if (cs.marks_width > 256) {
        if (!cs.marks_wide3d || cs.marks_extra != out.extra) return nullptr;
        source = wide_pictures[0];
    } else {
        if (out.extra != 0) return nullptr;
        source = native_pictures[0];
    }
    const int W = S * cs.marks_width;
    if (out.width != W || W > HD_PICTURE_W || 192 * S > HD_PICTURE_H) return nullptr;
    HdJob job{&out, source, cs.marks_width, S};
    parallel_for_2x(hd_compose_slice, &job);
    *width = W;
    *height = 192 * S;
    *scale = S;
    return hd_picture;
}

void hd_marks_pack(int marks_width) {
    marks_width = std::clamp(marks_width, 0, (int)WIDE_LINE_MAX);
    const CompositionMarks &m = marks_store;
    for (int y = 0; y < 192; y++) {
        const u16 MB = m.master[y];
        const u32 mb = (u32)std::min(MB & 31, 16) << 16 | (u32)((MB >> 14) & 3) << 24;
        for (int x = 0; x < marks_width; x++) {
            const size_t i = (size_t)y * WIDE_LINE_MAX + x, o = (size_t)y * marks_width + x;
            marks_texture[o] = (u32)m.mode[i] | (u32)m.effect[i] << 8 | (u32)m.eva[i] << 16 | (u32)m.evb[i] << 24;
            below_texture[o] = (u32)m.second[i] | mb;
        }
    }
}

void hd_marks_textures(const u32 **marks, const u32 **below) {
    *marks = marks_texture;
    *below = below_texture;
}

int hd_show_state(int *width, int *height, int *scale) {
    *width = *height = *scale = 0;
    cs.hd_shown = 0;
    hd_last_use_frame = sched.frame + 1;
    if (!glshow_active() || cs.marks_width == 0) {
        if (gl_debug()) log_printf("[show] hd: active %d mark_w %d\n", glshow_active(), cs.marks_width);
        return 0;
    }
    const u32 *source;
    int extra;
    if (cs.marks_width > 256) {
        if (!cs.marks_wide3d) return 0;
        source = wide_pictures[0];
        extra = cs.marks_extra;
    } else {
        source = native_pictures[0];
        extra = 0;
    }
    int slot = hd_slot();
    if (!hd_output[slot].gl) return 0;
    hd_marks_pack(cs.marks_width);
    cs.saved_source = source;
    cs.saved_marks_width = cs.marks_width;
    cs.saved_extra = extra;
    cs.hd_shown = 1;
    const int gap = tween_gap(), age = tween_age();
    if (settings_values.frame_rate > 0 && gap > 1 && age > 0 && age < gap && tween_draw((double)age / gap)) slot = 2;
    return glshow_present_hd(slot, source, cs.marks_width, extra, marks_texture, below_texture, width, height, scale);
}

int hd_frame_sample(double x) {
    if (!cs.hd_shown || settings_values.frame_rate <= 0) return 0;
    const int g = tween_gap(), a = tween_age();
    if (g <= 0 || a < 0) return 0;
    const double t = (a + x) / g;
    if (t >= 1 || !tween_draw(t)) return 0;
    int w, h, s;
    return glshow_present_hd(2, cs.saved_source, cs.saved_marks_width, cs.saved_extra, marks_texture, below_texture,
                             &w, &h, &s);
}

void *video2d_line_works(size_t *size);

int video2d_state_blocks(void **addresses, size_t *sizes, int n) {
    if (n <= 0) return 0;
    size_t lw_size;
    void *lw = video2d_line_works(&lw_size);
    void *a[4] = {hd_picture, lw, marks_texture, below_texture};
    size_t s[4] = {sizeof hd_picture, lw_size, sizeof marks_texture, sizeof below_texture};
    const int count = std::min(n, 4);
    for (int k = 0; k < count; k++) {
        addresses[k] = a[k];
        sizes[k] = s[k];
    }
    return count;
}

// For the tests: the marks of the last composition.
const CompositionMarks *composition_marks_last() { return &marks_store; }
