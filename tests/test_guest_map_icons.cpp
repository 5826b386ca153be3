// Map icons, the camera-facing sprite and the textured faces of the shared
// vertex table: icons drawn at the cached touch-map position (or not at
// all), the sprite's 3D-engine register trace, and the geometry commands of
// triangles and quads.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "camera_fixture.h"
#include "gx_list_recorder.h"
#include "io_recorder.h"
#include "program_data.h"

namespace {

constexpr u32 VERTEX_TABLE = 0x020E2550, NORMAL_TABLE = 0x020E2528;
constexpr u32 VIEW_WORD = 0x027E0D3C, VIEW = 0x02240000, ELEMENTS = 0x02240100;
constexpr u32 RESOURCES_WORD = 0x027E0D44, RESOURCES = 0x02241000;
constexpr u32 AMBIENT = 0x020EC974;
constexpr u32 OBJECT = 0x02242000, VISIBILITY = 0x02242100;
constexpr u32 SPRITE = 0x02243000, POSITION = 0x02243100;
constexpr u32 GXFIFO = 0x04000400;

// What the view and the 2D renderer were asked.
struct IconLog {
    std::vector<std::pair<i32, i32>> checked;  // positions handed to the plain check
    bool shows = true;                         // the plain check's answer
    i32 adjust_x = 0;                          // how far the check moves x
    struct Draw {
        i32 x, y;
        u32 slot, element, kind, palette, flag11, e[4];
    };
    std::vector<Draw> draws;
    // map_view_screen_pos: its answer and result
    u32 world_shown = 1;
    i32 world_x = 0, world_y = 0;
    u32 world_asked_pos = 0;
};
IconLog icon_log;

i32 rd(u32 a) { return (i32)mem_read32(a); }

enum Routine { PLAIN, OFFSET, ROTATED };

class MapIcons : public GuestTest {
protected:
// Each routine with its arguments for: slot, visibility at VISIBILITY,
// palette byte 0xF3, element 2, offset (+3, -4) where it takes one.
u32 draw_icon(Routine r, u32 slot, u32 angle = 0) {
    switch (r) {
    case PLAIN: return call_with(map_icon_draw_b, {OBJECT, slot, VISIBILITY, 0xFFFFFFF3}, {2});
    case OFFSET: return call_with(map_icon_draw, {OBJECT, slot, 3, (u32)-4}, {VISIBILITY, 0xFFFFFFF3, 2});
    case ROTATED:
        return call_with(map_icon_draw_rotated, {OBJECT, angle, slot, VISIBILITY}, {0xFFFFFFF3, 2, 3, (u32)-4});
    }
    return 0;
}

    void SetUp() override {
        GuestTest::SetUp();
        icon_log = IconLog{};
        program_data::sine_table();
        mem_write32(VIEW_WORD, VIEW);
        mem_write32(VIEW, ELEMENTS - 72);  // its zoom map holds the elements at +72
        for (u32 i = 0; i < 4; i++) {  // element i: i-fold identity-like, element 0 the identity
            mem_write32(ELEMENTS + 16 * i + 0, 4096 + 0x100 * i);
            mem_write32(ELEMENTS + 16 * i + 4, i);
            mem_write32(ELEMENTS + 16 * i + 8, 2 * i);
            mem_write32(ELEMENTS + 16 * i + 12, 4096 + 0x200 * i);
        }
        dispatch_register_host(ADDR(map_view_screen_pos_plain), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], VIEW);
            EXPECT_EQ(c->r[3], 0u);
            icon_log.checked.push_back({rd(c->r[1]), rd(c->r[2])});
            mem_write32(c->r[1], (u32)(rd(c->r[1]) + icon_log.adjust_x));
            c->r[0] = icon_log.shows;
        });
        dispatch_register_host(ADDR(anim_slot_draw_at), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x02063DECu);
            const u32 rec = mem_read32(c->r[13]);
            const u32 el = mem_read32(rec);
            icon_log.draws.push_back({(i32)c->r[1], (i32)c->r[2], c->r[3], el, mem_read32(rec + 4),
                                      mem_read8(rec + 9), mem_read8(rec + 11),
                                      {mem_read32(el), mem_read32(el + 4), mem_read32(el + 8), mem_read32(el + 12)}});
        });
        dispatch_register_host(ADDR(map_view_screen_pos), 0, [](CpuContext *c) {
            const u32 sp = c->r[13];
            EXPECT_EQ(c->r[0], VIEW);
            EXPECT_EQ(c->r[2] | c->r[3] | mem_read32(sp + 8) | mem_read32(sp + 12), 0u);
            icon_log.world_asked_pos = c->r[1];
            // The view parks a point it does not show at (-128, -32).
            mem_write32(mem_read32(sp), (u32)(icon_log.world_shown ? icon_log.world_x : -128));
            mem_write32(mem_read32(sp + 4), (u32)(icon_log.world_shown ? icon_log.world_y : -32));
            c->r[0] = icon_log.world_shown;
        });
        mem_write16(OBJECT + 14, (u16)37);
        mem_write16(OBJECT + 16, (u16)-5);
        mem_write16(VISIBILITY, 4);
    }
};

