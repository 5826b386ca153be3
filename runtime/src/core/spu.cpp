// Sound unit: channel registers, the per-frame mixer, capture units and the
// sound ring. WAV output lives in spu_wav.cpp.
#include "spu.h"
#include <cstdlib>
#include "devices.h"
#include "log.h"
#include "scheduler.h"

QM_STATE SpuState spu;
QM_STATE SoundRing sound_ring;

// Host-only: a test's memory server, never part of a state.
u8 *(*spu_host_pointer_hook)(u32 address);

namespace {

enum : u32 {
    CNT_MASK = 0xFF7F837Fu,
    CNT_RUNNING = 0x80000000u,
    TICKS_PER_FRAME = 512,  // the channel clock runs at half the cycle clock
    TIMER_WRAP = 0x10000,
    FORMAT_PCM8 = 0,
    FORMAT_PCM16 = 1,
    FORMAT_ADPCM = 2,
    FORMAT_PSG = 3,
    CAP_ADD = 0x01,
    CAP_SOURCE = 0x02,
    CAP_ONE_SHOT = 0x04,
    CAP_PCM8 = 0x08,
    CAP_RUNNING = 0x80,
    SOUNDCNT_NO_CH1 = 1u << 12,
    SOUNDCNT_NO_CH3 = 1u << 13,
    SOUNDCNT_ENABLE = 1u << 15,
};

const u16 adpcm_steps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};
const i8 adpcm_index_steps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int spulog_enabled = -1;  // QM_SPULOG, read once (host-only)

u8 *spu_memory(u32 address) {
    return spu_host_pointer_hook ? spu_host_pointer_hook(address) : arm7_host_pointer(address);
}

u8 fetch8(u32 address) {
    const u8 *p = spu_memory(address);
    return p ? *p : 0;
}

u32 channel_format(const SpuChannel *c) { return (c->control >> 29) & 3; }
bool channel_loops(const SpuChannel *c) { return ((c->control >> 27) & 3) == 1; }
bool channel_running(const SpuChannel *c) { return (c->control & CNT_RUNNING) != 0; }

void channel_stop(SpuChannel *c) {
    c->control &= ~CNT_RUNNING;
    c->output = 0;
}

// Tops up a PCM channel's byte fifo from its source, restarting at the loop
// start when a looping channel has fetched all of its data.
void pcm_fill(SpuChannel *c) {
    const u32 end = ((u32)c->loop_start + c->length) * 4;
    if (c->fetched >= end) {
        const u32 loop = (u32)c->loop_start * 4;
        if (!channel_loops(c) || loop >= end) return;
        c->fetched = loop;
    }
    u32 n = end - c->fetched;
    if (n > 16) n = 16;
    for (u32 i = 0; i < n && c->fifo_count < 32; i++) {
        c->fifo[(c->fifo_read + c->fifo_count) & 31] = fetch8(c->source + c->fetched);
        c->fifo_count++;
        c->fetched++;
    }
}

u8 fifo_take(SpuChannel *c) {
    const u8 b = c->fifo[c->fifo_read & 31];
    c->fifo_read = (c->fifo_read + 1) & 31;
    c->fifo_count--;
    return b;
}

void channel_start(SpuChannel *c) {
    c->output = 0;
    c->counter = c->timer;
    switch (channel_format(c)) {
    case FORMAT_ADPCM: {
        const u8 *p = spu_memory(c->source & ~3u);
        const u32 header = p ? (u32)(p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24)) : 0;
        u32 index = (header >> 16) & 0x7F;
        if (index > 88) index = 88;
        c->adpcm_value = (i16)(header & 0xFFFF);
        c->adpcm_index = index;
        c->loop_value = c->adpcm_value;
        c->loop_index = c->adpcm_index;
        c->position = 5;
        break;
    }
    case FORMAT_PSG:
        c->position = 0;
        c->lfsr = 0x7FFF;
        break;
    default:
        c->position = -3;
        c->fetched = 0;
        c->fifo_read = 0;
        c->fifo_count = 0;
        pcm_fill(c);
        pcm_fill(c);
        break;
    }
}

