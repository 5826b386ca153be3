// Huffman compression into the format the resident decoder reads back: a
// header word, the compact tree table (each internal node's entry points at
// its pair of children by a 6-bit offset) and the codes packed into 32-bit
// words from bit 31 down. Symbols are bytes or nibbles. All state lives in
// one workspace record and the caller's work area, so one compression runs
// at a time.
#include "guest.h"

namespace {

enum : u32 {
    WORKSPACE = 0x02058E1C,
    WS_PAIRS = 0,       // u8: tree-table pairs in use
    WS_ALPHABET = 2,    // u16
    WS_TREE = 4,        // tree table, 512 bytes
    WS_PLACE = 8,       // placement table, 256 entries of 6 bytes
    WS_NODES = 12,      // node table, 2 x alphabet entries of 24 bytes
    WORK_TREE = 0x3000,
    WORK_PLACE = 0x3200,

    NODE_TEMPLATE = 0x02055190,
    PLACE_TEMPLATE = 0x02055188,

    NODE_SIZE = 24,
    N_FREQ = 0,
    N_NUMBER = 4,
    N_PARENT = 6,
    N_LEFT = 8,
    N_RIGHT = 10,
    N_DEPTH = 12,
    N_HEIGHT = 14,
    N_CODE = 16,
    N_BIT = 20,
    N_PAIRS = 22,

    PLACE_SIZE = 6,
    P_NEEDS = 0,        // + side: u8, member still needs placing
    P_NODE = 2,         // + 2 x side: u16 member node

    TREE_BYTES = 512,
    PLACE_ENTRIES = 256,
    MAX_OFFSET_PAIRS = 64,  // child references are 6-bit offsets
};

u32 node_at(u32 n) { return mem_read32(WORKSPACE + WS_NODES) + NODE_SIZE * n; }
u32 place_at(u32 i) { return mem_read32(WORKSPACE + WS_PLACE) + PLACE_SIZE * i; }
u32 pairs_in_use() { return mem_read8(WORKSPACE + WS_PAIRS); }
u32 height_of(u32 n) { return mem_read16(node_at(n) + N_HEIGHT); }
u32 child_of(u32 n, u32 side) { return (u32)(i32)(i16)mem_read16(node_at(n) + N_LEFT + 2 * side); }
u32 needs_placing(u32 i, u32 side) { return mem_read8(place_at(i) + P_NEEDS + side); }
u32 member_of(u32 i, u32 side) { return mem_read16(place_at(i) + P_NODE + 2 * side); }
u32 pair_count_of(u32 n) { return mem_read16(node_at(n) + N_PAIRS); }

// The parentless node below `top` with the lowest non-zero frequency, the
// lowest number among equals, skipping `skip`; -1 when there is none.
i32 lightest_orphan(u32 top, i32 skip) {
    i32 best = -1;
    u32 best_freq = 0;
    for (u32 n = 0; n < top; n++) {
        if ((i32)n == skip) continue;
        const u32 node = node_at(n);
        const u32 freq = mem_read32(node + N_FREQ);
        if (freq == 0 || (i16)mem_read16(node + N_PARENT) != 0) continue;
        if (best < 0 || freq < best_freq) {
            best = (i32)n;
            best_freq = freq;
        }
    }
    return best;
}

}  // namespace

