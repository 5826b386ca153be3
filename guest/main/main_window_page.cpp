// The main message window's page start (the read-ahead of the page's codes
// that sizes the canvas and sets the page mode), its placement by window
// kind, its opening, the two eased slides that keep it out of the HUD's way,
// option choice and the per-frame update that ends timed pages.
#include "guest.h"
#include "main_window.h"

using namespace main_window_fields;

namespace {

enum : u32 {
    MGR = 0x027E0C68,
    HUD_WORD = 0x027E103C,
    MAP_WORD = 0x027E077C,
    MAP_FLAGS = 0x02056BA0,
    GAME_MODE = 0x027E0618,
    GAME_STATE_BYTE = 0x027E0719,
    COURSE_FLOW_WORD = 0x027E0D38,
    CONTROL_LOCK = 0x027E0DB0,
    SLIDE_B_HOLD = 0x027E0DB4,
    PROGRESS_WORD = 0x027E0F74,
    SCENE_HOLDER_WORD = 0x027E0E60,
    NAME_RECORD_WORD = 0x027E0D3C,
    RES2D = 0x027E0CBC,
    SOUND_MANAGER = 0x020EEC3C,
    KIND_TABLE = 0x020569BC,
    KIND_RECORD = 24,
    HUD_TEXT = 0x02057E88,
    // own-archive graphics of variant-7 windows
    ARC_NAME = 0x02057EC0,
    ARC_PATH = 0x02057EA4,
    ARC_DEST = 0x02069140,
    ARC_CAPACITY = 0xCC00,
    PAL_STAGE = 0x02068834,
    PAL_PATH = 0x02057E90,
    PAL_RANGES = 0x02056AAC,
    // choice box
    B_COUNT = 366,
    // CellSprite
    S_TIME = 100,
    S_LENGTH = 124,
};

u32 map_bit() { return mem_read8(MAP_FLAGS + mem_read32(MAP_WORD)) & 1; }
u32 lines_per_page(u32 w) { return mem_read8(mem_read32(w + W_INF1) + 6); }
i32 s16at(u32 a) { return (i16)mem_read16(a); }

// The canvas resized (slot 5) and set up again with the page style's frame
// variant (2 when the style gives none).
void resize_canvas(CpuContext *ctx, auto site_, u32 w, u32 width, u32 height, u32 r1, u32 r2) {
    R(0) = w;
    R(1) = width;
    R(2) = height;
    CALL_REG(vslot(w, 5), r1);
    const u32 style = mem_read32(w + W_INF1);
    u32 variant = style ? (u32)(i32)(i8)mem_read8(style + 5) : 0;
    if (variant == 0) variant = 2;
    SP_ALLOC(8);
    mem_write32(SP, variant);
    R(0) = w;
    R(1) = mem_read8(w + W_ENGINE);
    R(2) = 0;
    R(3) = (u32)(i32)(i8)mem_read8(w + W_BG_COLOUR);
    CALL(sprite_text_setup, r2);
    SP_FREE(8);
}

void sprite_restart(CpuContext *ctx, auto site_, u32 sprite, u32 mode, u32 ret) {
    SP_ALLOC(8);
    mem_write32(SP, 0);
    R(0) = sprite;
    R(1) = mode;
    R(2) = 0;
    R(3) = 0;
    CALL(cell_sprite_start_sequence, ret);
    SP_FREE(8);
}

// The fraction of a StepRange {value, low, high} covered, in 20.12.
void range_progress(CpuContext *ctx, auto site_, u32 range, u32 ret) {
    const i32 v = s16at(range), lo = s16at(range + 2), hi = s16at(range + 4);
    if (v == lo) {
        R(0) = 0;
        return;
    }
    if (v == hi) {
        R(0) = 4096;
        return;
    }
    R(0) = (u32)(v - lo) << 12;
    R(1) = (u32)(hi - lo) << 12;
    CALL(fx_div, ret);
}

}  // namespace

