// Start and end of the process: signal handling, and the one way out that
// gives every terminal back and releases the caller's line.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/platform.h"

namespace portal {

namespace {

std::string heldForStderr;  // for the sysop's terminal once the console has given it back
void (*lastBeforeEnd)() = nullptr;

void OnCrash(int sig) {
  MonEmergencyRemove();
  ConEmergencyRestore();
  CommEmergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Only where nobody else watches (a sanitizer may have its own handler).
void CatchCrash(int sig) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  sigaction(sig, &sa, &old);
  if (old.sa_handler != SIG_DFL) sigaction(sig, &old, nullptr);
}

// A BBS may hang up or end the door the moment it has started it: the
// signals are held before any other code of the process runs, libraries'
// included, and every wait of the door takes them (CommEventFd). One call
// holds them all, where a handler for each would cost a call each.
bool endingSignalsCaught = false;

void CatchEndingSignals(int, char**, char**) {
  endingSignalsCaught = true;
  sigset_t held = DosHeldSignals();
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const catchEndingSignalsFirst)(int, char**, char**) =
    CatchEndingSignals;

// The C++ library takes a 71 kB emergency pool for exceptions from the heap
// before main, and the door's own few kB of blocks would start after it, on
// pages of their own. A heap that grows 16 kB at a time leaves blocks of
// 64 kB or more to be mapped apart.
void KeepLargeBlocksOffTheHeap(int, char**, char**) {
  mallopt(M_TOP_PAD, 16 * 1024);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

__attribute__((section(".preinit_array"), used)) void (*const keepLargeBlocksOffTheHeap)(int, char**, char**) =
    KeepLargeBlocksOffTheHeap;

// A terminal or pipe that has stopped reading is not waited for: each piece
// goes only once poll says it has room for it, and a second without is the end.
void WriteStderr(const std::string& text) {
  constexpr size_t kPiece = 256;  // less than a terminal that says it has room takes
  for (size_t done = 0; done < text.size();) {
    struct pollfd pfd = {2, POLLOUT, 0};
    if (poll(&pfd, 1, 1000) <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    ssize_t n = write(2, text.data() + done, std::min(kPiece, text.size() - done));
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// Every signal that would end the process and is no fault of its own: the
// door ends through its way out on each, the drop file and the copy written.
// All but faults, job control and those that never end it (the C library's
// own are never in a filled set).
sigset_t DosEndingSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGKILL, SIGSEGV, SIGPIPE, SIGCHLD, SIGCONT, SIGSTOP,
                  SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGXFSZ, SIGWINCH, SIGSYS})
    sigdelset(&set, sig);
  return set;
}

// Held as well, and never taken: a write to a closed pipe fails with EPIPE
// and one past a file-size limit with EFBIG ("Disk Full"), not a kill. A
// held signal stays pending whatever its handler, so a SIGHUP that a BBS
// under nohup hands its doors ignored still ends the door.
sigset_t DosHeldSignals() {
  sigset_t set = DosEndingSignals();
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

void PlatformStart(int argc, char** argv) {
  DosKeepArguments(argc, argv);
  if (!endingSignalsCaught) CatchEndingSignals(argc, argv, nullptr);
}

void DosGuardTerminals() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) CatchCrash(sig);
}

void DosTellSysop(const std::string& text, bool typedLocal) {
  if (fcntl(2, F_GETFD) < 0 || CommOwnsFd(2)) return;
  if (ConOwnsFd(2)) {
    heldForStderr += text + "\n";
    return;
  }
  if (!typedLocal && (isatty(2) || DosSameFile(2, 0) || DosSameFile(2, 1))) return;
  WriteStderr(text + "\n");
}

void DosAtEnd(void (*last)()) { lastBeforeEnd = last; }

void DosEnd() {
  if (void (*last)() = std::exchange(lastBeforeEnd, nullptr)) last();
  CommClose();
  MonClose();
  ConDetach();
  WriteStderr(heldForStderr);
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace portal
