// The render model over the 3D library: construction and node records, the
// draws under the base transform, the animation lists, name lookups and the
// draw callback routed to the class; the model part classes' material
// lookups and the model set's loader with its shared resource holders.
#include "guest_fixture.h"
#include "actor_world_fixture.h"
#include "g3d_test_data.h"
#include "gx_list_recorder.h"
#include <string>
#include <vector>

using namespace actor_world;

namespace {

constexpr u32 RM_VTABLE = 0x020E57C0, PART_VTABLE = 0x020E5140, MAT7_VTABLE = 0x020E50E4,
              MAT5CB_VTABLE = 0x020E5494, MAT5_VTABLE = 0x020E54E8, SET_PART_VTABLE = 0x020E5190;
constexpr u32 FAKES = 0x02270000;  // host fakes of slots 7, 8, 9, 15 at + 4 slot
constexpr u32 OBJ = 0x02271000, OBJ2 = 0x02271100, MODEL_AT = 0x02272000, STATE = 0x02274000,
              NODES = 0x02274100, BUF = 0x02275000;
constexpr u32 BASE_ROT = 0x027E0438, BASE_TRANS = 0x027E045C, BASE_SCALE = 0x027E0468, BASE_STATE = 0x027E0478,
              DEFAULT_SCALE = 0x027E016C, DEFAULT_MTX = 0x027E0194;

struct Seen {
    std::vector<std::string> calls;
    u32 draw_rot[12] = {}, draw_scale[3] = {}, draw_trans[3] = {}, draw_flags = 0;
    u32 cb_obj = 0, cb_state = 0, bound_obj = 0, bound_player = 0;
};
Seen *seen = nullptr;

void read_words(u32 a, u32 *out, u32 n) {
    for (u32 i = 0; i < n; i++) out[i] = mem_read32(a + 4 * i);
}

class RenderModel : public ActorWorldTest {
protected:
    Seen s;
    GxListRecorder recorder;
    u32 model = 0;

