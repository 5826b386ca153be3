// The settings and pause menu: the model of the current page, what each
// item does, and the loop that runs while the menu is open.
#include "settings_menu.h"
#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include "bindings.h"
#include "cmdline.h"
#include "compositor.h"
#include "control.h"
#include "devices.h"
#include "engine2d.h"
#include "first_run.h"
#include "frontend.h"
#include "game_queries.h"
#include "glshow.h"
#include "log.h"
#include "png.h"
#include "save_memory.h"
#include "scheduler.h"
#include "services.h"
#include "settings.h"
#include "states.h"
#include "updater.h"

MenuGlobals menu_globals;

SDL_GameController *controller_slot(int i);
extern i32 keyboard_used;
void prompt_style_from_controller(SDL_GameController *c);

namespace {

const char *const page_names_all[MENU_PAGES] = {"Display", "Sound", "Controls", "Gameplay", "Game", "Developer"};
const char *const equip_names[7] = {"Sword", "Shield", "Boomerang", "Bombs", "Bow", "Grappling hook", "Hammer"};

struct HelpText {
    int id;
    const char *text;
};
const HelpText help_texts[] = {
    {1, "How the game's two screens are shown. Single screen turns them into one picture."},
    {2, "The 3D world is drawn wider than the Orvel screen; 4:3 is the original shape."},
    {3, "Fill the whole monitor (F11 also switches)."},
    {4,
     "The 3D world drawn at up to 8 times the Orvel's resolution with the graphics card, 4 with the processor "
     "(single-screen layout)."},
    {5,
     "The graphics card (OpenGL) is fast at high resolutions; the processor is the exact reference. If the card can't, "
     "the processor takes over."},
    {6,
     "Smooths the 3D world's textures. xBR and HQ redraw each one 2 to 4 times larger with rounded edges. Needs the "
     "graphics card."},
    {7,
     "The game draws its 3D 30 times a second; more adds pictures in between (no delay). With V-sync on, choose your "
     "monitor's rate."},
    {8, "Sharp keeps the Orvel pixels crisp in the two-screen layouts; smooth blends them."},
    {9, "The small map in the corner while you play (M / R3 also switches)."},
    {10, "How big the map in the corner is. The picture behind this menu shows each size as you choose it."},
    {11, "Pictures in the textures folder next to the game replace the game's textures."},
    {12, "Writes every texture the game draws to textures/dump, to start a texture pack from."},
    {13,
     "Frames per second at the top of the picture, and where each frame's time goes (F10 also switches). The game runs "
     "at 60."},
    {14,
     "Fights and scenes the Orvel shows across both screens. Seam camera: one camera aimed where the two screens meet, "
     "drawing only what the game drew for it (no seam, nothing doubled). One camera: the lower camera widened, with "
     "what only the upper screen showed added. Two halves: the Orvel's two pictures put together."},
    {15,
     "Each picture waits for the monitor, so the picture never tears. Off: shown at once (a little less delay; may "
     "tear)."},
    {16,
     "The graphics card (OpenGL) keeps the 3D picture on the card: the fastest. Compatible is the older way, if the "
     "picture looks wrong. Takes effect the next time the game starts."},
    {17,
     "Everything the game plays. Left / right (or click and drag the bar) in steps of 5; while playing, - and = too."},
    {20, "F9 also switches."},
    {21, "When another window is in front of the game."},
    {22,
     "Buttons: hold Blow to blow, mash Action to shout. Microphone: the game also hears your own microphone, as on the "
     "Orvel (blow across it to put out candles, shout when someone asks you to); the buttons still work."},
    {23,
     "Which microphone to listen to. System default follows the one your computer uses. Plug a new one in, then pick "
     "it here; if the chosen one is missing the default is used."},
    {24,
     "How much your microphone is amplified. A breath across it should fill the meter above; raise this if it doesn't, "
     "lower it if talking fills it."},
    {28, "Which buttons the game's text and prompts show. Automatic follows what you last pressed."},
    {29, "How far a stick must move before Tavik does. Raise it if he drifts."},
    {30, "Which way the right stick (Q / W) turns the camera at sea."},
    {31, "How fast the camera turns round the ship."},
    {32, "Choose which key does what. The game's text and prompts name your keys."},
    {33, "Choose which button does what. The game's text and prompts name your buttons."},
    {34, "The controller shakes when Tavik is hurt and when the ship's cannon fires."},
    {35, "How fast messages are written out. The action button still finishes a line at once."},
    {36, "Sail straight off (steer with the stick), or draw a route on the chart first as on the Orvel."},
    {37, "How fast the ship crosses the sea when you sail it. Normal is the Orvel speed."},
    {38, "Also show the Temple of the Brinemarch's sand timer under the hearts (the game shows it on the map)."},
    {39,
     "On land the right stick (I J K L) turns the camera round Tavik and raises or lowers it. Off keeps the Orvel "
     "view; the camera returns to it in scenes."},
    {40, "Close this menu (Esc / B also closes it)."},
    {41,
     "Back to the moment the game was closed last time. Closing the game keeps that moment; saving in the game "
     "replaces it."},
    {42,
     "Save states keep the moment exactly, also after the game is closed. They never change your save file. F6 / F7 "
     "also choose."},
    {43, "Keep this moment in the slot above (F5)."},
    {44, "Go back to the moment in the slot above (F8)."},
    {45,
     "Three separate save files, each with the game's two files and its own save states. Switching restarts the game "
     "at the title."},
    {47, "A Developer page for testing: go to any island or minigame, get every item, refill."},
    {49,
     "A quiet check when the game starts; a message says when a new version is out. Nothing is installed without you."},
    {50, "Your save is written first. The game itself saves where it always does."},
    {51, "Enter: travel there now (like going through a door). Left / right: choose the place."},
    {54, "Enter: hold this item (as choosing it on the item bar does). Left / right: choose."},
    {46,
     "Another emulator's or a cheat device's save (.sav, .duc, .osv). Your old save stays as a .bak file; the game "
     "restarts."},
    {52,
     "Gives every item (sword, shield, boomerang, bombs, bow, grappling hook, hammer, shovel and spade) with full "
     "ammunition."},
    {53, "Full hearts and ammunition, and 500 of the game's money."},
};

// Host-only: the menu's pictures and rectangles are this process's.
MenuItem items[MENU_ITEMS_MAX];
int item_ids[MENU_ITEMS_MAX];
int item_count;
const char *page_names[MENU_PAGES];
int page_ids[MENU_PAGES];
char caption[96];
char help_updates[200];
std::vector<u32> menu_canvas, background;
int menu_w, menu_h, background_w, background_h;
MenuRect tab_rects[MENU_PAGES], item_rects[MENU_ITEMS_MAX], close_rect;

const char *help_of(int id) {
    if (id == 48) {
        buf_printf(help_updates, sizeof help_updates,
                   "This is version %s. Enter asks the release service for a newer one; Enter again downloads and "
                   "installs it (saves, states and settings stay), then the game restarts.",
                   program_version());
        return help_updates;
    }
    const bool pad = menu_globals.sub_page >= 4;
    if (id == 25) return pad ? "Left / right: the other pages. Enter or B: back to the controls."
                             : "Left / right: the other pages. Enter or Esc: back to the controls.";
    if (id == 26) return pad ? "A (or click), then press the new button; Guide or Esc cancels. An action that had that "
                               "button gets this one's old button."
                             : "Enter (or click), then press the new key; Esc cancels. An action that had that key "
                               "gets this one's old key.";
    if (id == 27) return pad ? "Every button back to how the game came. Back + Start always opens this menu."
                             : "Every key back to how the game came.";
    for (const HelpText &h : help_texts)
        if (h.id == id) return h.text;
    return "";
}

int current_page_id() {
    int ids[MENU_PAGES];
    const int n = menu_pages_build(ids);
    MenuGlobals &m = menu_globals;
    if (m.page >= n) m.page = n - 1;
    if (m.page < 0) m.page = 0;
    return ids[m.page];
}

void add(int id, const char *label, int adjustable, const char *format = nullptr, ...) QM_PRINTF(4, 5);
void add(int id, const char *label, int adjustable, const char *format, ...) {
    if (item_count >= MENU_ITEMS_MAX) return;
    MenuItem &it = items[item_count];
    it.label = label;
    it.help = help_of(id);
    it.arrows = adjustable;
    it.slider = -1;
    it.value[0] = 0;
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(it.value, sizeof it.value, format, ap);
        va_end(ap);
    }
    item_ids[item_count++] = id;
}

