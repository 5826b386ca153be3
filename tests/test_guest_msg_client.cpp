// The message client base: construction, the destructor's release of the
// manager's current client, and the countdown that finishes its window.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 CLIENT = 0x02100000;
constexpr u32 WINDOW = 0x02101000;

std::vector<u32> jobs;
std::vector<u32> sounds;

class MsgClient : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        jobs.clear();
        sounds.clear();
        dispatch_register_host(ADDR(bg_job_obj_start), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x027E0D54u);
            jobs.push_back(ctx->r[2]);
        });
        dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *ctx) { sounds.push_back(ctx->r[1]); });
        df::frame(1);
        df::dual_view(0);
        R(0) = CLIENT;
        R(1) = 0x01000000;
        R(2) = 0x77;
        call(msg_client_ctor);
    }
    void step() {
        R(0) = CLIENT;
        R(1) = WINDOW;
        call(msg_client_timer_step);
    }
    void countdown(u8 mode, i16 c) {
        mem_write8(CLIENT + 28, mode);
        mem_write16(CLIENT + 30, (u16)c);
    }
};

TEST_F(MsgClient, Constructed) {
    EXPECT_EQ(mem_read32(CLIENT), 0x02057CB8u);
    EXPECT_EQ(mem_read32(CLIENT + 20), 0x77u);
    EXPECT_EQ(mem_read32(CLIENT + 24), 0x01000000u);
    EXPECT_EQ(mem_read8(CLIENT + 29), 0xFFu);
}

TEST_F(MsgClient, DestructorReleasesOnlyItself) {
    for (u32 held : {CLIENT, 0x02105000u}) {
        mem_write32(MGR + 32, held);
        R(0) = CLIENT;
        call(msg_client_dtor);
        EXPECT_EQ(R(0), CLIENT);
        EXPECT_EQ(mem_read32(MGR + 32), held == CLIENT ? 0u : held);
    }
}

TEST_F(MsgClient, CountdownStartsTheJobAtExactlyThirty) {
    // (mode, countdown, dual) -> countdown after, job flag started or none
    countdown(2, 31);
    step();
    EXPECT_EQ(mem_read16(CLIENT + 30), 30u);
    EXPECT_EQ(jobs, (std::vector<u32>{1}));
    jobs.clear();
    df::dual_view(1);
    countdown(1, 31);
    step();
    EXPECT_EQ(mem_read16(CLIENT + 30), 29u);
    EXPECT_TRUE(jobs.empty());
    countdown(1, 1);
    step();
    EXPECT_EQ(mem_read16(CLIENT + 30), 0u);
    EXPECT_TRUE(sounds.empty());
    for (u8 mode : {0, 3}) {
        countdown(mode, 31);
        step();
        EXPECT_EQ(mem_read16(CLIENT + 30), 31u);
    }
}

TEST_F(MsgClient, FinishWaitsForTheJob) {
    countdown(1, 0);
    mem_write8(0x027E0D61, 1);
    step();
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read8(CLIENT + 28), 1u);
    mem_write8(0x027E0D61, 0);
    mem_write16(WINDOW + 348, 0);
    step();
    EXPECT_EQ(mem_read8(CLIENT + 28), 0u);
    EXPECT_EQ(sounds, (std::vector<u32>{24}));
    EXPECT_EQ(mem_read8(WINDOW + 337), 3u);
    EXPECT_EQ(mem_read16(WINDOW + 348), 1u);
    EXPECT_EQ(mem_read8(WINDOW + 338), 1u);
}

}  // namespace
