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
