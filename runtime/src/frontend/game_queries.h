// Game-state queries of the game layer that the frontend reads (stand-ins
// until the game layer lands: standins_game_state.cpp).
#pragma once
#include "types.h"

int game_mode();                  // the game-mode word: 2 adventure, 3 file select, ...
int nav_state();                  // the steering controller's navigation state
int scene_byte_flag();            // the byte at DTCM 0x027E0C6C (a message is shown)
const char *current_scene_name();  // "" when there is none
u32 current_map_id();
const char *destination_name(int index);
