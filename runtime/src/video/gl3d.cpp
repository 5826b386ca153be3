// The high-resolution 3D renderer on the graphics card: a frame's polygon
// list drawn with OpenGL 3.3 at S times the console's resolution following
// the console's 3D rules, then resolved (edge marking, fog, anti-aliasing)
// into an output picture in the layout of the rasteriser's buffers.
#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "gl_table.h"
#include "glshow.h"
#include "control.h"
#include "log.h"
#include "png.h"
#include "raster.h"
#include "render_pool.h"
#include "scheduler.h"
#include "settings.h"
#include "texture.h"
#include "upscale.h"


namespace {

enum : GLenum {
    GL_LINE_LOOP = 0x0002,
    GL_TRIANGLE_FAN = 0x0006,
    GL_NEVER = 0x0200, GL_LESS = 0x0201, GL_EQUAL = 0x0202, GL_LEQUAL = 0x0203, GL_NOTEQUAL = 0x0205, GL_GREATER = 0x0204, GL_GEQUAL = 0x0206,
    GL_ALWAYS = 0x0207,
    GL_KEEP = 0x1E00, GL_REPLACE = 0x1E01, GL_ZERO_ = 0,
    GL_DST_ALPHA = 0x0304, GL_ONE_MINUS_DST_ALPHA = 0x0305, GL_MAX = 0x8008,
    GL_FLOAT = 0x1406,
    GL_ARRAY_BUFFER = 0x8892, GL_STREAM_DRAW = 0x88E0,
    GL_TEXTURE_2D_MULTISAMPLE = 0x9100,
    GL_DEPTH32F_STENCIL8 = 0x8CAD, GL_DEPTH_STENCIL_ATTACHMENT = 0x821A,
    GL_COLOR_ATTACHMENT1 = 0x8CE1,
    GL_RGBA8UI = 0x8D7C, GL_RGBA_INTEGER = 0x8D99,
    GL_MAX_COLOR_TEXTURE_SAMPLES = 0x910E, GL_MAX_DEPTH_TEXTURE_SAMPLES = 0x910F,
    GL_MAX_TEXTURE_SIZE = 0x0D33,
    GL_COLOR = 0x1800, GL_DEPTH_STENCIL = 0x84F9,
    GL_OUT_OF_MEMORY = 0x0505,
};

const char *poly_vs = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec3 a_col;
layout(location = 2) in vec2 a_tc;
uniform vec2 u_size;
out vec3 v_col;
out vec2 v_tc;
noperspective out float v_depth;
void main() {
    float w = max(a_pos.w, 1.0);
    gl_Position = vec4((a_pos.x / u_size.x * 2.0 - 1.0) * w, (a_pos.y / u_size.y * 2.0 - 1.0) * w, 0.0, w);
    v_col = a_col;
    v_tc = a_tc;
    v_depth = a_pos.z;
}
)";

const char *poly_fs = R"(#version 330 core
in vec3 v_col;
in vec2 v_tc;
noperspective in float v_depth;
uniform vec2 u_size;
uniform int u_pass, u_mode, u_alpha, u_polyid, u_fmt, u_wrap, u_disp, u_aref, u_wbuf, u_zbias, u_nofog, u_S,
    u_nedge, u_smooth, u_hard;
