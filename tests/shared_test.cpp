// Data the nodes share, under the lock every door of the kit respects, and
// the door's own log.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fake/session_fixture.h"

namespace {

// Runs the lock, read and write calls for shared files against a second holder of the same lock,
// and checks the door's log. LockShared takes the lock on a file named after the data with ".lock"
// added and returns the present content; WriteShared replaces the data and lets go, and
// UnlockShared lets go without writing. The tests play the other node with a descriptor of their
// own and use the fake clock and its wait hook to decide when that node gives way.
class Shared : public SessionTest {
 protected:
  void Prepare() override { WatchedFromNow(); }

  // Another node's door holding the lock: its own open of the lock file.
  int HoldLock(const std::string& name) {
    // flock belongs to the open file, not to the process, so this separate open conflicts with the
    // door's as another process would. Closing the returned descriptor releases the lock.
    int fd = open(dir.At(name + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  // Tries the lock without waiting. If it is free, the probe takes it for a moment and the close
  // gives it back.
  static bool LockedByAnother(const std::string& lockPath) {
    int fd = open(lockPath.c_str(), O_RDWR);
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
  }
};

TEST_F(Shared, ReadChangedAndWrittenBackUnderTheLock) {
  EXPECT_EQ(LockShared("wall.dat"), "") << "not written yet";
  EXPECT_TRUE(LockedByAnother(dir.At("wall.dat.lock")));
  WriteShared("wall.dat", "one\r\n");
  EXPECT_FALSE(LockedByAnother(dir.At("wall.dat.lock"))) << "the write releases it";
  // This takes the lock a second time, and it stays held until the WriteShared below.
  EXPECT_EQ(LockShared("wall.dat") + "two\r\n", "one\r\ntwo\r\n");
  WriteShared("wall.dat", "one\r\ntwo\r\n");
  EXPECT_EQ(ReadShared("wall.dat"), "one\r\ntwo\r\n");
  EXPECT_EQ(dir.Read("wall.dat"), "one\r\ntwo\r\n");
}

TEST_F(Shared, TheFileIsReplacedWholeNeverInPlace) {
  WriteShared("wall.dat", "old");
  int reader = open(dir.At("wall.dat").c_str(), O_RDONLY);  // a node that read before the write
  WriteShared("wall.dat", "new and longer");
  char bytes[32] = {};
  // The descriptor still refers to the old file, so it reads 3 bytes. Writing in place would show
  // this reader the new text, or half of it.
  ASSERT_EQ(read(reader, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes), "old");
  close(reader);
}

TEST_F(Shared, AnotherNodesLockIsWaitedForInsideTheWatch) {
  int other = HoldLock("wall.dat");
  int naps = 0;
  // Runs at each wait. The fifth closes the holder's descriptor, and the next try must succeed
  // without a sixth nap.
  Fake.onWait = [&] {
    if (++naps == 5) close(other);  // the other node writes back and lets go
  };
  EXPECT_EQ(LockShared("wall.dat"), "");
  EXPECT_EQ(naps, 5);
  EXPECT_EQ(Fake.naps, 5) << "waits that leave the caller's keys in the line";
  UnlockShared("wall.dat");
}

TEST_F(Shared, ALockHeldForEverIsErrorSeventyAfterTenSeconds) {
  int other = HoldLock("wall.dat");
  int64_t before = Fake.milliseconds;
  try {
    LockShared("wall.dat");
    ADD_FAILURE() << "the lock was taken";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number, 70);
    EXPECT_NE(e.detail.find("another node has held its lock"), std::string::npos) << e.detail;
    EXPECT_NE(e.detail.find("wall.dat.lock"), std::string::npos) << e.detail;
  }
  // The limit is 10000 ms on the fake clock; the margin of 200 leaves room for the last nap to
  // overshoot.
  EXPECT_GE(Fake.milliseconds - before, 10000);
  EXPECT_LT(Fake.milliseconds - before, 10200);
  close(other);
}

TEST_F(Shared, AHangUpWhileWaitingEndsTheCall) {
  int other = HoldLock("wall.dat");
  // The event comes up during a wait, so the call has to end from inside the lock loop, before the
  // ten seconds run out.
  Fake.onWait = [] { Fake.eventRaised = true; };
  ArmCarrierEvent(true);
  EXPECT_TRUE(Ends([] { LockShared("wall.dat"); }));
  close(other);
}

TEST_F(Shared, WhatStandsAtTheLockPathIsNeverReplaced) {
  ASSERT_EQ(mkfifo(dir.At("fifo.dat.lock").c_str(), 0644), 0);
  // The link points to nothing. Following it while creating the lock file would make "elsewhere",
  // which the last check rules out.
  ASSERT_EQ(symlink(dir.At("elsewhere").c_str(), dir.At("link.dat.lock").c_str()), 0);
  for (const char* name : {"fifo.dat", "link.dat"}) {
    try {
      LockShared(name);
      ADD_FAILURE() << name << " was locked";
    } catch (const RuntimeError& e) {
      EXPECT_NE(e.detail.find(std::string(name) + ".lock"), std::string::npos) << e.detail;
    }
  }
  EXPECT_FALSE(dir.Exists("elsewhere"));
}

TEST_F(Shared, TheDoorLogHasTimeStampedLines) {
  DoorLog("before the log is named: nowhere");
  OpenDoorLog("door.log");
  CallerSession.NodeNumber = 2;
  DoorLog("JOHN SMITH added a one-liner");
  Fake.SetTime(13, 5, 9);
  // Control bytes are logged as ^ and the character 64 higher: 27 becomes ^[ and 7 becomes ^G.
  // Bytes above 127 go in unchanged.
  DoorLog("a name with \x1b]0;title\a in it, and Zo\xc3\xab");
  EXPECT_EQ(dir.Read("door.log"),
            "2026-12-22 12:00:00 node 2  JOHN SMITH added a one-liner\r\n"
            "2026-12-22 13:05:09 node 2  a name with ^[]0;title^G in it, and Zo\xc3\xab\r\n");
}

TEST_F(Shared, ALogThatCannotBeWrittenIsNotedOnceAndTheCallGoesOn) {
  OpenDoorLog("missing/door.log");
  DoorLog("one");
  DoorLog("two");
  std::string errors = dir.Read("PORTAL.ERR");
  EXPECT_NE(errors.find("missing/door.log"), std::string::npos) << errors;
  // The first and the last match are the same place only when the name occurs once.
  EXPECT_EQ(errors.find("missing/door.log"), errors.rfind("missing/door.log")) << "noted once: " << errors;
}

}  // namespace
