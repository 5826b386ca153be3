// The sound heap: a frame heap with a stack of levels on top. Every block
// carries a release callback; going back to an earlier level (or clearing
// the heap) runs the callbacks of every block above it, newest first, and
// then waits until the ARM7 driver has processed everything sent so far, so
// the driver never reads data whose memory is handed out again.
//
// SndHeap (16 bytes, the handle): +0 frame heap, +4 ObjList of levels (node
// at level +12; its count at +12 is the level count).
// SndHeapLevel (20 bytes): +0 ObjList of blocks (node at block +0), +12 node.
// SndHeapBlock (32-byte header before the data): +0 node, +8 requested size,
// +12 release callback, +16 and +20 its two arguments.
#include "guest.h"

// The names the sound library gives the list and frame-heap routines.
GUEST_ALIAS(obj_list_init, list_init);
GUEST_ALIAS(obj_list_append, list_append);
GUEST_ALIAS(obj_list_insert, list_insert);
GUEST_ALIAS(obj_list_remove, list_remove);
GUEST_ALIAS(obj_list_next, list_next);
GUEST_ALIAS(obj_list_prev, list_prev);
GUEST_ALIAS(frm_heap_record_state, frm_heap_save_state);
GUEST_ALIAS(frm_heap_free_by_state, frm_heap_load_state);
GUEST_ALIAS(frm_heap_free, frm_heap_free_all);

namespace {
enum : u32 {
    HEAP_FRAME = 0,
    HEAP_LEVELS = 4,
    HEAP_LEVEL_COUNT = 12,
    BLOCK_HEADER = 32,
    BLOCK_SIZE = 8,
    BLOCK_CALLBACK = 12,
    BLOCK_ARG1 = 16,
    BLOCK_ARG2 = 20,
};

// Releases the heap's last level: the callbacks of its blocks, last block
// first, then the level leaves the level list. Returns whether a callback
// ran. The three calls return to `ret_prev`, `ret_callback`, `ret_remove`
// of the function that asked.
bool release_last_level(CpuContext *ctx, auto site_, u32 heap, u32 level, u32 ret_prev, u32 ret_callback,
                        u32 ret_remove) {
    bool ran = false;
    u32 block = 0;
    for (;;) {
        LOOP_BACK();
        R(0) = level;
        R(1) = block;
        CALL(obj_list_prev, ret_prev);
        block = R(0);
        if (block == 0) break;
        const u32 callback = mem_read32(block + BLOCK_CALLBACK);
        if (callback != 0) {
            R(0) = block + BLOCK_HEADER;
            R(1) = mem_read32(block + BLOCK_SIZE);
            R(2) = mem_read32(block + BLOCK_ARG1);
            R(3) = mem_read32(block + BLOCK_ARG2);
            CALL_REG(callback, ret_callback);
            ran = true;
        }
    }
    R(0) = heap + HEAP_LEVELS;
    R(1) = level;
    CALL(obj_list_remove, ret_remove);
    return ran;
}
}  // namespace

// r0 = area, r1 = size: the heap's header at the area's start (aligned to
// 4), its frame heap over the rest; 0 when the area cannot hold them.
GUEST_FN(main, 0x0201F000, ARM, snd_heap_create) {
    PUSH(4-6, LR);
    R(4) = (R(0) + 3) & ~3u;   // header
    R(5) = R(0) + R(1);        // end
    if (R(4) > R(5) || R(5) - R(4) < 16) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4) + 16;
    R(1) = R(5) - R(4) - 16;
    R(2) = 0;
    CALL(frm_heap_create);
    R(6) = R(0);
    if (R(6) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = R(6);
    CALL(snd_heap_init);
    if (R(0) != 0) {
        R(0) = R(4);
        POP_RETURN();
    }
    R(0) = R(6);
    CALL(frm_heap_destroy);
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0201F070, ARM, snd_heap_destroy) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(snd_heap_clear);
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    CALL(frm_heap_destroy);
    POP_RETURN();
}

// Every level released (callbacks newest first), the frame heap emptied,
// a wait for the driver when a callback ran, and level 0 again.
GUEST_FN(main, 0x0201F088, ARM, snd_heap_clear) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    bool ran = false;
    for (;;) {
        LOOP_BACK();
        R(0) = R(4) + HEAP_LEVELS;
        R(1) = 0;
        CALL(obj_list_prev);
        R(5) = R(0);
        if (R(5) == 0) break;
        const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE(), r3 = NEXT_SITE();
        if (release_last_level(ctx, site_, R(4), R(5), r1, r2, r3)) ran = true;
    }
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    R(1) = 3;
    CALL(frm_heap_free);
    if (ran) CALL(snd_driver_wait_idle);
    R(0) = R(4);
    CALL(snd_heap_new_level);
    POP_RETURN();
}

