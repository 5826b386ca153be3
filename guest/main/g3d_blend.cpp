// Animation blend functions: the render engine asks them for one material,
// node or visibility of a render object; they run each applying animation's
// per-kind function, and the joint blend mixes several by their ratios.
#include "g3d_lib.h"

using namespace g3d;

namespace {

u32 map_entry(u32 anm, u32 index) { return mem_read16(anm + 26 + 2 * index); }

bool is_zero3(u32 v) { return mem_read32(v) == 0 && mem_read32(v + 4) == 0 && mem_read32(v + 8) == 0; }

void copy3(u32 from, u32 to) {
    for (u32 i = 0; i < 3; i++) mem_write32(to + 4 * i, mem_read32(from + 4 * i));
}

}  // namespace

GUEST_FN(main, 0x02017D98, ARM, g3d_anm_blend_mat) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = 0;
    for (; R(5) != 0; R(5) = mem_read32(R(5) + 16)) {
        LOOP_BACK();
        R(8) = map_entry(R(5), R(6));
        if (R(8) & 0x100) {
            R(0) = R(4);
            R(1) = R(5);
            R(2) = R(8) & 0xFF;
            CALL_REG(mem_read32(R(5) + 12));
            R(7) = 1;
        }
    }
    R(0) = R(7);
    POP_RETURN();
}

GUEST_FN(main, 0x02017DE8, ARM, g3d_vec_add_weighted) {
    for (u32 i = 0; i < 3; i++) {
        const u32 a = R(0) + 4 * i;
        if (R(3) != 0) mem_write32(a, mem_read32(a) + R(2));
        else mem_write32(a, mem_read32(a) + (u32)((i32)(R(2) * mem_read32(R(1) + 4 * i)) >> 12));
    }
    RETURN();
}

// Mixes the node transforms of the applying animations (data present and
// not disabled) by their ratios, then makes the rotation orthonormal again.
GUEST_FN(main, 0x02017E58, ARM, g3d_anm_blend_joint) {
    PUSH(4-11, LR);
    R(4) = R(0);  // result
    R(5) = R(1);  // list
    R(6) = R(2);  // node
    auto applies = [&](u32 o) { return (map_entry(o, R(6)) & 0x300) == 0x100; };
    if (mem_read32(R(5) + 16) == 0) {
        if (!applies(R(5))) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = R(4);
        R(1) = R(5);
        R(2) = map_entry(R(5), R(6)) & 0xFF;
        CALL_REG(mem_read32(R(5) + 12));
        R(0) = 1;
        POP_RETURN();
    }
    u32 sum = 0, count = 0, only = 0;
    for (u32 o = R(5); o != 0; o = mem_read32(o + 16)) {
        LOOP_BACK();
        if (!applies(o)) continue;
        sum += mem_read32(o + 4);
        count++;
        only = o;
    }
    if (sum == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    if (count == 1) {
        R(0) = R(4);
        R(1) = only;
        R(2) = map_entry(only, R(6)) & 0xFF;
        CALL_REG(mem_read32(only + 12));
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = 0;
    R(1) = R(4);
    R(2) = 88;
    CALL(cpu_fill_fast);
    mem_write32(R(4), 0xFFFFFFFF);
    R(7) = SP_ALLOC(88 + 24);  // a node transform, then the first rows 0 and 2
    R(8) = sum;
    bool first = true;
    for (R(9) = R(5); R(9) != 0; R(9) = mem_read32(R(9) + 16)) {
        LOOP_BACK();
        if (!applies(R(9))) continue;
        R(0) = R(7);
        R(1) = R(9);
        R(2) = map_entry(R(9), R(6)) & 0xFF;
        CALL_REG(mem_read32(R(9) + 12));
        if (first) {
            copy3(R(7) + 40, R(7) + 88);
            copy3(R(7) + 64, R(7) + 100);
            first = false;
        }
        R(10) = mem_read32(R(9) + 4);
        if (R(8) != 4096) {
            R(0) = R(10);
            R(1) = R(8);
            CALL(fx_div);
            R(10) = R(0);
        }
        R(11) = mem_read32(R(7));  // its flags
        const u32 vecs[3][2] = {{4, 0x1}, {16, 0x8}, {28, 0x10}};
        for (const auto &v : vecs) {
            R(0) = R(4) + v[0];
            R(1) = R(7) + v[0];
            R(2) = R(10);
            R(3) = R(11) & v[1];
            CALL(g3d_vec_add_weighted);
        }
        if (!(R(11) & 0x4))
            for (u32 i = 0; i < 3; i++) {
                const u32 a = R(4) + 76 + 4 * i;
                mem_write32(a, mem_read32(a) + (u32)mul_shift12_64((i32)mem_read32(R(7) + 76 + 4 * i), (i32)R(10)));
            }
        if (R(11) & 0x2) {
            mem_write32(R(4) + 40, mem_read32(R(4) + 40) + R(10));
            mem_write32(R(4) + 56, mem_read32(R(4) + 56) + R(10));
        } else {
            for (u32 i = 0; i < 6; i++) {
                const u32 a = R(4) + 40 + 4 * i;
                mem_write32(a, mem_read32(a) + (u32)((i32)(mem_read32(R(7) + 40 + 4 * i) * R(10)) >> 12));
            }
        }
        mem_write32(R(4), mem_read32(R(4)) & R(11));
    }
    R(0) = R(4) + 40;
    R(1) = R(4) + 52;
    R(2) = R(4) + 64;
    CALL(vec_cross);
    if (is_zero3(R(4) + 40)) {
        copy3(R(7) + 88, R(4) + 40);
    } else {
        R(0) = R(4) + 40;
        R(1) = R(0);
        CALL(vec_normalize);
    }
    if (is_zero3(R(4) + 64)) {
        copy3(R(7) + 100, R(4) + 64);
    } else {
        R(0) = R(4) + 64;
        R(1) = R(0);
        CALL(vec_normalize);
    }
    R(0) = R(4) + 64;
    R(1) = R(4) + 40;
    R(2) = R(4) + 52;
    CALL(vec_cross);
    SP_FREE(88 + 24);
    R(0) = 1;
    POP_RETURN();
}

// A node is visible when any applying animation says so.
GUEST_FN(main, 0x020181CC, ARM, g3d_anm_blend_vis) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = 0;
    mem_write32(R(4), 0);
    const u32 tmp = SP_ALLOC(8);
    for (; R(5) != 0; R(5) = mem_read32(R(5) + 16)) {
        LOOP_BACK();
        R(8) = map_entry(R(5), R(6));
        if (!(R(8) & 0x100)) continue;
        R(0) = tmp;
        R(1) = R(5);
        R(2) = R(8) & 0xFF;
        CALL_REG(mem_read32(R(5) + 12));
        mem_write32(R(4), mem_read32(R(4)) | mem_read32(tmp));
        R(7) = 1;
    }
    SP_FREE(8);
    R(0) = R(7);
    POP_RETURN();
}
