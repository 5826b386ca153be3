// The geometry engine: matrices and their stacks, lighting, texture
// coordinates, vertices and primitive assembly. Runs on the main thread
// inside the guest's register write, so a command takes effect before the
// guest's next instruction.
#include <cstdlib>
#include <cstring>
#include "dispatch.h"
#include "gx.h"
#include "log.h"
#include "scheduler.h"

namespace {

const i32 IDENTITY[16] = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096};

struct CommandInfo {
    u8 code;
    u8 words;
};
const CommandInfo COMMANDS[] = {
    {0x10, 1},  {0x11, 0}, {0x12, 1}, {0x13, 1}, {0x14, 1}, {0x15, 0}, {0x16, 16}, {0x17, 12},
    {0x18, 16}, {0x19, 12}, {0x1A, 9}, {0x1B, 3}, {0x1C, 3}, {0x20, 1}, {0x21, 1}, {0x22, 1},
    {0x23, 2},  {0x24, 1}, {0x25, 1}, {0x26, 1}, {0x27, 1}, {0x28, 1}, {0x29, 1}, {0x2A, 1},
    {0x2B, 1},  {0x30, 1}, {0x31, 1}, {0x32, 1}, {0x33, 1}, {0x34, 32}, {0x40, 1}, {0x41, 0},
    {0x50, 1},  {0x60, 1}, {0x70, 3}, {0x71, 2}, {0x72, 1},
};

signed char param_table[256];
bool param_table_ready;

void param_table_build() {
    memset(param_table, -1, sizeof param_table);
    for (const CommandInfo &c : COMMANDS) param_table[c.code] = (signed char)c.words;
    param_table_ready = true;
}

// QM_GXLOG: the frame whose commands are printed (-1 = off).
i64 gxlog_frame = -2;
i32 testlog = -1;

i32 sext(u32 v, int bits) { return (i32)(v << (32 - bits)) >> (32 - bits); }

i32 *current_matrix() {
    switch (gx.mtx_mode) {
    case 0: return gx.proj;
    case 3: return gx.tex;
    default: return gx.pos;
    }
}

// Loads m into the current matrix (mode 2: position and vector).
void matrix_load(const i32 *m) {
    memcpy(current_matrix(), m, 64);
    if (gx.mtx_mode == 2) memcpy(gx.vec, m, 64);
    gx.clip_dirty = 1;
}

// current = m x current; in mode 2 the vector matrix too unless only_pos.
void matrix_mult(const i32 *m, bool only_pos) {
    i32 *cur = current_matrix();
    mtx_mult(cur, m, cur);
    if (gx.mtx_mode == 2 && !only_pos) mtx_mult(gx.vec, m, gx.vec);
    gx.clip_dirty = 1;
}

void build_4x3(const u32 *p, i32 *m) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) m[r * 4 + c] = (i32)p[r * 3 + c];
        m[r * 4 + 3] = r == 3 ? 4096 : 0;
    }
}

void build_3x3(const u32 *p, i32 *m) {
    memset(m, 0, 64);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m[r * 4 + c] = (i32)p[r * 3 + c];
    m[15] = 4096;
}

void stack_push() {
    switch (gx.mtx_mode) {
    case 0:
        memcpy(gx.proj_saved, gx.proj, 64);
        if (gx.proj_level != 0) gx.stack_error = 1;
        gx.proj_level++;
        break;
    case 3:
        memcpy(gx.tex_saved, gx.tex, 64);
        if (gx.tex_level != 0) gx.stack_error = 1;
        gx.tex_level++;
        break;
    default: {
        if (gx.stack_ptr > 30) gx.stack_error = 1;
        int slot = gx.stack_ptr & 31;
        memcpy(gx.pos_stack[slot], gx.pos, 64);
        memcpy(gx.vec_stack[slot], gx.vec, 64);
        gx.stack_ptr = (gx.stack_ptr + 1) & 63;
        break;
    }
    }
}

