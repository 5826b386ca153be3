// Matrix products of the resident program (32-bit multiply-accumulate in
// the rotation part), the rotation-and-translation 4x4 builder, and the
// camera-facing quad drawn straight to the geometry engine.
#include "guest.h"
#include <utility>
#include "game_random.h"

namespace {

i32 rd(u32 a) { return (i32)mem_read32(a); }

// Row r, column c of a 3x3 (or the rotation part of a 4x3) product with the
// sum taken modulo 2^32 and shifted arithmetically, without rounding.
u32 mla_entry(u32 a, u32 b, u32 r, u32 c) {
    const u32 sum = mem_read32(a + 12 * r) * mem_read32(b + 4 * c) +
                    mem_read32(a + 12 * r + 4) * mem_read32(b + 12 + 4 * c) +
                    mem_read32(a + 12 * r + 8) * mem_read32(b + 24 + 4 * c);
    return (u32)((i32)sum >> 12);
}

constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;
constexpr u32 TEX_SLOT_TABLE_WORD = 0x027E0D44;
constexpr u32 TEX_SIZE_TABLE = 0x02056198;
constexpr u32 BILLBOARD_SLOTS = 86;

enum : u32 {
    MTX_PUSH = 0x04000444,
    MTX_POP = 0x04000448,
    MTX_SCALE = 0x0400046C,
    TEXCOORD = 0x04000488,
    VTX_10 = 0x04000490,
    VTX_XY = 0x04000494,
    POLYGON_ATTR = 0x040004A4,
    TEXIMAGE_PARAM = 0x040004A8,
    PLTT_BASE = 0x040004AC,
    DIF_AMB = 0x040004C0,
    BEGIN_VTXS = 0x04000500,
    END_VTXS = 0x04000504,
};

}  // namespace

// out = a * b for 4x3 matrices: rotation rows with 32-bit sums, the
// translation row with 64-bit sums plus b's translation. Results are
// complete before out is written, so out may be a or b.
GUEST_FN(main, 0x0202DE38, ARM, mtx_concat43_mla) {
    const u32 a = R(0), b = R(1), out = R(2);
    u32 result[12];
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 3; c++) result[3 * r + c] = mla_entry(a, b, r, c);
    for (u32 c = 0; c < 3; c++) {
        const i64 sum = (i64)rd(a + 36) * rd(b + 4 * c) + (i64)rd(a + 40) * rd(b + 12 + 4 * c) +
                        (i64)rd(a + 44) * rd(b + 24 + 4 * c);
        result[9 + c] = (u32)(sum >> 12) + mem_read32(b + 36 + 4 * c);
    }
    for (u32 i = 0; i < 12; i++) mem_write32(out + 4 * i, result[i]);
    RETURN();
}

// out = a * b for 3x3 matrices, 32-bit multiply-accumulate.
GUEST_FN(main, 0x0202E02C, ARM, mtx_concat33_mla) {
    const u32 a = R(0), b = R(1), out = R(2);
    u32 result[9];
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 3; c++) result[3 * r + c] = mla_entry(a, b, r, c);
    for (u32 i = 0; i < 9; i++) mem_write32(out + 4 * i, result[i]);
    RETURN();
}

// mtx44_from_rot_trans(t, m, out): the transpose of m with translation t, in
// the layout of the geometry engine's 4x4 commands.
GUEST_FN(main, 0x0202B7CC, ARM, mtx44_from_rot_trans) {
    const u32 t = R(0), m = R(1), out = R(2);
    u32 w[16];
    for (u32 r = 0; r < 3; r++) {
        for (u32 c = 0; c < 3; c++) w[4 * r + c] = mem_read32(m + 12 * c + 4 * r);
        w[4 * r + 3] = 0;
    }
    w[12] = mem_read32(t);
    w[13] = mem_read32(t + 4);
    w[14] = mem_read32(t + 8);
    w[15] = 4096;
    for (u32 i = 0; i < 16; i++) mem_write32(out + 4 * i, w[i]);
    RETURN();
}

