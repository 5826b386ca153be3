// A resource slot for screens that show one model after another: a fixed
// file buffer and texture, 4x4 texture and palette VRAM reserved once, into
// which each model is loaded and whose VRAM its textures reuse.
#include "guest.h"
#include "log.h"

namespace {

// ResVramSlot fields.
constexpr u32 RS_BUFFER = 0, RS_CAPACITY = 4, RS_TEX_KEY = 8, RS_TEX4X4_KEY = 12, RS_PLTT_KEY = 16;
constexpr u32 RS_FILE_SIZE = 20, RS_TEX_SIZE = 24, RS_TEX4X4_SIZE = 28, RS_PLTT_SIZE = 32;
constexpr u32 RS_BIT15 = 36, RS_OWNS_BUFFER = 37;

// Texture block fields.
constexpr u32 TB_TEX_FLAGS = 16, TB_TEX4X4_FLAGS = 32, TB_PLTT_FLAGS = 50;

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 TEX_ALLOC_HOOK = 0x020574B4, PLTT_ALLOC_HOOK = 0x020574AC;
constexpr u32 KEY_4X4 = 0x80000000u;

// A key's high half is its size (16-byte units for textures, 8 for
// palettes). A bound part larger than its reservation would overwrite the
// VRAM after it, so such a part is not bound.
u32 fit_key(u32 reservation, u32 units, const char *what) {
    if (reservation == 0) return 0;
    const u32 reserved = (reservation >> 16) & 0x7FFF;
    if (units > reserved) {
        log_printf("resource slot: %s of %u units exceeds the %u reserved; not bound\n", what, units, reserved);
        return 0;
    }
    return (units << 16) | (reservation & 0xFFFF);
}

}  // namespace

GUEST_FN(ov000, 0x02079E78, THUMB, res_slot_clear) {
    for (u32 i = 0; i <= RS_PLTT_SIZE; i += 4) mem_write32(R(0) + i, 0);
    mem_write8(R(0) + RS_BIT15, 0);
    mem_write8(R(0) + RS_OWNS_BUFFER, 0);
    RETURN();
}

