// The settings menu's model and what its items do, and every page drawn
// off-screen the way the "menushot" command draws it.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <SDL.h>
#include "bindings.h"
#include "compositor.h"
#include "runtime.h"
#include "settings_menu.h"
#include "test_files.h"

namespace {

class Menu : public testing::Test {
protected:
    int ids[MENU_ITEMS_MAX];
    void SetUp() override {
        settings_values = SettingsValues{};
        menu_reset();
        control_mode = 1;  // nothing is written to a settings file
    }
    void TearDown() override { control_mode = 0; }
    // Selects the item with that id on the page with that id.
    void select(int page_id, int item_id) {
        int pages[MENU_PAGES];
        const int n = menu_pages_build(pages);
        for (int i = 0; i < n; i++)
            if (pages[i] == page_id) menu_globals.page = i;
        MenuState model;
        menu_build(&model, ids);
        for (int i = 0; i < model.item_count; i++)
            if (ids[i] == item_id) menu_globals.selected = i;
        menu_build(&model, ids);
        ASSERT_EQ(ids[menu_globals.selected], item_id);
    }
    std::string value() {
        MenuState model;
        menu_build(&model, ids);
        return model.items[model.selected].value;
    }
};

TEST_F(Menu, ItemsChangeTheirSettingsAsTheTableSays) {
    struct Case {
        int page, item;
        i32 SettingsValues::*field;
        i32 before;
        int direction;
        i32 after;
        const char *shown;
    } cases[] = {
        {1, 17, &SettingsValues::volume, 100, 0, 0, "0%"},
        {1, 17, &SettingsValues::volume, 95, 0, 100, "100%"},
        {1, 17, &SettingsValues::volume, 0, 1, 5, "5%"},
        {1, 17, &SettingsValues::volume, 0, -1, 0, "0%"},
        {2, 29, &SettingsValues::stick_dead_zone, 48, 1, 50, "50%"},
        {2, 29, &SettingsValues::stick_dead_zone, 50, 0, 6, "6%"},
        {2, 31, &SettingsValues::sea_camera_speed, 250, 0, 25, "25%"},
        {0, 6, &SettingsValues::texture_filter, 7, 1, 0, "Off (as the Orvel)"},
        {0, 6, &SettingsValues::texture_filter, 0, -1, 7, "HQ4x"},
        {0, 7, &SettingsValues::frame_rate, 2, 1, 3, "144"},
        {0, 14, &SettingsValues::two_screen_one_camera, 2, -1, 0, "Two halves (Orvel)"},
        {3, 37, &SettingsValues::sailing_speed, 200, 1, 100, "Normal"},
        {3, 35, &SettingsValues::text_speed, 0, -1, 2, "Faster"},
        {3, 39, &SettingsValues::free_camera, 0, 0, 1, "On"},
    };
    for (const Case &c : cases) {
        settings_values.*c.field = c.before;
        select(c.page, c.item);
        EXPECT_EQ(menu_activate(c.direction), 0);
        EXPECT_EQ(settings_values.*c.field, c.after) << "item " << c.item << " from " << c.before;
        EXPECT_EQ(value(), c.shown) << "item " << c.item;
    }
}

TEST_F(Menu, VolumeRightUnmutesAndTheRendererSwitchCutsTheScale) {
    settings_values.muted = 1;
    settings_values.volume = 0;
    select(1, 17);
    menu_activate(1);
    EXPECT_EQ(settings_values.muted, 0);
    settings_values.renderer_gpu = 1;
    settings_values.resolution_3d = 8;
    select(0, 5);
    menu_activate(0);
    EXPECT_EQ(settings_values.renderer_gpu, 0);
    EXPECT_EQ(settings_values.resolution_3d, 4);
    EXPECT_EQ(value(), "Processor");
}

TEST_F(Menu, GamePageItemsCloseQuitAndWrapTheSlot) {
    state_slot_set(9);
    select(4, 42);
    EXPECT_EQ(value(), "10");
    menu_activate(1);
    EXPECT_EQ(state_slot_get(), 0);
    select(4, 40);
    EXPECT_EQ(menu_activate(0), 1);
    select(4, 50);
    EXPECT_EQ(menu_activate(1), 0);
    EXPECT_EQ(menu_activate(0), 2);
    select(4, 45);
    menu_activate(1);
    EXPECT_EQ(value(), "2 (Enter: switch)");
}

TEST_F(Menu, KeyPagesOpenCaptureAndReturnToTheirItem) {
    select(2, 32);
    menu_activate(0);
    EXPECT_EQ(menu_globals.sub_page, 1);
    menu_activate(-1);  // the previous keyboard page wraps to the last
    EXPECT_EQ(menu_globals.sub_page, 3);
    MenuState model;
    menu_build(&model, ids);
    EXPECT_EQ(model.item_count, 1 + 11 + 1);  // rows 16-26 and the reset
    EXPECT_EQ(ids[model.item_count - 1], 27);
    menu_globals.selected = 2;  // row 17
    menu_activate(0);
    EXPECT_EQ(menu_globals.key_capture, 17);
    EXPECT_EQ(value(), "press a key...");
    menu_globals.selected = 0;
    menu_activate(0);  // back to the controls, on "Keyboard keys"
    menu_build(&model, ids);
    EXPECT_EQ(menu_globals.sub_page, 0);
    EXPECT_EQ(ids[model.selected], 32);
}

TEST_F(Menu, TheDeveloperPageComesWithItsSetting) {
    int pages[MENU_PAGES];
    EXPECT_EQ(menu_pages_build(pages), 5);
    select(4, 47);
    menu_activate(0);
    EXPECT_EQ(menu_pages_build(pages), 6);
    EXPECT_EQ(pages[5], 5);
}

TEST_F(Menu, EveryPageIsDrawnByMenushot) {
    const std::string dir = temp_dir_make("qm_menushot_");
    const int pages[] = {0, 1, 2, 3, 4, 5, 20, 23};
    for (int page : pages) {
        const std::string path = dir + "/page" + std::to_string(page) + ".png";
        menu_shot(path.c_str(), page, page == 20 ? -2 : 0);
        const std::vector<u8> png = file_bytes(path);
        ASSERT_GT(png.size(), 1280u * 720u * 3u) << page;  // stored PNG: every pixel is in the file
        EXPECT_EQ(png[1], 'P');
    }
    // Page 5 switched the Developer page on; the capture was reset after.
    EXPECT_EQ(settings_values.developer_tools, 1);
    EXPECT_EQ(menu_globals.key_capture, -1);
    if (const char *keep = getenv("QM_TEST_PNG_DIR"))
        command_output("cp " + dir + "/*.png '" + keep + "'/");
    temp_dir_remove(dir);
}

}  // namespace

