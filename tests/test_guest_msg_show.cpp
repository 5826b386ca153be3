// Showing texts: the request defaults, the window and companion by course,
// the open sound, the current window rule, anchored texts and opening a
// conversation on the course's runner.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 LIST = 0x02100000;
constexpr u32 RECORDS = 0x02101000;
constexpr u32 ENTRY = 0x02102000;
constexpr u32 TEXTS = 0x02103000;
constexpr u32 VTABLE = 0x02180000;
constexpr u32 OPEN = 0x02190000;
constexpr u32 WIN = 0x02110000;  // window i at WIN + 0x800 i
constexpr u32 RUNNER0 = 0x02120000, RUNNER1 = 0x02121000;

struct Open { u32 window, entry, text, kind, word, text2; u8 choice; };
std::vector<Open> opens;
std::vector<u32> sounds;
u32 playing;
u32 start_result;

class MsgShow : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        opens.clear();
        sounds.clear();
        playing = 0;
        start_result = 1;
        mem_write32(MGR + 20, LIST);
        mem_write32(LIST, RECORDS);
        mem_write32(RECORDS + 2 * 28 + 16, TEXTS);
        mem_write32(ENTRY, 0x41);  // text offset 0x40, bit 0 set
        dispatch_register_host(ADDR(msg_file_info_entry), 0, [](CpuContext *ctx) {
            ctx->r[0] = (ctx->r[0] == RECORDS + 2 * 28 && ctx->r[1] == 5) ? ENTRY : 0;
        });
        dispatch_register_host(OPEN, 0, [](CpuContext *ctx) {
            opens.push_back({ctx->r[0], ctx->r[1], ctx->r[2], mem_read32(ctx->r[3] + 12), mem_read32(ctx->r[13]),
                             mem_read32(ctx->r[13] + 4), (u8)mem_read8(ctx->r[3] + 21)});
        });
        dispatch_register_host(ADDR(sound_is_playing), 0, [](CpuContext *ctx) { ctx->r[0] = ctx->r[1] == playing; });
        dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *ctx) { sounds.push_back(ctx->r[1]); });
        dispatch_register_host(ADDR(msg_start_flow_label), 0, [](CpuContext *ctx) { ctx->r[0] = start_result; });
        mem_write32(VTABLE + 4 * 20, OPEN);
        for (u32 i = 0; i < 6; ++i) {
            mem_write32(MGR + 40 + 4 * i, WIN + 0x800 * i);
            mem_write32(WIN + 0x800 * i, VTABLE);
        }
        mem_write32(MGR + 24, RUNNER0);
        mem_write32(MGR + 28, RUNNER1);
        mem_write32(0x027E0D38, 0);
        df::course(9, 0);
    }
    u32 show(u32 id, u8 byte = 3) {
        R(0) = MGR;
        R(1) = id;
        R(2) = byte;
        call(msg_show);
        return R(0);
    }
};

TEST_F(MsgShow, RequestDefaults) {
    mem_write32(0x027E0D38, 1);
    mem_write32(0x027E0F94, 11);
    mem_write32(0x027E0F98, 22);
    mem_write32(0x027E0F9C, 33);
    df::course(9, 1);
    mem_write8(0x02130017, 0x5A);
    R(0) = 0x02130000;
    call(msg_request_init);
    EXPECT_EQ(mem_read32(0x02130004), 22u);
    EXPECT_EQ(mem_read32(0x0213000C), 0u);
    EXPECT_EQ(mem_read16(0x02130010), 0xFFFFu);
    EXPECT_EQ(mem_read8(0x02130014), 0xFFu);
    EXPECT_EQ(mem_read8(0x02130015), 1u);
    EXPECT_EQ(mem_read8(0x02130017), 0x5Au);
    mem_write32(0x027E0D38, 0);
    R(0) = 0x02130000;
    call(msg_request_init);
    EXPECT_EQ(mem_read32(0x02130004), 0u);
}

