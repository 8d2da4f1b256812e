// The drop-file readers, and the rules every reader and writer shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portal/session.h"

// getsys.cpp: picks the reader by the end of DropPath. extraConfig holds the
// configuration lines after the fourth (port and node for GTUSER.BBS).
void GetSys(const std::vector<std::string>& extraConfig);

// One reader per format.
void GetPcboardSys();
void GetUsersSys();
void GetDoorSys();
void GetCallInfo();
void GetDorInfo();
void GetSfDoors();
void GetUserInfo();
void GetGtUser();
void GetTriBbs();

// dropfile.cpp: the shared rules.
// Ends the door with "Error reading System File!!" and error 53 when path cannot be read.
void CheckSystemFile(const std::string& path, int16_t location);
// The format's first limit lines, missing ones empty, trimmed of blanks
// unless raw; every line of the file is kept in DropLinesRead.
std::vector<std::string> ReadDropLines(const std::string& path, size_t limit, bool raw = false);
// What the writer puts back: the format's lines through where its rules end
// the file, but never short of a line that held text when read; the lines
// after the format's own last line come back as read.
std::vector<std::string> LinesToWriteBack(std::vector<std::string> formatLines, size_t rulesEnd);
// A number line in plain decimal; a number that did not fit its field goes
// back as the BBS wrote it, unless the door changed it.
std::string WrittenNumber(size_t line, int16_t value);
std::string WrittenNumber(size_t line, int32_t value);
void ApplyPortText();  // CommPort from ComPortText; a port outside 1..15 makes the call local
MinusFlag YesFlag(const std::string& line);  // on when the line is exactly "Y"
std::string YesNo(int16_t flag);              // "Y" for a flag that is on (nonzero), else "N"
bool EndsWith(const std::string& text, const std::string& end);
