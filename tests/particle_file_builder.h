// Particle resource files built by tests: effects (a 96-byte emitter header
// and the optional records its flags announce, in the file's order) and
// texture records with their images and palettes.
#pragma once
#include <cstring>
#include <vector>
#include "types.h"

struct ParticleEffect {
    u8 header[96] = {};
    // Appended when their flag bit is set: scale (8), colour (9), alpha
    // (10), texture animation (11), child definition (16); behaviour blocks
    // for bits 24-29 in that order.
    u8 scale[12] = {}, color[12] = {}, alpha[8] = {}, texanim[12] = {}, child[24] = {};
    u8 behaviour[6][16] = {};

    void put(u8 *p, int off, u32 v, int bytes) {
        for (int i = 0; i < bytes; i++) p[off + i] = (u8)(v >> (8 * i));
    }
    ParticleEffect &h32(int off, u32 v) { put(header, off, v, 4); return *this; }
    ParticleEffect &h16(int off, u32 v) { put(header, off, v, 2); return *this; }
    ParticleEffect &h8(int off, u32 v) { put(header, off, v, 1); return *this; }
    u32 flags() const { return (u32)header[0] | header[1] << 8 | header[2] << 16 | (u32)header[3] << 24; }
    ParticleEffect &set_flags(u32 f) { return h32(0, f); }
};

struct ParticleTexture {
    u32 params = 0;
    std::vector<u8> image, palette;
};

inline const int particle_behaviour_sizes[6] = {8, 8, 16, 4, 8, 16};

// Record sizes in file order, for the offsets tests expect.
inline u32 particle_effect_size(u32 flags) {
    u32 size = 96;
    const int bits[5] = {8, 9, 10, 11, 16}, sizes[5] = {12, 12, 8, 12, 24};
    for (int i = 0; i < 5; i++)
        if ((flags >> bits[i]) & 1) size += sizes[i];
    for (int b = 0; b < 6; b++)
        if ((flags >> (24 + b)) & 1) size += particle_behaviour_sizes[b];
    return size;
}

inline std::vector<u8> particle_file(const std::vector<ParticleEffect> &effects,
                                     const std::vector<ParticleTexture> &textures) {
    std::vector<u8> f(32, 0);
    memcpy(f.data(), "SPA 1_22", 8);
    f[8] = (u8)effects.size();
    f[9] = (u8)(effects.size() >> 8);
    f[10] = (u8)textures.size();
    f[11] = (u8)(textures.size() >> 8);
    auto add = [&](const u8 *p, size_t n) { f.insert(f.end(), p, p + n); };
    for (const ParticleEffect &e : effects) {
        const u32 flags = e.flags();
        add(e.header, 96);
        if (flags & 1u << 8) add(e.scale, 12);
        if (flags & 1u << 9) add(e.color, 12);
        if (flags & 1u << 10) add(e.alpha, 8);
        if (flags & 1u << 11) add(e.texanim, 12);
        if (flags & 1u << 16) add(e.child, 24);
        for (int b = 0; b < 6; b++)
            if ((flags >> (24 + b)) & 1) add(e.behaviour[b], (size_t)particle_behaviour_sizes[b]);
    }
    for (const ParticleTexture &t : textures) {
        u8 h[32] = {};
        const u32 palette_offset = 32 + (u32)t.image.size();
        const u32 total = palette_offset + (u32)t.palette.size();
        const u32 words[8] = {0, t.params, (u32)t.image.size(), palette_offset, (u32)t.palette.size(), 0, 0, total};
        memcpy(h, words, sizeof h);
        add(h, 32);
        add(t.image.data(), t.image.size());
        add(t.palette.data(), t.palette.size());
    }
    return f;
}
