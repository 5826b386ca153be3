// Archive container files (QARC) mounted from memory as file-system
// archives, and the packed layout coordinates of the 2D layer that sit just
// in front of them.
//
// QARC: "QARC", u16 0xFFFE, u16 version 0x0100, u32 file size, u16 header
// size, u16 block count; blocks {u32 tag, u32 size including the head}.
// FATB: +8 u16 member count, +12 {start, end} per member relative to the
// FIMG data; FNTB: the name table from +8; FIMG: the members' bytes from +8.
// The mount record is an FsArchive (92 bytes) followed by +92 the file,
// +96 its FATB block and +100 the FIMG data (the archive's base).
#include "guest.h"

namespace {

constexpr u32 TAG_FATB = 0x46415442;
constexpr u32 TAG_FNTB = 0x464E5442;
constexpr u32 TAG_FIMG = 0x46494D47;
constexpr u32 FILE_HANDLE_SIZE = 72;

// Archive names are packed into one word of at most three characters; any
// other length packs to 0, which no lookup or removal can tell apart.
constexpr u32 ARCHIVE_NAME_MAX = 3;

u32 layout_coord(u32 packed, u32 size) {
    const u32 v = packed & 0xFFFF;
    const i32 c = (i32)(v << 20) >> 20;
    switch ((v >> 12) & 3) {
    case 1: return (u32)c - (u32)((i32)(size + 1) / 2);
    case 2: return (u32)c - size;
    default: return (u32)c;
    }
}

}  // namespace

// r0 = table, r1 = index: the 12-byte entry, or 0 outside the u16 count at +6.
GUEST_FN(main, 0x02016E0C, ARM, counted_table_entry) {
    const i32 index = (i32)R(1);
    if (index < 0 || index >= (i32)mem_read16(R(0) + 6))
        R(0) = 0;
    else
        R(0) = R(0) + 8 + 12 * (u32)index;
    RETURN();
}

// r0 = packed coordinate (bits 0-11 signed value, 12-13 origin: 1 centre,
// 2 far edge), r1 = element width: the element's left edge.
GUEST_FN(main, 0x02016E38, ARM, layout_coord_x) {
    R(0) = layout_coord(R(0), R(1));
    RETURN();
}

GUEST_FN(main, 0x02016E80, ARM, layout_coord_y) {
    R(0) = layout_coord(R(0), R(1));
    RETURN();
}

// r0 = file: 1 when magic, byte-order mark and version match.
GUEST_FN(main, 0x02016EC8, THUMB, arc_is_valid) {
    const u32 f = R(0);
    const bool ok = mem_read8(f + 0) == 'Q' && mem_read8(f + 1) == 'A' && mem_read8(f + 2) == 'R' &&
                    mem_read8(f + 3) == 'C' && mem_read8(f + 4) == 0xFE && mem_read8(f + 5) == 0xFF &&
                    mem_read8(f + 6) == 0x00 && mem_read8(f + 7) == 0x01;
    R(0) = ok ? 1 : 0;
    RETURN();
}

// r0 = mount record (104 bytes), r1 = archive name, r2 = QARC file in
// memory: 1 when the archive is registered and its files resolve.
GUEST_FN(main, 0x02016EFC, THUMB, arc_mount) {
    PUSH(4-7, LR);
    const u32 arc = R(0), name = R(1), file = R(2);
    R(0) = file;
    CALL(arc_is_valid);
    if (R(0) == 0) POP_RETURN();

    u32 fatb = 0, fntb = 0, fimg = 0;
    u32 block = file + mem_read16(file + 12);
    const i32 count = (i32)mem_read16(file + 14);
    for (i32 i = 0; i < count; i++) {
        LOOP_BACK();
        const u32 tag = mem_read32(block + 0);
        if (tag == TAG_FATB) fatb = block;
        else if (tag == TAG_FNTB) fntb = block;
        else if (tag == TAG_FIMG) fimg = block;
        block += mem_read32(block + 4);
    }
    u32 length = 0;
    while (length <= ARCHIVE_NAME_MAX && mem_read8(name + length) != 0) {
        LOOP_BACK();
        length++;
    }
    // An archive without all three blocks would resolve its paths at address
    // 0, and a name that packs to 0 could never be unregistered: refuse both
    // before the record is touched.
    if (fatb == 0 || fntb == 0 || fimg == 0 || length == 0 || length > ARCHIVE_NAME_MAX) {
        R(0) = 0;
        POP_RETURN();
    }

    R(0) = arc;
    CALL(arc_init);
    const u32 base = fimg + 8;
    mem_write32(arc + 92, file);
    mem_write32(arc + 96, fatb);
    mem_write32(arc + 100, base);
    R(0) = arc;
    R(1) = name;
    R(2) = length;
    CALL(arc_register);
    if (R(0) == 0) POP_RETURN();

    SP_ALLOC(16);
    mem_write32(SP + 0, (fntb + 8) - base);
    mem_write32(SP + 4, mem_read32(fntb + 4) - 8);
    mem_write32(SP + 8, 0);  // the file system's own memory read
    mem_write32(SP + 12, 0);  // and write routines
    R(0) = arc;
    R(1) = base;
    R(2) = (fatb + 12) - base;
    R(3) = mem_read32(fatb + 4) - 12;
    CALL(arc_load);
    SP_FREE(16);
    R(0) = 1;
    POP_RETURN();
}

// r0 = record: queued commands end as canceled and the name stops resolving.
GUEST_FN(main, 0x02016FCC, THUMB, arc_unmount) {
    PUSH(4, LR);
    const u32 arc = R(0);
    CALL(arc_end);
    R(0) = arc;
    CALL(arc_list_remove);
    R(0) = 1;
    POP_RETURN();
}

// r0 = path: the address of the file's bytes inside its mounted archive,
// or 0. Nothing is read or copied.
GUEST_FN(main, 0x02016FE8, THUMB, fs_load_file) {
    PUSH(4-5, LR);
    const u32 path = R(0);
    const u32 handle = SP_ALLOC(FILE_HANDLE_SIZE);
    R(0) = handle;
    CALL(fs_init_file);
    R(0) = handle;
    R(1) = path;
    CALL(fs_open_file);
    u32 address = 0;
    if (R(0) != 0) {
        address = mem_read32(mem_read32(handle + 8) + 100) + mem_read32(handle + 36);
        R(0) = handle;
        CALL(fs_close_file);
    }
    SP_FREE(FILE_HANDLE_SIZE);
    R(0) = address;
    POP_RETURN();
}

// r0 = record, r1 = member index: the member's bytes, or 0 past the count.
GUEST_FN(main, 0x02017018, THUMB, arc_member_address) {
    const u32 arc = R(0), index = R(1);
    const u32 fat = mem_read32(arc + 96);
    if (index < mem_read16(fat + 8))
        R(0) = mem_read32(arc + 100) + mem_read32(fat + 12 + 8 * index);
    else
        R(0) = 0;
    RETURN();
}

// Names other parts of the program use for these routines.
GUEST_ALIAS(counted_block_record_at, counted_table_entry);
GUEST_ALIAS(pos_anchor_x, layout_coord_x);
GUEST_ALIAS(pos_anchor_y, layout_coord_y);
GUEST_ALIAS(arc_member_data, arc_member_address);
