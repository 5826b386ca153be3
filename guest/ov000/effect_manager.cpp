// The effect manager: the common engine's front end to the particle library.
// A game-wide effect id picks one of two banks (below 4096 the first), and
// emitters are started once, into caller-owned slots and handles, in groups,
// moved or restarted, burst at points, and deleted, hidden or shown by the
// caller's user bits.
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 EFFECT_MGR_WORD = 0x027E0E58;
constexpr u32 GAME_MODE_WORD = 0x027E0618;
constexpr u32 GAME_MODE_BATTLE = 6;
constexpr u32 RAISE_TABLE = 0x020D886C;

// EffectManager: set numbers +0/+4 (-1: bank not built), particle managers
// +16/+20, the value new emitters may take at +34.
constexpr u32 EM_SET = 0, EM_PARTICLES = 16, EM_EMITTER_HALF = 34;
constexpr u32 BANK_SPLIT = 4096;
constexpr u32 USER_BANK1 = 0x8000, USER_BURST = 0x4000;

// ParticleSystem and ParticleEmitter.
constexpr u32 PS_ACTIVE = 4;
constexpr u32 PE_NEXT = 0, PE_EFFECT = 32, PE_FLAGS = 36, PE_POS = 40, PE_HALF = 118, PE_USER = 156;
constexpr u32 PE_FLAG_ON_REQUEST = 2, PE_FLAG_HIDDEN = 8;
constexpr u32 RES_BASE = 4, RES_FLAGS88 = 88;

// EmitterHandle.
constexpr u32 EH_ID = 4, EH_USER = 8;

u32 bank_of(u32 id) { return (i32)id >= (i32)BANK_SPLIT ? 1 : 0; }
u32 effect_resource(u32 emitter) { return mem_read32(mem_read32(emitter + PE_EFFECT)); }

// A bank whose particle set was never built has no manager: creations in it
// answer 0 (said once, since callers retry every frame).
bool bank_missing(u32 manager, const char *routine, u32 caller) {
    if (manager != 0) return false;
    LOG_ONCE("%s: effect bank not built (caller %08x); no emitter created\n", routine, caller);
    return true;
}

// The bank's particle manager, or 0 when its set number says it was never
// built (its pointer word is then not to be trusted).
u32 manager_of(u32 self, u32 bank) {
    if (mem_read32(self + EM_SET + 4 * bank) == 0xFFFFFFFF) return 0;
    return mem_read32(self + EM_PARTICLES + 4 * bank);
}

// Starts effect `id` into `slot` in the bank the id picks, with the bank
// marked in the user word. The caller has made the room for the stack
// argument at sp.
void emit_in_bank(CpuContext *ctx, auto site_, u32 self, u32 slot, u32 id, u32 pos, u32 user, u32 ret) {
    const u32 bank = bank_of(id);
    mem_write32(SP, bank ? user | USER_BANK1 : user);
    R(0) = manager_of(self, bank);
    R(1) = slot;
    R(2) = id - BANK_SPLIT * bank;
    R(3) = pos;
    CALL(particle_mgr_emit_to, ret);
}

// The group wrappers: ids 0 and 1 in r2/r3, the rest and then pos and the
// user word on the stack; all go to effect_mgr_emit_group as one array.
void emit_group_n(CpuContext *ctx, u32 entry_sp, u32 n, u32 ret, auto site_) {
    const u32 self = R(0), first = R(1);
    const u32 frame = SP_ALLOC(44);  // pos, user word, seven ids; sp stays 8-aligned past the pushed lr
    const u32 ids = frame + 8;
    mem_write32(ids + 0, R(2));
    mem_write32(ids + 4, R(3));
    for (u32 k = 2; k < n; k++) mem_write32(ids + 4 * k, mem_read32(entry_sp + 4 * (k - 2)));
    mem_write32(frame + 0, mem_read32(entry_sp + 4 * (n - 2)));
    mem_write32(frame + 4, mem_read32(entry_sp + 4 * (n - 1)));
    R(0) = self;
    R(1) = first;
    R(2) = first + 4 * n;
    R(3) = ids;
    CALL(effect_mgr_emit_group, ret);
    SP_FREE(44);
}

