// The game's memory API: allocation and release entries that pick the
// allocator by the heap's tag, and the unit heap set, a unit heap of
// fixed-size units with a run map on the side so that one request may take
// several consecutive units.
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 TAG_EXPH = 0x45585048, TAG_FRMH = 0x46524D48;
constexpr u32 TAG_UNTH = 0x554E5448, TAG_UNSH = 0x554E5348;

constexpr u32 MAIN_EXP_HEAP_WORD = 0x027E0CE4;
constexpr u32 UNIT_HEAP_A_WORD = 0x027E0F80;
constexpr u32 UNIT_HEAP_B_WORD = 0x027E0F84;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0;

constexpr u32 NAME_DEFAULT = 0x020576B8, NAME_ACTOR = 0x020576BC;
constexpr u32 NAME_UNIT_B = 0x020576C0, NAME_UNIT_A = 0x020576C8;

// HeapHeader fields.
constexpr u32 HH_TAG = 0, HH_AREA = 24, HH_KIND_WORD = 36, HH_UNIT = 40;
// UnitHeapSet fields.
constexpr u32 US_HEAP = 0, US_AREA = 4, US_COUNT = 8, US_UNIT = 12, US_MAP = 16, US_MAP_LEN = 20;

// The run map keeps a run's length in its first byte: a longer run cannot
// be represented.
constexpr u32 MAX_RUN_UNITS = 255;

u32 main_exp_heap() { return mem_read32(MAIN_EXP_HEAP_WORD); }

}  // namespace

// ---- Allocation and release entries -------------------------------------------

// mem_alloc(size, heap, alignment): heap_alloc_any(heap, size, alignment),
// which never returns without a block.
GUEST_FN(main, 0x0202E9D8, ARM, mem_alloc) {
    R(3) = R(0);
    R(0) = R(1);
    R(1) = R(3);
    TAIL(heap_alloc_any);
}

GUEST_FN(main, 0x0202E9F0, ARM, mem_alloc_array) {
    R(3) = R(0);
    R(0) = R(1);
    R(1) = R(3);
    TAIL(heap_alloc_any);
}

GUEST_FN(main, 0x0202EA08, ARM, mem_free) { TAIL(heap_free_any); }
GUEST_FN(main, 0x0202EA14, ARM, mem_free_array) { TAIL(heap_free_any); }

// The object runtime's allocators: the main expanded heap, alignment 4.
GUEST_FN(main, 0x0202E998, ARM, mem_alloc_default) {
    R(1) = R(0);
    R(0) = main_exp_heap();
    R(2) = 4;
    TAIL(heap_alloc_any);
}

GUEST_FN(main, 0x0202E9B8, ARM, mem_alloc_default_alt) {
    R(1) = R(0);
    R(0) = main_exp_heap();
    R(2) = 4;
    TAIL(heap_alloc_any);
}

// mem_free_and_return(block) -> block.
GUEST_FN(main, 0x0202C094, THUMB, mem_free_and_return) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// heap_free_any(block): into the expanded heap or unit heap set that owns
// it; frame-heap blocks, plain unit-heap blocks and foreign addresses stay.
GUEST_FN(main, 0x0202E944, ARM, heap_free_any) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (R(4) == 0) POP_RETURN();
    CALL(heap_find_owner);
    R(5) = R(0);
    if (R(5) == 0) POP_RETURN();
    const u32 tag = mem_read32(R(5) + HH_TAG);
    if (tag == TAG_EXPH) {
        R(0) = R(5);
        R(1) = R(4);
        CALL(exp_heap_free);
    } else if (tag == TAG_UNSH) {
        R(0) = R(5);
        CALL(unit_heap_set_of);
        R(1) = R(4);
        CALL(unit_heap_set_free);
    }
    POP_RETURN();
}

// ---- Unit heap sets ------------------------------------------------------------

GUEST_FN(main, 0x0202EA20, THUMB, unit_heap_set_clear) {
    for (u32 off = 0; off < 24; off += 4) mem_write32(R(0) + off, 0);
    RETURN();
}

// unit_heap_set_destroy(set) -> set; the caller frees the record.
GUEST_FN(main, 0x0202EA30, THUMB, unit_heap_set_destroy) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + US_HEAP) != 0) {
        R(0) = R(4);
        CALL(unit_heap_set_release);
    }
    R(0) = R(4) + US_MAP;
    CALL(unit_heap_set_map_free);
    R(0) = R(4);
    POP_RETURN();
}

