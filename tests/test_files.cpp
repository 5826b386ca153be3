// Output files: pictures, RAM dumps and the other files written for the
// user replace what is at their path only with a complete file, and never
// touch a FIFO, a device or a folder there.
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>
#include "files.h"
#include "runtime.h"
#include "test_files.h"

namespace {

typedef std::vector<u8> Bytes;

// One writer of output files, as the control commands and dumps use them.
struct Writer {
    const char *name;
    int (*write)(const char *path);
};

u32 picture[256 * 192];
u8 dump[300000];

const Writer writers[] = {
    {"png", [](const char *p) { return png_write_rgb(p, picture, 256, 192); }},
    {"raw", [](const char *p) { return output_file_write(p, dump, sizeof dump); }},
};

class OutputFiles : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm_files_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { temp_dir_remove(dir); }
    std::string file(const std::string &name) { return dir + "/" + name; }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    static void put(const std::string &path, const char *text) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
};

TEST_F(OutputFiles, AFailedWriteLeavesTheOldFileAndItsLinkAsTheyWere) {
    // A full disk, as a file size limit: the old picture behind a link
    // stays whole, the link stays a link and no temporary file remains.
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        put(file("old.png"), "the old picture");
        unlink(file("link.png").c_str());
        ASSERT_EQ(symlink("old.png", file("link.png").c_str()), 0);
        struct rlimit saved, small;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        small = {4096, saved.rlim_max};
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int result = w.write(file("link.png").c_str());
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
        EXPECT_EQ(result, -1);
        Bytes old = file_bytes(file("old.png"));
        EXPECT_EQ(std::string(old.begin(), old.end()), "the old picture");
        struct stat st;
        ASSERT_EQ(lstat(file("link.png").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(entries(), (std::vector<std::string>{"link.png", "old.png"}));

        // With room it goes through the link to its target.
        EXPECT_EQ(w.write(file("link.png").c_str()), 0);
        ASSERT_EQ(lstat(file("link.png").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_GT(file_bytes(file("old.png")).size(), 4096u);
        EXPECT_EQ(entries(), (std::vector<std::string>{"link.png", "old.png"}));
    }
}

TEST_F(OutputFiles, AFifoAFolderOrADeviceIsRefusedAndKept) {
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(file("folder").c_str(), 0755), 0);
    std::vector<std::string> targets = {"fifo", "folder"};
    // A copy of /dev/full's device node, where the system lets us make one
    // (as root): a write there fails, and the node must survive it.
    if (mknod(file("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) targets.push_back("full");
    for (const Writer &w : writers) {
        for (const std::string &t : targets) {
            SCOPED_TRACE(std::string(w.name) + " " + t);
            errno = 0;
            EXPECT_EQ(w.write(file(t).c_str()), -1);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_STREQ(file_error_text(errno), "not a regular file");
            struct stat st;
            ASSERT_EQ(lstat(file(t).c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
    }
    EXPECT_EQ(entries().size(), targets.size());
}

TEST_F(OutputFiles, StaleTemporaryFilesOfGoneProcessesOnly) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child), alive = std::to_string(getppid());
    put(file("game.sav." + gone + ".tmp"), "x");       // removed
    put(file("game.sav.bak." + gone + ".tmp"), "x");   // removed: the import's copy
    put(file("game.sav." + alive + ".tmp"), "x");      // its writer still runs
    put(file("other.sav." + gone + ".tmp"), "x");      // another file's
    put(file("game.sav.tmp"), "x");                    // no process id
    put(file("game.sav.12ab.tmp"), "x");               // no process id
    EXPECT_EQ(stale_temps_remove(dir.c_str(), "game.sav"), 2);
    std::vector<std::string> kept = {"game.sav." + alive + ".tmp", "game.sav.12ab.tmp", "game.sav.tmp",
                                     "other.sav." + gone + ".tmp"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(stale_temps_remove(dir.c_str(), ""), 1);
}

TEST_F(OutputFiles, LinksAreFollowedToTargetsNotYetWritten) {
    ASSERT_EQ(mkdir(file("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real/next", file("a").c_str()), 0);
    ASSERT_EQ(symlink("missing.sav", file("real/next").c_str()), 0);
    char out[OUTPUT_PATH_MAX];
    resolve_path(file("a").c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), file("real/missing.sav"));
    ASSERT_EQ(symlink("/abs/where.sav", file("b").c_str()), 0);
    resolve_path(file("b").c_str(), out, sizeof out);
    EXPECT_STREQ(out, "/abs/where.sav");
    resolve_path(file("plain").c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), file("plain"));
}

}  // namespace
