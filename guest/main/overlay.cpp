// Overlays: a record of the cartridge's overlay table names an overlay's
// file, load address and sizes. Loading reads the file to its address,
// clears its uninitialised data, expands a compressed image in place and
// runs its static initialisers; unloading runs the global destructors of the
// objects inside its range. The dispatcher finds an overlay's functions by
// its bytes in memory, so it is told nothing here.
//
// OverlayInfo (44 bytes): +0 id, +4 RAM address, +8 RAM size, +12 size of
// the uninitialised data behind the image, +16/+20 static-initialiser
// pointers [start, end), +24 file id, +28 bits 0-23 compressed size, bit 24
// compressed, bit 25 digest; then +32 processor, +36 ROM offset and +40
// length of the file.
//
// Also the small helpers over the ROM archive: its DMA channel, its tables
// preloaded into memory, and a ROM byte range opened as a file.
#include "guest.h"

namespace {

constexpr u32 INFO_SIZE = 44;
constexpr u32 FILE_HANDLE_SIZE = 72;
constexpr u32 ARM9_TABLE = 0x02076764;  // {address, size}: 0 = read from ROM
constexpr u32 ARM7_TABLE = 0x0207676C;
constexpr u32 ROM_ARCHIVE = 0x02076774;
constexpr u32 ROM_DMA_CHANNEL = 0x02076760;
constexpr u32 HEADER_OVERLAY_TABLES = 0x027FFE50;  // ARM9 offset, size, ARM7 offset, size
constexpr u32 BOOT_TYPE = 0x027FFC40;
constexpr u32 BOOT_DOWNLOAD = 2;
constexpr u32 DIGEST_KEY = 0x02058064;  // {key address, key length}
// The expected digests, 20 bytes per overlay id: this program carries none.
constexpr u32 DIGEST_TABLE = 0x02058DA8;
constexpr u32 DIGEST_TABLE_END = 0x02058DA8;
constexpr u32 DTOR_CHAIN = 0x02076D48;  // {next, destructor, object} entries

// Overlays live in main memory. A record whose image, uninitialised data
// or initialiser table would reach outside it is refused before anything is
// read, cleared or called.
constexpr u64 MAIN_START = 0x02000000;
constexpr u64 MAIN_END = 0x02400000;

bool overlay_record_fits(u32 info) {
    const u64 ram = mem_read32(info + 4), size = mem_read32(info + 8), bss = mem_read32(info + 12);
    const u32 flags = mem_read32(info + 28);
    const u64 loaded = (flags & 0x1000000) ? (flags & 0xFFFFFF) : size;
    const u64 init_start = mem_read32(info + 16), init_end = mem_read32(info + 20);
    return ram >= MAIN_START && ram + size + bss <= MAIN_END && ram + loaded <= MAIN_END &&
           ram <= init_start && init_start <= init_end && init_end <= ram + size;
}

}  // namespace

// r0 = new DMA channel of the ROM reads: returns the previous one. The
// archive is suspended around the change.
GUEST_FN(main, 0x0204214C, THUMB, rom_set_dma_channel) {
    PUSH(4-6, LR);
    const u32 channel = R(0);
    const u32 saved = IRQ_DISABLE();
    const u32 old = mem_read32(ROM_DMA_CHANNEL);
    R(0) = ROM_ARCHIVE;
    CALL(arc_suspend);
    const u32 was_running = R(0);
    mem_write32(ROM_DMA_CHANNEL, channel);
    if (was_running != 0) {
        R(0) = ROM_ARCHIVE;
        CALL(arc_resume);
    }
    IRQ_RESTORE(saved);
    R(0) = old;
    POP_RETURN();
}

// r0 = memory, r1 = its size: the ROM archive's tables copied there when
// they fit; returns the size they need.
GUEST_FN(main, 0x02042180, THUMB, rom_load_table) {
    R(2) = R(1);
    R(1) = R(0);
    R(0) = ROM_ARCHIVE;
    TAIL(arc_load_table);
}

// r0 = handle, r1 = ROM offset, r2 = length: the handle reads that range.
GUEST_FN(main, 0x02042194, THUMB, rom_open_range) {
    PUSH(LR);
    const u32 end = R(1) + R(2);
    R(2) = R(1);
    R(1) = ROM_ARCHIVE;
    R(3) = end;
    SP_ALLOC(4);
    mem_write32(SP, 0xFFFF);  // no file of the table
    CALL(fs_open_file_range);
    SP_FREE(4);
    POP_RETURN();
}

