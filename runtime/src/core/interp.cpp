// Interpreter fallback: guest ARM9 code that has no translated function runs
// on Unicorn, configured as an ARM946, over the same guest memory as the
// translated code, until control comes back to the expected return address.
// The first translated function the interpreted code reaches is called
// through the dispatcher instead, supervisor calls go to the BIOS services,
// and every 50,000 instructions emulated time advances and interrupts can be
// taken.
//
// Rules this Unicorn version imposes (measured, not documented):
// - the CPU model is chosen right after opening, before any mapping;
// - every hook is added before the first run, and every run has an
//   instruction count (a run without one drops the count hook and flushes
//   every translated block, which costs milliseconds);
// - code changed behind the emulator's back is not translated again, and a
//   full flush is far too slow to do per run: the pages the interpreter has
//   executed are kept as copies and compared at every point where host code
//   may have run, and only the blocks of changed pages are dropped;
// - the stop address of a run is only honoured by blocks translated during
//   that run, so the block hook also stops at the expected address, and the
//   blocks around it are dropped when it lies in code already translated;
// - a stop requested inside a memory callback restarts the accessing
//   instruction (the access would happen twice), so callbacks only note a
//   due interrupt and the next block hook stops the run at a block boundary;
//   the emulator's pc after a block-hook stop is not reliable, the block's
//   address is used instead;
// - a run started from inside a callback of the same engine ends the outer
//   run with wrong registers: nothing here starts a run from a callback, and
//   interrupts are kept away from the context while the emulator runs;
// - an unmapped address that once was a stop address keeps stopping runs
//   there without the fetch error until a full flush: a run that stops
//   having executed nothing is reported as the unmapped fetch it is;
// - unaligned word loads and stores are done unaligned (the ARM946 rotates
//   loads and aligns stores); code that relies on that is not served.
//
// The block hook looks every block start up in the dispatcher; addresses
// without a translated function are remembered until host code next runs,
// so a loop does not repeat the lookup (and its log lines) every round.
#include "interp.h"
#include <unicorn/unicorn.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "runtime.h"

enum : u32 {
    SLICE_INSTRUCTIONS = 50000,
    SLICE_LOOP_BUDGET = 4096,
    SWI_EXCEPTION = 2,            // Unicorn's number for a supervisor call
    LOGGED_MAX = 64,
    INTERP_LIST_MAX = 32,
    INTERP_LIST_TEXT = 511,
    CODE_PAGE_BITS = 10,          // 1 KiB pages of executed code
    CODE_PAGE = 1u << CODE_PAGE_BITS,
    LOOKUP_SLOTS = 4096,
    IDUMP_MAX = 0x400000,
};
static const u64 INSTRUCTION_LIMIT = 2000000000ull;

// ---------------------------------------------------------------------------
// Host-only state. The engine and everything describing what it translated
// belong to this process; none of it is machine state.

static uc_engine *uc;
static int engine_state;  // 0 not tried yet, 1 ready, -1 failed (fallback off)
static u8 *mapped_main_ram;

// Guest ranges the emulator sees as plain memory, with their host bytes.
struct RamRegion {
    u32 start;
    u32 size;
    u8 *host;
    u32 perms;
    u32 copy_offset;  // where this region's page copies start
};
enum { RAM_REGIONS = 8 };
static RamRegion ram_regions[RAM_REGIONS];

// One nested run: what the hooks found while the emulator ran.
struct RunState {
    u32 entry;      // blocks starting here never end the run
    u32 expected;   // expected return, bit 0 clear
    const GuestFunctionRecord *found;
    u32 found_address;
    int swi_pending;
    u32 swi_number;
    u32 swi_return;
    int irq_due;     // a memory access made an enabled interrupt due
    int exception;   // another exception than a supervisor call
    int block_stop;  // the block hook stopped the run before block_address
    u32 block_address;
    u32 blocks;      // blocks started
};
static RunState *run_current;
static int in_emulator;

// Executed code pages: a bit per 1 KiB page of the 32-bit space, the list of
// those pages, and a copy of each one's bytes as they were when the emulator
// translated from them. The copies sit in one buffer shaped like the plain
// memory regions (about 12 MiB of address space, used only where code ran).
static u64 page_bits[(1u << (32 - CODE_PAGE_BITS)) / 64];
static u32 *page_address;
static u8 *page_copy;
static u32 page_count;

