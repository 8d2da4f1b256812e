// Character sets: the caller's terminal speaks CP437 (what BBSes and DOS
// doors expect) or UTF-8; a text from a file is taken as UTF-8 when it is
// valid UTF-8, else as CP437.
#include <algorithm>

#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, 0x80 to 0xBF. In é, which is C3 A9, A9
// continues and C3 does not, so counting the bytes that fail this test counts characters.
bool Continues(uint8_t b) { return (b & 0xC0) == 0x80; }

// Below 128 a CP437 byte is ASCII, control characters included: the PC's
// pictures for them belong to the screen, not to text.
char32_t FromCp437(uint8_t b) { return b < 0x80 ? b : ConCodePoint(b); }

// The CP437 byte of a code point; 0 when CP437 has none.
uint8_t ToCp437(char32_t cp) { return cp < 0x80 ? static_cast<uint8_t>(cp) : ConCodeOf(cp); }

bool HasHighBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

}  // namespace

bool ValidUtf8(const std::string& text) {
  // Utf8Decode moves at past each sequence it reads, so the loop has no step of its own.
  for (size_t at = 0; at < text.size();)
    if (Utf8Decode(text, at) < 0) return false;
  return true;
}

size_t Utf8SequenceLength(uint8_t lead) { return Utf8LeadLength(lead); }

