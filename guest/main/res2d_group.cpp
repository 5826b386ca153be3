// 2D resource groups: one cartridge archive per group holding its cell bank,
// animation bank, OBJ characters, palettes and the files of its layout
// entries. The group's ids form a range: the first names the group, the ones
// after it its layout entries. Paths are built from templates and suffixes
// that come with the program.
#include "guest.h"

namespace {

enum : u32 {
    HEAP_WORD = 0x027E0CE4,
    LANGUAGE_WORD = 0x027E05F4,
    GAME_MODE = 0x027E0618,
    COURSE_FLOW = 0x027E0D38,
    ACTIVE_DESCS = 0x02068C5C,
    AREAS = 0x02075D4C,
    PALETTE_STAGE = 0x02068834,
    GFX_BUFFER = 0x02069140,
    GFX_BUFFER_BYTES = 0xCC00,
    // strings of the program
    DIR_MAIN = 0x02057A78,
    DIR_SUB = 0x02057A88,
    SUFFIX_ARCHIVE = 0x02057A98,
    MOUNT_LOAD = 0x02057AA0,
    MOUNT_GFX = 0x02057AA4,
    TEMPLATE_CELLS = 0x02056654,
    SUFFIX_CELLS = 0x02057AA8,
    TEMPLATE_CHARS = 0x020566D4,
    SUFFIX_CHARS = 0x02057AB0,
    TEMPLATE_ANIMS = 0x02056754,
    SUFFIX_ANIMS = 0x02057AB8,
    TEMPLATE_PALETTE = 0x020567D4,
    SUFFIX_PALETTE = 0x02057AC0,
    TEMPLATE_ENTRY = 0x02056854,
    EXT_ELEMENTS = 0x02057B18,
    EXT_RECTS = 0x02057B20,
    EXT_POINTS = 0x02057B28,
    PATH_BYTES = 128,
    // Res2dGroupDesc
    D_NAME = 0,
    D_ITEMS = 4,
    D_ITEM_COUNT = 8,
    D_FIRST = 12,
    D_LAST = 16,
    D_LANG = 20,
    D_ENGINE = 21,
    D_RANGES = 24,
    D_RANGE_COUNT = 28,
    // Res2dGroup
    G_CELL_FILE = 0,
    G_CELL_BANK = 4,
    G_ANIMS = 8,
    G_ENTRIES = 12,
    G_CHAR_SIZE = 16,
    G_INDEX = 20,
    G_ENGINE = 22,
    G_ORDER = 23,
    G_TAG = 24,
    ENTRY_BYTES = 16,
};

u32 desc_of(u32 index) { return mem_read32(ACTIVE_DESCS + 4 * index); }
u32 group_desc(u32 group) { return desc_of((u32)(i32)(i16)mem_read16(group + G_INDEX)); }

// The C library's string routines, on guest memory. Appends stop at the
// buffer's last byte, so a long name cannot run past the 128-byte path.
u32 gstrlen(u32 s) {
    u32 n = 0;
    while (n < 0x10000 && mem_read8(s + n) != 0) n++;
    return n;
}
void gstrcat(u32 dst, u32 src) {
    u32 d = gstrlen(dst);
    for (u32 i = 0;; i++) {
        const u32 c = mem_read8(src + i);
        if (c == 0 || d >= PATH_BYTES - 1) break;
        mem_write8(dst + d++, c);
    }
    mem_write8(dst + d, 0);
}
void gcopy(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write8(dst + i, mem_read8(src + i));
}

// template, group name, suffix
void member_path(u32 buffer, u32 tmpl, u32 group, u32 suffix) {
    gcopy(buffer, tmpl, PATH_BYTES);
    mem_write8(buffer + PATH_BYTES - 1, 0);
    gstrcat(buffer, mem_read32(group_desc(group) + D_NAME));
    gstrcat(buffer, suffix);
}

// id range checks: entries are first + 1 .. last - 1.
bool covers(u32 index, i32 id) {
    const u32 d = desc_of(index);
    return d != 0 && (i32)mem_read32(d + D_FIRST) <= id && id <= (i32)mem_read32(d + D_LAST);
}
bool is_entry(u32 group, i32 id) {
    if (mem_read32(group + G_ENTRIES) == 0) return false;
    const u32 d = group_desc(group);
    return (i32)mem_read32(d + D_FIRST) < id && id < (i32)mem_read32(d + D_LAST);
}

}  // namespace

GUEST_FN(main, 0x02033E48, ARM, res2d_group_entry_count) {
    const u32 d = desc_of(R(0));
    R(0) = mem_read32(d + D_ITEMS) == 0 ? 0 : mem_read32(d + D_LAST) - mem_read32(d + D_FIRST) - 1;
    RETURN();
}

