// The shop screen from a synthetic shop record and picture ledger: the
// wares cut out by object id, the rows and their click regions, the sheet
// kept while nothing changes.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include "compositor_frame_fixture.h"

namespace {

class Shop : public FrameTest {
protected:
    ShopOverlayInfo info{};
    void SetUp() override {
        FrameTest::SetUp();
        focus_brightness = 0;
        info.count = 4;
        const int items[4] = {3, 7, 1, 12}, prices[4] = {20, 150, 0, 80};
        for (int i = 0; i < 4; i++) {
            info.item[i] = items[i];
            info.price[i] = prices[i];
            // Each ware stands where the ledger shows it (see ledger_fill).
            info.x[i] = 16 + 40 + 45.0f * i;
            info.y[i] = 16 - 3 + 70;
        }
        info.picked = 0;
        info.pick_index = -1;
        info.focus_index = 1;
        info.button = -1;
        info.money = 250;
        info.stable = 1;
        game_standin.shop = &info;
        ledger_fill(5);
    }
    void TearDown() override {
        for (LedgerEntry &e : ledger) {
            free(e.pixels);
            e = LedgerEntry{};
        }
        shop_saved_valid = 0;
        shop_saved_canvas.clear();
        FrameTest::TearDown();
    }
    // Ledger entry 1 at scale 2: four wares of ids first_id.. as discs on a
    // counter of id 1; entry 0: the shopkeeper's picture.
    void ledger_fill(int first_id, int same_id_for_last = 0) {
        LedgerEntry &e = ledger[1];
        const int S = 2, w = 224 * S, h = 148 * S;
        free(e.pixels);
        e.pixels = (u32 *)calloc((size_t)w * h * 64, sizeof(u32));
        e.capacity = (size_t)w * h * 64;
        e.width = w;
        e.height = h;
        e.scale = S;
        e.frame = (i64)sched.frame;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                u32 p = (y > 150 ? 0x81u << 24 | 0x8A6A3Au : 0);
                for (int i = 0; i < 4; i++) {
                    const int id = same_id_for_last && i == 3 ? first_id + 2 : first_id + i;
                    const int cx = (40 + 45 * i) * S, cy = 70 * S;
                    const int dx = x - cx, dy = y - cy;
                    if (dx * dx + dy * dy < (14 + 3 * i) * (14 + 3 * i) * S * S / 4 * 4)
                        p = (0x80u | (u32)id) << 24 | ((0x302000u + (u32)(i * 0x304020) + (u32)(dy & 31) * 0x020202u) & 0xFFFFFFu);
                }
                e.pixels[(size_t)y * w + x] = p;
            }
        LedgerEntry &k = ledger[0];
        free(k.pixels);
        const int kw = 154 * S, kh = 140 * S;
        k.pixels = (u32 *)malloc((size_t)kw * kh * sizeof(u32));
        k.width = kw;
        k.height = kh;
        k.scale = S;
        k.frame = (i64)sched.frame;
        for (int y = 0; y < kh; y++)
            for (int x = 0; x < kw; x++) {
                const int dx = x - kw / 2, dy = y - kh / 2;
                k.pixels[(size_t)y * kw + x] =
                    dx * dx + dy * dy < 90 * 90 ? 0xFFD8A070u : 0xFF000000u | (u32)(0x40 + y / 4) << 8 | 0x30;
            }
    }
    void shop_frames() {
        screens(0, 1);
        modes(2, 1);
        capture_now();
        compositor_frame();
    }
};

TEST_F(Shop, Golden) {
    // The upper screen's text panel as engine A's 2D picture left it.
    std::fill(saved_slots[0], saved_slots[0] + 256 * 192, 0u);
    for (int y = 120; y < 184; y++)
        for (int x = 16; x < 240; x++)
            saved_slots[0][y * 256 + x] = y > 128 && (y - 128) % 14 < 3 && x > 30 && x < 200 ? 0xFF403020u : 0xFFF4ECD8u;
    shop_frames();
    ASSERT_STREQ(view_name_get(), "shop");
    const u32 *p;
    int w, h;
    for (int i = 0; i < 4; i++) EXPECT_TRUE(shop_ware_picture(i, &p, &w, &h)) << i;
    check("shop", 0x67e7942c4ad4c526ull);
}

TEST_F(Shop, RowsAndClickRegions) {
    shop_frames();
    // Four wares: rows of 92 units (460 / 4 limited to 92), buttons over the
    // bars of the wares that can be bought; the sold-out ware has none.
    int kinds[8] = {}, n = 0;
    float bar_h = 0;
    for (int i = 0; i < hud_button_count; i++)
        if (hud_buttons[i].kind >= 100 && hud_buttons[i].kind < 116) {
            kinds[n++] = hud_buttons[i].kind;
            if (n == 1) bar_h = hud_buttons[i].h;  // the first row's bar
        }
    EXPECT_EQ(n, 3 + 1);  // three rows and "Pick" on the focused one
    EXPECT_NEAR(bar_h, 92 - 10, 0.01f);
    for (int i = 0; i < n; i++) EXPECT_NE(kinds[i], 102) << "sold out";
    // Seven wares: 460 / 7 = 65.7.
    info.count = 7;
    for (int i = 4; i < 7; i++) info.item[i] = 3 + i;
    compositor_frame();
    for (int i = 0; i < hud_button_count; i++)
        if (hud_buttons[i].kind == 100) EXPECT_NEAR(hud_buttons[i].h, 460.0f / 7 - 10, 0.01f);
}

TEST_F(Shop, TwoWaresOfOneObjectFailTheAnalysis) {
    ledger_fill(5, 1);
    shop_frames();
    const u32 *p;
    int w, h;
    for (int i = 0; i < 4; i++) EXPECT_FALSE(shop_ware_picture(i, &p, &w, &h)) << i;
    EXPECT_EQ(ledger_grab_request, 1);  // a new grab is asked for
}

TEST_F(Shop, UnchangedSheetIsPutBack) {
    shop_frames();
    const std::vector<u32> first(canvas.pixels, canvas.pixels + (size_t)canvas.width * canvas.height);
    ASSERT_TRUE(shop_saved_valid);
    compositor_frame();
    EXPECT_TRUE(frame_facts.shop_kept);
    EXPECT_EQ(std::vector<u32>(canvas.pixels, canvas.pixels + first.size()), first);
    // A change of focus draws the sheet again.
    info.focus_index = 2;
    compositor_frame();
    EXPECT_FALSE(frame_facts.shop_kept);
    EXPECT_NE(std::vector<u32>(canvas.pixels, canvas.pixels + first.size()), first);
}

}  // namespace
