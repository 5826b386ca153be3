// The start-up overlay: code the game runs once while it starts and then
// unloads. The heaps and the random generator before the resident static
// initialisers run, the constructors those initialisers continue in, and
// the last step before the frame loop (interrupts, file-system table, the
// start-up font, message file 1 and the frame thread).
#include <initializer_list>
#include "guest.h"

namespace {
constexpr u32 HEAP_RECORD = 0x027E0CE0;  // its first word: the frame heap the game allocates from
constexpr u32 RANDOM = 0x027E0764;
constexpr u32 STATUS_BYTE = 0x02075E5C;
constexpr u32 FONT_SLOTS = 0x02068E04;
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 OVERLAY_SLOTS = 0x027E0900;
constexpr u32 RESET_PARAMETER = 0x027FFC20;
constexpr u32 REG_IME = 0x04000208;
constexpr u32 ACTIVE_DESCRIPTORS = 0x02068C5C;
// The overlay's own data.
constexpr u32 FRAME_HEAP_SIZES = 0x021200C4;
constexpr u32 VIEW_POSITION = 0x021200B4;
constexpr u32 STARTUP_FONT = 0x021200E0, SECOND_FONT = 0x021200F8;

constexpr u32 SOUND_HEAP_SIZE = 0xBE000;
constexpr u32 MAIN_ARENA = 0, DTCM_ARENA = 4;
constexpr u32 FRAME_THREAD_PRIORITY = 10, WORKER_PRIORITY = 14, WORKER_STACK = 2048;
constexpr u32 MESSAGE_FILES = 34;
constexpr u32 RES2D_GROUPS = 106;

// SpriteRenderer layout.
constexpr u32 SET_BYTES = 8916, SET_SURFACE = 8844, SET_MATRIX_CACHE = 8840, ORDER_RECORD = 17832,
              ORDER_BYTE = 18948, INSTANCE = 18740, IMAGE_PROXY = 18892, PALETTE_PROXY = 18928,
              PALETTE_TABLE = 18950;

u32 main_heap() { return mem_read32(HEAP_RECORD); }
}  // namespace

// ---- Start-up steps ------------------------------------------------------------------

// From game_init, right after this overlay is loaded.
GUEST_FN(ov016, 0x0211F93C, ARM, startup_init_heap_and_random) {
    PUSH(LR);
    CALL(g3d_setup);
    CALL(os_get_tick);
    // Every start seeds the generator from the tick count.
    mem_write32(RANDOM + 0, R(0));
    mem_write32(RANDOM + 4, R(1));
    mem_write32(RANDOM + 8, 0x6C078965);
    mem_write32(RANDOM + 12, 0x5D588B65);
    mem_write32(RANDOM + 16, 0x269EC3);
    mem_write32(RANDOM + 20, 0);
    R(0) = HEAP_RECORD;
    CALL(startup_create_main_heap);
    R(0) = STATUS_BYTE;
    CALL(exception_setup);
    POP_RETURN();
}

// (V-blank handler): from game_main, before this overlay is unloaded.
GUEST_FN(ov016, 0x0211F9A0, ARM, startup_init_core) {
    PUSH(4, LR);
    R(1) = R(0);
    R(0) = 1;
    CALL(os_set_irq_handler);
    R(0) = 1;
    CALL(os_enable_irq_mask);
    R(0) = 1;
    CALL(disp_vblank_irq_set);
    mem_write16(REG_IME, 1);
    CALL(os_enable_interrupts);
    R(0) = 1;
    CALL(fs_setup);
    R(0) = 0;
    R(1) = 0;
    CALL(fs_load_table);
    R(4) = R(0);
    // The file system's table lives in the frame heap.
    R(0) = main_heap();
    R(1) = R(4);
    R(2) = 4;
    CALL(frm_heap_alloc);
    R(1) = R(4);
    CALL(fs_load_table);
    R(0) = FONT_SLOTS;
    CALL(font_slots_load_startup);
    R(0) = MSG_MANAGER;
    CALL(msg_mgr_load_files);
    R(0) = GAME_STATE;
    CALL(game_state_start);
    POP_RETURN();
}

