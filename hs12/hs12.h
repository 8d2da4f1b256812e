// Handle Switch's copy of a drop file for the next door.
#pragma once

#include <string>

// The bytes of the source file at sourcePath with name in the fields where
// the next door reads the caller's name, chosen by the kind the path names;
// everything else as the source has it. With name empty the fields keep the
// source's name.
std::string CopyForNextDoor(const std::string& sourcePath, const std::string& source, const std::string& name);
