#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "fiber_runner.h"
#include "guest_fixture.h"
#include "test_files.h"

namespace {

// ---- Zero-run packing ---------------------------------------------------------

std::vector<u32> pairs_of(const std::vector<u8> &block) {
    std::vector<u8> out(16 + block.size() * 9 / 8 + 64);
    size_t n = zero_pack(block.data(), block.size(), out.data());
    std::vector<u32> pairs;
    for (size_t i = 0; i < n;) {
        u32 z, l;
        memcpy(&z, &out[i], 4);
        memcpy(&l, &out[i + 4], 4);
        pairs.push_back(z);
        pairs.push_back(l);
        i += 8 + l;
    }
    return pairs;
}

std::vector<u8> block_of(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<u8> b;
    for (auto [value, count] : runs) b.insert(b.end(), (size_t)count, (u8)value);
    return b;
}

TEST(ZeroPack, PairsFollowTheRunRules) {
    struct Case { const char *name; std::vector<u8> block; std::vector<u32> pairs; } cases[] = {
        {"40 zeros end a literal", block_of({{1, 1}, {0, 40}, {1, 1}}), {0, 1, 40, 1}},
        {"10 zeros ride inside", block_of({{1, 1}, {0, 10}, {1, 1}}), {0, 12}},
        {"31 zeros ride inside", block_of({{1, 1}, {0, 31}, {1, 1}}), {0, 33}},
        {"32 zeros end it", block_of({{1, 1}, {0, 32}, {1, 1}}), {0, 1, 32, 1}},
        {"trailing zeros", block_of({{0, 3}, {7, 2}, {0, 5}}), {3, 2, 5, 0}},
        {"all zeros", block_of({{0, 100}}), {100, 0}},
        {"empty", {}, {}},
    };
    for (auto &c : cases) EXPECT_EQ(pairs_of(c.block), c.pairs) << c.name;
}

TEST(ZeroPack, RoundTripsAndRefusesOverruns) {
    std::vector<u8> block(100000);
    u32 x = 12345;
    for (size_t i = 0; i < block.size(); i++) {
        x = x * 1103515245 + 12345;
        block[i] = (x >> 16) % 7 == 0 ? (u8)(x >> 24) : 0;
    }
    std::vector<u8> packed(16 + block.size() * 9 / 8);
    size_t n = zero_pack(block.data(), block.size(), packed.data());
    std::vector<u8> back(block.size(), 0xAA);
    size_t used = 0;
    ASSERT_EQ(zero_unpack(packed.data(), n, &used, back.data(), back.size()), 0);
    EXPECT_EQ(used, n);
    EXPECT_EQ(back, block);
    EXPECT_EQ(zero_unpack(packed.data(), n - 1, &used, back.data(), back.size()), -1);  // cut short
    u32 huge = 0x7FFFFFFF;
    memcpy(packed.data(), &huge, 4);  // skips past the block
    EXPECT_EQ(zero_unpack(packed.data(), n, &used, back.data(), back.size()), -1);
}

// ---- Capture and restore ------------------------------------------------------

class States : public GuestTest {
protected:
    static inline char dir[64];
    void SetUp() override {
        GuestTest::SetUp();
        fibers_reset();
        save_dirty = 0;
        strcpy(dir, "/tmp/qm-states-XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        unsetenv("QM_NOSTATEFILES");
        function_table_use(&guest_function_table);
        dispatch_register_host(ADDR(cp_save_context), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(cp_restore_context), 0, [](CpuContext *) {});
        mem_write32(0x0200DD4C, ADDR(cp_save_context));
        mem_write32(0x0200DD90, ADDR(cp_restore_context));
        ASSERT_TRUE(states_layout_init()) << states_layout_error();
    }
    void TearDown() override {
        fibers_reset();
        temp_dir_remove(dir);
        GuestTest::TearDown();
    }
};

std::vector<std::string> trail;
u32 kept_piece_value;
int loads_seen;

// A second guest thread that counts on its own stack: after a load it must
// continue from the count it had at the capture.
void counter_thread(CpuContext *ctx) {
    int count = 0;
    for (;;) {
        count++;
        mem_write32(0x02100000, (u32)count);
        ctx->r[0] = 0x02200100;
        ctx->r[14] = 0x02040000;
        os_save_context(ctx);
        if (ctx->r[0] == 0) {
            ctx->r[0] = 0x02200000;
            ctx->r[14] = 0x02040004;
            os_load_context(ctx);
        }
    }
}

void switch_to_counter() {
    CpuContext *ctx = cpu_ctx;
    ctx->r[0] = 0x02200000;
    ctx->r[14] = 0x02040000;
    os_save_context(ctx);
    if (ctx->r[0] == 0) {
        ctx->r[0] = 0x02200100;
        ctx->r[14] = 0x02040004;
        os_load_context(ctx);
    }
}

TEST_F(States, LoadPutsBackEverythingButKeptPiecesAndTheSaveImage) {
    dispatch_register_host(0x02030000, 0, counter_thread);
    mem_write32(0x02200100 + 64, 0x02030000 + 4);
    mem_write32(0x02200100 + 56, 0x02280000);
    state_piece_register(&kept_piece_value, 4);
    trail.clear();
    loads_seen = 0;
    run_on_main_fiber([] {
        CpuContext *ctx = cpu_ctx;
        switch_to_counter();  // counter = 1
        switch_to_counter();  // counter = 2
        mem_write32(0x02000040, 0x11111111);
        machine.io9[0x10] = 0x22;
        ctx->r[7] = 0x77;
        kept_piece_value = 5;
        save_image_buffer[0] = 0x33;
        char msg[128] = "";
        u64 frame_at_save = sched.frame;
        int r = state_save_slot(3, msg, sizeof msg);
        if (r == 0) {
            trail.push_back("saved");
            switch_to_counter();  // counter = 3
            mem_write32(0x02000040, 0x99999999);
            machine.io9[0x10] = 0x99;
            ctx->r[7] = 0x99;
            kept_piece_value = 6;
            save_image_buffer[0] = 0x44;
            sched.frame += 50;
            state_load_slot(3, msg, sizeof msg, 0);
            trail.push_back("load returned: " + std::string(msg));
            return;
        }
        trail.push_back("loaded " + std::to_string(r));
        loads_seen++;
        EXPECT_EQ(sched.frame, frame_at_save);
        EXPECT_EQ(mem_read32(0x02000040), 0x11111111u);
        EXPECT_EQ(machine.io9[0x10], 0x22);
        EXPECT_EQ(ctx->r[7], 0x77u);
        EXPECT_EQ(kept_piece_value, 6u);      // kept across the load
        EXPECT_EQ(save_image_buffer[0], 0x44);  // the game's save is never taken back
        EXPECT_EQ(mem_read32(0x02100000), 2u);
        switch_to_counter();  // the other thread continues from 2
        EXPECT_EQ(mem_read32(0x02100000), 3u);
        EXPECT_EQ(state_load_count(), 1u);
    });
    EXPECT_EQ(trail, (std::vector<std::string>{"saved", "loaded 1"}));
    // The file went to states/slot-4.qmst.
    struct stat st;
    EXPECT_EQ(stat("states/slot-4.qmst", &st), 0);
}

TEST_F(States, RefusalsLeaveTheGameAlone) {
    run_on_main_fiber([] {
        char msg[128];
        EXPECT_EQ(state_load_slot(5, msg, sizeof msg, 0), -1);
        EXPECT_STREQ(msg, "That slot is empty.");
        EXPECT_EQ(state_save_slot(11, msg, sizeof msg), -1);
        EXPECT_STREQ(msg, "no such slot");
        save_dirty = 1;
        EXPECT_EQ(state_save_slot(1, msg, sizeof msg), -1);
        EXPECT_STREQ(msg, "The game is saving. Try again in a moment.");
        save_dirty = 0;
        EXPECT_EQ(state_slot_label(5, msg, sizeof msg), 0);
        EXPECT_STREQ(msg, "");
        if (state_save_slot(1, msg, sizeof msg) == 0) {
            EXPECT_EQ(state_slot_label(1, msg, sizeof msg), 1);
            EXPECT_NE(strstr(msg, ", just now"), nullptr) << msg;
            int w = 0, h = 0;
            EXPECT_NE(state_thumbnail(1, &w, &h), nullptr);
            EXPECT_EQ(w * h, 192 * 108);
        }
    });
    state_slot_set(-1);
    EXPECT_EQ(state_slot_get(), 9);
    state_slot_set(23);
    EXPECT_EQ(state_slot_get(), 3);
}

// ---- Files across processes ------------------------------------------------------

// The second process: loads slot 2 from the directory the first one used and
// reports what it found on standard output.
TEST(StatesChild, LoadFromFile) {
    const char *d = getenv("QM_TEST_STATE_DIR");
    if (!d) GTEST_SKIP() << "runs only as the second process of StateFiles tests";
    main_ram = arena_main_ram();
    cpu_reset();
    ASSERT_EQ(chdir(d), 0);
    function_table_use(&guest_function_table);
    ASSERT_TRUE(states_layout_init());
    run_on_main_fiber([] {
        char msg[128] = "";
        int r = state_save_slot(9, msg, sizeof msg);  // a capture in this process, then load slot 2
        if (r == 0) {
            state_load_slot(1, msg, sizeof msg, 0);
            printf("child: %s\n", msg);
            return;
        }
    });
}

TEST_F(States, AFileLoadsInASecondProcessOfTheSameBuild) {
    run_on_main_fiber([] {
        char msg[128];
        mem_write32(0x02000080, 0xCAFEF00D);
        int r = state_save_slot(1, msg, sizeof msg);
        if (r == 1) {
            // Only the second process gets here, with the first one's state.
            printf("child: resumed with %08x at frame %llu\n", mem_read32(0x02000080),
                   (unsigned long long)sched.frame);
            fflush(stdout);
            _exit(0);
        }
        ASSERT_EQ(r, 0) << msg;
    });
    std::string cmd = std::string("QM_TEST_STATE_DIR=") + dir + " /proc/" + std::to_string(getpid()) +
                      "/exe --gtest_filter=StatesChild.LoadFromFile 2>&1";
    auto run = [](const std::string &c) { return command_output(c); };
    std::string out = run(cmd);
    EXPECT_NE(out.find("child: resumed with cafef00d"), std::string::npos) << out;

    // Another build: the id in the header differs.
    std::string path = std::string(dir) + "/states/slot-2.qmst";
    std::string original = path + ".orig";
    ASSERT_EQ(system(("cp " + path + " " + original).c_str()), 0);
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 8, SEEK_SET);
    fputc('Z', f);
    fclose(f);
    out = run(cmd);
    EXPECT_NE(out.find("child: That state was made by another version of the game."), std::string::npos) << out;

