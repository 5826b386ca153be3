// The updater's readers of what the network sends: the release description
// (its string fields and version tag) and the archive, unpacked into a
// folder of the fuzzer's own. The first byte picks the reader (odd: the
// description; even: the archive).
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/platform.h"
#include "updater.h"

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 1) return 0;
    static bool ready = false;
    if (!ready) {
        char folder[] = "/tmp/qm_fuzz_update_XXXXXX";
        if (!mkdtemp(folder)) abort();
        exe_dir_set(folder);
        ready = true;
    }
    if (data[0] & 1) {
        const std::string text((const char *)data + 1, size - 1);
        char out[64];
        if (json_string_field(text.c_str(), "tag_name", out, sizeof out)) version_newer(out, program_version());
        json_string_field(text.c_str(), "browser_download_url", out, sizeof out);
    } else {
        std::vector<u8> archive(data + 1, data + size);
        update_unpack_zip(archive.data(), archive.size());
    }
    return 0;
}
