// Start and end of the process: signal handling, and the one way out that
// gives every terminal back and releases the caller's line.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

void OnHangupSignal(int) { CommRaiseEvent(); }

void OnCrash(int sig) {
  ConEmergencyRestore();
  CommEmergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Without SA_RESTART, so that a wait in poll, write or waitpid returns at
// once and the framework reaches its next safe point.
void CatchAsHangup(int sig) {
  struct sigaction sa = {};
  sa.sa_handler = OnHangupSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Only where nobody else watches (a sanitizer may have its own handler).
void CatchCrash(int sig) {
  struct sigaction old = {};
  sigaction(sig, nullptr, &old);
  if (old.sa_handler != SIG_DFL) return;
  struct sigaction sa = {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void PlatformStart(int argc, char** argv) {
  DosKeepArguments(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows as "Disk Full", not a kill
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) CatchAsHangup(sig);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) CatchCrash(sig);
}

void DosEnd() {
  CommClose();
  ConDetach();
  std::fflush(nullptr);
  std::exit(0);
}
