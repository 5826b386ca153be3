// One 3D scene drawn alternately on both screens, shown as one picture: the
// last list of each screen is kept, and screen 1's list is drawn together
// with screen 0's polygons it lacks, carried into its clip space by a
// matrix fitted over the polygons both lists share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "gx.h"
#include "log.h"
#include "platform/platform.h"
#include "poly_union.h"
#include "scheduler.h"

namespace {

struct UnionSlot {
    u64 frame;
    i32 count;
    PolygonRecord records[POLY_MAX];
};

enum { KEY_CELLS = 8192 };

QM_STATE UnionSlot union_slots[2];
QM_STATE PolygonRecord union_scratch[POLY_MAX];
// Scratch of one union step.
u64 key_cells[KEY_CELLS];
i32 key_index[KEY_CELLS];
QM_STATE double union_matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

const PolygonRecord *merged[POLY_MAX];

int dump_read;
long long dump_frame = -1;

void dump_list(const PolygonRecord *records, int count, int screen) {
    char path[1200];
    buf_printf(path, sizeof path, "%suniondump_%d.txt", exe_dir(), screen);
    FILE *f = fopen(path, "w");
    if (!f) return;
    for (int i = 0; i < count; i++) {
        const PolygonRecord &r = records[i];
        fprintf(f, "%08x %08x %04x %d", r.attr, r.texparam, r.pltt_base, r.count);
        for (int k = 0; k < std::clamp(r.count, 0, (int)CLIP_MAX); k++)
            fprintf(f, " %d %d %d %d %d %d", r.v[k].x, r.v[k].y, r.v[k].z, r.v[k].w, r.v[k].s, r.v[k].t);
        fputc('\n', f);
    }
    fclose(f);
}

void key_table_build(const UnionSlot &slot) {
    memset(key_cells, 0, sizeof key_cells);
    for (int i = 0; i < slot.count; i++) {
        const u64 key = slot.records[i].key;
        if (!key) continue;
        u32 cell = (u32)key & (KEY_CELLS - 1);
        for (int probe = 0; probe < KEY_CELLS; probe++, cell = (cell + 1) & (KEY_CELLS - 1)) {
            if (key_cells[cell] == 0) {
                key_cells[cell] = key;
                key_index[cell] = i;
                break;
            }
            if (key_cells[cell] == key) {
                key_index[cell] = -1;
                break;
            }
        }
    }
}

// The cell of a key, or -1 when it is not in the table.
int key_find(u64 key) {
    if (!key) return -1;
    u32 cell = (u32)key & (KEY_CELLS - 1);
    for (int probe = 0; probe < KEY_CELLS; probe++, cell = (cell + 1) & (KEY_CELLS - 1)) {
        if (key_cells[cell] == 0) return -1;
        if (key_cells[cell] == key) return (int)cell;
    }
    return -1;
}

// One least-squares pass; 1 when a new matrix was made.
int fit_pass(int pass) {
    double A[4][8] = {};
    int pairs = 0;
    const UnionSlot &s0 = union_slots[0], &s1 = union_slots[1];
    for (int i = 0; i < s0.count; i++) {
        const PolygonRecord &a = s0.records[i];
        if (a.clipped) continue;
        const int cell = key_find(a.key);
        if (cell < 0 || key_index[cell] < 0) continue;
        const PolygonRecord &b = s1.records[key_index[cell]];
        if (b.clipped || b.count != a.count) continue;
        const int n = std::clamp(a.count, 0, (int)CLIP_MAX);
        if (pass == 2) {
            double worst = 0;
            for (int k = 0; k < n; k++) {
                ClipVertex v;
                poly_reproject(&a.v[k], &a, &v);
                worst = std::max(worst, std::fabs((double)v.sx - b.v[k].sx) + std::fabs((double)v.sy - b.v[k].sy));
            }
            if (worst > 1.5) continue;
        }
        for (int k = 0; k < n; k++) {
            const double av[4] = {(double)a.v[k].x, (double)a.v[k].y, (double)a.v[k].z, (double)a.v[k].w};
            const double bv[4] = {(double)b.v[k].x, (double)b.v[k].y, (double)b.v[k].z, (double)b.v[k].w};
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    A[r][c] += av[r] * av[c];
                    A[r][4 + c] += av[r] * bv[c];
                }
            pairs++;
        }
    }
    if (pairs < 24) return 0;
    for (int col = 0; col < 4; col++) {
        int pivot = col;
        for (int r = col + 1; r < 4; r++)
            if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
        if (std::fabs(A[pivot][col]) < 1e-9) return 0;
        if (pivot != col)
            for (int c = 0; c < 8; c++) std::swap(A[pivot][c], A[col][c]);
        for (int r = 0; r < 4; r++) {
            if (r == col) continue;
            const double f = A[r][col] / A[col][col];
            for (int c = 0; c < 8; c++) A[r][c] -= f * A[col][c];
        }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) union_matrix[r][c] = A[r][4 + c] / A[r][r];
    return 1;
}

}  // namespace

