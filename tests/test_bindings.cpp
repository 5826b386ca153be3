// Key and button bindings: the swap rules, refused keys, chords, names and
// the round trip through settings.ini.
#include <unistd.h>
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdio>
#include <fstream>
#include <string>
#include "bindings.h"
#include "settings.h"

namespace {

class Bindings : public testing::Test {
protected:
    std::string path = testing::TempDir() + "qm-bindings-" + std::to_string(getpid()) + ".ini";
    void SetUp() override {
        remove(path.c_str());
        control_mode = 0;
        settings_load_file(path.c_str());
        keybind_reset();
        padbind_reset();
    }
    void TearDown() override { remove(path.c_str()); }
    void file(const std::string &text) {
        std::ofstream(path) << text;
        settings_load_file(path.c_str());
    }
};

TEST_F(Bindings, KeyRebindingSwapsAndClears) {
    const KeyBinding *t = keybind_table();
    keybind_set(KB_SLASH, SDLK_SPACE);  // Space was the action's key
    EXPECT_EQ(t[KB_SLASH].primary, SDLK_SPACE);
    EXPECT_EQ(t[KB_ACTION].primary, SDLK_f);
    // Select keeps Backspace as its second key until it is bound to it.
    EXPECT_EQ(t[KB_SELECT].secondary, SDLK_BACKSPACE);
    keybind_set(KB_SELECT, SDLK_BACKSPACE);
    EXPECT_EQ(t[KB_SELECT].primary, SDLK_BACKSPACE);
    EXPECT_EQ(t[KB_SELECT].secondary, 0);
    // Another row's second key equal to the new key goes.
    keybind_reset();
    keybind_set(KB_ITEM, SDLK_BACKSPACE);
    EXPECT_EQ(t[KB_SELECT].primary, SDLK_RSHIFT);
    EXPECT_EQ(t[KB_SELECT].secondary, 0);
    EXPECT_TRUE(keybind_changed());
}

TEST_F(Bindings, HotkeysCannotBeBound) {
    const i32 gen = key_bindings_generation();
    for (i32 key : {0, (i32)SDLK_ESCAPE, (i32)SDLK_F1, (i32)SDLK_F5, (i32)SDLK_F12}) {
        keybind_set(KB_ITEM, key);
        EXPECT_EQ(keybind_table()[KB_ITEM].primary, SDLK_e) << key;
    }
    EXPECT_EQ(key_bindings_generation(), gen);
    EXPECT_FALSE(keybind_changed());
}

TEST_F(Bindings, PadRebindingAndChords) {
    const PadBinding *t = padbind_table();
    padbind_set(PB_MENU, 0);  // A: the action gets Back
    EXPECT_EQ(t[PB_MENU].first, 0);
    EXPECT_EQ(t[PB_ACTION].first, 4);
    padbind_set(PB_MENU, PAD_GUIDE);  // refused
    padbind_set(PB_MENU, 17);         // refused
    padbind_set(18, 1);               // refused
    EXPECT_EQ(t[PB_MENU].first, 0);
    padbind_reset();
    // LB alone: item bar; RB alone: item; both: the lid only.
    int buttons[PAD_BUTTONS] = {}, actions[PAD_ROWS];
    buttons[9] = 1;
    padbind_actions(buttons, nullptr, actions);
    EXPECT_TRUE(actions[PB_ITEM_BAR]);
    EXPECT_FALSE(actions[PB_LID]);
    buttons[10] = 1;
    padbind_actions(buttons, nullptr, actions);
    EXPECT_TRUE(actions[PB_LID]);
    EXPECT_FALSE(actions[PB_ITEM_BAR]);
    EXPECT_FALSE(actions[PB_ITEM]);
    // D-pad up serves two single rows at once.
    int up[PAD_BUTTONS] = {};
    up[11] = 1;
    padbind_actions(up, nullptr, actions);
    EXPECT_TRUE(actions[PB_UP]);
    EXPECT_TRUE(actions[PB_PARTNER]);
    // Back and Start marked used by the caller (the menu pair) do nothing.
    int pair[PAD_BUTTONS] = {}, used[PAD_BUTTONS] = {};
    pair[4] = pair[6] = used[4] = used[6] = 1;
    padbind_actions(pair, used, actions);
    EXPECT_FALSE(actions[PB_MENU]);
    EXPECT_FALSE(actions[PB_START]);
}

TEST_F(Bindings, NamesAndPromptTexts) {
    struct Case {
        i32 key;
        const char *name;
    } cases[] = {{0, "(none)"},      {8, "Backspace"},   {13, "Enter"},           {32, "Space"},
                 {SDLK_q, "Q"},      {'[', "["},         {SDLK_KP_5, "Num5"},     {SDLK_UP, "Up"},
                 {SDLK_LSHIFT, "Shift"}, {SDLK_RCTRL, "Right Ctrl"}, {SDLK_F3, "F3"}, {0x7FFFFFF0, "key 2147483632"}};
    for (const Case &c : cases) EXPECT_STREQ(key_name(c.key), c.name) << c.key;
    EXPECT_STREQ(keybind_text(KB_SELECT), "Right Shift / Backspace");
    EXPECT_STREQ(prompt_pad_text("PARTNER", 7, 0), "D-pad Up");
    EXPECT_STREQ(prompt_pad_text("LB", 2, 1), "L1");
    EXPECT_STREQ(padbind_text(PB_LID, 0), "LB+RB");
    EXPECT_STREQ(padbind_text(PB_ACTION, 1), "\xC3\x97");
    EXPECT_EQ(prompt_pad_text("NOPE", 4, 0), nullptr);
    EXPECT_STREQ(prompt_key_text("movekeys", 8, 0), "arrow keys");
    EXPECT_STREQ(prompt_key_text("slash", 5, 0), "F");
    EXPECT_STREQ(prompt_key_text("downkey", 7, 1), "DOWN ARROW KEY");
    EXPECT_EQ(prompt_key_text("slas", 4, 0), nullptr);
    for (int r = 0; r < 4; r++) keybind_set(r, "wsad"[r]);
    EXPECT_STREQ(movement_keys_text(), "WASD");
    EXPECT_STREQ(prompt_key_text("movekeys", 8, 0), "WASD keys");
    EXPECT_STREQ(button_name(17, 0), "-");
    EXPECT_STREQ(keybind_label(27), "");
}

TEST_F(Bindings, RoundTripThroughTheSettingsFile) {
    keybind_set(KB_SLASH, SDLK_SPACE);
    padbind_set(PB_MENU, 0);
    keybind_save();
    padbind_save();
    ASSERT_EQ(settings_write(), 0);
    keybind_reset();
    padbind_reset();
    settings_load_file(path.c_str());
    keybind_load();
    padbind_load();
    EXPECT_EQ(keybind_table()[KB_SLASH].primary, SDLK_SPACE);
    EXPECT_EQ(keybind_table()[KB_ACTION].primary, SDLK_f);
    EXPECT_EQ(keybind_table()[KB_SELECT].secondary, SDLK_BACKSPACE);
    EXPECT_EQ(padbind_table()[PB_MENU].first, 0);
    EXPECT_EQ(padbind_table()[PB_ACTION].first, 4);
    EXPECT_EQ(padbind_table()[PB_LID].second, 10);
}

TEST_F(Bindings, BadValuesInTheFileAreSkipped) {
    file("key_item = 27\n"          // Esc: refused
         "key_slash = banana\n"     // not a number
         "key_spin = 104,1073741882\n"  // h, with F1 as the second key: dropped
         "pad_action = 3,99\n"      // a second button outside the range
         "pad_roll = x\n"
         "pad_slash = 7\n");        // one number: a single button
    testing::internal::CaptureStderr();
    keybind_load();
    padbind_load();
    const std::string log = testing::internal::GetCapturedStderr();
    const KeyBinding *k = keybind_table();
    const PadBinding *p = padbind_table();
    EXPECT_EQ(k[KB_ITEM].primary, SDLK_e);
    EXPECT_EQ(k[KB_SLASH].primary, SDLK_f);
    EXPECT_EQ(k[KB_SPIN].primary, SDLK_h);
    EXPECT_EQ(k[KB_SPIN].secondary, 0);
    EXPECT_EQ(p[PB_ACTION].first, 0);
    EXPECT_EQ(p[PB_ROLL].first, 1);
    EXPECT_EQ(p[PB_SLASH].first, 7);
    EXPECT_EQ(p[PB_SLASH].second, -1);
    // One line for each value skipped.
    int lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 4) << log;
}

}  // namespace
