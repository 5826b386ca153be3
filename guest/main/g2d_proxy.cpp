// Image and palette proxies: character and palette blocks copied into the
// texture memory or one of the two sprite engines' memories, with where
// they went and how the image is addressed kept in a small record that the
// cell renderers read in place of the file. The target index (0 texture,
// 1 engine A sprites, 2 engine B sprites) is trusted.
#include "guest.h"

namespace {

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    OBJ_MAPPING_KEEP = 0xFFCFFFEF,  // clears bits 4, 20, 21: the OBJ mapping field
    NOT_LOADED = 0xFFFFFFFF,
};

// Characters of a two-dimensionally mapped image: the texture size number.
u32 size_code(u32 n) {
    switch (n) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return 0;
    }
}

}  // namespace

GUEST_FN(main, 0x020240EC, ARM, g2d_image_proxy_init) {
    for (u32 t = 0; t < 3; t++) mem_write32(R(0) + 4 * t, NOT_LOADED);
    RETURN();
}

GUEST_FN(main, 0x02024108, ARM, g2d_image_proxy_set_location) {
    mem_write32(R(0) + 4 * R(1), R(2));
    RETURN();
}

GUEST_FN(main, 0x02024110, ARM, g2d_image_proxy_get_location) {
    R(0) = mem_read32(R(0) + 4 * R(1));
    RETURN();
}

GUEST_FN(main, 0x02024118, ARM, g2d_image_proxy_is_loaded) {
    R(0) = mem_read32(R(0) + 4 * R(1)) != NOT_LOADED ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x02024130, ARM, g2d_palette_proxy_init) {
    for (u32 t = 0; t < 3; t++) mem_write32(R(0) + 8 + 4 * t, NOT_LOADED);
    RETURN();
}

GUEST_FN(main, 0x02024150, ARM, g2d_palette_proxy_set_location) {
    mem_write32(R(0) + 8 + 4 * R(1), R(2));
    RETURN();
}

GUEST_FN(main, 0x0202415C, ARM, g2d_palette_proxy_get_location) {
    R(0) = mem_read32(R(0) + 8 + 4 * R(1));
    RETURN();
}

GUEST_FN(main, 0x02024168, ARM, g2d_palette_proxy_is_loaded) {
    R(0) = mem_read32(R(0) + 8 + 4 * R(1)) != NOT_LOADED ? 1 : 0;
    RETURN();
}

// The two image loaders are one routine at two entries.
#define G2D_LOAD_IMAGE()                                                     \
    PUSH(4-8, LR);                                                           \
    R(4) = R(0); /* character data */                                        \
    R(5) = R(1); /* offset */                                                \
    R(6) = R(2); /* target */                                                \
    R(7) = R(3); /* proxy */                                                 \
    R(8) = mem_read32(R(4) + 8); /* mapping type */                          \
    if (R(6) == 1)                                                           \
        mem_write32(DISPCNT_A, (mem_read32(DISPCNT_A) & OBJ_MAPPING_KEEP) | R(8)); \
    else if (R(6) == 2)                                                      \
        mem_write32(DISPCNT_B, (mem_read32(DISPCNT_B) & OBJ_MAPPING_KEEP) | R(8)); \
    R(0) = mem_read32(R(4) + 20);                                            \
    R(1) = mem_read32(R(4) + 16);                                            \
    CALL(dc_flush_range);                                                    \
    if (R(6) == 0) {                                                         \
        CALL(gx_begin_load_tex);                                             \
        R(0) = mem_read32(R(4) + 20); R(1) = R(5); R(2) = mem_read32(R(4) + 16); \
        CALL(gx_load_tex);                                                   \
        CALL(gx_end_load_tex);                                               \
    } else if (R(6) == 1) {                                                  \
        R(0) = mem_read32(R(4) + 20); R(1) = R(5); R(2) = mem_read32(R(4) + 16); \
        CALL(gx_load_obj);                                                   \
    } else if (R(6) == 2) {                                                  \
        R(0) = mem_read32(R(4) + 20); R(1) = R(5); R(2) = mem_read32(R(4) + 16); \
        CALL(gx_load_sub_obj);                                               \
    }                                                                        \
    if (R(8) == 0) {                                                         \
        mem_write32(R(7) + 12, size_code(mem_read16(R(4) + 2)));             \
        mem_write32(R(7) + 16, size_code(mem_read16(R(4) + 0)));             \
    } else {                                                                 \
        mem_write32(R(7) + 12, mem_read16(R(4) + 2));                        \
        mem_write32(R(7) + 16, mem_read16(R(4) + 0));                        \
    }                                                                        \
    mem_write32(R(7) + 20, mem_read32(R(4) + 4));                            \
    mem_write32(R(7) + 24, 0);                                               \
    mem_write32(R(7) + 28, 1);                                               \
    mem_write32(R(7) + 32, R(8));                                            \
    R(0) = R(7); R(1) = R(6); R(2) = R(5);                                   \
    CALL(g2d_image_proxy_set_location);                                      \
    POP_RETURN()

// r0 = character data, r1 = byte offset in the target, r2 = target, r3 = proxy.
GUEST_FN(main, 0x02024184, ARM, g2d_load_image) { G2D_LOAD_IMAGE(); }

GUEST_FN(main, 0x020243B0, ARM, g2d_load_image_alt) { G2D_LOAD_IMAGE(); }

// r0 = palette data, r1 = byte offset in the target, r2 = target, r3 = proxy.
GUEST_FN(main, 0x020245DC, ARM, g2d_load_palette) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 ext = mem_read32(R(4) + 4);
    R(0) = mem_read32(R(4) + 12);
    R(1) = mem_read32(R(4) + 8);
    CALL(dc_flush_range);
#define G2D_PLTT_ARGS() (R(0) = mem_read32(R(4) + 12), R(1) = R(5), R(2) = mem_read32(R(4) + 8))
    if (R(6) == 0) {
        CALL(gx_begin_load_tex_pltt);
        G2D_PLTT_ARGS();
        CALL(gx_load_tex_pltt);
        CALL(gx_end_load_tex_pltt);
    } else if (R(6) == 1) {
        if (ext != 0) {
            CALL(gx_begin_load_obj_ext_pltt);
            G2D_PLTT_ARGS();
            CALL(gx_load_obj_ext_pltt);
            CALL(gx_end_load_obj_ext_pltt);
        } else {
            G2D_PLTT_ARGS();
            CALL(gx_load_obj_pltt);
        }
    } else if (R(6) == 2) {
        if (ext != 0) {
            CALL(gx_begin_load_sub_obj_ext_pltt);
            G2D_PLTT_ARGS();
            CALL(gx_load_sub_obj_ext_pltt);
            CALL(gx_end_load_sub_obj_ext_pltt);
        } else {
            G2D_PLTT_ARGS();
            CALL(gx_load_sub_obj_pltt);
        }
    }
#undef G2D_PLTT_ARGS
    mem_write32(R(7) + 0, mem_read32(R(4) + 0));
    mem_write32(R(7) + 4, mem_read32(R(4) + 4));
    R(0) = R(7);
    R(1) = R(6);
    R(2) = R(5);
    CALL(g2d_palette_proxy_set_location);
    POP_RETURN();
}