// (window): the page's state reset and its codes read ahead.
GUEST_FN(main, 0x0203A944, ARM, main_window_begin_page) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const u32 box = mem_read32(R(4) + W_COMPANION);
    if (mem_read32(R(4) + W_HEIGHT_CHARS) * 8 != 64) resize_canvas(ctx, site_, R(4), 224, 64, NEXT_SITE(), NEXT_SITE());
    R(0) = R(4) + W_POPUP;
    CALL(msg_word_popup_reset);
    mem_write8(R(4) + W_COMPACT, 0);
    R(0) = R(4);
    CALL(msg_window_begin_page);
    mem_write8(R(4) + W_HAS_OPTIONS, 0);
    // A window without a choice box has no option count to clear (the game
    // would write it at guest address 366).
    if (box != 0) mem_write16(box + B_COUNT, 0);
    mem_write8(R(4) + W_1405, 0);
    mem_write8(R(4) + W_ARMED, 0);
    mem_write8(R(4) + W_PRINT_TARGET, 0);
    if (lines_per_page(R(4)) <= 2) mem_write8(R(4) + W_COMPACT, 1);
    R(0) = R(4) + W_WORDS;
    CALL(msg_word_table_clear);
    mem_write8(R(4) + W_PAGE_END, 1);

    // Read ahead to the end of the page.
    const u32 hud = mem_read32(HUD_WORD);
    const u32 frame = SP_ALLOC(72);  // +0 the text pointer, +8 a 64-byte name buffer
    mem_write32(frame, mem_read32(R(4) + W_TEXT));
    u32 lines = 0;
    for (;;) {
        LOOP_BACK();
        const u32 p = mem_read32(frame);
        if (p == 0) break;
        const u32 unit = mem_read16(p);
        if (unit == 0) break;
        if (unit == 0x0A) {
            ++lines;
            R(0) = lines;
            R(1) = lines_per_page(R(4));
            CALL(int_mod);
            if (R(0) == 0) break;
        } else if (unit == 0x1A) {
            const u32 tag = tag_at(p);
            if (tag >= 0x10000 && tag <= 0x10003) {
                if (box != 0 && mem_read16(box + B_COUNT) == 0) {
                    R(0) = box;
                    R(1) = mem_read8(R(4) + W_ENGINE);
                    CALL(choice_box_reset);
                    for (u32 n = 0; n < 4; n++) mem_write16(R(4) + W_OPTION_SOUNDS + 2 * n, 26);
                    mem_write8(R(4) + W_COMPACT, 1);
                }
                const u32 k1 = (u16)(mem_read16(p + 4) + 1);
                if (box != 0 && k1 > mem_read16(box + B_COUNT)) mem_write16(box + B_COUNT, (u16)k1);
                mem_write8(R(4) + W_PAGE_END, 4);
            } else if (tag == 0x1000B || tag == 0x1000C) {
                if (hud != 0) {
                    R(0) = hud;
                    R(1) = 0;
                    CALL(hud_signal_member);
                    R(0) = hud;
                    R(1) = tag == 0x1000B ? 3 : 5;
                    R(2) = 1;
                    CALL(hud_panel_command_ex);
                }
                mem_write8(R(4) + W_PAGE_END, tag == 0x1000B ? 5 : 6);
            } else if (tag == 0x1000D) {
                mem_write16(R(4) + W_TIMER, (u16)(2 * mem_read16(p + 6)));
                mem_write8(R(4) + W_PAGE_END, 2);
                mem_write16(R(4) + W_TIMED_OPTION, mem_read16(p + 8));
            } else if (tag == 0x1000E) {
                const u32 count = mem_read16(p + 6);
                if (count != 0) {
                    mem_write16(R(4) + W_TIMER, (u16)(2 * count));
                    mem_write8(R(4) + W_PAGE_END, 3);
                } else {
                    mem_write8(R(4) + W_PAGE_END, 7);
                }
                mem_write16(R(4) + W_TIMED_OPTION, 0);
            } else if (tag == 0x1000F) {
                if (hud != 0) {
                    R(0) = hud;
                    R(1) = 1;
                    R(2) = 0;
                    CALL(hud_set_byte151);
                    R(0) = hud;
                    CALL(hud_ranges_refresh);
                }
                mem_write8(R(4) + W_HUD_BYTE151, 1);
            } else if (tag == 0x10015 || tag == 0x10016 || tag == 0x10017) {
                // The HUD's name text: without a HUD (or its screen object)
                // there is nothing to name, where the game would call the
                // HUD at guest address 0.
                if (hud != 0) {
                    u32 text = 0;
                    if (tag == 0x10015) {
                        R(0) = hud;
                        CALL(hud_active_member);
                        if (R(0) != 0 && mem_read8(R(0) + 594) == 0) text = mem_read32(NAME_RECORD_WORD) + 4;
                    } else if (tag == 0x10016) {
                        text = HUD_TEXT;
                    } else {
                        R(0) = mem_read32(SCENE_HOLDER_WORD);
                        R(1) = frame + 8;
                        R(2) = mem_read8(p + 6);
                        CALL(scene_build_own_map_path);
                        text = frame + 8;
                    }
                    if (text != 0) {
                        R(0) = hud;
                        R(1) = text;
                        CALL(hud_member_set_text);
                    }
                }
            } else if (tag == 0x20001) {
                const u32 count = box != 0 ? mem_read16(box + B_COUNT) : 0;
                mem_write16(R(4) + W_OPTION_SOUNDS + 2 * count - 2, 27);
            }
        }
        R(0) = frame;
        CALL(msg_text_next_char);
    }
    SP_FREE(72);

    if ((i8)mem_read8(R(4) + W_KIND) == 6) resize_canvas(ctx, site_, R(4), 224, 48, NEXT_SITE(), NEXT_SITE());
    if (mem_read8(R(4) + W_COMPACT) != 0) {
        resize_canvas(ctx, site_, R(4), 224, 40, NEXT_SITE(), NEXT_SITE());
        const u32 screen = mem_read8(R(4) + W_ENGINE);
        mem_write8(MGR + screen, screen == 1 ? 7 : 1);
        R(0) = R(4);
        CALL(main_window_place_default);
        const u32 arrow = R(4) + W_FRAME;
        if (mem_read8(R(4) + W_PAGE) != 0 && lines_per_page(R(4)) >= 3) {
            sprite_restart(ctx, site_, arrow, 1, NEXT_SITE());
        } else {
            mem_write32(arrow + S_TIME, mem_read32(arrow + S_LENGTH));
            R(0) = arrow;
            CALL(cell_sprite_apply_frame);
        }
    }
    mem_write32(R(4) + W_ARROW + S_TIME, 0);
    R(0) = R(4) + W_ARROW;
    CALL(cell_sprite_apply_frame);
    R(0) = R(4);
    R(1) = 0;
    CALL_REG(vslot(R(4), 4));
    POP_RETURN();
}

