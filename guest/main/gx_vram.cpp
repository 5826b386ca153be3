// The VRAM bank manager: for each use of video memory a halfword record of
// the banks (bit 0 = A ... bit 8 = I) the game gave it, the VRAMCNT values
// that map them there, moves of a use's banks to CPU access (LCDC) and
// back, and their release to the guest OS. Only these routines write the
// VRAMCNT registers.
#include <initializer_list>
#include <vector>
#include "guest.h"

namespace {

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISP3DCNT = 0x04000060,
    VRAMCNT_A = 0x04000240,  // A-G at +0..+6; +7 is WRAMCNT
    VRAMCNT_H = 0x04000248,
    VRAMCNT_I = 0x04000249,
    DISPCNT_B = 0x04001000,

    GX_LOCK_ID = 0x02058DC2,
    REC_LCDC = 0x02058DC4,
    REC_BG = 0x02058DC6,
    REC_OBJ = 0x02058DC8,
    REC_ARM7 = 0x02058DCA,
    REC_TEX = 0x02058DCC,
    REC_TEX_PLTT = 0x02058DCE,
    REC_CLEAR_IMAGE = 0x02058DD0,
    REC_BG_EXT_PLTT = 0x02058DD2,
    REC_OBJ_EXT_PLTT = 0x02058DD4,
    REC_SUB_BG = 0x02058DD6,
    REC_SUB_OBJ = 0x02058DD8,
    REC_SUB_BG_EXT_PLTT = 0x02058DDA,
    REC_SUB_OBJ_EXT_PLTT = 0x02058DDC,

    BANK_A = 1 << 0, BANK_B = 1 << 1, BANK_C = 1 << 2, BANK_D = 1 << 3, BANK_E = 1 << 4,
    BANK_F = 1 << 5, BANK_G = 1 << 6, BANK_H = 1 << 7, BANK_I = 1 << 8,
    BANK_COUNT = 9,
    LCDC = 0x80,
    EXT_PLTT_BG = 1u << 30,
    EXT_PLTT_OBJ = 1u << 31,
};

inline u32 vramcnt(u32 bank) { return bank == 7 ? VRAMCNT_H : bank == 8 ? VRAMCNT_I : VRAMCNT_A + bank; }

// One accepted setting of a use: the VRAMCNT value of each of banks A-I,
// 0 for a bank the setting leaves alone.
struct Assignment {
    u32 setting;
    u8 cnt[BANK_COUNT];
};

Assignment assign(u32 setting, std::initializer_list<std::pair<u32, u8>> banks) {
    Assignment a{setting, {}};
    for (const auto &[bank, value] : banks) a.cnt[__builtin_ctz(bank)] = value;
    return a;
}

// Every non-empty set of A-D, the k-th chosen bank (in the order A-D)
// getting first + 8k: the slot layout of backgrounds and textures.
template <typename Out>
void abcd_sets(Out &out, u8 first) {
    for (u32 s = 1; s < 16; s++) {
        Assignment a{s, {}};
        u32 k = 0;
        for (u32 b = 0; b < 4; b++)
            if (s & (1u << b)) a.cnt[b] = (u8)(first + 8 * k++);
        out.push_back(a);
    }
}

// The accepted settings of one use. Built once: they are constants of the
// program's code, not guest state.
struct Use {
    u32 record;
    std::vector<Assignment> accepted;
};

const Assignment *find(const Use &use, u32 setting) {
    for (const Assignment &a : use.accepted)
        if (a.setting == setting) return &a;
    return nullptr;
}

void write_assignment(const Assignment &a) {
    for (u32 b = 0; b < BANK_COUNT; b++)
        if (a.cnt[b]) mem_write8(vramcnt(b), a.cnt[b]);
}

