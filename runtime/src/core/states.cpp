// Save states. What a state holds is exactly the memory marked QM_STATE
// (the emulated machine and the runtime's bookkeeping of it), guest main
// memory, the fibers' records and host stacks, the ARM7's context and the
// host execution point of the capture. Host-only objects (files, library
// handles, the dispatch hash, windows) are never in that memory, so a load
// cannot hand them stale values. The program is linked at a fixed address
// and guest memory and fiber stacks come from the fixed-address arena, so
// the raw pointers on the saved stacks stay valid in a later run of the
// same build.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include "runtime.h"
#include "sha256.h"
#include "states.h"

// The interpreter keeps translated blocks of guest code; after a load the
// code in guest memory may differ from what it translated.
void interp_state_loaded() __attribute__((weak));

extern u8 __start_qm_state[];
extern u8 __stop_qm_state[];

// ---- Layout --------------------------------------------------------------

enum { MAX_REGIONS = 120, MAX_PIECES = 32, MAX_PIECE = 256, MAX_VIDEO_BLOCKS = 64 };
struct Region {
    u8 *start;
    size_t length;
};
static Region regions[MAX_REGIONS];
static int region_count;
static size_t runtime_bytes;
static int layout_state;  // 0 not built, 1 ok, -1 failed
static const char *layout_error;
static char build_id[96];
static void *capture_label;  // this build's resume point of a capture

struct Piece {
    void *address;
    u32 length;
};
static Piece pieces[MAX_PIECES];
static int piece_count;

void state_piece_register(void *address, u32 length) {
    if (length > MAX_PIECE || piece_count >= MAX_PIECES) return;
    pieces[piece_count++] = {address, length};
}

static bool in_saved_memory(const void *p, size_t n) {
    const u8 *a = (const u8 *)p;
    return a >= __start_qm_state && a + n <= __stop_qm_state;
}

static int probe_capture();

int states_layout_init() {
    if (layout_state) return layout_state > 0;
    void *addrs[MAX_VIDEO_BLOCKS];
    size_t sizes[MAX_VIDEO_BLOCKS];
    int n = video_state_blocks(addrs, sizes, MAX_VIDEO_BLOCKS);
    // Sort the video buffers by address; they are cut out of the area.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && addrs[j] < addrs[j - 1]; j--) {
            std::swap(addrs[j], addrs[j - 1]);
            std::swap(sizes[j], sizes[j - 1]);
        }
    u8 *pos = __start_qm_state, *end = __stop_qm_state;
    region_count = 0;
    for (int i = 0; i < n && region_count < MAX_REGIONS - 1; i++) {
        u8 *b = (u8 *)addrs[i];
        if (b < pos || b + sizes[i] > end) continue;
        if (b > pos) regions[region_count++] = {pos, (size_t)(b - pos)};
        pos = b + sizes[i];
    }
    if (end > pos) regions[region_count++] = {pos, (size_t)(end - pos)};
    runtime_bytes = 0;
    for (int i = 0; i < region_count; i++) runtime_bytes += regions[i].length;

    if (!in_saved_memory(&sched.frame, sizeof sched.frame) || !in_saved_memory(&cpu_ctx, sizeof cpu_ctx) ||
        !in_saved_memory(&main_ram, sizeof main_ram) || !in_saved_memory(&machine, sizeof machine)) {
        layout_error = "the program was linked in an order states can't use";
        layout_state = -1;
        return 0;
    }
    probe_capture();
    snprintf(build_id, sizeof build_id, "%lx %lx %lx %lx %zx %zx %lx", (unsigned long)(uintptr_t)__start_qm_state,
             (unsigned long)(uintptr_t)__stop_qm_state, (unsigned long)(uintptr_t)&rt_call,
             (unsigned long)(uintptr_t)&state_capture, runtime_bytes, sizeof(GuestThread),
             (unsigned long)(uintptr_t)arena_base());
    if (log_level > 0)
        log_printf("states: %d pieces, %.1f MiB of runtime memory per state; build %s\n", region_count,
                   runtime_bytes / 1048576.0, build_id);
    layout_state = 1;
    return 1;
}

