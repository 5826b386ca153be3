// Game start-up and the frame loop, game modes and the overlay slots. The
// loop starts a mode from its ModeRecord, runs frames until the mode
// object's update names the next mode, waits for the background workers,
// ends the mode and starts the next; it never returns.
#include <initializer_list>
#include "guest.h"
#include "guest_wait.h"
#include "log.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 GS_MODE = 0, GS_PREVIOUS = 4, GS_OBJECT = 8, GS_FADE = 204, GS_DISPLAY_CONFIG = 240;
constexpr u32 GS_STEP = 242, GS_FRAMES = 244, GS_LAST_SWAP = 248, GS_CLEAR_NOW = 252, GS_CLEAR_WANTED = 254;
constexpr u32 GS_READY = 256, GS_ENGINE_PAUSE = 257, GS_FADE_BYTE = 258, GS_SUB_SCREEN = 259;

constexpr u32 MODE_TABLE = 0x020561B0, MODE_RECORD = 28;
constexpr u32 MR_STEP = 0, MR_SUB_SCREEN = 3, MR_SLOT1 = 4, MR_SLOT2 = 8, MR_SLOT3 = 12, MR_SLOT12 = 16, MR_CREATE = 20;
constexpr u32 OVL_SLOTS = 0x027E0900, NO_OVERLAY = 0xFFFFFFFF;
constexpr u32 ONLINE_SETTING = 0x020EE664, ONLINE_PLAY = 2, ONLINE_OVERLAY = 61;
constexpr u32 MAIN_HEAPS = 0x027E0CE0;
constexpr u32 DOWNLOAD_SETUP = 0x021027D0;       // ov007's set-up of the download mode's data

constexpr u32 FRAME_SYNC = 0x027E08E4, PAD_STATE = 0x027E05F8, SOFT_RESET = 0x027E08F8, LID_SLEEP = 0x027E08FC;
constexpr u32 TRANSITION = 0x027E080C, TRANSITION_CURRENT = 0x027E0810, TRANSITION_REQUESTED = 0x027E0814;
constexpr u32 DUAL_VIEW = 0x027E0C54, BLEND_RECORD = 0x027E0C38, MSG_SYSTEM = 0x027E0C68, RES2D = 0x027E0CBC;
constexpr u32 COUNTDOWNS = 0x027E0D04, TOUCH_STATE = 0x027E0D78, CLOCK = 0x027E0DBC;
constexpr u32 ENGINE_TRANSITION = 0x027E0E2C, CONTROL_LOCK = 0x027E0DB0;
constexpr u32 GAME_RANDOM = 0x027E0764, MODE_STATE = 0x027E077C, FADE_MANAGER = 0x027E071C;
constexpr u32 SAVE_ERROR = 0x027E0D63;            // SaveStatus +15
constexpr u32 HUD_WORD = 0x027E103C;
constexpr u32 ERROR_SCREEN = 0x020631C0;
constexpr u32 SOUND_DATA = 0x020EE6D4;
constexpr u32 SPRITE_LISTS = 0x02068394, OAM_RENDERER = 0x02063DEC, RENDER2D = 0x02068720;
constexpr u32 FONT_SLOTS = 0x02068E04, OBJ_STAGING = 0x02068E70, OBJ_CHAR_AREAS = 0x02075D4C;
constexpr u32 G3D_XFER_TASKS = 0x02062CEC, G3D_XFER_CAPACITY = 12;
constexpr u32 G3D_BASE = 0x027E037C;              // the 3D library's base transform
constexpr u32 SLEEP_RECORD = 0x02062CE0;
constexpr u32 VBLANK_COUNT = 0x027FFC3C;
constexpr u32 ENGINE_DEFAULTS = 0x020EC77C, ENGINE_FLAG_BYTE = 0x027E0F8C;
constexpr u32 SAVE_STATUS = 0x027E0D54, SOUND_LISTENER = 0x027E0FFC;