// Block addresses known to have no translated function, valid for one
// generation (a generation ends wherever host code may have run).
struct LookupSlot {
    u32 address;
    u32 generation;
};
static LookupSlot lookup_cache[LOOKUP_SLOTS];
static u32 lookup_generation = 1;

// Fallback targets already reported.
static u32 logged[LOGGED_MAX];
static int logged_count;

// Environment switches, read once.
static int itrace = -1;
static int idump_read;
static u32 idump_address, idump_length;
static int interp_env_read;
static u32 interp_env[INTERP_LIST_MAX];
static int interp_env_count;

// The built-in list's smallest and largest entry, for the quick test.
static const u32 *builtin_list;
static u32 builtin_count, builtin_min, builtin_max;

// ---------------------------------------------------------------------------
// Registers

static const int bank_modes[6] = {MODE_SYS, MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABT, MODE_UND};
static const int gpr_ids[15] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,
    UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP,
    UC_ARM_REG_LR,
};

static u32 reg_read(int id) {
    u32 v = 0;
    uc_reg_read(uc, id, &v);
    return v;
}
static void reg_write(int id, u32 v) { uc_reg_write(uc, id, &v); }

// The emulator in mode `mode` with interrupts masked (only to reach that
// mode's banked registers).
static void emulator_mode(u32 mode) { reg_write(UC_ARM_REG_CPSR, mode | PSR_I | PSR_F); }

// Every bank other than the current one first, then the current mode with
// its registers. r8-r12 are written in every mode: the context does not bank
// them for FIQ, the emulator does, so both copies must agree.
static void context_load(const CpuContext *ctx, u32 address) {
    const int current = cpu_bank_index(ctx->control);
    for (int b = 0; b < 6; b++) {
        if (b == current) continue;
        emulator_mode((u32)bank_modes[b]);
        for (int i = 8; i <= 12; i++) reg_write(gpr_ids[i], ctx->r[i]);
        reg_write(UC_ARM_REG_SP, ctx->banked_sp[b]);
        reg_write(UC_ARM_REG_LR, ctx->banked_lr[b]);
        if (b != 0) reg_write(UC_ARM_REG_SPSR, ctx->banked_spsr[b]);
    }
    u32 cpsr = ctx->n << 31 | ctx->z << 30 | ctx->c << 29 | ctx->v << 28 | ctx->q << 27 | (address & 1) << 5 |
               (ctx->control & 0xDF);
    reg_write(UC_ARM_REG_CPSR, cpsr);
    u32 values[15];
    void *pointers[15];
    for (int i = 0; i < 15; i++) {
        values[i] = ctx->r[i];
        pointers[i] = &values[i];
    }
    uc_reg_write_batch(uc, (int *)gpr_ids, pointers, 15);
    if (current != 0) reg_write(UC_ARM_REG_SPSR, ctx->spsr);
}

// Reads everything back: the current mode's registers and, because the
// interpreted code may have visited other modes, every other bank too.
// Returns the CPSR.
static u32 context_store(CpuContext *ctx) {
    const u32 cpsr = reg_read(UC_ARM_REG_CPSR);
    u32 values[15];
    void *pointers[15];
    for (int i = 0; i < 15; i++) pointers[i] = &values[i];
    uc_reg_read_batch(uc, (int *)gpr_ids, pointers, 15);
    const int current = cpu_bank_index(cpsr);
    if (current != 0) ctx->spsr = reg_read(UC_ARM_REG_SPSR);
    for (int i = 0; i < 15; i++) ctx->r[i] = values[i];
    for (int b = 0; b < 6; b++) {
        if (b == current) continue;
        emulator_mode((u32)bank_modes[b]);
        ctx->banked_sp[b] = reg_read(UC_ARM_REG_SP);
        ctx->banked_lr[b] = reg_read(UC_ARM_REG_LR);
        if (b != 0) ctx->banked_spsr[b] = reg_read(UC_ARM_REG_SPSR);
    }
    reg_write(UC_ARM_REG_CPSR, cpsr);
    ctx->n = (cpsr >> 31) & 1;
    ctx->z = (cpsr >> 30) & 1;
    ctx->c = (cpsr >> 29) & 1;
    ctx->v = (cpsr >> 28) & 1;
    ctx->q = (cpsr >> 27) & 1;
    ctx->control = (ctx->control & ~0xFFu) | (cpsr & 0xDF);
    return cpsr;
}

