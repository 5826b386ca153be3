#include "runtime.h"
FunctionTable *function_table;
QM_STATE u32 recent_functions[16];
QM_STATE i32 recent_index;
QM_STATE i32 call_depth;
QM_STATE i32 max_call_depth;
QM_STATE u32 *return_stack;
QM_STATE u32 pending_unwind;
void function_table_use(FunctionTable *t) { function_table = t; }
void dispatch_table_build() {}
const GuestFunctionRecord *dispatch_lookup(u32) { return nullptr; }
const GuestFunctionRecord *dispatch_lookup_compiled(u32) { return nullptr; }
int module_is_resident(int) { return 1; }
int module_index(const char *) { return -1; }
int overlay_is_resident(int) { return 0; }
int resident_overlays_list(char *, size_t) { return 0; }
i32 guest_call_depth() { return call_depth; }
void call_record(CpuContext *, const GuestFunctionRecord *, u32) {}
void call_record_for_interp(CpuContext *, const GuestFunctionRecord *, u32) {}
void rt_call(CpuContext *, u32) {}
void rt_jump(CpuContext *, u32, u32) {}
void rt_continue_ext(CpuContext *, u32, u32, u32) {}
void rt_return_to(CpuContext *, u32, u32, u32) {}
u32 crc32_bytes(const u8 *, size_t, u32) { return 0; }
void dispatch_register_host(u32, int, GuestFn, const char *) {}
void dispatch_clear_host() {}
void function_table_complete(FunctionTable *, ModuleBytesFn, void *) {}
