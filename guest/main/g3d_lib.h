// Shared pieces of the 3D model library: where its records and tables live,
// the name dictionary walk, and the few patterns every render command
// repeats (sending a short command list, running a command's callback).
#pragma once
#include "guest.h"
#include <initializer_list>

namespace g3d {

// Global render state in DTCM and the fields the library reads back.
constexpr u32 GLB = 0x027E037C;
constexpr u32 GLB_PROJ = GLB + 8;
constexpr u32 GLB_CAMERA = GLB + 76;
constexpr u32 GLB_DIF_AMB = GLB + 148;
constexpr u32 GLB_SPE_EMI = GLB + 152;
constexpr u32 GLB_POLY_ATTR = GLB + 156;
constexpr u32 GLB_VIEWPORT = GLB + 160;
constexpr u32 GLB_BASE_MTX = GLB + 188;
constexpr u32 GLB_BASE_TRANS = GLB + 224;
constexpr u32 GLB_BASE_SCALE = GLB + 236;
constexpr u32 GLB_FLAGS = GLB + 252;
constexpr u32 GLB_INV_CAMERA = GLB + 256;
constexpr u32 GLB_BASE_CAMERA = GLB + 304;
constexpr u32 GLB_INV_BASE_CAMERA = GLB + 352;
constexpr u32 GLB_INV_PROJ = GLB + 448;
constexpr u32 GLB_INV_VIEW_PROJ = GLB + 512;
constexpr u32 GLB_LOOKAT = GLB + 576;
constexpr u32 CURRENT_PASS = GLB + 612;  // 0x027E05E0

// Geometry command sender's words.
constexpr u32 GX_DL_IN_FLIGHT = 0x027E0374;
constexpr u32 GX_CMD_BUFFER = 0x027E0378;
constexpr u32 GX_DL_ASYNC = 0x027E00B4;

// Function words and handler tables in DTCM (guest data).
constexpr u32 KIND_FN_JOINT = 0x027E006C;
constexpr u32 KIND_FN_TEXSRT = 0x027E0070;
constexpr u32 KIND_FN_TEXPAT = 0x027E0074;
constexpr u32 KIND_FN_MATCOL = 0x027E0078;
constexpr u32 BLEND_FN_VIS = 0x027E007C;
constexpr u32 BLEND_FN_JOINT = 0x027E0080;
constexpr u32 BLEND_FN_MAT = 0x027E0084;
constexpr u32 KIND_FN_VIS = 0x027E0088;
constexpr u32 NODE_SEND_FNS = 0x027E008C;
constexpr u32 NODE_SCALE_FNS = 0x027E0098;
constexpr u32 TEXMTX_FNS = 0x027E00A4;
constexpr u32 CMD_HANDLERS = 0x027E00B8;
constexpr u32 SHP_HANDLERS = 0x027E0138;
constexpr u32 MAT_HANDLERS = 0x027E0148;

// Program data of the resident module.
constexpr u32 CMD_LENGTHS = 0x02055D18;
constexpr u32 PIVOT_POSITIONS = 0x02055E18;
constexpr u32 ANM_KIND_TABLE = 0x020572A0;
constexpr u32 TEXMTX_CALCS = 0x020573D4;
constexpr u32 SHARED_MAT_CACHE = 0x0205ADA8;
constexpr u32 PARENT_SCALE = 0x0205BBB4;
constexpr u32 MIX_CACHE = 0x0205C1A8;
constexpr u32 NODE_PIVOT_POSITIONS = 0x01FFB36C;
constexpr u32 MAT_SOURCE_MASKS = 0x01FFAD34;

// Geometry engine registers.
constexpr u32 REG_GXFIFO = 0x04000400;
constexpr u32 REG_MTX_MODE = 0x04000440;
constexpr u32 REG_MTX_PUSH = 0x04000444;
constexpr u32 REG_MTX_POP = 0x04000448;
constexpr u32 REG_MTX_STORE = 0x0400044C;
constexpr u32 REG_MTX_RESTORE = 0x04000450;
constexpr u32 REG_MTX_IDENTITY = 0x04000454;
constexpr u32 REG_GXSTAT = 0x04000600;

// Render pass state fields.
enum : u32 {
    PASS_CMD = 0,
    PASS_ROBJ = 4,
    PASS_FLAGS = 8,
    PASS_CALLBACKS = 12,
    PASS_TIMINGS = 140,
    PASS_NODE_ID = 172,
    PASS_MAT_ID = 173,
    PASS_NODEDESC_ID = 174,
    PASS_MAT_STATE = 176,
    PASS_NODE_XFORM = 180,
    PASS_VIS_WORD = 184,
    PASS_MAT_CACHED = 188,
    PASS_SCALE_ONE = 196,
    PASS_MIX_DONE = 204,
    PASS_NODE_DICT = 212,
    PASS_MAT_BLOCK = 216,
    PASS_SHP_BLOCK = 220,
    PASS_POS_SCALE = 224,
    PASS_INV_POS_SCALE = 228,
    PASS_SCALE_FN = 232,
    PASS_SEND_FN = 236,
    PASS_TEXMTX_FN = 240,
    PASS_SCRATCH_MAT = 244,
    PASS_SCRATCH_NODE = 300,
    PASS_SCRATCH_VIS = 388,
    PASS_SIZE = 392,
};

enum : u32 {
    PF_VISIBLE = 0x1,
    PF_HIDE_SHAPES = 0x2,
    PF_NODE_RAN = 0x4,
    PF_MAT_APPLIED = 0x8,
    PF_NODEDESC_RAN = 0x10,
    PF_END = 0x20,
    PF_SKIP = 0x40,
    PF_RECORD = 0x80,
    PF_NO_GEOMETRY = 0x100,
    PF_NO_DRAW = 0x200,
    PF_REUSE_STACK = 0x400,
};

// Render object fields.
enum : u32 {
    RO_FLAGS = 0,
    RO_MODEL = 4,
    RO_MAT_LIST = 8,
    RO_MAT_BLEND = 12,
    RO_JNT_LIST = 16,
    RO_JNT_BLEND = 20,
    RO_VIS_LIST = 24,
    RO_VIS_BLEND = 28,
    RO_CALLBACK = 32,
    RO_CB_OPCODE = 36,
    RO_CB_TIMING = 37,
    RO_INIT_CB = 40,
    RO_USER = 44,
    RO_STREAM = 48,
    RO_NODE_CACHE = 52,
    RO_MAT_CACHE = 56,
    RO_MAT_MASK = 60,
    RO_JNT_MASK = 68,
    RO_VIS_MASK = 76,
    RO_SIZE = 84,
};

// Geometry command codes.
enum : u32 {
    MTX_MODE = 0x10,
    MTX_PUSH = 0x11,
    MTX_POP = 0x12,
    MTX_STORE = 0x13,
    MTX_RESTORE = 0x14,
    MTX_IDENTITY = 0x15,
    MTX_LOAD_4x4 = 0x16,
    MTX_LOAD_4x3 = 0x17,
    MTX_MULT_4x4 = 0x18,
    MTX_MULT_4x3 = 0x19,
    MTX_MULT_3x3 = 0x1A,
    MTX_SCALE = 0x1B,
    MTX_TRANS = 0x1C,
    TEXCOORD = 0x22,
};

// Address of entry i's data in a name dictionary.
inline u32 dict_entry_data(u32 dict, u32 i) {
    const u32 block = dict + mem_read16(dict + 6);
    return block + 4 + i * mem_read16(block);
}
// u32 entry data i of a dictionary whose data are offsets.
inline u32 dict_offset(u32 dict, u32 i) { return mem_read32(dict_entry_data(dict, i)); }

// Bit `id` of a 64-bit set. Ids of 64 and more fall into the guest words
// that follow the set, as the game's code has it; every access still goes
// through guest memory.
inline u32 set_word(u32 set, u32 id) { return set + 4 * (id >> 5); }
inline bool set_test(u32 set, u32 id) { return (mem_read32(set_word(set, id)) >> (id & 31)) & 1; }
inline void set_bit(u32 set, u32 id) { mem_write32(set_word(set, id), mem_read32(set_word(set, id)) | (1u << (id & 31))); }
inline void clear_bit(u32 set, u32 id) { mem_write32(set_word(set, id), mem_read32(set_word(set, id)) & ~(1u << (id & 31))); }

inline u32 pass_flags(u32 pass) { return mem_read32(pass + PASS_FLAGS); }
inline void pass_set(u32 pass, u32 f) { mem_write32(pass + PASS_FLAGS, pass_flags(pass) | f); }
inline void pass_clear(u32 pass, u32 f) { mem_write32(pass + PASS_FLAGS, pass_flags(pass) & ~f); }
// Moves the pass's command pointer on by n bytes; the new position.
inline u32 advance(u32 pass, u32 n) {
    const u32 a = mem_read32(pass + PASS_CMD) + n;
    mem_write32(pass + PASS_CMD, a);
    return a;
}
// The timing of the callback registered for an opcode, 0 when none is.
inline u32 cb_timing(u32 pass, u32 op) {
    return mem_read32(pass + PASS_CALLBACKS + 4 * op) ? mem_read8(pass + PASS_TIMINGS + op) : 0;
}
inline i32 mul_shift12_64(i32 a, i32 b) { return (i32)(((i64)a * b) >> 12); }

}  // namespace g3d

