// The display capture unit, the 3D frame trigger at the vertical blank, the
// bridges that hand the high-resolution 3D picture to its consumers, and
// the list of video scratch buffers that states leave out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "control.h"
#include "engine2d.h"
#include "gx.h"
#include "log.h"
#include "machine.h"
#include "png.h"
#include "poly_union.h"
#include "raster.h"
#include "scheduler.h"

// The 3D skip parity set by the compositor (0 or 1: a pending swap is
// dropped in frames whose number has that low bit; -1 never).
QM_STATE i32 skip_parity3d = -1;

void *poly_dump_buffer(size_t *size);
void *poly_replace_cache(size_t *size);
int video2d_state_blocks(void **addresses, size_t *sizes, int capacity);

namespace {

inline u16 rgb_to_bgr555(u32 p) {
    return (u16)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
}

void capture_run() {
    u8 *io = machine.io9;
    const u32 cnt = (u32)io[0x64] | (u32)io[0x65] << 8 | (u32)io[0x66] << 16 | (u32)io[0x67] << 24;
    if (!(cnt & 0x80000000u)) return;
    // The frame composition keeps drawing natively for a while after a
    // capture, so the captured picture and the shown one agree.
    capture_last_frame = sched.frame + 1;
    const int eva = std::min<int>(cnt & 31, 16), evb = std::min<int>((cnt >> 8) & 31, 16);
    const int dest_block = (cnt >> 16) & 3;
    const u32 write_offset = ((cnt >> 18) & 3) * 0x8000;
    static const int widths[4] = {128, 256, 256, 256}, heights[4] = {128, 64, 128, 192};
    const int size = (cnt >> 20) & 3, cw = widths[size], ch = heights[size];
    const bool a_is_3d = (cnt >> 24) & 1, b_from_fifo = (cnt >> 25) & 1;
    const u32 read_offset = ((cnt >> 26) & 3) * 0x8000;
    const int source = (cnt >> 29) & 3;
    const u32 dispcnt = (u32)io[0] | (u32)io[1] << 8 | (u32)io[2] << 16 | (u32)io[3] << 24;
    const int b_block = (dispcnt >> 18) & 3;
    const u32 *picture_2d = a_is_3d ? nullptr : screen_picture_native(0);
    u8 *dest = machine.vram[dest_block];
    const u8 *srcb = machine.vram[b_block];
    for (int i = 0; i < ch; i++)
        for (int j = 0; j < cw; j++) {
            u16 a;
            int a_alpha;
            if (a_is_3d) {
                a = native_picture[i * 256 + j];
                a_alpha = a >> 15;
            } else {
                a = picture_2d ? rgb_to_bgr555(picture_2d[i * 256 + j]) : 0;
                a_alpha = 1;
            }
            u16 b = 0;
            const bool have_b = !b_from_fifo && source != 0;
            if (have_b) {
                const u32 o = (read_offset + 512 * i + 2 * j) & 0x1FFFF;
                b = (u16)(srcb[o] | srcb[o + 1] << 8);
            }
            u16 result;
            if (source == 0) {
                result = (u16)((a & 0x7FFF) | a_alpha << 15);
            } else if (source == 1) {
                result = b_from_fifo ? 0 : b;
            } else {
                const int ea = a_alpha ? eva : 0;
                int ca[3];
                for (int c = 0; c < 3; c++) ca[c] = a_alpha ? ((a >> (5 * c)) & 31) * eva : 0;
                result = 0;
                if (b_from_fifo) {
                    if (a_alpha) {
                        for (int c = 0; c < 3; c++) result |= (u16)((ca[c] >> 4) << (5 * c));
                        result |= (u16)((ea != 0) << 15);
                    }
                } else if (b & 0x8000) {
                    for (int c = 0; c < 3; c++)
                        result |= (u16)(std::min(31, (ca[c] + ((b >> (5 * c)) & 31) * evb) >> 4) << (5 * c));
                    result |= (u16)((((cnt >> 8) & 31) != 0 || ea != 0) << 15);
                } else {
                    for (int c = 0; c < 3; c++) result |= (u16)((ca[c] >> 4) << (5 * c));
                    result |= (u16)((ea != 0) << 15);
                }
            }
            const u32 o = (write_offset + 2 * (u32)(i * cw + j)) & 0x1FFFF;
            dest[o] = (u8)result;
            dest[(o + 1) & 0x1FFFF] = (u8)(result >> 8);
        }
    io[0x67] &= 0x7F;
}

}  // namespace

u32 display_capture_count() { return (u32)hd_frames_drawn; }

void display_capture() {
    capture_run();
    if (!gx.swap_pending) return;
    gx.swap_pending = 0;
    if (skip_parity3d == (i32)(sched.frame & 1)) return;
    hd_parity_previous = hd_parity;
    hd_parity ^= 1;
    gx_frame_render();
    hd_frames_drawn++;
}

u32 viewport_get() { return gx.viewport; }

void hd_submit_lines() {
    hd_last_use_frame = sched.frame + 1;
    for (int k = 0; k < 2; k++) {
        HdOutput &o = hd_output[k];
        if (!o.gl || o.scale >= 2 || !o.colour) continue;
        int width, scale, extra;
        if (gl3d_read_slot(k, o.colour, o.alpha, RASTER_STRIDE, &width, &scale, &extra)) {
            o.width = width;
            o.scale = scale;
            o.extra = extra;
        } else {
            o.gl = 0;
        }
    }
}

