// The expanded heap (tag EXPH): the general-purpose allocator. Blocks of any
// size and alignment from either end, freed in any order, resized in place.
// Every byte of the area belongs to one block of the free list (address
// order, merged on free) or the used list (allocation order); each block has
// a 16-byte header in front of its bytes.
//
// Heap: HeapHeader (36 bytes), +36/+40 free list {first, last}, +44/+48 used
// list, +52 u16 group id, +54 u16 mode (bit 0: nearest fit); area from +56.
// Block: +0 u16 kind (FR free, UD used), +2 u16 attribute (bits 0-7 group,
// 8-14 front gap, 15 taken from the tail), +4 size, +8 prev, +12 next.
#include "guest.h"

namespace {

constexpr u32 EXPH = 0x45585048;
constexpr u32 FREE_KIND = 0x4652;
constexpr u32 USED_KIND = 0x5544;

u32 blk_size(u32 b) { return mem_read32(b + 4); }
u32 blk_prev(u32 b) { return mem_read32(b + 8); }
u32 blk_next(u32 b) { return mem_read32(b + 12); }

}  // namespace

// r0 = out {start, end}, r1 = block header.
GUEST_FN(main, 0x02017034, THUMB, exp_block_region) {
    const u32 b = R(1);
    mem_write32(R(0) + 0, b - ((mem_read16(b + 2) >> 8) & 0x7F));
    mem_write32(R(0) + 4, b + 16 + blk_size(b));
    RETURN();
}

// r0 = block list, r1 = block: unlinks it; returns its previous block.
GUEST_FN(main, 0x02017050, THUMB, exp_block_list_remove) {
    const u32 list = R(0), b = R(1);
    const u32 p = blk_prev(b), n = blk_next(b);
    if (p != 0)
        mem_write32(p + 12, n);
    else
        mem_write32(list + 0, n);
    if (n != 0)
        mem_write32(n + 8, p);
    else
        mem_write32(list + 4, p);
    R(0) = p;
    RETURN();
}

// r0 = block list, r1 = block, r2 = block to insert behind (0: the front).
GUEST_FN(main, 0x0201706C, THUMB, exp_block_list_insert) {
    const u32 list = R(0), b = R(1), after = R(2);
    u32 n;
    if (after == 0) {
        n = mem_read32(list + 0);
        mem_write32(list + 0, b);
    } else {
        n = blk_next(after);
        mem_write32(after + 12, b);
    }
    mem_write32(b + 8, after);
    mem_write32(b + 12, n);
    if (n != 0)
        mem_write32(n + 8, b);
    else
        mem_write32(list + 4, b);
    R(0) = b;
    RETURN();
}

// r0 = region {start, end}, r1 = kind: a block header over the region.
GUEST_FN(main, 0x0201708C, THUMB, exp_block_init) {
    const u32 start = mem_read32(R(0) + 0), end = mem_read32(R(0) + 4);
    mem_write16(start + 0, (u16)R(1));
    mem_write16(start + 2, 0);
    mem_write32(start + 4, end - start - 16);
    mem_write32(start + 8, 0);
    mem_write32(start + 12, 0);
    R(0) = start;
    RETURN();
}

// r0 = heap, r1 = end, r2 = options: one free block over the whole area.
GUEST_FN(main, 0x020170A8, THUMB, exp_heap_init) {
    PUSH(4-6, LR);
    const u32 heap = R(0), end = R(1), options = R(2);
    const u32 region = SP_ALLOC(8);
    mem_write32(region, options);  // the stack word heap_init_common reads
    R(0) = heap;
    R(1) = EXPH;
    R(2) = heap + 56;
    R(3) = end;
    CALL(heap_init_common);
    mem_write16(heap + 52, 0);
    mem_write16(heap + 54, 0);
    mem_write32(region + 0, heap + 56);
    mem_write32(region + 4, end);
    R(0) = region;
    R(1) = FREE_KIND;
    CALL(exp_block_init);
    mem_write32(heap + 36, R(0));
    mem_write32(heap + 40, R(0));
    mem_write32(heap + 44, 0);
    mem_write32(heap + 48, 0);
    SP_FREE(8);
    R(0) = heap;
    POP_RETURN();
}

