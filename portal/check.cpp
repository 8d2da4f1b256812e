// A door's --check: start-up as the BBS would run it, looking only. Each finding
// is a line on standard output; a problem is one sentence with its fix.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <new>

#include "getsys/getsys.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

// Runs the door's own start-up and prints what it finds instead of starting a call. CheckDoor sets
// this flag before InitDoor, which makes ReportError and StopDoor throw and LogFailure print a
// note, then turns a caught failure into a problem line. The CheckSays functions report from
// CallerSession, so the fields they name must be filled first. Only CheckProblem raises the count
// that CheckVerdict, called last, makes into the exit status; notes leave the verdict alone.
bool CheckingOnly = false;

namespace {

int problems = 0;
constexpr int16_t kSaidWhole = 0;  // no error number: CheckStop's sentence carries its fix
// Filled in as the configuration and the caller become known, and returned by CheckDoor even when
// start-up failed part of the way.
CheckReach reach;

// Drop-file text may hold control characters meant for the sysop's terminal.
void Print(const char* mark, const std::string& text) {
  std::string line = std::string(mark) + VisibleControls(text) + "\n";
  fwrite(line.data(), 1, line.size(), stdout);
}

// The wording of the detail is the only sign used here, so these phrases must match the ends of
// the messages that carry them.
bool EndsInAKind(const std::string& detail) {
  for (const char* kind : {"a directory", "a pipe", "a character device", "a block device", "not a regular file"})
    if (EndsWith(detail, kind)) return true;
  return false;
}

// What to do about a stop, by the step it came from.
std::string FixFor(const RuntimeError& e, int16_t location) {
  if (e.number == 70) return kReadAccessFix;
  if (e.number == 75 || EndsInAKind(e.detail)) return "make it a plain file";
  switch (location) {
    case 10:
      return e.number == 62 ? "the configuration needs four lines: the drop file, the BBS's name, the source and the target"
                            : "give the configuration file's path as the first word after the door's name";
    case 11: case 90: case 9907: return "";  // these say what to do themselves
    case 60: return "set PCBDAT to PCBOARD.DAT's path, or put PCBOARD.DAT beside the drop file";
    case 70: case 100:
      return "check PCBOARD.DAT line 29 (and PORTAL_DRIVE_X for its drive letter), and the caller's record number the "
             "BBS writes";
    default: break;
  }
  if (e.number == 53 || e.number == 76)
    return "check configuration line 1, and that the BBS writes the drop file there before it starts the door";
  return "check the BBS's drop-file settings";
}

std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string CallerLine() {
  const SessionRecord& s = CallerSession;
  // A name of blanks counts as no name. Names are turned into UTF-8 for the output, while the
  // alias is compared with the name before conversion.
  std::string name = Trim(s.FullName).empty() ? "nobody (the drop file gives no name)" : Utf8FromFile(Trim(s.FullName));
  if (!Trim(s.Alias).empty() && Trim(s.Alias) != Trim(s.FullName)) name += " (alias " + Utf8FromFile(Trim(s.Alias)) + ")";
  return "caller: " + name + ", " + (s.LocalOnly == 1 ? "a local call" : "a remote call") + ", " +
         std::to_string(s.StartMinutesLeft) + " minutes left, security level " + std::to_string(s.SecurityLevel) +
         (s.AnsiMode ? ", ANSI" : ", no ANSI");
}

bool WrittenBack(int16_t kind) { return kind != 0 && kind != 9 && kind != 11; }

void CheckWriteBack() {
  const SessionRecord& s = CallerSession;
  if (!WrittenBack(s.DropType)) return;
  // Kinds 1 and 2 are tested for writing in place and bring in the users file, kind 2 PCBOARD.SYS
  // as well; the other kinds are tested for replacement. The results of CheckWritable can be
  // ignored because it has already printed and counted a failure, so one run can show several.
  bool records = s.DropType == 1 || s.DropType == 2;
  CheckWritable(s.DropPath, records ? DosWriteWay::kInPlace : DosWriteWay::kReplaced,
                "for the drop file's write-back at the end");
  if (s.DropType == 2) CheckWritable(PcboardSysBesideUsersSys(), DosWriteWay::kInPlace, "for PCBOARD.SYS's write-back");
  if (records) CheckWritable(s.UsersFilePath, DosWriteWay::kInPlace, "for the users file's write-back");
}

// Reads nothing itself: the lines state what start-up has done, so this may run only after the
// users record was read.
void CheckPcboardFamily() {
  const SessionRecord& s = CallerSession;
  if (s.DropType != 1 && s.DropType != 2) return;
  CheckOk("PCBOARD.DAT: found as " + DosFullPath(PcboardDatPath()) + "; line 29 names the users file " +
          s.UsersFilePath);
  CheckOk("users file: record " + std::to_string(s.UserRecord) + " of " + DosFullPath(s.UsersFilePath) + " read");
}

void CheckCharset() {
  std::string want = DosEnviron("PORTAL_CHARSET");
  switch (CharsetNamed(want)) {
    case CharsetWord::kUnset: case CharsetWord::kCp437: return CheckOk("caller's character set: CP437");
    case CharsetWord::kUtf8: return CheckOk("caller's character set: UTF-8");
    case CharsetWord::kAuto: return CheckOk("caller's character set: asked of the caller's terminal at the start");
    case CharsetWord::kOther: break;
  }
  // A note and not a problem, because an unknown word does not stop the door.
  CheckNote("PORTAL_CHARSET=" + want + " is not cp437, utf8 or auto, so the door speaks CP437: give one of these");
}

}  // namespace

