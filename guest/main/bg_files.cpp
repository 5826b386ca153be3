// Loaders of the 2D resource files: screen, character and palette files
// (the file system hands out their bytes inside the archive image, nothing
// to free), the three files of a background and their set-up with a palette
// range, and holders that load cell-bank and animation-bank files into heap
// buffers.
#include "guest.h"

namespace {
constexpr u32 TAG_CHAR = 0x43484152, TAG_PLTT = 0x504C5454, TAG_SCRN = 0x5343524E;
constexpr u32 SUFFIX_SCREEN = 0x020578B4, SUFFIX_CHAR = 0x020578BC, SUFFIX_PALETTE = 0x020578C4;
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 BANK_LOAD_TAG = 188;
constexpr u32 NAME_BUFFER = 128, NAME_LIMIT = 122;

void clear_set(u32 set) {
    mem_write32(set + 0, 0);
    mem_write32(set + 4, 0);
    mem_write32(set + 8, 0);
}
}  // namespace

// The single-file loaders: with unpack the library's getter yields the data
// (0 when it fails), without it the block's data as it is.
#define SINGLE_FILE_LOAD(getter, tag, unpack)                  \
    do {                                                       \
        PUSH(4, LR);                                           \
        const u32 frame = SP_ALLOC(8);                         \
        CALL(fs_load_file);                                    \
        const u32 file = R(0);                                 \
        u32 result = 0;                                        \
        if (file != 0) {                                       \
            if (unpack) {                                      \
                R(0) = file;                                   \
                R(1) = frame;                                  \
                CALL(getter);                                  \
                result = R(0) != 0 ? mem_read32(frame) : 0;    \
            } else {                                           \
                R(0) = file;                                   \
                R(1) = (tag);                                  \
                CALL(g2d_find_block);                          \
                result = R(0) != 0 ? R(0) + 8 : 0;             \
            }                                                  \
        }                                                      \
        SP_FREE(8);                                            \
        R(0) = result;                                         \
        POP_RETURN();                                          \
    } while (0)

// (set, base name) -> set: the three files of the name with their suffixes.
GUEST_FN(main, 0x02031E18, THUMB, bg_files_load_by_name) {
    PUSH(4, LR);
    const u32 set = R(0), name = R(1);
    clear_set(set);
    const u32 buffer = SP_ALLOC(NAME_BUFFER);
    // The buffer holds the name and a suffix; a longer name is cut so that
    // the suffix still fits.
    u32 len = 0;
    for (u8 c; len < NAME_LIMIT && (c = mem_read8(name + len)) != 0; len++) mem_write8(buffer + len, c);
    auto with_suffix = [&](u32 suffix) {
        for (u32 i = 0; i < 6; i++) mem_write8(buffer + len + i, mem_read8(suffix + i));
    };
    with_suffix(SUFFIX_SCREEN);
    R(0) = buffer;
    R(1) = 1;
    CALL(g2d_load_screen_file);
    mem_write32(set + 0, R(0));
    with_suffix(SUFFIX_CHAR);
    R(0) = buffer;
    R(1) = 1;
    CALL(g2d_load_char_file_alt);
    mem_write32(set + 4, R(0));
    with_suffix(SUFFIX_PALETTE);
    R(0) = buffer;
    R(1) = 1;
    CALL(g2d_load_palette_file);
    mem_write32(set + 8, R(0));
    SP_FREE(NAME_BUFFER);
    R(0) = set;
    POP_RETURN();
}

// (set, screen path, character path or 0, palette path or 0; stack: option
// bits: 1 unpack characters, 2 unpack the screen, 4 unpack the palette).
GUEST_FN(main, 0x02031EBC, THUMB, bg_files_load) {
    PUSH(4, LR);
    const u32 set = R(0), screen = R(1), chars = R(2), palette = R(3), options = STACK_ARG(4);
    clear_set(set);
    R(0) = screen;
    R(1) = (options >> 1) & 1;
    CALL(g2d_load_screen_file);
    mem_write32(set + 0, R(0));
    if (chars != 0) {
        R(0) = chars;
        R(1) = options & 1;
        CALL(g2d_load_char_file_alt);
        mem_write32(set + 4, R(0));
    }
    if (palette != 0) {
        R(0) = palette;
        R(1) = (options >> 2) & 1;
        CALL(g2d_load_palette_file);
        mem_write32(set + 8, R(0));
    }
    R(0) = set;
    POP_RETURN();
}

