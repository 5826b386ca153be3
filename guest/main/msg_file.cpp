// Message files: loading a file into the slot its INF1 names, unloading by
// load kind, message and flow-label lookups, and stepping through text one
// character or control code at a time.
#include "game_hooks.h"
#include "guest.h"
#include "log.h"

namespace {
constexpr u32 TAG_INF1 = 0x31464E49, TAG_DAT1 = 0x31544144, TAG_FLW1 = 0x31574C46, TAG_FLI1 = 0x31494C46;
constexpr u32 RECORD_SIZE = 28;
constexpr u32 FILE_NAME_TABLE = 0x02056914;
constexpr u32 FOLDER_TEXT = 0x02057C5C, EXTENSION_TEXT = 0x02057C68;
constexpr u32 LANGUAGE_WORD = 0x027E05F4;
constexpr u32 MAIN_HEAP_WORD = 0x027E0CE0, SCENE_HEAP_WORD = 0x027E0CE4, MENU_HEAP_WORD = 0x0210010C;
constexpr u32 GAME_MODE_WORD = 0x027E0618;
constexpr u32 PATH_SIZE = 64;
constexpr u32 LOAD_TAG = 0xC4;

// Appends the guest string at src to the one at dst (whose length is *len),
// keeping the 0 terminator inside the buffer: a path that does not fit is
// cut rather than written past the buffer.
void append_text(u32 dst, u32 *len, u32 src) {
    for (;;) {
        const u8 c = mem_read8(src++);
        if (c == 0 || *len + 1 >= PATH_SIZE) break;
        mem_write8(dst + (*len)++, c);
    }
    mem_write8(dst + *len, 0);
}

bool is_icon_key(u32 code) {
    const u32 key = (u32)mem_read8(code + 3) << 16 | mem_read16(code + 4);
    return key == 0x10015 || key == 0x10018;
}
}  // namespace

// (record): words +0..+20 and +24 cleared; +26 kept.
GUEST_FN(main, 0x02037170, THUMB, msg_file_clear) {
    const u32 rec = R(0);
    for (u32 i = 0; i < 24; i += 4) mem_write32(rec + i, 0);
    mem_write16(rec + 24, 0);
    RETURN();
}

// (record, file, kind) -> INF1's file id, 0xFFFF without an INF1.
GUEST_FN(main, 0x02037184, THUMB, msg_file_attach) {
    const u32 rec = R(0), file = R(1), kind = R(2);
    mem_write32(rec + 20, file);
    mem_write16(rec + 24, (u16)kind);
    mem_write32(rec + 0, file);
    u32 result = 0xFFFF;
    u32 block = file + 32;
    for (u32 i = 0; i < mem_read32(file + 12); i++) {
        LOOP_BACK();
        switch (mem_read32(block)) {
        case TAG_INF1:
            mem_write32(rec + 4, block);
            result = mem_read16(block + 12);
            break;
        case TAG_FLW1: mem_write32(rec + 8, block); break;
        case TAG_FLI1: mem_write32(rec + 12, block); break;
        case TAG_DAT1: mem_write32(rec + 16, block + 8); break;
        default: break;
        }
        block += mem_read32(block + 4);
    }
    R(0) = result;
    RETURN();
}

// (record, index) -> the INF1 entry, 0 without INF1 or past the count.
GUEST_BODY(msg_file_info_entry_body) {
    const u32 inf = mem_read32(R(0) + 4);
    const u32 index = R(1);
    if (inf == 0 || index >= mem_read16(inf + 8)) {
        R(0) = 0;
        RETURN();
    }
    R(0) = inf + 16 + index * mem_read16(inf + 10);
    RETURN();
}

// Table entry: the dialogue layer's hook runs the body above.
GUEST_FN(main, 0x02037214, ARM, msg_file_info_entry) { hook_message_show(ctx, msg_file_info_entry_body); }

