// The guest operating system's message queues: 32-bit messages in a ring
// buffer that the caller provides, with the senders waiting on a full ring
// and the receivers on an empty one, each on a thread queue in the record.
#include "guest.h"

namespace {

enum : u32 {
    // MessageQueue; the senders' thread queue is at +0
    MQ_RECEIVERS = 8,
    MQ_BUFFER = 16,
    MQ_CAPACITY = 20,
    MQ_FIRST = 24,
    MQ_COUNT = 28,
};

// The remainder of the compiler runtime's signed division, which the ring
// indices use. It is reached only with a capacity above the count; a
// record whose words were broken gives the numerator for a divisor of 0
// (as the divider does) instead of a trap.
u32 ring_index(u32 value, u32 capacity) {
    const i32 n = (i32)value, d = (i32)capacity;
    if (d == 0) return value;
    if (d == -1) return 0;
    return (u32)(n % d);
}

// The wait of the four transfer routines, inside their interrupt-disabled
// section: while the ring is full (for senders) or empty (for receivers),
// 0 without the blocking flag, else a sleep on the queue's own thread
// queue and another look. 1 once the transfer can go ahead.
bool wait_for_room(CpuContext *ctx, auto site_, u32 queue, u32 flags, bool sending) {
    for (;;) {
        LOOP_BACK();
        const i32 count = (i32)mem_read32(queue + MQ_COUNT);
        const bool blocked = sending ? (i32)mem_read32(queue + MQ_CAPACITY) <= count : count == 0;
        if (!blocked) return true;
        if ((flags & 1) == 0) return false;
        R(0) = sending ? queue : queue + MQ_RECEIVERS;
        CALL(os_sleep_thread, site_.entry + 4 * 8);
    }
}

}  // namespace

// r0 = queue, r1 = buffer, r2 = capacity in messages.
GUEST_FN(main, 0x0200DDB4, ARM, os_init_message_queue) {
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 0, 0);
    mem_write32(R(0) + MQ_RECEIVERS + 4, 0);
    mem_write32(R(0) + MQ_RECEIVERS, 0);
    mem_write32(R(0) + MQ_BUFFER, R(1));
    mem_write32(R(0) + MQ_CAPACITY, R(2));
    mem_write32(R(0) + MQ_FIRST, 0);
    mem_write32(R(0) + MQ_COUNT, 0);
    RETURN();
}

// r0 = queue, r1 = message, r2 = flags (bit 0: wait for room): appends the
// message. 1 sent, 0 full and not waiting.
GUEST_FN(main, 0x0200DDDC, ARM, os_send_message) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = IRQ_DISABLE();
    u32 result = 0;
    if (wait_for_room(ctx, site_, R(4), R(6), true)) {
        const u32 count = mem_read32(R(4) + MQ_COUNT);
        const u32 index = ring_index(mem_read32(R(4) + MQ_FIRST) + count, mem_read32(R(4) + MQ_CAPACITY));
        mem_write32(mem_read32(R(4) + MQ_BUFFER) + 4 * index, R(5));
        mem_write32(R(4) + MQ_COUNT, count + 1);
        R(0) = R(4) + MQ_RECEIVERS;
        CALL(os_wakeup_queue);
        result = 1;
    }
    IRQ_RESTORE(R(7));
    R(0) = result;
    POP_RETURN();
}

// r0 = queue, r1 = address for the message or 0, r2 = flags (bit 0: wait
// for a message): takes the front message. 1 received, 0 empty and not
// waiting.
GUEST_FN(main, 0x0200DE70, ARM, os_receive_message) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = IRQ_DISABLE();
    u32 result = 0;
    if (wait_for_room(ctx, site_, R(4), R(6), false)) {
        const u32 first = mem_read32(R(4) + MQ_FIRST);
        if (R(5) != 0) mem_write32(R(5), mem_read32(mem_read32(R(4) + MQ_BUFFER) + 4 * first));
        mem_write32(R(4) + MQ_FIRST, ring_index(first + 1, mem_read32(R(4) + MQ_CAPACITY)));
        mem_write32(R(4) + MQ_COUNT, mem_read32(R(4) + MQ_COUNT) - 1);
        R(0) = R(4);
        CALL(os_wakeup_queue);
        result = 1;
    }
    IRQ_RESTORE(R(7));
    R(0) = result;
    POP_RETURN();
}

// r0 = queue, r1 = message, r2 = flags (bit 0: wait for room): puts the
// message in front, to be received next. 1 sent, 0 full and not waiting.
GUEST_FN(main, 0x0200DF14, ARM, os_jam_message) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = IRQ_DISABLE();
    u32 result = 0;
    if (wait_for_room(ctx, site_, R(4), R(6), true)) {
        const u32 capacity = mem_read32(R(4) + MQ_CAPACITY);
        const u32 first = ring_index(mem_read32(R(4) + MQ_FIRST) + capacity - 1, capacity);
        mem_write32(R(4) + MQ_FIRST, first);
        mem_write32(mem_read32(R(4) + MQ_BUFFER) + 4 * first, R(5));
        mem_write32(R(4) + MQ_COUNT, mem_read32(R(4) + MQ_COUNT) + 1);
        R(0) = R(4) + MQ_RECEIVERS;
        CALL(os_wakeup_queue);
        result = 1;
    }
    IRQ_RESTORE(R(7));
    R(0) = result;
    POP_RETURN();
}

// r0 = queue, r1 = address for the message or 0, r2 = flags (bit 0: wait
// for a message): copies the front message and leaves it in place. 1 read,
// 0 empty and not waiting.
GUEST_FN(main, 0x0200DFB0, ARM, os_read_message) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = IRQ_DISABLE();
    u32 result = 0;
    if (wait_for_room(ctx, site_, R(4), R(6), false)) {
        const u32 first = mem_read32(R(4) + MQ_FIRST);
        if (R(5) != 0) mem_write32(R(5), mem_read32(mem_read32(R(4) + MQ_BUFFER) + 4 * first));
        result = 1;
    }
    IRQ_RESTORE(R(7));
    R(0) = result;
    POP_RETURN();
}
