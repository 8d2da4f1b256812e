// The door's one session record and the framework routines other folders call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace portal {

// A flag as the BBS files and the status line read it: -1 when on, 0 when off.
class MinusFlag {
 public:
  constexpr MinusFlag() = default;
  constexpr MinusFlag(bool on) : value_(on ? -1 : 0) {}
  constexpr operator int16_t() const { return value_; }

 private:
  int16_t value_ = 0;
};

// A flag of the framework's own: 1 when on, 0 when off.
class OneFlag {
 public:
  constexpr OneFlag() = default;
  constexpr OneFlag(bool on) : value_(on ? 1 : 0) {}
  constexpr operator int16_t() const { return value_; }

 private:
  int16_t value_ = 0;
};

// -1 becomes 0, anything else becomes -1.
inline void ToggleFlag(MinusFlag& flag) { flag = (flag != -1); }

// Everything known about the call. Texts start empty and numbers 0.
struct SessionRecord {
  // --- the caller (filled by the drop-file reader) ---
  std::string FullName;          // caller's full name as the BBS gives it
  std::string FirstName;         // caller's first name
  std::string LastName;          // caller's last name, where the format gives it apart
  std::string Alias;             // caller's alias or handle, where the format carries one
  std::string City;              // where the caller calls from
  std::string HomePhone;         // voice / home telephone
  std::string DataPhone;         // business / data telephone
  std::string Password;          // caller's password, carried for write-back
  std::string BirthDate;         // caller's birth date
  std::string UserComment;       // sysop's comment on the caller
  int32_t SecurityLevel = 0;     // security level; the sysop keys change it
  int16_t UserRecord = 0;        // caller's record number in the BBS users file
  int16_t TimesOn = 0;           // number of calls the caller has made
  std::string LastCallDate;      // previous call, mm-dd-yy (mmddyy in local mode)
  std::string ExpertText;        // expert-mode field as the drop file gives it
  std::string Protocol;          // default transfer protocol
  int16_t PageLength = 0;        // screen length in lines

  // --- caller statistics carried for write-back ---
  int32_t Uploads = 0;            // files uploaded in total
  int32_t Downloads = 0;          // files downloaded in total
  int32_t UploadK = 0;            // kilobytes uploaded in total
  int32_t DownloadK = 0;          // kilobytes downloaded in total
  int32_t DailyDownloadK = 0;     // kilobytes downloaded today
  int32_t MaxDailyDownloadK = 0;  // daily download limit in kilobytes
  int32_t FilesToday = 0;         // files downloaded today
  int16_t MaxDailyFiles = 0;      // daily file limit
  int16_t DoorsOpened = 0;        // doors opened
  int16_t MessagesLeft = 0;       // messages left by the caller
  int16_t TimeCredits = 0;        // time credits in minutes
  int16_t DefaultColor = 0;       // caller's default colour number
  std::string NewScanDate;        // date of the last new-files scan
  std::string ExpireDate;         // subscription expiry date
  std::string LastCallTime;       // time of the previous call
  std::string EventTime;          // time of the BBS's next event
  std::string ConferencesText;    // conferences field as text
  std::string ExitConference;     // conference the door was opened from
  std::string GraphicsText;       // graphics field as text ("GR", "COLOR", "0" ...)
  std::string AnsiNgText;         // DOOR.SYS "ANSI without graphics" field
  std::string RecordLockingText;  // DOOR.SYS record locking / DORINFOx.DEF network field

  // --- the connection ---
  int16_t CommPort = 0;          // serial port 1..15; 0 when the call is local
  int16_t NodeNumber = 0;        // BBS node number
  std::string ConnectSpeed;      // caller's connect rate as decimal text, or "LOCAL"
  std::string PortSpeed;         // locked port (DTE) rate as decimal text
  std::string BbsSoftware;       // the BBS's software and version, as DOOR32.SYS names it
  std::string ComPortText;       // the drop file's raw port field ("COM1:")
  std::string BaudText;          // DOOR.SYS's raw rate line
  std::string BaudLine;          // DORINFOx.DEF's raw rate line ("2400 BAUD,N,8,1")
  int16_t DataBits = 0;          // DOOR.SYS data bits
  int16_t ErrorCorrected = 0;    // nonzero on an error-correcting connection (1 or -1, by format)
  std::string ErrorCorrectText;  // CALLINFO.BBS error-correction line
  OneFlag LocalOnly;             // nothing goes to or comes from the line
  OneFlag FossilMode;            // the line is the one the BBS handed over ("/FD")
  int16_t IrqLine = 0;           // interrupt line of the command line; kept, unused on Linux
  int16_t FossilAnswer = 0;      // 0x1954 when the handed-over line is open and usable

