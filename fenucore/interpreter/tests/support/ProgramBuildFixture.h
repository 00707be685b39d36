#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/interpreter/tests/support/LoaderFixture.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"

namespace fenu_test {

// The definition named name anywhere below root; null (and a failure)
// when there is none.
inline FENU_Parser::NameDefinition* findDefinition(FENU_Parser::NameDefinition& root, const std::string& name) {
  std::vector<FENU_Parser::NameDefinition*> pending{&root};
  std::vector<const FENU_Parser::DefinitionMap*> maps;
  while (!pending.empty()) {
    FENU_Parser::NameDefinition* definition = pending.back();
    pending.pop_back();
    if (definition->name().str() == name) return definition;
    if (const FENU_Parser::NameContext* context = definition->localContext()) {
      context->nonEmptyDefinitionMaps(maps);
      for (const FENU_Parser::DefinitionMap* map : maps)
        for (const auto& entry : *map) pending.push_back(entry.second);
    }
  }
  ADD_FAILURE() << "no definition " << name;
  return nullptr;
}

inline std::string cellText(FENU_Evaluator::EvCell& cell) {
  kvu::kvuStdString text;
  cell.toText(text, true);
  return text.str();
}

// Programs from source text through a service's loader (parsed, bound and
// checked), built into its module loader's build cache and run as jobs.
class ProgramBuildFixture : public LoaderFixture {
 protected:
  // A new service whose evaluator option word is flags.
  void useOptions(uint16_t flags) {
    FENU_Evaluator::EvaluatorOptions options;
    options.flags = flags;
    service_.reset();
    service_ = RuntimeTestService::create(configuration(), options);
  }

  // main.fenu with the source, written at the given time (a new time makes
  // the loader read it again).
  std::shared_ptr<FENU_Parser::LocalNameDefinition> load(const std::string& source, int seconds = 0) {
    std::shared_ptr<FENU_Parser::LocalNameDefinition> program = loader().loadModule(write("main.fenu", source, seconds));
    EXPECT_NE(program, nullptr) << messages();
    return program;
  }
  FENU_Interpreter::InterpreterModuleLoader& modules() { return loader().moduleLoader(); }

  // Built as a job builds it: under the module loader's mutex, then the
  // program loader's. The calling thread needs an active program context.
  FENU_Evaluator::EvCell* build(FENU_Parser::LocalNameDefinition& program) {
    const std::lock_guard<FENU_Parser::ParserModuleLoader> a(modules());
    const std::lock_guard<FENU_Interpreter::ProgramLoader> b(loader());
    return modules().buildProgram(static_cast<FENU_Parser::ProgramDefinition&>(program));
  }
  // The value's text, or "error: " and the evaluation error.
  std::string run(FENU_Evaluator::EvCell& cell) {
    FENU_Evaluator::EvaluationJobResult record;
    FENU_Evaluator::runEvaluationJob(*service_, record, cell, service_->options());
    if (record.result == nullptr) return "error: " + record.errorText.str();
    std::string text = cellText(*record.result);
    FENU_Evaluator::EvCell::releaseAndFree(record.result);
    return text;
  }
  std::string buildAndRun(const std::string& source, int seconds) {
    std::shared_ptr<FENU_Parser::LocalNameDefinition> program = load(source, seconds);
    if (program == nullptr) return "not loaded";
    FENU_Evaluator::EvCell* cell = build(*program);
    return cell != nullptr ? run(*cell) : "no cell";
  }

  // The number of cells built for the definition, and its only cell.
  std::size_t cellsOf(const FENU_Parser::NameDefinition* definition) {
    auto cells = modules().buildCache.find(definition);
    return cells == modules().buildCache.end() ? 0 : cells->second.size();
  }
  FENU_Evaluator::EvCell* cellOf(const FENU_Parser::NameDefinition* definition) {
    auto cells = modules().buildCache.find(definition);
    if (cells == modules().buildCache.end() || cells->second.size() != 1) return nullptr;
    return cells->second.begin()->second.cell();
  }
};

}  // namespace fenu_test
