// The render worker pool.
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include "render_pool_checks.h"

namespace {

// Declared first: the children it forks must not inherit a started pool.
// The thread count from QM_RTHREADS, in a child that starts its own pool.
int threads_with(const char *value) {
    pid_t pid = fork();
    if (pid == 0) {
        if (value) setenv("QM_RTHREADS", value, 1);
        else unsetenv("QM_RTHREADS");
        _exit(render_threads_start());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int> order;
void record_order(void *, int item, int) { order.push_back(item); }

TEST(RenderPoolStart, ThreadCountFromTheEnvironment) {
    EXPECT_EQ(threads_with("40"), 16);
    EXPECT_EQ(threads_with("0"), 1);
    EXPECT_EQ(threads_with("-4"), 1);
    EXPECT_EQ(threads_with("3"), 3);
    const int cpus = threads_with(nullptr);
    EXPECT_GE(cpus, 1);
    EXPECT_LE(cpus, 16);
    // One thread: every job runs on the caller in item order.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QM_RTHREADS", "1", 1);
        if (render_threads_start() != 1) _exit(2);
        parallel_for(record_order, nullptr, 5);
        for (int i = 0; i < 5; i++)
            if (order.size() != 5 || order[i] != i) _exit(3);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RenderPool, EveryItemRunsExactlyOnce) { pool_check_every_item_once(); }
TEST(RenderPool, EmptyJobRunsNothing) { pool_check_empty_job(); }
TEST(RenderPool, ResultsAreVisibleAfterTheJob) { pool_check_results_visible(); }

TEST(RenderPool, TwiceTheThreadCount) {
    const int threads = render_threads_start();
    PoolCounts c(2 * threads);
    parallel_for_2x(pool_count_item, &c);
    for (int i = 0; i < 2 * threads; i++) EXPECT_EQ(c.hits[i].load(), 1);
    EXPECT_EQ(c.seen_items[0], 2 * threads);
}

}  // namespace