uniform ivec2 u_tsize, u_rsize;
uniform int u_toon[32];
uniform vec3 u_edge[10];
uniform vec2 u_yr;
uniform usampler2D u_tex;
uniform vec4 u_strect;
layout(location = 0) out vec4 o_c0;
layout(location = 1) out vec4 o_c1;
int six(int c) { return c > 0 ? 2 * c + 1 : 0; }
int wrap1(int v, int r, int rep, int flip) {
    if (rep == 0) return clamp(v, 0, r - 1);
    if (flip == 0) return v - r * int(floor(float(v) / float(r)));
    int m = v - 2 * r * int(floor(float(v) / float(2 * r)));
    return m < r ? m : 2 * r - 1 - m;
}
ivec4 fetch(ivec2 p, ivec2 R) {
    ivec2 q = ivec2(wrap1(p.x, R.x, u_wrap & 1, (u_wrap >> 2) & 1), wrap1(p.y, R.y, (u_wrap >> 1) & 1, (u_wrap >> 3) & 1));
    return ivec4(texelFetch(u_tex, q, 0));
}
void main() {
    ivec3 col = clamp(ivec3(v_col + 0.5), 0, 31);
    ivec3 c6 = ivec3(six(col.r), six(col.g), six(col.b));
    int ca = u_alpha;
    int toon = u_toon[col.r];
    ivec3 t3 = ivec3(toon & 31, (toon >> 5) & 31, (toon >> 10) & 31);
    if (u_mode == 2) {
        if ((u_disp & 2) != 0) c6 = ivec3(c6.r);
        else c6 = ivec3(six(t3.r), six(t3.g), six(t3.b));
    }
    if (u_fmt != 0) {
        ivec2 R = (u_rsize.x > 0) ? u_rsize : u_tsize;
        ivec4 tx;
        if (u_smooth != 0) {
            vec2 q = v_tc / 16.0 * vec2(R) / vec2(u_tsize) - 0.5;
            if (u_strect.z >= u_strect.x) {
                vec2 k = vec2(R) / vec2(u_tsize) / 16.0;
                vec2 lo = u_strect.xy * k;
                q = clamp(q, lo, max(lo, u_strect.zw * k - 1.0));
            }
            vec2 f = floor(q);
            vec2 fr = q - f;
            ivec2 b = ivec2(f);
            ivec4 t00 = fetch(b, R), t10 = fetch(b + ivec2(1, 0), R), t01 = fetch(b + ivec2(0, 1), R),
                  t11 = fetch(b + ivec2(1, 1), R);
            float w00 = (1.0 - fr.x) * (1.0 - fr.y), w10 = fr.x * (1.0 - fr.y), w01 = (1.0 - fr.x) * fr.y,
                  w11 = fr.x * fr.y;
            float a = w00 * float(t00.a) + w10 * float(t10.a) + w01 * float(t01.a) + w11 * float(t11.a);
            float cw00 = t00.a > 0 ? w00 : 0.0, cw10 = t10.a > 0 ? w10 : 0.0, cw01 = t01.a > 0 ? w01 : 0.0,
                  cw11 = t11.a > 0 ? w11 : 0.0;
            float cs = cw00 + cw10 + cw01 + cw11;
            vec3 c = cs > 0.0 ? (cw00 * vec3(t00.rgb) + cw10 * vec3(t10.rgb) + cw01 * vec3(t01.rgb) +
                                 cw11 * vec3(t11.rgb)) / cs
                              : vec3(t00.rgb);
            if (u_hard != 0) a = a >= 15.5 ? 31.0 : 0.0;
            tx = ivec4(clamp(ivec3(c + 0.5), 0, 31), clamp(int(a + 0.5), 0, 31));
        } else {
            ivec2 p;
            if (u_rsize.x > 0) p = ivec2(floor(v_tc * vec2(R) / (16.0 * vec2(u_tsize))));
            else p = ivec2(v_tc) >> 4;
            tx = fetch(p, R);
        }
        ivec3 t6 = ivec3(six(tx.r), six(tx.g), six(tx.b));
        if (u_mode == 1) {
            if (tx.a == 31) c6 = t6;
            else if (tx.a > 0) c6 = (t6 * tx.a + c6 * (31 - tx.a)) >> 5;
        } else {
            c6 = ((t6 + 1) * (c6 + 1) - 1) >> 6;
            ca = ((tx.a + 1) * (u_alpha + 1) - 1) >> 5;
        }
    }
    if (u_mode == 2 && (u_disp & 2) != 0) c6 = min(c6 + 2 * ivec3(six(t3.r), six(t3.g), six(t3.b)), 63);
    if (u_pass != 4) {
        if (ca == 0) discard;
        if ((u_disp & 4) != 0 && ca <= u_aref) discard;
        if (u_pass == 0 ? ca < 31 : ca == 31) discard;
    }
    float d = u_wbuf != 0 ? 1.0 / gl_FragCoord.w : v_depth;
    gl_FragDepth = float(clamp(int(max(d, 0.0)) + u_zbias, 0, 0xFFFFFF)) / 16777216.0;
    vec3 c = vec3(c6 >> 1) / 31.0;
    vec2 p = gl_FragCoord.xy / float(u_S);
    float edge = (p.y < u_yr.x + 1.0 || p.y >= u_yr.y - 1.0) ? 1.0 : 0.0;
    for (int i = 0; i < u_nedge; i++)
        if (u_edge[i].x * p.x + u_edge[i].y * p.y + u_edge[i].z < 1.0) edge = 1.0;
    if (u_pass == 0) {
        o_c0 = vec4(c, 1.0);
        o_c1 = vec4(1.0, float(u_nofog), float(u_polyid) / 63.0, edge);
    } else if (u_pass == 1) {
        float k = float(ca + 1) / 32.0;
        o_c0 = vec4(c * k, k);
        o_c1 = vec4(0.0);
    } else if (u_pass == 3) {
        o_c0 = vec4(0.0);
        o_c1 = vec4(float(ca) / 31.0, float(u_nofog), 0.0, float(u_polyid) / 255.0);
    } else {
        o_c0 = vec4(c, 1.0);
        o_c1 = vec4(0.0);
    }
}
)";

const char *resolve_vs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char *resolve_fs = R"(#version 330 core
uniform sampler2DMS u_c0, u_c1, u_z;
uniform int u_ns, u_S, u_disp, u_cid, u_fogshift, u_fogofs;
uniform ivec2 u_dim;
uniform vec3 u_edgec[8];
uniform int u_fogd[32];
uniform vec4 u_fogc;
out vec4 o_out;
int near31(float v) { return int(floor(v * 31.0 + 0.5)); }
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int n = (u_disp & 16) != 0 ? u_ns : 1;
    vec3 csum = vec3(0.0);
    int count = 0;
    float asum = 0.0;
    for (int i = 0; i < n; i++) {
        vec4 c0 = texelFetch(u_c0, p, i), c1 = texelFetch(u_c1, p, i);
        float z = texelFetch(u_z, p, i).r;
        vec3 col = vec3(ivec3(floor(c0.rgb * 31.0 + 0.5)));
        float a = float(near31(c1.r));
        int id = int(floor(c1.b * 63.0 + 0.5));
        bool edge = false;
        vec3 ncol = vec3(0.0);
        float na = 0.0;
        if ((u_disp & 32) != 0 && c1.a > 0.5) {
            ivec2 offs[4] = ivec2[4](ivec2(-u_S, 0), ivec2(u_S, 0), ivec2(0, -u_S), ivec2(0, u_S));
            for (int k = 0; k < 4 && !edge; k++) {
                ivec2 q = p + offs[k];
                if (q.x < 0 || q.y < 0 || q.x >= u_dim.x || q.y >= u_dim.y) {
                    if (id != u_cid) edge = true;
                    continue;
                }
                vec4 q1 = texelFetch(u_c1, q, i);
                int qid = int(floor(q1.b * 63.0 + 0.5));
                float qz = texelFetch(u_z, q, i).r;
                if (qid != id && qz > z) {
                    edge = true;
                    ncol = vec3(ivec3(floor(texelFetch(u_c0, q, i).rgb * 31.0 + 0.5)));
                    na = float(near31(q1.r));
                }
            }
            if (edge) col = u_edgec[id >> 3];
        }
        if ((u_disp & 128) != 0 && c1.g < 0.5) {
            int dz = int(z * 16777216.0) >> 9;
            int rel = dz - u_fogofs;
            int step = max(0x400 >> u_fogshift, 1);
            int dens;
            if (rel < 0) dens = u_fogd[0];
            else if (rel / step >= 31) dens = u_fogd[31];
            else {
                int j = rel / step;
                dens = u_fogd[j] + (u_fogd[j + 1] - u_fogd[j]) * (rel % step) / step;
            }
            if (dens >= 127) dens = 128;
            if ((u_disp & 64) == 0) col = floor((u_fogc.rgb * float(dens) + col * float(128 - dens)) / 128.0);
            a = floor((u_fogc.a * float(dens) + a * float(128 - dens)) / 128.0);
        }
        if (edge && (u_disp & 16) != 0) {
            if (na > 0.0) col = floor((col * 17.0 + ncol * 15.0) / 32.0);
            a = floor((a * 17.0 + na * 15.0) / 32.0);
        }
        if (a > 0.0) {
            csum += col;
            count++;
        }
        asum += a;
    }
    int af = int(floor(asum / float(n) + 0.5));
    ivec3 cf = count > 0 ? clamp(ivec3(floor(csum / float(count) + 0.5)), 0, 31) : ivec3(0);
    int value = af > 0 ? (cf.r | (cf.g << 5) | (cf.b << 10) | 0x8000) : 0;
    vec4 s1 = texelFetch(u_c1, p, 0);
    int pid = (s1.a < 0.5 && s1.a != 0.0) ? int(floor(s1.a * 255.0 + 0.5)) : int(floor(s1.b * 63.0 + 0.5));
    o_out = vec4(float(value & 255), float(value >> 8), float(af), float(pid)) / 255.0;
}
)";