// (heap record): the frame heap at the top of arena 0, the sound heap below
// it, and an expanded heap over what is left; arena 0 ends empty.
GUEST_FN(ov016, 0x0211FD60, ARM, startup_create_main_heap) {
    PUSH(4-7, LR);
    R(4) = R(0);
    for (u32 i = 0; i < 9; i++) mem_write32(R(4) + 4 * i, 0);
    R(0) = MAIN_ARENA;
    CALL(os_arena_lo);
    R(5) = R(0);
    R(0) = MAIN_ARENA;
    CALL(os_arena_hi);
    R(6) = R(0);
    CALL(return_one);
    R(7) = mem_read32(FRAME_HEAP_SIZES + 4 * R(0));
    R(6) -= R(7);
    R(0) = MAIN_ARENA;
    R(1) = R(6);
    CALL(os_arena_set_hi);
    R(0) = R(6);
    R(1) = R(7);
    R(2) = 2;
    CALL(frm_heap_create);
    mem_write32(R(4) + 0, R(0));
    R(1) = 4;
    CALL(frm_heap_free_size);
    mem_write32(R(4) + 16, R(0));
    CALL(os_flag_query);
    if (R(0) == 0) {
        R(6) -= SOUND_HEAP_SIZE;
        R(0) = MAIN_ARENA;
        R(1) = R(6);
        CALL(os_arena_set_hi);
        R(0) = R(6);
        R(1) = SOUND_HEAP_SIZE;
        CALL(snd_heap_create);
        mem_write32(R(4) + 12, R(0));
    }
    mem_write32(R(4) + 24, R(5));
    mem_write32(R(4) + 28, R(6));
    R(0) = MAIN_ARENA;
    R(1) = R(6);
    CALL(os_arena_set_lo);
    R(0) = R(4);
    R(1) = R(5);
    CALL(main_heaps_finish);
    POP_RETURN();
}

// (status object)
GUEST_FN(ov016, 0x0211FF60, ARM, exception_setup) {
    PUSH(LR);
    mem_write8(R(0), 0);
    R(0) = FN_PTR(game_exception_handler);
    R(1) = 0;
    CALL(os_set_exception_handler);
    CALL(dc_flush_all);
    POP_RETURN();
}

// (game state): its fade becomes the current one; after a reset into the
// download-play path the mode overlays of that path start; then the frame
// thread runs.
GUEST_FN(ov016, 0x0211FCE8, ARM, game_state_start) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + 204;
    CALL(fade_mgr_add);
    mem_write8(R(4) + 236, 0);
    R(0) = FADE_MANAGER;
    R(1) = R(4) + 204;
    CALL(fade_mgr_set_current);
    if (mem_read32(RESET_PARAMETER) == 2) {
        R(0) = OVERLAY_SLOTS;
        R(1) = 1;
        CALL(ovl_slots_set_mode);
        CALL(ov008_startup_init);
        R(0) = OVERLAY_SLOTS;
        CALL(ovl_slots_unload_mode);
        mem_write32(R(4) + 4, 4);
        mem_write32(R(4) + 0, 3);
    }
    R(0) = R(4) + 12;
    CALL(os_wakeup_thread);
    POP_RETURN();
}

// (thread, entry, argument) -> thread: its stack is all of DTCM left free.
GUEST_FN(ov016, 0x0211FA38, ARM, state_thread_create) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = DTCM_ARENA;
    CALL(os_arena_hi);
    R(7) = R(0) & ~3u;
    R(0) = DTCM_ARENA;
    CALL(os_arena_lo);
    R(7) -= (R(0) + 3) & ~3u;
    R(0) = DTCM_ARENA;
    R(1) = R(7);
    R(2) = 4;
    CALL(os_arena_alloc_lo);
    R(8) = R(0);
    SP_ALLOC(8);
    mem_write32(SP + 0, R(7));
    mem_write32(SP + 4, FRAME_THREAD_PRIORITY);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(8) + R(7);
    CALL(os_create_thread);
    SP_FREE(8);
    R(0) = R(4);
    R(1) = 384;
    CALL(os_set_stack_warning);
    R(0) = R(4);
    POP_RETURN();
}