// r0 = heap, r1 = size, r2 = release callback, r3 = its first argument,
// stack = its second: a block of the current level, 32-byte aligned, or 0.
GUEST_FN(main, 0x0201F144, ARM, snd_heap_alloc) {
    const u32 arg2 = STACK_ARG(4);
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = arg2;
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    R(1) = ((R(5) + 31) & ~31u) + BLOCK_HEADER;
    R(2) = 32;
    CALL(frm_heap_alloc);
    const u32 block = R(0);
    if (block == 0) POP_RETURN();
    mem_write32(block + BLOCK_SIZE, R(5));
    mem_write32(block + BLOCK_CALLBACK, R(6));
    mem_write32(block + BLOCK_ARG1, R(7));
    mem_write32(block + BLOCK_ARG2, R(8));
    R(0) = R(4) + HEAP_LEVELS;
    R(1) = 0;
    CALL(obj_list_prev);
    R(1) = block;
    CALL(obj_list_append);
    R(0) = block + BLOCK_HEADER;
    POP_RETURN();
}

// Opens a new level over what is allocated now; its number, or -1.
GUEST_FN(main, 0x0201F1AC, ARM, snd_heap_save_state) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read16(R(4) + HEAP_LEVEL_COUNT);
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    R(1) = R(5);
    CALL(frm_heap_record_state);
    if (R(0) == 0) {
        R(0) = 0xFFFFFFFFu;
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(snd_heap_new_level);
    if (R(0) == 0) {
        // Drop the state just recorded.
        R(0) = mem_read32(R(4) + HEAP_FRAME);
        R(1) = 0;
        CALL(frm_heap_free_by_state);
        R(0) = 0xFFFFFFFFu;
        POP_RETURN();
    }
    R(0) = mem_read16(R(4) + HEAP_LEVEL_COUNT) - 1;
    POP_RETURN();
}

// r0 = heap, r1 = level: back to the state right after that level was
// opened; level 0 clears the heap.
GUEST_FN(main, 0x0201F1F8, ARM, snd_heap_load_state) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) == 0) {
        R(0) = R(4);
        CALL(snd_heap_clear);
        POP_RETURN();
    }
    bool ran = false;
    while (R(5) < mem_read16(R(4) + HEAP_LEVEL_COUNT)) {
        LOOP_BACK();
        R(0) = R(4) + HEAP_LEVELS;
        R(1) = 0;
        CALL(obj_list_prev);
        R(6) = R(0);
        const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE(), r3 = NEXT_SITE();
        if (release_last_level(ctx, site_, R(4), R(6), r1, r2, r3)) ran = true;
    }
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    R(1) = R(5);
    CALL(frm_heap_free_by_state);
    if (ran) CALL(snd_driver_wait_idle);
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    R(1) = mem_read16(R(4) + HEAP_LEVEL_COUNT);
    CALL(frm_heap_record_state);
    R(0) = R(4);
    CALL(snd_heap_new_level);
    POP_RETURN();
}

GUEST_FN(main, 0x0201F2CC, ARM, snd_heap_get_level) {
    R(0) = mem_read16(R(0) + HEAP_LEVEL_COUNT) - 1;
    RETURN();
}

GUEST_FN(main, 0x0201F2D8, ARM, snd_heap_level_init) {
    R(1) = 0;
    TAIL(obj_list_init);
}

// r0 = header, r1 = frame heap: the level list and level 0.
GUEST_FN(main, 0x0201F2E8, ARM, snd_heap_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(4) + HEAP_LEVELS;
    R(1) = 12;
    CALL(obj_list_init);
    mem_write32(R(4) + HEAP_FRAME, R(5));
    R(0) = R(4);
    CALL(snd_heap_new_level);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0201F31C, ARM, snd_heap_new_level) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(0) = mem_read32(R(4) + HEAP_FRAME);
    R(1) = 20;
    R(2) = 4;
    CALL(frm_heap_alloc);
    R(5) = R(0);
    if (R(5) == 0) POP_RETURN();
    R(0) = R(5);
    CALL(snd_heap_level_init);
    R(0) = R(4) + HEAP_LEVELS;
    R(1) = R(5);
    CALL(obj_list_append);
    R(0) = 1;
    POP_RETURN();
}