const char *on_off(int v) { return v ? "On" : "Off"; }
int playstation_names() {
    const int p = settings_values.button_prompts;
    return p == 3 || (p == 0 && pad_style_get() == 2);
}
int most_3d() { return settings_values.renderer_gpu && gl3d_state() != 0 ? 8 : 4; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Steps through lo..hi, wrapping at both ends; Enter steps forward.
int cycle(int v, int d, int lo, int hi) {
    const int n = hi - lo + 1;
    return lo + (((v - lo + (d == 0 ? 1 : d)) % n) + n) % n;
}

void build_items(int page_id) {
    SettingsValues &v = settings_values;
    item_count = 0;
    caption[0] = 0;
    switch (page_id) {
    case 0: {
        static const char *const layouts[] = {"Focus", "Stacked", "Side by side", "Single screen"};
        add(1, "Layout", 1, "%s", layouts[v.layout & 3]);
        const int w = wide_extra_get();
        add(2, "Widescreen", 1, "%s", w == 96 ? "21:9" : w == 0 ? "4:3 (Orvel)" : w == 26 ? "16:10" : "16:9");
        i32 ww, wh;
        int full = 0, maxi = 0;
        const int window = window_shape_get(&ww, &wh, &full, &maxi);
        add(3, "Fullscreen", 1, "%s", on_off(window ? full : v.fullscreen));
        add(4, "3D resolution", 1, "%dx%s", v.resolution_3d, v.resolution_3d == 1 ? " (Orvel)" : "");
        add(5, "3D drawn by", 1, "%s",
            v.renderer_gpu ? (gl3d_state() == 0 ? "Processor (no OpenGL 3.3)" : "Graphics card") : "Processor");
        static const char *const filters[] = {"Off (as the Orvel)", "Smooth", "xBR 2x", "xBR 3x",
                                              "xBR 4x",             "HQ2x",   "HQ3x",   "HQ4x"};
        add(6, "Texture filter", 1, "%s", filters[v.texture_filter & 7]);
        static const char *const rates[] = {"Off (as the game)", "60", "120", "144", "165", "240"};
        add(7, "Frame rate", 1, "%s", rates[clamp(v.frame_rate, 0, 5)]);
        add(8, "Scaling", 1, "%s", v.smooth ? "Smooth" : "Sharp");
        add(9, "Corner map", 1, "%s", corner_map_hidden_get() ? "Hidden" : "Shown");
        add(10, "Corner map size", 1, "%s", corner_map_size_name(v.corner_map_size));
        add(11, "Texture pack", 1, "%s", on_off(v.texture_pack));
        add(12, "Save textures", 1, "%s", on_off(v.dump_textures));
        add(13, "Frame counter", 1, "%s", v.show_fps ? "Shown" : "Hidden");
        static const char *const two[] = {"Two halves (Orvel)", "One camera", "Seam camera"};
        add(14, "Two-screen scenes", 1, "%s", two[clamp(v.two_screen_one_camera, 0, 2)]);
        add(15, "V-sync", 1, "%s", on_off(v.vsync));
        add(16, "Window drawn by", 1, "%s%s", v.picture_shown_by_gpu ? "Graphics card" : "Compatible",
            !headless && (v.picture_shown_by_gpu != 0) != (gl_presentation != 0) ? " (after restart)" : "");
        break;
    }
    case 1: {
        add(17, "Volume", 1, "%d%%", v.volume);
        items[item_count - 1].slider = v.volume;
        add(20, "Sound", 1, "%s", v.muted ? "Muted" : "On");
        add(21, "In the background", 1, "%s", v.mute_in_background ? "Mute" : "Keep playing");
        char bars[16] = "";
        const int level = mic_level_percent();
        if (level >= 10) {
            const int n = level / 10 > 10 ? 10 : level / 10;
            memset(bars, '|', (size_t)n);
            bars[n] = 0;
        }
        if (!v.microphone) add(22, "Blowing and shouting", 1, "Buttons");
        else add(22, "Blowing and shouting", 1, "%s%s%s", mic_active() ? "Microphone" : "Microphone (none found)",
                 bars[0] ? "  " : "", bars);
        const char *name = mic_device_setting();
        if (!name[0]) add(23, "Microphone device", 1, "System default");
        else if (strlen(name) > 36) add(23, "Microphone device", 1, "%.33s...", name);
        else add(23, "Microphone device", 1, "%s", name);
        static const char *const sens[] = {"Low", "Normal", "High"};
        add(24, "Microphone sensitivity", 1, "%s", sens[clamp(v.microphone_sensitivity, 0, 2)]);
        break;
    }
    case 2: {
        const int sub = menu_globals.sub_page;
        if (sub == 0) {
            static const char *const prompts[] = {"Automatic", "Keyboard", "Xbox", "PlayStation"};
            add(28, "Button prompts", 1, "%s", prompts[v.button_prompts & 3]);
            add(29, "Stick dead zone", 1, "%d%%", v.stick_dead_zone);
            add(30, "Sea camera", 1, "%s", v.sea_camera_inverted ? "Inverted" : "Normal");
            add(31, "Sea camera speed", 1, "%d%%", v.sea_camera_speed);
            add(32, "Keyboard keys", 0, "%s", keybind_changed() ? "your own" : "as the game came");
            add(33, "Controller buttons", 0, "%s", padbind_changed() ? "your own" : "as the game came");
            add(34, "Rumble", 1, "%s", on_off(v.rumble));
        } else if (sub <= 3) {
            add(25, "Keyboard keys", 1, "page %d of 3", sub);
            const int first[] = {0, 8, 16}, last[] = {7, 15, 26};
            for (int row = first[sub - 1]; row <= last[sub - 1]; row++)
                add(26, keybind_label(row), 0, "%s",
                    menu_globals.key_capture == row ? "press a key..." : keybind_text(row));
            if (sub == 3) add(27, "Reset all keys", 0);
        } else {
            add(25, "Controller buttons", 1, "page %d of 3", sub - 3);
            const int first = (sub - 4) * 6;
            for (int row = first; row < first + 6; row++)
                add(26, padbind_label(row), 0, "%s",
                    menu_globals.button_capture == row ? "press a button..." : padbind_text(row, playstation_names()));
            if (sub == 6) add(27, "Reset all buttons", 0);
        }
        break;
    }
    case 3: {
        static const char *const speeds[] = {"Normal", "Fast", "Faster"};
        add(35, "Text speed", 1, "%s", speeds[clamp(v.text_speed, 0, 2)]);
        add(36, "Leaving port", 1, "%s", v.route_chart_on_leaving_port ? "Show the route chart" : "Sail straight off");
        add(37, "Sailing speed", 1, "%s",
            v.sailing_speed >= 200 ? "Faster (2x)" : v.sailing_speed >= 150 ? "Fast (1.5x)" : "Normal");
        add(38, "Brinemarch timer", 1, "%s", v.brinemarch_timer_hud ? "Under the hearts too" : "On the map");
        add(39, "Free camera", 1, "%s", on_off(v.free_camera));
        break;
    }
    case 4: {
        const int slot = state_slot_get();
        add(40, "Back to the game", 0);
        if (resume_state_exists()) add(41, "Continue where you quit", 0);
        add(42, "State slot", 1, "%d", slot + 1);
        add(43, "Save state", 0);
        char label[48] = "";
        if (state_slot_label(slot, label, sizeof label) && label[0]) add(44, "Load state", 0);
        else add(44, "Load state", 0, "empty");
        if (v.save_profile_menu != v.save_profile)
            add(45, "Save profile", 1, "%d (Enter: switch)", v.save_profile_menu);
        else
            add(45, "Save profile", 1, "%d", v.save_profile_menu);
        add(46, "Import a save", 0);
        add(47, "Developer tools", 1, "%s", v.developer_tools ? "Shown" : "Hidden");
        add(48, "Updates", 0, "%s", update_status_text());
        add(49, "Look for updates at start", 1, "%s", on_off(v.check_for_updates));
        add(50, "Quit the game", 0);
        break;
    }
    case 5:
        add(51, "Go to", 1, "%s", destination_name(menu_globals.destination));
        add(52, "Give every item", 0);
        add(53, "Refill", 0);
        add(54, "Equip", 1, "%s", equip_names[clamp(menu_globals.equip_item, 0, 6)]);
        break;
    default:
        break;
    }
}

void short_message(const char *text) { hud_message_show(text); }

void window_full(int *full) {
    i32 w, h;
    int maxi = 0;
    *full = 0;
    if (!window_shape_get(&w, &h, full, &maxi)) *full = -1;
}

// A restart that fails says so and the menu stays.
void restart_or_say() {
    char message[200];
    if (program_restart(message, sizeof message) != 0) short_message(message);
}

// Moves to the page with that id (the Developer page is shown for it).
void page_show(int page_id) {
    if (page_id == 5) settings_values.developer_tools = 1;
    int ids[MENU_PAGES];
    const int n = menu_pages_build(ids);
    for (int i = 0; i < n; i++)
        if (ids[i] == page_id) menu_globals.page = i;
}

}  // namespace