void CheckOk(const std::string& finding) { Print("  ok       ", finding); }

void CheckSaysLog() {
  DosWriteCheck log = DosWriteProblem("PORTAL.ERR", DosWriteWay::kAppended);
  if (log.problem == DosWriteCheck::kNone) return CheckOk("error log: " + DosFullPath("PORTAL.ERR") + " can be written");
  CheckNote(WriteProblemSentence(log, "for the error log") +
            " (until then the door's failures go to standard error only)");
}

// The door reads a file as the configuration names it, also when another
// whose name differs in case alone lies beside it: that one is named.
void CheckCaseTwin(const std::string& found, const std::string& why, const std::string& other) {
  if (std::string twin = DosCaseTwin(found); !twin.empty())
    CheckNote(found + " and " + twin + " differ only in case: the door takes " + found + ", " + why +
              "; the other may be " + other);
}

void CheckNote(const std::string& sentence) { Print("  note     ", Sentence(sentence)); }

void CheckProblem(const std::string& sentence) {
  ++problems;
  Print("  PROBLEM  ", Sentence(sentence));
}

// Does not return. Under InitDoor the throw ends the checking at this point, and CheckDoor prints
// the sentence as the problem.
void CheckStop(const std::string& sentence) { throw RuntimeError{kSaidWhole, sentence}; }

void CheckFailure(const RuntimeError& e) {
  // TrapLocation still names the step that failed, because ErrorTrap does not restore it while an
  // exception unwinds.
  std::string fix = e.number == kSaidWhole ? "" : FixFor(e, TrapLocation);
  std::string detail = e.detail.empty() ? ErrorMessage(e.number) : e.detail;
  CheckProblem(fix.empty() ? detail : detail + ": " + fix);
}

// The argument what is a phrase such as "for the error log", set into the middle of the sentence,
// so it must read on after a path or the word folder.
std::string WriteProblemSentence(const DosWriteCheck& c, const std::string& what) {
  const std::string grant = "give the door's user write access to it";
  switch (c.problem) {
    case DosWriteCheck::kNone: return "";
    case DosWriteCheck::kNoFolder: return "the folder " + c.path + " " + what + " does not exist: create it";
    case DosWriteCheck::kNotAFolder: return c.path + ", the folder " + what + ", is " + c.why + ": make it a folder";
    case DosWriteCheck::kFolderLocked: return "the folder " + c.path + " " + what + " is not writable (" + c.why + "): " + grant;
    case DosWriteCheck::kNotAFile: return c.path + ", the file " + what + ", is " + c.why + ": make it a plain file";
    case DosWriteCheck::kFileLocked: return c.path + ", the file " + what + ", is not writable (" + c.why + "): " + grant;
    case DosWriteCheck::kNoFile: return c.path + ", the file " + what + ", is gone (" + c.why + "): check that the BBS writes it";
    case DosWriteCheck::kBadPath: return c.why + ", in the path " + what + ": set it";
  }
  return "";
}

