// File-system archives and their command engine. An archive is a named
// source of files with a name table, an allocation table and functions that
// move bytes between its address space and memory. Work on a file is a
// command on a file handle, queued on the handle's archive and run one at a
// time: in the calling thread (synchronous) or as a chain that continues
// from whatever context ends the previous command (asynchronous). An
// archive's procedure sees the commands of its mask first and may handle
// them, refuse them or hand them to the default routines.
#include "guest.h"
#include "fs_layout.h"

namespace {

u32 flags_of(u32 archive) { return mem_read32(archive + A_FLAGS); }
void set_flags(u32 archive, u32 bits) { mem_write32(archive + A_FLAGS, mem_read32(archive + A_FLAGS) | bits); }
void clear_flags(u32 archive, u32 bits) { mem_write32(archive + A_FLAGS, mem_read32(archive + A_FLAGS) & ~bits); }
void set_status(u32 handle, u32 bits) { mem_write32(handle + H_STATUS, mem_read32(handle + H_STATUS) | bits); }

}  // namespace

// ---- Ending a command and running one ----------------------------------------------

// r0 = handle, r1 = result: out of its list, busy and the run bits cleared,
// the result stored, its waiters woken.
GUEST_FN(main, 0x02040D50, THUMB, fs_end_command) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = IRQ_DISABLE();
    const u32 prev = mem_read32(R(4) + H_PREV);
    const u32 next = mem_read32(R(4) + H_NEXT);
    if (prev != 0) mem_write32(prev + H_NEXT, next);
    if (next != 0) mem_write32(next + H_PREV, prev);
    mem_write32(R(4) + H_PREV, 0);
    mem_write32(R(4) + H_NEXT, 0);
    mem_write32(R(4) + H_STATUS, mem_read32(R(4) + H_STATUS) & ~0x4Fu);
    mem_write32(R(4) + H_RESULT, R(5));
    R(0) = R(4) + H_QUEUE;
    CALL(os_wakeup_queue);
    IRQ_RESTORE(R(6));
    POP_RETURN();
}

// r0 = handle, r1 = command: through the archive's procedure when its mask
// asks for the command, else (or when it answers 7 or 8) through the default
// routine. An answer of 6 continues later: a synchronous command waits here
// for it, an asynchronous one stays open until arc_notify_done.
GUEST_FN(main, 0x02040D8C, THUMB, fs_execute_command) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(R(4) + H_ARCHIVE);
    const bool sync = (mem_read32(R(4) + H_STATUS) & HS_SYNC) != 0;
    const u32 bit = lsl_reg(1, R(5));
    set_flags(R(6), sync ? AF_SYNC_IN : AF_ASYNC_IN);
    u32 result = FS_DEFAULT;
    if (mem_read32(R(6) + A_PROC_MASK) & bit) {
        R(0) = R(4);
        R(1) = R(5);
        CALL_REG(mem_read32(R(6) + A_PROC));
        result = R(0);
        if (result == FS_NOT_HANDLED) {
            mem_write32(R(6) + A_PROC_MASK, mem_read32(R(6) + A_PROC_MASK) & ~bit);
            result = FS_DEFAULT;
        }
    }
    if (result == FS_DEFAULT) {
        R(0) = R(4);
        CALL_REG(mem_read32(FS_DEFAULT_COMMANDS + 4 * R(5)));
        result = R(0);
    }
    if (result == FS_ASYNC) {
        if (!sync) {
            R(0) = result;
            POP_RETURN();
        }
        R(7) = IRQ_DISABLE();
        while (flags_of(R(6)) & AF_SYNC_IN) {
            LOOP_BACK();
            R(0) = R(6) + A_SYNC_QUEUE;
            CALL(os_sleep_thread);
        }
        result = mem_read32(R(4) + H_RESULT);
        IRQ_RESTORE(R(7));
    }
    R(7) = result;
    if (sync) {
        clear_flags(R(6), AF_SYNC_IN);
        mem_write32(R(4) + H_RESULT, R(7));
    } else {
        clear_flags(R(6), AF_ASYNC_IN);
        R(0) = R(4);
        R(1) = R(7);
        CALL(fs_end_command);
    }
    R(0) = R(7);
    POP_RETURN();
}

// ---- Archive list ------------------------------------------------------------------

