// Microphone input: the computer's microphone (an SDL capture device by
// name, or the system default) or, for tests, a WAV file named by
// QM_MICWAV, handed to the emulated touch-screen controller one 12-bit
// sample at a time.
//
// The capture callback runs on SDL's audio thread and hands samples over
// through the ring alone: it writes the entries, then publishes the write
// counter with release order; mic_sample loads the counter with acquire
// order before it reads entries. Nothing else is shared but the gain and
// the level, both relaxed.
#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "frontend.h"

namespace {

enum { RING_SIZE = 16384, RING_MASK = RING_SIZE - 1, NAME_MAX_CHARS = 95 };

// Host-only: the capture device and its ring belong to this process.
std::atomic<i16> ring[RING_SIZE];
std::atomic<u32> write_counter;
u32 read_counter;
i16 last_sample;
std::atomic<i32> gain{6};
std::atomic<i32> level;
int active;
SDL_AudioDeviceID capture_device;
char device_setting[NAME_MAX_CHARS + 1];
char opened_name[NAME_MAX_CHARS + 1];
i16 *wav_samples;
u32 wav_count, wav_position;
int wav_loaded;

void copy_name(char *to, const char *from) {
    snprintf(to, NAME_MAX_CHARS + 1, "%s", from ? from : "");
}

u32 read_u32le(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

void wav_load() {
    if (wav_loaded) return;
    wav_loaded = 1;
    const char *path = getenv("QM_MICWAV");
    if (!path) return;
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "[mic] can't open %s\n", path);
        return;
    }
    u8 header[12];
    if (fread(header, 1, 12, f) != 12 || memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) {
        fclose(f);
        return;
    }
    // The data length is bounded by what the file still holds, so a header
    // that claims more than the file has cannot make us read or allocate it.
    fseek(f, 0, SEEK_END);
    const long file_size = ftell(f);
    fseek(f, 12, SEEK_SET);
    u8 chunk[8];
    while (fread(chunk, 1, 8, f) == 8) {
        u32 length = read_u32le(chunk + 4);
        const long here = ftell(f);
        if (memcmp(chunk, "data", 4) != 0) {
            if (fseek(f, (long)length + (length & 1), SEEK_CUR) != 0) break;
            continue;
        }
        const long left = file_size - here;
        if (left < 0) break;
        if ((long)length > left) length = (u32)left;
        const u32 count = length / 2;
        if (count == 0) break;
        i16 *samples = (i16 *)malloc((size_t)count * 2);
        if (!samples) break;
        const size_t got = fread(samples, 2, count, f);
        if (got == 0) {
            free(samples);
            break;
        }
        wav_samples = samples;
        wav_count = (u32)got;
        wav_position = 0;
        active = 1;
        fprintf(stderr, "[mic] playing %s as the microphone (%u samples)\n", path, wav_count);
        break;
    }
    fclose(f);
}

i32 amplify(i32 sample) { return (sample * gain.load(std::memory_order_relaxed)) >> 4; }

}  // namespace

void mic_capture_callback(void *, u8 *stream, int bytes) {
    const int n = bytes / 2;
    i32 l = level.load(std::memory_order_relaxed);
    l -= (l >> 3) + 1;
    if (l < 0) l = 0;
    const u32 w = write_counter.load(std::memory_order_relaxed);
    const i32 g = gain.load(std::memory_order_relaxed);
    for (int i = 0; i < n; i++) {
        i16 s;
        memcpy(&s, stream + 2 * i, 2);
        ring[(w + (u32)i) & RING_MASK].store(s, std::memory_order_relaxed);
        i32 v = (s * g) >> 4;
        if (v < 0) v = -v;
        if (v > 2047) v = 2047;
        if (v > l) l = v;
    }
    level.store(l, std::memory_order_relaxed);
    write_counter.store(w + (u32)n, std::memory_order_release);
}

void mic_close() {
    if (capture_device) SDL_CloseAudioDevice(capture_device);
    capture_device = 0;
}

