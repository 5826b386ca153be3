// The camera of a scene laid out for tests: a camera holder in its DTCM word
// with two managers as their constructor leaves them, sixteen mode objects
// per manager (entry 10 absent, as outside battle) whose class tables lead
// to the base class's default methods, the manager's class table, the 92
// camera parameter records as synthetic program data, and host stand-ins
// for what the camera reaches outside its own routines: the mode history,
// the shake, the camera animation, the visible-ground update, the map's
// camera choice and the course-flow query (the point box's reset runs as
// translated). Stand-ins
// do what their descriptions say on this data and log their calls. No gtest
// here: the benchmark uses it too.
#pragma once
#include <string>
#include <vector>
#include "guest.h"
#include "program_data.h"

namespace camera_fixture {

enum : u32 {
    HOLDER_WORD = 0x027E0F64,
    SCENE_HOLDER_WORD = 0x027E0E60,
    COURSE_FLOW_WORD = 0x027E0D38,
    MARKER_WORD = 0x027E0F78,
    STATE_WORD = 0x027E077C,
    STATE_FLAGS = 0x02056BA0,
    PLAYER_POS = 0x027E0F94,
    PARAM_TABLE = 0x020D8A48,
    PARAM_SIZE = 104,
    PARAM_COUNT = 92,
    MANAGER_VTABLE = 0x020E24E4,
    BASE_VTABLE = 0x020E2810,
    MODE_BASE_VTABLE = 0x020E2B04,