// r0 = name, r1 = length (1-3): up to three characters, A-Z lowered, first
// in the low byte, stopping at a NUL. 0 for any other length.
GUEST_FN(main, 0x020414CC, THUMB, arc_pack_name) {
    const u32 name = R(0);
    const i32 length = (i32)R(1);
    R(0) = 0;
    if (length > 3 || length <= 0) RETURN();
    u32 packed = 0;
    for (i32 i = 0; i < length; i++) {
        LOOP_BACK();
        u32 c = mem_read8(name + (u32)i);
        if (c == 0) break;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        packed |= c << (8 * i);
    }
    R(0) = packed;
    RETURN();
}

// Memory archives: offsets are relative to the base; table reads take the
// offset as a guest address (tables preloaded into memory).
GUEST_FN(main, 0x02041500, THUMB, arc_mem_read) {
    PUSH(LR);
    const u32 destination = R(1);
    R(0) = mem_read32(R(0) + A_BASE) + R(2);
    R(1) = destination;
    R(2) = R(3);
    CALL(cpu_copy8);
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x02041510, THUMB, arc_mem_write) {
    PUSH(LR);
    const u32 destination = mem_read32(R(0) + A_BASE) + R(2);
    R(0) = R(1);
    R(1) = destination;
    R(2) = R(3);
    CALL(cpu_copy8);
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x02041524, THUMB, arc_mem_table_read) {
    PUSH(LR);
    const u32 destination = R(1);
    R(0) = R(2);
    R(1) = destination;
    R(2) = R(3);
    CALL(cpu_copy8);
    R(0) = 0;
    POP_RETURN();
}

// r0 = archive. Settles pending cancels, then hands out the first pending
// handle (activating the archive when it was idle); with nothing to do, or
// while suspending, it goes idle (and suspended). Returns a handle to run
// asynchronously, or 0.
GUEST_FN(main, 0x02041534, THUMB, arc_next_command) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (flags_of(R(4)) & AF_CANCEL) {
        clear_flags(R(4), AF_CANCEL);
        R(6) = mem_read32(R(4) + A_FIRST);
        while (R(6) != 0) {
            LOOP_BACK();
            R(7) = mem_read32(R(6) + H_NEXT);
            if (mem_read32(R(6) + H_STATUS) & HS_CANCEL) {
                R(0) = R(6);
                R(1) = FS_CANCELED;
                CALL(fs_end_command);
            }
            R(6) = R(7);
        }
    }
    R(6) = mem_read32(R(4) + A_FIRST);
    u32 result = 0;
    if (!(flags_of(R(4)) & (AF_SUSPENDING | AF_SUSPENDED)) && R(6) != 0) {
        if (!(flags_of(R(4)) & AF_RUNNING)) {
            set_flags(R(4), AF_RUNNING);
            IRQ_RESTORE(R(5));
            if (mem_read32(R(4) + A_PROC_MASK) & (1u << FS_CMD_ACTIVATE)) {
                R(0) = R(6);
                R(1) = FS_CMD_ACTIVATE;
                CALL_REG(mem_read32(R(4) + A_PROC));
            }
            R(5) = IRQ_DISABLE();
        }
        set_status(R(6), HS_OPERATING);
        if (mem_read32(R(6) + H_STATUS) & HS_SYNC) {
            R(0) = R(6) + H_QUEUE;
            CALL(os_wakeup_queue);
        } else {
            result = R(6);
        }
    } else {
        if (flags_of(R(4)) & AF_RUNNING) {
            clear_flags(R(4), AF_RUNNING);
            if (mem_read32(R(4) + A_PROC_MASK) & (1u << FS_CMD_IDLE)) {
                R(7) = SP_ALLOC(HANDLE_SIZE);
                R(0) = R(7);
                CALL(fs_init_file);
                mem_write32(R(7) + H_ARCHIVE, R(4));
                R(0) = R(7);
                R(1) = FS_CMD_IDLE;
                CALL_REG(mem_read32(R(4) + A_PROC));
                SP_FREE(HANDLE_SIZE);
            }
        }
        if (flags_of(R(4)) & AF_SUSPENDING) {
            clear_flags(R(4), AF_SUSPENDING);
            set_flags(R(4), AF_SUSPENDED);
            R(0) = R(4) + A_STATUS_QUEUE;
            CALL(os_wakeup_queue);
        }
    }
    IRQ_RESTORE(R(5));
    R(0) = result;
    POP_RETURN();
}

