// ARM7 I/O registers and the devices on its SPI bus: the power manager, the
// firmware flash and the touch-screen controller with its microphone
// channel.
//
// Every access carries its full address and a width of 1, 2 or 4 bytes.
// Reads return the addressed bytes of the register (shifted down by the
// byte offset, masked to the width); writes merge only the bytes written.
// Registers without special handling live in a plain 2 KiB file.
#include <cstdlib>
#include <cstring>
#include "io_bytes.h"
#include "runtime.h"

// Power-on values: POSTFLG and POWCNT2 1, no SPI transfer, the power
// manager's registers, the microphone's random seed.
static constexpr Io7State io7_initial() {
    Io7State s{};
    s.postflg = 1;
    s.powcnt2 = 1;
    s.spi.device = -1;
    s.spi.power[0] = 0x0D;
    s.spi.power[2] = 0x01;
    s.mic.seed = 12345;
    return s;
}
QM_STATE constinit Io7State io7 = io7_initial();
QM_STATE u8 io7_file[ARM7_IO_FILE_SIZE];

enum : u16 {
    SPICNT_BUSY = 1u << 7,
    SPICNT_HOLD = 1u << 11,
    SPICNT_IRQ = 1u << 14,
    SPICNT_ENABLE = 1u << 15,
};
enum { SPI_POWER = 0, SPI_FIRMWARE = 1, SPI_TOUCH = 2, SPI_NONE = -1 };
enum : u8 { FIRMWARE_WRITE_ENABLE = 1u << 1 };

static u32 part_read(u32 word, u32 address, int width) { return io_part_read(word, address, width); }
static u32 part_merge(u32 old, u32 address, u32 value, int width) { return io_part_merge(old, address, value, width); }

static u32 file_read(u32 offset, u32 address, int width) {
    return part_read(host_load32(io7_file + (offset & 0x7FC)), address, width);
}
static void file_write(u32 offset, u32 address, u32 value, int width) {
    u8 *p = io7_file + (offset & 0x7FC);
    host_store32(p, part_merge(host_load32(p), address, value, width));
}

// EXTKEYINPUT: X and Y (0 = pressed), bits 2, 4 and 5 always set, bit 6 pen
// up, bit 7 lid closed.
static u32 extkeyinput() {
    u32 v = (machine.extkeyinput & 3u) | 0x34u;
    if (!machine.pen) v |= 0x40;
    if (machine.lid_closed) v |= 0x80;
    return v;
}

static u32 vramstat() {
    u32 v = 0;
    if ((machine.io9[0x242] & 0x87) == 0x82) v |= 1;
    if ((machine.io9[0x243] & 0x87) == 0x82) v |= 2;
    return v | (u32)(machine.wramstat7 & 3) << 8;
}

u32 io7_read(u32 address, int width) {
    const u32 offset = address & 0xFFFFFF;
    const u32 word = offset & ~3u;
    if (offset >= 0x800000) {
        u32 v = 0;
        for (int i = 0; i < width; i++) v |= (u32)arm7_wireless[(address + i) & 0xFFFF] << (8 * i);
        return v;
    }
    if (offset >= 0x400 && offset <= 0x51F) return spu_read_reg(offset - 0x400, width);
    if (word == 0x004) return part_read(sched.line << 16 | io7.dispstat, address, width);
    if (offset >= 0x0B0 && offset <= 0x0DF) return dma_reg_read(7, offset, width);
    if (offset >= 0x100 && offset <= 0x10F) return timer_read(7, offset, width);
    if (word == 0x130) return part_read(machine.keyinput, address, width);
    if (word == 0x134) return part_read(0x8000u | extkeyinput() << 16, address, width);
    if (word == 0x138) return offset == 0x138 ? rtc_read() & io_width_mask(width) : 0;
    if (offset >= 0x180 && offset <= 0x18B) return ipc_read(7, offset, width);
    if (offset >= 0x1A0 && offset <= 0x1BB) return card_read(7, offset, width);
    if (word == 0x1C0) return part_read(io7.spi.spicnt | (u32)io7.spi.spidata << 16, address, width);
    if (word == 0x204) return part_read(host_load16(machine.io9 + 0x204), address, width);
    if (word == 0x208) return part_read(arm7.ime, address, width);
    if (word == 0x210) return part_read(arm7.ie, address, width);
    if (word == 0x214) return part_read(arm7.if_, address, width);
    if (word == 0x240) return part_read(vramstat(), address, width);
    if (word == 0x300) return part_read(io7.postflg, address, width);  // HALTCNT reads 0
    if (word == 0x304) return part_read(io7.powcnt2, address, width);
    if (offset < 0x800) return file_read(offset, address, width);
    return 0;
}

