// Node transforms: the two scaling rules that finish and send a node's
// transform, and NODEMIX, the weighted skinning matrix.
#include "g3d_lib.h"

using namespace g3d;

GUEST_FN(main, 0x0201D998, ARM, g3d_node_send_plain) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 tf = mem_read32(R(4));
    if (tf & 0x4) {
        if (!(tf & 0x2)) G3D_SEND_AT(MTX_MULT_3x3, R(4) + 40, 9);
    } else if (tf & 0x2) {
        G3D_SEND_AT(MTX_TRANS, R(4) + 76, 3);
    } else {
        G3D_SEND_AT(MTX_MULT_4x3, R(4) + 40, 12);
    }
    if (!(tf & 0x1)) G3D_SEND_AT(MTX_SCALE, R(4) + 4, 3);
    POP_RETURN();
}

GUEST_FN(main, 0x0201DA14, ARM, g3d_node_scale_plain) {
    u32 tf = mem_read32(R(0));
    if (R(3) & 0x4) tf |= 0x1;
    else
        for (u32 i = 0; i < 3; i++) mem_write32(R(0) + 4 + 4 * i, mem_read32(R(1) + 4 * i));
    mem_write32(R(0), tf | 0x18);
    RETURN();
}

// Undoes the parent's scale before this node's own transform, when the
// parent's scale was not one.
GUEST_FN(main, 0x0201DA54, ARM, g3d_node_send_compensating) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 tf = mem_read32(R(4));
    bool pending = !(tf & 0x4);
    if ((tf & 0x20) && !(tf & 0x8)) {
        if (pending) {
            G3D_SEND_AT(MTX_TRANS, R(4) + 76, 3);
            pending = false;
        }
        G3D_SEND_AT(MTX_SCALE, R(4) + 16, 3);
    }
    if (tf & 0x2) {
        if (pending) G3D_SEND_AT(MTX_TRANS, R(4) + 76, 3);
    } else if (pending) {
        G3D_SEND_AT(MTX_MULT_4x3, R(4) + 40, 12);
    } else {
        G3D_SEND_AT(MTX_MULT_3x3, R(4) + 40, 9);
    }
    if (!(tf & 0x1)) G3D_SEND_AT(MTX_SCALE, R(4) + 4, 3);
    POP_RETURN();
}

// Records which nodes have scale one and their inverse scales for the
// children that compensate.
GUEST_FN(main, 0x0201DB18, ARM, g3d_node_scale_compensating) {
    const u32 t = R(0);
    const u32 set = mem_read32(CURRENT_PASS) + PASS_SCALE_ONE;
    const u32 n = mem_read8(R(2) + 1);
    const u32 parent = mem_read8(R(2) + 2);
    const u32 cf = mem_read8(R(2) + 3);
    u32 tf = mem_read32(t);
    if (R(3) & 0x4) {
        tf |= 0x1;
        if (cf & 0x2) set_bit(set, n);
    } else {
        for (u32 i = 0; i < 3; i++) mem_write32(t + 4 + 4 * i, mem_read32(R(1) + 4 * i));
        if (cf & 0x2) {
            clear_bit(set, n);
            for (u32 i = 0; i < 3; i++) mem_write32(PARENT_SCALE + 24 * n + 4 * i, mem_read32(R(1) + 12 + 4 * i));
        }
    }
    if (cf & 0x1) {
        tf |= 0x20;
        if (set_test(set, parent)) tf |= 0x8;
        else
            for (u32 i = 0; i < 3; i++) mem_write32(t + 16 + 4 * i, mem_read32(PARENT_SCALE + 24 * parent + 4 * i));
    }
    mem_write32(t, tf | 0x10);
    RETURN();
}

