// A camera manager laid out in guest memory for the tests of the camera
// modes, the event camera and the manager's map-facing routines: the holder
// in its DTCM word with two 804-byte managers, the sixteen mode objects with
// class tables at their cartridge addresses, the 92 parameter records at
// theirs (filled by each test), the sine and arctangent tables, and host
// stand-ins for the manager's own routines and the mode base class's
// accessors. The stand-ins do what those routines promise, so that the
// modes and event entries under test run their frames as they do in play:
// a mode entry (record applied, prepare and enter slots, the view built), a
// mode request with the lock and the saved request, and the per-frame
// update with its smoothing and the animation played from the key list.
#pragma once
#include <cmath>
#include <initializer_list>
#include <vector>
#include "guest_fixture.h"
#include "program_data.h"

namespace camfx {

enum : u32 {
    HOLDER_WORD = 0x027E0F64,
    SCENE_HOLDER_WORD = 0x027E0E60,
    COURSE_FLOW_WORD = 0x027E0D38,
    PROGRESS_WORD = 0x027E0F74,
    SHIP_WORD = 0x027E10A4,
    PLAYER_OBJ_WORD = 0x027E0F90,
    PLAYER_POS = 0x027E0F94,
    PLAYER_VEL = 0x027E0FA0,
    PLAYER_FACING = 0x027E0FAC,
    PARAMS = 0x020D8A48,
    PARAM_SIZE = 104,
    SPRING_K = 0x020E2F48,
    ATAN_TABLE = 0x02055014,

