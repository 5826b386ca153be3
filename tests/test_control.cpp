// The control protocol: the interpreter in this process (parsing, replies,
// the frame countdown, line reading) and whole sessions of the program on
// the synthetic test cartridge driven through standard input.
#include "compositor.h"
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "runtime.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include "test_files.h"

namespace {

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string temp_dir() { return temp_dir_make("qm_control_"); }

// ---- In this process ---------------------------------------------------------------

class ControlTest : public testing::Test {
protected:
    std::vector<u8> ram = std::vector<u8>(MAIN_RAM_SIZE);
    void SetUp() override {
        main_ram = ram.data();
        memset(&machine, 0, sizeof machine);
        sched.frame = 0;
        control_reset();
        control_input_set(nullptr);
    }
    void TearDown() override {
        control_input_set(nullptr);
        mem_watch_set(0);
    }
    // The replies of one command line.
    std::vector<std::string> run(const char *line) {
        testing::internal::CaptureStdout();
        control_line_run(line);
        return split_lines(testing::internal::GetCapturedStdout());
    }
    std::string reply(const char *line) {
        auto r = run(line);
        EXPECT_EQ(r.size(), 1u) << line;
        return r.empty() ? "" : r[0];
    }
};

TEST_F(ControlTest, KeysReleaseEverythingThenPressTheNamedOnes) {
    struct Case {
        const char *line;
        u16 keys, extra;
    } cases[] = {
        {"keys A,UP", 0x3BE, 0x7F},
        {"keys", 0x3FF, 0x7F},
        {"keys X Y\tB", 0x3FD, 0x7C},
        {"keys a,up,Start", 0x3FF, 0x7F},  // names are compared exactly
        {"keys L,R,,DOWN , SELECT", 0x07B, 0x7F},
        {"keys AB,START", 0x3F7, 0x7F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reply(c.line), "ok");
        EXPECT_EQ(control_held().keys, c.keys) << c.line;
        EXPECT_EQ(control_held().extra_keys, c.extra) << c.line;
    }
}

TEST_F(ControlTest, PeekAndPokeGuestMemory) {
    EXPECT_EQ(reply("poke 2000000 0a0b"), "ok");
    EXPECT_EQ(ram[0], 0x0A);
    EXPECT_EQ(ram[1], 0x0B);
    EXPECT_EQ(reply("poke 2000010 c0d0e"), "ok");  // the odd trailing digit is ignored
    EXPECT_EQ(ram[0x10], 0xC0);
    EXPECT_EQ(ram[0x11], 0xD0);
    EXPECT_EQ(ram[0x12], 0x00);
    EXPECT_EQ(reply("peek 2000000 4"), "hex 0a0b0000");
    EXPECT_EQ(reply("peek 2000000"), "hex ");
    EXPECT_EQ(reply("peek 2000010 0x3"), "hex c0d000");
    EXPECT_EQ(reply("peek 2000010 -2"), "hex ");
    // At most 4,096 bytes, whatever is asked.
    EXPECT_EQ(reply("peek 2000000 100000").size(), 4u + 2 * 4096);
}

TEST_F(ControlTest, EveryCommandOnABareLineRepliesOnceWithoutReadingPastTheLine) {
    // The line ends right before a page that cannot be read: any look past
    // its terminator would crash the test.
    const long page = sysconf(_SC_PAGESIZE);
    char *area = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    const char *words[] = {
        "run",      "frame",    "keys",     "touch",     "untouch",   "ctouch",  "hostkey",  "type",     "fold",
        "gimmick",  "micwave",  "miclevel", "assist",    "proj",      "hudclick", "device",  "padbind",  "keybind",
        "shot",     "shotw",    "shots",    "winshot",   "idshot",    "objlshot", "ljob",    "ljobshot", "menujob",
        "fsbgshot", "menushot", "menutest", "canvas",    "wide",      "minisize", "viewport", "overlays", "ctx",
        "oam",      "peek",     "poke",     "ram",       "dump7",     "watch",    "serial",  "ctrace",   "state",
        "import",   "update",   "goto",     "spawn",     "teleport",  "warp",     "warp2",   "partner",  "dev",
        "textspeed", "hdscale", "texdump",  "tokhud",    "sailspeed", "freecam",  "framerate", "texfilter",
        "remarkforce", "mappeek", "rangelead", "sndvol", "keyshud",   "range",    "targets", "tgt",      "msgid",
        "msg",      "msgat",    "recent",   "remark",    "cannon",    "",         "x"};
    for (const char *w : words) {
        const size_t n = strlen(w) + 1;
        char *line = area + page - n;
        memcpy(line, w, n);
        auto r = run(line);
        EXPECT_EQ(r.size(), 1u) << "'" << w << "'";
    }
    munmap(area, 2 * page);
}

TEST_F(ControlTest, UnknownAndEmptyLines) {
    EXPECT_EQ(reply(""), "err unknown command");
    EXPECT_EQ(reply("   "), "err unknown command");
    EXPECT_EQ(reply("jump 3"), "err unknown command");
    EXPECT_EQ(reply("FRAME"), "err unknown command");
    // A command word longer than the field does not match by its start.
    EXPECT_EQ(reply("frameframeframeframeframeframeframe"), "err unknown command");
}

TEST_F(ControlTest, RepliesOfTheMachineCommands) {
    sched.frame = 42;
    EXPECT_EQ(reply("frame"), "ok 42");
    EXPECT_EQ(reply("  frame"), "ok 42");
    EXPECT_EQ(reply("serial"), "ok 0 42");
    EXPECT_EQ(reply("ctrace"), "err not a call-trace build");
    EXPECT_EQ(reply("watch 2000006"), "ok 02000004");
    EXPECT_EQ(reply("watch 0"), "ok 00000000");
    EXPECT_EQ(reply("keybind 27 65"), "err action 0..26");
    EXPECT_EQ(reply("keybind -1 65"), "err action 0..26");
    EXPECT_EQ(reply("fold 1"), "ok");
    EXPECT_EQ(machine.lid_closed, 1);
    EXPECT_EQ(reply("state"), "err state save|load SLOT");
    EXPECT_EQ(reply("state save"), "err state save|load SLOT");
    EXPECT_EQ(reply("state 1"), "err state save|load SLOT");
    EXPECT_EQ(reply("ram"), "err cannot write");
    EXPECT_EQ(reply("ram /nonexistent-dir/ram.bin"), "err cannot write");
    EXPECT_EQ(reply("shot /nonexistent-dir/shot.png"), "err cannot write");
    std::string long_path = "shot /tmp/" + std::string(600, 'p') + ".png";
    EXPECT_EQ(reply(long_path.c_str()), "err path too long");
    EXPECT_EQ(reply("touch 300 -4"), "ok");
    EXPECT_EQ(control_held().touching, 1u);
    EXPECT_EQ(control_held().touch_x, 255);
    EXPECT_EQ(control_held().touch_y, 0);
    EXPECT_EQ(reply("untouch"), "ok");
    EXPECT_EQ(control_held().touching, 0u);
}

TEST_F(ControlTest, RamWritesAllOfMainMemory) {
    std::string dir = temp_dir();
    ram[0] = 0x5A;
    ram[MAIN_RAM_SIZE - 1] = 0xA5;
    std::string cmd = "ram " + dir + "/ram.bin";
    EXPECT_EQ(reply(cmd.c_str()), "ok");
    FILE *f = fopen((dir + "/ram.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> back(MAIN_RAM_SIZE + 1);
    EXPECT_EQ(fread(back.data(), 1, back.size(), f), (size_t)MAIN_RAM_SIZE);
    fclose(f);
    EXPECT_EQ(back[0], 0x5A);
    EXPECT_EQ(back[MAIN_RAM_SIZE - 1], 0xA5);
    temp_dir_remove(dir);
}

// A dump on a full disk is no answer "ok" and leaves the old file whole; a
// FIFO or device at the path is refused without waiting on it.
TEST_F(ControlTest, OutputsThatCannotBeWrittenSaySoAndKeepWhatWasThere) {
    std::string dir = temp_dir();
    std::string old_path = dir + "/ram.bin";
    FILE *f = fopen(old_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("an older dump", f);
    fclose(f);
    struct rlimit saved, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small = {65536, saved.rlim_max};
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string ram_reply = reply(("ram " + old_path).c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(ram_reply, "err cannot write");
    EXPECT_EQ(command_output("cat " + old_path), "an older dump");
    EXPECT_EQ(command_output("ls " + dir), "ram.bin\n");

    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(reply(("shot " + dir + "/fifo").c_str()), "err not a regular file");
    EXPECT_EQ(reply(("ram " + dir + "/fifo").c_str()), "err not a regular file");
    EXPECT_EQ(reply(("dump7 " + dir + "/fifo").c_str()), "err not a regular file");
    EXPECT_EQ(reply(("dump7 " + dir).c_str()), "err not a regular file");
    temp_dir_remove(dir);
}

// Values from the script are kept to their settings' ranges before they
// size buffers, index tables or reach the mixer.
TEST_F(ControlTest, AppliedValuesAreClamped) {
    EXPECT_EQ(reply("sndvol 500 -3"), "ok music 100 effects 0");
    EXPECT_EQ(reply("sndvol 40"), "ok music 40 effects 0");
    EXPECT_EQ(reply("sndvol"), "ok music 40 effects 0");
    EXPECT_EQ(reply("sndvol 100 100"), "ok music 100 effects 100");
    EXPECT_EQ(settings_values.music_volume, 100);
    EXPECT_EQ(settings_values.sound_effects_volume, 100);
    EXPECT_EQ(reply("hdscale 99"), "ok");
    EXPECT_EQ(settings_values.resolution_3d, 8);
    EXPECT_EQ(reply("hdscale -4"), "ok");
    EXPECT_EQ(settings_values.resolution_3d, 1);
    EXPECT_EQ(reply("framerate 9"), "ok 5");
    EXPECT_EQ(reply("framerate -1"), "ok 0");
    EXPECT_EQ(reply("texfilter 12"), "ok 7 not started yet");
    EXPECT_EQ(settings_values.texture_filter, 7);
    EXPECT_EQ(reply("textspeed 99999999999"), "ok");
    EXPECT_EQ(settings_values.text_speed, 2);
    EXPECT_EQ(reply("sailspeed 5"), "ok");
    EXPECT_EQ(settings_values.sailing_speed, 100);
    EXPECT_EQ(reply("freecam 7"), "ok freecam 1");
    EXPECT_EQ(settings_values.free_camera, 1);
    EXPECT_EQ(reply("minisize 9"), "ok 4");
    EXPECT_EQ(settings_values.corner_map_size, 4);
    EXPECT_EQ(reply("minisize -2 1"), "ok 0");
    EXPECT_EQ(reply("wide 9999"), "ok");
    EXPECT_EQ(wide_extra_get(), 256);
    EXPECT_EQ(reply("wide 0"), "ok");
    settings_values = SettingsValues{};
}

// Until the game layer exists, its commands say so instead of pretending.
TEST_F(ControlTest, CommandsOfMissingSubsystemsReplyErr) {
    struct Case {
        const char *line, *answer;
    } cases[] = {
        {"type abc", "err no game layer"},     {"assist walk_x 1", "err no game layer"},
        {"goto 1 2 3", "err no game layer"},   {"spawn ABCD 1 2 3", "err no game layer"},
        {"dev give", "err no game layer"},     {"msgid", "err no game layer"},
        {"msgat 0x2000000", "err no game layer"},
    };
    for (const Case &c : cases) EXPECT_EQ(reply(c.line), c.answer) << c.line;
    // The video side exists: without a drawn 3D frame there is no id picture.
    EXPECT_EQ(reply("idshot /tmp/x.png"), "err cannot write");
}

// The compositor's commands answer from the canvas: a script's absurd canvas
// size is clamped, and a point with no view drawn is not over the touch
// screen.
TEST_F(ControlTest, CompositorCommandsAnswerFromTheCanvas) {
    EXPECT_EQ(reply("canvas 99999 -5"), "ok");
    int w = 0, h = 0;
    canvas_size_get(&w, &h);
    EXPECT_EQ(w, CANVAS_MAX_WIDTH);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(reply("ctouch 10 10"), "err not over the touch screen");
    EXPECT_EQ(reply("keyshud"), "ok 0 0");
}

TEST_F(ControlTest, OamListsVisibleEntries) {
    auto entry = [&](int engine, int i, u16 a0, u16 a1, u16 a2) {
        u8 *p = machine.oam + engine * 0x400 + 8 * i;
        memcpy(p, &a0, 2);
        memcpy(p + 2, &a1, 2);
        memcpy(p + 4, &a2, 2);
    };
    // Everything hidden first (y 192), then a few entries.
    for (int e = 0; e < 2; e++)
        for (int i = 0; i < 128; i++) entry(e, i, 192, 0, 0);
    entry(0, 3, 0x4000 | 20, 0x8000 | 0x1F0, 0x5000 | 0x0800 | 0x123);  // x -16, shape 1, size 2, pal 5, prio 2
    entry(0, 4, 0x0200 | 30, 5, 0);                                   // hidden by its mode bits
    entry(0, 5, 225, 7, 1);                                           // y 225 counts as visible
    entry(1, 0, 10, 11, 12);
    EXPECT_EQ(reply("oam 0"), "ok [3 -16,20 t291 p5 s1/2 pr2] [5 7,225 t1 p0 s0/0 pr0]");
    EXPECT_EQ(reply("oam 1"), "ok [0 11,10 t12 p0 s0/0 pr0]");
}

TEST_F(ControlTest, WarpRecordWaitsForTheGameToStartAWarp) {
    const u32 word = 0x021B2E54 - 0x02000000;
    auto put32 = [&](u32 off, u32 v) { memcpy(&ram[off], &v, 4); };
    auto get32 = [&](u32 off) {
        u32 v;
        memcpy(&v, &ram[off], 4);
        return v;
    };
    put32(word, 5);
    put32(word + 0xC, 0);
    EXPECT_EQ(reply("warp 7 8 9 100"), "ok");
    // One frame step with a line that lets a frame run, so the step returns.
    FILE *in = tmpfile();
    fputs("run 5\n", in);
    rewind(in);
    control_input_set(in);
    u16 keys, extra;
    i32 pen, x = 0, y = 0;
    testing::internal::CaptureStdout();
    control_command_step(&keys, &extra, &pen, &x, &y);  // word unchanged: waits
    EXPECT_EQ(get32(word), 5u);
    put32(word, 12);                                    // the game begins a warp
    put32(word + 0xC, 0xFFFFFFFEu);
    testing::internal::CaptureStderr();
    control_command_step(&keys, &extra, &pen, &x, &y);
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get32(word), 7u);
    EXPECT_EQ(get32(word + 4), 8u);
    EXPECT_EQ(get32(word + 8), 100u);   // the extra value
    EXPECT_EQ(get32(word + 0xC), 9u);
    EXPECT_NE(err.find("[warp] f0 record replaced"), std::string::npos) << err;
    fclose(in);
}

// The frame loop: the greeting, "run" counting down one frame per step,
// input held across frames, and lines that do not fit the read buffer.
class ControlStepTest : public ControlTest {
protected:
    FILE *in = nullptr;
    u16 keys = 0, extra = 0;
    i32 pen = 0, x = 0, y = 0;
    void feed(const std::string &text) {
        in = tmpfile();
        fwrite(text.data(), 1, text.size(), in);
        rewind(in);
        control_input_set(in);
    }
    void TearDown() override {
        ControlTest::TearDown();
        if (in) fclose(in);
    }
    std::vector<std::string> step() {
        testing::internal::CaptureStdout();
        control_command_step(&keys, &extra, &pen, &x, &y);
        return split_lines(testing::internal::GetCapturedStdout());
    }
};

TEST_F(ControlStepTest, RunCountsFramesAndHoldsTheInput) {
    sched.frame = 10;
    feed("keys A\ntouch 30 40\nrun 3\nrun 0\nuntouch\nrun 1\n");
    EXPECT_EQ(step(), (std::vector<std::string>{"ok 10", "ok", "ok"}));
    EXPECT_EQ(keys, 0x3FE);
    EXPECT_EQ(pen, 1);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    for (u64 f = 11; f <= 12; f++) {
        sched.frame = f;
        EXPECT_TRUE(step().empty()) << f;
        EXPECT_EQ(keys, 0x3FE);
        EXPECT_EQ(pen, 1);
    }
    sched.frame = 13;
    EXPECT_EQ(step(), (std::vector<std::string>{"ok 13", "ok 13", "ok"}));
    EXPECT_EQ(pen, 0);
    EXPECT_EQ(x, 30);  // the position is only written while touching
}

TEST_F(ControlStepTest, ALineLongerThanTheBufferIsDiscardedWhole) {
    // The tail past the buffer is a valid command of its own: it must not run.
    std::string tail = "poke 2000000 ff";
    std::string long_line = "frame" + std::string(CONTROL_LINE_SIZE + 100 - 5, ' ') + tail;
    // Exactly the buffer's 1,023 characters still make one line.
    std::string fitting = "poke 2000001 11";
    fitting += std::string(CONTROL_LINE_SIZE - 1 - fitting.size(), ' ');
    feed(long_line + "\n" + fitting + "\nframe\r\nrun 1\n");
    EXPECT_EQ(step(), (std::vector<std::string>{"ok 0", "err line too long", "ok", "ok 0"}));
    EXPECT_EQ(ram[0], 0x00);
    EXPECT_EQ(ram[1], 0x11);
}

TEST_F(ControlStepTest, EndOfInputEndsTheProgramWithStatusZero) {
    EXPECT_EXIT(
        {
            if (!freopen("/dev/null", "w", stdout)) abort();
            feed("frame\n");
            control_command_step(&keys, &extra, &pen, &x, &y);
        },
        testing::ExitedWithCode(0), "");
}

// ---- Whole sessions of the program -------------------------------------------------------

struct Session {
    int status = -1;
    std::vector<std::string> replies;
    std::string errors;
};

Session control_session(const std::string &dir, const std::vector<std::string> &lines) {
    std::string in = dir + "/in.txt", out = dir + "/out.txt", err = dir + "/err.txt";
    FILE *f = fopen(in.c_str(), "wb");
    for (const auto &l : lines) fprintf(f, "%s\n", l.c_str());
    fclose(f);
    std::string cmd = std::string(QM_NATIVE_PATH) + " " + TESTCART_IMAGE + " " + TESTCART_BIOS7 + " --control < " +
                      in + " > " + out + " 2> " + err;
    Session s;
    int st = system(cmd.c_str());
    s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto slurp = [](const std::string &path) {
        std::string text;
        FILE *g = fopen(path.c_str(), "rb");
        char buf[4096];
        size_t n;
        while (g && (n = fread(buf, 1, sizeof buf, g)) > 0) text.append(buf, n);
        if (g) fclose(g);
        return text;
    };
    s.replies = split_lines(slurp(out));
    s.errors = slurp(err);
    return s;
}

class ControlSession : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { temp_dir_remove(dir); }
};

TEST_F(ControlSession, Transcript) {
    const std::string shot = dir + "/shot.png";
    // Each command line with the reply it must get.
    const std::vector<std::pair<std::string, std::string>> transcript = {
        {"frame", "ok 1"},
        // The game wrote its save chip at boot; the image is not flushed yet.
        {"state save 1", "err The game is saving. Try again in a moment."},
        {"keys A,UP", "ok"},
        {"run 3", "ok 4"},
        {"peek 4000130 2", "hex be03"},  // the latched key register
        {"peek 210001c 4", "hex be030000"},  // what the game read from it
        {"keys", "ok"},
        {"run 2", "ok 6"},
        {"peek 4000130 2", "hex ff03"},
        {"touch 100 50", "ok"},
        {"untouch", "ok"},
        {"", "err unknown command"},
        {"jump", "err unknown command"},
        {"run 80", "ok 86"},
        {"state save 1", "ok saved 86"},
        {"run 5", "ok 91"},
        {"state load 1", "ok loaded 86"},
        {"frame", "ok 86"},
        {"state load 2", "err That slot is empty."},
        {"shot " + shot, "ok"},
        {"quit", "ok"},
    };
    std::vector<std::string> lines;
    for (const auto &t : transcript) lines.push_back(t.first);
    lines.push_back("frame");  // never read: quit ended the program
    Session s = control_session(dir, lines);
    EXPECT_EQ(s.status, 0) << s.errors;
    ASSERT_EQ(s.replies.size(), transcript.size() + 1) << s.errors;
    EXPECT_EQ(s.replies[0], "ok 1");  // the greeting
    for (size_t i = 0; i < transcript.size(); i++)
        EXPECT_EQ(s.replies[i + 1], transcript[i].second) << "after '" << transcript[i].first << "'";

    int w = 0, h = 0, comp = 0;
    stbi_uc *pixels = stbi_load(shot.c_str(), &w, &h, &comp, 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 392);
    EXPECT_EQ(comp, 3);
    auto at = [&](int px, int py) { return pixels + 3 * (py * w + px); };
    auto rgb = [&](int px, int py) { return (u32)at(px, py)[0] << 16 | (u32)at(px, py)[1] << 8 | at(px, py)[2]; };
    // The cartridge's 2D scene: engine A on top with its black backdrop, the
    // yellow object at (8, 8) and the blue stripe of BG1 on the last tile
    // row; the grey gap; engine B's red stripes (4 lines on, 4 off over a
    // grey backdrop) and its white object at (120, 80).
    EXPECT_EQ(rgb(0, 0), 0x000000u);
    EXPECT_EQ(rgb(8, 8), 0xFFFF00u);
    EXPECT_EQ(rgb(23, 23), 0xFFFF00u);
    EXPECT_EQ(rgb(24, 24), 0x000000u);
    EXPECT_EQ(rgb(100, 184), 0x0000FFu);
    EXPECT_EQ(rgb(100, 183), 0x000000u);
    for (int gy = 192; gy < 200; gy++) EXPECT_EQ(rgb(17, gy), 0x202020u) << gy;
    EXPECT_EQ(rgb(17, 200), 0xFF0000u);
    EXPECT_EQ(rgb(17, 203), 0xFF0000u);
    EXPECT_EQ(rgb(17, 204), 0x424242u);
    EXPECT_EQ(rgb(255, 391), 0x424242u);
    EXPECT_EQ(rgb(120, 200 + 80), 0xFFFFFFu);
    EXPECT_EQ(rgb(135, 200 + 95), 0xFFFFFFu);
    EXPECT_EQ(rgb(136, 200 + 95), 0x424242u);
    stbi_image_free(pixels);
}

TEST_F(ControlSession, EndOfInputExitsWithStatusZero) {
    Session s = control_session(dir, {"frame", "run 2"});
    EXPECT_EQ(s.status, 0) << s.errors;
    EXPECT_EQ(s.replies, (std::vector<std::string>{"ok 1", "ok 1", "ok 3"}));
}

// A state load continues the machine exactly where the save left it: the
// same frames afterwards give byte-identical main memory.
TEST_F(ControlSession, StateLoadIsDeterministic) {
    const std::string a = dir + "/a.bin", b = dir + "/b.bin";
    Session s = control_session(dir, {"run 90", "state save 1", "run 25", "ram " + a, "state load 1", "run 25",
                                      "ram " + b});
    EXPECT_EQ(s.status, 0) << s.errors;
    EXPECT_EQ(s.replies, (std::vector<std::string>{"ok 1", "ok 91", "ok saved 91", "ok 116", "ok", "ok loaded 91",
                                                   "ok 116", "ok"}))
        << s.errors;
    auto read = [](const std::string &path) {
        std::vector<u8> data(MAIN_RAM_SIZE);
        FILE *f = fopen(path.c_str(), "rb");
        size_t n = f ? fread(data.data(), 1, data.size(), f) : 0;
        if (f) fclose(f);
        data.resize(n);
        return data;
    };
    std::vector<u8> ra = read(a), rb = read(b);
    ASSERT_EQ(ra.size(), (size_t)MAIN_RAM_SIZE);
    ASSERT_EQ(rb.size(), (size_t)MAIN_RAM_SIZE);
    EXPECT_TRUE(ra == rb);
    // The test program really ran in between: its frame counter moved on.
    u32 frames;
    memcpy(&frames, &ra[0x100000], 4);
    EXPECT_GT(frames, 100u);
}

}  // namespace
