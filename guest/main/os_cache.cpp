// Data-cache, instruction-cache and write-buffer maintenance around memory
// that DMA, the ARM7, the geometry engine or loaded code share with the
// processor. Each operation is a coprocessor-15 register-7 write; the
// emulated machine has no cache and takes them without effect, but the
// loops still run as the guest's do, and spend emulated time.
#include "guest.h"

namespace {

// mcr p15, 0, r0, c7, CRm, opcode2
constexpr u32 mcr_c7(u32 crm, u32 op2) { return 0xEE070F10u | op2 << 5 | crm; }

enum : u32 {
    DC_INVALIDATE_ALL = mcr_c7(6, 0),
    DC_CLEAN_INDEX = mcr_c7(10, 2),
    DC_CLEAN_INVALIDATE_INDEX = mcr_c7(14, 2),
    DC_INVALIDATE_LINE = mcr_c7(6, 1),
    DC_CLEAN_LINE = mcr_c7(10, 1),
    DC_CLEAN_INVALIDATE_LINE = mcr_c7(14, 1),
    DRAIN_WRITE_BUFFER = mcr_c7(10, 4),
    IC_INVALIDATE_ALL = mcr_c7(5, 0),
    IC_INVALIDATE_LINE = mcr_c7(5, 1),

    LINE = 32,
    SET_STEP = 0x20,              // set index in bits 5-9
    LAST_SET = 0x3E0,
    WAY_STEP = 0x40000000,        // way index in bits 30-31
};

// Every line of the data cache by set and way, way-major: `drain` first
// drains the write buffer before each line.
void each_cache_line(CpuContext *ctx, u32 operation, bool drain, u32 pc) {
    u32 way = 0;
    do {
        for (u32 set = 0; set <= LAST_SET; set += SET_STEP) {
            LOOP_BACK();
            if (drain) cp15_write(ctx, DRAIN_WRITE_BUFFER, 0, pc);
            cp15_write(ctx, operation, set | way, pc + 4);
        }
        way += WAY_STEP;
    } while (way != 0);
}

// Every line from the one holding `start` up to the last that begins below
// start + size; at least one, even for a size of 0.
void each_range_line(CpuContext *ctx, u32 start, u32 size, u32 operation, bool drain, u32 pc) {
    const u32 end = start + size;
    u32 address = start & ~(LINE - 1);
    do {
        LOOP_BACK();
        if (drain) cp15_write(ctx, DRAIN_WRITE_BUFFER, 0, pc);
        cp15_write(ctx, operation, address, pc + 4);
        address += LINE;
    } while ((i32)address < (i32)end);
}

}  // namespace

GUEST_FN(main, 0x0200E21C, ARM, dc_invalidate_all) {
    R(0) = 0;
    cp15_write(ctx, DC_INVALIDATE_ALL, R(0), 0x0200E220);
    RETURN_TO(LR, 0x0200E224);
}

GUEST_FN(main, 0x0200E228, ARM, dc_store_all) {
    each_cache_line(ctx, DC_CLEAN_INDEX, false, 0x0200E234);
    RETURN_TO(LR, 0x0200E250);
}

GUEST_FN(main, 0x0200E254, ARM, dc_flush_all) {
    each_cache_line(ctx, DC_CLEAN_INVALIDATE_INDEX, true, 0x0200E264);
    RETURN_TO(LR, 0x0200E284);
}

// r0 = start, r1 = size.
GUEST_FN(main, 0x0200E288, ARM, dc_invalidate_range) {
    each_range_line(ctx, R(0), R(1), DC_INVALIDATE_LINE, false, 0x0200E290);
    RETURN_TO(LR, 0x0200E2A0);
}

// r0 = start, r1 = size: cleaned, without a drain.
GUEST_FN(main, 0x0200E2A4, ARM, dc_store_range) {
    each_range_line(ctx, R(0), R(1), DC_CLEAN_LINE, false, 0x0200E2AC);
    RETURN_TO(LR, 0x0200E2BC);
}

// r0 = start, r1 = size: the write buffer drained before each line.
GUEST_FN(main, 0x0200E2C0, ARM, dc_flush_range) {
    each_range_line(ctx, R(0), R(1), DC_CLEAN_INVALIDATE_LINE, true, 0x0200E2CC);
    RETURN_TO(LR, 0x0200E2E0);
}

GUEST_FN(main, 0x0200E2E4, ARM, dc_wait_write_buffer) {
    R(0) = 0;
    cp15_write(ctx, DRAIN_WRITE_BUFFER, R(0), 0x0200E2E8);
    RETURN_TO(LR, 0x0200E2EC);
}
GUEST_ALIAS(wb_drain, dc_wait_write_buffer);
GUEST_ALIAS(dc_drain_write_buffer, dc_wait_write_buffer);

GUEST_FN(main, 0x0200E2F0, ARM, ic_invalidate_all) {
    R(0) = 0;
    cp15_write(ctx, IC_INVALIDATE_ALL, R(0), 0x0200E2F4);
    RETURN_TO(LR, 0x0200E2F8);
}

// r0 = start, r1 = size.
GUEST_FN(main, 0x0200E2FC, ARM, ic_invalidate_range) {
    each_range_line(ctx, R(0), R(1), IC_INVALIDATE_LINE, false, 0x0200E304);
    RETURN_TO(LR, 0x0200E314);
}