void stack_pop(u32 param) {
    switch (gx.mtx_mode) {
    case 0:
        if (gx.proj_level > 0) gx.proj_level--;
        memcpy(gx.proj, gx.proj_saved, 64);
        break;
    case 3:
        if (gx.tex_level > 0) gx.tex_level--;
        memcpy(gx.tex, gx.tex_saved, 64);
        break;
    default: {
        int n = sext(param & 63, 6);
        gx.stack_ptr = (gx.stack_ptr - n) & 63;
        if (gx.stack_ptr > 30) gx.stack_error = 1;
        int slot = gx.stack_ptr & 31;
        memcpy(gx.pos, gx.pos_stack[slot], 64);
        memcpy(gx.vec, gx.vec_stack[slot], 64);
        break;
    }
    }
    gx.clip_dirty = 1;
}

void stack_store(u32 param) {
    switch (gx.mtx_mode) {
    case 0: memcpy(gx.proj_saved, gx.proj, 64); break;
    case 3: memcpy(gx.tex_saved, gx.tex, 64); break;
    default: {
        int slot = param & 31;
        if (slot == 31) gx.stack_error = 1;
        memcpy(gx.pos_stack[slot], gx.pos, 64);
        memcpy(gx.vec_stack[slot], gx.vec, 64);
        break;
    }
    }
}

void stack_restore(u32 param) {
    switch (gx.mtx_mode) {
    case 0: memcpy(gx.proj, gx.proj_saved, 64); break;
    case 3: memcpy(gx.tex, gx.tex_saved, 64); break;
    default: {
        int slot = param & 31;
        if (slot == 31) gx.stack_error = 1;
        memcpy(gx.pos, gx.pos_stack[slot], 64);
        memcpy(gx.vec, gx.vec_stack[slot], 64);
        break;
    }
    }
    gx.clip_dirty = 1;
}

// Clip coordinates of a point (x, y, z, 1) through the clip matrix.
void to_clip(i32 x, i32 y, i32 z, i32 out[4]) {
    const i32 *C = gx.clip;
    for (int c = 0; c < 4; c++)
        out[c] = (i32)(((i64)x * C[c] + (i64)y * C[4 + c] + (i64)z * C[8 + c] + 4096LL * C[12 + c]) >> 12);
}

void submit(int a, int b, int c, int d, int n) {
    ClipVertex v[4];
    v[0] = gx.vbuf[a];
    v[1] = gx.vbuf[b];
    v[2] = gx.vbuf[c];
    if (n == 4) v[3] = gx.vbuf[d];
    poly_submit(v, n);
}

void assemble(const ClipVertex &cv) {
    if (gx.prim < 0) return;  // no BEGIN_VTXS yet
    gx.vbuf[gx.vcount++] = cv;
    switch (gx.prim) {
    case 0:
        if (gx.vcount == 3) {
            submit(0, 1, 2, 0, 3);
            gx.vcount = 0;
        }
        break;
    case 1:
        if (gx.vcount == 4) {
            submit(0, 1, 2, 3, 4);
            gx.vcount = 0;
        }
        break;
    case 2:
        if (gx.vcount == 3) {
            if (gx.parity == 0) submit(0, 1, 2, 0, 3);
            else submit(1, 0, 2, 0, 3);
            gx.parity ^= 1;
            gx.vbuf[0] = gx.vbuf[1];
            gx.vbuf[1] = gx.vbuf[2];
            gx.vcount = 2;
        }
        break;
    case 3:
        if (gx.vcount == 4) {
            submit(0, 1, 3, 2, 4);
            gx.vbuf[0] = gx.vbuf[2];
            gx.vbuf[1] = gx.vbuf[3];
            gx.vcount = 2;
        }
        break;
    }
}

