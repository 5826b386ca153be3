// A synthetic sound archive for tests of the sound library: the archive
// file's header, info block with its eight tables, FAT and member files, as
// the library reads them, built from the test's own records. The file
// system's open and read routines are stood in for over the bytes, so the
// library reads the archive as it reads the cartridge's.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace sound_archive {

using Bytes = std::vector<u8>;

inline void put32(Bytes &b, u32 at, u32 v) {
    if (b.size() < at + 4) b.resize(at + 4);
    memcpy(&b[at], &v, 4);
}
inline void put16(Bytes &b, u32 at, u16 v) {
    if (b.size() < at + 2) b.resize(at + 2);
    memcpy(&b[at], &v, 2);
}

enum Table { SEQ = 0, SEQ_ARC, BANK, WAVE_ARC, PLAYER, LOAD_GROUP, STREAM_CHANNELS, STREAM, TABLES };

struct Builder {
    std::vector<Bytes> files;
    std::vector<Bytes> tables[TABLES];  // records by number; empty = no record
    bool table_present[TABLES] = {true, true, true, true, true, true, true, true};
    Bytes symbols;

    u32 add_file(const Bytes &f) {
        files.push_back(f);
        return (u32)files.size() - 1;
    }
    void record(Table t, u32 n, const Bytes &r) {
        if (tables[t].size() <= n) tables[t].resize(n + 1);
        tables[t][n] = r;
    }

    // Records.
    static Bytes seq_info(u32 file, u16 bank, u8 volume, u8 channel_prio, u8 player_prio, u8 group) {
        Bytes r;
        put32(r, 0, file);
        put16(r, 4, bank);
        r.resize(10);
        r[6] = volume, r[7] = channel_prio, r[8] = player_prio, r[9] = group;
        return r;
    }
    static Bytes word(u32 v) {
        Bytes r;
        put32(r, 0, v);
        return r;
    }
    static Bytes bank_info(u32 file, u16 w0, u16 w1 = 0xFFFF, u16 w2 = 0xFFFF, u16 w3 = 0xFFFF) {
        Bytes r;
        put32(r, 0, file);
        put16(r, 4, w0), put16(r, 6, w1), put16(r, 8, w2), put16(r, 10, w3);
        return r;
    }
    struct Item {
        u8 kind, flags;
        u32 number;
    };
    static Bytes load_group(const std::vector<Item> &items) {
        Bytes r;
        put32(r, 0, (u32)items.size());
        for (size_t i = 0; i < items.size(); i++) {
            r.resize(4 + 8 * (i + 1));
            r[4 + 8 * i] = items[i].kind;
            r[5 + 8 * i] = items[i].flags;
            put32(r, 8 + 8 * (u32)i, items[i].number);
        }
        return r;
    }
    static Bytes stream_info(u32 file, u8 volume, u8 prio, u8 player, u8 flags) {
        Bytes r;
        put32(r, 0, file);
        r.resize(8);
        r[4] = volume, r[5] = prio, r[6] = player, r[7] = flags;
        return r;
    }
    static Bytes stream_channels(const std::vector<u8> &ch) {
        Bytes r{(u8)ch.size()};
        r.insert(r.end(), ch.begin(), ch.end());
        return r;
    }

    // Member files.
    static Bytes seq_file(u32 size, u8 fill) {
        Bytes f(size, fill);
        put32(f, 24, 28);
        return f;
    }
    // A bank with sampled regions {wave, slot} (instrument type 1).
    struct Region {
        u16 wave, slot;
    };
    static Bytes bank_file(const std::vector<Region> &regions) {
        Bytes f(60, 0);
        put32(f, 56, (u32)regions.size());
        const u32 data = 60 + 4 * (u32)regions.size();
        for (size_t i = 0; i < regions.size(); i++) {
            const u32 at = data + 12 * (u32)i;
            put32(f, 60 + 4 * (u32)i, (at << 8) | 1);
            put16(f, at, regions[i].wave);
            put16(f, at + 2, regions[i].slot);
            put16(f, at + 10, 0);
        }
        return f;
    }
    // A wave archive of waves with the given sizes, each filled with its
    // own byte (0x10 + number).
    static Bytes wave_arc_file(const std::vector<u32> &sizes) {
        const u32 n = (u32)sizes.size();
        Bytes f(60 + 4 * n, 0);
        put32(f, 56, n);
        u32 at = 60 + 4 * n;
        for (u32 i = 0; i < n; i++) {
            put32(f, 60 + 4 * i, at);
            f.resize(at + sizes[i], (u8)(0x10 + i));
            at += sizes[i];
        }
        put32(f, 8, (u32)f.size());
        return f;
    }
    // A sequence archive: entries {offset, bank, volume, channel prio,
    // player prio, group}; offset 0xFFFFFFFF is an empty entry.
    struct SeqArcEntry {
        u32 offset;
        u16 bank;
        u8 volume, channel_prio, player_prio, group;
    };
    static Bytes seq_arc_file(const std::vector<SeqArcEntry> &entries) {
        const u32 n = (u32)entries.size();
        Bytes f(32 + 12 * n, 0);
        put32(f, 24, 32 + 12 * n);
        put32(f, 28, n);
        for (u32 i = 0; i < n; i++) {
            const u32 e = 32 + 12 * i;
            put32(f, e, entries[i].offset);
            put16(f, e + 4, entries[i].bank);
            f[e + 6] = entries[i].volume, f[e + 7] = entries[i].channel_prio, f[e + 8] = entries[i].player_prio,
            f[e + 9] = entries[i].group;
        }
        f.resize(f.size() + 16, 0xC5);  // command data
        return f;
    }

