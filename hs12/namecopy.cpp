// The copy for the next door: only the name fields of the source's kind
// change, every other byte, line end and Ctrl-Z tail is the source's own.
#include <algorithm>
#include <vector>

#include "getsys/getsys.h"
#include "hs12/hs12.h"
#include "platform/platform.h"
#include "portal/session.h"

using namespace portal;

namespace {

// What of the name a field holds.
enum class NamePart { Whole, FirstWord, Rest };

struct TextField {
  size_t line;  // from 1
  NamePart part;
};

struct BinaryField {
  size_t offset;
  size_t width;
  NamePart part;
};

std::string PartOf(const std::string& name, NamePart part) {
  size_t blank = std::min(name.find(' '), name.size());
  if (part == NamePart::FirstWord) return name.substr(0, blank);
  if (part == NamePart::Rest) return TrimLeading(name.substr(blank));
  return name;
}

std::vector<TextField> NameLines(const std::string& upperPath) {
  using enum NamePart;
  if (EndsWith(upperPath, "CHAIN.TXT")) return {{2, Whole}, {3, Whole}};  // not a kind the door reads
  switch (DropKindOf(upperPath)) {
    case 4: case 8: return {{1, Whole}};
    case 6: return {{7, FirstWord}, {8, Rest}};
    case 7: return {{2, Whole}, {4, FirstWord}};
    case 10: return {{2, Whole}};
    case 11: return {{6, Whole}, {7, Whole}};
    default: return {{10, Whole}};
  }
}

// The binary kinds; none for a text file.
std::vector<BinaryField> NameFields(const std::string& upperPath) {
  using enum NamePart;
  switch (DropKindOf(upperPath)) {
    case 1: return {{84, 25, Whole}, {25, 15, FirstWord}};
    case 2: return {{40, 26, Whole}};
    default: return {};
  }
}

// The name cut to the field and padded as the source pads it: with NULs when
// the source's bytes of the field hold one, so that a C string keeps its end,
// else with blanks. A field that already reads as the name keeps its bytes.
void StoreName(std::string& image, const std::string& source, const BinaryField& f, const std::string& name) {
  std::string value = PartOf(name, f.part).substr(0, f.width);
  if (image.size() < f.offset + f.width) image.resize(f.offset + f.width, '\0');
  if (RecordText(image, f.offset, f.width) == NulCleaned(value)) return;
  bool nulPadded = f.offset < source.size() && source.substr(f.offset, f.width).find('\0') != std::string::npos;
  value.resize(f.width, nulPadded ? '\0' : ' ');
  StoreBytes(image, f.offset, value);
}

std::string BinaryCopy(const std::string& source, const std::vector<BinaryField>& fields, const std::string& name) {
  std::string image = source;
  for (const BinaryField& f : fields) StoreName(image, source, f, name);
  return image;
}

// Ctrl-Z ends a text file for its readers: what follows it stays as it is.
std::string TextCopy(const std::string& source, const std::vector<TextField>& fields, const std::string& name) {
  std::vector<std::string> lines, ends;
  DosSplitLines(source, lines, ends);
  for (const TextField& f : fields) {
    if (lines.size() < f.line) lines.resize(f.line);
    lines[f.line - 1] = PartOf(name, f.part);
  }
  return DosJoinLines(lines, ends) + source.substr(std::min(source.find('\x1a'), source.size()));
}

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = text.find_first_not_of(' '); at != std::string::npos; at = text.find_first_not_of(' ', at)) {
    size_t stop = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, stop - at));
    at = stop;
  }
  return words;
}

// GTUSER.BBS is one line of words parted by single blanks, the name in words
// 2 and 3, ";" as the last name when there is none. Only those words' bytes change.
std::string GtUserCopy(const std::string& source, const std::string& name, std::string& why) {
  const std::string keeps = "; the copy keeps the log-on name";
  std::string line = source.substr(0, std::min(source.find_first_of("\r\n\x1a"), source.size()));
  line.resize(line.find_last_not_of(' ') + 1);
  size_t first = line.find_first_not_of(' ');
  size_t blank1 = first == std::string::npos ? first : line.find(' ', first);
  size_t blank2 = blank1 == std::string::npos ? blank1 : line.find(' ', blank1 + 1);
  if (blank2 == std::string::npos) {
    why = "the first line does not hold the name words (words 2 and 3) of GTUSER.BBS" + keeps;
    return source;
  }
  std::vector<std::string> words = WordsOf(name);
  if (words.empty() || words.size() > 2) {
    why = "the alias " + name + " does not fit the two name words of GTUSER.BBS" + keeps;
    return source;
  }
  size_t stop = std::min(line.find(' ', blank2 + 1), line.size());
  std::string copy = source;
  return copy.replace(blank1 + 1, stop - blank1 - 1, words[0] + " " + (words.size() == 2 ? words[1] : ";"));
}

}  // namespace

std::string CopyForNextDoor(const std::string& sourcePath, const std::string& source, const std::string& name,
                            std::string* why) {
  std::string unsaid;
  std::string& reason = why ? *why : unsaid;
  reason.clear();
  if (name.empty()) return source;
  std::string upperPath = UpperCase(sourcePath);
  if (DropKindOf(upperPath) == 9) return GtUserCopy(source, name, reason);
  std::vector<BinaryField> binary = NameFields(upperPath);
  if (!binary.empty()) return BinaryCopy(source, binary, name);
  return TextCopy(source, NameLines(upperPath), name);
}

std::string WhereTheNameGoes(const std::string& sourcePath) {
  std::string upperPath = UpperCase(sourcePath);
  if (DropKindOf(upperPath) == 9) return "words 2 and 3 of its line";
  std::vector<BinaryField> binary = NameFields(upperPath);
  std::string places;
  auto add = [&](const std::string& place, size_t i, size_t count) {
    places += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + place;
  };
  for (size_t i = 0; i < binary.size(); ++i) add(std::to_string(binary[i].offset), i, binary.size());
  if (!binary.empty()) return (binary.size() == 1 ? "offset " : "offsets ") + places;
  std::vector<TextField> lines = NameLines(upperPath);
  for (size_t i = 0; i < lines.size(); ++i) add(std::to_string(lines[i].line), i, lines.size());
  return (lines.size() == 1 ? "line " : "lines ") + places;
}
