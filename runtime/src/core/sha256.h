// SHA-256 and HMAC-SHA-256, for authenticating the program's own files.
#pragma once
#include <cstddef>
#include "types.h"

struct Sha256 {
    u32 h[8];
    u64 length;
    u8 block[64];
    u32 used;
};
void sha256_init(Sha256 *s);
void sha256_update(Sha256 *s, const void *data, size_t size);
void sha256_final(Sha256 *s, u8 out[32]);

struct HmacSha256 {
    Sha256 inner;
    u8 outer_key[64];
};
void hmac_sha256_init(HmacSha256 *m, const u8 *key, size_t key_size);
void hmac_sha256_update(HmacSha256 *m, const void *data, size_t size);
void hmac_sha256_final(HmacSha256 *m, u8 out[32]);
