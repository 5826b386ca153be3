// The model render engine: a draw builds a pass state and runs the model's
// command stream through the per-opcode handlers; the simple commands and
// the stream walkers live here too.
#include "g3d_lib.h"
#include "log.h"
#include <vector>

using namespace g3d;

// Sets bit i for every bound map entry i of every animation of the list.
GUEST_FN(main, 0x02019A80, ARM, g3d_renderobj_build_anim_mask) {
    for (u32 o = R(1); o != 0; o = mem_read32(o + 16)) {
        LOOP_BACK();
        const u32 n = mem_read8(o + 25);
        for (u32 i = 0; i < n; i++) {
            LOOP_BACK();
            if (mem_read16(o + 26 + 2 * i) & 0x100) set_bit(R(0), i);
        }
    }
    RETURN();
}

GUEST_FN(main, 0x020198BC, ARM, g3d_pass_run) {
    PUSH(4, LR);
    R(4) = R(0);
    do {
        LOOP_BACK();
        pass_clear(R(4), PF_SKIP);
        const u32 op = mem_read8(mem_read32(R(4) + PASS_CMD));
        R(0) = R(4);
        R(1) = op & 0xE0;
        CALL_REG(mem_read32(CMD_HANDLERS + 4 * (op & 0x1F)));
    } while (!(pass_flags(R(4)) & PF_END));
    POP_RETURN();
}

GUEST_FN(main, 0x02019904, ARM, g3d_pass_init_and_run) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < PASS_SIZE; i += 4) {
        LOOP_BACK();
        mem_write32(R(4) + i, 0);
    }
    mem_write32(R(4) + PASS_SCALE_ONE, 1);
    mem_write32(R(4) + PASS_FLAGS, PF_VISIBLE);
    R(6) = mem_read32(R(5) + RO_MODEL);
    const u32 stream = mem_read32(R(5) + RO_STREAM);
    mem_write32(R(4) + PASS_CMD, stream != 0 ? stream : R(6) + mem_read32(R(6) + 4));
    mem_write32(R(4) + PASS_ROBJ, R(5));
    mem_write32(R(4) + PASS_NODE_DICT, R(6) + 64);
    mem_write32(R(4) + PASS_MAT_BLOCK, R(6) + mem_read32(R(6) + 8));
    mem_write32(R(4) + PASS_SHP_BLOCK, R(6) + mem_read32(R(6) + 12));
    const u32 rule = mem_read8(R(6) + 21);
    mem_write32(R(4) + PASS_SCALE_FN, mem_read32(NODE_SCALE_FNS + 4 * rule));
    mem_write32(R(4) + PASS_SEND_FN, mem_read32(NODE_SEND_FNS + 4 * rule));
    mem_write32(R(4) + PASS_TEXMTX_FN, mem_read32(TEXMTX_FNS + 4 * mem_read8(R(6) + 22)));
    mem_write32(R(4) + PASS_POS_SCALE, mem_read32(R(6) + 28));
    mem_write32(R(4) + PASS_INV_POS_SCALE, mem_read32(R(6) + 32));
    const u32 cb = mem_read32(R(5) + RO_CALLBACK);
    const u32 cb_op = mem_read8(R(5) + RO_CB_OPCODE);
    if (cb != 0 && cb_op < 32) {
        mem_write32(R(4) + PASS_CALLBACKS + 4 * cb_op, cb);
        mem_write8(R(4) + PASS_TIMINGS + cb_op, mem_read8(R(5) + RO_CB_TIMING));
    }
    const u32 rf = mem_read32(R(5) + RO_FLAGS);
    u32 pf = PF_VISIBLE;
    if (rf & 0x1) pf |= PF_RECORD;
    if (rf & 0x2) pf |= PF_NO_GEOMETRY;
    if (rf & 0x4) pf |= PF_NO_DRAW;
    if (rf & 0x8) pf |= PF_REUSE_STACK;
    mem_write32(R(4) + PASS_FLAGS, pf);
    const u32 init_cb = mem_read32(R(5) + RO_INIT_CB);
    if (init_cb != 0) {
        R(0) = R(4);
        CALL_REG(init_cb);
    }
    R(0) = R(4);
    CALL(g3d_pass_run);
    mem_write32(R(5) + RO_FLAGS, mem_read32(R(5) + RO_FLAGS) & ~1u);
    POP_RETURN();
}

GUEST_FN(main, 0x02019AE8, ARM, g3d_draw) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + RO_FLAGS) & 0x10) {
        for (u32 i = 0; i < 6; i++) mem_write32(R(4) + RO_MAT_MASK + 4 * i, 0);
        const u32 lists[3][2] = {{RO_MAT_LIST, RO_MAT_MASK}, {RO_JNT_LIST, RO_JNT_MASK}, {RO_VIS_LIST, RO_VIS_MASK}};
        for (const auto &l : lists) {
            const u32 head = mem_read32(R(4) + l[0]);
            if (head == 0) continue;
            R(0) = R(4) + l[1];
            R(1) = head;
            CALL(g3d_renderobj_build_anim_mask);
        }
        mem_write32(R(4) + RO_FLAGS, mem_read32(R(4) + RO_FLAGS) & ~0x10u);
    }
    const u32 pass = mem_read32(CURRENT_PASS);
    if (pass != 0) {
        R(0) = pass;
        R(1) = R(4);
        CALL(g3d_pass_init_and_run);
    } else {
        const u32 buf = SP_ALLOC(PASS_SIZE);
        mem_write32(CURRENT_PASS, buf);
        R(0) = buf;
        R(1) = R(4);
        CALL(g3d_pass_init_and_run);
        mem_write32(CURRENT_PASS, 0);
        SP_FREE(PASS_SIZE);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02019BC4, ARM, g3d_cmd_nop) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 cb = mem_read32(R(4) + PASS_CALLBACKS + 0);
    if (cb != 0) {
        R(0) = R(4);
        CALL_REG(cb);
    }
    advance(R(4), 1);
    POP_RETURN();
}

