// Guest records of the file system, shared by its source files: the archive
// record, the file handle, the directory position and entry, and the
// file-system globals. Offsets are the guest program's memory format.
#pragma once
#include "types.h"

enum : u32 {
    // FsArchive (92 bytes)
    A_NAME = 0,
    A_NEXT = 4,
    A_PREV = 8,
    A_SYNC_QUEUE = 12,
    A_STATUS_QUEUE = 20,
    A_FLAGS = 28,
    A_ANCHOR = 32,        // list node whose next word is A_FIRST
    A_FIRST = 36,         // first pending handle
    A_BASE = 40,
    A_FAT = 44,
    A_FAT_SIZE = 48,
    A_FNT = 52,
    A_FNT_SIZE = 56,
    A_SAVED_FAT = 60,
    A_SAVED_FNT = 64,
    A_TABLE_MEMORY = 68,
    A_READ = 72,
    A_WRITE = 76,
    A_TABLE_READ = 80,
    A_PROC = 84,
    A_PROC_MASK = 88,
    ARCHIVE_SIZE = 92,

    AF_REGISTERED = 0x001,
    AF_LOADED = 0x002,
    AF_PRELOADED = 0x004,
    AF_SUSPENDED = 0x008,
    AF_RUNNING = 0x010,
    AF_CANCEL = 0x020,
    AF_SUSPENDING = 0x040,
    AF_ENDING = 0x080,
    AF_ASYNC_IN = 0x100,
    AF_SYNC_IN = 0x200,

    // FileHandle (72 bytes)
    H_PREV = 0,
    H_NEXT = 4,
    H_ARCHIVE = 8,
    H_STATUS = 12,
    H_COMMAND = 16,
    H_RESULT = 20,
    H_QUEUE = 24,
    H_FILE_ID = 32,       // open file: id, start, end, position
    H_START = 36,
    H_END = 40,
    H_POSITION = 44,
    H_DIR_INDEX = 36,     // open directory: u16 index, u16 next file id,
    H_DIR_NEXT_ID = 38,   // FNT position of the next entry, parent index
    H_DIR_POSITION = 40,
    H_DIR_PARENT = 44,
    H_ARG0 = 48,
    H_ARG1 = 52,
    H_ARG2 = 56,
    H_ARG3 = 60,
    H_ARG4 = 64,
    H_ARG5 = 68,
    HANDLE_SIZE = 72,

    HS_BUSY = 0x01,
    HS_CANCEL = 0x02,
    HS_SYNC = 0x04,
    HS_ASYNC = 0x08,
    HS_FILE = 0x10,
    HS_DIR = 0x20,
    HS_OPERATING = 0x40,

    // Commands and results
    FS_CMD_READ = 0,
    FS_CMD_WRITE = 1,
    FS_CMD_SEEK_DIR = 2,
    FS_CMD_READ_DIR = 3,
    FS_CMD_FIND_PATH = 4,
    FS_CMD_GET_PATH = 5,
    FS_CMD_OPEN_BY_ID = 6,
    FS_CMD_OPEN_RANGE = 7,
    FS_CMD_CLOSE = 8,
    FS_CMD_ACTIVATE = 9,
    FS_CMD_IDLE = 10,
    FS_CMD_NONE = 14,

    FS_OK = 0,
    FS_FAILURE = 1,
    FS_BUSY = 2,
    FS_CANCELED = 3,
    FS_UNSUPPORTED = 4,
    FS_ERROR = 5,
    FS_ASYNC = 6,
    FS_DEFAULT = 7,
    FS_NOT_HANDLED = 8,

    // FsDirEntry (148 bytes)
    E_ID = 0,
    E_IS_DIR = 12,
    E_NAME_LENGTH = 16,
    E_NAME = 20,
    DIR_ENTRY_SIZE = 148,

    FS_ARCHIVE_LIST = 0x02076748,
    FS_CURRENT_DIR = 0x0207674C,    // FsDirPos, 12 bytes
    FS_DEFAULT_COMMANDS = 0x02056BEC,
    FS_PATH_SEPARATOR = 0x0205805C, // the 2 bytes after an archive name

    // Directory indexes are 12 bits: no directory chain is longer.
    FS_MAX_DEPTH = 0x1000,
};
