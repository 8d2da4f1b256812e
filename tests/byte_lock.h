// What another program does to hold a record of a shared file: a write lock
// on some of its bytes, kept until the descriptor closes or the process ends.
#pragma once

#include <fcntl.h>

inline bool LockBytes(int fd, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_SETLK, &lock) == 0;
}
