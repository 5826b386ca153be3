// Loading graphics data into the video memories: palettes, OAM, sprite,
// character and screen data of both 2D engines, the extended palettes, and
// the 3D engine's textures, texture palettes and clear image. Each copy goes
// by DMA on the graphics channel or, when no channel is set or the block is
// small, by the CPU copy routines, which never store single bytes (the
// video memories drop them). Extended palettes, textures and the clear image
// sit in banks the CPU reaches only in LCDC mode: a begin routine switches
// them there and records where the data go, an end routine gives them back.
#include <initializer_list>
#include "guest.h"

namespace {

enum : u32 {
    GX_DMA_CHANNEL = 0x027E0000,  // 0-3, or 0xFFFFFFFF: the CPU copies
    NO_DMA = 0xFFFFFFFF,

    SMALL16 = 28,  // bytes a 16-bit loader copies by CPU even with a channel
    SMALL32 = 48,

    // Extended-palette loads.
    SUB_BG_EXT_MASK = 0x02058DE0,
    OBJ_EXT_BASE = 0x02058DE4,
    OBJ_EXT_MASK = 0x02058DE8,
    BG_EXT_SLOT = 0x02058DEC,
    BG_EXT_BASE = 0x02058DF0,
    BG_EXT_MASK = 0x02058DF4,
    SUB_OBJ_EXT_MASK = 0x02058DF8,

    // Texture, texture-palette and clear-image uploads.
    CLEAR_MASK = 0x02058DFC,
    TEX_BASE = 0x02058E00,
    TEX_PLTT_BASE = 0x02058E04,
    TEX_PLTT_MASK = 0x02058E08,
    CLEAR_BASE = 0x02058E0C,
    TEX_MASK = 0x02058E10,
    TEX_BASE2 = 0x02058E14,
    TEX_SPLIT = 0x02058E18,

    TEX_SLOT_TABLE = 0x02055128,       // 16 x {base, continuation, split} >> 12
    TEX_PLTT_BASE_TABLE = 0x02055118,  // 8 x base >> 12

    LCDC_A = 0x06800000,
    LCDC_B = 0x06820000,
    LCDC_C = 0x06840000,
    LCDC_E = 0x06880000,
    LCDC_F = 0x06890000,
    LCDC_G = 0x06894000,
    LCDC_H = 0x06898000,
    LCDC_I = 0x068A0000,
    CLEAR_DEPTH_OFFSET = 0x20000,

    BANK_E = 0x10,
    BANK_F = 0x20,
    BANK_G = 0x40,
};

// r0 = source, r1 = offset, r2 = size: a direct loader. The target base is
// fixed or comes from a register getter called first; small blocks and
// loads without a channel go by CPU. Returns the pc to return through.
u32 load_direct(CpuContext *ctx, auto site_, const GuestSym *getter, u32 base, bool wide) {
    push_regs(ctx, REGS(4-6, LR));
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (getter) {
        guest_call(ctx, *getter, site_.lr(site_.entry + 0x10));
        base = R(0);
    }
    const u32 ch = mem_read32(GX_DMA_CHANNEL);
    if (ch == NO_DMA || R(6) <= (wide ? SMALL32 : SMALL16)) {
        R(0) = R(4);
        R(1) = base + R(5);
        R(2) = R(6);
        guest_call(ctx, wide ? cpu_copy32__sym : cpu_copy16__sym, site_.lr(site_.entry + 0x30));
    } else {
        R(0) = ch;
        R(1) = R(4);
        R(2) = base + R(5);
        R(3) = R(6);
        guest_call(ctx, wide ? dma_copy32__sym : dma_copy16__sym, site_.lr(site_.entry + 0x40));
    }
    return pop_regs(ctx, REGS(4-6, PC));
}

// r0 = source, r2 = size: a copy into an open bank that may leave its DMA
// running (the end routine waits for it). `ret` is the call's return
// address.
void copy_async(CpuContext *ctx, auto site_, u32 target, u32 ret) {
    const u32 ch = mem_read32(GX_DMA_CHANNEL);
    if (ch == NO_DMA) {
        R(1) = target;
        guest_call(ctx, cpu_copy32__sym, site_.lr(ret));
        return;
    }
    const u32 source = R(0), size = R(2);
    ctx->r[13] -= 8;
    mem_write32(SP + 0, 0);  // no callback
    mem_write32(SP + 4, 0);
    R(0) = ch;
    R(1) = source;
    R(2) = target;
    R(3) = size;
    guest_call(ctx, dma_copy32_async__sym, site_.lr(ret));
    ctx->r[13] += 8;
}

// An extended-palette, texture-palette or clear-image load: r0 = source,
// r2 = size, into `target`.
u32 load_async(CpuContext *ctx, auto site_, u32 target) {
    push_regs(ctx, REGS(LR));
    copy_async(ctx, site_, target, site_.entry + 0x20);
    return pop_regs(ctx, REGS(PC));
}

// The end of an upload: waits for the graphics channel, gives the banks
// recorded at `mask_word` back through `setter` and clears the state words.
u32 end_load(CpuContext *ctx, auto site_, const GuestSym &setter, u32 mask_word,
             std::initializer_list<u32> clear) {
    push_regs(ctx, REGS(LR));
    const u32 ch = mem_read32(GX_DMA_CHANNEL);
    if (ch != NO_DMA) {
        R(0) = ch;
        guest_call(ctx, dma_wait__sym, site_.lr(site_.entry + 0x10));
    }
    R(0) = mem_read32(mask_word);
    guest_call(ctx, setter, site_.lr(site_.entry + 0x20));
    for (u32 word : clear) mem_write32(word, 0);
    return pop_regs(ctx, REGS(PC));
}

// Asks `to_lcdc` for the banks of a purpose, now in LCDC mode; their mask
// is in r0 on return.
u32 banks_to_lcdc(CpuContext *ctx, auto site_, const GuestSym &to_lcdc) {
    guest_call(ctx, to_lcdc, site_.lr(site_.entry + 4));
    return R(0);
}

}  // namespace

