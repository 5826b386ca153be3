// The render model: one render object of the 3D library with its optional
// per-node records, the draws bracketed by the library's base transform,
// the animation list and name lookup methods and the draw callback routed
// back into the model's class; the model part classes built on it and the
// model set that loads up to two animated models of one kind from archives.
#include "guest.h"

GUEST_ALIAS(g3d_base_trans_set, g3d_glb_set_base_trans);
GUEST_ALIAS(g3d_base_scale_set, g3d_glb_set_base_scale);
GUEST_ALIAS(anim_player_restart, anim_player_set_mode);

namespace {

constexpr u32 RENDER_MODEL_VTABLE = 0x020E57C0;
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4, SCENE_HOLDER_WORD = 0x027E0E60;

// RenderModel.
constexpr u32 RM_OBJ = 4, RM_FLAGS = 4, RM_MODEL = 8, RM_MAT_LIST = 12, RM_JNT_LIST = 20, RM_VIS_LIST = 28,
              RM_USER = 48, RM_NODES = 56, RM_OWN_NODES = 88, NODE_SIZE = 88;
constexpr u32 RO_USER = 44;  // user pointer of a render object's callbacks
constexpr u32 VS_MODEL = 2, VS_INIT_MODEL = 3, VS_DRAW = 7, VS_DRAW_CURRENT = 8, VS_BIND = 9, VS_CALLBACK = 15;

// The 3D library's base transform and its defaults (DTCM).
constexpr u32 BASE_ROT = 0x027E0438, BASE_TRANS = 0x027E045C, BASE_SCALE = 0x027E0468, BASE_STATE = 0x027E0478,
              DEFAULT_SCALE = 0x027E016C, DEFAULT_MTX = 0x027E0194, SAVED_CURRENT = 0x027E03C8;
constexpr u32 BASE_CHANGED = 0xA4;
constexpr u32 GX_TRANSLATE = 0x1C, GX_MULT_33 = 0x1A, GX_SCALE = 0x1B, GX_LOAD_43 = 0x17;

// Model parts (program data).
constexpr u32 MODEL_PART_VTABLE = 0x020E5140, MODEL_PART_VECTOR = 0x020E512C;
constexpr u32 MAT7_VTABLE = 0x020E50E4, MAT5CB_VTABLE = 0x020E5494, MAT5_VTABLE = 0x020E54E8,
              SET_PART_VTABLE = 0x020E5190;
constexpr u32 MAT7_NAME_EXT_A = 0x020DC1FC, MAT7_NAME_EXT_B = 0x020DC19C;
constexpr u32 MAT5CB_NAMES = 0x020DC3FC;
constexpr i32 FULL_31 = 0x1F000;

// Model set and its program tables.
constexpr u32 MS_KIND = 0, MS_HOLDERS = 4, MS_PARTS = 16, MS_PLAYERS_A = 24, MS_PLAYERS_B = 32, MS_ORIGIN = 40;
constexpr u32 KIND_TABLE = 0x020DC234, ARCHIVES = 0x020DC264, ANIM_NAMES_B = 0x020DC294,
              ANIM_NAMES_A = 0x020DC2C4, PART_RECORDS = 0x020DC2F4;
constexpr u32 NO_MODELS = 4;
constexpr u32 HOLDER_SIZE = 96, HOLDER_MEMBER_VTABLE = 0x02057814, HOLDER_FILES = 32, FILE_HOLDER_SIZE = 16;

void copy_words(u32 src, u32 dst, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write32(dst + 4 * i, mem_read32(src + 4 * i));
}
void base_changed() { mem_write32(BASE_STATE, mem_read32(BASE_STATE) & ~BASE_CHANGED); }

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

namespace {
// The constructor's work: the class's own table, no owned node records,
// and the render object set up through the class's init slot (r1, the
// model, passed on as it stands).
void render_model_build(CpuContext *ctx, auto site_, u32 self, u32 ret) {
    mem_write32(self, RENDER_MODEL_VTABLE);
    mem_write32(self + RM_OWN_NODES, 0);
    R(0) = self;
    CALL_REG(vslot(self, VS_INIT_MODEL), ret);
}

// A deleting destructor: the class's destructor (r0 = self as it stands),
// then the object freed; r0 = self.
void destroy_and_free(CpuContext *ctx, auto site_, const GuestSym &dtor, u32 self, u32 ret_dtor, u32 ret_free) {
    CALL_SYM(dtor, ret_dtor);
    R(0) = self;
    CALL(mem_free, ret_free);
    R(0) = self;
}
}  // namespace

// Two identical entries: derived constructors call either.
GUEST_FN(ov000, 0x020A950C, THUMB, render_model_ctor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    render_model_build(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9528, THUMB, render_model_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    render_model_build(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

namespace {
// The destructor's work: the class's own table first, so that virtual
// calls during destruction reach these routines; the owned node records.
template <typename Site>
void render_model_destroy(CpuContext *ctx, Site site_, u32 self, u32 ret_free, u32 ret_base) {
    mem_write32(self, RENDER_MODEL_VTABLE);
    const u32 nodes = mem_read32(self + RM_OWN_NODES);
    if (nodes != 0) {
        R(0) = nodes;
        CALL(mem_free_array, ret_free);
    }
    R(0) = self;
    CALL(base_dtor_empty, ret_base);
}
}  // namespace

GUEST_FN(ov000, 0x020A9544, THUMB, render_model_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    render_model_destroy(ctx, site_, R(4), r1, r2);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9564, THUMB, render_model_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    render_model_destroy(ctx, site_, R(4), r1, r2);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A958C, THUMB, render_model_dtor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    render_model_destroy(ctx, site_, R(4), r1, r2);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A95AC, ARM, render_model_get_model) {
    R(0) = mem_read32(R(0) + RM_MODEL);
    RETURN();
}

GUEST_FN(ov000, 0x020A95B4, ARM, render_model_init_model) {
    R(0) = R(0) + RM_OBJ;
    TAIL(g3d_renderobj_init);
}

// The owned records win over the owner's array; the index is not checked.
GUEST_FN(ov000, 0x020A95C4, ARM, render_model_node) {
    const u32 self = R(0), i = R(1);
    const u32 own = mem_read32(self + RM_OWN_NODES), given = mem_read32(self + RM_NODES);
    R(0) = own != 0 ? own + NODE_SIZE * i : given != 0 ? given + NODE_SIZE * i : 0;
    RETURN();
}

// ---- Draws under the base transform ---------------------------------------------------------

// The base rotation is the library's 3x3 part (the translation follows it
// and is set separately), restored to the default when the draw is done.
GUEST_FN(ov000, 0x020A95F0, ARM, render_model_draw_srt) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = R(5);
    CALL(g3d_base_scale_set);
    R(0) = R(6);
    R(1) = BASE_ROT;
    CALL(mtx_copy33);
    base_changed();
    R(0) = R(7);
    CALL(g3d_base_trans_set);
    R(0) = R(4);
    CALL_REG(vslot(R(4), VS_DRAW));
    R(0) = DEFAULT_SCALE;
    CALL(g3d_base_scale_set);
    R(0) = DEFAULT_MTX;
    R(1) = BASE_ROT;
    CALL(mtx_copy33);
    base_changed();
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9674, ARM, render_model_draw_rt) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(5);
    R(1) = BASE_ROT;
    CALL(mtx_copy33);
    base_changed();
    R(0) = R(6);
    CALL(g3d_base_trans_set);
    R(0) = R(4);
    CALL_REG(vslot(R(4), VS_DRAW));
    R(0) = DEFAULT_MTX;
    R(1) = BASE_ROT;
    CALL(mtx_copy33);
    base_changed();
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A96E0, ARM, render_model_draw_t) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(1);
    CALL(g3d_base_trans_set);
    R(0) = R(4);
    CALL_REG(vslot(R(4), VS_DRAW));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9704, ARM, render_model_draw_base) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = GX_TRANSLATE;
    R(1) = BASE_TRANS;
    R(2) = 3;
    CALL(gx_send_list);
    R(0) = GX_MULT_33;
    R(1) = BASE_ROT;
    R(2) = 9;
    CALL(gx_send_list);
    R(0) = GX_SCALE;
    R(1) = BASE_SCALE;
    R(2) = 3;
    CALL(gx_send_list);
    R(0) = R(4);
    CALL_REG(vslot(R(4), VS_DRAW_CURRENT));
    R(0) = GX_LOAD_43;
    R(1) = SAVED_CURRENT;
    R(2) = 12;
    CALL(gx_send_list);
    POP_RETURN();
}

