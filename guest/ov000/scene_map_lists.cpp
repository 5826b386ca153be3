// Growable arrays of the scene map (and of other classes of this overlay):
// one routine family per element type (pointers, start points,
// destinations, camera records). The map appends in place while there is
// room; these routines move a full list into larger storage, erase ranges
// and free the storage when a list is destroyed.
#include "guest.h"
#include "log.h"
#include "map_list_elements.h"

namespace {

using namespace map_elements;

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;

// SceneMapList and growth buffer fields.
constexpr u32 L_BEGIN = 0, L_COUNT = 4, L_CAPACITY = 8;
constexpr u32 BUFFER_SIZE = 16;

constexpr u32 max_count(u32 size) { return 0xFFFFFFFFu / size; }

QM_NORETURN void length_error(const char *routine) {
    rt_fatal("%s: list length error (requested size beyond the element maximum)", routine);
}

// The growth rule of every family: about 1.6x while small, 1.5x later,
// the maximum at the end.
u32 grow_capacity(u32 list, u32 extra, u32 max, const char *routine) {
    const u32 c = mem_read32(list + L_CAPACITY);
    if (extra > max - c) length_error(routine);
    if (c < max / 3) {
        const u32 step = (3 * c + 3) / 5;
        return c + (extra > step ? extra : step);
    }
    if (c < 2 * (max / 3)) {
        const u32 step = (c + 1) / 2;
        return c + (extra > step ? extra : step);
    }
    return max;
}

// Steps 4 to 6 of an append with a move: the new copies past the old
// elements, the old elements moved across, the old storage zeroed, and
// storage and capacity exchanged between list and buffer.
void move_into_buffer(CpuContext *ctx, u32 list, u32 buffer, u32 n, u32 value, u32 size,
                      void (*copy)(u32, u32)) {
    const u32 count = mem_read32(list + L_COUNT);
    const u32 old_begin = mem_read32(list + L_BEGIN);
    const u32 new_begin = mem_read32(buffer + L_BEGIN);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        copy(new_begin + (count + i) * size, value);
    }
    for (u32 i = 0; i < count; i++) {
        LOOP_BACK();
        copy(new_begin + i * size, old_begin + i * size);
    }
    for (u32 i = 0; i < count * size; i++) {
        LOOP_BACK();
        mem_write8(old_begin + i, 0);
    }
    const u32 old_capacity = mem_read32(list + L_CAPACITY);
    mem_write32(list + L_BEGIN, new_begin);
    mem_write32(list + L_CAPACITY, mem_read32(buffer + L_CAPACITY));
    mem_write32(buffer + L_BEGIN, old_begin);
    mem_write32(buffer + L_CAPACITY, old_capacity);
    mem_write32(list + L_COUNT, count + n);
    mem_write32(buffer + L_COUNT, 0);
}

// An append of one value (r1) to a full list (r0): the family's grow
// routine called first for its length check alone, then the append with a
// move.
void append_slow(CpuContext *ctx, auto site_, const GuestSym &grow, const GuestSym &realloc, u32 ret_grow,
                 u32 ret_realloc) {
    R(4) = R(0);
    R(5) = R(1);
    R(1) = 1;
    CALL_SYM(grow, ret_grow);
    R(0) = R(4);
    R(1) = 1;
    R(2) = R(5);
    CALL_SYM(realloc, ret_realloc);
}

// An append that needs more room, the same for every list family: a growth
// buffer on the stack, the capacity grown, the buffer allocated, the
// elements moved across, the buffer cleared. Its four calls return to the
// family's entry + 4, + 8, + 12 and + 16.
void append_realloc(CpuContext *ctx, auto site_, const GuestSym &init, const GuestSym &grow,
                    const GuestSym &alloc, const GuestSym &clear, u32 size, void (*copy)(u32, u32)) {
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 buffer = SP_ALLOC(BUFFER_SIZE);
    R(0) = buffer;
    R(1) = R(4) + L_CAPACITY;
    guest_call(ctx, init, site_.lr(site_.entry + 4));
    R(0) = R(4);
    R(1) = mem_read32(R(4) + L_COUNT) + R(5) - mem_read32(R(4) + L_CAPACITY);
    guest_call(ctx, grow, site_.lr(site_.entry + 8));
    R(1) = R(0);
    R(0) = buffer;
    guest_call(ctx, alloc, site_.lr(site_.entry + 12));
    move_into_buffer(ctx, R(4), buffer, R(5), R(6), size, copy);
    R(0) = buffer;
    guest_call(ctx, clear, site_.lr(site_.entry + 16));
    SP_FREE(BUFFER_SIZE);
}

