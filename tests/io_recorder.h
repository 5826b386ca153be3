// Records every ARM9 I/O write in order, as "w<bits> <address>=<value>",
// from the log at level 3; lines a test or stand-in prints with a leading
// '@' are kept too, so calls can be placed among the writes.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include "log.h"
#include "types.h"

struct IoRecorder {
    int saved_level = 0;
    void start() {
        saved_level = log_level;
        log_level = 3;
        testing::internal::CaptureStderr();
    }
    // The recorded writes to addresses lo..hi - 1 as {address, value}, in
    // order (the 3D engine's command ports: 0x04000400-0x04000600).
    std::vector<std::pair<u32, u32>> stop_writes(u32 lo, u32 hi) {
        std::vector<std::pair<u32, u32>> out;
        for (const std::string &l : stop()) {
            unsigned bits, address, value;
            if (sscanf(l.c_str(), "w%u %x=%x", &bits, &address, &value) == 3 && address >= lo && address < hi)
                out.push_back({address, value});
        }
        return out;
    }
    std::vector<std::string> stop() {
        std::string text = testing::internal::GetCapturedStderr();
        log_level = saved_level;
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            unsigned bits, address, value;
            char buf[64];
            if (sscanf(line.c_str(), "io9 w%u %x = %x", &bits, &address, &value) == 3) {
                snprintf(buf, sizeof buf, "w%u %08x=%08x", bits, address, value);
                out.push_back(buf);
            } else if (!line.empty() && line[0] == '@') {
                out.push_back(line);
            }
        }
        return out;
    }
};
