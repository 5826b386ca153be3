// Real-time clock. The ARM7 drives the chip's select, clock and data lines
// through one register; bytes go least significant bit first, the first
// byte of a transfer is the command (register in bits 4-6, read in bit 7),
// and the chip's eight registers hold BCD.
//
// Time comes from the host's clock, or with --rtc from a fixed start plus
// emulated time, so that scripted runs see the same date every time; the
// game's own clock settings are kept as an offset to that source.
#include "rtc.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include "log.h"
#include "scheduler.h"

namespace {

constexpr RtcState rtc_initial() {
    RtcState state{};
    state.status1 = 0x80;
    state.start_time = -1;
    return state;
}

enum : u16 {
    RTC_DATA = 0x01,
    RTC_CLOCK = 0x02,
    RTC_SELECT = 0x04,
    RTC_SEND = 0x10,
};

// A command byte sent the other way round arrives as 0x6N; its normal form
// has the register and read bit, bit-reversed, in the high nibble.
const u8 nibble_reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

u8 to_bcd(int value) {
    value %= 100;
    if (value < 0) value += 100;
    return (u8)((value / 10) << 4 | value % 10);
}

int from_bcd(u8 value) { return (value >> 4) * 10 + (value & 0x0F); }

i64 floor_div(i64 a, i64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days from 1970-01-01 to the given Gregorian date (month 1-12).
i64 days_from_civil(i64 year, i64 month, i64 day) {
    year -= month <= 2;
    i64 era = floor_div(year, 400);
    i64 year_of_era = year - era * 400;
    i64 day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    i64 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The clock source without the game's offset: the host's clock, or the
// --rtc start advanced by emulated time.
i64 clock_source() {
    if (rtc.start_time < 0) return (i64)time(nullptr);
    return rtc.start_time + (i64)(sched.cycles / CYCLES_PER_SECOND);
}

// Local time for the host's clock, UTC for an --rtc start (which was read
// as UTC). A time the C library cannot break down reads as 1970-01-01.
void broken_down(i64 t, struct tm *out) {
    time_t value = (time_t)t;
    struct tm *done = rtc.start_time < 0 ? localtime_r(&value, out) : gmtime_r(&value, out);
    if (!done) {
        memset(out, 0, sizeof *out);
        out->tm_year = 70;
        out->tm_mday = 1;
        out->tm_wday = 4;
    }
}

// The write buffer is complete: the clock is set by changing the offset.
// The fields the command does not write (the date, for a time-only write)
// are those the game's clock shows now, so setting the time keeps a date
// the game set before.
void clock_set() {
    i64 now = clock_source();
    struct tm fields;
    broken_down(now + rtc.time_offset, &fields);
    const u8 *w = rtc.write_buffer;
    if ((rtc.command & 0x70) == 0x20) {
        fields.tm_year = 100 + from_bcd(w[0]);
        fields.tm_mon = from_bcd(w[1] & 0x1F) - 1;
        fields.tm_mday = from_bcd(w[2] & 0x3F);
    }
    fields.tm_hour = from_bcd(w[4] & 0x3F);
    fields.tm_min = from_bcd(w[5] & 0x7F);
    fields.tm_sec = from_bcd(w[6] & 0x7F);
    i64 set;
    if (rtc.start_time < 0) {
        fields.tm_isdst = -1;
        time_t local = mktime(&fields);
        if (local == (time_t)-1) return;
        set = (i64)local;
    } else {
        set = rtc_time_from_fields(&fields);
    }
    rtc.time_offset = set - now;
}

void command_byte(u8 byte) {
    u8 command = byte;
    if ((command & 0xF0) == 0x60) command = (u8)(nibble_reversed[command & 0x0F] << 4 | 0x06);
    rtc.command = command;
    memset(rtc.read_buffer, 0, sizeof rtc.read_buffer);
    if (!(command & 0x80)) return;
    u8 *r = rtc.read_buffer;
    switch (command & 0x70) {
    case 0x00:
        r[0] = rtc.status1;
        rtc.status1 &= 0x0F;
        break;
    case 0x10: memcpy(r, rtc.alarm1, 3); break;
    case 0x20: rtc_fill(1); break;
    case 0x30: r[0] = rtc.clock_adjust; break;
    case 0x40: r[0] = rtc.status2; break;
    case 0x50: memcpy(r, rtc.alarm2, 3); break;
    case 0x60: rtc_fill(0); break;
    case 0x70: r[0] = rtc.free_register; break;
    }
}

// Byte k (0 = the first after the command) of a register write.
void data_byte(u32 k, u8 byte) {
    switch (rtc.command & 0x70) {
    case 0x00:
        if (k == 0) {
            if (byte & 0x01) {
                rtc.status1 = 0;
                rtc.status2 = 0;
                rtc.time_offset = 0;
            }
            rtc.status1 = (u8)((byte & 0x0E) | (rtc.status1 & 0xF0));
        }
        break;
    case 0x10:
        if (k <= 2) rtc.alarm1[k] = byte;
        break;
    case 0x50:
        if (k <= 2) rtc.alarm2[k] = byte;
        break;
    case 0x30:
        if (k == 0) rtc.clock_adjust = byte;
        break;
    case 0x40:
        if (k == 0) rtc.status2 = byte;
        break;
    case 0x70:
        if (k == 0) rtc.free_register = byte;
        break;
    case 0x20:
        if (k <= 6) {
            rtc.write_buffer[k] = byte;
            if (k == 6) clock_set();
        }
        break;
    case 0x60:
        if (k <= 2) {
            rtc.write_buffer[4 + k] = byte;
            if (k == 2) clock_set();
        }
        break;
    }
}

}  // namespace

QM_STATE RtcState rtc = rtc_initial();

u16 rtc_read() { return rtc.reg; }

void rtc_write(u32 value, int width) {
    u16 written = width == 1 ? (u16)((rtc.reg & 0xFF00) | (value & 0xFF)) : (u16)value;
    u16 old = rtc.reg;
    bool selected = written & RTC_SELECT;
    bool was_selected = old & RTC_SELECT;

    if (!selected || !was_selected || (written & RTC_CLOCK)) {
        if (selected && !was_selected) {
            rtc.bit_count = 0;
            rtc.byte_count = 0;
            rtc.byte = 0;
            rtc.read_position = 0;
            rtc.read_bit = 0;
            memset(rtc.read_buffer, 0, sizeof rtc.read_buffer);
        }
        // While the ARM7 reads, bit 0 is the chip's output.
        rtc.reg = (written & RTC_SEND) ? written : (u16)((written & ~RTC_DATA) | (old & RTC_DATA));
        return;
    }

    // Select held, clock low: one bit moves.
    if (written & RTC_SEND) {
        rtc.byte |= (u8)((written & RTC_DATA) << rtc.bit_count);
        if (++rtc.bit_count == 8) {
            if (rtc.byte_count == 0) {
                command_byte(rtc.byte);
            } else {
                data_byte(rtc.byte_count - 1u, rtc.byte);
            }
            if (rtc.byte_count < 0xFF) rtc.byte_count++;
            rtc.bit_count = 0;
            rtc.byte = 0;
        }
        rtc.reg = written;
    } else {
        u16 bit = rtc.read_buffer[rtc.read_position] >> rtc.read_bit & 1;
        if (++rtc.read_bit == 8) {
            rtc.read_bit = 0;
            if (rtc.read_position < 7) rtc.read_position++;
        }
        rtc.reg = (u16)((written & ~RTC_DATA) | bit);
    }
}

void rtc_fill(int with_date) {
    struct tm now;
    broken_down(clock_source() + rtc.time_offset, &now);
    u8 *r = rtc.read_buffer;
    if (with_date) {
        r[0] = to_bcd(now.tm_year);
        r[1] = to_bcd(now.tm_mon + 1);
        r[2] = to_bcd(now.tm_mday);
        r[3] = (u8)now.tm_wday;
        r += 4;
    }
    u8 hour = (rtc.status1 & 0x02) ? to_bcd(now.tm_hour) : to_bcd(now.tm_hour % 12);
    if (now.tm_hour >= 12) hour |= 0x40;
    r[0] = hour;
    r[1] = to_bcd(now.tm_min);
    r[2] = to_bcd(now.tm_sec);
}

i64 rtc_time_from_fields(const struct tm *fields) {
    i64 year = (i64)fields->tm_year + 1900;
    i64 month = fields->tm_mon;
    year += floor_div(month, 12);
    month -= floor_div(month, 12) * 12;
    if (year < 1970) year = 1970;
    i64 days = days_from_civil(year, month + 1, 1) + (i64)fields->tm_mday - 1;
    return days * 86400 + (i64)fields->tm_hour * 3600 + (i64)fields->tm_min * 60 + (i64)fields->tm_sec;
}

void rtc_set_from_arg(const char *text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int fields = text ? sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) : 0;
    if (fields < 3) {
        if (log_level >= 0) log_printf("--rtc %s: not a date (YYYY-MM-DD hh:mm:ss); the host clock is used\n",
                                       text ? text : "");
        return;
    }
    // Years before 1970 count as 1970 anyway; the clock shows two digits.
    if (year < 1970) year = 1970;
    if (year > 9999) year = 9999;
    struct tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month > INT_MIN ? month - 1 : month;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    // Negative means "no start time": wild fields end at 1970 instead.
    i64 start = rtc_time_from_fields(&calendar);
    rtc.start_time = start < 0 ? 0 : start;
}