// r0 = info: the bytes the file holds (the compressed size when compressed).
GUEST_FN(main, 0x020421B8, THUMB, overlay_compressed_size) {
    const u32 flags = mem_read32(R(0) + 28);
    R(0) = (flags & 0x1000000) ? (flags & 0xFFFFFF) : mem_read32(R(0) + 8);
    RETURN();
}

// r0 = info: no stale cache lines over the range survive, and the
// uninitialised data behind the image reads 0.
GUEST_FN(main, 0x020421CC, THUMB, overlay_clear_bss) {
    PUSH(4-6, LR);
    const u32 info = R(0);
    const u32 a = mem_read32(info + 4), size = mem_read32(info + 8), bss = mem_read32(info + 12);
    R(0) = a;
    R(1) = size + bss;
    CALL(ic_invalidate_range);
    R(0) = a;
    R(1) = size + bss;
    CALL(dc_invalidate_range);
    R(0) = a + size;
    R(1) = 0;
    R(2) = bss;
    CALL(cpu_fill8);
    POP_RETURN();
}

// r0 = out {archive, file id}, r1 = info.
GUEST_FN(main, 0x020421F4, THUMB, overlay_file_id) {
    mem_write32(R(0) + 0, ROM_ARCHIVE);
    mem_write32(R(0) + 4, mem_read32(R(1) + 24));
    RETURN();
}

// r0 = info, r1 = processor, r2 = id, r3 = archive, stack = the header's
// ARM9 table offset and size and ARM7 table offset and size.
GUEST_FN(main, 0x0204220C, THUMB, overlay_get_info_rom) {
    PUSH(4-7, LR);
    const u32 info = R(0), processor = R(1), id = R(2), archive = R(3);
    const u32 offset = processor == 0 ? STACK_ARG(4) : STACK_ARG(6);
    const u32 size = processor == 0 ? STACK_ARG(5) : STACK_ARG(7);
    if (id * 32 >= size) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 handle = SP_ALLOC(FILE_HANDLE_SIZE + 8);
    const u32 file_id = handle + FILE_HANDLE_SIZE;
    u32 ok = 0;
    R(0) = handle;
    CALL(fs_init_file);
    SP_ALLOC(4);
    mem_write32(SP, 0xFFFFFFFF);  // a range, not a file of the table
    R(0) = handle;
    R(1) = archive;
    R(2) = offset + id * 32;
    R(3) = offset + size;
    CALL(fs_open_file_range);
    SP_FREE(4);
    if (R(0) != 0) {
        R(0) = handle;
        R(1) = info;
        R(2) = 32;
        CALL(fs_read_file);
        const u32 got = R(0);
        R(0) = handle;
        CALL(fs_close_file);
        if (got == 32) {
            mem_write32(info + 32, processor);
            R(0) = handle;
            CALL(fs_init_file);
            R(0) = file_id;
            R(1) = info;
            CALL(overlay_file_id);
            R(0) = handle;
            R(1) = mem_read32(file_id + 0);
            R(2) = mem_read32(file_id + 4);
            CALL(fs_open_file_by_id);
            if (R(0) != 0) {
                const u32 start = mem_read32(handle + 36);
                mem_write32(info + 36, start);
                mem_write32(info + 40, mem_read32(handle + 40) - start);
                R(0) = handle;
                CALL(fs_close_file);
                ok = 1;
            }
        }
    }
    SP_FREE(FILE_HANDLE_SIZE + 8);
    R(0) = ok;
    POP_RETURN();
}