const Use &use_bg() {
    static const Use u = [] {
        Use x{REC_BG, {}};
        abcd_sets(x.accepted, 0x81);
        for (const Assignment &a :
             {assign(BANK_E, {{BANK_E, 0x81}}), assign(BANK_F, {{BANK_F, 0x81}}),
              assign(BANK_E | BANK_F, {{BANK_E, 0x81}, {BANK_F, 0x91}}), assign(BANK_G, {{BANK_G, 0x81}}),
              assign(BANK_E | BANK_G, {{BANK_E, 0x81}, {BANK_G, 0x91}}),
              assign(BANK_F | BANK_G, {{BANK_F, 0x81}, {BANK_G, 0x89}}),
              assign(BANK_E | BANK_F | BANK_G, {{BANK_E, 0x81}, {BANK_F, 0x91}, {BANK_G, 0x99}})})
            x.accepted.push_back(a);
        return x;
    }();
    return u;
}

const Use &use_obj() {
    static const Use u{REC_OBJ,
                       {assign(BANK_A, {{BANK_A, 0x82}}), assign(BANK_B, {{BANK_B, 0x82}}),
                        assign(BANK_A | BANK_B, {{BANK_A, 0x82}, {BANK_B, 0x8A}}), assign(BANK_E, {{BANK_E, 0x82}}),
                        assign(BANK_F, {{BANK_F, 0x82}}), assign(BANK_E | BANK_F, {{BANK_E, 0x82}, {BANK_F, 0x92}}),
                        assign(BANK_G, {{BANK_G, 0x82}}), assign(BANK_E | BANK_G, {{BANK_E, 0x82}, {BANK_G, 0x92}}),
                        assign(BANK_F | BANK_G, {{BANK_F, 0x82}, {BANK_G, 0x8A}}),
                        assign(BANK_E | BANK_F | BANK_G, {{BANK_E, 0x82}, {BANK_F, 0x92}, {BANK_G, 0x9A}})}};
    return u;
}

const Use &use_bg_ext_pltt() {
    static const Use u{REC_BG_EXT_PLTT,
                       {assign(BANK_E, {{BANK_E, 0x84}}), assign(BANK_F, {{BANK_F, 0x84}}),
                        assign(BANK_G, {{BANK_G, 0x8C}}), assign(BANK_F | BANK_G, {{BANK_F, 0x84}, {BANK_G, 0x8C}})}};
    return u;
}

const Use &use_obj_ext_pltt() {
    static const Use u{REC_OBJ_EXT_PLTT, {assign(BANK_F, {{BANK_F, 0x85}}), assign(BANK_G, {{BANK_G, 0x85}})}};
    return u;
}

const Use &use_tex() {
    static const Use u = [] {
        Use x{REC_TEX, {}};
        abcd_sets(x.accepted, 0x83);
        return x;
    }();
    return u;
}

const Use &use_tex_pltt() {
    static const Use u{REC_TEX_PLTT,
                       {assign(BANK_E, {{BANK_E, 0x83}}), assign(BANK_F, {{BANK_F, 0x83}}),
                        assign(BANK_E | BANK_F, {{BANK_E, 0x83}, {BANK_F, 0x93}}), assign(BANK_G, {{BANK_G, 0x83}}),
                        assign(BANK_F | BANK_G, {{BANK_F, 0x83}, {BANK_G, 0x8B}}),
                        assign(BANK_E | BANK_F | BANK_G, {{BANK_E, 0x83}, {BANK_F, 0x93}, {BANK_G, 0x9B}})}};
    return u;
}

const Use &use_clear_image() {
    static const Use u{REC_CLEAR_IMAGE,
                       {assign(BANK_A, {{BANK_A, 0x9B}}), assign(BANK_B, {{BANK_B, 0x9B}}),
                        assign(BANK_A | BANK_B, {{BANK_A, 0x93}, {BANK_B, 0x9B}}), assign(BANK_C, {{BANK_C, 0x9B}}),
                        assign(BANK_D, {{BANK_D, 0x9B}}), assign(BANK_C | BANK_D, {{BANK_C, 0x93}, {BANK_D, 0x9B}})}};
    return u;
}

const Use &use_arm7() {
    static const Use u{REC_ARM7,
                       {assign(BANK_C, {{BANK_C, 0x82}}), assign(BANK_D, {{BANK_D, 0x82}}),
                        assign(BANK_C | BANK_D, {{BANK_C, 0x82}, {BANK_D, 0x8A}})}};
    return u;
}

