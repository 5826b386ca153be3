// File loading around the game's loader: wrappers of file_load, the buffer
// allocation that stops the game when no heap can give one, the streamed
// LZ77 reader that decompresses a file while the next block is still being
// read, release of loaded buffers and archives, and files inside archives
// mounted from memory.
#include "guest.h"

namespace {

constexpr u32 TAG_EXPH = 0x45585048, TAG_FRMH = 0x46524D48;
constexpr u32 ERROR_SCREEN = 0x020631C0;          // its first word is the path being loaded
constexpr u32 ALLOC_FAIL_FILE = 0x0205761C, ALLOC_FAIL_FORMAT = 0x02057628;
constexpr u32 ALLOC_FAIL_LINE = 135;
constexpr u32 BOUNCE = 0x02062DC0;               // two halves of 512 bytes
constexpr u32 HALF = 512;
constexpr u32 ARCHIVE_RECORD = 112;              // the file system's record in front of an archive
constexpr u32 VRAM_LCDC = 0x06800000, VRAM_LCDC_END = 0x068A4000;

// FileHandle: +8 archive record, +36 start, +40 end. Archive record: +96
// FATB block (entries {start, end} from +12).
constexpr u32 FH_SIZE = 72;

}  // namespace

// file_buf_alloc(ignored, heap, size, alignment) -> a block of an expanded or
// frame heap; no block stops the game with the report of the file being
// loaded.
GUEST_FN(main, 0x0202D1C0, THUMB, file_buf_alloc) {
    PUSH(4, LR);
    const u32 heap = R(1);
    const u32 tag = mem_read32(heap);
    R(0) = heap;
    R(1) = R(2);
    R(2) = R(3);
    if (tag == TAG_EXPH) CALL(exp_heap_alloc);
    else if (tag == TAG_FRMH) CALL(frm_heap_alloc);
    else R(0) = 0;
    if (R(0) == 0) {
        R(0) = ERROR_SCREEN;
        R(1) = ALLOC_FAIL_FILE;
        R(2) = ALLOC_FAIL_LINE;
        R(3) = ALLOC_FAIL_FORMAT;
        CALL(error_report);
    }
    POP_RETURN();
}

// file_buffer_free(buffer): only blocks of expanded heaps go back.
GUEST_FN(main, 0x0202D218, THUMB, file_buffer_free) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (R(4) == 0) POP_RETURN();
    CALL(heap_find_owner);
    R(5) = R(0);
    if (R(5) != 0 && mem_read32(R(5)) == TAG_EXPH) {
        R(0) = R(5);
        R(1) = R(4);
        CALL(exp_heap_free);
    }
    POP_RETURN();
}

// file_read_to_buffer(open handle, ignored, heap, alignment, stack: archive
// flag, file size, size out, destination, capacity) -> the buffer or 0.
// Block n+1 is read into one half of the bounce buffer while block n is
// decompressed from the other; destinations in video memory get 16-bit
// stores only.
GUEST_FN(main, 0x0202D238, THUMB, file_read_to_buffer) {
    PUSH(4-7, LR);
    R(4) = R(0);                         // handle
    const u32 ignored = R(1);
    const u32 heap = R(2);
    const u32 alignment = R(3);
    const u32 archive = STACK_ARG(4) & 0xFF;
    const u32 file_size = STACK_ARG(5);
    const u32 size_out = STACK_ARG(6);
    const u32 destination = STACK_ARG(7);
    const u32 capacity = STACK_ARG(8);

    const u32 frame = SP_ALLOC(24);      // sp+0: LZ context (16 bytes); sp+16: header
    const u32 lz = frame, header = frame + 16;
    if (size_out != 0) mem_write32(size_out, 0);
    auto done = [&](u32 result) {
        SP_FREE(24);
        R(0) = result;
    };

    R(0) = R(4);
    R(1) = header;
    R(2) = 4;
    CALL(fs_read_file);
    if (R(0) == 0xFFFFFFFF) {
        done(0);
        POP_RETURN();
    }
    u32 n = mem_read32(header) >> 8;
    if (archive) n = ((n + 15) & ~15u) + ARCHIVE_RECORD;

    bool vram = false;
    u32 buffer;
    if (destination != 0) {
        if (n > capacity) {
            done(0);
            POP_RETURN();
        }
        buffer = destination;
        vram = destination >= VRAM_LCDC && destination < VRAM_LCDC_END;
    } else {
        R(0) = ignored;
        R(1) = heap;
        R(2) = n;
        R(3) = alignment;
        CALL(file_buf_alloc);
        buffer = R(0);
    }
    R(5) = buffer;
    R(0) = lz;
    R(1) = buffer + (archive ? ARCHIVE_RECORD : 0);
    R(2) = header;
    CALL(uncompress_lz_stream_init);

    u32 count[2] = {0, 0};
    R(0) = R(4);
    R(1) = BOUNCE;
    R(2) = HALF - 4;
    CALL(fs_read_file_async);
    count[0] = R(0);
    i32 left = (i32)(file_size - HALF);
    bool ok = count[0] != 0xFFFFFFFF;
    u32 fill = 0;                        // the half the last request went to
    while (ok) {
        LOOP_BACK();
        const u32 decode = fill;
        fill ^= 1;
        R(0) = R(4);
        CALL(fs_wait);
        if (left > 0) {
            R(0) = R(4);
            R(1) = BOUNCE + HALF * fill;
            R(2) = HALF;
            CALL(fs_read_file_async);
            count[fill] = R(0);
            left -= (i32)HALF;
        } else {
            count[fill] = 0;
        }
        if (count[decode] == 0xFFFFFFFF) {
            ok = false;
            break;
        }
        if (count[decode] == 0) {
            // Nothing to decompress and nothing more coming: the stream ended
            // before its stated size. Fail as a read error does rather than
            // wait for ever.
            if (count[fill] == 0) ok = false;
            continue;
        }
        R(0) = lz;
        R(1) = BOUNCE + HALF * decode;
        R(2) = count[decode];
        if (vram) CALL(uncompress_lz_stream16);
        else CALL(uncompress_lz_stream8);
        count[decode] = 0;
        if (R(0) == 0) break;
    }
    if (!ok) {
        if (destination == 0) {
            R(0) = R(5);
            CALL(file_buffer_free);
        }
        done(0);
        POP_RETURN();
    }
    if (size_out != 0) mem_write32(size_out, n);
    done(R(5));
    POP_RETURN();
}