// ---- Direct loaders: r0 = source, r1 = byte offset into the area, r2 = size

GUEST_FN(main, 0x0200600C, ARM, gx_load_bg_pltt) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x05000000, false)); }
GUEST_FN(main, 0x02006060, ARM, gx_load_sub_bg_pltt) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x05000400, false)); }
GUEST_FN(main, 0x020060B8, ARM, gx_load_obj_pltt) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x05000200, false)); }
GUEST_FN(main, 0x02006110, ARM, gx_load_sub_obj_pltt) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x05000600, false)); }
GUEST_FN(main, 0x02006168, ARM, gx_load_oam) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x07000000, true)); }
GUEST_FN(main, 0x020061BC, ARM, gx_load_sub_oam) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x07000400, true)); }
GUEST_FN(main, 0x02006214, ARM, gx_load_obj_char) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x06400000, true)); }
GUEST_FN(main, 0x0200626C, ARM, gx_load_sub_obj_char) { RETURN_TO(load_direct(ctx, site_, nullptr, 0x06600000, true)); }

GUEST_FN(main, 0x020062C4, ARM, gx_load_bg0_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg0_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x02006324, ARM, gx_load_sub_bg0_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg0_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x02006384, ARM, gx_load_bg1_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg1_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x020063E4, ARM, gx_load_sub_bg1_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg1_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x02006444, ARM, gx_load_bg2_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg2_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x020064A4, ARM, gx_load_sub_bg2_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg2_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x02006504, ARM, gx_load_bg3_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg3_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x02006564, ARM, gx_load_sub_bg3_scr) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg3_scr_ptr__sym, 0, false));
}
GUEST_FN(main, 0x020065C4, ARM, gx_load_bg0_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg0_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x02006624, ARM, gx_load_sub_bg0_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg0_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x02006684, ARM, gx_load_bg1_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg1_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x020066E4, ARM, gx_load_sub_bg1_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg1_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x02006744, ARM, gx_load_bg2_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg2_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x020067A4, ARM, gx_load_sub_bg2_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg2_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x02006804, ARM, gx_load_bg3_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_get_bg3_char_ptr__sym, 0, true));
}
GUEST_FN(main, 0x02006864, ARM, gx_load_sub_bg3_char) {
    RETURN_TO(load_direct(ctx, site_, &g2_sub_get_bg3_char_ptr__sym, 0, true));
}

// ---- Extended palettes -------------------------------------------------------------

// Engine A's BG extended palettes: the load offset counts in their 32 KiB
// space of four 8 KiB slots, so bank G alone (slots 2 and 3) starts at
// offset 0x4000.
GUEST_FN(main, 0x020068C4, ARM, gx_begin_load_bg_ext_pltt) {
    PUSH(LR);
    const u32 mask = banks_to_lcdc(ctx, site_, gx_bg_ext_pltt_bank_to_lcdc__sym);
    mem_write32(BG_EXT_MASK, mask);
    u32 base = 0, slot = 0;
    switch (mask) {
    case BANK_E: base = LCDC_E; break;
    case BANK_F: base = LCDC_F; break;
    case BANK_G: base = LCDC_G; slot = 0x4000; break;
    case BANK_F | BANK_G: base = LCDC_F; break;
    default: POP_RETURN();
    }
    mem_write32(BG_EXT_BASE, base);
    mem_write32(BG_EXT_SLOT, slot);
    POP_RETURN();
}