// Sends a geometry command word and `n` parameter words (host values)
// through the command sender, the parameters on the guest stack.
#define G3D_SEND(cmd_, ...)                                                  \
    do {                                                                     \
        const u32 g3d_w_[] = {__VA_ARGS__};                                  \
        const u32 g3d_n_ = (u32)(sizeof g3d_w_ / sizeof g3d_w_[0]);         \
        const u32 g3d_b_ = SP_ALLOC(4 * g3d_n_);                             \
        for (u32 g3d_i_ = 0; g3d_i_ < g3d_n_; g3d_i_++) mem_write32(g3d_b_ + 4 * g3d_i_, g3d_w_[g3d_i_]); \
        R(0) = (cmd_);                                                       \
        R(1) = g3d_b_;                                                       \
        R(2) = g3d_n_;                                                       \
        CALL(gx_send_list);                                                  \
        SP_FREE(4 * g3d_n_);                                                 \
    } while (0)

// Sends a command word with `n` parameter words that lie in guest memory.
#define G3D_SEND_AT(cmd_, addr_, n_)                                         \
    do {                                                                     \
        const u32 g3d_a_ = (addr_);                                          \
        R(0) = (cmd_);                                                       \
        R(1) = g3d_a_;                                                       \
        R(2) = (n_);                                                         \
        CALL(gx_send_list);                                                  \
    } while (0)

// Runs the callback registered for an opcode with the pass state in r0,
// after clearing the skip flag; afterwards `t_` holds the (possibly
// changed) timing and `skip_` whether the callback asked to skip.
#define G3D_CALLBACK(pass_, op_)                                             \
    do {                                                                     \
        g3d::pass_clear((pass_), g3d::PF_SKIP);                              \
        R(0) = (pass_);                                                      \
        CALL_REG(mem_read32((pass_) + g3d::PASS_CALLBACKS + 4 * (op_)));     \
    } while (0)