std::string Cp437ToUtf8(const std::string& text) {
  // ASCII bytes are the same in both sets, so such text goes back unchanged.
  if (!HasHighBytes(text)) return text;
  std::string out;
  for (char c : text) Utf8Append(out, FromCp437(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp437(const std::string& text) {
  if (!HasHighBytes(text)) return text;
  std::string out;
  for (size_t at = 0; at < text.size();) {
    int32_t cp = Utf8Decode(text, at);
    if (cp < 0) {  // not UTF-8 after all: the byte is its own character
      // A failed decode leaves at where it was; without the increment here the loop would never
      // end.
      out += text[at++];
      continue;
    }
    uint8_t b = ToCp437(static_cast<char32_t>(cp));
    out += b ? static_cast<char>(b) : '?';
  }
  return out;
}

// The whole text is judged at once: a single invalid sequence makes every byte of it CP437. The
// check up front also means the decoding loop needs no test for a negative result.
std::u32string CodePoints(const std::string& fileText) {
  std::u32string out;
  if (ValidUtf8(fileText)) {
    for (size_t at = 0; at < fileText.size();) out += static_cast<char32_t>(Utf8Decode(fileText, at));
  } else {
    for (char c : fileText) out += FromCp437(static_cast<uint8_t>(c));
  }
  return out;
}

// Even for a UTF-8 caller, input that is not valid UTF-8 is read as CP437, through CodePoints.
std::u32string CallerCodePoints(const std::string& callerText) {
  if (CallerSession.CallerUtf8 == 1) return CodePoints(callerText);
  std::u32string out;
  for (char c : callerText) out += FromCp437(static_cast<uint8_t>(c));
  return out;
}

namespace {

char32_t FoldedChar(char32_t c) {
  // In Latin-1 a capital and its small letter lie 0x20 apart, as É (C9) and é (E9). D7 is the
  // multiplication sign, not a letter, and must stay as it is.
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 0x20 : c;
}

}  // namespace

// The capital of an ASCII or Latin-1 letter; the letter itself for others.
char32_t CapitalOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  // F7 is the division sign. FF (ÿ) is left out because its capital lies outside Latin-1, not 0x20
  // below it.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

std::string CallerUpperCase(const std::string& fileText) {
  std::u32string chars = CodePoints(fileText);
  bool utf8 = CallerSession.CallerUtf8 == 1;
  // A CP437 caller gets a capital only if the set has it: é becomes É, but ê stays ê, since Ê
  // would end up as a question mark.
  for (char32_t& c : chars)
    if (char32_t capital = CapitalOf(c); utf8 || capital < 0x80 || ToCp437(capital)) c = capital;
  if (utf8) return EncodeUtf8(chars);
  std::string out;
  for (char32_t c : chars) {
    uint8_t b = ToCp437(c);
    // ToCp437 gives 0 both for NUL and for a missing character, so c itself is tested to let a
    // real NUL through.
    out += c == 0 || b ? static_cast<char>(b) : '?';
  }
  return out;
}

std::u32string Folded(std::u32string text) {
  for (char32_t& c : text) c = FoldedChar(c);
  return text;
}

// The prefix must have been through Folded already, as only the file's characters are folded here.
// An empty prefix matches any text.
bool BeginsFolded(const std::string& fileText, const std::u32string& folded) {
  bool utf8 = ValidUtf8(fileText);
  size_t at = 0;
  for (char32_t want : folded) {
    if (at >= fileText.size()) return false;
    char32_t c = utf8 ? static_cast<char32_t>(Utf8Decode(fileText, at)) : FromCp437(static_cast<uint8_t>(fileText[at++]));
    if (FoldedChar(c) != want) return false;
  }
  return true;
}

// On false, out holds the characters converted before the one CP437 lacks, so callers should use
// it only on true.
bool EncodeCp437(const std::u32string& text, std::string& out) {
  out.clear();
  for (char32_t c : text) {
    uint8_t b = ToCp437(c);
    if (c != 0 && b == 0) return false;
    out += static_cast<char>(b);
  }
  return true;
}

std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) Utf8Append(out, c);
  return out;
}

std::string CallerFromFile(const std::string& fileText) {
  if (!HasHighBytes(fileText)) return fileText;
  bool utf8 = ValidUtf8(fileText);
  if (CallerSession.CallerUtf8 == 1) return utf8 ? fileText : Cp437ToUtf8(fileText);
  return utf8 ? Utf8ToCp437(fileText) : fileText;
}

CharsetWord CharsetNamed(const std::string& word) {
  std::string upper = UpperCase(word);
  if (upper.empty()) return CharsetWord::kUnset;
  if (upper == "CP437") return CharsetWord::kCp437;
  if (upper == "UTF8" || upper == "UTF-8") return CharsetWord::kUtf8;
  if (upper == "AUTO") return CharsetWord::kAuto;
  return CharsetWord::kOther;
}

std::string Utf8FromFile(const std::string& fileText) {
  return HasHighBytes(fileText) && !ValidUtf8(fileText) ? Cp437ToUtf8(fileText) : fileText;
}

std::string LocalFromFile(const std::string& fileText) {
  return HasHighBytes(fileText) && ValidUtf8(fileText) ? Utf8ToCp437(fileText) : fileText;
}

std::string LocalFromCaller(const std::string& callerText) {
  return CallerSession.CallerUtf8 == 1 ? Utf8ToCp437(callerText) : callerText;
}

std::string CallerFromLocal(const std::string& localText) {
  return CallerSession.CallerUtf8 == 1 ? Cp437ToUtf8(localText) : localText;
}

size_t CallerChars(const std::string& callerText) {
  // Any setting but 0 counts by UTF-8 lead bytes.
  if (CallerSession.CallerUtf8 == 0) return callerText.size();
  return static_cast<size_t>(
      std::count_if(callerText.begin(), callerText.end(), [](char c) { return !Continues(static_cast<uint8_t>(c)); }));
}

namespace {

// Adds up the columns of the first chars characters, or of all when the text is shorter.
// Characters and columns are counted apart because ConColumns decides the width of each.
[[gnu::noinline]] size_t Utf8Columns(const std::string& callerText, size_t chars) {
  size_t columns = 0, seen = 0;
  for (size_t at = 0; at < callerText.size() && seen < chars; ++seen) {
    int32_t cp = Utf8Decode(callerText, at);
    if (cp < 0) ++at;  // a byte of no sequence is a CP437 character, one column
    columns += cp < 0 ? 1 : static_cast<size_t>(ConColumns(static_cast<char32_t>(cp)));
  }
  return columns;
}

// Below 128 each byte is a character of one column, in either set.
bool AllAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

}  // namespace

size_t CallerColumns(const std::string& callerText, size_t chars) {
  if (CallerSession.CallerUtf8 == 0 || AllAscii(callerText)) return std::min(chars, callerText.size());
  return Utf8Columns(callerText, chars);
}

// Gives the byte offset at which the character with index chars begins, or the text's size when
// there are too few. For "aéb" (61 C3 A9 62) and chars 2, offsets 0 and 1 raise seen to 2, offset
// 2 is skipped as a continuation, and 3 is returned.
size_t CallerCharStart(const std::string& callerText, size_t chars) {
  if (CallerSession.CallerUtf8 == 0 || AllAscii(callerText)) return std::min(chars, callerText.size());
  size_t at = 0;
  for (size_t seen = 0; at < callerText.size(); ++at) {
    if (Continues(static_cast<uint8_t>(callerText[at]))) continue;
    if (seen++ == chars) return at;
  }
  return at;
}

std::string Utf8FromCaller(const std::string& callerText) { return EncodeUtf8(CallerCodePoints(callerText)); }

// Control characters come out in caret notation: 0x1B plus 0x40 is 0x5B, giving ^[, and U+009B
// gives M-^[ the same way after 0x80 is taken off.
std::string VisibleControls(const std::string& utf8) {
  std::string out;
  for (char32_t c : CodePoints(utf8)) {
    if (c < 0x20) out += "^" + std::string(1, static_cast<char>(c + 0x40));
    else if (c == 0x7F) out += "^?";
    else if (c >= 0x80 && c < 0xA0) out += "M-^" + std::string(1, static_cast<char>(c - 0x80 + 0x40));
    else Utf8Append(out, c);
  }
  return out;
}

}  // namespace portal
