// Setters and getters of a model's material words (colours, lights,
// culling, polygon id, alpha, fog), for one material or all of them. The
// model data itself changes, so every render object drawing it sees it.
#include "g3d_lib.h"

namespace {

// Material n of a model, without a range check.
u32 material(u32 model, u32 n) {
    const u32 b = model + mem_read32(model + 8);
    const u32 e = b + 4 + mem_read16(b + 10);
    return b + mem_read32(e + 4 + n * mem_read16(e));
}

void set_field(u32 model, u32 n, u32 off, u32 keep, u32 bits) {
    const u32 a = material(model, n) + off;
    mem_write32(a, (mem_read32(a) & keep) | bits);
}

}  // namespace

GUEST_FN(main, 0x020193F0, ARM, g3d_mdl_set_mat_diffuse) {
    set_field(R(0), R(1), 4, 0xFFFF8000, R(2));
    RETURN();
}
GUEST_FN(main, 0x02019434, ARM, g3d_mdl_set_mat_ambient) {
    set_field(R(0), R(1), 4, 0x8000FFFF, R(2) << 16);
    RETURN();
}
GUEST_FN(main, 0x02019478, ARM, g3d_mdl_set_mat_emission) {
    set_field(R(0), R(1), 8, 0x8000FFFF, R(2) << 16);
    RETURN();
}
GUEST_FN(main, 0x020194BC, ARM, g3d_mdl_set_mat_light_mask) {
    set_field(R(0), R(1), 12, 0xFFFFFFF0, R(2));
    RETURN();
}
GUEST_FN(main, 0x020194F8, ARM, g3d_mdl_set_mat_cull_mode) {
    set_field(R(0), R(1), 12, ~0xC0u, R(2) << 6);
    RETURN();
}
GUEST_FN(main, 0x02019534, ARM, g3d_mdl_set_mat_polygon_id) {
    set_field(R(0), R(1), 12, 0xC0FFFFFF, R(2) << 24);
    RETURN();
}
GUEST_FN(main, 0x02019570, ARM, g3d_mdl_set_mat_alpha) {
    set_field(R(0), R(1), 12, 0xFFE0FFFF, R(2) << 16);
    RETURN();
}
GUEST_FN(main, 0x020195AC, ARM, g3d_mdl_set_mat_fog) {
    set_field(R(0), R(1), 12, ~0x8000u, R(2) != 0 ? 0x8000u : 0u);
    RETURN();
}
GUEST_FN(main, 0x020195E8, ARM, g3d_mdl_set_mat_xl_depth) {
    set_field(R(0), R(1), 12, ~0x800u, R(2) != 0 ? 0x800u : 0u);
    RETURN();
}

GUEST_FN(main, 0x02019624, ARM, g3d_mdl_get_mat_light_mask) {
    R(0) = mem_read32(material(R(0), R(1)) + 12) & 0xF;
    RETURN();
}
GUEST_FN(main, 0x02019654, ARM, g3d_mdl_get_mat_polygon_mode) {
    R(0) = (mem_read32(material(R(0), R(1)) + 12) >> 4) & 3;
    RETURN();
}
GUEST_FN(main, 0x02019688, ARM, g3d_mdl_get_mat_alpha) {
    R(0) = (mem_read32(material(R(0), R(1)) + 12) >> 16) & 0x1F;
    RETURN();
}

// Every material of the model in turn; the count is read after each call.
#define G3D_SET_ALL(setter_)                          \
    PUSH(4-6, LR);                                    \
    R(4) = R(0);                                      \
    R(5) = R(1);                                      \
    for (R(6) = 0; R(6) < mem_read8(R(4) + 24); R(6)++) { \
        LOOP_BACK();                                  \
        R(0) = R(4);                                  \
        R(1) = R(6);                                  \
        R(2) = R(5);                                  \
        CALL(setter_);                                \
    }                                                 \
    POP_RETURN()

GUEST_FN(main, 0x020196BC, ARM, g3d_mdl_set_all_mat_diffuse) { G3D_SET_ALL(g3d_mdl_set_mat_diffuse); }
GUEST_FN(main, 0x020196FC, ARM, g3d_mdl_set_all_mat_ambient) { G3D_SET_ALL(g3d_mdl_set_mat_ambient); }
GUEST_FN(main, 0x0201973C, ARM, g3d_mdl_set_all_mat_light_mask) { G3D_SET_ALL(g3d_mdl_set_mat_light_mask); }
GUEST_FN(main, 0x0201977C, ARM, g3d_mdl_set_all_mat_cull_mode) { G3D_SET_ALL(g3d_mdl_set_mat_cull_mode); }
GUEST_FN(main, 0x020197BC, ARM, g3d_mdl_set_all_mat_polygon_id) { G3D_SET_ALL(g3d_mdl_set_mat_polygon_id); }
GUEST_FN(main, 0x020197FC, ARM, g3d_mdl_set_all_mat_alpha) { G3D_SET_ALL(g3d_mdl_set_mat_alpha); }
GUEST_FN(main, 0x0201983C, ARM, g3d_mdl_set_all_mat_fog) { G3D_SET_ALL(g3d_mdl_set_mat_fog); }
GUEST_FN(main, 0x0201987C, ARM, g3d_mdl_set_all_mat_xl_depth) { G3D_SET_ALL(g3d_mdl_set_mat_xl_depth); }