constexpr u32 VCOUNT = 0x04000006, SWAP_BUFFERS = 0x04000540, VIEWPORT = 0x04000580;
constexpr u32 POWCNT1 = 0x04000304, DISPCNT_B = 0x04001000;
constexpr u32 BRIGHT_A = 0x0400006C, BRIGHT_B = 0x0400106C;
constexpr u32 VIEWPORT_FULL = 0xBFFF0000;
constexpr u32 CLEAR_COLOUR_SKY = 0x7F72;

u32 mode_record(u32 mode) { return MODE_TABLE + MODE_RECORD * mode; }
bool engine_loaded() { return mem_read32(OVL_SLOTS) != NO_OVERLAY; }

}  // namespace

// ---- Overlay slots -----------------------------------------------------------------

GUEST_FN(main, 0x0202FF28, ARM, nop_arm_c) { RETURN(); }

// ovl_slots_init(r0) -> r0.
GUEST_FN(main, 0x0202FF2C, ARM, ovl_slots_init) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(nop_thumb_b);
    R(0) = R(4);
    POP_RETURN();
}

// ovl_slot_load(table, n, id): loads unless id is -1; the slot takes the id
// either way, whatever it held.
GUEST_FN(main, 0x0202FF40, THUMB, ovl_slot_load) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(6) != NO_OVERLAY) {
        R(0) = 0;
        R(1) = R(6);
        CALL(overlay_load);
    }
    mem_write32(R(4) + 4 * R(5), R(6));
    POP_RETURN();
}

// ovl_slot_set(table, n, id): replaces the slot's overlay unless it already
// holds id.
GUEST_FN(main, 0x0202FF60, THUMB, ovl_slot_set) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (mem_read32(R(4) + 4 * R(5)) == R(6)) POP_RETURN();
    R(0) = R(4);
    R(1) = R(5);
    CALL(ovl_slot_unload);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    CALL(ovl_slot_load);
    POP_RETURN();
}

// ovl_slot_unload(table, n).
GUEST_FN(main, 0x0202FF80, THUMB, ovl_slot_unload) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 id = mem_read32(R(4) + 4 * R(5));
    if (id != NO_OVERLAY) {
        R(0) = 0;
        R(1) = id;
        CALL(overlay_unload);
        mem_write32(R(4) + 4 * R(5), NO_OVERLAY);
    }
    POP_RETURN();
}

// ovl_slots_set_mode(table, mode): the mode's two main overlays replace what
// slots 1 and 2 hold; the download mode prepares its data instead of the
// extra overlays; slots 3 and 12 are empty between modes.
GUEST_FN(main, 0x0202FFA0, THUMB, ovl_slots_set_mode) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mode_record(R(5));
    R(0) = R(4);
    R(1) = 1;
    R(2) = mem_read32(R(6) + MR_SLOT1);
    CALL(ovl_slot_set);
    R(0) = R(4);
    R(1) = 2;
    R(2) = mem_read32(R(6) + MR_SLOT2);
    CALL(ovl_slot_set);
    if (R(5) == 5) {
        R(0) = MAIN_HEAPS;
        CALL_REG(DOWNLOAD_SETUP);
        POP_RETURN();
    }
    u32 extra = mem_read32(R(6) + MR_SLOT12);
    if (R(5) == 6 && mem_read32(ONLINE_SETTING) == ONLINE_PLAY) extra = ONLINE_OVERLAY;
    R(0) = R(4);
    R(1) = 3;
    R(2) = mem_read32(R(6) + MR_SLOT3);
    CALL(ovl_slot_load);
    R(0) = R(4);
    R(1) = 12;
    R(2) = extra;
    CALL(ovl_slot_load);
    POP_RETURN();
}

// ---- Game modes ----------------------------------------------------------------------

