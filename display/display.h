// Screen output: everything that reaches the caller's screen and the local one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace portal {

// display.cpp: the markup text writer and its primitives.
void Display(const std::string& text, int16_t fore, int16_t back, int16_t blink, int16_t bell, int16_t row,
             int16_t col, int16_t newline, int16_t center, int16_t textCase, int16_t markup);
void AnsiColor(int16_t fore, int16_t back, std::string& foreSeq, std::string& backSeq);
void NewLine(int16_t count);
void ClrScr(int16_t colour);

// show.cpp: short forms for everyday output, at the tracked cursor. The
// text is as the door's source or a file holds it (UTF-8, or CP437 where it
// is not valid UTF-8) and reaches the caller in their character set; markup
// colours it.
void Show(const std::string& text, int16_t fore = 7, int16_t back = 0);
void ShowLine(const std::string& text = "", int16_t fore = 7, int16_t back = 0);  // then a line break
void ShowAt(int16_t row, int16_t col, const std::string& text, int16_t fore = 7, int16_t back = 0);
// Without markup, for text the door did not write (a caller's words): @ and ^ stay as they are.
void ShowVerbatim(const std::string& text, int16_t fore = 7, int16_t back = 0);
// An ANSI or plain text file (CP437 or UTF-8) to the caller in their set and
// to the local screen, from the tracked cursor; a SAUCE record at its end is
// not shown. A caller without ANSI gets no escape sequences, and a pause
// with "more" after each screenful, as does every caller for a file without
// escape sequences. Esc, Q, Ctrl-C or Ctrl-K stops it, also at the pause;
// false when the caller stopped it. A missing, binary or overlong file is an
// error.
bool ShowFile(const std::string& path);

// clreol.cpp
void ClrEol(int16_t row, int16_t col, int16_t back);

// scrsave.cpp: the local screen saved, and repainted on both sides.
using ScreenBuffer = std::vector<uint16_t>;  // 2000 cells: low byte character, high byte attribute
void ScrSave(ScreenBuffer& buffer, int16_t page, int16_t fast);
void ScrRestore(const ScreenBuffer& buffer);

// status.cpp: the sysop status line on local rows 24 and 25.
void StatusLine();
void CountMinutes();  // the minute bookkeeping of StatusLine, without drawing
void StatusKeys();
std::string NumberUsing(int32_t value, int width, bool thousands);  // "###", "#,###" ...

}  // namespace portal
