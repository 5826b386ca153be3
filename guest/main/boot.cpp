// Start-up code of the resident module: the ARM9 entry point named in the
// cartridge header, the in-place backward decompressor it shares with the
// overlay loader, the autoload copier, the processor set-up and the game's
// main routine.
#include "guest.h"

namespace {

enum : u32 {
    MODULE_PARAMS = 0x02000B64,  // ModuleParams, readable before decompression
    PARAM_AUTOLOAD_START = 0x00,
    PARAM_AUTOLOAD_END = 0x04,
    PARAM_AUTOLOAD_DATA = 0x08,
    PARAM_BSS_START = 0x0C,
    PARAM_BSS_END = 0x10,
    PARAM_COMPRESSED_END = 0x14,

    REG_VCOUNT = 0x04000006,
    REG_IME = 0x04000208,

    DTCM_START = 0x027E0000,
    SVC_STACK_TOP = 0x027E3FC0,
    IRQ_STACK_TOP = 0x027E3F7C,
    SYS_STACK_TOP = 0x027E3A7C,
    IRQ_ENTRY_WORD = 0x027E3FFC,
    SYSTEM_WORD_FF9C = 0x027FFF9C,
    STATIC_INIT_TABLE = 0x02057214,
    BOOT_RESET_VECTOR = 0xFFFF0000,
    GAME_MODE_WORD = 0x027E0618,

    // Coprocessor-15 instructions (mcr/mrc p15, 0, r0, ...).
    CP15_READ_CONTROL = 0xEE110F10,   // mrc c1, c0, 0
    CP15_WRITE_CONTROL = 0xEE010F10,  // mcr c1, c0, 0
    CP15_IC_INVALIDATE_ALL = 0xEE070F15,  // c7, c5, 0
    CP15_DC_INVALIDATE_ALL = 0xEE070F16,  // c7, c6, 0
    CP15_DRAIN_WRITE_BUFFER = 0xEE070F9A,  // c7, c10, 4
    CP15_IC_INVALIDATE_LINE = 0xEE070F35,  // c7, c5, 1
    CP15_DC_FLUSH_LINE = 0xEE070F3E,  // c7, c14, 1
    CP15_REGION = 0xEE060F10,         // c6, cN, 0 (N in the low nibble)
    CP15_ITCM_REGION = 0xEE090F31,    // c9, c1, 1
    CP15_DTCM_REGION = 0xEE090F11,    // c9, c1, 0
    CP15_ICACHE_BITS = 0xEE020F30,    // c2, c0, 1
    CP15_DCACHE_BITS = 0xEE020F10,    // c2, c0, 0
    CP15_WRITE_BUFFER_BITS = 0xEE030F10,  // c3, c0, 0
    CP15_IACCESS = 0xEE050F70,        // c5, c0, 3
    CP15_DACCESS = 0xEE050F50,        // c5, c0, 2
};

// Makes [start & ~31, end) coherent for code and data, line by line: drain
// the write buffer, drop the instruction line, write back and drop the data
// line. `end` is compared signed, as the loops of the start-up code do.
void cache_sync_lines(CpuContext *ctx, u32 start, u32 end, u32 pc) {
    for (u32 line = start & ~31u; (i32)line < (i32)end; line += 32) {
        cp15_write(ctx, CP15_DRAIN_WRITE_BUFFER, 0, pc);
        cp15_write(ctx, CP15_IC_INVALIDATE_LINE, line, pc + 4);
        cp15_write(ctx, CP15_DC_FLUSH_LINE, line, pc + 8);
        LOOP_BACK();
    }
}

}  // namespace