    // The archive file. The FAT's address words are 0.
    Bytes build() const {
        Bytes info(40, 0);
        for (int t = 0; t < TABLES; t++) {
            if (!table_present[t]) continue;
            info.resize((info.size() + 3) & ~3u);
            const u32 at = (u32)info.size();
            put32(info, 8 + 4 * t, at);
            const u32 n = (u32)tables[t].size();
            put32(info, at, n);
            info.resize(at + 4 + 4 * n);
            for (u32 i = 0; i < n; i++) {
                if (tables[t][i].empty()) continue;
                const u32 rec = ((u32)info.size() + 3) & ~3u;
                info.resize(rec);
                put32(info, at + 4 + 4 * i, rec);
                info.insert(info.end(), tables[t][i].begin(), tables[t][i].end());
            }
        }
        info.resize((info.size() + 3) & ~3u);
        Bytes fat(12 + 16 * files.size(), 0);
        put32(fat, 8, (u32)files.size());
        Bytes out(48, 0);
        put32(out, 24, 48);
        put32(out, 28, (u32)info.size());
        out.insert(out.end(), info.begin(), info.end());
        const u32 fat_at = (u32)out.size();
        put32(out, 32, fat_at);
        put32(out, 36, (u32)fat.size());
        out.insert(out.end(), fat.begin(), fat.end());
        if (!symbols.empty()) {
            put32(out, 16, (u32)out.size());
            put32(out, 20, (u32)symbols.size());
            out.insert(out.end(), symbols.begin(), symbols.end());
        }
        for (size_t i = 0; i < files.size(); i++) {
            out.resize((out.size() + 31) & ~31u);
            put32(out, fat_at + 12 + 16 * (u32)i, (u32)out.size());
            put32(out, fat_at + 12 + 16 * (u32)i + 4, (u32)files[i].size());
            out.insert(out.end(), files[i].begin(), files[i].end());
        }
        return out;
    }
};

// The archive file behind the file system: the path names it, handles read
// it from their own position.
struct FileStandIns {
    static inline Bytes file;
    static inline std::string path = "sound_data.sar";
    static inline std::map<u32, u32> position;  // per FileHandle
    static inline std::vector<std::array<u32, 2>> reads;  // {position, count}
    static inline int seeks = 0;
    static constexpr u32 FS_ARCHIVE = 0x02076774, FILE_ID = 7;

    static std::string guest_string(u32 a) {
        std::string s;
        for (char c; (c = (char)mem_read8(a)) != 0 && s.size() < 256; a++) s += c;
        return s;
    }
    static void path_to_file_id(CpuContext *c) {
        if (guest_string(c->r[1]) != path) {
            c->r[0] = 0;
            return;
        }
        mem_write32(c->r[0], FS_ARCHIVE);
        mem_write32(c->r[0] + 4, FILE_ID);
        c->r[0] = 1;
    }
    static void init_file(CpuContext *c) { position[c->r[0]] = 0; }
    static void open_by_id(CpuContext *c) {
        const bool ok = c->r[1] == FS_ARCHIVE && c->r[2] == FILE_ID;
        if (ok) {
            mem_write32(c->r[0] + 8, FS_ARCHIVE);
            mem_write32(c->r[0] + 36, 0);
            mem_write32(c->r[0] + 40, (u32)file.size());
        }
        c->r[0] = ok;
    }
    static void seek(CpuContext *c) {
        seeks++;
        if (c->r[2] != 0) {
            c->r[0] = 0;
            return;
        }
        u32 p = c->r[1];
        if ((i32)p < 0) p = 0;
        if (p > file.size()) p = (u32)file.size();
        position[c->r[0]] = p;
        c->r[0] = 1;
    }
    static void read(CpuContext *c) {
        u32 &p = position[c->r[0]];
        u32 n = c->r[2];
        if (p + n > file.size()) n = (u32)file.size() - p;
        for (u32 i = 0; i < n; i++) mem_write8(c->r[1] + i, file[p + i]);
        reads.push_back({p, n});
        p += n;
        c->r[0] = n;
    }

    static void install(const Bytes &archive) {
        file = archive;
        position.clear();
        reads.clear();
        seeks = 0;
        dispatch_register_host(ADDR(fs_path_to_file_id), fs_path_to_file_id__sym.thumb, path_to_file_id);
        dispatch_register_host(ADDR(fs_init_file), fs_init_file__sym.thumb, init_file);
        dispatch_register_host(ADDR(fs_open_file_by_id), fs_open_file_by_id__sym.thumb, open_by_id);
        dispatch_register_host(ADDR(fs_seek), fs_seek__sym.thumb, seek);
        dispatch_register_host(ADDR(fs_read_file), fs_read_file__sym.thumb, read);
    }
};

}  // namespace sound_archive
