/* The yardstick for the door's start: a plain C program that reads what the
   door reads before its prompt (the configuration file, the drop file it
   names, names.dat), sends the caller the same greeting and prompt on the
   socket in PORTAL_LINE_FD, waits for one line and exits. It knows only
   DOOR.SYS, whose tenth line is the caller's name. */
#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum { kFileMax = 1 << 16 };

static char config[kFileMax], drop[kFileMax], names[kFileMax], out[kFileMax];
static size_t out_length;

/* The whole file (at most kFileMax - 1 bytes), NUL-terminated; -1 when it
   cannot be opened. */
static long slurp(const char *path, char *buffer) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t length = 0;
  ssize_t got;
  while (length < kFileMax - 1 && (got = read(fd, buffer + length, kFileMax - 1 - length)) > 0) length += got;
  close(fd);
  buffer[length] = '\0';
  return (long)length;
}

/* The next line of text from *cursor, without its CR or LF; 0 at the end. */
static const char *next_line(const char **cursor, size_t *length) {
  const char *start = *cursor;
  if (*start == '\0') return 0;
  const char *end = start + strcspn(start, "\r\n");
  *length = end - start;
  if (*end == '\r') end++;
  if (*end == '\n') end++;
  *cursor = end;
  return start;
}

/* Line `number` (from 1) of text into line, NUL-terminated. */
static void nth_line(const char *text, int number, char *line, size_t size) {
  const char *cursor = text, *start;
  size_t length = 0;
  line[0] = '\0';
  for (int i = 1; (start = next_line(&cursor, &length)); i++) {
    if (i < number) continue;
    if (length >= size) length = size - 1;
    memcpy(line, start, length);
    line[length] = '\0';
    return;
  }
}

static void put(const char *text, size_t length) {
  if (length > sizeof out - out_length) length = sizeof out - out_length;
  memcpy(out + out_length, text, length);
  out_length += length;
}

static void puts_out(const char *text) { put(text, strlen(text)); }

int main(int argc, char **argv) {
  const char *line_fd_text = getenv("PORTAL_LINE_FD");
  if (argc < 2 || !line_fd_text) return 2;
  int line_fd = atoi(line_fd_text);

  char drop_name[256], prefix[128];
  if (slurp(argv[1], config) < 0) return 1;
  nth_line(config, 1, drop_name, sizeof drop_name);
  if (slurp(drop_name, drop) < 0) return 1;
  nth_line(drop, 10, prefix, sizeof prefix - 3);
  size_t name_length = strlen(prefix);
  while (name_length > 0 && prefix[name_length - 1] == ' ') prefix[--name_length] = '\0';
  strcat(prefix, " - ");
  size_t prefix_length = strlen(prefix);

  puts_out("\f\r\n");
  if (name_length > 0 && slurp("names.dat", names) >= 0) {
    const char *cursor = names, *line;
    size_t length;
    while ((line = next_line(&cursor, &length))) {
      size_t blanks = 0;
      while (blanks < length && line[blanks] == ' ') blanks++;
      if (length - blanks < prefix_length || strncasecmp(line + blanks, prefix, prefix_length) != 0) continue;
      for (size_t i = 0; i < length; i++) {
        char upper = (char)toupper((unsigned char)line[i]);
        put(&upper, 1);
      }
      puts_out("\r\n");
    }
  }
  puts_out("\r\nHS12, Handle Switch v1.2\r\n"
           "A PortalKit door - aliases are granted by your sysop\r\n"
           "Name to play (ENTER for your log on name) > ");

  for (size_t sent = 0; sent < out_length;) {
    ssize_t done = write(line_fd, out + sent, out_length - sent);
    if (done <= 0) return 1;
    sent += done;
  }
  char key;
  while (read(line_fd, &key, 1) == 1 && key != '\r' && key != '\n') {
  }
  return 0;
}
