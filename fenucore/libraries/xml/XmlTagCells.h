#pragma once

#include <memory>

#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/util/XmlTag.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_XML_Fenu_Library {

// One parsed document: it owns the whole tree of its parse and lives while
// any XmlTagData refers to it. A 32-byte block of the creating thread's
// cell pools, given back to the pool of whichever thread drops the last
// reference; the tree is never changed after the parse, so any number of
// threads read it without locks.
class XmlMainTagData final : public FENU_Evaluator::EvRefCountedDataBase {
 public:
  // No reference yet; takes the root (null: the parse gave no element).
  static XmlMainTagData* create(std::unique_ptr<FENU_XML_Library::XMLTag> root);

  ~XmlMainTagData() override = default;
  void releaseToPool() override;

  const FENU_XML_Library::XMLTag* root() const noexcept { return root_.get(); }

 private:
  explicit XmlMainTagData(FENU_XML_Library::XMLTag* root) noexcept : root_(root, true) {}

  FENU_XML_Library::OwnedTagPointer root_;
};

static_assert(sizeof(XmlMainTagData) == 32, "a document fills a 32-byte cell block");

// The tag one XmlTag value stands for (null: no tag) and one reference on
// the document it lies in, so that a sub-tag keeps its whole document alive.
class XmlTagData final : public FENU_Evaluator::EvRefCountedDataBase {
 public:
  // No reference yet; one more reference on the document.
  static XmlTagData* create(const FENU_XML_Library::XMLTag* tag, XmlMainTagData* document);

  ~XmlTagData() override;
  void releaseToPool() override;

  const FENU_XML_Library::XMLTag* tag() const noexcept { return tag_; }
  XmlMainTagData* document() const noexcept { return document_; }

 private:
  XmlTagData(const FENU_XML_Library::XMLTag* tag, XmlMainTagData* document) noexcept;

  const FENU_XML_Library::XMLTag* tag_;
  XmlMainTagData* document_;
};

static_assert(sizeof(XmlTagData) == 32, "a tag reference fills a 32-byte cell block");

// A value of the language type XmlTag. Its display text is the element's
// XML text, its preview that text cut to its first 60 and last 20 bytes
// beyond 100 bytes, its source text "[XmlTag]"; a value without a tag has
// empty texts. Asked for a scalar it raises EvException 8.
class EvXmlTagCell final : public FENU_Evaluator::EvRefCountValueCell<XmlTagData> {
 public:
  // Takes one reference on data.
  explicit EvXmlTagCell(XmlTagData* data) noexcept : EvRefCountValueCell(data) {}

  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

static_assert(sizeof(EvXmlTagCell) == 16 && alignof(EvXmlTagCell) == 8);

// A new pool cell holding an XmlTag value for tag in document; data made
// here and not yet held goes back to the pool when the cell cannot be had.
FENU_Evaluator::EvCell* newXmlTagValue(const FENU_XML_Library::XMLTag* tag, XmlMainTagData* document);

// The tag data of an XmlTag value (a staged one is looked through); null
// for any other cell.
const XmlTagData* xmlTagDataOf(FENU_Evaluator::EvCell& value);

}  // namespace FENU_XML_Fenu_Library
