#include <gtest/gtest.h>

#include "common/word_arith.h"

TEST(WordArith, WrapsAndShiftsAsSixteenBitValues) {
  EXPECT_EQ(Wrap16(36720), -28816);
  EXPECT_EQ(Add16(32767, 1), -32768);
  EXPECT_EQ(HighProduct(23170, -1), -1);
  EXPECT_EQ(HighProduct(16384, 4), 1);
  EXPECT_EQ(ShiftRightArith(-12, 3), -2);
}
