#pragma once

// MIME resource values: content with a type, a file name and a disposition
// (inline or attachment), which a program answers with. The functions make
// new resources and never change an existing one.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// mimeResource(type, content): no file name, inline.
class sopMimeResource final : public sopCellResult<sopMimeResource, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// mimeSetFilename(resource, name): the type and content with the name,
// inline whatever the resource was.
class sopMimeSetFilename final : public sopCellResult<sopMimeSetFilename, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// mimeAsAttachment(resource, name): the same as an attachment.
class sopMimeSetAttachment final : public sopCellResult<sopMimeSetAttachment, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// The resource's type, content and file name.
class sopMimeType final : public sopUnaryString<sopMimeType> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopMimeContent final : public sopUnaryString<sopMimeContent> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopMimeFilename final : public sopUnaryString<sopMimeFilename> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
