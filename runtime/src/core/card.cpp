// Cartridge bus: ROMCTRL with its 8-byte command streaming words from the
// cartridge image, and AUXSPICNT/AUXSPIDATA carrying bytes to the save chip.
// Both CPUs reach the same registers; the CPU number only matters for the
// card DMA and the log.
#include "card.h"
#include "devices.h"
#include "io9.h"
#include "log.h"
#include "save_memory.h"
#include "timers_dma.h"

namespace {

enum : u32 { KIND_READ = 0, KIND_CHIP_ID = 1, KIND_OTHER = 2 };
enum : u32 {
    ROMCTRL_READY = 1u << 23,
    ROMCTRL_BUSY = 1u << 31,
    AUXSPICNT_HOLD = 1u << 6,
    AUXSPICNT_IRQ = 1u << 14,
    AUXSPICNT_SLOT = 1u << 15,
};

struct CardState {
    u16 auxspicnt;
    u8 auxspidata;
    u32 romctrl;
    u8 command[8];
    u32 kind;
    u32 address;
    u32 remaining;
    u32 chip_id;
};

QM_STATE CardState card;

// The image is host memory owned by the program, so it stays out of the
// machine state: loading a state keeps the image of the running process.
const u8 *card_image;
u64 card_image_size;
// Offsets are masked with the image size rounded up to a power of two; what
// lies between the end of the image and that bound reads as 0xFF.
u64 card_mask;

const u32 block_sizes[8] = {0, 512, 1024, 2048, 4096, 8192, 16384, 4};

u32 image_word(u32 address) {
    const u64 offset = address & card_mask;
    u32 word = 0;
    for (int i = 0; i < 4; i++) {
        const u64 at = offset + i;
        const u32 byte = at < card_image_size ? card_image[at] : 0xFF;
        word |= byte << (8 * i);
    }
    return word;
}

void transfer_done() {
    card.romctrl &= 0x7F7FFFFF;
    if (card.auxspicnt & AUXSPICNT_IRQ) irq_raise9(IRQ_CARD_DONE);
}

u32 data_word() {
    if (card.remaining == 0) return 0xFFFFFFFF;
    u32 word = 0xFFFFFFFF;
    if (card.kind == KIND_CHIP_ID) {
        word = card.chip_id;
    } else if (card.kind == KIND_READ) {
        word = image_word(card.address);
        // A block never leaves its 4 KiB page: it wraps to the page start.
        card.address = (card.address & ~0xFFFu) | ((card.address + 4) & 0xFFF);
    }
    card.remaining = card.remaining > 4 ? card.remaining - 4 : 0;
    if (card.remaining == 0) transfer_done();
    return word;
}

u32 part(u32 value, int width) { return width >= 4 ? value : value & ((1u << (8 * width)) - 1); }

void auxspi_byte(u8 byte) {
    card.auxspidata = flash_spi_transfer(byte);
    if (!(card.auxspicnt & AUXSPICNT_HOLD)) flash_deselect();
}

void auxspi_write(u32 offset, u32 value, int width) {
    switch (offset) {
    case 0x1A0:
        if (width >= 4) {
            // AUXSPICNT and AUXSPIDATA in one write: the byte goes out under
            // the new control value, with its chip-select hold rule.
            card.auxspicnt = (u16)value;
            auxspi_byte((u8)(value >> 16));
        } else if (width == 2) {
            if (!(value & AUXSPICNT_SLOT)) flash_deselect();
            card.auxspicnt = (u16)value;
        } else {
            card.auxspicnt = (u16)((card.auxspicnt & 0xFF00) | (value & 0xFF));
        }
        break;
    case 0x1A1: card.auxspicnt = (u16)((card.auxspicnt & 0x00FF) | (value & 0xFF) << 8); break;
    case 0x1A2: auxspi_byte((u8)value); break;
    default: break;
    }
}

}  // namespace

void card_set_image(const u8 *image, u64 size) {
    card_image = image;
    card_image_size = image ? size : 0;
    u64 bound = 1;
    while (bound < card_image_size) bound <<= 1;
    card_mask = card_image_size ? bound - 1 : 0;
}