  // --- time keeping ---
  int16_t StartMinutesLeft = 0;  // minutes left when the door started
  int16_t MinutesLeft = 0;       // minutes left now, never below 0
  int16_t DoorMinutes = 0;       // minutes spent in the door so far
  int16_t MinutesUsed = 0;       // minutes used on the BBS during this call
  int16_t TimeAdjust = 0;        // minutes the sysop took off (negative: gave)
  std::string LogonTime;         // log-on time, hh:mm
  int16_t LogonMinute = 0;       // minute of day of LogonTime
  int16_t StartMinute = 0;       // minute of day the door started
  int32_t LastKeyTime = 0;       // seconds since midnight of the last activity; 0 = not yet
  int32_t LastStatusTime = 0;    // seconds since midnight when the status line last counted the minutes
  int16_t IdleLimit = 0;         // inactivity limit in seconds

  // --- the caller's terminal and the screens ---
  MinusFlag LocalDisplay;        // output also shows on the local screen
  MinusFlag AnsiMode;            // the caller's terminal takes ANSI sequences
  MinusFlag ColorMode;           // the caller takes colour
  OneFlag CallerUtf8;            // the caller's terminal speaks UTF-8; else CP437
  int16_t CursorRow = 0;         // tracked cursor row, 1..23
  int16_t CursorCol = 0;         // tracked cursor column, 1..80
  bool CallerScrolled = false;   // the caller's screen scrolled since it was cleared: its row is unknown
  std::string InputLine;         // what the last line input returned

  // --- sysop toggles ---
  MinusFlag PrinterOn;           // printer / log toggle
  MinusFlag PageBell;            // page bell toggle
  MinusFlag CallerAlarm;         // caller alarm toggle
  std::string SysopFlag;         // PCBoard sysop flag: blank, "N" or "X"

  // --- configuration, door identity ---
  std::string ConfigPath;        // configuration file, from the command line
  std::string DropPath;          // drop file: trimmed, upper-cased, macros expanded
  std::string DropPathSave;      // DropPath kept while the DOOR.SYS beside USERINFO.DAT is read
  int16_t DropType = 0;          // kind of drop file read (1..11, no 5); 0 = none
  std::string BbsName;           // the BBS's name, configuration line 2
  std::string SysopFirstName;    // configuration line 3; TRIBBS.SYS puts the sysop's first name here
  std::string SysopLastName;     // configuration line 4; TRIBBS.SYS puts the sysop's last name here
  std::string ConfigLine3;       // configuration line 3 as read (the application's source file)
  std::string ConfigLine4;       // configuration line 4 as read (the application's target file)
  std::string SysopFullName;     // first and last sysop name joined by a blank
  std::string DropBbsName;       // BBS name from DORINFOx.DEF or TRIBBS.SYS
  std::string DropSysopFirst;    // sysop's first name from DORINFOx.DEF
  std::string DropSysopLast;     // sysop's last name from DORINFOx.DEF
  std::string DropSysopName;     // sysop's name from DOOR.SYS
  std::string DoorName;          // the door's title, set by the application
  std::string DoorVersion;       // the door's version text, set by the application

  // --- framework state ---
  int16_t ArrowKeys = 0;         // 1: arrow keys end input with a named result
  int16_t SkipNewline = 0;       // one-shot: the next input ends without its line break
  int16_t ChatActive = 0;        // 1 while a sysop chat runs
  int16_t StatusPage = 0;        // status line page: 0 caller data, 1 key help
  int16_t NowMinute = 0;         // minute of day now, counted on past midnight
  OneFlag CallerLoggedOff;       // the door ended the call: carrier lost, idle, out of time, the sysop's F8
  int16_t CallerEscape = 0;      // how far the caller's escape sequence has come (input.cpp)
  int16_t CallerEscapeNumber = 0;  // the number in that sequence so far (ESC [ 3 ~ is Delete)
  std::string CallerPartial;     // the bytes of a UTF-8 character the caller has begun
  std::string CallerAhead;       // bytes GetKey read past the key it returned, for the next input to take
  OneFlag CallerCrLast;          // the last byte GetKey took was CR: an LF right after it is the same Enter
  std::string DoorLogPath;       // the door's own log (OpenDoorLog); empty: DoorLog writes nothing
  OneFlag DoorLogFailed;         // a line could not be written to it, and PORTAL.ERR says so

