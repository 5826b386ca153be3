// Host stand-ins for the routines the archive and overlay code calls while
// their own translations are not in this build: the file system's handles,
// archive registry and reads (over the synthetic test cartridge and over
// archives mounted in guest memory), the memory fill and copy routines and
// the cache maintenance (no-ops on the emulated machine). A stand-in is
// reached only through the dispatcher, so once a routine's body exists the
// body runs instead.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "romfs.h"
#include "test_files.h"

namespace storage_stubs {

constexpr u32 ROM_ARCHIVE = 0x02076774;

struct MountedArchive {
    u32 base = 0, fat_offset = 0, fat_size = 0, fnt_offset = 0, fnt_size = 0;
    bool loaded = false;
};

inline std::vector<u8> cart;                    // the test cartridge image
inline std::map<u32, std::string> names;        // registered archive -> name
inline std::map<u32, MountedArchive> archives;  // by record address
inline std::vector<std::string> log;            // calls worth checking
inline int open_by_id_calls = 0;

inline u32 cart32(u32 offset) {
    u32 v = 0;
    if ((u64)offset + 4 <= cart.size()) memcpy(&v, cart.data() + offset, 4);
    return v;
}

// The file's [start, end) in its archive's space: ROM offsets for the ROM
// archive, offsets from the FIMG data for a mounted archive.
inline bool file_bounds(u32 archive, u32 id, u32 *start, u32 *end) {
    if (archive == ROM_ARCHIVE) {
        const u32 fat = cart32(0x48), fat_size = cart32(0x4C);
        if ((u64)id * 8 >= fat_size) return false;
        *start = cart32(fat + 8 * id);
        *end = cart32(fat + 8 * id + 4);
        return true;
    }
    auto it = archives.find(archive);
    if (it == archives.end() || !it->second.loaded) return false;
    const MountedArchive &m = it->second;
    if ((u64)id * 8 >= m.fat_size) return false;
    *start = mem_read32(m.base + m.fat_offset + 8 * id);
    *end = mem_read32(m.base + m.fat_offset + 8 * id + 4);
    return true;
}

inline void set_open(u32 handle, u32 archive, u32 id, u32 start, u32 end) {
    mem_write32(handle + 8, archive);
    mem_write32(handle + 32, id);
    mem_write32(handle + 36, start);
    mem_write32(handle + 40, end);
    mem_write32(handle + 44, start);
    mem_write32(handle + 12, (mem_read32(handle + 12) & ~0x20u) | 0x10);
}

inline void fs_init_file_stub(CpuContext *c) {
    for (u32 i = 0; i < 32; i += 4) mem_write32(c->r[0] + i, 0);
    mem_write32(c->r[0] + 16, 14);
}
inline void fs_open_file_by_id_stub(CpuContext *c) {
    open_by_id_calls++;
    u32 start, end;
    if (c->r[1] == 0 || !file_bounds(c->r[1], c->r[2], &start, &end)) {
        c->r[0] = 0;
        return;
    }
    set_open(c->r[0], c->r[1], c->r[2], start, end);
    c->r[0] = 1;
}
inline void fs_open_file_range_stub(CpuContext *c) {
    log.push_back("range " + std::to_string(c->r[2]) + " " + std::to_string(c->r[3]) + " " +
                  std::to_string(mem_read32(c->r[13])));
    set_open(c->r[0], c->r[1], mem_read32(c->r[13]), c->r[2], c->r[3]);
    c->r[0] = 1;
}
inline void fs_read_file_stub(CpuContext *c) {
    const u32 h = c->r[0], archive = mem_read32(h + 8);
    const u32 pos = mem_read32(h + 44), end = mem_read32(h + 40);
    const u32 n = std::min(c->r[2], end > pos ? end - pos : 0u);
    for (u32 i = 0; i < n; i++) {
        u8 b;
        if (archive == ROM_ARCHIVE)
            b = (u64)pos + i < cart.size() ? cart[pos + i] : 0;
        else
            b = mem_read8(archives[archive].base + pos + i);
        mem_write8(c->r[1] + i, b);
    }
    mem_write32(h + 44, pos + n);
    c->r[0] = n;
}
inline void fs_close_file_stub(CpuContext *c) {
    mem_write32(c->r[0] + 8, 0);
    mem_write32(c->r[0] + 16, 14);
    c->r[0] = 1;
}

// "abc:/name" or "abc:name": a file of the root directory of a mounted
// archive, found through its own name table.
inline void fs_open_file_stub(CpuContext *c) {
    std::string path;
    for (u32 a = c->r[1]; mem_read8(a) != 0; a++) path += (char)mem_read8(a);
    const u32 handle = c->r[0];
    c->r[0] = 0;
    const size_t colon = path.find(':');
    if (colon == std::string::npos) return;
    std::string rest = path.substr(colon + 1);
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest = rest.substr(1);
    for (auto &[arc, name] : names) {
        if (name != path.substr(0, colon) || !archives[arc].loaded) continue;
        const MountedArchive &m = archives[arc];
        const u32 fnt = m.base + m.fnt_offset;
        u32 entry = fnt + mem_read32(fnt + 0);
        u32 id = mem_read16(fnt + 4);
        for (u32 len; (len = mem_read8(entry)) != 0; id++) {
            std::string entry_name;
            for (u32 i = 0; i < (len & 0x7F); i++) entry_name += (char)mem_read8(entry + 1 + i);
            if (!(len & 0x80) && entry_name == rest) {
                u32 start, end;
                if (!file_bounds(arc, id, &start, &end)) return;
                set_open(handle, arc, id, start, end);
                c->r[0] = 1;
                return;
            }
            entry += 1 + (len & 0x7F) + ((len & 0x80) ? 2 : 0);
        }
    }
}

inline void arc_init_stub(CpuContext *c) {
    for (u32 i = 0; i < 92; i++) mem_write8(c->r[0] + i, 0);
    log.push_back("arc_init");
}
inline void arc_register_stub(CpuContext *c) {
    std::string name;
    for (u32 i = 0; i < c->r[2]; i++) name += (char)mem_read8(c->r[1] + i);
    log.push_back("arc_register " + name);
    for (auto &[arc, n] : names)
        if (n == name) {
            c->r[0] = 0;
            return;
        }
    names[c->r[0]] = name;
    c->r[0] = 1;
}
inline void arc_load_stub(CpuContext *c) {
    const u32 sp = c->r[13];
    MountedArchive m;
    m.base = c->r[1];
    m.fat_offset = c->r[2];
    m.fat_size = c->r[3];
    m.fnt_offset = mem_read32(sp + 0);
    m.fnt_size = mem_read32(sp + 4);
    m.loaded = true;
    log.push_back("arc_load " + std::to_string(mem_read32(sp + 8)) + " " + std::to_string(mem_read32(sp + 12)));
    archives[c->r[0]] = m;
    c->r[0] = 1;
}
inline void arc_end_stub(CpuContext *c) {
    log.push_back("arc_end");
    archives[c->r[0]].loaded = false;
    c->r[0] = 1;
}
inline void arc_list_remove_stub(CpuContext *c) {
    log.push_back("arc_list_remove");
    names.erase(c->r[0]);
}

inline void cpu_copy8_stub(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[1] + i, mem_read8(c->r[0] + i));
}
inline void cpu_fill8_stub(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[0] + i, (u8)c->r[1]);
}
inline void cpu_fill32_stub(CpuContext *c) {
    for (u32 a = c->r[1]; a < c->r[1] + c->r[2]; a += 4) mem_write32(a, c->r[0]);
}
inline void nothing_stub(CpuContext *) {}

