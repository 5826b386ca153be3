// Joint animation evaluation: one node of a joint animation at one frame
// into a node transform record: stepped value tracks with their mixes and
// interpolation, compressed rotations, and the fall-back to the model's own
// node data.
#include "g3d_lib.h"

using namespace g3d;

namespace {

struct Track {
    u32 limit, step;
    bool half;  // 16-bit values
    u32 data;
};

Track track_of(u32 ref, u32 res) {
    const u32 info = mem_read32(ref);
    const u32 s = info >> 30;
    return {(info >> 16) & 0x1FFF, (s & 1) ? 2u : (s & 2) ? 4u : 1u, (info & 0x20000000) != 0, res + mem_read32(ref + 4)};
}

struct Pick {
    int kind;  // 0 single, 1 the 1:1 mix, 2 the 3:1 mix (a near, b far)
    u32 a, b;
};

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

// Element k of a value array whose elements are `count` values wide.
i32 element(const Track &t, u32 k, u32 count, u32 c) {
    return t.half ? (i16)mem_read16(t.data + 2 * (count * k + c)) : (i32)mem_read32(t.data + 4 * (count * k + c));
}

i32 mix(const Track &t, int kind, i32 a, i32 b, bool scale) {
    if (kind == 1) {
        if (t.half || scale) return (i32)((u32)a + (u32)b) >> 1;
        return (a >> 1) + (b >> 1);
    }
    if (t.half) return (3 * a + b) >> 2;
    return (i32)(((i64)3 * a + b) >> 2);
}

i32 value_at(const Track &t, u32 f, u32 count, u32 c, bool scale) {
    const Pick p = pick(f >> 12, t.step, t.limit);
    const i32 a = element(t, p.a, count, c);
    return p.kind == 0 ? a : mix(t, p.kind, a, element(t, p.b, count, c), scale);
}

// Where the interpolating evaluation reads: element k, its factor m, the
// fraction w and the final shift; last = the last frame.
struct Interp {
    bool last;
    u32 k, m, w, sh;
};

Interp interp_of(const Track &t, u32 f, u32 frames) {
    const u32 g = f >> 12;
    if (g == frames - 1) {
        const u32 k = t.step == 1 ? g : t.step == 2 ? g / 2 + (g & 1) : g / 4 + (g & 3);
        return {true, k, 1, f & 0xFFF, 0};
    }
    if (t.step == 1) return {false, g, 1, f & 0xFFF, 0};
    if (t.step == 2) return g < t.limit ? Interp{false, g / 2, 2, f & 0x1FFF, 1} : Interp{false, t.limit / 2, 1, f & 0xFFF, 0};
    return g < t.limit ? Interp{false, g / 4, 4, f & 0x3FFF, 2} : Interp{false, g / 4 + (g & 3), 1, f & 0xFFF, 0};
}

i32 value_interp(const Track &t, u32 f, u32 res, u32 count, u32 c) {
    const Interp in = interp_of(t, f, mem_read16(res + 4));
    const i32 dk = element(t, in.k, count, c);
    if (in.last) {
        if (!(mem_read32(res + 8) & 2)) return dk;
        return dk + ((i32)((u32)(element(t, 0, count, c) - dk) * in.w) >> 12);
    }
    const i32 dn = element(t, in.k + 1, count, c);
    return (i32)((u32)dk * in.m + (u32)((i32)((u32)(dn - dk) * in.w) >> 12)) >> in.sh;
}

// The third row of a rotation from its first two (packed rotations).
void third_row(u32 m) {
    const i32 m0 = (i32)mem_read32(m), m1 = (i32)mem_read32(m + 4), m2 = (i32)mem_read32(m + 8);
    const i32 m3 = (i32)mem_read32(m + 12), m4 = (i32)mem_read32(m + 16), m5 = (i32)mem_read32(m + 20);
    mem_write32(m + 24, (u32)((i32)((u32)m1 * (u32)m5 - (u32)m2 * (u32)m4) >> 12));
    mem_write32(m + 28, (u32)((i32)((u32)m2 * (u32)m3 - (u32)m0 * (u32)m5) >> 12));
    mem_write32(m + 32, (u32)((i32)((u32)m0 * (u32)m4 - (u32)m1 * (u32)m3) >> 12));
}

u32 pass_node_data() {
    const u32 pass = mem_read32(CURRENT_PASS);
    const u32 id = mem_read8(mem_read32(pass + PASS_CMD) + 1);
    const u32 dict = mem_read32(pass + PASS_NODE_DICT);
    return dict + dict_offset(dict, id);
}

void set_flags(u32 rec, u32 f) { mem_write32(rec, mem_read32(rec) | f); }

}  // namespace

