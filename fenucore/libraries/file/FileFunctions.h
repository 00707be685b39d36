#pragma once

// The File library's functions. Every one reads the file system afresh on
// each call, so all are request dependent. File failures never raise: each
// gives its failure result, and the recording functions add a message to
// the error list of the current thread context. An exception raised by an
// argument passes through before any file work and records nothing.
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/interpreter/ServiceContexts.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_Service::FileErrorList;

// The error list of the active thread context; without one of the service
// runtime, the evaluator's no-state error.
FileErrorList& currentFileErrorList();

// ---- the error list ----

class sopFileLastError final : public sopUndeterministicOf<sopFileLastError, BoolResult> {
 public:
  static bool compute(EvCell*);
};
class sopFileLastErrorMsg final : public sopUndeterministicOf<sopFileLastErrorMsg, StringResult> {
 public:
  static void compute(EvCell*, kvu::kvuStdString& out);
};
class sopFileResetErrors final : public sopUndeterministicOf<sopFileResetErrors, BoolResult> {
 public:
  static bool compute(EvCell*);
};
class sopFileErrors final : public sopUndeterministicOf<sopFileErrors, BoolResult> {
 public:
  static bool compute(EvCell*);
};
class sopFileErrorMsgs final : public sopUndeterministicOf<sopFileErrorMsgs, CellResult> {
 public:
  static EvCell* compute(EvCell*);
};

// ---- reads and writes ----

class sopFileRead final : public sopUnaryString<sopFileRead> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// fileReadPart(fname, pos, len): pos and len are evaluated only for a file
// with content.
class sopFileReadPart final : public TypedBuiltin<sopFileReadPart, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// fileWrite(fname, content) and fileWriteTo(content, fname).
class sopFileWrite final : public sopBinaryString<sopFileWrite> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopFileWriteTo final : public sopBinaryString<sopFileWriteTo> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// fileWriteAppend(fname, content) and fileWriteAppendTo(content, fname).
class sopFileWriteAppend final : public sopBinaryString<sopFileWriteAppend> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopFileWriteAppendTo final : public sopBinaryString<sopFileWriteAppendTo> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// ---- one call each ----

class sopFileTruncate final : public sopUnaryBool<sopFileTruncate> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopFileDelete final : public sopUnaryBool<sopFileDelete> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopFileExists final : public sopUnaryBool<sopFileExists> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopDirExists final : public sopUnaryBool<sopDirExists> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopFileOrDirExists final : public sopUnaryBool<sopFileOrDirExists> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopDirSubdirs final : public sopCellResult<sopDirSubdirs, 1> {
 public:
  static constexpr bool kRequestDependent = true;
  static EvCell* compute(EvCell* a);
};
class sopDirFiles final : public sopCellResult<sopDirFiles, 1> {
 public:
  static constexpr bool kRequestDependent = true;
  static EvCell* compute(EvCell* a);
};
class sopFileSize final : public sopUnaryInt<sopFileSize> {
 public:
  static constexpr bool kRequestDependent = true;
  static int64_t compute(EvCell* a);
};
class sopDirCreate final : public sopUnaryBool<sopDirCreate> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopDirDelete final : public sopUnaryBool<sopDirDelete> {
 public:
  static constexpr bool kRequestDependent = true;
  static bool compute(EvCell* a);
};
class sopFileNewTempName final : public sopUndeterministicOf<sopFileNewTempName, StringResult> {
 public:
  static void compute(EvCell*, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
