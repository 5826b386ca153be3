#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "runtime.h"
#include "test_files.h"

namespace {

typedef std::vector<u8> Bytes;

class SaveTest : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm_save_");
        ASSERT_FALSE(dir.empty());
        control_mode = 0;
        log_level = 0;
        // An empty settings file of our own: profile 1 unless a test sets one.
        ASSERT_EQ(settings_load_file((dir + "/settings.ini").c_str()), 0);
        flash_chip = FlashChip{};
        save_dirty = 0;
        sched.frame = 0;
        save_load("");
    }
    void TearDown() override {
        // Nothing left for the exit-time write of this test program.
        save_dirty = 0;
        save_path[0] = 0;
        temp_dir_remove(dir);
    }

    std::string file(const std::string &name) { return dir + "/" + name; }

    static void write_bytes(const std::string &path, const Bytes &data) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!data.empty()) {
            ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
        }
        fclose(f);
    }
    static bool exists(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static Bytes read_bytes(const std::string &path) {
        Bytes data;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) return data;
        int c;
        while ((c = getc(f)) != EOF) data.push_back((u8)c);
        fclose(f);
        return data;
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "save-log.txt") names.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A save with recognisable contents: byte i = (i * 7 + seed) & 0xFF.
    static Bytes pattern(size_t size, int seed) {
        Bytes data(size);
        for (size_t i = 0; i < size; i++) data[i] = (u8)(i * 7 + seed);
        return data;
    }
    static Bytes image() { return Bytes(save_image_buffer, save_image_buffer + SAVE_IMAGE_SIZE); }

    // One whole transfer: the chip selected, the bytes sent, then deselected.
    static Bytes spi(const Bytes &bytes) {
        Bytes answers;
        for (u8 b : bytes) answers.push_back(flash_spi_transfer(b));
        flash_deselect();
        return answers;
    }
};

// ---------------------------------------------------------------------------
// The flash chip

TEST_F(SaveTest, ProgramOnlyClearsBitsPageWriteReplaces) {
    spi({0x02, 0x00, 0x10, 0x00, 0x00});
    EXPECT_EQ(save_image_buffer[0x1000], 0x00);
    spi({0x02, 0x00, 0x10, 0x00, 0xFF});
    EXPECT_EQ(save_image_buffer[0x1000], 0x00);
    spi({0x02, 0x00, 0x10, 0x01, 0xF0});
    spi({0x02, 0x00, 0x10, 0x01, 0x3C});
    EXPECT_EQ(save_image_buffer[0x1001], 0x30);
    spi({0x0A, 0x00, 0x10, 0x00, 0xFF});
    EXPECT_EQ(save_image_buffer[0x1000], 0xFF);
}

TEST_F(SaveTest, ProgramWrapsInsideItsPage) {
    for (u8 command : {0x02, 0x0A}) {
        save_clear();
        spi({command, 0x00, 0x00, 0xFE, 0xFE, 0xFF, 0x00, 0x01});
        EXPECT_EQ(save_image_buffer[0xFE], 0xFE);
        EXPECT_EQ(save_image_buffer[0xFF], 0xFF);
        EXPECT_EQ(save_image_buffer[0x00], 0x00);
        EXPECT_EQ(save_image_buffer[0x01], 0x01);
        EXPECT_EQ(save_image_buffer[0x100], 0xFF) << "the next page is untouched";
    }
}

TEST_F(SaveTest, ReadRunsOnAndWrapsAtTheImageSize) {
    save_image_buffer[0x7FFFF] = 0x11;
    save_image_buffer[0x00000] = 0x22;
    save_image_buffer[0x00001] = 0x33;
    EXPECT_EQ(spi({0x03, 0x07, 0xFF, 0xFF, 0, 0, 0}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33}));
    // Addresses beyond the chip are taken modulo its size.
    EXPECT_EQ(spi({0x03, 0x08, 0x00, 0x01, 0}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x33}));
}

