// Event commands: the game actions a conversation's event nodes (and the
// overlays' own command lists) ask for. Each run tells the caller how to go
// on: 0 run the same command again next frame, 1 go on next frame, 2 go on
// at once, 3 jump to the record's flow label.
#include "guest.h"

namespace {
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 PROGRESS_FLAGS_WORD = 0x027E0F74;
constexpr u32 PLAYER_CONTROLLER_WORD = 0x027E0FC8;
constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4;
constexpr u32 HUD_WORD = 0x027E103C;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;
constexpr u32 CONTROL_LOCK = 0x027E0DB0;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 MUSIC_MANAGER = 0x020EEC08;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 MUSIC_TABLE = 0x0205699C;   // music sequence numbers, one word each
constexpr u32 EFFECT_TABLE = 0x020569A8;  // sound-effect numbers, one word each
constexpr u32 BATTLE_OBJECT_WORD = 0x02137BE4;

// Manager fields.
constexpr u32 M_LOCK_MARK = 12, M_TALK_SOUND = 16, M_EVENT_BITS = 76;
constexpr u32 EVENT_BIT_COUNT = 64;
// Client fields.
constexpr u32 C_MODE = 28, C_COUNTDOWN = 30;
constexpr u8 MODE_OFF = 0, MODE_AUTO = 1, MODE_AUTO_JOB = 2, MODE_TIMED = 3;
// Record fields.
constexpr u32 E_COMMAND = 1, E_OPERAND = 4;
constexpr u32 PLAYER_EVENT_LIMIT = 136;
constexpr u16 PLAYER_EVENT_RUNNING = 0x7FFF;
constexpr u32 MUSIC_VOLUME = 127;
constexpr u32 DESTINATION_SIZE = 24;
// Course flow and travel object fields.
constexpr u32 F_TRAVEL = 40, T_BUSY = 52;
// Camera holder and item manager fields.
constexpr u32 CAMERA_MANAGER = 4, I_PLAY_TIME = 12;

constexpr u32 WAIT = 0, NEXT_FRAME = 1, AT_ONCE = 2, JUMP = 3;

i32 countdown(u32 client) { return (i16)mem_read16(client + C_COUNTDOWN); }

// Event bit n of the manager. The 64 bits end where the next object of
// fast data memory begins, so a larger number changes nothing.
void event_bit(u32 n, bool set) {
    if (n >= EVENT_BIT_COUNT) return;
    const u32 word = MSG_MANAGER + M_EVENT_BITS + 4 * (n >> 5);
    const u32 bit = 1u << (n & 31);
    mem_write32(word, set ? mem_read32(word) | bit : mem_read32(word) & ~bit);
}
}  // namespace