// ---- Constructors of the resident globals ----------------------------------------------

GUEST_FN(ov016, 0x0211F5C0, ARM, msg_mgr_ctor) {
    const u32 m = R(0);
    for (u32 off : {0u, 1u, 3u, 4u, 12u}) mem_write8(m + off, 0);
    mem_write8(m + 2, 32);
    mem_write32(m + 8, 0);
    mem_write16(m + 14, 1);  // the text speed setting
    // +16 is left as it is: fast data memory is cleared at start.
    for (u32 off = 20; off <= 72; off += 4) mem_write32(m + off, 0);
    for (u32 off = 76; off < 84; off += 4) mem_write32(m + off, 0);
    RETURN();
}

// (manager): the 34-slot message file list, and message file 1 loaded.
GUEST_FN(ov016, 0x0211F640, ARM, msg_mgr_load_files) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = 8;
    R(1) = main_heap();
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) {
        R(1) = MESSAGE_FILES;
        CALL(msg_file_list_create);
    }
    mem_write32(R(4) + 20, R(0));
    R(1) = 1;
    R(2) = 1;
    CALL(msg_file_load);
    POP_RETURN();
}

// (list, n) -> list: n records numbered 0 to n - 1.
GUEST_FN(ov016, 0x0211FEB0, ARM, msg_file_list_create) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = 28 * R(5);
    R(1) = main_heap();
    R(2) = 4;
    CALL(mem_alloc_array);
    R(6) = R(0);
    if (R(6) != 0) {
        // The array new of records without a destructor: no header.
        for (u32 i = 0; i < R(5); i++) {
            LOOP_BACK();
            R(0) = R(6) + 28 * i;
            CALL(msg_file_ctor);
        }
    }
    mem_write32(R(4) + 0, R(6));
    mem_write32(R(4) + 4, R(5));
    for (u32 i = 0; i < R(5); i++) {
        LOOP_BACK();
        mem_write16(R(6) + 28 * i + 26, (u16)i);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211FF40, ARM, msg_file_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write16(R(4) + 26, 0);
    CALL(msg_file_clear);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211F684, ARM, oam_engine_set_ctor) {
    mem_write32(R(0) + SET_MATRIX_CACHE, 0);
    RETURN();
}

// (OAM engine set, engine n)
GUEST_FN(ov016, 0x0211F694, ARM, oam_engine_set_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    // sp+0..11: stack arguments; +16: the four callbacks.
    const u32 frame = SP_ALLOC(32);
    mem_write32(frame + 0, R(4) + 48);
    mem_write32(frame + 4, 34);
    mem_write32(frame + 8, R(4) + 7648);
    R(0) = R(4);
    R(1) = R(4) + 2224;
    R(2) = 226;
    R(3) = 136;
    CALL(g2d_oam_mgr_init);
    const u32 callbacks = frame + 16;
    mem_write32(callbacks + 0, FN_PTR(oam_hw_capacity));
    mem_write32(callbacks + 4, FN_PTR(oam_hw_affine_capacity));
    mem_write32(callbacks + 8, R(5) == 0 ? FN_PTR(oam_hw_copy_main) : FN_PTR(oam_hw_copy_sub));
    mem_write32(callbacks + 12, R(5) == 0 ? FN_PTR(affine_hw_write_main) : FN_PTR(affine_hw_write_sub));
    R(0) = R(4);
    R(1) = callbacks;
    CALL(g2d_oam_mgr_set_callbacks);
    SP_FREE(32);
    R(0) = R(4) + SET_SURFACE;
    CALL(g2d_surface_init);
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211F738, ARM, sprite_renderer_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 n = 0; n < 2; n++) {
        R(0) = R(4) + SET_BYTES * n;
        CALL(oam_engine_set_ctor);
    }
    R(0) = R(4) + ORDER_RECORD;
    CALL(oam_order_record_clear);
    mem_write8(R(4) + ORDER_BYTE, 0);
    for (u32 n = 0; n < 2; n++) {
        R(0) = R(4) + SET_BYTES * n;
        R(1) = n;
        CALL(oam_engine_set_init);
    }
    R(0) = R(4);
    R(1) = R(4) + INSTANCE;
    R(2) = R(4) + SET_SURFACE;
    R(3) = R(4) + SET_BYTES + SET_SURFACE;
    CALL(sprite_renderer_init_render);
    R(0) = R(4);
    CALL(sprite_renderer_frame_reset);
    R(0) = R(4);
    POP_RETURN();
}