// (record, label) -> node index, 0xFFFF when the file does not define it.
GUEST_FN(main, 0x02037248, ARM, msg_file_find_flow_label) {
    const u32 fli = mem_read32(R(0) + 12);
    const u32 label = R(1);
    u32 result = 0xFFFF;
    if (fli != 0) {
        const u32 count = mem_read16(fli + 8);
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            const u32 entry = fli + 16 + 8 * i;
            if (mem_read32(entry) == label) {
                result = mem_read16(entry + 4);
                break;
            }
        }
    }
    R(0) = result;
    RETURN();
}

// (list, file number n, load kind) -> the file id. The slot is the one the
// file's INF1 names, not n.
GUEST_BODY(msg_file_load_body) {
    const u32 list = R(0), n = R(1), kind = R(2);
    PUSH(4, LR);
    // sp+0: two stack arguments; +8: the 28-byte record; +40: the path.
    const u32 frame = SP_ALLOC(8 + 32 + PATH_SIZE);
    const u32 rec = frame + 8, path = frame + 40;
    R(0) = LANGUAGE_WORD;
    CALL(language_path_prefix, 0x020372B6 | 1);
    u32 len = 0;
    mem_write8(path, 0);
    append_text(path, &len, R(0));
    append_text(path, &len, FOLDER_TEXT);
    append_text(path, &len, mem_read32(FILE_NAME_TABLE + 4 * n));
    append_text(path, &len, EXTENSION_TEXT);

    const u32 heap = mem_read32(kind == 1 ? MAIN_HEAP_WORD : kind == 4 ? MENU_HEAP_WORD : SCENE_HEAP_WORD);
    mem_write32(frame + 0, 16);
    mem_write32(frame + 4, 0);
    R(0) = LOAD_TAG;
    R(1) = heap;
    R(2) = path;
    R(3) = 0;
    CALL(file_load_default, 0x020372E6 | 1);
    const u32 file = R(0);
    // The game attaches whatever came back; a missing or damaged file would
    // walk blocks from address 0 or fill slot 0xFFFF.
    if (file == 0) rt_fatal("message file %u: load failed", n);

    R(0) = rec;
    CALL(msg_file_clear, 0x020372F0 | 1);
    mem_write16(rec + 26, 0);
    R(0) = rec;
    R(1) = file;
    R(2) = kind;
    CALL(msg_file_attach, 0x020372FE | 1);
    const u32 id = R(0);
    if (id == 0xFFFF) rt_fatal("message file %u: has no INF1", n);
    if ((i32)id >= (i32)mem_read32(list + 4))
        rt_fatal("message file %u: file id %u outside the list", n, id);
    const u32 slot = mem_read32(list) + id * RECORD_SIZE;
    for (u32 i = 0; i < RECORD_SIZE; i += 4) mem_write32(slot + i, mem_read32(rec + i));
    mem_write16(slot + 26, (u16)id);
    SP_FREE(8 + 32 + PATH_SIZE);
    R(0) = id;
    POP_RETURN();
}

// Table entry: the dialogue layer's hook runs the body above.
GUEST_FN(main, 0x020372AC, THUMB, msg_file_load) { hook_message_file_load(ctx, msg_file_load_body); }

// (list, kind): every slot of that kind releases its buffer and is cleared.
GUEST_FN(main, 0x02037370, THUMB, msg_files_unload_kind) {
    PUSH(4, LR);
    const u32 list = R(0);
    const i32 kind = (i32)R(1);
    for (i32 i = 0; i < (i32)mem_read32(list + 4); i++) {
        LOOP_BACK();
        const u32 slot = mem_read32(list) + (u32)i * RECORD_SIZE;
        if ((i32)(i16)mem_read16(slot + 24) != kind) continue;
        R(0) = mem_read32(slot + 20);
        CALL(file_buffer_free_veneer);
        R(0) = slot;
        CALL(msg_file_clear);
    }
    POP_RETURN();
}
GUEST_ALIAS(msg_files_unload_group, msg_files_unload_kind);
GUEST_ALIAS(msg_files_unload_by_selector, msg_files_unload_kind);

