// The sysop's terminal: draws the screen model on it through ncurses, decodes
// its keys into the PC's key texts and lends it to the sysop's shell.
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <utility>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

#include "platform/platform.h"

namespace portal {

namespace {

// ncurses is loaded when a console is attached: a headless door, the usual
// case, never maps its code. The functions come under their own names.
#define CURSES_FUNCTIONS(X)                                                                         \
  X(newterm) X(set_term) X(delscreen) X(endwin) X(tigetstr) X(has_colors) X(start_color)            \
  X(assume_default_colors) X(init_pair) X(raw) X(noecho) X(nonl) X(intrflush) X(keypad) X(nodelay) \
  X(set_escdelay) X(define_key) X(setcchar) X(wmove) X(wadd_wch) X(wgetch) X(ungetch) X(curs_set)   \
  X(beep) X(wrefresh) X(clearok) X(def_prog_mode) X(reset_prog_mode)

struct Curses {
#define CURSES_POINTER(name) decltype(&::name) name;
  CURSES_FUNCTIONS(CURSES_POINTER)
#undef CURSES_POINTER
  WINDOW** screenWindow;  // stdscr
  WINDOW** wholeWindow;   // curscr
  int* colours;           // COLORS
  int* colourPairs;       // COLOR_PAIRS
};

Curses curses;

// Empty when ncurses is ready, else why it is not.
std::string LoadCurses() {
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
#define CURSES_LOAD(name) curses.name = reinterpret_cast<decltype(curses.name)>(symbol(#name));
  CURSES_FUNCTIONS(CURSES_LOAD)
#undef CURSES_LOAD
  curses.screenWindow = static_cast<WINDOW**>(symbol("stdscr"));
  curses.wholeWindow = static_cast<WINDOW**>(symbol("curscr"));
  curses.colours = static_cast<int*>(symbol("COLORS"));
  curses.colourPairs = static_cast<int*>(symbol("COLOR_PAIRS"));
  if (!complete) {
    dlclose(lib);
    return "libncursesw.so.6 lacks a function this door needs";
  }
  library = lib;
  return "";
}

WINDOW* Window() { return *curses.screenWindow; }

struct Terminal {
  bool named;          // PORTAL_CONSOLE chose it
  bool local;          // it is the terminal LOCAL was typed at
  bool failed;         // the named terminal could not be used: headless for good
  std::string failure; // why, until the framework has logged it
  SCREEN* screen;      // null when headless
  FILE* file;
  int fd;
  bool utf8;           // the PC characters go out as Unicode
  bool brightColours;  // the terminal has 16 foreground colours
  struct termios saved;
  bool savedValid;
  bool shownValid;
  int shownRow, shownCol;
  int shownCursor;  // -1 unknown
};

Terminal console = {};
// What the terminal shows now; made when a console attaches, so that a door
// with no console has no pages for it.
ScreenCell (*shown)[ScreenCols] = nullptr;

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
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  console.named = !named.empty();
  return fd;
}

// A terminal type the console can draw on: TERM when it has cursor addressing.
SCREEN* StartCurses(FILE* file) {
  std::string type = DosEnviron("TERM");
  if (!type.empty()) {
    SCREEN* s = curses.newterm(type.c_str(), file, file);
    if (s) {
      const char* cup = curses.tigetstr(const_cast<char*>("cup"));
      if (cup && cup != reinterpret_cast<char*>(-1)) return s;
      curses.endwin();
      curses.delscreen(s);
    }
  }
  return curses.newterm("xterm", file, file);
}

int PairOf(int fore, int back) {
  int cols = console.brightColours ? 16 : 8;
  return (back * cols + fore) ^ 7;  // white on black is pair 0, the terminal's own
}

void StartColours() {
  if (!curses.has_colors()) return;
  curses.start_color();
  curses.assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  console.brightColours = *curses.colours >= 16 && *curses.colourPairs >= 128;
  static const short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                       COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  int fores = console.brightColours ? 16 : 8;
  for (int back = 0; back < 8; ++back) {
    for (int fore = 0; fore < fores; ++fore) {
      int pair = PairOf(fore, back);
      if (pair == 0) continue;
      short f = static_cast<short>(kPcToCurses[fore & 7] + (fore & 8));
      curses.init_pair(static_cast<short>(pair), f, kPcToCurses[back]);
    }
  }
}

// Sequences that terminals send whatever their terminfo entry says.
void DefineCommonKeys() {
  static const struct {
    const char* seq;
    int key;
  } kKeys[] = {
      {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
      {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
      {"\033[H", KEY_HOME},   {"\033[F", KEY_END},    {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
      {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},
      {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
      {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
      {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},
      {"\033[[E", KEY_F(5)},  {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},
      {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)},
  };
  for (const auto& k : kKeys) curses.define_key(k.seq, k.key);
}

wchar_t WideOf(uint8_t code) {
  if (!console.utf8) {
    if (code >= 32 && code < 127) return code;
    if (code == 0xB3 || code == 0xBA) return L'|';
    if (code == 0xC4 || code == 0xCD) return L'-';
    if (code >= 0xB4 && code <= 0xDA) return L'+';
    if ((code >= 0xB0 && code <= 0xB2) || (code >= 0xDB && code <= 0xDF)) return L'#';
    return code == 0 || code == 0xFF ? L' ' : L'?';
  }
  wchar_t wc = L' ';
  std::mbstate_t state = {};
  const char* s = ConUnicode(code);
  if (std::mbrtowc(&wc, s, std::strlen(s), &state) > 4) wc = L'?';
  return code == 0xFF ? L' ' : wc;
}

void DrawCell(int row, int col, ScreenCell cell) {
  int fore = cell.attr & 0x0F;
  int back = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
  if (!console.brightColours && (fore & 8)) {
    attrs |= A_BOLD;
    fore &= 7;
  }
  wchar_t text[2] = {WideOf(cell.ch), L'\0'};
  cchar_t cc;
  curses.setcchar(&cc, text, attrs, static_cast<short>(curses.has_colors() ? PairOf(fore, back) : 0), nullptr);
  curses.wmove(Window(), row - 1, col - 1);
  curses.wadd_wch(Window(), &cc);
}

bool SameCell(ScreenCell a, ScreenCell b) { return a.ch == b.ch && a.attr == b.attr; }

void ForgetShown() {
  console.shownValid = false;
  console.shownCursor = -1;
}

// Reads the rest of an escape sequence that stands for no PC key (ESC [ ...
// final, ESC O x), so that none of it comes through as typed characters.
// False for ESC O alone: that is Alt-O.
bool SkippedSequence(int introducer) {
  int ch = curses.wgetch(Window());
  if (introducer == 'O' && ch == ERR) return false;
  while (introducer == '[' && ch >= 0x20 && ch <= 0x3F) ch = curses.wgetch(Window());
  if (ch != ERR && (ch < 0x20 || ch > 0x7E)) curses.ungetch(ch);  // not part of it: a key of its own
  return true;
}

// A character typed on a UTF-8 terminal arrives as several bytes: the
// keyboard's PC character for it, or none when the PC has no such character.
std::string PcCharacterOfUtf8(int lead) {
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  uint32_t cp = static_cast<uint32_t>(lead) & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    int next = curses.wgetch(Window());
    if (next == ERR || (next & 0xC0) != 0x80) {
      if (next != ERR) curses.ungetch(next);
      return "";
    }
    cp = cp << 6 | (next & 0x3F);
  }
  for (int code = 0x80; length > 1 && code <= 0xFF; ++code)
    if (ConCodePoint(static_cast<uint8_t>(code)) == cp) return std::string(1, static_cast<char>(code));
  return "";
}

void RestoreSignalsForChild() {
  for (int sig : {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTTOU, SIGTSTP})
    signal(sig, SIG_DFL);
}

// Waits for the shell; a hang-up of the caller ends it, so no child outlives the door.
void WaitForShell(pid_t pid) {
  int ticksSinceHangup = -1;
  for (;;) {
    pid_t r = waitpid(pid, nullptr, ticksSinceHangup >= 0 ? WNOHANG : 0);
    if (r == pid || (r < 0 && errno == ECHILD)) return;
    if (!CommEventRaised()) continue;
    if (ticksSinceHangup < 0) kill(-pid, SIGHUP);
    if (++ticksSinceHangup == 20) kill(-pid, SIGKILL);
    usleep(50000);
  }
}

}  // namespace

void ConAttach(bool typedLocal) {
  if (console.screen || console.failed) return;
  int fd = OpenConsoleDevice(typedLocal);
  if (fd < 0) return;
  std::string unloaded = LoadCurses();
  if (!unloaded.empty()) {
    close(fd);
    console.failed = true;
    console.failure = "the console's terminal library: " + unloaded;
    return;
  }
  console.local = typedLocal;
  console.savedValid = tcgetattr(fd, &console.saved) == 0;
  DosGuardTerminals();
  std::setlocale(LC_CTYPE, "");
  console.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  console.file = fdopen(fd, "r+");
  console.screen = console.file ? StartCurses(console.file) : nullptr;
  if (!console.screen) {
    if (console.file) fclose(console.file);
    else close(fd);
    console.file = nullptr;
    return;
  }
  console.fd = fd;
  if (!shown) shown = new ScreenCell[ScreenRows][ScreenCols]();
  curses.set_term(console.screen);
  curses.raw();
  curses.noecho();
  curses.nonl();
  curses.intrflush(Window(), FALSE);
  curses.keypad(Window(), TRUE);
  curses.nodelay(Window(), TRUE);
  curses.set_escdelay(50);
  DefineCommonKeys();
  StartColours();
  ForgetShown();
}

bool ConAttached() { return console.screen != nullptr || MonAttached(); }

// Never for a key the monitor typed: the monitor is no console the shell may run on.
bool ConShellAllowed() { return console.screen && (console.named || console.local) && !MonLastKeyFromMonitor(); }

std::string ConFailure() { return std::exchange(console.failure, {}); }

void ConFlush() {
  bool beep = ConTakeBeep();
  MonFlush(beep);
  if (!console.screen) return;
  bool changed = !console.shownValid;
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenCols; ++c) {
      ScreenCell cell = ConCell(r, c);
      if (console.shownValid && SameCell(cell, shown[r - 1][c - 1])) continue;
      DrawCell(r, c, cell);
      shown[r - 1][c - 1] = cell;
      changed = true;
    }
  }
  console.shownValid = true;
  int cursor = ConCursorShown() ? 1 : 0;
  if (cursor != console.shownCursor) {
    curses.curs_set(cursor);
    console.shownCursor = cursor;
    changed = true;
  }
  if (ConRow() != console.shownRow || ConCol() != console.shownCol) changed = true;
  console.shownRow = ConRow();
  console.shownCol = ConCol();
  curses.wmove(Window(), ConRow() - 1, ConCol() - 1);
  if (beep) curses.beep();
  if (changed) curses.wrefresh(Window());
}

namespace {

std::string ConsoleKey() {
  if (!console.screen) return "";
  int ch = curses.wgetch(Window());
  if (ch == ERR) return "";
  auto scan = [](int code) { return std::string(1, '\0') + static_cast<char>(code); };
  if (ch >= KEY_F(1) && ch <= KEY_F(10)) return scan(0x3B + (ch - KEY_F(1)));
  switch (ch) {
    case KEY_F(11): return scan(0x85);
    case KEY_F(12): return scan(0x86);
    case KEY_UP: return scan(0x48);
    case KEY_DOWN: return scan(0x50);
    case KEY_LEFT: return scan(0x4B);
    case KEY_RIGHT: return scan(0x4D);
    case KEY_HOME: return scan(0x47);
    case KEY_END: return scan(0x4F);
    case KEY_PPAGE: return scan(0x49);
    case KEY_NPAGE: return scan(0x51);
    case KEY_IC: return scan(0x52);
    case KEY_DC: return scan(0x53);
    case KEY_B2: return scan(0x4C);
    case KEY_BACKSPACE: case 127: return "\b";
    case KEY_ENTER: return "\r";
    case KEY_RESIZE: ForgetShown(); return "";
    default: break;
  }
  if (ch == 27) {
    // Alt with a letter or digit arrives as ESC followed by it.
    static const char kLetterRow[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    int next = curses.wgetch(Window());
    if ((next == '[' || next == 'O') && SkippedSequence(next)) return "";
    if (next != ERR && next < 128 && std::isalpha(next)) {
      const void* at = std::memchr(kLetterRow, std::tolower(next), sizeof kLetterRow - 1);
      if (at) return scan(0x10 + static_cast<int>(static_cast<const char*>(at) - kLetterRow));
    }
    if (next >= '1' && next <= '9') return scan(0x78 + (next - '1'));
    if (next == '0') return scan(0x81);
    if (next != ERR) curses.ungetch(next);
    return "\x1b";
  }
  if (ch > 255) return "";  // keys the PC keyboard has no code for
  if (console.utf8 && ch >= 0x80) return PcCharacterOfUtf8(ch);
  return std::string(1, static_cast<char>(ch));
}

}  // namespace

std::string ConReadKey() {
  std::string key = ConsoleKey();
  if (key.empty()) return MonReadKey();
  MonConsoleKeyRead();
  return key;
}

void ConRunShell() {
  if (!console.screen) return;
  CommFlush();  // the caller reads that the sysop is away while the shell runs
  ConFlush();
  curses.def_prog_mode();
  curses.endwin();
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
  curses.reset_prog_mode();
  curses.clearok(*curses.wholeWindow, TRUE);
  ForgetShown();
  ConFlush();
}

void ConDetach() {
  if (!console.screen) return;
  ConFlush();
  curses.endwin();
  curses.delscreen(console.screen);
  fclose(console.file);
  console.screen = nullptr;
  console.file = nullptr;
  console.fd = -1;
}

int ConKeyFd() { return console.screen ? console.fd : -1; }

bool ConTerminalSize(int& rows, int& cols) {
  struct winsize size = {};
  if (!console.screen || ioctl(console.fd, TIOCGWINSZ, &size) != 0) return false;
  rows = size.ws_row;
  cols = size.ws_col;
  return true;
}

bool ConOwnsFd(int fd) { return console.screen && DosSameFile(fd, console.fd); }

void ConEmergencyRestore() {
  if (!console.screen || !console.savedValid) return;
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
  std::string unloaded = LoadCurses();
  if (!unloaded.empty()) return {false, "", "the console's terminal library: " + unloaded + ": install libncursesw6"};
  return {true, label + (named.empty() ? "" : ", a terminal"), ""};
}

}  // namespace portal