    // A truncated file is damaged, and says so.
    ASSERT_EQ(system(("head -c 90000 " + original + " > " + path).c_str()), 0);
    out = run(cmd);
    EXPECT_NE(out.find("is damaged"), std::string::npos) << out;
    EXPECT_NE(out.find("child: That state file is damaged or was altered."), std::string::npos) << out;

    // A resume point that is not this build's capture point is refused.
    ASSERT_EQ(system(("cp " + original + " " + path).c_str()), 0);
    f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 136 + 8, SEEK_SET);
    u64 evil = 0x401000;
    fwrite(&evil, 8, 1, f);
    fclose(f);
    out = run(cmd);
    EXPECT_NE(out.find("is damaged"), std::string::npos) << out;
    EXPECT_EQ(out.find("resumed"), std::string::npos) << out;

    // An intact file made by another installation (another key) is refused.
    ASSERT_EQ(system(("cp " + original + " " + path).c_str()), 0);
    std::string key = std::string(dir) + "/states/state-key.bin";
    ASSERT_EQ(system(("head -c 32 /dev/urandom > " + key).c_str()), 0);
    out = run(cmd);
    EXPECT_NE(out.find("was made by another installation"), std::string::npos) << out;
    EXPECT_NE(out.find("child: That state was made by another installation of the game."), std::string::npos) << out;
    EXPECT_EQ(out.find("resumed"), std::string::npos) << out;
}

