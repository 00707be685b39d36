/*
 * Writes the C++ text of one JIT module and connects the library built from it to the running
 * program. sourceText turns the module's functions into declarations, definitions and a
 * registration list; load opens the library and turns the entries it registered into definitions
 * in boundFunctions_, keyed by C++ name. The two link methods look a function up there and
 * redirect either syntax tree calls or graph cells to it. Before a successful load that map is
 * empty and linking returns false.
 */
#include "fenucore/jit/JitFenuExternModule.h"

#include <dlfcn.h>

#include <cstdio>

#include "fenucore/evaluator/EvBinaryFunctionCell.h"
#include "fenucore/interpreter/ParentContext.h"
#include "fenucore/jit/CppSource_AegVisitor.h"
#include "fenucore/jit/JitCache.h"
#include "fenucore/libExternBase/LibExternBase.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Jit {

namespace {

using kvu::kvuStdString;

// A path in a line comment: control bytes as \xHH, so that no byte of it
// ends the comment.
std::string commentText(const std::string& path) {
  std::string text;
  for (const char c : path) {
    // Without the unsigned cast, bytes from 128 up could be negative and count as control bytes;
    // as it is, UTF-8 passes unchanged while a newline becomes \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

JitFenuExternModule::JitFenuExternModule(std::string sourceName, bool extendableStack, Kind kind)
    : JitModule(std::move(sourceName), extendableStack), kind_(kind) {}

JitFenuExternModule::~JitFenuExternModule() {
  if (!isLoaded()) return;
  // The definitions hold entry points into the library, so they go before ReleaseLibrary is
  // called; record_ came from the library too and is dropped last.
  boundFunctions_.clear();
  using ReleaseFn = void (*)();
  if (auto* release = reinterpret_cast<ReleaseFn>(library_->findSymbol("ReleaseLibrary"))) release();
  record_ = nullptr;
}

const kvuStdString& JitFenuExternModule::moduleNamePrefix() const {
  // Static because a reference is returned; the prefix keeps graph and tree modules of one source
  // apart by name.
  static const kvuStdString graph = "fenuJitModule_aeg_";
  static const kvuStdString tree = "fenuJitModule_ast_";
  return kind_ == kGraph ? graph : tree;
}

kvuStdString JitFenuExternModule::sourceText() const {
  std::string text = "// Automatically generated Fenu JIT library.\n//     Source file: " + commentText(sourceName());
  text += kind_ == kSyntaxTree ? "\n//     JIT type:    AST" : "\n//     JIT type:    AEG";
  text += extendableStack() ? "\n//     Stack mode:  Extendable stack" : "\n//     Stack mode:  Standard stack";
  text +=
      "\n\n#include <fenucore/libExternBase/LibExternBase.h>\n#include <fenucore/jit/JitMapping.h>\n\n"
      "using namespace FENU_ExternLib;\nusing namespace FENU_Jit;\n\n";
  // Every function is declared before the first definition, so the definitions may call each other
  // in any order, mutual recursion included.
  for (const auto& [name, function] : functions()) text += "static " + function.declaration.str() + ";\n";
  text += "\n";
  for (const auto& [name, function] : functions()) text += function.definition.str() + "\n\n";
  text +=
      "void LibraryImplementation::DeinitLibrary() {} \n\nvoid LibraryImplementation::InitLibrary() { \n\t*this "
      "\n\t<< \"jitLibrary\" << VersionNumber()\n";
  // The C++ name is written twice, as the registered string and as the symbol. load finds the
  // function again by that string, so it must equal the key in functions(): _fenuaeg_fib gives
  // REG_LIB_FN_T( "_fenuaeg_fib", _fenuaeg_fib, "(Int -> Int)", "..." ).
  for (const auto& [name, function] : functions())
    text += "\t<< REG_LIB_FN_T( \"" + name.str() + "\", " + name.str() + ", \"" + function.signature.str() +
            "\", \"...\" )\n";
  // Ends the << chain begun in InitLibrary, also when no function was added to it.
  text += "\t;\n}\n\n";
  return kvuStdString(text);
}

bool JitFenuExternModule::load(const JitReport& report) {
  std::string problem;
  // Must precede the load below, since opening a shared library can already run its initializers.
  if (!isLoadableModuleFile(modulePath(), problem)) {
    report(problem);
    return false;
  }
  library_.reset(kvu::createDynamicLibrary());
  if (!library_->load(modulePath())) {
    const char* reason = ::dlerror();
    report("JIT module " + modulePath() + " cannot be loaded: " + (reason != nullptr ? reason : ""));
    return false;
  }
  // From here on a failure returns false without calling report, so the caller has to go by the
  // result.
  if (!library_->shareStringAllocator()) return false;
  using LibraryDataFn = FENU_ExternLib::LibraryDataRecord* (*)();
  using BindFn = void (*)(const FENU_ExternLib::ParentContext*);
  auto* data = reinterpret_cast<LibraryDataFn>(library_->findSymbol("LibraryData"));
  auto* bind = reinterpret_cast<BindFn>(library_->findSymbol("BindToParentContext"));
  if (data == nullptr || bind == nullptr) return false;
  record_ = data();
  bind(FENU_Interpreter::parentContextTable());
  // A library without a function table binds nothing and still loads.
  for (int64_t i = 0; record_->functions != nullptr && i < record_->functionCount; ++i) {
    const FENU_ExternLib::ExternFunctionEntry& entry = record_->functions[i];
    const kvuStdString name(entry.name != nullptr ? entry.name : "");
    // The first entry of a name wins; a later duplicate is skipped before its signature is parsed.
    if (boundFunctions_.count(name) != 0) continue;
    FENU_DataTypes::DataTypeImp* type = entry.signature != nullptr ? FENU_DataTypes::ParseDataType(entry.signature) : nullptr;
    boundFunctions_.emplace(name, std::make_unique<FENU_Parser::BinaryFunctionDefinition>(
                                      name, FENU_Parser::DataType(type), kvuStdString(entry.help != nullptr ? entry.help : ""),
                                      entry.entry));
  }
  // A function that the library did not register gets a null bound; load still returns true, and
  // linking that function fails.
  for (auto& [name, function] : mutableFunctions()) function.bound = boundFunction(name);
  return true;
}

FENU_Parser::BinaryFunctionDefinition* JitFenuExternModule::boundFunction(const kvuStdString& cppName) const {
  const auto found = boundFunctions_.find(cppName);
  return found != boundFunctions_.end() ? found->second.get() : nullptr;
}

bool JitFenuExternModule::linkTreeFunction(const kvuStdString& cppName,
                                           const std::set<FENU_Parser::FunctionExp*>& calls) const {
  FENU_Parser::BinaryFunctionDefinition* bound = boundFunction(cppName);
  if (bound == nullptr) return false;
  // The definition stays owned by boundFunctions_, so the calls depend on this module staying
  // alive.
  for (FENU_Parser::FunctionExp* call : calls) call->setDefinition(bound);
  return true;
}

bool JitFenuExternModule::linkGraphFunction(const FENU_Evaluator::AegJitFunction& function,
                                            const std::set<FENU_Evaluator::CellIdentity>& made) const {
  FENU_Parser::BinaryFunctionDefinition* bound = boundFunction(function.cppName);
  // The entry is tested as well because the new cells take the entry point itself, not the
  // definition.
  if (bound == nullptr || bound->entry() == nullptr) return false;
  // Only cells whose identity is in made are replaced; others are passed over without failing the
  // link. The new cell is built in the old one's storage, so whatever points to that address
  // reaches the compiled function without being changed.
  for (FENU_Evaluator::EvCell* cell : function.cells)
    if (made.count(FENU_Evaluator::cellIdentity(*cell)) != 0)
      new (cell) FENU_Evaluator::EvBinaryFunctionCell(bound->entry(), function.type);
  return true;
}

}  // namespace FENU_Jit