const char *states_layout_error() { return layout_state < 0 ? layout_error : nullptr; }
const char *states_build_id() { return build_id; }

// ---- Records --------------------------------------------------------------

struct StateFiber {
    GuestThread *address;
    GuestThread copy;
    u8 *stack_start;
    size_t stack_length;
    u8 *buffer;
    size_t capacity;
};

struct StateRecord {
    int valid;
    u64 frame;
    i64 time;
    void *point[5];
    u8 *runtime;
    u8 *main;
    StateFiber fibers[THREAD_SLOTS];
    int thread_count;
    void *arm7_context;
    int tried;
    u32 thumbnail[THUMB_W * THUMB_H];
    int thumbnail_valid;
};

// Slot bookkeeping is host-side: a load must not take it back.
static StateRecord *records[STATE_RECORDS];
// What reading a slot's file last gave (read_file's result), so that a
// refused load can say why.
static int file_results[STATE_RECORDS];
static int selected_slot;
static u64 last_load_frame;
static u32 load_count;
static int pending_notify;
static StateRecord *pending_record;
static int pending_slot;
static u8 *restore_stack;
static u8 *saved_pieces;
static u32 thumb_scratch[THUMB_W * THUMB_H];

u64 state_last_load_frame() { return last_load_frame; }
u32 state_load_count() { return load_count; }

static StateRecord *record_for(int slot) {
    if (slot < 0 || slot >= STATE_RECORDS) return nullptr;
    if (!records[slot]) records[slot] = (StateRecord *)calloc(1, sizeof(StateRecord));
    return records[slot];
}

static u8 *host_sp() {
    u8 *sp;
#if defined(__x86_64__)
    __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#else
    sp = (u8 *)__builtin_frame_address(0);
#endif
    return sp;
}

static bool grow(StateFiber *f, size_t need) {
    if (f->capacity >= need) return true;
    u8 *b = (u8 *)realloc(f->buffer, need);
    if (!b) return false;
    f->buffer = b;
    f->capacity = need;
    return true;
}

// The resume point of a capture is the same code address in every capture
// of this build; learn it once so that files can be checked against it.
static int probe_capture() {
    return state_capture(nullptr);
}

// Stacks and static data are copied raw, guard zones of AddressSanitizer
// included: that copy must stay out of its checks (and must not become a
// memcpy call, which it intercepts).
#if QM_ASAN
__attribute__((no_sanitize("address"))) static void raw_copy(void *to, const void *from, size_t size) {
    volatile u8 *d = (volatile u8 *)to;
    const volatile u8 *s = (const volatile u8 *)from;
    for (size_t i = 0; i < size; i++) d[i] = s[i];
}
#else
static void raw_copy(void *to, const void *from, size_t size) { memcpy(to, from, size); }
#endif

