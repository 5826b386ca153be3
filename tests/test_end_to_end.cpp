// The whole program on the project's synthetic test cartridge: boot, the
// ARM9 test program on the interpreter, the ARM7 test program on the CPU
// emulator, interrupts, FIFO, card, save chip and the frame limit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "runtime.h"
#include "test_files.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

struct ProgramRun {
    int status;
    std::string out;
    std::map<u64, std::vector<u32>> peeks;  // frame -> words
};

ProgramRun run_program(const std::string &args, const std::string &env = "") {
    std::string cmd = env + " " + QM_NATIVE_PATH + " " + TESTCART_IMAGE + " " + TESTCART_BIOS7 + " --headless " + args +
                      " 2>&1";
    ProgramRun r;
    r.out = command_output(cmd, &r.status);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long f;
        unsigned vc;
        int n = 0;
        if (sscanf(line.c_str(), "peek f%llu vc %u:%n", &f, &vc, &n) == 2) {
            std::istringstream words(line.substr((size_t)n));
            std::vector<u32> w;
            std::string t;
            while (words >> t) w.push_back((u32)std::stoul(t, nullptr, 16));
            r.peeks[f] = w;
        }
    }
    return r;
}

TEST(EndToEnd, BootsAndRunsFramesHeadless) {
    ProgramRun r = run_program("--frames 30 --press A@10-11",
                        "QM_PEEK=2100000,2100004,2100008,210000C,2100010,2100014,2100018,210001C,2100020,"
                        "27FFE0C,27FF800,27FFC00,27FF850,27FFC10,4000300,4000244@1-30");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("stopped after 30 frames"), std::string::npos) << r.out;
    ASSERT_EQ(r.peeks.size(), 30u) << r.out;
    const auto &last = r.peeks[30];
    // Set-up: card word, the DMA copy, the marker.
    EXPECT_EQ(last[4], 0xCA7D0001u);
    EXPECT_EQ(last[6], 0x11111111u);
    EXPECT_EQ(last[8], 0x50543951u);
    // Boot information.
    EXPECT_EQ(last[9], 0x454C4D51u);  // "QMLE"
    EXPECT_EQ(last[10], 0xC2u);       // chip ID of a 1 MiB image
    EXPECT_EQ(last[11], 0xC2u);
    EXPECT_EQ(last[12] & 0xFFFF, 0x5835u);
    EXPECT_EQ(last[13] & 0xFFFF, 0x5835u);
    EXPECT_EQ(last[14] & 0xFF, 1u);           // POSTFLG
    EXPECT_EQ(last[15] >> 24, 3u);            // WRAMCNT
    // Every frame: the main loop and the VBlank handler count, the ARM7
    // echoes the frame number back through the FIFO.
    for (u64 f = 3; f <= 30; f++) {
        const auto &w = r.peeks[f];
        const auto &prev = r.peeks[f - 1];
        EXPECT_EQ(w[0], prev[0] + 1) << "frame " << f;
        EXPECT_EQ(w[1], prev[1] + 1) << "frame " << f;
        EXPECT_EQ(w[3], prev[3] + 1) << "frame " << f;
        EXPECT_EQ(w[2], 0x01000000u | (w[0] & 0xFFFF)) << "frame " << f;
    }
    // The press reaches the key register the game reads, on its frames.
    int pressed = 0;
    for (auto &[f, w] : r.peeks) {
        if (w[7] == 0x3FE) pressed++;
        else EXPECT_TRUE(w[7] == 0x3FF || f < 3) << "frame " << f << " keys " << std::hex << w[7];
    }
    EXPECT_EQ(pressed, 2);
}

