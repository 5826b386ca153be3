// The base of every numbered map object: the 56-byte layout the derived
// classes, object lists and save states read, its default methods (reached
// through the class tables by address), the switch flags named by the
// placement record, a draw request at the object, the heading and vector to
// the player, the packed cell key and the forwarding of hit tests to the
// object's hit body.
#include "guest.h"

GUEST_ALIAS(map_object_shape_accepts, map_object_body_slot18);

namespace {

constexpr u32 BASE_CLASS_TABLE = 0x020E277C;
constexpr u32 HOLDER_WORD = 0x027E0E60;
constexpr u32 PLAYER_POSITION = 0x027E0F94;
constexpr u32 DRAW_REQUESTS = 0x020E9310;

// MapObjectBase fields.
constexpr u32 MO_FLAGS = 4, MO_STATE = 8, MO_YAW = 12, MO_ICON_X = 14, MO_ICON_Y = 16, MO_SEARCH_VALUE = 18;
constexpr u32 MO_COLUMN = 20, MO_ROW = 21, MO_SPARE = 22, MO_POSITION = 24, MO_PLACEMENT = 36;
constexpr u32 MO_FLAG_CLASS = 44, MO_FLAG_NUMBER = 46, MO_MEMBER = 56;
constexpr u32 FLAGS_AT_CREATION = 9;
constexpr u32 FLAG_HOOK = 0x8;

constexpr u32 SLOT_HIT_BODY = 21, SLOT_FLAG3_HOOK = 31;
// HitBody members.
constexpr u32 HB_SIMPLE_SHAPE = 4;
constexpr u32 HB_VECTOR = 15, HB_SLOT16 = 16, HB_SLOT18 = 18, HB_OVERLAP = 20, HB_SWEEP = 21;


// An unaligned-safe word load, byte by byte.
u32 read32_bytes(u32 a) {
    return mem_read8(a) | (u32)mem_read8(a + 1) << 8 | (u32)mem_read8(a + 2) << 16 | (u32)mem_read8(a + 3) << 24;
}

// The object's hit body (slot 21), or 0.
u32 hit_body(CpuContext *ctx, auto site_, u32 obj, u32 ret) {
    R(0) = obj;
    CALL_REG(vslot(obj, SLOT_HIT_BODY), ret);
    return R(0);
}

// Method `slot` of the object's hit body called with (body, arg); an object
// without a body answers 0.
void body_method(CpuContext *ctx, auto site_, u32 obj, u32 slot, u32 arg, u32 ret_body, u32 ret_call) {
    const u32 body = hit_body(ctx, site_, obj, ret_body);
    if (body == 0) {
        R(0) = 0;
        return;
    }
    R(0) = body;
    R(1) = arg;
    CALL_REG(vslot(body, slot), ret_call);
}

}  // namespace

GUEST_FN(ov000, 0x0208B544, ARM, map_object_empty_method) { RETURN(); }

