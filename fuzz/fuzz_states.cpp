// State files as a slot's load reads them, in a folder of this run with an
// installation key: the header checks, the size checks and the tag. (Past
// the tag only files this installation wrote are read, so outside data
// never reaches the unpacking.)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static std::string slot;
    if (slot.empty()) {
        // The states folder sits beside the save file; the working folder
        // stays where libFuzzer writes its corpus.
        char folder[] = "/tmp/qm-fuzz-states-XXXXXX";
        if (!mkdtemp(folder)) abort();
        const std::string base = folder;
        if (mkdir((base + "/states").c_str(), 0700) != 0) abort();
        save_load((base + "/game.sav").c_str());
        FILE *key = fopen((base + "/states/state-key.bin").c_str(), "wb");
        if (!key) abort();
        for (int i = 0; i < 32; i++) fputc(i * 7 + 1, key);
        fclose(key);
        log_level = -1;
        main_ram = arena_main_ram();
        if (!states_layout_init() || !states_files_enabled()) abort();
        char path[1200];
        state_file_path(0, path, sizeof path);
        slot = path;
    }
    FILE *f = fopen(slot.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    state_file_read(0);
    return 0;
}
