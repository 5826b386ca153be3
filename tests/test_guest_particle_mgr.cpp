// The particle manager: pools and lists, a resource file bound in place and
// rebound to a copy, texture and palette upload, and the emitter lifecycle.
#include "guest_fixture.h"
#include <array>
#include <vector>
#include "particle_file_builder.h"

namespace {

constexpr u32 ALLOCATOR = 0x02380000;  // a host stand-in: bump allocation
constexpr u32 NO_MEMORY = 0x02380010;  // a host stand-in that always fails
constexpr u32 CALLBACK = 0x02380020;
constexpr u32 TEX_ALLOC = 0x02380030, PLTT_ALLOC = 0x02380040;
constexpr u32 HEAP = 0x02200000;
constexpr u32 FILE_AT = 0x02100000, COPY_AT = 0x02140000;
constexpr u32 POS = 0x020F0000, A = 0x020F0010, B = 0x020F0020;

u32 heap_top, allocations;
std::vector<std::array<u32, 2>> callback_calls;
std::vector<std::array<u32, 4>> load_calls;
std::vector<std::array<u32, 2>> vram_requests;
u32 next_key;
u32 callback_saw_active;
u32 the_manager;

class ParticleMgr : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        heap_top = HEAP;
        allocations = 0;
        callback_calls.clear();
        load_calls.clear();
        vram_requests.clear();
        dispatch_register_host(ALLOCATOR, 0, [](CpuContext *c) {
            allocations++;
            const u32 size = c->r[0];
            c->r[0] = heap_top;
            heap_top += (size + 3) & ~3u;
        });
        dispatch_register_host(NO_MEMORY, 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) {
            callback_calls.push_back({c->r[0], c->r[1]});
            callback_saw_active = mem_read32(the_manager + 4 + 4);
        });
        dispatch_register_host(ADDR(gx_begin_load_tex), 0, [](CpuContext *) { load_calls.push_back({0, 0, 0, 0}); });
        dispatch_register_host(ADDR(gx_end_load_tex), 0, [](CpuContext *) { load_calls.push_back({1, 0, 0, 0}); });
        dispatch_register_host(ADDR(gx_load_tex), 0,
                               [](CpuContext *c) { load_calls.push_back({2, c->r[0], c->r[1], c->r[2]}); });
        dispatch_register_host(ADDR(gx_begin_load_tex_pltt), 0, [](CpuContext *) { load_calls.push_back({3, 0, 0, 0}); });
        dispatch_register_host(ADDR(gx_end_load_tex_pltt), 0, [](CpuContext *) { load_calls.push_back({4, 0, 0, 0}); });
        dispatch_register_host(ADDR(gx_load_tex_pltt), 0,
                               [](CpuContext *c) { load_calls.push_back({5, c->r[0], c->r[1], c->r[2]}); });
        // The 3D library's allocators: (size, flag, 0) -> key; the address
        // is the low 16 bits times 8.
        auto vram = [](CpuContext *c) {
            vram_requests.push_back({c->r[0], c->r[1]});
            c->r[0] = next_key ? (0x10000u | next_key) : 0;
            if (next_key) next_key += 0x40;
        };
        dispatch_register_host(TEX_ALLOC, 0, vram);
        dispatch_register_host(PLTT_ALLOC, 0, vram);
        mem_write32(0x020574B4, TEX_ALLOC);
        mem_write32(0x020574AC, PLTT_ALLOC);
        next_key = 0x100;
    }
    u32 create(u32 emitters, u32 particles, u32 fixed = 0, u32 lowest = 0, u32 highest = 63, u32 alloc = ALLOCATOR) {
        R(0) = alloc;
        R(1) = emitters;
        R(2) = particles;
        R(3) = fixed;
        stack_args({lowest, highest});
        call(particle_mgr_create);
        SP += 8;
        the_manager = R(0);
        return R(0);
    }
    void put_file(const std::vector<u8> &f, u32 at = FILE_AT) {
        for (size_t i = 0; i < f.size(); i++) mem_write8(at + (u32)i, f[i]);
    }
    u32 list_count(u32 list) { return mem_read32(list + 4); }
    std::vector<u32> list_nodes(u32 list) {
        std::vector<u32> out;
        for (u32 n = mem_read32(list); n && out.size() < 1000; n = mem_read32(n)) out.push_back(n);
        return out;
    }
    u32 new_emitter(u32 mgr, u32 id, u32 callback = 0, u32 user = 0) {
        R(0) = mgr;
        R(1) = id;
        R(2) = POS;
        R(3) = user;
        stack_args({callback});
        call(particle_emitter_create);
        SP += 4;
        return R(0);
    }
    void push(u32 list, u32 node) {
        R(0) = list;
        R(1) = node;
        call(particle_list_push_front);
    }
    u32 pop(u32 list) {
        R(0) = list;
        call(particle_list_pop_front);
        return R(0);
    }
};

