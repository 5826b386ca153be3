// Drawing one line of 32 glyphs into a character canvas with the translated
// text routines: host microseconds a line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "guest.h"
#include "runtime.h"
#include "../tests/g2d_files.h"

using namespace g2d_files;

int main() {
    main_ram = arena_main_ram();
    memset(main_ram, 0, MAIN_RAM_SIZE);
    cpu_reset();
    sched_reset();
    dispatch_reset();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;

    enum : u32 { FILE_AT = 0x02100000, FONT = 0x02200000, TEXT = 0x02200010, CANVAS = 0x02200020,
                 OPS = 0x02200040, STR = 0x02210000, CHARS = 0x02230000 };
    // A 12-pixel 2-bit font: 26 glyphs, each a different pattern.
    Font f;
    f.cell_w = 12;
    f.cell_h = 12;
    f.bpp = 2;
    f.cell_bytes = 36;
    f.line_feed = 14;
    for (u32 g = 0; g < 26; g++) {
        std::vector<uint8_t> c(36);
        for (u32 i = 0; i < 36; i++) c[i] = (uint8_t)(g * 37 + i * 11);
        f.cells.push_back(c);
    }
    WidthTable w{0, 25, {}};
    for (u32 g = 0; g < 26; g++) w.entries.push_back({(int8_t)(g & 1), (uint8_t)(8 + g % 4), (int8_t)(9 + g % 3)});
    f.widths = {w};
    f.maps = {{'a', 'z', 0, {0}}};
    const Bytes file = font_file(f);
    for (u32 i = 0; i < file.size(); i++) mem_write8(FILE_AT + i, file.b[i]);
    ctx->r[0] = FONT;
    ctx->r[1] = FILE_AT;
    font_init(ctx);

    // A background canvas of 48 x 2 characters, 4 bits a pixel.
    mem_write32(OPS + 0, FN_PTR(g2d_canvas_draw_glyph_grid));
    mem_write32(OPS + 4, FN_PTR(g2d_canvas_clear_linear));
    mem_write32(OPS + 8, FN_PTR(g2d_canvas_fill_rect_grid));
    mem_write32(CANVAS + 0, CHARS);
    mem_write32(CANVAS + 4, 48);
    mem_write32(CANVAS + 8, 2);
    mem_write8(CANVAS + 12, 4);
    mem_write32(CANVAS + 16, 48);
    mem_write32(CANVAS + 20, OPS);
    mem_write32(TEXT + 0, CANVAS);
    mem_write32(TEXT + 4, FONT);
    mem_write32(TEXT + 8, 1);
    mem_write32(TEXT + 12, 0);
    for (u32 i = 0; i < 32; i++) mem_write16(STR + 2 * i, 'a' + (i * 7) % 26);
    mem_write16(STR + 64, 0);

    auto draw = [&] {
        ctx->r[13] = 0x02300000 - 12;
        mem_write32(ctx->r[13] + 0, STR);
        mem_write32(ctx->r[13] + 4, 0);
        mem_write32(ctx->r[13] + 8, 1);  // left to right
        ctx->r[0] = TEXT;
        ctx->r[1] = 2;
        ctx->r[2] = 2;
        ctx->r[3] = 1;
        ctx->r[14] = 0xFFFFFFF0;
        g2d_text_draw_line(ctx);
    };
    for (int i = 0; i < 20; i++) draw();
    const int n = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) draw();
    const auto t1 = std::chrono::steady_clock::now();
    printf("g2d_text_draw_line, 32 glyphs (12x12, 2 bits) into a 4-bit canvas: %.1f us a line\n",
           std::chrono::duration<double, std::micro>(t1 - t0).count() / n);
    return 0;
}