// r0 = source, r1 = source size in bytes, r2 = destination, r3 = symbol bits
// (8, or 4 for nibbles), stack word 0 = a work area of 0x3800 bytes.
// Returns the output size, or 0 when the output would not be smaller than
// the input.
GUEST_FN(main, 0x02008094, THUMB, huff_compress) {
    const u32 work = mem_read32(SP);
    PUSH(4-7, LR);
    const u32 source = R(0);
    const i32 size = (i32)R(1);
    const u32 destination = R(2);
    const u32 bits = R(3);
    const bool bytes = bits == 8;

    mem_write32(WORKSPACE + WS_TREE, work + WORK_TREE);
    mem_write32(WORKSPACE + WS_PLACE, work + WORK_PLACE);
    mem_write32(WORKSPACE + WS_NODES, work);
    mem_write16(WORKSPACE + WS_ALPHABET, (u16)lsl_reg(1, bits));
    const u32 alphabet = mem_read16(WORKSPACE + WS_ALPHABET);

    for (u32 n = 0; n < 2 * alphabet; n++) {
        const u32 node = node_at(n);
        for (u32 k = 0; k < NODE_SIZE; k += 4) {
            LOOP_BACK();
            mem_write32(node + k, mem_read32(NODE_TEMPLATE + k));
        }
        mem_write16(node + N_NUMBER, (u16)n);
        LOOP_BACK();
    }

    // Frequencies.
    for (i32 i = 0; i < size; i++) {
        const u32 b = mem_read8(source + (u32)i);
        if (bytes) {
            mem_write32(node_at(b) + N_FREQ, mem_read32(node_at(b) + N_FREQ) + 1);
        } else {
            mem_write32(node_at(b >> 4) + N_FREQ, mem_read32(node_at(b >> 4) + N_FREQ) + 1);
            mem_write32(node_at(b & 0xF) + N_FREQ, mem_read32(node_at(b & 0xF) + N_FREQ) + 1);
        }
        LOOP_BACK();
    }

    // The tree: join the two lightest parentless nodes until one is left.
    u32 top = alphabet;
    bool joined = false;
    i32 first;
    for (;;) {
        first = lightest_orphan(top, -1);
        if (first < 0) break;
        const i32 second = lightest_orphan(top, first);
        if (second < 0) break;
        const u32 a = node_at((u32)first);
        const u32 b = node_at((u32)second);
        const u32 parent = node_at(top);
        mem_write32(parent + N_FREQ, mem_read32(a + N_FREQ) + mem_read32(b + N_FREQ));
        mem_write16(parent + N_LEFT, (u16)first);
        mem_write16(parent + N_RIGHT, (u16)second);
        const u32 ha = mem_read16(a + N_HEIGHT);
        const u32 hb = mem_read16(b + N_HEIGHT);
        mem_write16(parent + N_HEIGHT, (u16)(1 + (ha > hb ? ha : hb)));
        mem_write16(a + N_PARENT, (u16)top);
        mem_write16(b + N_PARENT, (u16)top);
        mem_write8(a + N_BIT, 0);
        mem_write8(b + N_BIT, 1);
        R(0) = (u32)first;
        R(1) = (u32)second;
        CALL(huff_add_parent_depth, 0x02008178);
        top++;
        joined = true;
        LOOP_BACK();
    }
    // An empty input has no symbol to build a tree from; the output would
    // not be smaller anyway.
    if (first < 0) {
        R(0) = 0;
        POP_RETURN(0x02008180);
    }
    u32 root;
    if (!joined) {
        // A single symbol: a parent of its own, code 0.
        const u32 a = node_at((u32)first);
        const u32 parent = node_at(top);
        mem_write32(parent + N_FREQ, mem_read32(a + N_FREQ));
        mem_write16(parent + N_LEFT, (u16)first);
        mem_write16(parent + N_RIGHT, (u16)first);
        mem_write16(parent + N_HEIGHT, 1);
        mem_write16(a + N_PARENT, (u16)top);
        mem_write8(a + N_BIT, 0);
        mem_write16(a + N_DEPTH, 1);
        root = top;
    } else {
        root = top - 1;
    }

    R(0) = root;
    R(1) = 0;
    CALL(huff_make_code, 0x020081C8);
    R(0) = root;
    CALL(huff_count_pairs, 0x020081CE);
    R(0) = root;
    CALL(huff_make_tree_table, 0x020081D4);

    // Header and tree table; T (table byte 0) counts the padding too.
    const u32 tree = mem_read32(WORKSPACE + WS_TREE);
    const u32 pairs = (pairs_in_use() - 1) & 0xFF;
    mem_write8(WORKSPACE + WS_PAIRS, (u8)pairs);
    mem_write8(tree, (u8)pairs);
    mem_write32(destination, 0x20 | bits | (u32)size << 8);
    const i32 table_bytes = 2 * (i32)(pairs + 1);
    if (4 + table_bytes >= size) {
        R(0) = 0;
        POP_RETURN(0x020081FC);
    }
    for (i32 i = 0; i < table_bytes; i++) {
        mem_write8(destination + 4 + (u32)i, mem_read8(tree + (u32)i));
        LOOP_BACK();
    }
    i32 out = 4 + table_bytes;
    while (out & 3) {
        mem_write8(destination + (u32)out, 0);
        if (out & 1) {
            mem_write8(WORKSPACE + WS_PAIRS, (u8)(pairs_in_use() + 1));
            mem_write8(destination + 4, (u8)(mem_read8(destination + 4) + 1));
        }
        out++;
        LOOP_BACK();
    }
    const i32 data_start = out;

    // The codes, most significant bit first, into bytes. The bit buffer is
    // wide enough for a whole 32-bit code behind up to 7 pending bits (the
    // game's 32-bit buffer dropped leading bits of codes over 25 bits); a
    // code longer than its 32-bit field cannot be written at all.
    u64 buffer = 0;
    u32 pending = 0;
    const i32 symbols = bytes ? size : 2 * size;
    for (i32 k = 0; k < symbols; k++) {
        u32 symbol;
        if (bytes) {
            symbol = mem_read8(source + (u32)k);
        } else {
            const u32 b = mem_read8(source + (u32)(k >> 1));
            symbol = (k & 1) ? b >> 4 : b & 0xF;
        }
        const u32 node = node_at(symbol);
        const u32 length = mem_read16(node + N_DEPTH);
        if (length > 32) {
            R(0) = 0;
            POP_RETURN(0x02008284);
        }
        buffer = (buffer << length) | mem_read32(node + N_CODE);
        pending += length;
        const u32 whole = pending / 8;
        if (out + (i32)whole >= size) {
            R(0) = 0;
            POP_RETURN(0x02008290);
        }
        for (u32 j = 1; j <= whole; j++) {
            mem_write8(destination + (u32)out, (u8)(buffer >> (pending - 8 * j)));
            out++;
            LOOP_BACK();
        }
        pending %= 8;
        buffer &= 0xFF;
        LOOP_BACK();
    }
    if (pending > 0) {
        if (out + 1 >= size) {
            R(0) = 0;
            POP_RETURN(0x020082D2);
        }
        mem_write8(destination + (u32)out, (u8)(buffer << (8 - pending)));
        out++;
    }
    while (out & 3) {
        mem_write8(destination + (u32)out, 0);
        out++;
        LOOP_BACK();
    }

    // Each data word to a little-endian value whose bit 31 is its first bit.
    for (i32 w = data_start; w < out; w += 4) {
        const u32 a = destination + (u32)w;
        const u8 b0 = mem_read8(a), b1 = mem_read8(a + 1), b2 = mem_read8(a + 2), b3 = mem_read8(a + 3);
        mem_write8(a, b3);
        mem_write8(a + 1, b2);
        mem_write8(a + 2, b1);
        mem_write8(a + 3, b0);
        LOOP_BACK();
    }
    R(0) = (u32)out;
    POP_RETURN(0x0200831C);
}

