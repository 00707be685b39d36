/*
 * Turns the help texts of a library into one printable listing. The main loop gets each name's
 * shown form, skips what the form or the filter excludes, and builds the entry whole before adding
 * it to the main text or to a separate deprecated text, which is joined on at the end. Types are
 * broken into lines on the way. Colour codes are appended apart from the measured text, so they
 * never count towards a width.
 */
#include "fenucore/evaluator/LibraryListing.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace FENU_Evaluator {

namespace {

// The widths add up to 80 columns: a compact type starts after 4 + 30 + 3 = 37 columns and has 43,
// its later lines start after 39 and have 41; a full type has 8 + 72, then 10 + 70. A shown name
// longer than 28 bytes pushes its compact type further right.
constexpr std::size_t kCompactNameWidth = 25;
constexpr std::size_t kCompactTypeWidth = 43;
constexpr std::size_t kCompactTypeLaterWidth = 41;
constexpr std::size_t kFullTypeWidth = 72;
constexpr std::size_t kFullTypeLaterWidth = 70;

// The internal view borrows the bytes of the name given to displayName, which must outlive it.
struct DisplayName {
  std::string shown;
  // The name the filter also looks at: the internal name of an operator
  // form, else nothing.
  std::string_view internal;
};

DisplayName displayName(std::string_view name) {
  constexpr std::string_view binary = "__operator_bin_", prefix = "__operator_un_pre_",
                             postfix = "__operator_un_post_";
  if (name.starts_with(binary)) return {"A " + std::string(name.substr(binary.size())) + " B", name};
  if (name.starts_with(prefix)) return {std::string(name.substr(prefix.size())) + " A", name};
  if (name.starts_with(postfix)) return {"A " + std::string(name.substr(postfix.size())), name};
  if (name == "__get_element__") return {"A[ B ]", name};
  if (name == "__slice_prefix__") return {"A[ : B ]", name};
  if (name == "__slice_suffix__") return {"A[ B : ]", name};
  if (name == "__slice_segment__") return {"A[ B : C ]", name};
  return {std::string(name), {}};
}

bool containsNoCase(std::string_view text, const kvu::kvuStdString& what) {
  return kvu::kvuStdString(text).findNextNoCase(what, kvu::kvuStdString::npos) != kvu::kvuStdString::npos;
}

void appendColour(std::string& out, const char* colour, bool on) {
  if (on) out += colour;
}

// Every line break of the help text continues eight columns in.
void appendIndentedHelp(std::string& out, std::string_view help) {
  for (char c : help) {
    out += c;
    if (c == '\n') out.append(8, ' ');
  }
}

std::string wrapped(std::string_view text, std::size_t firstWidth, std::size_t laterWidth,
                    std::string_view continuation) {
  std::string out;
  std::size_t width = firstWidth;
  while (text.size() > width) {
    // The search starts at the width itself, since a space there still leaves a line of exactly
    // width bytes.
    std::size_t i = width;
    while (i > 0 && text[i] != ' ') --i;
    if (i == 0) break;
    std::size_t cut = i;
    // With width 8, "Int -> Text" has its last space in reach at 6 and another at 3, so the cut
    // moves to 3 and gives "Int", then "-> Text". The bound keeps both look-backs inside the text
    // and the line from becoming empty.
    if (i > 5) {
      // An operator such as "*" or "->" goes to the next line with its operand.
      if (text[i - 2] == ' ')
        cut = i - 2;
      else if (text[i - 3] == ' ')
        cut = i - 3;
    }
    out.append(text.substr(0, cut));
    out.append(continuation);
    // The space at the cut is dropped too, so each round shortens the text and the loop ends.
    text.remove_prefix(cut + 1);
    width = laterWidth;
  }
  out.append(text);
  return out;
}

std::string typeText(const FENU_DataTypes::DataType& type) { return type->GetText().str(); }

// The declared type of a name; a name with help texts but no declaration in
// its library shows the type of its first help text.
std::string declaredTypeText(const LowLevelLibrary& library, std::string_view name,
                             const LowLevelLibrary::HelpList& help) {
  if (const FENU_DataTypes::DataType* declared = library.findDeclaredType(name)) return typeText(*declared);
  // Needs a non-empty help list; libraryListing skips empty ones before it calls this.
  return typeText(*help.front().type);
}

}  // namespace