GUEST_FN(main, 0x02006964, ARM, gx_load_bg_ext_pltt) {
    RETURN_TO(load_async(ctx, site_, mem_read32(BG_EXT_BASE) + R(1) - mem_read32(BG_EXT_SLOT)));
}

GUEST_FN(main, 0x020069D4, ARM, gx_end_load_bg_ext_pltt) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_bg_ext_pltt__sym, BG_EXT_MASK,
                       {BG_EXT_MASK, BG_EXT_BASE, BG_EXT_SLOT}));
}

GUEST_FN(main, 0x02006A1C, ARM, gx_begin_load_obj_ext_pltt) {
    PUSH(LR);
    const u32 mask = banks_to_lcdc(ctx, site_, gx_obj_ext_pltt_bank_to_lcdc__sym);
    mem_write32(OBJ_EXT_MASK, mask);
    if (mask == BANK_F) mem_write32(OBJ_EXT_BASE, LCDC_F);
    else if (mask == BANK_G) mem_write32(OBJ_EXT_BASE, LCDC_G);
    POP_RETURN();
}

GUEST_FN(main, 0x02006A64, ARM, gx_load_obj_ext_pltt) {
    RETURN_TO(load_async(ctx, site_, mem_read32(OBJ_EXT_BASE) + R(1)));
}

GUEST_FN(main, 0x02006AD0, ARM, gx_end_load_obj_ext_pltt) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_obj_ext_pltt__sym, OBJ_EXT_MASK, {OBJ_EXT_MASK, OBJ_EXT_BASE}));
}

GUEST_FN(main, 0x02006B14, ARM, gx_begin_load_sub_bg_ext_pltt) {
    PUSH(LR);
    mem_write32(SUB_BG_EXT_MASK, banks_to_lcdc(ctx, site_, gx_sub_bg_ext_pltt_bank_to_lcdc__sym));
    POP_RETURN();
}

GUEST_FN(main, 0x02006B2C, ARM, gx_load_sub_bg_ext_pltt) {
    RETURN_TO(load_async(ctx, site_, LCDC_H + R(1)));
}

GUEST_FN(main, 0x02006B90, ARM, gx_end_load_sub_bg_ext_pltt) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_sub_bg_ext_pltt__sym, SUB_BG_EXT_MASK, {SUB_BG_EXT_MASK}));
}

GUEST_FN(main, 0x02006BD0, ARM, gx_begin_load_sub_obj_ext_pltt) {
    PUSH(LR);
    mem_write32(SUB_OBJ_EXT_MASK, banks_to_lcdc(ctx, site_, gx_sub_obj_ext_pltt_bank_to_lcdc__sym));
    POP_RETURN();
}

GUEST_FN(main, 0x02006BE8, ARM, gx_load_sub_obj_ext_pltt) {
    RETURN_TO(load_async(ctx, site_, LCDC_I + R(1)));
}

GUEST_FN(main, 0x02006C4C, ARM, gx_end_load_sub_obj_ext_pltt) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_sub_obj_ext_pltt__sym, SUB_OBJ_EXT_MASK, {SUB_OBJ_EXT_MASK}));
}

// ---- Textures, texture palettes, clear image ------------------------------------

// The texture banks' slots need not be contiguous in LCDC space: the slot
// table gives, per bank mask, where texture offset 0 lies, where the space
// continues after the one possible gap, and the offset of that gap.
GUEST_FN(main, 0x02006C8C, ARM, gx_begin_load_tex) {
    PUSH(LR);
    const u32 mask = banks_to_lcdc(ctx, site_, gx_tex_bank_to_lcdc__sym);
    const u32 entry = TEX_SLOT_TABLE + 6 * mask;
    mem_write32(TEX_MASK, mask);
    mem_write32(TEX_BASE, (u32)mem_read16(entry + 0) << 12);
    mem_write32(TEX_BASE2, (u32)mem_read16(entry + 2) << 12);
    mem_write32(TEX_SPLIT, (u32)mem_read16(entry + 4) << 12);
    POP_RETURN();
}

