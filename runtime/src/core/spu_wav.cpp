// WAV recording of the sound ring (--wav).
//
// The writer drains the same ring as the frontend's audio output, before it,
// so while recording the speakers get nothing. Everything here is host-only:
// a state load must keep the open file and the number of frames already in
// it, or the header written at exit would not match the file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include "files.h"
#include "log.h"
#include "spu.h"

namespace {

// The RIFF size field (frames x 4 + 36) must fit in 32 bits.
const u64 WAV_MAX_FRAMES = (0xFFFFFFFFull - 36) / 4;

// The recording goes to a temporary file beside the target, which takes
// the target's name at the first header written with sound in it (or at
// the end): a WAV file already at the path is replaced only by a playable
// one.
OutputFile wav_out;
FILE *wav_file;      // wav_out's stream while recording
char *wav_path;      // our own copy of the path (heap)
u64 wav_frames;      // frames handed to the file and flushed
u64 wav_patched;     // frame count the header on disk states
int wav_exit_registered;

void put16(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
void put32(u8 *p, u32 v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Rewrites the header with the frames written so far and returns to the end.
int wav_patch_header() {
    if (fflush(wav_file) != 0) return -1;
    if (wav_write_header(wav_file, (u32)wav_frames) != 0) return -1;
    if (fflush(wav_file) != 0 || fseek(wav_file, 0, SEEK_END) != 0) return -1;
    if (output_publish(&wav_out) != 0) return -1;
    wav_patched = wav_frames;
    return 0;
}

// Ends the recording after an error. The stream may still hold data it
// cannot write, so the header is brought to the frames known to be in the
// file through a second handle (best effort: the error is already reported),
// and the ring goes back to the frontend.
void wav_abandon(const char *why) {
    if (log_level >= 0) log_printf("cannot write %s (%s); WAV recording stopped\n", wav_path, why);
    fclose(wav_file);
    wav_out.file = wav_file = nullptr;
    const char *written = wav_out.published ? wav_out.target : wav_out.temp;
    if (FILE *f = fopen(written, "r+b")) {
        bool ok = wav_write_header(f, (u32)wav_frames) == 0;
        if (fclose(f) != 0) ok = false;
        if (ok && !wav_out.published) ok = rename(wav_out.temp, wav_out.target) == 0;
        if (!ok && !wav_out.published) unlink(wav_out.temp);
    }
}

// Final header and close.
void wav_finish() {
    bool failed = wav_patch_header() != 0;
    if (failed) output_abandon(&wav_out);
    else failed = output_commit(&wav_out) != 0;
    if (failed && log_level >= 0) log_printf("cannot write %s\n", wav_path);
    wav_file = nullptr;
}

}  // namespace

int wav_write_header(FILE *file, u32 frames) {
    u8 h[WAV_HEADER_SIZE];
    const u32 data = frames * 4;
    memcpy(h, "RIFF", 4);
    put32(h + 4, data + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);                                  // PCM
    put16(h + 22, 2);                                  // stereo
    put32(h + 24, SPU_FRAMES_PER_SECOND);
    put32(h + 28, SPU_FRAMES_PER_SECOND * 4);          // byte rate
    put16(h + 32, 4);                                  // block align
    put16(h + 34, 16);                                 // bits per sample
    memcpy(h + 36, "data", 4);
    put32(h + 40, data);
    if (fseek(file, 0, SEEK_SET) != 0) return -1;
    return fwrite(h, 1, sizeof h, file) == sizeof h ? 0 : -1;
}

int wav_open(const char *path) {
    if (wav_file) wav_close();
    if (output_begin(path, &wav_out) != 0) {
        if (log_level >= 0 && errno == EINVAL) log_printf("cannot write %s (not a regular file)\n", path);
        else if (log_level >= 0) log_printf("cannot write %s\n", path);
        return -1;
    }
    FILE *f = wav_out.file;
    free(wav_path);
    wav_path = strdup(path);
    if (wav_write_header(f, 0) != 0 || fflush(f) != 0 || !wav_path) {
        if (log_level >= 0) log_printf("cannot write %s\n", path);
        output_abandon(&wav_out);
        return -1;
    }
    wav_file = f;
    wav_frames = 0;
    wav_patched = 0;
    if (!wav_exit_registered) {
        atexit(wav_close);
        wav_exit_registered = 1;
    }
    return 0;
}

void wav_flush() {
    if (!wav_file) return;
    SoundRing &r = sound_ring;
    u8 block[WAV_BLOCK_FRAMES * 4];
    u64 written = 0;
    bool full = false;
    u32 waiting;
    while ((waiting = sound_ring_waiting()) != 0) {
        u32 n = waiting < WAV_BLOCK_FRAMES ? waiting : WAV_BLOCK_FRAMES;
        if (wav_frames + written + n > WAV_MAX_FRAMES) {
            n = (u32)(WAV_MAX_FRAMES - wav_frames - written);
            full = true;
            if (n == 0) break;
        }
        for (u32 i = 0; i < n; i++) {
            const SoundFrame f = r.frames[(r.read_pos + i) & (SOUND_RING_FRAMES - 1)];
            put16(block + 4 * i, (u16)f.left);
            put16(block + 4 * i + 2, (u16)f.right);
        }
        r.read_pos += n;
        if (fwrite(block, 4, n, wav_file) != n) {
            wav_abandon(strerror(errno));
            return;
        }
        written += n;
        if (full) break;
    }
    // Flushed every frame, and counted only then, so that the header never
    // states more than the file holds and a full disk shows up at once.
    if (written && fflush(wav_file) != 0) {
        wav_abandon(strerror(errno));
        return;
    }
    wav_frames += written;
    if (full) {
        if (log_level >= 0) log_printf("WAV file %s reached its 4 GiB limit; recording stopped\n", wav_path);
        wav_finish();
        return;
    }
    // The sizes are also brought up to date once a second of sound, so a
    // run that ends without the exit handlers (a fatal error, a crash)
    // leaves a file whose header is at most a second behind.
    if (wav_frames - wav_patched >= SPU_FRAMES_PER_SECOND && wav_patch_header() != 0) wav_abandon(strerror(errno));
}

void wav_close() {
    if (!wav_file) return;
    wav_flush();
    if (wav_file) wav_finish();
}
