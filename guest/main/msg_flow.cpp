// Conversation flow runners: a message client that walks the FLW1 graph of a
// message file one step a frame. Message, branch and event nodes are handed
// to the runner's own virtual methods, so derived classes decide how each is
// shown or answered; the base methods show texts in the manager's windows
// and answer branches by the built-in conditions.
#include "guest.h"

namespace {
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 RUNNER_CLASS = 0x02057CF4;
constexpr u32 REQUEST_ORIGIN = 0x027E0D0C;  // the position vector new runners' requests start from
constexpr u32 RECORD_SIZE = 28;             // one message file record of the file list
constexpr u32 REQUEST_SIZE = 24;

constexpr u32 IDLE_FILE = 0x0100;
constexpr u32 POS_IDLE = 0x01000000, POS_FINISHED = 0x0100FFFF;
constexpr u32 END_NODE = 0xFFFF;

// Manager fields.
constexpr u32 M_FILES = 20;
// Client and runner fields.
constexpr u32 C_POSITION = 24, C_MODE = 28, C_COUNTDOWN = 30, C_CHOICE = 32, C_REQUEST = 36;
// Window fields.
constexpr u32 W_PAGE_END = 337, W_TIMER = 348;
constexpr u8 PAGE_END_AUTO = 7;
constexpr u16 AUTO_COUNTDOWN = 60;
// Request fields.
constexpr u32 R_KIND = 12;
constexpr u32 KIND_FIXED = 5;
// Messages 0-23 of file 20 are always shown with the fixed request kind.
constexpr u32 FIXED_FIRST = 0x140000, FIXED_LAST = 0x140017;

// Virtual slots of a runner that the step calls.
constexpr u32 V_MESSAGE = 9, V_BRANCH = 10, V_EVENT = 11, V_MAY_END = 12;
constexpr u32 NODE_MESSAGE = 1, NODE_BRANCH = 2, NODE_EVENT = 3;
constexpr u32 EVENT_WAIT = 0, EVENT_NOW = 2, EVENT_JUMP = 3;

bool idle(u32 runner) { return mem_read16(runner + C_POSITION + 2) == IDLE_FILE; }

// The position branch entry e of a FLW1 block names: the node-index table
// follows the last node, the file-index bytes follow that table.
u32 branch_target(u32 flw, u32 e) {
    const u32 words = flw + 16 + 8 * mem_read16(flw + 8);
    const u32 bytes = words + 2 * mem_read16(flw + 10);
    return (u32)mem_read8(bytes + e) << 16 | mem_read16(words + 2 * e);
}
}  // namespace

// (runner): one step of the conversation (see the file comment).
GUEST_FN(main, 0x020378D4, ARM, msg_flow_step) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (idle(R(4))) POP_RETURN();
    R(5) = mem_read32(MSG_MANAGER + M_FILES);
    // The walk chains within one step after a chaining branch or an event
    // that asks to go on at once; every round reads the position again, so
    // a node method may move or stop the runner itself.
    while ((mem_read32(R(4) + C_POSITION) & 0xFFFF) != END_NODE) {
        LOOP_BACK();
        const u32 pos = mem_read32(R(4) + C_POSITION);
        const u32 flw = mem_read32(mem_read32(R(5)) + (pos >> 16) * RECORD_SIZE + 8);
        const u32 node = flw + 16 + 8 * (pos & 0xFFFF);
        switch (mem_read8(node)) {
        case NODE_MESSAGE:
            R(0) = R(4);
            R(1) = node;
            CALL_REG(vslot(R(4), V_MESSAGE));
            if (R(0) != 0)
                mem_write32(R(4) + C_POSITION, (u32)mem_read8(node + 6) << 16 | mem_read16(node + 4));
            POP_RETURN();
        case NODE_BRANCH: {
            R(0) = R(4);
            R(1) = node;
            CALL_REG(vslot(R(4), V_BRANCH));
            const i32 choice = (i32)R(0);
            if (choice < 0 || choice >= (i32)mem_read8(node + 1)) POP_RETURN();
            if (idle(R(4))) POP_RETURN();
            mem_write32(R(4) + C_POSITION, branch_target(flw, mem_read16(node + 6) + (u32)choice));
            if (mem_read16(node + 2) == 0) POP_RETURN();
            break;
        }
        case NODE_EVENT: {
            R(0) = R(4);
            R(1) = node;
            CALL_REG(vslot(R(4), V_EVENT));
            const u32 result = R(0);
            if (result == EVENT_WAIT) POP_RETURN();
            if (result == EVENT_JUMP) {
                R(0) = R(5);
                R(1) = (u32)mem_read16(node + 4) << 16 | mem_read16(node + 6);
                CALL(msg_find_flow_label);
                // An unknown label leaves -1, which the next step takes
                // for the end of the conversation.
                mem_write32(R(4) + C_POSITION, R(0));
                POP_RETURN();
            }
            if (idle(R(4))) POP_RETURN();
            mem_write32(R(4) + C_POSITION, branch_target(flw, mem_read16(node + 2)));
            if (result != EVENT_NOW) POP_RETURN();
            break;
        }
        default:
            POP_RETURN();
        }
    }
    R(0) = R(4);
    CALL_REG(vslot(R(4), V_MAY_END));
    if (R(0) == 0) POP_RETURN();
    R(0) = MSG_MANAGER;
    R(1) = R(4);
    CALL(msg_mgr_runner_finished);
    mem_write32(R(4) + C_POSITION, POS_FINISHED);
    POP_RETURN();
}

