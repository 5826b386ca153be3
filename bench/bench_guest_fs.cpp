// Reading a 1 MiB cartridge file through the translated guest file system
// and card layer (the CPU path, word by word from the card's data port), in
// host milliseconds per MiB read. The kernel and memory routines these
// libraries call are host stand-ins here: a sleeping thread lets the card
// thread run its task.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "card.h"
#include "guest.h"
#include "runtime.h"

namespace {

constexpr u32 WORK = 0x02075EE0;
constexpr u32 HANDLE = 0x02110000;
constexpr u32 PATH = 0x02110400;
constexpr u32 DEST = 0x02200000;
constexpr u32 FILE_SIZE = 1u << 20;
constexpr u32 HEADER = 0x027FFE00;
bool in_card_thread = false;

void copy8(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[1] + i, mem_read8(c->r[0] + i));
}
void fill8(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[0] + i, (u8)c->r[1]);
}
void fill_fast(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i += 4) mem_write32(c->r[1] + i, c->r[0]);
}
void nothing(CpuContext *) {}
void sleep_thread(CpuContext *c) {
    if (in_card_thread || !(mem_read32(WORK + 276) & 8)) return;
    in_card_thread = true;
    const u32 lr = c->r[14];
    c->r[0] = WORK;
    c->r[14] = 0x02FFFFF0;
    rt_call(c, mem_read32(WORK + 64));
    c->r[14] = lr;
    in_card_thread = false;
}

std::vector<u8> make_image() {
    // Root directory with one directory "Bench" holding "big.bin".
    std::vector<u8> img(0x200000, 0);
    memcpy(img.data(), "QMBENCH\0\0\0\0\0QMLE01", 18);
    const u8 fnt[] = {16, 0, 0, 0, 0, 0, 2, 0,  25, 0, 0, 0, 0, 0, 0, 0xF0,
                      0x85, 'B', 'e', 'n', 'c', 'h', 1, 0xF0, 0,  7, 'b', 'i', 'g', '.', 'b', 'i', 'n', 0};
    const u32 fnt_offset = 0x10000, fat_offset = 0x11000, data = 0x20000;
    memcpy(&img[fnt_offset], fnt, sizeof fnt);
    const u32 fat[2] = {data + 3, data + 3 + FILE_SIZE};
    memcpy(&img[fat_offset], fat, sizeof fat);
    const u32 header[4] = {fnt_offset, sizeof fnt, fat_offset, sizeof fat};
    memcpy(&img[0x40], header, sizeof header);
    for (u32 i = 0; i < FILE_SIZE; i++) img[data + 3 + i] = (u8)(i * 7 + (i >> 9));
    return img;
}

void call(CpuContext *ctx, GuestFn fn) {
    ctx->r[14] = 0xFFFFFFF0;
    fn(ctx);
}

}  // namespace

int main() {
    main_ram = arena_main_ram();
    cpu_reset();
    sched_reset();
    dispatch_reset();
    dispatch_clear_host();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x023F0000;  // above the 1 MiB destination

    dispatch_register_host(ADDR(cpu_copy8), 0, copy8);
    dispatch_register_host(ADDR(cpu_fill8), 0, fill8);
    dispatch_register_host(ADDR(cpu_fill_fast), 0, fill_fast);
    for (u32 a : {ADDR(dc_flush_range), ADDR(dc_invalidate_range), ADDR(wb_drain), ADDR(os_wakeup_queue),
                  ADDR(os_wakeup_thread), ADDR(os_create_thread), ADDR(os_lock_card), ADDR(os_unlock_card),
                  ADDR(os_set_thread_priority), ADDR(os_get_lock_id), ADDR(dma_stop)})
        dispatch_register_host(a, 0, nothing);
    dispatch_register_host(ADDR(os_sleep_thread), 0, sleep_thread);

    // Program data: the default command table, the archive name and its
    // separator, the card settings header.
    const u32 defaults[9] = {FN_PTR(fs_default_read),       FN_PTR(fs_default_write),     FN_PTR(fs_default_seek_dir),
                             FN_PTR(fs_default_read_dir),   FN_PTR(fs_default_find_path), FN_PTR(fs_default_get_path),
                             FN_PTR(fs_default_open_by_id), FN_PTR(fs_default_open_range), FN_PTR(fs_default_close)};
    for (u32 i = 0; i < 9; i++) mem_write32(0x02056BEC + 4 * i, defaults[i]);
    mem_write8(0x0205805C, ':');
    mem_write8(0x0205805D, '/');
    mem_write8(0x02058060, 'r');
    mem_write8(0x02058061, 'o');
    mem_write8(0x02058062, 'm');
    mem_write32(0x02058058, HEADER);
    mem_write16(0x02058E2C, 1);  // the FIFO layer is up

    static std::vector<u8> image = make_image();
    card_set_image(image.data(), image.size());
    card_chip_id_set(0xFC2);
    mem_write32(0x027FF800, 0xFC2);
    for (u32 i = 0; i < 0x160; i++) mem_write8(HEADER + i, image[i]);

    ctx->r[0] = 0xFFFFFFFF;
    call(ctx, fs_init);
    const char *path = "/Bench/big.bin";
    for (u32 i = 0; i <= strlen(path); i++) mem_write8(PATH + i, (u8)path[i]);
    ctx->r[0] = HANDLE;
    call(ctx, fs_init_file);
    ctx->r[0] = HANDLE;
    ctx->r[1] = PATH;
    call(ctx, fs_open_file);
    if (ctx->r[0] != 1) {
        printf("open failed\n");
        return 1;
    }

    const int rounds = 8;
    const u64 cycles0 = sched.cycles;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        ctx->r[0] = HANDLE;
        ctx->r[1] = 0;
        ctx->r[2] = 0;
        call(ctx, fs_seek);
        ctx->r[0] = HANDLE;
        ctx->r[1] = DEST + (u32)(r & 1);  // aligned and unaligned destinations
        ctx->r[2] = FILE_SIZE;
        call(ctx, fs_read_file);
        if (ctx->r[0] != FILE_SIZE) {
            printf("read returned %u\n", ctx->r[0]);
            return 1;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    for (u32 i = 0; i < FILE_SIZE; i += 4099)
        if (mem_read8(DEST + 1 + i) != (u8)(i * 7 + (i >> 9))) {
            printf("wrong byte at %u\n", i);
            return 1;
        }
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / rounds;
    printf("guest file system, 1 MiB file from the cartridge (CPU path): %.2f host ms per MiB\n", ms);
    printf("emulated cycles spent by the loop budget: %.0f per MiB\n", (double)(sched.cycles - cycles0) / rounds);
    return 0;
}
