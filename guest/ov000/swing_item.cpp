// The swinging item's per-frame update: a sphere swept along the arc between
// the previous and the current swing point (and a closer sweep pulled in
// toward the player) counts hits for the item's owner, the action's sound,
// the projectile spawned on request, the hand and level emitters placed and
// switched by the item's level, and its animation players ticked.
#include "../main/game_random.h"
#include "guest.h"
#include <initializer_list>
#include "log.h"

namespace {

constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60, ITEM_MANAGER_WORD = 0x027E0FB4, MANAGER_WORD = 0x027E0FE4,
              SPAWNER_WORD = 0x027E0FE8, COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 SWING_RADIUS = 0x020DD230, SWING_START = 0x020DD234, SWING_RECORD = 24;
constexpr u32 HAND_OFFSET_ACTION3 = 0x020DD208;
constexpr u32 FILTER_VTABLE = 0x020E6F30, FILTER_VALUE = 4, FILTER_ACCEPTED = 6;
constexpr u32 LOCAL_GUARD = 0x020EE528;
constexpr u32 CODE_SBEM = 0x5342454D;  // "SBEM"
constexpr u32 LAND_OVERLAY = 14;
constexpr i32 MAX_RADIUS = 2212, CLOSE_RADIUS = 1843, PULL = 2458;

// SwingItemObject.
constexpr u32 SW_FACING = 4, SW_PLAYERS[4] = {28, 32, 36, 40}, SW_HAND_EMITTER = 44, SW_LEVEL_A = 48,
              SW_LEVEL_B = 52, SW_PROJECTILE = 56, SW_ACTION = 64, SW_POS = 68, SW_PREV = 72, SW_LEFT = 76,
              SW_LEVEL = 80, SW_REQUEST = 84, SW_HITS = 86, SW_HIT_VALUE = 88, SW_LEVEL_ON = 92,
              SW_OFFSET = 96, SW_SOUNDED = 108, SW_SEGMENT_TEST = 109, SW_LEVEL_ALLOWED = 110;
// SweepResult.
constexpr u32 SWEEP_SIZE = 96, SR_DIR_X = 12, SR_DIR_Z = 20, SR_WALL = 88, SR_CELL_SIDE = 90,
              SR_COLLIDER_SIDE = 91;
// ParticleEmitter.
constexpr u32 EM_EFFECT = 32, EM_FLAGS = 36, EM_POS = 40, EM_MODE = 116, EMIT_ON_REQUEST = 2;

// The guest frame of the update.
constexpr u32 F_ARGS = 0, F_FILTER1 = 24, F_FILTER2 = 32, F_RESULT1 = 40, F_RESULT2 = 136, F_P = 232, F_Q = 244,
              F_H = 256, F_E = 268, F_S = 280, F_G = 292, F_ROT = 304, F_T = 316, F_U = 336, F_SPAWN_POS = 464,
              F_PARAMS = 480, FRAME = 528;

void copy_words(u32 src, u32 dst, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write32(dst + 4 * i, mem_read32(src + 4 * i));
}
void filter_init(u32 f) {
    mem_write32(f + 0, FILTER_VTABLE);
    mem_write16(f + FILTER_VALUE, 247);
    mem_write8(f + FILTER_ACCEPTED, 0);
}
void sweep_prepare(u32 r) {
    for (u32 o = 36; o <= 42; o += 2) mem_write16(r + o, 0xFFFF);
    mem_write16(r + 44, 0);
    for (u32 o = 78; o <= 81; o++) mem_write8(r + o, 0);
    for (u32 o = 88; o <= 93; o++) mem_write8(r + o, 0);
}
// An emitter's position: its effect's base offset plus the point.
void emitter_place(u32 emitter, u32 point) {
    const u32 data = mem_read32(mem_read32(emitter + EM_EFFECT));
    for (u32 i = 0; i < 3; i++)
        mem_write32(emitter + EM_POS + 4 * i, mem_read32(data + 4 + 4 * i) + mem_read32(point + 4 * i));
}
void count_hit(u32 self, u32 filter) {
    mem_write16(self + SW_HITS, (u16)(mem_read16(self + SW_HITS) + 1));
    mem_write16(self + SW_HIT_VALUE, mem_read16(filter + FILTER_VALUE));
}

}  // namespace