TEST_F(MapIcons, PositionUpdateCachesTheViewPointOrParksAtMinus128Both) {
    icon_log.world_x = 200;
    icon_log.world_y = -3;
    call_with(map_icon_pos_update, {OBJECT});
    EXPECT_EQ(icon_log.world_asked_pos, OBJECT + 24);
    EXPECT_EQ((i16)mem_read16(OBJECT + 14), 200);
    EXPECT_EQ((i16)mem_read16(OBJECT + 16), -3);

    icon_log.world_shown = 0;
    call_with(map_icon_pos_update, {OBJECT});
    EXPECT_EQ((i16)mem_read16(OBJECT + 14), -128);
    EXPECT_EQ((i16)mem_read16(OBJECT + 16), -128);
}

TEST_F(MapIcons, IconsAreDrawnAtTheCachedPositionWithTheirRecord) {
    for (Routine r : {PLAIN, OFFSET, ROTATED}) {
        icon_log.draws.clear();
        icon_log.checked.clear();
        icon_log.adjust_x = 2;  // the view's margin moves the icon
        draw_icon(r, 9);
        const i32 dx = r == PLAIN ? 0 : 3, dy = r == PLAIN ? 0 : -4;
        ASSERT_EQ(icon_log.checked.size(), 1u) << r;
        EXPECT_EQ(icon_log.checked[0], std::make_pair(37 + dx, -5 + dy)) << r;
        ASSERT_EQ(icon_log.draws.size(), 1u) << r;
        const auto &d = icon_log.draws[0];
        EXPECT_EQ(d.x, 37 + dx + 2) << r;
        EXPECT_EQ(d.y, -5 + dy) << r;
        EXPECT_EQ(d.slot, 9u);
        EXPECT_EQ(d.kind, 2u);
        EXPECT_EQ(d.palette, 0xF3u);
        EXPECT_EQ(d.flag11, 1u);
        if (r != ROTATED) EXPECT_EQ(d.element, ELEMENTS + 32) << "the view's own element";
        else EXPECT_LT(d.element, (u32)STACK_TOP) << "a copy on the stack";
    }
}

TEST_F(MapIcons, NothingIsDrawnWithoutSlotVisibilityOrAShownPosition) {
    struct Case {
        u32 slot;
        u16 visibility;
        bool shows;
        bool checked;
    } const cases[] = {
        {0xFFFF, 0xC, true, false},  // no slot
        {5, 0x3, true, false},       // neither map pass
        {5, 0xFFF3, true, false},
        {5, 0x8, false, true},       // the view refuses the position
    };
    for (Routine r : {PLAIN, OFFSET, ROTATED})
        for (const Case &c : cases) {
            icon_log.draws.clear();
            icon_log.checked.clear();
            icon_log.shows = c.shows;
            mem_write16(VISIBILITY, c.visibility);
            draw_icon(r, c.slot);
            EXPECT_TRUE(icon_log.draws.empty()) << r;
            EXPECT_EQ(icon_log.checked.size(), c.checked ? 1u : 0u) << r << " slot " << c.slot;
        }
    // The view's elements are never written through.
    EXPECT_EQ(mem_read32(ELEMENTS + 32), 4096u + 0x200);
}

TEST_F(MapIcons, RotatedIconRoundsTheAngleUpToTheNextTableStep) {
    // Element 0 is the identity, so the drawn element is the rotation itself.
    struct Case {
        u32 angle, entry;
    } const cases[] = {{0, 0}, {1, 1}, {0x10, 1}, {0x11, 2}, {0xFFF8, 0}, {0xFFF0, 0xFFF}, {0x4000, 0x400}};
    for (const Case &c : cases) {
        icon_log.draws.clear();
        call_with(map_icon_draw_rotated, {OBJECT, c.angle, 9, VISIBILITY}, {0, 0, 0, 0});
        ASSERT_EQ(icon_log.draws.size(), 1u);
        const i32 s = program_data::sine_entry(c.entry), co = program_data::cosine_entry(c.entry);
        const auto &e = icon_log.draws[0].e;
        EXPECT_EQ((i32)e[0], co) << std::hex << c.angle;
        EXPECT_EQ((i32)e[1], s) << std::hex << c.angle;
        EXPECT_EQ((i32)e[2], -s) << std::hex << c.angle;
        EXPECT_EQ((i32)e[3], co) << std::hex << c.angle;
    }
    // The rotation is applied to a copy: the view's element stays.
    EXPECT_EQ(mem_read32(ELEMENTS + 0), 4096u);
    EXPECT_EQ(mem_read32(ELEMENTS + 4), 0u);
}

