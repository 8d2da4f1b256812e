// PCBOARD.SYS: the 128-byte record the BBS leaves for the door, with
// PCBOARD.DAT for the users file and the caller's 400-byte record in it.
#include <algorithm>

#include "getsys/getsys.h"
#include "platform/platform.h"

namespace portal {

namespace {

constexpr size_t kPcboardDatLines = 119;

// A blank connect speed means there is no caller.
[[noreturn]] void NoCaller() {
  if (CheckingOnly)
    CheckStop(DosHostPath(CallerSession.DropPath) +
                   " gives no connect speed, so no caller is on line and the door would end at once: check it while "
                   "the BBS has a caller in the door, or with a drop file the BBS wrote for one");
  DosEnd();
}

// Runs before any other field is taken. RecordText turns NULs into blanks and trims, so a connect
// speed of five NULs counts as blank too and ends in NoCaller.
void TakeSpeeds(const std::string& r) {
  SessionRecord& s = CallerSession;
  s.PortSpeed = RecordText(r, 13, 5);
  s.ConnectSpeed = UpperCase(RecordText(r, 18, 5));
  if (s.ConnectSpeed.empty()) NoCaller();
}

}  // namespace

// Needs PcbSysImage filled to its full length, because the plain substr calls throw on an image
// that ends before their offset. With ownKind false, for USERS.SYS, the password, full name,
// minutes used and the text at 80 are left alone; TakeUsersSys takes name and password from its
// own record.
void TakePcboardSys(bool ownKind) {
  SessionRecord& s = CallerSession;
  const std::string& r = s.PcbSysImage;
  TakeSpeeds(r);
  s.LocalDisplay = RecordFlag(r, 0);
  s.PrinterOn = RecordFlag(r, 2);
  s.PageBell = RecordFlag(r, 4);
  s.CallerAlarm = RecordFlag(r, 6);
  s.SysopFlag = RecordText(r, 8, 1);
  s.ErrorCorrected = RecordFlag(r, 9) ? 1 : 0;
  bool graphics = RecordText(r, 11, 1) == "Y";
  s.GraphicsText = YesNo(graphics);
  s.AnsiMode = s.ColorMode = graphics;
  // Kept as the raw byte: RecordText would lose a blank or a NUL.
  s.PcbByte12 = r.substr(12, 1);
  s.UserRecord = RecordInt16(r, 23);
  s.FirstName = RecordText(r, 25, 15);
  s.LogonMinute = RecordInt16(r, 52);
  s.LogonTime = RecordText(r, 56, 5);
  s.TimeAllowed = RecordInt16(r, 61);
  s.ByteLimit = RecordInt16(r, 63) * 1024;
  s.ExitConference = r.substr(65, 1);
  s.StartMinutesLeft = RecordInt16(r, 109);
  s.NodeNumber = RecordByte(r, 111);
  uint8_t port = RecordByte(r, 125);
  // The port is a digit character, not a number: '2' gives 2, while a NUL or a blank gives 0.
  s.CommPort = port >= '0' && port <= '9' ? port - '0' : 0;
  if (!ownKind) return;
  s.Password = RecordText(r, 40, 12);
  s.MinutesUsed = RecordInt16(r, 54);
  s.PcbText80 = RecordText(r, 80, 4);
  s.FullName = RecordText(r, 84, 25);
}

// PCBDAT wins when set. Otherwise DropType must already be set: type 1 swaps the last three
// characters of PCBOARD.SYS for DAT, and the other kind cuts the nine of USERS.SYS and adds
// PCBOARD.DAT. The min keeps a shorter path from wrapping the unsigned subtraction.
std::string PcboardDatPath() {
  const SessionRecord& s = CallerSession;
  std::string path = DosEnviron("PCBDAT");
  if (!path.empty()) return path;
  std::string drop = Trim(s.DropPath);
  size_t name = s.DropType == 1 ? 3 : 9;
  return drop.substr(0, drop.size() - std::min(name, drop.size())) + (s.DropType == 1 ? "DAT" : "PCBOARD.DAT");
}

void ReadPcboardDat() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(60);
  DosTextFile dat = DosOpenInput(PcboardDatPath());
  // Must come before the indexing below, which has no bounds check of its own.
  if (dat.lines.size() < kPcboardDatLines)
    DosFail(62, dat.path + ": ends after line " + std::to_string(dat.lines.size()) + " of the " +
                    std::to_string(kPcboardDatLines) + " the door reads");
  s.UsersFilePath = dat.lines[28];
  bool blank = s.SysopFlag.empty() || s.SysopFlag == " ";
  if (blank && DropLineNumber(dat.lines[77]) == -1) s.SysopFlag = "X";
}

// Call it after TakePcboardSys, which sets UserRecord, and ReadPcboardDat, which sets
// UsersFilePath.
void GetUsersFileRecord() {
  SessionRecord& s = CallerSession;
  size_t present = 0;
  s.UsersFileImage = DosGetRecord(s.UsersFilePath, UsersFileRecordLength, s.UserRecord, &present);
  // Other nodes share the file: a record it does not hold whole is no one's.
  if (present < UsersFileRecordLength)
    DosFail(63, DosHostPath(s.UsersFilePath) + ": there is no record " + std::to_string(s.UserRecord));
  const std::string& u = s.UsersFileImage;
  // Only this date is turned round to month-day-year; the two below stay year first, as the record
  // holds them.
  s.LastCallDate = DateFromYymmdd(RecordText(u, 87, 6));
  s.NewScanDate = RecordText(u, 101, 6);
  s.ExpireDate = RecordText(u, 185, 6);
}

void GetPcboardSys() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(50);
  // Set before ReadPcboardDat, whose path depends on it.
  s.DropType = 1;
  CheckSystemFile(s.DropPath, 50);
  size_t present = 0;
  s.PcbSysImage = DosGetRecord(s.DropPath, PcboardSysLength, 1, &present);
  if (present < PcboardSysLength)
    DosFail(62, DosHostPath(s.DropPath) + ": " + std::to_string(present) + " bytes, short of the " +
                    std::to_string(PcboardSysLength) + " of its record");
  TakePcboardSys(true);
  ReadPcboardDat();

  trap.Step(70);
  GetUsersFileRecord();
  const std::string& u = s.UsersFileImage;
  s.SecurityLevel = RecordByte(u, 107);
  s.TimesOn = RecordInt16(u, 108);
  s.PageLength = RecordByte(u, 110);
  s.Uploads = RecordInt16(u, 111);
  s.Downloads = RecordInt16(u, 113);
  s.City = RecordText(u, 25, 24);
  s.DataPhone = RecordText(u, 61, 13);
  s.HomePhone = RecordText(u, 74, 13);
  s.ExpertText = RecordText(u, 98, 1);
  s.Protocol = RecordText(u, 99, 1);
  s.UserComment = RecordText(u, 123, 30);
}

}  // namespace portal
