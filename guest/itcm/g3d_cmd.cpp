// The hottest render commands of the 3D model library, kept in fast code
// memory: node visibility, matrix restore, materials, shapes and the node
// descriptions that walk the skeleton.
#include "../main/g3d_lib.h"

using namespace g3d;

// NODE: node id, visible bit. A visibility animation can overrule the bit.
GUEST_FN(itcm, 0x01FFAAEC, ARM, g3d_cmd_node) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (!(pass_flags(R(4)) & PF_NO_DRAW)) {
        const u32 cmd = mem_read32(R(4) + PASS_CMD);
        R(5) = mem_read8(cmd + 1);
        const u32 visible = mem_read8(cmd + 2) & 1;
        mem_write8(R(4) + PASS_NODE_ID, R(5));
        pass_set(R(4), PF_NODE_RAN);
        mem_write32(R(4) + PASS_VIS_WORD, R(4) + PASS_SCRATCH_VIS);
        u32 t = cb_timing(R(4), 2);
        bool skip = false;
        if (t == 1) {
            G3D_CALLBACK(R(4), 2);
            t = cb_timing(R(4), 2);
            skip = pass_flags(R(4)) & PF_SKIP;
        }
        if (!skip) {
            const u32 robj = mem_read32(R(4) + PASS_ROBJ);
            const u32 list = mem_read32(robj + RO_VIS_LIST);
            bool animated = false;
            if (list != 0 && set_test(robj + RO_VIS_MASK, R(5))) {
                R(0) = mem_read32(R(4) + PASS_VIS_WORD);
                R(1) = list;
                R(2) = R(5);
                CALL_REG(mem_read32(robj + RO_VIS_BLEND));
                animated = R(0) != 0;
            }
            if (!animated) mem_write32(mem_read32(R(4) + PASS_VIS_WORD), visible);
        }
        bool skip2 = false;
        if (t == 2) {
            G3D_CALLBACK(R(4), 2);
            t = cb_timing(R(4), 2);
            skip2 = pass_flags(R(4)) & PF_SKIP;
        }
        if (!skip2) {
            if (mem_read32(mem_read32(R(4) + PASS_VIS_WORD)) != 0) pass_set(R(4), PF_VISIBLE);
            else pass_clear(R(4), PF_VISIBLE);
        }
        if (t == 3) G3D_CALLBACK(R(4), 2);
    }
    advance(R(4), 3);
    POP_RETURN();
}

// MTX: restores a matrix stack slot (timings 1 and 3).
GUEST_FN(itcm, 0x01FFAC68, ARM, g3d_cmd_mtx) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 f = pass_flags(R(4));
    if (!(f & PF_NO_DRAW) && (f & PF_VISIBLE)) {
        u32 t = cb_timing(R(4), 3);
        bool skip = false;
        if (t == 1) {
            G3D_CALLBACK(R(4), 3);
            t = cb_timing(R(4), 3);
            skip = pass_flags(R(4)) & PF_SKIP;
        }
        if (!skip && !(pass_flags(R(4)) & PF_NO_GEOMETRY))
            G3D_SEND(MTX_RESTORE, mem_read8(mem_read32(R(4) + PASS_CMD) + 1));
        if (t == 3) G3D_CALLBACK(R(4), 3);
    }
    advance(R(4), 2);
    POP_RETURN();
}

