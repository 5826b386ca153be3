// The ARM7 on the CPU emulator.
//
// Nothing of the ARM7 side is translated: Unicorn interprets the
// cartridge's ARM7 program and the boot program from bios7.bin, in slices
// of emulated time from the scheduler. Unicorn sees the runtime's own
// buffers in place (main memory, shared WRAM, the ARM7's WRAM), so both
// processors and the DMA share one copy of each; the I/O block, video
// memory and the empty second slot are callbacks.
//
// Rules this Unicorn version imposes:
// - every hook is added before the first run, and every run has an
//   instruction count (mixing counted and uncounted runs drops the count and
//   flushes all translated code);
// - a callback never starts a run of its own: it records what must happen
//   (a halt) and stops the run, and arm7_run acts on it afterwards;
// - code changed behind the emulator's back is dropped with
//   arm7_code_changed, or by the periodic drop of all translated code;
// - dropping translated code goes range by range: a full flush of the
//   translation cache clears the whole 1 GiB translation buffer (seconds,
//   and that much memory committed), removing the ranges takes well under
//   a millisecond.
#include <unicorn/unicorn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include "files.h"
#include "romfs.h"
#include "io_bytes.h"
#include "runtime.h"

QM_STATE Arm7State arm7;
QM_STATE u8 arm7_bios[ARM7_BIOS_SIZE] __attribute__((aligned(4096)));
QM_STATE u8 arm7_wram[ARM7_WRAM_SIZE] __attribute__((aligned(4096)));
QM_STATE u8 arm7_wireless[ARM7_WIRELESS_SIZE];
QM_STATE u8 firmware[FIRMWARE_SIZE];

// The engine is a host object: a save state keeps the running process's
// engine and restores only the CPU state inside it.
static uc_engine *uc;
static int in_run;  // 1 while uc_emu_start runs
static void code_cache_drop_all();

enum : u32 {
    SWI_EXCEPTION = 2,          // Unicorn's number for a software interrupt
    FLUSH_INTERVAL_FRAMES = 300,
    DEFAULT_CYCLES_PER_INSTRUCTION = 2,
    MAX_CYCLES_PER_INSTRUCTION = 1024,
    VRAMCNT_ARM7_MASK = 0x87,
    VRAMCNT_ARM7 = 0x82,        // enabled, given to the ARM7
};

static const int reg_ids[18] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4, UC_ARM_REG_R5,
    UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR, UC_ARM_REG_SPSR,
};

static u32 reg_read(int id) {
    u32 v = 0;
    uc_reg_read(uc, id, &v);
    return v;
}
static void reg_write(int id, u32 v) { uc_reg_write(uc, id, &v); }

int arm7_present() { return uc != nullptr; }

u32 arm7_reg(int n) {
    if (!uc || n < 0 || n > 17) return 0;
    return reg_read(reg_ids[n]);
}

void arm7_reg_set(int n, u32 value) {
    if (!uc || n < 0 || n > 17) return;
    reg_write(reg_ids[n], value);
}

u32 arm7_pc() { return uc ? reg_read(UC_ARM_REG_PC) : 0; }


// ---------------------------------------------------------------------------
// Firmware image

u16 crc16_a001(u16 crc, const u8 *data, u32 size) {
    for (u32 i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (u16)((crc >> 1) ^ 0xA001) : (u16)(crc >> 1);
    }
    return crc;
}

