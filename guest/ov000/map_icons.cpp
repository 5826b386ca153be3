// Map objects showing themselves outside their models: an icon cell on the
// touch-screen map, a textured sprite turned toward the camera, and textured
// triangles and quads of the shared vertex table sent through the geometry
// command list.
#include <utility>
#include "guest.h"
#include "../main/game_random.h"

namespace {

constexpr u32 TOUCH_MAP_VIEW_WORD = 0x027E0D3C;
constexpr u32 MAP_RESOURCES_WORD = 0x027E0D44;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;
constexpr u32 ANIM_POOL = 0x02063DEC;
constexpr u32 AMBIENT_COLOUR = 0x020EC974;
constexpr u32 VERTEX_TABLE = 0x020E2550, NORMAL_TABLE = 0x020E2528;

// MapObjectBase fields.
constexpr u32 MO_POS = 24, MO_ICON_X = 14, MO_ICON_Y = 16;
constexpr i16 ICON_HIDDEN = -128;
constexpr u32 NO_SLOT = 0xFFFF, MAP_PASSES = 4 | 8;

// FacingSprite fields.
constexpr u32 FS_DIFFUSE = 0, FS_FORMAT = 4, FS_WIDTH = 8, FS_HEIGHT = 12, FS_MIRROR_S = 16, FS_MIRROR_T = 17,
              FS_HALF_WIDTH = 20, FS_SIZE_Y = 24;
constexpr u32 FORMAT_NONE = 0, FORMAT_4_COLOUR = 2, FORMAT_DIRECT = 7;

enum : u32 {
    MTX_PUSH = 0x04000444,
    MTX_POP = 0x04000448,
    MTX_SCALE = 0x0400046C,
    NORMAL = 0x04000484,
    TEXCOORD = 0x04000488,
    VTX_16 = 0x0400048C,
    POLYGON_ATTR = 0x040004A4,
    TEXIMAGE_PARAM = 0x040004A8,
    PLTT_BASE = 0x040004AC,
    DIF_AMB = 0x040004C0,
    SPE_EMI = 0x040004C4,
    BEGIN_VTXS = 0x04000500,
    END_VTXS = 0x04000504,
};
constexpr u32 GX_NORMAL = 0x21, GX_TEXCOORD = 0x22, GX_VTX_16 = 0x23;

// The icon routines' guest frame: the anim_slot_draw_at stack word, the
// position the view may adjust, the draw record and the rotated element.
constexpr u32 IF_ARG = 0, IF_X = 4, IF_Y = 8, IF_RECORD = 12, IF_ELEMENT = 44, IF_ROT = 60, IF_SIZE = 76;

// A texture coordinate in 1/16 texel, as the command list takes it.
u32 texcoord_word(u32 s, u32 t) { return (((t & 0xFFF) << 4) << 16) | ((s & 0xFFF) << 4); }

// One corner of a textured shape: its texture coordinate through the word
// buffer, then its vertex.
void send_corner(CpuContext *ctx, auto site_, u32 words, u32 s, u32 t, u32 vertex, u32 ret_tex, u32 ret_vertex) {
    mem_write32(words, texcoord_word(s, t));
    R(0) = GX_TEXCOORD;
    R(1) = words;
    R(2) = 1;
    CALL(gx_send_list, ret_tex);
    R(0) = vertex;
    CALL(shape_vertex_send, ret_vertex);
}

// The icon's draw record (reset, then the fields an icon sets) and its cell
// drawn at the object's cached icon position plus (dx, dy), where the view
// shows that position. `f` is the caller's icon frame.
void icon_draw_at(CpuContext *ctx, auto site_, u32 f, u32 object, u32 anim, u32 element, u32 palette_byte, u32 dx,
                  u32 dy, u32 ret_record, u32 ret_pos, u32 ret_draw) {
    const u32 record = f + IF_RECORD;
    R(0) = record;
    CALL(init_scaled_record, ret_record);
    mem_write32(record + 4, 2);
    mem_write8(record + 11, 1);
    mem_write8(record + 9, palette_byte);
    mem_write32(record + 0, element);
    mem_write32(f + IF_X, u32(i32(i16(mem_read16(object + MO_ICON_X)))) + dx);
    mem_write32(f + IF_Y, u32(i32(i16(mem_read16(object + MO_ICON_Y)))) + dy);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = f + IF_X;
    R(2) = f + IF_Y;
    R(3) = 0;
    CALL(map_view_screen_pos_plain, ret_pos);
    if (R(0) != 0) {
        mem_write32(f + IF_ARG, record);
        R(0) = ANIM_POOL;
        R(1) = mem_read32(f + IF_X);
        R(2) = mem_read32(f + IF_Y);
        R(3) = anim;
        CALL(anim_slot_draw_at, ret_draw);
    }
}

// Calls `callee` with the caller's arguments moved down by one: r1-r3 and
// the first stack word become r0-r3, and the next `words` stack words the
// callee's stack words (in an 8-byte aligned frame).
void call_shifted(CpuContext *ctx, auto site_, u32 entry_sp, const GuestSym &callee, u32 words, u32 ret) {
    const u32 a = R(1), b = R(2), c = R(3);
    const u32 frame = (4 * words + 7) & ~7u;
    const u32 args = SP_ALLOC(frame);
    for (u32 i = 0; i < words; i++) mem_write32(args + 4 * i, STACK_ARG(5 + i));
    R(0) = a;
    R(1) = b;
    R(2) = c;
    R(3) = STACK_ARG(4);
    CALL_SYM(callee, ret);
    SP_FREE(frame);
}

}  // namespace