// unit_heap_set_create(set, ignored, count, unit size): the unit heap in an
// area of the main expanded heap, retagged as owned by the set, and a run
// map of one byte per unit.
GUEST_FN(main, 0x0202EA4C, THUMB, unit_heap_set_create) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);                         // unit count
    SP_ALLOC(8);
    mem_write32(SP, R(4) + US_AREA);
    R(0) = R(1);
    R(1) = R(5);
    R(2) = R(3);
    R(3) = R(4) + US_HEAP;
    CALL(unit_heap_in_main_create);
    SP_FREE(8);
    const u32 heap = mem_read32(R(4) + US_HEAP);
    mem_write32(heap + HH_TAG, TAG_UNSH);
    mem_write32(heap + HH_KIND_WORD, R(4));
    mem_write32(R(4) + US_COUNT, R(5));
    mem_write32(R(4) + US_UNIT, mem_read32(heap + HH_UNIT));
    R(0) = R(4) + US_MAP;
    R(2) = main_exp_heap();
    R(3) = R(5);
    CALL(unit_heap_set_map_create);
    POP_RETURN();
}

// unit_heap_set_release(set): map, heap and area go; the heap is a plain
// unit heap again before it is destroyed.
GUEST_FN(main, 0x0202EA94, THUMB, unit_heap_set_release) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + US_MAP;
    CALL(unit_heap_set_map_free);
    mem_write32(R(4) + US_UNIT, 0);
    mem_write32(R(4) + US_COUNT, 0);
    mem_write32(mem_read32(R(4) + US_HEAP) + HH_TAG, TAG_UNTH);
    R(0) = R(4) + US_HEAP;
    R(1) = R(4) + US_AREA;
    CALL(unit_heap_in_main_destroy);
    POP_RETURN();
}

// unit_heap_set_alloc(set, size) -> the first unit of the first run of
// enough free units, or 0.
GUEST_FN(main, 0x0202EAB8, ARM, unit_heap_set_alloc) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 unit = mem_read32(R(4) + US_UNIT);
    const u32 n = udiv32(((R(1) + 3) & ~3u) + unit - 1, unit);
    if (n > MAX_RUN_UNITS)
        rt_fatal("unit heap set at %08x: an allocation of %u bytes needs %u units of %u bytes; "
                 "a run cannot be longer than %u units", R(4), R(1), n, unit, MAX_RUN_UNITS);
    R(5) = n;
    R(0) = R(4) + US_MAP;
    R(1) = n;
    CALL(unit_heap_set_find_run);
    const i32 index = (i32)R(0);
    if (index < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 map = mem_read32(R(4) + US_MAP);
    for (u32 k = 0; k < n; k++) {
        LOOP_BACK();
        mem_write8(map + (u32)index + k, (u8)(n - k));
    }
    const u32 heap = mem_read32(R(4) + US_HEAP);
    R(0) = mem_read32(heap + HH_AREA) + unit * (u32)index;
    POP_RETURN();
}

// unit_heap_set_free(set, block): clears the run that starts at the block's
// unit. The block is not checked against the area, as the game has it.
GUEST_FN(main, 0x0202EB38, ARM, unit_heap_set_free) {
    const u32 set = R(0);
    const u32 block = R(1);
    if (block == 0) RETURN();
    const u32 area = mem_read32(mem_read32(set + US_HEAP) + HH_AREA);
    const i32 index = sdiv32((i32)(block - area), (i32)mem_read32(set + US_UNIT));
    const u32 map = mem_read32(set + US_MAP);
    const u32 n = mem_read8(map + (u32)index);
    for (u32 k = 0; k < n; k++) {
        LOOP_BACK();
        mem_write8(map + (u32)index + k, 0);
    }
    RETURN();
}

// unit_heap_set_of(heap) -> the set of a heap tagged UNSH, else 0.
GUEST_FN(main, 0x0202EB90, ARM, unit_heap_set_of) {
    const u32 heap = R(0);
    R(0) = (heap != 0 && mem_read32(heap + HH_TAG) == TAG_UNSH) ? mem_read32(heap + HH_KIND_WORD) : 0;
    RETURN();
}

// heap_name_for_error(heap) -> the name of one of the three unit heap sets
// the heap belongs to, or the default name.
GUEST_FN(main, 0x0202EBB8, THUMB, heap_name_for_error) {
    const u32 heap = R(0);
    u32 name = NAME_DEFAULT;
    if (heap != 0 && mem_read32(heap + HH_TAG) == TAG_UNSH) {
        const struct { u32 word, name; } sets[] = {
            {ACTOR_HEAP_WORD, NAME_ACTOR}, {UNIT_HEAP_B_WORD, NAME_UNIT_B}, {UNIT_HEAP_A_WORD, NAME_UNIT_A}};
        for (const auto &s : sets) {
            const u32 set = mem_read32(s.word);
            if (set != 0 && mem_read32(set + US_HEAP) == heap) {
                name = s.name;
                break;
            }
        }
    }
    R(0) = name;
    RETURN();
}

