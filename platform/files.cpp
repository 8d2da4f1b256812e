// Files as the door sees them: DOS or Linux paths, text lines, fixed-length
// records and the error log, with failures as run-time error numbers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace portal {

namespace {

int16_t DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return 53;
    case ENOTDIR: case ELOOP: return 76;
    case ENOSPC: case EDQUOT: case EFBIG: return 61;
    case EACCES: case EPERM: case EROFS: case EBUSY: case ETXTBSY: return 70;
    case ENAMETOOLONG: case EINVAL: return 64;
    case EEXIST: return 58;
    case EBADF: return 52;
    case EIO: return 57;
    case ENXIO: case ENODEV: return 68;
    case EMFILE: case ENFILE: return 67;
    case ENOMEM: return 7;
    default: return 75;  // EISDIR and the rest: the file cannot be used that way
  }
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Letters of ASCII only, as a DOS file system folds them.
bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return i == a.size() && b[i] == '\0';
}

// Calls fn with each entry's name. The directory is read in small pieces:
// the C library's directory reader takes a 32 KB buffer of memory for it.
template <typename Fn>
void ForEachEntry(const std::string& dir, Fn fn) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[1024];
  // syscall(), not the wrapper: the wrapper's pages of the C library would
  // be mapped for this alone.
  for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      at += entry->d_reclen;
      fn(entry->d_name);
    }
  }
  close(fd);
}

// The entry of dir that matches name without regard to case; the first in name order wins.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  std::string best;
  ForEachEntry(dir, [&](const char* entry) {
    if (SameIgnoringCase(name, entry) && (best.empty() || std::strcmp(entry, best.c_str()) < 0)) best = entry;
  });
  return best;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write or a removal changes: through a link, the file it points
// to, and the sysop's link stays.
// A link whose file is gone (set aside, removed) still names where it goes.
std::string LinkTarget(const std::string& hostPath) {
  std::string path = hostPath;
  for (int links = 0; links < 8; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      free(real);
      return target;
    }
    char to[PATH_MAX];
    ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
    if (n <= 0) return hostPath;
    std::string next(to, static_cast<size_t>(n));
    path = next[0] == '/' ? next : JoinPath(ParentOf(path), next);
  }
  return hostPath;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void FailOn(const std::string& hostPath, int16_t number, const std::string& why) {
  DosFail(number, hostPath + ": " + why);
}

// A system call on hostPath failed with err.
[[noreturn]] void FailOnErrno(const std::string& hostPath, int err) {
  FailOn(hostPath, DosErrorFromErrno(err), std::strerror(err));
}

// A missing file and a missing directory are different errors to the sysop;
// searched is where the search without regard to case looked for it.
[[noreturn]] void FailOpening(const std::string& hostPath, int err, const std::string& searched = "") {
  bool folderThere = IsDirectory(ParentOf(searched.empty() ? hostPath : searched));
  if (err == ENOENT && folderThere) FailOn(hostPath, 53, std::strerror(err));
  if (err == ENOENT) FailOn(hostPath, 76, std::strerror(err));
  FailOnErrno(hostPath, err);
}

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

std::string Unalias(const std::string& path) {
  std::string p = path;
  if (p.size() >= 2 && AsciiLower(p[0]) >= 'a' && AsciiLower(p[0]) <= 'z' && p[1] == ':') {
    std::string name = "PORTAL_DRIVE_";
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    std::string root = DosEnviron(name);
    if (root.empty()) DosFail(76, p + ": " + name + " is not set");
    std::string rest = p.substr(2);
    p = (rest.empty() || rest[0] == '\\' || rest[0] == '/') ? root + rest : root + "/" + rest;
  }
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

void WriteAll(int fd, const std::string& data, const std::string& hostPath) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailOnErrno(hostPath, errno);
    if (n == 0) FailOn(hostPath, 61, std::strerror(ENOSPC));
    done += static_cast<size_t>(n);
  }
}

