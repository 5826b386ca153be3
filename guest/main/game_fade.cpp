// Screen fades: each ScreenFade counts frames and produces a brightness
// level from -16 (black) through 0 to 16 (white); the fade manager steps the
// registered fades once a frame and hands the current one's level to the
// MASTER_BRIGHT registers in the display thread.
#include "guest.h"

namespace {

constexpr u32 BRIGHT_A = 0x0400006C, BRIGHT_B = 0x0400106C;
constexpr u32 POWCNT1 = 0x04000304;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 OVL_SLOT0 = 0x027E0900;
constexpr u32 MUSIC_MANAGER = 0x020EEC08;
constexpr u32 ENGINE_SOUND_REQUEST = 0x027E1010;

// ScreenFade fields.
constexpr u32 F_STATE = 0, F_SCREENS = 4, F_LEVEL = 8, F_START_A = 12, F_START_B = 16;
constexpr u32 F_LENGTH = 20, F_OUT_LEN = 22, F_HOLD = 24, F_IN_LEN = 26, F_COUNTER = 28;
constexpr u32 F_BLACK = 32, F_BACK = 33, F_ACTIVE = 34;
enum : u32 { DARK = 0, SHOWN = 1, FADING_IN = 2, FADING_OUT = 3 };

// FadeManager fields.
constexpr u32 M_COUNT = 0, M_ITEMS = 4, M_CURRENT = 68, M_CAPACITY = 16;

// GameState fields.
constexpr u32 GS_FADE = 204, GS_FADE_BYTE = 258;

}  // namespace

// fade_init(fade): dark at -16 on both engines, ready to fade in.
GUEST_FN(main, 0x0202AB60, THUMB, fade_init) {
    const u32 f = R(0);
    mem_write32(f + F_STATE, DARK);
    mem_write32(f + F_SCREENS, 0);
    mem_write32(f + F_LEVEL, (u32)-16);
    mem_write32(f + F_START_A, (u32)-16);
    mem_write32(f + F_START_B, (u32)-16);
    mem_write16(f + F_LENGTH, 32);
    mem_write16(f + F_OUT_LEN, 32);
    mem_write16(f + F_HOLD, 0);
    mem_write16(f + F_IN_LEN, 32);
    mem_write32(f + F_COUNTER, 0);
    mem_write8(f + F_BLACK, 1);
    mem_write8(f + F_BACK, 0);
    mem_write8(f + F_ACTIVE, 1);
    RETURN();
}

// fade_start(fade, frames, screens, state): the engines' levels as they
// stand now are kept as the start levels.
GUEST_FN(main, 0x0202AB90, THUMB, fade_start) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    mem_write32(R(4) + F_STATE, R(7));
    mem_write32(R(4) + F_SCREENS, R(6));
    R(0) = BRIGHT_A;
    CALL(gx_get_master_brightness);
    mem_write32(R(4) + F_START_A, R(0));
    R(0) = BRIGHT_B;
    CALL(gx_get_master_brightness);
    mem_write32(R(4) + F_START_B, R(0));
    const u32 frames = (R(5) & 0xFFFF) == 0 ? 1 : (R(5) & 0xFFFF);
    mem_write16(R(4) + F_LENGTH, (u16)frames);
    mem_write32(R(4) + F_COUNTER, frames);
    mem_write8(R(4) + F_BACK, 0);
    POP_RETURN();
}

// fade_in_begin(fade, frames, screens) -> 1 when the fade was dark.
GUEST_FN(main, 0x0202ABC4, THUMB, fade_in_begin) {
    PUSH(LR);
    if (mem_read32(R(0) + F_STATE) != DARK) {
        R(0) = 0;
        POP_RETURN();
    }
    R(3) = FADING_IN;
    CALL(fade_start);
    R(0) = 1;
    POP_RETURN();
}

// fade_out_begin(fade, frames, screens) -> 1 when the fade was shown.
GUEST_FN(main, 0x0202ABDC, THUMB, fade_out_begin) {
    PUSH(LR);
    if (mem_read32(R(0) + F_STATE) != SHOWN) {
        R(0) = 0;
        POP_RETURN();
    }
    R(3) = FADING_OUT;
    CALL(fade_start);
    R(0) = 1;
    POP_RETURN();
}

