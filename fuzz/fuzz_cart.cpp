// The cartridge header and its overlay table, as the start-up reads them:
// the header check, then the function table's completion from the image
// (with a small table of its own: the main program and sixteen overlays).
#include <cstdio>
#include <cstring>
#include <vector>
#include "runtime.h"

static FunctionTable table;
static GuestFunctionRecord records[17 * 4];
static char names[17][8];

static void table_make() {
    table.module_count = 17;
    memcpy(table.game_code, "QMLE", 5);
    for (u32 m = 0; m < 17; m++) {
        if (m == 0) snprintf(names[m], sizeof names[m], "main");
        else snprintf(names[m], sizeof names[m], "o_%u", m - 1);
        table.module_names[m] = names[m];
        for (u32 k = 0; k < 4; k++) {
            GuestFunctionRecord &r = records[m * 4 + k];
            r.module = m;
            r.guest_address = (m == 0 ? 0x02000000u : 0x02100000u) + k * 0x40;
        }
    }
    table.records = records;
    table.record_count = 17 * 4;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        table_make();
        log_level = -1;
        ready = true;
    }
    if (size > 0xFFFFFFFFu) return 0;
    std::vector<u8> image(data, data + size);
    CartHeader h;
    char error[300];
    if (boot_header_read(image.data(), (u32)size, &h, error, sizeof error) != 0) return 0;
    function_table = &table;
    function_table_complete_from_image(image.data(), (u32)size);
    function_table = nullptr;
    return 0;
}
