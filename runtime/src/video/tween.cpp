// In-between 3D frames: the last two lists the graphics card drew are kept,
// their polygons paired by key and position, and a list interpolated
// between them is drawn when the display runs faster than the game.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "gx.h"
#include "raster.h"
#include "scheduler.h"
#include "settings.h"
#include "states.h"

namespace {

struct TweenSlot {
    PolygonRecord *records;
    int count, capacity;
    Gl3dFrame params;
    u64 frame, frame3d;
    u32 loads;
    int valid;
};

TweenSlot slots[2];

// Matches of the newer slot's records into the older one, built once per
// pair of 3D frames.
u64 match_pair[2] = {~0ull, ~0ull};
int *matches;
int match_cap;
int active;

PolygonRecord *scratch;
const PolygonRecord **scratch_order;
int scratch_cap;

inline void centroid(const PolygonRecord &r, float *x, float *y) {
    float sx = 0, sy = 0;
    for (int i = 0; i < r.count; i++) {
        sx += r.v[i].sx;
        sy += r.v[i].sy;
    }
    const float n = r.count > 0 ? (float)r.count : 1.0f;
    *x = sx / n;
    *y = sy / n;
}

inline bool same_shape(const PolygonRecord &a, const PolygonRecord &b) {
    return a.key == b.key && a.submitted_count == b.submitted_count && a.vp_width == b.vp_width &&
           a.vp_height == b.vp_height && a.x_offset == b.x_offset && a.y_offset == b.y_offset;
}

void build_matches(const TweenSlot &older, const TweenSlot &newer) {
    match_pair[0] = older.frame3d;
    match_pair[1] = newer.frame3d;
    active = 0;
    if (match_cap < newer.count) {
        free(matches);
        matches = (int *)malloc(sizeof(int) * (size_t)(newer.count > 0 ? newer.count : 1));
        match_cap = matches ? newer.count : 0;
        if (!matches) return;
    }
    size_t size = 1;
    while (size < (size_t)older.count * 2) size <<= 1;
    int *heads = (int *)malloc(sizeof(int) * size);
    int *next = (int *)malloc(sizeof(int) * (size_t)(older.count > 0 ? older.count : 1));
    float *cx = (float *)malloc(sizeof(float) * 2 * (size_t)(older.count > 0 ? older.count : 1));
    u8 *used = (u8 *)calloc((size_t)(older.count > 0 ? older.count : 1), 1);
    if (!heads || !next || !cx || !used) {
        free(heads);
        free(next);
        free(cx);
        free(used);
        for (int i = 0; i < newer.count; i++) matches[i] = -1;
        return;
    }
    for (size_t i = 0; i < size; i++) heads[i] = -1;
    // Chains list records in ascending order: insert from the back.
    for (int i = older.count - 1; i >= 0; i--) {
        const u64 k = older.records[i].key;
        const size_t b = (size_t)(((u32)(k >> 32)) ^ (u32)k) & (size - 1);
        next[i] = heads[b];
        heads[b] = i;
        centroid(older.records[i], &cx[2 * i], &cx[2 * i + 1]);
    }
    int found = 0;
    for (int n = 0; n < newer.count; n++) {
        const PolygonRecord &r = newer.records[n];
        float x, y;
        centroid(r, &x, &y);
        const size_t b = (size_t)(((u32)(r.key >> 32)) ^ (u32)r.key) & (size - 1);
        int best = -1;
        float best_d = 0;
        for (int o = heads[b]; o >= 0; o = next[o]) {
            if (used[o] || !same_shape(older.records[o], r)) continue;
            const float dx = cx[2 * o] - x, dy = cx[2 * o + 1] - y, d = dx * dx + dy * dy;
            if (best < 0 || d < best_d) best = o, best_d = d;
        }
        if (best >= 0 && best_d < 2304.0f) {
            used[best] = 1;
            matches[n] = best;
            found++;
        } else {
            matches[n] = -1;
        }
    }
    active = newer.count > 0 && newer.count <= 2 * found;
    free(heads);
    free(next);
    free(cx);
    free(used);
}

inline i32 mix(i32 a, i32 b, float t) { return (i32)std::lround((float)a + (float)(b - a) * t); }

// The 3D frame count is part of the saved machine, so after a state load the
// same pair of numbers can name other lists: any change of a slot forgets
// the matches rather than trusting the numbers (stale indices could point
// past the older list).
void forget_matches() { match_pair[0] = match_pair[1] = ~0ull; }

}  // namespace