// Decodes one rotation index: pivot form (0) or two packed rows (1, the
// third row is left to the caller).
GUEST_FN(main, 0x0201CDF8, ARM, g3d_rot_decode) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(7) & 0x8000) {
        CALL(mtx_zero33);
        const u32 e = R(5) + 6 * (R(7) & 0x7FFF);
        const u32 info = mem_read16(e);
        const i32 a = (i16)mem_read16(e + 2), b = (i16)mem_read16(e + 4);
        const u32 p = info & 0xF;
        mem_write32(R(4) + 4 * p, (info & 0x10) ? (u32)-4096 : 4096);
        const u32 t = PIVOT_POSITIONS + 4 * p;
        mem_write32(R(4) + 4 * mem_read8(t + 0), (u32)a);
        mem_write32(R(4) + 4 * mem_read8(t + 1), (u32)b);
        mem_write32(R(4) + 4 * mem_read8(t + 2), (u32)((info & 0x20) ? -b : b));
        mem_write32(R(4) + 4 * mem_read8(t + 3), (u32)((info & 0x40) ? -a : a));
        R(0) = 0;
        POP_RETURN();
    }
    const u32 e = R(6) + 10 * (R(7) & 0x7FFF);
    i32 c[5];
    for (u32 i = 0; i < 5; i++) c[i] = (i16)mem_read16(e + 2 * i);
    for (u32 i = 0; i < 5; i++) mem_write32(R(4) + 4 * i, (u32)(c[i] >> 3));
    u32 v = ((u32)(c[4] & 1) << 12) | ((u32)(c[0] & 7) << 9) | ((u32)(c[1] & 7) << 6) | ((u32)(c[2] & 7) << 3) |
            (u32)(c[3] & 7);
    mem_write32(R(4) + 20, (u32)((i32)(v << 19) >> 19));
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0201C078, ARM, g3d_track_value) {
    const Track t = track_of(R(2), R(3));
    mem_write32(R(0), (u32)value_at(t, R(1), 1, 0, false));
    RETURN();
}

GUEST_FN(main, 0x0201C1D8, ARM, g3d_track_value_interp) {
    const Track t = track_of(R(2), R(3));
    mem_write32(R(0), (u32)value_interp(t, R(1), R(3), 1, 0));
    RETURN();
}

GUEST_FN(main, 0x0201C334, ARM, g3d_scale_track_value) {
    const Track t = track_of(R(2), R(3));
    for (u32 c = 0; c < 2; c++) mem_write32(R(0) + 4 * c, (u32)value_at(t, R(1), 2, c, true));
    RETURN();
}

GUEST_FN(main, 0x0201C528, ARM, g3d_scale_track_value_interp) {
    const Track t = track_of(R(2), R(3));
    for (u32 c = 0; c < 2; c++) mem_write32(R(0) + 4 * c, (u32)value_interp(t, R(1), R(3), 2, c));
    RETURN();
}

// Rotation at the integer frame: one decoded index, or a mix of two that is
// normalised again.
GUEST_FN(main, 0x0201C6BC, ARM, g3d_rot_track_value) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(8) = R(3);
    const Track t = track_of(R(2), R(8));
    const Pick p = pick(R(1) >> 12, t.step, t.limit);
    const u32 pivots = R(8) + mem_read32(R(8) + 12), packed = R(8) + mem_read32(R(8) + 16);
    R(0) = R(4);
    R(1) = pivots;
    R(2) = packed;
    R(3) = mem_read16(t.data + 2 * p.a);
    CALL(g3d_rot_decode);
    R(6) = R(0);
    if (p.kind == 0) {
        if (R(6)) third_row(R(4));
        POP_RETURN();
    }
    R(5) = SP_ALLOC(36);
    R(0) = R(5);
    R(1) = pivots;
    R(2) = packed;
    R(3) = mem_read16(t.data + 2 * p.b);
    CALL(g3d_rot_decode);
    R(7) = R(0);
    const u32 mul_a = p.kind == 1 ? 1 : 3;
    auto combine = [&](u32 from, u32 to) {
        for (u32 i = from; i < to; i++)
            mem_write32(R(4) + 4 * i, mul_a * mem_read32(R(4) + 4 * i) + mem_read32(R(5) + 4 * i));
    };
    combine(0, 6);
    for (u32 row = 0; row < 2; row++) {
        LOOP_BACK();
        R(0) = R(4) + 12 * row;
        R(1) = R(0);
        CALL(vec_normalize);
    }
    if (R(6) || R(7)) {
        third_row(R(4));
    } else {
        combine(6, 9);
        R(0) = R(4) + 24;
        R(1) = R(0);
        CALL(vec_normalize);
    }
    SP_FREE(36);
    POP_RETURN();
}