GUEST_FN(ov000, 0x0208B1C0, ARM, shape_vertex_send) {
    PUSH(LR);
    const u32 v = VERTEX_TABLE + 6 * R(0);
    const u32 words = SP_ALLOC(8);
    mem_write32(words, (u32(mem_read16(v + 2)) << 16) | mem_read16(v));
    mem_write32(words + 4, u32(i32(i16(mem_read16(v + 4)))));
    R(0) = GX_VTX_16;
    R(1) = words;
    R(2) = 2;
    CALL(gx_send_list);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B218, ARM, shape_normal_send) {
    PUSH(LR);
    const u32 words = SP_ALLOC(8);
    mem_write32(words, mem_read32(NORMAL_TABLE + 4 * R(0)));
    R(0) = GX_NORMAL;
    R(1) = words;
    R(2) = 1;
    CALL(gx_send_list);
    SP_FREE(8);
    POP_RETURN();
}

// (a, b, c, normal; s_a, t_a, s_b, t_b, s_c, t_c)
GUEST_FN(ov000, 0x0208B240, ARM, tri_send_textured) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(3);
    CALL(shape_normal_send);
    const u32 words = SP_ALLOC(8);
    send_corner(ctx, site_, words, STACK_ARG(4) & 0xFFFF, STACK_ARG(5) & 0xFFFF, R(4), NEXT_SITE(), NEXT_SITE());
    send_corner(ctx, site_, words, STACK_ARG(6) & 0xFFFF, STACK_ARG(7) & 0xFFFF, R(5), NEXT_SITE(), NEXT_SITE());
    send_corner(ctx, site_, words, STACK_ARG(8) & 0xFFFF, STACK_ARG(9) & 0xFFFF, R(6), NEXT_SITE(), NEXT_SITE());
    SP_FREE(8);
    POP_RETURN();
}

// (a, b, c, d; normal, left, top, right, bottom)
GUEST_FN(ov000, 0x0208B33C, ARM, quad_send_textured) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 left = STACK_ARG(5) & 0xFFFF, top = STACK_ARG(6) & 0xFFFF, right = STACK_ARG(7) & 0xFFFF,
              bottom = STACK_ARG(8) & 0xFFFF;
    R(0) = STACK_ARG(4);
    CALL(shape_normal_send);
    const u32 words = SP_ALLOC(8);
    send_corner(ctx, site_, words, right, bottom, R(4), NEXT_SITE(), NEXT_SITE());
    send_corner(ctx, site_, words, right, top, R(5), NEXT_SITE(), NEXT_SITE());
    send_corner(ctx, site_, words, left, top, R(6), NEXT_SITE(), NEXT_SITE());
    send_corner(ctx, site_, words, left, bottom, R(7), NEXT_SITE(), NEXT_SITE());
    SP_FREE(8);
    POP_RETURN();
}

// (a, b, c, d; normal_a, normal_b, normal_c, normal_d, left, top, right, bottom)
GUEST_FN(ov000, 0x0208B434, ARM, quad_send_textured_normals) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 left = STACK_ARG(8) & 0xFFFF, top = STACK_ARG(9) & 0xFFFF, right = STACK_ARG(10) & 0xFFFF,
              bottom = STACK_ARG(11) & 0xFFFF;
    const u32 words = SP_ALLOC(8);
    R(0) = STACK_ARG(4);
    CALL(shape_normal_send);
    send_corner(ctx, site_, words, right, bottom, R(4), NEXT_SITE(), NEXT_SITE());
    R(0) = STACK_ARG(5);
    CALL(shape_normal_send);
    send_corner(ctx, site_, words, right, top, R(5), NEXT_SITE(), NEXT_SITE());
    R(0) = STACK_ARG(6);
    CALL(shape_normal_send);
    send_corner(ctx, site_, words, left, top, R(6), NEXT_SITE(), NEXT_SITE());
    R(0) = STACK_ARG(7);
    CALL(shape_normal_send);
    send_corner(ctx, site_, words, left, bottom, R(7), NEXT_SITE(), NEXT_SITE());
    SP_FREE(8);
    POP_RETURN();
}

