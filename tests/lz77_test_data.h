// Test data for LZ77 decompression: a pseudo-random source, a greedy
// encoder written from the format, and sample inputs that compress.
#pragma once
#include <vector>
#include "types.h"

namespace lz77_test_data {

struct Lcg {
    u32 state;
    u32 next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
};

inline std::vector<u8> header(u32 type_bits, u32 size) {
    const u32 h = type_bits | size << 8;
    return {(u8)h, (u8)(h >> 8), (u8)(h >> 16), (u8)(h >> 24)};
}

// A greedy LZ77 encoder written from the format: a flag byte before every
// eight items, bit 7 first; a reference is (length - 3) << 4 | (distance - 1)
// >> 8, then the low byte of distance - 1.
inline std::vector<u8> lz_compress(const std::vector<u8> &in) {
    std::vector<u8> out = header(0x10, (u32)in.size());
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t flag_at = out.size();
        out.push_back(0);
        for (int bit = 7; bit >= 0 && pos < in.size(); bit--) {
            size_t best_len = 0, best_dist = 0;
            const size_t lo = pos > 4096 ? pos - 4096 : 0;
            for (size_t from = lo; from < pos; from++) {
                size_t n = 0;
                while (n < 18 && pos + n < in.size() && in[from + n] == in[pos + n]) n++;
                if (n > best_len) {
                    best_len = n;
                    best_dist = pos - from;
                }
            }
            if (best_len >= 3) {
                out[flag_at] |= (u8)(1u << bit);
                out.push_back((u8)((best_len - 3) << 4 | (best_dist - 1) >> 8));
                out.push_back((u8)(best_dist - 1));
                pos += best_len;
            } else {
                out.push_back(in[pos++]);
            }
        }
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

inline std::vector<u8> sample(u32 seed, size_t n) {
    Lcg g{seed};
    std::vector<u8> v;
    const char *words[] = {"tide ", "lantern ", "harbour ", "gull ", "rope ", "\n", "Quellmere "};
    while (v.size() < n) {
        if (g.next() % 5 == 0) v.push_back((u8)g.next());
        else
            for (const char *p = words[g.next() % 7]; *p && v.size() < n; p++) v.push_back((u8)*p);
    }
    return v;
}

}  // namespace lz77_test_data