// The release of a list's or a growth buffer's storage (r0, kept in r4):
// its elements shrunk away (the shrink routine of the list or buffer), then
// the storage freed; nothing without storage.
void release_storage(CpuContext *ctx, auto site_, const GuestSym &shrink, u32 ret_shrink, u32 ret_free) {
    R(4) = R(0);
    if (mem_read32(R(4) + L_BEGIN) == 0) return;
    R(0) = R(4);
    R(1) = mem_read32(R(4) + L_COUNT);
    CALL_SYM(shrink, ret_shrink);
    R(0) = mem_read32(R(4) + L_BEGIN);
    CALL(mem_free, ret_free);
}

// A growth buffer's construction: empty, and its capacity record given the
// owner (r1) through the element type's set-owner routine.
void buffer_init(CpuContext *ctx, auto site_, const GuestSym &set_owner, u32 ret) {
    mem_write32(R(0) + L_BEGIN, 0);
    mem_write32(R(0) + L_COUNT, 0);
    R(2) = R(1);
    R(0) = R(0) + L_CAPACITY;
    R(1) = 0;
    CALL_SYM(set_owner, ret);
}

// The release of a pointer list's or pointer buffer's storage (r0, kept in
// r4): pointers need no shrink, the count is simply cleared.
void release_ptr_storage(CpuContext *ctx, auto site_, u32 ret) {
    R(4) = R(0);
    const u32 begin = mem_read32(R(4) + L_BEGIN);
    if (begin == 0) return;
    mem_write32(R(4) + L_COUNT, 0);
    R(0) = begin;
    CALL(mem_free, ret);
}

// Allocates n elements for a growth buffer from the scene heap.
void buffer_alloc(CpuContext *ctx, auto site_, u32 buffer, u32 n, u32 size, const char *routine,
                  u32 ret) {
    if (n > max_count(size)) length_error(routine);
    R(0) = n * size;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc, ret);
    mem_write32(buffer + L_BEGIN, R(0));
    mem_write32(buffer + L_CAPACITY, n);
}

}  // namespace

// ---- Pointers ---------------------------------------------------------------

