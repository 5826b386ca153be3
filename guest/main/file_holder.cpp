// File holders (an object that keeps the path of one file, loads it on first
// use and releases it), the two-word base class, HFND name tables and the
// empty and trivial methods these classes place in their virtual tables.
#include "guest.h"

namespace {
constexpr u32 VT_FILE_HOLDER = 0x02057814, VT_FILE_HOLDER_SIZED = 0x020577F8;
constexpr u32 VT_TWO_WORD_BASE = 0x0205784C;
constexpr u32 MAIN_HEAP_WORD = 0x027E0CE0, SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 SHARED_BUFFER = 0x02069140, SHARED_BUFFER_SIZE = 0xCC00;
constexpr u32 TAG_HFND = 0x48464E44;
constexpr u32 RELEASE_SLOT = 3;
}  // namespace

// (holder, alignment) into the heap of the word given.
#define HOLDER_LOAD(heap_word)                         \
    do {                                               \
        const u32 holder = R(0), align = R(1);         \
        if (mem_read32(holder + 8) != 0) {             \
            R(0) = mem_read32(holder + 8);             \
            RETURN();                                  \
        }                                              \
        PUSH(4, LR);                                   \
        SP_ALLOC(8);                                   \
        mem_write32(SP + 0, align);                    \
        mem_write32(SP + 4, mem_read8(holder + 16));   \
        R(0) = 0;                                      \
        R(1) = mem_read32(heap_word);                  \
        R(2) = mem_read32(holder + 4);                 \
        R(3) = holder + 12;                            \
        CALL(file_load_default);                       \
        SP_FREE(8);                                    \
        mem_write32(holder + 8, R(0));                 \
        POP_RETURN();                                  \
    } while (0)

// Mechanical members of the base holder's table.
GUEST_FN(main, 0x02030038, THUMB, file_holder_base_dtor) { RETURN(); }

GUEST_FN(main, 0x0203003C, THUMB, file_holder_base_delete) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

GUEST_FN(main, 0x02030048, THUMB, file_holder_base_nop) { RETURN(); }
GUEST_ALIAS(work_holder_end_stub, file_holder_base_nop);

GUEST_FN(main, 0x0203004C, THUMB, file_holder_clear) {
    mem_write32(R(0) + 8, 0);
    mem_write32(R(0) + 12, 0);
    RETURN();
}

GUEST_FN(main, 0x02030054, THUMB, file_holder_base_size) {
    R(0) = mem_read32(R(0) + 12);
    RETURN();
}

// The destructors only run the release slot; they free nothing themselves.
GUEST_FN(main, 0x02030058, THUMB, file_holder_dtor) {
    PUSH(4, LR);
    const u32 holder = R(0);
    mem_write32(holder, VT_FILE_HOLDER);
    CALL_REG(mem_read32(VT_FILE_HOLDER + 4 * RELEASE_SLOT));
    R(0) = holder;
    POP_RETURN();
}

GUEST_FN(main, 0x02030074, THUMB, file_holder_delete) {
    PUSH(4, LR);
    const u32 holder = R(0);
    CALL(file_holder_dtor);
    R(0) = holder;
    CALL(mem_free);
    R(0) = holder;
    POP_RETURN();
}

GUEST_FN(main, 0x02030098, THUMB, file_holder_load) { HOLDER_LOAD(SCENE_HEAP_WORD); }

GUEST_FN(main, 0x020300C8, THUMB, file_holder_release) {
    const u32 holder = R(0);
    if (mem_read32(holder + 8) == 0) RETURN();
    PUSH(4, LR);
    R(0) = mem_read32(holder + 8);
    CALL(file_buffer_free_veneer);
    R(0) = holder;
    CALL(file_holder_clear);
    POP_RETURN();
}

