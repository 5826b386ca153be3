// The self-test script against a fake game: passes, failures, skips, a
// check that was never finished, the report's escaping of guest text, and
// the copy of the user's save the run works on.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/platform.h"
#include "scheduler.h"
#include "selftest.h"
#include "test_files.h"

namespace {

struct FakeGame {
    int mode = 1, nav = 0, control = 0, message = 0;
    double x = 0, z = 0;
    u64 file_screen_at = 300;  // frame at which the file screen shows
    int walks = 1, keeps_menu_open = 0;
    std::string scene = "Outset";
};
FakeGame fake;

int f_mode() { return fake.mode; }
int f_nav() { return fake.nav; }
int f_message() { return fake.message; }
int f_control() { return fake.control; }
const char *f_scene() { return fake.scene.c_str(); }
void f_position(double *x, double *z) { *x = fake.x, *z = fake.z; }

class Selftest : public testing::Test {
protected:
    std::string dir;
    std::vector<std::string> lines;
    void SetUp() override {
        dir = temp_dir_make("qm_selftest_") + "/";
        ASSERT_EQ(exe_dir_set(dir.c_str()), 0);
        selftest_reset();
        selftest_probe = {f_mode, f_nav, f_message, f_control, f_scene, f_position};
        fake = FakeGame{};
        sched.frame = 0;
        setenv("QM_DIALOG_ANSWERS", "", 1);  // the report is not opened in a viewer
    }
    void TearDown() override {
        selftest_reset();
        unsetenv("QM_DIALOG_ANSWERS");
        temp_dir_remove(dir);
    }
    void prepare(const std::string &save_bytes) {
        char path[1024] = "";
        if (!save_bytes.empty()) {
            const std::string save = dir + "user.sav";
            file_write(save, save_bytes.data(), save_bytes.size());
            snprintf(path, sizeof path, "%s", save.c_str());
        }
        selftest_prepare(path, sizeof path);
        EXPECT_EQ(std::string(path), dir + "selftest/run.sav");
    }
    // Plays the script: "run" moves the frame on, taps and assists move the
    // fake game the way the real one would.
    void play() {
        testing::internal::CaptureStderr();
        for (int guard = 0; guard < 100000; guard++) {
            const char *line = selftest_next_command();
            if (!line) break;
            lines.push_back(line);
            unsigned long long n = 0;
            int x = 0, y = 0;
            if (sscanf(line, "run %llu", &n) == 1) sched.frame += n;
            if (sched.frame >= fake.file_screen_at && fake.mode == 1) fake.mode = 3;
            if (sscanf(line, "touch %d %d", &x, &y) == 2 && x == 128 && y == 81 && fake.mode == 3) {
                fake.mode = 2;
                fake.control = 1;
            }
            if (!strcmp(line, "assist walk_x 1") && fake.walks) fake.x += 3;
            if (!strcmp(line, "assist menu 1")) fake.nav = 1;
            if (!strcmp(line, "assist roll 1") && !fake.keeps_menu_open) fake.nav = 0;
        }
        testing::internal::GetCapturedStderr();
    }
    std::vector<SelftestRecord> results() {
        const SelftestRecord *r;
        const int n = selftest_records(&r);
        return std::vector<SelftestRecord>(r, r + n);
    }
};

TEST_F(Selftest, AWorkingGamePassesEveryCheck) {
    prepare(std::string(100, '\x12'));
    EXPECT_EQ(selftest_has_save(), 1);
    play();
    const auto r = results();
    ASSERT_EQ(r.size(), 7u);
    for (const SelftestRecord &rec : r) EXPECT_EQ(rec.result, SELFTEST_PASS) << rec.name << ": " << rec.detail;
    EXPECT_STREQ(r[1].detail, "in Outset");
    EXPECT_STREQ(r[2].detail, "moved 3.0 units");
    EXPECT_STREQ(r[4].detail, "opened and closed");
    EXPECT_STREQ(r[6].picture, "7-state.png");
    const std::string report = file_text(dir + "selftest/report.html");
    EXPECT_NE(report.find("<h1>Self-test: all good</h1><p>Version 0.9.2, "), std::string::npos);
    EXPECT_NE(report.find(". 7 passed, 0 failed. </p>"), std::string::npos);
    EXPECT_NE(report.find("<tr><td>Walks with the stick</td><td class=p>pass</td><td>moved 3.0 units<img "
                          "src=\"3-walk.png\"></td></tr>\n"),
              std::string::npos);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "shots " + dir + "selftest/1-files.png"), lines.end());
    EXPECT_EQ(selftest_next_command(), nullptr);  // the end of input ends the run
}