// (renderer, renderer instance, main surface, sub surface)
GUEST_FN(ov016, 0x0211F7E4, ARM, sprite_renderer_init_render) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = R(6);
    CALL(g2d_surface_init);
    R(0) = R(7);
    CALL(g2d_surface_init);
    R(0) = R(4) + IMAGE_PROXY;
    CALL(g2d_image_proxy_init);
    R(0) = R(4) + PALETTE_PROXY;
    CALL(g2d_palette_proxy_init);
    const struct { u32 surface, oam, affine, type; } surfaces[] = {
        {R(6), FN_PTR(oam_register_main), FN_PTR(affine_register_main), 1},
        {R(7), FN_PTR(oam_register_sub), FN_PTR(affine_register_sub), 2}};
    for (const auto &s : surfaces) {
        mem_write32(s.surface + 0, mem_read32(VIEW_POSITION));
        mem_write32(s.surface + 4, mem_read32(VIEW_POSITION + 4));
        mem_write32(s.surface + 8, 0x100000);
        mem_write32(s.surface + 12, 0xC0000);
        mem_write32(s.surface + 40, s.oam);
        mem_write32(s.surface + 44, s.affine);
        mem_write32(s.surface + 52, FN_PTR(cull_cell_by_radius));
        mem_write32(s.surface + 64, 0);
        mem_write32(s.surface + 16, 1);
        mem_write32(s.surface + 20, s.type);
    }
    R(0) = R(5);
    CALL(g2d_rnd_init);
    R(0) = R(5);
    R(1) = R(6);
    CALL(g2d_rnd_add_surface);
    R(0) = R(5);
    R(1) = R(7);
    CALL(g2d_rnd_add_surface);
    R(0) = R(5);
    R(1) = R(4) + IMAGE_PROXY;
    R(2) = R(4) + PALETTE_PROXY;
    CALL(g2d_rnd_set_proxies);
    mem_write32(R(5) + 128, 0xFFFFF000);
    for (u32 i = 0; i < 16; i++) mem_write16(R(4) + PALETTE_TABLE + 2 * i, (u16)i);
    R(0) = R(5);
    R(1) = R(4) + PALETTE_TABLE;
    CALL(g2d_rnd_set_palette_table);
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211FAB8, ARM, fade_mgr_ctor) {
    const u32 m = R(0);
    for (u32 off = 0; off <= 68; off += 4) mem_write32(m + off, 0);
    RETURN();
}

GUEST_FN(ov016, 0x0211FAE0, ARM, course_state_ctor) {
    const u32 c = R(0);
    mem_write32(c + 0, 1);
    mem_write32(c + 4, 1);
    mem_write16(c + 8, 0xFFFF);
    mem_write8(c + 10, 0);
    mem_write32(c + 12, 0);
    for (u32 off = 16; off < 144; off += 4) mem_write32(c + off, 0);
    RETURN();
}

