// The machine under the door: DOS services, the local screen and keyboard,
// the caller's line and the wait for input, rebuilt for Linux.
#pragma once

#include <signal.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

namespace portal {

// ---- process: dos.cpp ----

// Every failing platform operation throws this, with the run-time error
// number and, where there is one, the file or device and the system's reason.
struct RuntimeError {
  int16_t number;
  std::string detail;  // "names.dat: No such file or directory"
};
[[noreturn]] void DosFail(int16_t number, const std::string& detail = "");

// Keeps the arguments, sets up signal handling; called first by main (exit.cpp).
void PlatformStart(int argc, char** argv);
// The signals that would end the process and are no fault of its own. The
// door holds them from its first instruction; its waits take them.
sigset_t DosEndingSignals();
sigset_t DosHeldSignals();  // the ending ones, SIGPIPE and SIGXFSZ
void DosKeepArguments(int argc, char** argv);
std::string DosCommandTail();                   // the arguments joined by single blanks
// Control bytes as ^X (^[ for ESC, ^? for DEL), so that text from outside
// printed for the sysop cannot steer the sysop's terminal; other bytes as they are.
std::string DosControlsShown(const std::string& bytes);
std::string DosProgramName();                   // the door's own name, as it was started ("hs12")
std::string DosEnviron(const std::string& name);  // empty when unset
// A setting the command line gives, which then wins over the environment's.
void DosSetSetting(const std::string& name, const std::string& value);
bool DosSettingGiven(const std::string& name);  // DosSetSetting set it
// What an inherited descriptor is: "closed", "a socket" (a connected stream),
// "a listening socket", "a datagram socket", "a terminal", "a pipe" ...
std::string DosDescriptorKind(int fd);
int DosMajorVersion();
bool DosSameFile(int a, int b);  // two descriptors of one file, pipe, socket or terminal

// ---- ending the process: exit.cpp ----

// Restores every terminal, releases the line and ends with exit code 0.
[[noreturn]] void DosEnd();
// A routine run once at the start of DosEnd, on every way out the door
// takes; it must not end the door itself.
void DosAtEnd(void (*last)());
// From the first terminal the door puts in raw mode on, a crash gives every
// terminal its own mode back before the process dies.
void DosGuardTerminals();
// Tells the sysop on standard error, unless that may be the caller's line
// (unless the sysop typed LOCAL, a terminal or the door's own input or
// output may be); on the console's own terminal it waits until the console
// is given back.
void DosTellSysop(const std::string& text, bool typedLocal);

// ---- clock: clock.cpp ----

// The local date and time at t in the zone the C library would use (TZ,
// else /etc/localtime), as localtime_r gives it but tm_isdst and tm_zone.
struct tm DosLocalTime(time_t t);
std::string DosDate();     // mm-dd-yyyy
std::string DosTime();     // hh:mm:ss, 24-hour
int16_t DosMinuteOfDay();  // hours x 60 + minutes
int32_t SecondsNow();      // seconds since midnight
// Sleeps whole seconds; a local key (consumed) or the carrier-lost event ends it early.
void DosPause(int seconds, bool keyCutsShort);

// ---- files: files.cpp ----

// The Linux path of a DOS or Linux path: drive letters through PORTAL_DRIVE_X,
// backslashes as separators, each missing component matched without regard to case.
std::string DosHostPath(const std::string& path);
// The drop file's path as the configuration writes it: a path whose first
// components are its own in another case (the drop file's, or a file's
// beside it) is looked up in the case written here first.
void DosPathAsWritten(const std::string& path);

struct DosTextFile {
  std::string path;  // as the door named it, for the error report
  std::vector<std::string> lines;
  std::vector<std::string> ends;  // each line's end as read: CR LF, LF, CR, or none for an unended last line
  size_t next = 0;
};
constexpr size_t DosTextFileLimit = 1 << 20;  // a text file larger than this is refused
// Text split into lines, each with its end: a line ends at CR LF, LF or CR;
// Ctrl-Z ends the text.
void DosSplitLines(const std::string& text, std::vector<std::string>& lines, std::vector<std::string>& ends);
// The lines, each followed by its end. A line past the ends given, and an
// unended line that is empty or not the last, ends like the first line (CR LF
// when that has no end); an empty line's LF after a lone CR becomes CR LF, so
// that every line reads back as a line.
std::string DosJoinLines(const std::vector<std::string>& lines, const std::vector<std::string>& ends);
// Reads a text file whole, split as DosSplitLines does. Only a regular file
// (or a link to one) of at most DosTextFileLimit bytes is read.
DosTextFile DosOpenInput(const std::string& path);
// The bytes of such a file, as they are, under the same rules.
std::string DosReadFile(const std::string& path);
// Whether the file can be opened for reading; why not, when it cannot. A
// read of the same path that comes next reads what it opened.
bool DosFileOpens(const std::string& path, std::string& why);
// Removes a regular file; false when there is none (nothing else is removed).
bool DosRemoveFile(const std::string& path);
bool DosSamePath(const std::string& a, const std::string& b);  // two paths of one file that is there
// The regular file a path names, as the host names it (through a link, the
// file it points to), found with one look; empty when there is none.
std::string DosExistingFile(const std::string& path);
// A path in the letters the configuration wrote it in (the drop file's is
// kept upper-cased), for what the sysop reads.
std::string DosWrittenPath(const std::string& path);
bool DosNothingAt(const std::string& path);  // no file, link or folder there, nor its folder
// Renames such a file to a hidden name beside it (".NAME.earlier"), where
// no reader looks, replacing one set aside there before; gives that name.
// Cheaper than a removal before a caller's prompt: nothing is freed yet.
std::string DosSetAside(const std::string& hostPath);
bool DosEof(const DosTextFile& file);
std::string DosLineInput(DosTextFile& file);  // 62 past the end
// Every routine that writes refuses, with 75 and at once, a path that is
// there and is no regular file (a pipe, a device, a directory), also
// through a link.
// Replaces a file safely (new file, then rename), keeping its mode, and
// through a link the file it points to; what an earlier write of the same
// file left behind when it was killed goes.
void DosWriteFile(const std::string& path, const std::string& bytes);
// Fails as DosWriteFile of the path would where the look can tell ahead: a
// pipe, a device or a directory there (75), its folder missing (76) or not
// open to the door's user.
void DosRequireReplaceable(const std::string& path);
// DosWriteFile of text lines joined as DosJoinLines does: without ends, each ends with CR LF.
void DosWriteLines(const std::string& path, const std::vector<std::string>& lines,
                   const std::vector<std::string>& ends = {});
// Fixed-length records, numbered from 1, of a file that must exist. Bytes
// past the end of the file read as zeros; present tells how many of the
// record's bytes the file holds.
std::string DosGetRecord(const std::string& path, int length, int32_t number, size_t* present = nullptr);
// One record written in place at its offset, under a lock on its bytes;
// the file is never created, truncated or replaced.
void DosPutRecord(const std::string& path, int length, int32_t number, const std::string& data);
struct RecordField {
  size_t offset;  // within the record
  size_t width;
};
// Only these fields of data go into the record as the file holds it now,
// read and written under one lock; the record must be whole in the file
// (63). With no fields nothing is written.
void DosPutRecordFields(const std::string& path, int length, int32_t number, const std::string& data,
                        const std::vector<RecordField>& fields);
// Appends the text and CR LF in a single write.
void DosAppendLine(const std::string& path, const std::string& line);
// A lock that the doors of every node respect, on the file a path names:
// held on the file PATH.lock beside it, which is made at the first lock and
// stays (never through a link). DosTryLock does not wait: false when another
// door holds it, true when this door holds it, now or already. The end of
// the process releases every lock.
bool DosTryLock(const std::string& path);
void DosUnlock(const std::string& path);
std::string DosLockPath(const std::string& path);  // PATH.lock, as the host names it
// DosHostPath as a whole path from the root.
std::string DosFullPath(const std::string& path);
// Why a write of path would fail, found without writing; empty when it
// would not. A replaced file needs its folder writable, a record written in
// place the file itself, an appended one either.
enum class DosWriteWay { kReplaced, kInPlace, kAppended };
struct DosWriteCheck {
  enum Problem { kNone, kNoFolder, kNotAFolder, kFolderLocked, kNotAFile, kFileLocked, kNoFile, kBadPath };
  Problem problem = kNone;
  std::string path;  // the folder or file it is about, as the host names it
  std::string why;   // the system's reason, or what the path is instead of a file
};
DosWriteCheck DosWriteProblem(const std::string& path, DosWriteWay way);
// Another entry of a file's folder whose name differs from the file's in
// case alone, as its path; empty when there is none.
std::string DosCaseTwin(const std::string& hostPath);

// ---- the local screen model: screen.cpp ----

constexpr int ScreenRows = 25;
constexpr int ScreenCols = 80;

struct ScreenCell {
  // The right half of a character two columns wide, in its wide.
  static constexpr char32_t kRightHalf = 0xFFFFFFFF;
  uint8_t ch;
  uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
  char32_t wide = 0;  // a character CP437 lacks, ch then '?'; or kRightHalf
};

// The ANSI console device ("CONS:"); utf8: the text's characters above
// ASCII are UTF-8 (a byte of no sequence is CP437's), as a UTF-8 caller sees them.
void ConWrite(const std::string& text, bool utf8 = false);
void ConPutText(int row, int col, const std::string& text, uint8_t attr);  // direct cell writes
void ConPutWide(int row, int col, char32_t cp, uint8_t attr);  // a character CP437 lacks
ScreenCell ConCell(int row, int col);
void ConSetAttr(uint8_t attr);
uint8_t ConAttr();
void ConLocate(int row, int col);
int ConRow();
int ConCol();
void ConShowCursor(bool visible);
bool ConCursorShown();
void ConSetRegion(int top, int bottom);  // scrolling region, rows 1..23 or 1..25
int ConRegionTop();
int ConRegionBottom();
void ConClearRegion();  // clears the scrolling region and homes the cursor in it
void ConReset();        // the state of a PC at boot: blank, white on black, region 1..25
std::vector<uint16_t> ConSaveCells();  // 2000 cells: low byte character, high byte attribute
void ConBeep();
bool ConTakeBeep();  // whether a beep is waiting to be sounded, and clears it
const uint8_t* ConGlyph(uint8_t code);  // 8 rows of 8 pixels, high bit leftmost (font.cpp)
const char* ConUnicode(uint8_t code);   // the PC character as UTF-8
uint16_t ConCodePoint(uint8_t code);    // the PC character's Unicode code point
uint8_t ConCodeOf(char32_t cp);         // the PC character 128-255 of a code point; 0 for none
int ConColumns(char32_t cp);            // as a terminal counts: 0 a combining mark, 2 a wide letter, else 1
// UTF-8: the length a lead byte begins (0 for none); the code point at
// text[at], moving at past it, or -1 for no whole valid sequence; appended.
size_t Utf8LeadLength(uint8_t lead);
int32_t Utf8Decode(std::string_view text, size_t& at);
void Utf8Append(std::string& out, char32_t cp);

// ---- the sysop's terminal: terminal.cpp ----

// Chooses where the model is drawn: the terminal PORTAL_CONSOLE names; else,
// when the sysop typed LOCAL on the command line, the controlling terminal;
// else nowhere. What a drop file says never makes a terminal the console.
void ConAttach(bool typedLocal);
bool ConAttached();      // a terminal, or a monitor, shows the model and gives keys
bool ConShellAllowed();  // the console was named, or is the terminal LOCAL was typed at
std::string ConFailure();  // once: why the named terminal could not be used
bool ConOwnsFd(int fd);    // fd is the console's terminal
// Draws what changed, never waiting: what the terminal cannot take yet is
// queued, and while much is queued nothing more is drawn.
void ConFlush();
std::string ConReadKey();  // "" none, one character, or a zero byte and a scan code
void ConRunShell();        // the sysop's shell on the console, in its normal mode
void ConDetach();          // gives the terminal back as it was
int ConKeyFd();            // descriptor to wait on for keys, -1 when none
short ConWaitEvents();     // what to wait for on it: keys, and room for what is queued for it
bool ConTerminalSize(int& rows, int& cols);  // of the console's terminal; false without one
void ConEmergencyRestore();  // async-signal-safe: the terminal's own mode back, on a crash
// What ConAttach would attach, found without taking the terminal.
struct ConsoleCheck {
  bool attached;
  std::string console;    // which terminal, or "none"
  std::string complaint;  // why the terminal ConAttach would try cannot be the console
};
ConsoleCheck ConWouldAttach(bool typedLocal);

// ---- the sysop's monitor: monitor.cpp ----

// From its first wait the door listens on a unix socket of mode 0600
// (PORTAL.MON in its folder, the path in PORTAL_MONITOR, or none with "off");
// `DOOR --monitor` attached there sees the screen model as the console does
// and types the console's keys.
std::string MonFailure();  // once: why the door listens for no monitor
bool MonAttached();
bool MonJustAttached();    // once after a monitor attached
void MonSetCaller(const std::string& name, int minutesLeft);  // what --list shows of the call
int MonPollFds(struct pollfd* fds);  // up to three descriptors a wait watches for the monitor
void MonService();         // takes what the monitor's descriptors have, after a wait saw them
void MonFlush(bool beep);  // sends what changed on the screen model
std::string MonReadKey();  // a key the monitor typed; "" none
bool MonKeyWaiting();       // the monitor typed a key not read yet
void MonConsoleKeyRead();  // the console's own keyboard gave the last key
bool MonLastKeyFromMonitor();
void MonClose();           // tells the monitor the call ended and removes the socket
void MonEmergencyRemove();  // async-signal-safe: the socket removed, on a crash
// Where the door would listen for a monitor, found without listening, and
// why it would run without one.
struct MonitorCheck {
  std::string socket;
  std::string note;
};
MonitorCheck MonWouldListen();
// A door's --monitor [--take] FOLDER, or --list FOLDER...: the exit code.
int MonitorMain(const std::vector<std::string>& args);

// ---- the caller's line: comm.cpp ----

constexpr int16_t FossilSignature = 0x1954;

// A serial port setting that names no terminal (a file, a pipe, /dev/null)
// is error 68, and what it names is left as it is.
void CommOpen(int16_t port, int16_t& word, int16_t flowMode, bool fossil,
              const std::string& portSpeed);
void CommSend(const std::string& text);
// writes what CommSend keeps; every wait, pause and close does it first. The
// first of a call drops what the caller's side sent before it (the BBS
// menu's Enter), unread.
void CommFlush();
int16_t CommCharReady();
int16_t CommReadChar();
int16_t CommCarrierLost();
void CommClose();
// The descriptor to wait on for caller input, -1 when none; the line's next
// read follows that wait.
int CommWaitFd();
bool CommInputBuffered();
bool CommInputDrained();   // all the line had is taken: nothing more comes before a wait
// Once after CommOpen: why the line could not be opened or has no carrier,
// naming the setting or device and the system's reason; empty when it is fine.
std::string CommFailure();
bool CommOwnsFd(int fd);  // fd is the caller's line
// The carrier-lost event: raised by the kit, or by SIGHUP, SIGTERM or any
// other ending signal (DosEndingSignals), tested at safe points.
bool CommEventRaised();
void CommRaiseEvent();
// Readable while an ending signal waits, from the process's start on: every
// wait polls it with what it waits for, and after a poll that saw it,
// CommTakeEvent raises the event.
int CommEventFd();
void CommTakeEvent();
void CommResetEvent();        // for a new call in the same process (tests): the event, and the first output's drop
void CommEmergencyRestore();  // async-signal-safe: the line's own mode back, on a crash
// The framework's watch, asked about once a second while a write waits for a
// full line. When it says the call is over, the line gives up as on a
// hang-up: what waits is dropped, later sends too, and the event is raised.
// It must not use the line itself.
void CommWatchOutput(bool (*callOver)());
// The line CommOpen would open, described without opening it, and what
// would keep it from opening (a sentence with its fix), for a set-up check.
struct CommLineCheck {
  std::string line;     // what the door would talk on
  std::string problem;  // empty when nothing is wrong
};
CommLineCheck CommLineOf(int16_t port, bool fossil);

// ---- waiting: wait.cpp ----

// Sleeps until the caller or the local keyboard has input, or until the
// clock second that many seconds on begins (1: the next whole second).
void WaitForInput(int32_t seconds);
// The same for at most ms milliseconds.
void WaitForKeys(int32_t ms);
// Sleeps ms milliseconds, woken only by the carrier-lost event (and served
// the monitor): what the caller types meanwhile waits in the line.
void WaitMilliseconds(int32_t ms);
// A short wait for the caller alone, in milliseconds, on the clock below.
void WaitForLine(int32_t ms);
int64_t DosMilliseconds();  // a count of milliseconds that only goes forward

}  // namespace portal
