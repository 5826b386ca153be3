// The 2D resource groups as the tests lay them out: the program's path
// templates, directory names and suffixes (made-up strings), group
// descriptors, and a small file model behind the file-holder and archive
// routines (paths that exist, the buffers they load into). Cell banks are
// built with the 2D library's file builders; layout files with the builders
// below. Shared by the tests of the groups, the manager, layouts, cell
// sprites, the animation pool and the widgets.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "sprite_2d_standins.h"

namespace res2d {

constexpr u32 MANAGER = 0x027E0CBC;
constexpr u32 AREAS = 0x02075D4C;
constexpr u32 ACTIVE_DESCS = 0x02068C5C;
constexpr u32 GROUP_DESCS = 0x020564AC;
constexpr u32 ADVENTURE_LIST = 0x0211E040;
constexpr u32 MODE_RECORDS = 0x020561B0;
constexpr u32 GAME_MODE = 0x027E0618;
constexpr u32 TABLE = 0x02190000;   // the manager's 106 group pointers
constexpr u32 BITSET = 0x021901B0;  // its sent-groups bits
constexpr u32 DATA = 0x021A0000;    // descriptors, names, lists
constexpr u32 FILES = 0x021C0000;   // file buffers

inline void put_str(u32 a, const std::string &s) {
    for (size_t i = 0; i < s.size(); i++) mem_write8(a + (u32)i, (u8)s[i]);
    mem_write8(a + (u32)s.size(), 0);
}
inline std::string get_str(u32 a) {
    std::string s;
    for (u32 c; (c = mem_read8(a)) != 0 && s.size() < 256; a++) s += (char)c;
    return s;
}

struct Item {
    u32 id;
    std::string name;
};

// Everything the tests observe of the file routines.
struct Files {
    std::map<std::string, u32> exists;  // path -> buffer
    std::vector<std::string> log;
    std::map<std::string, u32> cell_banks;  // cell-bank path -> bank address
    std::map<std::string, u32> anim_banks;
    u32 char_bytes = 0x800;
};
inline Files &files() {
    static Files f;
    return f;
}

class Res2dTest : public GuestTest {
protected:
    u32 data_next = DATA;
    u32 file_next = FILES;

    u32 alloc_data(u32 bytes) {
        const u32 a = data_next;
        data_next += (bytes + 7) & ~7u;
        return a;
    }
    u32 str(const std::string &s) {
        const u32 a = alloc_data((u32)s.size() + 1);
        put_str(a, s);
        return a;
    }

    void SetUp() override {
        GuestTest::SetUp();
        files() = Files{};
        sprite2d::install_heap();
        sprite2d::install_display_queries();
        // The program's strings: directory names, suffixes, templates.
        put_str(0x02057A78, "main/");
        put_str(0x02057A88, "sub/");
        put_str(0x02057A98, ".arc");
        put_str(0x02057AA0, "ld");
        put_str(0x02057AA4, "gf");
        put_str(0x02056654, "gf:/cell_");
        put_str(0x02057AA8, ".ce");
        put_str(0x020566D4, "gf:/char_");
        put_str(0x02057AB0, ".ch");
        put_str(0x02056754, "ld:/anim_");
        put_str(0x02057AB8, ".an");
        put_str(0x020567D4, "gf:/pal_");
        put_str(0x02057AC0, ".pl");
        put_str(0x02056854, "ld:/lay_");
        put_str(0x02057B18, ".el");
        put_str(0x02057B20, ".rc");
        put_str(0x02057B28, ".pt");
        mem_write32(MANAGER + 4, TABLE);
        mem_write32(MANAGER + 8, BITSET);
        install_file_standins();
        mem_write32(0x04000000, 0x200010);
        mem_write32(0x04001000, 0x200010);
        R(0) = AREAS;
        call(obj_char_areas_init);
    }

    // A descriptor in the program's static list (guest 0x020564AC).
    u32 desc(u32 index, const std::string &name, i32 first, i32 last, const std::vector<Item> &items,
             u32 engine = 0, bool lang = false) {
        const u32 d = alloc_data(32);
        mem_write32(d + 0, str(name));
        u32 list = 0;
        if (!items.empty()) {
            list = alloc_data(8 * (u32)items.size());
            for (size_t k = 0; k < items.size(); k++) {
                mem_write32(list + 8 * (u32)k, items[k].id);
                mem_write32(list + 8 * (u32)k + 4, str(items[k].name));
            }
        }
        mem_write32(d + 4, list);
        mem_write8(d + 8, (u32)items.size());
        mem_write32(d + 12, (u32)first);
        mem_write32(d + 16, (u32)last);
        mem_write8(d + 20, lang);
        mem_write8(d + 21, engine);
        const u32 ranges = alloc_data(4);
        mem_write32(ranges, 0x0F000000);
        mem_write32(d + 24, ranges);
        mem_write8(d + 28, 1);
        mem_write32(GROUP_DESCS + 4 * index, d);
        return d;
    }

    // A file the file system holds, with its bytes.
    u32 file(const std::string &path, const std::vector<u8> &bytes) {
        const u32 a = file_next;
        file_next += ((u32)bytes.size() + 15) & ~15u;
        for (size_t i = 0; i < bytes.size(); i++) mem_write8(a + (u32)i, bytes[i]);
        files().exists[path] = a;
        return a;
    }

    // A group list {number, parameter}..., ended by 106.
    u32 group_list(const std::vector<std::pair<u32, u32>> &entries) {
        const u32 l = alloc_data(2 * (u32)entries.size() + 2);
        u32 a = l;
        for (auto [n, p] : entries) {
            mem_write8(a++, n);
            mem_write8(a++, p);
        }
        mem_write8(a, 106);
        return l;
    }