    void SetUp() override {
        ActorWorldTest::SetUp();
        seen = &s;
        // The class tables: the class's routines where callers fix the slots,
        // host fakes for the draw slots and the callback handler.
        for (u32 t : {RM_VTABLE, PART_VTABLE, MAT7_VTABLE, MAT5CB_VTABLE, MAT5_VTABLE, SET_PART_VTABLE}) {
            mem_write32(t + 4 * 2, FN_PTR(render_model_get_model));
            mem_write32(t + 4 * 3, FN_PTR(render_model_init_model));
            for (u32 slot : {7u, 8u, 9u, 15u}) mem_write32(t + 4 * slot, FAKES + 4 * slot);
            mem_write32(t + 4 * 10, FN_PTR(render_model_remove_all_anims));
            mem_write32(t + 4 * 11, FN_PTR(render_model_remove_joint_anims));
        }
        dispatch_register_host(FAKES + 4 * 7, 0, [](CpuContext *c) {
            seen->calls.push_back("draw");
            read_words(BASE_ROT, seen->draw_rot, 12);
            read_words(BASE_SCALE, seen->draw_scale, 3);
            read_words(BASE_TRANS, seen->draw_trans, 3);
            (void)c;
        });
        // The draw under the current matrix, marked in the command record.
        dispatch_register_host(FAKES + 4 * 8, 0, [](CpuContext *) { GxListRecorder::current()->commands.push_back({0xD8}); });
        dispatch_register_host(FAKES + 4 * 9, 0, [](CpuContext *c) {
            seen->bound_obj = c->r[0];
            seen->bound_player = c->r[1];
        });
        dispatch_register_host(FAKES + 4 * 15, 0, [](CpuContext *c) {
            seen->cb_obj = c->r[0];
            seen->cb_state = c->r[1];
        });
        recorder.install();
        dispatch_register_host(ADDR(base_dtor_empty), 1, [](CpuContext *) { seen->calls.push_back("base"); });
        for (u32 i = 0; i < 3; i++) mem_write32(0x027E007C + 4 * i, 0x02000100 + 4 * i);  // default blends

        // A model with three nodes and three materials ("arm" is both).
        g3d_data::Out o(MODEL_AT);
        g3d_data::ModelDef m;
        m.name = "mdl";
        for (const char *n : {"body", "arm", "head"}) m.nodes.push_back({n});
        for (const char *n : {"skin", "arm", "cloth"}) {
            g3d_data::Material mt;
            mt.name = n;
            m.materials.push_back(mt);
        }
        model = g3d_data::put_model(o, m);
    }
    void TearDown() override {
        seen = nullptr;
        ActorWorldTest::TearDown();
    }
    u32 construct(u32 at) { return call_with(render_model_ctor, {at, model}); }
};

// ---- The base class ---------------------------------------------------------------------

TEST_F(RenderModel, ConstructedEmptyWithTheLibraryDefaults) {
    mem_write32(OBJ + 88, 0x1234);
    EXPECT_EQ(construct(OBJ), OBJ);
    EXPECT_EQ(mem_read32(OBJ), RM_VTABLE);
    EXPECT_EQ(mem_read32(OBJ + 8), model);
    EXPECT_EQ(mem_read32(OBJ + 88), 0u);
    EXPECT_EQ(mem_read32(OBJ + 16), 0x02000108u) << "the library's default material blend";
    EXPECT_EQ(call_with(render_model_get_model, {OBJ}), model);
    // Node records: none, the owner's array, the owned buffer first.
    EXPECT_EQ(call_with(render_model_node, {OBJ, 2}), 0u);
    call_with(render_model_set_data, {OBJ, NODES});
    EXPECT_EQ(call_with(render_model_node, {OBJ, 2}), NODES + 176);
    mem_write32(OBJ + 88, BUF);
    EXPECT_EQ(call_with(render_model_node, {OBJ, 1}), BUF + 88);
    EXPECT_EQ(call_with(render_model_node, {OBJ, 40}), BUF + 88 * 40) << "the index is not checked";
}

TEST_F(RenderModel, DestructorReleasesOnlyOwnedRecords) {
    static u32 freed_array, freed;
    dispatch_register_host(ADDR(mem_free_array), 0, [](CpuContext *c) { freed_array = c->r[0]; });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) { freed = c->r[0]; });
    for (GuestFn dtor : {render_model_dtor, render_model_dtor_b, render_model_delete}) {
        freed_array = freed = 0;
        construct(OBJ);
        mem_write32(OBJ, 0x02000000);  // a derived class's table
        EXPECT_EQ(call_with(dtor, {OBJ}), OBJ);
        EXPECT_EQ(freed_array, 0u);
        EXPECT_EQ(mem_read32(OBJ), RM_VTABLE);
        mem_write32(OBJ + 88, BUF);
        call_with(dtor, {OBJ});
        EXPECT_EQ(freed_array, BUF);
        EXPECT_EQ(freed, dtor == render_model_delete ? OBJ : 0u);
    }
}

TEST_F(RenderModel, DrawsUnderTheBaseTransformAndRestoreIt) {
    construct(OBJ);
    const u32 M = BUF, SCALE = BUF + 64, T = BUF + 80;
    for (u32 i = 0; i < 12; i++) mem_write32(M + 4 * i, 100 + i);
    for (u32 i = 0; i < 3; i++) {
        mem_write32(SCALE + 4 * i, 0x2000 + i);
        mem_write32(T + 4 * i, 0x7000 + i);
        mem_write32(DEFAULT_SCALE + 4 * i, 4096);
    }
    for (u32 i = 0; i < 12; i++) mem_write32(DEFAULT_MTX + 4 * i, i % 4 == 0 ? 4096 : 0);
    auto check_default_rotation = [] {
        for (u32 i = 0; i < 9; i++) EXPECT_EQ(mem_read32(BASE_ROT + 4 * i), i % 4 == 0 ? 4096u : 0u);
    };

    mem_write32(BASE_STATE, 0xFF);
    call_with(render_model_draw_srt, {OBJ, SCALE, M, T});
    for (u32 i = 0; i < 9; i++) EXPECT_EQ(s.draw_rot[i], 100 + i);
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(s.draw_scale[i], 0x2000 + i);
        EXPECT_EQ(s.draw_trans[i], 0x7000 + i) << "the translation replaces the matrix's";
        EXPECT_EQ(mem_read32(BASE_SCALE + 4 * i), 4096u);
    }
    check_default_rotation();
    EXPECT_EQ(mem_read32(BASE_STATE) & 0xA4, 0u);

    for (u32 i = 0; i < 3; i++) mem_write32(BASE_SCALE + 4 * i, 0x3333);
    call_with(render_model_draw_rt, {OBJ, M, T});
    EXPECT_EQ(s.draw_scale[0], 0x3333u);
    check_default_rotation();
    EXPECT_EQ(mem_read32(BASE_SCALE), 0x3333u) << "the scale is neither set nor restored";

    for (u32 i = 0; i < 3; i++) mem_write32(T + 4 * i, 0x100 + i);
    call_with(render_model_draw_t, {OBJ, T});
    EXPECT_EQ(mem_read32(BASE_TRANS + 8), 0x102u) << "the new translation stays";
    EXPECT_EQ(s.calls, (std::vector<std::string>{"draw", "draw", "draw"}));
}

