// The records the game keeps in save memory: the game-state block, the
// owner's profile block and the small 128-byte blocks, each ended by a
// 16-bit one's-complement checksum. Their layouts and initial values are
// what existing save files hold. Beside them, the save writer's page
// tracker, its wait for the background write and the duplicate write of a
// small block.
#include "guest.h"
#include "guest_wait.h"

namespace {

// SaveWriter fields.
constexpr u32 SW_DIRTY_MASK = 8, SW_BUSY = 13;
constexpr u32 ADVENTURE_MODE = 2;

constexpr u32 LIVE_ENTRIES = 0x020EC6B8;
constexpr u32 ENTRY_SIZE = 20, ENTRIES_SIZE = 60;
constexpr u32 E_OPEN = 0, E_IN_USE = 18;

// Save memory: region n starts at n x 0x3F500; the entries block is area 2.
constexpr u32 REGION_SIZE = 0x3F500, AREA2 = 0x3F200;
constexpr u32 CARD_WRITE = 7, CARD_WRITE_RETRIES = 10, CARD_WRITE_MODE = 2;

constexpr u32 PAGE = 256;

// ProfileEntry fields.
constexpr u32 PE_NAME = 0, PE_POINTS = 24, PE_BYTE28 = 28, PE_LEVEL = 29, PE_SIZE = 30;
constexpr u32 OWNER_NICKNAME = 4, NAME_UNITS = 8;

}  // namespace

// The background write clears the busy byte when it ends; another guest
// thread does that, so this only waits.
GUEST_FN(ov000, 0x0207A278, ARM, wait_byte13_clear) {
    const u64 start = guest_wait_begin();
    while (mem_read8(R(0) + SW_BUSY) != 0) {
        LOOP_BACK();
        guest_wait_round(start, "the save writer's background write");
    }
    RETURN();
}

GUEST_FN(ov000, 0x0207A288, THUMB, save_writer_mode_reset) {
    if (R(1) == ADVENTURE_MODE) mem_write32(mem_read32(R(0) + SW_DIRTY_MASK), 0);
    RETURN();
}

GUEST_FN(ov000, 0x0207A29C, ARM, save_writer_dtor_nop) { RETURN(); }

// Copies the 256-byte pages of [start, start + length) that differ between
// the source and the destination and marks them in the dirty mask.
GUEST_FN(ov000, 0x0207A2A0, THUMB, chunk_sync_changed) {
    const u32 mask = R(0), offset = R(3);
    u32 src = R(1), dst = R(2), remaining = STACK_ARG(4);
    u32 page = offset >> 8;
    u32 result = 0;
    u32 span = (offset & 0xFF) != 0 ? PAGE - (offset & 0xFF) : PAGE;
    while (remaining != 0) {
        LOOP_BACK();
        if (span > remaining) span = remaining;
        bool differs = false;
        for (u32 i = 0; i < span; i++) {
            LOOP_BACK();
            if (mem_read8(src + i) != mem_read8(dst + i)) {
                differs = true;
                break;
            }
        }
        if (differs) {
            for (u32 i = 0; i < span; i++) {
                LOOP_BACK();
                mem_write8(dst + i, mem_read8(src + i));
            }
            const u32 word = mask + 4 * (page >> 5);
            mem_write32(word, mem_read32(word) | (1u << (page & 31)));
            result = 1;
        }
        src += span;
        dst += span;
        remaining -= span;
        page++;
        span = PAGE;
    }
    R(0) = result;
    RETURN();
}

