// Animation objects (sizes, set-up through the kind table, the joint and
// visibility kinds' maps, entry switches) and render objects (set-up,
// priority-ordered lists, masks, callbacks).
#include "guest_fixture.h"
#include "g3d_test_data.h"

using namespace g3d_data;

class G3dAnm : public GuestTest {
protected:
    static constexpr u32 MODEL = 0x02100000;
    static constexpr u32 RES = 0x02110000;
    static constexpr u32 OBJ = 0x02120000;
    static constexpr u32 ROBJ = 0x02130000;

    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        mem_write32(0x027E006C, 0x0201BA6D);  // joint per-kind word (any code address)
        mem_write32(0x027E0088, 0x0201D961);
        mem_write32(0x027E0084, 0x11110001);
        mem_write32(0x027E0080, 0x22220001);
        mem_write32(0x027E007C, 0x33330001);
        // Kind table: joint kind 0x4341, visibility kind 0x4156.
        mem_write32(ANM_KIND_TABLE, 2);
        mem_write8(ANM_KIND_TABLE + 4, 0x4A);
        mem_write16(ANM_KIND_TABLE + 6, 0x4341);
        mem_write32(ANM_KIND_TABLE + 8, FN_PTR(g3d_joint_anm_init));
        mem_write8(ANM_KIND_TABLE + 12, 0x56);
        mem_write16(ANM_KIND_TABLE + 14, 0x4156);
        mem_write32(ANM_KIND_TABLE + 16, FN_PTR(g3d_vis_anm_init));
    }
    // A joint resource with `tracks` tracks whose data indices are 10 + i.
    void joint_res(u32 tracks) {
        mem_write8(RES, 0x4A);
        mem_write16(RES + 2, 0x4341);
        mem_write16(RES + 6, tracks);
        for (u32 i = 0; i < tracks; i++) {
            const u32 t = 0x100 + 8 * i;
            mem_write16(RES + 20 + 2 * i, t);
            mem_write32(RES + t, (10 + i) << 24 | 0x1);
        }
    }
    // An animation object with the given priority and map bits.
    u32 anm(u32 at, u32 category, u32 priority, std::initializer_list<u32> map) {
        mem_write32(at + 8, RES + 0x800 + category);
        mem_write8(RES + 0x800 + category, category);
        mem_write32(at + 16, 0);
        mem_write8(at + 24, priority);
        mem_write8(at + 25, (u32)map.size());
        u32 i = 0;
        for (u32 m : map) mem_write16(at + 26 + 2 * i++, m);
        return at;
    }
    std::vector<u32> list(u32 head_word) {
        std::vector<u32> v;
        for (u32 o = mem_read32(head_word); o != 0; o = mem_read32(o + 16)) v.push_back(o);
        return v;
    }
    void add(u32 o) {
        R(0) = ROBJ; R(1) = o;
        call(g3d_renderobj_add_anim);
    }
};

TEST_F(G3dAnm, SizeCoversHeaderAndMap) {
    const struct { u32 cat, nodes, mats, size; } cases[] = {
        {0x4A, 1, 9, 28}, {0x4A, 2, 9, 32}, {0x4A, 3, 9, 32}, {0x4A, 64, 9, 156},
        {0x56, 5, 0, 36}, {0x4D, 9, 7, 40}, {0x41, 9, 9, 0}};
    for (const auto &c : cases) {
        mem_write8(RES, c.cat);
        mem_write8(MODEL + 23, c.nodes);
        mem_write8(MODEL + 24, c.mats);
        R(0) = RES; R(1) = MODEL;
        call(g3d_anmobj_calc_size);
        EXPECT_EQ(R(0), c.size) << std::hex << c.cat << " " << c.nodes;
    }
}

