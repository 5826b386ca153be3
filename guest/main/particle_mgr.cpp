// The particle library's manager: pools of emitters and particles, the
// effect definitions of one resource file bound in place, texture and
// palette upload, and the emitter lifecycle on the intrusive lists that
// every pool and list of the library rests on.
#include <initializer_list>
#include "guest.h"
#include "log.h"
#include "particle.h"

using namespace particle;

namespace {

// Where the 3D library keeps its texture- and palette-memory allocators.
constexpr u32 TEX_ALLOC_HOOK = 0x020574B4;
constexpr u32 PLTT_ALLOC_HOOK = 0x020574AC;

constexpr u32 FORMAT_4X4 = 5;
constexpr u32 FORMAT_PLTT4 = 2;

// Set by the two memory allocators below when the 3D library's allocator
// gave the failure key 0: the upload that asked then skips its copy, which
// would otherwise overwrite whatever lies at offset 0. Lives only between
// one allocation and the copy after it.
bool vram_key_failed;

void zero_fill(u32 address, u32 size) {
    for (u32 i = 0; i < size; i++) mem_write8(address + i, 0);
}

// The manager's allocator routine: a byte size in, a pointer out. An array
// placed at address 0 would have its entries written over the low vectors,
// so an allocator that gives nothing for a non-empty array stops the game.
u32 mgr_allocate(CpuContext *ctx, auto site_, u32 manager, u32 size, const char *what, u32 ret) {
    const u32 allocator = mem_read32(manager + MGR_ALLOCATOR);
    R(0) = size;
    CALL_REG(allocator, ret);
    if (R(0) == 0 && size != 0)
        rt_fatal("particle manager: the allocator at %08x returned no memory for the %s (%u bytes)", allocator,
                 what, size);
    return R(0);
}

u32 vram_alloc(CpuContext *ctx, auto site_, u32 hook, const char *what, u32 ret) {
    const u32 size = R(0);
    R(2) = 0;
    CALL_REG(mem_read32(hook), ret);
    const u32 key = R(0);
    if (key == 0) {
        vram_key_failed = true;
        log_printf("particles: no %s memory for %u bytes; the upload is skipped\n", what, size);
    }
    return (key & 0xFFFF) * 8;
}

}  // namespace

// particle_tex_vram_alloc(size, compressed) -> byte offset in texture memory.
GUEST_FN(main, 0x020123A4, ARM, particle_tex_vram_alloc) {
    PUSH(LR);
    R(0) = vram_alloc(ctx, site_, TEX_ALLOC_HOOK, "texture", NEXT_SITE());
    POP_RETURN();
}

// particle_pltt_vram_alloc(size, four_colour) -> byte offset in palette memory.
GUEST_FN(main, 0x020123C8, ARM, particle_pltt_vram_alloc) {
    PUSH(LR);
    R(0) = vram_alloc(ctx, site_, PLTT_ALLOC_HOOK, "palette", NEXT_SITE());
    POP_RETURN();
}

