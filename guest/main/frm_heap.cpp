// The frame heap (FRMH): bump allocation from the bottom (head) and the top
// (tail) of its area, freed all at once or back to a saved state; and the
// unit heap (UNTH): equal units chained through their first words.
//
// Frame heap: HeapHeader, +36 head, +40 tail, +44 latest saved state; area
// from +48. Saved state (16 bytes, taken from the head): +0 tag, +4 head
// before the record, +8 tail, +12 previous state.
// Unit heap: HeapHeader, +36 first free unit, +40 unit size.
#include "guest.h"

namespace {

constexpr u32 FRMH = 0x46524D48;
constexpr u32 UNTH = 0x554E5448;

}  // namespace

// r0 = heap, r1 = end, r2 = options.
GUEST_FN(main, 0x02017530, THUMB, frm_heap_init) {
    PUSH(4-6, LR);
    const u32 heap = R(0), end = R(1);
    SP_ALLOC(4);
    mem_write32(SP, R(2));
    R(1) = FRMH;
    R(2) = heap + 48;
    R(3) = end;
    CALL(heap_init_common);
    SP_FREE(4);
    mem_write32(heap + 36, heap + 48);
    mem_write32(heap + 40, end);
    mem_write32(heap + 44, 0);
    R(0) = heap;
    POP_RETURN();
}

// r0 = heap + 36, r1 = size, r2 = alignment.
GUEST_FN(main, 0x0201755C, THUMB, frm_alloc_head) {
    PUSH(4-6, LR);
    const u32 f = R(0), size = R(1), a = R(2);
    const u32 head = mem_read32(f + 0);
    const u32 p = (head + a - 1) & (0u - a);
    const u32 new_head = p + size;
    if (new_head > mem_read32(f + 4)) {
        R(0) = 0;
        POP_RETURN();
    }
    if (mem_read32(f - 4) & 1) {  // zero new blocks, alignment gap included
        R(0) = 0;
        R(1) = head;
        R(2) = new_head - head;
        CALL(cpu_fill32);
    }
    mem_write32(f + 0, new_head);
    R(0) = p;
    POP_RETURN();
}

// r0 = heap + 36, r1 = size, r2 = alignment.
GUEST_FN(main, 0x0201759C, THUMB, frm_alloc_tail) {
    PUSH(4-6, LR);
    const u32 f = R(0), size = R(1), a = R(2);
    const u32 tail = mem_read32(f + 4);
    const u32 p = (tail - size) & (0u - a);
    if (p < mem_read32(f + 0)) {
        R(0) = 0;
        POP_RETURN();
    }
    if (mem_read32(f - 4) & 1) {
        R(0) = 0;
        R(1) = p;
        R(2) = tail - p;
        CALL(cpu_fill32);
    }
    mem_write32(f + 4, p);
    R(0) = p;
    POP_RETURN();
}

// Frees every head allocation and drops every saved state.
GUEST_FN(main, 0x020175D8, THUMB, frm_reset_head) {
    mem_write32(R(0) + 36, mem_read32(R(0) + 24));
    mem_write32(R(0) + 44, 0);
    RETURN();
}

// Frees every tail allocation, in the saved states too, so that no later
// load brings the freed tail blocks back.
GUEST_FN(main, 0x020175E8, THUMB, frm_reset_tail) {
    const u32 heap = R(0), end = mem_read32(heap + 28);
    for (u32 s = mem_read32(heap + 44); s != 0; s = mem_read32(s + 12)) {
        LOOP_BACK();
        mem_write32(s + 8, end);
    }
    mem_write32(heap + 40, end);
    RETURN();
}

// r0 = start, r1 = size, r2 = options.
GUEST_FN(main, 0x02017604, THUMB, frm_heap_create) {
    PUSH(LR);
    const u32 start = (R(0) + 3) & ~3u;
    const u32 end = (R(0) + R(1)) & ~3u;
    if (start > end || end - start <= 47) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = start;
    R(1) = end;
    CALL(frm_heap_init);
    POP_RETURN();
}

// r0 = heap, r1 = size, r2 = alignment: negative takes the tail end.
GUEST_FN(main, 0x0201762C, THUMB, frm_heap_alloc) {
    const u32 size = R(1) == 0 ? 1 : R(1);
    R(1) = (size + 3) & ~3u;
    R(0) = R(0) + 36;
    if ((i32)R(2) < 0) {
        R(2) = 0u - R(2);
        TAIL(frm_alloc_tail);
    }
    TAIL(frm_alloc_head);
}