void step_pcm(SpuChannel *c, u32 size) {
    c->position++;
    if (c->position < 0) {
        c->output = 0;
        return;
    }
    const u32 samples = ((u32)c->loop_start + c->length) * 4 / size;
    if ((u32)c->position >= samples) {
        const u32 loop = (u32)c->loop_start * 4 / size;
        if (!channel_loops(c) || loop >= samples) {
            channel_stop(c);
            return;
        }
        c->position = (i32)loop;
    }
    if (c->fifo_count > 32) c->fifo_count = 32;
    if (c->fifo_count == 0) {
        pcm_fill(c);
        c->output = 0;
        return;
    }
    if (size == 1) {
        c->output = (i8)fifo_take(c) * 256;
    } else if (c->fifo_count == 1) {
        // Half a sample left: it is taken as it is and the fifo refilled.
        c->output = fifo_take(c);
        pcm_fill(c);
        return;
    } else {
        const u8 lo = fifo_take(c);
        const u8 hi = fifo_take(c);
        c->output = (i16)(lo | (hi << 8));
    }
    if (c->fifo_count <= 16) pcm_fill(c);
}

void step_adpcm(SpuChannel *c) {
    c->position++;
    if (c->position < 8) {  // nibbles 0-7 are the header word
        c->output = 0;
        return;
    }
    const u32 loop = (u32)c->loop_start * 8;
    const u32 end = loop + c->length * 8;
    u32 pos = (u32)c->position;
    if (pos < end) {
        if (pos == loop) {
            c->loop_value = c->adpcm_value;
            c->loop_index = c->adpcm_index;
        }
    } else {
        if (c->loop_start == 0 || c->length == 0 || !channel_loops(c)) {
            channel_stop(c);
            return;
        }
        pos = loop;
        c->position = (i32)loop;
        c->adpcm_value = c->loop_value;
        c->adpcm_index = c->loop_index;
    }
    const u8 byte = fetch8(c->source + pos / 2);
    const u32 nibble = (pos & 1) ? byte >> 4 : byte & 0xF;
    const i32 step = adpcm_steps[c->adpcm_index > 88 ? 88 : c->adpcm_index];
    i32 diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    i32 value = c->adpcm_value;
    if (nibble & 8) {
        value -= diff;
        if (value < -0x7FFF) value = -0x7FFF;
    } else {
        value += diff;
        if (value > 0x7FFF) value = 0x7FFF;
    }
    i32 index = (i32)(c->adpcm_index > 88 ? 88 : c->adpcm_index) + adpcm_index_steps[nibble & 7];
    if (index < 0) index = 0;
    if (index > 88) index = 88;
    c->adpcm_value = value;
    c->adpcm_index = (u32)index;
    c->output = value;
}

void step_psg(SpuChannel *c, u32 n) {
    if (n >= 8 && n <= 13) {
        c->position = (c->position + 1) & 7;
        const i32 duty = (i32)((c->control >> 24) & 7);
        c->output = duty < 7 - c->position ? -0x7FFF : 0x7FFF;
    } else if (n >= 14) {
        if (c->lfsr & 1) {
            c->lfsr = (u16)((c->lfsr >> 1) ^ 0x6000);
            c->output = -0x7FFF;
        } else {
            c->lfsr >>= 1;
            c->output = 0x7FFF;
        }
    } else {
        c->output = 0;
    }
}

void channel_step(SpuChannel *c, u32 n) {
    switch (channel_format(c)) {
    case FORMAT_PCM8: step_pcm(c, 1); break;
    case FORMAT_PCM16: step_pcm(c, 2); break;
    case FORMAT_ADPCM: step_adpcm(c); break;
    default: step_psg(c, n); break;
    }
}

i32 clamp16(i32 v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }

u32 capture_length_bytes(const SpuCapture *k) { return (k->length ? k->length : 1) * 4; }

// Writes the staged bytes to ARM7 memory, wrapping inside the buffer.
void capture_write_out(SpuCapture *k) {
    const u32 size = capture_length_bytes(k);
    const u32 staged = k->staged > 16 ? 16 : k->staged;
    if (k->write_offset >= size) k->write_offset = 0;  // the length may have shrunk meanwhile
    for (u32 i = 0; i < staged; i++) {
        if (u8 *p = spu_memory(k->destination + k->write_offset)) *p = k->staging[i];
        k->write_offset++;
        if (k->write_offset >= size) k->write_offset = 0;
    }
    k->staged = 0;
}

