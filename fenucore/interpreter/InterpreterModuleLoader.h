#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fenucore/parser/CellOrigins.h"
#include "fenucore/parser/ParserModuleLoader.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeCheckContext.h"

namespace FENU_Evaluator {
class EvCell;
}

namespace FENU_Parser {
class NameDefinition;
}

namespace FENU_Interpreter {

class ProgramLoader;

// Orders types by their compare operation.
struct DataTypeOrder {
  bool operator()(const FENU_DataTypes::DataType& a, const FENU_DataTypes::DataType& b) const {
    return a->Compare(*b) < 0;
  }
};

// The cell that stands for one definition at one type in the build cache:
// a pool cell owned by the cache entry and released and freed with it.
class BuiltCellReference {
 public:
  BuiltCellReference() = default;
  explicit BuiltCellReference(FENU_Evaluator::EvCell* cell) noexcept : cell_(cell) {}
  BuiltCellReference(BuiltCellReference&& other) noexcept : cell_(other.cell_) { other.cell_ = nullptr; }
  BuiltCellReference& operator=(BuiltCellReference&& other) noexcept;
  ~BuiltCellReference();

  FENU_Evaluator::EvCell* cell() const noexcept { return cell_; }

 private:
  FENU_Evaluator::EvCell* cell_ = nullptr;
};

// The interpreter's module loader: the parser's loader, with every program
// and library type-checked before it is handed out, and the graph
// builder's state (the build cache, the cell origins, the
// definition-context stack).
//
// Every module it reads is owned through a deleter: when the module's last
// owner goes (a cache entry, a job, an importing module), the deleter takes
// this loader's mutex, then the program loader's, erases the module's cells
// from the build cache, and only then deletes the module. A job that holds
// its program therefore keeps every cell it runs, however the caches
// change meanwhile. Deleters that run after the loader has gone only delete.
class InterpreterModuleLoader final : public FENU_Parser::ParserModuleLoader {
 public:
  using DefinitionCells =
      std::map<FENU_DataTypes::DataType, BuiltCellReference, DataTypeOrder>;
  using BuildCache = std::map<const FENU_Parser::NameDefinition*, DefinitionCells>;

  // One entry of the definition-context stack: whether the build is the
  // program's, and the type it is built at.
  struct DefinitionContext {
    bool isProgram;
    const FENU_DataTypes::DataType* type;
  };

  // options: the service's evaluator option word, read by the graph builder.
  InterpreterModuleLoader(ProgramLoader& programLoader, const uint16_t* options);
  // Unlinks the deleters, then releases the build cache, then the modules.
  ~InterpreterModuleLoader() override;

  // Parse and bind, then the program or library check.
  std::shared_ptr<FENU_Parser::LocalNameDefinition> readProgramFile(const std::string& path) override;
  std::shared_ptr<FENU_Parser::LocalNameDefinition> readProgramText(const kvuStdString& text) override;
  std::shared_ptr<FENU_Parser::LocalNameDefinition> readLibraryFile(const std::string& path) override;

  // The definition when its check passes. Otherwise (also when the check
  // throws) the reasons go to the reporter as ERROR records, "Typechecking
  // failed!" and the checker's report, the definition is deleted and the
  // answer is null. Each check starts on a fresh check context.
  std::shared_ptr<FENU_Parser::LocalNameDefinition> checkLoaded(
      std::shared_ptr<FENU_Parser::LocalNameDefinition> definition, bool program);

  // The check context of the last (or running) check.
  FENU_Interpreter::TypeCheckContext& currentLoadState() { return *moduleLoadStates_.back(); }
  // A nested run's own load state, appended at its start and removed at its
  // end, so the enclosing run's state is current again; the first state is
  // never removed.
  void pushLoadState();
  void popLoadState();
  std::size_t loadStateCount() const noexcept { return moduleLoadStates_.size(); }

  ProgramLoader& programLoader() noexcept { return *programLoader_; }
  uint16_t options() const noexcept { return *options_; }

  // Under the program loader's mutex. The cell origins are entered by the
  // graph builder while graph information is kept (option 0x1000).
  BuildCache buildCache;
  FENU_Evaluator::CellOrigins cellOrigins;
  std::vector<DefinitionContext> definitionContextStack;

 private:
  // What the deleters of this loader's modules reach it through; it
  // outlives the loader as long as one of its modules lives.
  struct DeleterLink {
    std::mutex mutex;
    std::condition_variable idle;
    InterpreterModuleLoader* loader = nullptr;
    std::size_t running = 0;  // deleters past the check, still erasing
  };
  class ModuleDeleter;

  // The module handed out: the parsed one, owned through a module deleter.
  std::shared_ptr<FENU_Parser::LocalNameDefinition> owned(std::shared_ptr<FENU_Parser::LocalNameDefinition> module);
  // Removes the build-cache entries and the cell origins of the module's
  // definitions and of the definitions nested in them. Called by a module's deleter under both
  // mutexes, before the module is deleted.
  void eraseModuleCells(FENU_Parser::LocalNameDefinition& module);

  ProgramLoader* programLoader_;
  const uint16_t* options_;
  std::vector<std::unique_ptr<FENU_Interpreter::TypeCheckContext>> moduleLoadStates_;
  std::shared_ptr<DeleterLink> deleterLink_;
};

}  // namespace FENU_Interpreter