// file_load_default(ignored, heap, path, size out, stack: alignment,
// compressed byte): file_load into a block of the heap.
GUEST_FN(main, 0x0202D54C, THUMB, file_load_default) {
    PUSH(LR);
    SP_ALLOC(16);
    mem_write32(SP, STACK_ARG(4));
    mem_write32(SP + 4, STACK_ARG(5) & 0xFF);
    mem_write32(SP + 8, 0);
    mem_write32(SP + 12, 0);
    CALL(file_load);
    SP_FREE(16);
    POP_RETURN();
}

// file_load_align16(path, destination, capacity, size out, stack:
// compressed byte): a load into the caller's buffer.
GUEST_FN(main, 0x0202D568, THUMB, file_load_align16) {
    PUSH(LR);
    const u32 path = R(0), destination = R(1), capacity = R(2), size_out = R(3);
    SP_ALLOC(16);
    mem_write32(SP, 16);
    mem_write32(SP + 4, STACK_ARG(4) & 0xFF);
    mem_write32(SP + 8, destination);
    mem_write32(SP + 12, capacity);
    R(0) = 0;
    R(1) = 0;
    R(2) = path;
    R(3) = size_out;
    CALL(file_load);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x0202D58C, THUMB, file_buffer_free_veneer) { VENEER(FN_PTR(file_buffer_free)); }

// arc_unmount_free(archive): the archive record starts the loaded buffer.
GUEST_FN(main, 0x0202D5D8, THUMB, arc_unmount_free) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(arc_unmount);
    R(0) = R(4);
    CALL(file_buffer_free);
    POP_RETURN();
}

// file_load_with_size(path, size out) -> the file's bytes inside its
// memory-mounted archive; nothing is copied.
GUEST_FN(main, 0x0202D5E8, THUMB, file_load_with_size) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) != 0) {
        mem_write32(R(5), 0);
        const u32 id = SP_ALLOC(8);
        R(0) = id;
        R(1) = R(4);
        CALL(fs_path_to_file_id);
        const u32 archive = mem_read32(id), file = mem_read32(id + 4);
        SP_FREE(8);
        if (R(0) != 0 && archive != 0) {
            const u32 entry = mem_read32(archive + 96) + 12 + 8 * file;
            mem_write32(R(5), mem_read32(entry + 4) - mem_read32(entry));
        }
    }
    R(0) = R(4);
    CALL(fs_load_file);
    POP_RETURN();
}

// file_path_exists(path) -> 1 when the path names a file of a mounted archive.
GUEST_FN(main, 0x0202D624, THUMB, file_path_exists) {
    PUSH(LR);
    R(1) = R(0);
    R(0) = SP_ALLOC(8);
    CALL(fs_path_to_file_id);
    SP_FREE(8);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}
