// The drop-file readers, and the rules every reader and writer shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../portal/session.h"

namespace portal {

// getsys.cpp: picks the reader by the end of DropPath. extraConfig holds the
// configuration lines after the fourth (port and node for GTUSER.BBS).
void GetSys(const std::vector<std::string>& extraConfig);
// The kind of drop file an upper-case path names, as DropType numbers it
// (11 for DOOR32.SYS); 0 for none.
int16_t DropKindOf(const std::string& path);
std::string DropKindName(int16_t kind);  // "DOOR.SYS"; empty for 0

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
void GetDoor32Sys();

// dropfile.cpp: the shared rules.
// Ends the door with "Error reading System File!!" and error 53 when path cannot be read.
void CheckSystemFile(const std::string& path, int16_t location);
// A text drop file as a reader takes it: its first lines, numbered from 1
// (missing ones empty), trimmed of blanks unless raw.
struct DropLines {
  std::vector<std::string> lines;
  const std::string& Text(size_t n) const { return lines[n - 1]; }
  int16_t Number(size_t n) const { return DropLineNumber(Text(n)); }
  int32_t Number32(size_t n) const { return DropLineNumber32(Text(n)); }
};
// The lines of a kind that hold the caller's name and time left.
struct CallerLines {
  size_t name;
  size_t time;
};
// A reader's start: the kind noted, DropPath checked and its first limit
// lines read. Every line of the file stays in DropLinesRead, and its end in
// DropLineEnds, for the write-back. A file that ends before the lines of
// the caller's name and time (a BBS stopped while writing it, a full disk)
// is error 62, naming the line.
DropLines ReadDropFile(int16_t dropType, int16_t location, size_t limit, CallerLines needed, bool raw = false);
// Replaces the drop file with the format's lines through where its rules end
// it, but never short of a line that held text when read; the lines after
// the format's own last line come back as read. Each line keeps the end it
// had when read; a line the file did not have ends like its first line.
void WriteDropFile(std::vector<std::string> formatLines, size_t rulesEnd);
// A number line in plain decimal; a number that did not fit its field goes
// back as the BBS wrote it, unless the door changed it.
std::string WrittenNumber(size_t line, int16_t value);
std::string WrittenNumber(size_t line, int32_t value);
void SetLogonTime(const std::string& hhmm);  // LogonTime and LogonMinute together
// What a format that does not say gets: shown locally, logged on now, first call.
void SetUnsaidCallerFields(const std::string& lastCallDate);
// CommPort from ComPortText ("COM1:", or digits alone: "1"); a port outside
// 1..15 makes the call local.
void ApplyPortText();
MinusFlag YesFlag(const std::string& line);  // on when the line is exactly "Y"
std::string YesNo(int16_t flag);              // "Y" for a flag that is on (nonzero), else "N"
bool TrueFlag(const std::string& line);       // the line says TRUE, in any case
std::string TrueFalse(int16_t flag);          // "TRUE" for a flag that is on, else "FALSE"
bool EndsWith(const std::string& text, const std::string& end);
// A log-on stamp kept whole for the write-back; its first five characters are the log-on time.
void SetLogonStamp(const std::string& stamp);

// records.cpp: the fields of the PCBoard family's binary records, for their
// readers and writers. Integers are little-endian, 16-bit ones signed. Bytes
// past the end of an image read as zero; a store past it makes it longer.
int16_t RecordInt16(const std::string& image, size_t offset);
int32_t RecordInt32(const std::string& image, size_t offset);
uint8_t RecordByte(const std::string& image, size_t offset);
void StoreInt16(std::string& image, size_t offset, int32_t value);  // the low 16 bits
void StoreInt32(std::string& image, size_t offset, int32_t value);
void StoreByte(std::string& image, size_t offset, uint8_t value);
void StoreBytes(std::string& image, size_t offset, const std::string& bytes);
// NUL bytes are padding like blanks: each counts as a blank, then the ends are trimmed.
std::string NulCleaned(const std::string& text);
std::string RecordText(const std::string& image, size_t offset, size_t width);
// The value cut or padded with blanks to the width; a field that still reads
// as the value keeps its bytes, NULs and all.
void StoreText(std::string& image, size_t offset, size_t width, const std::string& value);
bool RecordFlag(const std::string& image, size_t offset);           // on only when exactly "-1"
void StoreFlag(std::string& image, size_t offset, MinusFlag flag);  // "-1" or " 0"
// Dates: yymmdd in the records, mm-dd-yy in the session.
std::string DateFromYymmdd(const std::string& yymmdd);
std::string YymmddFromDate(const std::string& date);
// A date field that still reads as the date keeps its bytes.
void StoreDate(std::string& image, size_t offset, const std::string& date);
// Of a yymmdd date: days from 1900 with no leap day ever counted.
int32_t DayNumber(const std::string& yymmdd);

// pcboard.cpp and users.cpp: the PCBoard family.
constexpr int PcboardSysLength = 128;       // bytes 0-127 of PCBOARD.SYS; any after them are not the door's
constexpr int UsersFileRecordLength = 400;  // one caller's record in the users file
constexpr int UsersSysLength = 258;         // USERS.SYS's first record before version 1500
constexpr int UsersSysAliasLength = 285;    // and from version 1500 on, with the alias
constexpr int16_t UsersSysAliasVersion = 1500;
// Sets the session from the kept PCBOARD.SYS image; the caller's name,
// password, minutes used and bytes 80 to 83 only for PCBOARD.SYS's own kind
// (USERS.SYS has its own). A blank connect speed ends the door quietly.
void TakePcboardSys(bool ownKind);
// Sets UsersFilePath, and SysopFlag "X" when blank and line 78 is -1.
void ReadPcboardDat();
std::string PcboardDatPath();  // PCBDAT, else the PCBOARD.DAT beside the drop file
// The caller's users-file record, kept whole in UsersFileImage; sets the
// fields both kinds take from it.
void GetUsersFileRecord();
std::string PcboardSysBesideUsersSys();

// callinfo.cpp: CALLINFO.BBS's speed codes, for its reader and its writer.
std::string CallInfoSpeed(const std::string& code);      // a text that is no code is the speed itself
std::string CallInfoSpeedCode(const std::string& speed);  // a speed without a code is written as it is

}  // namespace portal
