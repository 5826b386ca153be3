// Over frames: a conversation started at a flow label shows a question in
// the main message window, waits for the player's answer, takes the branch
// (setting an event bit on one side), shows a second message and ends,
// with the manager's busy byte and focus following. The message file, the
// runner and its class, the manager and the flow routines are the game's;
// the main message window is a window object whose class methods are the
// test's (open, per-frame update with the player's press, end of flow).
#include <string>
#include <vector>
#include "display_fixture.h"
#include "fake_romfs.h"
#include "guest_fixture.h"
#include "main_window_setup.h"
#include "msg_file_builder.h"
#include "text_program_data.h"

namespace {

namespace df = display_fixture;
namespace tpd = text_program_data;
using MFB = MsgFileBuilder;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 LIST = 0x02100000;
constexpr u32 RECORDS = 0x02100100;
constexpr u32 FILE = 0x02101000;
constexpr u32 RUNNER = 0x02110000;
constexpr u32 WINDOW = 0x02120000;
constexpr u32 WINDOW_VT = 0x02180000;
constexpr u32 WINDOW_CODE = 0x02190000;  // slot n's method at WINDOW_CODE + 4n
constexpr u32 LABEL = 0x00010001;
constexpr u32 EVENT_BIT = 7;

// The window's view of the conversation.
struct Opened { int frame; std::string text; u32 owner; };
std::vector<Opened> opened;
std::vector<int> ended;  // frames in which the window learnt the flow's end
std::vector<u32> sounds;
int game_frame;
bool press;
u16 answer;

std::string text_at(u32 p) {
    std::string s;
    for (u16 c; (c = mem_read16(p)) != 0; p += 2) s += (char)c;
    return s;
}

// Slot 20: open a message (window, entry, text, request; the owner on the
// stack). The text shows until the player's press.
void window_open(CpuContext *ctx) {
    const u32 w = ctx->r[0];
    opened.push_back({game_frame, text_at(ctx->r[2]), mem_read32(ctx->r[13])});
    mem_write32(w + 8, mem_read32(ctx->r[13]));
    mem_write32(w + 340, ctx->r[1]);
    mem_write16(w + 348, 120);
    mem_write16(w + 1398, 0xFFFF);
}
// Slot 11: the per-frame update. A press ends the page and, for a
// question, gives the answer.
void window_update(CpuContext *ctx) {
    const u32 w = ctx->r[0];
    if ((i16)mem_read16(w + 348) <= 0 || !press) return;
    mem_write16(w + 1398, answer);
    mem_write16(w + 348, 0);
    press = false;
}
// Slot 22: the runner shown here has ended its conversation.
void window_flow_ended(CpuContext *ctx) {
    ended.push_back(game_frame);
    mem_write16(ctx->r[0] + 348, 0xFFFF);
}

// "Will you help?" -> yes: event bit 7, "Thank you!"; no: "Too bad."
std::vector<u8> conversation() {
    MFB b;
    b.add(MFB::text("Will you help?"));
    b.add(MFB::text("Thank you!"));
    b.add(MFB::text("Too bad."));
    b.nodes = {
        {1, 0, 0, 0, 1, 0, 0, 0},                  // 0 message 0 -> 1
        {2, 2, 1, 0, 0, 0, 0, 0},                  // 1 the answer (2 choices), entries 0-1
        {3, 5, 2, 0, EVENT_BIT, 0, 0, 0},          // 2 set event bit 7 -> entry 2
        {1, 0, 1, 0, 0xFF, 0xFF, 0, 0},            // 3 message 1 -> end
        {1, 0, 2, 0, 0xFF, 0xFF, 0, 0},            // 4 message 2 -> end
    };
    b.branch_words = {2, 4, 3};
    b.branch_bytes = {0, 0, 0};
    b.labels = {{LABEL, 0}};
    return b.build();
}

class MsgConversation : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        opened.clear();
        ended.clear();
        sounds.clear();
        game_frame = 0;
        press = false;
        df::frame(1, 1);
        df::dual_view(0);
        df::course(1, 0);  // a course whose conversations run on runner slot 0
        df::game_mode(3);
        mem_write16(0x027E0D04, 0);
        tpd::flow_runner_vtable();
        tpd::event_sound_tables();
        dispatch_register_host(ADDR(sound_is_playing), 0, [](CpuContext *ctx) { ctx->r[0] = 0; });
        dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *ctx) { sounds.push_back(ctx->r[1]); });

        // The mode's message file in slot 0 of the manager's list.
        mem_write32(MGR + 20, LIST);
        mem_write32(LIST, RECORDS);
        mem_write32(LIST + 4, 1);
        fake_romfs::put_bytes(FILE, conversation());
        R(0) = RECORDS;
        R(1) = FILE;
        R(2) = 2;
        call(msg_file_attach);

        // The runner and the main window in their slots.
        R(0) = RUNNER;
        call(flow_runner_ctor);
        mem_write32(MGR + 24, RUNNER);
        for (u32 n = 0; n < 32; ++n) mem_write32(WINDOW_VT + 4 * n, WINDOW_CODE + 4 * n);
        for (u32 n = 0; n < 32; ++n) dispatch_register_host(WINDOW_CODE + 4 * n, 0, [](CpuContext *) {});
        dispatch_register_host(WINDOW_CODE + 4 * 11, 0, window_update);
        dispatch_register_host(WINDOW_CODE + 4 * 20, 0, window_open);
        dispatch_register_host(WINDOW_CODE + 4 * 22, 0, window_flow_ended);
        mem_write32(WINDOW, WINDOW_VT);
        mem_write8(WINDOW + 80, 0);
        mem_write32(MGR + 40, WINDOW);
    }
};