// (window, message request): the window kind of its screen, its graphics
// and its position.
GUEST_FN(main, 0x0203B3CC, ARM, main_window_setup_request) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 screen = mem_read8(R(4) + W_ENGINE);
    const u32 kind = mem_read32(R(5) + 12);
    const bool compact = mem_read8(R(4) + W_COMPACT) != 0;
    u32 k = 0;
    if (screen == 0) {
        switch (kind) {
        case 0: case 1: k = compact ? 1 : 0; break;
        case 2: k = 2; break;
        case 3: k = 3; break;
        case 5: k = 4; break;
        case 6: k = 5; break;
        default: k = 0;
        }
    } else {
        k = kind == 4 ? 8 : kind == 7 ? 9 : compact ? 7 : 6;
    }
    mem_write8(MGR + screen, (u8)k);
    if ((i8)mem_read8(R(4) + W_KIND) == 7) {
        SP_ALLOC(8);
        mem_write32(SP, 1);
        R(0) = ARC_NAME;
        R(1) = ARC_PATH;
        R(2) = ARC_DEST;
        R(3) = ARC_CAPACITY;
        CALL(arc_load_align16);
        SP_FREE(8);
        const u32 archive = R(0);
        R(0) = PAL_STAGE;
        R(1) = PAL_PATH;
        R(2) = PAL_RANGES;
        R(3) = 1;
        CALL(palette_stage_load_file);
        R(0) = archive;
        CALL(arc_unmount);
    } else {
        R(0) = RES2D;
        R(1) = screen == 0 ? 50 : 51;
        R(2) = 1;
        R(3) = 0xFFFFFFFF;
        CALL(res2d_send_graphics);
        R(0) = RES2D;
        R(1) = mem_read32(KIND_TABLE + KIND_RECORD * k);
        R(2) = 1;
        R(3) = 0xFFFFFFFF;
        CALL(res2d_send_graphics);
    }
    const i32 x = s16at(R(5) + 16), y = s16at(R(5) + 18);
    if (x >= 0 && y >= 0) {
        mem_write16(R(4) + W_OFFSET_X, (u16)x);
        mem_write16(R(4) + W_OFFSET_Y, (u16)y);
    } else {
        R(0) = R(4);
        CALL(main_window_place_default);
    }
    POP_RETURN();
}

