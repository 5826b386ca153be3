// The registries into which the overlays' static initialisers enter their
// classes: actor profiles in a list keyed by four-character code, map-object
// profiles in a table indexed by id. Records stay in the overlays' own data;
// the registries only link them, so an overlay's destructors take them out
// again before its memory is reused.
#include "guest.h"

namespace {
constexpr u32 ACTOR_HEAD = 0x02069120;
constexpr u32 ACTOR_LAST_REGISTERED = 0x02069124;
}  // namespace

// (node, code, create, resource function or 0) -> node
GUEST_FN(main, 0x0203E740, ARM, actor_profile_register) {
    PUSH(4, LR);
    const u32 node = R(0);
    mem_write32(node + 0, R(1));
    mem_write32(node + 4, R(2));
    mem_write32(node + 8, R(3));
    mem_write32(node + 12, 0);
    mem_write32(node + 16, 0);
    R(0) = node;
    CALL(actor_profile_append);
    mem_write32(ACTOR_LAST_REGISTERED, node);
    R(0) = node;
    POP_RETURN();
}

// (node) -> node: leaves the list.
GUEST_FN(main, 0x0203E770, ARM, actor_profile_dtor) {
    PUSH(4, LR);
    const u32 node = R(0);
    CALL(actor_profile_remove);
    R(0) = node;
    POP_RETURN();
}

// (node) -> the descriptor from the resource function, or 0 without one.
GUEST_FN(main, 0x0203E784, ARM, actor_profile_resources) {
    const u32 fn = mem_read32(R(0) + 8);
    if (fn == 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    CALL_REG(fn);
    POP_RETURN();
}
GUEST_ALIAS(actor_profile_resource_list, actor_profile_resources);

// (node): appended at the tail; its own link is left as it is.
GUEST_FN(main, 0x0203E7A0, ARM, actor_profile_append) {
    u32 slot = ACTOR_HEAD;
    u32 cur = mem_read32(slot);
    while (cur != 0) {
        LOOP_BACK();
        slot = cur + 16;
        cur = mem_read32(slot);
    }
    mem_write32(slot, R(0));
    RETURN();
}

// (node): unlinked when it is in the list; its fields stay as they are.
GUEST_FN(main, 0x0203E7D4, ARM, actor_profile_remove) {
    const u32 node = R(0);
    u32 prev = 0;
    u32 cur = mem_read32(ACTOR_HEAD);
    while (cur != 0) {
        LOOP_BACK();
        if (cur == node) {
            const u32 next = mem_read32(node + 16);
            mem_write32(prev == 0 ? ACTOR_HEAD : prev + 16, next);
            break;
        }
        prev = cur;
        cur = mem_read32(cur + 16);
    }
    RETURN();
}

// (code) -> the earliest registered node of that code, or 0.
GUEST_FN(main, 0x0203E824, ARM, actor_profile_find) {
    const u32 code = R(0);
    u32 cur = mem_read32(ACTOR_HEAD);
    while (cur != 0) {
        LOOP_BACK();
        if (mem_read32(cur) == code) break;
        cur = mem_read32(cur + 16);
    }
    R(0) = cur;
    RETURN();
}

// (descriptor, id, create) -> descriptor; table word id = descriptor.
GUEST_FN(main, 0x0203EB64, ARM, id_profile_register) {
    PUSH(4, LR);
    const u32 desc = R(0), id = R(1);
    mem_write32(desc + 0, id);
    mem_write32(desc + 4, R(2));
    R(0) = id;
    R(1) = desc;
    CALL(id_profile_table_set);
    R(0) = desc;
    POP_RETURN();
}

// (descriptor) -> descriptor; table word id = 0, whoever registered it last.
GUEST_FN(main, 0x0203EB84, ARM, id_profile_dtor) {
    PUSH(4, LR);
    const u32 desc = R(0);
    R(0) = mem_read32(desc);
    CALL(id_profile_table_clear);
    R(0) = desc;
    POP_RETURN();
}