// The test program draws a red triangle through the command ports and a
// green 64 x 48 quad through the geometry FIFO every frame; the frame dump
// shows them on engine A's screen (the lower one unless POWCNT1 swaps).
TEST(EndToEnd, ThreeDPolygonsReachTheFrameDump) {
    std::string dir = temp_dir_make("qm-e2e-");
    ASSERT_FALSE(dir.empty());
    ProgramRun r = run_program("--frames 12 --dump " + dir + " --dump-every 10");
    ASSERT_EQ(r.status, 0) << r.out;
    int w = 0, h = 0, channels = 0;
    u8 *px = stbi_load((dir + "/frame_00010.png").c_str(), &w, &h, &channels, 4);
    ASSERT_NE(px, nullptr) << r.out;
    ASSERT_EQ(w, 256);
    int red = 0, green = 0, other = 0;
    u32 green_x0 = 999, green_y0 = 999;
    // Only the top screen (engine A, which shows the 3D picture); the bottom
    // one has red stripes of its own.
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < w; x++) {
            const u8 *p = px + (y * w + x) * 4;
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) red++;
            else if (p[0] == 0 && p[1] == 255 && p[2] == 0) {
                green++;
                green_x0 = std::min(green_x0, (u32)x);
                green_y0 = std::min(green_y0, (u32)y);
            } else if (p[0] || p[1] || p[2]) other++;
        }
    stbi_image_free(px);
    EXPECT_EQ(green, 64 * 48);
    EXPECT_EQ(green_x0, 160u);
    EXPECT_GT(red, 3300);
    EXPECT_LT(red, 3600);
    temp_dir_remove(dir);
}

TEST(EndToEnd, BootLineNamesTheEntryAndTheTable) {
    ProgramRun r = run_program("--frames 1 --log 1");
    ASSERT_EQ(r.status, 0) << r.out;
    char expect[96];
    snprintf(expect, sizeof expect, "booting ARM9 at 02300000, %u recompiled functions", guest_function_table.record_count);
    EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Quellmere PC Devero 0.9.2 (qm-native), QMLE Rev 0"), std::string::npos);
}

TEST(EndToEnd, ABadBootProgramIsRefused) {
    std::string cmd = std::string(QM_NATIVE_PATH) + " " + TESTCART_IMAGE + " " + TESTCART_BIOS9 + " 2>&1";
    int status = 0;
    std::string out = command_output(cmd, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("it must have exactly 16384"), std::string::npos) << out;
}

TEST(EndToEnd, SaveChipWritesReachTheSaveFile) {
    std::string dir = temp_dir_make("qm-e2e-");
    ASSERT_FALSE(dir.empty());
    std::string save = dir + "/game.sav";
    ProgramRun r = run_program("--frames 200 --save " + save);
    ASSERT_EQ(r.status, 0) << r.out;
    FILE *f = fopen(save.c_str(), "rb");
    ASSERT_NE(f, nullptr) << r.out;
    std::vector<u8> data(0x80000);
    ASSERT_EQ(fread(data.data(), 1, data.size(), f), data.size());
    fclose(f);
    EXPECT_EQ(data[0x100], 'Q');
    EXPECT_EQ(data[0x101], 'M');
    EXPECT_EQ(data[0x102], 0xFF);
    temp_dir_remove(dir);
}

TEST(EndToEnd, RomFileSystemOfTheTestCartridge) {
    FILE *f = fopen(TESTCART_IMAGE, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> img(0x100000);
    ASSERT_EQ(fread(img.data(), 1, img.size(), f), img.size());
    fclose(f);
    rom_image_set(img.data(), (u32)img.size());
    u32 size = 0;
    const u8 *clb = romfs_file("Course/courselist.clb", &size);
    ASSERT_NE(clb, nullptr);
    EXPECT_EQ(memcmp(clb, "CLB0", 4), 0);
    EXPECT_EQ(romfs_file("course/courselist.clb", &size), nullptr);  // names are case-sensitive
    const u8 *lz = romfs_file("Map/sea/text.lz", &size);
    ASSERT_NE(lz, nullptr);
    u32 n = 0;
    u8 *text = lz77_decompress(lz, size, &n);
    ASSERT_NE(text, nullptr);
    const u8 *plain = romfs_file("Map/sea/plain.txt", &size);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(n, size);
    EXPECT_EQ(memcmp(text, plain, n), 0);
    free(text);
    const u8 *arc = romfs_file("Map/packed.bin", &size);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc_member_count(arc, size), 3u);
    u32 msize = 0;
    const u8 *m = arc_member(arc, size, 1, &msize);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string((const char *)m, msize), "second");
    EXPECT_EQ(arc_member(arc, size, 3, &msize), nullptr);
    int dir = 0;
    EXPECT_EQ(romfs_lookup(0x40000, "Map/sea", &dir), -2);
    rom_image_set(nullptr, 0);
}

}  // namespace