__attribute__((noinline)) int state_capture(StateRecord *record) {
    void *point[5] = {};
    if (__builtin_setjmp(point) != 0) return 1;  // a load resumed here
    if (!record) {
        capture_label = point[1];
        return -1;
    }
    memcpy(record->point, point, sizeof point);
    GuestThread *list[THREAD_SLOTS];
    int n = thread_list(list, THREAD_SLOTS);
    record->thread_count = 0;
    u8 *sp = host_sp();
    for (int i = 0; i < n; i++) {
        GuestThread *t = list[i];
        StateFiber *f = &record->fibers[record->thread_count++];
        f->address = t;
        memcpy((void *)&f->copy, (const void *)t, sizeof *t);
        f->stack_length = 0;
        if (!t->started || !t->stack_top) continue;
        u8 *from = (t == current_thread() ? sp : (u8 *)t->switch_sp) - 512;
        if (from < t->stack_base) from = t->stack_base;
        f->stack_start = from;
        f->stack_length = (size_t)(t->stack_top - from);
        if (!grow(f, f->stack_length)) { record->valid = 0; return -1; }
        raw_copy(f->buffer, from, f->stack_length);
    }
    if (!record->runtime) record->runtime = (u8 *)malloc(runtime_bytes);
    if (!record->main) record->main = (u8 *)malloc(MAIN_RAM_SIZE);
    if (!record->runtime || !record->main) { record->valid = 0; return -1; }
    u8 *out = record->runtime;
    for (int i = 0; i < region_count; i++) {
        raw_copy(out, regions[i].start, regions[i].length);
        out += regions[i].length;
    }
    memcpy(record->main, main_ram, MAIN_RAM_SIZE);
    record->arm7_context = arm7_context_save(record->arm7_context);
    record->valid = 1;
    record->frame = sched.frame;
    record->time = (i64)time(nullptr);
    return 0;
}

void state_restore() {
    StateRecord *r = pending_record;
    u8 *p = saved_pieces;
    for (int i = 0; i < piece_count; i++) { memcpy(p, pieces[i].address, pieces[i].length); p += MAX_PIECE; }
    const u8 *in = r->runtime;
    for (int i = 0; i < region_count; i++) {
        raw_copy(regions[i].start, in, regions[i].length);
        in += regions[i].length;
    }
    memcpy(main_ram, r->main, MAIN_RAM_SIZE);
    for (int i = 0; i < r->thread_count; i++) {
        StateFiber *f = &r->fibers[i];
        arena_thread_slot(arena_slot_index(f->address));
        memcpy((void *)f->address, (const void *)&f->copy, sizeof f->copy);
        if (f->stack_length) raw_copy(f->stack_start, f->buffer, f->stack_length);
    }
    p = saved_pieces;
    for (int i = 0; i < piece_count; i++) { memcpy(pieces[i].address, p, pieces[i].length); p += MAX_PIECE; }
    if (r->arm7_context) arm7_context_restore(r->arm7_context);
    if (interp_state_loaded) interp_state_loaded();
    fiber_tib_restore(current_thread());
    __builtin_longjmp(r->point, 1);
}

int state_save_slot(int slot, char *message, size_t size) {
    if (!states_layout_init()) { buf_printf(message, size, "%s", layout_error); return -1; }
    if (slot < 0 || slot > STATE_RESUME) { buf_printf(message, size, "no such slot"); return -1; }
    if (save_busy()) { buf_printf(message, size, "The game is saving. Try again in a moment."); return -1; }
    StateRecord *r = record_for(slot);
    if (!r) { buf_printf(message, size, "out of memory"); return -1; }
    thumbnail_render(thumb_scratch, THUMB_W, THUMB_H);
    int result = state_capture(r);
    if (result < 0) { buf_printf(message, size, "out of memory"); return -1; }
    if (result == 1) {
        last_load_frame = sched.frame;
        load_count++;
        int loaded = pending_slot;
        if (pending_notify) {
            pending_notify = 0;
            control_loaded_reply();
        }
        state_loaded_notice(loaded);
        return 1;
    }
    memcpy(r->thumbnail, thumb_scratch, sizeof thumb_scratch);
    r->thumbnail_valid = 1;
    r->tried = 1;
    // The state stays loadable in this run, but a file that could not be
    // written is never announced as saved.
    if (state_file_write(slot) != 0) {
        buf_printf(message, size, "the state file could not be written.");
        return -1;
    }
    return 0;
}

