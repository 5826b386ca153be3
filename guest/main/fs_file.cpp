// File handles, paths and reads, and the cartridge's own archive. A path
// starting with "/" (or "\") starts at the root of the first archive, a
// prefix of up to three letters and ":" names an archive, anything else is
// relative to the current directory. The cartridge archive reads through
// asynchronous card ROM reads and holds the card for ROM access while it has
// commands to run.
#include "guest.h"
#include "fs_layout.h"

namespace {

enum : u32 {
    FS_INITIALISED = 0x02076758,
    ROM_STATE = 0x0207675C,
    RS_LOCK_ID = ROM_STATE + 0,
    RS_DMA = ROM_STATE + 4,
    RS_OVT9 = ROM_STATE + 8,
    RS_OVT9_SIZE = ROM_STATE + 12,
    RS_OVT7 = ROM_STATE + 16,
    RS_OVT7_SIZE = ROM_STATE + 20,
    ROM_ARCHIVE = 0x02076774,
    ROM_ARCHIVE_NAME = 0x02058060,   // 3 characters

    BOOT_TYPE = 0x027FFC40,          // u16
    BOOT_DOWNLOAD = 2,
    HEADER_FNT = 0x027FFE40,
    HEADER_FNT_SIZE = 0x027FFE44,
    HEADER_FAT = 0x027FFE48,
    HEADER_FAT_SIZE = 0x027FFE4C,
};

bool is_separator(u32 c) { return c == '/' || c == '\\'; }

}  // namespace

// r0 = DMA channel: the first call sets up the cartridge archive.
GUEST_FN(main, 0x02041C4C, THUMB, fs_init) {
    PUSH(LR);
    if (mem_read32(FS_INITIALISED) == 0) {
        mem_write32(FS_INITIALISED, 1);
        CALL(rom_archive_init);
    }
    POP_RETURN();
}

// r0 = handle: no list, no archive, idle, no command. The result and the
// open file or directory words stay as they are.
GUEST_FN(main, 0x02041C64, THUMB, fs_init_file) {
    mem_write32(R(0) + H_PREV, 0);
    mem_write32(R(0) + H_NEXT, 0);
    mem_write32(R(0) + H_ARCHIVE, 0);
    mem_write32(R(0) + H_QUEUE, 0);
    mem_write32(R(0) + H_QUEUE + 4, 0);
    mem_write32(R(0) + H_STATUS, 0);
    mem_write32(R(0) + H_COMMAND, FS_CMD_NONE);
    RETURN();
}

// r0 = handle, r1 = path, r2 = FsFileId output, r3 = FsDirPos output (0: a
// file is wanted). 1 when found.
GUEST_FN(main, 0x02041C78, THUMB, fs_find_path) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    u32 start[3];
    if (is_separator(mem_read8(R(5)))) {
        start[0] = mem_read32(FS_ARCHIVE_LIST);
        start[1] = 0;
        start[2] = 0;
        R(5) += 1;
    } else {
        bool prefixed = false;
        for (u32 i = 0; i < 4; i++) {
            LOOP_BACK();
            const u32 c = mem_read8(R(5) + i);
            if (c == 0 || is_separator(c)) break;
            if (c == ':') {
                R(0) = R(5);
                R(1) = i;
                CALL(arc_find);
                if (R(0) == 0 || !(mem_read32(R(0) + A_FLAGS) & AF_LOADED)) {
                    R(0) = 0;
                    POP_RETURN();
                }
                start[0] = R(0);
                start[1] = 0;
                start[2] = 0;
                R(5) += i + 1;
                if (is_separator(mem_read8(R(5)))) R(5) += 1;
                prefixed = true;
                break;
            }
        }
        if (!prefixed) {
            for (int w = 0; w < 3; w++) start[w] = mem_read32(FS_CURRENT_DIR + 4 * (u32)w);
        }
    }
    mem_write32(R(4) + H_ARCHIVE, start[0]);
    mem_write32(R(4) + H_ARG3, R(5));
    for (int w = 0; w < 3; w++) mem_write32(R(4) + H_ARG0 + 4 * (u32)w, start[w]);
    if (R(7) != 0) {
        mem_write32(R(4) + H_ARG4, 1);
        mem_write32(R(4) + H_ARG5, R(7));
    } else {
        mem_write32(R(4) + H_ARG4, 0);
        mem_write32(R(4) + H_ARG5, R(6));
    }
    R(0) = R(4);
    R(1) = FS_CMD_FIND_PATH;
    CALL(fs_run_command);
    POP_RETURN();
}

