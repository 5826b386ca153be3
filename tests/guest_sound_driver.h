// A scripted ARM7 sound driver for tests of the guest's sound code. It sits
// on the ARM7 end of the IPC registers and honours the driver's contract as
// the ARM9 relies on it:
//  - it registers its receiver for tag 7 (after `register_after` rounds);
//  - every non-zero word on tag 7 is the head of a command list in guest
//    memory: the driver walks it, logs it, runs its commands and counts the
//    list finished in the shared work area (+0), in sending order; either as
//    it arrives (immediate mode) or when the test says (manual mode);
//  - command 29 gives the address of the shared work area; command 2 sets
//    bit n of the player-status word (+4), command 1 clears it, and so does
//    the end of the sequence (`end_sequence(n)`);
//  - commands 18, 12 and 13 set up, start and stop alarms; `fire_alarm(n)`
//    sends the notification of a running alarm with its latest generation;
//  - commands 30, 31 and 32 invalidate a range: once such a list has been
//    finished, a player still reading sequence or bank data there stops, and
//    the driver never reads it again: every read of sound data it makes is
//    checked against the finished invalidations (`violations`).
// It takes its turn on every round of a guest wait and when a test calls
// step().
#pragma once
#include <array>
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_wait.h"
#include "ipc.h"

class ScriptedSoundDriver {
public:
    struct Record {
        u32 code;
        std::array<u32, 4> arg;
    };
    struct List {
        u32 head;
        std::vector<Record> records;
        bool finished = false;
    };
    struct Alarm {
        u32 first_tick = 0, period = 0, generation = 0;
        bool set_up = false, running = false;
    };

    bool immediate = true;     // finish lists as they arrive
    int register_after = 1;    // wait rounds before tag 7 is registered; -1: never
    int rounds = 0;
    int requests = 0;          // processing requests (data 0) seen
    u32 shared = 0;            // the shared work area, from command 29
    std::vector<List> lists;   // every list received, in order
    size_t finished = 0;       // lists finished so far (the first ones)
    Alarm alarms[8];
    u32 seq_data[16] = {}, bank_data[16] = {};  // per driver player while active
    std::vector<std::array<u32, 2>> invalid;    // ranges whose invalidation is finished
    std::vector<std::string> violations;
    std::vector<u32> other_words;               // words of other tags

    static constexpr u32 TAGS7 = 0x027FFF8C;

    // The driver's turn: registration, then the FIFO.
    void step() {
        rounds++;
        if (register_after >= 0 && rounds >= register_after) mem_write32(TAGS7, mem_read32(TAGS7) | 0x80);
        receive();
        read_active_players();
    }

    // Finishes the next n lists (manual mode).
    void finish(size_t n) {
        while (n-- > 0 && finished < lists.size()) run(lists[finished++]);
    }
    size_t in_flight() const { return lists.size() - finished; }

    // The sequence of driver player n reached its end.
    void end_sequence(u32 n) {
        set_status(n, false);
        seq_data[n] = bank_data[n] = 0;
    }

    // The notification of alarm n, if it runs: slot and generation on tag 7.
    // The ARM9 takes it when its FIFO interrupt is served.
    bool fire_alarm(u32 n) {
        const Alarm &a = alarms[n];
        if (!a.set_up || !a.running) return false;
        const u32 data = ((a.generation & 0xFF) << 8) | n;
        ipc_write(7, 0x188, (data << 6) | 7, 4);
        return true;
    }

    u32 status() const { return shared ? mem_read32(shared + 4) : 0; }

    // The codes of list i, in order.
    std::vector<u32> codes(size_t i) const {
        std::vector<u32> out;
        for (const Record &r : lists.at(i).records) out.push_back(r.code);
        return out;
    }
    // Every record received with that code, in order.
    std::vector<Record> records_of(u32 code) const {
        std::vector<Record> out;
        for (const List &l : lists)
            for (const Record &r : l.records)
                if (r.code == code) out.push_back(r);
        return out;
    }

private:
    void receive() {
        while (!(ipc_read(7, 0x184, 2) & 0x100)) {
            const u32 w = ipc_read(7, 0x100000, 4);
            if ((w & 0x1F) != 7) {
                other_words.push_back(w);
                continue;
            }
            const u32 head = w >> 6;
            if (head == 0) {
                requests++;
                continue;
            }
            List l{head, {}};
            for (u32 r = head; r != 0 && l.records.size() <= 256; r = mem_read32(r))
                l.records.push_back({mem_read32(r + 4),
                                     {mem_read32(r + 8), mem_read32(r + 12), mem_read32(r + 16), mem_read32(r + 20)}});
            lists.push_back(l);
            if (immediate) finish(lists.size() - finished);
        }
    }