// The library's creation of effect `id` (after the mode's id mapping) at
// pos, its setup record {user word, argument, function} handed to the
// creation callback. r0: the emitter or 0.
void create_emitter(CpuContext *ctx, auto site_, u32 manager, u32 id, u32 pos, u32 user, u32 arg, u32 fn,
                    u32 ret_hook, u32 ret_create) {
    R(0) = id;
    CALL(particle_emit_mode_hook, ret_hook);
    const u32 local = R(0);
    const u32 frame = SP_ALLOC(20), setup = frame + 4;
    mem_write32(setup + 0, user);
    mem_write32(setup + 4, arg);
    mem_write32(setup + 8, fn);
    mem_write32(frame, FN_PTR(effect_emitter_setup_callback));
    R(0) = mem_read32(manager);
    R(1) = local;
    R(2) = pos;
    R(3) = setup;
    CALL(particle_emitter_create, ret_create);
    SP_FREE(20);
}

}  // namespace

// (this, id, pos, user word, stack: argument, function) -> emitter or 0.
GUEST_FN(ov000, 0x0207C150, ARM, effect_mgr_emit) {
    PUSH(LR);
    const u32 self = R(0), id = R(1), pos = R(2), user = R(3);
    const u32 bank = bank_of(id);
    SP_ALLOC(12);
    mem_write32(SP + 0, STACK_ARG(4));
    mem_write32(SP + 4, STACK_ARG(5));
    R(0) = manager_of(self, bank);
    R(1) = id - BANK_SPLIT * bank;
    R(2) = pos;
    R(3) = bank ? user | USER_BANK1 : user;
    CALL(particle_mgr_emit);
    SP_FREE(12);
    POP_RETURN();
}

// The slot's old emitter is asked to end even when the new one fails.
GUEST_FN(ov000, 0x0207C198, ARM, effect_mgr_emit_to_handle) {
    PUSH(LR);
    const u32 self = R(0), slot = R(1), id = R(2), pos = R(3);
    const u32 user = STACK_ARG(4);
    R(0) = slot;
    CALL(emitter_handle_end);
    SP_ALLOC(12);
    emit_in_bank(ctx, site_, self, slot, id, pos, user, NEXT_SITE());
    SP_FREE(12);
    POP_RETURN();
}

// (this, first slot, end slot, ids, stack: pos, user word): each slot gets
// its own bank. An end the slots never reach is a caller's fault.
GUEST_FN(ov000, 0x0207C200, ARM, effect_mgr_emit_group) {
    PUSH(LR);
    const u32 self = R(0), first = R(1), end = R(2), ids = R(3);
    const u32 pos = STACK_ARG(4), user = STACK_ARG(5);
    if (end < first || ((end - first) & 3) != 0)
        rt_fatal("effect_mgr_emit_group: end slot %08x is never reached from %08x (caller %08x)", end, first,
                 expected);
    SP_ALLOC(12);
    for (u32 slot = first, k = 0; slot != end; slot += 4, k++) {
        LOOP_BACK();
        R(0) = slot;
        CALL(emitter_handle_end);
        emit_in_bank(ctx, site_, self, slot, mem_read32(ids + 4 * k), pos, user, NEXT_SITE());
    }
    SP_FREE(12);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C288, ARM, effect_mgr_emit_group2) {
    PUSH(LR);
    emit_group_n(ctx, entry_sp, 2, NEXT_SITE(), site_);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C2BC, ARM, effect_mgr_emit_group3) {
    PUSH(LR);
    emit_group_n(ctx, entry_sp, 3, NEXT_SITE(), site_);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C2F8, ARM, effect_mgr_emit_group4) {
    PUSH(LR);
    emit_group_n(ctx, entry_sp, 4, NEXT_SITE(), site_);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C33C, ARM, effect_mgr_emit_group5) {
    PUSH(LR);
    emit_group_n(ctx, entry_sp, 5, NEXT_SITE(), site_);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C388, ARM, effect_mgr_emit_group7) {
    PUSH(LR);
    emit_group_n(ctx, entry_sp, 7, NEXT_SITE(), site_);
    POP_RETURN();
}

