// The layer pictures asked of the 2D renderer, and the picture tests that
// recognise what the game shows.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "compositor_fixture.h"
#include "engine2d.h"
#include "guest_fixture.h"
#include "bindings.h"

namespace {

class Layers : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        layer_request_word = 0;
        menu_layers_wanted = board_wanted = 0;
        capture_engine = -1;
        canvas_fresh(1280, 720);
    }
    void TearDown() override {
        layer_request_word = 0;
        menu_layers_wanted = 0;
        capture_engine = -1;
        layer_request_count = 0;
        GuestTest::TearDown();
    }
    static void fill(u32 *p, u32 colour) { std::fill(p, p + 256 * 192, colour); }
    static void box(u32 *p, int x0, int y0, int x1, int y1, u32 colour) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) p[y * 256 + x] = colour;
    }
};

TEST_F(Layers, RequestWordGivesItsPictures) {
    struct Case {
        u32 word;
        int upper;
        std::vector<std::vector<int>> requests;  // engine, mask, widened, backdrop, mode
    } cases[] = {
        {0, 0, {}},
        {0x13, 0, {{0, 31, 0, 1, 0}, {1, 31, 0, 1, 0}, {0, 30, 0, 0, 0}}},
        {0x15, 1, {{1, 31, 0, 1, 0}, {0, 31, 0, 1, 0}, {1, 31, 0, 0, 1}}},
        {0x08, 1, {{0, 30, 1, 0, 1}}},
    };
    for (const Case &c : cases) {
        layer_request_word = c.word;
        layer_list_build(c.upper);
        ASSERT_EQ(layer_request_count, (int)c.requests.size()) << std::hex << c.word;
        for (size_t i = 0; i < c.requests.size(); i++) {
            const LayerPassRequest &r = layer_requests[i];
            EXPECT_EQ((std::vector<int>{r.engine, r.layer_mask, r.pass, r.opaque, r.leave_out_bitmaps}), c.requests[i])
                << std::hex << c.word << " request " << i;
            EXPECT_EQ(r.done, 0);
        }
    }
    // The control command's capture comes first and alone when nothing else is wanted.
    layer_request_word = 0;
    layer_job_set(1, 0x11);
    layer_list_build(0);
    ASSERT_EQ(layer_request_count, 1);
    EXPECT_EQ(layer_requests[0].engine, 1);
    EXPECT_EQ(layer_requests[0].layer_mask, 0x11);
    EXPECT_EQ(layer_requests[0].target, layer_job_picture());
    layer_job_set(-1, 0);
    layer_list_build(0);
    EXPECT_EQ(layer_request_count, 0);
}

TEST_F(Layers, MenuBackLayerNeverTheThreeDLayer) {
    // Engine A shows 3D on BG0 with all four layers on; BG0 has the largest
    // priority but cannot be the back layer. Engine B: BG1 and BG2 tie.
    mem_write32(0x04000000, 0x0F08);
    mem_write16(0x04000008, 3);
    mem_write16(0x0400000A, 1);
    mem_write16(0x0400000C, 2);
    mem_write16(0x0400000E, 0);
    mem_write32(0x04001000, 0x0600);
    mem_write16(0x0400100A, 2);
    mem_write16(0x0400100C, 2);
    menu_layers_wanted = 1;
    layer_list_build(0);
    EXPECT_EQ(back_layer_chosen[0], 2);
    EXPECT_EQ(back_layer_chosen[1], 2);  // a later layer wins a tie
    ASSERT_EQ(layer_request_count, 5);
    EXPECT_EQ(layer_requests[0].layer_mask, 1 << 2);
    EXPECT_EQ(layer_requests[1].layer_mask, 31 & ~(1 << 2) & ~1);  // nor is the 3D in front
    EXPECT_EQ(layer_requests[3].layer_mask, 31 & ~(1 << 2));
    EXPECT_EQ(layer_requests[4].layer_mask, 16);
    EXPECT_EQ(layer_requests[4].engine, 1);
}