static void put16(u8 *p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// A locally administered address (bit 1 of the first byte), so it can never
// be some real device's.
static const u8 mac_address[6] = {0x02, 0x51, 0x4D, 0x00, 0x07, 0x01};

static void user_settings_build(u8 *u, u8 update_counter) {
    memset(u, 0, FIRMWARE_USER_SETTINGS_SIZE);
    put16(u + 0x00, 5);  // version
    u[0x02] = 1;         // favourite colour
    u[0x03] = 1;         // birthday month
    u[0x04] = 1;         // birthday day
    static const char nickname[] = "Player";
    for (int i = 0; nickname[i]; i++) put16(u + 0x06 + 2 * i, (u8)nickname[i]);
    put16(u + 0x1A, 6);
    // Touch calibration: raw X, raw Y, screen x, screen y for two points.
    put16(u + 0x58, 735);
    put16(u + 0x5A, 812);
    u[0x5C] = 32;
    u[0x5D] = 32;
    put16(u + 0x5E, 3387);
    put16(u + 0x60, 3303);
    u[0x62] = 224;
    u[0x63] = 160;
    put16(u + 0x64, 0x0071);
    u[0x70] = update_counter;
    put16(u + 0x72, crc16_a001(0xFFFF, u, 0x70));
}

void firmware_build() {
    memset(firmware, 0xFF, sizeof firmware);
    memset(firmware, 0, 0x200);
    static const u8 magic[4] = {0x4D, 0x41, 0x43, 0x50};
    memcpy(firmware + 0x08, magic, 4);
    firmware[0x1D] = 0xFF;
    put16(firmware + 0x20, 0x7FC0);  // user settings at 0x7FC0 x 8
    put16(firmware + 0x2C, 0x0138);
    firmware[0x2F] = 5;
    memcpy(firmware + 0x36, mac_address, 6);
    put16(firmware + 0x3C, 0x3FFE);
    put16(firmware + 0x2A, crc16_a001(0x0000, firmware + 0x2C, 0x138));
    user_settings_build(firmware + FIRMWARE_USER_SETTINGS, 0);
    user_settings_build(firmware + FIRMWARE_USER_SETTINGS + FIRMWARE_USER_SETTINGS_SIZE, 1);
}

const u8 *firmware_user_settings() { return firmware + FIRMWARE_USER_SETTINGS; }
const u8 *firmware_mac_address() { return firmware + 0x36; }

// ---------------------------------------------------------------------------
// Memory as the ARM7 sees it

u8 *arm7_host_pointer(u32 address) {
    if ((address >> 24) == 0x02) return main_ram ? main_ram + (address & 0x3FFFFF) : nullptr;
    if (address >= 0x03000000 && address <= 0x037FFFFF) return machine.wram + (address & 0x7FFF);
    if (address >= 0x03800000 && address <= 0x03FFFFFF) return arm7_wram + (address & 0xFFFF);
    return nullptr;
}

// Video memory: bank C below 0x20000, bank D above, each only while its
// VRAMCNT gives it to the ARM7.
static u8 *vram7_bank(u32 offset) {
    int bank = offset < 0x20000 ? 2 : 3;
    if ((machine.io9[0x240 + bank] & VRAMCNT_ARM7_MASK) != VRAMCNT_ARM7) return nullptr;
    return machine.vram[bank];
}

static u32 vram7_read(u32 offset, int width) {
    offset &= 0x3FFFF;
    u8 *bank = vram7_bank(offset);
    if (!bank) return 0;
    u32 v = 0;
    for (int i = 0; i < width; i++) v |= (u32)bank[(offset + i) & 0x1FFFF] << (8 * i);
    return v;
}

static void vram7_write(u32 offset, u32 value, int width) {
    offset &= 0x3FFFF;
    u8 *bank = vram7_bank(offset);
    if (!bank) return;
    for (int i = 0; i < width; i++) bank[(offset + i) & 0x1FFFF] = (u8)(value >> (8 * i));
}

static void wireless_write(u32 address, u32 value, int width) {
    for (int i = 0; i < width; i++) arm7_wireless[(address + i) & 0xFFFF] = (u8)(value >> (8 * i));
}

// The I/O block: IPCFIFORECV and the card data word sit apart at 0x041xxxxx;
// everything else is a register of io7_read/io7_write.
static u32 io_block_read(u32 offset, int width) {
    if ((offset & 0xF00000) == 0x100000) {
        if (offset == 0x100000) return ipc_read(7, offset, width);
        if (offset == 0x100010) return card_read(7, offset, width);
        return 0;
    }
    return io7_read(0x04000000 + offset, width);
}

static void io_block_write(u32 offset, u32 value, int width) {
    if ((offset & 0xF00000) == 0x100000) return;
    u32 address = 0x04000000 + offset;
    if (address <= 0x047FFFFF) io7_write(address, value, width);
    else wireless_write(address, value, width);
}

static uint64_t io_read_cb(uc_engine *, uint64_t offset, unsigned size, void *) {
    return io_block_read((u32)offset, (int)size);
}
static void io_write_cb(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *) {
    io_block_write((u32)offset, (u32)value, (int)size);
}
static uint64_t vram_read_cb(uc_engine *, uint64_t offset, unsigned size, void *) {
    return vram7_read((u32)offset, (int)size);
}
static void vram_write_cb(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *) {
    vram7_write((u32)offset, (u32)value, (int)size);
}
// The second slot is empty: open bus reads all ones.
static uint64_t slot2_read_cb(uc_engine *, uint64_t, unsigned size, void *) { return io_width_mask((int)size); }
static void slot2_write_cb(uc_engine *, uint64_t, unsigned, uint64_t, void *) {}

u32 arm7_bus_read(u32 address, int width) {
    u32 a = address & ~(u32)(width - 1);
    if ((a >> 24) == 0x04) return io_block_read(a & 0xFFFFFF, width);
    if ((a >> 24) == 0x06) return vram7_read(a & 0xFFFFFF, width);
    if (a >= 0x08000000 && a <= 0x09FFFFFF) return io_width_mask(width);
    if (const u8 *p = arm7_host_pointer(a)) {
        u32 v = 0;
        memcpy(&v, p, (size_t)width);
        return v;
    }
    if (a < ARM7_BIOS_SIZE) {
        u32 v = 0;
        memcpy(&v, arm7_bios + a, (size_t)width);
        return v;
    }
    return 0;
}

void arm7_bus_write(u32 address, u32 value, int width) {
    u32 a = address & ~(u32)(width - 1);
    if ((a >> 24) == 0x04) {
        io_block_write(a & 0xFFFFFF, value, width);
        return;
    }
    if ((a >> 24) == 0x06) {
        vram7_write(a & 0xFFFFFF, value, width);
        return;
    }
    u8 *p = arm7_host_pointer(a);
    if (!p) return;  // the BIOS, the empty slot and unmapped space take no writes
    // Through the emulator when there is one, so that code it translated from
    // these bytes is dropped.
    if (uc) uc_mem_write(uc, a, &value, (size_t)width);
    else memcpy(p, &value, (size_t)width);
}

// ---------------------------------------------------------------------------
// Hooks

static bool unmapped_hook(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *) {
    if (log_level >= 0) {
        const char *what = type == UC_MEM_WRITE_UNMAPPED ? "write" : "access";
        log_printf("ARM7 unmapped %s at %08llx (size %d) pc=%08x\n", what, (unsigned long long)address, size,
                   reg_read(UC_ARM_REG_PC));
    }
    return false;  // not handled: the run ends with an error that arm7_run reports
}

// Exceptions: a software interrupt enters the BIOS as the processor would;
// anything else means the program went astray.
static void interrupt_hook(uc_engine *, uint32_t number, void *) {
    u32 old = reg_read(UC_ARM_REG_CPSR);
    u32 pc = reg_read(UC_ARM_REG_PC);
    if (number != SWI_EXCEPTION) rt_fatal("ARM7 exception %u at pc=%08x cpsr=%08x\n", number, pc, old);
    reg_write(UC_ARM_REG_CPSR, (old & 0xFFFFFF00u) | (old & PSR_F) | PSR_I | MODE_SVC);
    reg_write(UC_ARM_REG_SPSR, old);
    reg_write(UC_ARM_REG_LR, pc);  // Unicorn reports the instruction after the SWI
    reg_write(UC_ARM_REG_PC, 0x00000008);
}

// ---------------------------------------------------------------------------
// Set-up

// Reads bios7.bin into buffer; the file must be exactly 16 KiB.
static int bios_load(const char *path, u8 *buffer) {
    struct stat st;
    FILE *f = open_regular(path, &st);
    if (!f) {
        if (log_level >= 0 && errno == EINVAL) log_printf("ARM7 BIOS %s is not a regular file\n", path);
        else if (log_level >= 0) log_printf("cannot open ARM7 BIOS %s\n", path);
        return -1;
    }
    size_t n = fread(buffer, 1, ARM7_BIOS_SIZE, f);
    u8 extra;
    int longer = n == ARM7_BIOS_SIZE && fread(&extra, 1, 1, f) == 1;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    fclose(f);
    if (n != ARM7_BIOS_SIZE || longer) {
        if (log_level >= 0) {
            if (size >= 0)
                log_printf("ARM7 BIOS %s has %ld bytes; it must have exactly 16384\n", path, size);
            else
                log_printf("ARM7 BIOS %s cannot be read whole; it must have exactly 16384 bytes\n", path);
        }
        return -1;
    }
    return 0;
}

static int engine_create() {
    uc_engine *e = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &e) != UC_ERR_OK) return -1;
    // The model must be chosen before anything is mapped.
    uc_err err = uc_ctl_set_cpu_model(e, UC_CPU_ARM_946);
    const u32 all = UC_PROT_ALL;
    if (!err) err = uc_mem_map_ptr(e, 0x00000000, ARM7_BIOS_SIZE, UC_PROT_READ | UC_PROT_EXEC, arm7_bios);
    for (u32 i = 0; i < 4 && !err; i++)  // main memory and its three mirrors
        err = uc_mem_map_ptr(e, 0x02000000 + i * MAIN_RAM_SIZE, MAIN_RAM_SIZE, all, main_ram);
    if (!err) err = uc_mem_map_ptr(e, 0x03000000, WRAM_SIZE, all, machine.wram);
    if (!err) err = uc_mem_map_ptr(e, 0x037F8000, WRAM_SIZE, all, machine.wram);
    if (!err) err = uc_mem_map_ptr(e, 0x03800000, ARM7_WRAM_SIZE, all, arm7_wram);
    if (!err) err = uc_mem_map_ptr(e, 0x03FF0000, ARM7_WRAM_SIZE, all, arm7_wram);
    if (!err) err = uc_mmio_map(e, 0x04000000, 0x1000000, io_read_cb, nullptr, io_write_cb, nullptr);
    if (!err) err = uc_mmio_map(e, 0x06000000, 0x40000, vram_read_cb, nullptr, vram_write_cb, nullptr);
    if (!err) err = uc_mmio_map(e, 0x08000000, 0x2000000, slot2_read_cb, nullptr, slot2_write_cb, nullptr);
    // Hooks only reach code translated after they were added: add them all
    // before the first run.
    uc_hook hook;
    if (!err) err = uc_hook_add(e, &hook, UC_HOOK_MEM_UNMAPPED, (void *)unmapped_hook, nullptr, 1, 0);
    if (!err) err = uc_hook_add(e, &hook, UC_HOOK_INTR, (void *)interrupt_hook, nullptr, 1, 0);
    if (err) {
        if (log_level >= 0) log_printf("ARM7: %s\n", uc_strerror(err));
        uc_close(e);
        return -1;
    }
    uc = e;
    return 0;
}