// r0 = handle, r1 = destination, r2 = length, r3 = asynchronous flag. The
// length is clamped to what is left of the file. Synchronous: the bytes
// read, or -1; asynchronous: the clamped length at once.
GUEST_FN(main, 0x02041D48, THUMB, fs_read_core) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(7) = R(3);
    R(5) = mem_read32(R(4) + H_POSITION);
    const u32 left = mem_read32(R(4) + H_END) - R(5);
    u32 n = (i32)R(2) > (i32)left ? left : R(2);
    if ((i32)n < 0) n = 0;
    R(6) = n;
    mem_write32(R(4) + H_ARG0, R(1));
    mem_write32(R(4) + H_ARG1, R(2));
    mem_write32(R(4) + H_ARG2, R(6));
    if (R(7) == 0) mem_write32(R(4) + H_STATUS, mem_read32(R(4) + H_STATUS) | HS_SYNC);
    R(0) = R(4);
    R(1) = FS_CMD_READ;
    CALL(fs_run_command);
    if (R(7) != 0) {
        R(0) = R(6);
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(fs_wait);
    R(0) = R(0) == 0 ? 0xFFFFFFFF : mem_read32(R(4) + H_POSITION) - R(5);
    POP_RETURN();
}

// r0 = FsFileId output, r1 = path: a file found through a handle of its own.
GUEST_FN(main, 0x02041D98, THUMB, fs_path_to_file_id) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 handle = SP_ALLOC(HANDLE_SIZE);
    R(0) = handle;
    CALL(fs_init_file);
    R(0) = handle;
    R(1) = R(5);
    R(2) = R(4);
    R(3) = 0;
    CALL(fs_find_path);
    SP_FREE(HANDLE_SIZE);
    POP_RETURN();
}

// r0 = handle, r1 = archive, r2 = start, r3 = end, stack: file id.
GUEST_FN(main, 0x02041DC4, THUMB, fs_open_file_range) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + H_ARCHIVE, R(1));
    mem_write32(R(4) + H_ARG0, R(2));
    mem_write32(R(4) + H_ARG1, R(3));
    mem_write32(R(4) + H_ARG2, STACK_ARG(4));
    R(1) = FS_CMD_OPEN_RANGE;
    CALL(fs_run_command);
    if (R(0) != 0) mem_write32(R(4) + H_STATUS, (mem_read32(R(4) + H_STATUS) & ~HS_DIR) | HS_FILE);
    POP_RETURN();
}

// r0 = handle, r1 = archive (0: fails at once), r2 = file id.
GUEST_FN(main, 0x02041DF0, THUMB, fs_open_file_by_id) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(1) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write32(R(4) + H_ARCHIVE, R(1));
    mem_write32(R(4) + H_ARG0, R(1));
    mem_write32(R(4) + H_ARG1, R(2));
    R(1) = FS_CMD_OPEN_BY_ID;
    CALL(fs_run_command);
    if (R(0) != 0) mem_write32(R(4) + H_STATUS, (mem_read32(R(4) + H_STATUS) & ~HS_DIR) | HS_FILE);
    POP_RETURN();
}

// r0 = handle, r1 = path.
GUEST_FN(main, 0x02041E38, THUMB, fs_open_file) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 id = SP_ALLOC(8);
    R(0) = id;
    CALL(fs_path_to_file_id);
    if (R(0) != 0) {
        R(0) = R(4);
        R(1) = mem_read32(id + 0);
        R(2) = mem_read32(id + 4);
        CALL(fs_open_file_by_id);
    }
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02041E64, THUMB, fs_close_file) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = FS_CMD_CLOSE;
    CALL(fs_run_command);
    if (R(0) != 0) {
        mem_write32(R(4) + H_ARCHIVE, 0);
        mem_write32(R(4) + H_COMMAND, FS_CMD_NONE);
        mem_write32(R(4) + H_STATUS, mem_read32(R(4) + H_STATUS) & ~(HS_FILE | HS_DIR));
    }
    POP_RETURN();
}

