// Save states: a complete snapshot of the running system (the emulated
// machine's static memory, guest main memory, every fiber's record and
// host stack, the ARM7's context and the host execution point), kept in
// memory and, when possible, in files beside the save.
#pragma once
#include <cstddef>
#include "fiber.h"
#include "types.h"

enum { STATE_SLOTS = 10, STATE_RESUME = 10, STATE_RECORDS = 11 };
enum { THUMB_W = 192, THUMB_H = 108 };

void state_piece_register(void *address, u32 length);
int states_layout_init();
const char *states_layout_error();
const char *states_build_id();

struct StateRecord;
int state_capture(StateRecord *record);
QM_NORETURN void state_restore();
int state_save_slot(int slot, char *message, size_t size);
int state_load_slot(int slot, char *message, size_t size, int notify);
int state_load_now(int slot, char *message, size_t size);
int state_slot_get();
void state_slot_set(int n);

// Files, requests and labels.
enum { STATE_REQ_NONE, STATE_REQ_SAVE, STATE_REQ_LOAD, STATE_REQ_QUIT, STATE_REQ_CONTINUE };
int states_files_enabled();
// 0 written (or files not in use), -1 the file could not be written.
int state_file_write(int slot);
int state_file_read(int slot);
StateRecord *state_get(int slot);
void state_request(int kind, int slot);
void state_requests_frame();
int state_slot_label(int slot, char *buffer, size_t size);
const u32 *state_thumbnail(int slot, int *width, int *height);
int resume_state_exists();
void resume_state_discard();
// The file a slot is kept in ("" when the save directory is unknown).
void state_file_path(int slot, char *buffer, size_t size);
// Slot bookkeeping for the frame work and the tests.
u64 state_last_load_frame();
u32 state_load_count();

// Zero-run packing of a block, as state files store it. pack returns the
// packed size (out must hold 16 + size * 9 / 8 bytes); unpack returns 0, or
// -1 when a pair runs past the block or the input.
size_t zero_pack(const u8 *block, size_t size, u8 *out);
int zero_unpack(const u8 *in, size_t in_size, size_t *consumed, u8 *block, size_t size);