void gx_vertex_submit() {
    if (gx.clip_dirty) gx_clip_update();
    if ((gx.texparam >> 30) == 3) {
        const i32 *T = gx.tex;
        gx.s = (i32)(((i64)T[0] * gx.vx + (i64)T[4] * gx.vy + (i64)T[8] * gx.vz) >> 24) + gx.s0;
        gx.t = (i32)(((i64)T[1] * gx.vx + (i64)T[5] * gx.vy + (i64)T[9] * gx.vz) >> 24) + gx.t0;
    }
    i32 c[4];
    to_clip(gx.vx, gx.vy, gx.vz, c);
    ClipVertex cv = {c[0], c[1], c[2], c[3], gx.cr, gx.cg, gx.cb, gx.s, gx.t, 0, 0, 0};
    assemble(cv);
}

int channel(u16 colour, int k) { return (colour >> (5 * k)) & 31; }

void normal_command(u32 word) {
    const i32 nx = sext(word, 10), ny = sext(word >> 10, 10), nz = sext(word >> 20, 10);
    if ((gx.texparam >> 30) == 2) {
        const i32 *T = gx.tex;
        gx.s = (i32)(((i64)T[0] * nx + (i64)T[4] * ny + (i64)T[8] * nz) >> 21) + gx.s0;
        gx.t = (i32)(((i64)T[1] * nx + (i64)T[5] * ny + (i64)T[9] * nz) >> 21) + gx.t0;
    }
    if (!(gx.attr_pending & 15)) return;
    const i32 *V = gx.vec;
    i32 n[3];
    for (int i = 0; i < 3; i++) n[i] = (i32)(((i64)V[i] * nx + (i64)V[4 + i] * ny + (i64)V[8 + i] * nz) >> 12);
    i64 acc[3];
    for (int k = 0; k < 3; k++) acc[k] = channel(gx.emission, k);
    for (int l = 0; l < 4; l++) {
        if (!(gx.attr_pending & (1u << l))) continue;
        const i32 *L = gx.light_dir[l];
        i64 dot = (i64)L[0] * n[0] + (i64)L[1] * n[1] + (i64)L[2] * n[2];
        i64 d = (-dot) >> 10;
        if (d < 0) d = 0;
        if (d > 255) d = 255;
        i64 h = ((i64)(L[0] >> 1) * n[0] + (i64)(L[1] >> 1) * n[1] + (i64)((L[2] - 512) >> 1) * n[2]) >> 10;
        i64 s;
        if (h >= 1) s = 0;
        else if (h < -255) s = 252;
        else {
            s = ((h * h) >> 7) - 256;
            if (s < 0) s = 0;
        }
        if (gx.shininess_on) s = gx.shininess[(s >> 1) & 127];
        for (int k = 0; k < 3; k++) {
            const i64 c = channel(gx.light_color[l], k);
            acc[k] += ((channel(gx.diffuse, k) * c * d) >> 13) + ((channel(gx.specular, k) * c * s) >> 13) +
                      ((channel(gx.ambient, k) * c) >> 5);
        }
    }
    gx.cr = (i32)(acc[0] > 31 ? 31 : acc[0]);
    gx.cg = (i32)(acc[1] > 31 ? 31 : acc[1]);
    gx.cb = (i32)(acc[2] > 31 ? 31 : acc[2]);
}

void box_test(const u32 *p) {
    if (gx.clip_dirty) gx_clip_update();
    const i32 x = (i16)p[0], y = (i16)(p[0] >> 16), z = (i16)p[1];
    const i32 w = (i16)(p[1] >> 16), h = (i16)p[2], d = (i16)(p[2] >> 16);
    const i32 e = poly_lists[gx.list_index].extra;
    int beyond = 0x3F;  // planes every corner so far lies beyond
    for (int i = 0; i < 8; i++) {
        i32 c[4];
        to_clip(x + ((i & 1) ? w : 0), y + ((i & 2) ? h : 0), z + ((i & 4) ? d : 0), c);
        i64 bound = c[3];
        if (e != 0 && gx.viewport == 0xBFFF0000u) bound = (i64)c[3] * (256 + 2 * e) / 256;
        int m = 0;
        if (c[0] > bound) m |= 1;
        if (c[0] < -bound) m |= 2;
        if (c[1] > c[3]) m |= 4;
        if (c[1] < -(i64)c[3]) m |= 8;
        if (c[2] > c[3]) m |= 16;
        if (c[2] < -(i64)c[3]) m |= 32;
        beyond &= m;
    }
    u8 &bit = gx.regs[0x600 - 0x300];
    bit = (u8)((bit & ~2) | (beyond ? 0 : 2));
}

