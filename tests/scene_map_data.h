// The cartridge's map data as tests lay it out, shared by the scene-map
// tests and the tests of the code that loads and reads maps:
// - entity map files (header and tagged sections) with ARAB, PLYR, WARP and
//   CAME records, and a map filled from such a file as the map-file loader
//   fills it (the records turned into the map's list elements in world
//   units and handed to the map's add routines);
// - the area classes as stand-ins (objects from the scene heap with a
//   virtual table of empty slots);
// - a course's map-key table and a key-table lookup that answers from it;
// - the map model and texture set that the material lookups read, made
//   with the 3D library's builders.
#pragma once
#include <string>
#include <vector>
#include "scene_map_fixture.h"
#include "g3d_test_data.h"

namespace scene_data {

using g3d_data::Name;
using g3d_data::Out;

// Four-character codes as 32-bit words (first letter most significant).
constexpr u32 TAG_ZMB1 = 0x5A4D4231, TAG_ZMB2 = 0x5A4D4232;
constexpr u32 TAG_ARAB = 0x41524142, TAG_PLYR = 0x504C5952, TAG_WARP = 0x57415250, TAG_CAME = 0x43414D45;
constexpr u32 NO_COURSE = 71, NO_CAMERA_PARAM = 92;

// ---- Records of the entity map file ---------------------------------------------

// ARAB (12 bytes). The class follows from bytes +5, +9 and +10.
struct AreaRecord {
    u8 kind = 0, first_row = 0, first_col = 0, last_row = 0, last_col = 0;
    u8 solid = 0, p6 = 0, p7 = 0, p8 = 0, walled = 0, cylinder = 0, pad = 0;
    std::vector<u8> bytes() const {
        return {kind, first_row, first_col, last_row, last_col, solid, p6, p7, p8, walled, cylinder, pad};
    }
};
inline AreaRecord area_box(u8 kind, u8 r0, u8 c0, u8 r1, u8 c1) {
    AreaRecord a;
    a.kind = kind; a.first_row = r0; a.first_col = c0; a.last_row = r1; a.last_col = c1;
    return a;
}
inline AreaRecord area_solid(u8 kind) { AreaRecord a = area_box(kind, 0, 0, 1, 1); a.solid = 1; return a; }
inline AreaRecord area_walled(u8 kind) { AreaRecord a = area_box(kind, 0, 0, 1, 1); a.walled = 1; return a; }
inline AreaRecord area_cylinder(u8 kind) { AreaRecord a = area_box(kind, 1, 1, 0, 16); a.cylinder = 1; return a; }

// PLYR (16 bytes): x and z in 20.12 sixteenths of a cell.
struct StartRecord {
    i32 x = 0, z = 0;
    u16 yaw_degrees = 0;
    u8 entrance = 0, arrival = 0;
    std::vector<u8> bytes() const;
};
// WARP (24 bytes).
struct WarpRecord {
    u8 id = 0, travel = 0, map = 0, entrance = 0;
    std::string course;
    u16 yaw_degrees = 0;
    u8 kind = 0;
    std::vector<u8> bytes() const;
};
// CAME (28 bytes): x, z in 20.12 sixteenths of a cell, y in 20.12
// sixteenths of a height step.
struct CameraRecord {
    u32 key = 0;
    i32 x = 0, y = 0, z = 0;
    i16 angle_a = 0, angle_b = 0, value_a = 0, value_b = 0;
    u8 id = 0;
    std::vector<u8> bytes() const;
};

inline void put_le(std::vector<u8> &b, u32 v, u32 n) {
    for (u32 i = 0; i < n; i++) b.push_back((u8)(v >> (8 * i)));
}
inline std::vector<u8> StartRecord::bytes() const {
    std::vector<u8> b;
    put_le(b, (u32)x, 4); put_le(b, 0, 4); put_le(b, (u32)z, 4);
    put_le(b, yaw_degrees, 2); b.push_back(entrance); b.push_back(arrival);
    return b;
}
inline std::vector<u8> WarpRecord::bytes() const {
    std::vector<u8> b = {id, travel, map, entrance};
    for (u32 i = 0; i < 16; i++) b.push_back(i < course.size() ? (u8)course[i] : 0);
    put_le(b, yaw_degrees, 2); b.push_back(kind); b.push_back(0);
    return b;
}
inline std::vector<u8> CameraRecord::bytes() const {
    std::vector<u8> b;
    put_le(b, key, 4); put_le(b, (u32)x, 4); put_le(b, (u32)y, 4); put_le(b, (u32)z, 4);
    put_le(b, (u16)angle_a, 2); put_le(b, (u16)angle_b, 2); put_le(b, (u16)value_a, 2); put_le(b, (u16)value_b, 2);
    b.push_back(id); put_le(b, 0, 3);
    return b;
}

struct Section {
    u32 tag;
    std::vector<std::vector<u8>> records;
};
template <class R>
inline Section section(u32 tag, const std::vector<R> &records) {
    Section s{tag, {}};
    for (const R &r : records) s.records.push_back(r.bytes());
    return s;
}

// An entity map file at `at`: 32-byte header (kind at +4, section count at
// +12), then each section: tag, size (head included), u16 record count, the
// records. Tags and words are stored little-endian. Returns the address.
inline u32 put_map_file(u32 at, u32 kind, const std::vector<Section> &sections) {
    Out o(at);
    o.u32_(0); o.u32_(kind); o.u32_(0); o.u32_((u32)sections.size()); o.zeros(16);
    for (const Section &s : sections) {
        const u32 start = o.pos;
        o.u32_(s.tag);
        o.u32_(0);
        o.u16_((u32)s.records.size());
        o.u16_(0);
        for (const auto &r : s.records) o.bytes(r);
        o.align(4);
        mem_write32(start + 4, o.pos - start);
    }
    return at;
}

// ---- What the map-file loader makes of the records ----------------------------

// Degrees to a 16-bit angle, as the loaders compute it (d x 65536 / 360 to
// the nearest unit, through the 64-bit reciprocal constant).
inline u16 angle_of_degrees(i32 degrees) {
    const u64 p = (u64)(i64)(i32)((u32)degrees << 12) * 0x000000B60B60B60BULL;
    return (u16)(((i32)(u32)(p >> 32) + 2048) >> 12);
}
// A 20.12 value in sixteenths, rounded to whole sixteenths, as cell and fine part.
struct Sixteenths {
    i32 cell, fine;
};
inline Sixteenths sixteenths(i32 value) {
    const i32 v = (value + 2048) >> 12;
    return {v / 16, v - 16 * (v / 16)};
}
inline i32 fx_mul(i32 a, i32 b) { return (i32)(((i64)a * b + 2048) >> 12); }

// The courses the WARP names are looked up in, with their course types.
struct Courses {
    std::vector<std::string> names;
    std::vector<u32> types;
    u32 id_of(const std::string &name) const {
        for (u32 i = 0; i < names.size(); i++)
            if (names[i] == name) return i;
        return NO_COURSE;
    }
    u32 type_of(u32 id) const { return id < types.size() ? types[id] : 0; }
};

// ---- Area classes, key table --------------------------------------------------

constexpr u32 AREA_VTABLE = 0x02234000;     // 16 slots, all at AREA_CODE
constexpr u32 AREA_CODE = 0x02234100;
constexpr u32 SCRATCH = 0x02235000;         // list elements handed to the add routines

// The four area classes: the object gets the table, its origin flag and
// kind; the class's size is what the map allocated.
inline void area_class_standins() {
    for (u32 s = 0; s < 16; s++) mem_write32(AREA_VTABLE + 4 * s, AREA_CODE);
    dispatch_register_host(AREA_CODE, 0, [](CpuContext *) {});
    auto ctor = [](CpuContext *c) {
        mem_write32(c->r[0], AREA_VTABLE);
        mem_write8(c->r[0] + 4, 1);
        mem_write8(c->r[0] + 5, mem_read8(c->r[1]));
    };
    dispatch_register_host(ADDR(map_area_ctor_a), 0, ctor);
    dispatch_register_host(ADDR(map_area_ctor_b), 0, ctor);
    dispatch_register_host(ADDR(map_area_box_ctor), 0, ctor);
    dispatch_register_host(ADDR(map_area_ctor_c), 0, ctor);
}

// A course's map-key table (28 bytes; entries of 20 bytes listed from +16).
struct KeyEntry {
    u32 key, course;
    u8 slot, second;
    u16 a, b, c;
    u8 mark;
};
inline u32 put_key_table(u32 at, const std::vector<KeyEntry> &entries) {
    const u32 data = at + 32;
    for (u32 o = 0; o < 28; o += 4) mem_write32(at + o, 0);
    mem_write32(at + 16, data);
    mem_write32(at + 20, (u32)entries.size());
    mem_write32(at + 24, 32);
    for (u32 i = 0; i < entries.size(); i++) {
        const u32 e = data + 20 * i;
        const KeyEntry &k = entries[i];
        mem_write32(e + 0, k.key);
        mem_write32(e + 4, k.course);
        mem_write8(e + 8, k.slot);
        mem_write8(e + 9, k.second);
        mem_write16(e + 10, k.a);
        mem_write16(e + 12, k.b);
        mem_write16(e + 14, k.c);
        mem_write8(e + 16, k.mark);
        for (u32 o = 17; o < 20; o++) mem_write8(e + o, 0);
    }
    return at;
}
// The key-table lookup as its owner describes it: the first entry with the
// key fills the 16-byte record; not found leaves it untouched.
inline void key_table_find_standin() {
    dispatch_register_host(ADDR(map_key_table_find), 0, [](CpuContext *c) {
        const u32 table = c->r[0], key = c->r[1], rec = c->r[2];
        const u32 data = mem_read32(table + 16), count = mem_read32(table + 20) & 0x3FFFFFFF;
        for (u32 i = 0; i < count; i++) {
            const u32 e = data + 20 * i;
            if (mem_read32(e) != key) continue;
            mem_write32(rec + 0, mem_read32(e + 4));
            mem_write16(rec + 4, mem_read16(e + 8));
            mem_write16(rec + 6, mem_read16(e + 10));
            mem_write16(rec + 8, mem_read16(e + 12));
            mem_write16(rec + 10, mem_read16(e + 14));
            mem_write8(rec + 12, mem_read8(e + 16));
            c->r[0] = 1;
            return;
        }
        c->r[0] = 0;
    });
}

// ---- Map model and texture set -----------------------------------------------

// A material of the map model and the texture and palette it names.
struct MapMaterial {
    const char *name;
    const char *texture = nullptr, *palette = nullptr;
    u32 tex_image = 0, pltt = 0;
};
// The map model at `at` (a model record of the 3D library's layout: the
// material block's texture- and palette-to-material dictionaries list each
// name's materials in order). Returns the model.
inline u32 put_map_model(u32 at, const std::vector<MapMaterial> &materials) {
    Out o(at);
    g3d_data::ModelDef m;
    m.name = Name("map");
    m.stream.end();
    for (const MapMaterial &mm : materials) {
        g3d_data::Material mt;
        mt.name = Name(mm.name);
        mt.texture = mm.texture;
        mt.palette = mm.palette;
        mt.tex_image = mm.tex_image;
        mt.pltt = mm.pltt;
        m.materials.push_back(mt);
    }
    return g3d_data::put_model(o, m);
}
// The texture set at `at` (a texture block: texture dictionary at +60,
// palette dictionary at the offset in +52). Returns the block.
inline u32 put_texture_set(u32 at, const std::vector<std::string> &textures, const std::vector<std::string> &palettes) {
    Out o(at);
    g3d_data::TexBlockDef t;
    for (u32 i = 0; i < textures.size(); i++) t.textures.push_back({Name(textures[i].c_str()), 8 * i, 8, 8});
    for (u32 i = 0; i < palettes.size(); i++) t.palettes.push_back({Name(palettes[i].c_str()), 2 * i, 0});
    return g3d_data::put_tex_block(o, t);
}

// ---- A map filled from a file ------------------------------------------------

class SceneMapDataTest : public scene_fixture::SceneMapTest {
protected:
    Courses courses;
    std::vector<u32> camera_keys;   // camera parameter records' keys, by index

