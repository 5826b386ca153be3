// The resident program's static initialisers: one per global object, run
// once by the start-up after game_init (the start-up overlay is loaded and
// the main heap made by then). Most continue in a constructor of the
// start-up overlay; five also put their object's destructor on the global
// destructor chain.
#include "guest.h"

namespace {
constexpr u32 DTOR_CHAIN = 0x02076D48;  // head of the {next, destructor, object} chain

constexpr u32 LANGUAGE_WORD = 0x027E05F4, PAD_STATE = 0x027E05F8, GAME_STATE = 0x027E0618,
              FADE_MANAGER = 0x027E071C, COURSE_STATE = 0x027E077C, HBLANK_FX = 0x027E080C, BG_TASKS = 0x027E08E4,
              LOOP_FLAGS = 0x027E08F8, DTCM_FLAGS = 0x027E08FC, OVERLAY_SLOTS = 0x027E0900, BLEND_ALPHA = 0x027E0C38,
              MODE_DISPLAY = 0x027E0C54, MSG_MANAGER = 0x027E0C68, RES2D_MANAGER = 0x027E0CBC,
              HEAP_RECORD = 0x027E0CE0, COUNTDOWNS = 0x027E0D04, SCREEN_RECT = 0x027E0D18, CLEAR_RECT = 0x027E0D28;
constexpr u32 ERROR_REPORT = 0x020631C0, SYS_TEXT = 0x020631CC, SPRITE_RENDERER = 0x02063DEC,
              PALETTE_STAGE = 0x02068834, FONT_SLOTS = 0x02068E04, OBJ_STAGING = 0x02068E70,
              OBJ_CHAR_AREAS = 0x02075D4C, STATUS_BYTE = 0x02075E5C;
// The chain records, each a static next to its object.
constexpr u32 PAD_NODE = 0x027E0600, GAME_STATE_NODE = 0x027E060C, MSG_MANAGER_NODE = 0x027E0C5C,
              OBJ_STAGING_NODE = 0x02068E64, OBJ_CHAR_AREAS_NODE = 0x02075D40;

// The guest runtime's destructor registration: the node goes to the head
// of the chain that unloading walks.
void register_global_dtor(u32 object, u32 dtor, u32 node) {
    mem_write32(node + 0, mem_read32(DTOR_CHAIN));
    mem_write32(node + 4, dtor);
    mem_write32(node + 8, object);
    mem_write32(DTOR_CHAIN, node);
}
}  // namespace

GUEST_FN(main, 0x02050C5C, ARM, static_init_language_word) {
    R(0) = LANGUAGE_WORD;
    TAIL(language_word_ctor);
}

GUEST_FN(main, 0x02050C70, ARM, static_init_pad_state) {
    PUSH(LR);
    R(0) = PAD_STATE;
    CALL(pad_edges_clear_all);
    register_global_dtor(PAD_STATE, FN_PTR(nop_arm_b), PAD_NODE);
    POP_RETURN();
}

GUEST_FN(main, 0x02050C9C, ARM, static_init_game_state) {
    PUSH(LR);
    R(0) = GAME_STATE;
    CALL(startup_init_state_record);
    register_global_dtor(GAME_STATE, FN_PTR(game_state_fade_detach), GAME_STATE_NODE);
    POP_RETURN();
}

GUEST_FN(main, 0x02050CC8, ARM, static_init_fade_manager) {
    R(0) = FADE_MANAGER;
    TAIL(fade_mgr_ctor);
}

GUEST_FN(main, 0x02050CDC, ARM, static_init_course_state) {
    R(0) = COURSE_STATE;
    TAIL(course_state_ctor);
}

GUEST_FN(main, 0x02050CF0, ARM, static_init_hblank_fx) {
    R(0) = HBLANK_FX;
    TAIL(hblank_fx_ctor);
}

GUEST_FN(main, 0x02050D04, ARM, static_init_bg_tasks) {
    R(0) = BG_TASKS;
    TAIL(bg_tasks_ctor);
}

GUEST_FN(main, 0x02050D18, ARM, static_init_error_report) {
    R(0) = ERROR_REPORT;
    TAIL(error_report_info_ctor);
}

// The frame loop's lid and sleep state.
GUEST_FN(main, 0x02050D2C, ARM, static_init_loop_flags) {
    mem_write8(LOOP_FLAGS + 0, 0);
    mem_write8(LOOP_FLAGS + 1, 0);
    RETURN();
}

