#include <gtest/gtest.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include "runtime.h"

namespace {

const char header_format[] =
    "# %s: settings. The settings menu (Esc, or Back + Start)\n"
    "# writes this file; you can also edit it while the game is closed.\n";

class SettingsTest : public testing::Test {
protected:
    std::string dir, path;
    void SetUp() override {
        char tmpl[] = "/tmp/qm_settings_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/settings.ini";
        control_mode = 0;
        log_level = 0;
    }
    void TearDown() override {
        control_mode = 0;
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
    void write_file(const std::string &text) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string read_file() {
        std::string text;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) return "<missing>";
        int c;
        while ((c = getc(f)) != EOF) text += (char)c;
        fclose(f);
        return text;
    }
    void load(const std::string &text) {
        write_file(text);
        ASSERT_EQ(settings_load_file(path.c_str()), 0);
    }
    std::string header() {
        char buf[512];
        snprintf(buf, sizeof buf, header_format, game_title());
        return buf;
    }
    std::vector<std::string> dir_entries() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        if (d) closedir(d);
        return names;
    }
};

TEST_F(SettingsTest, ReadsLinesAndSkipsWhatIsNotASetting) {
    load("# comment = 1\n"
         "; also = 2\n"
         "[section]\n"
         "\n"
         "   \t\n"
         "  volume  =  40 \t\r\n"
         "\tlayout=Side by side\r\n"
         "no equals sign here\n"
         "= 5\n"
         "equation = a=b\n"
         "empty =\n"
         "muted = 0\n"
         "muted = 1\n"
         "widescreen = 21:9");  // no final newline
    EXPECT_STREQ(settings_get("volume", "x"), "40");
    EXPECT_STREQ(settings_get("layout", "x"), "Side by side");
    EXPECT_STREQ(settings_get("equation", "x"), "a=b");
    EXPECT_STREQ(settings_get("empty", "x"), "");
    EXPECT_STREQ(settings_get("muted", "x"), "1");
    EXPECT_STREQ(settings_get("widescreen", "x"), "21:9");
    EXPECT_STREQ(settings_get("comment", "none"), "none");
    EXPECT_STREQ(settings_get("also", "none"), "none");
    EXPECT_STREQ(settings_get("no equals sign here", "none"), "none");
    EXPECT_STREQ(settings_get("", "none"), "none");
    EXPECT_STREQ(settings_get("[section]", "none"), "none");
}

TEST_F(SettingsTest, NumbersFallBackToTheDefaultAndAreClamped) {
    struct Case {
        const char *line;  // nullptr: the name is missing
        i32 def, lo, hi, want;
    } cases[] = {
        {"volume = 250", 100, 0, 100, 100},
        {"volume =", 100, 0, 100, 100},
        {"volume = abc", 100, 0, 100, 100},
        {"volume = 12abc", 100, 0, 100, 100},
        {"volume = 1 2", 100, 0, 100, 100},
        {"volume = -", 100, 0, 100, 100},
        {"volume = 0x10", 100, 0, 100, 100},
        {"volume = -5", 100, 0, 100, 0},
        {"volume = +40", 100, 0, 100, 40},
        {"volume = 99999999999999999999999", 100, 0, 100, 100},
        {"volume = -99999999999", 100, 0, 100, 0},
        {"  volume  =  55  ", 100, 0, 100, 55},
        {"  volume\t=\t50 ", 100, 100, 200, 100},
        {nullptr, 22, INT_MIN, INT_MAX, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(missing)");
        load(c.line ? std::string(c.line) + "\n" : "");
        EXPECT_EQ(settings_get_int_clamped("volume", c.def, c.lo, c.hi), c.want);
    }
    load("big = 99999999999\nsmall = -99999999999\nplain = -17\n");
    EXPECT_EQ(settings_get_int("big", 5), INT_MAX);
    EXPECT_EQ(settings_get_int("small", 5), INT_MIN);
    EXPECT_EQ(settings_get_int("plain", 5), -17);
    EXPECT_EQ(settings_get_int("missing", 5), 5);
}

TEST_F(SettingsTest, LongNamesAreCutAndCompareWhole) {
    std::string name40(40, 'n'), name31(31, 'n');
    load(name40 + " = first\n" + name31 + " = second\n" + name40 + " = third\n");
    EXPECT_STREQ(settings_get(name31.c_str(), "x"), "second");
    EXPECT_STREQ(settings_get(name40.c_str(), "x"), "x");
    ASSERT_EQ(settings_write(), 0);
    EXPECT_EQ(read_file(), header() + name31 + " = second\n" + name31 + " = third\n");
}

TEST_F(SettingsTest, FullStoreIgnoresNewNames) {
    std::string text;
    for (int i = 0; i < 300; i++) text += "name" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    load(text);
    EXPECT_EQ(settings_get_int("name0", -1), 0);
    EXPECT_EQ(settings_get_int("name255", -1), 255);
    EXPECT_EQ(settings_get_int("name256", -1), -1);
    EXPECT_EQ(settings_get_int("name299", -1), -1);
    settings_set("another", "1");
    EXPECT_STREQ(settings_get("another", "none"), "none");
    settings_set_int("name7", -3);  // an existing name still changes
    EXPECT_EQ(settings_get_int("name7", 0), -3);
}

TEST_F(SettingsTest, OverlongLinesAndValuesAreCut) {
    // The value keeps 511 characters; whatever lies beyond the 699
    // characters read of a line must not become a setting of its own.
    std::string longline = "device = " + std::string(699 - 9, 'v') + "tail = 7\n";
    load("volume = 30\n" + longline + "muted = 1\n");
    EXPECT_EQ(std::string(settings_get("device", "")), std::string(511, 'v'));
    EXPECT_STREQ(settings_get("tail", "none"), "none");
    EXPECT_STREQ(settings_get("volume", ""), "30");
    EXPECT_STREQ(settings_get("muted", ""), "1");
    settings_set("path", std::string(600, 'p').c_str());
    EXPECT_EQ(strlen(settings_get("path", "")), 511u);
}

TEST_F(SettingsTest, GarbageFilesAreReadSafely) {
    std::string junk;
    u32 x = 12345;
    for (int i = 0; i < 20000; i++) {
        x = x * 1103515245u + 12345u;
        junk += (char)(x >> 16);
    }
    junk += std::string("\nvolume = 9\0ignored = 1\nname\0with = nul\n", 40);
    load(junk);
    EXPECT_EQ(settings_get_int("volume", 0), 9);
    EXPECT_STREQ(settings_get("ignored", "none"), "none");
    EXPECT_STREQ(settings_get("with", "none"), "none");
    EXPECT_STREQ(settings_get("name", "none"), "none");
    // One huge line without a newline.
    load("x = " + std::string(100000, 'y'));
    EXPECT_EQ(std::string(settings_get("x", "")), std::string(511, 'y'));
}

TEST_F(SettingsTest, RewriteKeepsUnknownNamesAndDropsComments) {
    load("# my notes\n[general]\nvolume = 40\nsomething_new = kept value\n; old\nmuted=1");
    settings_set_int("volume", 55);
    settings_set("layout", "Stacked");
    ASSERT_EQ(settings_write(), 0);
    EXPECT_EQ(read_file(),
              header() + "volume = 55\nsomething_new = kept value\nmuted = 1\nlayout = Stacked\n");
    // Nothing but the file is left in its folder.
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"settings.ini"});
    // And it reads back the same.
    ASSERT_EQ(settings_load_file(path.c_str()), 0);
    EXPECT_EQ(settings_get_int("volume", 0), 55);
    EXPECT_STREQ(settings_get("something_new", ""), "kept value");
    EXPECT_STREQ(settings_get("layout", ""), "Stacked");
}

