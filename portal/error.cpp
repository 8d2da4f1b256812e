// The error trap: a run-time failure abandons the step that was running and
// ends the door with a banner on the local screen and a line in PORTAL.ERR.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

int16_t TrapLocation = 0;

namespace {

constexpr uint8_t kBrightWhiteOnBlack = 0x0F;

// A sign place, the digits and one trailing blank, as the log has always shown numbers.
std::string LogNumber(int16_t n) {
  return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<int32_t>(n) : n) + " ";
}

// A detail may quote a drop file: its control characters are shown as ^X,
// so that a sysop's cat or tail of the log cannot retitle or clear the terminal.
void AppendToLog(int16_t number, int16_t location, const std::string& rawDetail) {
  std::string detail = DosControlsShown(rawDetail);
  std::string line = "PortalKit: ERROR # " + LogNumber(number) + " in Line" + LogNumber(location) + " ON " +
                     DosDate() + " AT " + DosTime();
  DosTellSysop(detail.empty() ? line : line + "\n  " + detail, TailSaysLocal());
  DosAppendLine("PORTAL.ERR", detail.empty() ? line : line + "\r\n  " + detail);
}

// Without a word the caller would only see the door go quiet and the call
// drop. A handed-over connection is there before start-up opens it.
void TellCaller(int16_t number) {
  SessionRecord& s = CallerSession;
  if (s.LocalOnly == 1 || TailSaysLocal()) return;
  if (s.FossilMode == 1 && s.FossilAnswer != FossilSignature) {
    CommOpen(1, s.FossilAnswer, 3, true, s.PortSpeed);
    CommFailure();  // the failure itself is what gets reported
  }
  CommSend("\r\nSorry, the door has to stop: " + ErrorMessage(number) + ".\r\n");
}

}  // namespace

void ClearLocalAndBeep() {
  ConSetAttr(kBrightWhiteOnBlack);
  ConClearRegion();
  ConBeep();
}

ErrorTrap::ErrorTrap(int16_t location) : saved_(TrapLocation) { TrapLocation = location; }

// While a failure unwinds, the location of the step that failed stays for the report.
ErrorTrap::~ErrorTrap() {
  if (std::uncaught_exceptions() == 0) TrapLocation = saved_;
}

std::string ErrorMessage(int16_t number) {
  switch (number) {
    case 1: return "NEXT without FOR";
    case 2: return "Syntax Error";
    case 3: return "RETURN without GOSUB";
    case 4: return "Out of DATA";
    case 5: return "Illegal Function Call";
    case 6: return "Overflow";
    case 7: return "Out of Memory";
    case 9: return "Subscript out of range";
    case 10: return "Duplicate Definition";
    case 11: return "Division by Zero";
    case 13: return "Type Mismatch";
    case 14: return "Out of String Space";
    case 24: return "Device Timeout";
    case 26: return "FOR without NEXT";
    case 29: return "WHILE without WEND";
    case 30: return "WEND without WHILE";
    case 50: return "FIELD overflow";
    case 52: return "Bad File Number";
    case 53: return "File not found";
    case 54: return "Bad File Mode";
    case 55: return "File already OPEN";
    case 57: return "Device I/O Error";
    case 58: return "File Already Exists";
    case 61: return "Disk Full";
    case 62: return "Input Past End";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Undefined error";
  }
}

uint8_t BigTextAttribute(int16_t fore, int16_t back) {
  return static_cast<uint8_t>(back * 16 + (fore & 15) + ((fore & 16) ? 128 : 0));
}

void BigText(const std::string& text, const std::string& fill, int16_t row, int16_t col, uint8_t attr) {
  std::string pixel(1, fill.empty() ? static_cast<char>(219) : fill[0]);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = ConGlyph(static_cast<uint8_t>(text[i]));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if ((glyph[y] >> (7 - x)) & 1) ConPutText(row + y, col + static_cast<int>(i) * 8 + x, pixel, attr);
  }
}

void ErrorBanner(const std::string& message, uint8_t attr) {
  ClearLocalAndBeep();
  BigText("ERROR!", "#", 8, 20, BigTextAttribute(31, 4));
  ConLocate(20, 20);
  ConSetAttr(attr);
  ConWrite(message);
}

void LogNote(const std::string& detail) {
  if (CheckingOnly) return CheckNote(detail);
  try {
    std::string line = "PortalKit: NOTE  ON " + DosDate() + " AT " + DosTime();
    DosTellSysop(line + "\n  " + DosControlsShown(detail), TailSaysLocal());
    DosAppendLine("PORTAL.ERR", line + "\r\n  " + DosControlsShown(detail));
  } catch (const RuntimeError&) {
  }
}

void LogFailure(int16_t number, int16_t location, const std::string& detail) {
  if (CheckingOnly) return CheckNote(detail.empty() ? ErrorMessage(number) : detail);
  try {
    AppendToLog(number, location, detail);
  } catch (const RuntimeError&) {  // a log that cannot be written must not end the call
  }
}

namespace {

bool reporting = false;  // a failure while reporting ends without a further report

struct Reporting {
  Reporting() { reporting = true; }
  ~Reporting() { reporting = false; }
};

}  // namespace

[[gnu::cold]] void ReportError(int16_t number, int16_t location, const std::string& detail) {
  if (CheckingOnly) throw RuntimeError{number, detail};
  if (reporting) DosEnd();
  try {
    ErrorBanner(ErrorMessage(number), 0x80 | 12);
    ConSetAttr(kBrightWhiteOnBlack);
    ConWrite("  Aborting.......\r\n");
  } catch (const RuntimeError&) {
  }
  StopDoor(number, location, detail, 2);
}

[[gnu::cold]] void StopDoor(int16_t number, int16_t location, const std::string& detail, int pauseSeconds) {
  if (CheckingOnly) throw RuntimeError{number, detail};
  if (reporting) DosEnd();
  Reporting busy;
  try {
    ErrorTrap trap(9916);
    TellCaller(number);
    DosPause(pauseSeconds, true);
    AppendToLog(number, location, detail);
  } catch (const RuntimeError&) {
  } catch (const std::exception&) {
  }
  DosEnd();
}

// A door that returns has ended its call normally: the drop file goes back.
int RunDoor(void (*door)()) {
  try {
    door();
    EndDoor("N");
  } catch (const RuntimeError& e) {
    ReportError(e.number, TrapLocation, e.detail);
  } catch (const std::bad_alloc&) {
    ReportError(7, TrapLocation);
  }
  DosEnd();
}

}  // namespace portal
