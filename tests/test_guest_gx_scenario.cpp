// A frame's preparation from start to end: a compressed texture arrives in
// chunks and is unpacked as a stream, a Huffman-packed palette is unpacked
// whole; both go into video memory by DMA (the texture across the gap between
// two non-adjacent banks); a display list that uses them is built in memory,
// closed and sent to the geometry FIFO in interrupt-paced chunks, after
// which the caller's callback runs.
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_irq_stand_in.h"
#include "io_recorder.h"
#include "lz77_test_data.h"
#include "program_data.h"

using namespace lz77_test_data;

namespace {

enum : u32 {
    FILE_DATA = 0x02100000,   // the compressed texture as read from the file
    TEXTURE = 0x02140000,     // unpacked
    PALETTE_PACKED = 0x02160000,
    PALETTE = 0x02170000,
    STREAM_CTX = 0x02180000,
    BUILDER = 0x02190000,
    LIST = 0x021A0000,
    WORK = 0x02310000,
    GX_CHANNEL = 0x027E0000,
    CALLBACK = 0x02FD0000,
    TEX_OFFSET = 0x1F000,     // the texture straddles slot 0 (bank A) and slot 1 (bank C)
};

std::vector<std::string> trail;

class GuestGxScenario : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        timers_reset();
        dma_reset();
        gx_reset();
        os_irq_stand_in::install(ctx);
        program_data::gx_texture_tables();
        program_data::huffman_templates();
        // The bank manager: texture banks A and C, switched to LCDC mode and
        // back by the test itself.
        dispatch_register_host(ADDR(gx_tex_bank_to_lcdc), 0, [](CpuContext *c) {
            mem_write8(0x04000240, 0x80);
            mem_write8(0x04000242, 0x80);
            c->r[0] = 0x05;
        });
        dispatch_register_host(ADDR(gx_set_bank_for_tex), 0, [](CpuContext *c) {
            trail.push_back("texture banks back " + std::to_string(c->r[0]));
        });
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) { trail.push_back("list sent " + std::to_string(c->r[0])); });
    }
    void put(u32 address, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) mem_write8(address + (u32)i, bytes[i]);
    }
    void args(std::initializer_list<u32> regs) {
        u32 i = 0;
        for (u32 v : regs) R(i++) = v;
    }
};

TEST_F(GuestGxScenario, TextureAndPaletteLoadThenTheListDrawingThemGoesOut) {
    mem_write32(GX_CHANNEL, 2);

    // The texture: 8 KiB, unpacked as its file arrives in 700-byte reads.
    const std::vector<u8> texture = sample(11, 0x2000);
    const std::vector<u8> packed = lz_compress(texture);
    put(FILE_DATA, packed);
    args({STREAM_CTX, TEXTURE, FILE_DATA});
    call(uncompress_lz_stream_init);
    u32 left = 1;
    for (u32 at = 4; at < packed.size() && left != 0; at += 700) {
        args({STREAM_CTX, FILE_DATA + at, std::min<u32>(700, (u32)packed.size() - at)});
        call(uncompress_lz_stream8);
        left = R(0);
    }
    ASSERT_EQ(left, 0u);

    // The palette: 256 colours, Huffman-packed by the game's compressor.
    std::vector<u8> palette;
    for (u32 i = 0; i < 512; i++) palette.push_back((u8)(i % 8 == 1 ? 0x7C : i % 3));
    put(PALETTE + 0x1000, palette);
    stack_args({WORK});
    args({PALETTE + 0x1000, 512, PALETTE_PACKED, 8});
    call(huff_compress);
    SP += 4;
    ASSERT_GT(R(0), 0u);
    args({PALETTE_PACKED, PALETTE});
    call(uncompress_huffman);

    // Into video memory.
    args({PALETTE, 0, 512});
    call(gx_load_bg_pltt);
    call(gx_begin_load_tex);
    args({TEXTURE, TEX_OFFSET, 0x2000});
    call(gx_load_tex);
    call(gx_end_load_tex);
    EXPECT_EQ(trail, (std::vector<std::string>{"texture banks back 5"}));
    for (u32 i = 0; i < 512; i++) ASSERT_EQ(mem_read8(0x05000000 + i), palette[i]) << i;
    for (u32 i = 0; i < 0x1000; i++) ASSERT_EQ(mem_read8(0x06800000 + TEX_OFFSET + i), texture[i]) << i;
    for (u32 i = 0x1000; i < 0x2000; i++) ASSERT_EQ(mem_read8(0x06840000 + i - 0x1000), texture[i]) << i;

    // The display list: material, texture, then 200 triangles.
    args({BUILDER, LIST, 0x4000});
    call(gx_cmdlist_open);
    args({BUILDER, 0x7FFF, 0x2108, 1});
    call(gx_cmdlist_dif_amb);
    stack_args({5, 0, 0, 0, TEX_OFFSET});
    args({BUILDER, 3, 0, 5});
    call(gx_cmdlist_tex_image_param);
    SP += 20;
    args({BUILDER, 0x20, 3});
    call(gx_cmdlist_tex_pltt_base);
    args({BUILDER, 0});
    call(gx_cmdlist_begin_vtxs);
    for (u32 t = 0; t < 200; t++) {
        args({BUILDER, t, 0x1000, 0xFFFF});
        call(gx_cmdlist_vtx16);
    }
    args({BUILDER});
    call(gx_cmdlist_end_vtxs);
    args({BUILDER});
    call(gx_cmdlist_close);
    const u32 size = R(0);
    ASSERT_EQ(size, 4u * (2 + 2 + 2 + 2 + 3 * 200 + 1));
    std::vector<u32> list;
    for (u32 o = 0; o < size; o += 4) list.push_back(mem_read32(LIST + o));
    EXPECT_EQ(list[0], 0x30u);
    EXPECT_EQ(list[3], 3u << 26 | 5u << 20 | 5u << 23 | TEX_OFFSET >> 3);
    EXPECT_EQ(list.back(), 0x41u);

    IoRecorder rec;
    rec.start();
    stack_args({77});
    args({2, LIST, size, CALLBACK});
    call(gx_send_list_async);
    SP += 4;
    for (int i = 0; i < 64; i++) tick_check(ctx);
    std::vector<u32> fifo;
    for (const std::string &s : rec.stop()) {
        unsigned v;
        if (sscanf(s.c_str(), "w32 04000400=%x", &v) == 1) fifo.push_back(v);
    }
    EXPECT_EQ(fifo, list);
    EXPECT_EQ(trail.back(), "list sent 77");
    EXPECT_EQ(mem_read32(0x027E0200), 0u);
    EXPECT_EQ(machine.ie & 0x200000u, 0u);
}

}  // namespace