TEST_F(SettingsTest, MissingFileIsAnEmptyStoreAndIsCreated) {
    ASSERT_EQ(settings_load_file(path.c_str()), 0);
    EXPECT_STREQ(settings_get("volume", "none"), "none");
    settings_set("rom", "/games/q.orv");
    ASSERT_EQ(settings_write(), 0);
    EXPECT_EQ(read_file(), header() + "rom = /games/q.orv\n");
}

TEST_F(SettingsTest, LineBreaksInValuesCannotAddLines) {
    ASSERT_EQ(settings_load_file(path.c_str()), 0);
    settings_set("microphone_device", "USB Mic\nvolume = 0");
    ASSERT_EQ(settings_write(), 0);
    ASSERT_EQ(settings_load_file(path.c_str()), 0);
    EXPECT_STREQ(settings_get("microphone_device", ""), "USB Mic");
    EXPECT_STREQ(settings_get("volume", "none"), "none");
}

TEST_F(SettingsTest, ControlModeWritesNothing) {
    load("volume = 40\n");
    control_mode = 1;
    settings_set_int("volume", 10);
    EXPECT_EQ(settings_get_int("volume", 0), 10);
    EXPECT_EQ(settings_write(), 0);
    EXPECT_EQ(read_file(), "volume = 40\n");
}

// A write that fails part-way (here: the file-size limit standing in for a
// full disk) must leave the old file whole and no temporary file behind.
TEST_F(SettingsTest, FailedWriteKeepsTheOldFile) {
    std::string old = "volume = 40\nmuted = 1\n";
    load(old);
    for (int i = 0; i < 100; i++) settings_set_int(("extra" + std::to_string(i)).c_str(), i);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 300;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    int result = settings_write();
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "cannot write " + path + "\n");
    EXPECT_EQ(read_file(), old);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"settings.ini"});
    // Once there is room again the whole store goes out.
    ASSERT_EQ(settings_write(), 0);
    ASSERT_EQ(settings_load_file(path.c_str()), 0);
    EXPECT_EQ(settings_get_int("extra99", -1), 99);
    EXPECT_EQ(settings_get_int("volume", -1), 40);
}

TEST_F(SettingsTest, UnwritableFolderReportsOnceUnlessQuiet) {
    std::string missing = dir + "/gone/settings.ini";
    ASSERT_EQ(settings_load_file(missing.c_str()), 0);
    settings_set("a", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings_write(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + missing + "\n");
    log_level = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings_write(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A settings file that is there but cannot be read in full is not replaced
// by the little the program knows.
TEST_F(SettingsTest, UnreadableFileIsNotOverwritten) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // reading a folder fails
    ASSERT_EQ(settings_load_file(path.c_str()), 0);
    settings_set("volume", "5");
    EXPECT_EQ(settings_get_int("volume", 0), 5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings_write(), -1);
    testing::internal::GetCapturedStderr();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsTest, PathTooLongIsRefused) {
    std::string long_path(SETTINGS_PATH_MAX + 1, 'a');
    EXPECT_EQ(settings_load_file(long_path.c_str()), -1);
}

}  // namespace
