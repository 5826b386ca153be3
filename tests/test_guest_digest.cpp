// MD5, SHA-1 and HMAC-SHA-1 through guest memory: the RFC and FIPS vectors,
// the padding boundaries at 55, 56 and 64 bytes, and updates in splits at
// aligned and unaligned addresses.
#include "guest_storage_fixture.h"

namespace {

constexpr u32 CONTEXT = 0x02100000;
constexpr u32 DATA = 0x02101000;
constexpr u32 KEY = 0x02102000;
constexpr u32 OUT = 0x02103000;

std::string hex(const std::vector<u8> &v) {
    std::string s;
    char b[3];
    for (u8 x : v) {
        snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

std::vector<u8> pattern(u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = (u8)(i * 31 + 7);
    return v;
}

std::vector<u8> bytes_of(const std::string &s) { return std::vector<u8>(s.begin(), s.end()); }

}  // namespace

class GuestDigest : public StorageTest {
protected:
    // Digest of the message fed in splits of the given sizes (0: all at once)
    // from an address `skew` bytes past a word boundary.
    std::string md5(const std::vector<u8> &m, std::vector<u32> splits = {}, u32 skew = 0) {
        put_bytes(DATA + skew, m);
        R(0) = CONTEXT;
        call(md5_init);
        feed(md5_update, m.size(), splits, skew);
        R(0) = OUT;
        R(1) = CONTEXT;
        call(md5_final);
        return hex(get_bytes(OUT, 16));
    }
    std::string sha1(const std::vector<u8> &m, std::vector<u32> splits = {}, u32 skew = 0) {
        put_bytes(DATA + skew, m);
        R(0) = CONTEXT;
        call(sha1_init);
        feed(sha1_update, m.size(), splits, skew);
        R(0) = CONTEXT;
        R(1) = OUT;
        call(sha1_final);
        return hex(get_bytes(OUT, 20));
    }
    std::string hmac(const std::vector<u8> &key, const std::vector<u8> &data) {
        put_bytes(KEY, key);
        put_bytes(DATA, data);
        R(0) = OUT;
        R(1) = DATA;
        R(2) = (u32)data.size();
        R(3) = KEY;
        stack_args({(u32)key.size()});
        call(hmac_sha1);
        SP += 4;
        return hex(get_bytes(OUT, 20));
    }
    void feed(GuestFn update, size_t size, const std::vector<u32> &splits, u32 skew) {
        u32 done = 0;
        size_t i = 0;
        while (done < size) {
            u32 n = splits.empty() ? (u32)size : std::min<u32>(splits[i++ % splits.size()], (u32)size - done);
            R(0) = CONTEXT;
            R(1) = DATA + skew + done;
            R(2) = n;
            call(update);
            done += n;
        }
        if (size == 0) {
            R(0) = CONTEXT;
            R(1) = DATA;
            R(2) = 0;
            call(update);
        }
    }
    bool context_cleared(u32 size) {
        for (u32 i = 0; i < size; i++)
            if (mem_read8(CONTEXT + i) != 0) return false;
        return true;
    }
};

TEST_F(GuestDigest, Md5Vectors) {
    const struct { const char *message, *digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(md5(bytes_of(c.message)), c.digest) << c.message;
        EXPECT_TRUE(context_cleared(88));
    }
}

TEST_F(GuestDigest, Sha1Vectors) {
    EXPECT_EQ(sha1({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1(bytes_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_TRUE(context_cleared(96));
}

TEST_F(GuestDigest, PaddingBoundariesAndSplits) {
    const struct { u32 length; const char *md5, *sha1; } cases[] = {
        {55, "c9e512626618c9980ef21a96597af94c", "749bbefb28edc4638b28b2b9a9e03ab9a4032b90"},
        {56, "ecde7caa08e9f5657c863df107cac60a", "a5b6e9c29d201c774753ff8e7fb64931656f5e63"},
        {63, "2f0301069e1c40af7f6c8f843b1b13f2", "d1a454409359fc372b4d22b3cea6488d6ba1be00"},
        {64, "b6bf87c24b1bc334e2541387a92b981b", "39a0d8b645ad85f1f976731ed112ac9455e28b78"},
        {65, "f168246f08b6134d66bd2a10343fa9f1", "d0c96e18890114a14716e9686528d2e3fdba8d9e"},
        {119, "d5dc3d8264de3aa24dee105910ee27fe", "562ecf8a430f8e1056e3619bae33628e9a1d0a4e"},
        {120, "bcc139b3848923904860d1eefd6e5923", "353f6d2bf0e91aa91b74a2e0b3f297510f7d825f"},
        {128, "3e85b70ffc8df5c735ecf2a8f14f1bee", "0060f2a7e34b6e4d459f560197ef93243732a400"},
        {300, "919e4e6eef1223bc54e857dfde80c3ce", "92de59cf7739d2cf8c2598a6c55b469c29ff92b6"},
    };
    const std::vector<std::vector<u32>> splittings = {{}, {1}, {63, 1}, {64}, {13, 51, 128}, {0, 7}};
    for (const auto &c : cases) {
        const std::vector<u8> m = pattern(c.length);
        for (const auto &splits : splittings)
            for (u32 skew : {0u, 1u, 3u}) {
                EXPECT_EQ(md5(m, splits, skew), c.md5) << c.length << " bytes, skew " << skew;
                EXPECT_EQ(sha1(m, splits, skew), c.sha1) << c.length << " bytes, skew " << skew;
            }
    }
}

TEST_F(GuestDigest, Sha1BufferFillsBeforeItCompresses) {
    static int blocks;
    blocks = 0;
    dispatch_register_host(0x02FC0000, 0, [](CpuContext *c) {
        blocks += (int)(c->r[2] / 64);
        sha1_transform_blocks(c);
    });
    mem_write32(0x02058C90, 0x02FC0000);
    put_bytes(DATA, pattern(64));
    R(0) = CONTEXT;
    call(sha1_init);
    R(0) = CONTEXT;
    R(1) = DATA;
    R(2) = 63;
    call(sha1_update);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(mem_read32(CONTEXT + 28), 63u);
    R(0) = CONTEXT;
    R(1) = DATA + 63;
    R(2) = 1;
    call(sha1_update);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(mem_read32(CONTEXT + 28), 0u);
    EXPECT_EQ(mem_read32(CONTEXT + 20), 512u);
}

TEST_F(GuestDigest, Sha1BitCountCarries) {
    R(0) = CONTEXT;
    call(sha1_init);
    mem_write32(CONTEXT + 20, 0xFFFFFFF8);
    R(0) = CONTEXT;
    R(1) = DATA;
    R(2) = 2;
    call(sha1_update);
    EXPECT_EQ(mem_read32(CONTEXT + 20), 8u);
    EXPECT_EQ(mem_read32(CONTEXT + 24), 1u);
    // The MD5 byte count carries too.
    R(0) = CONTEXT;
    call(md5_init);
    mem_write32(CONTEXT + 16, 0xFFFFFFFF);
    R(0) = CONTEXT;
    R(1) = DATA;
    R(2) = 2;
    call(md5_update);
    EXPECT_EQ(mem_read32(CONTEXT + 16), 1u);
    EXPECT_EQ(mem_read32(CONTEXT + 20), 1u);
}

TEST_F(GuestDigest, HmacSha1Rfc2202) {
    std::vector<u8> k25;
    for (u8 i = 1; i <= 25; i++) k25.push_back(i);
    const struct { std::vector<u8> key, data; const char *mac; } cases[] = {
        {std::vector<u8>(20, 0x0B), bytes_of("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<u8>(20, 0xAA), std::vector<u8>(50, 0xDD), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {k25, std::vector<u8>(50, 0xCD), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::vector<u8>(80, 0xAA), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::vector<u8>(80, 0xAA),
         bytes_of("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {std::vector<u8>(64, 0x42), bytes_of("sixty-four byte key"), "6679d63d57d020340f6b1e15e8a8dbe5ae1dfcba"},
        {std::vector<u8>(65, 0x42), bytes_of("sixty-five byte key"), "29ac4489503be563ce30d752f90e29d875c3ac55"},
    };
    for (const auto &c : cases) {
        // Key bytes past the key length never reach the pads.
        for (u32 i = 0; i < 100; i++) mem_write8(KEY + i, 0x99);
        EXPECT_EQ(hmac(c.key, c.data), c.mac) << c.key.size() << "-byte key";
    }
}

TEST_F(GuestDigest, HmacWithNothingToDigestWritesNothing) {
    for (u32 i = 0; i < 20; i++) mem_write8(OUT + i, 0x5A);
    EXPECT_EQ(hmac(bytes_of("key"), {}), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
}