TEST_F(SaveTest, FastReadHasADummyByte) {
    save_image_buffer[0x200] = 0x5A;
    save_image_buffer[0x201] = 0xA5;
    EXPECT_EQ(spi({0x0B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0xA5}));
}

TEST_F(SaveTest, IdStatusAndUnknownCommands) {
    EXPECT_EQ(spi({0x9F, 0, 0, 0, 0}), (Bytes{0xFF, 0x20, 0x40, 0x13, 0x13}));
    EXPECT_EQ(spi({0x05, 0, 0}), (Bytes{0xFF, 0x00, 0x00}));
    spi({0x06});
    EXPECT_EQ(spi({0x05, 0, 0}), (Bytes{0xFF, 0x02, 0x02}));
    // Program works without the latch and leaves it as it is.
    spi({0x02, 0, 0, 0, 0x12});
    EXPECT_EQ(spi({0x05, 0}), (Bytes{0xFF, 0x02}));
    spi({0x04});
    EXPECT_EQ(spi({0x05, 0}), (Bytes{0xFF, 0x00}));
    spi({0x02, 0, 0, 1, 0x34});
    EXPECT_EQ(save_image_buffer[1], 0x34);
    EXPECT_EQ(spi({0x77, 1, 2, 3, 4, 5}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SaveTest, EraseFillsTheAlignedBlock) {
    struct Case {
        u8 command;
        u32 address;
        u32 start, size;
    } cases[] = {
        {0x20, 0x001234, 0x01000, 0x1000},
        {0xDB, 0x0456FF, 0x45600, 0x100},
        {0xD8, 0x0FFFFF, 0x70000, 0x10000},  // address taken modulo the image size
    };
    for (const Case &c : cases) {
        memset(save_image_buffer, 0x00, SAVE_BUFFER_SIZE);
        save_dirty = 0;
        sched.frame = 77;
        spi({c.command, (u8)(c.address >> 16), (u8)(c.address >> 8), (u8)c.address});
        u32 erased = 0;
        for (u32 i = 0; i < SAVE_IMAGE_SIZE; i++) erased += save_image_buffer[i] == 0xFF;
        EXPECT_EQ(erased, c.size) << std::hex << (int)c.command;
        EXPECT_EQ(save_image_buffer[c.start], 0xFF);
        EXPECT_EQ(save_image_buffer[c.start + c.size - 1], 0xFF);
        EXPECT_EQ(save_dirty, 1u);
        EXPECT_EQ(flash_chip.last_write_frame, 77u);
    }
}

TEST_F(SaveTest, OnlyWritesMakeTheImageDirtyAndBusyCoversATransfer) {
    spi({0x03, 0, 0, 0, 0, 0});
    spi({0x0B, 0, 0, 0, 0, 0});
    spi({0x9F, 0, 0});
    EXPECT_EQ(save_dirty, 0u);
    EXPECT_EQ(save_busy(), 0);
    flash_spi_transfer(0x05);
    EXPECT_EQ(save_busy(), 1) << "a transfer is in progress";
    flash_deselect();
    EXPECT_EQ(save_busy(), 0);
    spi({0x02, 0, 0, 0});
    EXPECT_EQ(save_dirty, 0u) << "no data byte yet";
    spi({0x02, 0, 0, 0, 0x00});
    EXPECT_EQ(save_busy(), 1);
}

TEST_F(SaveTest, SpiTraceWithQmSpilog) {
    // A fresh process, so the switch is read with the variable set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QM_SPILOG", "1", 1);
            spi({0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
            spi({0x05, 0});
            fflush(stderr);
            rmdir(dir.c_str());  // the fresh process made its own, still empty
            exit(0);
        },
        testing::ExitedWithCode(0), "^\nSPI: 03 01 02 03 04 05 06 07 08 09 0a 0b \\.\\.\\.\nSPI: 05 00$");
    GTEST_FLAG_SET(death_test_style, "fast");
}

// ---------------------------------------------------------------------------
// Save files

TEST_F(SaveTest, WrittenOneSecondAfterTheLastWriteAndNotWhileSelected) {
    std::string path = file("game.sav");
    save_load(path.c_str());
    sched.frame = 10;
    spi({0x02, 0x00, 0x00, 0x05, 0x42});
    save_frame_flush(11);  // the first idle check that sees the change
    for (u64 f = 12; f <= 71; f++) save_frame_flush(f);
    EXPECT_FALSE(exists(path)) << "written too early";
    flash_spi_transfer(0x05);  // the game is in a transfer
    save_frame_flush(72);
    EXPECT_FALSE(exists(path)) << "written during a transfer";
    flash_deselect();
    save_frame_flush(73);
    Bytes saved = read_bytes(path);
    ASSERT_EQ(saved.size(), SAVE_IMAGE_SIZE);
    EXPECT_EQ(saved[5], 0x42);
    EXPECT_EQ(saved[6], 0xFF);
    EXPECT_EQ(save_dirty, 0u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"game.sav"})) << "no temporary file is left";

    // Nothing changed since: the exit-time write leaves the file alone.
    remove(path.c_str());
    EXPECT_EQ(save_write(), 0);
    EXPECT_FALSE(exists(path));
}