// (task set): a background worker of 204 bytes with its thread.
GUEST_FN(ov016, 0x0211FB38, ARM, bg_tasks_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 off = 0; off < 20; off += 4) mem_write32(R(4) + off, 0);
    R(0) = 204;
    R(1) = main_heap();
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) CALL(bg_worker_ctor);
    mem_write32(R(4) + 12, R(0));
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211FB94, ARM, bg_worker_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + 192, 0);
    mem_write32(R(4) + 196, 0);
    R(0) = main_heap();
    R(1) = WORKER_STACK;
    R(2) = 4;
    CALL(frm_heap_alloc);
    mem_write32(R(4) + 200, R(0));
    SP_ALLOC(8);
    mem_write32(SP + 0, WORKER_STACK);
    mem_write32(SP + 4, WORKER_PRIORITY);
    R(3) = R(0) + WORKER_STACK;
    R(0) = R(4);
    R(1) = FN_PTR(bg_worker_main);
    R(2) = R(4);
    CALL(os_create_thread);
    SP_FREE(8);
    R(0) = R(4);
    R(1) = 512;
    CALL(os_set_stack_warning);
    R(0) = R(4);
    POP_RETURN();
}

// (raster record): the H-blank handler installed with empty line tables.
GUEST_FN(ov016, 0x0211FC0C, ARM, hblank_fx_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write8(R(4) + 0, 0);
    mem_write8(R(4) + 1, 0);
    mem_write8(R(4) + 2, 1);
    for (u32 off : {4u, 8u, 12u}) mem_write32(R(4) + off, 0);
    for (u32 rec : {16u, 116u})
        for (u32 i = 0; i < 5; i++) mem_write32(R(4) + rec + 4 * i, 0);
    R(0) = 2;
    R(1) = FN_PTR(hblank_effect_handler);
    CALL(os_set_irq_handler);
    R(0) = R(4);
    POP_RETURN();
}

// (game state): start-up mode, a waiting frame thread, a dark fade.
GUEST_FN(ov016, 0x0211FC78, ARM, startup_init_state_record) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + 0, 1);
    mem_write32(R(4) + 4, 1);
    mem_write32(R(4) + 8, 0);
    R(0) = R(4) + 12;
    R(1) = FN_PTR(frame_display_phase);
    R(2) = R(4);
    CALL(state_thread_create);
    R(0) = R(4) + 204;
    CALL(fade_init);
    mem_write16(R(4) + 240, 0);
    mem_write16(R(4) + 242, 1);
    mem_write32(R(4) + 244, 0);
    mem_write32(R(4) + 248, 0);
    mem_write16(R(4) + 252, 0);
    mem_write16(R(4) + 254, 0);
    for (u32 off = 256; off < 260; off++) mem_write8(R(4) + off, 0);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211FD5C, ARM, startup_nop_a) { RETURN(); }

GUEST_FN(ov016, 0x0211FE34, ARM, dtcm_flag_block_ctor) {
    mem_write8(R(0) + 0, 0);
    mem_write8(R(0) + 1, 0);
    mem_write16(R(0) + 2, 0);
    RETURN();
}

GUEST_FN(ov016, 0x0211FE48, ARM, font_slots_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 0; i < 6; i++) {
        R(0) = R(4) + 16 * i;
        CALL(font_slot_clear);
    }
    R(0) = R(4);
    POP_RETURN();
}

// (font slots): the start-up font; a second one only where return_one says
// otherwise, which it never does.
GUEST_FN(ov016, 0x0211FE74, ARM, font_slots_load_startup) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = STARTUP_FONT;
    R(2) = 1;
    CALL(font_slot_load);
    CALL(return_one);
    if (R(0) == 0) {
        R(0) = R(4) + 32;
        R(1) = SECOND_FONT;
        R(2) = 1;
        CALL(font_slot_load);
    }
    POP_RETURN();
}