// ---------------------------------------------------------------------------
// Executed code and its copies

static const RamRegion *ram_region(u32 address) {
    for (const RamRegion &r : ram_regions)
        if (r.host && address - r.start < r.size) return &r;
    return nullptr;
}

static u8 *code_host(u32 address) {
    const RamRegion *r = ram_region(address);
    return r ? r->host + (address - r->start) : nullptr;
}

static u8 *code_copy(u32 address) {
    const RamRegion *r = ram_region(address);
    return page_copy + r->copy_offset + (address - r->start);
}

static void lookup_cache_clear() {
    if (++lookup_generation == 0) {
        memset(lookup_cache, 0, sizeof lookup_cache);
        lookup_generation = 1;
    }
}

static void code_forget_all() {
    for (u32 i = 0; i < page_count; i++) {
        u32 a = page_address[i];
        page_bits[a >> (CODE_PAGE_BITS + 6)] &= ~(1ull << ((a >> CODE_PAGE_BITS) & 63));
        uc_ctl_remove_cache(uc, (u64)a, (u64)a + CODE_PAGE);
    }
    page_count = 0;
}

static void code_page_track(u32 page) {
    u64 &word = page_bits[page >> (CODE_PAGE_BITS + 6)];
    const u64 bit = 1ull << ((page >> CODE_PAGE_BITS) & 63);
    if (word & bit) return;
    const u8 *host = code_host(page);
    if (!host) return;
    word |= bit;
    page_address[page_count++] = page;
    memcpy(code_copy(page), host, CODE_PAGE);
}

static int code_page_tracked(u32 address) {
    return (page_bits[address >> (CODE_PAGE_BITS + 6)] >> ((address >> CODE_PAGE_BITS) & 63)) & 1;
}

// Called wherever host code may have run since the emulator last ran:
// translated code, the BIOS services, time with its DMA, a fiber switch.
static void code_sync() {
    for (u32 i = 0; i < page_count; i++) {
        const u32 a = page_address[i];
        const u8 *host = code_host(a);
        u8 *copy = code_copy(a);
        if (memcmp(copy, host, CODE_PAGE) != 0) {
            memcpy(copy, host, CODE_PAGE);
            uc_ctl_remove_cache(uc, (u64)a, (u64)a + CODE_PAGE);
        }
    }
    lookup_cache_clear();
}

void interp_state_loaded() {
    if (engine_state != 1) return;
    code_forget_all();
    lookup_cache_clear();
}

// ---------------------------------------------------------------------------
// Memory callbacks

// A memory access can make an interrupt due (time passes while the display
// status is polled, IE or IME are written). The run cannot stop here without
// repeating the access, so this only notes it for the next block.
static void irq_watch(uc_engine *e) {
    RunState *run = run_current;
    if (!run || run->irq_due) return;
    if (!machine.ime || !(machine.ie & machine.if_)) return;
    u32 cpsr = 0;
    uc_reg_read(e, UC_ARM_REG_CPSR, &cpsr);
    if (!(cpsr & PSR_I)) run->irq_due = 1;
}

u64 interp_mmio_read(uc_struct *emulator, u64 offset, unsigned size, void *region_start) {
    const u32 a = (u32)(uintptr_t)region_start + (u32)offset;
    u32 v;
    if (size == 1) v = mem_read8(a);
    else if (size == 2) v = mem_read16(a);
    else v = mem_read32(a);
    irq_watch(emulator);
    return v;
}

void interp_mmio_write(uc_struct *emulator, u64 offset, unsigned size, u64 value, void *region_start) {
    const u32 a = (u32)(uintptr_t)region_start + (u32)offset;
    if (size == 1) mem_write8(a, (u8)value);
    else if (size == 2) mem_write16(a, (u16)value);
    else mem_write32(a, (u32)value);
    irq_watch(emulator);
}

// ---------------------------------------------------------------------------
// Hooks

