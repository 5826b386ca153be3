// Guest function table and dispatch.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "runtime.h"

FunctionTable *function_table;

QM_STATE u32 recent_functions[16];
QM_STATE i32 recent_index;
QM_STATE i32 call_depth;
QM_STATE i32 max_call_depth;
// Until a guest thread owns one, dispatched calls use this return stack.
QM_STATE static u32 boot_return_stack[RETURN_STACK_SIZE];
QM_STATE u32 *return_stack = boot_return_stack;
QM_STATE u32 pending_unwind;

// The hash is derived from the table and never changes after boot.
enum { HASH_BUCKETS = 65536 };
static i32 hash_heads[HASH_BUCKETS];
static i32 *hash_next;
static u32 *hash_addr;  // each record's guest address, so walks stay in two small arrays
static u32 hash_count;

// Host functions registered at guest addresses (module index HOST_MODULE).
enum { HOST_MODULE = 0xFF, HOST_RECORDS_MAX = 1024 };
static GuestFunctionRecord host_records[HOST_RECORDS_MAX];
static const char *host_record_module[HOST_RECORDS_MAX];
static int host_record_count;

static inline u32 addr_hash(u32 a) { return (a * 0x9E3779B1u) >> 16; }

// One slot per distinct entry address, open addressing with linear probing,
// at most half full. Most addresses have one record in a module that is
// always present (the resident program, the fast code): their answer is
// fixed by the table alone, so the slot gives it without a look at guest
// memory. The rest (overlay code, addresses several overlays share) keep
// the rules below, which read guest memory on every call.
struct AddressSlot {
    u32 address;  // SLOT_EMPTY when unused
    u32 value;    // record index, with the SLOT_ flags
};
enum : u32 {
    SLOT_EMPTY = 0xFFFFFFFFu,  // bit 0 set: never an entry address
    SLOT_FIXED = 0x80000000u,  // the one record, whatever guest memory holds
    SLOT_SHARED = 0x40000000u, // several records: the full rules
    SLOT_INDEX = 0x3FFFFFFFu,
};
static AddressSlot *address_slots;
static u32 address_slot_mask;
static u32 address_slot_shift;

static inline u32 address_slot_of(u32 a) { return (a * 0x9E3779B1u) >> address_slot_shift; }

static const char *module_name(u32 module) {
    module &= 0xFF;
    if (module == HOST_MODULE) return "host";
    if (!function_table || module >= function_table->module_count) return "?";
    return function_table->module_names[module];
}

static const char *record_module_name(const GuestFunctionRecord *r) {
    if (r >= host_records && r < host_records + HOST_RECORDS_MAX) return host_record_module[r - host_records];
    return module_name(r->module);
}

void function_table_use(FunctionTable *table) {
    function_table = table;
    dispatch_table_build();
}

void dispatch_table_build() {
    for (int i = 0; i < HASH_BUCKETS; i++) hash_heads[i] = -1;
    free(hash_next);
    free(hash_addr);
    free(address_slots);
    hash_next = nullptr;
    hash_addr = nullptr;
    address_slots = nullptr;
    hash_count = 0;
    if (!function_table || function_table->record_count == 0) return;
    hash_count = function_table->record_count;
    hash_next = (i32 *)malloc(sizeof(i32) * hash_count);
    hash_addr = (u32 *)malloc(sizeof(u32) * hash_count);
    if (!hash_next || !hash_addr) rt_fatal("out of memory\n");
    // Each record goes to the head of its chain: chains run from the highest
    // record index down, which fixes what "first" and "last" mean below.
    for (u32 i = 0; i < hash_count; i++) {
        u32 h = addr_hash(function_table->records[i].guest_address);
        hash_next[i] = hash_heads[h];
        hash_addr[i] = function_table->records[i].guest_address;
        hash_heads[h] = (i32)i;
    }
    if (hash_count > SLOT_INDEX) rt_fatal("function table too large (%u records)\n", hash_count);
    u32 bits = 4;
    while ((1u << bits) < 2 * hash_count) bits++;
    address_slot_mask = (1u << bits) - 1;
    address_slot_shift = 32 - bits;
    address_slots = (AddressSlot *)malloc(sizeof(AddressSlot) << bits);
    if (!address_slots) rt_fatal("out of memory\n");
    for (u32 i = 0; i <= address_slot_mask; i++) address_slots[i] = {SLOT_EMPTY, 0};
    for (u32 i = 0; i < hash_count; i++) {
        const GuestFunctionRecord &r = function_table->records[i];
        const u32 a = r.guest_address;
        u32 slot = address_slot_of(a);
        while (address_slots[slot].address != SLOT_EMPTY && address_slots[slot].address != a)
            slot = (slot + 1) & address_slot_mask;
        AddressSlot &e = address_slots[slot];
        if (e.address == a) {
            e.value = SLOT_SHARED | (e.value & SLOT_INDEX);
            continue;
        }
        const u32 module = r.module & 0xFF;
        const bool always_present =
            module < function_table->module_count && function_table->module_names[module][0] != 'o';
        e = {a, always_present ? i | SLOT_FIXED : i};
    }
}

