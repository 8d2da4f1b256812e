// The sysop's terminal: draws the screen model on it with the sequences its
// terminfo entry gives, decodes its keys into the PC's key texts and lends it
// to the sysop's shell. Nothing written to it ever waits: what the terminal
// has not taken yet is queued, no more is drawn while much is queued, and the
// changes since are drawn once it takes output again.
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace portal {

namespace {

// The terminal library is loaded when a console is attached: a headless
// door, the usual case, never maps its code. Only its terminfo functions are
// used, under their own names.
struct Terminfo {
  int (*setupterm)(const char*, int, int*);
  char* (*tigetstr)(const char*);
  int (*tigetnum)(const char*);
  int (*tigetflag)(const char*);
  char* (*tparm)(const char*, ...);
  int (*tputs)(const char*, int, int (*)(int));
};

Terminfo tinfo;

// Empty when the terminal library is ready, else why it is not.
std::string LoadTerminfo() {
  static void* library = nullptr;
  if (library) return "";
  void* lib = dlopen("libncursesw.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return dlerror();
  bool complete = true;
  auto symbol = [&](const char* name) {
    void* at = dlsym(lib, name);
    complete = complete && at;
    return at;
  };
  tinfo.setupterm = reinterpret_cast<decltype(tinfo.setupterm)>(symbol("setupterm"));
  tinfo.tigetstr = reinterpret_cast<decltype(tinfo.tigetstr)>(symbol("tigetstr"));
  tinfo.tigetnum = reinterpret_cast<decltype(tinfo.tigetnum)>(symbol("tigetnum"));
  tinfo.tigetflag = reinterpret_cast<decltype(tinfo.tigetflag)>(symbol("tigetflag"));
  tinfo.tparm = reinterpret_cast<decltype(tinfo.tparm)>(symbol("tparm"));
  tinfo.tputs = reinterpret_cast<decltype(tinfo.tputs)>(symbol("tputs"));
  if (!complete) {
    dlclose(lib);
    return "libncursesw.so.6 lacks a function this door needs";
  }
  library = lib;
  return "";
}

// The capabilities the drawing uses, as the terminal's entry spells them.
struct Capabilities {
  std::string cup, cub1, sgr0, bold, blink, setaf, setab, civis, cnorm, clear, bel, smcup, rmcup;
  int colours = 0;
  bool brightColours = false;  // 16 foreground colours: no bold for the bright ones
  bool lastCellScrolls = false;  // writing the bottom right cell scrolls the screen
};

struct Terminal {
  bool named;          // PORTAL_CONSOLE chose it
  bool local;          // it is the terminal LOCAL was typed at
  bool failed;         // the named terminal could not be used: headless for good
  std::string failure; // why, until the framework has logged it
  bool attached;
  int fd;              // the door's own open of the terminal, never waiting
  bool utf8;           // the PC characters go out as Unicode
  Capabilities caps;
  struct termios saved;
  bool savedValid;
  std::string queued;  // drawn, not yet taken by the terminal
  std::string keys;    // typed, not yet decoded
  int64_t keysSince;   // when the first byte of keys came, for a sequence cut short
  bool gone;           // the terminal hung up: nothing more goes to it
  // What the terminal shows, as far as the door knows.
  bool shownValid;
  int termRow, termCol;  // its cursor; 0 when not known
  int termAttr;          // its attribute; -1 when not known
  int termCursor;        // its cursor shown (1), hidden (0), not known (-1)
};

Terminal console = {};
// What the terminal shows now; made when a console attaches, so that a door
// with no console has no pages for it.
ScreenCell (*shown)[ScreenCols] = nullptr;
volatile sig_atomic_t resized = 0;

constexpr size_t kMostQueued = 16 * 1024;  // with this much not taken, nothing more is drawn
constexpr int kRestOfKeyMs = 50;           // the rest of a key's sequence comes within this time

int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ---- which terminal, and opening it ----

// The sysop's terminal: the one PORTAL_CONSOLE names; else, when the sysop
// typed LOCAL, the controlling terminal. Any other terminal may be the
// caller's connection (a BBS that runs doors on a pseudo-terminal makes it
// the controlling one, and a drop file may call a remote caller local), and
// the console holds the sysop's keys and shell. Empty for none.
std::string ConsoleDevice(bool typedLocal) {
  std::string named = DosEnviron("PORTAL_CONSOLE");
  if (named == "none" || (named.empty() && !typedLocal)) return "";
  return named.empty() ? "/dev/tty" : named;
}

// Without waiting; -1 and why (ENOTTY for what is no terminal) when it will not do.
int OpenTerminal(const std::string& device, int& err) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  err = fd < 0 ? errno : 0;
  if (fd >= 0 && !isatty(fd)) {
    close(fd);
    fd = -1;
    err = ENOTTY;
  }
  return fd;
}

int OpenConsoleDevice(bool typedLocal) {
  std::string device = ConsoleDevice(typedLocal), named = DosEnviron("PORTAL_CONSOLE");
  if (device.empty()) return -1;
  int err = 0;
  int fd = OpenTerminal(device, err);
  if (fd < 0) {
    if (!named.empty()) {
      console.failed = true;
      console.failure = "PORTAL_CONSOLE=" + named + ": " + std::strerror(err);
    }
    return -1;
  }
  console.named = !named.empty();
  return fd;
}

// ---- the terminal's capabilities ----

std::string Capability(const char* name) {
  char* s = tinfo.tigetstr(name);
  return s && s != reinterpret_cast<char*>(-1) ? s : "";
}

// A terminal type that can draw: TERM when its entry has cursor addressing,
// else xterm's. False when not even that is known.
bool SetUpTerminal(int fd) {
  std::string type = DosEnviron("TERM");
  int err = 0;
  if (!type.empty() && tinfo.setupterm(type.c_str(), fd, &err) == 0 && !Capability("cup").empty()) return true;
  return tinfo.setupterm("xterm", fd, &err) == 0 && !Capability("cup").empty();
}

Capabilities ReadCapabilities() {
  using C = Capabilities;
  // Names held in place, not pointed to, so the tables need no relocation.
  static const struct {
    std::string C::*field;
    char name[6];
  } kStrings[] = {
      {&C::cup, "cup"},     {&C::cub1, "cub1"},   {&C::sgr0, "sgr0"},   {&C::bold, "bold"},   {&C::blink, "blink"},
      {&C::setaf, "setaf"}, {&C::setab, "setab"}, {&C::civis, "civis"}, {&C::cnorm, "cnorm"}, {&C::clear, "clear"},
      {&C::bel, "bel"},     {&C::smcup, "smcup"}, {&C::rmcup, "rmcup"}};
  Capabilities c;
  for (const auto& [field, name] : kStrings) c.*field = Capability(name);
  c.colours = c.setaf.empty() || c.setab.empty() ? 0 : tinfo.tigetnum("colors");
  c.brightColours = c.colours >= 16;
  c.lastCellScrolls = tinfo.tigetflag("am") > 0 && tinfo.tigetflag("xenl") <= 0;
  return c;
}

// ---- drawing into the queue ----

std::string* padded = nullptr;  // where tputs puts what it expands

int PutByte(int c) {
  padded->push_back(static_cast<char>(c));
  return c;
}

// A capability with its padding taken out, onto the queue.
void Emit(const std::string& capability) {
  if (capability.empty()) return;
  padded = &console.queued;
  tinfo.tputs(capability.c_str(), 1, PutByte);
}

// The library reads each of the nine parameters as a long.
void EmitWith(const std::string& capability, long a, long b = 0) {
  if (capability.empty()) return;
  Emit(tinfo.tparm(capability.c_str(), a, b, 0L, 0L, 0L, 0L, 0L, 0L, 0L));
}

// One column back is one byte (a rubbed-out character); anywhere else is a jump.
void MoveCursor(int row, int col) {
  if (console.termRow == row && console.termCol == col) return;
  if (console.termRow == row && console.termCol == col + 1 && !console.caps.cub1.empty()) Emit(console.caps.cub1);
  else EmitWith(console.caps.cup, row - 1, col - 1);
  console.termRow = row;
  console.termCol = col;
}

// A PC attribute as the terminal's rendition, sending only what changes: the
// rendition is reset only to turn bold or blink off.
void SetAttribute(int attr) {
  int was = console.termAttr;
  if (was == attr) return;
  const Capabilities& c = console.caps;
  static const int kPcToTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto bold = [&c](int a) { return (a & 0x08) && !c.brightColours; };
  int fore = attr & 0x0F, back = (attr >> 4) & 0x07;
  bool reset = was < 0 || (bold(was) && !bold(attr)) || ((was & 0x80) && !(attr & 0x80));
  if (reset) Emit(c.sgr0);
  if (bold(attr) && (reset || !bold(was))) Emit(c.bold);
  if ((attr & 0x80) && (reset || !(was & 0x80))) Emit(c.blink);
  if (c.colours >= 8) {
    int shownFore = c.brightColours ? fore : fore & 7, wasFore = c.brightColours ? (was & 0x0F) : (was & 7);
    if (reset || shownFore != wasFore) EmitWith(c.setaf, kPcToTerminal[fore & 7] + (c.brightColours ? (fore & 8) : 0));
    if (reset || back != ((was >> 4) & 0x07)) EmitWith(c.setab, kPcToTerminal[back]);
  }
  console.termAttr = attr;
}

// A PC character as the terminal shows it: Unicode on a UTF-8 terminal,
// else the nearest ASCII.
std::string_view Glyph(uint8_t code) {
  if (console.utf8) return code == 0xFF ? " " : ConUnicode(code);
  static char ascii[2];
  char c = '?';
  if (code >= 32 && code < 127) c = static_cast<char>(code);
  else if (code == 0xB3 || code == 0xBA) c = '|';
  else if (code == 0xC4 || code == 0xCD) c = '-';
  else if (code >= 0xB4 && code <= 0xDA) c = '+';
  else if ((code >= 0xB0 && code <= 0xB2) || (code >= 0xDB && code <= 0xDF)) c = '#';
  else if (code == 0 || code == 0xFF) c = ' ';
  ascii[0] = c;
  return ascii;
}

// The right half of a wide character is drawn with its left one, on a
// UTF-8 terminal; elsewhere the cell's own byte stands in.
void DrawCell(int row, int col, ScreenCell cell) {
  if (row == ScreenRows && col == ScreenCols && console.caps.lastCellScrolls) return;
  bool wide = console.utf8 && cell.wide != 0;
  if (wide && cell.wide == ScreenCell::kRightHalf) return;
  MoveCursor(row, col);
  SetAttribute(cell.attr);
  int columns = wide ? ConColumns(cell.wide) : 1;
  if (wide) Utf8Append(console.queued, cell.wide);
  else console.queued += Glyph(cell.ch);
  // After the last column the terminal's cursor is where that terminal keeps it.
  console.termCol = col + columns <= ScreenCols ? col + columns : 0;
  if (console.termCol == 0) console.termRow = 0;
}

void ForgetShown() {
  console.shownValid = false;
  console.termRow = console.termCol = 0;
  console.termAttr = -1;
  console.termCursor = -1;
}

// As much of the queue as the terminal takes now. A terminal that has gone
// takes nothing more.
void WriteQueued() {
  while (!console.queued.empty() && !console.gone) {
    ssize_t n = write(console.fd, console.queued.data(), console.queued.size());
    if (n > 0) {
      console.queued.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    console.gone = true;
    console.queued.clear();
  }
}

// The queue written out for at most ms, as the door's last words to the
// terminal or before the shell takes it: a terminal that takes nothing is
// not waited for longer.
void WriteQueuedWithin(int ms) {
  for (int64_t until = NowMs() + ms; !console.queued.empty() && !console.gone;) {
    WriteQueued();
    int64_t left = until - NowMs();
    if (console.queued.empty() || left <= 0) return;
    struct pollfd pfd = {console.fd, POLLOUT, 0};
    poll(&pfd, 1, static_cast<int>(left));
  }
}

void SetRawModes() {
  if (!console.savedValid) return;
  struct termios t = console.saved;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(console.fd, TCSANOW, &t);
}

void OnResize(int) { resized = 1; }

// The terminal as the door draws on it: raw, on its own screen, cleared.
void TakeScreen() {
  SetRawModes();
  Emit(console.caps.smcup);
  Emit(console.caps.sgr0);
  Emit(console.caps.clear);
  ForgetShown();
}

// The terminal as the door found it, as far as a terminal that reads lets it.
void GiveScreenBack(int ms) {
  Emit(console.caps.sgr0);
  Emit(console.caps.cnorm);
  Emit(console.caps.rmcup);
  WriteQueuedWithin(ms);
  console.queued.clear();
  if (console.savedValid) tcsetattr(console.fd, TCSANOW, &console.saved);
}

// ---- keys ----

std::string Scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

struct KeySequence {
  std::string bytes;
  std::string key;  // the PC key text
};

// The sequences terminals send whatever their terminfo entry says, and
// before them those the entry gives.
std::vector<KeySequence> KeySequences() {
  static const struct {
    char seq[6];
    unsigned char scan;
  } kCommon[] = {
      {"\033[A", 0x48},  {"\033[B", 0x50},  {"\033[C", 0x4D},  {"\033[D", 0x4B},  {"\033OA", 0x48},
      {"\033OB", 0x50},  {"\033OC", 0x4D},  {"\033OD", 0x4B},  {"\033[H", 0x47},  {"\033[F", 0x4F},
      {"\033OH", 0x47},  {"\033OF", 0x4F},  {"\033[1~", 0x47}, {"\033[4~", 0x4F}, {"\033[7~", 0x47},
      {"\033[8~", 0x4F}, {"\033[2~", 0x52}, {"\033[3~", 0x53}, {"\033[5~", 0x49}, {"\033[6~", 0x51},
      {"\033OP", 0x3B},  {"\033OQ", 0x3C},  {"\033OR", 0x3D},  {"\033OS", 0x3E},  {"\033[11~", 0x3B},
      {"\033[12~", 0x3C}, {"\033[13~", 0x3D}, {"\033[14~", 0x3E}, {"\033[[A", 0x3B}, {"\033[[B", 0x3C},
      {"\033[[C", 0x3D}, {"\033[[D", 0x3E}, {"\033[[E", 0x3F}, {"\033[15~", 0x3F}, {"\033[17~", 0x40},
      {"\033[18~", 0x41}, {"\033[19~", 0x42}, {"\033[20~", 0x43}, {"\033[21~", 0x44}, {"\033[23~", 0x85},
      {"\033[24~", 0x86}, {"\033[E", 0x4C},  {"\033OE", 0x4C},  {"\033[G", 0x4C},
  };
  static const struct {
    char capability[6];
    unsigned char scan;
  } kFromTheEntry[] = {
      {"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcuf1", 0x4D}, {"kcub1", 0x4B}, {"khome", 0x47}, {"kend", 0x4F},
      {"kich1", 0x52}, {"kdch1", 0x53}, {"kpp", 0x49},   {"knp", 0x51},   {"kf1", 0x3B},   {"kf2", 0x3C},
      {"kf3", 0x3D},   {"kf4", 0x3E},   {"kf5", 0x3F},   {"kf6", 0x40},   {"kf7", 0x41},   {"kf8", 0x42},
      {"kf9", 0x43},   {"kf10", 0x44},  {"kf11", 0x85},  {"kf12", 0x86},  {"kb2", 0x4C},
  };
  std::vector<KeySequence> all;
  for (const auto& k : kFromTheEntry) {
    std::string seq = Capability(k.capability);
    if (seq.size() > 1 && seq[0] == '\033') all.push_back({seq, Scan(k.scan)});
  }
  for (const auto& k : kCommon) all.push_back({k.seq, Scan(k.scan)});
  all.push_back({"\033OM", "\r"});  // the keypad's Enter
  return all;
}

std::vector<KeySequence>& Sequences() {
  static std::vector<KeySequence>* all = nullptr;  // read once the terminal's entry is set up
  if (!all) all = new std::vector<KeySequence>(KeySequences());
  return *all;
}

struct Decoded {
  std::string key;  // the PC key text; empty for bytes that make no key
  size_t used = 0;  // 0: the bytes may begin a longer key
};

// Alt with a letter or digit arrives as ESC followed by it.
std::string AltKey(uint8_t c) {
  static const char kLetterRow[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c < 128 && std::isalpha(c)) {
    const void* at = std::memchr(kLetterRow, std::tolower(c), sizeof kLetterRow - 1);
    if (at) return Scan(0x10 + static_cast<int>(static_cast<const char*>(at) - kLetterRow));
  }
  if (c >= '1' && c <= '9') return Scan(0x78 + (c - '1'));
  if (c == '0') return Scan(0x81);
  return "";
}

// An escape sequence that stands for no PC key (ESC [ ... final, ESC O x)
// is skipped whole, so that none of it comes through as typed characters.
Decoded Escape(std::string_view b, bool complete) {
  bool prefix = false;
  for (const KeySequence& s : Sequences()) {
    if (b.substr(0, s.bytes.size()) == s.bytes) return {s.key, s.bytes.size()};
    prefix = prefix || (b.size() < s.bytes.size() && std::string_view(s.bytes).substr(0, b.size()) == b);
  }
  if (prefix && !complete) return {};
  if (b.size() >= 2 && b[1] == '[') {
    size_t at = 2;
    while (at < b.size() && b[at] >= 0x20 && b[at] <= 0x3F) ++at;
    if (at < b.size()) return {"", b[at] >= 0x40 && b[at] <= 0x7E ? at + 1 : at};
    if (!complete) return {};
    return {"", at};
  }
  if (b.size() >= 3 && b[1] == 'O') return {"", b[2] >= 0x20 && b[2] <= 0x7E ? size_t{3} : size_t{2}};
  if (b.size() == 1) return {"\x1b", 1};
  std::string alt = AltKey(static_cast<uint8_t>(b[1]));
  if (!alt.empty()) return {alt, 2};
  return {"\x1b", 1};  // the next byte is a key of its own
}

// A character typed on a UTF-8 terminal arrives as several bytes: the PC
// character for it, or none when the PC has no such character.
Decoded Utf8Character(std::string_view b, bool complete) {
  size_t length = Utf8LeadLength(static_cast<uint8_t>(b[0]));
  size_t continuing = 1;
  while (continuing < length && continuing < b.size() && (static_cast<uint8_t>(b[continuing]) & 0xC0) == 0x80)
    ++continuing;
  if (continuing == b.size() && continuing < length && !complete) return {};
  size_t at = 0;
  int32_t cp = Utf8Decode(b, at);
  if (cp < 0) return {"", continuing};  // what does not continue it is the next key
  uint8_t code = ConCodeOf(static_cast<char32_t>(cp));
  return {code ? std::string(1, static_cast<char>(code)) : "", at};
}

Decoded DecodeKey(std::string_view b, bool complete) {
  uint8_t c = static_cast<uint8_t>(b[0]);
  if (c == 27) return Escape(b, complete);
  if (c == 127 || c == 8) return {"\b", 1};
  if (console.utf8 && c >= 0x80) return Utf8Character(b, complete);
  return {std::string(1, static_cast<char>(c)), 1};
}

// What the terminal has typed, without waiting.
void ReadTyped() {
  char buf[256];
  ssize_t n = read(console.fd, buf, sizeof buf);
  if (n > 0) {
    if (console.keys.empty()) console.keysSince = NowMs();
    console.keys.append(buf, static_cast<size_t>(n));
  }
}

// The rest of a key whose first bytes came is waited for, a little, as any
// terminal program does.
void AwaitRestOfKey() {
  int left = static_cast<int>(console.keysSince + kRestOfKeyMs - NowMs());
  if (left <= 0) return;
  struct pollfd pfd = {console.fd, POLLIN, 0};
  if (poll(&pfd, 1, left) > 0) ReadTyped();
}

[[gnu::noinline]] std::string ConsoleKey() {
  if (!console.attached) return {};
  ReadTyped();
  while (!console.keys.empty()) {
    bool complete = NowMs() - console.keysSince >= kRestOfKeyMs;
    Decoded d = DecodeKey(console.keys, complete);
    if (d.used == 0) {
      AwaitRestOfKey();
      d = DecodeKey(console.keys, NowMs() - console.keysSince >= kRestOfKeyMs);
      if (d.used == 0) return {};
    }
    console.keys.erase(0, d.used);
    console.keysSince = NowMs();
    if (!d.key.empty()) return d.key;
  }
  return {};
}

// The shell gets the signals as a program started from a terminal has them:
// SIGHUP too, which the door may have been handed ignored and still ends the
// shell with.
void RestoreSignalsForChild() {
  for (int sig : {SIGHUP, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTSTP, SIGWINCH}) signal(sig, SIG_DFL);
  sigset_t held = DosHeldSignals();
  sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

// Waits for the shell, looking for the ending signals as it waits: a hang-up
// of the caller ends it, so no child outlives the door.
void WaitForShell(pid_t pid) {
  int ticksSinceHangup = -1;
  for (;;) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return;
    struct pollfd event = {CommEventFd(), POLLIN, 0};
    if (poll(&event, 1, 50) > 0) CommTakeEvent();
    if (!CommEventRaised()) continue;
    if (ticksSinceHangup < 0) kill(-pid, SIGHUP);
    if (++ticksSinceHangup == 20) kill(-pid, SIGKILL);
  }
}

}  // namespace

void ConAttach(bool typedLocal) {
  if (console.attached || console.failed) return;
  int fd = OpenConsoleDevice(typedLocal);
  if (fd < 0) return;
  std::string unloaded = LoadTerminfo();
  if (!unloaded.empty()) {
    close(fd);
    console.failed = true;
    console.failure = "the console's terminal library: " + unloaded;
    return;
  }
  if (!SetUpTerminal(fd)) {
    close(fd);
    console.failed = true;
    console.failure = "the console's terminal: no terminfo entry can draw on it (not even xterm's)";
    return;
  }
  console.local = typedLocal;
  console.fd = fd;
  console.caps = ReadCapabilities();
  console.savedValid = tcgetattr(fd, &console.saved) == 0;
  DosGuardTerminals();
  std::setlocale(LC_CTYPE, "");
  console.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!shown) shown = new ScreenCell[ScreenRows][ScreenCols]();
  Sequences();
  struct sigaction sa = {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  console.attached = true;
  TakeScreen();
}

bool ConAttached() { return console.attached || MonAttached(); }

// Never for a key the monitor typed: the monitor is no console the shell may run on.
bool ConShellAllowed() { return console.attached && (console.named || console.local) && !MonLastKeyFromMonitor(); }

std::string ConFailure() { return std::exchange(console.failure, {}); }

namespace {

// What changed on the model drawn on the sysop's terminal: kept out of
// ConFlush, which a headless door calls at every wait.
[[gnu::noinline]] void DrawChanges(bool beep) {
  WriteQueued();
  if (console.queued.size() > kMostQueued) return;  // drawn when the terminal has taken more
  if (std::exchange(resized, 0)) {
    Emit(console.caps.clear);  // a terminal that changed its size may have moved what it showed
    ForgetShown();
  }
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenCols; ++c) {
      ScreenCell cell = ConCell(r, c);
      ScreenCell& was = shown[r - 1][c - 1];
      if (console.shownValid && cell.ch == was.ch && cell.attr == was.attr && cell.wide == was.wide) continue;
      DrawCell(r, c, cell);
      was = cell;
      if (console.utf8 && cell.wide && c < ScreenCols && ConCell(r, c + 1).wide == ScreenCell::kRightHalf) {
        shown[r - 1][c] = ConCell(r, c + 1);  // drawn with it
        ++c;
      }
    }
  }
  console.shownValid = true;
  if (beep) Emit(console.caps.bel);
  int cursor = ConCursorShown() ? 1 : 0;
  MoveCursor(ConRow(), ConCol());
  if (cursor != console.termCursor) {
    Emit(cursor ? console.caps.cnorm : console.caps.civis);
    console.termCursor = cursor;
  }
  WriteQueued();
}

}  // namespace