// r0 = the root. Lays the tree out as the compact table: pair 0 holds the
// size byte and the root's entry; every internal node gets the pair of its
// children's entries at most 63 pairs behind the pair that refers to it.
// Whole subtrees are placed together where they still fit; otherwise one
// node is placed at a time, the larger pending subtree of the first pair
// with anything left first.
GUEST_FN(main, 0x02008590, THUMB, huff_make_tree_table) {
    PUSH(4-7, LR);
    const u32 root = R(0);
    const u32 tree = mem_read32(WORKSPACE + WS_TREE);
    for (u32 i = 0; i < TREE_BYTES; i += 4) {
        mem_write32(tree + i, 0);
        LOOP_BACK();
    }
    for (u32 k = 0; k < PLACE_ENTRIES; k++) {
        const u32 entry = place_at(k);
        for (u32 h = 0; h < PLACE_SIZE; h += 2) {
            LOOP_BACK();
            mem_write16(entry + h, mem_read16(PLACE_TEMPLATE + h));
        }
        LOOP_BACK();
    }
    mem_write8(WORKSPACE + WS_PAIRS, 1);
    mem_write8(place_at(0) + P_NEEDS + 0, 0);
    mem_write16(place_at(0) + P_NODE + 2, (u16)root);

    for (;;) {
        const u32 pairs = pairs_in_use();
        u32 needs = 0;
        for (u32 i = 0; i < pairs; i++) {
            if (needs_placing(i, 0)) needs = (needs + 1) & 0xFF;
            if (needs_placing(i, 1)) needs = (needs + 1) & 0xFF;
            LOOP_BACK();
        }

        i32 chosen = -1;
        u32 chosen_side = 0;
        for (u32 i = 0; i < pairs; i++) {
            for (u32 side = 0; side < 2; side++) {
                if (!needs_placing(i, side)) continue;
                const u32 count = pair_count_of(member_of(i, side));
                if (count + needs > MAX_OFFSET_PAIRS) continue;
                R(0) = count;
                CALL(huff_offsets_fit, 0x02008640);
                if (R(0) == 1) {
                    chosen = (i32)i;
                    chosen_side = side;
                }
            }
            LOOP_BACK();
        }
        if (chosen >= 0) {
            R(0) = (u32)chosen;
            R(1) = chosen_side;
            CALL(huff_place_subtree, 0x02008670);
            LOOP_BACK();
            continue;
        }

        bool placed = false;
        for (u32 i = 0; i < pairs && !placed; i++) {
            const u32 left = needs_placing(i, 0) ? pair_count_of(member_of(i, 0)) : 0;
            const u32 side = (needs_placing(i, 1) && pair_count_of(member_of(i, 1)) > left) ? 1 : 0;
            if (left != 0 || side == 1) {
                R(0) = i;
                R(1) = side;
                CALL(huff_place_node, 0x020086E8);
                placed = true;
            }
            LOOP_BACK();
        }
        if (!placed) break;
        LOOP_BACK();
    }
    POP_RETURN(0x02008764);
}