// particle_mgr_create(allocator, emitters, particles, fixed id; lowest id,
// highest id on the stack) -> manager. Every record of both pools starts in
// its free list, the last record of each block first.
GUEST_FN(main, 0x020123EC, THUMB, particle_mgr_create) {
    PUSH(4-7, LR);
    const u32 allocator = R(0);
    const u32 emitters = R(1), particles = R(2), fixed_id = R(3);
    const u32 lowest = STACK_ARG(4) & 0xFFFF, highest = STACK_ARG(5) & 0xFFFF;
    R(0) = MGR_SIZE;
    CALL_REG(allocator);
    const u32 mgr = R(0);
    // Without memory the manager would be built over address 0 and every
    // later list operation would write the low vectors.
    if (mgr == 0) rt_fatal("particle manager: the allocator at %08x returned no memory for the manager", allocator);
    zero_fill(mgr, MGR_SIZE);
    mem_write16(mgr + MGR_EMITTER_COUNT, (u16)emitters);
    mem_write16(mgr + MGR_PARTICLE_COUNT, (u16)particles);
    u32 ids = lowest & 63;
    ids |= (highest & 63) << 6;
    ids |= (ids & 63) << 12;
    ids |= (fixed_id & 63) << 18;
    mem_write32(mgr + MGR_POLY_IDS, ids);
    mem_write32(mgr + MGR_ALLOCATOR, allocator);
    for (u32 list : {MGR_ACTIVE, MGR_FREE_EMITTERS, MGR_FREE_PARTICLES}) {
        mem_write32(mgr + list + LIST_FIRST, 0);
        mem_write32(mgr + list + LIST_COUNT, 0);
    }
    mem_write32(mgr + MGR_POLY_ATTR, 0);
    mem_write16(mgr + MGR_PARITY, 0);

    struct Pool { u32 count, size, list; } pools[2] = {{emitters, EMITTER_SIZE, MGR_FREE_EMITTERS},
                                                        {particles, PARTICLE_SIZE, MGR_FREE_PARTICLES}};
    for (const Pool &p : pools) {
        R(0) = p.count * p.size;
        CALL_REG(mem_read32(mgr + MGR_ALLOCATOR));
        const u32 block = R(0);
        if (block == 0 && (i32)p.count > 0)
            rt_fatal("particle manager: the allocator at %08x returned no memory for %u records of %u bytes",
                     allocator, p.count, p.size);
        if ((i32)p.count > 0) zero_fill(block, p.count * p.size);
        for (i32 i = 0; i < (i32)p.count; i++) {
            R(0) = mgr + p.list;
            R(1) = block + (u32)i * p.size;
            CALL(particle_list_push_front);
            LOOP_BACK();
        }
    }
    mem_write32(mgr + MGR_RESOURCES, 0);
    mem_write32(mgr + MGR_TEXTURES, 0);
    mem_write16(mgr + MGR_RESOURCE_COUNT, 0);
    mem_write16(mgr + MGR_TEXTURE_COUNT, 0);
    R(0) = mgr;
    POP_RETURN();
}

