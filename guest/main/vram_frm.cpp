// Frame allocators of texture and palette video memory that the 3D library
// reaches through its four allocation hooks: memory handed out from marks at
// the ends of regions, given back only by restoring saved marks.
#include "guest.h"

namespace {

enum : u32 {
    PLTT_ALLOC_HOOK = 0x020574AC,
    PLTT_FREE_HOOK = 0x020574B0,
    TEX_ALLOC_HOOK = 0x020574B4,
    TEX_FREE_HOOK = 0x020574B8,
    PLTT_FRM = 0x02062CD0,   // low mark, high mark, size
    TEX_FRM = 0x02057418,    // two compressed-capable regions, five in search order
    TEX_REGIONS = 0x02057434,
    TEX_SLOT_COUNT = 0x02062CDC,
};
constexpr u32 REGION_COUNT = 5;
enum : u32 { REG_LOW = 0, REG_HIGH = 4, REG_IN_USE = 8, REG_HALF = 12, REG_INDEX_SEL = 16, REG_BASE = 20 };

u32 region(u32 r) { return TEX_REGIONS + 24 * r; }
u32 room(u32 reg) { return mem_read32(reg + REG_HIGH) - mem_read32(reg + REG_LOW); }

}  // namespace

GUEST_FN(main, 0x0202A02C, ARM, vram_pltt_frm_init) {
    PUSH(LR);
    const u32 install = R(1);
    mem_write32(PLTT_FRM + 8, R(0));
    CALL(vram_pltt_frm_reset);               // entry + 4
    if (install) {
        mem_write32(PLTT_ALLOC_HOOK, FN_PTR(vram_pltt_frm_alloc));
        mem_write32(PLTT_FREE_HOOK, FN_PTR(vram_pltt_frm_free));
    }
    POP_RETURN();
}

// vram_pltt_frm_alloc(size, 4-colour flag, from-low flag) -> key or 0.
// 4-colour palettes are aligned to 8 and kept in the first 64 KiB; others
// are aligned to 16.
GUEST_FN(main, 0x0202A078, ARM, vram_pltt_frm_alloc) {
    u32 size = R(0);
    const bool four = R(1) != 0;
    const bool from_low = R(2) == 1;
    size = size == 0 ? 8 : (size + 7) & ~7u;
    R(0) = 0;
    if (size >= 0x7FFF8) RETURN();
    const u32 align = four ? 8 : 16;
    const u32 low = mem_read32(PLTT_FRM + 0), high = mem_read32(PLTT_FRM + 4);
    u32 address;
    if (from_low) {
        const u32 pad = (align - (low & (align - 1))) & (align - 1);
        const u32 need = size + pad;
        if (high - low < need || (four && low + need > 0x10000)) RETURN();
        address = low + pad;
        mem_write32(PLTT_FRM + 0, low + need);
    } else {
        if (high < size) RETURN();
        const u32 pad = (high - size) & (align - 1);
        const u32 need = size + pad;
        if (high - low < need || (four && high > 0x10000)) RETURN();
        address = high - need;
        mem_write32(PLTT_FRM + 4, address);
    }
    R(0) = (size / 8) << 16 | ((address / 8) & 0xFFFF);
    RETURN();
}

GUEST_FN(main, 0x0202A1B4, ARM, vram_pltt_frm_free) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(main, 0x0202A1BC, ARM, vram_pltt_frm_get_state) {
    mem_write32(R(0), mem_read32(PLTT_FRM + 0));
    mem_write32(R(0) + 4, mem_read32(PLTT_FRM + 4));
    RETURN();
}

GUEST_FN(main, 0x0202A1D8, ARM, vram_pltt_frm_set_state) {
    mem_write32(PLTT_FRM + 0, mem_read32(R(0)));
    mem_write32(PLTT_FRM + 4, mem_read32(R(0) + 4));
    RETURN();
}

GUEST_FN(main, 0x0202A1F4, ARM, vram_pltt_frm_reset) {
    mem_write32(PLTT_FRM + 0, 0);
    mem_write32(PLTT_FRM + 4, mem_read32(PLTT_FRM + 8));
    RETURN();
}

// vram_tex_frm_set_order(five region numbers, the fifth on the stack).
GUEST_FN(main, 0x0202A210, ARM, vram_tex_frm_set_order) {
    const u32 n[5] = {R(0), R(1), R(2), R(3), STACK_ARG(4)};
    for (u32 i = 0; i < 5; i++) mem_write32(TEX_FRM + 8 + 4 * i, region(n[i]));
    RETURN();
}

GUEST_FN(main, 0x0202A258, ARM, vram_tex_frm_init) {
    PUSH(LR);
    const u32 slots = R(0), install = R(1);
    SP_ALLOC(8);
    if (slots > 2) {
        mem_write32(SP, 1);
        R(0) = 4; R(1) = 3; R(2) = 0; R(3) = 2;
    } else {
        mem_write32(SP, 1);
        R(0) = 4; R(1) = 3; R(2) = 2; R(3) = 0;
    }
    CALL(vram_tex_frm_set_order);            // entry + 4
    SP_FREE(8);
    mem_write16(TEX_SLOT_COUNT, (u16)slots);
    CALL(vram_tex_frm_reset);                // entry + 8
    if (install) {
        mem_write32(TEX_ALLOC_HOOK, FN_PTR(vram_tex_frm_alloc));
        mem_write32(TEX_FREE_HOOK, FN_PTR(vram_tex_frm_free));
    }
    POP_RETURN();
}