// ---- Textured faces of the shared vertex table ------------------------------

class MapFaces : public GuestTest {
protected:
    GxListRecorder gx;
    void SetUp() override {
        GuestTest::SetUp();
        gx.install();
        for (u32 i = 0; i < 16; i++) {  // vertex i = {i + 1, -(i + 2) * 16, 0x100 * i}
            mem_write16(VERTEX_TABLE + 6 * i + 0, (u16)(i + 1));
            mem_write16(VERTEX_TABLE + 6 * i + 2, (u16)(-(i32)(i + 2) * 16));
            mem_write16(VERTEX_TABLE + 6 * i + 4, (u16)(0x100 * i - 0x300));
        }
        for (u32 i = 0; i < 10; i++) mem_write32(NORMAL_TABLE + 4 * i, 0x1000000u * i + 0x55);
    }
    static std::vector<u32> vtx(u32 i) {
        const i32 x = (i32)i + 1, y = -(i32)(i + 2) * 16, z = (i32)(0x100 * i) - 0x300;
        return {0x23, ((u32)y << 16) | ((u32)x & 0xFFFF), (u32)z};
    }
    static std::vector<u32> nrm(u32 i) { return {0x21, 0x1000000u * i + 0x55}; }
    static std::vector<u32> tex(u32 s, u32 t) { return {0x22, ((t & 0xFFF) << 20) | ((s & 0xFFF) << 4)}; }
};

TEST_F(MapFaces, TriangleSendsNormalThenEachCornerCoordinateAndVertex) {
    call_with(tri_draw_textured, {0xDEAD, 3, 7, 11}, {4, 1, 2, 0x1003, 4, 5, 0xFFFF});
    const std::vector<std::vector<u32>> want = {nrm(4),          tex(1, 2), vtx(3), tex(0x1003, 4),
                                                vtx(7),          tex(5, 0xFFFF), vtx(11)};
    EXPECT_EQ(gx.commands, want);
}

TEST_F(MapFaces, QuadCornersTakeRightBottomRightTopLeftTopLeftBottom) {
    // left 8, top 0x1010 (keeps 12 bits), right 40, bottom 24
    call_with(quad_draw_textured, {0, 1, 2, 3}, {4, 9, 8, 0x1010, 40, 24});
    const std::vector<std::vector<u32>> want = {nrm(9),          tex(40, 24), vtx(1), tex(40, 0x1010), vtx(2),
                                                tex(8, 0x1010), vtx(3),      tex(8, 24), vtx(4)};
    EXPECT_EQ(gx.commands, want);
}

TEST_F(MapFaces, QuadWithNormalsSendsOneNormalPerCorner) {
    call_with(quad_draw_textured_normals, {0, 5, 6, 7}, {8, 1, 2, 3, 4, 8, 16, 32, 48});
    const std::vector<std::vector<u32>> want = {
        nrm(1), tex(32, 48), vtx(5), nrm(2), tex(32, 16), vtx(6),
        nrm(3), tex(8, 16),  vtx(7), nrm(4), tex(8, 48),  vtx(8)};
    EXPECT_EQ(gx.commands, want);
}

// ---- The camera-facing sprite ------------------------------------------------

using namespace camera_fixture;

