// Microphone analysis: the game's "is somebody blowing or singing into the
// microphone" test. Once a frame it looks at the newest samples of the ring
// the ARM7 fills, measures loudness, counts upward crossings of the silence
// level and the intervals between them, and matches the figures against a
// fixed table of sound profiles. A match on enough consecutive frames gives a
// pitch level of 1-255.
#include "guest.h"
#include "log.h"

namespace {

// The analysis state, one record of the resident program.
constexpr u32 STATE = 0x0205AD60;
constexpr u32 ST_PITCH = STATE + 0;      // u8
constexpr u32 ST_PEAK = STATE + 4;       // s32
constexpr u32 ST_SAMPLING = STATE + 8;   // MicSamplingParams *
constexpr u32 ST_ENABLED = STATE + 12;   // u32
constexpr u32 ST_STREAK = STATE + 16;    // s32
constexpr u32 ST_CROSSING = STATE + 20;  // s32
constexpr u32 ST_LOUD = STATE + 24;      // s32
constexpr u32 ST_LONGEST = STATE + 28;   // u32
constexpr u32 ST_HISTOGRAM = STATE + 32; // u8 x 4

// Which column of the profile table applies; static data of the program.
constexpr u32 MIC_RULE_SET = 0x0205729C;

constexpr u32 BUS_CLOCK = 33513982;
constexpr u32 NO_CROSSING = 9999;
constexpr int SILENCE = 127;

// One row of the sound profiles: the crossing-rate range it covers and the
// figures a sound in that range must show. A loud minimum of -1 sets no
// lower bound.
struct Profile {
    i32 rate_lo, rate_hi;
    u8 bin_lo[4], bin_hi[4];
    u32 longest_lo[3], longest_hi;
    i32 peak_min[3];
    i32 loud_min[3];
};

constexpr i32 ANY = 0x7FFFFFFF;
constexpr Profile PROFILES[] = {
    {100, 199, {1, 1, 0, 0}, {13, 14, 7, 7}, {80, 80, 80}, 600, {30, 50, 50}, {-1, -1, -1}},
    {200, 299, {6, 1, 0, 0}, {20, 17, 6, 4}, {79, 79, 79}, 500, {35, 60, 60}, {-1, -1, -1}},
    {300, 399, {20, 1, 0, 0}, {40, 19, 5, 3}, {50, 50, 50}, 400, {40, 70, 70}, {-1, -1, -1}},
    {400, 499, {22, 4, 0, 0}, {89, 18, 4, 3}, {35, 35, 35}, 400, {45, 125, 125}, {-1, 1, 2}},
    {500, 599, {41, 1, 0, 0}, {109, 14, 4, 1}, {30, 30, 30}, 400, {70, 126, 126}, {-1, 4, 12}},
    {600, 699, {61, 1, 0, 0}, {130, 14, 3, 0}, {30, 30, 30}, 400, {115, 126, 126}, {-1, 7, 16}},
    {700, 799, {66, 1, 0, 0}, {142, 14, 1, 0}, {15, 15, 15}, 200, {123, 126, 126}, {1, 10, 20}},
    {800, 899, {76, 1, 0, 0}, {150, 9, 1, 0}, {15, 15, 15}, 125, {126, 126, 126}, {4, 13, 24}},
    {900, 1099, {90, 0, 0, 0}, {160, 7, 1, 0}, {16, 16, 16}, 115, {126, 126, 126}, {5, 16, 24}},
    {1100, 1299, {120, 0, 0, 0}, {169, 4, 1, 0}, {14, 14, 14}, 100, {126, 126, 126}, {10, 19, 25}},
    {1300, 1499, {150, 0, 0, 0}, {190, 2, 0, 0}, {12, 12, 12}, 100, {126, 126, 126}, {22, 22, 26}},
    {1500, 1882, {180, 0, 0, 0}, {255, 2, 0, 0}, {10, 10, 10}, 100, {126, 126, 126}, {27, 27, 27}},
    {1883, ANY, {0, 0, 0, 0}, {255, 0, 0, 0}, {6, 8, 8}, 100, {126, 126, 126}, {28, 28, 28}},
};

bool profile_matches(int set, i32 rate, i32 peak, i32 loud, u32 longest, const u8 bins[4]) {
    for (const Profile &p : PROFILES) {
        if (rate < p.rate_lo || rate > p.rate_hi) continue;
        for (int j = 0; j < 4; j++)
            if (bins[j] < p.bin_lo[j] || bins[j] > p.bin_hi[j]) return false;
        if (longest < p.longest_lo[set] || longest > p.longest_hi) return false;
        if (peak < p.peak_min[set]) return false;
        return p.loud_min[set] < 0 || loud >= p.loud_min[set];
    }
    return false;
}

}  // namespace

