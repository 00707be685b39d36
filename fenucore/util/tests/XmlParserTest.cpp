// The XML parsers: the tree they build, names and case, comments, the error
// codes, the nesting limit and the text, stream and file inputs.
#include "fenucore/util/XmlParser.h"

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using FENU_XML_Library::CaseInsensitiveXMLParser;
using FENU_XML_Library::CaseSensitiveXMLParser;
using FENU_XML_Library::XMLParsedTag;
using FENU_XML_Library::XMLParser;
using FENU_XML_Library::XMLTag;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// An empty view passes length 0, which parseText takes as "read up to the NUL", so its data must
// then point to a terminated string, as the literal "" does.
std::unique_ptr<XMLTag> parse(XMLParser& parser, std::string_view text) {
  return parser.parseText(text.data(), text.size());
}

Pairs attributesOf(const XMLTag& tag) {
  Pairs pairs;
  for (const auto& [name, value] : tag.attributes) pairs.emplace_back(name.str(), value.str());
  return pairs;
}

// A compact picture of a tree: name, [attributes], {contents}; a text item
// as its text, a child as its own picture.
std::string shape(const XMLTag* tag) {
  // Lets the error table name a missing root like any other tree.
  if (tag == nullptr) return "null";
  std::string out = tag->name.str();
  if (!tag->attributes.empty()) {
    out += "[";
    for (const auto& [name, value] : tag->attributes) {
      // Before the first attribute the bracket is still the last character, so only later ones get
      // a blank: "[x=1 y=2]".
      if (out.back() != '[') out += " ";
      out += name.str() + "=" + value.str();
    }
    out += "]";
  }
  if (!tag->contents.empty()) {
    out += "{";
    for (const auto& item : tag->contents) {
      if (out.back() != '{') out += ",";
      // An item with a child is drawn by recursion. Trees near the nesting limit are measured with
      // depthOf instead, which loops.
      out += item.child != nullptr ? shape(item.child) : item.text.str();
    }
    out += "}";
  }
  return out;
}

