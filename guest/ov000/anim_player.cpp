// The animation player: a frame counter paired with a 3D animation object,
// started in loop, one-shot or free mode, ticked once a frame and published
// to the object that the render object evaluates. Also the players that own
// their animation object: one taken from a heap and freed with the player,
// and seven small classes that carry it inside themselves.
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 ANIM_PLAYER_VTABLE = 0x020E7138;
constexpr u32 BUFFERED_VTABLE = 0x020E5808;
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;

// AnimPlayer.
constexpr u32 AP_TARGET = 4, AP_MODEL = 8, AP_CTRL = 12, AP_MODE = 12, AP_STATE = 14, AP_CURRENT = 20,
              AP_START = 24, AP_END = 28;
// G3dAnimObject and animation resource.
constexpr u32 AO_FRAME = 0, AO_RESOURCE = 8, AO_NEXT = 16, AO_COUNT = 25;
constexpr u32 RES_FRAMES = 4;
constexpr u32 MODEL_NODES = 23;
constexpr u32 ONE_FRAME = 4096;

// Every routine past construction works on the animation object; a player
// without one would write its frame to guest address 0.
u32 target_of(u32 self, const char *routine, u32 caller) {
    const u32 t = mem_read32(self + AP_TARGET);
    if (t == 0)
        rt_fatal("%s: animation player %08x has no animation object (caller %08x)", routine, self, caller);
    return t;
}

}  // namespace

// ---- AnimPlayer -----------------------------------------------------------------------

GUEST_FN(ov000, 0x020C0BA8, THUMB, anim_player_ctor) {
    PUSH(LR);
    const u32 self = R(0), target = R(1);
    mem_write32(self + 0, ANIM_PLAYER_VTABLE);
    mem_write32(self + AP_TARGET, target);
    mem_write32(self + AP_MODEL, R(2));
    R(0) = self + AP_CTRL;
    CALL(anim_ctrl_init);
    if (target != 0) mem_write32(target + AO_RESOURCE, 0);
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C0BD0, THUMB, anim_player_dtor) { RETURN(); }

GUEST_FN(ov000, 0x020C0BD4, THUMB, anim_player_delete) {
    PUSH(LR);
    const u32 self = R(0);
    CALL(mem_free);
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C0BE0, THUMB, anim_player_base_dtor) { RETURN(); }

// The three play routines differ only in where the resource kind keeps its
// loop flag (bit 1): a loop flag plays in mode 0, its absence one-shot.
GUEST_FN(ov000, 0x020C0BE4, ARM, anim_player_play_c) {
    R(3) = (mem_read32(R(1) + 8) & 2) ? 0 : 1;
    R(2) = 0;
    TAIL(anim_player_start);
}

GUEST_FN(ov000, 0x020C0C10, ARM, anim_player_play_a) {
    R(3) = (mem_read16(R(1) + 6) & 2) ? 0 : 1;
    R(2) = 0;
    TAIL(anim_player_start);
}

GUEST_FN(ov000, 0x020C0C3C, ARM, anim_player_play_b) {
    R(3) = (mem_read8(R(1) + 6) & 2) ? 0 : 1;
    R(2) = 0;
    TAIL(anim_player_start);
}

// (this, resource, texture resource, mode): a loop runs over [0, n) frames,
// a one-shot stops on frame n - 1.
GUEST_FN(ov000, 0x020C0C68, ARM, anim_player_start) {
    const u32 self = R(0), res = R(1), tex = R(2), mode = R(3);
    if (res == 0) RETURN();
    PUSH(LR);
    R(0) = target_of(self, "anim_player_start", expected);
    R(1) = res;
    R(2) = mem_read32(self + AP_MODEL);
    R(3) = tex;
    CALL(g3d_anmobj_init);
    R(0) = self;
    CALL(anim_player_length);
    const u32 len = R(0);
    R(0) = self + AP_CTRL;
    R(1) = mode == 1 ? len - ONE_FRAME : len;
    CALL(anim_ctrl_init_end);
    mem_write16(self + AP_MODE, (u16)mode);
    R(0) = self;
    R(1) = mem_read32(self + AP_START);
    CALL(anim_player_set_frame);
    POP_RETURN();
}