GUEST_FN(ov000, 0x0208B548, ARM, map_object_base_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// (object, placement) -> object
GUEST_FN(ov000, 0x0208B55C, ARM, map_object_base_ctor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 obj = R(4), rec = R(5);
    mem_write32(obj, BASE_CLASS_TABLE);
    R(0) = 0;
    R(1) = obj + MO_FLAGS;
    R(2) = 4;
    CALL(cpu_fill32);
    mem_write32(obj + MO_STATE, 0);
    mem_write16(obj + MO_YAW, 0);
    mem_write16(obj + MO_ICON_X, 0);
    mem_write16(obj + MO_ICON_Y, 0);
    mem_write8(obj + MO_SEARCH_VALUE, 0);
    mem_write8(obj + MO_COLUMN, 0);
    mem_write8(obj + MO_ROW, 0);
    mem_write8(obj + MO_SPARE, 0);
    for (u32 i = 0; i < 3; i++) mem_write32(obj + MO_POSITION + 4 * i, 0);
    for (u32 i = 0; i < 4; i++) mem_write16(obj + MO_PLACEMENT + 2 * i, mem_read16(rec + 2 * i));
    for (u32 i = 0; i < 4; i++) mem_write8(obj + MO_PLACEMENT + 8 + i, mem_read8(rec + 8 + i));
    mem_write32(obj + MO_PLACEMENT + 12, read32_bytes(rec + 12));
    mem_write16(obj + MO_PLACEMENT + 16, mem_read16(rec + 16));
    mem_write8(obj + MO_PLACEMENT + 18, mem_read8(rec + 18));
    R(0) = 0;
    R(1) = obj + MO_FLAGS;
    R(2) = 4;
    CALL(cpu_fill32);
    mem_write32(obj + MO_FLAGS, mem_read32(obj + MO_FLAGS) | FLAGS_AT_CREATION);
    R(0) = obj;
    POP_RETURN();
}

// Default methods of the base class table, reached by address.
GUEST_FN(ov000, 0x0208B62C, ARM, map_object_nop_0208B62C) { RETURN(); }
GUEST_FN(ov000, 0x0208B630, ARM, map_object_nop_0208B630) { RETURN(); }
GUEST_FN(ov000, 0x0208B634, ARM, map_object_nop_0208B634) { RETURN(); }

GUEST_FN(ov000, 0x0208B638, ARM, map_object_flag3_hook) {
    if ((mem_read32(R(0) + MO_FLAGS) & FLAG_HOOK) == 0) RETURN();
    PUSH(LR);
    CALL_REG(vslot(R(0), SLOT_FLAG3_HOOK));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B658, ARM, map_object_nop_0208B658) { RETURN(); }
GUEST_FN(ov000, 0x0208B65C, ARM, map_object_zero_0208B65C) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0208B664, ARM, map_object_nop_0208B664) { RETURN(); }
GUEST_FN(ov000, 0x0208B668, ARM, map_object_minus1_0208B668) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B670, ARM, map_object_minus1_0208B670) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B678, ARM, map_object_minus1_0208B678) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B680, ARM, map_object_minus1_0208B680) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B688, ARM, map_object_minus1_0208B688) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B690, ARM, map_object_minus1_0208B690) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B698, ARM, map_object_minus1_0208B698) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(ov000, 0x0208B6A0, ARM, map_object_nop_0208B6A0) { RETURN(); }
GUEST_FN(ov000, 0x0208B6A4, ARM, map_object_one_0208B6A4) { R(0) = 1; RETURN(); }
GUEST_FN(ov000, 0x0208B6AC, ARM, map_object_nop_0208B6AC) { RETURN(); }
GUEST_FN(ov000, 0x0208B6B0, ARM, map_object_nop_0208B6B0) { RETURN(); }
GUEST_FN(ov000, 0x0208B6B4, ARM, map_object_zero_0208B6B4) { R(0) = 0; RETURN(); }

// Hit-body forwarders: an object without a body answers 0.
GUEST_FN(ov000, 0x0208B6BC, ARM, map_object_body_simple_shape) {
    PUSH(LR);
    const u32 body = hit_body(ctx, site_, R(0), NEXT_SITE());
    R(0) = body != 0 ? mem_read8(body + HB_SIMPLE_SHAPE) : 0;
    POP_RETURN();
}

