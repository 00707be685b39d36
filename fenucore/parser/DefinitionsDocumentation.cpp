/*
 * Collects documentation entries while walking definitions, then writes them as one document. The
 * visit methods of documented kinds build the texts of an entry and append it through addEntry,
 * and descend carries the walk into local contexts, so entries_ holds the order of the walk.
 * documentText runs afterwards, picks a formatter from formatKind_ and sorts the entries by kind
 * into separate buffers, which it joins at the end.
 */
#include "fenucore/parser/DefinitionsDocumentation.h"

#include <iostream>
#include <memory>
#include <string>

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/PrinterTexts.h"

namespace FENU_Parser {

namespace {

// One whole line to the shared standard error stream, so that lines of
// concurrent walks do not interleave inside a line.
void diagnosticLine(const kvuStdString& text) {
  std::string line = text.str();
  line += '\n';
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

// '\' read as '/', and no leading "./".
kvuStdString normalisedPath(const kvuStdString& path) {
  if (path.isNull()) return "Null";
  std::string text = path.replaceAll("\\", "/").str();
  // start moves only past a full "./", so it never exceeds the length, and repeated prefixes go
  // too: ".\.\src\a" becomes "././src/a" and then "src/a", while "../a" is kept.
  std::size_t start = 0;
  while (text.compare(start, 2, "./") == 0) start += 2;
  return kvuStdString(std::string_view(text).substr(start));
}

}  // namespace

void DefinitionsDocumentationVisitor::addEntry(int32_t kind, kvuStdString heading, kvuStdString detail,
                                               kvuStdString typeText, const kvuStdString& comment) {
  DocEntry entry;
  entry.kind = kind;
  entry.heading = std::move(heading);
  entry.detail = std::move(detail);
  entry.typeText = std::move(typeText);
  entry.comment = comment;
  entries_.push_back(std::move(entry));
}

// Without a local context the walk ends here. Null map entries are skipped; the others are visited
// through ogm::withStackSpace, since this method and the visit methods call each other once per
// level of nesting.
void DefinitionsDocumentationVisitor::descend(NameDefinition& d, bool withPrivate) {
  const NameContext* context = d.localContext();
  if (context == nullptr) return;
  auto visitMap = [&](const DefinitionMap& map) {
    for (const auto& entry : map) {
      NameDefinition* definition = entry.second;
      if (definition != nullptr) ogm::withStackSpace([&] { definition->accept(*this); });
    }
  };
  if (withPrivate) visitMap(context->privateDefinitions());
  visitMap(context->definitions());
}

void DefinitionsDocumentationVisitor::visitNameDefinition(NameDefinition& d) {
  kvuStdString line("*** Definition: ");
  line += d.name();
  diagnosticLine(line);
  if (!d.comment().empty()) {
    kvuStdString commentLine("  ***  ");
    commentLine += d.comment();
    diagnosticLine(commentLine);
  }
  // The definition itself gets no entry, but the public definitions of its local context are still
  // visited and can add theirs.
  descend(d, false);
}

void DefinitionsDocumentationVisitor::visitTypedNameDefinition(TypedNameDefinition& d) {
  kvuStdString heading;
  heading += d.name();
  addEntry(DocEntry::definition, std::move(heading), kvuStdString(), typeText(d), d.comment());
}

void DefinitionsDocumentationVisitor::visitProgramDefinition(ProgramDefinition& d) {
  addEntry(DocEntry::program, "Program", d.sourcePath(), typeText(d), d.comment());
  descend(d, true);
}

void DefinitionsDocumentationVisitor::visitLibraryDefinition(LibraryDefinition& d) {
  kvuStdString heading("Library `");
  heading += d.name();
  heading += "`";
  addEntry(DocEntry::library, std::move(heading), kvuStdString(), kvuStdString(), d.comment());
  descend(d, false);
}

// There is no descend call here, which keeps definitions inside a function out of the document.
// The signature starts as a copy of the heading, made before the heading is moved into the entry.
void DefinitionsDocumentationVisitor::visitFunctionDefinition(FunctionDefinition& d) {
  if (d.isLambda()) return;
  kvuStdString heading;
  heading += d.name();
  kvuStdString signature = heading;
  signature += "(";
  signature += parameterListText(d, ParameterOrder::byPosition);
  signature += ")";
  addEntry(DocEntry::function, std::move(heading), std::move(signature), typeText(d), d.comment());
}

void DefinitionsDocumentationVisitor::visitExternalNameDefinition(ExternalNameDefinition& d) {
  kvuStdString heading;
  heading += d.name();
  kvuStdString aliased;
  kvuStdString comment;
  // Only an ExtLibraryDef with a target supplies a name and a comment. The target itself is not
  // visited, so its definitions are not listed through the alias.
  if (const auto* alias = dynamic_cast<const ExtLibraryDef*>(&d); alias != nullptr && alias->target()) {
    aliased += alias->target()->name();
    comment = alias->target()->comment();
  }
  addEntry(DocEntry::libraryAlias, std::move(heading), std::move(aliased), kvuStdString(), comment);
}

kvuStdString DefinitionsDocumentationVisitor::documentText() const {
  std::unique_ptr<DocFormatter> formatter;
  kvuStdString end;
  if (formatKind_ == 0) {
    formatter = std::make_unique<DocFormatter_Markdown>();
  } else {
    auto console = std::make_unique<DocFormatter_AnsiColor>(formatKind_ == 2);
    // reset() is not part of the DocFormatter interface, so its text is taken before the pointer
    // moves to the base type. For Markdown, end stays empty.
    end = console->reset();
    formatter = std::move(console);
  }
  auto headingPart = [&](const DocEntry& entry) {
    if (entry.detail.empty()) return formatter->title(entry.heading);
    return formatter->namedTitle(entry.heading, normalisedPath(entry.detail));
  };
  kvuStdString main, definitions, functions, libraries;
  // Entries of one kind keep the order of the walk, however the kinds are mixed: function, alias,
  // function puts both functions under "Functions" and the alias under "Libraries".
  for (const DocEntry& entry : entries_) {
    kvuStdString body = formatter->entryBody(entry);
    switch (entry.kind) {
      case DocEntry::program:
        main += headingPart(entry);
        main += formatter->sectionTitle("Main Expression");
        main += body;
        break;
      case DocEntry::library:
        main += headingPart(entry);
        main += body;
        break;
      case DocEntry::function:
        functions += formatter->functionItem(entry.detail, std::move(body));
        break;
      case DocEntry::definition:
        definitions += formatter->definitionItem(entry.heading, std::move(body));
        break;
      case DocEntry::libraryAlias:
        libraries += formatter->aliasItem(entry, std::move(body));
        break;
      default:
        break;
    }
  }
  kvuStdString document("\n");
  document += main;
  // A section without items is left out together with its heading.
  if (!definitions.empty()) document += formatter->sectionTitle("Definitions") + definitions;
  if (!functions.empty()) document += formatter->sectionTitle("Functions") + functions;
  if (!libraries.empty()) document += formatter->sectionTitle("Libraries") + libraries;
  document += end;
  return document;
}

}  // namespace FENU_Parser