TEST_F(SaveTest, ALaterWriteRestartsTheWait) {
    std::string path = file("game.sav");
    save_load(path.c_str());
    spi({0x02, 0, 0, 0, 0x01});
    save_frame_flush(100);
    for (u64 f = 101; f <= 150; f++) save_frame_flush(f);
    sched.frame = 150;
    spi({0x02, 0, 0, 1, 0x02});
    for (u64 f = 151; f <= 210; f++) save_frame_flush(f);
    EXPECT_FALSE(exists(path));
    save_frame_flush(211);
    EXPECT_TRUE(exists(path));
}

TEST_F(SaveTest, SaveWrittenAtExit) {
    std::string path = file("exit.sav");
    EXPECT_EXIT(
        {
            save_load(path.c_str());
            spi({0x02, 0, 0, 0, 0x24});
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    Bytes saved = read_bytes(path);
    ASSERT_EQ(saved.size(), SAVE_IMAGE_SIZE);
    EXPECT_EQ(saved[0], 0x24);
}

TEST_F(SaveTest, FailedWriteKeepsTheOldFileAndTheDirtyFlag) {
    std::string path = file("game.sav");
    Bytes old = pattern(SAVE_IMAGE_SIZE, 3);
    write_bytes(path, old);
    save_load(path.c_str());
    spi({0x0A, 0, 0, 0, 0x99});

    struct rlimit saved, small = {100000, 100000};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small.rlim_max = saved.rlim_max;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    int result = save_write();
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "cannot write save " + path + " (File too large); the game goes on and tries again every second\n");
    EXPECT_EQ(save_dirty, 1u);
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_EQ(entries(), (std::vector<std::string>{"game.sav"}));

    // Retried a second later, not on every frame, and not reported again;
    // then it goes through, and says so.
    setrlimit(RLIMIT_FSIZE, &small);
    signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    save_frame_flush(500);  // first idle check of the change
    save_frame_flush(600);  // fails
    save_frame_flush(601);
    save_frame_flush(660);
    err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(err, "");
    EXPECT_EQ(save_dirty, 1u);
    testing::internal::CaptureStderr();
    save_frame_flush(661);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "saved " + path + " again\n");
    EXPECT_EQ(save_dirty, 0u);
    EXPECT_EQ(read_bytes(path)[0], 0x99);
}

