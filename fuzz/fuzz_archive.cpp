// The archive container: member count and every member's bytes.
#include <vector>
#include "runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    std::vector<u8> archive(data, data + size);
    u32 count = arc_member_count(archive.data(), (u32)size);
    u32 sum = 0;
    for (u32 i = 0; i < count && i < 4096; i++) {
        u32 length = 0;
        const u8 *member = arc_member(archive.data(), (u32)size, i, &length);
        if (member && length) sum += member[0] + member[length - 1];
    }
    u32 length = 0;
    arc_member(archive.data(), (u32)size, count, &length);  // one past the end
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