GUEST_FN(main, 0x02019BEC, ARM, g3d_cmd_end) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 cb = mem_read32(R(4) + PASS_CALLBACKS + 4);
    if (cb != 0) {
        R(0) = R(4);
        CALL_REG(cb);
    }
    pass_set(R(4), PF_END);
    POP_RETURN();
}

// Sends a display list stored in the model, whatever the visibility.
GUEST_FN(main, 0x0201A9DC, ARM, g3d_cmd_calldl) {
    PUSH(4, LR);
    R(4) = R(0);
    u32 t = cb_timing(R(4), 10);
    bool skip = false;
    if (t == 1) {
        G3D_CALLBACK(R(4), 10);
        t = cb_timing(R(4), 10);
        skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) {
        const u32 cmd = mem_read32(R(4) + PASS_CMD);
        // Operands are unaligned: assemble them bytewise.
        R(0) = cmd + (mem_read8(cmd + 1) | mem_read8(cmd + 2) << 8 | mem_read8(cmd + 3) << 16 | (u32)mem_read8(cmd + 4) << 24);
        R(1) = mem_read8(cmd + 5) | mem_read8(cmd + 6) << 8 | mem_read8(cmd + 7) << 16 | (u32)mem_read8(cmd + 8) << 24;
        CALL(gx_send_display_list);
    }
    if (t == 3) G3D_CALLBACK(R(4), 10);
    advance(R(4), 9);
    POP_RETURN();
}

GUEST_FN(main, 0x0201AAB8, ARM, g3d_cmd_posscale) {
    PUSH(4, LR);
    R(4) = R(0);
    if (!(pass_flags(R(4)) & (PF_NO_GEOMETRY | PF_NO_DRAW))) {
        const u32 v = mem_read32(R(4) + (R(1) != 0 ? PASS_INV_POS_SCALE : PASS_POS_SCALE));
        G3D_SEND(MTX_SCALE, v, v, v);
    }
    advance(R(4), 1);
    POP_RETURN();
}

// ---- Stream walkers ------------------------------------------------------------

GUEST_FN(main, 0x0201B26C, ARM, g3d_cmd_length) {
    const u32 b = mem_read8(R(0));
    const i32 e = (i8)mem_read8(CMD_LENGTHS + b);
    if (e < 0) R(0) = 0xFFFFFFFF;
    else if (e > 0) R(0) = (u32)e;
    else R(0) = b == 0x09 ? 3 + 3 * mem_read8(R(0) + 2) : 0xFFFFFFFF;
    RETURN();
}

// Walks forward by the command lengths. An invalid command byte gives a
// length of -1 and steps back one byte, as the game's walker does; such a
// walk can still come out right, so it goes on, but one that comes back
// to an address it has already visited never ends and is reported.
GUEST_FN(main, 0x0201B2B0, ARM, g3d_stream_find_cmd) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1) & 0x1F;
    if (mem_read8(R(4)) == 0x01) {
        R(0) = 0;
        POP_RETURN();
    }
    std::vector<u32> seen;
    for (;;) {
        LOOP_BACK();
        if ((mem_read8(R(4)) & 0x1F) == R(5)) {
            R(0) = R(4);
            POP_RETURN();
        }
        R(0) = R(4);
        CALL(g3d_cmd_length);
        if (R(0) == 0xFFFFFFFF || !seen.empty()) {
            for (u32 a : seen)
                if (a == R(4))
                    rt_fatal("3D command stream walk makes no progress: invalid command %02x near %08x\n",
                             mem_read8(R(4)), R(4));
            seen.push_back(R(4));
        }
        R(4) += R(0);
        if (mem_read8(R(4)) == 0x01) {
            R(0) = 0;
            POP_RETURN();
        }
    }
}

GUEST_FN(main, 0x0201B2F8, ARM, g3d_stream_find_node_desc) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(6) = R(1);
    for (;;) {
        LOOP_BACK();
        R(0) = R(6);
        R(1) = 0x06;
        CALL(g3d_stream_find_cmd);
        if (R(0) == 0) POP_RETURN();
        if (mem_read8(R(0) + 1) == R(5)) {
            mem_write32(R(4), mem_read8(R(0) + 2));
            POP_RETURN();
        }
        R(6) = R(0);
        CALL(g3d_cmd_length);
        R(6) += R(0);
    }
}

GUEST_FN(main, 0x0201B35C, ARM, g3d_stream_get_children) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(6) = R(1);
    R(7) = 0;
    for (;;) {
        LOOP_BACK();
        R(0) = R(6);
        R(1) = 0x06;
        CALL(g3d_stream_find_cmd);
        if (R(0) == 0) break;
        const u32 id = mem_read8(R(0) + 1);
        if (mem_read8(R(0) + 2) == R(5) && id != R(5)) {
            mem_write8(R(4) + R(7), id);
            R(7)++;
        }
        R(6) = R(0);
        CALL(g3d_cmd_length);
        R(6) += R(0);
    }
    R(0) = R(7);
    POP_RETURN();
}
