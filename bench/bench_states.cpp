// Time to capture and to restore a save state, and the size of a state file.
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "runtime.h"

static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void *return_point[5];
static double t_load_start;
static int rounds;

static void body() {
    char msg[128];
    // Fill main memory a little so packing has something to do.
    for (u32 a = 0x02000000; a < 0x02100000; a += 64) mem_write32(a, a);
    double t0 = now();
    int r = state_save_slot(0, msg, sizeof msg);
    double t1 = now();
    if (r == 0) {
        printf("capture and write slot 1: %.2f ms\n", (t1 - t0) * 1000);
        t_load_start = now();
        state_load_slot(0, msg, sizeof msg, 0);
        printf("load failed: %s\n", msg);
    } else if (r == 1) {
        printf("restore: %.2f ms\n", (now() - t_load_start) * 1000);
        if (++rounds < 3) {
            t_load_start = now();
            state_load_slot(0, msg, sizeof msg, 0);
        }
    }
    __builtin_longjmp(return_point, 1);
}

int main() {
    char dir[] = "/tmp/qm-bench-states-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    main_ram = arena_main_ram();
    cpu_reset();
    function_table_use(&guest_function_table);
    if (!states_layout_init()) {
        printf("layout: %s\n", states_layout_error());
        return 1;
    }
    if (__builtin_setjmp(return_point) == 0) fiber_start_main(body);
    struct stat st;
    if (stat("states/slot-1.qmst", &st) == 0) printf("state file: %.1f KiB\n", st.st_size / 1024.0);
    (void)!system((std::string("rm -rf ") + dir).c_str());
    return 0;
}
