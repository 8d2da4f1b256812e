// The session record's flags hold exactly the values the BBS files and the
// status line test for.
#include <gtest/gtest.h>

#include "portal/session.h"

using namespace portal;

namespace {

// Assigns to the two flag types and reads back what they store: a true value such as 5 becomes -1
// in a MinusFlag, and -1 becomes 1 in a OneFlag. ToggleFlag swaps 0 and -1, and a new
// SessionRecord holds zeros and empty text.
TEST(Session, MinusFlagsHoldMinusOneOrZero) {
  MinusFlag flag;
  EXPECT_EQ(flag, 0);
  flag = true;
  EXPECT_EQ(flag, -1);
  flag = 5;
  EXPECT_EQ(flag, -1) << "any true value is stored as -1";
  flag = 0;
  EXPECT_EQ(flag, 0);
  ToggleFlag(flag);
  EXPECT_EQ(flag, -1);
  ToggleFlag(flag);
  EXPECT_EQ(flag, 0);
}

TEST(Session, OneFlagsHoldOneOrZero) {
  OneFlag flag;
  EXPECT_EQ(flag, 0);
  flag = -1;
  EXPECT_EQ(flag, 1);
  flag = false;
  EXPECT_EQ(flag, 0);
}

TEST(Session, AFreshRecordIsEmptyAndZero) {
  SessionRecord s;
  EXPECT_EQ(s.FullName, "");
  EXPECT_EQ(s.LocalDisplay, 0);
  EXPECT_EQ(s.LocalOnly, 0);
  EXPECT_EQ(s.SecurityLevel, 0);
  EXPECT_EQ(s.LastKeyTime, 0);
  EXPECT_EQ(s.DropType, 0);
  EXPECT_EQ(s.CrLf, "");
  // Checked while compiling: a field that changes width stops the build here.
  static_assert(sizeof(s.SecurityLevel) == 4 && sizeof(s.LastKeyTime) == 4 && sizeof(s.Uploads) == 4);
  static_assert(sizeof(s.TimesOn) == 2 && sizeof(s.MinutesLeft) == 2 && sizeof(s.TimeAdjust) == 2);
}

}  // namespace
