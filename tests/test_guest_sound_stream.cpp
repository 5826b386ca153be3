// Stream players end to end: a stream file of an archive in memory,
// prepared, filled by the stream thread's step, started by the frame step,
// refilled on the driver's alarms, faded, and stopped by the end countdown.
#include <vector>
#include "guest_sound_archive.h"
#include "guest_sound_driver.h"
#include "program_data.h"

namespace {

using namespace sound_archive;

const u32 ARCHIVE = 0x02210000, IMAGE = 0x02140000, HEAP_AREA = 0x02100000, HANDLE = 0x02210400;
const u32 PLAYER0 = 0x02060DF8, QUEUE = 0x02061554 + 1248;

void no_op(CpuContext *) {}

// A stream file: header, then blocks of `block_samples` 16-bit samples per
// channel; sample value = channel * 10000 + sample number (mod 10000).
Bytes stream_file(u8 encoding, u8 channels, u32 blocks, u32 block_samples, u32 last_samples) {
    const u32 bps = encoding == 1 ? 2 : 1;
    Bytes f(64, 0);
    f[24] = encoding, f[25] = 0, f[26] = channels;
    put16(f, 28, 32000);
    put16(f, 30, 16);
    put32(f, 40, 64);
    put32(f, 44, blocks);
    put32(f, 48, block_samples * bps);
    put32(f, 52, block_samples);
    put32(f, 56, last_samples * bps);
    put32(f, 60, last_samples);
    for (u32 k = 0; k < blocks; k++) {
        const u32 n = k + 1 < blocks ? block_samples : last_samples;
        for (u32 c = 0; c < channels; c++)
            for (u32 j = 0; j < n; j++) {
                const u32 v = c * 10000 + (k * block_samples + j) % 10000;
                f.push_back((u8)v);
                if (bps == 2) f.push_back((u8)(v >> 8));
            }
    }
    return f;
}

// A mono IMA ADPCM stream: 2 blocks of 400 samples (4-byte header + 200).
Bytes adpcm_file() {
    Bytes f(64, 0);
    f[24] = 2, f[26] = 1;
    put16(f, 28, 32000);
    put16(f, 30, 16);
    put32(f, 40, 64);
    put32(f, 44, 2);
    put32(f, 48, 204);
    put32(f, 52, 400);
    put32(f, 56, 204);
    put32(f, 60, 400);
    for (u32 k = 0; k < 2; k++) {
        f.push_back(0), f.push_back(0x10), f.push_back(30), f.push_back(0);
        for (u32 i = 0; i < 200; i++) f.push_back((u8)(i * 29 + k));
    }
    return f;
}

class SoundStream : public SoundDriverTest {
protected:
    u32 heap = 0;
    void SetUp() override {
        SoundDriverTest::SetUp();
        program_data::snd_attenuation_table();
        program_data::snd_ima_tables();
        dispatch_register_host(ADDR(os_create_thread), os_create_thread__sym.thumb, no_op);
        dispatch_register_host(ADDR(os_wakeup_thread), os_wakeup_thread__sym.thumb, no_op);
        dispatch_register_host(ADDR(os_wakeup_queue), os_wakeup_queue__sym.thumb, no_op);
        Builder b;
        b.add_file(stream_file(1, 2, 3, 1024, 100));
        b.record(STREAM_CHANNELS, 0, Builder::stream_channels({4, 6}));
        b.record(STREAM, 0, Builder::stream_info(0, 100, 64, 0, 0));
        b.record(STREAM, 1, Builder::stream_info(0, 127, 63, 0, 0));
        b.add_file(adpcm_file());
        b.record(STREAM, 2, Builder::stream_info(1, 127, 64, 0, 1));  // mono on two channels
        const Bytes image = b.build();
        for (size_t i = 0; i < image.size(); i++) mem_write8(IMAGE + (u32)i, image[i]);
        fn(snd_init_0201F378);
        driver.step();
        fn(snd_arc_init_in_memory, {ARCHIVE, IMAGE});
        heap = fn(snd_heap_create, {HEAP_AREA, 0x20000});
        fn(snd_stream_system_init, {9, heap});
    }
    u32 fn(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        return call_with(f, args, stack);
    }
    void frame() {
        fn(snd_main);
        driver.step();
    }
    // The stream thread's turn: every queued request filled.
    int run_thread() {
        int n = 0;
        for (;;) {
            const u32 r = fn(snd_stream_queue_pop, {QUEUE});
            if (!r) return n;
            fn(snd_stream_fill, {r});
            fn(snd_stream_request_free, {r});
            n++;
        }
    }
    void alarm() {
        ASSERT_TRUE(driver.fire_alarm(mem_read32(PLAYER0 + 64)));
        call(pxi_fifo_recv_handler);
    }
    u32 buffer() { return mem_read32(PLAYER0 + 300); }
    u32 queued() { return mem_read16(QUEUE + 8); }
};

TEST_F(SoundStream, APcmStreamFromPreparationToItsEnd) {
    EXPECT_EQ(mem_read32(PLAYER0 + 304), 4096u);
    ASSERT_EQ(fn(snd_stream_start, {HANDLE, 0, 0}), 1u);
    EXPECT_EQ(mem_read32(HANDLE), PLAYER0);
    EXPECT_EQ(queued(), 1u) << "the whole-buffer fill";
    frame();
    EXPECT_EQ(driver.records_of(12).size(), 0u) << "not before the buffer is filled";
    EXPECT_EQ(run_thread(), 1);
    EXPECT_EQ(mem_read32(PLAYER0 + 280), 1u);
    EXPECT_EQ(mem_read16(buffer() + 2 * 5), 5u);
    EXPECT_EQ(mem_read16(buffer() + 2048 + 2 * 1023), 10000u + 1023);
    frame();
    ASSERT_EQ(driver.records_of(12).size(), 1u);
    EXPECT_EQ(driver.records_of(12)[0].arg[0], 0x50u);
    EXPECT_EQ(driver.records_of(21).size(), 2u) << "panned left and right";
    // The first volume: stream volume 100 through the table.
    EXPECT_EQ(driver.records_of(20).size(), 2u);

    // Each alarm queues the quarter just played; the thread refills it.
    alarm();
    EXPECT_EQ(run_thread(), 1);
    EXPECT_EQ(mem_read16(buffer()), 1024u) << "quarter 0 holds samples 1024 on";
    EXPECT_EQ(mem_read16(buffer() + 2048), 10000u + 1024);
    // A thread that falls behind: a third interval drops the oldest.
    alarm();
    alarm();
    alarm();
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(mem_read32(PLAYER0 + 284), 2u);
    EXPECT_EQ(mem_read16(buffer() + 512), 0u) << "quarter 1 dropped to silence";
    EXPECT_EQ(run_thread(), 2);

    // Played on until the data ends: 3,172 samples in all; then four more
    // requests count down and the frame step stops the player.
    int guard = 0;
    while (mem_read32(HANDLE) != 0 && guard++ < 40) {
        alarm();
        run_thread();
        frame();
    }
    EXPECT_EQ(mem_read32(HANDLE), 0u);
    EXPECT_EQ(mem_read32(PLAYER0 + 272) & 7, 0u);
    EXPECT_EQ(driver.records_of(13).size(), 1u) << "the channel stream stopped";
    EXPECT_EQ(driver.in_flight(), 0u);
    EXPECT_EQ(mem_read32(0x02060D98), 0u) << "channels unlocked";
}

TEST_F(SoundStream, PrioritiesFadesAndTheBufferLeavingWithItsLevel) {
    ASSERT_EQ(fn(snd_stream_start, {HANDLE, 0, 1500}), 1u);
    EXPECT_EQ(mem_read32(PLAYER0 + 352), 48000u);
    EXPECT_EQ(mem_read32(PLAYER0 + 272) & 16, 0u) << "no pre-roll for PCM";
    // 48,000 lies past the stream's 3,172 samples: the first fill finds the
    // end at once and touches nothing outside the buffer.
    for (u32 i = 0; i < 64; i += 4) mem_write32(buffer() + 4096 + i, 0x77777777);
    EXPECT_EQ(fn(snd_stream_start, {HANDLE + 4, 1, 0}), 0u) << "a lower priority";
    EXPECT_EQ(mem_read32(HANDLE), PLAYER0);
    run_thread();
    EXPECT_EQ(mem_read32(PLAYER0 + 272) & 32, 32u);
    for (u32 i = 0; i < 4096; i += 4) ASSERT_EQ(mem_read32(buffer() + i), 0u);
    for (u32 i = 0; i < 64; i += 4) ASSERT_EQ(mem_read32(buffer() + 4096 + i), 0x77777777u);
    frame();
    fn(snd_stream_handle_stop, {HANDLE, 10});
    EXPECT_EQ(mem_read32(PLAYER0 + 336), 0u);
    fn(snd_stream_handle_move_volume, {HANDLE, 127, 1});
    EXPECT_EQ(mem_read32(PLAYER0 + 232 + 4), 0u) << "a stop fade is not undone";
    EXPECT_EQ(fn(snd_stream_start, {HANDLE + 4, 1, 0}), 1u) << "a fading stream gives way";
    EXPECT_EQ(mem_read32(HANDLE), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 4), PLAYER0);