    HOLDER = 0x02240000,
    MANAGER0 = 0x02241000,
    MANAGER1 = 0x02242000,
    MODES0 = 0x02243000,   // 16 x 128 bytes of mode objects, manager 0
    MODES1 = 0x02244000,   // manager 1
    MODE_ARRAYS = 0x02245000,
    ANIM0 = 0x02246000,    // CameraAnim of manager 0, keys at ANIM0 + 0x400
    ANIM1 = 0x02247000,
    FLOW = 0x02248000,
    TRAVEL = 0x02248100,
    PROGRESS = 0x02248200,
    FADE_MEMBER = 0x02248300,
    SCENE_HOLDER = 0x02249000,
    SCRATCH = 0x0224A000,  // guest buffers of the stand-ins
    PLAYER_OBJ = 0x0224B000,
    PLAYER_VT = 0x0224B100,
    NOOP = 0x023F0000,     // an empty method for slots nothing under test uses
    PLAYER_SLOT3 = 0x023F0010,
};

// Manager fields.
enum : u32 {
    M_VTABLE = 0, M_FOV = 4, M_ASPECT = 8, M_SCALE_W = 20, M_VIEW = 28,
    M_SHAKE = 336, M_MODES = 340, M_ANIM = 344, M_MODE_ID = 348, M_ACTIVE = 352, M_REQUEST = 356,
    M_SAVED_MODE_ID = 384, M_SAVED_ACTIVE = 388, M_SAVED_REQUEST = 392,
    M_ANIM_LEFT = 420, M_ANIM_LEFT2 = 424, M_FIT_FRAMES = 428, M_MODE_FRAMES = 432,
    M_SCREEN = 440, M_ANIM_RUNNING = 441, M_ANIM_RUNNING2 = 442, M_PREV_STATE = 444,
    M_PITCH = 548, M_HEADING = 550, M_PITCH_GOAL = 552, M_HEADING_GOAL = 554, M_FOV_GOAL = 556,
    M_PITCH_RATE = 558, M_HEADING_RATE = 560, M_FOV_FRAMES = 562,
    M_DISTANCE = 572, M_OFFSET_Y = 576, M_OFFSET_Z = 580, M_OFFSET_X = 584,
    M_DISTANCE_GOAL = 588, M_OFFSET_Y_GOAL = 592, M_OFFSET_Z_GOAL = 596, M_OFFSET_X_GOAL = 600,
    M_SMOOTH_RATE = 604, M_EYE = 608, M_TARGET = 620, M_UP = 632, M_PREV_EYE = 644, M_PREV_TARGET = 656,
    M_AUX_POINT = 668, M_TARGET_GOAL = 680, M_PARAM_W704 = 704, M_TARGET_RATE = 708, M_PARAM_W712 = 712,
    M_MARKER_X = 740, M_MARKER_Y = 744, M_LOCKED = 748, M_BOX_VALID = 749, M_POINT_BOX = 752,
    M_GROUND_BOX = 776, M_CELLS = 800,
    MANAGER_SIZE = 804,
};

// CameraParam words.
enum : u32 {
    P_KEY = 0, P_OBJECT = 4, P_SCALE_W = 8, P_FOV = 12, P_PITCH = 16, P_HEADING = 20, P_DISTANCE = 24,
    P_OFFSET_Z = 28, P_OFFSET_Y = 32, P_OFFSET_X = 36, P_FOV_FRAMES = 40, P_PITCH_RATE = 44,
    P_HEADING_RATE = 48, P_SMOOTH = 52, P_TARGET_RATE = 56, P_ITEM_FOV = 64, P_LOW = 68, P_GAIN = 76,
    P_ITEM_ANIM = 80, P_HIGH = 84, P_FAR = 92, P_FLAGS = 96, P_STACKED = 100,
};

// Class tables of the mode objects, at their cartridge addresses.
constexpr u32 MODE_VTABLES[16] = {0x020E2C44, 0x020E4AB8, 0x020E2BA4, 0x020E2C94, 0x020E2B54, 0x020E2BF4,
                                  0x020E5444, 0x020E4A10, 0x020E4B08, 0x020E4BA0, 0,          0x020E4F54,
                                  0x020E4FA4, 0x020E4FF4, 0x020E5044, 0x020E53F4};

inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
inline i16 rd16(u32 a) { return (i16)mem_read16(a); }
inline void put3(u32 a, i32 x, i32 y, i32 z) { wr(a, x); wr(a + 4, y); wr(a + 8, z); }
inline std::vector<i32> vec3(u32 a) { return {rd(a), rd(a + 4), rd(a + 8)}; }
inline void copy_bytes(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write8(dst + i, mem_read8(src + i));
}
inline u32 param(u32 id) { return PARAMS + PARAM_SIZE * id; }
inline u32 manager_of(u32 mode) { return mem_read32(mode + 4); }
inline u32 mode_object(u32 m, u32 index) { return mem_read32(mem_read32(m + M_MODES) + 4 * index); }

// Calls a guest routine from inside a stand-in and comes back: arguments in
// r0.., stack words below the current sp; the result is r0.
inline u32 invoke(CpuContext *c, u32 target, std::initializer_list<u32> args, std::initializer_list<u32> stack = {}) {
    const u32 lr = c->r[14], sp = c->r[13];
    u32 i = 0;
    for (u32 a : args) c->r[i++] = a;
    if (stack.size()) {
        c->r[13] = (sp - 4 * (u32)stack.size() - 8) & ~7u;
        u32 a = c->r[13];
        for (u32 w : stack) { mem_write32(a, w); a += 4; }
    }
    c->r[14] = 0xFFFFFFF0;
    rt_call(c, target);
    c->r[13] = sp;
    c->r[14] = lr;
    return c->r[0];
}

// The shared sine and cosine table of the manager's offset turn.
inline i32 sin16(u32 a) { return rd16(program_data::SINE_TABLE + 4 * ((a & 0xFFFF) >> 4)); }
inline i32 cos16(u32 a) { return rd16(program_data::SINE_TABLE + 4 * ((a & 0xFFFF) >> 4) + 2); }

// Things the stand-ins record for the tests.
struct Record {
    std::vector<u32> shake_presets;
    std::vector<std::vector<i32>> played;  // eye and fov at each animation frame
    u32 player_slot3 = 1;
    int sweeps = 0;
    bool sweep_hits = false;
    i32 sweep_contact[3] = {0, 0, 0};
    u32 course = 1;       // course id resolve answer
    u32 course_kind = 0;  // flow_current_course_entry answer
    u32 fade_busy = 0;    // screen_fade_busy
};
inline Record rec;

// ---- The manager's routines, as they behave ----------------------------
// (the mode entry, the request and the frame; the rest run as translated)

inline void mode_enter(CpuContext *c, u32 m, u32 p, u32 request, u32 keep, u32 arg) {
    invoke(c, ADDR(camera_state_get), {m, m + M_PREV_STATE});
    wr(m + M_SAVED_ACTIVE, rd(m + M_ACTIVE));
    const u32 active = mem_read32(p + P_OBJECT);
    wr(m + M_ACTIVE, (i32)active);
    if (active == 4) return;
    const u32 mode = mode_object(m, active);
    invoke(c, vslot(mode, 14), {mode, request});
    const i32 sw = rd(p + P_SCALE_W);
    if (sw >= 0 && sw <= 4096) wr(m + M_SCALE_W, sw);
    mem_write16(m + M_FOV_GOAL, (u16)rd(p + P_FOV));
    mem_write16(m + M_PITCH_GOAL, (u16)rd(p + P_PITCH));
    mem_write16(m + M_HEADING_GOAL, (u16)rd(p + P_HEADING));
    wr(m + M_DISTANCE_GOAL, rd(p + P_DISTANCE));
    wr(m + M_OFFSET_Z_GOAL, rd(p + P_OFFSET_Z));
    wr(m + M_OFFSET_Y_GOAL, rd(p + P_OFFSET_Y));
    wr(m + M_OFFSET_X_GOAL, rd(p + P_OFFSET_X));
    mem_write16(m + M_FOV_FRAMES, (u16)rd(p + P_FOV_FRAMES));
    mem_write16(m + M_PITCH_RATE, (u16)rd(p + P_PITCH_RATE));
    mem_write16(m + M_HEADING_RATE, (u16)rd(p + P_HEADING_RATE));
    wr(m + M_SMOOTH_RATE, rd(p + P_SMOOTH));
    wr(m + M_PARAM_W704, rd(p + P_TARGET_RATE));
    wr(m + M_TARGET_RATE, rd(p + P_TARGET_RATE));
    wr(m + M_PARAM_W712, rd(p + P_TARGET_RATE));
    wr(m + M_OFFSET_Z, rd(p + P_OFFSET_Z));
    wr(m + M_OFFSET_Y, rd(p + P_OFFSET_Y));
    wr(m + M_OFFSET_X, rd(p + P_OFFSET_X));
    if (keep == 0) {
        mem_write16(m + M_FOV, (u16)rd(p + P_FOV));
        mem_write16(m + M_PITCH, (u16)rd(p + P_PITCH));
        mem_write16(m + M_HEADING, (u16)rd(p + P_HEADING));
        wr(m + M_DISTANCE, rd(p + P_DISTANCE));
    }
    mem_write8(m + M_ANIM_RUNNING, 0);
    mem_write8(m + M_ANIM_RUNNING2, 0);
    invoke(c, vslot(mode, 2), {mode, keep, arg});
    invoke(c, vslot(mode, 5), {mode, m + M_VIEW});  // the view build
}

inline i32 approach_frac(i32 v, i32 goal, i32 rate) {
    if (rate < 0) rate = 0;
    if (rate > 4096) rate = 4096;
    return v + (i32)(((i64)(goal - v) * rate + 2048) >> 12);
}

inline i16 approach_angle(i16 v, i16 goal, i32 step) {
    const i16 diff = (i16)(goal - v);
    if (step < 0) step = -step;
    if (std::abs((i32)diff) <= step) return goal;
    return (i16)(v + (diff > 0 ? step : -step));
}

// Plays the key list as straight segments (the animation object's curves
// are its own business): the eye, target and field of view at the elapsed
// frames. Keys whose frames are 0 start the list.
inline void play_animation(u32 m, i32 remaining) {
    const u32 anim = mem_read32(m + M_ANIM);
    const u32 keys = mem_read32(anim), count = mem_read32(anim + 4);
    i32 total = 0;
    for (u32 i = 0; i < count; i++) total += rd(keys + 40 * i + 36);
    i32 elapsed = total - remaining;
    u32 from = keys, to = keys;
    i32 frac = 4096;
    for (u32 i = 1; i < count; i++) {
        const i32 len = rd(keys + 40 * i + 36);
        from = keys + 40 * (i - 1);
        to = keys + 40 * i;
        if (elapsed <= len) {
            frac = len ? elapsed * 4096 / len : 4096;
            break;
        }
        elapsed -= len;
        frac = 4096;
    }
    auto mix = [&](u32 o) { return rd(from + o) + (i32)(((i64)(rd(to + o) - rd(from + o)) * frac) >> 12); };
    put3(m + M_EYE, mix(0), mix(4), mix(8));
    put3(m + M_TARGET, mix(12), mix(16), mix(20));
    mem_write16(m + M_FOV, (u16)(((i64)mix(24) * 65536 / 360 + 2048) >> 12));
    rec.played.push_back({rd(m + M_EYE), rd(m + M_EYE + 4), rd(m + M_EYE + 8), rd16(m + M_FOV)});
}

inline void smooth_update(u32 m) {
    const u32 active = mem_read32(m + M_ACTIVE);
    if (active == 4) return;
    if (active == 5 || active == 13) {
        const u32 hold = active == 5 ? 28 : 24;
        if (rd(mode_object(m, active) + hold) <= 0 && rd(m + M_ANIM_LEFT) >= 0) play_animation(m, rd(m + M_ANIM_LEFT));
        return;
    }
    if (active == 6 || active == 12) {
        if (rd(mode_object(m, active) + 24) <= 0) {
            if (rd(m + M_ANIM_LEFT) >= 0) play_animation(m, rd(m + M_ANIM_LEFT));
            else if (rd(m + M_ANIM_LEFT2) >= 0) play_animation(m, rd(m + M_ANIM_LEFT2));
        }
        return;
    }
    const i32 rate = rd(m + M_SMOOTH_RATE);
    wr(m + M_DISTANCE, approach_frac(rd(m + M_DISTANCE), rd(m + M_DISTANCE_GOAL), rate));
    wr(m + M_OFFSET_X, approach_frac(rd(m + M_OFFSET_X), rd(m + M_OFFSET_X_GOAL), rate));
    wr(m + M_OFFSET_Y, approach_frac(rd(m + M_OFFSET_Y), rd(m + M_OFFSET_Y_GOAL), rate));
    wr(m + M_OFFSET_Z, approach_frac(rd(m + M_OFFSET_Z), rd(m + M_OFFSET_Z_GOAL), rate));
    mem_write16(m + M_PITCH, (u16)approach_angle(rd16(m + M_PITCH), rd16(m + M_PITCH_GOAL), (i16)(rd16(m + M_PITCH_RATE) * 40)));
    mem_write16(m + M_HEADING,
                (u16)approach_angle(rd16(m + M_HEADING), rd16(m + M_HEADING_GOAL), (i16)(rd16(m + M_HEADING_RATE) * 10)));
    const i32 frames = rd16(m + M_FOV_FRAMES);
    if (frames != 0)
        mem_write16(m + M_FOV, (u16)approach_frac(rd16(m + M_FOV), rd16(m + M_FOV_GOAL), 4096 / frames));
    const i32 trate = rd(m + M_TARGET_RATE);
    for (u32 k = 0; k < 3; k++)
        wr(m + M_TARGET + 4 * k, approach_frac(rd(m + M_TARGET + 4 * k), rd(m + M_TARGET_GOAL + 4 * k), trate));
}

// One frame of the manager: pre_update, smoothing, post_update, the view.
inline void frame_update(CpuContext *c, u32 m, u32 arg) {
    const std::vector<i32> eye = vec3(m + M_EYE), target = vec3(m + M_TARGET);
    i32 n = rd(m + M_MODE_FRAMES) + 1;
    wr(m + M_MODE_FRAMES, n >= 300 ? 300 : n);
    u32 mode = mode_object(m, mem_read32(m + M_ACTIVE));
    invoke(c, vslot(mode, 3), {mode, arg});
    smooth_update(m);
    mode = mode_object(m, mem_read32(m + M_ACTIVE));
    invoke(c, vslot(mode, 6), {mode});
    mode = mode_object(m, mem_read32(m + M_ACTIVE));
    invoke(c, vslot(mode, 5), {mode, m + M_VIEW});
    put3(m + M_PREV_EYE, eye[0], eye[1], eye[2]);
    put3(m + M_PREV_TARGET, target[0], target[1], target[2]);
}

inline u32 set_mode(CpuContext *c, u32 m, u32 request, u32 keep, u32 arg) {
    if (mem_read8(m + M_LOCKED)) return 0;
    wr(m + M_SAVED_MODE_ID, rd(m + M_MODE_ID));
    wr(m + M_MODE_ID, rd(request));
    copy_bytes(m + M_SAVED_REQUEST, m + M_REQUEST, 28);
    copy_bytes(m + M_REQUEST, request, 28);
    wr(m + M_MODE_FRAMES, 0);
    const u32 id = mem_read32(m + M_MODE_ID);
    if (id == 10 || id == 12 || (id >= 39 && id <= 42)) keep = 1;
    mode_enter(c, m, param(id), request, keep, arg);
    frame_update(c, m, 0);
    return 1;
}

inline void no_op(CpuContext *) {}

// Everything the modes and the event camera reach outside their own code.
// The mode base class's accessors run as translated; only the animation
// step (whose curves are not built) and the course marker stand in.
inline void install_standins() {
    struct Entry { u32 addr; GuestFn fn; };
    const Entry entries[] = {
        {ADDR(cam_mode_anim_play),
         [](CpuContext *c) { mem_write32(mem_read32(manager_of(c->r[0]) + M_ANIM) + 20, c->r[1]); }},
        {ADDR(cam_mode_update_marker), no_op},
        // The manager's routines.
        {ADDR(camera_mode_enter),
         [](CpuContext *c) { mode_enter(c, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])); }},
        {ADDR(camera_restore_saved_mode),
         [](CpuContext *c) {
             const u32 m = c->r[0], keep = c->r[1];
             mem_write8(m + M_LOCKED, 0);
             copy_bytes(SCRATCH + 0x200, m + M_SAVED_REQUEST, 28);
             c->r[0] = set_mode(c, m, SCRATCH + 0x200, keep, 0);
         }},
        {ADDR(camera_sub336_set_mode), [](CpuContext *c) { rec.shake_presets.push_back(c->r[1]); }},
        // Neighbours of other subsystems.
        {ADDR(course_id_resolve), [](CpuContext *c) { c->r[0] = rec.course; }},
        {ADDR(flow_current_course_entry), [](CpuContext *c) { c->r[0] = rec.course_kind; }},
        {ADDR(screen_fade_busy), [](CpuContext *c) { c->r[0] = rec.fade_busy; }},
        {ADDR(cam_key_init),
         [](CpuContext *c) {
             for (u32 o = 0; o <= 24; o += 4) mem_write32(c->r[0] + o, 0);
             mem_write32(c->r[0] + 36, 0);
             for (u32 o = 28; o <= 34; o++) mem_write8(c->r[0] + o, 1);
         }},
        {ADDR(world_empty_method), no_op},
        // The in-place turns about y and x, rounded.
        {ADDR(vec3_rotate_y),
         [](CpuContext *c) {
             const i32 sn = sin16(c->r[1]), cs = cos16(c->r[1]);
             const i32 x = rd(c->r[0]), z = rd(c->r[0] + 8);
             wr(c->r[0], rmul(x, cs) + rmul(z, sn));
             wr(c->r[0] + 8, rmul(z, cs) - rmul(x, sn));
         }},
        {ADDR(vec3_rotate_x),
         [](CpuContext *c) {
             const i32 sn = sin16(c->r[1]), cs = cos16(c->r[1]);
             const i32 y = rd(c->r[0] + 4), z = rd(c->r[0] + 8);
             wr(c->r[0] + 4, rmul(y, cs) - rmul(z, sn));
             wr(c->r[0] + 8, rmul(y, sn) + rmul(z, cs));
         }},
        {ADDR(coll_sweep_sphere),
         [](CpuContext *c) {
             rec.sweeps++;
             if (rec.sweep_hits) put3(c->r[1], rec.sweep_contact[0], rec.sweep_contact[1], rec.sweep_contact[2]);
             c->r[0] = rec.sweep_hits ? 1 : 0;
         }},
        {NOOP, no_op},
        {PLAYER_SLOT3, [](CpuContext *c) { c->r[0] = rec.player_slot3; }},
    };
    for (const Entry &e : entries) dispatch_register_host(e.addr, 0, e.fn);
}