    void SetUp() override {
        SceneMapTest::SetUp();
        area_class_standins();
    }

    i32 grid_min_x(u32 map) const { return (i32)mem_read32(map + scene_fixture::SM_GRID_MIN); }
    i32 grid_min_z(u32 map) const { return (i32)mem_read32(map + scene_fixture::SM_GRID_MIN + 8); }

    // The cell's height from the map's virtual slot 24.
    i32 cell_height(u32 map, i32 col, i32 row) {
        mem_write8(SCRATCH + 0x100, (u8)col);
        mem_write8(SCRATCH + 0x101, (u8)row);
        R(0) = map;
        R(1) = SCRATCH + 0x100;
        call_address(mem_read32(mem_read32(map) + 4 * 24));
        return (i32)R(0);
    }

    // The list elements the loader builds, written at SCRATCH.
    u32 start_element(u32 map, const StartRecord &r) {
        const Sixteenths x = sixteenths(r.x), z = sixteenths(r.z);
        const u32 e = SCRATCH;
        mem_write32(e + 0, (u32)(grid_min_x(map) + x.cell * 4096 + 2048 + x.fine * 256));
        mem_write32(e + 4, (u32)cell_height(map, x.cell, z.cell));
        mem_write32(e + 8, (u32)(grid_min_z(map) + z.cell * 4096 + 2048 + z.fine * 256));
        mem_write16(e + 12, angle_of_degrees(r.yaw_degrees));
        mem_write8(e + 14, r.entrance);
        mem_write8(e + 15, 0);
        mem_write32(e + 16, r.arrival);
        return e;
    }
    u32 destination_element(const WarpRecord &r) {
        const u32 e = SCRATCH, course = courses.id_of(r.course);
        const u32 travel = r.travel == 0 && courses.type_of(course) == 2 ? 1 : r.travel;
        mem_write32(e + 0, course);
        mem_write32(e + 4, travel);
        mem_write32(e + 8, r.kind);
        mem_write32(e + 12, 0xFFFFFFFE);
        mem_write16(e + 16, angle_of_degrees(r.yaw_degrees));
        mem_write8(e + 18, r.map);
        mem_write8(e + 19, r.entrance);
        mem_write8(e + 20, r.id);
        mem_write8(e + 21, 0);
        mem_write16(e + 22, 0);
        return e;
    }
    u32 camera_element(u32 map, const CameraRecord &r) {
        u32 index = NO_CAMERA_PARAM;
        for (u32 i = 0; i < camera_keys.size(); i++)
            if (camera_keys[i] == r.key) { index = i; break; }
        const Sixteenths x = sixteenths(r.x), z = sixteenths(r.z);
        const i32 t = (r.y + 2048) >> 12;
        const u32 e = SCRATCH;
        mem_write32(e + 0, index);
        mem_write32(e + 4, r.id);
        mem_write32(e + 8, (u32)(grid_min_x(map) + x.cell * 4096 + x.fine * 256));
        mem_write32(e + 12, (u32)((t / 16) * 4915 + fx_mul((t % 16) * 4915, 307)));
        mem_write32(e + 16, (u32)(grid_min_z(map) + z.cell * 4096 + z.fine * 256));
        mem_write16(e + 20, angle_of_degrees(r.angle_a));
        mem_write16(e + 22, angle_of_degrees(r.angle_b));
        mem_write16(e + 24, (u16)r.value_a);
        mem_write16(e + 26, (u16)r.value_b);
        return e;
    }