// The ARM7 entry address from the cartridge header (offset 0x34).
static u32 cartridge_arm7_entry() {
    if (!rom_image || rom_size < 0x38) return 0;
    u32 v;
    memcpy(&v, rom_image + 0x34, 4);
    return v;
}

int arm7_init(const char *bios7_path) {
    static u8 buffer[ARM7_BIOS_SIZE];
    if (!bios7_path || bios_load(bios7_path, buffer) != 0) return -1;
    if (!main_ram) return -1;  // the ARM7 maps guest main memory in place
    memcpy(arm7_bios, buffer, ARM7_BIOS_SIZE);
    firmware_build();
    spu_reset();
    if (uc) {
        uc_close(uc);
        uc = nullptr;
    }
    if (engine_create() != 0) return -1;
    reg_write(UC_ARM_REG_CPSR, 0xD3);
    reg_write(UC_ARM_REG_SP, 0x0380FFDC);
    reg_write(UC_ARM_REG_CPSR, 0xD2);
    reg_write(UC_ARM_REG_SP, 0x0380FFB0);
    reg_write(UC_ARM_REG_CPSR, 0xDF);
    reg_write(UC_ARM_REG_SP, 0x0380FF00);
    reg_write(UC_ARM_REG_PC, cartridge_arm7_entry());
    arm7.halted = 0;
    arm7.resume_pc = 0;
    arm7.last_flush_frame = sched.frame;
    return 0;
}