// r0 = handle: runs asynchronous commands one after another until one
// continues later (6) or the archive has nothing more for this context.
GUEST_FN(main, 0x020416A0, THUMB, fs_process_async) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    while (R(4) != 0) {
        LOOP_BACK();
        R(5) = IRQ_DISABLE();
        set_status(R(4), HS_OPERATING);
        if (mem_read32(R(4) + H_STATUS) & HS_SYNC) {
            R(0) = R(4) + H_QUEUE;
            CALL(os_wakeup_queue);
            IRQ_RESTORE(R(5));
            break;
        }
        set_status(R(4), HS_ASYNC);
        IRQ_RESTORE(R(5));
        R(0) = R(4);
        R(1) = mem_read32(R(4) + H_COMMAND);
        CALL(fs_execute_command);
        if (R(0) == FS_ASYNC) break;
        R(0) = mem_read32(R(4) + H_ARCHIVE);
        CALL(arc_next_command);
        R(4) = R(0);
    }
    POP_RETURN();
}

// r0 = handle: its command in the calling thread, then the archive's next.
GUEST_FN(main, 0x02041700, THUMB, fs_run_sync) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = mem_read32(R(4) + H_COMMAND);
    CALL(fs_execute_command);
    R(1) = R(0);
    R(0) = R(4);
    CALL(fs_end_command);
    R(0) = mem_read32(R(4) + H_ARCHIVE);
    CALL(arc_next_command);
    if (R(0) != 0) CALL(fs_process_async);
    R(0) = mem_read32(R(4) + H_RESULT) == FS_OK ? 1 : 0;
    POP_RETURN();
}

// r0 = handle, r1 = command: queues the command on the handle's archive and
// starts it when the archive is idle. Commands 2-8 always run in the caller.
GUEST_FN(main, 0x02041730, THUMB, fs_run_command) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(R(4) + H_ARCHIVE);
    mem_write32(R(4) + H_COMMAND, R(5));
    mem_write32(R(4) + H_RESULT, FS_BUSY);
    set_status(R(4), HS_BUSY);
    R(7) = IRQ_DISABLE();
    if (flags_of(R(6)) & AF_ENDING) {
        R(0) = R(4);
        R(1) = FS_CANCELED;
        CALL(fs_end_command);
        IRQ_RESTORE(R(7));
        R(0) = 0;
        POP_RETURN();
    }
    if (lsl_reg(1, R(5)) & 0x1FC) set_status(R(4), HS_SYNC);

    const u32 prev = mem_read32(R(4) + H_PREV);
    const u32 next = mem_read32(R(4) + H_NEXT);
    if (prev != 0) mem_write32(prev + H_NEXT, next);
    if (next != 0) mem_write32(next + H_PREV, prev);
    u32 node = R(6) + A_ANCHOR;
    while (mem_read32(node + H_NEXT) != 0) {
        LOOP_BACK();
        node = mem_read32(node + H_NEXT);
    }
    mem_write32(node + H_NEXT, R(4));
    mem_write32(R(4) + H_PREV, node);
    mem_write32(R(4) + H_NEXT, 0);

    const bool sync = (mem_read32(R(4) + H_STATUS) & HS_SYNC) != 0;
    if (flags_of(R(6)) & (AF_SUSPENDED | AF_RUNNING)) {
        if (!sync) {
            IRQ_RESTORE(R(7));
            R(0) = 1;
            POP_RETURN();
        }
        // Wait for the archive to hand the command to this thread. A cancel
        // may end it first: then there is nothing left to run.
        while ((mem_read32(R(4) + H_STATUS) & (HS_OPERATING | HS_BUSY)) == HS_BUSY) {
            LOOP_BACK();
            R(0) = R(4) + H_QUEUE;
            CALL(os_sleep_thread);
        }
        IRQ_RESTORE(R(7));
        if (!(mem_read32(R(4) + H_STATUS) & HS_BUSY)) {
            R(0) = mem_read32(R(4) + H_RESULT) == FS_OK ? 1 : 0;
            POP_RETURN();
        }
        R(0) = R(4);
        CALL(fs_run_sync);
        POP_RETURN();
    }
    set_flags(R(6), AF_RUNNING);
    IRQ_RESTORE(R(7));
    if (mem_read32(R(6) + A_PROC_MASK) & (1u << FS_CMD_ACTIVATE)) {
        R(0) = R(4);
        R(1) = FS_CMD_ACTIVATE;
        CALL_REG(mem_read32(R(6) + A_PROC));
    }
    R(7) = IRQ_DISABLE();
    set_status(R(4), HS_OPERATING);
    IRQ_RESTORE(R(7));
    R(0) = R(4);
    if (sync) {
        CALL(fs_run_sync);
        POP_RETURN();
    }
    CALL(fs_process_async);
    R(0) = 1;
    POP_RETURN();
}

