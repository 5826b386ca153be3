// Record layouts of the particle library: the manager, its lists, emitters,
// particles, and the resource file's records that the library reads in
// place. Other modules read these records at the same offsets.
#pragma once
#include "types.h"

namespace particle {

// ParticleList, and the link words every emitter and particle starts with.
constexpr u32 LIST_FIRST = 0, LIST_COUNT = 4, LIST_LAST = 8;
constexpr u32 NODE_NEXT = 0, NODE_PREVIOUS = 4;

// ParticleManager.
constexpr u32 MGR_ALLOCATOR = 0, MGR_ACTIVE = 4, MGR_FREE_EMITTERS = 16, MGR_FREE_PARTICLES = 28,
              MGR_RESOURCES = 40, MGR_TEXTURES = 44, MGR_RESOURCE_COUNT = 48, MGR_TEXTURE_COUNT = 50,
              MGR_EMITTER_COUNT = 52, MGR_PARTICLE_COUNT = 54, MGR_POLY_IDS = 56, MGR_POLY_ATTR = 60,
              MGR_CURRENT = 64, MGR_VIEW = 68, MGR_PARITY = 72, MGR_SIZE = 76;

// EmitterResource: pointers into the bound file.
constexpr u32 RES_HEADER = 0, RES_SCALE = 4, RES_COLOR = 8, RES_ALPHA = 12, RES_TEXTURE = 16, RES_CHILD = 20,
              RES_BEHAVIOURS = 24, RES_BEHAVIOUR_COUNT = 28, RES_SIZE = 32;

// ParticleTexture, and the texture record of the file it points at.
constexpr u32 TEX_HEADER = 0, TEX_IMAGE = 4, TEX_PALETTE = 8, TEX_PARAMS = 12, TEX_WIDTH = 16, TEX_HEIGHT = 18,
              TEX_SIZE = 20;
constexpr u32 TEXREC_PARAMS = 4, TEXREC_IMAGE_SIZE = 8, TEXREC_PALETTE_OFFSET = 12, TEXREC_PALETTE_SIZE = 16,
              TEXREC_TOTAL_SIZE = 28, TEXREC_SIZE = 32;
constexpr u32 TEXPARAM_SHARED = 1u << 17;

// The resource file: its header and one EmitterHeader per effect.
constexpr u32 FILE_RESOURCE_COUNT = 8, FILE_TEXTURE_COUNT = 10, FILE_HEADER_SIZE = 32;
constexpr u32 HDR_FLAGS = 0, HDR_OFFSET = 4, HDR_PER_EMISSION = 16, HDR_SIZE1 = 20, HDR_SIZE2 = 24, HDR_SIZE3 = 28,
              HDR_AXIS = 32, HDR_COLOR = 38, HDR_SPEED_OUT = 40, HDR_SPEED_AXIAL = 44, HDR_SCALE = 48,
              HDR_ASPECT = 52, HDR_DELAY = 54, HDR_SPIN_LOW = 56, HDR_SPIN_HIGH = 58, HDR_ANGLE = 60,
              HDR_COUNT_SPREAD = 62, HDR_DURATION = 64, HDR_LIFE = 66, HDR_SPREADS = 68, HDR_INTERVAL = 72,
              HDR_TEX_WORD = 76, HDR_FLIP_WORD = 80, HDR_CENTRE_X = 84, HDR_CENTRE_Y = 86, HDR_BOX_YAW = 92,
              HEADER_SIZE = 96;
constexpr u32 FLAG_SELF_ENDING = 1u << 14, FLAG_FOLLOW = 1u << 15, FLAG_CHILDREN = 1u << 16;
constexpr u32 CHILD_TEX_WORD = 16;

// ParticleEmitter.
constexpr u32 EM_PARENTS = 8, EM_CHILDREN = 20, EM_RESOURCE = 32, EM_STATE = 36, EM_POSITION = 40,
              EM_TRANSLATION = 52, EM_VELOCITY = 64, EM_AGE = 76, EM_REMAINDER = 78, EM_AXIS = 80, EM_ANGLE = 86,
              EM_PER_EMISSION = 88, EM_SIZE1 = 92, EM_SIZE2 = 96, EM_SIZE3 = 100, EM_SPEED_OUT = 104,
              EM_SPEED_AXIAL = 108, EM_SCALE = 112, EM_LIFE = 116, EM_TINT = 118, EM_PLANE_Y = 120,
              EM_EXTENT_S = 124, EM_EXTENT_T = 126, EM_CHILD_EXTENT_S = 128, EM_CHILD_EXTENT_T = 130,
              EM_TIMING = 132, EM_CROSS_U = 136, EM_CROSS_V = 142, EM_CALLBACK = 148, EM_GROUPS = 156,
              EM_POLY_ATTR = 160, EM_BOX_YAW = 164, EMITTER_SIZE = 168;

// Particle.
constexpr u32 P_POSITION = 8, P_VELOCITY = 20, P_ANGLE = 32, P_SPIN = 34, P_LIFE = 36, P_AGE = 38,
              P_LOOP_RATE = 40, P_LIFE_RATE = 42, P_TEXTURE = 44, P_ALPHA = 46, P_SCALE = 48, P_SCALE_MUL = 52,
              P_COLOR = 54, P_ORIGIN = 56, PARTICLE_SIZE = 68;

}  // namespace particle

#include "game_random.h"

namespace particle {

// The library's one random state in fast data memory. Every draw advances
// it; consumers take its top bits, so the order of draws is behaviour.
constexpr u32 RANDOM_STATE = 0x027E0370;
inline u32 random_draw() {
    const u32 s = mem_read32(RANDOM_STATE) * 0x5EEDF715u + 0x1B0CB173u;
    mem_write32(RANDOM_STATE, s);
    return s;
}

// The resident sine and cosine table, read by entry.
using sine_table::cos_at;
using sine_table::sin_at;

}  // namespace particle
