// The collision world's grids: the collider grid rebuilt once a frame, and
// the gatherers that turn a box or a point into a de-duplicated, filtered,
// bounded list of candidate triangles or colliders.
#include "guest.h"
#include "coll_map.h"

using namespace coll_map;

// u16_list_contains(ignored, value, u16 array, count) -> 1/0.
GUEST_FN(itcm, 0x01FFF48C, ARM, u16_list_contains) {
    const u32 value = R(1), array = R(2), count = R(3) & 0xFFFF;
    for (u16 i = 0; i < count; i++) {
        LOOP_BACK();
        if (mem_read16(array + 2u * i) == value) {
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

// ptr_set_contains(pointer set, pointer) -> 1/0.
GUEST_FN(itcm, 0x01FFF4C8, ARM, ptr_set_contains) {
    const u32 set = R(0), ptr = R(1);
    const u32 count = mem_read32(set + 60), array = mem_read32(set + 64);
    for (u32 i = 0; i < count; i++) {
        LOOP_BACK();
        if (mem_read32(array + 4 * i) == ptr) {
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

// coll_collider_grid_rebuild(MapCollision *mc, skip): every registered
// collider entered in the cells its bounding cube covers.
GUEST_FN(itcm, 0x01FFEC78, ARM, coll_collider_grid_rebuild) {
    PUSH(LR);
    const u32 mc = R(0);
    if (R(1) != 0) POP_RETURN();
    const u32 grid = mc + MC_COLLIDER_GRID;
    R(0) = grid;
    CALL(coll_grid_clear_counts);            // entry + 4
    // sp + 0: centre; +12: min; +24: max; +36, +40: the two cells.
    const u32 frame = SP_ALLOC(48);
    const u32 centre = frame, lo = frame + 12, hi = frame + 24, c_lo = frame + 36, c_hi = frame + 40;
    for (u32 i = 0; i < mem_read32(mc + MC_COLLIDER_COUNT); i++) {
        LOOP_BACK();
        const u32 col = mem_read32(mem_read32(mc + MC_COLLIDER_TABLE) + 4 * i);
        if (col == 0) continue;
        R(0) = col;
        R(1) = centre;
        CALL_REG(vslot(col, 15));            // entry + 8
        R(0) = col;
        CALL_REG(vslot(col, 16));            // entry + 12
        const i32 e = rmul((i32)R(0), 4096);
        const V3 c = load(centre);
        store(lo, sub(c, {e, e, e}));
        store(hi, add(c, {e, e, e}));
        R(0) = grid;
        R(1) = c_lo;
        R(2) = lo;
        CALL(coll_grid_cell_of_point);       // entry + 16
        R(0) = grid;
        R(1) = c_hi;
        R(2) = hi;
        CALL(coll_grid_cell_of_point);       // entry + 20
        const u32 col0 = mem_read16(c_lo), row0 = mem_read16(c_lo + 2);
        const u32 col1 = mem_read16(c_hi), row1 = mem_read16(c_hi + 2);
        for (u32 x = col0; x <= col1; x++) {
            for (u32 z = row0; z <= row1; z++) {
                LOOP_BACK();
                R(0) = grid;
                R(1) = x;
                R(2) = z;
                R(3) = i & 0xFFFF;
                CALL(coll_grid_cell_push);   // entry + 24
            }
        }
    }
    SP_FREE(48);
    POP_RETURN();
}

namespace {

enum class Gather { triangles, triangles_at, colliders };

}  // namespace

// The three gatherers share their walk: cells column by column, every entry
// of a cell in order, the capacity tested before each entry that remains.
#define GATHER_BODY(kind_)                                                                    \
    PUSH(LR);                                                                                 \
    const u32 mc = R(0), where = R(1), flags = R(2) & 0xFFFF, out = R(3);                     \
    const u32 capacity = STACK_ARG(4), mover = STACK_ARG(5);                                  \
    const u32 grid = mc + (kind_ == Gather::colliders ? MC_COLLIDER_GRID : MC_TRIANGLE_GRID); \
    /* sp + 0, +4: the two cells; +8: the attribute word. */                                  \
    const u32 frame = SP_ALLOC(16);                                                           \
    R(0) = grid;                                                                              \
    R(1) = frame;                                                                             \
    R(2) = where;                                                                             \
    CALL(coll_grid_cell_of_point);                                                            \
    if (kind_ == Gather::triangles_at) {                                                      \
        mem_write32(frame + 4, mem_read32(frame));                                            \
    } else {                                                                                  \
        R(0) = grid;                                                                          \
        R(1) = frame + 4;                                                                     \
        R(2) = where + 12;                                                                    \
        CALL(coll_grid_cell_of_point);                                                        \
    }                                                                                         \
    const u32 col0 = mem_read16(frame), row0 = mem_read16(frame + 2);                         \
    const u32 col1 = mem_read16(frame + 4), row1 = mem_read16(frame + 6);                     \
    u16 n = 0;                                                                                \
    for (u32 x = col0; x <= col1; x++) {                                                      \
        for (u32 z = row0; z <= row1; z++) {                                                  \
            LOOP_BACK();                                                                      \
            mem_write16(frame + 12, (u16)x);                                                  \
            mem_write16(frame + 14, (u16)z);                                                  \
            R(0) = grid;                                                                      \
            R(1) = frame + 12;                                                                \
            CALL(coll_grid_cell_at);                                                          \
            const u32 cell = R(0);                                                            \
            const u32 count = mem_read32(cell + 4), list = mem_read32(cell + 8);              \
            for (u32 j = 0; j < (kind_ == Gather::colliders ? count : (count & 0xFFFF)); j++) { \
                LOOP_BACK();                                                                  \
                if (n >= capacity) {                                                          \
                    SP_FREE(16);                                                              \
                    R(0) = 0xFFFFFFFF;                                                        \
                    POP_RETURN();                                                             \
                }                                                                             \
                const u32 idx = mem_read16(list + 2 * j);                                     \
                u32 attr;                                                                     \
                if (kind_ == Gather::colliders) {                                             \
                    const u32 col = collider_at(mc, idx);                                     \
                    if (col == 0) continue;                                                   \
                    R(1) = idx; R(2) = out; R(3) = n;                                         \
                    CALL(u16_list_contains);                                                  \
                    if (R(0)) continue;                                                       \
                    attr = mem_read32(col + COL_ATTR);                                        \
                    if (!kind_accepts(attr, flags)) continue;                                 \
                } else {                                                                      \
                    R(1) = idx; R(2) = out; R(3) = n;                                         \
                    CALL(u16_list_contains);                                                  \
                    if (R(0)) continue;                                                       \
                    R(0) = frame + 8;                                                         \
                    R(1) = mc;                                                                \
                    R(2) = idx;                                                               \
                    CALL(coll_tri_attr);                                                      \
                    attr = mem_read32(frame + 8);                                             \
                    if (tri_normal_y(mc, idx) != 0) {                                         \
                        if (!(flags & 0x02)) continue;                                        \
                    } else {                                                                  \
                        if (!(flags & 0x01) || !kind_accepts(attr, flags)) continue;          \
                    }                                                                         \
                }                                                                             \
                if (!class_accepts(attr, mover)) continue;                                    \
                if (kind_ != Gather::triangles_at && mover == 1 && (attr & ATTR_NOT_MOVER1)) continue; \
                mem_write16(out + 2u * n, (u16)idx);                                          \
                n = (u16)(n + 1);                                                             \
            }                                                                                 \
        }                                                                                     \
    }                                                                                         \
    SP_FREE(16);                                                                              \
    R(0) = n;                                                                                 \
    POP_RETURN();

// coll_gather_triangles(mc, box, flags, u16 *out, stack: capacity, mover).
GUEST_FN(itcm, 0x01FFEDF4, ARM, coll_gather_triangles) { GATHER_BODY(Gather::triangles) }

// coll_gather_triangles_at(mc, point, flags, u16 *out, stack: capacity,
// mover): the one cell under the point; bit 27 excludes nothing here.
GUEST_FN(itcm, 0x01FFF084, ARM, coll_gather_triangles_at) { GATHER_BODY(Gather::triangles_at) }

// coll_gather_colliders(mc, box, flags, u16 *out, stack: capacity, mover).
GUEST_FN(itcm, 0x01FFF264, ARM, coll_gather_colliders) { GATHER_BODY(Gather::colliders) }

// Names other parts of the program give these routines.
GUEST_ALIAS(coll_dynamic_grid_rebuild, coll_collider_grid_rebuild);
GUEST_ALIAS(collision_dynamic_rebuild, coll_collider_grid_rebuild);
GUEST_ALIAS(pointer_set_registry_update, coll_collider_grid_rebuild);
GUEST_ALIAS(col_query_point, coll_gather_triangles_at);
GUEST_ALIAS(col_query_box, coll_gather_colliders);
