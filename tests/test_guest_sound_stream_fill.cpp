// The stream fill step over stream files in guest memory: PCM read straight
// into the channel parts, IMA ADPCM decoded (checked against a decoder
// written here from the standard tables), block boundaries, loops, the end
// of the data, chained streams and the read buffer's limits.
#include <vector>
#include "guest_fixture.h"
#include "guest_sound_archive.h"
#include "program_data.h"

namespace {

const u32 PLAYER = 0x02060DF8, REQUEST = 0x020613C8, FILE_AT = 0x02150000, BUFFERS = 0x02180000;
const u32 PART = 0x1000;  // room per channel buffer in the tests
const u32 READ_FN = 0x02300600, OPEN_FN = 0x02300610, CLOSE_FN = 0x02300620, NEXT_FN = 0x02300630,
          DATA_FN = 0x02300640;
const u32 DECODE_BUFFER = 0x02061A40;

struct Read {
    u32 position, count;
};
std::vector<Read> reads;
u32 readable_end = 0xFFFFFFFF;  // reads stop there (a short read)
std::vector<std::array<u32, 6>> data_calls;
u32 next_stream = 0, next_offset = 0, next_result = 0;
std::vector<u32> closes, opens;

// read(player, destination, count, position in the stream file)
void read_fn(CpuContext *c) {
    u32 n = c->r[2];
    const u32 pos = c->r[3];
    reads.push_back({pos, n});
    if (pos >= readable_end) n = 0;
    else if (pos + n > readable_end) n = readable_end - pos;
    for (u32 i = 0; i < n; i++) mem_write8(c->r[1] + i, mem_read8(FILE_AT + pos + i));
    c->r[0] = n;
}
void data_fn(CpuContext *c) {
    const u32 sp = c->r[13];
    data_calls.push_back({c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(sp), mem_read32(sp + 4)});
}

struct Header {
    u8 encoding = 1, loop = 0, channels = 2;
    u16 rate = 32000;
    u32 loop_start = 0, data_offset = 64, blocks = 4, block_size = 1024, block_samples = 512, last_size = 1024,
        last_samples = 512;
};

class StreamFill : public GuestTest {
protected:
    Header h;
    void SetUp() override {
        GuestTest::SetUp();
        program_data::snd_ima_tables();
        reads.clear();
        data_calls.clear();
        closes.clear();
        opens.clear();
        readable_end = 0xFFFFFFFF;
        mem_write32(0x027E02A4, 0x02380800);  // the thread that locks the mutex
        mem_write32(0x027E05E8, DECODE_BUFFER);
        dispatch_register_host(READ_FN, 0, read_fn);
        dispatch_register_host(DATA_FN, 0, data_fn);
        mem_write32(PLAYER + 364, READ_FN);
        mem_write32(PLAYER + 328, 0);
    }
    void header(const Header &x) {
        h = x;
        mem_write8(PLAYER + 192, x.encoding);
        mem_write8(PLAYER + 193, x.loop);
        mem_write8(PLAYER + 194, x.channels);
        mem_write16(PLAYER + 196, x.rate);
        mem_write32(PLAYER + 200, x.loop_start);
        mem_write32(PLAYER + 208, x.data_offset);
        mem_write32(PLAYER + 212, x.blocks);
        mem_write32(PLAYER + 216, x.block_size);
        mem_write32(PLAYER + 220, x.block_samples);
        mem_write32(PLAYER + 224, x.last_size);
        mem_write32(PLAYER + 228, x.last_samples);
        // Every byte of the file tells where it lies.
        for (u32 i = 0; i < 0x8000; i++) mem_write8(FILE_AT + i, (u8)(i * 7 + (i >> 8)));
    }
    // Where channel c's part of block k starts in the file.
    u32 part_at(u32 k, u32 c) const {
        const u32 size = k + 1 < h.blocks ? h.block_size : h.last_size;
        return h.data_offset + h.channels * h.block_size * k + c * size;
    }
    void request(u32 status, u32 channels, u32 length) {
        mem_write32(REQUEST + 8, PLAYER);
        mem_write32(REQUEST + 12, status);
        mem_write32(REQUEST + 16, channels);
        for (u32 c = 0; c < 6; c++) mem_write32(REQUEST + 20 + 4 * c, BUFFERS + PART * c);
        mem_write32(REQUEST + 44, length);
        for (u32 c = 0; c < channels; c++)
            for (u32 i = 0; i < PART; i += 4) mem_write32(BUFFERS + PART * c + i, 0xABABABAB);
        R(0) = REQUEST;
        call(snd_stream_fill);
    }
    u32 flags() { return mem_read32(PLAYER + 272); }
    u32 position() { return mem_read32(PLAYER + 352); }
    bool same(u32 dst, u32 src, u32 n) {
        for (u32 i = 0; i < n; i++)
            if (mem_read8(dst + i) != mem_read8(FILE_AT + src + i)) return false;
        return true;
    }
    bool zero(u32 dst, u32 n) {
        for (u32 i = 0; i < n; i++)
            if (mem_read8(dst + i) != 0) return false;
        return true;
    }
};

TEST_F(StreamFill, Pcm16SplitsAtTheBlockEnd) {
    header({});
    mem_write32(PLAYER + 352, 1000);
    mem_write32(PLAYER + 308, DATA_FN);
    mem_write32(PLAYER + 312, 0x77);
    request(1, 2, 512);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].position, part_at(1, 0) + 976);
    EXPECT_EQ(reads[0].count, 48u);
    EXPECT_EQ(reads[1].position, 64u + 2 * 1024 * 1 + 976 + 1024);
    EXPECT_EQ(reads[2].position, part_at(2, 0));
    EXPECT_EQ(reads[2].count, 464u);
    EXPECT_EQ(reads[3].position, part_at(2, 1));
    EXPECT_EQ(position(), 1256u);
    for (u32 c = 0; c < 2; c++) {
        EXPECT_TRUE(same(BUFFERS + PART * c, part_at(1, c) + 976, 48)) << c;
        EXPECT_TRUE(same(BUFFERS + PART * c + 48, part_at(2, c), 464)) << c;
        EXPECT_EQ(mem_read32(BUFFERS + PART * c + 512), 0xABABABABu) << "nothing past the part";
    }
    ASSERT_EQ(data_calls.size(), 1u);
    EXPECT_EQ(data_calls[0], (std::array<u32, 6>{1, 2, REQUEST + 20, 512, 1, 0x77}));
    EXPECT_EQ(mem_read32(PLAYER + 280), 0u) << "ready only after the set-up request";
    request(0, 2, 512);
    EXPECT_EQ(mem_read32(PLAYER + 280), 1u);
}

