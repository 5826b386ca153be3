// Texture blocks: their sizes, keys and uploads into texture and palette
// video memory; the default set-up of a loaded 3D file through the game's
// allocator words; binding a model's materials to the textures and
// palettes they name, and releasing those bindings.
#include "g3d_lib.h"

using namespace g3d;

namespace {

constexpr u32 TEX_ALLOC_HOOK = 0x020574B4;
constexpr u32 TEX_FREE_HOOK = 0x020574B8;
constexpr u32 PLTT_ALLOC_HOOK = 0x020574AC;
constexpr u32 PLTT_FREE_HOOK = 0x020574B0;

constexpr u32 MAGIC_BMD0 = 0x30444D42;
constexpr u32 MAGIC_BTX0 = 0x30585442;

bool is_4x4(u32 param) { return (param & 0x1C000000) == 0x14000000; }

// The place of 4x4 palette-index data for texel data at texture offset t.
u32 index_offset(u32 t) { return 0x20000 + ((t >> 2) & 0x10000) + ((t >> 1) & 0xFFFF); }

u32 mat_block(u32 model) { return model + mem_read32(model + 8); }
u32 material(u32 block, u32 i) { return block + dict_offset(block + 4, i); }

}  // namespace

GUEST_FN(main, 0x02018CC0, ARM, g3d_tex_get_data_size) {
    R(0) = mem_read16(R(0) + 12) << 3;
    RETURN();
}

GUEST_FN(main, 0x02018CCC, ARM, g3d_tex_get_4x4_data_size) {
    R(0) = mem_read16(R(0) + 28) << 3;
    RETURN();
}

GUEST_FN(main, 0x02018CD8, ARM, g3d_tex_set_keys) {
    mem_write32(R(0) + 8, R(1));
    mem_write32(R(0) + 24, R(2));
    RETURN();
}

GUEST_FN(main, 0x02018CEC, ARM, g3d_tex_load) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) != 0) CALL(gx_begin_load_tex);
    const u32 s = mem_read16(R(4) + 12) << 3;
    if (s != 0) {
        R(0) = R(4) + mem_read32(R(4) + 20);
        R(1) = (mem_read32(R(4) + 8) & 0xFFFF) << 3;
        R(2) = s;
        CALL(gx_load_tex);
        mem_write16(R(4) + 16, mem_read16(R(4) + 16) | 1);
    }
    const u32 s4 = mem_read16(R(4) + 28) << 3;
    if (s4 != 0) {
        const u32 t = (mem_read32(R(4) + 24) & 0xFFFF) << 3;
        R(0) = R(4) + mem_read32(R(4) + 36);
        R(1) = t;
        R(2) = s4;
        CALL(gx_load_tex);
        R(0) = R(4) + mem_read32(R(4) + 40);
        R(1) = index_offset(t);
        R(2) = s4 >> 1;
        CALL(gx_load_tex);
        mem_write16(R(4) + 32, mem_read16(R(4) + 32) | 1);
    }
    if (R(5) != 0) CALL(gx_end_load_tex);
    POP_RETURN();
}

GUEST_FN(main, 0x02018DA4, ARM, g3d_pltt_get_data_size) {
    R(0) = mem_read16(R(0) + 48) << 3;
    RETURN();
}

GUEST_FN(main, 0x02018DB0, ARM, g3d_pltt_set_key) {
    mem_write32(R(0) + 44, R(1));
    RETURN();
}

// The palette copy is made even when its size is 0.
GUEST_FN(main, 0x02018DB8, ARM, g3d_pltt_load) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) != 0) CALL(gx_begin_load_tex_pltt);
    R(0) = R(4) + mem_read32(R(4) + 56);
    R(1) = (mem_read32(R(4) + 44) & 0xFFFF) << 3;
    R(2) = mem_read16(R(4) + 48) << 3;
    CALL(gx_load_tex_pltt);
    mem_write16(R(4) + 50, mem_read16(R(4) + 50) | 1);
    if (R(5) != 0) CALL(gx_end_load_tex_pltt);
    POP_RETURN();
}

