// Material animations: the set-up of the colour, texture transform and
// texture-pattern kinds, the texture-pattern kind's key search, and the
// evaluation of colour, texture transform and visibility animations.
#include "g3d_lib.h"
#include <utility>

using namespace g3d;

namespace {

// Element choice in a stepped value array at integer frame g.
struct Pick {
    int kind;  // 0 single element a, 1 the 1:1 mix of a and b, 2 the 3:1 mix (a near, b far)
    u32 a, b;
};

u32 step_of(u32 bits) { return (bits & 1) ? 2 : (bits & 2) ? 4 : 1; }

Pick pick(u32 g, u32 step, u32 limit) {
    if (step == 1) return {0, g, 0};
    if (step == 2) {
        if (!(g & 1)) return {0, g / 2, 0};
        if (g <= limit) return {1, g / 2, g / 2 + 1};
        return {0, limit / 2 + 1, 0};
    }
    if ((g & 3) == 0) return {0, g / 4, 0};
    if (g > limit) return {0, limit / 4 + (g & 3), 0};
    if ((g & 3) == 2) return {1, g / 4, g / 4 + 1};
    if ((g & 3) == 1) return {2, g / 4, g / 4 + 1};
    return {2, g / 4 + 1, g / 4};
}

u32 mix_color(u32 kind, u32 a, u32 b) {
    if (kind == 1)
        return ((((a & 0x7C1F) + (b & 0x7C1F)) >> 1) & 0x7C1F) | ((((a & 0x3E0) + (b & 0x3E0)) >> 1) & 0x3E0);
    return (((3 * (a & 0x7C1F) + (b & 0x7C1F)) >> 2) & 0x7C1F) | (((3 * (a & 0x3E0) + (b & 0x3E0)) >> 2) & 0x3E0);
}

// The colour record of entry i of the dictionary at res + 8.
u32 entry_record(u32 res, u32 i) { return dict_entry_data(res + 8, i); }

}  // namespace

// ---- Set-up --------------------------------------------------------------------

// Connects the resource's per-material tracks to the model's materials by
// name; materials the resource does not name stay unbound.
#define G3D_MAT_ANM_INIT(fn_word_, dict_off_)                                       \
    PUSH(4-8, LR);                                                                  \
    R(4) = R(0);                                                                    \
    R(5) = R(1);                                                                    \
    R(6) = R(2);                                                                    \
    mem_write32(R(4) + 12, mem_read32(fn_word_));                                   \
    const u32 n = mem_read8(R(6) + 24);                                             \
    mem_write8(R(4) + 25, n);                                                       \
    R(0) = 0;                                                                       \
    R(1) = R(4) + 26;                                                               \
    R(2) = 2 * n;                                                                   \
    CALL(cpu_fill16);                                                               \
    R(7) = R(5) + (dict_off_);                                                      \
    for (R(8) = 0; R(8) < mem_read8(R(7) + 1); R(8)++) {                            \
        LOOP_BACK();                                                                \
        const u32 block = R(7) + mem_read16(R(7) + 6);                              \
        R(0) = R(6) + mem_read32(R(6) + 8) + 4;                                     \
        R(1) = block + mem_read16(block + 2) + 16 * R(8);                           \
        CALL(g3d_dict_find_index);                                                  \
        if (R(0) != 0xFFFFFFFF) mem_write16(R(4) + 26 + 2 * R(0), R(8) | 0x100);    \
    }                                                                               \
    POP_RETURN()

GUEST_FN(main, 0x0201D1B8, ARM, g3d_mat_color_anm_init) { G3D_MAT_ANM_INIT(KIND_FN_MATCOL, 8); }

GUEST_FN(main, 0x0201D60C, ARM, g3d_texsrt_anm_init) { G3D_MAT_ANM_INIT(KIND_FN_TEXSRT, 8); }

GUEST_FN(main, 0x0201D6E8, ARM, g3d_texpat_anm_init) { G3D_MAT_ANM_INIT(KIND_FN_TEXPAT, 12); }

// ---- Texture patterns ------------------------------------------------------------