// r0 = pair index, r1 = side. Places that member's node and then, pair by
// pair, everything below it, so the subtree occupies consecutive pairs.
GUEST_FN(main, 0x02008768, THUMB, huff_place_subtree) {
    PUSH(4, LR);
    R(4) = pairs_in_use();
    CALL(huff_place_node, 0x02008774);
    for (u32 j = R(4); j < pairs_in_use(); j = (j + 1) & 0xFF) {
        if (needs_placing(j, 0)) {
            R(0) = j;
            R(1) = 0;
            CALL(huff_place_node, 0x020087A0);
        }
        if (needs_placing(j, 1)) {
            R(0) = j;
            R(1) = 1;
            CALL(huff_place_node, 0x020087BA);
        }
        LOOP_BACK();
    }
    POP_RETURN(0x020087E4);
}

// r0 = the number of pairs about to be added. Returns 1 when every member
// still waiting for its pair could get one within 64 pairs of its own
// after that many pairs are added, else 0.
GUEST_FN(main, 0x020087E8, THUMB, huff_offsets_fit) {
    i32 capacity = (i16)(MAX_OFFSET_PAIRS - R(0));
    const u32 pairs = pairs_in_use();
    for (u32 i = 0; i < pairs; i++) {
        for (u32 side = 0; side < 2; side++) {
            if (!needs_placing(i, side)) continue;
            if ((i32)(pairs - i) > capacity) {
                R(0) = 0;
                RETURN_TO(LR, 0x02008830);
            }
            capacity = (i16)(capacity - 1);
        }
        LOOP_BACK();
    }
    R(0) = 1;
    RETURN_TO(LR, 0x0200884C);
}

