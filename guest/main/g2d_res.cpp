// 2D resource files: finding a block by its tag and turning the offsets the
// character, palette, cell-bank and animation-bank blocks store into guest
// addresses, in place. A file is unpacked once, right after it is loaded:
// nothing marks a block as unpacked, so a second call adds the base again.
#include "guest.h"

namespace {

enum : u32 {
    TAG_CHAR = 0x43484152,
    TAG_PLTT = 0x504C5454,
    TAG_SCRN = 0x5343524E,
    TAG_CEBK = 0x4345424B,
    TAG_ABNK = 0x41424E4B,
};

void add_base(u32 at, u32 base) { mem_write32(at, mem_read32(at) + base); }

}  // namespace

// Every getter: find the block; when found, unpack its data (block + 8),
// hand the data out and return 1; else hand out 0 and return 0.
#define G2D_GETTER(tag, unpack)           \
    PUSH(4, 5, LR);                       \
    R(5) = R(1);                          \
    R(1) = (tag);                         \
    CALL(g2d_find_block);                 \
    R(4) = R(0);                          \
    if (R(4) == 0) {                      \
        mem_write32(R(5), 0);             \
        R(0) = 0;                         \
        POP_RETURN();                     \
    }                                     \
    R(0) = R(4) + 8;                      \
    unpack;                               \
    mem_write32(R(5), R(4) + 8);          \
    R(0) = 1;                             \
    POP_RETURN()

// r0 = file, r1 = tag word: the first block with that tag, or 0.
GUEST_FN(main, 0x02023984, THUMB, g2d_find_block) {
    const u32 file = R(0), tag = R(1);
    u32 p = file + mem_read16(file + 12);
    const u32 n = mem_read16(file + 14);
    for (u32 i = 0; (i & 0xFFFF) < n; i++) {
        LOOP_BACK();
        if (mem_read32(p) == tag) {
            R(0) = p;
            RETURN();
        }
        p += mem_read32(p + 4);
    }
    R(0) = 0;
    RETURN();
}

// B+4 and every entry of the array it names become addresses (from B).
GUEST_FN(main, 0x020239B4, THUMB, g2d_unpack_offset_table) {
    const u32 b = R(0);
    add_base(b + 4, b);
    for (u32 k = 0; (k & 0xFFFF) < mem_read16(b); k++) {
        LOOP_BACK();
        add_base(mem_read32(b + 4) + 4 * (k & 0xFFFF), b);
    }
    RETURN();
}

GUEST_FN(main, 0x020239E0, THUMB, g2d_get_anim_bank) { G2D_GETTER(TAG_ABNK, CALL(g2d_unpack_anim_bank)); }

// A second entry kept for its callers: it only branches to the first.
GUEST_FN(main, 0x02023A08, THUMB, g2d_get_anim_bank_b) { TAIL(g2d_get_anim_bank); }

GUEST_FN(main, 0x02023A10, THUMB, g2d_unpack_anim_bank) {
    const u32 a = R(0);
    add_base(a + 4, a);
    add_base(a + 8, a);
    add_base(a + 12, a);
    const u32 seqs = mem_read32(a + 4), frames = mem_read32(a + 8), results = mem_read32(a + 12);
    for (u32 i = 0; (i & 0xFFFF) < mem_read16(a); i++) {
        LOOP_BACK();
        const u32 q = seqs + 16 * (i & 0xFFFF);
        add_base(q + 12, frames);
        for (u32 j = 0; (j & 0xFFFF) < mem_read16(q); j++) {
            LOOP_BACK();
            add_base(mem_read32(q + 12) + 8 * (j & 0xFFFF), results);
        }
    }
    if (mem_read32(a + 20) != 0) {
        const u32 x = a + mem_read32(a + 20);
        mem_write32(a + 20, x);
        const u32 b = x + 8;
        add_base(b + 4, b);
        for (u32 k = 0; (k & 0xFFFF) < mem_read16(b); k++) {
            LOOP_BACK();
            const u32 e = mem_read32(b + 4) + 12 * (k & 0xFFFF);
            add_base(e + 4, b);
            add_base(e + 8, b);
            for (u32 m = 0; (m & 0xFFFF) < mem_read16(e); m++) {
                LOOP_BACK();
                add_base(mem_read32(e + 8) + 4 * (m & 0xFFFF), b);
            }
        }
    }
    RETURN();
}

