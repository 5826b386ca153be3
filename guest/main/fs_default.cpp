// The default file-system commands: the whole file system of an archive on
// top of its read, write and table-read functions. The name table (FNT) has
// an 8-byte record per directory (entry-list offset, first file id, parent
// or, for the root, the directory count) and the entry lists (a head byte:
// bit 7 directory, bits 0-6 name length, 0 ends the list; the name; a
// directory's u16 id). The allocation table (FAT) holds start and end offset
// of each file id.
//
// The tables come from the cartridge, so every read of them stays inside the
// table's recorded size: a damaged table ends in "not found", never in a
// read that runs on for ever.
#include "guest.h"
#include "fs_layout.h"

namespace {

enum : u32 {
    // reader {archive, position}
    RD_ARCHIVE = 0,
    RD_POSITION = 4,
};

// Whether `length` bytes at the absolute FNT position lie inside the name
// table of the archive.
bool fnt_holds(u32 archive, u32 position, u32 length) {
    const u32 rel = position - mem_read32(archive + A_FNT);
    const u32 size = mem_read32(archive + A_FNT_SIZE);
    return rel < size && size - rel >= length;
}

}  // namespace

// r0 = name a, r1 = name b, r2 = n: exactly n bytes, A-Z folded to a-z; the
// difference of the first unequal pair, else 0.
GUEST_FN(main, 0x02040EA4, THUMB, fs_name_compare_ci) {
    const u32 a = R(0), b = R(1), n = R(2);
    R(0) = 0;
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        u32 ca = mem_read8(a + i), cb = mem_read8(b + i);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) {
            R(0) = ca - cb;
            break;
        }
    }
    RETURN();
}

// r0 = reader {archive, position}, r1 = destination, r2 = length: reads table
// bytes through the archive's table-read function (waiting when it answers
// 6) and moves the reader on by the length.
GUEST_FN(main, 0x02040ED8, THUMB, fs_table_read) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(6) = R(2);
    R(5) = mem_read32(R(4) + RD_ARCHIVE);
    mem_write32(R(5) + A_FLAGS, mem_read32(R(5) + A_FLAGS) | AF_SYNC_IN);
    R(3) = R(6);
    R(2) = mem_read32(R(4) + RD_POSITION);
    R(0) = R(5);
    CALL_REG(mem_read32(R(5) + A_TABLE_READ));
    R(7) = R(0);
    if (R(7) == FS_OK || R(7) == FS_FAILURE) {
        mem_write32(R(5) + A_FLAGS, mem_read32(R(5) + A_FLAGS) & ~AF_SYNC_IN);
    } else if (R(7) == FS_ASYNC) {
        const u32 state = IRQ_DISABLE();
        while (mem_read32(R(5) + A_FLAGS) & AF_SYNC_IN) {
            LOOP_BACK();
            R(0) = R(5) + A_SYNC_QUEUE;
            CALL(os_sleep_thread);
        }
        IRQ_RESTORE(state);
        R(7) = mem_read32(mem_read32(R(5) + A_FIRST) + H_RESULT);
    }
    mem_write32(R(4) + RD_POSITION, mem_read32(R(4) + RD_POSITION) + R(6));
    R(0) = R(7);
    POP_RETURN();
}

// r0 = handle, r1 = directory index: the handle at the start of that
// directory (a seek run directly, not through the queue).
GUEST_FN(main, 0x02040F60, THUMB, fs_seek_dir_start) {
    PUSH(LR);
    mem_write32(R(0) + H_STATUS, mem_read32(R(0) + H_STATUS) | HS_SYNC);
    mem_write32(R(0) + H_ARG0, mem_read32(R(0) + H_ARCHIVE));
    mem_write16(R(0) + H_ARG1, (u16)R(1));
    mem_write16(R(0) + H_ARG1 + 2, 0);
    mem_write32(R(0) + H_ARG2, 0);
    R(1) = FS_CMD_SEEK_DIR;
    CALL(fs_execute_command);
    POP_RETURN();
}

// Read and write at the file position, which moves by the clamped length
// before the transfer.
GUEST_FN(main, 0x02040F80, THUMB, fs_default_read) {
    PUSH(LR);
    const u32 h = R(0);
    const u32 archive = mem_read32(h + H_ARCHIVE);
    const u32 p = mem_read32(h + H_POSITION);
    const u32 n = mem_read32(h + H_ARG2);
    mem_write32(h + H_POSITION, p + n);
    R(0) = archive;
    R(1) = mem_read32(h + H_ARG0);
    R(2) = p;
    R(3) = n;
    CALL_REG(mem_read32(archive + A_READ));
    POP_RETURN();
}

