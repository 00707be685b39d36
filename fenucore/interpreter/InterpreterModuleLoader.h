#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/interpreter/GraphBuilderExpressions.h"
#include "fenucore/parser/CellOrigins.h"
#include "fenucore/parser/ParserModuleLoader.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeCheckContext.h"

namespace FENU_Evaluator {
class EvCell;
}

namespace FENU_Parser {
class BinaryFunctionDefinition;
class FunctionDefinition;
class NameDefinition;
class NamedExpDefinition;
class ProgramDefinition;
class SystemFunctionNameDefinition;
class TransactionDefinition;
}  // namespace FENU_Parser

namespace FENU_Interpreter {

class GraphBuilderDefinitionVisitor;
class ProgramLoader;

// Orders types by their compare operation.
struct DataTypeOrder {
  bool operator()(const FENU_DataTypes::DataType& a, const FENU_DataTypes::DataType& b) const {
    return a->Compare(*b) < 0;
  }
};

// The cell that stands for one definition at one type in the build cache:
// a pool cell owned by the cache entry and released and freed with it.
// A cached function's memo names its body without owning it; the entry
// keeps that body and releases it after the cell.
class BuiltCellReference {
 public:
  BuiltCellReference() = default;
  explicit BuiltCellReference(FENU_Evaluator::EvCell* cell) noexcept : cell_(cell) {}
  BuiltCellReference(BuiltCellReference&& other) noexcept : cell_(other.cell_), kept_(other.kept_) {
    other.cell_ = nullptr;
    other.kept_ = nullptr;
  }
  BuiltCellReference& operator=(BuiltCellReference&& other) noexcept;
  ~BuiltCellReference();

  FENU_Evaluator::EvCell* cell() const noexcept { return cell_; }
  // Takes over a cell that the entry's cell uses without owning it.
  void keep(FENU_Evaluator::EvCell* cell) noexcept;

 private:
  void clear() noexcept;

  FENU_Evaluator::EvCell* cell_ = nullptr;
  FENU_Evaluator::EvCell* kept_ = nullptr;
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
//
// The graph builder's definition side lives here too: each definition is
// built once per concrete type into the build cache, starting from the
// program; recursion meets the placeholder of the definition being built.
class InterpreterModuleLoader final : public FENU_Parser::ParserModuleLoader, public DefinitionCellBuilder {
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

  // A binary extension library: the module at path, looked for in the
  // engine's library search path, bound and checked; null with the reason
  // as an INFO record when it does not fit.
  std::shared_ptr<FENU_Parser::LocalNameDefinition> readBinaryLibrary(const std::string& path) override;

  // --- graph building; the caller holds this loader's mutex, then the
  // program loader's ---

  // The program's cell at its own type, owned by the build cache (kept
  // until the module is released or the loader ends); null when the program
  // has no cell. A second call gives the same cell. Self-proxy copies are
  // collapsed, so the graph may be shared between threads once this
  // returns. The build's exceptions pass on; then nothing of this build is
  // left in the cache, and the definition-context stack is as before.
  FENU_Evaluator::EvCell* buildProgram(FENU_Parser::ProgramDefinition& program);
  // The definition's cell at the type: a parameter's new argument cell
  // (the caller's), else the build cache's cell. Null when it has none.
  FENU_Evaluator::EvCell* buildDefinitionCell(FENU_Parser::NameDefinition& definition,
                                              const FENU_DataTypes::DataType& type) override;
  uint16_t evaluatorOptions() const override { return options(); }

  // The cached builds of each kind of definition.
  FENU_Evaluator::EvCell* buildSystemFunctionName(FENU_Parser::SystemFunctionNameDefinition& definition,
                                                  const FENU_DataTypes::DataType& type);
  // A module-level named expression that is only another one gives that
  // one's cell.
  FENU_Evaluator::EvCell* buildNamedExpression(FENU_Parser::NamedExpDefinition& definition,
                                               const FENU_DataTypes::DataType& type);
  FENU_Evaluator::EvCell* buildFunction(FENU_Parser::FunctionDefinition& definition,
                                        const FENU_DataTypes::DataType& type);
  FENU_Evaluator::EvCell* buildTransaction(FENU_Parser::TransactionDefinition& definition,
                                           const FENU_DataTypes::DataType& type);
  FENU_Evaluator::EvCell* buildBinaryFunction(FENU_Parser::BinaryFunctionDefinition& definition,
                                              const FENU_DataTypes::DataType& type);

  // The check context of the last (or running) check.
  FENU_Interpreter::TypeCheckContext& currentLoadState() { return *moduleLoadStates_.back(); }
  // A nested run's own load state, appended at its start and removed at its
  // end, so the enclosing run's state is current again; the first state is
  // never removed.
  void pushLoadState();
  void popLoadState();
  std::size_t loadStateCount() const noexcept { return moduleLoadStates_.size(); }