// Regions in use follow the slot count (one more than the slots when there
// are two or more: the half-slot regions pair up); every region emptied.
GUEST_FN(main, 0x0202A2E0, ARM, vram_tex_frm_reset) {
    const u32 slots = mem_read16(TEX_SLOT_COUNT);
    const u32 in_use = slots > 1 ? slots + 1 : slots;
    for (u32 r = 0; r < REGION_COUNT; r++) {
        LOOP_BACK();
        const u32 reg = region(r);
        mem_write32(reg + REG_IN_USE, r < in_use ? 1 : 0);
        mem_write32(reg + REG_LOW, 0);
        mem_write32(reg + REG_HIGH, mem_read32(reg + REG_HALF) ? 0x10000 : 0x20000);
    }
    RETURN();
}

// vram_tex_frm_alloc(size, compressed flag) -> key or 0. Compressed texel
// data grows up from the bottom of a compressed-capable region with its
// index data (half the size) in the paired half-slot region; plain textures
// grow down from the top of the first region in search order with room.
GUEST_FN(main, 0x0202A354, ARM, vram_tex_frm_alloc) {
    u32 size = R(0);
    const bool compressed = R(1) != 0;
    size = size == 0 ? 16 : (size + 15) & ~15u;
    R(0) = 0;
    if (size > 0x7FFEF) RETURN();
    u32 address = 0;
    bool found = false;
    if (compressed) {
        for (u32 i = 0; i < 2 && !found; i++) {
            LOOP_BACK();
            const u32 reg = mem_read32(TEX_FRM + 4 * i);
            if (!mem_read32(reg + REG_IN_USE) || room(reg) < size) continue;
            const u32 index = region(mem_read16(reg + REG_INDEX_SEL) == 0 ? 1 : 2);
            if (!mem_read32(index + REG_IN_USE) || room(index) < size / 2) continue;
            address = mem_read32(reg + REG_BASE) + mem_read32(reg + REG_LOW);
            mem_write32(reg + REG_LOW, mem_read32(reg + REG_LOW) + size);
            mem_write32(index + REG_LOW, mem_read32(index + REG_LOW) + size / 2);
            found = true;
        }
    } else {
        for (u32 i = 0; i < REGION_COUNT && !found; i++) {
            LOOP_BACK();
            const u32 reg = mem_read32(TEX_FRM + 8 + 4 * i);
            if (!mem_read32(reg + REG_IN_USE) || room(reg) < size) continue;
            const u32 high = mem_read32(reg + REG_HIGH) - size;
            mem_write32(reg + REG_HIGH, high);
            address = mem_read32(reg + REG_BASE) + high;
            found = true;
        }
    }
    if (!found) RETURN();
    R(0) = ((size / 16) & 0x7FFF) << 16 | ((address / 8) & 0xFFFF) | (compressed ? 0x80000000u : 0);
    RETURN();
}

GUEST_FN(main, 0x0202A4C4, ARM, vram_tex_frm_free) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(main, 0x0202A4CC, ARM, vram_tex_frm_get_state) {
    for (u32 r = 0; r < REGION_COUNT; r++) {
        LOOP_BACK();
        mem_write32(R(0) + 8 * r, mem_read32(region(r) + REG_LOW));
        mem_write32(R(0) + 8 * r + 4, mem_read32(region(r) + REG_HIGH));
    }
    RETURN();
}

GUEST_FN(main, 0x0202A50C, ARM, vram_tex_frm_set_state) {
    for (u32 r = 0; r < REGION_COUNT; r++) {
        LOOP_BACK();
        mem_write32(region(r) + REG_LOW, mem_read32(R(0) + 8 * r));
        mem_write32(region(r) + REG_HIGH, mem_read32(R(0) + 8 * r + 4));
    }
    RETURN();
}

GUEST_FN(main, 0x0202A54C, ARM, vram_stub_zero_a) { R(0) = 0; RETURN(); }
GUEST_FN(main, 0x0202A554, ARM, vram_stub_fail_a) { R(0) = 0xFFFFFFFF; RETURN(); }
GUEST_FN(main, 0x0202A55C, ARM, vram_stub_zero_b) { R(0) = 0; RETURN(); }
GUEST_FN(main, 0x0202A564, ARM, vram_stub_fail_b) { R(0) = 0xFFFFFFFF; RETURN(); }

// Names other parts of the program give these routines.
GUEST_ALIAS(pltt_vram_mgr_init, vram_pltt_frm_init);
GUEST_ALIAS(vram_pltt_mgr_install, vram_pltt_frm_init);
GUEST_ALIAS(tex_vram_mgr_init, vram_tex_frm_init);
GUEST_ALIAS(vram_tex_mgr_install, vram_tex_frm_init);
GUEST_ALIAS(vram_pltt_alloc, vram_pltt_frm_alloc);
GUEST_ALIAS(vram_tex_alloc, vram_tex_frm_alloc);
