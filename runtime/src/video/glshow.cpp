// The window presenter on OpenGL 3.3 core. Every call runs on the main
// thread with the window's context current.
#include "glshow.h"
#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "gl_table.h"
#include "log.h"
#include "png.h"
#include "scheduler.h"

void frame_time_add(int category, double seconds);

namespace {

const char *quad_vs = R"(#version 330 core
uniform vec4 u_dst;
uniform vec2 u_screen;
uniform vec4 u_src;
out vec2 v_uv;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = u_dst.xy + c * u_dst.zw;
    gl_Position = vec4(p.x / u_screen.x * 2.0 - 1.0, 1.0 - p.y / u_screen.y * 2.0, 0.0, 1.0);
    v_uv = u_src.xy + c * u_src.zw;
}
)";

const char *quad_fs = R"(#version 330 core
uniform sampler2D u_tex;
uniform int u_mode;
uniform float u_alpha;
uniform vec4 u_color;
in vec2 v_uv;
out vec4 o_color;
void main() {
    if (u_mode == 3) { o_color = u_color; return; }
    vec4 c = texture(u_tex, v_uv);
    if (u_mode == 0) o_color = vec4(c.rgb, 1.0);
    else if (u_mode == 1) o_color = vec4(c.rgb, c.a * u_alpha);
    else o_color = c * u_alpha;
}
)";

const char *combine_vs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Row 0 of every texture here is the picture's top line, and the composite
// is written the same way, so its read-back is top first.
const char *combine_fs = R"(#version 330 core
uniform sampler2D u_hd;
uniform sampler2D u_lo;
uniform sampler2D u_mk;
uniform sampler2D u_bl;
uniform int u_S;
out vec4 o_color;
int byte_of(float v) { return int(v * 255.0 + 0.5); }
ivec3 channels(int c) { return ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 q = p / u_S;
    vec4 mk = texelFetch(u_mk, q, 0);
    int mode = byte_of(mk.r), effect = byte_of(mk.g), eva = byte_of(mk.b), evb = byte_of(mk.a);
    if (mode == 0) { o_color = vec4(texelFetch(u_lo, q, 0).rgb, 1.0); return; }
    vec4 bl = texelFetch(u_bl, q, 0);
    ivec3 b = channels(byte_of(bl.r) | (byte_of(bl.g) << 8));
    int mb_factor = byte_of(bl.b), mb_mode = byte_of(bl.a);
    vec4 hv = texelFetch(u_hd, p, 0);
    int h = byte_of(hv.r) | (byte_of(hv.g) << 8);
    int a = byte_of(hv.b);
    ivec3 hc = channels(h);
    ivec3 c;
    if ((h & 0x8000) == 0) c = b;
    else if (mode == 2 || (mode == 1 && a > 0 && a < 31)) c = a < 31 ? (hc * (a + 1) + b * (31 - a)) >> 5 : hc;
    else if (mode == 3) c = min((hc * eva + b * evb) >> 4, ivec3(31));
    else c = hc;
    if (effect != 0) {
        int ev = effect & 31;
        if ((effect & 32) != 0) c = c + (((31 - c) * ev) >> 4);
        else c = c - ((c * ev) >> 4);
    }
    if (mb_mode == 1) c = c + (((31 - c) * mb_factor) >> 4);
    else if (mb_mode == 2) c = c - ((c * mb_factor) >> 4);
    o_color = vec4(vec3((c << 3) | (c >> 2)) / 255.0, 1.0);
}
)";

struct Slot {
    GLuint texture;
    int width, height;
};

struct Presenter {
    int active;
    SDL_Window *window;
    SDL_GLContext context;
    char reason[160];
    GLuint quad, combine, vao;
    GLint u_dst, u_screen, u_src, u_mode, u_alpha, u_color, u_tex;
    GLint u_hd, u_lo, u_mk, u_bl, u_S;
    int draw_w, draw_h;
    int frame_open;  // a frame was begun and not swapped yet
    Slot slots[8];
    GLuint composite, composite_fb;
    int composite_w, composite_h;
    GLuint uploads[3];
    int upload_w;
};
Presenter ps;

