// Records every ARM9 I/O write in order, as "w<bits> <address>=<value>",
// from the log at level 3; lines a test or stand-in prints with a leading
// '@' are kept too, so calls can be placed among the writes.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "log.h"

struct IoRecorder {
    int saved_level = 0;
    void start() {
        saved_level = log_level;
        log_level = 3;
        testing::internal::CaptureStderr();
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
