// Data the door's nodes share: a file read, changed and written back whole
// under a lock that every door of the kit respects.
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

constexpr int32_t kLockLookMs = 50;  // how often a held lock is tried again

// A lock the door could not take is waited for inside the watch: the
// caller's time, carrier and the sysop's keys go on.
void TakeLock(const std::string& path) {
  int64_t giveUpAt = DosMilliseconds() + kSharedLockSeconds * 1000;
  while (!DosTryLock(path)) {
    if (DosMilliseconds() >= giveUpAt)
      DosFail(70, DosFullPath(path) + ": another node has held its lock (" + DosLockPath(path) + ") for " +
                      std::to_string(kSharedLockSeconds) + " seconds");
    WatchPass();
    // A hang-up shows when the line is read; what the caller typed stays in it.
    if (CallerSession.LocalOnly == 0 && CommCarrierLost() != 0) OnCarrierLost();
    if (std::string k = ConReadKey(); !k.empty()) SysopKey(k);
    WaitMilliseconds(kLockLookMs);  // what the caller types meanwhile waits for the door's next input
  }
}

}  // namespace

std::string ReadShared(const std::string& path) {
  ErrorTrap trap(9933);
  try {
    return DosReadFile(path);
  } catch (const RuntimeError& e) {
    if (e.number == 53) return "";  // not written yet: no data
    throw;
  }
}

std::string LockShared(const std::string& path) {
  ErrorTrap trap(9933);
  TakeLock(path);
  return ReadShared(path);
}

void WriteShared(const std::string& path, const std::string& bytes) {
  ErrorTrap trap(9933);
  TakeLock(path);
  DosWriteFile(path, bytes);
  DosUnlock(path);
}

void UnlockShared(const std::string& path) { DosUnlock(path); }

}  // namespace portal
