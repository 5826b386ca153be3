// The scene holder over the fixture map: a holder in the DTCM word the game
// keeps it in, a scene record as its constructor leaves it (slot grid 255,
// a 1 x 1 map window, the window off) and the fixture map at holder +4.
// Shared by the tests of the holder's routines.
#pragma once
#include "scene_map_fixture.h"

namespace scene_fixture {

constexpr u32 HOLDER_WORD = 0x027E0E60;
constexpr u32 HOLDER = 0x02240000;  // 16 bytes
constexpr u32 INFO = 0x02240100;    // 620-byte SceneInfo
constexpr u32 PLAYER_POSITION = 0x027E0F94;

// SceneInfo fields the holder tests set.
constexpr u32 SI_KIND = 4, SI_TRAVEL_STATE = 8, SI_MAP_X = 28, SI_MAP_Y = 29, SI_SLOT_GRID = 32;
constexpr u32 SI_WINDOW = 132, SI_WINDOW_ACTIVE = 604;
// SceneMap fields.
constexpr u32 SM_ORIGIN = 208, SM_BOUNDS_MIN = 220, SM_BOUNDS_MAX = 232, SM_ENVIRONMENT = 324;

class SceneHolderTest : public SceneMapTest {
protected:
    void make_holder() {
        for (u32 o = 0; o < 16; o += 4) mem_write32(HOLDER + o, 0);
        for (u32 o = 0; o < 620; o += 4) mem_write32(INFO + o, 0);
        for (u32 i = 0; i < 100; i++) mem_write8(INFO + SI_SLOT_GRID + i, 255);
        mem_write8(INFO + SI_WINDOW + 2, 1);
        mem_write8(INFO + SI_WINDOW + 3, 1);
        mem_write32(HOLDER + 0, INFO);
        mem_write32(HOLDER + 4, MAP);
        mem_write8(HOLDER + 9, 1);
        mem_write32(HOLDER_WORD, HOLDER);
    }

    void put_vec(u32 a, i32 x, i32 y, i32 z) {
        mem_write32(a + 0, (u32)x);
        mem_write32(a + 4, (u32)y);
        mem_write32(a + 8, (u32)z);
    }

    // The map placed in the world: origin and bounds.
    void place(i32 ox, i32 oy, i32 oz, i32 min_x, i32 min_z, i32 max_x, i32 max_z) {
        put_vec(MAP + SM_ORIGIN, ox, oy, oz);
        put_vec(MAP + SM_BOUNDS_MIN, min_x, 0, min_z);
        put_vec(MAP + SM_BOUNDS_MAX, max_x, 0, max_z);
    }

    void grid_slot(u32 x, u32 y, u32 slot) { mem_write8(INFO + SI_SLOT_GRID + x * 10 + y, (u8)slot); }
};

}  // namespace scene_fixture
