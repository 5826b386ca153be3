// Runtime hooks around guest routines that the game layer watches: the file
// loader's log, the message file load and lookup, the camera's view build
// (its free-camera orbit turns the eye afterwards), the camera's
// visible-ground box (its screen-edge rays reach the widescreen margins) and
// the message window's print step (repeated over runs of plain characters at
// the text speed). The guest table entry calls the hook with the unhooked
// body; the hook runs the body with the guest's registers and stack
// unchanged and may add its own bookkeeping.
#pragma once
#include "cpu_context.h"
#include "dispatch.h"

void hook_file_log(CpuContext *ctx, GuestFn body);
void hook_message_file_load(CpuContext *ctx, GuestFn body);
void hook_message_show(CpuContext *ctx, GuestFn body);
void hook_camera_orbit(CpuContext *ctx, GuestFn body);
void hook_wide_flag(CpuContext *ctx, GuestFn body);
void hook_text_speed(CpuContext *ctx, GuestFn body);
