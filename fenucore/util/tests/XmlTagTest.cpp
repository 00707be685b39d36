// The XML tree: its text form, entities, the owning pointer, and deep trees
// that must be written and released without recursion.
#include "fenucore/util/XmlTag.h"

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fenucore/util/XmlParser.h"

namespace {

using FENU_XML_Library::CaseSensitiveXMLParser;
using FENU_XML_Library::OwnedTagPointer;
using FENU_XML_Library::XMLTag;
using FENU_XML_Library::xmlEscape;
using FENU_XML_Library::xmlUnescape;
using kvu::kvuStdString;

std::unique_ptr<XMLTag> parse(std::string_view text) {
  CaseSensitiveXMLParser parser;
  auto root = parser.parseText(text.data(), text.size());
  EXPECT_EQ(parser.errorCode(), 0) << text;
  return root;
}

TEST(XmlTag, WritesIndentedText) {
  struct Case {
    std::string_view xml;
    int level;
    std::string_view text;
  };
  const Case cases[] = {
      {"<a/>", 0, "<a/>\n"},
      {"<a/>", 2, "    <a/>\n"},
      {"<a>t</a>", -1, "<a>t</a>"},
      {"<a k=\"q&quot;\">x &lt; y</a>", 1, "  <a k=\"q&quot;\">x &lt; y</a>\n"},
      {"<a><b><c/>x</b></a>", 0, "<a>\n    <b>\n        <c/>\n        x\n    </b>\n</a>\n"},
      {"<a><b>t</b><b/></a>", -1, "<a>\n  <b>t</b>\n  <b/>\n</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(parse(c.xml)->toText(c.level).str(), c.text);
  }
  EXPECT_EQ(parse("<a>hi<b/>there</a>")->contentText(0).str(), "\n    hi\n    <b/>\n    there\n");
  EXPECT_EQ(parse("<a>hi</a>")->contentText(3).str(), "hi");
}

TEST(XmlTag, WritesTheNullMarkerAsNull) {
  XMLTag tag("t");
  tag.attributes["v"] = kvuStdString::nullString();
  tag.text = kvuStdString::nullString();
  tag.contents.push_back({kvuStdString::nullString(), nullptr});
  EXPECT_EQ(tag.toText(0).str(), "<t v=\"Null\">Null</t>\n");
}

TEST(XmlTag, EscapeAndUnescape) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case escapes[] = {
      {"a\"b<c>d&e", "a&quot;b&lt;c&gt;d&amp;e"},
      {"x&nbsp;y &nbsp", "x&nbsp;y &amp;nbsp"},
      {"", ""},
  };
  for (const Case& c : escapes) EXPECT_EQ(xmlEscape(c.text).str(), c.escaped) << c.text;

  const Case unescapes[] = {
      {"&lt;&gt;&amp;&quot;", "<>&\""},
      {"&amp;lt;", "&lt;"},  // one pass
      {"&foo; & &nbsp; &lt", "&foo; & &nbsp; &lt"},
      {"x&", "x&"},
  };
  for (const Case& c : unescapes) EXPECT_EQ(xmlUnescape(c.text).str(), c.escaped) << c.text;

  // Unknown entities keep their ampersand when read and get it escaped when
  // written; "&nbsp;" passes both ways unchanged.
  const auto tag = parse("<a v=\"&foo;&nbsp;\">&foo; &nbsp;</a>");
  EXPECT_EQ(tag->getAttributeRef("v").str(), "&foo;&nbsp;");
  EXPECT_EQ(tag->toText(0).str(), "<a v=\"&amp;foo;&nbsp;\">&amp;foo; &nbsp;</a>\n");
}

TEST(XmlTag, AttributesAndText) {
  XMLTag tag("t");
  tag.attributes["k"] = "v";
  EXPECT_EQ(tag.getAttributeRef("k").str(), "v");
  EXPECT_EQ(tag.getAttribute("k", "d").str(), "v");
  EXPECT_EQ(tag.getAttribute("missing", "d").str(), "d");
  const kvuStdString& missing = tag.getAttributeRef("missing");
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(&missing, &XMLTag("u").getAttributeRef("other"));  // one shared empty text

  tag.addText("  one\n");
  tag.addText("two");
  EXPECT_EQ(tag.text.str(), "one two");
  ASSERT_EQ(tag.contents.size(), 2u);
  EXPECT_EQ(tag.contents[0].text.str(), "one");
}

// A tag that counts its destruction.
class CountedTag : public XMLTag {
 public:
  explicit CountedTag(int& destroyed) : XMLTag("c"), destroyed_(destroyed) {}
  ~CountedTag() override { ++destroyed_; }

 private:
  int& destroyed_;
};

TEST(XmlTag, OwnedTagPointer) {
  int destroyed = 0;
  {
    OwnedTagPointer owner(new CountedTag(destroyed), true);
    const OwnedTagPointer borrowed(owner);
    EXPECT_FALSE(borrowed.owned());
    EXPECT_EQ(borrowed.get(), owner.get());

    owner = owner;
    owner = borrowed;  // the same tag: kept, still owned
    EXPECT_TRUE(owner.owned());
    EXPECT_EQ(destroyed, 0);

    OwnedTagPointer second(new CountedTag(destroyed), true);
    OwnedTagPointer other(new CountedTag(destroyed), true);
    second = other;  // deletes its own tag, then borrows the other's
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(second.owned());
    EXPECT_TRUE(other.owned());
    EXPECT_EQ(second.get(), other.get());
  }
  EXPECT_EQ(destroyed, 3);

  // A tree releases every descendant.
  destroyed = 0;
  {
    XMLTag root("r");
    XMLTag& child = root.addChild(std::make_unique<CountedTag>(destroyed));
    child.addChild(std::make_unique<CountedTag>(destroyed)).addChild(std::make_unique<CountedTag>(destroyed));
    root.addChild(std::make_unique<CountedTag>(destroyed));
  }
  EXPECT_EQ(destroyed, 4);
}

// Runs work on a thread whose stack is far too small for recursion over the
// trees below.
void runOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  const auto run = +[](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::unique_ptr<XMLTag> chain(std::size_t depth) {
  auto root = std::make_unique<XMLTag>("a");
  XMLTag* tip = root.get();
  for (std::size_t i = 1; i < depth; ++i) tip = &tip->addChild(std::make_unique<XMLTag>("a"));
  tip->addText("x");
  return root;
}

TEST(XmlTag, DeepTreesWithoutRecursion) {
  // toText indents every level, so its output grows with the square of the
  // depth: a few thousand levels are enough to show the stack stays flat.
  const std::size_t writtenDepth = 3000;
  std::unique_ptr<XMLTag> written = chain(writtenDepth);
  std::size_t length = 0;
  runOnSmallStack([&] { length = written->toText(0).length(); });
  // Each level but the innermost has a start and an end line, indented by
  // 4 blanks per level; the innermost is <a>x</a> on one line.
  std::size_t expected = 0;
  for (std::size_t level = 0; level + 1 < writtenDepth; ++level) expected += 2 * (4 * level) + 4 + 5;
  expected += 4 * (writtenDepth - 1) + 9;
  EXPECT_EQ(length, expected);

  std::unique_ptr<XMLTag> released = chain(100'000);
  runOnSmallStack([&] { released.reset(); });
  EXPECT_EQ(released, nullptr);
}

}  // namespace
