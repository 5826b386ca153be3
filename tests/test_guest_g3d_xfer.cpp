// The video-memory transfer queue: refusal when full, wrap of the ring,
// draining in order with the cache written back before each copy, the
// loader entries' argument handling.
#include "guest_fixture.h"
#include <string>
#include "g3d_test_data.h"

using namespace g3d_data;

namespace {
std::vector<std::string> calls;
std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}
void loader(CpuContext *c) { calls.push_back("load " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2])); }
void flush(CpuContext *c) { calls.push_back("flush " + hex(c->r[0]) + " " + hex(c->r[1])); }
constexpr u32 QUEUE = 0x0205AD94, ARRAY = 0x02062CEC, LOADER = 0x02300000;
}  // namespace

class G3dXfer : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        calls.clear();
        dispatch_register_host(LOADER, 0, loader);
        dispatch_register_host(ADDR(dc_flush_range), 0, flush);
        for (u32 k = 0; k < 36; k++) mem_write32(XFER_LOADERS + 4 * k, LOADER);
        R(0) = ARRAY; R(1) = 12;
        call(vram_xfer_init);
    }
    u32 request(u32 kind, u32 dest, u32 src, u32 size) {
        R(0) = kind; R(1) = dest; R(2) = src; R(3) = size;
        call(vram_xfer_request);
        return R(0);
    }
    u32 head() { return mem_read16(QUEUE + 8); }
    u32 tail() { return mem_read16(QUEUE + 10); }
    u32 count() { return mem_read16(QUEUE + 12); }
    u32 total() { return mem_read32(QUEUE + 16); }
};

TEST_F(G3dXfer, FullQueueRefuses) {
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(request(0, 0x100 * i, 0x02100000 + i, 16), 1u);
    EXPECT_EQ(request(0, 0, 0x02200000, 64), 0u);
    EXPECT_EQ(count(), 12u);
    EXPECT_EQ(total(), 12u * 16);
    EXPECT_EQ(tail(), 0u);  // wrapped
    // The task stores the source before the destination.
    EXPECT_EQ(mem_read32(ARRAY + 16 * 3 + 4), 0x02100003u);
    EXPECT_EQ(mem_read32(ARRAY + 16 * 3 + 8), 0x300u);
}

TEST_F(G3dXfer, DrainRunsInOrderAndWraps) {
    for (u32 round = 0; round < 3; round++) {
        for (u32 i = 0; i < 5; i++) request(1, i, 0x02100000 + 0x10 * i, 4 + i);
        calls.clear();
        call(vram_xfer_process_all);
        ASSERT_EQ(calls.size(), 10u);
        EXPECT_EQ(calls[0], "flush 2100000 4");
        EXPECT_EQ(calls[1], "load 2100000 0 4");
        EXPECT_EQ(calls[9], "load 2100040 4 8");
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(head(), tail());
        EXPECT_EQ(total(), 0u);
    }
    EXPECT_EQ(head(), 15u % 12);
}

TEST_F(G3dXfer, IndexHelpers) {
    R(0) = QUEUE; R(1) = 11;
    call(vram_xfer_next_index);
    EXPECT_EQ(R(0), 0u);
    R(0) = QUEUE;
    call(vram_xfer_is_empty);
    EXPECT_EQ(R(0), 1u);
    R(0) = QUEUE;
    call(vram_xfer_pop);
    EXPECT_EQ(R(0), 0u);
}

// Loader entries: the clear-image ones drop the destination; the jump
// entries reach their loader with the arguments untouched.
TEST_F(G3dXfer, LoaderEntries) {
    dispatch_register_host(ADDR(gx_begin_load_clear_image), 0, [](CpuContext *) { calls.push_back("begin"); });
    dispatch_register_host(ADDR(gx_end_load_clear_image), 0, [](CpuContext *) { calls.push_back("end"); });
    dispatch_register_host(ADDR(gx_load_clear_depth), 0, [](CpuContext *c) {
        calls.push_back("depth " + hex(c->r[0]) + " " + hex(c->r[1]));
    });
    dispatch_register_host(ADDR(gx_load_sub_bg2_scr), 0, [](CpuContext *c) {
        calls.push_back("sub bg2 scr " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]));
    });
    mem_write32(XFER_LOADERS + 4 * 3, FN_PTR(vram_xfer_load_clear_depth));
    mem_write32(XFER_LOADERS + 4 * 28, FN_PTR(vram_xfer_veneer_02017B68));
    request(3, 0x999, 0x02100000, 0x40);
    request(28, 0x80, 0x02100100, 0x20);
    call(vram_xfer_process_all);
    EXPECT_EQ(calls, (std::vector<std::string>{"flush 2100000 40", "begin", "depth 2100000 40", "end",
                                               "flush 2100100 20", "sub bg2 scr 2100100 80 20"}));
}

// A kind past the loader table calls whatever word lies there: the
// dispatcher stops the program and names the address.
TEST_F(G3dXfer, UncheckedKindReachesTheDispatcher) {
    mem_write32(XFER_LOADERS + 4 * 200, 0x0BAD0000);
    request(200, 0, 0x02100000, 4);
    EXPECT_EXIT(call(vram_xfer_process_all), testing::ExitedWithCode(2), "0bad0000");
}