void tween_snapshot(int slot, const PolygonRecord *const *order, int count, const Gl3dFrame *params) {
    TweenSlot &s = slots[slot & 1];
    s.valid = 0;
    forget_matches();
    if (settings_values.frame_rate == 0 || count < 0) return;
    if (s.capacity < count) {
        free(s.records);
        s.records = (PolygonRecord *)malloc(sizeof(PolygonRecord) * (size_t)count);
        s.capacity = s.records ? count : 0;
        if (!s.records) return;
    }
    for (int i = 0; i < count; i++) s.records[i] = *order[i];
    s.count = count;
    s.params = *params;
    s.params.colour = nullptr;
    s.params.alpha = nullptr;
    s.params.read_back = 0;
    s.frame = sched.frame;
    s.frame3d = hd_frames_drawn + 1;
    s.loads = state_load_count();
    s.valid = 1;
}

void tween_reset(int slot) {
    slots[slot & 1].valid = 0;
    forget_matches();
}

int tween_gap() {
    const TweenSlot &newer = slots[hd_parity & 1], &older = slots[(hd_parity & 1) ^ 1];
    if (!newer.valid || !older.valid || newer.frame <= older.frame) return 0;
    const u64 d = newer.frame - older.frame;
    return d <= 4 ? (int)d : 0;
}

int tween_age() {
    const TweenSlot &newer = slots[hd_parity & 1];
    if (!newer.valid || sched.frame < newer.frame) return -1;
    return (int)(sched.frame - newer.frame);
}

int tween_draw(double t) {
    const TweenSlot &newer = slots[hd_parity & 1], &older = slots[(hd_parity & 1) ^ 1];
    if (settings_values.frame_rate == 0 || !newer.valid || !older.valid || !(t > 0.001)) return 0;
    const u32 loads = state_load_count();
    if (newer.loads != loads || older.loads != loads) return 0;
    if (newer.frame3d != hd_frames_drawn || older.frame3d + 1 != hd_frames_drawn) return 0;
    if (newer.params.scale != older.params.scale || newer.params.extra != older.params.extra) return 0;
    if (gx.two_screen || skip_parity3d != -1) return 0;
    if (t > 1.0) t = 1.0;
    if (match_pair[0] != older.frame3d || match_pair[1] != newer.frame3d) build_matches(older, newer);
    if (!active || !matches) return 0;
    if (scratch_cap < newer.count) {
        free(scratch);
        free(scratch_order);
        scratch = (PolygonRecord *)malloc(sizeof(PolygonRecord) * (size_t)newer.count);
        scratch_order = (const PolygonRecord **)malloc(sizeof(PolygonRecord *) * (size_t)newer.count);
        scratch_cap = scratch && scratch_order ? newer.count : 0;
        if (!scratch_cap) return 0;
    }
    const float tf = (float)t;
    int n = 0;
    for (int i = 0; i < newer.count; i++) {
        PolygonRecord &copy = scratch[n];
        copy = newer.records[i];
        if (matches[i] >= 0) {
            const PolygonRecord &old = older.records[matches[i]];
            ClipVertex v[4];
            const int vc = copy.submitted_count > 4 ? 4 : copy.submitted_count;
            for (int k = 0; k < vc; k++) {
                const ClipVertex &a = old.submitted[k], &b = copy.submitted[k];
                v[k] = b;
                v[k].x = mix(a.x, b.x, tf);
                v[k].y = mix(a.y, b.y, tf);
                v[k].z = mix(a.z, b.z, tf);
                v[k].w = mix(a.w, b.w, tf);
                v[k].r = mix(a.r, b.r, tf);
                v[k].g = mix(a.g, b.g, tf);
                v[k].b = mix(a.b, b.b, tf);
            }
            // Moved out of the view volume: left out of this picture.
            if (poly_clip_test(&copy, v, vc) < 1) continue;
        }
        scratch_order[n] = &copy;
        n++;
    }
    Gl3dFrame params = newer.params;
    params.output = 2;
    return gl3d_draw_frame(scratch_order, n, &params) != 0;
}
