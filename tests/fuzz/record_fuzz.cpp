// Random PCBoard records: byte 0 picks PCBOARD.SYS (even) or USERS.SYS (odd)
// and PCBOARD.DAT's sysop line; then come the PCBOARD.SYS bytes (its record
// number kept to one of the three users on file), the caller's users-file
// record and, for USERS.SYS, its bytes. Reading never crashes; a second
// write-back gives the same files as the first; the other users' records and
// the bytes after PCBOARD.SYS's record are never touched, and no file shrinks.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"
#include "tests/fake/fake_platform.h"
#include "tests/fuzz/fuzz_support.h"

using namespace portal;

namespace {

void Spill(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string PcboardDat(bool sysop) {
  std::string dat;
  for (int n = 1; n <= 119; ++n) dat += (n == 29 ? FuzzDir() + "/USERS" : n == 78 ? (sysop ? "-1" : "0") : "x") + "\r\n";
  return dat;
}

// The next count bytes of the input, zeros where it ends.
std::string Take(const std::string& input, size_t& at, size_t count) {
  std::string part = at < input.size() ? input.substr(at, count) : "";
  at += count;
  part.resize(count, '\0');
  return part;
}

// What the door leaves in the three files, after one write-back.
std::string WrittenBack(const std::string& dropPath) {
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  try {
    PutSys();
  } catch (const RuntimeError&) {  // a security level the users file cannot hold
  }
  const std::string& dir = FuzzDir();
  return Slurp(dir + "/PCBOARD.SYS") + '|' + Slurp(dir + "/USERS") + '|' + Slurp(dropPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& dir = FuzzDir();
  bool usersSys = (data[0] & 1) != 0;
  size_t at = 1;
  std::string pcboard = Take(input, at, 128) + "tail";
  int16_t user = static_cast<int16_t>(1 + static_cast<uint8_t>(pcboard[23]) % 3);
  pcboard[23] = static_cast<char>(user);
  pcboard[24] = 0;
  std::string caller = Take(input, at, 400);
  std::string others(400, 'o');
  std::string users = user == 1 ? caller + others + others : user == 2 ? others + caller + others : others + others + caller;
  Spill(dir + "/PCBOARD.SYS", pcboard);
  Spill(dir + "/PCBOARD.DAT", PcboardDat((data[0] & 2) != 0));
  Spill(dir + "/USERS", users);
  std::string dropPath = dir + (usersSys ? "/USERS.SYS" : "/PCBOARD.SYS");
  if (usersSys) Spill(dropPath, at < input.size() ? input.substr(at, 300) : "");
  if (!ReadThroughTheDispatch(dropPath)) return 0;
  std::string once = WrittenBack(dropPath);
  std::string afterPcboard = Slurp(dir + "/PCBOARD.SYS"), afterUsers = Slurp(dir + "/USERS");
  if (afterPcboard.size() != pcboard.size() || afterPcboard.substr(128) != "tail") __builtin_trap();
  if (afterUsers.size() != users.size()) __builtin_trap();
  for (int16_t n = 1; n <= 3; ++n)
    if (n != user && afterUsers.substr((n - 1) * 400, 400) != others) __builtin_trap();
  if (!ReadThroughTheDispatch(dropPath)) __builtin_trap();
  if (WrittenBack(dropPath) != once) __builtin_trap();
  return 0;
}
