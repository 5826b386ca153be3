// Host helpers of the fast collision code: vectors read from and written to
// guest memory, and the products the math layer defines (dot as vec_dot
// rounds it), so that the collision routines do the same arithmetic inline.
#pragma once
#include "guest.h"

namespace coll_geom {

struct V3 {
    i32 x, y, z;
};

inline V3 load(u32 a) { return {(i32)mem_read32(a), (i32)mem_read32(a + 4), (i32)mem_read32(a + 8)}; }
inline void store(u32 a, V3 v) {
    mem_write32(a + 0, (u32)v.x);
    mem_write32(a + 4, (u32)v.y);
    mem_write32(a + 8, (u32)v.z);
}
inline V3 add(V3 a, V3 b) { return {(i32)((u32)a.x + (u32)b.x), (i32)((u32)a.y + (u32)b.y), (i32)((u32)a.z + (u32)b.z)}; }
inline V3 sub(V3 a, V3 b) { return {(i32)((u32)a.x - (u32)b.x), (i32)((u32)a.y - (u32)b.y), (i32)((u32)a.z - (u32)b.z)}; }
inline V3 scale(V3 v, i32 k) { return {rmul(v.x, k), rmul(v.y, k), rmul(v.z, k)}; }
// (sum of the three 64-bit products + 0x800) >> 12, low 32 bits.
inline i32 dot(V3 a, V3 b) {
    const u64 s = (u64)((i64)a.x * b.x) + (u64)((i64)a.y * b.y) + (u64)((i64)a.z * b.z);
    return (i32)(u32)((i64)(s + 0x800) >> 12);
}
// Each square rounded on its own, 32-bit sum.
inline i32 distance_sq(V3 a, V3 b) {
    const V3 d = sub(a, b);
    return (i32)((u32)rmul(d.x, d.x) + (u32)rmul(d.y, d.y) + (u32)rmul(d.z, d.z));
}
// Signed distance of p from a plane record {normal, d}.
inline i32 plane_distance(u32 plane, V3 p) { return (i32)((u32)dot(load(plane), p) - mem_read32(plane + 12)); }

}  // namespace coll_geom
