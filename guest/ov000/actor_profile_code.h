// The four-character code under which an overlay registered a class, found
// by its create function in the resident profile list: the codes of the
// pickup kinds are the overlays' own data, not the common engine's.
#pragma once
#include "guest.h"

namespace actor_profile_code {

// A class's code as the profiles and the actors' type words hold it: the
// first character in the top byte.
constexpr u32 fourcc(const char *s) {
    return (u32)(u8)s[0] << 24 | (u32)(u8)s[1] << 16 | (u32)(u8)s[2] << 8 | (u32)(u8)s[3];
}

constexpr u32 PROFILE_LIST_HEAD = 0x02069120;
constexpr u32 PF_CODE = 0, PF_CREATE = 4, PF_NEXT = 16;
// Create functions of the pickup classes: the dungeons' gem (ov017) and the
// land's currency (ov014).
constexpr u32 GEM_PICKUP_CREATE = 0x0215E120;
constexpr u32 CURRENCY_PICKUP_CREATE = 0x0213ADC4;

// The registered code, or 0 while no registration names that create function
// (then no actor of the class can have been spawned either).
inline u32 registered_code(CpuContext *ctx, u32 create) {
    for (u32 node = mem_read32(PROFILE_LIST_HEAD); node != 0; node = mem_read32(node + PF_NEXT)) {
        LOOP_BACK();
        if ((mem_read32(node + PF_CREATE) & ~1u) == create) return mem_read32(node + PF_CODE);
    }
    return 0;
}

}  // namespace actor_profile_code
