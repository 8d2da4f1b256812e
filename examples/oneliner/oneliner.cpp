// One-liner Wall: each caller may leave a line of at most 60 characters for
// the callers after them. Every node shows and adds to one wall, the file
// oneliners.dat in the door's folder, under an ANSI header (oneliner.ans);
// the door keeps a log for the sysop (oneliner.log).
//
//   oneliner CONFIG [/FD] ...      as the BBS starts a door of the kit
//   oneliner LOCAL                 on the sysop's own terminal
//   oneliner --check CONFIG ...    what would stop it, looked at and said
//   oneliner --monitor FOLDER      watch a call from another terminal
#include <portalkit/portalkit.h>

#include <string>
#include <vector>

namespace {

using namespace portal;

const char* const kWall = "oneliners.dat";
const char* const kHeader = "oneliner.ans";
const char* const kLog = "oneliner.log";
const char* const kFormat = "PortalKit one-liner wall 1";  // the wall's first line
constexpr size_t kShown = 10;       // one-liners on the screen
constexpr size_t kKept = 100;       // one-liners the wall keeps
constexpr int16_t kLongest = 60;    // characters in a one-liner

struct OneLiner {
  std::string name, text;  // UTF-8
};

// The wall's one-liners, oldest first. A file that is no wall is not the
// door's to change: the door stops, and the file stays as it is.
std::vector<OneLiner> WallOf(const std::string& bytes) {
  std::vector<OneLiner> wall;
  if (bytes.empty()) return wall;
  std::vector<std::string> lines, ends;
  DosSplitLines(bytes, lines, ends);
  if (lines.empty() || lines[0] != kFormat)
    DosFail(54, DosFullPath(kWall) + ": not a one-liner wall (its first line is not \"" + kFormat +
                    "\"): move it away, and the door starts a new wall");
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t tab = lines[i].find('\t');
    if (tab != std::string::npos) wall.push_back({lines[i].substr(0, tab), lines[i].substr(tab + 1)});
  }
  return wall;
}

std::string WallFile(const std::vector<OneLiner>& wall) {
  std::string bytes = std::string(kFormat) + "\r\n";
  size_t from = wall.size() > kKept ? wall.size() - kKept : 0;
  for (size_t i = from; i < wall.size(); ++i) bytes += wall[i].name + "\t" + wall[i].text + "\r\n";
  return bytes;
}

// A tab or a line end would break the wall's lines: a text keeps none.
std::string Cleaned(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return Trim(text);
}

std::string CallerName() { return Cleaned(Utf8FromFile(CallerSession.FullName)); }

void DrawWall() {
  ClrScr(0);
  ShowFile(kHeader);
  std::vector<OneLiner> wall = WallOf(ReadShared(kWall));
  if (wall.empty()) ShowLine("The wall is empty: be the first to write on it.", 7);
  for (size_t i = wall.size() > kShown ? wall.size() - kShown : 0; i < wall.size(); ++i) {
    ShowVerbatim(wall[i].name, 11);  // the callers' words: no markup
    ShowVerbatim(": ", 8);
    ShowVerbatim(wall[i].text, 15);
    NewLine(1);
  }
  NewLine(1);
}

// The wall is read again under the lock: another node may have added to it
// since it was shown.
void AddOneLiner() {
  GetInput(kLongest, 0, 15, 0, 0, "Your one-liner: ", 14, 0, 0, 0, 1);
  std::string text = Cleaned(Utf8FromCaller(CallerSession.InputLine));
  if (text.empty()) return;
  std::vector<OneLiner> wall = WallOf(LockShared(kWall));
  wall.push_back({CallerName(), text});
  WriteShared(kWall, WallFile(wall));
  DoorLog(CallerName() + " wrote: " + text);
}

void Wall() {
  CallerSession.DoorName = "One-liner Wall";
  CallerSession.DoorVersion = "1.0";
  InitDoor();
  OpenDoorLog(kLog);
  DoorLog(CallerName() + " came in, " + std::to_string(CallerSession.MinutesLeft) + " minutes left");
  for (;;) {
    DrawWall();
    char32_t choice = HotKeyPrompt("[{A{]dd a one-liner, [{R{]efresh, [{Q{]uit: ", "ARQ", U'R');
    if (choice == U'A') AddOneLiner();
    if (choice == U'Q') break;
  }
  DoorLog(CallerName() + " left");
  EndDoor("Y");
}

// The kit's check of the node, then the door's own files.
int CheckWall(int argc, char** argv) {
  DosKeepArguments(argc - 1, argv + 1);
  CheckDoor();
  std::string why;
  if (DosFileOpens(kHeader, why)) CheckOk("header: " + DosFullPath(kHeader));
  else CheckProblem(why + ": put the wall's ANSI header " + kHeader + " in the door's folder");
  try {
    std::string bytes = ReadShared(kWall);
    std::string count = std::to_string(WallOf(bytes).size()) + " one-liners";
    CheckOk("wall: " + DosFullPath(kWall) + (bytes.empty() ? ", not written yet" : ", " + count));
  } catch (const RuntimeError& e) {
    CheckProblem(e.detail);
  }
  CheckWritable(kWall, DosWriteWay::kReplaced, "for the wall");
  CheckWritable(kLog, DosWriteWay::kAppended, "for the door's log");
  return CheckVerdict();
}

}  // namespace

int main(int argc, char** argv) {
  portal::PlatformStart(argc, argv);
  std::string option = argc > 1 ? argv[1] : "";
  if (option == "--check") return CheckWall(argc, argv);
  if (option == "--monitor") return portal::MonitorMain({argv + 2, argv + argc});
  return portal::RunDoor(Wall);
}
