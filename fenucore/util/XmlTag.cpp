/*
 * Holds the element tree, its lookups and its conversion to indented text. The children map owns
 * the child tags and sorts them by name, while contents keeps document order with plain pointers
 * to the same tags; addChild updates both, and the two must stay in step. Writing walks contents
 * through appendStartTag, appendContent and appendEndTag, and both writing and destruction avoid
 * recursion so that deep trees cannot exhaust the call stack.
 */
#include "fenucore/util/XmlTag.h"

#include <string>
#include <string_view>
#include <utility>

#include "fenucore/util/StringOperations.h"

namespace FENU_XML_Library {

using kvu::kvuStdString;

namespace {

// A text as the concatenation rule writes it: the NULL marker as "Null".
void appendText(std::string& out, const kvuStdString& text) {
  if (text.isNull())
    out.append("Null");
  else
    out.append(text.str());
}

void appendIndent(std::string& out, int blanks) {
  // The test matters for negative levels: a negative count cast to size_t would ask for an
  // enormous string.
  if (blanks > 0) out.append(static_cast<std::size_t>(blanks), ' ');
}

// Writes the start tag at level. True when the element has a body to
// follow; false when it was written whole as an empty-element tag.
bool appendStartTag(std::string& out, const XMLTag& tag, int level) {
  appendIndent(out, 2 * level);
  out.push_back('<');
  // Names are written as they stand; only attribute values and content texts go through xmlEscape.
  appendText(out, tag.name);
  for (const auto& [name, value] : tag.attributes) {
    out.push_back(' ');
    appendText(out, name);
    out.append("=\"");
    appendText(out, xmlEscape(value));
    out.push_back('"');
  }
  if (tag.children.empty() && tag.text.empty()) {
    out.append("/>\n");
    return false;
  }
  out.push_back('>');
  return true;
}

void appendEndTag(std::string& out, const XMLTag& tag, int level) {
  // With children the end tag stands on a line of its own and needs indentation; without them it
  // follows the text directly, as in "<a>text</a>".
  if (!tag.children.empty()) appendIndent(out, 2 * level);
  out.append("</");
  appendText(out, tag.name);
  out.push_back('>');
  if (level >= 0) out.push_back('\n');
}

// The content text of tag at level. Nested elements are kept on an explicit
// stack rather than the call stack, so that no depth of tree can exhaust it.
void appendContent(std::string& out, const XMLTag& tag, int level) {
  struct Open {
    const XMLTag* tag;
    int level;
    std::size_t next;  // the next content item to write
  };
  std::vector<Open> open{{&tag, level, 0}};
  if (!tag.children.empty()) out.push_back('\n');
  for (;;) {
    Open& top = open.back();
    if (top.next == top.tag->contents.size()) {
      // The outermost entry is never popped, so open.back() stays valid at the top of the loop.
      if (open.size() == 1) return;  // the caller writes the outer end tag
      appendEndTag(out, *top.tag, top.level);
      open.pop_back();
      continue;
    }
    const XMLContentItem& item = top.tag->contents[top.next++];
    const bool hasChildren = !top.tag->children.empty();
    const int itemLevel = top.level;
    if (item.child != nullptr) {
      // A child of a level 0 element is written at level 2, hence with 4 blanks. A child without a
      // body is already complete and is not pushed.
      if (appendStartTag(out, *item.child, itemLevel + 2)) {
        if (!item.child->children.empty()) out.push_back('\n');
        open.push_back({item.child, itemLevel + 2, 0});  // top is invalid from here on
      }
    } else if (hasChildren) {
      // The same width as the start tag of a sibling element: 2 * (itemLevel + 2).
      appendIndent(out, 2 * itemLevel + 4);
      appendText(out, xmlEscape(item.text));
      out.push_back('\n');
    } else {
      appendText(out, xmlEscape(item.text));
    }
  }
}

}  // namespace

XMLTag::~XMLTag() {
  // Each descendant is detached from its parent before it is destroyed, so
  // every destructor run here finds no children of its own.
  std::vector<std::unique_ptr<XMLTag>> pending;
  // The map entries hold null pointers until clear removes them. The pointers in contents are left
  // dangling meanwhile, so nothing here may follow them.
  const auto detachChildren = [&pending](ChildMap& from) {
    for (auto& entry : from) pending.push_back(std::move(entry.second));
    from.clear();
  };
  detachChildren(children);
  while (!pending.empty()) {
    std::unique_ptr<XMLTag> tag = std::move(pending.back());
    pending.pop_back();
    detachChildren(tag->children);
  }
}

// The reference points into the map and is valid only while the attribute and its tag exist. An
// absent attribute cannot be told from an empty one here; getAttribute with a distinct default can
// do that.
const kvuStdString& XMLTag::getAttributeRef(const kvuStdString& attributeName) const {
  static const kvuStdString empty;
  const auto found = attributes.find(attributeName);
  return found != attributes.end() ? found->second : empty;
}

kvuStdString XMLTag::getAttribute(const kvuStdString& attributeName, const kvuStdString& defaultValue) const {
  const auto found = attributes.find(attributeName);
  return found != attributes.end() ? found->second : defaultValue;
}

OwnedTagPointer XMLTag::findSubTag(const kvuStdString& childName) const {
  const auto found = children.lower_bound(childName);
  // lower_bound may land on the next greater name: with children "b" and "d", a search for "c"
  // finds "d". Among equal names it gives the one added first.
  if (found == children.end() || !kvu::stringsEqual(found->first, childName)) return OwnedTagPointer();
  return OwnedTagPointer(found->second.get(), false);
}

SubTagRange XMLTag::subTags(const kvuStdString& childName) const {
  auto first = children.lower_bound(childName);
  // Without a match the range has to start at the end of the children, which makes its begin() and
  // end() equal.
  if (first != children.end() && !kvu::stringsEqual(first->first, childName)) first = children.end();
  return SubTagRange{this, first, childName};
}

SubTagRange XMLTag::allSubTags() const { return SubTagRange{this, children.begin(), kvuStdString()}; }

SubTagRange XMLTag::subTagsEnd() const { return SubTagRange{this, children.end(), kvuStdString()}; }

kvuStdString XMLTag::toText(int level) const {
  std::string out;
  if (appendStartTag(out, *this, level)) {
    appendContent(out, *this, level);
    appendEndTag(out, *this, level);
  }
  return kvuStdString(out);
}

kvuStdString XMLTag::contentText(int level) const {
  std::string out;
  appendContent(out, *this, level);
  return kvuStdString(out);
}

void XMLTag::addText(const kvuStdString& piece) {
  const kvuStdString trimmed = piece.trimmed();
  // The separator depends on text before this piece is added: "a" and then " b " give "a b", with
  // "a" and "b" as separate items in contents.
  if (!text.empty()) text.appendChar(' ');
  text += trimmed;
  contents.push_back({trimmed, nullptr});
}

// child must not be null. The tag itself does not move when its pointer does, so added stays
// valid. The map key is a copy of the name at this moment; renaming the tag later does not change
// where lookups find it.
XMLTag& XMLTag::addChild(std::unique_ptr<XMLTag> child) {
  XMLTag& added = *child;
  const kvuStdString childName = added.name;
  children.emplace(childName, std::move(child));
  contents.push_back({kvuStdString(), &added});
  return added;
}

OwnedTagPointer& OwnedTagPointer::operator=(const OwnedTagPointer& other) {
  // When both hold the same tag, nothing changes, ownership included; deleting it here would leave
  // both pointers dangling.
  if (&other == this || other.tag_ == tag_) return *this;
  if (owned_) delete tag_;
  tag_ = other.tag_;
  owned_ = false;
  return *this;
}

OwnedTagPointer::~OwnedTagPointer() {
  if (owned_) delete tag_;
}

// Equal names are neighbours in the map, so the run ends at the first different one. The steps are
// repeated on each call, so keep the result when looping by hand.
SubTagRange::Position SubTagRange::end() const {
  if (name.empty()) return tag->children.end();
  Position last = position;
  while (last != tag->children.end() && kvu::stringsEqual(last->first, name)) ++last;
  return last;
}

kvuStdString xmlEscape(const kvuStdString& text) {
  const std::string_view in = text.view();
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    switch (in[i]) {
      case '"': out.append("&quot;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      // For an '&' in last place substr starts at the size of the text, which is allowed and gives
      // an empty view. "&lt;" becomes "&amp;lt;", which xmlUnescape turns back into "&lt;".
      case '&':
        // "&nbsp;" is written by authors on purpose and kept as it is.
        out.append(in.substr(i + 1, 5) == "nbsp;" ? "&" : "&amp;");
        break;
      default: out.push_back(in[i]);
    }
  }
  return kvuStdString(out);
}

kvuStdString xmlUnescape(const kvuStdString& text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}, {"&quot;", '"'}};
  const std::string_view in = text.view();
  std::string out;
  out.reserve(in.size());
  // A single pass that never reads its own output again: "&amp;lt;" gives "&lt;" and not '<'.
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '&') {
      bool decoded = false;
      for (const auto& [entity, byte] : kEntities) {
        if (in.substr(i, entity.size()) == entity) {
          out.push_back(byte);
          // The loop's own ++i adds the last step: for "&lt;" at 0, i becomes 3 here and 4 for the
          // next round.
          i += entity.size() - 1;
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out.push_back(in[i]);
  }
  return kvuStdString(out);
}

}  // namespace FENU_XML_Library
