// DORINFOx.DEF: thirteen lines, with the node number in the file's name.
#include "getsys/getsys.h"

namespace portal {

namespace {

// The eighth of the name's last twelve characters: DORINFO3.DEF is node 3.
int16_t NodeFromFileName(const std::string& path) {
  std::string name = path.substr(path.size() > 12 ? path.size() - 12 : 0);
  int16_t node = name.size() >= 8 ? DropLineNumber(name.substr(7, 1)) : 0;
  return node < 1 ? 1 : node;
}

}  // namespace

void GetDorInfo() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(40);
  const DropLines file = ReadDropFile(6, 40, 13, {7, 12});

  s.DropBbsName = file.Text(1);
  s.DropSysopFirst = file.Text(2);
  s.DropSysopLast = file.Text(3);
  s.ComPortText = file.Text(4);
  s.BaudLine = file.Text(5);
  // "2400 BAUD,N,8,1" gives 2400; a line of the speed alone is the speed.
  s.ConnectSpeed = s.BaudLine.substr(0, s.BaudLine.find(' '));
  s.LocalOnly = false;
  ApplyPortText();
  s.RecordLockingText = file.Text(6);
  s.FirstName = file.Text(7);
  s.LastName = file.Text(8);
  s.FullName = s.FirstName + " " + s.LastName;
  s.City = file.Text(9);
  s.GraphicsText = file.Text(10);
  s.ColorMode = s.GraphicsText != "0";
  s.AnsiMode = s.GraphicsText == "1" || s.GraphicsText == "2";
  s.SecurityLevel = file.Number32(11);
  s.StartMinutesLeft = file.Number(12);
  s.TrailingLineText = file.Text(13);
  s.NodeNumber = NodeFromFileName(s.DropPath);
  s.PortSpeed = s.ConnectSpeed;
  SetUnsaidCallerFields("01-01-80");
}

}  // namespace portal
