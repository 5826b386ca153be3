// Runs a function on the main guest fiber inside a test, then comes back.
#pragma once
#include "runtime.h"

inline void *fiber_runner_return[5];
inline void (*fiber_runner_body)();

inline void fiber_runner_trampoline() {
    fiber_runner_body();
    __builtin_longjmp(fiber_runner_return, 1);
}

inline void run_on_main_fiber(void (*fn)()) {
    fiber_runner_body = fn;
    if (__builtin_setjmp(fiber_runner_return) == 0) fiber_start_main(fiber_runner_trampoline);
}