// fade_out_and_back(fade, out frames, hold frames, in frames, stack:
// screens) -> 1 when the fade was shown.
GUEST_FN(main, 0x0202ABF4, THUMB, fade_out_and_back) {
    PUSH(4-7, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + F_STATE) != SHOWN) {
        R(0) = 0;
        POP_RETURN();
    }
    u32 out = R(1) & 0xFFFF;
    const u32 hold = R(2) & 0xFFFF;
    u32 in = R(3) & 0xFFFF;
    if (out == 0) out = 1;
    if (in == 0) in = 1;
    R(5) = out;
    R(6) = hold;
    R(7) = in;
    mem_write32(R(4) + F_STATE, FADING_OUT);
    mem_write32(R(4) + F_SCREENS, STACK_ARG(4));
    R(0) = BRIGHT_A;
    CALL(gx_get_master_brightness);
    mem_write32(R(4) + F_START_A, R(0));
    R(0) = BRIGHT_B;
    CALL(gx_get_master_brightness);
    mem_write32(R(4) + F_START_B, R(0));
    mem_write16(R(4) + F_LENGTH, (u16)R(5));
    mem_write16(R(4) + F_OUT_LEN, (u16)R(5));
    mem_write32(R(4) + F_COUNTER, R(5));
    mem_write16(R(4) + F_HOLD, (u16)R(6));
    mem_write16(R(4) + F_IN_LEN, (u16)R(7));
    mem_write8(R(4) + F_BACK, 1);
    R(0) = 1;
    POP_RETURN();
}

// fade_update(fade, frames elapsed): one step of the state machine; the
// level is only stored, the display thread writes the hardware.
GUEST_FN(main, 0x0202AC48, ARM, fade_update) {
    const u32 f = R(0);
    const i32 frames = (i32)R(1);
    if (mem_read8(f + F_ACTIVE) == 0) RETURN();
    const i32 dark = mem_read8(f + F_BLACK) != 0 ? -16 : 16;
    auto count_down = [&]() -> i32 {
        i32 counter = (i32)mem_read32(f + F_COUNTER);
        if (counter > 0) counter -= frames;
        mem_write32(f + F_COUNTER, (u32)counter);
        return counter;
    };
    auto progress = [&](i32 counter) -> i32 {   // (counter << 12) / length
        return sdiv32((i32)((u32)counter << 12), (i32)mem_read16(f + F_LENGTH));
    };
    auto phase = [&](u32 state, u32 length) {
        mem_write32(f + F_STATE, state);
        mem_write16(f + F_LENGTH, (u16)length);
        mem_write32(f + F_COUNTER, length);
    };
    switch (mem_read32(f + F_STATE)) {
    case DARK:
        mem_write32(f + F_LEVEL, (u32)dark);
        if (mem_read8(f + F_BACK) == 0) break;
        if (count_down() > 0) break;
        mem_write32(f + F_COUNTER, 0);
        phase(FADING_IN, mem_read16(f + F_IN_LEN));
        break;
    case SHOWN:
        mem_write32(f + F_LEVEL, 0);
        break;
    case FADING_IN: {
        const i32 counter = count_down();
        if (counter > 0) {
            mem_write32(f + F_LEVEL, (u32)(i32)(((i64)progress(counter) * dark + 2048) >> 12));
        } else {
            mem_write32(f + F_COUNTER, 0);
            mem_write32(f + F_STATE, SHOWN);
            mem_write32(f + F_LEVEL, 0);
            mem_write8(f + F_BACK, 0);
        }
        break;
    }
    case FADING_OUT: {
        const i32 counter = count_down();
        if (counter > 0) {
            mem_write32(f + F_LEVEL, (u32)(i32)(((i64)(4096 - progress(counter)) * dark + 2048) >> 12));
        } else {
            mem_write32(f + F_COUNTER, 0);
            mem_write32(f + F_LEVEL, (u32)dark);
            if (mem_read8(f + F_BACK) != 0) {
                const u32 hold = mem_read16(f + F_HOLD);
                if (hold != 0) phase(DARK, hold);
                else phase(FADING_IN, mem_read16(f + F_IN_LEN));
            } else {
                mem_write32(f + F_STATE, DARK);
            }
        }
        break;
    }
    default:
        break;
    }
    RETURN();
}

// ---- The fade manager ------------------------------------------------------------

