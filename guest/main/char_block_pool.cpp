// The character block pool's slots and its two allocators: text canvases and
// other 2D objects keep their sprite characters in blocks of one buffer,
// handed out upward from its start and downward from its end, and uploaded
// to sprite character memory once a frame.
#include "guest.h"
#include "log.h"

namespace {

enum : u32 {
    POOL = 0x02068E70,
    P_BUFFER = 0,
    P_ALLOC0 = 8,
    ALLOC_SIZE = 340,
    // CharBlockAlloc
    A_IN_USE = 320,
    A_DIRECTION = 324,
    A_START = 328,
    A_CURRENT = 332,
    A_HANDED_OUT = 336,
    SLOTS = 20,
    SLOT_SIZE = 16,
    // CharBlockSlot
    S_FIRST = 0,
    S_SIZE = 4,
    S_TARGET = 8,
    S_ENGINE = 12,
    S_ZERO = 13,
};

void slot_clear(u32 s) {
    mem_write32(s + S_FIRST, 0xFFFFFFFF);
    mem_write32(s + S_SIZE, 0xFFFFFFFF);
    mem_write32(s + S_TARGET, 0xFFFFFFFF);
}

// The game hands out a 21st slot past the slot array (over the allocator's
// own counters) and lets the two ends of the pool run into each other; the
// text drawn into such a block overwrites another object's characters, or
// the caller is left with no block and draws at guest address 0. Neither can
// go on sensibly, so both stop the program with the allocator named.
void check_take(u32 alloc, i32 size) {
    const i32 in_use = (i16)mem_read16(alloc + A_IN_USE);
    const u32 up = POOL + P_ALLOC0, down = up + ALLOC_SIZE;
    const char *which = alloc == up ? "upward" : alloc == down ? "downward" : "unlisted";
    if (in_use >= (i32)SLOTS || in_use < 0)
        rt_fatal("character block pool: the %s allocator at %08x has no free slot (%d in use) for a block of %d units\n",
                 which, alloc, in_use, size);
    if (alloc != up && alloc != down) return;
    const u32 dir = mem_read32(alloc + A_DIRECTION);
    const i64 cur = (i32)mem_read32(alloc + A_CURRENT);
    const i64 low_end = alloc == up ? (dir == 0 ? cur + size : cur) : (i32)mem_read32(up + A_CURRENT);
    const i64 high_end = alloc == down ? (dir == 1 ? cur - size : cur) : (i32)mem_read32(down + A_CURRENT);
    // Only a pool with both ends set up can cross.
    if ((i32)mem_read32(up + A_START) < 0 || (i32)mem_read32(down + A_START) < 0) return;
    if (low_end > high_end)
        rt_fatal("character block pool: a block of %d units from the %s allocator crosses the other end "
                 "(upward end at unit %lld, downward end at unit %lld)\n",
                 size, which, (long long)low_end, (long long)high_end);
}

}  // namespace

GUEST_FN(main, 0x0203CD5C, ARM, char_block_slot_ctor) {
    slot_clear(R(0));
    mem_write8(R(0) + S_ENGINE, 0);
    mem_write8(R(0) + S_ZERO, 0);
    RETURN();
}

GUEST_FN(main, 0x0203CD7C, ARM, char_block_slot_dtor) { RETURN(); }

GUEST_FN(main, 0x0203CD80, ARM, char_block_slot_clear) {
    mem_write8(R(0) + S_ENGINE, 0);
    slot_clear(R(0));
    RETURN();
}

// (slot, first unit, size, target; the engine flag on the stack)
GUEST_FN(main, 0x0203CD9C, ARM, char_block_slot_set) {
    mem_write32(R(0) + S_FIRST, R(1));
    mem_write32(R(0) + S_SIZE, R(2));
    mem_write32(R(0) + S_TARGET, R(3));
    mem_write8(R(0) + S_ENGINE, (u8)STACK_ARG(4));
    RETURN();
}

// Every slot addresses the one pool.
GUEST_FN(main, 0x0203CDB0, ARM, char_block_slot_address) {
    R(0) = mem_read32(POOL + P_BUFFER) + 4 * mem_read32(R(0) + S_FIRST);
    RETURN();
}