GUEST_FN(main, 0x0201E5C8, ARM, g3d_texpat_tex_name) {
    R(0) = R(0) + mem_read16(R(0) + 8) + 16 * R(1);
    RETURN();
}

GUEST_FN(main, 0x0201E5D8, ARM, g3d_texpat_pltt_name) {
    R(0) = R(0) + mem_read16(R(0) + 10) + 16 * R(1);
    RETURN();
}

GUEST_FN(main, 0x0201E65C, ARM, g3d_texpat_track) {
    R(0) = dict_entry_data(R(0) + 12, R(1));
    RETURN();
}

// The last key starting at or before the frame (key 0 when even key 0
// starts later), from an estimate stepped back and forward.
GUEST_FN(main, 0x0201E5E8, ARM, g3d_texpat_find_key) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    CALL(g3d_texpat_track);
    const u32 t = R(0);
    const u32 keys = R(4) + mem_read16(t + 6);
    const u32 count = mem_read16(t);
    const u32 f = R(5);
    u32 k = (u32)((i32)(i16)mem_read16(t + 4) * (u32)f) >> 12;
    while (k != 0 && mem_read16(keys + 4 * k) >= f) {
        LOOP_BACK();
        k--;
    }
    while (k + 1 < count && mem_read16(keys + 4 * (k + 1)) <= f) {
        LOOP_BACK();
        k++;
    }
    R(0) = keys + 4 * k;
    POP_RETURN();
}

GUEST_FN(main, 0x0201D788, ARM, g3d_matstate_set_tex_by_name) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(0) = R(4) + 60;
    CALL(g3d_dict_find_data);
    const u32 d = R(0);
    const u32 p = mem_read32(d);
    const u32 key = mem_read32(R(4) + ((p & 0x1C000000) == 0x14000000 ? 24 : 8));
    mem_write32(R(5) + 16, (mem_read32(R(5) + 16) & 0xC00F0000) | (p + (key & 0xFFFF)));
    const u32 size = mem_read32(d + 4);
    mem_write16(R(5) + 44, size & 0x7FF);
    mem_write16(R(5) + 46, (size >> 11) & 0x7FF);
    mem_write32(R(5) + 48, 4096);
    mem_write32(R(5) + 52, 4096);
    POP_RETURN();
}

GUEST_FN(main, 0x0201D850, ARM, g3d_matstate_set_pltt_by_name) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(0) = R(4) + mem_read16(R(4) + 52);
    CALL(g3d_dict_find_data);
    u32 a = mem_read32(R(4) + 44) & 0xFFFF;
    u32 o = mem_read16(R(0));
    if (!(mem_read16(R(0) + 2) & 1)) {
        a >>= 1;
        o >>= 1;
    }
    mem_write32(R(5) + 20, a + o);
    POP_RETURN();
}

GUEST_FN(main, 0x0201D8A0, ARM, g3d_texpat_anm_apply) {
    PUSH(4-7, LR);
    R(4) = R(0);  // state
    R(5) = R(1);  // object
    R(0) = mem_read32(R(5) + 8);
    R(1) = R(2);
    R(2) = (mem_read32(R(5)) >> 12) & 0xFFFF;
    CALL(g3d_texpat_find_key);
    R(6) = R(0);
    R(0) = mem_read32(R(5) + 8);
    R(1) = mem_read8(R(6) + 2);
    CALL(g3d_texpat_tex_name);
    R(1) = R(0);
    R(0) = mem_read32(R(5) + 20);
    R(2) = R(4);
    CALL(g3d_matstate_set_tex_by_name);
    if (mem_read8(R(6) + 3) != 255) {
        R(0) = mem_read32(R(5) + 8);
        R(1) = mem_read8(R(6) + 3);
        CALL(g3d_texpat_pltt_name);
        R(1) = R(0);
        R(0) = mem_read32(R(5) + 20);
        R(2) = R(4);
        CALL(g3d_matstate_set_pltt_by_name);
    }
    POP_RETURN();
}

// ---- Colour animations ------------------------------------------------------------