// (set, selector 0-7, control a, control b; stack: first row, first colour,
// last row, last colour).
GUEST_FN(main, 0x02031F14, THUMB, bg_files_apply) {
    PUSH(4, LR);
    const u32 set = R(0), selector = R(1), control_a = R(2), control_b = R(3);
    const u32 row0 = STACK_ARG(4) & 0xFF, col0 = STACK_ARG(5) & 0xFF;
    const u32 row1 = STACK_ARG(6) & 0xFF, col1 = STACK_ARG(7) & 0xFF;
    SP_ALLOC(16);
    mem_write32(SP + 0, 0);
    mem_write32(SP + 4, 0);
    mem_write32(SP + 8, control_a);
    mem_write32(SP + 12, control_b);
    R(0) = selector;
    R(1) = mem_read32(set + 0);
    R(2) = mem_read32(set + 4);
    R(3) = 0;
    CALL(g2d_bg_setup);
    // Selectors 4-7 are the sub engine's backgrounds.
    const u32 engine = selector >= 4 && selector <= 7 ? 1 : 0;
    mem_write32(SP + 0, col1);
    mem_write32(SP + 4, engine);
    R(0) = set;
    R(1) = row0;
    R(2) = col0;
    R(3) = row1;
    CALL(bg_palette_load_range);
    SP_FREE(16);
    POP_RETURN();
}

// (set, first row, first colour, last row; stack: last colour, engine): the
// colours of the range into the engine's background palette.
GUEST_FN(main, 0x02031F70, THUMB, bg_palette_load_range) {
    PUSH(4, LR);
    const u32 set = R(0), row0 = R(1), col0 = R(2), row1 = R(3);
    const u32 col1 = STACK_ARG(4), engine = STACK_ARG(5);
    const u32 offset = row0 * 32 + col0 * 2;
    const u32 size = 2 * ((row1 * 16 + col1) - (row0 * 16 + col0) + 1);
    const u32 palette = mem_read32(set + 8);
    R(0) = palette;
    R(1) = (mem_read32(palette + 8) + 3) & ~3u;
    CALL(dc_flush_range);
    R(0) = mem_read32(palette + 12) + offset;
    R(1) = offset;
    R(2) = size;
    if (engine == 0) CALL(gx_load_bg_pltt);
    else CALL(gx_load_sub_bg_pltt);
    POP_RETURN();
}

// (path, unpack) -> screen data or 0.
GUEST_FN(main, 0x02031FE8, THUMB, g2d_load_screen_file) {
    const u32 unpack = R(1);
    SINGLE_FILE_LOAD(g2d_get_screen_data, TAG_SCRN, unpack);
}

// (path, alternative unpacker, unpack) -> character data or 0.
GUEST_FN(main, 0x02032018, THUMB, g2d_load_char_file) {
    const u32 alt = R(1), unpack = R(2);
    PUSH(4, LR);
    const u32 frame = SP_ALLOC(8);
    CALL(fs_load_file);
    const u32 file = R(0);
    u32 result = 0;
    if (file != 0) {
        R(0) = file;
        if (unpack) {
            R(1) = frame;
            if (alt) CALL(g2d_get_char_data_alt);
            else CALL(g2d_get_char_data);
            result = R(0) != 0 ? mem_read32(frame) : 0;
        } else {
            R(1) = TAG_CHAR;
            CALL(g2d_find_block);
            result = R(0) != 0 ? R(0) + 8 : 0;
        }
    }
    SP_FREE(8);
    R(0) = result;
    POP_RETURN();
}

