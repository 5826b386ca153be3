// Engine B's backgrounds, both engines' blending, engine B's layers and its
// VRAM banks, set by game mode; in adventure mode also by the dual view and
// the course flow's current destination.
#include "guest.h"

namespace {

constexpr u32 GAME_MODE_WORD = 0x027E0618, ADVENTURE_MODE = 2;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 CF_COURSE = 12, CF_KIND = 20, CF_EVENT = 24;
constexpr u32 HUD_OBJECT_WORD = 0x027E103C;

constexpr u32 A_BG0CNT = 0x04000008, A_BLEND = 0x04000050;
constexpr u32 B_DISPCNT = 0x04001000, B_BG0CNT = 0x04001008, B_BG1CNT = 0x0400100A;
constexpr u32 B_BG2CNT = 0x0400100C, B_BG3CNT = 0x0400100E, B_BLEND = 0x04001050;
constexpr u32 B_BG0OFS = 0x04001010, B_BG1OFS = 0x04001014;
constexpr u32 KEEP_PRIORITY_MOSAIC = 0x43;

// The palette file (its path is program data) is loaded into the shared
// scratch buffer.
constexpr u32 PALETTE_PATH = 0x020E1FE4;
constexpr u32 SCRATCH = 0x02069140, SCRATCH_SIZE = 0xCC00;
constexpr u32 PD_SIZE = 8, PD_DATA = 12;
constexpr u32 EXT_PLTT_NEEDED = 0x6000, EXT_PLTT_SLOT2 = 0x4000;

constexpr u32 SPECIAL_COURSE = 50, EVENT_WITH_BG1 = 20;

u32 game_mode() { return mem_read32(GAME_MODE_WORD); }

void set_control(u32 reg, u32 value) {
    mem_write16(reg, (mem_read16(reg) & KEEP_PRIORITY_MOSAIC) | value);
}

void set_priority(u32 reg, u32 priority) { mem_write16(reg, (mem_read16(reg) & ~3u) | priority); }

}  // namespace

GUEST_FN(ov000, 0x0207AF40, THUMB, engine_b_bg0_control_set) {
    if (game_mode() != ADVENTURE_MODE) set_control(B_BG0CNT, 0x1800);
    RETURN();
}

GUEST_FN(ov000, 0x0207AF64, THUMB, engine_b_bg1_control_set) {
    set_control(B_BG1CNT, game_mode() == ADVENTURE_MODE ? 0x0F00 : 0x1904);
    RETURN();
}

GUEST_FN(ov000, 0x0207AF98, THUMB, engine_b_bg2_control_set) {
    set_control(B_BG2CNT, game_mode() == ADVENTURE_MODE ? 0x4F08 : 0x190C);
    RETURN();
}

// Without a course flow there is no current course: it is not the one
// with the extra screen base.
GUEST_FN(ov000, 0x0207AFD0, THUMB, engine_b_bg3_control_set) {
    PUSH(LR);
    u32 value;
    if (game_mode() != ADVENTURE_MODE) {
        value = 0x5A14;
    } else if (R(0) != 0) {
        value = 0x4084;
    } else {
        value = 0x4E14;
        const u32 flow = mem_read32(COURSE_FLOW_WORD);
        if (flow != 0) {
            R(0) = flow + CF_COURSE;
            CALL(course_id_resolve);
            if (R(0) == SPECIAL_COURSE) value |= 0x2000;
        }
    }
    set_control(B_BG3CNT, value);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B03C, THUMB, engine_b_palette_load) {
    PUSH(4, 5, LR);
    const u32 frame = SP_ALLOC(8);  // sp+0: the loader's stack word; sp+4: the palette record
    mem_write32(frame, 0);
    R(0) = PALETTE_PATH;
    R(1) = SCRATCH;
    R(2) = SCRATCH_SIZE;
    R(3) = 0;
    CALL(file_load_align16);
    R(1) = frame + 4;
    CALL(g2d_get_palette_data);
    const u32 record = mem_read32(frame + 4);
    R(4) = mem_read32(record + PD_DATA);
    R(5) = mem_read32(record + PD_SIZE);
    R(0) = R(4);
    R(1) = (R(5) + 3) & ~3u;
    CALL(dc_flush_range);
    R(0) = R(4);
    R(1) = 0;
    R(2) = R(5);
    CALL(gx_load_sub_bg_pltt);
    if (game_mode() == ADVENTURE_MODE) {
        CALL(gx_get_size_of_sub_bg_ext_pltt);
        if (R(0) >= EXT_PLTT_NEEDED) {
            CALL(gx_begin_load_sub_bg_ext_pltt);
            R(0) = R(4);
            R(1) = EXT_PLTT_SLOT2;
            R(2) = (R(5) + 3) & ~3u;
            CALL(gx_load_sub_bg_ext_pltt);
            CALL(gx_end_load_sub_bg_ext_pltt);
        }
    }
    SP_FREE(8);
    POP_RETURN();
}