const Use &use_sub_bg() {
    static const Use u{REC_SUB_BG,
                       {assign(BANK_C, {{BANK_C, 0x84}}), assign(BANK_H, {{BANK_H, 0x81}}),
                        assign(BANK_H | BANK_I, {{BANK_H, 0x81}, {BANK_I, 0x81}})}};
    return u;
}

const Use &use_sub_obj() {
    static const Use u{REC_SUB_OBJ, {assign(BANK_D, {{BANK_D, 0x84}}), assign(BANK_I, {{BANK_I, 0x82}})}};
    return u;
}

const Use &use_sub_bg_ext_pltt() {
    static const Use u{REC_SUB_BG_EXT_PLTT, {assign(BANK_H, {{BANK_H, 0x82}})}};
    return u;
}

const Use &use_sub_obj_ext_pltt() {
    static const Use u{REC_SUB_OBJ_EXT_PLTT, {assign(BANK_I, {{BANK_I, 0x83}})}};
    return u;
}

// The display bit a setter keeps in step with its use: set for an accepted
// setting, cleared for 0, left alone otherwise.
struct DisplayBit {
    u32 reg;
    u32 bit;
    int width;
};

void display_bit(const DisplayBit &d, bool accepted, u32 setting) {
    if (!accepted && setting != 0) return;
    if (d.width == 32) {
        const u32 v = mem_read32(d.reg);
        mem_write32(d.reg, accepted ? v | d.bit : v & ~d.bit);
    } else {
        const u32 v = mem_read16(d.reg);
        mem_write16(d.reg, (u16)(accepted ? v | d.bit : v & ~d.bit));
    }
}

// Steps of every purpose setter up to the final remap of the LCDC banks:
// the banks the use gives up join the LCDC record, those it takes leave it;
// the record takes the setting whatever it is; an accepted setting is
// mapped. Returns whether it was accepted.
bool set_use(const Use &use, u32 setting) {
    const u32 lcdc = mem_read16(REC_LCDC), old = mem_read16(use.record);
    mem_write16(REC_LCDC, (u16)((lcdc | old) & ~setting));
    mem_write16(use.record, (u16)setting);
    const Assignment *a = find(use, setting);
    if (a) write_assignment(*a);
    return a != nullptr;
}

u32 bank_size(u32 bank) {
    static const u32 sizes[BANK_COUNT] = {0x20000, 0x20000, 0x20000, 0x20000, 0x10000, 0x4000, 0x4000, 0x8000, 0x4000};
    return sizes[bank];
}

inline void clear32(u32 reg, u32 bit) { mem_write32(reg, mem_read32(reg) & ~bit); }

}  // namespace

// ---- Reset and LCDC mapping ------------------------------------------------

// Every record 0 (the display mode and lock id before them stay), every
// bank off.
GUEST_FN(main, 0x02003BCC, ARM, gx_reset_banks) {
    for (u32 a = REC_LCDC; a <= REC_SUB_OBJ_EXT_PLTT; a += 2) mem_write16(a, 0);
    mem_write32(VRAMCNT_A, 0);
    mem_write8(VRAMCNT_A + 4, 0);
    mem_write8(VRAMCNT_A + 5, 0);
    mem_write8(VRAMCNT_A + 6, 0);
    mem_write16(VRAMCNT_H, 0);
    RETURN();
}

// r0 = bank mask: each of its banks, A to I, to LCDC; the others untouched.
GUEST_FN(main, 0x02003C2C, ARM, gx_map_banks_lcdc) {
    const u32 mask = R(0);
    for (u32 b = 0; b < BANK_COUNT; b++) {
        LOOP_BACK();
        if (mask & (1u << b)) mem_write8(vramcnt(b), LCDC);
    }
    RETURN();
}

// r0 = bank mask: added to the LCDC record and mapped there; no purpose
// record changes, so a bank can be in LCDC and still named by a use.
GUEST_FN(main, 0x02004710, ARM, gx_set_bank_for_lcdc) {
    mem_write16(REC_LCDC, (u16)(mem_read16(REC_LCDC) | R(0)));
    TAIL(gx_map_banks_lcdc);
}

// ---- Purpose setters: r0 = bank setting --------------------------------------

#define FINISH_SETTER()                  \
    do {                                 \
        R(0) = mem_read16(REC_LCDC);     \
        TAIL(gx_map_banks_lcdc);         \
    } while (0)