// (window): at the layout element of its kind, raised by its placement.
GUEST_FN(main, 0x0203B720, ARM, main_window_place_default) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 rec = KIND_TABLE + KIND_RECORD * mem_read8(MGR + mem_read8(R(4) + W_ENGINE));
    R(0) = R(4);
    R(1) = mem_read32(rec + 4);
    R(2) = (u32)s16at(rec + 22);
    CALL(msg_window_set_offset_from_layout);
    const i32 placement = (i8)mem_read8(R(4) + W_PLACEMENT);
    i32 dy = 0;
    if (placement == 1) dy = -38;
    else if (placement == 2) dy = lines_per_page(R(4)) == 2 ? -111 : lines_per_page(R(4)) == 3 ? -98 : 0;
    mem_write16(R(4) + W_OFFSET_Y, (u16)(s16at(R(4) + W_OFFSET_Y) + dy));
    POP_RETURN();
}

// (window, word for the frame and the opening): the frame's animation, the
// slide targets and the window's sprites on its effective engine.
GUEST_FN(main, 0x0203B58C, ARM, main_window_open_0203B58C) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    u32 start = 0;
    if (mem_read8(R(4) + W_ENGINE) != 0 || (i32)mem_read32(CONTROL_LOCK) > 0) {
        start = 22;
    } else {
        R(0) = R(4);
        CALL(main_window_hud_busy);
        if (R(0) == 1) {
            start = 22;
        } else {
            CALL(progress_flags_present);
            if (R(0) != 0) {
                R(0) = mem_read32(PROGRESS_WORD);
                CALL(screen_fade_busy);
                if (R(0) != 0) start = 22;
            }
        }
    }
    R(0) = mem_read32(R(4) + 292);
    R(1) = R(5);
    R(2) = start;
    CALL(window_anchor_configure);
    R(0) = R(4);
    CALL(main_window_pick_slide_targets);
    // In dual view both screens' windows draw on engine 0.
    R(0) = R(4);
    CALL(surface_engine_get);
    const bool sub = R(0) != 0;
    const struct { u32 sprite, res, seq, mode; } sprites[] = {
        {W_FRAME, sub ? 57u : 52u, 0, 1}, {W_ARROW, sub ? 51u : 50u, 0, 0}, {W_MARKER, sub ? 51u : 50u, 1, 0}};
    for (const auto &s : sprites) {
        SP_ALLOC(8);
        mem_write32(SP + 0, 0);
        mem_write32(SP + 4, 0);
        R(0) = R(4) + s.sprite;
        R(1) = s.res;
        R(2) = s.seq;
        R(3) = 2;
        CALL(cell_sprite_init);
        SP_FREE(8);
    }
    for (const auto &s : sprites) sprite_restart(ctx, site_, R(4) + s.sprite, s.mode, NEXT_SITE());
    R(0) = R(4);
    R(1) = R(5);
    CALL(msg_window_anchor_reproject);
    POP_RETURN();
}

// (window, option index): chosen, and its sound played when the message
// moves on.
GUEST_FN(main, 0x0203BD48, ARM, main_window_select_choice) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write16(R(4) + W_SELECTED, (u16)R(5));
    R(0) = R(4);
    R(1) = 0;
    CALL(main_window_advance);
    if (R(0) != 0) {
        R(0) = SOUND_MANAGER;
        R(1) = (u32)s16at(R(4) + W_OPTION_SOUNDS + 2 * R(5));
        CALL(sound_effect_play);
    }
    POP_RETURN();
}