// NODEMIX: the weighted sum of several nodes' matrices, each multiplied by
// the node's inverse bind matrix. With the projection set to identity the
// clip matrix read back is the position matrix.
GUEST_FN(main, 0x0201A280, ARM, g3d_cmd_nodemix) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const u32 cmd = mem_read32(R(4) + PASS_CMD);
    const u32 dest = mem_read8(cmd + 1);
    const u32 n = mem_read8(cmd + 2);
    const u32 model = mem_read32(mem_read32(R(4) + PASS_ROBJ) + RO_MODEL);
    const u32 inv_bind = model + mem_read32(model + 16);
    // Position sum P (4x3) and direction sum D (3x3), with three spare words
    // behind D so that it loads as a 4x3 matrix.
    R(5) = SP_ALLOC(96);
    for (u32 i = 0; i < 96; i += 4) mem_write32(R(5) + i, 0);
    const u32 P = R(5), D = R(5) + 48;
    CALL(gx_flush_cmd_buffers);
    mem_write32(REG_MTX_MODE, 0);
    mem_write32(REG_MTX_STORE, 1);
    mem_write32(REG_MTX_IDENTITY, 0);
    mem_write32(REG_MTX_MODE, 2);
    u32 prev_k = 0, prev_w = 0;
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 s = mem_read8(cmd + 3 + 3 * i);
        const u32 k = mem_read8(cmd + 4 + 3 * i);
        const u32 w = mem_read8(cmd + 5 + 3 * i) * 16;
        const u32 entry = MIX_CACHE + 100 * k;
        const bool fresh = !set_test(R(4) + PASS_MIX_DONE, k);
        if (fresh) {
            set_bit(R(4) + PASS_MIX_DONE, k);
            G3D_SEND(MTX_RESTORE, s);
            G3D_SEND(MTX_MODE, 1);
            G3D_SEND_AT(MTX_MULT_4x3, inv_bind + 84 * k, 12);
        }
        if (i > 0) {
            const u32 dir = MIX_CACHE + 100 * prev_k + 64;
            for (u32 e = 0; e < 9; e++)
                mem_write32(D + 4 * e, mem_read32(D + 4 * e) + (u32)mul_shift12_64((i32)prev_w, (i32)mem_read32(dir + 4 * e)));
        }
        if (fresh) {
            do {
                LOOP_BACK();
                R(0) = entry;
                CALL(g3_get_clip_matrix);
            } while (R(0) != 0);
            G3D_SEND(MTX_MODE, 2);
            G3D_SEND_AT(MTX_MULT_3x3, inv_bind + 84 * k + 48, 9);
        }
        for (u32 r = 0; r < 4; r++)
            for (u32 c = 0; c < 3; c++) {
                const u32 a = P + 12 * r + 4 * c;
                mem_write32(a, mem_read32(a) + (u32)mul_shift12_64((i32)w, (i32)mem_read32(entry + 16 * r + 4 * c)));
            }
        if (fresh) {
            do {
                LOOP_BACK();
                R(0) = entry + 64;
                CALL(g3_get_vector_matrix);
            } while (R(0) != 0);
        }
        prev_k = k;
        prev_w = w;
    }
    if (n > 0) {
        const u32 dir = MIX_CACHE + 100 * prev_k + 64;
        for (u32 e = 0; e < 9; e++)
            mem_write32(D + 4 * e, mem_read32(D + 4 * e) + (u32)mul_shift12_64((i32)prev_w, (i32)mem_read32(dir + 4 * e)));
    }
    G3D_SEND_AT(MTX_LOAD_4x3, D, 12);
    G3D_SEND(MTX_MODE, 1);
    G3D_SEND_AT(MTX_LOAD_4x3, P, 12);
    G3D_SEND(MTX_MODE, 0);
    G3D_SEND(MTX_RESTORE, 1);
    G3D_SEND(MTX_MODE, 2);
    G3D_SEND(MTX_STORE, dest);
    SP_FREE(96);
    mem_write32(R(4) + PASS_CMD, cmd + 3 + 3 * n);
    POP_RETURN();
}