// r0 = heap, r1 = bits: 1 the head, 2 the tail.
GUEST_FN(main, 0x02017650, THUMB, frm_heap_free_all) {
    PUSH(4-5, LR);
    const u32 heap = R(0), mode = R(1);
    if (mode & 1) {
        R(0) = heap;
        CALL(frm_reset_head);
    }
    if (mode & 2) {
        R(0) = heap;
        CALL(frm_reset_tail);
    }
    POP_RETURN();
}

// r0 = heap, r1 = alignment (sign ignored): bytes a head allocation can get.
GUEST_FN(main, 0x02017670, THUMB, frm_heap_largest_free) {
    const u32 a = (i32)R(1) < 0 ? 0u - R(1) : R(1);
    const u32 p = (mem_read32(R(0) + 36) + a - 1) & ~(a - 1);
    const u32 tail = mem_read32(R(0) + 40);
    R(0) = p > tail ? 0 : tail - p;
    RETURN();
}

// r0 = heap, r1 = tag: records head and tail in a record taken from the head.
GUEST_FN(main, 0x02017694, THUMB, frm_heap_save_state) {
    PUSH(4-6, LR);
    const u32 heap = R(0), tag = R(1);
    const u32 old_head = mem_read32(heap + 36);
    R(0) = heap + 36;
    R(1) = 16;
    R(2) = 4;
    CALL(frm_alloc_head);
    const u32 r = R(0);
    if (r == 0) POP_RETURN();
    mem_write32(r + 0, tag);
    mem_write32(r + 4, old_head);
    mem_write32(r + 8, mem_read32(heap + 40));
    mem_write32(r + 12, mem_read32(heap + 44));
    mem_write32(heap + 44, r);
    R(0) = 1;
    POP_RETURN();
}

// r0 = heap, r1 = tag (0: the latest state): goes back to that state and
// drops it and every state saved after it.
GUEST_FN(main, 0x020176C4, THUMB, frm_heap_load_state) {
    const u32 heap = R(0), tag = R(1);
    u32 s = mem_read32(heap + 44);
    if (tag != 0) {
        while (s != 0 && mem_read32(s + 0) != tag) {
            LOOP_BACK();
            s = mem_read32(s + 12);
        }
    }
    if (s == 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(heap + 36, mem_read32(s + 4));
    mem_write32(heap + 40, mem_read32(s + 8));
    mem_write32(heap + 44, mem_read32(s + 12));
    R(0) = 1;
    RETURN();
}

// r0 = heap: with nothing at the tail, the area ends at the head; returns
// the heap's new size (header included), else 0.
GUEST_FN(main, 0x020176F4, THUMB, frm_heap_adjust) {
    const u32 heap = R(0);
    const u32 head = mem_read32(heap + 36);
    if (mem_read32(heap + 40) != mem_read32(heap + 28)) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(heap + 28, head);
    mem_write32(heap + 40, head);
    R(0) = head - heap;
    RETURN();
}

// r0 = start, r1 = size, r2 = unit size, r3 = alignment, stack = options.
GUEST_FN(main, 0x020178FC, THUMB, unit_heap_create) {
    PUSH(4-7, LR);
    const u32 heap = (R(0) + 3) & ~3u;
    const u32 end = (R(0) + R(1)) & ~3u;
    const u32 a = R(3), options = STACK_ARG(4);
    if ((i32)(heap - end) > 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 unit = (R(2) + a - 1) & (0u - a);
    const u32 first = (heap + 44 + a - 1) & (0u - a);
    if ((i32)(first - end) > 0) {
        R(0) = 0;
        POP_RETURN();
    }
    // The runtime's unsigned division; a unit that rounds to 0 holds no
    // units rather than trapping.
    const u32 count = unit == 0 ? 0 : (end - first) / unit;
    if (count == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(4);
    mem_write32(SP, options);
    R(0) = heap;
    R(1) = UNTH;
    R(2) = first;
    R(3) = first + count * unit;
    CALL(heap_init_common);
    SP_FREE(4);
    mem_write32(heap + 36, first);
    mem_write32(heap + 40, unit);
    u32 u = first;
    for (u32 i = 0; i + 1 < count; i++) {
        LOOP_BACK();
        mem_write32(u, u + unit);
        u += unit;
    }
    mem_write32(u, 0);
    R(0) = heap;
    POP_RETURN();
}

// r0 = unit size, r1 = count, r2 = alignment: the area that always holds
// that many units.
GUEST_FN(main, 0x0201799C, THUMB, unit_heap_required_size) {
    const u32 a = R(2);
    R(0) = ((R(0) + a - 1) & (0u - a)) * R(1) + a + 40;
    RETURN();
}

// Names other parts of the program use for these routines.
GUEST_ALIAS(frm_heap_free_size, frm_heap_largest_free);
