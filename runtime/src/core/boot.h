// Boot of the guest machine: what the console's firmware does before a
// game starts, done directly: both programs copied from the cartridge, the
// boot information at the top of main memory, the ARM9 started on the main
// guest fiber.
#pragma once
#include <cstddef>
#include "types.h"

// Header fields of the cartridge image the boot reads.
struct CartHeader {
    char game_code[5];
    u8 revision;
    u32 arm9_offset, arm9_entry, arm9_load, arm9_size;
    u32 arm7_offset, arm7_load, arm7_size;
    u16 secure_checksum, header_checksum;
};

// Reads and checks the header: every program must lie inside the image and
// inside the memory it is copied to, and so must the overlay table (see
// overlay_table_check). 0, or -1 with a one-line reason.
int boot_header_read(const u8 *image, u32 size, CartHeader *out, char *error, size_t error_size);
// The overlay table of an image of at least 0x170 bytes: inside the image,
// each record's number inside the table, its memory (size and bss) inside
// main memory or the fast instruction memory, its file inside the file
// table, and a packed size no larger than the overlay. 0, or -1 with a
// one-line reason.
int overlay_table_check(const u8 *image, u32 size, char *error, size_t error_size);
// Steps 1-4: both programs, the boot-information area, POSTFLG and WRAMCNT.
// The header must have passed boot_header_read.
void boot_load_programs(const u8 *image, u32 size, const CartHeader *h);
// Steps 6-7: the CPU's start values and the main fiber at the entry; never
// returns.
QM_NORETURN void boot_start_arm9(const CartHeader *h);
QM_NORETURN void guest_entry_thread();