int state_load_slot(int slot, char *message, size_t size, int notify) {
    if (!states_layout_init()) { buf_printf(message, size, "%s", layout_error); return -1; }
    if (slot < 0 || slot > STATE_RESUME) { buf_printf(message, size, "no such slot"); return -1; }
    StateRecord *r = state_get(slot);
    if (!r) {
        char path[1200];
        state_file_path(slot, path, sizeof path);
        const int why = file_results[slot];
        if (!states_files_enabled() || !path[0] || access(path, F_OK) != 0)
            buf_printf(message, size, "That slot is empty.");
        else if (why == -1)
            buf_printf(message, size, "That state was made by another version of the game.");
        else if (why == -3)
            buf_printf(message, size, "That state was made by another installation of the game.");
        else
            buf_printf(message, size, "That state file is damaged or was altered.");
        return -1;
    }
    if (save_busy()) { buf_printf(message, size, "The game is saving. Try again in a moment."); return -1; }
    if (!restore_stack) restore_stack = (u8 *)malloc(1 << 20);
    if (!saved_pieces) saved_pieces = (u8 *)malloc(MAX_PIECES * MAX_PIECE);
    if (!restore_stack || !saved_pieces) { buf_printf(message, size, "out of memory"); return -1; }
    pending_record = r;
    pending_slot = slot;
    pending_notify = notify;
    fiber_start(restore_stack + (1 << 20), state_restore);
}

int state_load_now(int slot, char *message, size_t size) { return state_load_slot(slot, message, size, 1); }

int state_slot_get() { return selected_slot; }
void state_slot_set(int n) { selected_slot = ((n % STATE_SLOTS) + STATE_SLOTS) % STATE_SLOTS; }

// ---- Files ------------------------------------------------------------------

static const u32 STATE_VERSION = 3;
// The header ends in the installation mark at 176 (see key_mark).
static const size_t HEADER_SIZE = 184;


int states_files_enabled() {
    if (!states_layout_init() || !arena_in_use()) return 0;
    if (getenv("QM_NOSTATEFILES")) return 0;
    if (control_mode && !getenv("QM_STATEFILES")) return 0;
    return 1;
}

static void states_dir(char *buffer, size_t size) {
    int profile = save_profile_get();
    if (profile >= 2)
        buf_printf(buffer, size, "%sstates-%d", save_dir(), profile);
    else
        buf_printf(buffer, size, "%sstates", save_dir());
}

void state_file_path(int slot, char *buffer, size_t size) {
    char dir[1100];
    states_dir(dir, sizeof dir);
    if (slot == STATE_RESUME)
        buf_printf(buffer, size, "%s/resume.qmst", dir);
    else
        buf_printf(buffer, size, "%s/slot-%d.qmst", dir, slot + 1);
}

size_t zero_pack(const u8 *block, size_t size, u8 *out) {
    size_t pos = 0, o = 0;
    auto put = [&](u32 v) { memcpy(out + o, &v, 4); o += 4; };
    while (pos < size) {
        size_t zeros = 0;
        while (pos + zeros < size && block[pos + zeros] == 0) zeros++;
        size_t lit_start = pos + zeros, lit_end = lit_start;
        // A literal carries zero runs of up to 31 bytes; 32 or more, or
        // zeros up to the end of the block, end it.
        while (lit_end < size) {
            if (block[lit_end] != 0) { lit_end++; continue; }
            size_t run = 0;
            while (lit_end + run < size && block[lit_end + run] == 0) run++;
            if (run >= 32 || lit_end + run == size) break;
            lit_end += run;
        }
        put((u32)zeros);
        put((u32)(lit_end - lit_start));
        memcpy(out + o, block + lit_start, lit_end - lit_start);
        o += lit_end - lit_start;
        pos = lit_end;
    }
    return o;
}

int zero_unpack(const u8 *in, size_t in_size, size_t *consumed, u8 *block, size_t size) {
    size_t pos = 0, i = 0;
    while (pos < size) {
        if (in_size - i < 8) return -1;
        u32 zeros, lit;
        memcpy(&zeros, in + i, 4);
        memcpy(&lit, in + i + 4, 4);
        i += 8;
        if (zeros > size - pos || lit > size - pos - zeros || lit > in_size - i) return -1;
        memset(block + pos, 0, zeros);
        pos += zeros;
        memcpy(block + pos, in + i, lit);
        pos += lit;
        i += lit;
        if (zeros == 0 && lit == 0) return -1;  // no progress: damaged
    }
    *consumed = i;
    return 0;
}

