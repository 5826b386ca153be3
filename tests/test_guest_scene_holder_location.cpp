// The current place as a destination request and as the 452-byte location
// record of a save.
#include <set>
#include "scene_holder_world.h"

using namespace scene_fixture;

namespace {

constexpr u32 REQUEST = 0x02230000, RESULT = 0x02230040, RECORD = 0x02231000;

class SceneHolderLocation : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_scene(8, 8);
        // Resolution shows as 1,000 added to the course word.
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) {
            c->r[0] = mem_read32(c->r[0]) + 1000;
        });
        // The resumed destination: the place's course + 1, its map + 1, its
        // entrance + 1.
        dispatch_register_host(ADDR(flow_resume_destination), 1, [](CpuContext *c) {
            const u32 s = c->r[0], d = c->r[1];
            log_call("resume {%u %u %u %d %u %u %u %u %u}", mem_read32(s), mem_read32(s + 4), mem_read32(s + 8),
                     (i32)mem_read32(s + 12), mem_read16(s + 16), mem_read8(s + 18), mem_read8(s + 19),
                     mem_read8(s + 20), mem_read8(s + 21));
            mem_write32(d, mem_read32(s) + 1);
            mem_write8(d + 18, (u8)(mem_read8(s + 18) + 1));
            mem_write8(d + 19, (u8)(mem_read8(s + 19) + 1));
            c->r[0] = 0x77;
        });
        dispatch_register_host(ADDR(record_list_save), 0, [](CpuContext *c) {
            log_call("list %08x %08x", c->r[0], c->r[1]);
            mem_write8(c->r[1] + 6, 2);
            mem_write32(c->r[1] + 48, 0x4848);
        });
        dispatch_register_host(ADDR(courselist_save_words), 0, [](CpuContext *c) {
            log_call("course list %08x %08x", c->r[0], c->r[1]);
            mem_write32(c->r[1] + 432, 0x432);
            mem_write32(c->r[1] + 436, 0x436);
        });
        // The current place: course 9, map (2, 5) in slot 31, entrance 3.
        mem_write32(INFO + SI_COURSE, 9);
        mem_write8(INFO + SI_MAP_X, 2);
        mem_write8(INFO + SI_MAP_Y, 5);
        mem_write8(INFO + SI_SLOT_GRID + 25, 31);
        mem_write8(HOLDER + 12, 3);
        mem_write8(HOLDER + 8, 0x88);
        mem_write8(HOLDER + 9, 0x99);
        // The travel.
        mem_write32(TRAVEL + 28, 21);
        mem_write8(TRAVEL + 46, 46);
        mem_write16(TRAVEL + 54, 0xFF54);
        set_vec(TRAVEL + 56, 56, 60, -64);
        mem_write32(TRAVEL + 68, 22);
        mem_write8(TRAVEL + 86, 86);
        set_vec(TRAVEL + 92, 92, 96, 100);
        mem_write16(TRAVEL + 104, 0x0104);
        mem_write32(TRAVEL + 112, 23);
        mem_write8(TRAVEL + 130, 130);
        mem_write8(TRAVEL + 131, 131);
    }
    void fill(u32 use_default) {
        for (u32 o = 0; o < 452; o += 4) mem_write32(RECORD + o, 0);
        mem_write32(RECORD + 452, 0xDEADBEEF);
        R(0) = HOLDER;
        R(1) = use_default;
        R(2) = RECORD;
        call(scene_location_record_fill);
        EXPECT_EQ(mem_read32(RECORD + 452), 0xDEADBEEFu);
    }
};

