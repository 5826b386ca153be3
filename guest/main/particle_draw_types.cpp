// The eight draw routines: one particle as one textured quad, placed by a
// matrix built per particle. Billboards face the viewer (type 1 stretched
// along its motion across the screen); polygons turn in the world by a
// rotation built from the particle's angle (type 3 aligned with its motion).
// Children share everything with their parents' routines but what their
// child definition gives them.
#include "guest.h"
#include "particle.h"

using namespace particle;

namespace {

constexpr u32 MTX_IDENTITY = 0x04000454, MTX_TRANS = 0x04000470, COLOR = 0x04000480, POLYGON_ATTR = 0x040004A4;
// Program data: the two quad senders and the four rotation builders.
constexpr u32 QUAD_TABLE = 0x02057288, ROTATION_TABLE = 0x02057290;

constexpr u32 FLAG_VIEW_OFFSET = 1u << 23;

i32 rd(u32 a) { return (i32)mem_read32(a); }
void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
void set3(u32 a, i32 x, i32 y, i32 z) {
    wr(a, x);
    wr(a + 4, y);
    wr(a + 8, z);
}
bool is_zero(u32 a) { return (mem_read32(a) | mem_read32(a + 4) | mem_read32(a + 8)) == 0; }
i32 neg(i32 v) { return (i32)(0u - (u32)v); }

enum Type : u32 { BILLBOARD, DIR_BILLBOARD, POLYGON, DIR_POLYGON };

// Scratch on the guest stack: every vector and matrix handed to a math
// routine lives there.
constexpr u32 W = 0, WV = 12, DIR = 24, D = 36, E = 48, UP = 60, A = 72, B = 84, VCOPY = 96, L = 132, ROT = 180,
              SCALE = 228, FRAME = 276, SCRATCH_SIZE = 328;

// One particle; returns to the routine that called it, which pops its frame.
// Calls return to entry + 4 x n, n fixed per call site.
template <typename Site>
void draw_particle(CpuContext *ctx, Site site_, Type type, bool child) {
    const u32 mgr = R(0), p = R(1);
    const u32 ret = site_.entry;
    const u32 em = mem_read32(mgr + MGR_CURRENT);
    const u32 view = mem_read32(mgr + MGR_VIEW);
    const u32 resource = mem_read32(em + EM_RESOURCE);
    const u32 header = mem_read32(resource + RES_HEADER);
    const u32 flags = mem_read32(header + HDR_FLAGS);
    const u32 child_def = child ? mem_read32(resource + RES_CHILD) : 0;
    const u32 tex_word = mem_read32(header + HDR_TEX_WORD);

    // 1. Polygon attributes; a transparent particle sends nothing more.
    const u32 alpha_word = mem_read16(p + P_ALPHA);
    const u32 alpha = ((alpha_word & 31) * (((alpha_word >> 5) & 31) + 1)) >> 5;
    mem_write32(POLYGON_ATTR, mem_read32(em + EM_POLY_ATTR) | 0xC0 | alpha << 16 | (alpha_word >> 10) << 24);
    if (alpha == 0) return;

    // 2. Sizes by the scale mode.
    const i32 s = rd(p + P_SCALE), q = (i16)mem_read16(p + P_SCALE_MUL);
    i32 sx = rmul(s, (i16)mem_read16(header + HDR_ASPECT)), sy = s;
    switch ((tex_word >> 28) & 7) {
    case 0:
        sx = rmul(sx, q);
        sy = rmul(sy, q);
        break;
    case 1: sx = rmul(sx, q); break;
    case 2: sy = rmul(sy, q); break;
    case 3:
        sx = rmul(sx, q);
        sy = (type == BILLBOARD && !child) ? rmul(s, 32767 - q) : 32767 - sx;
        break;
    default: break;
    }

    // 3. World position; an offset applied in view space comes off here.
    const bool view_offset = flags & FLAG_VIEW_OFFSET;
    const u32 frame = SP_ALLOC(SCRATCH_SIZE);
    for (u32 c = 0; c < 12; c += 4) {
        u32 w = mem_read32(p + P_POSITION + c) + mem_read32(p + P_ORIGIN + c);
        if (view_offset) w -= mem_read32(header + HDR_OFFSET + c);
        mem_write32(frame + W + c, w);
    }

    const bool option = child ? (mem_read32(child_def + CHILD_TEX_WORD) & 0x40) : (tex_word >> 31);
    // The direction of motion: the velocity, or back toward the origin
    // under the direction option; false when it is zero.
    auto direction = [&](u32 n0) -> bool {
        const u32 from = option ? p + P_POSITION : p + P_VELOCITY;
        if (is_zero(from)) return false;
        R(0) = from;
        R(1) = frame + DIR;
        CALL(vec_normalize, ret + n0);
        if (option)
            for (u32 c = 0; c < 12; c += 4) wr(frame + DIR + c, neg(rd(frame + DIR + c)));
        return true;
    };
    // The rotation of the polygon types, built by the builder the index
    // names, with the angular velocity as its input word.
    auto rotation = [&](u32 n0) {
        const u32 entry = mem_read16(p + P_ANGLE) >> 4;
        wr(frame + ROT, (i16)mem_read16(p + P_SPIN));
        const u32 builder = child ? (mem_read16(child_def) >> 9) & 3 : (flags >> 17) & 3;
        R(0) = (u32)sin_at(entry);
        R(1) = (u32)cos_at(entry);
        R(2) = frame + ROT;
        CALL_REG(mem_read32(ROTATION_TABLE + 4 * builder), ret + n0);
    };
    auto view_offset_trans = [&]() {
        mem_write32(MTX_IDENTITY, 0);
        for (u32 c = 0; c < 12; c += 4) mem_write32(MTX_TRANS, mem_read32(header + HDR_OFFSET + c));
    };

    // 4-5. The local matrix and the matrix commands.
    if (type == BILLBOARD || type == DIR_BILLBOARD) {
        i32 ax, ay;  // the quad's X axis on the screen
        if (type == BILLBOARD) {
            const u32 entry = mem_read16(p + P_ANGLE) >> 4;
            ax = cos_at(entry);
            ay = sin_at(entry);
        } else {
            const u32 vc = frame + E;  // the view axis, the third column of V
            if (view_offset) {
                for (u32 c = 0; c < 12; c += 4) mem_write32(frame + DIR + c, mem_read32(p + P_VELOCITY + c));
            } else if (!direction(4)) {
                SP_FREE(SCRATCH_SIZE);
                return;
            }
            set3(vc, rd(view + 8), rd(view + 20), rd(view + 32));
            R(0) = frame + DIR;
            R(1) = vc;
            R(2) = frame + D;
            CALL(vec_cross, ret + 8);
            if (is_zero(frame + D)) {
                SP_FREE(SCRATCH_SIZE);
                return;
            }
            R(0) = frame + D;
            R(1) = frame + D;
            CALL(vec_normalize, ret + 12);
            R(0) = view;
            R(1) = frame + VCOPY;
            CALL(mtx_copy33, ret + 16);
            R(0) = frame + D;
            R(1) = frame + VCOPY;
            R(2) = frame + D;
            CALL(vec_mul_mtx33, ret + 20);
            ax = rd(frame + D);
            ay = rd(frame + D + 4);
        }
        R(0) = frame + W;
        R(1) = view;
        R(2) = frame + WV;
        CALL(mtx_mult_vec, ret + 24);
        if (type == DIR_BILLBOARD) {
            // Lengthened by up to 1 + K as the motion turns across the
            // line of sight.
            const i32 vx = rd(view + 8), vy = rd(view + 20), vz = rd(view + 32);
            R(0) = p + P_VELOCITY;
            R(1) = frame + E;
            CALL(vec_normalize, ret + 28);
            const i32 dot = abs32((i32)((u32)rmul(rd(frame + E), neg(vx)) +
                                        (u32)rmul(rd(frame + E + 4), neg(vy)) +
                                        (u32)rmul(rd(frame + E + 8), neg(vz))));
            const i32 k = (i32)((tex_word >> 8) & 0xFFFF);
            sy = rmul(sy, (i32)((u32)rmul((i32)(4096u - (u32)dot), k) + 4096u));
        }
        const u32 l = frame + L;
        set3(l + 0, rmul(ax, sx), rmul(ay, sx), 0);
        set3(l + 12, rmul(neg(ay), sy), rmul(ax, sy), 0);
        set3(l + 24, 0, 0, 4096);
        for (u32 c = 0; c < 12; c += 4) mem_write32(l + 36 + c, mem_read32(frame + WV + c));
        mem_write32(MTX_IDENTITY, 0);
        if (view_offset)
            for (u32 c = 0; c < 12; c += 4) mem_write32(MTX_TRANS, mem_read32(header + HDR_OFFSET + c));
        R(0) = l;
        CALL(g3_mult_mtx43, ret + 32);
    } else {
        rotation(36);
        if (type == DIR_POLYGON) {
            if (!direction(40)) {
                SP_FREE(SCRATCH_SIZE);
                return;
            }
            // A frame whose Y axis is the motion, across a reference axis
            // that is not too close to it.
            set3(frame + UP, 0, 4096, 0);
            R(0) = frame + DIR;
            R(1) = frame + UP;
            CALL(vec_dot, ret + 44);
            if ((i32)R(0) > 3277 || (i32)R(0) < -3277) set3(frame + UP, 4096, 0, 0);
            R(0) = frame + DIR;
            R(1) = frame + UP;
            R(2) = frame + A;
            CALL(vec_cross, ret + 48);
            R(0) = frame + DIR;
            R(1) = frame + A;
            R(2) = frame + B;
            CALL(vec_cross, ret + 52);
            R(0) = frame + FRAME;
            CALL(mtx_identity43, ret + 56);
            for (u32 c = 0; c < 12; c += 4) {
                mem_write32(frame + FRAME + c, mem_read32(frame + A + c));
                mem_write32(frame + FRAME + 12 + c, mem_read32(frame + DIR + c));
                mem_write32(frame + FRAME + 24 + c, mem_read32(frame + B + c));
            }
            R(0) = frame + ROT;
            R(1) = frame + FRAME;
            R(2) = frame + ROT;
            CALL(mtx_concat43, ret + 60);
        }
        R(0) = frame + SCALE;
        R(1) = (u32)sx;
        R(2) = (u32)sy;
        R(3) = (u32)sy;
        CALL(mtx_scale43, ret + 64);
        R(0) = child ? frame + ROT : frame + SCALE;
        R(1) = child ? frame + SCALE : frame + ROT;
        R(2) = frame + L;
        CALL(mtx_concat43, ret + 68);
        for (u32 c = 0; c < 12; c += 4) mem_write32(frame + L + 36 + c, mem_read32(frame + W + c));
        if (view_offset) {
            view_offset_trans();
            R(0) = view;
            CALL(g3_mult_mtx43, ret + 72);
        } else {
            R(0) = view;
            CALL(g3_load_mtx43, ret + 76);
        }
        R(0) = frame + L;
        CALL(g3_mult_mtx43, ret + 80);
    }

    // 6. The colour, tinted channel by channel.
    const u32 colour = mem_read16(p + P_COLOR), tint = mem_read16(em + EM_TINT);
    u32 rgb = 0;
    for (u32 shift = 0; shift < 15; shift += 5) rgb |= ((((colour >> shift) & 31) * ((tint >> shift) & 31)) >> 5) << shift;
    mem_write32(COLOR, rgb);

    // 7. The quad.
    R(0) = (u32)(i32)(i16)mem_read16(em + (child ? EM_CHILD_EXTENT_S : EM_EXTENT_S));
    R(1) = (u32)(i32)(i16)mem_read16(em + (child ? EM_CHILD_EXTENT_T : EM_EXTENT_T));
    R(2) = child ? 0 : (u32)(i32)(i16)mem_read16(header + HDR_CENTRE_X);
    R(3) = child ? 0 : (u32)(i32)(i16)mem_read16(header + HDR_CENTRE_Y);
    SP_FREE(SCRATCH_SIZE);
    if (type == BILLBOARD || type == DIR_BILLBOARD) {
        CALL(particle_quad_xy, ret + 84);
    } else {
        const u32 plane = child ? (mem_read16(child_def) >> 11) & 1 : (flags >> 19) & 1;
        CALL_REG(mem_read32(QUAD_TABLE + 4 * plane), ret + 88);
    }
}

}  // namespace

