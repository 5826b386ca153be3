#include <gtest/gtest.h>
#include <cstdlib>
#include "compositor_fixture.h"

// QM_NODIRTY is read once, so it has a program of its own.
TEST(CanvasNoDirty, EveryTakeWholeAndTablesRoll) {
    setenv("QM_NODIRTY", "1", 1);
    canvas_fresh(200, 100);
    DirtyRect r[24];
    for (int i = 0; i < 3; i++) {
        canvas_clear(1);
        fill_rect(10, 10, 5, 5, 0xFFFFFFFFu, 256, 0);
        dirty_frame_end();
        EXPECT_EQ(dirty_rects_take(r, 24), -1);
        EXPECT_EQ(dirty_shown.span[0][0].x0, 10);  // rolled over
        EXPECT_EQ(dirty_shown.span[0][0].x1, 15);
    }
}
