// First run and file choosing: finding the cartridge image and the two boot
// programs the user supplies, asking for what is missing, and the open-file
// dialog the menu's save import uses.
#pragma once
#include <cstddef>
#include "types.h"

enum { BIOS7_FILE_SIZE = 16384, BIOS9_FILE_SIZE = 4096, SEARCH_DIRS = 4, FIRST_RUN_PATH_MAX = 1024 };

// 1 with the four paths filled (buffers of size characters), 0 when the
// user cancelled a dialog (nothing is stored then).
int first_run_files(char *rom, char *bios7, char *bios9, char *save, int size);
// The open-file dialog with a title and description / pattern pairs (ended
// by a null description). 1 and the path, or 0 when cancelled.
int file_choose(const char *title, const char *const *filters, char *out, size_t size);
int import_file_choose(char *out, size_t size);
// 1 when the file is the cartridge image this build runs: the game code
// and the revision the command line checks as well.
int rom_code_check(const char *path);
// The four folders searched, in order.
void search_dirs(char out[SEARCH_DIRS][FIRST_RUN_PATH_MAX]);
// The first search folder holding a file of that name and exactly that
// size: 1 and its path, else 0.
int find_file_by_size(const char *name, long long size, char *out, size_t out_size);
// Called by the start-up for a cartridge image whose revision byte is not
// 0; changes nothing.
int revision_hook(int revision, u32 image_size, const u8 *image);

// Starts the program again with the command line it was started with,
// after writing the save. Returns only when the new process could not be
// started: -1 with the reason in message (the caller shows it).
int program_restart(char *message, size_t size);