    HOLDER = 0x02250000,
    MANAGER0 = 0x02250100,
    MANAGER1 = 0x02250500,
    MODES0 = 0x02251000,  // the two managers' 64-byte mode arrays
    MODES1 = 0x02251100,
    MODE_OBJECTS = 0x02252000,  // 0x80 per object, 0x800 per manager
    HISTORY0 = 0x02256000,
    HISTORY_ARRAYS = 0x02257000,  // 16 x 64 bytes per manager, 0x400 apart
    SHAKE0 = 0x02259000,          // 0x40 per manager
    ANIM = 0x0225B000,
    CURVE_TABLE = 0x0225C000,
    STUB_CODE = 0x0225D000,  // test methods: STUB_CODE + 4n
    SCENE_HOLDER = 0x0225E000,
    COURSE_FLOW = 0x0225E100,
    MARKER = 0x0225E200,
};

// Manager fields.
enum : u32 {
    FOV = 4, ASPECT = 8, NEAR = 12, FAR = 16, SCALE_W = 20, SCALE_W_STORED = 24, VIEW = 28,
    PROJ = 76, PROJ_STORED = 140, INV_VIEW_PROJ = 204, PLANES = 268,
    HISTORY = 332, SHAKE = 336, MODES = 340, ANIM_PTR = 344, MODE_ID = 348, ACTIVE = 352, REQUEST = 356,
    SAVED_MODE_ID = 384, SAVED_ACTIVE = 388, SAVED_REQUEST = 392, ANIM_LEFT = 420, ANIM_LEFT2 = 424,
    FIT_FRAMES = 428, MODE_FRAMES = 432, SCREEN = 440, ANIM_RUNNING = 441, ANIM_RUNNING2 = 442,
    PREV_STATE = 444, PITCH = 548, HEADING = 550, PITCH_GOAL = 552, HEADING_GOAL = 554, FOV_GOAL = 556,
    PITCH_RATE = 558, HEADING_RATE = 560, FOV_FRAMES = 562, DISTANCE = 572, OFFSET_Y = 576,
    OFFSET_Z = 580, OFFSET_X = 584, DISTANCE_GOAL = 588, OFFSET_Y_GOAL = 592, OFFSET_Z_GOAL = 596,
    OFFSET_X_GOAL = 600, SMOOTH_RATE = 604, EYE = 608, TARGET = 620, UP = 632, PREV_EYE = 644,
    PREV_TARGET = 656, AUX_POINT = 668, TARGET_GOAL = 680, PARAM_W704 = 704, TARGET_RATE = 708,
    PARAM_W712 = 712, MARKER_X = 740, MARKER_Y = 744, LOCKED = 748, BOX_VALID = 749, POINT_BOX = 752,
    GROUND_BOX = 776,
};

// Class tables of the sixteen mode classes (entry 10 belongs to the battle
// overlay and is never built here).
inline constexpr u32 mode_vtables[16] = {0x020E2C44, 0x020E4AB8, 0x020E2BA4, 0x020E2C94, 0x020E2B54, 0x020E2BF4,
                                         0x020E5444, 0x020E4A10, 0x020E4B08, 0x020E4BA0, 0x02136C40, 0x020E4F54,
                                         0x020E4FA4, 0x020E4FF4, 0x020E5044, 0x020E53F4};

inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
inline void put_vec(u32 a, i32 x, i32 y, i32 z) { wr(a, x), wr(a + 4, y), wr(a + 8, z); }
inline u32 param(u32 id) { return PARAM_TABLE + PARAM_SIZE * id; }
inline u32 manager(u32 n) { return n ? MANAGER1 : MANAGER0; }
inline u32 mode_obj(u32 n, u32 index) { return MODE_OBJECTS + 0x800 * n + 0x80 * index; }

// What the stand-ins saw and what they answer.
struct Script {
    std::vector<std::string> log;
    bool logging = false;
    i32 shake_vec[3] = {0, 0, 0};
    i32 anim_length = 0;
    i32 curve_base[7] = {};
    i32 last_t = -1;
    u32 advance_step = 0;
    u32 shake_preset = 0xFFFFFFFF;
    u32 course_kind = 0;
    u32 default_mode[2] = {0, 0};  // the map's default camera mode per screen
    bool map_camera[2] = {false, false};
    u32 map_record[2][7] = {};  // the map's 28-byte camera record per screen
    int visible_box_calls = 0;
};
inline Script script;
inline void note(const char *what) {
    if (script.logging) script.log.push_back(what);
}

// Record i: key 0x4B000000 + i; mode object i mod 16; field of view 22.5
// degrees plus 8 i; pitch 0x1000 + 16 i; heading 0x200 i; distance 8.0 +
// 0.25 i; offsets (side -0x80 i, up 1.5, forward 0x100 i); rates as below;
// pitch limits -8192..8192; item flags from the bits of i.
inline void param_records() {
    for (u32 i = 0; i < PARAM_COUNT; i++) {
        const u32 p = param(i);
        for (u32 o = 0; o < PARAM_SIZE; o += 4) mem_write32(p + o, 0);
        mem_write32(p + 0, 0x4B000000 + i);
        mem_write32(p + 4, i % 16);
        wr(p + 8, 4096);
        wr(p + 12, 0x1000 + 8 * (i32)i);
        wr(p + 16, 0x1000 + 16 * (i32)i);
        wr(p + 20, 0x200 * (i32)i);
        wr(p + 24, 0x8000 + 0x400 * (i32)i);
        wr(p + 28, 0x100 * (i32)i);
        wr(p + 32, 0x1800);
        wr(p + 36, -0x80 * (i32)i);
        wr(p + 40, 4);
        wr(p + 44, 8);
        wr(p + 48, 16);
        wr(p + 52, 1024);
        wr(p + 56, 2048);
        wr(p + 68, -8192);
        wr(p + 84, 8192);
        for (u32 b = 0; b < 4; b++) mem_write8(p + 96 + b, (u8)((i >> b) & 1));
    }
}

// ---- Stand-ins ---------------------------------------------------------------------

// The mode history: {owner, entries, count, capacity 16}, 64-byte entries
// {mode id, request (28), flag byte at +32, snapshot (28) at +36}.
inline void history_reset(CpuContext *c) { mem_write32(c->r[0] + 8, 0); }
inline void history_empty(CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 8) == 0; }
inline void copy_bytes(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write8(to + i, mem_read8(from + i));
}
inline void history_push(CpuContext *c) {
    const u32 h = c->r[0], n = mem_read32(h + 8), req = c->r[2];
    c->r[0] = 0;
    if (n >= 16) return;
    if (n > 0) {
        const u32 top = mem_read32(h + 4) + 64 * (n - 1);
        if (mem_read32(top) == c->r[1] && mem_read32(top + 12) == mem_read32(req + 8) &&
            mem_read32(top + 16) == mem_read32(req + 12) && mem_read32(top + 20) == mem_read32(req + 16))
            return;
    }
    const u32 e = mem_read32(h + 4) + 64 * n;
    mem_write32(e, c->r[1]);
    copy_bytes(e + 4, req, 28);
    mem_write8(e + 32, (u8)mem_read32(c->r[13]));
    copy_bytes(e + 36, c->r[3], 28);
    mem_write32(h + 8, n + 1);
    c->r[0] = 1;
}
inline void history_pop(CpuContext *c) {
    const u32 h = c->r[0], n = mem_read32(h + 8);
    if (n == 0) {
        mem_write32(c->r[1], 92);
        c->r[0] = 0;
        return;
    }
    copy_bytes(c->r[1], mem_read32(h + 4) + 64 * (n - 1), 64);
    mem_write32(h + 8, n - 1);
    c->r[0] = 1;
}
inline void history_peek_entry(CpuContext *c) {
    const u32 h = c->r[0], n = mem_read32(h + 8);
    if (n == 0) {
        for (u32 o = 0; o < 64; o += 4) mem_write32(c->r[1] + o, 0);
        mem_write32(c->r[1], 92);
        mem_write8(c->r[1] + 8, 255);
        return;
    }
    copy_bytes(c->r[1], mem_read32(h + 4) + 64 * (n - 1), 64);
}
// The shake: running channels in bits 0-1 of word +4; its offset is the
// script's vector.
inline void shake_reset(CpuContext *c) { mem_write32(c->r[0] + 4, 0); }
inline void shake_stop(CpuContext *c) { mem_write32(c->r[0] + 4, mem_read32(c->r[0] + 4) & ~3u); }
inline void shake_start(CpuContext *c) {
    script.shake_preset = c->r[1];
    mem_write32(c->r[0] + 4, 1);
}
inline void shake_update(CpuContext *) { note("shake"); }
inline void shake_offset(CpuContext *c) {
    put_vec(c->r[1], script.shake_vec[0], script.shake_vec[1], script.shake_vec[2]);
}
// The animation: its length and, for curve k, the value base[k] plus the
// time asked for.
inline void anim_length(CpuContext *c) { c->r[0] = (u32)script.anim_length; }
inline void anim_advance(CpuContext *c) { script.advance_step = c->r[1]; }
inline void curve_eval(CpuContext *c) {
    const u32 k = (c->r[0] - ANIM - 44) / 80;
    script.last_t = (i32)c->r[1];
    c->r[0] = (u32)(script.curve_base[k] + (k == 6 ? 0 : (i32)c->r[1]));
}
inline void visible_box_update(CpuContext *) {
    script.visible_box_calls++;
    note("visible_box");
}
// The map's camera for a screen: its record when the script gives one, else
// only the mode id, the map's default for that screen.
inline void map_camera_select(CpuContext *c) {
    const u32 req = c->r[1], screen = c->r[2] & 1;
    if (script.map_camera[screen]) {
        for (u32 i = 0; i < 7; i++) mem_write32(req + 4 * i, script.map_record[screen][i]);
        return;
    }
    mem_write32(req, script.default_mode[screen]);
}
inline void map_camera_mode(CpuContext *c) {
    c->r[0] = script.map_camera[0] ? script.map_record[0][0] : script.default_mode[0];
}
inline void course_entry(CpuContext *c) { c->r[0] = script.course_kind; }

