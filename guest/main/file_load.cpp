// Whole-file loading: a file or an archive read into a heap block or a
// caller's buffer, and the allocation entry behind every heap the game
// names. The loaders note the path they are about to open, so that a fatal
// screen can name the file that was loading last.
#include "game_hooks.h"
#include "guest.h"

namespace {
constexpr u32 ERROR_REPORT_INFO = 0x020631C0;
constexpr u32 FILE_RECORD_SIZE = 72;
// Outgoing stack arguments (five words) below the file record.
constexpr u32 FRAME = 24 + FILE_RECORD_SIZE;
constexpr u32 ARCHIVE_HEADER = 112;
constexpr u32 TAG_EXPH = 0x45585048, TAG_FRMH = 0x46524D48, TAG_UNSH = 0x554E5348;
// The out-of-memory report's source-name text and message format.
constexpr u32 ALLOC_SOURCE_TEXT = 0x0205769C, ALLOC_FORMAT_TEXT = 0x020576A8;
constexpr u32 ALLOC_REPORT_LINE = 163;

void put_read_args(u32 frame, u32 archive_mode, u32 size, u32 size_out, u32 dest, u32 capacity) {
    mem_write32(frame + 0, archive_mode);
    mem_write32(frame + 4, size);
    mem_write32(frame + 8, size_out);
    mem_write32(frame + 12, dest);
    mem_write32(frame + 16, capacity);
}
}  // namespace

// r0 tag (passed on), r1 heap, r2 path, r3 size output or 0; stack:
// alignment, compressed flag (u8), destination or 0, capacity.
GUEST_BODY(file_load_body) {
    const u32 tag = R(0), heap = R(1), path = R(2), size_out = R(3);
    const u32 align = STACK_ARG(4), compressed = STACK_ARG(5) & 0xFF;
    const u32 dest = STACK_ARG(6), capacity = STACK_ARG(7);
    PUSH(4, LR);
    mem_write32(ERROR_REPORT_INFO, path);
    if (size_out) mem_write32(size_out, 0);
    const u32 frame = SP_ALLOC(FRAME);
    const u32 file = frame + 24;
    R(0) = file;
    CALL(fs_init_file, 0x0202D3C8 | 1);
    R(0) = file;
    R(1) = path;
    CALL(fs_open_file, 0x0202D3D0 | 1);
    if (R(0) == 0) {
        SP_FREE(FRAME);
        R(0) = 0;
        POP_RETURN();
    }
    const u32 size = mem_read32(file + 40) - mem_read32(file + 36);
    u32 result = 0;
    if (size != 0) {
        if (compressed) {
            put_read_args(frame, 0, size, size_out, dest, capacity);
            R(0) = file;
            R(1) = tag;
            R(2) = heap;
            R(3) = align;
            CALL(file_read_to_buffer, 0x0202D3F4 | 1);
            result = R(0);
        } else {
            u32 block = 0;
            bool own = false;
            if (dest != 0) {
                if (size <= capacity) block = dest;
            } else {
                R(0) = tag;
                R(1) = heap;
                R(2) = size;
                R(3) = align;
                CALL(file_buf_alloc, 0x0202D410 | 1);
                block = R(0);
                own = true;
            }
            if (block != 0) {
                R(0) = file;
                R(1) = block;
                R(2) = size;
                CALL(fs_read_file, 0x0202D420 | 1);
                if (R(0) == 0xFFFFFFFF) {
                    if (own) {
                        R(0) = block;
                        CALL(file_buffer_free, 0x0202D42C | 1);
                    }
                } else {
                    result = block;
                    if (size_out) mem_write32(size_out, size);
                }
            }
        }
    }
    R(0) = file;
    CALL(fs_close_file, 0x0202D444 | 1);
    SP_FREE(FRAME);
    R(0) = result;
    POP_RETURN();
}

// Table entry: the runtime's file log wraps the loader.
GUEST_FN(main, 0x0202D3B8, THUMB, file_load) { hook_file_log(ctx, file_load_body); }