// r0 = animation bank, r1 = index: the sequence record, or 0 past the count.
GUEST_FN(main, 0x02023AC8, THUMB, g2d_anim_bank_get_sequence) {
    const u32 bank = R(0), index = R(1);
    R(0) = index < mem_read16(bank) ? mem_read32(bank + 4) + 16 * index : 0;
    RETURN();
}

GUEST_FN(main, 0x02023ADC, THUMB, g2d_get_char_data) { G2D_GETTER(TAG_CHAR, CALL(g2d_unpack_char_data)); }

GUEST_FN(main, 0x02023B04, THUMB, g2d_unpack_char_data) {
    add_base(R(0) + 20, R(0));
    RETURN();
}

GUEST_FN(main, 0x02023B0C, THUMB, g2d_get_char_data_alt) { G2D_GETTER(TAG_CHAR, CALL(g2d_unpack_char_data_alt)); }

GUEST_FN(main, 0x02023B34, THUMB, g2d_unpack_char_data_alt) {
    add_base(R(0) + 20, R(0));
    RETURN();
}

GUEST_FN(main, 0x02023B3C, THUMB, g2d_get_palette_data) { G2D_GETTER(TAG_PLTT, CALL(g2d_unpack_palette)); }

GUEST_FN(main, 0x02023B64, THUMB, g2d_unpack_palette) {
    add_base(R(0) + 12, R(0));
    RETURN();
}

// r0 = cell bank: the address just behind its cell array.
GUEST_FN(main, 0x02023CD4, THUMB, g2d_cell_bank_cells_end) {
    const u32 k = R(0);
    const u32 size = (mem_read16(k + 2) & 1) ? 16 : 8;
    R(0) = mem_read32(k + 4) + mem_read16(k) * size;
    RETURN();
}

GUEST_FN(main, 0x02023CF0, THUMB, g2d_unpack_cell_ext) {
    R(0) += 8;  // past the block head
    TAIL(g2d_unpack_offset_table);
}

GUEST_FN(main, 0x02023CFC, THUMB, g2d_get_cell_bank) { G2D_GETTER(TAG_CEBK, CALL(g2d_unpack_cell_bank)); }

// r0 = cell bank, r1 = index: the cell record, or 0 past the count.
GUEST_FN(main, 0x02023D24, THUMB, g2d_cell_bank_get_cell) {
    const u32 k = R(0), index = R(1);
    const u32 size = (mem_read16(k + 2) & 1) ? 16 : 8;
    R(0) = index < mem_read16(k) ? mem_read32(k + 4) + index * size : 0;
    RETURN();
}

GUEST_FN(main, 0x02023D44, THUMB, g2d_unpack_cell_bank) {
    PUSH(4-6, LR);
    R(4) = R(0);
    add_base(R(4) + 4, R(4));
    R(0) = R(4);
    CALL(g2d_cell_bank_cells_end);
    R(5) = R(0);  // the OAM lists count from the end of the cell array
    for (R(6) = 0; (R(6) & 0xFFFF) < mem_read16(R(4)); R(6)++) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = R(6) & 0xFFFF;
        CALL(g2d_cell_bank_get_cell);
        add_base(R(0) + 4, R(5));
    }
    if (mem_read32(R(4) + 12) != 0) {
        const u32 t = R(4) + mem_read32(R(4) + 12);
        mem_write32(R(4) + 12, t);
        add_base(t + 4, t);
    }
    if (mem_read32(R(4) + 20) != 0) {
        const u32 x = R(4) + mem_read32(R(4) + 20);
        mem_write32(R(4) + 20, x);
        R(0) = x;
        CALL(g2d_unpack_cell_ext);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02023D98, THUMB, g2d_get_screen_data) { G2D_GETTER(TAG_SCRN, (void)0); }
