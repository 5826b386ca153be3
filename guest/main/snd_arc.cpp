// The sound archive: the open archive file with its info block, FAT and
// symbol block in the sound heap, the lookups of info records by number,
// reads of member files; and the loaders that bring sequences, sequence
// archives, banks with their wave archives (whole or wave by wave) and load
// groups into a sound heap.
//
// A member file counts as loaded exactly while its FAT address word is
// non-zero. Every loaded block carries a release callback that forgets the
// file and tells the driver to stop using the memory.
//
// SndArchive (144 bytes): +0 the 48-byte header copy, +48 1 when read
// through its own file, +52 FileHandle, +124 {archive, file id}, +132 FAT,
// +136 symbol block, +140 info block.
#include "guest.h"

// The names the sound library gives neighbouring routines.
GUEST_ALIAS(fs_seek_file, fs_seek);
GUEST_ALIAS(snd_bank_attach_wave_arc, snd_data_assign);
GUEST_ALIAS(snd_bank_detach_all, snd_data_unassign_all);
GUEST_ALIAS(snd_wave_arc_detach_all, snd_data_detach_all);
GUEST_ALIAS(snd_bank_iter_init, snd_entry_iter_init);
GUEST_ALIAS(snd_bank_iter_next, snd_entry_iter_next);
GUEST_ALIAS(snd_wave_arc_count, snd_entry_count);
GUEST_ALIAS(snd_wave_arc_set_wave, snd_table_set);
GUEST_ALIAS(snd_wave_arc_get_wave, snd_table_get);

namespace {
enum : u32 {
    SND_ARC_CURRENT = 0x027E05E4,
    WAVE_HEAD_BUFFER = 0x02060D9C,  // 60 bytes

    A_SYMBOLS_OFFSET = 16,
    A_SYMBOLS_SIZE = 20,
    A_INFO_OFFSET = 24,
    A_INFO_SIZE = 28,
    A_FAT_OFFSET = 32,
    A_FAT_SIZE = 36,
    A_OWN_FILE = 48,
    A_FILE = 52,
    A_FILE_REF = 124,
    A_FAT = 132,
    A_SYMBOLS = 136,
    A_INFO = 140,

    FAT_COUNT = 8,
    FAT_ENTRIES = 12,
    FAT_ENTRY_SIZE = 16,

    FLAG_SEQ = 1,
    FLAG_BANK = 2,
    FLAG_WAVE = 4,
    FLAG_SEQ_ARC = 8,
    WAVE_SINGLY = 1u << 24,
};

inline u32 current() { return mem_read32(SND_ARC_CURRENT); }
inline u32 fat() { return mem_read32(current() + A_FAT); }

// The info lookup shared by the eight record kinds: number n of the table at
// `table_offset` of the info block, or 0.
u32 info_record(u32 table_offset, u32 n) {
    const u32 info = mem_read32(current() + A_INFO);
    const u32 off = mem_read32(info + table_offset);
    if (off == 0) return 0;
    const u32 table = info + off;
    if ((i32)n < 0 || n >= mem_read32(table)) return 0;
    const u32 rec = mem_read32(table + 4 + 4 * n);
    return rec == 0 ? 0 : info + rec;
}

// The FAT entry's word at `field` for an id below the count, else 0.
u32 fat_word(u32 id, u32 field) {
    const u32 f = fat();
    if (id >= mem_read32(f + FAT_COUNT)) return 0;
    return mem_read32(f + FAT_ENTRIES + FAT_ENTRY_SIZE * id + field);
}
}  // namespace

// ---- The archive -------------------------------------------------------------------