TEST_F(StreamFill, TheEndLeavesSilenceAndCountsDown) {
    Header x;
    x.encoding = 0;
    x.blocks = 2;
    x.last_size = 300;
    x.last_samples = 300;
    header(x);
    mem_write32(PLAYER + 352, 512 + 100);
    mem_write32(PLAYER + 276, 4);
    request(1, 2, 256);
    EXPECT_TRUE(same(BUFFERS, part_at(1, 0) + 100, 200));
    EXPECT_TRUE(same(BUFFERS + PART, part_at(1, 1) + 100, 200));
    EXPECT_TRUE(zero(BUFFERS + 200, 56));
    EXPECT_TRUE(zero(BUFFERS + PART + 200, 56));
    EXPECT_EQ(flags() & 32, 32u);
    EXPECT_EQ(mem_read32(PLAYER + 276), 4u);
    for (u32 left : {3u, 2u, 1u, 0u, 0u}) {
        reads.clear();
        request(1, 2, 256);
        EXPECT_TRUE(reads.empty());
        EXPECT_TRUE(zero(BUFFERS, 256));
        EXPECT_EQ(mem_read32(PLAYER + 276), left);
    }
}

TEST_F(StreamFill, ALoopGoesOnAtItsStartInTheSameRequest) {
    Header x;
    x.encoding = 0;
    x.channels = 1;
    x.loop = 1;
    x.loop_start = 40;
    x.blocks = 2;
    x.last_size = 100;
    x.last_samples = 100;
    header(x);
    mem_write32(PLAYER + 352, 512 + 90);
    request(1, 1, 64);
    EXPECT_TRUE(same(BUFFERS, part_at(1, 0) + 90, 10));
    EXPECT_TRUE(same(BUFFERS + 10, part_at(0, 0) + 40, 54));
    EXPECT_EQ(position(), 94u);
    EXPECT_EQ(flags() & 32, 0u);
}

TEST_F(StreamFill, AOneChannelFileOnTwoChannels) {
    Header x;
    x.channels = 1;
    header(x);
    request(1, 2, 128);
    EXPECT_TRUE(same(BUFFERS, part_at(0, 0), 128));
    EXPECT_TRUE(same(BUFFERS + PART, part_at(0, 0), 128));
    EXPECT_EQ(reads.size(), 1u);
    mem_write32(PLAYER + 272, 64);
    request(1, 2, 128);
    EXPECT_TRUE(same(BUFFERS, part_at(0, 0) + 128, 128));
    EXPECT_TRUE(zero(BUFFERS + PART, 128));
}