GUEST_FN(main, 0x02040F98, THUMB, fs_default_write) {
    PUSH(LR);
    const u32 h = R(0);
    const u32 archive = mem_read32(h + H_ARCHIVE);
    const u32 p = mem_read32(h + H_POSITION);
    const u32 n = mem_read32(h + H_ARG2);
    mem_write32(h + H_POSITION, p + n);
    R(0) = archive;
    R(1) = mem_read32(h + H_ARG0);
    R(2) = p;
    R(3) = n;
    CALL_REG(mem_read32(archive + A_WRITE));
    POP_RETURN();
}

// Seek directory: the FsDirPos at +48 becomes the handle's open directory;
// at the directory's start the first file id and entry list come from its
// directory record.
GUEST_FN(main, 0x02040FB0, THUMB, fs_default_seek_dir) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + H_ARCHIVE);
    const u32 fnt = mem_read32(R(5) + A_FNT);
    const u32 index = mem_read16(R(4) + H_ARG1);
    if (!fnt_holds(R(5), fnt + 8 * index, 8)) {
        R(0) = FS_FAILURE;
        POP_RETURN();
    }
    const u32 reader = SP_ALLOC(16);
    const u32 record = reader + 8;
    mem_write32(reader + RD_ARCHIVE, R(5));
    mem_write32(reader + RD_POSITION, fnt + 8 * index);
    R(0) = reader;
    R(1) = record;
    R(2) = 8;
    CALL(fs_table_read);
    if (R(0) == FS_OK) {
        for (u32 o = 0; o < 12; o += 4) mem_write32(R(4) + H_FILE_ID + o, mem_read32(R(4) + H_ARG0 + o));
        if (mem_read16(R(4) + H_ARG1 + 2) == 0 && mem_read32(R(4) + H_ARG2) == 0) {
            mem_write16(R(4) + H_DIR_NEXT_ID, mem_read16(record + 4));
            mem_write32(R(4) + H_DIR_POSITION, fnt + mem_read32(record + 0));
        }
        mem_write32(R(4) + H_DIR_PARENT, mem_read16(record + 6) & 0xFFF);
    }
    SP_FREE(16);
    POP_RETURN();
}

// Read directory: the next entry of the open directory into the FsDirEntry at
// +48 (its name too unless +52 is set); 1 at the end of the list.
GUEST_FN(main, 0x02041014, THUMB, fs_default_read_dir) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + H_ARG0);   // entry
    R(6) = mem_read32(R(4) + H_ARCHIVE);
    const u32 reader = SP_ALLOC(16);
    const u32 bytes = reader + 8;
    mem_write32(reader + RD_ARCHIVE, R(6));
    mem_write32(reader + RD_POSITION, mem_read32(R(4) + H_DIR_POSITION));
    u32 result = FS_FAILURE;
    do {
        if (!fnt_holds(R(6), mem_read32(reader + RD_POSITION), 1)) break;
        R(0) = reader;
        R(1) = bytes;
        R(2) = 1;
        CALL(fs_table_read);
        if (R(0) != FS_OK) {
            result = R(0);
            break;
        }
        const u32 head = mem_read8(bytes);
        const u32 length = head & 0x7F;
        const u32 is_dir = head >> 7;
        mem_write32(R(5) + E_NAME_LENGTH, length);
        mem_write32(R(5) + E_IS_DIR, is_dir);
        if (length == 0) break;
        if (!fnt_holds(R(6), mem_read32(reader + RD_POSITION), length + (is_dir ? 2 : 0))) break;
        if (mem_read32(R(4) + H_ARG1) == 0) {
            R(0) = reader;
            R(1) = R(5) + E_NAME;
            R(2) = length;
            CALL(fs_table_read);
            if (R(0) != FS_OK) {
                result = R(0);
                break;
            }
            mem_write8(R(5) + E_NAME + length, 0);
        } else {
            mem_write32(reader + RD_POSITION, mem_read32(reader + RD_POSITION) + length);
        }
        if (is_dir == 0) {
            mem_write32(R(5) + E_ID, R(6));
            const u32 id = mem_read16(R(4) + H_DIR_NEXT_ID);
            mem_write32(R(5) + E_ID + 4, id);
            mem_write16(R(4) + H_DIR_NEXT_ID, (u16)(id + 1));
        } else {
            R(0) = reader;
            R(1) = bytes;
            R(2) = 2;
            CALL(fs_table_read);
            if (R(0) != FS_OK) {
                result = R(0);
                break;
            }
            mem_write32(R(5) + E_ID, R(6));
            mem_write16(R(5) + E_ID + 4, (u16)(mem_read16(bytes) & 0xFFF));
            mem_write16(R(5) + E_ID + 6, 0);
            mem_write32(R(5) + E_ID + 8, 0);
        }
        mem_write32(R(4) + H_DIR_POSITION, mem_read32(reader + RD_POSITION));
        result = FS_OK;
    } while (false);
    SP_FREE(16);
    R(0) = result;
    POP_RETURN();
}

