// Stream file access and the stream thread's request queue.
#include <vector>
#include "guest_sound_archive.h"

namespace {

using namespace sound_archive;

const u32 PLAYER0 = 0x02060DF8, PLAYER_SIZE = 372, REQUESTS = 0x020613C8, FREE_LIST = 0x02061548,
          THREAD = 0x02061554, QUEUE = THREAD + 1248, ARCHIVE = 0x02210000, IMAGE = 0x02140000,
          PATH = 0x02210200, HEAP_AREA = 0x02100000, DEST = 0x02190000, ADDRS = 0x02191000;

int wakeups = 0;
void wakeup_queue(CpuContext *c) {
    EXPECT_EQ(c->r[0], THREAD + 1216);
    wakeups++;
}

Bytes stream_file(u32 size) {
    Bytes f(size);
    for (u32 i = 0; i < size; i++) f[i] = (u8)(i * 13 + 1);
    return f;
}

class StreamAccess : public GuestTest {
protected:
    Bytes archive;
    void SetUp() override {
        GuestTest::SetUp();
        wakeups = 0;
        mem_write32(0x027E02A4, 0x02380800);
        dispatch_register_host(ADDR(os_wakeup_queue), os_wakeup_queue__sym.thumb, wakeup_queue);
        Builder b;
        b.add_file(stream_file(300));
        b.add_file(stream_file(40));
        archive = b.build();
        FileStandIns::install(archive);
        for (size_t i = 0; i < FileStandIns::path.size() + 1; i++)
            mem_write8(PATH + (u32)i, i < FileStandIns::path.size() ? (u8)FileStandIns::path[i] : 0);
        R(0) = HEAP_AREA;
        R(1) = 0x10000;
        call(snd_heap_create);
        const u32 heap = R(0);
        R(0) = ARCHIVE;
        R(1) = PATH;
        R(2) = heap;
        R(3) = 0;
        call(snd_arc_open);
        ASSERT_NE(R(0), 0u);
        // The request pool.
        R(0) = FREE_LIST;
        R(1) = 0;
        call(list_init);
        for (u32 i = 0; i < 8; i++) {
            R(0) = FREE_LIST;
            R(1) = REQUESTS + 48 * i;
            call(list_append);
        }
        R(0) = QUEUE;
        R(1) = 0;
        call(list_init);
    }
    u32 fn(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        return call_with(f, args, stack);
    }
    u32 file_offset(u32 id) { return fn(snd_arc_file_offset, {id}); }
};

TEST_F(StreamAccess, FilesAreReadThroughAHandleOfThePlayersOwn) {
    const u32 p = PLAYER0;
    fn(snd_stream_select_access, {p, 0});
    EXPECT_EQ(mem_read32(p + 356), FN_PTR(snd_stream_file_open));
    EXPECT_EQ(mem_read32(p + 368), FN_PTR(snd_stream_file_cancel));
    EXPECT_EQ(fn(snd_stream_file_open, {p, 0}), 1u);
    EXPECT_EQ(mem_read32(p + 164), file_offset(0));
    for (u32 i = 0; i < 64; i++) ASSERT_EQ(mem_read8(p + 168 + i), (u8)(i * 13 + 1));
    EXPECT_EQ(mem_read32(p + 92 + 8), FileStandIns::FS_ARCHIVE) << "its own handle is open";
    EXPECT_EQ(fn(snd_stream_file_read, {p, DEST, 16, 200}), 16u);
    EXPECT_EQ(FileStandIns::reads.back(), (std::array<u32, 2>{file_offset(0) + 200, 16}));
    EXPECT_EQ(mem_read8(DEST), (u8)(200 * 13 + 1));
    // A header shorter than 64 bytes fails the open.
    EXPECT_EQ(fn(snd_stream_file_open, {p, 1}), 0u);
}

TEST_F(StreamAccess, FilesInMemoryAreCopied) {
    for (size_t i = 0; i < archive.size(); i++) mem_write8(IMAGE + (u32)i, archive[i]);
    fn(snd_arc_init_in_memory, {ARCHIVE, IMAGE});
    const u32 p = PLAYER0 + PLAYER_SIZE;
    fn(snd_stream_select_access, {p, 0});
    EXPECT_EQ(mem_read32(p + 356), FN_PTR(snd_stream_mem_open));
    EXPECT_EQ(mem_read32(p + 360), FN_PTR(snd_stream_mem_close));
    EXPECT_EQ(mem_read32(p + 364), FN_PTR(snd_stream_mem_read));
    EXPECT_EQ(fn(snd_stream_mem_open, {p, 0}), 1u);
    EXPECT_EQ(mem_read32(p + 164), IMAGE + file_offset(0));
    EXPECT_EQ(mem_read8(p + 168 + 5), (u8)(5 * 13 + 1));
    FileStandIns::reads.clear();
    EXPECT_EQ(fn(snd_stream_mem_read, {p, DEST, 8, 100}), 8u);
    EXPECT_EQ(mem_read8(DEST + 7), (u8)(107 * 13 + 1));
    EXPECT_TRUE(FileStandIns::reads.empty());
}

class StreamQueue : public StreamAccess {
protected:
    // One interval of a player: parts at DEST + 0x100 x (4 x player + channel).
    void interval(u32 player_index, u32 status, u32 channels = 2, u32 length = 64) {
        for (u32 c = 0; c < channels; c++) mem_write32(ADDRS + 4 * c, DEST + 0x100 * (4 * player_index + c));
        fn(snd_stream_on_interval, {status, channels, ADDRS, length}, {1, PLAYER0 + PLAYER_SIZE * player_index});
    }
    std::vector<std::array<u32, 2>> queued() {  // {player index, first buffer}
        std::vector<std::array<u32, 2>> out;
        for (u32 r = mem_read32(QUEUE); r; r = mem_read32(r + 4))
            out.push_back({(mem_read32(r + 8) - PLAYER0) / PLAYER_SIZE, mem_read32(r + 20)});
        return out;
    }
    u32 waiting(u32 player_index) { return mem_read32(PLAYER0 + PLAYER_SIZE * player_index + 284); }
};

TEST_F(StreamQueue, AtMostTwoRequestsPerPlayerWait) {
    for (u32 i = 0; i < 0x800; i += 4) mem_write32(DEST + i, 0x11111111);
    interval(0, 0);
    interval(1, 1);
    mem_write32(DEST + 0, 0x22222222);  // marks the first interval's parts apart
    interval(0, 1);
    EXPECT_EQ(wakeups, 3);
    EXPECT_EQ(waiting(0), 2u);
    const u32 first = mem_read32(QUEUE);
    EXPECT_EQ(mem_read32(first + 12), 0u);
    EXPECT_EQ(mem_read32(first + 16), 2u);
    EXPECT_EQ(mem_read32(first + 44), 64u);
    // A third interval of player 0: its oldest request is dropped to silence.
    interval(0, 1);
    EXPECT_EQ(waiting(0), 2u);
    EXPECT_EQ(mem_read32(DEST), 0u);
    EXPECT_EQ(mem_read32(DEST + 0x100 + 60), 0u);
    EXPECT_EQ(mem_read32(DEST + 0x100 + 64), 0x11111111u) << "only the request's length";
    EXPECT_EQ(queued(), (std::vector<std::array<u32, 2>>{{1, DEST + 0x400}, {0, DEST}, {0, DEST}}));

    // The thread takes them oldest first; cancelling player 0 leaves player 1.
    const u32 head = mem_read32(QUEUE);
    EXPECT_EQ(fn(snd_stream_queue_pop, {QUEUE}), head);
    EXPECT_EQ(waiting(1), 0u);
    interval(1, 1);
    fn(snd_stream_queue_cancel, {QUEUE, PLAYER0});
    EXPECT_EQ(queued(), (std::vector<std::array<u32, 2>>{{1, DEST + 0x400}}));
    EXPECT_EQ(mem_read16(FREE_LIST + 8), 6u) << "one queued, one popped and not yet given back";
}

TEST_F(StreamQueue, AnEmptyPoolSilencesTheInterval) {
    for (u32 i = 0; i < 8; i++) interval(i % 4, 1);  // two waiting per player
    EXPECT_EQ(mem_read16(FREE_LIST + 8), 0u);
    for (u32 i = 0; i < 0x100; i += 4) mem_write32(DEST + 0x100 * 8 + i, 0x33333333);
    mem_write32(PLAYER0 + PLAYER_SIZE * 2 + 284, 0);  // player 2 waits for nothing (as after a preparation)
    const auto before = queued();
    for (u32 c = 0; c < 2; c++) mem_write32(ADDRS + 4 * c, DEST + 0x100 * (8 + c));
    fn(snd_stream_on_interval, {1, 2, ADDRS, 64}, {1, PLAYER0 + PLAYER_SIZE * 2});
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(mem_read32(DEST + 0x800), 0u);
    EXPECT_EQ(mem_read32(DEST + 0x900 + 60), 0u);
    EXPECT_EQ(mem_read32(DEST + 0x800 + 64), 0x33333333u);
}

TEST_F(StreamQueue, RequestsComeAndGoWithInterruptsOff) {
    const u32 r = fn(snd_stream_request_alloc);
    EXPECT_EQ(r, REQUESTS);
    EXPECT_EQ(mem_read16(FREE_LIST + 8), 7u);
    fn(snd_stream_request_free, {r});
    EXPECT_EQ(mem_read32(FREE_LIST + 4), r);
    EXPECT_EQ(fn(snd_stream_queue_pop, {QUEUE}), 0u);
}

}  // namespace