// A test method at STUB_CODE + 4n.
inline u32 stub(u32 n, GuestFn fn) {
    dispatch_register_host(STUB_CODE + 4 * n, 0, fn);
    return STUB_CODE + 4 * n;
}
// Slot `slot` of mode class `index` (both managers share the tables).
inline void set_mode_slot(u32 index, u32 slot, u32 code) { mem_write32(mode_vtables[index] + 4 * slot, code); }

// ---- Layout -------------------------------------------------------------------------

inline void mode_class_tables() {
    const u32 defaults[18] = {ADDR(cam_mode_dtor),
                              ADDR(cam_mode_delete),
                              ADDR(cam_mode_enter_default),
                              ADDR(cam_mode_pre_update_default),
                              ADDR(cam_mode_spare_hook_default),
                              ADDR(cam_mode_orbit_look_at),
                              ADDR(cam_mode_post_update_default),
                              ADDR(cam_mode_scene_notify_default),
                              ADDR(cam_mode_input_a_default),
                              ADDR(cam_mode_input_b_default),
                              ADDR(cam_mode_input_c_default),
                              ADDR(cam_mode_apply_shot_default),
                              ADDR(cam_mode_on_broadcast_default),
                              ADDR(cam_mode_query_default),
                              ADDR(cam_mode_prepare_default),
                              ADDR(cam_mode_toggle_default),
                              ADDR(cam_mode_follow_vector_default),
                              ADDR(cam_mode_aim_point_default)};
    for (u32 s = 0; s < 18; s++) {
        mem_write32(MODE_BASE_VTABLE + 4 * s, defaults[s]);
        for (u32 i = 0; i < 16; i++) mem_write32(mode_vtables[i] + 4 * s, defaults[s]);
    }
    const u32 manager_slots[9] = {ADDR(camera_manager_reset), ADDR(camera_frame_update), 0, 0, 0, 0,
                                  ADDR(camera_manager_update), ADDR(camera_projection_apply),
                                  ADDR(camera_frustum_update)};
    for (u32 s = 0; s < 9; s++) mem_write32(MANAGER_VTABLE + 4 * s, manager_slots[s]);
}

