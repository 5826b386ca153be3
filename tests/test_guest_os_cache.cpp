// Cache and write-buffer maintenance: which lines each routine touches, in
// which order, as the coprocessor sees the operations.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

// "op value" per operation: op is the CRm,opcode2 pair.
std::vector<std::string> ops;
void observe(u32 instruction, u32 value) {
    char b[40];
    snprintf(b, sizeof b, "%u,%u %08x", instruction & 0xF, (instruction >> 5) & 7, value);
    ops.push_back(b);
}
std::string op(u32 crm, u32 op2, u32 value) {
    char b[40];
    snprintf(b, sizeof b, "%u,%u %08x", crm, op2, value);
    return b;
}

class GuestCache : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        ops.clear();
        cp15_cache_observer = observe;
    }
    void TearDown() override {
        cp15_cache_observer = nullptr;
        GuestTest::TearDown();
    }
    std::vector<std::string> run(GuestFn fn, u32 start = 0, u32 size = 0) {
        ops.clear();
        R(0) = start;
        R(1) = size;
        call(fn);
        return ops;
    }
};

TEST_F(GuestCache, RangesCoverEveryLineFromTheStartsLineAndAtLeastOne) {
    const struct { u32 start, size; std::vector<u32> lines; } cases[] = {
        {0x02100000, 0, {0x02100000}},
        {0x02100010, 0, {0x02100000}},
        {0x02100010, 32, {0x02100000, 0x02100020}},
        {0x02100000, 32, {0x02100000}},
        {0x02100000, 33, {0x02100000, 0x02100020}},
        {0x0210001F, 2, {0x02100000, 0x02100020}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> invalidate, store, flush, code;
        for (u32 line : c.lines) {
            invalidate.push_back(op(6, 1, line));
            store.push_back(op(10, 1, line));
            flush.push_back(op(10, 4, 0));
            flush.push_back(op(14, 1, line));
            code.push_back(op(5, 1, line));
        }
        EXPECT_EQ(run(dc_invalidate_range, c.start, c.size), invalidate) << std::hex << c.start << " " << c.size;
        EXPECT_EQ(run(dc_store_range, c.start, c.size), store) << std::hex << c.start << " " << c.size;
        EXPECT_EQ(run(dc_flush_range, c.start, c.size), flush) << std::hex << c.start << " " << c.size;
        EXPECT_EQ(run(ic_invalidate_range, c.start, c.size), code) << std::hex << c.start << " " << c.size;
    }
}

TEST_F(GuestCache, WholeCacheLoopsRunWayMajorOverAll128Lines) {
    std::vector<std::string> store, flush;
    for (u32 way = 0; way < 4; way++)
        for (u32 set = 0; set < 32; set++) {
            store.push_back(op(10, 2, way << 30 | set << 5));
            flush.push_back(op(10, 4, 0));
            flush.push_back(op(14, 2, way << 30 | set << 5));
        }
    EXPECT_EQ(run(dc_store_all), store);
    EXPECT_EQ(run(dc_flush_all), flush);
    EXPECT_EQ(run(dc_invalidate_all), std::vector<std::string>{op(6, 0, 0)});
    EXPECT_EQ(run(dc_wait_write_buffer), std::vector<std::string>{op(10, 4, 0)});
    EXPECT_EQ(run(ic_invalidate_all), std::vector<std::string>{op(5, 0, 0)});
}

}  // namespace