static void idump_setup() {
    idump_read = 1;
    const char *s = getenv("QM_IDUMP");
    if (!s || strchr(s, '-')) return;
    unsigned a = 0, n = 0;
    if (sscanf(s, "%x,%x", &a, &n) != 2) return;
    if (n == 0 || n > IDUMP_MAX) {
        if (log_level >= 0) log_printf("QM_IDUMP: length %x out of range (1 to %x)\n", n, (unsigned)IDUMP_MAX);
        return;
    }
    idump_address = a;
    idump_length = n;
}

static void idump_write(u32 address) {
    FILE *f = fopen("idump.bin", "wb");
    if (!f) {
        if (log_level >= 0) log_printf("idump.bin: %s\n", strerror(errno));
        return;
    }
    u8 buf[4096];
    u32 done = 0;
    int ok = 1;
    while (done < idump_length && ok) {
        u32 n = idump_length - done < sizeof buf ? idump_length - done : (u32)sizeof buf;
        for (u32 i = 0; i < n; i++) buf[i] = mem_read8(address + done + i);
        ok = fwrite(buf, 1, n, f) == n;
        done += n;
    }
    if (fclose(f) != 0) ok = 0;
    if (!ok && log_level >= 0) log_printf("idump.bin: write failed\n");
}

static void stop_before_block(uc_engine *e, RunState *run, u32 address) {
    run->block_stop = 1;
    run->block_address = address;
    uc_emu_stop(e);
}

static void interp_block_hook(uc_engine *e, uint64_t address64, uint32_t size, void *) {
    const u32 address = (u32)address64;
    if (itrace < 0) {
        const char *s = getenv("QM_ITRACE");
        itrace = s && *s ? 1 : 0;
    }
    if (itrace)
        log_printf("itrace %08x r0 %08x r1 %08x r2 %08x r3 %08x r12 %08x sp %08x lr %08x\n", address,
                   reg_read(UC_ARM_REG_R0), reg_read(UC_ARM_REG_R1), reg_read(UC_ARM_REG_R2),
                   reg_read(UC_ARM_REG_R3), reg_read(UC_ARM_REG_R12), reg_read(UC_ARM_REG_SP),
                   reg_read(UC_ARM_REG_LR));
    if (!idump_read) idump_setup();
    if (idump_length && address == idump_address) idump_write(address);

    const u32 last = address + (size ? size - 1 : 0);
    code_page_track(address & ~(CODE_PAGE - 1));
    if ((last ^ address) >> CODE_PAGE_BITS) code_page_track(last & ~(CODE_PAGE - 1));

    RunState *run = run_current;
    if (!run) return;
    run->blocks++;
    if (address == run->expected) {
        stop_before_block(e, run, address);
        return;
    }
    if (run->irq_due) {
        stop_before_block(e, run, address);
        return;
    }
    if (address == run->entry) return;
    LookupSlot &slot = lookup_cache[((address >> 1) * 0x9E3779B1u) >> 20];
    if (slot.address == address && slot.generation == lookup_generation) return;
    const GuestFunctionRecord *r = dispatch_lookup_compiled(address);
    if (r && r->guest_address == address) {
        run->found = r;
        run->found_address = address;
        stop_before_block(e, run, address);
        return;
    }
    slot.address = address;
    slot.generation = lookup_generation;
}

static void interp_exception_hook(uc_engine *e, uint32_t number, void *) {
    const u32 pc = reg_read(UC_ARM_REG_PC);
    const u32 thumb = (reg_read(UC_ARM_REG_CPSR) & PSR_T) ? 1 : 0;
    RunState *run = run_current;
    if (number == SWI_EXCEPTION && run) {
        run->swi_number = thumb ? mem_read16(pc - 2) & 0xFF : (mem_read32(pc - 4) >> 16) & 0xFF;
        run->swi_return = pc | thumb;
        run->swi_pending = 1;
        uc_emu_stop(e);
        return;
    }
    if (log_level >= 0) log_printf("fallback: exception %u at %08x\n", number, pc);
    if (run) run->exception = 1;
    uc_emu_stop(e);
}

static bool interp_unmapped_hook(uc_engine *, uc_mem_type type, uint64_t address, int, int64_t, void *) {
    const char *kind = type == UC_MEM_WRITE_UNMAPPED ? "write" : type == UC_MEM_FETCH_UNMAPPED ? "fetch" : "read";
    if (log_level >= 0) log_printf("fallback: unmapped %s at %08llx\n", kind, (unsigned long long)address);
    return false;
}

