// The settings file: read from a file holding the input, then looked up.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static char path[64];
    if (!path[0]) {
        snprintf(path, sizeof path, "/tmp/qm-fuzz-settings-%d.ini", (int)getpid());
        log_level = -1;
    }
    FILE *f = fopen(path, "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    settings_load_file(path);
    static const char *const names[] = {"save_profile", "scale", "volume", "wide", "", "=", "a"};
    long sum = 0;
    for (const char *n : names) {
        const char *v = settings_get(n, "x");
        sum += v ? v[0] : 0;
        sum += settings_get_int(n, 3);
        sum += settings_get_int_clamped(n, 1, -5, 5);
    }
    unlink(path);
    return sum == 0x7FFFFFFF ? 1 : 0;
}