int menu_pages_build(int *ids) {
    int n = 0;
    for (int i = 0; i < MENU_PAGES; i++) {
        if (i == 5 && !settings_values.developer_tools) continue;
        page_names[n] = page_names_all[i];
        ids[n++] = i;
    }
    return n;
}

void menu_reset() {
    menu_globals = MenuGlobals{};
    item_count = 0;
}

int menu_build(MenuState *model, int *ids) {
    MenuGlobals &m = menu_globals;
    const int page_count = menu_pages_build(page_ids);
    const int page_id = current_page_id();
    build_items(page_id);
    if (m.reselect) {
        for (int i = 0; i < item_count; i++)
            if (item_ids[i] == m.reselect) m.selected = i;
        m.reselect = 0;
    }
    m.selected = clamp(m.selected, 0, item_count > 0 ? item_count - 1 : 0);
    if (model) {
        *model = MenuState{};
        model->page = m.page;
        model->page_count = page_count;
        model->page_names = page_names;
        model->item_count = item_count;
        model->selected = m.selected;
        model->items = items;
        model->open = 1;
        model->map_beside = page_id == 0 && settings_values.layout == LAYOUT_SINGLE && item_count > 0 &&
                            item_ids[m.selected] == 10;
        if (page_id == 4) {
            const int slot = state_slot_get();
            const bool resume = resume_state_exists() && item_ids[m.selected] == 41;
            const int shown = resume ? STATE_RESUME : slot;
            char label[48] = "";
            state_slot_label(shown, label, sizeof label);
            if (shown == STATE_RESUME) buf_printf(caption, sizeof caption, "Where you quit: %s", label);
            else if (label[0]) buf_printf(caption, sizeof caption, "Slot %d: %s", slot + 1, label);
            else buf_printf(caption, sizeof caption, "Slot %d", slot + 1);
            int tw = 0, th = 0;
            model->preview = state_thumbnail(shown, &tw, &th);
            model->preview_width = tw;
            model->preview_height = th;
            model->preview_caption = caption;
        }
    }
    if (ids) memcpy(ids, item_ids, sizeof(int) * (size_t)item_count);
    return m.selected;
}