// Every state file ends in an HMAC-SHA-256 of everything before it, keyed
// with a random key of this installation kept beside the states. A file
// made elsewhere (or altered) never gets its saved stacks and pointers
// loaded, so it cannot choose what host code runs.
static HmacSha256 *writing_mac;
static const char *KEY_NAME = "state-key.bin";

static int state_key(u8 key[32], bool create) {
    char dir[1100], path[1200];
    states_dir(dir, sizeof dir);
    buf_printf(path, sizeof path, "%s/%s", dir, KEY_NAME);
    int fd = open(path, O_RDONLY);
    if (fd >= 0) {
        ssize_t n = read(fd, key, 32);
        close(fd);
        return n == 32 ? 0 : -1;
    }
    if (!create) return -1;
    if (getrandom(key, 32, 0) != 32) return -1;
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return state_key(key, false);  // made by someone else meanwhile
    bool ok = write(fd, key, 32) == 32;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path);
        return -1;
    }
    return 0;
}

// Eight bytes that tell one installation's key from another's without
// giving the key away: a file whose mark is not ours was made elsewhere,
// while a file with our mark whose tag fails was damaged or altered.
static void key_mark(const u8 key[32], u8 mark[8]) {
    Sha256 s;
    sha256_init(&s);
    sha256_update(&s, "qm-native state key mark", 24);
    sha256_update(&s, key, 32);
    u8 digest[32];
    sha256_final(&s, digest);
    memcpy(mark, digest, 8);
}

static bool write_all(FILE *f, const void *p, size_t n) {
    if (writing_mac) hmac_sha256_update(writing_mac, p, n);
    return fwrite(p, 1, n, f) == n;
}

static bool write_packed(FILE *f, const u8 *block, size_t size) {
    // Packed in pieces of 1 MiB so the scratch buffer stays small.
    static u8 *scratch;
    const size_t piece = 1 << 20;
    if (!scratch) scratch = (u8 *)malloc(16 + piece * 9 / 8 + 64);
    if (!scratch) return false;
    size_t pos = 0;
    // The pieces are packed one after another: the stream stays one valid
    // sequence of pairs over the whole block.
    while (pos < size) {
        size_t n = size - pos < piece ? size - pos : piece;
        size_t m = zero_pack(block + pos, n, scratch);
        if (!write_all(f, scratch, m)) return false;
        pos += n;
    }
    return true;
}

