// What the fuzzers share: their directory of files, under $TMPDIR, made on
// first use and removed when the run ends; a drop file read as start-up
// reads it; a file's bytes.
#pragma once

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
#include "tests/fake/fake_platform.h"

using namespace portal;

// Made under $TMPDIR on first use. libFuzzer ends a run with exit(), which
// destroys it; on Ctrl-C or SIGTERM its handler calls _Exit(), so ours runs
// first and empties the directory with system calls alone.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/portal-fuzz-XXXXXX";
    if (!mkdtemp(path_.data()) || (fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
      std::perror("fuzz: temporary directory");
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

inline const std::string& FuzzDir() {
  static TempDir dir;
  return dir.path();
}

// The drop file at path read through the dispatch; false when the door would stop.
inline bool ReadThroughTheDispatch(const std::string& path) {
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

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