std::vector<u32> read_buffer, hd_read_buffer;

void quad_state() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, ps.draw_w, ps.draw_h);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_MULTISAMPLE);
    gl.ColorMask(1, 1, 1, 0);
    gl.DepthMask(0);
    gl.BindVertexArray(ps.vao);
    gl.UseProgram(ps.quad);
    gl.Uniform1i(ps.u_tex, 0);
    gl.Uniform2f(ps.u_screen, (float)ps.draw_w, (float)ps.draw_h);
    gl.BlendEquation(GL_FUNC_ADD);
}

void texture_params(GLenum filter) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

void fail(const char *text) { snprintf(ps.reason, sizeof ps.reason, "%s", text); }

}  // namespace

int glshow_init(SDL_Window *window) {
    static int env = -2;
    if (env == -2) {
        const char *e = getenv("QM_GLSHOW");
        env = e ? atoi(e) : 1;
    }
    if (env == 0) {
        fail("switched off (QM_GLSHOW=0)");
        return 0;
    }
    if (!window) {
        fail("no window");
        return 0;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_ResetAttributes();
    if (!context) {
        snprintf(ps.reason, sizeof ps.reason, "no OpenGL 3.3 (%s)", SDL_GetError());
        return 0;
    }
    SDL_GL_MakeCurrent(window, context);
    if (!gl_load_functions()) {
        snprintf(ps.reason, sizeof ps.reason, "OpenGL is missing %s", gl_missing_name());
        SDL_GL_DeleteContext(context);
        return 0;
    }
    ps.quad = gl_build_program(quad_vs, quad_fs);
    ps.combine = ps.quad ? gl_build_program(combine_vs, combine_fs) : 0;
    if (!ps.quad || !ps.combine) {
        fail("the window's shaders didn't compile");
        SDL_GL_DeleteContext(context);
        return 0;
    }
    ps.u_dst = gl.GetUniformLocation(ps.quad, "u_dst");
    ps.u_screen = gl.GetUniformLocation(ps.quad, "u_screen");
    ps.u_src = gl.GetUniformLocation(ps.quad, "u_src");
    ps.u_mode = gl.GetUniformLocation(ps.quad, "u_mode");
    ps.u_alpha = gl.GetUniformLocation(ps.quad, "u_alpha");
    ps.u_color = gl.GetUniformLocation(ps.quad, "u_color");
    ps.u_tex = gl.GetUniformLocation(ps.quad, "u_tex");
    ps.u_hd = gl.GetUniformLocation(ps.combine, "u_hd");
    ps.u_lo = gl.GetUniformLocation(ps.combine, "u_lo");
    ps.u_mk = gl.GetUniformLocation(ps.combine, "u_mk");
    ps.u_bl = gl.GetUniformLocation(ps.combine, "u_bl");
    ps.u_S = gl.GetUniformLocation(ps.combine, "u_S");
    gl.GenVertexArrays(1, &ps.vao);
    SDL_GL_SetSwapInterval(0);
    ps.window = window;
    ps.context = context;
    ps.active = 1;
    ps.reason[0] = 0;
    log_printf("[show] the window is drawn with OpenGL: %s, %s\n", (const char *)gl.GetString(GL_RENDERER),
               (const char *)gl.GetString(GL_VERSION));
    return 1;
}

int glshow_context(SDL_Window **window, void **context) {
    if (!ps.active) return 0;
    *window = ps.window;
    *context = ps.context;
    return 1;
}

void glshow_shutdown() {
    if (!ps.active) return;
    SDL_GL_DeleteContext(ps.context);
    read_buffer.clear();
    hd_read_buffer.clear();
    ps = Presenter{};
}

int glshow_active() { return ps.active; }
const char *glshow_reason() { return ps.reason; }

void glshow_frame_begin(int width, int height) {
    if (!ps.active) return;
    ps.draw_w = width;
    ps.draw_h = height;
    quad_state();
    gl.Disable(GL_BLEND);
    gl.ColorMask(1, 1, 1, 1);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.ColorMask(1, 1, 1, 0);
    ps.frame_open = 1;
}

int glshow_tex_ensure(int slot, int width, int height) {
    if (!ps.active || slot < 0 || slot > 7 || width <= 0 || height <= 0) return 0;
    Slot &s = ps.slots[slot];
    if (s.texture && s.width == width && s.height == height) return 0;
    if (!s.texture) gl.GenTextures(1, &s.texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, s.texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    texture_params(GL_LINEAR);
    s.width = width;
    s.height = height;
    return 1;
}

void glshow_tex_update(int slot, int x, int y, int width, int height, const u32 *pixels, int row_length) {
    if (!ps.active || slot < 0 || slot > 7 || width <= 0 || height <= 0 || !pixels) return;
    const Slot &s = ps.slots[slot];
    if (!s.texture) return;
    // The rectangle must lie in the texture and in the caller's rows.
    if (x < 0 || y < 0 || x + width > s.width || y + height > s.height || row_length < width) return;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, s.texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void glshow_tex_draw(int slot, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh,
                     int blend, int alpha, int smooth) {
    if (!ps.active || slot < 0 || slot > 7) return;
    const Slot &s = ps.slots[slot];
    if (!s.texture) return;
    quad_state();
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, s.texture);
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (blend == 0) {
        gl.Disable(GL_BLEND);
    } else {
        gl.Enable(GL_BLEND);
        if (blend == 1) gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        else gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    gl.Uniform1i(ps.u_mode, blend);
    gl.Uniform1f(ps.u_alpha, (float)alpha / 255.0f);
    gl.Uniform4f(ps.u_dst, dx, dy, dw, dh);
    gl.Uniform4f(ps.u_src, sx / (float)s.width, sy / (float)s.height, sw / (float)s.width, sh / (float)s.height);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void glshow_rect_fill(float x, float y, float width, float height, u32 colour) {
    if (!ps.active) return;
    quad_state();
    const float a = (float)(colour >> 24) / 255.0f;
    if (a >= 0.999f) {
        gl.Disable(GL_BLEND);
    } else {
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    gl.Uniform1i(ps.u_mode, 3);
    gl.Uniform4f(ps.u_color, (float)((colour >> 16) & 255) / 255.0f, (float)((colour >> 8) & 255) / 255.0f,
                 (float)(colour & 255) / 255.0f, a);
    gl.Uniform4f(ps.u_dst, x, y, width, height);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void glshow_swap() {
    if (!ps.active) return;
    SDL_GL_SwapWindow(ps.window);
    ps.frame_open = 0;
}

int glshow_read_window(u32 *pixels, int width, int height) {
    // After a swap the back buffer holds nothing defined: only a frame that
    // was begun and not yet swapped can be read.
    if (!ps.active || !pixels || !ps.frame_open || width != ps.draw_w || height != ps.draw_h || width <= 0 ||
        height <= 0)
        return 0;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    for (int i = 0; i < height / 2; i++)
        std::swap_ranges(pixels + (size_t)i * width, pixels + (size_t)(i + 1) * width,
                         pixels + (size_t)(height - 1 - i) * width);
    for (size_t i = 0; i < (size_t)width * height; i++) pixels[i] |= 0xFF000000u;
    return 1;
}

int glshow_combine(u32 hd_texture, int S, const u32 *picture, int w2d, const u32 *marks, const u32 *below) {
    if (!ps.active || S < 1 || w2d <= 0 || w2d > 768 || !picture || !marks || !below) return 0;
    const int W = w2d * S, H = 192 * S;
    if (!ps.composite) {
        gl.GenTextures(1, &ps.composite);
        gl.GenFramebuffers(1, &ps.composite_fb);
    }
    if (ps.composite_w != W || ps.composite_h != H) {
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, ps.composite);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        texture_params(GL_LINEAR);
        gl.BindFramebuffer(GL_FRAMEBUFFER, ps.composite_fb);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ps.composite, 0);
        const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            ps.composite_w = ps.composite_h = 0;
            return 0;
        }
        ps.composite_w = W;
        ps.composite_h = H;
    }
    const u32 *data[3] = {picture, marks, below};
    const GLenum formats[3] = {GL_BGRA, GL_RGBA, GL_RGBA};
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int k = 0; k < 3; k++) {
        gl.ActiveTexture(GL_TEXTURE0 + 1 + k);
        if (!ps.uploads[k]) gl.GenTextures(1, &ps.uploads[k]);
        gl.BindTexture(GL_TEXTURE_2D, ps.uploads[k]);
        if (ps.upload_w != w2d) {
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w2d, 192, 0, formats[k], GL_UNSIGNED_BYTE, data[k]);
            texture_params(GL_NEAREST);
        } else {
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w2d, 192, formats[k], GL_UNSIGNED_BYTE, data[k]);
        }
    }
    ps.upload_w = w2d;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, hd_texture);
    gl.BindFramebuffer(GL_FRAMEBUFFER, ps.composite_fb);
    gl.Viewport(0, 0, W, H);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_BLEND);
    gl.ColorMask(1, 1, 1, 1);
    gl.BindVertexArray(ps.vao);
    gl.UseProgram(ps.combine);
    gl.Uniform1i(ps.u_hd, 0);
    gl.Uniform1i(ps.u_lo, 1);
    gl.Uniform1i(ps.u_mk, 2);
    gl.Uniform1i(ps.u_bl, 3);
    gl.Uniform1i(ps.u_S, S);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    return 1;
}