struct TexCell {
    u64 key;
    GLuint name;
    i32 width, height;
    u64 last_use;
    i32 real_size;
    size_t bytes;
};
struct FrontCell {
    u32 params, pltt;
    u64 frame1;
    u64 replacement;
    TexCell *cell;
};
struct OutSlot {
    GLuint texture, fb;
    i32 width, height, scale, extra;
    u64 frame;
};

enum { TEX_CELLS = 4096, FRONT_CELLS = 1024, TEX_PRUNE_AT = 3072 };
// The texture cache's memory bound: beyond it textures unused for a while
// are deleted, whatever their count.
const size_t TEX_MEMORY_BOUND = (size_t)256 << 20;

struct Renderer {
    int state = -1;
    char status[160] = "not started yet";
    SDL_Window *window;
    SDL_GLContext context;
    int own_window;
    GLuint poly, resolve, vao, vbo;
    GLint u[40];
    GLuint fb, c0, c1, zs;
    int fw, fh, samples;
    OutSlot out[3];
    std::vector<float> verts;
    std::vector<u8> conv;
    std::vector<u32> readback;
    TexCell cells[TEX_CELLS];
    int cell_count;
    size_t tex_bytes;
    FrontCell front[FRONT_CELLS];
    int max_tex;
    int errors_in_row;
    long draws, uploads;
    u64 frames;
};
Renderer *R;

enum {
    U_SIZE, U_PASS, U_MODE, U_ALPHA, U_POLYID, U_FMT, U_WRAP, U_DISP, U_AREF, U_WBUF, U_ZBIAS, U_NOFOG, U_S, U_NEDGE,
    U_TSIZE, U_RSIZE, U_TOON, U_EDGE, U_YR, U_TEX, U_SMOOTH, U_HARD, U_STRECT,
    R_C0, R_C1, R_Z, R_NS, R_S, R_DISP, R_CID, R_FOGSHIFT, R_FOGOFS, R_DIM, R_EDGEC, R_FOGD, R_FOGC, U_COUNT
};
const char *uniform_names[U_COUNT] = {
    "u_size", "u_pass", "u_mode", "u_alpha", "u_polyid", "u_fmt", "u_wrap", "u_disp", "u_aref", "u_wbuf", "u_zbias",
    "u_nofog", "u_S", "u_nedge", "u_tsize", "u_rsize", "u_toon", "u_edge", "u_yr", "u_tex", "u_smooth", "u_hard",
    "u_strect", "u_c0", "u_c1", "u_z", "u_ns", "u_S", "u_disp", "u_cid", "u_fogshift", "u_fogofs", "u_dim",
    "u_edgec", "u_fogd", "u_fogc"};

int env_int(const char *name, int fallback) {
    const char *e = getenv(name);
    return e ? atoi(e) : fallback;
}

void switch_off(const char *text) {
    snprintf(R->status, sizeof R->status, "%s", text);
    log_printf("[gl3d] %s: the high-resolution 3D is drawn in software\n", R->status);
    R->state = 0;
}

u16 reg16(const u8 *regs, u32 address) {
    u16 v;
    memcpy(&v, regs + (address - 0x04000300), 2);
    return v;
}
u32 reg32(const u8 *regs, u32 address) {
    u32 v;
    memcpy(&v, regs + (address - 0x04000300), 4);
    return v;
}

struct ContextSwitch {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    bool switched = false;
    bool enter() {
        context = SDL_GL_GetCurrentContext();
        window = SDL_GL_GetCurrentWindow();
        if (context == R->context) return true;
        if (SDL_GL_MakeCurrent(R->window, R->context) != 0) return false;
        switched = true;
        return true;
    }
    ~ContextSwitch() {
        if (switched && context) SDL_GL_MakeCurrent(window, context);
    }
};

void delete_buffers() {
    if (R->fb) gl.DeleteFramebuffers(1, &R->fb);
    GLuint t[3] = {R->c0, R->c1, R->zs};
    gl.DeleteTextures(3, t);
    R->fb = R->c0 = R->c1 = R->zs = 0;
    for (OutSlot &o : R->out) {
        if (o.fb) gl.DeleteFramebuffers(1, &o.fb);
        if (o.texture) gl.DeleteTextures(1, &o.texture);
        o = OutSlot{};
    }
    R->fw = R->fh = R->samples = 0;
}

bool make_buffers(int w, int h, int samples) {
    delete_buffers();
    GLuint t[3];
    gl.GenTextures(3, t);
    const GLenum formats[3] = {GL_RGBA8, GL_RGBA8, GL_DEPTH32F_STENCIL8};
    for (int i = 0; i < 3; i++) {
        gl.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, t[i]);
        gl.TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, formats[i], w, h, 1);
    }
    R->c0 = t[0];
    R->c1 = t[1];
    R->zs = t[2];
    gl.GenFramebuffers(1, &R->fb);
    gl.BindFramebuffer(GL_FRAMEBUFFER, R->fb);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, R->c0, 0);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D_MULTISAMPLE, R->c1, 0);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, R->zs, 0);
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl.DrawBuffers(2, bufs);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        switch_off("the graphics card won't draw into the picture buffers");
        return false;
    }
    for (OutSlot &o : R->out) {
        gl.GenTextures(1, &o.texture);
        gl.BindTexture(GL_TEXTURE_2D, o.texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.GenFramebuffers(1, &o.fb);
        gl.BindFramebuffer(GL_FRAMEBUFFER, o.fb);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.texture, 0);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            switch_off("the graphics card won't draw into the output picture");
            return false;
        }
    }
    R->fw = w;
    R->fh = h;
    R->samples = samples;
    return true;
}

