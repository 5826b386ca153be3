// Field offsets of the main message window: the text window it is built on,
// then the box's own sprites, word table and state. The files of its class
// read the same record, so they share these names.
#pragma once
#include "guest.h"

namespace main_window_fields {

// The text window.
constexpr u32 W_CLIENT = 8;
constexpr u32 W_WIDTH_CHARS = 20;
constexpr u32 W_HEIGHT_CHARS = 24;
constexpr u32 W_SPACING_X = 48;
constexpr u32 W_ENGINE = 80;
constexpr u32 W_BG_COLOUR = 286;
constexpr u32 W_ANCHOR = 292;
constexpr u32 W_PRINTER = 296;  // its text cursor
constexpr u32 W_TEXT = 300;
constexpr u32 W_PEN_X = 304;  // the cursor's pen
constexpr u32 W_PRINTER_SPEED = 316;
constexpr u32 W_PAGE_END = 337;
constexpr u32 W_INK = 338;
constexpr u32 W_PAGE_FULL = 339;
constexpr u32 W_INF1 = 340;  // the page style: +5 frame variant, +6 lines per page
constexpr u32 W_OFFSET_X = 344;
constexpr u32 W_OFFSET_Y = 346;
constexpr u32 W_TIMER = 348;
constexpr u32 W_KIND = 350;
constexpr u32 W_PAGE = 351;
constexpr u32 W_HUD_SYNC = 352;
// The main box.
constexpr u32 W_COMPANION = 356;
constexpr u32 W_FRAME = 360;
constexpr u32 W_ARROW = 496;
constexpr u32 W_MARKER = 632;
constexpr u32 W_END_MARK = 768;
constexpr u32 W_ICON = 904;
constexpr u32 W_POPUP = 1040;
constexpr u32 W_WORDS = 1060;
constexpr u32 W_RANGE_A = 1332;
constexpr u32 W_EASE_A = 1340;
constexpr u32 W_RANGE_B = 1352;
constexpr u32 W_EASE_B = 1360;
constexpr u32 W_END_X = 1372;
constexpr u32 W_END_Y = 1376;
constexpr u32 W_OPTION_SOUNDS = 1380;  // option n's sound (n from 1) at +2(n - 1)
constexpr u32 W_ARROW_HOLD = 1388;
constexpr u32 W_POS_X = 1390;
constexpr u32 W_POS_Y = 1392;
constexpr u32 W_TIMED_OPTION = 1394;
constexpr u32 W_LINE_COUNT = 1396;
constexpr u32 W_SELECTED = 1398;
constexpr u32 W_HOLD_TIME = 1400;
constexpr u32 W_PRINT_TARGET = 1402;
constexpr u32 W_PLACEMENT = 1403;
constexpr u32 W_HAS_OPTIONS = 1404;
constexpr u32 W_1405 = 1405;
constexpr u32 W_ARMED = 1407;
constexpr u32 W_COMPACT = 1408;  // set by the page start for a page of at most two lines
constexpr u32 W_HUD_BYTE151 = 1409;
constexpr u32 W_HUD_PANEL = 1410;
constexpr u32 W_HUD_BYTE41 = 1411;
constexpr u32 W_END_SHOWN = 1412;
constexpr u32 W_ICON_SHOWN = 1413;
constexpr u32 W_COURSE_SIDE = 1414;
constexpr u32 W_OWN_ANCHOR = 1416;

// A control code's tag: (group << 16) | id.
inline u32 tag_at(u32 p) { return ((u32)mem_read8(p + 3) << 16) | mem_read16(p + 4); }

}  // namespace main_window_fields
