// Cartridge bus: data reads by command with page wrap and block sizes, the
// chip ID, the done interrupt, the start rules of ROMCTRL, the save-chip
// registers and the card DMA, on a small synthetic image.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime.h"

namespace {

const u32 DATA = 0x100010, AUXSPICNT = 0x1A0, AUXSPIDATA = 0x1A2, ROMCTRL = 0x1A4, COMMAND = 0x1A8;
const u32 BUSY = 0x80000000, READY = 0x00800000;
// Not a power of two and not a whole number of words: it rounds up to
// 256 KiB, and the last word of the image has only two bytes.
const u32 IMAGE_SIZE = 0x29FFE;

// Each aligned word of the image holds 0x5A000000 | its own offset.
std::vector<u8> make_image() {
    std::vector<u8> image(IMAGE_SIZE);
    for (u32 a = 0; a < IMAGE_SIZE; a += 4)
        for (u32 i = 0; i < 4 && a + i < IMAGE_SIZE; i++) image[a + i] = (u8)((0x5A000000u | a) >> (8 * i));
    return image;
}

u32 romctrl() { return card_read(9, ROMCTRL, 4); }
bool irq19() { return (machine.if_ >> IRQ_CARD_DONE) & 1; }

void set_command(u8 cmd, u32 address) {
    card_write(9, COMMAND, cmd | (address >> 24) << 8 | (address >> 16 & 0xFF) << 16 | (address >> 8 & 0xFF) << 24, 4);
    card_write(9, COMMAND + 4, address & 0xFF, 1);
    card_write(9, COMMAND + 5, 0, 1);
    card_write(9, COMMAND + 6, 0, 2);
}

void start(int code, int cpu = 9) { card_write(cpu, ROMCTRL, BUSY | (u32)code << 24 | 0x00586000, 4); }

std::vector<u32> read_all(int cpu = 9) {
    std::vector<u32> words;
    while ((card_read(cpu, ROMCTRL, 4) & READY) && words.size() < 5000) words.push_back(card_read(cpu, DATA, 4));
    return words;
}

class Card : public ::testing::Test {
protected:
    std::vector<u8> image = make_image();
    void SetUp() override {
        log_level = 0;
        card_set_image(image.data(), image.size());
        read_all();  // end a command an earlier test left open
        card_write(9, AUXSPICNT, 0, 2);
        card_write(9, ROMCTRL, 0, 4);
        machine.if_ = 0;
    }
    void TearDown() override {
        log_level = 0;
        read_all();
        card_set_image(nullptr, 0);
    }
};

// What a read of the word at cartridge offset a returns with this image.
u32 image_word(u32 a) {
    a &= 0x3FFFF;
    if (a + 4 <= IMAGE_SIZE) return 0x5A000000u | a;
    if (a == 0x29FFC) return 0xFFFF9FFC;
    return 0xFFFFFFFF;
}

TEST_F(Card, ReadsByCommand) {
    struct Case {
        const char *what;
        u32 address;
        int code;
        size_t words;
        std::vector<u32> first;
    } cases[] = {
        {"below 0x8000 reads from 0x8000 up", 0x1000, 7, 1, {0x5A008000}},
        {"below 0x8000, low 9 bits kept", 0x1234, 7, 1, {0x5A008034}},
        {"a block wraps to the start of its 4 KiB page", 0x9FF0, 1, 128,
         {0x5A009FF0, 0x5A009FF4, 0x5A009FF8, 0x5A009FFC, 0x5A009000, 0x5A009004}},
        {"1 KiB from a page start", 0x20000, 2, 256, {0x5A020000, 0x5A020004}},
        {"last word of the image is padded with 0xFF", 0x29FF8, 1, 128, {0x5A029FF8, 0xFFFF9FFC, 0x5A029000}},
        {"past the end of the image reads 0xFF", 0x2A000, 1, 128, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"end of the rounded size reads 0xFF", 0x3FFFC, 7, 1, {0xFFFFFFFF}},
        {"addresses wrap at the rounded size", 0x4000A000, 7, 1, {0x5A00A000}},
        {"wrapped above the image", 0xFFFFF000, 7, 1, {0xFFFFFFFF}},
    };
    for (const Case &c : cases) {
        SetUp();
        set_command(0xB7, c.address);
        start(c.code);
        EXPECT_EQ(romctrl() & (BUSY | READY), BUSY | READY) << c.what;
        std::vector<u32> words = read_all();
        ASSERT_EQ(words.size(), c.words) << c.what;
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(words[i], c.first[i]) << c.what << ", word " << i;
        // The whole block: consecutive words inside one 4 KiB page.
        u32 a = c.address & 0x3FFFF;
        if (a < 0x8000) a = 0x8000 + (a & 0x1FF);
        for (size_t i = 0; i < words.size(); i++) {
            EXPECT_EQ(words[i], image_word(a)) << c.what << ", word " << i;
            a = (a & ~0xFFFu) | ((a + 4) & 0xFFF);
        }
        EXPECT_EQ(romctrl() & (BUSY | READY), 0u) << c.what;
        EXPECT_EQ(card_read(9, DATA, 4), 0xFFFFFFFFu) << c.what << ": after the last word";
    }
}

TEST_F(Card, ImageSmallerThanAWordAndNoImage) {
    const u8 tiny[3] = {0x11, 0x22, 0x33};
    card_set_image(tiny, sizeof tiny);
    set_command(0xB7, 0x8000);
    start(7);
    // Rounded up to 4 bytes: 0x8000 wraps to 0, and the fourth byte is 0xFF.
    EXPECT_EQ(card_read(9, DATA, 4), 0xFF332211u);
    card_set_image(nullptr, 0);
    set_command(0xB7, 0x9000);
    start(7);
    EXPECT_EQ(card_read(9, DATA, 4), 0xFFFFFFFFu);
}

// Every block size delivers its number of words; the last one ends the
// command and raises ARM9 interrupt 19 when AUXSPICNT bit 14 enables it.
TEST_F(Card, BlockSizesAndDoneInterrupt) {
    struct Case {
        int code;
        u32 words;
    } cases[] = {{0, 0}, {1, 128}, {2, 256}, {3, 512}, {4, 1024}, {5, 2048}, {6, 4096}, {7, 1}};
    for (bool irq_on : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE("code " + std::to_string(c.code) + (irq_on ? ", IRQ on" : ", IRQ off"));
            SetUp();
            card_write(9, AUXSPICNT, irq_on ? 0xC000 : 0x8000, 2);
            set_command(0xB7, 0x10000);
            start(c.code);
            if (c.words == 0) {
                EXPECT_EQ(romctrl() & (BUSY | READY), 0u);
                EXPECT_EQ(irq19(), irq_on);
                EXPECT_EQ(card_read(9, DATA, 4), 0xFFFFFFFFu);
                continue;
            }
            for (u32 i = 0; i + 1 < c.words; i++) card_read(9, DATA, 4);
            EXPECT_EQ(romctrl() & (BUSY | READY), BUSY | READY) << "one word left";
            EXPECT_FALSE(irq19()) << "one word left";
            EXPECT_EQ(card_read(9, DATA, 4), image_word(0x10000 + ((c.words - 1) * 4 & 0xFFF)));
            EXPECT_EQ(romctrl() & (BUSY | READY), 0u);
            EXPECT_EQ(irq19(), irq_on);
        }
    }
}