void forget_texture(TexCell &c) {
    if (c.name) gl.DeleteTextures(1, &c.name);
    R->tex_bytes -= c.bytes;
    c = TexCell{};
}

// Drops textures not used for `age` frames and re-inserts the rest.
void prune(u64 now, u64 age) {
    std::vector<TexCell> keep;
    for (TexCell &c : R->cells) {
        if (!c.name) continue;
        if (now - c.last_use > age) forget_texture(c);
        else keep.push_back(c);
    }
    memset(R->cells, 0, sizeof R->cells);
    R->cell_count = 0;
    for (const TexCell &c : keep) {
        u32 i = (u32)c.key & (TEX_CELLS - 1);
        while (R->cells[i].name) i = (i + 1) & (TEX_CELLS - 1);
        R->cells[i] = c;
        R->cell_count++;
    }
    memset(R->front, 0, sizeof R->front);
}

TexCell *texture_for(const PolygonRecord &rec, const Gl3dFrame &f, int filter) {
    const u32 masked = rec.texparam & 0x3FF0FFFF;
    FrontCell &fc = R->front[((masked * 0x9E3779B1u) ^ (rec.pltt_base * 0x9E37u)) & (FRONT_CELLS - 1)];
    if (fc.cell && fc.frame1 == R->frames + 1 && fc.params == masked && fc.pltt == rec.pltt_base &&
        fc.replacement == rec.replacement)
        return fc.cell;
    const int scale = texture_filter_scale(filter);
    u64 k = f.key(&rec) ^ (rec.replacement ? 0x9E3779B97F4A7C15ull : 0) ^
            (!rec.replacement && scale >= 2 ? (u64)filter * 0xC2B2AE3D27D4EB4Full : 0);
    if (R->cell_count > TEX_PRUNE_AT) prune(R->frames, 3600);
    if (R->tex_bytes > TEX_MEMORY_BOUND) prune(R->frames, 60);
    u32 i = (u32)k & (TEX_CELLS - 1);
    TexCell *cell = nullptr;
    for (int n = 0; n < TEX_CELLS; n++, i = (i + 1) & (TEX_CELLS - 1)) {
        TexCell &c = R->cells[i];
        if (!c.name || c.key == k) {
            cell = &c;
            break;
        }
    }
    if (!cell) return nullptr;
    if (!cell->name) {
        int w, h, real = 0;
        const u8 *pixels;
        if (rec.replacement) {
            const ReplacementPicture *pic = (const ReplacementPicture *)(uintptr_t)rec.replacement;
            w = pic->width;
            h = pic->height;
            R->conv.resize((size_t)w * h * 4);
            for (size_t j = 0; j < R->conv.size(); j++) R->conv[j] = pic->pixels[j] >> 3;
            pixels = R->conv.data();
            real = 1;
        } else {
            w = 8 << ((rec.texparam >> 20) & 7);
            h = 8 << ((rec.texparam >> 23) & 7);
            R->conv.resize((size_t)w * h * 4);
            PolygonRecord copy = rec;
            copy.texparam &= ~(0xFu << 16);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    int a = 0;
                    const u16 c = f.sample(&copy, 16 * x, 16 * y, &a);
                    u8 *o = &R->conv[((size_t)y * w + x) * 4];
                    o[0] = c & 31;
                    o[1] = (c >> 5) & 31;
                    o[2] = (c >> 10) & 31;
                    o[3] = (u8)a;
                }
            pixels = R->conv.data();
            if (scale >= 2) {
                const int fmt = (rec.texparam >> 26) & 7;
                u8 *up;
                int uw, uh;
                if (texture_upscale(filter, pixels, w, h, fmt != 1 && fmt != 6, &up, &uw, &uh) && uw <= R->max_tex &&
                    uh <= R->max_tex) {
                    pixels = up;
                    w = uw;
                    h = uh;
                    real = 1;
                }
            }
        }
        // A texture the card cannot hold leaves the polygon untextured.
        if (w > R->max_tex || h > R->max_tex || w <= 0 || h <= 0) return nullptr;
        GLuint name;
        gl.GenTextures(1, &name);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, name);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, w, h, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, pixels);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        cell->key = k;
        cell->name = name;
        cell->width = w;
        cell->height = h;
        cell->real_size = real;
        cell->bytes = (size_t)w * h * 4;
        R->tex_bytes += cell->bytes;
        R->cell_count++;
        R->uploads++;
    }
    cell->last_use = R->frames;
    fc = FrontCell{masked, rec.pltt_base, R->frames + 1, rec.replacement, cell};
    return cell;
}

struct ReadJob {
    const u32 *src;
    int w, h;
    u16 *colour;
    u8 *alpha;
    int stride;
};

void read_rows(void *data, int item, int items) {
    const ReadJob &j = *(const ReadJob *)data;
    const int y0 = j.h * item / items, y1 = j.h * (item + 1) / items;
    for (int y = y0; y < y1; y++) {
        const u8 *row = (const u8 *)(j.src + (size_t)y * j.w);
        u16 *c = j.colour + (size_t)y * j.stride;
        u8 *a = j.alpha + (size_t)y * j.stride;
        for (int x = 0; x < j.w; x++) {
            c[x] = (u16)(row[x * 4] | row[x * 4 + 1] << 8);
            a[x] = row[x * 4 + 2];
        }
    }
}

bool read_slot_pixels(int slot) {
    const OutSlot &o = R->out[slot];
    R->readback.resize((size_t)o.width * o.height);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, o.fb);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, o.width, o.height, GL_RGBA, GL_UNSIGNED_BYTE, R->readback.data());
    return true;
}

}  // namespace

