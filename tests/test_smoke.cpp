#include <gtest/gtest.h>
#include "runtime.h"

TEST(Build, GeneratedTableNamesTheGame) {
    EXPECT_STREQ(guest_function_table.game_code, "QMLE");
    EXPECT_EQ(guest_function_table.module_count, 65u);
    EXPECT_STREQ(guest_function_table.module_names[3], "ov000");
}