class FacingSprite : public GuestTest {
protected:
    IoRecorder io;
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        mem_write32(HOLDER_WORD, HOLDER);
        mem_write32(HOLDER + 4, MANAGER0);
        mem_write32(HOLDER + 8, MANAGER1);
        // Manager 1's view rotation: element k = 100 + k (manager 0's: 0).
        for (u32 k = 0; k < 12; k++) mem_write32(MANAGER1 + 28 + 4 * k, 100 + k);
        mem_write32(RESOURCES_WORD, RESOURCES);
        mem_write32(RESOURCES + 8 + 8 * 3, 0xABCD1234);  // slot 3: only the low half is the texture
        mem_write16(RESOURCES + 8 + 8 * 3 + 4, 0x0123);
        mem_write16(AMBIENT, 0x5294);
        put_vec(POSITION, 0x1000, 0x2000, -0x3000);
        mem_write16(SPRITE + 0, 0x7FFF);
        mem_write32(SPRITE + 8, 3);
        mem_write32(SPRITE + 12, 4);
        mem_write32(SPRITE + 20, 0x800);  // half width 0.5
        mem_write32(SPRITE + 24, 0x1801);  // height, odd: halved downward
    }

    struct Args {
        u32 format, angle, pivot;
        bool mirror_s, mirror_t;
    };
    std::vector<std::pair<u32, u32>> draw(const Args &a) {
        mem_write32(SPRITE + 4, a.format);
        mem_write8(SPRITE + 16, a.mirror_s);
        mem_write8(SPRITE + 17, a.mirror_t);
        io.start();
        call_with(facing_sprite_draw, {0xDEAD, 1, 3, POSITION}, {a.angle, 0x1005, 6, 40, 0x1020, SPRITE, a.pivot});
        auto w = io.stop_writes(0x04000400, 0x04000600);
        for (auto &x : w)  // the command FIFO is one port seen at 64 bytes of addresses
            if (x.first < 0x04000440) x.first = GXFIFO;
        return w;
    }

    // The matrix the current one is multiplied by: transposed view rotation,
    // the origin as translation, turned by a quarter when asked.
    static std::vector<u32> facing(i32 oy, bool quarter) {
        std::vector<i32> m = {100, 103, 106, 0, 101, 104, 107, 0, 102, 105, 108, 0, 0x1000, oy, -0x3000, 4096};
        if (quarter)  // rot_z(90 degrees) . m: row 0 = row 1, row 1 = -row 0
            for (int c = 0; c < 4; c++) {
                const i32 r0 = m[c], r1 = m[4 + c];
                m[c] = r1;
                m[4 + c] = -r0;
            }
        return std::vector<u32>(m.begin(), m.end());
    }
    static std::vector<std::pair<u32, u32>> expected(const Args &a) {
        std::vector<std::pair<u32, u32>> w = {{0x04000444, 0}};
        w.push_back({0x040004A8, 0x1234u | a.format << 26 | 3u << 20 | 4u << 23 | 0x20000000});
        if (a.format != 0 && a.format != 7) w.push_back({0x040004AC, (0x0123u << 3) >> (a.format == 2 ? 4 : 3)});
        w.push_back({0x040004C0, 0x52947FFF});
        w.push_back({0x040004C4, 0});
        w.push_back({0x040004A4, 0x001F0081});
        w.push_back({GXFIFO, 0x18});
        for (u32 v : facing(a.pivot ? 0x2000 : 0x2000 + 0xC00, a.angle == 0x4000)) w.push_back({GXFIFO, v});
        w.push_back({0x0400046C, 0x1000});
        w.push_back({0x0400046C, 0x1801});
        w.push_back({0x0400046C, 0});
        w.push_back({0x04000500, 1});
        u32 left = 0x1005, top = 6, right = 40, bottom = 0x1020;
        if (a.mirror_s) std::swap(left, right);
        if (a.mirror_t) std::swap(top, bottom);
        const u32 lo = a.pivot ? 0 : 0xF800, hi = a.pivot ? 0x1000 : 0x0800;
        const u32 corner[4][4] = {{0x0800, lo, right, bottom}, {0x0800, hi, right, top}, {0xF800, hi, left, top},
                                  {0xF800, lo, left, bottom}};
        for (int i = 0; i < 4; i++) {
            if (a.format != 0) w.push_back({0x04000488, corner[i][3] << 20 | (corner[i][2] & 0xFFF) << 4});
            if (i == 0) w.push_back({0x04000484, 0x1FF00000});
            w.push_back({0x0400048C, corner[i][1] << 16 | corner[i][0]});
            w.push_back({0x0400048C, 0});
        }
        w.push_back({0x04000504, 0});
        w.push_back({0x04000448, 1});
        return w;
    }
};

TEST_F(FacingSprite, RegisterTraceFollowsFormatPivotAngleAndMirrors) {
    const Args cases[] = {
        {5, 0, 0, false, false},       // a palette format, centred, no turn
        {0, 0, 0, false, false},       // untextured: no coordinates, no palette
        {7, 0, 1, false, false},       // direct colour: coordinates, no palette; bottom pivot
        {2, 0, 0, true, false},        // 4-colour palette: its own base shift; mirrored s
        {3, 0x4000, 1, false, true},   // a quarter turn about the viewing axis; mirrored t
        {3, 0x400F, 0, true, true},    // the angle is taken down to its table step
    };
    for (const Args &a : cases) {
        Args want = a;
        if (a.angle == 0x400F) want.angle = 0x4000;
        EXPECT_EQ(draw(a), expected(want)) << "format " << a.format << " angle " << std::hex << a.angle;
    }
}

}  // namespace