TEST_F(StreamFill, AShortReadEndsTheStream) {
    header({});
    readable_end = part_at(0, 1) + 100;
    request(1, 2, 512);
    EXPECT_EQ(flags() & 32, 32u);
    EXPECT_TRUE(zero(BUFFERS, 512)) << "the whole failed chunk is silence, in every channel";
    EXPECT_TRUE(zero(BUFFERS + PART, 512));
    EXPECT_EQ(position(), 0u);
}

// ---- ADPCM -------------------------------------------------------------------------

// A reference IMA ADPCM decoder over one channel part: its 4-byte header,
// then samples low nibble first.
std::vector<i16> reference_decode(const std::vector<u8> &part, u32 count) {
    i32 p = (i16)(part[0] | part[1] << 8), index = part[2];
    std::vector<i16> out;
    for (u32 j = 0; j < count; j++) {
        const u32 code = (part[4 + j / 2] >> (4 * (j & 1))) & 15;
        const i32 step = program_data::ima_step[index];
        i32 diff = step >> 3;
        if (code & 4) diff += step;
        if (code & 2) diff += step >> 1;
        if (code & 1) diff += step >> 2;
        p = code & 8 ? std::max(p - diff, -32768) : std::min(p + diff, 32767);
        index = std::clamp(index + program_data::ima_index[code], 0, 88);
        out.push_back((i16)p);
    }
    return out;
}

class StreamFillAdpcm : public StreamFill {
protected:
    std::vector<u8> parts[2][2];  // [block][channel]
    void SetUp() override {
        StreamFill::SetUp();
        Header x;
        x.encoding = 2;
        x.block_samples = 400;
        x.block_size = 204;
        x.blocks = 2;
        x.last_size = 204;
        x.last_samples = 400;
        header(x);
        // Headers with loud starts and high step indices, so the clamps
        // are reached; the codes run through every value.
        for (u32 k = 0; k < 2; k++)
            for (u32 c = 0; c < 2; c++) {
                std::vector<u8> &b = parts[k][c];
                b.resize(204);
                const i16 start = (i16)(c ? -32000 : 31000 - 5000 * k);
                b[0] = (u8)start, b[1] = (u8)(start >> 8), b[2] = (u8)(40 + 20 * c), b[3] = 0;
                for (u32 i = 4; i < 204; i++) b[i] = (u8)(i * 37 + c * 11 + k * 5);
                for (u32 i = 0; i < 204; i++) mem_write8(FILE_AT + part_at(k, c) + i, b[i]);
            }
    }
    void expect_samples(u32 c, u32 at_byte, u32 block, u32 from, u32 count) {
        const auto ref = reference_decode(parts[block][c], from + count);
        for (u32 i = 0; i < count; i++)
            ASSERT_EQ((i16)mem_read16(BUFFERS + PART * c + at_byte + 2 * i), ref[from + i])
                << "channel " << c << " sample " << from + i;
    }
};

TEST_F(StreamFillAdpcm, FromTheBlockStart) {
    request(1, 2, 200);  // 100 samples
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].position, part_at(0, 0));
    EXPECT_EQ(reads[0].count, 54u);
    expect_samples(0, 0, 0, 0, 100);
    expect_samples(1, 0, 0, 0, 100);
    // The state carries on into the next request.
    reads.clear();
    request(1, 2, 200);
    EXPECT_EQ(reads[0].position, part_at(0, 0) + 4 + 50);
    expect_samples(0, 0, 0, 100, 100);
    expect_samples(1, 0, 0, 100, 100);
}

TEST_F(StreamFillAdpcm, APreRollBuildsTheStateFirst) {
    mem_write32(PLAYER + 352, 100);
    mem_write32(PLAYER + 272, 16);
    request(1, 2, 400);
    ASSERT_GE(reads.size(), 4u);
    EXPECT_EQ(reads[0].position, part_at(0, 0));
    EXPECT_EQ(reads[0].count, 54u);
    EXPECT_EQ(reads[2].position, part_at(0, 0) + 4 + 50);
    expect_samples(0, 0, 0, 100, 200);
    expect_samples(1, 0, 0, 100, 200);
    EXPECT_EQ(flags() & 16, 0u);
    EXPECT_EQ(position(), 300u);
}

TEST_F(StreamFillAdpcm, APreRollLongerThanThePartIsNotStored) {
    mem_write32(PLAYER + 352, 390);
    mem_write32(PLAYER + 272, 16);
    request(1, 2, 16);
    // 390 samples of pre-roll would be 780 bytes: nothing lands past 16.
    for (u32 c = 0; c < 2; c++) {
        EXPECT_EQ(mem_read32(BUFFERS + PART * c + 16), 0xABABABABu) << c;
        expect_samples(c, 0, 0, 390, 8);
    }
}