// A class table whose every slot is the empty method, with the slots given.
inline void class_table(u32 vt, std::initializer_list<std::pair<u32, u32>> slots) {
    for (u32 n = 0; n < 18; n++) mem_write32(vt + 4 * n, NOOP);
    for (const auto &s : slots) mem_write32(vt + 4 * s.first, s.second);
}

inline void atan_table() {
    for (u32 i = 0; i <= 128; i++)
        mem_write16(ATAN_TABLE + 2 * i, (u16)std::lround(std::atan(i / 128.0) * 65536 / (2 * M_PI)));
}

class CameraModeTest : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        rec = Record{};
        program_data::sine_table();
        atan_table();
        install_standins();
        for (u32 id = 0; id < 92; id++)
            for (u32 o = 0; o < PARAM_SIZE; o += 4) mem_write32(param(id) + o, 0);
        mem_write32(HOLDER_WORD, HOLDER);
        mem_write32(HOLDER + 4, MANAGER0);
        mem_write32(HOLDER + 8, MANAGER1);
        make_manager(MANAGER0, 0, MODES0, ANIM0);
        make_manager(MANAGER1, 1, MODES1, ANIM1);
        // Course flow with its travel object; the player object.
        mem_write32(COURSE_FLOW_WORD, FLOW);
        mem_write32(FLOW + 40, TRAVEL);
        mem_write32(PROGRESS_WORD, PROGRESS);
        mem_write32(SCENE_HOLDER_WORD, SCENE_HOLDER);
        mem_write32(PLAYER_OBJ_WORD, PLAYER_OBJ);
        mem_write32(PLAYER_OBJ, PLAYER_VT);
        mem_write32(PLAYER_VT + 12, PLAYER_SLOT3);
        wr(SPRING_K, 2048);
    }

    void make_manager(u32 m, u32 screen, u32 modes, u32 anim) {
        for (u32 o = 0; o < MANAGER_SIZE; o += 4) mem_write32(m + o, 0);
        wr(m + M_ASPECT, 5461);
        mem_write16(m + M_FOV, 4096);
        const u32 array = MODE_ARRAYS + 64 * screen;
        mem_write32(m + M_MODES, array);
        for (u32 i = 0; i < 16; i++) {
            const u32 obj = modes + 128 * i;
            for (u32 o = 0; o < 128; o += 4) mem_write32(obj + o, 0);
            mem_write32(obj, MODE_VTABLES[i] ? MODE_VTABLES[i] : MODE_VTABLES[1]);
            mem_write32(obj + 4, m);
            mem_write32(array + 4 * i, i == 10 ? 0 : obj);
        }
        wr(mode_object(m, 5) + 32, -1);
        wr(mode_object(m, 6) + 28, -1);
        wr(mode_object(m, 13) + 28, -1);
        mem_write32(m + M_ANIM, anim);
        mem_write32(anim + 0, anim + 0x400);
        mem_write32(anim + 4, 4);
        mem_write32(anim + 8, 8);
        for (u32 o = 0; o < 160; o += 4) mem_write32(anim + 0x400 + o, 0);
        wr(m + M_MODE_ID, 92);
        wr(m + M_ACTIVE, 16);
        wr(m + M_SAVED_MODE_ID, 92);
        wr(m + M_SAVED_ACTIVE, 16);
        mem_write8(m + M_REQUEST + 4, 255);
        mem_write8(m + M_SAVED_REQUEST + 4, 255);
        wr(m + M_ANIM_LEFT2, -1);
        wr(m + M_PREV_STATE + 4, 16);
        put3(m + M_UP, 0, 4096, 0);
        mem_write8(m + M_SCREEN, (u8)screen);
    }

    // Every class table slot the empty method, then the class's own.
    void lay_out_class_tables() {
        for (u32 i = 0; i < 16; i++)
            if (MODE_VTABLES[i]) class_table(MODE_VTABLES[i], {});
    }

    u32 mode(u32 index, u32 m = MANAGER0) { return mode_object(m, index); }
    void player(i32 x, i32 y, i32 z) { put3(PLAYER_POS, x, y, z); }
    void velocity(i32 x, i32 y, i32 z) { put3(PLAYER_VEL, x, y, z); }
    void frame(u32 m = MANAGER0) {
        ctx->r[0] = m;
        call_standin([&] { frame_update(ctx, m, 0); });
    }
    // Runs host-side manager code (which makes guest calls) with the
    // fixture's checks on registers and stack.
    template <typename F> void call_standin(F f) {
        const u32 sp = ctx->r[13];
        u32 saved[8];
        for (int i = 4; i <= 11; i++) saved[i - 4] = ctx->r[i];
        f();
        for (int i = 4; i <= 11; i++) EXPECT_EQ(ctx->r[i], saved[i - 4]) << "r" << i;
        EXPECT_EQ(ctx->r[13], sp);
    }
    u32 enter(u32 m, u32 id, u32 keep, std::initializer_list<i32> position = {0, 0, 0}) {
        const u32 req = SCRATCH + 0x400;
        for (u32 o = 0; o < 28; o += 4) mem_write32(req + o, 0);
        mem_write32(req, id);
        mem_write8(req + 4, 255);
        u32 o = 8;
        for (i32 v : position) { wr(req + o, v); o += 4; }
        u32 r = 0;
        call_standin([&] { r = set_mode(ctx, m, req, keep, 0); });
        return r;
    }
};

}  // namespace camfx
