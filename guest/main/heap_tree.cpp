// What every heap kind shares: the common heap header, the tree of heaps
// (a root list and, in every heap, the list of heaps created inside its
// area) and the intrusive two-way object list the tree is built on. The
// sound library keeps its own records in the same lists.
//
// ObjList: +0 first object, +4 last object, +8 u16 count, +10 u16 offset of
// the ObjNode {prev, next} inside each object. Links hold object addresses.
#include "guest.h"

namespace {

constexpr u32 ROOT_READY = 0x0205AD84;  // 1 once the root list exists
constexpr u32 ROOT_LIST = 0x0205AD88;   // heaps inside no other heap

u32 node_of(u32 list, u32 obj) { return obj + mem_read16(list + 10); }
void count_add(u32 list, u32 delta) { mem_write16(list + 8, (u16)(mem_read16(list + 8) + delta)); }

}  // namespace

// r0 = heap, r1 = tag, r2 = area start, r3 = area end, stack = options.
GUEST_FN(main, 0x0201776C, THUMB, heap_init_common) {
    PUSH(4-6, LR);
    const u32 heap = R(0);
    mem_write32(heap + 0, R(1));
    mem_write32(heap + 24, R(2));
    mem_write32(heap + 28, R(3));
    mem_write32(heap + 32, 0);
    mem_write32(heap + 32, STACK_ARG(4) & 0xFF);
    R(0) = heap + 12;
    R(1) = 4;
    CALL(list_init);
    if (mem_read32(ROOT_READY) == 0) {
        R(0) = ROOT_LIST;
        R(1) = 4;
        CALL(list_init);
        mem_write32(ROOT_READY, 1);
    }
    R(0) = heap;
    CALL(heap_parent_list);
    R(1) = heap;
    CALL(list_append);
    POP_RETURN();
}

// r0 = list, r1 = address: the deepest heap whose area holds the address,
// descending only into the first containing heap of each level.
GUEST_FN(main, 0x02017710, THUMB, heap_find_in_list) {
    PUSH(4-6, LR);
    const u32 list = R(0), address = R(1);
    u32 found = 0;
    R(0) = list;
    R(1) = 0;
    CALL(list_next);
    for (u32 h = R(0); h != 0;) {
        LOOP_BACK();
        if (mem_read32(h + 24) <= address && address < mem_read32(h + 28)) {
            R(0) = h + 12;
            R(1) = address;
            CALL(heap_find_in_list);
            found = R(0) != 0 ? R(0) : h;
            break;
        }
        R(0) = list;
        R(1) = h;
        CALL(list_next);
        h = R(0);
    }
    R(0) = found;
    POP_RETURN();
}

// r0 = address: the child list of the heap that holds it, or the root list.
GUEST_FN(main, 0x02017750, THUMB, heap_parent_list) {
    PUSH(LR);
    R(1) = R(0);
    R(0) = ROOT_LIST;
    CALL(heap_find_in_list);
    R(0) = R(0) != 0 ? R(0) + 12 : ROOT_LIST;
    POP_RETURN();
}

// r0 = heap: takes it out of its parent's list. Its area, its children and
// the memory it came from are left alone.
GUEST_FN(main, 0x020177C8, THUMB, heap_destroy) {
    PUSH(4, LR);
    const u32 heap = R(0);
    CALL(heap_parent_list);
    R(1) = heap;
    CALL(list_remove);
    POP_RETURN();
}

GUEST_FN(main, 0x020177D8, THUMB, heap_find_owner) {
    R(1) = R(0);
    R(0) = ROOT_LIST;
    TAIL(heap_find_in_list);
}

GUEST_FN(main, 0x02017394, THUMB, heap_destroy_veneer) { TAIL(heap_destroy); }
GUEST_FN(main, 0x02017624, THUMB, frm_heap_destroy) { TAIL(heap_destroy); }
GUEST_FN(main, 0x02017994, THUMB, unit_heap_destroy) { TAIL(heap_destroy); }