// r0 = archive: cleared, with empty thread queues.
GUEST_FN(main, 0x02041850, THUMB, arc_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 0;
    R(2) = ARCHIVE_SIZE;
    CALL(cpu_fill8);
    mem_write32(R(4) + A_SYNC_QUEUE, 0);
    mem_write32(R(4) + A_SYNC_QUEUE + 4, 0);
    mem_write32(R(4) + A_STATUS_QUEUE, 0);
    mem_write32(R(4) + A_STATUS_QUEUE + 4, 0);
    POP_RETURN();
}

// r0 = name, r1 = length: the registered archive of that name, or 0.
GUEST_FN(main, 0x02041868, THUMB, arc_find) {
    PUSH(4, 5, LR);
    CALL(arc_pack_name);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    u32 archive = mem_read32(FS_ARCHIVE_LIST);
    while (archive != 0 && mem_read32(archive + A_NAME) != R(4)) {
        LOOP_BACK();
        archive = mem_read32(archive + A_NEXT);
    }
    R(4) = archive;
    IRQ_RESTORE(R(5));
    R(0) = R(4);
    POP_RETURN();
}

// r0 = archive, r1 = name, r2 = length: appended to the list under its
// packed name; 0 when the name is taken. The first archive also becomes the
// current directory's.
GUEST_FN(main, 0x02041894, THUMB, arc_register) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = IRQ_DISABLE();
    R(0) = R(5);
    R(1) = R(6);
    CALL(arc_find);
    u32 result = 0;
    if (R(0) == 0) {
        u32 last = mem_read32(FS_ARCHIVE_LIST);
        if (last == 0) {
            mem_write32(FS_ARCHIVE_LIST, R(4));
            mem_write32(FS_CURRENT_DIR + 0, R(4));
            mem_write32(FS_CURRENT_DIR + 4, 0);
            mem_write32(FS_CURRENT_DIR + 8, 0);
        } else {
            while (mem_read32(last + A_NEXT) != 0) {
                LOOP_BACK();
                last = mem_read32(last + A_NEXT);
            }
            mem_write32(last + A_NEXT, R(4));
            mem_write32(R(4) + A_PREV, last);
        }
        R(0) = R(5);
        R(1) = R(6);
        CALL(arc_pack_name);
        mem_write32(R(4) + A_NAME, R(0));
        set_flags(R(4), AF_REGISTERED);
        result = 1;
    }
    R(5) = result;
    IRQ_RESTORE(R(7));
    R(0) = R(5);
    POP_RETURN();
}