#define PARTICLE_DRAW(type_, child_) \
    PUSH(4-11, LR);                  \
    draw_particle(ctx, site_, type_, child_); \
    POP_RETURN()

GUEST_FN(main, 0x02012C88, ARM, particle_draw_billboard) { PARTICLE_DRAW(BILLBOARD, false); }
GUEST_FN(main, 0x02013108, ARM, particle_draw_billboard_child) { PARTICLE_DRAW(BILLBOARD, true); }
GUEST_FN(main, 0x02013570, ARM, particle_draw_dir_billboard) { PARTICLE_DRAW(DIR_BILLBOARD, false); }
GUEST_FN(main, 0x02013CF4, ARM, particle_draw_dir_billboard_child) { PARTICLE_DRAW(DIR_BILLBOARD, true); }
GUEST_FN(main, 0x02014474, ARM, particle_draw_polygon) { PARTICLE_DRAW(POLYGON, false); }
GUEST_FN(main, 0x020147F4, ARM, particle_draw_polygon_child) { PARTICLE_DRAW(POLYGON, true); }
GUEST_FN(main, 0x02014B74, ARM, particle_draw_dir_polygon) { PARTICLE_DRAW(DIR_POLYGON, false); }
GUEST_FN(main, 0x02015074, ARM, particle_draw_dir_polygon_child) { PARTICLE_DRAW(DIR_POLYGON, true); }