  // --- constants, set at start-up ---
  std::string CrLf;              // carriage return and line feed
  std::string EscChar;           // escape (27)
  std::string SpaceChar;         // blank

  // --- the text drop file as read ---
  std::vector<std::string> DropLinesRead;  // every line, untrimmed, for the write-back
  std::vector<std::string> DropLineEnds;   // each line's end as read (CR LF, LF, CR or none), for the write-back

  // --- PCBOARD.SYS, PCBOARD.DAT and the users file ---
  std::string PcbByte12;         // PCBOARD.SYS byte 12, unchanged
  std::string PcbText80;         // PCBOARD.SYS bytes 80..83, unchanged
  int32_t ByteLimit = 0;         // download allowance in bytes
  int16_t TimeAllowed = 0;       // minutes allowed per call
  std::string UsersFilePath;     // BBS users file, PCBOARD.DAT line 29
  std::string PcbSysImage;       // the 128-byte PCBOARD.SYS record as read
  std::string UsersFileImage;    // the caller's 400-byte users-file record as read

  // --- USERS.SYS ---
  int16_t UsersSysVersion = 0;       // header version; 1500 and up has an alias
  int16_t ElapsedMinutes = 0;        // minutes used, as USERS.SYS counts them
  int32_t DailyDownloadBytes = 0;    // bytes downloaded today
  int16_t LastConference = 0;        // last conference joined
  int32_t TotalDownloadBytes = 0;    // bytes downloaded in total
  int32_t TotalUploadBytes = 0;      // bytes uploaded in total
  int16_t DeleteFlag = 0;            // record's delete byte
  int16_t MessagesRead = 0;          // messages read
  std::string UsersSysImage;         // the USERS.SYS record as read: 258 bytes, from version 1500 up to 285

  // --- DOOR.SYS ---
  std::string SecondsLeftText;   // line 18, seconds left, as written by the BBS
  std::string MainDirectory;     // line 33, main directory path
  std::string GenDirectory;      // line 34, general directory path

  // --- CALLINFO.BBS ---
  std::string CallInfoLine10;    // line 10, carried
  std::string LogonStamp;        // CALLINFO.BBS line 11 / USERINFO.DAT line 6, whole
  std::string LastCallStamp;     // line 18, whole date and time of the last call
  int32_t CallInfoLine16 = 0;    // line 16, carried
  std::string CallInfoLine24;    // line 24, carried
  std::string CallInfoLine27;    // line 27, carried
  std::string CallInfoLine28;    // line 28, "LOCAL" for a local call
  std::string CallInfoLine32;    // line 32, carried
  std::string CallInfoLine34;    // line 34, carried
  std::string CallInfoLine36;    // line 36, carried

  // --- DORINFOx.DEF and SFDOORS.DAT ---
  std::string TrailingLineText;  // optional last line, written back only when not empty

  // --- SFDOORS.DAT ---
  int32_t SfDoorsLine8 = 0;      // line 8, carried
  std::string SfDoorsLine9;      // line 9, carried
  std::string AnsiFlagText;      // line 10, "TRUE" turns ANSI and colour on
  int16_t SfDoorsLine14 = 0;     // line 14, carried
  int32_t LogonSeconds = 0;      // line 15, log-on time in seconds after midnight
  int32_t SfDoorsLine16 = 0;     // line 16, carried
  std::string SfDoorsLine17;     // line 17, carried
  std::string SfDoorsLine18;     // line 18, carried
  std::string SfDoorsLine19;     // line 19, carried
  std::string SfDoorsLine20;     // line 20, carried
  std::string SfDoorsLine22;     // line 22, carried
  std::string SfDoorsLine23;     // line 23, carried
  int32_t SfDoorsLine25 = 0;     // line 25, carried