// Material handler of record type 0: derives the material state (or takes
// it from a cache), then sends colours, attributes, texture parameters and
// the texture matrix.
GUEST_FN(itcm, 0x01FFAD54, ARM, g3d_mat_apply) {
    PUSH(4-8, LR);
    R(4) = R(0);  // pass
    R(5) = R(2);  // material record
    R(6) = R(3);  // material id
    R(7) = R(1);  // variant
    mem_write8(R(4) + PASS_MAT_ID, R(6));
    pass_set(R(4), PF_MAT_APPLIED);
    mem_write32(R(4) + PASS_MAT_STATE, R(4) + PASS_SCRATCH_MAT);
    u32 t = cb_timing(R(4), 4);
    bool skip = false;
    if (t == 1) {
        G3D_CALLBACK(R(4), 4);
        t = cb_timing(R(4), 4);
        skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip) {
        const u32 robj = mem_read32(R(4) + PASS_ROBJ);
        const u32 cache = mem_read32(robj + RO_MAT_CACHE);
        u32 s;
        bool compute = false;
        if (cache != 0 && !(pass_flags(R(4)) & PF_RECORD)) {
            s = cache + 56 * R(6);
        } else if ((R(7) == 0x20 || R(7) == 0x40) && set_test(R(4) + PASS_MAT_CACHED, R(6))) {
            s = (cache != 0 ? cache : SHARED_MAT_CACHE) + 56 * R(6);
        } else {
            compute = true;
            if (cache != 0) {
                s = cache + 56 * R(6);
                set_bit(R(4) + PASS_MAT_CACHED, R(6));
            } else if (R(7) == 0x40) {
                s = SHARED_MAT_CACHE + 56 * R(6);
                set_bit(R(4) + PASS_MAT_CACHED, R(6));
            } else {
                s = R(4) + PASS_SCRATCH_MAT;
            }
        }
        R(8) = s;
        if (compute) {
            const u32 mf = mem_read16(R(5) + 30);
            u32 sf = (mf & 0x20) ? 0x20 : 0;
            u32 mask = mem_read32(MAT_SOURCE_MASKS + 4 * ((mf >> 6) & 7));
            mem_write32(R(8) + 4, (mem_read32(GLB_DIF_AMB) & ~mask) | (mem_read32(R(5) + 4) & mask));
            mask = mem_read32(MAT_SOURCE_MASKS + 4 * ((mf >> 9) & 7));
            mem_write32(R(8) + 8, (mem_read32(GLB_SPE_EMI) & ~mask) | (mem_read32(R(5) + 8) & mask));
            const u32 pmask = mem_read32(R(5) + 16);
            mem_write32(R(8) + 12, (mem_read32(GLB_POLY_ATTR) & ~pmask) | (mem_read32(R(5) + 12) & pmask));
            mem_write32(R(8) + 16, mem_read32(R(5) + 20));
            mem_write32(R(8) + 20, mem_read16(R(5) + 28));
            if (mf & 0x1) {
                u32 p = R(5) + 44;
                if (mf & 0x2) sf |= 0x1;
                else {
                    mem_write32(R(8) + 24, mem_read32(p));
                    mem_write32(R(8) + 28, mem_read32(p + 4));
                    p += 8;
                }
                if (mf & 0x4) sf |= 0x2;
                else {
                    mem_write16(R(8) + 32, mem_read16(p));
                    mem_write16(R(8) + 34, mem_read16(p + 2));
                    p += 4;
                }
                if (mf & 0x8) sf |= 0x4;
                else {
                    mem_write32(R(8) + 36, mem_read32(p));
                    mem_write32(R(8) + 40, mem_read32(p + 4));
                }
                sf |= 0x8;
            }
            mem_write32(R(8) + 0, sf);
            const u32 list = mem_read32(robj + RO_MAT_LIST);
            if (list != 0 && set_test(robj + RO_MAT_MASK, R(6))) {
                R(0) = R(8);
                R(1) = list;
                R(2) = R(6);
                CALL_REG(mem_read32(robj + RO_MAT_BLEND));
            }
            if (mem_read32(R(8)) & 0x18) {
                mem_write16(R(8) + 44, mem_read16(R(5) + 32));
                mem_write16(R(8) + 46, mem_read16(R(5) + 34));
                mem_write32(R(8) + 48, mem_read32(R(5) + 36));
                mem_write32(R(8) + 52, mem_read32(R(5) + 40));
            }
        }
        mem_write32(R(4) + PASS_MAT_STATE, R(8));
    }
    bool skip2 = false;
    if (t == 2) {
        G3D_CALLBACK(R(4), 4);
        t = cb_timing(R(4), 4);
        skip2 = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip2) {
        R(8) = mem_read32(R(4) + PASS_MAT_STATE);
        u32 pa = mem_read32(R(8) + 12);
        if ((pa & 0x1F0000) == 0) {
            pass_set(R(4), PF_HIDE_SHAPES);
        } else {
            if (mem_read32(R(8)) & 0x20) {
                pa &= ~0x1F0000u;
                mem_write32(R(8) + 12, pa);
            }
            pass_clear(R(4), PF_HIDE_SHAPES);
            if (!(pass_flags(R(4)) & PF_NO_GEOMETRY)) {
                G3D_SEND(0x00293130, mem_read32(R(8) + 4), mem_read32(R(8) + 8), pa, 0x00002B2A,
                         mem_read32(R(8) + 16), mem_read32(R(8) + 20));
                if (mem_read32(R(8)) & 0x18) {
                    R(0) = R(8);
                    CALL_REG(mem_read32(R(4) + PASS_TEXMTX_FN));
                }
            }
        }
    }
    if (t == 3) G3D_CALLBACK(R(4), 4);
    POP_RETURN();
}