int state_file_write(int slot) {
    StateRecord *r = slot >= 0 && slot < STATE_RECORDS ? records[slot] : nullptr;
    if (!r || !r->valid || !states_files_enabled()) return 0;
    char dir[1100], path[1200], tmp[1220];
    states_dir(dir, sizeof dir);
    mkdir(dir, 0777);
    state_file_path(slot, path, sizeof path);
    buf_printf(tmp, sizeof tmp, "%s.%d.tmp", path, (int)getpid());
    u8 key[32];
    if (state_key(key, true) != 0) {
        if (log_level >= 0) log_printf("states: couldn't write %s\n", path);
        return -1;
    }
    HmacSha256 mac;
    hmac_sha256_init(&mac, key, sizeof key);
    FILE *f = fopen(tmp, "wb");
    if (!f) {
        if (log_level >= 0) log_printf("states: couldn't write %s\n", path);
        return -1;
    }
    u8 head[HEADER_SIZE] = {};
    memcpy(head, "QMST", 4);
    memcpy(head + 4, &STATE_VERSION, 4);
    memcpy(head + 8, build_id, strlen(build_id));
    memcpy(head + 104, &r->frame, 8);
    memcpy(head + 112, &r->time, 8);
    u64 rb = runtime_bytes;
    memcpy(head + 120, &rb, 8);
    u32 tc = (u32)r->thread_count;
    memcpy(head + 128, &tc, 4);
    void *arm7_data = nullptr;
    u32 arm7_size = r->arm7_context ? (u32)arm7_context_size(r->arm7_context, &arm7_data) : 0;
    memcpy(head + 132, &arm7_size, 4);
    memcpy(head + 136, r->point, 40);
    key_mark(key, head + 176);
    writing_mac = &mac;
    bool ok = write_all(f, head, sizeof head) && write_all(f, r->thumbnail, sizeof r->thumbnail) &&
              write_packed(f, r->runtime, runtime_bytes) && write_packed(f, r->main, MAIN_RAM_SIZE);
    for (int i = 0; ok && i < r->thread_count; i++) {
        StateFiber *fb = &r->fibers[i];
        u64 th[3] = {(u64)(uintptr_t)fb->address, (u64)(uintptr_t)fb->stack_start, (u64)fb->stack_length};
        ok = write_all(f, th, sizeof th) && write_all(f, &fb->copy, sizeof fb->copy);
        if (ok && fb->stack_length) ok = write_packed(f, fb->buffer, fb->stack_length);
    }
    if (ok && arm7_size) ok = write_all(f, arm7_data, arm7_size);
    writing_mac = nullptr;
    u8 tag[32];
    hmac_sha256_final(&mac, tag);
    if (ok) ok = write_all(f, tag, sizeof tag);
    if (fclose(f) != 0) ok = false;
    // The old file is replaced only by a complete new one.
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) {
        remove(tmp);
        if (log_level >= 0) log_printf("states: couldn't write %s\n", path);
        return -1;
    }
    return 0;
}