// fade_mgr_add(fade) -> 1 when registered.
GUEST_FN(main, 0x0202AB3C, THUMB, fade_mgr_add) {
    R(1) = R(0);
    R(0) = FADE_MANAGER;
    TAIL(fade_list_add);
}

// fade_mgr_remove(fade) -> fade.
GUEST_FN(main, 0x0202AB4C, THUMB, fade_mgr_remove) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = R(4);
    R(0) = FADE_MANAGER;
    CALL(fade_list_remove);
    R(0) = R(4);
    POP_RETURN();
}

// fade_mgr_contains(manager, fade) -> 0/1.
GUEST_FN(main, 0x0202D640, ARM, fade_mgr_contains) {
    PUSH(LR);
    const u32 value = SP_ALLOC(8);
    mem_write32(value, R(1));
    R(2) = R(0) + M_ITEMS;
    R(1) = mem_read32(R(0) + M_COUNT);
    R(0) = value;
    CALL(ptr_array_contains);
    SP_FREE(8);
    POP_RETURN();
}

// ptr_array_contains(address of the value, n, items) -> 0/1.
GUEST_FN(main, 0x0202D664, THUMB, ptr_array_contains) {
    const u32 value = mem_read32(R(0));
    const i32 n = (i32)R(1);
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        if (mem_read32(R(2) + 4u * (u32)i) == value) {
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

// fade_list_add(manager, fade) -> 0/1: capacity 16, no duplicates.
GUEST_FN(main, 0x0202D68C, THUMB, fade_list_add) {
    PUSH(LR);
    const u32 frame = SP_ALLOC(8);       // sp+0: duplicates flag; sp+4: the value
    mem_write32(frame, 0);
    mem_write32(frame + 4, R(1));
    R(2) = R(0) + M_COUNT;
    R(3) = R(0) + M_ITEMS;
    R(0) = frame + 4;
    R(1) = M_CAPACITY;
    CALL(ptr_list_add);
    SP_FREE(8);
    POP_RETURN();
}

// ptr_list_add(address of the value, capacity, address of the count, items,
// stack byte: duplicates allowed) -> 0/1.
GUEST_FN(main, 0x0202D6A8, THUMB, ptr_list_add) {
    PUSH(LR);
    const u32 value_at = R(0);
    const i32 capacity = (i32)R(1);
    const u32 count_at = R(2);
    const u32 items = R(3);
    const i32 count = (i32)mem_read32(count_at);
    if (count >= capacity) {
        R(0) = 0;
        POP_RETURN();
    }
    if ((STACK_ARG(4) & 0xFF) == 0) {
        R(0) = value_at;
        R(1) = (u32)count;
        R(2) = items;
        CALL(ptr_array_contains);
        if (R(0) != 0) {
            R(0) = 0;
            POP_RETURN();
        }
    }
    mem_write32(items + 4u * (u32)count, mem_read32(value_at));
    mem_write32(count_at, (u32)count + 1);
    R(0) = 1;
    POP_RETURN();
}

// fade_list_remove(manager, fade) -> 0/1; a removed current fade leaves no
// current fade.
GUEST_FN(main, 0x0202D6E0, THUMB, fade_list_remove) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 value = SP_ALLOC(8);
    mem_write32(value, R(5));
    R(0) = value;
    R(1) = R(4) + M_COUNT;
    R(2) = R(4) + M_ITEMS;
    CALL(ptr_list_remove);
    SP_FREE(8);
    if (R(0) != 0 && mem_read32(R(4) + M_CURRENT) == R(5)) mem_write32(R(4) + M_CURRENT, 0);
    POP_RETURN();
}

// ptr_list_remove(address of the value, address of the count, items) ->
// 0/1: the first equal entry goes, later entries move down one slot.
GUEST_FN(main, 0x0202D708, ARM, ptr_list_remove) {
    const u32 value = mem_read32(R(0));
    const u32 count_at = R(1);
    const u32 items = R(2);
    const i32 count = (i32)mem_read32(count_at);
    i32 found = -1;
    for (i32 i = 0; i < count; i++) {
        LOOP_BACK();
        const u32 slot = items + 4u * (u32)i;
        if (found < 0) {
            if (mem_read32(slot) == value) found = i;
        } else {
            mem_write32(slot - 4, mem_read32(slot));
        }
    }
    if (found < 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(count_at, (u32)count - 1);
    R(0) = 1;
    RETURN();
}

// fade_mgr_set_current(manager, fade or 0) -> 1 unless the fade is not
// registered.
GUEST_FN(main, 0x0202D778, ARM, fade_mgr_set_current) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) != 0) {
        CALL(fade_mgr_contains);
        if (R(0) == 0) POP_RETURN();
    }
    mem_write32(R(4) + M_CURRENT, R(5));
    R(0) = 1;
    POP_RETURN();
}

