// The option-cartridge slot service: start-up with the header hand-over to a
// scripted ARM7, the presence check on the slot (which reads all ones with
// nothing inserted), the removal notice and the bus lock and timing.
#include "guest_storage_fixture.h"
#include "io_recorder.h"

namespace {

constexpr u32 INFO = 0x027FFC30;
constexpr u32 HANDSHAKE = 0x02076D50;
constexpr u32 REMOVAL = 0x02076D6C;
u32 permissions_mask, permissions_value;

}  // namespace

class GuestOptCart : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        permissions_mask = permissions_value = 0;
        arm7_listens(13);
        mem_write8(0x04000300, 1);
        dispatch_register_host(ADDR(os_get_lock_owner), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(os_try_lock_cartridge), 0, [](CpuContext *c) {
            self_calls("try_lock " + std::to_string(c->r[0]));
            c->r[0] = 0;
        });
        dispatch_register_host(ADDR(os_unlock_cartridge), 0, [](CpuContext *c) {
            self_calls("unlock " + std::to_string(c->r[0]));
            c->r[0] = 0;
        });
        dispatch_register_host(ADDR(os_set_data_permissions), 0, [](CpuContext *c) {
            permissions_mask = c->r[0];
            permissions_value = c->r[1];
        });
        dispatch_register_host(ADDR(os_set_irq_mask), 0, [](CpuContext *c) {
            const u32 old = mem_read32(0x04000210);
            mem_write32(0x04000210, c->r[0]);
            c->r[0] = old;
        });
        dispatch_register_host(ADDR(dma_copy16), 0, [](CpuContext *c) {
            for (u32 i = 0; i < c->r[3]; i += 2) mem_write16(c->r[2] + i, mem_read16(c->r[1] + i));
        });
        // The ARM7 answers the header hand-over with 1.
        script = [this](const PeerWord &w) {
            if (w.tag == 13 && w.data == 0x000EDB01) reply(13, 1);
        };
        current_test() = this;
    }
    void TearDown() override {
        current_test() = nullptr;
        StorageTest::TearDown();
    }
    static StorageTest *&current_test() {
        static StorageTest *t = nullptr;
        return t;
    }
    static void self_calls(const std::string &s);
    u32 is_present() {
        call(optcart_is_present);
        return R(0);
    }
};

void GuestOptCart::self_calls(const std::string &s) {
    if (current_test()) static_cast<GuestOptCart *>(current_test())->calls.push_back(s);
}

TEST_F(GuestOptCart, StartUpHandsTheHeaderOverOnce) {
    const u32 ie_before = 0x00000001 | (1u << 18);
    mem_write32(0x04000210, ie_before);
    call(optcart_init);
    EXPECT_EQ(sent_data(13), (std::vector<u32>{0x000EDB01}));
    EXPECT_EQ(mem_read16(HANDSHAKE), 1u);
    EXPECT_EQ(mem_read32(0x04000210), ie_before) << "interrupt mask restored";
    // An empty slot reads all ones: no cartridge was recorded.
    EXPECT_EQ(mem_read16(INFO), 0xFFFFu);
    EXPECT_EQ(mem_read8(0x027FFF9A), 1u);
    EXPECT_EQ(mem_read8(0x027FFF9B), 0u);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * 13), FN_PTR(optcart_on_removal_message));
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * 17), FN_PTR(optcart_on_aux_message));
    EXPECT_EQ(mem_read32(0x02076F28), 0x02076E40u);
    bool created = false;
    for (const auto &s : calls) created |= s == "create 02076e40 0205013d 02076e40 02077350 400 20";
    EXPECT_TRUE(created);
    EXPECT_EQ(permissions_mask, 0xF000u);
    EXPECT_EQ(permissions_value, 0x5000u) << "region 3 read-only without a device cartridge";
    // A second start-up does nothing.
    sent.clear();
    call(optcart_init);
    call(optcart_read_header);
    step();
    EXPECT_TRUE(sent.empty());
}

TEST_F(GuestOptCart, PresenceIsCheckedUnderTheBusLockAndLatched) {
    mem_write16(0x02076D52, 0x44);
    mem_write16(INFO, 0xFFFF);
    EXPECT_EQ(is_present(), 0u);
    EXPECT_TRUE(calls.empty()) << "no cartridge: the slot is not touched";
    // A cartridge recorded at start that no longer answers with its id.
    mem_write16(INFO, 0x1234);
    mem_write16(0x04000204, 0x0083);
    IoRecorder rec;
    rec.start();
    EXPECT_EQ(is_present(), 0u);
    const auto io = rec.stop();
    EXPECT_EQ(calls, (std::vector<std::string>{"try_lock 68", "unlock 68"}));
    EXPECT_EQ(mem_read8(INFO + 5) & 2, 2u);
    EXPECT_EQ(mem_read16(0x04000204), 0x0083u) << "timing restored";
    std::vector<std::string> exmem;
    for (const auto &s : io)
        if (s.find("04000204") != std::string::npos) exmem.push_back(s);
    EXPECT_EQ(exmem, (std::vector<std::string>{"w16 04000204=0000008f", "w16 04000204=0000008f",
                                               "w16 04000204=00000083", "w16 04000204=00000083"}));
    calls.clear();
    EXPECT_EQ(is_present(), 0u);
    EXPECT_TRUE(calls.empty()) << "latched";
    call(optcart_is_device_present);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(GuestOptCart, Messages) {
    R(0) = 13;
    R(1) = 17;
    R(2) = 0;
    call(optcart_on_removal_message);
    EXPECT_EQ(mem_read32(REMOVAL), 1u);
    call(optcart_on_removal_message);
    EXPECT_EQ(mem_read32(REMOVAL), 1u);
    R(0) = 13;
    R(1) = 16;
    expect_terminate(optcart_on_removal_message);
    R(0) = 13;
    R(1) = 2;
    expect_terminate(optcart_on_handshake_message);
    R(0) = 13;
    R(1) = 0x41;  // only the low six bits count
    call(optcart_on_handshake_message);
    EXPECT_EQ(mem_read16(HANDSHAKE), 1u);
}