GUEST_FN(ov000, 0x02079E9C, THUMB, res_slot_init) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(res_slot_clear);
    const u32 frame = SP_ALLOC(16);
    mem_write32(frame + 0, STACK_ARG(4));
    mem_write32(frame + 4, STACK_ARG(5));
    mem_write32(frame + 8, STACK_ARG(6));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(res_slot_setup);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079EDC, THUMB, res_slot_release) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + RS_OWNS_BUFFER) != 0) {
        R(0) = mem_read32(SCENE_HEAP_WORD);
        R(1) = mem_read32(R(4) + RS_BUFFER);
        CALL(exp_heap_free);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079EFC, THUMB, res_slot_setup) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);  // capacity
    R(6) = R(2);  // texture size
    R(7) = R(3);  // 4x4 texture size
    const u32 pltt = STACK_ARG(4), four_colour = STACK_ARG(5) & 0xFF, buffer = STACK_ARG(6);
    if (buffer != 0) {
        mem_write32(R(4) + RS_BUFFER, buffer);
    } else {
        R(0) = mem_read32(SCENE_HEAP_WORD);
        R(1) = R(5);
        R(2) = 4;
        CALL(exp_heap_alloc);
        mem_write32(R(4) + RS_BUFFER, R(0));
        mem_write8(R(4) + RS_OWNS_BUFFER, 1);
    }
    mem_write32(R(4) + RS_CAPACITY, R(5));
    u32 key = 0;
    if (R(6) != 0) {
        R(0) = R(6);
        R(1) = 0;
        R(2) = 0;
        CALL_REG(mem_read32(TEX_ALLOC_HOOK));
        key = R(0);
    }
    mem_write32(R(4) + RS_TEX_KEY, key);
    key = 0;
    if (R(7) != 0) {
        R(0) = R(7);
        R(1) = 1;
        R(2) = 0;
        CALL_REG(mem_read32(TEX_ALLOC_HOOK));
        key = R(0);
    }
    mem_write32(R(4) + RS_TEX4X4_KEY, key);
    key = 0;
    if (pltt != 0) {
        R(0) = (pltt + 15) & ~15u;
        R(1) = four_colour != 0 ? 1 : 0;
        R(2) = four_colour != 0 ? 1 : 0;
        CALL_REG(mem_read32(PLTT_ALLOC_HOOK));
        key = R(0);
    }
    mem_write32(R(4) + RS_PLTT_KEY, key);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079F9C, THUMB, res_slot_load_file) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);  // a
    const u32 b = R(3), c = STACK_ARG(5) & 0xFF, d = STACK_ARG(6) & 0xFF;
    const u32 frame = SP_ALLOC(16);
    mem_write32(frame, STACK_ARG(4) & 0xFF);
    R(0) = R(1);
    R(1) = mem_read32(R(4) + RS_BUFFER);
    R(2) = mem_read32(R(4) + RS_CAPACITY);
    R(3) = R(4) + RS_FILE_SIZE;
    CALL(file_load_align16);
    mem_write32(frame + 0, d);
    mem_write32(frame + 4, R(4));
    mem_write32(frame + 8, 0);
    R(0) = mem_read32(R(4) + RS_BUFFER);
    R(1) = R(5);
    R(2) = b;
    R(3) = c;
    CALL(model_res_setup);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079FD8, THUMB, res_slot_bind_textures) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(5);
    CALL(g3d_tex_get_data_size);
    mem_write32(R(4) + RS_TEX_SIZE, (R(0) + 15) & ~15u);
    R(0) = R(5);
    CALL(g3d_tex_get_4x4_data_size);
    mem_write32(R(4) + RS_TEX4X4_SIZE, (R(0) + 15) & ~15u);
    R(0) = R(5);
    CALL(g3d_pltt_get_data_size);
    mem_write32(R(4) + RS_PLTT_SIZE, (R(0) + 7) & ~7u);

    const u32 tex = mem_read32(R(4) + RS_TEX_SIZE), tex4x4 = mem_read32(R(4) + RS_TEX4X4_SIZE);
    const u32 pltt = mem_read32(R(4) + RS_PLTT_SIZE);
    u32 tex_key = 0, tex4x4_key = 0, pltt_key = 0;
    if (tex != 0) {
        tex_key = fit_key(mem_read32(R(4) + RS_TEX_KEY), tex >> 4, "texture data");
        mem_write16(R(5) + TB_TEX_FLAGS, mem_read16(R(5) + TB_TEX_FLAGS) & ~1u);
    }
    if (tex4x4 != 0) {
        tex4x4_key = fit_key(mem_read32(R(4) + RS_TEX4X4_KEY), tex4x4 >> 4, "4x4 texture data");
        if (tex4x4_key != 0) tex4x4_key |= KEY_4X4;
        mem_write16(R(5) + TB_TEX_FLAGS, mem_read16(R(5) + TB_TEX_FLAGS) & ~1u);
    }
    if (pltt != 0) {
        pltt_key = fit_key(mem_read32(R(4) + RS_PLTT_KEY), pltt >> 3, "palette data");
        mem_write16(R(5) + TB_PLTT_FLAGS, mem_read16(R(5) + TB_PLTT_FLAGS) & ~1u);
    }
    mem_write8(R(4) + RS_BIT15, (mem_read16(R(5) + TB_TEX4X4_FLAGS) >> 15) & 1);
    if (tex_key != 0 || tex4x4_key != 0) {
        R(0) = R(5);
        R(1) = tex_key;
        R(2) = tex4x4_key;
        CALL(g3d_tex_set_keys);
        R(0) = R(5);
        R(1) = 1;
        CALL(g3d_tex_load);
    }
    if (pltt_key != 0) {
        R(0) = R(5);
        R(1) = pltt_key;
        CALL(g3d_pltt_set_key);
        R(0) = R(5);
        R(1) = 1;
        CALL(g3d_pltt_load);
    }
    POP_RETURN();
}
