// The render worker pool. Items are handed out through one 64-bit word
// (generation in the high half, next item in the low half); the mutex and
// condition variable only put idle workers to sleep and wake them.
//
// A job's function, data and item count live in the slot of its
// generation's parity. A worker late from the previous job can still read
// the item count of its own generation while the next job is being set up:
// with one shared slot it could read the new count, claim an item past the
// end of the old job and run it on the new job's data before that job is
// published.
#include "render_pool.h"
#include <pthread.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include "log.h"

namespace {

enum { THREADS_MAX = RENDER_THREADS_MAX, SPIN_POLLS = 4000 };

struct Pool {
    int threads = -1;
    pthread_t workers[THREADS_MAX];
    std::atomic<ParallelFn> fn[2] = {nullptr, nullptr};
    std::atomic<void *> data[2] = {nullptr, nullptr};
    std::atomic<int> items[2] = {0, 0};
    std::atomic<u64> work{0};
    std::atomic<u32> done{0};
    u32 generation = 0;
    int waiting = 0;  // guarded by mutex
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
};
Pool pool;
thread_local int worker_index;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void run_items(u32 generation) {
    u64 word = pool.work.load(std::memory_order_acquire);
    for (;;) {
        if ((u32)(word >> 32) != generation) return;
        const int n = pool.items[generation & 1].load(std::memory_order_relaxed);
        const u32 i = (u32)word;
        if (i >= (u32)n) return;
        if (!pool.work.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        pool.fn[generation & 1].load(std::memory_order_relaxed)(pool.data[generation & 1].load(std::memory_order_relaxed),
                                                              (int)i, n);
        pool.done.fetch_add(1, std::memory_order_acq_rel);
        word = pool.work.load(std::memory_order_acquire);
    }
}

void *worker_main(void *arg) {
    worker_index = (int)(intptr_t)arg;
    u32 seen = 0;
    for (;;) {
        int polls = 0;
        u32 g;
        while ((g = (u32)(pool.work.load(std::memory_order_acquire) >> 32)) == seen) {
            if (++polls < SPIN_POLLS) {
                cpu_pause();
                continue;
            }
            pthread_mutex_lock(&pool.mutex);
            pool.waiting++;
            while ((u32)(pool.work.load(std::memory_order_acquire) >> 32) == seen)
                pthread_cond_wait(&pool.cond, &pool.mutex);
            pool.waiting--;
            pthread_mutex_unlock(&pool.mutex);
            polls = 1;
        }
        seen = g;
        run_items(g);
    }
    return nullptr;
}

}  // namespace

int render_threads_start() {
    if (pool.threads > 0) return pool.threads;
    const char *env = getenv("QM_RTHREADS");
    long request = env ? strtol(env, nullptr, 10) : cpu_count();
    int count = request < 1 ? 1 : request > THREADS_MAX ? THREADS_MAX : (int)request;
    pool.threads = 1;
    for (int k = 1; k < count; k++) {
        if (pthread_create(&pool.workers[k - 1], nullptr, worker_main, (void *)(intptr_t)k) != 0) break;
        pthread_detach(pool.workers[k - 1]);
        pool.threads = k + 1;
    }
    return pool.threads;
}

void parallel_for(ParallelFn fn, void *data, int n) {
    // Nothing to do is nothing to run: a caller with an empty job must not
    // see its function called with an item that does not exist.
    if (n <= 0) return;
    const int threads = render_threads_start();
    if (threads == 1 || n < 2) {
        for (int i = 0; i < n; i++) fn(data, i, n);
        return;
    }
    const u32 g = ++pool.generation;
    pool.fn[g & 1].store(fn, std::memory_order_relaxed);
    pool.data[g & 1].store(data, std::memory_order_relaxed);
    pool.items[g & 1].store(n, std::memory_order_relaxed);
    pool.done.store(0, std::memory_order_relaxed);
    pool.work.store((u64)g << 32, std::memory_order_release);
    pthread_mutex_lock(&pool.mutex);
    if (pool.waiting > 0) pthread_cond_broadcast(&pool.cond);
    pthread_mutex_unlock(&pool.mutex);
    run_items(g);
    while (pool.done.load(std::memory_order_acquire) < (u32)n) cpu_pause();
}

int render_worker_index() { return worker_index; }

void parallel_for_2x(ParallelFn fn, void *data) { parallel_for(fn, data, 2 * render_threads_start()); }