// r0 = info to fill, r1 = processor (0 ARM9, else ARM7), r2 = overlay id:
// 1 when the record and its file were found.
GUEST_FN(main, 0x020422A8, THUMB, overlay_get_info) {
    PUSH(4-7, LR);
    const u32 info = R(0), processor = R(1), id = R(2);
    const u32 table = processor != 0 ? ARM7_TABLE : ARM9_TABLE;
    const u32 table_address = mem_read32(table + 0);
    if (table_address == 0) {
        SP_ALLOC(16);
        for (u32 i = 0; i < 4; i++) mem_write32(SP + 4 * i, mem_read32(HEADER_OVERLAY_TABLES + 4 * i));
        R(0) = info;
        R(1) = processor;
        R(2) = id;
        R(3) = ROM_ARCHIVE;
        CALL(overlay_get_info_rom);
        SP_FREE(16);
        POP_RETURN();
    }
    if (id * 32 >= mem_read32(table + 4)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = table_address + id * 32;
    R(1) = info;
    R(2) = 32;
    CALL(cpu_copy8);
    mem_write32(info + 32, processor);

    const u32 handle = SP_ALLOC(FILE_HANDLE_SIZE + 8);
    const u32 file_id = handle + FILE_HANDLE_SIZE;
    u32 ok = 0;
    R(0) = handle;
    CALL(fs_init_file);
    R(0) = file_id;
    R(1) = info;
    CALL(overlay_file_id);
    R(0) = handle;
    R(1) = mem_read32(file_id + 0);
    R(2) = mem_read32(file_id + 4);
    CALL(fs_open_file_by_id);
    if (R(0) != 0) {
        const u32 start = mem_read32(handle + 36);
        mem_write32(info + 36, start);
        mem_write32(info + 40, mem_read32(handle + 40) - start);
        R(0) = handle;
        CALL(fs_close_file);
        ok = 1;
    }
    SP_FREE(FILE_HANDLE_SIZE + 8);
    R(0) = ok;
    POP_RETURN();
}

// r0 = info: reads the overlay's file to its RAM address behind a cleared
// uninitialised-data area; 1 when the whole loaded size was read.
GUEST_FN(main, 0x02042348, THUMB, overlay_load_image) {
    PUSH(4-7, LR);
    const u32 info = R(0);
    if (!overlay_record_fits(info)) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 handle = SP_ALLOC(FILE_HANDLE_SIZE + 8);
    const u32 file_id = handle + FILE_HANDLE_SIZE;
    u32 ok = 0;
    R(0) = handle;
    CALL(fs_init_file);
    R(0) = file_id;
    R(1) = info;
    CALL(overlay_file_id);
    R(0) = handle;
    R(1) = mem_read32(file_id + 0);
    R(2) = mem_read32(file_id + 4);
    CALL(fs_open_file_by_id);
    if (R(0) != 0) {
        R(0) = info;
        CALL(overlay_compressed_size);
        const u32 n = R(0);
        R(0) = info;
        CALL(overlay_clear_bss);
        R(0) = handle;
        R(1) = mem_read32(info + 4);
        R(2) = n;
        CALL(fs_read_file);
        const u32 got = R(0);
        R(0) = handle;
        CALL(fs_close_file);
        ok = got == n ? 1 : 0;
    }
    SP_FREE(FILE_HANDLE_SIZE + 8);
    R(0) = ok;
    POP_RETURN();
}

// r0 = expected 20-byte digest, r1 = data, r2 = size: 1 when the keyed
// digest of the data equals it.
GUEST_FN(main, 0x020423A4, THUMB, overlay_digest_check) {
    PUSH(4-7, LR);
    const u32 expected_digest = R(0), data = R(1), size = R(2);
    const u32 result = SP_ALLOC(20 + 64);
    const u32 key = result + 20;
    R(0) = result;
    R(1) = 0;
    R(2) = 20;
    CALL(cpu_fill8);
    const u32 key_length = mem_read32(DIGEST_KEY + 4);
    R(0) = mem_read32(DIGEST_KEY + 0);
    R(1) = key;
    R(2) = key_length;
    CALL(cpu_copy8);
    SP_ALLOC(4);
    mem_write32(SP, key_length);
    R(0) = result;
    R(1) = data;
    R(2) = size;
    R(3) = key;
    CALL(hmac_sha1);
    SP_FREE(4);
    u32 equal = 1;
    for (u32 i = 0; i < 5; i++) {
        LOOP_BACK();
        if (mem_read32(result + 4 * i) != mem_read32(expected_digest + 4 * i)) {
            equal = 0;
            break;
        }
    }
    SP_FREE(20 + 64);
    R(0) = equal;
    POP_RETURN();
}

// r0 = info of a loaded image: digest check after a download boot, in-place
// expansion, cache flush, then the static initialisers in table order.
GUEST_FN(main, 0x020423FC, THUMB, overlay_start) {
    PUSH(4-7, LR);
    const u32 info = R(0);
    CALL(overlay_compressed_size);
    const u32 n = R(0);
    const u32 ram = mem_read32(info + 4);
    const u32 flags = mem_read32(info + 28);
    if (mem_read16(BOOT_TYPE) == BOOT_DOWNLOAD) {
        u32 ok = 0;
        if (flags & 0x2000000) {
            const u32 count = (u32)((i32)(DIGEST_TABLE_END - DIGEST_TABLE) / 20);
            const u32 id = mem_read32(info + 0);
            if (id < count) {
                R(0) = DIGEST_TABLE + id * 20;
                R(1) = ram;
                R(2) = n;
                CALL(overlay_digest_check);
                ok = R(0);
            }
        }
        if (ok == 0) {
            R(0) = ram;
            R(1) = 0;
            R(2) = n;
            CALL(cpu_fill8);
            CALL(os_terminate);
        }
    }
    if (flags & 0x1000000) {
        R(0) = ram + n;
        CALL(uncompress_backward);
    }
    R(0) = ram;
    R(1) = mem_read32(info + 8);
    CALL(dc_flush_range);
    const u32 end = mem_read32(info + 20);
    for (u32 p = mem_read32(info + 16); p < end; p += 4) {
        LOOP_BACK();
        const u32 f = mem_read32(p);
        if (f != 0) CALL_REG(f);
    }
    POP_RETURN();
}

// r0 = info: runs and unchains the global destructors of every object (or,
// without an object, destructor) inside the image and its uninitialised
// data, until no such entry is left.
GUEST_FN(main, 0x02042490, THUMB, overlay_run_dtors) {
    PUSH(4-7, LR);
    const u32 info = R(0);
    const u32 lo = mem_read32(info + 4);
    const u32 hi = lo + mem_read32(info + 8) + mem_read32(info + 12);
    for (;;) {
        LOOP_BACK();
        const u32 saved = IRQ_DISABLE();
        u32 removed = 0, removed_last = 0, prev = 0;
        for (u32 e = mem_read32(DTOR_CHAIN); e != 0;) {
            LOOP_BACK();
            const u32 next = mem_read32(e + 0);
            const u32 object = mem_read32(e + 8);
            const u32 key = object != 0 ? object : mem_read32(e + 4);
            if (lo <= key && key < hi) {
                mem_write32(prev != 0 ? prev + 0 : DTOR_CHAIN, next);
                mem_write32(e + 0, 0);
                if (removed_last != 0)
                    mem_write32(removed_last + 0, e);
                else
                    removed = e;
                removed_last = e;
            } else {
                prev = e;
            }
            e = next;
        }
        IRQ_RESTORE(saved);
        if (removed == 0) POP_RETURN();
        for (u32 e = removed; e != 0;) {
            LOOP_BACK();
            const u32 next = mem_read32(e + 0);
            const u32 dtor = mem_read32(e + 4);
            if (dtor != 0) {
                R(0) = mem_read32(e + 8);
                CALL_REG(dtor);
            }
            e = next;
        }
    }
}

GUEST_FN(main, 0x02042534, THUMB, overlay_unload_body) {
    PUSH(LR);
    CALL(overlay_run_dtors);
    R(0) = 1;
    POP_RETURN();
}

// r0 = processor, r1 = overlay id: 1 when loaded and started, 0 when the
// record, the file or the read failed.
GUEST_FN(main, 0x02042540, THUMB, overlay_load) {
    PUSH(4-5, LR);
    const u32 processor = R(0), id = R(1);
    const u32 info = SP_ALLOC(INFO_SIZE);
    R(0) = info;
    R(1) = processor;
    R(2) = id;
    CALL(overlay_get_info);
    if (R(0) != 0) {
        R(0) = info;
        CALL(overlay_load_image);
        if (R(0) != 0) {
            R(0) = info;
            CALL(overlay_start);
            R(0) = 1;
        }
    }
    SP_FREE(INFO_SIZE);
    POP_RETURN();
}

// r0 = processor, r1 = overlay id: ends the life of the overlay's static
// objects; its bytes stay in place.
GUEST_FN(main, 0x02042570, THUMB, overlay_unload) {
    PUSH(4-5, LR);
    const u32 processor = R(0), id = R(1);
    const u32 info = SP_ALLOC(INFO_SIZE);
    R(0) = info;
    R(1) = processor;
    R(2) = id;
    CALL(overlay_get_info);
    if (R(0) != 0) {
        R(0) = info;
        CALL(overlay_unload_body);
    }
    SP_FREE(INFO_SIZE);
    POP_RETURN();
}

// Names other parts of the program use for these routines.
GUEST_ALIAS(fs_setup, rom_set_dma_channel);
GUEST_ALIAS(fs_swap_setting, rom_set_dma_channel);
GUEST_ALIAS(fs_load_table, rom_load_table);