int gl3d_init() {
    if (!R) R = new Renderer();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        switch_off("no video");
        return 0;
    }
    SDL_Window *show_window = nullptr;
    void *show_context = nullptr;
    if (glshow_active() && glshow_context(&show_window, &show_context)) {
        R->window = show_window;
        R->context = show_context;
        SDL_GL_MakeCurrent(show_window, show_context);
    } else {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        SDL_GLContext prev = SDL_GL_GetCurrentContext();
        SDL_Window *prev_window = SDL_GL_GetCurrentWindow();
        R->window = SDL_CreateWindow("qm-gl3d", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        R->context = R->window ? SDL_GL_CreateContext(R->window) : nullptr;
        SDL_GL_ResetAttributes();
        if (!R->context) {
            char text[160];
            snprintf(text, sizeof text, "no OpenGL 3.3 (%s)", SDL_GetError());
            switch_off(text);
            if (R->window) SDL_DestroyWindow(R->window);
            R->window = nullptr;
            if (prev) SDL_GL_MakeCurrent(prev_window, prev);
            return 0;
        }
        R->own_window = 1;
        SDL_GL_MakeCurrent(R->window, R->context);
    }
    if (!gl_load_functions()) {
        char text[160];
        snprintf(text, sizeof text, "OpenGL is missing %s", gl_missing_name());
        switch_off(text);
        return 0;
    }
    R->poly = gl_build_program(poly_vs, poly_fs);
    R->resolve = R->poly ? gl_build_program(resolve_vs, resolve_fs) : 0;
    if (!R->poly || !R->resolve) {
        switch_off("the shaders didn't compile");
        return 0;
    }
    for (int i = 0; i < U_COUNT; i++) R->u[i] = gl.GetUniformLocation(i < R_C0 ? R->poly : R->resolve, uniform_names[i]);
    gl.GenVertexArrays(1, &R->vao);
    gl.BindVertexArray(R->vao);
    gl.GenBuffers(1, &R->vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, R->vbo);
    gl.VertexAttribPointer(0, 4, GL_FLOAT, 0, 36, (const void *)0);
    gl.VertexAttribPointer(1, 3, GL_FLOAT, 0, 36, (const void *)16);
    gl.VertexAttribPointer(2, 2, GL_FLOAT, 0, 36, (const void *)28);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.EnableVertexAttribArray(2);
    R->verts.reserve(9216);
    GLint mt = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &mt);
    R->max_tex = mt > 0 ? mt : 1024;
    snprintf(R->status, sizeof R->status, "%s", (const char *)gl.GetString(GL_RENDERER));
    log_printf("[gl3d] %s, OpenGL %s\n", R->status, (const char *)gl.GetString(GL_VERSION));
    R->state = 1;
    return 1;
}

int gl3d_state() { return R ? R->state : -1; }
const char *gl3d_status_text() { return R ? R->status : "not started yet"; }