// ---- Binding ---------------------------------------------------------------------

// Binds every material listed by a model's texture-name entry to a texture
// of the block: address, and the size factors against the size the
// material was made for.
GUEST_FN(main, 0x02018E08, ARM, g3d_mat_bind_tex_entry) {
    PUSH(4-10, LR);
    R(4) = R(0);  // material block
    R(5) = R(1);  // name entry
    const u32 tex_block = R(2);
    R(6) = R(3);  // texture entry
    const u32 p = mem_read32(R(6));
    const u32 key = mem_read32(tex_block + (is_4x4(p) ? 24 : 8));
    R(7) = p + (key & 0xFFFF);
    const u32 list = R(4) + mem_read16(R(5));
    const u32 n = mem_read8(R(5) + 2);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        R(8) = material(R(4), mem_read8(list + i));
        mem_write32(R(8) + 20, mem_read32(R(8) + 20) | R(7));
        const u32 size = mem_read32(R(6) + 4);
        const u32 w = size & 0x7FF;
        const u32 h = (size >> 11) & 0x7FF;
        if (w == mem_read16(R(8) + 32)) {
            mem_write32(R(8) + 36, 4096);
        } else {
            R(0) = w << 12;
            R(1) = mem_read16(R(8) + 32) << 12;
            CALL(fx_div);
            mem_write32(R(8) + 36, R(0));
        }
        if (h == mem_read16(R(8) + 34)) {
            mem_write32(R(8) + 40, 4096);
        } else {
            R(0) = h << 12;
            R(1) = mem_read16(R(8) + 34) << 12;
            CALL(fx_div);
            mem_write32(R(8) + 40, R(0));
        }
    }
    mem_write8(R(5) + 3, mem_read8(R(5) + 3) | 1);
    POP_RETURN();
}

GUEST_FN(main, 0x02018EFC, ARM, g3d_mat_release_tex_entry) {
    const u32 list = R(0) + mem_read16(R(1));
    const u32 n = mem_read8(R(1) + 2);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 r = material(R(0), mem_read8(list + i));
        mem_write32(r + 20, mem_read32(r + 20) & 0xC00F0000);
        mem_write32(r + 36, 4096);
        mem_write32(r + 40, 4096);
    }
    mem_write8(R(1) + 3, mem_read8(R(1) + 3) & ~1u);
    RETURN();
}

GUEST_FN(main, 0x02018F78, ARM, g3d_mdl_bind_textures) {
    PUSH(4-9, LR);
    R(4) = mat_block(R(0));
    R(5) = R(1);
    R(6) = R(4) + mem_read16(R(4));  // texture-name dictionary
    R(7) = 1;
    for (R(8) = 0; R(8) < mem_read8(R(6) + 1); R(8)++) {
        LOOP_BACK();
        const u32 block = R(6) + mem_read16(R(6) + 6);
        R(0) = R(5) + 60;
        R(1) = block + mem_read16(block + 2) + 16 * R(8);
        CALL(g3d_dict_find_data);
        if (R(0) == 0) {
            R(7) = 0;
            continue;
        }
        R(9) = dict_entry_data(R(6), R(8));
        if (!(mem_read8(R(9) + 3) & 1)) {
            R(3) = R(0);
            R(0) = R(4);
            R(1) = R(9);
            R(2) = R(5);
            CALL(g3d_mat_bind_tex_entry);
        }
    }
    R(0) = R(7);
    POP_RETURN();
}

