// Cartridge bus.
#pragma once
#include "cpu_context.h"
#include "types.h"

// Interrupt of a finished card transfer (always on the ARM9).
enum { IRQ_CARD_DONE = 19 };

// The cartridge image: host memory the program reads at start and keeps for
// the whole run. The bus only reads it. Not part of a save state.
void card_set_image(const u8 *image, u64 size);
// The chip ID command 0xB8 answers, and the value for an image of a size.
void card_chip_id_set(u32 id);
u32 card_chip_id_for_size(u64 size);
// Starts the command in the command buffer (ROMCTRL start bit set).
void card_command(int cpu);
