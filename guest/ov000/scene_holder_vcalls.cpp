// The scene holder's virtual calls on the current map: one small routine
// per question, so that code in the other overlays never touches the map's
// virtual table. The map is one of four derived classes (island, dungeon,
// sea, battle); the sea-only questions ask the map for its kind first and
// go into the sea overlay only on a sea map, where that overlay is loaded.
#include "guest.h"

namespace {

constexpr u32 HOLDER_MAP = 4;

// Virtual slots of the map.
constexpr u32 VS_AFTER_CREATE = 17, VS_KIND = 19, VS_ATTR = 21, VS_FLAG_TEST = 22, VS_CELL_TOP = 24;
constexpr u32 VS_GROUND_HEIGHT = 26, VS_GROUND_SAMPLE = 27, VS_FLOOR_RECORD = 28, VS_OBJECT_AT = 30;
constexpr u32 VS_SLOT31 = 31, VS_MAY_DELETE = 33, VS_FLAG_SET = 38, VS_AFTER_LOAD = 39;
constexpr u32 VS_SLOT41 = 41, VS_SLOT44 = 44, VS_TEXTURE_SET = 45;
// Virtual slot of a map object: its type number.
constexpr u32 OS_TYPE = 7;

constexpr u32 MAP_KIND_SEA = 2;
constexpr u32 FLAG_5 = 5, FLAG_7 = 7;

// Sea map fields.
constexpr u32 SEA_FOCUS_POS = 416, SEA_WORD428 = 428;

constexpr u32 PLAYER_POSITION = 0x027E0F94;

u32 map_of(u32 holder) { return mem_read32(holder + HOLDER_MAP); }

}  // namespace

// A plain virtual call: the holder becomes the map, every other argument
// and the result stay as they are.
#define SCENE_VCALL(slot_)                        \
    PUSH(LR);                                     \
    R(0) = map_of(R(0));                          \
    CALL_REG(vslot(R(0), (slot_)));               \
    POP_RETURN();

// The column and row arrive as integers; the map takes a two-byte cell.
#define SCENE_VCALL_BYTES(slot_)                  \
    PUSH(LR);                                     \
    const u32 cell = SP_ALLOC(4);                 \
    mem_write8(cell + 0, (u8)R(1));               \
    mem_write8(cell + 1, (u8)R(2));               \
    R(0) = map_of(R(0));                          \
    R(1) = cell;                                  \
    CALL_REG(vslot(R(0), (slot_)));               \
    SP_FREE(4);                                   \
    POP_RETURN();

// (holder, cell, value) -> slot 38 (cell, flag, value).
#define SCENE_VCALL_FLAG(flag_)                   \
    PUSH(LR);                                     \
    R(3) = R(2);                                  \
    R(2) = (flag_);                               \
    R(0) = map_of(R(0));                          \
    CALL_REG(vslot(R(0), VS_FLAG_SET));           \
    POP_RETURN();

GUEST_FN(ov000, 0x020823AC, ARM, scene_vcall_slot39) { SCENE_VCALL(VS_AFTER_LOAD) }
GUEST_FN(ov000, 0x02082394, ARM, scene_vcall_slot45) { SCENE_VCALL(VS_TEXTURE_SET) }
GUEST_FN(ov000, 0x020825D8, ARM, scene_vcall_slot44) { SCENE_VCALL(VS_SLOT44) }
GUEST_FN(ov000, 0x02082620, ARM, scene_vcall_slot38_kind5) { SCENE_VCALL_FLAG(FLAG_5) }
GUEST_FN(ov000, 0x02082640, ARM, scene_vcall_slot38_kind7) { SCENE_VCALL_FLAG(FLAG_7) }
GUEST_FN(ov000, 0x02082790, ARM, scene_vcall_slot17) { SCENE_VCALL(VS_AFTER_CREATE) }

