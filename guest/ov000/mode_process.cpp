// The process object of the game mode that runs through the common engine.
// Common code reaches it through the DTCM word below without knowing the
// derived class; the base part keeps the 3D command buffer attached for as
// long as a process lives.
#include "guest.h"

namespace {

constexpr u32 PROCESS_WORD = 0x027E0D40;
constexpr u32 CMDBUF_RECORD = 0x027E0934;
constexpr u32 DUAL_VIEW_STATE = 0x027E0C54;

// The vtables are the cartridge's data; only their addresses are stored.
constexpr u32 RESIDENT_BASE_VTABLE = 0x020575D4;
constexpr u32 MODE_PROCESS_VTABLE = 0x020E1FC0;

constexpr u32 MP_VTABLE = 0, MP_KIND = 4;
constexpr u32 ADVENTURE_MEMBER = 12, BATTLE_WORD = 2452;
constexpr u32 KIND_ADVENTURE = 2, KIND_BATTLE = 6;

void call_slot(CpuContext *ctx, auto site_, u32 slot_offset, u32 ret) {
    const u32 process = mem_read32(PROCESS_WORD);
    R(0) = process;
    CALL_REG(mem_read32(mem_read32(process + MP_VTABLE) + slot_offset), ret);
}

}  // namespace

GUEST_FN(ov000, 0x02079CC8, THUMB, mode_process_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + MP_VTABLE, RESIDENT_BASE_VTABLE);
    mem_write32(R(4) + MP_KIND, R(1));
    mem_write32(R(4) + MP_VTABLE, MODE_PROCESS_VTABLE);
    mem_write32(PROCESS_WORD, R(4));
    R(0) = CMDBUF_RECORD;
    CALL(g3d_cmdbuf_begin);
    R(0) = R(4);
    POP_RETURN();
}

// The destructor and its twin the derived classes call are one set of
// steps at two addresses.
static void mode_process_teardown(CpuContext *ctx, auto site_, u32 detach_ret, u32 base_ret) {
    mem_write32(R(4) + MP_VTABLE, MODE_PROCESS_VTABLE);
    CALL(g3d_cmdbuf_end, detach_ret);
    mem_write32(PROCESS_WORD, 0);
    R(0) = R(4);
    CALL(nop_thumb, base_ret);
}

GUEST_FN(ov000, 0x02079CF4, THUMB, mode_process_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    mode_process_teardown(ctx, site_, NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079D18, THUMB, mode_process_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    mode_process_teardown(ctx, site_, NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079D44, THUMB, mode_process_dtor_base) {
    PUSH(4, LR);
    R(4) = R(0);
    mode_process_teardown(ctx, site_, NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079D68, THUMB, dualview_restart) {
    PUSH(LR);
    R(0) = DUAL_VIEW_STATE;
    CALL(mode_display_fade_restart);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079D78, THUMB, mode_process_nop) { RETURN(); }

// The forwarders may only be called while a process exists.
GUEST_FN(ov000, 0x02079D7C, THUMB, mode_process_call7) {
    PUSH(LR);
    call_slot(ctx, site_, 28, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079D90, THUMB, mode_process_call8) {
    PUSH(LR);
    call_slot(ctx, site_, 32, NEXT_SITE());
    POP_RETURN();
}

// Map markers are hidden while the adventure process's member is in its
// phases 3 to 5.
GUEST_FN(ov000, 0x02079DA4, ARM, mode_process_kind2_phase) {
    PUSH(LR);
    const u32 process = mem_read32(PROCESS_WORD);
    if (process == 0 || mem_read32(process + MP_KIND) != KIND_ADVENTURE) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(process + ADVENTURE_MEMBER);
    CALL(phase_3_to_5);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079DDC, ARM, mode_process_kind6_word) {
    const u32 process = mem_read32(PROCESS_WORD);
    if (process == 0 || mem_read32(process + MP_KIND) != KIND_BATTLE) R(0) = 0;
    else R(0) = mem_read32(process + BATTLE_WORD);
    RETURN();
}