// game_mode_end(state): the mode object and the per-mode singletons go.
GUEST_FN(main, 0x0202C6B0, THUMB, game_mode_end) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 object = mem_read32(R(4) + GS_OBJECT);
    if (object != 0) {
        R(0) = object;
        CALL_REG(mem_read32(mem_read32(object) + 4));   // deleting destructor
    }
    mem_write32(R(4) + GS_OBJECT, 0);
    if (engine_loaded()) {
        R(0) = CLOCK;
        CALL(calendar_clock_mode_free);
        R(0) = SOUND_DATA;
        CALL(sound_system_leave_mode);
    }
    R(0) = MSG_SYSTEM;
    CALL(msg_mgr_teardown);
    R(0) = RES2D;
    CALL(res2d_mode_end);
    R(0) = OBJ_STAGING;
    CALL(obj_char_staging_release);
    R(0) = FONT_SLOTS;
    R(1) = 2;
    CALL(font_slots_release_kind);
    R(0) = DUAL_VIEW;
    CALL(mode_display_release);
    R(0) = OVL_SLOTS;
    CALL(ovl_slots_unload_mode);
    POP_RETURN();
}

// game_mode_begin(state): the mode in +0 starts from its ModeRecord.
GUEST_FN(main, 0x0202C724, THUMB, game_mode_begin) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + GS_MODE);
    R(6) = mode_record(R(5));
    const u32 mode = R(5);
    CALL(display_memory_clear);
    const u32 colour = (mode == 2 || mode == 6) ? CLEAR_COLOUR_SKY : 0;
    mem_write16(R(4) + GS_CLEAR_WANTED, (u16)colour);
    mem_write16(R(4) + GS_CLEAR_NOW, (u16)colour);
    R(0) = 1;
    R(1) = colour;
    CALL(display_setup_main);
    R(0) = G3D_XFER_TASKS;
    R(1) = G3D_XFER_CAPACITY;
    CALL(vram_xfer_init);
    mem_write16(R(4) + GS_DISPLAY_CONFIG, 0);
    mem_write32(R(4) + GS_FRAMES, 0);
    mem_write8(R(4) + GS_ENGINE_PAUSE, 0);
    mem_write8(R(4) + GS_SUB_SCREEN, mem_read8(R(6) + MR_SUB_SCREEN));
    mem_write16(R(4) + GS_STEP, mem_read8(R(6) + MR_STEP));
    R(0) = SPRITE_LISTS;
    CALL(oam_order_record_clear);
    R(0) = MODE_STATE;
    R(1) = 0;
    CALL(mode_state_init);
    R(0) = 0;
    R(1) = COUNTDOWNS;
    R(2) = 6;
    CALL(cpu_fill16);
    R(0) = BLEND_RECORD;
    CALL(blend_alpha_reset);
    R(0) = PAD_STATE;
    CALL(pad_edges_clear_all);
    if (engine_loaded()) {
        R(0) = ENGINE_DEFAULTS;
        R(1) = mode;
        CALL(save_entries_take_for_mode);
        R(0) = TOUCH_STATE;
        CALL(touch_tracker_init);
        R(0) = ENGINE_TRANSITION;
        CALL(transition_reset);
        R(0) = CONTROL_LOCK;
        R(1) = mode;
        CALL(control_lock_init);
        R(0) = SAVE_STATUS;
        R(1) = mode;
        CALL(save_writer_mode_reset);
        R(0) = SOUND_LISTENER;
        CALL(sound_listener_init);
        mem_write8(ENGINE_FLAG_BYTE, 0);
    }
    R(0) = OVL_SLOTS;
    R(1) = mode;
    CALL(ovl_slots_set_mode);
    R(0) = DUAL_VIEW;
    R(1) = mode;
    CALL(mode_display_set);
    R(0) = FONT_SLOTS;
    R(1) = mode;
    CALL(font_slots_load_mode);
    R(0) = OBJ_STAGING;
    R(1) = mode;
    CALL(obj_char_staging_setup);
    R(0) = OBJ_CHAR_AREAS;
    CALL(obj_char_areas_init);
    R(0) = RES2D;
    CALL(res2d_mode_start);
    R(0) = MSG_SYSTEM;
    CALL(msg_mode_setup);
    if (engine_loaded()) {
        R(0) = SOUND_DATA;
        R(1) = mode;
        CALL(sound_system_set_mode);
        R(0) = CLOCK;
        R(1) = mode;
        CALL(calendar_clock_mode_init);
    }
    const u32 create = mem_read32(R(6) + MR_CREATE);
    // The loop needs a mode object every frame: a mode without a create
    // function cannot run.
    if (create == 0) rt_fatal("game mode %u has no create function in its mode record at %08x", mode, R(6));
    R(0) = mode;
    CALL_REG(create);
    mem_write32(R(4) + GS_OBJECT, R(0));
    mem_write8(R(4) + GS_FADE_BYTE, 0);
    CALL(gx_flush_cmd_buffers);
    CALL(os_wait_vblank_irq);
    mem_write32(R(4) + GS_LAST_SWAP, mem_read32(VBLANK_COUNT));
    CALL(g3_reset);
    if (mode != 2 && mode != 6) mem_write32(POWCNT1, mem_read32(POWCNT1) | 0x8000);
    CALL(gx_disp_on);
    if (mem_read8(R(6) + MR_SUB_SCREEN) != 0) mem_write32(DISPCNT_B, mem_read32(DISPCNT_B) | 0x10000);
    else mem_write32(DISPCNT_B, mem_read32(DISPCNT_B) & ~0x10000u);
    R(0) = FADE_MANAGER;
    R(1) = R(4) + GS_FADE;
    CALL(fade_mgr_set_current);
    R(0) = R(4) + GS_FADE;
    R(1) = 32;
    R(2) = 0;
    CALL(fade_in_begin);
    POP_RETURN();
}