// Reads and unpacks a state file. Every host address it carries must be one
// this build and this run would have made itself: the capture's resume
// point, fiber records at arena slots, stacks inside their slot's stack.
static int read_file(const char *path, StateRecord *r) {
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (len < (long)HEADER_SIZE) { fclose(f); return -2; }
    u8 *data = (u8 *)malloc((size_t)len);
    if (!data) { fclose(f); return -2; }
    size_t got = fread(data, 1, (size_t)len, f);
    fclose(f);
    int result = -2;
    size_t size = got, pos = HEADER_SIZE, used = 0;
    u32 version, threads, arm7_size;
    u64 rb;
    void *point[5];
    memcpy(&version, data + 4, 4);
    memcpy(&rb, data + 120, 8);
    memcpy(&threads, data + 128, 4);
    memcpy(&arm7_size, data + 132, 4);
    memcpy(point, data + 136, 40);
    if (got != (size_t)len || memcmp(data, "QMST", 4) != 0) goto done;
    {
        char id[97] = {};
        memcpy(id, data + 8, 96);
        if (version != STATE_VERSION || strncmp(id, build_id, 96) != 0 || rb != runtime_bytes ||
            threads > THREAD_SLOTS) {
            result = -1;
            goto done;
        }
    }
    {
        // Nothing past the header is believed before the file's tag checks.
        u8 key[32], tag[32], mark[8];
        if (size < HEADER_SIZE + 32) goto done;
        if (state_key(key, false) != 0) {
            result = -3;
            goto done;
        }
        key_mark(key, mark);
        if (memcmp(mark, data + 176, 8) != 0) {
            result = -3;
            goto done;
        }
        HmacSha256 mac;
        hmac_sha256_init(&mac, key, sizeof key);
        hmac_sha256_update(&mac, data, size - 32);
        hmac_sha256_final(&mac, tag);
        if (memcmp(tag, data + size - 32, 32) != 0) goto done;
        size -= 32;
    }
    if (point[1] != capture_label) goto done;
    if (size - pos < sizeof r->thumbnail) goto done;
    memcpy(r->thumbnail, data + pos, sizeof r->thumbnail);
    pos += sizeof r->thumbnail;
    if (!r->runtime) r->runtime = (u8 *)malloc(runtime_bytes);
    if (!r->main) r->main = (u8 *)malloc(MAIN_RAM_SIZE);
    if (!r->runtime || !r->main) goto done;
    if (zero_unpack(data + pos, size - pos, &used, r->runtime, runtime_bytes) != 0) goto done;
    pos += used;
    if (zero_unpack(data + pos, size - pos, &used, r->main, MAIN_RAM_SIZE) != 0) goto done;
    pos += used;
    {
        bool point_on_a_stack = false;
        for (u32 i = 0; i < threads; i++) {
            StateFiber *fb = &r->fibers[i];
            u64 th[3];
            if (size - pos < sizeof th + sizeof fb->copy) goto done;
            memcpy(th, data + pos, sizeof th);
            pos += sizeof th;
            GuestThread *addr = (GuestThread *)(uintptr_t)th[0];
            int idx = arena_slot_index(addr);
            if (idx < 0) goto done;
            u8 *stack = arena_slot_stack(idx);
            u8 *start = (u8 *)(uintptr_t)th[1];
            u64 length = th[2];
            if (length && (start < stack || length > FIBER_STACK_SIZE || start + length > stack + FIBER_STACK_SIZE))
                goto done;
            // The capture's stack pointer (and frame pointer, when one is
            // kept) must lie on a fiber stack.
            auto on_stack = [&](void *p) { return (u8 *)p >= stack && (u8 *)p < stack + FIBER_STACK_SIZE; };
            if (on_stack(point[2]) && (!point[0] || on_stack(point[0]))) point_on_a_stack = true;
            fb->address = addr;
            memcpy((void *)&fb->copy, data + pos, sizeof fb->copy);
            pos += sizeof fb->copy;
            fb->stack_start = start;
            fb->stack_length = (size_t)length;
            if (length) {
                if (!grow(fb, (size_t)length)) goto done;
                if (zero_unpack(data + pos, size - pos, &used, fb->buffer, (size_t)length) != 0) goto done;
                pos += used;
            }
        }
        if (!point_on_a_stack) goto done;
    }
    if (arm7_size) {
        void *ctx = r->arm7_context ? r->arm7_context : arm7_context_save(nullptr);
        void *mem = nullptr;
        if (!ctx || (u32)arm7_context_size(ctx, &mem) != arm7_size || size - pos < arm7_size) goto done;
        memcpy(mem, data + pos, arm7_size);
        r->arm7_context = ctx;
        pos += arm7_size;
    }
    memcpy(r->point, point, sizeof point);
    memcpy(&r->frame, data + 104, 8);
    memcpy(&r->time, data + 112, 8);
    r->thread_count = (int)threads;
    r->thumbnail_valid = 1;
    r->valid = 1;
    result = 1;
done:
    free(data);
    return result;
}

int state_file_read(int slot) {
    if (!states_files_enabled()) return 0;
    StateRecord *r = record_for(slot);
    if (!r) return 0;
    char path[1200];
    state_file_path(slot, path, sizeof path);
    r->valid = 0;
    int result = read_file(path, r);
    file_results[slot] = result;
    if (result == -2 && log_level >= 0) log_printf("states: %s is damaged or was altered\n", path);
    if (result == -3 && log_level >= 0) log_printf("states: %s was made by another installation\n", path);
    if (result != 1) r->valid = 0;
    return result;
}

StateRecord *state_get(int slot) {
    if (slot < 0 || slot >= STATE_RECORDS) return nullptr;
    StateRecord *r = records[slot];
    if (r && r->valid) return r;
    if (r && r->tried) return nullptr;
    r = record_for(slot);
    if (!r) return nullptr;
    r->tried = 1;
    return state_file_read(slot) == 1 ? r : nullptr;
}