  ProgramLoader& programLoader() noexcept { return *programLoader_; }
  // Read atomically: the service's debug switch changes the word while
  // programs run.
  uint16_t options() const noexcept {
    return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(*options_)).load(std::memory_order_relaxed);
  }

  // Under the program loader's mutex. The cell origins are entered by the
  // graph builder while graph information is kept (option 0x1000).
  BuildCache buildCache;
  FENU_Evaluator::CellOrigins cellOrigins;
  std::vector<DefinitionContext> definitionContextStack;

 private:
  // Builds a definition's cell at a type; owned by the caller, null for
  // none. May hand a cell to the entry to keep.
  using Maker = FENU_Evaluator::EvCell* (InterpreterModuleLoader::*)(FENU_Parser::NameDefinition& definition,
                                                                      const FENU_DataTypes::DataType& type,
                                                                      BuiltCellReference& entry);
  class BuildScope;

  // The cell of (definition, key type) from the cache, or a new placeholder
  // entry filled by maker. A failed build (none or an exception) removes
  // its entry and every entry made during it, whose cells may point at the
  // placeholder.
  FENU_Evaluator::EvCell* cachedDefinitionCell(FENU_Parser::NameDefinition& definition,
                                               const FENU_DataTypes::DataType& type, Maker maker);
  // The type a named expression is cached under: the program's build for a
  // module-level one, the enclosing function's build for a local one.
  const FENU_DataTypes::DataType& namedExpressionKey(const FENU_Parser::NamedExpDefinition& definition) const;
  // Under option 0x1000, enters (cell -> definition, type) unless the cell
  // has an entry. A function whose body is only its parameter is that
  // argument cell, so it keeps the parameter's origin.
  void recordCellOrigin(const FENU_Evaluator::EvCell& cell, FENU_Parser::NameDefinition& definition,
                        const FENU_DataTypes::DataType& type);

  FENU_Evaluator::EvCell* makeSystemFunctionValueCell(FENU_Parser::NameDefinition& definition,
                                                      const FENU_DataTypes::DataType& type, BuiltCellReference& entry);
  FENU_Evaluator::EvCell* makeNamedExpressionCell(FENU_Parser::NameDefinition& definition,
                                                  const FENU_DataTypes::DataType& type, BuiltCellReference& entry);
  FENU_Evaluator::EvCell* makeFunctionCell(FENU_Parser::NameDefinition& definition,
                                           const FENU_DataTypes::DataType& type, BuiltCellReference& entry);
  FENU_Evaluator::EvCell* makeTransactionCell(FENU_Parser::NameDefinition& definition,
                                              const FENU_DataTypes::DataType& type, BuiltCellReference& entry);
  FENU_Evaluator::EvCell* makeBinaryFunctionCell(FENU_Parser::NameDefinition& definition,
                                                 const FENU_DataTypes::DataType& type, BuiltCellReference& entry);
  FENU_Evaluator::EvCell* makeProgramCell(FENU_Parser::NameDefinition& definition,
                                          const FENU_DataTypes::DataType& type, BuiltCellReference& entry);

  // The entries made by the builds running now, in order: a failed build
  // removes those made after its own.
  struct MadeEntry {
    const FENU_Parser::NameDefinition* definition;
    FENU_DataTypes::DataType key;
  };
  std::vector<MadeEntry> madeEntries_;
  std::vector<FENU_Evaluator::CellIdentity> madeOrigins_;
  std::size_t buildDepth_ = 0;

  // A function met while another definition is being built is only given
  // its placeholder and waits here until the outermost build works the list
  // off: a chain of calls then builds one function after another instead of
  // one inside the other (a live checker and builder per link). It keeps
  // the definition contexts its build reads: the innermost program entry and
  // the innermost function entry at the point it was met.
  struct DeferredBuild {
    FENU_Parser::NameDefinition* definition;
    FENU_DataTypes::DataType type;
    Maker maker;
    FENU_Evaluator::EvCell* placeholder;
    std::vector<std::pair<bool, FENU_DataTypes::DataType>> contexts;
  };
  std::vector<DeferredBuild> deferredBuilds_;
  std::size_t nextDeferred_ = 0;
  // The placeholder entry of the definition at the type, and its build on
  // the list.
  FENU_Evaluator::EvCell* deferBuild(FENU_Parser::NameDefinition& definition, const FENU_DataTypes::DataType& type,
                                     Maker maker, DefinitionCells& cells);
  // Runs the deferred builds not run yet, and those they defer, in order.
  // A build that gives no cell throws GraphBuildingException 2.
  void buildDeferred();
  friend class GraphBuilderDefinitionVisitor;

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