GUEST_FN(main, 0x0203CDC8, ARM, char_block_slot_upload) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((i32)mem_read32(R(4) + S_TARGET) < 0) POP_RETURN();
    const u32 image = SP_ALLOC(16);
    R(0) = image;
    CALL(g2d_image_proxy_init);
    R(0) = R(4);
    CALL(char_block_slot_address);
    R(1) = mem_read32(R(4) + S_TARGET);
    R(2) = mem_read8(R(4) + S_ENGINE) ? 2 : 1;
    R(3) = image;
    CALL(g2d_load_image);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x0203CE1C, ARM, char_block_alloc_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 0; i < SLOTS; i++) {
        LOOP_BACK();
        R(0) = R(4) + SLOT_SIZE * i;
        CALL(char_block_slot_ctor);
    }
    mem_write16(R(4) + A_IN_USE, 0);
    mem_write32(R(4) + A_DIRECTION, 0);
    mem_write32(R(4) + A_START, 0xFFFFFFFF);
    mem_write32(R(4) + A_CURRENT, 0xFFFFFFFF);
    mem_write32(R(4) + A_HANDED_OUT, 0xFFFFFFFF);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203CE74, ARM, char_block_alloc_reset) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (R(5) = 0; (i32)R(5) < (i16)mem_read16(R(4) + A_IN_USE); R(5)++) {
        LOOP_BACK();
        R(0) = R(4) + SLOT_SIZE * R(5);
        CALL(char_block_slot_clear);
    }
    mem_write16(R(4) + A_IN_USE, 0);
    mem_write32(R(4) + A_CURRENT, mem_read32(R(4) + A_START));
    mem_write32(R(4) + A_HANDED_OUT, 0);
    POP_RETURN();
}

// (allocator, size in units, target, engine flag) -> the slot
GUEST_FN(main, 0x0203CECC, ARM, char_block_alloc_take) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 size = R(1), target = R(2), engine = R(3) & 0xFF;
    check_take(R(4), (i32)size);
    const u32 dir = mem_read32(R(4) + A_DIRECTION);
    const u32 cur = mem_read32(R(4) + A_CURRENT);
    const u32 first = dir == 0 ? cur : dir == 1 ? cur - size : 0;
    const u32 slot = R(4) + SLOT_SIZE * (u32)(i32)(i16)mem_read16(R(4) + A_IN_USE);
    SP_ALLOC(8);
    mem_write32(SP, engine);
    R(0) = slot;
    R(1) = first;
    R(2) = size;
    R(3) = target;
    CALL(char_block_slot_set);
    SP_FREE(8);
    if (dir == 0) mem_write32(R(4) + A_CURRENT, cur + size);
    else if (dir == 1) mem_write32(R(4) + A_CURRENT, cur - size);
    mem_write32(R(4) + A_HANDED_OUT, mem_read32(R(4) + A_HANDED_OUT) + size);
    mem_write16(R(4) + A_IN_USE, mem_read16(R(4) + A_IN_USE) + 1);
    R(0) = slot;
    POP_RETURN();
}

GUEST_FN(main, 0x0203CF74, ARM, char_block_alloc_upload_all) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (R(5) = 0; (i32)R(5) < (i16)mem_read16(R(4) + A_IN_USE); R(5)++) {
        LOOP_BACK();
        R(0) = R(4) + SLOT_SIZE * R(5);
        CALL(char_block_slot_upload);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203CFB0, ARM, char_block_pool_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + 0, 0);
    mem_write32(R(4) + 4, 0);
    // The array construction of the guest's support library, done here.
    for (u32 i = 0; i < 2; i++) {
        R(0) = R(4) + P_ALLOC0 + ALLOC_SIZE * i;
        CALL(char_block_alloc_ctor);
    }
    const u32 up = R(4) + P_ALLOC0, down = up + ALLOC_SIZE;
    mem_write32(up + A_DIRECTION, 0);
    mem_write32(up + A_START, 0);
    R(0) = up;
    CALL(char_block_alloc_reset);
    mem_write32(down + A_DIRECTION, 1);
    mem_write32(down + A_START, (u32)((i32)mem_read32(R(4) + 4) / 4));
    R(0) = down;
    CALL(char_block_alloc_reset);
    R(0) = R(4);
    POP_RETURN();
}

// Names the 2D layer's code gives the same routines.
GUEST_ALIAS(staging_entry_clear, char_block_slot_clear);
GUEST_ALIAS(staging_entry_address, char_block_slot_address);
GUEST_ALIAS(staging_area_reset, char_block_alloc_reset);
GUEST_ALIAS(staging_area_alloc, char_block_alloc_take);
GUEST_ALIAS(staging_area_upload_all, char_block_alloc_upload_all);
GUEST_ALIAS(obj_char_staging_ctor, char_block_pool_ctor);
