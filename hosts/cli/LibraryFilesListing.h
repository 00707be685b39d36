#pragma once

#include <string>
#include <vector>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {
class LibraryDefinition;
}
namespace FENU_Interpreter {
class ProgramLoader;
}

// The parts of the -listlib tool beyond the catalog's documentation: the
// binary library files that the library search path offers and the content
// of one binary library. Every text is empty when there is nothing to list;
// colour adds the listing colours.
namespace FENU_Command_Line {

// The library files matching the word in the directories, in their order:
// files named prefix + "*.so" (prefix the word when it begins with "libf",
// else "libf*" + word) and files matching "*.flib" (word empty or "flib"),
// "*" + word (a word ending in ".flib") or "*" + word + "*.flib". Their
// names, sorted and unique, under the heading "Library files".
kvu::kvuStdString listLibraryFiles(const kvu::kvuStdString& word, bool colour,
                                   const std::vector<std::string>& directories);

// The content of the binary library that the loader finds for the word;
// empty when it finds none.
kvu::kvuStdString listBinaryLibrary(FENU_Interpreter::ProgramLoader& loader, const kvu::kvuStdString& word,
                                    bool verbose, bool colour);

// The library's name and summary, then its functions in name order: name
// and type on one line (the type from column 39, wrapped), or with verbose
// the type and the help text on lines of their own and the names beginning
// with '_' too. Functions whose help says "[Deprecated" come last under
// their own heading.
kvu::kvuStdString writeLibraryContent(const FENU_Parser::LibraryDefinition& library, bool verbose, bool colour);

}  // namespace FENU_Command_Line
