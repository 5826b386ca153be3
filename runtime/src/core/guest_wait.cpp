// Reporting guest waits that the ARM7 never ends (see guest_wait.h).
#include "guest_wait.h"
#include "devices.h"
#include "machine.h"
#include "log.h"
#include "scheduler.h"

u64 guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
void (*guest_wait_peer)();

u64 guest_wait_begin() { return sched.cycles; }

void guest_wait_round(u64 start, const char *what) {
    if (guest_wait_peer) guest_wait_peer();
    const u64 waited = sched.cycles - start;
    if (QM_LIKELY(waited <= guest_wait_limit)) return;
    ipc_status_log();
    rt_fatal("ARM9 waited %.1f s for the ARM7 (%s) without an answer; ARM7 at %08x (deadlock)\n",
             (double)waited / (double)(u32)CYCLES_PER_SECOND, what, arm7_pc());
}

void guest_wait_halt(u64 start, const char *what) {
    const u64 halted = sched.cycles;
    while ((machine.ie & machine.if_) == 0) {
        guest_wait_round(start, what);
        const u64 next = sched_next_event();
        sched_advance(next > sched.cycles ? next - sched.cycles : 1);
    }
    sched.idle += sched.cycles - halted;
}