GUEST_FN(ov000, 0x02080EC0, ARM, ptr_list_destroy) {
    PUSH(4, LR);
    release_ptr_storage(ctx, site_, NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080F04, ARM, ptr_list_append_slow) {
    PUSH(4, 5, LR);
    append_slow(ctx, site_, SYM(ptr_list_grow_capacity), SYM(ptr_list_append_realloc), NEXT_SITE(),
                NEXT_SITE());
    POP_RETURN();
}

// vector_erase_range(list, first, last) -> first.
GUEST_FN(ov000, 0x02080F34, ARM, vector_erase_range) {
    const u32 list = R(0), first = R(1), last = R(2);
    if (first != last) {
        const u32 end = mem_read32(list + L_BEGIN) + mem_read32(list + L_COUNT) * PTR_SIZE;
        u32 dst = first;
        for (u32 src = last; src != end; src += PTR_SIZE, dst += PTR_SIZE) {
            LOOP_BACK();
            mem_write32(dst, mem_read32(src));
        }
        mem_write32(list + L_COUNT, mem_read32(list + L_COUNT) - (last - first) / PTR_SIZE);
    }
    R(0) = first;
    RETURN();
}

// ---- Start points -----------------------------------------------------------

GUEST_FN(ov000, 0x02080F98, ARM, start_point_list_destroy) {
    PUSH(4, LR);
    release_storage(ctx, site_, SYM(start_point_list_shrink), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080FE0, ARM, start_point_list_append_slow) {
    PUSH(4, 5, LR);
    append_slow(ctx, site_, SYM(start_point_list_grow_capacity), SYM(start_point_list_append_realloc), NEXT_SITE(),
                NEXT_SITE());
    POP_RETURN();
}

// ---- Destinations -----------------------------------------------------------

GUEST_FN(ov000, 0x02081010, ARM, destination_list_destroy) {
    PUSH(4, LR);
    release_storage(ctx, site_, SYM(destination_list_shrink), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081058, ARM, destination_list_append_slow) {
    PUSH(4, 5, LR);
    append_slow(ctx, site_, SYM(destination_list_grow_capacity), SYM(destination_list_append_realloc), NEXT_SITE(),
                NEXT_SITE());
    POP_RETURN();
}

// ---- Camera records ---------------------------------------------------------

GUEST_FN(ov000, 0x02081088, ARM, camera_list_destroy) {
    PUSH(4, LR);
    release_storage(ctx, site_, SYM(camera_list_shrink), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020810D0, ARM, camera_list_append_slow) {
    PUSH(4, 5, LR);
    append_slow(ctx, site_, SYM(camera_list_grow_capacity), SYM(camera_list_append_realloc), NEXT_SITE(),
                NEXT_SITE());
    POP_RETURN();
}

// ---- Appends with a move ----------------------------------------------------
// list, n, value: the growth buffer on the stack takes the new storage, the
// list's elements and n copies of the value; the old storage goes back.

GUEST_FN(ov000, 0x02081100, ARM, ptr_list_append_realloc) {
    PUSH(4-6, LR);
    append_realloc(ctx, site_, ptr_list_buffer_init__sym, ptr_list_grow_capacity__sym, ptr_list_buffer_alloc__sym,
                   ptr_list_buffer_clear__sym, PTR_SIZE, copy_ptr);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208125C, ARM, ptr_list_grow_capacity) {
    R(0) = grow_capacity(R(0), R(1), max_count(PTR_SIZE), "ptr_list_grow_capacity");
    RETURN();
}

GUEST_FN(ov000, 0x02081328, ARM, start_point_list_shrink) {
    mem_write32(R(0) + L_COUNT, mem_read32(R(0) + L_COUNT) - R(1));
    RETURN();
}

GUEST_FN(ov000, 0x02081338, ARM, start_point_list_append_realloc) {
    PUSH(4-6, LR);
    append_realloc(ctx, site_, start_point_list_buffer_init__sym, start_point_list_grow_capacity__sym, start_point_list_buffer_alloc__sym,
                   start_point_list_buffer_clear__sym, START_SIZE, copy_start_point);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020814C4, ARM, start_point_list_grow_capacity) {
    R(0) = grow_capacity(R(0), R(1), max_count(START_SIZE), "start_point_list_grow_capacity");
    RETURN();
}

GUEST_FN(ov000, 0x02081594, ARM, destination_list_shrink) {
    mem_write32(R(0) + L_COUNT, mem_read32(R(0) + L_COUNT) - R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020815A4, ARM, destination_list_append_realloc) {
    PUSH(4-6, LR);
    append_realloc(ctx, site_, destination_list_buffer_init__sym, destination_list_grow_capacity__sym, destination_list_buffer_alloc__sym,
                   destination_list_buffer_clear__sym, DEST_SIZE, copy_destination);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208177C, ARM, destination_list_grow_capacity) {
    R(0) = grow_capacity(R(0), R(1), max_count(DEST_SIZE), "destination_list_grow_capacity");
    RETURN();
}

GUEST_FN(ov000, 0x0208184C, ARM, camera_list_shrink) {
    mem_write32(R(0) + L_COUNT, mem_read32(R(0) + L_COUNT) - R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0208185C, ARM, camera_list_append_realloc) {
    PUSH(4-6, LR);
    append_realloc(ctx, site_, camera_list_buffer_init__sym, camera_list_grow_capacity__sym, camera_list_buffer_alloc__sym,
                   camera_list_buffer_clear__sym, CAMERA_SIZE, copy_camera);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081A30, ARM, camera_list_grow_capacity) {
    R(0) = grow_capacity(R(0), R(1), max_count(CAMERA_SIZE), "camera_list_grow_capacity");
    RETURN();
}

// ---- Growth buffers: clear -------------------------------------------------

GUEST_FN(ov000, 0x02081B00, ARM, ptr_list_buffer_clear) {
    mem_write32(R(0) + L_COUNT, 0);
    TAIL(ptr_list_buffer_release);
}

GUEST_FN(ov000, 0x02081B1C, ARM, start_point_list_buffer_clear) {
    mem_write32(R(0) + L_COUNT, 0);
    TAIL(start_point_list_buffer_release);
}

GUEST_FN(ov000, 0x02081B38, ARM, destination_list_buffer_clear) {
    mem_write32(R(0) + L_COUNT, 0);
    TAIL(destination_list_buffer_release);
}

GUEST_FN(ov000, 0x02081B54, ARM, camera_list_buffer_clear) {
    mem_write32(R(0) + L_COUNT, 0);
    TAIL(camera_list_buffer_release);
}

// ---- Camera growth buffer ---------------------------------------------------

GUEST_FN(ov000, 0x02081B70, ARM, camera_list_buffer_release) {
    PUSH(4, LR);
    release_storage(ctx, site_, SYM(camera_list_buffer_shrink), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081BB8, ARM, camera_list_buffer_alloc) {
    PUSH(4, LR);
    R(4) = R(0);
    buffer_alloc(ctx, site_, R(4), R(1), CAMERA_SIZE, "camera_list_buffer_alloc", NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081C00, ARM, camera_list_buffer_init) {
    PUSH(LR);
    buffer_init(ctx, site_, SYM(camera_list_buffer_set_owner), NEXT_SITE());
    POP_RETURN();
}

// ---- Destination growth buffer ----------------------------------------------

GUEST_FN(ov000, 0x02081C28, ARM, destination_list_buffer_release) {
    PUSH(4, LR);
    release_storage(ctx, site_, SYM(destination_list_buffer_shrink), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081C70, ARM, destination_list_buffer_alloc) {
    PUSH(4, LR);
    R(4) = R(0);
    buffer_alloc(ctx, site_, R(4), R(1), DEST_SIZE, "destination_list_buffer_alloc", NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081CB8, ARM, destination_list_buffer_init) {
    PUSH(LR);
    buffer_init(ctx, site_, SYM(destination_list_buffer_set_owner), NEXT_SITE());
    POP_RETURN();
}

// ---- Start point growth buffer ----------------------------------------------

GUEST_FN(ov000, 0x02081CE0, ARM, start_point_list_buffer_release) {
    PUSH(4, LR);
    release_storage(ctx, site_, SYM(start_point_list_buffer_shrink), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081D28, ARM, start_point_list_buffer_alloc) {
    PUSH(4, LR);
    R(4) = R(0);
    buffer_alloc(ctx, site_, R(4), R(1), START_SIZE, "start_point_list_buffer_alloc", NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081D70, ARM, start_point_list_buffer_init) {
    PUSH(LR);
    buffer_init(ctx, site_, SYM(start_point_list_buffer_set_owner), NEXT_SITE());
    POP_RETURN();
}

// ---- Pointer growth buffer --------------------------------------------------

GUEST_FN(ov000, 0x02081D98, ARM, ptr_list_buffer_release) {
    PUSH(4, LR);
    release_ptr_storage(ctx, site_, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081DDC, ARM, ptr_list_buffer_alloc) {
    PUSH(4, LR);
    R(4) = R(0);
    buffer_alloc(ctx, site_, R(4), R(1), PTR_SIZE, "ptr_list_buffer_alloc", NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081E1C, ARM, ptr_list_buffer_init) {
    PUSH(LR);
    buffer_init(ctx, site_, SYM(ptr_list_buffer_set_owner), NEXT_SITE());
    POP_RETURN();
}

// ---- Owner stores and buffer shrinks ------------------------------------

GUEST_FN(ov000, 0x02081E44, ARM, camera_list_buffer_set_owner) {
    mem_write32(R(0), R(1));
    mem_write32(R(0) + 4, R(2));
    RETURN();
}

GUEST_FN(ov000, 0x02081E4C, ARM, destination_list_buffer_set_owner) {
    mem_write32(R(0), R(1));
    mem_write32(R(0) + 4, R(2));
    RETURN();
}

GUEST_FN(ov000, 0x02081E54, ARM, start_point_list_buffer_set_owner) {
    mem_write32(R(0), R(1));
    mem_write32(R(0) + 4, R(2));
    RETURN();
}

GUEST_FN(ov000, 0x02081E5C, ARM, ptr_list_buffer_set_owner) {
    mem_write32(R(0), R(1));
    mem_write32(R(0) + 4, R(2));
    RETURN();
}

GUEST_FN(ov000, 0x02081E64, ARM, camera_list_buffer_shrink) {
    mem_write32(R(0) + L_COUNT, mem_read32(R(0) + L_COUNT) - R(1));
    RETURN();
}

GUEST_FN(ov000, 0x02081E74, ARM, destination_list_buffer_shrink) {
    mem_write32(R(0) + L_COUNT, mem_read32(R(0) + L_COUNT) - R(1));
    RETURN();
}

GUEST_FN(ov000, 0x02081E84, ARM, start_point_list_buffer_shrink) {
    mem_write32(R(0) + L_COUNT, mem_read32(R(0) + L_COUNT) - R(1));
    RETURN();
}