void test_log(const char *what) {
    if (testlog < 0) testlog = getenv("QM_TESTLOG") ? 1 : 0;
    if (testlog && log_level >= 0)
        log_printf("%s f%llu fn %08x %08x\n", what, (unsigned long long)sched.frame,
                   recent_functions[recent_index & 15], recent_functions[(recent_index - 1) & 15]);
}

void gx_log(int code, const u32 *params) {
    if (gxlog_frame == -2) {
        const char *e = getenv("QM_GXLOG");
        gxlog_frame = e ? (i64)strtoull(e, nullptr, 0) : -1;
    }
    if (gxlog_frame < 0 || (u64)gxlog_frame != sched.frame) return;
    char line[600];
    int n = buf_printf(line, sizeof line, "[gx] %02x", code);
    for (int i = 0; i < gx_param_count(code) && n < (int)sizeof line - 16; i++)
        n += buf_printf(line + n, sizeof line - n, " %08x", params[i]);
    log_printf("%s  fn %08x\n", line, recent_functions[recent_index & 15]);
}

}  // namespace

GeometryState gx_state_initial() {
    GeometryState g;
    memset(&g, 0, sizeof g);
    memcpy(g.proj, IDENTITY, 64);
    memcpy(g.pos, IDENTITY, 64);
    memcpy(g.vec, IDENTITY, 64);
    memcpy(g.tex, IDENTITY, 64);
    g.clip_dirty = 1;
    g.cr = g.cg = g.cb = 31;
    g.prim = -1;
    g.viewport = 0xBFFF0000u;
    g.clip_width = 256;
    g.wide_override = -1;
    g.zoom = g.xdiv = g.ydiv = 1.0f;
    g.list_screen[0] = g.list_screen[1] = -1;
    g.screen_selector = -1;
    return g;
}

QM_STATE GeometryState gx = gx_state_initial();

int gx_param_count(int code) {
    if (!param_table_ready) param_table_build();
    return param_table[code & 0xFF];
}

void mtx_mult(i32 *dst, const i32 *a, const i32 *b) {
    i32 out[16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            i64 sum = 0;
            // The sum wraps as the hardware's 64-bit accumulator does
            // (a signed overflow would be undefined for the host).
            for (int k = 0; k < 4; k++) sum = (i64)((u64)sum + (u64)((i64)a[r * 4 + k] * b[k * 4 + c]));
            out[r * 4 + c] = (i32)(sum >> 12);
        }
    memcpy(dst, out, 64);
}

void gx_clip_update() {
    mtx_mult(gx.clip, gx.pos, gx.proj);
    gx.clip_dirty = 0;
    i32 *C = gx.clip;
    if (gx.zoom != 1.0f) {
        const i64 f = (i64)(4096.0f / gx.zoom);
        for (int r = 0; r < 4; r++) {
            C[r * 4] = (i32)((C[r * 4] * f) >> 12);
            C[r * 4 + 1] = (i32)((C[r * 4 + 1] * f) >> 12);
        }
    }
    float shift = gx.yshift;
    if (gx.two_screen && gx.list_screen[gx.list_index & 1] == 0) shift = -shift;
    if (gx.xdiv != 1.0f || gx.ydiv != 1.0f || shift != 0.0f) {
        for (int r = 0; r < 4; r++) {
            C[r * 4] = (i32)((float)C[r * 4] / gx.xdiv);
            C[r * 4 + 1] = (i32)(((float)C[r * 4 + 1] - (float)C[r * 4 + 3] * shift) / gx.ydiv);
        }
    }
}

