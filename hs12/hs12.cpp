// Handle Switch: the caller picks, from the aliases the sysop granted in
// names.dat, the name the next door sees in its drop file.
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
// has none. Case is ignored.
bool GrantsTo(const std::string& line, const std::string& wanted) {
  if (Trim(CallerSession.FullName).empty()) return false;
  std::string upper = UpperCase(line);
  size_t start = upper.find_first_not_of(' ');
  return start != std::string::npos && upper.compare(start, wanted.size(), UpperCase(wanted)) == 0;
}

std::string CallersPrefix() { return CallerSession.FullName + " - "; }

// The caller's grant lines, listed for them.
bool ListGrants() {
  ErrorTrap trap(kListingGrants);
  bool hasGrant = false;
  for (const std::string& line : DosOpenInput(kGrants).lines) {
    if (!GrantsTo(line, CallersPrefix())) continue;
    hasGrant = true;
    Say(UpperCase(line));
  }
  return hasGrant;
}

// The typed alias may be the start of a granted one.
bool Granted(const std::string& alias) {
  ErrorTrap trap(kCheckingGrant);
  for (const std::string& line : DosOpenInput(kGrants).lines)
    if (GrantsTo(line, CallersPrefix() + alias)) return true;
  return false;
}

std::string AskForAlias() {
  Say("");
  Say(kBanner);
  Say(kCredit);
  GetInput(0, 0, 3, 0, 0, kPrompt, 3, 0, 0, 0, 1);
  return TrimLeading(CallerSession.InputLine);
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
  InitDoor();
  if (s.ConfigPath.empty()) NeedsConfiguration();
  ClrScr(0);
  Say("");
  bool hasGrant = ListGrants();
  std::string source;
  {
    ErrorTrap trap(kReadingSource);
    source = DosReadFile(s.ConfigLine3);
  }
  std::string chosen;
  if (hasGrant) {
    std::string alias = AskForAlias();
    if (!alias.empty() && Granted(alias)) chosen = alias;
  }
  {
    ErrorTrap trap(kWritingTarget);
    std::string why;
    DosWriteFile(s.ConfigLine4, CopyForNextDoor(s.ConfigLine3, source, chosen, &why));
    if (!why.empty()) LogFailure(5, kWritingTarget, s.ConfigLine3 + ": " + why);
  }
  EndDoor("N");
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  return RunDoor(HandleSwitch);
}
