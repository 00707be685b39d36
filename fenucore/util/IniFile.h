#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/util/kvuStdString.h"

// Settings files: "[section]" headers, "key = value" items and whole-line
// comments starting with '#' or ';'. Names are compared byte by byte, so
// they are case-sensitive.
namespace kvu {

struct IniItem {
  kvuStdString key;
  kvuStdString value;
};

struct IniSection {
  // The item of that key; a shared empty item when there is none.
  const IniItem& getItem(const kvuStdString& key) const;
  // before + value + after for every item, in key order, whose key begins
  // with prefix and whose value is not empty (so "compiler-options" joins
  // "compiler-options", "compiler-options2", ...).
  kvuStdString joinValues(const kvuStdString& prefix, const kvuStdString& before, const kvuStdString& after) const;

  kvuStdString name;
  std::map<kvuStdString, IniItem> items;
};

class IniFile {
 public:
  // Reads and parses one file, replacing everything held. True when no line
  // was rejected. A file that cannot be read is "Empty ini file!".
  bool load(const char* path);
  // Parses a whole text: sections and errors are replaced; files stay.
  // Errors do not stop the parse. True when no error was recorded.
  bool parse(std::string_view text);
  // Adds the other's content without overwriting anything held here: of
  // several merged files the one merged first gives each value.
  void merge(const IniFile& other);

  // The section of that name; a shared empty section when there is none.
  const IniSection& getSection(const kvuStdString& name) const;

  std::vector<kvuStdString> files;  // the paths read into this object
  std::map<kvuStdString, IniSection> sections;
  std::vector<kvuStdString> errors;  // one per rejected line, or "Empty ini file!"
};

// The non-empty lines of text, each trimmed of bytes of value 32 or less at
// both ends (so CRLF endings count as LF), as views into text.
std::vector<std::string_view> splitLines(std::string_view text);

// The CRC-32 of the bytes (as zlib and IEEE 802.3 compute it) in lower-case
// hexadecimal without leading zeros: "352441c2" for "abc", "0" for "".
kvuStdString crc32Hex(std::string_view bytes);

}  // namespace kvu