// ---- Start-up and the sleep notification ----------------------------------------------

// game_init: the console's services, the file system and the start-up
// overlay, which creates the heaps.
GUEST_FN(main, 0x0202AE54, THUMB, game_init) {
    PUSH(LR);
    CALL(os_init);
    CALL(os_init_tick);
    CALL(os_init_alarm);
    CALL(gx_init);
    R(0) = BRIGHT_A;
    R(1) = 16;
    CALL(gx_set_master_brightness);
    R(0) = BRIGHT_B;
    R(1) = 16;
    CALL(gx_set_master_brightness);
    R(0) = 0xFFFFFFFF;
    CALL(fs_init);
    R(0) = 0;
    R(1) = 16;
    CALL(overlay_load);
    CALL(startup_init_heap_and_random);
    POP_RETURN();
}

GUEST_FN(main, 0x0202C95C, THUMB, game_pre_sleep_veneer) { TAIL(game_mode_notify_halt); }

// game_sleep_callback_register: before the console sleeps, the mode object
// hears of it.
GUEST_FN(main, 0x0202C964, THUMB, game_sleep_callback_register) {
    mem_write32(SLEEP_RECORD, FN_PTR(game_pre_sleep_veneer));
    mem_write32(SLEEP_RECORD + 4, GAME_STATE);
    R(0) = SLEEP_RECORD;
    TAIL(sleep_callback_append_pre);
}

// game_mode_notify_halt(state): slot 6 of the mode object, when there is one.
GUEST_FN(main, 0x0202CF1C, THUMB, game_mode_notify_halt) {
    PUSH(LR);
    const u32 object = mem_read32(R(0) + GS_OBJECT);
    if (object != 0) {
        R(0) = object;
        CALL_REG(mem_read32(mem_read32(object) + 24));
    }
    POP_RETURN();
}

// ---- The loop -----------------------------------------------------------------------------