// r0 = archive, r1 = path, r2 = sound heap, r3 = load-symbols flag: non-zero
// when the archive is open and current.
GUEST_FN(main, 0x0202019C, ARM, snd_arc_open) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    mem_write32(R(4) + A_INFO, 0);
    mem_write32(R(4) + A_FAT, 0);
    mem_write32(R(4) + A_SYMBOLS, 0);
    R(0) = R(4) + A_FILE_REF;
    R(1) = R(5);
    CALL(fs_path_to_file_id);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4) + A_FILE;
    CALL(fs_init_file);
    R(0) = R(4) + A_FILE;
    R(1) = mem_read32(R(4) + A_FILE_REF);
    R(2) = mem_read32(R(4) + A_FILE_REF + 4);
    CALL(fs_open_file_by_id);
    if (R(0) == 0) POP_RETURN();
    mem_write32(R(4) + A_OWN_FILE, 1);
    R(0) = R(4);
    R(1) = R(6);
    R(2) = R(7);
    CALL(snd_arc_read_header);
    if (R(0) == 0) POP_RETURN();
    mem_write32(SND_ARC_CURRENT, R(4));
    POP_RETURN();
}

// r0 = archive, r1 = sound heap (0: the header only), r2 = load-symbols
// flag: 1 when the header and the blocks asked for are in memory.
GUEST_FN(main, 0x02020218, ARM, snd_arc_read_header) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    auto read_at = [&](u32 offset, u32 buffer, u32 size) {
        R(0) = R(4) + A_FILE;
        R(1) = offset;
        R(2) = 0;
        CALL(fs_seek_file);
        if (R(0) == 0) return false;
        R(0) = R(4) + A_FILE;
        R(1) = buffer;
        R(2) = size;
        CALL(fs_read_file);
        return R(0) == size;
    };
    // One block: allocated with its release callback, its address stored,
    // then read whole.
    auto load_block = [&](u32 size_field, u32 offset_field, u32 callback, u32 address_field) {
        const u32 size = mem_read32(R(4) + size_field);
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = R(5);
        R(1) = size;
        R(2) = callback;
        R(3) = R(4);
        CALL(snd_heap_alloc);
        SP_FREE(8);
        if (R(0) == 0) return false;
        mem_write32(R(4) + address_field, R(0));
        return read_at(mem_read32(R(4) + offset_field), R(0), size);
    };
    bool ok = read_at(0, R(4), 48);
    if (ok && R(5) != 0) {
        ok = load_block(A_INFO_SIZE, A_INFO_OFFSET, FN_PTR(snd_arc_on_info_release), A_INFO) &&
             load_block(A_FAT_SIZE, A_FAT_OFFSET, FN_PTR(snd_arc_on_fat_release), A_FAT);
        if (ok && R(6) != 0 && mem_read32(R(4) + A_SYMBOLS_SIZE) != 0)
            ok = load_block(A_SYMBOLS_SIZE, A_SYMBOLS_OFFSET, FN_PTR(snd_arc_on_symbols_release), A_SYMBOLS);
    }
    R(0) = ok ? 1 : 0;
    POP_RETURN();
}

// r0 = archive, r1 = the archive file's image in memory: every member file
// counts as loaded where it lies.
GUEST_FN(main, 0x020203F0, ARM, snd_arc_init_in_memory) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(5);
    R(1) = R(4);
    R(2) = 48;
    CALL(cpu_copy32);
    auto place = [&](u32 offset_field) {
        const u32 off = mem_read32(R(4) + offset_field);
        return off == 0 ? 0 : R(5) + off;
    };
    mem_write32(R(4) + A_INFO, place(A_INFO_OFFSET));
    mem_write32(R(4) + A_FAT, place(A_FAT_OFFSET));
    mem_write32(R(4) + A_SYMBOLS, place(A_SYMBOLS_OFFSET));
    const u32 f = mem_read32(R(4) + A_FAT);
    const u32 count = mem_read32(f + FAT_COUNT);
    for (u32 id = 0; id < count; id++) {
        LOOP_BACK();
        const u32 e = f + FAT_ENTRIES + FAT_ENTRY_SIZE * id;
        const u32 off = mem_read32(e + 0);
        mem_write32(e + 8, off == 0 ? 0 : R(5) + off);
    }
    mem_write32(R(4) + A_OWN_FILE, 0);
    mem_write32(SND_ARC_CURRENT, R(4));
    POP_RETURN();
}