// ---- Animation lists, lookups and callbacks -------------------------------------------------

GUEST_FN(ov000, 0x020A9770, ARM, render_model_draw_object) {
    R(0) = R(0) + RM_OBJ;
    TAIL(g3d_draw);
}

GUEST_FN(ov000, 0x020A9780, ARM, render_model_bind_anim) {
    const u32 self = R(0);
    R(0) = R(1);
    R(1) = self + RM_OBJ;
    TAIL(anim_player_bind);
}

namespace {
// The library takes the head out each time and marks the lists changed.
template <typename Site>
void empty_list(CpuContext *ctx, Site site_, u32 self, u32 list, u32 ret) {
    while (mem_read32(self + list) != 0) {
        LOOP_BACK();
        R(0) = self + RM_OBJ;
        R(1) = mem_read32(self + list);
        CALL(g3d_renderobj_remove_anim, ret);
    }
}
}  // namespace

GUEST_FN(ov000, 0x020A9798, ARM, render_model_remove_all_anims) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE(), r3 = NEXT_SITE();
    empty_list(ctx, site_, R(4), RM_JNT_LIST, r1);
    empty_list(ctx, site_, R(4), RM_MAT_LIST, r2);
    empty_list(ctx, site_, R(4), RM_VIS_LIST, r3);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9804, ARM, render_model_remove_joint_anims) {
    PUSH(4, LR);
    R(4) = R(0);
    empty_list(ctx, site_, R(4), RM_JNT_LIST, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9830, ARM, render_model_remove_vis_anims) {
    PUSH(4, LR);
    R(4) = R(0);
    empty_list(ctx, site_, R(4), RM_VIS_LIST, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A985C, ARM, render_model_remove_mat_anims) {
    PUSH(4, LR);
    R(4) = R(0);
    empty_list(ctx, site_, R(4), RM_MAT_LIST, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9888, ARM, render_model_find) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL_REG(vslot(R(0), VS_MODEL));
    R(0) = R(0) + 64;
    R(1) = R(4);
    CALL(g3d_dict_find_index);
    POP_RETURN();
}

// The material dictionary starts 4 bytes into the model's material block.
GUEST_FN(ov000, 0x020A98AC, ARM, render_model_find_b) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL_REG(vslot(R(0), VS_MODEL));
    R(0) = R(0) + mem_read32(R(0) + 8) + 4;
    R(1) = R(4);
    CALL(g3d_dict_find_index);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9900, ARM, render_model_set_data) {
    mem_write32(R(0) + RM_NODES, R(1));
    RETURN();
}

// Bit 0 stays set after the pass; bit 1 only lasts for the draw.
GUEST_FN(ov000, 0x020A9908, ARM, render_model_record_pass) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + RM_FLAGS, mem_read32(R(4) + RM_FLAGS) | 3);
    R(0) = R(4) + RM_OBJ;
    CALL(g3d_draw);
    mem_write32(R(4) + RM_FLAGS, mem_read32(R(4) + RM_FLAGS) & ~2u);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9934, ARM, render_model_empty_virtual) { RETURN(); }