static u32 guest_crc32(u32 a, u32 size) {
    u32 crc = 0;
    u8 buf[256];
    u32 done = 0;
    while (done < size) {
        u32 n = size - done < sizeof buf ? size - done : (u32)sizeof buf;
        for (u32 i = 0; i < n; i++) buf[i] = mem_read8(a + done + i);
        crc = crc32_bytes(buf, n, crc);
        done += n;
    }
    return crc;
}

int module_index(const char *name) {
    if (!function_table) return -1;
    for (u32 i = 0; i < function_table->module_count; i++)
        if (strcmp(function_table->module_names[i], name) == 0) return (int)i;
    return -1;
}

int module_is_resident(int index) {
    if (index == HOST_MODULE) return 1;
    if (!function_table || index < 0 || (u32)index >= function_table->module_count) return 0;
    if (function_table->module_names[index][0] != 'o') return 1;
    for (int s = 0; s < SIGNATURE_SLOTS; s++) {
        u32 a = function_table->signature_addresses[index][s];
        if (a && mem_read32(a) != function_table->signature_words[index][s]) return 0;
    }
    return 1;
}

int overlay_is_resident(int n) {
    char name[16];
    snprintf(name, sizeof name, "ov%03d", n);
    int i = module_index(name);
    return i < 0 ? 0 : module_is_resident(i);
}

int resident_overlays_list(char *buffer, size_t size) {
    size_t len = 0;
    if (size) buffer[0] = 0;
    if (!function_table) return 0;
    for (u32 i = 0; i < function_table->module_count; i++) {
        const char *name = function_table->module_names[i];
        if (name[0] != 'o' || !module_is_resident((int)i)) continue;
        int n = len < size ? snprintf(buffer + len, size - len, "%s%s", len ? " " : "", name)
                           : (int)strlen(name) + (len ? 1 : 0);
        len += (size_t)n;
    }
    return (int)len;
}

i32 guest_call_depth() { return call_depth; }

void dispatch_reset() {
    call_depth = 0;
    max_call_depth = 0;
    pending_unwind = 0;
    recent_index = 0;
    memset(recent_functions, 0, sizeof recent_functions);
    return_stack = boot_return_stack;
}

