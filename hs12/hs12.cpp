// Handle Switch: the caller picks, from the aliases the sysop granted in
// names.dat, the name the next door sees in its drop file.
#include <algorithm>

#include "display/display.h"
#include "hs12/hs12.h"
#include "platform/platform.h"
#include "portal/session.h"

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
    Say(CallerFromFile(UpperCase(line)));
  }
  return hasGrant;
}

// The typed alias may be the start of a granted one.
bool Granted(const std::string& alias) {
  ErrorTrap trap(kCheckingGrant);
  const std::u32string wanted = CallersPrefix() + Folded(CallerCodePoints(alias));
  for (const std::string& line : DosOpenInput(kGrants).lines)
    if (GrantsTo(line, wanted)) return true;
  return false;
}

// The next door reads the copy in the source's character set: CP437, as
// DOS doors do, unless the source is UTF-8 with more than ASCII in it, or
// PORTAL_DROP_CHARSET says utf8.
bool SourceIsUtf8(const std::string& source) {
  std::string set = UpperCase(DosEnviron("PORTAL_DROP_CHARSET"));
  if (set == "UTF8" || set == "UTF-8") return true;
  if (set == "CP437") return false;
  return ValidUtf8(source) &&
         std::any_of(source.begin(), source.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

// The chosen alias as the copy holds it; false when its set cannot.
bool AliasForSource(const std::string& alias, const std::string& source, std::string& inSource) {
  std::u32string chars = CallerCodePoints(alias);
  if (!SourceIsUtf8(source)) return EncodeCp437(chars, inSource);
  inSource = EncodeUtf8(chars);
  return true;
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

void CopyAtTheEnd() {
  if (copy.state == CopyForThisCall::kWritten || CallerSession.ConfigLine4.empty()) return;
  if (copy.state == CopyForThisCall::kNotWritten) {
    try {
      if (!copy.sourceRead) ReadSource();
      return WriteCopy("");
    } catch (const RuntimeError& e) {
      copy.failure = e;
    }
  }
  RemoveEarlierCopy();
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
  InitDoor();
  if (s.ConfigPath.empty()) NeedsConfiguration();
  ClrScr(0);
  Say("");
  bool hasGrant = ListGrants();
  ReadSource();
  std::string chosen;
  if (hasGrant) {
    std::string alias = AskForAlias();
    if (!alias.empty() && Granted(alias) && !AliasForSource(alias, copy.source, chosen)) {
      Say("The next door cannot take that name: you play under your log-on name.");
      chosen.clear();
    }
  }
  WriteCopy(chosen);
  EndDoor("N");
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--monitor") return MonitorMain(std::vector<std::string>(argv + 2, argv + argc));
  return RunDoor(HandleSwitch);
}