TEST_F(G3dAnm, InitSetsDefaultsAndRunsTheJointKind) {
    joint_res(3);
    mem_write8(MODEL + 23, 5);
    for (u32 i = 0; i < 40; i++) mem_write8(OBJ + i, 0xEE);
    R(0) = OBJ; R(1) = RES; R(2) = MODEL; R(3) = 0x02150000;
    call(g3d_anmobj_init);
    EXPECT_EQ(mem_read32(OBJ + 0), 0u);
    EXPECT_EQ(mem_read32(OBJ + 4), 4096u);
    EXPECT_EQ(mem_read32(OBJ + 8), RES);
    EXPECT_EQ(mem_read32(OBJ + 12), 0x0201BA6Du);
    EXPECT_EQ(mem_read32(OBJ + 16), 0u);
    EXPECT_EQ(mem_read32(OBJ + 20), 0x02150000u);
    EXPECT_EQ(mem_read8(OBJ + 24), 127u);
    EXPECT_EQ(mem_read8(OBJ + 25), 5u);
    const u32 want[5] = {0x10A, 0x10B, 0x10C, 0, 0};
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(mem_read16(OBJ + 26 + 2 * i), want[i]) << i;
}

// More tracks than nodes: only the model's entries are written.
TEST_F(G3dAnm, JointMapStaysInsideTheObject) {
    joint_res(4);
    mem_write8(MODEL + 23, 2);
    mem_write16(OBJ + 30, 0xBEEF);
    R(0) = OBJ; R(1) = RES; R(2) = MODEL;
    call(g3d_joint_anm_init);
    EXPECT_EQ(mem_read16(OBJ + 26), 0x10Au);
    EXPECT_EQ(mem_read16(OBJ + 28), 0x10Bu);
    EXPECT_EQ(mem_read16(OBJ + 30), 0xBEEFu);
}

TEST_F(G3dAnm, UnknownKindLeavesObjectAsSetUp) {
    mem_write8(RES, 0x4D);
    mem_write16(RES + 2, 0x4341);
    mem_write32(OBJ + 12, 0x5555);
    R(0) = OBJ; R(1) = RES; R(2) = MODEL; R(3) = 0;
    call(g3d_anmobj_init);
    EXPECT_EQ(mem_read32(OBJ + 12), 0x5555u);
    EXPECT_EQ(mem_read8(OBJ + 24), 127u);
}

TEST_F(G3dAnm, VisibilityKindBindsEveryNode) {
    mem_write8(RES, 0x56);
    mem_write16(RES + 2, 0x4156);
    mem_write8(MODEL + 23, 4);
    R(0) = OBJ; R(1) = RES; R(2) = MODEL; R(3) = 0;
    call(g3d_anmobj_init);
    EXPECT_EQ(mem_read32(OBJ + 12), 0x0201D961u);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read16(OBJ + 26 + 2 * i), 0x100 + i);
}

TEST_F(G3dAnm, EnableAndDisableOnlyBoundEntriesInRange) {
    anm(OBJ, 0x4A, 127, {0x100, 0x000, 0x105});
    const struct { bool disable; i32 id; u32 e0, e1, e2; } steps[] = {
        {true, -1, 0x100, 0x000, 0x105}, {true, 3, 0x100, 0x000, 0x105}, {true, 1, 0x100, 0x000, 0x105},
        {true, 2, 0x100, 0x000, 0x305},  {true, 2, 0x100, 0x000, 0x305}, {false, 2, 0x100, 0x000, 0x105}};
    for (const auto &s : steps) {
        R(0) = OBJ; R(1) = (u32)s.id;
        call(s.disable ? g3d_anmobj_disable_entry : g3d_anmobj_enable_entry);
        EXPECT_EQ(mem_read16(OBJ + 26), s.e0);
        EXPECT_EQ(mem_read16(OBJ + 28), s.e1);
        EXPECT_EQ(mem_read16(OBJ + 30), s.e2) << s.id;
    }
}

