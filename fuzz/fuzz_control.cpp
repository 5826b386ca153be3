// Control lines, as the control protocol reads them from standard input.
// Commands that end the process, run frames, or write and load files are
// left out: they take paths or whole runs, not text to parse.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "runtime.h"

static bool skipped(const std::string &line) {
    static const char *const words[] = {"quit", "run", "ram", "dump7", "state", "import", "save", "load",
                                        "shot", "shotw", "shots", "winshot", "idshot", "objlshot", "ljobshot",
                                        "menujob", "fsbgshot", "menushot", "menutest", "texdump", "update", "device"};
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    std::string word = line.substr(start, line.find_first_of(" \t", start) - start);
    for (const char *w : words)
        if (word == w) return true;
    // Any other command that names a file is left out as well.
    return word.find("shot") != std::string::npos || word.find("dump") != std::string::npos ||
           word.find("file") != std::string::npos;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static std::vector<u8> ram(MAIN_RAM_SIZE);
    static bool ready = false;
    if (!ready) {
        // Replies go nowhere.
        if (!freopen("/dev/null", "w", stdout)) return 0;
        log_level = -1;
        ready = true;
    }
    main_ram = ram.data();
    memset(&machine, 0, sizeof machine);
    sched.frame = 0;
    control_reset();
    std::string text((const char *)data, size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find('\0') != std::string::npos || line.size() >= CONTROL_LINE_SIZE || skipped(line)) continue;
        control_line_run(line.c_str());
    }
    mem_watch_set(0);
    return 0;
}