    // The buffer's heap level goes: the stream stops, the player has no buffer.
    fn(snd_heap_clear, {heap});
    EXPECT_EQ(mem_read32(PLAYER0 + 300), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 4), 0u);
    EXPECT_EQ(fn(snd_stream_start, {HANDLE, 0, 0}), 0u);
}

TEST_F(SoundStream, AMonoAdpcmStreamOnTwoChannels) {
    ASSERT_EQ(fn(snd_stream_start, {HANDLE, 2, 5}), 1u);
    EXPECT_EQ(mem_read32(PLAYER0 + 352), 160u);
    EXPECT_EQ(mem_read32(PLAYER0 + 272) & (16 | 64), 16u) << "pre-roll; two outputs, the second a copy";
    run_thread();
    EXPECT_EQ(mem_read32(PLAYER0 + 272) & 16, 0u);
    // Channel 1 (the second part) is a copy of channel 0's decoded samples.
    bool any = false;
    for (u32 i = 0; i < 2048; i += 2) {
        ASSERT_EQ(mem_read16(buffer() + 2048 + i), mem_read16(buffer() + i)) << i;
        any |= mem_read16(buffer() + i) != 0;
    }
    EXPECT_TRUE(any);
    frame();
    const auto pans = driver.records_of(21);
    ASSERT_EQ(pans.size(), 2u);
    EXPECT_EQ(pans[0].arg, (std::array<u32, 4>{1u << 4, 0, 0, 0}));
    EXPECT_EQ(pans[1].arg, (std::array<u32, 4>{1u << 6, 127, 0, 0}));
    EXPECT_EQ(driver.records_of(12).size(), 1u);
}

}  // namespace
