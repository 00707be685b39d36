#pragma once

// The JIT module that the system makes: its C++ source is an extension
// library ("jitLibrary") registering every compiled function under its C++
// name; loading binds it to the host without the extension libraries'
// record checks and makes one binary function definition per registered
// function; linking points the program at those definitions.
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "fenucore/jit/JitModule.h"
#include "fenucore/parser/CellOrigins.h"

namespace FENU_Evaluator {
struct AegJitFunction;
}
namespace FENU_ExternLib {
struct LibraryDataRecord;
}
namespace FENU_Parser {
class FunctionExp;
}

namespace FENU_Jit {

class JitFenuExternModule final : public JitModule {
 public:
  enum Kind : uint8_t { kSyntaxTree = 1, kGraph = 2 };

  JitFenuExternModule(std::string sourceName, bool extendableStack, Kind kind);
  // Gives the definitions back and calls the module's ReleaseLibrary; the
  // module stays mapped (its code may still be referenced).
  ~JitFenuExternModule() override;

  // The module file checked, then opened by that path, bound with the
  // host's table; false (with the reason reported) when the file is
  // refused, does not open or lacks LibraryData or BindToParentContext.
  bool load(const JitReport& report) override;
  // "fenuJitModule_aeg_" for the graph, else "fenuJitModule_ast_".
  const kvu::kvuStdString& moduleNamePrefix() const override;
  kvu::kvuStdString sourceText() const override;

  Kind kind() const { return kind_; }
  // The definition registered under cppName; null when there is none.
  FENU_Parser::BinaryFunctionDefinition* boundFunction(const kvu::kvuStdString& cppName) const;
  // Points every call at the definition bound to cppName; false when the
  // module has none.
  bool linkTreeFunction(const kvu::kvuStdString& cppName, const std::set<FENU_Parser::FunctionExp*>& calls) const;
  // Turns each cell of the function that the last program build made into
  // a binary function cell of the bound entry, in place (placement new; the
  // old payload stays, raw copies may hold it); cells of earlier builds stay
  // interpreted. False when the module has no such function.
  bool linkGraphFunction(const FENU_Evaluator::AegJitFunction& function,
                         const std::set<FENU_Evaluator::CellIdentity>& made) const;

 private:
  Kind kind_;
  FENU_ExternLib::LibraryDataRecord* record_ = nullptr;
  std::map<kvu::kvuStdString, std::unique_ptr<FENU_Parser::BinaryFunctionDefinition>> boundFunctions_;
};

}  // namespace FENU_Jit
