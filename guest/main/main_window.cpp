// The main dialogue box: the message manager's windows 0 and 2. Its own
// sprites (frame, advance arrow, auto-advance marker, end marker, icon), the
// companion window and word pop-up it closes with it, the touchable-word
// table, its anchor, and the HUD requests it settles once a frame.
#include <initializer_list>
#include "guest.h"
#include "main_window.h"

using namespace main_window_fields;

namespace {
constexpr u32 CLASS_TABLE = 0x02057E14;
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 HUD_WORD = 0x027E103C;
constexpr u32 POSITIONED_WINDOW_WORD = 0x027E0CA0;  // MsgManager +56
constexpr u32 COURSE_OBJECT = 0x0211F534;
constexpr u32 TRAVEL_STATE_WORD = 0x027E1054;
constexpr u32 HUD_TEXT = 0x02057E8C;
constexpr u32 MODE_ADVENTURE = 2;
constexpr u32 COURSE_NO_TRAVEL_REQUEST = 57;

constexpr u32 WORD_ENTRIES = 32;
// CellSprite fields.
constexpr u32 S_TIME = 100, S_LENGTH = 124;
// Request fields.
constexpr u32 Q_X = 16, Q_Y = 18, Q_PLACEMENT = 20, Q_WINDOW_CHOICE = 21;

i32 timer(u32 w) { return (i16)mem_read16(w + W_TIMER); }
u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }

// The constructor's body, shared by its two entry points; its calls return
// to the entry point it runs for.
void construct(CpuContext *ctx, auto site_) {
    u32 n = 0;
    const auto ret = [&] { return site_.entry + 2 * ++n; };
    R(0) = R(4);
    R(1) = 0;
    R(2) = 0;
    CALL(msg_window_ctor, ret());
    mem_write32(R(4), CLASS_TABLE);
    mem_write32(R(4) + W_COMPANION, 0);
    for (u32 sprite : {W_FRAME, W_ARROW, W_MARKER, W_END_MARK, W_ICON}) {
        R(0) = R(4) + sprite;
        CALL(cell_sprite_ctor, ret());
    }
    mem_write32(R(4) + W_POPUP + 0, R(4));
    mem_write32(R(4) + W_POPUP + 4, 0);
    mem_write32(R(4) + W_POPUP + 8, 0);
    for (u32 off : {12u, 14u, 16u}) mem_write16(R(4) + W_POPUP + off, 0);
    mem_write32(R(4) + W_WORDS, R(4));
    for (u32 i = 0; i < WORD_ENTRIES; i++) mem_write32(R(4) + W_WORDS + 4 + 8 * i, 0);
    R(0) = R(4) + W_WORDS;
    CALL(msg_word_table_clear, ret());
    R(0) = R(4) + W_RANGE_A;
    CALL(range16_init, ret());
    mem_write32(R(4) + 1340, 0);
    mem_write32(R(4) + 1344, 0xFFFF8000);
    mem_write8(R(4) + 1348, 3);
    R(0) = R(4) + W_RANGE_B;
    CALL(range16_init, ret());
    mem_write32(R(4) + 1360, 0);
    mem_write32(R(4) + 1364, 0x16000);
    mem_write8(R(4) + 1368, 3);
    mem_write32(R(4) + W_END_X, 0xFFFFFFFF);
    mem_write32(R(4) + W_END_Y, 0xFFFFFFFF);
    for (u32 off : {W_ARROW_HOLD, W_POS_X, W_POS_Y, W_TIMED_OPTION, W_LINE_COUNT, W_SELECTED}) mem_write16(R(4) + off, 0);
    mem_write16(R(4) + W_HOLD_TIME, 3);
    mem_write8(R(4) + W_PRINT_TARGET, 0);
    mem_write8(R(4) + W_PLACEMENT, 0xFF);
    // +1412 (end marker shown) is left as it is: the page routines set it.
    for (u32 off : {W_HAS_OPTIONS, 1405u, 1406u, W_ARMED, W_COMPACT, W_HUD_BYTE151, W_HUD_PANEL,
                    W_HUD_BYTE41, W_ICON_SHOWN, W_COURSE_SIDE})
        mem_write8(R(4) + off, 0);
    R(0) = R(4) + W_OWN_ANCHOR;
    R(1) = R(4);
    CALL(window_anchor_ctor, ret());
    mem_write32(R(4) + W_ANCHOR, R(4) + W_OWN_ANCHOR);
    R(0) = R(4);
    CALL(main_window_init_widths, ret());

    R(0) = R(4);
    CALL(surface_engine_get, ret());
    const bool sub = R(0) != 0;
    const struct { u32 sprite, group, sequence, one_shot; } sprites[] = {
        {W_FRAME, sub ? 57u : 52u, 0, 1}, {W_ARROW, sub ? 51u : 50u, 0, 0}, {W_MARKER, sub ? 51u : 50u, 1, 0}};
    for (const auto &s : sprites) {
        SP_ALLOC(8);
        mem_write32(SP + 0, 0);
        mem_write32(SP + 4, 0);
        R(0) = R(4) + s.sprite;
        R(1) = s.group;
        R(2) = s.sequence;
        R(3) = 2;
        CALL(cell_sprite_init, ret());
        SP_FREE(8);
    }
    for (const auto &s : sprites) {
        SP_ALLOC(8);
        mem_write32(SP + 0, 0);  // no random start
        R(0) = R(4) + s.sprite;
        R(1) = s.one_shot;
        R(2) = 0;
        R(3) = 0;
        CALL(cell_sprite_start_sequence, ret());
        SP_FREE(8);
    }
    R(0) = R(4);
}
}  // namespace