GUEST_FN(main, 0x02003CE4, ARM, gx_set_bank_for_bg) {
    set_use(use_bg(), R(0));
    FINISH_SETTER();
}

GUEST_FN(main, 0x02003F74, ARM, gx_set_bank_for_obj) {
    set_use(use_obj(), R(0));
    FINISH_SETTER();
}

GUEST_FN(main, 0x020040C4, ARM, gx_set_bank_for_bg_ext_pltt) {
    const u32 s = R(0);
    display_bit({DISPCNT_A, EXT_PLTT_BG, 32}, set_use(use_bg_ext_pltt(), s), s);
    FINISH_SETTER();
}

GUEST_FN(main, 0x020041C4, ARM, gx_set_bank_for_obj_ext_pltt) {
    const u32 s = R(0);
    display_bit({DISPCNT_A, EXT_PLTT_OBJ, 32}, set_use(use_obj_ext_pltt(), s), s);
    FINISH_SETTER();
}

// Texture mapping follows the setting before any bank is mapped: on for
// every non-zero setting, accepted or not, off for 0; the status bits 12
// and 13 are written as 0 so that nothing is acknowledged.
GUEST_FN(main, 0x02004270, ARM, gx_set_bank_for_tex) {
    const u32 s = R(0);
    const u32 lcdc = mem_read16(REC_LCDC), old = mem_read16(REC_TEX);
    mem_write16(REC_LCDC, (u16)((lcdc | old) & ~s));
    mem_write16(REC_TEX, (u16)s);
    const u32 d = mem_read16(DISP3DCNT) & ~0x3000u;
    mem_write16(DISP3DCNT, (u16)(s != 0 ? d | 1 : d & ~1u));
    if (const Assignment *a = find(use_tex(), s)) write_assignment(*a);
    FINISH_SETTER();
}

GUEST_FN(main, 0x02004448, ARM, gx_set_bank_for_tex_pltt) {
    set_use(use_tex_pltt(), R(0));
    FINISH_SETTER();
}

GUEST_FN(main, 0x02004530, ARM, gx_set_bank_for_clear_image) {
    const u32 s = R(0);
    display_bit({DISP3DCNT, 0x4000, 16}, set_use(use_clear_image(), s), s);
    FINISH_SETTER();
}

GUEST_FN(main, 0x02004664, ARM, gx_set_bank_for_arm7) {
    set_use(use_arm7(), R(0));
    FINISH_SETTER();
}

GUEST_FN(main, 0x02004730, ARM, gx_set_bank_for_sub_bg) {
    set_use(use_sub_bg(), R(0));
    FINISH_SETTER();
}

GUEST_FN(main, 0x020047D8, ARM, gx_set_bank_for_sub_obj) {
    set_use(use_sub_obj(), R(0));
    FINISH_SETTER();
}

GUEST_FN(main, 0x02004848, ARM, gx_set_bank_for_sub_bg_ext_pltt) {
    const u32 s = R(0);
    display_bit({DISPCNT_B, EXT_PLTT_BG, 32}, set_use(use_sub_bg_ext_pltt(), s), s);
    FINISH_SETTER();
}

GUEST_FN(main, 0x020048C8, ARM, gx_set_bank_for_sub_obj_ext_pltt) {
    const u32 s = R(0);
    display_bit({DISPCNT_B, EXT_PLTT_OBJ, 32}, set_use(use_sub_obj_ext_pltt(), s), s);
    FINISH_SETTER();
}

#undef FINISH_SETTER

// ---- Moves to LCDC -------------------------------------------------------------

// r0 = a purpose record: its banks move to the LCDC record and to LCDC
// mapping; returns them, so the caller can give them back to the use
// through its setter later.
GUEST_FN(main, 0x02004948, ARM, gx_banks_to_lcdc) {
    PUSH(4, LR);
    const u32 record = R(0);
    R(4) = mem_read16(record);
    mem_write16(record, 0);
    mem_write16(REC_LCDC, (u16)(mem_read16(REC_LCDC) | R(4)));
    R(0) = R(4);
    CALL(gx_map_banks_lcdc);
    R(0) = R(4);
    POP_RETURN();
}

