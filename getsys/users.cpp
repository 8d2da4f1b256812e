// USERS.SYS: the caller's own record, read with the PCBOARD.SYS beside it
// (connection and time), PCBOARD.DAT and the caller's users-file record.
#include <algorithm>

#include "getsys/getsys.h"
#include "platform/platform.h"

namespace portal {

namespace {

// Without it the call cannot go on: the local screen says so, and the
// caller and the log are told, as for any other stop.
void GetPcboardSysBeside() {
  SessionRecord& s = CallerSession;
  size_t present = 0;
  bool missing = false;
  try {
    s.PcbSysImage = DosGetRecord(PcboardSysBesideUsersSys(), PcboardSysLength, 1, &present);
  } catch (const RuntimeError& e) {
    if (e.number != 53) throw;
    missing = true;
  }
  if (present == PcboardSysLength) return;
  std::string detail = DosHostPath(PcboardSysBesideUsersSys()) +
                       (missing ? " is missing" : " is shorter than its " + std::to_string(PcboardSysLength) + " bytes") +
                       ": USERS.SYS needs the BBS's PCBOARD.SYS beside it";
  if (CheckingOnly) CheckStop(detail);
  ConBeep();
  ConWrite("Error reading PCBOARD.SYS\r\n");
  StopDoor(missing ? 53 : 62, TrapLocation, detail, 4);
}

void TakeUsersSys() {
  SessionRecord& s = CallerSession;
  const std::string& r = s.UsersSysImage;
  s.FullName = RecordText(r, 40, 26);
  s.City = RecordText(r, 66, 25);
  s.Password = RecordText(r, 91, 13);
  s.DataPhone = RecordText(r, 104, 14);
  s.HomePhone = RecordText(r, 118, 14);
  s.ExpertText = YesNo(RecordByte(r, 140) == 1);
  s.Protocol = RecordText(r, 141, 1);
  s.UserComment = RecordText(r, 158, 31);
  if (s.UsersSysVersion >= UsersSysAliasVersion) s.Alias = RecordByte(r, 258) == '0' ? "" : RecordText(r, 259, 26);
  s.SecurityLevel = RecordInt16(r, 145);
  s.TimesOn = RecordInt16(r, 147);
  s.PageLength = RecordByte(r, 149);
  s.Uploads = RecordInt16(r, 150);
  s.Downloads = RecordInt16(r, 152);
  s.DailyDownloadBytes = RecordInt32(r, 154);
  s.ElapsedMinutes = RecordInt16(r, 220);
  s.LastConference = RecordInt16(r, 226);
  s.TotalDownloadBytes = RecordInt32(r, 228);
  s.TotalUploadBytes = RecordInt32(r, 232);
  s.DeleteFlag = RecordByte(r, 236);
  // The message counts are 32 bits wide; the session holds their low 16.
  s.MessagesRead = static_cast<int16_t>(RecordInt32(r, 250));
  s.MessagesLeft = static_cast<int16_t>(RecordInt32(r, 254));
}

}  // namespace

std::string PcboardSysBesideUsersSys() {
  const std::string& path = CallerSession.DropPath;
  return path.substr(0, path.size() - std::min<size_t>(9, path.size())) + "PCBOARD.SYS";
}

void GetUsersSys() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(80);
  s.DropType = 2;
  CheckSystemFile(s.DropPath, 110);
  GetPcboardSysBeside();
  TakePcboardSys(false);
  ReadPcboardDat();

  trap.Step(100);
  GetUsersFileRecord();

  // Its fields go into the users file: a short record would put zeros there.
  trap.Step(110);
  size_t present = 0;
  s.UsersSysImage = DosGetRecord(s.DropPath, UsersSysLength, 1, &present);
  if (present < UsersSysLength)
    DosFail(62, DosHostPath(s.DropPath) + ": " + std::to_string(present) + " bytes, short of the " +
                    std::to_string(UsersSysLength) + " of its record");
  s.UsersSysVersion = RecordInt16(s.UsersSysImage, 0);
  if (s.UsersSysVersion >= UsersSysAliasVersion) {
    trap.Step(112);
    // Some BBSes leave the alias block out (Synchronet: version 1530, 258
    // bytes); the image holds what the file holds, and only that goes back.
    s.UsersSysImage = DosGetRecord(s.DropPath, UsersSysAliasLength, 1, &present);
    s.UsersSysImage.resize(std::max<size_t>(present, UsersSysLength));
  }
  TakeUsersSys();
}

}  // namespace portal