GUEST_FN(main, 0x02033E78, ARM, res2d_group_init) {
    const u32 g = R(0);
    for (u32 off = 0; off <= G_CHAR_SIZE; off += 4) mem_write32(g + off, 0);
    mem_write16(g + G_INDEX, R(1));
    mem_write8(g + G_ORDER, R(2));
    mem_write8(g + G_TAG, R(3));
    mem_write8(g + G_ENGINE, mem_read8(desc_of(R(1)) + D_ENGINE));
    RETURN();
}

GUEST_FN(main, 0x02033EB8, ARM, res2d_group_destroy) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(0) = AREAS;
    R(1) = R(4);
    CALL(obj_char_release);
    // The array delete: destructors last first, then the block from its
    // header.
    const u32 entries = mem_read32(R(4) + G_ENTRIES);
    if (entries != 0) {
        const u32 n = mem_read32(entries - 4);
        for (u32 i = n; i-- > 0;) {
            LOOP_BACK();
            R(0) = entries + ENTRY_BYTES * i;
            CALL(layout_entry_dtor);
        }
        R(0) = entries - 8;
        CALL(mem_free_array);
    }
    mem_write32(R(4) + G_ENTRIES, 0);
    R(5) = mem_read32(R(4) + G_ANIMS);
    if (R(5) != 0) {
        R(0) = R(5);
        CALL(anim_bank_file_release);
        R(0) = R(5);
        CALL(mem_free);
        mem_write32(R(4) + G_ANIMS, 0);
    }
    R(0) = R(4) + G_CELL_FILE;
    R(1) = R(4) + G_CELL_BANK;
    CALL(bank_file_release);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02033F28, ARM, res2d_group_path) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write8(R(5), 0);
    const u32 d = group_desc(R(4));
    if (mem_read8(d + D_LANG) != 0) {
        R(0) = LANGUAGE_WORD;
        CALL(language_path_prefix);
        gstrcat(R(5), R(0));
    }
    gstrcat(R(5), mem_read8(d + D_ENGINE) != 0 ? DIR_SUB : DIR_MAIN);
    gstrcat(R(5), mem_read32(d + D_NAME));
    gstrcat(R(5), SUFFIX_ARCHIVE);
    POP_RETURN();
}

GUEST_FN(main, 0x02033FC8, ARM, res2d_group_load) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 path = SP_ALLOC(PATH_BYTES + 8) + 8;
    R(0) = R(4);
    R(1) = path;
    R(2) = PATH_BYTES;
    CALL(res2d_group_path);
    mem_write32(SP + 0, (u32)-4);
    mem_write32(SP + 4, 1);
    R(0) = 188;
    R(1) = mem_read32(HEAP_WORD);
    R(2) = MOUNT_LOAD;
    R(3) = path;
    CALL(arc_load_default);
    R(5) = R(0);
    R(0) = R(4);
    CALL(res2d_group_load_cells);
    R(0) = R(4);
    CALL(res2d_group_create_entries);
    R(0) = R(4);
    CALL(res2d_group_load_anims);
    R(0) = R(5);
    CALL(arc_unmount_free);
    SP_FREE(PATH_BYTES + 8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203403C, ARM, res2d_group_open_archive) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 path = SP_ALLOC(PATH_BYTES + 8) + 8;
    R(1) = path;
    R(2) = PATH_BYTES;
    CALL(res2d_group_path);
    mem_write32(SP + 0, 1);
    R(0) = MOUNT_GFX;
    R(1) = path;
    R(2) = GFX_BUFFER;
    R(3) = GFX_BUFFER_BYTES;
    CALL(arc_load_align16);
    SP_FREE(PATH_BYTES + 8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203407C, ARM, res2d_group_close_archive) {
    R(0) = R(1);
    TAIL(arc_unmount);
}