// r0 = archive: out of the list. A current directory inside it moves to the
// root of the first archive.
GUEST_FN(main, 0x020418F8, THUMB, arc_list_remove) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + A_NAME) == 0) POP_RETURN();
    R(5) = IRQ_DISABLE();
    const u32 next = mem_read32(R(4) + A_NEXT);
    const u32 prev = mem_read32(R(4) + A_PREV);
    if (next != 0) mem_write32(next + A_PREV, prev);
    if (prev != 0) mem_write32(prev + A_NEXT, next);
    if (mem_read32(FS_ARCHIVE_LIST) == R(4)) mem_write32(FS_ARCHIVE_LIST, next);
    mem_write32(R(4) + A_NAME, 0);
    mem_write32(R(4) + A_PREV, 0);
    mem_write32(R(4) + A_NEXT, 0);
    clear_flags(R(4), AF_REGISTERED);
    if (mem_read32(FS_CURRENT_DIR) == R(4)) {
        mem_write32(FS_CURRENT_DIR + 0, mem_read32(FS_ARCHIVE_LIST));
        mem_write32(FS_CURRENT_DIR + 4, 0);
        mem_write32(FS_CURRENT_DIR + 8, 0);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = archive, r1 = base, r2 = FAT offset, r3 = FAT size; stack: FNT
// offset, FNT size, read function, write function (0: the memory ones).
GUEST_FN(main, 0x02041948, THUMB, arc_load) {
    const u32 a = R(0);
    mem_write32(a + A_BASE, R(1));
    mem_write32(a + A_FAT, R(2));
    mem_write32(a + A_SAVED_FAT, R(2));
    mem_write32(a + A_FAT_SIZE, R(3));
    mem_write32(a + A_FNT, STACK_ARG(4));
    mem_write32(a + A_SAVED_FNT, STACK_ARG(4));
    mem_write32(a + A_FNT_SIZE, STACK_ARG(5));
    const u32 read = STACK_ARG(6) != 0 ? STACK_ARG(6) : FN_PTR(arc_mem_read);
    const u32 write = STACK_ARG(7) != 0 ? STACK_ARG(7) : FN_PTR(arc_mem_write);
    mem_write32(a + A_READ, read);
    mem_write32(a + A_WRITE, write);
    mem_write32(a + A_TABLE_READ, read);
    mem_write32(a + A_TABLE_MEMORY, 0);
    set_flags(a, AF_LOADED);
    R(0) = 1;
    RETURN();
}

// r0 = archive: every queued command ends with 3 and the archive is
// unloaded; it stays registered.
GUEST_FN(main, 0x0204198C, THUMB, arc_end) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (flags_of(R(4)) & AF_LOADED) {
        R(0) = R(4);
        CALL(arc_suspend);
        R(6) = R(0);
        set_flags(R(4), AF_ENDING);
        R(7) = mem_read32(R(4) + A_FIRST);
        while (R(7) != 0) {
            LOOP_BACK();
            const u32 next = mem_read32(R(7) + H_NEXT);
            R(0) = R(7);
            R(1) = FS_CANCELED;
            CALL(fs_end_command);
            R(7) = next;
        }
        mem_write32(R(4) + A_FIRST, 0);
        if (R(6) == 1) {
            R(0) = R(4);
            CALL(arc_resume);
        }
        for (u32 o = A_BASE; o <= A_SAVED_FNT; o += 4) {
            LOOP_BACK();
            mem_write32(R(4) + o, 0);
        }
        clear_flags(R(4), AF_LOADED | AF_ENDING | AF_CANCEL);
    }
    IRQ_RESTORE(R(5));
    R(0) = 1;
    POP_RETURN();
}

// r0 = archive, r1 = memory, r2 = its size: both tables read into the memory
// when it is large enough; returns the size needed either way.
GUEST_FN(main, 0x02041A00, THUMB, arc_load_table) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 fat_size = mem_read32(R(4) + A_FAT_SIZE);
    const u32 fnt_size = mem_read32(R(4) + A_FNT_SIZE);
    R(6) = (fat_size + fnt_size + 63) & ~31u;
    if (R(6) <= R(2)) {
        R(7) = (R(5) + 31) & ~31u;
        const u32 handle = SP_ALLOC(HANDLE_SIZE + 8) + 8;  // below it the stack argument
        const u32 table_offsets[2] = {A_FAT, A_FNT};
        const u32 sizes[2] = {fat_size, fnt_size};
        for (int t = 0; t < 2; t++) {
            LOOP_BACK();
            R(0) = handle;
            CALL(fs_init_file);
            const u32 offset = mem_read32(R(4) + table_offsets[t]);
            mem_write32(SP, 0xFFFFFFFF);  // file id
            R(0) = handle;
            R(1) = R(4);
            R(2) = offset;
            R(3) = offset + sizes[t];
            CALL(fs_open_file_range);
            R(0) = handle;
            R(1) = R(7);
            R(2) = sizes[t];
            CALL(fs_read_file);
            if ((i32)R(0) < 0) {
                R(0) = R(7);
                R(1) = 0;
                R(2) = sizes[t];
                CALL(cpu_fill8);
            }
            R(0) = handle;
            CALL(fs_close_file);
            mem_write32(R(4) + table_offsets[t], R(7));
            R(7) += sizes[t];
        }
        SP_FREE(HANDLE_SIZE + 8);
        mem_write32(R(4) + A_TABLE_MEMORY, R(5));
        mem_write32(R(4) + A_TABLE_READ, FN_PTR(arc_mem_table_read));
        set_flags(R(4), AF_PRELOADED);
    }
    R(0) = R(6);
    POP_RETURN();
}