GUEST_FN(main, 0x020204B0, ARM, snd_arc_set_current) {
    const u32 previous = mem_read32(SND_ARC_CURRENT);
    mem_write32(SND_ARC_CURRENT, R(0));
    R(0) = previous;
    RETURN();
}

GUEST_FN(main, 0x020204C8, ARM, snd_arc_get_current) {
    R(0) = mem_read32(SND_ARC_CURRENT);
    RETURN();
}

GUEST_FN(main, 0x020204D8, ARM, snd_arc_seq_param) {
    PUSH(LR);
    CALL(snd_arc_seq_info);
    if (R(0) != 0) R(0) += 4;
    POP_RETURN();
}

// r0 = sequence-archive number, r1 = index: the entry's parameters when the
// sequence archive is in memory, else 0.
GUEST_FN(main, 0x020204F0, ARM, snd_arc_seq_arc_param) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(snd_arc_seq_arc_info);
    if (R(0) == 0) POP_RETURN();
    R(0) = mem_read32(R(0));
    CALL(snd_arc_file_address);
    if (R(0) == 0) POP_RETURN();
    R(1) = R(4);
    CALL(snd_seq_arc_entry);
    if (R(0) != 0) R(0) += 4;
    POP_RETURN();
}

GUEST_FN(main, 0x02020534, ARM, snd_arc_seq_info) {
    R(0) = info_record(8, R(0));
    RETURN();
}
GUEST_FN(main, 0x02020598, ARM, snd_arc_seq_arc_info) {
    R(0) = info_record(12, R(0));
    RETURN();
}
GUEST_FN(main, 0x020205FC, ARM, snd_arc_bank_info) {
    R(0) = info_record(16, R(0));
    RETURN();
}
GUEST_FN(main, 0x02020660, ARM, snd_arc_wave_arc_info) {
    R(0) = info_record(20, R(0));
    RETURN();
}
GUEST_FN(main, 0x020206C4, ARM, snd_arc_stream_info) {
    R(0) = info_record(36, R(0));
    RETURN();
}
GUEST_FN(main, 0x02020728, ARM, snd_arc_player_info) {
    R(0) = info_record(24, R(0));
    RETURN();
}
GUEST_FN(main, 0x0202078C, ARM, snd_arc_stream_channels) {
    R(0) = info_record(32, R(0));
    RETURN();
}
GUEST_FN(main, 0x020207F0, ARM, snd_arc_load_group_info) {
    R(0) = info_record(28, R(0));
    RETURN();
}

GUEST_FN(main, 0x02020854, ARM, snd_arc_file_offset) {
    R(0) = fat_word(R(0), 0);
    RETURN();
}
GUEST_FN(main, 0x0202087C, ARM, snd_arc_file_size) {
    R(0) = fat_word(R(0), 4);
    RETURN();
}
GUEST_FN(main, 0x0202093C, ARM, snd_arc_file_address) {
    R(0) = fat_word(R(0), 8);
    RETURN();
}

// The id is not range-tested: callers take it from info records.
GUEST_FN(main, 0x02020964, ARM, snd_arc_set_file_address) {
    mem_write32(fat() + FAT_ENTRIES + FAT_ENTRY_SIZE * R(0) + 8, R(1));
    RETURN();
}

// r0 = file id, r1 = buffer, r2 = length, r3 = offset in the file: the bytes
// read (up to the file's end), or -1.
GUEST_FN(main, 0x020208A4, ARM, snd_arc_read_file) {
    PUSH(4-6, LR);
    const u32 f = fat();
    if (R(0) >= mem_read32(f + FAT_COUNT)) {
        R(0) = 0xFFFFFFFFu;
        POP_RETURN();
    }
    const u32 e = f + FAT_ENTRIES + FAT_ENTRY_SIZE * R(0);
    R(4) = R(1);
    R(5) = R(2);
    const u32 left = mem_read32(e + 4) - R(3);
    if (R(5) > left) R(5) = left;
    R(6) = current() + A_FILE;
    R(0) = R(6);
    R(1) = mem_read32(e + 0) + R(3);
    R(2) = 0;
    CALL(fs_seek_file);
    if (R(0) == 0) {
        R(0) = 0xFFFFFFFFu;
        POP_RETURN();
    }
    R(0) = R(6);
    R(1) = R(4);
    R(2) = R(5);
    CALL(fs_read_file);
    POP_RETURN();
}