TEST_F(RenderModel, GeometryDrawSendsTheBaseTransformAroundTheDraw) {
    construct(OBJ);
    call_with(render_model_draw_base, {OBJ});
    ASSERT_EQ(recorder.commands.size(), 5u);
    const u32 expect[5][2] = {{0x1C, 3}, {0x1A, 9}, {0x1B, 3}, {0xD8, 0}, {0x17, 12}};
    for (u32 i = 0; i < 5; i++) {
        EXPECT_EQ(recorder.commands[i][0], expect[i][0]);
        EXPECT_EQ(recorder.commands[i].size() - 1, expect[i][1]);
    }
}

// ---- Animation lists, lookups, callbacks -------------------------------------------------

TEST_F(RenderModel, RemovingAllEmptiesEveryListAndMarksThemChanged) {
    construct(OBJ);
    const u32 ro = OBJ + 4;
    const u32 flags_before = mem_read32(ro);
    call_with(render_model_remove_all_anims, {OBJ});
    EXPECT_EQ(mem_read32(ro), flags_before) << "nothing to remove";
    const u32 j1 = BUF, j2 = BUF + 0x40, m1 = BUF + 0x80;
    mem_write32(ro + 16, j1);
    mem_write32(j1 + 16, j2);
    mem_write32(j2 + 16, 0);
    mem_write32(ro + 8, m1);
    mem_write32(m1 + 16, 0);
    call_with(render_model_remove_all_anims, {OBJ});
    EXPECT_EQ(mem_read32(OBJ + 12), 0u);
    EXPECT_EQ(mem_read32(OBJ + 20), 0u);
    EXPECT_EQ(mem_read32(OBJ + 28), 0u);
    EXPECT_NE(mem_read32(ro) & 0x10, 0u);
}

TEST_F(RenderModel, NamesAreLookedUpInTheirOwnDictionary) {
    construct(OBJ);
    const struct {
        const char *name;
        i32 node, material;
    } cases[] = {{"arm", 1, 1}, {"body", 0, -1}, {"cloth", -1, 2}, {"zzz", -1, -1}};
    for (const auto &c : cases) {
        g3d_data::put_name(BUF, c.name);
        EXPECT_EQ((i32)call_with(render_model_find, {OBJ, BUF}), c.node) << c.name;
        EXPECT_EQ((i32)call_with(render_model_find_b, {OBJ, BUF}), c.material) << c.name;
    }
}

TEST_F(RenderModel, RecordPassLeavesBitZeroSet) {
    construct(OBJ);
    dispatch_register_host(ADDR(g3d_draw), 0, [](CpuContext *c) { seen->draw_flags = mem_read32(c->r[0]); });
    mem_write32(OBJ + 4, 0x100 | 2);
    call_with(render_model_record_pass, {OBJ});
    EXPECT_EQ(s.draw_flags, 0x103u);
    EXPECT_EQ(mem_read32(OBJ + 4), 0x101u);
}

TEST_F(RenderModel, CallbackReachesTheModelsClass) {
    construct(OBJ);
    call_with(render_model_set_callback, {OBJ, 4, 2});
    call_with(render_model_set_callback, {OBJ, 9, 1});
    EXPECT_EQ(mem_read32(OBJ + 36), FN_PTR(render_model_callback_thunk));
    EXPECT_EQ(mem_read8(OBJ + 40), 9u);
    EXPECT_EQ(mem_read8(OBJ + 41), 1u);
    EXPECT_EQ(mem_read32(OBJ + 48), OBJ);
    mem_write32(STATE + 4, OBJ + 4);
    R(0) = STATE;
    call_address(mem_read32(OBJ + 36));
    EXPECT_EQ(s.cb_obj, OBJ);
    EXPECT_EQ(s.cb_state, STATE);
}