// Rotation at a fractional frame: two decoded matrices interpolated element
// by element and normalised.
GUEST_FN(main, 0x0201CAC4, ARM, g3d_rot_track_value_interp) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(8) = R(3);
    const u32 f = R(1);
    const Track t = track_of(R(2), R(8));
    const Interp in = interp_of(t, f, mem_read16(R(8) + 4));
    const u32 pivots = R(8) + mem_read32(R(8) + 12), packed = R(8) + mem_read32(R(8) + 16);
    if (in.last && !(mem_read32(R(8) + 8) & 2)) {
        R(0) = R(4);
        R(1) = pivots;
        R(2) = packed;
        R(3) = mem_read16(t.data + 2 * in.k);
        CALL(g3d_rot_decode);
        if (R(0)) third_row(R(4));
        POP_RETURN();
    }
    R(5) = SP_ALLOC(72);  // a, then b
    R(0) = R(5);
    R(1) = pivots;
    R(2) = packed;
    R(3) = mem_read16(t.data + 2 * in.k);
    CALL(g3d_rot_decode);
    R(6) = R(0);
    R(0) = R(5) + 36;
    R(1) = pivots;
    R(2) = packed;
    R(3) = mem_read16(t.data + 2 * (in.last ? 0 : in.k + 1));
    CALL(g3d_rot_decode);
    R(7) = R(0);
    auto lerp = [&](u32 from, u32 to) {
        for (u32 i = from; i < to; i++) {
            const i32 a = (i32)mem_read32(R(5) + 4 * i), b = (i32)mem_read32(R(5) + 36 + 4 * i);
            mem_write32(R(4) + 4 * i, (u32)a * in.m + (u32)((i32)((u32)(b - a) * in.w) >> 12));
        }
    };
    lerp(0, 6);
    for (u32 row = 0; row < 2; row++) {
        LOOP_BACK();
        R(0) = R(4) + 12 * row;
        R(1) = R(0);
        CALL(vec_normalize);
    }
    if (R(6) || R(7)) {
        third_row(R(4));
    } else {
        lerp(6, 9);
        R(0) = R(4) + 24;
        R(1) = R(0);
        CALL(vec_normalize);
    }
    SP_FREE(72);
    POP_RETURN();
}

// ---- The model's own node data ------------------------------------------------------

GUEST_FN(main, 0x0201BAA8, ARM, g3d_joint_rest_trans) {
    const u32 n = pass_node_data();
    if (mem_read16(n) & 0x1) set_flags(R(0), 0x4);
    else
        for (u32 i = 0; i < 3; i++) mem_write32(R(0) + 76 + 4 * i, mem_read32(n + 4 + 4 * i));
    RETURN();
}

// Hands the node's own scale data to the pass's node scale function.
GUEST_FN(main, 0x0201BB10, ARM, g3d_joint_rest_scale) {
    PUSH(LR);
    const u32 n = pass_node_data();
    const u32 nf = mem_read16(n);
    u32 s = n + 4;
    if (!(nf & 0x1)) s += 12;
    if (!(nf & 0x2)) s += (nf & 0x8) ? 4 : 16;
    const u32 pass = mem_read32(CURRENT_PASS);
    R(1) = s;
    R(2) = mem_read32(pass + PASS_CMD);
    R(3) = nf;
    CALL_REG(mem_read32(pass + PASS_SCALE_FN));
    POP_RETURN();
}

GUEST_FN(main, 0x0201BB74, ARM, g3d_joint_rest_rot) {
    const u32 n = pass_node_data();
    const u32 nf = mem_read16(n);
    const u32 r = n + 4 + ((nf & 0x1) ? 0 : 12);
    if (nf & 0x2) {
        set_flags(R(0), 0x2);
    } else if (!(nf & 0x8)) {
        mem_write32(R(0) + 40, (u32)(i32)(i16)mem_read16(n + 2));
        for (u32 i = 0; i < 8; i++) mem_write32(R(0) + 44 + 4 * i, (u32)(i32)(i16)mem_read16(r + 2 * i));
    } else {
        for (u32 i = 0; i < 9; i++) mem_write32(R(0) + 40 + 4 * i, 0);
        const u32 p = (nf >> 4) & 0xF;
        mem_write32(R(0) + 40 + 4 * p, (nf & 0x100) ? (u32)-4096 : 4096);
        const i32 a = (i16)mem_read16(r), b = (i16)mem_read16(r + 2);
        const u32 t = PIVOT_POSITIONS + 4 * p;
        mem_write32(R(0) + 40 + 4 * mem_read8(t + 0), (u32)a);
        mem_write32(R(0) + 40 + 4 * mem_read8(t + 1), (u32)b);
        mem_write32(R(0) + 40 + 4 * mem_read8(t + 2), (u32)((nf & 0x200) ? -b : b));
        mem_write32(R(0) + 40 + 4 * mem_read8(t + 3), (u32)((nf & 0x400) ? -a : a));
    }
    RETURN();
}

