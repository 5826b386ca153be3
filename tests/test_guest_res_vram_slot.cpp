// The resource VRAM slot: its buffer and VRAM reservations, the file load
// into the buffer, and the binding of a texture block to the reserved
// VRAM, a part larger than its reservation left unbound.
#include "guest_fixture.h"
#include <string>
#include <vector>

namespace {

constexpr u32 SLOT = 0x02100000, BLOCK = 0x02100100, HEAP = 0x02200000;
constexpr u32 TEX_ALLOC = 0x02190000, PLTT_ALLOC = 0x02190100;
std::vector<std::string> calls;

std::string args(const char *what, CpuContext *ctx, int n) {
    std::string s = what;
    for (int i = 0; i < n; i++) s += " " + std::to_string(ctx->r[i]);
    return s;
}

class ResVramSlot : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        mem_write32(0x027E0CE4, HEAP);
        mem_write32(0x020574B4, TEX_ALLOC);
        mem_write32(0x020574AC, PLTT_ALLOC);
        // Keys: the size in the high half, a location in the low half.
        dispatch_register_host(TEX_ALLOC, 0, [](CpuContext *ctx) {
            calls.push_back(args("tex", ctx, 3));
            ctx->r[0] = (ctx->r[0] >> 4) << 16 | (ctx->r[1] ? 0x8000A000u : 0x0100);
        });
        dispatch_register_host(PLTT_ALLOC, 0, [](CpuContext *ctx) {
            calls.push_back(args("pltt", ctx, 3));
            ctx->r[0] = (ctx->r[0] >> 3) << 16 | 0x40;
        });
        dispatch_register_host(ADDR(exp_heap_alloc), 1, [](CpuContext *ctx) {
            calls.push_back(args("alloc", ctx, 3));
            ctx->r[0] = 0x02180000;
        });
        dispatch_register_host(ADDR(exp_heap_free), 1, [](CpuContext *ctx) { calls.push_back(args("free", ctx, 2)); });
        dispatch_register_host(ADDR(g3d_tex_load), 0, [](CpuContext *ctx) { calls.push_back(args("tex load", ctx, 2)); });
        dispatch_register_host(ADDR(g3d_pltt_load), 0, [](CpuContext *ctx) { calls.push_back(args("pltt load", ctx, 2)); });
    }
    void setup(u32 buffer, u32 tex, u32 tex4x4, u32 pltt, u32 four_colour) {
        call_with(res_slot_init, {SLOT, 0x8000, tex, tex4x4}, {pltt, four_colour, buffer});
    }
    void block(u32 tex_units8, u32 tex4x4_units8, u32 pltt_units8) {
        mem_write16(BLOCK + 12, tex_units8);
        mem_write16(BLOCK + 28, tex4x4_units8);
        mem_write16(BLOCK + 48, pltt_units8);
        mem_write16(BLOCK + 16, 0xFFFF);
        mem_write16(BLOCK + 32, 0x8001);
        mem_write16(BLOCK + 50, 0xFFFF);
        mem_write32(BLOCK + 8, 0xEEEE);
        mem_write32(BLOCK + 24, 0xEEEE);
        mem_write32(BLOCK + 44, 0xEEEE);
    }
};

