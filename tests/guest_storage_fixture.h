// Fixture for the guest's card layer, file system and their neighbours: the
// scripted ARM7 of guest_arm7_peer.h answering card commands over a save
// image, the cartridge bus on a cartridge image, and host stand-ins for the
// guest kernel and memory routines these libraries call (threads, caches,
// interrupt table, fill and copy). The stand-ins model just enough: a
// thread that sleeps lets the card thread run its pending task, or lets the
// ARM7 take its turn and the receive interrupt come in.
#pragma once
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "card.h"
#include "guest_arm7_peer.h"
#include "io9.h"

// os_terminate: the guest program stops for good.
struct GuestTerminated {};

// The program data the storage libraries read: the default command table
// of the file system, the separator after an archive name, the cartridge
// archive's name, the pointer to the card settings header, the digest
// tables and the clock's status branch table.
inline void lay_out_storage_program_data() {
    auto put_bytes = [](u32 a, const std::vector<u8> &v) {
        for (size_t i = 0; i < v.size(); i++) mem_write8(a + (u32)i, v[i]);
    };
    const u32 defaults[9] = {FN_PTR(fs_default_read),      FN_PTR(fs_default_write),
                             FN_PTR(fs_default_seek_dir),  FN_PTR(fs_default_read_dir),
                             FN_PTR(fs_default_find_path), FN_PTR(fs_default_get_path),
                             FN_PTR(fs_default_open_by_id), FN_PTR(fs_default_open_range),
                             FN_PTR(fs_default_close)};
    for (u32 i = 0; i < 9; i++) mem_write32(0x02056BEC + 4 * i, defaults[i]);
    put_bytes(0x0205805C, {':', '/'});
    put_bytes(0x02058060, {'r', 'o', 'm'});
    mem_write32(0x02058058, 0x027FFE00);  // the header the boot leaves
    // MD5: padding byte, message order of rounds 2-4, constants.
    mem_write8(0x02058AC8, 0x80);
    for (u32 i = 0; i < 16; i++) {
        mem_write32(0x02058ACC + 4 * i, (1 + 5 * i) % 16);
        mem_write32(0x02058ACC + 64 + 4 * i, (5 + 3 * i) % 16);
        mem_write32(0x02058ACC + 128 + 4 * i, (7 * i) % 16);
    }
    for (u32 i = 0; i < 64; i++)
        mem_write32(0x02058B8C + 4 * i, (u32)(u64)std::floor(std::fabs(std::sin((double)(i + 1))) * 4294967296.0));
    // SHA-1 block routine word; HMAC-SHA-1 descriptor template.
    mem_write32(0x02058C90, FN_PTR(sha1_transform_blocks));
    mem_write32(0x020571C0, 20);
    mem_write32(0x020571C4, 64);
    // Clock statuses 1-4 branch to the blocks that give 4, 5, 1 and 6.
    const u16 offsets[5] = {0, 0x08, 0x0C, 0x10, 0x14};
    for (u32 i = 0; i < 5; i++) mem_write16(0x020429F0 + 2 * i, offsets[i]);
}

// Puts an image on the card bus (the caller keeps it alive), its header
// where the boot leaves it, and the chip ID the boot records.
inline void put_cartridge_on_bus(const std::vector<u8> &image) {
    constexpr u32 chip_id = 0x00000FC2;
    card_set_image(image.data(), image.size());
    for (u32 i = 0; i < 0x160 && i < image.size(); i++) mem_write8(0x027FFE00 + i, image[i]);
    card_chip_id_set(chip_id);
    mem_write32(0x027FF800, chip_id);
    mem_write32(0x027FFC00, chip_id);
}

inline std::vector<u8> read_host_file(const char *path) {
    std::vector<u8> v;
    FILE *f = fopen(path, "rb");
    if (!f) return v;
    fseek(f, 0, SEEK_END);
    v.resize((size_t)ftell(f));
    fseek(f, 0, SEEK_SET);
    if (fread(v.data(), 1, v.size(), f) != v.size()) v.clear();
    fclose(f);
    return v;
}