const GuestFunctionRecord *dispatch_lookup(u32 address) {
    const u32 a = address & ~1u;
    for (int i = 0; i < host_record_count; i++)
        if (host_records[i].guest_address == a) return &host_records[i];
    if (!hash_count) return nullptr;
    const GuestFunctionRecord *recs = function_table->records;

    u32 slot = address_slot_of(a);
    while (address_slots[slot].address != a) {
        if (address_slots[slot].address == SLOT_EMPTY) return nullptr;
        slot = (slot + 1) & address_slot_mask;
    }
    const u32 value = address_slots[slot].value;
    if (QM_LIKELY(value & SLOT_FIXED)) return &recs[value & SLOT_INDEX];

    // One overlay record at the address costs two guest reads.
    if (!(value & SLOT_SHARED)) {
        const GuestFunctionRecord *only = &recs[value & SLOT_INDEX];
        if (mem_read32(a) == only->first_words[0] && mem_read32(a + 4) == only->first_words[1]) return only;
        if (module_is_resident(only->module & 0xFF)) return only;
        if (log_level > 0)
            log_printf("dispatch %08x: the one candidate (%s) isn't resident\n", a, module_name(only->module));
        return nullptr;
    }

    const u32 h = addr_hash(a);
    u32 ram[4];
    for (int k = 0; k < 4; k++) ram[k] = mem_read32(a + 4 * (u32)k);
    int candidates = 0, full_matches = 0;
    const GuestFunctionRecord *last_full = nullptr;
    for (i32 i = hash_heads[h]; i >= 0; i = hash_next[i]) {
        const GuestFunctionRecord *r = &recs[i];
        if (r->guest_address != a) continue;
        candidates++;
        int k = 0;
        while (k < 4 && ram[k] == r->first_words[k]) k++;
        if (k == 4) { full_matches++; last_full = r; }
    }

    if (log_level > 1) log_printf("dispatch %08x: %d candidates, %d sig matches\n", a, candidates, full_matches);
    if (full_matches == 1) return last_full;

    int resident = 0;
    const GuestFunctionRecord *resident_one = nullptr;
    for (i32 i = hash_heads[h]; i >= 0; i = hash_next[i]) {
        const GuestFunctionRecord *r = &recs[i];
        if (r->guest_address == a && module_is_resident(r->module & 0xFF)) { resident++; resident_one = r; }
    }
    if (resident == 1) return resident_one;
    if (resident > 1 && log_level > 0) log_printf("dispatch %08x: %d resident candidates\n", a, resident);

    for (i32 i = hash_heads[h]; i >= 0; i = hash_next[i]) {
        const GuestFunctionRecord *r = &recs[i];
        if (r->guest_address == a && guest_crc32(a, r->guest_size) == r->crc32) return r;
    }
    if (last_full) return last_full;

    if (log_level >= 0) {
        log_printf("dispatch %08x: %d candidates, none matches RAM (%08x %08x %08x %08x):\n", a, candidates, ram[0],
                   ram[1], ram[2], ram[3]);
        for (i32 i = hash_heads[h]; i >= 0; i = hash_next[i]) {
            const GuestFunctionRecord *r = &recs[i];
            if (r->guest_address != a) continue;
            log_printf("   %s: %08x %08x %08x %08x\n", module_name(r->module), r->first_words[0], r->first_words[1],
                       r->first_words[2], r->first_words[3]);
        }
        log_printf("dispatch %08x: no loaded overlay matches; the code in RAM runs on the interpreter\n", a);
    }
    return nullptr;
}

const GuestFunctionRecord *dispatch_lookup_compiled(u32 address) {
    if (interp_listed(address)) return nullptr;
    return dispatch_lookup(address);
}

void call_record(CpuContext *ctx, const GuestFunctionRecord *record, u32 expected) {
    recent_functions[recent_index & 15] = record->guest_address | (record->flags & 1);
    recent_index++;
    if (call_depth > max_call_depth) max_call_depth = call_depth;
    if (call_depth < RETURN_STACK_SIZE) return_stack[call_depth] = expected;
    call_depth++;
    record->host_function(ctx);
    call_depth--;
    if (pending_unwind && (pending_unwind == expected || pending_unwind == (expected ^ 1))) pending_unwind = 0;
}

void call_record_for_interp(CpuContext *ctx, const GuestFunctionRecord *record, u32 expected) {
    call_record(ctx, record, expected);
}

void rt_call(CpuContext *ctx, u32 target) {
    if (!interp_listed(target)) {
        const GuestFunctionRecord *r = dispatch_lookup(target);
        if (r) {
            if (log_level > 2) log_printf("call %08x (%s)\n", target, record_module_name(r));
            call_record(ctx, r, ctx->r[14]);
            return;
        }
    }
    if (interp_run(ctx, target, ctx->r[14], "call to")) return;
    rt_fatal("call to %08x: no recompiled function there (lr=%08x)\n", target, ctx->r[14]);
}