int gl3d_draw_frame(const PolygonRecord *const *order, int count, const Gl3dFrame *f) {
    static int env_gl = -2, env_filter = -2;
    if (env_gl == -2) env_gl = env_int("QM_GL3D", 1);
    if (env_filter == -2) env_filter = getenv("QM_TEXFILTER") ? env_int("QM_TEXFILTER", 0) : -1;
    if (!settings_values.renderer_gpu || env_gl == 0) return 0;
    if (!R || R->state == -1) {
        if (!gl3d_init()) return 0;
    }
    if (R->state != 1) return 0;
    ContextSwitch cs;
    if (!cs.enter()) {
        switch_off("couldn't switch to the OpenGL context");
        return 0;
    }
    const double t0 = host_seconds();
    const int filter = env_filter >= 0 ? env_filter : settings_values.texture_filter;
    const int S = f->scale < 1 ? 1 : f->scale > 8 ? 8 : f->scale, E = f->extra;
    const int W = S * (256 + 2 * E), H = 192 * S;
    GLint ms_c = 4, ms_d = 4;
    gl.GetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &ms_c);
    gl.GetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &ms_d);
    int samples = S < 3 ? 4 : S <= 4 ? 2 : 1;
    if (ms_c < samples) samples = ms_c;
    if (ms_d < samples) samples = ms_d;
    if (samples < 1) samples = 1;
    if (W > R->max_tex || H > R->max_tex) return 0;  // too large for this card: software draws it
    if (W != R->fw || H != R->fh || samples != R->samples) {
        if (!make_buffers(W, H, samples)) return 0;
    }
    // Vertex upload: every polygon's clipped outline in drawing order.
    size_t nv = 0;
    for (int i = 0; i < count; i++) nv += (size_t)order[i]->count;
    R->verts.resize(nv * 9);
    size_t o = 0;
    for (int i = 0; i < count; i++) {
        const PolygonRecord &r = *order[i];
        for (int k = 0; k < r.count; k++) {
            const ClipVertex &v = r.v[k];
            float *p = &R->verts[o];
            p[0] = v.sx;
            p[1] = v.sy;
            p[2] = v.depth;
            p[3] = (float)v.w;
            p[4] = (float)v.r;
            p[5] = (float)v.g;
            p[6] = (float)v.b;
            p[7] = (float)v.s;
            p[8] = (float)v.t;
            o += 9;
        }
    }
    gl.BindVertexArray(R->vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, R->vbo);
    gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(R->verts.size() * sizeof(float)), R->verts.data(), GL_STREAM_DRAW);

    const u8 *regs = f->regs;
    const u32 disp = f->disp3dcnt;
    gl.BindFramebuffer(GL_FRAMEBUFFER, R->fb);
    gl.Viewport(0, 0, W, H);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_BLEND);
    gl.Enable(GL_MULTISAMPLE);
    gl.ColorMask(1, 1, 1, 1);
    gl.DepthMask(1);
    gl.StencilMask(255);
    const u32 cc = reg32(regs, 0x04000350);
    const float clear0[4] = {(float)(cc & 31) / 31.0f, (float)((cc >> 5) & 31) / 31.0f, (float)((cc >> 10) & 31) / 31.0f,
                             ((cc >> 16) & 31) ? 1.0f : 0.0f};
    const float clear1[4] = {(float)((cc >> 16) & 31) / 31.0f, (cc & 0x8000) ? 0.0f : 1.0f,
                             (float)((cc >> 24) & 63) / 63.0f, 0.0f};
    gl.ClearBufferfv(GL_COLOR, 0, clear0);
    gl.ClearBufferfv(GL_COLOR, 1, clear1);
    const u32 cd = reg16(regs, 0x04000354) & 0x7FFF;
    u32 depth = (cd << 9) & 0xFFFFFF;
    if (cd == 0x7FFF) depth += 0x1FF;
    gl.ClearBufferfi(GL_DEPTH_STENCIL, 0, (float)depth / 16777216.0f, 0);

    GLint *u = R->u;
    gl.UseProgram(R->poly);
    gl.Uniform2f(u[U_SIZE], (float)(256 + 2 * E), 192.0f);
    gl.Uniform1i(u[U_DISP], (GLint)disp);
    gl.Uniform1i(u[U_AREF], reg16(regs, 0x04000340) & 31);
    gl.Uniform1i(u[U_S], S);
    gl.Uniform1i(u[U_TEX], 0);
    GLint toon[32];
    for (int i = 0; i < 32; i++) toon[i] = reg16(regs, 0x04000380 + 2 * i) & 0x7FFF;
    gl.Uniform1iv(u[U_TOON], 32, toon);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_STENCIL_TEST);

    // Stencil bit 7 holds the shadow mask only from a mask run up to the shadow
    // polygons that read it; elsewhere it is free to mark a depth-equal
    // polygon's window. A polygon may use it when the next mode-3 polygon after
    // it is a mask polygon (whose run clears the bit first) or there is none.
    static std::vector<u8> bit7_free;
    bit7_free.assign((size_t)count, 1);
    bool shadow_ahead = false;
    for (int i = count - 1; i >= 0; i--) {
        bit7_free[(size_t)i] = !shadow_ahead;
        const u32 a = order[i]->attr;
        if (((a >> 4) & 3) == 3) shadow_ahead = ((a >> 24) & 63) != 0;
    }

    size_t first = 0;
    bool in_mask_run = false;
    for (int i = 0; i < count; i++) {
        const PolygonRecord &r = *order[i];
        const GLint start = (GLint)first;
        first += (size_t)r.count;
        const u32 attr = r.attr;
        const int mode = (attr >> 4) & 3, alpha = (attr >> 16) & 31, id = (attr >> 24) & 63;
        const GLenum prim = alpha == 0 ? GL_LINE_LOOP : GL_TRIANGLE_FAN;
        gl.Uniform1i(u[U_MODE], mode);
        gl.Uniform1i(u[U_ALPHA], alpha == 0 ? 31 : alpha);
        gl.Uniform1i(u[U_POLYID], id);
        gl.Uniform1i(u[U_WBUF], r.wbuffer ? 1 : 0);
        const bool depth_equal = attr & (1u << 14);
        // A depth-equal polygon passes within 0x200 of the stored depth on
        // either side. One depth test can only bound one side, so both sides are
        // marked in stencil bit 7 first and the polygon then draws where it is
        // set, writing its true depth. While a shadow mask still needs bit 7
        // (and for shadow polygons) only the far side is bounded.
        const bool window = depth_equal && mode != 3 && bit7_free[(size_t)i];
        gl.Uniform1i(u[U_ZBIAS], depth_equal && !window ? -512 : 0);
        const GLenum depth_func = window ? GL_ALWAYS : depth_equal ? GL_LEQUAL : GL_LESS;
        gl.DepthFunc(depth_func);
        gl.Uniform1i(u[U_NOFOG], (attr & (1u << 15)) ? 0 : 1);
        const int fmt = (r.texparam >> 26) & 7;
        bool textured = false, replaced = false;
        if ((disp & 1) && fmt != 0) {
            TexCell *cell = texture_for(r, *f, filter);
            if (cell) {
                textured = true;
                replaced = r.replacement != 0;
                gl.ActiveTexture(GL_TEXTURE0);
                gl.BindTexture(GL_TEXTURE_2D, cell->name);
                gl.Uniform1i(u[U_FMT], fmt);
                const int tw = 8 << ((r.texparam >> 20) & 7), th = 8 << ((r.texparam >> 23) & 7);
                gl.Uniform2i(u[U_TSIZE], tw, th);
                if (cell->real_size) gl.Uniform2i(u[U_RSIZE], cell->width, cell->height);
                else gl.Uniform2i(u[U_RSIZE], 0, 0);
                gl.Uniform1i(u[U_WRAP], (r.texparam >> 16) & 15);
                gl.Uniform1i(u[U_SMOOTH], filter != 0);
                gl.Uniform1i(u[U_HARD], !replaced && fmt != 1 && fmt != 6);
                float rect[4] = {0, 0, -1, -1};
                if (filter != 0 && r.count > 0) {
                    float s0 = 1e30f, t0 = 1e30f, s1 = -1e30f, t1 = -1e30f;
                    for (int k = 0; k < r.count; k++) {
                        s0 = fminf(s0, (float)r.v[k].s);
                        s1 = fmaxf(s1, (float)r.v[k].s);
                        t0 = fminf(t0, (float)r.v[k].t);
                        t1 = fmaxf(t1, (float)r.v[k].t);
                    }
                    const float ps = (float)(tw * 16), pt = (float)(th * 16);
                    if (s0 < s1 && t0 < t1 && floorf(s0 / ps) == floorf((s1 - 1) / ps) &&
                        floorf(t0 / pt) == floorf((t1 - 1) / pt)) {
                        rect[0] = s0;
                        rect[1] = t0;
                        rect[2] = s1;
                        rect[3] = t1;
                    }
                }
                gl.Uniform4f(u[U_STRECT], rect[0], rect[1], rect[2], rect[3]);
            }
        }
        if (!textured) gl.Uniform1i(u[U_FMT], 0);
        if (disp & 0x30) {
            float sum = 0;
            for (int k = 0; k < r.count; k++) {
                const ClipVertex &a = r.v[k], &b = r.v[(k + 1) % r.count];
                sum += a.sx * b.sy - b.sx * a.sy;
            }
            const float sign = sum > 0 ? 1.0f : -1.0f;
            float edges[30];
            int ne = 0;
            for (int k = 0; k < r.count && ne < 10; k++) {
                const ClipVertex &a = r.v[k], &b = r.v[(k + 1) % r.count];
                const float dx = b.sx - a.sx, dy = b.sy - a.sy, m = fmaxf(fabsf(dx), fabsf(dy));
                if (m < 1e-6f) continue;
                edges[ne * 3 + 0] = -dy * sign / m;
                edges[ne * 3 + 1] = dx * sign / m;
                edges[ne * 3 + 2] = (dy * a.sx - dx * a.sy) * sign / m;
                ne++;
            }
            if (ne) gl.Uniform3fv(u[U_EDGE], ne, edges);
            gl.Uniform1i(u[U_NEDGE], ne);
            gl.Uniform2f(u[U_YR], r.top_y, r.bottom_y);
        } else {
            gl.Uniform1i(u[U_NEDGE], 0);
            gl.Uniform2f(u[U_YR], -1.0e9f, 1.0e9f);
        }
        const bool shadow = mode == 3;
        auto mark_window = [&](bool translucent) {
            gl.ColorMask(0, 0, 0, 0);
            gl.DepthMask(0);
            gl.StencilMask(128);
            gl.Uniform1i(u[U_PASS], 4);
            // Set where the fragment is no more than 0x200 in front; a
            // translucent polygon also needs the pixel not already covered by
            // its own id. Every other fragment of the polygon clears the bit.
            gl.Uniform1i(u[U_ZBIAS], 512);
            gl.DepthFunc(GL_GEQUAL);
            if (translucent) gl.StencilFunc(GL_NOTEQUAL, id | 0xC0, 127);
            else gl.StencilFunc(GL_ALWAYS, 0x80, 0);
            gl.StencilOp(GL_ZERO_, GL_ZERO_, GL_REPLACE);
            gl.DrawArrays(prim, start, r.count);
            // Cleared where the fragment is more than 0x200 behind.
            gl.Uniform1i(u[U_ZBIAS], -512);
            gl.DepthFunc(GL_GREATER);
            gl.StencilFunc(GL_ALWAYS, 0, 0);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_ZERO_);
            gl.DrawArrays(prim, start, r.count);
            R->draws += 2;
            gl.Uniform1i(u[U_ZBIAS], 0);
            gl.DepthFunc(GL_ALWAYS);
            gl.ColorMask(1, 1, 1, 1);
        };
        if (shadow && id == 0) {
            if (!in_mask_run) {
                // The write mask must allow bit 7 before the clear, or the
                // clear leaves the previous run's mask bits in place.
                gl.DepthMask(0);
                gl.StencilMask(128);
                gl.ClearBufferfi(GL_DEPTH_STENCIL, 0, 0.0f, 0);
                in_mask_run = true;
            }
            gl.ColorMask(0, 0, 0, 0);
            gl.DepthMask(0);
            gl.StencilMask(128);
            gl.StencilFunc(GL_ALWAYS, 128, 128);
            gl.StencilOp(GL_KEEP, GL_REPLACE, GL_KEEP);
            gl.Uniform1i(u[U_PASS], 4);
            gl.DrawArrays(prim, start, r.count);
            R->draws++;
            gl.ColorMask(1, 1, 1, 1);
            continue;
        }
        in_mask_run = false;
        if (shadow) {
            gl.ColorMask(0, 0, 0, 0);
            gl.DepthMask(0);
            gl.DepthFunc(GL_ALWAYS);
            gl.StencilMask(255);
            gl.StencilFunc(GL_EQUAL, id, 63);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_ZERO_);
            gl.Uniform1i(u[U_PASS], 4);
            gl.DrawArrays(prim, start, r.count);
            R->draws++;
            gl.ColorMask(1, 1, 1, 1);
            gl.DepthFunc(depth_func);
        }
        const int eff_alpha = alpha == 0 ? 31 : alpha;
        if (eff_alpha == 31) {
            gl.Disable(GL_BLEND);
            if (window) mark_window(false);
            gl.DepthMask(1);
            gl.StencilMask(127);
            if (shadow || window) gl.StencilFunc(GL_EQUAL, id | 0x80, 128);
            else gl.StencilFunc(GL_ALWAYS, id, 127);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            gl.Uniform1i(u[U_PASS], 0);
            gl.DrawArrays(prim, start, r.count);
            R->draws++;
        }
        const bool translucent_part =
            eff_alpha < 31 || (textured && mode != 1 && (fmt == 1 || fmt == 6 || replaced));
        // (an opaque polygon whose texture has translucent texels draws both parts)
        if (translucent_part) {
            if (window) mark_window(true);
            if (shadow || window) gl.StencilFunc(GL_EQUAL, id | 0xC0, 128);
            else gl.StencilFunc(GL_NOTEQUAL, id | 0x40, 127);
            gl.StencilMask(0);
            gl.DepthMask(0);
            gl.ColorMaski(1, 0, 0, 0, 0);
            if (disp & 8) {
                gl.Enable(GL_BLEND);
                gl.BlendEquation(GL_FUNC_ADD);
                gl.BlendFuncSeparate(GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO_, GL_ONE);
                gl.Uniform1i(u[U_PASS], 1);
                gl.DrawArrays(prim, start, r.count);
                gl.BlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE, GL_ONE);
                gl.Uniform1i(u[U_PASS], 2);
                gl.DrawArrays(prim, start, r.count);
                R->draws += 2;
            } else {
                gl.Disable(GL_BLEND);
                gl.Uniform1i(u[U_PASS], 5);
                gl.DrawArrays(prim, start, r.count);
                R->draws++;
            }
            gl.ColorMaski(0, 0, 0, 0, 0);
            // The pixel's alpha (without alpha blending) and its translucent id
            // are the last translucent polygon's, not the largest ones. The id
            // shares its channel with the edge flag, which must survive under
            // translucent polygons while edge marking is on, so the id is only
            // replaced when edge marking is off.
            const bool replace_alpha = !(disp & 8), replace_id = !(disp & 32);
            if (replace_alpha || replace_id) {
                gl.Disable(GL_BLEND);
                gl.ColorMaski(1, replace_alpha, 0, 0, replace_id);
                gl.Uniform1i(u[U_PASS], 3);
                gl.DrawArrays(prim, start, r.count);
                R->draws++;
            }
            gl.ColorMaski(1, !replace_alpha, 1, 0, !replace_id);
            gl.Enable(GL_BLEND);
            gl.BlendEquation(GL_MAX);
            gl.DepthMask((attr & (1u << 11)) ? 1 : 0);
            gl.StencilMask(127);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            gl.Uniform1i(u[U_PASS], 3);
            gl.DrawArrays(prim, start, r.count);
            R->draws++;
            gl.BlendEquation(GL_FUNC_ADD);
            gl.Disable(GL_BLEND);
        }
        gl.ColorMask(1, 1, 1, 1);
    }

    // Resolve into the request's slot.
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_BLEND);
    const int slot = f->output < 0 || f->output > 2 ? 0 : f->output;
    OutSlot &out = R->out[slot];
    gl.BindFramebuffer(GL_FRAMEBUFFER, out.fb);
    gl.Viewport(0, 0, W, H);
    gl.UseProgram(R->resolve);
    const GLuint texs[3] = {R->c0, R->c1, R->zs};
    for (int i = 0; i < 3; i++) {
        gl.ActiveTexture(GL_TEXTURE0 + i);
        gl.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, texs[i]);
    }
    gl.ActiveTexture(GL_TEXTURE0);
    gl.Uniform1i(u[R_C0], 0);
    gl.Uniform1i(u[R_C1], 1);
    gl.Uniform1i(u[R_Z], 2);
    gl.Uniform1i(u[R_NS], samples);
    gl.Uniform1i(u[R_S], S);
    gl.Uniform1i(u[R_DISP], (GLint)disp);
    gl.Uniform1i(u[R_CID], (cc >> 24) & 63);
    gl.Uniform2i(u[R_DIM], W, H);
    float edgec[24];
    for (int i = 0; i < 8; i++) {
        const u16 e = reg16(regs, 0x04000330 + 2 * i);
        edgec[i * 3] = (float)(e & 31);
        edgec[i * 3 + 1] = (float)((e >> 5) & 31);
        edgec[i * 3 + 2] = (float)((e >> 10) & 31);
    }
    gl.Uniform3fv(u[R_EDGEC], 8, edgec);
    GLint fogd[32];
    for (int i = 0; i < 32; i++) fogd[i] = regs[0x60 + i] & 0x7F;
    gl.Uniform1iv(u[R_FOGD], 32, fogd);
    const u32 fc = reg32(regs, 0x04000358);
    gl.Uniform4f(u[R_FOGC], (float)(fc & 31), (float)((fc >> 5) & 31), (float)((fc >> 10) & 31),
                 (float)((fc >> 16) & 31));
    gl.Uniform1i(u[R_FOGSHIFT], (disp >> 8) & 15);
    gl.Uniform1i(u[R_FOGOFS], reg16(regs, 0x0400035C) & 0x7FFF);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    R->draws++;
    out.width = W;
    out.height = H;
    out.scale = S;
    out.extra = E;
    out.frame = sched.frame;
    frame_time_add(3, host_seconds() - t0);

    int result = 2;
    if (f->read_back && f->colour && f->alpha) {
        const double t1 = host_seconds();
        read_slot_pixels(slot);
        ReadJob job{R->readback.data(), W, H, f->colour, f->alpha, f->stride};
        parallel_for_2x(read_rows, &job);
        frame_time_add(4, host_seconds() - t1);
        result = 1;
    }
    // One error poll: a transient error (such as running out of memory for a
    // texture once) is forgiven; only errors in consecutive polls switch the
    // renderer off.
    if (R->frames < 30 || R->frames % 120 == 0) {
        const GLenum e = gl.GetError();
        if (e) {
            while (gl.GetError()) {
            }
            if (++R->errors_in_row >= 3) {
                char text[160];
                snprintf(text, sizeof text, "OpenGL error %04x", e);
                switch_off(text);
            } else {
                log_printf("[gl3d] OpenGL error %04x (frame %llu), going on\n", e, (unsigned long long)R->frames);
            }
        } else {
            R->errors_in_row = 0;
        }
    }
    R->frames++;
    texture_upscale_idle_tick();
    return R->state == 1 ? result : 0;
}