int glshow_present_hd(int slot, const u32 *picture, int w2d, int extra, const u32 *marks, const u32 *below,
                      int *width, int *height, int *scale) {
    static int dbg = -1;
    if (dbg < 0) dbg = getenv("QM_GLDBG") ? 1 : 0;
    *width = *height = *scale = 0;
    if (!ps.active || gl3d_state() != 1) {
        if (dbg) log_printf("[show] hd: show %d state %d\n", ps.active, gl3d_state());
        return 0;
    }
    const double t0 = host_seconds();
    const int out_slot = slot == 2 ? 2 : slot & 1;
    u32 texture = 0;
    int sw = 0, sh = 0, S = 0, sextra = 0;
    u64 frame = 0;
    const int have = gl3d_output_slot(out_slot, &texture, &sw, &sh, &S, &sextra, &frame);
    const int W = w2d * S;
    if (!have || S <= 1 || sw != W || sextra != extra) {
        if (dbg)
            log_printf("[show] hd slot %d: S %d w %d (want %d) ext %d (want %d) age %d\n", out_slot, S, sw, W, sextra,
                       extra, (int)(sched.frame - frame));
        return 0;
    }
    if (!glshow_combine(texture, S, picture, w2d, marks, below)) return 0;
    *width = W;
    *height = 192 * S;
    *scale = S;
    frame_time_add(5, host_seconds() - t0);
    return 1;
}

void glshow_draw_hd(float x, float y, float width, float height, int smooth) {
    if (!ps.active || !ps.composite_w) return;
    quad_state();
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, ps.composite);
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.Disable(GL_BLEND);
    gl.Uniform1i(ps.u_mode, 0);
    gl.Uniform1f(ps.u_alpha, 1.0f);
    gl.Uniform4f(ps.u_dst, x, y, width, height);
    gl.Uniform4f(ps.u_src, 0, 0, 1, 1);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

const u32 *glshow_read_hd(int *width, int *height) {
    *width = *height = 0;
    if (!ps.active || !ps.composite_w) return nullptr;
    const size_t n = (size_t)ps.composite_w * ps.composite_h;
    if (hd_read_buffer.size() < n) hd_read_buffer.resize(n);
    gl.BindFramebuffer(GL_FRAMEBUFFER, ps.composite_fb);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, ps.composite_w, ps.composite_h, GL_BGRA, GL_UNSIGNED_BYTE, hd_read_buffer.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    *width = ps.composite_w;
    *height = ps.composite_h;
    return hd_read_buffer.data();
}