GUEST_FN(ov000, 0x020A9938, ARM, render_model_set_callback) {
    PUSH(LR);
    const u32 self = R(0), command = R(1), timing = R(2);
    mem_write32(self + RM_USER, self);
    const u32 args = SP_ALLOC(8);
    mem_write32(args, timing);
    R(0) = self + RM_OBJ;
    R(1) = FN_PTR(render_model_callback_thunk);
    R(2) = 0;
    R(3) = command;
    CALL(g3d_renderobj_set_callback);
    SP_FREE(8);
    POP_RETURN();
}

// The render engine calls this with its state; the model answers through
// its class's callback slot.
GUEST_FN(ov000, 0x020A9960, ARM, render_model_callback_thunk) {
    PUSH(LR);
    const u32 state = R(0);
    const u32 obj = mem_read32(mem_read32(state + 4) + RO_USER);
    R(0) = obj;
    R(1) = state;
    CALL_REG(vslot(obj, VS_CALLBACK));
    POP_RETURN();
}

// ---- Model parts ------------------------------------------------------------------------------

namespace {
template <typename Site>
void model_part_build(CpuContext *ctx, Site site_, u32 self, u32 model, u32 ret) {
    R(0) = self;
    R(1) = model;
    CALL(render_model_ctor_b, ret);
    mem_write32(self, MODEL_PART_VTABLE);
    mem_write8(self + 92, 1);
    mem_write16(self + 94, 0);
    copy_words(MODEL_PART_VECTOR, self + 96, 3);
}

// The material dictionary of the object's model (through its model slot).
template <typename Site>
u32 material_dict(CpuContext *ctx, Site site_, u32 self, u32 ret) {
    R(0) = self;
    CALL_REG(vslot(self, VS_MODEL), ret);
    return R(0) + mem_read32(R(0) + 8) + 4;
}

template <typename Site>
u32 material_index(CpuContext *ctx, Site site_, u32 dict, u32 name, u32 ret) {
    R(0) = dict;
    R(1) = name;
    CALL(g3d_dict_find_index, ret);
    return R(0);
}
}  // namespace

