/*
 * Turns functions of a program into C++ text, has the text built into a module, loads it and links
 * the program to it. One entry works from the syntax tree, the other from the evaluation graph,
 * and both follow the same path: take the loader's two mutexes, generate texts, report the refused
 * functions, gather the rest in a candidate module, pass it to loadedModule under the registry
 * entry's mutex, then link function by function. The graph entry also depends on a
 * JitGraphBuildRecord made on the same thread before the graph was built.
 */
#include "fenucore/interpreter/JitCompiler.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/interpreter/IniSettings.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/jit/AstJitCppSourceGeneratorExpressionVisitor.h"
#include "fenucore/jit/AstJitExpressionVisitor.h"
#include "fenucore/jit/CppSource_AegVisitor.h"
#include "fenucore/jit/JitCache.h"
#include "fenucore/jit/JitModuleRegistry.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/Paths.h"

namespace FENU_Interpreter {

namespace {

using FENU_Jit::JitFenuExternModule;
using FENU_Jit::JitModuleRegistry;
using kvu::kvuStdString;

// Every text of the JIT: the standard error stream and the job's messages.
FENU_Jit::JitReport reportTo(kvu::MessageReporter& reporter) {
  // The returned function holds a reference to the reporter and must not outlive it; both entries
  // use it only within their own call.
  return [&reporter](const std::string& text) {
    std::cerr << text << "\n" << std::flush;
    reporter.report(1, 1, kvuStdString(text), kvuStdString(), false);
  };
}

// The program's file, absolute and normalised ("" for a program without one).
std::string sourceNameOf(const FENU_Parser::NameDefinition& program) {
  const auto* definition = dynamic_cast<const FENU_Parser::ProgramDefinition*>(&program);
  if (definition == nullptr || definition->sourcePath().empty()) return "";
  std::string path = definition->sourcePath().str();
  if (!kvu::isDriveRooted(path)) {
    char directory[PATH_MAX];
    // With the working directory /home/a, the path x/p becomes /home/a/x/p. If getcwd fails, the
    // path stays relative and is only normalised.
    if (::getcwd(directory, sizeof directory) != nullptr) path = kvu::joinPath(directory, path);
  }
  kvu::normalizePath(path);
  return path;
}

std::string directoryOf(const std::string& path) { return kvu::getDirectoryPart(path, '/'); }

// The texts of the failures of one entry.
struct FailureTexts {
  const char* build;
  const char* load;
  const char* link;
};
constexpr FailureTexts kTreeFailures{"Build failure!", "Load failure!", "Link failure!"};
constexpr FailureTexts kGraphFailures{"JIT build failure!", "JIT load failure!", "JIT link failure!"};

// The loaded module with the functions: one already loaded in this
// process for the same text and command, else an up-to-date one from an
// earlier run (unless rebuild), else a new build. Null on failure (reported).
// The caller holds the program's registry mutex.
JitFenuExternModule* loadedModule(std::unique_ptr<JitFenuExternModule> candidate, JitModuleRegistry::Program& entry,
                                  const JitRequest& request, const FailureTexts& failures,
                                  const FENU_Jit::JitReport& report) {
  const FENU_Jit::JitSettings settings = FENU_Jit::JitSettings::read(
      request.settings != nullptr ? *request.settings : iniSettings(), directoryOf(FENU_Jit::jitHostModuleFile()));
  std::string problem;
  const std::string cache = FENU_Jit::openJitCache(settings.cachePath, problem);
  if (cache.empty()) {
    report(problem);
    return nullptr;
  }
  // The base name is read only after place has received the cache directory and the settings. It
  // is the key of this lookup and of the slot filled at the end.
  candidate->place(cache, settings);
  const auto known = entry.modules.find(candidate->baseName());
  // This comes before the rebuild flag is looked at, so a module already loaded in this process is
  // reused even when a rebuild is asked for. The candidate is then simply dropped.
  if (known != entry.modules.end() && known->second->isLoaded()) return known->second.get();

  bool loaded = false;
  if (!request.rebuild) {
    const bool upToDate = candidate->isUpToDate(settings, problem);
    // A text in problem means the check itself failed and ends the attempt; a plain false only
    // means that a build is needed.
    if (!problem.empty()) {
      report(problem);
      return nullptr;
    }
    // A failed load of an up-to-date module is not final: loaded stays false and the build below
    // gets its turn. Only a failed load after that build gives up.
    loaded = upToDate && candidate->load(report);
  }
  if (!loaded) {
    if (!candidate->build(settings, report)) {
      report(failures.build);
      return nullptr;
    }
    if (!candidate->load(report)) {
      report(failures.load);
      return nullptr;
    }
  }
  // This must precede the move below, which leaves candidate null.
  JitModuleRegistry::instance().noteBound(*candidate);
  // The slot may still hold a module of the same base name that is not loaded; the assignment
  // destroys it. The entry owns the new module, so callers get a plain pointer they must not
  // delete.
  std::unique_ptr<JitFenuExternModule>& slot = entry.modules[candidate->baseName()];
  slot = std::move(candidate);
  return slot.get();
}

thread_local const JitGraphBuildRecord* tlsGraphBuildRecord = nullptr;

bool byPosition(const FENU_Parser::NameDefinition* a, const FENU_Parser::NameDefinition* b) {
  // The name decides only between definitions at the same line and column: (3, 5, "b") comes
  // before (3, 9, "a").
  return std::make_tuple(a->line(), a->column(), a->name()) < std::make_tuple(b->line(), b->column(), b->name());
}

}  // namespace

JitGraphBuildRecord::JitGraphBuildRecord(ProgramLoader& loader) : loader_(loader), previous_(tlsGraphBuildRecord) {
  const std::lock_guard<ProgramLoader> lock(loader_);
  for (const auto& [identity, origin] : loader_.moduleLoader().cellOrigins) before_.insert(before_.end(), identity);
  // Set last, because a constructor that throws gets no destructor call: set earlier, the pointer
  // would be left on a dead record if taking the snapshot threw.
  tlsGraphBuildRecord = this;
}

// Puts the outer record back, so nested records must end in the reverse order of their making, on
// the thread that made them.
JitGraphBuildRecord::~JitGraphBuildRecord() { tlsGraphBuildRecord = previous_; }

// Compares the present origins with the snapshot: with a and b before and a, b and c now, the
// result is c. jitCompileAeg calls this while holding the loader's lock, so the loader must let
// its own thread lock it again.
std::set<FENU_Evaluator::CellIdentity> JitGraphBuildRecord::made() const {
  const std::lock_guard<ProgramLoader> lock(loader_);
  std::set<FENU_Evaluator::CellIdentity> made;
  for (const auto& [identity, origin] : loader_.moduleLoader().cellOrigins)
    if (before_.count(identity) == 0) made.insert(made.end(), identity);
  return made;
}

const JitGraphBuildRecord* JitGraphBuildRecord::current() noexcept { return tlsGraphBuildRecord; }

bool jitCompileAst(FENU_Parser::NameDefinition* program, const JitRequest& request) {
  const FENU_Jit::JitReport report = reportTo(request.loader.reporter());
  if (request.extendableStack) {
    report("JIT AST not supported with extendable stack!");
    return true;
  }
  if (program == nullptr) return false;
  // A job that builds or runs this program's tree meanwhile would see its
  // calls change under it.
  const std::lock_guard<FENU_Parser::ParserModuleLoader> loaderLock(request.loader.moduleLoader());
  // Both entries lock the module loader first and the program loader second; reversing this in one
  // of them could deadlock two jobs.
  const std::lock_guard<ProgramLoader> lock(request.loader);

  const FENU_Parser::AstJitExpressionVisitor selection(*program);
  std::vector<FENU_Parser::NameDefinition*> chosen = selection.chosen();
  if (chosen.empty()) return true;
  JitModuleRegistry& registry = JitModuleRegistry::instance();
  // A tree linked by an earlier job (a cached program) stays as it is.
  for (const auto& [callee, calls] : selection.callsOf())
    if (registry.isBound(callee)) return true;
  // The order of the names of the run, so one program gives one text.
  std::sort(chosen.begin(), chosen.end(), byPosition);

  FENU_Parser::AstJitCppSourceGeneratorExpressionVisitor generator;
  // All chosen functions are made known before the first text is generated, since a text may call
  // a function that comes later in the list.
  for (FENU_Parser::NameDefinition* definition : chosen) generator.chooseFunction(*definition);
  std::map<FENU_Parser::NameDefinition*, kvuStdString> texts;
  std::vector<kvuStdString> refused;
  for (FENU_Parser::NameDefinition* definition : chosen) {
    // Problems pile up in the generator over all functions, so the count before the visit
    // separates this one's: with 2 before and 5 after, entries 2, 3 and 4 belong to this
    // definition.
    const std::size_t before = generator.problems().size();
    definition->accept(generator);
    if (generator.problems().size() == before) {
      texts.emplace(definition, generator.text());
      continue;
    }
    std::string lines = "JIT C++ code generation errors: ";
    for (std::size_t i = before; i < generator.problems().size(); ++i)
      lines += "\n    " + generator.problems()[i].str();
    report(lines);
    refused.push_back(*generator.chosenName(definition));
  }
  // A function calling one that is left out cannot link: it is left out too.
  for (std::size_t next = 0; next < refused.size(); ++next) {
    const std::string call = refused[next].str() + "(";
    for (auto text = texts.begin(); text != texts.end();)
      if (text->second.view().find(call) != std::string_view::npos) {
        // The name is fetched before erase invalidates the iterator.
        refused.push_back(*generator.chosenName(text->first));
        text = texts.erase(text);
      } else {
        ++text;
      }
  }
  if (texts.empty()) return true;

  auto candidate = std::make_unique<JitFenuExternModule>(sourceNameOf(*program), false, JitFenuExternModule::kSyntaxTree);
  for (const auto& [definition, text] : texts) {
    const std::string_view view = text.view();
    // The declaration is the second line of the text. For "A\nB\nC" first is 1 and second is 3, so
    // the substring starts at 2, has length 1 and gives "B".
    const std::size_t first = view.find('\n');
    const std::size_t second = view.find('\n', first + 1);
    candidate->addFunction(*generator.chosenName(definition), kvuStdString(view.substr(first + 1, second - first - 1)),
                           text, definition->dataType()->GetText());
  }
  // The source name is read here because the candidate is moved away below. The entry's mutex is
  // then held until the last function is linked.
  JitModuleRegistry::Program& entry = registry.program(candidate->sourceName());
  const std::lock_guard<std::mutex> programLock(entry.mutex);
  const JitFenuExternModule* module = loadedModule(std::move(candidate), entry, request, kTreeFailures, report);
  if (module == nullptr) return false;
  for (const auto& [definition, text] : texts) {
    const auto calls = selection.callsOf().find(definition);
    // A function without recorded calls has nothing to redirect to the module.
    if (calls == selection.callsOf().end()) continue;
    if (!module->linkTreeFunction(*generator.chosenName(definition), calls->second)) {
      report(kTreeFailures.link);
      return false;
    }
  }
  return true;
}

bool jitCompileAeg(FENU_Evaluator::EvCell* programCell, FENU_Parser::NameDefinition* program,
                   const JitRequest& request) {
  const FENU_Jit::JitReport report = reportTo(request.loader.reporter());
  if (programCell == nullptr || program == nullptr) return false;
  // The job holds both since its graph build; taken again for other callers.
  const std::lock_guard<FENU_Parser::ParserModuleLoader> loaderLock(request.loader.moduleLoader());
  const std::lock_guard<ProgramLoader> lock(request.loader);
  InterpreterModuleLoader& modules = request.loader.moduleLoader();
  // A graph from the cache was compiled (its cells rewritten) or left
  // alone by the job that built it: its text would not be the program's.
  const JitGraphBuildRecord* record = JitGraphBuildRecord::current();
  const std::set<FENU_Evaluator::CellIdentity> made = record != nullptr ? record->made() : std::set<FENU_Evaluator::CellIdentity>{};
  // Without a record the set is empty too, so the graph is left as it is and this counts as
  // success.
  if (made.empty()) return true;

  FENU_Evaluator::EvaluatorOptions options;
  options.flags = request.extendableStack ? FENU_Evaluator::EvaluatorOptions::kStackSettings : 0;
  // Generation sees all cell origins of the loader, not just the new ones; the limit to the new
  // cells is applied when linking, through made.
  const FENU_Evaluator::AegJitModule generated = FENU_Evaluator::generateAegModule(*programCell, modules.cellOrigins, options);
  for (const FENU_Evaluator::AegJitRefusal& refusal : generated.refused) {
    // A refusal that carries no problems is passed over without a message.
    if (refusal.problems.empty()) continue;
    std::string lines = "JIT C++ code generation errors: ";
    for (const kvuStdString& problem : refusal.problems) lines += "\n    " + problem.str();
    report(lines);
  }
  if (generated.functions.empty()) return true;

  auto candidate =
      std::make_unique<JitFenuExternModule>(sourceNameOf(*program), request.extendableStack, JitFenuExternModule::kGraph);
  for (const FENU_Evaluator::AegJitFunction& function : generated.functions)
    candidate->addFunction(function.cppName, function.declaration, function.definition, function.typeText);
  JitModuleRegistry::Program& entry = JitModuleRegistry::instance().program(candidate->sourceName());
  const std::lock_guard<std::mutex> programLock(entry.mutex);
  const JitFenuExternModule* module = loadedModule(std::move(candidate), entry, request, kGraphFailures, report);
  if (module == nullptr) return false;
  for (const FENU_Evaluator::AegJitFunction& function : generated.functions)
    if (!module->linkGraphFunction(function, made)) {
      report(kGraphFailures.link);
      return false;
    }
  return true;
}

}  // namespace FENU_Interpreter