namespace {

SDL_Event key(SDL_Keycode k, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = (u8)repeat;
    return e;
}

SDL_Event button(int b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = (u8)b;
    return e;
}

SDL_Event click(float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = (int)x;
    e.button.y = (int)y;
    return e;
}

int press(const SDL_Event &e, double now) { return menu_frame_input(&e, 1, now); }

TEST_F(Menu, KeyboardDrivesTheMenuAsAPlayerWould) {
    menu_begin(100.0);
    // Esc still held from opening the menu does not close it.
    EXPECT_EQ(press(key(SDLK_ESCAPE), 100.1), 0);
    EXPECT_EQ(press(key(SDLK_e), 100.3), 0);  // next page: Sound
    EXPECT_EQ(menu_globals.page, 1);
    settings_values.volume = 50;
    EXPECT_EQ(press(key(SDLK_RIGHT), 100.4), 0);
    EXPECT_EQ(settings_values.volume, 55);
    EXPECT_EQ(press(key(SDLK_RIGHT, 1), 100.5), 0);  // arrows repeat
    EXPECT_EQ(settings_values.volume, 60);
    EXPECT_EQ(press(key(SDLK_RETURN, 1), 100.5), 0);  // other keys do not
    EXPECT_EQ(settings_values.volume, 60);
    EXPECT_EQ(press(key(SDLK_DOWN), 100.6), 0);
    EXPECT_EQ(press(key(SDLK_RETURN), 100.7), 0);  // Sound: muted
    EXPECT_EQ(settings_values.muted, 1);
    EXPECT_EQ(press(key(SDLK_q), 100.8), 0);
    EXPECT_EQ(menu_globals.page, 0);
    EXPECT_EQ(press(key(SDLK_ESCAPE), 100.9), 1);
    menu_end();
    EXPECT_EQ(menu_globals.last_page, 0);
}

TEST_F(Menu, AControllerPagesRebindsAndBacksOut) {
    menu_begin(0);
    press(button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 1);
    press(button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 1);
    ASSERT_EQ(menu_globals.page, 2);  // Controls
    for (int i = 0; i < 5; i++) press(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 1);
    press(button(SDL_CONTROLLER_BUTTON_A), 1);  // Controller buttons
    ASSERT_EQ(menu_globals.sub_page, 4);
    press(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 1);  // row 0, Action
    press(button(SDL_CONTROLLER_BUTTON_A), 1);
    EXPECT_EQ(menu_globals.button_capture, 0);
    press(button(SDL_CONTROLLER_BUTTON_Y), 1);  // bound, capture over
    EXPECT_EQ(menu_globals.button_capture, -1);
    EXPECT_STREQ(padbind_text(0, 0), "Y");
    EXPECT_STREQ(padbind_text(3, 0), "A");  // Spin attack took Action's old button
    // A key press cancels a button capture; B leaves the sub-page first.
    press(button(SDL_CONTROLLER_BUTTON_A), 1);
    press(key(SDLK_x), 1);
    EXPECT_EQ(menu_globals.button_capture, -1);
    EXPECT_STREQ(padbind_text(0, 0), "Y");
    EXPECT_EQ(press(button(SDL_CONTROLLER_BUTTON_B), 1), 0);
    EXPECT_EQ(menu_globals.sub_page, 0);
    int ids[MENU_ITEMS_MAX];
    MenuState model;
    menu_build(&model, ids);
    EXPECT_EQ(ids[model.selected], 33);
    EXPECT_EQ(press(button(SDL_CONTROLLER_BUTTON_B), 1), 1);
    menu_end();
    padbind_reset();
}

TEST_F(Menu, KeyCaptureBindsAllowedKeysAndAControllerCancelsIt) {
    select(2, 32);
    menu_activate(0);
    menu_globals.selected = 7;  // Sword slash (row 6)
    menu_activate(0);
    ASSERT_EQ(menu_globals.key_capture, 6);
    menu_begin(0);
    menu_globals.page = 2;
    menu_globals.sub_page = 1;
    menu_globals.selected = 7;
    menu_globals.key_capture = 6;
    press(key(SDLK_F5), 1);  // refused, capture over
    EXPECT_STREQ(keybind_text(6), "F");
    menu_globals.key_capture = 6;
    press(button(SDL_CONTROLLER_BUTTON_A), 1);  // a controller press cancels
    EXPECT_EQ(menu_globals.key_capture, -1);
    menu_globals.key_capture = 6;
    press(key(SDLK_SPACE), 1);
    EXPECT_STREQ(keybind_text(6), "Space");
    EXPECT_STREQ(keybind_text(4), "F");  // Action took the old key
    keybind_reset();
}

TEST_F(Menu, MouseClicksSelectAdjustSlideAndClose) {
    const std::string dir = temp_dir_make("qm_menu_mouse_");
    menu_begin(0);
    menu_shot((dir + "/p.png").c_str(), 1, 0);  // lays out the Sound page's rectangles
    menu_globals.page = 1;
    temp_dir_remove(dir);
    settings_values.volume = 50;
    const MenuRect bar = menu_slider_rects[0];
    ASSERT_GT(bar.w, 0);
    press(click(bar.x + bar.w * 0.76f, bar.y + bar.h / 2), 1);
    EXPECT_EQ(settings_values.volume, 75);
    menu_slider_set(0, bar.x + bar.w * 0.52f);  // to the nearest step of 5
    EXPECT_EQ(settings_values.volume, 50);
    menu_slider_set(0, bar.x - 100);  // left of the bar: 0
    EXPECT_EQ(settings_values.volume, 0);
    // Outside the panel: back to the game.
    EXPECT_EQ(press(click(2, 2), 1), 1);
    menu_end();
}

}  // namespace