// gx_draw_billboard(s32 camera, const vector *position, s32 slot,
// const BillboardDesc *d, stack: s16 roll): one quad that faces the camera,
// its lower edge on the position, written to the geometry registers.
GUEST_FN(main, 0x0202BC20, ARM, gx_draw_billboard) {
    PUSH(LR);
    const u32 camera = R(0), position = R(1), desc = R(3);
    const i32 slot = (i32)R(2);
    const u32 roll = STACK_ARG(4) & 0xFFFF;
    if (slot < 0 || slot >= (i32)BILLBOARD_SLOTS) POP_RETURN();
    CALL(gx_flush_cmd_buffers);              // entry + 4

    const u32 colour = mem_read16(desc + 0);
    const u32 alpha = mem_read8(desc + 2);
    const u32 poly_id = mem_read8(desc + 3);
    const u32 format = mem_read32(desc + 4);
    const u32 width_code = mem_read32(desc + 8);
    const u32 height_code = mem_read32(desc + 12);
    const bool mirror_s = mem_read8(desc + 16) != 0;
    const bool mirror_t = mem_read8(desc + 17) != 0;
    const i32 half_width = rd(desc + 20);
    const i32 height = rd(desc + 24);

    mem_write32(DIF_AMB, colour | 0x8000);
    mem_write32(POLYGON_ATTR, poly_id << 24 | alpha << 16 | 0x80);
    const u32 entry = mem_read32(TEX_SLOT_TABLE_WORD) + 8 + 8 * (u32)slot;
    mem_write32(TEXIMAGE_PARAM, mem_read16(entry) | format << 26 | height_code << 23 |
                                    width_code << 20 | 0x20000000);
    if (format != 0 && format != 7) {
        const u32 pal = mem_read16(entry + 4) * 8;
        mem_write32(PLTT_BASE, format == 2 ? pal >> 3 : pal >> 4);
    }
    mem_write32(MTX_PUSH, 0);

    // sp + 0: translation; sp + 16: the 4x4 matrix.
    const u32 frame = SP_ALLOC(80);
    const u32 trans = frame, mtx = frame + 16;
    mem_write32(trans + 0, mem_read32(position));
    mem_write32(trans + 4, mem_read32(position + 4) + (u32)(height >> 1));
    mem_write32(trans + 8, mem_read32(position + 8));
    const u32 manager = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4 + 4 * camera);
    R(0) = trans;
    R(1) = manager + 28;
    R(2) = mtx;
    CALL(mtx44_from_rot_trans);              // entry + 8
    R(0) = mtx;
    CALL(g3_mult_mtx44);                     // entry + 12
    SP_FREE(80);
    if (roll != 0) {
        R(0) = (u32)sine_table::sin_of(roll);
        R(1) = (u32)sine_table::cos_of(roll);
        CALL(g3_mult_rot_z);                 // entry + 16
    }
    mem_write32(MTX_SCALE, (u32)half_width * 2);
    mem_write32(MTX_SCALE, (u32)height);
    mem_write32(MTX_SCALE, 0);

    u32 s0 = 0, s1 = (u32)mem_read16(TEX_SIZE_TABLE + 2 * width_code) << 12;
    u32 t0 = 0, t1 = (u32)mem_read16(TEX_SIZE_TABLE + 2 * height_code) << 12;
    if (mirror_s) std::swap(s0, s1);
    if (mirror_t) std::swap(t0, t1);
    mem_write32(BEGIN_VTXS, 1);
    auto texcoord = [&](u32 s, u32 t) {
        if (format != 0) mem_write32(TEXCOORD, ((t << 8) & 0xFFFF0000) | ((s >> 8) & 0xFFFF));
    };
    texcoord(s1, t1);
    mem_write32(VTX_10, 0x000F8020);
    texcoord(s1, t0);
    mem_write32(VTX_XY, 0x08000800);
    texcoord(s0, t0);
    mem_write32(VTX_XY, 0x0800F800);
    texcoord(s0, t1);
    mem_write32(VTX_XY, 0xF800F800);
    mem_write32(END_VTXS, 0);
    mem_write32(MTX_POP, 1);
    POP_RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(mtx33_mul_fast, mtx_concat33_mla);
GUEST_ALIAS(mtx_mult33_fast, mtx_concat33_mla);
GUEST_ALIAS(vec_mul_mtx33_fast, mtx_concat33_mla);
GUEST_ALIAS(facing_matrix, mtx44_from_rot_trans);
GUEST_ALIAS(mtx44_billboard, mtx44_from_rot_trans);
GUEST_ALIAS(gx_draw_flat_quads, gx_draw_billboard);
