// Geometry command lists: building a packed list in memory one command at
// a time, closing it, and sending it to the geometry FIFO by DMA in chunks
// that the FIFO's less-than-half-full interrupt paces, so the caller's
// thread goes on while the list goes out.
#include <initializer_list>
#include "guest.h"
#include "guest_wait.h"

// The older name of the chunked sender.
GUEST_ALIAS(gx_dma_send_paced, gx_send_list_async);

namespace {

enum : u32 {
    REG_GXFIFO = 0x04000400,
    REG_GXSTAT = 0x04000600,
    GXSTAT_LESS_THAN_HALF = 1u << 25,
    GXSTAT_IRQ_MODE_MASK = 0xC0000000,
    GXSTAT_IRQ_LESS_THAN_HALF = 0x40000000,
    IRQ_GXFIFO = 0x200000,

    // GxListSendState
    SEND_STATE = 0x027E0200,
    S_BUSY = 0,
    S_CHANNEL = 4,
    S_SOURCE = 8,
    S_REMAINING = 12,
    S_CALLBACK = 16,
    S_ARGUMENT = 20,
    S_OLD_IRQ_MODE = 24,
    S_OLD_HANDLER = 28,

    CHUNK_MAX = 472,              // 118 words: less than half the FIFO
    SEND_CHUNK = 0x84400000,      // 32-bit, source increment, destination fixed, immediate
    SEND_LAST_CHUNK = 0xC4400000, // the same with the interrupt at the end

    // GxCmdListBuilder
    B_CMD = 0,
    B_PARAM = 4,
    B_START = 8,
    B_LIMIT = 12,
    B_PARAM_FLAG = 16,
};

u32 state(u32 field) { return mem_read32(SEND_STATE + field); }
void set_state(u32 field, u32 value) { mem_write32(SEND_STATE + field, value); }

}  // namespace

// r0 = channel, r1 = list, r2 = size in bytes, r3 = callback or 0, stack
// word 0 = its argument. Sends the first chunk at once; the FIFO interrupt
// sends the others and the end of the last one calls the callback. Only
// whole words are sent: trailing bytes that make no word are left out (a
// chunk of less than a word would read as the largest DMA count).
GUEST_FN(main, 0x02007690, ARM, gx_send_list_async) {
    const u32 argument = STACK_ARG(4);
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2) & ~3u;
    R(7) = R(3);
    R(8) = argument;
    if (R(6) == 0) {
        if (R(7) != 0) {
            R(0) = R(8);
            CALL_REG(R(7));
        }
        POP_RETURN();
    }

    // One send at a time, of either kind: the previous one's completion
    // clears the busy word.
    while (state(S_BUSY) != 0) LOOP_BACK();
    if (!(mem_read32(REG_GXSTAT) & GXSTAT_LESS_THAN_HALF)) {
        const u64 start = guest_wait_begin();
        while (!(mem_read32(REG_GXSTAT) & GXSTAT_LESS_THAN_HALF)) {
            LOOP_BACK();
            guest_wait_round(start, "the geometry FIFO to drain");
        }
    }
    set_state(S_BUSY, 1);
    set_state(S_CHANNEL, R(4));
    set_state(S_SOURCE, R(5));
    set_state(S_REMAINING, R(6));
    set_state(S_CALLBACK, R(7));
    set_state(S_ARGUMENT, R(8));

    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = 0;
    CALL(dma_check_source);
    R(0) = R(4);
    CALL(dma_wait);

    // Handler, interrupt mode and first chunk all in place before the first
    // FIFO interrupt can be taken.
    const u32 saved = IRQ_DISABLE();
    set_state(S_OLD_IRQ_MODE, mem_read32(REG_GXSTAT) >> 30);
    R(0) = IRQ_GXFIFO;
    CALL(os_get_irq_handler);
    set_state(S_OLD_HANDLER, R(0));
    mem_write32(REG_GXSTAT, (mem_read32(REG_GXSTAT) & ~GXSTAT_IRQ_MODE_MASK) | GXSTAT_IRQ_LESS_THAN_HALF);
    R(0) = IRQ_GXFIFO;
    R(1) = FN_PTR(gx_send_list_chunk);
    CALL(os_set_irq_handler);
    R(0) = IRQ_GXFIFO;
    CALL(os_enable_irq_mask);
    CALL(gx_send_list_chunk);
    IRQ_RESTORE(saved);
    POP_RETURN();
}