// r0 = archive: table reads go back to the archive; returns the memory that
// held the tables, or 0.
GUEST_FN(main, 0x02041AB4, THUMB, arc_unload_table) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(6) = 0;
    if (flags_of(R(4)) & AF_LOADED) {
        CALL(arc_suspend);
        R(5) = R(0);
        if (flags_of(R(4)) & AF_PRELOADED) {
            clear_flags(R(4), AF_PRELOADED);
            R(6) = mem_read32(R(4) + A_TABLE_MEMORY);
            mem_write32(R(4) + A_TABLE_MEMORY, 0);
            mem_write32(R(4) + A_FAT, mem_read32(R(4) + A_SAVED_FAT));
            mem_write32(R(4) + A_FNT, mem_read32(R(4) + A_SAVED_FNT));
            mem_write32(R(4) + A_TABLE_READ, mem_read32(R(4) + A_READ));
        }
        if (R(5) == 1) {
            R(0) = R(4);
            CALL(arc_resume);
        }
    }
    R(0) = R(6);
    POP_RETURN();
}

// r0 = archive: stops command processing after the running command; 1 when
// it was not suspended before.
GUEST_FN(main, 0x02041B0C, THUMB, arc_suspend) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(6) = 0;
    if (!(flags_of(R(4)) & AF_SUSPENDED)) {
        R(6) = 1;
        if (flags_of(R(4)) & AF_RUNNING) {
            set_flags(R(4), AF_SUSPENDING);
            while (flags_of(R(4)) & AF_SUSPENDING) {
                LOOP_BACK();
                R(0) = R(4) + A_STATUS_QUEUE;
                CALL(os_sleep_thread);
            }
        } else {
            set_flags(R(4), AF_SUSPENDED);
        }
    }
    IRQ_RESTORE(R(5));
    R(0) = R(6);
    POP_RETURN();
}

// r0 = archive: restarts command processing; 1 when it was not suspended.
GUEST_FN(main, 0x02041B88, THUMB, arc_resume) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(6) = 0;  // next handle
    u32 result = 1;
    if (flags_of(R(4)) & AF_SUSPENDED) {
        result = 0;
        clear_flags(R(4), AF_SUSPENDED);
        R(0) = R(4);
        CALL(arc_next_command);
        R(6) = R(0);
    }
    IRQ_RESTORE(R(5));
    if (R(6) != 0) {
        R(0) = R(6);
        CALL(fs_process_async);
    }
    R(0) = result;
    POP_RETURN();
}

// r0 = archive, r1 = procedure, r2 = mask: no mask means no procedure and
// the reverse.
GUEST_FN(main, 0x02041BD4, THUMB, arc_set_proc) {
    if (R(2) == 0) R(1) = 0;
    if (R(1) == 0) R(2) = 0;
    mem_write32(R(0) + A_PROC, R(1));
    mem_write32(R(0) + A_PROC_MASK, R(2));
    RETURN();
}

// r0 = archive, r1 = result: the end of an operation that answered 6. An
// asynchronous command ends and the chain continues here; a synchronous
// waiter gets the result and is woken.
GUEST_FN(main, 0x02041BE8, THUMB, arc_notify_done) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (flags_of(R(4)) & AF_ASYNC_IN) {
        clear_flags(R(4), AF_ASYNC_IN);
        R(0) = mem_read32(R(4) + A_FIRST);
        R(1) = R(5);
        CALL(fs_end_command);
        R(0) = R(4);
        CALL(arc_next_command);
        if (R(0) != 0) CALL(fs_process_async);
        POP_RETURN();
    }
    R(6) = IRQ_DISABLE();
    mem_write32(mem_read32(R(4) + A_FIRST) + H_RESULT, R(5));
    clear_flags(R(4), AF_SYNC_IN);
    R(0) = R(4) + A_SYNC_QUEUE;
    CALL(os_wakeup_queue);
    IRQ_RESTORE(R(6));
    POP_RETURN();
}