TEST_F(SaveTest, WriteFailsWhenTheSavePathIsADirectory) {
    std::string path = file("game.sav");
    save_load(path.c_str());
    spi({0x02, 0, 0, 0, 0x00});
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_write(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write save " + path + " (Is a directory); the game goes on and tries again every second\n");
    EXPECT_EQ(save_dirty, 1u);
}

// A save that cannot be written does not hold up save states for ever:
// once the game has left the flash alone for a second, it is not "saving".
TEST_F(SaveTest, AnUnwritableSaveDoesNotBlockStates) {
    std::string path = file("game.sav");
    save_load(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    sched.frame = 100;
    spi({0x02, 0, 0, 0, 0x00});
    EXPECT_EQ(save_busy(), 1);
    testing::internal::CaptureStderr();
    for (u64 f = 100; f <= 170; f++) {
        sched.frame = f;
        save_frame_flush(f);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(save_dirty, 1u);
    EXPECT_EQ(save_busy(), 0);
    // A new write by the game is saving again until it has been idle.
    spi({0x02, 0, 0, 0, 0x00});
    EXPECT_EQ(save_busy(), 1);
    sched.frame = 300;
    EXPECT_EQ(save_busy(), 0);
}

TEST_F(SaveTest, EmptySavePathOnlyClearsDirty) {
    save_load("");
    spi({0x02, 0, 0, 0, 0x00});
    EXPECT_EQ(save_write(), 0);
    EXPECT_EQ(save_dirty, 0u);
    EXPECT_STREQ(save_dir(), "");
}

TEST_F(SaveTest, ASymbolicLinkStaysALink) {
    ASSERT_EQ(mkdir(file("real").c_str(), 0755), 0);
    std::string target = file("real/game.sav");
    write_bytes(target, pattern(SAVE_IMAGE_SIZE, 1));
    std::string link = file("link.sav");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    save_load(link.c_str());
    spi({0x0A, 0, 0, 0, 0xAB});
    EXPECT_EQ(save_write(), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(target)[0], 0xAB);
}

TEST_F(SaveTest, ALinkToASaveNotYetWrittenIsWrittenThrough) {
    ASSERT_EQ(mkdir(file("real").c_str(), 0755), 0);
    std::string link = file("link.sav");
    ASSERT_EQ(symlink("real/game.sav", link.c_str()), 0);
    save_load(link.c_str());
    spi({0x0A, 0, 0, 0, 0xCD});
    EXPECT_EQ(save_write(), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(file("real/game.sav")).size(), (size_t)SAVE_IMAGE_SIZE);
    EXPECT_EQ(read_bytes(file("real/game.sav"))[0], 0xCD);
}

// Writes killed by kill -9 leave "<save>.<pid>.tmp" files, here and in the
// states folders; a start clears those whose process is gone.
TEST_F(SaveTest, StaleTemporaryFilesAreRemovedAtStart) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child);
    ASSERT_EQ(mkdir(file("states").c_str(), 0755), 0);
    write_bytes(file("game.sav." + gone + ".tmp"), pattern(100, 1));
    write_bytes(file("notes.txt"), pattern(10, 1));
    write_bytes(file("states/slot-1.qmst." + gone + ".tmp"), pattern(100, 1));
    save_load(file("game.sav").c_str());
    EXPECT_EQ(entries(), (std::vector<std::string>{"notes.txt", "states"}));
    EXPECT_FALSE(exists(file("states/slot-1.qmst." + gone + ".tmp")));
}

TEST_F(SaveTest, ProfilePaths) {
    struct Case {
        int profile;
        const char *path, *expected, *folder;
    } cases[] = {
        {1, "C:\\games\\Quellmere.sav", "C:\\games\\Quellmere.sav", "C:\\games\\"},
        {2, "C:\\games\\Quellmere.sav", "C:\\games\\Quellmere-2.sav", "C:\\games\\"},
        {3, "saves.d\\save", "saves.d\\save-3", "saves.d\\"},
        {2, "saves.d/save", "saves.d/save-2", "saves.d/"},
        {2, "plain", "plain-2", ""},
        {2, "a.b/c.sav", "a.b/c-2.sav", "a.b/"},
        {2, "x.this-extension-is-far-too-long-to-be-one", "x.this-extension-is-far-too-long-to-be-one-2", ""},
        {0, "Quellmere.sav", "Quellmere.sav", ""},
        {4, "Quellmere.sav", "Quellmere.sav", ""},
    };
    for (const Case &c : cases) {
        settings_set_int("save_profile", c.profile);
        save_load(c.path);
        EXPECT_STREQ(save_path, c.expected) << c.profile << " " << c.path;
        EXPECT_STREQ(save_dir(), c.folder) << c.path;
    }
    settings_set("save_profile", "two");
    EXPECT_EQ(save_profile_get(), 1);
}

TEST_F(SaveTest, LoadTakesRawAndConvertedSaves) {
    Bytes raw = pattern(SAVE_IMAGE_SIZE, 5);
    write_bytes(file("raw.sav"), raw);
    save_load(file("raw.sav").c_str());
    EXPECT_EQ(image(), raw);
    EXPECT_EQ(save_image_buffer[SAVE_IMAGE_SIZE], 0xFF);

    // The blank save of another run: all 0xFF, loaded as the blank image.
    write_bytes(file("blank.sav"), Bytes(SAVE_IMAGE_SIZE, 0xFF));
    memset(save_image_buffer, 0, SAVE_BUFFER_SIZE);
    save_load(file("blank.sav").c_str());
    EXPECT_EQ(image(), Bytes(SAVE_IMAGE_SIZE, 0xFF));

    Bytes arov(500, 0);
    memcpy(arov.data(), "AROV", 4);
    Bytes body = pattern(SAVE_IMAGE_SIZE, 9);
    arov.insert(arov.end(), body.begin(), body.end());
    write_bytes(file("arov.sav"), arov);
    testing::internal::CaptureStderr();
    save_load(file("arov.sav").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(image(), body);
    EXPECT_NE(err.find("another tool's format"), std::string::npos) << err;

    // A missing file leaves the blank image and says nothing.
    testing::internal::CaptureStderr();
    save_load(file("new.sav").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image(), Bytes(SAVE_IMAGE_SIZE, 0xFF));
}

TEST_F(SaveTest, LoadMessageAtLogLevelOne) {
    write_bytes(file("raw.sav"), pattern(SAVE_IMAGE_SIZE, 5));
    log_level = 1;
    testing::internal::CaptureStderr();
    save_load(file("raw.sav").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loaded save " + file("raw.sav") + " (524288 bytes)\n");
    spi({0x02, 0, 0, 0, 0});
    testing::internal::CaptureStderr();
    save_write();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "saved " + file("raw.sav") + "\n");
}

// A file that cannot be a save is loaded as it stands, and kept under
// another name before the game's first save replaces it.
TEST_F(SaveTest, WrongSizedSaveIsKeptBeforeItIsReplaced) {
    struct Case {
        size_t size;
        size_t loaded;
    } cases[] = {
        {0x40000, 0x40000},        // a smaller chip's save
        {1234, 1234},
        {0x300000, 0x100000},      // a ROM given as the save: its first 1 MiB
    };
    for (const Case &c : cases) {
        std::string path = file("odd.sav");
        Bytes original = pattern(c.size, 11);
        write_bytes(path, original);
        testing::internal::CaptureStderr();
        save_load(path.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "save " + path + " is " + std::to_string(c.size) + " bytes, not a 512 KiB save; it will be renamed to " +
                           path + ".old before the game saves\n");
        EXPECT_EQ(Bytes(save_image_buffer, save_image_buffer + c.loaded), Bytes(original.begin(), original.begin() + c.loaded));
        if (c.loaded < SAVE_BUFFER_SIZE) {
            EXPECT_EQ(save_image_buffer[c.loaded], 0xFF);
        }

        spi({0x0A, 0, 0, 0, 0x77});
        testing::internal::CaptureStderr();
        EXPECT_EQ(save_write(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "kept the old " + path + " as " + path + ".old\n");
        EXPECT_EQ(read_bytes(path + ".old"), original);
        EXPECT_EQ(read_bytes(path).size(), SAVE_IMAGE_SIZE);
        // Only the first write moves it; later ones just replace the save.
        spi({0x0A, 0, 0, 0, 0x78});
        EXPECT_EQ(save_write(), 0);
        EXPECT_EQ(read_bytes(path + ".old"), original);
        remove(path.c_str());
        remove((path + ".old").c_str());
    }
}

TEST_F(SaveTest, KeptCopyNeverReplacesAnEarlierOne) {
    std::string path = file("odd.sav");
    write_bytes(path + ".old", {1, 2, 3});
    write_bytes(path, {4, 5, 6});
    testing::internal::CaptureStderr();
    save_load(path.c_str());
    write_bytes(path + ".old2", {7});  // taken after the load
    spi({0x0A, 0, 0, 0, 0x77});
    EXPECT_EQ(save_write(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_bytes(path + ".old"), (Bytes{1, 2, 3}));
    EXPECT_EQ(read_bytes(path + ".old2"), (Bytes{7}));
    EXPECT_EQ(read_bytes(path + ".old3"), (Bytes{4, 5, 6}));
}

TEST_F(SaveTest, UnreadableSaveIsNotWrittenOver) {
    // A link that leads nowhere readable (a loop): the file cannot be read.
    std::string path = file("loop.sav");
    ASSERT_EQ(symlink(file("loop2.sav").c_str(), path.c_str()), 0);
    ASSERT_EQ(symlink(path.c_str(), file("loop2.sav").c_str()), 0);
    testing::internal::CaptureStderr();
    save_load(path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("cannot read save " + path + " (", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
    EXPECT_EQ(image(), Bytes(SAVE_IMAGE_SIZE, 0xFF));
    spi({0x02, 0, 0, 0, 0x00});
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_write(), 0);
    testing::internal::GetCapturedStderr();
    struct stat st;
    ASSERT_EQ(lstat((path + ".old").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the unreadable file was moved aside, not replaced";
    EXPECT_EQ(read_bytes(path).size(), SAVE_IMAGE_SIZE);
}

TEST_F(SaveTest, APipeIsNotASave) {
    std::string path = file("pipe.sav");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    save_load(path.c_str());  // must not wait for a writer
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "save " + path + " is not a file, this run keeps no save\n");
    EXPECT_STREQ(save_path, "");
}

// ---------------------------------------------------------------------------
// Conversion and import

TEST_F(SaveTest, ConvertMessages) {
    static u8 out[SAVE_BUFFER_SIZE];
    struct Case {
        Bytes data;
        int ok;
        const char *message;
    };
    Bytes arov256(500 + 0x40000, 0x12);
    memcpy(arov256.data(), "AROV", 4);
    std::vector<Case> cases = {
        {Bytes(499, 0x12), 0, "That file isn't a 512 KiB Orvel save (499 bytes)."},
        {Bytes(0x40000, 0x12), 0, "That save is 256 KiB: the game needs a 512 KiB one (it would erase a smaller one)."},
        {arov256, 0, "That save is 256 KiB: the game needs a 512 KiB one (it would erase a smaller one)."},
        {Bytes(0x7FFFF, 0x12), 0, "That file isn't a 512 KiB Orvel save (524287 bytes)."},
        {Bytes(SAVE_IMAGE_SIZE, 0xFF), 0, "That save is empty."},
        {Bytes(SAVE_IMAGE_SIZE, 0x12), 1, ""},
        {Bytes(SAVE_IMAGE_SIZE + 122, 0x12), 1, ""},
    };
    // Empty means the first 8 KiB only.
    Bytes late(SAVE_IMAGE_SIZE, 0x00);
    late[8192] = 1;
    cases.push_back({late, 0, "That save is empty."});
    late[8191] = 1;
    cases.push_back({late, 1, ""});
    for (const Case &c : cases) {
        char message[200] = "";
        EXPECT_EQ(save_convert(c.data.data(), c.data.size(), out, message, sizeof message), c.ok) << c.data.size();
        EXPECT_STREQ(message, c.message) << c.data.size();
    }
}

TEST_F(SaveTest, ImportArovSave) {
    std::string path = file("game.sav");
    Bytes old = pattern(SAVE_IMAGE_SIZE, 1);
    write_bytes(path, old);
    save_load(path.c_str());

    Bytes arov(500, 0x00);
    memcpy(arov.data(), "AROV", 4);
    Bytes body = pattern(SAVE_IMAGE_SIZE, 2);
    arov.insert(arov.end(), body.begin(), body.end());
    ASSERT_EQ(arov.size(), 524788u);
    write_bytes(file("foreign.dss"), arov);

    char message[128];
    EXPECT_EQ(save_import(file("foreign.dss").c_str(), message, sizeof message), 1);
    EXPECT_STREQ(message, "Save imported (the old one is kept as .bak). Restarting...");
    EXPECT_EQ(image(), body);
    EXPECT_EQ(save_dirty, 1u);
    EXPECT_EQ(read_bytes(path + ".bak"), old);
    EXPECT_EQ(read_bytes(path), old) << "the save itself is written by the restart";
}

TEST_F(SaveTest, FailedImportsChangeNothing) {
    std::string path = file("game.sav");
    Bytes old = pattern(SAVE_IMAGE_SIZE, 1);
    write_bytes(path, old);
    save_load(path.c_str());

    write_bytes(file("small.sav"), pattern(0x40000, 4));
    write_bytes(file("blank.sav"), Bytes(SAVE_IMAGE_SIZE, 0xFF));
    write_bytes(file("big.sav"), Bytes(SAVE_READ_MAX + 1, 0x12));
    write_bytes(file("limit.sav"), pattern(SAVE_READ_MAX, 4));
    ASSERT_EQ(mkdir(file("folder").c_str(), 0755), 0);
    struct Case {
        std::string name;
        const char *message;
    } cases[] = {
        {"small.sav", "That save is 256 KiB: the game needs a 512 KiB one (it would erase a smaller one)."},
        {"blank.sav", "That save is empty."},
        {"big.sav", "That file is too big to be a Quellmere save."},
        {"missing.sav", "Could not open that file."},
        {"folder", "Could not open that file."},
    };
    for (const Case &c : cases) {
        char message[128] = "";
        EXPECT_EQ(save_import(file(c.name).c_str(), message, sizeof message), 0) << c.name;
        EXPECT_STREQ(message, c.message) << c.name;
        EXPECT_EQ(image(), old) << c.name;
        EXPECT_EQ(save_dirty, 0u) << c.name;
        EXPECT_FALSE(exists(path + ".bak")) << c.name;
    }
    // Exactly the read limit is still taken (its first 512 KiB).
    char message[128];
    EXPECT_EQ(save_import(file("limit.sav").c_str(), message, sizeof message), 1) << message;
}

TEST_F(SaveTest, ImportNeedsItsBackupFirst) {
    std::string path = file("game.sav");
    Bytes old = pattern(SAVE_IMAGE_SIZE, 1);
    write_bytes(path, old);
    save_load(path.c_str());
    write_bytes(file("other.sav"), pattern(SAVE_IMAGE_SIZE, 6));
    // Something that is not a file stands where the copy would go.
    ASSERT_EQ(mkdir((path + ".bak").c_str(), 0755), 0);
    write_bytes(path + ".bak/inside", {1});
    char message[128];
    EXPECT_EQ(save_import(file("other.sav").c_str(), message, sizeof message), 0);
    EXPECT_STREQ(message, "Could not write the .bak copy of the current save, so it was not replaced.");
    EXPECT_EQ(image(), old);
    EXPECT_EQ(save_dirty, 0u);
    EXPECT_EQ(read_bytes(path + ".bak/inside"), (Bytes{1}));
}

TEST_F(SaveTest, ImportWithoutASaveFileIsRefused) {
    save_load("");
    write_bytes(file("other.sav"), pattern(SAVE_IMAGE_SIZE, 6));
    Bytes before = image();
    char message[128];
    EXPECT_EQ(save_import(file("other.sav").c_str(), message, sizeof message), 0);
    EXPECT_STREQ(message, "There is no save file to import into (the game runs without --save).");
    EXPECT_EQ(image(), before);
}

TEST_F(SaveTest, ImportReplacesAnOlderBackup) {
    std::string path = file("game.sav");
    write_bytes(path, pattern(SAVE_IMAGE_SIZE, 1));
    write_bytes(path + ".bak", {9, 9});
    save_load(path.c_str());
    Bytes current = image();
    write_bytes(file("other.sav"), pattern(SAVE_IMAGE_SIZE, 6));
    char message[128];
    EXPECT_EQ(save_import(file("other.sav").c_str(), message, sizeof message), 1);
    EXPECT_EQ(read_bytes(path + ".bak"), current);
}

// ---------------------------------------------------------------------------
// save-log.txt

std::vector<std::string> log_lines(const std::string &path) {
    std::vector<std::string> lines;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return lines;
    char line[256];
    while (fgets(line, sizeof line, f)) lines.push_back(line);
    fclose(f);
    return lines;
}

TEST_F(SaveTest, SaveLogMergesLikeTransfers) {
    save_load(file("game.sav").c_str());
    sched.frame = 5;
    spi({0x06});
    spi({0x03, 0x00, 0x01, 0x00, 0, 0, 0, 0});     // 4 bytes from 0x100
    spi({0x05, 0});
    spi({0x03, 0x00, 0x01, 0x04, 0, 0});           // continues at 0x104
    spi({0x05, 0});
    sched.frame = 6;
    spi({0x03, 0x00, 0x02, 0x00, 0});              // elsewhere: a new line
    spi({0x20, 0x00, 0x10, 0x00});
    spi({0x20, 0x00, 0x30, 0x00});                 // erases merge whatever the address
    spi({0x02, 0x00, 0x10, 0x00, 1, 2});
    spi({0x9F});                                   // ends the program transfer
    save_frame_flush(67);                          // the program line is 61 frames old
    std::vector<std::string> lines = log_lines(file("save-log.txt"));
    std::vector<std::string> expected = {
        "== run started\n",
        "frame 5        read         x2     000100..000106        6 bytes  (2 status checks)\n",
        "frame 6        read         x1     000200..000201        1 bytes  (0 status checks)\n",
        "frame 6        subsector erase x2     001000..001000        0 bytes  (0 status checks)\n",
        "frame 6        program      x1     001000..001002        2 bytes  (0 status checks)\n",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SaveTest, SaveLogStopsAfterItsLimitAndTheSaveGoesOn) {
    std::string path = file("game.sav");
    save_load(path.c_str());
    for (u32 i = 0; i < 2100; i++) spi({0x03, (u8)(i >> 8), (u8)i, 0x80, 0});  // never contiguous
    spi({0x02, 0, 0, 0, 0x55});
    spi({0x9F});
    std::vector<std::string> lines = log_lines(file("save-log.txt"));
    EXPECT_EQ(lines.size(), 1u + 2001u);
    EXPECT_EQ(save_write(), 0);
    EXPECT_EQ(read_bytes(path)[0], 0x55);
}

TEST_F(SaveTest, NoSaveLogWithoutASavePath) {
    save_load("");
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    spi({0x03, 0, 0, 0, 0});
    spi({0x9F});
    spi({0x03, 0, 0, 0, 0});
    save_frame_flush(1000);
    bool written = exists(file("save-log.txt"));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(written);
}

}  // namespace