GUEST_FN(main, 0x0203408C, ARM, res2d_group_load_graphics) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);  // characters
    R(6) = R(2);  // palette
    R(7) = R(3);  // staging
    R(8) = STACK_ARG(4);  // slot
    CALL(res2d_group_open_archive);
    const u32 archive = R(0);
    if (R(5) != 0) {
        R(0) = R(4);
        R(1) = R(7);
        R(2) = R(8);
        CALL(res2d_group_load_chars);
    }
    if (R(6) != 0) {
        R(0) = R(4);
        CALL(res2d_group_load_palette);
    }
    R(0) = R(4);
    R(1) = archive;
    CALL(res2d_group_close_archive);
    if (mem_read32(GAME_MODE) == 2) {
        R(0) = mem_read32(COURSE_FLOW);
        CALL(flow_event_first_byte);
        if (R(0) == 0 && (i16)mem_read16(R(4) + G_INDEX) == 1) CALL(ov014_gfx_refresh);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203411C, ARM, res2d_group_load_cells) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 path = SP_ALLOC(PATH_BYTES);
    member_path(path, TEMPLATE_CELLS, R(4), SUFFIX_CELLS);
    R(0) = path;
    R(1) = R(4) + G_CELL_FILE;
    R(2) = R(4) + G_CELL_BANK;
    CALL(cell_bank_file_read);
    SP_FREE(PATH_BYTES);
    POP_RETURN();
}

GUEST_FN(main, 0x0203419C, ARM, res2d_group_load_chars) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);  // staging
    R(6) = R(2);  // slot
    const u32 path = SP_ALLOC(PATH_BYTES);
    member_path(path, TEMPLATE_CHARS, R(4), SUFFIX_CHARS);
    u32 base;
    if ((i32)R(6) == -1) {
        R(0) = R(4);
        CALL(res2d_group_char_base);
        base = R(0);
    } else {
        R(0) = AREAS;
        R(1) = R(4);
        CALL(obj_char_area);
        base = mem_read32(R(0) + 12 + 8 * R(6));
    }
    R(0) = path;
    R(1) = base;
    R(2) = mem_read8(R(4) + G_ENGINE);
    R(3) = R(5);
    CALL(obj_char_file_load);
    mem_write32(R(4) + G_CHAR_SIZE, R(0));
    R(0) = AREAS;
    R(1) = R(4);
    R(2) = R(6);
    CALL(obj_char_bind);
    SP_FREE(PATH_BYTES);
    POP_RETURN();
}

GUEST_FN(main, 0x02034270, ARM, res2d_group_create_entries) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(0) = (u32)(i32)(i16)mem_read16(R(4) + G_INDEX);
    CALL(res2d_group_entry_count);
    const i32 n = (i32)R(0);
    if (n <= 0) POP_RETURN();
    R(0) = (u32)n * ENTRY_BYTES + 8;
    R(1) = mem_read32(HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc_array);
    u32 array = 0;
    if (R(0) != 0) {
        // The array new: the header, then each element constructed.
        R(5) = R(0);
        mem_write32(R(5) + 0, ENTRY_BYTES);
        mem_write32(R(5) + 4, (u32)n);
        for (i32 i = 0; i < n; i++) {
            LOOP_BACK();
            R(0) = R(5) + 8 + ENTRY_BYTES * (u32)i;
            CALL(layout_entry_ctor);
        }
        array = R(5) + 8;
    }
    mem_write32(R(4) + G_ENTRIES, array);
    R(0) = R(4);
    CALL(res2d_group_load_entries);
    POP_RETURN();
}

GUEST_FN(main, 0x020342F4, ARM, res2d_group_load_anims) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(0) = 12;
    R(1) = mem_read32(HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    R(5) = R(0);
    CALL(anim_bank_file_init);
    mem_write32(R(4) + G_ANIMS, R(5));
    const u32 path = SP_ALLOC(PATH_BYTES);
    member_path(path, TEMPLATE_ANIMS, R(4), SUFFIX_ANIMS);
    R(0) = R(5);
    R(1) = path;
    R(2) = R(4);
    CALL(anim_bank_file_load);
    if (R(0) == 0) {
        R(0) = R(5);
        CALL(anim_bank_file_release);
        R(0) = R(5);
        CALL(mem_free);
        mem_write32(R(4) + G_ANIMS, 0);
    }
    SP_FREE(PATH_BYTES);
    POP_RETURN();
}

GUEST_FN(main, 0x020343CC, ARM, res2d_group_load_palette) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 frame = SP_ALLOC(PATH_BYTES + 8);
    const u32 path = frame + 8;
    member_path(path, TEMPLATE_PALETTE, R(4), SUFFIX_PALETTE);
    const u32 d = group_desc(R(4));
    mem_write32(SP, mem_read8(R(4) + G_ENGINE));
    R(0) = PALETTE_STAGE;
    R(1) = path;
    R(2) = mem_read32(d + D_RANGES);
    R(3) = mem_read8(d + D_RANGE_COUNT);
    CALL(palette_stage_load_file);
    SP_FREE(PATH_BYTES + 8);
    POP_RETURN();
}

GUEST_FN(main, 0x02034468, ARM, res2d_group_has_id) {
    R(0) = covers(R(0), (i32)R(1)) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x020344AC, ARM, res2d_group_char_base) {
    R(1) = R(0);
    R(0) = AREAS;
    TAIL(obj_char_base);
}