// Carries the bound resource, frame, next pointer and entry words over;
// the frame counters stay each player's own.
GUEST_FN(ov000, 0x020C0CBC, ARM, anim_player_copy_state) {
    PUSH(LR);
    const u32 self = R(0), other = R(1);
    const u32 mine = target_of(self, "anim_player_copy_state", expected);
    const u32 theirs = target_of(other, "anim_player_copy_state", expected);
    R(0) = mem_read32(theirs + AO_RESOURCE);
    R(1) = mem_read32(self + AP_MODEL);
    CALL(g3d_anmobj_calc_size);
    R(2) = R(0);
    R(0) = theirs;
    R(1) = mine;
    CALL(cpu_copy_fast);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C0CEC, ARM, anim_player_target) {
    R(0) = mem_read32(R(0) + AP_TARGET);
    RETURN();
}

GUEST_FN(ov000, 0x020C0CF4, ARM, anim_player_length) {
    const u32 res = mem_read32(target_of(R(0), "anim_player_length", expected) + AO_RESOURCE);
    R(0) = (u32)mem_read16(res + RES_FRAMES) << 12;
    RETURN();
}

GUEST_FN(ov000, 0x020C0D08, ARM, anim_player_frame) {
    R(0) = mem_read32(R(0) + AP_CURRENT);
    RETURN();
}

GUEST_FN(ov000, 0x020C0D10, ARM, anim_player_bind) {
    const u32 target = target_of(R(0), "anim_player_bind", expected);
    mem_write32(target + AO_NEXT, 0);
    R(0) = R(1);
    R(1) = target;
    TAIL(g3d_renderobj_add_anim);
}

// Every mode other than loop stops a frame before the length.
GUEST_FN(ov000, 0x020C0D34, ARM, anim_player_set_end) {
    const u32 self = R(0);
    const i32 x = (i32)R(1);
    if (mem_read32(target_of(self, "anim_player_set_end", expected) + AO_RESOURCE) == 0) {
        mem_write32(self + AP_END, ONE_FRAME);
        RETURN();
    }
    PUSH(LR);
    CALL(anim_player_length);
    const i32 len = (i32)R(0);
    i32 end;
    if (mem_read16(self + AP_MODE) != 0 && x >= len - (i32)ONE_FRAME)
        end = len - (i32)ONE_FRAME;
    else if (x >= len)
        end = len;
    else
        end = x;
    mem_write32(self + AP_END, (u32)end);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C0DA4, ARM, anim_player_tick) {
    PUSH(LR);
    const u32 self = R(0);
    R(0) = self + AP_CTRL;
    CALL(anim_ctrl_advance);
    mem_write32(target_of(self, "anim_player_tick", expected) + AO_FRAME, mem_read32(self + AP_CURRENT));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C0DC4, ARM, anim_player_set_frame) {
    const u32 self = R(0);
    i32 f = (i32)R(1);
    if (f < (i32)mem_read32(self + AP_START))
        f = (i32)mem_read32(self + AP_START);
    else if (f > (i32)mem_read32(self + AP_END))
        f = (i32)mem_read32(self + AP_END);
    mem_write32(self + AP_CURRENT, (u32)f);
    mem_write16(self + AP_STATE, 0);
    mem_write32(target_of(self, "anim_player_set_frame", expected) + AO_FRAME, (u32)f);
    RETURN();
}

GUEST_FN(ov000, 0x020C0DFC, ARM, anim_player_set_mode) {
    const u32 self = R(0), m = R(1);
    if (m == mem_read16(self + AP_MODE)) RETURN();
    mem_write16(self + AP_MODE, (u16)m);
    const u32 end = mem_read32(self + AP_END);
    R(1) = m == 0 ? end + ONE_FRAME : end - ONE_FRAME;
    TAIL(anim_player_set_end);
}

