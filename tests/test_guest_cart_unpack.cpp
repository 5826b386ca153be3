// A packed file from the synthetic test cartridge, as the game loads its
// data: the operating system started, a heap made from the main arena, the
// file system brought up over the cartridge, the file opened and read into
// a heap block (the card thread doing the reading while the caller sleeps),
// then unpacked into a second block with the LZ77 routine. Every routine on
// the way is the translated one.
#include <string>
#include "guest_os_boot.h"
#include "guest_storage_fixture.h"

using namespace guest_os;

namespace {

enum : u32 {
    HANDLE = 0x02110000,
    PATH = 0x02110100,
    ARENA_MAIN = 0,
    HEAP_SIZE = 0x10000,
    EXPH = 0x45585048,
    USED_BLOCK = 0x5544,
};

const std::string TEXT = "ABCDABCDABCD then some plain text for the LZ77 test file.\n";

std::vector<u8> cartridge;

class CartUnpack : public GuestOsBoot {
protected:
    void SetUp() override {
        GuestOsBoot::SetUp();
        cartridge = read_host_file(TESTCART_IMAGE);
        ASSERT_EQ(cartridge.size(), 1u << 20) << "no test cartridge at " << TESTCART_IMAGE;
        put_cartridge_on_bus(cartridge);
        lay_out_storage_program_data();
    }
    void TearDown() override {
        card_set_image(nullptr, 0);
        GuestOsBoot::TearDown();
    }
};

u32 heap, packed, unpacked, file_size, free_before;

TEST_F(CartUnpack, APackedFileReadIntoTheHeapAndUnpacked) {
    run_on_main_fiber([] {
        boot();

        // The heap: a block from the low end of the main arena.
        const u32 area = gcall(os_alloc_from_arena_lo, ARENA_MAIN, HEAP_SIZE, 32);
        ASSERT_NE(area, 0u);
        heap = gcall(exp_heap_create, area, HEAP_SIZE, 0);
        ASSERT_EQ(heap, area);
        EXPECT_EQ(mem_read32(heap), (u32)EXPH);
        free_before = gcall(exp_heap_total_free, heap);

        gcall(fs_init, 0xFFFFFFFF);
        gcall(fs_init_file, HANDLE);
        const std::string path = "/Map/sea/text.lz";
        for (u32 i = 0; i <= path.size(); i++) mem_write8(PATH + i, i < path.size() ? (u8)path[i] : 0);
        ASSERT_EQ(gcall(fs_open_file, HANDLE, PATH), 1u);
        file_size = mem_read32(HANDLE + 40) - mem_read32(HANDLE + 36);

        packed = gcall(exp_heap_alloc, heap, file_size, 4);
        ASSERT_NE(packed, 0u);
        // The card thread reads while the caller sleeps: over to it and back.
        const u32 switches = thread_switch_count();
        EXPECT_EQ(gcall(fs_read_file, HANDLE, packed, file_size), file_size);
        EXPECT_EQ(thread_switch_count() - switches, 2u);
        EXPECT_EQ(gcall(fs_close_file, HANDLE), 1u);

        const u32 header = mem_read32(packed);
        EXPECT_EQ(header & 0xFF, 0x10u) << "LZ77";
        unpacked = gcall(exp_heap_alloc, heap, header >> 8, (u32)-4);  // from the tail end
        ASSERT_NE(unpacked, 0u);
        gcall(uncompress_lz, packed, unpacked);
        note("unpacked");
    });
    EXPECT_EQ(trail, (Names{"unpacked"}));

    // The file's bytes as the cartridge holds them: the FAT entry of the
    // opened file gives their place in the image.
    const u32 start = mem_read32(HANDLE + 36);
    ASSERT_LE(start + file_size, cartridge.size());
    for (u32 i = 0; i < file_size; i++) ASSERT_EQ(mem_read8(packed + i), cartridge[start + i]) << "file byte " << i;

    std::string text;
    for (u32 i = 0; i < TEXT.size(); i++) text += (char)mem_read8(unpacked + i);
    EXPECT_EQ(text, TEXT);

    // Both blocks are the heap's, with their headers intact, and freeing
    // them gives all the room back.
    for (u32 block : {packed, unpacked}) {
        EXPECT_GT(block, heap);
        EXPECT_LT(block, heap + HEAP_SIZE);
        EXPECT_EQ(mem_read16(block - 16), (u32)USED_BLOCK);
    }
    EXPECT_GE(mem_read32(packed - 16 + 4), file_size);
    EXPECT_GE(mem_read32(unpacked - 16 + 4), (u32)TEXT.size());
    run_on_main_fiber([] {
        gcall(exp_heap_free, heap, packed);
        gcall(exp_heap_free, heap, unpacked);
        EXPECT_EQ(gcall(exp_heap_total_free, heap), free_before);
    });
}

// A file of three card blocks read with the asynchronous call into an
// unaligned place in a heap block, then waited for. The card thread is of
// higher priority than the launcher, so it reads before the call returns.
TEST_F(CartUnpack, AFileOfSeveralBlocksReadAsynchronously) {
    static u32 block, length;
    run_on_main_fiber([] {
        boot();
        const u32 area = gcall(os_alloc_from_arena_lo, ARENA_MAIN, HEAP_SIZE, 32);
        heap = gcall(exp_heap_create, area, HEAP_SIZE, 0);
        gcall(fs_init, 0xFFFFFFFF);
        gcall(fs_init_file, HANDLE);
        const std::string path = "/Data/blocks.bin";
        for (u32 i = 0; i <= path.size(); i++) mem_write8(PATH + i, i < path.size() ? (u8)path[i] : 0);
        ASSERT_EQ(gcall(fs_open_file, HANDLE, PATH), 1u);
        length = mem_read32(HANDLE + 40) - mem_read32(HANDLE + 36);
        block = gcall(exp_heap_alloc, heap, length + 3, 32);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(gcall(fs_read_file_async, HANDLE, block + 3, length + 100), length) << "clamped to the file";
        EXPECT_EQ(gcall(fs_wait, HANDLE), 1u);
        EXPECT_EQ(gcall(fs_close_file, HANDLE), 1u);
    });
    EXPECT_EQ(length, 1500u);
    for (u32 i = 0; i < length; i++) ASSERT_EQ(mem_read8(block + 3 + i), (i * 7 + (i >> 8)) & 0xFF) << "byte " << i;
    EXPECT_EQ(mem_read16(block - 16), (u32)USED_BLOCK) << "the heap's header in front of the block intact";
}

}  // namespace