// ---------------------------------------------------------------------------
// The engine

static const u32 PERM_ALL = UC_PROT_READ | UC_PROT_WRITE | UC_PROT_EXEC;

// Returns the total size of the regions.
static u32 ram_regions_describe() {
    const RamRegion regions[RAM_REGIONS] = {
        {0x00000000, ITCM_SIZE, machine.itcm, PERM_ALL, 0},
        {0x01FF8000, ITCM_SIZE, machine.itcm, PERM_ALL, 0},
        {0x02000000, MAIN_RAM_SIZE, main_ram, PERM_ALL, 0},
        {0x02400000, 0x3E0000, main_ram, PERM_ALL, 0},  // the mirror, up to DTCM
        {0x027E0000, DTCM_SIZE, dtcm_mem, PERM_ALL, 0},  // DTCM here, whatever CP15 says
        {0x027E4000, 0x1C000, main_ram + 0x3E4000, PERM_ALL, 0},
        {0x0B000000, SYSMEM_SIZE, machine.sysmem, PERM_ALL, 0},
        {0xFFFF0000, BIOS9_SIZE, machine.bios9, UC_PROT_READ | UC_PROT_EXEC, 0},
    };
    memcpy(ram_regions, regions, sizeof regions);
    u32 total = 0;
    for (RamRegion &r : ram_regions) {
        r.copy_offset = total;
        total += r.size;
    }
    return total;
}

static int map_ram(const RamRegion &r) {
    uc_err err = uc_mem_map_ptr(uc, r.start, r.size, r.perms, r.host);
    if (err != UC_ERR_OK) {
        if (log_level >= 0) log_printf("fallback: cannot map %08x: %s\n", r.start, uc_strerror(err));
        return -1;
    }
    return 0;
}

static int engine_create() {
    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc);
    if (err == UC_ERR_OK) err = uc_ctl_set_cpu_model(uc, UC_CPU_ARM_946);
    if (err != UC_ERR_OK) {
        if (log_level >= 0) log_printf("fallback: the CPU emulator cannot start: %s\n", uc_strerror(err));
        if (uc) uc_close(uc);
        uc = nullptr;
        return -1;
    }
    const u32 total = ram_regions_describe();
    int ok = 1;
    for (const RamRegion &r : ram_regions) ok = ok && map_ram(r) == 0;
    static const u32 callback_regions[4][2] = {
        {0x03000000, 0x1000000}, {0x04000000, 0x1000000}, {0x05000000, 0x3000000}, {0x08000000, 0x2000000}};
    for (const auto &c : callback_regions) {
        if (!ok) break;
        void *start = (void *)(uintptr_t)c[0];
        err = uc_mmio_map(uc, c[0], c[1], interp_mmio_read, start, interp_mmio_write, start);
        if (err != UC_ERR_OK) {
            if (log_level >= 0) log_printf("fallback: cannot map %08x: %s\n", c[0], uc_strerror(err));
            ok = 0;
        }
    }
    uc_hook hook;
    if (ok) ok = uc_hook_add(uc, &hook, UC_HOOK_BLOCK, (void *)interp_block_hook, nullptr, 1, 0) == UC_ERR_OK;
    if (ok) ok = uc_hook_add(uc, &hook, UC_HOOK_INTR, (void *)interp_exception_hook, nullptr, 1, 0) == UC_ERR_OK;
    if (ok)
        ok = uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED, (void *)interp_unmapped_hook, nullptr, 1, 0) == UC_ERR_OK;
    if (ok) {
        page_copy = (u8 *)malloc(total);
        page_address = (u32 *)malloc(sizeof(u32) * (total / CODE_PAGE));
        ok = page_copy && page_address;
    }
    if (!ok) {
        free(page_copy);
        free(page_address);
        page_copy = nullptr;
        page_address = nullptr;
        uc_close(uc);
        uc = nullptr;
        return -1;
    }
    mapped_main_ram = main_ram;
    return 0;
}

// Main memory can be repointed (tests use their own buffers): the emulator's
// view follows, and everything translated from the old memory goes.
static int main_ram_follow() {
    if (main_ram == mapped_main_ram) return 0;
    for (int i = 2; i <= 5; i++)
        if (i != 4) uc_mem_unmap(uc, ram_regions[i].start, ram_regions[i].size);
    ram_regions_describe();
    for (int i = 2; i <= 5; i++)
        if (i != 4 && map_ram(ram_regions[i]) != 0) return -1;
    mapped_main_ram = main_ram;
    code_forget_all();
    uc_ctl_flush_tlb(uc);
    return 0;
}