TEST_F(Card, ChipIdAndOtherCommands) {
    struct Size {
        u64 bytes;
        u32 id;
    } sizes[] = {{64u << 20, 0x3FC2}, {128u << 20, 0x7FC2}, {8u << 20, 0x07C2}, {1u << 20, 0x00C2}, {4u << 30, 0xFFC2}};
    for (const Size &s : sizes) EXPECT_EQ(card_chip_id_for_size(s.bytes), s.id) << s.bytes;

    card_chip_id_set(card_chip_id_for_size(64u << 20));
    set_command(0xB8, 0);
    start(7);
    EXPECT_EQ(card_read(9, DATA, 4), 0x00003FC2u);
    EXPECT_EQ(romctrl() & BUSY, 0u);
    set_command(0xB8, 0);
    start(1);
    std::vector<u32> words = read_all();
    EXPECT_EQ(words, std::vector<u32>(128, 0x3FC2));

    // The ARM7 reaches the same bus; the done interrupt is the ARM9's.
    card_write(7, AUXSPICNT, 0xC000, 2);
    set_command(0xB8, 0);
    start(7, 7);
    EXPECT_EQ(card_read(7, DATA, 4), 0x00003FC2u);
    EXPECT_TRUE(irq19());

    log_level = 1;
    testing::internal::CaptureStderr();
    set_command(0x9F, 0x12345678);
    start(1);
    words = read_all();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "card cmd 9f unhandled\n");
    EXPECT_EQ(words, std::vector<u32>(128, 0xFFFFFFFF));

    log_level = 2;
    testing::internal::CaptureStderr();
    set_command(0xB7, 0x1000);
    start(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "card read 00008000 len 400\n");
}

