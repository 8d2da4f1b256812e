// Handle Switch's copy of a drop file for the next door.
#pragma once

#include <string>

// The bytes of the source file at sourcePath with name in the fields where
// the next door reads the caller's name, chosen by the kind the path names;
// everything else as the source has it. With name empty the copy is the
// source. why says why a name was not put in (it does not fit the kind's
// fields, or the source has none); empty when it was, or none was asked for.
std::string CopyForNextDoor(const std::string& sourcePath, const std::string& source, const std::string& name,
                            std::string* why = nullptr);
// Where the copy of such a file holds the name: "line 10", "offsets 84 and 25".
std::string WhereTheNameGoes(const std::string& sourcePath);