// (runner, node) -> the window that took the text, or 0: the message
// method of derived classes, with a fresh request.
GUEST_FN(main, 0x02037B08, ARM, msg_flow_show_message_here) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 req = SP_ALLOC(REQUEST_SIZE);
    R(0) = req;
    CALL(msg_request_init);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = req;
    CALL(msg_flow_show_message);
    SP_FREE(REQUEST_SIZE);
    POP_RETURN();
}

// () -> the player's carry mode object.
GUEST_FN(main, 0x02038574, ARM, player_mode_get_2) {
    R(0) = 2;
    TAIL(player_mode_get);
}

GUEST_FN(main, 0x02038584, ARM, msg_vfunc_true) {
    R(0) = 1;
    RETURN();
}

// (runner, node, request) -> the window that took the node's text, or 0.
GUEST_FN(main, 0x0203858C, ARM, msg_flow_show_message) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 node = R(1);
    const u32 id = (u32)mem_read8(node + 1) << 16 | mem_read16(node + 2);
    const u32 frame = SP_ALLOC(REQUEST_SIZE);
    R(6) = R(2);
    if (id >= FIXED_FIRST && id <= FIXED_LAST) {
        for (u32 i = 0; i < REQUEST_SIZE; i += 4) mem_write32(frame + i, mem_read32(R(6) + i));
        mem_write32(frame + R_KIND, KIND_FIXED);
        R(6) = frame;
    }
    R(0) = MSG_MANAGER;
    R(1) = id;
    R(2) = R(6);
    R(3) = R(4);
    CALL(msg_show_request);
    R(5) = R(0);
    const u32 mode = mem_read8(R(4) + C_MODE);
    if (R(5) != 0 && (mode == 1 || mode == 2)) {
        mem_write8(R(5) + W_PAGE_END, PAGE_END_AUTO);
        mem_write16(R(4) + C_COUNTDOWN, AUTO_COUNTDOWN);
    }
    SP_FREE(REQUEST_SIZE);
    R(0) = R(5);
    POP_RETURN();
}

GUEST_FN(main, 0x02038670, ARM, msg_vfunc_nop) { RETURN(); }

// (address of a word)
GUEST_FN(main, 0x02038674, ARM, msg_word_clear) {
    mem_write32(R(0), 0);
    RETURN();
}

GUEST_FN(main, 0x02038680, ARM, msg_vfunc_false) {
    R(0) = 0;
    RETURN();
}

// (runner): idle at once.
GUEST_FN(main, 0x02038688, ARM, flow_runner_stop) {
    mem_write32(R(0) + C_POSITION, POS_IDLE);
    RETURN();
}

namespace {
// The constructors' shared body: an idle client with the runner's table,
// no choice yet and a request at the origin vector.
void flow_runner_build(CpuContext *ctx, auto site_, u32 ret_client, u32 ret_request) {
    R(1) = POS_IDLE;
    R(2) = 0;
    CALL(msg_client_ctor, ret_client);
    mem_write32(R(4), RUNNER_CLASS);
    mem_write8(R(4) + C_CHOICE, 0xFF);
    R(0) = R(4) + C_REQUEST;
    R(1) = REQUEST_ORIGIN;
    R(2) = 0xFFFFFFFF;
    CALL(msg_request_init_at, ret_request);
    R(0) = R(4);
}
}  // namespace

// (object) -> object
GUEST_FN(main, 0x02038694, ARM, flow_runner_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 a = NEXT_SITE(), b = NEXT_SITE();
    flow_runner_build(ctx, site_, a, b);
    POP_RETURN();
}

GUEST_FN(main, 0x020386D4, ARM, flow_runner_ctor_b) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 a = NEXT_SITE(), b = NEXT_SITE();
    flow_runner_build(ctx, site_, a, b);
    POP_RETURN();
}
GUEST_ALIAS(flow_runner_init, flow_runner_ctor_b);

// (runner, position): start there with auto-advance off and no choice.
GUEST_FN(main, 0x02038714, ARM, flow_runner_set_position) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_client_set_position);
    mem_write8(R(4) + C_CHOICE, 0xFF);
    POP_RETURN();
}

// (runner, node) -> 1 when a window took the text, else 0.
GUEST_FN(main, 0x0203872C, ARM, flow_runner_on_message) {
    PUSH(LR);
    R(2) = R(0) + C_REQUEST;
    CALL(msg_flow_show_message);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

// (runner, node) -> the choice, kept in the runner's last-choice byte.
GUEST_FN(main, 0x02038748, ARM, flow_runner_on_branch) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_flow_eval_branch);
    mem_write8(R(4) + C_CHOICE, (u8)R(0));
    R(0) = (u32)(i32)(i8)R(0);
    POP_RETURN();
}
GUEST_ALIAS(flow_runner_step_base, flow_runner_on_branch);
GUEST_ALIAS(flow_runner_branch_default, flow_runner_on_branch);

// (runner) -> 1 when the course's window has no text in progress.
GUEST_FN(main, 0x02038760, ARM, flow_runner_window_idle) {
    PUSH(LR);
    R(0) = MSG_MANAGER;
    CALL(msg_mgr_pick_window);
    R(0) = (i16)mem_read16(R(0) + W_TIMER) <= 0 ? 1 : 0;
    POP_RETURN();
}

// (runner) -> runner
GUEST_FN(main, 0x02038788, ARM, flow_runner_dtor) { TAIL(msg_client_dtor); }

GUEST_ALIAS(event_msg_show, msg_flow_show_message);