    void add(GuestFn fn, u32 map, u32 element) {
        R(0) = map;
        R(1) = element;
        call(fn);
    }

    // Fills the map from the file's ARAB, PLYR, WARP and CAME sections as
    // the loader does, in file order; other sections are skipped.
    void fill_from_file(u32 map, u32 file) {
        u32 sec = file + 32;
        const u32 n = mem_read32(file + 12);
        for (u32 i = 0; i < n; i++, sec += mem_read32(sec + 4)) {
            const u32 tag = mem_read32(sec), count = mem_read16(sec + 8);
            for (u32 k = 0; k < count; k++) {
                if (tag == TAG_ARAB) {
                    add(scene_map_area_create_from_record, map, sec + 12 + 12 * k);
                } else if (tag == TAG_PLYR) {
                    const u32 r = sec + 12 + 16 * k;
                    StartRecord s;
                    s.x = (i32)mem_read32(r); s.z = (i32)mem_read32(r + 8);
                    s.yaw_degrees = mem_read16(r + 12); s.entrance = mem_read8(r + 14); s.arrival = mem_read8(r + 15);
                    add(scene_map_start_point_add, map, start_element(map, s));
                } else if (tag == TAG_WARP) {
                    const u32 r = sec + 12 + 24 * k;
                    WarpRecord w;
                    w.id = mem_read8(r); w.travel = mem_read8(r + 1); w.map = mem_read8(r + 2); w.entrance = mem_read8(r + 3);
                    for (u32 c = 0; c < 16 && mem_read8(r + 4 + c); c++) w.course += (char)mem_read8(r + 4 + c);
                    w.yaw_degrees = mem_read16(r + 20); w.kind = mem_read8(r + 22);
                    add(scene_map_destination_add, map, destination_element(w));
                } else if (tag == TAG_CAME) {
                    const u32 r = sec + 12 + 28 * k;
                    CameraRecord cr;
                    cr.key = mem_read32(r); cr.x = (i32)mem_read32(r + 4); cr.y = (i32)mem_read32(r + 8);
                    cr.z = (i32)mem_read32(r + 12); cr.angle_a = (i16)mem_read16(r + 16); cr.angle_b = (i16)mem_read16(r + 18);
                    cr.value_a = (i16)mem_read16(r + 20); cr.value_b = (i16)mem_read16(r + 22); cr.id = mem_read8(r + 24);
                    add(scene_map_camera_add, map, camera_element(map, cr));
                }
            }
        }
    }
};

}  // namespace scene_data