// (list, label) -> (slot << 16) | node of the lowest slot defining the
// label, 0xFFFFFFFF when none does.
GUEST_FN(main, 0x020373A8, ARM, msg_find_flow_label) {
    PUSH(4, LR);
    const u32 list = R(0), label = R(1);
    u32 result = 0xFFFFFFFF;
    for (i32 i = 0; i < (i32)mem_read32(list + 4); i++) {
        LOOP_BACK();
        R(0) = mem_read32(list) + (u32)i * RECORD_SIZE;
        R(1) = label;
        CALL(msg_file_find_flow_label);
        if ((R(0) & 0xFFFF) != 0xFFFF) {
            result = (u32)i << 16 | (R(0) & 0xFFFF);
            break;
        }
    }
    R(0) = result;
    POP_RETURN();
}

// (manager, client, label) -> 1 when the client was started at the label.
GUEST_FN(main, 0x02036CA0, ARM, msg_start_flow_label) {
    const u32 manager = R(0), client = R(1), label = R(2);
    if (label == 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    R(0) = mem_read32(manager + 20);
    R(1) = label;
    CALL(msg_find_flow_label);
    const u32 pos = R(0);
    if (pos == 0xFFFFFFFF) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = client;
    R(1) = pos;
    CALL_REG(mem_read32(mem_read32(client) + 8));
    R(0) = 1;
    POP_RETURN();
}

// (out word, manager, message id) -> the text, also stored at out. The
// slot and index are not checked, as the game has it.
GUEST_FN(main, 0x020363F8, ARM, msg_get_text) {
    PUSH(4, LR);
    const u32 out = R(0), manager = R(1), id = R(2);
    const u32 rec = mem_read32(mem_read32(manager + 20)) + (id >> 16) * RECORD_SIZE;
    R(0) = rec;
    R(1) = id & 0xFFFF;
    CALL(msg_file_info_entry);
    const u32 text = mem_read32(rec + 16) + (mem_read32(R(0)) & ~1u);
    mem_write32(out, text);
    R(0) = text;
    POP_RETURN();
}

// (address of a text pointer): one character or one whole control code on.
GUEST_FN(main, 0x020375C0, ARM, msg_text_next_char) {
    const u32 p = mem_read32(R(0));
    mem_write32(R(0), mem_read16(p) == 0x1A ? p + mem_read8(p + 2) : p + 2);
    RETURN();
}

// (address of a text pointer) -> 1 when nothing but control codes remain.
GUEST_FN(main, 0x02037558, ARM, msg_text_is_blank) {
    PUSH(4, LR);
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, mem_read32(R(0)));
    u32 result;
    for (;;) {
        LOOP_BACK();
        const u32 p = mem_read32(frame);
        if (p == 0 || mem_read16(p) == 0) { result = 1; break; }
        if (mem_read16(p) != 0x1A) { result = 0; break; }
        R(0) = frame;
        CALL(msg_text_next_char);
    }
    SP_FREE(8);
    R(0) = result;
    POP_RETURN();
}

// (address of a text pointer) -> the width of an inline icon code, 0 for
// any other code or outside the adventure and battle modes.
GUEST_FN(main, 0x02037470, ARM, msg_icon_code_width) {
    const u32 mode = mem_read32(GAME_MODE_WORD);
    if (!is_icon_key(mem_read32(R(0))) || (mode != 2 && mode != 6)) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    R(0) = mode == 2 ? 1 : 180;
    R(1) = 0;
    CALL(layout_rect_width_by_id);
    POP_RETURN();
}

// The same with the height.
GUEST_FN(main, 0x020374E4, ARM, msg_icon_code_height) {
    const u32 mode = mem_read32(GAME_MODE_WORD);
    if (!is_icon_key(mem_read32(R(0))) || (mode != 2 && mode != 6)) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    R(0) = mode == 2 ? 1 : 180;
    R(1) = 0;
    CALL(layout_rect_height_by_id);
    POP_RETURN();
}
