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
#include <type_traits>

// ---- Declaring functions -------------------------------------------------
// Every guest function the program knows is declared once by address and
// mode: with a body (GUEST_FN), or, while its body is not written yet, by an
// extern line (GUEST_EXTERN). tools/gen_function_table.py reads these lines
// and generates guest_functions.h: for every name a prototype and
// `name__sym`, its address, mode, host function (null while it has no body)
// and the next declared address of its module. Calls name their callee once
// and take everything else from there.
struct GuestSym {
    u32 address;  // entry, bit 0 clear
    u32 thumb;    // 1 for Thumb code
    GuestFn fn;   // null while the function has no translated body
    u32 limit;    // the next declared entry of the module (0xFFFFFFFF: none)
};

// A function's call sites: its entry, mode and the end of its known range.
// Each GUEST_FN body has one as `site_` (its own type, so everything in it is
// a compile-time constant); shared helpers that make guest calls take it as
// an `auto site_` parameter.
template <u32 Entry, u32 Thumb, u32 Limit, int Base>
struct GuestSite {
    static constexpr u32 entry = Entry;
    static constexpr u32 thumb = Thumb;
    static constexpr u32 limit = Limit;
    // The lr a BL from this function sets: the return address with the
    // function's mode in bit 0.
    static constexpr u32 lr(u32 ret) { return ret | Thumb; }
    // The K-th numbered call site of a function written from its
    // description: entry + 4K in ARM code, + 2K in Thumb code.
    template <int Counter>
    static constexpr u32 next() {
        static_assert(Entry != 0, "a numbered call needs a guest function: give the return address");
        constexpr u32 ret = Entry + (u32)(Counter - Base) * (Thumb ? 2u : 4u);
        static_assert(ret < Limit, "numbered call site past the next declared function: give return addresses");
        return ret | Thumb;
    }
};

#include "guest_functions.h"

#define GUEST_MODE_ARM 0u
#define GUEST_MODE_THUMB 1u