int menu_activate(int d) {
    MenuGlobals &m = menu_globals;
    SettingsValues &v = settings_values;
    menu_build(nullptr, nullptr);
    if (item_count == 0) return 0;
    const int id = item_ids[m.selected];
    switch (id) {
    case 1:
        v.layout = cycle(v.layout, d, 0, 3);
        single_screen = v.layout == LAYOUT_SINGLE;
        if (!single_screen) wide_override_set(-1);
        break;
    case 2: {
        static const int widths[] = {43, 96, 0, 26};
        int at = 0;
        for (int i = 0; i < 4; i++)
            if (widths[i] == wide_extra_get()) at = i;
        wide_extra_set(widths[cycle(at, d, 0, 3)]);
        break;
    }
    case 3: {
        int full;
        window_full(&full);
        if (full >= 0) fullscreen_set(!full);
        else v.fullscreen = !v.fullscreen;
        break;
    }
    case 4: v.resolution_3d = cycle(v.resolution_3d, d, 1, most_3d()); break;
    case 5:
        v.renderer_gpu = !v.renderer_gpu;
        v.resolution_3d = clamp(v.resolution_3d, 1, v.renderer_gpu ? most_3d() : 4);
        break;
    case 6: v.texture_filter = cycle(v.texture_filter, d, 0, 7); break;
    case 7: v.frame_rate = cycle(v.frame_rate, d, 0, 5); break;
    case 8: v.smooth = !v.smooth; break;
    case 9: corner_map_hidden_set(!corner_map_hidden_get()); break;
    case 10:
        v.corner_map_size = d == 0 ? (v.corner_map_size + 1) % 5 : clamp(v.corner_map_size + d, 0, 4);
        corner_map_hidden_set(0);
        if (v.layout == LAYOUT_SINGLE) compositor_redraw();
        break;
    case 11: v.texture_pack = !v.texture_pack; break;
    case 12: v.dump_textures = !v.dump_textures; break;
    case 13: v.show_fps = !v.show_fps; break;
    case 14: v.two_screen_one_camera = (clamp(v.two_screen_one_camera, 0, 2) + 1) % 3; break;
    case 15:
        v.vsync = !v.vsync;
        vsync_apply();
        break;
    case 16: v.picture_shown_by_gpu = !v.picture_shown_by_gpu; break;
    case 17:
        if (d == 0) v.volume = v.volume >= 100 ? 0 : clamp(v.volume + 10, 0, 100);
        else v.volume = clamp(v.volume + 5 * d, 0, 100);
        if (d > 0) v.muted = 0;
        overlay_volume_set(v.volume, v.muted);
        break;
    case 20:
        v.muted = !v.muted;
        overlay_volume_set(v.volume, v.muted);
        break;
    case 21: v.mute_in_background = !v.mute_in_background; break;
    case 22:
        v.microphone = !v.microphone;
        mic_configure(v.microphone, v.microphone_sensitivity);
        break;
    case 23: {
        const int n = mic_device_count();
        int at = -1;  // System default
        for (int i = 0; i < n; i++)
            if (strcmp(mic_device_name(i), mic_device_setting()) == 0) at = i;
        at = cycle(at, d, -1, n - 1);
        mic_device_set(at < 0 ? "" : mic_device_name(at));
        break;
    }
    case 24:
        v.microphone_sensitivity = cycle(v.microphone_sensitivity, d, 0, 2);
        mic_configure(v.microphone, v.microphone_sensitivity);
        break;
    case 25:
        if (d == 0) {
            m.reselect = m.sub_page >= 4 ? 33 : 32;
            m.sub_page = 0;
        } else {
            m.sub_page = m.sub_page >= 4 ? 4 + cycle(m.sub_page - 4, d, 0, 2) : 1 + cycle(m.sub_page - 1, d, 0, 2);
        }
        break;
    case 26:
        if (d == 0) {
            const int row = m.selected - 1;
            if (m.sub_page <= 3) m.key_capture = (m.sub_page - 1) * 8 + row;
            else m.button_capture = (m.sub_page - 4) * 6 + row;
        }
        break;
    case 27:
        if (d == 0) {
            if (m.sub_page <= 3) keybind_reset();
            else padbind_reset();
        }
        break;
    case 28: {
        v.button_prompts = cycle(v.button_prompts, d, 0, 3);
        const int p = v.button_prompts;
        pad_style_set(p == 0 ? (keyboard_used ? 0 : 1) : p - 1);
        break;
    }
    case 29:
        if (d == 0) v.stick_dead_zone = v.stick_dead_zone >= 50 ? 6 : clamp(v.stick_dead_zone + 4, 6, 50);
        else v.stick_dead_zone = clamp(v.stick_dead_zone + 4 * d, 6, 50);
        break;
    case 30: v.sea_camera_inverted = !v.sea_camera_inverted; break;
    case 31:
        if (d == 0) v.sea_camera_speed = v.sea_camera_speed >= 250 ? 25 : clamp(v.sea_camera_speed + 25, 25, 250);
        else v.sea_camera_speed = clamp(v.sea_camera_speed + 25 * d, 25, 250);
        break;
    case 32:
    case 33:
        if (d == 0) {
            m.sub_page = id == 32 ? 1 : 4;
            m.selected = 0;
        }
        break;
    case 34:
        v.rumble = !v.rumble;
        if (v.rumble)
            for (int i = 0; i < CONTROLLER_SLOTS; i++)
                if (SDL_GameController *c = controller_slot(i)) SDL_GameControllerRumble(c, 0x8000, 0x8000, 200);
        break;
    case 35: v.text_speed = cycle(v.text_speed, d, 0, 2); break;
    case 36: v.route_chart_on_leaving_port = !v.route_chart_on_leaving_port; break;
    case 37: {
        static const int speeds[] = {100, 150, 200};
        const int at = v.sailing_speed >= 200 ? 2 : v.sailing_speed >= 150 ? 1 : 0;
        v.sailing_speed = speeds[cycle(at, d, 0, 2)];
        break;
    }
    case 38: v.brinemarch_timer_hud = !v.brinemarch_timer_hud; break;
    case 39: v.free_camera = !v.free_camera; break;
    case 40: return d == 0 ? 1 : 0;
    case 41:
        if (d != 0) break;
        state_request(STATE_REQ_CONTINUE, 0);
        return 1;
    case 42: state_slot_set(cycle(state_slot_get(), d, 0, 9)); break;
    case 43:
    case 44:
        if (d != 0) break;
        state_request(id == 43 ? STATE_REQ_SAVE : STATE_REQ_LOAD, state_slot_get());
        return 1;
    case 45:
        if (d != 0) v.save_profile_menu = cycle(v.save_profile_menu, d, 1, 3);
        else if (v.save_profile_menu != v.save_profile) {
            settings_set_int("save_profile", v.save_profile_menu);
            settings_save();
            restart_or_say();
        }
        break;
    case 46: {
        if (d != 0) break;
        char path[1024], message[200];
        int full;
        window_full(&full);
        if (full > 0) fullscreen_set(0);
        const int chosen = import_file_choose(path, sizeof path);
        if (full > 0) fullscreen_set(1);
        if (!chosen) break;
        const int ok = save_import(path, message, sizeof message);
        short_message(message);
        if (ok) {
            resume_state_discard();
            restart_or_say();
        }
        break;
    }
    case 47: v.developer_tools = !v.developer_tools; break;
    case 48: {
        if (d != 0) break;
        const u32 s = update_state();
        if (s == UPDATE_CHECKING || s == UPDATE_DOWNLOADING) break;
        if (s == UPDATE_AVAILABLE) update_install_start();
        else if (s == UPDATE_INSTALLED) restart_or_say();
        else update_check_start();
        break;
    }
    case 49: v.check_for_updates = !v.check_for_updates; break;
    case 50: return d == 0 ? 2 : 0;
    case 51:
        if (d != 0) {
            m.destination = cycle(m.destination, d, 0, destination_count() - 1);
            break;
        }
        destination_warp(m.destination);
        short_message("Going there...");
        return 1;
    case 52:
        if (d != 0) break;
        short_message(dev_give_all() ? "Every item, with full ammo" : "Load a file first");
        return 1;
    case 53:
        if (d != 0) break;
        short_message(dev_refill() ? "Hearts and ammunition full, and 500 more money" : "Load a file first");
        return 1;
    case 54:
        if (d != 0) {
            m.equip_item = cycle(m.equip_item, d, 0, 6);
            break;
        }
        short_message(dev_equip_item(m.equip_item) ? "Equipped" : "You don't have that item (Give every item first)");
        return 1;
    default:
        break;
    }
    return 0;
}

