// Routines on the sound data the sound library has loaded into main memory,
// which the ARM7 driver reads straight from memory too: every change is
// written back from the data cache at once and made under the sound mutex.
//
// Both record kinds: +0 head (24 bytes), +24 reference area (32 bytes), +56
// number of table entries, +60 the table. An entry set's reference area holds
// four slots {target archive, next slot referring to the same archive}; an
// archive's +24 word starts the chain of slots that refer to it.
#include "guest.h"

namespace {

enum : u32 {
    SND_MUTEX = 0x02058EB4,
    LEVEL_TABLE_END = 0x02055C7B,  // the 724-byte table at 0x020559A8, indexed by level + 723

    REFS = 24,       // reference area
    COUNT = 56,      // number of table entries
    TABLE = 60,      // table words
    HEAD_BYTES = 60, // what a change of the head writes back
};

void store_range(CpuContext *ctx, auto site_, u32 start, u32 size, u32 ret) {
    R(0) = start;
    R(1) = size;
    CALL(dc_store_range, ret);
}

// Takes `slot` out of the chain of the archive it refers to (`target`):
// either the archive's first word moves on, or the slot before it in the
// chain skips it. The changed words are written back.
void unchain(CpuContext *ctx, auto site_, u32 slot, u32 target, u32 at) {
    const u32 first = mem_read32(target + REFS);
    if (first == slot) {
        mem_write32(target + REFS, mem_read32(slot + 4));
        store_range(ctx, site_, target, HEAD_BYTES, at);
        return;
    }
    u32 before = first;
    while (mem_read32(before + 4) != slot) {
        before = mem_read32(before + 4);
        LOOP_BACK();
    }
    mem_write32(before + 4, mem_read32(slot + 4));
    store_range(ctx, site_, before, 8, at + 4);
}

}  // namespace

// The sound mutex, taken and released by tail branches.
GUEST_FN(main, 0x0200928C, ARM, snd_lock) {
    R(0) = SND_MUTEX;
    TAIL(os_lock_mutex);
}

GUEST_FN(main, 0x020092A0, ARM, snd_unlock) {
    R(0) = SND_MUTEX;
    TAIL(os_unlock_mutex);
}

// r0 = level (signed, 0 loudest): the volume byte from the level table with
// the attenuation shift (0-3) in bits 8-9.
GUEST_FN(main, 0x02009B58, ARM, snd_level_to_volume) {
    i32 x = (i32)R(0);
    if (x < -723) x = -723;
    if (x > 0) x = 0;
    const u32 v = mem_read8(LEVEL_TABLE_END + (u32)x);
    u32 s;
    if (x < -240)
        s = 3;
    else if (x < -120)
        s = 2;
    else if (x < -60)
        s = 1;
    else
        s = 0;
    R(0) = (v | (s << 8)) & 0xFFFF;
    RETURN_TO(LR, 0x02009BC4);
}

// r0 = entry set, r1 = slot 0-3, r2 = archive: the slot refers to the
// archive from now on, first in its chain; it leaves the chain of the
// archive it referred to before.
GUEST_FN(main, 0x02009BC8, ARM, snd_data_assign) {
    PUSH(4-6, LR);
    R(4) = R(0);                    // set
    R(5) = R(0) + REFS + 8 * R(1);  // slot
    R(6) = R(2);                    // archive
    CALL(snd_lock, 0x02009BE0);

    const u32 old = mem_read32(R(5));
    if (old == R(6)) {
        CALL(snd_unlock, 0x02009BF4);
        POP_RETURN(0x02009BF8);
    }
    if (old != 0) unchain(ctx, site_, R(5), old, 0x02009C30);

    mem_write32(R(5) + 4, mem_read32(R(6) + REFS));
    mem_write32(R(6) + REFS, R(5));
    mem_write32(R(5), R(6));

    CALL(snd_unlock, 0x02009C70);
    store_range(ctx, site_, R(4), HEAD_BYTES, 0x02009C7C);
    store_range(ctx, site_, R(6), HEAD_BYTES, 0x02009C88);
    POP_RETURN(0x02009C90);
}

// r0 = entry set: its four slots leave the chains of the archives they refer
// to. The slots themselves keep their values.
GUEST_FN(main, 0x02009C94, ARM, snd_data_unassign_all) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    CALL(snd_lock, 0x02009CA0);
    for (R(5) = 0; R(5) < 4; R(5)++) {
        const u32 slot = R(4) + REFS + 8 * R(5);
        const u32 target = mem_read32(slot);
        if (target != 0) unchain(ctx, site_, slot, target, 0x02009CF8);
        LOOP_BACK();
    }
    CALL(snd_unlock, 0x02009D24);
    POP_RETURN(0x02009D28);
}