// r0 = handle: waits for its command. A command still queued becomes
// synchronous and runs in this thread once the archive hands it over; 1 when
// the result is 0.
GUEST_FN(main, 0x02041E8C, THUMB, fs_wait) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    bool run_here = false;
    const u32 status = mem_read32(R(4) + H_STATUS);
    if ((status & HS_BUSY) && !(status & (HS_SYNC | HS_OPERATING))) {
        mem_write32(R(4) + H_STATUS, status | HS_SYNC);
        // A cancel may end the command before it is handed over.
        while ((mem_read32(R(4) + H_STATUS) & (HS_OPERATING | HS_BUSY)) == HS_BUSY) {
            LOOP_BACK();
            R(0) = R(4) + H_QUEUE;
            CALL(os_sleep_thread);
        }
        run_here = (mem_read32(R(4) + H_STATUS) & HS_BUSY) != 0;
    } else if (status & HS_BUSY) {
        while (mem_read32(R(4) + H_STATUS) & HS_BUSY) {
            LOOP_BACK();
            R(0) = R(4) + H_QUEUE;
            CALL(os_sleep_thread);
        }
    }
    IRQ_RESTORE(R(5));
    if (run_here) {
        R(0) = R(4);
        CALL(fs_run_sync);
        POP_RETURN();
    }
    R(0) = mem_read32(R(4) + H_RESULT) == FS_OK ? 1 : 0;
    POP_RETURN();
}

// r0 = handle: a busy command is marked for cancelling; the archive drops it
// when it next picks a command.
GUEST_FN(main, 0x02041F24, THUMB, fs_cancel) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (mem_read32(R(4) + H_STATUS) & HS_BUSY) {
        mem_write32(R(4) + H_STATUS, mem_read32(R(4) + H_STATUS) | HS_CANCEL);
        const u32 archive = mem_read32(R(4) + H_ARCHIVE);
        mem_write32(archive + A_FLAGS, mem_read32(archive + A_FLAGS) | AF_CANCEL);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

GUEST_FN(main, 0x02041F54, THUMB, fs_read_file_async) {
    R(3) = 1;
    TAIL(fs_read_core);
}

GUEST_FN(main, 0x02041F60, THUMB, fs_read_file) {
    R(3) = 0;
    TAIL(fs_read_core);
}

// r0 = handle, r1 = offset, r2 = origin (0 start, 1 current, 2 end): the
// position, kept inside the file. 0 for another origin.
GUEST_FN(main, 0x02041F6C, THUMB, fs_seek) {
    const u32 h = R(0);
    u32 base;
    switch (R(2)) {
    case 0: base = mem_read32(h + H_START); break;
    case 1: base = mem_read32(h + H_POSITION); break;
    case 2: base = mem_read32(h + H_END); break;
    default: R(0) = 0; RETURN();
    }
    u32 p = base + R(1);
    if ((i32)p < (i32)mem_read32(h + H_START)) p = mem_read32(h + H_START);
    if ((i32)p > (i32)mem_read32(h + H_END)) p = mem_read32(h + H_END);
    mem_write32(h + H_POSITION, p);
    R(0) = 1;
    RETURN();
}

// r0 = path: the directory it names becomes the current directory.
GUEST_FN(main, 0x02041FA8, THUMB, fs_change_dir) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 handle = SP_ALLOC(HANDLE_SIZE + 12);
    const u32 position = handle + HANDLE_SIZE;
    R(0) = handle;
    CALL(fs_init_file);
    R(0) = handle;
    R(1) = R(4);
    R(2) = 0;
    R(3) = position;
    CALL(fs_find_path);
    if (R(0) != 0) {
        for (u32 o = 0; o < 12; o += 4) mem_write32(FS_CURRENT_DIR + o, mem_read32(position + o));
    }
    SP_FREE(HANDLE_SIZE + 12);
    POP_RETURN();
}

// ---- The cartridge archive --------------------------------------------------------

// Completion callback of a card read: r0 = the archive. 5 when the card has
// been pulled out, else 0.
GUEST_FN(main, 0x02041FE0, THUMB, rom_read_done) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(card_is_pulled_out);
    R(1) = R(0) != 0 ? FS_ERROR : FS_OK;
    R(0) = R(4);
    CALL(arc_notify_done);
    POP_RETURN();
}