// Registers every stand-in and loads the test cartridge; the cartridge
// header goes where the boot leaves it.
inline void install(bool with_cart) {
    names.clear();
    archives.clear();
    log.clear();
    open_by_id_calls = 0;
    dispatch_register_host(ADDR(fs_init_file), 1, fs_init_file_stub);
    dispatch_register_host(ADDR(fs_open_file_by_id), 1, fs_open_file_by_id_stub);
    dispatch_register_host(ADDR(fs_open_file_range), 1, fs_open_file_range_stub);
    dispatch_register_host(ADDR(fs_open_file), 1, fs_open_file_stub);
    dispatch_register_host(ADDR(fs_read_file), 1, fs_read_file_stub);
    dispatch_register_host(ADDR(fs_close_file), 1, fs_close_file_stub);
    dispatch_register_host(ADDR(arc_init), 1, arc_init_stub);
    dispatch_register_host(ADDR(arc_register), 1, arc_register_stub);
    dispatch_register_host(ADDR(arc_load), 1, arc_load_stub);
    dispatch_register_host(ADDR(arc_end), 1, arc_end_stub);
    dispatch_register_host(ADDR(arc_list_remove), 1, arc_list_remove_stub);
    dispatch_register_host(ADDR(cpu_copy8), 0, cpu_copy8_stub);
    dispatch_register_host(ADDR(cpu_fill8), 0, cpu_fill8_stub);
    dispatch_register_host(ADDR(cpu_fill32), 0, cpu_fill32_stub);
    dispatch_register_host(ADDR(ic_invalidate_range), 0, nothing_stub);
    dispatch_register_host(ADDR(dc_invalidate_range), 0, nothing_stub);
    dispatch_register_host(ADDR(dc_flush_range), 0, nothing_stub);
    if (with_cart) {
        if (cart.empty()) cart = file_bytes(TESTCART_IMAGE);
        for (u32 i = 0; i < 0x170 && i < cart.size(); i++) mem_write8(0x027FFE00 + i, cart[i]);
        mem_write16(0x027FFC40, 1);  // a cartridge boot
    }
}

// The archive of the test cartridge (Map/packed.bin): three members named
// first.txt, second.txt and empty.bin.
inline std::vector<u8> cartridge_archive() {
    if (cart.empty()) cart = file_bytes(TESTCART_IMAGE);
    rom_image_set(cart.data(), (u32)cart.size());
    u32 size = 0;
    const u8 *a = romfs_file("Map/packed.bin", &size);
    std::vector<u8> out(a, a + (a ? size : 0));
    rom_image_set(nullptr, 0);
    return out;
}

}  // namespace storage_stubs