// Which ROMCTRL writes start a command, and what they leave in ROMCTRL.
TEST_F(Card, StartRules) {
    struct Case {
        const char *what;
        u32 offset, value;
        int width;
        bool starts;
        u32 romctrl_after;
    } cases[] = {
        {"byte at 0x1A7 never starts", 0x1A7, 0x81, 1, false, 0x00000000},
        {"halfword at 0x1A6 with bit 15", 0x1A6, 0x8100, 2, true, 0x81800000},
        {"word at 0x1A4 with bit 31", 0x1A4, 0x87001234, 4, true, 0x87801234},
        {"halfword at 0x1A4 cannot reach bit 31", 0x1A4, 0xFFFF, 2, false, 0x0000FFFF},
        {"software cannot set the ready bit (0x1A6)", 0x1A6, 0x0080, 2, false, 0x00000000},
        {"software cannot set the ready bit (0x1A4)", 0x1A4, 0x00800000, 4, false, 0x00000000},
        {"byte at 0x1A4 merges into the low byte", 0x1A4, 0x34, 1, false, 0x00000034},
    };
    for (const Case &c : cases) {
        SetUp();
        set_command(0xB7, 0x9000);
        card_write(9, c.offset, c.value, c.width);
        EXPECT_EQ(romctrl(), c.romctrl_after) << c.what;
        if (c.starts) {
            EXPECT_EQ(card_read(9, DATA, 4), 0x5A009000u) << c.what;
        }
    }

    // A start while a command runs does not restart it.
    SetUp();
    set_command(0xB7, 0x9000);
    start(1);
    card_read(9, DATA, 4);
    card_read(9, DATA, 4);
    set_command(0xB7, 0xA000);
    start(1);
    std::vector<u32> rest = read_all();
    ASSERT_EQ(rest.size(), 126u);
    EXPECT_EQ(rest[0], 0x5A009008u);

    // A byte write at 0x1A6 keeps the upper byte.
    SetUp();
    card_write(9, ROMCTRL, 0x07001234, 4);
    card_write(9, 0x1A6, 0x56, 1);
    EXPECT_EQ(romctrl(), 0x07561234u);
    // Partial reads.
    EXPECT_EQ(card_read(9, 0x1A6, 2), 0x0756u);
    EXPECT_EQ(card_read(9, 0x1A7, 1), 0x07u);
    EXPECT_EQ(card_read(9, ROMCTRL, 2), 0x1234u);
    // The ARM9 data port through its I/O dispatch.
    set_command(0xB7, 0x9000);
    start(7);
    EXPECT_EQ(io9_read(0x04100010, 4), 0x5A009000u);
}

TEST_F(Card, AuxSpiRegisters) {
    card_write(9, AUXSPICNT, 0xE040, 2);
    EXPECT_EQ(card_read(9, AUXSPICNT, 2), 0xE040u);
    EXPECT_EQ(card_read(9, AUXSPICNT, 1), 0x40u);
    EXPECT_EQ(card_read(9, 0x1A1, 1), 0xE0u);
    card_write(9, 0x1A1, 0xA0, 1);
    card_write(9, AUXSPICNT, 0x41, 1);
    EXPECT_EQ(card_read(9, AUXSPICNT, 2), 0xA041u);
    const u8 answer = card_read(9, AUXSPIDATA, 1);
    EXPECT_EQ(card_read(9, AUXSPICNT, 4), 0xA041u | (u32)answer << 16);
    EXPECT_EQ(card_read(9, 0x1A3, 1), 0u);

    log_level = 2;
    testing::internal::CaptureStderr();
    card_write(7, AUXSPICNT, 0xA040, 2);
    card_write(9, 0x1AC, 0, 4);  // not a save-chip register: no line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "auxspi7 w16 1a0 = a040\n");
    log_level = 0;
    card_write(9, AUXSPICNT, 0, 2);
}