namespace {

TEST_F(Menu, KeysAControllerTypesRightAfterItsButtonAreNotTakenTwice) {
    menu_begin(0);
    settings_values.button_prompts = 0;
    press(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 1);
    EXPECT_EQ(menu_globals.selected, 1);
    // The controller's software also typed Down: ignored.
    press(key(SDLK_DOWN), 1);
    EXPECT_EQ(menu_globals.selected, 1);
    EXPECT_EQ(pad_style_get(), 1);  // Automatic follows the controller
    for (int i = 0; i < 4; i++) menu_frame_input(nullptr, 0, 1);
    press(key(SDLK_DOWN), 1);  // a real key press later
    EXPECT_EQ(menu_globals.selected, 2);
    EXPECT_EQ(pad_style_get(), 0);
    menu_end();
}

}  // namespace

namespace {

TEST_F(Menu, TheMenushotAndUpdateCommandsReply) {
    const std::string dir = temp_dir_make("qm_menucmd_");
    const std::string path = dir + "/game.png";
    testing::internal::CaptureStdout();
    control_line_run(("menushot " + path + " 4 2").c_str());
    control_line_run("update");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ok\nok 0 Check now\n");
    EXPECT_GT(file_bytes(path).size(), 1000u);
    temp_dir_remove(dir);
}

}  // namespace

