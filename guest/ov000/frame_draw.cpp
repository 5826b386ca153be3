// Per-frame drawing aids of the common engine: the per-screen visibility
// record that objects keep against the camera, the depth-sorted draw list
// (drawn farthest first after the actors) and the eight draw callback slots
// that run last, each group under its own projection.
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 DUAL_VIEW_STATE = 0x027E0C54;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;
constexpr u32 CAM_EYE = 608;

// View-cull record fields.
constexpr u32 VC_OFFSET = 4, VC_RADIUS = 16;

// Draw list: 32 entries of {callback, argument, distance}, then the count.
constexpr u32 DS_MAX = 32, DS_ENTRY = 12, DS_COUNT = 384;
constexpr u32 SORT_WORK_BUFFER = 0x02069140;

// Callback slots: group mask, 8 callbacks, 8 arguments.
constexpr u32 CS_CALLBACKS = 4, CS_ARGS = 36;
constexpr u32 SLOT_GROUP_TABLE = 0x020D8738;
constexpr u32 GROUP3_PROJECTION = 0x020D8800;
constexpr u32 G3_PROJECTION_COPY = 0x027E0384;
constexpr u32 G3_CAMERA_MATRIX = 0x027E03C8;
constexpr u32 G3_FLAGS = 0x027E0478;
constexpr u32 REG_MTX_MODE = 0x04000440, REG_MTX_IDENTITY = 0x04000454;

}  // namespace

// ---- View-cull record -------------------------------------------------------------

// (record, offset x, y, z, stack: radius): visible on both screens, so that
// an object draws in its first frame.
GUEST_FN(ov000, 0x0207A128, THUMB, view_cull_init) {
    const u32 rec = R(0);
    mem_write8(rec + 0, 1);
    mem_write8(rec + 1, 1);
    mem_write8(rec + 2, 0);
    mem_write8(rec + 3, 0);
    mem_write32(rec + VC_OFFSET + 0, R(1));
    mem_write32(rec + VC_OFFSET + 4, R(2));
    mem_write32(rec + VC_OFFSET + 8, R(3));
    mem_write32(rec + VC_RADIUS, STACK_ARG(4));
    RETURN();
}

GUEST_FN(ov000, 0x0207A144, ARM, view_cull_set) {
    const u32 rec = R(0);
    const u32 screen = R(1) == 0 ? 0 : 1;
    mem_write8(rec + 2 + screen, mem_read8(rec + screen));
    mem_write8(rec + screen, (u8)R(2));
    RETURN();
}

// (record, screen, position): a negative radius is always visible; outside
// dual view only screen 0 is tested and screen 1 counts as not visible.
GUEST_FN(ov000, 0x0207A168, ARM, view_cull_update) {
    PUSH(LR);
    const u32 rec = R(0), screen = R(1), pos = R(2);
    const bool tested = (i32)mem_read32(rec + VC_RADIUS) >= 0;
    const u32 sphere = SP_ALLOC(20);
    if (tested) {
        R(0) = pos;
        R(1) = rec + VC_OFFSET;
        R(2) = sphere;
        CALL(vec_add);
        mem_write32(sphere + 12, mem_read32(rec + VC_RADIUS));
    }
    u32 result = 1;
    const u32 holder = mem_read32(CAMERA_HOLDER_WORD);
    if (mem_read8(DUAL_VIEW_STATE) == 0) {
        if (tested) {
            R(0) = mem_read32(holder + 4);
            R(1) = sphere;
            CALL(camera_sphere_visible);
            result = R(0);
        }
        R(0) = rec;
        R(1) = 0;
        R(2) = result;
        CALL(view_cull_set);
        R(0) = rec;
        R(1) = 1;
        R(2) = 0;
        CALL(view_cull_set);
    } else {
        if (tested) {
            R(0) = mem_read32(holder + 4 + 4 * screen);
            R(1) = sphere;
            CALL(camera_sphere_visible);
            result = R(0);
        }
        R(0) = rec;
        R(1) = screen;
        R(2) = result;
        CALL(view_cull_set);
    }
    SP_FREE(20);
    POP_RETURN();
}

// ---- Depth-sorted draw list ------------------------------------------------------