// The cast to a reference throws std::bad_cast for a tag that is not an XMLParsedTag, so this fits
// only trees that a parser built.
bool closed(const XMLTag& tag) { return dynamic_cast<const XMLParsedTag&>(tag).closed; }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(XmlParser, ReadsAttributesTextAndChildrenInOrder) {
  CaseSensitiveXMLParser parser;
  const auto root = parse(parser, "<a x=\"1\" y=\"&lt;2&gt;\">hi<b/>there</a>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(parser.errorCode(), 0);
  EXPECT_EQ(root->name.str(), "a");
  EXPECT_EQ(attributesOf(*root), (Pairs{{"x", "1"}, {"y", "<2>"}}));
  // The two runs of text around <b/> are joined with one blank here, while contents keeps them
  // apart and in their place.
  EXPECT_EQ(root->text.str(), "hi there");
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(shape(root.get()), "a[x=1 y=<2>]{hi,b,there}");
  // The child appears twice: children holds the owning pointer and contents a plain one to the
  // same object, which marks its position among the texts.
  EXPECT_EQ(root->contents[1].child, root->children.find("b")->second.get());
  EXPECT_TRUE(root->contents[1].text.empty());
  EXPECT_TRUE(closed(*root));
  EXPECT_TRUE(closed(*root->contents[1].child));
  // Writing escapes the value again, so the "<2>" held in memory goes out as "&lt;2&gt;".
  EXPECT_EQ(root->toText(0).str(), "<a x=\"1\" y=\"&lt;2&gt;\">\n    hi\n    <b/>\n    there\n</a>\n");
}

TEST(XmlParser, CaseOfNames) {
  // The start and end tags differ only in case. The insensitive parser lowers tag and attribute
  // names but not values or text, and accepts the pair. The sensitive one reports code 8, yet
  // still returns the tree, with the element marked as not closed.
  const std::string_view doc = "<Item Key=\"Value\">Some Text</item>";

  CaseInsensitiveXMLParser insensitive;
  const auto lowered = parse(insensitive, doc);
  ASSERT_NE(lowered, nullptr);
  EXPECT_EQ(insensitive.errorCode(), 0);
  EXPECT_EQ(shape(lowered.get()), "item[key=Value]{Some Text}");
  EXPECT_TRUE(closed(*lowered));

  CaseSensitiveXMLParser sensitive;
  const auto kept = parse(sensitive, doc);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(sensitive.errorCode(), 8);
  EXPECT_EQ(shape(kept.get()), "Item[Key=Value]{Some Text}");
  EXPECT_FALSE(closed(*kept));
}

TEST(XmlParser, ErrorCodes) {
  struct Case {
    std::string_view text;
    int code;
    const char* tree;  // shape of what comes back
  };
  // Input without any element is no error: code 0 and no tree. An error before the root has a name
  // gives no tree either, while a later one returns what was read so far: in the row with the
  // unfinished y, code 5 comes with "a[x=1]", the last complete attribute.
  const Case cases[] = {
      {"", 0, "null"},
      {" \n\t\r ", 0, "null"},
      {"<!-- nothing else -->", 0, "null"},
      {"hello", 1, "null"},
      {"<!DOCTYPE a><a/>", 1, "null"},  // the skip's 10 is replaced by the start-tag check
      {"<a/ >", 2, "a"},
      {"<a></a x>", 2, "a"},
      {"<a x=\"1\"]>", 3, "a[x=1]"},
      {"< >", 4, "null"},
      {"<1/>", 4, "null"},
      {"<a x/>", 5, "a"},
      {"<a x=1/>", 5, "a"},
      {"<a x='1' y=\"2\"/>", 5, "a"},
      {"<a x=\"1\" y=\"2", 5, "a[x=1]"},
      {"<a>", 7, "a"},
      {"<a><b>text", 7, "a{b{text}}"},  // truncated: the tree so far
      {"<a><b>x</c></a>", 8, "a{b{x}}"},
      {"<a></>", 8, "a"},
      {"<a/>x", 9, "a"},
      {"<a/><b/>", 9, "a"},
      {"<a><!x></a>", 10, "a"},
      {"<a>x<!-- open</a>", 11, "a{x}"},
      {"<?xml version=\"1.0\"", 11, "null"},
      {"<a/><!-- open", 11, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new parser for each row keeps a code from one row out of the next.
    CaseSensitiveXMLParser parser;
    const auto root = parse(parser, c.text);
    EXPECT_EQ(parser.errorCode(), c.code);
    EXPECT_EQ(shape(root.get()), c.tree);
  }
  EXPECT_STREQ(XMLParser::errorMessage(8), "the end tag has no name or another name than the element");
  EXPECT_STREQ(XMLParser::errorMessage(12), "elements nested more than 256 levels deep");
  // A code without a message gives an empty text, not a null pointer. No row above expects 6.
  EXPECT_STREQ(XMLParser::errorMessage(0), "");
  EXPECT_STREQ(XMLParser::errorMessage(6), "");
}

TEST(XmlParser, CommentsAndProcessingInstructionsVanish) {
  CaseSensitiveXMLParser parser;
  const auto root = parse(parser,
                          "<?xml version=\"1.0\"?>\n<!-- before -->\n"
                          "<a x=\"1\" <!-- between attributes --> y=\"2\">"
                          "<b/><!-- between children --><c/>one <!-- inside text --> two<?pi data?></a>\n"
                          "<!-- after -->\n");
  EXPECT_EQ(parser.errorCode(), 0);
  // The comment between the children leaves no item in contents. In the text, the blanks on both
  // sides of the comment shrink to one, hence "one two".
  EXPECT_EQ(shape(root.get()), "a[x=1 y=2]{b,c,one two}");

  // The text goes on right after the comment.
  const auto joined = parse(parser, "<a>x<!-- c -->y</a>");
  EXPECT_EQ(parser.errorCode(), 0);
  EXPECT_EQ(joined->text.str(), "xy");
}

TEST(XmlParser, ChildrenOfOneName) {
  CaseSensitiveXMLParser parser;
  const auto root = parse(parser, "<r><item n=\"1\"/><other/><item n=\"2\"/></r>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(shape(root.get()), "r{item[n=1],other,item[n=2]}");

  Strings items;
  // The default "?" would show up in the list if an attribute were not found.
  for (const auto& [name, child] : root->subTags("item")) items.push_back(child->getAttribute("n", "?").str());
  EXPECT_EQ(items, (Strings{"1", "2"}));

  // Stepping by hand, as the end marker allows.
  const auto range = root->subTags("item");
  Strings stepped;
  // The end marker is the end of all children, not of this name, so the name must be compared as
  // well: the walk stops at "other". The position is tested first because the end must not be
  // dereferenced.
  for (auto p = range.position; p != root->subTagsEnd().position && p->first == range.name; ++p)
    stepped.push_back(p->second->getAttributeRef("n").str());
  EXPECT_EQ(stepped, items);

  Strings all;
  for (const auto& [name, child] : root->allSubTags()) all.push_back(name.str());
  // This walk goes by name, so both items precede "other", although the document has "other"
  // between them.
  EXPECT_EQ(all, (Strings{"item", "item", "other"}));

  // The names probe different places in the order: before all children, after all, a mere prefix
  // of "item", and between "item" and "other".
  for (const char* none : {"", "zzz", "it", "j"}) {
    SCOPED_TRACE(none);
    const auto empty = root->subTags(none);
    EXPECT_EQ(empty.begin(), empty.end());
  }
  // A name that is not found gives the end position, not the place where it would sort, which for
  // "j" would be at "other".
  EXPECT_EQ(root->subTags("j").position, root->subTagsEnd().position);

  const auto first = root->findSubTag("item");
  ASSERT_TRUE(first);
  // The tree keeps ownership, so the result must not be used after root is gone.
  EXPECT_FALSE(first.owned());
  EXPECT_EQ(first->getAttributeRef("n").str(), "1");
  EXPECT_FALSE(root->findSubTag("missing"));
}

// Follows the first child down; the number of elements on the way.
std::size_t depthOf(const XMLTag* tag) {
  std::size_t depth = 0;
  // A loop, so that depth costs no stack. Following one child per level suffices because the trees
  // measured here are single chains; a null tree gives 0.
  for (; tag != nullptr; tag = tag->children.empty() ? nullptr : tag->children.begin()->second.get()) ++depth;
  return depth;
}

TEST(XmlParser, RefusesNestingDeeperThanTheLimit) {
  CaseSensitiveXMLParser parser;
  const std::size_t limit = XMLParser::kMaxDepth;

  // Exactly the limit is still accepted, and the innermost element may hold text.
  const auto deepest = parse(parser, repeat("<a>", limit) + "x" + repeat("</a>", limit));
  EXPECT_EQ(parser.errorCode(), 0);
  EXPECT_EQ(depthOf(deepest.get()), limit);

  // One level more is refused, and the tree returned holds the levels up to the limit.
  const auto tooDeep = parse(parser, repeat("<a>", limit + 1) + repeat("</a>", limit + 1));
  EXPECT_EQ(parser.errorCode(), 12);
  EXPECT_EQ(depthOf(tooDeep.get()), limit);

  // No element is ever closed here, yet the code is 12 and not 7: the parser gives up at the first
  // element beyond the limit instead of reading on to the end.
  const auto hostile = parse(parser, repeat("<a>", 1'000'000));
  EXPECT_EQ(parser.errorCode(), 12);
  EXPECT_EQ(depthOf(hostile.get()), limit);
}

// The fixture supplies writeFile and path for the file cases.
class XmlParserInput : public fenu_test::ScratchDirectory {};

TEST_F(XmlParserInput, TextStreamAndFile) {
  CaseSensitiveXMLParser parser;
  // Length 4 ends the text behind "<a/>"; had "junk" been read, the code would be 9.
  EXPECT_EQ(shape(parser.parseText("<a/>junk", 4).get()), "a");
  EXPECT_EQ(parser.errorCode(), 0);
  EXPECT_EQ(shape(parser.parseText("<a>t</a>", 0).get()), "a{t}");  // a C string
  EXPECT_EQ(parser.errorCode(), 0);
  // The view needs its length spelled out, 4 + 1 + 3 = 8, or it would itself end at the NUL and
  // the parser would never see one.
  EXPECT_EQ(shape(parse(parser, std::string_view("<a/>\0<b>", 8)).get()), "a");  // a NUL ends the text
  EXPECT_EQ(parser.errorCode(), 0);

  std::istringstream stream("<a>\n<b>t</b>\n</a>\n");
  EXPECT_EQ(shape(parser.parseStream(stream).get()), "a{b{t}}");
  EXPECT_EQ(parser.errorCode(), 0);

  EXPECT_EQ(shape(parser.parseFile(writeFile("doc.xml", "<a k=\"v\">\n  <b/>\n</a>\n").c_str()).get()), "a[k=v]{b}");
  EXPECT_EQ(parser.errorCode(), 0);
  // Leaves code 7 behind, so that the 0 below proves that parseFile resets it. A missing file
  // gives null and 0, the same answer as an empty document, so the code alone does not tell them
  // apart.
  parse(parser, "<a>");
  EXPECT_EQ(parser.errorCode(), 7);
  EXPECT_EQ(parser.parseFile(path("missing.xml").c_str()), nullptr);
  EXPECT_EQ(parser.errorCode(), 0);
}

}  // namespace