GUEST_FN(ov000, 0x0207A32C, THUMB, save_record168_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = 0;
    R(1) = R(4);
    R(2) = 168;
    CALL(cpu_fill32);
    R(0) = R(4) + 44;
    R(1) = 0xFF;
    R(2) = 72;
    CALL(cpu_fill8);
    R(0) = R(4) + 116;
    R(1) = 0xFF;
    R(2) = 8;
    CALL(cpu_fill8);
    mem_write16(R(4) + 128, 600);
    mem_write8(R(4) + 144, 12);
    mem_write8(R(4) + 145, 12);
    mem_write8(R(4) + 146, 5);
    mem_write8(R(4) + 150, 0xFF);
    mem_write8(R(4) + 165, 3);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A384, THUMB, save_record452_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = 0;
    R(1) = R(4);
    R(2) = 452;
    CALL(cpu_fill32);
    mem_write32(R(4) + 0, 71);
    mem_write8(R(4) + 4, 255);
    mem_write32(R(4) + 8, 71);
    mem_write32(R(4) + 12, 71);
    mem_write8(R(4) + 16, 255);
    mem_write8(R(4) + 17, 255);
    mem_write32(R(4) + 432, mem_read32(R(4) + 432) | 0x800);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A3B8, THUMB, save_block5120_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    CALL(save_record168_init);
    auto fill32 = [&](u32 at, u32 size) {
        R(0) = 0;
        R(1) = R(4) + at;
        R(2) = size;
        CALL(cpu_fill32);
    };
    fill32(168, 72);
    fill32(240, 8);
    for (R(5) = 0; R(5) < 64; R(5)++) {
        LOOP_BACK();
        fill32(248 + 8 * R(5), 8);
    }
    for (R(5) = 0; R(5) < 207; R(5)++) {
        LOOP_BACK();
        fill32(760 + 12 * R(5), 8);
        fill32(760 + 12 * R(5) + 8, 4);
    }
    fill32(3244, 64);
    R(0) = R(4) + 3308;
    CALL(save_record452_init);
    fill32(3760, 8);
    fill32(3768, 1344);
    R(0) = 0;
    R(1) = R(4) + 5112;
    R(2) = 6;
    CALL(cpu_fill16);
    R(0) = R(4);
    R(1) = 5120;
    CALL(block_set_checksum);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A474, THUMB, profile_entry_set_owner_name) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 info = SP_ALLOC(88);
    R(0) = info;
    CALL(os_get_owner_info);
    R(0) = R(4) + PE_NAME;
    R(1) = info + OWNER_NICKNAME;
    R(2) = NAME_UNITS;
    CALL(str16_copy_n);
    SP_FREE(88);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A490, THUMB, profile_entry_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = 0;
    R(1) = R(4);
    R(2) = PE_SIZE;
    CALL(cpu_fill16);
    R(0) = R(4);
    CALL(profile_entry_set_owner_name);
    mem_write8(R(4) + PE_BYTE28, 11);
    mem_write16(R(4) + PE_POINTS, 0);
    R(0) = R(4);
    CALL(profile_entry_update_level);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A4B4, THUMB, profile_entry_update_level) {
    static constexpr u32 below[] = {501, 1051, 1681, 2431, 3351, 4501, 5951, 7781, 10000};
    const u32 points = mem_read16(R(0) + PE_POINTS);
    u32 level = 9;
    for (u32 i = 0; i < 9; i++) {
        if (points < below[i]) {
            level = i;
            break;
        }
    }
    mem_write8(R(0) + PE_LEVEL, level);
    RETURN();
}

GUEST_FN(ov000, 0x0207A54C, THUMB, block1280_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(0) = 0;
    R(1) = R(4);
    R(2) = 1280;
    CALL(cpu_fill32);
    for (R(5) = 0; R(5) < 32; R(5)++) {
        LOOP_BACK();
        R(0) = 0;
        R(1) = R(4) + 384 + 22 * R(5);
        R(2) = 22;
        CALL(cpu_fill16);
    }
    R(0) = R(4) + 1088;
    CALL(profile_entry_init);
    R(0) = R(4);
    R(1) = 1280;
    CALL(block_set_checksum);
    POP_RETURN();
}

// The entries layout of a small block: three 20-byte entries, the rest zero.
static void block128_finish(CpuContext *ctx, auto site_, u32 block, u32 clear_ret, u32 sum_ret) {
    R(0) = 0;
    R(1) = block + ENTRIES_SIZE;
    R(2) = 126 - ENTRIES_SIZE;
    CALL(cpu_fill16, clear_ret);
    R(0) = block;
    R(1) = 128;
    CALL(block_set_checksum, sum_ret);
}

GUEST_FN(ov000, 0x0207A594, THUMB, block128_clear_entries) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(entries20x3_clear);
    block128_finish(ctx, site_, R(4), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A5B4, THUMB, block128_build) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 0; i < ENTRIES_SIZE; i += 4) mem_write32(R(4) + i, mem_read32(R(1) + i));
    block128_finish(ctx, site_, R(4), NEXT_SITE(), NEXT_SITE());
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A5F4, THUMB, block128_header_init) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4), (mem_read32(R(4)) & 0xFF000000u) | 1);
    CALL(game_language);
    mem_write32(R(4), (mem_read32(R(4)) & 0x00FFFFFFu) | (R(0) << 24));
    POP_RETURN();
}