TEST_F(Selftest, FailuresNameWhatWentWrong) {
    prepare(std::string(100, '\x12'));
    fake.walks = 0;
    fake.keeps_menu_open = 1;
    play();
    const auto r = results();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2].result, SELFTEST_FAIL);
    EXPECT_STREQ(r[2].detail, "moved 0.0 units");
    EXPECT_EQ(r[4].result, SELFTEST_FAIL);
    EXPECT_STREQ(r[4].detail, "didn't close");
    EXPECT_NE(file_text(dir + "selftest/report.html").find("something failed"), std::string::npos);
}

TEST_F(Selftest, WithoutASaveTheLoadIsSkippedAndTheReportFollows) {
    prepare(std::string(64, '\xFF'));  // only 0xFF: no save
    EXPECT_EQ(selftest_has_save(), 0);
    play();
    const auto r = results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].result, SELFTEST_PASS);
    EXPECT_EQ(r[1].result, SELFTEST_SKIPPED);
    EXPECT_NE(file_text(dir + "selftest/report.html").find("<td class=s>skipped</td>"), std::string::npos);
}

TEST_F(Selftest, NeverReachingTheFileScreenFailsTheFirstCheckAndEnds) {
    prepare("");
    fake.file_screen_at = ~0ull;
    play();
    const auto r = results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, SELFTEST_FAIL);
    EXPECT_STREQ(r[0].detail, "never reached the file screen");
    EXPECT_GT(sched.frame, 6000u);
    EXPECT_LT(sched.frame, 6200u);
}

TEST_F(Selftest, NoControlInTimeFailsWithTheSceneAndAnUnfinishedCheckIsNotReached) {
    // Play mode comes, control of the player never does.
    selftest_probe = {f_mode, f_nav, f_message, [] { return 0; }, f_scene, f_position};
    fake.scene = "<b>\"Sea\"&'";  // text from guest memory
    prepare(std::string(10, '\x01'));
    play();
    const auto r = results();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[1].result, SELFTEST_FAIL);
    EXPECT_STREQ(r[1].detail, "no control of Tavik (<b>\"Sea\"&', mode 2)");
    const std::string report = file_text(dir + "selftest/report.html");
    EXPECT_NE(report.find("no control of Tavik (&lt;b&gt;&quot;Sea&quot;&amp;&#39;, mode 2)"), std::string::npos);
    EXPECT_EQ(report.find("<b>"), std::string::npos);
    // A check begun and never finished shows as not reached and counts as failed.
    selftest_check_begin("Unfinished", 10);
    testing::internal::CaptureStderr();
    selftest_report_write();
    testing::internal::GetCapturedStderr();
    const std::string again = file_text(dir + "selftest/report.html");
    EXPECT_NE(again.find("<tr><td>Unfinished</td><td class=f>not reached</td><td></td></tr>"), std::string::npos);
    EXPECT_NE(again.find(" 2 failed."), std::string::npos);
}

TEST_F(Selftest, TheUsersSaveIsCopiedAndNeverWritten) {
    const std::string save = std::string(2000, '\x05');
    prepare(save);
    EXPECT_EQ(file_text(dir + "user.sav"), save);
    EXPECT_EQ(file_text(dir + "selftest/run.sav"), save);
    // Given run.sav itself, it is only looked at.
    char path[1024];
    snprintf(path, sizeof path, "%sselftest/run.sav", dir.c_str());
    selftest_prepare(path, sizeof path);
    EXPECT_EQ(selftest_has_save(), 1);
    EXPECT_EQ(file_text(dir + "selftest/run.sav"), save);
}

}  // namespace

namespace {

TEST(SelftestProgram, TheSyntheticCartridgeWritesAReportWithTheFirstCheckFailed) {
    // The test cartridge never shows the game's file screen: the first
    // check fails after its budget and the report is written.
    const std::string exe = QM_NATIVE_PATH;
    const std::string report = exe.substr(0, exe.rfind('/') + 1) + "selftest/report.html";
    remove(report.c_str());
    int status = -1;
    const std::string err = command_output("QM_DIALOG_ANSWERS= QM_NOCRASHFILE=1 '" + exe + "' '" TESTCART_IMAGE
                                           "' '" TESTCART_BIOS7 "' --selftest --headless 2>&1 >/dev/null </dev/null",
                                           &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("[selftest] Starts and reaches the file screen: FAIL (never reached the file screen)"),
              std::string::npos)
        << err;
    const std::vector<u8> html = file_bytes(report);
    const std::string text(html.begin(), html.end());
    EXPECT_NE(text.find("0 passed, 1 failed."), std::string::npos);
}

}  // namespace