void menu_slider_set(int item, float x) {
    if (item < 0 || item >= MENU_SLIDERS_MAX || item >= item_count) return;
    const MenuRect r = menu_slider_rects[item];
    if (!(r.w > 0)) return;
    float f = (x - r.x) / r.w;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    const int value = 5 * (int)std::nearbyint(20 * f);  // halves to even
    if (item_ids[item] == 17) {
        settings_values.volume = value;
        if (value > 0) settings_values.muted = 0;
        overlay_volume_set(settings_values.volume, settings_values.muted);
    }
}

void menu_shot(const char *path, int page_id, int item) {
    MenuGlobals &m = menu_globals;
    int sub = 0;
    if (page_id >= 20 && page_id <= 25) {
        sub = page_id - 19;
        page_id = 2;
    }
    page_id %= 6;
    if (page_id < 0) page_id += 6;
    page_show(page_id);
    m.sub_page = sub;
    if (item < 0) {
        // The n-th action of the sub-page, shown while capturing.
        m.selected = -item;
        if (sub >= 1 && sub <= 3) m.key_capture = (sub - 1) * 8 + (-item - 1);
        if (sub >= 4) m.button_capture = (sub - 4) * 6 + (-item - 1);
    } else {
        m.selected = item;
    }
    MenuState model;
    menu_build(&model, nullptr);
    const int w = 1280, h = 720;
    std::vector<u32> pixels((size_t)w * h, 0xFF000000u);
    menu_background_take();
    for (int i = 0; i < 24; i++)  // the renderer's easing settles
        menu_draw(pixels.data(), w, h, background.data(), background_w, background_h, &model, tab_rects, item_rects,
                  &close_rect);
    png_write(path, pixels.data(), w, h, 0);
    m.sub_page = 0;
    m.key_capture = m.button_capture = -1;
}

