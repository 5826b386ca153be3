// Layouts and rules of the map collision world as the fast collision code
// reads them, shared by the gatherers, the queries and the resolvers.
#pragma once
#include "guest.h"
#include "coll_geom.h"

namespace coll_map {

using namespace coll_geom;

constexpr u32 MAP_COLLISION_WORD = 0x027E0F6C;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 COLL_CANDIDATES = 0x027E0E64;  // 128 u16 entries in DTCM
constexpr u32 CANDIDATE_CAPACITY = 128;

enum : u32 {
    MC_ATTR_TABLE = 20,
    MC_TRIANGLES = 32,
    MC_TRIANGLE_GRID = 36,
    MC_COLLIDER_CAPACITY = 56,
    MC_COLLIDER_COUNT = 60,
    MC_COLLIDER_TABLE = 64,
    MC_COLLIDER_GRID = 68,
};
constexpr u32 TRI_SIZE = 76;
enum : u32 { TRI_NORMAL = 8, TRI_D = 20 };
enum : u32 { COL_SOLID = 4, COL_OWNER = 8, COL_ATTR = 12 };
constexpr u32 ATTR_NOT_MOVER1 = 1u << 27;

// MapHit fields.
enum : u32 {
    HIT_POS = 0,
    HIT_SIDE_NORMAL = 12,
    HIT_TOP_NORMAL = 24,
    HIT_FLOOR_TRI = 36,
    HIT_WALL_TRI = 38,
    HIT_TOP_COLLIDER = 40,
    HIT_SIDE_COLLIDER = 42,
    HIT_WALL_COUNT = 44,
    HIT_WALL_LIST = 46,
    HIT_CELL_SIDE_BYTES = 78,
    HIT_CELL_TOP_BYTES = 80,
    HIT_CELL_ID = 84,
    HIT_WALL = 88,
    HIT_FLOOR = 89,
    HIT_CELL_SIDE = 90,
    HIT_COLLIDER_SIDE = 91,
    HIT_CELL_TOP = 92,
    HIT_COLLIDER_TOP = 93,
};
constexpr u32 WALL_LIST_ROOM = 16;

// The class rule: class 0 every mover, 1 only movers 0 and 1, 2 only the
// others, 3 none.
inline bool class_accepts(u32 attr, u32 mover) {
    switch ((attr >> 13) & 3) {
    case 0: return true;
    case 1: return mover == 0 || mover == 1;
    case 2: return mover != 0 && mover != 1;
    default: return false;
    }
}

// Surface kinds 0, 1 and 2 need flags 0x10, 0x20 and 0x40; others pass.
inline bool kind_accepts(u32 attr, u32 flags) {
    switch (attr & 31) {
    case 0: return (flags & 0x10) != 0;
    case 1: return (flags & 0x20) != 0;
    case 2: return (flags & 0x40) != 0;
    default: return true;
    }
}

inline u32 triangle_at(u32 mc, u32 idx) { return mem_read32(mc + MC_TRIANGLES) + TRI_SIZE * idx; }
inline i32 tri_normal_y(u32 mc, u32 idx) { return (i32)mem_read32(triangle_at(mc, idx) + TRI_NORMAL + 4); }
inline u32 collider_at(u32 mc, u32 idx) { return mem_read32(mem_read32(mc + MC_COLLIDER_TABLE) + 4 * idx); }

}  // namespace coll_map
