// The fields of the PCBoard family's binary records: PCBOARD.SYS, the users
// file and USERS.SYS share one set of rules.
#include <algorithm>

#include "getsys/getsys.h"

namespace portal {

namespace {

// The characters of text from pos on, as many as it has of count.
std::string Part(const std::string& text, size_t pos, size_t count) {
  // The test is needed because substr throws when pos lies beyond the end.
  return pos < text.size() ? text.substr(pos, count) : "";
}

std::string LastTwo(const std::string& text) { return text.size() > 2 ? text.substr(text.size() - 2) : text; }

// Low byte first: the bytes 34 12 (hex) give 0x1234. The loop runs from the highest byte down, and
// bytes past the image's end count as 0.
uint32_t Unsigned(const std::string& image, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | RecordByte(image, offset + i);
  return value;
}

// Bits above the width are dropped: 65537 in two bytes is stored as 01 00.
void StoreUnsigned(std::string& image, size_t offset, size_t width, uint32_t value) {
  std::string bytes(width, '\0');
  for (size_t i = 0; i < width; ++i, value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
  StoreBytes(image, offset, bytes);
}

}  // namespace

// Overwrites in place, so later fields keep their offsets; an image too short is first grown with
// NULs.
void StoreBytes(std::string& image, size_t offset, const std::string& bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), '\0');
  image.replace(offset, bytes.size(), bytes);
}

uint8_t RecordByte(const std::string& image, size_t offset) {
  return offset < image.size() ? static_cast<uint8_t>(image[offset]) : 0;
}

int16_t RecordInt16(const std::string& image, size_t offset) {
  return static_cast<int16_t>(Unsigned(image, offset, 2));
}

int32_t RecordInt32(const std::string& image, size_t offset) {
  return static_cast<int32_t>(Unsigned(image, offset, 4));
}

void StoreByte(std::string& image, size_t offset, uint8_t value) { StoreUnsigned(image, offset, 1, value); }

// Keeps the low 16 bits: 40000 reads back through RecordInt16 as -25536.
void StoreInt16(std::string& image, size_t offset, int32_t value) {
  StoreUnsigned(image, offset, 2, static_cast<uint32_t>(value));
}

void StoreInt32(std::string& image, size_t offset, int32_t value) {
  StoreUnsigned(image, offset, 4, static_cast<uint32_t>(value));
}

// A NUL does not end the text: one between two words becomes a blank, and what follows it is kept.
std::string NulCleaned(const std::string& text) {
  std::string blanks = text;
  std::replace(blanks.begin(), blanks.end(), '\0', ' ');
  return Trim(blanks);
}

std::string RecordText(const std::string& image, size_t offset, size_t width) {
  return NulCleaned(Part(image, offset, width));
}

// A field that already reads the same is left byte for byte, so its NUL padding survives. A
// changed one is cut to width and padded with blanks.
void StoreText(std::string& image, size_t offset, size_t width, const std::string& value) {
  std::string field = value.substr(0, width);
  if (RecordText(image, offset, width) == NulCleaned(field)) return;
  field.resize(width, ' ');
  StoreBytes(image, offset, field);
}

bool RecordFlag(const std::string& image, size_t offset) { return Part(image, offset, 2) == "-1"; }

// Any value but -1 is stored as " 0", which RecordFlag reads as false.
void StoreFlag(std::string& image, size_t offset, MinusFlag flag) {
  StoreBytes(image, offset, flag == -1 ? "-1" : " 0");
}

// "940317" gives "03-17-94", and an empty field gives "--".
std::string DateFromYymmdd(const std::string& yymmdd) {
  return Part(yymmdd, 2, 2) + "-" + LastTwo(yymmdd) + "-" + Part(yymmdd, 0, 2);
}

// Takes the year from the end, so "03-17-94" and "03-17-1994" both give "940317".
std::string YymmddFromDate(const std::string& date) {
  return (LastTwo(date) + Part(date, 0, 2) + Part(date, 3, 2)).substr(0, 6);
}

// Compares in the session's form first, so an empty field that was read as "--" is not overwritten
// with dashes.
void StoreDate(std::string& image, size_t offset, const std::string& date) {
  if (DateFromYymmdd(RecordText(image, offset, 6)) != date) StoreText(image, offset, 6, YymmddFromDate(date));
}

// For "940317" the years give 94 * 36525 / 100 = 34333, March adds 59 and the day 17, in all
// 34409. A month outside 2 to 12 adds nothing, which also keeps the index inside the table.
int32_t DayNumber(const std::string& yymmdd) {
  static const int16_t kDaysBefore[] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int32_t years = DropLineNumber(Part(yymmdd, 0, 2));
  int32_t month = DropLineNumber(Part(yymmdd, 2, 2));
  int32_t day = DropLineNumber(Part(yymmdd, 4, 2));
  int32_t daysBefore = month >= 2 && month <= 12 ? kDaysBefore[month] : 0;
  return years * 36525 / 100 + day + daysBefore;
}

}  // namespace portal