// r0 = pair index i, r1 = side. The member's children get the next free pair
// p: symbols are written into the table there at once, internal nodes wait
// for their own pair. The member's entry becomes the offset p - i - 1 with
// bit 7 / bit 6 set when the left / right child is a symbol.
GUEST_FN(main, 0x02008850, THUMB, huff_place_node) {
    const u32 i = R(0);
    const u32 side = R(1);
    const u32 tree = mem_read32(WORKSPACE + WS_TREE);
    const u32 node = member_of(i, side);
    mem_write8(place_at(i) + P_NEEDS + side, 0);
    const u32 p = pairs_in_use();
    const u32 entry = place_at(p);
    u32 flags = 0;
    for (u32 s = 0; s < 2; s++) {
        const u32 child = child_of(node, s);
        if (height_of(child) != 0) {
            mem_write16(entry + P_NODE + 2 * s, (u16)child);
        } else {
            mem_write8(tree + 2 * p + s, (u8)child);
            mem_write16(entry + P_NODE + 2 * s, (u16)child);
            mem_write8(entry + P_NEEDS + s, 0);
            flags |= s ? 0x40 : 0x80;
        }
    }
    mem_write8(tree + 2 * i + side, (u8)(flags | ((p - i - 1) & 0xFF)));
    mem_write8(WORKSPACE + WS_PAIRS, (u8)(p + 1));
    RETURN_TO(LR, 0x02008950);
}

// r0, r1 = two nodes just joined under a new parent: they and every node
// below them move one level deeper.
GUEST_FN(main, 0x02008954, THUMB, huff_add_parent_depth) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write16(node_at(R(4)) + N_DEPTH, (u16)(mem_read16(node_at(R(4)) + N_DEPTH) + 1));
    mem_write16(node_at(R(5)) + N_DEPTH, (u16)(mem_read16(node_at(R(5)) + N_DEPTH) + 1));
    if (height_of(R(4)) != 0) {
        R(0) = child_of(R(4), 0);
        R(1) = child_of(R(4), 1);
        CALL(huff_add_parent_depth, 0x02008984);
    }
    if (height_of(R(5)) != 0) {
        R(0) = child_of(R(5), 0);
        R(1) = child_of(R(5), 1);
        CALL(huff_add_parent_depth, 0x0200899A);
    }
    POP_RETURN(0x020089A0);
}

// r0 = node, r1 = its parent's code. Its code is the parent's code and its
// own bit. The children continue from the whole code: cut to 16 bits, as
// the game's routine does, every code longer than 17 bits would lose its
// leading bits and the data would no longer decode to the input.
GUEST_FN(main, 0x020089A4, THUMB, huff_make_code) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 node = node_at(R(4));
    R(5) = (R(1) << 1) | mem_read8(node + N_BIT);
    mem_write32(node + N_CODE, R(5));
    if (mem_read16(node + N_HEIGHT) != 0) {
        R(0) = child_of(R(4), 0);
        R(1) = R(5);
        CALL(huff_make_code, 0x020089D0);
        R(0) = child_of(R(4), 1);
        R(1) = R(5);
        CALL(huff_make_code, 0x020089DC);
    }
    POP_RETURN(0x020089E4);
}

// r0 = node. Returns (low 8 bits of) the number of internal nodes in its
// subtree, stored at +22 for internal nodes.
GUEST_FN(main, 0x020089E8, THUMB, huff_count_pairs) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 height = height_of(R(4));
    if (height == 0) {
        R(0) = 0;
        POP_RETURN(0x020089F4);
    }
    if (height == 1) {
        R(5) = 1;
    } else {
        R(0) = child_of(R(4), 0);
        CALL(huff_count_pairs, 0x02008A04);
        R(5) = R(0) & 0xFF;
        R(0) = child_of(R(4), 1);
        CALL(huff_count_pairs, 0x02008A0E);
        R(5) = R(5) + (R(0) & 0xFF) + 1;
    }
    mem_write16(node_at(R(4)) + N_PAIRS, (u16)R(5));
    R(0) = R(5) & 0xFF;
    POP_RETURN(0x02008A34);
}
