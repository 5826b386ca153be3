// The microphone library. The ARM7 samples the microphone and answers
// requests on FIFO tag 9: start automatic sampling into a buffer it fills,
// stop it. One request at a time holds the lock until its reply; the reply
// reaches a one-shot completion callback, and while automatic sampling runs
// the ARM7's 0x51 notices reach the sampling's notice callback. The
// synchronous forms wait for the reply.
//
// Message data: bit 25 first packet, bit 24 last packet, bits 16-23 packet
// number, bits 8-14 command, bits 0-7 a parameter byte (a reply's result),
// later packets bits 0-15.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    // MicWork
    MIC_WORK = 0x0205AA60,
    MIC_INITIALISED = MIC_WORK + 0,    // u16
    MIC_LOCK = MIC_WORK + 4,           // 1 from an accepted request until its reply
    MIC_CALLBACK = MIC_WORK + 8,       // one-shot completion callback(code, argument)
    MIC_ARGUMENT = MIC_WORK + 12,
    MIC_RESULT = MIC_WORK + 16,        // result word of the synchronous forms
    MIC_NOTICE = MIC_WORK + 20,        // notice callback(code, argument) of the running sampling
    MIC_NOTICE_ARGUMENT = MIC_WORK + 24,
    MIC_SAMPLE_DEST = MIC_WORK + 28,   // u16 destination of a single-sample reply

    // MicAutoParam
    P_TYPE = 0,
    P_BUFFER = 4,
    P_SIZE = 8,
    P_INTERVAL = 12,
    P_OPTION = 16,
    P_NOTICE = 20,
    P_NOTICE_ARGUMENT = 24,

    LAST_SAMPLE_ADDRESS = 0x027FFF90,  // written by the ARM7
    SINGLE_SAMPLE = 0x027FFF94,        // u16, written by the ARM7

    MIC_TAG = 9,
    CMD_SINGLE = 0x40,
    CMD_NOTICE = 0x51,
    STOP_PACKET = 0x03004200,

    CODE_OK = 0,
    CODE_BUSY = 1,
    CODE_PARAM = 2,
    CODE_SEND_FAILED = 3,
    CODE_NO_RECEIVER = 6,
};

// The ARM7's result byte as a result code.
u32 result_code(u32 result) {
    switch (result) {
    case 0: return 0;
    case 1: return 4;
    case 2: return 2;
    case 3: return 5;
    case 4: return 1;
    default: return CODE_NO_RECEIVER;
    }
}

// Takes the lock with interrupts off; false when a request holds it. Uses
// r4 (saved by the caller).
bool take_lock(CpuContext *ctx, auto site_, u32 ret) {
    R(4) = IRQ_DISABLE(ret);
    const bool free = mem_read32(MIC_LOCK) == 0;
    if (free) mem_write32(MIC_LOCK, 1);
    IRQ_RESTORE(R(4), ret + 8);
    return free;
}

// Clears the completion callback and calls it with (code, argument), when
// there is one.
void complete(CpuContext *ctx, auto site_, u32 code, u32 ret) {
    R(3) = mem_read32(MIC_CALLBACK);
    if (R(3) == 0) return;
    mem_write32(MIC_CALLBACK, 0);
    R(0) = code;
    R(1) = mem_read32(MIC_ARGUMENT);
    CALL_REG(R(3), ret);
}

}  // namespace

// Once: lock and completion callback cleared, the FIFO layer, a wait until
// the ARM7 listens on tag 9, the newest-sample address cleared, then the
// receiver installed.
GUEST_FN(main, 0x0200AA20, THUMB, mic_init) {
    PUSH(LR);
    if (mem_read16(MIC_INITIALISED) != 0) POP_RETURN(0x0200AA28);
    mem_write16(MIC_INITIALISED, 1);
    mem_write32(MIC_LOCK, 0);
    mem_write32(MIC_CALLBACK, 0);
    CALL(veneer_02008A50, 0x0200AA38);

    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = MIC_TAG;
        R(1) = 1;
        CALL(pxi_is_callback_ready, 0x0200AA42);
        if (R(0) != 0) break;
        LOOP_BACK();
        guest_wait_round(start, "microphone to register tag 9");
    }
    mem_write32(LAST_SAMPLE_ADDRESS, 0);
    R(0) = MIC_TAG;
    R(1) = FN_PTR(mic_fifo_callback);
    CALL(pxi_set_fifo_callback, 0x0200AA56);
    POP_RETURN(0x0200AA58);
}

