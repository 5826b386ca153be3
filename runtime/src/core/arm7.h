// The ARM7 on the CPU emulator, its I/O registers and SPI devices.
//
// The ARM7 runs the cartridge's ARM7 program and the boot program from
// bios7.bin on Unicorn, in slices of emulated time handed out by the
// scheduler. Its memories, registers and devices are machine state; the
// Unicorn engine itself is a host object created once per process.
#pragma once
#include <cstddef>
#include "cpu_context.h"
#include "types.h"

enum : u32 {
    ARM7_BIOS_SIZE = 0x4000,
    ARM7_WRAM_SIZE = 0x10000,
    ARM7_IO_FILE_SIZE = 0x800,
    ARM7_WIRELESS_SIZE = 0x10000,
    FIRMWARE_SIZE = 0x40000,
    FIRMWARE_USER_SETTINGS = 0x3FE00,  // first of the two user-settings copies
    FIRMWARE_USER_SETTINGS_SIZE = 0x100,
};

// ARM7 interrupt numbers raised by this area.
enum { IRQ7_LID_OPEN = 22, IRQ7_SPI = 23 };

// Execution state kept beside the emulator's own registers.
struct Arm7State {
    u8 halted;                   // 1 after a HALTCNT write until IE & IF != 0
    u32 resume_pc;               // where to continue after a halt (0 = none)
    u32 ime, ie, if_;            // IME (bit 0), IE, IF
    u64 leftover;                // cycles that did not make a whole instruction
    u32 cycles_per_instruction;  // QM_A7CPI, 0 until read
    u64 instructions;            // instructions handed to the emulator
    u64 last_flush_frame;        // frame of the last translation-cache flush
    u32 lid_was_closed;          // lid state seen at the previous slice
};

// The SPI bus and its three devices.
struct Spi7State {
    u16 spicnt;          // bits 0-1 rate, 7 busy, 8-9 device, 11 hold, 14 IRQ, 15 enable
    u8 spidata;          // last byte answered
    i32 device;          // current device: 0 power, 1 firmware, 2 touch, 3 none; -1 no transfer
    u32 position;        // byte position in the transfer
    u8 command;          // command byte of the transfer (firmware, power manager)
    u32 address;         // firmware address
    u8 firmware_status;  // bit 1: write enable latch
    u16 touch_result;    // 12-bit conversion result
    u8 power[8];         // power manager registers
};

// The microphone channel of the touch-screen controller.
struct Mic7State {
    u32 seed;                  // random generator, 12345 at power-on
    i32 level;                 // synthetic sound level (0 = none), set by the game layer
    i32 wave_kind, wave_period, wave_amplitude, wave_noise;  // test wave (`micwave`)
    u32 wave_counter;          // samples taken while a test wave applies
    i32 walk;                  // last value of the random-walk wave
    u32 log_samples;           // samples since the last QM_MICLOG report
    u64 last_frame;            // frame of the last microphone sample
};

struct Io7State {
    u16 dispstat;
    u8 postflg;   // 1 at power-on
    u16 powcnt2;  // 1 at power-on
    Spi7State spi;
    Mic7State mic;
};

extern Arm7State arm7;
extern Io7State io7;
extern u8 arm7_bios[ARM7_BIOS_SIZE];
extern u8 arm7_wram[ARM7_WRAM_SIZE];
extern u8 io7_file[ARM7_IO_FILE_SIZE];
extern u8 arm7_wireless[ARM7_WIRELESS_SIZE];
extern u8 firmware[FIRMWARE_SIZE];

// ---------------------------------------------------------------------------
// The processor (arm7.cpp). arm7_init, arm7_run, arm7_halt, arm7_pc,
// arm7_status_dump, arm7_bus_read/write, arm7_host_pointer, irq_raise7 and
// the DISPSTAT pair are declared in devices.h.

// 1 once arm7_init has created the emulator.
int arm7_present();
// Registers R0-R12, SP, LR, PC, CPSR, SPSR as the emulator holds them (0
// without an instance). n is 0-17 in that order.
u32 arm7_reg(int n);
// Writes R0-R15 (n 0-15), CPSR (16) or SPSR (17); nothing without an instance.
void arm7_reg_set(int n, u32 value);
// Drops translated code of [address, address + size) after code there was
// changed through a host pointer (program loads, patches).
void arm7_code_changed(u32 address, u32 size);
// Writes the ARM7's registers and work memories to path (the control
// command dump7); 0, or -1 with errno when the file was not written.
int arm7_state_write(const char *path);
// arm7_context_save, arm7_context_restore and arm7_context_size (devices.h)
// keep the emulator's CPU state for save states; the context behind the
// void pointer is a Unicorn context.
const u8 *firmware_user_settings();
const u8 *firmware_mac_address();
// Rebuilds the generated firmware image (arm7_init does this).
void firmware_build();
// CRC-16 with the reflected polynomial 0xA001, bit by bit.
u16 crc16_a001(u16 crc, const u8 *data, u32 size);

// ---------------------------------------------------------------------------
// I/O registers and SPI devices (arm7_io.cpp).

u32 io7_read(u32 address, int width);
void io7_write(u32 address, u32 value, int width);
void spi7_transfer(u8 byte);
void spi_deselect();
// Power-on values of the ARM7's registers and devices.
void io7_reset();
// The control command `micwave`: the microphone test wave (kind 1 square,
// 2 triangle, 3 random walk, 4 constant).
void mic_wave_set(i32 kind, i32 period, i32 amplitude, i32 noise);
// The game layer's synthetic microphone level (0 = none).
void mic_level_set(i32 level);
i32 mic_level_get();
