// The render worker pool under ThreadSanitizer: built with
// -fsanitize=thread together with the pool's own source, so any data race
// in handing out items or waking workers fails the run.
#include <cstdlib>
#include "render_pool_checks.h"

// The pool asks the log for the processor count; this program has no log.
int cpu_count() { return 8; }

namespace {
struct PoolEnv : testing::Environment {
    void SetUp() override { setenv("QM_RTHREADS", "8", 1); }
};
testing::Environment *const env = testing::AddGlobalTestEnvironment(new PoolEnv);

TEST(RenderPoolTsan, EveryItemRunsExactlyOnce) { pool_check_every_item_once(); }
TEST(RenderPoolTsan, EmptyJobRunsNothing) { pool_check_empty_job(); }
TEST(RenderPoolTsan, ResultsAreVisibleAfterTheJob) { pool_check_results_visible(); }
}  // namespace