// ---- One track ----------------------------------------------------------------------

GUEST_FN(main, 0x0201BCC4, ARM, g3d_joint_anm_calc) {
    PUSH(4-10, LR);
    R(4) = R(0);  // resource
    R(5) = R(2);  // frame
    R(6) = R(3);  // record
    const u32 t = R(4) + mem_read16(R(4) + 20 + 2 * R(1));
    R(7) = mem_read32(t);  // track word
    R(8) = t + 4;          // item pointer
    R(9) = SP_ALLOC(24);   // scale scratch
    bool to_handover = true;
    if (R(7) & 0x1) {
        mem_write32(R(6), 7);
    } else {
        const bool interp = (R(5) & 0xFFF) != 0 && (mem_read32(R(4) + 8) & 1);
        mem_write32(R(6), 0);
        // Translation.
        if (R(7) & 0x6) {
            if (R(7) & 0x2) {
                set_flags(R(6), 0x4);
            } else {
                R(0) = R(6);
                CALL(g3d_joint_rest_trans);
            }
        } else {
            for (R(10) = 0; R(10) < 3; R(10)++) {
                LOOP_BACK();
                if (R(7) & (0x8u << R(10))) {
                    mem_write32(R(6) + 76 + 4 * R(10), mem_read32(R(8)));
                    R(8) += 4;
                } else {
                    R(0) = R(6) + 76 + 4 * R(10);
                    R(1) = R(5);
                    R(2) = R(8);
                    R(3) = R(4);
                    if (interp) CALL(g3d_track_value_interp);
                    else CALL(g3d_track_value);
                    R(8) += 8;
                }
            }
        }
        // Rotation.
        if (R(7) & 0xC0) {
            if (R(7) & 0x40) {
                set_flags(R(6), 0x2);
            } else {
                R(0) = R(6);
                CALL(g3d_joint_rest_rot);
            }
        } else if (R(7) & 0x100) {
            R(0) = R(6) + 40;
            R(1) = R(4) + mem_read32(R(4) + 12);
            R(2) = R(4) + mem_read32(R(4) + 16);
            R(3) = mem_read32(R(8)) & 0xFFFF;
            CALL(g3d_rot_decode);
            if (R(0) == 1) third_row(R(6) + 40);
            R(8) += 4;
        } else {
            R(0) = R(6) + 40;
            R(1) = R(5);
            R(2) = R(8);
            R(3) = R(4);
            if (interp) CALL(g3d_rot_track_value_interp);
            else CALL(g3d_rot_track_value);
            R(8) += 8;
        }
        // Scale.
        if (R(7) & 0x600) {
            if (R(7) & 0x200) {
                set_flags(R(6), 0x1);
            } else {
                R(0) = R(6);
                CALL(g3d_joint_rest_scale);
                to_handover = false;
            }
        } else {
            for (R(10) = 0; R(10) < 3; R(10)++) {
                LOOP_BACK();
                const u32 item = R(8) + 8 * R(10);
                if (R(7) & (0x800u << R(10))) {
                    mem_write32(R(9) + 4 * R(10), mem_read32(item));
                    mem_write32(R(9) + 12 + 4 * R(10), mem_read32(item + 4));
                } else {
                    const u32 pair = SP_ALLOC(8);
                    R(0) = pair;
                    R(1) = R(5);
                    R(2) = item;
                    R(3) = R(4);
                    if (interp) CALL(g3d_scale_track_value_interp);
                    else CALL(g3d_scale_track_value);
                    mem_write32(R(9) + 4 * R(10), mem_read32(pair));
                    mem_write32(R(9) + 12 + 4 * R(10), mem_read32(pair + 4));
                    SP_FREE(8);
                }
            }
        }
    }
    if (to_handover) {
        const u32 pass = mem_read32(CURRENT_PASS);
        R(0) = R(6);
        R(1) = R(9);
        R(2) = mem_read32(pass + PASS_CMD);
        R(3) = (mem_read32(R(6)) & 1) ? 4 : 0;
        CALL_REG(mem_read32(pass + PASS_SCALE_FN));
    }
    SP_FREE(24);
    POP_RETURN();
}

// Per-kind function of joint animations: the frame clamped to the
// animation's range.
GUEST_FN(main, 0x0201BA6C, ARM, g3d_joint_anm_apply) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 res = mem_read32(R(1) + 8);
    i32 f = (i32)mem_read32(R(1));
    const i32 n = (i32)(mem_read16(res + 4) << 12);
    if (f >= n) f = n - 1;
    else if (f < 0) f = 0;
    R(0) = res;
    R(1) = R(2);
    R(2) = (u32)f;
    R(3) = R(4);
    CALL(g3d_joint_anm_calc);
    POP_RETURN();
}
