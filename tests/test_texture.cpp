// Texture sampling in every format with repeat, flip and clamp; texture
// keys; texture packs and dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>
#include "runtime.h"
#include "test_files.h"
#include "texture.h"

namespace {

std::vector<u8> image(512 * 1024), palette(128 * 1024);

void use_test_memory() {
    for (int i = 0; i < TEX_IMAGE_PAGES; i++) tex_image_pages[i] = image.data() + i * 0x4000;
    for (int i = 0; i < TEX_PALETTE_PAGES; i++) tex_palette_pages[i] = palette.data() + i * 0x4000;
}

void pal16(u32 address, u16 colour) {
    palette[address % palette.size()] = (u8)colour;
    palette[(address + 1) % palette.size()] = (u8)(colour >> 8);
}

u32 params(int format, int wlog, int hlog, u32 address8 = 0, u32 extra = 0) {
    return (u32)format << 26 | (u32)wlog << 20 | (u32)hlog << 23 | address8 | extra;
}

struct Texture : testing::Test {
    void SetUp() override {
        std::fill(image.begin(), image.end(), 0);
        std::fill(palette.begin(), palette.end(), 0);
        use_test_memory();
        log_level = 0;
    }
    u16 at(u32 P, u32 B, int x, int y, int *alpha) { return tex_sample_params(P, B, x * 16, y * 16, alpha); }
};

TEST_F(Texture, PaletteFormats) {
    for (int i = 0; i < 256; i++) pal16(2 * i, (u16)(0x8000 | i * 3));
    for (int i = 0; i < 256; i++) pal16(16 + 2 * i, (u16)(0x1000 + i));  // palette base 1 of 16-byte units
    int a;
    // Format 1 (A3I5): byte = alpha3 << 5 | index
    image[0] = 5 << 5 | 7;
    EXPECT_EQ(at(params(1, 0, 0), 0, 0, 0, &a), 21);
    EXPECT_EQ(a, (5 << 2) | (5 >> 1));
    // Format 6 (A5I3)
    image[0] = 20 << 3 | 6;
    EXPECT_EQ(at(params(6, 0, 0), 0, 0, 0, &a), 18);
    EXPECT_EQ(a, 20);
    // Format 2: four colours, 2 bits a texel, low bits first; palette base in 8-byte units.
    image[0] = 0b11100100;
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(at(params(2, 0, 0), 0, x, 0, &a), x * 3) << x;
        EXPECT_EQ(at(params(2, 0, 0), 1, x, 0, &a), (4 + x) * 3) << x;  // base 1: 8 bytes in
    }
    // Format 3: sixteen colours, base 1 reads 16 bytes in.
    image[0] = 0x5A;
    EXPECT_EQ(at(params(3, 0, 0), 1, 0, 0, &a), 0x1000 + 0xA);
    EXPECT_EQ(at(params(3, 0, 0), 1, 1, 0, &a), 0x1000 + 0x5);
    // Format 4: a byte a texel.
    image[0] = 200;
    EXPECT_EQ(at(params(4, 0, 0), 0, 0, 0, &a), 0x1000 + (400 - 16) / 2);
    EXPECT_EQ(a, 31);
}

TEST_F(Texture, TransparentIndexZero) {
    pal16(0, 0x1234);
    int a;
    for (int f : {2, 3, 4}) {
        EXPECT_EQ(at(params(f, 0, 0), 0, 0, 0, &a), 0x1234) << f;
        EXPECT_EQ(a, 31);
        EXPECT_EQ(at(params(f, 0, 0, 0, 1u << 29), 0, 0, 0, &a), 0) << f;
        EXPECT_EQ(a, 0);
    }
    // A3I5 ignores bit 29.
    image[0] = 7 << 5;
    EXPECT_EQ(at(params(1, 0, 0, 0, 1u << 29), 0, 0, 0, &a), 0x1234);
    EXPECT_EQ(a, 31);
}

TEST_F(Texture, DirectColourAndNone) {
    int a;
    image[0] = 0x34;
    image[1] = 0x12;  // bit 15 clear
    image[2] = 0x34;
    image[3] = 0x92;
    EXPECT_EQ(at(params(7, 0, 0), 0, 0, 0, &a), 0x1234);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(at(params(7, 0, 0), 0, 1, 0, &a), 0x1234);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(at(params(0, 0, 0), 0, 0, 0, &a), 0x7FFF);
    EXPECT_EQ(a, 31);
}

