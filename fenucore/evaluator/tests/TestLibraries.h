#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/LowLevelLibrary.h"

namespace fenu_test {

// Lives of the test functions' cells: made (prototypes and instances) and
// released.
struct FunctionLives {
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> released{0};
  static int live() { return made - released; }
};

// A built-in stand-in identified by K (its asInt). Each cell owns a heap
// block, so that a cell never released shows as a leak under LSan.
template <int K>
class TestFunction : public FENU_Evaluator::EvClosureBaseCell {
 public:
  TestFunction() {
    setPayloadPointer(new int(K));
    ++FunctionLives::made;
  }

  FENU_Evaluator::EvCell* newInstance() override {
    void* cell = FENU_Evaluator::allocateCells<1>();
    return new (cell) TestFunction();
  }
  int64_t asInt() override { return *payloadPointer<int>(); }
  void release() override {
    delete payloadPointer<int>();
    setPayload(0);
    ++FunctionLives::released;
  }
};

// A function reading state that differs between requests.
class TestClockFunction : public TestFunction<99> {
 public:
  static constexpr bool kRequestDependent = true;
};

class TestLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  explicit TestLibrary(const char* name = "Test Library") : name_(name) {}
  const char* name() const override { return name_; }
  void rename(const char* name) { name_ = name; }

 private:
  const char* name_;
};

// The process-lifetime type of a signature, as the registration routines
// keep them: made once per text, never moved.
inline const FENU_DataTypes::DataType& signature(const char* text) {
  static std::mutex mutex;
  static auto* const kept = new std::map<std::string, FENU_DataTypes::DataType>();
  std::lock_guard lock(mutex);
  auto it = kept->find(text);
  if (it == kept->end()) it = kept->emplace(text, FENU_Evaluator::typeFromSignature(text)).first;
  return it->second;
}

// A cell made by a lookup: its K, then it is released and freed.
inline int64_t takeFunction(FENU_Evaluator::EvCell* cell) {
  if (cell == nullptr) return 0;
  const int64_t k = cell->asInt();
  FENU_Evaluator::EvCell::releaseAndFree(cell);
  return k;
}

}  // namespace fenu_test
