// The scene holder around the fixture map: the holder with its scene
// record, the course flow with its travel record, the camera holder with
// its two managers, the actor manager and the touch-map view holder, each
// behind its DTCM word; and a call log that stand-ins write to. Shared by
// the tests of the holder's routines.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "scene_map_fixture.h"

namespace scene_fixture {

// DTCM words.
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, VIEW_HOLDER_WORD = 0x027E0D3C, SCENE_HOLDER_WORD = 0x027E0E60,
              CAMERA_HOLDER_WORD = 0x027E0F64, OBJECT_LIST_WORD = 0x027E0F68, COLLISION_WORD = 0x027E0F6C,
              RECORD_LIST_WORD = 0x027E0F70, COURSE_LIST_WORD = 0x027E0F7C, PLAYER_POS = 0x027E0F94,
              ACTOR_MGR_WORD = 0x027E0FE4;

// The objects behind them.
constexpr u32 HOLDER = 0x02260000, INFO = 0x02260100, FLOW = 0x02260400, TRAVEL = 0x02260500,
              CAMERA_HOLDER = 0x02260600, CAMERA_A = 0x02260640, CAMERA_B = 0x02260840,
              ACTOR_MGR = 0x02260A40, VIEW_HOLDER = 0x02260B00, ENVIRONMENT = 0x02260C00,
              OBJECT_LIST = 0x02260D40, COLLISION = 0x02260D80, RECORD_LIST = 0x02260DC0,
              COURSE_LIST = 0x02260E00;

// SceneInfo fields.
constexpr u32 SI_COURSE = 0, SI_KIND = 4, SI_TRAVEL_STATE = 8, SI_MAP_X = 28, SI_MAP_Y = 29, SI_GRID_X = 30,
              SI_GRID_Y = 31, SI_SLOT_GRID = 32, SI_WINDOW = 132, SI_WINDOW_SCREEN_X = 136,
              SI_WINDOW_SCREEN_Y = 140, SI_MARKER_A = 180, SI_MARKER_B = 188, SI_DEFAULT_AREA = 196,
              SI_WINDOW_ACTIVE = 604;
// SceneMap fields the holder's routines read.
constexpr u32 SM_AREA_ID = 52, SM_WORD56 = 56, SM_RAISED = 72, SM_BOUNDS_MIN = 220, SM_BOUNDS_MAX = 232,
              SM_ENVIRONMENT = 324;

// The common engine's constant tables as tests lay them out (synthetic
// contents): the sea chart's origin {x, z} and screen offset {x, y} per
// quarter, and the music sequence of each of the 108 area ids.
constexpr u32 CHART_OFFSETS = 0x020E2468, CHART_ORIGINS = 0x020E2488, AREA_MUSIC = 0x020D8890;
constexpr u32 AREA_IDS = 108;
inline i32 chart_origin_x(u32 q) { return (i32)q * 0x40000; }
inline i32 chart_origin_z(u32 q) { return -(i32)q * 0x20000; }
inline i32 chart_offset_x(u32 q) { return 16 + 64 * (i32)q; }
inline i32 chart_offset_y(u32 q) { return 8 + 48 * (i32)q; }
inline u32 area_music(u32 id) { return 1000 + id; }
inline void engine_tables() {
    for (u32 q = 0; q < 4; q++) {
        mem_write32(CHART_ORIGINS + 8 * q, (u32)chart_origin_x(q));
        mem_write32(CHART_ORIGINS + 8 * q + 4, (u32)chart_origin_z(q));
        mem_write32(CHART_OFFSETS + 8 * q, (u32)chart_offset_x(q));
        mem_write32(CHART_OFFSETS + 8 * q + 4, (u32)chart_offset_y(q));
    }
    for (u32 i = 0; i < AREA_IDS; i++) mem_write32(AREA_MUSIC + 4 * i, area_music(i));
    // What follows the music table in the program: never a sequence.
    mem_write32(AREA_MUSIC + 4 * AREA_IDS, 0xBAD0BAD0);
}

// What the stand-ins of a test have seen, one line per call.
inline std::vector<std::string> call_log;
inline void log_call(const char *format, ...) {
    char line[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    call_log.push_back(line);
}

class SceneHolderTest : public SceneMapTest {
protected:
    void SetUp() override {
        SceneMapTest::SetUp();
        call_log.clear();
        engine_tables();
    }

    // A w x h map in the holder, a scene record after its constructor
    // (course 71, travel state 16, slot grid 255, window 0,0 1x1), and the
    // singletons behind their words.
    void make_scene(u32 w, u32 h, u32 scene_kind = 0) {
        make_map(w, h);
        for (u32 o = 0; o < 16; o += 4) mem_write32(HOLDER + o, 0);
        mem_write32(HOLDER + 0, INFO);
        mem_write32(HOLDER + 4, MAP);
        mem_write8(HOLDER + 9, 1);
        for (u32 o = 0; o < 620; o += 4) mem_write32(INFO + o, 0);
        mem_write32(INFO + SI_COURSE, 71);
        mem_write32(INFO + SI_KIND, scene_kind);
        mem_write32(INFO + SI_TRAVEL_STATE, 16);
        for (u32 i = 0; i < 100; i++) mem_write8(INFO + SI_SLOT_GRID + i, 255);
        mem_write8(INFO + SI_WINDOW + 2, 1);
        mem_write8(INFO + SI_WINDOW + 3, 1);
        mem_write8(MAP + 26, 255);
        for (u32 o = 0; o < 284; o += 4) mem_write32(ENVIRONMENT + o, 0);
        mem_write32(MAP + SM_ENVIRONMENT, ENVIRONMENT);
        for (u32 o = 0; o < 0x100; o += 4) {
            mem_write32(FLOW + o, 0);
            mem_write32(TRAVEL + o, 0);
        }
        mem_write32(FLOW + 40, TRAVEL);
        mem_write32(CAMERA_HOLDER + 4, CAMERA_A);
        mem_write32(CAMERA_HOLDER + 8, CAMERA_B);
        mem_write32(CAMERA_A + 436, 0xFFFFFFFF);
        mem_write32(CAMERA_B + 436, 0xFFFFFFFF);
        mem_write32(SCENE_HOLDER_WORD, HOLDER);
        mem_write32(COURSE_FLOW_WORD, FLOW);
        mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
        mem_write32(ACTOR_MGR_WORD, ACTOR_MGR);
        mem_write32(VIEW_HOLDER_WORD, VIEW_HOLDER);
        mem_write32(OBJECT_LIST_WORD, OBJECT_LIST);
        mem_write32(COLLISION_WORD, COLLISION);
        mem_write32(RECORD_LIST_WORD, RECORD_LIST);
        mem_write32(COURSE_LIST_WORD, COURSE_LIST);
    }

    void set_bounds(i32 min_x, i32 min_z, i32 max_x, i32 max_z) {
        mem_write32(MAP + SM_BOUNDS_MIN + 0, (u32)min_x);
        mem_write32(MAP + SM_BOUNDS_MIN + 8, (u32)min_z);
        mem_write32(MAP + SM_BOUNDS_MAX + 0, (u32)max_x);
        mem_write32(MAP + SM_BOUNDS_MAX + 8, (u32)max_z);
    }
    void set_player(i32 x, i32 y, i32 z) {
        mem_write32(PLAYER_POS + 0, (u32)x);
        mem_write32(PLAYER_POS + 4, (u32)y);
        mem_write32(PLAYER_POS + 8, (u32)z);
    }
    void set_vec(u32 a, i32 x, i32 y, i32 z) {
        mem_write32(a + 0, (u32)x);
        mem_write32(a + 4, (u32)y);
        mem_write32(a + 8, (u32)z);
    }
};

}  // namespace scene_fixture
