// 3D resource files: the name dictionaries that find models, materials,
// nodes, textures and animations by 16-byte name, and the block walkers.
#include "g3d_lib.h"

using namespace g3d;

namespace {

constexpr u32 MAGIC_BTX0 = 0x30585442;
constexpr u32 MAGIC_BCA0 = 0x30414342;
constexpr u32 TAG_JNT0 = 0x30544E4A;

// Names are compared as four aligned words, word 0 first.
bool name_equal(CpuContext *ctx, u32 a, u32 b) {
    for (u32 w = 0; w < 4; w++) {
        LOOP_BACK();
        if (mem_read32(a + 4 * w) != mem_read32(b + 4 * w)) return false;
    }
    return true;
}

u32 name_of(u32 dict, u32 i) {
    const u32 block = dict + mem_read16(dict + 6);
    return block + mem_read16(block + 2) + 16 * i;
}

// Index of `name` in the dictionary, or -1: a linear search below 16
// entries, the bit-test tree from 16 on.
u32 dict_search(CpuContext *ctx, u32 dict, u32 name) {
    if (mem_read8(dict + 1) < 16) {
        for (u32 i = 0; i < mem_read8(dict + 1); i++) {
            LOOP_BACK();
            if (name_equal(ctx, name, name_of(dict, i))) return i;
        }
        return 0xFFFFFFFF;
    }
    const u32 nodes = dict + 8;
    const u32 first = mem_read8(nodes + 1);
    if (first == 0) return 0xFFFFFFFF;
    u32 prev = nodes;
    u32 p = nodes + 4 * first;
    while (mem_read8(prev) > mem_read8(p)) {
        LOOP_BACK();
        const u32 b = mem_read8(p);
        const u32 bit = (mem_read32(name + 4 * (b >> 5)) >> (b & 31)) & 1;
        prev = p;
        p = nodes + 4 * mem_read8(p + (bit ? 2 : 1));
    }
    const u32 c = mem_read8(p + 3);
    return name_equal(ctx, name, name_of(dict, c)) ? c : 0xFFFFFFFF;
}

}  // namespace

GUEST_FN(main, 0x0201E24C, ARM, g3d_dict_find_data) {
    const u32 i = dict_search(ctx, R(0), R(1));
    R(0) = i == 0xFFFFFFFF ? 0 : dict_entry_data(R(0), i);
    RETURN();
}

GUEST_FN(main, 0x0201E388, ARM, g3d_dict_find_index) {
    R(0) = dict_search(ctx, R(0), R(1));
    RETURN();
}

GUEST_FN(main, 0x0201E4A8, ARM, g3d_file_get_block) {
    R(0) = R(0) + mem_read32(R(0) + mem_read16(R(0) + 12) + 4 * R(1));
    RETURN();
}

GUEST_FN(main, 0x0201E4BC, ARM, g3d_file_first_block) {
    R(0) = R(0) + mem_read32(R(0) + mem_read16(R(0) + 12));
    RETURN();
}

// A texture file's only block, or the second block of a model file.
GUEST_FN(main, 0x0201E4CC, ARM, g3d_get_tex_block) {
    const u32 file = R(0);
    const u32 table = file + mem_read16(file + 12);
    if (mem_read16(file + 14) == 1)
        R(0) = mem_read32(file) == MAGIC_BTX0 ? file + mem_read32(table) : 0;
    else
        R(0) = file + mem_read32(table + 4);
    RETURN();
}

GUEST_FN(main, 0x0201E50C, ARM, g3d_file_get_res) {
    const u32 block = R(0) + mem_read32(R(0) + mem_read16(R(0) + 12));
    const u32 data = dict_entry_data(block + 8, R(1));
    R(0) = data == 0 ? 0 : block + mem_read32(data);
    RETURN();
}

GUEST_FN(main, 0x0201E544, ARM, g3d_file_find_res) {
    PUSH(4, LR);
    R(4) = R(0) + mem_read32(R(0) + mem_read16(R(0) + 12));
    R(0) = R(4) + 8;
    CALL(g3d_dict_find_data);
    if (R(0) != 0) R(0) = R(4) + mem_read32(R(0));
    POP_RETURN();
}

GUEST_FN(main, 0x0201E570, ARM, g3d_file_find_block) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(6) = R(2);
    if (mem_read32(R(4)) != R(1)) {
        R(0) = 0;
        POP_RETURN();
    }
    for (R(5) = 0; R(5) < mem_read16(R(4) + 14); R(5)++) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = R(5);
        CALL(g3d_file_get_block);
        if (mem_read32(R(0)) == R(6)) POP_RETURN();
    }
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0201E678, ARM, g3d_block_get_res) {
    R(0) = R(0) + dict_offset(R(0) + 8, R(1));
    RETURN();
}

GUEST_FN(main, 0x0201E698, ARM, g3d_get_joint_anim_block) {
    R(1) = MAGIC_BCA0;
    R(2) = TAG_JNT0;
    TAIL(g3d_file_find_block);
}
