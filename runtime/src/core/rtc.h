// Real-time clock: the serial clock chip behind the ARM7's RTC register
// (0x04000138), driven bit by bit on its select, clock and data lines.
#pragma once
#include <ctime>
#include "cpu_context.h"
#include "types.h"

// The whole chip: part of every save state.
struct RtcState {
    u16 reg;              // bit 0 data, 1 clock, 2 select, 4 direction (1 = the ARM7 sends)
    u8 bit_count;         // bits of the byte being sent
    u8 byte_count;        // bytes of the transfer so far
    u8 byte;              // the bits sent so far
    u8 command;           // normalized command byte of the transfer
    u8 read_buffer[8];    // what the chip sends
    u8 read_position;     // byte of read_buffer being sent (0-7)
    u8 read_bit;          // bit of that byte
    u8 status1;           // bit 1: 24-hour mode
    u8 status2;
    u8 alarm1[3];
    u8 alarm2[3];
    u8 clock_adjust;
    u8 free_register;
    u8 write_buffer[7];   // a date-time or time being written
    i64 time_offset;      // seconds added to the clock source by the game
    i64 start_time;       // --rtc, seconds since 1970; -1 = the host clock
};
extern RtcState rtc;

// The RTC register as the ARM7 reads it.
u16 rtc_read();
// A write of the RTC register (width 1, 2 or 4; a byte write keeps the
// high byte).
void rtc_write(u32 value, int width);
// Fills the read buffer with the current date and time (with_date) or the
// time alone.
void rtc_fill(int with_date);
// --rtc "YYYY-MM-DD hh:mm:ss" (the time may be left out): the clock starts
// there and runs with emulated time.
void rtc_set_from_arg(const char *text);
// Seconds since 1970-01-01 00:00 UTC of calendar fields (tm_year from 1900,
// tm_mon 0-11, tm_mday, tm_hour, tm_min, tm_sec), out-of-range fields
// carried over as timegm does; years before 1970 count as 1970.
i64 rtc_time_from_fields(const struct tm *fields);