namespace {

const char *menu_test_path;

}  // namespace

void menu_background_take() {
    int w = 0, h = 0;
    const u32 *c = settings_values.layout == LAYOUT_SINGLE ? canvas_pixels(&w, &h) : nullptr;
    if (c && w > 0 && h > 0) {
        background.assign(c, c + (size_t)w * h);
        background_w = w;
        background_h = h;
        return;
    }
    // The two native screens stacked: engine A above engine B.
    background.assign((size_t)256 * 384, 0xFF000000u);
    for (int e = 0; e < 2; e++)
        if (const u32 *p = screen_picture_native(e)) memcpy(&background[(size_t)e * 256 * 192], p, 256 * 192 * 4);
    background_w = 256;
    background_h = 384;
}

namespace {

// Host-only: menu frames counted for the controller-typed keys.
int menu_frame, last_pad_frame = -100;

struct Actions {
    int page, item, adjust, activate, back;
};

void key_down(const SDL_Event &e, Actions &a) {
    MenuGlobals &m = menu_globals;
    const SDL_Keycode k = e.key.keysym.sym;
    if (m.button_capture >= 0) {
        if (!e.key.repeat) m.button_capture = -1;
        return;
    }
    if (m.key_capture >= 0) {
        if (e.key.repeat) return;
        if (k != SDLK_ESCAPE && key_allowed(k)) keybind_set(m.key_capture, k);
        m.key_capture = -1;
        return;
    }
    const bool arrow = k == SDLK_UP || k == SDLK_DOWN || k == SDLK_LEFT || k == SDLK_RIGHT;
    if (e.key.repeat && !arrow) return;
    // Keys that controller software types for its buttons, right after a
    // controller was used, are that controller's presses, already handled.
    if (menu_frame - last_pad_frame <= 3 && controller_typing_key(k)) return;
    prompt_style_from_keyboard();
    switch (k) {
    case SDLK_BACKSPACE: case SDLK_ESCAPE: case SDLK_LSHIFT: a.back = 1; break;
    case SDLK_TAB: case SDLK_e: case SDLK_PAGEDOWN: a.page = 1; break;
    case SDLK_q: case SDLK_PAGEUP: a.page = -1; break;
    case SDLK_RETURN: case SDLK_SPACE: case SDLK_KP_ENTER: a.activate = 1; break;
    case SDLK_UP: a.item = -1; break;
    case SDLK_DOWN: a.item = 1; break;
    case SDLK_LEFT: a.adjust = -1; break;
    case SDLK_RIGHT: a.adjust = 1; break;
    case SDLK_F11: {
        int full;
        window_full(&full);
        if (full >= 0) fullscreen_set(!full);
        break;
    }
    default: break;
    }
}

void button_down(const SDL_Event &e, Actions &a) {
    MenuGlobals &m = menu_globals;
    const int b = e.cbutton.button;
    last_pad_frame = menu_frame;
    if (settings_values.button_prompts == 0)
        prompt_style_from_controller(SDL_GameControllerFromInstanceID(e.cbutton.which));
    if (m.key_capture >= 0) {
        m.key_capture = -1;
        return;
    }
    if (m.button_capture >= 0) {
        if (b != SDL_CONTROLLER_BUTTON_GUIDE && b <= 14) padbind_set(m.button_capture, b);
        m.button_capture = -1;
        return;
    }
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: a.activate = 1; break;
    case SDL_CONTROLLER_BUTTON_B: case SDL_CONTROLLER_BUTTON_BACK: case SDL_CONTROLLER_BUTTON_GUIDE:
    case SDL_CONTROLLER_BUTTON_START: a.back = 1; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: a.page = -1; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: a.page = 1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: a.item = -1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: a.item = 1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: a.adjust = -1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: a.adjust = 1; break;
    default: break;
    }
}

