// The game's shared random generator: a 64-bit linear congruential step on
// the record in fast data memory. Many routines draw from it in place; they
// all step it the same way, once per draw.
#pragma once
#include "guest.h"

namespace game_random {

constexpr u32 RECORD = 0x027E0764;  // state, multiplier, increment (64-bit each)

// One step: state = state * multiplier + increment (mod 2^64), multiplier
// and increment read from the record. Returns the new high word.
inline u32 step() {
    const u64 state = (u64)mem_read32(RECORD + 4) << 32 | mem_read32(RECORD + 0);
    const u64 mult = (u64)mem_read32(RECORD + 12) << 32 | mem_read32(RECORD + 8);
    const u64 inc = (u64)mem_read32(RECORD + 20) << 32 | mem_read32(RECORD + 16);
    const u64 next = state * mult + inc;
    mem_write32(RECORD + 0, (u32)next);
    mem_write32(RECORD + 4, (u32)(next >> 32));
    return (u32)(next >> 32);
}

// A drawn value mapped to 0..n-1: the high word of value x n.
inline u32 below(u32 value, u32 n) { return (u32)(((u64)value * n) >> 32); }

}  // namespace game_random

namespace sine_table {

constexpr u32 TABLE = 0x02050F10;  // 4,096 x {s16 sin, s16 cos}

// Entry i of the table (an angle >> 4), as callers that compute the entry
// themselves read it.
inline i32 sin_at(u32 entry) { return (i16)mem_read16(TABLE + 4 * entry); }
inline i32 cos_at(u32 entry) { return (i16)mem_read16(TABLE + 4 * entry + 2); }

inline i32 sin_of(u32 angle) { return (i16)mem_read16(TABLE + 4 * ((angle >> 4) & 0xFFF)); }
inline i32 cos_of(u32 angle) { return (i16)mem_read16(TABLE + 4 * ((angle >> 4) & 0xFFF) + 2); }

}  // namespace sine_table
