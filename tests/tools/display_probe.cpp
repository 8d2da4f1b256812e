// Drives the output routines for the terminal tests: the caller is on the
// descriptor named by PORTAL_LINE_FD, the local screen on PORTAL_CONSOLE, and
// commands arrive on standard input. The model is reported on standard output.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

using namespace portal;

namespace {

// What the door sent and drew goes out before the test hears the step is
// done: keys that came together leave no wait between them to draw them.
void Report(const std::string& line) {
  CommFlush();
  ConFlush();
  std::cout << line << std::endl;
}

void Dump() {
  for (int r = 1; r <= 23; ++r) {
    std::string text, attrs;
    char hex[4];
    for (int c = 1; c <= ScreenCols; ++c) {
      ScreenCell cell = ConCell(r, c);
      text += ConUnicode(cell.ch);
      std::snprintf(hex, sizeof hex, "%02x", cell.attr);
      attrs += hex;
    }
    Report("row " + attrs + " " + text);
  }
  Report("done");
}

void Screen() {
  ClrScr(0);
  Display("Title in ^bright red^ and |magenta|", 3, 0, 0, 0, 2, 0, 1, 1, 0, 1);
  Display("yellow on blue", 14, 1, 0, 0, 5, 10, 0, 0, 0, 0);
  Display("Blinking bright cyan", 11, 0, 1, 0, 7, 1, 1, 0, 0, 0);
  Display("{yellow{ *{brown{ ~blue~ `green` %@blinking@ |outer ^inner^ after|", 7, 0, 0, 0, 9, 1, 1, 0, 0, 1);
  Display("XXXXXXXXXXXXXXXXXXXX", 15, 0, 0, 0, 12, 1, 0, 0, 0, 0);
  ClrEol(12, 5, 4);
  Display("line one", 2, 0, 0, 0, 20, 1, 1, 0, 0, 0);
  NewLine(1);
  Display("after two breaks", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  Display(" Press (%}ENTER}) to Continue ", 12, 0, 0, 0, 23, 1, 0, 1, 0, 1);
}

// One line typed by the caller through the real editor, in the caller's set
// and terminal the command names ("input utf8", "input cp437 plain").
void Input(const std::string& command) {
  SessionRecord& s = CallerSession;
  s.CallerUtf8 = command.find("utf8") != std::string::npos;
  s.AnsiMode = command.find("plain") == std::string::npos;
  s.StartMinute = DosMinuteOfDay();
  ClrScr(0);
  Report("typing");
  GetInput(0, 0, 3, 0, 0, "> ", 3, 0, 0, 0, 1);
  std::string hex;
  char digits[4];
  for (unsigned char c : s.InputLine) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  Report("line " + hex);
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  setenv("PORTAL_MONITOR", "off", 0);  // no socket left in the folder the tests run in
  SessionRecord& s = CallerSession;
  s.CrLf = "\r\n";
  s.EscChar = "\x1b";
  s.AnsiMode = s.ColorMode = s.LocalDisplay = true;
  s.CursorRow = s.CursorCol = 1;
  s.FullName = "JOHN SMITH";
  s.ConnectSpeed = "2400";
  s.NodeNumber = 1;
  s.StartMinutesLeft = 60;
  s.DoorName = "Handle Switch";
  s.DoorVersion = "1.2";
  ConAttach(false);
  ConSetRegion(1, 23);
  s.CommPort = 1;
  CommOpen(1, s.FossilAnswer, 3, true, "");
  Report(s.FossilAnswer == FossilSignature ? "ready" : "no line");
  ScreenBuffer saved;
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "screen") {
      Screen();
      ConFlush();
      Dump();
    } else if (command == "save") {
      ScrSave(saved, 0, 1);
      Report("saved");
    } else if (command == "mess") {
      ClrScr(0);
      Display("something else entirely", 13, 0, 0, 0, 4, 4, 0, 0, 0, 0);
      ConFlush();
      Report("messed");
    } else if (command == "restore") {
      ScrRestore(saved);
      ConFlush();
      Dump();
    } else if (command.rfind("input", 0) == 0) {
      Input(command);
    } else if (command == "quit") {
      DosEnd();
    }
  }
  DosEnd();
}