// (list, camera n, position, callback, stack: argument): a full list drops
// the request.
GUEST_FN(ov000, 0x0207B83C, ARM, draw_sort_list_add) {
    const u32 list = R(0);
    const i32 count = (i32)mem_read32(list + DS_COUNT);
    if (count >= (i32)DS_MAX) RETURN();
    PUSH(LR);
    const u32 entry = list + DS_ENTRY * (u32)count;
    mem_write32(entry + 0, R(3));
    mem_write32(entry + 4, STACK_ARG(4));
    const u32 manager = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4 + 4 * R(1));
    R(0) = R(2);
    R(1) = manager + CAM_EYE;
    CALL(vec_distance);
    mem_write32(entry + 8, R(0));
    mem_write32(list + DS_COUNT, (u32)(count + 1));
    POP_RETURN();
}

// Farthest first.
GUEST_FN(ov000, 0x0207B89C, ARM, draw_sort_compare) {
    R(0) = mem_read32(R(1) + 8) - mem_read32(R(0) + 8);
    RETURN();
}

GUEST_FN(ov000, 0x0207B8AC, ARM, draw_sort_list_draw) {
    const u32 list = R(0);
    const i32 count = (i32)mem_read32(list + DS_COUNT);
    if (count <= 0) RETURN();
    PUSH(LR);
    if (count != 1) {
        SP_ALLOC(12);
        mem_write32(SP, SORT_WORK_BUFFER);
        R(0) = list;
        R(1) = (u32)count;
        R(2) = DS_ENTRY;
        R(3) = FN_PTR(draw_sort_compare);
        CALL(quick_sort);
        SP_FREE(12);
    }
    // A callback may add entries: the count is read again after each one.
    for (u32 i = 0; (i32)i < (i32)mem_read32(list + DS_COUNT); i++) {
        LOOP_BACK();
        const u32 entry = list + DS_ENTRY * i;
        const u32 fn = mem_read32(entry + 0);
        if (fn == 0)
            rt_fatal("draw_sort_list_draw: entry %u has no draw callback (argument %08x, caller %08x)", i,
                     mem_read32(entry + 4), expected);
        R(0) = mem_read32(entry + 4);
        CALL_REG(fn);
    }
    POP_RETURN();
}

// ---- Draw callback slots -----------------------------------------------------------

GUEST_FN(ov000, 0x0207BABC, ARM, callback_slot_set) {
    const u32 rec = R(0), s = R(1);
    mem_write32(rec + CS_CALLBACKS + 4 * s, R(2));
    mem_write32(rec + CS_ARGS + 4 * s, R(3));
    const u32 group = mem_read8(SLOT_GROUP_TABLE + s);
    mem_write32(rec, mem_read32(rec) | lsl_reg(1, group));
    RETURN();
}

// Groups 3 down to 0, each under its own projection with a fresh position
// matrix; within a group in slot order.
GUEST_FN(ov000, 0x0207BAEC, ARM, callback_slots_run) {
    const u32 rec = R(0);
    const u32 mask = mem_read32(rec);
    if (mask == 0) RETURN();
    PUSH(LR);
    CALL(gx_flush_cmd_buffers);
    mem_write32(REG_MTX_MODE, 3);
    mem_write32(REG_MTX_IDENTITY, 0);
    for (u32 g = 4; g-- > 0;) {
        LOOP_BACK();
        if (!(mask & (1u << g))) continue;
        const u32 projection = GROUP3_PROJECTION - 64 * (3 - g);
        mem_write32(REG_MTX_MODE, 0);
        R(0) = projection;
        CALL(gx_load_matrix44);
        for (u32 i = 0; i < 64; i += 4) mem_write32(G3_PROJECTION_COPY + i, mem_read32(projection + i));
        mem_write32(G3_FLAGS, mem_read32(G3_FLAGS) & ~0x50u);
        mem_write32(REG_MTX_MODE, 2);
        mem_write32(REG_MTX_IDENTITY, 0);
        R(0) = G3_CAMERA_MATRIX;
        CALL(mtx_identity43);
        mem_write32(G3_FLAGS, mem_read32(G3_FLAGS) & ~0xE8u);
        for (u32 s = 0; s < 8; s++) {
            LOOP_BACK();
            if (mem_read8(SLOT_GROUP_TABLE + s) != g) continue;
            const u32 fn = mem_read32(rec + CS_CALLBACKS + 4 * s);
            if (fn == 0) continue;
            R(0) = mem_read32(rec + CS_ARGS + 4 * s);
            CALL_REG(fn);
        }
    }
    POP_RETURN();
}