// A manager as its constructor leaves it, with its history, shake and mode
// objects (entry 10 absent).
inline void build_manager(u32 n) {
    const u32 m = manager(n);
    for (u32 o = 0; o < 804; o += 4) mem_write32(m + o, 0);
    mem_write32(m, MANAGER_VTABLE);
    mem_write16(m + FOV, (u16)mem_read32(param(0) + 12));
    wr(m + ASPECT, 5461);
    wr(m + NEAR, 410);
    wr(m + FAR, 0x190000);
    wr(m + SCALE_W, 4096);
    wr(m + SCALE_W_STORED, 4096);
    const u32 h = HISTORY0 + 0x100 * n;
    mem_write32(h + 0, m);
    mem_write32(h + 4, HISTORY_ARRAYS + 0x400 * n);
    mem_write32(h + 8, 0);
    mem_write32(h + 12, 16);
    mem_write32(m + HISTORY, h);
    const u32 shake = SHAKE0 + 0x40 * n;
    for (u32 o = 0; o < 24; o += 4) mem_write32(shake + o, 0);
    mem_write32(m + SHAKE, shake);
    const u32 modes = n ? MODES1 : MODES0;
    mem_write32(m + MODES, modes);
    mem_write32(m + MODE_ID, 92);
    mem_write32(m + ACTIVE, 16);
    mem_write8(m + REQUEST + 4, 255);
    mem_write32(m + SAVED_MODE_ID, 92);
    mem_write32(m + SAVED_ACTIVE, 16);
    mem_write8(m + SAVED_REQUEST + 4, 255);
    wr(m + ANIM_LEFT2, -1);
    wr(m + 436, -1);
    mem_write8(m + SCREEN, (u8)n);
    mem_write32(m + PREV_STATE + 4, 16);
    put_vec(m + UP, 0, 4096, 0);
    for (u32 i = 0; i < 16; i++) {
        if (i == 10) {
            mem_write32(modes + 4 * i, 0);
            continue;
        }
        const u32 obj = mode_obj(n, i);
        for (u32 o = 0; o < 0x80; o += 4) mem_write32(obj + o, 0);
        mem_write32(obj, mode_vtables[i]);
        mem_write32(obj + 4, m);
        if (i == 5) wr(obj + 32, -1);
        if (i == 6 || i == 12 || i == 13) wr(obj + 28, -1);
        mem_write32(modes + 4 * i, obj);
    }
}

// Everything above, the sine table, the state flags (state 0 even: manager
// 0 active; state 1 odd) and the stand-ins.
inline void setup() {
    script = Script{};
    program_data::sine_table();
    param_records();
    mode_class_tables();
    build_manager(0);
    build_manager(1);
    mem_write32(HOLDER + 0, 0);
    mem_write32(HOLDER + 4, MANAGER0);
    mem_write32(HOLDER + 8, MANAGER1);
    mem_write32(HOLDER_WORD, HOLDER);
    mem_write32(SCENE_HOLDER_WORD, SCENE_HOLDER);
    mem_write32(COURSE_FLOW_WORD, COURSE_FLOW);
    mem_write32(MARKER_WORD, MARKER);
    mem_write32(STATE_WORD, 0);
    for (u32 s = 0; s < 8; s++) mem_write8(STATE_FLAGS + s, (u8)(s & 1));
    put_vec(PLAYER_POS, 0x3000, 0, -0x2000);
    // The animation object with its seven curves.
    for (u32 o = 0; o < 600; o += 4) mem_write32(ANIM + o, 0);
    mem_write32(CURVE_TABLE + 4 * 5, stub(0, curve_eval));
    for (u32 k = 0; k < 7; k++) mem_write32(ANIM + 44 + 80 * k, CURVE_TABLE);

    dispatch_register_host(ADDR(camera_history_reset), 0, history_reset);
    dispatch_register_host(ADDR(camera_history_empty), 0, history_empty);
    dispatch_register_host(ADDR(camera_history_push), 0, history_push);
    dispatch_register_host(ADDR(camera_history_pop), 0, history_pop);
    dispatch_register_host(ADDR(camera_history_peek_entry), 0, history_peek_entry);
    dispatch_register_host(ADDR(camera_shake_reset), 0, shake_reset);
    dispatch_register_host(ADDR(camera_shake_stop), 0, shake_stop);
    dispatch_register_host(ADDR(camera_shake_start), 0, shake_start);
    dispatch_register_host(ADDR(camera_shake_update), 0, shake_update);
    dispatch_register_host(ADDR(camera_shake_offset), 0, shake_offset);
    dispatch_register_host(ADDR(camera_anim_length), 0, anim_length);
    dispatch_register_host(ADDR(camera_anim_advance), 0, anim_advance);
    dispatch_register_host(ADDR(camera_visible_box_update), 0, visible_box_update);
    dispatch_register_host(ADDR(scene_map_camera_select), 0, map_camera_select);
    dispatch_register_host(ADDR(scene_map_camera_mode), 0, map_camera_mode);
    dispatch_register_host(ADDR(flow_current_course_entry), 0, course_entry);
}

}  // namespace camera_fixture