// r0 = source, r1 = texture-space offset, r2 = size. A block that straddles
// the gap goes in two copies: the part before it (waited for when it goes by
// DMA) and the rest at the continuation.
GUEST_FN(main, 0x02006CE8, ARM, gx_load_tex) {
    PUSH(4-7, LR);
    const u32 base2 = mem_read32(TEX_BASE2);
    const u32 split = mem_read32(TEX_SPLIT);
    const u32 offset = R(1);
    const u32 end = offset + R(2);
    if (base2 == 0 || end < split) {
        R(1) = mem_read32(TEX_BASE) + offset;
        copy_async(ctx, site_, R(1), site_.entry + 0x20);
        POP_RETURN();
    }
    if (offset >= split) {
        copy_async(ctx, site_, base2 + (offset - split), site_.entry + 0x30);
        POP_RETURN();
    }
    R(4) = R(0);
    R(5) = R(2);
    R(6) = split - offset;  // bytes before the gap
    R(7) = mem_read32(TEX_BASE) + offset;
    const u32 ch = mem_read32(GX_DMA_CHANNEL);
    if (ch == NO_DMA || R(6) <= SMALL32) {
        R(0) = R(4);
        R(1) = R(7);
        R(2) = R(6);
        CALL(cpu_copy32, site_.entry + 0x40);
    } else {
        R(0) = ch;
        R(1) = R(4);
        R(2) = R(7);
        R(3) = R(6);
        CALL(dma_copy32, site_.entry + 0x50);
    }
    R(0) = R(4) + R(6);
    R(2) = R(5) - R(6);
    copy_async(ctx, site_, base2, site_.entry + 0x60);
    POP_RETURN();
}

GUEST_FN(main, 0x02006E28, ARM, gx_end_load_tex) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_tex__sym, TEX_MASK, {TEX_SPLIT, TEX_BASE2, TEX_BASE, TEX_MASK}));
}

GUEST_FN(main, 0x02006E74, ARM, gx_begin_load_tex_pltt) {
    PUSH(LR);
    const u32 mask = banks_to_lcdc(ctx, site_, gx_tex_pltt_bank_to_lcdc__sym);
    mem_write32(TEX_PLTT_MASK, mask);
    mem_write32(TEX_PLTT_BASE, (u32)mem_read16(TEX_PLTT_BASE_TABLE + 2 * (mask >> 4)) << 12);
    POP_RETURN();
}

// r0 = source, r1 = palette-space offset, r2 = size.
GUEST_FN(main, 0x02006EA8, ARM, gx_load_tex_pltt) {
    RETURN_TO(load_async(ctx, site_, mem_read32(TEX_PLTT_BASE) + R(1)));
}

GUEST_FN(main, 0x02006F14, ARM, gx_end_load_tex_pltt) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_tex_pltt__sym, TEX_PLTT_MASK, {TEX_PLTT_MASK, TEX_PLTT_BASE}));
}

// The clear image is texture slots 2 (colour) and 3 (depth): a single bank
// holds the depth image, so the colour base lies one bank below it.
GUEST_FN(main, 0x02006F58, ARM, gx_begin_load_clear_image) {
    PUSH(LR);
    const u32 mask = banks_to_lcdc(ctx, site_, gx_clear_image_bank_to_lcdc__sym);
    mem_write32(CLEAR_MASK, mask);
    u32 base;
    switch (mask) {
    case 0x01: base = LCDC_A - CLEAR_DEPTH_OFFSET; break;
    case 0x02: base = LCDC_A; break;
    case 0x03: base = LCDC_A; break;
    case 0x04: base = LCDC_B; break;
    case 0x08: base = LCDC_C; break;
    case 0x0C: base = LCDC_C; break;
    default: POP_RETURN();
    }
    mem_write32(CLEAR_BASE, base);
    POP_RETURN();
}

// r0 = source, r1 = size.
GUEST_FN(main, 0x02006FE8, ARM, gx_load_clear_color) {
    R(2) = R(1);
    RETURN_TO(load_async(ctx, site_, mem_read32(CLEAR_BASE)));
}

// r0 = source, r1 = size.
GUEST_FN(main, 0x02007050, ARM, gx_load_clear_depth) {
    R(2) = R(1);
    RETURN_TO(load_async(ctx, site_, mem_read32(CLEAR_BASE) + CLEAR_DEPTH_OFFSET));
}

GUEST_FN(main, 0x020070BC, ARM, gx_end_load_clear_image) {
    RETURN_TO(end_load(ctx, site_, gx_set_bank_for_clear_image__sym, CLEAR_MASK, {CLEAR_MASK, CLEAR_BASE}));
}
