// A full page of dialogue printed in a real main dialogue box shown through
// the message manager: the manager's frame (updates, printer, touches) and
// the box's draw pass, translated, in host microseconds per frame. The
// surface, sprite and layout routines below the box are the recording
// stand-ins the tests use, so this measures the message layer itself.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "guest.h"
#include "runtime.h"
#include "../tests/main_window_setup.h"

namespace {

constexpr u32 LIST = 0x02100000, RECORDS = 0x02101000, ENTRY = 0x02102000, TEXTS = 0x02103000, MASK = 0x02104000,
              RUNNER = 0x02105000;
constexpr u32 COLUMNS = 24, LINES = 4;

void call(CpuContext *ctx, GuestFn fn) {
    ctx->r[14] = 0xFFFFFFF0;
    fn(ctx);
}

}  // namespace

int main() {
    memset(dtcm_mem, 0, sizeof dtcm_mem);
    main_ram = arena_main_ram();
    memset(main_ram, 0, MAIN_RAM_SIZE);
    cpu_reset();
    sched_reset();
    dispatch_reset();
    dispatch_clear_host();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;

    mwin::install_standins();
    mwin::lay_out_tables();
    mwin::st().lines_per_page = LINES;
    mem_write16(0x027E070A, 1);    // frame step
    mem_write32(0x027E077C, 1);    // course 1: its conversations use window 0
    mem_write32(0x027E0780, 1);
    mem_write32(0x027E0618, 3);    // game mode
    mem_write16(mwin::MGR + 14, 2);  // the fast text speed
    mem_write16(MASK, 3);
    mem_write32(mwin::MGR + 20, LIST);
    mem_write32(LIST, RECORDS);
    mem_write32(RECORDS + 1 * 28 + 16, TEXTS);
    mem_write8(ENTRY + 6, LINES);
    // A full page: four lines of 24 characters, then a second page.
    u32 n = 0;
    for (u32 line = 0; line < LINES; line++) {
        for (u32 c = 0; c < COLUMNS; c++) mem_write16(TEXTS + 2 * n++, (u16)('a' + (line * 7 + c) % 26));
        mem_write16(TEXTS + 2 * n++, '\n');
    }
    mem_write16(TEXTS + 2 * n++, 'z');
    mem_write16(TEXTS + 2 * n, 0);
    dispatch_register_host(ADDR(msg_file_info_entry), 0, [](CpuContext *c) { c->r[0] = c->r[1] == 4 ? ENTRY : 0; });
    mwin::build(ctx);
    mem_write32(mwin::MGR + 40, mwin::WINDOW);
    mem_write32(mwin::MGR + 44, mwin::COMPANION);
    mem_write32(mwin::MGR + 60, mwin::POPUP);
    mem_write32(RUNNER, mwin::PLAIN_TABLE);
    mem_write16(RUNNER + 26, 0x0100);
    mem_write32(mwin::MGR + 24, RUNNER);

    const int pages = 2000;
    long frames = 0;
    double us = 0;
    for (int p = 0; p < pages; p++) {
        mwin::st().log.clear();
        mwin::st().printed = 0;
        ctx->r[0] = mwin::MGR;
        ctx->r[1] = 0x00010004;
        ctx->r[2] = 0;
        call(ctx, msg_show);
        const auto t0 = std::chrono::steady_clock::now();
        while (mem_read8(mwin::WINDOW + 339) == 0) {
            ctx->r[0] = mwin::MGR;
            ctx->r[1] = 0;
            call(ctx, msg_mgr_frame);
            ctx->r[0] = mwin::MGR;
            ctx->r[1] = MASK;
            call(ctx, msg_mgr_windows_draw);
            mwin::st().log.clear();
            frames++;
        }
        us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        if (mwin::st().printed != COLUMNS * LINES) {
            printf("page %d printed %u characters\n", p, mwin::st().printed);
            return 1;
        }
    }
    printf("full page of %u characters: %.1f frames a page, %.2f host microseconds per frame\n", COLUMNS * LINES,
           (double)frames / pages, us / (double)frames);
    return 0;
}