TEST_F(MsgConversation, LabelQuestionEventAnswerEnd) {
    // (answer, dual view) -> the second text and the event bit. In dual
    // view every second frame is held and changes nothing.
    const struct { u16 answer; bool dual; const char *second; u32 bit; } cases[] = {
        {0, false, "Thank you!", 1}, {1, false, "Too bad.", 0}, {0, true, "Thank you!", 1}};
    for (const auto &c : cases) {
        SetUp();
        answer = c.answer;
        df::dual_view(c.dual ? 1 : 0);
        R(0) = MGR;
        R(1) = LABEL;
        R(2) = 0;
        call(msg_open_flow);
        ASSERT_EQ(R(0), RUNNER);

        // Per game frame: busy byte, focus window, runner position.
        std::vector<u32> busy, focus, position;
        u32 counter = 1, held = 0;
        for (int frame = 0; frame < 24 && game_frame < 10; ++frame, ++counter) {
            df::frame(1, counter);
            R(0) = 0x027E0C54;
            call(dual_view_frame_hold);
            const u32 hold = R(0);
            const u32 before = mem_read32(RUNNER + 24);
            if (hold == 0) {
                ++game_frame;
                // The player answers in game frame 4 and reads on in 8.
                press = game_frame == 4 || game_frame == 8;
            }
            R(0) = MGR;
            R(1) = hold;
            call(msg_mgr_frame);
            if (hold != 0) {
                ++held;
                EXPECT_EQ(mem_read32(RUNNER + 24), before) << "a held frame moved the conversation";
                continue;
            }
            busy.push_back(mem_read8(MGR + 4));
            focus.push_back(mem_read32(MGR + 64));
            position.push_back(mem_read32(RUNNER + 24));
        }
        const char *what = c.second;
        EXPECT_EQ(held, c.dual ? 9u : 0u) << what;
        ASSERT_EQ(opened.size(), 2u) << what;
        EXPECT_EQ(opened[0].frame, 1) << what;
        EXPECT_EQ(opened[0].text, "Will you help?");
        EXPECT_EQ(opened[0].owner, RUNNER);
        // The answer is taken in the first frame after the press, and the
        // branch, the event and the next message run in that one step.
        EXPECT_EQ(opened[1].frame, 5) << what;
        EXPECT_EQ(opened[1].text, c.second);
        EXPECT_EQ(ended, std::vector<int>{9}) << what;
        EXPECT_EQ(sounds, (std::vector<u32>{28, 28})) << what;
        EXPECT_EQ((mem_read32(MGR + 76) >> EVENT_BIT) & 1, c.bit) << what;
        EXPECT_EQ(mem_read8(RUNNER + 32), c.answer) << what;

        const u32 W = WINDOW, I = 0x0100FFFF;
        EXPECT_EQ(busy, (std::vector<u32>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0})) << what;
        // The focus is taken at the start of a frame, before the runner
        // shows its text.
        EXPECT_EQ(focus, (std::vector<u32>{0, W, W, W, 0, W, W, W, 0, 0})) << what;
        // After a message the position is the node that follows it: here
        // the end, asked for once the page is read.
        const u32 E = 0x0000FFFF;
        EXPECT_EQ(position, (std::vector<u32>{1, 1, 1, 1, E, E, E, E, I, I})) << what;
    }
}