void ConFlush() {
  bool beep = ConTakeBeep();
  MonFlush(beep);
  if (console.attached && !console.gone) DrawChanges(beep);
}

short ConWaitEvents() { return static_cast<short>(POLLIN | (console.queued.empty() ? 0 : POLLOUT)); }

namespace {

[[gnu::noinline]] std::string KeyFromEitherSide() {
  std::string key = ConsoleKey();
  if (key.empty()) return MonReadKey();
  MonConsoleKeyRead();
  return key;
}

}  // namespace

std::string ConReadKey() {
  if (!console.attached && !MonKeyWaiting()) return {};  // headless, asked at every pass
  return KeyFromEitherSide();
}

[[gnu::cold]] void ConRunShell() {
  if (!console.attached) return;
  CommFlush();  // the caller reads that the sysop is away while the shell runs
  ConFlush();
  GiveScreenBack(1000);
  std::string shell = DosEnviron("SHELL");
  if (shell.empty()) shell = "/bin/sh";
  bool ourTerminal = tcgetsid(console.fd) == getsid(0);
  void (*oldTtou)(int) = signal(SIGTTOU, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    if (ourTerminal) {
      setpgid(0, 0);
      tcsetpgrp(console.fd, getpid());
    } else {
      setsid();
      ioctl(console.fd, TIOCSCTTY, 0);
    }
    RestoreSignalsForChild();
    fcntl(console.fd, F_SETFL, fcntl(console.fd, F_GETFL) & ~O_NONBLOCK);  // the shell waits as usual
    dup2(console.fd, 0);
    dup2(console.fd, 1);
    dup2(console.fd, 2);
    execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    if (ourTerminal) {
      setpgid(pid, pid);
      tcsetpgrp(console.fd, pid);
    }
    WaitForShell(pid);
    if (ourTerminal) tcsetpgrp(console.fd, getpgrp());
  }
  signal(SIGTTOU, oldTtou);
  fcntl(console.fd, F_SETFL, fcntl(console.fd, F_GETFL) | O_NONBLOCK);  // the shell shared the description
  console.keys.clear();
  TakeScreen();
  ConFlush();
}

