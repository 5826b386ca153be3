// The sprite ordering buffer: OAM entries collected per priority list during
// a frame, affine parameter sets given hardware slots at the flush, and the
// entries written out in list order through the owner's callbacks. When more
// entries or sets ask than the hardware takes, the room is shared out in
// rotation over the frames, so every sprite is shown in turn.
#include "guest.h"

namespace {

enum : u32 {
    // OamOrderBuffer
    B_LISTS = 0,
    B_CHUNK_CAP = 4,
    B_CHUNKS_USED = 6,
    B_CHUNK_POOL = 8,
    B_LIST_COUNT = 12,
    B_AFF_CAP = 14,
    B_AFF_USED = 16,
    B_AFF_START = 18,
    B_AFF_POOL = 20,
    B_CB_OAM_CAP = 24,
    B_CB_AFF_CAP = 28,
    B_CB_STORE = 32,
    B_CB_STORE_AFF = 36,
    B_LIST_START = 40,
    B_BACK_MODE = 44,
    // OamOrderList (24 bytes)
    L_COUNT = 0,
    L_OUT_START = 2,
    L_OUT_COUNT = 4,
    L_ACTIVE = 6,
    L_HEAD = 8,
    L_AFF_HEAD = 12,
    L_TAIL = 16,
    L_AFF_TAIL = 20,
    LIST_SIZE = 24,
    // OamOrderChunk (16 bytes)
    C_SET = 8,
    C_NEXT = 12,
    CHUNK_SIZE = 16,
    // OamAffineEntry (20 bytes)
    A_SLOT = 16,
    AFF_SIZE = 20,

    NO_SET = 0xFFFE,
    NO_SLOT = 0xFFFF,
    BLANK_OAM = 0x027E0158,
};

u32 list_at(u32 buf, u32 i) { return mem_read32(buf + B_LISTS) + LIST_SIZE * i; }

// Takes a chunk and copies the entry into it; 0 when the pool is full.
u32 take_chunk(u32 buf, u32 entry) {
    const u32 used = mem_read16(buf + B_CHUNKS_USED);
    if (used >= mem_read16(buf + B_CHUNK_CAP)) return 0;
    const u32 chunk = mem_read32(buf + B_CHUNK_POOL) + CHUNK_SIZE * used;
    mem_write16(buf + B_CHUNKS_USED, used + 1);
    mem_write32(chunk + 0, mem_read32(entry + 0));
    mem_write32(chunk + 4, mem_read32(entry + 4));
    return chunk;
}

// Front mode puts the chunk before the head; back mode after the tail.
void link_chunk(u32 buf, u32 list, u32 chunk, u32 head_off, u32 tail_off) {
    if (mem_read32(buf + B_BACK_MODE) == 0) {
        mem_write32(chunk + C_NEXT, mem_read32(list + head_off));
        mem_write32(list + head_off, chunk);
    } else {
        mem_write32(chunk + C_NEXT, 0);
        const u32 tail = mem_read32(list + tail_off);
        if (tail != 0) mem_write32(tail + C_NEXT, chunk);
        else mem_write32(list + head_off, chunk);
        mem_write32(list + tail_off, chunk);
    }
}

}  // namespace

GUEST_FN(main, 0x020246D4, ARM, oam_order_reset) {
    const u32 buf = R(0);
    mem_write16(buf + B_CHUNKS_USED, 0);
    mem_write16(buf + B_AFF_USED, 0);
    for (u32 i = 0; i < mem_read16(buf + B_LIST_COUNT); i++) {
        LOOP_BACK();
        const u32 l = list_at(buf, i);
        mem_write16(l + L_COUNT, 0);
        mem_write32(l + L_HEAD, 0);
        mem_write32(l + L_AFF_HEAD, 0);
        mem_write32(l + L_TAIL, 0);
        mem_write32(l + L_AFF_TAIL, 0);
    }
    RETURN();
}

