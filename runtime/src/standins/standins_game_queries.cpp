// Stand-ins until the game layer's steering accessors and game-state
// queries land: the count limit the shop's HUD buttons set, the few words
// read straight from guest memory, and no scene known (tests may name one).
// Delete each with the game layer's own.
#include <cstring>
#include "guest_memory.h"
#include "standins/standins_game.h"

namespace {
int steer_limit;
bool main_memory(u32 a) { return a >= 0x02000000 && a <= 0x023FFFFF; }
}  // namespace

GameStandin game_standin;

void steer_set_limit(int limit) { steer_limit = limit; }
int scene_is(const char *name) { return name && game_standin.scene && strcmp(game_standin.scene, name) == 0; }
int game_mode() { return (int)mem_read32(0x027E0618); }
int scene_byte_flag() { return mem_read8(0x027E0C6C) != 0; }
u32 scene_extra_pointer() {
    const u32 p = mem_read32(0x027E0E20);
    return main_memory(p) ? p : 0;
}
u32 scene_room_key() { return game_standin.room_key; }
int overlay_play_mode() { return (int)mem_read32(0x027E077C); }