// r0 = MicAutoParam, r1 = completion callback, r2 = its argument. Returns 0
// sent, 1 another request holds the lock, 2 a parameter is unusable
// (nothing changes), 3 a packet could not be sent (the lock stays set).
GUEST_FN(main, 0x0200AA64, ARM, mic_start_auto_sampling_async) {
    const u32 buffer = mem_read32(R(0) + P_BUFFER);
    const u32 size = mem_read32(R(0) + P_SIZE);
    const u32 interval = mem_read32(R(0) + P_INTERVAL);
    const u32 type = mem_read32(R(0) + P_TYPE);
    if ((buffer & 0x1F) != 0 || (size & 0x1F) != 0 || size == 0 || interval < 1024 || type > 5) {
        R(0) = CODE_PARAM;
        RETURN_TO(LR, 0x0200AAB4);
    }
    static const u8 type_bytes[6] = {0, 1, 2, 3, 5, 7};
    PUSH(4-7, LR);
    R(5) = R(0);  // param
    R(6) = R(1);  // completion callback
    R(7) = R(2);  // its argument

    if (!take_lock(ctx, site_, 0x0200AAEC)) {
        R(0) = CODE_BUSY;
        POP_RETURN(0x0200AB10);
    }
    mem_write32(MIC_CALLBACK, R(6));
    mem_write32(MIC_ARGUMENT, R(7));
    mem_write32(MIC_NOTICE, mem_read32(R(5) + P_NOTICE));
    mem_write32(MIC_NOTICE_ARGUMENT, mem_read32(R(5) + P_NOTICE_ARGUMENT));

    R(0) = mem_read32(R(5) + P_BUFFER);
    R(1) = mem_read32(R(5) + P_SIZE);
    R(2) = mem_read32(R(5) + P_INTERVAL);
    R(3) = type_bytes[mem_read32(R(5) + P_TYPE)];
    if (mem_read32(R(5) + P_OPTION) != 0) R(3) |= 0x10;
    CALL(mic_send_auto_start, 0x0200AB6C);
    R(0) = R(0) == 1 ? CODE_OK : CODE_SEND_FAILED;
    POP_RETURN(0x0200AB8C);
}

// r0 = MicAutoParam: starts automatic sampling and waits for the ARM7's
// answer; returns its result code, or the refusal code of the request.
GUEST_FN(main, 0x0200AB90, ARM, mic_start_auto_sampling) {
    PUSH(LR);
    R(1) = FN_PTR(mic_sync_callback);
    R(2) = 0;
    CALL(mic_start_auto_sampling_async, 0x0200ABA4);
    mem_write32(MIC_RESULT, R(0));
    if (R(0) == CODE_OK) CALL(mic_wait_unlock, 0x0200ABB4);
    R(0) = mem_read32(MIC_RESULT);
    POP_RETURN(0x0200ABC4);
}

// r0 = completion callback, r1 = its argument. Returns 0 sent, 1 the lock
// is held, 3 the packet could not be sent (the lock stays set).
GUEST_FN(main, 0x0200ABC8, ARM, mic_stop_auto_sampling_async) {
    PUSH(4-6, LR);
    R(5) = R(0);
    R(6) = R(1);
    if (!take_lock(ctx, site_, 0x0200ABD8)) {
        R(0) = CODE_BUSY;
        POP_RETURN(0x0200ABF4);
    }
    mem_write32(MIC_CALLBACK, R(5));
    mem_write32(MIC_ARGUMENT, R(6));
    CALL(mic_send_auto_stop, 0x0200AC08);
    R(0) = R(0) == 1 ? CODE_OK : CODE_SEND_FAILED;
    POP_RETURN(0x0200AC20);
}

// Stops automatic sampling and waits for the ARM7's answer.
GUEST_FN(main, 0x0200AC24, ARM, mic_stop_auto_sampling) {
    PUSH(LR);
    R(0) = FN_PTR(mic_sync_callback);
    R(1) = 0;
    CALL(mic_stop_auto_sampling_async, 0x0200AC34);
    mem_write32(MIC_RESULT, R(0));
    if (R(0) == CODE_OK) CALL(mic_wait_unlock, 0x0200AC44);
    R(0) = mem_read32(MIC_RESULT);
    POP_RETURN(0x0200AC58);
}