// The ARM9 entry point: processor and memories prepared, the module
// unpacked and its data in place, then the game's initialisation and the
// jump to the game's main routine, which never returns.
GUEST_FN(main, 0x02000800, ARM, crt0_start) {
    // Interrupts off at the master enable, then wait for line 0.
    mem_write32(REG_IME, 0x04000000);
    while (mem_read16(REG_VCOUNT) != 0) LOOP_BACK();

    CALL(init_cache_and_protection, 0x02000818);

    // The stacks of the three modes the program uses; it runs in system mode.
    MSR_CPSR(MODE_SVC, 1);
    SP = SVC_STACK_TOP;
    MSR_CPSR(MODE_IRQ, 1);
    SP = IRQ_STACK_TOP;
    MSR_CPSR(MODE_SYS, 0xF);
    SP = SYS_STACK_TOP;

    R(0) = 0;
    R(1) = DTCM_START;
    R(2) = 0x4000;
    CALL(boot_fill_words, 0x02000854);
    R(0) = 0;
    R(1) = 0x05000000;  // engine A's palettes
    R(2) = 0x400;
    CALL(boot_fill_words, 0x02000868);
    R(0) = 0x200;       // every object of engine A hidden
    R(1) = 0x07000000;
    R(2) = 0x400;
    CALL(boot_fill_words, 0x0200087C);

    R(0) = mem_read32(MODULE_PARAMS + PARAM_COMPRESSED_END);
    CALL(uncompress_backward, 0x02000888);
    CALL(autoload_copy, 0x0200088C);

    // The module's zero-initialised data, then its lines made coherent.
    R(0) = mem_read32(MODULE_PARAMS + PARAM_BSS_START);
    R(1) = mem_read32(MODULE_PARAMS + PARAM_BSS_END);
    R(2) = 0;
    for (R(3) = R(0); R(3) < R(1); R(3) += 4) {
        mem_write32(R(3), R(2));
        LOOP_BACK();
    }
    cache_sync_lines(ctx, R(0), R(1), 0x020008B4);

    mem_write32(SYSTEM_WORD_FF9C, 0);
    mem_write32(IRQ_ENTRY_WORD, FN_PTR(irq_entry));

    // game_init is Thumb code, reached by an interworking call.
    CALL(game_init, 0x020008DC);
    // The guest runtime's static-initialiser walk (main_static_init): every
    // non-zero word of the table is called in order, up to the first zero
    // word. It belongs to the guest's own runtime support, which has no
    // translation of its own, so the walk is written out here.
    for (R(4) = STATIC_INIT_TABLE; (R(0) = mem_read32(R(4))) != 0; R(4) += 4) {
        LOOP_BACK();
        CALL_REG(R(0), 0x020008E0);
    }

    // Into the game's main routine with the boot program's reset vector as
    // its return address and an 8-byte aligned stack.
    LR = BOOT_RESET_VECTOR;
    if (SP & 4) SP -= 4;
    RETURN_TO(FN_PTR(game_main), 0x020008F8);
}

// r0 = value, r1 = destination, r2 = size in bytes (a multiple of 4); r1
// ends at the end address.
GUEST_FN(main, 0x0200093C, ARM, boot_fill_words) {
    R(12) = R(1) + R(2);
    while ((i32)R(1) < (i32)R(12)) {
        mem_write32(R(1), R(0));
        R(1) += 4;
        LOOP_BACK();
    }
    RETURN_TO(LR, 0x0200094C);
}

// r0 = end address E of an image compressed backward in place, or 0. The
// footer in front of E gives the compressed length, the footer length and
// the growth; the stream is read from its end downward while the output is
// written from E + growth downward over it.
GUEST_FN(main, 0x02000950, ARM, uncompress_backward) {
    const u32 end = R(0);
    if (end == 0) RETURN_TO(LR, 0x02000954);
    const u32 footer = mem_read32(end - 8);
    const u32 growth = mem_read32(end - 4);
    u32 source = end - (footer >> 24);
    const u32 bottom = end - (footer & 0x00FFFFFF);
    u32 destination = end + growth;
    const u32 cache_end = destination;

    while ((i32)source > (i32)bottom) {
        u32 flags = mem_read8(--source);
        for (int token = 0; token < 8; token++) {
            if (flags & 0x80) {
                const u32 high = mem_read8(--source);
                const u32 low = mem_read8(--source);
                // The distance is offset + 3: the offset is applied before
                // the destination steps down.
                const u32 offset = ((high & 0x0F) << 8 | low) + 2;
                for (u32 n = (high >> 4) + 3; n != 0; n--) {
                    const u8 b = mem_read8(destination + offset);
                    mem_write8(--destination, b);
                    LOOP_BACK();
                }
            } else {
                mem_write8(--destination, mem_read8(--source));
            }
            if ((i32)source <= (i32)bottom) break;
            flags <<= 1;
        }
        LOOP_BACK();
    }
    R(0) = end;
    cache_sync_lines(ctx, bottom, cache_end, 0x020009D8);
    RETURN_TO(LR, 0x020009F8);
}