  // --- USERINFO.DAT ---
  std::string UserInfoLine3;     // line 3, carried
  std::string UserInfoLine7;     // line 7, carried
  std::string UserInfoLine9;     // line 9, carried
  int16_t UserInfoLine10 = 0;    // line 10, carried
  int16_t UserInfoLine11 = 0;    // line 11, carried
  std::string UserInfoLine12;    // line 12, carried
  int16_t UserInfoLine13 = 0;    // line 13, carried
  std::string UserInfoLine14;    // line 14, carried
  std::string LogoffText;        // line 16, the log-off request
  int32_t UserInfoLine17 = 0;    // line 17, carried
  int32_t UserInfoLine18 = 0;    // line 18, carried

  // --- TRIBBS.SYS ---
  std::string TriBbsLine15;      // line 15, carried
};

extern SessionRecord CallerSession;

// ---- the framework's routines, by the file that defines them ----

// error.cpp: the error trap, the error log and the banner.
extern int16_t TrapLocation;  // location number of the step running now
// Arms the error trap for one routine: its location number holds from entry
// and the caller's comes back when the routine returns normally.
class ErrorTrap {
 public:
  explicit ErrorTrap(int16_t location);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  void Step(int16_t location) { TrapLocation = location; }

 private:
  int16_t saved_;
};
std::string ErrorMessage(int16_t number);
// The banner, the log line (with the file or device and the reason, when
// known, on an indented line after it) and the end.
[[noreturn]] void ReportError(int16_t number, int16_t location, const std::string& detail = "");
// The same end for a stop whose local screen the caller has drawn itself:
// the caller told, a pause, the log lines, no write-back.
[[noreturn]] void StopDoor(int16_t number, int16_t location, const std::string& detail, int pauseSeconds);
// The log lines alone, also on standard error, for a failure the door goes
// on after; a log that cannot be written does not end the call.
void LogFailure(int16_t number, int16_t location, const std::string& detail);
// What the sysop should know that is no failure: PORTAL.ERR, NOTE in place of the error line.
void LogNote(const std::string& detail);
uint8_t BigTextAttribute(int16_t fore, int16_t back);
void BigText(const std::string& text, const std::string& fill, int16_t row, int16_t col, uint8_t attr);
void ClearLocalAndBeep();  // the local text area cleared, white on black, with a beep
// Clear, beep, "ERROR!", then the message at row 20, column 20 in attr.
void ErrorBanner(const std::string& message, uint8_t attr);
// Runs the door under the error trap; a door that returns ends as EndDoor("N").
int RunDoor(void (*door)());

// watch.cpp: carrier, inactivity and time limit.
void ArmCarrierEvent(bool armed);
void CarrierSafePoint();  // delivers a raised carrier-lost event when it is armed
[[noreturn]] void OnCarrierLost();

// text.cpp: texts as the configuration and the drop files give them.
std::string Trim(const std::string& text);       // leading and trailing blanks removed
std::string TrimLeading(const std::string& text);  // leading blanks removed
std::string UpperCase(const std::string& text);  // a-z only
bool AllDigits(const std::string& text);         // 0-9 alone, at least one
// The number a text starts with, rounded to the nearest whole number, halves to even; 0 when none.
double DropLineValue(const std::string& text);
int16_t DropLineNumber(const std::string& text);
int32_t DropLineNumber32(const std::string& text);
int32_t RoundHalfEven(double value);
double RoundToEven(double value);  // the nearest whole number, halves to the even one
// A count held at the ends of the field it goes into, instead of wrapping round.
template <typename Field>
Field HeldTo(int64_t value) {
  return static_cast<Field>(
      std::clamp<int64_t>(value, std::numeric_limits<Field>::min(), std::numeric_limits<Field>::max()));
}
int16_t MinuteOfDay(const std::string& hhmm);   // hh x 60 + mm of a time text
std::string ClockHhmm();                         // the clock's hh:mm
uint16_t KeyCode(const std::string& key);        // first two bytes, little-endian

