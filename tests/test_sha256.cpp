#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "sha256.h"

namespace {

std::string hex(const u8 *d, int n) {
    std::string s;
    char b[3];
    for (int i = 0; i < n; i++) { snprintf(b, sizeof b, "%02x", d[i]); s += b; }
    return s;
}

TEST(Sha256, StandardVectors) {
    struct Case { std::string in; const char *out; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto &c : cases) {
        Sha256 s;
        sha256_init(&s);
        // In uneven pieces, so the block boundaries are crossed.
        for (size_t i = 0; i < c.in.size(); i += 37) sha256_update(&s, c.in.data() + i, std::min<size_t>(37, c.in.size() - i));
        u8 out[32];
        sha256_final(&s, out);
        EXPECT_EQ(hex(out, 32), c.out) << c.in.size();
    }
}

TEST(Sha256, HmacVectors) {
    // RFC 4231 cases 1, 2 and 6 (a key longer than the block).
    struct Case { std::string key, data; const char *out; } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (auto &c : cases) {
        HmacSha256 m;
        hmac_sha256_init(&m, (const u8 *)c.key.data(), c.key.size());
        hmac_sha256_update(&m, c.data.data(), c.data.size());
        u8 out[32];
        hmac_sha256_final(&m, out);
        EXPECT_EQ(hex(out, 32), c.out);
    }
}

}  // namespace
