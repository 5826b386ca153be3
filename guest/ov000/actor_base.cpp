// The actor base class every actor of the game derives from: the record's
// constructor with its defaults, the spawn records a spawn request carries,
// the plain actor type, and the class's own small methods (defaults that
// class tables name, focus point, holding by the player).
#include "guest.h"

namespace {

constexpr u32 ACTOR_VTABLE = 0x020E7194;
constexpr u32 PLAIN_VTABLE = 0x020E6CE4;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 PLAYER_CONTROLLER_WORD = 0x027E0FC8;
constexpr u32 CODE_NULL = 0x4E554C4C;  // "NULL"
constexpr u32 ACTOR_SIZE = 344;

}  // namespace

// ---- Spawn records --------------------------------------------------------------

GUEST_FN(ov000, 0x020C14A0, ARM, actor_spawn_info_ctor) {
    const u32 info = R(0);
    mem_write8(info + 12, 0xFF);
    mem_write8(info + 13, 0);
    mem_write8(info + 14, 1);
    mem_write32(info + 16, 0xFFFFFFFF);
    for (u32 i = 0; i < 4; i++) mem_write16(info + 2 * i, 0);
    for (u32 i = 8; i < 12; i++) mem_write8(info + i, 0);
    RETURN();
}

GUEST_FN(ov000, 0x020C32C8, ARM, actor_hit_settings_init) {
    const u32 rec = R(0);
    mem_write16(rec + 0, 255);
    mem_write8(rec + 2, 1);
    mem_write8(rec + 3, 0);
    mem_write32(rec + 4, 0);
    RETURN();
}

// The info part (+0..+19) is the caller's: it constructs it separately.
GUEST_FN(ov000, 0x020C32E8, ARM, actor_spawn_params_init) {
    const u32 p = R(0);
    mem_write16(p + 20, 0);
    mem_write32(p + 24, 0xFFFFFFFF);
    mem_write32(p + 28, 0xFFFFFFFF);
    mem_write32(p + 32, 0xFFFFFFFF);
    mem_write32(p + 36, 0);
    mem_write32(p + 40, 0);
    RETURN();
}

// ---- Construction -----------------------------------------------------------------

GUEST_FN(ov000, 0x020C14F4, ARM, actor_ctor) {
    PUSH(LR);
    const u32 a = R(0);
    mem_write32(a + 0, ACTOR_VTABLE);
    mem_write32(a + 4, CODE_NULL);
    mem_write32(a + 8, 0xFFFFFFFF);
    mem_write32(a + 12, 0xFFFFFFFF);
    mem_write8(a + 16, 0);
    mem_write8(a + 17, 0);
    mem_write16(a + 18, 0);
    R(0) = a + 32;
    CALL(actor_spawn_info_ctor);
    for (u32 off = 52; off <= 68; off += 4) mem_write32(a + off, 0xFFFFFFFF);
    mem_write32(a + 108, 204);
    mem_write32(a + 112, 2048);
    mem_write32(a + 116, 2);
    mem_write16(a + 120, 0);
    mem_write16(a + 122, 0xFFFF);
    // Body sphere half a unit above the position, radius half a unit; the
    // map-collision sphere starts as its copy.
    mem_write32(a + 124, 0);
    mem_write32(a + 128, 2048);
    mem_write32(a + 132, 0);
    mem_write32(a + 136, 2048);
    for (u32 i = 0; i < 16; i += 4) mem_write32(a + 140 + i, mem_read32(a + 124 + i));
    R(0) = a + 156;  // the map collision's settings
    CALL(actor_hit_settings_init);
    SP_ALLOC(12);
    mem_write32(SP, 4096);  // radius
    R(0) = a + 164;
    R(1) = 0;
    R(2) = 4096;
    R(3) = 0;
    CALL(view_cull_init);
    SP_FREE(12);
    for (u32 i = 0; i < 4; i++) mem_write16(a + 220 + 2 * i, 0xFFFF);
    mem_write16(a + 228, 0);
    for (u32 i = 262; i < 266; i++) mem_write8(a + i, 0);
    for (u32 i = 272; i < 278; i++) mem_write8(a + i, 0);
    mem_write8(a + 280, 1);
    mem_write8(a + 281, 1);
    mem_write8(a + 282, 1);
    mem_write8(a + 283, 0);
    mem_write8(a + 284, 0);
    mem_write8(a + 285, 0);
    mem_write16(a + 286, 0);
    mem_write16(a + 288, 4);
    mem_write16(a + 290, 255);
    mem_write8(a + 292, 1);
    mem_write8(a + 293, 4);
    mem_write16(a + 294, 3);
    mem_write8(a + 296, 0);
    mem_write8(a + 297, 0);
    mem_write8(a + 298, 0);
    mem_write32(a + 300, 0);
    mem_write32(a + 304, 0xFFFFFFFF);
    mem_write32(a + 308, 0xFFFFFFFF);
    for (u32 off = 312; off <= 324; off += 4) mem_write32(a + off, 0);
    for (u32 off = 20; off <= 28; off += 4) mem_write32(a + off, 0);
    for (u32 off = 72; off <= 104; off += 4) mem_write32(a + off, 0);
    R(0) = a;
    POP_RETURN();
}

// ---- The plain actor type ("ACOB") ------------------------------------------------