GUEST_FN(main, 0x0202091C, ARM, snd_arc_get_file_ref) {
    const u32 a = current();
    mem_write32(R(0) + 0, mem_read32(a + A_FILE_REF));
    mem_write32(R(0) + 4, mem_read32(a + A_FILE_REF + 4));
    RETURN();
}

// Release callbacks of the archive's own blocks: r2 = the archive.
GUEST_FN(main, 0x02020980, ARM, snd_arc_on_info_release) {
    mem_write32(R(2) + A_INFO, 0);
    RETURN();
}
GUEST_FN(main, 0x0202098C, ARM, snd_arc_on_fat_release) {
    mem_write32(R(2) + A_FAT, 0);
    RETURN();
}
GUEST_FN(main, 0x02020998, ARM, snd_arc_on_symbols_release) {
    mem_write32(R(2) + A_SYMBOLS, 0);
    RETURN();
}

// r0 = sequence-archive image, r1 = index: the 12-byte entry, or 0 past the
// entry count or for an empty entry.
GUEST_FN(main, 0x0202015C, ARM, snd_seq_arc_entry) {
    if (R(1) >= mem_read32(R(0) + 28)) {
        R(0) = 0;
        RETURN();
    }
    const u32 entry = R(0) + 32 + 12 * R(1);
    R(0) = mem_read32(entry) == 0xFFFFFFFFu ? 0 : entry;
    RETURN();
}

// ---- Loading -------------------------------------------------------------------------

GUEST_FN(main, 0x020209A4, ARM, snd_arc_load_group_simple) {
    PUSH(LR);
    CALL(snd_arc_load_group);
    R(0) = R(0) == 0 ? 1 : 0;
    POP_RETURN();
}

// The simple by-number loaders: loader(n, 255, heap, 1, no result) == 0.
GUEST_FN(main, 0x020209BC, ARM, snd_arc_load_seq_simple) {
    PUSH(LR);
    SP_ALLOC(8);
    mem_write32(SP, 0);
    R(2) = R(1);
    R(1) = 255;
    R(3) = 1;
    CALL(snd_arc_load_seq);
    SP_FREE(8);
    R(0) = R(0) == 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x020209E8, ARM, snd_arc_load_bank_simple) {
    PUSH(LR);
    SP_ALLOC(8);
    mem_write32(SP, 0);
    R(2) = R(1);
    R(1) = 255;
    R(3) = 1;
    CALL(snd_arc_load_bank);
    SP_FREE(8);
    R(0) = R(0) == 0 ? 1 : 0;
    POP_RETURN();
}