TEST_F(Layers, ReadyOnlyOnceCarriedOut) {
    layer_request_word = 0x01;
    layer_list_build(0);
    int w = -1;
    EXPECT_EQ(layer_picture_ready(LAYER_LOWER_FULL, &w), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(layer_picture_width(layer_picture(LAYER_LOWER_FULL)), 0);
    layer_requests[0].done = 1;
    layer_requests[0].result_width = 256;
    EXPECT_EQ(layer_picture_ready(LAYER_LOWER_FULL, &w), layer_picture(LAYER_LOWER_FULL));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(layer_picture_width(layer_picture(LAYER_LOWER_FULL)), 256);
    // The steering's captures are handed out only when ready.
    EXPECT_EQ(capture_picture(0), nullptr);
    EXPECT_EQ(sprite_capture_picture(), nullptr);
}

TEST_F(Layers, BottomPixelBounds) {
    u32 *lo = layer_picture(LAYER_LOWER_FULL);
    lo[191 * 256 + 255] = 0xFF123456u;
    EXPECT_EQ(bottom_pixel_get(255, 191), 0xFF123456u);
    EXPECT_EQ(bottom_pixel_get(256, 0), 0u);
    EXPECT_EQ(bottom_pixel_get(0, 192), 0u);
    EXPECT_EQ(bottom_pixel_get(-1, 0), 0u);
}

TEST_F(Layers, ScreenKinds) {
    layer_request_word = 0x10;
    layer_list_build(0);
    layer_requests[0].done = 1;
    u32 *up = layer_picture(LAYER_UPPER_FULL);
    int x0, y0, x1, y1;
    fill(up, 0xFF000000u);
    EXPECT_EQ(screen_kind_detect(&x0, &y0, &x1, &y1), 1);
    // A 130-pixel bright box from row 80 over the dark.
    box(up, 60, 80, 190, 150, 0xFFE0E0E0u);
    EXPECT_EQ(screen_kind_detect(&x0, &y0, &x1, &y1), 2);
    EXPECT_EQ(x0, 60);
    EXPECT_EQ(y0, 80);
    EXPECT_EQ(x1, 190);
    // The same box from row 40 is an ordinary map.
    fill(up, 0xFF000000u);
    box(up, 60, 40, 190, 110, 0xFFE0E0E0u);
    EXPECT_EQ(screen_kind_detect(&x0, &y0, &x1, &y1), 0);
    // Without the picture: dark.
    layer_requests[0].done = 0;
    EXPECT_EQ(screen_kind_detect(&x0, &y0, &x1, &y1), 1);
}

TEST_F(Layers, PanelFindBySize) {
    static u32 pic[256 * 192];
    int w, h;
    fill(pic, 0);
    box(pic, 20, 40, 120, 100, 0xFFF0E8D0u);
    EXPECT_EQ(panel_find(pic, &w, &h), nullptr);  // 100 wide
    fill(pic, 0);
    box(pic, 20, 40, 220, 100, 0xFFF0E8D0u);
    const u32 *p = panel_find(pic, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(p[0], 0xFFF0E8D0u);
    fill(pic, 0);
    EXPECT_EQ(panel_find(pic, &w, &h), nullptr);
}

TEST_F(Layers, PanelCutOffAtTheBottomIsMirrored) {
    // A light panel from row 150 to the bottom with a dark band at rows
    // 160-161: the band's rows decide the height and the rows below the
    // box mirror the box.
    static u32 pic[256 * 192];
    int w, h;
    fill(pic, 0);
    box(pic, 10, 150, 246, 192, 0xFFF0E8D0u);
    box(pic, 30, 160, 200, 162, 0xFF202020u);
    for (int y = 150; y < 192; y++) pic[y * 256 + 100] = 0xFFF0F000u | (u32)y;  // light row marker
    const u32 *p = panel_extract(pic, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 236);
    // first + last - 2 top + 1 with the band at 160-161 and the top at 150.
    const int bh = 42;
    EXPECT_EQ(160 + 161 - 2 * 150 + 1, 22);
    // 22 < 42: first + last < top + bottom keeps the box height.
    EXPECT_EQ(h, bh);
    // Now the band sits low, so the panel's true middle is below the screen.
    fill(pic, 0);
    box(pic, 10, 150, 246, 192, 0xFFF0E8D0u);
    box(pic, 30, 175, 200, 177, 0xFF202020u);
    for (int y = 150; y < 192; y++) pic[y * 256 + 100] = 0xFFF0F000u | (u32)y;
    p = panel_extract(pic, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h, 175 + 176 - 300 + 1);
    // Output row j beyond the box takes box row n - j - 1.
    for (int j = bh; j < h; j++) EXPECT_EQ(p[j * w + 90], 0xFFF0F000u | (u32)(150 + h - j - 1)) << j;
}

TEST_F(Layers, CircleFitFindsTheWindow) {
    // A lit disc of radius 70 at (300, 96) in a 600-wide picture, searched
    // from column 172.
    const int W = 600;
    std::vector<u32> pic((size_t)W * 192, 0xFF000000u);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < W; x++) {
            const float dx = x + 0.5f - 300, dy = y + 0.5f - 96;
            if (dx * dx + dy * dy <= 70 * 70) pic[(size_t)y * W + x] = 0xFF808080u;
        }
    float cx, cy, r;
    ASSERT_EQ(circle_fit(pic.data(), W, 172, &cx, &cy, &r), 1);
    EXPECT_NEAR(cx, 300, 1.0);
    EXPECT_NEAR(cy, 96, 1.5);
    EXPECT_NEAR(r, 70, 1.5);
    // All dark: nothing to fit.
    std::fill(pic.begin(), pic.end(), 0xFF000000u);
    EXPECT_EQ(circle_fit(pic.data(), W, 172, &cx, &cy, &r), 0);
}

TEST_F(Layers, EdgeColumnAgainstAFramedPicture) {
    // A bright picture framed by black: 12 columns on the left, 9 on the right.
    const int W = 300;
    std::vector<u32> pic((size_t)W * 192, 0xFFC0C0C0u);
    for (int y = 0; y < 192; y++) {
        for (int x = 0; x < 12; x++) pic[(size_t)y * W + x] = 0xFF000000u;
        for (int x = W - 9; x < W; x++) pic[(size_t)y * W + x] = 0xFF000000u;
    }
    // The outer pixel is black and the middle bright: enough content. The
    // two-pixel averages already differ one column before the border on the
    // left (and two on the right, where three pixels are averaged inside);
    // the first offset with the most edge rows wins.
    EXPECT_EQ(edge_column_find(pic.data(), W, 22, 0, 10, 180), 11);
    EXPECT_EQ(edge_column_find(pic.data(), W, 22, 1, 10, 180), 7);
    // The search stops at limit + 5.
    EXPECT_EQ(edge_column_find(pic.data(), W, 4, 0, 10, 180), -1);
    EXPECT_EQ(edge_column_find(pic.data(), W, 22, 0, 180, 180), -1);  // no rows
    EXPECT_EQ(edge_column_find(pic.data(), 13, 22, 0, 10, 180), -1);  // too narrow
    std::fill(pic.begin(), pic.end(), 0xFFC0C0C0u);
    EXPECT_EQ(edge_column_find(pic.data(), W, 22, 0, 10, 180), -1);  // no edge
}

TEST_F(Layers, ShopHashSeesEveryField) {
    ShopOverlayInfo a{};
    a.count = 2;
    a.item[0] = 3;
    a.item[1] = 7;
    a.price[0] = 20;
    a.price[1] = 150;
    a.money = 300;
    const u32 base = ui_state_hash(&a, 200, 60, 0);
    EXPECT_EQ(ui_state_hash(&a, 200, 60, 0), base);
    auto changed = [&](void (*f)(ShopOverlayInfo &)) {
        ShopOverlayInfo b = a;
        f(b);
        return ui_state_hash(&b, 200, 60, 0) != base;
    };
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.picked = 1; }));
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.focus_index = 1; }));
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.button = 1; }));
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.money = 299; }));
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.message_waits = 1; }));
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.price[1] = 151; }));
    EXPECT_TRUE(changed([](ShopOverlayInfo &b) { b.item[0] = 4; }));
    // The screen positions of the wares do not change the picture's key.
    EXPECT_FALSE(changed([](ShopOverlayInfo &b) { b.x[0] = 99; }));
    EXPECT_NE(ui_state_hash(&a, 201, 60, 0), base);
    EXPECT_NE(ui_state_hash(&a, 200, 60, 1), base);
    canvas_fresh(1281, 720);
    const u32 fresh = ui_state_hash(&a, 200, 60, 0);
    EXPECT_NE(fresh, base);
    // A rebinding changes the key names the picture may show.
    keybind_set(4, 'k');
    const u32 rebound = ui_state_hash(&a, 200, 60, 0);
    EXPECT_NE(rebound, fresh);
    padbind_set(0, 3);
    EXPECT_NE(ui_state_hash(&a, 200, 60, 0), rebound);
    keybind_reset();
    padbind_reset();
}

}  // namespace