// A raw unsigned sample with 255 folded onto 254, so that both ends of the
// range lie 127 from silence.
GUEST_FN(main, 0x0201568C, ARM, mic_sample_clamp_u8) {
    if (R(0) == 255) R(0) = 254;
    RETURN();
}

// Distance of an unsigned sample (0-254) from the silence level 127. Values
// above 254 give a negative number, as the game's callers never pass one.
GUEST_FN(main, 0x02015698, ARM, mic_sample_deviation_u8) {
    const i32 v = (i32)R(0);
    R(0) = (u32)(v <= SILENCE ? SILENCE - v : v - SILENCE);
    RETURN();
}

// mic_analysis_init(MicSamplingParams *): binds the sampling record and
// starts the analysis afresh. The measured figures keep their values.
GUEST_FN(main, 0x020156B4, ARM, mic_analysis_init) {
    mem_write32(ST_SAMPLING, R(0));
    mem_write32(ST_ENABLED, 1);
    mem_write8(ST_PITCH, 0);
    mem_write32(ST_STREAK, 0);
    for (u32 j = 0; j < 4; j++) mem_write8(ST_HISTOGRAM + j, 0);
    RETURN();
}

GUEST_FN(main, 0x020156F4, ARM, mic_analysis_enable) {
    mem_write32(ST_ENABLED, 1);
    RETURN();
}

GUEST_FN(main, 0x02015708, ARM, mic_analysis_is_enabled) {
    R(0) = mem_read32(ST_ENABLED);
    RETURN();
}

// Stops the analysis and clears its result; the binding stays.
GUEST_FN(main, 0x02015718, ARM, mic_analysis_disable) {
    if (mem_read32(ST_ENABLED)) {
        mem_write32(ST_ENABLED, 0);
        mem_write8(ST_PITCH, 0);
        mem_write32(ST_STREAK, 0);
    }
    RETURN();
}