// MAT: a material already applied on a hidden node is not applied again.
GUEST_FN(itcm, 0x01FFB1AC, ARM, g3d_cmd_mat) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 f = pass_flags(R(4));
    const u32 id = mem_read8(mem_read32(R(4) + PASS_CMD) + 1);
    if (!(f & PF_NO_DRAW) &&
        !(!(f & PF_VISIBLE) && (f & PF_MAT_APPLIED) && id == mem_read8(R(4) + PASS_MAT_ID))) {
        const u32 block = mem_read32(R(4) + PASS_MAT_BLOCK);
        R(2) = block + dict_offset(block + 4, id);
        R(0) = R(4);
        R(3) = id;
        CALL_REG(mem_read32(MAT_HANDLERS + 4 * mem_read16(R(2))));
    }
    advance(R(4), 2);
    POP_RETURN();
}

// Shape handler of record type 0: the shape's display list.
GUEST_FN(itcm, 0x01FFB22C, ARM, g3d_shp_draw) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    u32 t = cb_timing(R(4), 5);
    bool skip = false;
    if (t == 1) {
        G3D_CALLBACK(R(4), 5);
        t = cb_timing(R(4), 5);
        skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) {
        R(0) = R(5) + mem_read32(R(5) + 8);
        R(1) = mem_read32(R(5) + 12);
        CALL(gx_send_display_list);
    }
    if (t == 2) {
        G3D_CALLBACK(R(4), 5);
        t = cb_timing(R(4), 5);
    }
    if (t == 3) G3D_CALLBACK(R(4), 5);
    POP_RETURN();
}

GUEST_FN(itcm, 0x01FFB300, ARM, g3d_cmd_shp) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 f = pass_flags(R(4));
    if (!(f & PF_NO_DRAW) && (f & PF_VISIBLE) && !(f & PF_HIDE_SHAPES)) {
        const u32 id = mem_read8(mem_read32(R(4) + PASS_CMD) + 1);
        const u32 block = mem_read32(R(4) + PASS_SHP_BLOCK);
        R(2) = block + dict_offset(block, id);
        R(0) = R(4);
        R(3) = id;
        CALL_REG(mem_read32(SHP_HANDLERS + 4 * mem_read16(R(2))));
    }
    advance(R(4), 2);
    POP_RETURN();
}

