// Save memory (SPI flash) and save files.
//
// The game card's save chip is a 512 KiB serial flash spoken to one byte at a
// time through AUXSPIDATA. It works on an in-memory image that is loaded from
// the save file at start and written back a second after the game stops
// writing, on restart and at exit. save_dir, save_image and save_image_size
// (the crash report's view of the save) are declared in devices.h.
#pragma once
#include <cstddef>
#include "cpu_context.h"
#include "types.h"

enum : u32 {
    SAVE_IMAGE_SIZE = 0x80000,    // what the chip addresses and the file holds
    SAVE_BUFFER_SIZE = 0x100000,  // the image buffer, erased and filled whole
    SAVE_READ_MAX = 0x110000,     // bytes read of a save file or an import
    SAVE_PATH_MAX = 1024,         // the save path, with its terminating zero
};

// The flash chip's registers: part of every save state.
struct FlashChip {
    u32 position;          // bytes of the current transfer; 0 = deselected
    u8 command;            // command byte of the current transfer
    u32 address;           // accumulated from the bytes after the command
    u8 status;             // bit 1: write enable latch
    u64 last_write_frame;  // frame of the last program or erase
    u32 was_dirty;         // save_dirty as the previous save_frame_flush saw it
};
extern FlashChip flash_chip;

// The image and its dirty flag stay out of the save states on purpose: a
// state load must never take back what the game has saved since, so both
// simply keep their current values across a load.
extern u8 save_image_buffer[SAVE_BUFFER_SIZE];
extern u32 save_dirty;  // 1 when the image differs from the save file

// The save file ("" = none), set by save_load.
extern char save_path[SAVE_PATH_MAX];

// One byte of the SPI protocol; the answer goes to AUXSPIDATA.
u8 flash_spi_transfer(u8 byte);
// The chip is deselected: the next byte is a command.
void flash_deselect();

// Fills the whole image buffer with 0xFF.
void save_clear();
// Takes path (with the save profile put in) as the save file and loads it,
// converting files of other tools. Registers save_write to run at exit.
void save_load(const char *path);
// Writes the image to the save file when it is dirty. The file is replaced
// only by a complete, checked copy; on failure the image stays dirty and
// "cannot write save <path>" is printed. 0 on success or nothing to do, -1
// on failure.
int save_write();
// Once per emulated frame: writes the save once the game has not written
// the flash for a second, and ages the save-log's pending line.
void save_frame_flush(u64 frame);
// Imports another save file; 1 on success, else 0. message receives the
// text for the user either way.
int save_import(const char *path, char *message, size_t message_size);
// Checks and converts a save file's bytes into out_image (first 512 KiB);
// 1 on success, 0 with a message (message may be null).
int save_convert(const u8 *data, size_t size, u8 *out_image, char *message, size_t message_size);
// 1 while the image is dirty or a transfer is in progress: no save state
// may be taken then.
int save_busy();