// Copies each autoload block from behind the static module to its
// destination and clears the block's zero-initialised part behind it.
GUEST_FN(main, 0x020009FC, ARM, autoload_copy) {
    u32 entry = mem_read32(MODULE_PARAMS + PARAM_AUTOLOAD_START);
    const u32 list_end = mem_read32(MODULE_PARAMS + PARAM_AUTOLOAD_END);
    u32 data = mem_read32(MODULE_PARAMS + PARAM_AUTOLOAD_DATA);
    while (entry != list_end) {
        const u32 start = mem_read32(entry + 0);
        const u32 size = mem_read32(entry + 4);
        const u32 bss_size = mem_read32(entry + 8);
        entry += 12;
        u32 destination = start;
        const u32 data_end = start + size;
        while ((i32)(destination - data_end) < 0) {
            mem_write32(destination, mem_read32(data));
            destination += 4;
            data += 4;
            LOOP_BACK();
        }
        const u32 bss_end = destination + bss_size;
        while (destination < bss_end) {
            mem_write32(destination, 0);
            destination += 4;
            LOOP_BACK();
        }
        cache_sync_lines(ctx, start, bss_end, 0x02000A54);
        LOOP_BACK();
    }
    // Runs on into autoload_done.
    TAIL(autoload_done);
}

// The last instruction of autoload_copy, also entered on its own.
GUEST_FN(main, 0x02000A74, ARM, autoload_done) { RETURN_TO(LR, 0x02000A74); }

// Caches off, memory protection regions and the tightly-coupled memories
// set, then caches and protection on again. Only the two TCM region writes
// have an effect on the emulated machine.
GUEST_FN(main, 0x02000A78, ARM, init_cache_and_protection) {
    static const u32 regions[8] = {
        0x04000033,  // I/O, palettes, video memory, OAM: 64 MiB
        0x0200002D,  // main memory and its mirror: 8 MiB
        0x027E0021,  // 128 KiB at 0x027E0000
        0x08000035,  // expansion slot: 128 MiB
        0x027E001B,  // DTCM: 16 KiB
        0x0100002F,  // ITCM and its mirrors: 16 MiB
        0xFFFF001D,  // boot program: 32 KiB
        0x027FF017,  // system area at the top of main memory: 4 KiB
    };
    R(0) = cp15_read(ctx, CP15_READ_CONTROL);
    R(0) &= 0xFFF06FFA;
    cp15_write(ctx, CP15_WRITE_CONTROL, R(0), 0x02000A84);

    R(0) = 0;
    cp15_write(ctx, CP15_IC_INVALIDATE_ALL, R(0), 0x02000A8C);
    cp15_write(ctx, CP15_DC_INVALIDATE_ALL, R(0), 0x02000A90);
    cp15_write(ctx, CP15_DRAIN_WRITE_BUFFER, R(0), 0x02000A94);

    for (u32 n = 0; n < 8; n++) {
        R(0) = regions[n];
        cp15_write(ctx, CP15_REGION | n, R(0), 0x02000A9C + 8 * n);
    }

    R(0) = 0x20;  // ITCM: base 0, 32 MiB
    cp15_write(ctx, CP15_ITCM_REGION, R(0), 0x02000AE0);
    R(0) = 0x027E000A;  // DTCM: base 0x027E0000, 16 KiB
    cp15_write(ctx, CP15_DTCM_REGION, R(0), 0x02000AE8);

    R(0) = 0x42;  // regions 1 and 6 cacheable
    cp15_write(ctx, CP15_ICACHE_BITS, R(0), 0x02000AF0);
    cp15_write(ctx, CP15_DCACHE_BITS, R(0), 0x02000AF4);
    R(0) = 2;     // region 1 write-buffered
    cp15_write(ctx, CP15_WRITE_BUFFER_BITS, R(0), 0x02000AFC);

    R(0) = 0x05100011;
    cp15_write(ctx, CP15_IACCESS, R(0), 0x02000B04);
    R(0) = 0x15111011;
    cp15_write(ctx, CP15_DACCESS, R(0), 0x02000B0C);

    R(0) = cp15_read(ctx, CP15_READ_CONTROL);
    R(0) |= 0x0005707D;
    cp15_write(ctx, CP15_WRITE_CONTROL, R(0), 0x02000B18);
    RETURN_TO(LR, 0x02000B1C);
}

// Returns at once; the card code of the resident module and two overlays
// call it.
GUEST_FN(main, 0x02000B60, ARM, nop_stub) { RETURN_TO(LR, 0x02000B60); }

// The game's main routine: the start-up overlay installs the VBlank handler
// and enables interrupts, the overlay is unloaded, and the frame loop runs
// for ever.
GUEST_FN(main, 0x02000C30, ARM, game_main) {
    PUSH(3, LR);
    R(0) = FN_PTR(vblank_handler);
    CALL(startup_init_core, 0x02000C3C);
    R(0) = 0;
    R(1) = 16;
    CALL(overlay_unload, 0x02000C48);
    R(0) = GAME_MODE_WORD;
    CALL(game_main_loop, 0x02000C50);
    POP_RETURN(0x02000C50);
}