// charset.cpp: the caller's character set (CallerUtf8) and the local screen's
// CP437. A text from a file is UTF-8 when it is valid UTF-8, else CP437.
bool ValidUtf8(const std::string& text);
size_t Utf8SequenceLength(uint8_t lead);  // bytes of the sequence a lead byte starts; 0 for none
std::string Cp437ToUtf8(const std::string& text);
std::string Utf8ToCp437(const std::string& text);  // '?' for a character CP437 lacks
std::u32string CodePoints(const std::string& fileText);
std::u32string CallerCodePoints(const std::string& callerText);
std::u32string Folded(std::u32string text);  // case-blind: ASCII and the Latin letters of CP437
bool BeginsFolded(const std::string& fileText, const std::u32string& folded);  // Folded(CodePoints(fileText)) starts so
bool EncodeCp437(const std::u32string& text, std::string& out);  // false when CP437 lacks a character
std::string EncodeUtf8(const std::u32string& text);
std::string CallerFromFile(const std::string& fileText);    // in the caller's set
// In the caller's set, upper-cased where that set has the capital (ASCII and
// the Latin letters: zoë is ZOË for a UTF-8 caller, ZOë for a CP437 one).
std::string CallerUpperCase(const std::string& fileText);
std::string LocalFromFile(const std::string& fileText);     // in CP437, for the local screen
std::string Utf8FromFile(const std::string& fileText);      // in UTF-8, for a terminal of today
// A setting's word for a character set, in any case: cp437, utf8 (or utf-8), auto.
enum class CharsetWord { kUnset, kCp437, kUtf8, kAuto, kOther };
CharsetWord CharsetNamed(const std::string& word);
std::string LocalFromCaller(const std::string& callerText);  // in CP437, for the local screen
std::string CallerFromLocal(const std::string& localText);   // the local screen's CP437 in the caller's set
size_t CallerChars(const std::string& callerText);          // characters, not bytes
size_t CallerCharStart(const std::string& callerText, size_t chars);  // the byte where a character starts
// The terminal columns the first chars characters take (a wide letter two,
// a combining mark none); all of them without chars.
size_t CallerColumns(const std::string& callerText, size_t chars = SIZE_MAX);
std::string Utf8FromCaller(const std::string& callerText);  // what the caller typed, in UTF-8, to store
// UTF-8 text for a sysop's terminal or log: control characters shown as ^X
// (^? for DEL, M-^X for the C1 controls), so that none acts on the terminal.
std::string VisibleControls(const std::string& utf8);

// startup.cpp: start-up and configuration.
void InitDoor();
// A routine InitDoor runs as soon as the configuration file is read, before
// the drop file (not in a check): a door removes there what an earlier call
// left for the next door, before anything of this call can fail.
void OnConfigurationRead(void (*step)());
bool TailSaysLocal();  // "LOCAL" on the command line
void OpenPort();       // the port as start-up opens it, with the FOSSIL answer check
int16_t HandedOverPort();  // the port of the line the BBS hands over ("/FD"): 1 for a drop file's 0

// exit.cpp
[[noreturn]] void EndDoor(const std::string& mode);

// input.cpp: line input.
void GetInput(int16_t maxLen, int32_t timeout, int16_t echoFore, int16_t echoBack, int16_t autoReturn,
              const std::string& prompt, int16_t promptFore, int16_t promptBack, int16_t promptRow,
              int16_t promptCol, int16_t echo);

// watch.cpp (continued)
void CheckTime(int32_t& lastKeyTime);
bool InPortRefreshWindow(int32_t idleSeconds);
int32_t SecondsSince(int32_t start);  // seconds of the clock since then, midnight passed or not
// One look of the watch between two waits for input: the time limit, the
// inactivity time-out and the port refresh (CheckTime), the status line when
// it is due, and a raised carrier-lost event. Any of them may end the call.
void WatchPass();
// What can change within the clock second a WatchPass looked in, when only
// the caller has typed since: a monitor that attached, a hang-up or a signal.
void WatchEvents();
// How long a wait for input may sleep before the next thing falls due: the
// inactivity time-out, the port refresh windows, the minute the caller's
// time runs out, the status line of a shown console, and an input's own
// time-out of limit seconds from startTime (0: none). At least 1.
int32_t SecondsToSleep(int32_t startTime, int32_t limit);

// pressenter.cpp
void PressEnter();

