// Stand-ins until the game layer's steering accessors and game-state
// queries land: the count limit the shop's HUD buttons set, and no scene
// known. Delete each with the game layer's own.
#include "types.h"

namespace {
int steer_limit;
}  // namespace

void steer_set_limit(int limit) { steer_limit = limit; }
int scene_is(const char *) { return 0; }