// r0 = free list (heap + 36), r1 = free block, r2 = address to hand out,
// r3 = size, stack = direction (0 head, 1 tail). Remainders of 20 bytes and
// more become free blocks where the old one was; smaller ones stay with the
// used block (a front gap, or a larger block).
GUEST_FN(main, 0x020170F8, THUMB, exp_block_carve) {
    PUSH(4-7, LR);
    const u32 list = R(0), f = R(1), p = R(2), n = R(3), dir = STACK_ARG(4);
    const u32 h = p - 16;
    const u32 region = SP_ALLOC(8);
    R(0) = region;
    R(1) = f;
    CALL(exp_block_region);
    const u32 r_start = mem_read32(region + 0), r_end = mem_read32(region + 4);
    R(0) = list;
    R(1) = f;
    CALL(exp_block_list_remove);
    u32 prev = R(0);

    u32 used_start = r_start;
    if (h - r_start >= 20) {
        mem_write32(region + 0, r_start);
        mem_write32(region + 4, h);
        R(0) = region;
        R(1) = FREE_KIND;
        CALL(exp_block_init);
        R(1) = R(0);
        R(0) = list;
        R(2) = prev;
        CALL(exp_block_list_insert);
        prev = R(0);
        used_start = h;
    }
    u32 used_end = r_end;
    if (r_end - (p + n) >= 20) {
        mem_write32(region + 0, p + n);
        mem_write32(region + 4, r_end);
        R(0) = region;
        R(1) = FREE_KIND;
        CALL(exp_block_init);
        R(1) = R(0);
        R(0) = list;
        R(2) = prev;
        CALL(exp_block_list_insert);
        used_end = p + n;
    }
    if (mem_read32(list - 4) & 1) {  // the header's options: zero new blocks
        R(0) = 0;
        R(1) = used_start;
        R(2) = used_end - used_start;
        CALL(cpu_fill32);
    }
    mem_write32(region + 0, h);
    mem_write32(region + 4, used_end);
    R(0) = region;
    R(1) = USED_KIND;
    CALL(exp_block_init);
    u32 attr = (dir & 1) << 15;
    attr |= ((h - used_start) & 0x7F) << 8;
    attr |= mem_read16(list + 16) & 0xFF;  // group id at heap + 52
    mem_write16(h + 2, (u16)attr);
    R(0) = list + 8;
    R(1) = h;
    R(2) = mem_read32(list + 12);  // behind the newest used block
    CALL(exp_block_list_insert);
    SP_FREE(8);
    R(0) = p;
    POP_RETURN();
}