class StorageTest : public PeerTest {
public:
    static constexpr u32 WORK = 0x02075EE0;
    static constexpr u32 CMD_BUFFER = 0x02075E80;
    static constexpr u32 CARD_STATE = WORK + 276;
    static constexpr u32 CARD_THREAD = WORK + 68;
    static constexpr u32 BOUNCE = WORK + 288;
    static constexpr u32 ROM_STATE = 0x02076520;
    static constexpr u32 ROM_ARCHIVE = 0x02076774;
    static constexpr u32 HEADER_SHARED = 0x027FFE00;
    static constexpr u32 CHIP_ID = 0x00000FC2;
    static constexpr u32 SAVE_SIZE = 512 * 1024;
    static constexpr u32 TASK_RETURN = 0x02FFFFF0;

protected:

    std::vector<std::string> calls;          // stand-ins that matter, in order
    std::vector<u8> image;                   // the cartridge image on the bus
    std::vector<u8> save;                    // the ARM7's save memory
    // The ARM7's answer to card command n of the run (0-based, command 0
    // included): 0 unless the test says otherwise.
    std::function<u32(int n, u32 command)> card_result;
    std::vector<u32> card_commands;          // commands the ARM7 carried out
    std::map<u32, u32> irq_handlers;         // interrupt table of the stand-ins
    int terminate_calls = 0;
    // Work of other threads or devices that a sleeping thread lets happen.
    std::function<void()> on_sleep;

    void SetUp() override {
        PeerTest::SetUp();
        self() = this;
        sent.clear();
        rounds = 0;
        paused = false;
        calls.clear();
        card_commands.clear();
        card_result = nullptr;
        irq_handlers.clear();
        terminate_calls = 0;
        on_sleep = nullptr;
        expecting_buffer = false;
        command_count = 0;
        in_card_thread = false;
        dispatch_register_host(IRQ_ROUTINE, 0, irq_routine);
        save.assign(SAVE_SIZE, 0xFF);
        card_set_image(nullptr, 0);
        register_standins();
        lay_out_storage_program_data();
        arm7_listens(11);
        arm7_listens(14);
        arm7_listens(5);
        script = [this](const PeerWord &w) { arm7_card(w); };
    }

    void TearDown() override {
        card_set_image(nullptr, 0);
        self() = nullptr;
        PeerTest::TearDown();
    }

    // ---- The cartridge ---------------------------------------------------------
    // Puts an image on the card bus, its header where the boot leaves it, and
    // the chip ID the boot records.
    void insert_cartridge(std::vector<u8> bytes) {
        image = std::move(bytes);
        put_cartridge_on_bus(image);
    }

    static std::vector<u8> read_file(const char *path) { return read_host_file(path); }

    // ---- Guest memory helpers -----------------------------------------------------
    static void put_string(u32 a, const std::string &s) {
        for (size_t i = 0; i < s.size(); i++) mem_write8(a + (u32)i, (u8)s[i]);
        mem_write8(a + (u32)s.size(), 0);
    }
    static std::string get_string(u32 a) {
        std::string s;
        for (u32 c; (c = mem_read8(a)) != 0; a++) s += (char)c;
        return s;
    }
    static std::vector<u8> get_bytes(u32 a, u32 n) {
        std::vector<u8> v(n);
        for (u32 i = 0; i < n; i++) v[i] = (u8)mem_read8(a + i);
        return v;
    }
    static void put_bytes(u32 a, const std::vector<u8> &v) {
        for (size_t i = 0; i < v.size(); i++) mem_write8(a + (u32)i, v[i]);
    }

    // Calls a guest routine that ends in os_terminate.
    void expect_terminate(GuestFn fn) {
        bool stopped = false;
        try {
            ctx->r[14] = SENTINEL_LR;
            fn(ctx);
        } catch (const GuestTerminated &) {
            stopped = true;
        }
        EXPECT_TRUE(stopped) << "the guest did not stop";
        call_depth = 0;
        pending_unwind = 0;
    }

