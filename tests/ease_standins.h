// Stand-ins for the common engine's step ranges and easing routines, as the
// message windows use them: the clock adds the frame step (doubled in dual
// view), kinds 0 to 2 of the easing follow their definitions and kind 3
// (cosine) is taken as linear, which keeps its end points.
#pragma once
#include "guest_fixture.h"

namespace ease_standins {

inline i32 lerp(i32 from, i32 to, i32 t) {
    if (t <= 0) return from;
    if (t >= 4096) return to;
    return from + (i32)(((i64)(to - from) * t + 2048) >> 12);
}
inline i32 quad(i32 from, i32 to, i32 t, u32 mode) {
    t = t < 0 ? 0 : t > 4096 ? 4096 : t;
    if (mode == 1) return from + (i32)(((i64)(to - from) * ((i64)t * t >> 12)) >> 12);
    const i64 u = 4096 - t;
    return to - (i32)(((i64)(to - from) * (u * u >> 12)) >> 12);
}

inline void install() {
    dispatch_register_host(ADDR(range16_set_doubled), 0, [](CpuContext *ctx) {
        mem_write16(ctx->r[0], (u16)(2 * ctx->r[1]));
        mem_write16(ctx->r[0] + 2, (u16)(2 * ctx->r[2]));
        mem_write16(ctx->r[0] + 4, (u16)(2 * ctx->r[3]));
    });
    dispatch_register_host(ADDR(range16_set_value), 0, [](CpuContext *ctx) {
        i32 v = 2 * (i32)ctx->r[1];
        const i32 lo = (i16)mem_read16(ctx->r[0] + 2), hi = (i16)mem_read16(ctx->r[0] + 4);
        v = v < lo ? lo : v > hi ? hi : v;
        mem_write16(ctx->r[0], (u16)v);
    });
    dispatch_register_host(ADDR(range16_step_up), 0, [](CpuContext *ctx) {
        i32 step = mem_read16(0x027E070A);
        if (mem_read8(0x027E0C54) != 0) step *= 2;
        i32 v = (i16)mem_read16(ctx->r[0]) + step;
        const i32 hi = (i16)mem_read16(ctx->r[0] + 4);
        mem_write16(ctx->r[0], (u16)(v > hi ? hi : v));
    });
    dispatch_register_host(ADDR(fx_lerp), 0, [](CpuContext *ctx) {
        ctx->r[0] = (u32)lerp((i32)ctx->r[0], (i32)ctx->r[1], (i32)ctx->r[2]);
    });
    dispatch_register_host(ADDR(fx_ease_quad), 0, [](CpuContext *ctx) {
        ctx->r[0] = (u32)quad((i32)ctx->r[0], (i32)ctx->r[1], (i32)ctx->r[2], ctx->r[3]);
    });
    dispatch_register_host(ADDR(fx_ease), 0, [](CpuContext *ctx) {
        const i32 from = (i32)ctx->r[1], to = (i32)ctx->r[2], t = (i32)ctx->r[3];
        switch (ctx->r[0]) {
        case 0:
        case 3: ctx->r[0] = (u32)lerp(from, to, t); break;
        case 1: ctx->r[0] = (u32)quad(from, to, t, 0); break;
        case 2: ctx->r[0] = (u32)quad(from, to, t, 1); break;
        default: ctx->r[0] = 0; break;
        }
    });
}

}  // namespace ease_standins