GUEST_FN(ov000, 0x020BF4D8, ARM, swing_item_update) {
    PUSH(4-5, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 f = SP_ALLOC(FRAME);
    const i32 action = (i32)mem_read32(self + SW_ACTION);

    // Sweeps the sphere from origin to destination against the map.
    auto sweep = [&](u32 result, u32 dest, u32 origin, i32 radius, u32 mode, u32 filter, u32 ret) {
        mem_write32(f + F_ARGS + 0, (u32)radius);
        mem_write32(f + F_ARGS + 4, 1);
        mem_write32(f + F_ARGS + 8, mode);
        mem_write32(f + F_ARGS + 12, filter);
        mem_write32(f + F_ARGS + 16, 0);
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        R(1) = result;
        R(2) = dest;
        R(3) = origin;
        CALL(coll_sweep_sphere, ret);
    };

    if ((i32)mem_read32(self + SW_LEFT) > 0 && action != -1) {
        const u32 rec = SWING_RECORD * (u32)action;
        i32 radius = (i32)mem_read32(SWING_RADIUS + rec);
        if (radius > MAX_RADIUS) radius = MAX_RADIUS;
        const i32 start = (i16)mem_read16(SWING_START + rec);
        const u32 F1 = f + F_FILTER1, R1 = f + F_RESULT1, P = f + F_P, Q = f + F_Q;
        filter_init(F1);
        sweep_prepare(R1);
        CALL(player_pos_addr_2);
        copy_words(R(0), P, 3);
        R(0) = self;
        R(1) = P;
        R(2) = mem_read32(self + SW_POS);
        CALL(swing_item_point_at);
        const bool from_prev = (i32)mem_read32(self + SW_PREV) >= start;
        if (from_prev) {
            CALL(player_pos_addr_2);
            copy_words(R(0), Q, 3);
            R(0) = self;
            R(1) = Q;
            R(2) = mem_read32(self + SW_PREV);
            CALL(swing_item_point_at);
        } else {
            copy_words(P, Q, 3);
        }

        if (mem_read8(self + SW_SOUNDED) == 0) {
            if (action == 7 || action == 8) {
                R(0) = SOUND_MANAGER;
                R(1) = 214;
                CALL(sound_slot_start_kind2);
            } else {
                mem_write8(self + SW_SOUNDED, 1);
                u32 sound = 213;
                if (action != 5 && action != 6) {
                    R(0) = mem_read32(ITEM_MANAGER_WORD);
                    R(1) = 37;
                    CALL(itemmgr_flag_test);
                    sound = R(0) != 0 ? 231 : 230;
                }
                R(0) = SOUND_MANAGER;
                R(1) = sound;
                R(2) = P;
                CALL(sound_effect_at_object_single);
            }
        }

        sweep(R1, P, Q, radius, 12, F1, NEXT_SITE());
        R(0) = self;
        CALL(swing_item_action_checks_walls);
        const bool walls = R(0) == 1;
        bool close_ran = false;
        const u32 E = f + F_E, S = f + F_S, H = f + F_H;
        if (walls && mem_read8(F1 + FILTER_ACCEPTED) != 0) {
            count_hit(self, F1);
        } else if (from_prev && (i16)mem_read16(self + SW_HITS) <= 0) {
            copy_words(P, E, 3);
            copy_words(Q, S, 3);
            CALL(player_pos_addr_2);
            copy_words(R(0), H, 3);
            for (u32 o : {0u, 8u}) {
                const i32 h = (i32)mem_read32(H + o);
                for (u32 v : {E, S}) {
                    const i32 x = (i32)mem_read32(v + o);
                    mem_write32(v + o, (u32)x - (u32)rmul((i32)((u32)x - (u32)h), PULL));
                }
            }
            const u32 F2 = f + F_FILTER2, R2 = f + F_RESULT2;
            filter_init(F2);
            sweep_prepare(R2);
            sweep(R2, E, S, CLOSE_RADIUS, 13, F2, NEXT_SITE());
            close_ran = true;
            if (mem_read8(R2 + SR_CELL_SIDE) != 0) {
                count_hit(self, F2);
            } else if (mem_read8(R2 + SR_WALL) != 0 || mem_read8(R2 + SR_COLLIDER_SIDE) != 0) {
                R(0) = self;
                CALL(swing_item_action_checks_walls);
                if (R(0) == 1) {
                    R(0) = mem_read32(E + 0) - mem_read32(S + 0);
                    R(1) = mem_read32(E + 8) - mem_read32(S + 8);
                    CALL(fx_atan2);
                    const i32 a1 = (i16)(u16)R(0);
                    R(0) = mem_read32(R2 + SR_DIR_X);
                    R(1) = mem_read32(R2 + SR_DIR_Z);
                    CALL(fx_atan2);
                    const i32 a2 = (i16)(u16)R(0);
                    // Not wrapped around the circle, as the game compares them.
                    if (abs32(a1 - a2) > 0x4000) count_hit(self, F2);
                }
            }
            R(0) = F2;
            CALL(empty_virtual_a);
        }

        mem_write32(self + SW_LEFT, mem_read32(self + SW_LEFT) - 1);

        const u32 G = f + F_G;
        R(1) = G;
        CALL(player_hand_point);
        if (action == 3) {
            const u32 rot = f + F_ROT;
            copy_words(HAND_OFFSET_ACTION3, rot, 3);
            R(0) = (u32)(i32)(i16)mem_read16(self + SW_FACING);
            R(1) = rot;
            CALL(vec_rotate_y);
            R(0) = G;
            R(1) = rot;
            R(2) = G;
            CALL(vec_add);
        }
        const u32 hand = mem_read32(self + SW_HAND_EMITTER);
        if (hand != 0) emitter_place(hand, G);

        R(0) = self;
        CALL(swing_item_has_pending_hit);
        if (R(0) == 0) {
            if ((i16)mem_read16(self + SW_REQUEST) > 0) {
                R(0) = mem_read32(MANAGER_WORD);
                R(1) = self + SW_PROJECTILE;
                CALL(actor_from_handle);
                if (R(0) == 0) {
                    const u32 facing = mem_read16(self + SW_FACING);
                    const i32 s = sine_table::sin_of(facing), c = sine_table::cos_of(facing);
                    CALL(player_pos_addr_2);
                    const u32 pp = R(0), pos = f + F_SPAWN_POS, params = f + F_PARAMS;
                    mem_write32(pos + 0, mem_read32(pp + 0) + (u32)rmul(s, 1638));
                    mem_write32(pos + 4, mem_read32(pp + 4) + 2048);
                    mem_write32(pos + 8, mem_read32(pp + 8) + (u32)rmul(c, 1638));
                    R(0) = params;
                    CALL(actor_spawn_info_ctor);
                    mem_write32(params + 28, 0xFFFFFFFF);
                    mem_write32(params + 32, 0xFFFFFFFF);
                    R(0) = params;
                    CALL(actor_spawn_params_init);
                    mem_write32(params + 28, 1);
                    mem_write16(params + 20, (u16)facing);
                    mem_write16(params + 0, mem_read16(self + SW_REQUEST) & 0xFF);
                    mem_write16(params + 2, mem_read32(self + SW_ACTION) & 0xFF);
                    mem_write32(f + F_ARGS, self + SW_PROJECTILE);
                    R(0) = mem_read32(SPAWNER_WORD);
                    R(1) = CODE_SBEM;
                    R(2) = pos;
                    R(3) = params;
                    CALL(actor_spawn);
                    if ((i32)R(0) >= 0) {
                        R(1) = 232;
                        R(2) = (u32)(i32)(i16)facing;
                        R(3) = 0;
                        CALL(sound_effect_at_angle);
                    }
                }
                mem_write16(self + SW_REQUEST, 0);
            }
            if (mem_read8(self + SW_SEGMENT_TEST) != 0 && close_ran) {
                // A function-local object's one-time guard; the object needs no other set-up.
                if ((mem_read32(LOCAL_GUARD) & 1) == 0) mem_write32(LOCAL_GUARD, mem_read32(LOCAL_GUARD) | 1);
                const u32 T = f + F_T, U = f + F_U;
                copy_words(E, T, 3);
                mem_write32(T + 12, (u32)CLOSE_RADIUS);
                CALL(itemmgr_item_object_6);
                R(5) = R(0);
                // The segment test and its follow-up are the land overlay's.
                if (!overlay_is_resident(LAND_OVERLAY)) {
                    LOG_ONCE("swing item %08x: land overlay %u not loaded for the segment test; skipped\n", self,
                               LAND_OVERLAY);
                } else {
                    R(0) = R(5);
                    R(1) = T;
                    R(2) = (u32)(i32)(i16)mem_read16(self + SW_FACING);
                    R(3) = U;
                    CALL_REG(FN_PTR(entry_segment_hit_test));
                    if (R(0) != 0 && !(action == 3 && (i32)mem_read32(self + SW_POS) > 2867)) {
                        R(0) = R(5);
                        R(1) = T;
                        R(2) = U;
                        R(3) = 0;
                        CALL_REG(FN_PTR(item_segment_hit_followup));
                    }
                }
            }
        }
        R(0) = F1;
        CALL(empty_virtual_a);
    }

    // Every update: the level, the players, the level emitters.
    const u32 flow = mem_read32(COURSE_FLOW_WORD);
    if (mem_read32(flow + 20) == 1) {
        mem_write32(self + SW_LEVEL, 0);
    } else {
        R(0) = mem_read32(ITEM_MANAGER_WORD);
        R(1) = 1;
        CALL(itemmgr_current_upgrade_level);
        mem_write32(self + SW_LEVEL, R(0));
    }
    const u32 r_tick = NEXT_SITE();
    for (u32 p : SW_PLAYERS) {
        const u32 player = mem_read32(self + p);
        if (player == 0) continue;
        R(0) = player;
        CALL(anim_player_tick, r_tick);
    }
    const u32 em_a = mem_read32(self + SW_LEVEL_A), em_b = mem_read32(self + SW_LEVEL_B);
    if (em_a != 0) emitter_place(em_a, self + SW_OFFSET);
    if (em_b != 0) emitter_place(em_b, self + SW_OFFSET);
    const bool lit = (i16)mem_read16(self + SW_LEVEL_ON) > 0 && mem_read8(self + SW_LEVEL_ALLOWED) != 0;
    const i32 level = (i32)mem_read32(self + SW_LEVEL);
    const bool on1 = lit && (i32)mem_read32(self + SW_ACTION) != -1 && level == 1;
    const bool on2 = lit && level == 2;
    auto switch_emitter = [](u32 em, bool on) {
        const u32 flags = mem_read32(em + EM_FLAGS);
        mem_write32(em + EM_FLAGS, on ? flags & ~EMIT_ON_REQUEST : flags | EMIT_ON_REQUEST);
    };
    if (em_a != 0) switch_emitter(em_a, on1);
    if (em_b != 0) {
        switch_emitter(em_b, on2);
        mem_write16(em_b + EM_MODE, (i32)mem_read32(self + SW_ACTION) == -1 ? 2 : 6);
    }
    mem_write32(self + SW_PREV, mem_read32(self + SW_POS));
    SP_FREE(FRAME);
    POP_RETURN();
}
