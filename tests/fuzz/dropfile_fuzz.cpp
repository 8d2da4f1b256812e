// Random text drop files of every kind, the kind picked by the first byte:
// reading never crashes, and what the writer puts back reads back to the same
// session, so a second write-back gives the same file (but for a malformed
// DOOR.SYS last-call date, which the date rule rewrites each time). The
// DOOR.SYS read beside a USERINFO.DAT is never written.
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
    path_ = std::string(base && *base ? base : "/tmp") + "/dropfile-fuzz-XXXXXX";
    if (!mkdtemp(path_.data()) || (fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
      std::perror("dropfile_fuzz: temporary directory");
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

struct Kind {
  const char* name;
  size_t rewrittenLine;  // a line the writer rewrites on every round, 0 for none
};
const Kind kKinds[] = {{"DOOR.SYS", 17},    {"CALLINFO.BBS", 0}, {"DORINFO1.DEF", 0}, {"SFDOORS.DAT", 0},
                       {"USERINFO.DAT", 0}, {"GTUSER.BBS", 0},   {"TRIBBS.SYS", 0}};

// A DOOR.SYS for the USERINFO.DAT beside it.
const char kCompanion[] = "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nN\r\nY\r\nN\r\nJOHN SMITH\r\n";

bool Read(const std::string& path) {
  CallerSession = SessionRecord{};
  CallerSession.DropPath = path;
  try {
    GetSys({});
  } catch (const RuntimeError&) {
    return false;
  } catch (const DoorEnded&) {
    return false;
  }
  return true;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The written file without the line the writer rewrites each time.
std::string Written(const std::string& path, size_t rewrittenLine) {
  DosTextFile file = DosOpenInput(path);
  if (rewrittenLine > 0 && file.lines.size() >= rewrittenLine) file.lines[rewrittenLine - 1].clear();
  std::string all;
  for (const std::string& line : file.lines) all += line + "\n";
  return all;
}

void WriteBack() {
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  PutSys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::string path = Dir() + "/" + kind.name;
  std::string companion = Dir() + "/DOOR.SYS";
  if (std::string(kind.name) == "USERINFO.DAT") std::ofstream(companion, std::ios::binary) << kCompanion;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  std::string besideBefore = Slurp(companion);
  if (!Read(path)) return 0;
  WriteBack();
  std::string once = Written(path, kind.rewrittenLine);
  if (!Read(path)) __builtin_trap();
  WriteBack();
  if (Written(path, kind.rewrittenLine) != once) __builtin_trap();
  if (kind.name != std::string("DOOR.SYS") && Slurp(companion) != besideBefore) __builtin_trap();
  return 0;
}