// False means the problem is already printed and counted; a caller that reported it again would
// count it twice.
bool CheckWritable(const std::string& path, DosWriteWay way, const std::string& what) {
  DosWriteCheck c = DosWriteProblem(path, way);
  if (c.problem == DosWriteCheck::kNone) return true;
  CheckProblem(WriteProblemSentence(c, what));
  return false;
}

void CheckSaysConfiguration(const std::string& name, bool localCall) {
  const SessionRecord& s = CallerSession;
  std::string dropLine = Trim(DosOpenInput(name).lines.at(0));
  std::string lines = localCall ? "a local call takes only its lines 3 and 4"
                                : "drop file " + dropLine + ", BBS name \"" + s.BbsName + "\"";
  reach.configuration = true;
  reach.caller = localCall;
  CheckOk("configuration: " + DosFullPath(name) + ": " + lines + ", lines 3 and 4 \"" + s.ConfigLine3 + "\" and \"" +
          s.ConfigLine4 + "\"");
}

void CheckSaysDropFile() {
  const SessionRecord& s = CallerSession;
  std::string found = DosFullPath(s.DropPath);
  CheckOk("drop file: " + DropKindName(s.DropType) + ", found as " + found);
  CheckCaseTwin(found, "as configuration line 1 names it", "an earlier call's, left there: remove the one the BBS does not write");
  reach.caller = true;
  CheckOk(CallerLine());
  CheckPcboardFamily();
  CheckWriteBack();
}

// A complaint is reported ahead of the attached state, yet the result is still whether a console
// would attach. Nothing here counts as a problem.
bool CheckSaysConsole(bool typedLocal) {
  ConsoleCheck c = ConWouldAttach(typedLocal);
  if (!c.complaint.empty()) CheckNote(c.complaint + ": the call would run without the sysop's console");
  else if (c.attached) CheckOk("console: " + c.console);
  else CheckOk("console: " + c.console + "; the call runs headless");
  MonitorCheck m = MonWouldListen();
  if (m.note.empty()) CheckOk("monitor: " + m.socket);
  else CheckNote(m.note);
  return c.attached;
}

void CheckSaysLine(bool nobodyAtConsole) {
  const SessionRecord& s = CallerSession;
  if (nobodyAtConsole)
    CheckProblem("a local call needs the sysop's terminal: run the door from one with LOCAL, or name it in PORTAL_CONSOLE");
  else if (s.LocalOnly == 0 && s.ConnectSpeed == "LOCAL")
    CheckOk("the drop file calls the call local, and without a console it runs on the line as a caller's");
  if (s.LocalOnly == 0) {
    CommLineCheck line = CommLineOf(s.FossilMode == 1 ? HandedOverPort() : s.CommPort, s.FossilMode == 1);
    if (!line.problem.empty()) CheckProblem(line.problem);
    else CheckOk("caller's line: " + line.line);
    if (s.FossilMode == 0 && line.problem.empty())
      CheckNote("without /FD the door talks to the caller on a serial port: under a BBS that hands the caller over, "
                "start it with /FD");
    CheckCharset();
  }
  CheckSaysLog();
}

[[gnu::cold]] CheckReach CheckDoor() {
  CheckingOnly = true;
  char here[PATH_MAX];
  Print("", "Checking " + DosProgramName() + " " + DosCommandTail() + " in " + (getcwd(here, sizeof here) ? here : ".") +
                ", as the BBS would start it there:");
  try {
    InitDoor();
  } catch (const RuntimeError& e) {
    CheckFailure(e);
  } catch (const std::bad_alloc&) {
    CheckFailure(RuntimeError{7, ""});
  }
  return reach;
}

int CheckVerdict() {
  if (problems == 0) Print("", "The door would run.");
  else Print("", "The door would stop: " + std::to_string(problems) + (problems == 1 ? " problem." : " problems."));
  // Pushes the buffered lines out now, so the report does not depend on how the process ends.
  fflush(stdout);
  return problems == 0 ? 0 : 1;
}

}  // namespace portal
