// Animation blend functions: which animations apply, ratios and weights,
// the weighted node transform with its rebuilt rotation, visibility as an
// OR over the list.
#include "guest_fixture.h"
#include <map>
#include "g3d_test_data.h"

using namespace g3d_data;

namespace {
constexpr u32 KIND_FN = 0x02300000;
constexpr u32 RESULT = 0x020F0000;
struct Xform {
    u32 flags;
    std::vector<i32> rot;    // 9
    std::vector<i32> trans;  // 3
    std::vector<i32> scale;  // 3
};
std::map<u32, Xform> xforms;  // by animation object
std::map<u32, u32> visible;
std::vector<std::string> kind_calls;
void kind_fn(CpuContext *c) {
    const u32 obj = c->r[1];
    kind_calls.push_back(std::to_string(obj & 0xFFF) + ":" + std::to_string(c->r[2]));
    if (visible.count(obj)) {
        mem_write32(c->r[0], visible[obj]);
        return;
    }
    const Xform &x = xforms[obj];
    for (u32 i = 0; i < 88; i += 4) mem_write32(c->r[0] + i, 0x77777777);
    mem_write32(c->r[0], x.flags);
    for (u32 i = 0; i < 3; i++) mem_write32(c->r[0] + 4 + 4 * i, (u32)x.scale[i]);
    for (u32 i = 0; i < 9; i++) mem_write32(c->r[0] + 40 + 4 * i, (u32)x.rot[i]);
    for (u32 i = 0; i < 3; i++) mem_write32(c->r[0] + 76 + 4 * i, (u32)x.trans[i]);
}
}  // namespace

class G3dBlend : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        math_standins();
        dispatch_register_host(KIND_FN, 0, kind_fn);
        xforms.clear();
        visible.clear();
        kind_calls.clear();
        for (u32 i = 0; i < 88; i += 4) mem_write32(RESULT + i, 0xABABABAB);
    }
    // A chain of animation objects with the given ratios and map entries
    // for index 2.
    u32 chain(std::vector<std::pair<i32, u32>> objs) {
        u32 prev = 0, head = 0;
        for (u32 i = 0; i < objs.size(); i++) {
            const u32 o = 0x02100000 + 0x100 * i;
            mem_write32(o + 4, (u32)objs[i].first);
            mem_write32(o + 12, KIND_FN);
            mem_write32(o + 16, 0);
            mem_write8(o + 25, 4);
            for (u32 k = 0; k < 4; k++) mem_write16(o + 26 + 2 * k, 0);
            mem_write16(o + 26 + 4, objs[i].second);
            if (prev) mem_write32(prev + 16, o);
            else head = o;
            prev = o;
        }
        return head;
    }
    u32 blend(GuestFn fn, u32 head) {
        R(0) = RESULT; R(1) = head; R(2) = 2;
        call(fn);
        return R(0);
    }
    i32 res(u32 off) { return (i32)mem_read32(RESULT + off); }
};

TEST_F(G3dBlend, DisabledEntriesOnlyStopTheJointBlend) {
    const u32 h = chain({{4096, 0x305}});
    xforms[h] = {0, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {1, 2, 3}, {4096, 4096, 4096}};
    EXPECT_EQ(blend(g3d_anm_blend_joint, h), 0u);
    EXPECT_EQ(mem_read32(RESULT), 0xABABABABu);
    EXPECT_EQ(blend(g3d_anm_blend_mat, h), 1u);
    EXPECT_EQ(kind_calls, std::vector<std::string>{"0:5"});
    mem_write16(h + 26 + 4, 0x105);
    EXPECT_EQ(blend(g3d_anm_blend_joint, h), 1u);
    EXPECT_EQ(res(76 + 8), 3);
}

