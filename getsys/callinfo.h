// CALLINFO.BBS's speed codes, one table for the reader and the writer.
#pragma once

#include <string>

// The speed a code names; a text that is no code is the speed itself.
std::string CallInfoSpeed(const std::string& code);
// The code of a speed; a speed without one is written as it is.
std::string CallInfoSpeedCode(const std::string& speed);