TEST_F(SceneHolderLocation, DestinationFromTheCurrentPlace) {
    for (u32 o = 0; o < 24; o += 4) mem_write32(REQUEST + o, 0xEEEEEEEE);
    R(0) = HOLDER;
    R(1) = REQUEST;
    call(scene_destination_from_current);
    EXPECT_EQ(mem_read32(REQUEST + 0), 9u);
    EXPECT_EQ(mem_read8(REQUEST + 18), 31u);  // slot grid byte 2 x 10 + 5
    EXPECT_EQ(mem_read8(REQUEST + 19), 3u);
    for (u32 o : {4u, 8u, 12u}) EXPECT_EQ(mem_read32(REQUEST + o), 0xEEEEEEEEu);
    EXPECT_EQ(mem_read16(REQUEST + 16), 0xEEEEu);
    EXPECT_EQ(mem_read16(REQUEST + 20), 0xEEEEu);

    R(0) = HOLDER;
    R(1) = RESULT;
    call(scene_resume_destination);
    EXPECT_EQ(R(0), 0x77u);
    EXPECT_EQ(call_log, std::vector<std::string>{"resume {9 0 0 -2 0 31 3 0 0}"});
    EXPECT_EQ(mem_read32(RESULT), 10u);
}

TEST_F(SceneHolderLocation, LocationRecord) {
    const struct { u32 use_default, scene_kind, course, map, entrance, byte7, byte444; } cases[] = {
        {0, 0, 1010, 32, 4, 0x88, 0x99},
        {1, 0, 11, 2, 4, 0x88, 0x99},  // the save's start place, the scene not asked
        {0, 3, 1010, 32, 4, 0, 0},     // scene kind 3 leaves the holder's bytes out
        {1, 2, 11, 2, 4, 0x88, 0x99},
    };
    for (const auto &k : cases) {
        mem_write32(INFO + SI_KIND, k.scene_kind);
        call_log.clear();
        fill(k.use_default);
        EXPECT_EQ(mem_read32(RECORD + 0), k.course);
        EXPECT_EQ(mem_read8(RECORD + 4), k.map);
        EXPECT_EQ(mem_read8(RECORD + 5), k.entrance);
        EXPECT_EQ(mem_read8(RECORD + 6), 2u);
        EXPECT_EQ(mem_read8(RECORD + 7), k.byte7);
        EXPECT_EQ(mem_read32(RECORD + 8), 1021u);
        EXPECT_EQ(mem_read32(RECORD + 12), 1022u);
        EXPECT_EQ(mem_read8(RECORD + 16), 46u);
        EXPECT_EQ(mem_read8(RECORD + 17), 86u);
        EXPECT_EQ(mem_read16(RECORD + 20), 0xFF54u);
        EXPECT_EQ(mem_read16(RECORD + 22), 0x0104u);
        EXPECT_EQ((i32)mem_read32(RECORD + 32), -64);
        EXPECT_EQ(mem_read32(RECORD + 24), 56u);
        EXPECT_EQ(mem_read32(RECORD + 36), 92u);
        EXPECT_EQ(mem_read32(RECORD + 44), 100u);
        EXPECT_EQ(mem_read32(RECORD + 48), 0x4848u);
        EXPECT_EQ(mem_read32(RECORD + 432), 0x432u);
        EXPECT_EQ(mem_read8(RECORD + 444), k.byte444);
        EXPECT_EQ(mem_read8(RECORD + 446), 130u);
        EXPECT_EQ(mem_read8(RECORD + 447), 131u);
        EXPECT_EQ(mem_read32(RECORD + 448), 1023u);
        // Nothing else is written.
        const std::set<u32> written = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 20, 21, 22, 23, 24, 28, 29, 30, 31,
                                       32, 33, 34, 35, 36, 40, 44, 48, 49, 432, 433, 436, 437, 444, 446, 447, 448, 449};
        for (u32 o = 0; o < 452; o++)
            if (!written.count(o)) EXPECT_EQ(mem_read8(RECORD + o), 0u) << "byte " << o;
        std::vector<std::string> expect;
        if (!k.use_default) expect.push_back("resume {9 0 0 -2 0 31 3 0 0}");
        expect.push_back("list 02260dc0 02231000");
        expect.push_back("course list 02260e00 02231000");
        EXPECT_EQ(call_log, expect);
    }
}

}  // namespace
