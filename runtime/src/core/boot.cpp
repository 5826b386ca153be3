// Boot of the guest machine.
#include <cstdlib>
#include <cstring>
#include "boot.h"
#include "runtime.h"

QM_STATE static u32 entry_address;

static u32 rd32(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }
static u16 rd16(const u8 *p) { u16 v; memcpy(&v, p, 2); return v; }

// The memory a program may be copied to, as [start, end) guest ranges.
static bool inside(u32 start, u32 size, u32 lo, u64 hi) { return start >= lo && (u64)start + size <= hi; }

int boot_header_read(const u8 *image, u32 size, CartHeader *h, char *error, size_t error_size) {
    if (size < 0x170) {
        buf_printf(error, error_size, "The cartridge image is too short to hold its header (%u bytes).", size);
        return -1;
    }
    memcpy(h->game_code, image + 0x0C, 4);
    h->game_code[4] = 0;
    h->revision = image[0x1E];
    h->arm9_offset = rd32(image + 0x20);
    h->arm9_entry = rd32(image + 0x24);
    h->arm9_load = rd32(image + 0x28);
    h->arm9_size = rd32(image + 0x2C);
    h->arm7_offset = rd32(image + 0x30);
    h->arm7_load = rd32(image + 0x38);
    h->arm7_size = rd32(image + 0x3C);
    h->secure_checksum = rd16(image + 0x6C);
    h->header_checksum = rd16(image + 0x15E);
    if ((u64)h->arm9_offset + h->arm9_size > size || (u64)h->arm7_offset + h->arm7_size > size) {
        buf_printf(error, error_size, "The cartridge header points past the end of the image; the image is damaged.");
        return -1;
    }
    // The ARM9 program goes to main memory or the fast instruction memory.
    if (!inside(h->arm9_load, h->arm9_size, 0x02000000, 0x02400000) &&
        !inside(h->arm9_load, h->arm9_size, 0x01FF8000, 0x02000000)) {
        buf_printf(error, error_size, "The cartridge's ARM9 program (%08x, %u bytes) doesn't fit in memory.",
                   h->arm9_load, h->arm9_size);
        return -1;
    }
    if (h->arm7_load < 0x02000000 || h->arm7_load > 0x02FFFFFF) {
        buf_printf(error, error_size, "ARM7 load address %08x not handled", h->arm7_load);
        return -1;
    }
    if ((u64)(h->arm7_load & 0x3FFFFF) + h->arm7_size > MAIN_RAM_SIZE) {
        buf_printf(error, error_size, "The cartridge's ARM7 program (%08x, %u bytes) doesn't fit in memory.",
                   h->arm7_load, h->arm7_size);
        return -1;
    }
    return overlay_table_check(image, size, error, error_size);
}

int overlay_table_check(const u8 *image, u32 size, char *error, size_t error_size) {
    const u32 fat = rd32(image + 0x48), fat_size = rd32(image + 0x4C);
    const u32 table = rd32(image + 0x50), table_size = rd32(image + 0x54);
    if (table_size == 0) return 0;
    // The table's records can be no more than the image holds.
    if (table_size % 32 != 0 || (u64)table + table_size > size) {
        buf_printf(error, error_size,
                   "The cartridge's overlay table (%u bytes at %08x) doesn't fit in the image; the image is damaged.",
                   table_size, table);
        return -1;
    }
    if ((u64)fat + fat_size > size) {
        buf_printf(error, error_size,
                   "The cartridge's file table (%u bytes at %08x) doesn't fit in the image; the image is damaged.",
                   fat_size, fat);
        return -1;
    }
    const u32 count = table_size / 32;
    for (u32 i = 0; i < count; i++) {
        const u8 *rec = image + table + i * 32;
        const u32 id = rd32(rec), ram = rd32(rec + 4), ram_size = rd32(rec + 8), bss = rd32(rec + 12);
        const u32 file = rd32(rec + 24), flags = rd32(rec + 28);
        const u64 span = (u64)ram_size + bss;
        const u32 packed = flags & 0xFFFFFF;
        const char *fault = nullptr;
        if (id >= count) fault = "has a number beyond the table";
        else if (span > 0xFFFFFFFFu || (!inside(ram, (u32)span, 0x02000000, 0x02400000) &&
                                        !inside(ram, (u32)span, 0x01FF8000, 0x02000000)))
            fault = "doesn't fit in memory";
        else if ((u64)file * 8 + 8 > fat_size) fault = "names a file the image doesn't have";
        else if ((flags & 0x1000000) && packed > ram_size) fault = "is larger packed than unpacked";
        if (fault) {
            buf_printf(error, error_size,
                       "The cartridge's overlay %u (record %u: %08x, %u bytes) %s; the image is damaged.", id, i,
                       ram, ram_size, fault);
            return -1;
        }
    }
    return 0;
}

void boot_load_programs(const u8 *image, u32 size, const CartHeader *h) {
    for (u32 i = 0; i < h->arm9_size; i++) mem_write8(h->arm9_load + i, image[h->arm9_offset + i]);
    if (h->arm7_load < 0x02000000 || h->arm7_load > 0x02FFFFFF)
        rt_fatal("ARM7 load address %08x not handled\n", h->arm7_load);
    memcpy(main_ram + (h->arm7_load & 0x3FFFFF), image + h->arm7_offset, h->arm7_size);

    // The boot information the firmware leaves at the top of main memory.
    for (u32 i = 0; i < 0x170; i++) mem_write8(0x027FFE00 + i, image[i]);
    u32 chip = card_chip_id_for_size(size);
    mem_write32(0x027FF800, chip);
    mem_write32(0x027FF804, chip);
    mem_write16(0x027FF808, h->header_checksum);
    mem_write16(0x027FF80A, h->secure_checksum);
    mem_write32(0x027FFC00, chip);
    mem_write32(0x027FFC04, chip);
    mem_write16(0x027FF850, 0x5835);
    mem_write16(0x027FFC10, 0x5835);
    mem_write16(0x027FFC30, 0xFFFF);
    mem_write16(0x027FFC40, 1);
    const u8 *settings = firmware_user_settings();
    for (u32 i = 0; settings && i < 112; i++) mem_write8(0x027FFC80 + i, settings[i]);
    const u8 *mac = firmware_mac_address();
    for (u32 i = 0; mac && i < 6; i++) mem_write8(0x027FFCF4 + i, mac[i]);

    machine.io9[0x300] = 1;  // POSTFLG
    machine.io9[0x247] = 3;  // WRAMCNT: all shared WRAM to the ARM7
    machine.wramcnt = 3;
}

void boot_start_arm9(const CartHeader *h) {
    CpuContext *ctx = &machine.arm9;
    *ctx = CpuContext{};
    ctx->control = 0xDF;
    ctx->r[13] = 0x00803EC0;
    cpu_ctx = ctx;
    entry_address = h->arm9_entry;
    if (log_level > 0)
        log_printf("booting ARM9 at %08x, %u recompiled functions\n", entry_address,
                   function_table ? function_table->record_count : 0);
    fiber_start_main(guest_entry_thread);
}

void guest_entry_thread() {
    CpuContext *ctx = cpu_ctx;
    ctx->r[14] = 0xFFFFFFF0;
    rt_call(ctx, entry_address);
    if (log_level >= 0) {
        log_printf("ARM9 entry returned (r0=%08x)\n", ctx->r[0]);
        log_printf("stopped after %llu frames; gx commands %llu\n", (unsigned long long)sched.frame,
                   (unsigned long long)gx_cmd_count());
    }
    fflush(stderr);
    fflush(stdout);
    exit(0);
}