void poly_reproject(const ClipVertex *v, const PolygonRecord *record, ClipVertex *out) {
    const double in[4] = {(double)v->x, (double)v->y, (double)v->z, (double)v->w};
    double o[4];
    for (int c = 0; c < 4; c++) o[c] = in[0] * union_matrix[0][c] + in[1] * union_matrix[1][c] +
                                       in[2] * union_matrix[2][c] + in[3] * union_matrix[3][c];
    // Truncated like the engine's own integers; a huge value is held at the
    // ends of the range instead of overflowing.
    auto trunc = [](double d) { return (i32)std::clamp(std::trunc(d), -2147483648.0, 2147483647.0); };
    *out = *v;
    out->x = trunc(o[0]);
    out->y = trunc(o[1]);
    out->z = trunc(o[2]);
    out->w = std::max(trunc(o[3]), 1);
    const double w = out->w;
    out->sx = (float)(((out->x + w) * record->vp_width) / (2 * w) + record->x_offset);
    out->sy = (float)(((-out->y + w) * record->vp_height) / (2 * w) + record->y_offset);
    if (record->wbuffer) {
        out->depth = (float)out->w;
    } else {
        const double d = ((out->z * 16384.0) / w + 16383.0) * 512.0;
        out->depth = (float)std::clamp(d, 0.0, 16777215.0);
    }
}

int poly_union_step(const PolygonRecord *records, int count, int screen, const PolygonRecord *const **order,
                    int *brought) {
    *order = nullptr;
    *brought = 0;
    if (screen != 0 && screen != 1) return -1;
    count = std::clamp(count, 0, (int)POLY_MAX);
    if (!dump_read) {
        dump_read = 1;
        if (const char *e = getenv("QM_UNIONDUMP")) dump_frame = atoll(e);
    }
    if (dump_frame >= 0 && (sched.frame == (u64)dump_frame || sched.frame == (u64)dump_frame + 1))
        dump_list(records, count, screen);
    UnionSlot &slot = union_slots[screen];
    // An empty list copies nothing (memcpy takes no null pointer).
    if (count > 0) memcpy(slot.records, records, sizeof(PolygonRecord) * count);
    slot.count = count;
    slot.frame = sched.frame;
    if (sched.frame - union_slots[1 - screen].frame > 3) return -1;

    const UnionSlot &s0 = union_slots[0], &s1 = union_slots[1];
    key_table_build(s1);
    if (fit_pass(1)) fit_pass(2);

    int n = 0;
    int extra = 0;
    if (s1.count < POLY_MAX) {
        for (int i = 0; i < s0.count && s1.count + extra < POLY_MAX; i++) {
            if (key_find(s0.records[i].key) >= 0) continue;
            PolygonRecord &r = union_scratch[extra];
            r = s0.records[i];
            r.top_y = 1.0e9f;
            r.bottom_y = -1.0e9f;
            for (int k = 0; k < std::clamp(r.count, 0, (int)CLIP_MAX); k++) {
                const ClipVertex v = r.v[k];
                poly_reproject(&v, &r, &r.v[k]);
                r.top_y = std::min(r.top_y, r.v[k].sy);
                r.bottom_y = std::max(r.bottom_y, r.v[k].sy);
            }
            extra++;
        }
    }
    for (int i = 0; i < s1.count; i++) merged[n++] = &s1.records[i];
    for (int i = 0; i < extra; i++) merged[n++] = &union_scratch[i];
    *order = merged;
    *brought = extra;
    return n;
}

void poly_union_matrix(double out[4][4]) { memcpy(out, union_matrix, sizeof union_matrix); }
void poly_union_reset() {
    dump_read = 0;
    dump_frame = -1;
    memset(union_slots, 0, sizeof union_slots);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) union_matrix[r][c] = r == c;
}

int poly_union_state_blocks(void **addresses, size_t *sizes) {
    addresses[0] = &union_slots[0];
    sizes[0] = sizeof union_slots[0];
    addresses[1] = &union_slots[1];
    sizes[1] = sizeof union_slots[1];
    addresses[2] = union_scratch;
    sizes[2] = sizeof union_scratch;
    return 3;
}
