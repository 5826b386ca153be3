// Geometry commands as a routine hands them to gx_send_list: each command
// number followed by its parameter words, in order. Install() puts the
// recorder at gx_send_list's address (it wins over the translated body).
#pragma once
#include <vector>
#include "guest.h"

struct GxListRecorder {
    std::vector<std::vector<u32>> commands;

    void install() {
        current() = this;
        dispatch_register_host(ADDR(gx_send_list), gx_send_list__sym.thumb, [](CpuContext *c) {
            std::vector<u32> v{c->r[0]};
            for (u32 i = 0; i < c->r[2]; i++) v.push_back(mem_read32(c->r[1] + 4 * i));
            current()->commands.push_back(v);
        });
    }
    ~GxListRecorder() {
        if (current() == this) current() = nullptr;
    }
    static GxListRecorder *&current() {
        static GxListRecorder *recorder = nullptr;
        return recorder;
    }
};
