// Random DOOR.SYS files: reading never crashes, and what the writer puts back
// reads back to the same session: the written file is a fixed point, but for
// a malformed last-call date, which the date rule rewrites each time.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"
#include "tests/fake/fake_platform.h"

namespace {

// Made under $TMPDIR on first use. libFuzzer ends a run with exit(), which
// destroys it; on Ctrl-C or SIGTERM its handler calls _Exit(), so ours runs
// first and empties the directory with system calls alone.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/doorsys-fuzz-XXXXXX";
    if (!mkdtemp(path_.data()) || (fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
      std::perror("doorsys_fuzz: temporary directory");
      std::abort();
    }
    live_ = this;
    for (int sig : {SIGINT, SIGTERM}) {
      sigaction(sig, nullptr, &theirs_[sig]);
      if (!(theirs_[sig].sa_flags & SA_SIGINFO) && theirs_[sig].sa_handler == SIG_IGN) continue;
      struct sigaction ours {};
      ours.sa_sigaction = OnSignal;
      ours.sa_flags = SA_SIGINFO;
      sigemptyset(&ours.sa_mask);
      sigaction(sig, &ours, nullptr);
    }
  }
  ~TempDir() {
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &theirs_[sig], nullptr);
    live_ = nullptr;
    Remove();
    close(fd_);
  }
  const std::string& path() const { return path_; }

 private:
  void Remove() {
    char entries[1024];
    for (bool removed = true; removed && lseek(fd_, 0, SEEK_SET) == 0;) {
      removed = false;
      ssize_t n = getdents64(fd_, entries, sizeof entries);
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        if (unlinkat(fd_, entry->d_name, 0) == 0) removed = true;
      }
    }
    rmdir(path_.c_str());
  }

  static void OnSignal(int sig, siginfo_t* info, void* context) {
    TempDir* dir = live_;
    if (!dir) return;
    dir->Remove();
    const struct sigaction& theirs = dir->theirs_[sig];
    if (theirs.sa_flags & SA_SIGINFO) {
      theirs.sa_sigaction(sig, info, context);
    } else if (theirs.sa_handler != SIG_DFL) {
      theirs.sa_handler(sig);
    } else {
      sigaction(sig, &theirs, nullptr);
      raise(sig);
    }
  }

  static inline TempDir* live_ = nullptr;
  std::string path_;
  int fd_ = -1;
  struct sigaction theirs_[NSIG] {};
};

const std::string& Dir() {
  static TempDir dir;
  return dir.path();
}

bool Read(const std::string& path) {
  CallerSession = SessionRecord{};
  CallerSession.DropPath = path;
  try {
    GetDoorSys();
  } catch (const RuntimeError&) {
    return false;
  } catch (const DoorEnded&) {
    return false;
  }
  return true;
}

// The written file without its line 17.
std::string Slurp(const std::string& path) {
  DosTextFile file = DosOpenInput(path);
  if (file.lines.size() >= 17) file.lines[16].clear();
  std::string all;
  for (const std::string& line : file.lines) all += line + "\n";
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Dir() + "/DOOR.SYS";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!Read(path)) return 0;
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  PutDoorSys();
  std::string once = Slurp(path);
  if (!Read(path)) __builtin_trap();
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  PutDoorSys();
  if (Slurp(path) != once) __builtin_trap();
  return 0;
}