TEST_F(ResVramSlot, SetUpReservesBufferAndVram) {
    setup(0, 0x4000, 0x800, 1, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"alloc " + std::to_string(HEAP) + " 32768 4", "tex 16384 0 0",
                                               "tex 2048 1 0", "pltt 16 1 1"}));
    EXPECT_EQ(mem_read32(SLOT + 0), 0x02180000u);
    EXPECT_EQ(mem_read32(SLOT + 8), 0x04000100u);
    EXPECT_EQ(mem_read32(SLOT + 12), 0x8080A000u);
    EXPECT_EQ(mem_read32(SLOT + 16), 0x00020040u);
    calls.clear();
    EXPECT_EQ(call_with(res_slot_release, {SLOT}), SLOT);
    EXPECT_EQ(calls, (std::vector<std::string>{"free " + std::to_string(HEAP) + " " + std::to_string(0x02180000)}));

    // A given buffer is never freed; parts of size 0 reserve nothing.
    calls.clear();
    setup(0x06800000, 0x1000, 0, 0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"tex 4096 0 0"}));
    EXPECT_EQ(mem_read32(SLOT + 12), 0u);
    EXPECT_EQ(mem_read32(SLOT + 16), 0u);
    call_with(res_slot_release, {SLOT});
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ResVramSlot, BindingReusesTheReservation) {
    setup(0x06800000, 0x4000, 0x800, 0x100, 0);
    calls.clear();
    block(0x100, 0, 0x11);  // 2048 bytes of textures, no 4x4, 136 bytes of palettes
    call_with(res_slot_bind_textures, {SLOT, BLOCK});
    EXPECT_EQ(mem_read32(SLOT + 24), 2048u);
    EXPECT_EQ(mem_read32(SLOT + 28), 0u);
    EXPECT_EQ(mem_read32(SLOT + 32), 136u);
    EXPECT_EQ(mem_read32(BLOCK + 8), 0x00800100u);  // the reservation's place, the block's size
    EXPECT_EQ(mem_read32(BLOCK + 24), 0u);
    EXPECT_EQ(mem_read32(BLOCK + 44), 0x00110040u);
    EXPECT_EQ(mem_read16(BLOCK + 16), 0xFFFEu);
    EXPECT_EQ(mem_read16(BLOCK + 50), 0xFFFEu);
    EXPECT_EQ(mem_read8(SLOT + 36), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"tex load " + std::to_string(BLOCK) + " 1",
                                               "pltt load " + std::to_string(BLOCK) + " 1"}));

    // No palettes: no palette key, no palette upload.
    calls.clear();
    block(0x100, 0x40, 0);
    call_with(res_slot_bind_textures, {SLOT, BLOCK});
    EXPECT_EQ(mem_read32(BLOCK + 24), 0x8020A000u);
    EXPECT_EQ(mem_read32(BLOCK + 44), 0xEEEEu);
    EXPECT_EQ(calls, (std::vector<std::string>{"tex load " + std::to_string(BLOCK) + " 1"}));
}

// A block larger than the reservation would overwrite the VRAM after it.
TEST_F(ResVramSlot, OversizedPartsAreNotBound) {
    setup(0x06800000, 0x800, 0, 0x100, 0);
    calls.clear();
    block(0x101, 0, 0x21);  // 2056 bytes (2064 rounded) of textures into 2048; 264 into 256
    call_with(res_slot_bind_textures, {SLOT, BLOCK});
    EXPECT_EQ(mem_read32(BLOCK + 8), 0xEEEEu);
    EXPECT_EQ(mem_read32(BLOCK + 44), 0xEEEEu);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ResVramSlot, FileLoadIntoTheBuffer) {
    static std::vector<u32> seen;
    seen.clear();
    dispatch_register_host(ADDR(file_load_align16), 1, [](CpuContext *ctx) {
        seen.insert(seen.end(), {ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3], mem_read32(ctx->r[13]) & 0xFF});
        mem_write32(ctx->r[3], 1234);
        ctx->r[0] = ctx->r[1];
    });
    dispatch_register_host(ADDR(model_res_setup), 1, [](CpuContext *ctx) {
        const u32 sp = ctx->r[13];
        seen.insert(seen.end(), {ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3], mem_read32(sp) & 0xFF,
                                 mem_read32(sp + 4), mem_read32(sp + 8)});
    });
    setup(0x06800000, 0, 0, 0, 0);
    call_with(res_slot_load_file, {SLOT, 0x020E0000, 1, 2}, {1, 3, 4});
    EXPECT_EQ(seen, (std::vector<u32>{0x020E0000, 0x06800000, 0x8000, SLOT + 20, 1, 0x06800000, 1, 2, 3, 4, SLOT, 0}));
    EXPECT_EQ(mem_read32(SLOT + 20), 1234u);
}

}  // namespace
