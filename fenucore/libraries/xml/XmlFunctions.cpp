/*
 * Parses XML text into a document and hands out its tags as values that programs can query. A tag
 * value carries both a tag pointer and the document the tag lives in, and sub-tag values are given
 * the same document, so a child can outlive the value it was taken from. The query functions
 * evaluate their argument through TagArgument and treat a missing tag as empty text, an empty list
 * or false.
 */
#include "fenucore/libraries/xml/XmlFunctions.h"

#include <new>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/xml/XmlTagCells.h"
#include "fenucore/util/XmlParser.h"

namespace FENU_XML_Fenu_Library {

using FENU_Libraries::ArgumentValue;
using FENU_Libraries::argumentText;
using FENU_Libraries::ListChain;
using FENU_XML_Library::XMLTag;
using kvu::kvuStdString;

namespace {

EvCell* parsed(EvCell& argument, FENU_XML_Library::XMLParser&& parser) {
  const kvuStdString text = argumentText(argument);
  // The length is passed along with the characters, so the parser need not look for a terminator.
  XmlMainTagData* document = XmlMainTagData::create(parser.parseText(text.c_str(), text.size()));
  // The value's tag data holds the document from here on; until then it is
  // nobody's.
  try {
    return newXmlTagValue(document->root(), document);
  } catch (...) {
    if (document->referenceCount() == 0) document->releaseToPool();
    throw;
  }
}

// The tag of an XmlTag argument, evaluated for the scope.
class TagArgument {
 public:
  explicit TagArgument(EvCell& argument) : value_(argument) {}

  const XmlTagData* data() const { return xmlTagDataOf(*value_); }
  // Null means either that the value has no tag data or that its data has no tag. A non-null
  // result therefore also proves that data() is not null, which the sub-tag functions rely on when
  // they dereference it.
  const XMLTag* tag() const {
    const XmlTagData* d = data();
    return d != nullptr ? d->tag() : nullptr;
  }

 private:
  ArgumentValue value_;
};

// The children of a range as a list in the order of the sub-tag lists: the
// range's order reversed.
template <class Range>
EvCell* subTagList(const XmlTagData& data, const Range& range) {
  // The pointers are collected first so that the range needs only forward iteration. Children met
  // as a, b, c are then appended from the back, giving the list c, b, a.
  std::vector<const XMLTag*> children;
  for (const auto& child : range) children.push_back(child.second.get());
  ListChain list;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    list.append(newXmlTagValue(*it, data.document()));
  return list.takeList();
}

// The field names of every attribute record: name at 0, value at 1. One
// table for the whole process; a writer copies it first.
const FENU_Evaluator::RecordNames& attributeNames() {
  // Initialised once, on first use, even when several threads arrive together.
  static const FENU_Evaluator::RecordNames names = FENU_Evaluator::makeRecordNames({"name", "value"});
  return names;
}

}  // namespace

EvCell* sopXmlParse::compute(EvCell* a) { return parsed(a[0], FENU_XML_Library::CaseSensitiveXMLParser()); }

EvCell* sopXmlParseI::compute(EvCell* a) { return parsed(a[0], FENU_XML_Library::CaseInsensitiveXMLParser()); }

void sopXmlTagName::compute(EvCell* a, kvuStdString& out) {
  // The TagArgument has to stay in scope while the tag is read, because it holds the evaluated
  // value that the tag pointer comes from.
  const TagArgument t(a[0]);
  out = t.tag() != nullptr ? t.tag()->name : kvuStdString();
}

void sopXmlTagContent::compute(EvCell* a, kvuStdString& out) {
  const TagArgument t(a[0]);
  out = t.tag() != nullptr ? t.tag()->text : kvuStdString();
}

bool sopXmlIsValidTag::compute(EvCell* a) { return TagArgument(a[0]).tag() != nullptr; }

void sopXmlTagAttr::compute(EvCell* a, kvuStdString& out) {
  const TagArgument t(a[0]);
  const kvuStdString name = argumentText(a[1]);
  out = t.tag() != nullptr ? t.tag()->getAttributeRef(name) : kvuStdString();
}

EvCell* sopXmlTagAttrs::compute(EvCell* a) {
  const TagArgument t(a[0]);
  ListChain list;
  // Without a tag the loop is skipped and the chain is taken with nothing appended.
  if (const XMLTag* tag = t.tag()) {
    for (const auto& attribute : tag->attributes) {
      const auto& name = attribute.first;
      const auto& value = attribute.second;
      EvCell* record = FENU_Evaluator::newFilledValue([&](EvCell& out) {
        // makeRecord has to come first: the cast and the element slots below depend on the record
        // it sets up in out.
        FENU_Evaluator::makeRecord(out, attributeNames());
        auto& fields = static_cast<FENU_Evaluator::EvUniversalClosureCell&>(out);
        // The slots are filled by placement new, in the order of attributeNames. For k="v" element
        // 0 becomes "k" and element 1 becomes "v".
        new (&fields.element(0)) FENU_Evaluator::EvStringCell(name.view());
        new (&fields.element(1)) FENU_Evaluator::EvStringCell(value.view());
      });
      list.append(record);
    }
  }
  return list.takeList();
}

EvCell* sopXmlSubTags::compute(EvCell* a) {
  const TagArgument t(a[0]);
  const XMLTag* tag = t.tag();
  if (tag == nullptr) return FENU_Evaluator::newNilCell();
  // allSubTags and subTags(name) give different range types, which is why subTagList is a
  // template; both lists come out in the same reversed order.
  return subTagList(*t.data(), tag->allSubTags());
}

EvCell* sopXmlSubTagsFilter::compute(EvCell* a) {
  const TagArgument t(a[0]);
  const kvuStdString name = argumentText(a[1]);
  const XMLTag* tag = t.tag();
  if (tag == nullptr) return FENU_Evaluator::newNilCell();
  return subTagList(*t.data(), tag->subTags(name));
}

}  // namespace FENU_XML_Fenu_Library