TEST_F(States, QuitWritesTheResumeStateOnlyInAdventureMode) {
    for (u32 mode : {2u, 3u}) {
        EXPECT_EXIT(
            {
                mem_write32(0x027E0618, mode);
                sched.frame = 500;
                run_on_main_fiber([] {
                    state_request(STATE_REQ_QUIT, 0);
                    state_requests_frame();
                });
                _exit(3);
            },
            testing::ExitedWithCode(0), "");
        struct stat st;
        EXPECT_EQ(stat("states/resume.qmst", &st) == 0, mode == 2) << mode;
        remove("states/resume.qmst");
    }
}

TEST_F(States, NoFilesWithoutTheSwitch) {
    setenv("QM_NOSTATEFILES", "1", 1);
    EXPECT_FALSE(states_files_enabled());
    run_on_main_fiber([] {
        char msg[128];
        int r = state_save_slot(0, msg, sizeof msg);
        if (r == 0) state_load_slot(0, msg, sizeof msg, 0);
        EXPECT_EQ(r == 0 || r == 1, true);
    });
    struct stat st;
    EXPECT_NE(stat("states/slot-1.qmst", &st), 0);
    unsetenv("QM_NOSTATEFILES");
}

}  // namespace

namespace {

// A slot whose file cannot be written is not announced as saved, but the
// state still loads in this run.
TEST_F(States, AFileThatCannotBeWrittenIsReported) {
    FILE *blocker = fopen("states", "w");  // a file where the folder should be
    ASSERT_NE(blocker, nullptr);
    fclose(blocker);
    static int loaded;
    loaded = 0;
    run_on_main_fiber([] {
        char msg[128] = "";
        int r = state_save_slot(4, msg, sizeof msg);
        if (r == -1) {
            EXPECT_STREQ(msg, "the state file could not be written.");
            state_load_slot(4, msg, sizeof msg, 0);
            ADD_FAILURE() << "load refused: " << msg;
        } else {
            EXPECT_EQ(r, 1);
            loaded = 1;
        }
    });
    EXPECT_EQ(loaded, 1);
}

}  // namespace