bool inside(const MenuRect &r, float x, float y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

}  // namespace

namespace {

// Host-only: the open menu's timing and pointer state.
double menu_opened;
int dragging = -1, stick_dir;
double stick_next;
int retake_background;

// Where the menu canvas lies in the window: scale and origin (1 and 0
// without a window, so events carry canvas coordinates).
void canvas_placement(float *scale, float *ox, float *oy) {
    *scale = 1;
    *ox = *oy = 0;
    if (!frontend_window || menu_w <= 0 || menu_h <= 0) return;
    int W = 0, H = 0;
    SDL_GetWindowSize(frontend_window, &W, &H);
    *scale = std::fmin((float)W / menu_w, (float)H / menu_h);
    *ox = (W - menu_w * *scale) / 2;
    *oy = (H - menu_h * *scale) / 2;
}

void mouse_event(const SDL_Event &e, const MenuState &model, Actions &a) {
    MenuGlobals &m = menu_globals;
    float scale, ox, oy;
    canvas_placement(&scale, &ox, &oy);
    const bool motion = e.type == SDL_MOUSEMOTION;
    const float cx = ((motion ? (float)e.motion.x : (float)e.button.x) - ox) / scale;
    const float cy = ((motion ? (float)e.motion.y : (float)e.button.y) - oy) / scale;
    if (motion) {
        if (dragging >= 0 && (e.motion.state & SDL_BUTTON_LMASK)) {
            menu_slider_set(dragging, cx);
            return;
        }
        dragging = -1;
        for (int i = 0; i < item_count; i++)
            if (inside(item_rects[i], cx, cy)) m.selected = i;
        return;
    }
    if (e.type == SDL_MOUSEBUTTONUP) {
        dragging = -1;
        return;
    }
    if (e.button.button == SDL_BUTTON_RIGHT) {
        a.back = 1;
        return;
    }
    if (e.button.button != SDL_BUTTON_LEFT) return;
    m.key_capture = m.button_capture = -1;
    prompt_style_from_keyboard();
    if (inside(close_rect, cx, cy) || !inside(menu_panel_rect, cx, cy)) {
        a.back = 1;
        return;
    }
    for (int i = 0; i < model.page_count; i++)
        if (inside(tab_rects[i], cx, cy)) {
            m.page = i;
            m.selected = 0;
            m.sub_page = 0;
            return;
        }
    for (int i = 0; i < item_count; i++) {
        if (!inside(item_rects[i], cx, cy)) continue;
        m.selected = i;
        const MenuRect sl = i < MENU_SLIDERS_MAX ? menu_slider_rects[i] : MenuRect{};
        const float grow = 0.4f * item_rects[i].h;
        if (sl.w > 0 && cx >= sl.x - grow && cx <= sl.x + sl.w + grow) {
            menu_slider_set(i, cx);
            dragging = i;
        } else if (items[i].arrows) {
            const float f = (cx - item_rects[i].x) / item_rects[i].w;
            a.adjust = f >= 0.55f && f <= 0.72f ? -1 : 1;
        } else {
            a.activate = 1;
        }
        return;
    }
}

}  // namespace

void menu_begin(double now) {
    MenuGlobals &m = menu_globals;
    if (!menu_test_path) m.page = m.last_page;
    m.sub_page = 0;
    m.key_capture = m.button_capture = -1;
    menu_opened = now;
    last_pad_frame = menu_frame - 100;
    dragging = -1;
    stick_dir = 0;
    stick_next = 0;
}

