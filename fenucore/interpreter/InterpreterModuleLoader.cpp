/*
 * Hands out parsed modules only after their check and ties each one's lifetime to the graph cells
 * built from it. The file and text readers pass through checkLoaded, and what succeeds is wrapped
 * by owned, whose deleter later calls eraseModuleCells to clear the build cache and cell origins.
 * Deleters reach the loader through a shared link, because a module may outlive it. The loader's
 * mutex is taken before the program loader's, and the link's mutex is never held while those two
 * are being acquired.
 */
#include "fenucore/interpreter/InterpreterModuleLoader.h"

#include <exception>
#include <unordered_set>
#include <utility>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/interpreter/BinaryLibraryDefinitionImp.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {

using FENU_Parser::LocalNameDefinition;
using FENU_Parser::NameDefinition;

// Frees the cells held so far, then takes over the other's pointers and nulls them there, so each
// cell is released by one owner. Without the self test, clear would free the very cells about to
// be copied.
BuiltCellReference& BuiltCellReference::operator=(BuiltCellReference&& other) noexcept {
  if (this != &other) {
    clear();
    cell_ = other.cell_;
    kept_ = other.kept_;
    other.cell_ = nullptr;
    other.kept_ = nullptr;
  }
  return *this;
}

BuiltCellReference::~BuiltCellReference() { clear(); }

// The cell kept before is released first, so passing the same pointer again would store a freed
// cell.
void BuiltCellReference::keep(FENU_Evaluator::EvCell* cell) noexcept {
  if (kept_ != nullptr) FENU_Evaluator::EvCell::releaseAndFree(kept_);
  kept_ = cell;
}

// Releases the cell before the kept body it refers to. Nulling both pointers makes a second call
// do nothing.
void BuiltCellReference::clear() noexcept {
  if (cell_ != nullptr) FENU_Evaluator::EvCell::releaseAndFree(cell_);
  if (kept_ != nullptr) FENU_Evaluator::EvCell::releaseAndFree(kept_);
  cell_ = nullptr;
  kept_ = nullptr;
}

// Holds the parsed module (whose own deleter frees the tree) and, when the
// handed-out module's last owner goes, erases its cells first.
class InterpreterModuleLoader::ModuleDeleter {
 public:
  ModuleDeleter(std::shared_ptr<DeleterLink> link, std::shared_ptr<LocalNameDefinition> module)
      : link_(std::move(link)), module_(std::move(module)) {}

  // The pointer serves only to find the module's cells; the tree itself is freed by dropping
  // module_, the original reference.
  void operator()(LocalNameDefinition* module) {
    InterpreterModuleLoader* loader = nullptr;
    {
      const std::lock_guard<std::mutex> lock(link_->mutex);
      loader = link_->loader;
      // Counted under the link's mutex, so the loader's destructor either sees this deleter and
      // waits for it, or has already cleared the pointer and the erasing is skipped.
      if (loader != nullptr) ++link_->running;
    }
    if (loader != nullptr) {
      {
        // Same order as graph building: loader first, then program loader. Reversing it could
        // deadlock against a build on another thread.
        const std::lock_guard<ParserModuleLoader> loaderLock(*loader);
        const std::lock_guard<ProgramLoader> programLock(loader->programLoader());
        loader->eraseModuleCells(*module);
      }
      const std::lock_guard<std::mutex> lock(link_->mutex);
      if (--link_->running == 0) link_->idle.notify_all();
    }
    // Runs after the cells are gone and this call's locks are released. Freeing the tree may drop
    // the last reference to an imported module, whose own deleter then takes the same mutexes.
    module_.reset();
  }

 private:
  std::shared_ptr<DeleterLink> link_;
  std::shared_ptr<LocalNameDefinition> module_;
};

InterpreterModuleLoader::InterpreterModuleLoader(ProgramLoader& programLoader, const uint16_t* options)
    : ParserModuleLoader(programLoader),
      programLoader_(&programLoader),
      options_(options),
      deleterLink_(std::make_shared<DeleterLink>()) {
  // The list must hold at least one state, since checkLoaded and currentLoadState use back()
  // without testing for empty.
  moduleLoadStates_.push_back(std::make_unique<TypeCheckContext>());
  definitionContextStack.push_back(DefinitionContext{true, &FENU_DataTypes::UndefinedDataType});
  deleterLink_->loader = this;
}

InterpreterModuleLoader::~InterpreterModuleLoader() {
  {
    std::unique_lock<std::mutex> lock(deleterLink_->mutex);
    // Deleters starting from now on find no loader and only delete. The wait gives up the link's
    // mutex, letting those already counted finish; the destroying thread must not hold the
    // loader's mutex, which they need.
    deleterLink_->loader = nullptr;
    deleterLink_->idle.wait(lock, [this] { return deleterLink_->running == 0; });
  }
  moduleLoadStates_.clear();
  definitionContextStack.clear();
  cellOrigins.clear();
  buildCache.clear();
  // The modules go last, after the cells built from them. Their deleters find the link cleared, so
  // none touches the containers emptied above.
  releaseAll();
}

std::shared_ptr<LocalNameDefinition> InterpreterModuleLoader::readProgramFile(const std::string& path) {
  return checkLoaded(parseProgramFile(path), true);
}

