#pragma once

#include <map>
#include <memory>
#include <vector>

#include "fenucore/util/kvuStdString.h"

// The tree that the XML parsers build, its lookups and its text form.
namespace FENU_XML_Library {

class XMLTag;
class OwnedTagPointer;
struct SubTagRange;

// One piece of an element's content in document order: a text (child null)
// or a child element (text empty; the child is owned by the children map).
struct XMLContentItem {
  kvu::kvuStdString text;
  XMLTag* child = nullptr;
};

class XMLTag {
 public:
  // Ordered by byte comparison of the names.
  using AttributeMap = std::map<kvu::kvuStdString, kvu::kvuStdString>;
  // Children of one name keep document order.
  using ChildMap = std::multimap<kvu::kvuStdString, std::unique_ptr<XMLTag>>;

  XMLTag() = default;
  explicit XMLTag(const kvu::kvuStdString& tagName) : name(tagName) {}
  XMLTag(const XMLTag&) = delete;
  XMLTag& operator=(const XMLTag&) = delete;
  // Releases the whole subtree without recursion, however deep it is.
  virtual ~XMLTag();

  // The value of the attribute, or a shared empty text when there is none.
  const kvu::kvuStdString& getAttributeRef(const kvu::kvuStdString& attributeName) const;
  kvu::kvuStdString getAttribute(const kvu::kvuStdString& attributeName, const kvu::kvuStdString& defaultValue) const;

  // The first child of that name, not owned; null when there is none.
  OwnedTagPointer findSubTag(const kvu::kvuStdString& childName) const;
  // The children of that name in document order; an empty name matches no
  // child.
  SubTagRange subTags(const kvu::kvuStdString& childName) const;
  // Every child, in map order.
  SubTagRange allSubTags() const;
  // The end of the children: the end marker for ranges of this tag.
  SubTagRange subTagsEnd() const;

  // The element as indented XML text: two blanks of indentation per level
  // (none for a level below 1), nested elements two levels deeper than
  // their parent, a final line feed unless the level is negative.
  kvu::kvuStdString toText(int level) const;
  // What toText writes between the start and the end tag.
  kvu::kvuStdString contentText(int level) const;

  // Appends the trimmed piece to text (after one blank when text is not
  // empty) and as a text item to the contents.
  void addText(const kvu::kvuStdString& piece);
  // Takes the child into the children map and appends it to the contents.
  XMLTag& addChild(std::unique_ptr<XMLTag> child);

  kvu::kvuStdString name;
  // The element's own text pieces, trimmed, joined by single blanks.
  kvu::kvuStdString text;
  AttributeMap attributes;
  ChildMap children;
  std::vector<XMLContentItem> contents;
};

// A tag pointer that deletes its tag only when it owns it. Copies and
// assignments never take ownership, so a tree keeps exactly one owner.
class OwnedTagPointer {
 public:
  OwnedTagPointer() = default;
  OwnedTagPointer(XMLTag* tag, bool owned) : tag_(tag), owned_(owned) {}
  OwnedTagPointer(const OwnedTagPointer& other) : tag_(other.tag_), owned_(false) {}
  // Deletes the held tag when owned (unless the other holds that very tag),
  // then holds the other's tag without owning it.
  OwnedTagPointer& operator=(const OwnedTagPointer& other);
  ~OwnedTagPointer();

  XMLTag* get() const { return tag_; }
  bool owned() const { return owned_; }
  XMLTag* operator->() const { return tag_; }
  XMLTag& operator*() const { return *tag_; }
  explicit operator bool() const { return tag_ != nullptr; }

 private:
  XMLTag* tag_ = nullptr;
  bool owned_ = false;
};

// A run of a tag's children: from position up to the end of the children
// or, when name is not empty, up to the first child of another name.
// Iterate with a range-for, or step position until it equals the position
// of the tag's subTagsEnd() or names another child.
struct SubTagRange {
  using Position = XMLTag::ChildMap::const_iterator;

  Position begin() const { return position; }
  Position end() const;

  const XMLTag* tag;
  Position position;
  kvu::kvuStdString name;
};

// The text with '"', '<', '>' and '&' written as entities; an '&' that
// starts "&nbsp;" stays as it is.
kvu::kvuStdString xmlEscape(const kvu::kvuStdString& text);
// "&gt;", "&lt;", "&amp;" and "&quot;" decoded; any other '&' stays.
kvu::kvuStdString xmlUnescape(const kvu::kvuStdString& text);

}  // namespace FENU_XML_Library
