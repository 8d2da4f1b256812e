// The copy for the next door: only the name fields of the source's kind
// change, every other byte, line end and Ctrl-Z tail is the source's own.
#include <algorithm>
#include <vector>

#include "getsys/getsys.h"
#include "hs12/hs12.h"
#include "platform/platform.h"
#include "portal/session.h"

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

std::string BinaryCopy(std::string image, const std::vector<BinaryField>& fields, const std::string& name) {
  for (const BinaryField& f : fields) {
    if (image.size() < f.offset + f.width) image.resize(f.offset + f.width, '\0');
    if (!name.empty()) StoreText(image, f.offset, f.width, PartOf(name, f.part));
  }
  return image;
}

// Ctrl-Z ends a text file for its readers: what follows it stays as it is.
std::string TextCopy(const std::string& source, const std::vector<TextField>& fields, const std::string& name) {
  std::vector<std::string> lines, ends;
  DosSplitLines(source, lines, ends);
  size_t last = 0;
  for (const TextField& f : fields) last = std::max(last, f.line);
  if (lines.size() < last) lines.resize(last);
  if (!name.empty())
    for (const TextField& f : fields) lines[f.line - 1] = PartOf(name, f.part);
  return DosJoinLines(lines, ends) + source.substr(std::min(source.find('\x1a'), source.size()));
}

}  // namespace

std::string CopyForNextDoor(const std::string& sourcePath, const std::string& source, const std::string& name) {
  std::string upperPath = UpperCase(sourcePath);
  std::vector<BinaryField> binary = NameFields(upperPath);
  if (!binary.empty()) return BinaryCopy(source, binary, name);
  return TextCopy(source, NameLines(upperPath), name);
}