TEST_F(Texture, Compressed4x4Modes) {
    // An 8x8 texture at image address 0: block words at 0, index entries at 0x20000.
    const u16 c0 = 0x001F, c1 = 0x7C00, c2 = 0x03E0, c3 = 0x7FFF;
    pal16(0, c0), pal16(2, c1), pal16(4, c2), pal16(6, c3);
    auto avg = [](u16 a, u16 b, int wa, int wb, int d) {
        u16 o = 0;
        for (int k = 0; k < 3; k++) o |= (u16)(((((a >> 5 * k) & 31) * wa + ((b >> 5 * k) & 31) * wb) / d) << 5 * k);
        return o;
    };
    // Block 0: codes 0, 1, 2, 3 on the first row.
    image[0] = 0b11100100;
    struct Case {
        int mode;
        u16 code2, code3;
        int alpha3;
    } cases[] = {{0, c2, 0, 0}, {1, avg(c0, c1, 1, 1, 2), 0, 0}, {2, c2, c3, 31}, {3, avg(c0, c1, 5, 3, 8), avg(c0, c1, 3, 5, 8), 31}};
    for (const Case &c : cases) {
        const u16 entry = (u16)(c.mode << 14);
        image[0x20000] = (u8)entry;
        image[0x20001] = (u8)(entry >> 8);
        int a;
        for (u32 bit29 : {0u, 1u << 29}) {
            const u32 P = params(5, 0, 0, 0, bit29);
            EXPECT_EQ(at(P, 0, 0, 0, &a), c0);
            EXPECT_EQ(at(P, 0, 1, 0, &a), c1);
            EXPECT_EQ(at(P, 0, 2, 0, &a), c.code2) << c.mode;
            EXPECT_EQ(at(P, 0, 3, 0, &a), c.code3) << c.mode;
            EXPECT_EQ(a, c.alpha3) << c.mode;
        }
    }
    // The palette offset of the entry (in 4-byte units) and bit 15 of the
    // image address select the index half.
    pal16(4 * 3, 0x0123);
    image[0x30000] = 3;
    image[0x30001] = 0;
    int a;
    // Image address 0x8000 (x 8 = 0x40000, whose block words are zero: code 0).
    EXPECT_EQ(tex_sample_params(params(5, 0, 0, 0x8000), 0, 0, 0, &a), 0x0123);
}

TEST_F(Texture, RepeatFlipClamp) {
    // 8 wide, direct colour: texel x has colour x.
    for (int x = 0; x < 8; x++) image[2 * x] = (u8)x, image[2 * x + 1] = 0x80;
    int a;
    struct Case {
        u32 bits;
        int s;
        int column;
    } cases[] = {
        {0, -1, 0},                          {0, 0, 0},
        {0, 8 * 16, 7},                      {0, 1000 * 16, 7},
        {1u << 16, 8 * 16, 0},               {1u << 16, -1 * 16, 7},
        {1u << 16 | 1u << 18, 8 * 16, 7},    {1u << 16 | 1u << 18, 15 * 16, 0},
        {1u << 16 | 1u << 18, 16 * 16, 0},   {1u << 16 | 1u << 18, -1 * 16, 0},
        {1u << 18, 9 * 16, 7},  // flip without repeat clamps
    };
    for (const Case &c : cases)
        EXPECT_EQ(tex_sample_params(params(7, 0, 0, 0, c.bits), 0, c.s, 0, &a), c.column) << std::hex << c.bits << " " << std::dec << c.s;
    // The t axis uses bits 17 and 19.
    for (int y = 0; y < 8; y++) image[16 * y] = (u8)(10 + y), image[16 * y + 1] = 0x80;
    EXPECT_EQ(tex_sample_params(params(7, 0, 0, 0, 1u << 17), 0, 0, 9 * 16, &a), 11);
    EXPECT_EQ(tex_sample_params(params(7, 0, 0, 0, 1u << 17 | 1u << 19), 0, 0, 9 * 16, &a), 16);
}

TEST_F(Texture, AddressesWrapInsideTheSpaces) {
    int a;
    // A 1024x1024 byte texture near the end of the image space wraps to its start.
    image[0] = 9;
    pal16((0x1FFF * 16 + 9 * 2) % (128 * 1024), 0x0AAA);
    const u32 P = params(4, 7, 7, 0xFFFF);
    EXPECT_EQ(tex_sample_params(P, 0x1FFF, 8 * 16, 0, &a), 0x0AAA);
    // Keys of the same texture read the same wrapped bytes without fault.
    EXPECT_NE(tex_key_params(P, 0x1FFF), 0u);
    EXPECT_NE(tex_key_params(params(5, 7, 7, 0xFFFF, 1u << 15), 0x1FFF), 0u);
}

TEST_F(Texture, KeysAreStable) {
    for (size_t i = 0; i < 4096; i++) image[i] = (u8)(i * 7);
    for (size_t i = 0; i < 4096; i++) palette[i] = (u8)(i * 13);
    const u32 P = params(3, 2, 2, 0x10);
    const u64 k = tex_key_params(P, 2);
    EXPECT_EQ(k, tex_key_params(P, 2));
    EXPECT_NE(k, tex_key_params(P, 3));                                   // palette base
    EXPECT_EQ(k, tex_key_params(P | 0xFu << 16, 2));                      // repeat and flip
    EXPECT_EQ(k, tex_key_params(P | 3u << 30, 2));                        // coordinate mode
    EXPECT_NE(k, tex_key_params(P | 1u << 29, 2));
    // By hand: seed, texels (32x32 at 4 bits = 512 bytes from 0x80), 32 palette bytes from 32.
    u64 h = 0xcbf29ce484222325ull ^ (3ull << 32) ^ (32ull << 48) ^ (32ull << 40);
    for (int i = 0; i < 512; i++) h = (h ^ image[0x80 + i]) * 0x100000001b3ull;
    for (int i = 0; i < 32; i++) h = (h ^ palette[32 + i]) * 0x100000001b3ull;
    EXPECT_EQ(k, h);
    // Height 256 puts its term on bit 56, where bit 29 also goes: they cancel.
    const u32 tall = params(0, 0, 5);
    EXPECT_EQ(tex_key_params(tall | 1u << 29, 0), 0xcbf29ce484222325ull ^ (8ull << 40));
}