// (window) -> window: the entry a derived class runs before installing its
// own table.
GUEST_FN(main, 0x02039570, THUMB, main_window_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    construct(ctx, site_);
    POP_RETURN();
}

// (window) -> window: the entry the manager's set-up uses.
GUEST_FN(main, 0x020397B4, THUMB, main_window_ctor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    construct(ctx, site_);
    POP_RETURN();
}

// (window): the surface set up again on the window's own engine.
GUEST_FN(main, 0x020399F8, THUMB, main_window_resetup) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_clear_cell_source);
    SP_ALLOC(8);
    mem_write32(SP, 2);
    R(0) = R(4);
    R(1) = mem_read8(R(4) + W_ENGINE);
    R(2) = 0;
    R(3) = 0;
    CALL(sprite_text_setup);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02039C64, ARM, main_window_init_widths) {
    for (u32 i = 0; i < 4; i++) mem_write16(R(0) + W_OPTION_SOUNDS + 2 * i, 26);
    RETURN();
}

// (window) -> the row of the current line within its page.
GUEST_FN(main, 0x0203A2C8, ARM, main_window_page_row) {
    PUSH(LR);
    const u32 w = R(0);
    R(0) = (u32)(i32)(i16)mem_read16(w + W_LINE_COUNT);
    R(1) = mem_read8(mem_read32(w + W_INF1) + 6);
    CALL(int_mod);
    POP_RETURN();
}

// Slot 18: the companion and the word pop-up close with the window.
GUEST_FN(main, 0x0203A2E4, ARM, main_window_close) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 companion = mem_read32(R(4) + W_COMPANION);
    if (companion != 0 && timer(companion) > 0) {
        R(0) = companion;
        CALL(msg_window_close);
    }
    R(0) = R(4) + W_POPUP;
    CALL(msg_word_popup_close);
    POP_RETURN();
}

// Slot 20: (window, INF1 entry, text, request; the client on the stack).
GUEST_FN(main, 0x0203A7AC, ARM, main_window_open) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    if (mem_read8(DUAL_VIEW_BYTE) != 0) {
        // One conversation at a time across the two screens.
        R(0) = MSG_MANAGER;
        CALL(msg_mgr_other_window);
        if (R(0) != 0 && timer(R(0)) > 0) CALL(msg_window_close);
    }
    if (mem_read32(GAME_STATE) == MODE_ADVENTURE) {
        R(0) = mem_read32(COURSE_FLOW_WORD);
        CALL(flow_current_course_entry);
        if (R(0) == 2) {
            R(0) = COURSE_OBJECT;
            CALL(obj_child_index_valid);
            const u32 positioned = mem_read32(POSITIONED_WINDOW_WORD);
            if (R(0) == 0 && positioned != 0 && timer(positioned) > 0) {
                R(0) = positioned;
                CALL(msg_window_close);
            }
        }
    }
    mem_write8(R(4) + W_COURSE_SIDE, course_bits() & 1);
    const bool explicit_xy = (i16)mem_read16(R(7) + Q_X) >= 0 && (i16)mem_read16(R(7) + Q_Y) >= 0;
    mem_write8(R(4) + W_PLACEMENT, explicit_xy ? 0xFF : mem_read8(R(7) + Q_PLACEMENT));
    SP_ALLOC(8);
    mem_write32(SP, R(8));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(msg_window_open);
    SP_FREE(8);
    mem_write16(R(4) + W_LINE_COUNT, 0);
    if (mem_read32(COURSE_FLOW_WORD) != 0 && (course_bits() & 1) != 0 && mem_read8(R(7) + Q_WINDOW_CHOICE) != 0) {
        R(0) = mem_read32(HUD_WORD);
        R(1) = 0x80;
        R(2) = 0;
        CALL(hud_flag_bits);
    }
    POP_RETURN();
}