#define TO_LCDC(record_)       \
    do {                       \
        R(0) = (record_);      \
        TAIL(gx_banks_to_lcdc); \
    } while (0)

GUEST_FN(main, 0x0200497C, ARM, gx_bg_bank_to_lcdc) { TO_LCDC(REC_BG); }
GUEST_FN(main, 0x02004990, ARM, gx_obj_bank_to_lcdc) { TO_LCDC(REC_OBJ); }
GUEST_FN(main, 0x020049A4, ARM, gx_bg_ext_pltt_bank_to_lcdc) {
    clear32(DISPCNT_A, EXT_PLTT_BG);
    TO_LCDC(REC_BG_EXT_PLTT);
}
GUEST_FN(main, 0x020049C8, ARM, gx_obj_ext_pltt_bank_to_lcdc) {
    clear32(DISPCNT_A, EXT_PLTT_OBJ);
    TO_LCDC(REC_OBJ_EXT_PLTT);
}
GUEST_FN(main, 0x020049EC, ARM, gx_tex_bank_to_lcdc) { TO_LCDC(REC_TEX); }
GUEST_FN(main, 0x02004A00, ARM, gx_tex_pltt_bank_to_lcdc) { TO_LCDC(REC_TEX_PLTT); }
GUEST_FN(main, 0x02004A14, ARM, gx_clear_image_bank_to_lcdc) { TO_LCDC(REC_CLEAR_IMAGE); }
GUEST_FN(main, 0x02004A28, ARM, gx_arm7_bank_to_lcdc) { TO_LCDC(REC_ARM7); }
GUEST_FN(main, 0x02004A3C, ARM, gx_sub_bg_bank_to_lcdc) { TO_LCDC(REC_SUB_BG); }
GUEST_FN(main, 0x02004A50, ARM, gx_sub_obj_bank_to_lcdc) { TO_LCDC(REC_SUB_OBJ); }
GUEST_FN(main, 0x02004A64, ARM, gx_sub_bg_ext_pltt_bank_to_lcdc) {
    clear32(DISPCNT_B, EXT_PLTT_BG);
    TO_LCDC(REC_SUB_BG_EXT_PLTT);
}
GUEST_FN(main, 0x02004A8C, ARM, gx_sub_obj_ext_pltt_bank_to_lcdc) {
    clear32(DISPCNT_B, EXT_PLTT_OBJ);
    TO_LCDC(REC_SUB_OBJ_EXT_PLTT);
}

#undef TO_LCDC

// ---- Release -----------------------------------------------------------------------

// r0 = a record: its banks are switched off, one byte write each in the
// order A to I, and given back to the guest OS under the graphics layer's
// lock id; returns them. The LCDC record keeps what it names (unless it is
// the record released).
GUEST_FN(main, 0x02004AB4, ARM, gx_release_banks) {
    PUSH(4, LR);
    const u32 record = R(0);
    R(4) = mem_read16(record);
    mem_write16(record, 0);
    for (u32 b = 0; b < BANK_COUNT; b++) {
        LOOP_BACK();
        if (R(4) & (1u << b)) mem_write8(vramcnt(b), 0);
    }
    R(0) = R(4);
    R(1) = mem_read16(GX_LOCK_ID);
    CALL(os_release_vram_banks);
    R(0) = R(4);
    POP_RETURN();
}

#define RELEASE(record_)        \
    do {                        \
        R(0) = (record_);       \
        TAIL(gx_release_banks); \
    } while (0)