GUEST_FN(main, 0x020344C4, ARM, res2d_group_cell) {
    const u32 bank = mem_read32(R(0) + G_CELL_BANK);
    if (bank == 0) {
        R(0) = 0;
        RETURN();
    }
    R(0) = bank;
    R(1) = R(1) & 0xFFFF;
    TAIL(g2d_cell_bank_get_cell);
}

GUEST_FN(main, 0x020344E8, ARM, res2d_group_cell_veneer) { TAIL(res2d_group_cell); }

GUEST_FN(main, 0x020344F4, ARM, res2d_group_entry) {
    const u32 g = R(0);
    const i32 id = (i32)R(1);
    if (!is_entry(g, id)) {
        R(0) = 0;
        RETURN();
    }
    const i32 first = (i32)mem_read32(group_desc(g) + D_FIRST);
    R(0) = mem_read32(g + G_ENTRIES) + ENTRY_BYTES * (u32)(id - first - 1);
    RETURN();
}

GUEST_FN(main, 0x02034528, ARM, res2d_group_is_entry) {
    R(0) = is_entry(R(0), (i32)R(1)) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x02034574, ARM, res2d_group_load_entries) {
    PUSH(4-7, LR);
    R(4) = R(0);
    const u32 d = group_desc(R(4));
    const u32 items = mem_read32(d + D_ITEMS);
    if (items == 0) POP_RETURN();
    const u32 path = SP_ALLOC(PATH_BYTES);
    gcopy(path, TEMPLATE_ENTRY, PATH_BYTES);
    mem_write8(path + PATH_BYTES - 1, 0);
    const u32 len = gstrlen(path);
    const u32 count = mem_read8(d + D_ITEM_COUNT);
    for (u32 k = 0; k < count; k++) {
        LOOP_BACK();
        const u32 item = items + 8 * k;
        mem_write8(path + len, 0);
        gstrcat(path, mem_read32(item + 4));
        R(0) = R(4);
        R(1) = mem_read32(item + 0);
        CALL(res2d_group_entry);
        R(1) = path;
        R(2) = R(4);
        CALL(layout_entry_load);
    }
    SP_FREE(PATH_BYTES);
    POP_RETURN();
}

GUEST_FN(main, 0x02034F68, ARM, anim_bank_file_init) {
    mem_write32(R(0) + 0, 0);
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 8, 0);
    RETURN();
}

GUEST_FN(main, 0x02034F7C, ARM, anim_bank_file_release) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = R(0) + 4;
    CALL(anim_bank_file_release_veneer);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02034F90, ARM, anim_bank_file_load) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + 8, R(2));
    R(0) = R(1);
    R(1) = R(4) + 0;
    R(2) = R(4) + 4;
    CALL(anim_bank_file_read);
    if (R(0) == 0) {
        mem_write32(R(4) + 4, 0);
        mem_write32(R(4) + 0, 0);
        R(0) = 0;
    } else {
        R(0) = 1;
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02034FC8, ARM, anim_bank_file_release_veneer) { TAIL(bank_file_release_b); }

GUEST_FN(main, 0x020355EC, ARM, layout_entry_ctor) {
    for (u32 off = 0; off < ENTRY_BYTES; off += 4) mem_write32(R(0) + off, 0);
    RETURN();
}

GUEST_FN(main, 0x02035604, ARM, layout_entry_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    static constexpr u32 order[3] = {8, 4, 12};
    for (const u32 off : order) {
        const u32 buffer = mem_read32(R(4) + off);
        if (buffer != 0) {
            R(0) = buffer;
            CALL(file_buffer_free);
            mem_write32(R(4) + off, 0);
        }
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203565C, ARM, layout_entry_load) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write32(R(4), R(2));
    const u32 path = SP_ALLOC(PATH_BYTES);
    gcopy(path, R(1), PATH_BYTES);
    mem_write8(path + PATH_BYTES - 1, 0);
    const u32 len = gstrlen(path);
    const struct { u32 ext, word; } files[3] = {{EXT_ELEMENTS, 4}, {EXT_RECTS, 8}, {EXT_POINTS, 12}};
    for (const auto &f : files) {
        mem_write8(path + len, 0);
        gstrcat(path, f.ext);
        R(0) = path;
        CALL(file_exists);
        if (R(0) == 1) {
            R(0) = path;
            R(1) = R(4) + f.word;
            CALL(file_read_into);
        }
    }
    SP_FREE(PATH_BYTES);
    POP_RETURN();
}