// particle_mgr_bind_resources(manager, file, reuse): points every effect's
// entry at its records in the file. With reuse the arrays of an earlier
// load of the same file are rewritten in place and the textures kept.
GUEST_FN(main, 0x02012508, THUMB, particle_mgr_bind_resources) {
    PUSH(4-7, LR);
    const u32 mgr = R(0), file = R(1), reuse = R(2);
    const u32 count = mem_read16(file + FILE_RESOURCE_COUNT);
    const u32 textures = mem_read16(file + FILE_TEXTURE_COUNT);
    mem_write16(mgr + MGR_RESOURCE_COUNT, (u16)count);
    mem_write16(mgr + MGR_TEXTURE_COUNT, (u16)textures);
    if (reuse == 0) {
        const u32 array = mgr_allocate(ctx, site_, mgr, count * RES_SIZE, "effect definitions", NEXT_SITE());
        mem_write32(mgr + MGR_RESOURCES, array);
        zero_fill(array, count * RES_SIZE);
    }
    const u32 resources = mem_read32(mgr + MGR_RESOURCES);
    u32 offset = FILE_HEADER_SIZE;
    for (u32 i = 0; i < count; i++) {
        const u32 entry = resources + i * RES_SIZE;
        mem_write32(entry + RES_HEADER, file + offset);
        const u32 flags = mem_read32(file + offset + HDR_FLAGS);
        offset += HEADER_SIZE;
        static constexpr struct { u32 bit, size, field; } records[] = {
            {8, 12, RES_SCALE}, {9, 12, RES_COLOR}, {10, 8, RES_ALPHA}, {11, 12, RES_TEXTURE}, {16, 24, RES_CHILD}};
        for (const auto &r : records) {
            if ((flags >> r.bit) & 1) {
                mem_write32(entry + r.field, file + offset);
                offset += r.size;
            } else {
                mem_write32(entry + r.field, 0);
            }
        }
        const u32 behaviours = (u32)__builtin_popcount((flags >> 24) & 63);
        mem_write16(entry + RES_BEHAVIOUR_COUNT, (u16)behaviours);
        if (behaviours == 0) {
            mem_write32(entry + RES_BEHAVIOURS, 0);
        } else {
            if (reuse == 0)
                mem_write32(entry + RES_BEHAVIOURS, mgr_allocate(ctx, site_, mgr, behaviours * 8, "behaviours", NEXT_SITE()));
            u32 slot = mem_read32(entry + RES_BEHAVIOURS);
            const u32 apply[6] = {FN_PTR(particle_behaviour_gravity), FN_PTR(particle_behaviour_random),
                                  FN_PTR(particle_behaviour_magnet),  FN_PTR(particle_behaviour_spin),
                                  FN_PTR(particle_behaviour_plane),   FN_PTR(particle_behaviour_converge)};
            static constexpr u32 sizes[6] = {8, 8, 16, 4, 8, 16};
            for (u32 b = 0; b < 6; b++) {
                if (!((flags >> (24 + b)) & 1)) continue;
                mem_write32(slot, apply[b]);
                mem_write32(slot + 4, file + offset);
                slot += 8;
                offset += sizes[b];
            }
        }
        LOOP_BACK();
    }
    if (reuse == 0) {
        const u32 array = mgr_allocate(ctx, site_, mgr, textures * TEX_SIZE, "textures", NEXT_SITE());
        mem_write32(mgr + MGR_TEXTURES, array);
        zero_fill(array, textures * TEX_SIZE);
        for (u32 j = 0; j < textures; j++) {
            const u32 entry = array + j * TEX_SIZE;
            const u32 record = file + offset;
            const u32 params = mem_read32(record + TEXREC_PARAMS);
            mem_write32(entry + TEX_HEADER, record);
            mem_write16(entry + TEX_WIDTH, (u16)lsl_reg(1, ((params >> 4) & 15) + 3));
            mem_write16(entry + TEX_HEIGHT, (u16)lsl_reg(1, ((params >> 8) & 15) + 3));
            mem_write32(entry + TEX_PARAMS, params);
            offset += mem_read32(record + TEXREC_TOTAL_SIZE);
            LOOP_BACK();
        }
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02012710, THUMB, particle_mgr_load) {
    R(2) = 0;
    TAIL(particle_mgr_bind_resources);
}

GUEST_FN(main, 0x0201271C, THUMB, particle_mgr_rebind) {
    R(2) = 1;
    TAIL(particle_mgr_bind_resources);
}

// particle_mgr_upload_textures_with(manager, allocate(size, compressed)) -> 1.
// A texture that names another one's image shares its memory.
GUEST_FN(main, 0x02012728, THUMB, particle_mgr_upload_textures_with) {
    PUSH(4-7, LR);
    const u32 mgr = R(0), allocate = R(1);
    CALL(gx_begin_load_tex);
    const u32 textures = mem_read32(mgr + MGR_TEXTURES);
    const u32 count = mem_read16(mgr + MGR_TEXTURE_COUNT);
    for (u32 j = 0; j < count; j++) {
        const u32 entry = textures + j * TEX_SIZE;
        const u32 record = mem_read32(entry + TEX_HEADER);
        const u32 params = mem_read32(record + TEXREC_PARAMS);
        if (params & TEXPARAM_SHARED) {
            const u32 other = textures + ((params >> 18) & 255) * TEX_SIZE;
            mem_write32(entry + TEX_IMAGE, mem_read32(other + TEX_IMAGE));
        } else {
            const u32 size = mem_read32(record + TEXREC_IMAGE_SIZE);
            vram_key_failed = false;
            R(0) = size;
            R(1) = (params & 15) == FORMAT_4X4 ? 1 : 0;
            CALL_REG(allocate);
            const u32 address = R(0);
            if (!vram_key_failed) {
                R(0) = record + TEXREC_SIZE;
                R(1) = address;
                R(2) = size;
                CALL(gx_load_tex);
            }
            mem_write32(entry + TEX_IMAGE, address);
        }
        LOOP_BACK();
    }
    CALL(gx_end_load_tex);
    R(0) = 1;
    POP_RETURN();
}

// particle_mgr_upload_palettes_with(manager, allocate(size, four_colour)) -> 1.
GUEST_FN(main, 0x020127A4, THUMB, particle_mgr_upload_palettes_with) {
    PUSH(4-7, LR);
    const u32 mgr = R(0), allocate = R(1);
    CALL(gx_begin_load_tex_pltt);
    const u32 textures = mem_read32(mgr + MGR_TEXTURES);
    const u32 count = mem_read16(mgr + MGR_TEXTURE_COUNT);
    for (u32 j = 0; j < count; j++) {
        const u32 entry = textures + j * TEX_SIZE;
        const u32 record = mem_read32(entry + TEX_HEADER);
        const u32 params = mem_read32(record + TEXREC_PARAMS);
        const u32 size = mem_read32(record + TEXREC_PALETTE_SIZE);
        u32 address = 0;
        if (size != 0) {
            vram_key_failed = false;
            R(0) = size;
            R(1) = (params & 15) == FORMAT_PLTT4 ? 1 : 0;
            CALL_REG(allocate);
            address = R(0);
            if (!vram_key_failed) {
                R(0) = record + mem_read32(record + TEXREC_PALETTE_OFFSET);
                R(1) = address;
                R(2) = size;
                CALL(gx_load_tex_pltt);
            }
        }
        mem_write32(entry + TEX_PALETTE, address);
        LOOP_BACK();
    }
    CALL(gx_end_load_tex_pltt);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02012810, THUMB, particle_mgr_upload_textures) {
    R(1) = FN_PTR(particle_tex_vram_alloc);
    TAIL(particle_mgr_upload_textures_with);
}

GUEST_FN(main, 0x02012820, THUMB, particle_mgr_upload_palettes) {
    R(1) = FN_PTR(particle_pltt_vram_alloc);
    TAIL(particle_mgr_upload_palettes_with);
}

// particle_emitter_create(manager, effect id, position, user; callback on
// the stack) -> emitter or 0. A self-ending effect is made live but its
// creator gets 0: nobody holds a reference to it.
GUEST_FN(main, 0x02012830, ARM, particle_emitter_create) {
    PUSH(4-8, LR);
    const u32 mgr = R(0), id = R(1), position = R(2), user = R(3);
    const u32 callback = STACK_ARG(4);
    // The game never checks the id; one past the file's effects would
    // initialise the emitter from whatever follows the resource array.
    if (id >= mem_read16(mgr + MGR_RESOURCE_COUNT)) {
        static bool reported;
        if (!reported) {
            reported = true;
            log_printf("particles: effect %u asked of a manager with %u effects; nothing is started\n", id,
                       mem_read16(mgr + MGR_RESOURCE_COUNT));
        }
        R(0) = 0;
        POP_RETURN();
    }
    if (mem_read32(mgr + MGR_FREE_EMITTERS + LIST_FIRST) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mgr + MGR_FREE_EMITTERS;
    CALL(particle_list_pop_front);
    const u32 emitter = R(0);
    const u32 resource = mem_read32(mgr + MGR_RESOURCES) + id * RES_SIZE;
    R(0) = emitter;
    R(1) = resource;
    R(2) = position;
    CALL(particle_emitter_init);
    mem_write32(emitter + EM_POLY_ATTR, mem_read32(mgr + MGR_POLY_ATTR));
    if (callback) {
        R(0) = emitter;
        R(1) = user;
        CALL_REG(callback);
    }
    R(0) = mgr + MGR_ACTIVE;
    R(1) = emitter;
    CALL(particle_list_push_front);
    const u32 flags = mem_read32(mem_read32(resource + RES_HEADER) + HDR_FLAGS);
    R(0) = (flags & FLAG_SELF_ENDING) ? 0 : emitter;
    POP_RETURN();
}

// particle_emitter_init(emitter, resource entry, position).
GUEST_FN(main, 0x0200F734, ARM, particle_emitter_init) {
    const u32 em = R(0), resource = R(1), position = R(2);
    const u32 header = mem_read32(resource + RES_HEADER);
    mem_write32(em + EM_RESOURCE, resource);
    mem_write32(em + EM_STATE, 0);
    for (u32 i = 0; i < 12; i += 4)
        mem_write32(em + EM_POSITION + i, mem_read32(header + HDR_OFFSET + i) + mem_read32(position + i));
    for (u32 i = 0; i < 12; i += 4) {
        mem_write32(em + EM_VELOCITY + i, 0);
        mem_write32(em + EM_TRANSLATION + i, 0);
    }
    mem_write16(em + EM_AGE, 0);
    mem_write16(em + EM_REMAINDER, 0);
    for (u32 i = 0; i < 6; i += 2) mem_write16(em + EM_AXIS + i, mem_read16(header + HDR_AXIS + i));
    mem_write16(em + EM_ANGLE, mem_read16(header + HDR_ANGLE));
    for (u32 i = 0; i < 16; i += 4) mem_write32(em + EM_PER_EMISSION + i, mem_read32(header + HDR_PER_EMISSION + i));
    mem_write32(em + EM_SPEED_OUT, mem_read32(header + HDR_SPEED_OUT));
    mem_write32(em + EM_SPEED_AXIAL, mem_read32(header + HDR_SPEED_AXIAL));
    mem_write32(em + EM_SCALE, mem_read32(header + HDR_SCALE));
    mem_write16(em + EM_LIFE, mem_read16(header + HDR_LIFE));
    mem_write16(em + EM_TINT, 0x7FFF);
    mem_write32(em + EM_TIMING, (u32)mem_read8(header + HDR_INTERVAL) | (u32)mem_read8(header + HDR_INTERVAL + 1) << 8);
    mem_write32(em + EM_PLANE_Y, 0x80000000u);
    const u32 tex = mem_read32(header + HDR_TEX_WORD), flip = mem_read32(header + HDR_FLIP_WORD);
    u32 s = 4096u << ((tex >> 24) & 3), t = 4096u << ((tex >> 26) & 3);
    if (flip & 1) s = 0u - s;
    if (flip & 2) t = 0u - t;
    mem_write16(em + EM_EXTENT_S, (u16)s);
    mem_write16(em + EM_EXTENT_T, (u16)t);
    if (mem_read32(header + HDR_FLAGS) & FLAG_CHILDREN) {
        const u32 c = mem_read32(mem_read32(resource + RES_CHILD) + CHILD_TEX_WORD);
        u32 cs = 4096u << (c & 3), ct = 4096u << ((c >> 2) & 3);
        if (c & 0x10) cs = 0u - cs;
        if (c & 0x20) ct = 0u - ct;
        mem_write16(em + EM_CHILD_EXTENT_S, (u16)cs);
        mem_write16(em + EM_CHILD_EXTENT_T, (u16)ct);
    }
    mem_write32(em + NODE_NEXT, 0);
    mem_write32(em + NODE_PREVIOUS, 0);
    for (u32 list : {EM_PARENTS, EM_CHILDREN}) {
        mem_write32(em + list + LIST_FIRST, 0);
        mem_write32(em + list + LIST_COUNT, 0);
    }
    for (u32 i = 0; i < 16; i += 4) mem_write32(em + EM_CALLBACK + i, 0);
    mem_write16(em + EM_BOX_YAW, mem_read16(header + HDR_BOX_YAW));
    mem_write16(em + EM_BOX_YAW + 2, 0);
    RETURN();
}

// particle_emitter_delete(manager, emitter): its particles and the emitter
// go back to the free lists at once.
GUEST_FN(main, 0x020128BC, ARM, particle_emitter_delete) {
    PUSH(4-6, LR);
    const u32 mgr = R(0), em = R(1);
    for (u32 list : {EM_PARENTS, EM_CHILDREN}) {
        for (;;) {
            R(0) = em + list;
            CALL(particle_list_pop_front);
            if (R(0) == 0) break;
            R(1) = R(0);
            R(0) = mgr + MGR_FREE_PARTICLES;
            CALL(particle_list_push_front);
            LOOP_BACK();
        }
    }
    R(0) = mgr + MGR_ACTIVE;
    R(1) = em;
    CALL(particle_list_remove);
    R(1) = R(0);
    R(0) = mgr + MGR_FREE_EMITTERS;
    CALL(particle_list_push_front);
    POP_RETURN();
}

// particle_emitter_place_and_emit(manager, emitter, position): one emission
// at once, outside the per-frame step.
GUEST_FN(main, 0x02012934, ARM, particle_emitter_place_and_emit) {
    PUSH(4, LR);
    const u32 mgr = R(0), em = R(1), position = R(2);
    const u32 header = mem_read32(mem_read32(em + EM_RESOURCE) + RES_HEADER);
    for (u32 i = 0; i < 12; i += 4)
        mem_write32(em + EM_POSITION + i, mem_read32(header + HDR_OFFSET + i) + mem_read32(position + i));
    R(0) = mgr;
    R(1) = em;
    R(2) = mgr + MGR_FREE_PARTICLES;
    CALL(particle_emitter_emit_now);
    POP_RETURN();
}

// particle_emitter_emit_now(manager, emitter, source list): the emission
// routine takes (emitter, source list, view matrix, manager).
GUEST_FN(main, 0x0201049C, ARM, particle_emitter_emit_now) {
    const u32 mgr = R(0);
    R(0) = R(1);
    R(1) = R(2);
    R(2) = mem_read32(mgr + MGR_VIEW);
    R(3) = mgr;
    TAIL(particle_emitter_emit);
}

// particle_emitter_set_segment(emitter, a, b): a cylinder shape stretched
// between two points; other shapes are left alone.
GUEST_FN(main, 0x020104B8, ARM, particle_emitter_set_segment) {
    PUSH(4-6, LR);
    const u32 em = R(0), a = R(1), b = R(2);
    const u32 header = mem_read32(mem_read32(em + EM_RESOURCE) + RES_HEADER);
    const u32 shape = mem_read32(header + HDR_FLAGS) & 15;
    if (shape != 6 && shape != 7) POP_RETURN();
    for (u32 i = 0; i < 12; i += 4)
        mem_write32(em + EM_POSITION + i, (u32)((i32)(mem_read32(a + i) + mem_read32(b + i)) / 2));
    R(0) = a;
    R(1) = b;
    CALL(vec_distance);
    mem_write32(em + EM_SIZE2, (u32)((i32)R(0) / 2));
    const u32 d = SP_ALLOC(16);
    for (u32 i = 0; i < 12; i += 4) mem_write32(d + i, mem_read32(b + i) - mem_read32(a + i));
    R(0) = d;
    R(1) = d;
    CALL(vec_normalize);
    for (u32 i = 0; i < 3; i++) mem_write16(em + EM_AXIS + 2 * i, (u16)mem_read32(d + 4 * i));
    SP_FREE(16);
    POP_RETURN();
}

// particle_list_push_front(list, node).
GUEST_FN(main, 0x0201228C, ARM, particle_list_push_front) {
    const u32 list = R(0), node = R(1);
    const u32 first = mem_read32(list + LIST_FIRST);
    if (first) {
        mem_write32(node + NODE_NEXT, first);
        mem_write32(node + NODE_PREVIOUS, 0);
        mem_write32(first + NODE_PREVIOUS, node);
        mem_write32(list + LIST_FIRST, node);
    } else {
        mem_write32(list + LIST_FIRST, node);
        mem_write32(list + LIST_LAST, node);
        mem_write32(node + NODE_NEXT, 0);
        mem_write32(node + NODE_PREVIOUS, 0);
    }
    mem_write32(list + LIST_COUNT, mem_read32(list + LIST_COUNT) + 1);
    RETURN();
}

// particle_list_pop_front(list) -> node or 0. The node keeps its links.
GUEST_FN(main, 0x020122D8, ARM, particle_list_pop_front) {
    const u32 list = R(0);
    const u32 node = mem_read32(list + LIST_FIRST);
    if (node) {
        const u32 next = mem_read32(node + NODE_NEXT);
        mem_write32(list + LIST_FIRST, next);
        if (next) mem_write32(next + NODE_PREVIOUS, 0);
        else mem_write32(list + LIST_LAST, 0);
        mem_write32(list + LIST_COUNT, mem_read32(list + LIST_COUNT) - 1);
    }
    R(0) = node;
    RETURN();
}

// particle_list_remove(list, node) -> node, which keeps its links.
GUEST_FN(main, 0x02012320, ARM, particle_list_remove) {
    const u32 list = R(0), node = R(1);
    const u32 next = mem_read32(node + NODE_NEXT), previous = mem_read32(node + NODE_PREVIOUS);
    const bool is_first = mem_read32(list + LIST_FIRST) == node;
    if (next) {
        if (is_first) {
            mem_write32(list + LIST_FIRST, next);
            mem_write32(next + NODE_PREVIOUS, 0);
        } else {
            mem_write32(next + NODE_PREVIOUS, previous);
            mem_write32(previous + NODE_NEXT, next);
        }
    } else if (is_first) {
        mem_write32(list + LIST_FIRST, 0);
        mem_write32(list + LIST_LAST, 0);
    } else {
        mem_write32(previous + NODE_NEXT, 0);
        mem_write32(list + LIST_LAST, mem_read32(mem_read32(list + LIST_LAST) + NODE_PREVIOUS));
    }
    mem_write32(list + LIST_COUNT, mem_read32(list + LIST_COUNT) - 1);
    R(0) = node;
    RETURN();
}