// The caller's fourth argument (a pointer to its result area) is on the
// stack; it is copied into this routine's own outgoing stack argument.
GUEST_FN(ov000, 0x02082860, ARM, scene_vcall_slot31) {
    PUSH(LR);
    SP_ALLOC(4);
    mem_write32(SP, STACK_ARG(4));
    R(0) = map_of(R(0));
    CALL_REG(vslot(R(0), VS_SLOT31));
    SP_FREE(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02082880, ARM, scene_vcall_slot33) { SCENE_VCALL(VS_MAY_DELETE) }
GUEST_FN(ov000, 0x02083DD4, ARM, scene_vcall_slot24_bytes) { SCENE_VCALL_BYTES(VS_CELL_TOP) }
GUEST_FN(ov000, 0x02083DF8, ARM, scene_vcall_slot24) { SCENE_VCALL(VS_CELL_TOP) }
GUEST_FN(ov000, 0x02083E80, ARM, vcall_slot26_thunk) { SCENE_VCALL(VS_GROUND_HEIGHT) }
GUEST_FN(ov000, 0x02083F20, ARM, scene_vcall_slot27) { SCENE_VCALL(VS_GROUND_SAMPLE) }
GUEST_FN(ov000, 0x02083F38, ARM, scene_vcall_slot28) { SCENE_VCALL(VS_FLOOR_RECORD) }
GUEST_FN(ov000, 0x02084028, ARM, scene_vcall_slot21) { SCENE_VCALL(VS_ATTR) }
GUEST_FN(ov000, 0x02084040, ARM, scene_vcall_slot21_bytes) { SCENE_VCALL_BYTES(VS_ATTR) }
GUEST_FN(ov000, 0x02084064, ARM, scene_vcall_slot30) { SCENE_VCALL(VS_OBJECT_AT) }
GUEST_FN(ov000, 0x020840EC, ARM, scene_vcall_slot22) { SCENE_VCALL(VS_FLAG_TEST) }
GUEST_FN(ov000, 0x020842C4, ARM, scene_vcall_slot41) { SCENE_VCALL(VS_SLOT41) }

// The type number of the map object on the cell, -1 when the cell is empty.
GUEST_FN(ov000, 0x0208407C, ARM, scene_vcall_slot30_then_slot7) {
    PUSH(LR);
    CALL(scene_vcall_slot30);
    const u32 obj = R(0);
    if (obj == 0) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    CALL_REG(vslot(obj, OS_TYPE));
    POP_RETURN();
}

// ---- Sea-map questions ---------------------------------------------------------
// Only a sea map (kind 2) has the member object these reach, and only then
// is the sea overlay loaded: the kind is asked first on every call.

namespace {

bool map_is_sea(CpuContext *ctx, auto site_, u32 map, u32 ret) {
    R(0) = map;
    CALL_REG(vslot(map, VS_KIND), ret);
    return R(0) == MAP_KIND_SEA;
}

}  // namespace

GUEST_FN(ov000, 0x020823C4, ARM, scene_map_kind2_call) {
    PUSH(4, LR);
    R(4) = map_of(R(0));
    if (!map_is_sea(ctx, site_, R(4), NEXT_SITE())) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(sea_map_member_word40_neg);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020823F4, ARM, scene_sea_call_a) {
    PUSH(4-6, LR);
    R(4) = map_of(R(0));
    R(5) = R(1);
    R(6) = R(2);
    if (!map_is_sea(ctx, site_, R(4), NEXT_SITE())) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    CALL(sea_map_member_call_a);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02082434, ARM, scene_sea_call_b) {
    PUSH(4, 5, LR);
    R(4) = map_of(R(0));
    R(5) = R(1);
    if (!map_is_sea(ctx, site_, R(4), NEXT_SITE())) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL(sea_map_member_call_b);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208246C, ARM, scene_sea_call_c) {
    PUSH(4, 5, LR);
    R(4) = map_of(R(0));
    R(5) = R(1);
    if (!map_is_sea(ctx, site_, R(4), NEXT_SITE())) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL(sea_map_member_call_c);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020824A4, ARM, scene_sea_word428) {
    PUSH(4, LR);
    R(4) = map_of(R(0));
    const bool sea = map_is_sea(ctx, site_, R(4), NEXT_SITE());
    R(0) = sea ? (u32)(i32)(i16)mem_read16(R(4) + SEA_WORD428) : 0;
    POP_RETURN();
}

// The point the camera follows: the sea map's own position at sea, the
// player's position everywhere else.
GUEST_FN(ov000, 0x020824D8, ARM, scene_camera_focus_pos) {
    PUSH(4, LR);
    R(4) = map_of(R(0));
    const bool sea = map_is_sea(ctx, site_, R(4), NEXT_SITE());
    R(0) = sea ? R(4) + SEA_FOCUS_POS : PLAYER_POSITION;
    POP_RETURN();
}
