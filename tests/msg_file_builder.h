// Builds message files as the game reads them: the "MESGbmg1" header, INF1
// with its entry size and attribute bytes, DAT1 text with 0x1A control
// codes, FLW1 nodes with their two branch tables, FLI1 labels, and optional
// STR1 and MID1 blocks that readers must skip.
#pragma once
#include <string>
#include <vector>
#include "types.h"

struct MsgFileBuilder {
    struct Message {
        std::vector<u16> text;
        std::vector<u8> attributes;
    };
    u16 file_id = 0;
    u16 entry_size = 8;
    bool with_inf1 = true, with_str1 = false, with_mid1 = false;
    std::vector<Message> messages;
    std::vector<std::vector<u8>> nodes;  // 8 bytes each
    std::vector<u16> branch_words;
    std::vector<u8> branch_bytes;
    std::vector<std::pair<u32, u16>> labels;

    // UTF-16 units of an ASCII text.
    static std::vector<u16> text(const std::string &s) {
        std::vector<u16> t;
        for (char c : s) t.push_back((u8)c);
        return t;
    }
    // A control code: 0x1A, total length, group, type, parameters.
    static std::vector<u16> code(u8 group, u16 type, const std::vector<u16> &params = {}) {
        const u16 len = (u16)(6 + 2 * params.size());
        std::vector<u16> t = {0x1A, (u16)(len | group << 8), type};
        t.insert(t.end(), params.begin(), params.end());
        return t;
    }
    static std::vector<u16> join(std::initializer_list<std::vector<u16>> parts) {
        std::vector<u16> t;
        for (auto &p : parts) t.insert(t.end(), p.begin(), p.end());
        return t;
    }

    u16 add(const std::vector<u16> &text_units, std::vector<u8> attributes = {}) {
        messages.push_back({text_units, attributes});
        return (u16)(messages.size() - 1);
    }

    std::vector<u8> build() const {
        std::vector<u8> out(32, 0);
        const char magic[] = "MESGbmg1";
        for (int i = 0; i < 8; i++) out[i] = (u8)magic[i];
        out[16] = 2;
        u32 blocks = 0;
        auto put16 = [](std::vector<u8> &b, u16 v) { b.push_back((u8)v); b.push_back((u8)(v >> 8)); };
        auto put32 = [&](std::vector<u8> &b, u32 v) { put16(b, (u16)v); put16(b, (u16)(v >> 16)); };
        auto block = [&](u32 tag, std::vector<u8> body) {
            while ((body.size() + 8) % 4) body.push_back(0);
            std::vector<u8> b;
            put32(b, tag);
            put32(b, (u32)(body.size() + 8));
            b.insert(b.end(), body.begin(), body.end());
            out.insert(out.end(), b.begin(), b.end());
            blocks++;
        };
        // DAT1: a leading 0 unit, then every text with its terminator.
        std::vector<u8> dat;
        std::vector<u32> offsets;
        put16(dat, 0);
        for (auto &m : messages) {
            offsets.push_back((u32)dat.size());
            for (u16 u : m.text) put16(dat, u);
            put16(dat, 0);
        }
        if (with_str1) block(0x31525453, {1, 2, 3, 4});
        if (with_inf1) {
            std::vector<u8> inf;
            put16(inf, (u16)messages.size());
            put16(inf, entry_size);
            put16(inf, file_id);
            put16(inf, 0);
            for (size_t i = 0; i < messages.size(); i++) {
                std::vector<u8> e;
                put32(e, offsets[i]);
                for (u8 a : messages[i].attributes) e.push_back(a);
                e.resize(entry_size, 0);
                inf.insert(inf.end(), e.begin(), e.end());
            }
            block(0x31464E49, inf);
        }
        block(0x31544144, dat);
        if (!nodes.empty() || !branch_words.empty()) {
            std::vector<u8> flw;
            put16(flw, (u16)nodes.size());
            put16(flw, (u16)branch_words.size());
            put32(flw, 0);
            for (auto &n : nodes) {
                std::vector<u8> node = n;
                node.resize(8, 0);
                flw.insert(flw.end(), node.begin(), node.end());
            }
            for (u16 w : branch_words) put16(flw, w);
            for (u8 b : branch_bytes) flw.push_back(b);
            block(0x31574C46, flw);
        }
        if (!labels.empty()) {
            std::vector<u8> fli;
            put16(fli, (u16)labels.size());
            put16(fli, 8);
            put32(fli, 0);
            for (auto &l : labels) {
                put32(fli, l.first);
                put16(fli, l.second);
                put16(fli, 0);
            }
            block(0x31494C46, fli);
        }
        if (with_mid1) block(0x3144494D, {9, 9, 9, 9});
        const u32 size = (u32)out.size();
        for (int i = 0; i < 4; i++) out[8 + i] = (u8)(size >> (8 * i));
        for (int i = 0; i < 4; i++) out[12 + i] = (u8)(blocks >> (8 * i));
        return out;
    }
};