// Bytes reach the save chip, and the chip-select rules end its transfers.
// Needs the flash chip; skipped while it is a stand-in.
TEST_F(Card, AuxSpiTalksToTheSaveChip) {
    auto send = [](u8 b) {
        card_write(9, AUXSPIDATA, b, 1);
        return (u8)card_read(9, AUXSPIDATA, 1);
    };
    card_write(9, AUXSPICNT, 0xA040, 2);  // slot on, serial mode, hold
    send(0x9F);
    if (send(0) != 0x20) {
        card_write(9, AUXSPICNT, 0x2040, 2);
        GTEST_SKIP() << "the save chip is not linked in";
    }
    EXPECT_EQ(send(0), 0x40);
    EXPECT_EQ(send(0), 0x13);
    // Bit 15 cleared: the transfer ends, the next byte is a command.
    card_write(9, AUXSPICNT, 0x2040, 2);
    card_write(9, AUXSPICNT, 0xA040, 2);
    send(0x9F);
    EXPECT_EQ(send(0), 0x20) << "a new transfer";
    card_write(9, AUXSPICNT, 0x2040, 2);
    // Without hold the chip is deselected after each byte.
    card_write(9, AUXSPICNT, 0xA000, 2);
    send(0x9F);
    EXPECT_EQ(send(0), 0xFF) << "a new command byte, not the ID";
    // A word write sends bits 16-23 under the control value it writes.
    card_write(9, AUXSPICNT, 0x9FA040, 4);
    card_write(9, AUXSPICNT, 0x00A040, 4);
    EXPECT_EQ(card_read(9, AUXSPIDATA, 1), 0x20u);
    card_write(9, AUXSPICNT, 0x00A000, 4);
    EXPECT_EQ(card_read(9, AUXSPIDATA, 1), 0x40u) << "last byte of the transfer, hold off";
    EXPECT_EQ(send(0x9F), 0xFF);
    card_write(9, AUXSPICNT, 0x2040, 2);
}

// Card-mode DMA takes the words as they become ready. Needs the DMA unit;
// skipped while it is a stand-in.
TEST_F(Card, CardDma) {
    static std::vector<u8> ram(MAIN_RAM_SIZE);
    main_ram = ram.data();
    const u32 control = 0x80000000u | 5u << 27 | 1u << 26 | 2u << 23;  // card mode, words, fixed source
    dma_reg_write(9, 0xB0, 0x04100010, 4);
    dma_reg_write(9, 0xB4, 0x02000000, 4);
    dma_reg_write(9, 0xB8, control | 128, 4);
    if (!dma_card_waiting(9)) GTEST_SKIP() << "the DMA unit is not linked in";
    card_write(9, AUXSPICNT, 0xC000, 2);
    set_command(0xB7, 0x9FF0);
    start(1);
    EXPECT_EQ(romctrl() & (BUSY | READY), 0u) << "the DMA took every word";
    EXPECT_TRUE(irq19());
    EXPECT_EQ(host_load32(ram.data()), 0x5A009FF0u);
    EXPECT_EQ(host_load32(ram.data() + 16), 0x5A009000u);
    EXPECT_EQ(host_load32(ram.data() + 127 * 4), 0x5A0091ECu);
    EXPECT_FALSE(dma_card_waiting(9));

    // A card-mode channel that reads elsewhere does not hang the start; the
    // words stay for software.
    dma_reg_write(9, 0xBC, 0x02100000, 4);
    dma_reg_write(9, 0xC0, 0x02200000, 4);
    dma_reg_write(9, 0xC4, control | 1u << 25 | 2u << 21 | 4, 4);  // channel 1, repeating, fixed target
    ASSERT_TRUE(dma_card_waiting(9));
    set_command(0xB7, 0x9000);
    start(7);
    EXPECT_EQ(card_read(9, DATA, 4), 0x5A009000u);
    dma_reg_write(9, 0xC4, 0, 4);
    main_ram = nullptr;
}

}  // namespace