TEST_F(G3dBlend, RatiosAndWeights) {
    struct Case { i32 r0, r1; i32 want_x; u32 flags; } cases[] = {
        {2048, 2048, (8192 * 2048 >> 12) + (4096 * 2048 >> 12), 0x18},
        {1024, 1024, (8192 * 2048 >> 12) + (4096 * 2048 >> 12), 0x18},
        {1024, 3072, (8192 * 1024 >> 12) + (4096 * 3072 >> 12), 0x18},
    };
    for (const auto &c : cases) {
        const u32 h = chain({{c.r0, 0x101}, {c.r1, 0x102}, {4096, 0x000}});
        const u32 o1 = h + 0x100;
        xforms[h] = {0x19, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {8192, 0, 0}, {0, 0, 0}};
        xforms[o1] = {0x1A, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {4096, 4096, 0}, {8192, 8192, 8192}};
        EXPECT_EQ(blend(g3d_anm_blend_joint, h), 1u);
        EXPECT_EQ(res(76), c.want_x);
        EXPECT_EQ(mem_read32(RESULT), c.flags);
        // Scale: ones weighted, plus the second's scale.
        const i32 w0 = c.r0 + c.r1 == 4096 ? c.r0 : (i32)(((i64)c.r0 << 12) / (c.r0 + c.r1));
        const i32 w1 = c.r0 + c.r1 == 4096 ? c.r1 : (i32)(((i64)c.r1 << 12) / (c.r0 + c.r1));
        EXPECT_EQ(res(4), w0 + (8192 * w1 >> 12));
        // Rotation: the first's identity rows scaled, the second counts as
        // identity: rows normalised back to unit length.
        EXPECT_EQ(res(40), 4096);
        EXPECT_EQ(res(56), 4096);
        EXPECT_EQ(res(72), 4096);
    }
}

TEST_F(G3dBlend, ZeroSumAndSingleApplying) {
    u32 h = chain({{0, 0x101}, {0, 0x101}});
    EXPECT_EQ(blend(g3d_anm_blend_joint, h), 0u);
    EXPECT_EQ(mem_read32(RESULT), 0xABABABABu);
    h = chain({{0, 0x000}, {100, 0x107}});
    xforms[h + 0x100] = {0x7, {}, {}, {}};
    xforms[h + 0x100].rot.assign(9, 5);
    xforms[h + 0x100].trans.assign(3, 6);
    xforms[h + 0x100].scale.assign(3, 7);
    EXPECT_EQ(blend(g3d_anm_blend_joint, h), 1u);
    EXPECT_EQ(mem_read32(RESULT), 0x7u);
    EXPECT_EQ(res(76), 6);  // written directly, unweighted
    EXPECT_EQ(kind_calls, std::vector<std::string>{"256:7"});
}

TEST_F(G3dBlend, CancellingRowsFallBackToTheFirst) {
    const u32 h = chain({{2048, 0x101}, {2048, 0x101}});
    xforms[h] = {0, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}, {4096, 4096, 4096}};
    xforms[h + 0x100] = {0, {-4096, 0, 0, 0, 4096, 0, 0, 0, -4096}, {0, 0, 0}, {4096, 4096, 4096}};
    EXPECT_EQ(blend(g3d_anm_blend_joint, h), 1u);
    EXPECT_EQ(res(40), 4096);
    EXPECT_EQ(res(44), 0);
    EXPECT_EQ(res(64 + 8), 4096);
    EXPECT_EQ(res(52 + 4), 4096);
}

TEST_F(G3dBlend, VisibilityIsAnOr) {
    const u32 h = chain({{4096, 0x101}, {4096, 0x102}, {4096, 0x003}});
    visible[h] = 0;
    visible[h + 0x100] = 32;
    visible[h + 0x200] = 1;
    EXPECT_EQ(blend(g3d_anm_blend_vis, h), 1u);
    EXPECT_EQ(mem_read32(RESULT), 32u);
    const u32 none = chain({{4096, 0x000}});
    EXPECT_EQ(blend(g3d_anm_blend_vis, none), 0u);
    EXPECT_EQ(mem_read32(RESULT), 0u);
}

TEST_F(G3dBlend, WeightedVectorSum) {
    const u32 a = 0x020F0400, v = 0x020F0410;
    for (u32 i = 0; i < 3; i++) { mem_write32(a + 4 * i, 100); mem_write32(v + 4 * i, 4096 * (i + 1)); }
    R(0) = a; R(1) = v; R(2) = 2048; R(3) = 0;
    call(g3d_vec_add_weighted);
    EXPECT_EQ(mem_read32(a + 8), 100u + 6144);
    R(0) = a; R(1) = v; R(2) = 2048; R(3) = 8;
    call(g3d_vec_add_weighted);
    EXPECT_EQ(mem_read32(a), 100u + 2048 + 2048);
}
