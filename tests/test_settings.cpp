#include <gtest/gtest.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>
#include "runtime.h"
#include "test_files.h"

namespace {

const char header_format[] =
    "# %s: settings. The settings menu (Esc, or Back + Start)\n"
    "# writes this file; you can also edit it while the game is closed.\n";

class SettingsTest : public testing::Test {
protected:
    std::string dir, path;
    void SetUp() override {
        dir = temp_dir_make("qm_settings_");
        ASSERT_FALSE(dir.empty());
        path = dir + "/settings.ini";
        control_mode = 0;
        log_level = 0;
    }
    void TearDown() override {
        control_mode = 0;
        temp_dir_remove(dir);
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

// ---- Applying and saving the key table ---------------------------------------

class SettingsApplyTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        reset_values();
    }
    void TearDown() override {
        reset_values();
        SettingsTest::TearDown();
    }
    // Everything the settings write to back at its state at start.
    static void reset_values() {
        settings_values = SettingsValues{};
        wide_extra_set(0);
        pad_style_set(0);
        corner_map_hidden_set(0);
        mic_device_set("");
        single_screen = 0;
    }
    void apply(const std::string &text) {
        load(text);
        settings_apply();
    }
};

constexpr i32 ANY_LO = INT_MIN, ANY_HI = INT_MAX;  // taken as read

// The integer keys: default when missing, and the range they are kept to.
struct IntKey {
    const char *name;
    i32 SettingsValues::*field;
    i32 def, lo, hi;
};
const IntKey int_keys[] = {
    {"fullscreen", &SettingsValues::fullscreen, 0, ANY_LO, ANY_HI},
    {"window_width", &SettingsValues::window_width, 0, ANY_LO, ANY_HI},
    {"window_height", &SettingsValues::window_height, 0, ANY_LO, ANY_HI},
    {"smooth", &SettingsValues::smooth, 0, ANY_LO, ANY_HI},
    {"volume", &SettingsValues::volume, 100, 0, 100},
    {"music_volume", &SettingsValues::music_volume, 100, 0, 100},
    {"sound_effects_volume", &SettingsValues::sound_effects_volume, 100, 0, 100},
    {"muted", &SettingsValues::muted, 0, ANY_LO, ANY_HI},
    {"mute_in_background", &SettingsValues::mute_in_background, 0, ANY_LO, ANY_HI},
    {"microphone", &SettingsValues::microphone, 0, ANY_LO, ANY_HI},
    {"microphone_sensitivity", &SettingsValues::microphone_sensitivity, 1, 0, 2},
    {"stick_dead_zone", &SettingsValues::stick_dead_zone, 22, ANY_LO, ANY_HI},
    {"sea_camera_inverted", &SettingsValues::sea_camera_inverted, 0, ANY_LO, ANY_HI},
    {"rumble", &SettingsValues::rumble, 0, ANY_LO, ANY_HI},
    {"sea_camera_speed", &SettingsValues::sea_camera_speed, 100, ANY_LO, ANY_HI},
    {"route_chart_on_leaving_port", &SettingsValues::route_chart_on_leaving_port, 0, ANY_LO, ANY_HI},
    {"sailing_speed", &SettingsValues::sailing_speed, 100, 100, 200},
    {"brinemarch_timer_hud", &SettingsValues::brinemarch_timer_hud, 0, ANY_LO, ANY_HI},
    {"text_speed", &SettingsValues::text_speed, 0, 0, 2},
    // The renderer setting is on in every round below, so the card's range.
    {"3d_resolution", &SettingsValues::resolution_3d, 2, 1, 8},
    {"texture_filter", &SettingsValues::texture_filter, 0, 0, 7},
    {"frame_rate", &SettingsValues::frame_rate, 0, 0, 5},
    {"renderer_gpu", &SettingsValues::renderer_gpu, 1, ANY_LO, ANY_HI},
    {"texture_pack", &SettingsValues::texture_pack, 1, ANY_LO, ANY_HI},
    {"dump_textures", &SettingsValues::dump_textures, 0, ANY_LO, ANY_HI},
    {"corner_map_size", &SettingsValues::corner_map_size, 2, 0, 4},
    {"show_fps", &SettingsValues::show_fps, 0, ANY_LO, ANY_HI},
    {"vsync", &SettingsValues::vsync, 1, ANY_LO, ANY_HI},
    {"picture_shown_by_gpu", &SettingsValues::picture_shown_by_gpu, 1, ANY_LO, ANY_HI},
    {"two_screen_one_camera", &SettingsValues::two_screen_one_camera, 1, ANY_LO, ANY_HI},
    {"developer_tools", &SettingsValues::developer_tools, 0, ANY_LO, ANY_HI},
    {"check_for_updates", &SettingsValues::check_for_updates, 1, ANY_LO, ANY_HI},
};

TEST_F(SettingsApplyTest, BuiltInValuesAreTheDefaults) {
    // Headless runs never apply: what they see must already be the table's.
    for (const IntKey &k : int_keys) EXPECT_EQ(settings_values.*k.field, k.def) << k.name;
    EXPECT_EQ(settings_values.layout, 3);
    EXPECT_EQ(settings_values.button_prompts, 0);
    EXPECT_EQ(settings_values.free_camera, 0);
    EXPECT_EQ(settings_values.save_profile, 1);
    EXPECT_EQ(settings_values.save_profile_menu, 1);
}

TEST_F(SettingsApplyTest, IntegerKeysTakeTheirDefaultsAndRanges) {
    // Each round writes every key with one kind of value and checks all.
    enum Round { MISSING, BELOW, ABOVE, AT_LO, AT_HI, MALFORMED, EMPTY };
    for (Round round : {MISSING, BELOW, ABOVE, AT_LO, AT_HI, MALFORMED, EMPTY}) {
        SCOPED_TRACE(round);
        reset_values();
        std::string text;
        std::vector<i32> want;
        for (const IntKey &k : int_keys) {
            const bool ranged = k.lo != ANY_LO;
            std::string value;
            i32 expect = k.def;
            switch (round) {
            case MISSING: break;
            case BELOW: value = std::to_string(ranged ? k.lo - 1 : -3), expect = ranged ? k.lo : -3; break;
            case ABOVE: value = std::to_string(ranged ? k.hi + 1 : 7777), expect = ranged ? k.hi : 7777; break;
            case AT_LO: value = std::to_string(ranged ? k.lo : 0), expect = ranged ? k.lo : 0; break;
            case AT_HI: value = std::to_string(ranged ? k.hi : 1), expect = ranged ? k.hi : 1; break;
            case MALFORMED: value = "abc"; break;
            case EMPTY: value = ""; break;
            }
            if (round != MISSING) text += std::string(k.name) + " = " + value + "\n";
            want.push_back(expect);
        }
        apply(text);
        for (size_t i = 0; i < std::size(int_keys); i++)
            EXPECT_EQ(settings_values.*int_keys[i].field, want[i]) << int_keys[i].name;
    }
}

TEST_F(SettingsApplyTest, EdgeCasesOfSingleLines) {
    struct Case {
        const char *text;
        i32 SettingsValues::*field;
        i32 want;
    } cases[] = {
        {"volume = 250\n", &SettingsValues::volume, 100},
        {"volume =\n", &SettingsValues::volume, 100},
        // A malformed number gives the default, not the 0 that atoi makes of it.
        {"volume = abc\n", &SettingsValues::volume, 100},
        {"volume = 35\n", &SettingsValues::volume, 35},
        {"  sailing_speed  =  50  \n", &SettingsValues::sailing_speed, 100},
        {"sailing_speed = 150\n", &SettingsValues::sailing_speed, 150},
        {"free_camera = 5\n", &SettingsValues::free_camera, 1},
        {"free_camera = -1\n", &SettingsValues::free_camera, 1},
        {"free_camera = 0\n", &SettingsValues::free_camera, 0},
        {"3d_resolution = 0\n", &SettingsValues::resolution_3d, 1},
        {"3d_resolution = -5\n", &SettingsValues::resolution_3d, 1},
        {"3d_resolution = 99\n", &SettingsValues::resolution_3d, 8},
        // Without the card the 3D scale stops at 4, whatever came before.
        {"3d_resolution = 8\nrenderer_gpu = 0\n", &SettingsValues::resolution_3d, 4},
        {"3d_resolution = 3\nrenderer_gpu = 0\n", &SettingsValues::resolution_3d, 3},
        {"save_profile = 2\n", &SettingsValues::save_profile, 2},
        {"save_profile = 3\n", &SettingsValues::save_profile_menu, 3},
        {"save_profile = 4\n", &SettingsValues::save_profile, 1},
        {"save_profile = 0\n", &SettingsValues::save_profile_menu, 1},
        {"save_profile = two\n", &SettingsValues::save_profile, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        reset_values();
        apply(c.text);
        EXPECT_EQ(settings_values.*c.field, c.want);
    }
}

TEST_F(SettingsApplyTest, SmoothKeepsTheCurrentValueWhenMissing) {
    settings_values.smooth = 1;
    apply("");
    EXPECT_EQ(settings_values.smooth, 1);
    apply("smooth = 0\n");
    EXPECT_EQ(settings_values.smooth, 0);
}

TEST_F(SettingsApplyTest, LayoutNames) {
    const char *names[] = {"Focus", "Stacked", "Side by side", "Single screen"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        single_screen = 1 - (i == 3);
        apply(std::string("layout = ") + names[i] + "\n");
        EXPECT_EQ(settings_values.layout, i);
        EXPECT_EQ(single_screen, i == 3);
    }
    // Anything else, or nothing, leaves the layout and its flag alone.
    for (const char *text : {"layout = focus\n", "layout = 1\n", "layout =\n", ""}) {
        SCOPED_TRACE(text);
        settings_values.layout = 1;
        single_screen = 0;
        apply(text);
        EXPECT_EQ(settings_values.layout, 1);
        EXPECT_EQ(single_screen, 0);
    }
}

TEST_F(SettingsApplyTest, WidescreenNamesSetTheWidth) {
    struct Case {
        const char *text;
        int before, after;
    } cases[] = {
        {"widescreen = 16:9\n", 0, 43},
        {"widescreen = 21:9\n", 0, 96},
        {"widescreen = 4:3 (Orvel)\n", 50, 0},
        {"widescreen = 16:10\n", 0, 26},
        {"", 50, 43},  // the default is 16:9
        {"widescreen = 5:4\n", 50, 50},
        {"widescreen = 4:3\n", 26, 26},
        {"widescreen =\n", 96, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        wide_extra_set(c.before);
        apply(c.text);
        EXPECT_EQ(wide_extra_get(), c.after);
    }
}

TEST_F(SettingsApplyTest, ButtonPromptsSetTheStyleAtOnce) {
    struct Case {
        const char *text;
        i32 prompts;
        int style;  // the style before is 2 each time
    } cases[] = {
        {"button_prompts = Keyboard\n", 1, 0},
        {"button_prompts = Xbox\n", 2, 1},
        {"button_prompts = PlayStation\n", 3, 2},
        // Automatic leaves the style to the device last used.
        {"button_prompts = Automatic\n", 0, 2},
        {"button_prompts = Switch\n", 3, 2},
        {"", 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        settings_values.button_prompts = 3;
        pad_style_set(2);
        apply(c.text);
        EXPECT_EQ(settings_values.button_prompts, c.prompts);
        EXPECT_EQ(pad_style_get(), c.style);
    }
}

TEST_F(SettingsApplyTest, ValuesHandedToTheirOwners) {
    apply("corner_map_hidden = 7\nmicrophone_device = USB Mic (2)\n");
    EXPECT_EQ(corner_map_hidden_get(), 1);
    EXPECT_STREQ(mic_device_setting(), "USB Mic (2)");
    apply("");
    EXPECT_EQ(corner_map_hidden_get(), 0);
    EXPECT_STREQ(mic_device_setting(), "");
}

std::string default_lines() {
    return "layout = Single screen\n"
           "widescreen = 16:9\n"
           "fullscreen = 0\n"
           "smooth = 0\n"
           "volume = 100\n"
           "music_volume = 100\n"
           "sound_effects_volume = 100\n"
           "muted = 0\n"
           "mute_in_background = 0\n"
           "microphone = 0\n"
           "microphone_sensitivity = 1\n"
           "microphone_device = \n"
           "button_prompts = Automatic\n"
           "stick_dead_zone = 22\n"
           "sea_camera_inverted = 0\n"
           "rumble = 0\n"
           "sea_camera_speed = 100\n"
           "route_chart_on_leaving_port = 0\n"
           "sailing_speed = 100\n"
           "free_camera = 0\n"
           "brinemarch_timer_hud = 0\n"
           "text_speed = 0\n"
           "3d_resolution = 2\n"
           "texture_filter = 0\n"
           "frame_rate = 0\n"
           "renderer_gpu = 1\n"
           "texture_pack = 1\n"
           "dump_textures = 0\n"
           "corner_map_hidden = 0\n"
           "corner_map_size = 2\n"
           "show_fps = 0\n"
           "vsync = 1\n"
           "picture_shown_by_gpu = 1\n"
           "two_screen_one_camera = 1\n"
           "developer_tools = 0\n"
           "check_for_updates = 1\n"
           "key_up = 1073741906\n"
           "key_down = 1073741905\n"
           "key_left = 1073741904\n"
           "key_right = 1073741903\n"
           "key_action = 32\n"
           "key_roll = 1073742049\n"
           "key_slash = 102\n"
           "key_spin = 103\n"
           "key_item = 101\n"
           "key_menu = 9\n"
           "key_blow = 98\n"
           "key_lid = 99\n"
           "key_map_peek = 109\n"
           "key_fast_forward = 96\n"
           "key_orvel_a = 120\n"
           "key_orvel_b = 122\n"
           "key_orvel_x = 115\n"
           "key_orvel_y = 97\n"
           "key_orvel_l = 113\n"
           "key_orvel_r = 119\n"
           "key_orvel_start = 13\n"
           "key_orvel_select = 1073742053,8\n"
           "key_camera_left = 106\n"
           "key_camera_right = 108\n"
           "key_camera_up = 105\n"
           "key_camera_down = 107\n"
           "key_partner = 114\n"
           "pad_action = 0,-1\n"
           "pad_roll = 1,-1\n"
           "pad_slash = 2,-1\n"
           "pad_spin = 3,-1\n"
           "pad_item = 10,-1\n"
           "pad_item_bar = 9,-1\n"
           "pad_menu = 4,-1\n"
           "pad_start = 6,-1\n"
           "pad_blow = 7,-1\n"
           "pad_map_peek = 8,-1\n"
           "pad_fast_forward = 15,-1\n"
           "pad_pointer_tap = 16,-1\n"
           "pad_lid = 9,10\n"
           "pad_up = 11,-1\n"
           "pad_down = 12,-1\n"
           "pad_left = 13,-1\n"
           "pad_right = 14,-1\n"
           "pad_partner = 11,-1\n";
}

TEST_F(SettingsApplyTest, SaveWritesTheWholeTableInOrder) {
    apply("");
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file(), header() + default_lines());
}

TEST_F(SettingsApplyTest, SaveKeepsUnknownNamesAndDropsComments) {
    apply("# my notes\n[general]\nfoo = bar\n; old\nvolume = 40\nrom = /games/q.orv\nsave_profile = 2\n");
    ASSERT_EQ(settings_save(), 0);
    const std::string file = read_file();
    // Names already there keep their places; the table's others follow.
    std::string want = "foo = bar\nvolume = 40\nrom = /games/q.orv\nsave_profile = 2\n";
    std::string rest = default_lines();
    rest.erase(rest.find("volume = 100\n"), strlen("volume = 100\n"));
    EXPECT_EQ(file, header() + want + rest);
}

TEST_F(SettingsApplyTest, SaveWritesTheWidthInEffect) {
    struct Case {
        int width;
        const char *name;
    } cases[] = {{43, "16:9"}, {96, "21:9"}, {0, "4:3 (Orvel)"}, {26, "16:10"}, {50, "16:9"}, {256, "16:9"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        apply("widescreen = 5:4\n");  // changes nothing
        wide_extra_set(c.width);
        ASSERT_EQ(settings_save(), 0);
        ASSERT_EQ(settings_load_file(path.c_str()), 0);
        EXPECT_STREQ(settings_get("widescreen", ""), c.name);
    }
}

TEST_F(SettingsApplyTest, SaveNamesStrayValuesAsAtStart) {
    apply("");
    settings_values.layout = -1;
    settings_values.button_prompts = 9;
    ASSERT_EQ(settings_save(), 0);
    EXPECT_STREQ(settings_get("layout", ""), "Single screen");
    EXPECT_STREQ(settings_get("button_prompts", ""), "Automatic");
}

TEST_F(SettingsApplyTest, ControlModeSaveChangesTheStoreOnly) {
    const std::string old = "volume = 40\n";
    apply(old);
    control_mode = 1;
    settings_values.volume = 70;
    EXPECT_EQ(settings_save(), 0);
    EXPECT_EQ(settings_get_int("volume", 0), 70);
    EXPECT_STREQ(settings_get("layout", ""), "Single screen");
    EXPECT_EQ(read_file(), old);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsApplyTest, ApplySaveReloadApplyKeepsEveryValue) {
    // A value other than the default for every key, inside its range.
    apply("layout = Side by side\n"
          "widescreen = 16:10\n"
          "fullscreen = 1\n"
          "window_width = 1600\n"
          "window_height = 900\n"
          "smooth = 1\n"
          "volume = 35\n"
          "music_volume = 20\n"
          "sound_effects_volume = 65\n"
          "muted = 1\n"
          "mute_in_background = 1\n"
          "microphone = 1\n"
          "microphone_sensitivity = 2\n"
          "microphone_device = Headset = left\n"
          "button_prompts = PlayStation\n"
          "stick_dead_zone = 15\n"
          "sea_camera_inverted = 1\n"
          "rumble = 1\n"
          "sea_camera_speed = 140\n"
          "route_chart_on_leaving_port = 1\n"
          "sailing_speed = 175\n"
          "free_camera = 1\n"
          "brinemarch_timer_hud = 1\n"
          "text_speed = 2\n"
          "3d_resolution = 6\n"
          "texture_filter = 5\n"
          "frame_rate = 3\n"
          "renderer_gpu = 1\n"
          "texture_pack = 0\n"
          "dump_textures = 1\n"
          "corner_map_hidden = 1\n"
          "corner_map_size = 4\n"
          "show_fps = 1\n"
          "vsync = 0\n"
          "picture_shown_by_gpu = 0\n"
          "two_screen_one_camera = 2\n"
          "developer_tools = 1\n"
          "check_for_updates = 0\n"
          "save_profile = 3\n");
    const SettingsValues first = settings_values;
    ASSERT_EQ(settings_save(), 0);
    const std::string saved = read_file();

    reset_values();
    apply(saved);
    // Every field is an i32, so the records compare byte for byte.
    static_assert(sizeof(SettingsValues) % sizeof(i32) == 0);
    EXPECT_EQ(memcmp(&settings_values, &first, sizeof first), 0);
    for (const IntKey &k : int_keys) EXPECT_EQ(settings_values.*k.field, first.*k.field) << k.name;
    EXPECT_EQ(settings_values.layout, 2);
    EXPECT_EQ(settings_values.button_prompts, 3);
    EXPECT_EQ(settings_values.save_profile, 3);
    EXPECT_EQ(wide_extra_get(), 26);
    EXPECT_EQ(corner_map_hidden_get(), 1);
    EXPECT_STREQ(mic_device_setting(), "Headset = left");
    EXPECT_EQ(pad_style_get(), 2);
    // And saving again writes the same file.
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file(), saved);
}

}  // namespace
