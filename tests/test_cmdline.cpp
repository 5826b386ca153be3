#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "runtime.h"
#include "test_files.h"

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        scripted_press_count = 0;
        frame_limit = 600;
        log_level = 0;
        headless = 0;
        control_mode = 0;
        single_screen = 0;
        dump_dir = nullptr;
        unsetenv("QM_CONTROL_WINDOW");
    }
    RunOptions parse(std::vector<const char *> args) {
        std::vector<char *> argv = {(char *)"qm-native", (char *)"rom.orv", (char *)"bios7.bin"};
        for (const char *a : args) argv.push_back((char *)a);
        RunOptions o{};
        options_parse((int)argv.size(), argv.data(), &o);
        return o;
    }
};

TEST_F(CommandLine, Presses) {
    struct Case { const char *value; int added; i32 input, x, y; i64 first, last; } cases[] = {
        {"A@100", 1, 0, 0, 0, 100, 105},
        {"L@5-5", 1, 9, 0, 0, 5, 5},
        {"Y@1-2", 1, 11, 0, 0, 1, 2},
        {"TOUCH=128,96@10-20", 1, 100, 128, 96, 10, 20},
        {"START@", 1, 3, 0, 0, 0, 5},
        {"Q@5", 0, 0, 0, 0, 0, 0},
        {"A", 0, 0, 0, 0, 0, 0},
        {"TOUCH=5@1-2", 0, 0, 0, 0, 0, 0},
        {"AVERYLONGNAMEOFMORETHANTHIRTYONECHARACTERS@1", 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        scripted_press_count = 0;
        EXPECT_EQ(press_parse(c.value), c.added) << c.value;
        ASSERT_EQ(scripted_press_count, c.added) << c.value;
        if (!c.added) continue;
        const ScriptedPress &p = scripted_presses[0];
        EXPECT_EQ(p.input, c.input) << c.value;
        EXPECT_EQ(p.touch_x, c.x) << c.value;
        EXPECT_EQ(p.touch_y, c.y) << c.value;
        EXPECT_EQ(p.first_frame, c.first) << c.value;
        EXPECT_EQ(p.last_frame, c.last) << c.value;
    }
    scripted_press_count = 0;
    for (int i = 0; i < 70; i++) press_parse("B@1-2");
    EXPECT_EQ(scripted_press_count, 64);
}

TEST_F(CommandLine, WideValues) {
    EXPECT_EQ(wide_parse("16:9"), 43);
    EXPECT_EQ(wide_parse("21:9"), 96);
    EXPECT_EQ(wide_parse("4:3"), 0);
    EXPECT_EQ(wide_parse("1:0"), 1);   // not two usable numbers: read as N
    EXPECT_EQ(wide_parse("50"), 50);
    EXPECT_EQ(wide_parse("junk"), 0);
}

TEST_F(CommandLine, OptionsInOrderLaterOverridesEarlier) {
    parse({});
    EXPECT_EQ(frame_limit, 600u);
    parse({"--frames", "10", "--frames", "20"});
    EXPECT_EQ(frame_limit, 20u);
    parse({"--frames", "0"});
    EXPECT_EQ(frame_limit, 0u);
    frame_limit = 600;
    parse({"--frames"});  // last, without a value
    EXPECT_EQ(frame_limit, 600u);
    parse({"--frames", "-3"});  // malformed: unchanged
    EXPECT_EQ(frame_limit, 600u);
    parse({"--frames", "10", "--window"});
    EXPECT_EQ(frame_limit, ~0ull);
    frame_limit = 600;
    parse({"--control", "--headless"});
    EXPECT_EQ(headless, 1);
    EXPECT_EQ(control_mode, 1);
    EXPECT_EQ(frame_limit, ~0ull);
    headless = 0;
    parse({"--headless", "--selftest"});
    EXPECT_EQ(headless, 0);
    headless = 0;
    setenv("QM_CONTROL_WINDOW", "", 1);
    parse({"--control"});
    EXPECT_EQ(headless, 0);
    RunOptions o = parse({"stray", "--wide", "16:9", "--single", "--log", "2", "--dump", "d", "--dump-every", "0",
                          "--rtc", "2020-01-02 03:04:05", "--wav", "out.wav", "--save", "a.sav", "--bios9", "b9",
                          "--press", "X@5-5"});
    EXPECT_EQ(o.wide, 43);
    EXPECT_EQ(single_screen, 1);
    EXPECT_EQ(log_level, 2);
    EXPECT_STREQ(dump_dir, "d");
    EXPECT_EQ(o.dump_every_given, 1);
    EXPECT_EQ(o.dump_every, 0u);
    EXPECT_STREQ(o.rtc, "2020-01-02 03:04:05");
    EXPECT_STREQ(o.wav, "out.wav");
    EXPECT_STREQ(o.save, "a.sav");
    EXPECT_STREQ(o.bios9, "b9");
    EXPECT_EQ(scripted_press_count, 1);
}

// A malformed or missing value is one line on standard error; --frames
// then takes its default of 600.
TEST_F(CommandLine, MalformedAndMissingValuesAreReported) {
    struct Case {
        std::vector<const char *> args;
        u64 limit;
        const char *line;
    } cases[] = {
        {{"--frames", "0x10"}, 600, "--frames 0x10 is not a decimal frame count; the run stops after 600 frames.\n"},
        {{"--frames", "10abc"}, 600, "--frames 10abc is not a decimal frame count; the run stops after 600 frames.\n"},
        {{"--frames", "-3"}, 600, "--frames -3 is not a decimal frame count; the run stops after 600 frames.\n"},
        {{"--frames", " 7"}, 600, "--frames  7 is not a decimal frame count; the run stops after 600 frames.\n"},
        {{"--frames", "77"}, 77, ""},
        {{"--frames"}, 123, "--frames needs a value; it is ignored.\n"},
        {{"--dump-every", "3x"}, 123, "--dump-every 3x is not a decimal frame count; frames are dumped every 30.\n"},
        {{"--bios9"}, 123, "--bios9 needs a value; it is ignored.\n"},
    };
    for (const Case &c : cases) {
        frame_limit = 123;
        testing::internal::CaptureStderr();
        RunOptions o = parse(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.args[0];
        EXPECT_EQ(frame_limit, c.limit) << c.args[0];
        EXPECT_EQ(o.dump_every_given, 0);
    }
}

TEST_F(CommandLine, GameCheck) {
    function_table_use(&guest_function_table);
    std::vector<u8> img(64, 0);
    memcpy(&img[12], "QMLE", 4);
    char msg[256];
    EXPECT_EQ(game_check("g.orv", img.data(), 64, msg, sizeof msg), 1);
    img[30] = 1;
    EXPECT_EQ(game_check("g.orv", img.data(), 64, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "g.orv: this build was made from QMLE revision 0; this ROM is QMLE revision 1\n");
    EXPECT_EQ(game_check("g.orv", img.data(), 20, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "g.orv: this build was made from QMLE revision 0; this ROM is ???? revision -1\n");
    img[30] = 0;
    memcpy(&img[12], "ABCD", 4);
    EXPECT_EQ(game_check("g.orv", img.data(), 64, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "g.orv: this build was made from QMLE revision 0; this ROM is ABCD revision 0\n");
}

// The program itself refuses bad input with status 1 and one clear line.
std::string run(const std::string &args, int *status) {
    return command_output(std::string(QM_NATIVE_PATH) + " " + args + " 2>&1", status);
}

TEST(Program, RefusesBadInput) {
    std::string d = temp_dir_make("qm-cmdline-");
    ASSERT_FALSE(d.empty());
    auto write = [&](const std::string &name, std::vector<u8> bytes) {
        FILE *f = fopen((d + "/" + name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    write("short.orv", std::vector<u8>(20, 0));
    std::vector<u8> other(1024, 0);
    memcpy(&other[12], "ABCD", 4);
    write("other.orv", other);
    std::vector<u8> rev1(1024, 0);
    memcpy(&rev1[12], "QMLE", 4);
    rev1[30] = 1;
    write("rev1.orv", rev1);
    std::vector<u8> bad_header(1024, 0);
    memcpy(&bad_header[12], "QMLE", 4);
    u32 off = 0x7FFFFFF0;
    memcpy(&bad_header[0x20], &off, 4);
    write("badheader.orv", bad_header);
    struct Case { std::string args; std::string text; } cases[] = {
        {d + "/short.orv b7", "this build was made from QMLE revision 0; this ROM is ???? revision -1"},
        {d + "/other.orv b7", "this ROM is ABCD revision 0"},
        {d + "/rev1.orv b7", "this ROM is QMLE revision 1"},
        {d + "/missing.orv b7", "missing.orv: No such file or directory"},
        {d + "/badheader.orv b7", "points past the end of the image"},
    };
    for (const Case &c : cases) {
        int status = 0;
        std::string out = run(c.args, &status);
        EXPECT_EQ(status, 1) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
    }
    int status = 0;
    std::string out = run(d + "/badheader.orv b7", &status);
    EXPECT_NE(out.find("Quellmere PC Devero 0.9.2 (qm-native), QMLE Rev 0"), std::string::npos) << out;
    out = run("", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("usage: "), std::string::npos) << out;
    temp_dir_remove(d);
}

// Inputs are read and checked before any output file is opened, and no
// output may be one of them; a FIFO is refused rather than waited on.
TEST(Program, OutputsNeverReplaceInputsAndOddFilesAreRefused) {
    std::string d = temp_dir_make("qm-cmdline-");
    ASSERT_FALSE(d.empty());
    const std::string cart = d + "/game.orv", bios7 = d + "/bios7.bin";
    ASSERT_EQ(system(("cp " + std::string(TESTCART_IMAGE) + " " + cart).c_str()), 0);
    ASSERT_EQ(system(("cp " + std::string(TESTCART_BIOS7) + " " + bios7).c_str()), 0);
    ASSERT_EQ(symlink(cart.c_str(), (d + "/link.orv").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    const std::vector<u8> cart_bytes = file_bytes(cart), bios_bytes = file_bytes(bios7);
    const std::string both = cart + " " + bios7;
    struct Case {
        std::string args;
        int status;
        std::string text;
    } cases[] = {
        {both + " --wav " + cart, 1, "--wav " + cart + ": that is an input of this run"},
        {both + " --wav " + d + "/link.orv", 1, "that is an input of this run"},
        {both + " --wav " + bios7, 1, "that is an input of this run"},
        {d + "/fifo " + bios7, 1, d + "/fifo: not a regular file"},
        {d + " " + bios7, 1, d + ": not a regular file"},
        {"/dev/zero " + bios7, 1, "/dev/zero: not a regular file"},
        {cart + " " + d + "/fifo", 1, "ARM7 BIOS " + d + "/fifo is not a regular file"},
        {both + " --frames 1 --bios9 " + d + "/missing9.bin", 0,
         "--bios9 " + d + "/missing9.bin: No such file or directory; the run goes on without it."},
        {both + " --frames 1 --dump " + d + "/nowhere", 0, "--dump " + d + "/nowhere: no such folder"},
        {both + " --frames 0x10", 0, "--frames 0x10 is not a decimal frame count"},
    };
    for (const Case &c : cases) {
        int status = -1;
        std::string out = command_output("timeout 60 " + std::string(QM_NATIVE_PATH) + " " + c.args + " --headless 2>&1",
                             &status);
        EXPECT_EQ(status, c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(file_bytes(cart), cart_bytes) << c.args;
        EXPECT_EQ(file_bytes(bios7), bios_bytes) << c.args;
    }
    temp_dir_remove(d);
}

}  // namespace
