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
                              FN_PTR(g3d_cmd_nodedesc), 0, 0, FN_PTR(g3d_cmd_nodemix),
                              FN_PTR(g3d_cmd_calldl), FN_PTR(g3d_cmd_posscale), 0, 0};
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
}

}  // namespace g3d_data