// r0 = heap, r1 = size (a multiple of 4), r2 = alignment: the lowest block
// that fits (first fit) or the smallest, lowest of equals (nearest fit).
GUEST_FN(main, 0x020171F8, THUMB, exp_alloc_head) {
    PUSH(4-7, LR);
    const u32 heap = R(0), size = R(1), a = R(2);
    const bool first_fit = (mem_read16(heap + 54) & 1) == 0;
    u32 best = 0, best_size = 0xFFFFFFFF, best_p = 0;
    for (u32 f = mem_read32(heap + 36); f != 0; f = blk_next(f)) {
        LOOP_BACK();
        const u32 p = (f + 16 + a - 1) & (0u - a);
        const u32 need = size + (p - (f + 16));
        const u32 fs = blk_size(f);
        if (fs < need || best_size <= fs) continue;
        best = f;
        best_size = fs;
        best_p = p;
        if (first_fit || fs == size) break;
    }
    if (best == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(4);
    mem_write32(SP, 0);
    R(0) = heap + 36;
    R(1) = best;
    R(2) = best_p;
    R(3) = size;
    CALL(exp_block_carve);
    SP_FREE(4);
    POP_RETURN();
}

// The same from the last free block downward, placing the block as high as
// it fits; ties keep the highest block.
GUEST_FN(main, 0x02017274, THUMB, exp_alloc_tail) {
    PUSH(4-7, LR);
    const u32 heap = R(0), size = R(1), a = R(2);
    const bool first_fit = (mem_read16(heap + 54) & 1) == 0;
    u32 best = 0, best_size = 0xFFFFFFFF, best_p = 0;
    for (u32 f = mem_read32(heap + 40); f != 0; f = blk_prev(f)) {
        LOOP_BACK();
        const u32 fs = blk_size(f);
        const u32 p = (f + 16 + fs - size) & (0u - a);
        if ((i32)(p - (f + 16)) < 0 || best_size <= fs) continue;
        best = f;
        best_size = fs;
        best_p = p;
        if (first_fit || fs == size) break;
    }
    if (best == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(4);
    mem_write32(SP, 1);
    R(0) = heap + 36;
    R(1) = best;
    R(2) = best_p;
    R(3) = size;
    CALL(exp_block_carve);
    SP_FREE(4);
    POP_RETURN();
}

// r0 = free list, r1 = region {start, end} (updated as it merges): gives
// the region back, merged with the free blocks it touches. 0 when it is
// too small to hold a block header and touches no free block.
GUEST_FN(main, 0x020172E8, THUMB, exp_free_region) {
    PUSH(4-7, LR);
    const u32 list = R(0), region = R(1);
    u32 start = mem_read32(region + 0), end = mem_read32(region + 4);
    u32 prev = 0, f = mem_read32(list + 0);
    while (f != 0 && f < start) {
        LOOP_BACK();
        prev = f;
        f = blk_next(f);
    }
    if (f != 0 && f == end) {
        end = f + 16 + blk_size(f);
        mem_write32(region + 4, end);
        R(0) = list;
        R(1) = f;
        CALL(exp_block_list_remove);
    }
    if (prev != 0 && prev + 16 + blk_size(prev) == start) {
        start = prev;
        mem_write32(region + 0, start);
        R(0) = list;
        R(1) = prev;
        CALL(exp_block_list_remove);
        prev = R(0);
    }
    if (end - start < 16) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = region;
    R(1) = FREE_KIND;
    CALL(exp_block_init);
    R(1) = R(0);
    R(0) = list;
    R(2) = prev;
    CALL(exp_block_list_insert);
    R(0) = 1;
    POP_RETURN();
}

// r0 = start, r1 = size, r2 = options.
GUEST_FN(main, 0x02017374, THUMB, exp_heap_create) {
    PUSH(LR);
    const u32 start = (R(0) + 3) & ~3u;
    const u32 end = (R(0) + R(1)) & ~3u;
    if (start > end || end - start <= 75) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = start;
    R(1) = end;
    CALL(exp_heap_init);
    POP_RETURN();
}

// r0 = heap, r1 = size, r2 = alignment: negative takes the tail end.
GUEST_FN(main, 0x0201739C, THUMB, exp_heap_alloc) {
    u32 size = R(1) == 0 ? 1 : R(1);
    R(1) = (size + 3) & ~3u;
    if ((i32)R(2) < 0) {
        R(2) = 0u - R(2);
        TAIL(exp_alloc_tail);
    }
    TAIL(exp_alloc_head);
}

// r0 = heap, r1 = block, r2 = new size: grows into the free block right
// behind it or gives its tail back; the block never moves. Returns the
// resulting size, 0 when it cannot grow.
GUEST_FN(main, 0x020173BC, THUMB, exp_heap_resize) {
    PUSH(4-7, LR);
    const u32 heap = R(0), p = R(1);
    const u32 n = (R(2) + 3) & ~3u;
    const u32 h = p - 16;
    const u32 old = blk_size(h);
    if (n == old) {
        R(0) = n;
        POP_RETURN();
    }
    const u32 region = SP_ALLOC(8);
    if (n < old) {
        mem_write32(h + 4, n);
        mem_write32(region + 0, p + n);
        mem_write32(region + 4, h + 16 + old);
        R(0) = heap + 36;
        R(1) = region;
        CALL(exp_free_region);
        if (R(0) == 0) mem_write32(h + 4, old);
        SP_FREE(8);
        R(0) = blk_size(h);
        POP_RETURN();
    }
    u32 g = mem_read32(heap + 36);
    while (g != 0 && g != h + 16 + old) {
        LOOP_BACK();
        g = blk_next(g);
    }
    if (g == 0 || old + 16 + blk_size(g) < n) {
        SP_FREE(8);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = region;
    R(1) = g;
    CALL(exp_block_region);
    const u32 g_end = mem_read32(region + 4);
    R(0) = heap + 36;
    R(1) = g;
    CALL(exp_block_list_remove);
    const u32 prev = R(0);
    u32 new_end = p + n;
    if (g_end - new_end < 16) new_end = g_end;
    mem_write32(h + 4, new_end - p);
    if (g_end - new_end > 15) {
        mem_write32(region + 0, new_end);
        mem_write32(region + 4, g_end);
        R(0) = region;
        R(1) = FREE_KIND;
        CALL(exp_block_init);
        R(1) = R(0);
        R(0) = heap + 36;
        R(2) = prev;
        CALL(exp_block_list_insert);
    }
    if (mem_read32(heap + 32) & 1) {
        R(0) = 0;
        R(1) = h + 16 + old;
        R(2) = new_end - (h + 16 + old);
        CALL(cpu_fill32);
    }
    SP_FREE(8);
    R(0) = blk_size(h);
    POP_RETURN();
}

// r0 = heap, r1 = block: back to the free set. Neither the kind nor the
// owner of the block is checked.
GUEST_FN(main, 0x020174A4, THUMB, exp_heap_free) {
    PUSH(4-5, LR);
    const u32 heap = R(0), h = R(1) - 16;
    const u32 region = SP_ALLOC(8);
    R(0) = region;
    R(1) = h;
    CALL(exp_block_region);
    R(0) = heap + 44;
    R(1) = h;
    CALL(exp_block_list_remove);
    R(0) = heap + 36;
    R(1) = region;
    CALL(exp_free_region);
    SP_FREE(8);
    POP_RETURN();
}

// r0 = heap: the size fields of all free blocks added up.
GUEST_FN(main, 0x020174D0, THUMB, exp_heap_total_free) {
    u32 total = 0;
    for (u32 f = mem_read32(R(0) + 36); f != 0; f = blk_next(f)) {
        LOOP_BACK();
        total += blk_size(f);
    }
    R(0) = total;
    RETURN();
}

// r0 = heap, r1 = alignment (its sign ignored): the most one head
// allocation could get.
GUEST_FN(main, 0x020174E8, THUMB, exp_heap_largest_free) {
    const u32 a = (i32)R(1) < 0 ? 0u - R(1) : R(1);
    u32 best = 0;
    for (u32 f = mem_read32(R(0) + 36); f != 0; f = blk_next(f)) {
        LOOP_BACK();
        const u32 p = (f + 16 + a - 1) & (0u - a);
        const u32 end = f + 16 + blk_size(f);
        if (p < end && end - p > best) best = end - p;
    }
    R(0) = best;
    RETURN();
}

// Names other parts of the program use for these routines.
GUEST_ALIAS(exp_heap_resize_block, exp_heap_resize);
GUEST_ALIAS(exp_heap_free_size, exp_heap_total_free);