// (window, address of x, address of y): the frame's position plus the
// slide offsets.
GUEST_FN(main, 0x0203BD88, ARM, main_window_text_origin) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(msg_window_anchor_pos);
    mem_write32(R(5), mem_read32(R(5)) + (u32)s16at(R(4) + W_POS_X));
    mem_write32(R(6), mem_read32(R(6)) + (u32)s16at(R(4) + W_POS_Y));
    POP_RETURN();
}

// (window) -> 1 when a screen-0 window is to make way for the field HUD.
GUEST_FN(main, 0x0203C040, ARM, main_window_hud_busy) {
    PUSH(4, LR);
    R(4) = R(0);
    u32 busy = 0;
    if (mem_read8(R(4) + W_ENGINE) == 0) {
        if (map_bit()) busy = 1;
        const u32 hud = mem_read32(HUD_WORD);
        // Without a HUD no step range can be active.
        if (!busy && hud != 0) {
            R(0) = hud;
            R(1) = 0x8F;
            CALL(step_ranges_any_active);
            if (R(0) != 0) busy = 1;
        }
        if (!busy && mem_read8(GAME_STATE_BYTE) != 0) busy = 1;
        const u32 flow = mem_read32(COURSE_FLOW_WORD);
        if (!busy && flow != 0 && mem_read32(flow + 20) == 1) busy = 1;
    }
    R(0) = busy;
    POP_RETURN();
}

GUEST_FN(main, 0x0203BDC4, ARM, main_window_pick_slide_targets) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(COURSE_FLOW_WORD) == 0) POP_RETURN();
    R(0) = mem_read32(HUD_WORD);
    CALL(hud_shift_query);
    const u32 a = R(4) + W_RANGE_A;
    mem_write16(a, mem_read16(a + (R(0) != 0 ? 4 : 2)));
    R(0) = R(4);
    CALL(main_window_hud_busy);
    if (R(0) == 1) mem_write16(R(4) + W_RANGE_B, mem_read16(R(4) + W_RANGE_B + 4));
    POP_RETURN();
}

// (window): the text's vertical offset from the two slides this frame.
GUEST_FN(main, 0x0203BE20, ARM, main_window_slide_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write16(R(4) + W_POS_X, 0);
    mem_write16(R(4) + W_POS_Y, 0);
    const i32 placement = (i8)mem_read8(R(4) + W_PLACEMENT);
    if ((i8)mem_read8(R(4) + W_KIND) == 6 || placement == 1 || placement == 2) POP_RETURN();
    if (mem_read32(COURSE_FLOW_WORD) == 0 || mem_read8(GAME_STATE_BYTE) != 0) {
        mem_write16(R(4) + W_POS_Y, 22);
        POP_RETURN();
    }
    const u32 screen = mem_read8(R(4) + W_ENGINE);
    R(0) = mem_read32(HUD_WORD);
    CALL(hud_shift_query);
    if (R(0) != 0 && map_bit() == screen) {
        R(0) = R(4) + W_RANGE_A;
        CALL(range16_step_up);
    } else {
        R(0) = R(4) + W_RANGE_A;
        CALL(range16_step_down);
    }
    range_progress(ctx, site_, R(4) + W_RANGE_A, NEXT_SITE());
    R(3) = R(0);
    R(0) = mem_read8(R(4) + W_EASE_A + 8);
    R(1) = mem_read32(R(4) + W_EASE_A);
    R(2) = mem_read32(R(4) + W_EASE_A + 4);
    CALL(fx_ease);
    i32 y = (i32)(R(0) + 0x800) >> 12;

    if (mem_read32(GAME_MODE) != 6) {
        bool fade = false;
        if (screen == 0) {
            CALL(progress_flags_present);
            if (R(0) != 0) {
                R(0) = mem_read32(PROGRESS_WORD);
                CALL(screen_fade_busy);
                fade = R(0) != 0;
            }
        }
        if (screen == 0 && !fade && (i32)mem_read32(SLIDE_B_HOLD) <= 0) {
            R(0) = R(4);
            CALL(main_window_hud_busy);
            const bool up = R(0) == 1;
            R(0) = R(4) + W_RANGE_B;
            if (up) CALL(range16_step_up);
            else CALL(range16_step_down);
        } else {
            mem_write16(R(4) + W_RANGE_B, mem_read16(R(4) + W_RANGE_B + 4));
        }
    }
    range_progress(ctx, site_, R(4) + W_RANGE_B, NEXT_SITE());
    R(3) = R(0);
    R(0) = mem_read8(R(4) + W_EASE_B + 8);
    R(1) = mem_read32(R(4) + W_EASE_B);
    R(2) = mem_read32(R(4) + W_EASE_B + 4);
    CALL(fx_ease);
    y += (i32)(R(0) + 0x800) >> 12;
    mem_write16(R(4) + W_POS_Y, (u16)y);
    POP_RETURN();
}

