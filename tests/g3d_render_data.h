// The 3D render engine's handler tables in DTCM: each opcode, shape and
// material type names the library's own handler, and the scaling rules 0
// and 2 use the plain node functions, rule 1 the compensating ones.
#pragma once
#include "g3d_test_data.h"

namespace g3d_data {

inline void render_tables() {
    tables();
    // Command handlers by opcode.
    const u32 handlers[14] = {FN_PTR(g3d_cmd_nop), FN_PTR(g3d_cmd_end), FN_PTR(g3d_cmd_node),
                              FN_PTR(g3d_cmd_mtx), FN_PTR(g3d_cmd_mat), FN_PTR(g3d_cmd_shp),
                              FN_PTR(g3d_cmd_nodedesc), FN_PTR(g3d_cmd_bb), FN_PTR(g3d_cmd_bby), FN_PTR(g3d_cmd_nodemix),
                              FN_PTR(g3d_cmd_calldl), FN_PTR(g3d_cmd_posscale), FN_PTR(g3d_cmd_envmap),
                              FN_PTR(g3d_cmd_prjmap)};
    for (u32 i = 0; i < 32; i++) mem_write32(0x027E00B8 + 4 * i, i < 14 ? handlers[i] : 0);
    mem_write32(0x027E0138, FN_PTR(g3d_shp_draw));
    mem_write32(0x027E0148, FN_PTR(g3d_mat_apply));
    // Scaling rule 0 plain, 1 compensating, 2 plain.
    const u32 send[3] = {FN_PTR(g3d_node_send_plain), FN_PTR(g3d_node_send_compensating), FN_PTR(g3d_node_send_plain)};
    const u32 scale[3] = {FN_PTR(g3d_node_scale_plain), FN_PTR(g3d_node_scale_compensating), FN_PTR(g3d_node_scale_plain)};
    for (u32 i = 0; i < 3; i++) {
        mem_write32(0x027E008C + 4 * i, send[i]);
        mem_write32(0x027E0098 + 4 * i, scale[i]);
    }
    for (u32 i = 0; i < 4; i++) mem_write32(0x027E00A4 + 4 * i, FN_PTR(g3d_texmtx_send));
    const u32 calcs[8] = {FN_PTR(g3d_texmtx_calc_full), FN_PTR(g3d_texmtx_calc_rot_trans),
                          FN_PTR(g3d_texmtx_calc_scale_trans), FN_PTR(g3d_texmtx_calc_trans),
                          FN_PTR(g3d_texmtx_calc_scale_rot), FN_PTR(g3d_texmtx_calc_rot),
                          FN_PTR(g3d_texmtx_calc_scale), FN_PTR(g3d_texmtx_calc_identity)};
    for (u32 i = 0; i < 8; i++) mem_write32(TEXMTX_CALCS + 4 * i, calcs[i]);
    // Billboard templates: POP 1, MODE 2, an identity rotation; the texture
    // parameter commands; the projection template's constant elements.
    for (u32 t : {BB_TEMPLATE, BBY_TEMPLATE}) {
        mem_write32(t, 0x1B171012);
        mem_write32(t + 4, 1);
        mem_write32(t + 8, 2);
        for (u32 i = 0; i < 12; i++) mem_write32(t + 12 + 4 * i, (i % 4 == 0 && i < 9) ? 4096 : 0);
    }
    mem_write32(BB_TEMPLATE + 144, 0x2A);
    mem_write32(BB_TEMPLATE + 152, 0x2A);
    for (u32 i = 0; i < 16; i++) mem_write32(PRJ_TEMPLATE + 4 * i, i == 10 || i == 15 ? 4096 : 0);
}

}  // namespace g3d_data
