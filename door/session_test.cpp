// The caller record before start-up fills it: a local visit of 60 minutes.
#include "door/session.h"

#include <gtest/gtest.h>

namespace {

TEST(DoorSession, StartsAsALocalVisitOfSixtyMinutes) {
  DoorSession.UserName = "Jane Doe";
  DoorSession.TimeLimit = 5;
  DoorSession.VideoSegment = 0xB000;
  DoorSessionReset();
  const DoorSessionRecord& s = DoorSession;
  for (const Text* t : {&s.UserName, &s.FirstName, &s.ProgramName, &s.Location, &s.Phone,
                        &s.DropPath, &s.Alias})
    EXPECT_TRUE(t->empty());
  EXPECT_TRUE(s.AnsiOn);
  EXPECT_EQ(s.SecurityLevel, 0);
  EXPECT_EQ(s.BaudRate, 0);
  EXPECT_EQ(s.TimeLimit, 60);
  EXPECT_EQ(s.LockedBaudRate, 0);
  EXPECT_FALSE(s.ErrorCorrecting);
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.NonstandardIrq, 0);
  EXPECT_EQ(s.ComPort, 0);
  EXPECT_FALSE(s.StatusHelp);
  EXPECT_EQ(s.SavedCursorShape, 0xFFFF);
  EXPECT_EQ(s.VideoSegment, 0xB800);
}

}  // namespace
