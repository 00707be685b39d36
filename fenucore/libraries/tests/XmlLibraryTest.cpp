// The XML library through the catalog: its registrations, and documents
// that push the parser to its limits.
#include "fenucore/libraries/xml/XmlFunctionLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/libraries/tests/LibraryRows.h"
#include "fenucore/libraries/xml/XmlTagCells.h"

namespace {

using namespace fenu_test;

TEST(XmlLibrary, RegistersItsFunctionsWithTheirTypesAndHelp) {
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_XML_Fenu_Library::XmlFunctionLibrary::create());
  EXPECT_STREQ(library->name(), "XML Library");
  const LibraryRow rows[] = {
      {"xmlParse", "( String -> XmlTag )", "Parses XML tag from string."},
      {"xmlParseI", "( String -> XmlTag )", "Parses XML tag from string, ignoring upper and lower case."},
      {"xmlTagName", "( XmlTag -> String )", "Returns XML tag name."},
      {"xmlTagContent", "( XmlTag -> String )", "Returns XML tag content."},
      {"xmlValidTag", "( XmlTag -> Bool )", "Checks whether tag is valid."},
      {"xmlTagAttr", "( XmlTag * String -> String )", "Returns value of a XML tag attribute."},
      {"xmlTagAttrs", "( XmlTag -> List[Record[name:String,value:String]] )", "Returns all XML tag attributes."},
      {"xmlSubTags", "( XmlTag -> List[XmlTag] )", "Returns all subtags of a XML tag."},
      {"xmlSubTagsFilter", "( XmlTag * String -> List[XmlTag] )",
       "Returns all subtags of a XML tag with appropriate filter."},
  };
  expectLibraryRows(*library, rows, false);
}

// The parsed document of the text, evaluated.
EvCell* parsedXml(const CoreContext& context, const std::string& xml) {
  // The call is freed on return, while the evaluated tag is a new cell that the caller has to own.
  Root call(context.call("xmlParse", "( String -> XmlTag )", {text(xml)}));
  return call->evaluateToNew();
}

// The input opens a million tags and closes none. The parser has to stop going deeper at its limit
// and still return the levels it has read, without exhausting the stack or failing the whole
// document.
TEST(XmlLibrary, NestingStopsAt256LevelsWithWhatWasRead) {
  CoreContext context;
  constexpr int kLevels = 1000000;
  std::string xml;
  for (int i = 0; i < kLevels; ++i) xml += "<e>";
  Root tag(parsedXml(context, xml));
  const FENU_XML_Library::XMLTag* level = FENU_XML_Fenu_Library::xmlTagDataOf(*tag)->tag();
  int depth = 0;
  // Follows the first child of each level. The root counts as one, so a single tag without
  // children gives a depth of 1.
  for (; level != nullptr; ++depth)
    level = level->children.empty() ? nullptr : level->children.begin()->second.get();
  EXPECT_EQ(depth, 256);
  // Its text is written without recursion too.
  kvu::kvuStdString shown;
  tag->toShortText(shown, false);
  // Only the length marker is looked for, since the point is that writing so deep a tag finishes.
  EXPECT_NE(shown.str().find("(len="), std::string::npos);
}

TEST(XmlLibrary, ManyAttributesAreListedInNameOrder) {
  CoreContext context;
  constexpr int kAttributes = 100000;
  std::string xml = "<r";
  // The attributes are written in descending order, so a list in document order would fail the
  // check below. Adding 1000000 gives every number seven digits, which makes the order of the
  // names as text the same as their order as numbers.
  for (int i = kAttributes - 1; i >= 0; --i) xml += " a" + std::to_string(1000000 + i) + "=\"" + std::to_string(i) + "\"";
  xml += "/>";
  Root tag(parsedXml(context, xml));
  // The call takes over its argument, so it gets a copy and the parsed tag stays with its own
  // holder.
  Root attributes(context.call("xmlTagAttrs", "( XmlTag -> List[Record[name:String,value:String]] )",
                               {FENU_Libraries::newCopyOf(*tag)}));
  Root list(attributes->evaluateToNew());
  FENU_Evaluator::EvListElement* element = FENU_Libraries::listCellOf(*list)->first();
  // The length is asked from the first element, which is null for an empty list.
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->length(), static_cast<uint64_t>(kAttributes));
  kvu::kvuStdString first;
  element->valueCell()->toText(first, false);
  // The attribute written last, a1000000 with the value 0, comes first in the list.
  EXPECT_EQ(first.str(), "{ name: a1000000, value: 0 }");
}

TEST(XmlLibrary, ATagIsNoScalar) {
  CoreContext context;
  Root tag(parsedXml(context, "<a/>"));
  // Runs one conversion and returns the sub code of the exception it throws. The code and text are
  // the same for all conversions, and only the sub code tells them apart. A conversion that does
  // not throw gives -1, which matches none of the expected values.
  const auto subCodeOf = [](auto view) {
    try {
      view();
    } catch (const FENU_Evaluator::EvException& e) {
      EXPECT_EQ(e.code, FENU_Evaluator::EvException::kCodeBase + 8);
      EXPECT_EQ(e.text.str(), "Resource evaluated as a value!");
      return e.subCode;
    }
    return -1;
  };
  kvu::kvuStdString text;
  EXPECT_EQ(subCodeOf([&] { tag->asInt(); }), 11);
  EXPECT_EQ(subCodeOf([&] { tag->asFloat(); }), 12);
  EXPECT_EQ(subCodeOf([&] { tag->asBool(); }), 13);
  EXPECT_EQ(subCodeOf([&] { tag->asDateTime(); }), 14);
  EXPECT_EQ(subCodeOf([&] { tag->asString(text); }), 15);
}

}  // namespace
