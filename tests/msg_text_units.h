// Message text as the tests write it: UTF-16 units of control codes, plain
// text and runs of both put together.
#pragma once
#include <initializer_list>
#include <vector>
#include "types.h"

namespace msg_text {

// Message text as UTF-16 units: a control code (tag (group << 16) | id,
// parameters after it, padded to whole units), plain text ('|' a line
// feed), and runs of units put together.
inline std::vector<u32> code(u32 tag, std::vector<u8> params = {}) {
    std::vector<u8> bytes = {0x1A, 0, (u8)(6 + params.size()), (u8)(tag >> 16), (u8)tag, (u8)(tag >> 8)};
    bytes.insert(bytes.end(), params.begin(), params.end());
    if (bytes.size() & 1) bytes.push_back(0), bytes[2]++;
    std::vector<u32> units;
    for (size_t i = 0; i < bytes.size(); i += 2) units.push_back(bytes[i] | (bytes[i + 1] << 8));
    return units;
}
inline std::vector<u32> plain(const char *s) {
    std::vector<u32> u;
    for (; *s; s++) u.push_back(*s == '|' ? 0x0A : (u8)*s);
    return u;
}
inline std::vector<u32> cat(std::initializer_list<std::vector<u32>> parts) {
    std::vector<u32> u;
    for (const auto &p : parts) u.insert(u.end(), p.begin(), p.end());
    return u;
}

}  // namespace msg_text
