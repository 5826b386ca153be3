#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "compositor_fixture.h"
#include "devices.h"
#include "services.h"

namespace {

TEST(Accessors, CornerMapSizeNames) {
    struct Case {
        int size;
        const char *name;
    } cases[] = {{-3, "Smallest"}, {0, "Smallest"}, {2, "Normal"}, {4, "Largest"}, {9, "Largest"}};
    for (const Case &c : cases) EXPECT_STREQ(corner_map_size_name(c.size), c.name);
}

TEST(Accessors, NoticesKeep95AndCount) {
    u32 c0, c1;
    notice_get(&c0);
    const std::string longer(200, 'n');
    EXPECT_DOUBLE_EQ(notice_short(longer.c_str()), 2.6);
    EXPECT_EQ(std::string(notice_get(&c1)), longer.substr(0, 95));
    EXPECT_EQ(c1, c0 + 1);
    // Two in one frame: the second wins, the counter rises by 2.
    notice_short("first");
    EXPECT_DOUBLE_EQ(notice_long("second"), 7.0);
    EXPECT_STREQ(notice_get(&c1), "second");
    EXPECT_EQ(c1, c0 + 3);
    double start, duration;
    notice_timing(&start, &duration);
    EXPECT_DOUBLE_EQ(duration, 7.0);
    // The frontend's names reach the same notice.
    hud_message_show("shot saved");
    EXPECT_STREQ(hud_message_current(&c1), "shot saved");
    EXPECT_EQ(c1, c0 + 4);
}

TEST(Accessors, PendingBackgroundKinds) {
    const u32 *p;
    int w, h;
    float x, y, dw, dh;
    pending_background = {};
    EXPECT_EQ(pending_background_get(&p, &w, &h, &x, &y, &dw, &dh), 0);
    static const u32 pic[4] = {};
    pending_background = {1, 0, 0, pic, 2, 2, 1, 2, 3, 4};
    EXPECT_EQ(pending_background_get(&p, &w, &h, &x, &y, &dw, &dh), 1);
    EXPECT_EQ(p, pic);
    EXPECT_FLOAT_EQ(dh, 4);
    pending_background.backdrop = 1;
    EXPECT_EQ(pending_background_get(&p, &w, &h, &x, &y, &dw, &dh), 3);
    pending_background.refresh = 1;
    EXPECT_EQ(pending_background_get(&p, &w, &h, &x, &y, &dw, &dh), 2);
    pending_background = {};
}

TEST(Accessors, ThumbnailFromTheScreensWithoutACompositor) {
    // No composed screens yet: an opaque black thumbnail of the size asked.
    std::vector<u32> out(192 * 108, 0x12345678u);
    thumbnail_render(out.data(), 192, 108);
    for (u32 v : out) ASSERT_EQ(v >> 24, 0xFFu);
    EXPECT_STREQ(view_name_get(), "-");
    fps_value_set(59.5f);
    EXPECT_FLOAT_EQ(fps_value_get(), 59.5f);
    map_hint_flag = 1;
    EXPECT_EQ(map_hint_shown(), 1);
    map_hint_flag = 0;
}

}  // namespace