// The whole file, up to limit bytes; a larger one is refused.
// Read straight into the text, sized by the file: a drop file is small. A
// regular file whose size is known ends where a read comes back short.
std::string ReadAll(int fd, const std::string& hostPath, size_t limit, off_t fileSize) {
  size_t room = fileSize > 0 ? std::min(static_cast<size_t>(fileSize), limit) + 1 : 4096;
  std::string data;
  for (size_t size = 0;;) {
    if (size == data.size()) data.resize(size + room);  // grown only when full: the file grew
    size_t asked = data.size() - size;
    ssize_t n = read(fd, &data[size], asked);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailOnErrno(hostPath, errno);
    size += static_cast<size_t>(n);
    if (size > limit) FailOn(hostPath, 75, "larger than " + std::to_string(limit >> 20) + " MB");
    if (n == 0 || (fileSize > 0 && static_cast<size_t>(n) < asked)) {
      data.resize(size);
      return data;
    }
    room = 4096;
  }
}

// Without waiting: a pipe with nobody at the other end would hold the door
// for good. -1 and errno when it does not open.
int OpenHost(const std::string& hostPath, int flags) {
  int fd;
  do fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenOrFail(const std::string& hostPath, int flags) {
  int fd = OpenHost(hostPath, flags);
  if (fd < 0) FailOpening(hostPath, errno);
  return fd;
}

// Closes fd on the way out, also when a failure is thrown.
struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

// Only a regular file is read: a pipe, a device or a directory may never end.
int KeepRegular(int fd, const std::string& hostPath, struct stat& st) {
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    FailOnErrno(hostPath, err);
  }
  if (S_ISREG(st.st_mode)) return fd;
  close(fd);
  FailOn(hostPath, 75, KindOf(st.st_mode));
}

int OpenRegular(const std::string& hostPath, int flags, struct stat& st) {
  return KeepRegular(OpenOrFail(hostPath, flags), hostPath, st);
}

// Only a regular file is written, or one not there yet: a pipe nobody reads
// would hold the door for good, and a device or directory is no file. The
// look comes first because a pipe without a reader does not even open.
void RefuseIrregular(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) FailOn(hostPath, 75, KindOf(st.st_mode));
}

int OpenForWriting(const std::string& hostPath, int flags) {
  RefuseIrregular(hostPath);
  struct stat st;
  int fd = OpenRegular(hostPath, flags, st);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // from here on, as any regular file
  return fd;
}

bool IsLeftoverName(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A write that was killed leaves its new file behind. A writer holds a lock
// on its new file while it lives, so one that can be locked is a leftover.
void RemoveLeftovers(const std::string& dir, const std::string& prefix) {
  ForEachEntry(dir, [&](const char* entry) {
    if (!IsLeftoverName(entry, prefix)) return;
    std::string path = JoinPath(dir, entry);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  });
}

void ReplaceRegularFile(const std::string& target, const std::string& data, const struct stat* old) {
  std::string dir = ParentOf(target);
  std::string prefix = "." + target.substr(target.rfind('/') + 1) + ".";
  RemoveLeftovers(dir, prefix);
  std::string tmp = JoinPath(dir, prefix + "XXXXXX");
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) FailOpening(target, errno);
  try {
    FdCloser f{fd};
    flock(fd, LOCK_EX);
    WriteAll(fd, data, target);
    if (fsync(fd) != 0 && errno != EINVAL) FailOnErrno(target, errno);
    if (old) {
      if (fchown(fd, old->st_uid, old->st_gid) != 0) { /* only root may give files away */ }
      fchmod(fd, old->st_mode & 07777);
    } else {
      mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
    if (rename(name.data(), target.c_str()) != 0) FailOnErrno(target, errno);
  } catch (const RuntimeError&) {
    unlink(name.data());
    throw;
  }
}

}  // namespace