static int engine_ready() {
    if (!main_ram) return 0;  // no guest memory to run on yet
    if (engine_state == 0) engine_state = engine_create() == 0 ? 1 : -1;
    if (engine_state != 1) return 0;
    if (main_ram_follow() != 0) {
        // The emulator has lost its view of main memory; it stays off.
        engine_state = -1;
        uc_close(uc);
        uc = nullptr;
        return 0;
    }
    return 1;
}

int interp_in_emulator() { return in_emulator; }

// ---------------------------------------------------------------------------
// The interpreter list

static void interp_env_parse() {
    interp_env_read = 1;
    const char *s = getenv("QM_INTERP");
    if (!s) return;
    char text[INTERP_LIST_TEXT + 1];
    strncpy(text, s, INTERP_LIST_TEXT);
    text[INTERP_LIST_TEXT] = 0;
    char *save = nullptr;
    for (char *tok = strtok_r(text, ",", &save); tok && interp_env_count < (int)INTERP_LIST_MAX;
         tok = strtok_r(nullptr, ",", &save)) {
        while (*tok == ' ' || *tok == '\t') tok++;
        if (*tok == '-' || *tok == '+' || *tok == 0) continue;
        char *end = nullptr;
        errno = 0;
        unsigned long v = strtoul(tok, &end, 16);
        while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) end++;
        if (end == tok || (end && *end) || errno == ERANGE || v > 0xFFFFFFFFul) {
            if (log_level >= 0) log_printf("QM_INTERP: \"%s\" is not an address\n", tok);
            continue;
        }
        interp_env[interp_env_count++] = (u32)v & ~1u;
    }
}

