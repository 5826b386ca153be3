// Small resident services: the wait for a fresh vertical blank, block
// checksums, the language and its path prefix, constant answers and the
// program's empty functions.
#include "guest.h"
#include "guest_wait.h"

namespace {

constexpr u32 DISPSTAT = 0x04000004;
constexpr u32 LANGUAGE_PREFIXES = 0x02056148;   // one string address per language code
constexpr u32 FIXED_OBJECT = 0x020575C8;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;

}  // namespace

// ---- Vertical blank --------------------------------------------------------

// wait_vblank_start: first out of any vertical blank under way, then into
// the next one, so the caller always starts at a fresh vertical blank.
GUEST_FN(main, 0x0202BAAC, THUMB, wait_vblank_start) {
    const u64 start = guest_wait_begin();
    while (mem_read16(DISPSTAT) & 1) {
        LOOP_BACK();
        guest_wait_round(start, "the end of the vertical blank (DISPSTAT)");
    }
    while (!(mem_read16(DISPSTAT) & 1)) {
        LOOP_BACK();
        guest_wait_round(start, "the start of the vertical blank (DISPSTAT)");
    }
    RETURN();
}

// ---- Map-grid segment test --------------------------------------------------

// scene_segment_test_rev(radius, a, b) -> 1 when the segment from b to a,
// thickened by the radius, meets an object of the map-grid cells it
// crosses; 0 for a negative radius without asking the scene. The grid walk
// gets copies of the two points, in the reverse order.
GUEST_FN(main, 0x0202BF40, ARM, scene_segment_test_rev) {
    PUSH(LR);
    const i32 radius = (i32)R(0);
    if (radius < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 copies = SP_ALLOC(24);         // +0 copy of a, +12 copy of b
    for (u32 i = 0; i < 12; i += 4) {
        mem_write32(copies + i, mem_read32(R(1) + i));
        mem_write32(copies + 12 + i, mem_read32(R(2) + i));
    }
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = copies + 12;
    R(2) = copies;
    R(3) = (u32)radius;
    CALL(map_sweep_blocked);
    SP_FREE(24);
    POP_RETURN();
}
GUEST_ALIAS(map_segment_test, scene_segment_test_rev);

// ---- Block checksums -------------------------------------------------------

// block_set_checksum(block, size): the last two bytes receive the checksum
// of the rest; 0 is stored as 0xFFFF so that 0 always means "never sealed".
GUEST_FN(main, 0x0202F130, THUMB, block_set_checksum) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(1) = R(5) - 2;
    CALL(util_checksum16_calc);
    u32 sum = R(0) & 0xFFFF;
    if (sum == 0) sum = 0xFFFF;
    mem_write16(R(4) + R(5) - 2, (u16)sum);
    POP_RETURN();
}

// block_verify_checksum(block, size) -> 1 when the data and the stored word
// sum to 0xFFFF; a stored 0 is never valid.
GUEST_FN(main, 0x0202F150, THUMB, block_verify_checksum) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 stored = R(4) + R(5) - 2;
    if (mem_read16(stored) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 acc = SP_ALLOC(8);
    mem_write16(acc, 0);
    R(0) = acc;
    R(1) = R(4);
    R(2) = R(5) - 2;
    CALL(util_checksum16_update);
    R(0) = acc;
    R(1) = stored;
    R(2) = 2;
    CALL(util_checksum16_update);
    const u32 sum = mem_read16(acc);
    SP_FREE(8);
    R(0) = sum == 0xFFFF ? 1 : 0;
    POP_RETURN();
}

// ---- Language ----------------------------------------------------------------

// game_language_store(address) -> address: the language code as a word.
GUEST_FN(main, 0x0202AAE8, THUMB, game_language_store) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(game_language);
    mem_write32(R(4), R(0));
    R(0) = R(4);
    POP_RETURN();
}

// game_language() -> 3 for owner language 2, 5 for 5, else 1.
GUEST_FN(main, 0x0202AAF8, THUMB, game_language) {
    PUSH(LR);
    const u32 info = SP_ALLOC(88);       // the owner settings (84 bytes)
    R(0) = info;
    CALL(os_get_owner_info);
    const u32 language = mem_read8(info);
    SP_FREE(88);
    R(0) = language == 2 ? 3 : language == 5 ? 5 : 1;
    POP_RETURN();
}

// language_path_prefix(record) -> the prefix string of the record's code.
GUEST_FN(main, 0x0202AB20, THUMB, language_path_prefix) {
    R(0) = mem_read32(LANGUAGE_PREFIXES + 4 * mem_read32(R(0)));
    RETURN();
}

GUEST_FN(main, 0x0202AB30, THUMB, return_one) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(main, 0x0202AB34, THUMB, return_fixed_address) {
    R(0) = FIXED_OBJECT;
    RETURN();
}

// ---- Error-screen kinds ------------------------------------------------------

GUEST_FN(main, 0x0202F3EC, THUMB, error_kind_is_save_error) {
    R(0) = (R(0) == 2 || R(0) == 3) ? 1 : 0;
    RETURN();
}

// save_error_index(kind) -> 1 for kind 2, 2 for kind 3, else 0.
GUEST_FN(main, 0x0202F3FC, THUMB, save_error_index) {
    R(0) = R(0) == 2 ? 1 : R(0) == 3 ? 2 : 0;
    RETURN();
}

// ---- Empty functions -----------------------------------------------------------

GUEST_FN(main, 0x0202AE50, ARM, nop_arm_b) { RETURN(); }
GUEST_FN(main, 0x0202BAA8, ARM, nop_arm_main) { RETURN(); }
GUEST_FN(main, 0x0202C090, THUMB, nop_thumb_c) { RETURN(); }
GUEST_FN(main, 0x0202C0A0, THUMB, nop_thumb) { RETURN(); }
GUEST_FN(main, 0x0202C0A4, THUMB, nop_thumb_d) { RETURN(); }
GUEST_FN(main, 0x0202C0A8, THUMB, nop_thumb_e) { RETURN(); }
GUEST_FN(main, 0x0202C0AC, THUMB, nop_thumb_f) { RETURN(); }
GUEST_FN(main, 0x0202C0B0, THUMB, nop_thumb_g) { RETURN(); }