int menu_frame_input(const SDL_Event *events, int count, double now) {
    MenuGlobals &m = menu_globals;
    menu_frame++;
    MenuState model;
    menu_build(&model, nullptr);
    Actions a{};
    int quit = 0;
    for (int k = 0; k < count; k++) {
        const SDL_Event &e = events[k];
        switch (e.type) {
        case SDL_QUIT: quit = 1; break;
        case SDL_KEYDOWN: key_down(e, a); break;
        case SDL_CONTROLLERBUTTONDOWN: button_down(e, a); break;
        case SDL_CONTROLLERAXISMOTION:
            if (e.caxis.value > 12000 || e.caxis.value < -12000) last_pad_frame = menu_frame;
            if (m.button_capture >= 0 && e.caxis.value > 20000 &&
                (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
                padbind_set(m.button_capture, e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 15 : 16);
                m.button_capture = -1;
            }
            break;
        case SDL_CONTROLLERDEVICEADDED: controller_open(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: controller_close(e.cdevice.which); break;
        case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: mouse_event(e, model, a); break;
        case SDL_MOUSEWHEEL: a.item = e.wheel.y > 0 ? -1 : 1; break;
        default: break;
        }
    }
    // The left stick of every controller (the last with a direction wins):
    // at once, after 380 ms, then every 110 ms.
    int dir = 0;
    for (int i = 0; i < CONTROLLER_SLOTS; i++) {
        SDL_GameController *c = controller_slot(i);
        if (!c) continue;
        const float x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0f;
        const float y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0f;
        if (std::fabs(y) > 0.6f && std::fabs(x) < std::fabs(y)) dir = y < 0 ? 1 : 2;
        else if (std::fabs(x) > 0.6f) dir = x < 0 ? 3 : 4;
    }
    if (dir && (dir != stick_dir || now >= stick_next)) {
        stick_next = now + (dir != stick_dir ? 0.38 : 0.11);
        if (dir <= 2) a.item = dir == 1 ? -1 : 1;
        else a.adjust = dir == 3 ? -1 : 1;
    }
    stick_dir = dir;
    const int page_count = model.page_count > 0 ? model.page_count : 1;
    if (a.page) {
        m.page = ((m.page + a.page) % page_count + page_count) % page_count;
        m.selected = 0;
        m.sub_page = 0;
    }
    if (a.item && item_count > 0) m.selected = ((m.selected + a.item) % item_count + item_count) % item_count;
    if (a.adjust) {
        const int id = item_ids[m.selected];
        menu_activate(a.adjust);
        if (id == 10 && settings_values.layout == LAYOUT_SINGLE) retake_background = 1;
    }
    int result = 0;
    if (a.activate) {
        const int id = item_ids[m.selected];
        result = menu_activate(0);
        if (id == 10 && settings_values.layout == LAYOUT_SINGLE) retake_background = 1;
    }
    // The press that opened the menu can arrive in its first frames.
    if (a.back && now - menu_opened >= 0.25) {
        if (m.sub_page != 0) {
            m.reselect = m.sub_page >= 4 ? 33 : 32;
            m.sub_page = 0;
        } else {
            result = 1;
        }
    }
    if (quit || result == 2) {
        settings_save();
        if (++quit_count > 1) exit(0);
        state_request(STATE_REQ_QUIT, state_slot_get());
        return 1;
    }
    return result == 1;
}

void menu_end() {
    MenuGlobals &m = menu_globals;
    if (!menu_test_path) {
        m.last_page = m.page;
        if (!keyboard_typing_active() && frontend_window) SDL_StopTextInput();
        settings_save();
        // No key stays held from before the menu.
        keyboard_state = KeyboardState{};
    }
    m.key_capture = m.button_capture = -1;
    pacing_deadline = SDL_GetPerformanceCounter();
}

void menu_run() {
    if (headless || !frontend_window) return;
    menu_begin(host_seconds());
    menu_background_take();
    SDL_StartTextInput();
    if (audio_device) SDL_ClearQueuedAudio(audio_device);
    int frames = 0;
    for (bool open = true; open;) {
        std::vector<SDL_Event> events;
        SDL_Event e;
        while (SDL_PollEvent(&e)) events.push_back(e);
        const double now = host_seconds();
        if (menu_frame_input(events.data(), (int)events.size(), now)) open = false;
        if (retake_background) {
            retake_background = 0;
            menu_background_take();
        }
        int W = 0, H = 0, ow, oh;
        SDL_GetWindowSize(frontend_window, &W, &H);
        output_size(W, H, &ow, &oh);
        const int ch = clamp(oh, 360, 1080);
        // Narrower than 16:9: the output's own shape; else 16:9.
        const bool narrow = (long long)ow * 9 < (long long)oh * 16;
        const int cw = narrow ? (int)((long long)ow * ch / (oh > 0 ? oh : 1)) : ch * 16 / 9;
        if (cw != menu_w || ch != menu_h) {
            menu_w = cw;
            menu_h = ch;
            menu_canvas.assign((size_t)cw * ch, 0);
        }
        tex_ensure(4, menu_w, menu_h);
        MenuState model;
        menu_build(&model, nullptr);
        model.open = (float)std::fmin(1.0, (now - menu_opened) * 1000 / 160);
        menu_draw(menu_canvas.data(), menu_w, menu_h, background.data(), background_w, background_h, &model,
                  tab_rects, item_rects, &close_rect);
        tex_update(4, 0, 0, menu_w, menu_h, menu_canvas.data(), menu_w);
        present_begin(W, H);
        float s, ox, oy;
        canvas_placement(&s, &ox, &oy);
        tex_draw(4, 0, 0, (float)menu_w, (float)menu_h, ox, oy, menu_w * s, menu_h * s, 0, 255, 1);
        frames++;
        // The renderer's time runs in units of 160 ms; at 1.5 the fade-in is over.
        if (menu_test_path && frames >= 3 && (now - menu_opened) * 1000 / 160 >= 1.5) {
            // The settled picture as presented, read back from the window.
            std::vector<u32> shown((size_t)ow * oh);
            if (window_picture_read(shown.data(), ow, oh)) png_write(menu_test_path, shown.data(), ow, oh, 0);
            open = false;
        }
        if (gl_presentation) glshow_swap();
        else if (SDL_Renderer *r = SDL_GetRenderer(frontend_window)) SDL_RenderPresent(r);
        if (open) SDL_Delay(14);
    }
    menu_end();
}

void menu_test(const char *path, int page_id) {
    if (headless || !frontend_window) return;
    page_show(page_id);
    menu_globals.selected = 0;
    menu_test_path = path;
    menu_run();
    menu_test_path = nullptr;
}