// r0 buffer, r1 lists, r2 list count, r3 chunk capacity; stack: chunk pool,
// affine capacity, affine pool.
GUEST_FN(main, 0x02024750, ARM, oam_order_init) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    mem_write32(R(4) + B_BACK_MODE, 0);
    R(0) = 0;
    R(1) = R(5);
    R(2) = R(6) * LIST_SIZE;
    CALL(cpu_fill32);
    mem_write32(R(4) + B_LISTS, R(5));
    mem_write16(R(4) + B_LIST_COUNT, R(6));
    mem_write16(R(4) + B_CHUNK_CAP, R(7));
    mem_write32(R(4) + B_CHUNK_POOL, STACK_ARG(4));
    mem_write16(R(4) + B_AFF_CAP, STACK_ARG(5));
    mem_write32(R(4) + B_AFF_POOL, STACK_ARG(6));
    for (u32 i = 0; i < 4; i++) mem_write32(R(4) + B_CB_OAM_CAP + 4 * i, 0);
    R(0) = R(4);
    CALL(oam_order_reset);
    R(0) = 1;
    POP_RETURN();
}

// r0 buffer, r1 four callback addresses; a 0 leaves that callback as it is.
GUEST_FN(main, 0x020247C0, ARM, oam_order_set_callbacks) {
    for (u32 i = 0; i < 4; i++) {
        const u32 cb = mem_read32(R(1) + 4 * i);
        if (cb != 0) mem_write32(R(0) + B_CB_OAM_CAP + 4 * i, cb);
    }
    RETURN();
}

// r0 buffer, r1 8-byte entry, r2 list: 1, or 0 when the pool is full.
GUEST_FN(main, 0x020247F4, ARM, oam_order_add) {
    const u32 buf = R(0), list = list_at(buf, R(2));
    const u32 chunk = take_chunk(buf, R(1));
    if (chunk == 0) {
        R(0) = 0;
        RETURN();
    }
    link_chunk(buf, list, chunk, L_HEAD, L_TAIL);
    mem_write16(list + L_COUNT, mem_read16(list + L_COUNT) + 1);
    R(0) = 1;
    RETURN();
}

// r0 buffer, r1 entry, r2 list, r3 affine set index (0xFFFE: a plain entry).
GUEST_FN(main, 0x02024894, ARM, oam_order_add_affine) {
    const u32 buf = R(0), list = list_at(buf, R(2)), set = R(3) & 0xFFFF;
    const u32 chunk = take_chunk(buf, R(1));
    if (chunk == 0) {
        R(0) = 0;
        RETURN();
    }
    if (set == NO_SET) {
        link_chunk(buf, list, chunk, L_HEAD, L_TAIL);
        mem_write16(list + L_COUNT, mem_read16(list + L_COUNT) + 1);
    } else {
        mem_write16(chunk + C_SET, set);
        link_chunk(buf, list, chunk, L_AFF_HEAD, L_AFF_TAIL);
    }
    R(0) = 1;
    RETURN();
}

// r0 buffer, r1 16-byte parameter set: its index, or 0xFFFE when full.
GUEST_FN(main, 0x0202498C, ARM, oam_order_add_affine_set) {
    const u32 buf = R(0);
    const u32 used = mem_read16(buf + B_AFF_USED);
    if (used >= mem_read16(buf + B_AFF_CAP)) {
        R(0) = NO_SET;
        RETURN();
    }
    const u32 e = mem_read32(buf + B_AFF_POOL) + AFF_SIZE * used;
    for (u32 i = 0; i < 16; i += 4) mem_write32(e + i, mem_read32(R(1) + i));
    mem_write16(e + A_SLOT, NO_SLOT);
    mem_write16(buf + B_AFF_USED, used + 1);
    R(0) = used;
    RETURN();
}