// (unused, rot, tex_x, position; angle, left, top, right, bottom, sprite, pivot)
// Index 0 or 1 picks the camera manager whose view the sprite faces; the
// sprite is drawn as one quad straight through the 3D engine's registers.
GUEST_FN(ov000, 0x0208BA08, ARM, facing_sprite_draw) {
    PUSH(4, 5, 6, 7, 8, 9, 10, 11, LR);
    const u32 manager_index = R(1), slot_index = R(2), position = R(3);
    const u32 angle = STACK_ARG(4) & 0xFFFF;
    u32 left = STACK_ARG(5), top = STACK_ARG(6), right = STACK_ARG(7), bottom = STACK_ARG(8);
    const u32 sprite = STACK_ARG(9), pivot = STACK_ARG(10) & 0xFF;
    // sp+0: origin (12), +16: facing matrix (64), +80: rotation (64).
    const u32 f = SP_ALLOC(144), origin = f, facing = f + 16, rotation = f + 80;

    mem_write32(MTX_PUSH, 0);
    const u32 format = mem_read32(sprite + FS_FORMAT);
    const u32 slot = mem_read32(MAP_RESOURCES_WORD) + 8 + 8 * slot_index;
    mem_write32(TEXIMAGE_PARAM, (mem_read32(slot) & 0xFFFF) | (format << 26) | (mem_read32(sprite + FS_WIDTH) << 20) |
                                    (mem_read32(sprite + FS_HEIGHT) << 23) | 0x20000000);
    if (format != FORMAT_NONE && format != FORMAT_DIRECT)
        mem_write32(PLTT_BASE, (u32(mem_read16(slot + 4)) << 3) >> (format == FORMAT_4_COLOUR ? 4 : 3));
    mem_write32(DIF_AMB, (u32(mem_read16(AMBIENT_COLOUR)) << 16) | mem_read16(sprite + FS_DIFFUSE));
    mem_write32(SPE_EMI, 0);
    mem_write32(POLYGON_ATTR, 0x001F0081);

    const i32 height = i32(mem_read32(sprite + FS_SIZE_Y));
    mem_write32(origin + 0, mem_read32(position + 0));
    mem_write32(origin + 4, mem_read32(position + 4) + (pivot == 0 ? u32(height >> 1) : 0));
    mem_write32(origin + 8, mem_read32(position + 8));
    const u32 manager = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4 + 4 * manager_index);
    R(0) = origin;
    R(1) = manager + 28;
    R(2) = facing;
    CALL(facing_matrix);
    if (angle != 0) {
        R(0) = rotation;
        R(1) = u32(sine_table::sin_of(angle));
        R(2) = u32(sine_table::cos_of(angle));
        CALL(mtx44_rot_z);
        R(0) = rotation;
        R(1) = facing;
        R(2) = facing;
        CALL(mtx44_concat);
    }
    R(0) = facing;
    CALL(gx_mtx_mult44);
    mem_write32(MTX_SCALE, mem_read32(sprite + FS_HALF_WIDTH) * 2);
    mem_write32(MTX_SCALE, u32(height));
    mem_write32(MTX_SCALE, 0);

    if (mem_read8(sprite + FS_MIRROR_S) != 0) std::swap(left, right);
    if (mem_read8(sprite + FS_MIRROR_T) != 0) std::swap(top, bottom);
    mem_write32(BEGIN_VTXS, 1);
    const u32 low = pivot == 0 ? 0xF800 : 0, high = pivot == 0 ? 0x0800 : 0x1000;
    struct Corner {
        u32 x, y, s, t;
    } const corners[4] = {{0x0800, low, right, bottom}, {0x0800, high, right, top}, {0xF800, high, left, top},
                          {0xF800, low, left, bottom}};
    for (int i = 0; i < 4; i++) {
        if (format != FORMAT_NONE) mem_write32(TEXCOORD, (corners[i].t << 20) | ((corners[i].s & 0xFFF) << 4));
        if (i == 0) mem_write32(NORMAL, 0x1FF00000);
        mem_write32(VTX_16, (corners[i].y << 16) | corners[i].x);
        mem_write32(VTX_16, 0);
    }
    mem_write32(END_VTXS, 0);
    mem_write32(MTX_POP, 1);
    SP_FREE(144);
    POP_RETURN();
}

