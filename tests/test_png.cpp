#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>
#include "runtime.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include "test_files.h"

namespace {

class PngTest : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm_png_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { temp_dir_remove(dir); }
    std::string file(const char *name) { return dir + "/" + name; }
};

u32 be32(const u8 *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

std::vector<u32> pattern(int width, int height, u32 seed) {
    std::vector<u32> px((size_t)width * height);
    u32 x = seed;
    for (auto &p : px) {
        x = x * 1664525u + 1013904223u;
        p = x ^ (x >> 13);
    }
    return px;
}

// The PNG's raw image data as it should be: filter byte 0, then R, G, B (, A).
std::vector<u8> expected_raw(const std::vector<u32> &px, int width, int height, bool alpha) {
    std::vector<u8> raw;
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        for (int x = 0; x < width; x++) {
            u32 p = px[(size_t)y * width + x];
            raw.push_back((u8)(p >> 16));
            raw.push_back((u8)(p >> 8));
            raw.push_back((u8)p);
            if (alpha) raw.push_back((u8)(p >> 24));
        }
    }
    return raw;
}

struct Chunk {
    std::string type;
    std::vector<u8> data;
};

std::vector<Chunk> chunks_of(const std::vector<u8> &png) {
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        u32 len = be32(&png[at]);
        if (at + 12 + len > png.size()) break;
        Chunk c;
        c.type.assign((const char *)&png[at + 4], 4);
        c.data.assign(png.begin() + at + 8, png.begin() + at + 8 + len);
        chunks.push_back(c);
        at += 12 + len;
    }
    return chunks;
}

// An independent check with Python's zlib: every chunk's CRC, and the IDAT
// stream inflated (which verifies its Adler-32) into out_raw.
std::string python_check(const std::string &png, const std::string &out_raw) {
    std::string cmd =
        "python3 -c \""
        "import sys,struct,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert d[:8]==bytes([137,80,78,71,13,10,26,10]),'signature'\n"
        "i=8;idat=b'';types=[]\n"
        "while i<len(d):\n"
        "  n,=struct.unpack('>I',d[i:i+4]);t=d[i+4:i+8];body=d[i+8:i+8+n]\n"
        "  c,=struct.unpack('>I',d[i+8+n:i+12+n])\n"
        "  assert zlib.crc32(t+body)==c,'crc of '+t.decode()\n"
        "  types.append(t.decode())\n"
        "  if t==b'IDAT': idat+=body\n"
        "  i+=12+n\n"
        "open(sys.argv[2],'wb').write(zlib.decompress(idat))\n"
        "print(','.join(types),end='')\n"
        "\" '" + png + "' '" + out_raw + "' 2>&1";
    int status = 0;
    std::string out = command_output(cmd, &status);
    if (status != 0) out = "python failed: " + out;
    return out;
}