static void block128_clear(CpuContext *ctx, auto site_, u32 block, u32 ret) {
    R(0) = 0;
    R(1) = block;
    R(2) = 128;
    CALL(cpu_fill32, ret);
}

GUEST_FN(ov000, 0x0207A62C, THUMB, block128_init_with_header) {
    PUSH(4, LR);
    R(4) = R(0);
    block128_clear(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    CALL(block128_header_init);
    R(0) = R(4);
    R(1) = 128;
    CALL(block_set_checksum);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A64C, THUMB, block128_clear_checksum_ret) {
    PUSH(4, LR);
    R(4) = R(0);
    block128_clear(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    R(1) = 128;
    CALL(block_set_checksum);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A670, THUMB, block128_clear_checksum) {
    PUSH(4, LR);
    R(4) = R(0);
    block128_clear(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    R(1) = 128;
    CALL(block_set_checksum);
    POP_RETURN();
}

// Destroys the block's arrays last element first, as the compiler's array
// destruction does.
GUEST_FN(ov000, 0x0207BA54, ARM, save_block5120_dtor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (R(5) = 8; R(5) > 0; R(5)--) {
        LOOP_BACK();
        R(0) = R(4) + 3356 + 48 * (R(5) - 1);
        CALL(save_entry_dtor_nop_0207BAB8);
    }
    for (R(5) = 207; R(5) > 0; R(5)--) {
        LOOP_BACK();
        R(0) = R(4) + 760 + 12 * (R(5) - 1);
        CALL(save_entry_dtor_nop_0207BAB4);
    }
    for (R(5) = 64; R(5) > 0; R(5)--) {
        LOOP_BACK();
        R(0) = R(4) + 248 + 8 * (R(5) - 1);
        CALL(save_entry_dtor_nop_0207BAB0);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BAB0, ARM, save_entry_dtor_nop_0207BAB0) { RETURN(); }
GUEST_FN(ov000, 0x0207BAB4, ARM, save_entry_dtor_nop_0207BAB4) { RETURN(); }
GUEST_FN(ov000, 0x0207BAB8, ARM, save_entry_dtor_nop_0207BAB8) { RETURN(); }

GUEST_FN(ov000, 0x0207C090, THUMB, save_entries_take_for_mode) {
    const u32 record = R(0), mode = R(1);
    mem_write8(record + ENTRIES_SIZE, 0);
    if (mode == 2 || mode == 6 || mode == 7) {
        for (u32 i = 0; i < ENTRIES_SIZE; i += 4) mem_write32(record + i, mem_read32(LIVE_ENTRIES + i));
    }
    RETURN();
}

// Writes the record twice into one 256-byte page of area 2 of the region.
GUEST_FN(ov000, 0x0207C0B8, THUMB, save_block_write_dup) {
    PUSH(4, LR);
    // sp+0..19: card_request's stack words; sp+24: the page.
    const u32 frame = SP_ALLOC(24 + PAGE);
    const u32 page = frame + 24;
    for (u32 copy = 0; copy < 2; copy++) {
        for (u32 i = 0; i < 128; i += 4) mem_write32(page + 128 * copy + i, mem_read32(R(0) + i));
    }
    R(4) = R(1);
    mem_write32(frame + 0, 0);  // callback argument
    mem_write32(frame + 4, 0);  // synchronous
    mem_write32(frame + 8, CARD_WRITE);
    mem_write32(frame + 12, CARD_WRITE_RETRIES);
    mem_write32(frame + 16, CARD_WRITE_MODE);
    R(0) = page;
    R(1) = AREA2 + R(4) * REGION_SIZE;
    R(2) = PAGE;
    R(3) = 0;
    CALL(card_request);
    R(0) = R(0) != 0 ? 1 : 0;
    SP_FREE(24 + PAGE);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C110, THUMB, entries20x3_clear) {
    for (u32 i = 0; i < ENTRIES_SIZE; i += 4) mem_write32(R(0) + i, 0);
    RETURN();
}

GUEST_FN(ov000, 0x0207C130, THUMB, entries20x3_count_open) {
    u32 count = 0;
    for (u32 i = 0; i < 3; i++) {
        const u32 e = R(0) + ENTRY_SIZE * i;
        if (mem_read8(e + E_IN_USE) != 0 && mem_read16(e + E_OPEN) == 0) count++;
    }
    R(0) = count;
    RETURN();
}