// Read function: an asynchronous card ROM read that completes the command
// from its callback.
GUEST_FN(main, 0x02041FFC, THUMB, rom_read) {
    PUSH(4, LR);
    R(4) = R(0);
    SP_ALLOC(12);
    mem_write32(SP + 0, FN_PTR(rom_read_done));
    mem_write32(SP + 4, R(4));
    mem_write32(SP + 8, 1);
    const u32 destination = R(1);
    R(1) = R(2);
    R(2) = destination;
    R(0) = mem_read32(RS_DMA);
    CALL(card_read_rom);
    SP_FREE(12);
    R(0) = FS_ASYNC;
    POP_RETURN();
}

GUEST_FN(main, 0x02042028, THUMB, rom_write) {
    R(0) = FS_FAILURE;
    RETURN();
}

// Procedure: writes are unsupported; activate and idle take and release
// the card for ROM access.
GUEST_FN(main, 0x0204202C, THUMB, rom_proc) {
    PUSH(LR);
    switch (R(1)) {
    case FS_CMD_WRITE: R(0) = FS_UNSUPPORTED; break;
    case FS_CMD_ACTIVATE:
        R(0) = mem_read32(RS_LOCK_ID);
        CALL(card_lock_rom);
        R(0) = FS_OK;
        break;
    case FS_CMD_IDLE:
        R(0) = mem_read32(RS_LOCK_ID);
        CALL(card_unlock_rom);
        R(0) = FS_OK;
        break;
    default: R(0) = FS_NOT_HANDLED; break;
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02042068, THUMB, rom_read_none) {
    R(0) = FS_FAILURE;
    RETURN();
}

GUEST_FN(main, 0x0204206C, THUMB, rom_proc_none) {
    R(0) = FS_UNSUPPORTED;
    RETURN();
}

// r0 = DMA channel: the lock id, the card layer, the archive registered as
// the first one and loaded with the header's tables (a downloaded program
// gets an archive that refuses everything).
GUEST_FN(main, 0x02042070, THUMB, rom_archive_init) {
    PUSH(4, LR);
    mem_write32(RS_DMA, R(0));
    CALL(os_get_lock_id);
    mem_write32(RS_LOCK_ID, R(0));
    mem_write32(RS_OVT9, 0);
    mem_write32(RS_OVT9_SIZE, 0);
    mem_write32(RS_OVT7, 0);
    mem_write32(RS_OVT7_SIZE, 0);
    CALL(card_init);
    R(0) = ROM_ARCHIVE;
    CALL(arc_init);
    R(0) = ROM_ARCHIVE;
    R(1) = ROM_ARCHIVE_NAME;
    R(2) = 3;
    CALL(arc_register);
    SP_ALLOC(16);
    if (mem_read16(BOOT_TYPE) == BOOT_DOWNLOAD) {
        mem_write32(RS_OVT9, 0xFFFFFFFF);
        mem_write32(RS_OVT9_SIZE, 0);
        mem_write32(RS_OVT7, 0xFFFFFFFF);
        mem_write32(RS_OVT7_SIZE, 0);
        R(0) = ROM_ARCHIVE;
        R(1) = FN_PTR(rom_proc_none);
        R(2) = 0xFFFFFFFF;
        CALL(arc_set_proc);
        mem_write32(SP + 0, 0);
        mem_write32(SP + 4, 0);
        mem_write32(SP + 8, FN_PTR(rom_read_none));
        mem_write32(SP + 12, FN_PTR(rom_write));
        R(0) = ROM_ARCHIVE;
        R(1) = 0;
        R(2) = 0;
        R(3) = 0;
        CALL(arc_load);
    } else {
        R(0) = ROM_ARCHIVE;
        R(1) = FN_PTR(rom_proc);
        R(2) = (1u << FS_CMD_WRITE) | (1u << FS_CMD_ACTIVATE) | (1u << FS_CMD_IDLE);
        CALL(arc_set_proc);
        const u32 fnt = mem_read32(HEADER_FNT);
        const u32 fat = mem_read32(HEADER_FAT);
        if (fnt != 0 && fnt != 0xFFFFFFFF && fat != 0 && fat != 0xFFFFFFFF) {
            mem_write32(SP + 0, fnt);
            mem_write32(SP + 4, mem_read32(HEADER_FNT_SIZE));
            mem_write32(SP + 8, FN_PTR(rom_read));
            mem_write32(SP + 12, FN_PTR(rom_write));
            R(0) = ROM_ARCHIVE;
            R(1) = 0;
            R(2) = fat;
            R(3) = mem_read32(HEADER_FAT_SIZE);
            CALL(arc_load);
        }
    }
    SP_FREE(16);
    POP_RETURN();
}