GUEST_FN(ov000, 0x020C0E34, ARM, anim_player_entry_count) {
    R(0) = mem_read8(target_of(R(0), "anim_player_entry_count", expected) + AO_COUNT);
    RETURN();
}

GUEST_FN(ov000, 0x020C0E40, ARM, anim_player_set_entry_enabled) {
    const u32 target = target_of(R(0), "anim_player_set_entry_enabled", expected);
    const u32 enable = R(2);
    R(0) = target;
    if (enable != 0) TAIL(g3d_anmobj_enable_entry);
    TAIL(g3d_anmobj_disable_entry);
}

// ---- Players that own their animation object ---------------------------------------------

// (this, model, alignment): an object sized for the model's nodes, one-shot
// until an animation says otherwise.
GUEST_FN(ov000, 0x020A9980, THUMB, anim_player_buffered_ctor) {
    PUSH(LR);
    const u32 self = R(0), model = R(1), align = R(2);
    R(1) = 0;
    R(2) = model;
    CALL(anim_player_ctor);
    mem_write32(self, BUFFERED_VTABLE);
    const u32 size = (2 * mem_read8(model + MODEL_NODES) + 28) & ~3u;
    R(0) = size;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = align;
    CALL(mem_alloc_array);
    mem_write32(self + AP_TARGET, R(0));
    mem_write32(R(0) + AO_RESOURCE, 0);
    mem_write16(self + AP_MODE, 1);
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A99C0, THUMB, anim_player_buffered_dtor) {
    PUSH(LR);
    const u32 self = R(0);
    mem_write32(self, BUFFERED_VTABLE);
    const u32 target = mem_read32(self + AP_TARGET);
    if (target != 0) {
        R(0) = target;
        CALL(mem_free_array);
    }
    R(0) = self;
    CALL(anim_player_base_dtor);
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A99E0, THUMB, anim_player_buffered_delete) {
    PUSH(LR);
    const u32 self = R(0);
    CALL(anim_player_buffered_dtor);
    R(0) = self;
    CALL(mem_free);
    R(0) = self;
    POP_RETURN();
}

// (this, resource, alignment) -> a new object sized for the resource; a
// previous one is neither freed nor copied.
GUEST_FN(ov000, 0x020A9A08, THUMB, anim_player_alloc_target) {
    PUSH(LR);
    const u32 self = R(0), res = R(1), align = R(2);
    R(0) = res;
    R(1) = mem_read32(self + AP_MODEL);
    CALL(g3d_anmobj_calc_size);
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = align;
    CALL(mem_alloc_array);
    mem_write32(self + AP_TARGET, R(0));
    mem_write32(R(0) + AO_RESOURCE, 0);
    POP_RETURN();
}

// The embedded classes own nothing on the heap: their destructors only
// finish the chain (the base player's destructor; this is returned), and
// their deleting destructors free the object after it.
namespace {
void component_destroy(CpuContext *ctx, auto site_, bool free_it, u32 ret_dtor, u32 ret_free) {
    const u32 self = R(0);
    CALL(anim_player_base_dtor, ret_dtor);
    R(0) = self;
    if (free_it) {
        CALL(mem_free, ret_free);
        R(0) = self;
    }
}
}  // namespace

GUEST_FN(ov000, 0x020A9A2C, THUMB, component_dtor_a) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A38, THUMB, component_delete_a) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A4C, THUMB, component_dtor_b) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A58, THUMB, component_delete_b) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A6C, THUMB, component_dtor_c) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A78, THUMB, component_delete_c) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A8C, THUMB, component_dtor_d) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9A98, THUMB, component_delete_d) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9AAC, THUMB, component_dtor_e) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9AB8, THUMB, component_delete_e) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9ACC, THUMB, component_dtor_f) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9AD8, THUMB, component_delete_f) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9AEC, THUMB, component_dtor_g) {
    PUSH(LR);
    component_destroy(ctx, site_, false, NEXT_SITE(), 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9AF8, THUMB, component_delete_g) {
    PUSH(LR);
    component_destroy(ctx, site_, true, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}