static void blend_alpha(CpuContext *ctx, auto site_, u32 reg, u32 second, u32 ret) {
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, 4);  // evb
    R(0) = reg;
    R(1) = 0;
    R(2) = second;
    R(3) = 12;
    CALL(g2_set_blend_alpha, ret);
    SP_FREE(8);
}

GUEST_FN(ov000, 0x0207B0B4, THUMB, engine_a_blend_set) {
    PUSH(LR);
    blend_alpha(ctx, site_, A_BLEND, 0x31, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B0CC, THUMB, engine_b_blend_set) {
    PUSH(LR);
    blend_alpha(ctx, site_, B_BLEND, 0x3F, NEXT_SITE());
    POP_RETURN();
}

// Without a course flow there is neither an event nor a destination kind:
// the layers of kind 0 without an event.
GUEST_FN(ov000, 0x0207B0E4, THUMB, engine_b_layers_set) {
    PUSH(LR);
    u32 layers;
    if (game_mode() != ADVENTURE_MODE) {
        layers = 0x1F00;
    } else if (R(0) != 0) {
        layers = 0x1800;
    } else {
        const u32 flow = mem_read32(COURSE_FLOW_WORD);
        u32 event = 0;
        if (flow != 0) {
            R(0) = flow;
            CALL(flow_event_first_byte);
            event = R(0);
        }
        if (event != 0) layers = mem_read32(flow + CF_EVENT) == EVENT_WITH_BG1 ? 0x1200 : 0x1000;
        else if (flow != 0 && mem_read32(flow + CF_KIND) == 1) layers = 0x1C00;
        else layers = 0x1E00;
    }
    mem_write32(B_DISPCNT, (mem_read32(B_DISPCNT) & 0xFFFFE0FFu) | layers);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B184, THUMB, engine_b_vram_banks_setup) {
    PUSH(LR);
    CALL(gx_sub_bg_bank_to_lcdc);
    CALL(gx_sub_obj_bank_to_lcdc);
    R(0) = 4;  // bank C
    CALL(gx_set_bank_for_sub_bg);
    R(0) = 8;  // bank D
    CALL(gx_set_bank_for_sub_obj);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B19C, THUMB, display_setup_for_mode) {
    PUSH(4, LR);
    R(4) = mem_read8(DUAL_VIEW_BYTE);
    CALL(engine_b_bg0_control_set);
    CALL(engine_b_bg1_control_set);
    CALL(engine_a_blend_set);
    CALL(engine_b_blend_set);
    R(0) = R(4);
    CALL(engine_b_layers_set);
    set_priority(A_BG0CNT, 3);
    set_priority(B_BG0CNT, 3);
    set_priority(B_BG1CNT, 2);
    set_priority(B_BG2CNT, 2);
    mem_write32(B_BG0OFS, 0);
    mem_write32(B_BG1OFS, 0);
    R(0) = 0;
    CALL(g3_set_bg0_offset);
    CALL(engine_b_palette_load);
    R(0) = GAME_MODE_WORD;
    CALL(clear_color_reset_for_mode);
    R(0) = mem_read32(HUD_OBJECT_WORD);
    R(1) = 0;
    CALL(hud_map_view_refresh);
    POP_RETURN();
}
