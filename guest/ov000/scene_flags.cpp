// Event flags of a course and the current map's own flag arrays, through the
// scene holder. Class 0 lives in the loaded map object (forgotten with it),
// class 1 in the current map's state record (kept across map changes inside
// the course), classes 2 and 3 in the scene record. Flag number 0 names no
// flag for the class routines; the per-map pairs take 0 as an ordinary flag.
#include "guest.h"

GUEST_ALIAS(scene_current_map_flag32_set, scene_cur_map_event_flag_set);
GUEST_ALIAS(scene_current_map_flag32_get, scene_cur_map_event_flag_get);
GUEST_ALIAS(scene_current_map_kill_flag_set, scene_cur_map_flag_a_set);
GUEST_ALIAS(scene_current_map_kill_flag_get, scene_cur_map_flag_a_get);
GUEST_ALIAS(scene_current_map_flag68_set, scene_cur_map_flag_b_set);
GUEST_ALIAS(scene_current_map_flag68_get, scene_cur_map_flag_b_get);
GUEST_ALIAS(scene_current_map_flag76_set, scene_cur_map_flag_c_set);
GUEST_ALIAS(scene_current_map_flag76_get, scene_cur_map_flag_c_get);
GUEST_ALIAS(scene_current_map_flag84_set, scene_cur_map_flag_d_set);
GUEST_ALIAS(scene_current_map_flag84_get, scene_cur_map_flag_d_get);
GUEST_ALIAS(scene_record_flag612_set, scene_info_flag2_set);
GUEST_ALIAS(scene_record_flag612_get, scene_info_flag2_get);
GUEST_ALIAS(scene_record_flag616_set, scene_info_flag3_set);
GUEST_ALIAS(scene_record_flag616_get, scene_info_flag3_get);

namespace {

constexpr u32 HOLDER_INFO = 0, HOLDER_MAP = 4;
constexpr u32 SM_BYTE9 = 9, SM_EVENT_FLAGS = 384;
constexpr u32 SI_BYTE605 = 605;
constexpr u32 CLASS_MAP = 0, CLASS_MAP_RECORD = 1, CLASS_SCENE_A = 2, CLASS_SCENE_B = 3;

u32 info_of(u32 holder) { return mem_read32(holder + HOLDER_INFO); }

// A map of the course without its state record has no per-map flags: the
// record routines would work on address 0, so such writes are dropped and
// reads give 0. Asks the scene record for the current map's record.
bool current_record_missing(CpuContext *ctx, auto site_, u32 info, u32 ret) {
    R(0) = info;
    CALL(scene_map_record_for_current_map, ret);
    return R(0) == 0;
}

// The per-map flag forwarders: (holder, number[, value]) passed on to the
// current map's record as (scene info, number[, value]) — only while the
// current map has its record, and for some arrays only for numbers that are
// not negative. A get without a record answers 0.
void guarded_set(CpuContext *ctx, auto site_, const GuestSym &callee, bool non_negative, u32 ret_check, u32 ret_call) {
    const u32 info = info_of(R(0)), n = R(1), value = R(2);
    if ((non_negative && (i32)n < 0) || current_record_missing(ctx, site_, info, ret_check)) return;
    R(0) = info;
    R(1) = n;
    R(2) = value;
    CALL_SYM(callee, ret_call);
}

void guarded_get(CpuContext *ctx, auto site_, const GuestSym &callee, bool non_negative, u32 ret_check, u32 ret_call) {
    const u32 info = info_of(R(0)), n = R(1);
    R(0) = 0;
    if ((non_negative && (i32)n < 0) || current_record_missing(ctx, site_, info, ret_check)) return;
    R(0) = info;
    R(1) = n;
    CALL_SYM(callee, ret_call);
}

}  // namespace

GUEST_FN(ov000, 0x02084ACC, ARM, scene_record_byte605) {
    R(0) = mem_read8(info_of(R(0)) + SI_BYTE605);
    RETURN();
}