void ConDetach() {
  if (!console.attached) return;
  ConFlush();
  GiveScreenBack(200);
  close(console.fd);
  console.attached = false;
  console.fd = -1;
  console.gone = false;
  console.keys.clear();
}

int ConKeyFd() { return console.attached && !console.gone ? console.fd : -1; }

bool ConTerminalSize(int& rows, int& cols) {
  struct winsize size = {};
  if (!console.attached || ioctl(console.fd, TIOCGWINSZ, &size) != 0) return false;
  rows = size.ws_row;
  cols = size.ws_col;
  return true;
}

bool ConOwnsFd(int fd) { return console.attached && DosSameFile(fd, console.fd); }

void ConEmergencyRestore() {
  if (!console.attached || !console.savedValid) return;
  static const char kReset[] = "\033[0m\033[?25h\033[?1049l\r\n";
  tcsetattr(console.fd, TCSANOW, &console.saved);
  ssize_t ignored = write(console.fd, kReset, sizeof kReset - 1);
  (void)ignored;
}

ConsoleCheck ConWouldAttach(bool typedLocal) {
  std::string device = ConsoleDevice(typedLocal), named = DosEnviron("PORTAL_CONSOLE");
  if (device.empty()) return {false, named == "none" ? "none (PORTAL_CONSOLE=none)" : "none", ""};
  std::string label = named.empty() ? "the terminal LOCAL is typed at" : "PORTAL_CONSOLE=" + named;
  int err = 0;
  int fd = OpenTerminal(device, err);
  if (fd >= 0) close(fd);
  if (fd < 0) return {false, "", label + ": " + std::strerror(err)};
  std::string unloaded = LoadTerminfo();
  if (!unloaded.empty()) return {false, "", "the console's terminal library: " + unloaded + ": install libncursesw6"};
  return {true, label + (named.empty() ? "" : ", a terminal"), ""};
}

}  // namespace portal