// (holder, n) -> the size held before; a smaller n shrinks the block in place.
GUEST_FN(main, 0x020300E0, THUMB, file_holder_truncate) {
    const u32 holder = R(0), n = R(1);
    const u32 old = mem_read32(holder + 12);
    if (mem_read32(holder + 8) == 0 || n >= old) {
        R(0) = old;
        RETURN();
    }
    PUSH(4, LR);
    R(0) = mem_read32(SCENE_HEAP_WORD);
    R(1) = mem_read32(holder + 8);
    R(2) = n;
    CALL(exp_heap_resize_block);
    mem_write32(holder + 12, R(0));
    R(0) = old;
    POP_RETURN();
}

GUEST_FN(main, 0x02030108, THUMB, file_holder_sized_dtor) {
    PUSH(4, LR);
    const u32 holder = R(0);
    mem_write32(holder, VT_FILE_HOLDER_SIZED);
    CALL_REG(mem_read32(VT_FILE_HOLDER_SIZED + 4 * RELEASE_SLOT));
    R(0) = holder;
    POP_RETURN();
}

GUEST_FN(main, 0x02030124, THUMB, file_holder_sized_delete) {
    PUSH(4, LR);
    const u32 holder = R(0);
    CALL(file_holder_sized_dtor);
    R(0) = holder;
    CALL(mem_free);
    R(0) = holder;
    POP_RETURN();
}

GUEST_FN(main, 0x02030148, THUMB, file_holder_sized_load) {
    const u32 holder = R(0);
    if (mem_read32(holder + 8) == 0) {
        PUSH(4, LR);
        R(0) = mem_read32(holder + 4);
        R(1) = holder + 12;
        CALL(file_load_with_size);
        mem_write32(holder + 8, R(0));
        POP_RETURN();
    }
    R(0) = mem_read32(holder + 8);
    RETURN();
}

GUEST_FN(main, 0x02030164, THUMB, file_holder_load_main_heap) { HOLDER_LOAD(MAIN_HEAP_WORD); }

GUEST_FN(main, 0x02030194, THUMB, file_holder_nop_b) { RETURN(); }

GUEST_FN(main, 0x02030198, THUMB, file_holder_size_b) {
    R(0) = mem_read32(R(0) + 12);
    RETURN();
}

// (holder): into the shared static buffer when the file fits.
GUEST_FN(main, 0x0203019C, THUMB, file_holder_load_shared) {
    const u32 holder = R(0);
    if (mem_read32(holder + 8) == 0) {
        PUSH(4, LR);
        SP_ALLOC(8);
        mem_write32(SP, mem_read8(holder + 16));
        R(0) = mem_read32(holder + 4);
        R(1) = SHARED_BUFFER;
        R(2) = SHARED_BUFFER_SIZE;
        R(3) = holder + 12;
        CALL(file_load_align16);
        SP_FREE(8);
        mem_write32(holder + 8, R(0));
        POP_RETURN();
    }
    R(0) = mem_read32(holder + 8);
    RETURN();
}

GUEST_FN(main, 0x020301C8, THUMB, file_holder_nop_c) { RETURN(); }
GUEST_ALIAS(work_holder_release_stub, file_holder_nop_c);

GUEST_FN(main, 0x020301CC, THUMB, file_holder_size_c) {
    R(0) = mem_read32(R(0) + 12);
    RETURN();
}

GUEST_FN(main, 0x020301D0, ARM, trivial_delete_a) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

GUEST_FN(main, 0x020301EC, ARM, trivial_dtor_a) { RETURN(); }

GUEST_FN(main, 0x02030200, ARM, trivial_delete_b) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

GUEST_FN(main, 0x0203021C, ARM, trivial_dtor_b) { RETURN(); }

// (destination, source): strncpy of 12 bytes, the rest zero-padded.
GUEST_FN(main, 0x02030230, ARM, name12_copy) {
    const u32 dst = R(0), src = R(1);
    bool ended = false;
    for (u32 i = 0; i < 12; i++) {
        const u8 c = ended ? 0 : mem_read8(src + i);
        if (c == 0) ended = true;
        mem_write8(dst + i, c);
    }
    R(0) = dst;
    RETURN();
}

