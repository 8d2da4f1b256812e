// The drop-file writers: the session written back for the BBS at exit.
#pragma once

// putsys.cpp: picks the writer by DropType.
void PutSys();

// One writer per format (GTUSER.BBS has none).
void PutPcboardSys();
void PutUsersSys();
void PutDoorSys();
void PutCallInfo();
void PutDorInfo();
void PutSfDoors();
void PutUserInfo();
void PutTriBbs();
