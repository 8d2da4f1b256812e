// The local screen saved before the sysop takes it over, and repainted on
// both sides afterwards.
#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

struct CellColours {
  int16_t fore, back, blink;
  bool operator==(const CellColours&) const = default;
};

CellColours ColoursOf(uint16_t cell) {
  int attr = cell >> 8;
  return {static_cast<int16_t>(attr & 15), static_cast<int16_t>((attr >> 4) & 7), static_cast<int16_t>(attr >> 7)};
}

void Write(const std::string& run, CellColours c, int16_t newline) {
  Display(CallerFromLocal(run), c.fore, c.back, c.blink, 0, 0, 0, newline, 0, 0, 0);
}

}  // namespace

void ScrSave(ScreenBuffer& buffer, int16_t /*page*/, int16_t /*fast*/) { buffer = ConSaveCells(); }

// Runs of one colour go out as one text; a change of colour writes the run so
// far and then the first character of the new colour on its own.
void ScrRestore(const ScreenBuffer& saved) {
  ErrorTrap trap(9955);
  ScreenBuffer buffer = saved;
  buffer.resize(ScreenRows * ScreenCols, 0x0720);
  ClrScr(0);
  trap.Step(9967);
  CellColours previous = ColoursOf(buffer[0]);
  std::string run;
  for (int row = 0; row < 23; ++row) {
    for (int col = 0; col < ScreenCols; ++col) {
      uint16_t cell = buffer[static_cast<size_t>(row * ScreenCols + col)];
      CellColours current = ColoursOf(cell);
      char ch = static_cast<char>(cell & 0xFF);
      if (current == previous) {
        run += ch;
      } else {
        Write(run, previous, 0);
        Write(std::string(1, ch), current, 0);
        run.clear();
      }
      previous = current;
    }
    trap.Step(9970);
    Write(run, previous, row < 22 ? 1 : 0);
    run.clear();
  }
}

}  // namespace portal