int mic_open() {
    if (capture_device) return 1;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = 8000;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 256;
    want.callback = mic_capture_callback;
    const int count = SDL_GetNumAudioDevices(1);
    bool named = false;
    if (device_setting[0])
        for (int i = 0; i < count && !named; i++) {
            const char *name = SDL_GetAudioDeviceName(i, 1);
            if (name && strcmp(name, device_setting) == 0) named = true;
        }
    if (named) {
        capture_device = SDL_OpenAudioDevice(device_setting, 1, &want, &have, 0);
        if (!capture_device) {
            fprintf(stderr, "[mic] no microphone: %s\n", SDL_GetError());
            return 0;
        }
        copy_name(opened_name, device_setting);
    } else {
        capture_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (!capture_device) {
            fprintf(stderr, "[mic] no microphone: %s\n", SDL_GetError());
            return 0;
        }
        const char *first = count > 0 ? SDL_GetAudioDeviceName(0, 1) : nullptr;
        copy_name(opened_name, first ? first : "microphone");
    }
    SDL_PauseAudioDevice(capture_device, 0);
    fprintf(stderr, "[mic] listening to %s\n", opened_name);
    return 1;
}

int mic_configure(int enabled, int sensitivity) {
    static const i32 gains[3] = {2, 6, 18};
    sensitivity = sensitivity < 0 ? 0 : sensitivity > 2 ? 2 : sensitivity;
    gain.store(gains[sensitivity], std::memory_order_relaxed);
    wav_load();
    if (wav_count) {
        active = 1;
        return 1;
    }
    if (enabled && mic_open()) {
        active = 1;
        read_counter = write_counter.load(std::memory_order_acquire);
        return 1;
    }
    mic_close();
    active = 0;
    return 0;
}

void mic_device_set(const char *name) {
    copy_name(device_setting, name);
    if (capture_device) {
        mic_close();
        mic_open();
    }
}

const char *mic_device_setting() { return device_setting; }

int mic_sample(i32 *out) {
    wav_load();
    if (!active) return 0;
    i32 v;
    if (wav_count) {
        const i16 s = wav_samples[wav_position];
        wav_position = wav_position + 1 >= wav_count ? 0 : wav_position + 1;
        v = amplify(s);
        i32 m = v < 0 ? -v : v;
        if (m > 2047) m = 2047;
        i32 l = level.load(std::memory_order_relaxed);
        if (m > l) l = m;
        else if (wav_position % 16 == 0 && l > 0) l--;
        level.store(l, std::memory_order_relaxed);
    } else {
        // A device that went away stops publishing samples: the last one
        // repeats, so the game hears a steady level rather than noise.
        const u32 w = write_counter.load(std::memory_order_acquire);
        const u32 waiting = w - read_counter;
        i16 s;
        if (waiting > 4000) {
            s = ring[(w - 800) & RING_MASK].load(std::memory_order_relaxed);
            read_counter = w - 799;
        } else if (waiting == 0) {
            s = last_sample;
        } else {
            s = ring[read_counter & RING_MASK].load(std::memory_order_relaxed);
            read_counter++;
        }
        last_sample = s;
        v = amplify(s);
    }
    v = v < -2048 ? -2048 : v > 2047 ? 2047 : v;
    *out = v + 2048;
    return 1;
}

int mic_level_percent() { return active ? level.load(std::memory_order_relaxed) * 100 / 2047 : 0; }
int mic_active() { return active; }

int mic_device_count() {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    const int n = SDL_GetNumAudioDevices(1);
    return n < 0 ? 0 : n;
}

const char *mic_device_name(int index) {
    const char *name = SDL_GetAudioDeviceName(index, 1);
    return name ? name : "";
}

i32 mic_gain() { return gain.load(std::memory_order_relaxed); }
i32 mic_level() { return level.load(std::memory_order_relaxed); }

void mic_wav_forget() {
    free(wav_samples);
    wav_samples = nullptr;
    wav_count = wav_position = 0;
    wav_loaded = 0;
    active = 0;
    level.store(0, std::memory_order_relaxed);
}

void mic_device_removed(u32 device) {
    if (!capture_device || device != capture_device) return;
    // The game keeps hearing the last sample; the menu can pick another
    // device.
    fprintf(stderr, "[mic] the microphone %s went away\n", opened_name);
    mic_close();
}

void mic_capture_test_start() {
    active = 1;
    read_counter = write_counter.load(std::memory_order_acquire);
}