// Find path: from the FsDirPos at +48 along the path at +60, with "." and
// "..", each name looked up among the directory's entries (A-Z in either
// case). A file found stores {archive, id} at +68; with the want-directory
// flag (+64) the directory's position is stored instead.
GUEST_FN(main, 0x020410BC, THUMB, fs_default_find_path) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + H_ARG3);   // path
    R(6) = SP_ALLOC(DIR_ENTRY_SIZE);    // entry
    R(0) = R(4);
    R(1) = FS_CMD_SEEK_DIR;
    CALL(fs_execute_command);
    u32 result = FS_FAILURE;
    for (;;) {
        LOOP_BACK();
        if (mem_read8(R(5)) == 0) {
            if (mem_read32(R(4) + H_ARG4) != 0) {
                const u32 out = mem_read32(R(4) + H_ARG5);
                for (u32 o = 0; o < 12; o += 4) mem_write32(out + o, mem_read32(R(4) + H_FILE_ID + o));
                result = FS_OK;
            }
            break;
        }
        u32 k = 0;
        u32 t;
        for (;;) {
            LOOP_BACK();
            t = mem_read8(R(5) + k);
            if (t == 0 || t == '/' || t == '\\') break;
            k++;
        }
        const u32 want_dir = (t != 0 || mem_read32(R(4) + H_ARG4) != 0) ? 1 : 0;
        if (k == 0) break;
        if (k == 1 && mem_read8(R(5)) == '.') {
            // stays in place
        } else if (k == 2 && mem_read8(R(5)) == '.' && mem_read8(R(5) + 1) == '.') {
            if (mem_read16(R(4) + H_DIR_INDEX) != 0) {
                R(0) = R(4);
                R(1) = mem_read32(R(4) + H_DIR_PARENT);
                CALL(fs_seek_dir_start);
            }
        } else {
            if (k > 127) break;
            mem_write32(R(4) + H_ARG0, R(6));
            mem_write32(R(4) + H_ARG1, 0);
            bool found = false;
            for (;;) {
                LOOP_BACK();
                R(0) = R(4);
                R(1) = FS_CMD_READ_DIR;
                CALL(fs_execute_command);
                if (R(0) != FS_OK) break;
                if (mem_read32(R(6) + E_IS_DIR) != want_dir || mem_read32(R(6) + E_NAME_LENGTH) != k) continue;
                R(0) = R(6) + E_NAME;
                R(1) = R(5);
                R(2) = k;
                CALL(fs_name_compare_ci);
                if (R(0) == 0) {
                    found = true;
                    break;
                }
            }
            if (!found) break;
            if (!want_dir) {
                const u32 out = mem_read32(R(4) + H_ARG5);
                mem_write32(out + 0, mem_read32(R(6) + E_ID));
                mem_write32(out + 4, mem_read32(R(6) + E_ID + 4));
                result = FS_OK;
                break;
            }
            for (u32 o = 0; o < 12; o += 4) mem_write32(R(4) + H_ARG0 + o, mem_read32(R(6) + E_ID + o));
            R(0) = R(4);
            R(1) = FS_CMD_SEEK_DIR;
            CALL(fs_execute_command);
        }
        R(5) += k;
        if (mem_read8(R(5)) != 0) R(5) += 1;
    }
    SP_FREE(DIR_ENTRY_SIZE);
    R(0) = result;
    POP_RETURN();
}