GUEST_FN(main, 0x020249DC, ARM, oam_order_flush) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const u32 buf = R(4);
    CALL_REG(mem_read32(buf + B_CB_OAM_CAP));
    const u32 n_oam = R(0) & 0xFFFF;
    u32 written = 0;
    const u32 lists = mem_read16(buf + B_LIST_COUNT);

    if (mem_read16(buf + B_CHUNKS_USED) != 0) {
        // Affine slots, continuing the rotation where the last flush stopped.
        const u32 u = mem_read16(buf + B_AFF_USED);
        if (u != 0) {
            CALL_REG(mem_read32(buf + B_CB_AFF_CAP));
            const u32 n_aff = R(0) & 0xFFFF;
            u32 s = mem_read16(buf + B_AFF_START);
            for (u32 k = 0; k < u && k < n_aff; k++, s = (s + 1) & 0xFFFF) {
                LOOP_BACK();
                if (s >= u) s = 0;
                const u32 set = mem_read32(buf + B_AFF_POOL) + AFF_SIZE * s;
                R(0) = set;
                R(1) = k;
                CALL_REG(mem_read32(buf + B_CB_STORE_AFF));
                mem_write16(set + A_SLOT, R(0));
            }
            mem_write16(buf + B_AFF_START, s);
        }

        // Affine sprites whose set got a slot go in front of the plain ones;
        // the others are left out this frame.
        for (u32 i = 0; i < lists; i++) {
            LOOP_BACK();
            const u32 l = list_at(buf, i);
            u32 first = 0, last = 0, kept = 0;
            for (u32 c = mem_read32(l + L_AFF_HEAD); c != 0; c = mem_read32(c + C_NEXT)) {
                LOOP_BACK();
                const u32 set = mem_read32(buf + B_AFF_POOL) + AFF_SIZE * mem_read16(c + C_SET);
                const u32 slot = mem_read16(set + A_SLOT);
                if (slot == NO_SLOT) {
                    mem_write16(buf + B_CHUNKS_USED, mem_read16(buf + B_CHUNKS_USED) - 1);
                    continue;
                }
                mem_write32(c, (mem_read32(c) & 0xC1FFFFFF) | (slot & 31) << 25);
                if (last != 0) mem_write32(last + C_NEXT, c);
                else first = c;
                last = c;
                kept++;
            }
            if (kept != 0) {
                mem_write32(last + C_NEXT, mem_read32(l + L_HEAD));
                mem_write32(l + L_HEAD, first);
                mem_write16(l + L_COUNT, mem_read16(l + L_COUNT) + kept);
                mem_write32(l + L_AFF_HEAD, 0);
            }
        }

        // Share the room out, starting at the list the rotation reached.
        CALL_REG(mem_read32(buf + B_CB_OAM_CAP));
        const u32 cap = R(0) & 0xFFFF;
        for (u32 i = 0; i < lists; i++) {
            LOOP_BACK();
            mem_write16(list_at(buf, i) + L_ACTIVE, 0);
        }
        u32 placed = 0;
        u32 i = mem_read16(buf + B_LIST_START);
        const u32 used = mem_read16(buf + B_CHUNKS_USED);
        if (used != 0) {
            for (;;) {
                LOOP_BACK();
                if (i >= lists) i = 0;
                const u32 l = list_at(buf, i);
                const u32 count = mem_read16(l + L_COUNT);
                if (count != 0) {
                    mem_write16(l + L_ACTIVE, 1);
                    mem_write16(buf + B_LIST_START, i);
                    const u32 room = (cap - placed) & 0xFFFF;
                    if (count <= room) {
                        mem_write16(l + L_OUT_START, 0);
                        mem_write16(l + L_OUT_COUNT, count);
                        placed = (placed + count) & 0xFFFF;
                    } else {
                        // count is not 0 here: the division cannot trap.
                        const u32 pos = mem_read16(l + L_OUT_START) + mem_read16(l + L_OUT_COUNT);
                        if (pos / count > 0) mem_write16(buf + B_LIST_START, i + 1);
                        mem_write16(l + L_OUT_START, pos % count);
                        mem_write16(l + L_OUT_COUNT, room);
                        break;
                    }
                }
                i = (i + 1) & 0xFFFF;
                if (placed >= used) break;
            }
        }

        // Output, lists in index order.
        for (u32 li = 0; li < lists; li++) {
            LOOP_BACK();
            const u32 l = list_at(buf, li);
            if (mem_read16(l + L_ACTIVE) == 0) continue;
            u32 c = mem_read32(l + L_HEAD);
            for (u32 k = mem_read16(l + L_OUT_START); k > 0; k--) {
                LOOP_BACK();
                c = mem_read32(c + C_NEXT);
                if (c == 0) c = mem_read32(l + L_HEAD);
            }
            const u32 n = mem_read16(l + L_OUT_COUNT);
            for (u32 k = 0; k < n && written < n_oam; k++) {
                LOOP_BACK();
                if (c == 0) c = mem_read32(l + L_HEAD);
                R(0) = c;
                R(1) = written;
                CALL_REG(mem_read32(buf + B_CB_STORE));
                written++;
                c = mem_read32(c + C_NEXT);
            }
        }
    }

    // The rest of the hardware's entries are blank.
    while (written < n_oam) {
        LOOP_BACK();
        R(0) = BLANK_OAM;
        R(1) = written;
        CALL_REG(mem_read32(buf + B_CB_STORE));
        written++;
    }
    POP_RETURN();
}
