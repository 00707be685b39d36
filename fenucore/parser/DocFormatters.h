#pragma once

#include <cstdint>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using kvu::kvuStdString;

// One documented item of a program or library.
struct DocEntry {
  enum Kind : int32_t { program = 0, library = 1, function = 2, definition = 3, libraryAlias = 4 };

  int32_t kind = program;
  // Program: "Program"; library: "Library `name`"; otherwise the name.
  kvuStdString heading;
  // Program: its source path; function: its signature; alias: the name of
  // the aliased library; otherwise empty.
  kvuStdString detail;
  kvuStdString typeText;
  // The documentation comment (of the aliased library for an alias).
  kvuStdString comment;
};

// Writes the parts of a document: the body of an entry, titles, section
// headings, and the item of each definition, function and library alias.
class DocFormatter {
 public:
  virtual ~DocFormatter() = default;
  virtual kvuStdString entryBody(const DocEntry& entry) = 0;
  virtual kvuStdString namedTitle(kvuStdString title, kvuStdString name) = 0;
  virtual kvuStdString title(kvuStdString title) = 0;
  virtual kvuStdString sectionTitle(kvuStdString title) = 0;
  virtual kvuStdString itemTitle(kvuStdString title) = 0;
  virtual kvuStdString definitionItem(kvuStdString name, kvuStdString body) = 0;
  virtual kvuStdString functionItem(kvuStdString signature, kvuStdString body) = 0;
  virtual kvuStdString aliasItem(const DocEntry& entry, kvuStdString body) = 0;
};

class DocFormatter_Markdown final : public DocFormatter {
 public:
  kvuStdString entryBody(const DocEntry& entry) override;
  kvuStdString namedTitle(kvuStdString title, kvuStdString name) override;
  kvuStdString title(kvuStdString title) override;
  kvuStdString sectionTitle(kvuStdString title) override;
  kvuStdString itemTitle(kvuStdString title) override;
  kvuStdString definitionItem(kvuStdString name, kvuStdString body) override;
  kvuStdString functionItem(kvuStdString signature, kvuStdString body) override;
  kvuStdString aliasItem(const DocEntry& entry, kvuStdString body) override;
};

// Console text, with ANSI 24-bit colours or plain. Items are indented by
// four blanks and their bodies by eight; long type texts are wrapped.
class DocFormatter_AnsiColor final : public DocFormatter {
 public:
  explicit DocFormatter_AnsiColor(bool useColors);

  kvuStdString entryBody(const DocEntry& entry) override;
  kvuStdString namedTitle(kvuStdString title, kvuStdString name) override;
  kvuStdString title(kvuStdString title) override;
  kvuStdString sectionTitle(kvuStdString title) override;
  kvuStdString itemTitle(kvuStdString title) override;
  kvuStdString definitionItem(kvuStdString name, kvuStdString body) override;
  kvuStdString functionItem(kvuStdString signature, kvuStdString body) override;
  kvuStdString aliasItem(const DocEntry& entry, kvuStdString body) override;

  // What ends a coloured document, so that the console is not left grey;
  // empty without colours.
  const kvuStdString& reset() const { return reset_; }

 private:
  // With colours, a text without "**": " `" switches to colour a, every
  // other "`" to colour b.
  kvuStdString highlight(const kvuStdString& text, const kvuStdString& a, const kvuStdString& b) const;
  kvuStdString wrappedType(const kvuStdString& type) const;

  kvuStdString grey_;
  kvuStdString violet_;
  kvuStdString light_;
  kvuStdString green_;
  kvuStdString reset_;
  kvuStdString rule_;
  kvuStdString doubleRule_;
  kvuStdString indent_;
  kvuStdString newlineIndent_;
  kvuStdString wideIndent_;
  kvuStdString newlineWideIndent_;
  bool useColors_;
};

// A documentation comment as the documents show it: trimmed, "\r\n" as
// "\n", and the first blank or tab of every continuation line dropped.
kvuStdString preparedComment(const kvuStdString& comment);

// Every line of text with prefix before it; a final line feed is kept.
kvuStdString indentBlock(const kvuStdString& text, const kvuStdString& prefix);

}  // namespace FENU_Parser
