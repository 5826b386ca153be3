// Checks of the render worker pool shared by the plain test program and the
// one built with ThreadSanitizer: every item runs exactly once, jobs follow
// one another without losing or repeating items, and an empty job runs
// nothing.
#pragma once
#include <gtest/gtest.h>
#include <atomic>
#include <vector>
#include "render_pool.h"

struct PoolCounts {
    std::vector<std::atomic<int>> hits;
    std::vector<int> seen_items;  // the item count fn was given, per item
    explicit PoolCounts(int n) : hits(n), seen_items(n) {}
};

inline void pool_count_item(void *data, int item, int items) {
    PoolCounts &c = *(PoolCounts *)data;
    c.hits[item].fetch_add(1, std::memory_order_relaxed);
    c.seen_items[item] = items;
}

inline void pool_check_every_item_once() {
    const int threads = render_threads_start();
    ASSERT_GE(threads, 1);
    ASSERT_LE(threads, 16);
    for (int n : {1, 2, 3, 16, 17, 100, 1000}) {
        for (int round = 0; round < 50; round++) {
            PoolCounts c(n);
            parallel_for(pool_count_item, &c, n);
            for (int i = 0; i < n; i++) {
                ASSERT_EQ(c.hits[i].load(), 1) << "n " << n << " item " << i;
                ASSERT_EQ(c.seen_items[i], n);
            }
        }
    }
}

inline void pool_never_called(void *, int, int) { ADD_FAILURE() << "an empty job ran an item"; }

inline void pool_check_empty_job() {
    parallel_for(pool_never_called, nullptr, 0);
    parallel_for(pool_never_called, nullptr, -3);
}

// Items write disjoint parts of a buffer that the caller reads afterwards.
inline void pool_fill(void *data, int item, int items) {
    std::vector<int> &v = *(std::vector<int> *)data;
    for (size_t i = (size_t)item * v.size() / items; i < (size_t)(item + 1) * v.size() / items; i++) v[i] = (int)i * 3;
}

inline void pool_check_results_visible() {
    std::vector<int> v(100000);
    for (int round = 0; round < 20; round++) {
        std::fill(v.begin(), v.end(), -1);
        parallel_for_2x(pool_fill, &v);
        for (size_t i = 0; i < v.size(); i++) ASSERT_EQ(v[i], (int)i * 3);
    }
}
