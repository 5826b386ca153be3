// The cartridge's overlay table as the boot reads it: a damaged table is
// refused with one line, and no table can make the boot allocate more than
// one overlay's memory at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "runtime.h"
#include "test_files.h"

namespace {

typedef std::vector<u8> Bytes;

u32 rd32(const Bytes &b, u32 at) {
    u32 v;
    memcpy(&v, &b[at], 4);
    return v;
}
void wr32(Bytes &b, u32 at, u32 v) { memcpy(&b[at], &v, 4); }

std::string check(const Bytes &image) {
    CartHeader h;
    char error[300] = "";
    if (boot_header_read(image.data(), (u32)image.size(), &h, error, sizeof error) == 0) return "ok";
    return error;
}

TEST(CartTables, ADamagedOverlayTableIsRefusedWithOneLine) {
    const Bytes cart = file_bytes(TESTCART_IMAGE);
    ASSERT_GT(cart.size(), 0x200u);
    ASSERT_EQ(check(cart), "ok");
    const u32 table = rd32(cart, 0x50), fat_size = rd32(cart, 0x4C);
    ASSERT_EQ(rd32(cart, 0x54), 64u);  // two records
    struct Case {
        const char *what;
        u32 at, value;  // offset in the image and the word written there
        const char *text;
    } cases[] = {
        {"table past the end", 0x50, (u32)cart.size() - 32, "overlay table (64 bytes at"},
        {"table of a part record", 0x54, 40, "overlay table (40 bytes at"},
        {"huge table", 0x54, 0xFFFFFFE0u, "doesn't fit in the image"},
        {"number beyond the table", table + 32, 7, "has a number beyond the table"},
        {"4 MiB over the program", table + 8, 0x400000, "doesn't fit in memory"},
        {"outside memory", table + 4, 0x08000000, "doesn't fit in memory"},
        {"bss past memory's end", table + 12, 0x00300000, "doesn't fit in memory"},
        {"file not there", table + 24, fat_size / 8, "names a file the image doesn't have"},
        {"packed larger", table + 32 + 28, 0x1FFFFFF, "is larger packed than unpacked"},
        {"file table past the end", 0x4C, 0x7FFFFFFF, "file table"},
    };
    for (const Case &c : cases) {
        Bytes image = cart;
        wr32(image, c.at, c.value);
        const std::string error = check(image);
        EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        EXPECT_NE(error.find("the image is damaged."), std::string::npos) << c.what << ": " << error;
    }
}

// A 1 MiB image whose thousands of records each declare 4 MiB: completing
// the function table stays within a few overlays' memory (the child gets
// 512 MiB of address space beyond what it has).
TEST(CartTables, ManyLargeOverlaysNeedOnlyOneBufferAtATime) {
    Bytes image(1 << 20, 0);
    memcpy(&image[12], "QMLE", 4);
    const u32 table = 0x1000, count = 8192, fat = 0x80000, file = 0x90000;
    wr32(image, 0x48, fat);
    wr32(image, 0x4C, 8);
    wr32(image, 0x50, table);
    wr32(image, 0x54, count * 32);
    wr32(image, fat, file);
    wr32(image, fat + 4, file + 16);
    // 16 bytes that unpack to themselves: a footer of 8 over 8 bytes.
    wr32(image, file + 8, 8u | 8u << 24);
    for (u32 i = 0; i < count; i++) {
        const u32 rec = table + i * 32;
        wr32(image, rec, i);
        wr32(image, rec + 4, 0x02000000);
        wr32(image, rec + 8, MAIN_RAM_SIZE);
        wr32(image, rec + 28, 0x1000000 | 16);
    }
    function_table_use(&guest_function_table);
    log_level = -1;
    EXPECT_EXIT(
        {
            rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            limit.rlim_cur = (rlim_t)pages * 4096 + (512u << 20);
            setrlimit(RLIMIT_AS, &limit);
            function_table_complete_from_image(image.data(), (u32)image.size());
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    log_level = 0;
}

// An overlay of no bytes copies nothing (under the sanitizer build a copy
// from or to a null buffer would stop the test).
TEST(CartTables, AnEmptyOverlayIsNoCopy) {
    Bytes image = file_bytes(TESTCART_IMAGE);
    ASSERT_GT(image.size(), 0x200u);
    const u32 table = rd32(image, 0x50);
    for (u32 r = 0; r < 2; r++) {
        wr32(image, table + 32 * r + 8, 0);
        wr32(image, table + 32 * r + 28, 0);
    }
    EXPECT_EQ(check(image), "ok");
    function_table_use(&guest_function_table);
    function_table_complete_from_image(image.data(), (u32)image.size());
}

}  // namespace