    void set_status(u32 n, bool on) {
        if (!shared || n >= 16) return;
        const u32 s = mem_read32(shared + 4);
        mem_write32(shared + 4, on ? s | (1u << n) : s & ~(1u << n));
    }

    bool in_invalid(u32 a) const {
        for (const auto &r : invalid)
            if (a >= r[0] && a < r[1]) return true;
        return false;
    }

    // Sound data the driver reads: checked against finished invalidations.
    void read_data(u32 a, const char *what, u32 n) {
        if (a == 0) return;
        if (in_invalid(a)) {
            char buf[96];
            snprintf(buf, sizeof buf, "player %u read %s at 0x%08X after its invalidation", n, what, a);
            violations.push_back(buf);
            return;
        }
        (void)mem_read8(a);
    }

    void read_active_players() {
        for (u32 n = 0; n < 16; n++)
            if (status() & (1u << n)) {
                read_data(seq_data[n], "sequence data", n);
                read_data(bank_data[n], "bank data", n);
            }
    }

    void run(List &l) {
        for (const Record &r : l.records) {
            const auto &a = r.arg;
            switch (r.code) {
            case 29: shared = a[0]; break;
            case 1: end_sequence(a[0] & 0xF); break;
            case 2: {
                const u32 n = a[0] & 0xF;
                // New data written where old data was invalidated is valid again.
                std::vector<std::array<u32, 2>> keep;
                for (const auto &rg : invalid)
                    if (!(a[1] >= rg[0] && a[1] < rg[1]) && !(a[3] >= rg[0] && a[3] < rg[1])) keep.push_back(rg);
                invalid = keep;
                seq_data[n] = a[1];
                bank_data[n] = a[3];
                set_status(n, true);
                read_data(a[1], "sequence data", n);
                break;
            }
            case 18: {
                Alarm &al = alarms[a[0] & 7];
                al = {a[1], a[2], a[3], true, false};
                break;
            }
            case 12:
            case 13:
                for (u32 n = 0; n < 8; n++)
                    if (a[2] & (1u << n)) alarms[n].running = r.code == 12;
                break;
            case 30:
            case 31:
            case 32:
                invalid.push_back({a[0], a[1]});
                for (u32 n = 0; n < 16; n++) {
                    const u32 d = r.code == 30 ? seq_data[n] : bank_data[n];
                    if (d >= a[0] && d < a[1] && (status() & (1u << n))) end_sequence(n);
                }
                break;
            default: break;
            }
        }
        l.finished = true;
        if (shared) mem_write32(shared, mem_read32(shared) + 1);
    }
};

// GuestTest with the sound driver on the ARM7 side, its turn taken on every
// guest wait round.
class SoundDriverTest : public GuestTest {
protected:
    ScriptedSoundDriver driver;
    static constexpr u32 CURRENT_THREAD = 0x027E02A4, SOUND_THREAD = 0x02380800;

    void SetUp() override {
        GuestTest::SetUp();
        ipc_reset();
        ipc_write(7, 0x184, 0x8000, 2);   // ARM7 FIFO on
        mem_write16(0x04000184, 0xC408);  // the FIFO as the operating-system init leaves it
        mem_write32(CURRENT_THREAD, SOUND_THREAD);
        driver = ScriptedSoundDriver{};
        active() = &driver;
        guest_wait_peer = &peer_round;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
    }
    void TearDown() override {
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        active() = nullptr;
        GuestTest::TearDown();
    }

private:
    static ScriptedSoundDriver *&active() {
        static ScriptedSoundDriver *d = nullptr;
        return d;
    }
    static void peer_round() {
        if (active()) active()->step();
    }
};
