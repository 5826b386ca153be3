// A particle manager the way the scene loader sets one up, for tests and the
// benchmark: a bump allocator, recording texture and palette memory, the
// program's particle tables, a view matrix, and the running scene's two
// per-frame passes over the live emitters (stepping and drawing), which
// belong to the scene and are written here the way the scene runs them.
#pragma once
#include <vector>
#include "guest.h"
#include "particle_file_builder.h"
#include "program_data.h"

namespace particle_scene {

constexpr u32 ALLOCATOR = 0x02380000;          // host stand-in: bump allocation
constexpr u32 TEX_ALLOC = 0x02380030, PLTT_ALLOC = 0x02380040;
constexpr u32 HEAP = 0x02200000;
constexpr u32 FILE_AT = 0x02100000;
constexpr u32 MGR_WORD = 0x020F0000;          // the word holding the manager
constexpr u32 VIEW = 0x020F0100;              // a 4x3 view matrix
constexpr u32 POS = 0x020F0200;
constexpr u32 RANDOM = 0x027E0370;

inline u32 heap_top;
inline u32 next_vram_key;

inline void call_fn(CpuContext *ctx, GuestFn fn) {
    ctx->r[14] = 0xFFFFFFF0;
    fn(ctx);
}

// Stand-ins for the owner's allocator, the 3D library's video-memory
// allocators (key = address / 8 in the low 16 bits) and the upload
// routines, and the program's tables.
inline void install(CpuContext *) {
    heap_top = HEAP;
    next_vram_key = 0x100;
    dispatch_register_host(ALLOCATOR, 0, [](CpuContext *c) {
        const u32 size = c->r[0];
        c->r[0] = heap_top;
        heap_top += (size + 3) & ~3u;
    });
    auto vram = [](CpuContext *c) {
        c->r[0] = 0x10000u | next_vram_key;
        next_vram_key += 0x40;
    };
    dispatch_register_host(TEX_ALLOC, 0, vram);
    dispatch_register_host(PLTT_ALLOC, 0, vram);
    mem_write32(0x020574B4, TEX_ALLOC);
    mem_write32(0x020574AC, PLTT_ALLOC);
    auto nothing = [](CpuContext *) {};
    for (u32 a : {ADDR(gx_begin_load_tex), ADDR(gx_load_tex), ADDR(gx_end_load_tex), ADDR(gx_begin_load_tex_pltt),
                  ADDR(gx_load_tex_pltt), ADDR(gx_end_load_tex_pltt)})
        dispatch_register_host(a, 0, nothing);
    program_data::sine_table();
    program_data::particle_tables();
}

// A view matrix: the identity turned a little about Y and moved back.
inline void set_view(i32 s = 1060, i32 c = 3956) {
    const i32 m[12] = {c, 0, -s, 0, 4096, 0, s, 0, c, 1000, -2000, -40960};
    for (u32 i = 0; i < 12; i++) mem_write32(VIEW + 4 * i, (u32)m[i]);
}

// particle_mgr_create, particle_mgr_load and both uploads, as the scene
// loader does them; the manager's word, view matrix and attribute base set.
inline u32 make_manager(CpuContext *ctx, const std::vector<u8> &file, u32 emitters, u32 particles, u32 fixed = 0,
                        u32 lowest = 1, u32 highest = 63) {
    for (size_t i = 0; i < file.size(); i++) mem_write8(FILE_AT + (u32)i, file[i]);
    ctx->r[13] -= 8;
    mem_write32(ctx->r[13], lowest);
    mem_write32(ctx->r[13] + 4, highest);
    ctx->r[0] = ALLOCATOR;
    ctx->r[1] = emitters;
    ctx->r[2] = particles;
    ctx->r[3] = fixed;
    call_fn(ctx, particle_mgr_create);
    ctx->r[13] += 8;
    const u32 mgr = ctx->r[0];
    mem_write32(MGR_WORD, mgr);
    mem_write32(mgr + 68, VIEW);
    mem_write32(mgr + 60, 0x8000);
    ctx->r[0] = mgr;
    ctx->r[1] = FILE_AT;
    call_fn(ctx, particle_mgr_load);
    ctx->r[0] = mgr;
    call_fn(ctx, particle_mgr_upload_textures);
    ctx->r[0] = mgr;
    call_fn(ctx, particle_mgr_upload_palettes);
    return mgr;
}

inline u32 emit_at(CpuContext *ctx, u32 mgr, u32 id, i32 x, i32 y, i32 z) {
    mem_write32(POS, (u32)x);
    mem_write32(POS + 4, (u32)y);
    mem_write32(POS + 8, (u32)z);
    ctx->r[13] -= 8;
    mem_write32(ctx->r[13], 0);
    ctx->r[0] = mgr;
    ctx->r[1] = id;
    ctx->r[2] = POS;
    ctx->r[3] = 0;
    call_fn(ctx, particle_emitter_create);
    ctx->r[13] += 8;
    return ctx->r[0];
}

inline bool groups_pass(u32 em, u32 need, u32 none) {
    const u32 g = mem_read32(em + 156);
    return (g & need) == need && (g & none) == 0;
}

// The scene's step pass: start delays, the update divider and the group
// masks, then retirement of finished emitters whose lists are empty; the
// parity counts 0, 1, 0, 1 ...
inline void step_all(CpuContext *ctx, u32 word, u32 need = 0, u32 none = 0) {
    const u32 mgr = mem_read32(word);
    for (u32 em = mem_read32(mgr + 4); em != 0;) {
        const u32 next = mem_read32(em);
        const u32 header = mem_read32(mem_read32(em + 32));
        u32 state = mem_read32(em + 36);
        if (!(state & 0x10) && mem_read16(em + 76) >= mem_read16(header + 54)) {
            state |= 0x10;
            mem_write32(em + 36, state);
            mem_write16(em + 76, 0);
        }
        if (!(state & 4)) {
            const u32 divider = (mem_read32(em + 132) >> 16) & 7;
            if ((divider == 0 || divider == mem_read16(mgr + 72) + 1u) && groups_pass(em, need, none)) {
                ctx->r[0] = mgr;
                ctx->r[1] = em;
                call_fn(ctx, particle_emitter_update);
            }
        }
        state = mem_read32(em + 36);
        const u32 flags = mem_read32(header);
        const u32 duration = mem_read16(header + 64);
        const bool finished = (state & 1) || ((flags & (1u << 14)) && duration != 0 && (state & 0x10) &&
                                              mem_read16(em + 76) > duration);
        if (finished && mem_read32(em + 12) == 0 && mem_read32(em + 24) == 0) {
            ctx->r[0] = mgr + 4;
            ctx->r[1] = em;
            call_fn(ctx, particle_list_remove);
            ctx->r[0] = mgr + 16;
            ctx->r[1] = em;
            call_fn(ctx, particle_list_push_front);
        }
        em = next;
    }
    u32 parity = mem_read16(mgr + 72) + 1u;
    if (parity > 1) parity = 0;
    mem_write16(mgr + 72, (u16)parity);
}

// The scene's draw pass (no geometry commands are buffered here, so there is
// nothing to flush first): alpha blending on (bit 3 of the 3D display
// control, bits 4 and 5 off, the acknowledge bits written 0), the view
// matrix stored, and every live emitter, newest first, made current and
// drawn unless hidden or filtered out.
inline void draw_all(CpuContext *ctx, u32 word, u32 view, u32 need = 0, u32 none = 0) {
    const u32 mgr = mem_read32(word);
    mem_write16(0x04000060, (u16)((mem_read16(0x04000060) & ~0x3030u) | 8));
    mem_write32(mgr + 68, view);
    for (u32 em = mem_read32(mgr + 4); em != 0; em = mem_read32(em)) {
        mem_write32(mgr + 64, em);
        if ((mem_read32(em + 36) & 8) || !groups_pass(em, need, none)) continue;
        ctx->r[0] = mgr;
        call_fn(ctx, particle_draw_emitter);
    }
}

}  // namespace particle_scene
