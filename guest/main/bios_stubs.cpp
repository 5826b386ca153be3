// The boot program's services as the game reaches them: one tiny Thumb
// routine per service in front of the entry point, a software interrupt and
// a return. The runtime performs the service itself (swi_call), handed the
// address behind the software interrupt with the Thumb bit set. Arguments
// and results stay in r0-r3 as the service leaves them.
#include "bios.h"
#include "guest.h"

// swi number at `address` (the service returns to the next instruction).
static inline void bios_swi(CpuContext *ctx, u32 number, u32 address) { swi_call(ctx, number, (address + 2) | 1u); }

GUEST_FN(main, 0x02000788, THUMB, bios_swi_00) {
    bios_swi(ctx, 0x00, 0x02000788);
    RETURN_TO(LR, 0x0200078A);
}

GUEST_FN(main, 0x020000E4, THUMB, bios_wait_by_loop) {
    bios_swi(ctx, 0x03, 0x020000E4);
    RETURN_TO(LR, 0x020000E6);
}

GUEST_FN(main, 0x020002C6, THUMB, bios_intr_wait) {
    bios_swi(ctx, 0x04, 0x020002C6);
    RETURN_TO(LR, 0x020002C8);
}

GUEST_FN(main, 0x02000330, THUMB, bios_vblank_intr_wait) {
    bios_swi(ctx, 0x05, 0x02000330);
    RETURN_TO(LR, 0x02000332);
}

GUEST_FN(main, 0x0200046A, THUMB, bios_halt) {
    bios_swi(ctx, 0x06, 0x0200046A);
    RETURN_TO(LR, 0x0200046C);
}

GUEST_FN(main, 0x020001BA, THUMB, bios_div) {
    bios_swi(ctx, 0x09, 0x020001BA);
    RETURN_TO(LR, 0x020001BC);
}

// The remainder of a signed division: swi 9; movs r0, r1 (an add of 0, so N
// and Z come from the remainder and C and V are cleared); bx lr.
GUEST_FN(main, 0x0200040E, THUMB, bios_mod) {
    bios_swi(ctx, 0x09, 0x0200040E);
    R(0) = add_flags(ctx, R(1), 0);
    RETURN_TO(LR, 0x02000412);
}

GUEST_FN(main, 0x02000216, THUMB, bios_cpu_set) {
    bios_swi(ctx, 0x0B, 0x02000216);
    RETURN_TO(LR, 0x02000218);
}

GUEST_FN(main, 0x0200014C, THUMB, bios_cpu_fast_set) {
    bios_swi(ctx, 0x0C, 0x0200014C);
    RETURN_TO(LR, 0x0200014E);
}

GUEST_FN(main, 0x020004D4, THUMB, bios_sqrt) {
    bios_swi(ctx, 0x0D, 0x020004D4);
    RETURN_TO(LR, 0x020004D6);
}

GUEST_FN(main, 0x02000534, THUMB, bios_get_crc16) {
    bios_swi(ctx, 0x0E, 0x02000534);
    RETURN_TO(LR, 0x02000536);
}

GUEST_FN(main, 0x02000076, THUMB, bios_is_debugger) {
    bios_swi(ctx, 0x0F, 0x02000076);
    RETURN_TO(LR, 0x02000078);
}

GUEST_FN(main, 0x020006A2, THUMB, bios_swi_10) {
    bios_swi(ctx, 0x10, 0x020006A2);
    RETURN_TO(LR, 0x020006A4);
}

GUEST_FN(main, 0x020003A4, THUMB, bios_lz77_uncomp_wram) {
    bios_swi(ctx, 0x11, 0x020003A4);
    RETURN_TO(LR, 0x020003A6);
}

GUEST_FN(main, 0x0200062A, THUMB, bios_lz77_uncomp_vram) {
    bios_swi(ctx, 0x12, 0x0200062A);
    RETURN_TO(LR, 0x0200062C);
}

GUEST_FN(main, 0x0200025C, THUMB, bios_swi_13) {
    bios_swi(ctx, 0x13, 0x0200025C);
    RETURN_TO(LR, 0x0200025E);
}

GUEST_FN(main, 0x020005AC, THUMB, bios_rl_uncomp_wram) {
    bios_swi(ctx, 0x14, 0x020005AC);
    RETURN_TO(LR, 0x020005AE);
}

GUEST_FN(main, 0x0200070C, THUMB, bios_rl_uncomp_vram) {
    bios_swi(ctx, 0x15, 0x0200070C);
    RETURN_TO(LR, 0x0200070E);
}