// ---- Model parts ---------------------------------------------------------------------------

TEST_F(RenderModel, MaterialPartsFindTheirMaterialsByName) {
    // The name tables: only "skin", "arm" and "cloth" exist in the model.
    const std::pair<u32, const char *> names[] = {
        {0x020DC19C, "cloth"}, {0x020DC1AC, "skin"}, {0x020DC1BC, "none1"}, {0x020DC1CC, "arm"},
        {0x020DC1DC, "none2"}, {0x020DC1EC, "skin"}, {0x020DC1FC, "arm"},
    };
    for (const auto &n : names) g3d_data::put_name(n.first, n.second);
    for (u32 i = 0; i < 3; i++) mem_write32(0x020E512C + 4 * i, 0x11 * (i + 1));

    mem_write32(OBJ + 160, 0xAAAA);
    EXPECT_EQ(call_with(model_part_mat7_ctor, {OBJ, model, 0}), OBJ);
    EXPECT_EQ(mem_read32(OBJ), MAT7_VTABLE);
    EXPECT_EQ(mem_read8(OBJ + 92), 1u);
    EXPECT_EQ(mem_read32(OBJ + 104), 0x33u);
    EXPECT_EQ(mem_read32(OBJ + 156), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(OBJ + 160), 0xAAAAu) << "left untouched without the extended form";
    EXPECT_EQ(mem_read32(OBJ + 44), 0u) << "no init callback";
    const i32 expect[5][2] = {{136, -1}, {140, 0}, {144, 1}, {148, -1}, {152, 0}};
    for (const auto &e : expect) EXPECT_EQ((i32)mem_read32(OBJ + (u32)e[0]), e[1]) << e[0];
    EXPECT_EQ(mem_read32(OBJ + 120), 0x1F000u);

    call_with(model_part_mat7_ctor, {OBJ, model, 1});
    EXPECT_EQ(mem_read32(OBJ + 156), 1u);
    EXPECT_EQ(mem_read32(OBJ + 160), 2u);
    EXPECT_EQ(mem_read32(OBJ + 44), FN_PTR(model_part_mat7_init_cb));
    EXPECT_EQ(mem_read32(OBJ + 48), OBJ);

    for (u32 n = 0; n < 5; n++) g3d_data::put_name(0x020DC3FC + 16 * n, n == 3 ? "cloth" : "x");
    call_with(model_part_mat5cb_ctor, {OBJ2, model});
    EXPECT_EQ(mem_read32(OBJ2), MAT5CB_VTABLE);
    EXPECT_EQ((i32)mem_read32(OBJ2 + 108 + 12), 2);
    EXPECT_EQ((i32)mem_read32(OBJ2 + 108), -1);
    EXPECT_EQ(mem_read32(OBJ2 + 44), FN_PTR(model_part_mat5_init_cb));
}

// ---- The model set --------------------------------------------------------------------

struct SetLog {
    u32 releases = 0, archives = 0, file_holders = 0;
    std::vector<std::pair<u32, u32>> modes;
    std::vector<u32> archive_slots;
};
SetLog *slog = nullptr;