namespace {

// A name found without regard to case, kept while it is still there: the
// drop file is looked up at start, when read and when written back.
std::vector<std::pair<std::string, std::string>> foundNames;

// The drop file's path as the configuration writes it.
std::string writtenPath;

bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

bool Has(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The components of a path, without empty ones.
std::vector<std::string> PartsOf(const std::string& p) {
  std::vector<std::string> parts;
  for (size_t pos = 0; pos <= p.size();) {
    size_t slash = std::min(p.find('/', pos), p.size());
    if (slash > pos) parts.push_back(p.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

std::string PathOf(bool absolute, const std::vector<std::string>& parts) {
  std::string path = absolute ? "/" : "";
  for (const std::string& part : parts) path = JoinPath(path, part);
  return path;
}

bool IsAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// The path with each of its first components that the written path has too,
// the same without regard to case, in the written path's case.
std::string AsWritten(const std::string& p) {
  if (writtenPath.empty() || IsAbsolute(p) != IsAbsolute(writtenPath)) return p;
  std::vector<std::string> parts = PartsOf(p), written = PartsOf(writtenPath);
  bool changed = false;
  for (size_t i = 0; i < parts.size() && i < written.size() && SameIgnoringCase(parts[i], written[i].c_str()); ++i) {
    changed = changed || parts[i] != written[i];
    parts[i] = written[i];
  }
  return changed ? PathOf(IsAbsolute(p), parts) : p;
}

// Each component as written, else as asked, else the first entry in name
// order that matches it without regard to case. missing: whole paths
// already looked for and not there.
std::string ResolveIgnoringCase(const std::string& asked, const std::string& written,
                                const std::vector<std::string>& missing) {
  std::vector<std::string> parts = PartsOf(asked), writtenParts = PartsOf(written);
  std::string resolved = IsAbsolute(asked) ? "/" : "";
  bool found = true;
  auto there = [&](const std::string& path) { return !Has(missing, path) && Exists(path); };
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string mine = JoinPath(resolved, writtenParts[i]), theirs = JoinPath(resolved, part);
    if (!found || part == "." || part == ".." || there(mine)) {
      resolved = found ? mine : theirs;
      continue;
    }
    if (mine == theirs || !there(theirs)) {
      std::string match = FindIgnoringCase(resolved, part);
      if (!match.empty()) theirs = JoinPath(resolved, match);
      else found = false;  // nothing below a missing component can exist
    }
    resolved = theirs;
  }
  return resolved;
}

// The host path of p when the path as written (p as the written path has
// it) is not there.
std::string HostPathOfMissing(const std::string& p, const std::string& written) {
  std::vector<std::string> missing{written};
  if (p != written) {
    if (Exists(p)) return p;
    missing.push_back(p);
  }
  for (const auto& [asked, found] : foundNames)
    if (asked == p && Exists(found)) return found;
  std::string resolved = ResolveIgnoringCase(p, written, missing);
  if (resolved != p) foundNames.emplace_back(p, resolved);
  return resolved;
}

// Opens the file a path names, without a look first: the open tells whether
// it is there as written, and only when it is not is it looked for without
// regard to case.
int OpenPath(const std::string& path, int flags, std::string& hostPath) {
  std::string p = Unalias(path);
  hostPath = AsWritten(p);
  int fd = OpenHost(hostPath, flags);
  if (fd < 0 && errno == ENOENT) {
    std::string found = HostPathOfMissing(p, hostPath);
    errno = ENOENT;
    if (found != hostPath && (fd = OpenHost(found, flags)) >= 0) hostPath = found;
    if (fd < 0 && errno == ENOENT) FailOpening(hostPath, ENOENT, found);  // named as the sysop wrote it
  }
  if (fd < 0) FailOpening(hostPath, errno);
  return fd;
}

// What DosFileOpens opened, for a read of the same path that comes next: a
// drop file is looked at and then read. Any other look at a path closes it.
struct JustOpened {
  std::string path, hostPath;
  int fd = -1;
} justOpened;

void ForgetJustOpened() {
  if (justOpened.fd >= 0) close(std::exchange(justOpened.fd, -1));
}

// The file a path names, opened for reading, or taken from DosFileOpens.
int OpenForReading(const std::string& path, std::string& hostPath) {
  if (justOpened.fd >= 0 && justOpened.path == path) {
    hostPath = justOpened.hostPath;
    return std::exchange(justOpened.fd, -1);
  }
  ForgetJustOpened();
  return OpenPath(path, O_RDONLY, hostPath);
}

// A small file read whole, kept for the next read of the same file while it
// is unchanged: the drop file is often the source of the copy as well, and
// the list of grants is read twice.
struct KeptFile {
  std::string hostPath;
  struct stat st;
  std::string bytes;
};
constexpr size_t kKeptFiles = 2;
constexpr off_t kKeptFileLimit = 16 * 1024;
std::vector<KeptFile> keptFiles;  // the latest last

bool Unchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A file changed within the clock tick it was read in could change again
// with the same times, so it is not kept.
void Keep(const std::string& hostPath, const struct stat& st, const std::string& bytes, const struct timespec& before) {
  if (st.st_size > kKeptFileLimit || !Before(st.st_ctim, before)) return;
  std::erase_if(keptFiles, [&](const KeptFile& k) { return k.hostPath == hostPath; });
  if (keptFiles.size() == kKeptFiles) keptFiles.erase(keptFiles.begin());
  keptFiles.push_back({hostPath, st, bytes});
}

// The bytes kept of the file the path names, when it has not changed since.
const KeptFile* KeptCopy(const std::string& path) {
  if (keptFiles.empty()) return nullptr;
  std::string hostPath = AsWritten(Unalias(path));
  for (KeptFile& kept : keptFiles) {
    struct stat st;
    if (kept.hostPath == hostPath && stat(hostPath.c_str(), &st) == 0 && Unchanged(st, kept.st)) return &kept;
  }
  return nullptr;
}

std::string ReadRegularFile(const std::string& path, std::string& hostPath) {
  if (justOpened.fd < 0 || justOpened.path != path) {
    ForgetJustOpened();
    if (const KeptFile* kept = KeptCopy(path)) {
      hostPath = kept->hostPath;
      return kept->bytes;
    }
  }
  int fd = OpenForReading(path, hostPath);
  struct timespec before;
  clock_gettime(CLOCK_REALTIME_COARSE, &before);
  struct stat st;
  FdCloser f{KeepRegular(fd, hostPath, st)};
  std::string bytes = ReadAll(f.fd, hostPath, DosTextFileLimit, st.st_size);
  Keep(hostPath, st, bytes, before);
  return bytes;
}

}  // namespace

void DosPathAsWritten(const std::string& path) {
  try {
    writtenPath = Unalias(path);
  } catch (const RuntimeError&) {
    writtenPath.clear();  // a drive that is not set: reading the drop file says so
  }
}

std::string DosWrittenPath(const std::string& path) {
  try {
    return AsWritten(Unalias(path));
  } catch (const RuntimeError&) {
    return path;
  }
}

// The path as written when it is there, which is the common case and costs
// one look; else each component matched without regard to case.
std::string DosHostPath(const std::string& path) {
  ForgetJustOpened();
  std::string p = Unalias(path), written = AsWritten(p);
  if (Exists(written)) return written;
  return HostPathOfMissing(p, written);
}

std::string DosReadFile(const std::string& path) {
  std::string hostPath;
  return ReadRegularFile(path, hostPath);
}

void DosSplitLines(const std::string& text, std::vector<std::string>& lines, std::vector<std::string>& ends) {
  size_t eof = std::min(text.find('\x1a'), text.size());
  size_t count = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(eof), '\n')) + 1;
  lines.reserve(count);
  ends.reserve(count);
  const char* data = text.data();
  for (size_t at = 0; at < eof;) {
    size_t stop = at;
    while (stop < eof && data[stop] != '\r' && data[stop] != '\n') ++stop;
    size_t endLength = stop + 1 < text.size() && data[stop] == '\r' && data[stop + 1] == '\n' ? 2 : stop < eof ? 1 : 0;
    lines.emplace_back(data + at, stop - at);
    ends.emplace_back(data + stop, endLength);
    at = stop + endLength;
  }
}

std::string DosJoinLines(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
  const std::string added = ends.empty() || ends[0].empty() ? "\r\n" : ends[0];
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string end = i < ends.size() ? ends[i] : added;
    // Unended, an empty line would vanish and one before others would run into the next.
    if (end.empty() && (lines[i].empty() || i + 1 < lines.size())) end = added;
    // An empty line's LF after a lone CR would read back as one CR LF, and the line would vanish.
    if (lines[i].empty() && end == "\n" && !text.empty() && text.back() == '\r') end = "\r\n";
    text += lines[i];
    text += end;
  }
  return text;
}