// (object, slot, visibility, palette byte; element index)
GUEST_FN(ov000, 0x0208BEC8, ARM, map_icon_draw_b) {
    PUSH(4, 5, 6, 7, LR);
    const u32 object = R(0), anim = R(1), visibility = R(2), palette_byte = R(3);
    const u32 index = STACK_ARG(4) & 0xFF;
    if (anim == NO_SLOT || (mem_read16(visibility) & MAP_PASSES) == 0) POP_RETURN();
    const u32 f = SP_ALLOC(IF_SIZE);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = index;
    CALL(array16_at_or_default);
    icon_draw_at(ctx, site_, f, object, anim, R(0), palette_byte, 0, 0, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    SP_FREE(IF_SIZE);
    POP_RETURN();
}

// (object, slot, x offset, y offset; visibility, palette byte, element index)
GUEST_FN(ov000, 0x0208BF98, ARM, map_icon_draw) {
    PUSH(4, 5, 6, 7, LR);
    const u32 object = R(0), anim = R(1), dx = R(2), dy = R(3);
    const u32 visibility = STACK_ARG(4), palette_byte = STACK_ARG(5), index = STACK_ARG(6) & 0xFF;
    if (anim == NO_SLOT || (mem_read16(visibility) & MAP_PASSES) == 0) POP_RETURN();
    const u32 f = SP_ALLOC(IF_SIZE);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = index;
    CALL(array16_at_or_default);
    icon_draw_at(ctx, site_, f, object, anim, R(0), palette_byte, dx, dy, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    SP_FREE(IF_SIZE);
    POP_RETURN();
}

// (object, angle, slot, visibility; palette byte, element index, x offset, y offset)
GUEST_FN(ov000, 0x0208C07C, ARM, map_icon_draw_rotated) {
    PUSH(4, 5, 6, 7, 8, LR);
    const u32 object = R(0), angle = R(1) & 0xFFFF, anim = R(2), visibility = R(3);
    const u32 palette_byte = STACK_ARG(4), index = STACK_ARG(5) & 0xFF, dx = STACK_ARG(6), dy = STACK_ARG(7);
    if (anim == NO_SLOT || (mem_read16(visibility) & MAP_PASSES) == 0) POP_RETURN();
    const u32 f = SP_ALLOC(IF_SIZE);
    // The angle goes up to the next table step.
    const u32 entry = ((angle + 15) >> 4) & 0xFFF;
    R(0) = f + IF_ROT;
    R(1) = u32(sine_table::sin_at(entry));
    R(2) = u32(sine_table::cos_at(entry));
    CALL(mtx_rot22);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = index;
    CALL(array16_at_or_default);
    for (u32 o = 0; o < 16; o += 4) mem_write32(f + IF_ELEMENT + o, mem_read32(R(0) + o));
    R(0) = f + IF_ROT;
    R(1) = f + IF_ELEMENT;
    R(2) = f + IF_ELEMENT;
    CALL(mtx22_concat);
    icon_draw_at(ctx, site_, f, object, anim, f + IF_ELEMENT, palette_byte, dx, dy, NEXT_SITE(), NEXT_SITE(),
                 NEXT_SITE());
    SP_FREE(IF_SIZE);
    POP_RETURN();
}

// Caches where the touch-map view shows the object, or (-128, -128) when it
// is not shown there.
GUEST_FN(ov000, 0x0208C1B4, ARM, map_icon_pos_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 object = R(4);
    // sp+0..15: the stack arguments; +16 x, +20 y.
    const u32 f = SP_ALLOC(24);
    mem_write32(f + 0, f + 16);
    mem_write32(f + 4, f + 20);
    mem_write32(f + 8, 0);
    mem_write32(f + 12, 0);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = object + MO_POS;
    R(2) = 0;
    R(3) = 0;
    CALL(map_view_screen_pos);
    if (R(0) != 0) {
        mem_write16(object + MO_ICON_X, u16(mem_read32(f + 16)));
        mem_write16(object + MO_ICON_Y, u16(mem_read32(f + 20)));
    } else {
        mem_write16(object + MO_ICON_X, u16(ICON_HIDDEN));
        mem_write16(object + MO_ICON_Y, u16(ICON_HIDDEN));
    }
    SP_FREE(24);
    POP_RETURN();
}

// Entry points whose first argument is unused: the arguments move down by one.
GUEST_FN(ov000, 0x0208C220, ARM, tri_draw_textured) {
    PUSH(LR);
    call_shifted(ctx, site_, entry_sp, SYM(tri_send_textured), 6, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208C274, ARM, quad_draw_textured) {
    PUSH(LR);
    call_shifted(ctx, site_, entry_sp, SYM(quad_send_textured), 5, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208C2C0, ARM, quad_draw_textured_normals) {
    PUSH(LR);
    call_shifted(ctx, site_, entry_sp, SYM(quad_send_textured_normals), 8, NEXT_SITE());
    POP_RETURN();
}

// Small methods reached only through class tables.
GUEST_FN(ov000, 0x0208C324, ARM, map_object_method_false) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0208C32C, ARM, map_object_method_is_zero) {
    R(0) = R(1) == 0 ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0208C33C, ARM, map_object_method_true) {
    R(0) = 1;
    RETURN();
}
