// The canvas record, its resizing and the dirty-span bookkeeping that lets
// the frontend upload only what changed since the last presentation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "compositor.h"
#include "engine2d.h"

Canvas canvas;
DirtySpanTable dirty_drawn, dirty_pending, dirty_shown;
int dirty_full_redraw = 1;
int dirty_recording;
int dirty_whole_now = 1;
int dirty_whole_previous = 1;
int canvas_whole_clear_request;

void dirty_table_empty(DirtySpanTable *t) {
    for (auto &half : t->span)
        for (DirtySpan &s : half) s = {0, 0};
}

void canvas_resize(int width, int height) {
    canvas_settle();  // blits asked for before the change land on the old picture
    width = std::clamp(width, 0, (int)CANVAS_MAX_WIDTH);
    height = std::clamp(height, 0, (int)CANVAS_MAX_HEIGHT);
    const u64 words = (u64)width * (u64)height;
    if (canvas.pixels && width == canvas.width && height == canvas.height) {
        // The same size again: the same zeroed picture without handing the
        // memory back and asking for it anew.
        memset(canvas.pixels, 0, words * sizeof(u32));
    } else {
        free(canvas.pixels);
        canvas.pixels = nullptr;
        canvas.width = width;
        canvas.height = height;
        if (words) canvas.pixels = (u32 *)calloc(words, sizeof(u32));
    }
    canvas_clear_waiting = 0;  // the new picture is already zeroed
    dirty_full_redraw = 1;
    dirty_table_empty(&dirty_drawn);
    dirty_whole_now = 1;
    dirty_whole_previous = 1;
}

int canvas_size_get(int *width, int *height) {
    *width = canvas.width;
    *height = canvas.height;
    return canvas.pixels != nullptr;
}

u32 *canvas_pixels_get(int *width, int *height) {
    canvas_settle();
    *width = canvas.width;
    *height = canvas.height;
    return canvas.pixels;
}

const u32 *canvas_for_present(int *width, int *height) {
    canvas_settle();
    *width = canvas.width;
    *height = canvas.height;
    if (canvas.pixels && pending_background.pending) return background_compose();
    return canvas.pixels;
}

const LayerPassRequest *layer_request_done(const u32 *picture) {
    for (int i = 0; i < std::min((int)layer_request_count, (int)LAYER_REQUESTS_MAX); i++)
        if (layer_requests[i].target == picture && layer_requests[i].done) return &layer_requests[i];
    return nullptr;
}

int layer_picture_width(const u32 *picture) {
    const LayerPassRequest *r = layer_request_done(picture);
    return r ? (int)r->result_width : 0;
}

static bool nodirty_env() {
    static const bool set = getenv("QM_NODIRTY") != nullptr;
    return set;
}

static void span_union(DirtySpan *into, DirtySpan s) {
    if (s.x0 >= s.x1) return;
    if (into->x0 >= into->x1) {
        *into = s;
        return;
    }
    into->x0 = std::min(into->x0, s.x0);
    into->x1 = std::max(into->x1, s.x1);
}

int dirty_rects_take(DirtyRect *rects, int capacity) {
    const int h = canvas.height;
    bool whole = h > DIRTY_BANDS * DIRTY_BAND_ROWS || dirty_whole_now || dirty_whole_previous || nodirty_env();
    int count = 0;
    if (!whole) {
        const int bands = (h + DIRTY_BAND_ROWS - 1) / DIRTY_BAND_ROWS;
        for (int half = 0; half < 2 && !whole; half++) {
            int run_start = -1, rx0 = 0, rx1 = 0;
            for (int b = 0; b <= bands && !whole; b++) {
                DirtySpan s{0, 0};
                if (b < bands) {
                    span_union(&s, dirty_pending.span[half][b]);
                    span_union(&s, dirty_shown.span[half][b]);
                }
                const bool empty = s.x0 >= s.x1;
                if (!empty) {
                    if (run_start < 0) {
                        run_start = b;
                        rx0 = s.x0;
                        rx1 = s.x1;
                    } else {
                        rx0 = std::min(rx0, (int)s.x0);
                        rx1 = std::max(rx1, (int)s.x1);
                    }
                    continue;
                }
                if (run_start < 0) continue;
                if (count >= capacity) {
                    whole = true;
                    break;
                }
                const int y = run_start * DIRTY_BAND_ROWS;
                rects[count++] = {rx0, y, rx1 - rx0, std::min(b * DIRTY_BAND_ROWS, h) - y};
                run_start = -1;
            }
        }
    }
    dirty_shown = dirty_drawn;
    dirty_table_empty(&dirty_pending);
    dirty_whole_previous = dirty_full_redraw;
    dirty_whole_now = 0;
    return whole ? -1 : count;
}

void dirty_frame_end() {
    dirty_recording = 0;
    if (dirty_full_redraw) {
        dirty_whole_now = 1;
        return;
    }
    for (int half = 0; half < 2; half++)
        for (int b = 0; b < DIRTY_BANDS; b++) span_union(&dirty_pending.span[half][b], dirty_drawn.span[half][b]);
}