// r0 = load-group number, r1 = heap: every item in order; the first failing
// item's code ends the walk. Unknown kinds are skipped.
GUEST_FN(main, 0x02020A14, ARM, snd_arc_load_group) {
    PUSH(4-7, LR);
    R(5) = R(1);
    CALL(snd_arc_load_group_info);
    R(4) = R(0);
    if (R(4) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    const u32 count = mem_read32(R(4));
    SP_ALLOC(8);
    for (R(6) = 0; R(6) < count; R(6)++) {
        LOOP_BACK();
        const u32 item = R(4) + 4 + 8 * R(6);
        mem_write32(SP, 0);
        R(0) = mem_read32(item + 4);
        R(1) = mem_read8(item + 1);
        R(2) = R(5);
        R(3) = 1;
        switch (mem_read8(item)) {
        case 0: CALL(snd_arc_load_seq); break;
        case 1: CALL(snd_arc_load_bank); break;
        case 2: CALL(snd_arc_load_wave_arc); break;
        case 3: CALL(snd_arc_load_seq_arc); break;
        default: continue;
        }
        if (R(0) != 0) {
            SP_FREE(8);
            POP_RETURN();
        }
    }
    SP_FREE(8);
    R(0) = 0;
    POP_RETURN();
}

// r0 = number, r1 = load flags, r2 = heap, r3 = record flag, stack = result
// address or 0. The same arguments for the four by-number loaders.
GUEST_FN(main, 0x02020B18, ARM, snd_arc_load_seq) {
    const u32 result = STACK_ARG(4);
    PUSH(4-8, LR);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(snd_arc_seq_info);
    R(4) = R(0);
    if (R(4) == 0) {
        R(0) = 2;
        POP_RETURN();
    }
    SP_ALLOC(8);
    mem_write32(SP, 0);
    R(0) = mem_read16(R(4) + 4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(snd_arc_load_bank);
    SP_FREE(8);
    if (R(0) != 0) POP_RETURN();
    R(0) = mem_read32(R(4));
    if (R(5) & FLAG_SEQ) {
        R(1) = R(6);
        R(2) = R(7);
        CALL(snd_arc_load_seq_file);
        if (R(0) == 0) {
            R(0) = 6;
            POP_RETURN();
        }
    } else {
        CALL(snd_arc_file_address);
    }
    if (result != 0) mem_write32(result, R(0));
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x02020B9C, ARM, snd_arc_load_seq_arc) {
    const u32 result = STACK_ARG(4);
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    CALL(snd_arc_seq_arc_info);
    if (R(0) == 0) {
        R(0) = 3;
        POP_RETURN();
    }
    R(0) = mem_read32(R(0));
    if (R(4) & FLAG_SEQ_ARC) {
        R(1) = R(5);
        R(2) = R(6);
        CALL(snd_arc_load_seq_arc_file);
        if (R(0) == 0) {
            R(0) = 7;
            POP_RETURN();
        }
    } else {
        CALL(snd_arc_file_address);
    }
    if (result != 0) mem_write32(result, R(0));
    R(0) = 0;
    POP_RETURN();
}

// The bank, then each used wave-archive slot in order: loaded (or looked
// up), its single waves loaded when it is loaded wave by wave, and attached.
// A failure in a slot leaves the slots before it as they are.
GUEST_FN(main, 0x02020BFC, ARM, snd_arc_load_bank) {
    const u32 result = STACK_ARG(4);
    PUSH(4-11, LR);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(snd_arc_bank_info);
    R(4) = R(0);
    if (R(4) == 0) {
        R(0) = 4;
        POP_RETURN();
    }
    R(0) = mem_read32(R(4));
    if (R(5) & FLAG_BANK) {
        R(1) = R(6);
        R(2) = R(7);
        CALL(snd_arc_load_bank_file);
        if (R(0) == 0) {
            R(0) = 8;
            POP_RETURN();
        }
    } else {
        CALL(snd_arc_file_address);
    }
    R(8) = R(0);  // bank
    const u32 frame = SP_ALLOC(16);  // sp+0: argument 4; sp+8: the wave archive found
    u32 code = 0;
    for (R(9) = 0; R(9) < 4; R(9)++) {
        LOOP_BACK();
        R(10) = mem_read16(R(4) + 4 + 2 * R(9));
        if (R(10) == 0xFFFF) continue;
        R(0) = R(10);
        CALL(snd_arc_wave_arc_info);
        if (R(0) == 0) {
            code = 5;
            break;
        }
        R(11) = mem_read32(R(0));  // the wave-archive word
        mem_write32(frame + 8, 0);
        mem_write32(frame + 0, frame + 8);
        R(0) = R(10);
        R(1) = R(5);
        R(2) = R(6);
        R(3) = R(7);
        CALL(snd_arc_load_wave_arc);
        if (R(0) != 0) {
            code = R(0);
            break;
        }
        const u32 wave = mem_read32(frame + 8);
        if ((R(11) & WAVE_SINGLY) && (R(5) & FLAG_WAVE)) {
            mem_write32(frame + 0, R(6));
            R(0) = wave;
            R(1) = R(8);
            R(2) = R(9);
            R(3) = R(11) & 0xFFFFFF;
            CALL(snd_arc_load_bank_waves);
            if (R(0) == 0) {
                code = 9;
                break;
            }
        }
        if (R(8) != 0 && wave != 0) {
            R(0) = R(8);
            R(1) = R(9);
            R(2) = wave;
            CALL(snd_bank_attach_wave_arc);
        }
    }
    SP_FREE(16);
    if (code == 0 && result != 0) mem_write32(result, R(8));
    R(0) = code;
    POP_RETURN();
}

GUEST_FN(main, 0x02020D3C, ARM, snd_arc_load_wave_arc) {
    const u32 result = STACK_ARG(4);
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    CALL(snd_arc_wave_arc_info);
    if (R(0) == 0) {
        R(0) = 5;
        POP_RETURN();
    }
    const u32 word = mem_read32(R(0));
    R(0) = word & 0xFFFFFF;
    if (R(4) & FLAG_WAVE) {
        R(1) = R(5);
        R(2) = R(6);
        if (word & WAVE_SINGLY)
            CALL(snd_arc_load_wave_table);
        else
            CALL(snd_arc_load_wave_arc_file);
        if (R(0) == 0) {
            R(0) = 9;
            POP_RETURN();
        }
    } else {
        CALL(snd_arc_file_address);
    }
    if (result != 0) mem_write32(result, R(0));
    R(0) = 0;
    POP_RETURN();
}

// r0 = file id, r1 = release callback, r2 and r3 = its words, stack = heap:
// the whole file in a new block (file size + 32), written back from the
// cache; 0 when it cannot be had.
GUEST_FN(main, 0x02020DC8, ARM, snd_arc_load_file_data) {
    const u32 heap = STACK_ARG(4);
    PUSH(4-8, LR);
    R(4) = R(0);
    R(6) = R(1);
    R(7) = R(2);
    R(8) = R(3);
    CALL(snd_arc_file_size);
    R(5) = R(0);
    if (R(5) == 0 || heap == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(8);
    mem_write32(SP, R(8));
    R(0) = heap;
    R(1) = R(5) + 32;
    R(2) = R(6);
    R(3) = R(7);
    CALL(snd_heap_alloc);
    SP_FREE(8);
    R(6) = R(0);  // block
    if (R(6) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = R(6);
    R(2) = R(5);
    R(3) = 0;
    CALL(snd_arc_read_file);
    if (R(0) != R(5)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(6);
    R(1) = R(5);
    CALL(dc_store_range);
    R(0) = R(6);
    POP_RETURN();
}

namespace {
// The per-kind file loaders: r0 = file id, r1 = heap, r2 = record flag. An
// address in the FAT is the copy to use; otherwise the file is loaded with
// the kind's release callback and, when recorded, entered in the FAT.
void load_kind(CpuContext *ctx, auto site_, u32 callback, u32 ret_address, u32 ret_current, u32 ret_load,
               u32 ret_record) {
    push_regs(ctx, REGS(4-6, LR));
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(snd_arc_file_address, ret_address);
    if (R(0) != 0) {
        pop_regs(ctx, REGS(4-6, LR));
        return;
    }
    u32 first = 0;
    if (R(6) != 0) {
        CALL(snd_arc_get_current, ret_current);
        first = R(0);
    }
    ctx->r[13] -= 8;
    mem_write32(ctx->r[13], R(5));
    R(0) = R(4);
    R(1) = callback;
    R(2) = first;
    R(3) = R(4);
    CALL(snd_arc_load_file_data, ret_load);
    ctx->r[13] += 8;
    const u32 block = R(0);
    if (R(6) != 0 && block != 0) {
        R(0) = R(4);
        R(1) = block;
        CALL(snd_arc_set_file_address, ret_record);
    }
    R(0) = block;
    pop_regs(ctx, REGS(4-6, LR));
}
}  // namespace

#define LOAD_KIND(callback)                                                                             \
    do {                                                                                                \
        const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE(), r3 = NEXT_SITE(), r4 = NEXT_SITE();              \
        load_kind(ctx, site_, FN_PTR(callback), r1, r2, r3, r4);                                       \
        RETURN();                                                                                       \
    } while (0)

GUEST_FN(main, 0x02020E68, ARM, snd_arc_load_seq_file) { LOAD_KIND(snd_arc_on_seq_release); }
GUEST_FN(main, 0x02020ED4, ARM, snd_arc_load_seq_arc_file) { LOAD_KIND(snd_arc_on_seq_release); }
GUEST_FN(main, 0x02020F40, ARM, snd_arc_load_bank_file) { LOAD_KIND(snd_arc_on_bank_release); }
GUEST_FN(main, 0x02020FAC, ARM, snd_arc_load_wave_arc_file) { LOAD_KIND(snd_arc_on_wave_arc_release); }

#undef LOAD_KIND

// r0 = file id, r1 = heap, r2 = record flag: the SndWaveTable of a wave
// archive loaded wave by wave (every wave not loaded yet), or 0.
GUEST_FN(main, 0x02021018, ARM, snd_arc_load_wave_table) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(snd_arc_file_address);
    if (R(0) != 0) POP_RETURN();
    R(0) = R(4);
    R(1) = WAVE_HEAD_BUFFER;
    R(2) = 60;
    R(3) = 0;
    CALL(snd_arc_read_file);
    if (R(0) != 60 || R(5) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(7) = mem_read32(WAVE_HEAD_BUFFER + 56);  // wave count
    u32 first = 0;
    if (R(6) != 0) {
        CALL(snd_arc_get_current);
        first = R(0);
    }
    SP_ALLOC(8);
    mem_write32(SP, R(4));
    R(0) = R(5);
    R(1) = 8 * R(7) + 92;
    R(2) = FN_PTR(snd_arc_on_wave_table_release);
    R(3) = first;
    CALL(snd_heap_alloc);
    SP_FREE(8);
    R(8) = R(0);
    if (R(8) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = R(8);
    R(2) = 60 + 4 * R(7);
    R(3) = 0;
    CALL(snd_arc_read_file);
    if (R(0) != 60 + 4 * R(7)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(8) + 60;
    R(1) = R(8) + 60 + 4 * R(7);
    R(2) = 4 * R(7);
    CALL(cpu_copy8);
    R(0) = R(8) + 60;
    R(1) = 0;
    R(2) = 4 * R(7);
    CALL(cpu_fill8);
    R(0) = R(8);
    R(1) = 60 + 8 * R(7);
    CALL(dc_store_range);
    if (R(6) != 0) {
        R(0) = R(4);
        R(1) = R(8);
        CALL(snd_arc_set_file_address);
    }
    R(0) = R(8);
    POP_RETURN();
}

// r0 = block, r1 = archive (0: not recorded), r2 = file id: the archive's FAT
// forgets the file when it names this block. The archive is made current for
// the look-up with interrupts off, so nothing sees it meanwhile.
GUEST_FN(main, 0x02021120, ARM, snd_arc_forget_file) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(5) == 0) POP_RETURN();
    R(7) = IRQ_DISABLE();
    R(0) = R(5);
    CALL(snd_arc_set_current);
    R(8) = R(0);  // the previous archive
    R(0) = R(6);
    CALL(snd_arc_file_address);
    if (R(0) == R(4)) {
        R(0) = R(6);
        R(1) = 0;
        CALL(snd_arc_set_file_address);
    }
    R(0) = R(8);
    CALL(snd_arc_set_current);
    IRQ_RESTORE(R(7));
    POP_RETURN();
}

// Release callbacks of loaded files: r0 = block, r1 = size, r2 = archive or
// 0, r3 = file id.
GUEST_FN(main, 0x02021178, ARM, snd_arc_on_seq_release) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(1) = R(2);
    R(2) = R(3);
    CALL(snd_arc_forget_file);
    R(0) = R(4);
    R(1) = R(4) + R(5);
    CALL(snd_cmd_invalidate_seq);
    POP_RETURN();
}

GUEST_FN(main, 0x020211A0, ARM, snd_arc_on_bank_release) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(1) = R(2);
    R(2) = R(3);
    CALL(snd_arc_forget_file);
    R(0) = R(4);
    R(1) = R(4) + R(5);
    CALL(snd_cmd_invalidate_bank);
    R(0) = R(4);
    CALL(snd_bank_detach_all);
    POP_RETURN();
}

GUEST_FN(main, 0x020211D0, ARM, snd_arc_on_wave_arc_release) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(1) = R(2);
    R(2) = R(3);
    CALL(snd_arc_forget_file);
    R(0) = R(4);
    R(1) = R(4) + R(5);
    CALL(snd_cmd_invalidate_wave);
    R(0) = R(4);
    CALL(snd_wave_arc_detach_all);
    POP_RETURN();
}

GUEST_FN(main, 0x02021200, ARM, snd_arc_on_wave_table_release) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = R(2);
    R(2) = R(3);
    CALL(snd_arc_forget_file);
    R(0) = R(4);
    CALL(snd_wave_arc_detach_all);
    POP_RETURN();
}

// r0 = block, r1 = size, r2 = the SndWaveTable, r3 = wave number.
GUEST_FN(main, 0x02021220, ARM, snd_arc_on_wave_release) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = R(6);
    R(1) = R(7);
    CALL(snd_wave_arc_get_wave);
    if (R(0) == R(4)) {
        R(0) = R(6);
        R(1) = R(7);
        R(2) = 0;
        CALL(snd_wave_arc_set_wave);
    }
    R(0) = R(4);
    R(1) = R(4) + R(5);
    CALL(snd_cmd_invalidate_wave);
    POP_RETURN();
}