// The address of the newest automatically sampled value in the buffer.
GUEST_FN(main, 0x0200AC5C, ARM, mic_get_last_sample_address) {
    R(0) = mem_read32(LAST_SAMPLE_ADDRESS);
    RETURN_TO(LR, 0x0200AC68);
}

// r0 = tag, r1 = data, r2 = flag. Runs in the FIFO receive interrupt. A
// flagged word (ours, back without a receiver) ends the pending request
// with code 6 and is then decoded like any other message.
GUEST_FN(main, 0x0200AC6C, ARM, mic_fifo_callback) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    if (R(2) != 0) {
        mem_write32(MIC_LOCK, 0);
        complete(ctx, site_, CODE_NO_RECEIVER, 0x0200ACA4);
    }
    const u32 command = (R(4) >> 8) & 0x7F;
    R(5) = result_code(R(4) & 0xFF);

    if (command == CMD_NOTICE) {
        // Automatic sampling goes on: lock and completion callback stay.
        R(3) = mem_read32(MIC_NOTICE);
        if (R(3) != 0) {
            R(0) = R(5);
            R(1) = mem_read32(MIC_NOTICE_ARGUMENT);
            CALL_REG(R(3), 0x0200AD34);
        }
        POP_RETURN(0x0200AD38);
    }
    if (command == CMD_SINGLE) {
        const u32 dest = mem_read32(MIC_SAMPLE_DEST);
        if (dest != 0) mem_write16(dest, mem_read16(SINGLE_SAMPLE));
    }
    mem_write32(MIC_LOCK, 0);
    complete(ctx, site_, R(5), 0x0200AD88);
    POP_RETURN(0x0200AD90);
}

// r0 = buffer, r1 = size, r2 = interval, r3 = type byte: the seven packets
// of a start request. Returns 1 when all went out, 0 at the first refused
// packet (the rest are not sent).
GUEST_FN(main, 0x0200AD94, ARM, mic_send_auto_start) {
    push_regs(ctx, REGS(4-8, LR));
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    for (R(8) = 0; R(8) < 7; R(8)++) {
        u32 data;
        switch (R(8)) {
        case 0: data = 0x02004100u | R(7); break;
        case 1: data = 0x00010000u | (R(4) >> 16); break;
        case 2: data = 0x00020000u | (R(4) & 0xFFFF); break;
        case 3: data = 0x00030000u | (R(5) >> 16); break;
        case 4: data = 0x00040000u | (R(5) & 0xFFFF); break;
        case 5: data = 0x00050000u | (R(6) >> 16); break;
        default: data = 0x01060000u | (R(6) & 0xFFFF); break;
        }
        R(0) = MIC_TAG;
        R(1) = data;
        R(2) = 0;
        CALL(pxi_send_word, 0x0200ADBC + 0x18 * R(8));
        if ((i32)R(0) < 0) {
            R(0) = 0;
            RETURN_TO(pop_regs(ctx, REGS(4-8, PC)),
                      0x0200AE8C);
        }
        if (R(8) < 6) LOOP_BACK();
    }
    R(0) = 1;
    RETURN_TO(pop_regs(ctx, REGS(4-8, PC)), 0x0200AE94);
}

// The stop request: 1 sent, 0 refused.
GUEST_FN(main, 0x0200AE98, ARM, mic_send_auto_stop) {
    PUSH(LR);
    R(0) = MIC_TAG;
    R(1) = STOP_PACKET;
    R(2) = 0;
    CALL(pxi_send_word, 0x0200AEB0);
    R(0) = (i32)R(0) < 0 ? 0 : 1;
    POP_RETURN(0x0200AEBC);
}

// r0 = result code: the completion callback of the synchronous forms.
GUEST_FN(main, 0x0200AEC0, ARM, mic_sync_callback) {
    mem_write32(MIC_RESULT, R(0));
    RETURN_TO(LR, 0x0200AECC);
}

// Waits while a request holds the lock. Only the ARM7's reply, taken by the
// FIFO receive interrupt, ends the wait.
GUEST_FN(main, 0x0200AED0, ARM, mic_wait_unlock) {
    const u64 start = guest_wait_begin();
    while (mem_read32(MIC_LOCK) == 1) {
        LOOP_BACK();
        guest_wait_round(start, "microphone reply");
    }
    RETURN_TO(LR, 0x0200AEE4);
}