// The bank comes from the emitter's own user word, not from any id.
GUEST_FN(ov000, 0x0207C3E4, ARM, effect_mgr_delete_emitter) {
    const u32 emitter = mem_read32(R(1));
    if (emitter == 0) RETURN();
    R(0) = manager_of(R(0), (mem_read32(emitter + PE_USER) & USER_BANK1) ? 1 : 0);
    TAIL(particle_mgr_delete_emitter_at);
}

// (this, handle, vec): a held emitter follows vec; an empty handle restarts
// its effect there.
GUEST_FN(ov000, 0x0207C414, ARM, effect_handle_place_or_emit) {
    const u32 self = R(0), h = R(1), vec = R(2);
    const u32 emitter = mem_read32(h);
    if (emitter != 0) {
        const u32 res = effect_resource(emitter);
        for (u32 k = 0; k < 12; k += 4)
            mem_write32(emitter + PE_POS + k, mem_read32(res + RES_BASE + k) + mem_read32(vec + k));
        RETURN();
    }
    PUSH(LR);
    SP_ALLOC(12);
    emit_in_bank(ctx, site_, self, h, mem_read32(h + EH_ID), vec, mem_read32(h + EH_USER), NEXT_SITE());
    SP_FREE(12);
    POP_RETURN();
}