// r0 tag, r1 heap, r2 mount name, r3 path; stack: alignment, compressed
// flag, destination or 0, capacity. The block holds the 112-byte archive
// record and the image after it; its address is the archive's identity.
GUEST_FN(main, 0x0202D470, THUMB, arc_load_mount) {
    const u32 tag = R(0), heap = R(1), name = R(2), path = R(3);
    const u32 align = STACK_ARG(4), compressed = STACK_ARG(5) & 0xFF;
    const u32 dest = STACK_ARG(6), capacity = STACK_ARG(7);
    PUSH(4, LR);
    mem_write32(ERROR_REPORT_INFO, path);
    const u32 frame = SP_ALLOC(FRAME);
    const u32 file = frame + 24;
    R(0) = file;
    CALL(fs_init_file);
    R(0) = file;
    R(1) = path;
    CALL(fs_open_file);
    if (R(0) == 0) {
        SP_FREE(FRAME);
        R(0) = 0;
        POP_RETURN();
    }
    const u32 size = mem_read32(file + 40) - mem_read32(file + 36);
    u32 result = 0;
    if (size != 0) {
        u32 block = 0;
        if (compressed) {
            put_read_args(frame, 1, size, 0, dest, capacity);
            R(0) = file;
            R(1) = tag;
            R(2) = heap;
            R(3) = align;
            CALL(file_read_to_buffer);
            block = R(0);
        } else {
            const u32 need = ((size + 15) & ~15u) + ARCHIVE_HEADER;
            if (dest != 0) {
                if (need <= capacity) block = dest;
            } else {
                R(0) = tag;
                R(1) = heap;
                R(2) = need;
                R(3) = align;
                CALL(file_buf_alloc);
                block = R(0);
            }
            if (block != 0) {
                R(0) = file;
                R(1) = block + ARCHIVE_HEADER;
                R(2) = size;
                CALL(fs_read_file);
                if (R(0) == 0xFFFFFFFF) {
                    if (dest == 0) {
                        R(0) = block;
                        CALL(file_buffer_free);
                    }
                    block = 0;
                }
            }
        }
        if (block != 0) {
            R(0) = block;
            R(1) = name;
            R(2) = block + ARCHIVE_HEADER;
            CALL(arc_mount);
            if (R(0) != 0) result = block;
            if (result == 0 && dest == 0) {
                R(0) = block;
                CALL(file_buffer_free);
            }
        }
    }
    R(0) = file;
    CALL(fs_close_file);
    SP_FREE(FRAME);
    R(0) = result;
    POP_RETURN();
}

// The first six arguments of arc_load_mount; no destination.
GUEST_FN(main, 0x0202D594, THUMB, arc_load_default) {
    PUSH(4, LR);
    const u32 align = STACK_ARG(4), flag = STACK_ARG(5);
    SP_ALLOC(16);
    mem_write32(SP + 0, align);
    mem_write32(SP + 4, flag);
    mem_write32(SP + 8, 0);
    mem_write32(SP + 12, 0);
    CALL(arc_load_mount);
    SP_FREE(16);
    POP_RETURN();
}

// (name, path, destination, capacity; stack: compressed flag): heap 0 and
// alignment 16, for callers that bring their own buffer.
GUEST_FN(main, 0x0202D5B0, THUMB, arc_load_align16) {
    PUSH(4, LR);
    const u32 name = R(0), path = R(1), dest = R(2), capacity = R(3);
    const u32 flag = STACK_ARG(4);
    SP_ALLOC(16);
    mem_write32(SP + 0, 16);
    mem_write32(SP + 4, flag);
    mem_write32(SP + 8, dest);
    mem_write32(SP + 12, capacity);
    R(0) = 0;
    R(1) = 0;
    R(2) = name;
    R(3) = path;
    CALL(arc_load_mount);
    SP_FREE(16);
    POP_RETURN();
}

// r0 heap, r1 size, r2 alignment: the allocator of the heap's kind; no block
// stops the game with the out-of-memory screen naming the heap.
GUEST_FN(main, 0x0202E890, ARM, heap_alloc_any) {
    PUSH(4, LR);
    const u32 heap = R(0), size = R(1), align = R(2);
    const u32 tag = mem_read32(heap);
    u32 block = 0;
    if (tag == TAG_EXPH) {
        R(0) = heap;
        R(1) = size;
        R(2) = align;
        CALL(exp_heap_alloc);
        block = R(0);
    } else if (tag == TAG_FRMH) {
        R(0) = heap;
        R(1) = size;
        R(2) = align;
        CALL(frm_heap_alloc);
        block = R(0);
    } else if (tag == TAG_UNSH) {
        R(0) = heap;
        CALL(unit_heap_set_table);
        R(1) = size;
        CALL(unit_heap_set_alloc);
        block = R(0);
    }
    if (block != 0) {
        R(0) = block;
        POP_RETURN();
    }
    R(0) = heap;
    CALL(heap_name_for_error);
    const u32 heap_name = R(0);
    SP_ALLOC(8);
    mem_write32(SP, heap_name);
    R(0) = ERROR_REPORT_INFO;
    R(1) = ALLOC_SOURCE_TEXT;
    R(2) = ALLOC_REPORT_LINE;
    R(3) = ALLOC_FORMAT_TEXT;
    CALL(fatal_report);
    // The report never returns; a stand-in that does comes back with no block.
    SP_FREE(8);
    R(0) = 0;
    POP_RETURN();
}