#include <dirent.h>
#include <sys/stat.h>
#include "raster.h"

namespace {

TEST_F(Layers, LedgerGrabsAndSixDumps) {
    // The 3D picture at the console's size: drawn pixels in the grab
    // rectangles, the rest undrawn.
    raster_last_extra = 0;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) native_wide[y * NATIVE_WIDE_MAX + x] = x > 100 ? 0x801F : 0;
    char dir[] = "/tmp/qm-ledger-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("QM_LEDGERDUMP", dir, 1);
    // Entry 1 only on the shop's request.
    ledger_grab_request = 0;
    EXPECT_EQ(ledger_grab(1), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ledger_grab(0), 1);
        ledger_grab_request = 1;
        EXPECT_EQ(ledger_grab(1), 1);
        EXPECT_EQ(ledger_grab_request, 0);
    }
    unsetenv("QM_LEDGERDUMP");
    EXPECT_EQ(ledger[0].width, 154);
    EXPECT_EQ(ledger[0].height, 140);
    EXPECT_EQ(ledger[1].width, 224);
    // Entry 0 is an opaque picture; entry 1 keeps the drawn mark (and id) in
    // its alpha and nothing where nothing was drawn.
    EXPECT_EQ(ledger[0].pixels[0] >> 24, 255u);
    EXPECT_EQ(ledger[1].pixels[0], 0u);
    EXPECT_EQ(ledger[1].pixels[224 - 1] >> 24 & 0x80, 0x80u);
    int files = 0;
    DIR *d = opendir(dir);
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        files++;
        remove((std::string(dir) + "/" + e->d_name).c_str());
    }
    closedir(d);
    rmdir(dir);
    EXPECT_EQ(files, 12);  // six grabs, a picture and an id picture each
}

}  // namespace
