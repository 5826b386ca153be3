// The base of every message client: its position in a conversation graph
// (idle while the high half is 0x0100), the condition callbacks, and the
// countdown that finishes a client's window once the background job is done.
#include <initializer_list>
#include "guest.h"

namespace {
constexpr u32 CLIENT_CLASS = 0x02057CB8;
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 JOB_OBJECT = 0x027E0D54;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 FINISH_SOUND = 24;
constexpr i32 JOB_MARK = 30;

// Client fields.
constexpr u32 C_POSITION = 24, C_MODE = 28, C_MARK = 29, C_COUNTDOWN = 30;
// Window fields.
constexpr u32 W_PAGE_END = 337;
constexpr u8 PAGE_END_FINISHED = 3;

// The destructor body every entry shares: the manager forgets the client.
void client_release(CpuContext *ctx, auto site_, u32 obj, u32 ret) {
    mem_write32(obj, CLIENT_CLASS);
    if (mem_read32(MSG_MANAGER + 32) != obj) return;
    R(0) = MSG_MANAGER;
    R(1) = obj;
    CALL(msg_mgr_release_client, ret);
}
}  // namespace

// (object) -> object: a deleting destructor of a derived table.
GUEST_FN(main, 0x02036664, ARM, msg_client_free) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_client_dtor);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// (object, position, owner) -> object
GUEST_FN(main, 0x0203770C, ARM, msg_client_ctor) {
    const u32 obj = R(0);
    mem_write32(obj, CLIENT_CLASS);
    for (u32 off : {4u, 8u, 12u, 16u}) mem_write32(obj + off, 0);
    mem_write32(obj + 20, R(2));
    mem_write32(obj + C_POSITION, R(1));
    mem_write8(obj + C_MODE, 0);
    mem_write8(obj + C_MARK, 0xFF);
    mem_write16(obj + C_COUNTDOWN, 0);
    RETURN();
}

GUEST_FN(main, 0x02037750, ARM, msg_client_dtor_complete) {
    PUSH(4, LR);
    R(4) = R(0);
    client_release(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02037788, ARM, msg_client_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    client_release(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x020377C8, ARM, msg_client_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    client_release(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02037800, ARM, msg_client_set_position) {
    mem_write32(R(0) + C_POSITION, R(1));
    mem_write8(R(0) + C_MODE, 0);
    RETURN();
}

// (client, window): in modes 1 and 2 the countdown starts the background
// job half-way and, once the job is done, finishes the window.
GUEST_FN(main, 0x02037810, ARM, msg_client_timer_step) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 mode = mem_read8(R(4) + C_MODE);
    if (mode != 1 && mode != 2) POP_RETURN();
    const i32 count = (i16)mem_read16(R(4) + C_COUNTDOWN);
    if (count > 0) {
        CALL(frame_step_scaled);
        i32 next = count - (i32)R(0);
        if (next < 0) next = 0;
        mem_write16(R(4) + C_COUNTDOWN, (u16)next);
        if (next == JOB_MARK) {
            R(0) = JOB_OBJECT;
            R(1) = 0;
            R(2) = mode == 2 ? 1 : 0;
            CALL(bg_job_obj_start);
        }
        POP_RETURN();
    }
    if (mem_read8(JOB_OBJECT + 13) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write8(R(4) + C_MODE, 0);
    R(0) = SOUND_MANAGER;
    R(1) = FINISH_SOUND;
    R(2) = 0;
    CALL(sound_effect_play);
    mem_write8(R(5) + W_PAGE_END, PAGE_END_FINISHED);
    R(0) = R(5);
    R(1) = 1;
    CALL(msg_window_set_timer);
    POP_RETURN();
}