DosTextFile DosOpenInput(const std::string& path) {
  DosTextFile file;
  DosSplitLines(ReadRegularFile(path, file.path), file.lines, file.ends);
  return file;
}

bool DosFileOpens(const std::string& path, std::string& why) {
  try {
    std::string hostPath;
    int fd = OpenForReading(path, hostPath);
    justOpened = {path, hostPath, fd};
    return true;
  } catch (const RuntimeError& e) {
    why = e.detail;
    return false;
  }
}

bool DosRemoveFile(const std::string& path) {
  std::string target = LinkTarget(DosHostPath(path));
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (unlink(target.c_str()) != 0) FailOnErrno(target, errno);
  return true;
}

std::string DosSetAside(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');  // npos + 1 is 0: a name alone
  std::string aside = hostPath.substr(0, slash + 1) + "." + hostPath.substr(slash + 1) + ".earlier";
  // A second name, then the first one gone: link and unlink are file calls
  // the door makes anyway, where rename would page in more of the C library
  // before the caller's prompt. rename where hard links are refused.
  unlink(aside.c_str());
  bool linked = link(hostPath.c_str(), aside.c_str()) == 0;
  if (linked ? unlink(hostPath.c_str()) != 0 : rename(hostPath.c_str(), aside.c_str()) != 0)
    FailOnErrno(hostPath, errno);
  return aside;
}