void rt_jump(CpuContext *ctx, u32 target, u32 from) {
    if (!interp_listed(target)) {
        const GuestFunctionRecord *r = dispatch_lookup(target);
        if (r) {
            call_record(ctx, r, ctx->r[14]);
            return;
        }
    }
    // Only depths below the return stack's size were ever stored.
    i32 top = call_depth < RETURN_STACK_SIZE ? call_depth : RETURN_STACK_SIZE;
    for (i32 d = top - 1; d >= 0; d--) {
        if (return_stack[d] == target || return_stack[d] == (target ^ 1)) {
            pending_unwind = target;
            return;
        }
    }
    if (interp_run(ctx, target, ctx->r[14], "jump to")) return;
    if (log_level >= 0 && function_table) {
        for (u32 i = 0; i < function_table->module_count; i++)
            if (function_table->module_names[i][0] == 'o' && module_is_resident((int)i))
                log_printf("  resident: %s\n", function_table->module_names[i]);
    }
    rt_fatal("jump to %08x from %08x: no recompiled function there\n", target, from);
}

void rt_continue_ext(CpuContext *ctx, u32 target, u32 expected, u32 from) {
    if (call_depth < RETURN_STACK_SIZE) return_stack[call_depth] = expected;
    call_depth++;
    u32 rounds = 0;
    while (target != expected && target != (expected ^ 1)) {
        u32 lr = ctx->r[14];
        rt_jump(ctx, target, from);
        if (pending_unwind) {
            if (pending_unwind == expected || pending_unwind == (expected ^ 1)) pending_unwind = 0;
            break;
        }
        if (++rounds >= 1000000) rt_fatal("rt_continue_ext did not converge (from %08x)\n", from);
        target = lr;
    }
    call_depth--;
}

void rt_return_to(CpuContext *ctx, u32 target, u32 expected, u32 from) {
    u32 lr = ctx->r[14];
    rt_jump(ctx, target, from);
    if (pending_unwind) return;
    if (((lr ^ expected) & ~1u) == 0) return;
    rt_continue_ext(ctx, lr, expected, from);
}

u32 dispatch_host_shadows;

void dispatch_register_host(u32 address, int thumb, GuestFn fn, const char *module) {
    u32 a = address & ~1u;
    dispatch_host_shadows = 1;
    for (int i = 0; i < host_record_count; i++) {
        if (host_records[i].guest_address == a) {
            host_records[i].host_function = fn;
            host_records[i].flags = thumb ? 1 : 0;
            host_record_module[i] = module;
            return;
        }
    }
    if (host_record_count >= HOST_RECORDS_MAX) rt_fatal("too many host functions registered\n");
    GuestFunctionRecord &r = host_records[host_record_count];
    r = GuestFunctionRecord{};
    r.module = HOST_MODULE;
    r.guest_address = a;
    r.flags = thumb ? 1 : 0;
    r.host_function = fn;
    host_record_module[host_record_count] = module;
    host_record_count++;
}

void rt_call_direct_or_host(CpuContext *ctx, u32 target, GuestFn fn) {
    const u32 a = target & ~1u;
    for (int i = 0; i < host_record_count; i++)
        if (host_records[i].guest_address == a) {
            call_record(ctx, &host_records[i], ctx->r[14]);
            return;
        }
    if (fn)
        fn(ctx);
    else
        rt_call(ctx, target);
}

void dispatch_clear_host() {
    host_record_count = 0;
    dispatch_host_shadows = 0;
}

// ---- Completing the table from the cartridge's bytes ----------------------

struct ModuleBytes {
    int present;
    u32 load;
    const u8 *bytes;
    u32 length;
};

static u32 word_at(const ModuleBytes &m, u32 address) {
    if (address < m.load || address - m.load + 4 > m.length) return 0;
    u32 v;
    memcpy(&v, m.bytes + (address - m.load), 4);
    return v;
}

static bool covers(const ModuleBytes &m, u32 address) {
    return m.present && address >= m.load && address - m.load + 4 <= m.length;
}

