// Drives the local console for the terminal tests: commands arrive on standard
// input, the console is the terminal named by PORTAL_CONSOLE, and the model is
// reported on standard output so the test can compare it with what a terminal
// emulator made of the drawing.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/platform.h"

using namespace portal;

namespace {

void Report(const std::string& line) {
  std::cout << line << std::endl;
}

// One line per row: the row as UTF-8, then the attributes in hex.
void Dump() {
  for (int r = 1; r <= ScreenRows; ++r) {
    std::string text, attrs;
    char hex[4];
    for (int c = 1; c <= ScreenCols; ++c) {
      ScreenCell cell = ConCell(r, c);
      text += cell.ch == 0xFF ? " " : ConUnicode(cell.ch);
      std::snprintf(hex, sizeof hex, "%02x", cell.attr);
      attrs += hex;
    }
    Report("row " + attrs + " " + text);
  }
  Report("cursor " + std::to_string(ConRow()) + " " + std::to_string(ConCol()) + " " +
         std::to_string(ConCursorShown() ? 1 : 0));
}

void Scene() {
  ConReset();
  ConSetRegion(1, 23);
  ConWrite("\x1b[1;1f\x1b[0;36;40mcyan text \x1b[1;33;41myellow on red\x1b[0m plain");
  ConWrite("\x1b[3;5f\x1b[1;37;44m\x1b[5;37;44mblinking bright white on blue");
  ConWrite("\x1b[5;1f\x1b[0;37;40m\xc9\xcd\xcd\xcb\xcd\xcd\xbb \xda\xc4\xc2\xc4\xbf \xb0\xb1\xb2\xdb \x01\x02\x03\x18\x19\x1a\x1b");
  ConWrite("\x1b[6;1f\x84\x94\x81\x8e\x99\x9a\xe1 \x9c\x9d \xe0\xe3\xe4\xea \xf1\xf8\xfb\xfd");
  ConWrite("\x1b[8;1f\x1b[0;30;47mblack on grey\x1b[0;35;46m magenta on cyan\x1b[1;30;40m dark grey");
  for (int i = 0; i < 16; ++i) ConPutText(10, 1 + i * 3, "##", static_cast<uint8_t>(i));
  for (int i = 0; i < 8; ++i) ConPutText(11, 1 + i * 3, "  ", static_cast<uint8_t>(i << 4));
  ConPutText(24, 1, std::string(80, ' '), 0x70);
  ConPutText(24, 1, "1 ", 0x4E);
  ConPutText(24, 3, "(LOCAL) SysOp", 0x70);
  ConPutText(25, 1, std::string(80, ' '), 0x70);
  ConPutText(25, 60, "HOME=Help", 0x70);
  ConPutText(25, 80, "X", 0x70);
  ConWrite("\x1b[0m\x1b[12;40f");
}

void Change() {
  ConWrite("\x1b[1;1f\x1b[0;32;40mgreen now\x1b[2;1fsecond row");
  ConPutText(24, 3, "(2400E) JOHN SMITH", 0x70);
  ConShowCursor(false);
}

std::string Hex(const std::string& key) {
  std::string out;
  char buf[4];
  for (unsigned char c : key) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Reports every local key until a line arrives on standard input.
void Keys() {
  Report("keys");
  for (;;) {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConKeyFd(), POLLIN, 0}};
    poll(fds, 2, 1000);
    if (fds[0].revents & POLLIN) return;
    for (std::string key = ConReadKey(); !key.empty(); key = ConReadKey()) Report("key " + Hex(key));
  }
}

}  // namespace

// With "typed-local" the console is chosen as for LOCAL on the command line; with
// "attach-only" the probe reports where the console went and ends.
int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  setenv("PORTAL_MONITOR", "off", 0);  // no socket left in the folder the tests run in
  std::string options = DosCommandTail();
  ConAttach(options.find("typed-local") != std::string::npos);
  Report(ConAttached() ? "attached" : "headless");
  if (options.find("attach-only") != std::string::npos) DosEnd();
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "scene" || command == "change") {
      if (command == "scene") Scene();
      else Change();
      ConFlush();
      Dump();
    } else if (command == "keys") {
      Keys();
    } else if (command == "shell") {
      ConRunShell();
      Report("back");
    } else if (command == "wait") {
      Report("waiting");
      while (!CommEventRaised()) WaitForInput(1);
      DosEnd();
    } else if (command == "pause") {
      Report("pausing");
      DosPause(8, true);
      Report("paused");
    } else if (command == "clock") {
      Report(DosDate() + " " + DosTime() + " " + std::to_string(DosMinuteOfDay()) + " " +
             std::to_string(SecondsNow()));
    } else if (command == "crash") {
      abort();
    } else if (command == "quit") {
      DosEnd();
    }
  }
  DosEnd();
}