namespace {

// Reads entries of the handle's open directory (names skipped unless asked)
// until one of the kind with the id; false at the end or on a failed read.
bool find_entry(CpuContext *ctx, auto site_, u32 handle, u32 entry, bool is_dir, u32 id, bool names, u32 ret) {
    for (;;) {
        LOOP_BACK();
        mem_write32(handle + H_ARG0, entry);
        mem_write32(handle + H_ARG1, names ? 0 : 1);
        R(0) = handle;
        R(1) = FS_CMD_READ_DIR;
        CALL(fs_execute_command, ret);
        if (R(0) != FS_OK) return false;
        const u32 entry_id = is_dir ? mem_read16(entry + E_ID + 4) : mem_read32(entry + E_ID + 4);
        if (mem_read32(entry + E_IS_DIR) == (is_dir ? 1u : 0u) && entry_id == id) return true;
    }
}

void seek_start(CpuContext *ctx, auto site_, u32 handle, u32 index, u32 ret) {
    R(0) = handle;
    R(1) = index;
    CALL(fs_seek_dir_start, ret);
}

}  // namespace

// Get path of an open file or directory into the buffer at +48 (length +52):
// "name" + the separator bytes + directories each followed by "/" + the file
// name. The total length (with the NUL) is cached at +56 and the file's
// directory at +58; a buffer of 0 asks for the length only.
GUEST_FN(main, 0x020411EC, THUMB, fs_default_get_path) {
    PUSH(4-11, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + H_ARCHIVE);
    R(6) = SP_ALLOC(HANDLE_SIZE + DIR_ENTRY_SIZE);   // T
    R(7) = R(6) + HANDLE_SIZE;                       // E
    R(0) = R(6);
    CALL(fs_init_file, site_.entry + 2);
    mem_write32(R(6) + H_ARCHIVE, R(5));
    const bool is_dir = (mem_read32(R(4) + H_STATUS) & HS_DIR) != 0;
    const u32 file_id = mem_read32(R(4) + H_FILE_ID);
    u32 total = mem_read16(R(4) + H_ARG2);
    bool found = false;
    R(8) = 0;  // directory
    if (is_dir) {
        R(8) = mem_read16(R(4) + H_DIR_INDEX);
        found = true;
    } else if (total != 0) {
        R(8) = mem_read16(R(4) + H_ARG2 + 2);
        found = true;
    } else {
        u32 dirs = 1;
        for (u32 d = 0;; d++) {
            LOOP_BACK();
            seek_start(ctx, site_, R(6), d, site_.entry + 4);
            if (d == 0) dirs = mem_read32(R(6) + H_DIR_PARENT);
            if (find_entry(ctx, site_, R(6), R(7), false, file_id, false, site_.entry + 6)) {
                R(8) = d;
                found = true;
                break;
            }
            if (d + 1 >= dirs) break;
        }
    }
    u32 result = FS_FAILURE;
    do {
        if (!found) {
            mem_write16(R(4) + H_ARG2, 0);
            break;
        }
        const u32 name = mem_read32(R(5) + A_NAME);
        const u32 name_length = name < 0x100 ? 1 : name < 0x10000 ? 2 : 3;
        if (total == 0) {
            u32 length = name_length + 2;
            if (!is_dir) length += mem_read32(R(7) + E_NAME_LENGTH);
            u32 dir = R(8);
            u32 steps = 0;
            bool ok = true;
            while (dir != 0) {
                LOOP_BACK();
                if (++steps > FS_MAX_DEPTH) { ok = false; break; }
                seek_start(ctx, site_, R(6), dir, site_.entry + 8);
                const u32 parent = mem_read32(R(6) + H_DIR_PARENT);
                seek_start(ctx, site_, R(6), parent, site_.entry + 10);
                if (!find_entry(ctx, site_, R(6), R(7), true, dir, false, site_.entry + 12)) { ok = false; break; }
                length += mem_read32(R(7) + E_NAME_LENGTH) + 1;
                dir = mem_read16(R(6) + H_DIR_INDEX);
            }
            if (!ok) {
                mem_write16(R(4) + H_ARG2, 0);
                break;
            }
            total = length + 1;
            mem_write16(R(4) + H_ARG2, (u16)total);
            mem_write16(R(4) + H_ARG2 + 2, (u16)R(8));
        }
        R(9) = mem_read32(R(4) + H_ARG0);   // buffer
        if (R(9) == 0) {
            result = FS_OK;
            break;
        }
        if (mem_read32(R(4) + H_ARG1) < total) break;
        for (u32 i = 0; i < name_length; i++) mem_write8(R(9) + i, (u8)(name >> (8 * i)));
        mem_write8(R(9) + name_length, mem_read8(FS_PATH_SEPARATOR));
        mem_write8(R(9) + name_length + 1, mem_read8(FS_PATH_SEPARATOR + 1));
        const u32 prefix = name_length + 2;
        R(10) = total;   // i
        seek_start(ctx, site_, R(6), R(8), site_.entry + 14);
        if (is_dir) {
            mem_write8(R(9) + R(10) - 1, 0);
            R(10) -= 1;
        } else {
            if (!find_entry(ctx, site_, R(6), R(7), false, file_id, true, site_.entry + 16)) break;
            const u32 n = mem_read32(R(7) + E_NAME_LENGTH) + 1;
            if (R(10) < prefix + n) break;
            for (u32 i = 0; i < n; i++) mem_write8(R(9) + R(10) - n + i, mem_read8(R(7) + E_NAME + i));
            R(10) -= n;
        }
        u32 dir = R(8);
        u32 steps = 0;
        bool ok = true;
        while (dir != 0) {
            LOOP_BACK();
            if (++steps > FS_MAX_DEPTH) { ok = false; break; }
            seek_start(ctx, site_, R(6), dir, site_.entry + 18);
            const u32 parent = mem_read32(R(6) + H_DIR_PARENT);
            seek_start(ctx, site_, R(6), parent, site_.entry + 20);
            if (R(10) < prefix + 1) { ok = false; break; }
            mem_write8(R(9) + R(10) - 1, '/');
            R(10) -= 1;
            if (!find_entry(ctx, site_, R(6), R(7), true, dir, true, site_.entry + 22)) { ok = false; break; }
            const u32 n = mem_read32(R(7) + E_NAME_LENGTH);
            if (R(10) < prefix + n) { ok = false; break; }
            for (u32 i = 0; i < n; i++) mem_write8(R(9) + R(10) - n + i, mem_read8(R(7) + E_NAME + i));
            R(10) -= n;
            dir = parent;
        }
        if (ok) result = FS_OK;
    } while (false);
    SP_FREE(HANDLE_SIZE + DIR_ENTRY_SIZE);
    R(0) = result;
    POP_RETURN(site_.entry + 24);
}