GUEST_FN(main, 0x0201CF64, ARM, g3d_color_track_value) {
    const u32 w = R(1);
    if (w & 0x20000000) {
        R(0) = w & 0xFFFF;
        RETURN();
    }
    const u32 d = R(0) + (w & 0xFFFF);
    const Pick p = pick(R(2), step_of(w >> 30), (w >> 16) & 0x1FFF);
    const u32 a = mem_read16(d + 2 * p.a);
    R(0) = p.kind == 0 ? a : mix_color(p.kind, a, mem_read16(d + 2 * p.b));
    RETURN();
}

GUEST_FN(main, 0x0201D0CC, ARM, g3d_alpha_track_value) {
    const u32 w = R(1);
    if (w & 0x20000000) {
        R(0) = w & 0xFFFF;
        RETURN();
    }
    const u32 d = R(0) + (w & 0xFFFF);
    const Pick p = pick(R(2), step_of(w >> 30), (w >> 16) & 0x1FFF);
    const u32 a = mem_read8(d + p.a);
    const u32 b = p.kind ? mem_read8(d + p.b) : 0;
    R(0) = p.kind == 0 ? a : p.kind == 1 ? (a + b) >> 1 : (3 * a + b) >> 2;
    RETURN();
}

// Diffuse, ambient, specular, emission and alpha at the integer frame;
// the vertex-colour and shininess-table bits stay.
GUEST_FN(main, 0x0201D250, ARM, g3d_mat_color_anm_apply) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(1) + 8);
    R(6) = (u32)((i32)mem_read32(R(1)) >> 12);
    R(7) = entry_record(R(5), R(2) & 0xFFFF);
    auto track = [&](u32 off) { return mem_read32(R(7) + off); };
    R(0) = R(5); R(1) = track(0); R(2) = R(6);
    CALL(g3d_color_track_value);
    R(8) = R(0);
    R(0) = R(5); R(1) = track(4); R(2) = R(6);
    CALL(g3d_color_track_value);
    mem_write32(R(4) + 4, (mem_read32(R(4) + 4) & 0x8000) | R(8) | (R(0) << 16));
    R(0) = R(5); R(1) = track(12); R(2) = R(6);
    CALL(g3d_color_track_value);
    R(9) = R(0);
    R(0) = R(5); R(1) = track(8); R(2) = R(6);
    CALL(g3d_color_track_value);
    mem_write32(R(4) + 8, (mem_read32(R(4) + 8) & 0x8000) | (R(9) << 16) | R(0));
    R(0) = R(5); R(1) = track(16); R(2) = R(6);
    CALL(g3d_alpha_track_value);
    mem_write32(R(4) + 12, (mem_read32(R(4) + 12) & 0xFFE0FFFF) | (R(0) << 16));
    POP_RETURN();
}

// ---- Texture transform animations ----------------------------------------------------

GUEST_FN(main, 0x0201D31C, ARM, g3d_texsrt_track_value) {
    const u32 w = R(1);
    if (w & 0x20000000) {
        R(0) = R(2);
        RETURN();
    }
    const u32 d = R(0) + R(2);
    const bool half = w & 0x10000000;
    const Pick p = pick(R(3), step_of(w >> 30), w & 0xFFFF);
    auto at = [&](u32 k) { return half ? (u32)(i32)(i16)mem_read16(d + 2 * k) : mem_read32(d + 4 * k); };
    const u32 a = at(p.a);
    R(0) = p.kind == 0 ? a : p.kind == 1 ? (u32)((i32)(a + at(p.b)) >> 1) : (u32)((i32)(3 * a + at(p.b)) >> 2);
    RETURN();
}