std::shared_ptr<LocalNameDefinition> InterpreterModuleLoader::readProgramText(const kvuStdString& text) {
  return checkLoaded(parseProgramText(text), true);
}

std::shared_ptr<LocalNameDefinition> InterpreterModuleLoader::readLibraryFile(const std::string& path) {
  return checkLoaded(parseLibraryFile(path), false);
}

std::shared_ptr<LocalNameDefinition> InterpreterModuleLoader::readBinaryLibrary(const std::string& path) {
  std::vector<std::string> directories;
  for (const std::string& directory : engine().librarySearchPath()) directories.push_back(resolveSearchDir(directory));
  std::shared_ptr<LocalNameDefinition> library(BinaryLibraryDefinitionImp::open(*this, path, directories));
  if (library == nullptr) return nullptr;
  // Does not pass through checkLoaded, but gets the same deleter, so its cells are erased like
  // those of a parsed module.
  return owned(std::move(library));
}

std::shared_ptr<LocalNameDefinition> InterpreterModuleLoader::checkLoaded(std::shared_ptr<LocalNameDefinition> definition,
                                                                          bool program) {
  if (definition == nullptr) return nullptr;
  const std::lock_guard<ParserModuleLoader> lock(*this);
  // Replaces the top state instead of pushing one, so the context of this check stays readable
  // through currentLoadState until the next check.
  moduleLoadStates_.back() = std::make_unique<TypeCheckContext>();
  // This reference survives a pushLoadState made meanwhile: growing the vector moves the owning
  // pointers, not the contexts.
  TypeCheckContext& state = *moduleLoadStates_.back();
  bool passed = false;
  try {
    // An exception leaves passed false and falls through to the common failure path, so its own
    // message is logged first and "Typechecking failed!" after it.
    passed = program ? TypeChecker::checkProgramDefinition(state, *definition)
                     : TypeChecker::checkLibraryDefinition(state, *definition);
  } catch (const kvu::Exception& error) {
    logError(error.getMessage().str());
  } catch (const std::exception& error) {
    logError(error.what());
  } catch (...) {
    logError("Unknown exception!");
  }
  if (passed) return owned(std::move(definition));

  const kvuStdString report = state.buildFailureReport();
  logError("Typechecking failed!");
  if (!report.empty()) logError(report.str());
  return nullptr;  // the definition is deleted with its last reference, here
}

void InterpreterModuleLoader::pushLoadState() {
  const std::lock_guard<ParserModuleLoader> lock(*this);
  moduleLoadStates_.push_back(std::make_unique<TypeCheckContext>());
}

void InterpreterModuleLoader::popLoadState() {
  const std::lock_guard<ParserModuleLoader> lock(*this);
  if (moduleLoadStates_.size() > 1) moduleLoadStates_.pop_back();
}

// Builds a second, independent reference count over the same address, while the original reference
// lives inside the deleter. The raw pointer is read first because the module is moved away in the
// next statement. The module must not be null, as the deleter dereferences it; callers test that
// beforehand.
std::shared_ptr<LocalNameDefinition> InterpreterModuleLoader::owned(std::shared_ptr<LocalNameDefinition> module) {
  LocalNameDefinition* raw = module.get();
  return std::shared_ptr<LocalNameDefinition>(raw, ModuleDeleter(deleterLink_, std::move(module)));
}

void InterpreterModuleLoader::eraseModuleCells(LocalNameDefinition& module) {
  if (buildCache.empty() && cellOrigins.empty()) return;
  // A work list over the definitions the module owns: each one's local
  // context holds its nested definitions, lambdas and "where" parts
  // included. Aliases of other modules are passed over; their cells belong
  // to the module they stand for.
  std::unordered_set<const NameDefinition*> erased;
  std::vector<const NameDefinition*> pending{&module};
  std::vector<const FENU_Parser::DefinitionMap*> maps;
  // For a module with function f, which has parameter x and a nested g, the list goes module, f,
  // g, and x is only noted. The set then holds all four, and it decides which origins are removed
  // at the end.
  while (!pending.empty()) {
    const NameDefinition* definition = pending.back();
    pending.pop_back();
    erased.insert(definition);
    // Drops the definition's entries for every type at once, which releases their cells.
    buildCache.erase(definition);
    // An alias loses its own cache entry above, but its context is not entered.
    if (dynamic_cast<const FENU_Parser::ExternalNameDefinition*>(definition) != nullptr) continue;
    const FENU_Parser::NameContext* context = definition->localContext();
    if (context == nullptr) continue;
    // Parameters are never cached, but their argument cells have origins.
    if (const FENU_Parser::ParameterMap* parameters = context->parameters())
      for (const auto& [name, parameter] : *parameters) erased.insert(parameter);
    context->nonEmptyDefinitionMaps(maps);
    for (const FENU_Parser::DefinitionMap* map : maps)
      for (const auto& [name, nested] : *map)
        if (nested != nullptr) pending.push_back(nested);
  }
  // The origins of the freed cells go too: a later cell at the same address
  // must not inherit them.
  std::erase_if(cellOrigins, [&](const auto& entry) { return erased.count(entry.second.definition) != 0; });
}

}  // namespace FENU_Interpreter
