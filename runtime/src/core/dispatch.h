// Guest function table and dispatch: finding the host function for a guest
// address, the bookkeeping around dispatched calls, and the entry points
// translated code uses for calls and branches it cannot name statically.
#pragma once
#include "cpu_context.h"
#include "types.h"

enum { MODULE_COUNT_MAX = 65, SIGNATURE_SLOTS = 8, RETURN_STACK_SIZE = 4096 };

struct GuestFunctionRecord {
    u32 module;          // module index (only the low byte is read)
    u32 guest_address;   // entry address, bit 0 clear
    u32 guest_size;      // bytes
    u32 flags;           // bit 0: Thumb
    GuestFn host_function;
    u32 first_words[4];  // the 16 guest bytes at the entry
    u32 crc32;           // CRC-32 of guest_size bytes at the entry
};

struct FunctionTable {
    u32 build_revision;
    char game_code[5];
    const char *module_names[MODULE_COUNT_MAX];
    u32 module_count;
    u32 signature_words[MODULE_COUNT_MAX][SIGNATURE_SLOTS];
    u32 signature_addresses[MODULE_COUNT_MAX][SIGNATURE_SLOTS];
    u32 interp_count;
    const u32 *interp_list;
    u32 record_count;
    GuestFunctionRecord *records;
};

// The generated table of the translated program (guest/table).
extern FunctionTable guest_function_table;

// The table dispatch uses (the generated one unless a test installs its own).
extern FunctionTable *function_table;
void function_table_use(FunctionTable *table);  // also rebuilds the hash

// Call bookkeeping.
extern u32 recent_functions[16];
extern i32 recent_index;
extern i32 call_depth;
extern i32 max_call_depth;
extern u32 *return_stack;
extern u32 pending_unwind;

void dispatch_table_build();
// Call bookkeeping back to boot: depth 0, nothing pending, the boot return stack.
void dispatch_reset();
const GuestFunctionRecord *dispatch_lookup(u32 address);
const GuestFunctionRecord *dispatch_lookup_compiled(u32 address);
int module_is_resident(int index);
int module_index(const char *name);  // -1 when unknown
int overlay_is_resident(int n);
int resident_overlays_list(char *buffer, size_t size);
i32 guest_call_depth();
void call_record(CpuContext *ctx, const GuestFunctionRecord *record, u32 expected);
void call_record_for_interp(CpuContext *ctx, const GuestFunctionRecord *record, u32 expected);
void rt_call(CpuContext *ctx, u32 target);
void rt_jump(CpuContext *ctx, u32 target, u32 from);
void rt_continue_ext(CpuContext *ctx, u32 target, u32 expected, u32 from);
// The tail of the return protocol: a return or register branch whose target
// is not the expected return (see docs/translated-code.md).
void rt_return_to(CpuContext *ctx, u32 target, u32 expected, u32 from);

u32 crc32_bytes(const u8 *data, size_t size, u32 crc = 0);

// Host functions registered at chosen guest addresses (callbacks and
// virtual-method targets in tests, runtime-provided routines). They are
// looked up before the table: a test's stand-in wins over the function the
// table has at its address (see dispatch_host_shadows).
void dispatch_register_host(u32 address, int thumb, GuestFn fn, const char *module = "host");
// Non-zero while host functions are registered: direct calls then ask
// rt_call_direct_or_host first, so that a stand-in registered at the address
// of a translated function wins over its body (tests).
extern u32 dispatch_host_shadows;
// A direct call while host functions are registered: the host function at
// the target if there is one, else `fn` (or the dispatcher when it is null).
void rt_call_direct_or_host(CpuContext *ctx, u32 target, GuestFn fn);
void dispatch_clear_host();

// Completes the table's first words, sizes, CRC-32 and overlay signatures
// from guest bytes. `read_module` gives the bytes a module holds at load
// (its load address and length), or returns 0 when the module is missing.
// Modules are read in order, once each; the bytes need only stay valid
// until the next call of read_module.
typedef int (*ModuleBytesFn)(void *user, int module, u32 *load_address, const u8 **bytes, u32 *length);
void function_table_complete(FunctionTable *table, ModuleBytesFn read_module, void *user);

// The same from a cartridge image: the ARM9 program and every overlay of
// the image's overlay table (decompressed where it is stored compressed).
void function_table_complete_from_image(const u8 *image, u32 size);
// Backward in-place decompression of a module image (host side).
int uncompress_backward_host(u8 *buf, u32 buf_size, u32 end, u32 *out_end);