// The geometry FIFO interrupt handler during a send: the next chunk of at
// most 472 bytes; the last one ends with an interrupt whose handler
// finishes the send.
GUEST_FN(main, 0x02007788, ARM, gx_send_list_chunk) {
    PUSH(4, LR);
    const u32 remaining = state(S_REMAINING);
    if (remaining == 0) POP_RETURN();
    const u32 chunk = remaining <= CHUNK_MAX - 1 ? remaining : CHUNK_MAX;
    const u32 source = state(S_SOURCE);
    set_state(S_REMAINING, remaining - chunk);
    set_state(S_SOURCE, source + chunk);
    R(4) = state(S_CHANNEL);
    u32 control = SEND_CHUNK | chunk >> 2;
    if (remaining - chunk == 0) {
        R(0) = R(4);
        R(1) = FN_PTR(gx_send_list_chunk_done);
        R(2) = 0;
        CALL(os_set_dma_handler);
        control = SEND_LAST_CHUNK | chunk >> 2;
    }
    R(0) = R(4);
    R(1) = source;
    R(2) = REG_GXFIFO;
    R(3) = control;
    CALL(dma_set_regs_locked);
    R(0) = IRQ_GXFIFO;
    CALL(os_clear_irq_request);
    POP_RETURN();
}

// End of the last chunk's DMA: the FIFO interrupt goes back to what it was
// before the send, the send is over, then the user callback.
GUEST_FN(main, 0x02007834, ARM, gx_send_list_chunk_done) {
    PUSH(LR);
    R(0) = IRQ_GXFIFO;
    CALL(os_disable_irq_mask);
    mem_write32(REG_GXSTAT, (mem_read32(REG_GXSTAT) & ~GXSTAT_IRQ_MODE_MASK) | state(S_OLD_IRQ_MODE) << 30);
    R(0) = IRQ_GXFIFO;
    R(1) = state(S_OLD_HANDLER);
    CALL(os_set_irq_handler);
    set_state(S_BUSY, 0);
    const u32 callback = state(S_CALLBACK);
    if (callback != 0) {
        R(0) = state(S_ARGUMENT);
        CALL_REG(callback);
    }
    POP_RETURN();
}

// Completion of the single FIFO-timed list DMA: the send is over, then the
// user callback.
GUEST_FN(main, 0x02007894, ARM, gx_send_list_done) {
    PUSH(LR);
    set_state(S_BUSY, 0);
    const u32 callback = state(S_CALLBACK);
    if (callback != 0) {
        R(0) = state(S_ARGUMENT);
        CALL_REG(callback);
    }
    POP_RETURN();
}

// r0 = builder, r1 = buffer, r2 = limit (kept, never read).
GUEST_FN(main, 0x02007100, ARM, gx_cmdlist_open) {
    mem_write32(R(0) + B_LIMIT, R(2));
    mem_write32(R(0) + B_START, R(1));
    mem_write32(R(0) + B_CMD, R(1));
    mem_write32(R(0) + B_PARAM, R(1) + 4);
    mem_write32(R(0) + B_PARAM_FLAG, 0);
    RETURN();
}

// r0 = builder. Fills the current command word with no-operation commands,
// appends the zero parameter word when the flag asks for it, and returns
// the list size in bytes (0 when nothing was written).
GUEST_FN(main, 0x02007120, ARM, gx_cmdlist_close) {
    const u32 b = R(0);
    u32 cur = mem_read32(b + B_CMD);
    const u32 start = mem_read32(b + B_START);
    if (cur == start) {
        R(0) = 0;
        RETURN();
    }
    if ((cur & 3) == 0) {
        R(0) = cur - start;
        RETURN();
    }
    // The command word is the only part of the list written byte by byte:
    // the list lives in main memory.
    while (cur & 3) {
        LOOP_BACK();
        mem_write8(cur, 0);
        cur += 1;
        mem_write32(b + B_CMD, cur);
    }
    if (mem_read32(b + B_PARAM_FLAG) != 0) {
        const u32 param = mem_read32(b + B_PARAM);
        mem_write32(param, 0);
        mem_write32(b + B_PARAM, param + 4);
        mem_write32(b + B_PARAM_FLAG, 0);
    }
    const u32 end = mem_read32(b + B_PARAM);
    mem_write32(b + B_CMD, end);
    R(0) = end - start;
    RETURN();
}

