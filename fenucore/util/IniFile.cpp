/*
 * Reads settings text into sections and items, merges several such sets, and computes a CRC-32 as
 * hexadecimal text. load reads the whole file and passes it to parse, which takes trimmed lines
 * from splitLines and files each item under the latest accepted header. Rejected lines go to
 * errors while parsing continues. Lookups return references, into the maps or to a shared empty
 * object, so callers need no null check.
 */
#include "fenucore/util/IniFile.h"

#include <array>
#include <cstdio>

#include "fenucore/util/StringOperations.h"

namespace kvu {

namespace {

// The text without bytes of value 32 or less at both ends, as a view.
std::string_view trimmedView(std::string_view text) {
  // Bytes are compared as unsigned: where char is signed, UTF-8 bytes above 127 would be negative
  // and be trimmed away.
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

kvuStdString trimmedString(std::string_view text) { return kvuStdString(trim(text)); }

// The reflected polynomial's table, made by the compiler.
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each entry is its index after eight shift steps. Index 128 reaches 1 after seven shifts, and
    // the eighth makes it 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

}  // namespace

const IniItem& IniSection::getItem(const kvuStdString& key) const {
  static const IniItem empty;
  const auto found = items.find(key);
  return found != items.end() ? found->second : empty;
}

kvuStdString IniSection::joinValues(const kvuStdString& prefix, const kvuStdString& before,
                                    const kvuStdString& after) const {
  kvuStdString result;
  // Keys sharing a prefix stand together in the sorted map, so the walk starts at the first and
  // stops at the first key without it. Items "opt"=a and "opt2"=b with before "-" and after " "
  // give "-a -b ".
  for (auto item = items.lower_bound(prefix); item != items.end() && item->first.view().starts_with(prefix.view());
       ++item) {
    if (item->second.value.empty()) continue;
    result += before;
    result += item->second.value;
    result += after;
  }
  return result;
}

bool IniFile::load(const char* path) {
  files.clear();
  std::string content;
  if (std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr) {
    files.emplace_back(path);
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, n);
    std::fclose(file);
  }
  return parse(content);
}

bool IniFile::parse(std::string_view text) {
  sections.clear();
  errors.clear();
  // Stays valid while sections are added, since a std::map does not move its elements.
  IniSection* current = nullptr;
  for (const std::string_view line : splitLines(text)) {
    // line[0] exists because splitLines drops empty lines.
    if (line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // A lone "[" is rejected here too, so size() - 2 below cannot wrap round.
      if (line.back() != ']') {
        errors.push_back(kvuStdString("Invalid section header, does not end with ']': ") + kvuStdString(line));
        continue;
      }
      kvuStdString name = trimmedString(line.substr(1, line.size() - 2));
      // A repeated header reopens its section and adds to it.
      current = &sections[name];
      current->name = std::move(name);
      continue;
    }
    if (current == nullptr) {
      errors.push_back(kvuStdString("Invalid item before any section header: ") + kvuStdString(line));
      continue;
    }
    // The first '=' divides the line: "a=b=c" has key "a" and value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      errors.push_back(kvuStdString("Invalid item, has no '=': ") + kvuStdString(line));
      continue;
    }
    IniItem item{trimmedString(line.substr(0, equals)), trimmedString(line.substr(equals + 1))};
    // Within one text the last value of a key wins, whereas merge keeps the first.
    current->items.insert_or_assign(item.key, std::move(item));
  }
  if (sections.empty()) errors.emplace_back("Empty ini file!");
  return errors.empty();
}

void IniFile::merge(const IniFile& other) {
  if (other.sections.empty()) return;
  // An object without sections takes over everything, so its earlier errors, such as "Empty ini
  // file!", are dropped.
  if (sections.empty()) {
    files = other.files;
    sections = other.sections;
    errors = other.errors;
    return;
  }
  files.insert(files.end(), other.files.begin(), other.files.end());
  errors.insert(errors.end(), other.errors.begin(), other.errors.end());
  for (const auto& [name, section] : other.sections) {
    const auto [mine, added] = sections.try_emplace(name, section);
    if (added) continue;
    // Holding x=1 and merging x=2 and y=3 leaves x=1 and y=3.
    for (const auto& [key, item] : section.items) mine->second.items.try_emplace(key, item);
  }
}

const IniSection& IniFile::getSection(const kvuStdString& name) const {
  static const IniSection empty;
  const auto found = sections.find(name);
  return found != sections.end() ? found->second : empty;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmedView(text.substr(begin, end - begin));
    if (!line.empty()) lines.push_back(line);
    // After the last line this is size() + 1, which ends the loop.
    begin = end + 1;
  }
  return lines;
}

kvuStdString crc32Hex(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // The low byte of crc, combined with the input byte, picks the table entry, which replaces eight
  // single-bit steps.
  for (const char byte : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return toHexString(crc ^ 0xFFFFFFFFu);
}

}  // namespace kvu
