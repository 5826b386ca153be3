// The OBJ character staging buffer: one main-memory buffer per game mode in
// which text sprites draw their characters before they are copied to OBJ
// VRAM. A low area grows up from the buffer's start and a high area down from
// its end; the high area is emptied at every display phase, so its blocks
// live for one frame. Drawings hold their block through a small holder
// object reached by virtual calls.
#include "guest.h"
#include "log.h"

namespace {

enum : u32 {
    STAGING = 0x02068E70,
    HEAP_WORD = 0x027E0CE4,
    // ObjCharStaging
    S_BUFFER = 0,
    S_SIZE = 4,
    S_AREA0 = 8,
    AREA_SIZE = 340,
    // StagingArea
    A_ENTRY_COUNT = 320,
    A_DIRECTION = 324,
    A_START = 328,
    A_CURRENT = 332,
    A_IN_USE = 336,
    AREA_ENTRIES = 20,
    ENTRY_SIZE = 16,
    // holders
    H_ENTRY = 4,
    VT_HOLDER = 0x02057FF4,
    VT_HOLDER_LOW = 0x02057FDC,
    VT_HOLDER_HIGH = 0x02057FC4,
    BIG_MODE_BYTES = 0x5400,
    MODE_BYTES = 0x4700,
};

}  // namespace

GUEST_FN(main, 0x0203D030, ARM, staging_area_dtor) {
    // The entries' destructor is empty: running it over the 20 entries
    // leaves nothing to do.
    RETURN();
}

GUEST_FN(main, 0x0203D054, ARM, obj_char_staging_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 2; i-- > 0;) {
        R(0) = R(4) + S_AREA0 + AREA_SIZE * i;
        CALL(staging_area_dtor);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D07C, ARM, obj_char_staging_setup) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 mode = R(1);
    const u32 size = (mode == 3 || mode == 6) ? BIG_MODE_BYTES : MODE_BYTES;
    mem_write32(R(4) + S_SIZE, size);
    R(0) = size;
    R(1) = mem_read32(HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc_array);
    mem_write32(R(4) + S_BUFFER, R(0));
    const u32 low = R(4) + S_AREA0, high = low + AREA_SIZE;
    mem_write32(low + A_DIRECTION, 0);
    mem_write32(low + A_START, 0);
    R(0) = low;
    CALL(staging_area_reset);
    mem_write32(high + A_DIRECTION, 1);
    mem_write32(high + A_START, size / 4);
    R(0) = high;
    CALL(staging_area_reset);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D108, ARM, obj_char_staging_release) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(R(4) + S_BUFFER);
    CALL(mem_free_array);
    mem_write32(R(4) + S_BUFFER, 0);
    POP_RETURN();
}

// The game checks neither the 20 entries of an area nor the room between the
// two areas. A refused request would leave its holder without a block and
// the text drawn at guest address 0, so a request past either limit stops
// the program with what was asked.
GUEST_FN(main, 0x0203D124, ARM, obj_char_staging_alloc) {
    PUSH(LR);
    const u32 staging = R(0);
    const u32 area = staging + S_AREA0 + AREA_SIZE * R(1);
    const u32 words = (R(2) + 3) >> 2;
    const u32 dest = R(3);
    const u32 engine = STACK_ARG(4) & 0xFF;
    const u32 low = staging + S_AREA0, high = low + AREA_SIZE;
    const i32 low_top = (i32)mem_read32(low + A_CURRENT);
    const i32 high_bottom = (i32)mem_read32(high + A_CURRENT);
    const bool full = (i16)mem_read16(area + A_ENTRY_COUNT) >= (i32)AREA_ENTRIES;
    const bool overlap = (i64)low_top + (i64)(i32)words > (i64)high_bottom;
    if (full)
        rt_fatal("character block pool: area %u has no free entry (20 in use) for %u bytes\n", (R(1) & 1), R(2));
    if (overlap)
        rt_fatal("character block pool: %u bytes in area %u would cross the other area (low end at unit %d, high "
                 "end at unit %d)\n",
                 R(2), (R(1) & 1), low_top, high_bottom);
    SP_ALLOC(8);
    mem_write32(SP, engine);
    R(0) = area;
    R(1) = words;
    R(2) = dest;
    CALL(staging_area_alloc);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D14C, ARM, obj_char_staging_flush) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + S_AREA0;
    CALL(staging_area_upload_all);
    R(0) = R(4) + S_AREA0 + AREA_SIZE;
    CALL(staging_area_upload_all);
    R(0) = R(4) + S_AREA0 + AREA_SIZE;
    CALL(staging_area_reset);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D170, ARM, char_block_address) {
    const u32 entry = mem_read32(R(0) + H_ENTRY);
    if (entry == 0) {
        R(0) = 0;
        RETURN();
    }
    R(0) = entry;
    TAIL(staging_entry_address);
}

GUEST_FN(main, 0x0203D18C, ARM, char_block_holder_low_ctor) {
    mem_write32(R(0), VT_HOLDER);
    mem_write32(R(0), VT_HOLDER_LOW);
    mem_write32(R(0) + H_ENTRY, 0);
    RETURN();
}

GUEST_FN(main, 0x0203D1AC, ARM, char_block_holder_low_dtor) { RETURN(); }

GUEST_FN(main, 0x0203D1B0, ARM, char_block_holder_low_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

namespace {

template <typename Site>
void holder_acquire(CpuContext *ctx, Site site_, u32 area, u32 ret1, u32 ret2) {
    const u32 holder = R(0), owner = R(1), size = R(2);
    if (mem_read32(holder + H_ENTRY) != 0) {
        R(0) = 0;
        return;
    }
    R(0) = owner;
    CALL(surface_engine_get, ret1);
    const u32 engine = R(0);
    SP_ALLOC(8);
    mem_write32(SP, engine);
    R(0) = STAGING;
    R(1) = area;
    R(2) = size;
    R(3) = 0xFFFFFFFF;
    CALL(obj_char_staging_alloc, ret2);
    SP_FREE(8);
    mem_write32(holder + H_ENTRY, R(0));
    R(0) = 1;
}

}  // namespace

GUEST_FN(main, 0x0203D1C4, ARM, char_block_holder_low_acquire) {
    PUSH(LR);
    holder_acquire(ctx, site_, 0, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x0203D210, ARM, char_block_holder_high_ctor) {
    mem_write32(R(0), VT_HOLDER);
    mem_write32(R(0), VT_HOLDER_HIGH);
    mem_write32(R(0) + H_ENTRY, 0);
    RETURN();
}

GUEST_FN(main, 0x0203D230, ARM, char_block_holder_high_dtor) { RETURN(); }

GUEST_FN(main, 0x0203D234, ARM, char_block_holder_high_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D248, ARM, char_block_holder_high_acquire) {
    PUSH(LR);
    holder_acquire(ctx, site_, 1, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x0203D294, ARM, char_block_holder_release) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 entry = mem_read32(R(4) + H_ENTRY);
    if (entry != 0) {
        R(0) = entry;
        CALL(staging_entry_clear);
        mem_write32(R(4) + H_ENTRY, 0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D2B8, ARM, char_block_holder_dtor) { RETURN(); }

GUEST_FN(main, 0x0203D2BC, ARM, char_block_holder_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D2D0, ARM, char_block_holder_nop) { RETURN(); }

GUEST_FN(main, 0x0203D638, ARM, display_phase_2d_step) {
    PUSH(LR);
    CALL(widget_pool_get);
    CALL(widget_pool_display_update);
    R(0) = STAGING;
    CALL(obj_char_staging_flush);
    POP_RETURN();
}
