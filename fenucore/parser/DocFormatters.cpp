/*
 * Turns documentation entries into text, as Markdown or as console text with optional colours. An
 * entry's body comes from entryBody and is then passed to an item method, which puts a title above
 * it; the console formatter also indents it there through indentBlock. Console titles switch to
 * their own colour and end by switching back to grey, so that text appended after them starts out
 * grey.
 */
#include "fenucore/parser/DocFormatters.h"

#include <algorithm>
#include <string>

namespace FENU_Parser {

kvuStdString preparedComment(const kvuStdString& comment) {
  // The order matters: "\r\n" must become "\n" before the later patterns can match, and a tab
  // becomes a blank so that the last step drops either. "a\r\n\t\tb" ends as "a\n\tb", as only the
  // first tab goes.
  return comment.trimmed().replaceAll("\r\n", "\n").replaceAll("\n\t", "\n ").replaceAll("\n ", "\n");
}

kvuStdString indentBlock(const kvuStdString& text, const kvuStdString& prefix) {
  const kvuStdString lineStart = "\n" + prefix;
  // The final line feed is set aside so that no prefix follows it: "a\nb\n" with prefix "> " gives
  // "> a\n> b\n".
  if (!text.empty() && text.str().back() == '\n') {
    return prefix + text.left(text.length() - 1).replaceAll("\n", lineStart) + "\n";
  }
  return prefix + text.replaceAll("\n", lineStart);
}

// ---- Markdown ----

kvuStdString DocFormatter_Markdown::entryBody(const DocEntry& entry) {
  kvuStdString body;
  if (!entry.typeText.empty()) body += "* Type: `" + entry.typeText + "`\n\n";
  if (!entry.comment.empty())
    body += preparedComment(entry.comment) + "\n\n";
  else
    body += "\n";
  return body;
}

kvuStdString DocFormatter_Markdown::namedTitle(kvuStdString title, kvuStdString name) {
  // The parameter hides the method of the same name, hence this->.
  return this->title(std::move(title) + " `" + name + "`");
}

kvuStdString DocFormatter_Markdown::title(kvuStdString title) { return "# " + title + "\n\n"; }

kvuStdString DocFormatter_Markdown::sectionTitle(kvuStdString title) { return "## " + title + "\n\n"; }

kvuStdString DocFormatter_Markdown::itemTitle(kvuStdString title) { return "### " + title + "\n\n"; }

kvuStdString DocFormatter_Markdown::definitionItem(kvuStdString name, kvuStdString body) {
  return itemTitle("Definition `" + name + "`") + body;
}

kvuStdString DocFormatter_Markdown::functionItem(kvuStdString signature, kvuStdString body) {
  return itemTitle("Function `" + signature + "`") + body;
}

kvuStdString DocFormatter_Markdown::aliasItem(const DocEntry& entry, kvuStdString body) {
  return itemTitle("Library `" + entry.heading + "`") + "Alias for library `" + entry.detail + "`\n\n" + body;
}

// ---- console text ----

DocFormatter_AnsiColor::DocFormatter_AnsiColor(bool useColors)
    : rule_(std::string(68, '-')),
      doubleRule_(std::string(68, '=')),
      indent_("    "),
      newlineIndent_("\n    "),
      wideIndent_("        "),
      newlineWideIndent_("\n        "),
      useColors_(useColors) {
  // Without colours these strings stay empty, so the other methods can insert them unconditionally
  // and still give plain text.
  if (useColors) {
    grey_ = "\033[38;2;135;135;135m";
    violet_ = "\033[38;2;150;140;230m";
    light_ = "\033[38;2;220;220;220m";
    green_ = "\033[38;2;110;200;120m";
    reset_ = "\033[0m";
  }
}

kvuStdString DocFormatter_AnsiColor::highlight(const kvuStdString& text, const kvuStdString& a,
                                               const kvuStdString& b) const {
  // A text with "**" keeps its backquotes: it may be a power operator in a
  // code sample.
  if (!useColors_ || text.str().find("**") != std::string::npos) return text;
  // Opening quotes must go first, since the second replacement takes every backquote left: in "see
  // `x` now" the first gives a blank and colour a, the second colour b.
  return text.replaceAll(" `", " " + a).replaceAll("`", b);
}

kvuStdString DocFormatter_AnsiColor::wrappedType(const kvuStdString& type) const {
  std::string rest = type.str();
  kvuStdString wrapped;
  if (rest.size() >= 77) {
    std::size_t limit = 76;
    // Each round cuts one line off at a blank and drops that blank, so rest keeps shrinking. With
    // "->" at 68 and 69, blanks at 67 and 70 and none later in range, the search stops at 70 and
    // steps back to 67, and the next line begins with "->". Without a blank in range, the
    // remaining text is appended uncut.
    for (;;) {
      // The last blank at 1 .. limit; position 0 does not count.
      std::size_t p = std::min(limit, rest.size() - 1);
      while (p >= 1 && rest[p] != ' ') --p;
      if (p < 1) break;
      // A one- or two-character operator before the break goes down with
      // its right operand.
      if (p > 5) {
        if (rest[p - 2] == ' ')
          p -= 2;
        else if (rest[p - 3] == ' ')
          p -= 3;
      }
      wrapped.append(rest.data(), p);
      wrapped += newlineWideIndent_;
      rest.erase(0, p + 1);
      // Lines after the first hold at most 73 characters, and a rest that already fits ends the
      // loop.
      limit = 73;
      if (rest.size() <= 73) break;
    }
  }
  wrapped.append(rest.data(), rest.size());
  return wrapped;
}

kvuStdString DocFormatter_AnsiColor::entryBody(const DocEntry& entry) {
  kvuStdString body;
  if (!entry.typeText.empty()) {
    body += indent_ + green_ + wrappedType(entry.typeText) + "\n" + grey_;
    if (entry.kind == DocEntry::program) body += "\n";
  }
  if (entry.comment.empty()) {
    body += "\n";
  } else {
    // preparedComment has dropped one leading blank or tab per continuation line. A tab still
    // present turns the text after it light, until the next line feed brings grey back.
    kvuStdString comment = preparedComment(entry.comment)
                               .replaceAll("\t", light_ + "    ")
                               .replaceAll("\n", grey_ + newlineIndent_);
    body += indent_ + highlight(comment, light_, grey_) + "\n";
  }
  return body;
}

kvuStdString DocFormatter_AnsiColor::namedTitle(kvuStdString title, kvuStdString name) {
  return violet_ + title + " " + light_ + name + "\n" + doubleRule_ + "\n" + grey_;
}

kvuStdString DocFormatter_AnsiColor::title(kvuStdString title) {
  return violet_ + highlight(title, light_, violet_) + "\n" + doubleRule_ + "\n" + grey_;
}

kvuStdString DocFormatter_AnsiColor::sectionTitle(kvuStdString title) {
  return violet_ + "\n" + highlight(title, light_, violet_) + "\n" + rule_ + "\n" + grey_;
}

kvuStdString DocFormatter_AnsiColor::itemTitle(kvuStdString title) { return light_ + title + "\n" + grey_; }

kvuStdString DocFormatter_AnsiColor::definitionItem(kvuStdString name, kvuStdString body) {
  // Type and comment lines already carry four blanks from entryBody, and this second indentation
  // makes them eight.
  return indent_ + itemTitle(std::move(name)) + indentBlock(body, indent_);
}

kvuStdString DocFormatter_AnsiColor::functionItem(kvuStdString signature, kvuStdString body) {
  // The name in the item colour, the parameters in grey after a blank.
  const std::size_t open = signature.str().find('(');
  // "f(a, b)" becomes "f", a blank, the grey code and "(a, b)"; itemTitle then puts the light
  // colour in front.
  if (open != std::string::npos)
    signature = signature.left(open) + " " + grey_ + signature.substr(open, kvuStdString::npos);
  return indent_ + itemTitle(std::move(signature)) + indentBlock(body, indent_);
}

kvuStdString DocFormatter_AnsiColor::aliasItem(const DocEntry& entry, kvuStdString body) {
  return indent_ + itemTitle(entry.heading) + wideIndent_ + "Alias for library " + light_ + entry.detail + "\n\n" +
         grey_ + indentBlock(body, indent_);
}

}  // namespace FENU_Parser
