// Runtime hooks around three guest routines that the game layer watches: the
// file loader's log and the message file load and lookup. The guest table
// entry calls the hook with the unhooked body; the hook runs the body with
// the guest's registers and stack unchanged and may add its own bookkeeping.
#pragma once
#include "cpu_context.h"
#include "dispatch.h"

void hook_file_log(CpuContext *ctx, GuestFn body);
void hook_message_file_load(CpuContext *ctx, GuestFn body);
void hook_message_show(CpuContext *ctx, GuestFn body);
