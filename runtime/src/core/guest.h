// The one header every translated guest function includes: the register
// file, the memory access functions and the calling, return and loop
// conventions. docs/translated-code.md explains each with an example.
#pragma once
#include "cpu.h"
#include "cpu_context.h"
#include "dispatch.h"
#include "guest_memory.h"
#include "scheduler.h"
#include "types.h"

// ---- Declaring functions -------------------------------------------------
// GUEST_FN(module, guest address, ARM|THUMB, code name) { body }
// defines the host function of one guest function. The build scans these
// lines to generate the function table; nothing else registers them.
// Inside the body `ctx` is the CpuContext and `expected` the lr on entry
// (the address this function returns to).
#define GUEST_FN(module, address, mode, name)                         \
    static inline void name##__body(CpuContext *ctx, u32 expected);   \
    void name(CpuContext *ctx) { name##__body(ctx, ctx->r[14]); }     \
    static inline void name##__body(CpuContext *ctx, [[maybe_unused]] u32 expected)

// A host function with no table record: the unhooked body of a hooked
// guest function (name it <name>_orig), or a second entry point helper.
#define GUEST_BODY(name) GUEST_FN(none, 0, ARM, name)

// Declares a guest function that this file calls directly. The declaration
// is weak: while the callee has no translated body yet the call reaches the
// dispatcher instead (and so the interpreter or a clear fatal); once the
// callee exists the same call is a plain host call.
#define GUEST_EXTERN(name) void name(CpuContext *ctx) __attribute__((weak))

// ---- Calls ---------------------------------------------------------------
static inline void guest_call(CpuContext *ctx, GuestFn fn, u32 target, u32 ret) {
    ctx->r[14] = ret;
    if (fn)
        fn(ctx);
    else
        rt_call(ctx, target);
}
// BL from ARM code: lr = the next instruction's address.
#define CALL_ARM(name, target, next) guest_call(ctx, name, (target), (next))
// BL from Thumb code: lr = the next instruction's address with bit 0 set.
#define CALL_THUMB(name, target, next) guest_call(ctx, name, (target), (next) | 1u)
// BLX register (or mov lr, pc; bx reg): an indirect call through the dispatcher.
#define CALL_REG(target, next) (ctx->r[14] = (next), rt_call(ctx, (target)))

// ---- Returns and register branches -----------------------------------------
// bx lr, pop {.., pc}, ldr pc, ...: compute the target after every other
// register of the instruction is written, then RETURN_TO(target, address of
// the branching instruction). A target that is the expected return (bit 0
// aside) simply returns to the host caller.
#define RETURN_TO(target, from)                                   \
    do {                                                          \
        u32 rt_target_ = (target);                                \
        if (QM_LIKELY(((rt_target_ ^ expected) & ~1u) == 0)) return; \
        rt_return_to(ctx, rt_target_, expected, (from));          \
        return;                                                   \
    } while (0)

// A branch veneer (ldr r12, =X; bx r12) is a function of its own.
#define VENEER(x, from)                                           \
    do {                                                          \
        ctx->r[12] = (x);                                         \
        if (((ctx->r[14] ^ (x)) & ~1u) == 0) return;              \
        rt_jump(ctx, (x), (from));                                \
    } while (0)

// A switch-table branch whose target is none of the function's own.
#define COMPUTED_JUMP_FAIL(target, from) rt_computed_jump_fatal(ctx, (target), (from))

// ---- Loops -----------------------------------------------------------------
// Every loop back-edge spends one unit of the loop budget.
#define LOOP_BACK()                                               \
    do {                                                          \
        if (QM_UNLIKELY(++loop_budget >= loop_threshold)) tick_check(ctx); \
    } while (0)

// ---- Registers and flags -----------------------------------------------------
#define R(n) (ctx->r[n])
#define SP (ctx->r[13])
#define LR (ctx->r[14])

static inline void set_nz(CpuContext *ctx, u32 v) { ctx->n = v >> 31; ctx->z = v == 0; }
// ADDS / CMN
static inline u32 add_flags(CpuContext *ctx, u32 a, u32 b) {
    u32 r = a + b;
    set_nz(ctx, r);
    ctx->c = r < a;
    ctx->v = ((~(a ^ b) & (a ^ r)) >> 31) & 1;
    return r;
}
// SUBS / CMP (carry = no borrow)
static inline u32 sub_flags(CpuContext *ctx, u32 a, u32 b) {
    u32 r = a - b;
    set_nz(ctx, r);
    ctx->c = a >= b;
    ctx->v = (((a ^ b) & (a ^ r)) >> 31) & 1;
    return r;
}
// ADCS
static inline u32 adc_flags(CpuContext *ctx, u32 a, u32 b) {
    u64 wide = (u64)a + b + ctx->c;
    u32 r = (u32)wide;
    set_nz(ctx, r);
    ctx->c = (u32)(wide >> 32);
    ctx->v = ((~(a ^ b) & (a ^ r)) >> 31) & 1;
    return r;
}
// SBCS
static inline u32 sbc_flags(CpuContext *ctx, u32 a, u32 b) {
    u64 wide = (u64)a - b - (1 - ctx->c);
    u32 r = (u32)wide;
    set_nz(ctx, r);
    ctx->c = (wide >> 32) == 0;
    ctx->v = (((a ^ b) & (a ^ r)) >> 31) & 1;
    return r;
}
static inline bool cond_eq(const CpuContext *c) { return c->z; }
static inline bool cond_ne(const CpuContext *c) { return !c->z; }
static inline bool cond_cs(const CpuContext *c) { return c->c; }
static inline bool cond_cc(const CpuContext *c) { return !c->c; }
static inline bool cond_mi(const CpuContext *c) { return c->n; }
static inline bool cond_pl(const CpuContext *c) { return !c->n; }
static inline bool cond_vs(const CpuContext *c) { return c->v; }
static inline bool cond_vc(const CpuContext *c) { return !c->v; }
static inline bool cond_hi(const CpuContext *c) { return c->c && !c->z; }
static inline bool cond_ls(const CpuContext *c) { return !c->c || c->z; }
static inline bool cond_ge(const CpuContext *c) { return c->n == c->v; }
static inline bool cond_lt(const CpuContext *c) { return c->n != c->v; }
static inline bool cond_gt(const CpuContext *c) { return !c->z && c->n == c->v; }
static inline bool cond_le(const CpuContext *c) { return c->z || c->n != c->v; }

// STMDB sp!, {mask} (push): lowest register at the lowest address.
static inline void push_regs(CpuContext *ctx, u32 mask) {
    u32 count = (u32)__builtin_popcount(mask);
    u32 a = ctx->r[13] - 4 * count;
    ctx->r[13] = a;
    for (int i = 0; i < 16; i++)
        if (mask & (1u << i)) { mem_write32(a, ctx->r[i]); a += 4; }
}
// LDMIA sp!, {mask} (pop). When the mask holds pc, the loaded value is
// returned (for RETURN_TO) and r15 is left alone; otherwise 0.
static inline u32 pop_regs(CpuContext *ctx, u32 mask) {
    u32 a = ctx->r[13];
    u32 pc = 0;
    for (int i = 0; i < 16; i++) {
        if (!(mask & (1u << i))) continue;
        u32 v = mem_read32(a);
        a += 4;
        if (i == 15) pc = v; else ctx->r[i] = v;
    }
    ctx->r[13] = a;
    return pc;
}

// ---- Program status -----------------------------------------------------------
// MRS rd, cpsr / spsr and MSR cpsr_<fields>, rm go through cpu_read_psr and
// cpu_write_psr (field mask bit 0 = c, 1 = x, 2 = s, 3 = f).
#define MRS_CPSR() cpu_read_psr(ctx, 0)
#define MRS_SPSR() cpu_read_psr(ctx, 1)
#define MSR_CPSR(value, fields) cpu_write_psr(ctx, (value), (fields), 0)
#define MSR_SPSR(value, fields) cpu_write_psr(ctx, (value), (fields), 1)