// (path, unpack): with the alternative unpacker.
GUEST_FN(main, 0x02032050, THUMB, g2d_load_char_file_alt) {
    R(2) = R(1);
    R(1) = 1;
    TAIL(g2d_load_char_file);
}

// (path, unpack): with the standard unpacker.
GUEST_FN(main, 0x0203205C, THUMB, g2d_load_char_file_std) {
    R(2) = R(1);
    R(1) = 0;
    TAIL(g2d_load_char_file);
}

// (path, unpack) -> palette data or 0.
GUEST_FN(main, 0x02032068, THUMB, g2d_load_palette_file) {
    const u32 unpack = R(1);
    SINGLE_FILE_LOAD(g2d_get_palette_data, TAG_PLTT, unpack);
}

// (path, file word, cell-bank word) -> 1 when the file loaded and holds a
// cell bank; otherwise both words end 0.
GUEST_FN(main, 0x020323E4, THUMB, cell_bank_file_read) {
    PUSH(4, LR);
    const u32 path = R(0), file_word = R(1), bank_word = R(2);
    mem_write32(bank_word, 0);
    SP_ALLOC(8);
    mem_write32(SP + 0, 16);
    mem_write32(SP + 4, 0);
    R(0) = BANK_LOAD_TAG;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = path;
    R(3) = 0;
    CALL(file_load_default);
    SP_FREE(8);
    mem_write32(file_word, R(0));
    u32 result = 0;
    if (R(0) != 0) {
        R(1) = bank_word;
        CALL(g2d_get_cell_bank);
        if (R(0) != 0) {
            result = 1;
        } else {
            R(0) = file_word;
            R(1) = bank_word;
            CALL(bank_file_release);
        }
    }
    R(0) = result;
    POP_RETURN();
}

// (file word, data word): frees the file and clears both words.
GUEST_FN(main, 0x0203242C, THUMB, bank_file_release) {
    PUSH(4, LR);
    const u32 file_word = R(0), data_word = R(1);
    if (mem_read32(file_word) != 0) {
        R(0) = mem_read32(file_word);
        CALL(file_buffer_free);
        mem_write32(file_word, 0);
    }
    mem_write32(data_word, 0);
    POP_RETURN();
}

// (path, file word, animation-bank word) -> 1 when the file loaded.
GUEST_FN(main, 0x02032448, THUMB, anim_bank_file_read) {
    PUSH(4, LR);
    const u32 path = R(0), file_word = R(1), bank_word = R(2);
    SP_ALLOC(8);
    mem_write32(SP + 0, 16);
    mem_write32(SP + 4, 0);
    R(0) = BANK_LOAD_TAG;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = path;
    R(3) = 0;
    CALL(file_load_default);
    SP_FREE(8);
    mem_write32(file_word, R(0));
    u32 result = 0;
    if (R(0) != 0) {
        R(1) = bank_word;
        CALL(g2d_get_anim_bank);
        result = 1;
    }
    R(0) = result;
    POP_RETURN();
}

// The identical second release routine.
GUEST_FN(main, 0x02032484, THUMB, bank_file_release_b) {
    PUSH(4, LR);
    const u32 file_word = R(0), data_word = R(1);
    if (mem_read32(file_word) != 0) {
        R(0) = mem_read32(file_word);
        CALL(file_buffer_free);
        mem_write32(file_word, 0);
    }
    mem_write32(data_word, 0);
    POP_RETURN();
}

// (path, file word) -> 1, whether or not the file loaded.
GUEST_FN(main, 0x020324A0, THUMB, file_read_into) {
    PUSH(4, LR);
    const u32 path = R(0), file_word = R(1);
    SP_ALLOC(8);
    mem_write32(SP + 0, 16);
    mem_write32(SP + 4, 0);
    R(0) = BANK_LOAD_TAG;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = path;
    R(3) = 0;
    CALL(file_load_default);
    SP_FREE(8);
    mem_write32(file_word, R(0));
    R(0) = 1;
    POP_RETURN();
}