// unit_heap_set_map_create(map field, ignored, heap, length): only when no
// map exists yet.
GUEST_FN(main, 0x0202EC14, THUMB, unit_heap_set_map_create) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (mem_read32(R(4)) != 0) POP_RETURN();
    R(5) = R(3);
    mem_write32(R(4) + 4, R(5));
    R(0) = R(2);
    R(1) = (R(5) + 3) & ~3u;
    R(2) = 4;
    CALL(exp_heap_alloc);
    if (R(0) == 0)
        rt_fatal("unit heap set: no room for a run map of %u bytes in the heap", R(5));
    mem_write32(R(4), R(0));
    R(0) = R(4);
    CALL(unit_heap_set_map_clear);
    POP_RETURN();
}

// unit_heap_set_map_free(map field).
GUEST_FN(main, 0x0202EC38, THUMB, unit_heap_set_map_free) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4));
    if (R(5) != 0) {
        R(0) = R(5);
        CALL(heap_find_owner);
        R(1) = R(5);
        CALL(exp_heap_free);
    }
    mem_write32(R(4), 0);
    mem_write32(R(4) + 4, 0);
    POP_RETURN();
}

// unit_heap_set_map_clear(map field): the length rounded up to 4.
GUEST_FN(main, 0x0202EC58, THUMB, unit_heap_set_map_clear) {
    R(1) = mem_read32(R(0));
    R(2) = (mem_read32(R(0) + 4) + 3) & ~3u;
    R(0) = 0;
    TAIL(cpu_fill_fast);
}

// unit_heap_set_find_run(map field, n) -> the first index of the first run
// of n free bytes, or -1. n = 0 finds the first free byte.
GUEST_FN(main, 0x0202EC6C, ARM, unit_heap_set_find_run) {
    const u32 map = mem_read32(R(0));
    const i32 length = (i32)mem_read32(R(0) + 4);
    const i32 n = (i32)R(1);
    i32 result = -1;
    if (n <= length) {
        i32 run = 0;
        for (i32 i = 0; i < length; i++) {
            LOOP_BACK();
            if (mem_read8(map + (u32)i) != 0) {
                run = 0;
                continue;
            }
            run++;
            if (run >= n) {
                result = i + 1 - run;
                break;
            }
        }
    }
    R(0) = (u32)result;
    RETURN();
}

// ---- Unit heaps in the main expanded heap ----------------------------------------

// exp_heap_usage_check(heap, out) -> 1 with the first free block under 16
// bytes stored through out, 0 when the free space is one piece or none is
// that small.
GUEST_FN(main, 0x0202D0B4, THUMB, exp_heap_usage_check) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(exp_heap_total_free);
    R(6) = R(0);
    R(0) = R(4);
    R(1) = 4;
    CALL(exp_heap_largest_free);
    if (R(0) == R(6)) {
        R(0) = 0;
        POP_RETURN();
    }
    for (u32 block = mem_read32(R(4) + HH_KIND_WORD); block != 0; block = mem_read32(block + 12)) {
        LOOP_BACK();
        const u32 size = mem_read32(block + 4);
        if (size >= 1 && size <= 15) {
            mem_write32(R(5), block);
            R(0) = 1;
            POP_RETURN();
        }
    }
    R(0) = 0;
    POP_RETURN();
}

// unit_heap_in_main_create(ignored, count, unit size, heap word, stack: area
// word): the area comes from the main expanded heap.
GUEST_FN(main, 0x0202D0F0, THUMB, unit_heap_in_main_create) {
    PUSH(4-7, LR);
    R(4) = R(1);                         // count
    R(5) = R(2);                         // unit size
    R(6) = R(3);                         // heap word
    R(7) = STACK_ARG(4);                 // area word
    R(0) = R(5);
    R(1) = R(4);
    R(2) = 4;
    CALL(unit_heap_required_size);
    const u32 size = R(0);
    R(0) = main_exp_heap();
    R(1) = size;
    R(2) = 4;
    CALL(exp_heap_alloc);
    const u32 area = R(0);
    if (area == 0)
        rt_fatal("unit heap of %u units of %u bytes: the main expanded heap has no %u bytes for it",
                 R(4), R(5), size);
    mem_write32(R(7), area);
    SP_ALLOC(8);
    mem_write32(SP, 2);                  // option bits
    R(0) = area;
    R(1) = size;
    R(2) = R(5);
    R(3) = 4;
    CALL(unit_heap_create);
    SP_FREE(8);
    if (R(0) == 0)
        rt_fatal("unit heap of %u units of %u bytes: no unit fits its area of %u bytes", R(4), R(5), size);
    mem_write32(R(6), R(0));
    POP_RETURN();
}

// unit_heap_in_main_destroy(heap word, area word).
GUEST_FN(main, 0x0202D128, THUMB, unit_heap_in_main_destroy) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = mem_read32(R(4));
    CALL(heap_destroy);
    mem_write32(R(4), 0);
    R(0) = main_exp_heap();
    R(1) = mem_read32(R(5));
    CALL(exp_heap_free);
    mem_write32(R(5), 0);
    POP_RETURN();
}