// (window): the frame opens again on a later page of a tall message, and
// shows fully opened otherwise.
GUEST_FN(main, 0x0203AE64, ARM, main_window_frame_page) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 frame = R(4) + W_FRAME;
    if (mem_read8(R(4) + W_PAGE) != 0 && mem_read8(mem_read32(R(4) + W_INF1) + 6) > 2) {
        mem_write32(frame + S_TIME, 0);
        R(0) = frame;
        CALL(cell_sprite_apply_frame);
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = frame;
        R(1) = 1;
        R(2) = 0;
        R(3) = 0;
        CALL(cell_sprite_start_sequence);
        SP_FREE(8);
    } else {
        mem_write32(frame + S_TIME, mem_read32(frame + S_LENGTH));
        R(0) = frame;
        CALL(cell_sprite_apply_frame);
    }
    POP_RETURN();
}

// (window): the HUD requests the window left pending, settled on the frame
// after the one that armed the sync.
GUEST_FN(main, 0x0203AED8, ARM, main_window_hud_sync) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + W_HUD_SYNC) == 0) {
        R(0) = R(4);
        CALL(msg_window_arm_hud_sync);
        POP_RETURN();
    }
    R(5) = mem_read32(HUD_WORD);
    if (R(5) != 0) {
        R(0) = R(5);
        CALL(hud_mode_not_8);
        if (R(0) == 1) {
            R(0) = R(5);
            CALL(hud_active_member);
            const u32 member = R(0);
            if (member != 0 && (mem_read32(member + 580) != 0 || mem_read8(member + 592) == 2)) {
                R(0) = R(5);
                CALL(hud_active_member);
                if (mem_read32(R(0) + 580) == R(4)) {
                    R(0) = R(5);
                    CALL(hud_member_release);
                }
            }
        }
        if (mem_read8(R(4) + W_HUD_BYTE151) != 0) {
            R(0) = R(5);
            CALL(hud_mode_valid);
            if (R(0) == 1) {
                R(0) = R(5);
                R(1) = 1;
                R(2) = 0;
                CALL(hud_set_byte151);
                mem_write8(R(4) + W_HUD_BYTE151, 0);
            }
        }
        if (mem_read8(R(4) + W_HUD_PANEL) != 0) {
            R(0) = R(5);
            R(1) = 0;
            R(2) = 2;
            CALL(hud_panel_set);
            mem_write8(R(4) + W_HUD_PANEL, 0);
        }
        if (mem_read8(R(4) + W_HUD_BYTE41) != 0) {
            R(0) = R(5);
            R(1) = 0;
            CALL(hud_set_byte41);
            mem_write8(R(4) + W_HUD_BYTE41, 0);
        }
    }
    if (mem_read32(GAME_STATE) == MODE_ADVENTURE) {
        CALL(mode_process_kind2_phase);
        const u32 phase = R(0);
        const u32 travel = mem_read32(mem_read32(TRAVEL_STATE_WORD) + 4);
        if (phase == 0 && mem_read8(travel + 153) != 0) {
            bool skip = false;
            if (mem_read32(COURSE_ID_WORD) == COURSE_NO_TRAVEL_REQUEST) {
                R(0) = mem_read32(HUD_WORD);
                CALL(hud_member_b);
                skip = R(0) == 0 || mem_read8(R(0)) == 0;
            }
            if (!skip) {
                CALL(course_request_41);
                R(0) = mem_read32(HUD_WORD);
                R(1) = HUD_TEXT;
                CALL(hud_member_set_text);
            }
        }
    }
    R(0) = R(4);
    CALL(msg_window_arm_hud_sync);
    POP_RETURN();
}