TEST_F(ParticleMgr, CreateBuildsFreePools) {
    const u32 mgr = create(3, 5, 70, 1, 64);
    const u32 ids = mem_read32(mgr + 56);
    EXPECT_EQ(ids & 63, 1u);
    EXPECT_EQ((ids >> 6) & 63, 0u);
    EXPECT_EQ((ids >> 12) & 63, 1u);
    EXPECT_EQ((ids >> 18) & 63, 6u);
    EXPECT_EQ(ids >> 24, 0u);
    EXPECT_EQ(mem_read16(mgr + 52), 3);
    EXPECT_EQ(mem_read16(mgr + 54), 5);
    EXPECT_EQ(mem_read32(mgr + 0), ALLOCATOR);
    EXPECT_EQ(list_count(mgr + 4), 0u);
    EXPECT_EQ(mem_read32(mgr + 4), 0u);
    // The emitter block follows the 76-byte manager; the list runs from the
    // block's last record to its first.
    const u32 block = mgr + 76;
    EXPECT_EQ(list_nodes(mgr + 16), (std::vector<u32>{block + 336, block + 168, block}));
    EXPECT_EQ(mem_read32(mgr + 16 + 8), block);
    EXPECT_EQ(list_count(mgr + 16), 3u);
    EXPECT_EQ(list_nodes(mgr + 28).size(), 5u);
    EXPECT_EQ(list_count(mgr + 28), 5u);
    EXPECT_EQ(allocations, 3u);
}

TEST_F(ParticleMgr, EmptyPoolsPushNothing) {
    const u32 mgr = create(0, 0);
    EXPECT_EQ(list_count(mgr + 16), 0u);
    EXPECT_EQ(list_count(mgr + 28), 0u);
    EXPECT_EQ(allocations, 3u);  // zero-byte blocks are still asked for
}

