// Host time the ARM7 costs per emulated frame, running our test program
// (tests/fixtures) on the CPU emulator inside the scheduler: once idle (it
// sleeps in the interrupt wait, woken by VBlank) and once busy with FIFO
// requests every frame (echoes, touch and clock reads).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "romfs.h"
#include "runtime.h"

static u8 ram[MAIN_RAM_SIZE] __attribute__((aligned(4096)));
static u8 header[0x200];

static double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

static int load_program() {
    FILE *f = fopen(ARM7_TEST_PROGRAM, "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", ARM7_TEST_PROGRAM);
        return -1;
    }
    size_t n = fread(ram + 0x380000, 1, 0x10000, f);
    fclose(f);
    return n > 0 ? 0 : -1;
}

static void drain() {
    while (!(fifocnt_read(9) & FIFOCNT_RECV_EMPTY)) ipc_read(9, 0x100000, 4);
}

struct Result {
    double ms_per_frame;
    double instructions_per_frame;
};

static Result measure(u32 frames, int busy) {
    const u64 instructions = arm7.instructions;
    const double start = now_ms();
    for (u32 i = 0; i < frames; i++) {
        if (busy) {
            for (u32 w = 0; w < 12; w++) ipc_write(9, 0x188, w, 4);
            ipc_write(9, 0x188, 0x7C000000, 4);
            ipc_write(9, 0x188, 0xC1000000, 4);
        }
        sched_advance(CYCLES_PER_FRAME);
        drain();
    }
    const double elapsed = now_ms() - start;
    return {elapsed / frames, (double)(arm7.instructions - instructions) / frames};
}

int main() {
    main_ram = ram;
    host_store32(header + 0x34, 0x02380000);
    rom_image_set(header, sizeof header);
    double t0 = now_ms();
    if (arm7_init(ARM7_TEST_BIOS) != 0) return 1;
    double created = now_ms() - t0;
    if (load_program() != 0) return 1;
    sched_reset();
    ipc_reset();
    ipc_write(9, 0x184, 0xC008, 2);
    machine.pen = 1;
    machine.touch_x = 128;
    machine.touch_y = 96;
    sched_advance(2 * CYCLES_PER_FRAME);  // boot, translate

    const u32 frames = 600;
    Result idle = measure(frames, 0);
    Result busy = measure(frames, 1);
    printf("ARM7 engine set-up: %.2f ms\n", created);
    printf("idle (VBlank only):            %.4f ms per frame, %.0f instructions per frame\n", idle.ms_per_frame,
           idle.instructions_per_frame);
    printf("busy (14 FIFO requests/frame): %.4f ms per frame, %.0f instructions per frame\n", busy.ms_per_frame,
           busy.instructions_per_frame);
    printf("one emulated frame is %.2f ms\n", 1000.0 * (double)CYCLES_PER_FRAME / (double)CYCLES_PER_SECOND);
    return 0;
}
