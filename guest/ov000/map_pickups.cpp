// Pickups that map objects leave behind: a weighted roll over a row of the
// adventure mode's drop tables, the sea courses' variants, a scatter or a
// parameter drawn for some kinds and a first throw after the spawn; and the
// two tests map objects make before they react to the player.
#include "guest.h"
#include "../main/game_random.h"

namespace {

constexpr u32 STATE_CURRENT = 0x027E077C, STATE_REQUESTED = 0x027E0780;
constexpr u32 HUD_WORD = 0x027E103C, PLAYER_BODY_WORD = 0x027E0F90, PLAYER_CONTROLLER_WORD = 0x027E0FC8;
constexpr u32 PROGRESS_WORD = 0x027E0F74, MSG_ACTIVE = 0x027E0C6C;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, SPAWNER_WORD = 0x027E0FE8, ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 PLAYER_HEALTH = 10;
constexpr u32 SEA_COURSE = 2;

constexpr u32 DROP_KINDS = 17;
constexpr u32 CODE_NULL = 0x4E554C4C, CODE_HART = 0x48415254, CODE_SHRT = 0x53485254;
// The land item overlay's currency pickup; the sea overlay's lies 0xFD above
// in the second letter.
constexpr u32 CODE_CURRENCY = 0x4D554E54, CODE_SEA_CURRENCY = CODE_CURRENCY + 0x00FD0000;
constexpr u32 CODE_FLTM = 0x464C544D, CODE_FLBM = 0x464C424D, CODE_FLAL = 0x464C414C, CODE_FLBT = 0x464C4254,
              CODE_LSTM = 0x4C53544D, CODE_KOKO = 0x4B4F4B4F;

// MapObjectBase and ActorBase fields.
constexpr u32 MO_YAW = 12, MO_POSITION = 24;
constexpr u32 ACTOR_CODE = 4, ACTOR_VELOCITY = 96;
constexpr u32 SP_PARAM0 = 0, SP_YAW = 20;

bool field_pickup(u32 code) {
    return code == CODE_FLTM || code == CODE_FLBM || code == CODE_FLAL || code == CODE_FLBT || code == CODE_LSTM;
}

u32 draw_below(u32 n) { return game_random::below(game_random::step(), n); }

// The four tests of plain play, in their order.
bool player_free(CpuContext *ctx, auto site_, u32 ret_hud, u32 ret_controller) {
    if (mem_read32(STATE_CURRENT) != 1 || mem_read32(STATE_REQUESTED) != 1) return false;
    R(0) = mem_read32(HUD_WORD);
    CALL_REG(FN_PTR(entry_kind_not_256), ret_hud);
    if (R(0) != 0) return false;
    if ((i16)mem_read16(mem_read32(PLAYER_BODY_WORD) + PLAYER_HEALTH) <= 0) return false;
    const u32 controller = mem_read32(PLAYER_CONTROLLER_WORD);
    if (controller == 0) return true;
    R(0) = controller;
    CALL(flag95_is_clear, ret_controller);
    return R(0) != 0;
}

}  // namespace

GUEST_FN(ov000, 0x0208C344, ARM, player_free_test_no_fade) {
    PUSH(LR);
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(screen_fade_busy);
    if (R(0) != 0 || mem_read8(MSG_ACTIVE) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = player_free(ctx, site_, NEXT_SITE(), NEXT_SITE()) ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208C408, ARM, player_free_test) {
    PUSH(LR);
    R(0) = player_free(ctx, site_, NEXT_SITE(), NEXT_SITE()) ? 1 : 0;
    POP_RETURN();
}

// (dropping map object, drop-table row): at most one pickup actor.
GUEST_FN(ov000, 0x0208C498, ARM, pickup_spawn) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 dropper = R(4), row = R(5);
    R(0) = 0;
    R(1) = row;
    CALL(drop_kind_roll);
    const u32 kind = R(0);
    // The drop tables are the adventure overlay's: reached by address.
    R(0) = kind;
    CALL_REG(FN_PTR(drop_code_get));
    u32 code = R(0);
    if (code == CODE_NULL) POP_RETURN();
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) == SEA_COURSE) {
        if (code == CODE_HART) code = CODE_SHRT;
        else if (code == CODE_CURRENCY) code = CODE_SEA_CURRENCY;
        else POP_RETURN();
    }
    // Stack: the handle argument, the spawn parameters, the position.
    const u32 frame = SP_ALLOC(64), params = frame + 4, position = frame + 48;
    for (u32 i = 0; i < 3; i++) mem_write32(position + 4 * i, mem_read32(dropper + MO_POSITION + 4 * i));
    R(0) = params;
    CALL(actor_spawn_info_ctor);
    R(0) = params;
    CALL(actor_spawn_params_init);
    mem_write16(params + SP_YAW, mem_read16(dropper + MO_YAW));
    R(0) = kind;
    CALL_REG(FN_PTR(drop_param_get));
    mem_write16(params + SP_PARAM0, (u16)R(0));
    if (code == CODE_CURRENCY || code == CODE_SEA_CURRENCY) {
        mem_write16(params + SP_PARAM0, draw_below(10) <= 3 ? 1 : 0);
    } else if (field_pickup(code)) {
        const u32 dx = draw_below(821), dz = draw_below(821);
        mem_write32(position + 0, mem_read32(position + 0) + dx - 410);
        mem_write32(position + 8, mem_read32(position + 8) + dz - 410);
    }
    mem_write32(frame + 0, 0);
    R(0) = mem_read32(SPAWNER_WORD);
    R(1) = code;
    R(2) = position;
    R(3) = params;
    CALL(actor_spawn);
    const i32 id = (i32)R(0);
    SP_FREE(64);
    if (id < 0) POP_RETURN();
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = (u32)id;
    CALL(actor_from_id);
    const u32 actor = R(0);
    if (actor == 0) POP_RETURN();
    const u32 own = mem_read32(actor + ACTOR_CODE);
    if (own == CODE_CURRENCY) {
        const i32 a = (i32)draw_below(8193), b = (i32)draw_below(410), c = (i32)draw_below(8193);
        mem_write32(actor + ACTOR_VELOCITY + 0, (u32)((c - 4096) / 50));
        mem_write32(actor + ACTOR_VELOCITY + 4, (u32)(819 + b));
        mem_write32(actor + ACTOR_VELOCITY + 8, (u32)((a - 4096) / 50));
    } else if (field_pickup(own) || own == CODE_KOKO) {
        const u32 b = draw_below(410);
        mem_write32(actor + ACTOR_VELOCITY + 0, 0);
        mem_write32(actor + ACTOR_VELOCITY + 4, 819 + b);
        mem_write32(actor + ACTOR_VELOCITY + 8, 0);
    }
    POP_RETURN();
}

// (-, row) -> a kind 0 to 16 by the row's percentages
GUEST_FN(ov000, 0x0208C908, ARM, drop_kind_roll) {
    PUSH(4-6, LR);
    R(4) = R(1);
    const u32 row = R(4);
    const i32 roll = (i32)draw_below(100);
    i32 sum = 0;
    for (u32 kind = 0; kind < DROP_KINDS; kind++) {
        LOOP_BACK();
        R(0) = row;
        R(1) = kind;
        CALL_REG(FN_PTR(drop_chance_get));
        sum += (i32)R(0);
        if (roll < sum) {
            R(0) = kind;
            POP_RETURN();
        }
    }
    R(0) = 0;
    POP_RETURN();
}