GUEST_FN(main, 0x02004B94, ARM, gx_release_bank_for_bg) { RELEASE(REC_BG); }
GUEST_FN(main, 0x02004BA8, ARM, gx_release_bank_for_obj) { RELEASE(REC_OBJ); }
GUEST_FN(main, 0x02004BBC, ARM, gx_release_bank_for_bg_ext_pltt) {
    clear32(DISPCNT_A, EXT_PLTT_BG);
    RELEASE(REC_BG_EXT_PLTT);
}
GUEST_FN(main, 0x02004BE0, ARM, gx_release_bank_for_obj_ext_pltt) {
    clear32(DISPCNT_A, EXT_PLTT_OBJ);
    RELEASE(REC_OBJ_EXT_PLTT);
}
GUEST_FN(main, 0x02004C04, ARM, gx_release_bank_for_tex) { RELEASE(REC_TEX); }
GUEST_FN(main, 0x02004C18, ARM, gx_release_bank_for_tex_pltt) { RELEASE(REC_TEX_PLTT); }
GUEST_FN(main, 0x02004C2C, ARM, gx_release_bank_for_clear_image) { RELEASE(REC_CLEAR_IMAGE); }
GUEST_FN(main, 0x02004C40, ARM, gx_release_bank_for_arm7) { RELEASE(REC_ARM7); }
GUEST_FN(main, 0x02004C54, ARM, gx_release_bank_for_lcdc) { RELEASE(REC_LCDC); }
GUEST_FN(main, 0x02004C68, ARM, gx_release_bank_for_sub_bg) { RELEASE(REC_SUB_BG); }
GUEST_FN(main, 0x02004C7C, ARM, gx_release_bank_for_sub_obj) { RELEASE(REC_SUB_OBJ); }
GUEST_FN(main, 0x02004C90, ARM, gx_release_bank_for_sub_bg_ext_pltt) {
    clear32(DISPCNT_B, EXT_PLTT_BG);
    RELEASE(REC_SUB_BG_EXT_PLTT);
}
GUEST_FN(main, 0x02004CB8, ARM, gx_release_bank_for_sub_obj_ext_pltt) {
    clear32(DISPCNT_B, EXT_PLTT_OBJ);
    RELEASE(REC_SUB_OBJ_EXT_PLTT);
}

#undef RELEASE

// ---- Queries -------------------------------------------------------------------------

GUEST_FN(main, 0x02004CE0, ARM, gx_get_bank_for_obj) {
    R(0) = mem_read16(REC_OBJ);
    RETURN();
}

GUEST_FN(main, 0x02004CF0, ARM, gx_get_bank_for_bg_ext_pltt) {
    R(0) = mem_read16(REC_BG_EXT_PLTT);
    RETURN();
}

GUEST_FN(main, 0x02004D00, ARM, gx_get_bank_for_sub_obj) {
    R(0) = mem_read16(REC_SUB_OBJ);
    RETURN();
}

// r0 = bank mask: the bytes of its banks together; bits 9-31 ignored.
GUEST_FN(main, 0x02004D10, ARM, gx_get_bank_size) {
    const u32 mask = R(0);
    u32 total = 0;
    for (u32 b = 0; b < BANK_COUNT; b++) {
        LOOP_BACK();
        if (mask & (1u << b)) total += bank_size(b);
    }
    R(0) = total;
    RETURN();
}

#define SIZE_OF(record_)           \
    do {                           \
        R(0) = mem_read16(record_); \
        TAIL(gx_get_bank_size);    \
    } while (0)

GUEST_FN(main, 0x02004D64, ARM, gx_get_size_of_tex) { SIZE_OF(REC_TEX); }
GUEST_FN(main, 0x02004D7C, ARM, gx_get_size_of_tex_pltt) { SIZE_OF(REC_TEX_PLTT); }
GUEST_FN(main, 0x02004D94, ARM, gx_get_size_of_sub_bg) { SIZE_OF(REC_SUB_BG); }
GUEST_FN(main, 0x02004DAC, ARM, gx_get_size_of_sub_bg_ext_pltt) { SIZE_OF(REC_SUB_BG_EXT_PLTT); }

#undef SIZE_OF

// Names other parts of the program give these routines.
GUEST_ALIAS(gx_release_bank_rec_dd0, gx_release_bank_for_clear_image);
GUEST_ALIAS(gx_release_bank_rec_dca, gx_release_bank_for_arm7);
GUEST_ALIAS(gx_tex_bank_size, gx_get_size_of_tex);
GUEST_ALIAS(gx_pltt_bank_size, gx_get_size_of_tex_pltt);
GUEST_ALIAS(vram_bank_size_query, gx_get_size_of_sub_bg);
GUEST_ALIAS(gx_sub_bg_ext_pltt_size, gx_get_size_of_sub_bg_ext_pltt);
