// Sprite characters and palettes of the 2D screens: character files loaded
// into OBJ VRAM of either engine (directly or through the staging buffer),
// character names of OAM lists moved to where the characters went, and the
// palette stage: one palette image per engine that screens fill range by
// range and the display phase loads when it changed.
#include "guest.h"

namespace {

enum : u32 {
    STAGING = 0x02068E70,
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    OBJ_MAP_BITS = 0x300010,
    OBJ_VRAM_A = 0x06400000,
    OBJ_VRAM_B = 0x06600000,
    // CharData
    CD_SIZE = 16,
    CD_BYTES = 20,
    // PaletteData / palette image
    PD_FORMAT = 0,
    PD_EXTENDED = 4,
    PD_SIZE = 8,
    PD_COLOURS = 12,
    IMAGE_COLOURS = 16,
    IMAGE_SIZE = 528,
    DIRTY = 1056,
};

// Bytes per character-name step of an engine's OBJ mapping.
u32 obj_unit(u32 engine) {
    switch (mem_read32(engine == 0 ? DISPCNT_A : DISPCNT_B) & OBJ_MAP_BITS) {
    case 0x100010: return 64;
    case 0x200010: return 128;
    case 0x300010: return 256;
    default: return 32;
    }
}

}  // namespace

GUEST_FN(main, 0x020320E8, ARM, obj_char_file_load) {
    PUSH(4-7, LR);
    const u32 path = R(0);
    R(4) = R(1);  // VRAM byte offset
    R(5) = R(2);  // engine
    R(6) = R(3);  // staging flag
    const u32 proxy = SP_ALLOC(40);
    R(0) = proxy;
    CALL(g2d_image_proxy_init);
    R(0) = path;
    R(1) = 1;
    CALL(g2d_load_char_file_std);
    R(7) = R(0);
    const u32 size = mem_read32(R(7) + CD_SIZE);
    if (R(6) != 0) {
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = STAGING;
        R(1) = 1;
        R(2) = size;
        R(3) = 0xFFFFFFFF;
        CALL(obj_char_staging_alloc);
        SP_FREE(8);
        // A refused staging request names no place: nothing is copied.
        if (R(0) != 0) {
            CALL(staging_entry_address);
            R(1) = R(0);
            R(0) = mem_read32(R(7) + CD_BYTES);
            R(2) = size;
            CALL(cpu_copy32);
        }
    } else {
        const u32 mapping = mem_read32(R(5) == 0 ? DISPCNT_A : DISPCNT_B) & OBJ_MAP_BITS;
        R(0) = R(7);
        R(1) = R(4);
        R(2) = R(5) == 0 ? 1 : 2;
        R(3) = proxy;
        if (mapping != 0) CALL(g2d_load_image);
        else CALL(g2d_load_image_alt);
    }
    SP_FREE(40);
    R(0) = size;
    POP_RETURN();
}

GUEST_FN(main, 0x020321D4, ARM, oam_list_add_char_offset) {
    const u32 list = R(0);
    const i32 count = (i32)R(1);
    const u32 unit = obj_unit(R(2));
    const u32 delta = (u32)sdiv32((i32)R(3), (i32)unit);
    for (i32 i = 0; i < count; i++) {
        LOOP_BACK();
        const u32 a = list + 8 * (u32)i + 4;
        const u32 attr2 = mem_read16(a);
        mem_write16(a, (u16)(((attr2 & 0x3FF) + delta) | (attr2 & 0xFC00)));
    }
    RETURN();
}

GUEST_FN(main, 0x020322C0, ARM, obj_char_file_copy_to_vram) {
    PUSH(4-7, LR);
    R(4) = R(1);  // word offset
    R(5) = R(2);  // byte count
    R(6) = R(3);  // destination offset
    R(7) = STACK_ARG(4) & 0xFF;
    R(1) = 1;
    CALL(g2d_load_char_file_std);
    const u32 bytes = mem_read32(R(0) + CD_BYTES);
    R(0) = bytes + 4 * R(4);
    R(1) = (R(7) == 0 ? OBJ_VRAM_A : OBJ_VRAM_B) + R(6);
    R(2) = R(5);
    CALL(cpu_copy32);
    POP_RETURN();
}