// (client, command record) -> 0, 1, 2 or 3.
GUEST_FN(main, 0x02037F14, ARM, event_cmd_exec) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 command = mem_read8(R(5) + E_COMMAND);
    const u32 n = mem_read32(R(5) + E_OPERAND);
    const u32 lo = mem_read16(R(5) + E_OPERAND), hi = mem_read16(R(5) + E_OPERAND + 2);

    // The timed commands' common tail: finished once the countdown has run
    // out (which also ends an auto-advance mode), else one frame step off.
    auto timed_wait = [&]() -> u32 {
        if (countdown(R(4)) <= 0) {
            mem_write16(R(4) + C_COUNTDOWN, 0);
            mem_write8(R(4) + C_MODE, MODE_OFF);
            return AT_ONCE;
        }
        CALL(frame_step_scaled);
        i32 left = countdown(R(4)) - (i32)R(0);
        if (left < 0) left = 0;
        mem_write16(R(4) + C_COUNTDOWN, (u16)left);
        return WAIT;
    };

    u32 result = NEXT_FRAME;
    switch (command) {
    case 0:
    case 1:
        R(0) = mem_read32(PROGRESS_FLAGS_WORD);
        R(1) = n;
        R(2) = command == 0 ? 1 : 0;
        CALL(progress_flag_set);
        result = AT_ONCE;
        break;
    case 4:
        if (n >= PLAYER_EVENT_LIMIT) break;
        result = WAIT;
        if (countdown(R(4)) == 0) {
            // A refused start is tried again next frame.
            R(0) = mem_read32(PLAYER_CONTROLLER_WORD);
            R(1) = n;
            CALL(player_enter_event_mode);
            if (R(0) != 0) mem_write16(R(4) + C_COUNTDOWN, PLAYER_EVENT_RUNNING);
            break;
        }
        R(0) = mem_read32(PLAYER_CONTROLLER_WORD);
        CALL(player_event_mode_active);
        if (R(0) != 0) {
            mem_write16(R(4) + C_COUNTDOWN, PLAYER_EVENT_RUNNING);
        } else {
            mem_write16(R(4) + C_COUNTDOWN, 0);
            result = AT_ONCE;
        }
        break;
    case 5:
    case 6:
        event_bit(n, command == 5);
        result = AT_ONCE;
        break;
    case 7:
        R(0) = mem_read32(BATTLE_OBJECT_WORD);
        CALL(battle_state8_set_5);
        break;
    case 8:
        R(0) = GAME_STATE;
        R(1) = 1;
        R(2) = 1;
        CALL(game_fade_out_start);
        break;
    case 10:
        R(0) = mem_read32(ITEM_MANAGER_WORD);
        R(1) = n;
        R(2) = 1;
        CALL(itemmgr_add_currency);
        result = AT_ONCE;
        break;
    case 11:
        R(0) = CONTROL_LOCK;
        R(1) = 0;
        R(2) = 1;
        R(3) = 0;
        CALL(control_lock_on);
        mem_write8(MSG_MANAGER + M_LOCK_MARK, 1);
        result = AT_ONCE;
        break;
    case 12:
        R(0) = CONTROL_LOCK;
        R(1) = 0;
        CALL(control_lock_off);
        mem_write8(MSG_MANAGER + M_LOCK_MARK, 0);
        result = AT_ONCE;
        break;
    case 13: {
        // The flow stays on this node while the scene change takes over.
        const u32 request = SP_ALLOC(DESTINATION_SIZE);
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        R(1) = n;
        R(2) = request;
        CALL(scene_map_point_get);
        if (R(0) == 0) {
            SP_FREE(DESTINATION_SIZE);
            break;
        }
        const u32 flow = mem_read32(COURSE_FLOW_WORD);
        if (mem_read8(mem_read32(flow + F_TRAVEL) + T_BUSY) == 0) {
            R(0) = flow;
            R(1) = request;
            R(2) = 1;
            // Whatever overlay holds load slot B serves this address.
            CALL_REG(FN_PTR(scene_goto_checked));
        }
        SP_FREE(DESTINATION_SIZE);
        result = WAIT;
        break;
    }
    case 14:
        result = JUMP;
        break;
    case 18:
        if (mem_read8(R(4) + C_MODE) == MODE_OFF) {
            mem_write16(R(4) + C_COUNTDOWN, (u16)(2 * n));
            mem_write8(R(4) + C_MODE, MODE_TIMED);
            result = WAIT;
        } else {
            result = timed_wait();
        }
        break;
    case 20:
        R(0) = mem_read32(HUD_WORD);
        CALL(hud_reset_upload_record);
        break;
    case 21:
        if (n == 0) mem_write8(R(4) + C_MODE, MODE_AUTO);
        else if (n == 1) mem_write8(R(4) + C_MODE, MODE_AUTO_JOB);
        result = AT_ONCE;
        break;
    case 70: {
        const u32 items = mem_read32(ITEM_MANAGER_WORD);
        mem_write32(items + I_PLAY_TIME, mem_read32(items + I_PLAY_TIME) + lo * 3600 + hi * 60);
        result = AT_ONCE;
        break;
    }
    case 71:
        CALL(player_mode_get_2);
        CALL(carried_actor_drop);
        result = AT_ONCE;
        break;
    case 74:
    case 75:
        R(0) = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + CAMERA_MANAGER);
        R(1) = command == 74 ? 1 : 0;
        CALL(camera_modes_broadcast);
        result = AT_ONCE;
        break;
    case 80:
        R(0) = MUSIC_MANAGER;
        R(1) = mem_read32(MUSIC_TABLE + 4 * lo);
        R(2) = hi;
        R(3) = MUSIC_VOLUME;
        CALL(music_play);
        result = AT_ONCE;
        break;
    case 81:
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_area_player_pos_test);
        R(1) = R(0);
        R(0) = MUSIC_MANAGER;
        R(2) = n;
        R(3) = MUSIC_VOLUME;
        CALL(music_play);
        result = AT_ONCE;
        break;
    case 82:
        if (mem_read8(R(4) + C_MODE) == MODE_OFF) {
            R(0) = MUSIC_MANAGER;
            R(1) = n;
            CALL(music_stop);
            mem_write16(R(4) + C_COUNTDOWN, (u16)n);
            mem_write8(R(4) + C_MODE, MODE_TIMED);
            result = WAIT;
        } else {
            result = timed_wait();
        }
        break;
    case 90:
        mem_write16(MSG_MANAGER + M_TALK_SOUND, (u16)n);
        result = AT_ONCE;
        break;
    case 91:
        mem_write16(MSG_MANAGER + M_TALK_SOUND, 0);
        result = AT_ONCE;
        break;
    case 92:
        R(0) = SOUND_MANAGER;
        R(1) = mem_read32(EFFECT_TABLE + 4 * n);
        R(2) = 0;
        CALL(sound_effect_play);
        result = AT_ONCE;
        break;
    case 254:
        if (lo == 0) {
            R(0) = 0;
            R(1) = (u32)(i32)(i16)hi;
            CALL(scene_counter_add);
        }
        result = AT_ONCE;
        break;
    case 255:
        R(0) = mem_read32(ITEM_MANAGER_WORD);
        R(1) = n;
        CALL(itemmgr_flag_set);
        result = AT_ONCE;
        break;
    default:
        break;  // every other command: nothing, go on next frame
    }
    R(0) = result;
    POP_RETURN();
}