// (this, handle, pos): one emitter that emits only when asked, moved to pos
// and emitting there at once; several calls a frame emit at several points.
GUEST_FN(ov000, 0x0207C4B8, ARM, effect_handle_emit_burst) {
    PUSH(LR);
    const u32 self = R(0), h = R(1), pos = R(2);
    const u32 id = mem_read32(h + EH_ID);
    const u32 manager = manager_of(self, bank_of(id));
    if (mem_read32(h) == 0) {
        SP_ALLOC(12);
        emit_in_bank(ctx, site_, self, h, id, pos, mem_read32(h + EH_USER) | USER_BURST, NEXT_SITE());
        SP_FREE(12);
        const u32 created = mem_read32(h);
        if (created != 0) mem_write32(created + PE_FLAGS, mem_read32(created + PE_FLAGS) | PE_FLAG_ON_REQUEST);
    }
    const u32 emitter = mem_read32(h);
    if (emitter != 0) {
        R(0) = mem_read32(manager);
        R(1) = emitter;
        R(2) = pos;
        CALL(particle_emitter_place_emit);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C550, THUMB, effect_mgr_delete_masked) {
    PUSH(LR);
    const u32 self = R(0), mask = R(1);
    for (u32 b = 0; b < 2; b++) {
        if (mem_read32(self + EM_SET + 4 * b) == 0xFFFFFFFF) continue;
        R(0) = manager_of(self, b);
        R(1) = mask;
        CALL(particle_mgr_delete_masked);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C574, ARM, effect_mgr_show_masked) {
    PUSH(LR);
    const u32 self = R(0), mask = R(1), shown = R(2);
    for (u32 b = 0; b < 2; b++) {
        if (mem_read32(self + EM_SET + 4 * b) == 0xFFFFFFFF) continue;
        R(0) = manager_of(self, b);
        R(1) = mask;
        R(2) = shown;
        CALL(particle_mgr_show_masked);
    }
    POP_RETURN();
}

// The library's creation callback: the user word, the manager's value for
// effects that ask for it, then the caller's own function.
GUEST_FN(ov000, 0x0207C5BC, ARM, effect_emitter_setup_callback) {
    const u32 emitter = R(0), setup = R(1);
    mem_write32(emitter + PE_USER, mem_read32(setup + 0));
    if (mem_read8(effect_resource(emitter) + RES_FLAGS88) & 0x80)
        mem_write16(emitter + PE_HALF, mem_read16(mem_read32(EFFECT_MGR_WORD) + EM_EMITTER_HALF));
    const u32 fn = mem_read32(setup + 8);
    if (fn == 0) RETURN();
    PUSH(LR);
    R(0) = emitter;
    R(1) = mem_read32(setup + 4);
    CALL_REG(fn);
    POP_RETURN();
}

// Battle mode has its own effect ids; every other mode uses them as given.
GUEST_FN(ov000, 0x0207C614, ARM, particle_emit_mode_hook) {
    if (mem_read32(GAME_MODE_WORD) != GAME_MODE_BATTLE) RETURN();
    TAIL(battle_effect_id_map);
}

// (manager, local id, pos, user word, stack: argument, function).
GUEST_FN(ov000, 0x0207C634, ARM, particle_mgr_emit) {
    const u32 manager = R(0), id = R(1), pos = R(2), user = R(3);
    if (bank_missing(manager, "particle_mgr_emit", expected)) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    create_emitter(ctx, site_, manager, id, pos, user, STACK_ARG(4), STACK_ARG(5), r1, r2);
    POP_RETURN();
}

// (manager, slot, local id, pos, stack: user word): the slot gets the result,
// 0 included.
GUEST_FN(ov000, 0x0207C68C, ARM, particle_mgr_emit_to) {
    const u32 manager = R(0), slot = R(1), id = R(2), pos = R(3);
    if (bank_missing(manager, "particle_mgr_emit_to", expected)) {
        mem_write32(slot, 0);
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    create_emitter(ctx, site_, manager, id, pos, STACK_ARG(4), 0, 0, r1, r2);
    mem_write32(slot, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C6E8, ARM, particle_mgr_delete_emitter_at) {
    const u32 manager = R(0), slot = R(1);
    const u32 emitter = mem_read32(slot);
    if (emitter == 0 || manager == 0) RETURN();
    PUSH(LR);
    R(0) = mem_read32(manager);
    R(1) = emitter;
    CALL(particle_emitter_delete);
    mem_write32(slot, 0);
    POP_RETURN();
}

// Each emitter's next pointer is read before it may be deleted. Slots that
// still name a deleted emitter are their owners' to forget.
GUEST_FN(ov000, 0x0207C710, THUMB, particle_mgr_delete_masked) {
    PUSH(LR);
    const u32 manager = R(0), mask = R(1);
    const u32 system = mem_read32(manager);
    u32 emitter = mem_read32(system + PS_ACTIVE);
    while (emitter != 0) {
        LOOP_BACK();
        const u32 next = mem_read32(emitter + PE_NEXT);
        if (mem_read32(emitter + PE_USER) & mask) {
            R(0) = system;
            R(1) = emitter;
            CALL(particle_emitter_delete);
        }
        emitter = next;
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C738, ARM, particle_mgr_show_masked) {
    const u32 manager = R(0), mask = R(1), shown = R(2);
    for (u32 e = mem_read32(mem_read32(manager) + PS_ACTIVE); e != 0; e = mem_read32(e + PE_NEXT)) {
        LOOP_BACK();
        if (!(mem_read32(e + PE_USER) & mask)) continue;
        u32 flags = mem_read32(e + PE_FLAGS) & ~PE_FLAG_HIDDEN;
        if (shown == 0) flags |= PE_FLAG_HIDDEN;
        mem_write32(e + PE_FLAGS, flags);
    }
    RETURN();
}

GUEST_FN(ov000, 0x0207C788, ARM, u16_raise_to_table) {
    const u32 p = R(0);
    const u32 t = mem_read8(RAISE_TABLE + R(1));
    if (mem_read16(p) < t) mem_write16(p, (u16)t);
    RETURN();
}