// (a, b) -> 1 when the three words are equal.
GUEST_FN(main, 0x02030240, ARM, name12_equal) {
    const u32 a = R(0), b = R(1);
    R(0) = mem_read32(a) == mem_read32(b) && mem_read32(a + 4) == mem_read32(b + 4) &&
                   mem_read32(a + 8) == mem_read32(b + 8)
               ? 1
               : 0;
    RETURN();
}

GUEST_FN(main, 0x02030270, THUMB, two_word_base_ctor) {
    mem_write32(R(0) + 0, VT_TWO_WORD_BASE);
    mem_write32(R(0) + 4, 0);
    RETURN();
}

GUEST_FN(main, 0x02030280, THUMB, two_word_base_nop) { RETURN(); }

GUEST_FN(main, 0x02030284, THUMB, two_word_base_delete) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

GUEST_FN(main, 0x02030290, THUMB, nop_thumb_a) { RETURN(); }

// (object, id) -> the HFND block of that id in the object's data, or 0. A
// block of another tag or of length 0 ends the search.
GUEST_FN(main, 0x02030294, THUMB, hfnd_find_block) {
    const u32 data = mem_read32(R(0) + 4), id = R(1);
    u32 result = 0;
    if (data != 0) {
        const u32 end = data + mem_read32(data + 4);
        for (u32 p = data; p < end;) {
            LOOP_BACK();
            if (mem_read32(p) != TAG_HFND) break;
            if (mem_read32(p + 16) == id) {
                result = p;
                break;
            }
            const u32 len = mem_read32(p + 8);
            if (len == 0) break;
            p += len;
        }
    }
    R(0) = result;
    RETURN();
}

// (object, ignored, name, block id; stack: out) -> 0; the value of the
// matching entry goes to *out.
GUEST_FN(main, 0x020302D0, THUMB, hfnd_lookup) {
    PUSH(4, LR);
    const u32 obj = R(0), name = R(2), id = R(3), out = STACK_ARG(4);
    R(0) = obj;
    R(1) = id;
    CALL(hfnd_find_block);
    const u32 block = R(0);
    if (block != 0) {
        const u32 key = SP_ALLOC(16);
        R(0) = key;
        R(1) = name;
        CALL(name12_copy);
        const u32 count = mem_read32(block + 20);
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            const u32 entry = block + 32 + 16 * i;
            R(0) = entry;
            R(1) = key;
            CALL(name12_equal);
            if (R(0) != 0) {
                mem_write32(out, mem_read32(entry + 12));
                break;
            }
        }
        SP_FREE(16);
    }
    R(0) = 0;
    POP_RETURN();
}

// Empty default methods reached only through virtual tables.
GUEST_FN(main, 0x0203031C, THUMB, default_method_0203031C) { RETURN(); }
GUEST_FN(main, 0x02030320, THUMB, default_method_02030320) { RETURN(); }
GUEST_FN(main, 0x02030324, THUMB, default_method_02030324) { RETURN(); }
GUEST_FN(main, 0x02030328, THUMB, default_method_02030328) { RETURN(); }
GUEST_FN(main, 0x0203032C, THUMB, default_method_0203032C) { RETURN(); }
GUEST_FN(main, 0x02030330, THUMB, default_method_02030330) { RETURN(); }
GUEST_FN(main, 0x02030334, THUMB, default_return_zero) {
    R(0) = 0;
    RETURN();
}
GUEST_FN(main, 0x02030338, THUMB, default_method_02030338) { RETURN(); }
GUEST_FN(main, 0x0203033C, THUMB, default_method_0203033C) { RETURN(); }
GUEST_FN(main, 0x02030340, THUMB, default_method_02030340) { RETURN(); }
GUEST_FN(main, 0x02030344, THUMB, default_method_02030344) { RETURN(); }
GUEST_FN(main, 0x02030348, THUMB, default_method_02030348) { RETURN(); }
GUEST_FN(main, 0x0203034C, THUMB, default_method_0203034C) { RETURN(); }
