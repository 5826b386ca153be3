// Frame dumps: the two-screen picture, the dump interval and folder, and the
// files that --dump, --dump-every and QM_DUMPAT leave behind in real runs.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "runtime.h"
#include "stats.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include "test_files.h"

namespace {

class FrameDumpTest : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm_dump_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        dump_dir_set(nullptr);
        dump_every_set(DUMP_EVERY_DEFAULT);
        temp_dir_remove(dir);
    }
    std::set<std::string> files(const std::string &folder) {
        std::set<std::string> names;
        DIR *d = opendir(folder.c_str());
        while (d) {
            dirent *e = readdir(d);
            if (!e) break;
            if (e->d_name[0] != '.') names.insert(e->d_name);
        }
        if (d) closedir(d);
        return names;
    }
    int run_program(const std::string &args, const std::string &env = "", const std::string &cwd = "") {
        std::string cmd = (cwd.empty() ? "" : "cd " + cwd + " && ") + env + " " + QM_NATIVE_PATH + " " +
                          TESTCART_IMAGE + " " + TESTCART_BIOS7 + " --headless " + args + " > " + dir + "/log.txt 2>&1";
        int st = system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    long file_size(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
    }
};

std::set<std::string> frame_names(std::initializer_list<int> frames) {
    std::set<std::string> names;
    for (int f : frames) {
        char name[32];
        snprintf(name, sizeof name, "frame_%05d.png", f);
        names.insert(name);
    }
    return names;
}

TEST_F(FrameDumpTest, TwoScreenPictureLayout) {
    std::vector<u32> picture(SCREENS_W * SCREENS_H, 0x12345678u);
    screens_compose(picture.data());
    // No screen has a picture yet: both are black, the gap is grey.
    for (int y = 0; y < SCREENS_H; y++) {
        const u32 want = y >= 192 && y < 200 ? 0xFF202020u : 0xFF000000u;
        EXPECT_EQ(picture[y * SCREENS_W], want) << y;
        EXPECT_EQ(picture[y * SCREENS_W + 255], want) << y;
    }
    std::vector<u32> wide(SCREENS_WIDE_MAX * SCREENS_H, 0x12345678u);
    EXPECT_EQ(screens_compose_wide(wide.data()), 256);  // no extra width this frame
    EXPECT_EQ(wide[0], 0xFF202020u);
    EXPECT_EQ(wide[256 * 392 - 1], 0xFF202020u);
}

TEST_F(FrameDumpTest, IntervalAndFolderSettings) {
    EXPECT_EQ(dump_every_get(), (u64)DUMP_EVERY_DEFAULT);
    dump_every_set(0);
    EXPECT_EQ(dump_every_get(), 1u);  // 0 counts as 1
    dump_every_set(7);
    EXPECT_EQ(dump_every_get(), 7u);
    char path[64];
    snprintf(path, sizeof path, "%s", "/tmp/somewhere");
    dump_dir_set(path);
    path[0] = 0;  // the setting keeps its own copy
    EXPECT_STREQ(dump_dir_get(), "/tmp/somewhere");
}

// The frame's statistics end once a frame: at the present when a window
// presents, else at the dump step.
TEST_F(FrameDumpTest, StepEndsTheStatisticsOnlyWithoutAWindow) {
    const i32 was = headless;
    for (const int without_window : {0, 1}) {
        headless = without_window;
        frame_stats_reset();
        frame_time_add(0, 0.004);
        frame_dump_step();
        if (without_window) {
            EXPECT_GT(frame_time_average(0), 0.0);
            EXPECT_EQ(frame_time_get(0), 0.0);
        } else {
            EXPECT_EQ(frame_time_average(0), 0.0);
            EXPECT_GE(frame_time_get(0), 0.004);
        }
    }
    headless = was;
    frame_stats_reset();
}

TEST_F(FrameDumpTest, StepWritesEveryIntervalFrame) {
    dump_dir_set(dir.c_str());
    dump_every_set(3);
    for (u64 f = 0; f < 8; f++) {
        sched.frame = f;
        frame_dump_step();
    }
    sched.frame = 0;
    EXPECT_EQ(files(dir), frame_names({0, 3, 6}));
    int w = 0, h = 0, comp = 0;
    stbi_uc *pixels = stbi_load((dir + "/frame_00003.png").c_str(), &w, &h, &comp, 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 392);
    EXPECT_EQ(comp, 3);
    EXPECT_EQ(pixels[3 * (195 * 256 + 9)], 0x20);
    stbi_image_free(pixels);
}

TEST_F(FrameDumpTest, DumpOptionsLeaveExactlyTheExpectedFiles) {
    struct Case {
        const char *args;
        std::set<std::string> expected;
    } cases[] = {
        // The dump step sees frame counters 0 .. M-1 before the run stops at M.
        {"--dump-every 4 --frames 10", frame_names({0, 4, 8})},
        {"--dump-every 0 --frames 4", frame_names({0, 1, 2, 3})},
        {"--frames 61", frame_names({0, 30, 60})},  // every 30 frames by default
        {"--dump-every 5 --dump-every 25 --frames 51", frame_names({0, 25, 50})},
    };
    for (const Case &c : cases) {
        const std::string out = dir + "/frames";
        (void)!system(("rm -rf " + out + " && mkdir " + out).c_str());
        ASSERT_EQ(run_program(std::string("--dump ") + out + " " + c.args), 0) << c.args;
        EXPECT_EQ(files(out), c.expected) << c.args;
    }
}

TEST_F(FrameDumpTest, RawDumpsAtTheRequestedFrame) {
    ASSERT_EQ(mkdir((dir + "/build").c_str(), 0777), 0);
    ASSERT_EQ(run_program("--frames 8", "QM_DUMPAT=5 QM_DUMPAT2=-3", dir), 0);
    const std::string b = dir + "/build/";
    EXPECT_EQ(files(b), (std::set<std::string>{"main_5.bin", "oam.bin", "io9.bin", "pal.bin", "vram.bin"}));
    EXPECT_EQ(file_size(b + "main_5.bin"), 4194304);
    EXPECT_EQ(file_size(b + "oam.bin"), 2048);
    EXPECT_EQ(file_size(b + "io9.bin"), 2048);
    EXPECT_EQ(file_size(b + "pal.bin"), 2048);
    EXPECT_EQ(file_size(b + "vram.bin"), 1179648);
    // Main memory as the test program had it then: its set-up marker.
    FILE *f = fopen((b + "main_5.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    u32 marker = 0;
    fseek(f, 0x100020, SEEK_SET);
    EXPECT_EQ(fread(&marker, 4, 1, f), 1u);
    fclose(f);
    EXPECT_EQ(marker, 0x50543951u);
}

TEST_F(FrameDumpTest, DisplayLogInItsFrameWindow) {
    ASSERT_EQ(run_program("--frames 730 --log 1", "QM_DISPLOG=1"), 0);
    FILE *f = fopen((dir + "/log.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    std::vector<unsigned> frames;
    while (fgets(line, sizeof line, f)) {
        unsigned frame;
        char rest[16];
        if (sscanf(line, "f%u POWCNT %4s", &frame, rest) == 2) frames.push_back(frame);
    }
    fclose(f);
    EXPECT_EQ(frames, (std::vector<unsigned>{718, 719, 720, 721, 722, 723}));
}

}  // namespace
