// The ribbon trail: a ring of point pairs, one pair per frame, drawn as one
// textured quad strip with 16-bit vertices relative to the oldest point;
// and the fed form that grows while its owner asks and shrinks by one pair
// a frame otherwise.
#include "guest.h"
#include <initializer_list>
#include "log.h"

namespace {

constexpr u32 ENTRY_SIZE = 24, RING_ROOM = 16;
constexpr u32 TR_CAPACITY = 384, TR_HEAD = 386, TR_TAIL = 388, TR_SLOT = 392, TR_FORMAT = 396, TR_S_SEL = 400,
              TR_T_SEL = 404, TR_S_EXTENT = 408, TR_T_EXTENT = 412;
constexpr u32 TF_LIMIT = 416, TF_PENDING = 420, TF_ADD = 421;
constexpr u32 TEXTURE_TABLE_WORD = 0x027E0D44;
constexpr u32 GX_PUSH = 0x11, GX_POP = 0x12, GX_TRANSLATE = 0x1C, GX_TEXCOORD = 0x22, GX_VTX16 = 0x23,
              GX_POLY_ATTR = 0x29, GX_TEX_PARAM = 0x2A, GX_PLTT_BASE = 0x2B, GX_DIF_AMB = 0x30,
              GX_SPE_EMI = 0x31, GX_BEGIN = 0x40, GX_END = 0x41;

i32 live_count(u32 self) {
    i32 n = (i32)mem_read16(self + TR_HEAD) - (i32)mem_read16(self + TR_TAIL);
    if (n < 0) n += mem_read16(self + TR_CAPACITY);
    return n;
}

}  // namespace

// The ring has room for 16 pairs; a larger capacity is kept as the game
// keeps it (its writes stay in guest memory past the ribbon) but noted.
GUEST_FN(ov000, 0x020C0E60, ARM, trail_ribbon_set_capacity) {
    mem_write16(R(0) + TR_CAPACITY, (u16)R(1));
    if ((R(1) & 0xFFFF) > RING_ROOM)
        log_printf("ribbon %08x: capacity %u beyond its room of %u pairs; the ring runs past its block\n", R(0),
                   R(1) & 0xFFFF, RING_ROOM);
    RETURN();
}

GUEST_FN(ov000, 0x020C0E6C, ARM, trail_ribbon_setup) {
    const u32 self = R(0), s_sel = R(3), t_sel = STACK_ARG(4);
    mem_write32(self + TR_SLOT, R(1));
    mem_write32(self + TR_FORMAT, R(2));
    mem_write32(self + TR_S_SEL, s_sel);
    mem_write32(self + TR_T_SEL, t_sel);
    if (s_sel <= 7) mem_write32(self + TR_S_EXTENT, 0x8000u << s_sel);
    if (t_sel <= 7) mem_write32(self + TR_T_EXTENT, 0x8000u << t_sel);
    RETURN();
}

// Writing into the last free entry drops the oldest pair.
GUEST_FN(ov000, 0x020C0F9C, ARM, trail_ribbon_push) {
    const u32 self = R(0), a = R(1), b = R(2);
    const u32 cap = mem_read16(self + TR_CAPACITY);
    u32 head = mem_read16(self + TR_HEAD);
    const u32 e = self + ENTRY_SIZE * head;
    for (u32 i = 0; i < 3; i++) {
        mem_write32(e + 4 * i, mem_read32(a + 4 * i));
        mem_write32(e + 12 + 4 * i, mem_read32(b + 4 * i));
    }
    head++;
    if (head >= cap) head = 0;
    mem_write16(self + TR_HEAD, (u16)head);
    if (head == mem_read16(self + TR_TAIL)) {
        u32 tail = mem_read16(self + TR_TAIL) + 1;
        if (tail >= cap) tail = 0;
        mem_write16(self + TR_TAIL, (u16)tail);
    }
    RETURN();
}

GUEST_FN(ov000, 0x020C1040, ARM, trail_ribbon_drop_oldest) {
    const u32 self = R(0);
    const u32 tail = mem_read16(self + TR_TAIL);
    if (tail != mem_read16(self + TR_HEAD)) {
        const u32 next = tail + 1;
        mem_write16(self + TR_TAIL, (u16)(next >= mem_read16(self + TR_CAPACITY) ? 0 : next));
    }
    RETURN();
}