// ---- Appending one command -----------------------------------------------------
// Each command goes in as a whole word (the code in its low byte, no-ops
// above it) followed by its parameter words.

namespace {

void append(CpuContext *ctx, u32 command, std::initializer_list<u32> params) {
    const u32 b = R(0);
    mem_write32(mem_read32(b + B_CMD), command);
    u32 p = mem_read32(b + B_PARAM);
    for (u32 word : params) {
        mem_write32(p, word);
        p += 4;
    }
    mem_write32(b + B_CMD, p);
    mem_write32(b + B_PARAM, p + 4);
}

u32 pack_colors(u32 first, u32 second, u32 flag) { return (first | second << 16) + (flag != 0 ? 0x8000 : 0); }

}  // namespace

// r1 = matrix mode.
GUEST_FN(main, 0x0200536C, ARM, gx_cmdlist_mtx_mode) {
    append(ctx, 0x10, {R(1)});
    RETURN();
}

// r1 = levels to pop.
GUEST_FN(main, 0x02005398, ARM, gx_cmdlist_pop_mtx) {
    append(ctx, 0x12, {R(1)});
    RETURN();
}

// r1, r2, r3 = x, y, z in 20.12, packed as 1.9 each.
GUEST_FN(main, 0x020053C4, ARM, gx_cmdlist_normal) {
    const u32 x = ((u32)((i32)R(1) >> 3)) & 0x3FF;
    const u32 y = ((u32)((i32)R(2) >> 3)) & 0x3FF;
    const u32 z = ((u32)((i32)R(3) >> 3)) & 0x3FF;
    append(ctx, 0x21, {x | y << 10 | z << 20});
    RETURN();
}

// r1, r2, r3 = x, y, z in 4.12.
GUEST_FN(main, 0x02005414, ARM, gx_cmdlist_vtx16) {
    append(ctx, 0x23, {(R(1) & 0xFFFF) | R(2) << 16, R(3) & 0xFFFF});
    RETURN();
}

// r1 = light mask, r2 = polygon mode, r3 = culling, stack words 0-2 =
// polygon id, alpha, further attribute bits. No field is masked.
GUEST_FN(main, 0x02005468, ARM, gx_cmdlist_polygon_attr) {
    const u32 id = STACK_ARG(4), alpha = STACK_ARG(5), misc = STACK_ARG(6);
    append(ctx, 0x29, {R(1) | R(2) << 4 | R(3) << 6 | misc | alpha << 16 | id << 24});
    RETURN();
}

// r1 = format, r2 = coordinate transform mode, r3 = width code, stack words
// 0-4 = height code, repeat, flip, colour-0-transparent, texture address in
// bytes.
GUEST_FN(main, 0x020054B4, ARM, gx_cmdlist_tex_image_param) {
    const u32 height = STACK_ARG(4), repeat = STACK_ARG(5), flip = STACK_ARG(6), transparent = STACK_ARG(7),
              address = STACK_ARG(8);
    append(ctx, 0x2A,
           {R(1) << 26 | R(2) << 30 | R(3) << 20 | height << 23 | repeat << 16 | flip << 18 | transparent << 29 |
            address >> 3});
    RETURN();
}

// r1 = palette address in bytes, r2 = texture format (2: four-colour
// palettes, counted in 8-byte steps; others in 16-byte steps).
GUEST_FN(main, 0x02005514, ARM, gx_cmdlist_tex_pltt_base) {
    append(ctx, 0x2B, {R(2) == 2 ? R(1) >> 3 : R(1) >> 4});
    RETURN();
}

// r1 = diffuse, r2 = ambient, r3 = diffuse also as vertex colour.
GUEST_FN(main, 0x02005554, ARM, gx_cmdlist_dif_amb) {
    append(ctx, 0x30, {pack_colors(R(1), R(2), R(3))});
    RETURN();
}

// r1 = specular, r2 = emission, r3 = use the shininess table.
GUEST_FN(main, 0x02005598, ARM, gx_cmdlist_spe_emi) {
    append(ctx, 0x31, {pack_colors(R(1), R(2), R(3))});
    RETURN();
}

// r1 = primitive type.
GUEST_FN(main, 0x020055DC, ARM, gx_cmdlist_begin_vtxs) {
    append(ctx, 0x40, {R(1)});
    RETURN();
}

GUEST_FN(main, 0x02005608, ARM, gx_cmdlist_end_vtxs) {
    append(ctx, 0x41, {});
    RETURN();
}