GUEST_FN(main, 0x02050D44, ARM, static_init_dtcm_flags) {
    R(0) = DTCM_FLAGS;
    TAIL(dtcm_flag_block_ctor);
}

// Every overlay load slot empty.
GUEST_FN(main, 0x02050D58, ARM, static_init_overlay_slots) {
    R(0) = 0xFFFFFFFF;
    R(1) = OVERLAY_SLOTS;
    R(2) = 52;
    TAIL(cpu_fill32);
}

GUEST_FN(main, 0x02050D74, ARM, static_init_sys_text) {
    R(0) = SYS_TEXT;
    TAIL(sys_text_init);
}

GUEST_FN(main, 0x02050D88, ARM, static_init_sprite_renderer) {
    R(0) = SPRITE_RENDERER;
    TAIL(sprite_renderer_ctor);
}

GUEST_FN(main, 0x02050D9C, ARM, static_init_palette_stage) {
    R(0) = PALETTE_STAGE;
    TAIL(palette_stage_ctor);
}

// The blend record is built here once; the mirror word starts cleared.
GUEST_FN(main, 0x02050DB0, ARM, static_init_blend_alpha) {
    mem_write32(BLEND_ALPHA + 16, 0);
    R(0) = BLEND_ALPHA;
    TAIL(blend_alpha_ctor);
}

GUEST_FN(main, 0x02050DCC, ARM, static_init_font_slots) {
    R(0) = FONT_SLOTS;
    TAIL(font_slots_ctor);
}

GUEST_FN(main, 0x02050DE0, ARM, static_init_mode_display) {
    R(0) = MODE_DISPLAY;
    TAIL(mode_display_ctor);
}

GUEST_FN(main, 0x02050DF4, ARM, static_init_msg_manager) {
    PUSH(LR);
    R(0) = MSG_MANAGER;
    CALL_REG(FN_PTR(msg_mgr_ctor));
    register_global_dtor(MSG_MANAGER, FN_PTR(msg_vfunc_nop2), MSG_MANAGER_NODE);
    POP_RETURN();
}

GUEST_FN(main, 0x02050E20, ARM, static_init_obj_staging) {
    PUSH(LR);
    R(0) = OBJ_STAGING;
    CALL(obj_char_staging_ctor);
    register_global_dtor(OBJ_STAGING, FN_PTR(obj_char_staging_dtor), OBJ_STAGING_NODE);
    POP_RETURN();
}

GUEST_FN(main, 0x02050E4C, ARM, static_init_res2d_manager) {
    R(0) = RES2D_MANAGER;
    TAIL(res2d_mgr_ctor);
}

// The heap record was filled before the initialisers ran; its constructor
// does nothing.
GUEST_FN(main, 0x02050E60, ARM, static_init_heap_record) {
    R(0) = HEAP_RECORD;
    TAIL(startup_nop_a);
}

GUEST_FN(main, 0x02050E74, ARM, static_init_obj_char_areas) {
    PUSH(LR);
    R(0) = OBJ_CHAR_AREAS;
    CALL(obj_char_area_mgr_ctor);
    register_global_dtor(OBJ_CHAR_AREAS, FN_PTR(startup_nop_c), OBJ_CHAR_AREAS_NODE);
    POP_RETURN();
}

GUEST_FN(main, 0x02050EA0, ARM, static_init_countdowns) {
    R(0) = 0;
    R(1) = COUNTDOWNS;
    R(2) = 6;
    TAIL(cpu_fill16);
}

// The screen rectangle {0, 0, 256, 192} and a cleared one.
GUEST_FN(main, 0x02050EBC, ARM, static_init_screen_rects) {
    for (u32 i = 0; i < 4; i++) mem_write32(CLEAR_RECT + 4 * i, 0);
    mem_write32(SCREEN_RECT + 0, 0);
    mem_write32(SCREEN_RECT + 4, 0);
    mem_write32(SCREEN_RECT + 8, 256);
    mem_write32(SCREEN_RECT + 12, 192);
    RETURN();
}

// The status byte was set by the exception set-up before the initialisers
// ran; its constructor does nothing.
GUEST_FN(main, 0x02050EFC, ARM, static_init_status_byte) {
    R(0) = STATUS_BYTE;
    TAIL(startup_nop_b);
}

// Names these initialisers' neighbours carry elsewhere in the program.
GUEST_ALIAS(language_word_ctor, game_language_store);
