// The drop-file writers: the session written back for the BBS at exit.
#pragma once

#include <string>

namespace portal {

// putsys.cpp: picks the writer by DropType.
void PutSys();

// pcboard.cpp: the records both PCBoard writers put back in place.
// The caller's users-file record; a security level it cannot hold is error 5
// before anything is written.
void PutUsersFileRecord();
// PCBOARD.SYS's record at path; bytes 80 to 83 only for PCBOARD.SYS's own kind.
void PutPcboardSysRecord(const std::string& path, bool ownKind);

// One writer per format (GTUSER.BBS has none).
void PutPcboardSys();
void PutUsersSys();
void PutDoorSys();
void PutCallInfo();
void PutDorInfo();
void PutSfDoors();
void PutUserInfo();
void PutTriBbs();

}  // namespace portal