namespace {

TEST_F(Menu, OnOffItemsToggleFromEveryDirection) {
    struct Case {
        int page, item;
        i32 SettingsValues::*field;
        const char *on, *off;
    } cases[] = {
        {0, 8, &SettingsValues::smooth, "Smooth", "Sharp"},
        {0, 11, &SettingsValues::texture_pack, "On", "Off"},
        {0, 12, &SettingsValues::dump_textures, "On", "Off"},
        {0, 13, &SettingsValues::show_fps, "Shown", "Hidden"},
        {0, 15, &SettingsValues::vsync, "On", "Off"},
        {1, 20, &SettingsValues::muted, "Muted", "On"},
        {1, 21, &SettingsValues::mute_in_background, "Mute", "Keep playing"},
        {2, 30, &SettingsValues::sea_camera_inverted, "Inverted", "Normal"},
        {2, 34, &SettingsValues::rumble, "On", "Off"},
        {3, 36, &SettingsValues::route_chart_on_leaving_port, "Show the route chart", "Sail straight off"},
        {3, 38, &SettingsValues::brinemarch_timer_hud, "Under the hearts too", "On the map"},
        {4, 49, &SettingsValues::check_for_updates, "On", "Off"},
    };
    for (const Case &c : cases) {
        settings_values.*c.field = 0;
        select(c.page, c.item);
        EXPECT_EQ(value(), c.off) << c.item;
        const int directions[] = {0, 1, -1};
        for (int d : directions) {
            const i32 before = settings_values.*c.field;
            EXPECT_EQ(menu_activate(d), 0);
            EXPECT_EQ(settings_values.*c.field, !before) << "item " << c.item << " direction " << d;
        }
        EXPECT_EQ(value(), c.on) << c.item;
    }
}

TEST_F(Menu, CyclesWrapAtBothEnds) {
    settings_values.layout = 3;
    select(0, 1);
    menu_activate(1);
    EXPECT_EQ(settings_values.layout, 0);
    EXPECT_EQ(value(), "Focus");
    EXPECT_EQ(single_screen, 0);
    menu_activate(-1);
    EXPECT_EQ(settings_values.layout, 3);
    EXPECT_EQ(single_screen, 1);
    // Widescreen: 16:9, 21:9, 4:3, 16:10 in that order.
    wide_extra_set(26);
    select(0, 2);
    EXPECT_EQ(value(), "16:10");
    menu_activate(1);
    EXPECT_EQ(wide_extra_get(), 43);
    menu_activate(0);
    EXPECT_EQ(value(), "21:9");
    menu_activate(-1);
    menu_activate(-1);
    EXPECT_EQ(value(), "16:10");
    // The 3D scale wraps at the renderer's maximum.
    settings_values.renderer_gpu = 0;
    settings_values.resolution_3d = 4;
    select(0, 4);
    menu_activate(1);
    EXPECT_EQ(value(), "1x (Orvel)");
    // Button prompts: Xbox fixes the style at once.
    settings_values.button_prompts = 1;
    select(2, 28);
    menu_activate(1);
    EXPECT_EQ(value(), "Xbox");
    EXPECT_EQ(pad_style_get(), 1);
    // Sea camera speed steps by 25 and stops at its ends.
    settings_values.sea_camera_speed = 25;
    select(2, 31);
    menu_activate(-1);
    EXPECT_EQ(settings_values.sea_camera_speed, 25);
    // Developer page: the destination and item choices wrap.
    settings_values.developer_tools = 1;
    select(5, 54);
    menu_activate(-1);
    EXPECT_EQ(value(), "Hammer");
    select(5, 51);
    menu_activate(-1);
    EXPECT_EQ(menu_globals.destination, destination_count() - 1);
    wide_extra_set(43);
}

}  // namespace