int gl3d_read_slot(int slot, u16 *colour, u8 *alpha, int stride, int *width, int *scale, int *extra) {
    if (!R || R->state != 1) return 0;
    const OutSlot &o = R->out[slot & 1];
    if (o.scale < 2 || !o.fb) return 0;
    ContextSwitch cs;
    if (!cs.enter()) return 0;
    const double t0 = host_seconds();
    read_slot_pixels(slot & 1);
    ReadJob job{R->readback.data(), o.width, o.height, colour, alpha, stride};
    parallel_for_2x(read_rows, &job);
    *width = o.width;
    *scale = o.scale;
    *extra = o.extra;
    frame_time_add(4, host_seconds() - t0);
    return 1;
}

int gl3d_read_rect(int slot, int x, int y, int width, int height, u32 *pixels, int capacity, int *scale) {
    if (!R || R->state != 1) return 0;
    const OutSlot &o = R->out[slot & 1];
    if (o.scale < 2 || !o.fb || x < 0 || y < 0 || width <= 0 || height <= 0) return 0;
    const int S = o.scale, px = (x + o.extra) * S, py = y * S, pw = width * S, ph = height * S;
    if (px + pw > o.width || py + ph > o.height || (i64)pw * ph > capacity) return 0;
    ContextSwitch cs;
    if (!cs.enter()) return 0;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, o.fb);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(px, py, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (i64 i = 0; i < (i64)pw * ph; i++) {
        const u8 *b = (const u8 *)&pixels[i];
        const u32 c = b[0] | b[1] << 8, id = b[3];
        if (!(c & 0x8000)) {
            pixels[i] = 0;
            continue;
        }
        const u32 r = c & 31, g = (c >> 5) & 31, bl = (c >> 10) & 31;
        pixels[i] = ((0x80u | (id & 0x3F)) << 24) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
                    ((bl << 3) | (bl >> 2));
    }
    *scale = S;
    return 1;
}

int gl3d_output_slot(int slot, u32 *texture, int *width, int *height, int *scale, int *extra, u64 *frame) {
    if (!R || R->state != 1 || slot < 0 || slot > 2) return 0;
    const OutSlot &o = R->out[slot];
    if (!o.texture || !o.scale) return 0;
    *texture = o.texture;
    *width = o.width;
    *height = o.height;
    *scale = o.scale;
    *extra = o.extra;
    *frame = o.frame;
    return 1;
}

int gl3d_upload_count() { return R ? (int)R->uploads : 0; }
long gl3d_draw_count() { return R ? R->draws : 0; }