// keys.cpp: one key at a time, inside the watch.
enum class KeyName : uint8_t {
  kNone,       // no key: the wait ran out
  kCharacter,  // a character, in DoorKey::ch
  kEnter, kBackspace, kTab, kEscape,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12
};
struct DoorKey {
  KeyName name = KeyName::kNone;
  char32_t ch = 0;  // for kCharacter: the character as a Unicode code point (a control key: its code, 1 to 31)
  bool operator==(const DoorKey&) const = default;
};
constexpr int32_t kWaitForever = -1;
// The next key the caller (or the sysop at the local keyboard) presses,
// waiting at most waitMs milliseconds: 0 takes only a key that is there,
// kWaitForever waits as long as the call lasts. The time limit, the
// inactivity time-out, carrier, signals, the sysop's keys and the monitor
// go on while it waits, and may end the call.
DoorKey GetKey(int32_t waitMs = kWaitForever);
std::string KeyLabel(const DoorKey& key);  // "F1", "Up", "Enter", or the character in UTF-8
// Shows the prompt (with markup) and waits for one of keys (UTF-8 text, any
// case); Enter gives enterKey when it is not 0. Any other key rings the
// bell. The key chosen is echoed and a line break follows; the result is
// the key as keys spells it.
char32_t HotKeyPrompt(const std::string& prompt, const std::string& keys, char32_t enterKey = 0);

// shared.cpp: a file the door's nodes share, read, changed and written back
// whole under a lock that every door of the kit respects (held on the file
// PATH.lock beside it). The wait for another node's lock is inside the
// watch; a lock held for kSharedLockSeconds is error 70.
constexpr int kSharedLockSeconds = 10;
std::string LockShared(const std::string& path);  // the file's bytes, "" when it is not there yet
// Replaces the file whole (a new file renamed over it: never torn) and
// releases the lock; takes the lock first when this door does not hold it.
void WriteShared(const std::string& path, const std::string& bytes);
void UnlockShared(const std::string& path);       // releases the lock without writing
std::string ReadShared(const std::string& path);  // the bytes without the lock: a whole file, "" when none

// doorlog.cpp: the door's own log, time-stamped lines for the sysop.
void OpenDoorLog(const std::string& path);
// Appends "YYYY-MM-DD HH:MM:SS node N  text" in one write; control
// characters in the text are shown as ^X. A log that cannot be written is
// noted once in PORTAL.ERR, and the call goes on.
void DoorLog(const std::string& text);

// session.cpp
const char* KitVersion();  // the version of the kit the door was linked with (PORTALKIT_VERSION)

// sysop.cpp: the sysop's keys while GetInput waits.
struct SysopKeyResult {
  enum { kContinue, kFinish, kReturn } action = kContinue;
  std::string result;  // for kFinish and kReturn: what InputLine becomes
};
SysopKeyResult SysopKey(const std::string& key);

// check.cpp: a door's --check runs start-up as the BBS would, looking only:
// nothing is written, no terminal or line is taken, and each finding is a
// line on standard output. A problem is one sentence with its fix.
struct RuntimeError;
struct DosWriteCheck;
enum class DosWriteWay;
extern bool CheckingOnly;  // a stop is thrown as its RuntimeError, and nothing is logged
struct CheckReach {
  bool configuration = false;  // its lines are in the session
  bool caller = false;         // so is the caller
};
CheckReach CheckDoor();  // the framework's share of the check
void CheckOk(const std::string& finding);
void CheckNote(const std::string& sentence);     // the door runs, but the sysop should know
void CheckProblem(const std::string& sentence);  // the door would stop
// A note when a file beside found differs from its name in case alone: why
// the door takes found, and what the other may be.
void CheckCaseTwin(const std::string& found, const std::string& why, const std::string& other);
void CheckFailure(const RuntimeError& e);        // a stop, with the fix for the step it came from
inline constexpr const char* kReadAccessFix = "give the door's user read access to it";  // for a file it cannot read
[[noreturn]] void CheckStop(const std::string& sentence);  // a stop that only a check meets, said whole
std::string WriteProblemSentence(const DosWriteCheck& check, const std::string& what);  // what: "for the copy"
bool CheckWritable(const std::string& path, DosWriteWay way, const std::string& what);  // a problem when not
// The steps of start-up, as InitDoor reaches them while it checks.
void CheckSaysConfiguration(const std::string& name, bool localCall);
void CheckSaysDropFile();
void CheckSaysLog();
bool CheckSaysConsole(bool typedLocal);  // whether a console would be attached
void CheckSaysLine(bool nobodyAtConsole);
int CheckVerdict();  // the last line, and the exit code: 0 when the door would run, 1 when it would stop

}  // namespace portal
