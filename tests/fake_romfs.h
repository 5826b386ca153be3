// A small fake ROM file system for tests of the game's loaders: named blobs
// served at the file routines' addresses (init, open by path, read, close,
// and the no-copy file load), plus a bump heap behind the loaders' block
// allocation and free, and a forwarder that gives file_load_default its
// documented meaning (file_load with no caller buffer). Stand-ins are
// reached through the dispatcher, so they win over any translated body.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace fake_romfs {

struct OpenFile {
    std::string path;
    u32 pos = 0;
};

inline std::map<std::string, std::vector<u8>> files;  // by path
inline std::map<u32, OpenFile> open_files;            // by file record
inline std::vector<std::string> opened;               // every path tried
inline std::vector<u32> frees;                        // blocks given back
inline std::vector<u32> allocs;                       // blocks handed out
inline int reads = 0, closes = 0;
inline i32 read_limit = -1;   // >= 0: a read returns at most this many bytes
inline bool read_fails = false;
inline u32 heap_next = 0;
inline u32 blob_next = 0;

constexpr u32 HEAP_BASE = 0x02200000;
constexpr u32 BLOB_BASE = 0x02380000;

inline std::string guest_string(u32 a) {
    std::string s;
    for (u8 c; (c = mem_read8(a)) != 0 && s.size() < 512; a++) s += (char)c;
    return s;
}
inline void put_string(u32 a, const std::string &s) {
    for (size_t i = 0; i <= s.size(); i++) mem_write8(a + (u32)i, i < s.size() ? (u8)s[i] : 0);
}
inline void put_bytes(u32 a, const std::vector<u8> &b) {
    for (size_t i = 0; i < b.size(); i++) mem_write8(a + (u32)i, b[i]);
}
// A fake cartridge offset per file so that end - start is the size.
inline u32 start_of(const std::string &path) {
    u32 i = 0;
    for (auto &f : files) {
        if (f.first == path) break;
        i++;
    }
    return 0x10000 + 0x100000 * i;
}

inline void fs_init_file(CpuContext *c) {
    for (u32 i = 0; i < 72; i += 4) mem_write32(c->r[0] + i, 0);
}
inline void fs_open_file(CpuContext *c) {
    const std::string path = guest_string(c->r[1]);
    opened.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) {
        c->r[0] = 0;
        return;
    }
    const u32 start = start_of(path);
    mem_write32(c->r[0] + 36, start);
    mem_write32(c->r[0] + 40, start + (u32)it->second.size());
    open_files[c->r[0]] = {path, 0};
    c->r[0] = 1;
}
inline void fs_read_file(CpuContext *c) {
    reads++;
    auto it = open_files.find(c->r[0]);
    if (read_fails || it == open_files.end()) {
        c->r[0] = 0xFFFFFFFF;
        return;
    }
    const std::vector<u8> &data = files[it->second.path];
    u32 n = c->r[2];
    if (n > data.size() - it->second.pos) n = (u32)data.size() - it->second.pos;
    if (read_limit >= 0 && n > (u32)read_limit) n = (u32)read_limit;
    for (u32 i = 0; i < n; i++) mem_write8(c->r[1] + i, data[it->second.pos + i]);
    it->second.pos += n;
    c->r[0] = n;
}
inline void fs_close_file(CpuContext *c) {
    closes++;
    open_files.erase(c->r[0]);
    c->r[0] = 1;
}
// The file's bytes at a fixed place in guest memory, as the archive image
// holding it would have them; no copy to free.
inline void fs_load_file(CpuContext *c) {
    const std::string path = guest_string(c->r[0]);
    opened.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) {
        c->r[0] = 0;
        return;
    }
    const u32 at = blob_next;
    put_bytes(at, it->second);
    blob_next = (at + (u32)it->second.size() + 31) & ~31u;
    c->r[0] = at;
}
// (tag, heap, size, alignment) -> a block from the bump heap.
inline void file_buf_alloc(CpuContext *c) {
    const u32 align = (i32)c->r[3] < 0 ? 0u - c->r[3] : (c->r[3] ? c->r[3] : 4);
    heap_next = (heap_next + align - 1) & ~(align - 1);
    const u32 block = heap_next;
    heap_next += c->r[2];
    allocs.push_back(block);
    c->r[0] = block;
}
inline void file_buffer_free(CpuContext *c) { frees.push_back(c->r[0]); }

// file_load_default (tag, heap, path, size output; stack: alignment, flag):
// the translated loader with no destination.
inline void file_load_default(CpuContext *c) {
    const u32 lr = c->r[14], sp = c->r[13];
    const u32 align = mem_read32(sp), flag = mem_read32(sp + 4);
    c->r[13] = sp - 16;
    mem_write32(sp - 16, align);
    mem_write32(sp - 12, flag);
    mem_write32(sp - 8, 0);
    mem_write32(sp - 4, 0);
    file_load(c);
    c->r[13] = sp;
    c->r[14] = lr;
}

inline void install() {
    files.clear();
    open_files.clear();
    opened.clear();
    frees.clear();
    allocs.clear();
    reads = closes = 0;
    read_limit = -1;
    read_fails = false;
    heap_next = HEAP_BASE;
    blob_next = BLOB_BASE;
    dispatch_register_host(ADDR(fs_init_file), fs_init_file__sym.thumb, fs_init_file);
    dispatch_register_host(ADDR(fs_open_file), fs_open_file__sym.thumb, fs_open_file);
    dispatch_register_host(ADDR(fs_read_file), fs_read_file__sym.thumb, fs_read_file);
    // The reads behind the file system's other entries (asynchronous reads,
    // the streamed loaders) come to the same place.
    dispatch_register_host(ADDR(fs_read_core), fs_read_core__sym.thumb, fs_read_file);
    dispatch_register_host(ADDR(fs_close_file), fs_close_file__sym.thumb, fs_close_file);
    dispatch_register_host(ADDR(fs_load_file), fs_load_file__sym.thumb, fs_load_file);
    dispatch_register_host(ADDR(file_buf_alloc), file_buf_alloc__sym.thumb, file_buf_alloc);
    dispatch_register_host(ADDR(file_buffer_free), file_buffer_free__sym.thumb, file_buffer_free);
    dispatch_register_host(ADDR(file_buffer_free_veneer), file_buffer_free_veneer__sym.thumb, file_buffer_free);
    dispatch_register_host(ADDR(file_load_default), file_load_default__sym.thumb, file_load_default);
}

}  // namespace fake_romfs
