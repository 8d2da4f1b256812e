// USERS.SYS written back: the caller's users-file record and the PCBOARD.SYS
// beside it first, then its own first record, each in place.
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"

namespace portal {

// Keep the users-file record first: a security level outside 0 to 255 fails there, before either
// .SYS file has been touched.
void PutUsersSys() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9923);
  PutUsersFileRecord();
  trap.Step(180);
  PutPcboardSysRecord(PcboardSysBesideUsersSys(), false);

  bool alias = s.UsersSysVersion >= UsersSysAliasVersion;
  trap.Step(alias ? 9935 : 9930);
  std::string r = s.UsersSysImage;
  StoreByte(r, 39, 1);
  StoreBytes(r, 134, ClockHhmm() + " ");
  StoreText(r, 141, 1, s.Protocol);
  StoreInt16(r, 145, s.SecurityLevel);
  StoreByte(r, 149, static_cast<uint8_t>(s.PageLength));
  StoreInt16(r, 150, s.Uploads);
  StoreInt16(r, 152, s.Downloads);
  StoreInt32(r, 154, s.DailyDownloadBytes);
  // Chat minutes were taken off TimeAdjust, so an ElapsedMinutes of 30 with one 10-minute chat and
  // no other adjustment is stored as 20.
  StoreInt16(r, 220, s.TimeAdjust + s.ElapsedMinutes);
  StoreInt16(r, 222, DayNumber(s.ExpireDate));
  StoreInt16(r, 226, s.LastConference);
  StoreInt32(r, 228, s.TotalDownloadBytes);
  StoreInt32(r, 232, s.TotalUploadBytes);
  StoreByte(r, 236, static_cast<uint8_t>(s.DeleteFlag));
  StoreInt32(r, 250, s.MessagesRead);
  StoreInt32(r, 254, s.MessagesLeft);
  // The length of the record as read decides here, not the version: the alias takes bytes 259 to
  // 284, which a shorter record does not have.
  if (r.size() == UsersSysAliasLength) StoreText(r, 259, 26, s.Alias);
  DosPutRecord(s.DropPath, static_cast<int>(r.size()), 1, r);
}

}  // namespace portal
