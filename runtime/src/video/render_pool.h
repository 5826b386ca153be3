// The render worker pool: one job at a time, split into items that the
// workers and the calling main thread take with a single compare-exchange.
#pragma once
#include "types.h"

enum { RENDER_THREADS_MAX = 16 };

typedef void (*ParallelFn)(void *data, int item, int items);

// The thread count (the main thread counts as one), starting the workers on
// the first call: QM_RTHREADS or the processor count, clamped to 1-16.
int render_threads_start();
// Runs fn(data, i, n) for every i in 0 .. n - 1 and returns when all have
// finished; n of 0 or less runs nothing. fn must not call parallel_for.
void parallel_for(ParallelFn fn, void *data, int n);
// The pool's number for the calling thread: 1 up to the thread count - 1
// on the workers, 0 on any other thread (the one calling parallel_for).
// Scratch kept per number is never used by two items at once.
int render_worker_index();
// The same with n = 2 x the thread count.
void parallel_for_2x(ParallelFn fn, void *data);