// ---------------------------------------------------------------------------
// Running

void arm7_halt() {
    arm7.halted = 1;
    // Outside a run the PC already names the next instruction.
    if (!uc || !in_run) return;
    u32 cpsr = reg_read(UC_ARM_REG_CPSR);
    u32 pc = reg_read(UC_ARM_REG_PC);
    // The emulator stops on the store itself; the program continues after it.
    arm7.resume_pc = pc + ((cpsr & PSR_T) ? 2 : 4);
    uc_emu_stop(uc);
}

static u32 cycles_per_instruction() {
    if (!arm7.cycles_per_instruction) {
        // QM_A7CPI: a decimal count; 0, negative or unreadable values mean
        // the default, and very large ones are capped so that the ARM7 still
        // runs at all.
        long v = 0;
        if (const char *text = getenv("QM_A7CPI")) v = strtol(text, nullptr, 10);
        if (v <= 0) v = DEFAULT_CYCLES_PER_INSTRUCTION;
        if (v > (long)MAX_CYCLES_PER_INSTRUCTION) v = MAX_CYCLES_PER_INSTRUCTION;
        arm7.cycles_per_instruction = (u32)v;
    }
    return arm7.cycles_per_instruction;
}

void arm7_run(u64 cycles) {
    if (!uc) return;
    if (sched.frame - arm7.last_flush_frame >= FLUSH_INTERVAL_FRAMES) {
        // The ARM7 program may have loaded code behind the emulator's back.
        code_cache_drop_all();
        arm7.last_flush_frame = sched.frame;
    }
    u32 lid = machine.lid_closed ? 1 : 0;
    if (arm7.lid_was_closed && !lid) irq_raise7(IRQ7_LID_OPEN);
    arm7.lid_was_closed = lid;

    if (arm7.halted) {
        if (!(arm7.ie & arm7.if_)) return;  // asleep: the slice's cycles pass unused
        arm7.halted = 0;
    }

    u32 cpsr = reg_read(UC_ARM_REG_CPSR);
    u32 pc = reg_read(UC_ARM_REG_PC);
    if ((arm7.ime & 1) && (arm7.ie & arm7.if_) && !(cpsr & PSR_I)) {
        reg_write(UC_ARM_REG_CPSR, (cpsr & 0xFFFFFF00u) | (cpsr & PSR_F) | PSR_I | MODE_IRQ);
        reg_write(UC_ARM_REG_SPSR, cpsr);
        reg_write(UC_ARM_REG_LR, pc + 4);
        reg_write(UC_ARM_REG_PC, 0x00000018);
        cpsr = reg_read(UC_ARM_REG_CPSR);
        pc = 0x00000018;
    }

    u32 cpi = cycles_per_instruction();
    cycles += arm7.leftover;
    if (cycles < cpi) {
        arm7.leftover = cycles;
        return;
    }
    arm7.leftover = cycles % cpi;
    u64 count = cycles / cpi;

    u32 begin = pc | ((cpsr & PSR_T) ? 1u : 0u);
    in_run = 1;
    uc_err err = uc_emu_start(uc, begin, 0xFFFFFFFFu, 0, (size_t)count);
    in_run = 0;
    arm7.instructions += count;
    if (arm7.resume_pc) {
        // Writing the PC also sets the state from bit 0: keep Thumb code Thumb.
        u32 thumb = (reg_read(UC_ARM_REG_CPSR) & PSR_T) ? 1u : 0u;
        reg_write(UC_ARM_REG_PC, arm7.resume_pc | thumb);
        arm7.resume_pc = 0;
    }
    if (err != UC_ERR_OK) rt_fatal("ARM7 stopped: %s at pc=%08x\n", uc_strerror(err), reg_read(UC_ARM_REG_PC));
}