TEST_F(ParticleMgr, AllocatorWithoutMemoryIsFatal) {
    EXPECT_DEATH(create(2, 2, 0, 0, 63, NO_MEMORY), "returned no memory");
    // The arrays a file binds come from the same allocator.
    const u32 mgr = create(1, 1);
    put_file(particle_file({ParticleEffect{}}, {}));
    mem_write32(mgr + 0, NO_MEMORY);
    R(0) = mgr;
    R(1) = FILE_AT;
    EXPECT_DEATH(call(particle_mgr_load), "no memory for the effect definitions");
    // Empty arrays ask for 0 bytes; nothing is written through them.
    put_file(particle_file({}, {}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    EXPECT_EQ(mem_read16(mgr + 48), 0);
}

// Three effects: one bare, one with every optional record and two
// behaviours, one with all six behaviours; two textures, the second sharing
// the first one's image.
std::vector<u8> three_effects() {
    ParticleEffect bare, full, busy;
    full.set_flags(1u << 8 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 16 | 1u << 24 | 1u << 27);
    busy.set_flags(63u << 24);
    ParticleTexture t0{3u | 1u << 4 | 1u << 8, std::vector<u8>(128, 0x11), std::vector<u8>(32, 0x22)};
    ParticleTexture t1{2u | 2u << 4 | 0u << 8 | 1u << 17 | 0u << 18, {}, std::vector<u8>(8, 0x33)};
    return particle_file({bare, full, busy}, {t0, t1});
}

TEST_F(ParticleMgr, BindWalksTheFileInPlace) {
    const u32 mgr = create(1, 1);
    put_file(three_effects());
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    EXPECT_EQ(mem_read16(mgr + 48), 3);
    EXPECT_EQ(mem_read16(mgr + 50), 2);
    const u32 res = mem_read32(mgr + 40);
    // The bare effect: 96 bytes, no records, no behaviours.
    EXPECT_EQ(mem_read32(res + 0), FILE_AT + 32);
    for (u32 off = 4; off <= 24; off += 4) EXPECT_EQ(mem_read32(res + off), 0u) << off;
    EXPECT_EQ(mem_read16(res + 28), 0);
    // The full one: records in file order, then gravity and spin.
    const u32 h1 = FILE_AT + 32 + 96;
    const u32 expect[] = {h1, h1 + 96, h1 + 108, h1 + 120, h1 + 128, h1 + 140};
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(mem_read32(res + 32 + 4 * i), expect[i]) << i;
    EXPECT_EQ(mem_read16(res + 32 + 28), 2);
    const u32 b1 = mem_read32(res + 32 + 24);
    EXPECT_EQ(mem_read32(b1 + 0), FN_PTR(particle_behaviour_gravity));
    EXPECT_EQ(mem_read32(b1 + 4), h1 + 164);
    EXPECT_EQ(mem_read32(b1 + 8), FN_PTR(particle_behaviour_spin));
    EXPECT_EQ(mem_read32(b1 + 12), h1 + 172);
    // All six behaviours in their fixed order, 60 bytes of parameters.
    const u32 h2 = h1 + 176;
    EXPECT_EQ(mem_read16(res + 64 + 28), 6);
    const u32 b2 = mem_read32(res + 64 + 24);
    const u32 fns[6] = {FN_PTR(particle_behaviour_gravity), FN_PTR(particle_behaviour_random),
                        FN_PTR(particle_behaviour_magnet),  FN_PTR(particle_behaviour_spin),
                        FN_PTR(particle_behaviour_plane),   FN_PTR(particle_behaviour_converge)};
    const u32 offs[6] = {96, 104, 112, 128, 132, 140};
    for (u32 b = 0; b < 6; b++) {
        EXPECT_EQ(mem_read32(b2 + 8 * b), fns[b]);
        EXPECT_EQ(mem_read32(b2 + 8 * b + 4), h2 + offs[b]);
    }
    // Textures start right after the last effect's 156 bytes.
    const u32 tex = mem_read32(mgr + 44);
    const u32 t0 = h2 + 156;
    EXPECT_EQ(mem_read32(tex + 0), t0);
    EXPECT_EQ(mem_read16(tex + 16), 16);
    EXPECT_EQ(mem_read16(tex + 18), 16);
    EXPECT_EQ(mem_read32(tex + 12), 3u | 1u << 4 | 1u << 8);
    EXPECT_EQ(mem_read32(tex + 20), t0 + 192);
    EXPECT_EQ(mem_read16(tex + 20 + 16), 32);
    EXPECT_EQ(mem_read16(tex + 20 + 18), 8);

    // Rebinding to a copy of the effects moves every pointer and allocates
    // nothing; the texture entries stay.
    const std::vector<u8> file = three_effects();
    put_file(std::vector<u8>(file.begin(), file.begin() + (t0 - FILE_AT)), COPY_AT);
    mem_write32(tex + 4, 0x1234);
    const u32 before = allocations;
    R(0) = mgr;
    R(1) = COPY_AT;
    call(particle_mgr_rebind);
    EXPECT_EQ(allocations, before);
    EXPECT_EQ(mem_read32(res + 32), COPY_AT + 128);
    EXPECT_EQ(mem_read32(mem_read32(res + 64 + 24) + 4), COPY_AT + (h2 - FILE_AT) + 96);
    EXPECT_EQ(mem_read32(tex + 0), t0);
    EXPECT_EQ(mem_read32(tex + 4), 0x1234u);
}

TEST_F(ParticleMgr, UploadsImagesAndPalettes) {
    const u32 mgr = create(1, 1);
    ParticleTexture compressed{5u | 1u << 4 | 1u << 8, std::vector<u8>(128, 1), {}};
    ParticleTexture four{2u | 1u << 4 | 1u << 8, std::vector<u8>(64, 2), std::vector<u8>(8, 3)};
    ParticleTexture shared{3u | 1u << 17 | 1u << 18, {}, std::vector<u8>(32, 4)};
    put_file(particle_file({}, {compressed, four, shared}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    R(0) = mgr;
    call(particle_mgr_upload_textures);
    EXPECT_EQ(R(0), 1u);
    R(0) = mgr;
    call(particle_mgr_upload_palettes);
    EXPECT_EQ(R(0), 1u);
    // Two texture allocations (compressed, then plain), two palette ones
    // (none for the compressed texture without a palette; four colours).
    const std::vector<std::array<u32, 2>> want_requests = {{128, 1}, {64, 0}, {8, 1}, {32, 0}};
    EXPECT_EQ(vram_requests, want_requests);
    const u32 tex = mem_read32(mgr + 44);
    EXPECT_EQ(mem_read32(tex + 4), 0x100u * 8);
    EXPECT_EQ(mem_read32(tex + 20 + 4), 0x140u * 8);
    EXPECT_EQ(mem_read32(tex + 40 + 4), 0x140u * 8);  // the image of texture 1
    EXPECT_EQ(mem_read32(tex + 8), 0u);
    EXPECT_EQ(mem_read32(tex + 20 + 8), 0x180u * 8);
    EXPECT_EQ(mem_read32(tex + 40 + 8), 0x1C0u * 8);
    const u32 rec0 = FILE_AT + 32, rec1 = rec0 + 160, rec2 = rec1 + 104;
    const std::vector<std::array<u32, 4>> want_loads = {
        {0, 0, 0, 0},
        {2, rec0 + 32, 0x800, 128},
        {2, rec1 + 32, 0xA00, 64},
        {1, 0, 0, 0},
        {3, 0, 0, 0},
        {5, rec1 + 96, 0xC00, 8},
        {5, rec2 + 32, 0xE00, 32},
        {4, 0, 0, 0}};
    EXPECT_EQ(load_calls, want_loads);
}

// The failure key 0 would address offset 0: the copy is left out.
TEST_F(ParticleMgr, FailedVideoMemorySkipsTheCopy) {
    const u32 mgr = create(1, 1);
    put_file(particle_file({}, {{3u, std::vector<u8>(64, 1), std::vector<u8>(32, 2)}}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    next_key = 0;
    R(0) = mgr;
    call(particle_mgr_upload_textures);
    R(0) = mgr;
    call(particle_mgr_upload_palettes);
    for (const auto &l : load_calls) EXPECT_TRUE(l[0] != 2 && l[0] != 5);
    EXPECT_EQ(vram_requests.size(), 2u);
}

// An effect with an offset, sizes, repeat codes 3 and 1 with both flips, and
// children with their own extents.
ParticleEffect detailed(bool children) {
    ParticleEffect e;
    e.set_flags(children ? 1u << 16 : 0);
    e.h32(4, 100).h32(8, (u32)-200).h32(12, 300);
    e.h32(16, 0x1800).h32(20, 11).h32(24, 22).h32(28, 33);
    e.h16(32, 0).h16(34, 4096).h16(36, 0);
    e.h32(40, 44).h32(44, 55).h32(48, 0x2000);
    e.h16(60, 0x4000).h16(66, 90);
    e.h8(72, 4).h8(73, 0x1F).h8(74, 0x80).h8(75, 2);
    e.h32(76, 3u << 24 | 1u << 26);
    e.h32(80, 3);
    e.h16(92, 0x2000);
    e.put(e.child, 16, 2u | 0u << 2 | 1u << 4, 4);
    return e;
}

TEST_F(ParticleMgr, EmitterInitialisation) {
    const u32 mgr = create(1, 4);
    put_file(particle_file({detailed(true), detailed(false)}, {}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    mem_write32(mgr + 60, 0xABCD);
    mem_write32(POS + 0, 1000);
    mem_write32(POS + 4, 2000);
    mem_write32(POS + 8, 3000);
    const u32 em = new_emitter(mgr, 0);
    ASSERT_NE(em, 0u);
    EXPECT_EQ(mem_read32(em + 32), mem_read32(mgr + 40));
    EXPECT_EQ(mem_read32(em + 40), 1100u);
    EXPECT_EQ(mem_read32(em + 44), 1800u);
    EXPECT_EQ(mem_read32(em + 48), 3300u);
    EXPECT_EQ(mem_read16(em + 82), 4096);
    EXPECT_EQ(mem_read16(em + 86), 0x4000);
    EXPECT_EQ(mem_read32(em + 88), 0x1800u);
    EXPECT_EQ(mem_read32(em + 100), 33u);
    EXPECT_EQ(mem_read32(em + 112), 0x2000u);
    EXPECT_EQ(mem_read16(em + 116), 90);
    EXPECT_EQ(mem_read16(em + 118), 0x7FFF);
    EXPECT_EQ(mem_read32(em + 120), 0x80000000u);
    EXPECT_EQ(mem_read16(em + 124), 0x8000);             // 4096 << 3, negated
    EXPECT_EQ(mem_read16(em + 126), (u16)(0u - 8192));  // 4096 << 1, negated
    EXPECT_EQ(mem_read16(em + 128), (u16)(0u - 16384));
    EXPECT_EQ(mem_read16(em + 130), 4096);
    EXPECT_EQ(mem_read32(em + 132), 0x1F04u);
    EXPECT_EQ(mem_read32(em + 160), 0xABCDu);
    EXPECT_EQ(mem_read16(em + 164), 0x2000);

    // A recycled record keeps its child extents when the new effect has no
    // children.
    R(0) = mgr;
    R(1) = em;
    call(particle_emitter_delete);
    const u32 again = new_emitter(mgr, 1);
    EXPECT_EQ(again, em);
    EXPECT_EQ(mem_read16(em + 128), (u16)(0u - 16384));
}

TEST_F(ParticleMgr, CreateRefusalsAndTheCallback) {
    const u32 mgr = create(2, 2);
    ParticleEffect self_ending;
    self_ending.set_flags(1u << 14);
    put_file(particle_file({ParticleEffect{}, self_ending}, {}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    // An effect past the file's effects starts nothing and takes no record;
    // the first such request of the run is logged, later ones are not.
    testing::internal::CaptureStderr();
    EXPECT_EQ(new_emitter(mgr, 2), 0u);
    EXPECT_EQ(new_emitter(mgr, 9), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("effect 2 asked of a manager with 2 effects"), std::string::npos) << log;
    EXPECT_EQ(log.find("effect 9"), std::string::npos) << log;
    EXPECT_EQ(list_count(mgr + 16), 2u);
    // Self-ending: live, stepped and drawn, but its creator gets 0.
    EXPECT_EQ(new_emitter(mgr, 1), 0u);
    EXPECT_EQ(list_count(mgr + 4), 1u);
    // The callback runs with (emitter, user) before the emitter is live.
    const u32 em = new_emitter(mgr, 0, CALLBACK, 0x77);
    ASSERT_EQ(callback_calls.size(), 1u);
    EXPECT_EQ(callback_calls[0][0], em);
    EXPECT_EQ(callback_calls[0][1], 0x77u);
    EXPECT_EQ(callback_saw_active, 1u);
    EXPECT_EQ(list_count(mgr + 4), 2u);
    // No free emitter left.
    EXPECT_EQ(new_emitter(mgr, 0), 0u);
}

TEST_F(ParticleMgr, DeleteReturnsParticlesAndEmitter) {
    const u32 mgr = create(2, 10);
    put_file(particle_file({ParticleEffect{}}, {}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    const u32 em = new_emitter(mgr, 0);
    for (int i = 0; i < 7; i++) push(em + (i < 5 ? 8 : 20), pop(mgr + 28));
    EXPECT_EQ(list_count(mgr + 28), 3u);
    R(0) = mgr;
    R(1) = em;
    call(particle_emitter_delete);
    EXPECT_EQ(list_count(mgr + 28), 10u);
    EXPECT_EQ(list_count(mgr + 4), 0u);
    EXPECT_EQ(list_count(mgr + 16), 2u);
    EXPECT_EQ(mem_read32(mgr + 16), em);
}

TEST_F(ParticleMgr, ListRemoveEveryPosition) {
    const u32 list = 0x02010000, n[3] = {0x02010100, 0x02010200, 0x02010300};
    const struct { std::vector<int> nodes; int remove; std::vector<int> left; int last; } cases[] = {
        {{0}, 0, {}, -1},
        {{0, 1, 2}, 2, {1, 0}, 0},  // pushed 0,1,2: order 2,1,0; the first goes
        {{0, 1, 2}, 0, {2, 1}, 1},  // the last goes: its predecessor is last
        {{0, 1, 2}, 1, {2, 0}, 0},
    };
    for (const auto &c : cases) {
        for (u32 i = 0; i < 12; i += 4) mem_write32(list + i, 0);
        for (int k : c.nodes) push(list, n[k]);
        R(0) = list;
        R(1) = n[c.remove];
        call(particle_list_remove);
        EXPECT_EQ(R(0), n[c.remove]);
        std::vector<u32> want;
        for (int k : c.left) want.push_back(n[k]);
        EXPECT_EQ(list_nodes(list), want);
        EXPECT_EQ(list_count(list), (u32)c.left.size());
        EXPECT_EQ(mem_read32(list + 8), c.last < 0 ? 0u : n[c.last]);
        if (c.last >= 0) EXPECT_EQ(mem_read32(n[c.last]), 0u);
        if (!want.empty()) EXPECT_EQ(mem_read32(want[0] + 4), 0u);
    }
    for (u32 i = 0; i < 12; i += 4) mem_write32(list + i, 0);
    EXPECT_EQ(pop(list), 0u);
    EXPECT_EQ(list_count(list), 0u);
}

TEST_F(ParticleMgr, SegmentStretchesCylinders) {
    const u32 mgr = create(2, 2);
    ParticleEffect point, cylinder;
    cylinder.set_flags(6);
    put_file(particle_file({point, cylinder}, {}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    mem_write32(B, 8192);
    for (u32 id : {0u, 1u}) {
        const u32 em = new_emitter(mgr, id);
        R(0) = em;
        R(1) = A;
        R(2) = B;
        call(particle_emitter_set_segment);
        EXPECT_EQ(mem_read32(em + 40), id ? 4096u : 0u);
        EXPECT_EQ(mem_read32(em + 96), id ? 4096u : 0u);
        EXPECT_EQ(mem_read16(em + 80), id ? 4096 : 0);
    }
}

TEST_F(ParticleMgr, PlaceAndEmitPassesTheManagerOn) {
    const u32 mgr = create(1, 1);
    ParticleEffect e;
    e.h32(4, 5);
    put_file(particle_file({e}, {}));
    R(0) = mgr;
    R(1) = FILE_AT;
    call(particle_mgr_load);
    mem_write32(mgr + 68, 0x020E0000);
    const u32 em = new_emitter(mgr, 0);
    static std::array<u32, 4> emit_args;
    dispatch_register_host(ADDR(particle_emitter_emit), 0,
                           [](CpuContext *c) { emit_args = {c->r[0], c->r[1], c->r[2], c->r[3]}; });
    mem_write32(POS, 40);
    R(0) = mgr;
    R(1) = em;
    R(2) = POS;
    call(particle_emitter_place_and_emit);
    EXPECT_EQ(mem_read32(em + 40), 45u);
    EXPECT_EQ(emit_args, (std::array<u32, 4>{em, mgr + 28, 0x020E0000, mgr}));
}

}  // namespace
