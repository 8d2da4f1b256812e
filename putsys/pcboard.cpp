// PCBOARD.SYS and the caller's users-file record written back in place:
// each record at its own offset, the rest of each file as it is; of the
// users-file record only the fields the door changed.
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"

namespace portal {

namespace {

// The users-file fields the door stores, each from the session.
constexpr RecordField kDoorsFields[] = {{25, 24}, {61, 13}, {74, 13}, {87, 6},   {98, 1},   {99, 1},   {101, 6},
                                        {107, 1}, {108, 2}, {110, 1}, {111, 2}, {113, 2}, {123, 30}, {185, 6}};

}  // namespace

void PutUsersFileRecord() {
  const SessionRecord& s = CallerSession;
  if (s.SecurityLevel < 0 || s.SecurityLevel > 255)
    DosFail(5, DosHostPath(s.UsersFilePath) + ": the security level " + std::to_string(s.SecurityLevel) +
                   " does not fit its one byte");
  std::string u = s.UsersFileImage;
  StoreText(u, 25, 24, s.City);
  StoreText(u, 61, 13, s.DataPhone);
  StoreText(u, 74, 13, s.HomePhone);
  StoreDate(u, 87, s.LastCallDate);
  StoreText(u, 98, 1, s.ExpertText);
  StoreText(u, 99, 1, s.Protocol);
  StoreText(u, 101, 6, s.NewScanDate);
  StoreByte(u, 107, static_cast<uint8_t>(s.SecurityLevel));
  StoreInt16(u, 108, s.TimesOn);
  StoreByte(u, 110, static_cast<uint8_t>(s.PageLength));
  StoreInt16(u, 111, s.Uploads);
  StoreInt16(u, 113, s.Downloads);
  StoreText(u, 123, 30, s.UserComment);
  StoreText(u, 185, 6, s.ExpireDate);
  // Other nodes write the record too while the caller is in the door: only
  // the fields the door changed go back, into the record as it is now.
  std::vector<RecordField> changed;
  for (const RecordField& f : kDoorsFields)
    if (u.compare(f.offset, f.width, s.UsersFileImage, f.offset, f.width) != 0) changed.push_back(f);
  DosPutRecordFields(s.UsersFilePath, UsersFileRecordLength, s.UserRecord, u, changed);
}

void PutPcboardSysRecord(const std::string& path, bool ownKind) {
  const SessionRecord& s = CallerSession;
  std::string r = s.PcbSysImage;
  StoreFlag(r, 0, s.LocalDisplay);
  StoreFlag(r, 2, s.PrinterOn);
  StoreFlag(r, 4, s.PageBell);
  StoreFlag(r, 6, s.CallerAlarm);
  StoreText(r, 8, 1, s.SysopFlag);
  StoreText(r, 11, 1, s.GraphicsText);
  StoreByte(r, 12, RecordByte(s.PcbByte12, 0));
  StoreInt16(r, 54, s.MinutesUsed);
  StoreInt16(r, 63, s.ByteLimit / 1024);
  if (ownKind) StoreText(r, 80, 4, s.PcbText80);
  StoreInt16(r, 109, s.MinutesLeft);
  DosPutRecord(path, PcboardSysLength, 1, r);
}

void PutPcboardSys() {
  ErrorTrap trap(9920);
  PutUsersFileRecord();
  trap.Step(9921);
  PutPcboardSysRecord(CallerSession.DropPath, true);
}

}  // namespace portal