// Open by file id (+52): its FAT record gives the byte range, which is then
// opened as command 7 (so a procedure may take over the range open).
GUEST_FN(main, 0x02041470, THUMB, fs_default_open_by_id) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read32(R(4) + H_ARCHIVE);
    const u32 id = mem_read32(R(4) + H_ARG1);
    if (8 * id >= mem_read32(R(5) + A_FAT_SIZE)) {
        R(0) = FS_FAILURE;
        POP_RETURN();
    }
    const u32 reader = SP_ALLOC(16);
    mem_write32(reader + RD_ARCHIVE, R(5));
    mem_write32(reader + RD_POSITION, mem_read32(R(5) + A_FAT) + 8 * id);
    R(0) = reader;
    R(1) = reader + 8;
    R(2) = 8;
    CALL(fs_table_read);
    if (R(0) == FS_OK) {
        mem_write32(R(4) + H_ARG0, mem_read32(reader + 8));
        mem_write32(R(4) + H_ARG1, mem_read32(reader + 12));
        mem_write32(R(4) + H_ARG2, id);
        R(0) = R(4);
        R(1) = FS_CMD_OPEN_RANGE;
        CALL(fs_execute_command);
    }
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x020414B4, THUMB, fs_default_open_range) {
    const u32 h = R(0);
    mem_write32(h + H_START, mem_read32(h + H_ARG0));
    mem_write32(h + H_POSITION, mem_read32(h + H_ARG0));
    mem_write32(h + H_END, mem_read32(h + H_ARG1));
    mem_write32(h + H_FILE_ID, mem_read32(h + H_ARG2));
    R(0) = FS_OK;
    RETURN();
}

GUEST_FN(main, 0x020414C8, THUMB, fs_default_close) {
    R(0) = FS_OK;
    RETURN();
}
