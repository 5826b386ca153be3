// Stand-in until the game layer's steering accessors land: the count limit
// that the shop's HUD buttons set. Delete with the game layer's own.
#include "types.h"

namespace {
int steer_limit;
}  // namespace

void steer_set_limit(int limit) { steer_limit = limit; }