// Slot 11: (window) once a frame.
GUEST_FN(main, 0x02039A18, ARM, main_window_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 screen = mem_read8(R(4) + W_ENGINE);
    if (mem_read8(GAME_STATE_BYTE) != 0 && map_bit() != screen) POP_RETURN();
    R(0) = R(4);
    CALL(msg_window_update);
    if (s16at(R(4) + W_ARROW_HOLD) > 0) mem_write16(R(4) + W_ARROW_HOLD, (u16)(s16at(R(4) + W_ARROW_HOLD) - 1));
    if (map_bit() != screen) mem_write8(R(4) + W_ARMED, 0);
    if (s16at(R(4) + W_TIMER) > 0) {
        const u32 p = mem_read32(R(4) + W_TEXT);
        if (p == 0 || mem_read16(p) == 0) {
            R(0) = R(4) + W_WORDS;
            R(1) = (u32)s16at(R(4) + W_PEN_X);
            CALL(msg_word_end);
        }
        R(0) = R(4);
        CALL(main_window_slide_update);
        R(0) = R(4);
        CALL(main_window_companion_update);
        const auto animate = [&](u32 sprite, u32 ret) {
            R(0) = R(4) + sprite;
            CALL(cell_sprite_update, ret);
        };
        if (mem_read8(R(4) + W_COMPACT)) animate(W_FRAME, NEXT_SITE());
        if (mem_read8(R(4) + W_END_SHOWN)) animate(W_END_MARK, NEXT_SITE());
        if (mem_read8(R(4) + W_ICON_SHOWN)) animate(W_ICON, NEXT_SITE());
        R(0) = R(4);
        CALL(main_window_awaits_advance);
        if (R(0) != 0 && mem_read8(R(4) + W_ARMED) == 0 && s16at(R(4) + W_ARROW_HOLD) <= 0)
            animate(W_ARROW, NEXT_SITE());
        const u32 client = mem_read32(R(4) + W_CLIENT);
        if (client != 0 && (mem_read8(client + 28) == 1 || mem_read8(client + 28) == 2)) animate(W_MARKER, NEXT_SITE());
        R(0) = R(4);
        if ((i8)mem_read8(R(4) + W_KIND) == 6) {
            CALL(island_window_frame_update);
        } else {
            R(0) = R(4) + W_POPUP;
            CALL(msg_word_popup_update);
        }
    }
    if (s16at(R(4) + W_TIMER) == 1 && mem_read8(R(4) + W_COURSE_SIDE) == map_bit()) {
        const u32 mode = mem_read8(R(4) + W_PAGE_END);
        const u32 box = mem_read32(R(4) + W_COMPANION);
        const bool options = box != 0 && mem_read16(box + B_COUNT) != 0;
        if (mode == 0 || ((mode == 2 || mode == 3) && !options)) {
            R(0) = R(4);
            R(1) = 1;
            CALL(main_window_advance);
        } else if (mode == 2 || mode == 3) {
            R(0) = R(4);
            R(1) = (u32)s16at(R(4) + W_TIMED_OPTION);
            CALL(main_window_select_choice);
        }
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203C284, ARM, main_window_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_dtor_b);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203C2CC, ARM, main_window_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_dtor_b);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203C30C, ARM, main_window_always_true) {
    R(0) = 1;
    RETURN();
}
