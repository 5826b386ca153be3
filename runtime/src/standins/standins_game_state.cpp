// Stand-ins until the game layer lands: the game mode and the two DTCM
// words are read as the game layer reads them; no scene name, no steering
// and no destination names. Delete with the game layer's own.
#include "game_queries.h"
#include "guest_memory.h"

int game_mode() { return (int)mem_read32(0x027E0618); }
int nav_state() { return 0; }
int scene_byte_flag() { return mem_read8(0x027E0C6C); }
const char *current_scene_name() { return ""; }
u32 current_map_id() { return mem_read32(0x027E077C); }
const char *destination_name(int) { return "-"; }