// r0 = list, r1 = node offset.
GUEST_FN(main, 0x020177E8, THUMB, list_init) {
    mem_write32(R(0) + 0, 0);
    mem_write32(R(0) + 4, 0);
    mem_write16(R(0) + 8, 0);
    mem_write16(R(0) + 10, (u16)R(1));
    RETURN();
}

// r0 = empty list, r1 = object.
GUEST_FN(main, 0x020177F4, THUMB, list_add_first) {
    const u32 list = R(0), obj = R(1);
    const u32 node = node_of(list, obj);
    mem_write32(node + 4, 0);
    mem_write32(node + 0, 0);
    mem_write32(list + 0, obj);
    mem_write32(list + 4, obj);
    count_add(list, 1);
    RETURN();
}

GUEST_FN(main, 0x02017810, THUMB, list_append) {
    const u32 list = R(0), obj = R(1);
    const u32 last = mem_read32(list + 4);
    if (mem_read32(list + 0) == 0) TAIL(list_add_first);
    const u32 node = node_of(list, obj);
    mem_write32(node + 0, last);
    mem_write32(node + 4, 0);
    mem_write32(node_of(list, last) + 4, obj);
    mem_write32(list + 4, obj);
    count_add(list, 1);
    RETURN();
}

GUEST_FN(main, 0x0201783C, THUMB, list_prepend) {
    const u32 list = R(0), obj = R(1);
    const u32 first = mem_read32(list + 0);
    if (first == 0) TAIL(list_add_first);
    const u32 node = node_of(list, obj);
    mem_write32(node + 0, 0);
    mem_write32(node + 4, first);
    mem_write32(node_of(list, first) + 0, obj);
    mem_write32(list + 0, obj);
    count_add(list, 1);
    RETURN();
}

// r0 = list, r1 = object to insert in front of (0: append), r2 = new object.
GUEST_FN(main, 0x02017868, THUMB, list_insert) {
    const u32 list = R(0), before = R(1), obj = R(2);
    if (before == 0) {
        R(1) = obj;
        TAIL(list_append);
    }
    if (before == mem_read32(list + 0)) {
        R(1) = obj;
        TAIL(list_prepend);
    }
    const u32 before_node = node_of(list, before);
    const u32 p = mem_read32(before_node + 0);
    const u32 node = node_of(list, obj);
    mem_write32(node + 0, p);
    mem_write32(node + 4, before);
    mem_write32(node_of(list, p) + 4, obj);
    mem_write32(before_node + 0, obj);
    count_add(list, 1);
    RETURN();
}

// r0 = list, r1 = object; the object is trusted to be in the list.
GUEST_FN(main, 0x020178A0, THUMB, list_remove) {
    const u32 list = R(0), obj = R(1);
    const u32 node = node_of(list, obj);
    const u32 p = mem_read32(node + 0), n = mem_read32(node + 4);
    if (p != 0)
        mem_write32(node_of(list, p) + 4, n);
    else
        mem_write32(list + 0, n);
    if (n != 0)
        mem_write32(node_of(list, n) + 0, p);
    else
        mem_write32(list + 4, p);
    mem_write32(node + 0, 0);
    mem_write32(node + 4, 0);
    count_add(list, 0xFFFFFFFF);
    RETURN();
}

GUEST_FN(main, 0x020178DC, THUMB, list_next) {
    R(0) = R(1) == 0 ? mem_read32(R(0) + 0) : mem_read32(node_of(R(0), R(1)) + 4);
    RETURN();
}

GUEST_FN(main, 0x020178EC, THUMB, list_prev) {
    R(0) = R(1) == 0 ? mem_read32(R(0) + 4) : mem_read32(node_of(R(0), R(1)) + 0);
    RETURN();
}

// Names other parts of the program use for these routines.
GUEST_ALIAS(heap_destroy_entry, heap_destroy_veneer);