TEST_F(MsgShow, WindowByCourseAndCurrentWindow) {
    const struct { u8 bits; u32 window, companion; } cases[] = {
        {1, WIN + 0x1000, WIN + 0x1800}, {3, WIN, WIN + 0x800}, {0, WIN, WIN + 0x800}};
    for (const auto &c : cases) {
        df::course(9, c.bits);
        mem_write32(MGR + 8, 0);
        EXPECT_EQ(show(0x00020005), c.window);
        EXPECT_EQ(mem_read32(c.window + 356), c.companion);
        EXPECT_EQ(mem_read32(MGR + 8), c.window);
        ASSERT_FALSE(opens.empty());
        EXPECT_EQ(opens.back().text, TEXTS + 0x40);
        EXPECT_EQ(opens.back().text2, TEXTS + 0x40);
        EXPECT_EQ(opens.back().entry, ENTRY);
    }
    // Busy: the current window stays.
    mem_write8(MGR + 4, 1);
    mem_write32(MGR + 8, 0x1234);
    show(0x00020005);
    EXPECT_EQ(mem_read32(MGR + 8), 0x1234u);
    // No entry: nothing opens, no sound.
    opens.clear();
    sounds.clear();
    EXPECT_EQ(show(0x00020006), 0u);
    EXPECT_TRUE(opens.empty());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(MsgShow, OpenSoundUnlessSilentOrAnotherPlays) {
    const struct { u32 kind, playing; bool sound; } cases[] = {
        {0, 0, true}, {7, 0, false}, {0, 53, false}, {0, 24, false}, {0, 28, true}};
    for (const auto &c : cases) {
        sounds.clear();
        playing = c.playing;
        R(0) = 0x02130000;
        call(msg_request_init);
        mem_write32(0x0213000C, c.kind);
        R(0) = MGR;
        R(1) = 0x00020005;
        R(2) = 0x02130000;
        R(3) = 0x77;
        call(msg_show_request);
        EXPECT_EQ(opens.back().word, 0x77u);
        EXPECT_EQ(sounds, c.sound ? std::vector<u32>{28} : std::vector<u32>{});
    }
}

TEST_F(MsgShow, AnchoredTexts) {
    const u32 vec = 0x02131000;
    mem_write32(vec, 1);
    mem_write32(vec + 4, 2);
    mem_write32(vec + 8, 3);
    playing = 25;
    R(0) = MGR;
    R(1) = 0x00020005;
    R(2) = vec;
    R(3) = 9;
    call(msg_show_at_pos);
    EXPECT_EQ(R(0), WIN + 0x800 * 4);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].kind, 1u);
    EXPECT_EQ(opens[0].choice, 1u);
    EXPECT_EQ(opens[0].word, 9u);
    EXPECT_EQ(sounds, (std::vector<u32>{28}));
    df::course(9, 1);
    R(0) = MGR;
    R(1) = 0x00020005;
    R(2) = vec;
    R(3) = 9;
    call(msg_show_at_pos);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(MsgShow, OpenFlowOnTheCoursesRunner) {
    df::course(1, 0);
    start_result = 0;
    R(0) = MGR;
    R(1) = 0;
    R(2) = 0x55;
    call(msg_open_flow);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read16(RUNNER0 + 52), 0xFFFFu);
    EXPECT_EQ(mem_read16(RUNNER0 + 54), 0xFFFFu);
    EXPECT_EQ(mem_read32(RUNNER0 + 48), 0x55u);
    start_result = 1;
    df::course(9, 1);
    R(0) = MGR;
    R(1) = 0x1234;
    R(2) = 3;
    R(3) = 4;
    stack_args({0x66});
    call(msg_open_flow_ex);
    SP += 4;
    EXPECT_EQ(R(0), RUNNER1);
    EXPECT_EQ(mem_read16(RUNNER1 + 52), 3u);
    df::course(9, 0);
    R(0) = MGR;
    R(1) = 0x1234;
    R(2) = 0;
    call(msg_open_flow);
    EXPECT_EQ(R(0), 0u);
}

}  // namespace