// NODEDESC: restores the parent's matrix, builds the node's transform from
// a joint animation, a cache or the model's rest data, multiplies it on and
// stores the result for the children.
GUEST_FN(itcm, 0x01FFB390, ARM, g3d_cmd_nodedesc) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const u32 variant = R(1);
    const u32 cmd = mem_read32(R(4) + PASS_CMD);
    R(5) = mem_read8(cmd + 1);  // node id
    const u32 length = 4 + (variant == 0x20 || variant == 0x40 ? 1 : variant == 0x60 ? 2 : 0);
    const bool has_store = variant == 0x20 || variant == 0x60;
    const bool has_restore = variant == 0x40 || variant == 0x60;
    const u32 store_slot = mem_read8(cmd + 4);
    const u32 restore_slot = mem_read8(cmd + (variant == 0x60 ? 5 : 4));
    mem_write8(R(4) + PASS_NODEDESC_ID, R(5));
    pass_set(R(4), PF_NODEDESC_RAN);
    if (pass_flags(R(4)) & PF_REUSE_STACK) {
        if (has_store && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) G3D_SEND(MTX_RESTORE, store_slot);
        advance(R(4), length);
        POP_RETURN();
    }
    if (has_restore && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) G3D_SEND(MTX_RESTORE, restore_slot);
    mem_write32(R(4) + PASS_NODE_XFORM, R(4) + PASS_SCRATCH_NODE);
    u32 t = cb_timing(R(4), 6);
    bool skip = false;
    if (t == 1) {
        G3D_CALLBACK(R(4), 6);
        t = cb_timing(R(4), 6);
        skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip) {
        const u32 robj = mem_read32(R(4) + PASS_ROBJ);
        const u32 cache = mem_read32(robj + RO_NODE_CACHE);
        R(6) = cache != 0 ? cache + 88 * R(5) : R(4) + PASS_SCRATCH_NODE;  // T
        if (cache == 0 || (pass_flags(R(4)) & PF_RECORD)) {
            mem_write32(R(6), 0);
            bool done = false;
            const u32 list = mem_read32(robj + RO_JNT_LIST);
            if (list != 0) {
                R(0) = R(6);
                R(1) = list;
                R(2) = R(5);
                CALL_REG(mem_read32(robj + RO_JNT_BLEND));
                done = R(0) != 0;
            }
            if (!done) {
                const u32 dict = mem_read32(R(4) + PASS_NODE_DICT);
                const u32 node = dict + dict_offset(dict, R(5));
                R(7) = mem_read16(node);  // node flags
                u32 p = node + 4;
                u32 tf = 0;
                if (R(7) & 0x1) tf |= 0x4;
                else {
                    for (u32 i = 0; i < 3; i++) mem_write32(R(6) + 76 + 4 * i, mem_read32(p + 4 * i));
                    p += 12;
                }
                if (R(7) & 0x2) {
                    tf |= 0x2;
                } else if (R(7) & 0x8) {
                    for (u32 i = 0; i < 9; i++) mem_write32(R(6) + 40 + 4 * i, 0);
                    const u32 k = (R(7) >> 4) & 0xF;
                    mem_write32(R(6) + 40 + 4 * k, (R(7) & 0x100) ? (u32)-4096 : 4096);
                    const i32 a = (i16)mem_read16(p);
                    const i32 b = (i16)mem_read16(p + 2);
                    const i32 vals[4] = {a, b, (R(7) & 0x200) ? -b : b, (R(7) & 0x400) ? -a : a};
                    for (u32 j = 0; j < 4; j++)
                        mem_write32(R(6) + 40 + 4 * mem_read8(NODE_PIVOT_POSITIONS + 4 * k + j), (u32)vals[j]);
                    p += 4;
                } else {
                    mem_write32(R(6) + 40, (u32)(i32)(i16)mem_read16(node + 2));
                    for (u32 i = 0; i < 8; i++)
                        mem_write32(R(6) + 44 + 4 * i, (u32)(i32)(i16)mem_read16(p + 2 * i));
                    p += 16;
                }
                mem_write32(R(6), mem_read32(R(6)) | tf);
                R(0) = R(6);
                R(1) = p;
                R(2) = cmd;
                R(3) = R(7);
                CALL_REG(mem_read32(R(4) + PASS_SCALE_FN));
            }
        }
        mem_write32(R(4) + PASS_NODE_XFORM, R(6));
    }
    bool skip2 = false;
    if (t == 2) {
        G3D_CALLBACK(R(4), 6);
        t = cb_timing(R(4), 6);
        skip2 = pass_flags(R(4)) & PF_SKIP;
    }
    if (!skip2 && !(pass_flags(R(4)) & PF_NO_GEOMETRY)) {
        R(0) = mem_read32(R(4) + PASS_NODE_XFORM);
        CALL_REG(mem_read32(R(4) + PASS_SEND_FN));
    }
    mem_write32(R(4) + PASS_NODE_XFORM, 0);
    bool store_skip = false;
    if (t == 3) {
        G3D_CALLBACK(R(4), 6);
        store_skip = pass_flags(R(4)) & PF_SKIP;
    }
    if (has_store && !(pass_flags(R(4)) & PF_NO_GEOMETRY) && !store_skip) G3D_SEND(MTX_STORE, store_slot);
    advance(R(4), length);
    POP_RETURN();
}
