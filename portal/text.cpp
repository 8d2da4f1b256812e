// Texts and numbers as the configuration file and the drop files hold them.
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
T Saturated(double value) {
  constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  if (value <= lo) return std::numeric_limits<T>::min();
  if (value >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string TrimLeading(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

namespace {

// Up to 15 digits with an optional sign, exactly as strtod reads them: the
// usual drop-file number, without the C library's long-number code.
std::optional<double> WholeNumber(const std::string& number) {
  size_t first = number.empty() || IsDigit(number[0]) ? 0 : 1;
  if (number.size() - first > 15) return std::nullopt;
  double value = 0;
  for (size_t i = first; i < number.size(); ++i) {
    if (!IsDigit(number[i])) return std::nullopt;
    value = value * 10 + (number[i] - '0');
  }
  return number[0] == '-' ? -value : value;
}

}  // namespace

// Sign, digits, a decimal point with digits, an exponent; reading stops at
// the first character that cannot continue the number.
double DropLineValue(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  std::string number;
  if (text[i] == '+' || text[i] == '-') number += text[i++];
  auto takeDigits = [&] {
    size_t from = i;
    while (i < text.size() && IsDigit(text[i])) number += text[i++];
    return i - from;
  };
  size_t digits = takeDigits();
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    digits += takeDigits();
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
      number += exponent;
    }
  }
  if (auto whole = WholeNumber(number)) return *whole;
  return std::strtod(number.c_str(), nullptr);
}

// Adding and taking away 2^52 leaves no fraction, halves rounded to even as
// the processor rounds; larger values are whole already. (The maths library
// would be one more library to load for this alone.)
double RoundToEven(double value) {
  constexpr double kWhole = 4503599627370496.0;
  if (!(value > -kWhole && value < kWhole)) return value;
  return value >= 0 ? (value + kWhole) - kWhole : (value - kWhole) + kWhole;
}

int32_t RoundHalfEven(double value) { return Saturated<int32_t>(RoundToEven(value)); }

// Numbers that do not fit their field are held at its nearest end.
int16_t DropLineNumber(const std::string& text) { return Saturated<int16_t>(RoundToEven(DropLineValue(text))); }

int32_t DropLineNumber32(const std::string& text) { return RoundHalfEven(DropLineValue(text)); }

int16_t MinuteOfDay(const std::string& hhmm) {
  std::string hours = hhmm.substr(0, 2);
  std::string minutes = hhmm.size() >= 2 ? hhmm.substr(hhmm.size() - 2) : hhmm;
  return Saturated<int16_t>(DropLineNumber(hours) * 60.0 + DropLineNumber(minutes));
}

std::string ClockHhmm() { return DosTime().substr(0, 5); }

uint16_t KeyCode(const std::string& key) {
  uint8_t low = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  uint8_t high = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  return static_cast<uint16_t>(low | (high << 8));
}

}  // namespace portal
