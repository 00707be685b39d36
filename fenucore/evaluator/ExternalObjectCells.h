#pragma once

#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/libExternBase/LibExternBase.h"

namespace FENU_Evaluator {

// An object an extension library hands to programs, kept in a 32-byte block
// of the creating thread's cell pools. When the last reference goes, the
// library's release callback gets the object.
class EvExternalObjectData final : public EvRefCountedDataBase {
 public:
  // No reference yet; the type is the library's and outlives the object.
  static EvExternalObjectData* create(void* object, const FENU_ExternLib::ExternalObjectType* type);

  ~EvExternalObjectData() override;
  void releaseToPool() override;

  void* object() const noexcept { return object_; }
  const FENU_ExternLib::ExternalObjectType* type() const noexcept { return type_; }
  // The library's text of the object; empty when the type gives none.
  kvu::kvuStdString text() const;

 private:
  EvExternalObjectData(void* object, const FENU_ExternLib::ExternalObjectType* type) noexcept
      : object_(object), type_(type) {}

  void* object_;
  const FENU_ExternLib::ExternalObjectType* type_;
};

static_assert(sizeof(EvExternalObjectData) == 32);

class EvExternalObjectCell final : public EvRefCountValueCell<EvExternalObjectData> {
 public:
  // Takes one reference on data.
  explicit EvExternalObjectCell(EvExternalObjectData* data) noexcept : EvRefCountValueCell(data) {}

  // The library's text as it gives it, quoted or not.
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  // "[Ext.Object]".
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

static_assert(sizeof(EvExternalObjectCell) == 16 && alignof(EvExternalObjectCell) == 8);

}  // namespace FENU_Evaluator
