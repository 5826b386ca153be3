// Stand-ins until the game layer lands: the map word is read as the game
// layer reads it; no scene name and no destination names. Delete with the
// game layer's own.
#include "game_queries.h"
#include "guest_memory.h"

const char *current_scene_name() { return ""; }
u32 current_map_id() { return mem_read32(0x027E077C); }
const char *destination_name(int) { return "-"; }
