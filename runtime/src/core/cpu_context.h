// The ARM9 register file as translated code sees it.
#pragma once
#include "types.h"

struct CpuContext {
    u32 r[16];       // r13 = sp, r14 = lr, r15 = pc
    u32 n, z, c, v, q;  // condition and saturation flags, 0 or 1 each
    u32 control;     // CPSR bits 0-7: mode, T, F, I (higher bits kept, ignored)
    u32 spsr;        // SPSR of the current mode
    u32 banked_sp[6];
    u32 banked_lr[6];
    u32 banked_spsr[6];
};

enum : u32 {
    MODE_USR = 0x10, MODE_FIQ = 0x11, MODE_IRQ = 0x12, MODE_SVC = 0x13,
    MODE_ABT = 0x17, MODE_UND = 0x1B, MODE_SYS = 0x1F,
    PSR_T = 0x20, PSR_F = 0x40, PSR_I = 0x80,
};

typedef void (*GuestFn)(CpuContext *ctx);