int hd_draw_band(int x, int y, int w, int h, u32 *out, int capacity, int *scale_out) {
    const HdOutput &cur = hd_output[hd_parity & 1];
    if (cur.gl) {
        int s;
        if (gl3d_read_rect(hd_parity & 1, x, y, w, h, out, capacity, &s)) {
            *scale_out = s;
            return 1;
        }
    }
    const u16 *src;
    int scale, width, extra, stride;
    if (cur.scale >= 2 && cur.colour && cur.width >= 256 * cur.scale) {
        src = cur.colour;
        scale = cur.scale;
        width = cur.width;
        extra = cur.extra;
        stride = RASTER_STRIDE;
    } else {
        src = native_wide;
        scale = 1;
        extra = raster_last_extra;
        width = 256 + 2 * extra;
        stride = NATIVE_WIDE_MAX;
    }
    const i64 xx = (i64)extra + x;
    if (xx < 0 || y < 0 || w < 0 || h < 0 || (xx + w) * scale > width || (i64)y + h > 192 ||
        (i64)capacity < (i64)w * h * scale * scale)
        return 0;
    const RasterBuffers &b = raster_buffers;
    const bool ids = b.scale == scale && b.opaque_id && b.lines >= 192 * scale;
    u32 *o = out;
    for (int row = y * scale; row < (y + h) * scale; row++)
        for (int col = (int)xx * scale; col < (int)(xx + w) * scale; col++) {
            const u16 p = src[(size_t)row * stride + col];
            if (!(p & 0x8000)) {
                *o++ = 0;
                continue;
            }
            u32 id = 0;
            if (ids) {
                const size_t i = (size_t)row * RASTER_STRIDE + col;
                const u8 t = b.trans_id[i];
                id = (t != 0xFF && (t & 0x3F) != 0) ? (t & 0x3F) : (b.opaque_id[i] & 0x3F);
            }
            const u32 r = p & 31, g = (p >> 5) & 31, bl = (p >> 10) & 31;
            *o++ = 0x80000000u | id << 24 | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 |
                   ((bl << 3) | (bl >> 2));
        }
    *scale_out = scale;
    return 1;
}

int polygon_id_shot(const char *path) {
    const RasterBuffers &b = raster_buffers;
    if (!b.opaque_id) return -1;
    const int width = std::min(256 + 2 * raster_last_extra, 448);
    static u32 picture[448 * 192];
    int counts[64] = {};
    // The planes hold the last pass, which may be the high-resolution one:
    // each native pixel is read at its scaled position.
    const int S = std::max(1, (int)b.scale);
    if (b.lines < 192 * S) return -1;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < width; x++) {
            const size_t i = (size_t)y * S * RASTER_STRIDE + (size_t)x * S;
            const u32 id = b.opaque_id[i];
            if (b.alpha[i] == 0) {
                picture[y * width + x] = 0xFF000000u;
                continue;
            }
            picture[y * width + x] = 0xFF000000u | ((id * 0x61) & 0xFF) << 16 | ((id * 0x39 + 0x28) & 0xFF) << 8 |
                                     ((id * 0xAD + 0x5A) & 0xFF);
            counts[id & 63]++;
        }
    const int result = png_write_rgb(path, picture, width, 192);
    char line[1024];
    int n = buf_printf(line, sizeof line, "[ids]");
    for (int id = 0; id < 64; id++)
        if (counts[id]) n += buf_printf(line + n, sizeof line - n, " %d:%d", id, counts[id]);
    log_printf("%s\n", line);
    return result == 0 ? 0 : -1;
}

int video_state_blocks(void **addresses, size_t *sizes, int capacity) {
    if (capacity <= 0) return 0;
    void *a[22];
    size_t s[22];
    int n = 0;
    a[n] = poly_dump_buffer(&s[n]);
    if (!a[n]) s[n] = 0;
    n++;
    void *r[11];
    size_t rs[11];
    const int rn = raster_state_blocks(r, rs, 11);
    // edge copy, scaled records, stencil, depth, coverage, colour, alpha, hd colour x2, hd alpha x2
    for (int k = 0; k < rn; k++, n++) {
        a[n] = r[k];
        s[n] = rs[k];
    }
    n += poly_union_state_blocks(a + n, s + n);
    const RasterBuffers &b = raster_buffers;
    const size_t px = (size_t)RASTER_STRIDE * b.lines;
    a[n] = b.opaque_id, s[n++] = px;
    a[n] = b.flags, s[n++] = px;
    a[n] = b.trans_id, s[n++] = px;
    a[n] = b.colour2, s[n++] = px * 2;
    a[n] = b.alpha2, s[n++] = px;
    a[n] = b.depth2, s[n++] = px * 4;
    a[n] = poly_replace_cache(&s[n]);
    n++;
    // Then the 2D side's four: every listed block is left out of states,
    // 26 in all.
    int count = std::min(capacity, n);
    for (int k = 0; k < count; k++) {
        addresses[k] = a[k];
        sizes[k] = s[k];
    }
    if (count < capacity) count += video2d_state_blocks(addresses + count, sizes + count, std::min(4, capacity - count));
    return count;
}
