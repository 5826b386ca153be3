// An actor's icon on the touch-screen map: drawn only in the map passes,
// only where the map view shows the actor, the alternate icon when active.
#include "guest_fixture.h"
#include <vector>

namespace {

constexpr u32 ACTOR = 0x02100000, FLAGS = 0x02100200, VIEW = 0x02100400;
constexpr u32 VIEW_WORD = 0x027E0D3C, ANIM_POOL = 0x02063DEC;

struct Drawn {
    u32 x, y, icon, record_word4;
};
std::vector<Drawn> *drawn = nullptr;
u32 shown = 1;

class ActorMapIcon : public GuestTest {
protected:
    std::vector<Drawn> d;
    void SetUp() override {
        GuestTest::SetUp();
        drawn = &d;
        mem_write32(VIEW_WORD, VIEW);
        dispatch_register_host(ADDR(map_view_screen_pos), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], VIEW);
            EXPECT_EQ(c->r[1], ACTOR + 72);
            EXPECT_EQ(c->r[2], 0u);
            EXPECT_EQ(c->r[3], 0u);
            const u32 sp = c->r[13];
            EXPECT_EQ(mem_read8(sp + 8), 0u);
            EXPECT_EQ(mem_read8(sp + 12), 0u);
            mem_write32(mem_read32(sp), 120);
            mem_write32(mem_read32(sp + 4), 64);
            c->r[0] = shown;
        });
        dispatch_register_host(ADDR(anim_slot_draw_at), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], ANIM_POOL);
            const u32 record = mem_read32(c->r[13]);
            drawn->push_back({c->r[1], c->r[2], c->r[3], mem_read32(record + 4)});
            EXPECT_EQ(mem_read8(record + 9), 0xFFu) << "prepared by the record's initialiser";
        });
    }
    void TearDown() override {
        drawn = nullptr;
        GuestTest::TearDown();
    }
};

TEST_F(ActorMapIcon, DrawsTheIconWhereTheMapShowsTheActor) {
    const struct {
        u16 icon, alt;
        u8 alt_active;
        u16 flags;
        u32 shown;
        i32 expect;  // icon drawn, -1 none
    } cases[] = {
        {7, 9, 0, 4, 1, 7},          {7, 9, 0, 8, 1, 7},      {7, 9, 0, 0x13, 1, -1},
        {0xFFFF, 9, 0, 0xC, 1, -1},  {0xFFFF, 9, 1, 4, 1, 9}, {7, 0xFFFF, 1, 4, 1, -1},
        {7, 9, 0, 4, 0, -1},
    };
    for (const auto &c : cases) {
        d.clear();
        mem_write16(ACTOR + 122, c.icon);
        mem_write16(ACTOR + 294, c.alt);
        mem_write8(ACTOR + 297, c.alt_active);
        mem_write16(FLAGS, c.flags);
        shown = c.shown;
        call_with(actor_draw_map_icon, {ACTOR, FLAGS});
        if (c.expect < 0) {
            EXPECT_TRUE(d.empty()) << c.icon << " " << c.flags;
        } else {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].icon, (u32)c.expect);
            EXPECT_EQ(d[0].x, 120u);
            EXPECT_EQ(d[0].y, 64u);
            EXPECT_EQ(d[0].record_word4, 1u);
        }
    }
}

}  // namespace
