// Handle Switch: the caller picks, from the aliases the sysop granted in
// names.dat, the name the next door sees in its drop file.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "hs12/hs12.h"
#include "portalkit.h"

using namespace portal;

namespace {

const char* const kBanner = "HS12, Handle Switch v1.2";
const char* const kCredit = "A PortalKit door - aliases are granted by your sysop";
const char* const kPrompt = "Name to play (ENTER for your log on name) > ";
const char* const kGrants = "names.dat";

// Location numbers of the application's own steps, for the error report.
enum : int16_t { kListingGrants = 400, kReadingSource = 410, kCheckingGrant = 420, kWritingTarget = 430 };

void Say(const std::string& text) { Display(text, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1); }

// A grant line reads "log-on name - alias". It is the caller's when it begins
// with the caller's name, so one caller's name inside another's (JOHN SMITH in
// BIGJOHN SMITH) does not carry the other's grants; a caller without a name
// has none. The names.dat line, the drop file's name and what the caller
// typed may each be CP437 or UTF-8: they are compared as characters, case
// ignored for ASCII and the Latin letters of CP437.
bool GrantsTo(const std::string& line, const std::u32string& wanted) {
  if (Trim(CallerSession.FullName).empty()) return false;
  size_t start = line.find_first_not_of(' ');
  return start != std::string::npos && BeginsFolded(line.substr(start), wanted);
}

std::u32string WithoutBlanks(const std::u32string& text) {
  size_t first = text.find_first_not_of(U' ');
  return first == std::u32string::npos ? U"" : text.substr(first, text.find_last_not_of(U' ') - first + 1);
}

// Without the blanks round it: a BBS that gives a handle alone as the first
// of two name lines leaves a blank after it.
std::u32string CallersPrefix() { return Folded(CodePoints(Trim(CallerSession.FullName) + " - ")); }

// The caller's grant lines, listed for them.
bool ListGrants() {
  ErrorTrap trap(kListingGrants);
  bool hasGrant = false;
  const std::u32string prefix = CallersPrefix();
  for (const std::string& line : DosOpenInput(kGrants).lines) {
    if (!GrantsTo(line, prefix)) continue;
    hasGrant = true;
    Say(CallerUpperCase(line));
  }
  return hasGrant;
}

// Only a whole granted alias is granted, in any case: a start of one
// ("ADMIN" of "ADMINISTRATOR'S HELPER") is a name the sysop never wrote.
// Gives the grant's own spelling, as names.dat holds it; empty for none.
std::u32string Granted(const std::string& alias) {
  ErrorTrap trap(kCheckingGrant);
  const std::u32string prefix = CallersPrefix();
  const std::u32string wanted = Folded(WithoutBlanks(CallerCodePoints(alias)));
  for (const std::string& line : DosOpenInput(kGrants).lines) {
    if (!GrantsTo(line, prefix)) continue;
    std::u32string granted = WithoutBlanks(CodePoints(TrimLeading(line)).substr(prefix.size()));
    if (!granted.empty() && Folded(granted) == wanted) return granted;
  }
  return U"";
}

// The next door reads the copy in the source's character set: CP437, as
// DOS doors do, unless the source is UTF-8 with more than ASCII in it, or
// PORTAL_DROP_CHARSET says utf8.
bool SourceIsUtf8(const std::string& source) {
  CharsetWord set = CharsetNamed(DosEnviron("PORTAL_DROP_CHARSET"));
  if (set == CharsetWord::kUtf8) return true;
  if (set == CharsetWord::kCp437) return false;
  return ValidUtf8(source) &&
         std::any_of(source.begin(), source.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

// The chosen alias as the copy holds it; false when its set cannot.
bool AliasForSource(const std::u32string& chars, const std::string& source, std::string& inSource) {
  if (!SourceIsUtf8(source)) return EncodeCp437(chars, inSource);
  inSource = EncodeUtf8(chars);
  return true;
}

// As the caller typed it, or, where the copy's set lacks a letter the caller
// typed (Ë), as the grant spells it (Zoë); false when neither fits.
bool ChosenForSource(const std::string& typed, const std::u32string& grant, const std::string& source,
                     std::string& inSource) {
  return AliasForSource(WithoutBlanks(CallerCodePoints(typed)), source, inSource) ||
         AliasForSource(grant, source, inSource);
}

std::string AskForAlias() {
  Say("");
  Say(kBanner);
  Say(kCredit);
  GetInput(0, 0, 3, 0, 0, kPrompt, 3, 0, 0, 0, 1);
  return TrimLeading(CallerSession.InputLine);
}

// The copy for the next door, on every way out: the chosen name once the
// caller has chosen; before that (a hang-up, the time, the sysop's F8, an
// error) the source with the caller's own name. When not even that can be
// written, an earlier call's copy must not stay for the next door to take
// as this caller's.
struct CopyForThisCall {
  enum { kNotWritten, kWritten, kFailed } state = kNotWritten;
  bool sourceRead = false;
  std::string source;  // configuration line 3's file, as read before the caller chose
  RuntimeError failure{0, ""};
  std::string setAside;  // an earlier call's copy, under its hidden name until the end
} copy;

void ReadSource() {
  ErrorTrap trap(kReadingSource);
  copy.source = DosReadFile(CallerSession.ConfigLine3);
  copy.sourceRead = true;
}

void WriteCopy(const std::string& chosen) {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(kWritingTarget);
  copy.state = CopyForThisCall::kFailed;
  std::string why;
  try {
    DosWriteFile(s.ConfigLine4, CopyForNextDoor(s.ConfigLine3, copy.source, chosen, &why));
  } catch (const RuntimeError& e) {
    copy.failure = e;
    throw;
  }
  copy.state = CopyForThisCall::kWritten;
  if (!why.empty()) LogFailure(5, kWritingTarget, s.ConfigLine3 + ": " + why);
}

void RemoveEarlierCopy() {
  const std::string& target = CallerSession.ConfigLine4;
  try {
    if (DosRemoveFile(target))
      LogFailure(copy.failure.number, kWritingTarget,
                 target + ": removed, so that the next door does not take an earlier call's copy for this one: " +
                     copy.failure.detail);
  } catch (const RuntimeError& e) {
    LogFailure(e.number, kWritingTarget, "an earlier call's copy stays: " + e.detail);
  }
}

// An earlier call's copy goes before anything of this call can fail, so that
// even a door killed outright leaves the next door no other caller's name.
// A target that is the source or the drop file itself is theirs, not a copy.
// It is set aside under a hidden name, which is quick, and removed at the end.
void RemoveEarlierCopyFirst() {
  const SessionRecord& s = CallerSession;
  try {
    std::string earlier = s.ConfigLine4.empty() ? "" : DosExistingFile(s.ConfigLine4);
    bool dropFileApart = !s.DropPath.empty() && s.DropPath != s.ConfigLine3;
    if (earlier.empty() || DosSamePath(earlier, s.ConfigLine3) || (dropFileApart && DosSamePath(earlier, s.DropPath)))
      return;
    try {
      copy.setAside = DosSetAside(earlier);
    } catch (const RuntimeError&) {
      DosRemoveFile(earlier);  // the hidden name is taken by something else
    }
  } catch (const RuntimeError& e) {
    LogFailure(e.number, kWritingTarget, "an earlier call's copy stays: " + e.detail);
  }
}

void RemoveSetAside() {
  if (copy.setAside.empty()) return;
  try {
    DosRemoveFile(std::exchange(copy.setAside, ""));
  } catch (const RuntimeError& e) {
    LogFailure(e.number, kWritingTarget, "an earlier call's copy, set aside, stays: " + e.detail);
  }
}

void CopyAtTheEnd() {
  RemoveSetAside();
  if (copy.state == CopyForThisCall::kWritten || CallerSession.ConfigLine4.empty()) return;
  if (copy.state == CopyForThisCall::kNotWritten) {
    try {
      if (!copy.sourceRead) ReadSource();
      return WriteCopy("");
    } catch (const RuntimeError& e) {
      copy.failure = e;
      if (copy.state == CopyForThisCall::kFailed) LogFailure(e.number, kWritingTarget, e.detail);
    }
  }
  RemoveEarlierCopy();
}

// The copy for the next door could not be written: the caller and the log
// are told, and the call ends as any other, with the drop file written back.
[[noreturn]] void CopyNotWritten(const RuntimeError& e) {
  LogFailure(e.number, kWritingTarget, e.detail);
  Display("Sorry, the door has to stop: " + ErrorMessage(e.number) + ".", 12, 0, 0, 1, 0, 0, 1, 0, 0, 0);
  DosPause(2, true);
  EndDoor("N");
}

// Looked at before the caller is asked: a caller who chooses and is only
// then told that the copy cannot be written chose for nothing.
void CopyCanBeWritten() {
  if (CallerSession.ConfigLine4.empty()) return;
  try {
    DosRequireReplaceable(CallerSession.ConfigLine4);
  } catch (const RuntimeError& e) {
    copy.state = CopyForThisCall::kFailed;
    copy.failure = e;
    CopyNotWritten(e);
  }
}

// "hs12 LOCAL" alone has no configuration, so no source or target file.
[[noreturn]] void NeedsConfiguration() {
  const char* const sentence =
      "Handle Switch needs its configuration file for the source and target files: "
      "start it as hs12 <configuration file> LOCAL.";
  Display(sentence, 12, 0, 0, 1, 0, 0, 1, 0, 0, 0);
  DosTellSysop(sentence, true);
  DosPause(3, true);
  EndDoor("N");
}

void HandleSwitch() {
  SessionRecord& s = CallerSession;
  s.DoorName = "Handle Switch";
  s.DoorVersion = "1.2";
  DosAtEnd(CopyAtTheEnd);
  OnConfigurationRead(RemoveEarlierCopyFirst);
  InitDoor();
  if (s.ConfigPath.empty()) NeedsConfiguration();
  ClrScr(0);
  CopyCanBeWritten();
  Say("");
  bool hasGrant = ListGrants();
  ReadSource();
  std::string chosen;
  if (hasGrant) {
    std::string alias = AskForAlias();
    std::u32string grant = alias.empty() ? U"" : Granted(alias);
    if (!grant.empty() && !ChosenForSource(alias, grant, copy.source, chosen)) {
      Say("The next door cannot take that name: you play under your log-on name.");
      chosen.clear();
    }
  }
  try {
    WriteCopy(chosen);
  } catch (const RuntimeError& e) {
    CopyNotWritten(e);
  }
  EndDoor("N");
}

// ---- hs12 --check: the application's own files ----

// The alias of a grant line: what follows the first " - ".
std::string AliasOfGrant(const std::string& line) {
  size_t dash = line.find(" - ");
  return dash == std::string::npos ? "" : Trim(line.substr(dash + 3));
}

void CheckAliasFitsTheCopy(const std::string& alias, const std::string& source) {
  const std::string& path = CallerSession.ConfigLine3;
  std::string inSource, why;
  if (!AliasForSource(CodePoints(alias), source, inSource))
    return CheckNote("the grant " + Utf8FromFile(alias) + " has a character the copy's set cannot hold, so the caller "
                     "would play under the log-on name: set PORTAL_DROP_CHARSET=utf8 if the next door reads UTF-8");
  CopyForNextDoor(path, source, inSource, &why);
  if (!why.empty()) CheckNote(path + ": " + why);
}

// names.dat's lines for the check; false, with the problem said, when the
// door could not read them.
bool CheckGrantsFileOpens(std::vector<std::string>& lines) {
  std::string why, path = DosFullPath(kGrants);
  if (!DosFileOpens(kGrants, why)) {
    CheckProblem(why + ": " + (EndsWith(why, "Permission denied")
                                   ? std::string(kReadAccessFix)
                                   : "names.dat belongs in the door's folder " + path.substr(0, path.rfind('/')) +
                                         ", one grant per line as LOG-ON NAME - ALIAS (it may be empty)"));
    return false;
  }
  try {
    lines = DosOpenInput(kGrants).lines;
  } catch (const RuntimeError& e) {
    CheckProblem(e.detail + ": names.dat must be a plain file of grants, one per line as LOG-ON NAME - ALIAS");
    return false;
  }
  CheckCaseTwin(path, "the name it reads grants from", "grants the sysop meant: keep them in one names.dat");
  return true;
}

// Without the drop file's caller the grants cannot be matched: names.dat
// is looked at all the same.
void CheckGrantsFile() {
  std::vector<std::string> lines;
  if (!CheckGrantsFileOpens(lines)) return;
  CheckOk("names.dat: found as " + DosFullPath(kGrants) + ", " + std::to_string(lines.size()) +
          (lines.size() == 1 ? " line" : " lines") + "; whose grants are the caller's needs the drop file");
}

void CheckGrants(const std::string* source) {
  std::string path = DosFullPath(kGrants);
  std::vector<std::string> lines, aliases;
  if (!CheckGrantsFileOpens(lines)) return;
  const std::u32string prefix = CallersPrefix();
  for (const std::string& line : lines)
    if (GrantsTo(line, prefix)) aliases.push_back(AliasOfGrant(line));
  std::string caller = Utf8FromFile(Trim(CallerSession.FullName));
  std::string found = "names.dat: found as " + path;
  if (aliases.empty()) return CheckOk(found + "; no grant for " + caller + ", who plays under the log-on name unasked");
  std::string list;
  for (const std::string& alias : aliases) list += (list.empty() ? "" : ", ") + Utf8FromFile(alias);
  CheckOk(found + "; " + std::to_string(aliases.size()) + (aliases.size() == 1 ? " grant" : " grants") + " for " +
          caller + ": " + list);
  if (source)
    for (const std::string& alias : aliases) CheckAliasFitsTheCopy(alias, *source);
}

bool CheckSource(std::string& source) {
  const std::string& path = CallerSession.ConfigLine3;
  if (path.empty()) {
    CheckProblem("configuration line 3 is empty: name the file the copy is made from there");
    return false;
  }
  try {
    source = DosReadFile(path);
  } catch (const RuntimeError& e) {
    CheckProblem(e.detail + ": " +
                 (e.number == 70 ? kReadAccessFix : "check configuration line 3, the file the copy is made from"));
    return false;
  }
  int16_t kind = DropKindOf(UpperCase(path));
  std::string as = kind != 0 ? "read as " + DropKindName(kind) : "a kind the door does not read";
  CheckOk("source: found as " + DosFullPath(path) + ", " + as + "; the copy holds the alias on " +
          WhereTheNameGoes(path));
  if (!DosSamePath(path, CallerSession.DropPath))  // the drop file's own twin is named already
    CheckCaseTwin(DosFullPath(path), "as configuration line 3 names it",
                  "an earlier call's: remove the one the BBS does not write");
  return true;
}

void CheckTarget() {
  const std::string& path = CallerSession.ConfigLine4;
  if (path.empty()) return CheckProblem("configuration line 4 is empty: name the copy for the next door there");
  if (!CheckWritable(path, DosWriteWay::kReplaced, "for the copy")) return;
  CheckOk("target: the copy for the next door is written as " + DosFullPath(path));
  if (std::string twin = DosCaseTwin(DosFullPath(path)); !twin.empty())
    CheckNote(DosFullPath(path) + " and " + twin + " differ only in case: a next door that finds its file in any "
              "case may read the one that is not this call's copy; remove " + twin);
}

[[gnu::cold]] int CheckHandleSwitch() {
  CheckReach reach = CheckDoor();
  if (!reach.configuration) {
    if (reach.caller)
      CheckProblem("Handle Switch needs its configuration file for the source and target files: check it as "
                   "hs12 --check <configuration file> LOCAL");
    return CheckVerdict();
  }
  std::string source;
  bool sourceRead = CheckSource(source);
  if (reach.caller) CheckGrants(sourceRead ? &source : nullptr);
  else CheckGrantsFile();
  CheckTarget();
  return CheckVerdict();
}

// ---- the command's own options ----

const char* const kVersion = HS12_VERSION;

void Print(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

// The guides as installed beside the door (PREFIX/share/doc/hs12/docs), else in the source.
std::string GuidesFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : "";
  std::string bin = exe.substr(0, exe.rfind('/'));
  std::string docs = bin.substr(0, bin.rfind('/')) + "/share/doc/hs12/docs";
  return access((docs + "/README.md").c_str(), R_OK) == 0 ? docs : "docs/ in the door's source";
}

void Usage() {
  Print(
      "Usage: hs12 CONFIG [LOCAL] [/FD] [/LINE=ADDRESS] [/LINEFD=N] [/CONSOLE=DEVICE] [/CHARSET=SET]\n"
      "       hs12 --check CONFIG [LOCAL] [/FD] [switches]\n"
      "       hs12 --monitor [--take] FOLDER|SOCKET\n"
      "       hs12 --monitor --list FOLDER...\n"
      "       hs12 --help | --version\n"
      "\n"
      "Handle Switch runs before another door: the caller picks, from the aliases the\n"
      "sysop granted in names.dat, the name the next door sees, and the door writes a\n"
      "copy of the next door's drop file with that name.\n"
      "\n"
      "CONFIG is the configuration file. Line 1: the drop file the BBS writes (DOOR.SYS,\n"
      "DOOR32.SYS, DORINFOx.DEF, CALLINFO.BBS, SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS,\n"
      "TRIBBS.SYS, PCBOARD.SYS or USERS.SYS); line 2: the BBS's name; line 3: the file\n"
      "the copy is made from; line 4: the copy for the next door; for GTUSER.BBS,\n"
      "lines 5 and 6: the port and the node. names.dat (one grant per line,\n"
      "LOG-ON NAME - ALIAS), the error log PORTAL.ERR and the monitor's socket\n"
      "PORTAL.MON are in the current folder.\n"
      "\n"
      "  LOCAL            a local call on this terminal, the sysop's console\n"
      "  /FD              the caller is on standard input and output, or on the line\n"
      "                   that PORTAL_LINE or PORTAL_LINE_FD names\n"
      "  /LINE=ADDRESS    connect to tcp:HOST:PORT or unix:PATH for the caller's line\n"
      "  /LINEFD=N        the caller's connection is descriptor N\n"
      "  /CONSOLE=DEVICE  the sysop's terminal (none: no local screen)\n"
      "  /CHARSET=SET     the caller's character set: cp437, utf8 or auto\n"
      "\n"
      "  --check          check the node as the BBS would start the door there, writing\n"
      "                   nothing; a line for each thing looked at: ok (fine), note\n"
      "                   (the door runs, but read it), PROBLEM (the door would stop;\n"
      "                   the sentence says the fix); exit 0 when the door would run,\n"
      "                   1 when it would stop\n"
      "  --monitor        watch a call and type the sysop's keys from any terminal of\n"
      "                   80 x 25 or more; Ctrl-] detaches; --list names the live calls\n"
      "  --help           this text\n"
      "  --version        the door's name and version\n"
      "\n"
      "A call always exits 0, however it ends; a failure is logged in PORTAL.ERR (and on\n"
      "standard error when that is not the caller's line), and the caller is told.\n"
      "An unknown option exits 2.\n"
      "\n"
      "Settings: PORTAL_LINE, PORTAL_LINE_FD, PORTAL_CONSOLE, PORTAL_CHARSET,\n"
      "PORTAL_DROP_CHARSET, PORTAL_MONITOR, PORTAL_TELNET, PORTAL_COM1 to PORTAL_COM15,\n"
      "PORTAL_DRIVE_C to PORTAL_DRIVE_Z, and the BBS's PCBDRIVE, PCBDIR, PCBNODE,\n"
      "WCNODEID, IRQ and PCBDAT.\n"
      "\n"
      "Guides for Synchronet, WWIV, ENiGMA\xc2\xbd, Mystic and Talisman: " +
      GuidesFolder() + "; the manual: man hs12.\n");
}

void SayToStderr(const std::string& sentence) {
  std::string line = "hs12: " + sentence + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
}

// An option is a word of the command's own; no call has started, so nothing is logged.
[[gnu::cold]] int OptionMain(int argc, char** argv) {
  std::string option = argv[1];
  if (option == "--help") return Usage(), 0;
  if (option == "--version") return Print(std::string("Handle Switch ") + kVersion + ", a PortalKit door\n"), 0;
  if (option == "--monitor") return MonitorMain(std::vector<std::string>(argv + 2, argv + argc));
  if (option == "--check") {
    if (argc < 3) return SayToStderr("--check needs the configuration file: hs12 --check CONFIG [switches]"), 2;
    DosKeepArguments(argc - 1, argv + 1);
    return CheckHandleSwitch();
  }
  SayToStderr("unknown option " + option + ": hs12 --help lists the options");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  if (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0) return OptionMain(argc, argv);
  return RunDoor(HandleSwitch);
}
