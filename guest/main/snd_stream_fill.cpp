// The stream thread's fill step: one request puts the next samples of a
// stream player's file into the channel buffer parts it names, as PCM read
// straight into the part or as IMA ADPCM read into a shared 512-byte buffer
// and decoded to 16-bit PCM; across block boundaries, back to the loop
// start, on to a chained stream, and silence after the end.
#include "guest.h"

namespace {
enum : u32 {
    DECODE_BUFFER_WORD = 0x027E05E8,
    DECODE_MUTEX = 0x02060DE0,
    DECODE_BUFFER_SIZE = 512,
    IMA_INDEX_TABLE = 0x02055E3C,  // 16 s8
    IMA_STEP_TABLE = 0x02055E4C,   // 89 u16

    // SndStreamPlayer
    S_ENCODING = 192,
    S_LOOP = 193,
    S_FILE_CHANNELS = 194,
    S_RATE = 196,
    S_LOOP_START = 200,
    S_DATA_OFFSET = 208,
    S_BLOCKS = 212,
    S_BLOCK_SIZE = 216,
    S_BLOCK_SAMPLES = 220,
    S_LAST_SIZE = 224,
    S_LAST_SAMPLES = 228,
    S_DECODER = 248,
    S_FLAGS = 272,
    S_COUNTDOWN = 276,
    S_READY = 280,
    S_DATA_CALLBACK = 308,
    S_DATA_ARG = 312,
    S_NEXT_CALLBACK = 316,
    S_NEXT_ARG = 320,
    S_STREAM = 324,
    S_PLAYER = 328,
    S_POSITION = 352,
    S_OPEN = 356,
    S_CLOSE = 360,
    S_READ = 364,

    // SndStreamRequest
    Q_PLAYER = 8,
    Q_STATUS = 12,
    Q_CHANNELS = 16,
    Q_BUFFERS = 20,
    Q_LENGTH = 44,

    F_PREROLL = 1u << 4,
    F_END = 1u << 5,
    F_ONE_OUTPUT = 1u << 6,
};

// One 4-bit IMA ADPCM code through the channel's decoder state.
i32 ima_decode(u32 state, u32 code) {
    i32 p = (i16)mem_read16(state);
    i32 index = mem_read8(state + 2);
    const i32 step = mem_read16(IMA_STEP_TABLE + 2 * index);
    i32 diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    if (code & 8) {
        p -= diff;
        if (p < -32768) p = -32768;
    } else {
        p += diff;
        if (p > 32767) p = 32767;
    }
    index += (i8)mem_read8(IMA_INDEX_TABLE + code);
    if (index < 0) index = 0;
    if (index > 88) index = 88;
    mem_write16(state, (u16)p);
    mem_write8(state + 2, (u8)index);
    return p;
}
}  // namespace

// r0 = player: asks the next-stream callback for the stream to follow and,
// when it fits the one playing (same rate, PCM after PCM or ADPCM after
// ADPCM), switches to its file; otherwise the stream ends.
GUEST_FN(main, 0x02022428, ARM, snd_stream_chain_next) {
    PUSH(4-7, LR);
    R(4) = R(0);
    const u32 frame = SP_ALLOC(16);  // sp+0: {player, stream}; sp+8: {stream, offset}
    mem_write32(frame + 0, mem_read32(R(4) + S_PLAYER));
    mem_write32(frame + 4, mem_read32(R(4) + S_STREAM));
    mem_write32(frame + 8, mem_read32(R(4) + S_STREAM));
    mem_write32(frame + 12, 0);
    R(0) = 0;
    R(1) = frame;
    R(2) = frame + 8;
    R(3) = mem_read32(R(4) + S_NEXT_ARG);
    CALL_REG(mem_read32(R(4) + S_NEXT_CALLBACK));
    const u32 stream = mem_read32(frame + 8), offset_ms = mem_read32(frame + 12);
    SP_FREE(16);
    if (R(0) == 0) POP_RETURN();
    R(0) = stream;
    CALL(snd_arc_stream_info);
    if (R(0) == 0) POP_RETURN();
    R(5) = mem_read32(R(0));  // file id
    R(6) = mem_read8(R(4) + S_ENCODING);
    R(7) = mem_read16(R(4) + S_RATE);
    R(0) = R(4);
    CALL_REG(mem_read32(R(4) + S_CLOSE));
    R(0) = R(4);
    R(1) = R(5);
    CALL(snd_stream_select_access);
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(mem_read32(R(4) + S_OPEN));
    if (R(0) == 0) POP_RETURN();
    const u32 encoding = mem_read8(R(4) + S_ENCODING), rate = mem_read16(R(4) + S_RATE);
    if (rate != R(7) || (R(6) == 0) != (encoding == 0)) POP_RETURN();
    mem_write32(R(4) + S_STREAM, stream);
    const u32 position = (u32)((u64)offset_ms * rate / 1000);
    mem_write32(R(4) + S_POSITION, position);
    u32 flags = mem_read32(R(4) + S_FLAGS) & ~(F_PREROLL | F_END);
    if (position != 0 && encoding == 2) flags |= F_PREROLL;
    mem_write32(R(4) + S_FLAGS, flags);
    POP_RETURN();
}