void arm7_code_changed(u32 address, u32 size) {
    if (!uc || size == 0) return;
    uc_ctl_remove_cache(uc, (uint64_t)address, (uint64_t)address + size);
}

// Drops everything translated: every memory code can run from.
static void code_cache_drop_all() {
    static const u32 ranges[][2] = {
        {0x00000000, ARM7_BIOS_SIZE},
        {0x02000000, MAIN_RAM_SIZE},
        {0x02400000, MAIN_RAM_SIZE},
        {0x02800000, MAIN_RAM_SIZE},
        {0x02C00000, MAIN_RAM_SIZE},
        {0x03000000, WRAM_SIZE},
        {0x037F8000, WRAM_SIZE},
        {0x03800000, ARM7_WRAM_SIZE},
        {0x03FF0000, ARM7_WRAM_SIZE},
    };
    for (const auto &r : ranges) arm7_code_changed(r[0], r[1]);
}

// ---------------------------------------------------------------------------
// Diagnostics

static u32 wram_word(u32 offset) {
    u32 v;
    memcpy(&v, arm7_wram + (offset & 0xFFFC), 4);
    return v;
}

void arm7_status_dump() {
    if (!uc || log_level < 0) return;
    log_printf("ARM7: pc %08x cpsr %08x lr %08x sp %08x halted %d IME %u IE %08x IF %08x instrs %llu\n",
               reg_read(UC_ARM_REG_PC), reg_read(UC_ARM_REG_CPSR), reg_read(UC_ARM_REG_LR), reg_read(UC_ARM_REG_SP),
               arm7.halted, arm7.ime, arm7.ie, arm7.if_, (unsigned long long)arm7.instructions);
    log_printf("ARM7 IRQ handler [0380fffc] %08x, check flags [0380fff8] %08x\n", wram_word(0xFFFC), wram_word(0xFFF8));
}