GUEST_FN(main, 0x02032300, THUMB, palette_stage_load_file) {
    PUSH(4-7, LR);
    R(4) = R(0);  // stage
    R(5) = R(2);  // ranges
    R(6) = R(3);  // range count
    R(7) = STACK_ARG(4) & 0xFF;
    R(0) = R(1);
    R(1) = 1;
    CALL(g2d_load_palette_file);
    const u32 palette = R(0);
    const u32 image = R(4) + IMAGE_SIZE * R(7);
    SP_ALLOC(8);
    for (i32 i = 0; i < (i32)R(6); i++) {
        LOOP_BACK();
        const u32 range = R(5) + 4 * (u32)i;
        mem_write32(SP + 0, mem_read8(range + 2));
        mem_write32(SP + 4, mem_read8(range + 3));
        R(0) = image;
        R(1) = palette;
        R(2) = mem_read8(range + 0);
        R(3) = mem_read8(range + 1);
        CALL(palette_stage_copy_range);
    }
    SP_FREE(8);
    mem_write8(R(4) + DIRTY + R(7), 1);
    POP_RETURN();
}

GUEST_FN(main, 0x02032358, ARM, palette_stage_commit) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + DIRTY) == 0 && mem_read8(R(4) + DIRTY + 1) == 0) POP_RETURN();
    R(5) = SP_ALLOC(24);
    R(0) = R(5);
    CALL(g2d_palette_proxy_init);
    if (mem_read8(R(4) + DIRTY) == 1) {
        R(0) = R(4);
        R(1) = 0;
        R(2) = 1;
        R(3) = R(5);
        CALL(g2d_load_palette);
        mem_write8(R(4) + DIRTY, 0);
    }
    if (mem_read8(R(4) + DIRTY + 1) == 1) {
        R(0) = R(4) + IMAGE_SIZE;
        R(1) = 0;
        R(2) = 2;
        R(3) = R(5);
        CALL(g2d_load_palette);
        mem_write8(R(4) + DIRTY + 1, 0);
    }
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(main, 0x02032544, ARM, palette_stage_buffer_init) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 off = 0; off < 512; off += 32) {
        LOOP_BACK();
        R(0) = 0;
        R(1) = R(4) + IMAGE_COLOURS + off;
        R(2) = 32;
        CALL(cpu_fill16);
    }
    mem_write32(R(4) + PD_COLOURS, R(4) + IMAGE_COLOURS);
    mem_write32(R(4) + PD_FORMAT, 0);
    mem_write32(R(4) + PD_EXTENDED, 0);
    mem_write32(R(4) + PD_SIZE, 0);
    POP_RETURN();
}

GUEST_FN(main, 0x02032598, ARM, palette_stage_copy_range) {
    PUSH(4, 5, LR);
    R(4) = R(0);  // image
    R(5) = R(1);  // palette
    const u32 r0 = R(2), c0 = R(3);
    const u32 r1 = STACK_ARG(4) & 0xFF, c1 = STACK_ARG(5) & 0xFF;
    const u32 count = (r1 - r0) * 16 - c0 + c1 + 1;
    const u32 at = r0 * 32 + c0 * 2;
    R(0) = mem_read32(R(5) + PD_COLOURS) + at;
    R(1) = mem_read32(R(4) + PD_COLOURS) + at;
    R(2) = 2 * count;
    CALL(cpu_copy16);
    if (mem_read32(R(4) + PD_SIZE) == 0) {
        mem_write32(R(4) + PD_FORMAT, mem_read32(R(5) + PD_FORMAT));
        mem_write32(R(4) + PD_EXTENDED, mem_read32(R(5) + PD_EXTENDED));
        mem_write32(R(4) + PD_SIZE, mem_read32(R(5) + PD_SIZE));
    }
    POP_RETURN();
}
