// Two maps of a course with their state records on the fixture scene:
// record A for slot 3 at grid (0, 0), record B for slot 7 at (0, 1), and
// the record's bit routines as stand-ins working on the record's arrays.
#pragma once
#include "scene_holder_fixture.h"

namespace map_state_records {

using namespace scene_fixture;

constexpr u32 REC_A = 0x02250000, REC_B = 0x02250100;  // 88-byte map state records
constexpr u32 SI_RECORD_COUNT = 176, SI_RECORDS = 204;
constexpr u32 SLOT_A = 3, SLOT_B = 7;

// Bit n of the record's array at `Offset`.
template <u32 Offset>
void record_set(CpuContext *c) {
    const u32 w = c->r[0] + Offset + (c->r[1] >> 5) * 4, m = 1u << (c->r[1] & 31);
    mem_write32(w, c->r[2] ? mem_read32(w) | m : mem_read32(w) & ~m);
}
template <u32 Offset>
void record_get(CpuContext *c) {
    c->r[0] = (mem_read32(c->r[0] + Offset + (c->r[1] >> 5) * 4) >> (c->r[1] & 31)) & 1;
}

inline void install_records() {
    dispatch_register_host(ADDR(map_record_event_flag_set), 0, record_set<32>);
    dispatch_register_host(ADDR(map_record_event_flag_get), 0, record_get<32>);
    dispatch_register_host(ADDR(map_record_flag_a_set), 0, record_set<36>);
    dispatch_register_host(ADDR(map_record_flag_a_get), 0, record_get<36>);
    dispatch_register_host(ADDR(map_record_flag_b_set), 0, record_set<68>);
    dispatch_register_host(ADDR(map_record_flag_b_get), 0, record_get<68>);
    dispatch_register_host(ADDR(map_record_flag_c_set), 0, record_set<76>);
    dispatch_register_host(ADDR(map_record_flag_c_get), 0, record_get<76>);
    dispatch_register_host(ADDR(map_record_flag_d_set), 0, record_set<84>);
    dispatch_register_host(ADDR(map_record_flag_d_get), 0, record_get<84>);
    for (u32 o = 0; o < 88; o += 4) {
        mem_write32(REC_A + o, 0);
        mem_write32(REC_B + o, 0);
    }
    mem_write8(REC_A + 1, SLOT_A);
    mem_write8(REC_B + 1, SLOT_B);
    mem_write8(INFO + SI_SLOT_GRID + 0, SLOT_A);
    mem_write8(INFO + SI_SLOT_GRID + 1, SLOT_B);
    mem_write8(INFO + SI_RECORD_COUNT, 2);
    mem_write32(INFO + SI_RECORDS + 0, REC_A);
    mem_write32(INFO + SI_RECORDS + 4, REC_B);
    mem_write8(INFO + SI_MAP_X, 0);
    mem_write8(INFO + SI_MAP_Y, 0);
}

}  // namespace map_state_records