TEST_F(Texture, CompressedKeyHashesOnlyTheUsedPalette) {
    const u32 P = params(5, 0, 0);  // 8x8: four index entries, all 0
    const u64 k = tex_key_params(P, 0);
    palette[8] ^= 0xFF;  // past the 8 bytes that offset 0 uses
    EXPECT_EQ(k, tex_key_params(P, 0));
    palette[7] ^= 0xFF;
    EXPECT_NE(k, tex_key_params(P, 0));
}

struct Pack : Texture {
    std::string dir;
    void SetUp() override {
        Texture::SetUp();
        dir = temp_dir_make("qmpack");
        setenv("QM_TEXTURES", dir.c_str(), 1);
        settings_values.texture_pack = 1;
        texpack_forget();
    }
    void TearDown() override {
        unsetenv("QM_TEXTURES");
        texpack_forget();
        temp_dir_remove(dir);
    }
    void write(const std::string &name, const void *data, size_t n) {
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data, 1, n, f);
        fclose(f);
    }
};

TEST_F(Pack, FolderWithUpperCaseNamesAndBadFiles) {
    const u32 px[4] = {0xFF112233, 0x80445566, 0xFF778899, 0x00AABBCC};
    ASSERT_EQ(png_write_rgba((dir + "/00000000000000AB.PNG").c_str(), px, 2, 2), 0);
    write("00000000000000cd.png", "not a picture at all", 20);
    std::vector<u8> png = file_bytes(dir + "/00000000000000AB.PNG");
    png.resize(png.size() / 2);  // cut: corrupt
    write("00000000000000ef.png", png.data(), png.size());
    write("readme.txt", "x", 1);
    testing::internal::CaptureStderr();
    const ReplacementPicture *p = texpack_lookup(0xAB);
    const ReplacementPicture *bad1 = texpack_lookup(0xCD);
    const ReplacementPicture *bad2 = texpack_lookup(0xEF);
    const ReplacementPicture *none = texpack_lookup(0x12);
    EXPECT_EQ(texpack_lookup(0xCD), nullptr);  // not tried again
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 2);
    EXPECT_EQ(p->pixels[0], 0x11);
    EXPECT_EQ(p->pixels[3], 0xFF);
    EXPECT_EQ(p->pixels[7], 0x80);
    EXPECT_EQ(bad1, nullptr);
    EXPECT_EQ(bad2, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(err.find("texture pack: 3 replacement textures in " + dir + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("texture pack: cannot read " + dir + "/00000000000000cd.png\n"), std::string::npos) << err;
    EXPECT_NE(err.find("texture pack: cannot read " + dir + "/00000000000000ef.png\n"), std::string::npos) << err;
    size_t count = 0;
    for (size_t at = err.find("cannot read"); at != std::string::npos; at = err.find("cannot read", at + 1)) count++;
    EXPECT_EQ(count, 2u);
}

TEST_F(Pack, BuiltInPicturesAndPackOff) {
    settings_values.texture_pack = 0;
    const ReplacementPicture *a = texpack_lookup(0x82FD5FF86F8C9913ull);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 256);
    // Pixel (20, 72) lies inside the left arrow: orange.
    const u8 *px = a->pixels + (72 * 256 + 20) * 4;
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 199);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(a->pixels[3], 0);  // corner transparent
    pad_style_set(0);
    const ReplacementPicture *c = texpack_lookup(0xB9A075E5CA9B96FCull);
    pad_style_set(1);
    const ReplacementPicture *b = texpack_lookup(0xB9A075E5CA9B96FCull);
    pad_style_set(0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(b, c);
    EXPECT_EQ(b->width, 128);
    EXPECT_EQ(texpack_lookup(0x1234), nullptr);
}

TEST_F(Pack, DumpNeverOverwrites) {
    const u32 px[1] = {0xFF000000};
    mkdir((dir + "/dump").c_str(), 0777);
    write("dump/0000000000000001.png", "keep", 4);
    EXPECT_EQ(texpack_dumped(1), 0);
    texpack_dump(1, px, 1, 1);
    EXPECT_EQ(texpack_dumped(1), 1);
    std::vector<u8> kept = file_bytes(dir + "/dump/0000000000000001.png");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
    texpack_dump(2, px, 1, 1);
    std::vector<u8> made = file_bytes(dir + "/dump/0000000000000002.png");
    ASSERT_GT(made.size(), 8u);
    EXPECT_EQ(made[1], 'P');
    // Nothing else is left in the folder (no temporary files).
    std::string ls = command_output("ls " + dir + "/dump");
    EXPECT_EQ(ls, "0000000000000001.png\n0000000000000002.png\n");
}

}  // namespace