// mic_analysis_step() -> pitch level 0-255. Divisions follow the guest's
// library (a divisor of 0 gives the dividend), so a malformed record gives
// meaningless figures but never stops the program.
GUEST_FN(main, 0x02015740, ARM, mic_analysis_step) {
    PUSH(4-10, LR);
    const u32 sampling = mem_read32(ST_SAMPLING);
    const u32 S = mem_read32(sampling + 8);
    const u32 fs = udiv32_keep(BUS_CLOCK, mem_read32(sampling + 12));
    const u32 w = udiv32_keep(fs * 25, 8000);
    if (mem_read32(ST_ENABLED) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 type = mem_read32(sampling + 0);
    const u32 buffer = mem_read32(sampling + 4);
    const u32 N = (i32)S > 1024 ? 1024 : S;
    const u32 M = N / 8;
    CALL(mic_get_last_sample_address);
    const u32 pos = R(0) - buffer;
    // Before the ARM7 has stored its first sample the last-sample word is
    // still 0, and any other address outside the ring would make the walks
    // read memory that holds no samples: no data, no sound.
    if (pos >= S) {
        static bool reported;
        if (!reported) {
            reported = true;
            log_printf("microphone: last sample address %08x lies outside the ring %08x+%u; no reading\n", R(0),
                       buffer, S);
        }
        mem_write8(ST_PITCH, 0);
        mem_write32(ST_STREAK, 0);
        R(0) = 0;
        POP_RETURN();
    }
    const i32 k = sdiv32_keep(1024, (i32)(N / 10));

    // The magnitude of a sample, 0-128, and its level, silence at 127.
    auto magnitude = [&](u32 index) -> i32 {
        const u8 b = mem_read8(buffer + index);
        if (type != 0) return abs32((i8)b);
        R(0) = b;
        CALL(mic_sample_clamp_u8);
        CALL(mic_sample_deviation_u8);
        return (i32)R(0);
    };
    auto level = [&](u32 index) -> i32 {
        const u8 b = mem_read8(buffer + index);
        if (type != 0) return (i8)b + SILENCE;
        R(0) = b;
        CALL(mic_sample_clamp_u8);
        return (i32)R(0);
    };

    // The recent stretch: loudness.
    i32 peak = 0, loud = 0;
    auto measure = [&](u32 from, u32 to) {
        for (u32 i = from; i < to; i++) {
            const i32 m = magnitude(i);
            if (m >= 125) loud++;
            if (m > peak) peak = m;
            LOOP_BACK();
        }
    };
    auto flush = [&](u32 address, u32 size) {
        R(0) = address;
        R(1) = size;
        CALL(dc_flush_range);
    };
    if (pos < M) {
        flush(buffer + S - (M - pos), N);
        measure(S - (M - pos), S);
        flush(buffer, pos);
        measure(0, pos);
    } else {
        flush(buffer + pos - M, pos);
        measure(pos - M, pos);
    }

    // The window: upward crossings of the silence level and their intervals.
    u8 bins[4] = {0, 0, 0, 0};
    u32 crossings = 0, longest = 0;
    auto record = [&](i32 d) {
        if ((u32)d > longest) longest = (u32)d;
        for (u32 j = 0; j < 4; j++)
            if ((i32)(j * w) < d && d <= (i32)((j + 1) * w)) {
                bins[j]++;
                break;
            }
    };
    if (peak > 30) {
        u32 a_from, a_to, b_from;
        if (pos > N) {
            a_from = a_to = 0;
            b_from = pos - N;
        } else {
            a_from = S - (N - pos);
            a_to = S;
            b_from = 0;
        }
        i32 previous = 0;
        u32 a_count = 0, last = NO_CROSSING;
        for (u32 i = a_from; i < a_to; i++) {
            const i32 v = level(i);
            if (v > SILENCE && previous <= SILENCE) {
                a_count++;
                crossings++;
                if (last != NO_CROSSING && a_count >= 3) record((i32)(i - last));
                last = i;
            }
            previous = v;
            LOOP_BACK();
        }
        i32 reference = last != NO_CROSSING ? (i32)(last - S) : (i32)b_from;
        for (u32 i = b_from; i < pos; i++) {
            const i32 v = level(i);
            if (v > SILENCE && previous <= SILENCE) {
                record((i32)i - reference);
                crossings++;
                reference = (i32)i;
            }
            previous = v;
            LOOP_BACK();
        }
    }

    const i32 rate = sdiv32_keep((i32)(crossings * 8 * (u32)k), 10);
    const i32 loud_rate = sdiv32_keep((i32)((u32)loud * (u32)k), 10);
    for (u32 j = 0; j < 4; j++) bins[j] = (u8)sdiv32_keep((i32)((u32)bins[j] * (u32)k), 10);
    const u32 longest_period = udiv32_keep(longest * udiv32_keep(8000, udiv32_keep(fs, 10)), 10);
    mem_write32(ST_CROSSING, (u32)rate);
    mem_write32(ST_LOUD, (u32)loud_rate);
    for (u32 j = 0; j < 4; j++) mem_write8(ST_HISTOGRAM + j, bins[j]);
    mem_write32(ST_LONGEST, longest_period);
    mem_write32(ST_PEAK, (u32)peak);
    mem_write8(ST_PITCH, 0);

    // Classification over consecutive frames.
    const u32 set = mem_read8(MIC_RULE_SET);
    const bool sound =
        rate >= 100 && set <= 2 && profile_matches((int)set, rate, peak, loud_rate, longest_period, bins);
    const i32 required = set == 0 ? 1 : 2;
    const i32 streak = (i32)mem_read32(ST_STREAK);
    if (!sound) {
        mem_write32(ST_STREAK, 0);
    } else if (streak >= required) {
        mem_write8(ST_PITCH, (u8)(rate >= 1883 ? 255 : rate / 7 - 13));
    } else {
        mem_write32(ST_STREAK, (u32)(streak + 1));
    }
    R(0) = mem_read8(ST_PITCH);
    POP_RETURN();
}
