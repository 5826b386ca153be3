// The settings and pause menu: every setting of the program and the
// game-level actions on six pages, drawn by the compositor over a still
// picture of the game while the emulation waits.
#pragma once
#include "types.h"

struct MenuState;

enum { MENU_PAGES = 6, MENU_ITEMS_MAX = 16 };

// What the menu loop keeps between frames and openings (tests read it).
struct MenuGlobals {
    i32 page = 0;       // position in the page list
    i32 selected = 0;
    i32 sub_page = 0;   // Controls: 0 main, 1-3 keyboard pages, 4-6 controller pages
    i32 key_capture = -1, button_capture = -1;  // row being captured, -1 none
    i32 reselect = 0;   // item id to select after leaving a sub-page, 0 none
    i32 last_page = 0;
    i32 destination = 0, equip_item = 0;
};
extern MenuGlobals menu_globals;

int menu_pages_build(int *ids);
// Fills the model for the current page; returns the selected item. ids
// receives the item ids.
int menu_build(MenuState *model, int *ids);
// Carries out the selected item: direction -1 / +1 (left / right) or 0
// (Enter). 0 stay open, 1 close, 2 quit the game.
int menu_activate(int direction);
void menu_slider_set(int item, float x);
// The still picture behind the menu: the canvas in the single-screen
// layout, else the two native screens stacked (engine A above engine B).
void menu_background_take();
void menu_run();
// The loop's parts: opening at a host time, one frame's events (1 when the
// menu closes), and closing. Tests drive the menu through these with the
// events a player's keyboard, mouse and controller send.
void menu_begin(double now);
union SDL_Event;
int menu_frame_input(const SDL_Event *events, int count, double now);
void menu_end();
void menu_shot(const char *path, int page_id, int item);
void menu_test(const char *path, int page_id);
// Back to the first opening's state (tests).
void menu_reset();
