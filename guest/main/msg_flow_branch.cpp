// Branch conditions of conversation flows: the player's answer in the
// course's window, progress, item and event flags, live actors, a job's
// outcome, chance, and the owner's own callbacks. A set flag always picks
// branch 0 and a clear one branch 1.
#include "game_random.h"
#include "guest.h"

namespace {
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 PROGRESS_FLAGS_WORD = 0x027E0F74;
constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4;
constexpr u32 JOB_OBJECT = 0x027E0D54;

// Manager fields.
constexpr u32 M_EVENT_BITS = 76;
// Window fields.
constexpr u32 W_TIMER = 348, W_ANSWER = 1398;
// Item manager fields.
constexpr u32 I_CURRENCY = 34;
// Job object fields.
constexpr u32 J_BUSY = 13, J_RESULT = 15;
// Client fields.
constexpr u32 C_CALLBACKS = 4, C_OWNER = 20;

constexpr u32 FIRST_CALLBACK_KIND = 15, LAST_CALLBACK_KIND = 46;
constexpr u32 ITEM_FLAG_BASE = 96;

// A random choice below m; no choices means branch 0 without a draw.
u32 draw_below(u32 m) { return m == 0 ? 0 : game_random::below(game_random::step(), m); }
u32 flag_branch(u32 set) { return set != 0 ? 0 : 1; }
}  // namespace

// (client, branch node) -> the branch to take, -1 while undecided.
GUEST_FN(main, 0x02037B44, ARM, msg_flow_eval_branch) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 choices = mem_read8(R(5) + 1);
    const u32 kind = mem_read16(R(5) + 2);
    const u32 n = mem_read16(R(5) + 4);
    u32 result;
    switch (kind) {
    case 1:
    case 2:
    case 3: {
        R(0) = MSG_MANAGER;
        CALL(msg_mgr_pick_window);
        const u32 window = R(0);
        if ((i16)mem_read16(window + W_TIMER) > 0) {
            result = 0xFFFFFFFF;  // the question is still on screen
            break;
        }
        const u32 answer = mem_read16(window + W_ANSWER);
        result = (i32)answer < (i32)choices ? answer : draw_below(choices);
        break;
    }
    case 4:
        R(0) = mem_read32(PROGRESS_FLAGS_WORD);
        R(1) = n;
        CALL(progress_flag_test);
        result = flag_branch(R(0));
        break;
    case 5:
        R(0) = mem_read32(ACTOR_MANAGER_WORD);
        R(1) = 0;
        CALL(actor_count_alive);
        result = (i32)R(0) > 0 ? 1 : 0;
        break;
    case 7:
        if (mem_read8(JOB_OBJECT + J_BUSY) != 0) result = 0xFFFFFFFF;
        else result = mem_read8(JOB_OBJECT + J_RESULT) != 0 ? 1 : 0;
        break;
    case 8:
        // Bit numbers past 63 read on into the next object, as the game
        // has it; only reads happen here.
        result = flag_branch((mem_read32(MSG_MANAGER + M_EVENT_BITS + 4 * (n >> 5)) >> (n & 31)) & 1);
        break;
    case 11:
        result = (i32)draw_below(100) < (i32)n ? 1 : 0;
        break;
    case 13:
        result = (i32)mem_read16(mem_read32(ITEM_MANAGER_WORD) + I_CURRENCY) >= (i32)n ? 0 : 1;
        break;
    case 14:
    case 47:
        R(0) = mem_read32(ITEM_MANAGER_WORD);
        R(1) = kind == 47 ? n + ITEM_FLAG_BASE : n;
        CALL(itemmgr_flag_test);
        result = flag_branch(R(0));
        break;
    default:
        if (kind >= FIRST_CALLBACK_KIND && kind <= LAST_CALLBACK_KIND) {
            const u32 slot = (kind - FIRST_CALLBACK_KIND) % 4;
            const u32 callback = mem_read32(R(4) + C_CALLBACKS + 4 * slot);
            if (callback == 0) {
                R(0) = 0;
                POP_RETURN();
            }
            R(0) = mem_read32(R(4) + C_OWNER);
            R(1) = R(5);
            CALL_REG(callback);
            POP_RETURN();  // the callback's word as it is
        }
        // 0, 6, 9, 10, 12 and 48 on: a random branch.
        result = draw_below(choices);
        break;
    }
    R(0) = (u32)(i32)(i8)result;
    POP_RETURN();
}
