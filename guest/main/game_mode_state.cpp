// The mode state record: a mode number with a guarded change request in
// adventure play, and a list of up to 16 registered entries of two words.
#include "guest.h"

namespace {

constexpr u32 GAME_MODE_WORD = 0x027E0618;
constexpr u32 MODE_ADVENTURE = 2;
constexpr u32 LIST_CAPACITY = 16;

// Offsets in the record.
constexpr u32 MS_CURRENT = 0, MS_REQUESTED = 4, MS_COUNT = 12, MS_ENTRIES = 16;

bool pair_equal(u32 a, u32 b) {
    return mem_read32(a) == mem_read32(b) && mem_read32(a + 4) == mem_read32(b + 4);
}

}  // namespace

// mode_state_init(s, mode): current and requested = mode; the list stays.
GUEST_FN(main, 0x0202E72C, THUMB, mode_state_init) {
    mem_write32(R(0) + MS_REQUESTED, R(1));
    mem_write32(R(0) + MS_CURRENT, R(1));
    mem_write16(R(0) + 8, 0xFFFF);
    mem_write8(R(0) + 10, 0);
    RETURN();
}

// adv_request_value(s, mode) -> 1 when the request was taken: only in
// adventure mode and only while no other request is pending.
GUEST_FN(main, 0x0202E73C, ARM, adv_request_value) {
    const u32 s = R(0);
    if (mem_read32(GAME_MODE_WORD) != MODE_ADVENTURE ||
        mem_read32(s + MS_CURRENT) != mem_read32(s + MS_REQUESTED)) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(s + MS_REQUESTED, R(1));
    R(0) = 1;
    RETURN();
}

// pair_array_contains(e, n, array) -> 1 when one of the first n entries
// equals e in both words.
GUEST_FN(main, 0x0202E770, THUMB, pair_array_contains) {
    const u32 e = R(0);
    const i32 n = (i32)R(1);
    const u32 array = R(2);
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        if (pair_equal(array + 8u * (u32)i, e)) {
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

// obj_ptr_list_add(s, e): no duplicates, at most 16 entries.
GUEST_FN(main, 0x0202E7A0, THUMB, obj_ptr_list_add) {
    PUSH(LR);
    const u32 s = R(0);
    SP_ALLOC(8);
    mem_write32(SP, 0);                  // duplicates not allowed
    R(0) = R(1);
    R(1) = LIST_CAPACITY;
    R(2) = s + MS_COUNT;
    R(3) = s + MS_ENTRIES;
    CALL(pair_array_add);
    SP_FREE(8);
    POP_RETURN();
}

// pair_array_add(e, capacity, count, array, stack: allow duplicates) -> 0/1.
GUEST_FN(main, 0x0202E7B8, THUMB, pair_array_add) {
    PUSH(LR);
    const u32 e = R(0);
    const i32 capacity = (i32)R(1);
    const u32 count = R(2);
    const u32 array = R(3);
    const u32 allow = STACK_ARG(4) & 0xFF;
    const i32 n = (i32)mem_read32(count);
    if (n >= capacity) {
        R(0) = 0;
        POP_RETURN();
    }
    if (allow == 0) {
        R(0) = e;
        R(1) = (u32)n;
        R(2) = array;
        CALL(pair_array_contains);
        if (R(0) == 1) {
            R(0) = 0;
            POP_RETURN();
        }
    }
    const u32 slot = array + 8u * (u32)n;
    mem_write32(slot, mem_read32(e));
    mem_write32(slot + 4, mem_read32(e + 4));
    mem_write32(count, (u32)n + 1);
    R(0) = 1;
    POP_RETURN();
}

// obj_ptr_list_remove(s, e) -> 0/1.
GUEST_FN(main, 0x0202E7F8, THUMB, obj_ptr_list_remove) {
    const u32 s = R(0);
    R(0) = R(1);
    R(1) = s + MS_COUNT;
    R(2) = s + MS_ENTRIES;
    TAIL(pair_array_remove);
}

// pair_array_remove(e, count, array) -> 0/1: the first equal entry goes,
// the later ones move down one place.
GUEST_FN(main, 0x0202E80C, ARM, pair_array_remove) {
    const u32 e = R(0);
    const u32 count = R(1);
    const u32 array = R(2);
    const i32 n = (i32)mem_read32(count);
    if (n <= 0) {
        R(0) = 0;
        RETURN();
    }
    bool found = false;
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 slot = array + 8u * (u32)i;
        if (!found) {
            found = pair_equal(slot, e);
        } else {
            mem_write32(slot - 8, mem_read32(slot));
            mem_write32(slot - 4, mem_read32(slot + 4));
        }
    }
    if (!found) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(count, (u32)n - 1);
    R(0) = 1;
    RETURN();
}