// r0 = request: fills each of its channel parts with the next bytes of the
// player's stream, then hands the request to the data callback and writes
// the parts out of the cache for the ARM7.
GUEST_FN(main, 0x0202256C, ARM, snd_stream_fill) {
    PUSH(4-11, LR);
    R(4) = R(0);                          // request
    R(5) = mem_read32(R(4) + Q_PLAYER);   // player
    const u32 p = R(5);
    const u32 channels = mem_read32(R(4) + Q_CHANNELS);
    const u32 length = mem_read32(R(4) + Q_LENGTH);
    auto flags = [&] { return mem_read32(p + S_FLAGS); };
    auto set_flags = [&](u32 set, u32 clear) { mem_write32(p + S_FLAGS, (flags() & ~clear) | set); };
    auto buffer = [&](u32 c) { return mem_read32(R(4) + Q_BUFFERS + 4 * c); };

    if ((flags() & F_END) && (i32)mem_read32(p + S_COUNTDOWN) > 0)
        mem_write32(p + S_COUNTDOWN, mem_read32(p + S_COUNTDOWN) - 1);

    u32 left = length, done = 0;
    while (left > 0) {
        LOOP_BACK();
        if (flags() & F_END) break;
        const u32 encoding = mem_read8(p + S_ENCODING);
        const u32 blocks = mem_read32(p + S_BLOCKS);
        const u32 spb = mem_read32(p + S_BLOCK_SAMPLES);
        const u32 pos = mem_read32(p + S_POSITION);
        const u32 blk = udiv32(pos, spb);
        const bool last = !(blk < blocks - 1);
        const u32 part = last ? mem_read32(p + S_LAST_SIZE) : mem_read32(p + S_BLOCK_SIZE);
        const u32 samples = last ? mem_read32(p + S_LAST_SAMPLES) : spb;
        u32 off = pos - blk * spb;
        u32 n = encoding == 0 ? left : left / 2;
        if (flags() & F_PREROLL) {
            if (off != 0) {
                n = off;
                off = 0;
            } else {
                set_flags(0, F_PREROLL);
            }
        }
        bool wrap = false;
        if (off + n >= samples) {
            // A position past the last sample (a start offset beyond the
            // stream's end) has nothing left to read, not a wrapped count.
            n = off < samples ? samples - off : 0;
            if (last) {
                if (mem_read8(p + S_LOOP) != 0)
                    wrap = true;
                else
                    set_flags(F_END, 0);
            }
        }
        u32 read_size, out_size, at;
        if (encoding == 0) {
            read_size = out_size = n;
            at = off;
        } else if (encoding == 1) {
            read_size = out_size = 2 * n;
            at = 2 * off;
        } else {
            read_size = ((off + n + 1) >> 1) - (off >> 1);
            out_size = 2 * n;
            if (off == 0) {
                read_size += 4;
                at = 0;
            } else {
                at = 4 + (off >> 1);
            }
        }
        const u32 file_channels = mem_read8(p + S_FILE_CHANNELS);
        const u32 base = mem_read32(p + S_DATA_OFFSET) + file_channels * mem_read32(p + S_BLOCK_SIZE) * blk + at;
        // A pre-roll pass only builds up the decoder state; the next pass
        // writes the same place. Its samples are stored only while they fit
        // in the rest of the part.
        const bool preroll = (flags() & F_PREROLL) != 0;
        const bool store = !preroll || out_size <= left;
        auto fail = [&] {
            out_size = 0;
            n = 0;
            wrap = false;
            set_flags(F_END, 0);
        };
        for (R(6) = 0; R(6) < channels; R(6)++) {
            LOOP_BACK();
            const u32 c = R(6);
            const u32 d = buffer(c) + done;
            if (c >= file_channels) {
                if (!store) continue;
                if (flags() & F_ONE_OUTPUT) {
                    R(0) = d;
                    R(1) = 0;
                    R(2) = out_size;
                    CALL(cpu_fill8);
                } else {
                    R(0) = buffer(0) + done;
                    R(1) = d;
                    R(2) = out_size;
                    CALL(cpu_copy8);
                }
                continue;
            }
            const u32 position = base + c * part;
            if (encoding == 2) {
                R(0) = DECODE_MUTEX;
                CALL(os_lock_mutex);
                const u32 buf = mem_read32(DECODE_BUFFER_WORD);
                // A block's channel part must fit the read buffer: a larger
                // one is an error of the stream, not a read past the buffer.
                const bool fits = part <= DECODE_BUFFER_SIZE && read_size <= DECODE_BUFFER_SIZE;
                u32 got = 0;
                if (fits) {
                    R(0) = p;
                    R(1) = buf;
                    R(2) = read_size;
                    R(3) = position;
                    CALL_REG(mem_read32(p + S_READ));
                    got = R(0);
                }
                if (!fits || (i32)got < (i32)read_size) {
                    fail();
                    R(0) = DECODE_MUTEX;
                    CALL(os_unlock_mutex);
                    break;
                }
                const u32 state = p + S_DECODER + 4 * c;
                u32 s = buf, j = off, out = d;
                auto emit = [&](u32 code) {
                    const i32 v = ima_decode(state, code);
                    if (store) mem_write16(out, (u16)v);
                    out += 2;
                };
                if (off == 0) {
                    mem_write16(state, mem_read16(s));
                    mem_write16(state + 2, mem_read16(s + 2));
                    s += 4;
                }
                if (off & 1) {
                    emit(mem_read8(s) >> 4);
                    s++;
                    j++;
                }
                while (j < ((off + n) & ~1u)) {
                    LOOP_BACK();
                    const u32 byte = mem_read8(s);
                    emit(byte & 15);
                    emit(byte >> 4);
                    s++;
                    j += 2;
                }
                if (j < off + n) emit(mem_read8(s) & 15);
                R(0) = DECODE_MUTEX;
                CALL(os_unlock_mutex);
            } else {
                R(0) = p;
                R(1) = d;
                R(2) = read_size;
                R(3) = position;
                CALL_REG(mem_read32(p + S_READ));
                if ((i32)R(0) < (i32)read_size) {
                    fail();
                    break;
                }
            }
        }
        if (flags() & F_PREROLL) {
            set_flags(0, F_PREROLL);
        } else {
            mem_write32(p + S_POSITION, wrap ? mem_read32(p + S_LOOP_START) : pos + n);
            done += out_size;
            left -= out_size;
            if ((flags() & F_END) && mem_read32(p + S_NEXT_CALLBACK) != 0) {
                R(0) = p;
                CALL(snd_stream_chain_next);
            }
        }
    }
    if (left > 0) {
        for (u32 c = 0; c < channels; c++) {
            LOOP_BACK();
            R(0) = buffer(c) + done;
            R(1) = 0;
            R(2) = left;
            CALL(cpu_fill8);
        }
    }
    const u32 callback = mem_read32(p + S_DATA_CALLBACK);
    if (callback != 0) {
        SP_ALLOC(8);
        mem_write32(SP + 0, mem_read8(p + S_ENCODING) != 0 ? 1 : 0);
        mem_write32(SP + 4, mem_read32(p + S_DATA_ARG));
        R(0) = mem_read32(R(4) + Q_STATUS);
        R(1) = channels;
        R(2) = R(4) + Q_BUFFERS;
        R(3) = length;
        CALL_REG(callback);
        SP_FREE(8);
    }
    for (u32 c = 0; c < channels; c++) {
        LOOP_BACK();
        R(0) = buffer(c);
        R(1) = length;
        CALL(dc_flush_range);
    }
    if (mem_read32(R(4) + Q_STATUS) == 0) mem_write32(p + S_READY, 1);
    POP_RETURN();
}
