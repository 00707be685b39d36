/*
 * Builds XmlTag values in three layers: a cell refers to an XmlTagData, which holds a reference on
 * its XmlMainTagData, which owns the parsed tree. Dropping the last reference unwinds that chain
 * down to the tree. Both data kinds are constructed inside two-cell pool blocks, so they end
 * through releaseToPool, not through delete.
 */
#include "fenucore/libraries/xml/XmlTagCells.h"

#include <new>
#include <string>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/FilledValues.h"

namespace FENU_XML_Fenu_Library {

using FENU_Evaluator::EvCell;
using FENU_XML_Library::XMLTag;
using kvu::kvuStdString;

XmlMainTagData* XmlMainTagData::create(std::unique_ptr<XMLTag> root) {
  void* block = FENU_Evaluator::allocateCells<2>();
  // The root is given up only once the block exists; if the allocation throws, the unique_ptr
  // still frees the tree.
  return new (block) XmlMainTagData(root.release());
}

void XmlMainTagData::releaseToPool() {
  this->~XmlMainTagData();
  FENU_Evaluator::freeCells<2>(this);
}

XmlTagData::XmlTagData(const XMLTag* tag, XmlMainTagData* document) noexcept : tag_(tag), document_(document) {
  document_->addReference();
}

XmlTagData::~XmlTagData() { document_->releaseReference(); }

XmlTagData* XmlTagData::create(const XMLTag* tag, XmlMainTagData* document) {
  void* block = FENU_Evaluator::allocateCells<2>();
  return new (block) XmlTagData(tag, document);
}

void XmlTagData::releaseToPool() {
  this->~XmlTagData();
  FENU_Evaluator::freeCells<2>(this);
}

void EvXmlTagCell::toText(kvuStdString& out, bool) {
  const XMLTag* tag = data()->tag();
  out = tag != nullptr ? tag->toText(0) : kvuStdString();
}

void EvXmlTagCell::toShortText(kvuStdString& out, bool quoted) {
  toText(out, quoted);
  const std::string& text = out.str();
  // A 150-byte text becomes 60 + 5 + 20 bytes plus "(len=150)", 94 in all.
  if (text.size() <= 100) return;
  std::string shortened = text.substr(0, 60);
  shortened += " ... ";
  shortened.append(text, text.size() - 20, 20);
  shortened += "(len=" + std::to_string(text.size()) + ")";
  out.str() = std::move(shortened);
}

void EvXmlTagCell::toSourceText(kvuStdString& out, uint16_t) { out = "[XmlTag]"; }

EvCell* newXmlTagValue(const XMLTag* tag, XmlMainTagData* document) {
  XmlTagData* data = XmlTagData::create(tag, document);
  try {
    return FENU_Evaluator::newFilledValue([data](EvCell& out) { new (&out) EvXmlTagCell(data); });
  } catch (...) {
    // No cell holds data yet, so it is released by hand, which also drops its document reference.
    data->releaseToPool();
    throw;
  }
}

const XmlTagData* xmlTagDataOf(EvCell& value) {
  // A value without a tag still gives non-null data, so check tag() as well.
  auto* cell = dynamic_cast<EvXmlTagCell*>(value.stagedValue());
  return cell != nullptr ? cell->data() : nullptr;
}

}  // namespace FENU_XML_Fenu_Library