GUEST_FN(ov016, 0x0211FF5C, ARM, startup_nop_b) { RETURN(); }

GUEST_FN(ov016, 0x0211FF80, ARM, error_report_info_ctor) {
    mem_write32(R(0) + 0, 0);
    mem_write8(R(0) + 4, 0);
    mem_write8(R(0) + 5, 0);
    mem_write32(R(0) + 8, 0);
    RETURN();
}

GUEST_FN(ov016, 0x0211FF98, ARM, palette_stage_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(palette_stage_buffer_init);
    R(0) = R(4) + 528;
    CALL(palette_stage_buffer_init);
    mem_write8(R(4) + 1056, 0);
    mem_write8(R(4) + 1057, 0);
    R(0) = R(4);
    POP_RETURN();
}

// (2D resource manager): its group table and sent-groups set from the main
// heap, the queue empty, every active descriptor cleared.
GUEST_FN(ov016, 0x0211FFD0, ARM, res2d_mgr_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + 0, 0);
    R(0) = 4 * RES2D_GROUPS;
    R(1) = main_heap();
    R(2) = 4;
    CALL(mem_alloc_array);
    mem_write32(R(4) + 4, R(0));
    R(0) = 16;
    R(1) = main_heap();
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0)
        for (u32 i = 0; i < 4; i++) mem_write32(R(0) + 4 * i, 0);
    mem_write32(R(4) + 8, R(0));
    R(0) = R(4) + 12;
    CALL(res2d_pending_clear);
    mem_write32(R(4) + 28, 0xFFFFFFFF);
    mem_write32(R(4) + 32, 0xFFFFFFFF);
    R(0) = R(4);
    CALL(res2d_manager_clear);
    for (u32 i = 0; i < RES2D_GROUPS; i++) {
        LOOP_BACK();
        mem_write32(ACTIVE_DESCRIPTORS + 4 * i, 0);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov016, 0x02120064, ARM, obj_char_area_ctor) {
    mem_write16(R(0) + 0, 0);
    mem_write8(R(0) + 2, 0);
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 8, 0);
    RETURN();
}

GUEST_FN(ov016, 0x0212007C, ARM, obj_char_area_mgr_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 0; i < 4; i++) {
        R(0) = R(4) + 68 * i;
        CALL(obj_char_area_ctor);
    }
    R(0) = R(4);
    CALL(obj_char_areas_init);
    R(0) = R(4);
    POP_RETURN();
}

// Registered as the areas' global destructor; nothing calls it.
GUEST_FN(ov016, 0x021200B0, ARM, startup_nop_c) { RETURN(); }

// Names these routines' callees carry elsewhere in the program.
GUEST_ALIAS(g3d_setup, g3d_init);
GUEST_ALIAS(os_arena_lo, os_get_arena_lo);
GUEST_ALIAS(os_arena_hi, os_get_arena_hi);
GUEST_ALIAS(os_arena_set_lo, os_set_arena_lo);
GUEST_ALIAS(os_arena_set_hi, os_set_arena_hi);
GUEST_ALIAS(os_arena_alloc_lo, os_alloc_from_arena_lo);
GUEST_ALIAS(os_set_exception_handler, os_set_user_exception_handler);
GUEST_ALIAS(g2d_oam_mgr_init, oam_order_init);
GUEST_ALIAS(g2d_oam_mgr_set_callbacks, oam_order_set_callbacks);
GUEST_ALIAS(g2d_rnd_init, g2d_renderer_init);
GUEST_ALIAS(g2d_rnd_add_surface, g2d_renderer_add_surface);
GUEST_ALIAS(g2d_rnd_set_proxies, g2d_core_set_proxies_stub);
GUEST_ALIAS(g2d_rnd_set_palette_table, g2d_renderer_set_palette_map);
GUEST_ALIAS(frame_display_phase, display_thread_main);
GUEST_ALIAS(hblank_effect_handler, hblank_screen_effect);