kvu::kvuStdString functionDisplayName(const kvu::kvuStdString& name) {
  return kvu::kvuStdString(displayName(name.view()).shown);
}

kvu::kvuStdString wrapTypeText(const kvu::kvuStdString& text, std::size_t firstWidth, std::size_t laterWidth,
                               const char* continuation) {
  return kvu::kvuStdString(wrapped(text.view(), firstWidth, laterWidth, continuation ? continuation : ""));
}

kvu::kvuStdString libraryListing(const LowLevelLibrary& library, const kvu::kvuStdString& filter, bool full,
                                 bool colour) {
  std::string main;
  appendColour(main, kListingPurple, colour);
  if (const char* name = library.name()) main += name;
  appendColour(main, kListingGrey, colour);
  main += '\n';
  main.append(68, '-');
  main += '\n';

  const std::string compactContinuation = "\n" + std::string(39, ' ');
  const std::string fullContinuation = "\n" + std::string(10, ' ');
  std::string deprecated;
  std::size_t listed = 0;
  for (const auto& [name, help] : library.helpTexts()) {
    if (help.empty()) continue;
    const DisplayName display = displayName(name);
    // Tests the shown form, so an operator stays in the compact listing although its internal name
    // starts with underscores.
    if (!full && display.shown.starts_with('_')) continue;
    if (!filter.empty() && !containsNoCase(display.shown, filter) && !containsNoCase(display.internal, filter))
      continue;

    std::string entry;
    appendColour(entry, kListingWhite, colour);
    entry += "    ";
    entry += display.shown;
    appendColour(entry, kListingGrey, colour);
    if (!full) {
      // The type starts at a multiple of 6 columns, at least two spaces on.
      const std::size_t width = std::max(display.shown.size(), kCompactNameWidth);
      entry.append(width - display.shown.size(), ' ');
      // A width of 25 is padded to 30 and 28 also to 30, but 29 goes to 36, as 30 would leave only
      // one space.
      entry.append(6 * ((width + 7) / 6) - width, ' ');
      entry += ":  ";
      appendColour(entry, kListingGreen, colour);
      entry += wrapped(declaredTypeText(library, name, help), kCompactTypeWidth, kCompactTypeLaterWidth,
                       compactContinuation);
      entry += '\n';
      appendColour(entry, kListingGrey, colour);
    } else {
      for (const LibraryHelpEntry& item : help) {
        entry += '\n';
        entry.append(8, ' ');
        appendColour(entry, kListingGreen, colour);
        entry += wrapped(typeText(*item.type), kFullTypeWidth, kFullTypeLaterWidth, fullContinuation);
        entry += '\n';
        entry.append(8, ' ');
        appendColour(entry, kListingGrey, colour);
        appendIndentedHelp(entry, item.text);
      }
      entry += '\n';
    }

    // Only the first help entry decides, even when the full form has printed several.
    const bool isDeprecated = std::string_view(help.front().text).find("[Deprecated") != std::string_view::npos;
    (isDeprecated ? deprecated : main) += entry;
    ++listed;
  }

  if (!deprecated.empty()) {
    main += "\n    Deprecated:\n    ";
    main.append(64, '-');
    main += '\n';
    main += deprecated;
  }
  appendColour(main, kListingReset, colour);
  // The heading is already in main, so the count, not the text, tells whether the filter selected
  // a name.
  return listed > 0 ? kvu::kvuStdString(main) : kvu::kvuStdString();
}

}  // namespace FENU_Evaluator
