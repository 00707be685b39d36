// The binding entry: what the parser runs over a module's top definition
// right after parsing it (bindNames, detectRecursiveNames, detectTailCalls,
// in that order).

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameBinder.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/RecursiveNamesAndTailCalls.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

void NameContext::bindAll() {
  // Definitions nest as deep as the program's blocks.
  ogm::withStackSpace([&] {
    for (const DefinitionMap* map : {&privateDefinitions_, &definitions_})
      for (const auto& entry : *map)
        if (entry.second != nullptr) entry.second->bindNames();
  });
}

void LocalNameDefinition::bindNames() {
  if (context_ == nullptr) return;
  context_->bindAll();
  bindExpression(body_, *context_);
}

void LibraryDefinition::bindNames() {
  if (NameContext* context = localContext()) context->bindAll();
}

void LocalNameDefinition::detectRecursiveNames() {
  ResursiveNamesDetectorVisitor detector;
  accept(detector);
  std::vector<NameDefinition*> recursive;
  detector.markRecursiveNames(recursive);
  if (recursive.empty()) return;
  const NameDefinition& first = *recursive.front();
  kvuStdString argument = first.name();
  argument += " [Line ";
  argument += kvu::uint32ToString(static_cast<uint32_t>(first.line()));
  argument += "] ";
  throw NameException(16, 0, argument);
}

void LocalNameDefinition::detectTailCalls() {
  TailCallDetectorVisitor detector;
  accept(detector);
}

}  // namespace FENU_Parser