// Oldest pair at s = 0, newest near the full texture width; edge a at
// t = 0, edge b at the full height. 10 + 4n commands.
GUEST_FN(ov000, 0x020C1074, ARM, trail_ribbon_draw) {
    PUSH(LR);
    const u32 self = R(0), alpha = R(1);
    const i32 count = live_count(self);
    if (mem_read16(self + TR_HEAD) == mem_read16(self + TR_TAIL) || count <= 1) POP_RETURN();
    const i32 cap = mem_read16(self + TR_CAPACITY);
    const i32 n = count < cap ? count : cap;
    i32 start = (i32)mem_read16(self + TR_HEAD) - n;
    if (start < 0) start += cap;
    const i32 step = sdiv32((i32)mem_read32(self + TR_S_EXTENT), n - 1);
    const u32 fmt = mem_read32(self + TR_FORMAT);
    const u32 tex = mem_read32(TEXTURE_TABLE_WORD) + 8 + 8 * mem_read32(self + TR_SLOT);
    const u32 t_full = (mem_read32(self + TR_T_EXTENT) >> 8) & 0xFFFF;

    const u32 words = SP_ALLOC(16);
    auto send = [&](u32 command, std::initializer_list<u32> params, u32 ret) {
        u32 i = 0;
        for (u32 w : params) mem_write32(words + 4 * i++, w);
        R(0) = command;
        R(1) = words;
        R(2) = i;
        CALL(gx_send_list, ret);
    };
    const u32 origin = self + ENTRY_SIZE * (u32)start;
    const i32 ox = (i32)mem_read32(origin + 0), oy = (i32)mem_read32(origin + 4), oz = (i32)mem_read32(origin + 8);
    auto vertex = [&](u32 p, u32 ret) {
        const u32 dx = (mem_read32(p + 0) - (u32)ox) & 0xFFFF, dy = (mem_read32(p + 4) - (u32)oy) & 0xFFFF,
                  dz = (mem_read32(p + 8) - (u32)oz) & 0xFFFF;
        send(GX_VTX16, {dx | dy << 16, dz}, ret);
    };
    send(GX_PUSH, {}, NEXT_SITE());
    send(GX_TEX_PARAM,
         {(mem_read32(tex) & 0xFFFF) | fmt << 26 | mem_read32(self + TR_T_SEL) << 23 |
              mem_read32(self + TR_S_SEL) << 20 | 0x20030000},
         NEXT_SITE());
    send(GX_PLTT_BASE, {((mem_read32(tex + 4) & 0xFFFF) << 3) >> (fmt == 2 ? 3 : 4)}, NEXT_SITE());
    send(GX_DIF_AMB, {0xFFFF}, NEXT_SITE());
    send(GX_SPE_EMI, {0}, NEXT_SITE());
    send(GX_TRANSLATE, {(u32)ox, (u32)oy, (u32)oz}, NEXT_SITE());
    send(GX_POLY_ATTR, {alpha << 16 | 0x20C0}, NEXT_SITE());
    send(GX_BEGIN, {3}, NEXT_SITE());
    const u32 r_s = NEXT_SITE(), r_a = NEXT_SITE(), r_t = NEXT_SITE(), r_b = NEXT_SITE();
    i32 acc = 0;
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        i32 e = start + i;
        if (e >= cap) e -= cap;
        const u32 entry = self + ENTRY_SIZE * (u32)e;
        const u32 s = ((u32)acc >> 8) & 0xFFFF;
        send(GX_TEXCOORD, {s}, r_s);
        vertex(entry, r_a);
        send(GX_TEXCOORD, {s | t_full << 16}, r_t);
        vertex(entry + 12, r_b);
        if (i != n - 1) acc += step;
    }
    send(GX_END, {}, NEXT_SITE());
    send(GX_POP, {1}, NEXT_SITE());
    SP_FREE(16);
    POP_RETURN();
}

// A second request before the frame's step empties the ribbon.
GUEST_FN(ov000, 0x020C13C4, ARM, trail_ribbon_request) {
    const u32 self = R(0);
    if (mem_read8(self + TF_PENDING) == 0) {
        mem_write8(self + TF_PENDING, 1);
    } else {
        mem_write16(self + TR_HEAD, 0);
        mem_write16(self + TR_TAIL, 0);
    }
    mem_write8(self + TF_ADD, (u8)R(1));
    RETURN();
}

// The trim to the limit also stops once the ribbon is empty: a negative
// limit empties the ribbon instead of never ending.
GUEST_FN(ov000, 0x020C13F0, ARM, trail_ribbon_update_draw) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(3);
    const u32 a = R(1), b = R(2);
    if (mem_read8(R(4) + TF_PENDING) != 0) {
        const i32 limit = (i32)mem_read32(R(4) + TF_LIMIT);
        while (live_count(R(4)) > limit && live_count(R(4)) > 0) {
            LOOP_BACK();
            R(0) = R(4);
            CALL(trail_ribbon_drop_oldest);
        }
        if (mem_read8(R(4) + TF_ADD) != 0) {
            R(0) = R(4);
            R(1) = a;
            R(2) = b;
            CALL(trail_ribbon_push);
        } else if (live_count(R(4)) > 0) {
            R(0) = R(4);
            CALL(trail_ribbon_drop_oldest);
        }
        mem_write8(R(4) + TF_PENDING, 0);
        mem_write8(R(4) + TF_ADD, 0);
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL(trail_ribbon_draw);
    POP_RETURN();
}
