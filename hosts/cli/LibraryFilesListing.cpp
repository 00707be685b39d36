/*
 * Builds the listing texts for library files in given directories and for the functions of one
 * binary library, and returns them without printing. The file listing turns a word into two
 * patterns, gathers the matches and lists their bare names. The content listing loads a library by
 * the word and hands it to the writer, which formats its definitions in one pass. An empty result
 * tells the caller that there is nothing to show.
 */
#include "hosts/cli/LibraryFilesListing.h"

#include <algorithm>
#include <string_view>

#include "fenucore/evaluator/LibraryListing.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Command_Line {

namespace {

using FENU_Evaluator::kListingGreen;
using FENU_Evaluator::kListingGrey;
using FENU_Evaluator::kListingPurple;
using FENU_Evaluator::kListingReset;
using FENU_Evaluator::kListingWhite;

// Shortest column for a name in the compact listing; a longer name widens its own line.
constexpr std::size_t kNameWidth = 25;

const std::string kRule(68, '-');

void appendColour(std::string& out, const char* colour, bool on) {
  if (on) out += colour;
}

// The file-name prefix and the library-file pattern of the word.
std::pair<std::string, std::string> filePatterns(std::string_view word) {
  if (word.empty()) return {"libf", "*.flib"};
  // "math" gives "libf*math" here and "*math*.flib" below, while "libfmath" is kept as it is; the
  // caller's "*.so" then completes it to "libfmath*.so".
  std::string prefix = word.starts_with("libf") ? std::string(word) : "libf*" + std::string(word);
  std::string pattern;
  if (word == "flib")
    pattern = "*.flib";
  else if (word.ends_with(".flib"))
    pattern = "*" + std::string(word);
  else
    pattern = "*" + std::string(word) + "*.flib";
  return {prefix, pattern};
}

// Indents the lines after the first; the caller has already placed the blanks before the first
// one.
void appendIndented(std::string& out, std::string_view text, std::size_t indent) {
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
}

}  // namespace

kvu::kvuStdString listLibraryFiles(const kvu::kvuStdString& word, bool colour,
                                   const std::vector<std::string>& directories) {
  const auto [prefix, pattern] = filePatterns(word.view());
  std::vector<std::string> found;
  for (const std::string& directory : directories) {
    for (const std::string& files : {prefix + "*.so", pattern})
      kvu::listDirectoryInto(kvu::joinPath(directory, kvu::toBackslashes(files)).c_str(), found, true);
  }
  if (found.empty()) return kvu::kvuStdString();

  std::vector<std::string> names;
  names.reserve(found.size());
  for (const std::string& path : found) names.push_back(kvu::fileNameOfPath(path));
  std::sort(names.begin(), names.end());
  // unique drops just neighbouring duplicates, so the sort must come first. A name found in two
  // directories is listed once.
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::string text;
  appendColour(text, kListingWhite, colour);
  text += "Library files\n";
  appendColour(text, kListingGrey, colour);
  text += kRule + "\n";
  for (const std::string& name : names) {
    text += "    ";
    appendColour(text, kListingWhite, colour);
    text += name;
    appendColour(text, kListingGrey, colour);
    text += name.starts_with("libf") ? " (binary library)\n" : "\n";
  }
  text += "\n";
  return kvu::kvuStdString(text);
}

kvu::kvuStdString listBinaryLibrary(FENU_Interpreter::ProgramLoader& loader, const kvu::kvuStdString& word,
                                    bool verbose, bool colour) {
  const std::shared_ptr<FENU_Parser::LocalNameDefinition> found =
      loader.loadBinaryLibrary(kvu::toBackslashes(std::string(word.view())));
  // The cast passes null through, so a word without a library and a definition of another kind
  // both end in the empty text. found keeps the library alive while it is written.
  const auto* library = dynamic_cast<const FENU_Parser::LibraryDefinition*>(found.get());
  if (library == nullptr) return kvu::kvuStdString();
  return writeLibraryContent(*library, verbose, colour);
}

kvu::kvuStdString writeLibraryContent(const FENU_Parser::LibraryDefinition& library, bool verbose, bool colour) {
  std::string text;
  appendColour(text, kListingPurple, colour);
  text += library.name().view();
  appendColour(text, kListingGrey, colour);
  text += library.versionText().view();
  text += "\n" + kRule + "\n";

  const std::string compactContinuation = "\n" + std::string(39, ' ');
  const std::string fullContinuation = "\n" + std::string(10, ' ');
  // Two buffers let one pass over the definitions split them, while both groups keep the order of
  // the iteration.
  std::string main;
  std::string deprecated;
  std::size_t counted = 0;
  if (const FENU_Parser::NameContext* context = library.localContext()) {
    for (const auto& [name, definition] : context->definitions()) {
      if (name.empty() || definition == nullptr) continue;
      if (!verbose && name.view().starts_with('_')) continue;
      const std::string_view help = definition->helpText();
      const kvu::kvuStdString type = definition->dataType()->GetText();

      std::string entry;
      appendColour(entry, kListingWhite, colour);
      entry += "    ";
      entry += name.view();
      appendColour(entry, kListingGrey, colour);
      if (!verbose) {
        // The type starts at a multiple of 6 columns, at least two blanks on.
        const std::size_t width = std::max(name.size(), kNameWidth);
        entry.append(width - name.size(), ' ');
        // Rounds up to a multiple of 6 beyond the name: a 5-character name is first filled to 25,
        // then (25 + 7) / 6 * 6 = 30 adds 5 blanks. A 28-character name gets 2 blanks, a
        // 29-character one 7.
        entry.append((width + 7) / 6 * 6 - width, ' ');
        entry += ":  ";
        appendColour(entry, kListingGreen, colour);
        entry += FENU_Evaluator::wrapTypeText(type, 43, 41, compactContinuation.c_str()).view();
      } else {
        entry += "\n" + std::string(8, ' ');
        appendColour(entry, kListingGreen, colour);
        entry += FENU_Evaluator::wrapTypeText(type, 72, 70, fullContinuation.c_str()).view();
        if (!help.empty()) {
          entry += "\n" + std::string(8, ' ');
          appendColour(entry, kListingGrey, colour);
          appendIndented(entry, help, 8);
        }
      }
      appendColour(entry, kListingGrey, colour);
      entry += "\n";
      (help.find("[Deprecated") != std::string_view::npos ? deprecated : main) += entry;
      ++counted;
    }
  }
  // Drops the heading built above when no entry was kept, for example when the names all begin
  // with '_' and verbose is off.
  if (counted == 0) return kvu::kvuStdString();
  text += main;
  if (!deprecated.empty())
    text += "\n    Deprecated:\n    " + std::string(64, '-') + "\n" + deprecated;
  appendColour(text, kListingReset, colour);
  return kvu::kvuStdString(text);
}

}  // namespace FENU_Command_Line