// fade_mgr_current_busy(manager) -> 1 while the current fade is not shown.
GUEST_FN(main, 0x0202D7A8, ARM, fade_mgr_current_busy) {
    const u32 current = mem_read32(R(0) + M_CURRENT);
    R(0) = (current != 0 && mem_read32(current + F_STATE) != SHOWN) ? 1 : 0;
    RETURN();
}

// fade_mgr_update_all(manager, frames): the count is read again each round.
GUEST_FN(main, 0x0202D7C4, ARM, fade_mgr_update_all) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (R(6) = 0; (i32)R(6) < (i32)mem_read32(R(4) + M_COUNT); R(6)++) {
        LOOP_BACK();
        const u32 fade = mem_read32(R(4) + M_ITEMS + 4 * R(6));
        if (fade == 0) continue;
        R(0) = fade;
        R(1) = R(5);
        CALL(fade_update);
    }
    POP_RETURN();
}

// fade_mgr_apply_brightness(manager, sub-screen flag): the current fade's
// level to the engine or engines its screens field names; engine B only
// with the sub-screen flag.
GUEST_FN(main, 0x0202D80C, ARM, fade_mgr_apply_brightness) {
    PUSH(4, 5, LR);
    const u32 current = mem_read32(R(0) + M_CURRENT);
    R(5) = R(1);
    i32 level_a, level_b;
    if (current == 0) {
        level_a = level_b = 0;
    } else {
        const i32 level = (i32)mem_read32(current + F_LEVEL);
        const i32 start_a = (i32)mem_read32(current + F_START_A);
        const i32 start_b = (i32)mem_read32(current + F_START_B);
        const bool a_on_top = (mem_read32(POWCNT1) & 0x8000) != 0;
        switch (mem_read32(current + F_SCREENS)) {
        case 0: level_a = level_b = level; break;
        case 1: level_a = a_on_top ? level : start_a; level_b = a_on_top ? start_b : level; break;
        case 2: level_a = a_on_top ? start_a : level; level_b = a_on_top ? level : start_b; break;
        default: POP_RETURN();
        }
    }
    R(4) = (u32)level_b;
    R(0) = BRIGHT_A;
    R(1) = (u32)level_a;
    CALL(gx_set_master_brightness);
    if (R(5) != 0) {
        R(0) = BRIGHT_B;
        R(1) = R(4);
        CALL(gx_set_master_brightness);
    }
    POP_RETURN();
}

// ---- The game's main fade ----------------------------------------------------------

// game_fade_out_start(state, white, byte) -> 1 when the main fade started
// fading out.
GUEST_FN(main, 0x0202CEB0, THUMB, game_fade_out_start) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(4) + GS_FADE;
    R(1) = 32;
    R(2) = 0;
    CALL(fade_out_begin);
    if (R(0) == 0) POP_RETURN();
    mem_write8(R(4) + GS_FADE_BYTE, (u8)R(6));
    mem_write8(R(4) + GS_FADE + F_BLACK, R(5) == 0 ? 1 : 0);
    R(0) = FADE_MANAGER;
    R(1) = R(4) + GS_FADE;
    CALL(fade_mgr_set_current);
    if (mem_read32(OVL_SLOT0) != 0xFFFFFFFF) {
        R(0) = MUSIC_MANAGER;
        R(1) = 32;
        CALL(music_stop);
        mem_write32(ENGINE_SOUND_REQUEST, 0xFFFFFFFF);
    }
    R(0) = 1;
    POP_RETURN();
}

// game_state_fade_detach(state) -> state.
GUEST_FN(main, 0x0202D09C, ARM, game_state_fade_detach) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + GS_FADE;
    CALL(fade_mgr_remove);
    R(0) = R(4);
    POP_RETURN();
}