// (holder, number, class, value)
GUEST_FN(ov000, 0x02084AD8, ARM, scene_flag_set) {
    PUSH(4-6, LR);
    const u32 holder = R(0), n = R(1), cls = R(2), value = R(3);
    if (n == 0 || cls > 3) POP_RETURN();
    if (cls == CLASS_MAP) {
        const u32 word = mem_read32(holder + HOLDER_MAP) + SM_EVENT_FLAGS + (n >> 5) * 4;
        const u32 mask = 1u << (n & 31);
        const u32 v = mem_read32(word);
        mem_write32(word, value != 0 ? v | mask : v & ~mask);
        POP_RETURN();
    }
    const u32 info = info_of(holder);
    if (cls == CLASS_MAP_RECORD && current_record_missing(ctx, site_, info, NEXT_SITE())) POP_RETURN();
    R(0) = info;
    R(1) = n;
    R(2) = value;
    if (cls == CLASS_MAP_RECORD) CALL(scene_cur_map_event_flag_set);
    else if (cls == CLASS_SCENE_A) CALL(scene_info_flag2_set);
    else CALL(scene_info_flag3_set);
    POP_RETURN();
}

// (holder, number, class) -> 0 or 1
GUEST_FN(ov000, 0x02084B80, ARM, scene_flag_get) {
    PUSH(4-6, LR);
    const u32 holder = R(0), n = R(1), cls = R(2);
    if (n == 0 || cls > 3) {
        R(0) = 0;
        POP_RETURN();
    }
    if (cls == CLASS_MAP) {
        const u32 word = mem_read32(holder + HOLDER_MAP) + SM_EVENT_FLAGS + (n >> 5) * 4;
        R(0) = (mem_read32(word) >> (n & 31)) & 1;
        POP_RETURN();
    }
    const u32 info = info_of(holder);
    if (cls == CLASS_MAP_RECORD && current_record_missing(ctx, site_, info, NEXT_SITE())) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = info;
    R(1) = n;
    if (cls == CLASS_MAP_RECORD) CALL(scene_cur_map_event_flag_get);
    else if (cls == CLASS_SCENE_A) CALL(scene_info_flag2_get);
    else CALL(scene_info_flag3_get);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

// The per-map pairs: r0 becomes the scene record, r1 and r2 pass on. The
// setters with a guard ignore a negative number, the getters read it as 0.
GUEST_FN(ov000, 0x02084BFC, ARM, scene_kill_flag_set) {
    PUSH(4-6, LR);
    guarded_set(ctx, site_, SYM(scene_cur_map_flag_a_set), false, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C0C, ARM, scene_kill_flag_get) {
    PUSH(4-6, LR);
    guarded_get(ctx, site_, SYM(scene_cur_map_flag_a_get), false, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C1C, ARM, scene_map_flag68_set) {
    PUSH(4-6, LR);
    guarded_set(ctx, site_, SYM(scene_cur_map_flag_b_set), true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C34, ARM, scene_map_flag68_get) {
    PUSH(4-6, LR);
    guarded_get(ctx, site_, SYM(scene_cur_map_flag_b_get), true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C50, ARM, scene_map_flag_set) {
    PUSH(4-6, LR);
    guarded_set(ctx, site_, SYM(scene_cur_map_flag_c_set), true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C68, ARM, scene_map_flag_get) {
    PUSH(4-6, LR);
    guarded_get(ctx, site_, SYM(scene_cur_map_flag_c_get), true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C84, ARM, scene_map_flag84_set) {
    PUSH(4-6, LR);
    guarded_set(ctx, site_, SYM(scene_cur_map_flag_d_set), true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084C9C, ARM, scene_map_flag84_get) {
    PUSH(4-6, LR);
    guarded_get(ctx, site_, SYM(scene_cur_map_flag_d_get), true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084CB8, ARM, scene_map_byte9) {
    R(0) = mem_read8(mem_read32(R(0) + HOLDER_MAP) + SM_BYTE9);
    RETURN();
}
