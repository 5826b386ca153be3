// First run: the three user files are found in the search folders without
// a dialog, wrong files are explained and asked for again, the paths are
// stored, and a cancel stores nothing.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "first_run.h"
#include "platform/platform.h"
#include "runtime.h"
#include "settings.h"
#include "test_files.h"

namespace {

void write_bytes(const std::string &path, size_t size, u8 fill = 0) {
    const std::string data(size, (char)fill);
    ASSERT_TRUE(file_write(path, data.data(), data.size()));
}

// A cartridge header of 64 bytes with a game code and a revision.
void write_rom(const std::string &path, const char *code, u8 revision) {
    u8 header[64] = {};
    memcpy(header + 12, code, 4);
    header[30] = revision;
    ASSERT_TRUE(file_write(path, header, sizeof header));
}

class FirstRun : public testing::Test {
protected:
    std::string root, prog;
    char rom[1024], bios7[1024], bios9[1024], save[1024];
    void SetUp() override {
        root = temp_dir_make("qm_first_run_");
        ASSERT_FALSE(root.empty());
        prog = root + "/game/";
        mkdir(prog.c_str(), 0755);
        ASSERT_EQ(exe_dir_set(prog.c_str()), 0);
        control_mode = 0;
        settings_load_file((prog + "settings.ini").c_str());
        file_dialog_reset();
        log_level = 0;
    }
    void TearDown() override {
        unsetenv("QM_DIALOG_ANSWERS");
        temp_dir_remove(root);
    }
    void answers(const std::string &text) { setenv("QM_DIALOG_ANSWERS", text.c_str(), 1); }
    int run() { return first_run_files(rom, bios7, bios9, save, 1024); }
    std::string stored(const char *name) {
        // What the next start reads back from the file.
        settings_load_file((prog + "settings.ini").c_str());
        return settings_get(name, "");
    }
};

TEST_F(FirstRun, FilesInABiosFolderBesideTheProgramAreFoundWithoutADialog) {
    mkdir((root + "/BIOS").c_str(), 0755);
    write_rom(root + "/BIOS/Game.ORV", "QMLE", 0);
    write_bytes(root + "/BIOS/bios7.bin", BIOS7_FILE_SIZE);
    write_bytes(root + "/BIOS/bios9.bin", BIOS9_FILE_SIZE);
    answers("");  // any dialog would cancel
    testing::internal::CaptureStderr();
    ASSERT_EQ(run(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("The game needs three files"), std::string::npos);
    EXPECT_EQ(std::string(rom), prog + "../BIOS/Game.ORV");
    EXPECT_EQ(std::string(bios7), prog + "../BIOS/bios7.bin");
    EXPECT_EQ(std::string(save), prog + "Quellmere.sav");
    EXPECT_EQ(stored("rom"), std::string(rom));
    EXPECT_EQ(stored("bios9"), std::string(bios9));
    // The next start takes the stored paths and shows nothing either.
    ASSERT_EQ(run(), 1);
}

TEST_F(FirstRun, AWrongSizeBiosIsExplainedAndAskedForAgain) {
    write_rom(prog + "q.orv", "QMLE", 0);
    write_bytes(prog + "bios7.bin", BIOS7_FILE_SIZE + 1);  // beside the program, never taken
    write_bytes(prog + "bios9.bin", BIOS9_FILE_SIZE);
    write_bytes(root + "/right7.bin", BIOS7_FILE_SIZE);
    answers(prog + "bios7.bin\n" + root + "/right7.bin\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(run(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The game needs three files"), std::string::npos);
    EXPECT_NE(err.find("bios7.bin is exactly 16 KB (16384 bytes). Choose that file."), std::string::npos);
    EXPECT_EQ(std::string(bios7), root + "/right7.bin");
    EXPECT_EQ(stored("bios7"), root + "/right7.bin");
}

TEST_F(FirstRun, OnlyTheMissingFileIsAskedFor) {
    write_rom(prog + "q.orv", "QMLE", 0);
    write_bytes(prog + "bios7.bin", BIOS7_FILE_SIZE);
    write_bytes(root + "/chosen9.bin", BIOS9_FILE_SIZE);
    // A second answer would be taken by a second dialog.
    answers(root + "/chosen9.bin\n" + root + "/never");
    testing::internal::CaptureStderr();
    ASSERT_EQ(run(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(bios9), root + "/chosen9.bin");
    EXPECT_EQ(std::string(rom), prog + "q.orv");
}

TEST_F(FirstRun, OtherEditionsAndRevisionsAreNeverTaken) {
    // A stored image of another revision, an image of another edition
    // beside the program: both skipped, the right one chosen.
    write_rom(prog + "old.orv", "QMLE", 1);
    write_rom(prog + "jp.orv", "QMLJ", 0);
    mkdir((root + "/elsewhere").c_str(), 0755);
    write_rom(root + "/elsewhere/right.orv", "QMLE", 0);
    write_bytes(prog + "bios7.bin", BIOS7_FILE_SIZE);
    write_bytes(prog + "bios9.bin", BIOS9_FILE_SIZE);
    settings_set("rom", (prog + "old.orv").c_str());
    answers(prog + "jp.orv\n" + root + "/elsewhere/right.orv");
    testing::internal::CaptureStderr();
    ASSERT_EQ(run(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("That file isn't Quellmere (USA). Choose the USA game file."), std::string::npos);
    EXPECT_EQ(std::string(rom), root + "/elsewhere/right.orv");
    EXPECT_EQ(rom_code_check((prog + "old.orv").c_str()), 0);
}

TEST_F(FirstRun, CancelStoresNothing) {
    write_bytes(prog + "bios7.bin", BIOS7_FILE_SIZE);
    answers("");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored("bios7"), "");
}

TEST(FileDialog, WithoutHookDesktopOrTerminalItCountsAsCancelled) {
    // No hook, no display, standard input not a terminal: never waits.
    unsetenv("QM_DIALOG_ANSWERS");
    const char *display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    char out[64] = "x";
    const char *const filter[] = {"All files", "*", nullptr};
    EXPECT_EQ(file_open_dialog("t", filter, out, sizeof out), 0);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(FileDialog, TheDesktopHelperGetsTitleAndFiltersAsArgumentsNotAsShellText) {
    // A stand-in zenity on the path records its arguments; a title with
    // shell syntax in it must reach it unchanged and run nothing.
    const std::string dir = temp_dir_make("qm_dialog_");
    const std::string script = dir + "/zenity";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s/args'; done\necho /chosen/file.orv\n",
            dir.c_str());
    fclose(f);
    chmod(script.c_str(), 0755);
    const char *old_path = getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    setenv("PATH", (dir + ":" + saved_path).c_str(), 1);
    unsetenv("QM_DIALOG_ANSWERS");
    setenv("DISPLAY", ":999", 1);
    char out[256];
    const char *const filter[] = {"Orvel saves (*.sav;*.duc)", "*.sav;*.duc", nullptr};
    const std::string title = "x'; touch " + dir + "/owned; '";
    EXPECT_EQ(file_open_dialog(title.c_str(), filter, out, sizeof out), 1);
    EXPECT_STREQ(out, "/chosen/file.orv");
    const std::vector<u8> args = file_bytes(dir + "/args");
    EXPECT_EQ(std::string(args.begin(), args.end()),
              "--file-selection\n--title=" + title + "\n--file-filter=Orvel saves (*.sav;*.duc) | *.sav *.duc\n");
    struct stat st;
    EXPECT_NE(stat((dir + "/owned").c_str(), &st), 0);
    setenv("PATH", saved_path.c_str(), 1);
    temp_dir_remove(dir);
}

}  // namespace

namespace {

TEST(FirstRunProgram, ACancelledFirstRunPrintsTheUsageAndEndsWithStatusOne) {
    // The program beside the build folder: a settings file there that
    // already names the files would start the game instead.
    const std::string exe = QM_NATIVE_PATH;
    const std::string ini = exe.substr(0, exe.rfind('/') + 1) + "settings.ini";
    const std::vector<u8> existing = file_bytes(ini);
    if (std::string(existing.begin(), existing.end()).find("rom") != std::string::npos)
        GTEST_SKIP() << "skipped: " << ini << " names a cartridge image";
    int status = -1;
    const std::string out = command_output(
        "QM_DIALOG_ANSWERS= DISPLAY= WAYLAND_DISPLAY= '" + exe + "' --window 2>&1 </dev/null", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("usage: "), std::string::npos) << out;
    EXPECT_NE(out.find(" rom.orv bios7.bin [--bios9 bios9.bin] [--save file.sav] [--window]"), std::string::npos);
}

}  // namespace

namespace {

// The restarted program is this test program: it finds the marker path in
// its environment and writes the command line it was given.
TEST(RestartChild, WritesItsCommandLine) {
    const char *marker = getenv("QM_TEST_RESTART_MARKER");
    if (!marker) GTEST_SKIP() << "skipped: only run as the restarted program";
    const std::vector<u8> cmdline = file_bytes("/proc/self/cmdline");
    FILE *f = fopen(marker, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(cmdline.data(), 1, cmdline.size(), f);
    fclose(f);
}

TEST(Restart, TheProgramStartsAgainWithItsArgumentVector) {
    const std::string dir = temp_dir_make("qm_restart_");
    const std::string marker = dir + "/cmdline";
    setenv("QM_TEST_RESTART_MARKER", marker.c_str(), 1);
    const char *args[] = {"qm-again", "--gtest_filter=RestartChild.*", "a b; touch /tmp/never", "$(x)"};
    program_args_save(4, (char **)args);
    char message[200] = "";
    ASSERT_EQ(program_spawn_again(message, sizeof message), 0) << message;
    unsetenv("QM_TEST_RESTART_MARKER");
    std::vector<u8> seen;
    for (int i = 0; i < 500 && seen.empty(); i++) {
        usleep(10000);
        seen = file_bytes(marker);
    }
    const std::string expected("qm-again\0--gtest_filter=RestartChild.*\0a b; touch /tmp/never\0$(x)\0", 66);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), expected);
    temp_dir_remove(dir);
}

}  // namespace