// GUEST_FN(module, guest address, ARM|THUMB, code name) { body }
// defines the host function of one guest function. Inside the body `ctx` is
// the CpuContext, `expected` the lr on entry (the address this function
// returns to), `entry_sp` the sp on entry and `site_` its call sites.
#define GUEST_FN(mod_, addr_, mode_, name_)                                                  \
    static_assert(name_##__sym.address == (addr_) && name_##__sym.thumb == GUEST_MODE_##mode_,  \
                  "declaration disagrees with the generated table");                           \
    using name_##__site = GuestSite<(addr_), GUEST_MODE_##mode_, name_##__sym.limit, __COUNTER__>; \
    static inline void name_##__body(CpuContext *ctx, u32 expected, u32 entry_sp, name_##__site site_); \
    void name_(CpuContext *ctx) { name_##__body(ctx, ctx->r[14], ctx->r[13], name_##__site{}); }  \
    static inline void name_##__body(CpuContext *ctx, [[maybe_unused]] u32 expected,          \
                                    [[maybe_unused]] u32 entry_sp, [[maybe_unused]] name_##__site site_)

// A host function with no table record: the unhooked body of a hooked guest
// function (name it <name>_orig). It has no call-site numbering: give return
// addresses.
#define GUEST_BODY(name)                                                                       \
    static inline void name##__body(CpuContext *ctx, u32 expected, u32 entry_sp, GuestSite<0, 0, 0, 0> site_); \
    void name(CpuContext *ctx) { name##__body(ctx, ctx->r[14], ctx->r[13], GuestSite<0, 0, 0, 0>{}); } \
    static inline void name##__body(CpuContext *ctx, [[maybe_unused]] u32 expected,          \
                                    [[maybe_unused]] u32 entry_sp, [[maybe_unused]] GuestSite<0, 0, 0, 0> site_)

// A guest function that has no body yet, by address and mode, so that calls
// can name it. The generator refuses an extern line for a name that has a
// body: delete the line when the body lands.
#define GUEST_EXTERN(mod_, addr_, mode_, name_)                                              \
    static_assert(name_##__sym.address == (addr_) && name_##__sym.thumb == GUEST_MODE_##mode_,  \
                  "extern line disagrees with the generated table")

// A second name the design gives one guest function: calls may use either.
#define GUEST_ALIAS(alias, name) static_assert(alias##__sym.address == name##__sym.address, "alias")

// The guest address of a function, and the value a guest function pointer
// to it holds (bit 0 set for Thumb code).
#define ADDR(name) (name##__sym.address)
#define FN_PTR(name) (name##__sym.address | name##__sym.thumb)

// ---- Register masks and the stack frame -------------------------------------
// REGS(4, 5, LR): a register mask from register numbers, ranges (4-7) and
// the names SP, LR and PC, checked at compile time.
consteval u32 guest_regs_mask(const char *s) {
    u32 mask = 0;
    int range_from = -1;
    while (*s) {
        char ch = *s;
        if (ch == ' ' || ch == ',') { s++; continue; }
        int reg = -1;
        if (ch >= '0' && ch <= '9') {
            reg = 0;
            while (*s >= '0' && *s <= '9') reg = reg * 10 + (*s++ - '0');
        } else if (s[0] == 'S' && s[1] == 'P') { reg = 13; s += 2; }
        else if (s[0] == 'L' && s[1] == 'R') { reg = 14; s += 2; }
        else if (s[0] == 'P' && s[1] == 'C') { reg = 15; s += 2; }
        else if (ch == '-') { s++; continue; }
        else throw "REGS: register numbers 0-15, ranges a-b, SP, LR, PC";
        if (reg > 15) throw "REGS: register numbers 0-15";
        while (*s == ' ') s++;
        if (*s == '-') { range_from = reg; s++; continue; }
        if (range_from >= 0) {
            if (range_from > reg) throw "REGS: a range goes upward";
            for (int r = range_from; r <= reg; r++) mask |= 1u << r;
            range_from = -1;
        } else {
            mask |= 1u << reg;
        }
    }
    if (range_from >= 0) throw "REGS: unfinished range";
    return mask;
}
#define REGS(...) (guest_regs_mask(#__VA_ARGS__))

// PUSH(4, 5, LR) is `push {r4, r5, lr}` and names the function's frame;
// POP() pops the same registers, POP_RETURN() pops them with lr's slot into
// pc and returns (`pop {r4, r5, pc}`). One PUSH per function; a function with
// a second frame uses push_regs / pop_regs with REGS.
// (The mask is taken from the text as written: LR, SP and PC are register
// macros too, and must not be expanded before REGS reads them.)
#define PUSH(...)                                                                 \
    constexpr u32 frame_regs_ = guest_regs_mask(#__VA_ARGS__);                   \
    push_regs(ctx, frame_regs_)
#define POP() pop_regs(ctx, frame_regs_)
#define POP_RETURN(...)                                                            \
    do {                                                                           \
        static_assert(frame_regs_ & (1u << 14), "POP_RETURN needs lr in the frame"); \
        RETURN_TO(pop_regs(ctx, (frame_regs_ & ~(1u << 14)) | (1u << 15)) __VA_OPT__(,) __VA_ARGS__); \
    } while (0)

// Stack argument n (n >= 4) as the caller left it: argument 4 at the entry
// sp, 5 four bytes above, whatever the function has pushed since.
#define STACK_ARG(n) mem_read32(entry_sp + 4u * ((n) - 4u))
// Guest-stack locals (`sub sp, sp, #n` / `add sp, sp, #n`): for data whose
// address the function hands to a callee. SP_ALLOC gives the new sp.
static inline u32 guest_sp_alloc(CpuContext *ctx, u32 bytes) {
    ctx->r[13] -= bytes;
    return ctx->r[13];
}
#define SP_ALLOC(bytes) guest_sp_alloc(ctx, (bytes))
#define SP_FREE(bytes) (ctx->r[13] += (bytes))

// ---- Calls ---------------------------------------------------------------
static inline void guest_call(CpuContext *ctx, const GuestSym &callee, u32 lr) {
    ctx->r[14] = lr;
    if (QM_UNLIKELY(dispatch_host_shadows))
        rt_call_direct_or_host(ctx, callee.address, callee.fn);
    else if (callee.fn)
        callee.fn(ctx);
    else
        rt_call(ctx, callee.address);
}

#define QM_PICK2_(a, b, which, ...) which
#define QM_FIRST_(a, ...) a

// CALL(callee) is `bl callee` at the function's next numbered call site;
// CALL(callee, ret) with the guest's own return address. lr gets the
// caller's mode in bit 0. A callee without a body goes to the dispatcher
// (and so to the interpreter fallback or a clear fatal); once the body
// exists the same call is a plain host call.
#define CALL(...) QM_PICK2_(__VA_ARGS__, QM_CALL_AT_, QM_CALL_NEXT_, )(__VA_ARGS__)
#define QM_CALL_NEXT_(name) \
    guest_call(ctx, name##__sym, std::remove_cvref_t<decltype(site_)>::template next<__COUNTER__>())
#define QM_CALL_AT_(name, ret) guest_call(ctx, name##__sym, std::remove_cvref_t<decltype(site_)>::lr(ret))
// A helper that several functions share and that calls a callee each of
// them names: the callee is passed as SYM(name) (a `const GuestSym &`) and
// called with CALL_SYM(callee, ret), ret a NEXT_SITE() of the function.
#define SYM(name) (name##__sym)
#define CALL_SYM(callee, ret) guest_call(ctx, (callee), std::remove_cvref_t<decltype(site_)>::lr(ret))

// NEXT_SITE(): the next numbered call-site address of the function, as a
// value: for a shared helper that makes a call on the function's behalf.
#define NEXT_SITE() (std::remove_cvref_t<decltype(site_)>::template next<__COUNTER__>())

// CALL_REG(target[, ret]): `blx rN`, `mov lr, pc; bx rN`, virtual calls:
// through the dispatcher.
#define CALL_REG(...) QM_PICK2_(__VA_ARGS__, QM_CALL_REG_AT_, QM_CALL_REG_NEXT_, )(__VA_ARGS__)
#define QM_CALL_REG_NEXT_(target) \
    (ctx->r[14] = std::remove_cvref_t<decltype(site_)>::template next<__COUNTER__>(), rt_call(ctx, (target)))
#define QM_CALL_REG_AT_(target, ret) \
    (ctx->r[14] = std::remove_cvref_t<decltype(site_)>::lr(ret), rt_call(ctx, (target)))

// TAIL(callee) is `b callee`: the callee returns straight to our caller
// (lr as it stands), and so do we.
#define TAIL(name)                                                  \
    do {                                                            \
        if (QM_UNLIKELY(dispatch_host_shadows))                     \
            rt_call_direct_or_host(ctx, name##__sym.address, name##__sym.fn); \
        else if (name##__sym.fn)                                    \
            name##__sym.fn(ctx);                                    \
        else                                                        \
            rt_jump(ctx, name##__sym.address, site_.entry);         \
        return;                                                     \
    } while (0)

// The interrupt bracket: IRQ_DISABLE() is `bl irq_disable` and gives the
// previous state (r0); IRQ_RESTORE(state) is `mov r0, state; bl irq_restore`.
// Either takes the guest's return address as a last argument.
#define IRQ_DISABLE(...) (CALL(irq_disable __VA_OPT__(,) __VA_ARGS__), ctx->r[0])
#define IRQ_RESTORE(state, ...) (ctx->r[0] = (state), CALL(irq_restore __VA_OPT__(,) __VA_ARGS__))

// ---- Returns and register branches -----------------------------------------
// bx lr, pop {.., pc}, ldr pc, ...: compute the target after every other
// register of the instruction is written, then RETURN_TO(target[, address of
// the branching instruction]; without it diagnostics name the entry). A
// target that is the expected return (bit 0 aside) simply returns to the
// host caller.
#define RETURN_TO(target, ...)                                    \
    do {                                                          \
        u32 rt_target_ = (target);                                \
        if (QM_LIKELY(((rt_target_ ^ expected) & ~1u) == 0)) return; \
        rt_return_to(ctx, rt_target_, expected, QM_FIRST_(__VA_ARGS__ __VA_OPT__(,) site_.entry)); \
        return;                                                   \
    } while (0)
#define RETURN() RETURN_TO(ctx->r[14])

// A branch veneer (ldr r12, =X; bx r12) is a function of its own.
#define VENEER(x, ...)                                            \
    do {                                                          \
        ctx->r[12] = (x);                                         \
        if (((ctx->r[14] ^ (x)) & ~1u) == 0) return;              \
        rt_jump(ctx, (x), QM_FIRST_(__VA_ARGS__ __VA_OPT__(,) site_.entry)); \
    } while (0)

// A switch-table branch whose target is none of the function's own.
#define COMPUTED_JUMP_FAIL(target, ...) \
    rt_computed_jump_fatal(ctx, (target), QM_FIRST_(__VA_ARGS__ __VA_OPT__(,) site_.entry))

// ---- Loops -----------------------------------------------------------------
// Every pass of a loop spends one unit of the loop budget (LOOP_BACK() first
// in the body); every 256 units the runtime turns them into emulated time
// and may take an interrupt, so polling loops see time pass.
#define LOOP_BACK()                                               \
    do {                                                          \
        if (QM_UNLIKELY(++loop_budget >= loop_threshold)) tick_check(ctx); \
    } while (0)

// ---- ARM shifts by a register -------------------------------------------------
// The amount is the register's low byte; amounts of 32 and more are defined
// on ARM (and undefined in C++).
static inline u32 lsl_reg(u32 v, u32 s) { s &= 0xFF; return s >= 32 ? 0 : v << s; }
static inline u32 lsr_reg(u32 v, u32 s) { s &= 0xFF; return s >= 32 ? 0 : v >> s; }
static inline u32 asr_reg(u32 v, u32 s) { s &= 0xFF; return (u32)((i32)v >> (s >= 32 ? 31 : s)); }
static inline u32 ror_reg(u32 v, u32 s) { s &= 31; return s ? (v >> s) | (v << (32 - s)) : v; }
// CLZ
static inline u32 clz32(u32 v) { return v ? (u32)__builtin_clz(v) : 32; }

// ---- Fixed point and signed helpers -----------------------------------------
// Guest numbers are 20.12 fixed point. rmul is the game's rounded product:
// the 64-bit product plus 2,048, shifted right arithmetically by 12, the low
// 32 bits. abs32 is abs as the guest computes it (the most negative value
// stays itself). Registers are u32: compute in u32 (wrapping as the guest
// does) and cast to i32 to compare signed.
static inline i32 rmul(i32 a, i32 b) { return (i32)(u32)(((i64)a * (i64)b + 2048) >> 12); }
static inline i32 abs32(i32 v) { return v < 0 ? (i32)(0u - (u32)v) : v; }

// ---- Division in the guest's compiler support --------------------------------
// C division in the game's own source (its compiler's division routines):
// never a host division that traps. A divisor of 0 gives a quotient of 0
// and leaves the dividend as the remainder; INT_MIN / -1 gives INT_MIN.
static inline u32 udiv32(u32 a, u32 b) { return b ? a / b : 0; }
static inline u32 umod32(u32 a, u32 b) { return b ? a % b : a; }
static inline i32 sdiv32(i32 a, i32 b) {
    if (b == 0) return 0;
    if (b == -1) return (i32)(0u - (u32)a);
    return a / b;
}
static inline i32 smod32(i32 a, i32 b) {
    if (b == 0) return a;
    if (b == -1) return 0;
    return a % b;
}

// The same divisions as the later overlays' compiler support gives them: a
// divisor of 0 returns the dividend as the quotient (and 0 as the
// remainder). Code written against that library relies on it (a period of 0
// acting as 1), so it must not be folded into the forms above.
static inline u32 udiv32_keep(u32 a, u32 b) { return b ? a / b : a; }
static inline u32 umod32_keep(u32 a, u32 b) { return b ? a % b : 0; }
static inline i32 sdiv32_keep(i32 a, i32 b) {
    if (b == 0) return a;
    if (b == -1) return (i32)(0u - (u32)a);
    return a / b;
}

// ---- Objects -------------------------------------------------------------------
// The address in slot n of an object's class table (the object's first
// word): what a virtual call of slot n calls.
static inline u32 vslot(u32 obj, u32 slot) { return mem_read32(mem_read32(obj) + 4 * slot); }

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
