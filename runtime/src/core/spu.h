// Sound unit and WAV output.
//
// The ARM7's sound unit: 16 channels (PCM8, PCM16, IMA-ADPCM, square waves on
// channels 8-13, noise on 14-15), two capture units and the mixer. One stereo
// frame is mixed for every 1,024 emulated cycles into the sound ring, which
// the frontend drains with audio_pull and the WAV writer with wav_flush.
#pragma once
#include <cstdio>
#include "cpu_context.h"
#include "types.h"

enum : u32 {
    SPU_CHANNELS = 16,
    SPU_CYCLES_PER_FRAME = 1024,       // one output frame per 1,024 cycles
    SPU_FRAMES_PER_SECOND = 32728,     // 33,513,982 / 1,024, as the WAV header states
    SPU_REG_SIZE = 0x120,              // registers 0x04000400-0x0400051F
    SOUND_RING_FRAMES = 65536,
    WAV_BLOCK_FRAMES = 2048,
    WAV_HEADER_SIZE = 44,
};

struct SpuChannel {
    u32 control;        // SOUNDxCNT & 0xFF7F837F
    u32 source;         // SOUNDxSAD & 0x07FFFFFC
    u32 length;         // SOUNDxLEN & 0x3FFFFF, words after the loop start
    u16 timer;          // SOUNDxTMR, the channel timer's reload
    u16 loop_start;     // SOUNDxPNT, words
    u32 counter;        // channel timer, counts up to 0x10000
    i32 position;       // PCM: sample index; ADPCM: nibble index; PSG: duty step
    i32 output;         // current sample
    i32 adpcm_value;
    u32 adpcm_index;
    i32 loop_value;
    u32 loop_index;
    u16 lfsr;
    u8 fifo[32];
    u32 fifo_read;
    u32 fifo_count;
    u32 fetched;        // bytes fetched from the source so far
};

struct SpuCapture {
    u8 control;         // SNDCAPxCNT & 0x8F
    u32 destination;    // & 0x07FFFFFC
    u32 length;         // words; 0 means one word
    u32 counter;
    u32 written;        // bytes captured since the start or the last wrap
    u8 staging[16];
    u32 staged;
    u32 write_offset;
};

struct SpuState {
    SpuChannel channel[SPU_CHANNELS];
    SpuCapture capture[2];
    u16 soundcnt;
    u16 soundbias;
    u8 mirror[SPU_REG_SIZE];  // last byte written to every register offset
    u64 last_mixed;           // cycle of the last mixed frame
    u64 log_frames;           // frames mixed, for QM_SPULOG
};

struct SoundFrame {
    i16 left, right;
};

// Written only by the mixer; read by audio_pull and wav_flush. The read
// position is part of the machine state together with the write count, so a
// state load always finds the two consistent (sound_ring_waiting guards
// against a damaged pair).
struct SoundRing {
    SoundFrame frames[SOUND_RING_FRAMES];
    u32 write_count;
    u32 read_pos;
};

extern SpuState spu;
extern SoundRing sound_ring;

void spu_reset();
void spu_catch_up();
u32 spu_read_reg(u32 offset, int width);               // offset from 0x04000400
void spu_write_reg(u32 offset, u32 value, int width);

// Frames waiting in the ring (write count - read position, kept in range).
u32 sound_ring_waiting();
// Copies up to n frames (left in the low half of each word, right in the
// high half) and returns how many.
int audio_pull(u32 *out, int n);

// WAV recording (--wav). wav_open returns 0, or -1 with a message.
int wav_open(const char *path);
void wav_flush();
void wav_close();
int wav_write_header(FILE *file, u32 frames);

// Tests only: when set, sample fetches and capture writes use this instead
// of arm7_host_pointer, so a test can serve memory without an ARM7.
extern u8 *(*spu_host_pointer_hook)(u32 address);