// One look when the file is there as written; when it is not, the search
// that ignores case, and a look only at what that found.
std::string DosExistingFile(const std::string& path) {
  ForgetJustOpened();
  std::string p = Unalias(path), host = AsWritten(p);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    std::string found = HostPathOfMissing(p, host);
    if (found == host || stat(found.c_str(), &st) != 0) return "";
    host = found;
  }
  return S_ISREG(st.st_mode) ? LinkTarget(host) : "";
}

bool DosNothingAt(const std::string& path) {
  struct stat st;
  return lstat(DosHostPath(path).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool DosSamePath(const std::string& a, const std::string& b) {
  try {
    struct stat sa, sb;
    return stat(DosHostPath(a).c_str(), &sa) == 0 && stat(DosHostPath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  } catch (const RuntimeError&) {
    return false;
  }
}

bool DosEof(const DosTextFile& file) { return file.next >= file.lines.size(); }

std::string DosLineInput(DosTextFile& file) {
  if (DosEof(file)) FailOn(file.path, 62, "ends after line " + std::to_string(file.lines.size()));
  return file.lines[file.next++];
}

void DosWriteFile(const std::string& path, const std::string& data) {
  std::string hostPath = DosHostPath(path);
  std::string target = LinkTarget(hostPath);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return ReplaceRegularFile(target, data, nullptr);
  if (!S_ISREG(st.st_mode)) FailOn(hostPath, 75, KindOf(st.st_mode));
  ReplaceRegularFile(target, data, &st);
}

void DosRequireReplaceable(const std::string& path) {
  // Most often nothing is there yet, in a folder that is there as written:
  // then two looks tell it, without the search that ignores case.
  std::string written = AsWritten(Unalias(path));
  struct stat seen;
  if (lstat(written.c_str(), &seen) != 0 && errno == ENOENT &&
      faccessat(AT_FDCWD, ParentOf(written).c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return;
  std::string hostPath = DosHostPath(path);
  std::string target = LinkTarget(hostPath);
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) FailOn(hostPath, 75, KindOf(st.st_mode));
  if (faccessat(AT_FDCWD, ParentOf(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) FailOpening(target, errno);
}

void DosWriteLines(const std::string& path, const std::vector<std::string>& lines,
                   const std::vector<std::string>& ends) {
  DosWriteFile(path, DosJoinLines(lines, ends));
}

namespace {

[[noreturn]] void BadRecord(const std::string& hostPath, int32_t number) {
  FailOn(hostPath, 63, "there is no record " + std::to_string(number));
}

// Whether the lock is taken: false while another holds it. A file system
// without locks is used as it is.
bool Taken(int result) { return result == 0 || (errno != EACCES && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR); }

// Other programs (the BBS, the other nodes) hold the file open too: a
// record is read and written under a lock on its own bytes, and under the
// whole file's flock, which other programs take instead. Both are waited
// for, three seconds at most; a signal that asks the door to end wakes the
// wait, and the end waits for the record all the same.
void LockRecord(int fd, short type, off_t at, off_t length, const std::string& hostPath) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = length;
  int whole = type == F_RDLCK ? LOCK_SH : LOCK_EX;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool record = Taken(fcntl(fd, F_SETLK, &lock));
    if (record && Taken(flock(fd, whole | LOCK_NB))) return;
    if (record) {
      lock.l_type = F_UNLCK;  // not held while the other program finishes
      fcntl(fd, F_SETLK, &lock);
      lock.l_type = type;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 3)
      FailOn(hostPath, 70, "record at byte " + std::to_string(at) + " stays locked by another program");
    struct pollfd event = {CommEventFd(), POLLIN, 0};
    if (poll(&event, 1, 10) > 0) CommTakeEvent();
  }
}

off_t RecordStart(const std::string& hostPath, int length, int32_t number) {
  if (number < 1 || length < 1) BadRecord(hostPath, number);
  return static_cast<off_t>(number - 1) * length;
}

// How many of the record's bytes the file holds; those past its end stay as they were.
size_t ReadRecord(int fd, std::string& record, off_t at, const std::string& hostPath) {
  size_t got = 0;
  while (got < record.size()) {
    ssize_t n = pread(fd, &record[got], record.size() - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailOnErrno(hostPath, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void WriteRecord(int fd, const std::string& record, off_t at, const std::string& hostPath) {
  size_t done = 0;
  while (done < record.size()) {
    ssize_t n = pwrite(fd, record.data() + done, record.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailOnErrno(hostPath, errno);
    if (n == 0) FailOn(hostPath, 61, std::strerror(ENOSPC));
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string DosGetRecord(const std::string& path, int length, int32_t number, size_t* present) {
  if (number < 1 || length < 1) BadRecord(DosHostPath(path), number);
  std::string hostPath;
  struct stat st;
  FdCloser f{KeepRegular(OpenForReading(path, hostPath), hostPath, st)};
  off_t at = RecordStart(hostPath, length, number);
  std::string record(static_cast<size_t>(length), '\0');
  LockRecord(f.fd, F_RDLCK, at, length, hostPath);
  size_t got = ReadRecord(f.fd, record, at, hostPath);
  if (present) *present = got;
  return record;
}

void DosPutRecord(const std::string& path, int length, int32_t number, const std::string& data) {
  std::string hostPath = DosHostPath(path);
  off_t at = RecordStart(hostPath, length, number);
  FdCloser f{OpenForWriting(hostPath, O_WRONLY)};
  std::string record = data;
  record.resize(static_cast<size_t>(length), '\0');
  LockRecord(f.fd, F_WRLCK, at, length, hostPath);
  WriteRecord(f.fd, record, at, hostPath);
}

void DosPutRecordFields(const std::string& path, int length, int32_t number, const std::string& data,
                        const std::vector<RecordField>& fields) {
  std::string hostPath = DosHostPath(path);
  off_t at = RecordStart(hostPath, length, number);
  FdCloser f{OpenForWriting(hostPath, O_RDWR)};
  std::string record(static_cast<size_t>(length), '\0');
  LockRecord(f.fd, F_WRLCK, at, length, hostPath);
  if (ReadRecord(f.fd, record, at, hostPath) < record.size()) BadRecord(hostPath, number);
  if (fields.empty()) return;
  for (const RecordField& field : fields) record.replace(field.offset, field.width, data, field.offset, field.width);
  WriteRecord(f.fd, record, at, hostPath);
}

void DosAppendLine(const std::string& path, const std::string& line) {
  std::string hostPath = DosHostPath(path);
  FdCloser f{OpenForWriting(hostPath, O_WRONLY | O_APPEND | O_CREAT)};
  std::string data = line + "\r\n";
  // One write, so that nodes logging at the same moment never interleave.
  ssize_t n;
  do n = write(f.fd, data.data(), data.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) FailOnErrno(hostPath, errno);
  if (static_cast<size_t>(n) != data.size()) FailOn(hostPath, 61, std::strerror(ENOSPC));
}

namespace {

// The locks this door holds: each lock file stays open while it is held.
// Made at the first lock, so that a door without locks pays nothing at start.
struct HeldLock {
  std::string lockPath;
  int fd;
};

std::vector<HeldLock>& HeldLocks() {
  static auto* held = new std::vector<HeldLock>;  // the end of the process closes them all
  return *held;
}

}  // namespace

std::string DosLockPath(const std::string& path) { return DosHostPath(path) + ".lock"; }

bool DosTryLock(const std::string& path) {
  std::string lock = DosLockPath(path);
  for (const HeldLock& held : HeldLocks())
    if (held.lockPath == lock) return true;
  RefuseIrregular(lock);
  // Never through a link: the door makes this file, and makes it only here.
  int fd = OpenHost(lock, O_RDWR | O_CREAT | O_NOFOLLOW);
  if (fd < 0) FailOpening(lock, errno);
  struct stat st;
  KeepRegular(fd, lock, st);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK || err == EINTR) return false;
    FailOnErrno(lock, err);
  }
  HeldLocks().push_back({lock, fd});
  return true;
}

void DosUnlock(const std::string& path) {
  std::string lock = DosLockPath(path);
  std::erase_if(HeldLocks(), [&](const HeldLock& held) {
    if (held.lockPath != lock) return false;
    close(held.fd);
    return true;
  });
}

namespace {

DosWriteCheck FolderProblem(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return {DosWriteCheck::kNoFolder, dir, std::strerror(errno)};
  if (!S_ISDIR(st.st_mode)) return {DosWriteCheck::kNotAFolder, dir, KindOf(st.st_mode)};
  if (access(dir.c_str(), W_OK | X_OK) != 0) return {DosWriteCheck::kFolderLocked, dir, std::strerror(errno)};
  return {};
}

}  // namespace

std::string DosFullPath(const std::string& path) {
  std::string host = DosHostPath(path);
  if (IsAbsolute(host)) return host;
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return host;
  return JoinPath(here, host.rfind("./", 0) == 0 ? host.substr(2) : host);
}

DosWriteCheck DosWriteProblem(const std::string& path, DosWriteWay way) {
  std::string hostPath;
  try {
    hostPath = DosFullPath(path);
  } catch (const RuntimeError& e) {
    return {DosWriteCheck::kBadPath, path, e.detail};
  }
  std::string target = LinkTarget(hostPath);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (way == DosWriteWay::kInPlace) return {DosWriteCheck::kNoFile, hostPath, std::strerror(errno)};
    return FolderProblem(ParentOf(target));
  }
  if (!S_ISREG(st.st_mode)) return {DosWriteCheck::kNotAFile, hostPath, KindOf(st.st_mode)};
  if (way == DosWriteWay::kReplaced) return FolderProblem(ParentOf(target));
  if (access(target.c_str(), W_OK) != 0) return {DosWriteCheck::kFileLocked, hostPath, std::strerror(errno)};
  return {};
}

std::string DosCaseTwin(const std::string& hostPath) {
  std::string dir = ParentOf(hostPath), name = hostPath.substr(hostPath.rfind('/') + 1);
  std::string twin;
  ForEachEntry(dir, [&](const char* entry) {
    if (twin.empty() && name != entry && SameIgnoringCase(name, entry)) twin = JoinPath(dir, entry);
  });
  return twin;
}

}  // namespace portal