// What the signatures need of one module once its bytes are gone: its span
// and its words at the overlay functions' entry addresses it covers.
struct ModuleWords {
    int present;
    u32 load, length;
    size_t first;             // index into the sorted entry addresses
    std::vector<u32> words;   // one per address from first on
};

static bool words_cover(const ModuleWords &m, const std::vector<u32> &addresses, u32 address, u32 *word) {
    if (!m.present || address < m.load || address - m.load + 4 > m.length) return false;
    size_t k = (size_t)(std::lower_bound(addresses.begin(), addresses.end(), address) - addresses.begin());
    if (k < m.first || k - m.first >= m.words.size() || addresses[k] != address) return false;
    *word = m.words[k - m.first];
    return true;
}

void function_table_complete(FunctionTable *table, ModuleBytesFn read_module, void *user) {
    // Modules are read one at a time, so only one module's bytes need to
    // exist at once (a cartridge's overlays can be many and large).
    std::vector<u32> addresses;
    for (u32 i = 0; i < table->record_count; i++) {
        u32 mod = table->records[i].module & 0xFF;
        if (mod < table->module_count && table->module_names[mod][0] == 'o')
            addresses.push_back(table->records[i].guest_address);
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::vector<ModuleWords> kept(table->module_count);
    for (u32 mod = 0; mod < table->module_count; mod++) {
        ModuleBytes m{};
        m.present = read_module(user, (int)mod, &m.load, &m.bytes, &m.length);
        ModuleWords &k = kept[mod];
        k.present = m.present;
        k.load = m.load;
        k.length = m.length;
        k.first = 0;
        if (!m.present) continue;
        k.first = (size_t)(std::lower_bound(addresses.begin(), addresses.end(), m.load) - addresses.begin());
        for (size_t a = k.first; a < addresses.size() && covers(m, addresses[a]); a++)
            k.words.push_back(word_at(m, addresses[a]));
        // Records are in module order, then address order.
        for (u32 i = 0; i < table->record_count; i++) {
            GuestFunctionRecord &r = table->records[i];
            if ((r.module & 0xFF) != mod) continue;
            if (r.guest_address < m.load || r.guest_address >= m.load + m.length) continue;
            u32 end = m.load + m.length;
            if (i + 1 < table->record_count && (table->records[i + 1].module & 0xFF) == mod &&
                table->records[i + 1].guest_address < end)
                end = table->records[i + 1].guest_address;
            r.guest_size = end - r.guest_address;
            for (int w = 0; w < 4; w++) r.first_words[w] = word_at(m, r.guest_address + 4 * w);
            r.crc32 = crc32_bytes(m.bytes + (r.guest_address - m.load), r.guest_size);
        }
    }
    // Signatures: per overlay, entry addresses where its word differs from
    // every other overlay loaded over the same address, spread over its code.
    for (u32 mod = 0; mod < table->module_count; mod++) {
        for (int s = 0; s < SIGNATURE_SLOTS; s++) {
            table->signature_addresses[mod][s] = 0;
            table->signature_words[mod][s] = 0;
        }
        if (table->module_names[mod][0] != 'o' || !kept[mod].present) continue;
        std::vector<u32> good, good_words;
        for (u32 i = 0; i < table->record_count; i++) {
            const GuestFunctionRecord &r = table->records[i];
            u32 w;
            if ((r.module & 0xFF) != mod || !words_cover(kept[mod], addresses, r.guest_address, &w)) continue;
            bool distinct = true;
            for (u32 o = 0; o < table->module_count && distinct; o++) {
                u32 other;
                if (o != mod && words_cover(kept[o], addresses, r.guest_address, &other) && other == w)
                    distinct = false;
            }
            if (distinct) {
                good.push_back(r.guest_address);
                good_words.push_back(w);
            }
        }
        size_t n = good.size();
        for (int s = 0; s < SIGNATURE_SLOTS && (size_t)s < n; s++) {
            size_t pick = n <= SIGNATURE_SLOTS ? (size_t)s : (size_t)s * (n - 1) / (SIGNATURE_SLOTS - 1);
            table->signature_addresses[mod][s] = good[pick];
            table->signature_words[mod][s] = good_words[pick];
        }
    }
}
