// The 3D register interface: GXSTAT, the geometry FIFO with packed command
// words, the command ports, the counters and the test and matrix results.
// Commands run as soon as their parameters are complete, so the FIFO never
// fills and never reports busy.
#include <cstdlib>
#include <cstring>
#include "dispatch.h"
#include "gx.h"
#include "io9.h"
#include "log.h"
#include "scheduler.h"

namespace {

i32 clipread_log = -1;
u64 clipread_count;

// Raises of the FIFO interrupt by acknowledges within the current frame, to
// report once when the guest keeps acknowledging an interrupt whose mode
// keeps raising it again.
u64 storm_frame = ~0ull;
u32 storm_raises;
bool storm_reported;
enum { STORM_RAISES = 10000 };

void fifo_drain() {
    while (gx.fifo_left > 0) {
        const int code = gx.fifo_packed & 0xFF;
        gx.fifo_packed >>= 8;
        gx.fifo_left--;
        const int words = gx_param_count(code);
        if (words > 0) {
            gx.fifo_cmd = code;
            gx.fifo_need = words;
            gx.fifo_got = 0;
            return;
        }
        if (words == 0) gx_command(code, gx.fifo_params);
    }
}

void fifo_write(u32 value) {
    if (gx.fifo_need == 0) {
        gx.fifo_packed = value;
        gx.fifo_left = (value >> 24) ? 4 : (value >> 16) ? 3 : (value >> 8) ? 2 : 1;
        fifo_drain();
        return;
    }
    gx.fifo_params[gx.fifo_got++] = value;
    if (gx.fifo_got >= gx.fifo_need) {
        gx.fifo_need = 0;
        gx.fifo_got = 0;
        gx_command(gx.fifo_cmd, gx.fifo_params);
        fifo_drain();
    }
}

void port_write(u32 offset, u32 value) {
    const int code = (int)((offset - 0x400) / 4);
    const int words = gx_param_count(code);
    if (words < 0) return;
    if (words == 0) {
        gx_command(code, gx.port_params);
        return;
    }
    if (code != gx.port_cmd) {
        gx.port_cmd = code;
        gx.port_got = 0;
    }
    if (gx.port_got >= 32) gx.port_got = 0;
    gx.port_params[gx.port_got++] = value;
    if (gx.port_got >= words) {
        gx.port_got = 0;
        gx_command(code, gx.port_params);
    }
}

u32 gxstat() {
    return 0x06000000u | (u32)(gx.stack_error & 1) << 15 | gx.irq_mode | (gx.regs[0x600 - 0x300] & 3u) |
           (u32)(gx.stack_ptr & 31) << 8 | (u32)(gx.proj_level & 1) << 13;
}

u8 reg_byte(u32 o) {
    if (o >= 0x600 && o <= 0x603) return (u8)(gxstat() >> (8 * (o & 3)));
    if (o >= 0x604 && o <= 0x607) {
        const PolygonList &l = poly_lists[gx.list_index & 1];
        u32 v = (u32)l.vertex_count << 16 | (u32)l.poly_count;
        return (u8)(v >> (8 * (o & 3)));
    }
    if (o >= 0x640 && o <= 0x67F) {
        u32 v = (u32)gx.clip[(o - 0x640) / 4];
        return (u8)(v >> (8 * (o & 3)));
    }
    if (o >= 0x680 && o <= 0x6A3) {
        const u32 n = (o - 0x680) / 4;
        u32 v = (u32)gx.vec[(n / 3) * 4 + n % 3];
        return (u8)(v >> (8 * (o & 3)));
    }
    if (o >= 0x300 && o <= 0x6FF) return gx.regs[o - 0x300];
    return 0;
}

}  // namespace

u64 gx_cmd_count() { return gx.cmd_count; }

void gx_reg_write(u32 address, u32 value, int size) {
    const u32 o = address & 0xFFF;
    if (size != 1 && size != 2) size = 4;
    if (o >= 0x600 && o <= 0x603) {
        const u32 byte = o & 3;
        const u32 shifted = value << (8 * byte);
        if (byte * 8 + (u32)size * 8 > 30) {
            gx.irq_mode = shifted & 0xC0000000u;
            if (gx.irq_mode) irq_raise9(21);
        }
        if (byte * 8 <= 15 && byte * 8 + (u32)size * 8 > 15 && (shifted & 0x8000)) {
            gx.stack_error = 0;
            gx.proj_level = 0;
            gx.tex_level = 0;
        }
        return;
    }
    if (o >= 0x400 && o <= 0x43F) {
        fifo_write(value);
        return;
    }
    if (o >= 0x440 && o <= 0x5FF) {
        port_write(o, value);
        return;
    }
    if (o >= 0x300 && o <= 0x6FF) {
        for (int i = 0; i < size && o + i <= 0x6FF; i++) gx.regs[o + i - 0x300] = (u8)(value >> (8 * i));
    }
}

u32 gx_reg_read(u32 address, int size) {
    const u32 o = address & 0xFFF;
    if (size != 1 && size != 2) size = 4;
    if (o >= 0x640 && o <= 0x67F) {
        if (gx.clip_dirty) gx_clip_update();
        if (clipread_log < 0) clipread_log = getenv("QM_CLIPREADLOG") ? 1 : 0;
        if (clipread_log && log_level >= 0) {
            clipread_count++;
            if (clipread_count <= 40 || clipread_count % 5000 == 0)
                log_printf("clipmtx read %03x f%llu fn %08x %08x n=%llu\n", o, (unsigned long long)sched.frame,
                           recent_functions[recent_index & 15], recent_functions[(recent_index - 1) & 15],
                           (unsigned long long)clipread_count);
        }
    }
    u32 v = 0;
    for (int i = 0; i < size; i++) v |= (u32)reg_byte(o + i) << (8 * i);
    return v;
}

void gx_fifo_irq_check() {
    if (!gx.irq_mode) return;
    irq_raise9(21);
    if (sched.frame != storm_frame) {
        storm_frame = sched.frame;
        storm_raises = 0;
    }
    if (++storm_raises == STORM_RAISES && !storm_reported) {
        storm_reported = true;
        log_printf("[gx] f%llu geometry FIFO interrupt raised again on each of %u acknowledges (mode %u): the "
                   "guest keeps the interrupt on while the FIFO never fills\n",
                   (unsigned long long)sched.frame, (unsigned)STORM_RAISES, (unsigned)(gx.irq_mode >> 30));
    }
}