TEST_F(StreamFillAdpcm, AnOddOffsetStartsWithAHighNibble) {
    // Samples 0-6 first, then 7-10.
    request(1, 1, 14);
    reads.clear();
    request(1, 1, 8);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].position, part_at(0, 0) + 4 + 3);
    EXPECT_EQ(reads[0].count, 3u);
    expect_samples(0, 0, 0, 7, 4);
}

TEST_F(StreamFillAdpcm, BlocksLargerThanTheReadBufferAreRejected) {
    Header x = h;
    x.block_size = 600;
    x.block_samples = 1192;
    x.last_size = 600;
    x.last_samples = 1192;
    header(x);
    for (u32 i = 0; i < 0x200; i++) mem_write8(DECODE_BUFFER + 512 + i, 0x5A);
    request(1, 1, 64);  // even a chunk that would fit
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(flags() & 32, 32u);
    EXPECT_TRUE(zero(BUFFERS, 64));
    EXPECT_EQ(mem_read8(DECODE_BUFFER + 512), 0x5Au) << "nothing past the read buffer";
}

// ---- Chained streams ---------------------------------------------------------------

u32 next_encoding = 1, next_rate = 8000;
void next_fn(CpuContext *c) {
    EXPECT_EQ(mem_read32(c->r[1] + 4), mem_read32(c->r[2]));
    EXPECT_EQ(mem_read32(c->r[2] + 4), 0u);
    mem_write32(c->r[2], next_stream);
    mem_write32(c->r[2] + 4, next_offset);
    c->r[0] = next_result;
}
void open_fn(CpuContext *c) {
    opens.push_back(c->r[1]);
    mem_write8(PLAYER + 192, (u8)next_encoding);
    mem_write16(PLAYER + 196, (u16)next_rate);
    c->r[0] = 1;
}
void close_fn(CpuContext *c) { closes.push_back(c->r[0]); }
void select_access(CpuContext *) {}

TEST_F(StreamFill, ChainedStreamsFollowWithoutAGapWhenTheyFit) {
    using namespace sound_archive;
    Builder b;
    b.record(STREAM, 3, Builder::stream_info(9, 127, 64, 0, 0));
    const Bytes image = b.build();
    for (size_t i = 0; i < image.size(); i++) mem_write8(0x02140000 + (u32)i, image[i]);
    R(0) = 0x02210000;
    R(1) = 0x02140000;
    call(snd_arc_init_in_memory);
    dispatch_register_host(NEXT_FN, 0, next_fn);
    dispatch_register_host(OPEN_FN, 0, open_fn);
    dispatch_register_host(CLOSE_FN, 0, close_fn);
    dispatch_register_host(ADDR(snd_stream_select_access), 0, select_access);
    mem_write32(PLAYER + 316, NEXT_FN);
    mem_write32(PLAYER + 356, OPEN_FN);
    mem_write32(PLAYER + 360, CLOSE_FN);

    struct Case {
        u32 stream, result, encoding, rate;
        bool follows;
    };
    const Case cases[] = {
        {3, 1, 1, 8000, true}, {3, 0, 1, 8000, false}, {4, 1, 1, 8000, false},
        {3, 1, 1, 22050, false}, {3, 1, 0, 8000, false},
    };
    for (const Case &c : cases) {
        Header x;
        x.channels = 1;
        x.blocks = 1;
        x.last_size = 200;
        x.last_samples = 100;
        x.rate = 8000;
        header(x);
        mem_write32(PLAYER + 324, 2);
        mem_write32(PLAYER + 352, 90);
        mem_write32(PLAYER + 272, 0);
        next_stream = c.stream;
        next_offset = 5;
        next_result = c.result;
        next_encoding = c.encoding;
        next_rate = c.rate;
        request(1, 1, 100);
        EXPECT_EQ((flags() & 32) == 0, c.follows) << c.stream << " " << c.rate;
        if (c.follows) {
            EXPECT_EQ(mem_read32(PLAYER + 324), 3u);
            // 10 samples of the old stream, then the new one from 5 ms in.
            EXPECT_EQ(position(), 40u + 40);
            EXPECT_TRUE(same(BUFFERS + 20, part_at(0, 0) + 2 * 40, 80));
        } else {
            EXPECT_TRUE(zero(BUFFERS + 20, 80));
        }
    }
    EXPECT_EQ(opens, (std::vector<u32>{9, 9, 9}));
}

}  // namespace
