// Frame statistics and the three logs: what lines are written, when, with
// which sources, and that every log stays bounded within a run and across
// runs.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "stats.h"
#include "test_files.h"

namespace {

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

class Logs : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm_logs_") + "/";
        input_logs_reset();
        perf_log_reset();
        frame_stats_reset();
    }
    void TearDown() override {
        input_logs_reset();
        perf_log_reset();
        temp_dir_remove(dir);
    }
};

TEST(FrameStats, TheTextNamesTheGameTimeAndEveryCategoryInUse) {
    frame_stats_reset();
    for (int i = 0; i < 200; i++) {  // long enough for the averages to settle
        frame_time_add(1, 0.004);
        frame_time_add(8, 0.002);
        frame_time_add(3, -1.0);  // refused: negative
        frame_time_add(9, 1.0);   // refused: no such category
        frame_stats_end(0.016);
    }
    char text[400];
    frame_stats_text(text, sizeof text);
    EXPECT_STREQ(text, "16.0 ms: game 10.0, 3D 4.0, show 2.0");
    EXPECT_EQ(frame_time_get(1), 0.0);  // the accumulator is cleared by the end
    // A short buffer keeps whole entries only.
    frame_stats_text(text, 30);
    EXPECT_STREQ(text, "16.0 ms: game 10.0");
}

TEST_F(Logs, PerfLogWritesFourSecondsInThenEveryTenWithItsHeader) {
    const double t0 = 1000;
    perf_log_write_at(t0, dir.c_str(), "scene", 59.8, "window 1x1");
    perf_log_write_at(t0 + 3.9, dir.c_str(), "scene", 59.8, "window 1x1");
    EXPECT_TRUE(file_text(dir + "perf-log.txt").empty());
    frame_stats_end(0.020);
    perf_log_write_at(t0 + 4, dir.c_str(), "scene", 59.8, "window 1x1");
    perf_log_write_at(t0 + 13.9, dir.c_str(), "scene", 59.8, "window 1x1");
    perf_log_write_at(t0 + 14, dir.c_str(), "scene", 60.0, "window 1x1");
    const std::string log = file_text(dir + "perf-log.txt");
    EXPECT_EQ(log.rfind("\n== ", 0), 0u);
    EXPECT_NE(log.find(" threads; window 1x1\n"), std::string::npos);
    EXPECT_EQ(count_of(log, " fps  "), 2);
    // The first line reports the worst frame; the next starts from 0 again.
    char line[200];
    snprintf(line, sizeof line, "%-34s %5.1f fps  1.0 ms: game 1.0; worst 20 ms; 0 polygons, 0 draws\n", "scene",
             59.8);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("worst 0 ms"), std::string::npos);
}

TEST_F(Logs, PerfLogStopsAfterItsLinesAndStartsOverWhenLongFromEarlierRuns) {
    double t = 0;
    const std::string scene(100, 's');  // lines long enough for the file to pass the limit
    perf_log_write_at(t, dir.c_str(), "", 60, "");
    for (int i = 0; i < 2100; i++) perf_log_write_at(t += 10, dir.c_str(), scene.c_str(), 60, "");
    EXPECT_EQ(count_of(file_text(dir + "perf-log.txt"), " fps  "), PERF_LOG_LINES);
    // The next run: the file is above the limit, so it starts anew.
    perf_log_reset();
    perf_log_write_at(0, dir.c_str(), "", 60, "");
    perf_log_write_at(4, dir.c_str(), "", 60, "");
    const std::string log = file_text(dir + "perf-log.txt");
    EXPECT_EQ(count_of(log, "\n== "), 1);
    EXPECT_EQ(count_of(log, " fps  "), 1);
}

TEST_F(Logs, InputLogNamesNewPressesOnceWithTheirSource) {
    for (u64 f = 0; f < 100; f++) input_log_frame(dir.c_str(), f, 0x3FE, 0x7F, 1, 0);  // A held by the keyboard
    input_log_frame(dir.c_str(), 100, 0x3FF, 0x7F, 0, 0);
    input_log_frame(dir.c_str(), 101, 0x3FC, 0x7E, 0, 1);  // A, B and X together from a pad
    input_log_frame(dir.c_str(), 102, 0x3FF, 0x7F, 0, 0);
    input_log_frame(dir.c_str(), 103, 0x3F7, 0x7F, 0, 0);  // Start from a script
    input_log_frame(dir.c_str(), 104, 0x3FF, 0x7F, 0, 0);
    input_log_frame(dir.c_str(), 105, 0x3BF, 0x7F, 1, 1);  // Up from both
    const std::string log = file_text(dir + "input-log.txt");
    EXPECT_EQ(log.rfind("== ", 0), 0u);
    EXPECT_EQ(count_of(log, "\nframe "), 4) << log;
    EXPECT_NE(log.find("frame 0       "), std::string::npos);
    EXPECT_NE(log.find(" A  (from keyboard)\n"), std::string::npos);
    EXPECT_NE(log.find(" A B X  (from pad)\n"), std::string::npos);
    EXPECT_NE(log.find(" Start  (from script)\n"), std::string::npos);
    EXPECT_NE(log.find(" Up  (from keyboard + pad)\n"), std::string::npos);
}

TEST_F(Logs, InputLogIsBoundedPerRunAndAcrossRuns) {
    for (u64 f = 0; f < 200; f++) input_log_frame(dir.c_str(), f, (f & 1) ? 0x3FF : 0x3FE, 0x7F, 1, 0);
    EXPECT_EQ(count_of(file_text(dir + "input-log.txt"), "\nframe "), INPUT_LOG_LINES);
    // An earlier run left a long file: the next run starts it anew.
    FILE *f = fopen((dir + "input-log.txt").c_str(), "a");
    ASSERT_NE(f, nullptr);
    fputs(std::string(LOG_FILE_LIMIT, 'x').c_str(), f);
    fclose(f);
    input_logs_reset();
    input_log_frame(dir.c_str(), 1, 0x3FE, 0x7F, 1, 0);
    const std::string log = file_text(dir + "input-log.txt");
    EXPECT_LT(log.size(), 1000u);
    EXPECT_EQ(count_of(log, "frame "), 1);
}

TEST_F(Logs, PointerLogWritesOnlyWhenATouchStarts) {
    for (int f = 0; f < 5; f++) pointer_log_frame(dir.c_str(), f, 1, 10, 20, 0, 0, 0, "dual");
    pointer_log_frame(dir.c_str(), 5, 0, 0, 0, 0, 0, 0, "dual");
    pointer_log_frame(dir.c_str(), 6, 0, 0, 0, 1, 128, 96, "single");
    const std::string log = file_text(dir + "pointer-log.txt");
    EXPECT_EQ(count_of(log, "\n"), 2);
    EXPECT_NE(log.find("layout dual         mouse at 10,20 (frame 0)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("layout single       pad pointer at 128,96 (frame 6)\n"), std::string::npos);
}

}  // namespace