TEST_F(G3dAnm, RenderObjectInit) {
    for (u32 i = 0; i < 84; i++) mem_write8(ROBJ + i, 0xAA);
    R(0) = ROBJ; R(1) = MODEL;
    call(g3d_renderobj_init);
    for (u32 i = 0; i < 84; i += 4) {
        const u32 want = i == 4 ? MODEL : i == 12 ? 0x11110001 : i == 20 ? 0x22220001 : i == 28 ? 0x33330001 : 0;
        EXPECT_EQ(mem_read32(ROBJ + i), want) << i;
    }
}

TEST_F(G3dAnm, ListOrderFollowsPriorityRules) {
    struct Case { std::vector<u32> prios; std::vector<u32> order; } cases[] = {
        {{127, 127}, {0, 1}},
        {{127, 127, 127}, {0, 2, 1}},
        {{127, 127, 10}, {0, 2, 1}},
        {{127, 10}, {1, 0}},
        {{5, 10, 7, 20}, {0, 2, 1, 3}},
    };
    for (const auto &c : cases) {
        R(0) = ROBJ; R(1) = MODEL;
        call(g3d_renderobj_init);
        std::vector<u32> objs;
        for (u32 i = 0; i < c.prios.size(); i++) {
            objs.push_back(anm(OBJ + 0x40 * i, 0x4A, c.prios[i], {0x100}));
            add(objs.back());
        }
        std::vector<u32> want;
        for (u32 k : c.order) want.push_back(objs[k]);
        EXPECT_EQ(list(ROBJ + 16), want);
    }
}

TEST_F(G3dAnm, ListsByCategoryWithMasks) {
    R(0) = ROBJ; R(1) = MODEL;
    call(g3d_renderobj_init);
    const u32 j = anm(OBJ, 0x4A, 127, {0x100, 0x000, 0x300});
    const u32 m = anm(OBJ + 0x40, 0x4D, 127, {0x000, 0x101});
    const u32 v = anm(OBJ + 0x80, 0x56, 127, {0x000});
    const u32 x = anm(OBJ + 0xC0, 0x41, 127, {0x100});
    for (u32 o : {j, m, v, x}) add(o);
    EXPECT_EQ(list(ROBJ + 16), std::vector<u32>{j});
    EXPECT_EQ(list(ROBJ + 8), std::vector<u32>{m});
    EXPECT_EQ(list(ROBJ + 24), std::vector<u32>{v});
    EXPECT_EQ(mem_read32(ROBJ + 68), 0x5u);
    EXPECT_EQ(mem_read32(ROBJ + 60), 0x2u);
    EXPECT_EQ(mem_read32(ROBJ + 76), 0x0u);
    // Removal clears the next word and marks the masks stale.
    const u32 j2 = anm(OBJ + 0x100, 0x4A, 200, {0x100});
    add(j2);
    R(0) = ROBJ; R(1) = j;
    call(g3d_renderobj_remove_anim);
    EXPECT_EQ(R(0), 0x10u);
    EXPECT_EQ(mem_read32(j + 16), 0u);
    EXPECT_EQ(list(ROBJ + 16), std::vector<u32>{j2});
    EXPECT_EQ(mem_read32(ROBJ + 68), 0x5u);
    R(0) = ROBJ; R(1) = x;
    call(g3d_renderobj_remove_anim);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(G3dAnm, CallbackSetters) {
    R(0) = ROBJ; R(1) = 0x02001235; R(2) = 99; R(3) = 5;
    stack_args({0x1203});
    call(g3d_renderobj_set_callback);
    SP += 4;
    EXPECT_EQ(mem_read32(ROBJ + 32), 0x02001235u);
    EXPECT_EQ(mem_read8(ROBJ + 36), 5u);
    EXPECT_EQ(mem_read8(ROBJ + 37), 3u);
    R(0) = ROBJ;
    call(g3d_renderobj_reset_callback);
    EXPECT_EQ(mem_read32(ROBJ + 32), 0u);
    EXPECT_EQ(mem_read16(ROBJ + 36), 0u);
    R(0) = ROBJ; R(1) = 0x02004441;
    call(g3d_renderobj_set_init_callback);
    EXPECT_EQ(mem_read32(ROBJ + 40), 0x02004441u);
}