void capture_sample(SpuCapture *k, i32 sample) {
    const u16 s = (u16)clamp16(sample);
    u8 bytes[2];
    u32 count;
    if (k->control & CAP_PCM8) {
        bytes[0] = (u8)(s >> 8);
        count = 1;
    } else {
        bytes[0] = (u8)s;
        bytes[1] = (u8)(s >> 8);
        count = 2;
    }
    for (u32 i = 0; i < count; i++) {
        // Normally written out at 16 bytes below; switching the format while
        // the unit runs can leave an odd count, so never stage past the end.
        if (k->staged >= 16) capture_write_out(k);
        k->staging[k->staged++] = bytes[i];
        k->written++;
    }
    if (k->staged > 15) capture_write_out(k);
    if (k->written >= capture_length_bytes(k)) {
        capture_write_out(k);
        k->written = 0;
        k->write_offset = 0;
        if (k->control & CAP_ONE_SHOT) k->control &= (u8)~CAP_RUNNING;
    }
}

void ring_store(i32 left, i32 right) {
    SoundRing &r = sound_ring;
    r.frames[r.write_count & (SOUND_RING_FRAMES - 1)] = SoundFrame{(i16)left, (i16)right};
    r.write_count++;
    if ((i32)(r.write_count - r.read_pos) > (i32)SOUND_RING_FRAMES) r.read_pos = r.write_count - SOUND_RING_FRAMES;
}

void spulog_line(i32 left, i32 right) {
    char line[512];
    size_t len = 0;
    auto append = [&](int n) {
        if (n > 0) len += (size_t)n;
        if (len >= sizeof line) len = sizeof line - 1;
    };
    const SpuCapture *k = spu.capture;
    append(buf_printf(line, sizeof line, "[spu] cnt %04x cap %02x/%02x dad %07x/%07x len %x/%x |", spu.soundcnt,
                      k[0].control, k[1].control, k[0].destination, k[1].destination, k[0].length, k[1].length));
    for (int n = 0; n < 4; n++) {
        const SpuChannel *c = &spu.channel[n];
        append(buf_printf(line + len, sizeof line - len, " c%d %08x %07x t%04x p%x l%x", n, c->control, c->source,
                          c->timer, c->loop_start, c->length));
    }
    append(buf_printf(line + len, sizeof line - len, " out %d %d\n", left, right));
    log_printf("%s", line);
}

i32 output_select(u32 source, i32 mixed, i32 ch1, i32 ch3) {
    switch (source & 3) {
    case 0: return mixed;
    case 1: return ch1;
    case 2: return ch3;
    default: return ch1 + ch3;
    }
}

// Runs a timer for one frame's 512 ticks and returns through 'tick' once per
// overflow; stops early when 'tick' reports that the owner stopped.
template <typename Tick>
void run_timer(u32 &counter, u16 reload, Tick tick) {
    if (counter >= TIMER_WRAP) counter = reload;  // keeps a damaged value from looping forever
    u32 t = TICKS_PER_FRAME;
    while (t >= TIMER_WRAP - counter) {
        t -= TIMER_WRAP - counter;
        counter = reload;
        if (!tick()) return;
    }
    counter += t;
}

