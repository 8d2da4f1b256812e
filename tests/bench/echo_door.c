/* The yardstick for a key's cost: shows the door's prompt on the socket in
   PORTAL_LINE_FD, then reads the caller's bytes one at a time and writes
   each back, until Enter. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  const char *line_fd_text = getenv("PORTAL_LINE_FD");
  if (!line_fd_text) return 2;
  int line_fd = atoi(line_fd_text);
  const char *prompt = "Name to play (ENTER for your log on name) > ";
  if (write(line_fd, prompt, strlen(prompt)) != (ssize_t)strlen(prompt)) return 1;
  char key;
  while (read(line_fd, &key, 1) == 1 && key != '\r') {
    if (write(line_fd, &key, 1) != 1) return 1;
  }
  return 0;
}
