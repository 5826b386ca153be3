// Guest waits that only the ARM7 can end: the inter-processor handshake, a
// service waiting for its ARM7 counterpart to register, the sound driver's
// command lists, a send FIFO that the ARM7 never drains. The guest code keeps
// waiting exactly as the game does; the runtime only makes sure that a wait
// the ARM7 never ends is reported instead of hanging the program silently.
//
// A guest wait loop takes its start with guest_wait_begin and calls
// guest_wait_round on every round:
//
//     const u64 start = guest_wait_begin();
//     while (!answered) {
//         LOOP_BACK();
//         guest_wait_round(start, "sound driver registration");
//         ...
//     }
#pragma once
#include "types.h"

// Emulated cycles a wait may last before it counts as never ending: 60
// emulated seconds, far beyond any answer of a working ARM7 program.
extern u64 guest_wait_limit;
static const u64 GUEST_WAIT_LIMIT_DEFAULT = 60ull * 33513982ull;

// Called on every round of a wait, before the limit is checked: a scripted
// ARM7 side for tests. Null in the program, where the ARM7 runs as emulated
// time passes.
extern void (*guest_wait_peer)();

// The start of a wait: the current emulated cycle.
u64 guest_wait_begin();
// One round of a wait begun at `start`. Once the wait has lasted longer than
// guest_wait_limit it is fatal, naming `what` the guest was waiting for.
void guest_wait_round(u64 start, const char *what);
// A halt that only the ARM7 can end (the console asleep until the ARM7 wakes
// it): lets emulated time run from event to event, as a halted processor
// does, until an enabled interrupt is pending, each step a round of the wait
// begun at `start`. It takes no interrupt itself: the guest's halt that
// follows finds the interrupt pending and takes it.
void guest_wait_halt(u64 start, const char *what);