GUEST_FN(ov000, 0x020A4AEC, ARM, model_part_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    model_part_build(ctx, site_, R(4), R(1), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A4B30, ARM, model_part_ctor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    model_part_build(ctx, site_, R(4), R(1), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A4B74, ARM, model_part_dtor) { TAIL(render_model_dtor_b); }

GUEST_FN(ov000, 0x020A4B88, ARM, model_part_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    destroy_and_free(ctx, site_, SYM(render_model_dtor_b), R(4), r1, r2);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A4BA4, ARM, model_part_dtor_b) { TAIL(render_model_dtor_b); }

GUEST_FN(ov000, 0x020A42E8, ARM, model_part_mat7_ctor) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(2);  // the extended form
    R(0) = R(4);
    CALL(model_part_ctor_b);
    const u32 self = R(4), ext = R(5) & 0xFF;
    mem_write32(self, MAT7_VTABLE);
    mem_write8(self + 108, (u8)ext);
    mem_write8(self + 109, 0);
    mem_write16(self + 110, 0);
    mem_write16(self + 112, 0);
    mem_write16(self + 114, 0);
    mem_write32(self + 116, 0);
    mem_write32(self + 120, FULL_31);
    mem_write32(self + 124, 0);
    mem_write32(self + 128, FULL_31);
    mem_write32(self + 132, 0);
    for (u32 o = 136; o <= 156; o += 4) mem_write32(self + o, 0xFFFFFFFF);
    if (ext != 0) {
        mem_write32(self + RM_USER, self);
        R(0) = self + RM_OBJ;
        R(1) = FN_PTR(model_part_mat7_init_cb);
        CALL(g3d_renderobj_set_init_callback);
    }
    R(6) = material_dict(ctx, site_, self, NEXT_SITE());
    if (ext != 0) {
        mem_write32(self + 156, material_index(ctx, site_, R(6), MAT7_NAME_EXT_A, NEXT_SITE()));
        mem_write32(self + 160, material_index(ctx, site_, R(6), MAT7_NAME_EXT_B, NEXT_SITE()));
    }
    const u32 order[5][2] = {{152, 0x020DC1AC}, {136, 0x020DC1DC}, {140, 0x020DC1EC}, {144, 0x020DC1CC},
                             {148, 0x020DC1BC}};
    const u32 ret = NEXT_SITE();
    for (const auto &o : order) mem_write32(self + o[0], material_index(ctx, site_, R(6), o[1], ret));
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A4428, ARM, model_part_mat7_dtor) { TAIL(model_part_dtor_b); }

GUEST_FN(ov000, 0x020A443C, ARM, model_part_mat7_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    destroy_and_free(ctx, site_, SYM(model_part_dtor_b), R(4), r1, r2);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A72E4, ARM, model_part_mat5cb_ctor) {
    PUSH(4-5, LR);
    R(4) = R(0);
    CALL(model_part_ctor_b);
    const u32 self = R(4);
    mem_write32(self, MAT5CB_VTABLE);
    mem_write32(self + 128, 0);
    mem_write32(self + 132, 0);
    mem_write32(self + RM_USER, self);
    R(0) = self + RM_OBJ;
    R(1) = FN_PTR(model_part_mat5_init_cb);
    CALL(g3d_renderobj_set_init_callback);
    R(5) = material_dict(ctx, site_, self, NEXT_SITE());
    const u32 ret = NEXT_SITE();
    for (u32 n = 0; n < 5; n++)
        mem_write32(self + 108 + 4 * n, material_index(ctx, site_, R(5), MAT5CB_NAMES + 16 * n, ret));
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A737C, ARM, model_part_mat5cb_dtor) { TAIL(model_part_dtor_b); }

GUEST_FN(ov000, 0x020A7390, ARM, model_part_mat5cb_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    destroy_and_free(ctx, site_, SYM(model_part_dtor_b), R(4), r1, r2);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A75E8, ARM, model_part_mat5_ctor) {
    PUSH(4-5, LR);
    R(4) = R(0);
    CALL(model_part_ctor_b);
    const u32 self = R(4);
    mem_write32(self, MAT5_VTABLE);
    mem_write8(self + 108, 0);
    mem_write16(self + 110, 0);
    mem_write32(self + 112, FULL_31);
    mem_write32(self + 116, 0);
    mem_write32(self + 120, FULL_31);
    mem_write32(self + 124, 0);
    for (u32 o = 128; o <= 144; o += 4) mem_write32(self + o, 0xFFFFFFFF);
    R(5) = material_dict(ctx, site_, self, NEXT_SITE());
    const u32 order[5][2] = {{136, 0x020DC470}, {140, 0x020DC460}, {128, 0x020DC490}, {132, 0x020DC480},
                             {144, 0x020DC4A0}};
    const u32 ret = NEXT_SITE();
    for (const auto &o : order) mem_write32(self + o[0], material_index(ctx, site_, R(5), o[1], ret));
    R(0) = self;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A76BC, ARM, model_part_mat5_dtor) { TAIL(model_part_dtor_b); }

GUEST_FN(ov000, 0x020A76D0, ARM, model_part_mat5_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    destroy_and_free(ctx, site_, SYM(model_part_dtor_b), R(4), r1, r2);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A4BD8, ARM, model_set_part_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(render_model_ctor_b);
    mem_write32(R(4), SET_PART_VTABLE);
    mem_write32(R(4) + 92, 0);
    mem_write32(R(4) + 96, 4);
    mem_write32(R(4) + 100, 0);
    mem_write32(R(4) + 104, 0);
    R(0) = R(4);
    R(1) = 4;
    R(2) = 2;
    CALL(render_model_set_callback);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A4C1C, ARM, model_set_part_dtor) { TAIL(render_model_dtor_b); }

GUEST_FN(ov000, 0x020A4C30, ARM, model_set_part_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    destroy_and_free(ctx, site_, SYM(render_model_dtor_b), R(4), r1, r2);
    POP_RETURN();
}

// ---- The model set ------------------------------------------------------------------------------

GUEST_FN(ov000, 0x020A4D70, ARM, model_set_init) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 kind = R(1);
    mem_write32(R(4) + MS_KIND, kind);
    mem_write8(R(4) + 53, 0);
    mem_write8(R(4) + 54, (u8)R(2));
    mem_write8(R(4) + 55, 0);
    mem_write32(R(4) + 56, 0);
    R(0) = R(4);
    R(1) = kind;
    CALL(model_set_load);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = R(4) + MS_ORIGIN;
    CALL(scene_origin_copy);
    POP_RETURN();
}