// r0 = SndWaveTable, r1 = wave number, r2 = file id, r3 = heap: the wave in
// a block of its own; 1 when it is (or already was) in memory.
GUEST_FN(main, 0x02021268, ARM, snd_arc_load_wave) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(snd_wave_arc_get_wave);
    if (R(0) != 0) {
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(snd_wave_arc_count);
    const u32 n = R(0);
    const u32 offsets = R(4) + 60 + 4 * n;
    R(8) = mem_read32(offsets + 4 * R(5));  // start
    const u32 end = R(5) < n - 1 ? mem_read32(offsets + 4 * (R(5) + 1)) : mem_read32(R(4) + 8);
    R(9) = end - R(8);  // size
    if (R(7) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(8);
    mem_write32(SP, R(5));
    R(0) = R(7);
    R(1) = R(9) + 32;
    R(2) = FN_PTR(snd_arc_on_wave_release);
    R(3) = R(4);
    CALL(snd_heap_alloc);
    SP_FREE(8);
    R(7) = R(0);  // block
    if (R(7) == 0) POP_RETURN();
    R(0) = R(6);
    R(1) = R(7);
    R(2) = R(9);
    R(3) = R(8);
    CALL(snd_arc_read_file);
    if (R(0) != R(9)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(7);
    R(1) = R(9);
    CALL(dc_store_range);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(7);
    CALL(snd_wave_arc_set_wave);
    R(0) = 1;
    POP_RETURN();
}

// r0 = SndWaveTable, r1 = bank, r2 = slot, r3 = file id, stack = heap: the
// waves of the bank's sampled regions that use that slot.
GUEST_FN(main, 0x02021330, ARM, snd_arc_load_bank_waves) {
    const u32 heap = STACK_ARG(4);
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = heap;
    if (R(5) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 frame = SP_ALLOC(24);  // sp+0: iterator; sp+8: region record
    R(0) = frame;
    CALL(snd_bank_iter_init);
    u32 result = 1;
    for (;;) {
        LOOP_BACK();
        R(0) = R(5);
        R(1) = frame + 8;
        R(2) = frame;
        CALL(snd_bank_iter_next);
        if (R(0) == 0) break;
        if (mem_read8(frame + 8) != 1 || mem_read16(frame + 8 + 4) != R(6)) continue;
        R(0) = R(4);
        R(1) = mem_read16(frame + 8 + 2);
        R(2) = R(7);
        R(3) = R(8);
        CALL(snd_arc_load_wave);
        if (R(0) == 0) {
            result = 0;
            break;
        }
    }
    SP_FREE(24);
    R(0) = result;
    POP_RETURN();
}
