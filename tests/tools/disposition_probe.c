/* Preloaded into the door: a library's initializer, which runs before the
   door's own start-up code, writes what the door does with each ending
   signal at that moment to the file named by DISPOSITION_PROBE_OUT: held
   (blocked, for the door's waits to take), caught, or the default. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void ReportDispositions(void) {
  const char* out = getenv("DISPOSITION_PROBE_OUT");
  FILE* f = out ? fopen(out, "w") : NULL;
  if (!f) return;
  const int signals[] = {SIGHUP, SIGTERM, SIGUSR1, SIGALRM, SIGRTMIN};
  sigset_t held;
  sigprocmask(SIG_BLOCK, NULL, &held);
  for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
    struct sigaction sa;
    sigaction(signals[i], NULL, &sa);
    const char* what = sigismember(&held, signals[i]) ? "held" : sa.sa_handler == SIG_DFL ? "default" : "caught";
    fprintf(f, "%d %s\n", signals[i], what);
  }
  fclose(f);
}