static void spicnt_write(u32 address, u32 value, int width) {
    Spi7State &s = io7.spi;
    // A byte write changes only the low byte; the register keeps the rest.
    u16 v = width == 1 ? (u16)part_merge(s.spicnt, address, value, 1) : (u16)value;
    if (!(v & SPICNT_ENABLE)) {
        spi_deselect();
    } else if ((i32)((v >> 8) & 3) != s.device) {
        s.device = (v >> 8) & 3;
        s.position = 0;
    }
    s.spicnt = (u16)((v & ~SPICNT_BUSY) | (s.spicnt & SPICNT_BUSY));
    if (width == 4) spi7_transfer((u8)(value >> 16));
}

void io7_write(u32 address, u32 value, int width) {
    const u32 offset = address & 0xFFFFFF;
    const u32 word = offset & ~3u;
    if (log_level >= 3) log_printf("io7 w%d %08x = %08x\n", width * 8, address, value);
    if (offset >= 0x800) return;
    if (offset >= 0x400 && offset <= 0x51F) {
        spu_write_reg(offset - 0x400, value, width);
        return;
    }
    if (word == 0x004) {
        // DISPSTAT only (VCOUNT is the scheduler's line); bits 0-2 are status.
        io7.dispstat = io_dispstat_merge(io7.dispstat, address, value, width);
        return;
    }
    if (offset >= 0x0B0 && offset <= 0x0DF) {
        dma_reg_write(7, offset, value, width);
        return;
    }
    if (offset >= 0x100 && offset <= 0x10F) {
        timer_write(7, offset, value, width);
        return;
    }
    if (offset == 0x138) {
        rtc_write(value, width);
        return;
    }
    if (offset >= 0x180 && offset <= 0x18B) {
        ipc_write(7, offset, value, width);
        return;
    }
    if (offset >= 0x1A0 && offset <= 0x1BB) {
        card_write(7, offset, value, width);
        return;
    }
    if (offset == 0x1C0) {
        spicnt_write(address, value, width);
        return;
    }
    if (offset == 0x1C2) {
        spi7_transfer((u8)value);
        return;
    }
    if (offset == 0x1C1 || offset == 0x1C3) return;
    if (word == 0x208) {
        arm7.ime = part_merge(arm7.ime, address, value, width) & 1;
        return;
    }
    if (word == 0x210) {
        arm7.ie = part_merge(arm7.ie, address, value, width);
        return;
    }
    if (word == 0x214) {
        arm7.if_ &= ~part_merge(0, address, value, width);  // writing 1 acknowledges
        return;
    }
    if (offset == 0x300) {
        io7.postflg = value & 1;
        if (width >= 2 && (value & 0xC000)) arm7_halt();
        return;
    }
    if (offset == 0x301) {
        if (value & 0xC0) arm7_halt();
        return;
    }
    if (offset == 0x304) {
        io7.powcnt2 = value & 3;
        return;
    }
    file_write(offset, address, value, width);
}

void irq_raise7(int n) {
    if (n >= 0 && n < 32) arm7.if_ |= 1u << n;
}

void dispstat7_status_set(int vblank, int hblank, int vcount_match) {
    io7.dispstat = (u16)((io7.dispstat & ~7) | (vblank ? 1 : 0) | (hblank ? 2 : 0) | (vcount_match ? 4 : 0));
}

u16 dispstat7_get() { return io7.dispstat; }

void io7_reset() {
    memset(io7_file, 0, sizeof io7_file);
    io7 = io7_initial();
    arm7.ime = arm7.ie = arm7.if_ = 0;
}

// ---------------------------------------------------------------------------
// Microphone

void mic_wave_set(i32 kind, i32 period, i32 amplitude, i32 noise) {
    Mic7State &m = io7.mic;
    m.wave_kind = kind;
    m.wave_period = period;
    m.wave_amplitude = amplitude;
    m.wave_noise = noise;
}