TEST_F(RenderModel, ModelSetLoadsPartsWithSharedHolders) {
    SetLog sl;
    slog = &sl;
    constexpr u32 KINDS = 0x020DC234, RECORDS = 0x020DC2F4, SET = 0x02276000;
    dispatch_register_host(ADDR(model_set_release), 0, [](CpuContext *) { slog->releases++; });
    dispatch_register_host(ADDR(file_holder_ctor), 0, [](CpuContext *) { slog->file_holders++; });
    dispatch_register_host(ADDR(model_holder_load_archive), 0, [](CpuContext *c) {
        slog->archives++;
        slog->archive_slots.push_back(c->r[1]);
        EXPECT_EQ(c->r[2], 0x020DC264 + 16 * c->r[1]);
    });
    dispatch_register_host(ADDR(model_holder_model_res), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[1], 0u);
        c->r[0] = 0x02272000;  // the test's model
    });
    dispatch_register_host(ADDR(anim_file_name_build), 0, [](CpuContext *) {});
    dispatch_register_host(ADDR(model_holder_anim_res), 0, [](CpuContext *c) { c->r[0] = 0x03000000 + c->r[1]; });
    dispatch_register_host(ADDR(model_anim_player_ctor_a), 0, [](CpuContext *c) {
        mem_write32(c->r[0] + 8, c->r[1]);
    });
    dispatch_register_host(ADDR(model_anim_player_ctor_b), 0, [](CpuContext *c) {
        mem_write32(c->r[0] + 8, c->r[1]);
    });
    dispatch_register_host(ADDR(anim_player_set_mode), 0, [](CpuContext *c) {
        slog->modes.push_back({c->r[0], c->r[1]});
    });
    // Kind 1: parts 0 and 2; kind 2: -1 then part 1. Parts 0 and 1 use
    // resource slot 2, part 2 slot 0; part 1 negates its values.
    const u32 kinds[5][3] = {{0, 0, 0}, {2, 0, 2}, {2, 0xFFFFFFFF, 1}, {0, 0, 0}, {0, 0, 0}};
    for (u32 k = 0; k < 5; k++)
        for (u32 w = 0; w < 3; w++) mem_write32(KINDS + 12 * k + 4 * w, kinds[k][w]);
    const u32 recs[3][4] = {{2, 100, 200, 0}, {2, 300, 400, 1}, {0, 5, 6, 0}};
    for (u32 r = 0; r < 3; r++) {
        mem_write32(RECORDS + 32 * r + 0, recs[r][0]);
        mem_write32(RECORDS + 32 * r + 12, recs[r][1]);
        mem_write32(RECORDS + 32 * r + 16, recs[r][2]);
        mem_write16(RECORDS + 32 * r + 28, recs[r][3]);
    }
    for (u32 o = 0; o < 60; o += 4) mem_write32(SET + o, 0);

    // Kind 4: the old entries go, nothing is made.
    mem_write32(SET, 4);
    call_with(model_set_load, {SET, 4});
    EXPECT_EQ(sl.releases, 1u);
    EXPECT_EQ(sl.archives, 0u);
    EXPECT_EQ(mem_read32(SET + 16), 0u);

    mem_write32(SET, 1);
    call_with(model_set_load, {SET, 1});
    EXPECT_EQ(sl.releases, 2u);
    EXPECT_EQ(sl.archive_slots, (std::vector<u32>{2, 0}));
    const u32 holder2 = mem_read32(SET + 4 + 8);
    ASSERT_NE(holder2, 0u);
    EXPECT_EQ(mem_read32(holder2), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(holder2 + 12), 0x02057814u);
    EXPECT_EQ(sl.file_holders, 8u) << "four file holders per resource holder";
    const u32 part0 = mem_read32(SET + 16), part1 = mem_read32(SET + 20);
    ASSERT_NE(part0, 0u);
    EXPECT_EQ(mem_read32(part0), SET_PART_VTABLE);
    EXPECT_EQ(mem_read32(part0 + 8), 0x02272000u);
    EXPECT_EQ(mem_read32(part0 + 92), 100u);
    EXPECT_EQ(mem_read32(part1 + 92), 5u);
    EXPECT_EQ(mem_read8(part0 + 40), 4u) << "callback command 4";
    EXPECT_EQ(mem_read8(part0 + 41), 2u) << "timing 2";
    const u32 a0 = mem_read32(SET + 24), b0 = mem_read32(SET + 32);
    EXPECT_EQ(mem_read32(a0 + 8), 0x03000002u) << "first player from file 2";
    EXPECT_EQ(mem_read32(b0 + 8), 0x03000001u) << "second player from file 1";
    EXPECT_EQ(s.bound_player, mem_read32(SET + 28)) << "the last part's first player is bound";
    for (const auto &m : sl.modes) EXPECT_EQ(m.second, 0u);
    EXPECT_EQ(sl.modes.size(), 4u);

    // Kind 2 reuses the slot-2 holder and skips the -1 entry.
    mem_write32(SET, 2);
    call_with(model_set_load, {SET, 2});
    EXPECT_EQ(sl.archives, 2u) << "no new archive load";
    EXPECT_EQ(mem_read32(SET + 4 + 8), holder2);
    EXPECT_EQ((i32)mem_read32(mem_read32(SET + 20) + 92), -300);
    EXPECT_EQ((i32)mem_read32(mem_read32(SET + 20) + 96), -400);
    slog = nullptr;
}

}  // namespace