    u32 group(u32 n) { return mem_read32(TABLE + 4 * n); }
    bool sent(u32 n) { return (mem_read32(BITSET + 4 * (n >> 5)) >> (n & 31)) & 1; }

    static void log(const std::string &s) { files().log.push_back(s); }

    void install_file_standins() {
        dispatch_register_host(ADDR(language_path_prefix), 1, [](CpuContext *c) {
            c->r[0] = 0x02057F00;
            put_str(0x02057F00, "en/");
        });
        dispatch_register_host(ADDR(arc_load_default), 1, [](CpuContext *c) {
            log("arc " + get_str(c->r[2]) + " " + get_str(c->r[3]) + " " + std::to_string((i32)mem_read32(c->r[13])) +
                " " + std::to_string(mem_read32(c->r[13] + 4)));
            c->r[0] = 0x021F0000;
        });
        dispatch_register_host(ADDR(arc_unmount_free), 1, [](CpuContext *c) {
            log("arc free " + std::to_string(c->r[0] == 0x021F0000));
        });
        dispatch_register_host(ADDR(arc_load_align16), 1, [](CpuContext *c) {
            log("gfx " + get_str(c->r[0]) + " " + get_str(c->r[1]));
            c->r[0] = 0x02069140;
        });
        dispatch_register_host(ADDR(arc_unmount), 1, [](CpuContext *c) {
            log("gfx close " + std::to_string(c->r[0] == 0x02069140));
        });
        dispatch_register_host(ADDR(cell_bank_file_read), 1, [](CpuContext *c) {
            const std::string p = get_str(c->r[0]);
            const auto it = files().cell_banks.find(p);
            mem_write32(c->r[2], it == files().cell_banks.end() ? 0 : it->second);
            mem_write32(c->r[1], it == files().cell_banks.end() ? 0 : it->second - 0x40);
            c->r[0] = it != files().cell_banks.end();
        });
        dispatch_register_host(ADDR(anim_bank_file_read), 1, [](CpuContext *c) {
            const std::string p = get_str(c->r[0]);
            const auto it = files().anim_banks.find(p);
            mem_write32(c->r[1], it == files().anim_banks.end() ? 0 : it->second - 0x40);
            if (it != files().anim_banks.end()) mem_write32(c->r[2], it->second);
            c->r[0] = it != files().anim_banks.end();
        });
        auto release = [](CpuContext *c) {
            if (mem_read32(c->r[0]) != 0) log("release " + std::to_string(mem_read32(c->r[0])));
            mem_write32(c->r[0], 0);
            mem_write32(c->r[1], 0);
        };
        dispatch_register_host(ADDR(bank_file_release), 1, release);
        dispatch_register_host(ADDR(bank_file_release_b), 1, release);
        dispatch_register_host(ADDR(file_exists), 1, [](CpuContext *c) {
            c->r[0] = files().exists.count(get_str(c->r[0])) ? 1 : 0;
        });
        dispatch_register_host(ADDR(file_read_into), 1, [](CpuContext *c) {
            const auto it = files().exists.find(get_str(c->r[0]));
            mem_write32(c->r[1], it == files().exists.end() ? 0 : it->second);
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(file_buffer_free), 1, [](CpuContext *c) {
            log("file free " + std::to_string(c->r[0]));
        });
        dispatch_register_host(ADDR(obj_char_file_load), 0, [](CpuContext *c) {
            log("chars " + get_str(c->r[0]) + " at " + std::to_string(c->r[1]) + " engine " +
                std::to_string(c->r[2]) + " staging " + std::to_string(c->r[3]));
            c->r[0] = files().char_bytes;
        });
        dispatch_register_host(ADDR(palette_stage_load_file), 1, [](CpuContext *c) {
            log("palette " + get_str(c->r[1]) + " ranges " + std::to_string(c->r[3]) + " engine " +
                std::to_string(mem_read32(c->r[13]) & 0xFF));
        });
        dispatch_register_host(ADDR(flow_event_first_byte), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(ov014_gfx_refresh), 1, [](CpuContext *) { log("ov014 refresh"); });
    }
};

// The three layout files: an 8-byte header whose +6 is the record count.
inline std::vector<u8> layout_file(u32 record_bytes, const std::vector<std::vector<u32>> &records,
                                   const std::vector<u32> &widths) {
    std::vector<u8> f(8, 0);
    f[6] = (u8)records.size();
    f[7] = (u8)(records.size() >> 8);
    for (const auto &r : records) {
        const size_t start = f.size();
        for (size_t k = 0; k < r.size(); k++)
            for (u32 b = 0; b < widths[k]; b++) f.push_back((u8)(r[k] >> (8 * b)));
        while (f.size() < start + record_bytes) f.push_back(0);
    }
    return f;
}
// Elements {packed x, packed y, cell}; rectangles {x, y, width, height};
// points {x, y, spacing, line spacing, colour}.
inline std::vector<u8> element_file(const std::vector<std::vector<u32>> &r) {
    std::vector<std::vector<u32>> full;
    for (auto e : r) full.push_back({e[0], e[1], e[2], 0});
    return layout_file(8, full, {2, 2, 2, 2});
}
inline std::vector<u8> rect_file(const std::vector<std::vector<u32>> &r) { return layout_file(6, r, {2, 2, 1, 1}); }
inline std::vector<u8> point_file(const std::vector<std::vector<u32>> &r) {
    std::vector<std::vector<u32>> full;
    for (auto p : r) full.push_back({p[0], p[1], p[2], p[3], p[4], 0, 0});
    return layout_file(12, full, {2, 2, 1, 1, 1, 4, 1});
}

}  // namespace res2d