// Create functions take no argument: r0 is not read. The actor heap's record
// starts with the heap that the memory API allocates from.
GUEST_FN(ov000, 0x020BE138, ARM, actor_plain_create) {
    PUSH(LR);
    R(0) = ACTOR_SIZE;
    R(1) = mem_read32(mem_read32(ACTOR_HEAP_WORD));
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) CALL(actor_plain_ctor);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020BE168, ARM, actor_plain_ctor) {
    PUSH(LR);
    const u32 a = R(0);
    CALL(actor_ctor);
    mem_write32(a, PLAIN_VTABLE);
    R(0) = a;
    POP_RETURN();
}

// ---- Class methods ------------------------------------------------------------------

GUEST_FN(ov000, 0x020C16B8, ARM, actor_dtor) { RETURN(); }

GUEST_FN(ov000, 0x020C16BC, ARM, actor_delete) {
    PUSH(LR);
    const u32 self = R(0);
    CALL(mem_free);
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C16D0, ARM, actor_base_dtor) { RETURN(); }

GUEST_FN(ov000, 0x020C16D4, ARM, actor_default_true) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C16DC, ARM, actor_default_nop_a) { RETURN(); }
GUEST_FN(ov000, 0x020C16E0, ARM, actor_default_nop_b) { RETURN(); }
GUEST_FN(ov000, 0x020C16E4, ARM, actor_default_nop_c) { RETURN(); }
GUEST_FN(ov000, 0x020C16E8, ARM, actor_default_nop_d) { RETURN(); }

GUEST_FN(ov000, 0x020C16EC, ARM, actor_focus_point) {
    const u32 a = R(0), out = R(1);
    mem_write32(out + 0, mem_read32(a + 72));
    mem_write32(out + 4, mem_read32(a + 76) + (u32)(i32)(i16)mem_read16(a + 286));
    mem_write32(out + 8, mem_read32(a + 80));
    RETURN();
}

GUEST_FN(ov000, 0x020C171C, ARM, actor_default_by_scene) { TAIL(scene_kind_6_or_8); }

GUEST_FN(ov000, 0x020C1728, ARM, actor_spawn_map_byte) {
    const u32 a = R(0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = mem_read8(a + 16);
    R(2) = mem_read8(a + 17);
    TAIL(scene_map_slot_byte);
}

GUEST_FN(ov000, 0x020C1748, ARM, actor_default_minus_one) {
    R(0) = 0xFFFFFFFF;
    RETURN();
}

GUEST_FN(ov000, 0x020C1750, ARM, actor_default_false_a) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x020C1758, ARM, actor_default_nop_e) { RETURN(); }

GUEST_FN(ov000, 0x020C175C, ARM, actor_view_cull_update) {
    const u32 a = R(0);
    R(0) = a + 164;
    R(2) = a + 72;
    TAIL(view_cull_update);
}

GUEST_FN(ov000, 0x020C1834, ARM, actor_default_nop_f) { RETURN(); }

GUEST_FN(ov000, 0x020C1838, ARM, actor_set_alt_icon_active) {
    if (mem_read8(R(0) + 296) != 0) mem_write8(R(0) + 297, (u8)R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020C1848, ARM, actor_hold_take) {
    if (mem_read8(R(0) + 283) != 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write8(R(0) + 283, 1);
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C1864, ARM, actor_hold_release) {
    const u32 a = R(0), v = R(1);
    if (mem_read8(a + 283) == 0) {
        R(0) = 0;
        RETURN();
    }
    for (u32 i = 0; i < 12; i += 4) mem_write32(a + 96 + i, mem_read32(v + i));
    mem_write8(a + 283, 0);
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C189C, ARM, actor_default_false_b) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x020C18A4, ARM, actor_default_nop_g) { RETURN(); }

GUEST_FN(ov000, 0x020C18A8, ARM, actor_set_byte_284) {
    mem_write8(R(0) + 284, (u8)R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020C18B0, ARM, actor_default_nop_h) { RETURN(); }

GUEST_FN(ov000, 0x020C18B4, ARM, actor_default_true_c) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C18BC, ARM, actor_default_true_d) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C18C4, ARM, actor_default_nop_i) { RETURN(); }
GUEST_FN(ov000, 0x020C18C8, ARM, actor_default_nop_j) { RETURN(); }

GUEST_FN(ov000, 0x020C18CC, ARM, actor_default_true_e) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C18D4, ARM, actor_default_nop_k) { RETURN(); }
GUEST_FN(ov000, 0x020C18D8, ARM, actor_default_nop_l) { RETURN(); }
GUEST_FN(ov000, 0x020C18DC, ARM, actor_default_nop_m) { RETURN(); }

GUEST_FN(ov000, 0x020C18E0, ARM, actor_default_true_b) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C18E8, ARM, actor_default_true_f) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C18F0, ARM, actor_default_nop_n) { RETURN(); }
GUEST_FN(ov000, 0x020C18F4, ARM, actor_default_nop_o) { RETURN(); }
GUEST_FN(ov000, 0x020C18F8, ARM, actor_default_nop_p) { RETURN(); }

// A held actor rides at the player's carry point.
GUEST_FN(ov000, 0x020C18FC, ARM, actor_hold_follow) {
    const u32 a = R(0);
    if (mem_read8(a + 283) == 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    R(0) = mem_read32(PLAYER_CONTROLLER_WORD);
    R(1) = a + 72;
    CALL(player_carry_point);
    R(0) = 1;
    POP_RETURN();
}