void mic_level_set(i32 level) { io7.mic.level = level; }
i32 mic_level_get() { return io7.mic.level; }

static i64 clamp64(i64 v, i64 lo, i64 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Host-side diagnostics of QM_MICLOG: not machine state.
static int miclog_read, miclog_on;
static u64 miclog_report_frame;

// The test wave's value for this sample. The period is at least 1 wherever
// it divides: the control command takes it from outside.
static i64 mic_test_wave(Mic7State &m, u32 seed) {
    const i64 amplitude = m.wave_amplitude;
    const i64 period = m.wave_period > 1 ? m.wave_period : 1;
    m.wave_counter += 1;
    const i64 step = (i64)(m.wave_counter % (u32)period);
    i64 n = 0;
    if (m.wave_noise != 0) {
        const u32 span = 2u * (u32)m.wave_noise + 1u;  // odd, so never 0
        n = (i64)((seed / 16) % span) - m.wave_noise;
    }
    i64 w = 0;
    switch (m.wave_kind) {
    case 1: w = 2 * step < period ? amplitude : -amplitude; break;
    case 2: {
        const i64 s = 4 * step;
        if (s < period) w = amplitude * s / period;
        else if (s < 3 * period) w = amplitude - (s - period) * amplitude / period;
        else w = (s - 3 * period) * amplitude / period - amplitude;
        break;
    }
    case 3: {
        const u32 span = (u32)(2 * period + 1);
        i64 r = (i64)((seed / 4096) % span) + m.walk - period;
        // Clamp by hand: a negative amplitude must not make the bounds cross.
        if (r > amplitude) r = amplitude;
        if (r < -amplitude) r = -amplitude;
        m.walk = (i32)clamp64(r, INT32_MIN, INT32_MAX);
        w = m.walk;
        break;
    }
    case 4: w = amplitude; break;
    default: w = 0; break;
    }
    return clamp64(n + w, -2048, 2047) + 2048;
}

static u16 mic_conversion(u8 control) {
    Mic7State &m = io7.mic;
    m.last_frame = sched.frame;
    if (!miclog_read) {
        miclog_on = getenv("QM_MICLOG") != nullptr;
        miclog_read = 1;
    }
    if (miclog_on) {
        m.log_samples++;
        if (sched.frame - miclog_report_frame >= 120) {
            log_printf("[mic] f%llu %u samples (cmd %02x)\n", (unsigned long long)sched.frame, m.log_samples, control);
            m.log_samples = 0;
            miclog_report_frame = sched.frame;
        }
    }
    m.seed = m.seed * 1103515245u + 12345u;
    const u32 seed = m.seed;
    i64 amplitude;
    u32 mask = 127;
    if (m.level == 1) {
        amplitude = 2047;
        mask = 15;
    } else if (m.level >= 2) {
        amplitude = (i64)m.level * 1920 / 255;
    } else {
        amplitude = 0;
    }
    i64 a = amplitude - (i64)(mask & (seed >> 8));
    if (a < 0) a = 0;
    i64 result = (seed & (1u << 16)) ? 2048 + a : 2048 - a;
    if (m.level == 0) {
        i32 sample;
        if (mic_sample(&sample)) result = sample;
    } else if (m.wave_kind != 0) {
        result = mic_test_wave(m, seed);
    }
    // The converter has 12 bits, whatever level or sample came in.
    return (u16)clamp64(result, 0, 4095);
}

// ---------------------------------------------------------------------------
// SPI devices

void spi_deselect() {
    Spi7State &s = io7.spi;
    if (s.device == SPI_FIRMWARE && s.position >= 1) {
        switch (s.command) {
        case 0x02:
        case 0x0A:
        case 0xD8:
        case 0xDB: s.firmware_status &= (u8)~FIRMWARE_WRITE_ENABLE; break;
        default: break;
        }
    }
    s.device = SPI_NONE;
    s.position = 0;
}

static u8 firmware_byte(u8 byte) {
    Spi7State &s = io7.spi;
    const u32 p = s.position;
    if (p == 0) {
        s.command = byte;
        if (byte == 0x06) s.firmware_status |= FIRMWARE_WRITE_ENABLE;
        if (byte == 0x04) s.firmware_status &= (u8)~FIRMWARE_WRITE_ENABLE;
        return 0;
    }
    const bool enabled = (s.firmware_status & FIRMWARE_WRITE_ENABLE) != 0;
    switch (s.command) {
    case 0x03:
    case 0x0B: {
        if (p <= 3) {
            s.address = (s.address << 8) | byte;
            return 0;
        }
        if (s.command == 0x0B && p == 4) return 0;  // dummy byte
        u8 v = firmware[s.address & (FIRMWARE_SIZE - 1)];
        s.address += 1;
        return v;
    }
    case 0x02:
    case 0x0A:
        if (p <= 3) {
            s.address = (s.address << 8) | byte;
            return 0;
        }
        if (enabled) {
            u8 &cell = firmware[s.address & (FIRMWARE_SIZE - 1)];
            cell = s.command == 0x02 ? (u8)(cell & byte) : byte;
            s.address = (s.address & ~0xFFu) | ((s.address + 1) & 0xFFu);
        }
        return 0;
    case 0xDB:
    case 0xD8:
        if (p <= 3) {
            s.address = (s.address << 8) | byte;
            if (p == 3 && enabled) {
                const u32 a = s.address & (FIRMWARE_SIZE - 1);
                if (s.command == 0xDB) memset(firmware + (a & ~0xFFu), 0xFF, 0x100);
                else memset(firmware + (a & ~0xFFFFu), 0xFF, 0x10000);
            }
        }
        return 0;
    case 0x05: return s.firmware_status;
    case 0x9F: return p == 1 ? 0x20 : p == 2 ? 0x40 : 0x12;
    default: return 0;
    }
}

static u8 power_byte(u8 byte) {
    Spi7State &s = io7.spi;
    if (s.position == 0) {
        s.command = byte;
        return 0;
    }
    if (s.command & 0x80) return s.power[s.command & 7];
    s.power[s.command & 7] = byte;
    return 0;
}

// Touch position in screen pixels to the controller's raw values; these
// map (32, 32) and (224, 160) to the firmware's calibration points.
static u16 touch_channel(int channel, u8 control) {
    switch (channel) {
    case 0: return 2048;
    case 1: return machine.pen ? (u16)clamp64((i64)(machine.touch_y - 32) * 2491 / 128 + 812, 0, 4095) : 4095;
    case 5: return machine.pen ? (u16)clamp64((i64)(machine.touch_x - 32) * 2652 / 192 + 735, 0, 4095) : 0;
    case 6: return mic_conversion(control);
    default: return 4095;
    }
}

// Returns the answer; sets the next position itself.
static u8 touch_byte(u8 byte) {
    Spi7State &s = io7.spi;
    if (byte & 0x80) {
        s.touch_result = touch_channel((byte >> 4) & 7, byte);
        s.position = 1;
        return 0;
    }
    u8 answer = 0;
    if (s.position == 1) answer = (u8)(s.touch_result >> 5);
    else if (s.position == 2) answer = (u8)(s.touch_result << 3);
    s.position += 1;
    return answer;
}

void spi7_transfer(u8 byte) {
    Spi7State &s = io7.spi;
    if (!(s.spicnt & SPICNT_ENABLE)) return;
    u8 answer = 0;
    if (s.device == SPI_NONE) {
        // A byte with no transfer open starts one on the device SPICNT names.
        s.position = 0;
        s.device = (s.spicnt >> 8) & 3;
        if (s.device == SPI_FIRMWARE) firmware_byte(byte);
        else if (s.device == SPI_TOUCH && (byte & 0x80)) touch_byte(byte);
        else if (s.device == SPI_POWER) s.command = byte;
        s.position = 1;
    } else if (s.device == SPI_TOUCH) {
        answer = touch_byte(byte);
    } else {
        if (s.device == SPI_FIRMWARE) answer = firmware_byte(byte);
        else if (s.device == SPI_POWER) answer = power_byte(byte);
        s.position += 1;
    }
    s.spidata = answer;
    if (!(s.spicnt & SPICNT_HOLD)) spi_deselect();
    if (s.spicnt & SPICNT_IRQ) irq_raise7(IRQ7_SPI);
}