    // Runs the card thread's pending task, as the card thread would.
    void run_card_thread() {
        if (!(mem_read32(CARD_STATE) & 8) || in_card_thread) return;
        in_card_thread = true;
        const u32 lr = ctx->r[14];
        const u32 saved[4] = {ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3]};
        ctx->r[0] = WORK;
        ctx->r[14] = TASK_RETURN;
        rt_call(ctx, mem_read32(WORK + 64));
        for (int i = 0; i < 4; i++) ctx->r[i] = saved[i];
        ctx->r[14] = lr;
        in_card_thread = false;
    }

private:
    bool in_card_thread = false;

    static StorageTest *&self() {
        static StorageTest *p = nullptr;
        return p;
    }

    // The ARM7's card service: command 0 brings the buffer address in a
    // second word; every command is answered with a flagged word after its
    // result is in the buffer.
    bool expecting_buffer = false;
    u32 buffer = 0;
    int command_count = 0;
    void arm7_card(const PeerWord &w) {
        if (w.tag != 11) return;
        u32 command = w.data;
        if (expecting_buffer) {
            buffer = w.data;
            expecting_buffer = false;
            command = 0;
        } else if (w.data == 0) {
            expecting_buffer = true;
            return;
        }
        card_commands.push_back(command);
        u32 result = card_result ? card_result(command_count, command) : 0;
        command_count++;
        const u32 src = mem_read32(buffer + 12), dst = mem_read32(buffer + 16), len = mem_read32(buffer + 20);
        if (result == 0) {
            if (command == 6) {
                for (u32 i = 0; i < len; i++) mem_write8(dst + i, save[(src + i) % SAVE_SIZE]);
            } else if (command == 7) {
                for (u32 i = 0; i < len; i++) save[(dst + i) % SAVE_SIZE] = (u8)mem_read8(src + i);
            } else if (command == 9) {
                for (u32 i = 0; i < len; i++)
                    if (save[(dst + i) % SAVE_SIZE] != mem_read8(src + i)) result = 1;
            }
        }
        mem_write32(buffer, result);
        reply(11, command, 1);
    }

    // The interrupt routine: the FIFO receive interrupt runs the guest's
    // handler, the card interrupt the handler the guest installed.
    static void irq_routine(CpuContext *c) {
        const u32 lr = c->r[14];
        const u32 pending = mem_read32(0x04000210) & mem_read32(0x04000214);
        if (pending & (1u << 18)) {
            mem_write32(0x04000214, 1u << 18);
            pxi_fifo_recv_handler(c);
        } else if (pending & (1u << 19)) {
            mem_write32(0x04000214, 1u << 19);
            c->r[14] = 0x02FFFFE0;
            rt_call(c, self()->irq_handlers[1u << 19]);
        }
        c->r[14] = lr;
    }

    // Lets the rest of the machine move while a guest thread sleeps: the card
    // thread's task, else the ARM7's turn and the interrupts it raised.
    static void sleep_standin(CpuContext *c) {
        StorageTest *t = self();
        if (!t->in_card_thread && (mem_read32(CARD_STATE) & 8)) {
            t->run_card_thread();
            return;
        }
        const u32 lr = c->r[14];
        if (t->on_sleep) t->on_sleep();
        if (!t->paused) t->step();
        const u32 control = c->control;
        c->control &= ~0x80u;
        irq_check(c);
        c->control = control;
        c->r[14] = lr;
    }

    static void copy8(CpuContext *c) {
        for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[1] + i, mem_read8(c->r[0] + i));
    }
    static void fill8(CpuContext *c) {
        for (u32 i = 0; i < c->r[2]; i++) mem_write8(c->r[0] + i, (u8)c->r[1]);
    }
    static void fill_fast(CpuContext *c) {
        for (u32 i = 0; i < c->r[2]; i += 4) mem_write32(c->r[1] + i, c->r[0]);
    }
    static void copy32(CpuContext *c) {
        for (u32 i = 0; i < c->r[2]; i += 4) mem_write32(c->r[1] + i, mem_read32(c->r[0] + i));
    }
    static void nothing(CpuContext *) {}
    static void returns_one(CpuContext *c) { c->r[0] = 1; }
    static void log_call(const std::string &s) {
        if (self()) self()->calls.push_back(s);
    }

    void register_standins() {
        dispatch_register_host(ADDR(cpu_copy8), 0, copy8);
        dispatch_register_host(ADDR(cpu_fill8), 0, fill8);
        dispatch_register_host(ADDR(cpu_fill_fast), 0, fill_fast);
        dispatch_register_host(ADDR(cpu_copy32), 0, copy32);
        for (u32 a : {ADDR(dc_flush_range), ADDR(dc_invalidate_range), ADDR(dc_store_range), ADDR(wb_drain),
                      ADDR(ic_invalidate_range), ADDR(dc_flush_all), ADDR(os_spin_wait), ADDR(os_wakeup_queue)})
            dispatch_register_host(a, 0, nothing);
        dispatch_register_host(ADDR(os_set_thread_priority), 0, returns_one);
        dispatch_register_host(ADDR(os_sleep_thread), 0, sleep_standin);
        dispatch_register_host(ADDR(os_wakeup_thread), 0, [](CpuContext *c) {
            log_call("wakeup " + std::to_string(c->r[0] == CARD_THREAD ? 1 : 0));
        });
        dispatch_register_host(ADDR(os_create_thread), 1, [](CpuContext *c) {
            char buf[96];
            snprintf(buf, sizeof buf, "create %08x %08x %08x %08x %x %u", c->r[0], c->r[1], c->r[2], c->r[3],
                     mem_read32(c->r[13]), mem_read32(c->r[13] + 4));
            log_call(buf);
        });
        dispatch_register_host(ADDR(os_get_lock_id), 0, [](CpuContext *c) { c->r[0] = 0x41; });
        dispatch_register_host(ADDR(os_lock_card), 0, [](CpuContext *c) {
            log_call("lock_card " + std::to_string(c->r[0]));
            c->r[0] = 0;
        });
        dispatch_register_host(ADDR(os_unlock_card), 0, [](CpuContext *c) {
            log_call("unlock_card " + std::to_string(c->r[0]));
            c->r[0] = 0;
        });
        dispatch_register_host(ADDR(os_terminate), 0, [](CpuContext *) {
            self()->terminate_calls++;
            throw GuestTerminated{};
        });
        dispatch_register_host(ADDR(dma_stop), 0, [](CpuContext *c) {
            log_call("dma_stop " + std::to_string(c->r[0]));
            if (c->r[0] <= 3) mem_write32(0x040000B8 + 12 * c->r[0], 0);
        });
        dispatch_register_host(ADDR(dma_start_card_read), 0, [](CpuContext *c) {
            const u32 base = 0x040000B0 + 12 * c->r[0];
            mem_write32(base, c->r[1]);
            mem_write32(base + 4, c->r[2]);
            mem_write32(base + 8, 0xAF000001);
        });
        dispatch_register_host(ADDR(os_get_dtcm_base), 0, [](CpuContext *c) { c->r[0] = 0x027E0000; });
        dispatch_register_host(ADDR(os_set_irq_handler), 0, [](CpuContext *c) {
            self()->irq_handlers[c->r[0]] = c->r[1];
        });
        dispatch_register_host(ADDR(os_clear_irq_request), 0, [](CpuContext *c) { mem_write32(0x04000214, c->r[0]); });
        dispatch_register_host(ADDR(os_enable_irq_mask), 0, [](CpuContext *c) {
            mem_write32(0x04000210, mem_read32(0x04000210) | c->r[0]);
        });
        dispatch_register_host(ADDR(os_disable_irq_mask), 0, [](CpuContext *c) {
            mem_write32(0x04000210, mem_read32(0x04000210) & ~c->r[0]);
        });
    }
};