int interp_listed(u32 address) {
    const u32 a = address & ~1u;
    if (function_table && function_table->interp_count && function_table->interp_list) {
        const u32 *list = function_table->interp_list;
        const u32 count = function_table->interp_count;
        if (list != builtin_list || count != builtin_count) {
            builtin_min = 0xFFFFFFFFu;
            builtin_max = 0;
            for (u32 i = 0; i < count; i++) {
                u32 v = list[i] & ~1u;
                if (v < builtin_min) builtin_min = v;
                if (v > builtin_max) builtin_max = v;
            }
            builtin_list = list;
            builtin_count = count;
        }
        if (a >= builtin_min && a <= builtin_max)
            for (u32 i = 0; i < count; i++)
                if ((list[i] & ~1u) == a) return 1;
    }
    if (!interp_env_read) interp_env_parse();
    for (int i = 0; i < interp_env_count; i++)
        if (interp_env[i] == a) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Running

static void fallback_report(u32 target, const char *what) {
    for (int i = 0; i < logged_count; i++)
        if (logged[i] == target) return;
    if (logged_count < (int)LOGGED_MAX) logged[logged_count++] = target;
    if (log_level >= 0)
        log_printf("fallback: %s %08x runs on the interpreter (lr %08x)\n", what, target,
                   cpu_ctx ? cpu_ctx->r[14] : 0);
}

static int same_address(u32 a, u32 b) { return ((a ^ b) & ~1u) == 0; }

// Around host work that can take an interrupt (time, halts, BIOS waits), the
// context shows the state the interpreted code resumes in, so that the
// handler's saved status has the right T bit; otherwise the context keeps T
// clear like translated code.
static void resume_state_show(CpuContext *ctx, u32 resume) {
    ctx->r[15] = resume & ~1u;
    ctx->control = (ctx->control & ~(u32)PSR_T) | (resume & 1) << 5;
}
static void resume_state_hide(CpuContext *ctx) { ctx->control &= ~(u32)PSR_T; }

static void take_irq(CpuContext *ctx, u32 resume) {
    resume_state_show(ctx, resume);
    irq_check(ctx);
    resume_state_hide(ctx);
}

// A wait for interrupt (CP15 c7 with c0,4 or c8,2, unconditional) stops the
// emulator right after itself without any other cause.
static int wait_for_interrupt_before(u32 pc, u32 thumb, u32 *instruction) {
    if (thumb) return 0;
    const u32 w = mem_read32(pc - 4);
    const u32 base = w & 0xFFFF0FFFu;
    if (base != 0xEE070F90u && base != 0xEE070F58u) return 0;
    *instruction = w;
    return 1;
}

int interp_run(CpuContext *ctx, u32 target, u32 expected, const char *what) {
    fallback_report(target, what);
    if (in_emulator) {
        // Only a memory callback of interpreted code can get here, and a run
        // started now would end the outer one with wrong registers.
        if (log_level >= 0) log_printf("fallback: %s %08x from inside an interpreted memory access\n", what, target);
        return 0;
    }
    if (!engine_ready()) return 0;
    code_sync();
    if (same_address(target, expected)) return 1;

    const u32 stop = expected & ~1u;
    u64 total = 0;
    u32 address = target;
    for (;;) {
        RunState run{};
        run.entry = address & ~1u;
        run.expected = stop;
        context_load(ctx, address);
        // The stop address only works in blocks translated during this run.
        if (code_page_tracked(stop)) uc_ctl_remove_cache(uc, (u64)stop, (u64)stop + 2);

        RunState *previous = run_current;
        run_current = &run;
        in_emulator = 1;
        // Memory callbacks can let time pass (io9's polling reads); the
        // context is stale meanwhile, so no interrupt may enter through it.
        ctx->control |= PSR_I;
        const uc_err err = uc_emu_start(uc, address, stop, 0, SLICE_INSTRUCTIONS);
        in_emulator = 0;
        run_current = previous;
        const u32 cpsr = context_store(ctx);
        const u32 thumb = (cpsr & PSR_T) ? 1 : 0;
        const u32 pc = reg_read(UC_ARM_REG_PC);
        const u32 next = (run.block_stop ? run.block_address : pc) | thumb;

        uc_err failure = err;
        if (failure == UC_ERR_OK && !run.blocks && !run.swi_pending && !run.exception && !same_address(next, expected)) {
            // A run that stops where it starts, having executed nothing: an
            // unmapped address that once was a run's stop address (this
            // Unicorn keeps such stops until a full flush, instead of
            // reporting the fetch).
            if (log_level >= 0) log_printf("fallback: unmapped fetch at %08llx\n", (unsigned long long)pc);
            failure = UC_ERR_FETCH_UNMAPPED;
        }
        if (failure != UC_ERR_OK) {
            if (log_level >= 0) log_printf("fallback: %s at %08x (from %08x)\n", uc_strerror(failure), pc, target);
            return 0;
        }
        if (run.exception) return 0;

        if (run.found) {
            const u32 lr = ctx->r[14];
            if (itrace > 0) log_printf("itrace native %08x (lr %08x)\n", run.found_address | thumb, lr);
            if (run.irq_due) take_irq(ctx, next);
            ctx->r[15] = run.found->guest_address;
            call_record_for_interp(ctx, run.found, lr);
            if (pending_unwind) return 1;
            code_sync();
            if (same_address(lr, expected)) return 1;
            address = lr;
            continue;
        }
        if (run.swi_pending) {
            resume_state_show(ctx, run.swi_return);
            swi_call(ctx, run.swi_number, run.swi_return);
            if (run.irq_due) irq_check(ctx);
            resume_state_hide(ctx);
            code_sync();
            if (same_address(run.swi_return, expected)) return 1;
            address = run.swi_return;
            continue;
        }
        if (same_address(next, expected)) return 1;
        if (run.irq_due) {
            take_irq(ctx, next);
            code_sync();
            address = next;
            continue;
        }
        u32 instruction;
        if (!run.block_stop && wait_for_interrupt_before(pc, thumb, &instruction)) {
            resume_state_show(ctx, next);
            cp15_write(ctx, instruction, ctx->r[(instruction >> 12) & 15], pc - 4);
            resume_state_hide(ctx);
            code_sync();
            address = next;
            continue;
        }
        total += SLICE_INSTRUCTIONS;
        if (total > INSTRUCTION_LIMIT) rt_fatal("fallback: code at %08x ran for 2 billion instructions\n", target);
        loop_budget = SLICE_LOOP_BUDGET;
        resume_state_show(ctx, next);
        tick_check(ctx);
        resume_state_hide(ctx);
        code_sync();
        address = next;
    }
}