GUEST_FN(main, 0x02019020, ARM, g3d_mdl_bind_tex_by_index) {
    PUSH(4, LR);
    R(4) = mat_block(R(0));
    const u32 e = dict_entry_data(R(4) + mem_read16(R(4)), R(2));
    if (e == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 d = dict_entry_data(R(1) + 60, R(3));
    R(2) = R(1);
    R(0) = R(4);
    R(1) = e;
    R(3) = d;
    CALL(g3d_mat_bind_tex_entry);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02019084, ARM, g3d_mdl_release_textures) {
    PUSH(4-6, LR);
    R(4) = mat_block(R(0));
    R(5) = R(4) + mem_read16(R(4));
    for (R(6) = 0; R(6) < mem_read8(R(5) + 1); R(6)++) {
        LOOP_BACK();
        const u32 e = dict_entry_data(R(5), R(6));
        if (mem_read8(e + 3) & 1) {
            R(0) = R(4);
            R(1) = e;
            CALL(g3d_mat_release_tex_entry);
        }
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020190E4, ARM, g3d_mdl_release_tex_by_name) {
    PUSH(4, LR);
    R(4) = mat_block(R(0));
    R(0) = R(4) + mem_read16(R(4));
    CALL(g3d_dict_find_data);
    if (R(0) != 0 && (mem_read8(R(0) + 3) & 1)) {
        R(1) = R(0);
        R(0) = R(4);
        CALL(g3d_mat_release_tex_entry);
        R(0) = 1;
    } else {
        R(0) = 0;
    }
    POP_RETURN();
}

// Palette base in 8-byte units for 4-colour palettes, else in 16-byte units.
GUEST_FN(main, 0x02019128, ARM, g3d_mat_bind_pltt_entry) {
    u32 a = mem_read32(R(2) + 44) & 0xFFFF;
    u32 o = mem_read16(R(3));
    if (!(mem_read16(R(3) + 2) & 1)) {
        a >>= 1;
        o >>= 1;
    }
    const u32 base = (a + o) & 0xFFFF;
    const u32 list = R(0) + mem_read16(R(1));
    const u32 n = mem_read8(R(1) + 2);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        mem_write16(material(R(0), mem_read8(list + i)) + 28, base);
    }
    mem_write8(R(1) + 3, mem_read8(R(1) + 3) | 1);
    RETURN();
}

GUEST_FN(main, 0x020191C0, ARM, g3d_mdl_bind_palettes) {
    PUSH(4-9, LR);
    R(4) = mat_block(R(0));
    R(5) = R(1);
    R(6) = R(4) + mem_read16(R(4) + 2);  // palette-name dictionary
    R(7) = 1;
    for (R(8) = 0; R(8) < mem_read8(R(6) + 1); R(8)++) {
        LOOP_BACK();
        const u32 block = R(6) + mem_read16(R(6) + 6);
        R(0) = R(5) + mem_read16(R(5) + 52);
        R(1) = block + mem_read16(block + 2) + 16 * R(8);
        CALL(g3d_dict_find_data);
        if (R(0) == 0) {
            R(7) = 0;
            continue;
        }
        R(9) = dict_entry_data(R(6), R(8));
        if (!(mem_read8(R(9) + 3) & 1)) {
            R(3) = R(0);
            R(0) = R(4);
            R(1) = R(9);
            R(2) = R(5);
            CALL(g3d_mat_bind_pltt_entry);
        }
    }
    R(0) = R(7);
    POP_RETURN();
}

GUEST_FN(main, 0x0201926C, ARM, g3d_mdl_bind_pltt_by_index) {
    PUSH(4, LR);
    R(4) = mat_block(R(0));
    const u32 e = dict_entry_data(R(4) + mem_read16(R(4) + 2), R(2));
    if (e == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 d = dict_entry_data(R(1) + mem_read16(R(1) + 52), R(3));
    R(2) = R(1);
    R(0) = R(4);
    R(1) = e;
    R(3) = d;
    CALL(g3d_mat_bind_pltt_entry);
    R(0) = 1;
    POP_RETURN();
}

// The materials keep their palette base: only the bound bits go.
GUEST_FN(main, 0x020192E4, ARM, g3d_mdl_release_palettes) {
    const u32 b = mat_block(R(0));
    const u32 d = b + mem_read16(b + 2);
    for (u32 i = 0; i < mem_read8(d + 1); i++) {
        LOOP_BACK();
        const u32 e = dict_entry_data(d, i);
        mem_write8(e + 3, mem_read8(e + 3) & ~1u);
    }
    RETURN();
}

GUEST_FN(main, 0x0201933C, ARM, g3d_mdl_release_pltt_by_name) {
    PUSH(4, LR);
    const u32 b = mat_block(R(0));
    R(0) = b + mem_read16(b + 2);
    CALL(g3d_dict_find_data);
    if (R(0) != 0 && (mem_read8(R(0) + 3) & 1)) {
        mem_write8(R(0) + 3, mem_read8(R(0) + 3) & ~1u);
        R(0) = 1;
    } else {
        R(0) = 0;
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02019380, ARM, g3d_mdlset_bind_all) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(7) = 1;
    for (R(6) = 0; R(6) < mem_read8(R(4) + 8 + 1); R(6)++) {
        LOOP_BACK();
        R(8) = R(4) + dict_offset(R(4) + 8, R(6));
        R(0) = R(8);
        R(1) = R(5);
        CALL(g3d_mdl_bind_textures);
        R(7) &= R(0);
        R(0) = R(8);
        R(1) = R(5);
        CALL(g3d_mdl_bind_palettes);
        R(7) &= R(0);
    }
    R(0) = R(7);
    POP_RETURN();
}

// Places a loaded file's texture block in video memory through the
// allocator words and binds its model set. When any allocation fails,
// whatever was obtained is given back and nothing is stored.
GUEST_FN(main, 0x0201B3C4, ARM, g3d_res_setup) {
    PUSH(4-11, LR);
    R(4) = R(0);
    const u32 magic = mem_read32(R(4));
    if (magic == 0x30414342 || magic == 0x30414D42 || magic == 0x30415442 || magic == 0x30505442 ||
        magic == 0x30415642) {
        R(0) = 1;
        POP_RETURN();
    }
    if (magic != MAGIC_BMD0 && magic != MAGIC_BTX0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(g3d_get_tex_block);
    R(5) = R(0);
    if (R(5) != 0) {
        R(0) = R(5);
        CALL(g3d_tex_get_data_size);
        const u32 plain = R(0);
        R(0) = R(5);
        CALL(g3d_tex_get_4x4_data_size);
        const u32 compressed = R(0);
        R(0) = R(5);
        CALL(g3d_pltt_get_data_size);
        const u32 palettes = R(0);
        R(6) = 0;  // plain key
        R(7) = 0;  // 4x4 key
        R(8) = 0;  // palette key
        bool ok = true;
        if (plain != 0) {
            R(0) = plain;
            R(1) = 0;
            R(2) = 0;
            CALL_REG(mem_read32(TEX_ALLOC_HOOK));
            R(6) = R(0);
            if (R(6) == 0) ok = false;
        }
        if (compressed != 0) {
            R(0) = compressed;
            R(1) = 1;
            R(2) = 0;
            CALL_REG(mem_read32(TEX_ALLOC_HOOK));
            R(7) = R(0);
            if (R(7) == 0) ok = false;
        }
        if (palettes != 0) {
            R(0) = palettes;
            R(1) = mem_read16(R(5) + 32) & 0x8000;
            R(2) = 0;
            CALL_REG(mem_read32(PLTT_ALLOC_HOOK));
            R(8) = R(0);
            if (R(8) == 0) ok = false;
        }
        if (!ok) {
            R(0) = R(8);
            CALL_REG(mem_read32(PLTT_FREE_HOOK));
            R(0) = R(7);
            CALL_REG(mem_read32(TEX_FREE_HOOK));
            R(0) = R(6);
            CALL_REG(mem_read32(TEX_FREE_HOOK));
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = R(5);
        R(1) = R(6);
        R(2) = R(7);
        CALL(g3d_tex_set_keys);
        R(0) = R(5);
        R(1) = R(8);
        CALL(g3d_pltt_set_key);
        R(0) = R(5);
        R(1) = 1;
        CALL(g3d_tex_load);
        R(0) = R(5);
        R(1) = 1;
        CALL(g3d_pltt_load);
    }
    if (magic == MAGIC_BMD0) {
        R(0) = R(4);
        CALL(g3d_file_first_block);
        if (R(5) != 0) {
            R(1) = R(5);
            CALL(g3d_mdlset_bind_all);
        }
    }
    R(0) = 1;
    POP_RETURN();
}
