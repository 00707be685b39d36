#pragma once

#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/util/MimeResource.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// The data of one MIME resource value (type, content, file name and the
// inline flag), kept in a 48-byte block of the creating thread's cell
// pools and shared by reference count. Never changed once made: the MIME
// functions make new data.
class EvMimeResourceCellData final : public kvu::MimeResource, public EvRefCountedDataBase {
 public:
  // No reference yet. Each copies its texts; without a file name the name
  // is empty, and without a flag the resource is inline.
  static EvMimeResourceCellData* create(const kvu::kvuStdString& type, const kvu::kvuStdString& content);
  static EvMimeResourceCellData* create(const kvu::kvuStdString& type, const kvu::kvuStdString& content,
                                        const kvu::kvuStdString& fileName);
  static EvMimeResourceCellData* create(const kvu::kvuStdString& type, const kvu::kvuStdString& content,
                                        const kvu::kvuStdString& fileName, bool isInline);

  ~EvMimeResourceCellData() override = default;
  // Releases the three texts and gives the block back to the calling
  // thread's pool.
  void releaseToPool() override;

  const kvu::MimeResource& resource() const noexcept { return *this; }

 private:
  EvMimeResourceCellData(const kvu::kvuStdString& type, const kvu::kvuStdString& content,
                         const kvu::kvuStdString& fileName, bool isInline)
      : MimeResource(type, content, fileName, isInline) {}
};

static_assert(sizeof(EvMimeResourceCellData) == 48, "MIME resource data fills a 48-byte cell block");

// A value of the language type MimeResource. Its display text and preview
// are those of its content as a String; its source text is
// "[MimeResource]".
class EvMimeResourceCell final : public EvRefCountValueCell<EvMimeResourceCellData> {
 public:
  // Takes one reference on data.
  explicit EvMimeResourceCell(EvMimeResourceCellData* data) noexcept : EvRefCountValueCell(data) {}

  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

static_assert(sizeof(EvMimeResourceCell) == 16 && alignof(EvMimeResourceCell) == 8);

// The resource of a value that is a MIME resource (a staged one is looked
// through); null for any other cell.
const EvMimeResourceCellData* mimeResourceOf(EvCell& value);

}  // namespace FENU_Evaluator
