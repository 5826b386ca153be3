// Host stand-ins for operating-system routines that the tests of the guest
// system layer reach through the dispatcher, each doing what its guest
// routine does as far as the callers can see, plus a log of calls for tests
// that check order. A routine whose translated body exists is called
// directly and its stand-in is never used.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace os_standins {

inline std::vector<std::string> &calls() {
    static std::vector<std::string> v;
    return v;
}

// The memory copies: byte-exact results whatever the alignment.
inline void copy_bytes(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[1] + i, mem_read8(c->r[0] + i));
}
inline void copy16(CpuContext *c) {
    for (u32 i = 0; i < c->r[2]; i += 2) mem_write16(c->r[1] + i, mem_read16(c->r[0] + i));
}

// The IE and IF setters: IME off around the read and the write, the value
// read returned.
inline u32 with_ime_off(u32 reg, u32 value, int how) {
    const u32 ime = mem_read16(0x04000208);
    mem_write16(0x04000208, 0);
    const u32 old = mem_read32(reg);
    mem_write32(reg, how == 0 ? value : how == 1 ? old | value : old & ~value);
    mem_write16(0x04000208, ime);
    return old;
}
inline void set_irq_mask(CpuContext *c) { c->r[0] = with_ime_off(0x04000210, c->r[0], 0); }
inline void enable_irq_mask(CpuContext *c) { c->r[0] = with_ime_off(0x04000210, c->r[0], 1); }
inline void disable_irq_mask(CpuContext *c) { c->r[0] = with_ime_off(0x04000210, c->r[0], 2); }
inline void reset_irq_request(CpuContext *c) { c->r[0] = with_ime_off(0x04000214, c->r[0], 0); }

inline void count_leading_zeros(CpuContext *c) { c->r[0] = clz32(c->r[0]); }
inline void tick_lo(CpuContext *c) { c->r[0] = mem_read16(0x04000100); }
// The wait-for-interrupt instruction.
inline void halt(CpuContext *c) {
    calls().push_back("os_halt");
    cp15_write(c, 0xEE070F90, 0, 0x0200F258);
    c->r[0] = 0;
}
// A busy loop that spends loop budget, so emulated time passes.
inline void spin_wait(CpuContext *c) {
    calls().push_back("os_spin_wait " + std::to_string(c->r[0]));
    for (i32 n = (i32)c->r[0]; n >= 4; n -= 4)
        if (++loop_budget >= loop_threshold) tick_check(c);
}
// Never returns on the console: here the test's child process ends.
inline void terminate(CpuContext *) {
    fprintf(stderr, "os_terminate called\n");
    fflush(stderr);
    _Exit(7);
}

// Registers a stand-in at a routine's address, mode from its declaration.
inline void use(const GuestSym &sym, GuestFn fn) { dispatch_register_host(sym.address, sym.thumb, fn); }

}  // namespace os_standins

#define OS_STANDIN(name, fn) os_standins::use(name##__sym, fn)