void card_chip_id_set(u32 id) { card.chip_id = id; }

u32 card_chip_id_for_size(u64 size) { return ((((u32)(size >> 20) - 1) << 8) & 0xFFFF) | 0xC2; }

void card_command(int cpu) {
    card.remaining = block_sizes[(card.romctrl >> 24) & 7];
    switch (card.command[0]) {
    case 0xB7: {
        const u32 requested = (u32)card.command[1] << 24 | (u32)card.command[2] << 16 |
                              (u32)card.command[3] << 8 | card.command[4];
        u32 address = (u32)(requested & card_mask);
        // The secure area cannot be read this way: reads below 0x8000 come
        // from 0x8000 up instead.
        if (address < 0x8000) address = 0x8000 + (address & 0x1FF);
        card.kind = KIND_READ;
        card.address = address;
        if (log_level >= 2) log_printf("card read %08x len %x\n", address, card.remaining);
        break;
    }
    case 0xB8: card.kind = KIND_CHIP_ID; break;
    default:
        card.kind = KIND_OTHER;
        if (log_level >= 1) log_printf("card cmd %02x unhandled\n", card.command[0]);
        break;
    }
    if (card.remaining == 0) {
        transfer_done();
        return;
    }
    card.romctrl |= ROMCTRL_READY;
    // A card-mode DMA takes one word per pass. A channel that does not read
    // the data register would never end the loop, so stop when a pass
    // delivered nothing; software can still read the rest itself.
    while (card.remaining != 0 && dma_card_waiting(cpu)) {
        const u32 before = card.remaining;
        dma_trigger(cpu, 5);
        if (card.remaining == before) break;
    }
}

u32 card_read(int, u32 offset, int width) {
    switch (offset) {
    case 0x100010: return part(data_word(), width);
    case 0x1A0:
        if (width >= 4) return card.auxspicnt | (u32)card.auxspidata << 16;
        return part(card.auxspicnt, width);
    case 0x1A1: return card.auxspicnt >> 8;
    case 0x1A2: return card.auxspidata;
    case 0x1A4: return width >= 4 ? card.romctrl : part(card.romctrl & 0xFFFF, width);
    case 0x1A6: return part(card.romctrl >> 16, width);
    case 0x1A7: return card.romctrl >> 24;
    default: return 0;
    }
}

void card_write(int cpu, u32 offset, u32 value, int width) {
    if (offset >= 0x1A8 && offset <= 0x1AF) {
        for (int i = 0; i < width && offset + i <= 0x1AF; i++) card.command[offset - 0x1A8 + i] = (u8)(value >> (8 * i));
        return;
    }
    if (offset >= 0x1A0 && offset <= 0x1A3) {
        if (log_level >= 2) log_printf("auxspi%d w%d %03x = %x\n", cpu, width * 8, offset, value);
        auxspi_write(offset, value, width);
        return;
    }
    const u32 old = card.romctrl;
    if (offset == 0x1A4) {
        u32 next = value;
        if (width == 2) next = (old & 0xFFFF0000) | (value & 0xFFFF);
        if (width == 1) next = (old & 0xFFFFFF00) | (value & 0xFF);
        card.romctrl = (next & ~ROMCTRL_READY) | (old & ROMCTRL_READY);
        if ((next & ROMCTRL_BUSY) && !(old & ROMCTRL_BUSY)) card_command(cpu);
    } else if (offset == 0x1A6) {
        // Only the low half of the value counts, and its bit 7 cannot set
        // the ready bit. A byte write keeps the upper byte.
        u32 half = value & 0xFFFF;
        if (width == 1) half = (old >> 16 & 0xFF00) | (value & 0xFF);
        card.romctrl = (half & 0xFF7F) << 16 | (old & 0xFFFF) | (old & ROMCTRL_READY);
        if ((half & 0x8000) && !(old & ROMCTRL_BUSY)) card_command(cpu);
    }
}