void mix_frame() {
    i32 level[SPU_CHANNELS];
    for (u32 n = 0; n < SPU_CHANNELS; n++) {
        SpuChannel *c = &spu.channel[n];
        level[n] = 0;
        if (!channel_running(c)) continue;
        run_timer(c->counter, c->timer, [&] {
            channel_step(c, n);
            return channel_running(c);
        });
        if (!channel_running(c)) continue;
        i32 v = (i32)(c->control & 0x7F);
        if (v == 127) v = 128;
        static const int shifts[4] = {0, 1, 2, 4};
        level[n] = ((v * c->output) >> 7) >> shifts[(c->control >> 8) & 3];
    }

    // Capture add mode: channel 1 (3) is added into channel 0 (2).
    const SpuCapture *cap = spu.capture;
    i32 c0 = level[0], c2 = level[2];
    if ((cap[0].control & (CAP_RUNNING | CAP_ADD)) == (CAP_RUNNING | CAP_ADD) && channel_running(&spu.channel[1]))
        c0 += level[1];
    if ((cap[1].control & (CAP_RUNNING | CAP_ADD)) == (CAP_RUNNING | CAP_ADD) && channel_running(&spu.channel[3]))
        c2 += level[3];

    i32 left = 0, right = 0, left1 = 0, right1 = 0, left3 = 0, right3 = 0;
    for (u32 n = 0; n < SPU_CHANNELS; n++) {
        const i32 lv = n == 0 ? c0 : n == 2 ? c2 : level[n];
        if (lv == 0) continue;
        const i32 p = (i32)((spu.channel[n].control >> 16) & 0x7F);
        i32 l, r;
        if (p == 127) {
            r = lv;
            l = 0;
        } else {
            r = (lv * p) >> 7;
            l = ((128 - p) * lv) >> 7;
        }
        if (n == 1) left1 = l, right1 = r;
        if (n == 3) left3 = l, right3 = r;
        if (n == 1 && (spu.soundcnt & SOUNDCNT_NO_CH1)) continue;
        if (n == 3 && (spu.soundcnt & SOUNDCNT_NO_CH3)) continue;
        left += l;
        right += r;
    }

    for (u32 u = 0; u < 2; u++) {
        SpuCapture *k = &spu.capture[u];
        if (!(k->control & CAP_RUNNING)) continue;
        const i32 sample = (k->control & CAP_SOURCE) ? (u == 0 ? c0 : c2) : (u == 0 ? left : right);
        run_timer(k->counter, spu.channel[u == 0 ? 1 : 3].timer, [&] {
            capture_sample(k, sample);
            return (k->control & CAP_RUNNING) != 0;
        });
    }

    i32 out_l = output_select(spu.soundcnt >> 8, left, left1, left3);
    i32 out_r = output_select(spu.soundcnt >> 10, right, right1, right3);
    i32 out_left = 0, out_right = 0;
    if (spu.soundcnt & SOUNDCNT_ENABLE) {
        i32 m = spu.soundcnt & 0x7F;
        if (m == 127) m = 128;
        out_left = clamp16((out_l * m) >> 7);
        out_right = clamp16((out_r * m) >> 7);
    }
    ring_store(out_left, out_right);

    spu.log_frames++;
    if ((spu.log_frames & 32767) == 0) {
        if (spulog_enabled < 0) spulog_enabled = getenv("QM_SPULOG") != nullptr;
        if (spulog_enabled) spulog_line(out_left, out_right);
    }
}

u32 merge_byte(u32 word, u32 shift, u8 value) { return (word & ~(0xFFu << shift)) | ((u32)value << shift); }

void capture_control_write(u32 unit, u8 value) {
    SpuCapture *k = &spu.capture[unit];
    const u8 old = k->control;
    k->control = value & 0x8F;
    if (!(old & CAP_RUNNING) && (k->control & CAP_RUNNING)) {
        k->written = 0;
        k->staged = 0;
        k->write_offset = 0;
        k->counter = spu.channel[unit == 0 ? 1 : 3].timer;
    }
}