// The kind's table entry counts its parts; each part names a resource slot
// whose holder, once loaded, stays and is shared by later parts and loads.
// The count and the part numbers are the program's data: they are used as
// they are, unchecked, as the game does.
GUEST_FN(ov000, 0x020A54A8, ARM, model_set_load) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(4);
    CALL(model_set_release);
    if (R(5) == NO_MODELS) POP_RETURN();
    const u32 set = R(4);
    const u32 entry = KIND_TABLE + 12 * mem_read32(set + MS_KIND);
    const i32 count = (i32)mem_read32(entry);
    const u32 name = SP_ALLOC(64);  // the animation file name being built
    for (i32 j = 0; j < count; j++) {
        LOOP_BACK();
        const i32 v = (i32)mem_read32(entry + 4 + 4 * (u32)j);
        if (v == -1) continue;
        const u32 rec = PART_RECORDS + 32 * (u32)v;
        const u32 s = mem_read32(rec + 0);
        const i32 value_a = (i32)mem_read32(rec + 12), value_b = (i32)mem_read32(rec + 16);
        const u32 sign_mode = mem_read16(rec + 28);
        const u32 heap = mem_read32(SCENE_HEAP_WORD);
        u32 holder = mem_read32(set + MS_HOLDERS + 4 * s);
        if (holder == 0) {
            R(0) = HOLDER_SIZE;
            R(1) = heap;
            R(2) = 4;
            CALL(mem_alloc);
            holder = R(0);
            if (holder != 0) {
                mem_write32(holder + 0, 0xFFFFFFFF);
                mem_write32(holder + 4, 0);
                mem_write32(holder + 8, 0);
                mem_write32(holder + 12, HOLDER_MEMBER_VTABLE);
                mem_write32(holder + 16, 0);
                mem_write32(holder + 20, 0);
                mem_write32(holder + 24, 0);
                mem_write8(holder + 28, 0);
                const u32 ret = NEXT_SITE();
                for (u32 f = 0; f < 4; f++) {
                    R(0) = holder + HOLDER_FILES + FILE_HOLDER_SIZE * f;
                    CALL(file_holder_ctor, ret);
                }
            }
            mem_write32(set + MS_HOLDERS + 4 * s, holder);
            R(0) = holder;
            R(1) = s;
            R(2) = ARCHIVES + 16 * s;
            CALL(model_holder_load_archive);
        }
        R(6) = holder;
        R(0) = R(6);
        R(1) = 0;
        CALL(model_holder_model_res);
        R(7) = R(0);  // the holder's model
        R(0) = 108;
        R(1) = mem_read32(SCENE_HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc);
        R(8) = R(0);
        if (R(8) != 0) {
            R(0) = R(8);
            R(1) = R(7);
            CALL(model_set_part_ctor);
        }
        mem_write32(set + MS_PARTS + 4 * (u32)j, R(8));

        // A player of the part: the animation file's name built, its
        // resource from the holder, the player made on the scene heap for
        // the holder's model and kept in the set, and started in mode 0.
        auto make_player = [&](const GuestSym &ctor, u32 file, u32 names, u32 players, u32 r_name, u32 r_res,
                               u32 r_alloc, u32 r_ctor, u32 r_mode) {
            R(0) = ARCHIVES + 16 * s;
            R(1) = name;
            R(2) = file;
            CALL(anim_file_name_build, r_name);
            R(0) = R(6);
            R(1) = file;
            R(2) = names + 16 * s;
            CALL(model_holder_anim_res, r_res);
            const u32 anim = R(0);
            R(0) = 36;
            R(1) = mem_read32(SCENE_HEAP_WORD);
            R(2) = 4;
            CALL(mem_alloc, r_alloc);
            const u32 player = R(0);
            if (player != 0) {
                R(0) = player;
                R(1) = anim;
                R(2) = R(7);
                R(3) = 4;
                CALL_SYM(ctor, r_ctor);
            }
            mem_write32(set + players + 4 * (u32)j, player);
            R(0) = player;
            R(1) = 0;
            CALL(anim_player_set_mode, r_mode);
            return player;
        };
        // The first player (animation file 2, named from the first table) is
        // bound to the part; the second (file 1, the second table) is not.
        const u32 player_a = make_player(SYM(model_anim_player_ctor_a), 2, ANIM_NAMES_A, MS_PLAYERS_A, NEXT_SITE(),
                                         NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
        R(0) = R(8);
        R(1) = player_a;
        CALL_REG(vslot(R(8), VS_BIND));
        make_player(SYM(model_anim_player_ctor_b), 1, ANIM_NAMES_B, MS_PLAYERS_B, NEXT_SITE(), NEXT_SITE(),
                    NEXT_SITE(), NEXT_SITE(), NEXT_SITE());

        const bool negate = sign_mode == 1;
        mem_write32(R(8) + 92, negate ? 0u - (u32)value_a : (u32)value_a);
        mem_write32(R(8) + 96, negate ? 0u - (u32)value_b : (u32)value_b);
    }
    SP_FREE(64);
    POP_RETURN();
}