GUEST_FN(main, 0x0201D41C, ARM, g3d_texsrt_rot_track_value) {
    const u32 w = R(1);
    if (w & 0x20000000) {
        R(0) = R(2);
        RETURN();
    }
    const u32 d = R(0) + R(2);
    const Pick p = pick(R(3), step_of(w >> 30), w & 0xFFFF);
    if (p.kind == 0) {
        R(0) = mem_read32(d + 4 * p.a);
        RETURN();
    }
    const i32 sa = (i16)mem_read16(d + 4 * p.a), ca = (i16)mem_read16(d + 4 * p.a + 2);
    const i32 sb = (i16)mem_read16(d + 4 * p.b), cb = (i16)mem_read16(d + 4 * p.b + 2);
    const i32 c = p.kind == 1 ? (ca + cb) >> 1 : (3 * ca + cb) >> 2;
    const i32 s = p.kind == 1 ? (sa + sb) >> 1 : (3 * sa + sb) >> 2;
    R(0) = ((u32)c << 16) | ((u32)s & 0xFFFF);
    RETURN();
}

// Writes the texture transform; a part that evaluates to its identity sets
// its flag and keeps the old values.
GUEST_FN(main, 0x0201D528, ARM, g3d_texsrt_anm_calc) {
    PUSH(4-9, LR);
    R(4) = R(0);  // resource
    R(5) = dict_entry_data(R(4) + 8, R(1));
    R(6) = R(2);  // frame
    R(7) = R(3);  // state
    u32 flags = mem_read32(R(7));
    auto value = [&](u32 off) { return std::pair<u32, u32>(mem_read32(R(5) + off), mem_read32(R(5) + off + 4)); };
    R(0) = R(4); R(1) = value(24).first; R(2) = value(24).second; R(3) = R(6);
    CALL(g3d_texsrt_track_value);
    R(8) = R(0);
    R(0) = R(4); R(1) = value(32).first; R(2) = value(32).second; R(3) = R(6);
    CALL(g3d_texsrt_track_value);
    if (R(8) == 0 && R(0) == 0) {
        flags |= 0x4;
    } else {
        mem_write32(R(7) + 36, R(8));
        mem_write32(R(7) + 40, R(0));
        flags &= ~0x4u;
    }
    R(0) = R(4); R(1) = value(16).first; R(2) = value(16).second; R(3) = R(6);
    CALL(g3d_texsrt_rot_track_value);
    if (R(0) == 0x10000000) {
        flags |= 0x2;
    } else {
        mem_write16(R(7) + 32, R(0) & 0xFFFF);
        mem_write16(R(7) + 34, R(0) >> 16);
        flags &= ~0x2u;
    }
    R(0) = R(4); R(1) = value(0).first; R(2) = value(0).second; R(3) = R(6);
    CALL(g3d_texsrt_track_value);
    R(9) = R(0);
    R(0) = R(4); R(1) = value(8).first; R(2) = value(8).second; R(3) = R(6);
    CALL(g3d_texsrt_track_value);
    if (R(9) == 4096 && R(0) == 4096) {
        flags |= 0x1;
    } else {
        mem_write32(R(7) + 24, R(9));
        mem_write32(R(7) + 28, R(0));
        flags &= ~0x1u;
    }
    mem_write32(R(7), flags);
    POP_RETURN();
}

// Texture-coordinate transformation mode 1, and a fresh transform.
GUEST_FN(main, 0x0201D6A4, ARM, g3d_texsrt_anm_apply) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 obj = R(1);
    R(1) = R(2) & 0xFFFF;
    R(0) = mem_read32(obj + 8);
    R(2) = (u32)((i32)mem_read32(obj) >> 12);
    R(3) = R(4);
    CALL(g3d_texsrt_anm_calc);
    mem_write32(R(4) + 16, (mem_read32(R(4) + 16) & 0x3FFFFFFF) | 0x40000000);
    mem_write32(R(4), mem_read32(R(4)) | 0x8);
    POP_RETURN();
}

// ---- Visibility ---------------------------------------------------------------------

// The node's bit at the integer frame, not reduced to 0 or 1.
GUEST_FN(main, 0x0201D960, ARM, g3d_vis_anm_apply) {
    const u32 res = mem_read32(R(1) + 8);
    const u32 b = mem_read16(res + 6) * (u32)((i32)mem_read32(R(1)) >> 12) + R(2);
    mem_write32(R(0), mem_read32(res + 12 + 4 * (b >> 5)) & (1u << (b & 31)));
    RETURN();
}