// (object, point): the point tested as a sphere of radius 0.
GUEST_FN(ov000, 0x0208B6DC, ARM, map_object_hit_point) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 point = R(4);
    const u32 body = hit_body(ctx, site_, R(0), NEXT_SITE());
    if (body == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 sphere = SP_ALLOC(16);
    for (u32 i = 0; i < 3; i++) mem_write32(sphere + 4 * i, mem_read32(point + 4 * i));
    mem_write32(sphere + 12, 0);
    R(0) = body;
    R(1) = sphere;
    CALL_REG(vslot(body, HB_OVERLAP));
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B73C, ARM, map_object_body_slot18) {
    PUSH(4, LR);
    R(4) = R(1);
    body_method(ctx, site_, R(0), HB_SLOT18, R(4), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B770, ARM, map_object_hit_sphere) {
    PUSH(4, LR);
    R(4) = R(1);
    body_method(ctx, site_, R(0), HB_OVERLAP, R(4), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// (object, sphere, move): the fraction the body reports is dropped.
GUEST_FN(ov000, 0x0208B7A4, ARM, map_object_hit_sweep) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    const u32 sphere = R(4), move = R(5);
    const u32 body = hit_body(ctx, site_, R(0), NEXT_SITE());
    if (body == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 fraction = SP_ALLOC(8);
    R(0) = body;
    R(1) = sphere;
    R(2) = move;
    R(3) = fraction;
    CALL_REG(vslot(body, HB_SWEEP));
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B7E4, ARM, map_object_body_slot16_a) {
    PUSH(LR);
    const u32 body = hit_body(ctx, site_, R(0), NEXT_SITE());
    if (body == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = body;
    CALL_REG(vslot(body, HB_SLOT16));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B810, ARM, map_object_body_slot16_b) {
    PUSH(LR);
    const u32 body = hit_body(ctx, site_, R(0), NEXT_SITE());
    if (body == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = body;
    CALL_REG(vslot(body, HB_SLOT16));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B83C, ARM, map_object_body_vector) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 out = R(4);
    const u32 body = hit_body(ctx, site_, R(0), NEXT_SITE());
    if (body == 0) {
        for (u32 i = 0; i < 3; i++) mem_write32(out + 4 * i, 0);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = body;
    R(1) = out;
    CALL_REG(vslot(body, HB_VECTOR));
    POP_RETURN();
}

// (object, -, first extent, second extent; kind, value)
GUEST_FN(ov000, 0x0208B880, ARM, map_object_add_draw_request) {
    PUSH(LR);
    const u32 obj = R(0), extent1 = R(2), extent2 = R(3);
    const u32 kind = STACK_ARG(4), value = STACK_ARG(5);
    SP_ALLOC(24);
    mem_write32(SP + 0, extent2);
    mem_write32(SP + 4, (u32)(i32)(i16)mem_read16(obj + MO_YAW));
    mem_write32(SP + 8, value);
    mem_write32(SP + 12, 1);
    mem_write32(SP + 16, 1);
    mem_write32(SP + 20, 1);
    R(0) = DRAW_REQUESTS;
    R(1) = kind;
    R(2) = obj + MO_POSITION;
    R(3) = extent1;
    // The list belongs to the running scene's overlay: reached by address.
    CALL_REG(FN_PTR(draw_request_add));
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B8D0, ARM, map_object_angle_to_player) {
    PUSH(LR);
    const u32 d = SP_ALLOC(16);
    R(1) = R(0) + MO_POSITION;
    R(0) = PLAYER_POSITION;
    R(2) = d;
    CALL(vec_sub);
    R(0) = mem_read32(d + 0);
    R(1) = mem_read32(d + 8);
    CALL(fx_atan2);
    R(0) = (u32)(i32)(i16)R(0);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B928, ARM, map_object_vector_to_player) {
    PUSH(LR);
    R(2) = R(1);
    R(1) = R(0) + MO_POSITION;
    R(0) = PLAYER_POSITION;
    CALL(vec_sub);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B96C, ARM, obj_packed_key_20_21) {
    const u32 obj = R(0);
    R(0) = mem_read8(obj + MO_COLUMN);
    R(1) = mem_read8(obj + MO_ROW);
    TAIL(pack_inverted_key);
}

// (object, index 0 or 1) -> the switch flag named by the placement record
GUEST_FN(ov000, 0x0208B984, ARM, map_object_flag_get) {
    const u32 obj = R(0), index = R(1);
    R(0) = mem_read32(HOLDER_WORD);
    R(1) = mem_read8(obj + MO_FLAG_NUMBER + index);
    R(2) = mem_read8(obj + MO_FLAG_CLASS + index);
    TAIL(scene_flag_get);
}

GUEST_FN(ov000, 0x0208B9A8, ARM, map_object_flag_set) {
    const u32 obj = R(0), index = R(1);
    R(3) = R(2);
    R(0) = mem_read32(HOLDER_WORD);
    R(1) = mem_read8(obj + MO_FLAG_NUMBER + index);
    R(2) = mem_read8(obj + MO_FLAG_CLASS + index);
    TAIL(scene_flag_set);
}

GUEST_FN(ov000, 0x0208B9D0, ARM, map_object_zero_0208B9D0) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0208B9D8, ARM, map_object_zero_0208B9D8) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0208B9E0, ARM, map_object_zero_0208B9E0) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0208B9E8, ARM, map_object_zero_0208B9E8) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0208B9F0, ARM, map_object_zero_0208B9F0) { R(0) = 0; RETURN(); }

GUEST_FN(ov000, 0x0208B9F8, ARM, pack_inverted_key) {
    R(0) = ~((R(0) << 16) | R(1));
    RETURN();
}

// Methods of three small derived classes kept beside the base.
GUEST_FN(ov000, 0x0208C998, ARM, map_object_member56_a) { R(0) += MO_MEMBER; RETURN(); }
GUEST_FN(ov000, 0x0208C9A0, ARM, map_object_member56_b) { R(0) += MO_MEMBER; RETURN(); }
GUEST_FN(ov000, 0x0208C9A8, ARM, map_object_member56_c) { R(0) += MO_MEMBER; RETURN(); }

GUEST_FN(ov000, 0x0208C9B0, ARM, map_object_small_dtor_a) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_empty_method);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208C9D0, ARM, map_object_small_delete_a) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_empty_method);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208C9F8, ARM, map_object_small_dtor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_empty_method);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CA18, ARM, map_object_small_delete_b) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_empty_method);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CA40, ARM, map_object_small_dtor_c) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_empty_method);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CA60, ARM, map_object_small_delete_c) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_empty_method);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// (key {column, row}, object) -> 1 when the object stands on that cell
GUEST_FN(ov000, 0x0208CB24, ARM, map_object_key_matches) {
    const u32 key = R(0), obj = R(1);
    R(0) = mem_read8(obj + MO_COLUMN) == mem_read8(key) && mem_read8(obj + MO_ROW) == mem_read8(key + 1) ? 1 : 0;
    RETURN();
}