TEST_F(PngTest, OnePixelFileIsExactlyAsExpected) {
    u32 pixel = 0xFF112233;
    std::string path = file("one.png");
    ASSERT_EQ(png_write_rgb(path.c_str(), &pixel, 1, 1), 0);
    std::vector<u8> png = file_bytes(path);
    const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(memcmp(png.data(), signature, 8), 0);
    std::vector<Chunk> chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, (std::vector<u8>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // zlib header, one final stored block of 4 bytes (NLEN 0xFFFB), the raw
    // row 00 11 22 33, Adler-32 0x00AE0067.
    EXPECT_EQ(chunks[1].data, (std::vector<u8>{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x11, 0x22,
                                               0x33, 0x00, 0xAE, 0x00, 0x67}));
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    EXPECT_EQ(png.size(), 8u + 25u + 27u + 12u);
    // IEND's CRC is the same in every PNG.
    EXPECT_EQ(be32(&png[png.size() - 4]), 0xAE426082u);
}

// Raw sizes around the 65,535-byte stored-block limit: the blocks must be
// full ones and then the rest, with BFINAL only on the last.
TEST_F(PngTest, StoredBlocksSplitAtTheLimit) {
    struct Case {
        int width, height, alpha;
        std::vector<u32> block_lengths;
    } cases[] = {
        {28, 771, 0, {65535}},                 // 771 rows of 85 bytes: exactly 65,535
        {85, 256, 0, {65535, 1}},              // 256 rows of 256 bytes: 65,536
        {300, 200, 1, {65535, 65535, 65535, 43595}},  // 200 rows of 1,201 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " alpha " << c.alpha);
        std::vector<u32> px = pattern(c.width, c.height, 7);
        std::string path = file("blocks.png");
        ASSERT_EQ(png_write(path.c_str(), px.data(), c.width, c.height, c.alpha), 0);
        std::vector<Chunk> chunks = chunks_of(file_bytes(path));
        ASSERT_EQ(chunks.size(), 3u);
        const std::vector<u8> &z = chunks[1].data;
        std::vector<u8> raw = expected_raw(px, c.width, c.height, c.alpha);
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], 0x01);
        size_t at = 2, done = 0;
        for (size_t b = 0; b < c.block_lengths.size(); b++) {
            ASSERT_LE(at + 5, z.size());
            u32 len = z[at + 1] | z[at + 2] << 8;
            u32 nlen = z[at + 3] | z[at + 4] << 8;
            EXPECT_EQ(z[at], b + 1 == c.block_lengths.size() ? 1 : 0) << "block " << b;
            EXPECT_EQ(len, c.block_lengths[b]) << "block " << b;
            EXPECT_EQ(nlen, (~len) & 0xFFFF) << "block " << b;
            ASSERT_LE(at + 5 + len, z.size());
            EXPECT_EQ(memcmp(&z[at + 5], &raw[done], len), 0) << "block " << b;
            at += 5 + len;
            done += len;
        }
        EXPECT_EQ(done, raw.size());
        EXPECT_EQ(at + 4, z.size());  // only the Adler-32 follows
    }
}

TEST_F(PngTest, CrcsAndAdlerAgreeWithZlib) {
    struct Case {
        int width, height, alpha;
    } cases[] = {{1, 1, 0}, {85, 256, 0}, {300, 200, 1}, {256, 392, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " alpha " << c.alpha);
        std::vector<u32> px = pattern(c.width, c.height, 11);
        std::string path = file("z.png"), raw_path = file("z.raw");
        ASSERT_EQ(png_write(path.c_str(), px.data(), c.width, c.height, c.alpha), 0);
        EXPECT_EQ(python_check(path, raw_path), "IHDR,IDAT,IEND");
        EXPECT_EQ(file_bytes(raw_path), expected_raw(px, c.width, c.height, c.alpha));
    }
}

TEST_F(PngTest, DecodesWithStbImage) {
    struct Case {
        int width, height, alpha;
    } cases[] = {{300, 200, 1}, {300, 200, 0}, {85, 256, 0}, {3, 5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " alpha " << c.alpha);
        std::vector<u32> px = pattern(c.width, c.height, 3);
        std::string path = file("stb.png");
        ASSERT_EQ(png_write(path.c_str(), px.data(), c.width, c.height, c.alpha), 0);
        int w = 0, h = 0, n = 0;
        u8 *img = stbi_load(path.c_str(), &w, &h, &n, 0);
        ASSERT_NE(img, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(n, c.alpha ? 4 : 3);
        size_t bad = 0;
        for (size_t i = 0; i < px.size(); i++) {
            const u8 *q = img + i * n;
            u32 got = (u32)q[0] << 16 | (u32)q[1] << 8 | q[2] | (n == 4 ? (u32)q[3] << 24 : 0);
            u32 want = c.alpha ? px[i] : px[i] & 0xFFFFFF;
            if (got != want) bad++;
        }
        EXPECT_EQ(bad, 0u);
        stbi_image_free(img);
    }
}

TEST_F(PngTest, RefusesWhatItCannotWrite) {
    u32 pixel = 0;
    EXPECT_EQ(png_write(file("no/such/dir/x.png").c_str(), &pixel, 1, 1, 0), -1);
    // Empty, negative and oversized pictures create no file at all.
    struct Case {
        int width, height;
    } bad[] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {100000, 100000}};
    for (const Case &c : bad) {
        std::string path = file("bad.png");
        EXPECT_EQ(png_write(path.c_str(), &pixel, c.width, c.height, 1), -1) << c.width << "x" << c.height;
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
}

TEST(HostSeconds, AdvancesWithRealTime) {
    double t0 = host_seconds();
    usleep(20000);
    double t1 = host_seconds();
    EXPECT_GE(t1 - t0, 0.0199);
    EXPECT_GE(host_seconds(), t1);
}

}  // namespace