// r0 = archive: every slot of its chain is cleared (both words 0). The
// archive's own first word keeps its value.
GUEST_FN(main, 0x02009D2C, ARM, snd_data_detach_all) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    CALL(snd_lock, 0x02009D38);
    R(5) = mem_read32(R(4) + REFS);
    while (R(5) != 0) {
        const u32 slot = R(5);
        R(5) = mem_read32(slot + 4);
        mem_write32(slot, 0);
        mem_write32(slot + 4, 0);
        store_range(ctx, site_, slot, 8, 0x02009D5C);
        LOOP_BACK();
    }
    CALL(snd_unlock, 0x02009D6C);
    POP_RETURN(0x02009D70);
}

// r0 = the 8-byte position {index, sub}: both 0.
GUEST_FN(main, 0x02009D74, ARM, snd_entry_iter_init) {
    mem_write32(R(0) + 0, 0);
    mem_write32(R(0) + 4, 0);
    RETURN_TO(LR, 0x02009D90);
}

// r0 = entry set, r1 = 12-byte output, r2 = position. Produces the next
// entry: the kind byte and five parameters of kinds 1-5, or the next 12-byte
// sub-entry of a range (16) or split (17) table; other kinds are skipped.
// 1 when an entry was produced, 0 at the end of the table.
GUEST_FN(main, 0x02009D94, ARM, snd_entry_iter_next) {
    const u32 set = R(0), out = R(1), pos = R(2);
    auto copy12 = [&](u32 from) {
        for (u32 i = 0; i < 12; i += 2) {
            LOOP_BACK();
            mem_write16(out + i, mem_read16(from + i));
        }
    };
    while (mem_read32(pos) < mem_read32(set + COUNT)) {
        const u32 index = mem_read32(pos);
        const u32 sub = mem_read32(pos + 4);
        const u32 e = mem_read32(set + TABLE + 4 * index);
        const u32 kind = e & 0xFF;
        mem_write8(out, (u8)kind);
        const u32 d = set + (e >> 8);
        if (kind >= 1 && kind <= 5) {
            for (u32 k = 0; k < 5; k++) {
                LOOP_BACK();
                mem_write16(out + 2 + 2 * k, mem_read16(d + 2 * k));
            }
            mem_write32(pos, index + 1);
            R(0) = 1;
            RETURN_TO(LR, 0x02009E30);
        }
        if (kind == 16) {
            const i32 entries = (i32)mem_read8(d + 1) - (i32)mem_read8(d) + 1;
            if ((i32)sub < entries) {
                copy12(d + 2 + 12 * sub);
                mem_write32(pos + 4, sub + 1);
                R(0) = 1;
                RETURN_TO(LR, 0x02009EA8);
            }
        } else if (kind == 17) {
            if (sub <= 7 && mem_read8(d + sub) != 0) {
                copy12(d + 8 + 12 * sub);
                mem_write32(pos + 4, sub + 1);
                R(0) = 1;
                RETURN_TO(LR, 0x02009F08);
            }
        }
        mem_write32(pos, index + 1);
        mem_write32(pos + 4, 0);
        LOOP_BACK();
    }
    R(0) = 0;
    RETURN_TO(LR, 0x02009F40);
}

// r0 = record: the number of its table entries.
GUEST_FN(main, 0x02009F44, ARM, snd_entry_count) {
    R(0) = mem_read32(R(0) + COUNT);
    RETURN_TO(LR, 0x02009F48);
}

// r0 = record, r1 = index, r2 = value: sets a table word and writes it back.
GUEST_FN(main, 0x02009F4C, ARM, snd_table_set) {
    PUSH(4, 5, LR);
    R(4) = R(0) + TABLE + 4 * R(1);
    R(5) = R(2);
    CALL(snd_lock, 0x02009F60);
    mem_write32(R(4), R(5));
    store_range(ctx, site_, R(4), 4, 0x02009F70);
    CALL(snd_unlock, 0x02009F74);
    POP_RETURN(0x02009F7C);
}

// r0 = record, r1 = index: the entry's address. 0 stays 0, values below
// 0x02000000 are offsets from the record, others are addresses already.
GUEST_FN(main, 0x02009F80, ARM, snd_table_get) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(snd_lock, 0x02009F90);
    const u32 v = mem_read32(R(4) + TABLE + 4 * R(5));
    R(5) = v == 0 ? 0 : v < 0x02000000u ? R(4) + v : v;
    CALL(snd_unlock, 0x02009FB0);
    R(0) = R(5);
    POP_RETURN(0x02009FB8);
}