// The same conversation in the real main message window: the question's
// options print into a real choice box, a touch answers it, the event bit is
// set, the second message prints and a press and release end the flow.
class MsgConversationRealWindow : public MsgConversation {
protected:
    static constexpr u32 BOX = 0x02122000;
    void SetUp() override {
        MsgConversation::SetUp();
        mwin::install_standins();
        mwin::lay_out_tables();
        df::game_mode(2);
        mem_write32(0x027E0D38, 0);
        mem_write32(0x027E103C, 0);
        // The question with its two options, three lines a page.
        MFB b;
        b.add(MFB::join({MFB::text("Will you help?\n"), MFB::code(1, 0), MFB::text("Yes\n"), MFB::code(1, 1),
                         MFB::text("No")}),
              {0, 0, 3});
        b.add(MFB::text("Thank you!"), {0, 0, 3});
        b.add(MFB::text("Too bad."), {0, 0, 3});
        b.nodes = {
            {1, 0, 0, 0, 1, 0, 0, 0},
            {2, 2, 1, 0, 0, 0, 0, 0},
            {3, 5, 2, 0, EVENT_BIT, 0, 0, 0},
            {1, 0, 1, 0, 0xFF, 0xFF, 0, 0},
            {1, 0, 2, 0, 0xFF, 0xFF, 0, 0},
        };
        b.branch_words = {2, 4, 3};
        b.branch_bytes = {0, 0, 0};
        b.labels = {{LABEL, 0}};
        fake_romfs::put_bytes(FILE, b.build());
        R(0) = RECORDS;
        R(1) = FILE;
        R(2) = 2;
        call(msg_file_attach);

        mwin::build(ctx, WINDOW);
        mwin::build_choice_box(ctx, BOX, WINDOW);
        mem_write32(MGR + 40, WINDOW);
        mem_write32(mwin::TOUCH + 36, 60);
        mem_write32(mwin::TOUCH + 40, 150);
    }
    void pen(u32 edges, u8 down) {
        mem_write16(mwin::TOUCH + 52, (u16)edges);
        mem_write8(mwin::TOUCH + 12, down);
    }
    void frame() {
        ++game_frame;
        df::frame(1, (u32)game_frame);
        R(0) = 0x027E0D04;  // the touch countdowns an answered page starts
        call(display_countdowns_step);
        R(0) = MGR;
        R(1) = 0;
        call(msg_mgr_frame);
    }
    void frames_until_printed(u32 n) {
        for (int f = 0; f < 60 && mwin::st().printed < n; ++f) frame();
        ASSERT_EQ(mwin::st().printed, n);
        for (int f = 0; f < 3; ++f) frame();  // the page settles and waits
    }
};

TEST_F(MsgConversationRealWindow, LabelQuestionEventAnswerEnd) {
    // (button released on, answer) -> the second text's length, the event bit
    const struct { u32 button, answer, second_len, bit; } cases[] = {{1, 0, 10, 1}, {0, 1, 8, 0}};
    for (const auto &c : cases) {
        SetUp();
        R(0) = MGR;
        R(1) = LABEL;
        R(2) = 0;
        call(msg_open_flow);
        ASSERT_EQ(R(0), RUNNER);
        // "Will you help?" in the window, "Yes" and "No" in the box's rows.
        frames_until_printed(14 + 3 + 2);
        EXPECT_EQ(mem_read16(BOX + 366), 2u);
        EXPECT_EQ(mem_read8(MGR + 4), 1u);
        EXPECT_EQ(mem_read32(RUNNER + 24), 1u) << "the runner waits on its question";

        // The player lifts the pen on a button: the answer closes the
        // question, the branch and event run, and the second text shows.
        const u32 before = mwin::st().printed;
        mem_write16(BOX + 348, 1);
        mwin::st().released_button = c.button;
        frame();
        mwin::st().released_button = 0xFF;
        EXPECT_EQ(mem_read16(WINDOW + 1398), c.answer);
        for (int f = 0; f < 3; ++f) frame();
        EXPECT_EQ(mem_read8(RUNNER + 32), c.answer);
        EXPECT_EQ((mem_read32(MGR + 76) >> EVENT_BIT) & 1, c.bit);
        frames_until_printed(before + c.second_len);

        // Once the answered page's touch countdown has run out, a press and
        // release on the read page ends the conversation.
        for (int f = 0; f < 60 && (i16)mem_read16(0x027E0D04) > 0; ++f) frame();
        EXPECT_EQ(mwin::st().message_ends, 0u);
        pen(1, 1);
        frame();
        pen(2, 0);
        frame();
        pen(0, 0);
        for (int f = 0; f < 4; ++f) frame();
        EXPECT_EQ(mwin::st().message_ends, 1u) << c.answer;
        EXPECT_EQ(mem_read8(MGR + 4), 0u) << c.answer;
    }
}

}  // namespace