// ---- Requests -----------------------------------------------------------------

static int request_kind;
static int request_slot;
static u32 previous_dirty;

void state_request(int kind, int slot) {
    request_kind = kind;
    request_slot = slot;
}

static void notice(const char *format, int n, const char *text) {
    char msg[96];
    buf_printf(msg, sizeof msg, format, n, text);
    hud_message_show(msg);
}

void state_requests_frame() {
    u32 dirty = save_dirty;
    if (dirty && !previous_dirty && sched.frame - last_load_frame > 1800) {
        resume_state_discard();
        StateRecord *r = record_for(STATE_RESUME);
        if (r) r->tried = 1;
    }
    previous_dirty = dirty;
    // While interpreted code is inside the CPU emulator its live registers
    // are there, not in the context: a capture or load waits for a frame
    // that comes from translated code or a halt.
    if (request_kind != STATE_REQ_NONE && interp_in_emulator()) return;
    int kind = request_kind, slot = request_slot;
    request_kind = STATE_REQ_NONE;
    char msg[128];
    switch (kind) {
    case STATE_REQ_SAVE: {
        int r = state_save_slot(slot, msg, sizeof msg);
        if (r == 0) notice("State %d saved%s", slot + 1, "");
        else if (r < 0) notice("State %d not saved: %s", slot + 1, msg);
        break;
    }
    case STATE_REQ_LOAD:
        if (state_load_slot(slot, msg, sizeof msg, 0) != 0) notice("State %d: %s", slot + 1, msg);
        break;
    case STATE_REQ_CONTINUE:
        if (state_load_slot(STATE_RESUME, msg, sizeof msg, 0) != 0) {
            char text[128];
            buf_printf(text, sizeof text, "Can't continue: %s", msg);
            hud_message_show(text);
        }
        break;
    case STATE_REQ_QUIT:
        if (states_files_enabled() && sched.frame - last_load_frame > 120 && mem_read32(0x027E0618) == 2) {
            int r = state_save_slot(STATE_RESUME, msg, sizeof msg);
            if (r == 1) return;
            if (r < 0 && log_level >= 0) log_printf("State %d not saved: %s\n", STATE_RESUME + 1, msg);
        }
        fflush(stdout);
        fflush(stderr);
        exit(0);
    default: break;
    }
}

int state_slot_label(int slot, char *buffer, size_t size) {
    StateRecord *r = state_get(slot);
    if (!r) {
        if (size) buffer[0] = 0;
        return 0;
    }
    time_t t = (time_t)r->time;
    struct tm lt;
    localtime_r(&t, &lt);
    long d = (long)(time(nullptr) - t);
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (d < 60)
        buf_printf(buffer, size, "%02d:%02d, just now", lt.tm_hour, lt.tm_min);
    else if (d < 3600)
        buf_printf(buffer, size, "%02d:%02d, %ld min ago", lt.tm_hour, lt.tm_min, d / 60);
    else if (d < 72000)
        buf_printf(buffer, size, "%02d:%02d today", lt.tm_hour, lt.tm_min);
    else
        buf_printf(buffer, size, "%s %d/%d %02d:%02d", days[lt.tm_wday], lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                   lt.tm_min);
    return 1;
}

const u32 *state_thumbnail(int slot, int *width, int *height) {
    StateRecord *r = state_get(slot);
    if (!r || !r->thumbnail_valid) return nullptr;
    if (width) *width = THUMB_W;
    if (height) *height = THUMB_H;
    return r->thumbnail;
}

int resume_state_exists() { return state_get(STATE_RESUME) != nullptr; }

void resume_state_discard() {
    StateRecord *r = records[STATE_RESUME];
    if (r) r->valid = 0;
    if (states_files_enabled()) {
        char path[1200];
        state_file_path(STATE_RESUME, path, sizeof path);
        remove(path);
    }
}