int arm7_state_write(const char *path) {
    OutputFile out;
    if (output_begin(path, &out) != 0) return -1;
    FILE *f = out.file;
    u8 head[18 * 4 + 8 * 4];
    u8 *p = head;
    auto put32 = [&p](u32 v) {
        for (int i = 0; i < 4; i++) *p++ = (u8)(v >> (8 * i));
    };
    for (int n = 0; n < 18; n++) put32(arm7_reg(n));
    put32(arm7.halted);
    put32(arm7.ime);
    put32(arm7.ie);
    put32(arm7.if_);
    put32((u32)arm7.instructions);
    put32((u32)(arm7.instructions >> 32));
    put32((u32)sched.cycles);
    put32((u32)(sched.cycles >> 32));
    bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
    ok = ok && fwrite(arm7_wram, 1, sizeof arm7_wram, f) == sizeof arm7_wram;
    ok = ok && fwrite(machine.wram, 1, sizeof machine.wram, f) == sizeof machine.wram;
    if (!ok) {
        output_abandon(&out);
        return -1;
    }
    return output_commit(&out);
}

// ---------------------------------------------------------------------------
// Save states

void *arm7_context_save(void *context) {
    if (!uc) return nullptr;
    uc_context *c = (uc_context *)context;
    if (!c && uc_context_alloc(uc, &c) != UC_ERR_OK) return nullptr;
    if (uc_context_save(uc, c) != UC_ERR_OK) {
        if (!context) uc_context_free(c);
        return nullptr;
    }
    return c;
}

void arm7_context_restore(void *context) {
    if (!uc || !context) return;
    uc_context_restore(uc, (uc_context *)context);
    // Memory came back with the state too: nothing translated before is valid.
    code_cache_drop_all();
}

size_t arm7_context_size(void *context, void **data_out) {
    if (!uc || !context) return 0;
    if (data_out) *data_out = context;
    return uc_context_size(uc);
}