void gx_reset() {
    memset(gx.regs, 0, sizeof gx.regs);
    memcpy(gx.proj, IDENTITY, 64);
    memcpy(gx.pos, IDENTITY, 64);
    memcpy(gx.vec, IDENTITY, 64);
    memcpy(gx.tex, IDENTITY, 64);
    gx.clip_dirty = 1;
}

void wide_extra_set(int n) { gx.wide_extra = n < 0 ? 0 : n > 256 ? 256 : n; }
int wide_extra_get() { return gx.wide_override >= 0 ? gx.wide_override : gx.wide_extra; }
void wide_override_set(int n) { gx.wide_override = n < 0 ? -1 : n; }

void gx_set_list_screen(int screen) {
    if (gx.screen_selector < 0) return;
    screen &= 1;
    gx.list_screen[gx.screen_selector & 1] = screen;
    gx.list_screen[(gx.screen_selector & 1) ^ 1] = 1 - screen;
}

void gx_command(int code, const u32 *p) {
    gx.cmd_count++;
    gx_log(code, p);
    i32 m[16];
    switch (code) {
    case 0x10: gx.mtx_mode = p[0] & 3; break;
    case 0x11: stack_push(); break;
    case 0x12: stack_pop(p[0]); break;
    case 0x13: stack_store(p[0]); break;
    case 0x14: stack_restore(p[0]); break;
    case 0x15: matrix_load(IDENTITY); break;
    case 0x16:
        for (int i = 0; i < 16; i++) m[i] = (i32)p[i];
        matrix_load(m);
        break;
    case 0x17: build_4x3(p, m); matrix_load(m); break;
    case 0x18:
        for (int i = 0; i < 16; i++) m[i] = (i32)p[i];
        matrix_mult(m, false);
        break;
    case 0x19: build_4x3(p, m); matrix_mult(m, false); break;
    case 0x1A: build_3x3(p, m); matrix_mult(m, false); break;
    case 0x1B:
        memset(m, 0, 64);
        m[0] = (i32)p[0];
        m[5] = (i32)p[1];
        m[10] = (i32)p[2];
        m[15] = 4096;
        matrix_mult(m, true);
        break;
    case 0x1C:
        memcpy(m, IDENTITY, 64);
        m[12] = (i32)p[0];
        m[13] = (i32)p[1];
        m[14] = (i32)p[2];
        matrix_mult(m, false);
        break;
    case 0x20:
        gx.cr = p[0] & 31;
        gx.cg = (p[0] >> 5) & 31;
        gx.cb = (p[0] >> 10) & 31;
        break;
    case 0x21: normal_command(p[0]); break;
    case 0x22:
        gx.s0 = (i16)p[0];
        gx.t0 = (i16)(p[0] >> 16);
        gx.s = gx.s0;
        gx.t = gx.t0;
        if ((gx.texparam >> 30) == 1) {
            const i32 *T = gx.tex;
            gx.s = (i32)(((i64)gx.s0 * T[0] + (i64)gx.t0 * T[4] + T[8] + T[12]) >> 12);
            gx.t = (i32)(((i64)gx.s0 * T[1] + (i64)gx.t0 * T[5] + T[9] + T[13]) >> 12);
        }
        break;
    case 0x23:
        gx.vx = (i16)p[0];
        gx.vy = (i16)(p[0] >> 16);
        gx.vz = (i16)p[1];
        gx_vertex_submit();
        break;
    case 0x24:
        gx.vx = sext(p[0], 10) * 64;
        gx.vy = sext(p[0] >> 10, 10) * 64;
        gx.vz = sext(p[0] >> 20, 10) * 64;
        gx_vertex_submit();
        break;
    case 0x25:
        gx.vx = (i16)p[0];
        gx.vy = (i16)(p[0] >> 16);
        gx_vertex_submit();
        break;
    case 0x26:
        gx.vx = (i16)p[0];
        gx.vz = (i16)(p[0] >> 16);
        gx_vertex_submit();
        break;
    case 0x27:
        gx.vy = (i16)p[0];
        gx.vz = (i16)(p[0] >> 16);
        gx_vertex_submit();
        break;
    case 0x28:
        gx.vx = (i16)(gx.vx + sext(p[0], 10));
        gx.vy = (i16)(gx.vy + sext(p[0] >> 10, 10));
        gx.vz = (i16)(gx.vz + sext(p[0] >> 20, 10));
        gx_vertex_submit();
        break;
    case 0x29: gx.attr_pending = p[0]; break;
    case 0x2A: gx.texparam = p[0]; break;
    case 0x2B: gx.pltt_base = p[0] & 0x1FFF; break;
    case 0x30:
        gx.diffuse = p[0] & 0x7FFF;
        gx.ambient = (p[0] >> 16) & 0x7FFF;
        if (p[0] & 0x8000) {
            gx.cr = gx.diffuse & 31;
            gx.cg = (gx.diffuse >> 5) & 31;
            gx.cb = (gx.diffuse >> 10) & 31;
        }
        break;
    case 0x31:
        gx.specular = p[0] & 0x7FFF;
        gx.shininess_on = (p[0] >> 15) & 1;
        gx.emission = (p[0] >> 16) & 0x7FFF;
        break;
    case 0x32: {
        const int l = p[0] >> 30;
        const i32 x = sext(p[0], 10), y = sext(p[0] >> 10, 10), z = sext(p[0] >> 20, 10);
        const i32 *V = gx.vec;
        for (int i = 0; i < 3; i++)
            gx.light_dir[l][i] = (i32)(((i64)V[i] * x + (i64)V[4 + i] * y + (i64)V[8 + i] * z) >> 12);
        break;
    }
    case 0x33: gx.light_color[p[0] >> 30] = p[0] & 0x7FFF; break;
    case 0x34:
        for (int i = 0; i < 32; i++)
            for (int b = 0; b < 4; b++) gx.shininess[i * 4 + b] = (u8)(p[i] >> (8 * b));
        break;
    case 0x40:
        gx.vcount = 0;
        gx.parity = 0;
        gx.strip_cont = 0;
        gx.prim = p[0] & 3;
        gx.attr_latched = gx.attr_pending;
        break;
    case 0x41: break;
    case 0x50: {
        gx.swap_pending = 1;
        gx.swap_param = p[0] & 3;
        gx.list_index ^= 1;
        PolygonList &l = poly_lists[gx.list_index];
        l.poly_count = 0;
        l.vertex_count = 0;
        if (gx.two_screen) gx.clip_dirty = 1;
        l.extra = wide_extra_get();
        break;
    }
    case 0x60: gx.viewport = p[0]; break;
    case 0x70:
        box_test(p);
        test_log("boxtest");
        break;
    case 0x71: {
        gx.vx = (i16)p[0];
        gx.vy = (i16)(p[0] >> 16);
        gx.vz = (i16)p[1];
        if (gx.clip_dirty) gx_clip_update();
        i32 c[4];
        to_clip(gx.vx, gx.vy, gx.vz, c);
        memcpy(gx.regs + (0x620 - 0x300), c, 16);
        test_log("postest");
        break;
    }
    case 0x72: {
        const i32 x = sext(p[0], 10) * 8, y = sext(p[0] >> 10, 10) * 8, z = sext(p[0] >> 20, 10) * 8;
        const i32 *V = gx.vec;
        for (int i = 0; i < 3; i++) {
            i64 sum = (i64)V[i] * x + (i64)V[4 + i] * y + (i64)V[8 + i] * z;
            i16 r = (i16)sext((u32)(sum >> 12) & 0x1FFF, 13);
            memcpy(gx.regs + (0x630 - 0x300) + 2 * i, &r, 2);
        }
        break;
    }
    default: break;
    }
}