void write_byte(u32 offset, u8 value) {
    spu.mirror[offset] = value;
    if (offset < 0x100) {
        SpuChannel *c = &spu.channel[offset >> 4];
        const u32 reg = offset & 0xF;
        const u32 shift = (reg & 3) * 8;
        switch (reg >> 2) {
        case 0: {
            const u32 old = c->control;
            c->control = merge_byte(old, shift, value) & CNT_MASK;
            if (reg == 3) {
                if (!(old & CNT_RUNNING) && (c->control & CNT_RUNNING))
                    channel_start(c);
                else if (!(c->control & CNT_RUNNING))
                    c->output = 0;
            }
            break;
        }
        case 1: c->source = merge_byte(c->source, shift, value) & 0x07FFFFFC; break;
        case 2:
            if (reg < 0xA)
                c->timer = (u16)merge_byte(c->timer, (reg & 1) * 8, value);
            else
                c->loop_start = (u16)merge_byte(c->loop_start, (reg & 1) * 8, value);
            break;
        default: c->length = merge_byte(c->length, shift, value) & 0x3FFFFF; break;
        }
        return;
    }
    switch (offset) {
    case 0x100: spu.soundcnt = (u16)((spu.soundcnt & 0xFF00) | value); return;
    case 0x101: spu.soundcnt = (u16)((spu.soundcnt & 0x00FF) | (value << 8)); return;
    case 0x104: spu.soundbias = (u16)((spu.soundbias & 0x300) | value); return;
    case 0x105: spu.soundbias = (u16)((spu.soundbias & 0xFF) | ((value & 3) << 8)); return;
    case 0x108: capture_control_write(0, value); return;
    case 0x109: capture_control_write(1, value); return;
    default: break;
    }
    if (offset >= 0x110) {
        SpuCapture *k = &spu.capture[(offset - 0x110) >> 3];
        const u32 reg = offset & 7;
        if (reg < 4)
            k->destination = merge_byte(k->destination, reg * 8, value) & 0x07FFFFFC;
        else if (reg < 6)
            k->length = merge_byte(k->length, (reg - 4) * 8, value) & 0xFFFF;
    }
}

u8 read_byte(u32 offset) {
    if (offset < 0x100) {
        if (offset & 0xC) return 0;
        return (u8)(spu.channel[offset >> 4].control >> ((offset & 3) * 8));
    }
    switch (offset) {
    case 0x100: return (u8)spu.soundcnt;
    case 0x101: return (u8)(spu.soundcnt >> 8);
    case 0x104: return (u8)spu.soundbias;
    case 0x105: return (u8)((spu.soundbias >> 8) & 3);
    case 0x108: return spu.capture[0].control;
    case 0x109: return spu.capture[1].control;
    default: return spu.mirror[offset];
    }
}

int clamp_width(int width) { return width < 1 ? 1 : width > 4 ? 4 : width; }

}  // namespace

void spu_reset() {
    spu = SpuState{};
    spu.soundbias = 0x200;
    spu.last_mixed = sched.cycles;
}

void spu_catch_up() {
    const u64 now = sched.cycles;
    while (now > spu.last_mixed && now - spu.last_mixed >= SPU_CYCLES_PER_FRAME) {
        spu.last_mixed += SPU_CYCLES_PER_FRAME;
        mix_frame();
    }
}

u32 spu_read_reg(u32 offset, int width) {
    spu_catch_up();
    u32 value = 0;
    width = clamp_width(width);
    for (int i = 0; i < width; i++) {
        const u32 o = offset + (u32)i;
        if (o < SPU_REG_SIZE) value |= (u32)read_byte(o) << (8 * i);
    }
    return value;
}

void spu_write_reg(u32 offset, u32 value, int width) {
    spu_catch_up();
    width = clamp_width(width);
    for (int i = 0; i < width; i++) {
        const u32 o = offset + (u32)i;
        if (o < SPU_REG_SIZE) write_byte(o, (u8)(value >> (8 * i)));
    }
}

// Frames waiting in the ring. The mixer keeps the distance within the ring's
// size; a read position ahead of the write count (a damaged state) is taken
// as "nothing waiting" rather than as four billion frames.
u32 sound_ring_waiting() {
    SoundRing &r = sound_ring;
    const i32 d = (i32)(r.write_count - r.read_pos);
    if (d <= 0) {
        r.read_pos = r.write_count;
        return 0;
    }
    if (d > (i32)SOUND_RING_FRAMES) {
        r.read_pos = r.write_count - SOUND_RING_FRAMES;
        return SOUND_RING_FRAMES;
    }
    return (u32)d;
}

int audio_pull(u32 *out, int n) {
    if (n <= 0) return 0;
    u32 count = sound_ring_waiting();
    if (count > (u32)n) count = (u32)n;
    SoundRing &r = sound_ring;
    for (u32 i = 0; i < count; i++) {
        const SoundFrame f = r.frames[(r.read_pos + i) & (SOUND_RING_FRAMES - 1)];
        out[i] = (u16)f.left | ((u32)(u16)f.right << 16);
    }
    r.read_pos += count;
    return (int)count;
}