// game_main_loop(state): never returns.
GUEST_FN(main, 0x0202C988, ARM, game_main_loop) {
    PUSH(4-8, LR);
    R(4) = R(0);
    CALL(game_sleep_callback_register);
    for (;;) {
        LOOP_BACK();
        R(0) = R(4);
        CALL(game_mode_begin);
        u32 next = 0;
        while (next == 0) {
            LOOP_BACK();
            R(0) = DUAL_VIEW;
            CALL(mode_display_fire);
            R(0) = 0x027E08FC;
            CALL(lid_sleep_update);
            R(0) = DUAL_VIEW;
            CALL(dual_view_frame_hold);
            R(5) = R(0);                 // skip
            R(6) = engine_loaded() ? 1 : 0;
            R(0) = RES2D;
            R(1) = R(5);
            CALL(res2d_frame_step);
            if (R(6) && R(5) == 0) CALL(tp_request_sample_async);
            R(0) = PAD_STATE;
            R(1) = mem_read16(R(4) + GS_STEP);
            R(2) = R(5);
            CALL(read_keys);
            R(0) = SOFT_RESET;
            R(1) = 0;
            CALL(soft_reset_check);
            const bool halted = mem_read32(TRANSITION_CURRENT) == 3 || mem_read32(TRANSITION_REQUESTED) == 3;
            R(0) = TRANSITION;
            R(1) = mem_read16(R(4) + GS_STEP);
            CALL(screen_transition_update);
            R(0) = COUNTDOWNS;
            CALL(display_countdowns_step);
            R(0) = BLEND_RECORD;
            R(1) = R(5);
            CALL(blend_alpha_frame);
            if (R(6)) {
                R(0) = TOUCH_STATE;
                R(1) = mem_read16(R(4) + GS_STEP);
                R(2) = R(5);
                CALL(touch_tracker_frame_update);
                if ((mem_read32(R(4) + GS_FRAMES) & 7) == 0) {
                    R(0) = CLOCK;
                    CALL(calendar_clock_tick);
                } else {
                    // The random generator is stirred: s = s * m + c, 64-bit,
                    // written back low word first.
                    const u64 s = (u64)mem_read32(GAME_RANDOM) | (u64)mem_read32(GAME_RANDOM + 4) << 32;
                    const u64 m = (u64)mem_read32(GAME_RANDOM + 8) | (u64)mem_read32(GAME_RANDOM + 12) << 32;
                    const u64 c = (u64)mem_read32(GAME_RANDOM + 16) | (u64)mem_read32(GAME_RANDOM + 20) << 32;
                    const u64 n = s * m + c;
                    mem_write32(GAME_RANDOM, (u32)n);
                    mem_write32(GAME_RANDOM + 4, (u32)(n >> 32));
                }
            }
            u32 frame_next = 0;
            if (!halted) {
                const u32 object = mem_read32(R(4) + GS_OBJECT);
                R(0) = object;
                R(1) = R(5);
                CALL_REG(mem_read32(mem_read32(object) + 8));
                frame_next = R(0);
            }
            R(7) = frame_next;
            R(0) = MSG_SYSTEM;
            R(1) = R(5);
            CALL(msg_mgr_frame);
            R(0) = RES2D;
            R(1) = R(5);
            CALL(widget_pool_frame_step);
            if (mem_read32(R(4) + GS_MODE) != 1 && (mem_read8(DUAL_VIEW) == 0 || R(5) == 1)) {
                R(0) = SOUND_DATA;
                CALL(sound_system_tick);
            }
            if (!halted) {
                R(0) = FADE_MANAGER;
                R(1) = mem_read16(R(4) + GS_STEP);
                CALL(fade_mgr_update_all);
                if (mem_read8(R(4) + GS_ENGINE_PAUSE) == 0 && R(6)) {
                    R(0) = ENGINE_TRANSITION;
                    R(1) = R(5);
                    CALL(transition_update);
                    R(0) = CONTROL_LOCK;
                    R(1) = R(5);
                    CALL(control_lock_update);
                }
                if (mem_read32(R(4) + GS_MODE) == 2) {
                    R(0) = MODE_STATE;
                    CALL(adv_frame_update);
                }
            }
            for (const u32 off : {236u, 240u, 244u}) mem_write32(G3D_BASE + off, 4096);
            for (const u32 off : {224u, 228u, 232u}) mem_write32(G3D_BASE + off, 0);
            R(0) = G3D_BASE + 188;
            CALL(mtx_identity33);
            mem_write32(G3D_BASE + 252, 0);
            CALL(gx_flush_cmd_buffers);
            mem_write32(VIEWPORT, VIEWPORT_FULL);
            R(0) = DUAL_VIEW;
            CALL(mode_display_hold_test);
            R(1) = R(0);
            R(0) = mem_read32(R(4) + GS_OBJECT);
            CALL_REG(mem_read32(mem_read32(R(0)) + 20));     // 3D draw
            CALL(gx_flush_cmd_buffers);
            R(0) = OAM_RENDERER;
            CALL(sprite_renderer_frame_reset);
            R(0) = RENDER2D;
            CALL(g2d_renderer_begin);
            const u32 mask = SP_ALLOC(8);
            R(0) = mask;
            R(1) = DUAL_VIEW;
            CALL(dual_view_screen_mask);
            mem_write16(R(4) + GS_DISPLAY_CONFIG, mem_read16(mask));
            SP_FREE(8);
            R(0) = mem_read32(R(4) + GS_OBJECT);
            R(1) = R(4) + GS_DISPLAY_CONFIG;
            CALL_REG(mem_read32(mem_read32(R(0)) + 16));     // 2D draw
            R(0) = MSG_SYSTEM;
            R(1) = R(4) + GS_DISPLAY_CONFIG;
            CALL(msg_mgr_windows_draw);
            if (mem_read32(R(4) + GS_MODE) == 2) {
                R(0) = mem_read32(HUD_WORD);
                R(1) = R(4) + GS_DISPLAY_CONFIG;
                CALL(hud_draw_hook);
            }
            CALL(g2d_renderer_end);

            const u32 step = mem_read16(R(4) + GS_STEP);
            auto still_to_wait = [&]() {
                return (i32)(mem_read32(R(4) + GS_LAST_SWAP) + step - 1 - mem_read32(VBLANK_COUNT));
            };
            if (step >= 2 && still_to_wait() > 0) {
                const u64 start = guest_wait_begin();
                for (;;) {
                    LOOP_BACK();
                    const u32 line = mem_read16(VCOUNT);
                    if (line < 176) break;
                    if (mem_read16(VCOUNT) > 197) break;
                    guest_wait_round(start, "VCOUNT to leave lines 176-197");
                }
                while (still_to_wait() > 0) {
                    LOOP_BACK();
                    R(0) = FRAME_SYNC;
                    CALL(frame_wait);
                }
            }
            R(8) = IRQ_DISABLE();
            mem_write8(R(4) + GS_READY, 1);
            mem_write32(SWAP_BUFFERS, 3);
            IRQ_RESTORE(R(8));
            R(0) = FRAME_SYNC;
            CALL(frame_wait);
            mem_write8(R(4) + GS_READY, 0);
            mem_write32(R(4) + GS_LAST_SWAP, mem_read32(VBLANK_COUNT));
            if (engine_loaded()) {
                const u32 error = mem_read8(SAVE_ERROR);
                if (error == 1 || error == 2) {
                    for (;;) {
                        LOOP_BACK();
                        R(0) = ERROR_SCREEN;
                        R(1) = error == 1 ? 2 : 3;
                        CALL(error_screen_run);
                    }
                }
            }
            next = R(7);
        }
        for (;;) {
            LOOP_BACK();
            R(0) = FRAME_SYNC;
            CALL(bg_tasks_any_busy);
            if (R(0) == 0) break;
            R(0) = FRAME_SYNC;
            CALL(frame_wait);
        }
        CALL(gx_flush_cmd_buffers);
        R(0) = R(4);
        CALL(game_mode_end);
        CALL(gx_flush_cmd_buffers);
        mem_write32(R(4) + GS_PREVIOUS, mem_read32(R(4) + GS_MODE));
        mem_write32(R(4) + GS_MODE, next);
    }
}
