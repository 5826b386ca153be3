// The map model's materials: one material's texture-image parameter and
// palette base, and the entries of the map's texture set that its texture
// and its palette are, found through the model's texture-to-material and
// palette-to-material dictionaries by name.
#include "guest.h"

namespace {

constexpr u32 SM_RESOURCE = 316;
constexpr u32 VS_TEXTURE_SET = 45;

// Model: offset of the material block. Material block: offsets of the
// texture and palette dictionaries, then the material dictionary.
constexpr u32 MDL_MATERIALS = 8;
constexpr u32 MB_TEX_DICT = 0, MB_PLTT_DICT = 2, MB_MAT_DICT = 4;
constexpr u32 MAT_TEX_IMAGE = 20, MAT_PLTT_BASE = 28;
// Texture set: its texture dictionary, the offset of its palette dictionary.
constexpr u32 TEX_TEX_DICT = 60, TEX_PLTT_DICT_OFFSET = 52;


// Dictionary parts: entry count, the entry block, entry data and names.
u32 dict_count(u32 dict) { return mem_read8(dict + 1); }
u32 dict_entries(u32 dict) { return dict + mem_read16(dict + 6); }
u32 dict_data(u32 dict, u32 i) {
    const u32 e = dict_entries(dict);
    return e + 4 + i * mem_read16(e);
}
u32 dict_name(u32 dict, u32 i) {
    const u32 e = dict_entries(dict);
    return e + mem_read16(e + 2) + 16 * i;
}

// The material block, or 0 without a model or without the block.
u32 material_block(u32 map) {
    const u32 model = mem_read32(map + SM_RESOURCE);
    if (model == 0) return 0;
    const u32 offset = mem_read32(model + MDL_MATERIALS);
    return offset != 0 ? model + offset : 0;
}

// The C library's string comparison over guest memory: equal when every
// byte up to the first terminator is.
bool names_equal(CpuContext *ctx, u32 a, u32 b) {
    for (u32 i = 0;; i++) {
        LOOP_BACK();
        const u32 x = mem_read8(a + i), y = mem_read8(b + i);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The walk of both index routines: for each entry of the model's dictionary
// (textures or palettes) whose name the texture set holds, the materials it
// lists; a match answers the index of the name in the texture set.
u32 material_set_index(CpuContext *ctx, auto site_, u32 map, u32 material, bool palette, u32 ret_find,
                       u32 ret_set_a, u32 ret_set_b) {
    const u32 mb = material_block(map);
    if (mb == 0) return 0xFFFFFFFF;
    const u32 offset = mem_read16(mb + (palette ? MB_PLTT_DICT : MB_TEX_DICT));
    if (offset == 0) return 0xFFFFFFFF;
    const u32 dict = mb + offset;
    auto set_dict = [&](u32 set) { return palette ? set + mem_read16(set + TEX_PLTT_DICT_OFFSET) : set + TEX_TEX_DICT; };
    for (u32 i = 0; i < dict_count(dict); i++) {
        LOOP_BACK();
        const u32 name = dict_name(dict, i);
        R(0) = map;
        CALL_REG(vslot(map, VS_TEXTURE_SET), ret_set_a);
        R(0) = set_dict(R(0));
        R(1) = name;
        CALL(g3d_dict_find_data, ret_find);
        if (R(0) == 0) continue;
        const u32 data = dict_data(dict, i);
        const u32 first = mem_read8(mb + mem_read16(data));
        const u32 count = mem_read8(data + 2);
        for (u32 j = 0; j < count; j++) {
            LOOP_BACK();
            if (first + j != material) continue;
            R(0) = map;
            CALL_REG(vslot(map, VS_TEXTURE_SET), ret_set_b);
            const u32 set = set_dict(R(0));
            for (u32 k = 0; k < dict_count(set); k = (k + 1) & 0xFFFF) {
                LOOP_BACK();
                if (names_equal(ctx, dict_name(set, k), name)) return k;
            }
        }
    }
    return 0xFFFFFFFF;
}

}  // namespace

// scene_map_material_tex_params(map, out, i) -> 1 and the material's
// texture-image parameter and palette base; 0 without a model or material.
// The index is not compared with the dictionary's count.
GUEST_FN(ov000, 0x0207E02C, ARM, scene_map_material_tex_params) {
    const u32 out = R(1), i = R(2);
    const u32 mb = material_block(R(0));
    if (mb == 0) {
        R(0) = 0;
        RETURN();
    }
    const u32 material = mb + mem_read32(dict_data(mb + MB_MAT_DICT, i));
    if (material == 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(out + 0, mem_read32(material + MAT_TEX_IMAGE));
    mem_write16(out + 4, mem_read16(material + MAT_PLTT_BASE));
    R(0) = 1;
    RETURN();
}

// scene_map_material_tex_index(map, material) -> its texture's index in the
// texture set, or -1.
GUEST_FN(ov000, 0x0207E090, ARM, scene_map_material_tex_index) {
    PUSH(LR);
    const u32 map = R(0), material = R(1);
    R(0) = material_set_index(ctx, site_, map, material, false, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// scene_map_material_pltt_index(map, material) -> its palette's index in
// the texture set, or -1.
GUEST_FN(ov000, 0x0207E22C, ARM, scene_map_material_pltt_index) {
    PUSH(LR);
    const u32 map = R(0), material = R(1);
    R(0) = material_set_index(ctx, site_, map, material, true, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}
